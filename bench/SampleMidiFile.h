#pragma once
// The 1 MB Standard MIDI File the MIDI benchmarks read: sixteen tracks of eighth notes (about 115,000
// notes) with a controller now and then and a tempo map in the first track.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchmidi {

inline constexpr int kTracks = 16;
inline constexpr int kDivision = 480;
inline constexpr size_t kTargetBytes = 1 << 20;

inline void VarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n > 1)
        out.push_back(uint8_t(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

// Sixteen tracks: a tempo map in the first, eighth notes with a controller now and then in the others,
// each note track up to `perTrack` bytes and `notes[t]` notes.
inline std::vector<uint8_t> BuildSample(size_t perTrack, const std::vector<int64_t>& notes) {
    std::vector<uint8_t> out = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks, kDivision >> 8, kDivision & 0xFF};
    for (int t = 0; t < kTracks; ++t) {
        std::vector<uint8_t> body;
        if (t == 0) {
            for (int bar = 0; bar < 200; ++bar) {
                VarLen(body, bar ? kDivision * 4 : 0);
                uint32_t tempo = 400000 + uint32_t(bar % 7) * 20000;
                body.insert(body.end(),
                            {0xFF, 0x51, 3, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
            }
        } else {
            uint8_t channel = uint8_t((t - 1) % 16);
            body.insert(body.end(), {0, uint8_t(0xC0 | channel), uint8_t(t * 3)});
            for (int64_t i = 0; body.size() + 16 < perTrack && i < notes[size_t(t)]; ++i) {
                uint8_t pitch = uint8_t(36 + (i * 7 + t) % 48);
                VarLen(body, 0);
                body.insert(body.end(), {uint8_t(0x90 | channel), pitch, uint8_t(60 + i % 60)});
                VarLen(body, kDivision / 2);
                body.insert(body.end(), {uint8_t(0x80 | channel), pitch, 64});
                if (i % 16 == 0) {
                    VarLen(body, 0);
                    body.insert(body.end(), {uint8_t(0xB0 | channel), 7, uint8_t(i % 128)});
                }
            }
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        uint32_t length = uint32_t(body.size());
        out.insert(out.end(), {'M', 'T', 'r', 'k', uint8_t(length >> 24), uint8_t(length >> 16),
                               uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Sixteen tracks of eighth notes with a controller now and then, a tempo map in the first track; about
// 1 MB in all.
inline const std::vector<uint8_t>& SampleFile() {
    static const std::vector<uint8_t> file =
        BuildSample(kTargetBytes / kTracks, std::vector<int64_t>(kTracks, INT64_MAX));
    return file;
}

// The same kind of file with exactly `total` notes spread over the fifteen note tracks.
inline std::vector<uint8_t> SampleFileOfNotes(int64_t total) {
    std::vector<int64_t> notes(kTracks, 0);
    for (int t = 1; t < kTracks; ++t)
        notes[size_t(t)] = total / (kTracks - 1) + (t - 1 < total % (kTracks - 1) ? 1 : 0);
    return BuildSample(SIZE_MAX, notes);
}

} // namespace benchmidi
