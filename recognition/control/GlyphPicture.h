#pragma once
// The small picture the glyph classifiers read: a rectangle cut out of the page with ink as 1, seen as it is
// or resampled to a 64 x 64 grid. Every feature reads pixels through CPictureInterface, so the same code
// serves both views; 1 is ink, 0 background and -1 outside the picture.
#include "images/PageImage.h"

#include <array>
#include <cstdint>
#include <memory>

namespace recognition {

class CRleImage;
struct TLocRect;

// Rounds a derived feature to a whole number: each of the first two decimals rounds up only above 5, so
// 2.5 and 2.55 give 2 while 2.56 and 2.6 give 3.
int RoundFeature(double x);

// The owner of a cut-out's pixels (set bits are ink).
class CImage {
public:
    // Copies the whole source.
    explicit CImage(const images::TPageImage* source);
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // 1 when the pixel at column x, row y (row 0 the top) is set; the caller keeps x and y inside.
    int GetBit(int x, int y) const;
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    images::TPageImage* image_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// The box of the run images as a picture with ink as set bits, as a copy of the page's rectangle inverted
// would hold it; none for an empty box or when memory is short. The box is clipped to the page.
std::unique_ptr<CImage> CutOutInk(const CRleImage& rle, const TLocRect& box);

struct TPicturePoint {
    int x = 0;
    int y = 0;
};

// A run of equal pixels through a point: its first point, the point just past its end, and its length.
struct TPictureRun {
    int value = -1;
    TPicturePoint first;
    TPicturePoint end;
    int length = 0;
};

class CPictureInterface {
public:
    virtual ~CPictureInterface() = default;
    virtual bool IsValid(int) const { return true; }
    virtual int GetPixel(int x, int y) const;
    // The index of the last column or row, at least 1.
    virtual int GetWidth() const;
    virtual int GetHeight() const;

    int GetPixelAt(TPicturePoint p) const { return GetPixel(p.x, p.y); }
    TPictureRun GetHorizontalRun(TPicturePoint p) const { return Walk(p, 1, 0); }
    TPictureRun GetVerticalRun(TPicturePoint p) const { return Walk(p, 0, 1); }
    TPictureRun GetDiagonalRun(TPicturePoint p) const { return Walk(p, 1, 1); }
    TPictureRun GetAntiDiagonalRun(TPicturePoint p) const { return Walk(p, 1, -1); }

protected:
    TPictureRun Walk(TPicturePoint p, int dx, int dy) const;

    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0; // right and bottom inclusive
    const CImage* image_ = nullptr;                   // not owned
};

inline constexpr int kGridSize = 64;

// The picture resampled to a 64 x 64 grid; with the normalised flag on every read goes to the grid.
class CNormalizedPictureInterface : public CPictureInterface {
public:
    CNormalizedPictureInterface() { grid_.fill(0); }
    int GetPixel(int x, int y) const override;
    int GetWidth() const override;
    int GetHeight() const override;
    virtual bool Normalize() {
        Resample();
        return true;
    }
    // The whole image becomes the picture, resampled.
    virtual void Attach(const CImage& image);
    void SetNormalizedMode(bool on) { normalized_ = on; }
    bool NormalizedMode() const { return normalized_; }

private:
    void Resample();
    std::array<int32_t, kGridSize * kGridSize> grid_; // column by column: cell (x, y) at x * 64 + y
    bool normalized_ = true;
};

} // namespace recognition
