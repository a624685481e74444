#include "midi/MidiPart.h"

#include "midi/Midi.h"
#include "midi/MidiHints.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <algorithm>

CMidiPart::CMidiPart(int32_t id, CMidi* model) : CMidiRangeSelectionObject(id), model(model) {}

CMidiPart::~CMidiPart() {
    // Tracks go first: their measures leave the columns' slots and the update queue on the way.
    drumTrack = nullptr;
    tracks.clear();
    systems.clear();
    // TODO: drop the swing-style reference (swing).
}

int32_t CMidiPart::GetTrackCount(bool withoutFirstTrack) const {
    int32_t count = int32_t(tracks.size());
    return withoutFirstTrack && count > 0 ? count - 1 : count;
}

int32_t CMidiPart::GetTrackIndex(const CMidiTrack* track) const {
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].get() == track)
            return int32_t(i);
    }
    return -1;
}

CMidiTrack* CMidiPart::FindTrackById(int32_t id) const {
    for (const auto& track : tracks) {
        if (track->GetId() == id)
            return track.get();
    }
    return nullptr;
}

void CMidiPart::RenumberTracks(int32_t from) {
    for (size_t i = size_t(std::max(from, 0)); i < tracks.size(); ++i)
        tracks[i]->SetIndex(int32_t(i));
}

void CMidiPart::RenumberSystems(int32_t from) {
    for (size_t i = size_t(std::max(from, 0)); i < systems.size(); ++i)
        systems[i]->SetIndex(int32_t(i));
}

bool CMidiPart::InsertTrack(int32_t trackIndex, std::unique_ptr<CMidiTrack> track) {
    if (!track || trackIndex < 0 || trackIndex > GetTrackCount())
        return false;
    StopForEdit();
    CMidiTrack* inserted = track.get();
    inserted->SetPart(this);
    tracks.insert(tracks.begin() + trackIndex, std::move(track));
    RenumberTracks(trackIndex);
    if (model)
        model->RenumberParts(index);
    for (const auto& system : systems)
        system->InsertTrackSlot(trackIndex);
    inserted->FillSlots();
    // TODO: give the track the part's swing style (swing) and tell the playback controller that a track
    // was inserted (playback).
    if (model) {
        CMidiTrackInsertHint hint(inserted);
        model->SendHint(hint);
    }
    return true;
}

void CMidiPart::AppendTrack(std::unique_ptr<CMidiTrack> track) {
    InsertTrack(GetTrackCount(), std::move(track));
}

std::unique_ptr<CMidiTrack> CMidiPart::RemoveTrack(CMidiTrack* track, bool destroy) {
    StopForEdit();
    int32_t trackIndex = GetTrackIndex(track);
    if (trackIndex < 0)
        return nullptr;
    if (model) {
        CMidiTrackRemoveHint before(track, false);
        model->SendHint(before);
    }
    // TODO: tell the playback controller, which drops the track from its player and recorder.
    if (drumTrack == track)
        drumTrack = nullptr;
    std::unique_ptr<CMidiTrack> removed = std::move(tracks[size_t(trackIndex)]);
    tracks.erase(tracks.begin() + trackIndex);
    RenumberTracks(trackIndex);
    if (model)
        model->RenumberParts(index);
    for (const auto& system : systems)
        system->RemoveTrackSlot(trackIndex);
    // The track's measures leave the columns and the queue: nothing of this part may point at them.
    for (int32_t i = 0; i < removed->GetMeasureCount(); ++i) {
        CMidiMeasure* measure = removed->GetMeasureAt(i);
        updateQueue.Remove(measure);
        measure->SetSystem(nullptr);
    }
    removed->SetIndex(-1);
    if (model) {
        CMidiTrackRemoveHint after(track, true);
        model->SendHint(after);
    }
    removed->SetPart(nullptr);
    if (destroy)
        removed.reset();
    return removed;
}

void CMidiPart::ResetTracks() {
    drumTrack = nullptr;
    tracks.clear();
    systems.clear();
    if (model)
        model->RenumberParts(index);
    InsertTrack(0, std::make_unique<CMidiTrack>(model ? model->NewObjectId() : 0, this, true));
}

bool CMidiPart::CanDeleteTrack(const CMidiTrack* track) const {
    if (GetTrackIndex(track) < 0)
        return false;
    if (!HasScorePart())
        return !track->IsTempoTrack();
    // TODO: with a score part, every track but the drum track, and only while the score part has more
    // than one regular staff (score part).
    return false;
}

CMidiSystem* CMidiPart::GetSystem(int32_t n) const {
    if (n < 0 || n >= GetSystemCount())
        return nullptr;
    return systems[size_t(n)].get();
}

int32_t CMidiPart::GetSystemIndex(const CMidiSystem* system) const {
    if (!system || system->GetPart() != this)
        return -1;
    int32_t i = system->GetIndex();
    return GetSystem(i) == system ? i : -1;
}

