#pragma once
// Profiles and run probes of the signature stages: profiles stay aligned with the box asked for (entries
// outside the page are 0), so that an index is always a row or column offset from the box's edge.
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cstring>

namespace recognition::signs {

struct TRun {
    bool ink = false;
    int start = 0;
    int end = 0; // exclusive
    int Width() const { return end - start; }
    int Middle() const { return (start + end) / 2; }
};

inline TRun RowRunAt(const CRleImage& rle, int x, int y) {
    TRun r;
    r.ink = probe::RowRun(rle, x, y, &r.start, &r.end);
    // Outside the page everything is white, and the white run reaches as far as it may.
    if (y < 0 || y >= rle.Height()) {
        r.start = -32768;
        r.end = 32767;
    } else if (x < 0) {
        r.start = -32768;
        r.end = 0;
    } else if (x >= rle.Width()) {
        r.start = rle.Width();
        r.end = 32767;
    }
    return r;
}

inline TRun ColumnRunAt(const CRleImage& rle, int x, int y) {
    TRun r;
    r.ink = probe::ColumnRun(rle, x, y, &r.start, &r.end);
    return r;
}

// The run left of a run: the run at start - 1 (0 at the page's edge).
inline TRun RunLeftOf(const CRleImage& rle, const TRun& run, int y) {
    return RowRunAt(rle, std::max(run.start - 1, 0), y);
}
inline TRun RunRightOf(const CRleImage& rle, const TRun& run, int y) {
    return RowRunAt(rle, run.end, y);
}

// Column (row) counts of [left, right) x [top, bottom) into out[0 .. right - left) (rows: bottom - top),
// zero where the box leaves the page; answers the stats of the entries written.
inline probe::TProfileStats AlignedColumns(const CRleImage& rle, int left, int top, int right, int bottom,
                                           int16_t* out) {
    probe::TProfileStats s;
    const int n = right - left;
    if (n <= 0)
        return s;
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(n));
    const TShortRect c = probe::Clip(rle, left, top, right, bottom);
    if (c.right > c.left)
        probe::Columns(rle, c.left, c.top, c.right, c.bottom, out + (c.left - left));
    int sum = 0;
    s.minimum = out[0];
    s.maximum = out[0];
    for (int i = 0; i < n; ++i) {
        s.minimum = std::min<int>(s.minimum, out[i]);
        s.maximum = std::max<int>(s.maximum, out[i]);
        sum += out[i];
    }
    s.mean = (sum + n / 2) / n;
    s.length = n;
    return s;
}

inline probe::TProfileStats AlignedRows(const CRleImage& rle, int left, int top, int right, int bottom,
                                        int16_t* out) {
    probe::TProfileStats s;
    const int n = bottom - top;
    if (n <= 0)
        return s;
    std::memset(out, 0, sizeof(int16_t) * static_cast<size_t>(n));
    const TShortRect c = probe::Clip(rle, left, top, right, bottom);
    if (c.bottom > c.top)
        probe::Rows(rle, c.left, c.top, c.right, c.bottom, out + (c.top - top));
    int sum = 0;
    s.minimum = out[0];
    s.maximum = out[0];
    for (int i = 0; i < n; ++i) {
        s.minimum = std::min<int>(s.minimum, out[i]);
        s.maximum = std::max<int>(s.maximum, out[i]);
        sum += out[i];
    }
    s.mean = (sum + n / 2) / n;
    s.length = n;
    return s;
}

// The rounded mean of p[a .. b] (both included), 0 for an empty range.
inline int MeanOf(const int16_t* p, int a, int b) {
    if (b < a)
        return 0;
    int sum = 0;
    for (int i = a; i <= b; ++i)
        sum += p[i];
    const int n = b - a + 1;
    return (sum + n / 2) / n;
}
inline int MinOf(const int16_t* p, int a, int b, int* at = nullptr) {
    int best = a;
    for (int i = a + 1; i <= b; ++i)
        if (p[i] < p[best])
            best = i;
    if (at)
        *at = best;
    return b < a ? 0 : p[best];
}
inline int MaxOf(const int16_t* p, int a, int b, int* at = nullptr) {
    int best = a;
    for (int i = a + 1; i <= b; ++i)
        if (p[i] > p[best])
            best = i;
    if (at)
        *at = best;
    return b < a ? 0 : p[best];
}

} // namespace recognition::signs
