#include "recognition/control/RleImage.h"

#include "recognition/RecognitionError.h"
#include "recognition/control/RecognitionStrings.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace recognition {

namespace {

constexpr int kRecordHeaderWords = kRleRecordHeaderWords;

void StoreIndexEntry(uint16_t* block, size_t entry, uint32_t offset) {
    std::memcpy(block + 2 * entry, &offset, sizeof offset);
}

// Four bytes of a bitmap row, the leftmost pixel in the top bit.
inline uint32_t LoadBigEndian32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

// Closes a line's record whose ink and paper changes end at `out`: the line's length once after ink, twice
// after paper, then the header. The ink count is summed from the pairs. Answers the record's length.
uint16_t CloseRecord(uint16_t* record, uint16_t* out, int lineLength, uint16_t previousLength) {
    uint16_t* const pairs = record + kRecordHeaderWords;
    *out++ = static_cast<uint16_t>(lineLength);
    if ((out - pairs) & 1)
        *out++ = static_cast<uint16_t>(lineLength);
    int inkSum = 0;
    for (const uint16_t* p = pairs; p < out; p += 2)
        inkSum += p[1] - p[0];
    const auto length = static_cast<uint16_t>(out - record);
    record[0] = length;
    record[1] = previousLength;
    record[2] = static_cast<uint16_t>(inkSum);
    std::fill(record + 3, record + kRecordHeaderWords, 0);
    return length;
}

} // namespace

void CRleImage::Init(const TRleImageHeader* header, const int16_t* sixthInch, const int16_t* lineUnit) {
    header_ = header;
    sixthInch_ = sixthInch;
    lineUnit_ = lineUnit;
    Release();
}

void CRleImage::Release() {
    source_ = spareSource_ = nullptr;
    rows_.Free();
    columns_.Free();
    spareRows_.Free();
    spareColumns_.Free();
    std::vector<uint16_t>().swap(columnScratch_);
}

void CRleImage::CRunBlock::Start(int lines) {
    built_ = false;
    lines_ = 0;
    if (offsets_.size() < static_cast<size_t>(lines))
        offsets_.resize(static_cast<size_t>(lines));
}

void CRleImage::CRunBlock::Reserve(size_t words, size_t kept) {
    if (words <= capacity_)
        return;
    const size_t capacity = std::max(words, 2 * capacity_);
    // Default-initialised: every word the builders read back they have written first.
    std::unique_ptr<uint16_t[]> grown(new uint16_t[capacity]);
    std::copy(words_.get(), words_.get() + std::min(kept, capacity_), grown.get());
    words_ = std::move(grown);
    capacity_ = capacity;
}

void CRleImage::CRunBlock::Free() {
    words_.reset();
    capacity_ = 0;
    std::vector<uint32_t>().swap(offsets_);
    lines_ = 0;
    built_ = false;
}

void CRleImage::BuildRows(const TRleImageHeader& header, const uint8_t* bits, CRunBlock& block) {
    const int height = header.height;
    const int stride = header.stride;
    const int lineLength = 8 * stride;
    const size_t indexWords = 2 * (static_cast<size_t>(height) / 16 + 2);
    // The most one line's record takes: a change at every pixel.
    const size_t lineMost = static_cast<size_t>(lineLength) + kRecordHeaderWords + 2;
    try {
        block.Start(height);
        // A first guess for a page of few changes a row; the block grows when the page has more.
        block.Reserve(indexWords + lineMost + static_cast<size_t>(height) * 2 * kRecordHeaderWords, 0);
    } catch (const std::bad_alloc&) {
        ThrowRecognitionError(kIdsRleNoMemory, kCaptionMessage);
    }
    std::fill(block.Words(), block.Words() + indexWords, 0);
    uint32_t* offsets = block.Offsets();
    const uint32_t invert = header.polarity ? 0xFFFFFFFFu : 0u; // after this a set bit is ink
    size_t used = indexWords;
    uint16_t previousLength = 0;
    for (int y = 0; y < height; ++y) {
        if (used + lineMost > block.Capacity()) {
            try {
                block.Reserve(used + lineMost, used);
            } catch (const std::bad_alloc&) {
                ThrowRecognitionError(kIdsRleNoMemory, kCaptionMessage);
            }
        }
        uint16_t* words = block.Words();
        if ((y & 15) == 0)
            StoreIndexEntry(words, y >> 4, static_cast<uint32_t>(used));
        offsets[y] = static_cast<uint32_t>(used);
        uint16_t* record = words + used;
        const uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * stride;
        uint16_t* out = record + kRecordHeaderWords;
        uint32_t before = 0; // the ink bit of the pixel before, as the top bit
        for (int b = 0; b < stride; b += 4) {
            const uint32_t v = LoadBigEndian32(row + b) ^ invert;
            uint32_t changes = v ^ ((v >> 1) | before);
            before = v << 31;
            while (changes) {
                const int bit = __builtin_clz(changes);
                changes ^= 0x80000000u >> bit;
                *out++ = static_cast<uint16_t>(8 * b + bit);
            }
        }
        previousLength = CloseRecord(record, out, lineLength, previousLength);
        used += previousLength;
    }
    block.Finish(height);
}

