// The guitar-chord dialogs answered in place of their modal loops: the editor sheet's mouse tools and Add,
// the dialog's label, browsing and library file, and the chord symbols the editor makes through them.
#include "dialogs/ui/GuitarChordDlgs.h"
#include "dialogs/ui/ScoreEditorDialogs.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "platform/StringTable.h"
#include "platform/ui/CursorLibrary.h"
#include "render/PagePicture.h"
#include "score/HitRect.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/editing/PianoEditor.h"
#include "tests/interchange/MusicXmlFixtures.h"
#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using bvtest::ScriptedDialogs;
using bvtest::UserDataHome;
using platform::IDCANCEL;
using platform::IDOK;
using Word = uint16_t;

// Runs the guitar-chord dialogs without a user: a ScriptedDialogs callback stands in for DoModal,
// is handed whichever dialog opens, and returns that dialog's result. The sheet tests click the
// diagram at points computed from its own layout and then read the packed word of each string. The
// dialog tests browse a small library in a temporary data home, and the editor tests follow a
// chord from the dialogs into the score, the library file, the page picture, MusicXML, ZAZ and
// undo. The current tool and the last chord are shared between dialogs, so a test sets the tool it
// needs before it clicks.
constexpr Word kPlayed = CGuitarChordData::kMarkPlayed;
constexpr Word kMuted = CGuitarChordData::kMarkMuted;
// A string's word packs several parts: the marker's row in the low bits, the barre's row from bit
// 8 and the barre's last string, counted from 0, from bit 12. The barre is stored on the string
// where it starts.
constexpr Word kBarre = CGuitarChordData::kBarreStart;

// Supplies the document preferences to a chord that belongs to no score, so that settings such as
// the diagram scale can be read and written.
struct DocPrefs : IPropertiesOwner {
    DocPrefs() { DefineDocumentPreferences(*this); }
};

// A chord with an empty six-by-five diagram.
CGuitarChordData Chord(uint8_t root, const char* quality = "") {
    CGuitarChordData c;
    c.root = root;
    c.SetQuality(quality);
    c.grid = CGuitarChordData::kDefaultGrid;
    // The field also carries the kPrimary bit, so a plain 1 means the first fret with that bit
    // clear.
    c.firstFret = 1;
    return c;
}

// A point on string `s` in row `r` of the diagram (row 0 lies above the first fret line).
QPoint At(const CGuchCtrl& control, int s, int r) {
    // The line positions are asked for on every call, so a point fits the control's present size;
    // resize the diagram before computing points, not after.
    std::vector<int> xs, ys;
    control.Layout(xs, ys);
    // ASSERT_EQ can't be used in a function that returns a value, so the sizes are only expected
    // here and the test below keeps a wrong layout from being indexed out of range.
    EXPECT_EQ(xs.size(), 6u);
    EXPECT_EQ(ys.size(), 5u);
    if (xs.size() != 6 || ys.size() != 5)
        return {};
    // Row r lies halfway between lines r - 1 and r: with lines at 40 and 80, row 1 gives 60. Five
    // lines allow rows 1 to 4, and row 0 is two pixels above the first line.
    return {xs[size_t(s)], r == 0 ? ys[0] - 2 : (ys[size_t(r) - 1] + ys[size_t(r)]) / 2};
}

// Draws x 3 2 0 1 0 and a barre over strings 1 to 5 at the first fret.
void DrawChord(CGuchCtrl& diagram) {
    // A fixed size keeps the clicks independent of whatever size the sheet gave the diagram.
    diagram.resize(240, 240);
    const struct {
        guch::Tool tool;
        // Mute clicks must use row 0, since lower down that tool turns into the string tool. A
        // string marker in row 0 stands for the open string.
        int string, row;
    } clicks[] = {{guch::kMuteMarker, 0, 0}, {guch::kStringMarker, 1, 3}, {guch::kStringMarker, 2, 2},
                  {guch::kMuteMarker, 3, 0}, {guch::kStringMarker, 4, 1}, {guch::kStringMarker, 5, 0}};
    for (const auto& c : clicks) {
        guch::SetCurrentTool(c.tool);
        diagram.LeftDown(At(diagram, c.string, c.row));
    }
    // The barre comes last and joins the word string 1 already has, so its marker in row 3 remains
    // beside the barre in row 1.
    guch::SetCurrentTool(guch::kBarreMarker);
    diagram.LeftDown(At(diagram, 1, 1));
    diagram.MoveTo(At(diagram, 5, 1));
    diagram.LeftUp();
}

