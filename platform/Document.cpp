/*
 * Runs a document's life: it tracks path, title and views, answers the close and save commands,
 * and takes everything down at the end. The close command goes through SaveModified first, while
 * losing the last view leads straight to OnCloseDocument without asking. Both save commands end in
 * DoSave, which shows a file dialog only when it is given no path. Once closing_ is set, the
 * teardown cannot be entered a second time.
 */
#include "platform/Document.h"

#include "platform/CommandIds.h"
#include "platform/PathName.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <algorithm>

namespace platform {

namespace {} // namespace

Document::Document() {
    OnCommand(ids::ID_FILE_CLOSE, [this] {
        if (SaveModified())
            OnCloseDocument();
    });
    OnCommand(ids::ID_FILE_SAVE, [this] { DoFileSave(); });
    OnCommand(ids::ID_FILE_SAVE_AS, [this] { DoSave({}); });
}

Document::~Document() = default;

void Document::SetPathName(const std::string& path, bool addToRecent) {
    pathName_ = path;
    SetTitle(FileNameOf(path));
    if (addToRecent && owner_)
        owner_->AddToRecentFileList(path);
}

void Document::SetTitle(const std::string& title) {
    title_ = title;
    for (DocView* v : views_)
        v->UpdateFrameTitle();
}

void Document::AddView(DocView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
}

void Document::RemoveView(DocView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    // The last view gone takes the document with it.
    if (views_.empty() && !closing_)
        OnCloseDocument();
}

void Document::UpdateAllViews(DocView* sender, intptr_t hint, void* hintObject) {
    // Loops over a copy because OnUpdate may add or remove views, which would invalidate iterators
    // into views_.
    std::vector<DocView*> copy = views_;
    for (DocView* v : copy)
        if (v != sender)
            v->OnUpdate(sender, hint, hintObject);
}

bool Document::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool Document::OnOpenDocument(const std::string&) {
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

bool Document::OnSaveDocument(const std::string&) {
    SetModifiedFlag(false);
    return true;
}

void Document::OnCloseDocument() {
    if (closing_)
        return;
    // Set before any frame goes: a view that calls RemoveView while being destroyed would
    // otherwise empty the list and start a second close.
    closing_ = true;
    std::vector<DocView*> copy = views_;
    for (DocView* v : copy)
        v->DestroyFrame();
    views_.clear();
    DeleteContents();
    // Nothing may touch members after this call. Without an owner the document stays allocated,
    // emptied and still marked as closing.
    if (owner_)
        owner_->RemoveDocument(this); // deletes this
}

bool Document::SaveModified() {
    if (!IsModified())
        return true;
    std::string name = pathName_.empty() ? title_ : FileNameOf(pathName_);
    const std::string text = FormatString(ids::IDS_ASK_TO_SAVE, {name});
    switch (ShowMessage(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL:
        return false;
    // A cancelled file dialog or a failed save gives false as well, so the close command stops
    // there.
    case IDYES:
        return DoFileSave();
    default:
        return true;
    }
}

bool Document::DoFileSave() {
    return DoSave(pathName_);
}

bool Document::DoSave(std::string path, bool replace) {
    if (path.empty()) {
        FileDialogRequest req;
        req.save = true;
        req.fileName = title_;
        if (owner_) {
            std::string filter = owner_->FilterName();
            if (!filter.empty())
                req.filter = filter;
        }
        std::vector<std::string> chosen = Ui().FileDialog(req);
        if (chosen.empty())
            return false;
        path = chosen.front();
        if (owner_ && ExtensionOf(path).empty())
            path += owner_->DefaultExtension();
    }
    if (!OnSaveDocument(path))
        return false;
    // Reached only after a successful save, so a failure keeps the old path and title.
    if (replace)
        SetPathName(path);
    return true;
}

} // namespace platform
