// The score view's keyboard table and the editor commands its menus and keys call: selection edits, the
// clipboard, the voice click, the Ctrl-click that picks a tool, the graphical controllers and the
// score-wide automatic passes.
#include "editing/MeasureClipboard.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "notation/BarlineChunk.h"
#include "notation/Chunk.h"
#include "notation/GuitarChordChunk.h"
#include "notation/NoteChunk.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/QtDeviceContext.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "render/SelectionRect.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreObject.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <set>

namespace {

// The keys of the table, in its order, and their commands.
constexpr char kKeyTableKeys[] = "123456789ABCDFGHILOPRSTUVXYZ";
// Entry n belongs to character n of the key string, so both must be edited together. '9' is at
// index 8 and gives 16400, 'A' is at index 9 and gives 32850. Keys absent from the string, such as
// '0', 'E' or 'W', have no command.
constexpr int kKeyTable[] = {16401, 16402, 16403, 16404, 16405, 16406, 16407, 16408, 16400, 32850,
                             32776, 32845, 32848, 63547, 32900, 32936, 16456, 63502, 32855, 16510,
                             16425, 32837, 16499, 32853, 32849, 32878, 32901, 32879};
// The string's size counts its terminating zero, hence the minus one: 28 commands against 29
// characters. A key added without its command stops the build instead of shifting the lookup.
static_assert(sizeof(kKeyTable) / sizeof(kKeyTable[0]) == sizeof(kKeyTableKeys) - 1);
// With Ctrl, keys 1 to 3: Natural, Flat, Sharp; with Shift, keys 1 to 6: the rests 1/1 to 1/32.
constexpr int kCtrlKeys[] = {16420, 16418, 16416};
// The third rest, 16425, is also what the plain R key gives in the table above.
constexpr int kShiftKeys[] = {16423, 16424, 16425, 16426, 16427, 16428};

// Undo captions (string-table ids).
constexpr int32_t kStepBeamNotes = 44016;
constexpr int32_t kStepFlipStems = 44092;
constexpr int32_t kStepSplitVoices = 44099;
constexpr int32_t kStepAlignStems = 44136;
constexpr int32_t kStepSwapStems = 44155;
constexpr int32_t kStepHalfBeams = 44197;
constexpr int32_t kStepDeleteArticulations = 44199;
constexpr int32_t kStepDefaultVoices = 44100;
constexpr int32_t kStepEditShape = 44090;
constexpr int32_t kStepDeleteSelection = 44043;
constexpr int32_t kStepChangeVoice = 44095;
constexpr int32_t kStepApplyAutoBeams = 44194;
constexpr int32_t kStepApplyAutoSpace = 44195;
// "Please select measures first."
constexpr int32_t kIdsSelectMeasuresFirst = 44196;

// Controller styles in the low nibble of the controller byte; which controllers in the high one.
constexpr uint8_t kStyleFilled = 2;
constexpr uint8_t kStyleLine = 3;
constexpr uint8_t kShowVelocity = 0x10;
// The two nibbles combine by OR: 0x13 is velocities drawn in the line style, 0x22 is tempi in the
// filled style.
constexpr uint8_t kShowTempo = 0x20;

// The pick tools that carry values of the touched object.
constexpr int kToolGuitarChord = 16531;

// Returns the key's place in the table, or -1. The lower bound matters: strchr finds the
// terminating zero when asked for 0, which would give index 28, one past the last command.
// Lower-case codes are not in the string and give -1.
int KeyIndex(int key) {
    const char* at = key > 0 && key < 128 ? std::strchr(kKeyTableKeys, key) : nullptr;
    return at ? static_cast<int>(at - kKeyTableKeys) : -1;
}

} // namespace

// Maps a key to a command id, with 0 meaning that the key does nothing. For '2', index 1, the
// plain key gives 16402, Ctrl gives 16418 and Shift gives 16424.
int EditorKeyCommand(int key, bool ctrl, bool shift) {
    const int index = KeyIndex(key);
    if (index < 0)
        return 0;
    // Ctrl and Shift together have no table of their own, so a caller that gets a command with
    // shift set knows Ctrl was not held.
    if (ctrl && shift)
        return 0;
    // A modifier never falls back to the plain key: Ctrl+4 has index 3, outside the three
    // accidentals, and gives 0 rather than 16404.
    if (ctrl)
        return index < 3 ? kCtrlKeys[index] : 0;
    if (shift)
        return index < 6 ? kShiftKeys[index] : 0;
    return kKeyTable[index];
}

