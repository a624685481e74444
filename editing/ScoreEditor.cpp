#include "editing/ScoreEditor.h"

#include "editing/InPlaceTextEditor.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreSelection.h"
#include "editing/ToolIds.h"
#include "platform/Color.h"
#include "platform/QtDeviceContext.h"
#include "render/ScoreRuler.h"
#include "render/SelectionRect.h"
#include "render/TextBlock.h"
#include "score/BlockStaffRow.h"
#include "score/PageFormat.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemBlock.h"
#include "score/SystemSpacing.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "services/ProgressTracker.h"
#include "services/PropertyStore.h"
#include "undo/OperationRecorder.h"

#include <QColor>
#include <algorithm>
#include <cstring>

namespace {
// Grey of everything around the pages.
constexpr platform::ColorRef kBackground = 0xCCCCCC;
// Page pictures are kept this many window sizes around the painted area.
constexpr int kKeptScreens = 2;
} // namespace

CScoreEditor::CScoreEditor(CScore* score, COperationRecorder* recorder, IScoreEditorView* view)
    : score_(score), recorder_(recorder), view_(view), dc_(score ? &score->TextStyles() : nullptr),
      selection_(std::make_unique<CScoreSelection>()) {
    if (view_)
        dc_.SetDocument(view_->GetDocumentPrefs());
}

CScoreEditor::~CScoreEditor() = default;

bool CScoreEditor::SyncWithScore() {
    if (scoreOnWorker_)
        return false;
    // What was read from the old pages may have gone with them: nothing of it outlives a re-sync, even one
    // that finds no page to show.
    part_ = nullptr;
    block_ = nullptr;
    row_ = nullptr;
    touched_ = nullptr;
    const int count = score_ ? score_->GetPageCount() : 0;
    if (count == 0) {
        pictures_.clear();
        stale_.clear();
        imageSlots_.clear();
        return false;
    }
    pageIndex_ = std::clamp(pageIndex_, 0, count - 1);
    CPageLayout* page = score_->GetPage(pageIndex_);
    if (!page)
        return false;
    part_ = page->GetPart();
    partIndex_ = part_ ? score_->IndexOfPart(part_) : 0;
    // A page without lines is still shown: it is the empty page of a new score; it has no row to edit.
    const auto& blocks = page->Blocks();
    if (!blocks.empty()) {
        blockIndex_ = std::clamp(blockIndex_, 0, static_cast<int>(blocks.size()) - 1);
        block_ = blocks[static_cast<size_t>(blockIndex_)].get();
        const int rows = static_cast<int>(block_->Rows().size());
        rowIndex_ = std::min(rowIndex_, rows - 1);
        row_ = rowIndex_ >= 0 ? block_->Rows()[static_cast<size_t>(rowIndex_)].get() : nullptr;
    }
    EnsureHitRects();
    dc_.ResetPageLayout(score_->GetPageViewMode());
    score_->ArrangePages(dc_);
    // The rows learn where they stand, for hit testing.
    for (int i = 0; i < count; ++i)
        if (CPageLayout* p = score_->GetPage(i))
            p->MeasureRows(dc_);
    layoutSnapshot_ = score_->GetLayoutCounter();
    touched_ = nullptr;
    return true;
}

void CScoreEditor::EnsureHitRects() {
    // The rows of a new layout draw through hit rectangles they build once.
    if (score_ && score_->GetLayoutCounter() != hitRectSnapshot_) {
        score_->RelayoutAllPages();
        hitRectSnapshot_ = score_->GetLayoutCounter();
    }
}

const CPageLayout* CScoreEditor::GetCurrentPageLayout() const {
    return score_ ? score_->GetPage(pageIndex_) : nullptr;
}

bool CScoreEditor::EnsureSynced() {
    // A command's state asked for while the worker runs must not lay out the score under it.
    if (scoreOnWorker_)
        return false;
    return score_ && score_->GetLayoutCounter() == layoutSnapshot_ ? true : SyncWithScore();
}

