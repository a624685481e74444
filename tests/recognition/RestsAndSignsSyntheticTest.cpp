// Multi-measure rests, grace notes and jump signs drawn on synthetic stave pages at 300 and 150 dpi and
// recognised into the page's score.
#include "NoteSynthetic.h"
#include "notation/BarlineChunk.h"
#include "notation/JumpChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/DataPaths.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageScoreBuilder.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace recognition;

namespace {

struct SignPage {
    bvtest::SynthPage layout;
    bvtest::PagePtr page{nullptr, images::FreeImage};
    int barlineX = 0;
};

// `count` lone staves, each closed by a barline and cut in two by another at a third of its width.
SignPage TwoMeasureStaves(int dpi, int count) {
    SignPage p;
    p.layout = bvtest::LetterPage(dpi, count, 1, bvtest::Connector::None);
    for (auto& system : p.layout.systems)
        system.rightBarline = true;
    p.barlineX = p.layout.width / 3;
    const int bar = std::max(2, dpi / 150);
    for (int s = 0; s < count; ++s) {
        const int top = int(std::lround(p.layout.LineY(s, 0, p.barlineX)));
        const int bottom = int(std::lround(p.layout.LineY(s, 4, p.barlineX))) + 1;
        p.layout.blocks.push_back({p.barlineX, top - 1, p.barlineX + bar, bottom + 1});
    }
    p.page = bvtest::DrawSynthPage(p.layout);
    return p;
}

struct Recognised {
    treefix::TreeDocument doc;
    int found = 0;
};

std::unique_ptr<Recognised> RecogniseInto(const images::TPageImage* page) {
    treefix::RegisterKinds();
    auto result = std::make_unique<Recognised>();
    CPageRecognizer recognizer;
    CPageScoreBuilder builder(result->doc.score.get());
    builder.OpenPart();
    result->found = RecognisePageInto(recognizer, builder, page, "", 1);
    builder.ClosePart();
    return result;
}

// A multi-measure rest as drawn: a bar `thickness` staff spaces thick on the middle line from x0 to x1
// (its right half `secondThickness` thick), closed by strokes `strokeSpaces` high centred on that line.
struct MultiRestDrawing {
    double x0, x1;
    double thickness = 0.7;
    double secondThickness = 0.7;
    double strokeSpaces = 2.0;
};

void DrawMultiRest(bvtest::NoteCanvas& canvas, const bvtest::SynthPage& layout, int stave,
                   const MultiRestDrawing& d) {
    const double s = canvas.Space();
    const double mid = layout.LineY(stave, 2, d.x0);
    const int stroke = std::max(2, int(0.2 * s));
    const double xm = (d.x0 + d.x1) / 2;
    canvas.Rect(int(d.x0), int(mid - d.thickness * s / 2), int(xm), int(mid + d.thickness * s / 2));
    canvas.Rect(int(xm), int(mid - d.secondThickness * s / 2), int(d.x1),
                int(mid + d.secondThickness * s / 2));
    for (double x : {d.x0 - stroke, d.x1})
        canvas.Rect(int(x), int(mid - d.strokeSpaces * s / 2), int(x) + stroke,
                    int(mid + d.strokeSpaces * s / 2) + 1);
}

// Music-font glyph codes.
constexpr int kSmallHead = 0x5B;
constexpr int kSmallFlagUp = 0x3A;
constexpr int kSharp = 0x72;
constexpr int kSegno = 0x7E;
constexpr int kCoda = 0x7D;

// A pixel a quarter covered by a glyph's outline is ink, as a scanner sees a printed page.
constexpr int kInkLevel = 192;

// Draws a glyph of the program's music font onto the page, its ink box centred on (x, y), or with its top
// left corner there; the box.
QRectF FontGlyph(bvtest::NoteCanvas& canvas, int code, double x, double y, bool centred = true) {
    const QRawFont font(QString::fromStdString(platform::DataFilePath("fonts/Tavrin11.ttf")),
                        4 * canvas.Space());
    EXPECT_TRUE(font.isValid());
    const auto indexes = font.glyphIndexesForString(QString(QChar(char16_t(0xF000 + code))));
    if (indexes.isEmpty())
        return {};
    const QRectF box = font.boundingRect(indexes[0]);
    QImage image(int(box.width()) + 4, int(box.height()) + 4, QImage::Format_Grayscale8);
    image.fill(255);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({indexes[0]});
    run.setPositions({QPointF(0, 0)});
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawGlyphRun(QPointF(2, 2) - box.topLeft(), run);
    }
    const int left = int(std::lround(centred ? x - box.width() / 2 : x)) - 2;
    const int top = int(std::lround(centred ? y - box.height() / 2 : y)) - 2;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            if (image.pixelColor(column, row).lightness() < kInkLevel)
                canvas.Ink(left + column, top + row);
    return QRectF(left + 2, top + 2, box.width(), box.height());
}

