// Scanning over SANE: the capability list and its mapping to device options, and real scans from SANE's
// frontend-tester device, configured by the tests' own SANE folder.
#include "images/Scanner.h"
#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "images/ScanRules.h"
#include "tests/support/SaneTestDevice.h"
#include "tests/support/TestEnv.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace images;

namespace {

class ScannerTest : public testing::Test {
protected:
    void SetUp() override {
        // SANE starts once for the whole run, with the tests' own configuration in place before it does.
        bvtest::UseSaneTestDevice();
        SetScannerName({});
        ClearScanCaps();
    }
    void TearDown() override {
        SetScannerUiHook(nullptr);
        ClearScanCaps();
    }
};

// The device's own dialog, scripted: the picture the tester device draws, and how its reads end.
std::string gPicture = "Solid white";
std::string gReadEnd = "Default";
bool ScriptedDeviceDialog(ScanSession& session) {
    return session.SetText("test-picture", gPicture) && session.SetText("read-return-value", gReadEnd);
}

bool IsLoaded(const char* library) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// The library's own folders are searched, never a folder a user could write to.
constexpr const char* kMissingLibrary = "libbrevisto-no-such-scanner-library.so.1";

int SetBits(const TPageImage* page) {
    int set = 0;
    for (int y = 0; y < GetImageHeight(page); ++y)
        for (int x = 0; x < GetImageWidth(page); ++x)
            set += (GetImageRow(page, y)[x >> 3] >> (7 - (x & 7))) & 1;
    return set;
}

} // namespace

// First in the file: no test before it has scanned.
TEST(ScannerLibrary, IsLoadedOnFirstUseOnly) {
    bvtest::Responder().Clear();
    SetScannerLibraryName("");
    EXPECT_FALSE(IsLoaded(kScannerLibrary)) << "loaded before any scan: linked into the program";
    EXPECT_TRUE(IsScannerInstalled());
    EXPECT_FALSE(IsLoaded(kScannerLibrary)) << "loaded by the presence test, which start-up makes";
    ASSERT_TRUE(LoadScannerLibrary()) << kScannerLibrary << " is missing on this machine";
    EXPECT_TRUE(IsLoaded(kScannerLibrary));
    EXPECT_TRUE(LoadScannerLibrary());
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

// Said once to the user; the search finds nothing and each scan fails with the loader's reason.
TEST_F(ScannerTest, AMissingLibraryIsSaidOnceAndScansFailWithItsReason) {
    bvtest::Responder().Clear();
    SetScannerLibraryName(kMissingLibrary);
    EXPECT_FALSE(LoadScannerLibrary());
    EXPECT_TRUE(ListScanners().empty());
    EXPECT_FALSE(IsScanningStarted());
    for (int attempt = 0; attempt < 2; ++attempt) {
        TImageHandle handle = nullptr;
        EXPECT_EQ(AcquireScanImage(false, &handle, false), -1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_NE(LastScanError().find(kMissingLibrary), std::string::npos) << LastScanError();
    }
    const auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(kMissingLibrary), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("scanner library"), std::string::npos) << shown[0].text;
    // The system's library again: scanning works as before.
    SetScannerLibraryName("");
    bvtest::Responder().Clear();
    EXPECT_FALSE(ListScanners().empty());
    EXPECT_TRUE(bvtest::Responder().Messages().empty());
}

TEST(ScanCaps, KindsAddTheirCapabilityAndMapToDeviceOptions) {
    ClearScanCaps();
    struct Case {
        int kind;
        uint16_t capability;
        const char* option;
        const char* fallback;
        int divisor;
    };
    const Case cases[] = {
        {3, kCapContrast, "contrast", nullptr, 10},
        {4, kCapBrightness, "brightness", nullptr, 10},
        {5, kCapXResolution, "x-resolution", "resolution", 1},
        {6, kCapYResolution, "y-resolution", "resolution", 1},
        {7, kCapBitDepth, "depth", nullptr, 1},
    };
    for (const Case& c : cases) {
        AddScanCap(c.kind, 42);
        ASSERT_EQ(ScanCaps().back().capability, c.capability) << c.kind;
        EXPECT_EQ(ScanCaps().back().value, 42);
        const ScanCapMapping* m = MapScanCap(c.capability);
        ASSERT_NE(m, nullptr) << c.kind;
        EXPECT_STREQ(m->options[0], c.option);
        if (c.fallback)
            EXPECT_STREQ(m->options[1], c.fallback);
        else
            EXPECT_EQ(m->options[1], nullptr);
        EXPECT_EQ(m->divisor, c.divisor);
    }
    const size_t before = ScanCaps().size();
    AddScanCap(2, 1);
    AddScanCap(8, 1);
    EXPECT_EQ(ScanCaps().size(), before); // other kinds add nothing
    SetScanFrame(0, 0, 8.5, 11);
    EXPECT_EQ(ScanCaps().back().capability, kCapFrame);
    EXPECT_EQ(MapScanCap(kCapFrame), nullptr);
    ClearScanCaps();
}

TEST(ScanCaps, NearestAllowedValue) {
    ScanConstraint range{ScanConstraint::kRange, 50, 600, 25, {}};
    ScanConstraint list{ScanConstraint::kList, 0, 0, 0, {75, 150, 300, 600}};
    ScanConstraint none;
    struct Case {
        const ScanConstraint* c;
        double wanted, expected;
    };
    for (Case k :
         {Case{&range, 10, 50}, Case{&range, 700, 600}, Case{&range, 310, 300}, Case{&range, 315, 325},
          Case{&list, 200, 150}, Case{&list, 1000, 600}, Case{&list, 300, 300}, Case{&none, 123, 123}})
        EXPECT_EQ(NearestAllowed(*k.c, k.wanted), k.expected) << k.wanted;
}

TEST(ScanCaps, FrameCropCutsTheRequestedFrameOutOfTheTakenOne) {
    // A device that took a right edge of 9 inches for 8.5: the page is cut back to the width asked.
    const double requested[4] = {0, 0, 8.5, 11};
    const double actual[4] = {0, 0, 9, 11};
    int r[4];
    FrameCrop(2700, 3300, requested, actual, r);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 2550);
    EXPECT_EQ(r[3], 3300);
}