CMidiSystem* CMidiPart::FindSystemById(int32_t id) const {
    for (const auto& system : systems) {
        if (system->GetId() == id)
            return system.get();
    }
    return nullptr;
}

CMidiSystem* CMidiPart::FindSystemAtTick(int32_t tick, bool strict) const {
    CMidiSystem* found = nullptr;
    for (const auto& system : systems) {
        int32_t start = system->GetStartTick();
        if (strict ? start < tick : start <= tick)
            found = system.get();
        else
            break;
    }
    return found ? found : GetFirstSystem();
}

int32_t CMidiPart::GetMeasureOffset(const CMidiSystem* system) const {
    int32_t systemIndex = GetSystemIndex(system);
    if (systemIndex < 0)
        return -1;
    int32_t offset = 0;
    for (int32_t i = 0; i < systemIndex; ++i)
        offset += systems[size_t(i)]->GetMeasureCount();
    return offset;
}

int32_t CMidiPart::GetLastMeasureNumber() const {
    CMidiSystem* last = GetLastSystem();
    return last ? GetMeasureOffset(last) + 1 : 0;
}

int32_t CMidiPart::GetEndTick() const {
    CMidiSystem* last = GetLastSystem();
    return last ? last->GetStartTick() + last->GetLengthTicks() : 0;
}

CMidiSystem* CMidiPart::InsertEmptySystem(int32_t id, int32_t systemIndex) {
    StopForEdit();
    if (systemIndex < 0 || systemIndex > GetSystemCount())
        systemIndex = GetSystemCount();
    auto created = std::make_unique<CMidiSystem>(id, this);
    CMidiSystem* system = created.get();
    systems.insert(systems.begin() + systemIndex, std::move(created));
    RenumberSystems(systemIndex);
    system->RecomputeStartTicks();
    return system;
}

CMidiSystem* CMidiPart::InsertSystem(int32_t id, int32_t systemIndex, bool forEveryTrack) {
    CMidiSystem* system = InsertEmptySystem(id, systemIndex);
    // The staff tracks of a score part receive their measures from the score side.
    for (const auto& track : tracks) {
        bool give = forEveryTrack || (HasScorePart() && !track->GetScoreObject());
        if (!give)
            continue;
        auto measure = std::make_unique<CMidiMeasure>(model ? model->NewObjectId() : 0);
        // The track's measures before this column keep their order: insert after the last of them.
        int32_t at = 0;
        for (CMidiSystem* before = system->GetPrevious(); before; before = before->GetPrevious()) {
            if (CMidiMeasure* previous = before->GetMeasureOfTrack(track.get())) {
                at = track->GetMeasureIndex(previous) + 1;
                break;
            }
        }
        track->InsertMeasure(at, std::move(measure), system);
    }
    return system;
}

CMidiSystem* CMidiPart::AddSystem(bool forEveryTrack) {
    return InsertSystem(model ? model->NewObjectId() : 0, GetSystemCount(), forEveryTrack);
}

void CMidiPart::RemoveSystem(CMidiSystem* system, bool allMeasures) {
    StopForEdit();
    int32_t systemIndex = GetSystemIndex(system);
    if (systemIndex < 0)
        return;
    std::unique_ptr<CMidiSystem> removed = std::move(systems[size_t(systemIndex)]);
    systems.erase(systems.begin() + systemIndex);
    RenumberSystems(systemIndex);
    if (CMidiSystem* next = GetSystem(systemIndex))
        next->RecomputeStartTicks();
    for (int32_t slot = 0; slot < removed->GetSlotCount(); ++slot) {
        CMidiMeasure* measure = removed->GetMeasure(slot);
        if (!measure)
            continue;
        if (!allMeasures && (!HasScorePart() || measure->GetScoreObject()))
            continue;
        if (CMidiTrack* track = measure->GetTrack())
            track->RemoveMeasure(measure, false, true);
    }
    // Measures left in the slots (linked to score measures) now belong to no column; so does a measure
    // that an append put out of its slot, which still names the column although the slot does not.
    for (int32_t slot = 0; slot < removed->GetSlotCount(); ++slot) {
        if (CMidiMeasure* measure = removed->GetMeasure(slot))
            measure->SetSystem(nullptr);
    }
    for (const auto& track : tracks) {
        for (int32_t i = 0; i < track->GetMeasureCount(); ++i) {
            CMidiMeasure* measure = track->GetMeasureAt(i);
            if (measure->GetSystem() == removed.get())
                measure->SetSystem(nullptr);
        }
    }
    removed->SetIndex(-1);
}

void CMidiPart::EnsureSystemAtTick(int32_t tick, bool strict) {
    CMidiSystem* system = FindSystemAtTick(tick, strict);
    while (!system || tick >= system->GetEndTick() + (strict ? 1 : 0)) {
        AddSystem(true);
        system = FindSystemAtTick(tick, strict);
        // A column of zero length never reaches the tick.
        if (GetLastSystem()->GetLengthTicks() <= 0)
            break;
    }
}

void CMidiPart::StopForEdit() {
    if (model)
        model->StopForEdit();
}
