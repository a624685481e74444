// Stave refinement: line positions snapped to the ink, ends kept off detached brackets and barlines,
// out-of-order samples, the page's skew and staves split at wide gaps.
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/StaveStage.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace recognition {

namespace {

TStaveSample& LastSample(TStaveRecord& stave) {
    return stave.samples[std::max(stave.sampleCount - 1, 0)];
}

} // namespace

int CStaveStage::AdjustSampleYs(const TShortRect& box, int profileMaximum, int spacing, TStaveSample* sample,
                                const int16_t* rowProfile) {
    const int U = lineUnit_;
    const int threshold = profileMaximum - 4 * U;
    const int rows = box.bottom - box.top;
    const int steps = spacing / 2 - 1;
    int adjusted = 0;
    if (spacing / 2 < 2 || rows <= 0)
        return adjusted;
    int expected = sample->y[0];
    for (int line = 0; line < 5; ++line) {
        if (line > 0)
            expected = sample->y[line - 1] + spacing;
        const int rel = expected - box.top;
        int hit = -1;
        for (int d = 0; d < steps && hit < 0; ++d)
            for (int r : {rel - d, rel + d}) {
                if (r >= 0 && r < rows && rowProfile[r] > threshold) {
                    hit = r;
                    break;
                }
            }
        if (hit < 0)
            continue;
        int a = hit;
        int b = hit + 1;
        while (a > 0 && rowProfile[a - 1] >= threshold)
            --a;
        while (b < rows && rowProfile[b] >= threshold)
            ++b;
        // A note head touching the line widens the band with rows that are nearly as full as the line's;
        // the line itself is the rows within U of the band's fullest row.
        int peak = a;
        for (int r = a; r < b; ++r)
            if (rowProfile[r] > rowProfile[peak])
                peak = r;
        const int level = std::max(threshold, rowProfile[peak] - U);
        int c = peak;
        int d = peak + 1;
        while (c > a && rowProfile[c - 1] >= level)
            --c;
        while (d < b && rowProfile[d] >= level)
            ++d;
        if (b - a < 2 * U) {
            a = c;
            b = d;
            sample->y[line] = box.top + (a + b) / 2;
            adjusted |= 1 << line;
        }
    }
    return adjusted;
}

void CStaveStage::RefineLeftEnd(const TShortRect& box, int profileMaximum, TStaveRecord* stave,
                                const int16_t* columnProfile) {
    const int U = lineUnit_;
    const int threshold = profileMaximum - (U + 1) / 2;
    const int n = box.right - box.left;
    int i = 0;
    while (i < n && columnProfile[i] < threshold)
        ++i;
    if (i >= n)
        return;
    auto reaches = [&](int k) { return k < n && columnProfile[k] >= threshold; };
    while (i < n && (reaches(i) || reaches(i + 1) || reaches(i + 2)))
        ++i;
    while (i < n && columnProfile[i] != 0)
        ++i;
    if (i >= n)
        return;
    while (i < n && columnProfile[i] == 0)
        ++i;
    if (i >= n - 1)
        return;
    stave->left = box.left + i;
    stave->samples[0].x = stave->left;
}

int CStaveStage::RefineRightEnd(const TShortRect& box, int profileMaximum, TStaveRecord* stave,
                                const int16_t* columnProfile) {
    const int U = lineUnit_;
    const int threshold = profileMaximum - U + (U + 2) / 4;
    const int n = box.right - box.left;
    auto value = [&](int x) { return x >= box.left && x < box.right ? columnProfile[x - box.left] : 0; };
    int d = 0, f = 0, e = 0, stop = 0;
    int x = box.right - 1;
    while (x >= box.left && value(x) < threshold)
        --x;
    if (x >= box.left) {
        d = x;
        while (x >= box.left && (value(x) >= threshold || value(x - 1) >= threshold ||
                                 value(x - 2) >= threshold || value(x - 3) >= threshold))
            --x;
        f = x + 1;
        while (x >= box.left && value(x) != 0)
            --x;
        if (x >= box.left) {
            e = x;
            int ink = 0;
            const int floor = std::max(1, (U + 1) / 2);
            while (x >= box.left) {
                if (value(x) > floor)
                    ink += value(x);
                if (ink > 2 * U)
                    break;
                --x;
            }
            stop = x >= box.left ? x : 0;
        }
    }
    (void)n;
    if (box.left < stop && stop < e && e <= f && f < d) {
        stave->right = stop;
        LastSample(*stave).x = stop;
    } else if (stop == 0 && e == 0 && box.left < f && f < d) {
        int newRight = d;
        const int low = std::max((stave->spacing + 2) / 4, U);
        for (int c = box.left; c + 1 < box.right; ++c)
            if (value(c) <= low && value(c + 1) <= low) {
                newRight = std::max(d, c);
                break;
            }
        stave->right = newRight;
        LastSample(*stave).x = newRight;
    }
    return stave->right;
}

int CStaveStage::FindRightEndStructure(TStaveRecord* stave, int16_t* profile, int margin) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    const int d = stave->spacing;
    if (stave->sampleCount < 1 || d <= 0)
        return 0;
    const TStaveSample& last = LastSample(*stave);
    const int top = last.y[0] - 2 * d;
    const int bottom = last.y[4] + 2 * d;
    int boxLeft = last.x - 4 * S;
    int low, high, mean;
    TShortRect box = ClippedBox(boxLeft, top, last.x, bottom);
    for (int k = 0; k < 2 && !IsShortRectEmpty(&box); ++k) {
        ProfileRowsOf(box, &low, &high, &mean, profile);
        if (std::abs(mean - (box.right - box.left)) > (d + 1) / 2)
            break;
        boxLeft -= 4 * S;
        box = ClippedBox(boxLeft, top, last.x, bottom);
    }
    box = ClippedBox(box.left, top, last.x + margin, bottom);
    stave->rightEnd[0] = stave->rightEnd[1] = stave->rightEnd[2] = stave->rightEnd[3] = 0;
    if (IsShortRectEmpty(&box))
        return 0;
    ProfileColumnsOf(box, &low, &high, &mean, profile);
    const int height = box.bottom - box.top;
    const int allowed = std::min((U + 1) / 2, 3);
    int x = box.right - 1;
    int notFull = 0;
    for (; x >= box.left; --x) {
        if (profile[x - box.left] + 1 < height && ++notFull >= allowed)
            break;
    }
    int D = std::max<int>(x, box.left);
    if (box.right - D > 2 * d) {
        stave->rightEnd[2] = D;
        auto value = [&](int c) { return c >= box.left && c < box.right ? profile[c - box.left] : 0; };
        while (D > box.left && value(D) <= std::max({value(D + 1), value(D + 2), value(D + 3)}))
            --D;
        stave->right = D + 1;
        LastSample(*stave).x = D + 1;
        stave->rightEnd[3] = D + 1;
        return 1;
    }
    if (margin > 0) {
        stave->rightEnd[2] = box.right;
        stave->rightEnd[3] = stave->right;
        return 1;
    }
    // A solid block at the right end: the columns that are mostly ink, measured row by row.
    if (low > 2 * d || high > 4 * d) {
        int right = box.right - 1;
        while (right >= box.left && profile[right - box.left] * 4 <= height * 3)
            --right;
        if (right < box.left)
            return 0;
        int left = right;
        while (left > box.left && profile[left - 1 - box.left] * 4 > height * 3)
            --left;
        TShortRect block = ClippedBox(left, box.top, right + 1, box.bottom);
        int bl, bh, bm;
        ProfileRowsOf(block, &bl, &bh, &bm, profile);
        const int width = block.right - block.left;
        // A barline is no block: the lines run up to it.
        if (width >= d && bm * 8 >= width * 7) {
            stave->rightEnd[2] = block.left;
            stave->rightEnd[3] = block.right;
            const int newRight = std::max(stave->left, std::min(stave->rightEnd[3] - 2 * d, stave->right));
            stave->right = newRight;
            LastSample(*stave).x = newRight;
            return 1;
        }
    }
    return 0;
}

