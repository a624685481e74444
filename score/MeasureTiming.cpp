// The timing pass of a measure: the time of every vertical event, the placement of grace events, the
// measure's time length and the rhythm check, and the conversions between positions and times.
//
// Units: a whole note lasts 0x2a000; a position is a fraction of the measure times 0x8000. Voice times are
// unsigned and compared unsigned, as the pass has always done.
#include "score/Measure.h"

#include "notation/DurationChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

constexpr int32_t kWholeNote = 0x2a000;
constexpr int64_t kMeasureWidth = 0x8000;
constexpr int kSlots = CVerticalEventChunk::kVoiceSlots;
// A grace event not placed yet.
constexpr int32_t kUnplaced = -1;
// Voices that end this close to the expected length are right.
constexpr uint32_t kRhythmTolerance = 4;
constexpr int kGraceBeforeBeat = 1;

CVerticalEventChunk* AsEvent(const std::unique_ptr<CMeasureChunk>& chunk) {
    return chunk->GetTag() == kTagVerticalEvent ? static_cast<CVerticalEventChunk*>(chunk.get()) : nullptr;
}

// Breve, whole and half rests: they fill a voice without marking a moment in it.
bool IsLongRest(const CDurationChunk* d) {
    return d->GetTag() == kTagRest && d->GetNoteValue() <= kNoteValueHalf;
}

uint32_t U(int32_t value) {
    return static_cast<uint32_t>(value);
}

uint32_t Distance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

} // namespace

// --- the pass -----------------------------------------------------------------------------------------

// What the rhythm check reads of the main events: where each voice ends by the events' nominal times (the
// grace events placed later move none of them), and whether a voice reached an event early or late.
struct CMeasure::RhythmTally {
    std::array<std::optional<uint32_t>, kSlots> total{};
    int counted = 0;
    bool wholeRestSeen = false;
    bool mismatch = false;

    // `longRest`: the duration is a breve, whole or half rest.
    void AddVoice(int slot, const CDurationChunk& d, uint32_t length, uint32_t nominal, bool longRest) {
        auto& t = total[size_t(slot)];
        if (!t && longRest && d.GetNoteValue() == kNoteValueWhole) {
            t = length;
            wholeRestSeen = true;
        } else if (longRest) {
            t = t.value_or(0) + length;
        } else {
            if (t && *t != nominal)
                mismatch = true;
            t = nominal + length;
        }
    }
};

bool CMeasure::ComputeEventTimes(std::optional<bool> midiFlag) {
    // The timing pass tallies the voices as it goes, so that the check need not walk the events again.
    RhythmTally tally;
    TimeEvents(&tally);
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    return CheckRhythmWithTally(&tally, midiFlag);
}

void CMeasure::ComputeEventTimesUnchecked() {
    TimeEvents(nullptr);
}

