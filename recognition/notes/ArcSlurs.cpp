// Slurs and ties: a seed run is the crown of a curve (crowned when found scanning down, sagging when found
// scanning up); its two legs are followed row by row away from the crown to the curve's ends. Whether the
// curve becomes a tie or a slur is settled when it is emitted, by the notes at its ends.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/notes/LocArcs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recognition {

namespace {
// A leg's row run moved less than this from the previous one: it may have turned into a vertical stroke.
constexpr int kStillEdge = 2;
// White crossed beside a leg's last run (a broken or anti-aliased thin end).
constexpr int kLegGap = 3;
// Two contours whose ends lie this close (pixels) belong to one closed shape.
constexpr double kContourEnds = 10.0;

// Rectangles are half-open, so two boxes that merely share an edge do not overlap.
bool Overlap(const TLocRect& a, const TLocRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Widened to 64 bits before the multiplication; an empty rectangle gives 0, so two negative sides
// cannot multiply into a positive area.
int64_t Area(const TLocRect& r) {
    return r.IsEmpty() ? 0 : static_cast<int64_t>(r.Width()) * r.Height();
}

// Disjoint inputs give crossed edges; those are replaced by a default rectangle.
TLocRect Intersection(const TLocRect& a, const TLocRect& b) {
    TLocRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return r.IsEmpty() ? TLocRect{} : r;
}
} // namespace

// Thin means that at most 0.4 of the seed's columns carry a vertical run longer than 0.8 of st_.b.
// With st_.b = 10 and 20 columns, up to 8 columns may be thicker than 8 pixels. A column without a
// run counts as thin.
bool CLocArcs::ThinSeed(int x1, int x2, int y) const {
    int thick = 0;
    for (int x = x1; x < x2; ++x) {
        int top = 0, bottom = 0;
        if (ColumnRun(x, y, &top, &bottom) && bottom - top > 0.8 * st_.b)
            ++thick;
    }
    return thick <= 0.4 * (x2 - x1);
}

// Steps one row at a time away from the crown and keeps the outer edge of the ink run: its first
// column for the left leg, its last for the right. Returns the starting point when there is no ink
// there.
TArcPoint CLocArcs::FollowLeg(int x, int y, bool crowned, bool leftLeg, bool outside) const {
    TArcPoint end{x, y};
    int prevA = 0, prevE = 0;
    if (!RowRun(x, y, &prevA, &prevE))
        return end;
    const int dy = crowned ? 1 : -1;
    int cx = x;
    int remA = prevA, remE = prevE, still = 0;
    TArcPoint firstStill = end;
    // A leg is never longer than the staff and the room beside it.
    const int maxRows = 4 * st_.h;
    for (int row = y + dy, k = 0; row >= 0 && row < Height() && k < maxRows; row += dy, ++k) {
        int a = 0, e = 0;
        bool found = RowRun(cx, row, &a, &e);
        // White is crossed outward only, the way the leg spreads; a row with no ink within that
        // reach ends the leg at the last row accepted.
        for (int g = 1; !found && g <= kLegGap; ++g)
            found = RowRun(leftLeg ? cx - g : cx + g, row, &a, &e);
        if (!found)
            break;
        // Compared with the last accepted run: after one 4 wide, 8 passes and 9 does not. A staff
        // line row updates neither that run nor cx, so the row beyond the line is still measured
        // against the thin leg.
        if (e - a > 2 * (prevE - prevA)) {
            // A staff line crossed: the leg goes on below it at the same column.
            if (OnStaffLine(cx, row))
                continue;
            // Anything else this wide is not the leg: the end stays where the leg was still thin.
            (void)outside;
            break;
        }
        if (std::abs(a - prevA) < kStillEdge || std::abs(e - prevE) < kStillEdge) {
            // remA and remE anchor the place where the leg began to stand still. With st_.b = 10
            // the sixth still row ends the search, and the end goes back to the point before the
            // standing stretch, so a stem joined to the leg does not lengthen it.
            if (std::abs(a - remA) <= kStillEdge || std::abs(e - remE) <= kStillEdge) {
                ++still;
                if (still > st_.b / 2) {
                    end = firstStill;
                    break;
                }
            } else {
                // A slow slope must not count as standing still. If both edges drift one pixel per
                // row from anchor 50, then 51 and 52 count as still, but 53 is 3 away: the anchor
                // moves to 52 and the count restarts at 1.
                remA = prevA;
                remE = prevE;
                still = 1;
                firstStill = end;
            }
        }
        cx = leftLeg ? a : e - 1;
        end = {cx, row};
        prevA = a;
        prevE = e;
    }
    return end;
}

// Builds an arc from the seed [x1, x2) on row y by following a leg from each end of it. *arc is
// written only on success.
bool CLocArcs::CurveFromSeed(int x1, int x2, int y, bool crowned, bool inStaff, CArcheInfo* arc) const {
    if (!ThinSeed(x1, x2, y))
        return false;
    const TArcPoint left = FollowLeg(x1, y, crowned, true, !inStaff);
    const TArcPoint right = FollowLeg(x2 - 1, y, crowned, false, !inStaff);
    // The sign follows the direction of the legs, so both drops are zero or positive for either
    // shape.
    const int dropL = crowned ? left.y - y : y - left.y;
    const int dropR = crowned ? right.y - y : y - right.y;
    if (std::max(dropL, dropR) < 0.6 * st_.b)
        return false;
    const int span = right.x - left.x;
    // A span over half the page is believed only if both legs leave the crown by at least st_.b;
    // for shorter ones a single leg with the smaller drop above is enough.
    if (!(span <= Width() / 2 || std::min(dropL, dropR) >= st_.b))
        return false;
    // Both widths are last column minus first. A seed [100, 120) spans 19; with leg ends at 92 and
    // 125 the span is 33, an overhang of 14.
    if (span - (x2 - 1 - x1) < minOverhang_)
        return false;
    // The crown's far edge: the first column from either end of the seed where the curve is thin.
    int edge = y;
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < x2 - x1; ++k) {
            // Thick columns are skipped because a stem or another mark touching the crown would
            // stretch the box. If no column is thin, edge stays at y and the box is one row high.
            const int x = pass == 0 ? x1 + k : x2 - 1 - k;
            int top = 0, bottom = 0;
            if (ColumnRun(x, y, &top, &bottom) && bottom - top < st_.b) {
                edge = crowned ? std::max(edge, bottom) : std::min(edge, top);
                break;
            }
        }
    CArcheInfo a;
    a.box = crowned ? TLocRect{x1, y, x2, std::max(edge, y + 1)} : TLocRect{x1, edge, x2, y + 1};
    a.shape = crowned ? 0 : 1;
    a.leftEnd = left;
    a.rightEnd = right;
    a.stave = st_.index;
    a.code = std::abs(left.y - right.y) < st_.b ? kArcTie : kArcSlur;
    // Done after the box and both ends are set; the overlap tests against held arcs read the
    // extent.
    a.RebaseExtent();
    *arc = a;
    return true;
}

