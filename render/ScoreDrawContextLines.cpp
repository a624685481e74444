// The renderers of spanning objects: slurs and ties as variable-thickness curves, beams, hairpins, dashed
// continuation lines, trills, glissandi, pedal lines and tuplet brackets. Each segment is clipped to its
// own x range so that a span drawn piecewise over measures and lines joins without overlaps.
#include "render/ScoreDrawContext.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace platform;

namespace {

// Beam thickness and the distance of stacked beams, in fine units (1/255 of half a line space).
constexpr int32_t kBeamThickness = 187;
constexpr int32_t kSmallBeamThickness = 93;
// Each distance is twice the thickness, give or take a unit, so stacked beams stand apart by about
// one beam: 375 - 187 = 188 for normal beams, 187 - 93 = 94 for small ones. DrawBeams relies on
// this when it uses half the distance as the thickness.
constexpr int32_t kBeamDistance = 375;
constexpr int32_t kSmallBeamDistance = 187;
// One step of a fine position.
constexpr int32_t kFineStep = 256;
// Middle line and just above the bottom line of the own staff, as fine positions with the staff selector.
constexpr int32_t kFineMiddleLine = 0x8800400;
// The bottom line itself is 0x8800000, so a less-than test against this value still counts a mark
// on that line as below. The middle line is four steps of 256 (0x400) higher.
constexpr int32_t kFineAboveBottomLine = 0x8800001;
// The thick curve: at least this many steps, and at least this many per unit of thickness.
constexpr int kMinBezierSteps = 100;
// The rate per unit overtakes the minimum above a thickness of 5: thickness 4 still gets 100
// steps, thickness 6 gets 120.
constexpr int kBezierStepsPerUnit = 20;
// A turn of the curve's direction (cross product of unit directions) that is worth a new point.
constexpr double kTurnThreshold = 0.03;
constexpr double kShortestStep = 0.0001;

// Halves go up on both sides of zero (2.5 gives 3, -2.5 gives -2), so a shape keeps its form when
// it is shifted across the origin.
int RoundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

// Converting an out-of-range double to int is undefined, so the value is limited first. A quarter
// of the int range leaves room to add margins afterwards without overflow.
int ClampInt(double v) {
    return static_cast<int>(std::clamp(v, double(INT_MIN / 4), double(INT_MAX / 4)));
}

} // namespace

// Narrows the clip for the lifetime of the object. The previous clip is saved before the new
// rectangle is intersected with it, so scopes can nest and an outer clip still holds inside an
// inner one. With no device context both constructor and destructor do nothing.
CScoreDrawContext::ClipScope::ClipScope(CScoreDrawContext& context, int left, int top, int right, int bottom)
    : dc_(context.DC()) {
    if (!dc_)
        return;
    hadClip_ = dc_->HasClipRegion();
    if (hadClip_)
        saved_ = dc_->GetClipRegion();
    // The clip region does not move with the viewport origin while the drawing coordinates do, so
    // the origin is added here to make the two agree.
    const Point org = dc_->GetViewportOrg();
    Region r(Rect{left + org.x, top + org.y, right + org.x, bottom + org.y});
    dc_->CombineClipRegion(r, RegionOp::And);
}

// Puts back the saved region, or removes clipping altogether if there was none before. Nested
// scopes must end in reverse order, which block scoping gives.
CScoreDrawContext::ClipScope::~ClipScope() {
    if (dc_)
        dc_->SelectClipRegion(hadClip_ ? &saved_ : nullptr);
}

int CScoreDrawContext::ThickBezierSteps(int thickness) {
    return std::max(kMinBezierSteps, kBezierStepsPerUnit * thickness);
}

// Integer division: a spacing of 12 gives 2, anything below gives 1, which DrawThickBezier draws
// as a plain thin curve.
int CScoreDrawContext::SlurThickness(int lineSpacing) {
    return std::max(1, lineSpacing / 6);
}

