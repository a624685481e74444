// Lyrics and texts typed in place, and spans drawn over notes, on the real view: keys, clicks and drags as a
// musician gives them, what they make in the score, and one undo taking it back to the bytes from before.
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "dialogs/ui/TextStylesDlg.h"
#include "editing/InPlaceTextEditor.h"
#include "editing/ToolIds.h"
#include "notation/LongChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TextChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "services/ZazStream.h"
#include "tests/app/ScoreWindowFixture.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/support/TestEnv.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using app::CBrevisto4Doc;
using app::CBrevisto4View;

// Types lyrics and texts and draws spans with synthetic Qt mouse and key events, then checks the
// score objects that result. OpenMelody has to run first, because it fills the document, view,
// score and event pointers that the helpers read without checking. A test then picks a tool by its
// command, clicks or drags at points worked out from the current layout, and reads syllables, text
// chunks or attached spans back from the first staff. Where undo is tested, the serialised score
// is taken before the entry and compared after a single undo, so a step too many or a leftover
// change shows as a byte difference.
class ScoreViewTextTest : public bvtest::ScoreWindowTest {
protected:
    // The program's own editor dialogs, installed as the application installs them at start.
    struct ProgramDialogs {
        CScoreEditorDialogs dialogs;
        // Only the address is handed over, so this object must outlive each dialog that a test
        // opens.
        ProgramDialogs() { SetScoreEditorDialogs(&dialogs); }
        // The destructor body runs before the member is destroyed, so the registration is replaced
        // by null while the dialogs still exist.
        ~ProgramDialogs() { SetScoreEditorDialogs(nullptr); }
    };
    // The melody of the repeats fixture: one staff, no lyrics.
    void OpenMelody() {
        doc_ = Open(bvtest::SourcePath("tests/fixtures/scores/repeats.zaz"));
        ASSERT_NE(doc_, nullptr);
        view_ = ViewOf(doc_);
        ASSERT_NE(view_, nullptr);
        ASSERT_NE(view_->GetEditor(), nullptr);
        view_->setFocus();
        score_ = view_->GetEditor()->GetScore();
        CStaff* staff = score_->GetPart(0)->GetSystemManager()->GetStaff(0);
        // Collects the first six main events in staff order; the tests index them 0 to 5. A
        // shorter melody ends the loop early and fails the size check below.
        for (CVerticalEventChunk* e = staff->FindNextMainEvent(nullptr); e && events_.size() < 6;
             e = e->GetNextEvent(false, true))
            events_.push_back(e);
        ASSERT_EQ(events_.size(), 6u);
    }
    // The first notehead of an event: where a musician clicks a note.
    CNoteChunk* Head(int event) const {
        // Takes the first voice slot that holds a stem with a notehead; empty slots and other
        // chunks fail the cast and are passed over. An event without a notehead gives null, which
        // DragOver checks but CentreOf does not.
        for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(events_[size_t(event)]->GetVoiceChunk(slot)))
                if (stem->GetNoteHeadCount() > 0)
                    return stem->GetNoteHeadAt(0);
        return nullptr;
    }
    std::vector<uint8_t> Bytes() const {
        CZazWriter w;
        // Serialises the whole score, so a comparison covers everything that is written out, not
        // just the object a test looks at.
        score_->WriteZAZ(w, false);
        return w.Bytes();
    }
    void Undo() {
        frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO);
        // Lets queued events run before the caller compares the score.
        QCoreApplication::processEvents();
    }
    void ChooseTool(int tool) {
        // The tool number is also its command number. The check on the palette catches a command
        // that did not select the tool, before later clicks fail in a less obvious way.
        frame_->Commands().Execute(static_cast<unsigned>(tool));
        ASSERT_EQ(CPaletteSet::Get().GetCurrentTool(), tool);
    }
    std::string Syllable(int event, int verse = 0) const {
        const CLyricSyllable s = events_[size_t(event)]->GetSyllable(verse);
        // The separator is part of the result: "Hal-" is the text "Hal" with a hyphen, and "jah "
        // is "jah" with a space because no hyphen followed it. An event without a syllable gives
        // an empty string.
        return s.IsEmpty() ? std::string() : s.GetText() + s.GetSeparator();
    }

    // A band of the current tool from above the first event's left to below the last event's right; the
    // band goes up from the bottom right corner when `upward`.
    void DragOver(int first, int last, bool upward) {
        // Hit rectangles depend on the layout, so the editor is brought up to date before they are
        // looked up.
        view_->GetEditor()->EnsureSynced();
        CHitRect* a = Head(first) ? Head(first)->FindHitRect(nullptr) : nullptr;
        CHitRect* b = Head(last) ? Head(last)->FindHitRect(nullptr) : nullptr;
        ASSERT_TRUE(a && b);
        CBlockStaffRow* row = FirstRow(view_);
        // The corners lie 100 page units outside the two noteheads and 16 staff positions apart
        // (0x8800C down to 0x87FFC), so the band encloses the heads instead of starting on one.
        QPoint from = ClientPoint(view_, row, a->left - 100, 0x8800C);
        QPoint to = ClientPoint(view_, row, b->right + 100, 0x87FFC);
        // Swapping the ends keeps the same rectangle and reverses only the direction of the drag.
        if (upward)
            std::swap(from, to);
        QTest::mouseMove(view_, from);
        QTest::mousePress(view_, Qt::LeftButton, Qt::NoModifier, from);
        // Checked before the mouse moves: a press that began some other action would otherwise
        // show up only as a missing span.
        ASSERT_EQ(view_->GetEditor()->GetDragState(), CScoreEditor::kDragSpan);
        // A stop halfway makes the drag pass through an intermediate move instead of jumping to
        // its end.
        QTest::mouseMove(view_, QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        QTest::mouseMove(view_, to);
        QTest::mouseRelease(view_, Qt::LeftButton, Qt::NoModifier, to);
        QCoreApplication::processEvents();
    }
    std::vector<CLongChunkData*> Spans(uint32_t tag) const {
        std::vector<CLongChunkData*> spans;
        for (const auto& d : score_->GetPart(0)->GetSystemManager()->GetStaff(0)->AttachedObjects())
            if (d->GetTag() == tag)
                spans.push_back(d.get());
        return spans;
    }
    // The position of a marker, and of an event, in its measure.
    static int32_t At(const CLongChunkEnd* marker) { return marker ? marker->GetPosition() : -1; }

    CBrevisto4Doc* doc_ = nullptr;
    CBrevisto4View* view_ = nullptr;
    CScore* score_ = nullptr;
    // Borrowed pointers into the open score, in staff order; empty until OpenMelody has run.
    std::vector<CVerticalEventChunk*> events_;
};

