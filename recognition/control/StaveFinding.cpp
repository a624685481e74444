// Stave finding: from the cleaned long runs to the stave records of the page.
#include "recognition/control/RecognitionStrings.h"
#include "recognition/control/StaveStage.h"

#include "platform/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace recognition {

namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;
// Rounds of moving a stave's ends outward before its end is taken as found.
constexpr int kEndRounds = 5;

// Slope of a long run in 1/1024: (dy * 65536 / dx) >> 6.
int RunSlope(const TLongRun& run) {
    const int dx = run.rightX - run.leftX;
    if (dx == 0)
        return 0;
    return static_cast<int>((static_cast<int64_t>(run.rightY - run.leftY) * 65536 / dx) >> 6);
}

// The rise that a slope (1/1024) gives between the centres of two runs, rounded to nearest. Centres are
// given as the sum of the widest row's two ends, hence the extra factor two.
int SlopeCorrection(int slope, int centreSumFrom, int centreSumTo) {
    const int64_t p = static_cast<int64_t>(slope) * (centreSumTo - centreSumFrom);
    return static_cast<int>(p > 0 ? (p + 1024) / 2048 : (p - 1024) / 2048);
}

int Abs(int v) {
    return v < 0 ? -v : v;
}

// Slope of the segment between two points in 1/1024.
int SegmentSlope(int x0, int y0, int x1, int y1) {
    if (x1 == x0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(y1 - y0) * 1024 / (x1 - x0));
}
int SegmentSlope(const TLinePoint& from, const TLinePoint& to) {
    return SegmentSlope(from.x, from.y, to.x, to.y);
}

// A line of four points at the given x, all at one height.
TCandidateLine FlatLine(const int (&xs)[4], int y, int width) {
    TCandidateLine line;
    line.first = TCandidateLine::kFreshFirst;
    line.end = TCandidateLine::kFreshEnd;
    for (int k = 0; k < 4; ++k)
        line.points[line.first + k] = {static_cast<int16_t>(std::clamp(xs[k], 0, std::max(width - 1, 0))),
                                       static_cast<int16_t>(y)};
    return line;
}

} // namespace

TCandidateLine CStaveStage::MakeLine(const TLongRun& run, int runIndex, int extension) const {
    const int W = Width();
    int lx = run.leftX;
    if (run.wideLeft <= run.leftX + extension / 2)
        lx -= extension;
    int rx = run.rightX;
    if (run.wideRight >= run.rightX - extension / 2)
        rx += extension;
    auto clampX = [&](int x) { return static_cast<int16_t>(std::clamp(x, 0, std::max(W - 1, 0))); };
    TCandidateLine line;
    line.first = TCandidateLine::kFreshFirst;
    line.end = TCandidateLine::kFreshEnd;
    line.run = static_cast<int16_t>(runIndex);
    line.slope = run.slope;
    TLinePoint* p = line.points + line.first;
    p[0] = {clampX(lx), run.leftY};
    p[1] = {clampX(run.wideLeft), run.refY};
    p[2] = {clampX(run.wideRight), run.refY};
    p[3] = {clampX(rx), run.rightY};
    return line;
}

int CStaveStage::LineYAt(int x, const TCandidateLine& line) {
    const int n = line.Count();
    if (n <= 0)
        return 0;
    if (x <= line.Point(0).x)
        return line.Point(0).y;
    if (x >= line.Point(n - 1).x)
        return line.Point(n - 1).y;
    for (int k = 0; k + 1 < n; ++k) {
        const TLinePoint& a = line.Point(k);
        const TLinePoint& b = line.Point(k + 1);
        if (x >= a.x && x <= b.x) {
            if (b.x == a.x)
                return a.y;
            return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
        }
    }
    return line.Point(n - 1).y;
}

int CStaveStage::FindStaves(TLongRunList* list) {
    const int S = sixthInch_;
    *page_ = TPageRecord();
    int prevY = 0;
    int stored = 0;
    auto extendSide = [&](TStaveCandidate* c, int side) {
        ExtendLinesOutward(c, side);
        CollectEndModes(c, side);
    };
    for (int i = 1; i < list->header.count - 2; ++i) {
        if (list->Run(i).refY < prevY + S - S / 4)
            continue;
        TStaveCandidate candidate;
        const int taken = BuildStaveCandidate(i, &candidate, list);
        if (taken == 0)
            continue;
        TStaveCandidate* c = &candidate;
        CollectEndModes(c, kLeft);
        CollectEndModes(c, kRight);
        TrimAndPadLines(c, true);
        extendSide(c, kLeft);
        extendSide(c, kRight);
        TrimAndPadLines(c, false);

        const int reachedLeft = ReachStaveEnds(c, 0, kLeft);
        extendSide(c, kLeft);
        const int reachedRight = ReachStaveEnds(c, 0, kRight);
        extendSide(c, kRight);
        TrimAndPadLines(c, false);
        CollectEndModes(c, kLeft);
        CollectEndModes(c, kRight);

        if (!reachedLeft)
            RetryStaveEnd(c, kLeft, 0, true);
        RetryStaveEnd(c, kLeft, 1, false);
        if (!reachedRight)
            RetryStaveEnd(c, kRight, 0, true);
        RetryStaveEnd(c, kRight, 1, false);
        if (stored >= kMaxStaves) {
            AddNotice(kIdsTooManyStaves,
                      platform::FormatString(kIdsTooManyStaves, {std::to_string(kMaxStaves)}),
                      kCaptionWarning);
            break;
        }
        TrimAndPadLines(c, false);
        if (StoreStave(page_, c)) {
            ++stored;
            i += taken - 1;
        }
        prevY = list->Run(std::min(i, list->header.count - 1)).refY;
    }
    RefineStaveEnds(page_);
    GetSystems();
    RemoveOutOfOrderSamples();
    page_->skew = MeasureSkew();
    SplitStavesAtGaps();
    return stored;
}