TEST(GuitarChordSheet, MouseToolsMarkStringsAndDrawBarres) {
    DocPrefs prefs;
    CGuchEditSheet sheet(nullptr);
    sheet.chord.SetChordData(Chord(1));
    sheet.chord.SetPropertiesOwner(&prefs);
    sheet.OnInitDialog();
    CGuchCtrl& diagram = *sheet.FretsPage()->Diagram();
    diagram.resize(240, 240);
    // Returns a copy of the word at the moment of the call, so each check sees what the latest
    // mouse event left.
    const auto word = [&](int s) { return sheet.chord.Chord().strings[size_t(s)]; };

    // The mute tool below the top row turns into the string tool.
    guch::SetCurrentTool(guch::kMuteMarker);
    diagram.LeftDown(At(diagram, 1, 2));
    // The switch changes the shared tool, not just this click, which is why the mute tool has to
    // be chosen again below.
    EXPECT_EQ(guch::CurrentTool(), guch::kStringMarker);
    EXPECT_EQ(word(1), kPlayed | 2);
    guch::SetCurrentTool(guch::kMuteMarker);
    diagram.LeftDown(At(diagram, 0, 0));
    EXPECT_EQ(word(0), kMuted);
    EXPECT_EQ(guch::CurrentTool(), guch::kMuteMarker);

    // A barre keeps the start string's marker and reaches only strings at or beyond its start.
    guch::SetCurrentTool(guch::kBarreMarker);
    diagram.LeftDown(At(diagram, 1, 1));
    diagram.MoveTo(At(diagram, 0, 1));
    // Dragging back to string 0 sets no last string, so bits 12 and up stay clear while the
    // barre's row 1 is already stored.
    EXPECT_EQ(word(1), kPlayed | 2 | kBarre | (1 << 8));
    diagram.MoveTo(At(diagram, 5, 1));
    diagram.LeftUp();
    // The marker's row 2 and the barre's row 1 live side by side, and the drag to string 5 adds 5
    // << 12.
    EXPECT_EQ(word(1), kPlayed | 2 | kBarre | (1 << 8) | (5 << 12));
    // Released on its own start string, it disappears.
    diagram.LeftDown(At(diagram, 3, 3));
    diagram.LeftUp();
    EXPECT_EQ(word(3), 0);

    // The right button clears marker and barre.
    diagram.RightDown(At(diagram, 1, 4));
    EXPECT_EQ(word(1), 0);
    EXPECT_EQ(word(0), kMuted);
}

TEST(GuitarChordSheet, ClearCopyPasteAndTheListsKeepTheirParts) {
    CGuchEditSheet sheet(nullptr);
    CGuitarChordData start = Chord(1);
    start.firstFret = 3 | CGuitarChordData::kPrimary;
    start.strings[0] = kPlayed | 2;
    sheet.chord.SetChordData(start);
    sheet.OnInitDialog();
    CGuchFretsDlg& frets = *sheet.FretsPage();
    // Copying precedes clearing so that the paste at the end has the full chord to bring back.
    frets.OnCopy();
    frets.OnClearAll();
    // Clearing empties the strings only; the grid and the position, with its primary bit, stay as
    // they were.
    EXPECT_EQ(sheet.chord.Chord().grid, start.grid);
    EXPECT_EQ(sheet.chord.Chord().firstFret, start.firstFret);
    EXPECT_EQ(sheet.chord.Chord().strings[0], 0);
    frets.OnGrid(3); // 4 x 4
    EXPECT_EQ(sheet.chord.Chord().grid, 69);
    // The argument is a row of the position list, not a fret: row 10 is the twelfth fret.
    frets.OnPosition(10); // 12 Fr, the primary bit stays
    EXPECT_EQ(sheet.chord.Chord().firstFret, 12 | CGuitarChordData::kPrimary);
    frets.OnPaste();
    // Paste replaces the whole chord, so the grid and position chosen in between are undone along
    // with the cleared strings.
    EXPECT_EQ(sheet.chord.Chord(), start);
}

