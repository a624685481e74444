/*
 * Carries MIDI bytes out to a FluidSynth synthesizer or to ALSA sequencer ports, and brings bytes
 * in from sequencer inputs. The synthesizer is kept for the whole process and lent to one
 * SynthOutput at a time, so that its loaded sound font can serve the next one. Fonts load on a
 * separate thread, and sending, rendering or changing the volume waits for that load. Sequencer
 * outputs open on their first message, while inputs are opened and closed by Select and deliver
 * from RtMidi's own threads.
 */
#include "timerlib/Output.h"

#include <RtMidi.h>

#include <unistd.h>

namespace bvtimer {

namespace {
// FluidSynth's own default (0.2) is too quiet beside other programs; this leaves headroom for chords.
constexpr double kSynthGain = 0.5;
// FluidSynth applies events at the start of its 64-frame blocks.
constexpr int kSynthBlockFrames = 64;
constexpr const char* kClientName = "Brevisto";

// Tests only that the directory exists. Asking first spares a machine without it the attempt to
// open ALSA.
bool HasSoundDevices() {
    return access("/dev/snd", F_OK) == 0;
}

void Quiet(int, const char*, void*) {}
} // namespace

// What survives from one SynthOutput to the next. The synthesizer was built from the settings, so
// it has to be deleted before them.
struct SynthOutput::Kept {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::string soundFont;
    // The sound font's id once loaded (-1 for none); `fontLoad` while it still loads.
    int fontId = -1;
    // Shared, so that the output lent the synthesizer can wait on the same load that the next
    // Create collects.
    std::shared_future<int> fontLoad;
    int sampleRate = 0;
    bool inUse = false;
};

SynthOutput::Kept& SynthOutput::KeptSynth() {
    // Never destroyed: see the class.
    static Kept* kept = new Kept;
    return *kept;
}

std::unique_ptr<SynthOutput> SynthOutput::Create(const std::string& soundFont, int sampleRate, bool live) {
    // Warnings about missing instruments and drivers would only fill the terminal.
    fluid_set_log_function(FLUID_WARN, Quiet, nullptr);
    fluid_set_log_function(FLUID_INFO, Quiet, nullptr);
    fluid_set_log_function(FLUID_DBG, Quiet, nullptr);
    Kept& kept = KeptSynth();
    // Two outputs would mix their channels and reset each other's notes, so a second one is
    // refused until the first is destroyed.
    if (kept.inUse)
        return nullptr;
    // The rate is set before the synthesizer is made, so another rate needs a new one. Going from
    // 44100 to 44100 keeps the font; going to 48000 rebuilds, and the cleared path below makes the
    // font load again.
    if (!kept.synth || kept.sampleRate != sampleRate) {
        if (kept.synth) {
            delete_fluid_synth(kept.synth);
            delete_fluid_settings(kept.settings);
        }
        kept = Kept{};
        kept.settings = new_fluid_settings();
        if (!kept.settings)
            return nullptr;
        fluid_settings_setnum(kept.settings, "synth.sample-rate", sampleRate);
        fluid_settings_setnum(kept.settings, "synth.gain", kSynthGain);
        // The play thread, other callers and the font loader may use the synthesizer at the same
        // time.
        fluid_settings_setint(kept.settings, "synth.threadsafe-api", 1);
        kept.synth = new_fluid_synth(kept.settings);
        if (!kept.synth)
            return nullptr;
        kept.sampleRate = sampleRate;
    }
    // Collects the previous load, waiting if it still runs. A failed load clears the path, so
    // asking for the same font again starts a new attempt.
    if (kept.fontLoad.valid()) {
        kept.fontId = kept.fontLoad.get();
        kept.fontLoad = {};
        if (kept.fontId < 0)
            kept.soundFont.clear();
    }
    if (kept.soundFont != soundFont) {
        if (kept.fontId >= 0)
            fluid_synth_sfunload(kept.synth, kept.fontId, 1);
        kept.fontId = -1;
        kept.soundFont = soundFont;
        if (!soundFont.empty()) {
            fluid_synth_t* synth = kept.synth;
            // Loading a large font takes time, so Create returns without waiting. The lambda holds
            // its own copies of the pointer and the path; the synthesizer itself must stay alive
            // until the load ends, which the destructor's wait ensures.
            kept.fontLoad = std::async(std::launch::async, [synth, soundFont] {
                                return fluid_synth_sfload(synth, soundFont.c_str(), 1);
                            }).share();
        }
    }
    // A reused synthesizer still has the programs, controllers and gain of its last user.
    fluid_synth_system_reset(kept.synth);
    fluid_synth_set_gain(kept.synth, float(kSynthGain));
    std::unique_ptr<SynthOutput> out(new SynthOutput);
    // Not valid when the font was already loaded or none was asked for; WaitForSoundFont then
    // returns at once.
    out->soundFontLoad = kept.fontLoad;
    out->settings = kept.settings;
    out->synth = kept.synth;
    out->baseGain = kSynthGain;
    kept.inUse = true;
    // Without a sound card the synthesizer still takes every message and plays silently.
    if (live && HasSoundDevices()) {
        fluid_settings_setstr(out->settings, "audio.driver", "alsa");
        // Null when the driver cannot start; the output is still returned and plays silently.
        out->driver = new_fluid_audio_driver(out->settings, out->synth);
    }
    return out;
}

void SynthOutput::WaitForSoundFont() {
    // Only waited on, never reset: the play thread and the engine's callers may both be here.
    if (soundFontLoad.valid())
        soundFontLoad.wait();
}

SynthOutput::~SynthOutput() {
    // The loading thread must not outlive the engine that started it.
    WaitForSoundFont();
    // The driver's thread pulls audio from the synthesizer, so it goes first. The synthesizer is
    // then silenced on all channels and handed back, not deleted.
    if (driver)
        delete_fluid_audio_driver(driver);
    if (synth) {
        fluid_synth_all_sounds_off(synth, -1);
        KeptSynth().inUse = false;
    }
}

std::string SynthOutput::Name() const {
    return "Built-in Synthesizer";
}

// Expects one message with its status byte first. Missing data bytes count as 0, so a note-on
// without a velocity ends the note.
void SynthOutput::Send(const unsigned char* b, size_t size) {
    if (size == 0)
        return;
    WaitForSoundFont();
    int status = b[0] & 0xF0;
    int ch = b[0] & 0x0F;
    int d1 = size > 1 ? b[1] & 0x7F : 0;
    int d2 = size > 2 ? b[2] & 0x7F : 0;
    switch (status) {
    case 0x80:
        fluid_synth_noteoff(synth, ch, d1);
        break;
    case 0x90:
        if (d2 == 0)
            fluid_synth_noteoff(synth, ch, d1);
        else
            fluid_synth_noteon(synth, ch, d1, d2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, ch, d1, d2);
        break;
    case 0xB0:
        fluid_synth_cc(synth, ch, d1, d2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, ch, d1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, ch, d1);
        break;
    case 0xE0:
        // The low seven bits come first: data bytes 0x00 0x40 give 8192, the centre of the range.
        fluid_synth_pitch_bend(synth, ch, d1 | (d2 << 7));
        break;
    // System messages, status 0xF0 and up, are ignored.
    default:
        break;
    }
}

// Scales the base gain of 0.5: 50 percent gives 0.25 and 100 percent restores it.
void SynthOutput::SetVolumePercent(int percent) {
    WaitForSoundFont();
    fluid_synth_set_gain(synth, float(baseGain * percent / 100.0));
}

int SynthOutput::BlockFrames() const {
    return kSynthBlockFrames;
}

// Writes interleaved stereo, left at even and right at odd positions, so out needs room for 2 x
// frames samples.
void SynthOutput::Render(int16_t* out, int frames) {
    WaitForSoundFont();
    fluid_synth_write_s16(synth, frames, out, 0, 2, out, 1, 2);
}

namespace {

// A sequencer port that connects on its first message, so ports never played to stay closed. A
// failed opening is remembered and not tried again by this object.
class SequencerOutput : public Output {
public:
    SequencerOutput(int index, std::string name) : index(index), name(std::move(name)) {}
    std::string Name() const override { return name; }
    void Send(const unsigned char* bytes, size_t size) override {
        if (!Open())
            return;
        try {
            port->sendMessage(bytes, size);
        } catch (const RtMidiError&) {
        }
    }
    void SetVolumePercent(int percent) override {
        // Universal master volume, 14 bits.
        int v = percent * 16383 / 100;
        // The low seven bits go first: 50 percent gives 8191, sent as 7F 3F, and 100 gives 16383,
        // sent as 7F 7F. Percent must stay within 0 to 100, since larger values would wrap round
        // in 14 bits.
        const unsigned char sysex[] = {
            0xF0, 0x7F, 0x7F, 0x04, 0x01, (unsigned char)(v & 0x7F), (unsigned char)((v >> 7) & 0x7F), 0xF7};
        Send(sysex, sizeof sysex);
    }

private:
    bool Open() {
        if (port)
            return true;
        if (failed)
            return false;
        try {
            // Stored in the member only once openPort has succeeded, so a non-null port is an open
            // one.
            auto p = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
            p->openPort(unsigned(index), kClientName);
            port = std::move(p);
        } catch (const RtMidiError&) {
            failed = true;
        }
        return port != nullptr;
    }