// A grace note of the music font: its small head centred on (cx, cy), its stem up from the head's right
// side, a flag at the stem's top and, for the second kind, a slash across the stem.
void GraceNote(bvtest::NoteCanvas& canvas, double cx, double cy, bool slashed) {
    const double s = canvas.Space();
    const QRectF head = FontGlyph(canvas, kSmallHead, cx, cy);
    const int stemWidth = std::max(1, int(s / 12));
    const int stemX = int(head.right()) - stemWidth;
    const int top = int(cy - 2.5 * s);
    canvas.Rect(stemX, top, stemX + stemWidth, int(cy));
    FontGlyph(canvas, kSmallFlagUp, stemX, top, false);
    if (slashed)
        for (int k = 0; k <= int(1.2 * s); ++k)
            canvas.Rect(int(stemX - 0.5 * s + k), int(top + 1.5 * s - k * 0.9), int(stemX - 0.5 * s + k) + 1,
                        int(top + 1.5 * s - k * 0.9) + std::max(1, int(s / 10)));
}

class RestsAndSigns : public testing::TestWithParam<int> {};

TEST_P(RestsAndSigns, AMultiMeasureRestNeedsTwoEqualStrokesAStaffSpaceApartAndAnEvenBar) {
    const int dpi = GetParam();
    const double u = dpi / 300.0;
    struct Case {
        const char* what;
        MultiRestDrawing drawing; // in 300-dpi pixels and staff spaces
        bool found;
    };
    const Case cases[] = {
        {"an even bar a staff space thick", {1100, 1700, 1.0, 1.0, 2.0}, true},
        {"a thin even bar", {1100, 1700, 0.5, 0.5, 2.0}, true},
        {"a bar whose thickness doubles halfway", {1100, 1700, 0.5, 1.1, 2.0}, false},
        {"strokes taller than 3.5 staff spaces", {1100, 1700, 1.0, 1.0, 3.8}, false},
        {"strokes less than a staff space apart", {1100, 1115, 1.0, 1.0, 2.0}, false},
    };
    const int n = int(std::size(cases));
    SignPage p = TwoMeasureStaves(dpi, n);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    for (int s = 0; s < n; ++s) {
        MultiRestDrawing d = cases[s].drawing;
        d.x0 *= u;
        d.x1 *= u;
        DrawMultiRest(canvas, p.layout, s, d);
    }
    const auto r = RecogniseInto(p.page.get());
    ASSERT_EQ(r->found, 1);
    const CSystemManager* manager = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager->GetSystemCount(), 2 * n);
    for (int s = 0; s < n; ++s) {
        SCOPED_TRACE(cases[s].what);
        EXPECT_EQ(manager->GetSystem(2 * s)->GetMultiRestCount(), 0);
        EXPECT_EQ(manager->GetSystem(2 * s + 1)->GetMultiRestCount(), cases[s].found ? 2 : 0);
    }
}

// The grace notes of a measure: their staff steps (128 the bottom line) and whether each stands before a
// normal note of the measure.
std::vector<int> GraceSteps(const CMeasure* measure) {
    std::vector<int> steps;
    for (const auto& chunk : measure->Chunks()) {
        const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk.get());
        if (!event || !event->IsGrace())
            continue;
        const auto* stem = dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(0));
        if (stem && stem->GetNoteHeadCount() > 0)
            steps.push_back((stem->GetNoteHeadAt(0)->GetHeight() & 0xffff) - 32640);
    }
    return steps;
}