TEST(GuitarChordSheet, AddIsOfferedOnlyForANewChordAndAsksForAKnownLabel) {
    CGuchLibrary library;
    CGuitarChordChunk known;
    CGuitarChordData record = Chord(5, "min");
    record.strings[2] = kPlayed | 1;
    known.SetChordData(record);
    library.Append(known);
    CGuchEditSheet sheet(&library);
    sheet.chord.SetChordData(record);
    sheet.OnInitDialog();
    // The sheet opens on a record equal to the one in the library, so there is nothing new to add.
    EXPECT_FALSE(sheet.AddEnabled());
    CGuchCtrl& diagram = *sheet.FretsPage()->Diagram();
    diagram.resize(240, 240);
    guch::SetCurrentTool(guch::kStringMarker);
    // One more marker makes a different diagram under the same label: Add becomes available, but
    // the label is already known and must be asked about.
    diagram.LeftDown(At(diagram, 4, 2));
    EXPECT_TRUE(sheet.AddEnabled());

    bvtest::Responder().Clear();
    // The answer is queued before OnAdd because the question is asked and answered inside that
    // call.
    bvtest::Responder().QueueAnswer(platform::IDNO);
    sheet.OnAdd();
    EXPECT_EQ(library.GetSize(), 1);
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 1u);
    // Without a document the short tonality form names it.
    EXPECT_NE(shown[0].text.find("label 'Gm'"), std::string::npos) << shown[0].text;
    bvtest::Responder().QueueAnswer(platform::IDYES);
    int readyShown = 0;
    {
        // The chord that went in is confirmed by "Ready", which closes itself.
        ScriptedDialogs ready([&readyShown](CScoreDialog& d) {
            auto* popup = dynamic_cast<CGuchPopupDlg*>(&d);
            EXPECT_NE(popup, nullptr);
            // EXPECT_NE doesn't stop the script, so the null check is repeated; the comparison
            // counts as 1 only when the popup has the expected time.
            readyShown += popup && popup->Milliseconds() == CGuchEditSheet::kReadyMilliseconds;
            return IDOK;
        });
        sheet.OnAdd();
    }
    EXPECT_EQ(readyShown, 1);
    EXPECT_EQ(library.GetSize(), 2);
    EXPECT_EQ(sheet.added, 1);
    // The chord just added now has an equal in the library, which turns Add off again.
    EXPECT_FALSE(sheet.AddEnabled());
    // The Add button keeps the sheet open.
    EXPECT_EQ(sheet.PressOK(), 0);
}

