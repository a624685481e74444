// Image analysis primitives of the symbol stages: profile readers, stroke tracers and the dot finder. They
// read only the page's run images and keep nothing between calls but where the last column search ended.
#include "recognition/symbols/RunProbes.h"
#include "recognition/symbols/SignStage.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace recognition {

namespace {

// The run of a row or column through a point: true when black, with its extent [start, end).
bool RowRun(const CRleImage& rle, int x, int y, int* start, int* end) {
    int16_t p = static_cast<int16_t>(x);
    int16_t e = 0;
    const bool black = rle.GetRunInRow(&p, &e, y) == kRunInk && e > p;
    *start = p;
    *end = e;
    return black;
}

} // namespace

int CSignStage::CountEmptyEntries(const TShortRect& box, const int16_t* profile) {
    int n = 0;
    for (int i = 0; i < box.bottom - box.top; ++i)
        n += profile[i] == 0 ? 1 : 0;
    return n;
}

int CSignStage::FindFirstPeak(const int16_t* profile, int maximum, int depth) {
    const int floor = maximum - depth;
    int best = -1;
    for (int i = 0;; ++i) {
        if (profile[i] == maximum)
            return i;
        if (best >= 0 && profile[i] < profile[best] && profile[i] < floor)
            return best;
        if (profile[i] > floor && (best < 0 || profile[i] > profile[best]))
            best = i;
    }
}

int CSignStage::FindLastPeak(const int16_t* profile, int last, int maximum, int depth) {
    const int floor = maximum - depth;
    int best = -1;
    for (int i = last; i >= 0; --i) {
        if (profile[i] == maximum)
            return i;
        if (best >= 0 && profile[i] < profile[best] && profile[i] < floor)
            return best;
        if (profile[i] > floor && (best < 0 || profile[i] > profile[best]))
            best = i;
    }
    return best;
}

int CSignStage::MinOfProfile(const int16_t* profile, int from, int to) {
    if (from >= to)
        return profile[from];
    return *std::min_element(profile + from, profile + to);
}

bool CSignStage::HasOneFall(const int16_t* profile, int n) {
    int stretches = 0;
    bool falling = false;
    for (int i = 1; i < n; ++i) {
        const bool fall = profile[i] < profile[i - 1];
        if (fall && !falling)
            ++stretches;
        falling = fall;
    }
    return stretches <= 1;
}

int CSignStage::OverlapPerMille(const TShortRect& a, const TShortRect& b) {
    TShortRect out;
    if (!IntersectShortRect(&out, &a, &b))
        return 0;
    const long area = static_cast<long>(a.right - a.left) * (a.bottom - a.top);
    if (area <= 0)
        return 0;
    return static_cast<int>(static_cast<long>(out.right - out.left) * (out.bottom - out.top) * 1000 / area);
}

namespace {

// The row among [y0, y1] whose run through x reaches farthest to one side; mode 0 the first, 1 the last.
int ReachingRow(const CRleImage& rle, int x, int y0, int y1, int mode, int limit, bool left) {
    int bestRow = y0;
    int best = -1;
    int near = 0;
    const int width = rle.Width();
    for (int y = y0; y <= y1; ++y) {
        int16_t start = static_cast<int16_t>(x);
        int16_t end = 0;
        int length = 0;
        if (CRleImage::FindRunInLineNear(&start, &end, rle.GetRow(y), width, &near) == kRunInk &&
            end > start && end - start < limit)
            length = left ? x - start : end - 1 - x;
        if (length > best || (mode == 1 && length == best)) {
            best = length;
            bestRow = y;
        }
    }
    return bestRow;
}

// `*near` as for probe::ColumnRun.
int ReachingColumn(const CRleImage& rle, int x0, int x1, int y, int mode, int limit, bool down, int* near) {
    auto length = [&](int x) {
        int start = 0, end = 0;
        if (!probe::ColumnRun(rle, x, y, &start, &end, near) || end - start >= limit)
            return 0;
        return down ? end - 1 - y : y - start;
    };
    if (mode == 0) {
        if (x1 - x0 < 1)
            return x0;
        const int middle = (x0 + x1) / 2;
        int best = 0;
        int bestX = x0;
        for (int d = 0; middle - d >= x0 || middle + d <= x1; ++d) {
            for (int x : {middle - d, middle + d}) {
                if (x < x0 || x > x1)
                    continue;
                const int l = length(x);
                if (l > best) {
                    best = l;
                    bestX = x;
                }
            }
        }
        return bestX;
    }
    int best = 0;
    int bestX = x0;
    for (int x = x0; x <= x1; ++x) {
        const int l = length(x);
        if (l > best || (mode > 0 && l == best && l > 0)) {
            best = l;
            bestX = x;
        }
    }
    return bestX;
}

} // namespace

