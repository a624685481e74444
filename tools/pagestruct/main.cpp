// pagestruct PAGE [--page N] [--png OUT.png]: finds the staves and systems of a page image (TIFF, BMP, or
// PDF through Ghostscript) and prints one tab-separated line per record:
//   stave   index system left right  y1..y5 at the left end  y1..y5 at the middle  y1..y5 at the right end
//   system  index first-stave last-stave
//   skew    degrees (positive when the lines fall to the right)
//   notice  text (a message of the stages, such as the stave limit)
//   barline system x kind first-stave last-stave   (kind: single, double, final, repeat-start, repeat-end,
//           repeat-both)
//   measure system index-in-system left-x right-x
//   stem    stave x top-y bottom-y beam-end side (none, top, bottom, both)
//   head    stave stem x y staff-step filled|open accidental flags marks   (staff step 128 the bottom
//           line, 136 the top; accidental none, natural, flat, double-flat, sharp, double-sharp; flags the
//           stem's flag count; marks none or a comma list such as staccato-below, fermata-above)
// With --png it also draws the page with the found lines (red), ends (green), systems (blue), barlines
// (magenta), measures (orange), stems (cyan, with their beam ends in orange) and heads (purple filled,
// green open).
// Exit status: 0 staves found, 1 no staves found, 2 the page cannot be read, 3 recognition failed.
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/ImageShell.h"
#include "images/PdfToTiff.h"
#include "recognition/RecognitionError.h"
#include "recognition/control/PageRecognizer.h"
#include "tools/pagestruct/BarlineOutput.h"
#include "tools/pagestruct/StemOutput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace recognition;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: pagestruct PAGE [--page N] [--png OUT.png]\n");
    return 2;
}

