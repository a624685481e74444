/*
 * Builds the removal hints for parts and tracks, copying the object's id at construction, with -1
 * standing in for a null object.
 */
#include "midi/MidiHints.h"

#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"

CMidiPartRemoveHint::CMidiPartRemoveHint(CMidiPart* part, bool after)
    : CHint(after ? kHintPartRemoveAfter : kHintPartRemoveBefore), part(part),
      partId(part ? part->GetId() : -1) {}

CMidiTrackRemoveHint::CMidiTrackRemoveHint(CMidiTrack* track, bool after)
    : CHint(after ? kHintTrackRemoveAfter : kHintTrackRemoveBefore), track(track),
      trackId(track ? track->GetId() : -1) {}