TEST(GuitarChordSheet, ReadyClosesItselfWithinItsClampedTime) {
    const struct {
        int asked;
        int kept;
    } cases[] = {{0, 100}, {99, 100}, {100, 100}, {500, 500}, {5000, 5000}, {5001, 5000}, {-7, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(CGuchPopupDlg::ClampTime(c.asked), c.kept) << c.asked;
    // No script: the real modal loop runs and the popup's own timer ends it with OK.
    CGuchPopupDlg popup(1);
    // The 1 asked for is raised to the shortest time, 100 ms, so the real loop below ends quickly.
    EXPECT_EQ(popup.Milliseconds(), CGuchPopupDlg::kShortest);
    EXPECT_EQ(popup.DoModal(), IDOK);
    EXPECT_EQ(popup.GetDlgItemText(CGuchPopupDlg::IDC_TEXT), "Ready");
    EXPECT_TRUE(popup.windowFlags() & Qt::FramelessWindowHint);
}

TEST(GuitarChordSheet, TheDiagramShowsTheCurrentToolsCursorAndTheButtonsTheirPictures) {
    CGuchEditSheet sheet(nullptr);
    sheet.chord.SetChordData(Chord(1));
    sheet.OnInitDialog();
    CGuchFretsDlg& frets = *sheet.FretsPage();
    CGuchCtrl& diagram = *frets.Diagram();
    diagram.resize(240, 240);
    // Each tool's cursor is a picture of its own, registered under the tool's id.
    QImage seen[3];
    const guch::Tool tools[] = {guch::kStringMarker, guch::kMuteMarker, guch::kBarreMarker};
    for (int t = 0; t < 3; ++t) {
        frets.OnTool(tools[t]);
        // One number serves as the tool, the id of its cursor and the id of its button, as the
        // checks in this loop rely on.
        EXPECT_TRUE(platform::HasCursor(tools[t]));
        EXPECT_EQ(diagram.cursor().shape(), Qt::BitmapCursor) << t;
        seen[t] = diagram.cursor().pixmap().toImage();
        EXPECT_FALSE(seen[t].isNull()) << t;
        EXPECT_EQ(frets.IsDlgButtonChecked(tools[t]), 1) << t;
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    // Drawing a barre shows the drag cursor until the button goes up; the right button shows the arrow.
    diagram.LeftDown(At(diagram, 1, 1));
    // The loop ended on the barre tool, so seen[2] is the cursor to which the drag must return.
    EXPECT_NE(diagram.cursor().pixmap().toImage(), seen[2]);
    diagram.LeftUp();
    EXPECT_EQ(diagram.cursor().pixmap().toImage(), seen[2]);
    diagram.RightDown(At(diagram, 1, 1));
    EXPECT_EQ(diagram.cursor().shape(), Qt::ArrowCursor);
    // An id nobody registered gives the arrow.
    EXPECT_FALSE(platform::HasCursor(999999));
    EXPECT_EQ(platform::LoadCursor(999999).shape(), Qt::ArrowCursor);
    // The six buttons show pictures, and their tool tips say what they do.
    for (int id :
         {CGuchFretsDlg::IDC_STRING_TOOL, CGuchFretsDlg::IDC_MUTE_TOOL, CGuchFretsDlg::IDC_BARRE_TOOL,
          CGuchFretsDlg::IDC_CLEAR, CGuchFretsDlg::IDC_COPY, CGuchFretsDlg::IDC_PASTE}) {
        auto* button = static_cast<QPushButton*>(frets.GetDlgItem(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_FALSE(button->icon().isNull()) << id;
        EXPECT_FALSE(button->toolTip().isEmpty()) << id;
    }
}

// --- the Guitar Chord dialog -------------------------------------------------------------------------------

class GuitarChordDialog : public ::testing::Test {
protected:
    void SetUp() override {
        bvtest::Responder().Clear();
        // The chord refers to prefs for its scale, which the scale test reads back from there.
        dialog.chord.SetPropertiesOwner(&prefs);
        // C, and G minor with two diagrams.
        CGuitarChordData second = Chord(5, "min");
        // This marker is the only difference between the two G minor records, so a lookup by label
        // can't tell them apart but an exact one can.
        second.strings[0] = kPlayed | 3;
        for (const CGuitarChordData& d : {Chord(1), Chord(5, "min"), second}) {
            CGuitarChordChunk c;
            c.SetChordData(d);
            dialog.library.Append(c);
        }
    }
    // Members are built in this order and destroyed in reverse: the data home is redirected before
    // the dialog exists and restored after it is gone, and prefs outlives the chord that uses it.
    UserDataHome home;
    DocPrefs prefs;
    CGuchMainDlg dialog;
};

TEST_F(GuitarChordDialog, OpensOnTheExactRecordAndFollowsTheLabel) {
    dialog.chord.SetChordData(dialog.library.GetAt(2));
    dialog.OnInitDialog();
    // A search by label alone would stop at record 1; only the comparison of the diagrams leads to
    // 2, which is the second of two under "Gmin".
    EXPECT_EQ(dialog.current, 2);
    EXPECT_EQ(dialog.GetDlgItemText(CGuchMainDlg::IDC_RANK), "2/2");
    // The choice of a primary diagram is open only where several share a label; the lone C below
    // has it disabled.
    EXPECT_TRUE(dialog.GetDlgItem(CGuchMainDlg::IDC_PRIMARY)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CChordLabelControls::IDC_PREVIEW), "Gmin");

    // A label the library lacks: the "no entry" text, and nothing to change or delete.
    static_cast<QComboBox*>(dialog.GetDlgItem(CChordLabelControls::IDC_ROOT))->setCurrentIndex(1);
    EXPECT_EQ(dialog.current, -1);
    EXPECT_EQ(dialog.Diagram()->Chord(), nullptr);
    EXPECT_FALSE(dialog.GetDlgItem(CGuchMainDlg::IDC_CHANGE)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(CGuchMainDlg::IDC_DELETE)->isEnabled());
    EXPECT_EQ(dialog.GetDlgItemText(CChordLabelControls::IDC_PREVIEW), "Dmin");

    // Ticking one accidental clears the other.
    dialog.CheckDlgButton(CChordLabelControls::IDC_ROOT_SHARP, 1);
    dialog.CheckDlgButton(CChordLabelControls::IDC_ROOT_FLAT, 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CChordLabelControls::IDC_ROOT_SHARP), 0);
    EXPECT_EQ(dialog.chord.Chord().root, 2 | CGuitarChordData::kFlat);

    // Back to C: the first record of that label.
    static_cast<QComboBox*>(dialog.GetDlgItem(CChordLabelControls::IDC_ROOT))->setCurrentIndex(0);
    dialog.CheckDlgButton(CChordLabelControls::IDC_ROOT_FLAT, 0);
    static_cast<QComboBox*>(dialog.GetDlgItem(CChordLabelControls::IDC_TONALITY))->setEditText("");
    EXPECT_EQ(dialog.current, 0);
    EXPECT_FALSE(dialog.GetDlgItem(CGuchMainDlg::IDC_PRIMARY)->isEnabled());
}

TEST_F(GuitarChordDialog, TypedIndexesAndScalesAreClamped) {
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.current, 0); // a chord without a root opens on the first record
    EXPECT_EQ(dialog.GetDlgItemText(CGuchMainDlg::IDC_INDEX_LABEL), "&Index (1..3)");
    struct Case {
        const char* typed;
        const char* shown;
        int current;
    } cases[] = {{"0", "1", 0}, {"3", "3", 2}, {"99", "3", 2}, {"2", "2", 1}, {"x", "1", 0}};
    for (const Case& c : cases) {
        dialog.SetDlgItemText(CGuchMainDlg::IDC_INDEX, c.typed);
        dialog.OnIndexTyped();
        EXPECT_EQ(dialog.GetDlgItemText(CGuchMainDlg::IDC_INDEX), c.shown) << c.typed;
        EXPECT_EQ(dialog.current, c.current) << c.typed;
    }
    for (auto [typed, shown, step] :
         {std::tuple{"-9", "-6", 8}, std::tuple{"5", "2", 0}, std::tuple{"0", "0", 2}}) {
        dialog.SetDlgItemText(CGuchMainDlg::IDC_SCALE, typed);
        dialog.OnScaleTyped();
        EXPECT_EQ(dialog.GetDlgItemText(CGuchMainDlg::IDC_SCALE), shown) << typed;
        EXPECT_EQ(prefs.GetPrefInt(DocPref::kChordScale), step) << typed;
        EXPECT_EQ(dialog.chord.GetDiagramScale(), 90 + 5 * std::stoi(shown)) << typed;
    }
}

TEST_F(GuitarChordDialog, LibraryChangesAreWrittenEvenAfterCancel) {
    dialog.chord.SetChordData(dialog.library.GetAt(1));
    ScriptedDialogs script([](CScoreDialog& d) {
        if (auto* main = dynamic_cast<CGuchMainDlg*>(&d)) {
            // The record is deleted before the dialog is cancelled: Cancel refuses the chord, not
            // the changes made to the library.
            main->OnDelete();
            return IDCANCEL;
        }
        return IDCANCEL;
    });
    EXPECT_EQ(dialog.Run(), IDCANCEL);
    CGuchLibrary written;
    // A separate library reads the file back, so the 2 records left of 3 are what was written and
    // not what is still in memory.
    ASSERT_EQ(written.ReadLibrary(GetUserChordLibraryPath()), 2);
    EXPECT_EQ(written.Chords(), dialog.library.Chords());
    // The working chord is left as the last chord.
    EXPECT_EQ(guch::LastChord().Chord(), dialog.chord.Chord());
}

TEST(GuitarChordLibraryFile, ADamagedUserFileIsReportedOnceTheDefaultsServeAndItIsKept) {
    UserDataHome home;
    // The length is given because the bytes contain zeros, at the first of which a plain C string
    // would end: 4 + 4 + 4 + 5 = 17.
    const QByteArray damaged("glib\x03\x00\x00\x00\x09\x00\x00\x00short", 17);
    home.Write(damaged, CGuchLibrary::kUserFileName);
    bvtest::Responder().Clear();
    CGuchLibrary defaults;
    ASSERT_GT(defaults.ReadLibrary(GetDefaultChordLibraryPath()), 0);
    // The second run shows that the report is not repeated and that the defaults are used again.
    for (int run = 0; run < 2; ++run) {
        CGuchMainDlg dialog;
        ScriptedDialogs script([](CScoreDialog& d) {
            // A change that the closing dialog would write.
            static_cast<CGuchMainDlg&>(d).OnReorder();
            return IDOK;
        });
        EXPECT_EQ(dialog.Run(), IDOK) << run;
        CGuchLibrary sorted = defaults;
        // OnReorder sorts the dialog's library, so the defaults must be sorted as well before the
        // two can be compared.
        sorted.Sort();
        EXPECT_EQ(dialog.library.Chords(), sorted.Chords()) << run;
    }
    QFile file(QString::fromStdString(home.Path(CGuchLibrary::kUserFileName)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
    const auto shown = bvtest::Responder().Messages();
    // Once that it is damaged; the refusals to write over it follow each run.
    ASSERT_FALSE(shown.empty());
    // The refusals to write are in the same list, so only messages with the text about the damaged
    // file are counted.
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](const auto& m) {
                                return m.text == platform::LoadString(CGuchLibrary::kStringNotLibrary);
                            }),
              1);
}

// --- chord symbols made in the editor ----------------------------------------------------------------------

class EditorChords : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside the helper would only leave the helper; the macro ends SetUp as
        // well, before the dialogs are registered.
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
        SetScoreEditorDialogs(&dialogs);
    }
    // The editor code holds a pointer to the fixture's dialogs, which must be withdrawn before
    // that member is destroyed.
    void TearDown() override { SetScoreEditorDialogs(nullptr); }
    CMeasure* FirstMeasure() { return bvtest::FirstMeasure(doc); }
    int32_t PointAtFirstMeasure() { return bvtest::PointAtFirstMeasure(doc, *editor); }
    // The pointers are borrowed from the measure and are good only while their chunks exist.
    std::vector<CGuitarChordChunk*> Chords() {
        std::vector<CGuitarChordChunk*> found;
        for (const auto& chunk : FirstMeasure()->Chunks())
            if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk.get()))
                found.push_back(chord);
        return found;
    }

    UserDataHome home;
    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    CPaletteSet palette;
    // Declared after the document, view and palette it was opened with, so it is destroyed before
    // them.
    std::unique_ptr<CScoreEditor> editor;
    CScoreEditorDialogs dialogs;
};

