// Systems of staves: which staves a bracket, brace or opening barline joins, and the pair and group marks.
#include "recognition/RecognitionError.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RecognitionStrings.h"
#include "recognition/control/StaveStage.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

const TStaveSample& Last(const TStaveRecord& s) {
    return s.samples[std::max(s.sampleCount - 1, 0)];
}

// The first column of a profiled box whose count reaches the threshold (box right when none).
int FirstColumnAtLeast(int threshold, const TShortRect& r, const int16_t* profile) {
    for (int i = 0; i < r.right - r.left; ++i)
        if (profile[i] >= threshold)
            return r.left + i;
    return r.right;
}

} // namespace

int CStaveStage::GetSystems() {
    const int n = page_->staveCount;
    for (int i = 0; i < n; ++i) {
        TStaveRecord& s = page_->staves[i];
        s.connection = s.endFlags = s.barlineFlags = 0;
    }
    FindLeftEndLines();
    JoinStavesAtLeft();
    for (int i = 0; i + 1 < n; ++i)
        FindPairRightEnd(i);
    MarkJoinedGroups();
    if (n > 0 && n % 2 == 0)
        PairStaves();
    SetCurrentStave(0);
    return 1;
}

// The left edge of every stave and the vertical line standing there.
void CStaveStage::FindLeftEndLines() {
    const int U = lineUnit_;
    const int n = page_->staveCount;
    int16_t* profile = profile_;
    int low, high, mean;
    for (int i = 0; i < n; ++i) {
        TStaveRecord& s = page_->staves[i];
        const int M = s.spacing;
        const TStaveSample& s0 = s.samples[0];
        TShortRect box = ClippedBox(s.left - M, s0.y[0] - 2 * M, s.left + M, s0.y[3]);
        if (!IsShortRectEmpty(&box)) {
            ProfileColumnsOf(box, &low, &high, &mean, profile);
            // A clef close to the start of the lines is as tall as a bracket: only ink that begins at or
            // left of the lines' start counts as a line standing at the left end.
            if (2 * high >= 5 * M && FirstColumnAtLeast((5 * M + 1) / 2, box, profile) > s.left + U)
                high = 0;
            if (2 * high < 5 * M) {
                s.left = CRleImage::LastColumnBelow(std::max(U, 2), box, profile);
            } else {
                s.connection = high > 4 * M ? (kStaveLeftLine | kStaveJoinedAbove) : kStaveLeftLine;
                s.left = CRleImage::LastColumnAtLeast((5 * M + 1) / 2, box, profile) - U;
            }
            s.left = std::max(s.left, 0);
            s.samples[0].x = s.left;
        }
        box = ClippedBox(s.left - M, s0.y[1], s.left + M, s0.y[4] + 2 * M);
        if (!IsShortRectEmpty(&box)) {
            ProfileColumnsOf(box, &low, &high, &mean, profile);
            if (high > 4 * M && FirstColumnAtLeast(4 * M + 1, box, profile) > s.left + U)
                high = 0;
            if (high > 4 * M) {
                if (s.connection == 0) {
                    s.left = std::max(CRleImage::LastColumnAtLeast(4 * M, box, profile) - U, 0);
                    s.samples[0].x = s.left;
                }
                s.connection |= kStaveJoinedBelow;
            }
        }
    }
    if (n > 0) {
        page_->staves[0].connection &= ~kStaveJoinedAbove;
        page_->staves[n - 1].connection &= ~kStaveJoinedBelow;
    }
}

