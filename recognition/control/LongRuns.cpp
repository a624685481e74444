// Long runs: near-horizontal ink lines that cross the middle of the page, the start of staff finding.
#include "recognition/RecognitionError.h"
#include "recognition/control/RecognitionStrings.h"
#include "recognition/control/StaveStage.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace recognition {

namespace {

int RunLength(const TLongRun& run) {
    return run.rightX - run.leftX;
}

// Ink pairs of a row record (the empty terminating pair left out).
struct RowRuns {
    const uint16_t* pairs;
    int count;
};
// The first word of a row record is its length in words, including an 8-word header, so a record
// of 14 words holds three start and end pairs. A last pair whose start equals its end is the
// terminator and is not counted.
RowRuns InkRuns(RleRecord row) {
    const uint16_t* pairs = row + 8;
    int n = (row[0] - 8) / 2;
    if (n > 0 && pairs[2 * n - 2] == pairs[2 * n - 1])
        --n;
    return {pairs, n};
}

} // namespace

// Returns 1 when long runs were collected and handed to FindStaves, and 0 when none were found or
// the list overflowed. The run list lives for this call alone; the stave finder reads it before it
// is released.
int CStaveStage::FindLongRuns() {
    try {
        longRuns_ = std::make_unique<TLongRunList>();
    } catch (const std::bad_alloc&) {
        ThrowRecognitionError(kIdsLongRunsNoMemory, kCaptionMessage);
    }
    try {
        projection_.assign(std::max<int>(1250, std::max(Width(), Height()) + 16), 0);
    } catch (const std::bad_alloc&) {
        ThrowRecognitionError(kIdsMemory, "");
    }
    TLongRunList* list = longRuns_.get();
    int result = 0;
    if (CollectLongRuns(list) > 0) {
        ExtendLongRunEnds(list, 3);
        DropShortLongRuns(list, list->header.meanLength >> 3);
        MergeCloseLongRuns(list);
        // Each call walks a bounded number of rows from the stored end points, so a second call
        // goes on from where the first stopped and follows a sloping line further out.
        ExtendLongRunEnds(list, 3);
        ExtendLongRunEnds(list, 3);
        const int W = Width();
        const int m = list->header.meanLength;
        // Two thirds of the width in fixed point: 2400 gives 1600. The product already exceeds 32
        // bits at a width of 3, hence the 64-bit cast.
        const int twoThirdsW = static_cast<int>((static_cast<int64_t>(W) * 715827883) >> 30);
        // The longer the typical run, the stricter the cut. At a width of 2400 a mean of 1000
        // drops runs up to 200, a mean of 1500 those up to 500, and a mean of 1800 those up to
        // 900.
        DropShortLongRuns(list, m < W / 2 ? m / 5 : (m < twoThirdsW ? m / 3 : m / 2));
        ClusterLineSpacings(list);
        FindStaves(list);
        result = 1;
    }
    page_->currentIndex = 0;
    page_->currentStave = &page_->staves[0];
    longRuns_.reset();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<int16_t>().swap(projection_);
    return result;
}

// Scans the rows downward and lets TrackLongRun open a run wherever the central window, 2c wide
// around the middle of the page, holds enough ink. Runs are numbered from 1. Returns 0 when there
// are none and -1 when the list is full.
int CStaveStage::CollectLongRuns(TLongRunList* list) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int W = Width();
    const int H = Height();
    const int c = 2 * S;
    const int b = W / 2 - 2 * S;
    auto ink = [&](int y) { return rle_.GetRow(y)[2]; };
    int y = 4 * U;
    while (y < H && y < S + 2 * U && ink(y) > W / 2 + W / 4) // a black border along the top
        ++y;
    while (y < H - 2 * U - S) {
        if (ink(y) < S) {
            ++y;
            continue;
        }
        const int rows = TrackLongRun(y, list, c, b);
        if (rows < 0)
            return -1;
        // Steps past the rows that belonged to the run and the row after them; with no row
        // accepted this is a step of one.
        y += rows + 1;
    }
    // In the bottom strip, rows with ink over more than three quarters of the width are skipped,
    // as along the top, so that a black border does not become a run.
    while (y < H - U) {
        if (ink(y) < S || ink(y) > W / 2 + W / 4) {
            ++y;
            continue;
        }
        const int rows = TrackLongRun(y, list, c, b);
        if (rows < 0)
            return -1;
        y += rows + 1;
    }
    // From here on the count is one past the last run, which is why the later passes loop from 1
    // while i < count. Three runs leave a count of 4.
    if (list->header.count > 0 && list->Run(1).rightX != 0)
        list->header.count += 1;
    list->header.countCopy = list->header.count;
    return list->header.count;
}

