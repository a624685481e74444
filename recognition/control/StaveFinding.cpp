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

int CStaveStage::BuildStaveCandidate(int first, TStaveCandidate* candidate, TLongRunList* list) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int W = Width();
    const int H = Height();
    const int dpi = dpi_;
    const int count = list->header.count;
    *candidate = TStaveCandidate();
    if (first + 1 >= count)
        return 0;
    int sp = list->header.smallSpacing ? list->header.smallSpacing : list->header.staffSpace;
    int maxSp = std::max(dpi / 64 + 2 * sp, (dpi >= 192 ? dpi / 64 : 3) + list->header.lineSpacing);

    // The spacing most common among the next runs' left ends.
    {
        struct Cluster {
            int value, members, sum;
        };
        Cluster clusters[20];
        int used = 0;
        for (int j = first; j + 1 < count; ++j) {
            const int d = list->Run(j + 1).leftY - list->Run(j).leftY;
            if (d >= 2 * maxSp)
                break;
            int k = 0;
            for (; k < used; ++k)
                if (Abs(d - clusters[k].value) <= U)
                    break;
            if (k < used) {
                Cluster& cl = clusters[k];
                cl.members += 1;
                cl.sum += d;
                cl.value = (cl.sum + cl.members / 2) / cl.members;
                if (cl.members >= 5)
                    break;
            } else {
                if (used == 20)
                    break;
                clusters[used++] = {d, 1, d};
            }
        }
        int best = -1;
        for (int k = 0; k < used; ++k)
            if (best < 0 || clusters[k].members > clusters[best].members)
                best = k;
        if (best >= 0 && clusters[best].members >= 4) {
            const int g = clusters[best].value;
            if (g - U >= sp)
                sp = g - U;
            maxSp = std::min(maxSp, g + U);
        }
    }

    TLongRun& a = list->Run(first);
    TLongRun& b = list->Run(first + 1);
    const int slopeA = RunSlope(a);
    const int slopeB = RunSlope(b);
    if (Abs(slopeA) >= 64 || Abs(slopeB) >= 64)
        return 0;
    const bool farApart = Abs(a.leftX - b.leftX) > 4 * S || Abs(a.rightX - b.rightX) > 4 * S;
    if (Abs(slopeA - slopeB) >= (farApart ? 9 : 5))
        return 0;
    a.slope = static_cast<int16_t>(slopeA);
    b.slope = static_cast<int16_t>(slopeB);
    const int B = (slopeA + slopeB) / 2;

    // The lines from the long runs go from entry 4, leaving room for up to three found above.
    constexpr int kFirstRunEntry = 4;
    constexpr int kLastRunEntry = 13;
    TCandidateLine* entries = candidate->lines;
    entries[kFirstRunEntry] = MakeLine(a, first, S);
    entries[kFirstRunEntry + 1] = MakeLine(b, first + 1, S);
    int lines = 2;
    int listRuns = 2;
    int lastY = b.refY;
    int lastCentre = b.wideLeft + b.wideRight;
    int v = b.refY - a.refY - SlopeCorrection(B, a.wideLeft + a.wideRight, lastCentre);
    const int E = v;
    TLongRunList scratch;
    auto take = [&](const TLongRun& run, int index) {
        entries[kFirstRunEntry + lines] = MakeLine(run, index, S);
        ++lines;
        lastY = run.refY;
        lastCentre = run.wideLeft + run.wideRight;
    };
    if (!(E < sp || E > maxSp + (U + 2) / 4)) {
        for (int j = first + 2; j < count; ++j) {
            if (kFirstRunEntry + lines > kLastRunEntry)
                break;
            TLongRun& run = list->Run(j);
            const int distance = run.refY - lastY;
            if (distance > 2 * v + sp / 4)
                break;
            const int slope = RunSlope(run);
            if (Abs(slope) >= 64)
                break;
            run.slope = static_cast<int16_t>(slope);
            const int correction = SlopeCorrection(B, lastCentre, run.wideLeft + run.wideRight);
            const int h = distance - correction;
            if (Abs(slope - B) <= 15 && Abs(h - v) <= sp / 4 + 1) {
                v = (h + v) / 2;
                take(run, j);
                ++listRuns;
            } else if (Abs(distance - 2 * v - correction) > sp / 4 + 2) {
                if (Abs(distance - v) > sp / 2 + 1)
                    continue;
                v = (distance + v - correction) / 2;
                take(run, j);
                ++listRuns;
            } else {
                // Two spacings below: look for the line in between.
                const int rows = sp / 2 + 1;
                scratch = TLongRunList();
                if (ScanForLine(lastY + v - sp / 4, rows, S, W / 2, &scratch) < rows) {
                    take(scratch.Run(1), 0);
                    v = (distance - correction + v) / 3;
                    if (kFirstRunEntry + lines <= kLastRunEntry) {
                        take(run, j);
                        ++listRuns;
                    }
                } else if (distance - correction - v > sp / 2 + 1) {
                    continue;
                } else {
                    v = (distance - correction + v) / 2;
                    take(run, j);
                    ++listRuns;
                }
            }
        }
    }
    if (lines <= 2 || v <= 0)
        return 0;
    candidate->spacing = static_cast<int16_t>(v);
    candidate->first = kFirstRunEntry;
    candidate->end = static_cast<int16_t>(kFirstRunEntry + lines);
    // Lines above the first and below the last that the long runs missed.
    const int rows = sp / 2 + 2;
    for (int entry = kFirstRunEntry - 1; entry >= 1; --entry) {
        const int y = entries[entry + 1].MiddleY() - sp / 4 - v;
        if (y < U)
            break;
        scratch = TLongRunList();
        if (ScanForLine(y, rows, S, W / 2, &scratch) >= rows)
            break;
        entries[entry] = MakeLine(scratch.Run(1), 0, S);
        candidate->first = static_cast<int16_t>(entry);
    }
    for (int entry = candidate->end; entry <= 10; ++entry) {
        const int y = entries[entry - 1].MiddleY() + v - sp / 4;
        if (y + sp + 4 > H)
            break;
        scratch = TLongRunList();
        if (ScanForLine(y, rows, S, W / 2, &scratch) >= rows)
            break;
        entries[entry] = MakeLine(scratch.Run(1), 0, S);
        candidate->end = static_cast<int16_t>(entry + 1);
    }
    return lines >= 3 ? listRuns : 0;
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

