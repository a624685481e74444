/*
 * Does the arithmetic of 16-bit rectangles held as edges, and finds the fullest inner row of a box
 * from one row number per column. Results pass through one setter that narrows int edges to 16
 * bits, and the overlap, intersection and union tests first turn away empty inputs.
 */
#include "recognition/control/ShortRect.h"

#include <algorithm>

namespace recognition {

TShortRect* SetShortRect(TShortRect* r, int left, int top, int right, int bottom) {
    r->left = static_cast<int16_t>(left);
    r->top = static_cast<int16_t>(top);
    r->right = static_cast<int16_t>(right);
    r->bottom = static_cast<int16_t>(bottom);
    return r;
}

int OffsetShortRect(TShortRect* r, int dx, int dy) {
    SetShortRect(r, r->left + dx, r->top + dy, r->right + dx, r->bottom + dy);
    return 1;
}

int IsShortRectEmpty(const TShortRect* r) {
    return !(r->left < r->right && r->top < r->bottom);
}

int ShortRectsOverlapInX(const TShortRect* a, const TShortRect* b) {
    if (IsShortRectEmpty(a) || IsShortRectEmpty(b))
        return 0;
    auto inside = [](int v, const TShortRect* r) { return v >= r->left && v < r->right; };
    // Right edges are tested as points, so a box ending at 10 overlaps one starting at 10.
    return inside(a->left, b) || inside(a->right, b) || inside(b->left, a) || inside(b->right, a) ? 1 : 0;
}

int IntersectShortRect(TShortRect* out, const TShortRect* a, const TShortRect* b) {
    if (IsShortRectEmpty(a) || IsShortRectEmpty(b))
        return 0;
    // The edges are computed before the call writes, so `out` may be `a` or `b`; disjoint inputs
    // still overwrite it with an empty rectangle.
    SetShortRect(out, std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                 std::min(a->bottom, b->bottom));
    return IsShortRectEmpty(out) ? 0 : 1;
}

int UnionShortRect(TShortRect* out, const TShortRect* a, const TShortRect* b) {
    // An empty input leaves `out` untouched, not set to the other rectangle.
    if (IsShortRectEmpty(a) || IsShortRectEmpty(b))
        return 0;
    SetShortRect(out, std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                 std::max(a->bottom, b->bottom));
    return 1;
}

TShortRect RectToShortRect(const int32_t box[4]) {
    TShortRect r;
    SetShortRect(&r, box[0], box[1], box[2], box[3]);
    return r;
}

void RectToShortRect(TShortRect* out, const int32_t box[4]) {
    *out = RectToShortRect(box);
}

int CountRowHistogramPeak(const TShortRect& box, const int16_t* rows, int16_t* histogram) {
    const int height = box.bottom - box.top;
    // Returns before `histogram` is cleared, so its old counts remain.
    if (height < 3)
        return 0;
    std::fill(histogram, histogram + height, 0);
    for (int x = 0; x < box.right - box.left; ++x) {
        const int row = rows[x] - box.top;
        // Row numbers outside the box would index past the counters.
        if (row >= 0 && row < height)
            ++histogram[row];
    }
    int peak = 0;
    for (int row = 1; row + 1 < height; ++row)
        peak = std::max<int>(peak, histogram[row]);
    return peak;
}

} // namespace recognition