void CStaveStage::RefineStaveEnds(TPageRecord* page) {
    const int U = lineUnit_;
    const int S = sixthInch_;
    int16_t* profile = profile_;
    int low, high, mean;
    for (int i = 0; i < page->staveCount; ++i) {
        TStaveRecord& stave = page->staves[i];
        const int n = stave.sampleCount;
        if (n < 2)
            continue;
        // Lines are modelled from the top row of their long runs; where a sample cannot be snapped to its
        // line (a beam or a note merges with it), it takes the correction its line got at the other samples.
        TStaveSample before[kMaxSamples];
        int adjusted[kMaxSamples] = {};
        std::copy(stave.samples, stave.samples + n, before);
        TStaveSample& first = stave.samples[0];
        TShortRect box = ClippedBox(first.x, first.y[0] - 4 * U, first.x + 2 * S, first.y[4] + 4 * U);
        if (!IsShortRectEmpty(&box)) {
            ProfileRowsOf(box, &low, &high, &mean, profile);
            adjusted[0] = AdjustSampleYs(box, high, stave.spacing, &first, profile);
        }
        box = ClippedBox(first.x - 8 * U, first.y[0] - 4 * U, first.x + 2 * S, first.y[4] + 4 * U);
        if (!IsShortRectEmpty(&box)) {
            ProfileColumnsOf(box, &low, &high, &mean, profile);
            RefineLeftEnd(box, high, &stave, profile);
        }
        for (int k = 1; k + 1 < n; ++k) {
            TStaveSample& sample = stave.samples[k];
            box = ClippedBox(sample.x - S, sample.y[0] - 4 * U, sample.x + S, sample.y[4] + 4 * U);
            if (IsShortRectEmpty(&box))
                continue;
            ProfileRowsOf(box, &low, &high, &mean, profile);
            if (2 * high > box.right - box.left)
                adjusted[k] = AdjustSampleYs(box, high, stave.spacing, &sample, profile);
        }
        TStaveSample& last = stave.samples[n - 1];
        box = ClippedBox(last.x - 2 * S, last.y[0] - 4 * U, last.x, last.y[4] + 4 * U);
        if (!IsShortRectEmpty(&box)) {
            ProfileRowsOf(box, &low, &high, &mean, profile);
            adjusted[n - 1] = AdjustSampleYs(box, high, stave.spacing, &last, profile);
        }
        for (int line = 0; line < 5; ++line) {
            int sum = 0;
            int count = 0;
            for (int k = 0; k < n; ++k)
                if (adjusted[k] & (1 << line)) {
                    sum += stave.samples[k].y[line] - before[k].y[line];
                    ++count;
                }
            if (count == 0 || count == n)
                continue;
            const int shift = sum >= 0 ? (sum + count / 2) / count : -((-sum + count / 2) / count);
            for (int k = 0; k < n; ++k)
                if (!(adjusted[k] & (1 << line)))
                    stave.samples[k].y[line] += shift;
        }
        const int R = U > 2 ? (U + 1) / 2 : 2;
        box = ClippedBox(last.x - 2 * S, last.y[0] - R, last.x + 8 * U, last.y[4] + R);
        if (!IsShortRectEmpty(&box)) {
            ProfileColumnsOf(box, &low, &high, &mean, profile);
            RefineRightEnd(box, high, &stave, profile);
        }
    }
    bool any = false;
    for (int i = 0; i < page->staveCount; ++i)
        any |= FindRightEndStructure(&page->staves[i], profile, 0) != 0;
    if (any)
        for (int i = 0; i < page->staveCount; ++i)
            if (page->staves[i].rightEnd[2] == 0)
                FindRightEndStructure(&page->staves[i], profile, 2 * S);
}