// Opens at most one run from firstRow on and returns the number of rows it took up, 0 when the
// first row does not qualify. At most an eighth of sixthInch_ rows are taken, so a thicker black
// area is split into several runs.
int CStaveStage::TrackLongRun(int firstRow, TLongRunList* list, int c, int b, int capacity) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int H = Height();
    TLongRun* run = nullptr;
    bool sparse = false;
    int rows = 0;
    for (int r = firstRow; r < H && r < firstRow + S / 8; ++r) {
        RleRecord row = rle_.GetRow(r);
        int u = CRleImage::CountBlackInSpan(b, b + 2 * c, row);
        const int o = CRleImage::CountBlackInSpan(b - c, b + 3 * c, row);
        if (u <= c) {
            if (o <= c)
                break;
            // A row with half the window black or less can still pass on the span twice as wide,
            // if that holds more than twice the ink. With c = 100, 80 in the window and 180 in the
            // wide span pass and count as 90. Once set, the flag admits later rows on the wide
            // span's ink alone.
            if (o > 2 * u)
                sparse = true;
            if (!sparse)
                break;
            u = o / 2;
        }
        ++rows;
        // The provisional ends centre a stretch of u pixels in the window: with b = 1000, c = 100
        // and u = 150 they are 1025 and 1175. The widening below replaces them with real ink ends.
        const int x1 = b + (2 * c - u) / 2;
        const int x2 = b + 2 * c - (2 * c - u) / 2;
        if (!run) {
            // A full list is emptied and the whole search given up, since CollectLongRuns passes
            // the -1 on and FindLongRuns then looks for no staves.
            if (list->header.count + 1 > capacity) {
                list->header.count = 0;
                return -1;
            }
            list->header.count += 1;
            run = &list->Run(list->header.count);
            *run = TLongRun();
            run->leftX = run->wideLeft = static_cast<int16_t>(x1);
            run->rightX = run->wideRight = static_cast<int16_t>(x2);
            // firstY keeps the first row of the run, while refY moves to the row with the most ink
            // in the window.
            run->leftY = run->rightY = run->refY = run->firstY = static_cast<int16_t>(r);
        } else if (u > run->wideRight - run->wideLeft) {
            run->leftX = run->wideLeft = static_cast<int16_t>(x1);
            run->rightX = run->wideRight = static_cast<int16_t>(x2);
            run->leftY = run->rightY = run->refY = static_cast<int16_t>(r);
        }
    }
    if (!run)
        return rows;
    // Follow the band outward from the window on both sides: the run met at `at`, or when that is shorter
    // than the window the longer of the runs at two probes nearer the window; one longer than the window
    // widens the long run to its ends on that row.
    auto widen = [&](RleRecord row, int r, int at, const std::initializer_list<int>& probes) {
        int end = 0;
        int t = BridgedInkRunLength(row, at, &end);
        for (int probe : probes) {
            if (t >= c)
                break;
            int e2 = 0;
            const int t2 = BridgedInkRunLength(row, probe, &e2);
            if (t2 > t)
                t = t2, end = e2;
        }
        // The bound is c, half the width of the central window; shorter ink leaves both ends as
        // they are.
        if (t <= c)
            return;
        if (end - t < run->leftX) {
            run->leftX = static_cast<int16_t>(end - t);
            run->leftY = static_cast<int16_t>(r);
        }
        if (end > run->rightX) {
            run->rightX = static_cast<int16_t>(end);
            run->rightY = static_cast<int16_t>(r);
        }
    };
    for (int r = firstRow; r <= run->refY + U && r < H; ++r) {
        RleRecord row = rle_.GetRow(r);
        widen(row, r, b - U, {b - c / 4, b - c / 2});
        widen(row, r, b + 2 * c + U, {b + 2 * c + c / 4, b + 2 * c + c / 2});
    }
    // Neither end can lie above firstY here, so the product is positive just when both ends sit
    // lower than the reference rows. With both references at 100, ends at 103 and 102 and U = 4,
    // the product 6 moves the references to 102.
    if ((run->leftY - run->refY) * (run->rightY - run->firstY) >= U)
        run->refY = run->firstY = static_cast<int16_t>((run->leftY + run->rightY) / 2);
    return rows;
}