// Walks the cubic in small equal parameter steps, keeps only the points where direction or
// thickness changes noticeably, and joins each kept point to the previous one by a band between an
// upper and a lower edge. Both edges start at p[0] and end at p[3], which gives the pointed tips.
// A curve whose two ends coincide draws nothing.
void CScoreDrawContext::DrawThickBezier(DeviceContext* dc, const Point p[4], int t, bool fill) {
    if (!dc || p[0] == p[3])
        return;
    if (t <= 1) {
        dc->PolyBezier({p[0], p[1], p[2], p[3]});
        return;
    }
    const int n = ThickBezierSteps(t);
    const double h = 1.0 / n;
    const double x0 = p[0].x, y0 = p[0].y;
    // Coefficients of the curve as p0 + c1*s + c2*s^2 + c3*s^3 with s from 0 to 1.
    const double c1x = 3.0 * (p[1].x - x0), c1y = 3.0 * (p[1].y - y0);
    const double c2x = 3.0 * (p[2].x - 2.0 * p[1].x + x0), c2y = 3.0 * (p[2].y - 2.0 * p[1].y + y0);
    const double c3x = p[3].x - x0 + 3.0 * (p[1].x - p[2].x), c3y = p[3].y - y0 + 3.0 * (p[1].y - p[2].y);
    // Forward differences of the cubic at the step h.
    double d1x = c1x * h + c2x * h * h + c3x * h * h * h, d1y = c1y * h + c2y * h * h + c3y * h * h * h;
    // The second difference changes by the constant third one at each step, so the loop below
    // needs additions only. They must be updated in the order first, then second, because each
    // uses the value the next one had before its own update.
    double d2x = 2 * c2x * h * h + 6 * c3x * h * h * h, d2y = 2 * c2y * h * h + 6 * c3y * h * h * h;
    const double d3x = 6 * c3x * h * h * h, d3y = 6 * c3y * h * h * h;

    double x = x0, y = y0;
    // The state of the last kept point. It changes only at the end of a full pass, so skipped
    // steps add up until together they are worth a new point.
    Point lastCentre = p[0], lastU = p[0], lastL = p[0];
    double lastUx = 0, lastUy = 0; // unit direction at the last emitted point
    bool haveDirection = false;
    double lastM = 0;
    double yError = 0;
    const double half = n / 2.0;

    auto segment = [&](Point a, Point b) { dc->Line(a.x, a.y, b.x, b.y); };
    auto moved = [](Point a, int dx, int dy) { return Point{a.x + dx, a.y + dy}; };
    auto towards = [](int k, int d) { return d >= 0 ? std::min(k, d) : -std::min(k, -d); };

    for (int i = 1; i <= n; ++i) {
        const double dx = d1x, dy = d1y;
        x += d1x;
        y += d1y;
        d1x += d2x;
        d1y += d2y;
        d2x += d3x;
        d2y += d3y;
        const double len = std::hypot(dx, dy);
        // A step this short has no reliable direction and could divide by zero. Position and
        // differences have already advanced, so skipping it loses nothing.
        if (len < kShortestStep)
            continue;
        const double ux = dx / len, uy = dy / len;
        // Thickness profile: the distance to the nearer end as a share of half the curve, held
        // between 0.25 and 0.8. With n = 100 and t = 4, step 10 gives k = 0.25 and m = 1.25, step
        // 30 gives 0.6 and 3, and steps 40 to 60 give 0.8 and the full 4.
        const double k = std::min(0.8, std::max(n / 8.0, half - std::abs(half - i)) / half);
        const double m = k * t * 1.25;
        // The last two steps are kept whatever the tests say, so that the band closes exactly on
        // the end point.
        const bool lastSteps = i >= n - 1;
        const bool turned = !haveDirection || std::abs(lastUx * uy - lastUy * ux) >= kTurnThreshold;
        if (!(turned || std::abs(m - lastM) >= 1.0 || lastSteps))
            continue;
        // The part lost by rounding y is carried into the next kept point, so that a flat curve
        // does not drift to one side of its true height.
        const double ey = y + yError;
        const Point centre{RoundHalfUp(x), RoundHalfUp(ey)};
        // Points no more than one unit from the last kept one would only add tiny jagged segments.
        if (!lastSteps && std::abs(centre.x - lastCentre.x) <= 1 && std::abs(centre.y - lastCentre.y) <= 1)
            continue;
        yError = ey - centre.y;
        // Edges at +- m/2 along the normal (dy, -dx) / |d|.
        const double ox = uy * m / 2, oy = -ux * m / 2;
        // For a curve running left to right, u is the upper edge and l the lower one, since y
        // grows downwards.
        Point u{RoundHalfUp(x + ox), RoundHalfUp(y + oy)};
        Point l{RoundHalfUp(x - ox), RoundHalfUp(y - oy)};
        if (i == n) {
            u = l = p[3];
        } else if (m <= 0.3) {
            u = l = centre;
        } else {
            // Each axis: the edges stand as far apart as the band is wide in that axis, to the unit.
            auto correct = [&](int& ua, int& la, int c, double want) {
                // Rounding the two edges separately can make the band one unit too wide or too
                // narrow, never more, so a single unit of correction is enough. With y = 10.4 and
                // m = 2.4 on a level stretch the edges round to 9 and 12, which is 3 apart instead
                // of 2; the edge farther from the centre moves in, giving 9 and 11.
                const int w = RoundHalfUp(std::abs(want));
                const int dist = std::abs(ua - la);
                if (dist == w)
                    return;
                const bool uNearer = std::abs(ua - c) < std::abs(la - c);
                int& nearer = uNearer ? ua : la;
                int& farther = uNearer ? la : ua;
                const int other = uNearer ? la : ua;
                if (dist < w)
                    nearer += nearer >= other ? 1 : -1;
                else
                    farther += farther >= nearer ? -1 : 1;
            };
            correct(u.x, l.x, centre.x, 2 * ox);
            correct(u.y, l.y, centre.y, 2 * oy);
        }
        // Outline only: the two edges are drawn, and the last step closes them.
        if (!fill) {
            segment(lastU, u);
            segment(lastL, l);
            if (i == n)
                segment(u, l);
        } else {
            // Fill between the two edge segments with copies of each moved towards the other, first
            // vertically, then horizontally.
            for (int axis = 0; axis < 2; ++axis) {
                const int du0 = axis == 0 ? lastL.y - lastU.y : lastL.x - lastU.x;
                const int du1 = axis == 0 ? l.y - u.y : l.x - u.x;
                // Both edges move inwards, so half the larger gap, rounded up, is enough for them
                // to meet. Gaps of 1 and 4 give two steps.
                const int steps = (std::max(std::abs(du0), std::abs(du1)) + 1) / 2;
                for (int s = 0; s <= steps; ++s) {
                    // The shift stops at each end's own gap. At the narrow end of a band with gaps
                    // 1 and 4 the second step still moves by 1, so the copies do not cross to the
                    // other side.
                    const int a0 = towards(s, du0), a1 = towards(s, du1);
                    segment(axis == 0 ? moved(lastU, 0, a0) : moved(lastU, a0, 0),
                            axis == 0 ? moved(u, 0, a1) : moved(u, a1, 0));
                    segment(axis == 0 ? moved(lastL, 0, -a0) : moved(lastL, -a0, 0),
                            axis == 0 ? moved(l, 0, -a1) : moved(l, -a1, 0));
                }
            }
            segment(Point{(lastU.x + lastL.x) / 2, (lastU.y + lastL.y) / 2},
                    Point{(u.x + l.x) / 2, (u.y + l.y) / 2});
            segment(lastCentre, centre);
        }
        lastU = u;
        lastL = l;
        lastCentre = centre;
        lastUx = ux;
        lastUy = uy;
        lastM = m;
        haveDirection = true;
    }
}

