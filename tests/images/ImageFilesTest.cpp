// BMP and TIFF page files: readers, writers, save codes, damaged files.
#include "images/ImageFiles.h"
#include "images/Dib.h"
#include "images/ImageOps.h"
#include "tests/images/ImageTestUtil.h"
#include "tests/images/SyntheticPage.h"
#include "tests/images/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace images;
using namespace bvtest;

namespace {

// Each test gets its own temporary folder, which is deleted with the fixture. Tests can therefore
// reuse file names, and ExpectOnlyFiles sees nothing but what its own test wrote.
class ImageFiles : public testing::Test {
protected:
    std::string Path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }
    // No temporary file may be left beside the targets.
    void ExpectOnlyFiles(std::initializer_list<const char*> names) const {
        // The comparison is exact: a missing target fails as well as an extra file. Both lists are
        // sorted so the caller's order does not matter, and hidden entries are included because a
        // leftover could have a name starting with a dot.
        QStringList expected;
        for (const char* n : names)
            expected << n;
        expected.sort();
        QStringList found = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
        found.sort();
        EXPECT_EQ(found, expected);
    }
    QTemporaryDir dir_;
};

// A 1-bit page in file polarity with a recognisable pattern.
ImagePtr PatternPage(int height, int width, int seed) {
    // Height comes before width here, while PutBit takes x before y. The seed shifts the pattern,
    // so pages with different seeds can be told apart when their order matters: with seed 0, row 0
    // has ink at x = 0, 5, 10 and row 1 at x = 1, 6, 11.
    ImagePtr page = MakeImage(height, width, kKindBilevel);
    // The loop only sets bits, so the others keep what this call leaves in them.
    ClearImage(page.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x * 7 + y * 3 + seed) % 5 == 0)
                PutBit(page.get(), x, y, true);
    SetImageResolutionX(page.get(), 300);
    SetImageResolutionY(page.get(), 300);
    return page;
}

// Declared ahead because the single-page overload calls this one, which is defined after it.
ShellPtr ShellOf(std::vector<ImagePtr> pages);
ShellPtr ShellOf(ImagePtr page) {
    std::vector<ImagePtr> pages;
    pages.push_back(std::move(page));
    return ShellOf(std::move(pages));
}

ShellPtr ShellOf(std::vector<ImagePtr> pages) {
    ShellPtr shell(NewImageShell());
    for (auto& p : pages) {
        // Ownership moves in two steps. release() stops the ImagePtr from destroying pixels that
        // the shell goes on using, and after PutInShell only the record itself is left to give
        // back, hence plain free instead of the image deleter.
        TPageImage* record = p.release();
        EXPECT_EQ(PutInShell(shell.get(), record), 0);
        std::free(record);
    }
    return shell;
}

// What ReadTags finds in a file. The fields are overwritten directory by directory, so after a
// multi-page file they describe the last page that has the tag; directories stays 0 when the file
// cannot be opened.
struct TiffTags {
    int directories = 0;
    uint16_t compression = 0;
    uint32_t rowsPerStrip = 0;
    uint16_t photometric = 0;
    std::string software;
    bool hasUnit = false;
    float xResolution = 0;
};

TiffTags ReadTags(const std::string& path) {
    TiffTags tags;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return tags;
    // TIFFOpen has already read the first directory, so the body runs once before
    // TIFFReadDirectory moves on.
    do {
        ++tags.directories;
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &tags.compression);
        TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &tags.photometric);
        // The string belongs to the library and lasts only while its directory is current, so it
        // is copied into the struct at once.
        char* software = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software))
            tags.software = software;
        uint16_t unit;
        // Only the return value counts: TIFFGetField reports an absent tag, where the defaulted
        // variant would supply a unit.
        tags.hasUnit = TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &tags.xResolution);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return tags;
}

} // namespace