// Turns one seed into a held arc, or drops it. Seeds within the stave and outside it go through
// different merging and rejection tests.
void CLocArcs::AnalyzeArcSeed(int x1, int x2, int y, bool downward) {
    const TLocRect seed{x1, y, x2, y + 1};
    if (InsideTuplet(seed))
        return;
    const int xc = (x1 + x2) / 2;
    CArcheInfo arc;
    if (st_.Top(xc) <= y && y <= st_.Bottom(xc)) {
        TLocBox probe = seed;
        if (localizer_ && localizer_->MatchClef(&probe))
            return;
        if (!CurveFromSeed(x1, x2, y, downward, true, &arc))
            return;
        // Merging comes before rejection, so a fragment that would fail on its own can still
        // extend a held arc.
        if (MergeWithHeld(arc) || InStaffReject(arc))
            return;
        arcs_.push_back(std::make_unique<CArcheInfo>(arc));
        return;
    }
    if (!ThinSeed(x1, x2, y) || !CurveFromSeed(x1, x2, y, downward, false, &arc))
        return;
    // A crowned arc reaching below this stave goes to the next one, a sagging arc reaching above
    // it to the previous one, clamped at the page's first and last stave: with four staves, index
    // 3 stays 3.
    if (downward && arc.box.bottom > st_.Bottom(x1))
        arc.stave = std::min(st_.index + 1, staveCount_ - 1);
    if (!downward && arc.box.top < st_.Top(x1))
        arc.stave = std::max(st_.index - 1, 0);
    // The stave must be settled by now, since RelateToHeld may store a copy of arc in place of a
    // held one.
    if (RelateToHeld(arc) || OutsideReject(arc) || BeamLike(arc))
        return;
    // Kept last because it can add a tuplet as a side effect; only arcs that passed the other
    // tests may do that.
    if (options_.triplets && ArcShapedBracket(arc))
        return;
    arcs_.push_back(std::make_unique<CArcheInfo>(arc));
}

