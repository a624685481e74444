/*
 * Resolves a play position into the event and notehead to highlight.
 */
#include "playback/PlayHints.h"

#include "midi/MidiNote.h"
#include "notation/NoteChunk.h"

CPlayHighlight::CPlayHighlight(const CMidiIteratorPos& position, bool on)
    : CHint(kHintPlayHighlight), position(position), on(on) {
    noteEvent = position.GetEvent();
    if (auto* end = dynamic_cast<CMidiDurationEndEvent*>(noteEvent))
        noteEvent = end->GetOwner();
    // Tests the position's own event, since noteEvent may already be the owning note of an end
    // event.
    auto* note = dynamic_cast<CMidiNote*>(position.GetEvent());
    if (note && note->GetStatus() == kStatusNoteOn)
        noteChunk = dynamic_cast<CNoteChunk*>(note->GetScoreObject());
}
