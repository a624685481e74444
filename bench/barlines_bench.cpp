// Page-structure speed through to the measures: a loaded 300-dpi page to its staves, systems, barlines and
// measures (run images, staves, barline detection and verification, the system pass, consolidation,
// repeat signs and connectors, measures), on one core. The goal is under 100 ms per page.
// Run by hand from an optimised build: build/bench/bench_barlines_bench
#include "bench/FixturePage.h"
#include "images/Gear.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"
#include "tests/recognition/SyntheticScore.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace recognition;

namespace {

void RunPage(benchmark::State& state, const images::TPageImage* page) {
    CPageRecognizer recognizer;
    int measures = 0;
    for (auto _ : state) {
        recognizer.SetPageImage(images::GetImageHeader(page), page->bits);
        recognizer.BuildPageModel(page->bits);
        CPageMeasureLines lines(recognizer.PageRecord());
        FindBarlinesAndMeasures(recognizer, lines);
        measures = 0;
        for (int g = 0; g < lines.CountLines(); ++g)
            measures += static_cast<int>(lines.Line(g).barlines.size()) - 1;
        benchmark::DoNotOptimize(measures);
    }
    state.counters["measures"] = measures;
}

void EngravedPage(benchmark::State& state, const char* name) {
    bvbench::RunOnFixturePage(state, name, RunPage);
}

void BM_Measures_EngravedPiano300(benchmark::State& state) {
    EngravedPage(state, "piano-300");
}
void BM_Measures_EngravedQuartet300(benchmark::State& state) {
    EngravedPage(state, "quartet-300");
}
void BM_Measures_EngravedMelody300(benchmark::State& state) {
    EngravedPage(state, "melody-300");
}
void BM_Measures_EngravedPiano600(benchmark::State& state) {
    EngravedPage(state, "piano-600");
}
// A full Letter page of twelve staves in piano systems with a barline every 300 pixels.
void BM_Measures_SyntheticLetter300(benchmark::State& state) {
    bvtest::SynthPage layout = bvtest::LetterPage(300, 12, 2, bvtest::Connector::Brace);
    auto page = bvtest::DrawSynthPage(layout);
    for (size_t s = 0; s < layout.staves.size(); ++s)
        for (int x = layout.staves[s].left + 300; x < layout.staves[s].right; x += 300)
            for (int y = layout.FirstRow(static_cast<int>(s), 0, x);
                 y < layout.FirstRow(static_cast<int>(s), 4, x) + 3; ++y)
                for (int dx = 0; dx < 3; ++dx)
                    images::GetImageRow(page.get(), y)[(x + dx) >> 3] &=
                        static_cast<uint8_t>(~(0x80 >> ((x + dx) & 7)));
    RunPage(state, page.get());
}

} // namespace

BENCHMARK(BM_Measures_EngravedPiano300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Measures_EngravedQuartet300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Measures_EngravedMelody300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Measures_SyntheticLetter300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Measures_EngravedPiano600)->Unit(benchmark::kMillisecond);
