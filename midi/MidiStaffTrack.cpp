/*
 * Makes a new track along one of two routes, chosen by whether the part is linked to a score part.
 * With a link, a staff is inserted into the score and the track is read back from that staff once
 * the score changes have been flushed. Without one, the track and its measures are inserted
 * directly by operations. On either route the edits run between the recorder's Begin and End, so
 * they form one step.
 */
#include "midi/MidiStaffTrack.h"

#include "midi/Midi.h"
#include "midi/MidiOperations.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "score/Part.h"
#include "score/ScoreOperations.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int32_t kIdsAddMidiTrack = 44170;

CMidiTrack* CreateScoreStaffTrack(COperationRecorder& recorder, CMidiPart& part, CPart& scorePart,
                                  int32_t index, const std::string& name) {
    CSystemManager* manager = scorePart.GetSystemManager();
    CMidi* model = part.GetModel();
    if (!manager || !model)
        return nullptr;
    // After the staff of the track before the place; at the end when that track has no staff (the tempo
    // track, or none).
    CMidiTrack* before = index > 0 ? part.GetTrack(index - 1) : nullptr;
    auto* previous = before ? dynamic_cast<CStaff*>(before->GetScoreObject()) : nullptr;
    // If the track before the place has the staff with index 1, the new staff gets index 2.
    const int staffIndex = previous ? previous->GetIndex() + 1 : manager->GetStaffCount();
    recorder.Begin(kCaptionCreateStaff);
    CStaff* staff = scorePart.InsertStaff(recorder, staffIndex, 0, nullptr);
    if (staff)
        staff->SetNameAndAbbreviation(recorder, name, name);
    recorder.End();
    // The staff is asked for its track just below, so the pending score changes have to be
    // delivered first.
    model->FlushScoreChanges();
    return staff ? dynamic_cast<CMidiTrack*>(staff->GetMidiTrack()) : nullptr;
}

} // namespace

CMidiTrack* CreateStaffTrack(COperationRecorder& recorder, CMidiPart& part, int32_t index,
                             const std::string& name) {
    if (auto* scorePart = dynamic_cast<CPart*>(part.GetScoreObject()))
        return CreateScoreStaffTrack(recorder, part, *scorePart, index, name);
    // An index equal to the track count is valid and appends.
    if (index < 0 || index > part.GetTrackCount())
        return nullptr;
    recorder.Begin(kIdsAddMidiTrack);
    // The id is taken beforehand because the operation is handed over to the recorder; the new
    // track is then found by this id.
    const int32_t id = recorder.NextObjectId();
    auto op = std::make_unique<COpMidiTrackIns>(id, name, index);
    op->SetPathFromPart(&part);
    CMidiTrack* track = recorder.Execute(std::move(op)) ? part.FindTrackById(id) : nullptr;
    for (int32_t c = 0; track && c < part.GetSystemCount(); ++c) {
        CMidiSystem* column = part.GetSystem(c);
        // A column that already has a measure for the track is left alone, so it does not get a
        // second one.
        if (!column || column->GetMeasureOfTrack(track))
            continue;
        auto measure = std::make_unique<COpMidiMeasureIns>(recorder.NextObjectId());
        measure->SetPathFromTrack(track);
        measure->SetPathFromSystem(column, false);
        recorder.Execute(std::move(measure));
    }
    recorder.End();
    return track;
}
