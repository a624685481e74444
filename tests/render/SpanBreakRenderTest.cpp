// A reference rendering of a slur, a tie, a tuplet and a two-note tremolo that cross a line break:
// four measures of one staff laid out as two rows of two, each span drawn measure by measure by its
// painter through the drawing context. Remake the reference after a deliberate change of the painters:
//   BV_REMAKE_REFERENCE=1 build/tests/render_tests --gtest_filter='SpanBreakRender.*'
// and look at the image before committing it.
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SpanPainters.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/notation/SpanFixture.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "tests/render/StaffFixture.h"
#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnv.h"

namespace {

using spanfix::SpanDocument;

constexpr int32_t kB4 = 0x88004;
constexpr int32_t kE4 = 0x88001;
constexpr int32_t kA4 = 0x88003;
constexpr int32_t kC4 = 0x87FFE;
constexpr int kMeasuresPerRow = 2;
constexpr int kMargin = 20;
constexpr int kRowHeight = 170;
constexpr int kSpacing = 12;
// The bottom line of the first row, in device pixels from the top.
constexpr int kFirstBottomLine = 130;
// The default staff space becomes 12 pixels.
constexpr double kZoom = 12.0 * 100.0 / CMeasure::kDefaultStaffSpace;

class BreakScore {
public:
    BreakScore() {
        // Voice 0: quarters B4 across the whole staff; voice 1: eighths E4 and A4 around the break, stems
        // down; voice 2: two half notes C4 either side of it.
        for (int m = 0; m < 4; ++m)
            for (int32_t position : {0x1000, 0x3000, 0x5000, 0x7000})
                upper.push_back(AddStem(m, position, 0, kB4, kNoteValueQuarter));
        for (int32_t position : {0x5000, 0x7000})
            lower.push_back(AddStem(1, position, 1, kE4, kNoteValueEighth));
        for (int32_t position : {0x1000, 0x3000})
            lower.push_back(AddStem(2, position, 1, kA4, kNoteValueEighth));
        halves.push_back(AddStem(1, 0x5000, 2, kC4, kNoteValueHalf));
        halves.push_back(AddStem(2, 0x3000, 2, kC4, kNoteValueHalf));
        for (CStemChunk* stem : lower)
            stem->SetStemLength(-CStemChunk::kDefaultStemLength);

        COperationRecorder& r = doc.Direct();
        slur = CreateSlurWithUndo(&r, doc.Measure(0), 0x2000, doc.Measure(2), 0x6000);
        slur->SetVoiceWithUndo(&r, 0);
        tuplet = CreateTupletWithUndo(&r, doc.Measure(1), 0x4000, doc.Measure(2), 0x4000);
        tuplet->SetDataWithUndo(&r, 5, 4, CTupletChunkData::DefaultLabel(5, 4));
        upper[7]->GetNoteHeadAt(0)->TieToWithUndo(&r, upper[8]->GetNoteHeadAt(0), false);
        tremolo = CreateTwoNoteTremoloWithUndo(&r, halves[0], halves[1]);
        tremolo->ChangePropertyWithUndo(&r, CLongTremoloChunkData::kPropertyStrokes, 2);
        doc.Staff()->RebuildSpanSegments();
        slur->SetDirectionWithUndo(&r, false);
        doc.Staff()->UpdateSpanSegments();
    }

    CStemChunk* AddStem(int system, int32_t position, int slot, int32_t heightWord, int noteValue) {
        CMeasure* measure = doc.Measure(system);
        CVerticalEventChunk* event = nullptr;
        for (const auto& c : measure->Chunks())
            if (c->GetTag() == kTagVerticalEvent && c->GetPosition() == position)
                event = static_cast<CVerticalEventChunk*>(c.get());
        if (!event) {
            auto made = std::make_unique<CVerticalEventChunk>(doc.Direct().NextObjectId());
            made->SetPosition(position);
            event = made.get();
            measure->AddChunkDirect(std::move(made));
        }
        CStemChunk* stem = CreateStemWithUndo(&doc.Direct(), event, slot, noteValue);
        CreateNoteHeadWithUndo(&doc.Direct(), stem, heightWord);
        return stem;
    }

