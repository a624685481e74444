// Barline detection: the stage driver, the stave's line weight, the column-run candidates and the width
// measures that the verifiers and the system pass share.
#include "recognition/control/BarlineMergeRules.h"
#include "recognition/control/BarlineStageNames.h"
#include "recognition/control/BarlineWidthRule.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RecognitionStrings.h"

#include "platform/StringTable.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace recognition {

namespace {

constexpr int kHistogramWords = 2016; // box heights below 2000 and the 8 header words
constexpr int kMaxRunWords = 200;     // word 0 the run count twice, word 1 zero, 99 (x, width) pairs
constexpr int kProfileLimit = 2000;   // profiles longer than this are not taken
constexpr int kScratchProfiles = 4;
// Words of the histogram record that its peak search reads: the staff spacing and the highest bin count.
constexpr int kHistogramSpacingWord = 6;
constexpr int kHistogramPeakWord = 7;
// Bin h of the histogram record is word 8 + h; word 4095 stands for "no peak yet".
constexpr int kFirstBinWord = 8;
constexpr int kNoPeakWord = 4095;
// A stave's barline box reaches 4 spacings left of its start (a brace or bracket) and 2 right of its end.
constexpr int kBoxUnitsLeftOfStave = 4;
constexpr int kBoxUnitsRightOfStave = 2;
// Between staves far apart, the space-barline box is shrunk towards this many spacings.
constexpr int kSpaceBoxSpacings = 4;
// The system's line at a stave's start is cut to a thin line's width, but never below 6 pixels.
constexpr int kStartLineFloorPixels = 6;
// Runs left of the stave this wide or wider are text or a picture, not measured.
constexpr int kUnmeasuredRunPixels = 1000;

const TStaveSample& LastSample(const TStaveRecord& s) {
    return s.samples[std::max(s.sampleCount - 1, 0)];
}

} // namespace

int BarlineStyleOfCode(int code) {
    switch (code) {
    case kCodeDouble:
    case kCodeOtherDouble:
        return kStyleDouble;
    case kCodeThinThick:
    case kCodeOtherEnding:
    case kCodeOtherEnding2:
        return kStyleEnding;
    case kCodeOtherRepeatLeft:
    case kCodeThickThinDots:
    case kCodeThickThickRight:
        return kStyleRepeatLeft;
    case kCodeOtherRepeatRight:
    case kCodeThinDotsThick:
    case kCodeThickThickLeft:
        return kStyleRepeatRight;
    case kCodeOtherRepeatDouble:
    case kCodeThinThinDots:
    case kCodeThinThickThin:
    case kCodeThickThickBoth:
        return kStyleRepeatDouble;
    default:
        return kStyleSingle;
    }
}

const char* BarlineStyleName(int style) {
    switch (style) {
    case kStyleDouble:
        return "double";
    case kStyleEnding:
        return "final";
    case kStyleRepeatLeft:
        return "repeat-start";
    case kStyleRepeatRight:
        return "repeat-end";
    case kStyleRepeatDouble:
        return "repeat-both";
    default:
        return "single";
    }
}

void RemoveBlockEntry(int16_t* block, int i) {
    const int count = std::clamp<int>(block[0], 1, kBarlineEntries);
    if (i < 1 || i >= count)
        return;
    std::copy(BlockEntry(block, i + 1), BlockEntry(block, count), BlockEntry(block, i));
    block[0] = static_cast<int16_t>(count - 1);
}

bool InsertBlockEntry(int16_t* block, int i, const int16_t words[kBarlineEntryWords]) {
    const int count = std::clamp<int>(block[0], 1, kBarlineEntries);
    if (i < 1 || i > count || count >= kBarlineEntries)
        return false;
    std::copy_backward(BlockEntry(block, i), BlockEntry(block, count), BlockEntry(block, count + 1));
    std::copy(words, words + kBarlineEntryWords, BlockEntry(block, i));
    block[0] = static_cast<int16_t>(count + 1);
    return true;
}