void CRleImage::BuildColumns(const TRleImageHeader& header, const uint8_t* bits, CRunBlock& block,
                             std::vector<uint16_t>& scratch) {
    const int width = header.width;
    const int height = header.height;
    const int stride = header.stride;
    const int lines = 8 * stride; // the padding columns have records too
    const size_t indexWords = 2 * (static_cast<size_t>(width) / 16 + 4);
    // A group of 32 columns is read a row at a time, each column's changes gathered in its scratch record.
    constexpr int kGroup = 32;
    const size_t columnWords = static_cast<size_t>(height) + kRecordHeaderWords + 2;
    try {
        if (scratch.size() < kGroup * columnWords)
            scratch.resize(kGroup * columnWords);
    } catch (const std::bad_alloc&) {
        ThrowRecognitionError(kIdsRleNotEnoughMemory, kCaptionError);
    }
    try {
        block.Start(lines);
        block.Reserve(indexWords + kGroup * columnWords + static_cast<size_t>(lines) * 2 * kRecordHeaderWords,
                      0);
    } catch (const std::bad_alloc&) {
        ThrowRecognitionError(kIdsRleNoMemory, kCaptionMessage);
    }
    std::fill(block.Words(), block.Words() + indexWords, 0);
    uint32_t* offsets = block.Offsets();
    const uint32_t invert = header.polarity ? 0xFFFFFFFFu : 0u;
    size_t used = indexWords;
    uint16_t previousLength = 0;
    uint16_t* out[kGroup];
    for (int g = 0; g < stride / 4; ++g) {
        for (int c = 0; c < kGroup; ++c)
            out[c] = scratch.data() + c * columnWords + kRecordHeaderWords;
        uint32_t previous = 0; // a set bit: that column is in an ink run
        // Top down: the bitmap's rows are stored bottom-up.
        const uint8_t* cell = bits + static_cast<size_t>(height - 1) * stride + 4 * g;
        for (int y = 0; y < height; ++y, cell -= stride) {
            const uint32_t word = LoadBigEndian32(cell) ^ invert;
            uint32_t changed = word ^ previous;
            previous = word;
            while (changed) {
                const int c = __builtin_clz(changed);
                changed ^= 0x80000000u >> c;
                *out[c]++ = static_cast<uint16_t>(y);
            }
        }
        if (used + kGroup * columnWords > block.Capacity()) {
            try {
                block.Reserve(used + kGroup * columnWords, used);
            } catch (const std::bad_alloc&) {
                ThrowRecognitionError(kIdsRleNoMemory, kCaptionMessage);
            }
        }
        uint16_t* words = block.Words();
        for (int c = 0; c < kGroup; ++c) {
            const int x = kGroup * g + c;
            if ((x & 15) == 0)
                StoreIndexEntry(words, x >> 4, static_cast<uint32_t>(used));
            offsets[x] = static_cast<uint32_t>(used);
            uint16_t* record = scratch.data() + c * columnWords;
            previousLength = CloseRecord(record, out[c], height, previousLength);
            std::copy(record, record + previousLength, words + used);
            used += previousLength;
        }
    }
    block.Finish(lines);
}