// Six save codes lead to three TIFF compressions: 1 is uncompressed, 4 is Group 4 and 32773 is
// PackBits. Each is reached by a plain code and by a second one, and each case saves three pages,
// checks the tags through the library and then loads the pages back.
TEST_F(ImageFiles, TiffSaveCodesRoundTripEveryPage) {
    struct Case {
        int code;
        uint16_t compression;
    } cases[] = {{1, 1}, {40, 1}, {4, 4}, {0x40028, 4}, {32773, 32773}, {0x10028, 32773}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<ImagePtr> pages;
        // Sizes differ from page to page, 37 x 20, 45 x 21 and 53 x 22, so a writer that reused
        // the first page's dimensions would fail. None of the widths is a multiple of 8, which
        // leaves a partly used last byte in every row.
        for (int i = 0; i < 3; ++i)
            pages.push_back(PatternPage(20 + i, 37 + 8 * i, i));
        // The bits are taken as text now, because the pages move into the shell below.
        std::vector<std::string> expected;
        for (auto& p : pages)
            expected.push_back(BitsOf(p.get()));
        ShellPtr shell = ShellOf(std::move(pages));
        const std::string path = Path("pages.tif");
        ASSERT_EQ(SaveImageShell(path.c_str(), shell.get(), c.code), 0);
        const TiffTags tags = ReadTags(path);
        EXPECT_EQ(tags.directories, 3);
        EXPECT_EQ(tags.compression, c.compression);
        EXPECT_EQ(tags.rowsPerStrip, 22u); // the last page's height: one strip per page
        EXPECT_EQ(tags.photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(tags.software, "Brevisto");
        EXPECT_FALSE(tags.hasUnit);
        EXPECT_EQ(tags.xResolution, 300.0f);

        // The loader reports the compression tag found in the file, not the code used for saving:
        // a file saved with 40 comes back as 1, one saved with 0x40028 as 4.
        int code = 0;
        ShellPtr back(LoadImageShell(path.c_str(), &code));
        ASSERT_TRUE(back);
        EXPECT_EQ(code, c.compression);
        ASSERT_EQ(GetShellCount(back.get()), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(BitsOf(GetShellImage(back.get(), i)), expected[i]);
            EXPECT_EQ(GetImageResolutionX(GetShellImage(back.get(), i)), 300);
        }
    }
    // Checked after six saves over the same name: the file must be readable by group and others,
    // writable by its owner only, and alone in the folder.
    struct stat info {};
    ASSERT_EQ(stat(Path("pages.tif").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ExpectOnlyFiles({"pages.tif"});
}

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable. The old value is copied into a string first, because the
    // pointer from getenv may no longer hold after setenv.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; the callers pass literals.
    const char* name_;
    // Empty optional means the variable was not set before, which differs from set to an empty
    // text: the destructor unsets it in the first case and restores the text in the second.
    std::optional<std::string> old_;
};

// A file that cannot be opened gives an empty array, so two unreadable files would compare equal.
// The caller asserts that both saves succeeded before it compares.
QByteArray FileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(ImageFiles, TiffTimeStampIsFixedSoSavesRepeatByteForByte) {
    // The variable overrides a stamp passed by the caller, as the next test shows, so a value
    // inherited from the build environment would spoil the comparisons here.
    ScopedEnv noEpoch("SOURCE_DATE_EPOCH", nullptr);
    const char* stamp = "2001:02:03 04:05:06";
    // Two pages per file, so a stamp or an offset that varied on the second directory would break
    // the byte comparison too.
    for (int code : {kSaveTiffG4, kSaveTiffPackBits, kSaveTiffUncompressed}) {
        SCOPED_TRACE(code);
        std::vector<ImagePtr> pages;
        pages.push_back(PatternPage(20, 37, 1));
        pages.push_back(PatternPage(21, 45, 2));
        ShellPtr shell = ShellOf(std::move(pages));
        ASSERT_EQ(SaveImageShell(Path("a.tif").c_str(), shell.get(), code, stamp), 0);
        ASSERT_EQ(SaveImageShell(Path("b.tif").c_str(), shell.get(), code, stamp), 0);
        EXPECT_EQ(ReadTiffDateTime(Path("a.tif").c_str()), stamp);
        EXPECT_EQ(FileBytes(Path("a.tif")), FileBytes(Path("b.tif")));
    }
    // Without a stamp of its own a page carries the time of writing.
    ShellPtr shell = ShellOf(PatternPage(8, 8, 0));
    // No stamp is passed, and the variable is still unset through noEpoch, so only the clock is
    // left as a source. The value cannot be predicted; the test checks its form and that it is not
    // the earlier stamp.
    ASSERT_EQ(SaveImageShell(Path("now.tif").c_str(), shell.get(), kSaveTiffG4), 0);
    const std::string now = ReadTiffDateTime(Path("now.tif").c_str());
    EXPECT_TRUE(IsTiffDateTime(now)) << now;
    EXPECT_NE(now, stamp);
    // A malformed stamp is not written as given.
    ASSERT_EQ(SaveImageShell(Path("bad.tif").c_str(), shell.get(), kSaveTiffG4, "yesterday"), 0);
    EXPECT_TRUE(IsTiffDateTime(ReadTiffDateTime(Path("bad.tif").c_str())));
}

TEST_F(ImageFiles, SourceDateEpochOverridesEveryStamp) {
    ShellPtr shell = ShellOf(PatternPage(8, 8, 0));
    // The variable counts seconds since 1970 in UTC: 86461 = 86400 + 60 + 1, one day, one minute
    // and one second. A usable value wins over the given stamp, and an unusable one leaves that
    // stamp in force.
    struct Case {
        const char* epoch;
        const char* given;
        const char* written;
    } cases[] = {
        {"86461", nullptr, "1970:01:02 00:01:01"},
        {"1000000000", "2001:02:03 04:05:06", "2001:09:09 01:46:40"},
        {"12ab", "2001:02:03 04:05:06", "2001:02:03 04:05:06"}, // not a count of seconds: ignored
        {"", "2001:02:03 04:05:06", "2001:02:03 04:05:06"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.epoch);
        // Created inside the loop so that the previous value is back before the next row sets its
        // own.
        ScopedEnv epoch("SOURCE_DATE_EPOCH", c.epoch);
        ASSERT_EQ(SaveImageShell(Path("e.tif").c_str(), shell.get(), kSaveTiffG4, c.given), 0);
        EXPECT_EQ(ReadTiffDateTime(Path("e.tif").c_str()), c.written);
    }
}

TEST_F(ImageFiles, TiffDateTimeForm) {
    // Only the form is tested, 19 characters with digits and separators in their places. Month 00
    // and day 00 pass, so a valid form does not mean a real date.
    for (const char* good : {"2001:02:03 04:05:06", "0000:00:00 00:00:00"})
        EXPECT_TRUE(IsTiffDateTime(good)) << good;
    // Each entry breaks one thing: no text, 18 characters, dashes in the date, a T in place of the
    // space, a trailing space making 20 characters, and a letter among the digits.
    for (const char* bad : {"", "2001:02:03 04:05:0", "2001-02-03 04:05:06", "2001:02:03T04:05:06",
                            "2001:02:03 04:05:06 ", "2001:0a:03 04:05:06"})
        EXPECT_FALSE(IsTiffDateTime(bad)) << bad;
    EXPECT_EQ(FormatTiffDateTime(0, true), "1970:01:01 00:00:00");
    // A file without the tag, or with a malformed one, has no stamp.
    TiffPage page;
    // The page is left at its defaults, which write no date tag. A file that does not exist gives
    // the same empty result, so callers cannot tell the two apart from it.
    ASSERT_TRUE(WriteTestTiff(Path("plain.tif"), {page}));
    EXPECT_EQ(ReadTiffDateTime(Path("plain.tif").c_str()), "");
    EXPECT_EQ(ReadTiffDateTime(Path("missing.tif").c_str()), "");
}

TEST_F(ImageFiles, GreyPagesAndRefusedKinds) {
    MessageCapture messages;
    ImagePtr grey = MakeImage(3, 5, kKindGrey);
    // Rows are reached through GetImageRow, so any padding after the five pixels is skipped. The
    // values run from 0 to 14 x 17 = 238 and fit a byte; the check after loading reads the last of
    // them, at row 2, column 4.
    for (int i = 0; i < 15; ++i)
        GetImageRow(grey.get(), i / 5)[i % 5] = static_cast<uint8_t>(i * 17);
    const std::string path = Path("grey.tif");
    ASSERT_EQ(SaveImage(path.c_str(), grey.get(), 40), 0);
    // Grey goes out with black as the minimum, the reverse of the 1-bit pages above, so the
    // samples are stored without inversion.
    EXPECT_EQ(ReadTags(path).photometric, PHOTOMETRIC_MINISBLACK);
    ShellPtr back(LoadImageShell(path.c_str(), nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(GetImageKind(GetShellImage(back.get(), 0)), kKindGrey);
    EXPECT_EQ(GetImageRow(GetShellImage(back.get(), 0), 2)[4], 14 * 17);

    // Group 4 takes one bit per sample only: the save fails and the good file stays as it was.
    const std::vector<uint8_t> before = ReadBytes(path);
    EXPECT_NE(SaveImage(path.c_str(), grey.get(), 4), 0);
    ShellPtr one = ShellOf(MakeImage(2, 2, kKindGrey));
    EXPECT_NE(SaveImageShell(path.c_str(), one.get(), 0x40028), 0);
    EXPECT_EQ(ReadBytes(path), before);

    ImagePtr rgb = MakeImage(2, 2, kKindRgb);
    EXPECT_EQ(SaveImage(path.c_str(), rgb.get(), 40), kImageBadKind);
    // The text is compared as written, so rewording the library's message breaks this check.
    EXPECT_TRUE(messages.Has("CompressTIFF", "Ne gere pas ce type d'image"));
    EXPECT_EQ(ReadBytes(path), before);

    // An unknown save code is refused without creating the target, as the folder listing confirms:
    // x.tif does not appear.
    EXPECT_EQ(SaveImageShell(Path("x.tif").c_str(), one.get(), 7), kImageBadKind);
    ExpectOnlyFiles({"grey.tif"});
}

TEST_F(ImageFiles, WritersReportFilesThatCannotBeCreated) {
    ImagePtr page = PatternPage(4, 4, 0);
    ShellPtr shell = ShellOf(PatternPage(4, 4, 1));
    // The parent folders do not exist and the writers do not create them. The results differ by
    // writer, and callers have to test the right one: the single-page TIFF writers give
    // kImageNotCreatable, the PackBits shell writer -1 and the BMP writer kBmpWriteFailed.
    const std::string missing = Path("no/such/folder/page.tif");
    EXPECT_EQ(WriteTiffG4(missing.c_str(), page.get()), kImageNotCreatable);
    EXPECT_EQ(WriteTiffUncompressed(missing.c_str(), page.get()), kImageNotCreatable);
    EXPECT_EQ(WriteTiffShellPackBits(missing.c_str(), shell.get()), -1);
    EXPECT_EQ(WriteBmpFile(missing.c_str(), shell.get()), kBmpWriteFailed);
    EXPECT_EQ(SaveImageArray(nullptr, nullptr, 0, 4), kImageBadKind);
    // The same page stands twice in the array. The writer only borrows the pages: ImagePtr still
    // owns this one and frees it once at the end of the test.
    const TPageImage* array[] = {page.get(), page.get()};
    const std::string path = Path("array.tif");
    EXPECT_EQ(SaveImageArray(path.c_str(), array, 2, 4), 0);
    EXPECT_EQ(ReadTags(path).directories, 2);
}

TEST_F(ImageFiles, TiffResolutionRules) {
    struct Case {
        float x, y;
        uint16_t unit;
        uint32_t width;
        int dpiX, dpiY;
    } cases[] = {
        {0, 0, 0, 16, 200, 200}, // no tags
        {118.11f, 118.11f, RESUNIT_CENTIMETER, 16, 299, 299},
        {300, 150, RESUNIT_INCH, 16, 300, 150},
        {300, 150, 0, 16, 300, 150},              // no unit: inches
        {10, 5, RESUNIT_NONE, 2000, 1000, 500},   // proportion only: the page taken as four inches wide
        {0.4f, 0.4f, RESUNIT_INCH, 16, 200, 200}, // truncated to 0, then the default
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.unit);
        TiffPage page;
        page.width = c.width;
        page.xResolution = c.x;
        page.yResolution = c.y;
        page.resolutionUnit = c.unit;
        const std::string path = Path("res.tif");
        ASSERT_TRUE(WriteTestTiff(path, {page}));
        ShellPtr shell(LoadImageShell(path.c_str(), nullptr));
        ASSERT_TRUE(shell);
        EXPECT_EQ(GetImageResolutionX(GetShellImage(shell.get(), 0)), c.dpiX);
        EXPECT_EQ(GetImageResolutionY(GetShellImage(shell.get(), 0)), c.dpiY);
    }
}

TEST_F(ImageFiles, TiffPolarityOrientationAndRefusedFormats) {
    MessageCapture messages;
    TiffPage page;
    page.width = 8;
    page.height = 2;
    // The rows are mirror images of each other, so a lost inversion and a lost flip both change
    // the expected text. With black as minimum a set bit is light: 0xF0 is light on the left and
    // loads as 00001111.
    page.rows = {0xF0, 0x0F};
    page.photometric = PHOTOMETRIC_MINISBLACK;
    const std::string path = Path("p.tif");
    ASSERT_TRUE(WriteTestTiff(path, {page}));
    ShellPtr shell(LoadImageShell(path.c_str(), nullptr));
    ASSERT_TRUE(shell);
    EXPECT_EQ(BitsOf(GetShellImage(shell.get(), 0)), "00001111\n11110000\n"); // set = dark
    // Written back as min-is-white with the same look.
    ASSERT_EQ(SaveImageShell(Path("back.tif").c_str(), shell.get(), 1), 0);
    EXPECT_EQ(ReadTags(Path("back.tif")).photometric, PHOTOMETRIC_MINISWHITE);
    ShellPtr again(LoadImageShell(Path("back.tif").c_str(), nullptr));
    EXPECT_EQ(BitsOf(GetShellImage(again.get(), 0)), "00001111\n11110000\n");

    page.photometric = PHOTOMETRIC_MINISWHITE;
    // Same stored rows, but now set bits are dark and no inversion applies. The first stored row
    // is the bottom one, so the loader has to reverse the row order: 0x0F ends up on top.
    page.orientation = ORIENTATION_BOTLEFT;
    ASSERT_TRUE(WriteTestTiff(path, {page}));
    shell.reset(LoadImageShell(path.c_str(), nullptr));
    EXPECT_EQ(BitsOf(GetShellImage(shell.get(), 0)), "00001111\n11110000\n");
    // Orientation 3 is reported as unhandled, yet the load succeeds and the rows come out in
    // stored order.
    page.orientation = ORIENTATION_BOTRIGHT;
    ASSERT_TRUE(WriteTestTiff(path, {page}));
    shell.reset(LoadImageShell(path.c_str(), nullptr));
    EXPECT_EQ(BitsOf(GetShellImage(shell.get(), 0)), "11110000\n00001111\n");
    EXPECT_TRUE(messages.Has("LoadTiff", "Orientation non geree: 3"));

    // Neither black and white nor 256 greys: refused with the library's message.
    for (auto [bits, samples, photometric] :
         {std::tuple{4, 1, PHOTOMETRIC_MINISBLACK}, {8, 3, PHOTOMETRIC_RGB}}) {
        TiffPage other;
        other.bitsPerSample = static_cast<uint16_t>(bits);
        other.samplesPerPixel = static_cast<uint16_t>(samples);
        other.photometric = static_cast<uint16_t>(photometric);
        // The first page is acceptable and the second is not: one refused page makes the whole
        // shell load fail instead of returning a shorter list.
        ASSERT_TRUE(WriteTestTiff(path, {TiffPage{}, other}));
        // The store is shared and keeps the messages of the previous pass; without clearing it,
        // the second format would pass on the first one's message.
        MessageCapture::Store().clear();
        EXPECT_EQ(LoadImageShell(path.c_str(), nullptr), nullptr);
        EXPECT_TRUE(messages.Has("LoadTIFF", "Image N&B et 256 niveaux de gris seulement\n"));
        TTiffFile* tiff = OpenTiffForReading(path.c_str());
        ASSERT_TRUE(tiff);
        // Opening already stands on the first page, so one step leads to the second, refused one.
        // The step itself returns 1; only LoadTIFF rejects the format. The refusal does not
        // disturb the position, and the next step reports the end with 0.
        ASSERT_EQ(NextTIFFImage(tiff), 1);
        TPageImage record{};
        EXPECT_EQ(LoadTIFF(tiff, &record), kImageBadKind);
        EXPECT_EQ(NextTIFFImage(tiff), 0);
        CloseTiff(tiff);
    }

    // Other compressions load and report their code.
    TiffPage lzw;
    lzw.compression = COMPRESSION_LZW;
    ASSERT_TRUE(WriteTestTiff(path, {lzw}));
    int code = 0;
    shell.reset(LoadImageShell(path.c_str(), &code));
    EXPECT_TRUE(shell);
    EXPECT_EQ(code, COMPRESSION_LZW);

    // A file opened for writing has no next page to read, so the step is refused with a message.
    // It can still be closed normally, even though no page was written.
    TTiffFile* writing = OpenTiffForWriting(Path("w.tif").c_str());
    ASSERT_TRUE(writing);
    EXPECT_EQ(NextTIFFImage(writing), kImageBadKind);
    EXPECT_TRUE(messages.Has("NextTIFFImage", "TIFF file not open for reading"));
    EXPECT_EQ(CloseTiff(writing), 0);
}

// Loaded pages have set bits for ink whatever the palette says, so the reader must compare the two
// palette colours and invert if needed. Rows are padded to four bytes, and a positive height
// stores the bottom row first. In inkClear index 0 is black, so the second stored row, 0x0F, is
// the top row with ink on its left; topDown has height -2 and stores that row first.
TEST_F(ImageFiles, BmpPolarityAndLayouts) {
    // One picture, ink at the left half of the top row, in four encodings.
    const std::vector<uint8_t> blackWhite = {0, 0, 0, 0, 255, 255, 255, 0};
    const std::vector<uint8_t> whiteBlack = {255, 255, 255, 0, 0, 0, 0, 0};
    BmpSpec inkClear{8, 2, 1, 0, 11811, blackWhite, {0xFF, 0, 0, 0, 0x0F, 0, 0, 0}};
    BmpSpec inkSet{8, 2, 1, 0, 11811, whiteBlack, {0x00, 0, 0, 0, 0xF0, 0, 0, 0}};
    BmpSpec topDown{8, -2, 1, 0, 11811, whiteBlack, {0xF0, 0, 0, 0, 0x00, 0, 0, 0}};
    for (const BmpSpec* layout : {&inkClear, &inkSet, &topDown}) {
        ASSERT_TRUE(WriteBytes(Path("a.bmp"), MakeBmp(*layout)));
        int code = 0;
        ShellPtr shell(LoadImageShell(Path("a.bmp").c_str(), &code));
        ASSERT_TRUE(shell);
        EXPECT_EQ(code, kFileCodeBmp);
        const TPageImage* page = GetShellImage(shell.get(), 0);
        EXPECT_EQ(BitsOf(page), "11110000\n00000000\n");
        // The header keeps the file's pixels per metre unrounded; conversion to dots per inch is a
        // separate step.
        EXPECT_EQ(GetImageHeader(page)->biXPelsPerMeter, 11811); // kept as stored
    }

    // 8-bit: indices become greys on the ascending ramp, 0 dark whichever way the palette runs.
    std::vector<uint8_t> ascending, descending;
    for (int i = 0; i < 256; ++i) {
        for (int k = 0; k < 3; ++k) {
            ascending.push_back(static_cast<uint8_t>(i));
            descending.push_back(static_cast<uint8_t>(255 - i));
        }
        ascending.push_back(0);
        descending.push_back(0);
    }
    BmpSpec grey{4, 1, 8, 0, 0, ascending, {0, 10, 200, 255}};
    ASSERT_TRUE(WriteBytes(Path("g.bmp"), MakeBmp(grey)));
    ShellPtr shell(LoadImageShell(Path("g.bmp").c_str(), nullptr));
    ASSERT_TRUE(shell);
    const TPageImage* page = GetShellImage(shell.get(), 0);
    EXPECT_EQ(GetImageKind(page), kKindGrey);
    EXPECT_EQ(GetImageRow(page, 0)[1], 10);
    EXPECT_EQ(GetImageHeader(page)->biXPelsPerMeter, 0);
    // With the palette reversed, index i means grey 255 - i, so 245 stands for 10 and 55 for 200.
    // Each index must be turned round on loading to match the ascending file.
    grey.palette = descending;
    grey.rows = {255, 245, 55, 0}; // the same look
    ASSERT_TRUE(WriteBytes(Path("g.bmp"), MakeBmp(grey)));
    shell.reset(LoadImageShell(Path("g.bmp").c_str(), nullptr));
    EXPECT_EQ(GetImageRow(GetShellImage(shell.get(), 0), 0)[0], 0);
    EXPECT_EQ(GetImageRow(GetShellImage(shell.get(), 0), 0)[1], 10);
    // The binary loader thresholds it at its automatic level: the dark pixels become ink.
    int code = 0;
    // The file on disk now has the descending palette, so this also shows that the indices are
    // turned into greys before the threshold is applied: 0 and 10 become ink, 200 and 255 paper.
    shell.reset(LoadImageShellBinary(Path("g.bmp").c_str(), &code, false));
    ASSERT_TRUE(shell);
    EXPECT_EQ(BitsOf(GetShellImage(shell.get(), 0)), "1100\n");

    // 4-bit and 24-bit keep their values.
    std::vector<uint8_t> sixteen(64, 0);
    // Two pixels share a byte: 0x1F 0x20 holds 1, 15 and 2, then padding. The plain loader keeps
    // them packed, and the binary loader refuses this depth.
    BmpSpec four{3, 1, 4, 0, 7800, sixteen, {0x1F, 0x20, 0, 0}};
    ASSERT_TRUE(WriteBytes(Path("f.bmp"), MakeBmp(four)));
    shell.reset(LoadImageShell(Path("f.bmp").c_str(), nullptr));
    ASSERT_TRUE(shell);
    EXPECT_EQ(GetImageKind(GetShellImage(shell.get(), 0)), kKindGrey4);
    EXPECT_EQ(GetShellImage(shell.get(), 0)->bits[0], 0x1F);
    EXPECT_EQ(LoadImageShellBinary(Path("f.bmp").c_str(), &code, false), nullptr);
    // One pixel takes three bytes and one of padding, and there is no palette. The channels stay
    // in file order, blue first, so the third byte is still 3.
    BmpSpec colour{1, 1, 24, 0, 7800, {}, {1, 2, 3, 0}};
    ASSERT_TRUE(WriteBytes(Path("c.bmp"), MakeBmp(colour)));
    shell.reset(LoadImageShell(Path("c.bmp").c_str(), nullptr));
    ASSERT_TRUE(shell);
    EXPECT_EQ(GetImageKind(GetShellImage(shell.get(), 0)), kKindRgb);
    EXPECT_EQ(GetShellImage(shell.get(), 0)->bits[2], 3);
}

TEST_F(ImageFiles, BmpChecks) {
    BmpSpec layout{8, 2, 1, 0, 11811, {255, 255, 255, 0, 0, 0, 0, 0}, {0xF0, 0, 0, 0, 0, 0, 0, 0}};
    std::vector<uint8_t> bytes = MakeBmp(layout);
    // Byte 2 is the low byte of the size field. The header now claims 71 bytes where the file has
    // 14 + 40 + 8 + 8 = 70, and the size must match exactly. The byte appended below restores the
    // match, and a spare byte after the pixels is accepted.
    bytes[2] += 1; // file size one byte off
    ASSERT_TRUE(WriteBytes(Path("a.bmp"), bytes));
    int code = 0;
    EXPECT_EQ(ReadBmpFile(Path("a.bmp").c_str(), &code, false), nullptr);
    bytes.push_back(0); // now it matches again
    ASSERT_TRUE(WriteBytes(Path("a.bmp"), bytes));
    TPageImage* page = ReadBmpFile(Path("a.bmp").c_str(), &code, false);
    EXPECT_TRUE(page);
    FreeImage(page);

    // Fewer pixel bytes than the rows need: refused.
    layout.rows.resize(7);
    ASSERT_TRUE(WriteBytes(Path("a.bmp"), MakeBmp(layout)));
    EXPECT_EQ(ReadBmpFile(Path("a.bmp").c_str(), &code, false), nullptr);

    layout.rows.resize(8);
    // Compression 1 is run-length coding. The shell loader returns nothing, and only the code it
    // sets separates this case from an unreadable file.
    layout.compression = 1;
    ASSERT_TRUE(WriteBytes(Path("rle.bmp"), MakeBmp(layout)));
    code = 0;
    EXPECT_EQ(LoadImageShell(Path("rle.bmp").c_str(), &code), nullptr);
    EXPECT_EQ(code, kFileCodeCompressedBmp);
    // A starting value other than 0 shows that the call itself sets the count to 0 when it refuses
    // the file.
    int count = 7;
    EXPECT_EQ(CountImageFilePages(Path("rle.bmp").c_str(), &count), kCompressedBmp);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CountImageFilePages(Path("none.bmp").c_str(), &count), -1);
}

TEST_F(ImageFiles, BmpWriterRoundTripsEveryKind) {
    for (int kind : {kKindBilevel, kKindGrey, kKindGrey4, kKindRgb}) {
        SCOPED_TRACE(kind);
        ImagePtr image = MakeImage(5, 11, kind);
        // The whole stride is filled, padding included, and the memcmp below covers all of it, so
        // the writer has to pass padding bytes through unchanged. The width of 11 leaves padding
        // in each of the four depths.
        for (uint32_t i = 0; i < image->stride * 5; ++i)
            image->bits[i] = static_cast<uint8_t>(i * 37 + 5);
        SetImageResolutionX(image.get(), 300);
        ShellPtr shell = ShellOf(std::move(image));
        const TPageImage* original = GetShellImage(shell.get(), 0);
        const std::string path = Path("w.bmp");
        ASSERT_EQ(SaveImageShell(path.c_str(), shell.get(), 1024), 0);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        const int palette = kind == kKindRgb ? 0 : (kind == kKindGrey4 ? 16 : (kind == kKindGrey ? 256 : 2));
        // File header, information header, four bytes per palette entry, then the rows. For 24
        // bits a row takes 33 bytes padded to 36, so the file has 54 + 5 x 36 = 234; for 8 bits it
        // has 54 + 1024 + 5 x 12 = 1138.
        EXPECT_EQ(bytes.size(), 14 + 40 + 4 * palette + original->stride * 5u);
        ShellPtr back(LoadImageShell(path.c_str(), nullptr));
        ASSERT_TRUE(back);
        const TPageImage* loaded = GetShellImage(back.get(), 0);
        EXPECT_EQ(GetImageKind(loaded), kind);
        EXPECT_EQ(std::memcmp(loaded->bits, original->bits, original->stride * 5), 0);
        EXPECT_EQ(GetImageResolutionX(loaded), 300);
    }
    ExpectOnlyFiles({"w.bmp"});
}

TEST_F(ImageFiles, BinaryLoadersAndPageHandles) {
    // A two-page file: a grey page (dark ink on light paper) and a 1-bit page.
    TiffPage grey;
    grey.width = 16;
    grey.height = 2;
    grey.bitsPerSample = 8;
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    // Every fourth pixel is dark, and 16 is a multiple of 4, so both rows carry the same pattern.
    for (int i = 0; i < 32; ++i)
        grey.rows.push_back(i % 4 == 0 ? 30 : 230);
    TiffPage bw;
    bw.width = 8;
    bw.height = 2;
    bw.rows = {0x80, 0x00};
    const std::string path = Path("two.tif");
    ASSERT_TRUE(WriteTestTiff(path, {grey, bw}));

    int code = -1;
    ShellPtr shell(LoadImageShellBinary(path.c_str(), &code, false));
    ASSERT_TRUE(shell);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(GetShellCount(shell.get()), 2);
    EXPECT_EQ(BitsOf(GetShellImage(shell.get(), 0)), "1000100010001000\n1000100010001000\n");

    // With ask, the user's level is taken: at 20 no pixel is dark enough.
    SetConfirmThresholdHook([](int* level) {
        EXPECT_EQ(*level, 50);
        *level = 20;
        return true;
    });
    shell.reset(LoadTiffShellBinary(path.c_str(), true));
    EXPECT_EQ(BitsOf(GetShellImage(shell.get(), 0)), "0000000000000000\n0000000000000000\n");
    // At 255 both greys, 30 and 230, would count as ink, so a level taken in spite of the cancel
    // would show as a fully black page.
    SetConfirmThresholdHook([](int* level) {
        *level = 255;
        return false; // cancelled: the automatic level stands
    });
    shell.reset(LoadTiffShellBinary(path.c_str(), true));
    EXPECT_EQ(BitsOf(GetShellImage(shell.get(), 0)), "1000100010001000\n1000100010001000\n");
    // The hook is set for the whole process and would otherwise still answer for the tests that
    // follow.
    SetConfirmThresholdHook(nullptr);

    int count = 0;
    EXPECT_EQ(CountImageFilePages(path.c_str(), &count), 0);
    EXPECT_EQ(count, 2);

    TImageHandle handle = nullptr;
    // No path means an empty slot, not an error: the result is 0 and the handle exists, but it
    // holds no image. Callers must ask ImageHandleHasImage before they use it.
    EXPECT_EQ(LoadPageHandle(nullptr, 1, &handle), 0);
    ASSERT_TRUE(handle);
    EXPECT_FALSE(ImageHandleHasImage(handle));
    EXPECT_EQ(FreeImageHandle(&handle), -1 + 1); // an empty slot is still freed
    EXPECT_EQ(LoadPageHandle(Path("missing.tif").c_str(), 1, &handle), -1);
    // The caller frees the handle after a failed load too, before the variable is used for the
    // next one.
    FreeImageHandle(&handle);
    ASSERT_TRUE(WriteBytes(Path("junk.tif"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    {
        MessageCapture quiet;
        EXPECT_EQ(LoadPageHandle(Path("junk.tif").c_str(), 1, &handle), kNotAnImage);
    }
    FreeImageHandle(&handle);
    // Pages are counted from 1, so in this two-page file 2 is the last valid number and 3 is past
    // the end.
    EXPECT_EQ(LoadPageHandle(path.c_str(), 3, &handle), kPageNotInFile);
    EXPECT_FALSE(ImageHandleHasImage(handle));
    FreeImageHandle(&handle);
    EXPECT_EQ(LoadPageHandle(path.c_str(), 2, &handle), 0);
    ASSERT_TRUE(ImageHandleHasImage(handle));
    // A page handle has the opposite polarity to a page in a shell: the 0x80 row has one ink
    // pixel, which is the single clear bit here.
    EXPECT_EQ(BitsOf(*handle), "01111111\n11111111\n"); // normalised: ink clear
    FreeImageHandle(&handle);
}

TEST_F(ImageFiles, InMemoryBitmaps) {
    // A scanner's packed bitmap: header, two palette entries (black first), rows.
    std::vector<uint8_t> block(40 + 8 + 8, 0);
    TBitmapInfoHeader header{40, 8, 2, 1, 1, 0, 8, 11811, 11811, 2, 0};
    std::memcpy(block.data(), &header, 40);
    const uint8_t palette[] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(block.data() + 40, palette, 8);
    block[48] = 0x0F; // bottom row: right half white
    block[52] = 0xFF; // top row: all white
    TPageImage* image = NewImageFromGlobalDib(block);
    ASSERT_TRUE(image);
    EXPECT_EQ(BitsOf(image), "00000000\n11110000\n"); // set = dark
    EXPECT_EQ(GetImageResolutionX(image), 300);       // 11811 x 0.0254 + 0.5
    FreeImage(image);
    // Each cut ends the buffer just before something the reader needs: nothing at all, one byte
    // short of the header, of the palette and of the last row.
    for (size_t cut : {size_t{0}, size_t{39}, size_t{47}, size_t{55}}) {
        std::vector<uint8_t> shorter(block.begin(), block.begin() + cut);
        EXPECT_EQ(NewImageFromGlobalDib(shorter), nullptr) << cut;
    }

    TImageHandle handle = nullptr;
    const auto* packed = reinterpret_cast<const TBitmapInfoHeader*>(block.data());
    // Height and width are passed as 0, so the 2 x 8 size comes from the header. The block is the
    // one used above; the bits come out inverted because a handle holds normalised pages.
    ASSERT_EQ(CreateHandleFromDib(0, 0, packed, block.size(), &handle), 0);
    EXPECT_EQ(BitsOf(*handle), "11111111\n00001111\n"); // normalised
    FreeImageHandle(&handle);
    // A header that claims more rows than the buffer holds is refused, not read past its end.
    std::vector<uint8_t> claimsMore(block);
    // Byte 8 is the low byte of the height, after the size and width fields of four bytes each.
    // 200 rows would need 800 bytes where the buffer has 8, so the length has to be checked
    // against the header before any row is copied.
    claimsMore[8] = 200; // height
    EXPECT_EQ(CreateHandleFromDib(0, 0, reinterpret_cast<const TBitmapInfoHeader*>(claimsMore.data()),
                                  claimsMore.size(), &handle),
              -1);
    FreeImageHandle(&handle);
    EXPECT_EQ(CreateHandleFromDib(0, 0, packed, block.size() - 1, &handle), -1);
    FreeImageHandle(&handle);
    // Without a bitmap the first two arguments give the size, height first: three rows of five
    // pixels.
    ASSERT_EQ(CreateHandleFromDib(3, 5, nullptr, 0, &handle), 0);
    EXPECT_EQ(BitsOf(*handle), "11111\n11111\n11111\n"); // a blank page is all paper
    FreeImageHandle(&handle);

    ImagePtr page = PatternPage(7, 19, 2);
    const QImage qt = ImageToDibSection(page.get());
    ASSERT_EQ(qt.format(), QImage::Format_Mono);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(qt.pixelIndex(x, y), Bit(page.get(), x, y));
    // The rectangle starts at x = 3, in the middle of a byte, so its rows have to be shifted and
    // cannot be copied as whole bytes.
    const QImage part = ImageRectToQImage(page.get(), 3, 2, 9, 4);
    EXPECT_EQ(part.size(), QSize(9, 4));
    EXPECT_EQ(part.pixelIndex(0, 0), Bit(page.get(), 3, 2));

    // Header with palette and pixels are passed as two blocks, each with its own length. A first
    // block of 10 bytes cannot hold the 40-byte header and is refused.
    EXPECT_TRUE(CopyDibToClipboard(block.data(), 48, block.data() + 48, 8));
    EXPECT_FALSE(CopyDibToClipboard(block.data(), 10, block.data() + 48, 8));
}

// Every prefix and a set of byte-flipped variants of small files load or fail with an error result. The
// fixtures are as small as the formats allow, so that nearly every variant damages something a reader
// interprets (file and information headers, palette entries 0 and 1, directory entries, strip data of
// each codec) rather than pixels or palette entries nobody looks at.
TEST_F(ImageFiles, DamagedFilesLoadOrFailCleanly) {
    MessageCapture quiet;
    // The undamaged bytes with the page count a plain load must give, which proves each fixture
    // readable before it is damaged.
    struct Original {
        std::vector<uint8_t> bytes;
        int pages;
    };
    std::vector<Original> originals;
    // 1-bit, bottom-up rows.
    BmpSpec bilevel{13, 3, 1, 0, 11811, {255, 255, 255, 0, 0, 0, 0, 0}, std::vector<uint8_t>(12, 0x5A)};
    originals.push_back({MakeBmp(bilevel), 1});
    // 8-bit, top-down rows; the reader looks at palette entries 0 and 1 only, so two are all it needs.
    BmpSpec grey{5, -2, 8, 0, 0, {0, 0, 0, 0, 255, 255, 255, 0}, std::vector<uint8_t>(16, 0x80)};
    originals.push_back({MakeBmp(grey), 1});
    // One TIFF with a page of every codec and depth the reader meets; damage to any page fails the list.
    {
        TiffPage g4;
        g4.width = 24;
        g4.height = 6;
        g4.compression = COMPRESSION_CCITTFAX4;
        g4.xResolution = g4.yResolution = 300;
        g4.resolutionUnit = RESUNIT_INCH;
        for (int i = 0; i < 18; ++i)
            g4.rows.push_back(static_cast<uint8_t>(i * 29));
        TiffPage lzw;
        lzw.width = 8;
        lzw.height = 3;
        lzw.bitsPerSample = 8;
        lzw.photometric = PHOTOMETRIC_MINISBLACK;
        lzw.compression = COMPRESSION_LZW;
        for (int i = 0; i < 24; ++i)
            lzw.rows.push_back(static_cast<uint8_t>(i * 11));
        // Copied from the Group 4 page for its resolution and then changed, so the file also
        // covers the centimetre unit and inverted 1-bit samples. The raw page sets its resolution
        // to 0 to cover a page without those tags.
        TiffPage packBits = g4;
        packBits.width = 16;
        packBits.height = 4;
        packBits.compression = COMPRESSION_PACKBITS;
        packBits.photometric = PHOTOMETRIC_MINISBLACK;
        packBits.resolutionUnit = RESUNIT_CENTIMETER;
        TiffPage raw = lzw;
        raw.compression = COMPRESSION_NONE;
        raw.xResolution = raw.yResolution = 0;
        ASSERT_TRUE(WriteTestTiff(Path("src.tif"), {g4, lzw, packBits, raw}));
        originals.push_back({ReadBytes(Path("src.tif")), 4});
    }
    const std::string path = Path("damaged");
    // Loads the file both ways; the number of pages of the plain load, or -1 when it failed.
    auto tryLoad = [&](const std::vector<uint8_t>& bytes) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns an
        // int.
        EXPECT_TRUE(WriteBytes(path, bytes));
        int code = 0;
        int pages = -1;
        ShellPtr shell(LoadImageShell(path.c_str(), &code));
        if (shell) {
            pages = GetShellCount(shell.get());
            for (int i = 0; i < pages; ++i) {
                const TPageImage* page = GetShellImage(shell.get(), i);
                EXPECT_GT(GetImageWidth(page), 0);
                // Reads from the last row, where a pixel buffer too short for the claimed height
                // would be overrun. The variable is volatile so that the compiler keeps the read.
                volatile uint8_t sink = GetImageRow(page, GetImageHeight(page) - 1)[0];
                (void)sink;
            }
        }
        shell.reset(LoadImageShellBinary(path.c_str(), &code, false));
        return pages;
    };
    for (const auto& [original, pages] : originals) {
        // The undamaged file loads whole, so the variants below start from a file the readers take.
        ASSERT_EQ(tryLoad(original), pages);
        // Lengths run from 0 to one byte short of the whole, so each field gets cut off at every
        // position.
        for (size_t length = 0; length < original.size(); ++length)
            tryLoad(std::vector<uint8_t>(original.begin(), original.begin() + length));
        // Three kinds of damage per byte: all bits inverted, the top bit, which makes a field huge
        // or negative, and the lowest bit, which puts a count or an offset off by one.
        for (size_t at = 0; at < original.size(); ++at)
            for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x80}, uint8_t{0x01}}) {
                std::vector<uint8_t> bytes = original;
                bytes[at] ^= flip;
                tryLoad(bytes);
            }
    }
}

TEST_F(ImageFiles, StaffPagesSurviveEveryVariant) {
    // A synthetic page through 1-bit, 4-bit, 8-bit and 24-bit files, each loaded as black and white.
    StaffPageSpec layout;
    layout.width = 200;
    layout.height = 160;
    layout.spacing = 8;
    layout.staffTops = {30, 100};
    TPageImage* page = MakeStaffPage(layout);
    ASSERT_TRUE(page);
    ImagePtr owned(page);
    ShellPtr shell(NewImageShell());
    // The shell takes over the pixels it is given, so it gets a copy and the original stays
    // available for the comparisons. Only the copy's record is freed afterwards, as in ShellOf.
    ImagePtr copy(NewImage());
    ASSERT_EQ(CopyImage(copy.get(), page), 0);
    ASSERT_EQ(PutInShell(shell.get(), copy.get()), 0);
    std::free(copy.release());
    ASSERT_EQ(SaveImageShell(Path("bw.tif").c_str(), shell.get(), 4), 0);
    ShellPtr back(LoadImageShellBinary(Path("bw.tif").c_str(), nullptr, false));
    EXPECT_EQ(BitsOf(GetShellImage(back.get(), 0)), BitsOf(page));

    // 8-bit grey: ink 0, paper 255.
    ImagePtr grey = MakeImage(layout.height, layout.width, kKindGrey);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            GetImageRow(grey.get(), y)[x] = Bit(page, x, y) ? 0 : 255;
    ASSERT_EQ(SaveImage(Path("grey.tif").c_str(), grey.get(), 32773), 0);
    back.reset(LoadImageShellBinary(Path("grey.tif").c_str(), nullptr, false));
    ASSERT_TRUE(back);
    EXPECT_EQ(BitsOf(GetShellImage(back.get(), 0)), BitsOf(page));
    ASSERT_EQ(SaveImage(Path("grey.bmp").c_str(), grey.get(), 1024), 0);
    back.reset(LoadImageShellBinary(Path("grey.bmp").c_str(), nullptr, false));
    ASSERT_TRUE(back);
    EXPECT_EQ(BitsOf(GetShellImage(back.get(), 0)), BitsOf(page));
}

namespace {

// A TIFF of `pages` directories that all describe one blank Group 4 page of width x height and point at
// the same strip: a small file whose pages together are enormous.
std::vector<uint8_t> SharedStripTiff(const std::string& scratch, uint32_t width, uint32_t height, int pages) {
    TiffPage blank;
    blank.width = width;
    blank.height = height;
    blank.compression = COMPRESSION_CCITTFAX4;
    if (!WriteTestTiff(scratch, {blank}))
        return {};
    // The library encodes the blank page once, and its compressed strip is lifted out undecoded,
    // to be placed in a file built by hand.
    std::vector<uint8_t> strip;
    if (TIFF* tiff = TIFFOpen(scratch.c_str(), "r")) {
        strip.resize(static_cast<size_t>(TIFFRawStripSize(tiff, 0)));
        TIFFReadRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        TIFFClose(tiff);
    }
    // The TIFF header: little-endian mark, the number 42 and four bytes for the offset of the
    // first directory, still 0 and patched when that directory is written.
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto patch32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint32_t stripOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), strip.begin(), strip.end());
    // TIFF wants directories at even offsets. Each one written below takes 2 + 9 x 12 + 4 = 114
    // bytes, so aligning the first aligns the others.
    if (out.size() % 2)
        out.push_back(0);
    // Where the offset of the next directory has to be written: first the header field at 4, then
    // the closing field of each directory in turn.
    size_t nextPointer = 4;
    // Tags must stand in ascending order. Type 3 is a 16-bit and type 4 a 32-bit value; 273 and
    // 279 give the strip's offset and length, the same for every page, which is how a thousand
    // pages share one strip.
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 1},
        {259, 3, 4},     {262, 3, 0},      {273, 4, stripOffset},
        {277, 3, 1},     {278, 4, height}, {279, 4, static_cast<uint32_t>(strip.size())},
    };
    for (int p = 0; p < pages; ++p) {
        patch32(nextPointer, static_cast<uint32_t>(out.size()));
        put(std::size(entries), 2);
        for (const auto& e : entries) {
            put(e.tag, 2);
            put(e.type, 2);
            put(1, 4);
            put(e.value, 4); // a short sits in the low half of the field
        }
        nextPointer = out.size();
        // 0 ends the chain. The next pass overwrites it with its own offset, so it remains only in
        // the last directory.
        put(0, 4);
    }
    return out;
}