int CSignStage::FindRowReachingLeft(int x, int y0, int y1, int mode, int limit) const {
    return ReachingRow(rle_, x, y0, y1, mode, limit, true);
}

int CSignStage::FindRowReachingRight(int x, int y0, int y1, int mode, int limit) const {
    return ReachingRow(rle_, x, y0, y1, mode, limit, false);
}

int CSignStage::FindColumnReachingDown(int x0, int x1, int y, int mode, int limit) const {
    return ReachingColumn(rle_, x0, x1, y, mode, limit, true, &reachingHint_);
}

int CSignStage::FindColumnReachingUp(int x0, int x1, int y, int mode, int limit) const {
    return ReachingColumn(rle_, x0, x1, y, mode, limit, false, &reachingHint_);
}

void CSignStage::ProfileVerticalRuns(int x0, int x1, int y, int16_t* out, int* largest, int* smallest) const {
    *largest = 0;
    *smallest = 4095;
    int near = 0;
    for (int x = x0; x < x1; ++x) {
        int start = 0, end = 0;
        const int length = probe::ColumnRun(rle_, x, y, &start, &end, &near) ? end - start : 0;
        out[x - x0] = static_cast<int16_t>(length);
        *largest = std::max(*largest, length);
        *smallest = std::min(*smallest, length);
    }
}

void CSignStage::ProfileVerticalRunsBridged(int x0, int x1, int y, int gap, int reach, int16_t* out,
                                            int* largest, int* smallest) const {
    *largest = 0;
    *smallest = 4095;
    int near = 0;
    for (int x = x0; x < x1; ++x) {
        int start = 0, end = 0;
        int length = 0;
        if (probe::ColumnRun(rle_, x, y, &start, &end, &near)) {
            length = end - start;
            int s2 = 0, e2 = 0;
            if (y - start < reach && start - gap >= 0 &&
                probe::ColumnRun(rle_, x, start - gap, &s2, &e2, &near))
                length += e2 - s2;
            if (end - 1 - y < reach && end - 1 + gap < Height() &&
                probe::ColumnRun(rle_, x, end - 1 + gap, &s2, &e2, &near))
                length += e2 - s2;
        }
        out[x - x0] = static_cast<int16_t>(std::min(length, 32767));
        *largest = std::max(*largest, length);
        *smallest = std::min(*smallest, length);
    }
}

void CSignStage::ProfileSlantedRuns(const TShortRect& box, int direction, int16_t* out, int* largest,
                                    int* smallest) const {
    *largest = 0;
    *smallest = 4095;
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    int near = 0;
    for (int i = 0; i < w; ++i) {
        const int dy = w > 1 ? i * (h - 1) / (w - 1) : 0;
        const int y = direction < 0 ? box.bottom - 1 - dy : box.top + dy;
        int start = 0, end = 0;
        const int length = probe::ColumnRun(rle_, box.left + i, y, &start, &end, &near) ? end - start : 0;
        out[i] = static_cast<int16_t>(length);
        *largest = std::max(*largest, length);
        *smallest = std::min(*smallest, length);
    }
}

