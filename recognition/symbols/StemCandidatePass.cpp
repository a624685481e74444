/*
 * Finds upright ink strokes that may be note stems and keeps them in a table for one stave,
 * ordered from right to left. Run derives its limits from the stave, then ScanBox profiles each
 * box by column, and a sharp rise in ink starts GrowVertically down that column. CheckAndFile puts
 * the stroke through the height, width, stave and item checks in that order, each working on the
 * edges the one before left, and AddCandidate merges or inserts the survivor. The gap limit and
 * the last bottom are members shared between these steps. The table outlives Run until SelectStave
 * is given another stave.
 */
#include "recognition/symbols/StemCandidatePass.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/RunProbes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace recognition {

namespace {

// A neighbour that does not exist is this far away.
constexpr int kNoNeighbour = 1000;

// Slot 0 of the array takes the column in, and slots 1 to 5 hold the five lines' rows after the
// call. Asking at the stroke's own column lets the checks follow a stave that is not level.
void LinesAt(const TStaveRecord* stave, int x, int* y1, int* y5) {
    int32_t points[6] = {x};
    CPageRecognizer::GetStaveLinesAtX(points, stave);
    *y1 = points[1];
    *y5 = points[5];
}

} // namespace

// Selecting the same stave again keeps its candidates, so several Run calls can add to one table;
// only a change of stave empties it.
void CStemCandidatePass::SelectStave(int stave) {
    if (stave != stave_) {
        table_.clear();
        stave_ = stave;
    }
}

// Both ends are written whatever the answer, because GrowVertically uses the end of a paper run to
// skip it. A run counts as ink only when it is not empty.
bool CStemCandidatePass::IsBlack(int x, int y, int* start, int* end) const {
    int16_t position = static_cast<int16_t>(y);
    int16_t stop = 0;
    const bool black = rle_->GetRunInColumn(x, &position, &stop) == kRunInk && stop > position;
    *start = position;
    *end = stop;
    return black;
}

// The pointers are stored, not copied, so they must stay valid for the whole call. `previous` and
// `next` may be null, `current` may not. `profile1` must hold one value for each column of the
// widest box, `profile2` one more than the width limit.
int CStemCandidatePass::Run(const TStaveRecord* previous, const TStaveRecord* current,
                            const TStaveRecord* next, int16_t* profile1, int16_t* profile2,
                            const TShortRect boxes[4]) {
    previous_ = previous;
    current_ = current;
    next_ = next;
    profile1_ = profile1;
    profile2_ = profile2;
    boxes_ = boxes;
    s_ = current->spacing;
    // Integer arithmetic: a spacing of 20 gives a least rise of 8 rows and a longest bridged gap
    // of 6.
    m_ = s_ * 4 / 10;
    g_ = s_ * 3 / 10;
    // The width limit grows with the staff lines' weight but is never below 6: a weight of 20
    // gives 1.3 * 6 = 7.8, cut to 7.
    wMax_ = std::max(6, static_cast<int>(1.3 * (current->lineWeight / 5 + 2)));
    for (int b = 1; b <= 3; ++b)
        ScanBox(boxes[b]);
    return 1;
}

// Returns how many columns past f the ink has risen by more than m_, or 0 for no rise. Near the
// box's left edge there may be no lighter column to rise from, so a column that is heavy enough by
// itself counts as a rise of 1. The caller must keep f + K inside the profile.
int CStemCandidatePass::ColumnRise(int f) const {
    if (f <= K && profile1_[f] > m_)
        return 1;
    for (int i = 1; i <= K; ++i)
        if (profile1_[f + i] - m_ > profile1_[f])
            return i;
    return 0;
}

void CStemCandidatePass::ScanBox(const TShortRect& given) {
    // The box's edges are inclusive; the profile covers every column of it.
    TShortRect box = given;
    box.left = static_cast<int16_t>(std::max<int>(box.left, 0));
    box.top = static_cast<int16_t>(std::max<int>(box.top, 0));
    box.right = static_cast<int16_t>(std::min<int>(box.right, rle_->Width() - 1));
    box.bottom = static_cast<int16_t>(std::min<int>(box.bottom, rle_->Height() - 1));
    if (box.left > box.right || box.top > box.bottom)
        return;
    box_ = &box;
    // The profile takes exclusive right and bottom edges, hence the added 1.
    const TShortRect profiled{box.left, box.top, static_cast<int16_t>(box.right + 1),
                              static_cast<int16_t>(box.bottom + 1)};
    int minimum = 0, maximum = 0, mean = 0;
    rle_->ProfileColumns(profiled, &minimum, &maximum, &mean, profile1_);
    // No column can rise by more than m_ when the heaviest one holds less than that.
    if (maximum < m_)
        return;
    const int width = box.right - box.left;
    // Starting K columns before the last keeps the look-ahead of ColumnRise within the profile; a
    // box narrower than that is not scanned. Going leftwards matches the table's order, so new
    // strokes tend to belong near its end.
    for (int f = width - K; f >= 0; --f) {
        const int r = ColumnRise(f);
        if (r == 0)
            continue;
        const int x = box.left + f + r;
        int y = box.top;
        while (y < box.bottom) {
            int top = 0, bottom = 0;
            if (!GrowVertically(x, &y, &top, &bottom))
                continue;
            TStroke s{x, top, x, bottom};
            CheckAndFile(s);
            // CheckAndFile leaves the stroke as the width check left it in `lastBottom_`.
            y = std::max(y + 1, lastBottom_ + 2);
        }
    }
    box_ = nullptr;
}

