#pragma once
// Whole-image operations: inversion, thresholding, grey from colour, polarity normalisation, rectangle
// copies and the reduced display copy.
#include "images/PageImage.h"

namespace images {

// Complements kind 0 (every byte, padding included) and kind 1 (v becomes 255 - v): 0, or -4.
int Invert(TPageImage* image);
int InvertImage(TPageImage* image); // Invert, always 0

// A kind-0 image of the grey source's size where values below `level` are set (file polarity).
int ThresholdImage(TPageImage* destination, const TPageImage* source, int level);
// Kind 0: nothing to do; kind 1: replaced by its threshold. 0, or -1 for other kinds.
int ThresholdImageInPlace(TPageImage* image, int level);
// The level (20 to 254) that best separates a grey page into two.
int AutoThreshold(const TPageImage* image);

int RgbToGrey(TPageImage* destination, const TPageImage* source);
// Grey copy of a 24-bit image; the source record and block are freed in every case.
TPageImage* ConvertToGrey(TPageImage* source);

// Set bits over the whole bytes of each row (at least one byte per row).
double GetSetBitRatio(const TPageImage* image);
// With a reference: takes its palette entries 0 and 1. Without: brings a 1-bit image to normalised
// polarity (set bits at least half) and resets entries 0 and 1 to white and black.
void NormalizeBinaryImage(TImageHandle handle, TImageHandle reference);
int BinarizeImage(TImageHandle handle, int level);

// The rectangle (clipped to the image) as a new kind-0 or kind-1 record, or none.
TPageImage* CopyImageRect(const TPageImage* image, int x, int y, int width, int height);
int CopyImageRectBits(TPageImage* destination, const TPageImage* source, int x, int y, int width, int height);
// A kind-0 image resampled to width x height through grey, then thresholded at `level`.
TPageImage* ScaleImage(const TPageImage* image, int width, int height, int level);

// The level the display copy is thresholded at: a block shows as ink unless nearly all of it is set.
inline constexpr int kDisplayCopyLevel = 20;

} // namespace images
