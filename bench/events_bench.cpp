// ZAZ save and load speed of vertical events: a piano score (2 staves, 32 systems a page) of 10, 100 and
// 500 pages with 16 vertical events in every measure, each holding a rest and every other one a syllable.
// The load must grow linearly with the pages. 500 pages is the most a part of 32 systems a page can list
// in its record (a thousand pages are refused by the save). Run by hand from a Release build:
// build-release/bench/bench_events_bench
#include "notation/NotationKinds.h"
#include "notation/RestChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include "bench/ScoreBench.h"
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kSystemsPerPage = 32;
constexpr int kStaves = 2;
constexpr int kEventsPerMeasure = 16;

std::vector<uint8_t> MakeScoreBytes(int pages) {
    {
        App();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        BenchDocument doc;
        doc.score->SetDocument(&doc);
        COperationRecorder direct(&doc, nullptr, &doc.counter);
        const int32_t partId = TakeNextId(doc.counter);
        std::array<int32_t, 5> frameIds{};
        for (auto& id : frameIds)
            id = TakeNextId(doc.counter);
        CSystemManager* manager = doc.score->InsertNewPart(0, partId, frameIds)->GetSystemManager();
        direct.Begin(0);
        for (int k = 1; k < kStaves; ++k)
            manager->InsertStaff(direct, 0, k);
        for (int i = 1; i < pages * kSystemsPerPage; ++i)
            manager->InsertSystem(direct, i, 1);
        direct.End();
        const char* words[] = {"la", "li", "lo", "lu"};
        for (int i = 0; i < manager->GetSystemCount(); ++i) {
            for (int k = 0; k < kStaves; ++k) {
                CMeasure* measure = manager->GetSystem(i)->GetMeasure(k);
                for (int e = 0; e < kEventsPerMeasure; ++e) {
                    CVerticalEventChunk* event =
                        CreateVerticalEventWithUndo(&direct, measure, e * (0x8000 / kEventsPerMeasure));
                    CreateRestWithUndo(&direct, event, 0, kNoteValueEighth + e % 2);
                    if (e % 2 == 0)
                        event->SetSyllable(CLyricSyllable(words[e % 4 / 2 + k], '-', 0), 0);
                }
            }
        }
        CZazWriter writer;
        doc.score->WriteZAZ(writer, false);
        return writer.Failed() ? std::vector<uint8_t>{} : writer.Bytes();
    }
}

const std::vector<uint8_t>& ScoreBytes(int pages) {
    static std::map<int, std::vector<uint8_t>> made;
    auto found = made.find(pages);
    if (found == made.end())
        found = made.emplace(pages, MakeScoreBytes(pages)).first;
    return found->second;
}

void BM_SaveEvents(benchmark::State& state) {
    RunScoreSave(state, ScoreBytes(int(state.range(0))));
}
BENCHMARK(BM_SaveEvents)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadEvents(benchmark::State& state) {
    RunScoreLoad(state, ScoreBytes(int(state.range(0))));
}
BENCHMARK(BM_LoadEvents)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
