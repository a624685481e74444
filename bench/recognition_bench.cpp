// Page-structure speed: a loaded 300-dpi Letter page to its finished stave and system records (run images,
// long runs, staves, systems, refinement), on one core. The goal is under 50 ms per page.
// Run by hand from a Release build: build-release/bench/bench_recognition_bench
#include "bench/FixturePage.h"
#include "images/Gear.h"
#include "recognition/control/PageRecognizer.h"
#include "tests/recognition/SyntheticScore.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace recognition;

namespace {

// Runs the page stages on a page that is already loaded and normalised.
void RunPage(benchmark::State& state, const images::TPageImage* page) {
    CPageRecognizer recognizer;
    int staves = 0;
    for (auto _ : state) {
        recognizer.SetPageImage(images::GetImageHeader(page), page->bits);
        staves = recognizer.BuildPageModel(page->bits);
        benchmark::DoNotOptimize(staves);
    }
    state.counters["staves"] = staves;
    state.counters["pixels"] =
        images::GetImageWidth(page) * static_cast<double>(images::GetImageHeight(page));
}

void EngravedPage(benchmark::State& state, const char* name) {
    bvbench::RunOnFixturePage(state, name, RunPage);
}

void BM_PageStructure_EngravedPiano300(benchmark::State& state) {
    EngravedPage(state, "piano-300");
}
void BM_PageStructure_EngravedHymn300(benchmark::State& state) {
    EngravedPage(state, "hymn-300");
}
void BM_PageStructure_EngravedPiano600(benchmark::State& state) {
    EngravedPage(state, "piano-600");
}

void BM_PageStructure_SyntheticLetter300(benchmark::State& state) {
    const auto page = bvtest::DrawSynthPage(bvtest::LetterPage(300, 12, 2, bvtest::Connector::Brace));
    RunPage(state, page.get());
}

// The run images alone: every later query reads them.
void BM_RunImages_Letter300(benchmark::State& state) {
    const auto page = bvtest::DrawSynthPage(bvtest::LetterPage(300, 12, 2, bvtest::Connector::Brace));
    CPageRecognizer recognizer;
    recognizer.SetPageImage(images::GetImageHeader(page.get()), page->bits);
    for (auto _ : state)
        benchmark::DoNotOptimize(recognizer.Rle().Rebuild(recognizer.ImageHeader(), page->bits));
}

} // namespace

BENCHMARK(BM_PageStructure_EngravedPiano300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStructure_EngravedHymn300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStructure_SyntheticLetter300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageStructure_EngravedPiano600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunImages_Letter300)->Unit(benchmark::kMillisecond);
