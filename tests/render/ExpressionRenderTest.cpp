// Reference renderings of the tempo, dynamics, line and symbol families: four measures of one staff laid
// out as two rows of two, every span segment and measure symbol drawn through its painter. Remake the
// references after a deliberate change of the painters:
//   BV_REMAKE_REFERENCE=1 build/tests/render_tests --gtest_filter='ExpressionRender.*'
// and look at the images before committing them.
#include "notation/AccelerandoChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/GlissChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/OttavaChunk.h"
#include "notation/PedalLineChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TempoChunks.h"
#include "notation/TrillChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "tests/notation/SpanFixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>

#include "tests/render/StaffFixture.h"
#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnv.h"

namespace {

using spanfix::SpanDocument;

constexpr int kMeasuresPerRow = 2;
constexpr int kMargin = 20;
constexpr int kRowHeight = 230;
constexpr int kSpacing = 12;
constexpr int kFirstBottomLine = 150;
// A length in page units times zoom / 100 gives pixels, so this zoom draws the default staff space
// 12 pixels high, the same as kSpacing.
constexpr double kZoom = 12.0 * 100.0 / CMeasure::kDefaultStaffSpace;
// Editing shows the extent of tempo spans and crescendo texts.
constexpr unsigned kShowExtent = 0x1000;

// Puts a quarter note with a single head into the measure. The plain pointer is taken before the
// move, because the measure owns the event afterwards.
CNoteChunk* AddNote(SpanDocument& doc, int system, int32_t position, int32_t height) {
    auto made = std::make_unique<CVerticalEventChunk>(doc.Direct().NextObjectId());
    made->SetPosition(position);
    CVerticalEventChunk* event = made.get();
    doc.Measure(system)->AddChunkDirect(std::move(made));
    CStemChunk* stem = CreateStemWithUndo(&doc.Direct(), event, 0, kNoteValueQuarter);
    return CreateNoteHeadWithUndo(&doc.Direct(), stem, height);
}

// A tempo mark has a creator of its own and ignores the type. The other tags go through the
// general creator, whose result tells only whether it worked, so the new chunk is looked up by the
// id reserved for it beforehand.
CMeasureChunk* AddSymbol(SpanDocument& doc, int system, uint32_t tag, int type, int32_t position,
                         int32_t height) {
    const int32_t id = doc.Direct().NextObjectId();
    if (tag == kTagTempoMark) {
        CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&doc.Direct(), doc.Measure(system), position, id);
        mark->SetHeight(height);
        return mark;
    }
    EXPECT_TRUE(CreateSimpleMeasureChunk(tag, id, doc.Measure(system), position, type));
    auto* chunk = dynamic_cast<CMeasureSimplePosChunk*>(doc.Measure(system)->FindChunkById(id));
    chunk->SetHeight(height);
    return chunk;
}

