/*
 * Creates documents together with their frames and views, owns the documents, and matches paths to
 * open documents or to the template's extension. OpenDocumentFile and OpenFilledDocument both go
 * through MakeDocument, which registers the document, builds its frame, runs the fill function
 * and, if that succeeded, initialises the frame and shows it on request. RemoveDocument deletes
 * the document it takes out, so a raw Document pointer is valid just while its document stays in
 * documents_.
 */
#include "platform/ui/DocTemplate.h"

#include "platform/PathName.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/MdiFrame.h"
#include "platform/ui/View.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QString>

namespace platform {

namespace {
// The file a path reaches: links and "." or ".." resolved when it exists, else the cleaned absolute path.
QString FileIdentity(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}
} // namespace

bool SamePath(const std::string& a, const std::string& b) {
    // Linux file names are case-sensitive: "Song.zaz" and "SONG.zaz" are two files.
    return FileIdentity(a) == FileIdentity(b);
}

DocTemplate::DocTemplate(unsigned resourceId, std::string docString, DocumentFactory makeDocument,
                         FrameFactory makeFrame, ViewFactory makeView)
    : resourceId_(resourceId), docString_(std::move(docString)), makeDocument_(std::move(makeDocument)),
      makeFrame_(std::move(makeFrame)), makeView_(std::move(makeView)) {}

DocTemplate::~DocTemplate() {
    // Documents go before the template; their views are gone with the frames by now.
    for (auto& d : documents_)
        d->SetOwner(nullptr);
}

bool DocTemplate::GetDocString(std::string& out, DocStringIndex index) const {
    size_t start = 0;
    // Fields are separated by line breaks: in "A\nB\nC", index 1 moves start to 2, end is 3 and
    // out becomes "B". An index past the last field returns false and leaves out unchanged.
    for (int i = 0; i < index; ++i) {
        size_t nl = docString_.find('\n', start);
        if (nl == std::string::npos)
            return false;
        start = nl + 1;
    }
    size_t end = docString_.find('\n', start);
    out = docString_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

DocTemplate::Confidence DocTemplate::MatchDocType(const std::string& path, Document*& match) {
    match = nullptr;
    for (auto& d : documents_)
        if (!d->GetPathName().empty() && SamePath(d->GetPathName(), path)) {
            match = d.get();
            return yesAlreadyOpen;
        }
    std::string ext;
    if (GetDocString(ext, filterExt) && !ext.empty()) {
        if (const std::string dotted = ExtensionOf(path); !dotted.empty()) {
            QString fileExt = QString::fromStdString(dotted);
            if (fileExt.compare(QString::fromStdString(ext), Qt::CaseInsensitive) == 0)
                return yesAttemptNative;
        }
    }
    return yesAttemptForeign;
}

std::vector<Document*> DocTemplate::Documents() const {
    std::vector<Document*> out;
    for (auto& d : documents_)
        out.push_back(d.get());
    return out;
}

void DocTemplate::AddDocument(std::unique_ptr<Document> doc) {
    doc->SetOwner(this);
    documents_.push_back(std::move(doc));
}

void DocTemplate::RemoveDocument(Document* doc) {
    for (auto it = documents_.begin(); it != documents_.end(); ++it)
        if (it->get() == doc) {
            // Taken out of the list first and deleted on return, so code run by the document's
            // destructor no longer finds it in documents_.
            std::unique_ptr<Document> gone = std::move(*it);
            documents_.erase(it);
            return; // deleted here
        }
}

std::string DocTemplate::FilterName() const {
    std::string name;
    GetDocString(name, filterName);
    return name;
}

std::string DocTemplate::DefaultExtension() const {
    std::string ext;
    GetDocString(ext, filterExt);
    // Keeps the first of several extensions: ".abc;.def" gives ".abc". With no semicolon find
    // returns npos and the whole field stays.
    return ext.substr(0, ext.find(';'));
}

void DocTemplate::AddToRecentFileList(const std::string& path) {
    if (recentSink_)
        recentSink_(path);
}

void DocTemplate::CloseAllDocuments() {
    // Ends only if OnCloseDocument takes the document out of documents_. Asking for back() afresh
    // on every turn holds no iterator across that removal.
    while (!documents_.empty())
        documents_.back()->OnCloseDocument();
}

bool DocTemplate::SaveAllModified() {
    // Goes through a copy of the list, so a change to documents_ during SaveModified does not
    // disturb the iteration. The first refusal stops it, when earlier documents may already have
    // been saved.
    for (Document* d : Documents())
        if (!d->SaveModified())
            return false;
    return true;
}

ChildFrame* DocTemplate::CreateNewFrame(Document* doc) {
    ChildFrame* frame = makeFrame_ ? makeFrame_() : new ChildFrame;
    View* view = makeView_ ? makeView_() : new View;
    frame->SetView(view);
    view->AttachDocument(doc);
    // The frame joins the MDI area before InitialUpdateFrame runs, because ShowInitial takes its
    // size from that area.
    if (host_ && host_->MdiArea())
        host_->MdiArea()->addSubWindow(frame);
    return frame;
}

View* DocTemplate::OpenNewFrame(Document* doc) {
    if (!doc)
        return nullptr;
    ChildFrame* frame = CreateNewFrame(doc);
    InitialUpdateFrame(frame, doc, true);
    return frame->GetActiveView();
}

void DocTemplate::InitialUpdateFrame(ChildFrame* frame, Document*, bool makeVisible) {
    // The view is initialised and the title set before the frame appears; the focus goes to the
    // view last, once the frame is active.
    if (View* v = frame->GetActiveView())
        v->OnInitialUpdate();
    frame->OnUpdateFrameTitle();
    if (makeVisible) {
        frame->ShowInitial();
        frame->ActivateFrame();
        if (View* v = frame->GetActiveView())
            v->setFocus();
    }
}

Document* DocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible) {
    return MakeDocument(
        path,
        [&path](Document& doc) {
            if (path.empty())
                return doc.OnNewDocument();
            if (!doc.OnOpenDocument(path))
                return false;
            // Set after a successful load, so a failed one does not give the document this path.
            doc.SetPathName(path);
            return true;
        },
        makeVisible);
}

Document* DocTemplate::OpenFilledDocument(const std::function<bool(Document&)>& fill, bool makeVisible) {
    return MakeDocument({}, fill, makeVisible);
}

Document* DocTemplate::MakeDocument(const std::string& path, const std::function<bool(Document&)>& fill,
                                    bool makeVisible) {
    std::unique_ptr<Document> owned = makeDocument_ ? makeDocument_() : nullptr;
    if (!owned)
        return nullptr;
    Document* doc = owned.get();
    AddDocument(std::move(owned));
    ChildFrame* frame = CreateNewFrame(doc);
    // An empty path means a new or filled document; it gets its numbered title before fill runs,
    // so fill can still replace it.
    if (path.empty()) {
        std::string base;
        GetDocString(base, fileNewName);
        if (base.empty())
            base = "Untitled";
        doc->SetTitle(base + std::to_string(++untitledCount_));
    }
    const bool ok = fill(*doc);
    // The document may have closed itself while loading.
    bool stillThere = false;
    // Compares addresses without touching doc, which may be deleted by now.
    for (auto& d : documents_)
        stillThere |= d.get() == doc;
    if (!ok || !stillThere) {
        if (stillThere)
            doc->OnCloseDocument(); // takes the frame with it
        return nullptr;
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

} // namespace platform
