/*
 * Routes the standard file commands to the document templates and keeps the recent-file list and
 * its menu in step. A path to open is offered to the templates in the order they were added, and
 * the strongest claim wins. Templates report paths for the recent list through the sink set in
 * AddDocTemplate. Until LoadStdProfileSettings has made that list, the recent-file commands do
 * nothing.
 */
#include "platform/ui/WinApp.h"

#include "platform/CommandIds.h"
#include "platform/Document.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "platform/ui/View.h"

#include <QApplication>

namespace platform {

namespace {
WinApp* gApp = nullptr;
} // namespace

WinApp::WinApp() {
    gApp = this;
    OnCommand(ids::ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommand(ids::ID_FILE_OPEN, [this] { OnFileOpen(); });
    OnCommand(ids::ID_APP_EXIT, [this] {
        if (mainWnd_)
            mainWnd_->close();
    });
    OnCommandRange(ids::ID_FILE_MRU_FILE1, ids::ID_FILE_MRU_LAST, [this](unsigned id) {
        if (!recent_)
            return;
        size_t index = id - ids::ID_FILE_MRU_FILE1;
        if (index >= recent_->Entries().size())
            return;
        // Copied, because opening can add to the list through the recent sink and shift its
        // entries.
        std::string path = recent_->Entries()[index];
        if (!OpenDocumentFile(path)) {
            recent_->Remove(index);
            recent_->WriteList();
            if (mainWnd_)
                recent_->UpdateActions(mainWnd_->Commands());
        }
    });
    OnUpdateRange(ids::ID_FILE_MRU_FILE1, ids::ID_FILE_MRU_LAST, [this](CmdUI& ui) {
        ui.Enable(recent_ && ui.Id() - ids::ID_FILE_MRU_FILE1 < recent_->Entries().size());
    });
}

WinApp::~WinApp() {
    // A later instance may have taken the slot; it is left alone then.
    if (gApp == this)
        gApp = nullptr;
}

WinApp* WinApp::Instance() {
    return gApp;
}

int WinApp::ExitInstance() {
    if (recent_)
        recent_->WriteList();
    return 0;
}

int WinApp::Run() {
    int rc = 0;
    // A failed start skips the event loop but still runs ExitInstance. A non-zero code from the
    // loop wins over the exit's code.
    if (InitInstance())
        rc = QApplication::exec();
    int exitRc = ExitInstance();
    return rc ? rc : exitRc;
}

void WinApp::SetMainWnd(MdiFrame* frame) {
    mainWnd_ = frame;
    // Templates added earlier get their host here and later ones in AddDocTemplate, so either
    // order of set-up works.
    for (auto& t : templates_)
        t->SetHost(frame);
    if (frame)
        frame->SetNextTarget(this);
}

void WinApp::AddDocTemplate(std::unique_ptr<DocTemplate> tmpl) {
    tmpl->SetRecentSink([this](const std::string& p) { AddToRecentFileList(p); });
    if (mainWnd_)
        tmpl->SetHost(mainWnd_);
    templates_.push_back(std::move(tmpl));
}

Document* WinApp::OpenDocumentFile(const std::string& path) {
    DocTemplate* best = nullptr;
    Document* open = nullptr;
    DocTemplate::Confidence bestMatch = DocTemplate::noAttempt;
    for (auto& t : templates_) {
        Document* match = nullptr;
        DocTemplate::Confidence c = t->MatchDocType(path, match);
        // Strictly greater, so on a tie the template added first wins, and one that answers
        // noAttempt is never chosen.
        if (c > bestMatch) {
            bestMatch = c;
            best = t.get();
            open = match;
        }
        if (c == DocTemplate::yesAlreadyOpen)
            break;
    }
    if (!best)
        return nullptr;
    if (open) {
        if (DocView* v = open->FirstView())
            v->ActivateFrame();
        return open;
    }
    return best->OpenDocumentFile(path);
}

void WinApp::OnFileNew() {
    if (!templates_.empty())
        templates_.front()->OpenDocumentFile({});
}

void WinApp::OnFileOpen() {}

void WinApp::LoadStdProfileSettings(size_t mruCount) {
    recent_ =
        std::make_unique<RecentFileList>(ids::ID_FILE_MRU_FILE1, "Recent File List", "File%d", mruCount);
    recent_->ReadList();
}

void WinApp::AddToRecentFileList(const std::string& path) {
    if (!recent_)
        return;
    recent_->Add(path);
    recent_->WriteList();
    if (mainWnd_)
        recent_->UpdateActions(mainWnd_->Commands());
}

bool WinApp::SaveAllModified() {
    // Stops at the first refusal; documents of earlier templates may have been saved by then.
    for (auto& t : templates_)
        if (!t->SaveAllModified())
            return false;
    return true;
}

void WinApp::CloseAllDocuments() {
    for (auto& t : templates_)
        t->CloseAllDocuments();
}

std::vector<Document*> WinApp::AllDocuments() const {
    std::vector<Document*> out;
    for (auto& t : templates_)
        for (Document* d : t->Documents())
            out.push_back(d);
    return out;
}

void WinApp::DestroyWindowsAndTemplates() {
    // The documents go first, while their windows and templates still exist.
    CloseAllDocuments();
    delete mainWnd_;
    mainWnd_ = nullptr;
    templates_.clear();
}

} // namespace platform
