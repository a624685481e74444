// Page-image speed: loading, normalising and measuring the skew of a 300-dpi Letter page, and turning it.
// Run by hand from a Release build: build-release/bench/bench_images_bench
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/Rotation.h"
#include "tests/images/SyntheticPage.h"

#include <QDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace images;

namespace {

constexpr int kLetterWidth = 2550;  // 8.5 inches at 300 dpi
constexpr int kLetterHeight = 3300; // 11 inches
constexpr int kDpi = 300;

TPageImage* LetterPage() {
    bvtest::StaffPageSpec layout;
    layout.width = kLetterWidth;
    layout.height = kLetterHeight;
    layout.dpi = kDpi;
    layout.slope = 0.008;
    layout.spacing = 24;
    layout.thickness = 3;
    layout.staffTops = bvtest::EvenStaves(300, 260, kLetterHeight);
    return bvtest::MakeStaffPage(layout);
}

// A Group 4 file of the page, written once per process and removed at exit.
const std::string& LetterFile() {
    static const std::string path = [] {
        std::string p =
            QDir::tempPath().toStdString() + "/bv_bench_letter_" + std::to_string(::getpid()) + ".tif";
        TPageImage* page = LetterPage();
        WriteTiffG4(p.c_str(), page);
        FreeImage(page);
        std::atexit([] { std::remove(LetterFile().c_str()); });
        return p;
    }();
    return path;
}

void LoadNormaliseDetectSkew(benchmark::State& state) {
    const std::string& path = LetterFile();
    for (auto _ : state) {
        TImageHandle handle = nullptr;
        LoadPageHandle(path.c_str(), 1, &handle); // loads and normalises
        int spacing = 0;
        benchmark::DoNotOptimize(DetectSkew(handle, true, &spacing, kDpi));
        FreeImageHandle(&handle);
    }
}
BENCHMARK(LoadNormaliseDetectSkew)->Unit(benchmark::kMillisecond);

// An uncompressed grey scan of the page, as a scanner's driver may leave it; written once per process.
const std::string& GreyLetterFile() {
    static const std::string path = [] {
        std::string p =
            QDir::tempPath().toStdString() + "/bv_bench_grey_" + std::to_string(::getpid()) + ".tif";
        TPageImage* page = LetterPage();
        TPageImage grey{};
        CreateImage(&grey, kLetterHeight, kLetterWidth, kKindGrey);
        for (int y = 0; y < kLetterHeight; ++y)
            for (int x = 0; x < kLetterWidth; ++x)
                GetImageRow(&grey, y)[x] = (GetImageRow(page, y)[x >> 3] >> (7 - (x & 7))) & 1 ? 30 : 230;
        WriteTiffUncompressed(p.c_str(), &grey);
        FreeImageData(&grey);
        FreeImage(page);
        std::atexit([] { std::remove(GreyLetterFile().c_str()); });
        return p;
    }();
    return path;
}

// The image view's load: tried as a BMP first, then read as TIFF and thresholded.
void LoadGreyPageAsBlackAndWhite(benchmark::State& state) {
    const std::string& path = GreyLetterFile();
    for (auto _ : state) {
        int code = 0;
        TImageShell* shell = LoadImageShellBinary(path.c_str(), &code, false);
        // Checked rather than passed to DoNotOptimize: with GCC and AddressSanitizer, the library's asm
        // for a pointer can hand back a stack address, and FreeImageShell then reads the stack.
        if (!shell) {
            state.SkipWithError("the grey page did not load");
            return;
        }
        FreeImageShell(shell);
    }
}
BENCHMARK(LoadGreyPageAsBlackAndWhite)->Unit(benchmark::kMillisecond);

void ShearRotateHalfDegree(benchmark::State& state) {
    TPageImage* page = LetterPage();
    Invert(page);
    for (auto _ : state)
        RotateGearImage(&page, (state.iterations() & 1) ? 0.5 : -0.5);
    FreeImage(page);
}
BENCHMARK(ShearRotateHalfDegree)->Unit(benchmark::kMillisecond);

void RotateIntoNewImageHalfDegree(benchmark::State& state) {
    TPageImage* page = LetterPage();
    for (auto _ : state) {
        TPageImage turned{};
        Rotate(&turned, page, 0.5);
        FreeImageData(&turned);
    }
    FreeImage(page);
}
BENCHMARK(RotateIntoNewImageHalfDegree)->Unit(benchmark::kMillisecond);

} // namespace
