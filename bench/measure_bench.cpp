// ZAZ save and load speed of measures and their chunks: a 100-page piano score (2 staves, 32 systems a
// page) with 16 breath marks, the plainest symbol (a position and a height), in every measure. Run by
// hand from a Release build:
// build-release/bench/bench_measure_bench
#include "notation/MeasureChunk.h"
#include "notation/NotationKinds.h"
#include "notation/SimpleSymbolChunks.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include "bench/BriefRun.h"
#include "bench/ScoreBench.h"
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const int kPages = int(BenchSize(100, 10));
constexpr int kSystemsPerPage = 32;
constexpr int kStaves = 2;
constexpr int kChunksPerMeasure = 16;

const std::vector<uint8_t>& SavedScore() {
    static const std::vector<uint8_t> bytes = [] {
        App();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        BenchDocument doc;
        doc.score->SetDocument(&doc);
        COperationRecorder recorder(&doc, nullptr, &doc.counter);
        std::array<int32_t, 5> ids{};
        const int32_t partId = TakeNextId(doc.counter);
        for (auto& id : ids)
            id = TakeNextId(doc.counter);
        CSystemManager* m = doc.score->InsertNewPart(0, partId, ids)->GetSystemManager();
        recorder.Begin(0);
        for (int k = 1; k < kStaves; ++k)
            m->InsertStaff(recorder, 0, k);
        for (int i = 1; i < kPages * kSystemsPerPage; ++i)
            m->InsertSystem(recorder, i, 1);
        recorder.End();
        for (int i = 0; i < m->GetSystemCount(); ++i) {
            for (int k = 0; k < kStaves; ++k) {
                CMeasure* measure = m->GetSystem(i)->GetMeasure(k);
                for (int c = 0; c < kChunksPerMeasure; ++c) {
                    auto chunk = std::make_unique<CBreathChunk>(TakeNextId(doc.counter));
                    chunk->SetPosition(c * (CMeasureChunk::kPositionEnd / kChunksPerMeasure));
                    measure->AddChunkDirect(std::move(chunk));
                }
            }
        }
        CZazWriter writer;
        doc.score->WriteZAZ(writer, false);
        return writer.Bytes();
    }();
    return bytes;
}

void BM_SaveMeasures(benchmark::State& state) {
    RunScoreSave(state, SavedScore());
}
BENCHMARK(BM_SaveMeasures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadMeasures(benchmark::State& state) {
    RunScoreLoad(state, SavedScore());
}
// The load's own work (records, links, fresh ids, the passes), without the wait for the progress worker.
BENCHMARK(BM_LoadMeasures)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
