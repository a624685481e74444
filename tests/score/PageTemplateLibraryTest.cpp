// The page-template library file and the unit rules of the page dialogs.
#include "score/PageTemplateLibrary.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Lays out a library file by hand: the version string, a one-byte count, then that many copies of
// one template. Count must therefore stay within 255.
std::vector<uint8_t> FileWithVersion(const std::string& version, int count) {
    CZazWriter w;
    w.WriteString(version);
    w.WriteInt(static_cast<uint32_t>(count), 1);
    CPageFormat f;
    f.SetFromBuiltIn(5);
    f.name = "Mine";
    for (int i = 0; i < count; ++i)
        f.WriteZAZ(w);
    return w.Bytes();
}

TEST(PageTemplateLibrary, DefaultsAreTheTwentyFourBuiltInTemplates) {
    CPageTemplateLibrary lib;
    lib.SetDefaults();
    ASSERT_EQ(lib.Templates().size(), 24u);
    // Lengths are in units of 9144 to the inch: 128016 is 14 inches, 13716 is 1.5 and 6858 is
    // 0.75.
    const CPageFormat& legalLeft = lib.Templates()[10];
    EXPECT_EQ(legalLeft.height, 128016);
    EXPECT_EQ(legalLeft.leftMargin, 13716);
    EXPECT_EQ(legalLeft.rightMargin, 6858);
    const CPageFormat& letterLeft = lib.Templates()[6];
    EXPECT_EQ(letterLeft.rightMargin, 13716);
    EXPECT_EQ(lib.Templates()[16].width, 100584);
    EXPECT_EQ(lib.Templates()[16].topMargin, 22860);
    EXPECT_EQ(lib.Templates()[0].name, "Default Header Page");
    EXPECT_EQ(lib.Templates()[0].kind, 5);
}

TEST(PageTemplateLibrary, ForeignShortAndHostileFilesGiveTheDefaults) {
    CPageTemplateLibrary lib;
    // A refused file does not leave the library empty; the 24 defaults take its place.
    EXPECT_EQ(lib.LoadBytes(FileWithVersion("VER 006", 1)), CPageTemplateLibrary::LoadResult::Foreign);
    EXPECT_EQ(lib.Templates().size(), 24u);
    const std::vector<uint8_t> good = FileWithVersion("VER 007", 3);
    // Every prefix of a good file is refused cleanly, never half read.
    for (size_t n = 0; n < good.size(); ++n) {
        // n starts at 0, so the empty file is covered as well.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_NE(lib.LoadBytes(cut), CPageTemplateLibrary::LoadResult::Loaded) << n;
        EXPECT_EQ(lib.Templates().size(), 24u);
    }
    EXPECT_EQ(lib.LoadBytes(good), CPageTemplateLibrary::LoadResult::Loaded);
    ASSERT_EQ(lib.Templates().size(), 3u);
    EXPECT_EQ(lib.Templates()[2].name, "Mine");
    // A count of 255 over a few bytes of data.
    std::vector<uint8_t> hostile = FileWithVersion("VER 007", 0);
    // With no templates written the count is the last byte, so this changes the count and nothing
    // else.
    hostile.back() = 255;
    EXPECT_EQ(lib.LoadBytes(hostile), CPageTemplateLibrary::LoadResult::Damaged);
}

TEST(PageTemplateLibrary, TheNextSaveWritesTheCurrentVersion) {
    QTemporaryDir dir;
    // The Pages folder does not exist yet in the fresh temporary directory, so Save has to create
    // it.
    const std::string path = dir.filePath("Pages/pages.bvp").toStdString();
    CPageTemplateLibrary lib;
    EXPECT_EQ(lib.Load(path), CPageTemplateLibrary::LoadResult::Missing);
    ASSERT_TRUE(lib.Save(path));
    CPageTemplateLibrary again;
    EXPECT_EQ(again.Load(path), CPageTemplateLibrary::LoadResult::Loaded);
    EXPECT_EQ(again.Bytes(), lib.Bytes());
    const std::vector<uint8_t> bytes = again.Bytes();
    // Two length bytes precede the seven characters of the version, which puts the template count
    // at index 9.
    EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 9), "VER 007");
    EXPECT_EQ(bytes[9], 24);
}

TEST(PageTemplateLibrary, HoldsAtMost255AndRemovesEveryCopy) {
    CPageTemplateLibrary lib;
    lib.SetDefaults();
    CPageFormat mine;
    mine.name = "Mine";
    EXPECT_TRUE(lib.Add(mine));
    EXPECT_TRUE(lib.Add(mine));
    // Equal templates may be added repeatedly, and one call takes out both copies, leaving the 24
    // defaults.
    EXPECT_EQ(lib.RemoveAll(mine), 2);
    // Ends only when Add refuses, after 255 - 24 = 231 further copies; the limit matches the
    // one-byte count in the file.
    while (lib.Add(mine)) {
    }
    EXPECT_EQ(lib.Templates().size(), 255u);
}

TEST(PageUnits, FormatsSpinsAndParses) {
    // The flag selects centimetres, 3600 units each: 6858 / 3600 = 1.905 shows as 1.9. In inches
    // 0.75 rounds to 0.8. Spin positions count tenths.
    EXPECT_EQ(page_units::Format(6858, true), "1.9");
    EXPECT_EQ(page_units::SpinPosition(6858, true), 19);
    EXPECT_EQ(page_units::Format(6858, false), "0.8");
    EXPECT_EQ(page_units::SpinPosition(6858, false), 8);
    int32_t v = 0;
    ASSERT_TRUE(page_units::Parse("1.9", true, v));
    // 1.9 * 3600 is 6840, not the 6858 that was formatted as 1.9, so formatting and parsing again
    // can shift a value.
    EXPECT_EQ(v, 6840);
    ASSERT_TRUE(page_units::Parse("0.75", false, v));
    EXPECT_EQ(v, 6858);
    EXPECT_FALSE(page_units::Parse("abc", false, v));
    // A well-formed number is still refused when its result cannot fit the 32-bit output.
    EXPECT_FALSE(page_units::Parse("1e30", false, v));
}

TEST(PageUnits, OrientationSwapsSizesAndKeepsMargins) {
    CPageFormat f;
    f.SetFromBuiltIn(6); // Letter left page
    f.orientation = CPageFormat::kLandscape;
    page_units::ApplyOrientation(f);
    EXPECT_EQ(f.width, 100584);
    EXPECT_EQ(f.height, 77724);
    EXPECT_EQ(f.rightMargin, 13716);
    f.orientation = CPageFormat::kPortrait;
    page_units::ApplyOrientation(f);
    EXPECT_EQ(f.width, 77724);
    EXPECT_EQ(f.height, 100584);

    CPageFormat custom;
    custom.paperType = CPageFormat::kCustom;
    custom.width = 50000;
    custom.height = 60000;
    custom.orientation = CPageFormat::kPortrait;
    // A4 is 21 by 29.7 cm, hence 75600 by 106920; the custom size is overwritten.
    page_units::ApplyPaperKind(custom, CPageFormat::kA4);
    EXPECT_EQ(custom.width, 75600);
    EXPECT_EQ(custom.height, 106920);
}

} // namespace