void CScoreEditor::Relayout() {
    if (CPart* part = GetCurrentPart())
        part->Repaginate();
    EnsureSynced();
}

void CScoreEditor::SetZoom(double zoom) {
    dc_.zoom = zoom;
    layoutSnapshot_ = 0;
    // The pictures last drawn properly stay for quick paints until the pages are drawn at the new zoom.
    if (!pictures_.empty())
        stale_ = std::move(pictures_);
    pictures_.clear();
    imageSlots_.clear();
}

void CScoreEditor::Refresh() {
    pictures_.clear();
    stale_.clear();
    imageSlots_.clear();
}

const CScoreEditor::PagePicture* CScoreEditor::StalePictureOf(int slot) const {
    for (const PagePicture& p : stale_)
        if (p.slot == slot)
            return &p;
    return nullptr;
}

const CScoreEditor::PagePicture* CScoreEditor::FreshPictureOf(int slot) const {
    for (const PagePicture& p : pictures_)
        if (p.slot == slot)
            return &p;
    return nullptr;
}

std::vector<platform::Rect> CScoreEditor::DrawMissingPages(const platform::Rect& visible,
                                                           const platform::Rect& ahead) {
    std::vector<platform::Rect> drawn;
    if (!EnsureSynced())
        return drawn;
    // One page a step, so that no step keeps a scroll or a key waiting for more than one page: those on
    // screen first, then those nearest to the window.
    const int count = GetPageSlotCount();
    const auto distance = [&](const platform::Rect& r) {
        const int dx = std::max({0, visible.left - r.right, r.left - visible.right});
        const int dy = std::max({0, visible.top - r.bottom, r.top - visible.bottom});
        return int64_t{dx} + dy;
    };
    int best = -1;
    int64_t bestDistance = 0;
    for (int slot = 0; slot < count; ++slot) {
        const platform::Rect r = GetPageRect(slot);
        if (!r.Intersects(ahead) || FreshPictureOf(slot))
            continue;
        const int64_t d = distance(r);
        if (best < 0 || d < bestDistance) {
            best = slot;
            bestDistance = d;
        }
    }
    if (best >= 0)
        if (const PagePicture* p = PictureOf(best))
            drawn.push_back(p->rect);
    if (drawn.empty())
        stale_.clear();
    return drawn;
}

int CScoreEditor::GetPageSlotCount() {
    return EnsureSynced() ? dc_.GetPageSlotCount() : 0;
}

platform::Rect CScoreEditor::GetPageRect(int slot) {
    const CDeviceRect r = dc_.GetPageDeviceRect(slot);
    return {r.left, r.top, r.right, r.bottom};
}

CPageLayout* CScoreEditor::GetCurrentPage() {
    return EnsureSynced() ? score_->GetPage(pageIndex_) : nullptr;
}

CPart* CScoreEditor::GetCurrentPart() {
    CPageLayout* page = GetCurrentPage();
    return page ? page->GetPart() : nullptr;
}

void CScoreEditor::DrawPagesWith(platform::DeviceContext& dc, const platform::Rect& clip, bool printing) {
    dc_.BeginDraw(&dc, printing);
    score_->DrawPages(dc_, this, CDeviceRect{clip.left, clip.top, clip.right, clip.bottom});
    dc_.EndDraw();
}

const CScoreEditor::PagePicture* CScoreEditor::PictureOf(int slot) {
    for (const PagePicture& p : pictures_)
        if (p.slot == slot)
            return &p;
    const platform::Rect r = GetPageRect(slot);
    if (r.IsEmpty())
        return nullptr;
    PagePicture p;
    p.slot = slot;
    p.rect = r;
    // The page's corners beside its shadow stay the grey around the pages.
    platform::Bitmap bitmap = PageBitmap(r.Width(), r.Height());
    {
        platform::QtDeviceContext mem(bitmap);
        mem.SetViewportOrg({-r.left, -r.top});
        DrawPagesWith(mem, r, false);
    }
    p.image = std::move(bitmap.Image());
    pictures_.push_back(std::move(p));
    return &pictures_.back();
}