    int index;
    std::string name;
    std::unique_ptr<RtMidiOut> port;
    bool failed = false;
};

template <class T> std::vector<std::string> ListPorts() {
    std::vector<std::string> names;
    if (!HasSoundDevices())
        return names;
    try {
        T probe(RtMidi::LINUX_ALSA, kClientName);
        unsigned n = probe.getPortCount();
        for (unsigned i = 0; i < n; ++i)
            names.push_back(probe.getPortName(i));
    } catch (const RtMidiError&) {
        // An error part way gives an empty list, not a shortened one.
        names.clear();
    }
    return names;
}

} // namespace

std::vector<std::string> ListSequencerOutputs() {
    return ListPorts<RtMidiOut>();
}
std::vector<std::string> ListSequencerInputs() {
    return ListPorts<RtMidiIn>();
}

std::unique_ptr<Output> MakeSequencerOutput(int index, const std::string& name) {
    return std::make_unique<SequencerOutput>(index, name);
}

// One open input. RtMidi's callback holds its address, so it lives behind a unique_ptr and stays
// put when the vector grows.
struct InputHub::Port {
    InputHub* hub = nullptr;
    int number = 0;
    std::unique_ptr<RtMidiIn> in;
};

InputHub::InputHub(Deliver deliver) : deliver(std::move(deliver)) {}

// Closes every input first, so that no callback reaches a hub that is gone.
InputHub::~InputHub() {
    Select(0);
}

// Brings the open inputs in line with the mask; those already open and still selected are left
// undisturbed. Closing can wait for an input's thread, so the caller must not hold a lock that the
// deliver function takes.
void InputHub::Select(uint32_t portMask) {
    // Close what is no longer selected.
    for (auto it = ports.begin(); it != ports.end();) {
        if (!(portMask & (1u << (*it)->number))) {
            try {
                (*it)->in->cancelCallback();
                (*it)->in->closePort();
            } catch (const RtMidiError&) {
            }
            it = ports.erase(it);
        } else {
            ++it;
        }
    }
    if (!portMask || !HasSoundDevices())
        return;
    // Bit n stands for port n, which is RtMidi's port n - 1: mask 0x6 opens RtMidi's ports 0 and
    // 1. Bit 0 opens nothing.
    for (int number = 1; number < 32; ++number) {
        if (!(portMask & (1u << number)))
            continue;
        bool open = false;
        for (auto& p : ports)
            open = open || p->number == number;
        if (open)
            continue;
        auto port = std::make_unique<Port>();
        port->hub = this;
        port->number = number;
        try {
            port->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kClientName);
            // The mask may name ports that do not exist; those are skipped.
            if (unsigned(number - 1) >= port->in->getPortCount())
                continue;
            port->in->openPort(unsigned(number - 1), kClientName);
            // System exclusive and active sensing are of no use here; clock messages drive the external
            // timer.
            port->in->ignoreTypes(true, false, true);
            // The callback is a plain function pointer, so the hub and port number reach it
            // through the user pointer. It runs on RtMidi's thread and may deliver before Select
            // returns.
            port->in->setCallback(
                [](double, std::vector<unsigned char>* message, void* user) {
                    auto* p = static_cast<Port*>(user);
                    if (message && !message->empty())
                        p->hub->deliver(p->number, message->data(), message->size());
                },
                port.get());
        } catch (const RtMidiError&) {
            // One port failing does not stop the others. It is not kept in the list, so the next
            // Select that names it tries again.
            continue;
        }
        ports.push_back(std::move(port));
    }
}

} // namespace bvtimer