// --- the temporary nudge while Shift is held -------------------------------------------------------------

bool CScoreEditor::BeginTemporaryNudge() {
    // Returns true only when the nudge really starts. It is refused while it is already on, so a
    // repeated call cannot save the nudge's own state as the tools to come back to.
    CPaletteSet& palette = Palette();
    if (IsPreviewShown() || (palette.GetEditMode() & editmode::kTemporaryNudge) || IsControllerMode())
        return false;
    // The tools must be saved before they are unchecked and the mode is replaced, because
    // EndTemporaryNudge brings back what is saved here.
    palette.SaveTools();
    palette.UncheckTools(true);
    // The first argument names the mode bits to clear and the second those to set: the tool bits
    // go, and the nudge comes in together with the mark that it is temporary.
    palette.SetEditMode(editmode::kToolMask, editmode::kNudge | editmode::kTemporaryNudge);
    if (view_)
        view_->UpdateToolCursor();
    InvalidateView();
    return true;
}

// Returns false when no temporary nudge was on. OnTableKey uses the result to decide whether the
// nudge has to be started again.
bool CScoreEditor::EndTemporaryNudge() {
    CPaletteSet& palette = Palette();
    if (!(palette.GetEditMode() & editmode::kTemporaryNudge))
        return false;
    // The saved mode never holds the temporary bit: restoring clears it.
    palette.RestoreTools();
    // The bit is also cleared explicitly, since BeginTemporaryNudge refuses to start as long as it
    // is set.
    palette.SetEditMode(editmode::kTemporaryNudge, 0);
    if (view_) {
        view_->UpdateToolCursor();
        view_->UpdateAllViews();
    }
    return true;
}

// Returns true when the key was used. Keys without a command, and all keys while there is no view,
// are left to the caller.
bool CScoreEditor::OnTableKey(int key, bool ctrl, bool shift) {
    const int command = EditorKeyCommand(key, ctrl, shift);
    if (command == 0 || !view_)
        return false;
    // Only the Shift commands have to run between ending and resuming the nudge; the others can be
    // posted and handled later.
    if (!shift) {
        view_->PostCommand(static_cast<unsigned>(command));
        return true;
    }
    // A rest chosen while Shift holds the nudge: the tools come back, the rest is chosen among them, and
    // the nudge resumes over it.
    const bool resume = EndTemporaryNudge();
    // Sent rather than posted, because the rest must be chosen before BeginTemporaryNudge saves
    // the tools again. A posted command could arrive with the nudge already back on.
    view_->SendCommand(static_cast<unsigned>(command));
    if (resume)
        BeginTemporaryNudge();
    return true;
}

// --- selection edits -------------------------------------------------------------------------------------

template <class Edit> void CScoreEditor::RunSelectionEdit(int32_t caption, Edit edit) {
    // The common frame of the selection edits: one undo step named by the caption, with the edit
    // run on the part inside it. Without a recorder or part nothing happens and no step is opened.
    EnsureSynced();
    if (!recorder_ || !part_)
        return;
    recorder_->Begin(caption);
    edit(*part_);
    // The edits find their objects by the selected flags, so the flags may be cleared only after
    // the edit has run.
    part_->DeselectAll();
    recorder_->End();
    Repaginate();
}

void CScoreEditor::BeamNotes() {
    RunSelectionEdit(kStepBeamNotes, [this](CPart& part) { part.BeamSelection(*recorder_); });
    Repaginate();
}

// Only stems that are themselves selected are flipped; a selected note head does not flip the stem
// it hangs on.
void CScoreEditor::FlipStems() {
    RunSelectionEdit(kStepFlipStems, [this](CPart& part) {
        CScoreObjectList list;
        part.AddToList(list);
        for (CScoreObject* o : list)
            if (auto* stem = dynamic_cast<CStemChunk*>(o); stem && stem->IsSelected())
                stem->FlipWithUndo(recorder_, false);
    });
}