int CRleImage::Rebuild(const TRleImageHeader& header, const uint8_t* bits) {
    spareSource_ = nullptr; // the spare images are about to be overwritten
    BuildRows(header, bits, spareRows_);
    BuildColumns(header, bits, spareColumns_, columnScratch_);
    std::swap(rows_, spareRows_);
    std::swap(columns_, spareColumns_);
    spareSource_ = source_;
    spareHeader_ = sourceHeader_;
    source_ = bits;
    sourceHeader_ = header;
    return 1;
}

int CRleImage::RebuildUnchanged(const TRleImageHeader& header, const uint8_t* bits) {
    const bool same = bits && spareSource_ == bits && spareRows_.Built() && spareColumns_.Built() &&
                      spareHeader_.width == header.width && spareHeader_.height == header.height &&
                      spareHeader_.stride == header.stride && spareHeader_.polarity == header.polarity;
    if (!same)
        return Rebuild(header, bits);
    std::swap(rows_, spareRows_);
    std::swap(columns_, spareColumns_);
    std::swap(source_, spareSource_);
    std::swap(sourceHeader_, spareHeader_);
    return 1;
}

namespace {

// A profile's rectangle lies inside the image and is not empty.
bool ProfileRectInside(const TShortRect& r, int width, int height) {
    return r.top >= 0 && r.top < r.bottom && r.bottom <= height && r.left >= 0 && r.left < r.right &&
           r.right <= width;
}

// A profile's least, greatest and rounded mean count; returns the greatest less the least.
int ProfileMeasures(const int16_t* profile, int lines, int* minimum, int* maximum, int* mean) {
    int low = profile[0];
    int high = profile[0];
    long sum = 0;
    for (int i = 0; i < lines; ++i) {
        low = std::min<int>(low, profile[i]);
        high = std::max<int>(high, profile[i]);
        sum += profile[i];
    }
    *minimum = low;
    *maximum = high;
    *mean = static_cast<int>((sum + lines / 2) / lines);
    return high - low;
}

// The black pixels of `lines` records from `record` on, each counted over [from, to), into `profile`.
void ProfileAlong(RleRecord record, int lines, int from, int to, int16_t* profile) {
    int near = 0;
    for (int i = 0; i < lines; ++i, record += record[0])
        profile[i] = static_cast<int16_t>(CRleImage::CountBlackInSpanNear(from, to, record, &near));
}

// The same profile read across: `lines` records from `record` on, each a line crossing the profile's
// lines, add their ink within [from, to) as steps of a running count. A profile of a wide, low box costs a
// record for each of its few rows this way, not one for each of its many columns.
void ProfileAcross(RleRecord record, int lines, int from, int to, int16_t* profile) {
    const int along = to - from;
    // The steps go in as unsigned: the running count wraps on the way but ends in 0..lines.
    auto* steps = reinterpret_cast<uint16_t*>(profile);
    std::fill(steps, steps + along, 0);
    int near = 0;
    for (int i = 0; i < lines; ++i, record += record[0]) {
        const uint16_t* pairs = record + kRecordHeaderWords;
        const int n = (record[0] - kRecordHeaderWords) / 2;
        for (int k = FirstPairEndingBeyondNear(pairs, n, from, &near); k < n && pairs[2 * k] < to; ++k) {
            ++steps[std::max<int>(pairs[2 * k], from) - from];
            if (pairs[2 * k + 1] < to)
                --steps[pairs[2 * k + 1] - from];
        }
    }
    uint16_t running = 0;
    for (int i = 0; i < along; ++i) {
        running = static_cast<uint16_t>(running + steps[i]);
        steps[i] = running;
    }
}

// A profile along `lines` lines over [from, to), from the image of those lines or from the image of the
// lines that cross them, whichever reads fewer records.
int ProfileLines(RleRecord alongRecord, int first, int lines, RleRecord acrossRecord, int from, int to,
                 int* minimum, int* maximum, int* mean, int16_t* profile) {
    if (to - from < lines && to - from < 0x8000)
        ProfileAcross(acrossRecord, to - from, first, first + lines, profile);
    else
        ProfileAlong(alongRecord, lines, from, to, profile);
    return ProfileMeasures(profile, lines, minimum, maximum, mean);
}

} // namespace