void CScoreEditor::DrawScore(platform::DeviceContext& dc, const platform::Rect& clip) {
    if (!EnsureSynced())
        return;
    DrawPagesWith(dc, clip, dc.IsPrinting() || IsFullPagePreview() || busy_);
}

void CScoreEditor::DrawPagesCached(platform::DeviceContext& dc, const platform::Rect& clip, bool quick) {
    if (!EnsureSynced())
        return;
    // Pictures of pages far from the window go: a long score keeps only the pages around it. The window,
    // not the painted area: a thin strip exposed by a small scroll must not cost the pages on screen.
    platform::Rect keep = view_ ? view_->GetContentClientRect() : platform::Rect{};
    if (keep.IsEmpty())
        keep = clip;
    keep.Inflate(keep.Width() * kKeptScreens, keep.Height() * kKeptScreens);
    std::erase_if(pictures_, [&](const PagePicture& p) { return !p.rect.Intersects(keep); });
    auto* qdc = dynamic_cast<platform::QtDeviceContext*>(&dc);
    quick = quick && qdc;
    for (int slot = 0; slot < GetPageSlotCount(); ++slot) {
        const platform::Rect r = GetPageRect(slot);
        if (!r.Intersects(clip))
            continue;
        const PagePicture* fresh = FreshPictureOf(slot);
        if (!fresh && quick) {
            // The old zoom's picture stretched over the page, or the page's paper until it is drawn.
            const platform::Point o = dc.GetViewportOrg();
            const QRect target(r.left + o.x, r.top + o.y, r.Width(), r.Height());
            if (const PagePicture* old = StalePictureOf(slot))
                qdc->Painter().drawImage(target, old->image);
            else
                dc.FillSolidRect(r, dc_.SlotColor(kSlotPageBackground));
            continue;
        }
        if (const PagePicture* p = fresh ? fresh : PictureOf(slot))
            dc.BitBlt(p->rect.left, p->rect.top, p->rect.Width(), p->rect.Height(),
                      platform::Bitmap(p->image), 0, 0);
    }
}

platform::Bitmap CScoreEditor::PageBitmap(int width, int height) {
    auto spare = std::find_if(spareImages_.begin(), spareImages_.end(), [&](const QImage& image) {
        return image.width() == width && image.height() == height;
    });
    if (spare == spareImages_.end())
        return platform::Bitmap(width, height, kBackground);
    platform::Bitmap bitmap(std::move(*spare));
    spareImages_.erase(spare);
    bitmap.Image().fill(QColor::fromRgb(platform::ToArgb(kBackground)));
    return bitmap;
}

std::vector<platform::Rect> CScoreEditor::RedrawChangedPages(const platform::Rect& clip) {
    std::vector<PagePicture> old;
    old.swap(pictures_);
    std::vector<platform::Rect> changed;
    // The pictures replaced here lend their memory to the next redraw; older spares go.
    auto keepSpares = [&]() {
        spareImages_.clear();
        for (PagePicture& p : old)
            spareImages_.push_back(std::move(p.image));
    };
    if (!EnsureSynced()) {
        keepSpares();
        return changed;
    }
    for (int slot = 0; slot < GetPageSlotCount(); ++slot) {
        if (!GetPageRect(slot).Intersects(clip))
            continue;
        const PagePicture* now = PictureOf(slot);
        if (!now)
            continue;
        auto was = std::find_if(old.begin(), old.end(), [&](const PagePicture& p) { return p.slot == slot; });
        if (was == old.end() || was->rect != now->rect) {
            changed.push_back(now->rect);
            if (was != old.end())
                changed.push_back(was->rect);
            continue;
        }
        // The rows that differ, as one band.
        int first = -1, last = -1;
        for (int y = 0; y < now->image.height(); ++y)
            if (std::memcmp(now->image.constScanLine(y), was->image.constScanLine(y),
                            static_cast<size_t>(now->image.bytesPerLine())) != 0) {
                if (first < 0)
                    first = y;
                last = y;
            }
        if (first >= 0)
            changed.push_back(
                {now->rect.left, now->rect.top + first, now->rect.right, now->rect.top + last + 1});
    }
    keepSpares();
    return changed;
}

