// The instrument templates dialog answered in place of its modal loop: its cells and editors, the colour
// strip and its colour memory, the default files, and OK as one undo step of the score.
#include "dialogs/ui/InstrumentTemplatesDlg.h"
#include "midiviews/InstrumentNames.h"
#include "score/SideFiles.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using platform::IDCANCEL;
using platform::IDOK;
using D = CInstrumentTemplatesDialog;

// A table of three melodic templates and a drum, as a score would hold it.
CInstrumentTemplateTable SmallTable() {
    CInstrumentTemplateTable table{std::string()};
    const char* names[] = {"Flute", "Oboe", "Violin", "Kit"};
    const int programs[] = {73, 68, 40, 0};
    for (int i = 0; i < 4; ++i) {
        table.AddRow();
        table.SetInstrumentTemplateName(i, names[i]);
        table.At(i).program = static_cast<int16_t>(programs[i]);
        table.At(i).colour = 0x00FF00FFu;
    }
    table.At(2).transposition = -2;
    table.At(3).percussion = 1;
    table.At(3).program = 42;
    table.SetSchemes(0, kGeneralMidiDrumScheme);
    return table;
}

struct Dialog {
    bvtest::UserDataHome home;
    D dialog{nullptr, SideFileFolder()};
    Dialog() {
        dialog.table = SmallTable();
        dialog.OnInitDialog();
        dialog.resize(dialog.sizeHint());
        dialog.show();
    }
};

QLineEdit* TextEditor(D& d) {
    return static_cast<QLineEdit*>(d.GetDlgItem(D::IDC_TEXT_EDITOR));
}

TEST(InstrumentTemplatesDialog, AddOpensTheNewNameAndEnterStoresItThenCloses) {
    Dialog f;
    D& d = f.dialog;
    d.OnAdd();
    ASSERT_TRUE(d.IsEditing());
    EXPECT_EQ(d.EditingColumn(), D::kName);
    EXPECT_FALSE(d.GetDlgItem(D::IDC_ADD)->isEnabled());
    EXPECT_FALSE(d.List()->isEnabled());
    TextEditor(d)->setText("Cornet in Bb and a name too long");
    // The first Enter commits the editor and keeps the dialog open; the second closes it.
    EXPECT_EQ(d.PressOK(), 0);
    EXPECT_FALSE(d.IsEditing());
    EXPECT_TRUE(d.List()->isEnabled());
    ASSERT_EQ(d.table.Count(), 5);
    const std::array<QString, 4> row = d.RowTexts(4);
    EXPECT_EQ(row[0], QStringLiteral("Cornet in Bb and a name t"));
    EXPECT_EQ(row[1], QStringLiteral("Pia"));
    EXPECT_EQ(row[2].toStdString(), GetInstrumentName(0, 0));
    EXPECT_EQ(row[3], QStringLiteral("0"));
    EXPECT_EQ(d.List()->RowColour(4), 0u);
    EXPECT_EQ(d.PressOK(), IDOK);
    std::string name;
    EXPECT_TRUE(d.GetSelectedName(name));
    EXPECT_EQ(name, "Cornet in Bb and a name t");
}

TEST(InstrumentTemplatesDialog, SchemesNameTheInstrumentsAndDrumsHaveNoTransposition) {
    Dialog f;
    D& d = f.dialog;
    d.OnInstrumentScheme(4); // Numeric: the program + 1
    EXPECT_EQ(d.RowTexts(0)[2].toStdString(), GetInstrumentName(73, 4));
    EXPECT_TRUE(d.RowTexts(0)[2].contains(QStringLiteral("74")));
    EXPECT_TRUE(d.RowTexts(2)[2].contains(QStringLiteral("41")));
    EXPECT_EQ(d.RowTexts(2)[3], QStringLiteral("-2"));
    EXPECT_EQ(static_cast<QComboBox*>(d.GetDlgItem(D::IDC_PROGRAM_EDITOR))->itemText(0).toStdString(),
              GetInstrumentName(0, 4));
    EXPECT_TRUE(d.IsPercussionRow(3));
    EXPECT_EQ(d.RowTexts(3)[2].toStdString(), GetInstrumentOrDrumName(42, kGeneralMidiDrumScheme));
    EXPECT_TRUE(d.RowTexts(3)[3].isEmpty());
    // A click on the drum's transposition while another cell is edited commits that one and opens nothing.
    d.OpenEditor(D::kAbbreviation, 0);
    TextEditor(d)->setText("Fl.");
    const QRect drumRow = d.List()->visualItemRect(d.List()->item(3));
    d.ClickAt(QPoint(d.ColumnLeft(D::kTranspose) + 4, drumRow.center().y()));
    EXPECT_FALSE(d.IsEditing());
    EXPECT_EQ(d.table.GetInstrumentTemplateAbbreviation(0), "Fl.");
    // The melodic row's transposition opens its list, at 24 - transposition.
    const QRect violin = d.List()->visualItemRect(d.List()->item(2));
    d.ClickAt(QPoint(d.ColumnLeft(D::kTranspose) + 4, violin.center().y()));
    ASSERT_TRUE(d.IsEditing());
    auto* transpose = static_cast<QComboBox*>(d.GetDlgItem(D::IDC_TRANSPOSE_EDITOR));
    EXPECT_EQ(transpose->currentIndex(), 26);
    transpose->setCurrentIndex(0);
    // Cancel while editing drops the edit and keeps the dialog.
    d.reject();
    EXPECT_FALSE(d.IsEditing());
    EXPECT_EQ(d.table.At(2).transposition, -2);
    EXPECT_TRUE(d.isVisible());
}

