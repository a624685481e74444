// Layout speed: a generated 100-page score (4 staves, 16 events a measure, Letter pages) laid out from
// scratch, and laid out again after one note changes (the note's system is spaced again and its line
// rebuilt; nothing else). Run by hand from a Release build: build-release/bench/bench_layout_bench
#include "bench/BriefRun.h"
#include "notation/NotationKinds.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include "bench/ScoreBench.h"
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

constexpr int kTargetPages = 100;
constexpr int kStaves = 4;
constexpr int kEventsPerMeasure = 16;
// Four systems to a line and three lines of four staves to a Letter page.
constexpr int32_t kSystemWidth = 16000;
const int kSystems = int(BenchSize(kTargetPages * 3 * 4, 24));

struct LayoutScore {
    BenchDocument doc;
    COperationRecorder direct{&doc, nullptr, &doc.counter};
    CPart* part = nullptr;
};

LayoutScore& Score() {
    static const std::unique_ptr<LayoutScore> score = [] {
        App();
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        auto s = std::make_unique<LayoutScore>();
        BenchDocument& doc = s->doc;
        std::array<int32_t, 5> frameIds{};
        const int32_t partId = TakeNextId(doc.counter);
        for (auto& id : frameIds)
            id = TakeNextId(doc.counter);
        s->part = doc.score->InsertNewPart(0, partId, frameIds);
        CSystemManager* manager = s->part->GetSystemManager();
        s->part->PageFormats().InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
        s->part->PageFormats().SetMode(CPageFormatList::kLooseLeaf);
        s->direct.Begin(0);
        for (int k = 1; k < kStaves; ++k)
            manager->InsertStaff(s->direct, 0, k);
        for (int i = 1; i < kSystems; ++i)
            manager->InsertSystem(s->direct, i, 1);
        for (int i = 0; i < manager->GetSystemCount(); ++i) {
            manager->GetSystem(i)->SetWidth(kSystemWidth);
            for (int k = 0; k < kStaves; ++k) {
                CMeasure* measure = manager->GetSystem(i)->GetMeasure(k);
                measure->SetShown(true);
                for (int e = 0; e < kEventsPerMeasure; ++e) {
                    CVerticalEventChunk* event =
                        CreateVerticalEventWithUndo(&s->direct, measure, e * (0x8000 / kEventsPerMeasure));
                    CStemChunk* stem = CreateStemWithUndo(&s->direct, event, 0, kNoteValueEighth + 1);
                    CreateNoteHeadWithUndo(&s->direct, stem, 0x80000 | (0x8000 + (e + k) % 9));
                }
            }
        }
        s->direct.End();
        doc.score->LayoutAll(nullptr);
        return s;
    }();
    return *score;
}

void BM_LayoutFromScratch(benchmark::State& state) {
    LayoutScore& s = Score();
    for (auto _ : state) {
        s.doc.score->Repaginate(nullptr);
        benchmark::DoNotOptimize(s.part->GetPageCount());
    }
    state.counters["pages"] = s.part->GetPageCount();
    state.counters["systems"] = s.part->GetSystemCount();
}
BENCHMARK(BM_LayoutFromScratch)->Unit(benchmark::kMillisecond);

// As loading does it: every measure counted again, then two paginations.
void BM_LayoutAllAsLoadingDoes(benchmark::State& state) {
    LayoutScore& s = Score();
    for (auto _ : state) {
        s.doc.score->LayoutAll(nullptr);
        benchmark::DoNotOptimize(s.part->GetPageCount());
    }
}
BENCHMARK(BM_LayoutAllAsLoadingDoes)->Unit(benchmark::kMillisecond);

void BM_RelayoutAfterOneNoteChange(benchmark::State& state) {
    LayoutScore& s = Score();
    s.doc.score->Repaginate(nullptr);
    // A note in the middle of the score.
    CSystem* system = s.part->GetSystemManager()->GetSystem(kSystems / 2);
    CMeasure* measure = system->GetMeasure(1);
    auto* event = static_cast<CVerticalEventChunk*>(measure->Chunks()[kEventsPerMeasure / 2].get());
    auto* stem = static_cast<CStemChunk*>(event->GetVoiceChunk(0));
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    int step = 0;
    s.direct.Begin(0);
    for (auto _ : state) {
        // The note moves a step; its measure refreshes its layout: the system is spaced again and its
        // line takes the new widths.
        head->SetPositionWithUndo(&s.direct, 0x80000 | (0x8000 + (step++ % 9)));
        system->UpdateTimesAndSpacing(s.direct);
        measure->RefreshLayout();
    }
    s.direct.End();
}
BENCHMARK(BM_RelayoutAfterOneNoteChange)->Unit(benchmark::kMicrosecond);

} // namespace