void CBarlineStage::ResetTables() {
    const size_t tableWords = static_cast<size_t>(kMaxStaves) * kBarlineEntries * kBarlineEntryWords;
    barlines.words.assign(tableWords, 0);
    spaceBarlines.words.assign(tableWords, 0);
}

void CBarlineStage::ReleaseTables() {
    std::vector<int16_t>().swap(barlines.words);
    std::vector<int16_t>().swap(spaceBarlines.words);
}

void CBarlineStage::SetCurrentStave(int index) {
    if (!page_ || index < 0 || index >= kMaxStaves)
        return;
    page_->currentIndex = index;
    page_->currentStave = &page_->staves[index];
}

int CBarlineStage::GetCurrentStaveLinesAtX(int32_t points[6]) const {
    if (!page_ || page_->currentIndex < 0 || page_->currentIndex >= kMaxStaves)
        return 0;
    return CPageRecognizer::GetStaveLinesAtX(points, &page_->staves[page_->currentIndex]);
}

void CBarlineStage::AllocateBarlineWork() {
    columnRuns.assign(kMaxRunWords + kHistogramWords, 0);
    barProfiles.assign(static_cast<size_t>(kScratchProfiles) * (std::max<int>(Width(), Height()) + 16), 0);
}

TShortRect CBarlineStage::ProfileBox(int left, int top, int right, int bottom, int* minimum, int* maximum,
                                     int* mean, int16_t* profile) const {
    TShortRect r = ClippedBox(left, top, right, bottom);
    if (IsShortRectEmpty(&r)) {
        *minimum = *maximum = *mean = 0;
        SetShortRect(&r, r.left, r.top, r.left, r.top);
        return r;
    }
    rle_.ProfileColumns(r, minimum, maximum, mean, profile);
    return r;
}

TShortRect CBarlineStage::RowProfileBox(int left, int top, int right, int bottom, int* minimum, int* maximum,
                                        int* mean, int16_t* profile) const {
    TShortRect r = ClippedBox(left, top, right, bottom);
    if (IsShortRectEmpty(&r)) {
        *minimum = *maximum = *mean = 0;
        SetShortRect(&r, r.left, r.top, r.left, r.top);
        return r;
    }
    rle_.ProfileRows(r, minimum, maximum, mean, profile);
    return r;
}

int CBarlineStage::FindColumnRuns(int threshold, const TShortRect& box, const int16_t* profile,
                                  int16_t* runs) {
    const int n = box.right - box.left;
    runs[1] = 0;
    int k = 2;
    int i = 0;
    while (k <= kMaxRunWords - 1) {
        while (i < n && profile[i] < threshold)
            ++i;
        if (i >= n)
            break;
        const int start = i;
        while (i < n && profile[i] >= threshold)
            ++i;
        runs[k] = static_cast<int16_t>(box.left + start);
        runs[k + 1] = static_cast<int16_t>(i - start);
        k += 2;
    }
    runs[0] = static_cast<int16_t>(k - 2);
    return k - 2;
}

int CRleImage::ColumnHeightHistogram(const TShortRect& box, const int16_t* profile, int16_t* record) {
    const int height = box.bottom - box.top;
    if (height < 3 || height > 32759 || height + kFirstBinWord >= kHistogramWords)
        return 0;
    std::fill(record + kFirstBinWord, record + kFirstBinWord + height + 1, 0);
    record[0] = box.left;
    record[1] = box.top;
    record[2] = box.right;
    record[3] = box.bottom;
    for (int c = 0; c < box.right - box.left; ++c) {
        const int h = std::clamp<int>(profile[c], 0, height);
        if (record[kFirstBinWord + h] < 32767)
            ++record[kFirstBinWord + h];
    }
    int best = 0;
    for (int h = 2; h <= height - 1; ++h)
        best = std::max<int>(best, record[kFirstBinWord + h]);
    return best;
}

