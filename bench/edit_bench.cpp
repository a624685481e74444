// Edits of a score of about 100 pages at 1920 x 1080, 100 %:
// - a note inserted with the mouse: from the click with the quarter-note tool on the middle line of the
//   first staff to the repainted window;
// - a nudge: a note's head dragged one step up by its handle, from the button down to the repainted window;
// - a paste of 100 measures of quarter notes at a barline near the middle of the score.
// Each iteration is one edit; it is taken back (undo) outside the timing.
#include "ProgramBench.h"
#include "editing/MeasureClipboard.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "notation/ClefChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemBlock.h"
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
// Nine four-staff systems fill a page; the brief run's score is a tenth as long, its copy and paste too.
const int kSystems = int(BenchSize(900, 90));
constexpr int32_t kMiddleLine = 0x88004;
constexpr int kRulers = 20;
// The measures copied by the paste benchmark (four quarter notes each on the first staff), and the barline
// they are pasted at.
const int kCopyFirst = int(BenchSize(200, 20));
const int kCopyCount = int(BenchSize(100, 10));
const int kPasteAt = int(BenchSize(450, 45));
constexpr int32_t kQuarterBeats[] = {0x1000, 0x3000, 0x5000, 0x7000};
constexpr int kQuarter = 4;

struct Program : BenchProgram {
    Program() : BenchProgram(WriteScore) {}
    static void WriteScore(const std::string& path) {
        BenchDocument bench;
        CIdCounter& counter = bench.counter;
        std::array<int32_t, 6> ids{};
        for (int32_t& id : ids)
            id = TakeNextId(counter);
        CPart* part = bench.score->InsertNewPart(0, ids[0], {ids[1], ids[2], ids[3], ids[4], ids[5]});
        COperationRecorder direct(&bench, nullptr, &counter);
        direct.Begin(0);
        for (int k = 1; k < kStaves; ++k)
            part->GetSystemManager()->InsertStaff(direct, 0, k);
        for (int i = 1; i < kSystems; ++i)
            part->GetSystemManager()->InsertSystem(direct, i, 1);
        direct.End();
        // Measures made by inserting staves and systems start hidden: every staff is shown, so that each
        // line has its four rows.
        for (int i = 0; i < part->GetSystemManager()->GetSystemCount(); ++i)
            for (int k = 0; k < kStaves; ++k)
                part->GetSystemManager()->GetSystem(i)->GetMeasure(k)->SetShown(true);
        auto clef = std::make_unique<CClefChunk>(TakeNextId(counter));
        clef->SetType(1);
        part->GetSystemManager()->GetSystem(0)->GetMeasure(0)->AddChunkDirect(std::move(clef));
        direct.Begin(0);
        for (int i = kCopyFirst; i < kCopyFirst + kCopyCount; ++i) {
            CMeasure* m = part->GetSystemManager()->GetSystem(i)->GetMeasure(0);
            for (int beat = 0; beat < 4; ++beat) {
                CVerticalEventChunk* event = CreateVerticalEventWithUndo(&direct, m, kQuarterBeats[beat]);
                CStemChunk* stem = CreateStemWithUndo(&direct, event, 0, kQuarter);
                CreateNoteHeadWithUndo(&direct, stem, kMiddleLine + beat);
            }
        }
        direct.End();
        SaveBenchScore(bench, path);
    }

    CBlockStaffRow* FirstRow() const {
        CScoreEditor* editor = view->GetEditor();
        editor->EnsureSynced();
        CPageLayout* page = editor->GetScore()->GetPage(0);
        return page->Blocks().front()->Rows().front().get();
    }
    // The client point of a row x at a staff position (fine: a height word).
    QPoint RowPoint(CBlockStaffRow* row, int32_t x, int32_t position, bool fine) const {
        CScoreDrawContext& dc = view->GetEditor()->DrawContext();
        dc.SelectStaff(row);
        dc.LoadStaffOrigin();
        const platform::Point s = view->GetScrollPosition();
        const int32_t y = fine ? dc.StaffPositionToYFine(position) : dc.StaffPositionToY(position);
        return {dc.DevX(x) - s.x + kRulers, y - s.y + kRulers};
    }
    // The client point on the middle line, a third into the first staff of the first page.
    QPoint ClickPoint() const {
        CBlockStaffRow* row = FirstRow();
        return RowPoint(row, row->GetWidth() / 3, kMiddleLine, false);
    }
    // The first page at 100 %, at its top.
    bool ShowFirstPage() const {
        if (!view)
            return false;
        view->OnZoomCommand(ID_ZOOM_100);
        view->ScrollTo(0, 0);
        view->repaint();
        QCoreApplication::processEvents();
        CPaletteSet::Get().Reset();
        return true;
    }
    // A click with the left button.
    void Click(QPoint at) const {
        view->OnPageMouseDown(at, true, 0);
        view->OnPageMouseUp(at, true);
    }
};

Program& TheProgram() {
    static Program program;
    return program;
}

// The program at the top of its first page; null, with the benchmark skipped, when the score did not open.
Program* Ready(benchmark::State& state) {
    Program& p = TheProgram();
    if (p.ShowFirstPage())
        return &p;
    state.SkipWithError("the score did not open");
    return nullptr;
}

