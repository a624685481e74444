#pragma once
// Output and input ports of the timer library: the built-in FluidSynth synthesizer (port 0) and the ALSA
// sequencer's ports through RtMidi (ports 1 and up).
#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace bvtimer {

class Output {
public:
    virtual ~Output() = default;
    virtual std::string Name() const = 0;
    // One complete MIDI message.
    virtual void Send(const unsigned char* bytes, size_t size) = 0;
    virtual void SetVolumePercent(int percent) = 0;
    // Frames the synthesizer's events are aligned to; 1 for a device.
    virtual int BlockFrames() const { return 1; }
};

class SynthOutput : public Output {
public:
    // Renders offline when `live` is false; otherwise plays through the sound card when there is one.
    static std::unique_ptr<SynthOutput> Create(const std::string& soundFont, int sampleRate, bool live);
    ~SynthOutput() override;

    std::string Name() const override;
    void Send(const unsigned char* bytes, size_t size) override;
    void SetVolumePercent(int percent) override;
    int BlockFrames() const override;
    // Interleaved stereo, `frames` frames.
    void Render(int16_t* out, int frames);
    bool HasAudioDevice() const { return driver != nullptr; }

private:
    SynthOutput() = default;
    // FluidSynth's sample loaders register types with GLib that cannot be registered again after the last
    // synthesizer of a process is deleted, so one synthesizer is kept for the whole process and handed to
    // the next engine.
    struct Kept;
    static Kept& KeptSynth();
    // Blocks until the sound font that Create began loading is in.
    void WaitForSoundFont();

    // The sound font loads on a thread of its own: reading and preparing a General MIDI font takes half a
    // second, which start-up would otherwise wait for. Everything that touches the synthesizer waits first.
    std::shared_future<int> soundFontLoad;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    double baseGain = 0;
};

// Names of the sequencer's output and input ports; empty when the sequencer cannot be opened.
std::vector<std::string> ListSequencerOutputs();
std::vector<std::string> ListSequencerInputs();

// An output port of the sequencer, opened on first use.
std::unique_ptr<Output> MakeSequencerOutput(int index, const std::string& name);

// The sequencer's input ports; `deliver` is called on the ports' own threads.
class InputHub {
public:
    using Deliver = std::function<void(int port, const unsigned char* bytes, size_t size)>;
    explicit InputHub(Deliver deliver);
    ~InputHub();
    // Opens the inputs whose port bit (device i = bit i + 1) is set and closes the others.
    void Select(uint32_t portMask);

private:
    struct Port;
    Deliver deliver;
    std::vector<std::unique_ptr<Port>> ports;
};

} // namespace bvtimer
