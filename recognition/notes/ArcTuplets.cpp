// Tuplets: a bracket in two halves with a 3 between them, a three-stem beam with a 3 beside it, or a short
// arc with a 3. Only complete tuplets (both halves) go into the score.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/notes/LocArcs.h"
#include "recognition/symbols/PageScoreEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace recognition {

namespace {
bool Overlap(const TLocRect& a, const TLocRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// Gaps a bracket line crosses: fewer than this many white columns on its left and on its right.
constexpr int kBridgeLeft = 3;
constexpr int kBridgeRight = 5;
// The halves of a bracket are sought this many notehead widths apart at most.
constexpr int kHalvesApart = 3;
// A lone half looks for its partner this many notehead widths away at most.
constexpr int kPartnerReach = 10;
} // namespace

bool CLocArcs::OverlapsCompleteTuplet(const TLocRect& r) const {
    for (const auto& t : tuplets_)
        if (t->IsComplete() && Overlap(t->box, r))
            return true;
    return false;
}

int CLocArcs::RowInk(int y, int from, int to) const {
    int count = 0;
    for (int x = from; x < to; ++x)
        count += Ink(x, y) ? 1 : 0;
    return count;
}

int CLocArcs::ColumnInk(int x, int top, int bottom) const {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        count += Ink(x, y) ? 1 : 0;
    return count;
}

// The glyph's rows [top, bottom) in the box: blank rows above, and blank rows of the upper half, move the
// top down; the first blank row after ink in the lower half ends it. Then grown over rows beside it that hold
// some ink but are not solid across (a line). False when no row is left.
bool CLocArcs::FindGlyphRows(const TLocRect& r, int* glyphTop, int* glyphBottom) const {
    const int width = r.Width();
    int top = r.top, bottom = r.bottom;
    const int mid = (r.top + r.bottom) / 2;
    bool inked = false;
    for (int y = r.top; y < r.bottom; ++y) {
        const int c = RowInk(y, r.left, r.right);
        if (c == 0 && (!inked || y < mid))
            top = y + 1;
        if (c > 0)
            inked = true;
        if (c == 0 && inked && y >= mid) {
            bottom = y;
            break;
        }
    }
    if (top >= bottom)
        return false;
    while (top > 0) {
        const int c = RowInk(top - 1, r.left, r.right);
        if (c == 0 || c >= width)
            break;
        --top;
    }
    while (bottom < Height()) {
        const int c = RowInk(bottom, r.left, r.right);
        if (c == 0 || c >= width)
            break;
        ++bottom;
    }
    *glyphTop = top;
    *glyphBottom = bottom;
    return true;
}

// A staff line touching the glyph is not part of it: with the glyph below the stave (mode 1) its top rows,
// with it above (mode 0) its bottom rows, while they are nine tenths inked and the glyph's edge lies within
// a fifth of the line ink and two of the line.
void CLocArcs::DropTouchingLine(const TLocRect& r, int mode, const TStave& st, int* top, int* bottom) const {
    if (mode != 0 && mode != 1)
        return;
    const int width = r.Width();
    const int xc = (r.left + r.right) / 2;
    const int line = mode == 1 ? st.Bottom(xc) : st.Top(xc);
    const int near = st.s / 5 + 2;
    auto isLine = [&](int y) { return RowInk(y, r.left, r.right) * 10 >= width * 9; };
    if (mode == 1 && std::abs(*top - line) <= near)
        while (*top < *bottom && isLine(*top))
            ++*top;
    if (mode == 0 && std::abs(*bottom - line) <= near)
        while (*bottom > *top && isLine(*bottom - 1))
            --*bottom;
}

// Three horizontal strokes, each a local peak of the row profile (over 0.3, 0.2 and 0.4 of the width, and
// at least 0.3 of the height below the one before), the middle one not the longest. Their rows, or an empty
// list.
std::vector<int> CLocArcs::ThreeStrokes(const std::vector<int>& rows, int w) const {
    const int height = static_cast<int>(rows.size());
    const double limits[3] = {0.3, 0.2, 0.4};
    std::vector<int> strokes;
    for (int k = 0; k < height; ++k) {
        const int v = rows[size_t(k)];
        const bool peak =
            (k == 0 || v >= rows[size_t(k - 1)]) && (k == height - 1 || v >= rows[size_t(k + 1)]);
        if (!peak)
            continue;
        if (!strokes.empty() && k - strokes.back() < static_cast<int>(std::floor(0.3 * height)))
            continue;
        const size_t i = strokes.size();
        if (i >= 3)
            return {};
        if (v > limits[i] * w)
            strokes.push_back(k);
    }
    if (strokes.size() != 3)
        return {};
    const int firstStroke = rows[size_t(strokes[0])], middleStroke = rows[size_t(strokes[1])];
    if (middleStroke > firstStroke && middleStroke > rows[size_t(strokes[2])])
        return {};
    return strokes;
}

// A 3's shape between its strokes: the first ink of some row between each pair stands right of 0.3 of the
// width, and no column stands out of its neighbours by more than a space, like a stem.
bool CLocArcs::ThreeShapeBetweenStrokes(const std::vector<int>& strokes, int left, int right, int top,
                                        int bottom, const TStave& st) const {
    const int w = right - left;
    for (int pair = 0; pair < 2; ++pair) {
        bool right30 = false;
        for (int k = strokes[size_t(pair)] + 1; k < strokes[size_t(pair) + 1] && !right30; ++k) {
            int x = left;
            while (x < right && !Ink(x, top + k))
                ++x;
            right30 = x < right && x >= left + 0.3 * w;
        }
        if (!right30)
            return false;
    }
    for (int x = left + 1; x < right - 1; ++x) {
        const int c = ColumnInk(x, top, bottom);
        if (c - ColumnInk(x - 1, top, bottom) > st.s2 || c - ColumnInk(x + 1, top, bottom) > st.s2)
            return false;
    }
    return true;
}

bool CLocArcs::DigitThreeTest(TLocRect r, int mode, const TStave& st) const {
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, Width());
    r.bottom = std::min(r.bottom, Height());
    if (r.IsEmpty())
        return false;
    int top = 0, bottom = 0;
    if (!FindGlyphRows(r, &top, &bottom))
        return false;
    DropTouchingLine(r, mode, st, &top, &bottom);
    const int height = bottom - top;
    if (height < st.s2)
        return false;
    // Columns of at most two black pixels trimmed off both sides; the glyph is then over half a head wide,
    // at most two, and at most three spaces high.
    int left = r.left, right = r.right;
    while (left < right && ColumnInk(left, top, bottom) <= 2)
        ++left;
    while (right > left && ColumnInk(right - 1, top, bottom) <= 2)
        --right;
    const int w = right - left;
    if (!(w > 0.5 * st.n && w <= 2 * st.n && height <= 3 * st.s2))
        return false;
    std::vector<int> rows(static_cast<size_t>(height));
    for (int k = 0; k < height; ++k)
        rows[size_t(k)] = RowInk(top + k, left, right);
    const std::vector<int> strokes = ThreeStrokes(rows, w);
    return !strokes.empty() && ThreeShapeBetweenStrokes(strokes, left, right, top, bottom, st);
}