int CRleImage::ProfileRows(const TShortRect& r, int* minimum, int* maximum, int* mean,
                           int16_t* profile) const {
    if (!header_ || !rows_.Built() || !ProfileRectInside(r, header_->width, header_->height)) {
        *minimum = *maximum = *mean = 0;
        return 0;
    }
    return ProfileLines(GetRow(r.top), r.top, r.bottom - r.top, GetColumn(r.left), r.left, r.right, minimum,
                        maximum, mean, profile);
}

int CRleImage::ProfileColumns(const TShortRect& r, int* minimum, int* maximum, int* mean,
                              int16_t* profile) const {
    if (!header_ || !columns_.Built() || !ProfileRectInside(r, header_->width, header_->height)) {
        *minimum = *maximum = *mean = 0;
        return 0;
    }
    return ProfileLines(GetColumn(r.left), r.left, r.right - r.left, GetRow(r.top), r.top, r.bottom, minimum,
                        maximum, mean, profile);
}

int CRleImage::LastColumnBelow(int threshold, const TShortRect& r, const int16_t* profile) {
    for (int i = r.right - r.left - 1; i >= 0; --i)
        if (profile[i] < threshold)
            return r.left + i;
    return r.left - 1;
}

int CRleImage::LastColumnAtLeast(int threshold, const TShortRect& r, const int16_t* profile) {
    for (int i = r.right - r.left - 1; i >= 0; --i)
        if (profile[i] >= threshold)
            return r.left + i;
    return r.left - 1;
}

bool CRleImage::ColumnHasInk(int x, int top, int bottomInclusive) const {
    return CountBlackInSpan(top, bottomInclusive + 1, GetColumn(x)) > 0;
}

bool CRleImage::RowHasInk(int y, int left, int rightInclusive) const {
    return CountBlackInSpan(left, rightInclusive + 1, GetRow(y)) > 0;
}

int CRleImage::GrowRectToInkFreeColumns(TShortRect* r) const {
    while (r->right < Width() - 1 && ColumnHasInk(r->right + 1, r->top, r->bottom))
        ++r->right;
    while (r->left > 0 && ColumnHasInk(r->left - 1, r->top, r->bottom))
        --r->left;
    return 1;
}

int CRleImage::GrowRectDown(TShortRect* r, int minimumRun) const {
    while (r->bottom < Height() - 1) {
        const int y = r->bottom + 1;
        int16_t x = r->left;
        int16_t end = 0;
        int16_t flag = GetRunInRow(&x, &end, y);
        if (flag == kRunBackground) {
            if (x <= r->left && end > r->right)
                break;
            x = end; // the ink run after the background run
            flag = GetRunInRow(&x, &end, y);
            if (flag != kRunInk || end <= x)
                break;
        }
        if (end - x < minimumRun) {
            int16_t after = end;
            int16_t afterEnd = 0;
            GetRunInRow(&after, &afterEnd, y);
            if (afterEnd > r->right)
                break;
        }
        ++r->bottom;
    }
    return 1;
}

int CRleImage::GrowRectToInkFreeBorder(TShortRect* r, int maximumSize) const {
    while (r->right < Width() - 1 && r->right - r->left < maximumSize &&
           ColumnHasInk(r->right + 1, r->top, r->bottom))
        ++r->right;
    while (r->left > 0 && r->right - r->left < maximumSize && ColumnHasInk(r->left - 1, r->top, r->bottom))
        --r->left;
    while (r->top > 0 && r->bottom - r->top < maximumSize && RowHasInk(r->top - 1, r->left, r->right))
        --r->top;
    while (r->bottom < Height() - 1 && r->bottom - r->top < maximumSize &&
           RowHasInk(r->bottom + 1, r->left, r->right))
        ++r->bottom;
    return (r->right - r->left < maximumSize && r->bottom - r->top < maximumSize) ? 1 : 0;
}