// Moves one side's end of a candidate out until a probe there meets the stave's end, for a few rounds:
// with `extend` each round first follows the lines' ink outward. On the left a round that leaves the
// outermost end where it was also ends the search; the right side runs its rounds until a probe meets it.
void CStaveStage::RetryStaveEnd(TStaveCandidate* candidate, int side, int probe, bool extend) {
    for (int round = 0; round < kEndRounds; ++round) {
        const int before = candidate->ends[side][0].x;
        if (extend)
            ExtendLinesOutward(candidate, side);
        const int reached = ReachStaveEnds(candidate, probe, side);
        CollectEndModes(candidate, side);
        if (reached || (side == kLeft && candidate->ends[side][0].x == before))
            break;
    }
}

namespace {

// A run steeper than this (in 1/1024, a sixteenth) is no stave line.
constexpr int kSteepSlope = 64;
// The first two runs of a stave agree in slope within this (1/1024); runs whose ends lie more than four S
// apart measure their slopes over different stretches and are allowed more.
constexpr int kPairSlopeTolerance = 5;
constexpr int kFarPairSlopeTolerance = 9;
constexpr int kFarPairSixths = 4;
// A later run follows the stave's slope within this (1/1024) to be taken at a spacing's distance.
constexpr int kFollowSlopeTolerance = 15;
// The spacings of the next runs' left ends gather in at most this many clusters of a U's width; a cluster
// of kSettledMembers stops the count, and one of kTrustedMembers sets the spacing.
constexpr int kSpacingClusters = 20;
constexpr int kSettledMembers = 5;
constexpr int kTrustedMembers = 4;
// The lines from the long runs go from entry 4, leaving room for up to three found above; the runs fill
// entries up to 13, and lines found by scanning below stop at entry 10.
constexpr int kFirstRunEntry = 4;
constexpr int kLastRunEntry = 13;
constexpr int kLastScannedEntry = 10;

// The spacing bounds a stave's lines are held to: the least and the most distance between two lines.
struct TSpacingBounds {
    int least = 0;
    int most = 0;
};

// The spacing most common among the left ends of the runs from `first`, while they stay within twice the
// most: when enough runs share it, it narrows the bounds to a U either side of it.
void NarrowToCommonSpacing(const TLongRunList& list, int first, int unit, TSpacingBounds& bounds) {
    struct TCluster {
        int value, members, sum;
    };
    TCluster clusters[kSpacingClusters];
    int used = 0;
    const int count = list.header.count;
    for (int j = first; j + 1 < count; ++j) {
        const int d = list.Run(j + 1).leftY - list.Run(j).leftY;
        if (d >= 2 * bounds.most)
            break;
        int k = 0;
        while (k < used && Abs(d - clusters[k].value) > unit)
            ++k;
        if (k < used) {
            TCluster& cluster = clusters[k];
            cluster.members += 1;
            cluster.sum += d;
            cluster.value = (cluster.sum + cluster.members / 2) / cluster.members;
            if (cluster.members >= kSettledMembers)
                break;
        } else {
            if (used == kSpacingClusters)
                break;
            clusters[used++] = {d, 1, d};
        }
    }
    int best = -1;
    for (int k = 0; k < used; ++k)
        if (best < 0 || clusters[k].members > clusters[best].members)
            best = k;
    if (best >= 0 && clusters[best].members >= kTrustedMembers) {
        const int common = clusters[best].value;
        if (common - unit >= bounds.least)
            bounds.least = common - unit;
        bounds.most = std::min(bounds.most, common + unit);
    }
}

// The least spacing is the small spacing the runs show (else the staff space); the most is twice that or
// the dominant line spacing, each with a little slack for the resolution.
TSpacingBounds SpacingBounds(const TLongRunList& list, int first, int unit, int dpi) {
    const TLongRunHeader& header = list.header;
    TSpacingBounds bounds;
    bounds.least = header.smallSpacing ? header.smallSpacing : header.staffSpace;
    bounds.most = std::max(dpi / 64 + 2 * bounds.least, (dpi >= 192 ? dpi / 64 : 3) + header.lineSpacing);
    NarrowToCommonSpacing(list, first, unit, bounds);
    return bounds;
}

// Whether two runs may start a stave: both nearly level and of about one slope.
bool IsStartingPair(const TLongRun& a, const TLongRun& b, int slopeA, int slopeB, int sixthInch) {
    if (Abs(slopeA) >= kSteepSlope || Abs(slopeB) >= kSteepSlope)
        return false;
    const int far = kFarPairSixths * sixthInch;
    const bool farApart = Abs(a.leftX - b.leftX) > far || Abs(a.rightX - b.rightX) > far;
    return Abs(slopeA - slopeB) < (farApart ? kFarPairSlopeTolerance : kPairSlopeTolerance);
}

} // namespace

