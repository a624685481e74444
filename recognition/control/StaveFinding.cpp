// Stave finding: from the cleaned long runs to the stave records of the page.
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RecognitionStrings.h"

#include "platform/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace recognition {

namespace {

constexpr int kLeft = 0;
constexpr int kRight = 1;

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

// Points of a line entry.
int PointCount(const int16_t* line) {
    return (line[1] - line[0]) / 2;
}
int PX(const int16_t* line, int k) {
    return line[line[0] + 2 * k];
}
int PY(const int16_t* line, int k) {
    return line[line[0] + 2 * k + 1];
}
int FirstX(const int16_t* line) {
    return line[line[0]];
}
int FirstY(const int16_t* line) {
    return line[line[0] + 1];
}
int LastX(const int16_t* line) {
    return line[line[1] - 2];
}
int LastY(const int16_t* line) {
    return line[line[1] - 1];
}
// The y of the flat middle of a new line (its second point).
int MiddleY(const int16_t* line) {
    return line[kFirstPointWord + 3];
}

// Slope of the segment between two points in 1/1024.
int SegmentSlope(int x0, int y0, int x1, int y1) {
    if (x1 == x0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(y1 - y0) * 1024 / (x1 - x0));
}

} // namespace

void CPageRecognizer::MakeLineEntry(int16_t* line, const TLongRun& run, int extension) const {
    const int W = Width();
    int lx = run.leftX;
    if (run.wideLeft <= run.leftX + extension / 2)
        lx -= extension;
    int rx = run.rightX;
    if (run.wideRight >= run.rightX - extension / 2)
        rx += extension;
    auto clampX = [&](int x) { return static_cast<int16_t>(std::clamp(x, 0, std::max(W - 1, 0))); };
    std::fill(line + 4, line + kCandidateWords, 0);
    line[0] = kFirstPointWord;
    line[1] = kFirstPointWord + 8;
    int16_t* p = line + kFirstPointWord;
    p[0] = clampX(lx), p[1] = run.leftY;
    p[2] = clampX(run.wideLeft), p[3] = run.refY;
    p[4] = clampX(run.wideRight), p[5] = run.refY;
    p[6] = clampX(rx), p[7] = run.rightY;
}

int CPageRecognizer::LineYAt(int x, const int16_t* line) {
    const int n = PointCount(line);
    if (n <= 0)
        return 0;
    if (x <= PX(line, 0))
        return PY(line, 0);
    if (x >= PX(line, n - 1))
        return PY(line, n - 1);
    for (int k = 0; k + 1 < n; ++k) {
        const int x0 = PX(line, k);
        const int x1 = PX(line, k + 1);
        if (x >= x0 && x <= x1) {
            if (x1 == x0)
                return PY(line, k);
            return PY(line, k) + (PY(line, k + 1) - PY(line, k)) * (x - x0) / (x1 - x0);
        }
    }
    return PY(line, n - 1);
}