namespace {

// What the timing pass carries from one main event to the next: where each voice has got to, and the last
// sounding event's time and the earliest end of its voices.
struct PassState {
    std::array<uint32_t, kSlots> voice{};
    bool previousSounding = false;
    uint32_t previousTime = 0;
    uint32_t previousEarliestEnd = 0;
};

// The last pass's state around the last main event of the measure it timed, when that measure held no grace
// event: a note put at the end of the measure being written is timed from here (CMeasure::TimeEventAtEnd).
struct PassTail {
    const CMeasure* measure = nullptr;
    const CVerticalEventChunk* last = nullptr;
    PassState before;
    PassState after;
};
thread_local PassTail tTail;

// Times one main event and moves the state past it; the event's voices go to the tally when given.
template <class Tally>
void TimeMainEvent(CVerticalEventChunk& e, PassState& s, const CTimeSignatureChunk* signature, Tally* tally) {
    // The voices the event holds, each with its full length (which depends on nothing the pass changes)
    // and its kind, taken once.
    struct Held {
        int slot;
        const CDurationChunk* d;
        uint32_t length;
        bool longRest;
    };
    std::array<Held, kSlots> held;
    size_t count = 0;
    uint32_t start = 0;
    bool sounding = false;
    for (int i = 0; i < kSlots; ++i) {
        if (const CDurationChunk* d = e.GetVoiceChunk(i)) {
            const bool longRest = IsLongRest(d);
            held[count++] = {i, d, U(d->GetDuration(true)), longRest};
            start = std::max(start, s.voice[size_t(i)]);
            sounding = sounding || !longRest;
        }
    }
    // An event whose voices have not moved past the previous sounding event begins no earlier than the
    // earliest end of that event.
    if (s.previousSounding && start <= s.previousTime && s.previousEarliestEnd > start)
        start = s.previousEarliestEnd;
    uint32_t time = start;
    if (!sounding && count > 0)
        time = s.voice[size_t(held[count - 1].slot)];
    e.SetEventTime(static_cast<int32_t>(time));
    if (tally)
        ++tally->counted;
    // A sounding event has a voice, so an end.
    uint32_t earliestEnd = UINT32_MAX;
    for (size_t k = 0; k < count; ++k) {
        const Held& v = held[k];
        if (tally)
            tally->AddVoice(v.slot, *v.d, v.length, time, v.longRest);
        earliestEnd = std::min(earliestEnd, time + v.length);
        uint32_t& voice = s.voice[size_t(v.slot)];
        if (v.longRest) {
            // A whole rest in a shorter metre fills the measure and no more.
            voice += signature ? std::min(v.length, U(signature->GetMeasureLength())) : v.length;
        } else {
            voice = start + v.length;
        }
    }
    if (sounding) {
        s.previousSounding = true;
        s.previousTime = time;
        s.previousEarliestEnd = earliestEnd;
    }
}

// The last vertical event of the list and the one before it.
std::pair<CVerticalEventChunk*, CVerticalEventChunk*>
LastTwoEvents(const std::vector<std::unique_ptr<CMeasureChunk>>& chunks) {
    std::pair<CVerticalEventChunk*, CVerticalEventChunk*> out{nullptr, nullptr};
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        if (CVerticalEventChunk* e = AsEvent(*it)) {
            if (out.first) {
                out.second = e;
                break;
            }
            out.first = e;
        }
    return out;
}

} // namespace

void CMeasure::TimeEvents(RhythmTally* tally) {
    // One walk: a main event's full lengths read neither grace delays nor grace cuts, so each event lets go
    // of its grace share as it is reached; the grace events are placed after the walk.
    bool anyGrace = false;
    const CTimeSignatureChunk* signature = GetSystemTimeSignature();
    PassState state;
    PassState before;
    const CVerticalEventChunk* last = nullptr;
    for (const auto& c : chunks_) {
        CVerticalEventChunk* e = AsEvent(c);
        if (!e)
            continue;
        e->ResetGraceDelay();
        if (e->IsGrace()) {
            anyGrace = true;
            continue;
        }
        before = state;
        last = e;
        TimeMainEvent(*e, state, signature, tally);
    }
    timeLength_ = static_cast<int32_t>(*std::max_element(state.voice.begin(), state.voice.end()));
    if (system_)
        system_->UpdateLongestMeasure();
    // Only grace events are placed there; a measure without them is left as it is.
    if (anyGrace)
        PlaceGraceEvents();
    tTail = anyGrace ? PassTail{} : PassTail{this, last, before, state};
}

bool CMeasure::TimeEventAtEnd(CVerticalEventChunk& event) {
    if (event.IsGrace())
        return false;
    // The pass is causal: the events before the last one keep their times, and the last one starts from
    // where the last pass left the event before it; the only event starts from nothing.
    const auto [last, previous] = LastTwoEvents(chunks_);
    if (last != &event)
        return false;
    PassState state;
    if (previous == nullptr)
        state = PassState{};
    else if (tTail.measure != this)
        return false;
    else if (tTail.last == &event)
        state = tTail.before;
    else if (tTail.last == previous)
        state = tTail.after;
    else
        return false;
    event.ResetGraceDelay();
    const PassState before = state;
    TimeMainEvent(event, state, GetSystemTimeSignature(), static_cast<RhythmTally*>(nullptr));
    timeLength_ = static_cast<int32_t>(*std::max_element(state.voice.begin(), state.voice.end()));
    if (system_)
        system_->UpdateLongestMeasure();
    tTail = PassTail{this, &event, before, state};
    return true;
}