int CLocArcs::ExtendLine(int* x1, int* x2, int y, bool bridge) const {
    // The line's rows: the column run through the seed's middle.
    int top = y, bottom = y + 1;
    ColumnRun((*x1 + *x2) / 2, y, &top, &bottom);
    const int stroke = 2 * st_.s / 5 + 2;
    int highest = top;
    // 0 no ink on the line's rows, 1 the line, 2 a vertical stroke (a hook), which ends the line there.
    auto column = [&](int x, int* columnTop) {
        for (int r = top; r < bottom; ++r) {
            int a = 0, e = 0;
            if (ColumnRun(x, r, &a, &e)) {
                *columnTop = a;
                return e - a < stroke ? 1 : 2;
            }
        }
        return 0;
    };
    for (int dir = -1; dir <= 1; dir += 2) {
        int x = dir < 0 ? *x1 : *x2 - 1;
        const int maxGap = bridge ? (dir < 0 ? kBridgeLeft : kBridgeRight) : 1;
        for (;;) {
            int next = x + dir;
            int columnTop = 0;
            int kind = next >= 0 && next < Width() ? column(next, &columnTop) : 0;
            // Crossing white: a little further along the line.
            for (int k = 1; kind == 0 && k < maxGap; ++k) {
                const int beyond = next + dir * k;
                if (beyond >= 0 && beyond < Width() && (kind = column(beyond, &columnTop)) != 0)
                    next = beyond;
            }
            if (kind == 0)
                break;
            x = next;
            if (kind == 2)
                break;
            highest = std::min(highest, columnTop);
        }
        if (dir < 0)
            *x1 = x;
        else
            *x2 = x + 1;
    }
    return highest;
}

