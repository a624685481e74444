// Drawing speed of the glyph and text drawers: 10,000 mixed symbols into a Letter page at 300 dpi.
#include "bench/BriefRun.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// Times a fixed round of ten symbol kinds, drawn through CScoreDrawContext into a bitmap in
// memory. The benchmark first makes sure that a Qt application and the music font exist, then
// gives every iteration a new device context and draw context over the same page. DrawMixed works
// out place and variant from the symbol's index alone, so each iteration asks for the same
// drawing.
void EnsureApp() {
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "render_bench";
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

void DrawMixed(CScoreDrawContext& ctx, int count, int width, int height) {
    const int s = 20;
    for (int i = 0; i < count; ++i) {
        // Steps of 37 and 53, wrapped by the remainder, scatter the symbols but keep their origins
        // off the page edges: on the 2550 x 3300 page x stays in 40..2469 and y in 60..3199. The
        // width must be above 120 and the height above 160.
        const int x = 40 + (i * 37) % (width - 120);
        const int y = 60 + (i * 53) % (height - 160);
        switch (i % 10) {
        case 0:
            ctx.DrawNoteheadGlyph(x, y, 0, i & 1, i & 2, 2);
            break;
        case 1:
            ctx.DrawFlagGlyph(x, y, 1 + i % 5, i & 1);
            break;
        case 2:
            ctx.DrawAccidentalGlyph(x, y, 0x80, true);
            break;
        case 3:
            ctx.DrawRestGlyph(x, y, 1 + i % 9);
            break;
        case 4:
            ctx.DrawClefGlyph(1 + (i / 10) % 2, false, x, y);
            break;
        case 5:
            ctx.DrawDotGlyph(x + s, y);
            break;
        case 6:
            ctx.DrawTimeSignatureGlyphs(x, y, 3, 4);
            break;
        case 7:
            ctx.DrawDynamicText(x, y, 3 + i % 13);
            break;
        case 8:
            ctx.DrawTempoWord(x, y, 1 + i % 9);
            break;
        default:
            ctx.DrawArticulationGlyph(x, y, i % 10, true);
            break;
        }
    }
}

void BM_DrawTenThousandSymbols(benchmark::State& state) {
    EnsureApp();
    const int symbols = int(BenchSize(10000, 1000));
    platform::Bitmap page(2550, 3300, 0xFFFFFF);
    for (auto _ : state) {
        platform::QtDeviceContext dc(page);
        CScoreDrawContext ctx;
        // The double 100.0 keeps the fraction: the result is about 328.08, where whole-number
        // division would give 300.
        ctx.zoom = 300 * 100.0 / 9144 * 100; // 300 dpi
        ctx.BeginDraw(&dc, false);
        ctx.fontSet.SetDC(&dc, 20);
        ctx.PushSolidColor(0);
        DrawMixed(ctx, symbols, page.Width(), page.Height());
        ctx.PopColors(1);
        ctx.EndDraw();
        benchmark::DoNotOptimize(page.Image().constBits());
    }
    state.SetItemsProcessed(state.iterations() * symbols);
}
BENCHMARK(BM_DrawTenThousandSymbols)->Unit(benchmark::kMillisecond);

} // namespace