// True means the caller must not add the arc: it repeats a held one, was joined to it, or has
// already taken its place. Held arcs are tried in list order and the first that decides ends the
// search.
bool CLocArcs::RelateToHeld(CArcheInfo& arc) {
    auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    for (size_t i = 0; i < arcs_.size(); ++i) {
        CArcheInfo& held = *arcs_[i];
        if (!held.IsCurve() || !Overlap(held.extent, arc.extent))
            continue;
        if (held.leftEnd == arc.leftEnd || held.rightEnd == arc.rightEnd)
            return true;
        // A leg that ended at the edge of its own crown adds nothing to the held curve, which
        // therefore stays.
        if (near(arc.leftEnd.x, arc.box.left) || near(arc.rightEnd.x, arc.box.right - 1))
            return true;
        const bool heldInside = held.leftEnd.x > held.box.left + 1 && held.rightEnd.x < held.box.right - 2;
        if (heldInside) {
            const int64_t common = Area(Intersection(held.extent, arc.extent));
            const int64_t newArea = std::max<int64_t>(Area(arc.extent), 1);
            const int64_t heldArea = std::max<int64_t>(Area(held.extent), 1);
            // The larger extent survives. With areas 400 held and 600 new and 250 in common, 500 >
            // 400 passes the test, and the new arc replaces the held one.
            if (held.shape != arc.shape && (2 * common > newArea || 2 * common > heldArea)) {
                // The share of each extent the two have in common decides which contour stays.
                if (common * heldArea < common * newArea)
                    arcs_[i] = std::make_unique<CArcheInfo>(arc);
                return true;
            }
            const int heldHeight = std::max(held.box.Height(), 1);
            const int dc = std::abs((held.box.top + held.box.bottom) - (arc.box.top + arc.box.bottom)) / 2;
            if (dc >= 0.2 * heldHeight)
                continue;
            const int gapRight = arc.box.left - held.box.right;
            const int gapLeft = held.box.left - arc.box.right;
            // A negative gap means the crowns overlap sideways, which is no continuation. For a
            // held crown 10 high, gaps of 0 to 2 pixels join.
            if (gapRight >= 0 && gapRight < 0.3 * heldHeight) {
                held.rightEnd = arc.rightEnd;
                held.RebaseExtent();
                return true;
            }
            if (gapLeft >= 0 && gapLeft < 0.3 * heldHeight) {
                held.leftEnd = arc.leftEnd;
                held.RebaseExtent();
                return true;
            }
            continue;
        }
        if (near(held.leftEnd.x, held.box.left) || near(held.rightEnd.x, held.box.right - 1)) {
            // The assignment destroys the object that held refers to, so the function must return
            // without touching it again.
            arcs_[i] = std::make_unique<CArcheInfo>(arc);
            return true;
        }
    }
    return false;
}

// Beyond RelateToHeld, joins pieces of a curve broken within the stave. Only an arc with a leg
// stopped at its crown's edge looks for another piece; one with both legs running out is left
// alone.
bool CLocArcs::MergeWithHeld(CArcheInfo& arc) {
    if (RelateToHeld(arc))
        return true;
    const bool leftOnEdge = std::abs(arc.leftEnd.x - arc.box.left) <= 1;
    const bool rightOnEdge = std::abs(arc.rightEnd.x - (arc.box.right - 1)) <= 1;
    if (!leftOnEdge && !rightOnEdge)
        return false;
    const int midY = (arc.box.top + arc.box.bottom) / 2;
    int probeX = 0, a = 0, e = 0;
    // When both legs stopped at the edge, only the right side is probed.
    if (rightOnEdge) {
        int16_t px = static_cast<int16_t>(arc.rightEnd.x);
        int16_t pe = 0;
        rle_->GetRunInRow(&px, &pe, midY);
        probeX = pe - 1;
    } else {
        int16_t px = static_cast<int16_t>(std::max(arc.leftEnd.x - 1, 0));
        int16_t pe = 0;
        rle_->GetRunInRow(&px, &pe, midY);
        probeX = px - 1;
    }
    (void)a, (void)e;
    for (auto& held : arcs_) {
        if (!held->IsCurve())
            continue;
        // The held arc starts about where the new one ends, so it takes over the new left end.
        // With st_.n = 12 the two ends may be 18 pixels apart sideways.
        if (std::abs(held->leftEnd.y - arc.rightEnd.y) <= st_.b &&
            std::abs(held->leftEnd.x - arc.rightEnd.x) <= 1.5 * st_.n) {
            held->leftEnd = arc.leftEnd;
            held->RebaseExtent();
            return true;
        }
        if (std::abs(held->rightEnd.y - arc.leftEnd.y) <= st_.b &&
            std::abs(held->rightEnd.x - arc.leftEnd.x) <= 1.5 * st_.n) {
            held->rightEnd = arc.rightEnd;
            held->RebaseExtent();
            return true;
        }
        const TLocRect& hb = held->box;
        // The probe landed in a held crown: both boxes are parts of one crown and are united,
        // unlike the end-to-end joins above, which leave the box as it was.
        if (probeX >= hb.left && probeX < hb.right && midY >= hb.top && midY < hb.bottom) {
            held->box.Unite(arc.box);
            if (arc.leftEnd.x < held->leftEnd.x)
                held->leftEnd = arc.leftEnd;
            else
                held->rightEnd = arc.rightEnd;
            held->RebaseExtent();
            return true;
        }
    }
    return false;
}