// The x values are score units, the y values fine staff positions. All four points are those of
// the whole slur, even when only the piece between clipFrom and clipTo is shown, so every piece
// follows the same curve.
void CScoreDrawContext::DrawSlur(const Point points[4], int32_t clipFrom, int32_t clipTo) {
    if (!dc_)
        return;
    Point q[4];
    int top = INT_MAX, bottom = INT_MIN;
    for (int i = 0; i < 4; ++i) {
        q[i] = Point{DevX(points[i].x), StaffPositionToYFine(points[i].y)};
        top = std::min(top, q[i].y);
        bottom = std::max(bottom, q[i].y);
    }
    // A Bezier curve stays within the hull of its control points, so their y range bounds the
    // centre line; the extra 5 units leave room for its thickness.
    ClipScope clip(*this, DevX(clipFrom), top - 5, DevX(clipTo), bottom + 5);
    DrawThickBezier(dc_, q, SlurThickness(CurrentRecord().lineSpacing), true);
}

// Draws one beam as a slanted four-cornered shape. p is the upper edge at the left end, rise the
// change of position over the whole length, both in fine units. The shape covers the full beam and
// the clip cuts out the piece, so the slope does not depend on where the pieces divide. A partial
// beam has half the thickness.
void CScoreDrawContext::DrawBeamSegment(int32_t length, int32_t rise, int32_t x, int32_t clipFrom,
                                        int32_t clipTo, int32_t p, bool small, bool partial) {
    if (!dc_ || clipFrom >= clipTo || length <= 0)
        return;
    const int x1 = DevX(x);
    // The sum is formed in double, so a large x plus length cannot overflow before it is limited.
    const int x2 = ClampInt(std::trunc((double(x) + origin + length) * zoom * 0.01));
    int32_t d = small ? kSmallBeamThickness : kBeamThickness;
    if (partial)
        d /= 2;
    // Positions are computed in 64 bits and then reduced to their low 32 bits, which avoids signed
    // overflow for extreme values.
    auto fine = [&](int64_t v) {
        return StaffPositionToYFine(static_cast<int32_t>(static_cast<uint32_t>(v)));
    };
    const int yl = fine(p), yr = fine(int64_t(p) + rise);
    const int br = fine(int64_t(p) + rise - d), bl = fine(int64_t(p) - d);
    int from = DevX(clipFrom), to = DevX(clipTo);
    // A partial beam is cut back by half a space at both ends, so it stops short of where the full
    // beam ends.
    if (partial) {
        const int sp = CurrentRecord().lineSpacing;
        from += sp / 2;
        to -= sp / 2;
    }
    const int top = std::min({yl, yr, br, bl}) - 1, bottom = std::max({yl, yr, br, bl}) + 1;
    ClipScope clip(*this, from, top, to, bottom);
    // Rounding can leave one end a unit thinner than the other. The thinner end gets its lower
    // corner moved down by one: with 6 units at the left and 5 at the right, br grows by 1 and
    // both ends are 6.
    dc_->Polygon(
        {{x1, yl}, {x2, yr}, {x2, br + (yl - bl < yr - br ? 1 : 0)}, {x1, bl + (yr - br < yl - bl ? 1 : 0)}});
}

