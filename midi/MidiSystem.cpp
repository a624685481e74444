/*
 * Keeps the timeline of a part as a row of columns, where a start tick is the start of the column
 * before plus that column's length. A length comes from the time signature or, for a linked score
 * column, from its longest measure; edits to either end in RecomputeStartTicks, which walks to the
 * last column. The measure slots run parallel to the part's tracks and do not own their measures.
 * Signatures live twice: as events in measures, and for time signatures also as plain numbers
 * copied into the columns they govern.
 */
#include "midi/MidiSystem.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "score/System.h"

#include <algorithm>
#include <cstdint>

namespace {
// Score duration units of a whole note divided by 8 ticks-per-quarter steps: ticks = units * tpq * 8 /
// 344064.
constexpr uint32_t kWholeNoteUnitsTimes2 = 344064;

// Takes 64 bits so that callers can multiply first and cut the result to range afterwards.
int32_t ClampTicks(int64_t ticks, int32_t most) {
    return int32_t(std::clamp<int64_t>(ticks, 0, most));
}
} // namespace

CMidiSystem::CMidiSystem(int32_t id, CMidiPart* part) : CMidiObject(id), part(part) {
    if (part)
        measures.assign(size_t(part->GetTrackCount()), nullptr);
    // The index is still -1 and the slots are empty here, so no other column changes and no
    // signature event is made.
    SetTimeSignature(4, 4, 120, 8);
}

CMidiSystem::~CMidiSystem() = default;

CMidiSystem* CMidiSystem::GetNext() const {
    // A column not yet in its part has no neighbours.
    return part && index >= 0 ? part->GetSystem(index + 1) : nullptr;
}

CMidiSystem* CMidiSystem::GetPrevious() const {
    return part && index > 0 ? part->GetSystem(index - 1) : nullptr;
}

CMidiMeasure* CMidiSystem::GetMeasureOfTrack(const CMidiTrack* track) const {
    // A track's index has meaning just within its own part, so a track of another part must not be
    // looked up here.
    if (!track || !part || track->GetPart() != part)
        return nullptr;
    int32_t slot = track->GetIndex();
    if (slot < 0 || slot >= GetSlotCount())
        return nullptr;
    return measures[size_t(slot)];
}

// A slot outside the range goes to the nearer end. The later slots move up by one, so this has to
// go together with the insertion of the track itself.
void CMidiSystem::InsertTrackSlot(int32_t slot) {
    slot = std::clamp(slot, 0, GetSlotCount());
    measures.insert(measures.begin() + slot, nullptr);
}

void CMidiSystem::RemoveTrackSlot(int32_t slot) {
    if (slot >= 0 && slot < GetSlotCount())
        measures.erase(measures.begin() + slot);
}

CMidiMeasure* CMidiSystem::GetTempoTrackMeasure() const {
    return measures.empty() ? nullptr : measures.front();
}

CMidiMeasure* CMidiSystem::FindMeasureByLink(const CScoreSyncObject* scoreObject) const {
    if (!scoreObject)
        return nullptr;
    for (CMidiMeasure* measure : measures) {
        if (measure && measure->GetScoreObject() == scoreObject)
            return measure;
    }
    return nullptr;
}

CMidiMeasure* CMidiSystem::FindMeasureById(int32_t id) const {
    for (CMidiMeasure* measure : measures) {
        if (measure && measure->GetId() == id)
            return measure;
    }
    return nullptr;
}

// Null may mean an unknown measure, the first slot, or an empty slot before this one; it does not
// prove that no earlier measure exists.
CMidiMeasure* CMidiSystem::GetPreviousSlotMeasure(const CMidiMeasure* measure) const {
    auto found = std::find(measures.begin(), measures.end(), measure);
    if (found == measures.end() || found == measures.begin())
        return nullptr;
    return *(found - 1);
}

CMidiMeasure* CMidiSystem::GetNextSlotMeasure(const CMidiMeasure* measure) const {
    auto found = std::find(measures.begin(), measures.end(), measure);
    if (found == measures.end() || found + 1 == measures.end())
        return nullptr;
    return *(found + 1);
}

