// Guitar chord symbols: the record and its names, the diagram edits, the score-file body and its version
// gate, damaged fields, deletion and paste under undo, and the library look-ups a chord makes.
#include "notation/GuchLibrary.h"
#include "notation/GuitarChordChunk.h"
#include "score/HitRect.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "tests/notation/SpanFixture.h"
#include "tests/support/UndoSteps.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Points the user's data home at an empty temporary folder for one test.
class UserDataHome {
public:
    // dir_ is declared before saved_, so the folder exists and the old value is kept before the
    // body changes the variable. The destructor's body puts the value back before dir_ removes the
    // folder.
    UserDataHome() : saved_(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir_.path().toUtf8()); }
    ~UserDataHome() { qputenv("XDG_DATA_HOME", saved_); }
    UserDataHome(const UserDataHome&) = delete;
    UserDataHome& operator=(const UserDataHome&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};

// A preference owner that stands alone, for tests that need a document setting without going
// through a score's own preferences.
struct DocPrefs : IPropertiesOwner {
    DocPrefs() { DefineDocumentPreferences(*this); }
};

std::vector<uint8_t> BodyOf(const CGuitarChordChunk& chord) {
    CZazWriter w;
    chord.WriteZazBody(w, false);
    return w.Bytes();
}

TEST(GuitarChord, NamesFollowTheRootBassAndQualityForms) {
    struct Case {
        uint8_t root, bass;
        const char* quality;
        const char* ext1;
        const char* ext2;
        bool longForms;
        const char* name;
    };
    // In 0x43 the 3 is the letter E and 0x40 the sharp; in 0x85 the 5 is G and 0x80 the flat. A
    // bass of 0 leaves out the slash. The short forms turn "min" and "mi" into "m" and "ma" into
    // "M", and leave "dim" as it is.
    const Case cases[] = {
        {0x43, 0x85, "min", "7", "(b5)", true, "E#min7(b5)/Gb"},
        {0x43, 0x85, "min", "7", "", false, "E#m7/Gb"},
        {0x01, 0x00, "ma", "7", "", false, "CM7"},
        {0x01, 0x00, "ma", "7", "", true, "Cmaj7"},
        {0x86, 0x00, "mi", "", "", false, "Abm"},
        {0x05, 0x02, "dim", "", "", false, "Gdim/D"},
        // Letter indexes of 8 and above name no letter.
        {0x08, 0x00, "", "9", "", false, "9"},
        {0x48, 0x00, "", "9", "", false, "#9"},
    };
    for (const Case& c : cases) {
        CGuitarChordChunk chord;
        chord.SetChord(c.root, c.bass, c.quality, c.ext1, c.ext2);
        EXPECT_EQ(FormatChordName(chord.Chord(), c.longForms), c.name) << c.name;
    }
    // Stored chords keep the long forms; the document's preference decides what is shown.
    CGuitarChordChunk chord;
    // SetChord() brings the quality to its long form on the way in, so "ma" is stored as "maj".
    chord.SetChord(0x01, 0, "ma", "7", nullptr);
    EXPECT_EQ(chord.Chord().Quality(), "maj");
    DocPrefs prefs;
    prefs.SetPrefBool(DocPref::kChordLongQuality, false);
    chord.SetPropertiesOwner(&prefs);
    EXPECT_EQ(chord.FormatName(), "CM7");
    EXPECT_EQ(NormalizeChordQuality("m ", false), "m ");
}

TEST(GuitarChord, TextsAreCutToTheirFieldsAndSetChordReportsChanges) {
    CGuitarChordChunk chord;
    // The fields hold 3, 5 and 9 characters. Changes are judged after cutting, so the same
    // overlong call made again returns false.
    EXPECT_TRUE(chord.SetChord(0x01, 0, "minor", "123456", "abcdefghijkl"));
    EXPECT_EQ(chord.Chord().Quality(), "min");
    EXPECT_EQ(chord.Chord().Extension1(), "12345");
    EXPECT_EQ(chord.Chord().Extension2(), "abcdefghi");
    EXPECT_FALSE(chord.SetChord(0x01, 0, "minor", "123456", "abcdefghijkl"));
    // "min" equals the quality already stored, so the change reported here comes from the null
    // extensions, which clear the stored texts.
    EXPECT_TRUE(chord.SetChord(0x01, 0, "min", nullptr, nullptr));
    EXPECT_EQ(chord.Chord().Extension2(), "");
    // Root 1 without a bass is already the reset state, so nothing is reported. The quality "min"
    // does not matter for this.
    EXPECT_TRUE(chord.ResetRoot() == false);
    chord.SetChord(0x03, 0x02, "", "", "");
    EXPECT_TRUE(chord.ResetRoot());
    EXPECT_EQ(chord.Chord().root, 1);
    EXPECT_EQ(chord.Chord().bass, 0);
}

