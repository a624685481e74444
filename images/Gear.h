#pragma once
// CGear holds the current page image of a window, preview or recognition job: page N of an image file as
// normalised black and white (ink clear), a zoom with a reduced display copy, drawing, saving (also
// appending a page to a multi-page TIFF) and deskewing. Its image handle lets the page-image routines
// work on the held image. A gear has no lock: one thread uses it at a time.
#include "images/PageImage.h"
#include "platform/Geometry.h"

#include <cstdint>

class QPainter;

namespace images {

// Raster operations the gear draws with (the stretched path); SRCCOPY at construction.
enum : uint32_t {
    SRCCOPY = 0x00CC0020,
    SRCPAINT = 0x00EE0086,
    SRCAND = 0x008800C6,
    SRCINVERT = 0x00660046,
    NOTSRCCOPY = 0x00330008,
};

class CGear {
public:
    CGear();
    virtual ~CGear();
    CGear(const CGear&) = delete;
    CGear& operator=(const CGear&) = delete;

    void ReleaseImages();

    // Loading and setting. Results and status: 0, -1 (nothing to work on, or failed), -2010 (not an
    // image file), -2006 (no such page).
    int LoadPage(const char* path, int page, bool ask);
    int SetImage(TImageHandle handle);
    int CopyFrom(const CGear& other);
    void NormalizeImage();
    int RotateImage(double angle);

    // Queries.
    int GetImageInfo(int* width, int* height, int* bitCount);
    int GetImageSize(platform::Size* size) const; // the bit count
    TBitmapInfoHeader* GetImageHeader() const;
    uint8_t* GetImageBits() const;
    bool IsBilevel() const;
    int GetDisplayRect(platform::Rect* rect);

    // Geometry and zoom.
    void UpdateDisplayRect();
    int SetZoom(int zoom);
    int SetDisplayRect(const platform::Rect& rect, int dx, int dy);
    int FitToWindow(const platform::Size& client, platform::Rect* rect, int* zoom);
    void MakeDisplayCopy();
    int SetOwnerValue(int32_t value);
    // Colours as red, green, blue bytes (or none): colour 1 defaults to black, colour 2 to white.
    int SetColors(const uint8_t* colour1, const uint8_t* colour2, int mode);
    // The same with packed 0xRRGGBB values, -1 for none.
    int SetColorsRgb(int mode, int32_t colour2, int32_t colour1);

    // Draws at `zoom` percent (-1: the display rectangle's scale). 0, or -1 without an image.
    int Draw(QPainter& painter, int zoom, bool keepInside);

    // Saves in file polarity with a save code; `append` > 0 adds the page to an existing TIFF.
    int SaveImage(const char* path, int code, int append);

    TImageHandle Handle() { return handle_; }
    TPageImage* Image() const { return image_; }
    TPageImage* DisplayCopy() const { return displayCopy_; }
    int Status() const { return status_; }
    int Zoom() const { return zoom_; }
    platform::Rect DisplayRect() const { return displayRect_; }
    platform::Rect ImageRect() const { return imageRect_; }
    uint32_t Colour1() const { return colour1_; }
    uint32_t Colour2() const { return colour2_; }
    int ColourMode() const { return colourMode_; }
    int32_t OwnerValue() const { return ownerValue_; }
    uint32_t RasterOp() const { return rasterOp_; }
    void SetRasterOp(uint32_t op) { rasterOp_ = op; }

private:
    bool HasRows() const { return image_ && image_->block; }
    void FreeDisplayCopy();

    int status_ = 0;
    int zoom_ = 100;
    TPageImage* image_ = nullptr;
    TPageImage* displayCopy_ = nullptr; // only while zoom is below 100
    TImageHandle handle_ = &image_;
    uint32_t colour1_ = 0;
    uint32_t colour2_ = 0;
    int colourMode_ = 0;
    platform::Rect displayRect_;
    platform::Rect imageRect_;
    int32_t ownerValue_ = 0;
    uint32_t rasterOp_ = SRCCOPY;
};

} // namespace images
