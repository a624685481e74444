// The editor's feedback drawn over the notation: tempo line, velocity bars, handles, the marker triangle,
// row bands and the selection frame. On the screen these are drawn in the paint pass over the cached page
// picture, so none of them needs to undo itself; the selection frame keeps its inverting form for
// surfaces that have no cache.
#include "render/ScoreDrawContext.h"
#include "score/HandleRecord.h"

#include <algorithm>

using namespace platform;

namespace {

constexpr ColorRef Rgb(int r, int g, int b) {
    return static_cast<ColorRef>(r | (g << 8) | (b << 16));
}
constexpr ColorRef kTempoLineColor = Rgb(255, 128, 0);
constexpr ColorRef kVelocityColor = Rgb(0, 170, 0);
constexpr ColorRef kHandleOutline = Rgb(85, 85, 85);
constexpr ColorRef kFrameGrey = Rgb(128, 128, 128);
constexpr int kOverlayPenWidth = 3;
// The bottom of the velocity band: velocity 0.
constexpr int32_t kVelocityBandBottom = 0x7FF900;
// Row bands and bars stand this far inside the page's edges.
constexpr int kBandInset = 10;
// A side of a chord with no head: the bottom line, which needs no ledger line.
constexpr int32_t kNoLedger = 0x8000;

} // namespace

void CScoreDrawContext::DrawTempoLineHorizontal(int32_t x1, int32_t x2, int32_t finePosition) {
    if (!dc_)
        return;
    PushPen(kTempoLineColor, kOverlayPenWidth);
    const int y = StaffPositionToYFine(finePosition);
    dc_->Line(DevX(x1), y, DevX(x2), y);
    PopPens(1);
}

void CScoreDrawContext::DrawTempoLineVertical(int32_t x, int32_t finePosition1, int32_t finePosition2) {
    if (!dc_)
        return;
    PushPen(kTempoLineColor, kOverlayPenWidth);
    dc_->Line(DevX(x), StaffPositionToYFine(finePosition1), DevX(x), StaffPositionToYFine(finePosition2));
    PopPens(1);
}

void CScoreDrawContext::DrawVelocityBar(int32_t x, int32_t finePosition) {
    if (!dc_)
        return;
    PushPen(kVelocityColor, kOverlayPenWidth);
    dc_->Line(DevX(x), StaffPositionToYFine(finePosition), DevX(x),
              StaffPositionToYFine(kVelocityBandBottom));
    PopPens(1);
}

void CScoreDrawContext::DrawControllerStroke(int32_t x, int32_t finePosition) {
    DrawVelocityBar(x, finePosition);
}

void CScoreDrawContext::DrawHandle(CHandleRecord& handle) {
    const int x = DevX(handle.x);
    const int y = StaffPositionToYFine(handle.y);
    handle.drawnX = x;
    handle.drawnY = y;
    if (!dc_)
        return;
    PushPen(kHandleOutline, 0);
    PushBrush(GetColor(-1, kDrawHighlighted));
    dc_->Rectangle(Rect{x - 2, y - 2, x + 3, y + 3});
    PopBrushes(1);
    PopPens(1);
}

void CScoreDrawContext::DrawHandleLink(const CHandleRecord& handle) {
    const CHandleRecord* partner = handle.GetPartner();
    if (!dc_ || partner == nullptr)
        return;
    PushPen(GetColor(-1, kDrawHighlighted), 0, PenStyle::Dot);
    dc_->Line(DevX(handle.x), StaffPositionToYFine(handle.y), DevX(partner->x),
              StaffPositionToYFine(partner->y));
    PopPens(1);
}

Rect CScoreDrawContext::DrawMarkerTriangle(int32_t x, int32_t yOffset) {
    if (!dc_)
        return Rect{};
    const CStaffRecord& r = CurrentRecord();
    const int cy = ((r.lines - 1) * r.lineSpacing + 2 * r.topLine) / 2 + DevLength(yOffset);
    const int xc = DevX(x);
    PushBrush(GetColor(-1, kDrawHighlighted));
    PushPen(GetColor(-1, kDrawActiveStaff), 0);
    dc_->Polygon({{xc - 10, cy - 7}, {xc - 3, cy}, {xc - 10, cy + 7}});
    PopPens(1);
    PopBrushes(1);
    return Rect{xc - 10, cy - 7, xc - 3, cy + 7};
}

bool CScoreDrawContext::DrawInsertionMarker(int32_t x, int32_t position) {
    if (position < kMarkerLowest || position > kMarkerHighest)
        return false;
    if (!dc_)
        return true;
    // Ledger lines on the side of a head left of its stem only; the head without an outline of its own.
    PushSolidColor(kFrameGrey);
    DrawLedgerLines(x, position, position, kNoLedger, kNoLedger, 0);
    DrawNoteCircle(x, position);
    PopColors(1);
    return true;
}

