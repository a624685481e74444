#include "render/painters/SpanPainters.h"

#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "score/Measure.h"

#include <climits>
#include <cmath>

namespace spanpaint {

namespace {
// The height word of the bottom line of the own staff (step 0).
constexpr int32_t kBottomLine = 0x800000;
constexpr double kStepUnits = 256.0;
} // namespace

int32_t StaffSpace(const CHitRect* rect) {
    return rect ? rect->GetRowStaffSpace() : CMeasure::kDefaultStaffSpace;
}

int DevX(const CScoreDrawContext& context, int32_t x) {
    return static_cast<int>(std::trunc((double(x) + context.origin) * context.zoom * 0.01));
}

int DevY(const CScoreDrawContext& context, int32_t height, int32_t staffSpace) {
    // On a page the staff's own record places the height; a symbol drawn on its own stands on a staff
    // whose bottom line is at y 0.
    if (context.GetCurrentStaffRecord() != nullptr)
        return context.StaffPositionToYFine(height);
    const double steps = double((height & 0xFFFFFF) - kBottomLine) / kStepUnits;
    return static_cast<int>(std::trunc(-steps * staffSpace / 2.0 * context.zoom * 0.01));
}

int32_t LeftIndent(const CMeasure* measure) {
    return measure ? measure->GetSystemLeftIndent() : 0;
}

ClipToRect::ClipToRect(CScoreDrawContext& context, int32_t left, int32_t right) : dc_(context.DC()) {
    if (!dc_)
        return;
    hadClip_ = dc_->HasClipRegion();
    if (hadClip_)
        saved_ = dc_->GetClipRegion();
    // Clip regions are in device coordinates: the viewport origin moves them with the drawing.
    const platform::Point org = dc_->GetViewportOrg();
    const platform::Rect box{DevX(context, left) + org.x, INT_MIN / 4, DevX(context, right) + org.x,
                             INT_MAX / 4};
    dc_->CombineClipRegion(platform::Region(box), platform::RegionOp::And);
}

ClipToRect::~ClipToRect() {
    if (!dc_)
        return;
    dc_->SelectClipRegion(hadClip_ ? &saved_ : nullptr);
}

} // namespace spanpaint
