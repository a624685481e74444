// A page through its noteheads and their marks on one core: a loaded 300-dpi Letter page through the page
// stages, the barlines and measures and the symbol stages as far as they exist (stems and beam ends, then
// noteheads with their accidentals, dots and flags, and the articulation marks of every stem). The goal is
// under 250 ms per page.
// Run by hand from a Release build: build-release/bench/bench_notes_bench
#include "bench/FixturePage.h"
#include "bench/PageBenchUtil.h"

#include <benchmark/benchmark.h>

using namespace recognition;

namespace {

void RunPage(benchmark::State& state, const images::TPageImage* page) {
    CPageRecognizer recognizer;
    int heads = 0;
    int marked = 0;
    for (auto _ : state) {
        const auto lines = bvbench::RunPageThroughMeasures(state, recognizer, page);
        if (!lines)
            return;
        heads = marked = 0;
        recognizer.RecognizeSymbols(nullptr, nullptr, [&](const CLocalizer& localizer) {
            for (int s = 0; s < localizer.CountStaves(); ++s) {
                const CLocStave& stave = *localizer.FindStave(s);
                for (int i = 0; i < stave.StemCount(); ++i) {
                    heads += stave.Stem(i).valid ? stave.Stem(i).NoteCount() : 0;
                    marked += stave.Stem(i).marks != 0 ? 1 : 0;
                }
            }
        });
        benchmark::DoNotOptimize(heads);
    }
    state.counters["heads"] = heads;
    state.counters["marked stems"] = marked;
}

void BM_PageThroughHeadsAndMarks_Piano300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "piano-300", RunPage);
}
void BM_PageThroughHeadsAndMarks_Hymn300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "hymn-300", RunPage);
}
void BM_PageThroughHeadsAndMarks_Melody300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "melody-300", RunPage);
}
void BM_PageThroughHeadsAndMarks_Marks300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "marks-300", RunPage);
}

} // namespace

BENCHMARK(BM_PageThroughHeadsAndMarks_Piano300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThroughHeadsAndMarks_Hymn300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThroughHeadsAndMarks_Melody300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThroughHeadsAndMarks_Marks300)->Unit(benchmark::kMillisecond);
