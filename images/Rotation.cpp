/*
 * Turns a page image by an angle in degrees, into a separate record or in place. After
 * normalisation, quarter and half turns move pixels by index without loss, while other angles map
 * pixels about the page centre with sine and cosine. Both routes size the destination for the
 * turned page, then record its placement and carry the resolution over. The in-place form finishes
 * the new page before releasing the old block, so a failure leaves the caller's image as it was.
 */
#include "images/Rotation.h"

#include "images/BitRows.h"
#include "images/ImageLibMessage.h"

#include <array>
#include <cmath>
#include <cstring>

namespace images {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943278;
constexpr double kQuarterTurn = 1.5707963267948966;
constexpr double kHalfTurn = 3.141592653589793;

using bits::GetBit;
using bits::SetBit;

// Byte with its bits in reverse order, for the half turn of byte-aligned rows.
const std::array<uint8_t, 256>& BitReversal() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (v & (1 << b))
                    r |= 0x80 >> b;
            t[v] = static_cast<uint8_t>(r);
        }
        return t;
    }();
    return table;
}

int RefuseKind() {
    ImageLibMessage("Rotate", kMsgError, "Image type not supported");
    return kImageBadKind;
}

// The 1-bit paths that set single bits rely on this: pixels no ink reaches stay clear, which is
// paper in file polarity.
void ClearRows(TPageImage* image) {
    std::memset(image->bits, 0, static_cast<size_t>(image->stride) * GetImageHeight(image));
}

// Copies x to x and y to y even after a quarter turn; RotateImage makes the swap afterwards.
void KeepResolution(TPageImage* destination, const TPageImage* source) {
    SetImageResolutionX(destination, GetImageResolutionX(source));
    SetImageResolutionY(destination, GetImageResolutionY(source));
}

// Calls visit(x, y) for every set pixel of a kind-0 image, skipping empty bytes eight pixels at a time.
template <class Visit> void ForEachSetPixel(const TPageImage* image, Visit visit) {
    const int W = GetImageWidth(image);
    const int H = GetImageHeight(image);
    const int bytes = (W + 7) / 8;
    for (int y = 0; y < H; ++y) {
        const uint8_t* row = GetImageRow(image, y);
        for (int b = 0; b < bytes; ++b) {
            const unsigned v = row[b];
            if (!v)
                continue;
            // The last byte may hold padding: at width 10, k from 2 up in the second byte is past
            // the edge and ignored.
            for (int k = 0; k < 8; ++k)
                if ((v & (0x80u >> k)) && b * 8 + k < W)
                    visit(b * 8 + k, y);
        }
    }
}

// quarter is 1 for 90 degrees counter-clockwise, -1 for clockwise and 2 for a half turn. Each
// source pixel has exactly one place in the result.
int QuarterOrHalfTurn(TPageImage* destination, const TPageImage* source, int quarter) {
    const int kind = GetImageKind(source);
    if (kind != kKindBilevel && kind != kKindGrey)
        return RefuseKind();
    const int W = GetImageWidth(source);
    const int H = GetImageHeight(source);
    const bool swapped = quarter != 2;
    // CreateImage takes the height before the width, so a quarter turn passes W first.
    const int rc = CreateImage(destination, swapped ? W : H, swapped ? H : W, kind);
    if (rc != kImageOk)
        return rc;
    if (kind == kKindBilevel) {
        ClearRows(destination);
        if (quarter == 1) // new (r, c) = old (c, W - 1 - r)
            ForEachSetPixel(source, [&](int x, int y) { SetBit(GetImageRow(destination, W - 1 - x), y); });
        else if (quarter == -1) // new (r, c) = old (H - 1 - c, r)
            ForEachSetPixel(source, [&](int x, int y) { SetBit(GetImageRow(destination, x), H - 1 - y); });
        else if (W % 8 == 0) {
            // Without padding, mirroring a row means reversing the byte order and the bits in each
            // byte. At W = 16, x = 3 is 0x10 in byte 0; it becomes 0x08 in byte 1, which is x =
            // 12.
            const auto& reverse = BitReversal();
            const int bytes = W / 8;
            for (int y = 0; y < H; ++y) {
                const uint8_t* src = GetImageRow(source, y);
                uint8_t* dst = GetImageRow(destination, H - 1 - y);
                for (int b = 0; b < bytes; ++b)
                    dst[bytes - 1 - b] = reverse[src[b]];
            }
        } else
            ForEachSetPixel(source,
                            [&](int x, int y) { SetBit(GetImageRow(destination, H - 1 - y), W - 1 - x); });
    } else {
        for (int r = 0; r < GetImageHeight(destination); ++r) {
            uint8_t* dst = GetImageRow(destination, r);
            for (int c = 0; c < GetImageWidth(destination); ++c) {
                if (quarter == 1)
                    dst[c] = GetImageRow(source, c)[W - 1 - r];
                else if (quarter == -1)
                    dst[c] = GetImageRow(source, H - 1 - c)[r];
                else
                    dst[c] = GetImageRow(source, H - 1 - r)[W - 1 - c];
            }
        }
    }
    // The offsets are where the source's top-left corner lands: bottom left after a
    // counter-clockwise quarter turn, top right after a clockwise one, bottom right after a half
    // turn.
    if (quarter == 1)
        UpdateImagePlacement(source, destination, 0, W, kQuarterTurn);
    else if (quarter == -1)
        UpdateImagePlacement(source, destination, H, 0, -kQuarterTurn);
    else
        UpdateImagePlacement(source, destination, W, H, kHalfTurn);
    KeepResolution(destination, source);
    return kImageOk;
}

