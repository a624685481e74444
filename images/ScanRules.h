#pragma once
// The small rules of the scan dialog: the resolution suggested by the staff-line spacing, the slider's
// page steps, and the crop rectangle drawn on a preview turned into a scan frame.
namespace images {

// Recognition is tuned for staff lines 23 pixels apart.
inline constexpr int kIdealSpacing = 23;
inline constexpr int kMinScanDpi = 150;
inline constexpr int kMaxScanDpi = 600;
// The preview scan runs at this resolution.
inline constexpr int kPrescanDpi = 100;

// After a preview scan: the resolution at which the measured spacing becomes 23 pixels, in tens of dpi,
// kept within 150..600; `current` when no spacing was found.
int SuggestFromPrescan(int spacing, int current);
// After a page scan at `resolution`: the suggestion when the spacing is off by more than 4, else 0.
int SuggestFromScan(int resolution, int spacing);
// The resolution slider's page steps: to the multiple of 25 below or above.
int ResolutionPageStep(int value, bool right);

// A crop rectangle on the preview (preview pixels; a preview of pw x ph at reduction `scale` of a 100 dpi
// scan) as a scan frame in inches; the whole area when there is no rectangle.
void CropToFrame(bool prescan, int left, int top, int right, int bottom, int pw, int ph, int scale,
                 double frame[4]);

} // namespace images