int32_t CMidiSystem::GetTicksPerQuarter() const {
    CMidi* model = part ? part->GetModel() : nullptr;
    return model ? model->GetTicksPerQuarter() : CMidi::kDefaultTicksPerQuarter;
}

// The multiplication comes before the division to keep precision: 6/8 at 480 ticks per quarter
// gives 480 * 6 * 4 / 8 = 1440.
int32_t CMidiSystem::GetSignatureMeasureLength() const {
    if (denominator <= 0)
        return 0;
    return ClampTicks(int64_t(GetTicksPerQuarter()) * numerator * 4 / denominator, kMaxLengthTicks);
}

int32_t CMidiSystem::GetMeasureLengthTicks() const {
    // A linked score column may play the length its music actually takes.
    if (!lengthFromTimeSignature) {
        if (const auto* system = dynamic_cast<const CSystem*>(GetScoreObject())) {
            // A longest measure of 0 means there is no music to measure, and the time signature
            // decides after all.
            if (system->GetLongestMeasure() > 0)
                return ClampTicks(ScoreDurationToTicks(system->GetLongestMeasure()), kMaxLengthTicks);
        }
    }
    return GetSignatureMeasureLength();
}

// A column that stands for several measures is that many times as long, for example 3 * 1920 =
// 5760 ticks.
int32_t CMidiSystem::GetLengthTicks() const {
    return ClampTicks(int64_t(GetMeasureLengthTicks()) * measureCount, kMaxLengthTicks);
}

int32_t CMidiSystem::GetEndTick() const {
    if (CMidiSystem* next = GetNext())
        return next->GetStartTick();
    return startTick + GetLengthTicks();
}

void CMidiSystem::SetMeasureCount(int32_t n) {
    measureCount = std::max(n, 1);
    RecomputeStartTicks();
}

void CMidiSystem::SetLengthFromTimeSignature(bool flag) {
    if (flag == lengthFromTimeSignature)
        return;
    lengthFromTimeSignature = flag;
    // The score column's times are computed before the start ticks, which may depend on them, and
    // the measures are queued last, when the new starts are in place.
    if (auto* system = dynamic_cast<CSystem*>(GetScoreObject()))
        system->ComputeEventTimes();
    RecomputeStartTicks();
    QueueUpdateAllMeasures();
}

// The start of the column before this one must already be right, since the walk builds on it. With
// lengths of 1920 and 1440 the starts become 0, 1920 and 3360.
void CMidiSystem::RecomputeStartTicks() {
    if (!part)
        return;
    part->StopForEdit();
    for (CMidiSystem* system = this; system; system = system->GetNext()) {
        CMidiSystem* previous = system->GetPrevious();
        system->startTick =
            previous ? ClampTicks(int64_t(previous->startTick) + previous->GetLengthTicks(), kMaxStartTick)
                     : 0;
        system->timingStale = false;
    }
    // Drum measures are filled again after the walk, when the start ticks are final.
    if (CMidiTrack* drums = part->GetDrumTrack())
        drums->RefreshDrumMeasures(this);
}

void CMidiSystem::RefreshTiming() {
    RecomputeStartTicks();
}

// The queue is flushed once after the loop rather than once per measure.
void CMidiSystem::QueueUpdateAllMeasures() {
    for (CMidiMeasure* measure : measures) {
        if (measure)
            measure->QueueUpdate(false);
    }
    if (part)
        part->GetUpdateQueue().Flush(false);
}

// A quarter is 43008 units: at 480 ticks per quarter, 43008 * 480 * 8 / 344064 = 480. Units must
// not be negative, as the unsigned cast would turn them into a huge duration.
int32_t CMidiSystem::ScoreDurationToTicks(int32_t units) const {
    return int32_t(uint64_t(uint32_t(units)) * uint64_t(uint32_t(GetTicksPerQuarter())) * 8u /
                   kWholeNoteUnitsTimes2);
}

