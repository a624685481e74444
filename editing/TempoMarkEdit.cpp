/*
 * Lets the user edit a tempo mark through the dialog, records the change as one undo step and
 * passes the new speed on through the system manager.
 */
#include "editing/TempoMarkEdit.h"

#include "editing/EditorDialogs.h"
#include "notation/TempoChunks.h"
#include "score/Measure.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

namespace {
constexpr int32_t kStepTempoMarkProperties = 44116;
} // namespace

bool EditTempoMark(COperationRecorder& recorder, CTempoMarkChunk& mark) {
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    CTempoValues values;
    mark.GetTempo(values.beatCode, values.beatDots, values.tempo);
    // The dialog writes into values, so the copy is what shows whether anything changed.
    const CTempoValues old = values;
    if (!dialogs || !dialogs->EditTempo(values))
        return false;
    // Leaving here before Begin keeps an unchanged confirmation from adding an empty undo step.
    if (values.beatCode == old.beatCode && values.beatDots == old.beatDots && values.tempo == old.tempo)
        return false;
    recorder.Begin(kStepTempoMarkProperties);
    mark.SetTempoWithUndo(&recorder, values.beatCode, values.beatDots, values.tempo);
    recorder.End();
    // The marks after this one play from its new speed.
    if (CMeasure* measure = mark.GetMeasure())
        if (CSystemManager* manager = measure->GetSystemManager())
            manager->PropagateTempo();
    return true;
}