TEST_F(ScannerTest, TheTesterDeviceIsFoundAndSelectable) {
    EXPECT_TRUE(IsScannerInstalled());
    const std::vector<ScannerInfo> devices = ListScanners();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().name, "test:0");
}

TEST_F(ScannerTest, BlackAndWhiteScanAt300DpiGivesANormalisedPageOfTheScanArea) {
    gPicture = "Solid white";
    gReadEnd = "Default";
    SetScannerUiHook(&ScriptedDeviceDialog);
    AddScanCap(kScanCapXRes, 300);
    AddScanCap(kScanCapYRes, 300);
    TImageHandle handle = nullptr;
    ASSERT_EQ(AcquireScanImage(true, &handle, false), 0) << LastScanError();
    ASSERT_TRUE(ImageHandleHasImage(handle));
    const TPageImage* page = *handle;
    EXPECT_EQ(GetImageBitCount(page), 1);
    // The tester's default area is 80 x 100 mm.
    EXPECT_NEAR(GetImageWidth(page), 80 / 25.4 * 300, 1.0);
    EXPECT_NEAR(GetImageHeight(page), 100 / 25.4 * 300, 1.0);
    EXPECT_EQ(GetImageResolutionX(page), int(DpiToPelsPerMeter(300) / kPelsPerMeterPerDpi));
    // Normalised: the white paper is the set majority, palette entry 0 white.
    EXPECT_EQ(SetBits(page), GetImageWidth(page) * GetImageHeight(page));
    EXPECT_EQ(GetImagePalette(page)[0].rgbRed, 255);
    EXPECT_EQ(GetImagePalette(page)[1].rgbRed, 0);
    EXPECT_TRUE(ScanCaps().empty());
    FreeImageHandle(&handle);
}

TEST_F(ScannerTest, FrameIsCutToWhatWasAsked) {
    gPicture = "Solid white";
    gReadEnd = "Default";
    SetScannerUiHook(&ScriptedDeviceDialog);
    AddScanCap(kScanCapXRes, 100);
    AddScanCap(kScanCapYRes, 100);
    // Two by one inch: the device steps by whole millimetres and takes 51 x 25 mm.
    SetScanFrame(0, 0, 2, 1);
    TImageHandle handle = nullptr;
    ASSERT_EQ(AcquireScanImage(true, &handle, true), 0) << LastScanError();
    EXPECT_NEAR(GetImageWidth(*handle), 200, 1.0);
    EXPECT_NEAR(GetImageHeight(*handle), 100, 2.0);
    FreeImageHandle(&handle);
}

