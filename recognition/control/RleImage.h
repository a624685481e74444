#pragma once
// The two run-length images of a page: ink runs row by row and column by column, each with an index entry
// every 16 lines. Every stage asks its questions of the page through these queries instead of walking the
// bitmap.
//
// A run image is one block of 16-bit words: first the index (32-bit entries, entry k the word offset of
// line 16k's record), then one record per line. A record is: word 0 its length in words (header
// included), word 1 the previous record's length, word 2 the line's ink count, words 3-7 zero, then
// (start, end) pairs of the ink runs, end exclusive. The last boundary is always the stored line length L;
// a line ending in background ends with the empty pair (L, L).
// Beside each image a table holds every line's record offset, so that a query reaches its line at once.
#include "recognition/control/ShortRect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace recognition {

// The page bitmap as the run images see it: bottom-up rows, most significant bit first.
struct TRleImageHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t stride = 0;  // bytes per stored row, a multiple of 4
    uint32_t size = 0;    // stride * height
    int16_t polarity = 1; // 1: ink is a clear bit (normalised pages); 0: ink is a set bit
};

// The header of a normalised page of `width` by `height` pixels, its rows padded to whole 32-bit words.
inline TRleImageHeader RleHeaderFor(int width, int height) {
    TRleImageHeader header;
    header.width = static_cast<uint16_t>(width);
    header.height = static_cast<uint16_t>(height);
    header.stride = static_cast<uint16_t>(((width + 31) >> 3) & ~3);
    header.size = static_cast<uint32_t>(header.stride) * static_cast<uint32_t>(height);
    return header;
}

// A line record inside a run image.
using RleRecord = const uint16_t*;
// The record of a row or column: a header, then the positions where ink starts and ends, closed by the
// line's length (twice when the line ends outside ink).
inline constexpr int kRleRecordHeaderWords = 8;

// An (x, y) end of a traced line.
struct TLinePoint {
    int16_t x = 0;
    int16_t y = 0;
};

// Run flags of the run queries.
enum : int16_t { kRunInk = 0, kRunBackground = 1 };

class CRleImage {
public:
    // Binds the page header and the page's sixth-inch and line units (read at each call).
    void Init(const TRleImageHeader* header, const int16_t* sixthInch, const int16_t* lineUnit);

    // Rebuilds both images from a changed bitmap; 1. Records obtained earlier are invalid afterwards.
    // Throws RecognitionError when memory is short, the images built before then left as they were.
    int Rebuild(const TRleImageHeader& header, const uint8_t* bits);
    // Rebuild from a bitmap that has not changed since images were built from it (the caller's page, which
    // the stages never write): the images the last Rebuild replaced are taken back when they were built
    // from these bits with this header, instead of being built again.
    int RebuildUnchanged(const TRleImageHeader& header, const uint8_t* bits);
    void Release();
    bool IsBuilt() const { return rows_.Built() && columns_.Built(); }

