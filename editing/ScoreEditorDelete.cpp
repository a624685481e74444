// A delete-mode click: the first rule that applies to the touched object and the current tool removes it,
// or the mark of it the tool names, as one undo step.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "notation/BarlineChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <initializer_list>
#include <utility>

namespace {

// Undo captions (string-table ids).
constexpr int32_t kStepDeleteNote = 44011;
constexpr int32_t kStepDeleteRest = 44015;
constexpr int32_t kStepDeleteNotehead = 44008;
constexpr int32_t kStepDeleteArticulation = 44042;
constexpr int32_t kStepDeleteFermata = 44161;
constexpr int32_t kStepDeleteTremolo = 44193;
constexpr int32_t kStepDeleteBarline = 44049;
constexpr int32_t kStepRemoveAltRepeat = 44123;
constexpr int32_t kStepDeleteRepeatLast = 44087;
constexpr int32_t kStepDeleteMultiRest = 44089;
constexpr int32_t kStepDots = 44085;
// "Removing a barline at the end of a system will cause notes to scroll to next system. ..."
constexpr int32_t kIdsBarlineAtSystemEnd = 54055;

// Hit-rectangle flags: a mark (articulation, fermata) of the object rather than its body; a barline at a
// system's end; the end-of-system bit alone.
constexpr uint32_t kFlagMark = 0x600;
// This is two bits, and DeleteBarline asks its question only when both are set. A rectangle with
// 0x8 alone still counts as a system end there, but brings up no message.
constexpr uint32_t kFlagBarlineAtSystemEnd = 0xC;
constexpr uint32_t kFlagSystemEnd = 0x8;

using Range = std::pair<int, int>;

// The tools whose delete-mode click deletes the object itself (rule 17). Ranges act when any of their
// tools is checked, single tools when checked and enabled.
constexpr Range kOwnDeleteRanges[] = {{16508, 16515}, {16554, 16555}, {16518, 16528}, {16536, 16545},
                                      {16504, 16507}, {16546, 16547}, {16462, 16467}, {16470, 16472},
                                      {16559, 16560}, {16474, 16481}, {16482, 16496}, {16447, 16455},
                                      {16498, 16503}};
constexpr int kOwnDeleteSingles[] = {16558, 16552, 16532, 16533, 16551, 16436, 16497,
                                     16561, 16440, 16556, 16529, 16534, 16535, 16562};

// The tools RemoveArticulation clears (rule 6).
bool IsRemovableArticulationTool(int t) {
    // The tests are inclusive id ranges, so they depend on the order in which the tool ids are
    // numbered. A tool that passes here but has no entry in RemoveArticulation's switch leaves the
    // stem as it is.
    return (t >= tool::kStaccato && t <= tool::kTenuto) || (t >= tool::kAccent && t <= tool::kSoftAccent) ||
           (t >= tool::kMordent && t <= tool::kTremolo4) || (t >= tool::kTurn && t <= tool::kUpBow);
}

// Gives null when the duration, its event or the event's measure is missing, so callers test the
// result before they use it.
CMeasure* MeasureOf(CDurationChunk* duration) {
    CVerticalEventChunk* event = duration ? duration->GetVerticalEvent() : nullptr;
    return event ? event->GetMeasure() : nullptr;
}

// Tells a measure with music columns from one that holds only other chunks, such as signatures.
// DeleteBarline uses it to decide whether signatures go before a merge.
bool HasVerticalEvent(const CMeasure& m) {
    for (const auto& c : m.Chunks())
        if (dynamic_cast<const CVerticalEventChunk*>(c.get()))
            return true;
    return false;
}

} // namespace

