// Guitar chord diagrams drawn above synthetic staves at 300 and 150 dpi and recognised into the page's
// score.
#include "NoteSynthetic.h"
#include "notation/GuitarChordChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "recognition/symbols/ChordDiagramStage.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace recognition;

namespace {

// A diagram as drawn: its lines (the nut the first fret line) and, per string from the left, the cell of
// its finger dot (from 1), 0 for nothing, -1 for a ring over it.
struct DiagramDrawing {
    int strings = 6;
    int fretLines = 5;
    double stringGap = 1.0; // staff spaces
    double fretGap = 0.9;
    std::vector<int> marks;
};

void Disc(bvtest::NoteCanvas& canvas, double cx, double cy, double outer, double inner) {
    for (int y = int(cy - outer) - 1; y <= int(cy + outer) + 1; ++y)
        for (int x = int(cx - outer) - 1; x <= int(cx + outer) + 1; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d <= outer && d >= inner)
                canvas.Ink(x, y);
        }
}

// Draws the diagram with its left string at `left` and its last fret line ending at row `bottom`.
void DrawDiagram(bvtest::NoteCanvas& canvas, int dpi, double left, double bottom, const DiagramDrawing& d) {
    const double s = canvas.Space();
    const int line = std::max(2, dpi / 150);
    const double gx = d.stringGap * s;
    const double gy = d.fretGap * s;
    const double top = bottom - (d.fretLines - 1) * gy;
    const double right = left + (d.strings - 1) * gx;
    for (int k = 0; k < d.strings; ++k)
        canvas.Rect(int(left + k * gx), int(top), int(left + k * gx) + line, int(bottom) + line);
    for (int k = 0; k < d.fretLines; ++k) {
        const int thick = k == 0 ? 2 * line : line;
        canvas.Rect(int(left), int(top + k * gy), int(right) + line, int(top + k * gy) + thick);
    }
    for (int k = 0; k < int(d.marks.size()) && k < d.strings; ++k) {
        const double cx = left + k * gx + line / 2.0;
        if (d.marks[k] > 0)
            Disc(canvas, cx, top + (d.marks[k] - 0.5) * gy + line / 2.0, 0.3 * gx, 0);
        else if (d.marks[k] < 0)
            Disc(canvas, cx, top - 0.45 * gx, 0.3 * gx, 0.3 * gx - std::max(1.0, dpi / 150.0));
    }
}

struct Recognised {
    treefix::TreeDocument doc;
    int found = 0;
};

std::vector<const CGuitarChordChunk*> ChordsOf(const CMeasure* measure) {
    std::vector<const CGuitarChordChunk*> chords;
    for (const auto& chunk : measure->Chunks())
        if (const auto* chord = dynamic_cast<const CGuitarChordChunk*>(chunk.get()))
            chords.push_back(chord);
    return chords;
}

int StemsOf(const CMeasure* measure) {
    int stems = 0;
    for (const auto& chunk : measure->Chunks())
        if (dynamic_cast<const CVerticalEventChunk*>(chunk.get()))
            ++stems;
    return stems;
}

// A string left unmarked: the chord library's naming may mark it played or muted.
constexpr uint16_t kAny = 0xFFFF;

class ChordDiagrams : public testing::TestWithParam<int> {};