// Mean ink share of the two areas between the crown and the leg ends; near 1 they are solid rather
// than holding a thin leg. A side without columns counts as 0, which holds the mean to 0.5 at
// most, below the 0.9 both callers ask for.
double CLocArcs::OverhangFill(const CArcheInfo& arc) const {
    auto fill = [&](int from, int to, int y) {
        const int top = std::min(y, arc.box.top);
        const int bottom = std::max(y, arc.box.bottom);
        int64_t black = 0, all = 0;
        for (int x = std::min(from, to); x < std::max(from, to); ++x)
            for (int r = top; r < bottom; ++r) {
                ++all;
                black += Ink(x, r) ? 1 : 0;
            }
        return all ? static_cast<double>(black) / all : 0.0;
    };
    return (fill(arc.leftEnd.x, arc.box.left, arc.leftEnd.y) +
            fill(arc.box.right, arc.rightEnd.x, arc.rightEnd.y)) /
           2;
}

bool CLocArcs::InStaffReject(const CArcheInfo& arc) const {
    const int n = st_.n, b = st_.b;
    // Long and nearly flat: with n = 12 and b = 10, an extent wider than 120 and at most 12 high
    // is refused.
    if (arc.extent.Width() > 10 * n && arc.extent.Height() <= 1.2 * b)
        return true;
    // Drops are measured from the crown's outer edge, the top of a crowned arc and the bottom of a
    // sagging one.
    const int dropL = arc.shape == 0 ? arc.leftEnd.y - arc.box.top : arc.box.bottom - arc.leftEnd.y;
    const int dropR = arc.shape == 0 ? arc.rightEnd.y - arc.box.top : arc.box.bottom - arc.rightEnd.y;
    if (std::max(dropL, dropR) < 2 * arc.box.Height() && arc.extent.Width() > 10 * n)
        return true;
    const int overhangs = (arc.box.left - arc.leftEnd.x) + (arc.rightEnd.x - arc.box.right);
    return overhangs < arc.box.Width() && OverhangFill(arc) > 0.9;
}

bool CLocArcs::OutsideReject(const CArcheInfo& arc) const {
    const int n = st_.n, b = st_.b;
    if (arc.extent.Width() > 10 * n && arc.extent.Height() <= 1.2 * b)
        return true;
    const int leftOver = arc.box.left - arc.leftEnd.x;
    // box.right is exclusive, so a right leg that never left the crown gives -1 where a left one
    // gives 0; hence the comparisons with <= 0 below.
    const int rightOver = arc.rightEnd.x - arc.box.right;
    auto rise = [&](const TArcPoint& p) {
        return std::min(std::abs(p.y - arc.box.top), std::abs(p.y - arc.box.bottom));
    };
    // Rise over sideways reach, stricter for short legs. With n = 12, a reach of 10 rising 6 (0.6)
    // fails, while a reach of 20 rising 10 (0.5) passes. Applied only when the other leg has no
    // overhang.
    auto risesTooLittle = [&](int over, const TArcPoint& p) {
        if (over <= 0)
            return false;
        const double ratio = static_cast<double>(rise(p)) / over;
        return ratio < 0.4 || (over < n && ratio < 0.75);
    };
    if (leftOver > 0 && rightOver <= 0 && risesTooLittle(leftOver, arc.leftEnd))
        return true;
    if (rightOver > 0 && leftOver <= 0 && risesTooLittle(rightOver, arc.rightEnd))
        return true;
    // A leg over two n long that is still within b of both crown edges runs on flat instead of
    // bending away.
    auto flatFar = [&](int over, const TArcPoint& p) {
        return over > 2 * n && std::abs(p.y - arc.box.top) <= b && std::abs(p.y - arc.box.bottom) <= b;
    };
    if (flatFar(leftOver, arc.leftEnd) || flatFar(rightOver, arc.rightEnd))
        return true;
    if (arc.box.Width() > 3 * n && leftOver + rightOver < n)
        return true;
    TLocBox area = arc.box;
    if (localizer_ && localizer_->MatchGuitarArea(&area))
        return true;
    return leftOver + rightOver < arc.box.Width() && OverhangFill(arc) > 0.9;
}

