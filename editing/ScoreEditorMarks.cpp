// Inserting the symbols other than notes and rests: simple marks, clefs, signatures, jumps and barlines.
#include "editing/EditorDialogs.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "notation/BarlineChunk.h"
#include "notation/BarlineOperations.h"
#include "notation/ClefChunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/PedalLineChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TempoChunks.h"
#include "notation/TimeSignatureChunk.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

namespace {

// Caption ids for the undo steps. Each method below passes one to the recorder's Begin, so
// everything up to the matching End is undone together under that caption.
constexpr int32_t kStepInsertClef = 44070;
constexpr int32_t kStepChangeTime = 44068;
constexpr int32_t kStepChangeKey = 44069;
constexpr int32_t kStepInsertJump = 44083;
constexpr int32_t kStepMultiRest = 44088;
constexpr int32_t kStepChangeBarline = 44117;
constexpr int32_t kStepInsertBarline = 44012;
constexpr int32_t kStepInsertPedal = 44131;
constexpr int32_t kStepInsertTempoMark = 44096;
constexpr int32_t kStepInsertAltRepeat = 44122;
constexpr int32_t kStepInsertExpression = 44189;
constexpr int32_t kStepChangeExpression = 44190;
// The eight endings an alternative repeat can name.
constexpr int kEndingBits = 0xFF;

// Held without ownership and null until SetScoreEditorDialogs is called. The commands that need a
// dialog test it first and do nothing while it is null.
IScoreEditorDialogs* gEditorDialogs = nullptr;
// A clef's hit area that offers a new clef beside the existing one.
constexpr uint32_t kClefInsertArea = 0x80;
// Barline kinds a system end keeps in their end form, and what the three plain tools become there.
constexpr int kEndFormKinds[] = {4, 7, 8};

// One row ties a palette tool to the caption of its undo step and to the tag and value handed to
// the insert operation. Tool 16511, for instance, gives caption 44021 and value 6.
struct SimpleMark {
    int tool;
    int32_t caption;
    uint32_t tag;
    int32_t value;
};
constexpr SimpleMark kSimpleMarks[] = {
    {tool::kPPPP, 44017, kTagDynamicsSymbol, 13}, {tool::kPPP, 44018, kTagDynamicsSymbol, 3},
    {16509, 44019, kTagDynamicsSymbol, 4},        {16510, 44020, kTagDynamicsSymbol, 5},
    {16511, 44021, kTagDynamicsSymbol, 6},        {tool::kFortepiano, 44022, kTagDynamicsSymbol, 15},
    {16512, 44023, kTagDynamicsSymbol, 7},        {16513, 44024, kTagDynamicsSymbol, 8},
    {16514, 44025, kTagDynamicsSymbol, 9},        {tool::kFFF, 44026, kTagDynamicsSymbol, 10},
    {tool::kFFFF, 44027, kTagDynamicsSymbol, 14}, {tool::kATempo, 44185, kTagTempoWord, 9},
    {tool::kPedalPed, 44036, kTagPedalMark, 1},   {tool::kPedalStar, 44037, kTagPedalMark, 0},
    {tool::kBreath, 44038, kTagBreathMark, 0},
};
// Lento..Prestissimo: captions 44028.., values 1..8; rehearsal numbers: caption 44039, values 0..9.
constexpr int32_t kStepFirstTempo = 44028;
constexpr int32_t kStepRehearsal = 44039;

} // namespace

