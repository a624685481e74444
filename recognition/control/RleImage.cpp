#include "recognition/control/RleImage.h"

#include "recognition/RecognitionError.h"
#include "recognition/control/RecognitionStrings.h"

#include <algorithm>
#include <cstring>
#include <new>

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

// One tracer for both directions. "Lines" are rows for a horizontal line and columns for a vertical one;
// "along" is the position within a line.
void CRleImage::TraceLine(bool vertical, const TShortRect& r, int maximumGap, TLinePoint* first,
                          TLinePoint* last) const {
    const int U = *lineUnit_;
    const int S = *sixthInch_;
    const int D0 = S - (S >> 2); // three quarters of the sixth-inch unit
    const int lineCount = vertical ? Width() : Height();
    const int limit = vertical ? Height() : Width();
    struct Run {
        int16_t flag;
        int start;
        int end;
    };
    auto runAt = [&](int line, int along) {
        int16_t s = static_cast<int16_t>(std::clamp(along, -1, 32767));
        int16_t e = 0;
        RleRecord record =
            (line >= 0 && line < lineCount) ? (vertical ? GetColumn(line) : GetRow(line)) : nullptr;
        const int16_t flag = FindRunInLine(&s, &e, record, limit);
        return Run{flag, s, e};
    };
    const int lineFrom = vertical ? r.left : r.top;
    const int lineTo = vertical ? r.right : r.bottom;
    const int lo = vertical ? r.top : r.left;
    const int hi = vertical ? r.bottom : r.right;

    // Seed: the longest ink run of the box.
    int bestStart = 0;
    int bestEnd = 0;
    int bestLine = 0;
    for (int line = std::max(lineFrom, 0); line < std::min(lineTo, lineCount); ++line) {
        const RleRecord record = vertical ? GetColumn(line) : GetRow(line);
        ForEachInkRun(record, std::max(lo, 0), std::min(hi, limit), [&](int start, int end) {
            end = std::min(end, limit);
            if (vertical && start > lo && end > hi)
                end = (hi + end) / 2;
            bool candidate = end - start > bestEnd - bestStart;
            if (vertical && candidate) {
                const bool covers = start <= lo && end >= hi;
                const bool startsInside = lo < start && start < hi && end - hi < hi - start;
                const bool endsInside = lo < end && end < hi && lo - start < end - lo;
                candidate = covers || startsInside || endsInside;
            }
            if (candidate) {
                bestStart = start;
                bestEnd = end;
                bestLine = line;
            }
        });
    }

    // Bridging small gaps on the best line.
    if (maximumGap > 0) {
        const Run gap = runAt(bestLine, bestStart - 1);
        if (gap.flag == kRunBackground && gap.end - gap.start < maximumGap) {
            const Run before = runAt(bestLine, gap.start - 1);
            if (before.flag == kRunInk &&
                before.end - before.start > std::max(bestEnd - bestStart, 2 * U) / 4)
                bestStart = before.start;
        }
        const Run after = runAt(bestLine, bestEnd);
        if (after.flag == kRunBackground && after.end > after.start && after.end - after.start < maximumGap) {
            const Run next = runAt(bestLine, after.end);
            if (next.flag == kRunInk && next.end > next.start &&
                next.end - next.start > std::max(bestEnd - bestStart, 2 * U) / 4)
                bestEnd = next.end;
        }
    }

    // Following the line into neighbouring lines at either end.
    auto follow = [&](int along, int line, bool towardsStart) {
        for (;;) {
            const int probe = towardsStart ? along : along - 1;
            auto pick = [&](int near, int far) -> std::pair<Run, int> {
                Run a = runAt(near, probe);
                if (a.flag != kRunInk || a.end <= a.start)
                    return {a, 0};
                Run b = runAt(far, probe);
                if (b.flag == kRunInk && b.end > b.start &&
                    (towardsStart ? b.start < a.start - D0 : b.end > a.end + D0))
                    return {b, 2};
                return {a, 1};
            };
            auto [above, kAbove] = pick(line - 1, line - 2);
            auto [below, kBelow] = pick(line + 1, line + 2);
            Run chosen;
            int step;
            int direction;
            if (kAbove && kBelow) {
                if (below.end - below.start > above.end - above.start) {
                    chosen = below, step = kBelow, direction = 1;
                } else {
                    chosen = above, step = kAbove, direction = -1;
                }
            } else if (kAbove) {
                chosen = above, step = kAbove, direction = -1;
            } else if (kBelow) {
                chosen = below, step = kBelow, direction = 1;
            } else {
                break;
            }
            const int D = D0 >> (step - 1);
            const int length = chosen.end - chosen.start;
            if (towardsStart) {
                if (chosen.start >= along || length <= D || chosen.end - along <= D / 4)
                    break;
                along = chosen.start;
            } else {
                if (chosen.end <= along || length <= D || along - chosen.start <= D / 4)
                    break;
                along = chosen.end;
            }
            line += direction * step;
        }
        return std::pair<int, int>(along, line);
    };
    const auto [startAlong, startLine] = follow(bestStart, bestLine, true);
    const auto [endAlong, endLine] = follow(bestEnd, bestLine, false);
    auto point = [&](int along, int line) {
        TLinePoint p;
        p.x = static_cast<int16_t>(vertical ? line : along);
        p.y = static_cast<int16_t>(vertical ? along : line);
        return p;
    };
    *first = point(startAlong, startLine);
    *last = point(endAlong, endLine);
}

} // namespace recognition