// The longest vertical stroke leaving the line [top, bottom) over columns [from, to): its length beyond the
// line, and whether it goes up (+1) or down (-1); 0 when none.
CLocArcs::THook CLocArcs::LongestHook(int from, int to, int top, int bottom) const {
    THook hook;
    for (int x = from; x < to; ++x) {
        int a = 0, e = 0;
        if (!ColumnRun(x, top, &a, &e) && !ColumnRun(x, bottom - 1, &a, &e))
            continue;
        const int up = top - a;
        const int down = e - bottom;
        if (up > hook.length) {
            hook.length = up;
            hook.direction = 1;
        }
        if (down > hook.length) {
            hook.length = down;
            hook.direction = -1;
        }
    }
    return hook;
}

// A bracket with hooks at both ends and a 3 in its middle is both halves of a tuplet; the 3 is sought in a
// head-wide box on the hooks' side, past the line. False when the hooks disagree or no 3 stands there.
bool CLocArcs::BracketWithNumber(const TBracketLine& line, const THook& left, int longer, CTriplet* t) const {
    const int n = st_.n;
    t->side = left.direction;
    const bool down = left.direction < 0;
    TLocRect number;
    number.left = (line.x1 + line.x2) / 2 - n / 2;
    number.right = number.left + n;
    if (down) {
        number.top = line.top + st_.s / 5 + 2;
        number.bottom = line.bottom + 2 * longer;
    } else {
        number.top = line.top - 2 * longer;
        number.bottom = line.bottom - st_.s / 5 + 2;
    }
    if (!DigitThreeTest(number, t->side, st_) || OverlapsCompleteTuplet(number))
        return false;
    const TLocRect leftHalf{line.x1, down ? line.top : line.top - longer, number.left,
                            down ? line.bottom + longer : line.bottom};
    TLocRect rightHalf = leftHalf;
    rightHalf.left = number.right;
    rightHalf.right = line.x2;
    t->SetLeftHalf(leftHalf);
    t->SetRightHalf(rightHalf);
    return true;
}

// A tuplet half, or a whole bracket, is kept unless it overlaps a tuplet held already; a half that pairs
// with a held half completes it instead.
void CLocArcs::KeepBracket(const CTriplet& t) {
    if (!t.IsComplete()) {
        if (OverlapsCompleteTuplet(t.box))
            return;
        for (const auto& held : tuplets_)
            if (Overlap(held->box, t.box))
                return;
        for (const auto& held : tuplets_)
            if (PairHalves(*held, t))
                return;
    }
    tuplets_.push_back(std::make_unique<CTriplet>(t));
}

// A bracket seeded outside the stave: a line at least a head wide with a hook at one end or both, longer than
// kMinHook and at most 1.5 spaces, and no stroke crossing its inner part by over 0.6 spaces. A hook over
// twice the other's length makes the bracket the half on its side.
void CLocArcs::BracketFromSeed(int x1, int x2, int y) {
    const int xc = (x1 + x2) / 2;
    if (st_.Top(xc) <= y && y <= st_.Bottom(xc))
        return;
    const int n = st_.n;
    if (x2 - x1 < n)
        return;
    TBracketLine line;
    line.top = ExtendLine(&x1, &x2, y, false);
    line.bottom = y + 1;
    {
        int a = 0, e = 0;
        if (ColumnRun((x1 + x2) / 2, y, &a, &e))
            line.bottom = e;
    }
    line.x1 = x1;
    line.x2 = x2;
    const int edge = std::max(1, static_cast<int>(0.3 * n));
    const THook left = LongestHook(x1, x1 + edge, line.top, line.bottom);
    const THook right = LongestHook(x2 - edge, x2, line.top, line.bottom);
    for (int x = x1 + edge; x < x2 - edge; ++x) {
        int a = 0, e = 0;
        if (ColumnRun(x, line.top, &a, &e) && e - a - (line.bottom - line.top) > 0.6 * st_.s2)
            return;
    }
    const int longer = std::max(left.length, right.length);
    constexpr int kMinHook = 8; // pixels
    if (longer > 1.5 * st_.s2 || longer <= kMinHook)
        return;
    CTriplet t;
    t.bracket = true;
    const int top = line.top, bottom = line.bottom;
    if (2 * right.length < left.length) {
        t.side = left.direction;
        t.SetLeftHalf(left.direction < 0 ? TLocRect{x1, top, x2, bottom + left.length}
                                         : TLocRect{x1, top - left.length, x2, bottom});
    } else if (2 * left.length < right.length) {
        t.side = right.direction;
        t.SetRightHalf(right.direction < 0 ? TLocRect{x1, top, x2, bottom + right.length}
                                           : TLocRect{x1, top - right.length, x2, bottom});
    } else if (left.direction != right.direction || left.direction == 0 ||
               !BracketWithNumber(line, left, longer, &t)) {
        return;
    }
    // A tuplet below its notes above this stave belongs to the stave above, and the other way round.
    t.stave = st_.index;
    if (t.side == 1 && t.box.bottom < st_.Top(xc))
        t.stave = st_.index - 1;
    if (t.side == -1 && t.box.top > st_.Bottom(xc))
        t.stave = st_.index + 1;
    t.stave = std::clamp(t.stave, 0, std::max(staveCount_ - 1, 0));
    KeepBracket(t);
}

