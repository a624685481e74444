#pragma once
// Turning page images: a rotation into a new, larger image; an in-place rotation by three shears that keeps
// the size (deskewing); and the skew detector that measures a music page's angle from its staff lines.
// Angles are in degrees. Rotate turns counter-clockwise on screen for a positive angle (except the
// nearest-pixel rotation of grey images by other than quarter and half turns, which turns clockwise); the
// shear rotation turns clockwise.
#include "images/PageImage.h"

namespace images {

int Rotate(TPageImage* destination, const TPageImage* source, double angle);
int RotateImage(TPageImage* image, double angle);
int ShearRotateDib(TBitmapInfoHeader* header, double angle, int enable, uint8_t* rows);
int ShearRotateImage(TPageImage* image, double angle, int enable);
int RotateGearImage(TImageHandle handle, double angle);
// The angle RotateGearImage needs to straighten the page (0.0 when no staves were found). With
// `spacingWanted`, `spacing` receives the most common gap between staff lines.
double DetectSkew(TImageHandle handle, bool spacingWanted, int* spacing, int dpi);

} // namespace images