TEST_F(ScoreViewTextTest, HallelujahTypedUnderFourNotesIsFourSyllablesAndOneUndoStep) {
    // A failed ASSERT inside a helper returns only from that helper. The wrapper ends the test as
    // well, so nothing goes on with null pointers.
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    const std::vector<uint8_t> before = Bytes();
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kLyric));
    Click(view_, CentreOf(view_, Head(0)));
    CScoreEditor* editor = view_->GetEditor();
    ASSERT_TRUE(editor->HasTextBox());
    EXPECT_EQ(editor->GetTextMode(), CScoreEditor::kTextLyricFirst);
    // Each hyphen stores the syllable and moves on one note: "Hal" on event 0, "le" on 1, "lu" on
    // 2. "jah" is still in the open box and is read back only after Escape has closed it.
    QTest::keyClicks(view_, "Hal-le-lu-jah");
    // The box walked on to the fourth note with each hyphen.
    ASSERT_TRUE(editor->HasTextBox());
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_FALSE(editor->HasTextBox());
    EXPECT_EQ(Syllable(0), "Hal-");
    EXPECT_EQ(Syllable(1), "le-");
    EXPECT_EQ(Syllable(2), "lu-");
    EXPECT_EQ(Syllable(3), "jah ");
    EXPECT_EQ(Syllable(4), "");
    // Once the box is closed, no event may still be marked as having a verse under edit, including
    // the ones the box has merely passed through.
    for (CVerticalEventChunk* e : events_)
        EXPECT_EQ(e->GetEditedVerse(), -1);
    Undo();
    EXPECT_EQ(Bytes(), before) << "one undo takes the whole entry back";
}

