#pragma once
// The program as it starts, for tests that drive its real windows: the application object with its
// preferences, settings and document templates, and the main frame.
#include "app/Brevisto4Doc.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace bvtest {

// False when the main frame cannot be made.
inline bool StartProgram(std::unique_ptr<app::CBrevisto4App>& app, app::CMainFrame*& frame) {
    app = std::make_unique<app::CBrevisto4App>();
    SetProgramOwner(app.get());
    DefineProgramPreferences(*app);
    DefineProgramSettings(*app);
    app->RegisterTemplates();
    frame = new app::CMainFrame;
    if (!frame->Create())
        return false;
    app->SetMainWnd(frame);
    app->FollowDocumentMenus(frame);
    app->GuardShutDown(frame);
    return true;
}

// Closes the program without asking to save, and lets its windows go.
inline void StopProgram(std::unique_ptr<app::CBrevisto4App>& app) {
    for (platform::Document* d : app->AllDocuments())
        d->SetModifiedFlag(false);
    app->ExitInstance();
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Responder().Clear();
}

// The score documents open in the program, oldest first.
inline std::vector<app::CBrevisto4Doc*> ScoreDocuments(const app::CBrevisto4App& app) {
    std::vector<app::CBrevisto4Doc*> docs;
    for (platform::Document* d : app.AllDocuments())
        if (auto* doc = dynamic_cast<app::CBrevisto4Doc*>(d))
            docs.push_back(doc);
    return docs;
}

} // namespace bvtest