void CScoreEditor::SplitVoices() {
    RunSelectionEdit(kStepSplitVoices, [this](CPart& part) { part.SplitSelectedChords(*recorder_); });
}

void CScoreEditor::AlignStems() {
    // Selected events at one time become one; a single selected event is split.
    RunSelectionEdit(kStepAlignStems, [this](CPart& part) { part.MergeOrSplitSelectedEvents(*recorder_); });
}

void CScoreEditor::SwapStems() {
    RunSelectionEdit(kStepSwapStems, [this](CPart& part) { part.SwapSelectedVoices(*recorder_); });
}

void CScoreEditor::FlipHalfBeams() {
    RunSelectionEdit(kStepHalfBeams, [this](CPart& part) { part.ToggleSelectedHookSides(*recorder_); });
}

void CScoreEditor::DeleteSelectedArticulations() {
    RunSelectionEdit(kStepDeleteArticulations,
                     [this](CPart& part) { part.ClearSelectedArticulations(*recorder_); });
}

void CScoreEditor::DefaultVoices() {
    // Does not go through RunSelectionEdit, because it deselects after the step is closed and
    // finishes by committing the rubber band.
    EnsureSynced();
    if (!recorder_ || !part_)
        return;
    recorder_->Begin(kStepDefaultVoices);
    // The permanent voices are cleared for the selection only, but the loop below then updates the
    // vertical events of every measure in the part's systems. The clearing comes first so that the
    // update works without them.
    part_->ClearSelectedPermanentVoices(*recorder_);
    if (CSystemManager* manager = part_->GetSystemManager())
        for (int i = 0; i < manager->GetSystemCount(); ++i)
            if (CSystem* system = manager->GetSystem(i))
                for (int k = 0; k < system->GetMeasureCount(); ++k)
                    if (CMeasure* m = system->GetMeasure(k))
                        m->UpdateVerticalEvents(*recorder_, false, false);
    recorder_->End();
    part_->DeselectAll();
    CommitRubberBand(true, true);
}

// The selection is kept, unlike in the other selection edits, so the same objects can be moved
// again by a further call.
void CScoreEditor::MoveSelection(int step) {
    EnsureSynced();
    if (!recorder_ || !part_)
        return;
    recorder_->Begin(kStepEditShape);
    part_->ShiftSelected(*recorder_, step, 0);
    recorder_->End();
    Repaginate();
}

// The caller must have checked the recorder and the part and have an undo step open.
// DeleteSelection and Cut both do this, and both also drop the touched object afterwards.
void CScoreEditor::DeleteSelectedObjects() {
    // Deleting one object can take others with it (a stem its heads, an event its voices): the part's
    // list is read again after each delete, so nothing deleted is touched.
    std::set<int32_t> tried;
    // Smaller ranks are deleted first: heads, then other durations, then events, then the rest.
    // With heads ahead of their stem and event, a partly selected chord loses just its selected
    // heads.
    const auto rank = [](const CChunk* c) {
        if (dynamic_cast<const CNoteChunk*>(c))
            return 0;
        if (dynamic_cast<const CDurationChunk*>(c))
            return 1;
        if (dynamic_cast<const CVerticalEventChunk*>(c))
            return 2;
        return 3;
    };
    // Each pass deletes at most one chosen object and adds its id to the tried set. The loop
    // therefore ends even if a delete leaves its object in the list, still selected.
    for (;;) {
        CScoreObjectList list;
        part_->AddToList(list);
        CChunk* next = nullptr;
        for (CScoreObject* o : list) {
            auto* chunk = dynamic_cast<CChunk*>(o);
            if (!chunk || !chunk->IsSelected() || tried.count(chunk->GetId()))
                continue;
            // The strict comparison keeps the first object in list order among those of equal
            // rank.
            if (!next || rank(chunk) < rank(next))
                next = chunk;
        }
        if (!next)
            break;
        // The id is noted before the delete, while the object can still be asked for it. Ids are
        // kept instead of pointers, which may no longer be valid in the next pass.
        tried.insert(next->GetId());
        CStemChunk* stem = nullptr;
        if (auto* head = dynamic_cast<CNoteChunk*>(next))
            stem = head->GetStem();
        // With three selected heads on one stem, the first two are deleted singly; the third finds
        // a count of one and goes through DeleteNote with its stem. A head without a stem takes
        // the ordinary path below.
        if (stem && stem->GetNoteHeadCount() == 1) {
            // The last head of a stem takes the note with it.
            DeleteNote(stem);
            continue;
        }
        // The event has to be fetched now, since the duration cannot be asked for it once it is
        // deleted.
        CVerticalEventChunk* event = nullptr;
        if (auto* duration = dynamic_cast<CDurationChunk*>(next))
            event = duration->GetVerticalEvent();
        next->DeleteWithUndo(recorder_, nullptr);
        // An event whose last voice has just gone would stay behind empty, so it is deleted in the
        // same undo step.
        if (event && !event->HasVoices())
            event->DeleteWithUndo(recorder_, nullptr);
    }
}