void CScoreEditor::DrawPageImages(platform::DeviceContext& dc, const platform::Rect& clip) {
    if (!EnsureSynced())
        return;
    // The scans scaled to the zoom are kept, one slot a page: scaling a whole page image costs more than a
    // frame.
    if (imageSlots_.size() != static_cast<size_t>(score_->GetPartCount()))
        score_->PrepareBitmapSlots(imageSlots_);
    dc_.BeginDraw(&dc, false);
    score_->DrawPageImages(dc_, CDeviceRect{clip.left, clip.top, clip.right, clip.bottom}, imageSlots_);
    dc_.EndDraw();
}

platform::Size CScoreEditor::GetPageSize() {
    CPageLayout* page = GetCurrentPage();
    return page ? platform::Size{page->GetWidth(), page->GetHeight()} : platform::Size{};
}

platform::Point CScoreEditor::GetPageOrigin(bool inDevice) {
    if (!EnsureSynced())
        return {};
    const auto o = inDevice ? dc_.GetPageDeviceOrigin(pageIndex_) : dc_.GetPageOrigin(pageIndex_);
    return {o.first, o.second};
}

platform::Point CScoreEditor::GetCurrentPageOrigin() {
    return GetPageOrigin(true);
}

platform::Size CScoreEditor::GetZoomedPageExtent() {
    if (!EnsureSynced())
        return {};
    return {dc_.ToDevice(dc_.arrangementWidth), dc_.ToDevice(dc_.arrangementHeight)};
}

int CScoreEditor::GetPageNumber() {
    CPageLayout* page = GetCurrentPage();
    return page ? page->GetPageIndex() : 0;
}

int CScoreEditor::GetPartPageCount() {
    CPart* part = GetCurrentPart();
    return part ? part->GetPageCount() : 0;
}

std::string CScoreEditor::GetPageFormatText() {
    CPageLayout* page = GetCurrentPage();
    if (!page)
        return "?";
    return page->GetFormat().GetSizeText(prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDisplayUnits) == 1);
}

void CScoreEditor::NextPage() {
    ++pageIndex_;
    layoutSnapshot_ = 0;
    EnsureSynced();
}

void CScoreEditor::PreviousPage() {
    if (pageIndex_ > 0)
        --pageIndex_;
    layoutSnapshot_ = 0;
    EnsureSynced();
}

bool CScoreEditor::IsOnLastPage() {
    return !score_ || pageIndex_ + 1 >= score_->GetPageCount();
}

bool CScoreEditor::SetPageFromPoint(platform::Point device) {
    if (!EnsureSynced() || dc_.zoom <= 0)
        return false;
    const int slot = dc_.FindPageAt(static_cast<int32_t>(device.x * 100.0 / dc_.zoom),
                                    static_cast<int32_t>(device.y * 100.0 / dc_.zoom));
    if (slot < 0 || slot == pageIndex_)
        return false;
    pageIndex_ = slot;
    layoutSnapshot_ = 0;
    if (score_->GetLayoutCounter() != 0)
        SyncWithScore();
    return true;
}