// The rules form one if/else chain, so their order decides: a rule that matches ends the search
// even when its action finds nothing to remove. The repeat-last and multi-rest tools stand outside
// the chain, because they work from the x position and need no touched object.
void CScoreEditor::DeleteWithTool(platform::Point device) {
    if (IsPreviewShown() || !recorder_)
        return;
    EnsureSynced();
    CPaletteSet& palette = Palette();
    const int current = palette.GetCurrentTool();
    const bool noTool = current == 0;
    // The two tests differ: this one asks for a checked tool within a range, while the one below
    // takes a single tool that must also be enabled.
    const auto checked = [&](int first, int last) { return palette.GetCheckedTool(first, last) != 0; };
    const auto on = [&](int id) { return palette.IsToolCheckedEnabled(id); };
    const int32_t x = ToPage(device.x);
    CHitRect* rect = touched_;
    CChunk* chunk = TouchedChunk();
    if (chunk && TouchedMatches()) {
        // At most a few of these casts succeed for one chunk, and a rule that needs a type tests
        // its pointer. The pointers stay in use after the mark test, so no rule may delete the
        // chunk and then go on with them.
        auto* stem = dynamic_cast<CStemChunk*>(chunk);
        auto* rest = dynamic_cast<CRestChunk*>(chunk);
        auto* head = dynamic_cast<CNoteChunk*>(chunk);
        auto* barline = dynamic_cast<CBarlineChunk*>(chunk);
        // Either bit of the mask is enough to count as a mark hit.
        const bool markHit = (rect->flags & kFlagMark) != 0;
        // The mark of the object goes through the object's own delete, which knows which mark was hit.
        const auto ownDelete = [&] {
            // The rectangle is passed along with the recorder because it carries the flags that
            // tell the mark from the body. The touched pointer is dropped at once, since its
            // object may be gone afterwards.
            chunk->DeleteWithUndo(recorder_, rect);
            touched_ = nullptr;
        };
        if (checked(tool::kSharp, tool::kNatural) && head) {
            // The value 0 is set whichever accidental tool is checked, so the tool need not match
            // the accidental that the head shows.
            SetAccidental(head, 0);
        } else if (checked(tool::kSharp, tool::kNatural) && dynamic_cast<CTrillChunk*>(chunk)) {
            recorder_->Begin(kStepDeleteArticulation);
            static_cast<CTrillChunk*>(chunk)->SetAccidentalWithUndo(recorder_, 0);
            recorder_->End();
        } else if (stem && (checked(tool::kNoteBreve, tool::kNote128th) || noTool)) {
            // A checked note tool deletes the whole note even when the click hit a mark. Only with
            // no tool does the mark go alone: markHit with noTool leads to the object's own
            // delete, markHit with a note tool to DeleteNote.
            if (!markHit || !noTool)
                DeleteNote(stem);
            else
                ownDelete();
            touched_ = nullptr;
        } else if (rest && (checked(tool::kRestBreve, tool::kRest128th) || noTool)) {
            // The same choice as for a note: without a tool a hit on the rest's mark removes just
            // the mark, and any other case removes the rest.
            if (!markHit || !noTool)
                DeleteRest(rest);
            else
                ownDelete();
            touched_ = nullptr;
        } else if (on(tool::kCluster) && head) {
            DeleteNotehead(head);
            touched_ = nullptr;
        } else if (stem && IsRemovableArticulationTool(current) && palette.IsToolChecked(current)) {
            RemoveArticulation(stem, current);
        } else if (stem && checked(tool::kTremolo2Notes1, tool::kTremolo2Notes4)) {
            DeleteTremolo(stem);
        } else if (on(tool::kFermata)) {
            DeleteFermata(chunk);
        } else if (on(tool::kDot) || on(tool::kDoubleDot)) {
            auto* duration = dynamic_cast<CDurationChunk*>(chunk);
            // Dots belong to the duration, so a click on a notehead is passed on to its stem. An
            // object that leads to no duration leaves the score unchanged.
            if (!duration && head)
                duration = head->GetStem();
            if (duration) {
                recorder_->Begin(kStepDots);
                // The single-dot tool is asked first, so -1 is passed when both tools are on, and
                // -2 only when the double dot stands alone.
                duration->SetDotsWithUndo(recorder_, on(tool::kDot) ? -1 : -2, true);
                // Runs before the step is closed, so that what it changes in the measure belongs
                // to the same undo step as the dots.
                AutoPasses(MeasureOf(duration));
                recorder_->End();
            }
        } else if (chunk->GetTag() == MakeTag("guch")) {
            // Known by its tag instead of a cast, this object goes with any tool, provided no rule
            // above has taken the click.
            ownDelete();
        } else if (barline && (checked(tool::kBarline, tool::kDoubleRepeat) || noTool)) {
            // The rectangle is passed instead of the chunk because DeleteBarline reads the
            // system-end bits from its flags. The touched pointer is dropped even when the user
            // cancels the message.
            DeleteBarline(rect);
            touched_ = nullptr;
            SyncWithScore();
        } else if (barline && on(tool::kStartAltRep)) {
            RemoveAltRepeat(barline);
            // The barline itself survives this rule, which only takes the repeat data off it, so
            // it has to be deselected here.
            barline->Deselect();
        } else if (barline && on(tool::kEndAltRep)) {
            RemoveAltRepeatEnd(barline);
            barline->Deselect();
        } else if (on(tool::kTie) && head) {
            SetObjectSelected(rect, false, false);
            head->DeleteOutgoingTieWithUndo(recorder_);
        } else if (on(tool::kGlissando) && head) {
            head->DeleteOutgoingGlissandoWithUndo(recorder_);
        } else if (on(tool::kMultipleTie) && stem) {
            SetObjectSelected(rect, false, false);
            stem->UntieAllWithUndo(recorder_);
        } else {
            // With no tool, whatever reached this last rule is deleted. With a tool, the object
            // goes only if that tool is in one of the two tables; otherwise the click leaves it
            // alone.
            bool deletes = noTool;
            for (const Range& r : kOwnDeleteRanges)
                deletes = deletes || checked(r.first, r.second);
            for (int id : kOwnDeleteSingles)
                deletes = deletes || on(id);
            if (deletes) {
                ownDelete();
                Repaginate();
            }
        }
    }
    if (on(tool::kRepeatLast))
        DeleteRepeatLast(x);
    if (on(tool::kMultiRest))
        DeleteMultiRest(x);
    // The rules above may have removed the touched object, so the pointer is cleared on every path
    // before the pages are made again.
    touched_ = nullptr;
    Repaginate();
}

