#include "playback/VoiceAssignment.h"

#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiTrack.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kVoices = 4;

// Notes that start and end together.
struct ChordGroup {
    int32_t voice = -1;
    std::vector<CMidiNote*> notes;
    // How many notes of each pitch the group holds: at most 128 pitches, searched in turn.
    std::vector<std::pair<int32_t, int32_t>> pitches;

    int32_t& PitchCount(int32_t pitch) {
        for (auto& [p, count] : pitches)
            if (p == pitch)
                return count;
        return pitches.emplace_back(pitch, 0).second;
    }
};

// How many notes sound from `time` on; first the changes at the time, then (made cumulative) the totals.
struct SoundingCounter {
    int64_t time = 0;
    int32_t sounding = 0;
    std::array<int32_t, kVoices> perVoice{};
    int32_t freeCount = 0;
    std::array<bool, kVoices> free{};
};

// Chord groups are found by (start, end). A hostile file may pile a hundred thousand notes on one tick,
// so the lookups are hashed and nothing walks a list once per note.
struct TimePair {
    int64_t start, end;
    bool operator==(const TimePair&) const = default;
};
struct TimePairHash {
    size_t operator()(const TimePair& p) const {
        return std::hash<int64_t>()(p.start) ^ (std::hash<int64_t>()(p.end) * 1000003u);
    }
};

// The position a key was first given. A measure holds a few chords and times, searched in turn; past
// kFewKeys the keys go into a hash table, so that a pile of notes on one tick costs no search per note.
template <class Key, class Hash> class FirstPositions {
public:
    // The key's position, `next` for a new key; whether the key is new.
    std::pair<size_t, bool> Find(const Key& key, size_t next) {
        if (hashed_.empty()) {
            for (const auto& [k, position] : few_)
                if (k == key)
                    return {position, false};
            if (few_.size() < kFewKeys) {
                few_.emplace_back(key, next);
                return {next, true};
            }
            for (const auto& [k, position] : few_)
                hashed_.emplace(k, position);
        }
        const auto [it, added] = hashed_.try_emplace(key, next);
        return {it->second, added};
    }

private:
    static constexpr size_t kFewKeys = 32;
    std::vector<std::pair<Key, size_t>> few_;
    std::unordered_map<Key, size_t, Hash> hashed_;
};

int32_t TakeFreeVoice(std::array<bool, kVoices>& busy, int32_t maxVoiceIndex) {
    for (int32_t v = 0; v <= maxVoiceIndex && v < kVoices; ++v)
        if (!busy[size_t(v)]) {
            busy[size_t(v)] = true;
            return v;
        }
    return -1;
}

bool IsVoice(int32_t v) {
    return v >= 0 && v < kVoices;
}

} // namespace

void AssignTrackVoices(CMidiTrack& track, int32_t maxVoiceIndex) {
    for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
        AssignMeasureVoices(*m, maxVoiceIndex);
}

void AssignMeasureVoices(CMidiMeasure& measure, int32_t maxVoiceIndex) {
    maxVoiceIndex = std::clamp(maxVoiceIndex, 0, kVoices - 1);
    std::array<bool, kVoices> busy{}, used{};
    // Chord groups in the order they were first met (start groups in turn keep that order too).
    std::vector<ChordGroup> chords;
    FirstPositions<TimePair, TimePairHash> chordIndex;
    std::vector<SoundingCounter> counters;
    FirstPositions<int64_t, std::hash<int64_t>> counterIndex;
    auto counterAt = [&](int64_t time) -> SoundingCounter& {
        const auto [at, added] = counterIndex.Find(time, counters.size());
        if (added)
            counters.push_back({time, 0, {}, 0, {}});
        return counters[at];
    };

    for (const auto& event : measure.GetEvents()) {
        const int32_t status = event->GetStatus();
        if (status == kStatusNoteOn) {
            auto* note = static_cast<CMidiNote*>(event.get());
            const int64_t time = note->GetTime();
            const auto [at, added] =
                chordIndex.Find(TimePair{time, time + note->GetDuration()}, chords.size());
            if (added) {
                chords.emplace_back();
                chords.back().voice = TakeFreeVoice(busy, maxVoiceIndex);
            }
            ChordGroup& chord = chords[at];
            // One voice cannot hold a pitch twice at one time: for each note of the pitch already in the
            // chord, the chord moves on to the next free voice (after four there is none).
            int32_t& samePitch = chord.PitchCount(note->GetPitch());
            for (int32_t i = 0; i < std::min(samePitch, kVoices); ++i)
                if (const int32_t v = TakeFreeVoice(busy, maxVoiceIndex); v >= 0)
                    chord.voice = v;
            ++samePitch;
            note->SetVoice(chord.voice);
            chord.notes.push_back(note);
            if (IsVoice(chord.voice)) {
                used[size_t(chord.voice)] = true;
                SoundingCounter& c = counterAt(time);
                ++c.sounding;
                ++c.perVoice[size_t(chord.voice)];
            }
        } else if (status == kStatusNoteOff) {
            const auto* end = static_cast<const CMidiDurationEndEvent*>(event.get());
            const auto* owner = dynamic_cast<const CMidiNote*>(end->GetOwner());
            const int32_t v = owner ? owner->GetVoice() : -1;
            if (!IsVoice(v))
                continue;
            busy[size_t(v)] = false;
            SoundingCounter& c = counterAt(end->GetTime());
            --c.sounding;
            --c.perVoice[size_t(v)];
        }
    }

    // Running totals: what sounds from each counter's time on, and which used voices are silent there.
    std::array<int32_t, kVoices> perVoice{};
    int32_t sounding = 0;
    for (SoundingCounter& c : counters) {
        sounding += c.sounding;
        c.sounding = sounding;
        for (size_t v = 0; v < size_t(kVoices); ++v) {
            perVoice[v] += c.perVoice[v];
            c.perVoice[v] = perVoice[v];
            if (used[v] && perVoice[v] == 0) {
                c.free[v] = true;
                ++c.freeCount;
            }
        }
    }

    // Spreading: a chord hands its last notes to voices that are silent all through it. The counters
    // stand in time order, so the one a chord's span starts in is found by halving.
    for (ChordGroup& chord : chords) {
        if (chord.notes.size() < 2 || !IsVoice(chord.voice))
            continue;
        const int64_t from = chord.notes.front()->GetTime();
        const int64_t to = from + chord.notes.front()->GetDuration();
        auto after = std::upper_bound(counters.begin(), counters.end(), from,
                                      [](int64_t t, const SoundingCounter& c) { return t < c.time; });
        if (after == counters.begin() || (after != counters.end() && after->time < to))
            continue;
        SoundingCounter& span = *(after - 1);
        const int32_t k = std::min<int32_t>(span.freeCount, int32_t(chord.notes.size()) - 1);
        for (int32_t i = 0; i < k; ++i) {
            CMidiNote* note = chord.notes[chord.notes.size() - size_t(k) + size_t(i)];
            for (int32_t v = 0; v < kVoices; ++v)
                if (span.free[size_t(v)]) {
                    span.free[size_t(v)] = false;
                    --span.freeCount;
                    note->SetVoice(v);
                    break;
                }
        }
    }
    measure.CollectUsedVoices();
}
