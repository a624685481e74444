#pragma once
// A document: the data behind one or more views, with its file name, title and modified flag. It knows its
// views and its template only through the small interfaces below, so documents stay free of widgets.
#include "platform/CommandTarget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Document;

// What a document needs of a view.
class DocView {
public:
    virtual ~DocView() = default;
    virtual void OnUpdate(DocView* sender, intptr_t hint, void* hintObject) = 0;
    // Destroys the frame holding this view (and the view with it).
    virtual void DestroyFrame() = 0;
    virtual void ActivateFrame() = 0;
    // Asked before the frame closes: another frame of the document may still show it.
    virtual void UpdateFrameTitle() = 0;
};

// What a document needs of the template that made it.
class DocumentOwner {
public:
    virtual ~DocumentOwner() = default;
    // Removes and deletes the document.
    virtual void RemoveDocument(Document* doc) = 0;
    // The filter text ("ZAZ Files (*.zaz)") and first extension (".zaz") of the document kind.
    virtual std::string FilterName() const = 0;
    virtual std::string DefaultExtension() const = 0;
    virtual void AddToRecentFileList(const std::string& path) = 0;
};

class Document : public CommandTarget {
public:
    Document();
    ~Document() override;

    DocumentOwner* GetOwner() const { return owner_; }
    void SetOwner(DocumentOwner* owner) { owner_ = owner; }

    const std::string& GetPathName() const { return pathName_; }
    // Also sets the title to the file name and adds the path to the recent-file list when asked.
    virtual void SetPathName(const std::string& path, bool addToRecent = true);
    const std::string& GetTitle() const { return title_; }
    virtual void SetTitle(const std::string& title);

    bool IsModified() const { return modified_; }
    virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    const std::vector<DocView*>& Views() const { return views_; }
    DocView* FirstView() const { return views_.empty() ? nullptr : views_.front(); }
    void AddView(DocView* view);
    void RemoveView(DocView* view);
    void UpdateAllViews(DocView* sender, intptr_t hint = 0, void* hintObject = nullptr);

    virtual bool OnNewDocument();
    virtual bool OnOpenDocument(const std::string& path);
    virtual bool OnSaveDocument(const std::string& path);
    // Destroys every frame of the document and deletes it.
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // Asks to save a modified document; false when the user cancels.
    virtual bool SaveModified();
    // Save As when `path` is empty; false when not saved.
    bool DoSave(std::string path, bool replace = true);
    bool DoFileSave();

    bool IsClosing() const { return closing_; }

private:
    DocumentOwner* owner_ = nullptr;
    std::string pathName_;
    std::string title_;
    bool modified_ = false;
    bool closing_ = false;
    std::vector<DocView*> views_;
};

} // namespace platform
