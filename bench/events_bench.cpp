// ZAZ save and load speed of vertical events: a 100-page piano score (2 staves, 32 systems a page) with
// 16 vertical events in every measure, each holding a rest and every other one a syllable. Run by hand
// from a Release build: build-release/bench/bench_events_bench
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

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPages = 100;
constexpr int kSystemsPerPage = 32;
constexpr int kStaves = 2;
constexpr int kEventsPerMeasure = 16;

class EventsDocument : public IScoreDocument {
public:
    CScore* GetScore() override { return score.get(); }
    CMidi* GetMidi() override { return nullptr; }
    bool HasScore() override { return true; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override {}
    COperationRecorder* GetUndoRecorder() override { return nullptr; }
    CIdCounter* GetIdCounter() override { return &counter; }
    void UpdateMidiViews(int32_t, CHint*) override {}

    CIdCounter counter{0};
    std::unique_ptr<CScore> score = std::make_unique<CScore>();
};

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "events_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

const std::vector<uint8_t>& ScoreBytes() {
    static const std::vector<uint8_t> bytes = [] {
        EnsureApplication();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        EventsDocument doc;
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
        for (int i = 1; i < kPages * kSystemsPerPage; ++i)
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
        return writer.Bytes();
    }();
    return bytes;
}

void BM_SaveEvents(benchmark::State& state) {
    EventsDocument doc;
    doc.score->SetDocument(&doc);
    CZazReader reader(ScoreBytes());
    if (!doc.score->LoadZAZ(&doc, reader, false)) {
        state.SkipWithError("the score did not load");
        return;
    }
    for (auto _ : state) {
        CZazWriter writer;
        doc.score->WriteZAZ(writer, false);
        benchmark::DoNotOptimize(writer.Length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ScoreBytes().size()));
}
BENCHMARK(BM_SaveEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadEvents(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = ScoreBytes();
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<EventsDocument>();
        doc->score->SetDocument(doc.get());
        state.ResumeTiming();
        CZazReader reader(bytes);
        reader.ReadHeader();
        // The load's own work, without the progress worker it runs under interactively.
        const bool loaded = doc->score->ReadZAZ(nullptr, reader);
        benchmark::DoNotOptimize(loaded);
        if (!loaded) {
            state.SkipWithError("the score did not load");
            return;
        }
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