// Follows the ink through row *y up and down, bridging gaps of at most g_ rows, and gives the
// stroke as top inclusive, bottom exclusive. On false, *y has moved past the paper by at least one
// row, which keeps the caller's scan advancing; on true it is unchanged.
bool CStemCandidatePass::GrowVertically(int x, int* y, int* top, int* bottom) const {
    // The column's runs by index, paper and ink in turn: run r spans [b[r - 1], b[r]) of the record's
    // boundaries b, with b[-1] = 0, and is ink when r is odd. The run through the row above or below a
    // run is its neighbour by index, so the stroke is followed without a search per run.
    const RleRecord column = rle_->GetColumn(x);
    const uint16_t* b = column ? column + kRleRecordHeaderWords : nullptr;
    // The last boundary of the record is the column's height; a missing or empty column gets 0, so
    // every row then counts as off the page.
    const int height =
        column && column[0] > kRleRecordHeaderWords ? b[column[0] - kRleRecordHeaderWords - 1] : 0;
    auto startOf = [&](int r) { return r > 0 ? b[r - 1] : 0; };
    int start = 0, end = 0;
    if (!column || *y < 0 || *y >= height) { // paper off the page
        IsBlack(x, *y, &start, &end);
        *y = std::max(end, *y + 1);
        return false;
    }
    int16_t position = static_cast<int16_t>(*y);
    int16_t stop = 0;
    const bool ink = CRleImage::FindRunInLineNear(&position, &stop, column, height, &runHint_) == kRunInk;
    // The hint counts pairs of paper and ink, so doubling it gives the paper run's index and one
    // more gives the ink run's.
    const int r = 2 * runHint_ + (ink ? 1 : 0);
    int up = r;
    int down = r;
    if (!ink) {
        // A white gap: too long a gap ends here; a short one is bridged from both its ends.
        if (stop - position > g_ || position <= 0 || stop >= height) {
            *y = std::max<int>(stop, *y + 1);
            return false;
        }
        up = r - 1;
        down = r + 1;
    }
    // Upward through black runs and gaps of at most g rows.
    int t = startOf(up);
    // With boundaries 10, 20, 22, 40, 60 and g_ = 3, row 30 lies in run 3, which starts at 22. The
    // gap from 20 to 22 is bridged, so the top becomes 10; paper reaching the page's edge stops
    // the walk.
    for (int k = up; t > 0;) {
        const int gs = startOf(k - 1);
        if (b[k - 1] - gs > g_ || gs <= 0)
            break;
        k -= 2;
        t = startOf(k);
    }
    // Downward likewise.
    int bottomEnd = b[down];
    for (int k = down; bottomEnd < height;) {
        const int ge = b[k + 1];
        if (ge - b[k] > g_ || ge >= height)
            break;
        k += 2;
        bottomEnd = b[k];
    }
    if (bottomEnd == t)
        ++bottomEnd;
    *top = t;
    *bottom = bottomEnd;
    return true;
}

// The first growth replaces the given ends instead of widening them, so a retry with no bridging
// can shrink the stroke to a single run. The columns from the left edge on, probed at the middle
// row, then only extend it, which recovers the full length of a slightly leaning stem. It must end
// up taller than one staff spacing.
bool CStemCandidatePass::HeightCheck(TStroke* s) const {
    int y = s->top;
    int top = 0, bottom = 0;
    if (GrowVertically(s->left, &y, &top, &bottom)) {
        s->top = top;
        s->bottom = bottom;
    }
    const int middle = (s->top + s->bottom) / 2;
    for (int i = 0; i <= n; ++i) {
        int ym = middle;
        if (s->left + i >= rle_->Width())
            break;
        if (GrowVertically(s->left + i, &ym, &top, &bottom)) {
            s->top = std::min(s->top, top);
            s->bottom = std::max(s->bottom, bottom);
        }
    }
    return s->bottom - s->top > s_;
}