void CStaveStage::RemoveOutOfOrderSamples() {
    for (int i = 0; i < page_->staveCount; ++i) {
        TStaveRecord& stave = page_->staves[i];
        int kept = 0;
        for (int k = 0; k < stave.sampleCount; ++k) {
            if (kept > 0 && stave.samples[k].x <= stave.samples[kept - 1].x)
                continue;
            stave.samples[kept++] = stave.samples[k];
        }
        for (int k = kept; k < stave.sampleCount; ++k)
            stave.samples[k] = TStaveSample();
        stave.sampleCount = kept;
        if (kept > 0)
            stave.right = stave.samples[kept - 1].x;
    }
}

int CStaveStage::MeasureSkew() {
    const int S = sixthInch_;
    int flat = 0, negative = 0, positive = 0;
    for (int i = 0; i < page_->staveCount; ++i) {
        TStaveRecord& stave = page_->staves[i];
        if (stave.right - stave.left > 16 * S && stave.sampleCount > 0)
            stave.rise = LastSample(stave).y[0] - stave.samples[0].y[0];
        const int rise = stave.rise;
        if (rise >= -15 && rise <= 15)
            ++flat;
        else if (rise < 0)
            ++negative;
        else
            ++positive;
    }
    int direction = 0;
    if ((negative == 0 && flat == 0 && positive > 0) || (flat + negative <= 1 && positive > 3) ||
        (flat + negative <= 2 && positive > 6))
        direction = 1;
    else if ((positive == 0 && flat == 0 && negative > 0) || (flat + positive <= 1 && negative > 3) ||
             (flat + positive <= 2 && negative > 6))
        direction = -1;
    if (direction == 0)
        return 0;
    long sum = 0;
    int k = 0;
    for (int i = 0; i < page_->staveCount; ++i) {
        const TStaveRecord& stave = page_->staves[i];
        const int rise = stave.rise;
        if (direction * rise <= 15)
            continue;
        const int magnitude = std::abs(rise);
        const int half = rise > 0 ? magnitude / 2 : (magnitude + 1) / 2;
        sum += (stave.right - stave.left + half) / rise;
        ++k;
    }
    if (k == 0)
        return 0;
    return static_cast<int>(direction > 0 ? (sum + k / 2) / k : (sum - k / 2) / k);
}

