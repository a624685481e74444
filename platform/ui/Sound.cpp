/*
 * Decodes WAVE bytes into float samples and plays them, either through a replacement device or on
 * the sound card. On the card, PlaySoundAsync parses the bytes, PlayOnCard opens an audio driver,
 * and the driver's own thread then pulls samples through FillFromWave while the caller carries on.
 * The library, the sound on the card and the device are function-local statics, made at first use.
 * The card holds one sound at a time, and a finished one keeps its driver open until the next
 * sound or a stop. MakeWave goes the other way and writes samples as a 16-bit file.
 */
#include "platform/ui/Sound.h"

#include "platform/SharedLibrary.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

// Declarations only: the functions are looked up in the library once it is loaded.
#include <fluidsynth.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace platform {

const char* const kSoundLibrary = "libfluidsynth.so.3";

namespace {

constexpr unsigned kIdsSoundLibraryMissing = 63901;

// The synthesizer library's audio driver is the program's way to the card. It is loaded at the first
// sound, not linked: linked, it and the thirty-odd libraries it needs would be loaded at every start
// by a program that sounds only in its About box.
struct AudioLibrary {
    // decltype only reads the type from the declaration, so naming the functions here creates no
    // link dependency on the library.
    decltype(&::new_fluid_settings) newSettings = nullptr;
    decltype(&::delete_fluid_settings) deleteSettings = nullptr;
    decltype(&::fluid_settings_setstr) setString = nullptr;
    decltype(&::fluid_settings_setnum) setNumber = nullptr;
    decltype(&::new_fluid_audio_driver2) newDriver = nullptr;
    decltype(&::delete_fluid_audio_driver) deleteDriver = nullptr;
};

// Every function the program calls; false when the library lacks one.
bool ResolveAudioLibrary(void* handle, AudioLibrary& f) {
    return ResolveFunction(handle, "new_fluid_settings", f.newSettings) &&
           ResolveFunction(handle, "delete_fluid_settings", f.deleteSettings) &&
           ResolveFunction(handle, "fluid_settings_setstr", f.setString) &&
           ResolveFunction(handle, "fluid_settings_setnum", f.setNumber) &&
           ResolveFunction(handle, "new_fluid_audio_driver2", f.newDriver) &&
           ResolveFunction(handle, "delete_fluid_audio_driver", f.deleteDriver);
}

LazyLibrary<AudioLibrary>& Audio() {
    static LazyLibrary<AudioLibrary> library(kSoundLibrary, "synthesizer library", &ResolveAudioLibrary);
    return library;
}

// Put together byte by byte, so neither the host's byte order nor the alignment of `p` matters: 10
// 01 00 00 in hex gives 272.
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// What the sound card is playing: the samples and how far the audio thread has come.
struct Playing {
    Wave wave;
    size_t frame = 0;
    // The library's functions, kept with the sound that needs them until its very end.
    AudioLibrary fn;
    fluid_settings_t* settings = nullptr;
    fluid_audio_driver_t* driver = nullptr;

    ~Playing() {
        // The driver's thread reads this object: it stops before anything goes.
        if (driver)
            fn.deleteDriver(driver);
        if (settings)
            fn.deleteSettings(settings);
    }
};

// Runs on the audio thread, once for each block of `len` frames. Past the end of the wave it goes
// on writing silence and still reports success, so the sound does not end the driver. Mono goes to
// both sides.
int FillFromWave(void* data, int len, int, float*[], int nout, float* out[]) {
    auto* playing = static_cast<Playing*>(data);
    const Wave& wave = playing->wave;
    const size_t frames = static_cast<size_t>(wave.Frames());
    for (int i = 0; i < len; ++i) {
        float left = 0, right = 0;
        if (playing->frame < frames) {
            const size_t at = playing->frame++ * static_cast<size_t>(wave.channels);
            left = wave.samples[at];
            right = wave.channels > 1 ? wave.samples[at + 1] : left;
        }
        if (nout > 0)
            out[0][i] = left;
        if (nout > 1)
            out[1][i] = right;
    }
    return FLUID_OK;
}

std::unique_ptr<Playing>& CardPlaying() {
    static std::unique_ptr<Playing> playing;
    return playing;
}

bool PlayOnCard(const Wave& wave) {
    // The previous sound stops first, even if the new one then fails to start.
    CardPlaying().reset();
    // No card, no driver to try: opening one would only fill the terminal with its complaints.
    if (access("/dev/snd", F_OK) != 0 || !LoadSoundLibrary())
        return false;
    const AudioLibrary& fn = Audio().Functions();
    auto playing = std::make_unique<Playing>();
    // Copied before the settings are made, because on each early return below the destructor frees
    // through these pointers whatever exists so far.
    playing->fn = fn;
    playing->wave = wave;
    playing->settings = fn.newSettings();
    if (!playing->settings)
        return false;
    fn.setString(playing->settings, "audio.driver", "alsa");
    // The driver runs at the wave's own rate, so FillFromWave can hand over one stored frame per
    // output frame without resampling.
    fn.setNumber(playing->settings, "synth.sample-rate", wave.sampleRate);
    playing->driver = fn.newDriver(playing->settings, FillFromWave, playing.get());
    if (!playing->driver)
        return false;
    // Moving the unique_ptr leaves the object where it is, so the address given to the driver
    // stays valid.
    CardPlaying() = std::move(playing);
    return true;
}

SoundDevice& Device() {
    static SoundDevice device;
    return device;
}

} // namespace