// --- grace events -------------------------------------------------------------------------------------

void CMeasure::PlaceGraceEvents() {
    int mode = kGraceBeforeBeat;
    if (staff_ && system_)
        if (IPropertiesOwner* prefs = GetPreferences())
            mode = prefs->GetPrefInt(DocPref::kGraceNotesBeforeBeat);
    for (const auto& c : chunks_)
        if (CVerticalEventChunk* e = AsEvent(c); e && e->IsGrace())
            e->SetEventTime(kUnplaced);
    if (mode == kGraceBeforeBeat) {
        PlaceGraceEventsBeforeBeat();
        PlaceGraceEventsOnBeat();
    } else {
        PlaceGraceEventsOnBeat();
        PlaceGraceEventsBeforeBeat();
    }
}

void CMeasure::PlaceGraceEventsOnBeat() {
    for (const auto& c : chunks_) {
        CVerticalEventChunk* grace = AsEvent(c);
        if (!grace || !grace->IsGrace() || grace->GetEventTime() != kUnplaced)
            continue;
        CVerticalEventChunk* main = FindNextMainEvent(grace);
        if (!main)
            continue;
        // The grace takes the main event's moment and pushes it later by its own length.
        grace->SetEventTime(main->GetEventTime());
        const int32_t d = grace->GetLongestVoiceDuration(false);
        main->SetGraceDelay(main->GetGraceDelay() + d);
        main->SetEventTime(main->GetEventTime() + d);
    }
}

void CMeasure::PlaceGraceEventsBeforeBeat() {
    CVerticalEventChunk* following = nullptr;
    for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it) {
        CVerticalEventChunk* grace = AsEvent(*it);
        if (!grace)
            continue;
        if (!grace->IsGrace()) {
            following = grace;
            continue;
        }
        if (grace->GetEventTime() != kUnplaced)
            continue;
        std::array<CDurationChunk*, kSlots> previous{};
        std::array<uint32_t, kSlots> nominalEnd{};
        std::array<uint32_t, kSlots> soundingEnd{};
        for (int i = 0; i < kSlots; ++i) {
            const CDurationChunk* d = grace->GetVoiceChunk(i);
            if (!d)
                continue;
            CDurationChunk* p = PreviousDurationInVoice(d, i);
            while (p && p->GetVerticalEvent() && p->GetVerticalEvent()->IsGrace())
                p = PreviousDurationInVoice(p, i);
            if (!p || !p->GetVerticalEvent())
                continue;
            const CVerticalEventChunk* pe = p->GetVerticalEvent();
            previous[size_t(i)] = p;
            nominalEnd[size_t(i)] = U(p->GetDuration(true)) + U(pe->GetEventTime() - pe->GetGraceDelay());
            soundingEnd[size_t(i)] = U(p->GetDuration(false)) + U(pe->GetEventTime());
        }
        const uint32_t g = U(grace->GetLongestVoiceDuration(true));
        const uint32_t target = following ? U(following->GetEventTime()) : U(timeLength_);
        const uint32_t end = std::max(target, *std::max_element(nominalEnd.begin(), nominalEnd.end()));
        uint32_t at = end;
        for (int i = 0; i < kSlots; ++i)
            if (nominalEnd[size_t(i)] == end)
                at = std::min(at, soundingEnd[size_t(i)]);
        if (at == 0)
            continue;
        grace->SetEventTime(static_cast<int32_t>(at - g));
        // The note before the grace in each voice that reaches the beat gives up the grace's time.
        for (int i = 0; i < kSlots; ++i)
            if (previous[size_t(i)] && nominalEnd[size_t(i)] == end)
                previous[size_t(i)]->SetGraceCut(static_cast<int32_t>(end - at + g));
    }
}

// --- rhythm check -------------------------------------------------------------------------------------