// Joining consecutive staves by the line between their left ends.
void CStaveStage::JoinStavesAtLeft() {
    const int U = lineUnit_;
    const int W = Width();
    const int n = page_->staveCount;
    int16_t* profile = profile_;
    int low, high, mean;
    int run = 1;
    int previousP = 0;
    int beforePreviousP = 0;
    const int T = U == 1 ? 4 : 2 * U;
    for (int i = 0; i + 1 < n; ++i) {
        TStaveRecord& a = page_->staves[i];
        TStaveRecord& b = page_->staves[i + 1];
        const int Mx = std::max(a.spacing, b.spacing);
        const int boxLeft = std::max(std::min(a.left, b.left) - 2 * Mx, U);
        const int boxRight = std::min(std::max(a.left, b.left) + 2 * Mx, W);
        if (boxRight - boxLeft >= W)
            ThrowRecognitionError(kIdsSystemsNoMemory, kCaptionError);
        TShortRect box =
            ClippedBox(boxLeft, a.samples[0].y[4] + Mx / 4, boxRight, b.samples[0].y[0] - Mx / 4);
        bool joined = false;
        if (!IsShortRectEmpty(&box)) {
            ProfileColumnsOf(box, &low, &high, &mean, profile);
            // The joining line is the rightmost column near the staves' start that crosses at least three
            // quarters of the gap. Clefs and bar numbers that reach into the gap from either stave do not
            // join two staves, however tall they are together.
            const int gapHeight = box.bottom - box.top;
            int column = -1;
            for (int x = box.right - 1; x >= box.left; --x)
                if (4 * profile[x - box.left] >= 3 * gapHeight) {
                    column = x;
                    break;
                }
            const int P = column - U;
            const bool joins = column >= 0 && 8 * high > 5 * Mx && P > box.left + U && P < box.left + 4 * Mx;
            if (joins) {
                joined = true;
                ++run;
                if (a.left > P + (Mx + 4) / 8 || b.left > P + (Mx + 4) / 8) {
                    a.leftEndFlags |= 8;
                    b.leftEndFlags |= 4;
                }
                a.left = b.left = P;
                a.samples[0].x = b.samples[0].x = P;
                bool fixAbove = false;
                if (run > 2 && std::abs(P - previousP) > T)
                    fixAbove = run == 3 || std::abs(P - beforePreviousP) <= T;
                if (fixAbove && i > 0) {
                    TStaveRecord& above = page_->staves[i - 1];
                    if (above.left >= P - 2 * U) {
                        above.left = P;
                        above.samples[0].x = P;
                        above.leftEndFlags = 4;
                    }
                }
                a.connection |= kStaveJoinedBelow;
                b.connection |= kStaveJoinedAbove;
                SnapLeftEndToLine(a, P, a.samples[0].y[2], a.samples[0].y[4] + 2 * a.spacing);
                SnapLeftEndToLine(b, P, b.samples[0].y[0] - 2 * b.spacing, b.samples[0].y[2]);
                beforePreviousP = previousP;
                previousP = P;
            }
        }
        if (!joined) {
            a.connection &= ~kStaveJoinedBelow;
            b.connection &= ~kStaveJoinedAbove;
            run = 1;
        }
    }
}

// The right ends of staves i and i + 1: a barline through both staves of a pair.
void CStaveStage::FindPairRightEnd(int i) {
    const int U = lineUnit_;
    const int W = Width();
    const int dpi = dpi_;
    int16_t* profile = profile_;
    TStaveRecord& a = page_->staves[i];
    TStaveRecord& b = page_->staves[i + 1];
    const int Mx = std::max(a.spacing, b.spacing);
    int boxLeft = std::max(std::min(a.right, b.right) - 4 * Mx, 0);
    int boxRight = std::min(std::max(a.right, b.right) + Mx / 2, W);
    if (a.rightEnd[2])
        boxRight = std::min(boxRight, (a.rightEnd[2] + a.rightEnd[3] + 1) / 2);
    if (b.rightEnd[2])
        boxRight = std::min(boxRight, (b.rightEnd[2] + b.rightEnd[3] + 1) / 2);
    const TStaveSample& la = Last(a);
    const TStaveSample& lb = Last(b);
    const int gap = lb.y[0] - la.y[4];
    if (gap <= 0)
        return;
    const bool joinedLeft = (a.connection & kStaveJoinedBelow) && (b.connection & kStaveJoinedAbove);
    const TShortRect gapBox0 = ClippedBox(boxLeft, la.y[4], boxRight, lb.y[0]);
    int x = -1;
    int connectorLeft = 0, connectorRight = 0;
    bool verify = false;
    TPairEndProfiles p = MeasurePairEnd(a, b, boxLeft, boxRight);
    const int f = dpi >= 193 ? gap / 2 + gap / 16 : gap / 2;
    if (p.belowCounts && p.aboveCounts && p.gapHigh > f && !IsShortRectEmpty(&gapBox0)) {
        x = CRleImage::LastColumnAtLeast(3 * f / 4, gapBox0, profile);
        if (joinedLeft && x >= gapBox0.left) {
            DelimitConnector(gapBox0, std::max(2 * b.spacing, p.gapHigh - (p.gapHigh - p.gapLow) / 3), x,
                             b.spacing, &connectorLeft, &connectorRight);
            if (connectorRight - connectorLeft < U + b.spacing) {
                const int edge = connectorRight;
                if (b.right - edge > U && b.right - edge < U + b.spacing) {
                    b.right = edge;
                    b.samples[b.sampleCount - 1].x = edge;
                }
                verify = true;
            }
        }
    } else {
        boxLeft = std::max(boxLeft - 8 * Mx, 0);
        p = MeasurePairEnd(a, b, boxLeft, boxRight);
        const TShortRect gapBox = ClippedBox(boxLeft, la.y[4], boxRight, lb.y[0]);
        const int f2 = dpi < 193 ? gap - gap / 2 : gap - gap / 4;
        if (p.belowCounts && p.aboveCounts && p.gapHigh > f2 && !IsShortRectEmpty(&gapBox)) {
            x = CRleImage::LastColumnAtLeast(3 * f2 / 4, gapBox, profile);
            if (joinedLeft && x >= gapBox.left) {
                DelimitConnector(gapBox, 2 * b.spacing, x, b.spacing, &connectorLeft, &connectorRight);
                verify = connectorRight - connectorLeft < U + b.spacing;
            }
        }
    }
    if (x < 0 || x < boxLeft)
        x = -1;
    if (verify && x >= 0)
        MarkPairEndBarline(i, x, connectorLeft, connectorRight);
    if (x >= 0) {
        GrowRightEndTo(b, x, Mx);
        if (i == 0)
            GrowRightEndTo(a, x, Mx);
    }
}

