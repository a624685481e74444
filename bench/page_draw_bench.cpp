// Drawing speed of a dense score page through the drawing context's renderers: twelve staves of a Letter
// page with 1,500 symbols (chords with stems and accidentals, beamed groups, rests, slurs, barlines,
// articulations and dynamics) at screen resolution (zoom 100 %, 96 dpi) and at 300 dpi. The goal is under
// 16 ms a page at screen resolution.
// Run by hand from an optimised build: build/bench/bench_page_draw_bench
#include "notation/ArticulationRecord.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kPageWidth = 77724;   // 8.5 in
constexpr int32_t kPageHeight = 100584; // 11 in
constexpr int32_t kMargin = 5000;
constexpr int32_t kStaffSpace = 609;
constexpr int kStaves = 12;
constexpr int kSymbolsPerStaff = 125;
constexpr int kMeasuresPerStaff = 5;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "page_draw_bench";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never destroyed, like the fonts drawn with it: destroyed at exit it would outlive the font cache's
        // thread storage and leave the cache behind.
        new QGuiApplication(argc, argv);
        render::EnsureMusicFontLoaded();
    }
}

// The page placed at the origin with its twelve staff rows registered as a laid-out page registers them.
void ArrangeStaves(CScoreDrawContext& ctx) {
    static char rowKeys[kStaves];
    ctx.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    ctx.PlacePage(nullptr, kPageWidth, kPageHeight, kMargin, kMargin, kMargin, kMargin, 0, 0, false);
    for (int i = 0; i < kStaves; ++i)
        ctx.RegisterStaff(i, reinterpret_cast<const CBlockStaffRow*>(&rowKeys[i]), 0, i == 0 ? 4000 : 2500, 5,
                          kStaffSpace, 2864, 2, i % 2 == 1, false, i % 2 == 0, i % 2 == 1, false, {});
}

// 125 symbols on one staff: 5 measures of 25, every fifth group beamed, a slur over each measure.
void DrawStaff(CScoreDrawContext& ctx, int staff) {
    ctx.currentStaffRecord = staff;
    ctx.origin = kMargin;
    const int32_t width = kPageWidth - 2 * kMargin;
    ctx.PushSolidColor(0);
    ctx.DrawStaffLines(width, false, false, false, false);
    CArticulationRecord marks;
    marks.Set(CArticulationRecord::kStaccato, 1);
    const int32_t measureWidth = width / kMeasuresPerStaff;
    const int32_t step = measureWidth / (kSymbolsPerStaff / kMeasuresPerStaff + 1);
    for (int m = 0; m < kMeasuresPerStaff; ++m) {
        const int32_t left = m * measureWidth;
        ctx.origin = kMargin + left + measureWidth;
        ctx.DrawBarline(m == kMeasuresPerStaff - 1 ? 3 : 1, false, m == kMeasuresPerStaff - 1);
        ctx.origin = kMargin;
        const platform::Point slur[4] = {{left + step, 0x8800A00},
                                         {left + 2 * step, 0x8800E00},
                                         {left + measureWidth - 3 * step, 0x8800E00},
                                         {left + measureWidth - 2 * step, 0x8800A00}};
        ctx.DrawSlur(slur, left, left + measureWidth);
        for (int k = 0; k < kSymbolsPerStaff / kMeasuresPerStaff - 1; ++k) {
            const int32_t x = left + (k + 1) * step;
            const int32_t low = 0x87FFC + (k * 3) % 10;
            switch (k % 6) {
            case 0:
                ctx.DrawRest(x, 4 + k % 3, 0x8004);
                break;
            case 1:
                ctx.DrawAccidental(x - 300, low, 0x80);
                [[fallthrough]];
            default:
                ctx.DrawNotehead(x, 5, low, false, 0);
                ctx.DrawNotehead(x, 5, low + 2, false, 0);
                ctx.DrawStem(x + 685, k % 6 == 5 ? 4 : 5, low, low + 2, 7 * 256, false, 0);
                ctx.DrawLedgerLines(x + 342, low, low + 2, 0x8000, 0x8000, 0);
                ctx.DrawArticulations(x + 342, low + 6, low - 3, &marks, 0);
                break;
            }
        }
        ctx.DrawBeams(2, 256, left + step, left + step, left + 4 * step, 0x8801200, false, false, 3 * step);
        ctx.DrawDynamicMark(left + step, 0x87FF800, 6);
    }
    ctx.PopColors(1);
}

void DrawPage(benchmark::State& state, double dpi) {
    EnsureApp();
    CScoreDrawContext ctx;
    ctx.zoom = dpi * 100.0 / 9144.0;
    ArrangeStaves(ctx);
    const int w = static_cast<int>(kPageWidth * ctx.zoom * 0.01) + 1;
    const int h = static_cast<int>(kPageHeight * ctx.zoom * 0.01) + 1;
    platform::Bitmap bitmap(w, h, 0xFFFFFF);
    for (auto _ : state) {
        platform::QtDeviceContext dc(bitmap);
        ctx.BeginDraw(&dc, false);
        for (int i = 0; i < kStaves; ++i)
            DrawStaff(ctx, i);
        ctx.EndDraw();
    }
    state.counters["symbols"] = kStaves * kSymbolsPerStaff;
}

void BM_DensePage_Screen96(benchmark::State& state) {
    DrawPage(state, 96.0);
}
void BM_DensePage_Print300(benchmark::State& state) {
    DrawPage(state, 300.0);
}

BENCHMARK(BM_DensePage_Screen96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DensePage_Print300)->Unit(benchmark::kMillisecond);

} // namespace