int CRleImage::TraceLongestHorizontalLine(const TShortRect& r, int maximumGap, TLinePoint* leftEnd,
                                          TLinePoint* rightEnd) const {
    TraceLine(false, r, maximumGap, leftEnd, rightEnd);
    return 1;
}

int CRleImage::TraceLongestVerticalLine(const TShortRect& r, int maximumGap, TLinePoint* topEnd,
                                        TLinePoint* bottomEnd) const {
    TraceLine(true, r, maximumGap, topEnd, bottomEnd);
    return 1;
}

namespace {

// A run of one line as the run queries answer it: ink or background, over [start, end).
struct TLineRun {
    int16_t flag = kRunBackground;
    int start = 0;
    int end = 0;
    int Length() const { return end - start; }
    bool IsInk() const { return flag == kRunInk && end > start; }
};

// A line traced so far: the line it lies in and its span along it.
struct TTracedSpan {
    int line = 0;
    int start = 0;
    int end = 0;
};

// Where a follow step leads: the run met in a neighbouring line and how many lines away it lies (0 when no
// ink run is met there).
struct TFollowStep {
    TLineRun run;
    int lines = 0;
};

// One tracer for both directions. "Lines" are rows for a horizontal line and columns for a vertical one;
// "along" is the position within a line.
class CLineTracer {
public:
    CLineTracer(const CRleImage& image, bool vertical, int unit, int sixthInch)
        : image_(image), vertical_(vertical), U_(unit), reach_(sixthInch - (sixthInch >> 2)),
          lineCount_(vertical ? image.Width() : image.Height()),
          limit_(vertical ? image.Height() : image.Width()) {}

    TTracedSpan LongestRun(const TShortRect& r) const;
    void BridgeGaps(TTracedSpan& span, int maximumGap) const;
    // The end at `along` on `line` followed into neighbouring lines while they carry it on; answers the
    // end's (along, line).
    std::pair<int, int> Follow(int along, int line, bool towardsStart) const;
    TLinePoint Point(int along, int line) const {
        TLinePoint p;
        p.x = static_cast<int16_t>(vertical_ ? line : along);
        p.y = static_cast<int16_t>(vertical_ ? along : line);
        return p;
    }

private:
    TLineRun RunAt(int line, int along) const {
        int16_t s = static_cast<int16_t>(std::clamp(along, -1, 32767));
        int16_t e = 0;
        RleRecord record = (line >= 0 && line < lineCount_)
                               ? (vertical_ ? image_.GetColumn(line) : image_.GetRow(line))
                               : nullptr;
        const int16_t flag = CRleImage::FindRunInLine(&s, &e, record, limit_);
        return {flag, s, e};
    }
    TFollowStep StepInto(int nearLine, int farLine, int probe, bool towardsStart) const;