TEST_F(ScoreViewTextTest, AnExtenderAfterASyllableCarriesOverTheTiedNote) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    // The first note tied to the second: its syllable is held over it.
    CStemChunk* stem = nullptr;
    // Stops at the first stem found, so the tie starts from a single voice.
    for (int slot = 0; !stem && slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        stem = dynamic_cast<CStemChunk*>(events_[0]->GetVoiceChunk(slot));
    ASSERT_NE(stem, nullptr);
    stem->GetNoteHeadAt(0)->TieToNextWithUndo(doc_->GetUndoRecorder(), false, 0);
    // The tie was made directly on the score, not through the view, so layout and editor are
    // refreshed before a click is aimed at a notehead.
    score_->Repaginate(nullptr);
    view_->GetEditor()->SyncWithScore();
    // Taken after the tie, because the undo below should remove only the lyrics and leave the tie
    // in place.
    const std::vector<uint8_t> before = Bytes();
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kLyric));
    Click(view_, CentreOf(view_, Head(0)));
    ASSERT_TRUE(view_->GetEditor()->HasTextBox());
    // The underscore ends "love" on event 0 and skips the tied event 1, so "more" lands on event
    // 2.
    QTest::keyClicks(view_, "love_more");
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_EQ(Syllable(0), "love_");
    EXPECT_EQ(Syllable(1), "__") << "the tied note holds the extender";
    EXPECT_EQ(Syllable(2), "more ");
    Undo();
    EXPECT_EQ(Bytes(), before);
}

TEST_F(ScoreViewTextTest, LyricBoxEdgeKeys) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kLyric));
    CScoreEditor* editor = view_->GetEditor();
    Click(view_, CentreOf(view_, Head(0)));
    // A hyphen into an empty box is the syllable itself; Backspace at the start of the next box goes back
    // and takes the hyphen off the syllable before.
    QTest::keyClicks(view_, "ly-");
    QTest::keyClick(view_, Qt::Key_Backspace);
    ASSERT_TRUE(editor->HasTextBox());
    EXPECT_EQ(Syllable(0), "ly ");
    // The caret position matters for the next key: Right leaves for the next note only from the
    // end of the text.
    EXPECT_TRUE(editor->GetTextBox()->IsCaretAtEnd());
    // Right at the end walks on; "-" alone is a syllable "-".
    QTest::keyClick(view_, Qt::Key_Right);
    // The box is now empty on event 1. The hyphen becomes its text and also its separator, which
    // reads back as "--", and the box moves on to event 2 for the "x".
    QTest::keyClick(view_, '-');
    // Down opens the verse below on the same note, Up comes back.
    QTest::keyClicks(view_, "x");
    QTest::keyClick(view_, Qt::Key_Down);
    // Lyric modes count upward by verse from kTextLyricFirst, so one more is the second verse, the
    // one read below as Syllable(2, 1).
    EXPECT_EQ(editor->GetTextMode(), CScoreEditor::kTextLyricFirst + 1);
    QTest::keyClick(view_, Qt::Key_Up);
    EXPECT_EQ(editor->GetTextMode(), CScoreEditor::kTextLyricFirst);
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_EQ(Syllable(1), "--");
    EXPECT_EQ(Syllable(2), "x ");
    EXPECT_EQ(Syllable(2, 1), "") << "an untouched box stores nothing";
}

