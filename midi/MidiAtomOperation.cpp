/*
 * Finds the object a MIDI undo atom works on by a path of ids, looked up again on each execution,
 * so no pointer has to survive between runs. The SetPathFrom methods record ids from live objects,
 * SetContext supplies the model, and Resolve turns ids into pointers that the typed getters hand
 * out. An id of 0 means the level is unset, so a getter can return null even after a successful
 * lookup.
 */
#include "midi/MidiAtomOperation.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "midi/MidiTrackEvent.h"
#include "score/ScoreDocument.h"

// A document of another kind leaves the model null, which makes Resolve fail.
void CMidiAtomOperation::SetContext(IUndoDocument* document) {
    auto* scoreDocument = dynamic_cast<IScoreDocument*>(document);
    midi = scoreDocument ? scoreDocument->GetMidi() : nullptr;
}

// A merge key of 0 never matches, even against another 0. Otherwise all five ids must agree, the
// event's included.
bool CMidiAtomOperation::IsSameTarget(const CAtomOperation& other) const {
    if (mergeKey == 0 || mergeKey != other.mergeKey)
        return false;
    auto* midiAtom = dynamic_cast<const CMidiAtomOperation*>(&other);
    return midiAtom && midiAtom->ids == ids;
}

void CMidiAtomOperation::SetPathFromPart(CMidiPart* part) {
    ids[kPart] = part ? part->GetId() : 0;
}

void CMidiAtomOperation::SetPathFromTrack(CMidiTrack* track) {
    ids[kTrack] = track ? track->GetId() : 0;
    SetPathFromPart(track ? track->GetPart() : nullptr);
}

// Without withPart the part id already stored stays as it is.
void CMidiAtomOperation::SetPathFromSystem(CMidiSystem* system, bool withPart) {
    ids[kSystem] = system ? system->GetId() : 0;
    if (withPart)
        SetPathFromPart(system ? system->GetPart() : nullptr);
}

void CMidiAtomOperation::SetPathFromMeasure(CMidiMeasure* measure) {
    ids[kMeasure] = measure ? measure->GetId() : 0;
    SetPathFromTrack(measure ? measure->GetTrack() : nullptr);
    ids[kSystem] = measure && measure->GetSystem() ? measure->GetSystem()->GetId() : 0;
}

// On failure, the levels found so far stay filled in.
bool CMidiAtomOperation::Resolve(CMidi* model, const IdPath& path, ObjectPath& found) const {
    found.fill(nullptr);
    if (!model)
        return false;
    // An unset part counts as complete, with every pointer null.
    if (path[kPart] == 0 || depth < 0)
        return true;
    CMidiPart* part = model->FindPartById(path[kPart]);
    if (!part)
        return false;
    found[kPart] = part;
    CMidiTrack* track = nullptr;
    CMidiSystem* system = nullptr;
    // Levels deeper than depth are skipped even if their id is set: depth 1 ignores a track id.
    if (path[kTrack] != 0 && depth >= 2) {
        track = part->FindTrackById(path[kTrack]);
        if (!track)
            return false;
        found[kTrack] = track;
    }
    if (path[kSystem] != 0 && depth >= 1) {
        system = part->FindSystemById(path[kSystem]);
        if (!system)
            return false;
        found[kSystem] = system;
    }
    if (path[kMeasure] == 0 || depth < 3)
        return true;
    CMidiMeasure* measure = nullptr;
    // The column wins when both are known; the measure is not checked against the track.
    if (system)
        measure = system->FindMeasureById(path[kMeasure]);
    else if (track)
        measure = track->FindMeasureById(path[kMeasure]);
    else
        return false;
    if (!measure)
        return false;
    found[kMeasure] = measure;
    if (depth < 4 || path[kEvent] == 0)
        return true;
    CMidiTrackEvent* event = measure->FindEventById(path[kEvent]);
    if (!event)
        return false;
    found[kEvent] = event;
    return true;
}

CMidiPart* CMidiAtomOperation::GetPart() const {
    // The unchecked casts rely on Resolve storing only the matching type in each slot.
    return static_cast<CMidiPart*>(objects[kPart]);
}
CMidiSystem* CMidiAtomOperation::GetSystem() const {
    return static_cast<CMidiSystem*>(objects[kSystem]);
}
CMidiTrack* CMidiAtomOperation::GetTrack() const {
    return static_cast<CMidiTrack*>(objects[kTrack]);
}
CMidiMeasure* CMidiAtomOperation::GetMeasure() const {
    return static_cast<CMidiMeasure*>(objects[kMeasure]);
}
CMidiTrackEvent* CMidiAtomOperation::GetEvent() const {
    return static_cast<CMidiTrackEvent*>(objects[kEvent]);
}

void CMidiAtomOperation::CopyPathTo(CMidiAtomOperation& other) const {
    other.ids = ids;
    // The copy must resolve the path itself before its getters return anything.
    other.objects.fill(nullptr);
    other.midi = midi;
    other.depth = depth;
}