// A page's stages touch some ten megabytes of fresh memory, and faulting it in one small page at a time
// took a third of a run. The heap is grown once before the page is read, kept to the end (big blocks come
// from it too, and freed ones are used again), and backed by huge pages where the system allows it.
void PrepareHeap() {
    constexpr size_t kHeapBytes = size_t{24} << 20;
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // The largest threshold the allocator takes; a 600-dpi page is some 4 MB.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // Huge pages back only whole, aligned 2 MB ranges that nothing has touched yet. The heap's first range
    // only partly belongs to it, and the allocator writes a block's header before the block, so the break
    // is moved to one small page below a boundary: the header falls in that page, and the range from the
    // boundary on stays untouched until it is advised. The allocator takes the skipped part for another
    // program's and grows on from the break.
    constexpr uintptr_t kSmallPage = 4096;
    const auto start = reinterpret_cast<uintptr_t>(sbrk(0));
    uintptr_t boundary = 0;
    if (start != static_cast<uintptr_t>(-1)) {
        boundary = (start + kSmallPage + kHugePage - 1) & ~(kHugePage - 1);
        if (sbrk(static_cast<intptr_t>(boundary - kSmallPage - start)) == reinterpret_cast<void*>(-1))
            boundary = 0;
    }
    void* block = std::malloc(kHeapBytes);
    if (!block)
        return;
    const uintptr_t from =
        std::max(boundary, (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1));
    const auto to = reinterpret_cast<uintptr_t>(sbrk(0));
    std::free(block);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

void PrintLines(const TStaveRecord& stave, int x) {
    int32_t points[6] = {x};
    CPageRecognizer::GetStaveLinesAtX(points, &stave);
    for (int k = 1; k <= 5; ++k)
        std::printf("\t%d", points[k]);
}

bool WritePng(const images::TPageImage* page, CPageRecognizer& recognizer, const CPageMeasureLines* lines,
              const std::vector<pagestruct::TFoundStem>& stems,
              const std::vector<pagestruct::TFoundHead>& heads, const std::string& path) {
    pagestruct::CPageCanvas canvas(page);
    if (!canvas.IsValid())
        return false;
    const TPageRecord& page_record = recognizer.PageRecord();
    const int pen = std::max(1, recognizer.LineUnit() / 2);
    for (int i = 0; i < page_record.staveCount; ++i) {
        const TStaveRecord& s = page_record.staves[i];
        canvas.SetPen({230, 0, 0}, pen);
        for (int line = 0; line < 5; ++line)
            for (int k = 0; k + 1 < s.sampleCount; ++k)
                canvas.Line(s.samples[k].x, s.samples[k].y[line], s.samples[k + 1].x,
                            s.samples[k + 1].y[line]);
        canvas.SetPen({0, 170, 0}, 2 * pen);
        const TStaveSample& first = s.samples[0];
        const TStaveSample& last = s.samples[std::max(s.sampleCount - 1, 0)];
        canvas.Line(s.left, first.y[0], s.left, first.y[4]);
        canvas.Line(s.right, last.y[0], s.right, last.y[4]);
    }
    canvas.SetPen({0, 60, 230}, 3 * pen);
    for (const TSystemSpan& system : CollectSystems(page_record)) {
        const TStaveRecord& a = page_record.staves[system.first];
        const TStaveRecord& b = page_record.staves[system.last];
        const int x = std::max(0, std::min(a.left, b.left) - 6 * pen);
        canvas.Line(x, a.samples[0].y[0], x, b.samples[0].y[4]);
    }
    if (lines)
        pagestruct::DrawBarlinesAndMeasures(canvas, recognizer, *lines);
    pagestruct::DrawStems(canvas, stems, pen);
    pagestruct::DrawHeads(canvas, heads, pen);
    return canvas.SavePng(path);
}

// Page `number` of a file as a black-and-white page the recogniser reads, or none.
images::TPageImage* LoadBilevelPage(const std::string& path, int number) {
    if (!images::FileExists(path.c_str()))
        return nullptr;
    int code = 0;
    images::TImageShell* shell = images::LoadImageShellBinary(path.c_str(), &code, false);
    if (!shell)
        return nullptr;
    images::TPageImage* page = nullptr;
    if (number <= images::GetShellCount(shell)) {
        const images::TPageImage* source = images::GetShellImage(shell, number - 1);
        page = images::CopyImageRect(source, 0, 0, images::GetImageWidth(source),
                                     images::GetImageHeight(source));
    }
    images::FreeImageShell(shell);
    if (!page)
        return nullptr;
    images::NormalizeBinaryImage(&page, nullptr);
    const images::TBitmapInfoHeader* header = images::GetImageHeader(page);
    if (!header || header->biBitCount >= 2 || header->biCompression != 0) {
        images::FreeImage(page);
        return nullptr;
    }
    return page;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    std::string png;
    int pageNumber = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--page" && i + 1 < argc) {
            pageNumber = std::atoi(argv[++i]);
            if (pageNumber < 1)
                return Usage();
        } else if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
            path = arg;
        } else {
            return Usage();
        }
    }
    if (path.empty())
        return Usage();
    PrepareHeap();
    if (EndsWith(path, ".pdf")) {
        const std::string tiff = images::TiffPathForPdf(path);
        if (!images::ConvertPdfToTiff(path.c_str(), tiff.c_str())) {
            std::fprintf(stderr, "pagestruct: cannot convert %s\n", path.c_str());
            return 2;
        }
        path = tiff;
    }
    const std::unique_ptr<images::TPageImage, void (*)(images::TPageImage*)> loaded(
        LoadBilevelPage(path, pageNumber), images::FreeImage);
    if (!loaded) {
        std::fprintf(stderr, "pagestruct: cannot read page %d of %s\n", pageNumber, path.c_str());
        return 2;
    }
    const images::TPageImage* page = loaded.get();
    CPageRecognizer recognizer;
    int staves = 0;
    std::unique_ptr<CPageMeasureLines> lines;
    std::vector<pagestruct::TFoundStem> stems;
    std::vector<pagestruct::TFoundHead> heads;
    try {
        recognizer.SetPageImage(images::GetImageHeader(page), page->bits);
        staves = recognizer.BuildPageModel(page->bits);
        if (staves > 0) {
            lines = std::make_unique<CPageMeasureLines>(recognizer.PageRecord());
            if (FindBarlinesAndMeasures(recognizer, *lines))
                stems = pagestruct::FindStems(recognizer, &heads);
        }
    } catch (const RecognitionError& error) {
        std::fprintf(stderr, "pagestruct: %s\n", error.what());
        return 3;
    }
    for (const TPageNotice& notice : recognizer.Notices())
        std::printf("notice\t%s\n", notice.text.c_str());
    const TPageRecord& record = recognizer.PageRecord();
    const std::vector<TSystemSpan> systems = CollectSystems(record);
    for (int i = 0; i < record.staveCount; ++i) {
        const TStaveRecord& s = record.staves[i];
        int system = 0;
        for (size_t k = 0; k < systems.size(); ++k)
            if (i >= systems[k].first && i <= systems[k].last)
                system = static_cast<int>(k);
        std::printf("stave\t%d\t%d\t%d\t%d", i, system, s.left, s.right);
        PrintLines(s, s.left);
        PrintLines(s, (s.left + s.right) / 2);
        PrintLines(s, s.right);
        std::printf("\n");
    }
    for (size_t k = 0; k < systems.size(); ++k)
        std::printf("system\t%zu\t%d\t%d\n", k, systems[k].first, systems[k].last);
    if (lines)
        pagestruct::PrintBarlinesAndMeasures(recognizer, *lines);
    pagestruct::PrintStems(stems);
    pagestruct::PrintHeads(heads);
    const int skew = record.skew;
    const double degrees = skew == 0 ? 0.0 : std::atan(1.0 / skew) * 180.0 / M_PI;
    std::printf("skew\t%.3f\n", degrees);
    if (!png.empty() && !WritePng(page, recognizer, lines.get(), stems, heads, png)) {
        std::fprintf(stderr, "pagestruct: cannot write %s\n", png.c_str());
        return 2;
    }
    if (staves == 0) {
        std::fprintf(stderr, "pagestruct: no staves found\n");
        return 1;
    }
    return 0;
}
