#pragma once
// The page-image document: up to 32 pages of one image file (a multi-page TIFF, a BMP, or a PDF turned
// into a TIFF first), the floating piece, the editing state its views share, and the page edits, each an
// undoable step of the document's history.
#include "images/ImagePages.h"
#include "platform/CommandIds.h"
#include "platform/Document.h"
#include "undo/OperationHistory.h"

#include <cstdint>
#include <functional>
#include <string>

namespace app {

// Tools (the tool command id minus 370).
enum ImageTool : int {
    TOOL_NONE = 0,
    TOOL_SELECTION = 1,
    TOOL_LINE = 2,
    TOOL_BRUSH = 3,
    TOOL_DESKEW = 4,
    TOOL_ZOOM = 5
};
// Selection modes (raster operations): the piece covers the page, or only its black shows.
inline constexpr uint32_t kSelectOpaque = 0xCC0020;
inline constexpr uint32_t kSelectTransparent = 0x8800C6;
inline constexpr uint32_t kPenBlack = 0;
inline constexpr uint32_t kPenWhite = 0xFFFFFF;

// The image document's commands.
enum ImageCommand : unsigned {
    ID_IMAGE_DELETE_PAGE = 365,
    ID_IMAGE_NEXT_PAGE = platform::ids::ID_NEXT_PAGE,
    ID_IMAGE_PREV_PAGE = platform::ids::ID_PREVIOUS_PAGE,
    ID_IMAGE_INVERT = 32771,
    ID_IMAGE_ROTATE_ANY = 141,
    ID_IMAGE_ROTATE_LEFT = 142,
    ID_IMAGE_ROTATE_RIGHT = 143,
    ID_IMAGE_TOOL_FIRST = 370,
    ID_IMAGE_TOOL_LAST = platform::ids::ID_TOOL_ZOOM,
    ID_IMAGE_PEN_BLACK = 32798,
    ID_IMAGE_PEN_WHITE = 32802,
    ID_IMAGE_PEN_TOGGLE = 33173,
    ID_IMAGE_OPAQUE = 32801,
    ID_IMAGE_TRANSPARENT = 32797,
    ID_IMAGE_WIDTH_FIRST = 950,
    ID_IMAGE_WIDTH_LAST = 960,
    ID_IMAGE_WIDTH_COMBO = 19, // the width list of the image tool bar
    ID_IMAGE_INFO = 32815,
    ID_IMAGE_CONVERT_BW = 34107,
    ID_IMAGE_MOVE_PAGE_UP = 59710,
    ID_IMAGE_MOVE_PAGE_DOWN = 59711,
};

// The line widths of the width items 950..960, in pixels of the image.
inline constexpr int kLineWidths[11] = {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50};
// The entry of kLineWidths that shows `width`; the first for a width not in it.
constexpr int LineWidthEntry(int width) {
    for (int i = 0; i < 11; ++i)
        if (kLineWidths[i] == width)
            return i;
    return 0;
}

// Wait cursor with "Please Wait..." in the status bar around image work, "Ready" after it.
void BeginBusy();
void EndBusy();
// Where the two texts go (the main frame's message pane); none by default.
void SetBusyStatusSink(std::function<void(const std::string&)> sink);

class CImageDoc : public platform::Document, public images::IImagePagesDocument {
public:
    CImageDoc();
    ~CImageDoc() override;

    // Document
    void DeleteContents() override;
    bool OnOpenDocument(const std::string& path) override;
    bool OnSaveDocument(const std::string& path) override;
    bool SaveModified() override;
    // Save (a path) or Save As (empty path) with the format rules of page images.
    bool DoSaveImage(std::string path, bool replace);

    // IImagePagesDocument
    images::CImagePages& GetPages() override { return pages_; }
    void OnPagesChanged() override;
    bool HasScore() override { return false; }
    void SetModifiedFlag(bool modified) override { platform::Document::SetModifiedFlag(modified); }
    void OnOperation() override {}