int CRleImage::HistogramPeak(const int16_t* record) {
    const int c = record[kHistogramPeakWord];
    const int sp = record[kHistogramSpacingWord];
    // The peak sought is not above 1.25 spacings.
    const int L = sp + (sp >> 2) + kFirstBinWord;
    if (L >= kNoPeakWord)
        return kNoPeakWord - kFirstBinWord;
    // An empty histogram walks down to the limit one step at a time; take the limit at once.
    if (c <= 0)
        return L - kFirstBinWord;
    const int E = std::min<int>((record[3] - record[1]) + kFirstBinWord, kHistogramWords);
    // The level falls by an eighth of the highest bin per round; with fewer than eight columns in that bin
    // the eighth is 0, and the level must still fall, or the search would never end.
    const int step = std::max(1, c >> 3);
    int d = kNoPeakWord;
    int b = c - (c >> 2);
    while (b >= (c >> 1)) {
        b -= step;
        const int d0 = d;
        // Heights 0 and 1 are gaps between lines, not a line weight.
        int i = kFirstBinWord + 2;
        while (i < E && record[i] <= b)
            ++i;
        if (i >= E || i + 1 >= E) {
            d = d0 - 1;
        } else {
            d = i + 1;
            int peak = record[i + 1];
            for (int j = i + 2; j < E && record[j] > b; ++j)
                if (record[j] > peak) {
                    peak = record[j];
                    d = j;
                }
            if (d == d0)
                d -= 1;
        }
        if (d <= L)
            break;
    }
    return d - kFirstBinWord;
}

int CBarlineStage::MeasureLineWidthOrZero(const TShortRect& box, const int16_t* profile, int t, int m, int a,
                                          int* x, int* width) {
    return MeasureLineWidth(box, profile, t, m, a, x, width, true);
}

int CBarlineStage::MeasureLineWidth(const TShortRect& box, const int16_t* profile, int t, int m, int a,
                                    int* x, int* width, bool zeroWhenNone) {
    const int U = lineUnit_;
    const int n = box.right - box.left;
    const int height = box.bottom - box.top;
    *x = box.left;
    *width = 0;
    if (n <= 0)
        return zeroWhenNone ? kBarRejected : -1;
    const int c = n / 2;
    int found = -1;
    if (c >= n - 1) {
        found = std::min(c, n - 1);
    } else {
        for (int k = 0; c + k < n - 1; ++k) {
            if (profile[c + k] >= t) {
                found = c + k;
                break;
            }
            if (c - k >= 0 && profile[c - k] >= t) {
                found = c - k;
                break;
            }
        }
    }
    if (found < 0)
        return zeroWhenNone ? kBarRejected : -1;
    int s = found;
    while (s > 0 && profile[s - 1] >= t)
        --s;
    int e = found + 1;
    while (e < n && profile[e] >= t)
        ++e;
    // A box whose tallest column is well short of the stave holds a cluster of short strokes rather than
    // one line: when more columns reach above the mean than near the top, it is measured as that cluster.
    if (m < (height >> 1) + 4 * U) {
        int nearTop = 0, aboveMean = 0;
        for (int i = 0; i < n; ++i) {
            nearTop += profile[i] >= m - (U >> 1);
            aboveMean += profile[i] >= a + U;
        }
        if (aboveMean - nearTop > (U >> 1)) {
            *x = box.left + s;
            *width = aboveMean;
            return kBarRejected;
        }
    }
    int t2 = t - (t >> 4);
    // Below 193 dpi a line's edge columns are rougher, so the level drops by a sixteenth once more. (A
    // level of a sixteenth would take in the staff lines beside every line, so that no line of a lone
    // stave would ever measure narrow enough to be a barline.)
    if (dpi_ <= kLowResolutionDpi)
        t2 -= t2 >> 4;
    int s2 = s;
    while (s2 > 0 && profile[s2 - 1] >= t2)
        --s2;
    int e2 = e;
    while (e2 < n && profile[e2] >= t2)
        ++e2;
    const int w = e2 - s2;
    *x = box.left + s2;
    *width = w;
    const int kind = BarKindOfWidth(w, U);
    if (kind != kBarThick)
        return kind;
    // A thick line is solid: nearly all its columns run the box's height, short of the line units that the
    // box reaches beyond the stave.
    int solid = 0;
    for (int i = s2; i < e2; ++i)
        solid += profile[i] >= height - 3 * U;
    if (std::abs(w - solid) > U || solid <= 2 * U - (U >> 1))
        return kBarRejected;
    return kBarThick;
}