// Turns the tool into a mark, then puts that mark either in place of the touched simple symbol or
// at the measure under x. Deleting the old symbol and inserting the new one share one undo step,
// so a single undo restores the former symbol.
void CScoreEditor::InsertSimpleMark(int tool, int32_t x, int32_t height, bool hidden, CHitRect* touched) {
    // Caption 0 means that no mark was found yet. If neither a range nor the table knows the tool,
    // it stays 0 and the method leaves before a step is opened.
    SimpleMark mark{tool, 0, 0, 0};
    // Tempo words and rehearsal numbers are consecutive tools and are computed instead of listed.
    // Two tools after kLento, for example, the caption is 44030 and the value 3.
    if (tool >= tool::kLento && tool <= tool::kPrestissimo)
        mark = {tool, kStepFirstTempo + (tool - tool::kLento), kTagTempoWord, 1 + tool - tool::kLento};
    else if (tool >= tool::kFirstRehearsal && tool <= tool::kLastRehearsal)
        mark = {tool, kStepRehearsal, kTagRehearsal, tool - tool::kFirstRehearsal};
    else
        for (const SimpleMark& m : kSimpleMarks)
            if (m.tool == tool)
                mark = m;
    if (mark.caption == 0 || !recorder_)
        return;
    recorder_->Begin(mark.caption);
    CMeasure* measure = nullptr;
    int32_t position = 0;
    // Only a simple symbol can be replaced. With anything else under the pointer, or nothing at
    // all, old stays null and the mark goes in at x.
    auto* old = touched && touched->chunk && touched->chunk->IsSimpleSymbol()
                    ? dynamic_cast<CSimpleMeasureChunk*>(touched->chunk)
                    : nullptr;
    if (old) {
        // The new mark takes the old one's place and height.
        measure = old->GetMeasure();
        position = old->GetPosition();
        height = old->GetHeight();
        // Measure, position and height are copied before this call, so nothing is read from the
        // old chunk once it has been deleted.
        old->DeleteWithUndo(recorder_, touched);
    } else {
        measure = MeasureAt(x, &position);
        ShowMeasure(measure);
    }
    if (measure) {
        // The id is chosen before the insertion because Execute reports only success. It is the
        // key by which the new chunk is found again among the measure's chunks.
        const int32_t id = NewId();
        if (recorder_->Execute(
                std::make_unique<COpSimpleMeasureChunkIns>(measure, mark.tag, mark.value, id, position))) {
            for (const auto& chunk : measure->Chunks())
                if (chunk->GetId() == id)
                    if (auto* added = dynamic_cast<CMeasureSimplePosChunk*>(chunk.get())) {
                        // Hidden state and height are not arguments of the insert operation, so
                        // they are applied to the finished chunk as further changes in the same
                        // undo step.
                        if (hidden)
                            added->SetHiddenWithUndo(recorder_, true);
                        added->SetHeightWithUndo(recorder_, height);
                    }
        }
    }
    // Reached with or without a measure, which keeps the Begin above balanced.
    recorder_->End();
}

IScoreEditorDialogs* GetScoreEditorDialogs() {
    return gEditorDialogs;
}

// Stores the bare pointer, so the object must outlive its registration. Passing null switches the
// dialog-driven commands off again.
void SetScoreEditorDialogs(IScoreEditorDialogs* dialogs) {
    gEditorDialogs = dialogs;
}

// Asks for the tempo first and touches the score afterwards: a cancelled dialog or a point outside
// the measures returns before an undo step exists.
void CScoreEditor::InsertTempoMark(int32_t x, bool hidden) {
    CTempoValues values;
    if (!recorder_ || !gEditorDialogs || !gEditorDialogs->EditTempo(values))
        return;
    int32_t position = 0;
    CMeasure* measure = MeasureAt(x, &position);
    if (!measure)
        return;
    recorder_->Begin(kStepInsertTempoMark);
    ShowMeasure(measure);
    if (CTempoMarkChunk* mark = CreateTempoMarkWithUndo(recorder_, measure, position, NewId())) {
        // The dialog's values go in after creation, since CreateTempoMarkWithUndo receives just
        // the place and the id. Being recorded too, they are undone along with the mark.
        mark->SetTempoWithUndo(recorder_, values.beatCode, values.beatDots, values.tempo);
        mark->SetVisibleWithUndo(recorder_, true);
        if (hidden)
            mark->SetHiddenWithUndo(recorder_, true);
    }
    recorder_->End();
    // Runs after the step is closed, when the mark already has its final values to pass on.
    if (CSystemManager* manager = measure->GetSystemManager())
        manager->PropagateTempo();
}