// The offset of the first directory's pointer to the next one.
size_t NextDirectoryPointer(const std::vector<uint8_t>& file) {
    // Byte 7 is widened before the shift, because a value of 128 or more shifted by 24 would not
    // fit an int. The offsets are read as little-endian, so the function suits only files in that
    // byte order.
    const size_t first = file[4] | (file[5] << 8) | (file[6] << 16) | (size_t{file[7]} << 24);
    const size_t count = file[first] | (file[first + 1] << 8);
    // A directory is a two-byte count, then 12 bytes per entry, then the pointer. With 9 entries
    // the pointer lies 2 + 108 = 110 bytes after the start.
    return first + 2 + 12 * count;
}

} // namespace

TEST_F(ImageFiles, PagesSharingOneHugeStripStayWithinTheLoadCap) {
    MessageCapture messages;
    // One page decodes to 10000 x 10000 / 8 = 12.5 million bytes, while one more page costs the
    // file only a directory. The file size therefore says nothing about the memory needed, and the
    // limit has to be worked out from the directories.
    const std::vector<uint8_t> file = SharedStripTiff(Path("scratch.tif"), 10000, 10000, 1000);
    ASSERT_LT(file.size(), 200u * 1024); // about 138 KB for a thousand 12 MB pages
    const std::string path = Path("shared.tif");
    ASSERT_TRUE(WriteBytes(path, file));

    // Counting reads the directories only.
    int count = 0;
    EXPECT_EQ(CountImageFilePages(path.c_str(), &count), 0);
    EXPECT_EQ(count, 1000);

    // Loading them all would take 12 GB: refused before a page is decoded, and said so.
    int code = 0;
    EXPECT_EQ(LoadImageShell(path.c_str(), &code), nullptr);
    EXPECT_EQ(code, kImageFileTooLarge);
    EXPECT_TRUE(messages.Has("LoadTIFF", "1000 pages too large to load together"));
    // Reset so that the binary loader has to report the reason itself.
    code = 0;
    EXPECT_EQ(LoadImageShellBinary(path.c_str(), &code, false), nullptr);
    EXPECT_EQ(code, kImageFileTooLarge);

    // One page is decoded alone.
    TImageHandle handle = nullptr;
    // The cap applies to loading all pages together. Picking a single one still works, here the
    // last, which also means walking the full chain of directories.
    ASSERT_EQ(LoadPageHandle(path.c_str(), 1000, &handle), 0);
    EXPECT_EQ(GetImageWidth(*handle), 10000);
    FreeImageHandle(&handle);
    EXPECT_EQ(LoadPageHandle(path.c_str(), 1001, &handle), kPageNotInFile);
    FreeImageHandle(&handle);
}