// Whether ink stands below stave a's and above stave b's last lines in [left, right), and the profile of the
// gap between them, which stays in the profile buffer.
CStaveStage::TPairEndProfiles CStaveStage::MeasurePairEnd(const TStaveRecord& a, const TStaveRecord& b,
                                                          int left, int right) {
    int16_t* profile = profile_;
    const TStaveSample& la = Last(a);
    const TStaveSample& lb = Last(b);
    TPairEndProfiles p{};
    int l, h, m;
    TShortRect r = ClippedBox(left, la.y[3], right, la.y[3] + 3 * a.spacing);
    if (!IsShortRectEmpty(&r)) {
        ProfileColumnsOf(r, &l, &h, &m, profile);
        p.belowCounts = 2 * h > r.bottom - r.top;
    }
    r = ClippedBox(left, lb.y[1] - 3 * b.spacing, right, lb.y[1]);
    if (!IsShortRectEmpty(&r)) {
        ProfileColumnsOf(r, &l, &h, &m, profile);
        p.aboveCounts = 2 * h > r.bottom - r.top;
    }
    r = ClippedBox(left, la.y[4], right, lb.y[0]);
    if (!IsShortRectEmpty(&r))
        ProfileColumnsOf(r, &p.gapLow, &p.gapHigh, &m, profile);
    return p;
}

// The columns of the connector through column x of the gap profiled in the buffer: right while the profile
// stays at `spacing`, left while it (or the column beyond) stays at `level`.
void CStaveStage::DelimitConnector(const TShortRect& gapBox, int level, int x, int spacing, int* left,
                                   int* right) const {
    const int16_t* profile = profile_;
    auto value = [&](int c) { return c >= gapBox.left && c < gapBox.right ? profile[c - gapBox.left] : 0; };
    int r = x;
    while (r + 1 < gapBox.right && value(r + 1) >= spacing)
        ++r;
    int l = x;
    while (l - 1 >= gapBox.left && (value(l - 1) >= level || (l - 2 >= gapBox.left && value(l - 2) >= level)))
        --l;
    *left = l;
    *right = r + 1;
}

// The left end of a joined stave moved onto the joining line at P when the line stands within 2 U of it.
void CStaveStage::SnapLeftEndToLine(TStaveRecord& s, int P, int top, int bottom) {
    const int U = lineUnit_;
    int16_t* profile = profile_;
    const TShortRect r = ClippedBox(P - s.spacing / 2, top, P + s.spacing / 2, bottom);
    if (IsShortRectEmpty(&r))
        return;
    int l2, h2, m2;
    ProfileColumnsOf(r, &l2, &h2, &m2, profile);
    const int x = CRleImage::LastColumnAtLeast(3 * s.spacing, r, profile) - U;
    if (std::abs(x - s.left) <= 2 * U) {
        s.left = std::max(x, 0);
        s.samples[0].x = s.left;
    }
}

// The line at x between the connector's columns, checked in staves i and i + 1: each stave it stands in
// ends with a barline, and the two are a pair when it stands in both.
void CStaveStage::MarkPairEndBarline(int i, int x, int connectorLeft, int connectorRight) {
    const int U = lineUnit_;
    const int W = Width();
    TStaveRecord& a = page_->staves[i];
    TStaveRecord& b = page_->staves[i + 1];
    const int left = std::max(std::min(connectorLeft - U / 2, x - 2 * U), 0);
    const int right = std::min(std::max(x + 2 * U, connectorRight + U / 2), W);
    int answers[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        TStaveRecord& s = k == 0 ? a : b;
        SetCurrentStave(i + k);
        int32_t points[6] = {x};
        GetCurrentStaveLinesAtX(points);
        TShortRect vbox;
        SetShortRect(&vbox, left, points[1], right, points[5]);
        answers[k] = IsConnectingLine(&s, vbox, (s.lineWeight >> 3) + s.spacing);
        if (answers[k] > 0)
            s.endFlags |= kStaveEndBarline;
    }
    if (answers[0] > 0 && answers[1] > 0) {
        a.endFlags |= kStavePairUpper;
        b.endFlags |= kStavePairLower;
    }
}

