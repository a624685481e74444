// A properties-mode click: the dialog of the touched object's kind, its result one undo step.
#include "editing/ScoreEditor.h"
#include "notation/GuitarChordChunk.h"
#include "notation/SimpleSymbolChunks.h"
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
        // TODO: the note and rest properties dialog edits the touched note or rest (Score dialogs II).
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
        // TODO: the value and symbol properties dialogs edit hairpins, crescendo and tempo lines, dynamic
        // marks, tempo words, arpeggios, slurs, trills and tuplets (Score dialogs II).
        return true;
    case kTagTempoMark:
    case kTagBarline:
    case kTagKeySignature:
    case kTagTimeSignature:
        // TODO: the tempo dialog and the position dialogs edit metronome marks, barlines, key and time
        // signatures (Score dialogs I).
        return true;
    default:
        break;
    }
    // TODO: a click on a staff's name area opens the staff dialog (Score dialogs I); elsewhere the tempo of
    // the line's first system is propagated.
    return false;
}