TEST_F(ScoreViewTextTest, ATextTypedOnThePageIsATextObjectAndOneUndoStep) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    const std::vector<uint8_t> before = Bytes();
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kText));
    CBlockStaffRow* row = FirstRow(view_);
    Click(view_, ClientPoint(view_, row, row->GetWidth() / 3, 0x88010));
    CScoreEditor* editor = view_->GetEditor();
    ASSERT_TRUE(editor->HasTextBox());
    EXPECT_EQ(editor->GetTextMode(), CScoreEditor::kTextNew);
    QTest::keyClicks(view_, "dolce");
    // Return starts a new line inside the box and does not close it, so both lines end up in one
    // text object.
    QTest::keyClick(view_, Qt::Key_Return);
    QTest::keyClicks(view_, "e cantabile");
    // A click outside the box commits it.
    Click(view_, ClientPoint(view_, row, row->GetWidth() - 10, 0x88000));
    // The text tool is still chosen, yet the click that closes the box does not open another one.
    EXPECT_FALSE(editor->HasTextBox());
    std::vector<CTextChunk*> texts;
    // Scans the first staff's measure in every system, since the test does not assume which one
    // the text was attached to. Finding exactly one also shows that the two lines were not split
    // into two objects.
    for (int i = 0; i < score_->GetPart(0)->GetSystemCount(); ++i)
        for (const auto& c : score_->GetPart(0)->GetSystemManager()->GetStaff(0)->GetMeasure(i)->Chunks())
            if (auto* t = dynamic_cast<CTextChunk*>(c.get()))
                texts.push_back(t);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Text().lines, (std::vector<std::string>{"dolce", "e cantabile"}));
    Undo();
    EXPECT_EQ(Bytes(), before);
}

// The right click inside an open box: the text-styles dialog runs over the box, which keeps its text and
// stays open, and the box takes the chosen style; the new text and its style are one undo step.
TEST_F(ScoreViewTextTest, ARightClickInsideTheBoxGivesItTheStyleChosenAndKeepsItOpen) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    ProgramDialogs installed;
    const std::vector<uint8_t> before = Bytes();
    // The history's length is taken as a baseline, so the later check does not depend on it being
    // empty after opening.
    const int32_t steps = doc_->GetUndoRecorder()->GetHistory()->GetUndoCount();
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kText));
    CBlockStaffRow* row = FirstRow(view_);
    Click(view_, ClientPoint(view_, row, row->GetWidth() / 3, 0x88010));
    CScoreEditor* editor = view_->GetEditor();
    ASSERT_TRUE(editor->HasTextBox());
    QTest::keyClicks(view_, "dolce");
    const int style = editor->GetTextBox()->GetStyle();
    // Reads the box's rectangle afresh on each call, because text or style may have changed its
    // size since the last click.
    const auto rightClickInBox = [&] {
        const platform::Rect box = editor->GetTextBox()->GetBox();
        const QPoint at = Client(view_, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
        QTest::mouseMove(view_, at);
        QTest::mouseClick(view_, Qt::RightButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    };
    // Counts the dialogs that ran. The expectations inside the scripts would pass unnoticed if no
    // dialog opened at all.
    int runs = 0;
    {
        // Cancel leaves the box as it was.
        bvtest::ScriptedDialogs cancel([&](CScoreDialog& dialog) -> int {
            ++runs;
            auto* styles = dynamic_cast<CTextStylesDlg*>(&dialog);
            EXPECT_NE(styles, nullptr);
            if (styles) {
                EXPECT_EQ(styles->current, style);
            }
            EXPECT_TRUE(editor->HasTextBox()) << "the box stays while the dialog runs";
            return platform::IDCANCEL;
        });
        rightClickInBox();
    }
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(editor->HasTextBox());
    EXPECT_EQ(editor->GetTextBox()->GetStyle(), style);
    constexpr int kComposerStyle = 3;
    {
        bvtest::ScriptedDialogs choose([&](CScoreDialog& dialog) -> int {
            ++runs;
            auto* styles = dynamic_cast<CTextStylesDlg*>(&dialog);
            // Another kind of dialog is cancelled here; the style check after the click then
            // fails.
            if (!styles)
                return platform::IDCANCEL;
            EXPECT_TRUE(styles->GetDlgItem(CTextStylesDlg::IDC_LIST)->isEnabled()) << "a text may change";
            // Finds the row by the style number stored in its item data, so the test does not
            // depend on the order of the list.
            for (int r = 0; r < styles->List()->count(); ++r)
                if (styles->List()->item(r)->data(Qt::UserRole).toInt() == kComposerStyle)
                    styles->List()->setCurrentRow(r);
            return dialog.PressOK();
        });
        rightClickInBox();
    }
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(editor->HasTextBox()) << "the box stays open";
    EXPECT_EQ(editor->GetTextBox()->GetStyle(), kComposerStyle);
    EXPECT_EQ(editor->GetTextBox()->GetText().lines, std::vector<std::string>{"dolce"});
    // Typing on after the dialog shows that the box still takes keys and that its caret is still
    // behind "dolce".
    QTest::keyClicks(view_, " e");
    QTest::keyClick(view_, Qt::Key_Escape);
    EXPECT_FALSE(editor->HasTextBox());
    std::vector<CTextChunk*> texts;
    for (int i = 0; i < score_->GetPart(0)->GetSystemCount(); ++i)
        for (const auto& c : score_->GetPart(0)->GetSystemManager()->GetStaff(0)->GetMeasure(i)->Chunks())
            if (auto* t = dynamic_cast<CTextChunk*>(c.get()))
                texts.push_back(t);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Text().lines, std::vector<std::string>{"dolce e"});
    EXPECT_EQ(texts[0]->GetStyle(), kComposerStyle);
    // The typing before the dialog, the style change and the typing after it together count as one
    // step.
    EXPECT_EQ(doc_->GetUndoRecorder()->GetHistory()->GetUndoCount(), steps + 1);
    Undo();
    EXPECT_EQ(Bytes(), before);
}