bool CLocArcs::PairHalves(CTriplet& held, const CTriplet& fresh) {
    if (held.side != fresh.side || !held.bracket)
        return false;
    const int dc = std::abs((held.box.top + held.box.bottom) - (fresh.box.top + fresh.box.bottom)) / 2;
    if (dc >= 2 * st_.b)
        return false;
    const int apart = std::max(held.box.left, fresh.box.left) - std::min(held.box.right, fresh.box.right);
    if (apart >= kHalvesApart * st_.n)
        return false;
    const CTriplet before = held;
    if (held.leftHalf.IsEmpty() && !fresh.leftHalf.IsEmpty() && fresh.rightHalf.IsEmpty() &&
        fresh.leftHalf.right <= held.box.left) {
        held.SetLeftHalf(fresh.leftHalf);
    } else if (held.rightHalf.IsEmpty() && !fresh.rightHalf.IsEmpty() && fresh.leftHalf.IsEmpty() &&
               fresh.rightHalf.left >= held.box.right) {
        held.SetRightHalf(fresh.rightHalf);
    } else {
        return false;
    }
    if (DigitThreeTest(held.GapRect(0), held.side == 1 ? 1 : 0, st_))
        return true;
    // No 3 between them: the half goes again, and the held one keeps no box of its own.
    held = before;
    held.box = {};
    return false;
}

void CLocArcs::CompleteTupletHalves() {
    for (auto& t : tuplets_) {
        if (t->IsComplete() || (t->leftHalf.IsEmpty() && t->rightHalf.IsEmpty()))
            continue;
        const bool haveLeft = !t->leftHalf.IsEmpty();
        const TLocRect half = haveLeft ? t->leftHalf : t->rightHalf;
        if (!LoadStave(t->stave, &st_))
            continue;
        const int n = st_.n;
        bool done = false;
        for (int y = half.top; y < half.bottom && !done; ++y) {
            int x = haveLeft ? half.right + 1 : half.left - 2;
            while (!done && x >= 0 && x < Width() &&
                   std::abs(x - (haveLeft ? half.right : half.left)) <= kPartnerReach * n) {
                int a = 0, e = 0;
                if (!RowRun(x, y, &a, &e)) {
                    x += haveLeft ? 1 : -1;
                    continue;
                }
                if (e - a > n) {
                    int x1 = a, x2 = e;
                    ExtendLine(&x1, &x2, y, false);
                    const int gap = haveLeft ? x1 - half.right : half.left - x2;
                    if (DigitThreeTest(t->GapRect(std::max(gap, 1)), t->side == 1 ? 1 : 0, st_)) {
                        if (haveLeft)
                            t->SetRightHalf({x1 - 1, half.top, x2, half.bottom});
                        else
                            t->SetLeftHalf({x1, half.top, x2, half.bottom});
                        done = true;
                    }
                    break;
                }
                x = haveLeft ? e : a - 1;
            }
        }
    }
}

