#pragma once
// Short sounds of the program (the About box's), played through the sound card without waiting.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// A PCM sound as float samples in [-1, 1], channels interleaved.
struct Wave {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;

    int Frames() const { return channels ? static_cast<int>(samples.size()) / channels : 0; }
};

// A RIFF WAVE of 8- or 16-bit PCM, mono or stereo; nothing for any other kind or a damaged file.
std::optional<Wave> ParseWave(std::span<const unsigned char> bytes);

// A RIFF WAVE of 16-bit PCM holding these samples (mono when channels is 1).
std::vector<unsigned char> MakeWave(const Wave& wave);

// Starts the sound and returns at once; false when there is no sound device free or the data cannot be
// played. A new sound replaces the one playing.
bool PlaySoundAsync(std::span<const unsigned char> wave);
// Silences the sound playing, if any.
void StopSound();

// The system's synthesizer library, whose audio driver takes the sounds to the card.
extern const char* const kSoundLibrary;
// Loads that library on the first call and keeps it: the program does not link it, so a start pays
// nothing for it. False when it cannot be loaded, said to the user once with the loader's reason.
bool LoadSoundLibrary();
// Which library LoadSoundLibrary loads from now on (an empty name: the system's), tried afresh; for tests.
void SetSoundLibraryName(const std::string& name);

// The device behind PlaySoundAsync and StopSound, replaced by tests; an empty pair restores the card.
struct SoundDevice {
    std::function<bool(const Wave&)> play;
    std::function<void()> stop;
};
void SetSoundDevice(SoundDevice device);

} // namespace platform
