/*
 * Binds the stage to one page record and its current stave, clips boxes to the page, and fetches
 * the localizer on demand.
 */
#include "recognition/symbols/SignStage.h"

#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <stdexcept>

namespace recognition {

int CSignStage::GetCurrentStaveLinesAtX(int32_t points[6]) const {
    if (!page_ || page_->currentIndex < 0 || page_->currentIndex >= kMaxStaves)
        return 0;
    return CPageRecognizer::GetStaveLinesAtX(points, &page_->staves[page_->currentIndex]);
}

// Index and pointer move together; a bad index leaves the previous stave current.
void CSignStage::SetCurrentStave(int index) {
    if (!page_ || index < 0 || index >= kMaxStaves)
        return;
    page_->currentIndex = index;
    page_->currentStave = &page_->staves[index];
}

// `out` stays untouched when `r` is empty, but is overwritten even if clipping leaves nothing and
// 0 is returned.
int CSignStage::ClipRectToPage(TShortRect* out, const TShortRect* r) const {
    if (IsShortRectEmpty(r))
        return 0;
    SetShortRect(out, std::max<int>(r->left, 0), std::max<int>(r->top, 0), std::min<int>(r->right, Width()),
                 std::min<int>(r->bottom, Height()));
    return IsShortRectEmpty(out) ? 0 : 1;
}

CLocalizer& CSignStage::Localizer() const {
    // Calling an empty std::function would throw the less telling bad_function_call.
    if (!localizer_)
        throw std::logic_error("the sign stage files its signs without a localizer");
    return localizer_();
}

} // namespace recognition