// The dialog adds a chord drawn in the sheet (G13 with x 3 2 x 1 0 and a barre) and takes it.
CScoreDialog::Script DrawnChordScript(CGuitarChordData& made) {
    // The script is entered three times, one inside the other: the main dialog's OnAdd opens the
    // sheet, and the sheet's OnAdd opens the popup. Whatever is neither popup nor sheet is taken
    // for the main dialog without a check. The caller's chord is held by reference and must
    // outlive the script.
    return [&made](CScoreDialog& d) -> int {
        if (dynamic_cast<CGuchPopupDlg*>(&d))
            return IDOK;
        if (auto* sheet = dynamic_cast<CGuchEditSheet*>(&d)) {
            static_cast<QComboBox*>(sheet->LabelPage()->GetDlgItem(CChordLabelControls::IDC_ROOT))
                ->setCurrentIndex(4);
            static_cast<QComboBox*>(sheet->LabelPage()->GetDlgItem(CChordLabelControls::IDC_EXTENSION))
                ->setEditText("13");
            DrawChord(*sheet->FretsPage()->Diagram());
            sheet->OnAdd();
            // Taken after OnAdd so that the caller gets the chord as it went into the library.
            made = sheet->chord.Chord();
            // Cancelling the sheet doesn't take back the added chord; the main dialog then accepts
            // it with OK.
            return IDCANCEL;
        }
        auto& main = static_cast<CGuchMainDlg&>(d);
        main.OnAdd();
        return main.PressOK();
    };
}

