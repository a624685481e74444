#include "midi/MidiSystem.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"

#include <algorithm>
#include <cstdint>

namespace {
// Score duration units of a whole note divided by 8 ticks-per-quarter steps: ticks = units * tpq * 8 /
// 344064.
constexpr uint32_t kWholeNoteUnitsTimes2 = 344064;
} // namespace

CMidiSystem::CMidiSystem(int32_t id, CMidiPart* part) : CMidiObject(id), part(part) {
    if (part)
        measures.assign(size_t(part->GetTrackCount()), nullptr);
    SetTimeSignature(4, 4, 120, 8);
}

CMidiSystem::~CMidiSystem() = default;

CMidiSystem* CMidiSystem::GetNext() const {
    return part ? part->GetSystem(index + 1) : nullptr;
}

CMidiSystem* CMidiSystem::GetPrevious() const {
    return part && index > 0 ? part->GetSystem(index - 1) : nullptr;
}

CMidiMeasure* CMidiSystem::GetMeasureOfTrack(const CMidiTrack* track) const {
    if (!track || !part || track->GetPart() != part)
        return nullptr;
    int32_t slot = track->GetIndex();
    if (slot < 0 || slot >= GetSlotCount())
        return nullptr;
    return measures[size_t(slot)];
}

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

int32_t CMidiSystem::GetSignatureMeasureLength() const {
    if (denominator <= 0)
        return 0;
    return GetTicksPerQuarter() * numerator * 4 / denominator;
}

int32_t CMidiSystem::GetMeasureLengthTicks() const {
    // TODO: when the length does not come from the time signature and a score system is linked, the
    // score measure's actual duration in ticks (score system).
    return GetSignatureMeasureLength();
}

int32_t CMidiSystem::GetLengthTicks() const {
    return GetMeasureLengthTicks() * measureCount;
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
    // TODO: let the linked score system recompute its event times (score system).
    RecomputeStartTicks();
    QueueUpdateAllMeasures();
}

void CMidiSystem::RecomputeStartTicks() {
    if (!part)
        return;
    part->StopForEdit();
    for (CMidiSystem* system = this; system; system = system->GetNext()) {
        CMidiSystem* previous = system->GetPrevious();
        system->startTick = previous ? previous->startTick + previous->GetLengthTicks() : 0;
        system->timingStale = false;
    }
    // TODO: refill the automatic drum track from this column on (drum track).
}

void CMidiSystem::RefreshTiming() {
    RecomputeStartTicks();
}

void CMidiSystem::QueueUpdateAllMeasures() {
    for (CMidiMeasure* measure : measures) {
        if (measure)
            measure->QueueUpdate(false);
    }
    if (part)
        part->GetUpdateQueue().Flush(false);
}

int32_t CMidiSystem::ScoreDurationToTicks(int32_t units) const {
    return int32_t(uint32_t(units) * uint32_t(GetTicksPerQuarter()) * 8u / kWholeNoteUnitsTimes2);
}

void CMidiSystem::SetTimeSignature(int32_t num, int32_t den, int32_t clocks, int32_t thirtySeconds) {
    numerator = num;
    denominator = den;
    clocksPerClick = clocks;
    thirtySecondsPerQuarter = thirtySeconds;
    // TODO: the time-signature meta event of the tempo track and the start ticks that follow from the
    // new length (track bookkeeping).
}