// Works in two passes. The first collects the hit rectangles of all four measures and notes the
// row of each; the second selects one row after the other and draws only the rectangles that
// belong to it, since the context has one current staff at a time.
QImage Render(SpanDocument& doc, unsigned flags) {
    // Only chunks held by the measures are drawn below, so the segments of the spans have to be in
    // place before the measures are walked.
    doc.Staff()->RebuildSpanSegments();
    const int32_t measureWidth = spanfix::kSystemWidth;
    const int width = int(2 * measureWidth * kZoom / 100.0) + 2 * kMargin;
    // The second row's bottom line lies at 150 + 230 = 380; another 120 pixels leave room for what
    // hangs below it, 500 in all.
    platform::Bitmap bmp(width, kFirstBottomLine + kRowHeight + 120, 0xFFFFFF);
    {
        platform::QtDeviceContext dc(bmp);
        CScoreDrawContext ctx;
        ctx.voiceColouring = false;
        ctx.zoom = kZoom;
        ctx.BeginDraw(&dc, false);
        ctx.fontSet.SetDC(&dc, 12);
        ctx.lineWidth = 1;
        ctx.PushSolidColor(0x000000);
        std::vector<CMeasure*> measures;
        for (int system = 0; system < 4; ++system)
            measures.push_back(doc.Measure(system));
        const auto rows = test::PlaceRows(ctx, doc.Staff(), measures, kMeasuresPerRow,
                                          kFirstBottomLine - 4 * kSpacing, kRowHeight, kSpacing);
        CHitRectPool pool(200);
        std::vector<std::pair<CMeasureChunk*, int32_t>> drawn;
        for (int system = 0; system < 4; ++system) {
            CMeasure* measure = doc.Measure(system);
            // Integer division puts measures 0 and 1 on row 0, and measures 2 and 3 on row 1.
            CBlockStaffRow* row = rows[static_cast<size_t>(system / kMeasuresPerRow)].get();
            const int32_t measureX = row->GetMeasureStart(measure);
            for (const auto& chunk : measure->Chunks()) {
                // Notes and the staff's clef are not this test's subject; markers and steps have no
                // drawing of their own.
                if (chunk->GetTag() == kTagVerticalEvent || chunk->GetTag() == kTagClef ||
                    chunk->IsSpanMarker())
                    continue;
                std::vector<int32_t> list;
                chunk->AddHitRects(&pool, measureX, row->GetStaffSpace(), list);
                // A chunk can give more than one rectangle, and each gets a drawing call of its
                // own. The row stored here is what the second pass compares to pick its
                // rectangles.
                for (int32_t index : list) {
                    pool.Get(index).SetRow(row);
                    drawn.emplace_back(chunk.get(), index);
                }
            }
        }
        // Moves x = 0 to the left margin, so that rectangles and staff lines count from the start
        // of the row. The lines are two margins shorter than the image, which leaves the right
        // margin free.
        dc.SetViewportOrg({kMargin, 0});
        for (const auto& row : rows) {
            ctx.SelectStaff(row.get());
            ctx.LoadStaffOrigin();
            for (int line = 0; line < 5; ++line) {
                // A step is 256 height units and two steps make a line, so the top line, number 4,
                // lies at 0x800000 + 0x800 = 0x800800.
                const int y = spanpaint::DevY(ctx, 0x800000 + line * 2 * 256, row->GetStaffSpace());
                dc.FillSolidRect(platform::Rect(0, y, width - 2 * kMargin, y + 1), 0x000000);
            }
            for (auto& [chunk, index] : drawn)
                if (pool.Get(index).row == row.get())
                    chunk->Draw(ctx, &pool.Get(index), flags | kDrawActiveStaff, true);
        }
        // The document outlives the pool, so its chunks have to let go of their rectangles while
        // the pool still exists.
        for (int system = 0; system < 4; ++system)
            for (const auto& chunk : doc.Measure(system)->Chunks())
                chunk->ClearHitRects();
        ctx.PopColors(1);
        ctx.EndDraw();
    }
    return bmp.Image().convertToFormat(QImage::Format_Grayscale8);
}

class ExpressionRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        RegisterNotationPainters();
    }
    // The ink limit counts two rows of five lines, each as long as the image without its margins,
    // and 300 pixels more for the symbols. A reference remade from a picture with bare staves
    // would therefore still fail.
    void Check(const char* fixture, unsigned flags = 0) {
        const QImage got = Render(doc, flags);
        EXPECT_TRUE(bvtest::MatchesReferenceImage(got, fixture));
        // More than the staff lines.
        EXPECT_GT(bvtest::InkedPixels(got), 2 * 5 * (got.width() - 2 * kMargin) + 300) << fixture;
    }
    // GoogleTest builds the fixture anew for each test, so the symbols and spans of one test do
    // not show up in the image of another.
    SpanDocument doc{4, 1};
};

TEST_F(ExpressionRender, TempoMarksWordsAndAccelerandi) {
    AddSymbol(doc, 0, kTagTempoMark, 0, 0x0800, 0x8800C00);
    auto* word = AddSymbol(doc, 1, kTagTempoWord, 5, 0x1000, 0x8800C00);
    (void)word;
    AddSymbol(doc, 3, kTagTempoWord, 9, 0x4000, 0x8800C00);
    // From measure 0 to measure 2 the span crosses the break between the rows and is drawn in
    // pieces; the next one begins and ends inside measure 3.
    CreateAccelerandoWithUndo(&doc.Direct(), doc.Measure(0), 0x4000, doc.Measure(2), 0x3000, 9);
    CreateAccelerandoWithUndo(&doc.Direct(), doc.Measure(3), 0x0800, doc.Measure(3), 0x3000, 3);
    Check("render/expr-tempo.png", kShowExtent);
}