int CPageRecognizer::FindStaves(TLongRunList* list) {
    const int S = sixthInch_;
    std::fill(staveTable_.begin(), staveTable_.end(), TStaveCandidate());
    *page_ = TPageRecord();
    int prevY = 0;
    int slot = 1;
    for (int i = 1; i < list->header.count - 2; ++i) {
        if (list->Run(i).refY < prevY + S - S / 4)
            continue;
        TStaveCandidate candidate;
        const int taken = BuildStaveCandidate(1, i, &candidate, list);
        if (taken == 0)
            continue;
        TStaveCandidate* c = &candidate;
        CollectEndModes(c, kLeft);
        CollectEndModes(c, kRight);
        TrimAndPadLines(c, true);
        ExtendLinesOutward(c, kLeft);
        CollectEndModes(c, kLeft);
        ExtendLinesOutward(c, kRight);
        CollectEndModes(c, kRight);
        TrimAndPadLines(c, false);

        const int reachedLeft = ReachStaveEnds(c, 0, kLeft);
        ExtendLinesOutward(c, kLeft);
        CollectEndModes(c, kLeft);
        const int reachedRight = ReachStaveEnds(c, 0, kRight);
        ExtendLinesOutward(c, kRight);
        CollectEndModes(c, kRight);
        TrimAndPadLines(c, false);
        CollectEndModes(c, kLeft);
        CollectEndModes(c, kRight);

        if (!reachedLeft)
            for (int k = 0; k < 5; ++k) {
                const int before = c->w[0][kLeftCluster1];
                ExtendLinesOutward(c, kLeft);
                const int r = ReachStaveEnds(c, 0, kLeft);
                CollectEndModes(c, kLeft);
                if (r || c->w[0][kLeftCluster1] == before)
                    break;
            }
        for (int k = 0; k < 5; ++k) {
            const int before = c->w[0][kLeftCluster1];
            const int r = ReachStaveEnds(c, 1, kLeft);
            CollectEndModes(c, kLeft);
            if (r || c->w[0][kLeftCluster1] == before)
                break;
        }
        if (!reachedRight)
            for (int k = 0; k < 5; ++k) {
                ExtendLinesOutward(c, kRight);
                const int r = ReachStaveEnds(c, 0, kRight);
                CollectEndModes(c, kRight);
                if (r)
                    break;
            }
        for (int k = 0; k < 5; ++k) {
            const int r = ReachStaveEnds(c, 1, kRight);
            CollectEndModes(c, kRight);
            if (r)
                break;
        }
        if (slot > kMaxStaves) {
            AddNotice(kIdsTooManyStaves,
                      platform::FormatString(kIdsTooManyStaves, {std::to_string(kMaxStaves)}),
                      kCaptionWarning);
            break;
        }
        staveTable_[slot] = candidate;
        TrimAndPadLines(c, false);
        if (StoreStave(page_.get(), c)) {
            ++slot;
            i += taken - 1;
        }
        prevY = list->Run(std::min(i, list->header.count - 1)).refY;
    }
    RefineStaveEnds(page_.get());
    GetSystems();
    RemoveOutOfOrderSamples();
    page_->skew = MeasureSkew();
    SplitStavesAtGaps();
    staveTable_[0].w[0][0] = staveTable_[0].w[0][1] = static_cast<int16_t>(slot);
    return slot - 1;
}