// A lyric's box: the dialog opens with the list locked, so the syllable's style stays.
TEST_F(ScoreViewTextTest, ARightClickInALyricBoxOpensTheStylesLocked) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    ProgramDialogs installed;
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kLyric));
    Click(view_, CentreOf(view_, Head(0)));
    CScoreEditor* editor = view_->GetEditor();
    ASSERT_TRUE(editor->HasTextBox());
    QTest::keyClicks(view_, "la");
    const platform::Rect box = editor->GetTextBox()->GetBox();
    const QPoint at = Client(view_, (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    int runs = 0;
    {
        bvtest::ScriptedDialogs script([&](CScoreDialog& dialog) -> int {
            ++runs;
            // Compare the text box case above, where the same list is enabled.
            EXPECT_FALSE(dialog.GetDlgItem(CTextStylesDlg::IDC_LIST)->isEnabled());
            return platform::IDCANCEL;
        });
        QTest::mouseMove(view_, at);
        QTest::mouseClick(view_, Qt::RightButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(editor->HasTextBox());
    QTest::keyClick(view_, Qt::Key_Escape);
    // The syllable typed before the dialog survives the cancel and is stored on Escape.
    EXPECT_EQ(Syllable(0), "la ");
}

TEST_F(ScoreViewTextTest, BadInputIntoATextBoxLosesNothingAndIsOneStep) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    const std::vector<uint8_t> before = Bytes();
    const int32_t steps = doc_->GetUndoRecorder()->GetHistory()->GetUndoCount();
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kText));
    CBlockStaffRow* row = FirstRow(view_);
    Click(view_, ClientPoint(view_, row, row->GetWidth() / 3, 0x88010));
    CScoreEditor* editor = view_->GetEditor();
    ASSERT_TRUE(editor->HasTextBox());
    // Ten thousand characters, then binary text through the clipboard: control bytes and characters
    // the score cannot store are left out, line feeds split lines.
    const std::string many(10000, 'a');
    editor->PasteText(std::u32string(many.begin(), many.end()));
    // The length of 10 is needed because the bytes contain a zero, which would otherwise end the
    // string. Bytes 01, 00, 0D and 7F are dropped and 0A splits the line, leaving "xy" behind the
    // ten thousand letters and "z" with the two-byte é on the next line. The added U+4E2D is left
    // out.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("\x01x\0y\r\nz\x7f\xc3\xa9", 10) + QChar(0x4E2D));
    frame_->Commands().Execute(platform::ids::ID_EDIT_PASTE);
    ASSERT_TRUE(editor->HasTextBox());
    EXPECT_EQ(editor->GetTextBox()->GetText().lines, (std::vector<std::string>{many + "xy", "z\xc3\xa9"}));
    QTest::keyClick(view_, Qt::Key_Escape);
    // The direct paste and the paste command went into the same open box, so they make one step
    // between them.
    EXPECT_EQ(doc_->GetUndoRecorder()->GetHistory()->GetUndoCount(), steps + 1);
    Undo();
    EXPECT_EQ(Bytes(), before);
}

