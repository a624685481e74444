#pragma once
// A document template: how one kind of document is made, shown and matched against file names. The
// template owns its open documents.
#include "platform/Document.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class ChildFrame;
class MdiFrame;
class View;

class DocTemplate : public CommandTarget, public DocumentOwner {
public:
    enum Confidence {
        noAttempt = 0,
        maybeAttemptForeign = 1,
        maybeAttemptNative = 2,
        yesAttemptForeign = 3,
        yesAttemptNative = 4,
        yesAlreadyOpen = 5
    };
    // Fields of the document string, separated by "\n".
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };
    using DocumentFactory = std::function<std::unique_ptr<Document>()>;
    using FrameFactory = std::function<ChildFrame*()>;
    using ViewFactory = std::function<View*()>;

    DocTemplate(unsigned resourceId, std::string docString, DocumentFactory makeDocument,
                FrameFactory makeFrame, ViewFactory makeView);
    ~DocTemplate() override;

    unsigned ResourceId() const { return resourceId_; }
    const std::string& DocString() const { return docString_; }
    // False when the field is absent.
    bool GetDocString(std::string& out, DocStringIndex index) const;

    virtual Confidence MatchDocType(const std::string& path, Document*& match);
    // Opens `path` as a new document, or makes an empty one when `path` is empty. Null on failure (the
    // document has reported why).
    virtual Document* OpenDocumentFile(const std::string& path, bool makeVisible = true);
    // A new untitled document with its frame, filled by `fill` instead of the document's own new-document
    // step; null when the fill fails (the document and its frame go again).
    Document* OpenFilledDocument(const std::function<bool(Document&)>& fill, bool makeVisible = true);

    std::vector<Document*> Documents() const;
    size_t DocumentCount() const { return documents_.size(); }
    void AddDocument(std::unique_ptr<Document> doc);
    void CloseAllDocuments();
    bool SaveAllModified();

    // Where new frames go, and who keeps the recent-file list.
    void SetHost(MdiFrame* host) { host_ = host; }
    void SetRecentSink(std::function<void(const std::string&)> sink) { recentSink_ = std::move(sink); }

    // Another frame with its own view of an open document, shown and active; its view.
    View* OpenNewFrame(Document* doc);

    // DocumentOwner
    void RemoveDocument(Document* doc) override;
    std::string FilterName() const override;
    std::string DefaultExtension() const override;
    void AddToRecentFileList(const std::string& path) override;

protected:
    ChildFrame* CreateNewFrame(Document* doc);
    virtual void InitialUpdateFrame(ChildFrame* frame, Document* doc, bool makeVisible);

private:
    // The document is made, framed and named; `fill` then makes its content.
    Document* MakeDocument(const std::string& path, const std::function<bool(Document&)>& fill,
                           bool makeVisible);

    unsigned resourceId_;
    std::string docString_;
    DocumentFactory makeDocument_;
    FrameFactory makeFrame_;
    ViewFactory makeView_;
    std::vector<std::unique_ptr<Document>> documents_;
    MdiFrame* host_ = nullptr;
    std::function<void(const std::string&)> recentSink_;
    int untitledCount_ = 0;
};

// True when two paths reach the same file: compared after resolving links and relative parts, with case.
bool SamePath(const std::string& a, const std::string& b);

} // namespace platform