int AnyAngle(TPageImage* destination, const TPageImage* source, double degrees) {
    const int kind = GetImageKind(source);
    if (kind != kKindBilevel && kind != kKindGrey)
        return RefuseKind();
    const double a = degrees * kRadiansPerDegree;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const int W = GetImageWidth(source);
    const int H = GetImageHeight(source);
    // Bounding box of the turned page, with 0.5 added because the cast below truncates. A page
    // 1000 wide and 600 high at 30 degrees gives 300 + 866.03 + 0.5, so 1166 wide, and likewise
    // 1020 high.
    const double newWidthD = H * std::fabs(s) + W * std::fabs(c) + 0.5;
    const double newHeightD = W * std::fabs(s) + H * std::fabs(c) + 0.5;
    // Checked before the casts, since converting a double beyond the int range is undefined.
    if (!(newWidthD < 2147483647.0 && newHeightD < 2147483647.0))
        return kImageNoMemory;
    const int newWidth = static_cast<int>(newWidthD);
    const int newHeight = static_cast<int>(newHeightD);

    if (kind == kKindBilevel) {
        if (newWidth == W && newHeight == H)
            return CopyImage(destination, source);
        const int rc = CreateImage(destination, newHeight, newWidth, kKindBilevel);
        if (rc != kImageOk)
            return rc;
        ClearRows(destination);
        const double halfW = W / 2.0, halfH = H / 2.0;
        const double newHalfW = newWidth / 2.0, newHalfH = newHeight / 2.0;
        // Maps source to destination, visiting ink alone. As y grows downwards, the minus before s
        // * dx lifts points right of the centre, a counter-clockwise turn.
        ForEachSetPixel(source, [&](int x, int y) {
            const double dx = x - halfW;
            const double dy = y - halfH;
            const int nx = static_cast<int>(c * dx + s * dy + newHalfW);
            const int ny = static_cast<int>(c * dy - s * dx + newHalfH);
            if (nx >= 0 && nx < newWidth && ny >= 0 && ny < newHeight)
                SetBit(GetImageRow(destination, ny), nx);
        });
        // The offsets are the same mapping applied to the source point (0, 0).
        UpdateImagePlacement(source, destination, newHalfW - c * halfW - s * halfH,
                             newHalfH - c * halfH + s * halfW, a);
    } else {
        const int rc = CreateImage(destination, newHeight, newWidth, kKindGrey);
        if (rc != kImageOk)
            return rc;
        constexpr uint8_t kOutside = 255; // white where the turned page does not reach
        const int halfW = W / 2, halfH = H / 2;
        const int newHalfW = newWidth / 2, newHalfH = newHeight / 2;
        // Maps destination to source, so every destination pixel gets a value. The signs match the
        // 1-bit formula but it is used in reverse, which is why grey pages turn clockwise here.
        for (int row = 0; row < newHeight; ++row) {
            uint8_t* dst = GetImageRow(destination, row);
            const int v = row - newHalfH;
            for (int col = 0; col < newWidth; ++col) {
                const int u = col - newHalfW;
                // Adding 0.5 makes the truncating cast pick the nearest source pixel.
                const double xs = halfW + c * u + s * v + 0.5;
                const double ys = halfH + c * v - s * u + 0.5;
                const int x = static_cast<int>(xs);
                const int y = static_cast<int>(ys);
                dst[col] = (xs > -1.0 && ys > -1.0 && x >= 0 && x < W && y >= 0 && y < H)
                               ? GetImageRow(source, y)[x]
                               : kOutside;
            }
        }
        UpdateImagePlacement(source, destination, newHalfW - c * halfW - s * halfH,
                             newHalfH - c * halfH + s * halfW, a);
    }
    KeepResolution(destination, source);
    return kImageOk;
}

// Adds or removes at most one turn, which brings angles above -540 and up to 540 into the range
// above -180 and up to 180: 270 becomes -90, and -180 becomes 180.
double NormalisedAngle(double angle) {
    if (angle > 180.0)
        angle -= 360.0;
    else if (angle <= -180.0)
        angle += 360.0;
    return angle;
}

} // namespace

int Rotate(TPageImage* destination, const TPageImage* source, double angle) {
    ImageLibMessage("Rotate", kMsgNote, "Rotation d'image d'un angle = %f", angle);
    if (!destination || !source || !source->block)
        return kImageNoMemory;
    // NaN would fail every comparison below and reach the general rotation, so it is refused here.
    if (!std::isfinite(angle))
        return kImageBadKind;
    angle = NormalisedAngle(angle);
    if (angle == 0.0)
        return CopyImage(destination, source);
    if (angle == 90.0)
        return QuarterOrHalfTurn(destination, source, 1);
    if (angle == -90.0)
        return QuarterOrHalfTurn(destination, source, -1);
    if (angle == 180.0)
        return QuarterOrHalfTurn(destination, source, 2);
    return AnyAngle(destination, source, angle);
}

// Any failure is reported as kImageNoMemory, an unsupported pixel kind included.
int RotateImage(TPageImage* image, double angle) {
    TPageImage turned{};
    if (!image || Rotate(&turned, image, angle) != kImageOk)
        return kImageNoMemory;
    // A quarter turn swaps the directions; 270 and -270 are quarter turns too.
    const double normalised = NormalisedAngle(angle);
    if (normalised == 90.0 || normalised == -90.0) {
        SetImageResolutionX(&turned, GetImageResolutionY(image));
        SetImageResolutionY(&turned, GetImageResolutionX(image));
    }
    // Released only after its resolution has been read. The record copy then hands the new block
    // to image, so turned must not be freed.
    FreeImageData(image);
    *image = turned;
    return kImageOk;
}

} // namespace images
