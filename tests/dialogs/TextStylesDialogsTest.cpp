// The text styles dialog and its command answered in place of their modal loops: removal moves the texts
// to the default style, new and imported styles are appended, locked mode, and one undo step.
#include "dialogs/ui/TextStylesDlg.h"
#include "notation/TextChunk.h"
#include "platform/UiService.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QListWidget>
#include <gtest/gtest.h>

namespace {

using bvtest::ScriptedDialogs;
using bvtest::UserDataHome;
using platform::IDCANCEL;
using platform::IDOK;

// The tests run the text styles command and its dialogs through scripted callbacks: each callback
// receives the opened dialog, works its controls and returns the result the modal loop would have
// given. The fixture puts one text of each style into a measure, so the texts' style numbers after
// a command show which of them moved. Saved forms of the document are compared to prove that a
// cancel or an undo restored everything. Scripts and the font answer work only while their objects
// live, so they must be declared before the call that opens a dialog.
tagETextStyle Style(const char* name, int32_t height) {
    tagETextStyle s;
    s.SetName(name);
    platform::FontDesc font;
    font.faceName = "Arial";
    font.height = height;
    s.SetFontDesc(font);
    return s;
}

// Answers the font dialog with a height and a colour while it lives.
class FontAnswer {
public:
    explicit FontAnswer(int32_t height, uint32_t colour = 0x0000FF) {
        SetTextStyleFontChooser([height, colour](tagETextStyle& style) {
            // Starting from the style's own description keeps the face name; only the height is
            // replaced.
            platform::FontDesc font = style.GetFontDesc();
            font.height = height;
            style.SetFontDesc(font);
            style.colour = colour;
            return true;
        });
    }
    // An empty chooser is put back so that this answer does not reach later tests.
    ~FontAnswer() { SetTextStyleFontChooser({}); }
};

// A score with styles 5 to 8 and a text of each style 0 to 8 in its first measure.
class TextStyles : public ::testing::Test {
protected:
    void SetUp() override {
        treefix::RegisterKinds();
        doc.AddPart(1, 1);
        // These follow the five standard styles 0 to 4, so "own 5" gets index 5. Each height
        // differs too: -15 for 5 down to -18 for 8.
        for (int k = 5; k <= 8; ++k)
            doc.score->TextStyles().Add(Style(("own " + std::to_string(k)).c_str(), -10 - k));
        CMeasure* m = doc.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
        for (int style = 0; style <= 8; ++style) {
            auto text = std::make_unique<CTextChunk>(TakeNextId(doc.counter));
            text->SetText(CStyledText("text " + std::to_string(style), style));
            // The pointer is taken before the move, because the measure owns the text afterwards;
            // the list only observes it.
            texts.push_back(text.get());
            m->AddChunkDirect(std::move(text));
        }
    }
    // The order is that of creation, so entry k belongs to the text that started with style k.
    std::vector<int> Styles() const {
        std::vector<int> out;
        for (const CTextChunk* t : texts)
            out.push_back(t->GetStyle());
        return out;
    }
    // Rows are matched by the style index stored in the item, not by their position. With no match
    // the current row stays as it was.
    void Pick(CTextStylesDlg& dialog, int index) {
        for (int row = 0; row < dialog.List()->count(); ++row)
            if (dialog.List()->item(row)->data(Qt::UserRole).toInt() == index)
                dialog.List()->setCurrentRow(row);
    }

    UserDataHome home;
    treefix::TreeDocument doc;
    std::vector<CTextChunk*> texts;
};

TEST_F(TextStyles, RemovedStylesMoveTheirTextsToTheDefaultInOneStep) {
    const auto before = doc.Save();
    // This is a copy, so it still holds the old styles when compared after the command.
    const CETextStyleMgr table = doc.score->TextStyles();
    {
        ScriptedDialogs cancel([this](CScoreDialog& d) {
            Pick(static_cast<CTextStylesDlg&>(d), 6);
            static_cast<CTextStylesDlg&>(d).OnRemove();
            return IDCANCEL;
        });
        EXPECT_EQ(RunTextStylesCommand(*doc.score, doc.recorder, 0, false), -1);
    }
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);

