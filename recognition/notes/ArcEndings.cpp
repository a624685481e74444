// Endings: a thin line above a stave with a hook hanging from its left end, its right end or both.
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/notes/LocArcs.h"

#include <algorithm>

namespace recognition {

namespace {
// A hook counts from this many staff spaces down.
constexpr double kHookSpaces = 1.5;
// An ending is at least this many notehead widths long.
constexpr int kMinLengthHeads = 5;
} // namespace

// A beam is thicker than an ending's line: the line's mean ink across its columns (each counted up to the
// beam estimate) stays under nine tenths of a beam.
bool CLocArcs::ThinnerThanBeam(int x1, int x2, int y, int beam) const {
    int sum = 0, columns = 0;
    for (int x = x1; x < x2; ++x) {
        int top = 0, bottom = 0;
        if (ColumnRun(x, y, &top, &bottom)) {
            sum += std::min(bottom - top, beam);
            ++columns;
        }
    }
    return columns > 0 && static_cast<double>(sum) / columns < 0.9 * beam;
}

// The deepest ink hanging from the line at row y over the columns from `from` towards `to`; -1 rejects the
// ending: a column off the page, or one whose gap below the line is a beam deep or reaches the page's foot.
int CLocArcs::HookDepth(int from, int to, int step, int y, int beam) const {
    int depth = 0;
    for (int x = from; x != to; x += step) {
        int16_t top = static_cast<int16_t>(y + 1);
        int16_t end = 0;
        if (!rle_ || x < 0 || x >= Width())
            return -1;
        const bool white = rle_->GetRunInColumn(x, &top, &end) != 0;
        int runTop = top, runBottom = end;
        if (white) {
            if (end - top >= beam || end >= Height())
                return -1;
            int16_t next = end;
            int16_t nextEnd = 0;
            if (rle_->GetRunInColumn(x, &next, &nextEnd) != 0)
                return -1;
            runTop = next;
            runBottom = nextEnd;
        }
        depth = std::max(depth, runBottom - std::max(y, runTop));
    }
    return depth;
}

void CLocArcs::EndingFromSeed(int x1, int x2, int y) {
    const int xc = (x1 + x2) / 2;
    auto nearStave = [&](const TStave& st) { return st.Top(xc) - st.s2 <= y && y <= st.Bottom(xc) + st.s2; };
    if (nearStave(st_))
        return;
    TStave st = st_;
    if (y > st_.Bottom(x1)) {
        if (st_.index + 1 >= staveCount_ || !LoadStave(st_.index + 1, &st) || nearStave(st))
            return;
    }
    const int b = st.b, n = st.n;
    if (!ThinnerThanBeam(x1, x2, y, b))
        return;
    const TStave saved = st_;
    st_ = st;
    const int highest = ExtendLine(&x1, &x2, y, true);
    st_ = saved;
    if (y - highest > b)
        return;
    if (st.index > 0) {
        int32_t lines[6] = {x1};
        CPageRecognizer::GetStaveLinesAtX(lines, &staves_[st.index - 1]);
        if (highest < lines[5])
            return;
    }
    if (x2 - x1 < kMinLengthHeads * n || InsideEnding({x1, y, x2, y + 1}))
        return;
    const int half = std::max(n / 2, 1);
    const int leftDepth = HookDepth(x1, x1 + half, 1, y, b);
    const int rightDepth = HookDepth(x2 - 1, x2 - half, -1, y, b);
    if (leftDepth < 0 || rightDepth < 0)
        return;
    CEnding ending;
    ending.stave = st.index;
    ending.leftHook = leftDepth >= kHookSpaces * st.s2;
    ending.rightHook = rightDepth >= kHookSpaces * st.s2;
    if (!ending.leftHook && !ending.rightHook)
        return;
    if (y + leftDepth > st.Top(x1) || y + rightDepth > st.Top(x1))
        return;
    ending.box = {x1, y, x2, y + std::max(leftDepth, rightDepth)};
    TLocBox area = ending.box;
    if (localizer_ && localizer_->MatchGuitarArea(&area) && area.left <= ending.box.left &&
        area.top <= ending.box.top && area.right >= ending.box.right && area.bottom >= ending.box.bottom)
        return;
    if (ending.box.bottom > st.Top(x1))
        return;
    endings_.push_back(std::make_unique<CEnding>(ending));
}

} // namespace recognition