TEST(GuitarChord, DiagramEditsClampToTheGrid) {
    CGuitarChordChunk chord;
    chord.ResetDiagram();
    // The high half of the grid byte counts the strings and the low half the rows: 0x65 is six
    // strings by five rows.
    EXPECT_EQ(chord.Chord().grid, 0x65);
    EXPECT_EQ(chord.Chord().firstFret, 1);
    struct Case {
        const char* what;
        std::function<void(CGuitarChordChunk&)> edit;
        int string;
        uint16_t word;
    };
    // In a string word the low four bits are the row, 0x10 marks a played and 0x20 a muted string,
    // 0x80 starts a barre, bits 8 to 11 hold its row and the top four bits its last string. On
    // this grid string 9 and row 9 come down to 5 and 4, giving 0x24. A barre start of 6 comes
    // down to string 4, which leaves string 5 for its end.
    const Case cases[] = {
        {"a fret", [](auto& c) { c.SetStringFret(2, 3, CGuitarChordData::kMarkPlayed); }, 2, 0x13},
        {"string and fret past the grid",
         [](auto& c) { c.SetStringFret(9, 9, CGuitarChordData::kMarkMuted); }, 5, 0x24},
        {"barre start keeps the mark",
         [](auto& c) {
             // The barre is added to the mark already there: 0x10 | 1 and 0x0180 make 0x0191.
             c.SetStringFret(0, 1, CGuitarChordData::kMarkPlayed);
             c.SetBarreStart(0, 1);
         },
         0, 0x0191},
        {"barre start past the strings", [](auto& c) { c.SetBarreStart(6, 2); }, 4, 0x0280},
        {"barre end",
         [](auto& c) {
             c.SetBarreStart(0, 1);
             c.SetBarreEnd(0, 9);
         },
         0, 0x5180},
        {"barre ending on its own string keeps no end",
         [](auto& c) {
             c.SetBarreStart(3, 1);
             c.SetBarreEnd(3, 3);
         },
         3, 0x0180},
        {"finishing drops the barre without an end",
         [](auto& c) {
             // String 2 lies before the start at string 3 and is not taken as an end, so
             // FinishBarres() clears the barre's bits and leaves the mark, 0x10 | 2.
             c.SetStringFret(3, 2, CGuitarChordData::kMarkPlayed);
             c.SetBarreStart(3, 1);
             c.SetBarreEnd(3, 2);
             c.FinishBarres();
         },
         3, 0x12},
        {"clear past the strings clears the one before the last",
         [](auto& c) {
             c.SetStringFret(4, 1, CGuitarChordData::kMarkPlayed);
             c.ClearString(6);
         },
         4, 0},
    };
    for (const Case& c : cases) {
        CGuitarChordChunk chunk;
        chunk.ResetDiagram();
        c.edit(chunk);
        EXPECT_EQ(chunk.Chord().strings[size_t(c.string)], c.word) << c.what;
    }
    // A grid without strings takes no edit.
    CGuitarChordChunk bare;
    // With no strings the last index would be -1, so clamping alone is not enough: the edits have
    // to return without touching the record.
    bare.ClearDiagram();
    bare.SetStringFret(0, 1, CGuitarChordData::kMarkPlayed);
    bare.SetBarreStart(0, 1);
    bare.ClearString(3);
    EXPECT_EQ(bare.Chord(), CGuitarChordData{});
}

TEST(GuitarChord, BodyRoundTripsWithItsStyleFromVersion515) {
    CGuitarChordChunk chord(7);
    chord.SetChord(0x45, 0x02, "min", "7", "(b5)");
    chord.ResetDiagram();
    chord.SetStringFret(1, 3, CGuitarChordData::kMarkPlayed);
    chord.SetStyle(3);
    const auto body = BodyOf(chord);
    // Reaching the end without an overrun shows that the style byte is read both at the first
    // version that has it and at a later one.
    for (uint16_t version : {uint16_t(515), uint16_t(530)}) {
        CGuitarChordChunk back(8);
        CZazReader r(body);
        r.SetVersion(version);
        back.ReadBody(r);
        EXPECT_FALSE(r.Overrun());
        EXPECT_TRUE(r.AtEnd());
        EXPECT_EQ(back.Chord(), chord.Chord());
        EXPECT_EQ(back.GetStyle(), 3);
    }
    // A file of version 514 has no style byte: the chord takes the document's style.
    auto old = body;
    // The style is the body's last byte, so dropping it gives a version 514 body. A reader that
    // did not heed the version would run past the end.
    old.pop_back();
    CGuitarChordChunk back(9);
    CZazReader r(old);
    r.SetVersion(514);
    back.ReadBody(r);
    EXPECT_FALSE(r.Overrun());
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(back.GetStyle(), 0);
    EXPECT_EQ(back.Chord(), chord.Chord());
}