void CScoreEditor::DeleteSelection() {
    EnsureSynced();
    if (!recorder_ || !part_)
        return;
    recorder_->Begin(kStepDeleteSelection);
    DeleteSelectedObjects();
    recorder_->End();
    // The touched object may be among those deleted, so the pointer must not outlive the step.
    touched_ = nullptr;
    Repaginate();
    CommitRubberBand(true, true);
}

// --- the clipboard ---------------------------------------------------------------------------------------

QImage CScoreEditor::SelectionPicture() {
    // Returns a null image when there is no selection or its rectangle cannot be drawn; Copy then
    // leaves the system clipboard as it is.
    if (!selection_ || !EnsureSynced())
        return {};
    // The drag may run in any direction, so the corners are sorted: an anchor at (500, 300) and a
    // current point at (200, 700) give left 200, top 300, right 500 and bottom 700.
    const int32_t left = std::min(selection_->anchorX, selection_->currentX);
    const int32_t top = std::min(selection_->anchorY, selection_->currentY);
    const int32_t right = std::max(selection_->anchorX, selection_->currentX);
    const int32_t bottom = std::max(selection_->anchorY, selection_->currentY);
    // Both corners are converted and then subtracted, so the bitmap's size agrees with the device
    // coordinates passed to DrawScore.
    const TZoomedPoint a = SetZoomedSize({left, top}, dc_.zoom);
    const TZoomedPoint b = SetZoomedSize({right, bottom}, dc_.zoom);
    const int width = b.deviceX - a.deviceX;
    const int height = b.deviceY - a.deviceY;
    // A picture is bounded by what a screen could show at this zoom.
    constexpr int kMaxSide = 16384;
    // A selection without width or height, such as one made without a drag, ends here before a
    // bitmap is allocated.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return {};
    platform::Bitmap bitmap(width, height, 0xFFFFFF);
    {
        // The inner scope destroys the device context before the bitmap's image is read below.
        platform::QtDeviceContext mem(bitmap);
        // Shifts the drawing so that the rectangle's top left corner lands on pixel (0, 0): with a
        // left edge at 300 the origin is -300, and a point at 300 is drawn at 0.
        mem.SetViewportOrg({-a.deviceX, -a.deviceY});
        // Drawn as for printing: no selection colours, handles or markers.
        const bool wasBusy = busy_;
        // The flag is put back to its earlier value, not simply to false, in case the editor was
        // already busy.
        busy_ = true;
        DrawScore(mem, {a.deviceX, a.deviceY, b.deviceX, b.deviceY});
        busy_ = wasBusy;
    }
    return bitmap.Image().convertToFormat(QImage::Format_RGB888);
}

void CScoreEditor::CopySelectedMeasures() {
    // The measures go to the clipboard only when the selection lies in one part.
    CScore* score = part_ ? part_->GetScore() : nullptr;
    // With no part, no score, or a selection spread over several parts, the measure clipboard is
    // not touched.
    if (score && score->CountPartsWithSelection() == 1)
        CMeasureClipboard::Get().CopyMeasures(score->GetFirstSelectedPart(), true, true);
}

