/*
 * Stacks lines on one page from top to bottom and finds them again by system, position or point.
 * Pagination offers lines to TryAddBlock, which lays each out to the page's width and checks it
 * against the height left; the running used height is what DropBlocksFrom winds back. Title and
 * composer room count in that check, so they have to be set before lines are offered. Tops are not
 * stored but summed from the heights in GetBlockTop. The searches by point change the staff
 * selected in the arrangement.
 */
#include "score/PageLayout.h"

#include "score/Part.h"
#include "score/System.h"

#include <algorithm>
#include <limits>

namespace {

// The staff band of a row: staff positions strictly between these lie on the row's own staff.
constexpr int32_t kBandLow = 0x87FFF;
// Both ends are excluded, so the nine positions 0x88000 to 0x88008 pass.
constexpr int32_t kBandHigh = 0x88009;

// Sums of format values are made in 64 bits and brought back here, so extreme values stop at the
// limit instead of wrapping: a width of 2147483647 with a left margin of -1 stays 2147483647.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

CPageLayout::CPageLayout(const CPageFormat& format, int32_t pageIndex, CPart* part)
    : format_(format), pageIndex_(pageIndex), part_(part) {
    blocks_.reserve(10);
}

CPageLayout::~CPageLayout() = default;

int32_t CPageLayout::GetUsableWidth() const {
    return ClampToInt32(int64_t(format_.width) - format_.leftMargin - format_.rightMargin);
}

int32_t CPageLayout::GetPrintableHeight() const {
    return ClampToInt32(int64_t(format_.height) - format_.topMargin - format_.bottomMargin);
}

bool CPageLayout::TryAddBlock(std::unique_ptr<CSystemBlock>& block, const CLayoutPools& pools) {
    if (!block)
        return false;
    // The width has to be set before Layout, and the height is read only after it. A refused line
    // stays with the caller, already laid out to this page's width.
    block->SetWidth(GetUsableWidth());
    block->Layout(pools);
    const int64_t printable = GetPrintableHeight();
    if (!blocks_.empty()) {
        // A page 100584 high with margins of 9144 has 82296 printable; title and composer room of
        // 4572 and 3048 leave 74676. With 70000 used, a line of 4676 still fits and one of 4677
        // does not.
        if (printable < int64_t(titleSpace_) + composerSpace_ + usedHeight_ + block->GetHeight() ||
            block->StartsWithForcedBreak())
            return false;
    }
    // The first line is placed even when too tall, so its gaps are asked to give up the excess:
    // 90000 on 82296 passes 7704. The used height then takes whatever height the line reports
    // afterwards.
    if (printable < block->GetHeight())
        block->ShrinkGaps(ClampToInt32(block->GetHeight() - printable));
    usedHeight_ = ClampToInt32(int64_t(usedHeight_) + block->GetHeight());
    block->SetPage(this);
    // `block` is null once moved, so this pointer stands in for it. The header and trailer are
    // computed when the line already has its page and its place in the list.
    CSystemBlock* placed = block.get();
    blocks_.push_back(std::move(block));
    placed->ComputeHeader();
    placed->ComputeTrailer();
    return true;
}

// The removed lines are destroyed, so pointers to them must not be kept. The used height is taken
// as given, even when no line goes, and must be the value read when the page held `count` lines.
void CPageLayout::DropBlocksFrom(size_t count, int32_t usedHeight) {
    if (count < blocks_.size())
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(count), blocks_.end());
    usedHeight_ = usedHeight;
}

// With a top margin of 9144, 7620 of title and composer room and a first line of 10000, the second
// line starts at 26764. A line not on this page gives the y below the last one.
int32_t CPageLayout::GetBlockTop(const CSystemBlock* block) const {
    int64_t y = int64_t(format_.topMargin) + composerSpace_ + titleSpace_;
    for (const auto& b : blocks_) {
        if (b.get() == block)
            break;
        y += b->GetHeight();
    }
    return ClampToInt32(y);
}

int CPageLayout::IndexOfBlock(const CSystemBlock* block) const {
    for (size_t k = 0; k < blocks_.size(); ++k)
        if (blocks_[k].get() == block)
            return static_cast<int>(k);
    return -1;
}

bool CPageLayout::IsFirstBlock(const CSystemBlock* block) const {
    return !blocks_.empty() && blocks_.front().get() == block;
}

bool CPageLayout::IsLastBlock(const CSystemBlock* block) const {
    return !blocks_.empty() && blocks_.back().get() == block;
}

CSystemBlock* CPageLayout::GetPreviousBlock(const CSystemBlock* block, bool acrossPages) const {
    if (!block)
        return blocks_.empty() ? nullptr : blocks_.back().get();
    const int k = IndexOfBlock(block);
    if (k > 0)
        return blocks_[static_cast<size_t>(k - 1)].get();
    // The null argument asks the previous page for its last line, and false ends the search there,
    // so an empty previous page gives null. A line not on this page has index -1 and gives null
    // too.
    if (k == 0 && acrossPages && part_)
        if (CPageLayout* previous = part_->GetPreviousPage(this))
            return previous->GetPreviousBlock(nullptr, false);
    return nullptr;
}

