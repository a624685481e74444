#include "render/PagePicture.h"

#include "platform/QtDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "score/Score.h"

#include <cmath>

namespace {
// Page units per inch.
constexpr double kUnitsPerInch = 9144.0;
} // namespace

QImage DrawScorePage(CScore& score, int index, double dpi, int maxSide) {
    CPageLayout* page = score.GetPage(index);
    if (!page || !(dpi > 0))
        return {};
    // Rows draw through the hit rectangles they build from their measures. Only this page's: one page of a
    // long score must not cost the whole score.
    page->RelayoutAll(false);
    CScoreDrawContext context(&score.TextStyles());
    // Page numbers, part names, lyrics and the text-symbol fonts follow the document's preferences.
    context.SetDocument(score.GetDocumentPreferences());
    context.zoom = dpi * 100.0 / kUnitsPerInch;
    // As printed: in black.
    context.voiceColouring = false;
    // As printed every page stands at the origin, so this page alone is placed.
    context.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    page->Arrange(context);
    const double width = std::trunc(page->GetWidth() * context.zoom * 0.01);
    const double height = std::trunc(page->GetHeight() * context.zoom * 0.01);
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return {};
    platform::Bitmap bitmap(static_cast<int>(width), static_cast<int>(height), 0xFFFFFF);
    {
        platform::QtDeviceContext dc(bitmap);
        context.BeginDraw(&dc, true);
        page->Draw(context, nullptr, nullptr);
        context.EndDraw();
    }
    return std::move(bitmap.Image());
}
