#pragma once
// What the window benchmarks share: the running program, maximised at 1920 x 1080, with one score open
// that the benchmark writes for itself.
#include "BriefRun.h"
#include "ScoreBench.h"
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "notation/NotationKinds.h"
#include "platform/UiService.h"
#include "platform/ui/DocTemplate.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "score/ObjectFactory.h"
#include "services/ProgramPreferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

inline QApplication& WidgetApp() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the music font's glyph data outlives main and needs the application's font engine.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Writes a benchmark's score to a file, as the program saves it.
inline void SaveBenchScore(BenchDocument& bench, const std::string& path) {
    CZazWriter w;
    bench.score->WriteZAZ(w, false);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.Bytes().data()), std::streamsize(w.Bytes().size()));
}

// The program with the score that `writeScore` saves at the path it is given open in its window; `doc`
// and `view` stay null when the score does not open.
struct BenchProgram {
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    // `fileName` and `templateKind` choose the kind of document (a score by default, a MIDI file).
    explicit BenchProgram(void (*writeScore)(const std::string& path), const char* fileName = "long.zaz",
                          int templateKind = app::CBrevisto4App::TEMPLATE_ZAZ) {
        WidgetApp();
        render::EnsureMusicFontLoaded();
        RegisterNotationPainters();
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
        const std::string path = dir.path().toStdString() + "/" + fileName;
        writeScore(path);
        doc = dynamic_cast<app::CBrevisto4Doc*>(app->GetTemplate(templateKind)->OpenDocumentFile(path));
        view = doc ? dynamic_cast<app::CBrevisto4View*>(doc->FirstView()) : nullptr;
        QCoreApplication::processEvents();
    }
    ~BenchProgram() {
        if (doc)
            doc->SetModifiedFlag(false);
        app->ExitInstance();
    }
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    platform::ScriptedResponder responder;
    QTemporaryDir dir;
    std::unique_ptr<app::CBrevisto4App> app;
    app::CMainFrame* frame = nullptr;
    app::CBrevisto4Doc* doc = nullptr;
    app::CBrevisto4View* view = nullptr;
};
