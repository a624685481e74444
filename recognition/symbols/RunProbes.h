#pragma once
// Point queries of the note and mark stages over the run images: the run through a pixel in its row or
// column, and profiles of boxes clipped to the page.
#include "recognition/control/RleImage.h"

#include <algorithm>

namespace recognition::probe {

// The run of row y through x, [*start, *end); true when it is ink. Outside the page: background.
inline bool RowRun(const CRleImage& rle, int x, int y, int* start, int* end) {
    if (y < 0 || y >= rle.Height() || x < 0 || x >= rle.Width()) {
        *start = x;
        *end = x + 1;
        return false;
    }
    int16_t p = static_cast<int16_t>(x);
    int16_t e = 0;
    const bool ink = rle.GetRunInRow(&p, &e, y) == kRunInk && e > p;
    *start = p;
    *end = e;
    return ink;
}

inline bool ColumnRun(const CRleImage& rle, int x, int y, int* start, int* end) {
    if (y < 0 || y >= rle.Height() || x < 0 || x >= rle.Width()) {
        *start = y;
        *end = y + 1;
        return false;
    }
    int16_t p = static_cast<int16_t>(y);
    int16_t e = 0;
    const bool ink = rle.GetRunInColumn(x, &p, &e) == kRunInk && e > p;
    *start = p;
    *end = e;
    return ink;
}

// ColumnRun with its search started from pair `*near`, as CRleImage::FindRunInLineNear: for columns read
// side by side.
inline bool ColumnRun(const CRleImage& rle, int x, int y, int* start, int* end, int* near) {
    if (y < 0 || y >= rle.Height() || x < 0 || x >= rle.Width()) {
        *start = y;
        *end = y + 1;
        return false;
    }
    int16_t p = static_cast<int16_t>(y);
    int16_t e = 0;
    const bool ink =
        CRleImage::FindRunInLineNear(&p, &e, rle.GetColumn(x), rle.Height(), near) == kRunInk && e > p;
    *start = p;
    *end = e;
    return ink;
}

inline bool Ink(const CRleImage& rle, int x, int y) {
    int s = 0, e = 0;
    return RowRun(rle, x, y, &s, &e);
}

// The box [left, right) x [top, bottom) cut to the page; empty when nothing is left.
inline TShortRect Clip(const CRleImage& rle, int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, rle.Width());
    bottom = std::min(bottom, rle.Height());
    if (right <= left || bottom <= top)
        return {};
    return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
            static_cast<int16_t>(bottom)};
}

struct TProfileStats {
    int minimum = 0;
    int maximum = 0;
    int mean = 0;
    int length = 0; // entries written
};

// Black pixels per column (per row) of the box cut to the page into `out`; an empty box writes nothing.
inline TProfileStats Columns(const CRleImage& rle, int left, int top, int right, int bottom, int16_t* out) {
    TProfileStats stats;
    const TShortRect r = Clip(rle, left, top, right, bottom);
    if (r.right <= r.left)
        return stats;
    rle.ProfileColumns(r, &stats.minimum, &stats.maximum, &stats.mean, out);
    stats.length = r.right - r.left;
    return stats;
}

inline TProfileStats Rows(const CRleImage& rle, int left, int top, int right, int bottom, int16_t* out) {
    TProfileStats stats;
    const TShortRect r = Clip(rle, left, top, right, bottom);
    if (r.bottom <= r.top)
        return stats;
    rle.ProfileRows(r, &stats.minimum, &stats.maximum, &stats.mean, out);
    stats.length = r.bottom - r.top;
    return stats;
}

} // namespace recognition::probe
