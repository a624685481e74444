// A whole page to a finished page score on one core: a loaded 300-dpi Letter page through every
// recognition stage into the page score builder (staves, measure columns cut at the barlines, notes and
// beamed groups, slurs, ties, hairpins, tuplets and endings), the page finished and the score's event
// times computed. The goal is under 500 ms a page.
// Run by hand from a Release build: build-release/bench/bench_pagescore_bench
#include "bench/FixturePage.h"
#include "notation/NotationKinds.h"
#include "recognition/control/PageDriver.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/StandaloneScoreDocument.h"
#include "score/SystemManager.h"

#include <benchmark/benchmark.h>

using namespace recognition;

namespace {

void RunPage(benchmark::State& state, const images::TPageImage* page) {
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    CPageRecognizer recognizer;
    // Every arc kind is sought.
    TRecogSettings settings;
    settings.endings = true;
    settings.triplets = true;
    int systems = 0;
    for (auto _ : state) {
        CStandaloneScoreDocument doc;
        {
            CPageScoreBuilder builder(&doc.score);
            builder.OpenPart();
            if (!RecognisePageInto(recognizer, builder, page, "", 1, nullptr, settings)) {
                state.SkipWithError("no staves");
                return;
            }
            builder.ClosePart();
        }
        doc.score.FinishRecognisedScore();
        systems = doc.score.GetPart(0)->GetSystemManager()->GetSystemCount();
        benchmark::DoNotOptimize(systems);
    }
    state.counters["measure columns"] = systems;
}

void BM_PageToScore_Piano300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "piano-300", RunPage);
}
void BM_PageToScore_Hymn300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "hymn-300", RunPage);
}
void BM_PageToScore_Melody300(benchmark::State& state) {
    bvbench::RunOnFixturePage(state, "melody-300", RunPage);
}

} // namespace

BENCHMARK(BM_PageToScore_Piano300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageToScore_Hymn300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageToScore_Melody300)->Unit(benchmark::kMillisecond);