TEST_F(ScannerTest, FeederPageIsWrittenAsGroup4InFilePolarity) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("~scantmp.tif").toStdString();
    gPicture = "Solid black";
    gReadEnd = "Default";
    SetScannerUiHook(&ScriptedDeviceDialog);
    AddScanCap(kScanCapXRes, 100);
    AddScanCap(kScanCapYRes, 100);
    ASSERT_EQ(AcquireScanToFile(path.c_str(), true, true), 0) << LastScanError();
    int code = 0;
    TImageShell* shell = LoadImageShell(path.c_str(), &code);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(code, kSaveTiffG4);
    ASSERT_EQ(GetShellCount(shell), 1);
    const TPageImage* page = GetShellImage(shell, 0);
    EXPECT_EQ(SetBits(page), GetImageWidth(page) * GetImageHeight(page)); // all ink
    FreeImageShell(shell);
}

// The failed scan's cancel stops the tester device's reader thread asynchronously, now and then inside
// an allocation: the allocator's lock stays held and the leak check at exit would wait for it forever.
// The scan runs in a child that ends without that check.
TEST_F(ScannerTest, ADeviceFailingMidScanGivesItsStatusText) {
    gPicture = "Solid white";
    gReadEnd = "SANE_STATUS_JAMMED";
    SetScannerUiHook(&ScriptedDeviceDialog);
    EXPECT_EXIT(
        {
            TImageHandle handle = nullptr;
            const bool failed = AcquireScanImage(true, &handle, false) == -1 && handle == nullptr;
            std::fprintf(stderr, "error: %s\n", LastScanError().c_str());
            std::fflush(stderr);
            std::_Exit(failed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "error: Document feeder jammed\n");
}

TEST_F(ScannerTest, AMissingDeviceFailsWithSanesReason) {
    SetScannerName("test:99");
    AddScanCap(kScanCapXRes, 300);
    TImageHandle handle = nullptr;
    EXPECT_EQ(AcquireScanImage(false, &handle, false), -1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(LastScanError().empty());
    EXPECT_EQ(ScanCaps().size(), 1u); // kept for another try
}

TEST(ScanRules, ResolutionSuggestionsAndSliderSteps) {
    EXPECT_EQ(SuggestFromPrescan(20, 350), 150); // 110, raised to the least
    EXPECT_EQ(SuggestFromPrescan(0, 350), 350);
    EXPECT_EQ(SuggestFromPrescan(5, 350), 460);
    EXPECT_EQ(SuggestFromScan(300, 30), 230);
    EXPECT_EQ(SuggestFromScan(300, 25), 0); // within 23 +- 4
    EXPECT_EQ(SuggestFromScan(300, 10), 600);
    EXPECT_EQ(ResolutionPageStep(212, true), 225);
    EXPECT_EQ(ResolutionPageStep(212, false), 200);
    EXPECT_EQ(ResolutionPageStep(150, false), 150);
}

TEST(ScanRules, CropRectangleBecomesAFrameInInches) {
    double frame[4];
    CropToFrame(false, 1, 1, 5, 5, 100, 100, 1, frame);
    EXPECT_EQ(frame[2], kWholeScanArea);
    // A 100 x 200 preview of a 2 x 4 inch page at reduction 2: its right half, top quarter.
    CropToFrame(true, 50, 0, 100, 50, 100, 200, 2, frame);
    EXPECT_DOUBLE_EQ(frame[0], 1.0);
    EXPECT_DOUBLE_EQ(frame[1], 0.0);
    EXPECT_DOUBLE_EQ(frame[2], 2.0);
    EXPECT_DOUBLE_EQ(frame[3], 1.0);
    // Edges beyond the page are kept on it.
    CropToFrame(true, -20, -20, 140, 260, 100, 200, 2, frame);
    EXPECT_DOUBLE_EQ(frame[0], 0.0);
    EXPECT_DOUBLE_EQ(frame[3], 4.0);
}

// SANE's frontend-tester device loses a read buffer of its reader thread now and then; that leak is the
// device's, not ours, and must not hide ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsane-test.so\n";
}
