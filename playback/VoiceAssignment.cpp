#include "playback/VoiceAssignment.h"

#include "midi/MidiEventPrefetch.h"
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

    // Empty for the next measure; the short list keeps its memory, a table that grew is given up (clearing
    // it would cost its whole size again for every measure after).
    void Clear() {
        few_.clear();
        if (!hashed_.empty())
            hashed_ = {};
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

struct CVoiceAssigner::Work {
    int32_t maxVoiceIndex = 0;
    std::array<bool, kVoices> busy{}, used{};
    // Chord groups in the order they were first met (start groups in turn keep that order too). The
    // groups of earlier measures stay allocated: `chordCount` of them are in use.
    std::vector<ChordGroup> chords;
    size_t chordCount = 0;
    FirstPositions<TimePair, TimePairHash> chordIndex;
    std::vector<SoundingCounter> counters;
    FirstPositions<int64_t, std::hash<int64_t>> counterIndex;

    void Reset() {
        busy.fill(false);
        used.fill(false);
        for (size_t i = 0; i < chordCount; ++i) {
            chords[i].notes.clear();
            chords[i].pitches.clear();
        }
        chordCount = 0;
        chordIndex.Clear();
        counters.clear();
        counterIndex.Clear();
    }

    SoundingCounter& CounterAt(int64_t time) {
        const auto [at, added] = counterIndex.Find(time, counters.size());
        if (added)
            counters.push_back({time, 0, {}, 0, {}});
        return counters[at];
    }

    ChordGroup& ChordOf(const CMidiNote& note) {
        const int64_t time = note.GetTime();
        const auto [at, added] = chordIndex.Find(TimePair{time, time + note.GetDuration()}, chordCount);
        if (added) {
            if (chordCount == chords.size())
                chords.emplace_back();
            chords[chordCount++].voice = TakeFreeVoice(busy, maxVoiceIndex);
        }
        return chords[at];
    }

    void AddNote(CMidiNote& note);
    void EndNote(const CMidiDurationEndEvent& end);
    void RunningTotals();
    void Spread();
};

void CVoiceAssigner::Work::AddNote(CMidiNote& note) {
    ChordGroup& chord = ChordOf(note);
    // One voice cannot hold a pitch twice at one time: for each note of the pitch already in the chord, the
    // chord moves on to the next free voice (after four there is none).
    int32_t& samePitch = chord.PitchCount(note.GetPitch());
    for (int32_t i = 0; i < std::min(samePitch, kVoices); ++i)
        if (const int32_t v = TakeFreeVoice(busy, maxVoiceIndex); v >= 0)
            chord.voice = v;
    ++samePitch;
    note.SetVoice(chord.voice);
    chord.notes.push_back(&note);
    if (IsVoice(chord.voice)) {
        used[size_t(chord.voice)] = true;
        SoundingCounter& c = CounterAt(note.GetTime());
        ++c.sounding;
        ++c.perVoice[size_t(chord.voice)];
    }
}

void CVoiceAssigner::Work::EndNote(const CMidiDurationEndEvent& end) {
    const CMidiNote* owner = end.GetOwnerNote();
    const int32_t v = owner ? owner->GetVoice() : -1;
    if (!IsVoice(v))
        return;
    busy[size_t(v)] = false;
    SoundingCounter& c = CounterAt(end.GetTime());
    --c.sounding;
    --c.perVoice[size_t(v)];
}

// Running totals: what sounds from each counter's time on, and which used voices are silent there.
void CVoiceAssigner::Work::RunningTotals() {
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
}

// Spreading: a chord hands its last notes to voices that are silent all through it. The counters stand in
// time order, so the one a chord's span starts in is found by halving.
void CVoiceAssigner::Work::Spread() {
    for (size_t i = 0; i < chordCount; ++i) {
        ChordGroup& chord = chords[i];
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
        for (int32_t n = 0; n < k; ++n) {
            CMidiNote* note = chord.notes[chord.notes.size() - size_t(k) + size_t(n)];
            for (int32_t v = 0; v < kVoices; ++v)
                if (span.free[size_t(v)]) {
                    span.free[size_t(v)] = false;
                    --span.freeCount;
                    note->SetVoice(v);
                    break;
                }
        }
    }
}

CVoiceAssigner::CVoiceAssigner(int32_t maxVoiceIndex) : work_(std::make_unique<Work>()) {
    work_->maxVoiceIndex = std::clamp(maxVoiceIndex, 0, kVoices - 1);
}

CVoiceAssigner::~CVoiceAssigner() = default;

void CVoiceAssigner::Assign(CMidiMeasure& measure) {
    Work& w = *work_;
    w.Reset();
    PrefetchMeasureEvents(measure);
    for (const auto& event : measure.GetEvents()) {
        const int32_t status = event->GetStatus();
        if (status == kStatusNoteOn)
            w.AddNote(*static_cast<CMidiNote*>(event.get()));
        else if (status == kStatusNoteOff && event->IsEndEvent())
            w.EndNote(static_cast<const CMidiDurationEndEvent&>(*event));
    }
    w.RunningTotals();
    w.Spread();
    measure.CollectUsedVoices();
}

void AssignTrackVoices(CMidiTrack& track, int32_t maxVoiceIndex) {
    CVoiceAssigner assigner(maxVoiceIndex);
    for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
        assigner.Assign(*m);
}

void AssignMeasureVoices(CMidiMeasure& measure, int32_t maxVoiceIndex) {
    CVoiceAssigner(maxVoiceIndex).Assign(measure);
}
