// A properties-mode click: the dialog of the touched object's kind, its result one undo step.
#include "editing/ScoreEditor.h"
#include "editing/TempoMarkEdit.h"
#include "notation/GuitarChordChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TempoChunks.h"
#include "score/HitRect.h"
#include "score/Tags.h"

bool CScoreEditor::ShowProperties(platform::Point device) {
    if (IsPreviewShown())
        return true;
    EnsureSynced();
    CChunk* chunk = TouchedMatches() ? TouchedChunk() : nullptr;
    switch (chunk ? chunk->GetTag() : 0) {
    case kTagExpression:
        EditExpression(ToPage(device.x), dynamic_cast<CExpressionChunk*>(chunk));
        return false;
    case kTagGuitarChord:
        if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk))
            EditGuitarChord(chord, IsHiddenSymbolsMode(), true);
        return false;
    case kTagNote:
    case kTagRest:
        // TODO: IScoreEditorDialogs::EditNoteProperties edits the touched note or rest once this dispatch
        // fills its record and applies it as one step (issue #60).
        return true;
    case kTagHairpinSegment:
    case kTagCrescendoSegment:
    case kTagAccelerandoSegment:
    case kTagDynamicsSymbol:
    case kTagTempoWord:
    case kTagArpeggio:
    case kTagSlurSegment:
    case kTagTrillSegment:
    case kTagTupletSegment:
        // TODO: IScoreEditorDialogs::EditValueProperties, EditArpeggio, EditTrill and EditTuplet edit
        // hairpins, crescendo and tempo lines, dynamic marks, tempo words, arpeggios, slurs, trills and
        // tuplets once this dispatch fills their records and applies them as one step (issue #60).
        return true;
    case kTagTempoMark:
        if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk);
            mark && GetRecorder() && EditTempoMark(*GetRecorder(), *mark))
            RedrawView();
        return false;
    case kTagBarline:
    case kTagKeySignature:
    case kTagTimeSignature:
        // TODO: the symbol properties dialogs (IScoreEditorDialogs::EditBarline, EditKeySignature,
        // EditTimeSignature) edit barlines, key and time signatures once this dispatch fills their records
        // from the touched object and applies them as one step (issue #60).
        return true;
    default:
        break;
    }
    // TODO: a click on a staff's name area opens IScoreEditorDialogs::EditStaff; elsewhere the line's first
    // system's tempo is propagated (CSystemManager::PropagateTempo) (issue #60).
    return false;
}
