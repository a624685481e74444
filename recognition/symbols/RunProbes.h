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

// The first of a record's n pairs whose end lies beyond p, n when none does, searched for from pair `*near`
// outward instead of by halving the whole line, with `*near` left at the pair found. Walking a line run by
// run, or asking neighbouring lines at about one place, a search then mostly ends within a step or two.
inline int FirstPairEndingBeyond(const uint16_t* pairs, int n, int p, int* near) {
    auto beyond = [&](int k) { return pairs[2 * k + 1] > p; };
    // The answer lies in [lo, hi].
    int lo = 0;
    int hi = n;
    const int k = std::clamp(*near, 0, n - 1);
    if (beyond(k)) {
        hi = k;
        for (int step = 1; hi - step >= 0; step *= 2) {
            if (!beyond(hi - step)) {
                lo = hi - step + 1;
                break;
            }
            hi -= step;
        }
    } else {
        lo = k + 1;
        for (int step = 1; lo + step - 1 < n; step *= 2) {
            if (beyond(lo + step - 1)) {
                hi = lo + step - 1;
                break;
            }
            lo += step;
        }
    }
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (beyond(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    *near = lo;
    return lo;
}

// CRleImage::FindRunInLine's answer, its search started from pair `*near` as FirstPairEndingBeyond's.
inline int16_t FindRunNear(int16_t* position, int16_t* end, RleRecord record, int limit, int* near) {
    const int p = *position;
    auto answer = [&](int start, int stop, int16_t flag) {
        *position = static_cast<int16_t>(std::min(start, limit));
        *end = static_cast<int16_t>(std::min(stop, limit));
        return flag;
    };
    if (!record || p < 0)
        return answer(0, 0, kRunBackground);
    if (p >= limit)
        return answer(limit, limit, kRunBackground);
    const uint16_t* pairs = record + kRleRecordHeaderWords;
    const int n = (record[0] - kRleRecordHeaderWords) / 2;
    if (n <= 0)
        return answer(0, limit, kRunBackground);
    const int k = FirstPairEndingBeyond(pairs, n, p, near);
    if (k >= n) // past the last boundary: only for a limit beyond the stored line
        return answer(pairs[2 * n - 1], limit, kRunBackground);
    if (p < pairs[2 * k])
        return answer(k > 0 ? pairs[2 * k - 1] : 0, pairs[2 * k], kRunBackground);
    return answer(pairs[2 * k], pairs[2 * k + 1], kRunInk);
}

// CRleImage::CountBlackInSpan, its search started from pair `*near` as FirstPairEndingBeyond's.
inline int CountBlackNear(int from, int to, RleRecord record, int* near) {
    if (!record || from >= to)
        return 0;
    const uint16_t* pairs = record + kRleRecordHeaderWords;
    const int n = (record[0] - kRleRecordHeaderWords) / 2;
    if (n <= 0 || to <= pairs[0] || from >= pairs[2 * n - 1])
        return 0;
    int count = 0;
    for (int k = FirstPairEndingBeyond(pairs, n, from, near); k < n && pairs[2 * k] < to; ++k)
        count += std::min<int>(pairs[2 * k + 1], to) - std::max<int>(pairs[2 * k], from);
    return count;
}

// ColumnRun searched from pair `*near` outward, as FindRunNear: for columns read side by side.
inline bool ColumnRun(const CRleImage& rle, int x, int y, int* start, int* end, int* near) {
    if (y < 0 || y >= rle.Height() || x < 0 || x >= rle.Width()) {
        *start = y;
        *end = y + 1;
        return false;
    }
    int16_t p = static_cast<int16_t>(y);
    int16_t e = 0;
    const bool ink = FindRunNear(&p, &e, rle.GetColumn(x), rle.Height(), near) == kRunInk && e > p;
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