    SpanDocument doc{4, 1};
    std::vector<CStemChunk*> upper;
    std::vector<CStemChunk*> lower;
    std::vector<CStemChunk*> halves;
    CSlurChunkData* slur = nullptr;
    CTupletChunkData* tuplet = nullptr;
    CLongTremoloChunkData* tremolo = nullptr;
};

// Draws the spans of the score, or only `only` when given.
QImage RenderBreak(BreakScore& score, const CLongChunkData* only = nullptr) {
    const int32_t measureWidth = spanfix::kSystemWidth;
    const int width = int(2 * measureWidth * kZoom / 100.0) + 2 * kMargin;
    platform::Bitmap bmp(width, kFirstBottomLine + kRowHeight + 60, 0xFFFFFF);
    {
        platform::QtDeviceContext dc(bmp);
        CScoreDrawContext ctx;
        ctx.voiceColouring = false;
        ctx.zoom = kZoom;
        ctx.BeginDraw(&dc, false);
        ctx.fontSet.SetDC(&dc, 12);
        ctx.lineWidth = 1;
        ctx.PushSolidColor(0x000000);

        // Two rows of the staff, each a line of two measures, placed on a page like laid-out rows.
        CStaff* staff = score.doc.Staff();
        std::vector<CMeasure*> measures;
        for (int system = 0; system < 4; ++system)
            measures.push_back(score.doc.Measure(system));
        const auto rows = test::PlaceRows(ctx, staff, measures, kMeasuresPerRow,
                                          kFirstBottomLine - 4 * kSpacing, kRowHeight, kSpacing);
        // Every segment takes its rectangle on its row first: the tie asks its other segments' rows.
        CHitRectPool pool(200);
        std::vector<std::pair<CLongChunk*, int32_t>> drawn;
        for (const auto& data : staff->AttachedObjects()) {
            if (only && data.get() != only)
                continue;
            for (CLongChunk* segment : data->Segments()) {
                const int system = segment->GetMeasure()->GetSystemIndex();
                CBlockStaffRow* row = rows[static_cast<size_t>(system / kMeasuresPerRow)].get();
                std::vector<int32_t> list;
                segment->AddHitRects(&pool, row->GetMeasureStart(segment->GetMeasure()), row->GetStaffSpace(),
                                     list);
                for (int32_t index : list) {
                    pool.Get(index).SetRow(row);
                    drawn.emplace_back(segment, index);
                }
            }
        }
        dc.SetViewportOrg({kMargin, 0});
        for (const auto& row : rows) {
            ctx.SelectStaff(row.get());
            ctx.LoadStaffOrigin();
            for (int line = 0; line < 5; ++line) {
                const int y = spanpaint::DevY(ctx, 0x800000 + line * 2 * 256, row->GetStaffSpace());
                dc.FillSolidRect(platform::Rect(0, y, width - 2 * kMargin, y + 1), 0x000000);
            }
            for (int bar = 0; bar <= kMeasuresPerRow; ++bar) {
                const int x = spanpaint::DevX(ctx, bar * measureWidth);
                dc.FillSolidRect(platform::Rect(x, spanpaint::DevY(ctx, 0x800800, row->GetStaffSpace()),
                                                x + 1,
                                                spanpaint::DevY(ctx, 0x800000, row->GetStaffSpace()) + 1),
                                 0x000000);
            }
            for (auto& [segment, index] : drawn)
                if (pool.Get(index).row == row.get())
                    segment->Draw(ctx, &pool.Get(index), kDrawActiveStaff, true);
        }
        // The rectangles go back to the pool before it goes out of scope; the score outlives it.
        for (const auto& data : staff->AttachedObjects())
            for (CLongChunk* segment : data->Segments())
                segment->ClearHitRects();
        ctx.PopColors(1);
        ctx.EndDraw();
    }
    return bmp.Image().convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TEST(SpanBreakRender, SpansAcrossALineBreakMatchTheReferenceImage) {
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    BreakScore score;
    // Every span crosses from the last measure of the first row into the second.
    ASSERT_EQ(score.slur->Segments().size(), 3u);
    ASSERT_EQ(score.tuplet->Segments().size(), 2u);
    ASSERT_EQ(score.tremolo->Segments().size(), 2u);
    const CTieChunkData* tie = score.upper[7]->GetNoteHeadAt(0)->GetOutgoingTie();
    ASSERT_NE(tie, nullptr);
    ASSERT_EQ(tie->Segments().size(), 2u);

    const QImage got = RenderBreak(score);
    EXPECT_TRUE(bvtest::MatchesReferenceImage(got, "render/spanbreak.png"));
    // More than the staff lines and barlines.
    EXPECT_GT(bvtest::InkedPixels(got), 2 * 5 * (got.width() - 2 * kMargin) + 1500);
}

namespace {

struct DocPrefs : IPropertiesOwner {
    DocPrefs() { DefineDocumentPreferences(*this); }
};

} // namespace

TEST(SpanBreakRender, TupletBracketStylesMatchTheReferenceImage) {
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    BreakScore score;
    DocPrefs prefs;
    score.doc.score->SetDocumentPreferences(&prefs);
    // Above the staff, rising, across the line break: flat, beamed, round and none, one under another.
    score.tuplet->SetBracketPosition(0, 0x8800C00);
    score.tuplet->SetBracketPosition(1, 0x8800E00);
    std::vector<QImage> styles;
    for (int style = 0; style < 4; ++style) {
        prefs.SetPrefInt(DocPref::kTupletStyle, style);
        styles.push_back(RenderBreak(score, score.tuplet));
    }
    score.doc.score->SetDocumentPreferences(nullptr);
    QImage sheet(styles[0].width(), 4 * styles[0].height(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    {
        QPainter painter(&sheet);
        for (int style = 0; style < 4; ++style)
            painter.drawImage(0, style * styles[0].height(), styles[size_t(style)]);
    }
    const QImage got = sheet.convertToFormat(QImage::Format_Grayscale8);
    EXPECT_TRUE(bvtest::MatchesReferenceImage(got, "render/tuplet-styles.png"));
    // The label alone draws less than any bracket.
    for (int style = 0; style < 3; ++style)
        EXPECT_GT(bvtest::InkedPixels(styles[size_t(style)]), bvtest::InkedPixels(styles[3])) << style;
}