void CScoreEditor::Copy() {
    // An open text box copies its selected text instead.
    if (CopyText())
        return;
    RefreshSelection();
    if (selection_ && !selection_->IsEmpty()) {
        // Filtering comes before both copies, so the measures and the picture are taken from the
        // selection as the current tool narrows it.
        selection_->FilterByTool(Palette());
        CopySelectedMeasures();
        const QImage picture = SelectionPicture();
        if (!picture.isNull())
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setImage(picture);
        // Cleared only now, because SelectionPicture reads its rectangle from the selection.
        ClearSelection(true);
    }
    if (view_)
        view_->RefreshSelectionFurniture();
    InvalidateView();
}

// Copies the measures and deletes the selected objects as one undo step. Unlike Copy, it puts no
// picture on the system clipboard.
void CScoreEditor::Cut() {
    if (CutText())
        return;
    EnsureSynced();
    if (!recorder_ || !part_)
        return;
    RefreshSelection();
    if (selection_)
        selection_->FilterByTool(Palette());
    // The copy has to precede the delete, which removes the very objects it reads.
    CopySelectedMeasures();
    recorder_->Begin(kStepDeleteSelection);
    DeleteSelectedObjects();
    recorder_->End();
    touched_ = nullptr;
    Repaginate();
    CommitRubberBand(true, true);
    Repaginate();
}

// Pastes at a barline or at a vertical event. For an object of another kind nothing is pasted, but
// the view and layout are still refreshed.
void CScoreEditor::PasteAtObject(CChunk* chunk, bool replace) {
    if (IsPreviewShown() || !chunk || !recorder_)
        return;
    CMeasureClipboard& clipboard = CMeasureClipboard::Get();
    if (auto* barline = dynamic_cast<CBarlineChunk*>(chunk)) {
        // The barline stands before the system after it, or after the one before it.
        CSystem* after = barline->GetSystemAfter();
        CSystem* before = barline->GetSystemBefore();
        CSystemManager* manager = after ? after->GetManager() : before ? before->GetManager() : nullptr;
        // The index is the place where the pasted systems begin. At the final barline there is no
        // system after it, so with a system of index 4 before it the paste goes to 5.
        if (manager)
            clipboard.PasteAtBarline(manager, after ? after->GetIndex() : before->GetIndex() + 1, *recorder_,
                                     replace);
    } else if (chunk->GetTag() == kTagVerticalEvent) {
        // The tag test above is what makes this unchecked cast valid.
        auto* event = static_cast<CMeasureChunk*>(chunk);
        if (CMeasure* measure = event->GetMeasure()) {
            recorder_->Begin(CMeasureClipboard::kCaptionPaste);
            clipboard.PasteAtPosition(measure, event->GetPosition(), *recorder_, replace);
            recorder_->End();
        }
    }
    if (view_)
        view_->RefreshSelectionFurniture();
    Repaginate();
    SyncWithScore();
}

void CScoreEditor::PasteAtPoint(platform::Point device, bool replace) {
    if (IsPreviewShown() || !recorder_)
        return;
    // MeasureAt fills in the position through the pointer, and it is used only when a measure was
    // found.
    int32_t position = 0;
    if (CMeasure* measure = MeasureAt(ToPage(device.x), &position)) {
        recorder_->Begin(CMeasureClipboard::kCaptionPaste);
        CMeasureClipboard::Get().PasteAtPosition(measure, position, *recorder_, replace);
        recorder_->End();
    }
    if (view_)
        view_->RefreshSelectionFurniture();
    Repaginate();
    SyncWithScore();
}

// --- selections built through the part ------------------------------------------------------------------

void CScoreEditor::SelectAll(int a, int b, int c) {
    (void)a;
    (void)b;
    (void)c;
    EnsureSynced();
    if (!part_)
        return;
    auto all = std::make_unique<CScoreSelection>();
    std::vector<CChunk*> chunks;
    // The three bounds are first measure, last measure and staff, as in SelectMeasureRange; -1
    // leaves each of them open, so the whole part is taken.
    part_->SelectAllInRange(chunks, -1, -1, -1);
    for (CChunk* chunk : chunks)
        all->AddSelected(chunk);
    std::vector<CMeasure*> measures;
    part_->CollectMeasuresInRange(measures, -1, -1, -1);
    for (CMeasure* m : measures)
        all->AddMeasure(m);
    // The old rectangle is carried over because SelectionPicture draws from these corners. This
    // must be done before AdoptSelection replaces the old selection.
    if (selection_) {
        all->anchorX = selection_->anchorX;
        all->anchorY = selection_->anchorY;
        all->currentX = selection_->currentX;
        all->currentY = selection_->currentY;
    }
    all->SelectObjects();
    AdoptSelection(std::move(all));
    InvalidateView();
}

