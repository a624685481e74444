/*
 * Gives trailing MIDI columns that have no score column yet new ones at the end of the score. Two
 * backward scans over the part find the run of columns to serve; then, inside one step of the
 * recorder, each gets an appended score column, is linked to it and has its measures paired staff
 * by staff. The score's closing barline is looked up before the first insertion and moved after
 * the last.
 */
#include "midi/MidiPartScoreColumns.h"

#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "notation/BarlineChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

namespace {

bool HoldsNote(const CMidiSystem& column, const CMidiPart& part) {
    for (int32_t t = 0; t < part.GetTrackCount(); ++t)
        if (const CMidiMeasure* measure = column.GetMeasureOfTrack(part.GetTrack(t)))
            for (const auto& e : measure->GetEvents())
                if (e->GetStatus() == kStatusNoteOn)
                    return true;
    return false;
}

// Each track of a staff plays that staff's measure of the new score column.
void PairMeasures(CMidiSystem& column, CSystem& scoreColumn, const CMidiPart& part) {
    for (int32_t t = 0; t < part.GetTrackCount(); ++t) {
        CMidiTrack* track = part.GetTrack(t);
        auto* staff = dynamic_cast<CStaff*>(track->GetScoreObject());
        // A track whose score object is no staff has nothing to pair, and a track may lack a
        // measure in this column; both are passed over.
        CMidiMeasure* measure = staff ? column.GetMeasureOfTrack(track) : nullptr;
        if (!measure)
            continue;
        for (int k = 0; k < scoreColumn.GetMeasureCount(); ++k)
            if (scoreColumn.GetStaffOfMeasure(k) == staff)
                measure->SetScoreObject(scoreColumn.GetMeasure(k));
    }
}

} // namespace

bool AppendScoreColumnsForNotes(CMidiPart& part, COperationRecorder& recorder) {
    auto* scorePart = dynamic_cast<CPart*>(part.GetScoreObject());
    CSystemManager* manager = scorePart ? scorePart->GetSystemManager() : nullptr;
    if (!manager)
        return false;
    // Only the columns after the last one the score has: a part without any is not a score's rendering.
    int32_t first = part.GetSystemCount();
    // With 10 columns, score columns on 0 to 6 and the last note in column 8, `first` becomes 7
    // and `end` 9: column 7 is served even if it is empty, and column 9 stays without.
    while (first > 0 && !part.GetSystem(first - 1)->GetScoreObject())
        --first;
    int32_t end = part.GetSystemCount();
    while (end > first && !HoldsNote(*part.GetSystem(end - 1), part))
        --end;
    if (first == 0 || first == end)
        return false;
    // A final barline stays the score's last: it moves to the last new column.
    const CSystem* lastColumn = manager->GetSystem(manager->GetSystemCount() - 1);
    // Fetched before the loop, since afterwards the score's last column is a new one.
    CBarlineChunk* closing = lastColumn ? lastColumn->GetEndBarline() : nullptr;
    if (closing && closing->GetType() != CBarlineChunk::kEnding)
        closing = nullptr;
    recorder.Begin(0);
    CSystem* made = nullptr;
    for (int32_t i = first; i < end; ++i) {
        CSystem* scoreColumn =
            manager->InsertSystem(recorder, manager->GetSystemCount(), CBarlineChunk::kSingle);
        // A failed insertion ends the run; the columns made so far stay linked and still count as
        // success.
        if (!scoreColumn)
            break;
        part.GetSystem(i)->SetScoreObject(scoreColumn);
        PairMeasures(*part.GetSystem(i), *scoreColumn, part);
        made = scoreColumn;
    }
    if (made && closing && made->GetEndBarline()) {
        closing->SetParamWithUndo(recorder, CBarlineChunk::kParamType, CBarlineChunk::kSingle);
        made->GetEndBarline()->SetParamWithUndo(recorder, CBarlineChunk::kParamType, CBarlineChunk::kEnding);
    }
    recorder.End();
    return made != nullptr;
}