TEST(GuitarChord, DamagedFieldsAreCutAndAGridWithoutStringsReadsNoWords) {
    CZazWriter w;
    w.WriteInt(0, 4);
    w.WriteInt(0, 4);
    w.WriteInt(0x8800C00, 4);
    w.WriteInt(0x01, 1);
    w.WriteInt(0, 1);
    // All 10 counted bytes have to be consumed although three are kept. Stopping at the field's
    // size would shift the fields behind it.
    w.WriteCountedBytes("majorminor", 10); // longer than the 4-byte field
    w.WriteCountedBytes("7\0\0\0\0\0", 6);
    w.WriteCountedBytes("sussussus!", 10); // no terminator
    // The string count is 0, so the byte after this one is already the first fret and not part of
    // a string word.
    w.WriteInt(0x05, 1);                   // no strings, five rows
    w.WriteInt(3, 1);
    w.WriteInt(2, 1); // style
    CGuitarChordChunk chord(1);
    CZazReader r(w.Bytes());
    r.SetVersion(530);
    chord.ReadBody(r);
    EXPECT_FALSE(r.Overrun());
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(chord.Chord().Quality(), "maj");
    EXPECT_EQ(chord.Chord().Extension2(), "sussussus");
    EXPECT_EQ(chord.Chord().StringCount(), 0);
    EXPECT_EQ(chord.GetStyle(), 2);
    // It is written back as it was read: no string words.
    const auto body = BodyOf(chord);
    CGuitarChordChunk again(2);
    // No version is set on r2. That it ends exactly at the end shows that the reader's default
    // version includes the style byte.
    CZazReader r2(body);
    again.ReadBody(r2);
    EXPECT_TRUE(r2.AtEnd());
    EXPECT_EQ(again.Chord(), chord.Chord());
}

TEST(GuitarChord, DeleteAndPasteUndoToTheSameBytes) {
    spanfix::SpanDocument doc(2);
    doc.recorder.Begin(kCaptionInsertGuitarChord);
    CGuitarChordChunk* chord = CreateGuitarChordWithUndo(&doc.recorder, doc.Measure(0), 0x2000);
    ASSERT_NE(chord, nullptr);
    CGuitarChordData record;
    record.root = 0x06;
    record.SetQuality("min");
    record.grid = 0x65;
    record.firstFret = 5;
    // String 0 is played at row 1 and starts a barre at row 1 that ends at string 5. With first
    // fret 5, row 1 is fret 5.
    record.strings[0] = 0x5191;
    chord->SetChordWithUndo(&doc.recorder, record, 2);
    chord->SetHeightWithUndo(&doc.recorder, 0x8801800);
    doc.recorder.End();
    // The id is kept because the pointer is no longer good after the deletion; undo may bring the
    // chord back as another object.
    const int32_t id = chord->GetId();

    bvtest::CheckUndoRedoStep(doc, "delete", kCaptionDeleteGuitarChord, [&](COperationRecorder& r) {
        dynamic_cast<CGuitarChordChunk*>(doc.Measure(0)->FindChunkById(id))->DeleteWithUndo(&r, nullptr);
    });
    auto* back = dynamic_cast<CGuitarChordChunk*>(doc.Measure(0)->FindChunkById(id));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Chord(), record);
    EXPECT_EQ(back->GetStyle(), 2);
    EXPECT_EQ(back->GetHeight(), 0x8801800);
    EXPECT_EQ(back->GetPosition(), 0x2000);

    CPasteAssociationsMap map;
    bvtest::CheckUndoRedoStep(doc, "paste", 0, [&](COperationRecorder& r) {
        // The offset 0x1000 is added to the source's position 0x2000, so the copy lands at 0x3000
        // in the second measure.
        back->PasteWithUndo(doc.Measure(1), &r, &map, 0, 0x1000);
    });
    doc.history.Redo();
    // Redo makes the copy anew: the map still names the first one, so the measure is asked.
    CGuitarChordChunk* copy = nullptr;
    for (const auto& c : doc.Measure(1)->Chunks())
        if (auto* chord = dynamic_cast<CGuitarChordChunk*>(c.get()))
            copy = chord;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMeasure(), doc.Measure(1));
    EXPECT_EQ(copy->GetPosition(), 0x3000);
    EXPECT_EQ(copy->Chord(), record);
    EXPECT_EQ(copy->GetHeight(), 0x8801800);

    // An insert under an id the measure has already makes nothing.
    doc.recorder.Begin(kCaptionInsertGuitarChord);
    // The chord with this id is back in measure 0, so Execute() has to refuse. Two chunks with one
    // id would make FindChunkById() ambiguous.
    EXPECT_FALSE(doc.recorder.Execute(std::make_unique<COpGuitarChordChunkIns>(doc.Measure(0), id, 0)));
    doc.recorder.End();
}