void CScoreEditor::SelectMeasureRange(int first, int last, int flags) {
    EnsureSynced();
    if (!part_)
        return;
    // The new selection is built completely before it is adopted. It does not take over the
    // earlier rectangle, as SelectAll and ReselectMarked do.
    auto range = std::make_unique<CScoreSelection>();
    // The flags name the staff, -1 every staff.
    const int staff = flags;
    std::vector<CChunk*> chunks;
    part_->SelectAllInRange(chunks, first, last, staff);
    for (CChunk* chunk : chunks)
        range->AddSelected(chunk);
    std::vector<CMeasure*> measures;
    part_->CollectMeasuresInRange(measures, first, last, staff);
    for (CMeasure* m : measures)
        range->AddMeasure(m);
    AdoptSelection(std::move(range));
}

void CScoreEditor::ReselectMarked() {
    EnsureSynced();
    if (!part_)
        return;
    // Rebuilds the selection from the objects' highlight flags. The measures are collected
    // afterwards, once all the marked objects have been added.
    auto marked = std::make_unique<CScoreSelection>();
    CScoreObjectList list;
    part_->AddToList(list);
    for (CScoreObject* o : list)
        if (o->IsHighlighted())
            marked->AddSelected(o);
    marked->CollectMeasures();
    if (selection_) {
        marked->anchorX = selection_->anchorX;
        marked->anchorY = selection_->anchorY;
        marked->currentX = selection_->currentX;
        marked->currentY = selection_->currentY;
    }
    AdoptSelection(std::move(marked));
}

// The caller owns the copy, and later changes of the editor's selection do not replace it. Null
// means that there was no selection.
std::unique_ptr<CScoreSelection> CScoreEditor::CopySelection() const {
    return selection_ ? std::make_unique<CScoreSelection>(*selection_) : nullptr;
}

// --- clicks: voice and pick tool --------------------------------------------------------------------------

void CScoreEditor::ChangeVoice(platform::Point device) {
    (void)device;
    EnsureSynced();
    if (IsPreviewShown() || !recorder_ || !TouchedMatches())
        return;
    CChunk* chunk = TouchedChunk();
    recorder_->Begin(kStepChangeVoice);
    // Voices are numbered from 1 in the editor and from 0 in the chunk, so current voice 3 is
    // passed as 2.
    chunk->ChangeVoiceWithUndo(recorder_, currentVoice - 1);
    if (auto* duration = dynamic_cast<CDurationChunk*>(chunk))
        if (CVerticalEventChunk* event = duration->GetVerticalEvent())
            if (CMeasure* m = event->GetMeasure())
                m->UpdateVerticalEventsHere(*recorder_);
    recorder_->End();
    if (part_ && part_->GetSystemManager())
        part_->GetSystemManager()->ComputeAllEventTimes();
}