// Length of the unbroken ink run containing x, with its end in *end, so that the caller gets the
// start as end minus length. Both are 0 for white, a missing row or an x off the page.
int CStaveStage::InkRunLengthAt(RleRecord row, int x, int* end) const {
    *end = 0;
    const int W = Width();
    if (!row || x < 0 || x >= W)
        return 0;
    int16_t start = static_cast<int16_t>(x);
    int16_t stop = 0;
    if (CRleImage::FindRunInLine(&start, &stop, row, W) != kRunInk)
        return 0;
    *end = stop;
    return stop - start;
}

// Like InkRunLengthAt, but joins neighbouring runs across narrow gaps, so that a staff line broken
// by the scan still measures as one. The limits scale with the resolution: at 400 dpi A is 50, F
// is 25 and A / 4 is 12.
int CStaveStage::BridgedInkRunLength(RleRecord row, int x, int* end) const {
    *end = 0;
    const int W = Width();
    if (!row || x < 0 || x >= W)
        return 0;
    const RowRuns runs = InkRuns(row);
    const uint16_t* p = runs.pairs;
    const int n = runs.count;
    if (n == 0 || x < p[0])
        return 0;
    auto s = [&](int k) { return static_cast<int>(p[2 * k]); };
    auto e = [&](int k) { return static_cast<int>(p[2 * k + 1]); };
    auto len = [&](int k) { return e(k) - s(k); };
    // k: the run containing x, or the run before the gap containing x.
    int k = 0;
    while (k + 1 < n && s(k + 1) <= x)
        ++k;
    const bool inRun = x < e(k);
    const int A = dpi_ / 8;
    const int F = A / 2;
    if (!inRun) {
        if (k + 1 >= n || k == 0)
            return 0; // after the last run, or between the first two
        const int g = s(k + 1) - e(k);
        if (g >= A / 4)
            return 0;
        // For an x in a gap, both neighbours must be at least twice as long as the gap. At 400 dpi
        // a gap of 10 between runs of 30 and 40 gives 80; between runs of 15 it gives 0.
        if (len(k) >= 2 * g && len(k + 1) >= 2 * g) {
            const int joined = e(k + 1) - s(k);
            if (joined >= 4 * g) {
                *end = std::min(e(k + 1), W);
                return joined;
            }
        }
        return 0;
    }
    // The joining below reads two runs on either side of k, so a run nearer the ends of the row is
    // returned unjoined.
    if (k <= 1 || n - 1 - k < 2) {
        *end = std::min(e(k), W);
        return *end - s(k);
    }
    if (len(k) > A) {
        *end = std::min(e(k), W);
        return *end - s(k);
    }
    int start = s(k);
    int stop = e(k);
    int gaps = 0;
    int inkTotal = len(k);
    const int g1 = s(k) - e(k - 1);
    gaps += g1;
    // Each gap must be less than twice the length of the runs beside it. The second run out is
    // reached only through the first, and on this side the first must itself be at least F long.
    if (g1 < F && g1 < 2 * len(k) && g1 < 2 * len(k - 1)) {
        start = s(k - 1);
        inkTotal += len(k - 1);
        const int g0 = s(k - 1) - e(k - 2);
        if (len(k - 1) >= F && g0 < F && g0 < 2 * len(k - 1)) {
            start = s(k - 2);
            inkTotal += len(k - 2);
            gaps += g0;
        }
    }
    const int g2 = s(k + 1) - e(k);
    if (g2 < A / 4 && g2 < 2 * len(k) && g2 < 2 * len(k + 1)) {
        stop = e(k + 1);
        inkTotal += len(k + 1);
        gaps += g2;
        const int g3 = s(k + 2) - e(k + 1);
        if (len(k + 2) >= F && g3 < 2 * len(k + 1) && g3 < F && g3 < 2 * len(k + 2)) {
            stop = e(k + 2);
            inkTotal += len(k + 2);
            gaps += g3;
        }
    }
    // When the gaps counted come to as much as the ink, the pieces are taken for separate marks
    // and the run at x stands alone.
    if (gaps >= inkTotal) {
        start = s(k);
        stop = e(k);
    }
    stop = std::min(stop, W);
    *end = stop;
    return std::max(0, stop - start);
}

