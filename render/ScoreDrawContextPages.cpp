// The page arrangement of the drawing context: pages placed in a plane of page units, the staff rows of
// each page registered with their geometry in device units, and the conversions between staff positions
// and device y on the current staff.
#include "render/ScoreDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Staff position: the low 16 bits count half spaces (0x8000 the bottom line); the selector bits under
// kSelectorMask pick the staff below or above.
constexpr int32_t kSelectorMask = 0x2F0000;
constexpr int32_t kStaffBelow = 0x10000;
// Staves are addressed by combining a selector with a step: 0x18004 is the middle line of the
// staff below, 0x208000 the bottom line of the staff above. A selector equal to neither of those
// two, zero included, means the current staff.
constexpr int32_t kStaffAbove = 0x200000;
constexpr int32_t kThisStaff = 0x80000;
constexpr int32_t kBottomLine = 0x8000;
// The top line of a five-line staff; the neighbour tests use these thresholds whatever the line count.
constexpr int32_t kFiveLineTop = 0x8008;
// Fine positions carry the same selectors shifted left by 8 bits and a fraction in the low byte.
constexpr int32_t kFineSelectorMask = kSelectorMask << 8;
// A fraction of 255 amounts to one whole half space when a fine position is converted to y.
constexpr int32_t kFineFractionMax = 255;
// Height of a clip band of an ossia staff: the whole page.
constexpr int kClipBandHeight = 32000;
// The staff corner sits this many device units right of the page's left edge.
constexpr int32_t kStaffCornerInset = 10;