namespace {

// Ruler marks: the kind of mark in the id's high byte, the row in its low byte.
constexpr int kMarkLeftIndent = 256;
constexpr int kMarkRightIndent = 512;
constexpr int kMarkThirdOffset = 768;
constexpr int kMarkLineSpacing = 1536;
constexpr int kMarkGapAbove = 1280;
constexpr int kMarkGapBelow = 1792;
constexpr int kMarkLineTop = 1024;
constexpr int kMarkTitle = 2560;
constexpr int kMarkComposer = 2816;
// The page's top margin and the top of its bottom margin, offered over the full-page preview.
constexpr int kMarkTopMargin = 2048;
constexpr int kMarkBottomMargin = 2304;

int32_t ClampToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
constexpr int kMarkRowMask = 0xFF;
// Undo caption "Change position".
constexpr int32_t kStepChangePosition = 44134;
// Document preference: how staves are named at the lines' starts (names and abbreviations, names only,
// numbers, none); the third offset's mark shows where the line's start shows a name.
constexpr uint32_t kPrefStaffNaming = 8240;
constexpr int32_t kNamesEveryLine = 0;
constexpr int32_t kNamesOnFirstLineOnly = 1;
constexpr int32_t kNumbersEveryLine = 2;
// A staff's line spacing never goes below this (page units), and a five-line staff's body is four spaces.
constexpr int32_t kSmallestLineSpacing = 2;
constexpr int32_t kSpacesInBody = 4;
// The line's third offset is parameter 3 of its systems.
constexpr int kThirdOffsetParam = 3;

// Only recognised pages centred on the paper keep margins of their own, in the offsets of their formats;
// without recognised pages there is no format to hold them.
bool HasOwnPageMargins(const CPageLayout& page) {
    const CPart* part = page.GetPart();
    return part && part->PageFormats().GetMode() == CPageFormatList::kCenterOnPage &&
           !part->PageFormats().PageFormats().empty();
}

void AddPageMarginMarks(const CPageLayout& page, CScoreRuler& vertical) {
    if (!HasOwnPageMargins(page))
        return;
    const CPageFormat& format = page.GetFormat();
    vertical.AddMark(format.topMargin, kMarkTopMargin, 1, 0);
    vertical.AddMark(ClampToInt32(int64_t(format.height) - format.bottomMargin), kMarkBottomMargin, 1, 0);
}

// The part's page formats with this page's top or bottom margin moved to the dragged position; the
// margins grow through the page's offsets, which centring adds to them.
CPageFormatList MovedPageMargin(const CPageLayout& page, int kind, int position) {
    CPageFormatList formats = page.GetPart()->PageFormats();
    const CPageFormat& format = page.GetFormat();
    if (kind == kMarkTopMargin)
        formats.AddTopOffset(page.GetPageIndex(), ClampToInt32(int64_t(position) - format.topMargin));
    else
        formats.AddBottomOffset(page.GetPageIndex(),
                                ClampToInt32(int64_t(format.height) - format.bottomMargin - position));
    return formats;
}

} // namespace

void CScoreEditor::FillRulerMarks(CScoreRuler& vertical, CScoreRuler& horizontal) {
    vertical.ClearMarks();
    horizontal.ClearMarks();
    if (!EnsureSynced() || busy_)
        return;
    // The preview, which pages with the hand, offers the page's margins and nothing of its lines.
    if (IsPreviewShown()) {
        if (const CPageLayout* page = GetCurrentPageLayout())
            AddPageMarginMarks(*page, vertical);
        return;
    }
    if (GetEditMode() & (editmode::kZoom | editmode::kHand))
        return;
    const CPageLayout* page = GetCurrentPageLayout();
    if (!page || !block_)
        return;
    const CPageFormat& format = page->GetFormat();
    const int64_t titleArea = int64_t(format.topMargin) + page->GetTitleSpace();
    if (page->GetTitleSpace() > 0)
        vertical.AddMark(ClampToInt32(titleArea + part_->GetParam(CPart::kParamTitleOffset)), kMarkTitle, 0,
                         1);
    if (page->GetComposerSpace() > 0)
        vertical.AddMark(
            ClampToInt32(titleArea + page->GetComposerSpace() + part_->GetParam(CPart::kParamComposerOffset)),
            kMarkComposer, 0, 1);
    vertical.AddMark(block_->GetRowTopOnPage(), kMarkLineTop, 1, 1);
    horizontal.AddMark(format.leftMargin + block_->GetLeftIndent(), kMarkLeftIndent, 1, 0);
    horizontal.AddMark(format.width - format.rightMargin - block_->GetRightIndent(), kMarkRightIndent, 1, 0);
    const int32_t naming = prefs::GetPrefInt(view_ ? view_->GetDocumentPrefs() : nullptr, kPrefStaffNaming);
    if (naming == kNamesEveryLine || naming == kNumbersEveryLine ||
        (naming == kNamesOnFirstLineOnly && block_->IsFirstOfPart()))
        horizontal.AddMark(format.leftMargin + block_->GetParam3(), kMarkThirdOffset, 0, 0);
    const auto& rows = block_->Rows();
    for (size_t i = 0; i < rows.size() && i <= size_t(kMarkRowMask); ++i) {
        const int32_t top = block_->GetRowTop(rows[i].get());
        vertical.AddMark(top, kMarkGapAbove + int(i), 1, 0);
        vertical.AddMark(top + rows[i]->GetStaffBodyHeight(), kMarkLineSpacing + int(i), 0, 0);
        if (i + 1 == rows.size())
            vertical.AddMark(top + rows[i]->GetStaffBodyHeight() + rows[i]->GetGapBelow(),
                             kMarkGapBelow + int(i), 1, 0);
    }
}

