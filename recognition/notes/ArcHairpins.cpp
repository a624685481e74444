// Hairpins: two straight lines meeting at an apex. The seed lies on the upper line; it is followed down to
// the apex, and the lower line is followed from there back out to the wedge's open end.
#include "recognition/control/PageRecognizer.h"
#include "recognition/notes/LocArcs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recognition {

namespace {
double Length(const TArcPoint line[2]) {
    return std::hypot(double(line[1].x - line[0].x), double(line[1].y - line[0].y));
}
} // namespace

// Follows a straight line down and to the left (or right) from `start`; false when it does not move down or
// turns into a steep stroke.
static bool FollowHairpinLine(const CLocArcs& arcs, bool (CLocArcs::*rowRun)(int, int, int*, int*) const,
                              TArcPoint start, bool left, int n, int b, int height, TArcPoint* end) {
    const int gap = std::max(1, n / 5); // 0.2 n
    // A walk to the right tolerates fewer unmoved rows. With b = 5 the limits are 3.0 and 2.5, so
    // the fourth unmoved row ends a walk to the left and the third ends one to the right.
    const double steepRows = left ? 0.6 * b : b / 2.0;
    int x = start.x;
    int y = start.y;
    int remA = -1, remE = -1, still = 0;
    while (y + 1 < height) {
        int a = 0, e = 0;
        bool found = (arcs.*rowRun)(x, y + 1, &a, &e);
        // A break in the ink is bridged sideways in the direction of travel, up to gap - 1
        // columns. With n = 20 the gap is 4 and three further columns are tried; below n = 10 the
        // gap is 1 and none are.
        for (int g = 1; !found && g < gap; ++g)
            found = (arcs.*rowRun)(left ? x - g : x + g, y + 1, &a, &e);
        if (!found)
            break;
        const bool sameA = remA >= 0 && std::abs(a - remA) <= gap;
        const bool sameE = remE >= 0 && std::abs(e - remE) <= gap;
        // A short run with both ends in place is an upright stroke, so it fails at once without
        // waiting for the row count.
        if (sameA && sameE && e - a < 2 * gap)
            return false;
        if (sameA || sameE) {
            if (++still > steepRows)
                return false;
        } else {
            // The remembered run is replaced only when both ends have moved by more than gap. A
            // slow drift is therefore measured from where it began, not from the row before.
            remA = a;
            remE = e;
            still = 0;
        }
        // Continuing from the run's far end lets a nearly flat line, whose rows are long runs,
        // advance a whole run per row. The end e lies one past the run.
        x = left ? a : e - 1;
        ++y;
    }
    if (y == start.y)
        return false;
    *end = {x, y};
    return true;
}

// Picks the stave a wedge belongs to from the box's middle column. A box that touches a stave's
// lines, widened by a tenth of s2, is refused and *stave stays unset. Between two staves the
// nearer one wins, and a tie goes to the lower stave in both branches.
bool CLocArcs::AssignHairpinStave(const TLocRect& box, int* stave) const {
    const int xc = (box.left + box.right) / 2;
    const double margin = 0.1 * st_.s2;
    int32_t lines[6] = {xc};
    CPageRecognizer::GetStaveLinesAtX(lines, st_.record);
    const double top = lines[1], bottom = lines[5];
    const double centre = (box.top + box.bottom) / 2.0;
    if (box.bottom > bottom) {
        if (box.top <= bottom + margin)
            return false;
        if (st_.index + 1 >= staveCount_) {
            *stave = st_.index;
            return true;
        }
        int32_t next[6] = {xc};
        CPageRecognizer::GetStaveLinesAtX(next, &staves_[st_.index + 1]);
        if (box.bottom >= next[1] - margin)
            return false;
        // With this stave's bottom line at 100, the next one's top line at 180 and a margin of 1,
        // the centre is measured against 101 and 179: a centre of 130 gives 29 against 49 and
        // stays with this stave.
        const double toThis = std::abs(centre - (bottom + margin));
        const double toNext = std::abs(centre - (next[1] - margin));
        *stave = toThis < toNext ? st_.index : st_.index + 1;
        return true;
    }
    if (box.bottom >= top - margin)
        return false;
    if (st_.index == 0) {
        *stave = 0;
        return true;
    }
    int32_t previous[6] = {xc};
    CPageRecognizer::GetStaveLinesAtX(previous, &staves_[st_.index - 1]);
    if (box.top <= previous[5] + margin)
        return false;
    const double toPrevious = std::abs(centre - (previous[5] + margin));
    const double toThis = std::abs(centre - (top - margin));
    *stave = toPrevious < toThis ? st_.index - 1 : st_.index;
    return true;
}

