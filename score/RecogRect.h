#pragma once
// Where a measure or notation object was found on its page image; page index -1 when it was not
// recognised from a page.
#include <cstdint>

class CZazReader;
class CZazWriter;

class CRecogRect {
public:
    void Reset() { pageIndex = -1; }
    void Assign(int16_t page, int32_t l, int32_t t, int32_t r, int32_t b);
    static CRecogRect At(int16_t page, int32_t l, int32_t t, int32_t r, int32_t b) {
        CRecogRect rect;
        rect.Assign(page, l, t, r, b);
        return rect;
    }
    bool IsRecognised() const { return pageIndex != -1; }
    // The rectangle of an object not recognised from a page, as a new one holds it.
    static const CRecogRect& None();
    bool IsNone() const;

    // ZAZ form: the page index as 16 bits; only when it is not -1 the edges left, right, top, bottom.
    void ReadZAZ(CZazReader& reader);
    void WriteZAZ(CZazWriter& writer) const;

    // Page-image coordinates.
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int16_t pageIndex = -1;
};
