// Free texts and lyrics typed in place: the box's opening, its keys and characters, and its commit as a
// text object, a changed text or a syllable. Lyric entry walks from note to note: a whole walk is one undo
// step.
#include "editing/EditorDialogs.h"
#include "editing/InPlaceTextEditor.h"
#include "editing/ScoreEditor.h"
#include "notation/TextChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/QtDeviceContext.h"
#include "render/painters/TextPainter.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/SystemBlock.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <Qt>
#include <algorithm>

namespace {

// The characters that end a syllable and what they leave between it and the next.
constexpr char32_t kHyphen = U'-';
constexpr char32_t kExtender = U'_';
constexpr char32_t kSpace = U' ';
constexpr char32_t kTab = U'\t';
constexpr char32_t kLineFeed = U'\n';
// The first code point a pasted text keeps as a character.
constexpr char32_t kFirstPrintable = 0x20;

// The lyric modes follow one another, one to a verse, so mode - kTextLyricFirst is the verse,
// counted from 0.
bool IsLyricMode(int mode) {
    return mode >= CScoreEditor::kTextLyricFirst && mode <= CScoreEditor::kTextLyricLast;
}

} // namespace

// Made at the first call and kept for later boxes. Without a score nothing is made, and the result
// is null until one is there.
const ITextStyleFonts* CScoreEditor::TextFonts() {
    if (!textFonts_ && score_)
        textFonts_ = std::make_unique<CTextStyleTableFonts>(score_->TextStyles());
    return textFonts_.get();
}

// Repaints only the box's surroundings and remembers what was drawn for the next call. Once the
// box is closed this does nothing, so the closing paths use InvalidateView instead.
void CScoreEditor::InvalidateTextBox() {
    if (!textBox_ || !view_)
        return;
    // The old extent and the new one: the box shrinks as well as grows.
    const platform::Rect now = textBox_->GetBox();
    platform::Rect r{std::min(now.left, textBoxDrawn_.left), std::min(now.top, textBoxDrawn_.top),
                     std::max(now.right, textBoxDrawn_.right), std::max(now.bottom, textBoxDrawn_.bottom)};
    // A fresh box has no old extent. Joining its rectangle with an empty one at 0, 0 would stretch
    // the area to the content's corner.
    if (textBoxDrawn_.IsEmpty())
        r = now;
    constexpr int kCaretRoom = 4;
    r = {r.left - kCaretRoom, r.top - kCaretRoom, r.right + kCaretRoom, r.bottom + kCaretRoom};
    textBoxDrawn_ = now;
    view_->InvalidateContent(&r);
}

void CScoreEditor::DrawTextBox(platform::DeviceContext& dc) {
    if (textBox_)
        textBox_->Draw(dc, !textBoxParked_);
}

// The timer ends itself: the first tick without a box, or with a parked one, stops it, so closing
// a box does not have to.
void CScoreEditor::BlinkCaret() {
    if (!textBox_ || textBoxParked_) {
        if (view_)
            view_->KillViewTimer(kTimerCaret);
        return;
    }
    textBox_->ToggleCaret();
    InvalidateTextBox();
}

// --- opening ----------------------------------------------------------------------------------------------

void CScoreEditor::StartBox(platform::Point device, int mode) {
    // Replaces whatever box is there without committing it, so the callers commit first. Clearing
    // the drawn extent keeps the last box's place out of the first repaint.
    textMode_ = mode;
    textBox_ = std::make_unique<CInPlaceTextEditor>(device.x, device.y, dc_.zoom, TextFonts(), view_);
    textBoxDrawn_ = {};
}

// A box still open is committed before HitTest, because the commit clears touched_ and relies on
// the row that was current for the old box.
void CScoreEditor::OpenTextBox(platform::Point device, int mode) {
    if (textBox_)
        CommitTextEdit(false);
    HitTest(device, true, false);
    EnsureSynced();
    StartBox(device, mode);
    InvalidateTextBox();
}