void CScoreEditor::ApplyRulerMark(int id, int position) {
    const int kind = id & ~kMarkRowMask;
    if (kind == kMarkTopMargin || kind == kMarkBottomMargin) {
        MovePageMargin(kind, position);
        return;
    }
    if (!EnsureSynced() || !recorder_ || !block_ || !part_)
        return;
    const CPageLayout* page = GetCurrentPageLayout();
    if (!page)
        return;
    // A copy: keeping the widths lays the part out again, which replaces its pages and their lines.
    const CPageFormat format = page->GetFormat();
    const auto& rows = block_->Rows();
    const size_t i = size_t(id & kMarkRowMask);
    CBlockStaffRow* row = i < rows.size() ? rows[i].get() : nullptr;
    const bool minimize =
        prefs::GetPrefInt(view_ ? view_->GetDocumentPrefs() : nullptr, DocPref::kMinimizeReformatting) != 0;
    recorder_->Begin(kStepChangePosition);
    switch (kind) {
    case kMarkLeftIndent:
    case kMarkRightIndent: {
        CSystemBlock* block = block_;
        CPart* part = part_;
        const CSystem* first = block->Entries().empty() ? nullptr : block->Entries().front().system;
        RunBusyWork([&](CProgressTracker* progress) {
            constexpr int kSteps = 2;
            progress->PushRange(kSteps);
            // With "Minimize reformatting" every line keeps its systems' shares of its width.
            std::unique_ptr<CSystemWidthSnapshot> widths;
            if (minimize) {
                widths = std::make_unique<CSystemWidthSnapshot>(nullptr, part);
                widths->Capture();
                // The capture laid the part out again: the line is the new one of the same first system.
                block = first ? part->FindBlockOfSystem(first) : nullptr;
                if (!block) {
                    progress->PopRange();
                    return;
                }
            }
            if (kind == kMarkLeftIndent)
                block->SetLeftIndentFrom(*recorder_, position - format.leftMargin);
            else
                block->SetRightIndentFrom(*recorder_, format.width - format.rightMargin - position);
            progress->Advance();
            if (widths) {
                part->Repaginate();
                widths->Restore(*recorder_);
            }
            progress->Advance();
            progress->PopRange();
        });
        break;
    }
    case kMarkLineTop:
        block_->SetSystemParam(*recorder_, CSystemBlock::kFirstSpaceAbove,
                               std::max(0, position - page->GetBlockTop(block_)), false);
        break;
    case kMarkTitle:
        part_->ChangeParam(*recorder_, CPart::kParamTitleOffset,
                           ClampToInt32(int64_t(position) - page->GetTitleSpace() - format.topMargin));
        break;
    case kMarkComposer:
        part_->ChangeParam(*recorder_, CPart::kParamComposerOffset,
                           ClampToInt32(int64_t(position) - page->GetTitleSpace() - page->GetComposerSpace() -
                                        format.topMargin));
        break;
    case kMarkGapAbove:
        if (row) {
            // The gap between the staves is shared in halves by the space below the row before and the
            // space over this one.
            CBlockStaffRow* previous = i > 0 ? rows[i - 1].get() : nullptr;
            const int64_t gap =
                std::max<int64_t>(0, int64_t(position) + row->GetGapAbove() - block_->GetRowTop(row) +
                                         (previous ? previous->GetGapBelow() : 0));
            if (previous) {
                row->SetMeasureParam0(*recorder_, int32_t(std::min<int64_t>(gap / 2, INT32_MAX)));
                previous->SetMeasureParam1(*recorder_, int32_t(std::min<int64_t>(gap / 2, INT32_MAX)));
            } else {
                row->SetMeasureParam0(*recorder_, int32_t(std::min<int64_t>(gap, INT32_MAX)));
            }
        }
        break;
    case kMarkThirdOffset:
        block_->SetSystemParam(*recorder_, kThirdOffsetParam, position - format.leftMargin, false);
        break;
    case kMarkLineSpacing:
        if (row)
            row->SetMeasureParam2(*recorder_, std::max(kSmallestLineSpacing,
                                                       (position - block_->GetRowTop(row)) / kSpacesInBody));
        break;
    case kMarkGapBelow:
        if (row && i + 1 == rows.size())
            row->SetMeasureParam1(*recorder_,
                                  std::max(0, position - block_->GetRowTop(row) - row->GetStaffBodyHeight()));
        break;
    default:
        break;
    }
    // A position the user chose is no longer the layout recognition found; indents kept in proportion leave
    // the lines as they were.
    const bool keepsLayout = kind == kMarkThirdOffset || kind == kMarkTitle || kind == kMarkComposer ||
                             ((kind == kMarkLeftIndent || kind == kMarkRightIndent) && minimize);
    if (!keepsLayout && score_->GetParam(CScore::kParamScannedLayout) != 0)
        score_->ChangeParam(*recorder_, CScore::kParamScannedLayout, 0);
    recorder_->End();
    Repaginate();
}

