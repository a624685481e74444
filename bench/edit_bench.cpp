// A note inserted with the mouse into a score of about 100 pages: from the click with the quarter-note tool
// on the middle line of the first staff to the repainted window at 1920 x 1080, 100 %. Each iteration is
// one click and one synchronous repaint; the note is taken back (undo) outside the timing.
#include "ScoreBench.h"
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "editing/PaletteSet.h"
#include "notation/ClefChunk.h"
#include "notation/NotationKinds.h"
#include "platform/UiService.h"
#include "platform/ui/DocTemplate.h"
#include "render/GlyphTable.h"
#include "score/BlockStaffRow.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/PageLayout.h"
#include "score/Part.h"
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
        CZazWriter w;
        bench.score->WriteZAZ(w, false);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(w.Bytes().data()), std::streamsize(w.Bytes().size()));
    }

    // The client point on the middle line, a third into the first staff of the first page.
    QPoint ClickPoint() const {
        CScoreEditor* editor = view->GetEditor();
        editor->EnsureSynced();
        CPageLayout* page = editor->GetScore()->GetPage(0);
        CBlockStaffRow* row = page->Blocks().front()->Rows().front().get();
        CScoreDrawContext& dc = editor->DrawContext();
        dc.SelectStaff(row);
        dc.LoadStaffOrigin();
        const platform::Point s = view->GetScrollPosition();
        return {dc.DevX(row->GetWidth() / 3) - s.x + kRulers,
                dc.StaffPositionToY(kMiddleLine) - s.y + kRulers};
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
    if (!p.view) {
        state.SkipWithError("the score did not open");
        return;
    }
    p.view->OnZoomCommand(ID_ZOOM_100);
    p.view->ScrollTo(0, 0);
    p.view->repaint();
    QCoreApplication::processEvents();
    CPaletteSet::Get().Reset();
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

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