// The clamp comes before the cast because converting a double outside the int32 range is undefined
// behaviour.
int32_t Trunc(double value) {
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// Sums of page sizes, margins and gaps, held in range: a damaged score's sizes can be anything.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// Converts a page-unit length at the current zoom, dropping the fraction: 333 at zoom 50 becomes
// 166. Registered staves keep the results, so after a change of zoom they must be registered again
// to agree with page bounds, which are computed on each request.
int32_t CScoreDrawContext::ToDevice(int32_t length) const {
    return Trunc(length * zoom * 0.01);
}

// ---------------------------------------------------------------------------------------------------------
// Placing pages and registering staves

void CScoreDrawContext::ResetPageLayout(int32_t mode) {
    // Starts a new arrangement and must come before the first PlacePage. Clearing the slots frees
    // the staff records, so pointers obtained from GetPageSlot or GetCurrentStaffRecord end here.
    pageSlots_.clear();
    staffMap_.clear();
    pageMap_.clear();
    origin = 0;
    staffCursor_ = 0;
    arrangementHeight = 0;
    arrangementWidth = 0;
    rowHeight_ = 0;
    pagesInRow_ = 0;
    pageViewMode_ = mode;
    cursorX_ = cursorY_ = mode == kArrangePrinting ? 0 : kArrangeStart;
    currentPageSlot = 0;
    // -1 means that no staff is current; GetCurrentStaffRecord then returns null until
    // RegisterStaff or SelectStaff names one.
    currentStaffRecord = -1;
    currentStaff_ = nullptr;
}

// Puts the page at the cursor, makes it current for the RegisterStaff calls that follow, and then
// moves the cursor to where the next page belongs. The rows of a page must be registered before
// the next page is placed.
void CScoreDrawContext::PlacePage(const CPageLayout* page, int32_t width, int32_t height, int32_t leftMargin,
                                  int32_t topMargin, int32_t rightMargin, int32_t bottomMargin,
                                  int32_t titleHeight, int32_t subtitleHeight, bool endsRow) {
    origin = Saturate(int64_t(cursorX_) + leftMargin);
    // The first row starts below the top margin and both title areas, while the cursor itself
    // stays at the page's corner.
    staffCursor_ = Saturate(int64_t(cursorY_) + topMargin + titleHeight + subtitleHeight);
    currentPageSlot = static_cast<int32_t>(pageSlots_.size());
    currentStaffRecord = -1;
    // A page placed twice is found at its latest slot, although the earlier slot remains in the
    // list.
    pageMap_[page] = currentPageSlot;
    CPageSlot slot;
    slot.left = cursorX_;
    slot.top = cursorY_;
    slot.right = Saturate(int64_t(cursorX_) + width);
    slot.bottom = Saturate(int64_t(cursorY_) + height);
    slot.topMargin = topMargin;
    slot.leftMargin = leftMargin;
    slot.bottomMargin = bottomMargin;
    slot.rightMargin = rightMargin;
    pageSlots_.push_back(std::move(slot));

    // The bounds are plain numbers, which a member-wise move leaves readable in slot; only the
    // staff list is handed over.
    arrangementHeight = std::max(arrangementHeight, slot.bottom);
    arrangementWidth = std::max(arrangementWidth, slot.right);
    rowHeight_ = std::max(rowHeight_, height);
    const int32_t before = pagesInRow_;
    pagesInRow_ = before + 1;
    switch (pageViewMode_) {
    case kArrangeRow:
        cursorX_ = Saturate(int64_t(cursorX_) + kPageGap + width);
        break;
    case kArrangeFacing:
        // The second page of a pair closes the row, and endsRow closes it early after a single
        // page. The step down uses the taller page: heights of 1000 and 1200 move the cursor by
        // 1200 plus the gap.
        if (endsRow || before >= 1) {
            cursorX_ = kArrangeStart;
            cursorY_ = Saturate(int64_t(cursorY_) + kPageGap + rowHeight_);
            pagesInRow_ = 0;
            rowHeight_ = 0;
        } else {
            cursorX_ = Saturate(int64_t(cursorX_) + kPageGap + width);
        }
        break;
    case kArrangePrinting:
        // Each printed page stands at the corner of its own sheet, so slots overlap in this mode
        // and FindPageAt returns the first that contains the point.
        cursorX_ = cursorY_ = 0;
        pagesInRow_ = 0;
        rowHeight_ = 0;
        break;
    case kArrangeColumn:
    case kArrangeEndless:
        cursorY_ = Saturate(int64_t(cursorY_) + kPageGap + rowHeight_);
        // Clearing the height makes each page of a column advance the cursor by its own height
        // rather than by the tallest so far.
        rowHeight_ = 0;
        break;
    default:
        break;
    }
}

// Adds a row to the current page at the staff cursor and makes it the current staff. Rows must
// come from top to bottom, because a staff's neighbours are later found by their place in the
// list.
void CScoreDrawContext::RegisterStaff(int staffNumber, const CBlockStaffRow* row, int32_t xOffset,
                                      int32_t spaceAbove, int lines, int32_t spacing, int32_t spaceBelow,
                                      int stavesInLine, bool joinsAbove, bool mayPass, bool first, bool last,
                                      bool ossia, const CShownRanges& shownRanges) {
    if (pageSlots_.empty())
        return; // a row of no placed page has nowhere to stand
    // The row joins whatever page is current, so between PlacePage and its rows no SelectStaff may
    // switch to another page. LoadStaffOrigin would likewise shift the left edge, which is
    // measured from origin.
    CPageSlot& slot = pageSlots_[static_cast<size_t>(currentPageSlot)];
    currentStaffRecord = static_cast<int32_t>(slot.staves.size());
    staffMap_[row] = {currentPageSlot, currentStaffRecord};
    staffCursor_ = Saturate(int64_t(staffCursor_) + spaceAbove);
    CStaffRecord record;
    record.left = Saturate(int64_t(origin) + xOffset);
    record.lines = lines;
    record.topLine = ToDevice(staffCursor_);
    // The minimum of 2 keeps half a space at one device unit or more, so neighbouring steps never
    // share a y at small zooms.
    record.lineSpacing = std::max(2, ToDevice(spacing));
    // The unrounded spacing serves RowStaffSpace and the exact conversions: 13 at zoom 50 is 6.5
    // here but 6 in lineSpacing.
    record.exactLineSpacing = spacing * zoom * 0.01;
    record.stavesInLine = stavesInLine;
    record.spaceAbove = ToDevice(spaceAbove);
    record.spaceBelow = ToDevice(spaceBelow);
    record.staffNumber = staffNumber;
    record.ossia = ossia;
    record.shownRanges = shownRanges;
    record.flags = (joinsAbove ? CStaffRecord::kJoinsAbove : 0u) | (mayPass ? CStaffRecord::kMayPass : 0u) |
                   (first ? CStaffRecord::kFirstOfBlock : 0u) | (last ? CStaffRecord::kLastOfBlock : 0u);
    slot.staves.push_back(std::move(record));
    staffCursor_ = Saturate(int64_t(staffCursor_) + spaceBelow + int64_t(lines - 1) * spacing);
}

// Takes page units and leaves the records already registered where they are; only later rows are
// moved.
void CScoreDrawContext::AdvanceStaffCursor(int32_t height) {
    staffCursor_ = Saturate(int64_t(staffCursor_) + height);
}

// ---------------------------------------------------------------------------------------------------------
// Page slots

const CPageSlot* CScoreDrawContext::GetPageSlot(int slot) const {
    // The range test lets callers pass -1 from FindPageSlot. The pointer holds until the next
    // PlacePage or ResetPageLayout, since the vector may move its slots.
    return slot >= 0 && slot < GetPageSlotCount() ? &pageSlots_[static_cast<size_t>(slot)] : nullptr;
}

int CScoreDrawContext::FindPageSlot(const CPageLayout* page) const {
    auto it = pageMap_.find(page);
    return it == pageMap_.end() ? -1 : it->second;
}

// Expects page units. The right and bottom edges do not belong to the page, so a point on a border
// shared by two pages is found on only one of them. Points in the gaps give -1.
int CScoreDrawContext::FindPageAt(int32_t x, int32_t y) const {
    for (size_t i = 0; i < pageSlots_.size(); ++i) {
        const CPageSlot& s = pageSlots_[i];
        if (x >= s.left && x < s.right && y >= s.top && y < s.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

std::pair<int32_t, int32_t> CScoreDrawContext::GetPageDeviceOrigin(int slot) const {
    if (!GetPageSlot(slot))
        return {0, 0};
    return GetPageDeviceOriginUnchecked(slot);
}

// The index must already be known to be valid, as nothing here tests it.
std::pair<int32_t, int32_t> CScoreDrawContext::GetPageDeviceOriginUnchecked(int slot) const {
    const CPageSlot& s = pageSlots_[static_cast<size_t>(slot)];
    return {ToDevice(s.left), ToDevice(s.top)};
}

std::pair<int32_t, int32_t> CScoreDrawContext::GetPageOrigin(int slot) const {
    const CPageSlot* s = GetPageSlot(slot);
    return s ? std::pair<int32_t, int32_t>{s->left, s->top} : std::pair<int32_t, int32_t>{0, 0};
}

CDeviceRect CScoreDrawContext::GetPageDeviceBounds(int slot) const {
    const CPageSlot* s = GetPageSlot(slot);
    if (!s)
        return {};
    return {ToDevice(s->left), ToDevice(s->top), ToDevice(s->right), ToDevice(s->bottom)};
}

CDeviceRect CScoreDrawContext::GetPageDeviceRect(int slot) const {
    const CPageSlot* s = GetPageSlot(slot);
    if (!s)
        return {};
    // Unlike GetPageDeviceBounds this also covers the shadow and one more device unit to the right
    // and below.
    const int32_t shadow = ToDevice(pageShadow);
    return {ToDevice(s->left), ToDevice(s->top), shadow + ToDevice(s->right) + 1,
            shadow + ToDevice(s->bottom) + 1};
}

// ---------------------------------------------------------------------------------------------------------
// The current staff

void CScoreDrawContext::SelectStaff(const CBlockStaffRow* row) {
    // Makes a row current by looking up the page and record that RegisterStaff noted for it. The
    // origin is left alone, so x values stay relative to the previous staff until LoadStaffOrigin
    // is called.
    auto it = staffMap_.find(row);
    // An unknown row is entered as the first staff of the first page, so selecting it is no error
    // and later calls find the same entry. Registering the row afterwards replaces it.
    if (it == staffMap_.end())
        it = staffMap_.emplace(row, std::pair<int, int>{0, 0}).first;
    currentPageSlot = it->second.first;
    currentStaffRecord = it->second.second;
    currentStaff_ = row;
}

// Both indices are tested on each call, so a page without rows or a selection left over from an
// earlier layout gives null instead of reading outside the lists.
const CStaffRecord* CScoreDrawContext::GetCurrentStaffRecord() const {
    const CPageSlot* s = GetPageSlot(currentPageSlot);
    if (!s || currentStaffRecord < 0 || currentStaffRecord >= static_cast<int32_t>(s->staves.size()))
        return nullptr;
    return &s->staves[static_cast<size_t>(currentStaffRecord)];
}

CStaffGeometry CScoreDrawContext::GetCurrentStaffGeometry() const {
    const CStaffRecord* r = GetCurrentStaffRecord();
    if (!r)
        return {};
    return {r->left, r->topLine, r->lineSpacing, r->lines};
}

// Sets the origin that DevX and the clipping methods add to x. Without a current staff the old
// origin stays and is returned.
int32_t CScoreDrawContext::LoadStaffOrigin() {
    if (const CStaffRecord* r = GetCurrentStaffRecord())
        origin = r->left;
    return origin;
}

int32_t CScoreDrawContext::GetStaffLineSpacing() const {
    const CStaffRecord* r = GetCurrentStaffRecord();
    return r ? r->lineSpacing : 0;
}

// Selects the row as a side effect and leaves it selected. The height runs from the first line to
// the last, four spaces for five lines and 0 for a single line.
int32_t CScoreDrawContext::GetStaffHeight(const CBlockStaffRow* row) {
    SelectStaff(row);
    const CStaffRecord* r = GetCurrentStaffRecord();
    return r ? (r->lines - 1) * r->lineSpacing : 0;
}

// This also leaves the row selected. The corner includes the space above the staff, and its x
// comes from the page and not from the staff's own left edge.
std::pair<int32_t, int32_t> CScoreDrawContext::GetStaffCorner(const CBlockStaffRow* row) {
    SelectStaff(row);
    const CStaffRecord* r = GetCurrentStaffRecord();
    if (!r)
        return {0, 0};
    return {GetPageDeviceBounds(currentPageSlot).left + kStaffCornerInset, r->topLine - r->spaceAbove};
}

CDeviceRect CScoreDrawContext::GetCurrentStaffRect() const {
    const CStaffRecord* r = GetCurrentStaffRecord();
    if (!r)
        return {};
    const CDeviceRect page = GetPageDeviceBounds(currentPageSlot);
    // The width is the whole page's, while the height covers only the lines, without the spaces
    // above and below.
    return {page.left, r->topLine, page.right, r->topLine + (r->lines - 1) * r->lineSpacing};
}

void CScoreDrawContext::SetStaffShownRanges(const CShownRanges& ranges) {
    // The test vouches for both indices used below; the record is reached through the slots
    // because the getter returns it as const.
    if (GetCurrentStaffRecord())
        pageSlots_[static_cast<size_t>(currentPageSlot)]
            .staves[static_cast<size_t>(currentStaffRecord)]
            .shownRanges = ranges;
}

bool CScoreDrawContext::IsOutsideShownRanges(const CStaffRecord& record, int32_t x) {
    // Only ossia staves are limited to ranges. An ossia with an empty list is outside everywhere;
    // range ends count as inside.
    if (!record.ossia)
        return false;
    return std::none_of(record.shownRanges.begin(), record.shownRanges.end(),
                        [x](const auto& r) { return x >= r.first && x <= r.second; });
}

// ---------------------------------------------------------------------------------------------------------
// Clipping

void CScoreDrawContext::ClipToShownRanges(const CShownRanges& ranges) {
    if (!dc_)
        return;
    // The bands are built in device coordinates, so the viewport's shift is added by hand. They
    // are tall enough that no vertical shift is applied.
    const int dx = dc_->GetViewportOrg().x;
    platform::Region clip;
    for (const auto& r : ranges) {
        // The ranges are relative to the origin, so LoadStaffOrigin must have run for the staff
        // being clipped. An empty list selects an empty region, which differs from the null that
        // ResetClip passes to lift the clip.
        platform::Region band(platform::Rect(ToDevice(origin + r.first) + dx, 0,
                                             ToDevice(origin + r.second) + dx, kClipBandHeight));
        platform::Region joined;
        joined.Combine(clip, band, platform::RegionOp::Or);
        clip = joined;
    }
    dc_->SelectClipRegion(&clip);
}

void CScoreDrawContext::ResetClip() {
    if (dc_)
        dc_->SelectClipRegion(nullptr);
}

bool CScoreDrawContext::OverlapsClipX(const CDeviceRect* extent, const CDeviceRect* clip) const {
    // Without an extent or a clip there is nothing to rule out, so the answer is to draw.
    if (!extent || !clip)
        return true;
    const int64_t l = ToDevice(extent->left + origin);
    const int64_t r = ToDevice(extent->right + origin);
    // The extent is widened by its own width on both sides, for marks that reach beyond it: 100 to
    // 150 counts as 50 to 200. The absolute value keeps the margin positive when the ends are
    // reversed.
    const int64_t w = std::llabs(r - l);
    return clip->right >= l - w && r + w >= clip->left;
}

// ---------------------------------------------------------------------------------------------------------
// Conversions

const CStaffRecord* CScoreDrawContext::RecordFor(int32_t selector, int32_t* shift) const {
    *shift = 0;
    const CPageSlot* s = GetPageSlot(currentPageSlot);
    if (!s || s->staves.empty())
        return nullptr;
    // Before a staff is selected the first one of the page stands in. Neighbours are taken by list
    // order alone here, without the block and staff number tests of YToStaffPosition.
    int32_t i = std::max(currentStaffRecord, 0);
    if (selector == kStaffBelow)
        ++i;
    else if (selector == kStaffAbove)
        --i;
    const auto last = static_cast<int32_t>(s->staves.size()) - 1;
    // Past the page's first or last staff there is no neighbour. The edge staff is used and the
    // shift moves the result up by its space above or down by its space below.
    if (i < 0) {
        i = 0;
        *shift = Saturate(-int64_t(s->staves.front().spaceAbove));
    } else if (i > last) {
        i = last;
        *shift = s->staves.back().spaceBelow;
    }
    return &s->staves[static_cast<size_t>(i)];
}

int32_t CScoreDrawContext::StaffPositionToY(int32_t position) const {
    int32_t shift = 0;
    const CStaffRecord* r = RecordFor(position & kSelectorMask, &shift);
    if (!r)
        return 0;
    // The step of the top line is 2 * lines + 0x7FFE, which is 0x8008 for five lines. With the top
    // line at 100 and a spacing of 10, position 0x8004 is 4 steps down, at y = 120. Multiplying by
    // the full spacing before halving keeps odd spacings accurate: 3 steps of 7 give 10, not 9.
    const int64_t steps = 2LL * r->lines + 0x7FFE - (position & 0xFFFF);
    return Saturate(r->topLine + steps * r->lineSpacing / 2 + shift);
}

// The high bits are converted as an ordinary position, and the low byte then raises the result,
// since y grows downward. With a spacing of 10, a fraction of 128 lifts it by 5 * 128 / 255 = 2.
int32_t CScoreDrawContext::StaffPositionToYFine(int32_t position) const {
    int32_t shift = 0;
    const CStaffRecord* r = RecordFor((position & kFineSelectorMask) >> 8, &shift);
    if (!r)
        return 0;
    // The shift is added once here and once more inside the step conversion, as the callers expect.
    return Saturate(int64_t(StaffPositionToY(position >> 8)) + shift -
                    (int64_t(r->lineSpacing / 2) * (position & 0xFF)) / kFineFractionMax);
}

double CScoreDrawContext::StaffPositionToYExact(int32_t position) const {
    int32_t shift = 0;
    const CStaffRecord* r = RecordFor(position & kSelectorMask, &shift);
    if (!r)
        return 0;
    const double steps = 2.0 * r->lines + 0x7FFE - (position & 0xFFFF);
    // Uses the unrounded spacing, but topLine and the shift are whole device units, so the result
    // is exact only relative to the staff's top line.
    return shift + (steps * r->exactLineSpacing * 0.5 + r->topLine);
}

double CScoreDrawContext::StaffPositionToYFineExact(int32_t position) const {
    int32_t shift = 0;
    const CStaffRecord* r = RecordFor((position & kFineSelectorMask) >> 8, &shift);
    if (!r)
        return 0;
    // The fraction still works in whole device units: half a space is cut to an integer and the
    // division below is an integer one.
    const auto half = static_cast<int32_t>(std::trunc(r->exactLineSpacing * 0.5));
    return StaffPositionToYExact(position >> 8) - (half * (position & 0xFF)) / kFineFractionMax + shift;
}

// The inverse of StaffPositionToY for a single record, rounded to the nearest step and returned
// without a selector.
int32_t CScoreDrawContext::PositionInRecord(const CStaffRecord& record, int32_t y) {
    const int32_t base = 2 * record.lines + 0x7FFE;
    const double h = std::max(1.0, record.lineSpacing * 0.5);
    const double d = (double(y) - record.topLine) / h;
    // The two branches round alike on both sides of the top line, because Trunc cuts toward zero.
    // With the top line at 100 and a spacing of 10, y = 118 is 3.6 steps down and gives 0x8004; y
    // = 93 is 1.4 steps up and gives 0x8009.
    const int64_t position = d >= 0 ? int64_t(base) - Trunc(d + 0.5) : int64_t(base) + Trunc(0.5 - d);
    // The mask keeps a y far from the staff from spilling into the selector bits, which the caller
    // adds.
    return static_cast<int32_t>(position & 0xFFFF);
}

// Finds the step at y and the staff it belongs to, which the selector in the result names. The
// preferred selector decides for the gap between two staves, so that an edit already under way on
// a neighbour can stay there.
int32_t CScoreDrawContext::YToStaffPosition(int32_t y, bool considerNeighbours, int32_t preferred) {
    const CPageSlot* s = GetPageSlot(currentPageSlot);
    const CStaffRecord* r = GetCurrentStaffRecord();
    if (!s || !r)
        return kThisStaff | kBottomLine;
    const int32_t d = PositionInRecord(*r, y);
    if (!considerNeighbours)
        return d | kThisStaff;
    const auto i = static_cast<size_t>(currentStaffRecord);
    // The staff above qualifies only within the same block and with the number just before this
    // one.
    if (i > 0 && !(r->flags & CStaffRecord::kFirstOfBlock) &&
        r->staffNumber == s->staves[i - 1].staffNumber + 1) {
        const int32_t e = PositionInRecord(s->staves[i - 1], y);
        // The neighbour takes y when it lies above that staff's bottom line, or anywhere above the
        // current staff if it is preferred. In a gap with d = 0x800C and e = 0x7FFC the result is
        // 0x8800C without a preference and 0x207FFC when the staff above is preferred.
        if ((preferred == kStaffAbove && d > kFiveLineTop) || e > kBottomLine)
            return e | kStaffAbove;
    }
    if (i + 1 < s->staves.size() && !(r->flags & CStaffRecord::kLastOfBlock) &&
        s->staves[i + 1].staffNumber == r->staffNumber + 1) {
        const int32_t f = PositionInRecord(s->staves[i + 1], y);
        // The mirror image for the staff below, reached only if the staff above has not already
        // taken y.
        if ((preferred == kStaffBelow && d < kBottomLine) || f < kFiveLineTop)
            return f | kStaffBelow;
    }
    return d | kThisStaff;
}

// Finds the nearest whole step first and then measures how far y lies from it. The preference
// comes as a fine selector and is shifted down to match.
int32_t CScoreDrawContext::YToStaffPositionFine(int32_t y, bool considerNeighbours, int32_t preferred) {
    const int32_t d = YToStaffPosition(y, considerNeighbours, preferred >> 8);
    const int32_t e = StaffPositionToY(d);
    const int32_t below = StaffPositionToY(d - 1);
    const int64_t step = int64_t(below) - e;
    // With a step of 5 units, a y that is 2 above the line gives 2 * 256 / 5 = 102. Below the line
    // the fraction is negative, and the sum borrows from the step, giving the previous step with
    // 154. Equal y values, as on a page without staves, would divide by zero and give 0 instead.
    const int64_t fraction = step != 0 ? ((int64_t(e) - y) * 256) / step : 0;
    return Saturate(fraction + int64_t(d) * 256);
}
