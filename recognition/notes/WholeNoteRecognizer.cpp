#include "recognition/notes/WholeNoteRecognizer.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/MomentFeatures.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {

constexpr int kLastStave = 35;
// Lines a hole is measured across when the head sits on a line: their thickness in pixels.
constexpr int kThickLine = 9;
// Walls thinner than this many pixels beside the hole mark a half note's head.
constexpr int kThinWall = 5;
constexpr int kThinWallRows = 5;
// Vertical runs through a head's middle row up to this share of a space are line ends or a head's tips.
constexpr double kThinRun = 0.4;
// The widest head the test takes, in spaces.
constexpr double kWidestHead = 2.51;
// A white run inside the top or bottom row wider than this share of the box leaves the shape open.
constexpr double kOpenRun = 0.4;
// Staff positions in half spaces: the bottom line and the top line of the stave; a whole note stands
// strictly between the lowest and the highest (six ledger lines below, five above).
constexpr int kBottomLine = 128;
constexpr int kTopLine = 136;
constexpr int kLowestPosition = 116;
constexpr int kHighestPosition = 146;
// This many strokes crossing the head make it something else (a struck-through sign, a letter).
constexpr int kLeastCrossingStrokes = 3;

bool Between(double v, double lo, double hi) {
    return lo < v && v < hi;
}

} // namespace

CWholeNoteRecognizer::CWholeNoteRecognizer(const CRleImage* rle, const TPageRecord* page, int16_t* buffer,
                                           int length, CLocalizer* localizer)
    : rle_(rle), page_(page), buffer_(buffer), length_(length), localizer_(localizer) {}

int CWholeNoteRecognizer::VerticalRun(int x, int y) const {
    int s = 0, e = 0;
    return probe::ColumnRun(*rle_, x, y, &s, &e, &runHint_) ? e - s : 0;
}

bool CWholeNoteRecognizer::Recognize(const TLocRect& box, int stave, int* out, const CStaveParams& params) {
    (void)params;
    *out = 0;
    count_ = 0;
    if (stave > kLastStave || stave < 0 || !page_ || stave >= page_->staveCount)
        return false;
    stave_ = &page_->staves[stave];
    staveIndex_ = stave;
    s_ = std::max(stave_->spacing, 1);
    ink_ = stave_->lineWeight;
    TLocRect r = box;
    const int slots = static_cast<int>((r.bottom - r.top) / (0.9 * s_));
    if (slots <= 0 || r.right <= r.left)
        return false;
    for (;;) {
        int s = 0, e = 0;
        if (r.top >= r.bottom || probe::RowRun(*rle_, r.left, r.top, &s, &e) || e < r.right)
            break;
        ++r.top;
    }
    const int slot = (r.bottom - r.top) / slots;
    if (slot <= 0)
        return false;
    for (int i = 0; i < slots; ++i) {
        TLocRect part{r.left, r.top + i * slot, r.right, r.top + (i + 1) * slot};
        TLocRect tried = part;
        if (TryBox(&tried)) {
            TryNeighbours(tried);
            continue;
        }
        if (part.Width() <= 2)
            continue;
        const probe::TProfileStats st =
            probe::Columns(*rle_, part.left, part.top, part.right, part.bottom, buffer_);
        int k = 0;
        while (k < st.length && buffer_[k] != st.minimum)
            ++k;
        tried = part;
        tried.left = part.left + k + 1;
        if (tried.left < tried.right && TryBox(&tried))
            TryNeighbours(tried);
    }
    return count_ > 0;
}

bool CWholeNoteRecognizer::TryBox(TLocRect* box) {
    int position = 0;
    if (!Refine(box) || !Test(*box, &position))
        return false;
    if (count_ < kMaxResults) {
        boxes_[count_] = *box;
        positions_[count_] = position;
        ++count_;
    }
    return true;
}

