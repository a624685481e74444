// A measure's own drawing: its staff lines over the system's width with the background that tells a
// selected or erroneous measure, the sign that repeats the previous measure, and the count of a
// multi-measure rest centred over the usable width.
#include "render/painters/MeasurePainter.h"

#include "render/ScoreDrawContext.h"
#include "score/Measure.h"
#include "score/System.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"

namespace {

// Left and right indents of a system.
constexpr int kLeftIndentParam = 1;
constexpr int kRightIndentParam = 2;

} // namespace

void PaintMeasure(const CMeasure& measure, CScoreDrawContext& context, unsigned flags, bool extra) {
    bool highlighted = measure.IsMeasureSelected() || measure.IsMeasureMarked();
    bool error =
        measure.HasRhythmError() && prefs::GetPrefBool(context.Document(), DocPref::kShowErrorMeasures);
    if (flags & kDrawBlack)
        highlighted = error = false;
    const CSystem* system = measure.GetSystem();
    const int32_t width = system ? system->GetWidth() : 0;
    context.DrawStaffLines(width, measure.GetRepeatLast(), highlighted, error, extra);
    if (system != nullptr && system->GetMultiRestCount() != 0) {
        const int32_t left = system->GetFavSysParam(kLeftIndentParam);
        const int32_t right = system->GetFavSysParam(kRightIndentParam);
        context.DrawMultiRest(left + (width - right - left) / 2, system->GetMultiRestCount());
    }
}