// Changes the touched clef, or the one the measure starts with, and creates a new clef only when
// neither applies. All paths then meet at the same two calls that set visibility and type.
void CScoreEditor::InsertClef(int32_t x, int tool, bool hidden, CHitRect* touched) {
    // Clef types count from 1 in palette order: kTrebleClef gives 1 and the tool after it gives 2.
    const int type = tool - (tool::kTrebleClef - 1);
    CStaff* staff = row_ ? row_->GetStaff() : nullptr;
    const bool percussion = staff && staff->HasPercussionClef();
    auto* clef = touched ? dynamic_cast<CClefChunk*>(touched->chunk) : nullptr;
    // A press in the area beside the clef asks for an additional one, so the touched clef is
    // dropped here. A percussion staff is exempt and keeps its touched clef as the target.
    if (clef && !percussion && (touched->flags & kClefInsertArea))
        clef = nullptr;
    // A percussion staff takes no additional clef: there, only a touched clef can be changed.
    if (percussion && !clef)
        return;
    recorder_->Begin(kStepInsertClef);
    if (!clef) {
        int32_t position = 0;
        if (CMeasure* m = MeasureAt(x, &position)) {
            // The start clef may belong to another measure and merely be in force here. It is
            // reused only if this measure owns it; otherwise changing it would alter the music
            // where it stands.
            if (position <= 0 && m->GetStartClef() && m->GetStartClef()->GetMeasure() == m)
                clef = m->GetStartClef();
            else
                clef = CreateClefWithUndo(*recorder_, m, position, NewId());
        }
    }
    if (clef) {
        // The flag is written in both cases, so using the tool without the hidden option also
        // brings a hidden clef back into view.
        clef->SetHiddenWithUndo(recorder_, hidden);
        clef->SetTypeWithUndo(*recorder_, type);
    }
    recorder_->End();
    Repaginate();
}

void CScoreEditor::InsertPercussionClef() {
    CStaff* staff = row_ ? row_->GetStaff() : nullptr;
    if (!staff)
        return;
    recorder_->Begin(kStepInsertClef);
    // The clefs go before the mode is set, and both changes sit in one step, so one undo reverses
    // the pair.
    staff->RemoveClefsForPercussion(*recorder_);
    staff->SetPercussionMode(*recorder_, NewId());
    recorder_->End();
    Repaginate();
}

// The palette tools carry their own numbers, which replace the two arguments. For another tool the
// numerator and denominator passed in are used as they are.
void CScoreEditor::InsertTimeSignature(int32_t x, int tool, int numerator, int denominator, bool hidden) {
    // Indexed by the distance from kFirstTimeSig, so rows must stay in palette order, one for each
    // tool up to kLastTimeSig. The tool four places after the first picks row 4, which is 3/4.
    static constexpr int kTools[][2] = {{4, 0}, {2, 0}, {2, 2}, {2, 4}, {3, 4}, {4, 4}, {3, 8}, {6, 8}};
    if (tool >= tool::kFirstTimeSig && tool <= tool::kLastTimeSig) {
        numerator = kTools[tool - tool::kFirstTimeSig][0];
        denominator = kTools[tool - tool::kFirstTimeSig][1];
    }
    // The measure serves just to find its system, which is where the signature is set; the
    // position inside it is not needed.
    CMeasure* m = MeasureAt(x, nullptr);
    CSystem* system = m ? m->GetSystem() : nullptr;
    if (!system)
        return;
    recorder_->Begin(kStepChangeTime);
    if (CTimeSignatureChunk* signature = system->SetTimeSignature(*recorder_, numerator, denominator))
        signature->SetHiddenWithUndo(*recorder_, hidden);
    // The score keeps no time signature apart from its parts' first systems: changing the first system's
    // is the score's change, and its MIDI model follows through the measure columns.
    recorder_->End();
    Repaginate();
}