bool CWholeNoteRecognizer::TryNeighbours(const TLocRect& box) {
    const int w = box.Width();
    const int f = box.Height() / 2;
    const int near = static_cast<int>(0.7 * w);
    auto attempt = [&](int dx, int dy) {
        TLocRect r{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
        return TryBox(&r);
    };
    // Chord members a second apart sit beside the head, half a head higher or lower.
    if (!attempt(-w, f))
        attempt(-near, f);
    if (!attempt(w, f))
        attempt(near, f);
    if (!attempt(w, -f) && !attempt(near, -f))
        return false;
    return attempt(-w, -f) || attempt(-near, -f);
}

// A box narrower than 1.3 spaces was cut from a chord or a crowd: it takes the mean width of the heads
// accepted so far (two spaces before any). The cut often parts a head at its hole and the width is a guess:
// a guess that ends inside the right wall takes the rest of the wall, up to the widest head.
void CWholeNoteRecognizer::GuessWidth(TLocRect* box) const {
    if (box->Width() >= 1.3 * s_)
        return;
    box->right = box->left + static_cast<int>(meanCount_ > 0 ? meanWidth_ : 2 * s_);
    const int mid = (box->top + box->bottom) / 2;
    const int limit = box->left + static_cast<int>(kWidestHead * s_);
    while (box->right < limit && VerticalRun(box->right, mid) > static_cast<int>(kThinRun * s_))
        ++box->right;
}

// Rows above (below) the middle that a white run crosses for over half the box's width, from its left or
// its right edge, lie outside the head: the box's top (bottom) moves past the last of them, from the first
// edge that finds one.
void CWholeNoteRecognizer::TrimRows(TLocRect* box) const {
    const int mid = (box->top + box->bottom) / 2;
    const int half = box->Width() / 2;
    auto wideGap = [&](int y, bool fromLeft) {
        int s = 0, e = 0;
        const int x = fromLeft ? box->left : box->right - 1;
        if (probe::RowRun(*rle_, x, y, &s, &e))
            return false;
        return fromLeft ? std::min(e, box->right) - box->left > half
                        : box->right - std::max(s, box->left) > half;
    };
    for (bool fromLeft : {true, false}) {
        int top = box->top;
        bool any = false;
        for (int y = box->top; y < mid; ++y)
            if (wideGap(y, fromLeft))
                top = y + 1, any = true;
        if (any) {
            box->top = top;
            break;
        }
    }
    for (bool fromLeft : {true, false}) {
        int bottom = box->bottom;
        bool any = false;
        for (int y = box->bottom - 1; y >= mid; --y)
            if (wideGap(y, fromLeft))
                bottom = y, any = true;
        if (any) {
            box->bottom = bottom;
            break;
        }
    }
}

// Columns whose run through the middle row is thin (a line's end, a head's tip) come off either side,
// until the run grows by more than a tenth of a space (2 pixels at least): the wall of a head.
void CWholeNoteRecognizer::TrimColumns(TLocRect* box) const {
    const int mid = (box->top + box->bottom) / 2;
    const int thin = static_cast<int>(kThinRun * s_);
    const int grow = std::max(2, static_cast<int>(s_ / 10));
    // Each column's run is read once: the one just stepped onto is the next one tested.
    for (int run = VerticalRun(box->left, mid); box->left < box->right && run <= thin;) {
        ++box->left;
        const int next = VerticalRun(box->left, mid);
        if (next - run > grow)
            break;
        run = next;
    }
    for (int run = VerticalRun(box->right - 1, mid); box->right > box->left && run <= thin;) {
        --box->right;
        const int next = VerticalRun(box->right - 1, mid);
        if (next - run > grow)
            break;
        run = next;
    }
}

// A box lower than a space grows a row at a time, above and below, while the middle column's ink run
// there stays within the box's width.
void CWholeNoteRecognizer::GrowToSpace(TLocRect* box) const {
    const int cx = (box->left + box->right) / 2;
    for (int k = 0; k < s_ && box->Height() < s_; ++k) {
        int s = 0, e = 0;
        bool grew = false;
        if (probe::RowRun(*rle_, cx, box->top - 1, &s, &e) && s >= box->left && e <= box->right)
            --box->top, grew = true;
        if (box->Height() < s_ && probe::RowRun(*rle_, cx, box->bottom, &s, &e) && s >= box->left &&
            e <= box->right)
            ++box->bottom, grew = true;
        if (!grew)
            break;
    }
}

// A box cut flush with its ink loses the head's last row to the cut; the outline narrows towards the head's
// top and bottom, so a row outside whose run is no wider than the edge row's still belongs to the head, and
// a wider one is a neighbour's wall. Up to half a space each way.
void CWholeNoteRecognizer::TakeNarrowingRows(TLocRect* box) const {
    const int cx = (box->left + box->right) / 2;
    auto width = [&](int y) {
        int s = 0, e = 0;
        return probe::RowRun(*rle_, cx, y, &s, &e) && s >= box->left && e <= box->right ? e - s : 0;
    };
    for (int k = 0; k < s_ / 2; ++k) {
        const int edge = width(box->bottom - 1), next = width(box->bottom);
        if (next <= 0 || next > edge)
            break;
        ++box->bottom;
    }
    for (int k = 0; k < s_ / 2; ++k) {
        const int edge = width(box->top), next = width(box->top - 1);
        if (next <= 0 || next > edge)
            break;
        --box->top;
    }
}

bool CWholeNoteRecognizer::Refine(TLocRect* box) const {
    GuessWidth(box);
    TrimRows(box);
    TrimColumns(box);
    TrimRows(box);
    GrowToSpace(box);
    TakeNarrowingRows(box);
    TrimColumns(box);
    // What is left must be over half a space each way.
    return box->Height() > s_ / 2 && box->Width() > s_ / 2;
}

int CWholeNoteRecognizer::LedgerLinesBetween(const TLocRect& box, int position, const int32_t lines[6]) {
    const int widen = box.Width() / 10;
    const int narrow = static_cast<int>(0.3 * s_);
    const int half = static_cast<int>(s_ / 2);
    TShortRect area;
    int steps = 0;
    if (position > kTopLine) {
        steps = position - kTopLine;
        area = {static_cast<int16_t>(box.left - widen), static_cast<int16_t>(box.top + narrow),
                static_cast<int16_t>(box.right + widen), static_cast<int16_t>(lines[1] + half)};
    } else {
        steps = kBottomLine - position;
        area = {static_cast<int16_t>(box.left - widen), static_cast<int16_t>(lines[5] - half),
                static_cast<int16_t>(box.right + widen), static_cast<int16_t>(box.bottom - narrow)};
    }
    if (!localizer_ || area.bottom <= area.top)
        return 0;
    return localizer_->FindLedgerLines(area, lines, std::min(steps / 2 + 2, 20), staveIndex_);
}

// A staff or ledger line through the box: the row nearest the middle (within a quarter of the box's height)
// whose ink run spans the box, grown to the rows beside it that span it too. The head sits on the line when
// the line's centre lies nearer the middle than either edge.
CWholeNoteRecognizer::TLineThrough CWholeNoteRecognizer::FindLineThrough(const TLocRect& b) const {
    const int mid = (b.top + b.bottom) / 2;
    const int h = b.bottom - b.top;
    auto spans = [&](int y) {
        int s = 0, e = 0;
        return probe::RowRun(*rle_, b.left, y, &s, &e) && s <= b.left && e >= b.right;
    };
    TLineThrough line;
    for (int i = 0; i <= h / 4 && !line.onLine; ++i)
        for (int y : {mid - i, mid + i})
            if (spans(y)) {
                line.top = line.bottom = y;
                while (line.top - 1 >= b.top && spans(line.top - 1))
                    --line.top;
                while (line.bottom + 1 < b.bottom && spans(line.bottom + 1))
                    ++line.bottom;
                const int centre = (line.top + line.bottom) / 2;
                line.onLine = std::abs(centre - mid) < std::min(centre - b.top, b.bottom - centre);
                break;
            }
    return line;
}

// The white gap of the middle column between `from` and `to` that the walls enclose: its height, its
// widest and mean row inside the walls, rows whose left wall is thin (counted into `thinRows`), and how
// ragged its upper edge is. Nothing is measured when the gap is not wholly inside.
CWholeNoteRecognizer::THole CWholeNoteRecognizer::MeasureHole(const TLocRect& b, int from, int to,
                                                              int* thinRows) const {
    const int cx = (b.left + b.right) / 2;
    THole hole;
    int y = from;
    int s = 0, e = 0;
    while (y < to && probe::ColumnRun(*rle_, cx, y, &s, &e))
        y = e;
    if (y >= to)
        return hole;
    probe::ColumnRun(*rle_, cx, y, &s, &e);
    const int gapTop = std::max(s, from), gapBottom = std::min(e, to);
    if (s < from || e > to)
        return hole;
    hole.height = gapBottom - gapTop;
    double total = 0;
    int rows = 0;
    int holeLeft = INT_MAX, holeRight = INT_MIN;
    for (int yy = gapTop; yy < gapBottom; ++yy) {
        int rs = 0, re = 0;
        probe::RowRun(*rle_, cx, yy, &rs, &re);
        if (rs <= b.left || re >= b.right)
            continue;
        hole.widest = std::max<double>(hole.widest, re - rs);
        total += re - rs;
        ++rows;
        holeLeft = std::min(holeLeft, rs);
        holeRight = std::max(holeRight, re);
        int ws = 0, we = 0;
        if (probe::RowRun(*rle_, rs - 1, yy, &ws, &we) && we - ws < kThinWall)
            ++*thinRows;
    }
    hole.mean = rows > 0 ? total / rows : 0;
    // No row inside the walls: no hole edge to follow.
    if (rows > 0 && holeRight - holeLeft > 2)
        hole.ragged = RaggedEdge(holeLeft, holeRight, (gapTop + gapBottom) / 2);
    return hole;
}

// Irregularity: how often the hole's upper edge (seen from its centre row) turns back along its width, per
// white column.
double CWholeNoteRecognizer::RaggedEdge(int holeLeft, int holeRight, int centreRow) const {
    int previous = INT_MIN, direction = 0, turns = 0, columns = 0;
    for (int x = holeLeft; x < holeRight; ++x) {
        int cs = 0, ce = 0;
        if (probe::ColumnRun(*rle_, x, centreRow, &cs, &ce))
            continue;
        ++columns;
        if (previous != INT_MIN && cs != previous) {
            const int now = cs < previous ? -1 : 1;
            if (direction != 0 && now != direction)
                ++turns;
            direction = now;
        }
        previous = cs;
    }
    return columns > 0 ? std::max(0, turns - 1) / static_cast<double>(columns) : 0;
}

// The hole of a head between lines: a half note's thin walls, or an open shape (a wide white run just inside
// its top or bottom row), is no whole note.
bool CWholeNoteRecognizer::HoleBetweenLines(const TLocRect& b, THole* hole) const {
    int thinRows = 0;
    *hole = MeasureHole(b, b.top, b.bottom, &thinRows);
    if (thinRows > kThinWallRows)
        return false;
    const int w = b.right - b.left;
    for (int y : {b.top + 1, b.bottom - 2}) {
        int x = b.left + 1;
        while (x < b.right - 1) {
            int s = 0, e = 0;
            if (!probe::RowRun(*rle_, x, y, &s, &e) && s > b.left && e < b.right && e - s > kOpenRun * w)
                return false;
            x = std::max(e, x + 1);
        }
    }
    return true;
}

// The hole of a head on a line: the line must be thin enough to cross (a fifth of the line weight and two,
// or kThickLine), and a hole of at most 0.8 spaces must show on both sides of it. A side under 0.3 spaces
// is too small to judge its edge by.
bool CWholeNoteRecognizer::HoleAcrossLine(const TLocRect& b, const TLineThrough& line, THole* hole) const {
    const int crossable = ink_ / 5 > 6 ? ink_ / 5 + 2 : kThickLine;
    if (line.bottom - line.top + 1 > crossable)
        return false;
    int thin = 0;
    const THole upper = MeasureHole(b, b.top, line.top, &thin);
    const THole lower = MeasureHole(b, line.bottom + 1, b.bottom, &thin);
    if (upper.height <= 0 || lower.height <= 0 || upper.height > 0.8 * s_ || lower.height > 0.8 * s_)
        return false;
    hole->height = upper.height + lower.height + (line.bottom - line.top + 1);
    hole->widest = std::max(upper.widest, lower.widest);
    hole->mean = std::max(upper.mean, lower.mean);
    hole->ragged =
        std::max(upper.height < 0.3 * s_ ? 0.0 : upper.ragged, lower.height < 0.3 * s_ ? 0.0 : lower.ragged);
    return true;
}

// The staff position of the middle row: half spaces above the bottom line, from kBottomLine. A head on a
// line takes an even step from it and one between lines an odd one; where rounding gave the other parity
// the position is read from the lines it stands on or between (inside the stave), or taken a step lower.
int CWholeNoteRecognizer::StaffPosition(int mid, bool onLine, const int32_t lines[6]) const {
    const double halfSpace = s_ / 2;
    const int steps = static_cast<int>(std::ceil((lines[5] - mid) / halfSpace - 0.5));
    if ((steps % 2 == 0) == onLine)
        return kBottomLine + steps;
    if (!(mid >= lines[1] - halfSpace && mid <= lines[5] + halfSpace))
        return steps - 1 + kBottomLine;
    if (onLine) {
        for (int i = 0; i < 5; ++i)
            if (std::abs(mid - lines[i + 1]) < halfSpace)
                return kTopLine - 2 * i;
    } else {
        for (int i = 0; i < 4; ++i)
            if (mid >= lines[i + 1] && mid < lines[i + 2])
                return kTopLine - 1 - 2 * i;
    }
    return kBottomLine + steps;
}

// Strokes crossing the head, the most over its rows at a quarter, half and three quarters of its height: an
// ink run wider than two pixels, or a narrower one standing over 0.2 spaces tall. In the middle row a run
// counts only off a line (or standing tall on it), and nine when its inner end lies nearer the centre
// than the box's edge: a stroke through the hole.
int CWholeNoteRecognizer::CountStrokes(const TLocRect& b, bool onLine) const {
    const int a = b.left, c = b.right;
    const int h = b.bottom - b.top;
    const int cx = (a + c) / 2;
    int strokes = 0;
    for (int k = 1; k <= 3; ++k) {
        const int y = b.top + k * h / 4;
        int count = 0;
        int x = a;
        while (x < c) {
            int s = 0, e = 0;
            if (!probe::RowRun(*rle_, x, y, &s, &e)) {
                x = std::max(e, x + 1);
                continue;
            }
            const int rs = std::max(s, a), re = std::min(e, c);
            const int vertical = VerticalRun((rs + re) / 2, y);
            if (re - rs > 2) {
                if (k == 2 && (!onLine || vertical > 0.2 * s_)) {
                    const int end = rs < cx ? rs : re;
                    count += std::abs(end - cx) < std::min(std::abs(end - a), std::abs(c - end)) ? 9 : 1;
                } else if (k != 2) {
                    ++count;
                }
            } else if (vertical > 0.2 * s_) {
                ++count;
            }
            x = std::max(e, x + 1);
        }
        strokes = std::max(strokes, count);
    }
    return strokes;
}

// The head's measures in spaces: its hole's height, width and raggedness, its own width and height, and
// its moment invariants, each within the range a whole note's head shows (on a line or between lines).
bool CWholeNoteRecognizer::HeadMeasuresFit(const TLocRect& b, bool onLine, const THole& hole) const {
    const int w = b.right - b.left, h = b.bottom - b.top;
    if (!Between(hole.height / s_, 0.49, 1.01) || hole.ragged >= 0.4 || (!onLine && hole.mean < 4))
        return false;
    if (!Between(hole.widest / s_, 0.24, 0.91))
        return false;
    if (!Between(w / s_, onLine ? 1.29 : 1.32, 2.51) || !Between(h / s_, 0.49, 1.51))
        return false;
    CMomentFeatures moments(rle_);
    moments.Compute(b.left, b.top, b.right, b.bottom);
    const double phi = moments.Invariant1();
    const double psi = moments.Invariant2Root();
    if (!onLine && !(Between(phi, 0.31, 0.422) && Between(psi, 0.02, 0.236)))
        return false;
    // On a line, a second head of the chord may be a little less round.
    if (onLine &&
        !(Between(phi, 0.24, 0.37) && (Between(psi, 0.06, 0.205) || (Between(psi, 0.2, 0.23) && count_ > 0))))
        return false;
    return true;
}

bool CWholeNoteRecognizer::Test(const TLocRect& b, int* position) {
    const int w = b.right - b.left, h = b.bottom - b.top;
    if (w <= 0 || h <= 2)
        return false;
    const int mid = (b.top + b.bottom) / 2;
    const TLineThrough line = FindLineThrough(b);
    // Ink in every inner row.
    {
        const probe::TProfileStats st = probe::Rows(*rle_, b.left, b.top, b.right, b.bottom, buffer_);
        for (int i = 1; i + 1 < st.length; ++i)
            if (buffer_[i] == 0)
                return false;
    }
    THole hole;
    if (!(line.onLine ? HoleAcrossLine(b, line, &hole) : HoleBetweenLines(b, &hole)))
        return false;
    int32_t lines[6] = {(b.left + b.right) / 2};
    CPageRecognizer::GetStaveLinesAtX(lines, stave_);
    const int pos = StaffPosition(mid, line.onLine, lines);
    // A position already taken by a head of this box is a second look at the same head.
    for (int i = 0; i < count_; ++i)
        if (positions_[i] == pos)
            return false;
    const int strokes = CountStrokes(b, line.onLine);
    if (!(kLowestPosition < pos && pos < kHighestPosition) || strokes >= kLeastCrossingStrokes)
        return false;
    if (!HeadMeasuresFit(b, line.onLine, hole))
        return false;
    // Beyond the space outside the stave the ledger lines between must be there, one for each two steps.
    if (pos < kBottomLine - 1 || pos > kTopLine + 1) {
        const int expected = pos > kTopLine ? (pos - kTopLine) / 2 : (kBottomLine - pos) / 2;
        if (LedgerLinesBetween(b, pos, lines) != expected)
            return false;
    }
    ++meanCount_;
    meanHeight_ += (h - meanHeight_) / meanCount_;
    meanWidth_ += (w - meanWidth_) / meanCount_;
    *position = pos;
    return true;
}

} // namespace recognition