// Rounds down, so a round trip can lose a tick: at 480 ticks per quarter, 1 tick becomes 89 units,
// and 89 units become 0 ticks.
int32_t CMidiSystem::TicksToScoreDuration(int32_t ticks) const {
    int64_t division = int64_t(GetTicksPerQuarter()) * 8;
    return division > 0 ? int32_t(int64_t(ticks) * kWholeNoteUnitsTimes2 / division) : 0;
}

// The beat is the note value of the denominator, so 6/8 at 480 ticks per quarter has beats of 240.
int32_t CMidiSystem::GetTicksPerBeat() const {
    return denominator > 0 ? GetTicksPerQuarter() * 4 / denominator : 0;
}

// Counts from the time signature even when the column takes its length from the score. 3/4 at a
// division of 96 gives 288 for a single measure.
int32_t CMidiSystem::GetLengthAtDivision(int32_t division) const {
    return denominator > 0
               ? ClampTicks(int64_t(division) * numerator * 4 / denominator * measureCount, kMaxLengthTicks)
               : 0;
}

int32_t CMidiSystem::SplitBeat(int32_t offset, int32_t& tick) const {
    int32_t perBeat = GetTicksPerBeat();
    // Without a usable beat length the whole offset is returned as ticks of beat 0.
    if (perBeat <= 0) {
        tick = offset;
        return 0;
    }
    tick = offset % perBeat;
    return offset / perBeat;
}

// The clock values count too: two 4/4 columns with different clocks per click are not the same.
bool CMidiSystem::HasSameSignature(const CMidiSystem& other) const {
    return numerator == other.numerator && denominator == other.denominator &&
           clocksPerClick == other.clocksPerClick && thirtySecondsPerQuarter == other.thirtySecondsPerQuarter;
}

// With 4/4 columns of 1920 ticks, a length of 3000 gives 1 measure, 2 beats and 120 ticks. At a
// change of signature the remainder is split by the column where the change happens.
void CMidiSystem::SplitDuration(int32_t length, int32_t& measuresOut, int32_t& beats, int32_t& ticks) const {
    measuresOut = beats = ticks = 0;
    int32_t c = GetLengthTicks();
    int32_t perBeat = GetTicksPerBeat();
    int32_t here = length;
    int32_t rest = length - c;
    for (CMidiSystem* next = GetNext(); next && rest > 0; next = next->GetNext()) {
        if (!next->HasSameSignature(*this)) {
            // The nested call clears the three results before filling them, so it has to run
            // before this column's share is added.
            next->SplitDuration(rest, measuresOut, beats, ticks);
            here = length - rest;
            break;
        }
        rest -= next->GetLengthTicks();
    }
    int32_t measureLength = GetMeasureLengthTicks();
    // Without a measure or beat length to divide by, the whole share is counted as ticks.
    if (measureLength <= 0 || perBeat <= 0) {
        ticks += here;
        return;
    }
    measuresOut += here / measureLength;
    beats += (here % measureLength) / perBeat;
    ticks += (here % measureLength) % perBeat;
}

// The inverse of SplitDuration: 1 measure, 2 beats and 120 ticks in 4/4 at 480 give 1920 + 960 +
// 120 = 3000. Measures past the last column are counted with the length of that last column.
int32_t CMidiSystem::JoinDuration(int32_t measuresIn, int32_t beats, int32_t ticks) const {
    int32_t sum = 0;
    const CMidiSystem* column = this;
    for (int32_t m = 0; m < measuresIn; ++m) {
        if (!column->HasSameSignature(*this))
            return sum + column->JoinDuration(measuresIn - m, beats, ticks);
        sum += column->GetMeasureLengthTicks();
        if (CMidiSystem* next = column->GetNext())
            column = next;
    }
    return sum + beats * GetTicksPerBeat() + ticks;
}

CMidiTrackEvent* CMidiSystem::GetTimeSignatureEvent() const {
    CMidiMeasure* first = GetTempoTrackMeasure();
    return first ? first->FindFirstMatching(0, kStatusMeta, kMetaTimeSignature) : nullptr;
}