int CStaveStage::ReachStaveEnds(TStaveCandidate* candidate, int probe, int side) {
    const int U = lineUnit_;
    const int W = Width();
    const int v = candidate->spacing;
    const int first = candidate->first;
    const int end = candidate->end;
    const int lines = end - first;
    if (v <= 0 || lines <= 0)
        return 1;
    const bool left = side == kLeft;
    int refIndex = candidate->ends[side][0].line;
    if (refIndex < first || refIndex >= end)
        refIndex = first;
    const TCandidateLine& ref = candidate->lines[refIndex];
    if (ref.Count() < 2)
        return 1;
    const TLinePoint refEnd = left ? ref.Front() : ref.Back();
    int ex = refEnd.x;
    const int ey = refEnd.y;
    const int top = ey - (refIndex - first) * v - 2 * v;
    const int bottom = ey + (end - 1 - refIndex) * v + 2 * v;
    TShortRect box;
    if (probe == 0) {
        const int shift = left ? 2 * v : -2 * v;
        box = ClippedBox(ex - 4 * v + shift, top, ex + 4 * v + shift, bottom);
    } else {
        box = ClippedBox(ex - 4 * v, top, ex + 4 * v, bottom);
        if (!ImproveEnds(candidate, &box, &ex, side))
            box = ClippedBox(box.left, box.top - v / 2, box.right, box.bottom + v / 2);
    }
    if (IsShortRectEmpty(&box))
        return 1;
    int16_t* profile = projection_.data();
    int low, high, mean;
    ProfileRowsOf(box, &low, &high, &mean, profile);
    const int threshold = mean - low / 4;
    const int length = box.bottom - box.top;
    // Per line, the row of the band of ink found near where it is expected in the box, and its height.
    int foundY[kCandidateEntries];
    int bandMax[kCandidateEntries];
    std::fill(foundY, foundY + kCandidateEntries, -1);
    std::fill(bandMax, bandMax + kCandidateEntries, -1);
    auto search = [&](int e, int expected) {
        int position = expected - box.top;
        int maximum = 0;
        if (FindBandNear(&position, &maximum, v, high, threshold, profile, length, U) > 0) {
            foundY[e] = box.top + position;
            bandMax[e] = maximum;
        }
    };
    search(refIndex, ey);
    int expected = foundY[refIndex] >= 0 ? foundY[refIndex] : ey;
    for (int e = refIndex - 1; e >= first; --e) {
        expected -= v;
        search(e, expected);
        if (foundY[e] >= 0)
            expected = foundY[e];
    }
    expected = foundY[refIndex] >= 0 ? foundY[refIndex] : ey;
    for (int e = refIndex + 1; e < end; ++e) {
        expected += v;
        search(e, expected);
        if (foundY[e] >= 0)
            expected = foundY[e];
    }
    auto endOf = [&](TCandidateLine& line) -> TLinePoint& { return left ? line.Front() : line.Back(); };
    int smallest = -1;
    for (int e = first; e < end; ++e)
        if (foundY[e] >= 0 && (smallest < 0 || bandMax[e] < smallest))
            smallest = bandMax[e];
    if (smallest >= 0) {
        int shift = smallest;
        if (probe > 0) {
            int16_t columns[4096];
            const int boxWidth = box.right - box.left;
            if (boxWidth <= 4096) {
                int cl, ch, cm;
                ProfileColumnsOf(box, &cl, &ch, &cm, columns);
                if (cl > (3 * U) / 2)
                    shift = boxWidth;
            }
        }
        const int newX = left ? box.right - shift : box.left + shift;
        if (Abs(newX - ex) > U && (left ? newX < ex : newX > ex)) {
            for (int e = first; e < end; ++e)
                if (foundY[e] >= 0)
                    endOf(candidate->lines[e]) = {static_cast<int16_t>(newX),
                                                  static_cast<int16_t>(foundY[e])};
            return 0;
        }
    }
    if (probe == 0) {
        int a = first;
        while (a < end && foundY[a] < 0)
            ++a;
        int b = a;
        while (b + 1 < end && foundY[b + 1] >= 0)
            ++b;
        while (a < end && b - a + 1 > 5) {
            if (bandMax[a] <= bandMax[b] - U)
                foundY[a++] = -1;
            else if (bandMax[b] <= bandMax[a] - U)
                foundY[b--] = -1;
            else
                break;
        }
    }
    int found = 0;
    int sum = 0;
    for (int e = first; e < end; ++e) {
        if (foundY[e] >= 0) {
            ++found;
            sum += bandMax[e];
        }
    }
    const int boxWidth = box.right - box.left;
    const bool fewInk = sum < (std::min(8 * v, boxWidth) + 1) / 2;
    const int slack = (v - 1) / 2;
    if (left) {
        if (probe == 0 || found > 4) {
            if (fewInk || (probe == 0 && box.left <= U) || found < lines - 2)
                return 1;
            for (int e = first; e < end; ++e) {
                if (foundY[e] < 0)
                    continue;
                TCandidateLine& line = candidate->lines[e];
                // An end found well off the line's own end starts the line afresh from its middle.
                if (Abs(line.Front().y - foundY[e]) > slack && line.first < TCandidateLine::kFreshFirst)
                    line.first = TCandidateLine::kFreshFirst;
                line.Front() = {static_cast<int16_t>(ex), static_cast<int16_t>(foundY[e])};
            }
            return 0;
        }
        const int segment = ref.Point(1).x - ref.Point(0).x;
        if (segment <= 16 * v)
            return 1;
        for (int e = first; e < end; ++e) {
            if (foundY[e] < 0)
                continue;
            TCandidateLine& line = candidate->lines[e];
            if (line.Count() < 3)
                continue;
            if (segment > 17 * v) {
                const int nx = line.Point(0).x + 16 * v;
                line.Front() = {static_cast<int16_t>(nx), static_cast<int16_t>(LineYAt(nx, line))};
            } else {
                ++line.first;
            }
        }
        return 0;
    }
    if (fewInk || (probe == 0 && W - box.right <= U) || found < lines)
        return 1;
    for (int e = first; e < end; ++e) {
        TCandidateLine& line = candidate->lines[e];
        if (Abs(line.Back().y - foundY[e]) > slack && line.end > TCandidateLine::kFreshEnd)
            line.end = TCandidateLine::kFreshEnd;
        line.Back() = {static_cast<int16_t>(ex), static_cast<int16_t>(foundY[e])};
    }
    return 0;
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
