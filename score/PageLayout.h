#pragma once
// One laid-out page of a part: a copy of its page format, the lines placed on it top to bottom, and the
// room the first page keeps for the score's title and composer. Derived by pagination, never stored.
#include "score/PageFormat.h"
#include "score/SystemBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CHitRect;
class CMeasure;
class CPart;
class CSelectionRect;
class CScoreDrawContext;
class CSystem;
class IPageDrawEditor;
struct CDeviceRect;
namespace platform {
class Bitmap;
}

class CPageLayout {
public:
    // Room the first page keeps above its first line for the title (1/2 inch) and the composer (1/3 inch).
    static constexpr int32_t kTitleSpace = 4572;
    static constexpr int32_t kComposerSpace = 3048;
    // Page kinds that stand on the right and so end a row of facing pages.
    static bool IsRightPageKind(int32_t kind) { return kind == 1 || kind == 3; }

    CPageLayout(const CPageFormat& format, int32_t pageIndex, CPart* part);
    ~CPageLayout();
    CPageLayout(const CPageLayout&) = delete;
    CPageLayout& operator=(const CPageLayout&) = delete;

    // Places a line: false when the page already holds a line and this one does not fit or must open a
    // page. The first line of a page is always placed. A placed line moves into the page.
    bool TryAddBlock(std::unique_ptr<CSystemBlock>& block, const CLayoutPools& pools);
    // Takes the lines from index `count` on off the page, which then has `usedHeight` used as it had
    // before they came (a pagination starting again at a line).
    void DropBlocksFrom(size_t count, int32_t usedHeight);
    int32_t GetUsableWidth() const;
    int32_t GetPrintableHeight() const;
    int32_t GetBlockTop(const CSystemBlock* block) const;
    int IndexOfBlock(const CSystemBlock* block) const;
    bool IsFirstBlock(const CSystemBlock* block) const;
    bool IsLastBlock(const CSystemBlock* block) const;
    // The line before `block`; crossing into the previous page only when asked. Without a line, the
    // page's last line.
    CSystemBlock* GetPreviousBlock(const CSystemBlock* block, bool acrossPages) const;
    CSystemBlock* FindBlockOfSystemIndex(int systemIndex) const;
    CSystemBlock* FindBlockOfSystem(const CSystem* system) const;
    // The line with a row whose x range holds the point and whose staff band holds its y; the point in
    // device units of the arrangement.
    CSystemBlock* FindBlockAtPoint(IPageArrangement& arrangement, int32_t x, int32_t y) const;
    // The row nearest to the point (and its line through the row).
    CBlockStaffRow* FindNearestBlock(IPageArrangement& arrangement, int32_t x, int32_t y) const;
    void FitHeightToContent();
    int32_t GetWidth() const { return format_.width; }
    int32_t GetHeight() const { return format_.height; }
    std::pair<int32_t, int32_t> GetSize() const { return {format_.width, format_.height}; }
    bool IsFirstPage() const { return pageIndex_ == 0; }
    // The part's page image of this page; false when it has none.
    bool GetPageImage(std::string& path, int32_t& pageInFile) const;
    void Arrange(IPageArrangement& arrangement);
    // Drawing (with the drawing context): the paper, margins, page number, title and composer, then the
    // lines. No editor when printing. The clip is in device units; null draws everything.
    void Draw(CScoreDrawContext& context, IPageDrawEditor* editor, const CDeviceRect* clip);
    // The page of the page-image display: its paper in the image background and the scan over it.
    void DrawImagePage(CScoreDrawContext& context, const platform::Bitmap* bitmap, const CDeviceRect& clip);
    void MeasureRows(IPageArrangement& arrangement);
    // The rows' rectangles and measures under a rubber band, every row of every line (with the drawing
    // context).
    void SelectInRect(CScoreDrawContext& context, const CSelectionRect& band, uint32_t modeWord,
                      int paletteId, uint32_t flags, std::vector<CHitRect*>& touched);
    void CollectMeasuresInRect(CScoreDrawContext& context, const CSelectionRect& band,
                               std::vector<CMeasure*>& measures);
    void RelayoutAll(bool partial);
    void CopyParamsFromFollowingAll(COperationRecorder& recorder);

    const CPageFormat& GetFormat() const { return format_; }
    CPageFormat& Format() { return format_; }
    const std::vector<std::unique_ptr<CSystemBlock>>& Blocks() const { return blocks_; }
    int32_t GetUsedHeight() const { return usedHeight_; }
    int32_t GetPageIndex() const { return pageIndex_; }
    int32_t GetScorePageIndex() const { return scorePageIndex_; }
    void SetScorePageIndex(int32_t index) { scorePageIndex_ = index; }
    CPart* GetPart() const { return part_; }
    int32_t GetTitleSpace() const { return titleSpace_; }
    int32_t GetComposerSpace() const { return composerSpace_; }
    void SetTitleSpace(int32_t value) { titleSpace_ = value; }
    void SetComposerSpace(int32_t value) { composerSpace_ = value; }

private:
    CPageFormat format_;
    std::vector<std::unique_ptr<CSystemBlock>> blocks_;
    int32_t usedHeight_ = 0;
    int32_t pageIndex_ = 0;
    int32_t scorePageIndex_ = -1;
    CPart* part_ = nullptr;
    int32_t titleSpace_ = 0;
    int32_t composerSpace_ = 0;
};