void CScoreEditor::PickTool(platform::Point device) {
    EnsureSynced();
    CPaletteSet& palette = Palette();
    // The restoring bit covers the whole pick and is cleared by the last line. An early return
    // added in between would leave it set.
    palette.SetEditMode(0, editmode::kRestoring);
    CChunk* chunk = TouchedChunk();
    if (chunk) {
        palette.UncheckTools(true);
        const int symbol = chunk->GetSymbolId(touched_);
        if (symbol == tool::kCustomTimeSig) {
            if (auto* time = dynamic_cast<CTimeSignatureChunk*>(chunk)) {
                int32_t numerator = 0, denominator = 0;
                time->GetFraction(numerator, denominator);
                // The palette's values are filled in before the tool's command is sent below, so
                // the command already finds the fraction of the touched time signature.
                palette.timeNumerator = static_cast<int16_t>(numerator);
                palette.timeDenominator = static_cast<int16_t>(denominator);
            }
        } else if (symbol == tool::kCustomTuplet) {
            if (auto* tuplet = dynamic_cast<CTupletChunk*>(chunk))
                if (CTupletChunkData* data = tuplet->GetTupletData()) {
                    palette.tupletDivisions = static_cast<int16_t>(data->GetActualCount());
                    palette.tupletValue = static_cast<int16_t>(data->GetNormalCount());
                }
        } else if (symbol == kToolGuitarChord) {
            if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk))
                palette.lastChord = chord->Chord();
        }
        // The main tool is sent at once, while the further symbols are posted and so follow it. A
        // symbol id of 0 means there is nothing to choose.
        if (symbol != 0 && view_)
            view_->SendCommand(static_cast<unsigned>(symbol));
        for (int further :
             {chunk->GetSymbolId2(touched_), chunk->GetSymbolId3(touched_), chunk->GetSymbolId4(touched_)})
            if (further != 0 && view_)
                view_->PostCommand(static_cast<unsigned>(further));
    } else if (CMeasure* m = MeasureAt(ToPage(device.x), nullptr)) {
        CSystem* system = m->GetSystem();
        // With no object touched, the measure itself decides the tool. A repeat of the last
        // measure is tested before a multi-measure rest, so it wins if both apply.
        if (m->GetRepeatLast()) {
            palette.UncheckTools(true);
            if (view_)
                view_->PostCommand(tool::kRepeatLast);
        } else if (system && system->GetMultiRestCount() > 0) {
            palette.UncheckTools(true);
            palette.multiRestCount = static_cast<int16_t>(system->GetMultiRestCount());
            if (view_)
                view_->SendCommand(tool::kMultiRest);
        }
    }
    palette.SetEditMode(editmode::kRestoring, 0);
}

void CScoreEditor::FlipTouchedStem() {
    EnsureSynced();
    auto* stem = dynamic_cast<CStemChunk*>(TouchedChunk());
    // This test also covers the case where nothing is touched, because a dynamic_cast of a null
    // pointer gives null.
    if (!stem || !recorder_)
        return;
    recorder_->Begin(kStepFlipStems);
    stem->FlipWithUndo(recorder_, false);
    recorder_->End();
    Repaginate();
}

// --- graphical controllers ------------------------------------------------------------------------------

void CScoreEditor::SetControllerStyle(int style) {
    // Replaces the low nibble and keeps which controllers are shown: 0x12 with style 3 becomes
    // 0x13.
    controllerByte_ = static_cast<uint8_t>((controllerByte_ & 0xF0) | (style & 0x0F));
    CPaletteSet& palette = Palette();
    if (style == kStyleFilled || style == kStyleLine) {
        // The controllers take the pointer: no tool acts while they are edited.
        palette.SaveTools();
        // The tool bits are cleared and none is set in their place. The save above must come
        // first, or the other branch would have no tools to bring back.
        palette.SetEditMode(editmode::kToolMask, 0);
        palette.UncheckTools(true);
    } else {
        palette.RestoreTools();
    }
    if (view_)
        view_->UpdateToolCursor();
    Refresh();
    InvalidateView();
}

void CScoreEditor::ShowVelocityControllers() {
    // The whole high nibble is replaced, so velocities and tempi are never shown together: 0x23
    // becomes 0x13, with the line style kept.
    controllerByte_ = static_cast<uint8_t>((controllerByte_ & 0x0F) | kShowVelocity);
    Refresh();
    InvalidateView();
}

void CScoreEditor::ShowTempoControllers() {
    controllerByte_ = static_cast<uint8_t>((controllerByte_ & 0x0F) | kShowTempo);
    Refresh();
    InvalidateView();
}

