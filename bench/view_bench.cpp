// Frames of the score view at 1920 x 1080: scrolling a 100-page score top to bottom at 100 % (every page
// painted once) and zooming in and out. Each iteration is one frame: a scroll or zoom step and a full
// synchronous repaint of the window. The slowest frame is reported beside the mean, and the slowest idle
// redraw that follows a step (the pages that came into view, or all of them at a new zoom, drawn anew).
#include "ProgramBench.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "undo/OperationRecorder.h"

#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kStaves = 4;
// Four systems to a line and three lines of four staves to a Letter page: 100 pages, every measure holding
// sixteen eighths.
const int kSystems = int(BenchSize(100 * 3 * 4, 24));
constexpr int32_t kSystemWidth = 16000;
constexpr int kEventsPerMeasure = 16;

// The running program with one score of about 100 pages open in a maximised window.
struct Program : BenchProgram {
    Program() : BenchProgram(WriteScore) {}
    static void WriteScore(const std::string& path) {
        BenchDocument bench;
        CIdCounter& counter = bench.counter;
        std::array<int32_t, 6> ids{};
        for (int32_t& id : ids)
            id = TakeNextId(counter);
        CPart* part = bench.score->InsertNewPart(0, ids[0], {ids[1], ids[2], ids[3], ids[4], ids[5]});
        part->PageFormats().InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
        part->PageFormats().SetMode(CPageFormatList::kLooseLeaf);
        CSystemManager* manager = part->GetSystemManager();
        COperationRecorder direct(&bench, nullptr, &counter);
        direct.Begin(0);
        for (int k = 1; k < kStaves; ++k)
            manager->InsertStaff(direct, 0, k);
        for (int i = 1; i < kSystems; ++i)
            manager->InsertSystem(direct, i, 1);
        for (int i = 0; i < manager->GetSystemCount(); ++i) {
            manager->GetSystem(i)->SetWidth(kSystemWidth);
            for (int k = 0; k < kStaves; ++k) {
                CMeasure* measure = manager->GetSystem(i)->GetMeasure(k);
                measure->SetShown(true);
                for (int e = 0; e < kEventsPerMeasure; ++e) {
                    CVerticalEventChunk* event =
                        CreateVerticalEventWithUndo(&direct, measure, e * (0x8000 / kEventsPerMeasure));
                    CStemChunk* stem = CreateStemWithUndo(&direct, event, 0, kNoteValueEighth + 1);
                    CreateNoteHeadWithUndo(&direct, stem, 0x80000 | (0x8000 + (e + k) % 9));
                }
            }
        }
        direct.End();
        SaveBenchScore(bench, path);
    }
};

Program& TheProgram() {
    static Program program;
    return program;
}

void ReportFrames(benchmark::State& state, double slowestMs) {
    state.counters["slowest_ms"] = slowestMs;
    state.counters["pages"] = TheProgram().doc ? TheProgram().doc->GetScore()->GetPageCount() : 0;
}

// One screen down per frame, back to the top at the end: each page is painted as it comes into view.
void BM_ScrollFrame(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.view) {
        state.SkipWithError("the score did not open");
        return;
    }
    p.view->OnZoomCommand(ID_ZOOM_100);
    p.view->ScrollTo(0, 0);
    p.view->repaint();
    const int step = p.view->PageSize(SB_VERT);
    double slowest = 0;
    double settle = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        if (!p.view->OnScrollBy(0, step, true))
            p.view->ScrollTo(0, 0);
        p.view->repaint();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
        // The pages that came into view are drawn at the next idle moment, before the next step.
        state.PauseTiming();
        clock.start();
        QCoreApplication::processEvents();
        settle = std::max(settle, clock.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    ReportFrames(state, slowest);
    state.counters["slowest_redraw_ms"] = settle;
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(400));

// A zoom step in or out about the middle of the window, alternating, and the repaint at the new zoom.
void BM_ZoomFrame(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.view) {
        state.SkipWithError("the score did not open");
        return;
    }
    p.view->OnZoomCommand(ID_ZOOM_100);
    p.view->ScrollTo(0, 0);
    p.view->repaint();
    double slowest = 0;
    double settle = 0;
    QElapsedTimer clock;
    int n = 0;
    for (auto _ : state) {
        clock.start();
        if ((n++ / 4) % 2 == 0)
            p.view->ZoomIn();
        else
            p.view->ZoomOut();
        p.view->repaint();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
        // The pages shown scaled are drawn at the new zoom at the next idle moment, before the next step.
        state.PauseTiming();
        clock.start();
        QCoreApplication::processEvents();
        settle = std::max(settle, clock.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    ReportFrames(state, slowest);
    state.counters["slowest_redraw_ms"] = settle;
}
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(64));

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The program's windows and fonts are torn down by the process's end: Qt's per-thread font data is
    // gone before the music font's static registry would release its faces.
    std::fflush(nullptr);
    std::_Exit(0);
}