    // Messages of the cancelled run are dropped, so the count below covers the second run alone.
    bvtest::Responder().Clear();
    ScriptedDialogs script([this](CScoreDialog& d) {
        auto& dialog = static_cast<CTextStylesDlg&>(d);
        // A standard style stays.
        Pick(dialog, 2);
        dialog.OnRemove();
        Pick(dialog, 6);
        dialog.OnRemove();
        // Style 7 now stands at working index 6.
        EXPECT_EQ(dialog.current, 6);
        EXPECT_EQ(dialog.Working().GetAt(6).Name(), "own 7");
        // No new pick is needed: the current index stayed at 6, where "own 7" has moved up, so
        // this removes that style.
        dialog.OnRemove();
        return dialog.PressOK();
    });
    EXPECT_EQ(RunTextStylesCommand(*doc.score, doc.recorder, 0, false), 6);
    // Texts 6 and 7 fall back to 0. Text 8 keeps 8, although "own 8" had moved to index 6 in the
    // dialog's working copy.
    EXPECT_EQ(Styles(), (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 0, 8}));
    // The removed entries stay in the table at their indexes.
    EXPECT_EQ(doc.score->TextStyles(), table);
    const auto shown = bvtest::Responder().Messages();
    // Three calls of OnRemove gave three messages, the first being the refusal for style 2. The
    // assertion stops the test before a missing entry is read.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].text.find("You cannot delete standard"), std::string::npos);
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
    EXPECT_EQ(doc.history.GetCurrent()->captionId, 44128);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
}

TEST_F(TextStyles, NewStylesAreAppendedUnderAFreeName) {
    FontAnswer font(-30);
    int asked = 0;
    ScriptedDialogs script([&asked](CScoreDialog& d) {
        // One script answers both dialogs: OnNewStyle opens the name dialog while the outer
        // callback is still running, so the cast tells them apart.
        if (auto* name = dynamic_cast<CTextStylesNewDlg*>(&d)) {
            // Taken in other letter case, empty, then free and too long.
            const std::string answers[] = {"OWN 5", "", std::string(70, 'n')};
            // A refused name brings the script back with the next answer. The limit of 2 keeps the
            // index inside the three answers if it is asked more often.
            name->SetDlgItemText(CTextStylesNewDlg::IDC_NAME, answers[std::min(asked++, 2)]);
            return name->PressOK();
        }
        auto& dialog = static_cast<CTextStylesDlg&>(d);
        dialog.OnNewStyle();
        return dialog.PressOK();
    });
    // The table held indexes 0 to 8, so the new style gets 9 and is returned in place of the 5
    // passed in.
    EXPECT_EQ(RunTextStylesCommand(*doc.score, doc.recorder, 5, false), 9);
    EXPECT_EQ(asked, 3);
    const CETextStyleMgr& styles = doc.score->TextStyles();
    ASSERT_EQ(styles.GetSize(), 10);
    // The 70 letters typed are cut to 63.
    EXPECT_EQ(styles.GetAt(9).Name(), std::string(63, 'n'));
    EXPECT_EQ(styles.GetAt(9).GetFontDesc().height, -30);
    EXPECT_EQ(styles.GetAt(9).colour, 0x0000FFu);
}