// The slowest of the timed edits beside the mean, and which edit it was (from 0): a first edit slower than
// the rest is a cold start, a later one work the edit set off.
class SlowestEdit {
public:
    void Start() { clock_.start(); }
    void Stop() {
        const double ms = clock_.nsecsElapsed() / 1e6;
        if (ms > ms_) {
            ms_ = ms;
            at_ = edits_;
        }
        ++edits_;
    }
    void Report(benchmark::State& state) const {
        state.counters["slowest_ms"] = ms_;
        state.counters["slowest_at"] = at_;
    }

private:
    QElapsedTimer clock_;
    double ms_ = 0;
    int at_ = 0;
    int edits_ = 0;
};

// Takes the edit back outside the timing, the window repainted and settled when asked.
void TakeBack(benchmark::State& state, Program& p, bool repaint) {
    state.PauseTiming();
    p.doc->Undo();
    if (repaint) {
        p.view->repaint();
        QCoreApplication::processEvents();
    }
    state.ResumeTiming();
}

void BM_InsertNoteAndRepaint(benchmark::State& state) {
    Program* p = Ready(state);
    if (!p)
        return;
    p->view->OnToolCommand(tool::kNoteQuarter);
    SlowestEdit slowest;
    for (auto _ : state) {
        const QPoint at = p->ClickPoint();
        slowest.Start();
        p->Click(at);
        p->view->repaint();
        slowest.Stop();
        TakeBack(state, *p, true);
    }
    slowest.Report(state);
    state.counters["pages"] = p->doc->GetScore()->GetPageCount();
    // The staves each line shows.
    state.counters["rows"] = double(p->doc->GetScore()->GetPage(0)->Blocks().front()->Rows().size());
}
BENCHMARK(BM_InsertNoteAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(50));

void BM_NudgeNoteAndRepaint(benchmark::State& state) {
    Program* p = Ready(state);
    if (!p)
        return;
    // One note to nudge, put in outside the timing.
    p->view->OnToolCommand(tool::kNoteQuarter);
    p->Click(p->ClickPoint());
    CNoteChunk* head = nullptr;
    for (const auto& c : p->FirstRow()->Measures().front()->Chunks())
        if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
            if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0)))
                head = stem->GetNoteHeadCount() > 0 ? stem->GetNoteHeadAt(0) : nullptr;
    if (!head) {
        state.SkipWithError("no note to nudge");
        return;
    }
    CPaletteSet& palette = CPaletteSet::Get();
    palette.UncheckTools(true);
    palette.SetEditMode(editmode::kToolMask, editmode::kNudge);
    SlowestEdit slowest;
    for (auto _ : state) {
        state.PauseTiming();
        CBlockStaffRow* row = p->FirstRow();
        CHandleRecord* handle = row->FindHandle(head, 1, 6);
        if (!handle) {
            state.SkipWithError("the note has no handle");
            break;
        }
        const QPoint from = p->RowPoint(row, handle->x, handle->y, true);
        const QPoint to = p->RowPoint(row, handle->x, kMiddleLine + 1, false);
        p->view->OnPageMouseMove(from, 0);
        state.ResumeTiming();
        slowest.Start();
        p->view->OnPageMouseDown(from, true, 0);
        p->view->OnPageMouseMove(to, mouseflag::kLeft);
        p->view->OnPageMouseUp(to, true);
        p->view->repaint();
        slowest.Stop();
        TakeBack(state, *p, true);
    }
    slowest.Report(state);
    palette.Reset();
    p->doc->Undo();
}
BENCHMARK(BM_NudgeNoteAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(50));

void BM_PasteHundredMeasures(benchmark::State& state) {
    Program* p = Ready(state);
    if (!p)
        return;
    CPart* part = p->doc->GetScore()->GetPart(0);
    CSystemManager* manager = part->GetSystemManager();
    auto selectCopied = [manager](bool select) {
        for (int i = kCopyFirst; i < kCopyFirst + kCopyCount; ++i)
            for (int k = 0; k < kStaves; ++k) {
                CMeasure* m = manager->GetSystem(i)->GetMeasure(k);
                if (select)
                    m->SelectMeasure();
                else
                    m->DeselectMeasure();
            }
    };
    selectCopied(true);
    CMeasureClipboard clipboard;
    clipboard.SetShowDialog(false);
    // The copy writes what the part's saved selection holds, as the editor's copy command does.
    const bool copied = part->SaveSelection() && clipboard.CopyMeasures(part, true, true);
    selectCopied(false);
    if (!copied) {
        state.SkipWithError("nothing was copied");
        return;
    }
    COperationRecorder* recorder = p->doc->GetUndoRecorder();
    SlowestEdit slowest;
    for (auto _ : state) {
        slowest.Start();
        clipboard.PasteAtBarline(manager, kPasteAt, *recorder, false);
        slowest.Stop();
        TakeBack(state, *p, false);
    }
    slowest.Report(state);
    state.counters["systems"] = manager->GetSystemCount();
}
BENCHMARK(BM_PasteHundredMeasures)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
