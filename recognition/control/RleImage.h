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
#include "recognition/control/ShortRect.h"

#include <cstddef>
#include <cstdint>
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

// A line record inside a run image.
using RleRecord = const uint16_t*;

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

    // Builders: fill `block` with the row (column) image of the bitmap and answer the words used. They
    // throw RecognitionError when memory is short.
    static size_t BuildRows(const TRleImageHeader& header, const uint8_t* bits, std::vector<uint16_t>& block);
    static size_t BuildColumns(const TRleImageHeader& header, const uint8_t* bits,
                               std::vector<uint16_t>& block);
    // Rebuilds both images from a changed bitmap; 1. Records obtained earlier are invalid afterwards.
    int Rebuild(const TRleImageHeader& header, const uint8_t* bits);
    void Release();
    bool IsBuilt() const { return !rows_.empty() && !columns_.empty(); }

    const std::vector<uint16_t>& RowImage() const { return rows_; }
    const std::vector<uint16_t>& ColumnImage() const { return columns_; }

    // Reading.
    RleRecord GetRow(int y) const;
    RleRecord GetColumn(int x) const;
    static int CountBlackInSpan(int from, int to, RleRecord record);
    int ProfileRows(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const;
    int ProfileColumns(const TShortRect& r, int* minimum, int* maximum, int* mean, int16_t* profile) const;
    static int16_t FindRunInLine(int16_t* position, int16_t* end, RleRecord record, int limit);
    int16_t GetRunInRow(int16_t* x, int16_t* end, int y) const;
    int16_t GetRunInColumn(int x, int16_t* y, int16_t* end) const;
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
    bool ColumnHasInk(int x, int top, int bottomInclusive) const;
    bool RowHasInk(int y, int left, int rightInclusive) const;
    void TraceLine(bool vertical, const TShortRect& r, int maximumGap, TLinePoint* first,
                   TLinePoint* last) const;

    const TRleImageHeader* header_ = nullptr;
    const int16_t* sixthInch_ = nullptr;
    const int16_t* lineUnit_ = nullptr;
    std::vector<uint16_t> rows_;
    std::vector<uint16_t> columns_;
};

} // namespace recognition