bool CMeasure::CheckRhythm() {
    return CheckRhythmWithTally(nullptr, std::nullopt);
}

bool CMeasure::CheckRhythmWithTally(const RhythmTally* passTally, std::optional<bool> midiFlag) {
    rhythmError_ = false;
    if (!staff_ || staff_->IsOssia() || !system_ || repeatLast_ || system_->GetMultiRestCount() != 0)
        return false;
    const bool locked = (midiFlag ? *midiFlag : system_->GetMidiFlag()) && system_->GetTimeSignature();
    uint32_t expected = 0;
    if (locked) {
        expected = U(GetSystemMeasureLength());
    } else {
        // One wrong measure above in the system already explains this one.
        // The index comes from the staff: bounded by what the system holds, whatever the staff says.
        const int own = std::min(GetIndexInSystem(), system_->GetMeasureCount());
        for (int k = 0; k < own; ++k) {
            const CMeasure* above = system_->GetMeasure(k);
            if (above && above != this && above->rhythmError_) {
                rhythmError_ = true;
                return true;
            }
        }
        expected = U(system_->GetLongestMeasure());
    }

    RhythmTally walked;
    if (passTally == nullptr) {
        for (const auto& c : chunks_) {
            CVerticalEventChunk* e = AsEvent(c);
            if (!e || e->IsGrace())
                continue;
            ++walked.counted;
            const uint32_t nominal = U(e->GetEventTime() - e->GetGraceDelay());
            for (int i = 0; i < kSlots && !walked.mismatch; ++i)
                if (const CDurationChunk* d = e->GetVoiceChunk(i))
                    walked.AddVoice(i, *d, U(d->GetDuration(true)), nominal, IsLongRest(d));
            if (walked.mismatch)
                break;
        }
    }
    const RhythmTally& tally = passTally ? *passTally : walked;
    if (tally.mismatch) {
        rhythmError_ = true;
        return true;
    }
    // A measure that holds only a whole rest is always right.
    if (tally.counted == 1 && tally.wholeRestSeen)
        return false;
    for (const auto& t : tally.total) {
        if (!t || Distance(*t, expected) <= kRhythmTolerance)
            continue;
        if (locked) {
            rhythmError_ = true;
            return true;
        }
        for (int k = 0; k < system_->GetMeasureCount(); ++k)
            if (CMeasure* m = system_->GetMeasure(k))
                m->rhythmError_ = true;
    }
    return false;
}

// --- positions and times ------------------------------------------------------------------------------

int32_t CMeasure::GetSystemMeasureLength() const {
    CTimeSignatureChunk* signature = GetSystemTimeSignature();
    return signature ? signature->GetMeasureLength() : kWholeNote;
}

int32_t CMeasure::ScaleBySystemTime(int32_t position) const {
    return static_cast<int32_t>(int64_t(position) * GetSystemMeasureLength() / kMeasureWidth);
}

int32_t CMeasure::TimeToPosition(int32_t time) const {
    const int64_t length = GetSystemMeasureLength();
    if (length <= 0)
        return 0;
    return static_cast<int32_t>(int64_t(time) * kMeasureWidth / length);
}

int32_t CMeasure::PositionOfTime(int32_t time) const {
    const CVerticalEventChunk* before = nullptr;
    const CVerticalEventChunk* after = nullptr;
    for (const auto& c : chunks_) {
        CVerticalEventChunk* e = AsEvent(c);
        if (!e)
            continue;
        if (e->GetEventTime() >= time) {
            after = e;
            break;
        }
        before = e;
    }
    const int64_t b = before ? before->GetEventTime() : 0;
    const int64_t p = before ? before->GetPosition() : 0;
    const int64_t c = after ? after->GetEventTime() : GetSystemMeasureLength();
    const int64_t q = after ? after->GetPosition() : kMeasureWidth;
    if (b == c)
        return 0;
    const int64_t result = p + (q - p) * (time - b) / (c - b);
    return result < 0 ? 0 : static_cast<int32_t>(result);
}