TEST_F(ScoreViewTextTest, ASlurDraggedOverThreeNotesRunsFromTheFirstToTheLast) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    const std::vector<uint8_t> before = Bytes();
    // The fixture starts without slurs, so the one found after the drag must be the one drawn.
    ASSERT_TRUE(Spans(kTagSlurData).empty());
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kLegato));
    ASSERT_NO_FATAL_FAILURE(DragOver(0, 2, false));
    const std::vector<CLongChunkData*> slurs = Spans(kTagSlurData);
    ASSERT_EQ(slurs.size(), 1u);
    EXPECT_EQ(slurs[0]->GetBeginMarker()->GetMeasure(), events_[0]->GetMeasure());
    // The markers bracket the notes: with both events at position 96 of their measures, the slur
    // would begin at 95 and end at 97. Positions count within a measure, so the measures are
    // compared too.
    EXPECT_EQ(At(slurs[0]->GetBeginMarker()), events_[0]->GetPosition() - 1);
    ASSERT_NE(slurs[0]->GetEndMarker(), nullptr);
    // It ends on the last note the band took, not on a note of a line below.
    EXPECT_EQ(slurs[0]->GetEndMarker()->GetMeasure(), events_[2]->GetMeasure());
    EXPECT_EQ(At(slurs[0]->GetEndMarker()), events_[2]->GetPosition() + 1);
    Undo();
    EXPECT_EQ(Bytes(), before);
}

TEST_F(ScoreViewTextTest, AHairpinOverARectangleKeepsClearOfTheStaffOnTheSideTheBandWasDragged) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    const std::vector<uint8_t> before = Bytes();
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kFirstHairpin));
    ASSERT_NO_FATAL_FAILURE(DragOver(1, 3, false));
    std::vector<CLongChunkData*> hairpins = Spans(kTagHairpinData);
    ASSERT_EQ(hairpins.size(), 1u);
    EXPECT_EQ(hairpins[0]->GetKind(), 1);
    EXPECT_GE(hairpins[0]->GetBaseHeight(), 0x8800E00) << "above the notes, clear of the top line";
    ASSERT_NE(hairpins[0]->GetBeginMarker(), nullptr);
    ASSERT_NE(hairpins[0]->GetEndMarker(), nullptr);
    Undo();
    EXPECT_EQ(Bytes(), before);
    // Dragged upward it goes below the notes.
    ASSERT_NO_FATAL_FAILURE(DragOver(1, 3, true));
    // Fetched again, since the earlier list points to the hairpin that the undo took back.
    hairpins = Spans(kTagHairpinData);
    ASSERT_EQ(hairpins.size(), 1u);
    EXPECT_LE(hairpins[0]->GetBaseHeight(), 0x87FFA00);
}

TEST_F(ScoreViewTextTest, OneNoteTakesATrillButNoSlur) {
    ASSERT_NO_FATAL_FAILURE(OpenMelody());
    const std::vector<uint8_t> before = Bytes();
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kLegato));
    // DragOver still requires the press to start a span drag, so the slur is refused only after
    // that, not at the press.
    ASSERT_NO_FATAL_FAILURE(DragOver(0, 0, false));
    EXPECT_TRUE(Spans(kTagSlurData).empty());
    EXPECT_EQ(Bytes(), before) << "a refused span records nothing";
    ASSERT_NO_FATAL_FAILURE(ChooseTool(tool::kTrill));
    ASSERT_NO_FATAL_FAILURE(DragOver(0, 0, false));
    // The same band over the same single note is enough for a trill.
    EXPECT_EQ(Spans(kTagTrillData).size(), 1u);
}

} // namespace