void CScoreEditor::DeleteNote(CStemChunk* stem) {
    DeleteDuration(stem, kStepDeleteNote);
}

void CScoreEditor::DeleteRest(CRestChunk* rest) {
    DeleteDuration(rest, kStepDeleteRest);
}

void CScoreEditor::DeleteDuration(CDurationChunk* duration, int32_t caption) {
    // Shared by notes and rests, which differ only in the undo caption. Event and measure are
    // looked up before the deletion, because a removed duration may no longer lead to them.
    if (!duration || !recorder_)
        return;
    CVerticalEventChunk* event = duration->GetVerticalEvent();
    CMeasure* m = MeasureOf(duration);
    recorder_->Begin(caption);
    duration->DeleteWithUndo(recorder_, nullptr);
    // An event without a voice left has nothing to stand for.
    if (event && !event->HasVoices())
        event->DeleteWithUndo(recorder_, nullptr);
    if (m) {
        // The measure's events and passes are brought up to date inside the step, so one undo
        // takes back the deletion and these follow-up changes together.
        m->UpdateVerticalEventsHere(*recorder_);
        AutoPasses(m);
    }
    recorder_->End();
    // Takes no recorder, so the rebuild is not part of the undo step and comes after its end.
    if (m && m->GetStaff())
        m->GetStaff()->RebuildSpanSegments();
}

void CScoreEditor::DeleteNotehead(CNoteChunk* notehead) {
    if (!notehead || !recorder_)
        return;
    // Stem and measure are read before the head is removed, since both are needed afterwards: the
    // stem to count its remaining heads, the measure to reach the system that may need new
    // spacing.
    CStemChunk* stem = notehead->GetStem();
    CMeasure* m = MeasureOf(stem);
    recorder_->Begin(kStepDeleteNotehead);
    notehead->DeleteWithUndo(recorder_, nullptr);
    // A stem without heads is no note: it goes with its event, in this same step.
    if (stem && stem->GetNoteHeadCount() == 0)
        DeleteNote(stem);
    // Spacing is redone only in automatic spacing mode, and while the step is still open, so that
    // undo restores it with the head.
    if ((GetEditMode() & editmode::kAutoSpacing) && m && m->GetSystem())
        m->GetSystem()->UpdateTimesAndSpacing(*recorder_);
    recorder_->End();
}