// Stacks the beams away from finePosition, which is the outer edge of the first one on the side
// the stack does not grow to. The count is capped at 16, so a damaged value cannot cause a long
// loop.
void CScoreDrawContext::DrawBeams(int count, int32_t rise, int32_t x, int32_t clipFrom, int32_t clipTo,
                                  int32_t finePosition, bool upward, bool small, int32_t length) {
    const int32_t d = small ? kSmallBeamDistance : kBeamDistance;
    // DrawBeamSegment expects the upper edge. Going upward, the first beam is therefore raised by
    // its own thickness: with d = 375 it covers 0 to 187 above finePosition, and the second 375 to
    // 562.
    const int64_t p = upward ? int64_t(finePosition) + d / 2 : finePosition;
    for (int k = 0; k < count && k < 16; ++k) {
        const int64_t at = upward ? p + int64_t(k) * d : p - int64_t(k) * d;
        DrawBeamSegment(length, rise, x, clipFrom, clipTo, static_cast<int32_t>(static_cast<uint32_t>(at)),
                        small, false);
    }
}

// Only the first beam is full; the others are drawn as partial ones. Spacing is that of normal
// beams, and kSmallBeamDistance serves here as the thickness of a full beam (187), raising an
// upward stack as in DrawBeams.
void CScoreDrawContext::DrawTremoloBeams(int count, int32_t rise, int32_t x, int32_t clipFrom, int32_t clipTo,
                                         int32_t finePosition, bool upward, int32_t length) {
    for (int k = 0; k < count && k < 16; ++k) {
        const int64_t at = upward ? int64_t(finePosition) + int64_t(k) * kBeamDistance + kSmallBeamDistance
                                  : int64_t(finePosition) - int64_t(k) * kBeamDistance;
        DrawBeamSegment(length, rise, x, clipFrom, clipTo, static_cast<int32_t>(static_cast<uint32_t>(at)),
                        false, k > 0);
    }
}

