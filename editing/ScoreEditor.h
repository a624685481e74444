#pragma once
// The score editor that each score view owns: its cache of where the view stands in the score (part, laid-
// out page, line and staff row), the drawing context with the zoom and the page arrangement, the pictures
// of the laid-out pages at the current zoom, and the page geometry the view scrolls and zooms by.
//
// Units: page units are 1/9144 inch; device pixels are page units x zoom / 100 (the drawing context's
// zoom, a percentage).
// TODO: hit testing, mouse dispatch, the selection, the rubber band, the insertion marker, in-place text,
// the ruler marks and the editing commands come with the editor's own issue ("The editor I").
#include "platform/DeviceContext.h"
#include "render/PageDrawing.h"
#include "render/ScoreDrawContext.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CScore;
class CPart;
class CPageLayout;
class COperationRecorder;
class CScoreRuler;
class IPropertiesOwner;

// What the editor asks of the view that owns it.
class IScoreEditorView {
public:
    virtual ~IScoreEditorView() = default;
    // The document whose preferences drawing reads (text-symbol fonts, voice colouring); may be null.
    virtual const IPropertiesOwner* GetDocumentPrefs() const = 0;
};

class CScoreEditor : public IPageDrawEditor {
public:
    CScoreEditor(CScore* score, COperationRecorder* recorder, IScoreEditorView* view);
    ~CScoreEditor() override;
    CScoreEditor(const CScoreEditor&) = delete;
    CScoreEditor& operator=(const CScoreEditor&) = delete;

    // Re-reads the current page and re-arranges the pages; false when the score cannot be shown (no pages).
    bool SyncWithScore();
    // The same only when the score's layout moved since the last re-sync.
    bool EnsureSynced();
    int32_t GetLayoutSnapshot() const { return layoutSnapshot_; }

    // Sets the drawing context's zoom (percent) and forces a re-sync; the page pictures are dropped.
    void SetZoom(double zoom);
    double GetZoom() const { return dc_.zoom; }

    // Draws the laid-out pages that meet `clip` (device pixels of the content) into `dc`.
    void DrawScore(platform::DeviceContext& dc, const platform::Rect& clip);
    // The same through the page pictures kept at the current zoom: only pages not yet drawn are drawn.
    // With `quick`, a page without a picture at the current zoom is not drawn now: the picture of the zoom
    // before is shown scaled, or the page's paper alone; RefreshStalePages then draws them properly. So
    // scrolling and zooming never wait for a page to be drawn.
    void DrawPagesCached(platform::DeviceContext& dc, const platform::Rect& clip, bool quick = false);
    // True when the last quick paint showed pages that still have to be drawn at the current zoom.
    bool HasStalePages() const { return staleShown_; }
    // Draws the pages that meet `clip` at the current zoom and forgets the old pictures; the device
    // rectangles of the pages drawn.
    std::vector<platform::Rect> RefreshStalePages(const platform::Rect& clip);
    // The scanned page images of the current part (the image pane).
    void DrawPageImages(platform::DeviceContext& dc, const platform::Rect& clip);
    // Drops every page picture (after an edit, a zoom change or new preferences).
    void Refresh();
    // The device rectangles of the page pictures whose content changed since they were last drawn, made
    // again for the pages that meet `clip`; the rest of the pictures are dropped.
    std::vector<platform::Rect> RedrawChangedPages(const platform::Rect& clip);

    // Geometry of the current page and of the whole arrangement.
    platform::Size GetPageSize();
    platform::Point GetPageOrigin(bool inDevice);
    platform::Point GetCurrentPageOrigin();
    platform::Size GetLayoutExtent();
    // The device rectangle of page slot `slot`; empty when there is none.
    platform::Rect GetPageRect(int slot);
    int GetPageSlotCount();

    // The current page's number in its part (from 0), and the number of pages of that part.
    int GetCurrentPageNumber();
    int GetPageCount();
    std::string GetPageFormatText();
    void NextPage();
    void PreviousPage();
    bool IsOnLastPage();
    // Makes the page slot under the device point current; true when the current page changed.
    bool SetPageFromPoint(platform::Point device);

    // The view's rulers: both emptied and refilled with the current system's marks.
    void FillRulerMarks(CScoreRuler& vertical, CScoreRuler& horizontal);
    void ApplyRulerMark(int id, int position);

    // Printing: the laid-out pages of the score, the size of the first, a drawing context of its own at
    // `zoom` with every page placed at the origin, and one page (from 0) drawn into it.
    int GetPrintablePageCount();
    platform::Size GetPrintPageSize();
    std::unique_ptr<CScoreDrawContext> MakePrintContext(double zoom);
    void PrintPage(CScoreDrawContext& context, int index);

    // Where the page image of the current page lies; false when it has none.
    bool GetPageImageFile(std::string& path, int& page);

    CScore* GetScore() const { return score_; }
    CPageLayout* GetCurrentPage();
    CPart* GetCurrentPart();
    // The current page's place in the score's page list.
    int GetPageIndex() const { return pageIndex_; }
    CScoreDrawContext& DrawContext() { return dc_; }

    // What page drawing asks of the editor.
    // TODO: GetCurrentPageLayout, GetCurrentBlock, GetCurrentRow, GetEditMode, ShowsVelocities, ShowsTempo,
    // ShowsMarker, WantsPositionFeedback, DrawPositionFeedback, DrawMarker and DrawTempoOverlay answer from
    // the editor's state once the editor has it (issue #38, "The editor I"); until then the pages draw as
    // they print, without editing aids other than the margins.
    bool IsDrawingForPrinting() const override { return false; }
    bool IsFullPagePreview() const override { return false; }
    const CPageLayout* GetCurrentPageLayout() const override;
    const CSystemBlock* GetCurrentBlock() const override { return nullptr; }
    const CBlockStaffRow* GetCurrentRow() const override { return nullptr; }
    uint32_t GetEditMode() const override { return 0; }
    bool ShowsVelocities() const override { return false; }
    bool ShowsTempo() const override { return false; }
    bool ShowsMarker() const override { return false; }
    bool WantsPositionFeedback() const override { return false; }
    void DrawPositionFeedback(CScoreDrawContext&, const CSystemBlock&) override {}
    void DrawMarker(CScoreDrawContext&, const CSystemBlock&) override {}
    void DrawTempoOverlay(CScoreDrawContext&, const CBlockStaffRow&) override {}

private:
    struct PagePicture {
        int slot = -1;
        platform::Rect rect; // device pixels of the content
        QImage image;
    };
    const PagePicture* StalePictureOf(int slot) const;
    void DrawPage(platform::DeviceContext& dc, int slot);
    const PagePicture* PictureOf(int slot);

    CScore* score_;
    COperationRecorder* recorder_;
    IScoreEditorView* view_;
    CScoreDrawContext dc_;
    int pageIndex_ = 0;
    int32_t layoutSnapshot_ = 0;
    // The layout whose rows last built their hit rectangles.
    int32_t hitRectSnapshot_ = -1;
    void EnsureHitRects();
    std::vector<PagePicture> pictures_;
    // The pictures of the zoom before the last change, shown scaled until the pages are drawn again.
    std::vector<PagePicture> stale_;
    bool staleShown_ = false;
};