namespace {

// Steps 1 to 3 of the through-line measure: the core run near the middle at m - 2U and its widths.
struct TThroughLine {
    bool found = false;
    int start = 0;  // first column of the core run
    int wide = 0;   // W1: width at the threshold
    int narrow = 0; // W0: width of the core run
};

TThroughLine FindThroughLine(const TShortRect& box, const int16_t* profile, int t, int m, int U) {
    TThroughLine line;
    const int n = box.right - box.left;
    const int c = n / 2;
    const int level = m - 2 * U;
    int found = -1;
    for (int k = 0; c - k >= n / 4 && c - k >= 0; ++k) {
        if (c + k < n && profile[c + k] >= level) {
            found = c + k;
            break;
        }
        if (profile[c - k] >= level) {
            found = c - k;
            break;
        }
    }
    if (found < 0)
        return line;
    int g = found - 1;
    while (g >= 0 && profile[g] >= level)
        --g;
    int i = found + 1;
    while (i < n && profile[i] >= level)
        ++i;
    int j = g + 1;
    while (j >= 0 && profile[j] >= t)
        --j;
    int k = i;
    while (k < n && profile[k] >= t)
        ++k;
    line.found = true;
    line.start = g + 1;
    line.wide = k - j - 1;
    line.narrow = i - g - 1;
    return line;
}

// A line whose foot (at the threshold) is 1.5U or more wider than its core is a stroke with something
// attached, not a barline.
bool HasWideFoot(const TThroughLine& line, int U) {
    return line.wide - line.narrow >= U + (U >> 1);
}

} // namespace

int CBarlineStage::MeasureThroughLine(const TShortRect& box, const int16_t* profile, int t, int m, int* x,
                                      int* width) {
    const int U = lineUnit_;
    *x = 0;
    *width = 0;
    const TThroughLine line = FindThroughLine(box, profile, t, m, U);
    if (!line.found)
        return kBarRejected;
    *x = box.left + line.start;
    if (HasWideFoot(line, U))
        return kBarRejected;
    *width = (line.wide + line.narrow) / 2;
    return BarKindOfWidth(*width, U);
}

int CBarlineStage::ClassifyLineWidth(const TShortRect& box, const int16_t* profile, int t, int m) {
    const int U = lineUnit_;
    const TThroughLine line = FindThroughLine(box, profile, t, m, U);
    if (!line.found || HasWideFoot(line, U))
        return kBarRejected;
    // Unlike the through-line measure, the kind comes from the foot's width, not the mean of both.
    return BarKindOfWidth(line.wide, U);
}

int CBarlineStage::MeasureSystemLine(const TShortRect& box, int16_t* profile, int t, int* x, int* width) {
    const int n = box.right - box.left;
    const int c = n / 2;
    int found = -1;
    for (int k = 0; c - k >= 0 || c + k < n; ++k) {
        if (c - k >= 0 && c - k < n && profile[c - k] >= t) {
            found = c - k;
            break;
        }
        if (c + k < n && profile[c + k] >= t) {
            found = c + k;
            break;
        }
    }
    if (found < 0) {
        *x = (box.left + box.right) / 2;
        *width = 0;
        return kBarRejected;
    }
    int s = found;
    while (s > 0 && profile[s - 1] >= t)
        --s;
    int e = found + 1;
    while (e < n && profile[e] >= t)
        ++e;
    if (dpi_ <= kLowResolutionDpi) {
        t -= t >> 4;
        while (s > 0 && profile[s - 1] >= t)
            --s;
        while (e < n && profile[e] >= t)
            ++e;
    }
    const int w = e - s;
    *x = box.left + s;
    *width = w;
    return SystemBarKindOfWidth(w, lineUnit_);
}

