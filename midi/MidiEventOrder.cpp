/*
 * Decides which of two MIDI events, notes or measures comes first. Events are compared by time,
 * and at equal times by SameTimeRank, whose answer is final unless negative. The note orders put
 * column or pitch ahead of that comparison, while measures are ordered by column and track alone.
 */
#include "midi/MidiEventOrder.h"

#include "midi/MidiEvent.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

namespace {
// The sustain pedal: pedal off sorts before pedal on at one tick.
constexpr int32_t kSustainController = 64;

// The status is tested first, because the subtype means something else for other kinds, such as
// the controller number of a control change.
bool IsEndOfTrack(const CMidiTrackEvent* e) {
    return e->GetStatus() == kStatusMeta && e->GetSubType() == kMetaEndOfTrack;
}

// Rules 2 to 4 of the event order, shared by both time kinds.
int SameTimeRank(const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
    // 1 puts a first, 0 says it does not come first, and -1 leaves the pair undecided. The tests
    // run in order, so the end of track outranks the others.
    if (IsEndOfTrack(b))
        return 1;
    if (a->GetStatus() == kStatusNoteOff)
        return b->GetStatus() == kStatusNoteOff ? 0 : 1;
    if (a->GetStatus() == kStatusProgram)
        return 1;
    return -1;
}

int32_t SystemIndex(const CMidiNote* note) {
    CMidiMeasure* measure = note->GetMeasure();
    CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
    return system ? system->GetIndex() : -1;
}
} // namespace

bool CompareMidiEvents(const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
    if (a->GetTime() != b->GetTime())
        return a->GetTime() < b->GetTime();
    int rank = SameTimeRank(a, b);
    if (rank >= 0)
        return rank == 1;
    if (a->GetStatus() == kStatusControl && b->GetStatus() == kStatusControl &&
        a->GetSubType() == kSustainController) {
        // Pedal off at 0 precedes pedal on at 127, since 0 < 127. The status test above allows the
        // casts.
        return static_cast<const CMidiControlEvent*>(a)->GetValue() <
               static_cast<const CMidiControlEvent*>(b)->GetValue();
    }
    return false;
}

bool CompareMidiEventsByAltTime(const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
    if (a->GetAltTime() != b->GetAltTime())
        return a->GetAltTime() < b->GetAltTime();
    return SameTimeRank(a, b) == 1;
}

// Null notes go last, and two nulls are not ordered. Times are compared only within one column.
bool CompareNotesAcrossSystems(const CMidiNote* a, const CMidiNote* b) {
    if (!a)
        return false;
    if (!b)
        return true;
    int32_t sa = SystemIndex(a), sb = SystemIndex(b);
    if (a->GetMeasure() != b->GetMeasure() && sa != sb)
        return sa < sb;
    return CompareMidiEvents(a, b);
}

bool CompareNotesByPitch(const CMidiNote* a, const CMidiNote* b) {
    if (a && b && a->GetPitch() != b->GetPitch())
        return a->GetPitch() < b->GetPitch();
    return CompareNotesAcrossSystems(a, b);
}

// A measure without a system counts as column -1 and comes first.
bool CompareMidiMeasures(const CMidiMeasure* a, const CMidiMeasure* b) {
    CMidiSystem* sa = a->GetSystem();
    CMidiSystem* sb = b->GetSystem();
    int32_t ia = sa ? sa->GetIndex() : -1, ib = sb ? sb->GetIndex() : -1;
    if (ia != ib)
        return ia < ib;
    int32_t ta = a->GetTrack() ? a->GetTrack()->GetGlobalNumber() : -1;
    int32_t tb = b->GetTrack() ? b->GetTrack()->GetGlobalNumber() : -1;
    return ta > tb;
}