TEST_F(ExpressionRender, DynamicsHairpinsAndCrescendoTexts) {
    AddSymbol(doc, 0, kTagDynamicsSymbol, 5, 0x0400, 0x87FFA00);
    AddSymbol(doc, 2, kTagDynamicsSymbol, 8, 0x6000, 0x87FFA00);
    // This hairpin crosses the row break as well, while the one of the other type stays within
    // measure 3.
    CreateHairpinWithUndo(&doc.Direct(), 1, doc.Measure(0), 0x2000, doc.Measure(2), 0x5000);
    CreateHairpinWithUndo(&doc.Direct(), 2, doc.Measure(3), 0x1000, doc.Measure(3), 0x7000);
    CCrescendoChunkData* text =
        CreateCrescendoWithUndo(&doc.Direct(), 1, doc.Measure(1), 0x1000, doc.Measure(1), 0x7000);
    // Ten steps below the bottom line, four lower than the dynamics symbols at 0x87FFA00, as each
    // step is 0x100.
    text->SetBaseHeight(0x87FF600);
    Check("render/expr-dynamics.png", kShowExtent);
}

// The two notes are there only to hold the ends of the glissando, since Render() skips vertical
// events. They stand in measures 1 and 2, on either side of the row break.
TEST_F(ExpressionRender, OttavaTrillGlissandoAndPedalLines) {
    CNoteChunk* from = AddNote(doc, 1, 0x6000, 0x88002);
    CNoteChunk* to = AddNote(doc, 2, 0x2000, 0x88007);
    const int32_t gliss = doc.Direct().NextObjectId();
    // The glissando must exist in the staff before it can be found by its id, and only then can
    // the notes be tied to it, the starting one first.
    doc.Direct().Execute(std::make_unique<COpLongChunkCreate>(doc.Staff(), kTagGlissandoData, gliss, 0));
    CLongChunkData* g = doc.Staff()->FindAttachedObject(gliss);
    doc.Direct().Execute(std::make_unique<COpLongChunkAssociate>(g, from));
    doc.Direct().Execute(std::make_unique<COpLongChunkAssociate>(g, to));
    CreateOttavaWithUndo(&doc.Direct(), CAll8ChunkData::kAlta, doc.Measure(0), 0x0800, doc.Measure(2),
                         0x2000);
    CreateOttavaWithUndo(&doc.Direct(), CAll8ChunkData::kBassa, doc.Measure(3), 0x0800, doc.Measure(3),
                         0x6000);
    CTrillChunkData* trill =
        CreateTrillWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(0), 0x7000);
    trill->SetBaseHeight(0x8800C00);
    trill->SetAccidental(0x80);
    CLongPedalChunkData* pedal = CreatePedalLineWithUndo(&doc.Direct(), CLongPedalChunkData::kNotched,
                                                         doc.Measure(0), 0x0800, doc.Measure(1), 0x7000);
    // The step at 0x2000 of measure 1 falls inside the pedal line, which runs on to 0x7000 of the
    // same measure.
    CreatePedalStepWithUndo(&doc.Direct(), doc.Measure(1), 0x2000, pedal);
    CreatePedalLineWithUndo(&doc.Direct(), CLongPedalChunkData::kPlain, doc.Measure(2), 0x4000,
                            doc.Measure(3), 0x4000);
    Check("render/expr-lines.png");
}

TEST_F(ExpressionRender, BreathExpressionPedalAndRehearsalMarks) {
    AddSymbol(doc, 0, kTagBreathMark, 0, 0x3000, 0x8800C00);
    auto* expression = AddSymbol(doc, 1, kTagExpression, 0, 0x0800, 0x8800E00);
    expression->SetUncommonName("dolce");
    AddSymbol(doc, 2, kTagPedalMark, 1, 0x1000, 0x87FF900);
    AddSymbol(doc, 2, kTagPedalMark, 0, 0x6000, 0x87FF900);
    // Heights above the staff count from the bottom line too: 0x8801000 is 16 steps up, eight
    // above the top line.
    AddSymbol(doc, 3, kTagRehearsal, 2, 0x0400, 0x8801000);
    Check("render/expr-symbols.png");
}

} // namespace