// At 300 dpi only: at 150 dpi a small grace note and the staff lines through its strip hold less ink than
// an open notehead's width squared, the least the stage takes.
TEST(RestsAndSigns300, GraceNotesLeftOfNotesBecomeGraceEventsAndAnAccidentalDoesNot) {
    const int dpi = 300;
    const double u = dpi / 300.0;
    SignPage p = TwoMeasureStaves(dpi, 2);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    const double s = canvas.Space();
    // Stave 0, second measure: a grace note before each of the first two notes, a sharp before the third.
    const int xs[] = {1250, 1650, 2050};
    const int graceSteps[] = {134, 131};
    for (int k = 0; k < 3; ++k) {
        const int x = int(xs[k] * u);
        canvas.Chord(0, x, true, {{132, true}});
        const double headLeft = x - 2 * canvas.HalfWidth();
        if (k < 2) {
            const double cx = headLeft - 1.9 * s;
            GraceNote(canvas, cx, canvas.StepY(0, graceSteps[k], cx), k == 1);
        } else {
            FontGlyph(canvas, kSharp, headLeft - 0.9 * s, canvas.StepY(0, 132, headLeft));
        }
    }
    const auto r = RecogniseInto(p.page.get());
    ASSERT_EQ(r->found, 1);
    const CSystemManager* manager = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager->GetSystemCount(), 4);
    EXPECT_TRUE(GraceSteps(manager->GetSystem(0)->GetMeasure(0)).empty());
    EXPECT_EQ(GraceSteps(manager->GetSystem(1)->GetMeasure(0)),
              (std::vector<int>{graceSteps[0], graceSteps[1]}));
    EXPECT_TRUE(GraceSteps(manager->GetSystem(3)->GetMeasure(0)).empty());
}

TEST_P(RestsAndSigns, ASegnoAndACodaAboveTheStaveMarkTheBarlineTheyStandBeside) {
    const int dpi = GetParam();
    SignPage p = TwoMeasureStaves(dpi, 2);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    const double s = canvas.Space();
    const double x = p.barlineX + 1.5 * s;
    FontGlyph(canvas, kSegno, x, p.layout.LineY(0, 0, x) - 2.5 * s);
    FontGlyph(canvas, kCoda, x, p.layout.LineY(1, 0, x) - 2.5 * s);
    const auto r = RecogniseInto(p.page.get());
    ASSERT_EQ(r->found, 1);
    const CSystemManager* manager = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager->GetSystemCount(), 4);
    const CBarlineChunk* segno = manager->GetSystem(1)->GetStartBarline();
    const CBarlineChunk* coda = manager->GetSystem(3)->GetStartBarline();
    ASSERT_TRUE(segno && coda);
    EXPECT_TRUE(segno->HasJumpKind(CJumpChunk::kSegno));
    EXPECT_FALSE(segno->HasJumpKind(CJumpChunk::kCoda));
    EXPECT_TRUE(coda->HasJumpKind(CJumpChunk::kCoda));
    EXPECT_FALSE(coda->HasJumpKind(CJumpChunk::kSegno));
}

// A sign over a line's start, above where the clef stands: the search begins at the stave's first measure,
// so the band of that measure reaches back over the stave's left end.
TEST_P(RestsAndSigns, ACodaAtALinesStartMarksItsFirstMeasure) {
    const int dpi = GetParam();
    SignPage p = TwoMeasureStaves(dpi, 2);
    bvtest::NoteCanvas canvas(p.layout, p.page.get());
    const double s = canvas.Space();
    const double x = p.layout.staves[1].left + 1.5 * s;
    FontGlyph(canvas, kCoda, x, p.layout.LineY(1, 0, x) - 2.5 * s);
    const auto r = RecogniseInto(p.page.get());
    ASSERT_EQ(r->found, 1);
    const CSystemManager* manager = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(manager->GetSystemCount(), 4);
    // The second line's first measure opens at column 2: its coda stands on that column's opening barline,
    // or on the first line's closing one, the same place; no other barline has one.
    std::set<const CBarlineChunk*> codas;
    for (int column = 0; column < 4; ++column)
        for (const CBarlineChunk* bar :
             {manager->GetSystem(column)->GetStartBarline(), manager->GetSystem(column)->GetEndBarline()})
            if (bar && bar->HasJumpKind(CJumpChunk::kCoda))
                codas.insert(bar);
    ASSERT_EQ(codas.size(), 1u);
    const CBarlineChunk* coda = *codas.begin();
    EXPECT_TRUE(coda == manager->GetSystem(2)->GetStartBarline() ||
                coda == manager->GetSystem(1)->GetEndBarline());
}

INSTANTIATE_TEST_SUITE_P(Dpi, RestsAndSigns, testing::Values(300, 150));

} // namespace