TEST(GuitarChord, ShapesMatchAfterMovingToTheFirstFret) {
    // A negative number stands for a muted string (0x20) and any other for a played one, so 0 is
    // an open string.
    auto shape = [](std::initializer_list<int> frets, int firstFret) {
        auto chord = std::make_unique<CGuitarChordChunk>();
        chord->ResetDiagram();
        chord->Chord().firstFret = static_cast<uint8_t>(firstFret);
        int i = 0;
        for (int f : frets)
            chord->Chord().strings[size_t(i++)] = static_cast<uint16_t>(f < 0 ? 0x20 : (0x10 | f));
        return chord;
    };
    // Both shapes lie on the same frets: row 1 with first fret 3 is fret 1 + 3 - 1 = 3, and row 3
    // is fret 5. In the third comparison string 4 is at row 2, which is fret 4 instead of 5.
    const auto read = shape({-1, 3, 5, 5, 5, 3}, 1);
    EXPECT_TRUE(read->ShapesMatch(*shape({-1, 1, 3, 3, 3, 1}, 3)));
    EXPECT_TRUE(read->ShapesMatch(*shape({-1, 3, 5, 5, 5, 3}, 1)));
    EXPECT_FALSE(read->ShapesMatch(*shape({-1, 1, 3, 3, 2, 1}, 3)));
    const auto four = shape({-1, 3, 5, 5}, 1);
    // All four strings left agree with the six-string shape, so the differing string count has to
    // prevent the match.
    four->Chord().grid = 0x45;
    EXPECT_FALSE(read->ShapesMatch(*four));
}

TEST(GuitarChord, NameFromLibraryPrefersTheKeysAccidental) {
    CGuchLibrary library;
    auto entry = [](uint8_t root, std::initializer_list<int> frets) {
        auto chord = std::make_unique<CGuitarChordChunk>();
        chord->ResetDiagram();
        chord->Chord().root = root;
        int i = 0;
        for (int f : frets)
            chord->Chord().strings[size_t(i++)] = static_cast<uint16_t>(f < 0 ? 0x20 : (0x10 | f));
        return chord;
    };
    // A named initializer_list keeps its array alive as long as the variable, so the shape can be
    // passed to entry() repeatedly.
    const auto shape = {-1, 4, 6, 6, 6, 4};
    library.Append(*entry(0x02 | 0x80, shape)); // Db
    library.Append(*entry(0x01 | 0x40, shape)); // C#
    library.Append(*entry(0x03, {0, 2, 2, 1, 0, 0}));
    struct Case {
        bool sharp, flat;
        uint8_t root;
        int result;
    };
    // Db and C# share one shape, so the key decides: with flats or with no preference the root
    // becomes 0x82, and with sharps it becomes 0x41.
    for (const Case& c :
         {Case{false, false, 0x82, 1}, Case{false, true, 0x82, 1}, Case{true, false, 0x41, 1}}) {
        const auto read = entry(0, shape);
        EXPECT_EQ(read->NameFromLibrary(library, c.sharp, c.flat), c.result);
        EXPECT_EQ(read->Chord().root, c.root);
        EXPECT_EQ(read->Chord().grid, 0x65);
    }
    const auto unknown = entry(0, {3, 2, 0, 0, 0, 3});
    EXPECT_EQ(unknown->NameFromLibrary(library, false, false), 0);
    EXPECT_EQ(unknown->Chord().root, 0);
}