void CScoreEditor::OpenTextBoxOnText(platform::Point device, CHitRect* rect, int mode) {
    auto* text = rect ? dynamic_cast<CTextChunk*>(rect->chunk) : nullptr;
    if (!text || !rect->row)
        return;
    if (textBox_)
        CommitTextEdit(false);
    // Marks the text as being edited until CommitBox takes the mark off again. This and textChunk_
    // are set only after the earlier commit, which would clear textChunk_.
    text->SetEditing(true);
    textChunk_ = text;
    MakeTouchedCurrent(rect);
    dc_.SelectStaff(rect->row);
    dc_.LoadStaffOrigin();
    StartBox({dc_.DevX(rect->value), dc_.StaffPositionToYFine(text->GetHeight())}, mode);
    textBox_->SetText(text->Text());
    // Puts the caret where the click fell, which needs the text to be in the box already.
    textBox_->HitTest(device, true);
    InvalidateView();
}

// Opens the box on one note's syllable and returns false, with nothing changed, if the rectangle
// is not a note's event with a row or the mode is not a lyric one. In a walk the old box is
// already gone when this is called; a box still open here is committed, which also ends the walk
// it belonged to.
bool CScoreEditor::OpenLyricBox(CHitRect* rect, int mode, bool caretAtEnd) {
    auto* event = rect ? dynamic_cast<CVerticalEventChunk*>(rect->chunk) : nullptr;
    if (!event || !rect->row || !IsLyricMode(mode))
        return false;
    if (textBox_)
        CommitTextEdit(false);
    const int verse = mode - kTextLyricFirst;
    MakeTouchedCurrent(rect);
    CBlockStaffRow* row = rect->row;
    // The verse's line needs the lyric font's height, which only a device context can tell.
    platform::Point at;
    {
        // A bitmap of one pixel is enough, since nothing is painted: it only gives dc_ a device
        // context to measure with between BeginDraw and EndDraw.
        platform::Bitmap bitmap(1, 1);
        platform::QtDeviceContext measure(bitmap);
        dc_.BeginDraw(&measure, false);
        dc_.SelectStaff(row);
        dc_.LoadStaffOrigin();
        at = {dc_.DevX(rect->value), dc_.LyricBaseline(row->GetLyricsHeight(), verse, 0)};
        dc_.EndDraw();
    }
    // A negative base means that no walk is going on. Only the first box of a walk sets it; the
    // later ones leave it alone, so it keeps the number of undo steps from before the walk.
    if (lyricFlowBase_ < 0 && recorder_ && recorder_->GetHistory())
        lyricFlowBase_ = recorder_->GetHistory()->GetUndoCount();
    lyricEvent_ = event;
    event->SetEditedVerse(verse);
    StartBox(at, mode);
    const CLyricSyllable syllable = event->GetSyllable(verse);
    textBox_->SetText(CStyledText(syllable.GetText(), 1));
    // A syllable not yet written starts with a space, so it does not join the next one unless a
    // hyphen or an extender is typed.
    textBox_->SetSeparator(syllable.IsEmpty() ? ' ' : syllable.GetSeparator());
    if (caretAtEnd)
        textBox_->OnKey(Qt::Key_End, false);
    ScrollBoxIntoView();
    InvalidateView();
    return true;
}

// Moves the view by the least that shows the box. If the box is larger than the window, its left
// and top edges win: for a box from 100 to 700 in a window from 0 to 500, the right edge asks for
// 200, but that would hide the left edge, so the move becomes 100.
void CScoreEditor::ScrollBoxIntoView() {
    if (!textBox_ || !view_)
        return;
    const platform::Rect client = view_->GetContentClientRect();
    if (client.IsEmpty())
        return;
    const platform::Rect box = textBox_->GetBox();
    platform::Point delta{0, 0};
    if (box.right > client.right)
        delta.x = box.right - client.right;
    if (box.left - delta.x < client.left)
        delta.x = box.left - client.left;
    if (box.bottom > client.bottom)
        delta.y = box.bottom - client.bottom;
    if (box.top - delta.y < client.top)
        delta.y = box.top - client.top;
    if (delta.x != 0 || delta.y != 0)
        view_->ScrollContentBy(delta);
}

// --- committing -------------------------------------------------------------------------------------------

