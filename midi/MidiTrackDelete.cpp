// Deleting a whole track. A staff's track goes with its staff: the notation owns it and the MIDI side
// follows the score. Any other track empties its measures event by event, so that one undo brings every
// event back with its data, then the measures and the track itself leave.
#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "undo/OperationRecorder.h"

namespace {

// "Remove midi track".
constexpr int32_t kIdsRemoveMidiTrack = 44171;
// The score's layout is built twice after a staff goes: the second pass sees the first one's line starts.
constexpr int kRepaginationPasses = 2;

// The last event of the measure that is deleted on its own: duration ends follow their notes, and tied-on
// notes go with the chain's first note.
CMidiTrackEvent* LastOwnEvent(const CMidiMeasure& measure) {
    const auto& events = measure.GetEvents();
    for (auto e = events.rbegin(); e != events.rend(); ++e) {
        if ((*e)->GetStatus() == kStatusNoteOff)
            continue;
        if (auto* note = dynamic_cast<CMidiNote*>(e->get()); note && note->GetTiePrevious())
            continue;
        return e->get();
    }
    return nullptr;
}

// Deleted from the last event back, so that undo puts events of equal rank back in their order.
bool DeleteEventsWithUndo(CMidiMeasure& measure, COperationRecorder& recorder) {
    while (CMidiTrackEvent* event = LastOwnEvent(measure)) {
        const size_t before = measure.GetEvents().size();
        if (event->GetGroup())
            event->DetachFromMeasure(true);
        else
            event->DeleteInStep(recorder);
        // An event that refuses to go would hold the loop for ever.
        if (measure.GetEvents().size() >= before)
            return false;
    }
    return true;
}

} // namespace

void CMidiTrack::Delete(COperationRecorder& recorder) {
    if (!part || part->GetTrackIndex(this) < 0)
        return;
    if (auto* staff = dynamic_cast<CStaff*>(GetScoreObject())) {
        CPart* scorePart = staff->GetPart();
        staff->Delete(recorder);
        if (CScore* score = scorePart ? scorePart->GetScore() : nullptr)
            for (int pass = 0; pass < kRepaginationPasses; ++pass)
                score->Repaginate(scorePart);
        return;
    }
    if (!Records(&recorder)) {
        part->RemoveTrack(this, true);
        return;
    }
    recorder.Begin(kIdsRemoveMidiTrack);
    for (int32_t m = GetMeasureCount() - 1; m >= 0; --m) {
        if (!DeleteEventsWithUndo(*GetMeasureAt(m), recorder)) {
            recorder.Abort();
            return;
        }
    }
    while (CMidiMeasure* measure = GetLastMeasure()) {
        auto op = std::make_unique<COpMidiMeasureDel>();
        op->SetPathFromMeasure(measure);
        if (!recorder.Execute(std::move(op))) {
            recorder.Abort();
            return;
        }
    }
    if (!recorder.Execute(std::make_unique<COpMidiTrackDel>(*this))) {
        recorder.Abort();
        return;
    }
    recorder.End();
}