void CStaveStage::TakeLine(TLineWalk& walk, const TLongRun& run, int index) const {
    walk.entries[kFirstRunEntry + walk.lines] = MakeLine(run, index, sixthInch_);
    ++walk.lines;
    walk.lastY = run.refY;
    walk.lastCentre = run.wideLeft + run.wideRight;
}

// One run below the last line: taken when it lies a spacing below along the stave's slope, or a spacing
// below by its own height; at two spacings the row scan looks for the line between. Answers false when
// the run is too far or too steep to belong to the stave.
bool CStaveStage::FollowRun(TLineWalk& walk, TLongRun& run, int index, int least) {
    const int distance = run.refY - walk.lastY;
    if (distance > 2 * walk.spacing + least / 4)
        return false;
    const int slope = RunSlope(run);
    if (Abs(slope) >= kSteepSlope)
        return false;
    run.slope = static_cast<int16_t>(slope);
    const int correction = SlopeCorrection(walk.slope, walk.lastCentre, run.wideLeft + run.wideRight);
    const int h = distance - correction;
    int& v = walk.spacing;
    if (Abs(slope - walk.slope) <= kFollowSlopeTolerance && Abs(h - v) <= least / 4 + 1) {
        v = (h + v) / 2;
    } else if (Abs(distance - 2 * v - correction) > least / 4 + 2) {
        if (Abs(distance - v) > least / 2 + 1)
            return true;
        v = (distance + v - correction) / 2;
    } else {
        // Two spacings below: look for the line in between.
        const int rows = least / 2 + 1;
        TLongRunList scratch;
        if (ScanForLine(walk.lastY + v - least / 4, rows, sixthInch_, Width() / 2, &scratch) < rows) {
            TakeLine(walk, scratch.Run(1), 0);
            v = (h + v) / 3;
            if (kFirstRunEntry + walk.lines > kLastRunEntry)
                return true;
        } else if (h - v > least / 2 + 1) {
            return true;
        } else {
            v = (h + v) / 2;
        }
    }
    TakeLine(walk, run, index);
    ++walk.listRuns;
    return true;
}

// Lines above the first and below the last that the long runs missed, found by scanning rows a spacing
// out, while they stay on the page.
void CStaveStage::AddMissedLines(TStaveCandidate* candidate, int least) {
    const int U = lineUnit_;
    const int v = candidate->spacing;
    TCandidateLine* entries = candidate->lines;
    const int rows = least / 2 + 2;
    TLongRunList scratch;
    for (int entry = kFirstRunEntry - 1; entry >= 1; --entry) {
        const int y = entries[entry + 1].MiddleY() - least / 4 - v;
        if (y < U)
            break;
        scratch = TLongRunList();
        if (ScanForLine(y, rows, sixthInch_, Width() / 2, &scratch) >= rows)
            break;
        entries[entry] = MakeLine(scratch.Run(1), 0, sixthInch_);
        candidate->first = static_cast<int16_t>(entry);
    }
    for (int entry = candidate->end; entry <= kLastScannedEntry; ++entry) {
        const int y = entries[entry - 1].MiddleY() + v - least / 4;
        if (y + least + 4 > Height())
            break;
        scratch = TLongRunList();
        if (ScanForLine(y, rows, sixthInch_, Width() / 2, &scratch) >= rows)
            break;
        entries[entry] = MakeLine(scratch.Run(1), 0, sixthInch_);
        candidate->end = static_cast<int16_t>(entry + 1);
    }
}