    const CRleImage& image_;
    const bool vertical_;
    const int U_;
    // A follow step may reach a line two away when its run carries on further than this: three quarters of
    // the sixth-inch unit.
    const int reach_;
    const int lineCount_;
    const int limit_;
};

// A vertical run is a candidate when it covers the box's height, or starts or ends inside it with most of
// it inside.
bool IsVerticalCandidate(int start, int end, int lo, int hi) {
    const bool covers = start <= lo && end >= hi;
    const bool startsInside = lo < start && start < hi && end - hi < hi - start;
    const bool endsInside = lo < end && end < hi && lo - start < end - lo;
    return covers || startsInside || endsInside;
}

// The seed: the longest ink run of the box. A vertical run reaching past the box's bottom counts only half
// of what lies beyond.
TTracedSpan CLineTracer::LongestRun(const TShortRect& r) const {
    const int lineFrom = vertical_ ? r.left : r.top;
    const int lineTo = vertical_ ? r.right : r.bottom;
    const int lo = vertical_ ? r.top : r.left;
    const int hi = vertical_ ? r.bottom : r.right;
    TTracedSpan best;
    for (int line = std::max(lineFrom, 0); line < std::min(lineTo, lineCount_); ++line) {
        const RleRecord record = vertical_ ? image_.GetColumn(line) : image_.GetRow(line);
        CRleImage::ForEachInkRun(record, std::max(lo, 0), std::min(hi, limit_), [&](int start, int end) {
            end = std::min(end, limit_);
            if (vertical_ && start > lo && end > hi)
                end = (hi + end) / 2;
            bool candidate = end - start > best.end - best.start;
            if (vertical_ && candidate)
                candidate = IsVerticalCandidate(start, end, lo, hi);
            if (candidate)
                best = {line, start, end};
        });
    }
    return best;
}

// Small gaps on the seed's line are bridged where the run beyond is over a quarter of the seed's length
// (of 2 U at least).
void CLineTracer::BridgeGaps(TTracedSpan& span, int maximumGap) const {
    if (maximumGap <= 0)
        return;
    const TLineRun gap = RunAt(span.line, span.start - 1);
    if (gap.flag == kRunBackground && gap.Length() < maximumGap) {
        const TLineRun before = RunAt(span.line, gap.start - 1);
        if (before.flag == kRunInk && before.Length() > std::max(span.end - span.start, 2 * U_) / 4)
            span.start = before.start;
    }
    const TLineRun after = RunAt(span.line, span.end);
    if (after.flag == kRunBackground && after.end > after.start && after.Length() < maximumGap) {
        const TLineRun next = RunAt(span.line, after.end);
        if (next.IsInk() && next.Length() > std::max(span.end - span.start, 2 * U_) / 4)
            span.end = next.end;
    }
}

// The run a line away, or two away when that one carries on further by more than the reach.
TFollowStep CLineTracer::StepInto(int nearLine, int farLine, int probe, bool towardsStart) const {
    const TLineRun nearRun = RunAt(nearLine, probe);
    if (!nearRun.IsInk())
        return {nearRun, 0};
    const TLineRun farRun = RunAt(farLine, probe);
    if (farRun.IsInk() &&
        (towardsStart ? farRun.start < nearRun.start - reach_ : farRun.end > nearRun.end + reach_))
        return {farRun, 2};
    return {nearRun, 1};
}

// Each step takes the longer of the runs above and below and moves the end to its far end, while the run
// is longer than the reach (halved for a two-line step) and carries the end on by over a quarter of it.
std::pair<int, int> CLineTracer::Follow(int along, int line, bool towardsStart) const {
    for (;;) {
        const int probe = towardsStart ? along : along - 1;
        const TFollowStep above = StepInto(line - 1, line - 2, probe, towardsStart);
        const TFollowStep below = StepInto(line + 1, line + 2, probe, towardsStart);
        if (!above.lines && !below.lines)
            break;
        const bool takeBelow = below.lines && (!above.lines || below.run.Length() > above.run.Length());
        const TFollowStep& chosen = takeBelow ? below : above;
        const int least = reach_ >> (chosen.lines - 1);
        const TLineRun& run = chosen.run;
        if (towardsStart) {
            if (run.start >= along || run.Length() <= least || run.end - along <= least / 4)
                break;
            along = run.start;
        } else {
            if (run.end <= along || run.Length() <= least || along - run.start <= least / 4)
                break;
            along = run.end;
        }
        line += (takeBelow ? 1 : -1) * chosen.lines;
    }
    return {along, line};
}

} // namespace

void CRleImage::TraceLine(bool vertical, const TShortRect& r, int maximumGap, TLinePoint* first,
                          TLinePoint* last) const {
    const CLineTracer tracer(*this, vertical, *lineUnit_, *sixthInch_);
    TTracedSpan seed = tracer.LongestRun(r);
    tracer.BridgeGaps(seed, maximumGap);
    const auto [startAlong, startLine] = tracer.Follow(seed.start, seed.line, true);
    const auto [endAlong, endLine] = tracer.Follow(seed.end, seed.line, false);
    *first = tracer.Point(startAlong, startLine);
    *last = tracer.Point(endAlong, endLine);
}

} // namespace recognition
