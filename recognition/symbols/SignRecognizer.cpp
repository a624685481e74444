/*
 * Cuts the page into boxes of connected-looking ink and offers each one to the sign recognisers
 * that the flags switch on. ScanStaveRegions walks the staves and the gaps between them, and each
 * region is cut by alternating column and row profiles into candidates that AddCandidate fuses
 * while they touch. Only when all regions are cut are the candidates tried, first singly and then,
 * in the merge pass, as unions of two. A candidate already used carries a negated left edge, which
 * is why the box helpers take its absolute value. Results go to the localizer or, for whole notes,
 * to the pending list.
 */
#include "recognition/symbols/SignRecognizer.h"

#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/PendingStems.h"
#include "recognition/notes/WholeNoteRecognizer.h"
#include "recognition/symbols/DynamicsRecognizer.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/RestRecognizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace recognition {

namespace {

constexpr size_t kInitialCandidates = 1000;
// A column starts where the merged rise of the column profile reaches this many black pixels.
constexpr int kColumnRise = 4;

// Clamps instead of wrapping, so a coordinate beyond 16 bits ends at the limit rather than on the
// other side of the page.
int16_t S16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

TShortRect Rect(int left, int top, int right, int bottom) {
    return {S16(left), S16(top), S16(right), S16(bottom)};
}

bool Inside(int x, int y, const TShortRect& r) {
    return x >= std::abs(r.left) && x <= r.right && y >= r.top && y <= r.bottom;
}

// A corner of either box inside the other, edges included.
bool Touch(const TShortRect& a, const TShortRect& b) {
    const int al = std::abs(a.left), bl = std::abs(b.left);
    return Inside(al, a.top, b) || Inside(a.right, a.top, b) || Inside(al, a.bottom, b) ||
           Inside(a.right, a.bottom, b) || Inside(bl, b.top, a) || Inside(b.right, b.top, a) ||
           Inside(bl, b.bottom, a) || Inside(b.right, b.bottom, a);
}

// The absolute values make the union come out unmarked even when one part was already tried.
TShortRect Union(const TShortRect& a, const TShortRect& b) {
    return Rect(std::min(std::abs(a.left), std::abs(b.left)), std::min(a.top, b.top),
                std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

// a lies inside b, edges included.
bool Contains(const TShortRect& b, const TShortRect& a) {
    return std::abs(a.left) >= std::abs(b.left) && a.right <= b.right && a.top >= b.top &&
           a.bottom <= b.bottom;
}

// Only the candidate's left edge may carry the tried mark; a TLocBox edge is compared as it is.
bool ContainsLoc(const TLocBox& b, const TShortRect& a) {
    return std::abs(a.left) >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom;
}

TLocBox ToLoc(const TShortRect& r) {
    return {std::abs(r.left), r.top, r.right, r.bottom};
}

int Middle(const TStaveSample& sample) {
    return (sample.y[0] + sample.y[4]) / 2;
}

} // namespace

// Finds the next run with a split threshold: an entry must exceed it to open a run, but only one
// below it closes the run. With threshold 1 and counts 0 1 3 1 0 the run is [2, 4). A start of -1
// means there is none, and `resume` is where the caller's next search begins.
TProfileRun FindProfileRun(int start, int n, int gap, int threshold, const int16_t* profile) {
    TProfileRun run;
    int i = std::max(start, 0);
    while (i < n && profile[i] <= threshold)
        ++i;
    if (i >= n) {
        run.start = -1;
        run.end = n;
        run.resume = n;
        return run;
    }
    run.start = i;
    for (int j = i + 1; j < n; ++j) {
        if (profile[j] >= threshold)
            continue;
        // A gap of 0 closes the run at the first low entry, and so does a run already longer than
        // the gap.
        if (gap <= 0 || j - run.start > gap) {
            run.end = j;
            run.resume = j;
            return run;
        }
        // A short run may bridge a gap of up to `gap` entries.
        bool above = false;
        for (int k = j + 1; k <= j + gap && k < n; ++k)
            above = above || profile[k] > threshold;
        if (!above) {
            // When nothing rises again within the gap, the run's end takes the gap in as well, cut
            // at n.
            run.end = std::min(j + gap, n);
            run.resume = run.end;
            return run;
        }
    }
    run.end = n - 1;
    run.resume = n;
    return run;
}

// The shared buffer is sized by the longer side of the page, with 16 entries to spare, so it can
// hold a row or a column profile of the full page. Failed allocations leave as the localizer's own
// exception type.
CSignRecognizer::CSignRecognizer(CRleImage* rle, const CPageStage* pageStage, const TPageRecord* page,
                                 CLocalizer* localizer, CPendingStems* pending)
    : rle_(rle), pageStage_(pageStage), page_(page), localizer_(localizer), pending_(pending) {
    width_ = rle_ ? rle_->Width() : 0;
    height_ = rle_ ? rle_->Height() : 0;
    try {
        candidates_.reserve(kInitialCandidates);
        region_.assign(static_cast<size_t>(std::max(width_, height_)) + 16, 0);
    } catch (const std::bad_alloc&) {
        throw CLocLostLocalizerAllocateError();
    }
}

CSignRecognizer::~CSignRecognizer() = default;

// The pointer stays valid until a later call makes the same vector grow. Entries below `length`
// may still hold an older profile, so the caller has to fill them.
int16_t* CSignRecognizer::Buffer(std::vector<int16_t>& buffer, int length) {
    // Grown, never shrunk, during a pass; two spare entries stay zero for the scans that look past the end.
    const size_t wanted = static_cast<size_t>(std::max(length, 0)) + 2;
    if (buffer.size() < wanted) {
        try {
            buffer.assign(wanted, 0);
        } catch (const std::bad_alloc&) {
            throw CLocLostLocalizerAllocateError();
        }
    }
    // A longer profile may have left counts in the spare entries: for length 10, entries 10 and 11
    // are cleared again.
    std::fill(buffer.begin() + std::max(length, 0), buffer.begin() + static_cast<long>(wanted), int16_t{0});
    return buffer.data();
}

// Only a positive edge is negated, so marking a candidate twice does not turn the mark back.
void CSignRecognizer::MarkTried(int i) {
    if (candidates_[i].left > 0)
        candidates_[i].left = static_cast<int16_t>(-candidates_[i].left);
}

// N staves have N + 1 gaps around them, so three staves give seven regions.
int CSignRecognizer::RegionCount() const {
    const int N = page_ ? std::clamp<int>(page_->staveCount, 0, kMaxStaves) : 0;
    return N > 0 ? 2 * N + 1 : 0;
}

// Odd numbers are staves and even ones the gaps: with two staves, 0 is above the first, 2 between
// them and 4 below the second. False means the region is switched off or empty, and the outputs
// are then untouched.
bool CSignRecognizer::Region(int p, TShortRect* region, int* window) const {
    const int N = page_ ? std::clamp<int>(page_->staveCount, 0, kMaxStaves) : 0;
    if (p < 0 || p > 2 * N || N == 0)
        return false;
    auto first = [&](int k) -> const TStaveSample& { return page_->staves[k].samples[0]; };
    // The count is clamped to at least 1, so the last sample falls back to the first one.
    auto last = [&](int k) -> const TStaveSample& {
        const TStaveRecord& s = page_->staves[k];
        return s.samples[std::clamp<int>(s.sampleCount, 1, kMaxSamples) - 1];
    };
    auto height = [&](int k) { return first(k).y[4] - first(k).y[0]; };
    // Regions outside the staves start below the bottom line's ink and end above the top line's: a stem
    // from the stave onto a mark below it would otherwise join the line's rows to the mark.
    auto halfLine = [&](int k) { return std::max(page_->staves[k].lineWeight / 10, 0); };
    const int k = p / 2;
    int left = 0, top = 0, right = 0, bottom = 0, w = 0;
    if (p % 2 == 1) {
        if (!(flags_ & kInsideStaves))
            return false;
        const int h = height(k);
        left = page_->staves[k].left;
        right = page_->staves[k].right;
        // The first and last samples both count, so a sloping stave is covered at either end. For
        // level lines from 200 to 240 the region runs from 180 to 260 with a window of 20.
        top = std::min(first(k).y[0], last(k).y[0]) - h / 2;
        bottom = std::max(first(k).y[4], last(k).y[4]) + h / 2;
        w = h / 2;
    } else {
        if (!(flags_ & kBetweenStaves))
            return false;
        if (p == 0) {
            left = page_->staves[0].left;
            right = page_->staves[0].right;
            top = 0;
            bottom = std::min(first(0).y[0], last(0).y[0]) - halfLine(0);
            w = height(0) / 2;
        } else if (p == 2 * N) {
            left = page_->staves[N - 1].left;
            right = page_->staves[N - 1].right;
            top = std::max(first(N - 1).y[4], last(N - 1).y[4]) + halfLine(N - 1) + 1;
            bottom = height_;
            w = height(N - 1) / 2;
        } else {
            left = std::min(page_->staves[k - 1].left, page_->staves[k].left);
            right = std::max(page_->staves[k - 1].right, page_->staves[k].right);
            top = std::min(first(k - 1).y[4], last(k - 1).y[4]) + halfLine(k - 1) + 1;
            bottom = std::max(first(k).y[0], last(k).y[0]) - halfLine(k);
            // Two staves of heights 40 and 44 give a window of 21, half their mean height.
            w = ((height(k - 1) + height(k)) / 2) / 2;
        }
    }
    // Regions are clipped to the page: the profiles do not reach past it.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    if (right <= left || bottom <= top)
        return false;
    *region = Rect(left, top, right, bottom);
    *window = w;
    return true;
}

// All regions are cut before anything is recognised. Stave regions reach half a stave height into
// the gaps, so the same ink can turn up in two regions, and its pieces must be fused first.
int CSignRecognizer::ScanStaveRegions() {
    if (RegionCount() == 0 || !rle_ || !rle_->IsBuilt())
        return 0;
    for (int p = 0; p < RegionCount(); ++p) {
        TShortRect region;
        int window = 0;
        if (Region(p, &region, &window))
            SplitRegionColumns(region, window);
    }
    RecognizeCandidates();
    return 0;
}

// Finds column ranges where the black count rises sharply and falls back to about its old level
// within `window` columns. Each range is handed on to be cut by rows.
void CSignRecognizer::SplitRegionColumns(const TShortRect& region, int window) {
    const int n = region.right - region.left;
    if (n <= 0 || region.bottom <= region.top)
        return;
    int mn = 0, mx = 0, mean = 0;
    int16_t* profile = Buffer(cut_[1], n);
    rle_->ProfileColumns(region, &mn, &mx, &mean, profile);
    try {
        steps_.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        throw CLocLostLocalizerAllocateError();
    }
    // From here on only the steps are read: the nested cuts overwrite the profile buffer cut_[1].
    std::vector<int>& d = steps_;
    for (int i = 0; i + 1 < n; ++i)
        d[i] = profile[i + 1] - profile[i];
    d[n - 1] = 0;
    // Rises gather into their first step, falls into their last.
    for (int i = 0; i < n;) {
        if (d[i] == 0) {
            ++i;
            continue;
        }
        const bool rise = d[i] > 0;
        int j = i;
        int sum = 0;
        while (j < n && d[j] != 0 && (d[j] > 0) == rise) {
            sum += d[j];
            d[j] = 0;
            ++j;
        }
        // Counts 0 2 5 5 3 0 give steps 2 3 0 -2 -3 0, which gather into 5 0 0 0 -5 0. A slanted
        // edge thus weighs as much as a sharp one.
        d[rise ? i : j - 1] = sum;
        i = j;
    }
    for (int i = 0; i < n;) {
        if (d[i] < kColumnRise) {
            ++i;
            continue;
        }
        const int a = i;
        int b = a;
        int best = INT_MAX;
        int sum = d[a];
        for (int j = a + 1; j < n && j - a < window; ++j) {
            sum += d[j];
            // The running sum is the height above the level before the rise. The fall that brings
            // it nearest to zero ends the range, and the first one wins a tie. In the example
            // above it is step 4, so the range is [0, 4).
            if (d[j] < 0 && std::abs(sum) < best) {
                best = std::abs(sum);
                b = j;
            }
        }
        // Without a fall inside the window b still equals a, and no range is cut.
        if (b - a > 1)
            SplitColumnRows(Rect(region.left + a, region.top, region.left + b, region.bottom));
        // The search resumes near the middle of the range, not at its end, so overlapping ranges
        // can be found; AddCandidate fuses the boxes that touch. The index moves on by at least 2,
        // so the loop ends.
        i = (a + b) / 2 + 2;
    }
}

// With threshold 1 a band opens at a row of two or more black pixels, continues through rows of
// one, and closes at a white row.
void CSignRecognizer::SplitColumnRows(const TShortRect& column) {
    const int n = column.bottom - column.top;
    if (n <= 0 || column.right <= column.left)
        return;
    int mn = 0, mx = 0, mean = 0;
    int16_t* profile = Buffer(cut_[0], n);
    rle_->ProfileRows(column, &mn, &mx, &mean, profile);
    // The bands are cut first and cut further after: the nested cuts reuse the buffer.
    std::vector<TShortRect> bands;
    for (TProfileRun run = FindProfileRun(0, n, 0, 1, profile); run.start >= 0;
         run = FindProfileRun(run.resume, n, 0, 1, profile))
        bands.push_back(Rect(column.left, column.top + run.start, column.right, column.top + run.end));
    for (const TShortRect& band : bands)
        SplitBandColumns(band);
}

// The threshold stands on the emptiest column's count, so ink common to all columns does not hold
// the parts together. With a minimum of 3, a box opens at 6 black pixels and closes at 4 or fewer.
void CSignRecognizer::SplitBandColumns(const TShortRect& band) {
    const int n = band.right - band.left;
    if (n <= 0 || band.bottom <= band.top)
        return;
    int mn = 0, mx = 0, mean = 0;
    int16_t* profile = Buffer(cut_[1], n);
    rle_->ProfileColumns(band, &mn, &mx, &mean, profile);
    std::vector<TShortRect> boxes;
    for (TProfileRun run = FindProfileRun(0, n, 0, mn + 2, profile); run.start >= 0;
         run = FindProfileRun(run.resume, n, 0, mn + 2, profile))
        boxes.push_back(Rect(band.left + run.start, band.top, band.left + run.end, band.bottom));
    for (const TShortRect& box : boxes)
        AddBoxCandidates(box);
}

// Rows are cut a second time because a row that had ink somewhere in the wide band may be white
// within this narrower box.
void CSignRecognizer::AddBoxCandidates(const TShortRect& box) {
    const int n = box.bottom - box.top;
    if (n <= 0 || box.right <= box.left)
        return;
    int mn = 0, mx = 0, mean = 0;
    int16_t* profile = Buffer(cut_[2], n);
    rle_->ProfileRows(box, &mn, &mx, &mean, profile);
    std::vector<TShortRect> found;
    for (TProfileRun run = FindProfileRun(0, n, 0, 1, profile); run.start >= 0;
         run = FindProfileRun(run.resume, n, 0, 1, profile))
        found.push_back(Rect(box.left, box.top + run.start, box.right, box.top + run.end));
    for (const TShortRect& candidate : found)
        AddCandidate(candidate);
}

// Keeps the rule that no two stored candidates touch. A union can reach boxes that neither part
// touched, so the search restarts after each one.
void CSignRecognizer::AddCandidate(TShortRect box) {
    // Each union swallows one candidate, so the loop ends after at most as many rounds as candidates.
    for (;;) {
        int touching = -1;
        for (int i = static_cast<int>(candidates_.size()) - 1; i >= 0; --i)
            if (Touch(candidates_[i], box)) {
                touching = i;
                break;
            }
        if (touching < 0)
            break;
        const TShortRect other = candidates_[touching];
        // The last candidate fills the hole, so removal is cheap but the list keeps no order.
        candidates_[touching] = candidates_.back();
        candidates_.pop_back();
        box = Union(other, box);
    }
    try {
        candidates_.push_back(box);
    } catch (const std::bad_alloc&) {
        throw CLocLostLocalizerAllocateError();
    }
}

// Creates a recogniser for each flag that is set and releases them all at the end. If an
// allocation fails the pointer stays null, and RecognizeCandidate passes that kind over. They
// share one profile buffer, so its contents do not outlast a call to another recogniser.
void CSignRecognizer::RecognizeCandidates() {
    const int N = page_ ? std::clamp<int>(page_->staveCount, 0, kMaxStaves) : 0;
    if (N == 0)
        return;
    int16_t* buffer = region_.data();
    if (flags_ & kRests)
        rests_.reset(new (std::nothrow)
                         CRestRecognizer(rle_, page_, buffer, static_cast<int>(region_.size())));
    if (flags_ & kWholeNotes)
        wholeNotes_.reset(new (std::nothrow) CWholeNoteRecognizer(
            rle_, page_, buffer, static_cast<int>(region_.size()), localizer_));
    if (flags_ & kDynamics)
        dynamics_.reset(new (std::nothrow) CDynamicsRecognizer(rle_, page_, buffer,
                                                               static_cast<int>(region_.size()), localizer_));
    int sum = 0;
    for (int s = 0; s < N; ++s)
        sum += page_->staves[s].spacing;
    const int meanSpace = sum / N;
    TryCandidates();
    if (flags_ & kMergePass) {
        // Going backwards, the candidate moved into the hole has already been looked at and kept,
        // so none is missed.
        for (int i = static_cast<int>(candidates_.size()) - 1; i >= 0; --i)
            if (IsTried(i)) {
                candidates_[i] = candidates_.back();
                candidates_.pop_back();
            }
        MergeAndTryCandidates(meanSpace);
    }
    rests_.reset();
    wholeNotes_.reset();
    dynamics_.reset();
}

bool CSignRecognizer::TryCandidates() {
    bool any = false;
    for (size_t i = 0; i < candidates_.size(); ++i) {
        // Read anew each round, since an accepted rest may have marked a later candidate as joined
        // to it.
        const TShortRect c = candidates_[i];
        if (c.left < 0 || c.left == c.right || c.top == c.bottom)
            continue;
        TLocBox box = ToLoc(c);
        if (RecognizeCandidate(&box)) {
            MarkTried(static_cast<int>(i));
            any = true;
        }
    }
    return any;
}

// Tries signs that were cut in two, by offering the union of each pair no larger than four mean
// spaces either way. With a mean space of 20, boxes spanning columns 0-30 and 60-90 are 90 wide
// together and are passed over.
bool CSignRecognizer::MergeAndTryCandidates(int meanSpace) {
    bool any = false;
    const int n = static_cast<int>(candidates_.size());
    const int limit = 4 * meanSpace;
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n && !IsTried(i); ++j) {
            if (IsTried(j))
                continue;
            const TShortRect& a = candidates_[i];
            const TShortRect& b = candidates_[j];
            // When one box holds the other, the union is just the larger one, which was already
            // tried alone.
            if (Contains(a, b) || Contains(b, a))
                continue;
            const TShortRect u = Union(a, b);
            if (u.right - u.left > limit || u.bottom - u.top > limit || u.right <= u.left ||
                u.bottom <= u.top)
                continue;
            TLocBox box = ToLoc(u);
            if (!RecognizeCandidate(&box))
                continue;
            any = true;
            MarkTried(i);
            MarkTried(j);
            // Leftover pieces within the recognised box or the union belong to the same sign and
            // must not start another.
            for (int k = 0; k < n; ++k)
                if (!IsTried(k) && (ContainsLoc(box, candidates_[k]) || Contains(u, candidates_[k])))
                    MarkTried(k);
            break;
        }
    }
    return any;
}