int CStaveStage::BuildStaveCandidate(int first, TStaveCandidate* candidate, TLongRunList* list) {
    const int count = list->header.count;
    *candidate = TStaveCandidate();
    if (first + 1 >= count)
        return 0;
    const TSpacingBounds bounds = SpacingBounds(*list, first, lineUnit_, dpi_);

    TLongRun& a = list->Run(first);
    TLongRun& b = list->Run(first + 1);
    const int slopeA = RunSlope(a);
    const int slopeB = RunSlope(b);
    if (!IsStartingPair(a, b, slopeA, slopeB, sixthInch_))
        return 0;
    a.slope = static_cast<int16_t>(slopeA);
    b.slope = static_cast<int16_t>(slopeB);

    TLineWalk walk;
    walk.entries = candidate->lines;
    walk.slope = (slopeA + slopeB) / 2;
    walk.entries[kFirstRunEntry] = MakeLine(a, first, sixthInch_);
    walk.entries[kFirstRunEntry + 1] = MakeLine(b, first + 1, sixthInch_);
    walk.lastY = b.refY;
    walk.lastCentre = b.wideLeft + b.wideRight;
    walk.spacing = b.refY - a.refY - SlopeCorrection(walk.slope, a.wideLeft + a.wideRight, walk.lastCentre);
    // The first two runs' distance must be a spacing the bounds allow (the most with a quarter U of slack).
    const int firstSpacing = walk.spacing;
    if (!(firstSpacing < bounds.least || firstSpacing > bounds.most + (lineUnit_ + 2) / 4)) {
        for (int j = first + 2; j < count && kFirstRunEntry + walk.lines <= kLastRunEntry; ++j)
            if (!FollowRun(walk, list->Run(j), j, bounds.least))
                break;
    }
    if (walk.lines <= 2 || walk.spacing <= 0)
        return 0;
    candidate->spacing = static_cast<int16_t>(walk.spacing);
    candidate->first = kFirstRunEntry;
    candidate->end = static_cast<int16_t>(kFirstRunEntry + walk.lines);
    AddMissedLines(candidate, bounds.least);
    return walk.lines >= 3 ? walk.listRuns : 0;
}

int CStaveStage::ScanForLine(int y, int rows, int halfWindow, int windowLeft, TLongRunList* scratch) {
    int scanned = 0;
    for (; scanned < rows; ++scanned) {
        const int row = y + scanned;
        if (row < 0)
            continue;
        if (row >= Height())
            return rows;
        scratch->header.count = 0;
        TrackLongRun(row, scratch, halfWindow, windowLeft, 1);
        if (scratch->header.count > 0)
            return scanned;
    }
    return rows;
}

void CStaveStage::CollectEndModes(TStaveCandidate* candidate, int side) {
    const int b = (lineUnit_ + 1) / 2 + 1;
    const bool left = side == kLeft;
    // On the left a cluster is named by the lowest line that ends in it, on the right by the line that
    // began it.
    TEndCluster outer{static_cast<int16_t>(left ? 32767 : 0), 0, 0};
    TEndCluster next = outer;
    auto further = [&](int a, int c) { return left ? a < c - b : a > c + b; };
    for (int e = candidate->first; e < candidate->end; ++e) {
        const TCandidateLine& line = candidate->lines[e];
        if (line.Count() <= 0)
            continue;
        const int16_t ex = left ? line.Front().x : line.Back().x;
        const auto index = static_cast<int16_t>(e);
        if (Abs(ex - outer.x) <= b) {
            ++outer.lines;
            if (left)
                outer.line = index;
        } else if (Abs(ex - next.x) <= b) {
            ++next.lines;
            if (left)
                next.line = index;
        } else if (further(ex, outer.x)) {
            next = outer;
            outer = {ex, 1, index};
        } else if (further(ex, next.x)) {
            next = {ex, 1, index};
        }
    }
    candidate->ends[side][0] = outer;
    candidate->ends[side][1] = next;
}

int CStaveStage::TrimAndPadLines(TStaveCandidate* candidate, bool pad) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int v = candidate->spacing;
    TCandidateLine* lines = candidate->lines;
    auto extent = [&](int e) { return lines[e].Back().x - lines[e].Front().x; };
    while (candidate->end - candidate->first > 5) {
        const int top = extent(candidate->first);
        const int bottom = extent(candidate->end - 1);
        if (top < bottom) {
            ++candidate->first;
        } else if (top == bottom && candidate->end - candidate->first > 7) {
            ++candidate->first;
            --candidate->end;
        } else {
            --candidate->end;
        }
    }
    // A copy of a line one spacing away: flat, across the middle of the line when it is level, else
    // across the page's middle.
    auto copyLine = [&](int from, int dy) {
        const TCandidateLine& source = lines[from];
        int lowest = 32767;
        int highest = -32768;
        for (int k = 0; k < source.Count(); ++k) {
            lowest = std::min<int>(lowest, source.Point(k).y);
            highest = std::max<int>(highest, source.Point(k).y);
        }
        const int m0 = source.points[TCandidateLine::kFreshFirst + 1].x;
        const int m1 = source.points[TCandidateLine::kFreshFirst + 2].x;
        const int level[4] = {W / 2 - 2 * v, W / 2 - v, W / 2 + v, W / 2 + 2 * v};
        const int sloped[4] = {m0 - U, m0, m1, m1 + U};
        return FlatLine(highest - lowest <= U ? level : sloped, source.MiddleY() + dy, W);
    };
    if (pad && v > 0) {
        while (candidate->end - candidate->first < 7) {
            bool added = false;
            const int firstEntry = candidate->first;
            if (firstEntry != 1 && lines[firstEntry].MiddleY() > U + v) {
                lines[firstEntry - 1] = copyLine(firstEntry, -v);
                --candidate->first;
                added = true;
            }
            const int lastEntry = candidate->end - 1;
            if (candidate->end - candidate->first < 7 && lastEntry < 12 &&
                lines[lastEntry].MiddleY() + v < H - U) {
                lines[lastEntry + 1] = copyLine(lastEntry, v);
                ++candidate->end;
                added = true;
            }
            if (!added)
                break;
        }
    }
    return candidate->end - candidate->first;
}