void CScoreEditor::CommitBox() {
    // The box is taken out of textBox_ and the mode cleared before the score changes, so anything
    // called from here on finds no open box. A box must be open when this is called. The walk's
    // undo base is left alone; ending the walk is up to the callers.
    std::unique_ptr<CInPlaceTextEditor> box = std::move(textBox_);
    const int mode = textMode_;
    textMode_ = kTextNone;
    const CStyledText text = box->GetText();
    // A new text left empty makes no undo step, and neither does one at a place where no measure
    // is found.
    if (mode == kTextNew && row_ && recorder_ && !text.IsEmpty()) {
        const platform::Rect r = box->GetBox();
        const int32_t height = FinePosition(r.top);
        int32_t position = 0;
        if (CMeasure* measure = MeasureAt(ToPage(r.left), &position)) {
            recorder_->Begin(kCaptionInsertText);
            ShowMeasure(measure);
            if (CTextChunk* chunk = CTextChunk::CreateTextWithUndo(recorder_, measure, position)) {
                chunk->SetTextWithUndo(recorder_, text);
                chunk->SetHeightWithUndo(recorder_, height);
            }
            recorder_->End();
        }
    } else if (mode == kTextObject && textChunk_) {
        CTextChunk* chunk = textChunk_;
        chunk->SetEditing(false);
        chunk->Deselect();
        // An emptied text is deleted, and an unchanged one records nothing.
        if (text.IsEmpty())
            chunk->DeleteWithUndo(recorder_, chunk->FindHitRect(nullptr));
        else if (!(text == chunk->Text()))
            chunk->SetTextWithUndo(recorder_, text);
    } else if (IsLyricMode(mode) && lyricEvent_) {
        // Only a modified box is written, so walking over notes adds no undo steps. A syllable is
        // one line: what stands below the first line is not kept.
        if (box->IsModified())
            lyricEvent_->SetSyllableTextWithUndo(recorder_, mode - kTextLyricFirst, text.GetLine(0),
                                                 box->GetSeparator());
        lyricEvent_->SetEditedVerse(-1);
        lyricEvent_->Deselect();
    }
    textChunk_ = nullptr;
    lyricEvent_ = nullptr;
    touched_ = nullptr;
    box.reset();
    if (view_)
        view_->MeasureScore();
}

// Joins the steps made since the base into one: with a base of 5 and 9 steps now, the newest 4
// become one. The base is reset even without a history, so the next walk starts afresh.
void CScoreEditor::EndLyricFlow() {
    if (lyricFlowBase_ < 0)
        return;
    if (COperationHistory* history = recorder_ ? recorder_->GetHistory() : nullptr)
        history->JoinNewest(history->GetUndoCount() - lyricFlowBase_);
    lyricFlowBase_ = -1;
}

// Commits the box and then ends the walk, in this order, so that the step made by the last box is
// joined too. The openers pass false, since they go on to place another box at once.
void CScoreEditor::CommitTextEdit(bool relayout) {
    if (!textBox_)
        return;
    CommitBox();
    EndLyricFlow();
    if (relayout)
        Repaginate();
    if (view_)
        view_->UpdateAllViews();
    InvalidateView();
}

// Expects the last box to have gone through CommitBox and not CommitTextEdit, so that the undo
// base lives on. A null event, as past the last note, closes the walk.
void CScoreEditor::MoveToLyric(CVerticalEventChunk* event, int mode, bool caretAtEnd) {
    // The change of the syllable just left may move the notes: the pages are laid out again before the
    // next box finds its note.
    Repaginate();
    CHitRect* rect = event ? event->FindHitRect(nullptr) : nullptr;
    if (rect && rect->row && rect->row->GetBlock() && rect->row->GetBlock()->GetPage()) {
        const int page = score_->IndexOfPage(rect->row->GetBlock()->GetPage());
        // A note on another page makes that page current. Its rectangle is looked up again
        // afterwards, because the sync may have replaced the one found before.
        if (page >= 0 && page != pageIndex_) {
            pageIndex_ = page;
            SyncWithScore();
            rect = event->FindHitRect(nullptr);
        }
    }
    if (!rect || !OpenLyricBox(rect, mode, caretAtEnd)) {
        EndLyricFlow();
        InvalidateView();
    }
    if (view_)
        view_->UpdateAllViews();
}

// --- keys and characters ----------------------------------------------------------------------------------

