#include "midi/MidiTrack.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"

CMidiTrack::CMidiTrack(int32_t id, CMidiPart* part, bool tempoTrack)
    : CMidiRangeSelectionObject(id), part(part), tempoTrack(tempoTrack) {}

CMidiTrack::~CMidiTrack() {
    // Measures that die with the track must not stay queued for rendering.
    if (part) {
        for (const auto& measure : measures)
            part->GetUpdateQueue().Remove(measure.get());
    }
}

bool CMidiTrack::IsDrumTrack() const {
    return part && part->GetDrumTrack() == this;
}

int32_t CMidiTrack::GetGlobalNumber() const {
    return part ? part->GetFirstTrackNumber() + index : index;
}

int32_t CMidiTrack::GetMeasureIndex(const CMidiMeasure* measure) const {
    for (size_t i = 0; i < measures.size(); ++i) {
        if (measures[i].get() == measure)
            return int32_t(i);
    }
    return -1;
}

CMidiMeasure* CMidiTrack::GetNextMeasure(const CMidiMeasure* measure) const {
    int32_t i = GetMeasureIndex(measure);
    return i >= 0 ? GetMeasureAt(i + 1) : nullptr;
}

CMidiMeasure* CMidiTrack::GetPreviousMeasure(const CMidiMeasure* measure) const {
    int32_t i = GetMeasureIndex(measure);
    return i > 0 ? GetMeasureAt(i - 1) : nullptr;
}

CMidiMeasure* CMidiTrack::GetMeasureAt(int32_t n) const {
    if (n < 0 || n >= GetMeasureCount())
        return nullptr;
    return measures[size_t(n)].get();
}

CMidiMeasure* CMidiTrack::FindMeasureByLink(const CScoreSyncObject* scoreObject) const {
    if (!scoreObject)
        return nullptr;
    for (const auto& measure : measures) {
        if (measure->GetScoreObject() == scoreObject)
            return measure.get();
    }
    return nullptr;
}

CMidiMeasure* CMidiTrack::FindMeasureById(int32_t id) const {
    for (const auto& measure : measures) {
        if (measure->GetId() == id)
            return measure.get();
    }
    return nullptr;
}

CMidiMeasure* CMidiTrack::FindMeasureAtTick(int32_t tick, bool strict) const {
    CMidiSystem* system = part ? part->FindSystemAtTick(tick, strict) : nullptr;
    return system ? system->GetMeasureOfTrack(this) : nullptr;
}

bool CMidiTrack::InsertMeasure(int32_t measureIndex, std::unique_ptr<CMidiMeasure> measure,
                               CMidiSystem* system) {
    if (!measure || measureIndex < 0 || measureIndex > GetMeasureCount())
        return false;
    if (part)
        part->StopForEdit();
    if (!system && part)
        system = part->GetSystem(measureIndex);
    CMidiMeasure* inserted = measure.get();
    inserted->SetSystem(system);
    if (system && system->GetPart() == part && index >= 0 && index < system->GetSlotCount())
        system->SetMeasure(index, inserted);
    measures.insert(measures.begin() + measureIndex, std::move(measure));
    inserted->SetTrack(this);
    // TODO: register the measure's event instruments, keep the end-of-track event at the end of the last
    // column (track bookkeeping) and refill the drum track from this column (drum track).
    return true;
}

bool CMidiTrack::AppendMeasure(std::unique_ptr<CMidiMeasure> measure, CMidiSystem* system) {
    if (!system && part) {
        system = part->GetSystem(GetMeasureCount());
        if (!system)
            system = part->AddSystem(false);
    }
    return InsertMeasure(GetMeasureCount(), std::move(measure), system);
}

std::unique_ptr<CMidiMeasure> CMidiTrack::RemoveMeasure(CMidiMeasure* measure, bool shift, bool destroy) {
    if (part)
        part->StopForEdit();
    int32_t measureIndex = GetMeasureIndex(measure);
    if (measureIndex < 0)
        return nullptr;
    // TODO: delete the end-of-track event when it lies in the measure, drop the note groups and unregister
    // the event instruments (track bookkeeping, note groups).
    std::unique_ptr<CMidiMeasure> removed = std::move(measures[size_t(measureIndex)]);
    measures.erase(measures.begin() + measureIndex);
    removed->SetTrack(nullptr);
    if (part)
        part->GetUpdateQueue().Remove(measure);
    CMidiSystem* system = measure->GetSystem();
    if (system && part && system->GetPart() == part && index >= 0) {
        if (shift) {
            // Every later column's measure of this track moves one column up.
            for (CMidiSystem* s = system; s; s = s->GetNext()) {
                CMidiSystem* next = s->GetNext();
                CMidiMeasure* moved = next ? next->GetMeasure(index) : nullptr;
                s->SetMeasure(index, moved);
                if (moved)
                    moved->SetSystem(s);
            }
        } else {
            system->SetMeasure(index, nullptr);
        }
    }
    removed->SetSystem(nullptr);
    if (destroy)
        removed.reset();
    return removed;
}

void CMidiTrack::FillSlots() {
    if (!part || index < 0)
        return;
    size_t next = 0;
    for (int32_t i = 0; i < part->GetSystemCount() && next < measures.size(); ++i) {
        CMidiSystem* system = part->GetSystem(i);
        system->SetMeasure(index, measures[next].get());
        measures[next]->SetSystem(system);
        ++next;
    }
    // More measures than columns: append columns for the rest, without measures for the other tracks.
    while (next < measures.size()) {
        CMidiSystem* system = part->InsertEmptySystem(part->GetModel() ? part->GetModel()->NewObjectId() : 0,
                                                      part->GetSystemCount());
        system->SetMeasure(index, measures[next].get());
        measures[next]->SetSystem(system);
        ++next;
    }
}