TEST_F(EditorChords, AChordDrawnInTheSheetIsInsertedAsOneStepAndKeptEverywhere) {
    const int32_t x = PointAtFirstMeasure();
    // These bytes are the measure for both the cancelled insertion and the undo at the end,
    // neither of which may leave a trace in the score.
    const auto before = doc.Save();
    const QImage pageBefore = DrawScorePage(*doc.score, 0, 60.0, 2000);
    {
        ScriptedDialogs cancel([](CScoreDialog&) { return IDCANCEL; });
        editor->InsertGuitarChord(x, false);
        EXPECT_EQ(doc.Save(), before);
        EXPECT_EQ(doc.history.GetUndoCount(), 0);
    }
    CGuitarChordData made;
    {
        ScriptedDialogs script(DrawnChordScript(made));
        editor->InsertGuitarChord(x, false);
    }
    ASSERT_EQ(doc.history.GetUndoCount(), 1);
    EXPECT_EQ(doc.history.GetCurrent()->captionId, kCaptionInsertGuitarChord);
    auto chords = Chords();
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0]->Chord(), made);
    EXPECT_EQ(made.strings[0], kMuted);
    // String 1 has its marker in row 3 and starts a barre in row 1 that runs to string 5.
    EXPECT_EQ(made.strings[1], kPlayed | 3 | kBarre | (1 << 8) | (5 << 12));
    EXPECT_EQ(palette.lastChord, made);
    // The chord went into the user's library file.
    CGuchLibrary written;
    ASSERT_GT(written.ReadLibrary(GetUserChordLibraryPath()), 0);
    CGuitarChordChunk probe;
    // FindExact compares against a chunk, so the bare chord data is wrapped in one first.
    probe.SetChordData(made);
    EXPECT_GE(written.FindExact(probe), 0);

    // Drawn, and hit where it is drawn.
    const QImage pageAfter = DrawScorePage(*doc.score, 0, 60.0, 2000);
    // The margin of 20 pixels asks for a real diagram and label, not a stray dot.
    EXPECT_GT(bvtest::InkedPixels(pageAfter), bvtest::InkedPixels(pageBefore) + 20);
    // The hit rectangle is looked up after the editor has synchronised with the changed score.
    ASSERT_TRUE(editor->SyncWithScore());
    CHitRect* rect = chords[0]->FindHitRect(nullptr);
    ASSERT_NE(rect, nullptr);
    EXPECT_GT(rect->right - rect->left, 0);
    EXPECT_GT(rect->bottom - rect->top, 0);

    // MusicXML: a harmony with its frame, valid against the document type.
    QTemporaryDir dir;
    const std::string path = dir.filePath("chord.xml").toStdString();
    ASSERT_TRUE(ExportScoreAsMusicXml(*doc.score, path, {}, nullptr));
    EXPECT_EQ(mxfix::ValidationErrors(path), "");
    QFile xml(QString::fromStdString(path));
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    const std::string text = xml.readAll().toStdString();
    const size_t harmony = text.find("<harmony");
    ASSERT_NE(harmony, std::string::npos);
    // The searches start at the harmony element, so matching text earlier in the file can't
    // satisfy them.
    EXPECT_NE(text.find("<root-step>G</root-step>", harmony), std::string::npos);
    EXPECT_NE(text.find("<frame>", harmony), std::string::npos);
    EXPECT_NE(text.find("<frame-strings>6</frame-strings>", harmony), std::string::npos);

    // ZAZ keeps it.
    const auto saved = doc.Save();
    treefix::TreeDocument back;
    CZazReader reader(saved);
    ASSERT_TRUE(back.score->LoadZAZ(&back, reader, false));
    std::vector<CGuitarChordChunk*> loaded;
    for (const auto& chunk :
         back.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0)->Chunks())
        if (auto* chord = dynamic_cast<CGuitarChordChunk*>(chunk.get()))
            loaded.push_back(chord);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->Chord(), made);
    EXPECT_EQ(loaded[0]->GetPosition(), chords[0]->GetPosition());

    // Undo gives the bytes from before.
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
}

