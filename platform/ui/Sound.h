#pragma once
// Short sounds of the program (the About box's), played through the sound card without waiting.
#include <functional>
#include <optional>
#include <span>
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

// The device behind PlaySoundAsync and StopSound, replaced by tests; an empty pair restores the card.
struct SoundDevice {
    std::function<bool(const Wave&)> play;
    std::function<void()> stop;
};
void SetSoundDevice(SoundDevice device);

} // namespace platform