void CStaveStage::ExtendLinesOutward(TStaveCandidate* candidate, int side) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int dpi = dpi_;
    for (int e = candidate->first; e < candidate->end; ++e) {
        TCandidateLine& line = candidate->lines[e];
        if (line.Count() < 2)
            continue;
        for (int step = 0; step < 9; ++step) {
            TLinePoint moved;
            if (side == kLeft) {
                const int ox = line.Front().x;
                if (ox <= dpi / 64 + dpi / 128)
                    break;
                if (!MoveLineEnd(line, kLeft, &moved))
                    break;
                // A long step that bends the line keeps the old end as a point of its own.
                if (ox - moved.x > S && line.first > 0) {
                    const int before = SegmentSlope(line.Point(0), line.Point(1));
                    const int after = SegmentSlope(moved, line.Point(1));
                    if (Abs(before) > Abs(before - after))
                        --line.first;
                }
                line.Front() = moved;
            } else {
                const int ox = line.Back().x;
                if (!MoveLineEnd(line, kRight, &moved))
                    break;
                if (moved.x - ox >= U && line.end < TCandidateLine::kSlots)
                    ++line.end;
                line.Back() = moved;
            }
        }
    }
}

bool CStaveStage::MoveLineEnd(const TCandidateLine& line, int side, TLinePoint* moved) const {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int dpi = dpi_;
    const bool right = side == kRight;
    const int n = line.Count();
    if (n < 2)
        return false;
    const TLinePoint end = right ? line.Back() : line.Front();
    const TFollowRule rule{std::max(1, dpi / 32 - dpi / 128),
                           2,
                           dpi / 64,
                           {{S / 8, S / 2}, {S / 2, S / 2}, {S, S}},
                           3,
                           true,
                           dpi / 64,
                           false};
    const TLinePoint up = FollowLineEnd(end, right, -1, rule);
    const TLinePoint down = FollowLineEnd(end, right, 1, rule);
    auto beyond = [&](int a, int b) { return right ? a > b : a < b; };
    // A new end must keep to the slope of the line's end segment, unless it moved far.
    const int s = right ? SegmentSlope(line.Point(n - 2), end) : SegmentSlope(end, line.Point(1));
    auto acceptable = [&](const TLinePoint& p) {
        const int distance = Abs(p.x - end.x);
        const int slope = distance <= U ? 4095 : SegmentSlope(end, p);
        const int d = Abs(slope - s);
        return d < 15 || (distance > 2 * S && d < 63);
    };
    const bool upOk = acceptable(up);
    const bool downOk = acceptable(down);
    TLinePoint chosen;
    if (upOk && downOk)
        chosen = beyond(up.x, down.x) ? up : down;
    else if (upOk && beyond(up.x, down.x))
        chosen = up;
    else if (downOk && beyond(down.x, up.x))
        chosen = down;
    else
        return false;
    if (chosen.x == end.x)
        return false;
    *moved = chosen;
    return true;
}

int CStaveStage::FindBandNear(int* position, int* bandMaximum, int v, int profileMaximum, int threshold,
                              const int16_t* profile, int profileLength, int lineUnit) {
    int level = profileMaximum - (lineUnit == 1 ? 4 : 2 * lineUnit);
    const int step = std::max(1, v / 2);
    while (8 * v >= level && threshold + v / 2 < level) {
        int found = -1;
        for (int d = 0; d <= v / 2 && found < 0; ++d)
            for (int sign : {-1, 1}) {
                const int row = *position + sign * d;
                if (row >= 0 && row < profileLength && profile[row] > level) {
                    found = row;
                    break;
                }
                if (d == 0)
                    break;
            }
        if (found >= 0) {
            int a = found;
            int b = found;
            while (a > 0 && profile[a - 1] > level)
                --a;
            while (b + 1 < profileLength && profile[b + 1] > level)
                ++b;
            int high = 0;
            for (int r = a; r <= b; ++r)
                high = std::max<int>(high, profile[r]);
            *position = a;
            *bandMaximum = high;
            return b - a + 1;
        }
        level -= step;
    }
    return 0;
}

int CStaveStage::FindInkGap(int* position, int count, int direction, const int16_t* profile, int threshold,
                            int length) {
    // Walks from the stave side to the first stretch of `count` low columns; a column at or above the
    // threshold starts the count over, so that a speck in the margin does not end the gap.
    int start = -1;
    int run = 0;
    for (int i = *position; i >= 0 && i < length; i += direction >= 0 ? 1 : -1) {
        if (profile[i] < threshold) {
            if (run == 0)
                start = i;
            if (++run >= count) {
                *position = start;
                return 1;
            }
        } else {
            run = 0;
        }
    }
    return 0;
}