// Walks from the open end towards the apex and looks at the row midway between the two lines. A
// column is disturbed when that row holds ink, or when the white around it runs past where a line
// should be. Too long a streak of one kind, or too large a disturbed share, rejects the wedge.
bool CLocArcs::HairpinInterior(const CArcheInfo& arc, bool crescendo) const {
    const int n = st_.n, b = st_.b;
    const int width = arc.box.Width();
    const bool longWedge = width > 3 * n;
    int walked = 0, disturbed = 0, streak = 0, streakKind = 0;
    bool clean = false;
    for (int k = 0; k < width; ++k) {
        const int x = crescendo ? arc.box.right - 1 - k : arc.box.left + k;
        const int upper = CArcheInfo::LineY(arc.lineA, x);
        const int lower = CArcheInfo::LineY(arc.lineB, x);
        const int mid = (upper + lower) / 2;
        const bool black = Ink(x, mid);
        // Near the apex the two lines merge, so ink midway is the lines themselves and must not
        // count as disturbance. One clean column has to come first, otherwise a blot at the open
        // end could stop the walk early and pass.
        if (longWedge && clean && black && lower - upper <= 2 * b / 3)
            break;
        ++walked;
        int kind = 0;
        if (black) {
            kind = 1;
        } else {
            int16_t y = static_cast<int16_t>(mid);
            int16_t end = 0;
            rle_->GetRunInColumn(x, &y, &end);
            // The white run reaches more than b / 2 beyond a line's expected row, so that line is
            // missing in this column.
            if (y < upper - b / 2 || end > lower + b / 2)
                kind = 2;
        }
        if (kind == 0) {
            clean = true;
            streak = 0;
            continue;
        }
        ++disturbed;
        // A change of kind restarts the streak at 1, so ink followed by a missing line does not
        // add up to one long fault.
        streak = kind == streakKind ? streak + 1 : 1;
        streakKind = kind;
        if (streak > n)
            return false;
    }
    // Of 50 walked columns, 22 may be disturbed in a crescendo but 12 in a decrescendo.
    const double share = crescendo ? 0.45 : 0.25;
    return walked > 0 && disturbed <= share * walked;
}