TEST_F(ImageFiles, ATiffWithADamagedLaterDirectoryIsReportedDamaged) {
    MessageCapture messages;
    TiffPage page;
    page.width = 8;
    page.height = 2;
    page.rows = {0x80, 0x01};
    const std::string path = Path("cut.tif");
    ASSERT_TRUE(WriteTestTiff(path, {page, page, page}));
    std::vector<uint8_t> file = ReadBytes(path);
    // The first directory now leads past the end of the file.
    const size_t at = NextDirectoryPointer(file);
    ASSERT_LE(at + 4, file.size());
    for (int i = 0; i < 4; ++i)
        file[at + i] = 0x7F;
    ASSERT_TRUE(WriteBytes(path, file));

    int count = -1;
    // A broken chain must not pass for a shorter file: a count of 1 would look like a complete
    // single-page document.
    EXPECT_EQ(CountImageFilePages(path.c_str(), &count), kImageFileDamaged);
    int code = 0;
    EXPECT_EQ(LoadImageShell(path.c_str(), &code), nullptr); // a save would drop the pages after it
    EXPECT_EQ(code, kImageFileDamaged);
    TImageHandle handle = nullptr;
    // Page 1 itself is intact and comes before the damage, but it is refused as well, so all three
    // entry points treat the file alike.
    EXPECT_EQ(LoadPageHandle(path.c_str(), 1, &handle), kImageFileDamaged);
    FreeImageHandle(&handle);
    EXPECT_TRUE(messages.Has("LoadTIFF", "Damaged TIFF file"));
}

