// A laid-out page with chord symbols over a melody and free texts (a heading in one style, an
// instruction of two lines in another), drawn through the painters table as the page drawing does.
// Remake the reference after a deliberate change of the drawing:
//   BV_REMAKE_REFERENCE=1 build/tests/render_tests --gtest_filter='ChordSymbolPage.*'
#include "notation/GuchLibrary.h"
#include "notation/GuitarChordChunk.h"
#include "notation/TextChunk.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/ReferenceImage.h"

#include <gtest/gtest.h>

namespace {

using namespace fixturescores;

constexpr double kDpi = 60.0;
constexpr int kMaxSide = 2000;

struct DocPrefs : IPropertiesOwner {
    DocPrefs() { DefineDocumentPreferences(*this); }
};

// Four measures of a melody with a chord symbol on each, from the built-in library, in the three drawing
// styles; a text above the first measure and one of two lines below the last.
void BuildChordSheet(TreeDocument& doc, IPropertiesOwner& prefs) {
    Builder b(doc, 1, 4, 20000);
    doc.score->SetDocumentPreferences(&prefs);
    doc.score->SetTitle("Chords");
    b.part->SetParamValue(CPart::kParamShowTitle, 1);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Key(0, 0);
    b.Time(0, 4, 4);
    b.LinkSignatures();
    for (int s = 0; s < 4; ++s)
        for (int q = 0; q < 4; ++q)
            b.Chord(s, 0, kBeat4[q], 0, kNoteValueQuarter, {2 + (s + q) % 5});
    CGuchLibrary library;
    ASSERT_GT(library.LoadBuiltIn(), 0);
    struct Symbol {
        uint8_t root;
        const char* quality;
        const char* extension;
        int style;
    };
    const Symbol symbols[] = {{1, "", "", 0}, {6, "min", "7", 0}, {4, "", "", 2}, {5, "", "7", 3}};
    for (int s = 0; s < 4; ++s) {
        CGuitarChordChunk* chord = CreateGuitarChordWithUndo(&b.R(), b.M(s, 0), kBeat4[0]);
        ASSERT_NE(chord, nullptr);
        CGuitarChordChunk wanted;
        wanted.SetChord(symbols[s].root, 0, symbols[s].quality, symbols[s].extension, "");
        const int index = library.FindChord(&wanted, 0);
        ASSERT_GE(index, 0);
        // The second voicing of F (a barre high up) shows the fret number.
        library.GetChord(s == 2 ? library.FindChord(&wanted, index + 1) : index, *chord);
        chord->SetStyle(symbols[s].style);
        chord->SetHeight(MakeHeightWord(14));
    }
    CTextChunk* heading = CTextChunk::CreateTextWithUndo(&b.R(), b.M(0, 0), 0x4000);
    ASSERT_NE(heading, nullptr);
    heading->SetTextWithUndo(&b.R(), CStyledText("Moderately", 3));
    heading->SetHeight(MakeHeightWord(26));
    CTextChunk* note = CTextChunk::CreateTextWithUndo(&b.R(), b.M(3, 0), 0x1000);
    ASSERT_NE(note, nullptr);
    note->SetTextWithUndo(&b.R(), CStyledText(std::vector<std::string>{"Repeat twice,", "then fade"}, 1));
    note->SetHeight(MakeHeightWord(-6));
    b.Finish();
}

TEST(ChordSymbolPage, ChordsAndTextsMatchTheReference) {
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    DocPrefs prefs;
    TreeDocument doc;
    BuildChordSheet(doc, prefs);
    if (HasFatalFailure())
        return;
    ASSERT_GT(doc.score->GetPageCount(), 0);
    const QImage page =
        DrawScorePage(*doc.score, 0, kDpi, kMaxSide).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(bvtest::MatchesReferenceImage(page, "render/page-chord-symbols.png"));
    EXPECT_GT(bvtest::InkedPixels(page), 3000);
}

} // namespace