CSystemBlock* CPageLayout::FindBlockOfSystemIndex(int systemIndex) const {
    for (const auto& b : blocks_) {
        const CSystem* first = b->GetFirstSystem();
        const CSystem* last = b->GetLastSystem();
        if (first && last && first->GetIndex() <= systemIndex && last->GetIndex() >= systemIndex)
            return b.get();
    }
    return nullptr;
}

CSystemBlock* CPageLayout::FindBlockOfSystem(const CSystem* system) const {
    for (const auto& b : blocks_)
        if (b->FindEntry(system))
            return b.get();
    return nullptr;
}

CSystemBlock* CPageLayout::FindBlockAtPoint(IPageArrangement& arrangement, int32_t x, int32_t y) const {
    // A zoom below 1 counts as 1, which keeps the division from zero. Only x is taken back to
    // layout units: at 200 percent, 3000 becomes 1500.
    const double zoom = std::max(arrangement.GetZoomPercent(), 1.0);
    const auto px = static_cast<int64_t>(x * 100.0 / zoom);
    for (const auto& b : blocks_) {
        for (const auto& row : b->Rows()) {
            if (px < row->x || px > row->right)
                continue;
            // YToStaffPosition is not told the row, so the staff must be selected before each
            // call; y stays in device units for it.
            arrangement.SelectStaff(row.get());
            const int32_t position = arrangement.YToStaffPosition(y, false, 0);
            if (position > kBandLow && position < kBandHigh)
                return b.get();
        }
    }
    return nullptr;
}

CBlockStaffRow* CPageLayout::FindNearestBlock(IPageArrangement& arrangement, int32_t x, int32_t y) const {
    const double zoom = std::max(arrangement.GetZoomPercent(), 1.0);
    const double px = x * 100.0 / zoom;
    CBlockStaffRow* best = nullptr;
    double bestScore = std::numeric_limits<double>::max();
    for (const auto& b : blocks_) {
        for (const auto& row : b->Rows()) {
            double dx = 0;
            if (px < row->x)
                dx = row->x - px;
            else if (px > row->right)
                dx = px - row->right;
            arrangement.SelectStaff(row.get());
            const CStaffGeometry g = arrangement.GetCurrentStaffGeometry();
            const double top = g.topLine;
            const double bottom = g.topLine + double(g.lines - 1) * g.lineSpacing;
            double dy = 0;
            if (y < top)
                dy = (top - y) * 100.0 / zoom;
            else if (y > bottom)
                dy = (y - bottom) * 100.0 / zoom;
            // Squared distance in layout units, zero within the row's extent; no root is needed to
            // compare. At 200 percent a point 60 device units below the staff gives dy = 30 and a
            // score of 900. On a tie the earlier row stays.
            const double score = dx * dx + dy * dy;
            if (score < bestScore) {
                bestScore = score;
                best = row.get();
            }
        }
    }
    return best;
}

// Counts the first line alone and changes only this page's copy of the format. Margins of 9144
// above and below and a line of 10000 give 28288 without title room.
void CPageLayout::FitHeightToContent() {
    if (blocks_.empty())
        return;
    format_.height = ClampToInt32(int64_t(titleSpace_) + composerSpace_ + format_.topMargin +
                                  format_.bottomMargin + blocks_.front()->GetHeight());
}

bool CPageLayout::GetPageImage(std::string& path, int32_t& pageInFile) const {
    return part_ && part_->GetPageImage(pageIndex_, path, pageInFile);
}

// The page is placed before its lines are arranged.
void CPageLayout::Arrange(IPageArrangement& arrangement) {
    arrangement.PlacePage(this, format_.width, format_.height, format_.leftMargin, format_.topMargin,
                          format_.rightMargin, format_.bottomMargin, titleSpace_, composerSpace_,
                          IsRightPageKind(format_.kind));
    for (auto& b : blocks_)
        b->Arrange(arrangement);
}

void CPageLayout::MeasureRows(IPageArrangement& arrangement) {
    for (auto& b : blocks_) {
        // All rows of a line are measured before its staff labels.
        for (const auto& row : b->Rows())
            row->Measure(arrangement);
        b->MeasureStaffLabels(arrangement);
    }
}

void CPageLayout::RelayoutAll(bool partial) {
    for (auto& b : blocks_)
        b->Relayout(partial);
}

void CPageLayout::CopyParamsFromFollowingAll(COperationRecorder& recorder) {
    for (auto& b : blocks_)
        b->CopyParamsFromFollowing(recorder);
}