void CScoreEditor::InsertKeySignature(int32_t x, int tool, bool hidden) {
    CStaff* staff = row_ ? row_->GetStaff() : nullptr;
    if (!staff || staff->HasPercussionClef())
        return;
    // A tool below both palette ranges leaves count and kind at zero, and the signature is then
    // changed to one without accidentals.
    int count = 0;
    uint8_t kind = 0;
    // Both tests have no upper bound, so the higher range must be tested first; otherwise flats
    // would be taken for sharps. Two tools after kFirstFlatsPaletteId, for example, the count is
    // 3.
    if (tool >= CKeySignatureChunk::kFirstFlatsPaletteId) {
        count = 1 + tool - CKeySignatureChunk::kFirstFlatsPaletteId;
        kind = CKeySignatureChunk::kFlats;
    } else if (tool >= CKeySignatureChunk::kFirstSharpsPaletteId) {
        count = 1 + tool - CKeySignatureChunk::kFirstSharpsPaletteId;
        kind = CKeySignatureChunk::kSharps;
    }
    CMeasure* m = MeasureAt(x, nullptr);
    if (!m)
        return;
    recorder_->Begin(kStepChangeKey);
    CKeySignatureChunk* signature = m->GetKeySignature();
    // The signature in force may have started in an earlier measure. Changing that one would alter
    // the music before the click, so a new signature is created here instead.
    if (!signature || !signature->StartsAt(m))
        signature = CreateKeySignatureWithUndo(*recorder_, NewId(), m);
    if (signature) {
        signature->SetHiddenWithUndo(*recorder_, hidden);
        recorder_->Execute(std::make_unique<COpKeySignatureChg>(signature, count, kind, true));
    }
    recorder_->End();
    // Linking follows the finished change and precedes the new layout, so pagination works with
    // signatures that are already linked.
    staff->LinkKeySignatures();
    Repaginate();
}

// The barline must not be null, and it owns the lookup of the new jump. Tools and kinds do not run
// in parallel (16463 gives 3 but 16464 gives 2), hence a switch instead of a subtraction.
void CScoreEditor::InsertJump(CBarlineChunk* barline, int tool, bool hidden) {
    // Kind 1 is what a tool without a case of its own receives.
    int kind = 1;
    switch (tool) {
    case 16463:
        kind = 3;
        break;
    case 16464:
        kind = 2;
        break;
    case 16465:
        kind = 4;
        break;
    case 16466:
        kind = 5;
        break;
    case 16467:
        kind = 6;
        break;
    case 16470:
        kind = 7;
        break;
    case 16471:
        kind = 8;
        break;
    case 16472:
        kind = 9;
        break;
    case 16559:
        kind = 11;
        break;
    case 16560:
        kind = 12;
        break;
    default:
        break;
    }
    recorder_->Begin(kStepInsertJump);
    const int32_t id = NewId();
    // The jump is looked up by its id only if the insertion succeeded and it has to be hidden; a
    // visible one needs no second change.
    if (recorder_->Execute(std::make_unique<COpJumpSymbolIns>(barline, id, kind)) && hidden)
        if (CJumpChunk* jump = barline->FindJumpById(id))
            jump->SetHiddenWithUndo(*recorder_, true);
    recorder_->End();
}

// The sign refers back to earlier music, so a measure with index 0 in its system is refused.
void CScoreEditor::InsertRepeatLast(int32_t x) {
    CMeasure* m = MeasureAt(x, nullptr);
    if (!m || !m->GetSystem() || m->GetSystemIndex() == 0)
        return;
    m->InsertRepeatLastWithUndo(*recorder_);
}

// The count applies to the whole system under x, not just to the measure that was hit.
void CScoreEditor::SetMultiRest(int32_t x, int count) {
    CMeasure* m = MeasureAt(x, nullptr);
    if (!m || !m->GetSystem())
        return;
    recorder_->Begin(kStepMultiRest);
    m->GetSystem()->SetMultiRest(*recorder_, count);
    recorder_->End();
}