TEST_F(EditorChords, LeftButtonEditsTheChordRightButtonStartsFromTheLastChord) {
    const int32_t x = PointAtFirstMeasure();
    CGuitarChordData made;
    {
        // The block ends this script before the loop installs its own. The destructor sets an
        // empty script, not the previous one, so two overlapping scripts would leave none behind.
        ScriptedDialogs script(DrawnChordScript(made));
        editor->InsertGuitarChord(x, false);
    }
    CGuitarChordChunk* chord = Chords().at(0);
    for (bool left : {true, false}) {
        // Root 2 differs from the drawn chord's root 5, so the root seen in the dialog tells which
        // of the two it was opened with.
        palette.lastChord = Chord(2);
        const auto before = doc.Save();
        const int32_t steps = doc.history.GetUndoCount();
        CGuitarChordData seen;
        ScriptedDialogs script([&seen](CScoreDialog& d) {
            auto& main = static_cast<CGuchMainDlg&>(d);
            seen = main.chord.Chord();
            // Choosing another display style gives both passes a change to store, even when the
            // dialog starts from the chord's own data.
            main.OnDisplay(2);
            return main.PressOK();
        });
        editor->EditGuitarChord(chord, false, left);
        EXPECT_EQ(seen.root, left ? made.root : 2) << left;
        EXPECT_EQ(chord->GetStyle(), 2) << left;
        EXPECT_EQ(doc.history.GetUndoCount(), steps + 1) << left;
        // Undoing gives the second pass the same starting point; it goes on using the same chord
        // pointer, so the step has to restore the chunk in place.
        ASSERT_TRUE(doc.history.Undo());
        EXPECT_EQ(doc.Save(), before) << left;
    }
}

TEST(GuitarChordDialogLayout, TheDialogsFitTheirTexts) {
    UserDataHome home;
    CGuchMainDlg main;
    // ExpectTextsFit calls OnInitDialog and shows the dialog itself, once for each font size, so
    // nothing is initialised here.
    bvtest::ExpectTextsFit(main, "Guitar Chord");
    // The sheet gets the address of main's library, so main has to stay alive while the sheet is
    // checked.
    CGuchEditSheet add(&main.library);
    bvtest::ExpectTextsFit(add, "Add Guitar Chords");
    CGuchAdvancedDlg advanced(main.library);
    bvtest::ExpectTextsFit(advanced, "Advanced Library Management");
}

} // namespace