bool CScoreEditor::OnTextEditKey(int key, bool shift) {
    // While a box is open all keys are taken, even those that do nothing in it.
    if (!textBox_)
        return false;
    // Escape keeps what was typed: it commits the box and does not discard it.
    if (key == Qt::Key_Escape) {
        CommitTextEdit(true);
        return true;
    }
    if (IsLyricMode(textMode_)) {
        const int verse = textMode_ - kTextLyricFirst;
        // The event and the caret's place are read now, because CommitBox clears lyricEvent_ and
        // takes the box away. With a selection the arrow keys and Backspace stay inside the box.
        CVerticalEventChunk* event = lyricEvent_;
        const bool atStart = textBox_->IsCaretAtStart() && !textBox_->HasSelection();
        const bool atEnd = textBox_->IsCaretAtEnd() && !textBox_->HasSelection();
        switch (key) {
        case Qt::Key_Backspace:
        case Qt::Key_Left:
            if (atStart && event) {
                CommitBox();
                CVerticalEventChunk* previous = event->GetPreviousEvent(false, true);
                // Backspace takes the hyphen off the syllable before: the two no longer make one word.
                if (previous && key == Qt::Key_Backspace) {
                    const CLyricSyllable syllable = previous->GetSyllable(verse);
                    if (!syllable.IsEmpty() && syllable.GetSeparator() != ' ')
                        previous->SetSyllableTextWithUndo(recorder_, verse, syllable.GetText(), ' ');
                }
                MoveToLyric(previous, verse + kTextLyricFirst, true);
                return true;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // The next verse starts again at the line's first note; after the last verse Return only
            // commits.
            CommitBox();
            CVerticalEventChunk* first = event;
            const CHitRect* own = event ? event->FindHitRect(nullptr) : nullptr;
            // Goes back note by note as long as the one before stands in the same row. It stops at
            // a note of another row, at one without a rectangle and at the start.
            while (first && own) {
                CVerticalEventChunk* previous = first->GetPreviousEvent(false, true);
                const CHitRect* rect = previous ? previous->FindHitRect(nullptr) : nullptr;
                if (!rect || rect->row != own->row)
                    break;
                first = previous;
            }
            if (verse + 1 < kVerses) {
                MoveToLyric(first, verse + 1 + kTextLyricFirst, false);
            } else {
                EndLyricFlow();
                Repaginate();
                if (view_)
                    view_->UpdateAllViews();
                InvalidateView();
            }
            return true;
        }
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // From verse 0 Up leads to -1 and from the last verse Down leads to kVerses; both are
            // refused, and the key is still taken.
            const int to = key == Qt::Key_Up ? verse - 1 : verse + 1;
            if (to >= 0 && to < kVerses && event) {
                CommitBox();
                MoveToLyric(event, to + kTextLyricFirst, false);
            }
            return true;
        }
        case Qt::Key_Right:
            if (atEnd && event) {
                CommitBox();
                MoveToLyric(event->GetNextEvent(false, true), verse + kTextLyricFirst, false);
                return true;
            }
            break;
        default:
            break;
        }
    }
    textBox_->OnKey(key, shift);
    InvalidateTextBox();
    return true;
}

// In a lyric box a space, Tab, hyphen or extender ends the syllable and moves on; in other boxes
// they are ordinary characters.
bool CScoreEditor::OnTextEditChar(char32_t ch) {
    if (!textBox_)
        return false;
    if (IsLyricMode(textMode_) && (ch == kTab || ch == kSpace || ch == kHyphen || ch == kExtender)) {
        const int verse = textMode_ - kTextLyricFirst;
        CVerticalEventChunk* event = lyricEvent_;
        textBox_->SetSeparator(static_cast<char>(ch));
        // A hyphen or an extender typed into an empty box is the syllable itself.
        const bool inserted = (ch == kHyphen || ch == kExtender) && textBox_->IsEmpty();
        if (inserted)
            textBox_->InsertChar(ch);
        // The separator has to be stored even if the text was not touched, and CommitBox writes
        // only a modified box. Tab just moves on and does not mark it.
        if (ch != kTab)
            textBox_->SetModified(true);
        CommitBox();
        CVerticalEventChunk* next = event ? event->GetNextEvent(false, true) : nullptr;
        // Typing "la_" on one note writes "_" to the second and opens the box on the third. An
        // extender typed into an empty box is that note's own "_", so the walk then goes on by one
        // note only.
        if (ch == kExtender && !inserted && next) {
            // The note after a syllable with an extender carries the line: "_" of its own.
            next->SetSyllableTextWithUndo(recorder_, verse, "_", '_');
            next = next->GetNextEvent(false, true);
        }
        MoveToLyric(next, verse + kTextLyricFirst, false);
        return true;
    }
    textBox_->InsertChar(ch);
    InvalidateTextBox();
    return true;
}