int CPageRecognizer::BuildStaveCandidate(int mode, int first, TStaveCandidate* candidate,
                                         TLongRunList* list) {
    (void)mode; // staff finding always builds in mode 1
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

    auto addLine = [&](int entry, const TLongRun& run, int runIndex) {
        int16_t* line = candidate->w[entry];
        MakeLineEntry(line, run, S);
        line[2] = static_cast<int16_t>(runIndex);
        line[3] = run.slope;
    };
    addLine(4, a, first);
    addLine(5, b, first + 1);
    int lines = 2;
    int listRuns = 2;
    int lastY = b.refY;
    int lastCentre = b.wideLeft + b.wideRight;
    int v = b.refY - a.refY - SlopeCorrection(B, a.wideLeft + a.wideRight, lastCentre);
    const int E = v;
    TLongRunList scratch;
    if (!(E < sp || E > maxSp + (U + 2) / 4)) {
        for (int j = first + 2; j < count; ++j) {
            if (4 + lines > 13)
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
            auto take = [&](const TLongRun& r, int index) {
                addLine(4 + lines, r, index);
                ++lines;
                lastY = r.refY;
                lastCentre = r.wideLeft + r.wideRight;
            };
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
                    if (4 + lines <= 13) {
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
    candidate->Spacing() = static_cast<int16_t>(v);
    if (lines <= 2 || v <= 0) {
        candidate->First() = candidate->End() = candidate->Spacing() = 0;
        return 0;
    }
    candidate->First() = 4;
    candidate->End() = static_cast<int16_t>(4 + lines);
    // Lines above the first and below the last that the long runs missed.
    for (int entry = 3; entry >= 1; --entry) {
        const int y = MiddleY(candidate->w[entry + 1]) - sp / 4 - v;
        if (y < U)
            break;
        scratch = TLongRunList();
        const int rows = sp / 2 + 2;
        if (ScanForLine(y, rows, S, W / 2, &scratch) >= rows)
            break;
        addLine(entry, scratch.Run(1), 0);
        candidate->First() = static_cast<int16_t>(entry);
    }
    for (int entry = candidate->End(); entry <= 10; ++entry) {
        const int y = MiddleY(candidate->w[entry - 1]) + v - sp / 4;
        if (y + sp + 4 > H)
            break;
        scratch = TLongRunList();
        const int rows = sp / 2 + 2;
        if (ScanForLine(y, rows, S, W / 2, &scratch) >= rows)
            break;
        addLine(entry, scratch.Run(1), 0);
        candidate->End() = static_cast<int16_t>(entry + 1);
    }
    return lines >= 3 ? listRuns : 0;
}

int CPageRecognizer::ScanForLine(int y, int rows, int halfWindow, int windowLeft, TLongRunList* scratch) {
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

void CPageRecognizer::CollectEndModes(TStaveCandidate* candidate, int side) {
    const int b = (lineUnit_ + 1) / 2 + 1;
    int16_t* h = candidate->w[0];
    const bool left = side == kLeft;
    int x1 = left ? 32767 : 0, n1 = 0, i1 = 0;
    int x2 = x1, n2 = 0, i2 = 0;
    auto further = [&](int a, int c) { return left ? a < c - b : a > c + b; };
    for (int e = candidate->First(); e < candidate->End(); ++e) {
        const int16_t* line = candidate->w[e];
        if (line[1] <= line[0])
            continue;
        const int ex = left ? FirstX(line) : LastX(line);
        if (Abs(ex - x1) <= b) {
            ++n1;
            if (left)
                i1 = e;
        } else if (Abs(ex - x2) <= b) {
            ++n2;
            if (left)
                i2 = e;
        } else if (further(ex, x1)) {
            x2 = x1, n2 = n1, i2 = i1;
            x1 = ex, n1 = 1, i1 = e;
        } else if (further(ex, x2)) {
            x2 = ex, n2 = 1, i2 = e;
        }
    }
    const int base1 = left ? kLeftCluster1 : kRightCluster1;
    const int base2 = left ? kLeftCluster2 : kRightCluster2;
    h[base1] = static_cast<int16_t>(x1), h[base1 + 1] = static_cast<int16_t>(n1),
    h[base1 + 2] = static_cast<int16_t>(i1);
    h[base2] = static_cast<int16_t>(x2), h[base2 + 1] = static_cast<int16_t>(n2),
    h[base2 + 2] = static_cast<int16_t>(i2);
}

int CPageRecognizer::TrimAndPadLines(TStaveCandidate* candidate, bool pad) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int v = candidate->Spacing();
    auto extent = [&](int e) { return LastX(candidate->w[e]) - FirstX(candidate->w[e]); };
    while (candidate->End() - candidate->First() > 5) {
        const int top = extent(candidate->First());
        const int bottom = extent(candidate->End() - 1);
        if (top < bottom) {
            ++candidate->First();
        } else if (top == bottom && candidate->End() - candidate->First() > 7) {
            ++candidate->First();
            --candidate->End();
        } else {
            --candidate->End();
        }
    }
    auto copyLine = [&](int from, int to, int dy) {
        const int16_t* src = candidate->w[from];
        int16_t* dst = candidate->w[to];
        const int y = MiddleY(src) + dy;
        int lowest = 32767, highest = -32768;
        for (int k = 0; k < PointCount(src); ++k) {
            lowest = std::min(lowest, PY(src, k));
            highest = std::max(highest, PY(src, k));
        }
        int xs[4];
        if (highest - lowest <= U) {
            xs[0] = W / 2 - 2 * v, xs[1] = W / 2 - v, xs[2] = W / 2 + v, xs[3] = W / 2 + 2 * v;
        } else {
            const int m0 = src[kFirstPointWord + 2];
            const int m1 = src[kFirstPointWord + 4];
            xs[0] = m0 - U, xs[1] = m0, xs[2] = m1, xs[3] = m1 + U;
        }
        std::fill(dst, dst + kCandidateWords, 0);
        dst[0] = kFirstPointWord;
        dst[1] = kFirstPointWord + 8;
        for (int k = 0; k < 4; ++k) {
            dst[kFirstPointWord + 2 * k] = static_cast<int16_t>(std::clamp(xs[k], 0, std::max(W - 1, 0)));
            dst[kFirstPointWord + 2 * k + 1] = static_cast<int16_t>(y);
        }
    };
    if (pad && v > 0) {
        while (candidate->End() - candidate->First() < 7) {
            bool added = false;
            const int firstEntry = candidate->First();
            if (firstEntry != 1 && MiddleY(candidate->w[firstEntry]) > U + v) {
                copyLine(firstEntry, firstEntry - 1, -v);
                --candidate->First();
                added = true;
            }
            const int lastEntry = candidate->End() - 1;
            if (candidate->End() - candidate->First() < 7 && lastEntry < 12 &&
                MiddleY(candidate->w[lastEntry]) + v < H - U) {
                copyLine(lastEntry, lastEntry + 1, v);
                ++candidate->End();
                added = true;
            }
            if (!added)
                break;
        }
    }
    return candidate->End() - candidate->First();
}

void CPageRecognizer::ExtendLinesOutward(TStaveCandidate* candidate, int side) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int dpi = dpi_;
    for (int e = candidate->First(); e < candidate->End(); ++e) {
        int16_t* line = candidate->w[e];
        if (line[1] - line[0] < 4)
            continue;
        for (int step = 0; step < 9; ++step) {
            int nx = 0, ny = 0;
            if (side == kLeft) {
                const int ox = FirstX(line);
                if (ox <= dpi / 64 + dpi / 128)
                    break;
                if (!MoveLineEnd(line, 0, &nx, &ny))
                    break;
                bool add = false;
                if (ox - nx > S && line[0] > 4 && line[1] - line[0] >= 4) {
                    const int s1 = SegmentSlope(PX(line, 0), PY(line, 0), PX(line, 1), PY(line, 1));
                    const int s2 = SegmentSlope(nx, ny, PX(line, 1), PY(line, 1));
                    add = Abs(s1) > Abs(s1 - s2);
                }
                if (add)
                    line[0] -= 2;
                line[line[0]] = static_cast<int16_t>(nx);
                line[line[0] + 1] = static_cast<int16_t>(ny);
            } else {
                const int ox = LastX(line);
                if (!MoveLineEnd(line, 2, &nx, &ny))
                    break;
                if (nx - ox >= U && line[1] < kCandidateWords) {
                    line[1] += 2;
                }
                line[line[1] - 2] = static_cast<int16_t>(nx);
                line[line[1] - 1] = static_cast<int16_t>(ny);
            }
        }
    }
}

int CPageRecognizer::MoveLineEnd(int16_t* line, int end, int* newX, int* newY) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int H = Height();
    const int dpi = dpi_;
    const bool right = end == 2;
    const int n = PointCount(line);
    if (n < 2)
        return 0;
    const int ex = right ? LastX(line) : FirstX(line);
    const int ey = right ? LastY(line) : FirstY(line);
    const int rowsPerPass = std::max(1, dpi / 32 - dpi / 128);
    const int out = right ? 1 : -1;
    auto beyond = [&](int a, int b, int margin) { return right ? a > b + margin : a < b - margin; };
    auto pass = [&](int direction, int* px, int* py) {
        int x = ex;
        int y = ey;
        for (int i = 0; i < rowsPerPass; ++i) {
            const int row = ey + direction * i;
            if (row < 0 || row >= H)
                break;
            RleRecord record = rle_.GetRow(row);
            for (;;) {
                int stop = 0;
                int outer = x;
                bool found = false;
                const int probe = right ? x - 2 : x + 2;
                int length = InkRunLengthAt(record, probe, &stop);
                if (length > dpi / 64) {
                    outer = right ? stop : stop - length;
                    found = true;
                } else {
                    const int offsets[3] = {S / 8, S / 2, S};
                    const int thresholds[3] = {S / 2, S / 2, S};
                    for (int k = 0; k < 3 && !found; ++k) {
                        length = BridgedInkRunLength(record, x + out * offsets[k], &stop);
                        if (length > thresholds[k]) {
                            outer = right ? stop : stop - length;
                            found = true;
                        }
                    }
                }
                if (!found || !beyond(outer, x, dpi / 64))
                    break;
                x = outer;
                y = row;
            }
        }
        *px = x;
        *py = y;
    };
    int upX, upY, downX, downY;
    pass(-1, &upX, &upY);
    pass(1, &downX, &downY);
    const int s = right ? SegmentSlope(PX(line, n - 2), PY(line, n - 2), ex, ey)
                        : SegmentSlope(ex, ey, PX(line, 1), PY(line, 1));
    auto acceptable = [&](int x, int y) {
        const int moved = Abs(x - ex);
        const int slope = moved <= U ? 4095 : SegmentSlope(ex, ey, x, y);
        const int d = Abs(slope - s);
        return d < 15 || (moved > 2 * S && d < 63);
    };
    const bool upOk = acceptable(upX, upY);
    const bool downOk = acceptable(downX, downY);
    int x, y;
    if (upOk && downOk) {
        if (beyond(upX, downX, 0))
            x = upX, y = upY;
        else
            x = downX, y = downY;
    } else if (upOk && beyond(upX, downX, 0)) {
        x = upX, y = upY;
    } else if (downOk && beyond(downX, upX, 0)) {
        x = downX, y = downY;
    } else {
        return 0;
    }
    if (x == ex)
        return 0;
    *newX = x;
    *newY = y;
    return 1;
}

int CPageRecognizer::FindBandNear(int* position, int* bandMaximum, int v, int profileMaximum, int threshold,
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

int CPageRecognizer::FindInkGap(int* position, int count, int direction, const int16_t* profile,
                                int threshold, int length) {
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

int CPageRecognizer::ImproveEnds(TStaveCandidate* candidate, TShortRect* box, int* x, int probe, int side) {
    (void)probe;
    const int U = lineUnit_;
    const int v = candidate->Spacing();
    int16_t* h = candidate->w[0];
    const int first = candidate->First();
    const int last = candidate->End() - 1;
    const int refX = *x;
    TShortRect limited = ClippedBox(box->left, LineYAt(refX, candidate->w[first]) - v / 4, box->right,
                                    LineYAt(refX, candidate->w[last]) + v / 4 + 1);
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
    const int c1 = side == kLeft ? kLeftCluster1 : kRightCluster1;
    const int c2 = side == kLeft ? kLeftCluster2 : kRightCluster2;
    const bool beyondFirst = side == kLeft ? newX < h[c1] : newX > h[c1];
    if (beyondFirst && h[c2 + 1] > 0) {
        h[c1] = h[c2], h[c1 + 1] = h[c2 + 1], h[c1 + 2] = h[c2 + 2];
    }
    h[c1] = static_cast<int16_t>(newX);
    const int lineIndex = h[c1 + 2];
    if (lineIndex >= first && lineIndex <= last) {
        int16_t* line = candidate->w[lineIndex];
        if (side == kLeft)
            line[line[0]] = static_cast<int16_t>(newX);
        else
            line[line[1] - 2] = static_cast<int16_t>(newX);
    }
    if (side == kLeft)
        *box = ClippedBox(newX - 2 * v, box->top - v / 2, newX + 6 * v, box->bottom + v / 2);
    else
        *box = ClippedBox(newX - 6 * v, box->top - v / 2, newX + 2 * v, box->bottom + v / 2);
    *x = newX;
    return 1;
}

int CPageRecognizer::ReachStaveEnds(TStaveCandidate* candidate, int probe, int side) {
    const int U = lineUnit_;
    const int W = Width();
    const int v = candidate->Spacing();
    const int first = candidate->First();
    const int end = candidate->End();
    const int lines = end - first;
    if (v <= 0 || lines <= 0)
        return 1;
    const bool left = side == kLeft;
    int refIndex = candidate->w[0][left ? kLeftCluster1 + 2 : kRightCluster1 + 2];
    if (refIndex < first || refIndex >= end)
        refIndex = first;
    int16_t* ref = candidate->w[refIndex];
    if (ref[1] - ref[0] < 4)
        return 1;
    int ex = left ? FirstX(ref) : LastX(ref);
    const int ey = left ? FirstY(ref) : LastY(ref);
    const int top = ey - (refIndex - first) * v - 2 * v;
    const int bottom = ey + (end - 1 - refIndex) * v + 2 * v;
    TShortRect box;
    if (probe == 0) {
        const int shift = left ? 2 * v : -2 * v;
        box = ClippedBox(ex - 4 * v + shift, top, ex + 4 * v + shift, bottom);
    } else {
        box = ClippedBox(ex - 4 * v, top, ex + 4 * v, bottom);
        if (!ImproveEnds(candidate, &box, &ex, probe, side))
            box = ClippedBox(box.left, box.top - v / 2, box.right, box.bottom + v / 2);
    }
    if (IsShortRectEmpty(&box))
        return 1;
    int16_t* profile = projection_.data();
    int low, high, mean;
    ProfileRowsOf(box, &low, &high, &mean, profile);
    const int threshold = mean - low / 4;
    const int length = box.bottom - box.top;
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
            for (int e = first; e < end; ++e) {
                if (foundY[e] < 0)
                    continue;
                int16_t* line = candidate->w[e];
                if (left)
                    line[line[0]] = static_cast<int16_t>(newX),
                    line[line[0] + 1] = static_cast<int16_t>(foundY[e]);
                else
                    line[line[1] - 2] = static_cast<int16_t>(newX),
                                   line[line[1] - 1] = static_cast<int16_t>(foundY[e]);
            }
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
    for (int e = first; e < end; ++e)
        if (foundY[e] >= 0)
            ++found, sum += bandMax[e];
    const int boxWidth = box.right - box.left;
    const bool fewInk = sum < (std::min(8 * v, boxWidth) + 1) / 2;
    if (left) {
        if (probe == 0 || found > 4) {
            if (fewInk || (probe == 0 && box.left <= U) || found < lines - 2)
                return 1;
            for (int e = first; e < end; ++e) {
                if (foundY[e] < 0)
                    continue;
                int16_t* line = candidate->w[e];
                if (Abs(FirstY(line) - foundY[e]) > (v - 1) / 2 && line[0] < kFirstPointWord)
                    line[0] = kFirstPointWord;
                line[line[0]] = static_cast<int16_t>(ex);
                line[line[0] + 1] = static_cast<int16_t>(foundY[e]);
            }
            return 0;
        }
        const int segment = PX(ref, 1) - PX(ref, 0);
        if (segment <= 16 * v)
            return 1;
        for (int e = first; e < end; ++e) {
            if (foundY[e] < 0)
                continue;
            int16_t* line = candidate->w[e];
            if (PointCount(line) < 3)
                continue;
            if (segment > 17 * v) {
                const int nx = PX(line, 0) + 16 * v;
                line[line[0] + 1] = static_cast<int16_t>(LineYAt(nx, line));
                line[line[0]] = static_cast<int16_t>(nx);
            } else {
                line[0] += 2;
            }
        }
        return 0;
    }
    if (fewInk || (probe == 0 && W - box.right <= U) || found < lines)
        return 1;
    for (int e = first; e < end; ++e) {
        int16_t* line = candidate->w[e];
        if (Abs(LastY(line) - foundY[e]) > (v - 1) / 2 && line[1] > kFirstPointWord + 8)
            line[1] = kFirstPointWord + 8;
        line[line[1] - 2] = static_cast<int16_t>(ex);
        line[line[1] - 1] = static_cast<int16_t>(foundY[e]);
    }
    return 0;
}

int CPageRecognizer::StoreStave(TPageRecord* page, TStaveCandidate* candidate) {
    const int U = lineUnit_;
    const int W = Width();
    if (page->staveCount >= kMaxStaves || candidate->End() - candidate->First() != 5)
        return 0;
    const int16_t* h = candidate->w[0];
    const int spacing = h[2];
    const int left = h[kLeftCluster2 + 1] >= h[kLeftCluster1 + 1] ? h[kLeftCluster2] : h[kLeftCluster1];
    const int right = h[kRightCluster2 + 1] >= h[kRightCluster1 + 1] ? h[kRightCluster2] : h[kRightCluster1];
    if (right - left < W / 8)
        return 0;
    int g = 0;
    for (int e = candidate->First(); e < candidate->End(); ++e)
        g = std::max(g, candidate->w[e][1] - candidate->w[e][0]);
    const int half = g > 15 ? 4 : (g > 3 ? g / 4 : 1);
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
            stave.samples[s].y[n] = LineYAt(xs[s], candidate->w[candidate->First() + n]);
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
        ProfileRowsOf(box, &low, &high, &mean, profile_.data());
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