// Tells a thick bar with stems from a curve by the column runs along the seed row. Legs that both
// get clear of the crown settle it as a curve before any column is measured.
bool CLocArcs::BeamLike(const CArcheInfo& arc) const {
    const int n = st_.n;
    const bool farEnds = arc.box.left - arc.leftEnd.x >= 2 * n && arc.rightEnd.x - arc.box.right >= 2 * n;
    auto outside = [&](const TArcPoint& p) {
        // Two pixels of tolerance on each side: the last column inside is box.right - 1, so the
        // limit is box.right + 1.
        return p.x < arc.box.left - 2 || p.x > arc.box.right + 1 || p.y < arc.box.top - 2 ||
               p.y > arc.box.bottom + 1;
    };
    if (farEnds || (outside(arc.leftEnd) && outside(arc.rightEnd)))
        return false;
    const int width = std::max(arc.box.Width(), 1);
    const int y = arc.shape == 1 ? arc.box.bottom - 1 : arc.box.top;
    double sum = 0;
    for (int x = arc.box.left; x < arc.box.right; ++x) {
        int top = 0, bottom = 0;
        if (!ColumnRun(x, y, &top, &bottom))
            continue;
        const int run = bottom - top;
        // Very tall columns, as where a stem joins, weigh four times as much. In a crown 20 wide
        // each adds 0.2, so three of them give 0.6 and are enough alone.
        if (run > 2 * st_.b)
            sum += 4.0 / width;
        else if (run > 0.8 * st_.b)
            sum += 1.0 / width;
    }
    return sum > 0.4;
}

// Runs over the collected arcs and only marks them at first, so that indices stay valid and an arc
// already marked can still take others with it.
void CLocArcs::PruneArcs() {
    if (staveCount_ > 0 && staves_) {
        const TStaveRecord& first = staves_[0];
        std::vector<bool> drop(arcs_.size(), false);
        for (size_t i = 0; i < arcs_.size(); ++i) {
            const CArcheInfo& a = *arcs_[i];
            if (!a.IsCurve() || a.shape != 1 || a.stave != 0)
                continue;
            // The first element passes in the column; the line positions come back from lines[1]
            // on, the top line first.
            int32_t lines[6] = {a.box.left};
            CPageRecognizer::GetStaveLinesAtX(lines, &first);
            if (a.box.bottom > lines[1])
                continue;
            drop[i] = true;
            for (size_t k = 0; k < arcs_.size(); ++k) {
                const CArcheInfo& c = *arcs_[k];
                // Crowned arcs higher up and between the ends of the dropped sagging curve go with
                // it.
                if (c.IsCurve() && c.shape == 0 && c.box.bottom < a.box.bottom && c.box.left > a.leftEnd.x &&
                    c.box.right < a.rightEnd.x)
                    drop[k] = true;
            }
        }
        for (size_t i = 0; i < arcs_.size(); ++i) {
            const CArcheInfo& a = *arcs_[i];
            if (!a.IsCurve() || a.shape != 0)
                continue;
            for (size_t k = 0; k < arcs_.size(); ++k) {
                const CArcheInfo& c = *arcs_[k];
                if (!c.IsCurve() || c.shape != 1)
                    continue;
                auto dist = [](const TArcPoint& p, const TArcPoint& q) {
                    return std::hypot(double(p.x - q.x), double(p.y - q.y));
                };
                // One close pair of ends is enough. Offsets of 6 and 7 pixels give about 9.2 and
                // drop both arcs; 6 and 8 give exactly 10 and keep them.
                if (dist(a.leftEnd, c.leftEnd) < kContourEnds || dist(a.rightEnd, c.rightEnd) < kContourEnds)
                    drop[i] = drop[k] = true;
            }
        }
        // Survivors close up in their old order. Until the first drop w equals i and a pointer is
        // moved onto itself, which unique_ptr withstands.
        size_t w = 0;
        for (size_t i = 0; i < arcs_.size(); ++i)
            if (!drop[i])
                arcs_[w++] = std::move(arcs_[i]);
        arcs_.resize(w);
    }
}

} // namespace recognition
