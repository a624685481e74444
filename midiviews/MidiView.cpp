/*
 * Holds what the MIDI views share: snapping ticks to a grid, and applying the answers of the
 * settings dialogs to the model. The dialogs are reached through installed callbacks that fill a
 * SettingsChoice. Its values are applied between the recorder's Begin and End, and only then are
 * the score part and the views brought up to date.
 */
#include "midiviews/MidiView.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrackEvent.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Part.h"
#include "score/Score.h"
#include "undo/OperationRecorder.h"

#include <cstdlib>

// With step 120, tick 60 snaps to 0 and tick 61 to 120. Tick 100 would go to 120, but an
// alternative of 95 wins, being 5 away instead of 20; on a tie the grid wins. A step below 1
// returns the tick and ignores the alternative.
int32_t SnapTickToStep(int32_t tick, int32_t step, int32_t alternative) {
    if (step < 1)
        return tick;
    const int64_t r = int64_t(tick) % step;
    // 64-bit sums, so that neither the next grid point nor the distances overflow near the ends of
    // the tick range.
    int64_t grid = int64_t(tick) - r;
    if (r > step / 2)
        grid += step;
    const int64_t toGrid = std::llabs(int64_t(tick) - grid);
    const int64_t toAlternative = std::llabs(int64_t(tick) - alternative);
    return toAlternative < toGrid ? alternative : int32_t(grid);
}

int32_t CMidiView::GetSnapStep() const {
    CMidi* model = GetMidi();
    return model ? model->GetSnapStep() : 1;
}

// Without a model there is no grid, and the tick comes back untouched.
int32_t CMidiView::SnapTick(int32_t tick, int32_t alternative) const {
    if (!GetMidi())
        return tick;
    return SnapTickToStep(tick, GetSnapStep(), alternative);
}

bool CMidiView::IsEventShown(const CMidiTrackEvent& event) const {
    return event.IsIncluded(timeKind);
}

namespace {

// Undo captions (string table).
constexpr int32_t kIdsChangeFileSettings = 44201;
constexpr int32_t kIdsChangeKeySignature = 44069;

// Both are empty until the application installs them; the dialog functions then return false.
struct Askers {
    CMidiView::GlobalSettingsAsker global;
    CMidiView::ColumnAsker column;
};
Askers& SettingsAskers() {
    static Askers askers;
    return askers;
}

// Signature, key and tempo of a column inside an open step.
void ApplySignatureKeyTempo(COperationRecorder& recorder, CMidiSystem& column, CMidiMeasure* measure,
                            const CMidiView::SettingsChoice& choice) {
    column.ChangeTimeSignature(recorder, choice.numerator, choice.denominator);
    // With a measure the key changes for that track alone, otherwise for the whole column.
    if (measure)
        measure->ChangeKeySignature(recorder, choice.key, choice.mode);
    else
        column.ChangeKeySignature(recorder, choice.key, choice.mode);
    // A tempo of 0 or less means no change.
    if (choice.tempo > 0)
        column.ChangeTempo(recorder, TempoToBpm(choice.tempo));
}

} // namespace

void CMidiView::SetSettingsAskers(GlobalSettingsAsker global, ColumnAsker column) {
    SettingsAskers() = {std::move(global), std::move(column)};
}

bool CMidiView::RunGlobalSettingsDialog(CMidiPart* part, CMidiTrack* track) {
    CMidi* model = part ? part->GetModel() : nullptr;
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    SettingsChoice choice;
    // Nothing is recorded before the dialog is confirmed, so Cancel leaves no empty undo step. A
    // model without a recorder never shows the dialog.
    if (!recorder || !SettingsAskers().global || !SettingsAskers().global(*this, *part, choice))
        return false;
    recorder->Begin(kIdsChangeFileSettings);
    if (CMidiSystem* first = part->GetFirstSystem())
        ApplySignatureKeyTempo(*recorder, *first, track ? first->GetMeasureOfTrack(track) : nullptr, choice);
    if (choice.resolution > 0)
        model->ChangeTicksPerQuarter(recorder, choice.resolution);
    // Runs inside the step so that its changes are undone along with the settings.
    part->UpdateEventInstruments(recorder);
    recorder->End();
    part->UpdateScorePartAfterEdit();
    // The naming scheme is set after End and so is not part of the undo step; the drum scheme is
    // passed back as it was.
    if (CScore* score = model->GetScore())
        score->InstrumentTemplates().SetSchemes(choice.scheme, score->InstrumentTemplates().DrumScheme());
    UpdateAllViewsAfterStep();
    return true;
}

// The resolution and the scheme in the answer are not used here.
bool CMidiView::RunColumnDialog(CMidiSystem* column, CMidiMeasure* measure) {
    CMidiPart* part = column ? column->GetPart() : nullptr;
    CMidi* model = part ? part->GetModel() : nullptr;
    COperationRecorder* recorder = model ? model->GetUndoRecorder() : nullptr;
    SettingsChoice choice;
    if (!recorder || !SettingsAskers().column || !SettingsAskers().column(*this, *column, choice))
        return false;
    recorder->Begin(kIdsChangeKeySignature);
    ApplySignatureKeyTempo(*recorder, *column, measure, choice);
    part->UpdateEventInstruments(recorder);
    recorder->End();
    part->UpdateScorePartAfterEdit();
    UpdateAllViewsAfterStep();
    return true;
}