void CScoreEditor::RemoveArticulation(CStemChunk* stem, int tool) {
    if (!stem || !recorder_)
        return;
    // This is a local copy of the record. Changing it does not touch the stem; the change arrives
    // through SetArticulationsWithUndo, which is how the recorder gets to see it.
    CArticulationRecord record = stem->GetArticulations();
    // Stays at -1 for a tool without an entry, and the method then returns before it opens a step.
    int entry = -1;
    switch (tool) {
    case tool::kStaccato:
        entry = CArticulationRecord::kStaccato;
        break;
    case tool::kTenuto:
        entry = CArticulationRecord::kTenuto;
        break;
    case tool::kAccent:
        entry = CArticulationRecord::kAccent;
        break;
    case tool::kSoftAccent:
        entry = CArticulationRecord::kSoftAccent;
        break;
    case tool::kMordent:
        entry = CArticulationRecord::kMordent;
        break;
    case tool::kInvertedMordent:
        entry = CArticulationRecord::kInvertedMordent;
        break;
    case tool::kTurn:
        entry = CArticulationRecord::kTurn;
        break;
    case tool::kDownBow:
    case tool::kUpBow:
        // Down-bow and up-bow share one entry, so either tool clears whichever bowing the stem
        // has.
        entry = CArticulationRecord::kBowing;
        break;
    default:
        // The four stroke tools share one entry as well: with kTremolo1 checked, a stem that
        // carries three strokes loses all three.
        if (tool >= tool::kTremolo1 && tool <= tool::kTremolo4)
            entry = CArticulationRecord::kTremoloStrokes;
        break;
    }
    if (entry < 0)
        return;
    // Only this entry is zeroed; the other articulations go back to the stem with the values they
    // had.
    record.Set(entry, 0);
    recorder_->Begin(kStepDeleteArticulation);
    stem->SetArticulationsWithUndo(recorder_, record);
    recorder_->End();
}

void CScoreEditor::DeleteFermata(CChunk* object) {
    // The fermata is held by the duration, so a notehead is replaced by its stem. Any other object
    // ends the method without an undo step, which lets the caller pass whatever was touched.
    auto* duration = dynamic_cast<CDurationChunk*>(object);
    if (!duration)
        if (auto* head = dynamic_cast<CNoteChunk*>(object))
            duration = head->GetStem();
    if (!duration || !recorder_)
        return;
    recorder_->Begin(kStepDeleteFermata);
    duration->SetFermataWithUndo(recorder_, 0);
    recorder_->End();
}

void CScoreEditor::DeleteTremolo(CStemChunk* stem) {
    CLongTremoloChunkData* tremolo = stem ? stem->GetTremolo() : nullptr;
    if (!tremolo || !recorder_)
        return;
    // Read before the tremolo goes, and used only for the respacing; the stem itself stays.
    CMeasure* m = MeasureOf(stem);
    recorder_->Begin(kStepDeleteTremolo);
    tremolo->DeleteWithUndo(recorder_);
    if ((GetEditMode() & editmode::kAutoSpacing) && m && m->GetSystem())
        m->GetSystem()->UpdateTimesAndSpacing(*recorder_);
    recorder_->End();
}