// Goes around OnTextEditChar, so spaces and hyphens in a pasted text stay in the box and do not
// walk on to the next note. A line end of carriage return and line feed splits once, and a tab is
// dropped with the other control characters.
void CScoreEditor::PasteText(const std::u32string& text) {
    if (!textBox_)
        return;
    for (char32_t ch : text) {
        if (ch == kLineFeed)
            textBox_->SplitAtCaret();
        else if (ch >= kFirstPrintable)
            textBox_->InsertChar(ch);
        // Carriage returns and other control characters are left out.
    }
    InvalidateTextBox();
}

void CScoreEditor::PasteText() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Converted to whole code points, so a character outside the basic plane is inserted as one
    // and not as two halves.
    const std::u32string text = clipboard->text().toStdU32String();
    PasteText(text);
}

// A click outside the box only commits it and is used up by that. Inside, the left button sets the
// caret and any other one asks for a style.
bool CScoreEditor::TextBoxMouseDown(platform::Point device, bool left) {
    if (!textBox_)
        return false;
    if (textBox_->GetBox().Contains(device)) {
        if (left) {
            textBox_->HitTest(device, true);
            InvalidateTextBox();
        } else {
            ChooseTextBoxStyle();
        }
        return true;
    }
    CommitTextEdit(true);
    return true;
}

// Parks the box while the dialog is open and takes it up again afterwards. The undo base is set in
// the other text modes too, and CommitTextEdit joins the steps in the end.
void CScoreEditor::ChooseTextBoxStyle() {
    IScoreEditorDialogs* dialogs = GetScoreEditorDialogs();
    if (!textBox_ || !dialogs || !score_ || !recorder_)
        return;
    // The dialog's step (a changed table) and the box's commit undo together.
    if (lyricFlowBase_ < 0 && recorder_->GetHistory())
        lyricFlowBase_ = recorder_->GetHistory()->GetUndoCount();
    // Kept over the dialog and put back afterwards, so that the commit of this box or a later
    // command finds the same touched object.
    CHitRect* touched = touched_;
    textBoxParked_ = true;
    if (view_)
        view_->KillViewTimer(kTimerCaret);
    InvalidateTextBox();
    const int style =
        dialogs->ChooseTextStyle(*score_, *recorder_, textBox_->GetStyle(), IsLyricMode(textMode_));
    textBoxParked_ = false;
    // The box may have been closed while the dialog was open; then there is nothing to restyle and
    // no caret to start again.
    if (!textBox_)
        return;
    // A negative style means that none was chosen, and the box keeps its own.
    if (style >= 0)
        textBox_->SetStyle(style);
    touched_ = touched;
    if (view_)
        view_->SetViewTimer(kTimerCaret, CInPlaceTextEditor::kCaretBlinkMs);
    InvalidateTextBox();
    InvalidateView();
}

// The box hears of all mouse moves while it is open and is told whether the left button is held,
// which tells a drag from a plain move.
bool CScoreEditor::TextBoxMouseMove(platform::Point device, unsigned flags) {
    if (!textBox_)
        return false;
    textBox_->OnMouseMove(device, (flags & mouseflag::kLeft) != 0);
    InvalidateTextBox();
    return true;
}

// Returns false only when no box is open, so the caller can tell whether the text box took the
// command. Copying changes nothing on screen and needs no repaint, unlike CutText.
bool CScoreEditor::CopyText() {
    if (!textBox_)
        return false;
    textBox_->Copy();
    return true;
}

bool CScoreEditor::CutText() {
    if (!textBox_)
        return false;
    textBox_->Cut();
    InvalidateTextBox();
    return true;
}