// Draws a dashed line ending in a vertical hook. offset is in device units and keeps the start
// free for a label. It counts from startX, so startX must be the start of the whole span and not
// of the piece; otherwise each piece would begin with a gap.
void CScoreDrawContext::DrawDashedHook(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX,
                                       int32_t linePosition, int32_t hookPosition, int offset) {
    if (!dc_)
        return;
    const int y1 = StaffPositionToYFine(linePosition), y2 = StaffPositionToYFine(hookPosition);
    const int d = std::abs(y2 - y1) + 1;
    ClipScope clip(*this, DevX(clipFrom), std::min(y1, y2) - d, DevX(clipTo) + 1, std::max(y1, y2) + d);
    const Pen current = dc_->GetPen();
    // Only the style changes; width and colour come from the pen in use, so a caller sets its
    // colour before calling.
    const Pen previous = dc_->SelectPen(Pen{PenStyle::Dash, current.width, current.color});
    // When the label already reaches the end, there is no room for a line and neither line nor
    // hook is drawn.
    const int xs = DevX(startX) + offset, xe = DevX(endX);
    if (xs < xe)
        dc_->Polyline({{xs, y1}, {xe, y1}, {xe, y2}});
    dc_->SelectPen(previous);
}

void CScoreDrawContext::DrawOttava(bool showText, int32_t startX, int32_t clipFrom, int32_t clipTo,
                                   int32_t endX, bool above, int32_t finePosition) {
    if (!dc_)
        return;
    UseStaffScale();
    const int sp = CurrentRecord().lineSpacing;
    if (showText)
        DrawOttavaText(DevX(startX), StaffPositionToYFine(finePosition), above);
    // The hook points towards the staff: up from a line at or below the bottom line, down from any
    // other. The side is judged by position alone; the above flag only reaches the text.
    const int32_t hook =
        finePosition < kFineAboveBottomLine ? finePosition + kFineStep : finePosition - kFineStep;
    DrawDashedHook(startX, clipFrom, clipTo, endX, finePosition, hook, 4 * sp);
}

// The colour is pushed first because DrawDashedHook copies it from the current pen. The hook turns
// towards the middle line, and the single push is matched by the pop.
void CScoreDrawContext::DrawWordSpanHook(int32_t finePosition, unsigned stateFlags, int32_t startX,
                                         int32_t clipFrom, int32_t clipTo, int32_t endX, int offset) {
    PushSolidColor(GetColor(-1, stateFlags | kDrawHidden));
    const int32_t hook = finePosition > kFineMiddleLine ? finePosition - kFineStep : finePosition + kFineStep;
    DrawDashedHook(startX, clipFrom, clipTo, endX, finePosition, hook, offset);
    PopColors(1);
}

void CScoreDrawContext::DrawCrescendoWord(int32_t x, int32_t finePosition, bool crescendo,
                                          unsigned stateFlags, bool continued, int32_t startX,
                                          int32_t clipFrom, int32_t clipTo, int32_t endX) {
    if (!dc_)
        return;
    if (continued)
        DrawWordSpanHook(finePosition, stateFlags, startX, clipFrom, clipTo, endX,
                         10 * CurrentRecord().lineSpacing);
    // Only the piece that begins where the span begins writes the word; later pieces add just
    // their part of the dashed line.
    if (startX == clipFrom) {
        UseStaffScale();
        DrawHairpinWord(DevX(x), StaffPositionToYFine(finePosition), crescendo);
    }
}

// Works like DrawCrescendoWord, but keeps five spaces free for the word instead of ten.
void CScoreDrawContext::DrawTempoChangeWordSpan(int32_t x, int32_t finePosition, int kind,
                                                unsigned stateFlags, bool continued, int32_t startX,
                                                int32_t clipFrom, int32_t clipTo, int32_t endX) {
    if (!dc_)
        return;
    if (continued)
        DrawWordSpanHook(finePosition, stateFlags, startX, clipFrom, clipTo, endX,
                         5 * CurrentRecord().lineSpacing);
    if (startX == clipFrom) {
        UseStaffScale();
        DrawTempoChangeWord(DevX(x), StaffPositionToYFine(finePosition), kind);
    }
}