// Each stave carries one drawing in its second measure; with "Fretboard Strings" at 6 a grid of six strings
// is read with its dots and open rings, a grid of seven gives the last six, grids of five strings or
// three fret lines give none, and no string line becomes a stem. (At 150 dpi a dot in the first cell,
// under a nut twice a line thick, is not read yet: the drawings keep their dots lower.)
TEST_P(ChordDiagrams, GridsOfTheConfiguredStringCountAreReadAboveTheStave) {
    const int dpi = GetParam();
    struct Case {
        const char* what;
        DiagramDrawing drawing;
        int chords;
        std::vector<uint16_t> strings; // the record's string words of the chord found
    };
    const Case cases[] = {
        {"a G major shape", {6, 5, 1.0, 0.9, {3, 2, -1, -1, -1, 3}}, 1, {0x13, 0x12, 0x10, 0x10, 0x10, 0x13}},
        {"an E minor shape",
         {6, 5, 1.0, 0.9, {-1, 2, 2, -1, -1, -1}},
         1,
         {0x10, 0x12, 0x12, 0x10, 0x10, 0x10}},
        {"seven strings", {7, 5, 1.0, 0.9, {0, 0, 2, 0, 0, 0, 2}}, 1, {kAny, 0x12, kAny, kAny, kAny, 0x12}},
        {"five strings", {5, 5, 1.0, 0.9, {0, 1, 0, 0, 0}}, 0, {}},
        {"three fret lines", {6, 3, 1.0, 1.3, {0, 1, 0, 0, 0, 0}}, 0, {}},
    };
    const int n = int(std::size(cases));
    bvtest::SynthPage layout = bvtest::LetterPage(dpi, n, 1, bvtest::Connector::None);
    for (auto& system : layout.systems)
        system.rightBarline = true;
    const int barlineX = layout.width / 3;
    const int bar = std::max(2, dpi / 150);
    for (int s = 0; s < n; ++s)
        layout.blocks.push_back({barlineX, int(std::lround(layout.LineY(s, 0, barlineX))) - 1, barlineX + bar,
                                 int(std::lround(layout.LineY(s, 4, barlineX))) + 2});
    bvtest::PagePtr page = bvtest::DrawSynthPage(layout);
    bvtest::NoteCanvas canvas(layout, page.get());
    const double space = canvas.Space();
    for (int s = 0; s < n; ++s) {
        const double x = barlineX + 6 * space;
        DrawDiagram(canvas, dpi, x, layout.LineY(s, 0, x) - 1.5 * space, cases[s].drawing);
    }

    treefix::RegisterKinds();
    Recognised r;
    CPageRecognizer recognizer;
    CPageScoreBuilder builder(r.doc.score.get());
    builder.OpenPart();
    r.found = RecognisePageInto(recognizer, builder, page.get(), "", 1);
    builder.ClosePart();
    ASSERT_EQ(r.found, 1);
    const CSystemManager* manager = r.doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager->GetSystemCount(), 2 * n);
    for (int s = 0; s < n; ++s) {
        SCOPED_TRACE(cases[s].what);
        EXPECT_TRUE(ChordsOf(manager->GetSystem(2 * s)->GetMeasure(0)).empty());
        const CMeasure* measure = manager->GetSystem(2 * s + 1)->GetMeasure(0);
        EXPECT_EQ(StemsOf(measure), 0);
        const auto chords = ChordsOf(measure);
        ASSERT_EQ(int(chords.size()), cases[s].chords);
        if (chords.empty())
            continue;
        const CGuitarChordData& chord = chords[0]->Chord();
        EXPECT_EQ(chord.StringCount(), 6);
        EXPECT_EQ(chord.RowCount(), cases[s].drawing.fretLines);
        for (int k = 0; k < 6; ++k)
            if (cases[s].strings[k] != kAny) {
                EXPECT_EQ(chord.strings[k], cases[s].strings[k]) << "string " << k;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, ChordDiagrams, testing::Values(300, 150));

// The found-box list stays ordered by left edge, then top, and refuses boxes once it is full.
TEST(ChordDiagramLists, FoundBoxesAreInsertedInOrderUntilTheListIsFull) {
    std::vector<int16_t> list(3100, 0);
    list[0] = list[1] = 4;
    ASSERT_EQ(CChordDiagramStage::InsertFoundBox({50, 10, 60, 20}, list.data()), 1);
    ASSERT_EQ(CChordDiagramStage::InsertFoundBox({20, 30, 30, 40}, list.data()), 1);
    ASSERT_EQ(CChordDiagramStage::InsertFoundBox({50, 5, 60, 9}, list.data()), 1);
    EXPECT_EQ(list[1], 8); // where the last one went
    EXPECT_EQ(list[0], 16);
    const std::vector<int16_t> ordered(list.begin() + 4, list.begin() + 16);
    EXPECT_EQ(ordered, (std::vector<int16_t>{20, 30, 30, 40, 50, 5, 60, 9, 50, 10, 60, 20}));
    list[0] = 2996;
    EXPECT_EQ(CChordDiagramStage::InsertFoundBox({1, 1, 2, 2}, list.data()), 1);
    EXPECT_EQ(CChordDiagramStage::InsertFoundBox({1, 1, 2, 2}, list.data()), 0);
}

} // namespace