// At a system end whose barline has one of the end form kinds, the plain kinds 1 to 3 are
// exchanged for 4, 7 and 8. With a current type of 7, for example, kind 2 stays 7 while kind 1
// becomes 4.
void CScoreEditor::ChangeBarline(CBarlineChunk* barline, int kind, bool atSystemEnd) {
    if (atSystemEnd) {
        const int current = barline->GetType();
        for (int endKind : kEndFormKinds)
            if (current == endKind && kind >= 1 && kind <= 3)
                kind = kEndFormKinds[kind - 1];
    }
    recorder_->Begin(kStepChangeBarline);
    barline->SetParamWithUndo(*recorder_, 0, kind);
    recorder_->End();
    CommitRubberBand(true, true);
}

// Adds a barline by splitting the system at x: the left part ends with the chosen barline and the
// new system begins after it. Without a split the step closes with nothing changed and no new
// layout.
void CScoreEditor::InsertBarline(int32_t x, int kind) {
    if (!recorder_ || !row_)
        return;
    CSystemBlock* block = row_->GetBlock();
    recorder_->Begin(kStepInsertBarline);
    // The click's x inside its measure is the system position the cut goes at. A cut at or before the
    // content start, or at the end, would leave a system without room for music: nothing happens there.
    int32_t at = 0;
    CMeasure* m = row_->MeasureAtX(x, false, &at);
    CSystem* system = m ? m->GetSystem() : nullptr;
    CSystem* next = nullptr;
    if (system && at > system->GetContentStart() &&
        at < system->GetWidth() - system->GetContentEndReserve()) {
        // The widths are recorded ahead of Split, while they are still those of the undivided
        // system.
        if (block)
            block->RecordSystemWidths(*recorder_);
        next = system->Split(at, *recorder_);
    }
    if (next) {
        // After the split the cut is the end of the left system, so its end barline is the one the
        // user asked for.
        if (CBarlineChunk* barline = system->GetEndBarline())
            barline->SetParamWithUndo(*recorder_, 0, kind);
        Repaginate();
        const uint32_t mode = GetEditMode();
        // Both halves have new content bounds, so beams and spacing are redone in each, as far as
        // the edit mode asks for it. Measures on ossia staves are not rebeamed.
        for (CSystem* side : {system, next}) {
            if (mode & editmode::kAutoBeaming)
                for (int k = 0; k < side->GetMeasureCount(); ++k)
                    if (CMeasure* measure = side->GetMeasure(k); measure && !measure->IsOnOssiaStaff())
                        measure->RebeamWithUndo(*recorder_);
            if (mode & editmode::kAutoSpacing)
                side->UpdateTimesAndSpacing(*recorder_);
        }
        if (CSystemManager* manager = m->GetSystemManager())
            manager->LinkAllKeySignatures();
    }
    recorder_->End();
    // Rebeaming and spacing ran after the first layout pass, so the layout is made once more from
    // their results.
    if (next) {
        Repaginate();
        CommitRubberBand(true, true);
    }
}

void CScoreEditor::AltRepeatNumberDialog(CBarlineChunk* barline) {
    if (!barline || !recorder_ || !gEditorDialogs)
        return;
    // Each ending is one of the low eight bits. The mask is cut on the way in and again on the way
    // out, so a stray higher bit is not stored: 0x103 becomes 0x03.
    int mask = barline->GetAltNumber() & kEndingBits;
    if (!gEditorDialogs->EditEndingMask(mask))
        return;
    recorder_->Begin(kStepInsertAltRepeat);
    barline->SetAltRepeatNumberWithUndo(*recorder_, mask & kEndingBits);
    recorder_->End();
}