void CLocArcs::TupletsFromBeams() {
    if (!localizer_)
        return;
    const CLocMgrBeam& beams = localizer_->beams;
    for (int i = 0; i < beams.GetBeamCount(); ++i) {
        if (beams.GetStemCount(i) != 3)
            continue;
        int stave = 0, end = 0, lx = 0, ly = 0, rx = 0, ry = 0;
        if (beams.GetMajority(i, &stave, &end) < 0 || beams.GetLeftEnd(i, &lx, &ly) < 0 ||
            beams.GetRightEnd(i, &rx, &ry) < 0)
            continue;
        stave = std::clamp(stave, 0, std::max(staveCount_ - 1, 0));
        if (!LoadStave(stave, &st_))
            continue;
        const int n = st_.n, s2 = st_.s2;
        TLocRect number;
        number.left = (lx + rx) / 2 - n / 2;
        number.right = number.left + n;
        if (end == 1) {
            number.top = std::max(ly, ry);
            number.bottom = number.top + 2 * s2;
        } else {
            number.bottom = std::min(ly, ry);
            number.top = number.bottom - 2 * s2;
        }
        if (!options_.implied && !DigitThreeTest(number, end, st_)) {
            const int xc = (number.left + number.right) / 2;
            TLocRect moved = number;
            if (end == 1 && number.top < st_.Bottom(xc)) {
                moved.top = st_.Bottom(xc);
                moved.bottom = moved.top + 2 * s2;
            } else if (end != 1 && number.bottom > st_.Top(xc)) {
                moved.bottom = st_.Top(xc);
                moved.top = moved.bottom - 2 * s2;
            } else {
                continue;
            }
            if (!DigitThreeTest(moved, end, st_))
                continue;
            number = moved;
        }
        CTriplet t;
        t.side = end == 1 ? 1 : -1;
        t.stave = stave;
        const int shift = end == 1 ? 0 : n / 2;
        t.SetLeftHalf({lx - shift, number.top, std::max(number.left, lx - shift + 1), number.bottom});
        t.SetRightHalf({number.right, number.top, std::max(rx - shift, number.right + 1), number.bottom});
        if (OverlapsCompleteTuplet(t.box))
            continue;
        tuplets_.push_back(std::make_unique<CTriplet>(t));
    }
}

bool CLocArcs::ArcShapedBracket(const CArcheInfo& arc) {
    const int n = st_.n, s2 = st_.s2;
    if (arc.box.Width() > 2 * n)
        return false;
    TLocRect number{arc.box.left, 0, arc.box.right, 0};
    const int side = arc.shape == 1 ? 1 : -1;
    if (side == 1) {
        number.bottom = arc.box.top;
        number.top = number.bottom - 2 * s2;
    } else {
        number.top = arc.box.bottom;
        number.bottom = number.top + 2 * s2;
    }
    if (!DigitThreeTest(number, side, st_))
        return false;
    const int xc = (number.left + number.right) / 2;
    const int yc = (number.top + number.bottom) / 2;
    if ((side == -1 && yc >= st_.Top(xc)) || (side == 1 && yc <= st_.Bottom(xc)))
        return false;
    if (arc.extent.Width() > 10 * n)
        return false;
    int32_t lines[6] = {(arc.box.left + arc.box.right) / 2};
    CPageRecognizer::GetStaveLinesAtX(lines, st_.record);
    const int t = (lines[5] - lines[1]) / 4;
    CTriplet tuplet;
    tuplet.side = side;
    tuplet.stave = std::clamp(arc.stave, 0, std::max(staveCount_ - 1, 0));
    const int leftReach = arc.box.left - arc.extent.left < t ? 5 * n / 2 : n;
    const int rightReach = arc.extent.right - arc.box.right < t ? 5 * n / 2 : n;
    tuplet.SetLeftHalf({arc.extent.left - leftReach, arc.extent.top, arc.box.left, arc.extent.bottom});
    tuplet.SetRightHalf({arc.box.right, arc.extent.top, arc.extent.right + rightReach, arc.extent.bottom});
    if (!OverlapsCompleteTuplet(tuplet.box))
        tuplets_.push_back(std::make_unique<CTriplet>(tuplet));
    return true;
}

void CLocArcs::EmitTuplet(IPageScoreEmitter& builder, int cursor, const CTriplet& t) const {
    if (!builder.SeekCursor(cursor, t.stave))
        return;
    TLocRect r = t.box;
    TStave st;
    const int h = LoadStave(t.stave, &st) ? st.h : 0;
    // Reach toward the notes: up from a tuplet below them, down from one above.
    if (t.side == 1) {
        r.top = t.box.bottom;
        r.bottom = t.box.top - h / 2;
    } else {
        r.bottom = t.box.bottom + h / 2;
    }
    builder.AddTuplet(cursor, r);
}

} // namespace recognition