TEST(InstrumentTemplatesDialog, AColourChangesOneBarAndReachesTheScoreOnlyAtOk) {
    treefix::TreeDocument doc;
    CScore& score = *doc.score;
    score.SetInstrumentTemplates(SmallTable());
    const CInstrumentTemplateTable before = score.InstrumentTemplates();
    const uint32_t green = 0x0000FF00u;
    CBVColorDlg::SetScript([green](CBVColorDlg& c) {
        c.color = green;
        return IDOK;
    });
    auto pickRow3 = [](CScoreDialog& base) {
        auto& d = static_cast<D&>(base);
        d.OnStripDoubleClick(3);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(d.List()->RowColour(row), 0x00FF00FFu) << row;
        EXPECT_EQ(d.List()->RowColour(3), 0x0000FF00u);
        return 0;
    };
    {
        bvtest::ScriptedDialogs script([&](CScoreDialog& d) {
            pickRow3(d);
            return IDCANCEL;
        });
        EXPECT_FALSE(EditInstrumentTemplates(score, doc.recorder));
    }
    EXPECT_EQ(score.InstrumentTemplates(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), 0);
    {
        bvtest::ScriptedDialogs script([&](CScoreDialog& d) {
            pickRow3(d);
            static_cast<D&>(d).OnInstrumentScheme(1);
            return d.PressOK();
        });
        EXPECT_TRUE(EditInstrumentTemplates(score, doc.recorder));
    }
    CBVColorDlg::SetScript({});
    EXPECT_EQ(score.InstrumentTemplates().At(3).colour, green);
    EXPECT_EQ(score.InstrumentTemplates().At(2).colour, 0x00FF00FFu);
    EXPECT_EQ(score.InstrumentTemplates().InstrumentScheme(), 1);
    EXPECT_EQ(doc.history.GetUndoCount(), 1);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(score.InstrumentTemplates(), before);
}

TEST(InstrumentTemplatesDialog, TheColourMemoryKeepsSixteenAndReplacesTheFirstWhenFull) {
    CBVColorDlg::ResetCustomColors();
    const auto& memory = CBVColorDlg::CustomColors();
    EXPECT_EQ(memory[0], 0x00F0FFFFu); // (255, 255, 240)
    EXPECT_EQ(memory[7], CBVColorDlg::kEmpty);
    CBVColorDlg opened(0xFF000080u); // the top byte is no part of the colour
    EXPECT_EQ(opened.color, 0x80u);
    EXPECT_EQ(memory[7], 0x80u);
    CBVColorDlg::RememberCustomColor(0x80u); // kept already
    EXPECT_EQ(memory[8], CBVColorDlg::kEmpty);
    for (uint32_t c = 1; c <= 8; ++c)
        CBVColorDlg::RememberCustomColor(c);
    EXPECT_EQ(memory[15], 8u);
    CBVColorDlg::RememberCustomColor(9u);
    EXPECT_EQ(memory[0], 9u);
    CBVColorDlg::ResetCustomColors();
}

TEST(InstrumentTemplatesDialog, TheDefaultFilesAndTheBoxForAllFutureFiles) {
    Dialog f;
    D& d = f.dialog;
    const std::string user = f.home.Path("instemp.def");
    // "Default" with no user file: the factory set, which becomes the user's.
    d.OnDefault();
    EXPECT_EQ(d.table.Count(), 17);
    EXPECT_EQ(d.List()->count(), 17);
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(user)));
    // The box writes the user file at OK even when nothing changed.
    QFile::remove(QString::fromStdString(user));
    d.CheckDlgButton(D::IDC_FOR_ALL_FILES, 1);
    EXPECT_EQ(d.PressOK(), IDOK);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(user)));
    // A damaged user file: told once, the factory set shown, the file left as it was.
    const QByteArray damaged = "2, 0, 7,\n        5, nonsense\n";
    f.home.Write(damaged, "instemp.def");
    bvtest::Responder().Clear();
    d.OnDefault();
    d.OnDefault();
    EXPECT_EQ(d.table.Count(), 17);
    EXPECT_EQ(bvtest::Responder().Messages().size(), 1u);
    QFile file(QString::fromStdString(user));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    file.close();
    // "Reset Default" is the user's own choice to replace it.
    d.OnResetDefault();
    CInstrumentTemplateTable reread{std::string()};
    EXPECT_TRUE(reread.LoadUserFile(SideFileFolder()));
    EXPECT_EQ(reread.Count(), 17);
    bvtest::Responder().Clear();
}

TEST(InstrumentTemplatesDialog, AFullTableAddsNothing) {
    Dialog f;
    D& d = f.dialog;
    while (d.table.Count() < CInstrumentTemplateTable::kMaxTemplates)
        d.table.AddRow();
    d.OnInitDialog();
    EXPECT_FALSE(d.GetDlgItem(D::IDC_ADD)->isEnabled());
    d.OnAdd();
    EXPECT_FALSE(d.IsEditing());
    EXPECT_EQ(d.List()->count(), CInstrumentTemplateTable::kMaxTemplates);
}

TEST(InstrumentTemplatesDialog, TextsFit) {
    bvtest::UserDataHome home;
    D dialog;
    dialog.table = SmallTable();
    bvtest::ExpectTextsFit(dialog, "Instrument Templates");
}

} // namespace