namespace {

// A gap in a system's column profile is at least this many U wide.
constexpr int kLeastGapUnits = 2;
// A column of heavy ink (over three quarters of the most) within this many U after a gap is a barline or
// bracket standing just past it: the faint columns before it belong to the gap, which ends where the
// columns rise to half the most.
constexpr int kHeavyInkLookUnits = 16;
// A gap splits the system when it is at least two S wide and leaves four S of stave on either side.
constexpr int kSplitGapSixths = 2;
constexpr int kSplitSideSixths = 4;

} // namespace

CStaveStage::TColumnGap CStaveStage::FindFirstColumnGap(const int16_t* profile, int n, int high, int unit) {
    int x = 0;
    while (x < n) {
        while (x < n && profile[x] != 0)
            ++x;
        if (x >= n)
            break;
        const int start = x;
        while (x < n && profile[x] == 0)
            ++x;
        int end = x;
        for (int k = x; k < n && k < x + kHeavyInkLookUnits * unit; ++k)
            if (4 * profile[k] > 3 * high) {
                int e = k;
                while (e > x && 2 * profile[e - 1] >= high)
                    --e;
                end = e;
                break;
            }
        if (end - start >= kLeastGapUnits * unit)
            return {start, end};
    }
    return {};
}

namespace {

int SplitFlags(int part, int first, int last, int k, int size) {
    return part | (k == 0 ? first : 0) | (k == size - 1 ? last : 0);
}

// The part of a stave left of the gap: its lines end where the gap starts.
void KeepLeftOfGap(TStaveRecord& stave, int gapStart) {
    int32_t points[6] = {gapStart};
    CPageRecognizer::GetStaveLinesAtX(points, &stave);
    int kept = 0;
    while (kept < stave.sampleCount && stave.samples[kept].x < gapStart)
        ++kept;
    kept = std::min(kept, kMaxSamples - 1);
    stave.samples[kept].x = gapStart;
    std::copy(points + 1, points + 6, stave.samples[kept].y);
    for (int s = kept + 1; s < kMaxSamples; ++s)
        stave.samples[s] = TStaveSample();
    stave.sampleCount = kept + 1;
    stave.right = gapStart;
}

// The part of a stave right of the gap: its lines start where the gap ends.
void KeepRightOfGap(TStaveRecord& stave, int gapEnd) {
    int32_t points[6] = {gapEnd};
    CPageRecognizer::GetStaveLinesAtX(points, &stave);
    int dropped = 0;
    while (dropped < stave.sampleCount && stave.samples[dropped].x <= gapEnd)
        ++dropped;
    TStaveSample samples[kMaxSamples];
    samples[0].x = gapEnd;
    std::copy(points + 1, points + 6, samples[0].y);
    int count = 1;
    for (int s = dropped; s < stave.sampleCount && count < kMaxSamples; ++s)
        samples[count++] = stave.samples[s];
    std::copy(samples, samples + kMaxSamples, stave.samples);
    stave.sampleCount = count;
    stave.left = gapEnd;
}

} // namespace