// The sign is drawn before the clip is set, so it may reach outside the piece. The wave starts two
// spaces to its right and is left out if the trill ends before that.
void CScoreDrawContext::DrawTrill(bool showSign, int32_t x, int32_t clipFrom, int32_t clipTo, int32_t endX,
                                  int32_t finePosition, unsigned accidental) {
    if (!dc_)
        return;
    UseStaffScale();
    const int sp = CurrentRecord().lineSpacing;
    const int y = StaffPositionToYFine(finePosition);
    if (showSign)
        DrawTrillGlyph(DevX(x), y, accidental);
    const int r = DevX(x) + 2 * sp;
    const int n = DevX(endX) - r;
    if (n <= 0)
        return;
    ClipScope clip(*this, DevX(clipFrom), y - sp, DevX(clipTo), y + sp);
    // The wave is drawn only where it can be seen.
    const Rect box = dc_->GetClipBox();
    // The box is read after the clip is narrowed, so it reflects this piece. Four spaces on either
    // side keep the ends of the shortened wave out of sight.
    const int from = std::max(r, box.left - 4 * sp);
    const int to = std::min(r + n, box.right + 4 * sp);
    if (to > from)
        DrawTrillWave(from, y, to - from);
}

// Draws both arms of the whole hairpin in one line through the tip. The tip is at startX when
// opening and at endX otherwise, and the clip selects the piece, so the opening angle stays the
// same across pieces.
void CScoreDrawContext::DrawHairpin(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX,
                                    bool opening, int32_t finePosition1, int32_t finePosition2) {
    if (!dc_)
        return;
    const int w = ThinLineWidth();
    const int y1 = StaffPositionToYFine(finePosition1), y2 = StaffPositionToYFine(finePosition2);
    // The second arm is y1 mirrored at the centre rather than y2, so both arms are equally far
    // from the tip even if the sum is odd: 10 and 15 give a centre of 12 and arms at 10 and 14.
    const int c = (y1 + y2) / 2;
    ClipScope clip(*this, DevX(clipFrom), std::min(y1, y2) - w - 1, DevX(clipTo), std::max(y1, y2) + w + 1);
    const Pen current = dc_->GetPen();
    PushPen(current.color, w, current.style);
    const int xs = DevX(startX), xe = DevX(endX);
    if (opening)
        dc_->Polyline({{xe, 2 * c - y1}, {xs, c}, {xe, y1}});
    else
        dc_->Polyline({{xs, 2 * c - y1}, {xe, c}, {xs, y1}});
    PopPens(1);
}

void CScoreDrawContext::DrawGlissando(int32_t x1, int32_t finePosition1, int32_t x2, int32_t finePosition2,
                                      int32_t clipFrom, int32_t clipTo) {
    if (!dc_)
        return;
    const int y1 = StaffPositionToYFine(finePosition1), y2 = StaffPositionToYFine(finePosition2);
    ClipScope clip(*this, DevX(clipFrom), std::min(y1, y2) - 10, DevX(clipTo), std::max(y1, y2) + 10);
    // The width is truncated: zoom 120 gives 2, and below 50 it becomes 0.
    PushPen(dc_->GetTextColor(), static_cast<int>(zoom * 0.02));
    dc_->Line(DevX(x1), y1, DevX(x2), y2);
    PopPens(1);
}

