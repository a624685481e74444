#include "recognition/control/RleImage.h"

#include "recognition/RecognitionError.h"
#include "recognition/control/RecognitionStrings.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace recognition {

namespace {

// The record of a row or column of the run images: a header, then the positions where ink starts and
// ends, closed by the line's length (twice when the line ends outside ink).
constexpr int kRecordHeaderWords = 8;

void StoreIndexEntry(std::vector<uint16_t>& block, size_t entry, uint32_t offset) {
    std::memcpy(block.data() + 2 * entry, &offset, sizeof offset);
}

uint32_t IndexEntry(const std::vector<uint16_t>& block, size_t entry) {
    uint32_t offset;
    std::memcpy(&offset, block.data() + 2 * entry, sizeof offset);
    return offset;
}

// The set bits of a word. The compiler's builtin calls a library routine on the baseline instruction set,
// which made counting the run images' words a tenth of a whole page's work.
inline int BitCount(uint32_t v) {
    v -= (v >> 1) & 0x55555555u;
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return static_cast<int>((((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// Words of the records of one line: its header, one word per change between ink and paper, the closing
// length and, when the line ends outside ink, a second one.
size_t RecordWords(int changes, bool endsInInk) {
    return kRecordHeaderWords + static_cast<size_t>(changes) + (endsInInk ? 1 : 2);
}

// Sizes a run image's block once, before it is written: the pages of a large block are then touched once,
// with no copy from a smaller one. `words` is the exact size the builder needs; `spare` the most one line
// takes, so that no miscount can make a writer run past the block.
void Allocate(std::vector<uint16_t>& block, size_t words, size_t spare) {
    try {
        std::vector<uint16_t>().swap(block);
        block.resize(words + spare);
    } catch (const std::bad_alloc&) {
        ThrowRecognitionError(kIdsRleNoMemory, kCaptionMessage);
    }
}

// Words of the row image of a bitmap.
size_t RowImageWords(const TRleImageHeader& header, const uint8_t* bits, size_t indexWords) {
    const uint8_t invert = header.polarity ? 0xFF : 0x00;
    size_t words = indexWords;
    for (int y = 0; y < header.height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * header.stride;
        int changes = 0;
        unsigned previous = 0; // the ink bit of the pixel before
        for (int b = 0; b < header.stride; ++b) {
            const unsigned v = static_cast<uint8_t>(row[b] ^ invert);
            changes += BitCount(v ^ ((v >> 1) | (previous << 7)));
            previous = v & 1;
        }
        words += RecordWords(changes, previous != 0);
    }
    return words;
}

// Words of the column image of a bitmap, read in the builder's groups of 16 columns.
size_t ColumnImageWords(const TRleImageHeader& header, const uint8_t* bits, size_t indexWords) {
    const uint16_t invert = header.polarity ? 0xFFFF : 0x0000;
    size_t words = indexWords;
    for (int g = 0; g < header.stride / 2; ++g) {
        uint16_t previous = 0;
        size_t changes = 0;
        // Top down, as the builder reads: a column's record depends on the direction.
        const uint8_t* cell = bits + static_cast<size_t>(header.height - 1) * header.stride + 2 * g;
        for (int y = 0; y < header.height; ++y, cell -= header.stride) {
            const auto word = static_cast<uint16_t>(((cell[0] << 8) | cell[1]) ^ invert);
            changes += static_cast<size_t>(BitCount(word ^ previous));
            previous = word;
        }
        const int inInk = BitCount(previous);
        words += 16 * RecordWords(0, false) + changes - static_cast<size_t>(inInk);
    }
    return words;
}

// The run with the pair index k of a record: its start and end.
inline const uint16_t* Pairs(RleRecord record) {
    return record + kRecordHeaderWords;
}
inline int PairCount(RleRecord record) {
    return (record[0] - kRecordHeaderWords) / 2;
}

} // namespace

void CRleImage::Init(const TRleImageHeader* header, const int16_t* sixthInch, const int16_t* lineUnit) {
    header_ = header;
    sixthInch_ = sixthInch;
    lineUnit_ = lineUnit;
    Release();
}

void CRleImage::Release() {
    std::vector<uint16_t>().swap(rows_);
    std::vector<uint16_t>().swap(columns_);
}

size_t CRleImage::BuildRows(const TRleImageHeader& header, const uint8_t* bits,
                            std::vector<uint16_t>& block) {
    const int height = header.height;
    const int stride = header.stride;
    const int lineLength = 8 * stride;
    const size_t indexEntries = height / 16 + 2;
    size_t used = 2 * indexEntries;
    Allocate(block, RowImageWords(header, bits, used), lineLength + 10);
    const uint8_t invert = header.polarity ? 0xFF : 0x00; // after this a set bit is ink
    uint16_t previousLength = 0;
    for (int y = 0; y < height; ++y) {
        if ((y & 15) == 0)
            StoreIndexEntry(block, y >> 4, static_cast<uint32_t>(used));
        uint16_t* record = block.data() + used;
        const uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * stride;
        uint16_t* out = record + kRecordHeaderWords;
        int position = 0;
        int runStart = 0;
        int inkSum = 0;
        bool ink = false;
        for (int b = 0; b < stride; ++b) {
            const uint8_t v = row[b] ^ invert;
            if ((v == 0x00 && !ink) || (v == 0xFF && ink)) {
                position += 8;
                continue;
            }
            for (int bit = 7; bit >= 0; --bit, ++position) {
                const bool isInk = (v >> bit) & 1;
                if (isInk == ink)
                    continue;
                *out++ = static_cast<uint16_t>(position);
                if (ink)
                    inkSum += position - runStart;
                else
                    runStart = position;
                ink = isInk;
            }
        }
        *out++ = static_cast<uint16_t>(lineLength);
        if (ink)
            inkSum += lineLength - runStart;
        else
            *out++ = static_cast<uint16_t>(lineLength);
        const uint16_t length = static_cast<uint16_t>(out - record);
        record[0] = length;
        record[1] = previousLength;
        record[2] = static_cast<uint16_t>(inkSum);
        std::fill(record + 3, record + kRecordHeaderWords, 0);
        previousLength = length;
        used += length;
    }
    return used;
}

size_t CRleImage::BuildColumns(const TRleImageHeader& header, const uint8_t* bits,
                               std::vector<uint16_t>& block) {
    const int width = header.width;
    const int height = header.height;
    const int stride = header.stride;
    const size_t indexEntries = width / 16 + 4;
    size_t used = 2 * indexEntries;
    const size_t columnWords = static_cast<size_t>(height) + 10;
    std::vector<uint16_t> scratch;
    try {
        scratch.assign(16 * columnWords, 0);
    } catch (const std::bad_alloc&) {
        ThrowRecognitionError(kIdsRleNotEnoughMemory, kCaptionError);
    }
    Allocate(block, ColumnImageWords(header, bits, used), 16 * columnWords);
    const uint16_t invert = header.polarity ? 0xFFFF : 0x0000;
    uint16_t previousLength = 0;
    const int groups = stride / 2;
    uint16_t* out[16];
    int runStart[16];
    int inkSum[16];
    for (int g = 0; g < groups; ++g) {
        StoreIndexEntry(block, g, static_cast<uint32_t>(used));
        for (int c = 0; c < 16; ++c) {
            out[c] = scratch.data() + c * columnWords + kRecordHeaderWords;
            runStart[c] = 0;
            inkSum[c] = 0;
        }
        uint16_t previous = 0; // a set bit: that column is in an ink run
        const uint8_t* cell = bits + static_cast<size_t>(height - 1) * stride + 2 * g;
        for (int y = 0; y < height; ++y, cell -= stride) {
            const uint16_t word = static_cast<uint16_t>(((cell[0] << 8) | cell[1]) ^ invert);
            uint16_t changed = word ^ previous;
            while (changed) {
                const int bit = 31 - __builtin_clz(changed);
                changed = static_cast<uint16_t>(changed & ~(1u << bit));
                const int c = 15 - bit;
                *out[c]++ = static_cast<uint16_t>(y);
                if (previous & (1u << bit))
                    inkSum[c] += y - runStart[c];
                else
                    runStart[c] = y;
            }
            previous = word;
        }
        for (int c = 0; c < 16; ++c) {
            uint16_t* record = scratch.data() + c * columnWords;
            *out[c]++ = static_cast<uint16_t>(height);
            if (previous & (0x8000u >> c))
                inkSum[c] += height - runStart[c];
            else
                *out[c]++ = static_cast<uint16_t>(height);
            const uint16_t length = static_cast<uint16_t>(out[c] - record);
            record[0] = length;
            record[1] = previousLength;
            record[2] = static_cast<uint16_t>(inkSum[c]);
            std::fill(record + 3, record + kRecordHeaderWords, 0);
            std::copy(record, record + length, block.data() + used);
            used += length;
            previousLength = length;
        }
    }
    return used;
}

int CRleImage::Rebuild(const TRleImageHeader& header, const uint8_t* bits) {
    std::vector<uint16_t> rows;
    std::vector<uint16_t> columns;
    rows.resize(BuildRows(header, bits, rows));
    columns.resize(BuildColumns(header, bits, columns));
    rows_.swap(rows);
    columns_.swap(columns);
    return 1;
}

RleRecord CRleImage::GetRow(int y) const {
    if (!header_ || rows_.empty() || y < 0 || y >= header_->height)
        return nullptr;
    RleRecord record = rows_.data() + IndexEntry(rows_, y >> 4);
    for (int k = y & 15; k > 0; --k)
        record += record[0];
    return record;
}

RleRecord CRleImage::GetColumn(int x) const {
    if (!header_ || columns_.empty() || x < 0 || x >= header_->width)
        return nullptr;
    RleRecord record = columns_.data() + IndexEntry(columns_, x >> 4);
    for (int k = x & 15; k > 0; --k)
        record += record[0];
    return record;
}

int CRleImage::CountBlackInSpan(int from, int to, RleRecord record) {
    if (!record || from >= to)
        return 0;
    const uint16_t* pairs = Pairs(record);
    const int n = PairCount(record);
    if (n <= 0 || to <= pairs[0] || from >= pairs[2 * n - 1])
        return 0;
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) { // first pair whose end lies beyond `from`
        const int mid = (lo + hi) / 2;
        if (pairs[2 * mid + 1] > from)
            hi = mid;
        else
            lo = mid + 1;
    }
    int count = 0;
    for (int k = lo; k < n && pairs[2 * k] < to; ++k)
        count += std::min<int>(pairs[2 * k + 1], to) - std::max<int>(pairs[2 * k], from);
    return count;
}

namespace {

// A profile's rectangle lies inside the image and is not empty.
bool ProfileRectInside(const TShortRect& r, int width, int height) {
    return r.top >= 0 && r.top < r.bottom && r.bottom <= height && r.left >= 0 && r.left < r.right &&
           r.right <= width;
}

// The black pixels of `lines` records from `record` on, each counted over [from, to), into `profile`, with
// their least, greatest and rounded mean; returns the greatest less the least.
int ProfileLines(RleRecord record, int lines, int from, int to, int* minimum, int* maximum, int* mean,
                 int16_t* profile) {
    int low = to - from;
    int high = 0;
    long sum = 0;
    for (int i = 0; i < lines; ++i, record += record[0]) {
        const int count = CRleImage::CountBlackInSpan(from, to, record);
        profile[i] = static_cast<int16_t>(count);
        low = std::min(low, count);
        high = std::max(high, count);
        sum += count;
    }
    *minimum = low;
    *maximum = high;
    *mean = static_cast<int>((sum + lines / 2) / lines);
    return high - low;
}

} // namespace

int CRleImage::ProfileRows(const TShortRect& r, int* minimum, int* maximum, int* mean,
                           int16_t* profile) const {
    if (!header_ || rows_.empty() || !ProfileRectInside(r, header_->width, header_->height)) {
        *minimum = *maximum = *mean = 0;
        return 0;
    }
    return ProfileLines(GetRow(r.top), r.bottom - r.top, r.left, r.right, minimum, maximum, mean, profile);
}

int CRleImage::ProfileColumns(const TShortRect& r, int* minimum, int* maximum, int* mean,
                              int16_t* profile) const {
    if (!header_ || columns_.empty() || !ProfileRectInside(r, header_->width, header_->height)) {
        *minimum = *maximum = *mean = 0;
        return 0;
    }
    return ProfileLines(GetColumn(r.left), r.right - r.left, r.top, r.bottom, minimum, maximum, mean,
                        profile);
}

int16_t CRleImage::FindRunInLine(int16_t* position, int16_t* end, RleRecord record, int limit) {
    const int p = *position;
    auto answer = [&](int start, int stop, int16_t flag) {
        *position = static_cast<int16_t>(std::min(start, limit));
        *end = static_cast<int16_t>(std::min(stop, limit));
        return flag;
    };
    if (!record || p < 0)
        return answer(0, 0, kRunBackground);
    if (p >= limit)
        return answer(limit, limit, kRunBackground);
    const uint16_t* pairs = Pairs(record);
    const int n = PairCount(record);
    if (n <= 0)
        return answer(0, limit, kRunBackground);
    if (p < pairs[1]) {
        if (p < pairs[0])
            return answer(0, pairs[0], kRunBackground);
        return answer(pairs[0], pairs[1], kRunInk);
    }
    int lo = 1;
    int hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (pairs[2 * mid + 1] > p)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo >= n) // past the last boundary: only for a limit beyond the stored line
        return answer(pairs[2 * n - 1], limit, kRunBackground);
    if (p < pairs[2 * lo])
        return answer(pairs[2 * lo - 1], pairs[2 * lo], kRunBackground);
    return answer(pairs[2 * lo], pairs[2 * lo + 1], kRunInk);
}

int16_t CRleImage::GetRunInRow(int16_t* x, int16_t* end, int y) const {
    return FindRunInLine(x, end, GetRow(y), Width());
}

int16_t CRleImage::GetRunInColumn(int x, int16_t* y, int16_t* end) const {
    return FindRunInLine(y, end, GetColumn(x), Height());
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
    for (int line = lineFrom; line < lineTo; ++line) {
        int along = lo;
        for (;;) {
            Run run = runAt(line, along);
            if (run.end <= run.start && run.flag == kRunInk)
                break;
            if (run.flag == kRunInk) {
                int end = run.end;
                if (vertical && run.start > lo && end > hi)
                    end = (hi + end) / 2;
                bool candidate = end - run.start > bestEnd - bestStart;
                if (vertical && candidate) {
                    const bool covers = run.start <= lo && end >= hi;
                    const bool startsInside = lo < run.start && run.start < hi && end - hi < hi - run.start;
                    const bool endsInside = lo < end && end < hi && lo - run.start < end - lo;
                    candidate = covers || startsInside || endsInside;
                }
                if (candidate) {
                    bestStart = run.start;
                    bestEnd = end;
                    bestLine = line;
                }
            }
            if (run.end >= hi || run.end <= along || run.end >= limit)
                break;
            along = run.end;
        }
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