TShortRect CBarlineStage::StaveBarlineBox(const TStaveRecord& s) const {
    const int U = lineUnit_;
    const int sp = s.spacing;
    const TStaveSample& first = s.samples[0];
    const TStaveSample& last = LastSample(s);
    return ClippedBox(std::max(0, first.x - kBoxUnitsLeftOfStave * sp),
                      std::max(0, std::min(first.y[0], last.y[0]) - U),
                      std::min(Width(), s.right + kBoxUnitsRightOfStave * sp),
                      std::min(Height(), std::max(first.y[4], last.y[4]) + U));
}

// Line weight of every stave: the commonest column ink count, about the five lines' thickness.
void CBarlineStage::MeasureLineWeights(int16_t* profile, int16_t* histogram) {
    const int U = lineUnit_;
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    int low, high, mean;
    for (int i = 0; i < staves; ++i) {
        SetCurrentStave(i);
        TStaveRecord& s = page_->staves[i];
        const TShortRect box = StaveBarlineBox(s);
        // Without a histogram a stave keeps the weight of lines U thick (two pixels at the least).
        int lw = U < 4 ? 2 : U >> 1;
        if (box.bottom - box.top < kProfileLimit && !IsShortRectEmpty(&box)) {
            rle_.ProfileColumns(box, &low, &high, &mean, profile);
            std::fill(histogram, histogram + kHistogramWords, 0);
            const int peak = CRleImage::ColumnHeightHistogram(box, profile, histogram);
            histogram[kHistogramSpacingWord] = static_cast<int16_t>(s.spacing);
            histogram[kHistogramPeakWord] = static_cast<int16_t>(peak);
            lw = CRleImage::HistogramPeak(histogram);
        }
        s.lineWeight = lw;
    }
}

// The box between stave `i` and the stave above it, where a line joining the two would stand.
TShortRect CBarlineStage::SpaceBarlineBox(int i, int16_t* profile, int* mean) {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const TStaveRecord& s = page_->staves[i];
    const TStaveRecord& p = page_->staves[i - 1];
    const int sp = s.spacing;
    const TStaveSample& pf = p.samples[0];
    const TStaveSample& pl = LastSample(p);
    const TStaveSample& sf = s.samples[0];
    const TStaveSample& sl = LastSample(s);
    const int left = std::max(0, sf.x - kBoxUnitsLeftOfStave * sp);
    const int right = std::min(W, s.right + kBoxUnitsRightOfStave * sp);
    int top = std::max(0, std::min(pf.y[4], pl.y[4]) - U);
    int bottom = std::min(H, std::max(sf.y[0], sl.y[0]) + U);
    const int gap = std::min(sf.y[0], sl.y[0]) - std::max(pf.y[4], pl.y[4]);
    // Between staves far apart the box is shrunk from both ends towards four spacings, so that the notes
    // and words between them do not count as a line.
    if (dpi_ > kLowResolutionDpi && gap > 2 * sp && bottom - top > kSpaceBoxSpacings * sp) {
        top += (bottom - kSpaceBoxSpacings * sp - top) >> 2;
        bottom -= (bottom - kSpaceBoxSpacings * sp - top) >> 2;
    }
    int low, high;
    return ProfileBox(left, top, right, bottom, &low, &high, mean, profile);
}