// The dialog works on a temporary chunk that is not part of the score. Only an accepted result is
// copied into a real chunk, so cancelling leaves no trace in the undo list.
void CScoreEditor::InsertGuitarChord(int32_t x, bool hidden) {
    int32_t position = 0;
    CMeasure* measure = recorder_ && gEditorDialogs ? MeasureAt(x, &position) : nullptr;
    if (!measure)
        return;
    CGuitarChordChunk working;
    working.SetChordData(Palette().lastChord);
    // The temporary chunk belongs to no measure, so it is told whose preferences to use before the
    // dialog opens.
    working.SetPropertiesOwner(measure->GetPreferences());
    if (!RunGuitarChordDialog(working))
        return;
    recorder_->Begin(kCaptionInsertGuitarChord);
    ShowMeasure(measure);
    if (CGuitarChordChunk* chord = CreateGuitarChordWithUndo(recorder_, measure, position)) {
        chord->SetHiddenWithUndo(recorder_, hidden);
        chord->SetChordWithUndo(recorder_, working.Chord(), working.GetStyle());
    }
    recorder_->End();
    Repaginate();
}

// The left button opens the dialog with the symbol's own chord and style. Any other button offers
// the chord last used in the dialog, which makes it quick to repeat that chord on an existing
// symbol.
void CScoreEditor::EditGuitarChord(CGuitarChordChunk* chord, bool hidden, bool leftButton) {
    if (!chord || !recorder_ || !gEditorDialogs)
        return;
    CGuitarChordChunk working;
    if (leftButton) {
        working.SetChordData(chord->Chord());
        working.SetStyle(chord->GetStyle());
    } else {
        working.SetChordData(Palette().lastChord);
    }
    working.SetPropertiesOwner(chord->GetPreferences());
    if (!RunGuitarChordDialog(working))
        return;
    recorder_->Begin(kCaptionInsertGuitarChord);
    chord->SetHiddenWithUndo(recorder_, hidden);
    chord->SetChordWithUndo(recorder_, working.Chord(), working.GetStyle());
    recorder_->End();
    Repaginate();
}

// The callers must have checked gEditorDialogs, which is used here without a test.
bool CScoreEditor::RunGuitarChordDialog(CGuitarChordChunk& working) {
    const bool ok = gEditorDialogs->EditGuitarChord(working);
    // The dialog leaves its chord behind whatever the answer.
    Palette().lastChord = working.Chord();
    return ok;
}

// A null expression means insert a new one at x; otherwise the given one is changed and x is
// ignored. Clearing the text counts as cancelling: it does not remove an existing expression.
void CScoreEditor::EditExpression(int32_t x, CExpressionChunk* expression) {
    std::string text = expression ? expression->GetText() : std::string();
    if (!recorder_ || !gEditorDialogs || !gEditorDialogs->EditExpression(text) || text.empty())
        return;
    CMeasure* measure = nullptr;
    int32_t position = 0;
    // The measure is looked up only for an insertion, and before Begin, so a click outside the
    // measures opens no step.
    if (!expression && !(measure = MeasureAt(x, &position)))
        return;
    recorder_->Begin(expression ? kStepChangeExpression : kStepInsertExpression);
    if (!expression) {
        ShowMeasure(measure);
        expression = CreateExpressionWithUndo(recorder_, measure, position);
    }
    if (expression)
        recorder_->Execute(std::make_unique<COpMeasureChunkSetUncommonName>(expression, text));
    recorder_->End();
}

// Adds a step to the pedal line that was clicked. Segments and steps of a line both lead to the
// same line data, and a chunk of another type leaves line null, so nothing happens.
void CScoreEditor::InsertPedalMark(CChunk* chunk, int32_t x) {
    CLongPedalChunkData* line = nullptr;
    if (auto* segment = dynamic_cast<CLongPedalChunk*>(chunk))
        line = segment->GetLine();
    else if (auto* step = dynamic_cast<CLongPedalStepChunk*>(chunk))
        line = step->GetLine();
    if (!line || !recorder_)
        return;
    recorder_->Begin(kStepInsertPedal);
    int32_t position = 0;
    if (CMeasure* m = MeasureAt(x, &position))
        CreatePedalStepWithUndo(recorder_, m, position, line);
    recorder_->End();
    Repaginate();
}