int CStaveStage::ImproveEnds(TStaveCandidate* candidate, TShortRect* box, int* x, int side) {
    const int U = lineUnit_;
    const int v = candidate->spacing;
    const int first = candidate->first;
    const int last = candidate->end - 1;
    const int refX = *x;
    TShortRect limited = ClippedBox(box->left, LineYAt(refX, candidate->lines[first]) - v / 4, box->right,
                                    LineYAt(refX, candidate->lines[last]) + v / 4 + 1);
    int low, high, mean;
    int16_t* profile = projection_.data();
    if (IsShortRectEmpty(&limited))
        return 0;
    ProfileColumnsOf(limited, &low, &high, &mean, profile);
    const int width = limited.right - limited.left;
    bool lowColumn = false;
    for (int i = 0; i < width; ++i)
        if (profile[i] < U)
            lowColumn = true;
    if (!lowColumn)
        return 0;
    int position = side == kLeft ? width - 1 : 0;
    if (!FindInkGap(&position, std::max(2, v / 2), side == kLeft ? -1 : 1, profile, std::max(U, 2), width))
        return 0;
    const int newX = limited.left + position;
    TEndCluster& outer = candidate->ends[side][0];
    const TEndCluster& next = candidate->ends[side][1];
    const bool beyondOuter = side == kLeft ? newX < outer.x : newX > outer.x;
    if (beyondOuter && next.lines > 0)
        outer = next;
    outer.x = static_cast<int16_t>(newX);
    if (outer.line >= first && outer.line <= last) {
        TCandidateLine& line = candidate->lines[outer.line];
        (side == kLeft ? line.Front() : line.Back()).x = static_cast<int16_t>(newX);
    }
    if (side == kLeft)
        *box = ClippedBox(newX - 2 * v, box->top - v / 2, newX + 6 * v, box->bottom + v / 2);
    else
        *box = ClippedBox(newX - 6 * v, box->top - v / 2, newX + 2 * v, box->bottom + v / 2);
    *x = newX;
    return 1;
}

namespace {

// The first probe looks 4 spacings either side of a point 2 spacings inward of the line's end; a later
// probe is centred on the end itself, and grows half a spacing up and down when no better end is seen.
constexpr int kProbeHalfWidthSpacings = 4;
constexpr int kFirstProbeInsetSpacings = 2;
// The probe reaches 2 spacings above the top line and below the bottom one.
constexpr int kProbeMarginSpacings = 2;
// The column profile of a later probe fits this buffer; a wider probe skips the solid-block test.
constexpr int kProbeColumnsLimit = 4096;
// More than five bands in a row are more than a stave's lines: the thinnest outer ones go first.
constexpr int kStaveLines = 5;
// On the left, a line whose first segment is longer than 16 spacings is cut back to 16 (or loses its first
// point, when under 17).
constexpr int kLongSegmentSpacings = 16;
constexpr int kCutSegmentSpacings = 17;

} // namespace

// Where the probe of a side's end looks, from the line whose end stands outermost: answers false when the
// candidate has no lines, spacing or reference line to probe from, or the probe falls off the page.
bool CStaveStage::PlaceEndProbe(TStaveCandidate* candidate, int probe, int side, TEndProbe& at) {
    const int v = candidate->spacing;
    const int first = candidate->first;
    const int end = candidate->end;
    if (v <= 0 || end - first <= 0)
        return false;
    at.refIndex = candidate->ends[side][0].line;
    if (at.refIndex < first || at.refIndex >= end)
        at.refIndex = first;
    const TCandidateLine& ref = candidate->lines[at.refIndex];
    if (ref.Count() < 2)
        return false;
    const TLinePoint refEnd = side == kLeft ? ref.Front() : ref.Back();
    at.x = refEnd.x;
    at.y = refEnd.y;
    const int top = at.y - (at.refIndex - first) * v - kProbeMarginSpacings * v;
    const int bottom = at.y + (end - 1 - at.refIndex) * v + kProbeMarginSpacings * v;
    const int half = kProbeHalfWidthSpacings * v;
    if (probe == 0) {
        const int inset = side == kLeft ? kFirstProbeInsetSpacings * v : -kFirstProbeInsetSpacings * v;
        at.box = ClippedBox(at.x - half + inset, top, at.x + half + inset, bottom);
    } else {
        at.box = ClippedBox(at.x - half, top, at.x + half, bottom);
        if (!ImproveEnds(candidate, &at.box, &at.x, side))
            at.box = ClippedBox(at.box.left, at.box.top - v / 2, at.box.right, at.box.bottom + v / 2);
    }
    return !IsShortRectEmpty(&at.box);
}

