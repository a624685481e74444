// Edits of a score of about 100 pages at 1920 x 1080, 100 %:
// - a note inserted with the mouse: from the click with the quarter-note tool on the middle line of the
//   first staff to the repainted window;
// - a nudge: a note's head dragged one step up by its handle, from the button down to the repainted window;
// - a paste of 100 measures of quarter notes at a barline near the middle of the score.
// Each iteration is one edit; it is taken back (undo) outside the timing.
#include "ScoreBench.h"
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "editing/MeasureClipboard.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "notation/ClefChunk.h"
#include "notation/NotationKinds.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/UiService.h"
#include "platform/ui/DocTemplate.h"
#include "render/GlyphTable.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "undo/OperationRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStaves = 4;
// Nine four-staff systems fill a page.
constexpr int kSystems = 900;
constexpr int32_t kMiddleLine = 0x88004;
constexpr int kRulers = 20;
// The measures copied by the paste benchmark (four quarter notes each on the first staff), and the barline
// they are pasted at.
constexpr int kCopyFirst = 200;
constexpr int kCopyCount = 100;
constexpr int kPasteAt = 450;
constexpr int32_t kQuarterBeats[] = {0x1000, 0x3000, 0x5000, 0x7000};
constexpr int kQuarter = 4;

QApplication& WidgetApp() {
    static int argc = 1;
    static char name[] = "edit_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Program {
    Program() {
        WidgetApp();
        render::EnsureMusicFontLoaded();
        platform::SetUiService(&responder);
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        app = std::make_unique<app::CBrevisto4App>();
        SetProgramOwner(app.get());
        DefineProgramPreferences(*app);
        DefineProgramSettings(*app);
        app->RegisterTemplates();
        frame = new app::CMainFrame;
        frame->Create();
        app->SetMainWnd(frame);
        frame->resize(kWidth, kHeight);
        frame->show();
        const std::string path = dir.path().toStdString() + "/long.zaz";
        WriteScore(path);
        doc = dynamic_cast<app::CBrevisto4Doc*>(
            app->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile(path));
        view = doc ? dynamic_cast<app::CBrevisto4View*>(doc->FirstView()) : nullptr;
        QCoreApplication::processEvents();
    }
    ~Program() {
        if (doc)
            doc->SetModifiedFlag(false);
        app->ExitInstance();
    }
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
        CZazWriter w;
        bench.score->WriteZAZ(w, false);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(w.Bytes().data()), std::streamsize(w.Bytes().size()));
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

    platform::ScriptedResponder responder;
    QTemporaryDir dir;
    std::unique_ptr<app::CBrevisto4App> app;
    app::CMainFrame* frame = nullptr;
    app::CBrevisto4Doc* doc = nullptr;
    app::CBrevisto4View* view = nullptr;
};

Program& TheProgram() {
    static Program program;
    return program;
}

void BM_InsertNoteAndRepaint(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.ShowFirstPage()) {
        state.SkipWithError("the score did not open");
        return;
    }
    p.view->OnToolCommand(tool::kNoteQuarter);
    double slowest = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        const QPoint at = p.ClickPoint();
        clock.start();
        p.view->OnPageMouseDown(at, true, 0);
        p.view->OnPageMouseUp(at, true);
        p.view->repaint();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        p.doc->Undo();
        p.view->repaint();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["pages"] = p.doc->GetScore()->GetPageCount();
    // The staves each line shows.
    state.counters["rows"] = double(p.doc->GetScore()->GetPage(0)->Blocks().front()->Rows().size());
}
BENCHMARK(BM_InsertNoteAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_NudgeNoteAndRepaint(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.ShowFirstPage()) {
        state.SkipWithError("the score did not open");
        return;
    }
    // One note to nudge, put in outside the timing.
    p.view->OnToolCommand(tool::kNoteQuarter);
    const QPoint at = p.ClickPoint();
    p.view->OnPageMouseDown(at, true, 0);
    p.view->OnPageMouseUp(at, true);
    CNoteChunk* head = nullptr;
    for (const auto& c : p.FirstRow()->Measures().front()->Chunks())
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
    double slowest = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        state.PauseTiming();
        CBlockStaffRow* row = p.FirstRow();
        CHandleRecord* handle = row->FindHandle(head, 1, 6);
        if (!handle) {
            state.SkipWithError("the note has no handle");
            break;
        }
        const QPoint from = p.RowPoint(row, handle->x, handle->y, true);
        const QPoint to = p.RowPoint(row, handle->x, kMiddleLine + 1, false);
        p.view->OnPageMouseMove(from, 0);
        state.ResumeTiming();
        clock.start();
        p.view->OnPageMouseDown(from, true, 0);
        p.view->OnPageMouseMove(to, mouseflag::kLeft);
        p.view->OnPageMouseUp(to, true);
        p.view->repaint();
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        p.doc->Undo();
        p.view->repaint();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowest;
    palette.Reset();
    p.doc->Undo();
}
BENCHMARK(BM_NudgeNoteAndRepaint)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_PasteHundredMeasures(benchmark::State& state) {
    Program& p = TheProgram();
    if (!p.ShowFirstPage()) {
        state.SkipWithError("the score did not open");
        return;
    }
    CPart* part = p.doc->GetScore()->GetPart(0);
    CSystemManager* manager = part->GetSystemManager();
    for (int i = kCopyFirst; i < kCopyFirst + kCopyCount; ++i)
        for (int k = 0; k < kStaves; ++k)
            manager->GetSystem(i)->GetMeasure(k)->SelectMeasure();
    CMeasureClipboard clipboard;
    clipboard.SetShowDialog(false);
    const bool copied = clipboard.CopyMeasures(part, true, true);
    for (int i = kCopyFirst; i < kCopyFirst + kCopyCount; ++i)
        for (int k = 0; k < kStaves; ++k)
            manager->GetSystem(i)->GetMeasure(k)->DeselectMeasure();
    if (!copied) {
        state.SkipWithError("nothing was copied");
        return;
    }
    COperationRecorder* recorder = p.doc->GetUndoRecorder();
    double slowest = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        clipboard.PasteAtBarline(manager, kPasteAt, *recorder, false);
        slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
        state.PauseTiming();
        p.doc->Undo();
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["systems"] = manager->GetSystemCount();
}
BENCHMARK(BM_PasteHundredMeasures)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
