/*
 * Works out scan resolutions and crop frames from the arguments alone, with no state kept between
 * calls. Multiplication comes before division so integer results lose little, and computed
 * resolutions are clamped last.
 */
#include "images/ScanRules.h"

#include "images/Scanner.h"

#include <algorithm>

namespace images {

namespace {
// A spacing this close to the ideal needs no new resolution.
constexpr int kSpacingTolerance = 4;
constexpr int kResolutionStep = 25;
} // namespace

int SuggestFromPrescan(int spacing, int current) {
    if (spacing <= 0)
        return current;
    // Spacing 8 gives 2300 / 8 = 287, cut to 280; spacing 20 gives 115, cut to 110 and raised to
    // 150.
    return std::clamp(kIdealSpacing * kPrescanDpi / spacing / 10 * 10, kMinScanDpi, kMaxScanDpi);
}

int SuggestFromScan(int resolution, int spacing) {
    if (spacing <= 0 || std::abs(spacing - kIdealSpacing) <= kSpacingTolerance)
        return 0;
    return std::clamp(resolution * kIdealSpacing / spacing / 10 * 10, kMinScanDpi, kMaxScanDpi);
}

int ResolutionPageStep(int value, bool right) {
    // From 310 the steps are 325 and 300; from 300, already a multiple, they are 325 and 275.
    const int next =
        right ? value / kResolutionStep * kResolutionStep + kResolutionStep
              : (value + kResolutionStep - 1) / kResolutionStep * kResolutionStep - kResolutionStep;
    return std::clamp(next, kMinScanDpi, kMaxScanDpi);
}

void CropToFrame(bool prescan, int left, int top, int right, int bottom, int pw, int ph, int scale,
                 double frame[4]) {
    if (!prescan || left == right || top == bottom || pw <= 0 || ph <= 0) {
        frame[0] = frame[1] = 0;
        frame[2] = frame[3] = kWholeScanArea;
        return;
    }
    const double wi = double(pw) * scale / kPrescanDpi, hi = double(ph) * scale / kPrescanDpi;
    const double px = pw / wi, py = ph / hi;
    // Offsets run from the preview's centre, and px is preview pixels per inch; the limits keep
    // edges dragged outside within the page.
    frame[0] = std::max(0.0, wi / 2 + (left - (pw + 1) / 2) / px);
    frame[1] = std::max(0.0, hi / 2 + (top - (ph + 1) / 2) / py);
    frame[2] = std::min(wi, wi / 2 + (right - (pw + 1) / 2) / px);
    frame[3] = std::min(hi, hi / 2 + (bottom - (ph + 1) / 2) / py);
}

} // namespace images