// Per line, the band of ink found near where the line is expected in the probe's row profile: from the
// reference line outward, each expected a spacing beyond the last band found.
void CStaveStage::FindEndBands(const TStaveCandidate& candidate, TEndProbe& at) {
    const int v = candidate.spacing;
    int16_t* profile = projection_.data();
    int low, high, mean;
    ProfileRowsOf(at.box, &low, &high, &mean, profile);
    const int threshold = mean - low / 4;
    const int length = at.box.bottom - at.box.top;
    std::fill(at.foundY, at.foundY + kCandidateEntries, -1);
    std::fill(at.bandMax, at.bandMax + kCandidateEntries, -1);
    auto search = [&](int e, int expected) {
        int position = expected - at.box.top;
        int maximum = 0;
        if (FindBandNear(&position, &maximum, v, high, threshold, profile, length, lineUnit_) > 0) {
            at.foundY[e] = at.box.top + position;
            at.bandMax[e] = maximum;
        }
    };
    search(at.refIndex, at.y);
    const int start = at.foundY[at.refIndex] >= 0 ? at.foundY[at.refIndex] : at.y;
    int expected = start;
    for (int e = at.refIndex - 1; e >= candidate.first; --e) {
        expected -= v;
        search(e, expected);
        if (at.foundY[e] >= 0)
            expected = at.foundY[e];
    }
    expected = start;
    for (int e = at.refIndex + 1; e < candidate.end; ++e) {
        expected += v;
        search(e, expected);
        if (at.foundY[e] >= 0)
            expected = at.foundY[e];
    }
}

// The lines' ink runs on past the probe: the end moves by the thinnest band's length (the whole probe, when
// a later probe's columns are all inked over 1.5 U). True when that carries it outward by over a U, the
// found lines' ends then moved there.
bool CStaveStage::MoveEndsOutward(TStaveCandidate* candidate, int probe, int side, const TEndProbe& at) {
    const int U = lineUnit_;
    int smallest = -1;
    for (int e = candidate->first; e < candidate->end; ++e)
        if (at.foundY[e] >= 0 && (smallest < 0 || at.bandMax[e] < smallest))
            smallest = at.bandMax[e];
    if (smallest < 0)
        return false;
    int shift = smallest;
    if (probe > 0) {
        int16_t columns[kProbeColumnsLimit];
        const int boxWidth = at.box.right - at.box.left;
        if (boxWidth <= kProbeColumnsLimit) {
            int least, most, mean;
            ProfileColumnsOf(at.box, &least, &most, &mean, columns);
            if (least > (3 * U) / 2)
                shift = boxWidth;
        }
    }
    const bool left = side == kLeft;
    const int newX = left ? at.box.right - shift : at.box.left + shift;
    if (Abs(newX - at.x) <= U || !(left ? newX < at.x : newX > at.x))
        return false;
    for (int e = candidate->first; e < candidate->end; ++e) {
        if (at.foundY[e] < 0)
            continue;
        TCandidateLine& line = candidate->lines[e];
        (left ? line.Front() : line.Back()) = {static_cast<int16_t>(newX),
                                               static_cast<int16_t>(at.foundY[e])};
    }
    return true;
}

// More bands in a row than a stave has lines: the outer band thinner by a U than the other end's goes,
// while one does.
void CStaveStage::DropExtraBands(const TStaveCandidate& candidate, TEndProbe& at) const {
    const int U = lineUnit_;
    const int end = candidate.end;
    int a = candidate.first;
    while (a < end && at.foundY[a] < 0)
        ++a;
    int b = a;
    while (b + 1 < end && at.foundY[b + 1] >= 0)
        ++b;
    while (a < end && b - a + 1 > kStaveLines) {
        if (at.bandMax[a] <= at.bandMax[b] - U)
            at.foundY[a++] = -1;
        else if (at.bandMax[b] <= at.bandMax[a] - U)
            at.foundY[b--] = -1;
        else
            break;
    }
}

// The left ends: set at the probe's x where enough lines were found with ink enough, the line begun afresh
// from its middle where the end found lies well off its own; otherwise a later probe that found few lines
// cuts back a first segment that runs on too far. Answers 1 when the end stays where it was.
int CStaveStage::SetLeftEnds(TStaveCandidate* candidate, int probe, const TEndProbe& at, const TEndInk& ink) {
    const int U = lineUnit_;
    const int v = candidate->spacing;
    const int lines = candidate->end - candidate->first;
    if (probe == 0 || ink.found >= kStaveLines) {
        if (ink.few || (probe == 0 && at.box.left <= U) || ink.found < lines - 2)
            return 1;
        for (int e = candidate->first; e < candidate->end; ++e) {
            if (at.foundY[e] < 0)
                continue;
            TCandidateLine& line = candidate->lines[e];
            if (Abs(line.Front().y - at.foundY[e]) > ink.slack && line.first < TCandidateLine::kFreshFirst)
                line.first = TCandidateLine::kFreshFirst;
            line.Front() = {static_cast<int16_t>(at.x), static_cast<int16_t>(at.foundY[e])};
        }
        return 0;
    }
    const TCandidateLine& ref = candidate->lines[at.refIndex];
    const int segment = ref.Point(1).x - ref.Point(0).x;
    if (segment <= kLongSegmentSpacings * v)
        return 1;
    for (int e = candidate->first; e < candidate->end; ++e) {
        if (at.foundY[e] < 0)
            continue;
        TCandidateLine& line = candidate->lines[e];
        if (line.Count() < 3)
            continue;
        if (segment > kCutSegmentSpacings * v) {
            const int nx = line.Point(0).x + kLongSegmentSpacings * v;
            line.Front() = {static_cast<int16_t>(nx), static_cast<int16_t>(LineYAt(nx, line))};
        } else {
            ++line.first;
        }
    }
    return 0;
}