// A stave whose lines stop short of the pair's barline at x reaches out to the ink of its lines there.
void CStaveStage::GrowRightEndTo(TStaveRecord& s, int x, int Mx) {
    const int U = lineUnit_;
    int16_t* profile = profile_;
    if (x <= s.right)
        return;
    const TStaveSample& last = Last(s);
    const TShortRect r = ClippedBox(s.right - U, last.y[0], s.right + 2 * Mx, last.y[4]);
    if (IsShortRectEmpty(&r))
        return;
    int l, h, m;
    ProfileColumnsOf(r, &l, &h, &m, profile);
    const int edge = CRleImage::LastColumnAtLeast(7 * (r.bottom - r.top) / 8, r, profile);
    if (edge > s.right) {
        s.right = edge;
        s.samples[s.sampleCount - 1].x = edge;
    }
}

// Groups of joined staves.
void CStaveStage::MarkJoinedGroups() {
    const int n = page_->staveCount;
    for (int i = 0; i < n; ++i) {
        const TStaveRecord& s = page_->staves[i];
        if ((s.connection & kStaveJoinedAbove) || !(s.connection & kStaveJoinedBelow))
            continue;
        int last = i;
        while (last + 1 < n && (page_->staves[last].connection & kStaveJoinedBelow))
            ++last;
        bool missing = false;
        bool allPaired = true;
        for (int k = i; k < last; ++k) {
            missing |= !(page_->staves[k].endFlags & kStaveEndBarline);
            allPaired &= (page_->staves[k].endFlags & kStavePairUpper) != 0;
        }
        if (missing)
            for (int k = i; k <= last; ++k) {
                if (k < last)
                    page_->staves[k].endFlags |= kStaveGroupMember | kStavePairUpper;
                if (k > i)
                    page_->staves[k].endFlags |= kStaveGroupMember | kStavePairLower;
            }
        if (last - i + 1 > 2 && allPaired)
            for (int k = i; k <= last; ++k)
                page_->staves[k].endFlags |= kStaveGroupMember;
    }
}

void CStaveStage::SetCurrentStave(int index) {
    if (index < 0 || index >= kMaxStaves)
        return;
    page_->currentIndex = index;
    page_->currentStave = &page_->staves[index];
}

int CStaveStage::GetCurrentStaveLinesAtX(int32_t points[6]) const {
    if (page_->currentIndex < 0 || page_->currentIndex >= kMaxStaves)
        return 0;
    return CPageRecognizer::GetStaveLinesAtX(points, &page_->staves[page_->currentIndex]);
}

void CStaveStage::PairStaves() {
    const int n = page_->staveCount;
    for (int k = 0; k < n; ++k) {
        const int c = page_->staves[k].connection;
        const bool upper = k % 2 == 0;
        if (upper ? !((c & kStaveJoinedBelow) && !(c & kStaveJoinedAbove))
                  : !((c & kStaveJoinedAbove) && !(c & kStaveJoinedBelow)))
            return;
    }
    int marked = 0;
    for (int k = 0; k < n; ++k) {
        const int e = page_->staves[k].endFlags;
        if (k % 2 == 0 ? (e & kStavePairUpper) && !(e & kStavePairLower)
                       : (e & kStavePairLower) && !(e & kStavePairUpper))
            ++marked;
    }
    if (2 * marked > n)
        for (int k = 0; k < n; ++k)
            page_->staves[k].endFlags |= k % 2 == 0 ? kStavePairUpper : kStavePairLower;
}

} // namespace recognition

namespace recognition {

std::vector<TSystemSpan> CollectSystems(const TPageRecord& page) {
    std::vector<TSystemSpan> systems;
    for (int i = 0; i < page.staveCount; ++i) {
        if (!systems.empty() && systems.back().last == i - 1 &&
            (page.staves[i - 1].connection & kStaveJoinedBelow) &&
            (page.staves[i].connection & kStaveJoinedAbove))
            systems.back().last = i;
        else
            systems.push_back({i, i});
    }
    return systems;
}

} // namespace recognition