void CScoreEditor::MovePageMargin(int kind, int position) {
    const CPageLayout* page = EnsureSynced() ? GetCurrentPageLayout() : nullptr;
    if (!recorder_ || !page || !HasOwnPageMargins(*page))
        return;
    CPart* part = page->GetPart();
    // The margin moves the lines down or up the page; their widths stay as they are.
    recorder_->Begin(kStepChangePosition);
    part->SetPageTemplates(*recorder_, MovedPageMargin(*page, kind, position), false, nullptr);
    recorder_->End();
    SyncWithScore();
}

int CScoreEditor::GetPrintablePageCount() {
    return score_ ? score_->GetPageCount() : 0;
}

platform::Size CScoreEditor::GetPrintPageSize() {
    CPageLayout* page = score_ ? score_->GetPage(0) : nullptr;
    return page ? platform::Size{page->GetWidth(), page->GetHeight()} : platform::Size{};
}

std::unique_ptr<CScoreDrawContext> CScoreEditor::MakePrintContext(double zoom) {
    auto context = std::make_unique<CScoreDrawContext>(score_ ? &score_->TextStyles() : nullptr);
    context->zoom = zoom;
    // Every page is placed at the origin: each prints on a sheet of its own.
    context->ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    EnsureHitRects();
    if (score_)
        score_->ArrangePages(*context);
    return context;
}

void CScoreEditor::PrintPage(CScoreDrawContext& context, int index) {
    CPageLayout* page = score_ ? score_->GetPage(index) : nullptr;
    if (!page)
        return;
    context.currentPageSlot = index;
    page->Draw(context, nullptr, nullptr);
}

std::string CScoreEditor::GetPageName(int* pageInFile) {
    CPageLayout* current = GetCurrentPage();
    if (!current)
        return "?";
    std::string path;
    int32_t inFile = 0;
    if (!current->GetPageImage(path, inFile))
        return {};
    if (pageInFile)
        *pageInFile = inFile;
    return path;
}
