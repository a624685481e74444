#pragma once
// The application: its document templates, the main window, the recent-file list and the commands that
// open and create documents. One instance per program; commands reach it last.
#include "platform/CommandTarget.h"
#include "platform/ui/RecentFileList.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class DocTemplate;
class Document;
class MdiFrame;

class WinApp : public CommandTarget {
public:
    WinApp();
    ~WinApp() override;
    static WinApp* Instance();

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance();
    // Start-up, then the event loop, then the exit.
    int Run();

    void AddDocTemplate(std::unique_ptr<DocTemplate> tmpl);
    const std::vector<std::unique_ptr<DocTemplate>>& Templates() const { return templates_; }

    MdiFrame* GetMainWnd() const { return mainWnd_; }
    void SetMainWnd(MdiFrame* frame);

    // Opens `path` with the template that claims it best; an open document is activated instead.
    virtual Document* OpenDocumentFile(const std::string& path);
    virtual void OnFileNew();
    virtual void OnFileOpen();

    // Loads the recent-file list with `mruCount` entries.
    void LoadStdProfileSettings(size_t mruCount);
    void AddToRecentFileList(const std::string& path);
    RecentFileList* Recent() const { return recent_.get(); }

    bool SaveAllModified();
    void CloseAllDocuments();
    // Every open document of every template.
    std::vector<Document*> AllDocuments() const;

protected:
    // Destroys the main window and the templates (and their documents) in that order.
    void DestroyWindowsAndTemplates();

private:
    std::vector<std::unique_ptr<DocTemplate>> templates_;
    MdiFrame* mainWnd_ = nullptr;
    std::unique_ptr<RecentFileList> recent_;
};

} // namespace platform