    images::TPageImage* GetCurrentPage() const { return pages_.CurrentPage(); }
    images::TPageImage* GetPage(int i) const { return pages_.Page(i); }
    int GetPageCount() const { return pages_.Count(); }
    int GetCurrentIndex() const { return pages_.Current(); }
    int GetTool() const { return tool_; }
    int GetLineWidth() const { return lineWidth_; }
    uint32_t GetPenColor() const { return penColor_; }
    uint32_t GetSelectionMode() const { return selectionMode_; }
    images::TPageImage* GetFloating() const { return floating_; }
    int GetSaveCode() const { return saveCode_; }
    void SetSaveCode(int code) { saveCode_ = code; }
    COperationHistory& History() { return history_; }

    bool IsCurrentPageBlackAndWhite() const;
    bool AreAllPagesBlackAndWhite() const;
    bool SetCurrentPage(int i);
    void SetTool(int tool);
    bool AppendPage(images::TPageImage* image);
    bool SetPage(int i, const images::TPageImage* image);

    // Format rules of Save: true when the save code can write this document.
    bool CheckSaveFormat(bool reset, bool message);
    // The save-as dialog; false when cancelled.
    bool AskSaveFileName(std::string& path, bool replace);

    // Navigation and page list edits.
    void NextPage();
    void PreviousPage();
    bool DeletePage();
    bool MovePage(int from, int to);
    void Undo();
    void Redo();
    void ResetTransientTool();
    void ShowImageInformation();

    // Page edits; each edit of a page is one step of the history.
    bool TakeSnapshot();
    // Records the change since the snapshot as one step; false when nothing was pending.
    bool CommitSnapshot(int captionId);
    // Puts the snapshot back (a failed edit leaves the page as it was).
    void RestoreSnapshot();
    bool HasSnapshot() const { return snapshot_ != nullptr; }
    void Invert();
    void RotateLeft();
    void RotateRight();
    void RotateAny();
    bool RotatePage(double angle, bool expand, bool snapshot);
    bool DeskewByLine(int x1, int y1, int x2, int y2);
    void ConvertToBlackAndWhite();
    bool CropToRect(int left, int top, int right, int bottom, bool snapshot);
    bool MakeFloatingFromRect(int left, int top, int right, int bottom);
    bool DropFloating();
    // Gives the floating piece to the caller (the view merging it into the page).
    images::TPageImage* TakeFloating();
    bool SetFloating(images::TPageImage* piece);
    bool CopyRectToClipboard(int left, int top, int right, int bottom);
    bool PasteFromClipboard();
    // Fills the rectangle (image pixels) of the current page with paper white.
    bool FillWhite(int left, int top, int right, int bottom);
    // The page made from an edited picture of the current page, in the page's own kind: replaces the page.
    bool ReplaceCurrentPage(images::TPageImage* image);
    // Scanned pages appended to a new document: every page in the kind the program edits.
    bool NormalizeAcquiredPages();

    // Who opens the TIFF made from a PDF as a document of its own (the application).
    static void SetTiffOpener(std::function<void(const std::string&)> opener);

private:
    void RegisterCommands();
    void AfterPageChange();
    // Runs the record-and-record step for a whole-list change.
    bool RecordPageListChange(int captionId, std::unique_ptr<CAtomOperation> op);

    images::CImagePages pages_;
    images::TPageImage* floating_ = nullptr;
    images::TPageImage* snapshot_ = nullptr; // the current page before the edit under way
    int snapshotIndex_ = -1;
    int tool_ = TOOL_SELECTION;
    int lineWidth_ = 1;
    uint32_t penColor_ = kPenBlack;
    uint32_t selectionMode_ = kSelectOpaque;
    int saveCode_ = 0;
    // The TIFF DateTime the pages are saved with: the opened file's own, or the time of the first save, so
    // saving an unchanged document again gives the same bytes.
    std::string stamp_;
    COperationHistory history_;
};

} // namespace app