TEST_F(TextStyles, LockedModeChangesTheFontAndStylesTheSelection) {
    FontAnswer font(-40, 0x00FF00);
    // Only this text is selected, so it alone should go from style 1 to 7, while text 2 keeps its
    // style.
    texts[1]->Select();
    ScriptedDialogs script([](CScoreDialog& d) {
        auto& dialog = static_cast<CTextStylesDlg&>(d);
        EXPECT_FALSE(dialog.GetDlgItem(CTextStylesDlg::IDC_LIST)->isEnabled());
        EXPECT_FALSE(dialog.GetDlgItem(CTextStylesDlg::IDC_NEW)->isEnabled());
        EXPECT_FALSE(dialog.GetDlgItem(CTextStylesDlg::IDC_REMOVE)->isEnabled());
        dialog.OnChangeFont();
        return dialog.PressOK();
    });
    EXPECT_EQ(RunTextStylesCommand(*doc.score, doc.recorder, 7, true), 7);
    EXPECT_EQ(doc.score->TextStyles().GetAt(7).GetFontDesc().height, -40);
    EXPECT_EQ(doc.score->TextStyles().GetAt(7).Name(), "own 7");
    EXPECT_EQ(texts[1]->GetStyle(), 7);
    EXPECT_EQ(texts[2]->GetStyle(), 2);
}

TEST_F(TextStyles, LibraryStylesAreImportedOnceAndRemovalsUndoneByCancel) {
    {
        CETextStyleLib library;
        library.RemoveAll();
        library.Add(Style("lib a", -12));
        // An exact copy of a style the score already has, there to be skipped by the import.
        library.Add(doc.score->TextStyles().GetAt(6));
        library.Add(Style("lib b", -14));
    }
    // Removing in the chooser and cancelling keeps the styles, at the library's end.
    ScriptedDialogs cancel([](CScoreDialog& d) {
        auto& chooser = static_cast<CTextStylesLibDialog&>(d);
        chooser.List()->findItems("lib a", Qt::MatchExactly).front()->setSelected(true);
        chooser.OnRemove();
        EXPECT_EQ(chooser.List()->count(), 2);
        return IDCANCEL;
    });
    // The dialogs work on this copy, which leaves the score's own table alone.
    CETextStyleMgr styles = doc.score->TextStyles();
    {
        CTextStylesDlg dialog(styles, "");
        dialog.OnInitDialog();
        dialog.OnImport();
    }
    {
        CETextStyleLib library;
        // The order is now "own 6", "lib b", "lib a": the cancelled removal put its style back
        // behind the two that stayed.
        ASSERT_EQ(library.GetSize(), 3);
        EXPECT_EQ(library.GetAt(2).Name(), "lib a");
    }
    // The cancelling script is still in scope here, but this later one answers the next import.
    ScriptedDialogs choose([](CScoreDialog& d) {
        auto& chooser = static_cast<CTextStylesLibDialog&>(d);
        for (int row = 0; row < chooser.List()->count(); ++row)
            chooser.List()->item(row)->setSelected(true);
        return chooser.PressOK();
    });
    CTextStylesDlg dialog(styles, "");
    dialog.OnInitDialog();
    dialog.OnImport();
    // The style equal to the score's own 6 is not added again.
    ASSERT_EQ(dialog.Working().GetSize(), 11);
    // The new styles follow the nine existing ones in library order: of three chosen, two are
    // added, at 9 and 10.
    EXPECT_EQ(dialog.Working().GetAt(9).Name(), "lib b");
    EXPECT_EQ(dialog.Working().GetAt(10).Name(), "lib a");
}

// The dialogs are only constructed and measured, never run, so empty style tables are enough and
// no score is needed.
TEST(TextStylesLayout, TheDialogsFitTheirTexts) {
    UserDataHome home;
    CETextStyleMgr styles;
    CTextStylesDlg dialog(styles, "Let's make music!");
    bvtest::ExpectTextsFit(dialog, "Text Styles");
    CTextStylesNewDlg name;
    bvtest::ExpectTextsFit(name, "New style");
    CETextStyleMgr library;
    CTextStylesLibDialog chooser(library);
    bvtest::ExpectTextsFit(chooser, "Text Style Library");
}

} // namespace