// The event found may belong to an earlier column, so callers compare its measure with their own
// before they change or remove it.
CMidiTrackEvent* CMidiSystem::KeySignatureAtEnd(int32_t slot) const {
    CMidiMeasure* measure = slot >= 0 && slot < GetSlotCount() ? measures[size_t(slot)] : nullptr;
    CMidiTrack* track = measure ? measure->GetTrack() : nullptr;
    if (!track)
        return nullptr;
    if (CMidiTrackEvent* found = track->FindEventBefore(GetEndTick(), kStatusMeta, kMetaKeySignature))
        return found;
    return measure->FindFirstMatching(0, kStatusMeta, kMetaKeySignature);
}

void CMidiSystem::SetKeySignature(int32_t slot, int32_t fifths, int32_t mode) {
    CMidiMeasure* measure = slot >= 0 && slot < GetSlotCount() ? measures[size_t(slot)] : nullptr;
    if (!measure)
        return;
    // Compares with the clamped values, so a request for 9 fifths equals a stored 7. A null event
    // equals nothing.
    auto same = [&](CMidiTrackEvent* e) {
        auto* key = static_cast<CMidiMetaKeySignature*>(e);
        return key && key->GetCount() == std::clamp(fifths, -7, 7) &&
               key->GetMode() == std::clamp(mode, 0, 1);
    };
    CMidiTrackEvent* inForce = KeySignatureAtEnd(slot);
    if (same(inForce))
        return;
    CMidiSystem* previous = GetPrevious();
    bool own = inForce && inForce->GetMeasure() == measure;
    if (previous && own && same(previous->KeySignatureAtEnd(slot))) {
        // Equal to the key before: this column's own event is redundant.
        inForce->DetachFromMeasure(true);
        return;
    }
    // The key in force comes from an earlier column or does not exist. Changing that event would
    // change the earlier columns too, so this measure gets its own.
    if (!own) {
        CMidi* model = part ? part->GetModel() : nullptr;
        inForce =
            measure->AddEvent(std::make_unique<CMidiMetaKeySignature>(model ? model->NewObjectId() : 0));
    }
    auto* key = static_cast<CMidiMetaKeySignature*>(inForce);
    key->SetCount(fifths);
    key->SetMode(mode);
}

void CMidiSystem::RemoveKeySignature(int32_t slot) {
    CMidiMeasure* measure = slot >= 0 && slot < GetSlotCount() ? measures[size_t(slot)] : nullptr;
    CMidiTrackEvent* inForce = KeySignatureAtEnd(slot);
    // An event inherited from an earlier column stays; removing it would change the key there.
    if (measure && inForce && inForce->GetMeasure() == measure)
        inForce->DetachFromMeasure(true);
}

// The values spread until a later column has its own signature event. With events in columns 0 and
// 3, a change at column 1 reaches columns 1 and 2.
void CMidiSystem::SetTimeSignature(int32_t num, int32_t den, int32_t clocks, int32_t thirtySeconds) {
    for (CMidiSystem* column = this; column; column = column->GetNext()) {
        if (column != this && column->GetTimeSignatureEvent())
            break;
        column->numerator = num;
        column->denominator = den;
        column->clocksPerClick = clocks;
        column->thirtySecondsPerQuarter = thirtySeconds;
    }
    // Lengths depend on the numbers just written, so the starts follow them.
    RecomputeStartTicks();
    CMidiMeasure* first = GetTempoTrackMeasure();
    if (!first || GetTimeSignatureEvent())
        return;
    CMidiSystem* previous = GetPrevious();
    // An event is needed where the signature differs from the column before; the first column has
    // nothing to inherit from and gets one too.
    if (!previous || !previous->HasSameSignature(*this)) {
        CMidi* model = part ? part->GetModel() : nullptr;
        first->AddEvent(std::make_unique<CMidiTimeSignature>(model ? model->NewObjectId() : 0));
    }
}
