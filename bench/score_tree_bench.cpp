// ZAZ save and load speed of a score tree: 4 parts of 200 systems of 8 staves (no notes yet).
// Run by hand from a Release build: build-release/bench/bench_score_tree_bench
#include "notation/NotationKinds.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/SystemManager.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include "bench/ScoreBench.h"
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kParts = 4;
constexpr int kSystems = 200;
constexpr int kStaves = 8;

// The saved bytes of the benchmark's score, made once.
const std::vector<uint8_t>& SavedScore() {
    static const std::vector<uint8_t> bytes = [] {
        App();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        BenchDocument doc;
        doc.score->SetDocument(&doc);
        COperationRecorder recorder(&doc, nullptr, &doc.counter);
        for (int p = 0; p < kParts; ++p) {
            std::array<int32_t, 5> ids{};
            const int32_t partId = TakeNextId(doc.counter);
            for (auto& id : ids)
                id = TakeNextId(doc.counter);
            CSystemManager* m = doc.score->InsertNewPart(p, partId, ids)->GetSystemManager();
            recorder.Begin(0);
            for (int k = 1; k < kStaves; ++k)
                m->InsertStaff(recorder, 0, k);
            for (int i = 1; i < kSystems; ++i)
                m->InsertSystem(recorder, i, 1);
            recorder.End();
        }
        CZazWriter writer;
        doc.score->WriteZAZ(writer, false);
        return writer.Bytes();
    }();
    return bytes;
}

void BM_SaveScoreTree(benchmark::State& state) {
    RunScoreSave(state, SavedScore());
}
BENCHMARK(BM_SaveScoreTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadScoreTree(benchmark::State& state) {
    RunScoreLoad(state, SavedScore());
}
// The load's own work (what the progress worker runs: records, links, fresh ids, the passes), without
// the wait for the worker.
BENCHMARK(BM_LoadScoreTree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