// Space-barlines in the gap above stave `i`, the lower stave of a pair joined at both ends.
void CBarlineStage::FindSpaceBarlines(int i, int16_t* profile, int16_t* runs) {
    const int U = lineUnit_;
    TStaveRecord& s = page_->staves[i];
    TStaveRecord& p = page_->staves[i - 1];
    SetCurrentStave(i);
    const int sp = s.spacing;
    int mean;
    const TShortRect box = SpaceBarlineBox(i, profile, &mean);
    int16_t* block = spaceBarlines.Block(i);
    block[0] = 1;
    if (IsShortRectEmpty(&box))
        return;
    const int h = box.bottom - box.top;
    const int threshold = dpi_ > kLowResolutionDpi ? h >> 1 : ((h >> 1) + mean) >> 1;
    const int count = FindColumnRuns(threshold, box, profile, runs) / 2;
    int n = 1;
    int k = 1;
    auto verify = [&](int run) {
        int16_t* entry = BlockEntry(block, n);
        entry[kEntryTop] = box.top;
        entry[kEntryBottom] = box.bottom;
        return VerifySpaceBarline(run, entry);
    };
    // Runs wholly left of the stave: kept, marked when they measured as lines.
    for (; k <= count && runs[2 * k] + runs[2 * k + 1] <= s.left - (U >> 1); ++k) {
        const int kind = verify(k);
        BlockEntry(block, n)[kEntryKind] =
            (kind == kBarThin || kind == kBarThick) ? kSpaceBarLeftOfStave : int16_t{kBarRejected};
        ++n;
    }
    // The run at the stave's start is the system's line: cut to a thin line's width, and kept even weak.
    if (k <= count && runs[2 * k] <= s.left + U) {
        const int w =
            kThinBarlineUnits * U < kStartLineFloorPixels ? kStartLineFloorPixels : kThinBarlineUnits * U;
        if (runs[2 * k + 1] > w) {
            runs[2 * k] = static_cast<int16_t>(s.left - (w + 1) / 2);
            runs[2 * k + 1] = static_cast<int16_t>(w);
        }
        const int kind = verify(k);
        BlockEntry(block, n)[kEntryKind] = static_cast<int16_t>(kind ? kind : kBarWeak);
        ++n;
        ++k;
    }
    // Runs narrower than a spacing; an entry not taken is used again by the next run.
    for (; k <= count && n < kBarlineEntries; ++k) {
        if (runs[2 * k + 1] >= sp)
            continue;
        const int kind = verify(k);
        int16_t* entry = BlockEntry(block, n);
        entry[kEntryKind] = static_cast<int16_t>(kind);
        if (kind != kBarRejected && entry[kEntryLeft] > s.left + U)
            ++n;
    }
    block[0] = static_cast<int16_t>(n);
    if (n > 2) {
        p.barlineFlags |= kSpaceBarlinesBelow;
        s.barlineFlags |= kSpaceBarlinesAbove;
    }
}