// Walks row by row up or down from a line's end and, on each row, pushes x outward as long as a
// probe meets ink reaching further. The row changes only together with x, so the result is the
// outermost point and the row it was reached on, or the given end when nothing was gained.
TLinePoint CStaveStage::FollowLineEnd(TLinePoint end, bool right, int direction,
                                      const TFollowRule& rule) const {
    const int out = right ? 1 : -1;
    auto beyond = [&](int a, int b) { return right ? a > b + rule.margin : a < b - rule.margin; };
    int x = end.x;
    int y = end.y;
    for (int i = 0; i < rule.rows; ++i) {
        const int row = end.y + direction * i;
        if (row < 0 || row >= Height())
            break;
        const RleRecord record = rle_.GetRow(row);
        for (;;) {
            int outer = x;
            auto carries = [&](int at, int minimum, bool bridged) {
                int stop = 0;
                const int length =
                    bridged ? BridgedInkRunLength(record, at, &stop) : InkRunLengthAt(record, at, &stop);
                const int reach = right ? stop : stop - length;
                // With eachMustReach, a run that gains nothing is rejected here and the next probe
                // is tried; without it, the first run long enough decides and may end the row.
                if (length <= minimum || (rule.eachMustReach && !beyond(reach, x)))
                    return false;
                outer = reach;
                return true;
            };
            bool found = carries(x - out * rule.inset, rule.firstMinimum, false);
            for (int k = 0; k < rule.probeCount && !found; ++k)
                found = carries(x + out * rule.probes[k].offset, rule.probes[k].minimum, rule.bridged);
            if (!found || !beyond(outer, x))
                break;
            x = outer;
            y = row;
        }
    }
    return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

// Side 2 is the right end, any other value the left. A line may slope either way, so both
// directions are followed and the one reaching further out wins, downward on a tie. Returns 1 when
// the end moved.
int CStaveStage::ExtendLongRunEnd(TLongRun* run, int side) {
    const int S = sixthInch_;
    const bool right = side == 2;
    const TLinePoint start =
        right ? TLinePoint{run->rightX, run->rightY} : TLinePoint{run->leftX, run->leftY};
    const TFollowRule rule{lineUnit_, 0, S / 2, {{S / 2, S / 2}, {S, S}}, 2, false, 0, true};
    const TLinePoint up = FollowLineEnd(start, right, -1, rule);
    const TLinePoint down = FollowLineEnd(start, right, 1, rule);
    const TLinePoint reached = (right ? up.x > down.x : up.x < down.x) ? up : down;
    if (reached.x == start.x)
        return 0;
    if (right) {
        run->rightX = reached.x;
        run->rightY = reached.y;
    } else {
        run->leftX = reached.x;
        run->leftY = reached.y;
    }
    return 1;
}

// Bit 1 of `which` selects the right ends and bit 2 the left. The mean length, from which
// FindLongRuns derives its cuts, is refreshed only when some end moved.
int CStaveStage::ExtendLongRunEnds(TLongRunList* list, int which) {
    int moved = 0;
    for (int i = 1; i < list->header.count; ++i) {
        TLongRun& run = list->Run(i);
        if (which & 1)
            moved |= ExtendLongRunEnd(&run, 2);
        if (which & 2)
            moved |= ExtendLongRunEnd(&run, 0);
    }
    if (moved && list->header.count > 0) {
        long sum = 0;
        for (int i = 1; i < list->header.count; ++i)
            sum += RunLength(list->Run(i));
        list->header.meanLength = static_cast<int16_t>(sum / list->header.count);
    }
    return moved;
}

// Compacts the list in place in its order, keeping runs strictly longer than the minimum. With
// none left the count is 1, which the loops from 1 read as empty.
void CStaveStage::DropShortLongRuns(TLongRunList* list, int minimumLength) {
    int kept = 0;
    for (int i = 1; i < list->header.count; ++i)
        if (RunLength(list->Run(i)) > minimumLength)
            list->Run(++kept) = list->Run(i);
    list->header.count = static_cast<int16_t>(kept + 1);
}

// Estimates from the commonest distance between neighbouring runs, both longer than a quarter of
// the width. Returns that distance less about a quarter of itself, so 24 gives 18, or 0 when no
// pair qualifies.
int CStaveStage::EstimateStaffSpace(const TLongRunList* list) const {
    const int U = lineUnit_;
    const int W = Width();
    struct Cluster {
        int value;
        int count;
    };
    Cluster clusters[20];
    int used = 0;
    for (int i = 1; i + 1 < list->header.count; ++i) {
        const TLongRun& a = list->Run(i);
        const TLongRun& b = list->Run(i + 1);
        if (RunLength(a) <= W / 4 || RunLength(b) <= W / 4)
            continue;
        const int e = ((b.leftY - a.leftY) + (b.rightY - a.rightY)) / 2;
        if (!(U < e && e < dpi_ / 8))
            continue;
        bool joined = false;
        for (int k = 0; k < used && !joined; ++k)
            if (std::abs(clusters[k].value - e) <= (U + 1) / 2) {
                clusters[k].count += 1;
                // The value drifts to the rounded middle of itself and the new distance, so later
                // pairs weigh more: 20 joined by 23 becomes 22.
                clusters[k].value = (clusters[k].value + e + 1) / 2;
                joined = true;
            }
        if (!joined && used < 20)
            clusters[used++] = {e, 1};
    }
    // Sorted by value so that, with the strict comparison below, the smallest distance wins among
    // equally common ones.
    std::sort(clusters, clusters + used,
              [](const Cluster& a, const Cluster& b) { return a.value < b.value; });
    int best = -1;
    for (int k = 0; k < used; ++k)
        if (clusters[k].value + (clusters[k].value + 1) / 2 > U &&
            (best < 0 || clusters[k].count > clusters[best].count))
            best = k;
    if (best < 0)
        return 0;
    const int v = clusters[best].value;
    return v - (v + 2) / 4;
}

// Reduces runs lying too close together to be separate lines to the longest of them. The distance
// required is the estimated staff space less lineUnit_, or a value from the resolution when there
// is no estimate: 11 at 300 dpi and 14 at 600.
int CStaveStage::MergeCloseLongRuns(TLongRunList* list) {
    const int U = lineUnit_;
    const int dpi = dpi_;
    int t;
    const int b = EstimateStaffSpace(list);
    if (b != 0) {
        list->header.staffSpace = static_cast<int16_t>(b);
        t = b - U;
    } else {
        int d;
        if (dpi > 512)
            d = (dpi >> 6) & ~7;
        else if (dpi >= 306)
            d = (dpi >> 6) & ~3;
        else if (dpi >= 206)
            d = 0;
        else
            d = -2;
        t = dpi / 128 + dpi / 32 - d;
        list->header.staffSpace = static_cast<int16_t>(t);
    }
    const int m = std::max(t - t / 4, 5);
    // Without this return an empty list would leave with a count of 2, as the merging takes run 1
    // as kept.
    if (list->header.count <= 1)
        return list->header.count;
    int kept = 1;
    for (int i = 2; i < list->header.count; ++i) {
        TLongRun& o = list->Run(kept);
        const TLongRun& n = list->Run(i);
        int score = 0;
        for (int d : {n.leftY - o.leftY, n.rightY - o.rightY, n.refY - o.refY}) {
            d = std::abs(d);
            score += d >= t ? 2 : (d >= m ? 1 : 0);
        }
        // Five of six points need two of the three distances at t or more and the third at least
        // m. With t = 14 and m = 11, distances of 15, 14 and 12 score 5 and stay apart; 15, 12 and
        // 12 score 4 and merge.
        if (score >= 5)
            list->Run(++kept) = n;
        else if (RunLength(n) > RunLength(o))
            o = n;
    }
    list->header.count = static_cast<int16_t>(kept + 1);
    return list->header.count;
}

// Finds the one or two commonest line spacings, then removes runs with no neighbour near. Returns
// the new count, which is 0 when nothing is kept, unlike in DropShortLongRuns.
int CStaveStage::ClusterLineSpacings(TLongRunList* list) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int dpi = dpi_;
    const int T = U > 2 ? U : 3;
    struct Cluster {
        int value;
        int members;
        long sum;
    };
    Cluster clusters[10];
    int used = 0;
    for (int i = 1; i + 1 < list->header.count; ++i) {
        const TLongRun& a = list->Run(i);
        const TLongRun& b = list->Run(i + 1);
        const int d[3] = {b.leftY - a.leftY, b.rightY - a.rightY, b.refY - a.refY};
        const int pairMean = (d[0] + d[1] + d[2] + 1) / 3;
        int k = 0;
        // A pair joins a cluster only if its distances at the left end, the right end and the
        // reference row all agree with it, which keeps out pairs that are not parallel.
        for (; k < used; ++k)
            if (std::abs(d[0] - clusters[k].value) <= T && std::abs(d[1] - clusters[k].value) <= T &&
                std::abs(d[2] - clusters[k].value) <= T)
                break;
        if (k < used) {
            clusters[k].members += 1;
            clusters[k].sum += pairMean;
            clusters[k].value =
                static_cast<int>((clusters[k].sum + clusters[k].members / 2) / clusters[k].members);
            continue;
        }
        if (used < 10) {
            k = used++;
        } else {
            // With all ten clusters in use, the one with the fewest members, the earliest on a
            // tie, gives way to the new spacing.
            k = 0;
            for (int j = 1; j < used; ++j)
                if (clusters[j].members < clusters[k].members)
                    k = j;
        }
        clusters[k] = {pairMean, 1, pairMean};
    }
    int leader = -1;
    int runnerUp = -1;
    for (int k = 0; k < used; ++k) {
        if (leader < 0 || clusters[k].members >= clusters[leader].members) {
            runnerUp = leader;
            leader = k;
        } else if (runnerUp < 0 || clusters[k].members >= clusters[runnerUp].members) {
            runnerUp = k;
        }
    }
    list->header.lineSpacing = 0;
    // More than four members are asked for because a single five-line stave yields just four
    // spacings.
    if (leader >= 0 && clusters[leader].members > 4 && U < clusters[leader].value &&
        clusters[leader].value < S)
        list->header.lineSpacing = static_cast<int16_t>(clusters[leader].value);
    if (leader >= 0 && runnerUp >= 0 && clusters[runnerUp].members > 4 && U < clusters[runnerUp].value &&
        clusters[runnerUp].value < S)
        list->header.smallSpacing =
            static_cast<int16_t>(std::min(clusters[leader].value, clusters[runnerUp].value));

    // Drop isolated runs: text lines, slurs and the like far from any other run.
    const int E = std::max<int>(list->header.lineSpacing, dpi / 8) + dpi / 16;
    std::vector<TLongRun> runs;
    for (int i = 1; i < list->header.count; ++i)
        runs.push_back(list->Run(i));
    size_t first = 0;
    while (first + 1 < runs.size() && runs[first + 1].refY - runs[first].refY > E)
        ++first;
    // The loop above stops at the last run only when that one is isolated too, so it is dropped
    // with the rest. A list of a single run is emptied by the test below.
    if (first + 1 == runs.size() && runs.size() > 1)
        ++first;
    std::vector<TLongRun> kept;
    for (size_t i = first; i < runs.size(); ++i) {
        const bool farAbove = i == first || runs[i].refY - runs[i - 1].refY > E;
        const bool farBelow = i + 1 == runs.size() || runs[i + 1].refY - runs[i].refY > E;
        if (!(farAbove && farBelow))
            kept.push_back(runs[i]);
    }
    for (size_t i = 0; i < kept.size(); ++i)
        list->Run(static_cast<int>(i) + 1) = kept[i];
    list->header.count = kept.empty() ? 0 : static_cast<int16_t>(kept.size() + 1);
    return list->header.count;
}

} // namespace recognition