// The page's gap of the joined staves first..last: the first wide gap in the columns that all of them
// span, from a U above the first stave's top line to a U below the last stave's bottom line, as page
// columns. None when the page has no room for the staves' right parts.
CStaveStage::TSystemGap CStaveStage::FindSystemGap(int first, int last) {
    const int U = lineUnit_;
    const TStaveRecord& a = page_->staves[first];
    const TStaveRecord& b = page_->staves[last];
    TSystemGap gap;
    gap.left = std::max(a.left, b.left);
    gap.right = std::min(a.right, b.right);
    int top = 32767, bottom = 0;
    for (int k = 0; k < a.sampleCount; ++k)
        top = std::min(top, a.samples[k].y[0]);
    for (int k = 0; k < b.sampleCount; ++k)
        bottom = std::max(bottom, b.samples[k].y[4]);
    const TShortRect extent = ClippedBox(gap.left, top - U, gap.right, bottom + U);
    const int size = last - first + 1;
    if (IsShortRectEmpty(&extent) || page_->staveCount + size > kMaxStaves)
        return gap;
    int low, high, mean;
    ProfileColumnsOf(extent, &low, &high, &mean, profile_);
    const TColumnGap found = FindFirstColumnGap(profile_, extent.right - extent.left, high, U);
    if (found.start >= 0) {
        gap.start = extent.left + found.start;
        gap.end = extent.left + found.end;
    }
    return gap;
}

// Each stave of first..last becomes its left part, and its right part goes into the records after the
// group's, the later staves moving down to make room.
void CStaveStage::SplitSystemAt(int first, int last, int gapStart, int gapEnd) {
    const int size = last - first + 1;
    std::copy_backward(page_->staves + last + 1, page_->staves + page_->staveCount,
                       page_->staves + page_->staveCount + size);
    for (int k = 0; k < size; ++k) {
        TStaveRecord& left = page_->staves[first + k];
        TStaveRecord right = left;
        KeepLeftOfGap(left, gapStart);
        left.splitFlags = SplitFlags(kSplitLeftPart, kSplitLeftFirst, kSplitLeftLast, k, size);
        KeepRightOfGap(right, gapEnd);
        right.splitFlags = SplitFlags(kSplitRightPart, kSplitRightFirst, kSplitRightLast, k, size);
        page_->staves[first + size + k] = right;
    }
    page_->staveCount += size;
}

// The first system (staves joined both ways) with a wide gap through all its staves is split there; one
// split a page.
int CStaveStage::SplitStavesAtGaps() {
    const int S = sixthInch_;
    for (int first = 0; first < page_->staveCount;) {
        int last = first;
        while (last + 1 < page_->staveCount && (page_->staves[last].connection & kStaveJoinedBelow) &&
               (page_->staves[last + 1].connection & kStaveJoinedAbove))
            ++last;
        const TSystemGap gap = FindSystemGap(first, last);
        if (gap.start >= 0 && gap.end - gap.start >= kSplitGapSixths * S &&
            gap.start - gap.left >= kSplitSideSixths * S && gap.right - gap.end >= kSplitSideSixths * S) {
            SplitSystemAt(first, last, gap.start, gap.end);
            return 1;
        }
        first = last + 1;
    }
    return 1;
}

} // namespace recognition