void CScoreEditor::DeleteBarline(CHitRect* hitRect) {
    auto* barline = hitRect ? dynamic_cast<CBarlineChunk*>(hitRect->chunk) : nullptr;
    if (!barline || !recorder_)
        return;
    // The question comes before the step is opened, so Cancel returns with nothing changed and no
    // empty step to undo.
    if ((hitRect->flags & kFlagBarlineAtSystemEnd) == kFlagBarlineAtSystemEnd &&
        platform::ShowMessage(platform::LoadString(kIdsBarlineAtSystemEnd),
                              platform::MB_OKCANCEL | platform::MB_ICONINFORMATION) != platform::IDOK)
        return;
    const bool systemEnd = hitRect->flags & kFlagSystemEnd;
    CSystem* before = barline->GetSystemBefore();
    CSystem* after = barline->GetSystemAfter();
    // Signatures are looked at in the staff of the current row. Without a row, the staff with
    // index 0 stands in.
    CStaff* staff = row_ ? row_->GetStaff() : nullptr;
    const int staffIndex = staff ? staff->GetIndex() : 0;
    CMeasure* left = before ? before->GetMeasure(staffIndex) : nullptr;
    CMeasure* right = after ? after->GetMeasure(staffIndex) : nullptr;
    // The system after the barline keeps its width when its signatures go with the merge.
    CSystem* following = after ? after->GetNext() : nullptr;
    // Measured before anything is changed, as the value to go back to after the merge. It is 0 and
    // unused when no system follows.
    const int32_t followingWidth = following ? following->GetWidth() : 0;
    recorder_->Begin(kStepDeleteBarline);
    // The widths must be recorded before the merge changes them, inside the step that is to
    // restore them.
    if (block_)
        block_->RecordSystemWidths(*recorder_);
    bool signaturesRemoved = false;
    // Having both measures also proves that both systems exist, so they are used below without a
    // test.
    if (systemEnd && left && right && !HasVerticalEvent(*left)) {
        // A measure that only holds a missed change of key or time is emptied first, so the merge keeps
        // the music's own signatures. Only a signature before the barline says so: the next measure's own
        // change of key or time is music and stays when the measure before holds none.
        CKeySignatureChunk* leftKey = left->GetOwnKeySignature();
        CKeySignatureChunk* rightKey = right->GetOwnKeySignature();
        // A signature on the left clears both sides: with a key on the left and a time signature
        // on the right, both go. With nothing on the left and a new key on the right, nothing
        // goes.
        if (leftKey || before->HasOwnTimeSignature()) {
            for (CKeySignatureChunk* key : {leftKey, rightKey})
                if (key)
                    key->DeleteWithUndo(recorder_, nullptr);
            for (CSystem* system : {before, after})
                if (system->HasOwnTimeSignature()) {
                    system->GetTimeSignature()->DeleteWithUndo(recorder_, nullptr);
                    signaturesRemoved = true;
                }
        }
    }
    // Merging joins the two systems, so the signatures have to be gone by now and the system
    // pointers should not be used after it.
    barline->MergeSystems(*recorder_, false);
    // Only a removed time signature leads here, not a removed key. If the following system was
    // 9000 wide and is 8600 after the merge, it is set back to 9000.
    if (signaturesRemoved && following && following->GetWidth() != followingWidth)
        following->Resize(*recorder_, followingWidth);
    recorder_->End();
    // The merge can remove objects that the selection lists, so the selection is made again from
    // its rectangle after the step is closed.
    CommitRubberBand(true, true);
}

void CScoreEditor::RemoveAltRepeatCommon(CBarlineChunk* barline, bool whole) {
    if (!barline || !recorder_)
        return;
    recorder_->Begin(kStepRemoveAltRepeat);
    if (whole) {
        // The end is looked up while the barline still has its number, before that is set to 0. If
        // no end is found, only the start is cleared.
        CBarlineChunk* end = barline->FindAlternativeEnd();
        barline->SetAltRepeatNumberWithUndo(*recorder_, 0);
        if (end)
            end->SetAltRepeatEndWithUndo(*recorder_, false);
    } else {
        barline->SetAltRepeatEndWithUndo(*recorder_, false);
    }
    recorder_->End();
}

void CScoreEditor::RemoveAltRepeat(CBarlineChunk* barline) {
    RemoveAltRepeatCommon(barline, true);
}

void CScoreEditor::RemoveAltRepeatEnd(CBarlineChunk* barline) {
    RemoveAltRepeatCommon(barline, false);
}

void CScoreEditor::DeleteRepeatLast(int32_t x) {
    CMeasure* m = MeasureAt(x, nullptr);
    // A measure without the mark returns here, so the click adds no empty undo step.
    if (!m || !m->GetRepeatLast() || !recorder_)
        return;
    recorder_->Begin(kStepDeleteRepeatLast);
    m->MakeRepeatLast(*recorder_, false);
    recorder_->End();
}

void CScoreEditor::DeleteMultiRest(int32_t x) {
    CMeasure* m = MeasureAt(x, nullptr);
    CSystem* system = m ? m->GetSystem() : nullptr;
    // The multi-measure rest belongs to the system, so the measure at x serves only to find it. A
    // count of zero or less means there is nothing to remove and no step is opened.
    if (!system || system->GetMultiRestCount() <= 0 || !recorder_)
        return;
    recorder_->Begin(kStepDeleteMultiRest);
    system->SetMultiRest(*recorder_, 0);
    recorder_->End();
}