namespace {

// The staff records of two rows of one page slot; false when they stand on different pages.
bool RecordsOfRows(CScoreDrawContext& context, const CBlockStaffRow* first, const CBlockStaffRow* last,
                   int* firstRecord, int* lastRecord) {
    if (!first || !last)
        return false;
    context.SelectStaff(last);
    const int32_t lastSlot = context.currentPageSlot;
    *lastRecord = context.currentStaffRecord;
    context.SelectStaff(first);
    *firstRecord = context.currentStaffRecord;
    return context.currentPageSlot == lastSlot;
}

} // namespace

void CScoreDrawContext::DrawRowBand(const CBlockStaffRow* first, const CBlockStaffRow* last) {
    int a = 0, b = 0;
    if (RecordsOfRows(*this, first, last, &a, &b))
        DrawRowBandRecords(a, b);
}

void CScoreDrawContext::DrawRowRangeBars(const CBlockStaffRow* first, const CBlockStaffRow* last) {
    int a = 0, b = 0;
    if (RecordsOfRows(*this, first, last, &a, &b))
        DrawRowRangeBarRecords(a, b);
}

void CScoreDrawContext::DrawRowBandRecords(int firstRecord, int lastRecord) {
    if (!dc_ || currentPageSlot < 0 || currentPageSlot >= static_cast<int>(pageSlots_.size()))
        return;
    const auto& records = pageSlots_[static_cast<size_t>(currentPageSlot)].staves;
    if (firstRecord < 0 || lastRecord >= static_cast<int>(records.size()) || firstRecord > lastRecord)
        return;
    const CStaffRecord& a = records[static_cast<size_t>(firstRecord)];
    const CStaffRecord& b = records[static_cast<size_t>(lastRecord)];
    const CDeviceRect page = GetPageDeviceBounds(currentPageSlot);
    PushSolidColor(GetTintColor());
    dc_->Rectangle(Rect{page.left + kBandInset, a.topLine - a.spaceAbove, page.right - kBandInset,
                        b.topLine + (b.lines - 1) * b.lineSpacing + b.spaceBelow});
    PopColors(1);
}

void CScoreDrawContext::DrawRowRangeBarRecords(int firstRecord, int lastRecord) {
    if (!dc_ || currentPageSlot < 0 || currentPageSlot >= static_cast<int>(pageSlots_.size()))
        return;
    const auto& records = pageSlots_[static_cast<size_t>(currentPageSlot)].staves;
    if (firstRecord < 0 || lastRecord >= static_cast<int>(records.size()))
        return;
    const CDeviceRect page = GetPageDeviceBounds(currentPageSlot);
    PushSolidColor(GetColor(0, kDrawHighlighted));
    for (int i = firstRecord; i <= lastRecord; ++i) {
        const CStaffRecord& r = records[static_cast<size_t>(i)];
        const int below = r.topLine + (r.lines - 1) * r.lineSpacing + r.spaceBelow;
        const int above = r.topLine - r.spaceAbove;
        dc_->Rectangle(Rect{page.left + kBandInset, below - 1, page.right - kBandInset, below + 1});
        dc_->Rectangle(Rect{page.left + kBandInset, above - 1, page.right - kBandInset, above + 1});
    }
    PopColors(1);
}

namespace {

// The frame of a rectangle: the rectangle less its inside shrunk by the frame's widths, within the clip.
Region FrameRegion(const Rect& r, int fx, int fy, const Rect& clip, Point viewport) {
    Rect outer = r;
    outer.left += viewport.x;
    outer.right += viewport.x;
    outer.top += viewport.y;
    outer.bottom += viewport.y;
    Rect inner{outer.left + fx, outer.top + fy, outer.right - fx, outer.bottom - fy};
    Region frame;
    frame.Combine(Region(outer), Region(inner), RegionOp::Xor);
    Rect c = clip;
    c.left += viewport.x;
    c.right += viewport.x;
    c.top += viewport.y;
    c.bottom += viewport.y;
    Region clipped;
    clipped.Combine(frame, Region(c), RegionOp::And);
    return clipped;
}

} // namespace

void CScoreDrawContext::DrawSelectionFrame(const Rect& rect, int frameX, int frameY, const Rect* previous,
                                           int previousFrameX, int previousFrameY, const Rect& clip,
                                           const Rect& previousClip) {
    if (!dc_)
        return;
    const Point org = dc_->GetViewportOrg();
    Region region = FrameRegion(rect, frameX, frameY, clip, org);
    if (previous != nullptr) {
        const Region old = FrameRegion(*previous, previousFrameX, previousFrameY, previousClip, org);
        Region both;
        both.Combine(region, old, RegionOp::Xor);
        region = both;
    }
    const bool hadClip = dc_->HasClipRegion();
    const Region saved = hadClip ? dc_->GetClipRegion() : Region();
    dc_->SelectClipRegion(&region);
    const Brush before = dc_->SelectBrush(Brush{false, kFrameGrey});
    dc_->PatBlt(dc_->GetClipBox(), PatternOp::PatInvert);
    dc_->SelectBrush(before);
    dc_->SelectClipRegion(hadClip ? &saved : nullptr);
}