std::optional<Wave> ParseWave(std::span<const unsigned char> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    int channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    size_t at = 12;
    // `at` never passes the end of the bytes here, so the unsigned subtraction cannot wrap.
    while (bytes.size() - at >= 8) {
        const unsigned char* chunk = bytes.data() + at;
        const uint32_t size = Le32(chunk + 4);
        // The chunk size is compared with what remains instead of being added to `at`, so a huge
        // value cannot overflow the check.
        if (size > bytes.size() - at - 8)
            return std::nullopt;
        const unsigned char* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Format tag 1 is plain PCM. The 16 bytes cover each field read below.
            if (size < 16 || Le16(body) != 1)
                return std::nullopt;
            channels = Le16(body + 2);
            rate = Le32(body + 4);
            bits = Le16(body + 14);
            const int blockAlign = Le16(body + 12);
            // The block size must agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4.
            // This also limits the sample loop to sizes of one or two bytes.
            if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || rate < 1000 || rate > 192000 ||
                blockAlign != channels * bits / 8)
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Samples cannot be decoded before the format is known, so a "data" chunk ahead of
            // "fmt " is refused.
            if (!haveFormat)
                return std::nullopt;
            Wave wave;
            wave.sampleRate = static_cast<int>(rate);
            wave.channels = channels;
            const size_t sampleBytes = static_cast<size_t>(bits / 8);
            // Rounds down to whole frames: 10 bytes of 16-bit stereo hold 5 samples, of which 4
            // are kept.
            const size_t count =
                size / sampleBytes / static_cast<size_t>(channels) * static_cast<size_t>(channels);
            wave.samples.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                // 8-bit samples are unsigned around 128, so 0 becomes -1 and 255 about 0.99;
                // 16-bit ones are signed, and -32768 becomes -1.
                if (bits == 8)
                    wave.samples.push_back((float(body[i]) - 128.0f) / 128.0f);
                else
                    wave.samples.push_back(float(static_cast<int16_t>(Le16(body + 2 * i))) / 32768.0f);
            }
            // The first "data" chunk ends the parse, and chunks after it are not looked at.
            return wave;
        }
        // Chunks are padded to an even length, so one of 5 bytes takes 8 + 5 + 1 = 14. If the pad
        // byte is absent at the end, the wave is refused.
        at += 8 + size + (size & 1);
        if (at > bytes.size())
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<unsigned char> MakeWave(const Wave& wave) {
    const uint32_t dataBytes = static_cast<uint32_t>(wave.samples.size() * 2);
    std::vector<unsigned char> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 100 samples make 200 data bytes, a size of
    // 236 and 244 bytes in all.
    Put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<uint16_t>(wave.channels));
    Put32(out, static_cast<uint32_t>(wave.sampleRate));
    Put32(out, static_cast<uint32_t>(wave.sampleRate * wave.channels * 2));
    Put16(out, static_cast<uint16_t>(wave.channels * 2));
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    // Clamping keeps louder samples from wrapping round to the opposite sign. Full scale is
    // written as 32767, which ParseWave reads back as slightly less than 1.
    for (float s : wave.samples)
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    return out;
}

bool LoadSoundLibrary() {
    return Audio().Load([](const std::string& reason) {
        ShowMessage(FormatString(kIdsSoundLibraryMissing, {reason}), MB_ICONEXCLAMATION);
    });
}

void SetSoundLibraryName(const std::string& name) {
    // The stop comes before the name change, while the library the sound was started with is still
    // the current one.
    StopSound();
    Audio().SetName(name);
}

// The wave is fully parsed before anything is stopped, so bytes that cannot be read leave the
// current sound playing. A device with its own `play` bypasses the card and the library.
bool PlaySoundAsync(std::span<const unsigned char> bytes) {
    const std::optional<Wave> wave = ParseWave(bytes);
    if (!wave)
        return false;
    return Device().play ? Device().play(*wave) : PlayOnCard(*wave);
}

void StopSound() {
    if (Device().stop)
        Device().stop();
    else
        CardPlaying().reset();
}

void SetSoundDevice(SoundDevice device) {
    // Stopped before the swap, since afterwards the old device's `stop` can no longer be reached.
    StopSound();
    Device() = std::move(device);
}

} // namespace platform