int CSignStage::FindDot(const TShortRect& box, int16_t* rowProfile, int16_t* edges, int lo, int hi, int mr,
                        TShortRect* out) const {
    if (box.top >= box.bottom || box.left >= box.right || lo < 1 || hi < lo)
        return 0;
    int minimum = 0, maximum = 0, mean = 0;
    rle_.ProfileRows(box, &minimum, &maximum, &mean, rowProfile);
    const int rows = box.bottom - box.top;
    const int boxHeight = rows;
    const int capacity = std::max(Width(), Height());
    int r = 0;
    while (r < rows) {
        if (rowProfile[r] < lo) {
            ++r;
            continue;
        }
        const int r0 = r;
        while (r < rows && rowProfile[r] >= lo)
            ++r;
        const int bandHeight = r - r0;
        if (bandHeight < lo)
            continue;
        const int probe = box.top + r0 + bandHeight / 2;
        int previousStart = -1;
        for (int cursor = box.left + lo - 1; cursor < box.right - lo; cursor += lo) {
            int start = 0, end = 0;
            if (!RowRun(rle_, cursor, probe, &start, &end) || start == previousStart)
                continue;
            previousStart = start;
            start = std::max<int>(start, box.left);
            end = std::min<int>(end, box.right);
            const int c = (start + end - 1) / 2;
            // Trace up and down from the probe row, following runs of a dot's width.
            auto trace = [&](int step, int limit) {
                int left = start;
                int right = end;
                int y = probe;
                for (int row = probe + step; step < 0 ? row >= limit : row <= limit; row += step) {
                    bool found = false;
                    int x = left;
                    while (x < right) {
                        int s = 0, e = 0;
                        if (!RowRun(rle_, x, row, &s, &e)) {
                            if (e <= x)
                                break;
                            x = e;
                            continue;
                        }
                        const int length = e - s;
                        if (length > 2) {
                            if (length >= lo && length <= hi) {
                                left = s;
                                right = e;
                            }
                            if (length > lo / 2) {
                                found = true;
                                break;
                            }
                        }
                        x = e;
                    }
                    if (!found)
                        break;
                    y = row;
                }
                return y;
            };
            const int tracedTop = trace(-1, std::max(0, box.top - boxHeight));
            const int tracedBottom = trace(1, std::min(Height() - 1, box.bottom - 1 + boxHeight));
            auto widthAt = [&](int y) {
                int s = 0, e = 0;
                return RowRun(rle_, c, y, &s, &e) ? e - s : 0;
            };
            int outerTop = tracedTop;
            while (outerTop < probe && widthAt(outerTop) == 0)
                ++outerTop;
            int innerTop = outerTop;
            while (innerTop < probe && widthAt(innerTop) > hi)
                ++innerTop;
            int outerBottom = tracedBottom;
            while (outerBottom > probe && widthAt(outerBottom) == 0)
                --outerBottom;
            int innerBottom = outerBottom;
            while (innerBottom > probe && widthAt(innerBottom) > hi)
                --innerBottom;
            const int H = innerBottom - innerTop + 1;
            if (H < lo || H + H / 4 < outerBottom - outerTop + 1 || 2 * H + 2 > capacity)
                continue;
            // Edge profile, with the penalty of concave steps and the count of convex ones.
            const int middle = innerTop + (innerBottom - innerTop) / 2;
            int penalty = 0;
            int convex = 0;
            int wide = 0;
            int left = -1, right = -1;
            bool abandoned = false;
            for (int y = innerTop; y <= innerBottom; ++y) {
                int s = 0, e = 0;
                if (!RowRun(rle_, c, y, &s, &e)) {
                    abandoned = true;
                    break;
                }
                int newLeft = left, newRight = right;
                if (e - s > hi) {
                    ++wide;
                    if (left < 0) {
                        newLeft = s;
                        newRight = e - 1;
                    }
                } else {
                    newLeft = s;
                    newRight = e - 1;
                }
                if (left >= 0) {
                    const int sense = y <= middle ? 1 : -1;
                    const int dl = (newLeft - left) * sense;
                    const int dr = (right - newRight) * sense;
                    if (dl > 0)
                        penalty += dl;
                    else if (dl < 0)
                        ++convex;
                    if (dr > 0)
                        penalty += dr;
                    else if (dr < 0)
                        ++convex;
                }
                left = newLeft;
                right = newRight;
                edges[2 * (y - innerTop)] = static_cast<int16_t>(left);
                edges[2 * (y - innerTop) + 1] = static_cast<int16_t>(right);
            }
            if (abandoned || 2 * wide >= H)
                continue;
            std::vector<int> lefts, rights;
            lefts.reserve(H);
            rights.reserve(H);
            for (int i = 0; i < H; ++i) {
                lefts.push_back(edges[2 * i]);
                rights.push_back(edges[2 * i + 1]);
            }
            std::sort(lefts.begin(), lefts.end());
            std::sort(rights.begin(), rights.end());
            const int L2 = lefts[std::min(1, H - 1)];
            const int R2 = rights[std::max(0, H - 2)];
            const int Rmax = rights[H - 1];
            const int W = R2 - L2 + 1;
            const int centre = L2 + (R2 - L2) / 2;
            if (std::max(W, H) >= 2 * std::min(W, H))
                continue;
            const int mi = middle - innerTop;
            const int dLeft = std::abs(centre - edges[2 * mi]);
            const int dRight = std::abs(edges[2 * mi + 1] - centre);
            const int t = std::max(dLeft, dRight);
            const int o = std::min(dLeft, dRight);
            if (2 * o < t || W >= t + (t + o + 1) / 2 + o + 1)
                continue;
            if (W < lo || W > hi || H < lo || H > hi)
                continue;
            if (mr > 0 && box.right - R2 <= mr)
                continue;
            // Column walk over the rows' edges, from the left edge to the centre and on outward to the right;
            // the first column compares with the middle row.
            int previousTop = middle;
            int previousBottom = middle;
            for (int half = 0; half < 2; ++half) {
                const int from = half == 0 ? L2 : centre + 1;
                const int to = half == 0 ? centre : R2;
                const int sense = half == 0 ? 1 : -1; // toward the centre, then outward
                for (int x = from; x <= to; ++x) {
                    int top = INT_MAX, bottom = INT_MIN;
                    for (int i = 0; i < H; ++i) {
                        const bool reaches = half == 0 ? edges[2 * i] <= x : edges[2 * i + 1] >= x;
                        if (reaches) {
                            top = std::min(top, innerTop + i);
                            bottom = std::max(bottom, innerTop + i);
                        }
                    }
                    if (top == INT_MAX) {
                        penalty += 2;
                        continue;
                    }
                    const int dt = (top - previousTop) * sense;
                    const int db = (previousBottom - bottom) * sense;
                    if (dt > 0)
                        penalty += dt;
                    else if (dt < 0)
                        ++convex;
                    if (db > 0)
                        penalty += db;
                    else if (db < 0)
                        ++convex;
                    previousTop = top;
                    previousBottom = bottom;
                }
            }
            const double x = 2.0 * ((innerBottom - innerTop) + (R2 - L2)) + 4;
            // Shares of concave and convex steps a round blob stays within.
            constexpr double kMostPenalty = 0.3, kLeastConvex = 0.16, kLeastMargin = 0.05;
            if (penalty == 0 || (penalty / x <= kMostPenalty && convex / x >= kLeastConvex &&
                                 (convex - penalty) / x >= kLeastMargin)) {
                *out = {static_cast<int16_t>(L2), static_cast<int16_t>(innerTop), static_cast<int16_t>(R2),
                        static_cast<int16_t>(innerBottom + 1)};
                return Rmax;
            }
        }
    }
    return 0;
}

} // namespace recognition
