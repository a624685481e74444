// OUT ending in .png: one laid-out page drawn as it prints, through the page drawing the score view uses.
#include "tools/zazexport/ZazExport.h"

#include "platform/AtomicFile.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "score/Score.h"

#include <QByteArray>
#include <QImage>
#include <iostream>

int gPngPage = 1;
double gPngDpi = kPngDefaultDpi;

namespace {
// The largest image side drawn: a page of 17 inches at 1200 dpi.
constexpr int kMaxSide = 20400;
} // namespace

int ExportPng(CScore& score, const std::string& path) {
    if (!render::EnsureMusicFontLoaded()) {
        std::cerr << "zazexport: the music font cannot be loaded\n";
        return 1;
    }
    RegisterNotationPainters();
    if (gPngPage > score.GetPageCount()) {
        std::cerr << "zazexport: the score has no page " << gPngPage << " (it has " << score.GetPageCount()
                  << ")\n";
        return 1;
    }
    CPagePicture picture;
    const QImage& image = picture.Draw(score, gPngPage - 1, gPngDpi, kMaxSide);
    if (image.isNull()) {
        std::cerr << "zazexport: page " << gPngPage << " is too large to draw at " << gPngDpi << " dpi\n";
        return 1;
    }
    const QByteArray bytes = EncodePagePng(image);
    if (bytes.isEmpty() ||
        !platform::WriteFileAtomically(path, bytes.constData(), static_cast<size_t>(bytes.size()))) {
        std::cerr << "zazexport: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