// Builds a wedge from a seed on its upper line, and stores it once stave, line lengths and
// interior all pass. A crescendo has its apex at the left, a decrescendo at the right. True can
// also mean that an equal decrescendo was already held and nothing was added.
bool CLocArcs::TryHairpin(int x1, int x2, int y, bool crescendo) {
    const int n = st_.n, b = st_.b;
    const int xc = (x1 + x2) / 2;
    if (st_.Top(xc) < y && y < st_.Bottom(xc))
        return false;
    const auto rowRun = &CLocArcs::RowRun;
    // Line A from the seed's end nearer the apex down to the apex.
    const TArcPoint from = crescendo ? TArcPoint{x1, y} : TArcPoint{x2 - 1, y};
    const TArcPoint open = crescendo ? TArcPoint{x2, y} : TArcPoint{x1, y};
    TArcPoint apex;
    if (!FollowHairpinLine(*this, rowRun, from, crescendo, n, b, Height(), &apex) || apex.y <= y)
        return false;
    if (std::abs(open.x - apex.x) < 2 * n)
        return false;
    // Line B: from the rows of the ink through the apex, the line reaching farthest back out.
    int top = 0, bottom = 0;
    if (!ColumnRun(apex.x, apex.y, &top, &bottom))
        return false;
    TArcPoint bestEnd{apex.x, apex.y};
    TArcPoint bestStart = apex;
    bool found = false;
    // The lower line may leave the apex's ink at a different row than the upper line enters it, so
    // several rows are tried. The walk reaching farthest out wins, and on a tie the topmost row
    // stays.
    for (int r = top; r < bottom && std::abs(apex.y - r) <= 0.8 * b; ++r) {
        int a = 0, e = 0;
        if (!RowRun(apex.x, r, &a, &e))
            continue;
        const TArcPoint start = crescendo ? TArcPoint{e - 1, r} : TArcPoint{a, r};
        TArcPoint end;
        if (!FollowHairpinLine(*this, rowRun, start, !crescendo, n, b, Height(), &end))
            continue;
        if (!found || (crescendo ? end.x > bestEnd.x : end.x < bestEnd.x)) {
            bestEnd = end;
            bestStart = start;
            found = true;
        }
    }
    if (!found)
        return false;
    CArcheInfo arc;
    arc.lineA[0] = open;
    arc.lineA[1] = apex;
    arc.lineB[0] = bestStart;
    arc.lineB[1] = bestEnd;
    // The opening is measured at the last column both lines reach. If a crescendo's upper line
    // ends at 200 and its lower one at 180, m is 180 and the box stops there too.
    const int m = crescendo ? std::min(open.x, bestEnd.x) : std::max(open.x, bestEnd.x);
    const int opening = CArcheInfo::LineY(arc.lineB, m) - CArcheInfo::LineY(arc.lineA, m);
    if (std::abs(m - apex.x) < 2 * n || opening < 0.6 * st_.s)
        return false;
    arc.box = crescendo
                  ? TLocRect{apex.x, CArcheInfo::LineY(arc.lineA, m), m, CArcheInfo::LineY(arc.lineB, m)}
                  : TLocRect{m, CArcheInfo::LineY(arc.lineA, m), apex.x, CArcheInfo::LineY(arc.lineB, m)};
    if (!AssignHairpinStave(arc.box, &arc.stave))
        return false;
    arc.lengthA = Length(arc.lineA);
    arc.lengthB = Length(arc.lineB);
    const double shorter = std::min(arc.lengthA, arc.lengthB);
    // With n = 10, lengths of 100 and 138 pass because 40 is allowed; for short lines such as 20
    // and 29 the limit is n, not 8.
    if (std::abs(arc.lengthA - arc.lengthB) > std::max<double>(n, 0.4 * shorter))
        return false;
    if (!HairpinInterior(arc, crescendo))
        return false;
    arc.code = crescendo ? kArcCrescendo : kArcDecrescendo;
    arc.extent = arc.box;
    if (!crescendo)
        for (const auto& held : arcs_)
            if (held->SameAs(arc))
                return true;
    arcs_.push_back(std::make_unique<CArcheInfo>(arc));
    return true;
}

// Tells whether another arc of the same code, at least as large, shares half or more of both
// boxes. The arc is skipped by address, so pass the element held in arcs_, not a copy, which would
// match its own original. Two identical boxes cover each other, so the answer is true for both
// while both are held.
bool CLocArcs::CoveredByTwin(const CArcheInfo& arc) const {
    const int64_t area = static_cast<int64_t>(arc.box.Width()) * arc.box.Height();
    for (const auto& other : arcs_) {
        if (other.get() == &arc || other->code != arc.code)
            continue;
        const int64_t otherArea = static_cast<int64_t>(other->box.Width()) * other->box.Height();
        const int l = std::max(arc.box.left, other->box.left), r = std::min(arc.box.right, other->box.right);
        const int t = std::max(arc.box.top, other->box.top), bt = std::min(arc.box.bottom, other->box.bottom);
        if (l >= r || t >= bt)
            continue;
        const int64_t common = static_cast<int64_t>(r - l) * (bt - t);
        // Areas of 1000 and 1800 sharing 900 match; against an area of 2000 the same 900 is less
        // than half, so a much larger box does not swallow a small one.
        if (otherArea >= area && 2 * common >= area && 2 * common >= otherArea)
            return true;
    }
    return false;
}

} // namespace recognition