TEST(GuitarChord, FitFromLibraryAsksTheChooserAndUndoes) {
    // With an empty data home no library of the user's own can decide the result, and the
    // program's default one is searched.
    UserDataHome home;
    spanfix::SpanDocument doc(1);
    // The chord is made through Direct(), outside the recorded step, so the one Undo() below takes
    // back the fit and leaves the chord in place.
    CGuitarChordChunk* chord = CreateGuitarChordWithUndo(&doc.Direct(), doc.Measure(0), 0);
    ASSERT_NE(chord, nullptr);
    chord->SetChord(0x06, 0, "min", "", ""); // A minor, after a transposition, with an empty diagram
    int asked = 0;
    SetGuitarChordChooser([&](CGuchLibrary& library, CGuitarChordChunk& choice, int& index) {
        ++asked;
        index = library.FindChord(&choice, 0);
        return index >= 0;
    });
    doc.recorder.Begin(0);
    const int index = chord->FitFromLibrary(&doc.recorder, CGuitarChordChunk::kFitAskWhenMissing);
    doc.recorder.End();
    // The chooser holds a reference to the local variable asked and outlives the test if left set,
    // so it is removed before an ASSERT can return.
    SetGuitarChordChooser(nullptr);
    ASSERT_GE(index, 0) << "the program's default library knows A minor";
    EXPECT_EQ(asked, 0) << "a chord of that name was found without asking";
    EXPECT_EQ(chord->Chord().Quality(), "min");
    // An open string is 0x10 and a muted one 0x20, so a word of 0 means that no diagram has been
    // filled in.
    EXPECT_NE(chord->Chord().strings[1], 0);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(chord->Chord().strings[1], 0);
}

} // namespace

namespace {

TEST(GuitarChord, HitAreaCoversTheDiagramAndTheNameByStyle) {
    // The pool is declared before the document and so outlives it: chunks that still hold pool
    // indexes are destroyed first.
    CHitRectPool pool;
    DocPrefs prefs;
    spanfix::SpanDocument doc(1);
    doc.score->SetDocumentPreferences(&prefs);
    CGuitarChordChunk* chord = CreateGuitarChordWithUndo(&doc.Direct(), doc.Measure(0), 0x2000);
    ASSERT_NE(chord, nullptr);
    chord->ResetDiagram();
    chord->SetChord(0x06, 0, "min", "", ""); // "Amin": four characters with the long forms
    const int32_t h = chord->GetHeight();
    const int32_t x = 1000 + chord->GetX();
    struct Case {
        int style;
        int32_t staffSpace;
        int32_t left, right, top;
    };
    // Scale 100 %, font height 10, six strings, five rows: the grid is 3061 wide and starts 1275 left of
    // x; the name is 76 wide. Tops count steps of 256 above the height word.
    const Case cases[] = {
        {1, 600, x - 1275 - 510, x - 1275 + 3061, h + (2 + 10) * 256},
        {2, 600, x - 1275 - 510, x - 1275 + 3061, h + (2 + 10) * 256},
        {3, 600, x - 1275 - (int32_t(10 * 1.9 * 4 * 72 / 2.54) / 2 - 2551 / 2 + 20),
         x - 1275 + 3061 / 2 + int32_t(10 * 1.9 * 4 * 72 / 2.54) / 2, h + (2 + 0) * 256},
        {1, 0, x - 1275 - 510, x - 1275 + 3061, h + 2 * 256},
    };
    // With staff space 600, styles 1 and 2 reach from x - 1785 to x + 1786 and 12 * 256 = 3072
    // above the height. In style 3 the name counts: 76 * 72 / 2.54 gives 2154, half of it 1077, so
    // the area runs from x - 1097 to x + 1332 and 512 up. A staff space of 0 also brings the top
    // of style 1 down to 512.
    for (const Case& c : cases) {
        chord->SetStyle(c.style);
        std::vector<int32_t> hits;
        chord->AddHitRects(&pool, 1000, c.staffSpace, hits);
        ASSERT_EQ(hits.size(), 1u);
        const CHitRect& r = pool.Get(hits[0]);
        // Taking min and max keeps the check independent of which edge the rectangle stores as
        // left or top.
        EXPECT_EQ(std::min(r.left, r.right), c.left) << c.style << "/" << c.staffSpace;
        EXPECT_EQ(std::max(r.left, r.right), c.right) << c.style << "/" << c.staffSpace;
        EXPECT_EQ(std::max(r.top, r.bottom), c.top) << c.style << "/" << c.staffSpace;
        EXPECT_EQ(std::min(r.top, r.bottom), h);
        EXPECT_EQ(r.value, x);
        // The chunk keeps the indexes of its rectangles, so they are cleared before the next style
        // adds its own.
        chord->ClearHitRects();
    }
    doc.score->SetDocumentPreferences(nullptr);
}

} // namespace