// Barlines of stave `i`, one entry for each column run that its verifier takes.
void CBarlineStage::FindStaveBarlines(int i, int16_t* profile, int16_t* runs) {
    const int U = lineUnit_;
    TStaveRecord& s = page_->staves[i];
    int16_t* block = barlines.Block(i);
    block[0] = 1;
    const int sp = s.spacing;
    const int lw = s.lineWeight;
    const TShortRect box = StaveBarlineBox(s);
    int count = 0;
    if (!IsShortRectEmpty(&box)) {
        int low, high, mean;
        rle_.ProfileColumns(box, &low, &high, &mean, profile);
        // A barline's column holds the five lines' ink twice over; at 300 dpi, at least two spacings.
        int threshold = 2 * lw - (lw >> 3);
        if (dpi_ > kLowResolutionDpi && 2 * sp > threshold)
            threshold = 2 * sp;
        count = FindColumnRuns(threshold, box, profile, runs) / 2;
    }
    if (count <= 0)
        return;
    const int q = (lw >> 3) + sp;
    const int thickLimit = kThickBarlineUnits * U;
    int n = 1;
    int k = 1;
    // Runs left of the stave (a brace, a bracket, a name): measured for their rectangle, kept as kind 0.
    for (; k <= count && runs[2 * k] <= s.left - ((U + 2) >> 2) - 2 * U; ++k) {
        if (runs[2 * k + 1] >= kUnmeasuredRunPixels)
            continue;
        int16_t* entry = BlockEntry(block, n);
        VerifyBarline(k, n, q, entry);
        entry[kEntryKind] = kBarRejected;
        ++n;
    }
    // Runs at the stave's start: the start line, one line unit wide at the stave's left end.
    for (; k <= count && runs[2 * k] < s.left + U + (U >> 1) && runs[2 * k + 1] < thickLimit; ++k) {
        int16_t* entry = BlockEntry(block, n);
        int kind = VerifyBarline(k, n, q, entry);
        if (kind == kBarRejected)
            continue;
        if (kind != kBarWeak) {
            kind = kBarStaveStart;
            entry[kEntryKind] = static_cast<int16_t>(kind);
        }
        if (runs[2 * k + 1] > kThinBarlineUnits * U) {
            entry[kEntryLeft] = static_cast<int16_t>(s.left);
            entry[kEntryRight] = static_cast<int16_t>(s.left + U);
        }
        ++n;
    }
    // The rest of the stave; a lone stave's barlines pass stricter tests, having no system to confirm them.
    for (; k <= count && n < kBarlineEntries; ++k) {
        if (runs[2 * k + 1] >= thickLimit)
            continue;
        int16_t* entry = BlockEntry(block, n);
        const int kind = (s.connection & (kStaveJoinedBelow | kStaveJoinedAbove))
                             ? VerifyBarline(k, n, q, entry)
                             : VerifyLoneStaveBarline(k, n, q, entry);
        if (kind != kBarRejected)
            ++n;
    }
    block[0] = static_cast<int16_t>(n);
}

int CBarlineStage::GetBarlines() {
    if (!page_ || !rle_.IsBuilt())
        return 0;
    try {
        AllocateBarlineWork();
    } catch (const std::bad_alloc&) {
        AddNotice(kIdsBarlinesNoMemory, platform::LoadString(kIdsBarlinesNoMemory), kCaptionError);
        return 0;
    }
    const int staves = std::clamp(page_->staveCount, 0, kMaxStaves);
    int16_t* profile = BarProfile(0);
    int16_t* runs = columnRuns.data();
    int16_t* histogram = columnRuns.data() + kMaxRunWords;

    MeasureLineWeights(profile, histogram);
    for (int i = 1; i < staves; ++i)
        if (page_->staves[i].endFlags & kStavePairLower)
            FindSpaceBarlines(i, profile, runs);
    AlignSystemSpaceBarlines();
    FindSystemBarlines();

    // Barlines of every stave the system pass did not settle; a system group is harmonised once its last
    // stave is done, when one of its staves was measured here.
    int groupFirst = 0;
    bool groupMeasured = false;
    for (int i = 0; i < staves; ++i) {
        const TStaveRecord& s = page_->staves[i];
        SetCurrentStave(i);
        if (!(s.connection & kStaveJoinedAbove)) {
            groupFirst = i;
            groupMeasured = false;
        }
        if (!(s.barlineFlags & kBarlinesSettledBySystem)) {
            groupMeasured = true;
            FindStaveBarlines(i, profile, runs);
        }
        if (!(s.connection & kStaveJoinedBelow) && groupMeasured) {
            HarmonizeSystemBarlines();
            ConsolidateBarlineWidths(groupFirst, i + 1);
        }
    }

    FindRepeatSigns();
    FindBracketsAndBraces();
    std::vector<int16_t>().swap(columnRuns);
    std::vector<int16_t>().swap(barProfiles);
    return 1;
}

} // namespace recognition