// Compares squared distances from the box's centre to each stave's middle line: beside the stave
// to its nearer end, otherwise straight up or down to the mean of both ends. For a centre at
// height 300 and middles at 200 and 360, 3600 beats 10000. The earlier stave wins a tie.
int CSignRecognizer::NearestStave(const TLocBox& box) const {
    const int N = page_ ? std::clamp<int>(page_->staveCount, 0, kMaxStaves) : 0;
    const long long cx = (box.left + box.right) / 2;
    const long long cy = (box.top + box.bottom) / 2;
    int best = 0;
    long long bestDistance = LLONG_MAX;
    for (int s = 0; s < N; ++s) {
        const TStaveRecord& stave = page_->staves[s];
        const TStaveSample& a = stave.samples[0];
        const TStaveSample& z = stave.samples[std::clamp<int>(stave.sampleCount, 1, kMaxSamples) - 1];
        long long d = 0;
        if (cx < a.x)
            d = (cx - a.x) * (cx - a.x) + (cy - Middle(a)) * (cy - Middle(a));
        else if (cx > z.x)
            d = (cx - z.x) * (cx - z.x) + (cy - Middle(z)) * (cy - Middle(z));
        else {
            const long long m = (Middle(a) + Middle(z)) / 2;
            d = (cy - m) * (cy - m);
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    return best;
}

// The order is rests, whole notes, wavy lines, dynamics, and the first to accept ends the search.
// Rests, wavy lines and dynamics replace the caller's box on success; a whole note leaves it as it
// was.
bool CSignRecognizer::RecognizeCandidate(TLocBox* box) {
    const int stave = NearestStave(*box);
    if (rests_) {
        TLocBox attempt = *box;
        int kind = 0, score = 0;
        if (rests_->Recognize(&attempt, stave, &kind, &score)) {
            TLocBox result = attempt;
            int resultKind = kind;
            int joined = -1;
            // `result` and `resultKind` hold the last accepted state. A larger attempt replaces
            // them, and its joined piece is marked, only once that attempt is accepted too; a
            // refusal keeps the smaller rest.
            for (;;) {
                result = attempt;
                resultKind = kind;
                if (joined >= 0)
                    MarkTried(joined);
                if (kind < 5 || kind > 7)
                    break;
                // A flagged rest cut below its head: the piece of ink just above joins it.
                const int w = result.Width();
                const int h = result.Height();
                joined = -1;
                for (int i = 0; i < static_cast<int>(candidates_.size()); ++i) {
                    // The piece must end above the rest by less than half its height and stick out
                    // at most half its width per side. For a rest at columns 100-120 and rows
                    // 200-240, it ends between 181 and 200 and lies within 90-130.
                    const TShortRect& c = candidates_[i];
                    if (IsTried(i) || c.bottom > result.top || result.top - c.bottom >= h / 2 ||
                        c.left < result.left - w / 2 || c.right > result.right + w / 2)
                        continue;
                    joined = i;
                    break;
                }
                if (joined < 0)
                    break;
                const TShortRect& c = candidates_[joined];
                attempt = {std::min(result.left, static_cast<int32_t>(c.left)),
                           std::min<int32_t>(result.top, c.top), std::max<int32_t>(result.right, c.right),
                           std::max<int32_t>(result.bottom, c.bottom)};
                if (!rests_->Recognize(&attempt, stave, &kind, &score))
                    break;
            }
            // A failure to store the rest is swallowed, and the candidate still counts as
            // recognised.
            try {
                localizer_->GetStave(stave);
                localizer_->rests.AddRest(stave, result, resultKind);
            } catch (const CLocExc&) {
            }
            *box = result;
            return true;
        }
    }
    if (wholeNotes_) {
        int out = 0;
        const CLocStave* record = localizer_->FindStave(stave);
        // A stave without a record yet is measured with default parameters.
        CStaveParams params = record ? record->Params() : CStaveParams();
        if (wholeNotes_->Recognize(*box, stave, &out, params)) {
            // Without a pending list the acceptance only uses up the candidate.
            if (pending_) {
                try {
                    pending_->AddNoteResults(stave, CPendingStems::ReportOf(*wholeNotes_));
                } catch (const CLocExc&) {
                }
            }
            return true;
        }
    }
    if ((flags_ & kArpeggios) && pageStage_) {
        CLocStave* record = localizer_->GetStave(stave);
        TLocBox line = *box;
        // Five lines enclose four spaces, so a height of 40 gives a space of 10.
        const int space = record->Params().height / 4;
        if (pageStage_->TestWavyLine(&line, region_.data(), static_cast<int>(region_.size()), space)) {
            localizer_->AddArpeggioSegment(stave, line.left, line.top, line.right, line.bottom);
            *box = line;
            return true;
        }
    }
    if (dynamics_) {
        // Tried on a copy, so a refusal leaves the caller's box unchanged.
        TLocBox copy = *box;
        if (dynamics_->RecognizeCandidate(&copy, stave)) {
            *box = copy;
            return true;
        }
    }
    return false;
}

} // namespace recognition