    // Reading.
    RleRecord GetRow(int y) const {
        if (!header_ || y < 0 || y >= header_->height)
            return nullptr;
        return rows_.Record(y);
    }
    RleRecord GetColumn(int x) const {
        if (!header_ || x < 0 || x >= header_->width)
            return nullptr;
        return columns_.Record(x);
    }
    static int CountBlackInSpan(int from, int to, RleRecord record);
    // CountBlackInSpan and FindRunInLine with their search started from pair `*near` and `*near` left at
    // the pair found: for lines read side by side, or one line read run after run, which mostly ask about
    // the pair the last question found.
    static int CountBlackInSpanNear(int from, int to, RleRecord record, int* near);
    static int16_t FindRunInLineNear(int16_t* position, int16_t* end, RleRecord record, int limit, int* near);
    int ProfileRows(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const;
    int ProfileColumns(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const;
    static int16_t FindRunInLine(int16_t* position, int16_t* end, RleRecord record, int limit);
    // Calls f(start, end) for each ink run of `record` that meets [from, to), whole, in order along the
    // line: one search for the whole walk, where a run-by-run walk searches for every run.
    template <class F> static void ForEachInkRun(RleRecord record, int from, int to, F&& f);
    int16_t GetRunInRow(int16_t* x, int16_t* end, int y) const {
        return FindRunInLine(x, end, GetRow(y), Width());
    }
    int16_t GetRunInColumn(int x, int16_t* y, int16_t* end) const {
        return FindRunInLine(y, end, GetColumn(x), Height());
    }
    static int LastColumnBelow(int threshold, const TShortRect& r, const int16_t* profile);
    static int LastColumnAtLeast(int threshold, const TShortRect& r, const int16_t* profile);

    // Shape helpers.
    int GrowRectToInkFreeColumns(TShortRect* r) const;
    int GrowRectDown(TShortRect* r, int minimumRun) const;
    int GrowRectToInkFreeBorder(TShortRect* r, int maximumSize) const;
    int TraceLongestHorizontalLine(const TShortRect& r, int maximumGap, TLinePoint* leftEnd,
                                   TLinePoint* rightEnd) const;
    int TraceLongestVerticalLine(const TShortRect& r, int maximumGap, TLinePoint* topEnd,
                                 TLinePoint* bottomEnd) const;

    // Barline-stage measures over profiles (BarlineDetection, RepeatsAndBraces).
    static int ColumnHeightHistogram(const TShortRect& box, const int16_t* profile, int16_t* record);
    static int HistogramPeak(const int16_t* record);
    static void HeightHistogram(const TShortRect& box, int from, int to, const int16_t* profile,
                                int16_t* out);
    // Least-squares fits to the points (k, out[k]), k = 1, 2, ... while out[k] != 0 and k < count: the
    // number of points used (0 when too few), the coefficients and the mean squared residual.
    static int FitLine(const int16_t* out, int count, int minimumPoints, double* slope, double* intercept,
                       double* error);
    static int FitParabola(const int16_t* out, int count, int minimumPoints, double* p, double* q, double* r,
                           double* error);

    int Width() const { return header_ ? header_->width : 0; }
    int Height() const { return header_ ? header_->height : 0; }

private:
    // One run image: its block, and the offset of every line's record in it. A rebuild writes into the
    // spare block and swaps it in, so that the pages of both blocks are touched once per page, not once
    // per build, and a failed build leaves the image it replaces whole.
    class CRunBlock {
    public:
        bool Built() const { return built_; }
        RleRecord Record(int line) const {
            return line < lines_ ? words_.get() + offsets_[static_cast<size_t>(line)] : nullptr;
        }
        // Empties the image for a build of `lines` lines, keeping the room it has. Throws std::bad_alloc.
        void Start(int lines);
        // Room for at least `words` words, the first `kept` of them kept and the others undefined; a block
        // that grows at least doubles, so that a page's first build copies its words only a few times.
        // Throws std::bad_alloc.
        void Reserve(size_t words, size_t kept);
        uint16_t* Words() { return words_.get(); }
        size_t Capacity() const { return capacity_; }
        uint32_t* Offsets() { return offsets_.data(); }
        void Finish(int lines) {
            lines_ = lines;
            built_ = true;
        }
        void Free();

    private:
        std::unique_ptr<uint16_t[]> words_;
        size_t capacity_ = 0;
        std::vector<uint32_t> offsets_;
        int lines_ = 0;
        bool built_ = false;
    };
    static void BuildRows(const TRleImageHeader& header, const uint8_t* bits, CRunBlock& block);
    static void BuildColumns(const TRleImageHeader& header, const uint8_t* bits, CRunBlock& block,
                             std::vector<uint16_t>& scratch);

    bool ColumnHasInk(int x, int top, int bottomInclusive) const;
    bool RowHasInk(int y, int left, int rightInclusive) const;
    void TraceLine(bool vertical, const TShortRect& r, int maximumGap, TLinePoint* first,
                   TLinePoint* last) const;

    const TRleImageHeader* header_ = nullptr;
    const int16_t* sixthInch_ = nullptr;
    const int16_t* lineUnit_ = nullptr;
    CRunBlock rows_;
    CRunBlock columns_;
    CRunBlock spareRows_;
    CRunBlock spareColumns_;
    // The bitmaps and headers the images and the spare ones were built from.
    const uint8_t* source_ = nullptr;
    const uint8_t* spareSource_ = nullptr;
    TRleImageHeader sourceHeader_;
    TRleImageHeader spareHeader_;
    std::vector<uint16_t> columnScratch_; // the column builder's records of one group of columns

    // The span count and the run query, given the search for the first pair that ends beyond a position.
    // Always inline: they are the innermost steps of most stages, and a call to them costs a tenth of a page.
    template <class Search>
    [[gnu::always_inline]] static int CountBlackWith(int from, int to, RleRecord record, Search&& search);
    template <class Search>
    [[gnu::always_inline]] static int16_t FindRunWith(int16_t* position, int16_t* end, RleRecord record,
                                                      int limit, Search&& search);
};

// The first of a record's pairs in [first, n) whose end lies beyond `p`; n when none does.
inline int FirstPairEndingBeyond(const uint16_t* pairs, int first, int n, int p) {
    int hi = n;
    while (first < hi) {
        const int mid = (first + hi) / 2;
        if (pairs[2 * mid + 1] > p)
            hi = mid;
        else
            first = mid + 1;
    }
    return first;
}

// FirstPairEndingBeyond over all n pairs, searched for from pair `*near` outward and `*near` left at the
// answer: where the answer lies near the last one, the search gallops out from there and mostly ends within
// a step or two, where halving the whole line takes a step for each halving.
inline int FirstPairEndingBeyondNear(const uint16_t* pairs, int n, int p, int* near) {
    if (n <= 0)
        return 0;
    auto beyond = [&](int k) { return pairs[2 * k + 1] > p; };
    const int k = std::clamp(*near, 0, n - 1);
    // The answer lies in [lo, hi], and the pair at hi ends beyond p unless hi is n.
    int lo = 0;
    int hi = n;
    if (beyond(k)) {
        if (k == 0 || !beyond(k - 1)) { // the usual case: the last answer
            *near = k;
            return k;
        }
        hi = k - 1;
        for (int step = 1;; step *= 2) {
            const int j = hi - step;
            if (j < 0)
                break;
            if (!beyond(j)) {
                lo = j + 1;
                break;
            }
            hi = j;
        }
    } else {
        lo = k + 1;
        for (int step = 1;; step *= 2) {
            const int j = lo + step - 1;
            if (j >= n)
                break;
            if (beyond(j)) {
                hi = j;
                break;
            }
            lo = j + 1;
        }
    }
    lo = FirstPairEndingBeyond(pairs, lo, hi, p);
    *near = lo;
    return lo;
}

// The run queries are the stages' innermost steps: they are inline so that each caller's loop keeps them.
template <class Search>
inline int CRleImage::CountBlackWith(int from, int to, RleRecord record, Search&& search) {
    if (!record || from >= to)
        return 0;
    const uint16_t* pairs = record + kRleRecordHeaderWords;
    const int n = (record[0] - kRleRecordHeaderWords) / 2;
    if (n <= 0 || to <= pairs[0] || from >= pairs[2 * n - 1])
        return 0;
    int count = 0;
    for (int k = search(pairs, n, from); k < n && pairs[2 * k] < to; ++k)
        count += std::min<int>(pairs[2 * k + 1], to) - std::max<int>(pairs[2 * k], from);
    return count;
}

inline int CRleImage::CountBlackInSpan(int from, int to, RleRecord record) {
    return CountBlackWith(from, to, record, [](const uint16_t* pairs, int n, int p) {
        return FirstPairEndingBeyond(pairs, 0, n, p);
    });
}

inline int CRleImage::CountBlackInSpanNear(int from, int to, RleRecord record, int* near) {
    return CountBlackWith(from, to, record, [near](const uint16_t* pairs, int n, int p) {
        return FirstPairEndingBeyondNear(pairs, n, p, near);
    });
}

template <class Search>
inline int16_t CRleImage::FindRunWith(int16_t* position, int16_t* end, RleRecord record, int limit,
                                      Search&& search) {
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
    const uint16_t* pairs = record + kRleRecordHeaderWords;
    const int n = (record[0] - kRleRecordHeaderWords) / 2;
    if (n <= 0)
        return answer(0, limit, kRunBackground);
    const int k = search(pairs, n, p);
    if (k >= n) // past the last boundary: only for a limit beyond the stored line
        return answer(pairs[2 * n - 1], limit, kRunBackground);
    if (p < pairs[2 * k])
        return answer(k > 0 ? pairs[2 * k - 1] : 0, pairs[2 * k], kRunBackground);
    return answer(pairs[2 * k], pairs[2 * k + 1], kRunInk);
}

inline int16_t CRleImage::FindRunInLine(int16_t* position, int16_t* end, RleRecord record, int limit) {
    return FindRunWith(position, end, record, limit, [](const uint16_t* pairs, int n, int p) {
        return p < pairs[1] ? 0 : FirstPairEndingBeyond(pairs, 1, n, p);
    });
}

inline int16_t CRleImage::FindRunInLineNear(int16_t* position, int16_t* end, RleRecord record, int limit,
                                            int* near) {
    return FindRunWith(position, end, record, limit, [near](const uint16_t* pairs, int n, int p) {
        return FirstPairEndingBeyondNear(pairs, n, p, near);
    });
}

template <class F> void CRleImage::ForEachInkRun(RleRecord record, int from, int to, F&& f) {
    if (!record || from >= to)
        return;
    const uint16_t* pairs = record + kRleRecordHeaderWords;
    const int n = (record[0] - kRleRecordHeaderWords) / 2;
    for (int k = FirstPairEndingBeyond(pairs, 0, n, from); k < n && pairs[2 * k] < to; ++k)
        if (pairs[2 * k + 1] > pairs[2 * k])
            f(static_cast<int>(pairs[2 * k]), static_cast<int>(pairs[2 * k + 1]));
}

} // namespace recognition