template <class Edit> void CScoreEditor::RunControllerEdit(bool tempi, Edit edit) {
    if (!score_ || !recorder_)
        return;
    if (view_)
        view_->BeginWaitCursor();
    // The edit reports whether it changed anything, and the views are updated only if it did. It
    // is given the recorder itself, as no undo step is opened here.
    const bool changed = edit();
    if (view_)
        view_->EndWaitCursor();
    if (changed) {
        // Tempo marks move the lines' controller handles; velocities only their values.
        if (tempi)
            Refresh();
        if (view_)
            view_->UpdateAllViews();
    }
    // For tempi the page is laid out again whatever the edit reported.
    if (tempi)
        RelayoutCurrentPage();
}

void CScoreEditor::ResetVelocities() {
    RunControllerEdit(false, [&] { return score_->ResetVelocities(*recorder_); });
}

void CScoreEditor::ResetTempi() {
    // The tempo controller's marks are the hidden ones: without them the written tempi hold again.
    RunControllerEdit(true, [&] { return score_->RemoveUnsetTempoMarks(*recorder_); });
}

void CScoreEditor::ScaleVelocities(double factor) {
    RunControllerEdit(false, [&] { return score_->CompressVelocities(*recorder_, factor); });
}

void CScoreEditor::ScaleTempi(double factor) {
    RunControllerEdit(true, [&] { return score_->CompressTempos(*recorder_, factor); });
    layoutSnapshot_ = 0;
}

void CScoreEditor::RelayoutCurrentPage() {
    // Without a score or a page at this index no block is laid out, but the stored pointer and
    // layout mark below are still reset.
    if (CPageLayout* page = score_ ? score_->GetPage(pageIndex_) : nullptr)
        for (const auto& block : page->Blocks())
            block->Relayout(false);
    // The rows' rectangles are new: nothing may keep the old ones.
    touched_ = nullptr;
    selectionLayout_ = -1;
}

// --- automatic passes ------------------------------------------------------------------------------------

void CScoreEditor::ApplyAutoBeams() {
    EnsureSynced();
    if (!recorder_ || !part_)
        return;
    recorder_->Begin(kStepApplyAutoBeams);
    bool any = false;
    // Uses the selection's measures or, if it has none, those flagged as selected in the part.
    for (CMeasure* m : SelectedMeasures()) {
        m->RebeamWithUndo(*recorder_);
        any = true;
    }
    if (!any)
        platform::ShowMessage(platform::LoadString(kIdsSelectMeasuresFirst), platform::MB_OK);
    // Pagination runs while the undo step is still open, unlike in RunSelectionEdit, where the
    // step is closed first.
    Repaginate();
    Repaginate();
    recorder_->End();
}

void CScoreEditor::ApplyAutoSpace() {
    EnsureSynced();
    if (!recorder_ || !part_)
        return;
    recorder_->Begin(kStepApplyAutoSpace);
    // Several selected measures can share a system, for example one on each staff. Each system is
    // listed once, so its times and spacing are updated only once.
    std::vector<CSystem*> systems;
    for (CMeasure* m : SelectedMeasures())
        if (CSystem* s = m->GetSystem(); s && std::find(systems.begin(), systems.end(), s) == systems.end())
            systems.push_back(s);
    for (CSystem* s : systems)
        s->UpdateTimesAndSpacing(*recorder_);
    if (systems.empty())
        platform::ShowMessage(platform::LoadString(kIdsSelectMeasuresFirst), platform::MB_OK);
    Repaginate();
    Repaginate();
    recorder_->End();
}

std::vector<CMeasure*> CScoreEditor::SelectedMeasures() {
    // The refresh comes first so that the measures are read from an up-to-date selection. The
    // result may be empty, and its pointers still belong to the score.
    RefreshSelection();
    std::vector<CMeasure*> measures;
    if (!part_)
        return measures;
    // The selection's measures, or those the part marks selected.
    if (selection_)
        measures = selection_->Measures();
    // The fallback goes through the systems in order and through each system's measures, so the
    // result follows the score from beginning to end.
    if (measures.empty())
        if (CSystemManager* manager = part_->GetSystemManager())
            for (int i = 0; i < manager->GetSystemCount(); ++i)
                if (CSystem* system = manager->GetSystem(i))
                    for (int k = 0; k < system->GetMeasureCount(); ++k)
                        if (CMeasure* m = system->GetMeasure(k); m && m->IsSelected())
                            measures.push_back(m);
    return measures;
}
