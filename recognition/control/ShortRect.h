#pragma once
// The 16-bit rectangle of the recognition stages. A rectangle is empty unless left < right and
// top < bottom; right and bottom are exclusive unless an operation says otherwise.
#include <cstdint>

namespace recognition {

struct TShortRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};

TShortRect* SetShortRect(TShortRect* r, int left, int top, int right, int bottom);
int OffsetShortRect(TShortRect* r, int dx, int dy);
int IsShortRectEmpty(const TShortRect* r);
int ShortRectsOverlapInX(const TShortRect* a, const TShortRect* b);
int IntersectShortRect(TShortRect* out, const TShortRect* a, const TShortRect* b);
int UnionShortRect(TShortRect* out, const TShortRect* a, const TShortRect* b);
// A rectangle of four 32-bit values as a short rectangle, each value cut to its low 16 bits.
TShortRect RectToShortRect(const int32_t box[4]);
void RectToShortRect(TShortRect* out, const int32_t box[4]);
// Counts, for each row of the box, how many entries of `rows` (one row number per column of the box)
// name it, into `histogram` (one counter per row); answers the largest count among the rows other than
// the first and the last, or 0 for a box lower than 3 rows.
int CountRowHistogramPeak(const TShortRect& box, const int16_t* rows, int16_t* histogram);

} // namespace recognition