// Sets the right edge at the first sharp drop in ink, then moves the left edge out. The right edge
// is exclusive: with m_ = 8, columns of 40, 41 and 12 rows drop after the second, giving left + 2.
bool CStemCandidatePass::WidthCheck(TStroke* s) const {
    s->right = std::min<int>(boxes_[2].right, rle_->Width() - 1);
    if (s->right <= s->left)
        return false;
    // Only the first wMax columns can end a stroke narrow enough: a drop further right, or none, makes the
    // stroke too wide whatever lies beyond, so the profile stops there rather than at the measure's end.
    const int profiledRight = std::min(s->right, s->left + wMax_);
    const TShortRect r{static_cast<int16_t>(s->left), static_cast<int16_t>(s->top),
                       static_cast<int16_t>(profiledRight + 1), static_cast<int16_t>(s->bottom)};
    int minimum = 0, maximum = 0, mean = 0;
    rle_->ProfileColumns(r, &minimum, &maximum, &mean, profile2_);
    const int columns = profiledRight + 1 - s->left;
    for (int b = 0; b + 1 < columns; ++b)
        if (profile2_[b] - profile2_[b + 1] >= m_) {
            s->right = s->left + b + 1;
            break;
        }
    // The left edge only widens the stroke.
    if (s->right - s->left >= wMax_)
        return false;
    // The left edge moves out while the column beside it is one run over the stroke's whole height.
    while (s->left > 0) {
        int start = 0, end = 0;
        if (!IsBlack(s->left - 1, s->top, &start, &end) || start > s->top || end < s->bottom)
            break;
        --s->left;
    }
    // Tested again because the left edge may have moved out since the first test.
    const int width = s->right - s->left;
    return width > 0 && width < wMax_;
}

// A stroke within the current stave passes at once; any other must lie no further from it than
// from either neighbour, a tie going to the current stave.
bool CStemCandidatePass::StaveCheck(const TStroke& s) const {
    const int x = (s.left + s.right) / 2;
    int y1 = 0, y5 = 0;
    LinesAt(current_, x, &y1, &y5);
    if (s.top >= y1 && s.bottom <= y5)
        return true;
    // The distance is negative when the stroke reaches into the stave. One that crosses the whole
    // stave is measured by its shorter overhang.
    int d = 0;
    if (s.bottom < y1 || (s.top < y1 && s.bottom <= y5))
        d = y1 - s.bottom;
    else if (s.top >= y1 && s.bottom > y5)
        d = s.top - y5;
    else
        d = std::min(y1 - s.top, s.bottom - y5);
    int toPrevious = kNoNeighbour;
    int toNext = kNoNeighbour;
    if (previous_) {
        int p1 = 0, p5 = 0;
        LinesAt(previous_, x, &p1, &p5);
        toPrevious = s.top > p1 ? s.top - p5 : p1 - s.top;
    }
    if (next_) {
        int n1 = 0, n5 = 0;
        LinesAt(next_, x, &n1, &n5);
        toNext = s.bottom < n5 ? n1 - s.bottom : s.bottom - n5;
    }
    // With the bottom line at 140 and the next stave from 200 to 240, a stroke from 150 to 195 is
    // 10 away from this stave but 5 from the next, and is refused.
    return d <= std::min(toPrevious, toNext);
}

// Cuts away the part of the stroke covered by an item or by a dynamic or pedal mark, and refuses a
// stroke wholly inside one. A null list means no items, but the mark is still tested, as one extra
// turn of the loop. What is left must still be taller than one staff spacing.
bool CStemCandidatePass::ItemCheck(TStroke* s, const CLocMgr* items) const {
    const int count = items ? items->GetCount() : 0;
    TLocBox mark{s->left, s->top, s->right, s->bottom};
    const bool hasMark = localizer_ && localizer_->FindDynamicOrPedal(&mark);
    for (int i = 0; i < count + (hasMark ? 1 : 0); ++i) {
        const TLocBox item = i < count ? items->GetItem(i).box : mark;
        if (s->left >= item.left && s->right <= item.right && s->top >= item.top && s->bottom <= item.bottom)
            return false;
        const bool leftIn = s->left >= item.left && s->left <= item.right;
        const bool rightIn = s->right >= item.left && s->right <= item.right;
        if (!leftIn && !rightIn)
            continue;
        const bool bottomIn = s->bottom >= item.top && s->bottom <= item.bottom;
        if (bottomIn) {
            // If the top lies in the item too, this leaves no height and the final test refuses
            // the stroke.
            s->bottom = item.top;
            break;
        }
        const bool topIn = s->top >= item.top && s->top <= item.bottom;
        if (topIn) {
            s->top = item.bottom;
            break;
        }
        if (s->bottom < item.top || s->top > item.bottom)
            continue;
        // The stroke runs through the item: the longer part is kept.
        if (s->bottom - item.bottom >= item.top - s->top)
            s->top = item.bottom;
        else
            s->bottom = item.top;
        // Only the first item that cuts the stroke is applied. For a stroke from 50 to 150 and an
        // item from 80 to 90, the 60 rows below outweigh the 30 above, so the top becomes 90.
        break;
    }
    return s->bottom - s->top > s_;
}

