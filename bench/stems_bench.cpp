// Staves, barlines and stems of one page on one core: a loaded 300-dpi Letter page through the page
// stages, the barline and measure stages and the symbol stages as far as they exist (stem candidates,
// stem records, stems shared between staves, beam ends). The goal is under 150 ms per page.
// Run by hand from a Release build: build-release/bench/bench_stems_bench
#include "bench/FixturePage.h"
#include "bench/PageBenchUtil.h"

#include <benchmark/benchmark.h>

using namespace recognition;

namespace {

void RunPage(benchmark::State& state, const images::TPageImage* page) {
    CPageRecognizer recognizer;
    int stems = 0;
    for (auto _ : state) {
        const auto lines = bvbench::RunPageThroughMeasures(state, recognizer, page);
        if (!lines)
            return;
        stems = 0;
        recognizer.RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
            for (int s = 0; s < localizer.CountStaves(); ++s)
                stems += localizer.FindStave(s)->StemCount();
        });
        benchmark::DoNotOptimize(stems);
    }
    state.counters["stems"] = stems;
}

void BM_StavesBarlinesStems_Piano300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "piano-300", RunPage);
}
void BM_StavesBarlinesStems_Hymn300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "hymn-300", RunPage);
}
void BM_StavesBarlinesStems_Melody300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "melody-300", RunPage);
}

} // namespace

BENCHMARK(BM_StavesBarlinesStems_Piano300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StavesBarlinesStems_Hymn300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StavesBarlinesStems_Melody300)->Unit(benchmark::kMillisecond);