// One continuous path: up or down from the hook to the line, a notch at each change point, then
// along to the end and back to the hook. changePoints should ascend, since they are joined in the
// order given and the line would otherwise double back.
void CScoreDrawContext::DrawPedalLine(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX,
                                      int32_t linePosition, int32_t hookPosition,
                                      const std::vector<int32_t>& changePoints) {
    if (!dc_)
        return;
    const int y1 = StaffPositionToYFine(linePosition), y2 = StaffPositionToYFine(hookPosition);
    const int h = CurrentRecord().lineSpacing;
    ClipScope clip(*this, DevX(clipFrom) - 1, std::min(y1, y2) - 1, DevX(clipTo) + 1, std::max(y1, y2) + 1);
    const int xs = DevX(startX);
    std::vector<Point> path{{xs, y2}, {xs, y1}};
    for (int32_t c : changePoints) {
        // Change points count from clipFrom, not from startX. With clipFrom 1000, c = 200, origin
        // 0 and zoom 50, cx is 600. The notch starts one space before it, reaches halfway to the
        // hook there and returns one space after.
        const int cx = ClampInt(std::trunc((double(clipFrom) + c + origin) * zoom * 0.01));
        path.push_back({cx - h, y1});
        path.push_back({cx, (y1 + y2) / 2});
        path.push_back({cx + h, y1});
    }
    path.push_back({DevX(endX), y1});
    path.push_back({DevX(endX), y2});
    dc_->Polyline(path);
}

// Draws a vertical stroke at each end joined by a diagonal from the first position at the left to
// the second at the right.
void CScoreDrawContext::DrawPedalRamp(int32_t startX, int32_t clipFrom, int32_t clipTo, int32_t endX,
                                      int32_t finePosition1, int32_t finePosition2) {
    if (!dc_)
        return;
    const int y1 = StaffPositionToYFine(finePosition1), y2 = StaffPositionToYFine(finePosition2);
    ClipScope clip(*this, DevX(clipFrom) - 1, std::min(y1, y2) - 1, DevX(clipTo) + 1, std::max(y1, y2) + 1);
    const int xs = DevX(startX), xe = DevX(endX);
    dc_->Polyline({{xs, y2}, {xs, y1}, {xe, y2}, {xe, y1}});
}

// Styles 0 and 1 draw a bracket, 2 a curve, and any other value only the number. Both ends belong
// to the whole tuplet, so the slope and the number's place are the same in every piece.
void CScoreDrawContext::DrawTupletBracket(int32_t startX, int32_t finePosition, int32_t clipFrom,
                                          int32_t clipTo, int32_t endX, int32_t endPosition,
                                          const std::string& number, int style) {
    if (!dc_)
        return;
    const int sp = CurrentRecord().lineSpacing;
    const int y1 = StaffPositionToYFine(finePosition), y2 = StaffPositionToYFine(endPosition);
    // 512 fine units are two steps, one line space, so h below is the hook length in device units.
    // The unsigned sum avoids signed overflow.
    const int up = StaffPositionToYFine(static_cast<int32_t>(static_cast<uint32_t>(finePosition) + 512u));
    const int x1 = DevX(startX), x2 = DevX(endX);
    const bool below = finePosition < kFineMiddleLine;
    const int h = y1 - up;
    // Hooks point towards the staff: up from a bracket below the middle line, down from one above
    // it.
    const int m = below ? y1 - h : y1 + h;
    const int e = below ? y2 - h : y2 + h;
    {
        ClipScope clip(*this, DevX(clipFrom), 0, DevX(clipTo) + 1, StaffPositionToY(0));
        if (style == 0 || style == 1) {
            const int w = static_cast<int>(zoom * 0.45);
            dc_->Polygon({{x1, m},
                          {x1, y1},
                          {x2, y2},
                          {x2, e},
                          {x2 - w, e},
                          {x2 - w, y2 + w},
                          {x1 + w, y1 + w},
                          {x1 + w, m}});
        } else if (style == 2) {
            // The inner control points lie a quarter of the way in and one space away from the
            // staff, so the curve bulges outwards.
            const int q = (x2 - x1) / 4;
            const int bend = below ? sp : -sp;
            const Point p[4] = {{x1, y1}, {x1 + q, y1 + bend}, {x2 - q, y2 + bend}, {x2, y2}};
            DrawThickBezier(dc_, p, std::max(1, sp / 5), true);
        }
        // The number is clipped too: every segment of a tuplet draws it, and only the one it falls in shows
        // it.
        constexpr int kTupletFont = 7;
        UseStaffScale();
        // The number stands on the outer side of the bracket. The curve needs more distance
        // because it bulges that way too.
        const int dy = below ? (style == 2 ? 3 * sp : 2 * sp) : (style == 2 ? -sp : -sp / 2);
        DrawTextCentred((x1 + x2) / 2, (y1 + y2) / 2 + dy, kTupletFont, number);
    }
}