void CStemCandidatePass::CheckAndFile(TStroke s) {
    const TStroke copy = s;
    const int savedGap = g_;
    bool retried = false;
    for (;;) {
        if (HeightCheck(&s)) {
            const bool wide = !WidthCheck(&s);
            // Recorded before ItemCheck can shorten the stroke, so the scan resumes below all the
            // ink followed. After a retry it holds the shorter stroke's bottom, and the pieces
            // further down get their own turn.
            lastBottom_ = s.bottom;
            if (!wide) {
                if (StaveCheck(s) && ItemCheck(&s, guitar_) && ItemCheck(&s, clef_))
                    AddCandidate({static_cast<int16_t>(s.left), static_cast<int16_t>(s.top),
                                  static_cast<int16_t>(s.right), static_cast<int16_t>(s.bottom)});
                break;
            }
            if (retried)
                break;
            // Too wide: once more without bridging gaps, which may have joined the stem to its neighbours.
            retried = true;
            // The retry needs the original ends, since the failed checks have already changed
            // them.
            s = copy;
            g_ = 0;
            continue;
        }
        lastBottom_ = s.bottom;
        break;
    }
    // The gap limit serves the whole Run, so it must be restored before the next stroke.
    g_ = savedGap;
}

// Keeps the table by decreasing left edge, then decreasing top, searching from its end. A stroke
// overlapping the entry reached never gets an entry of its own: it is merged, lends its height, or
// is dropped. Once the table is full, nothing is merged either.
void CStemCandidatePass::AddCandidate(const TShortRect& stroke) {
    if (Count() >= kMaxCandidates)
        return;
    if (table_.empty()) {
        table_.push_back(stroke);
        return;
    }
    for (int i = Count() - 1; i >= 0; --i) {
        TShortRect& e = table_[i];
        const bool xOverlap = std::min(e.right, stroke.right) >= std::max(e.left, stroke.left);
        const bool yOverlap = std::min(e.bottom, stroke.bottom) >= std::max(e.top, stroke.top);
        if (xOverlap && yOverlap) {
            const double h = std::max(e.bottom - e.top, stroke.bottom - stroke.top);
            // Two pieces of one stroke differ at each end by less than a fifth of the taller.
            constexpr double kSameEnds = 0.2;
            // Entry rows 100 to 200 and stroke rows 110 to 205 differ by 0.10 and 0.05 of the
            // height 100, so they merge into 100 to 205.
            if (h > 0 && std::abs(e.bottom - stroke.bottom) / h < kSameEnds &&
                std::abs(e.top - stroke.top) / h < kSameEnds) {
                const int oldLeft = e.left;
                TShortRect merged{};
                merged.left = std::min(e.left, stroke.left);
                merged.top = std::min(e.top, stroke.top);
                merged.right = std::max(e.right, stroke.right);
                merged.bottom = std::max(e.bottom, stroke.bottom);
                e = merged;
                // A left edge that moved out may now belong further back, so later entries are
                // shifted forward until the order holds again.
                if (merged.left != oldLeft) {
                    int j = i;
                    while (j + 1 < Count() &&
                           (table_[j + 1].left > merged.left ||
                            (table_[j + 1].left == merged.left && table_[j + 1].top > merged.top))) {
                        table_[j] = table_[j + 1];
                        ++j;
                    }
                    table_[j] = merged;
                }
            } else if (std::abs(e.left - stroke.left) <= 1 && std::abs(e.right - stroke.right) <= 1) {
                // Nearly the same columns but different ends: the entry only gains height, and its
                // left edge, the main sort key, stays.
                e.top = std::min(e.top, stroke.top);
                e.bottom = std::max(e.bottom, stroke.bottom);
            }
            return;
        }
        if (e.left > stroke.left || (e.left == stroke.left && e.top > stroke.top)) {
            table_.insert(table_.begin() + i + 1, stroke);
            return;
        }
    }
    // No entry lies further right, so the stroke goes to the front.
    table_.insert(table_.begin(), stroke);
}

// Compares neighbours in the table and drops the one lying inside the other; of two equal boxes
// the earlier goes. Writing the bound as i + 1 avoids unsigned wrap-around on an empty table.
void CStemCandidatePass::RemoveContained() {
    auto inside = [](const TShortRect& a, const TShortRect& b) {
        return a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
    };
    for (size_t i = 0; i + 1 < table_.size(); ++i) {
        if (inside(table_[i], table_[i + 1]))
            table_.erase(table_.begin() + static_cast<long>(i));
        else if (inside(table_[i + 1], table_[i]))
            table_.erase(table_.begin() + static_cast<long>(i) + 1);
    }
}

} // namespace recognition