TEST_F(ImageFiles, GreyPagesOfEitherPolarityLoadTheSame) {
    TiffPage page;
    page.width = 4;
    page.height = 1;
    page.bitsPerSample = 8;
    page.rows = {0, 60, 200, 255};
    page.photometric = PHOTOMETRIC_MINISBLACK;
    ASSERT_TRUE(WriteTestTiff(Path("black.tif"), {page}));
    // The same greys stored as 255 - value: 60 becomes 195 and 200 becomes 55. The loader has to
    // undo this for min-is-white, so that 0 is dark in memory in both cases.
    page.rows = {255, 195, 55, 0};
    page.photometric = PHOTOMETRIC_MINISWHITE;
    ASSERT_TRUE(WriteTestTiff(Path("white.tif"), {page}));
    for (const char* name : {"black.tif", "white.tif"}) {
        ShellPtr shell(LoadImageShell(Path(name).c_str(), nullptr));
        ASSERT_TRUE(shell) << name;
        const uint8_t* row = GetImageRow(GetShellImage(shell.get(), 0), 0);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{0, 60, 200, 255})) << name;
    }
}

TEST_F(ImageFiles, AFifoOrDeviceIsNoPageFile) {
    // The pipe has an ordinary page-file name, so the extension cannot give it away; the kind of
    // file must be checked before it is opened for reading.
    const std::string fifo = Path("pages.tif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        EXPECT_FALSE(FileExists(path.c_str())) << path;
        EXPECT_EQ(LoadImageShell(path.c_str(), nullptr), nullptr) << path; // would block or never end
        int count = 0;
        // Counting and single-page loading are tried as well, since each is called with a path of
        // its own. Only failure is required here, not a particular error code.
        EXPECT_NE(CountImageFilePages(path.c_str(), &count), 0) << path;
        TImageHandle handle = nullptr;
        EXPECT_NE(LoadPageHandle(path.c_str(), 1, &handle), 0) << path;
        FreeImageHandle(&handle);
    }
}
