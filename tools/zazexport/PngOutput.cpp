// OUT ending in .png: one laid-out page drawn as it prints, through the page drawing the score view uses.
#include "tools/zazexport/ZazExport.h"

#include "platform/AtomicFile.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "score/Score.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cmath>
#include <iostream>

int gPngPage = 1;
double gPngDpi = kPngDefaultDpi;

namespace {

// Page units per inch.
constexpr double kUnitsPerInch = 9144.0;
// The largest image side drawn: a page of 17 inches at 1200 dpi.
constexpr int64_t kMaxSide = 20400;

} // namespace

int ExportPng(CScore& score, const std::string& path) {
    if (!render::EnsureMusicFontLoaded()) {
        std::cerr << "zazexport: the music font cannot be loaded\n";
        return 1;
    }
    RegisterNotationPainters();
    CPageLayout* page = score.GetPage(gPngPage - 1);
    if (!page) {
        std::cerr << "zazexport: the score has no page " << gPngPage << " (it has " << score.GetPageCount()
                  << ")\n";
        return 1;
    }
    score.RelayoutAllPages();
    CScoreDrawContext context(&score.TextStyles());
    context.zoom = gPngDpi * 100.0 / kUnitsPerInch;
    // As printed: in black.
    context.voiceColouring = false;
    context.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    score.ArrangePages(context);
    const int64_t width = static_cast<int64_t>(std::trunc(page->GetWidth() * context.zoom * 0.01));
    const int64_t height = static_cast<int64_t>(std::trunc(page->GetHeight() * context.zoom * 0.01));
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        std::cerr << "zazexport: a page of " << width << " x " << height << " pixels cannot be drawn\n";
        return 1;
    }
    platform::Bitmap bitmap(static_cast<int>(width), static_cast<int>(height), 0xFFFFFF);
    {
        platform::QtDeviceContext dc(bitmap);
        context.BeginDraw(&dc, true);
        page->Draw(context, nullptr, nullptr);
        context.EndDraw();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap.Image().save(&buffer, "PNG") ||
        !platform::WriteFileAtomically(path, bytes.constData(), static_cast<size_t>(bytes.size()))) {
        std::cerr << "zazexport: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