// The right ends: set at the probe's x only where every line was found, with ink enough, and the first
// probe stands clear of the page's edge. Answers 1 when the end stays where it was.
int CStaveStage::SetRightEnds(TStaveCandidate* candidate, int probe, const TEndProbe& at,
                              const TEndInk& ink) {
    const int lines = candidate->end - candidate->first;
    if (ink.few || (probe == 0 && Width() - at.box.right <= lineUnit_) || ink.found < lines)
        return 1;
    for (int e = candidate->first; e < candidate->end; ++e) {
        TCandidateLine& line = candidate->lines[e];
        if (Abs(line.Back().y - at.foundY[e]) > ink.slack && line.end > TCandidateLine::kFreshEnd)
            line.end = TCandidateLine::kFreshEnd;
        line.Back() = {static_cast<int16_t>(at.x), static_cast<int16_t>(at.foundY[e])};
    }
    return 0;
}

int CStaveStage::ReachStaveEnds(TStaveCandidate* candidate, int probe, int side) {
    TEndProbe at;
    if (!PlaceEndProbe(candidate, probe, side, at))
        return 1;
    FindEndBands(*candidate, at);
    if (MoveEndsOutward(candidate, probe, side, at))
        return 0;
    if (probe == 0)
        DropExtraBands(*candidate, at);
    // The bands found and their ink: too little (under half the probe's width, or of 8 spacings) is no end.
    const int v = candidate->spacing;
    TEndInk ink;
    int sum = 0;
    for (int e = candidate->first; e < candidate->end; ++e) {
        if (at.foundY[e] >= 0) {
            ++ink.found;
            sum += at.bandMax[e];
        }
    }
    ink.few = sum < (std::min(8 * v, at.box.right - at.box.left) + 1) / 2;
    // An end found further than this off a line's own end starts the line afresh.
    ink.slack = (v - 1) / 2;
    return side == kLeft ? SetLeftEnds(candidate, probe, at, ink) : SetRightEnds(candidate, probe, at, ink);
}

int CStaveStage::StoreStave(TPageRecord* page, const TStaveCandidate* candidate) {
    const int U = lineUnit_;
    const int W = Width();
    if (page->staveCount >= kMaxStaves || candidate->end - candidate->first != 5)
        return 0;
    const int spacing = candidate->spacing;
    // Each end where more lines end, the outermost cluster on a tie.
    auto endX = [&](int side) {
        const TEndCluster* ends = candidate->ends[side];
        return ends[1].lines >= ends[0].lines ? ends[1].x : ends[0].x;
    };
    const int left = endX(kLeft);
    const int right = endX(kRight);
    if (right - left < W / 8)
        return 0;
    int most = 0;
    for (int e = candidate->first; e < candidate->end; ++e)
        most = std::max(most, candidate->lines[e].Count());
    const int half = most >= 8 ? 4 : std::max(1, most / 2);
    const int samples = 2 * half + 1;
    TStaveRecord stave;
    stave.spacing = spacing;
    stave.left = left;
    stave.right = right;
    stave.sampleCount = samples;
    const int t = (right - left) >> half;
    int xs[kMaxSamples];
    xs[0] = left;
    xs[2 * half] = right;
    xs[half] = (left + right) / 2;
    for (int k = 1; k < half; ++k) {
        xs[k] = left + (1 << (k - 1)) * t;
        xs[2 * half - k] = right - (1 << (k - 1)) * t;
    }
    const int minGap = std::min((spacing + 1) / 2, 2 * U);
    for (int s = 0; s < samples; ++s) {
        stave.samples[s].x = xs[s];
        for (int n = 0; n < 5; ++n)
            stave.samples[s].y[n] = LineYAt(xs[s], candidate->lines[candidate->first + n]);
        for (int n = 0; n + 1 < 5; ++n)
            if (stave.samples[s].y[n + 1] - stave.samples[s].y[n] < minGap)
                return 0;
    }
    // Solid test: a black block with line-like edges is no stave.
    int solid = 0;
    for (int s = 1; s + 1 < samples; ++s) {
        const TStaveSample& sample = stave.samples[s];
        const int height = sample.y[4] - sample.y[0];
        if (height > 1999)
            return 0;
        const TShortRect box = ClippedBox(std::max(sample.x - height, stave.samples[s - 1].x), sample.y[0],
                                          std::min(sample.x + height, stave.samples[s + 1].x), sample.y[4]);
        if (IsShortRectEmpty(&box))
            continue;
        int low, high, mean;
        ProfileRowsOf(box, &low, &high, &mean, profile_);
        long ink = 0;
        for (int r = 0; r < box.bottom - box.top; ++r)
            ink += profile_[r];
        const long area = static_cast<long>(box.right - box.left) * (box.bottom - box.top);
        if (ink * 10 > area * 9)
            ++solid;
    }
    if (solid >= 1 && solid >= samples - 4)
        return 0;
    page->staves[page->staveCount] = stave;
    ++page->staveCount;
    page->currentIndex = page->staveCount;
    return 1;
}

} // namespace recognition