int32_t CMeasure::InterpolatePosition(int32_t time) const {
    int64_t d = 0;
    int64_t c = 0;
    for (const auto& chunk : chunks_) {
        CVerticalEventChunk* e = AsEvent(chunk);
        if (!e)
            continue;
        if (e->GetEventTime() > time)
            break;
        d = e->GetEventTime();
        c = e->GetPosition();
    }
    int64_t b = GetSystemMeasureLength();
    int64_t e = kMeasureWidth;
    for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it) {
        CVerticalEventChunk* ev = AsEvent(*it);
        if (!ev)
            continue;
        if (ev->GetEventTime() < time)
            break;
        b = ev->GetEventTime();
        e = ev->GetPosition();
    }
    if (c == e)
        return static_cast<int32_t>(c);
    if (b - d <= 0)
        return static_cast<int32_t>((c + e) / 2);
    return static_cast<int32_t>(std::trunc(double(c) + double(time - d) / double(b - d) * double(e - c)));
}

CVerticalEventChunk* CMeasure::FindEventAtTime(int32_t time, bool fromEnd) const {
    auto matches = [&](const std::unique_ptr<CMeasureChunk>& c) {
        CVerticalEventChunk* e = AsEvent(c);
        return e && e->GetEventTime() == time ? e : nullptr;
    };
    if (fromEnd) {
        for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it)
            if (CVerticalEventChunk* e = matches(*it))
                return e;
    } else {
        for (const auto& c : chunks_)
            if (CVerticalEventChunk* e = matches(c))
                return e;
    }
    return nullptr;
}

CVerticalEventChunk* CMeasure::FindEventAtFraction(double fraction, bool fromEnd) const {
    return FindEventAtTime(static_cast<int32_t>(std::ceil(GetSystemMeasureLength() * fraction)), fromEnd);
}

int32_t CMeasure::GetDivisionsLcm() const {
    int32_t lcm = 1;
    for (const auto& c : chunks_)
        if (CVerticalEventChunk* e = AsEvent(c))
            for (int i = 0; i < kSlots; ++i)
                if (const CDurationChunk* d = e->GetVoiceChunk(i))
                    lcm = LeastCommonMultiple(lcm, d->GetDivisionsPerQuarter());
    return lcm;
}

CDurationChunk* CMeasure::NextDurationInVoice(const CDurationChunk* chunk, int slot) const {
    if (slot < 0 || slot >= kSlots || (chunk && !chunk->GetVerticalEvent()))
        return nullptr;
    const CVerticalEventChunk* from = chunk ? chunk->GetVerticalEvent() : nullptr;
    bool passed = from == nullptr;
    for (const auto& c : chunks_) {
        CVerticalEventChunk* e = AsEvent(c);
        if (!e)
            continue;
        if (!passed) {
            passed = e == from;
            continue;
        }
        if (CDurationChunk* d = e->GetVoiceChunk(slot))
            return d;
    }
    return nullptr;
}

CDurationChunk* CMeasure::PreviousDurationInVoice(const CDurationChunk* chunk, int slot) const {
    if (slot < 0 || slot >= kSlots || !chunk || !chunk->GetVerticalEvent())
        return nullptr;
    const CVerticalEventChunk* from = chunk->GetVerticalEvent();
    bool passed = false;
    for (auto it = chunks_.rbegin(); it != chunks_.rend(); ++it) {
        CVerticalEventChunk* e = AsEvent(*it);
        if (!e)
            continue;
        if (!passed) {
            passed = e == from;
            continue;
        }
        if (CDurationChunk* d = e->GetVoiceChunk(slot))
            return d;
    }
    return nullptr;
}

// --- the system's share ---------------------------------------------------------------------------------

void CSystem::ComputeEventTimes() {
    // The flag is a document preference behind a lock: read once, not once per measure.
    const bool midiFlag = GetMidiFlag();
    for (const auto& m : measures_)
        if (m)
            m->ComputeEventTimes(midiFlag);
}

void CSystem::UpdateLongestMeasure() {
    int32_t longest = 0;
    for (const auto& m : measures_)
        if (m)
            longest = std::max(longest, m->GetTimeLength());
    longestMeasure_ = longest;
}
