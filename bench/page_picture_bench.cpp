// Drawing one page of a long score as a picture (the PNG export's drawing): page 1 of the generated piano
// score at 10, 100 and 1000 pages, at screen resolution and at 300 dpi. One page's cost must not grow with
// the score's length. At 300 dpi also as the export draws pages one after another (into the bitmap kept
// between them), alone and with the PNG encoding, beside Qt's own PNG writer. The goal: a 300-dpi page under
// 100 ms, PNG included.
// Run by hand from a Release build: build-release/bench/bench_page_picture_bench
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"

#include "bench/GeneratedPiano.h"
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>

namespace {

// Measure columns a page holds as the generated part is paginated.
constexpr int kSystemsPerPage = 36;
constexpr int kMaxSide = 20400;

void EnsureGuiApp() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "page_picture_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed, like the fonts drawn with it.
    new QGuiApplication(argc, argv);
    render::EnsureMusicFontLoaded();
    RegisterNotationPainters();
}

BenchDocument& ScoreOfPages(int pages) {
    EnsureGuiApp();
    BenchDocument& doc = GeneratedPianoScore(pages * kSystemsPerPage);
    // Laid out as a load lays a score out: every measure counted, then paginated.
    if (doc.score->GetPageCount() <= 1)
        doc.score->LayoutAll(nullptr);
    return doc;
}

void DrawFirstPage(benchmark::State& state, double dpi) {
    BenchDocument& doc = ScoreOfPages(int(state.range(0)));
    // As an export draws pages one after another: into the bitmaps of its one picture, each page copied out.
    // Kept over the benchmark's repeated runs too: a picture made and freed at each of them moves the C
    // library's threshold between heap and mapped memory, and every copy of the page is faulted in anew.
    static CPagePicture picture;
    for (auto _ : state) {
        const QImage image = DrawScorePage(picture, *doc.score, 0, dpi, kMaxSide);
        if (image.isNull()) {
            state.SkipWithError("the page did not draw");
            return;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["pages"] = doc.score->GetPageCount();
}

void BM_FirstPageScreen(benchmark::State& state) {
    DrawFirstPage(state, 96.0);
}
void BM_FirstPage300Dpi(benchmark::State& state) {
    DrawFirstPage(state, 300.0);
}

// `encode` turns each drawn page into a PNG file's bytes: 1 the export's encoder, 2 Qt's PNG writer.
void DrawPagesInOneBitmap(benchmark::State& state, int encode) {
    BenchDocument& doc = ScoreOfPages(int(state.range(0)));
    CPagePicture picture;
    int64_t bytes = 0;
    for (auto _ : state) {
        const QImage& image = picture.Draw(*doc.score, 0, 300.0, kMaxSide);
        if (image.isNull()) {
            state.SkipWithError("the page did not draw");
            return;
        }
        QByteArray png;
        if (encode == 1) {
            png = EncodePagePng(image);
        } else if (encode == 2) {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        bytes = png.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["png_kb"] = double(bytes) / 1024.0;
    state.counters["grey"] =
        picture.Draw(*doc.score, 0, 300.0, kMaxSide).format() == QImage::Format_Grayscale8;
}

void BM_Page300DpiKeptBitmap(benchmark::State& state) {
    DrawPagesInOneBitmap(state, 0);
}
void BM_Page300DpiKeptBitmapPng(benchmark::State& state) {
    DrawPagesInOneBitmap(state, 1);
}
void BM_Page300DpiKeptBitmapQtPng(benchmark::State& state) {
    DrawPagesInOneBitmap(state, 2);
}

BENCHMARK(BM_FirstPageScreen)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage300Dpi)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page300DpiKeptBitmap)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page300DpiKeptBitmapPng)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page300DpiKeptBitmapQtPng)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
