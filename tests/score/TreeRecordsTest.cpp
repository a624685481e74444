/*
 * Checks that the records of a score's tree read correctly in the layouts of several format
 * versions, and that page formats and page images behave as pages are laid out. Bodies are written
 * field by field into a writer and read back through a reader told which version it holds. Each
 * such body must be used up exactly: an overrun means a field too many was read, and bytes left
 * over mean one too few. The page image test also uses real files in a temporary folder and a
 * decoder registered for the whole process.
 */
#include "notation/BarlineChunk.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/PageImageList.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "services/ZazStream.h"
#include "tests/score/ZazFixtures.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A reader over a record body as a file of `version` would hold it.
CZazReader BodyReader(const CZazWriter& body, uint16_t version) {
    // The bytes have no file header to take a version from, so it is set by hand; the version
    // gates in the ReadBody methods depend on it.
    CZazReader reader(body.Bytes());
    reader.SetVersion(version);
    return reader;
}

// Writes big-endian integers of the given widths.
void Put(CZazWriter& w, std::initializer_list<std::pair<int64_t, int>> fields) {
    // A negative value becomes its two's complement and a narrow width keeps the low bytes: -1 in
    // two bytes is FF FF.
    for (auto [value, width] : fields)
        w.WriteInt(static_cast<uint32_t>(value), width);
}

TEST(TreeRecords, OlderBodiesReadWithTheirVersionGates) {
    // Part of version 522: no title and composer offsets; writing it again gives the current layout.
    {
        CZazWriter old;
        zazfix::WriteEmptyPart(old, 7, 522, "Old part");
        CZazReader reader = BodyReader(old, 522);
        // Skips the ten bytes of record header that the fixture writes, because ReadBody expects
        // to stand on the first byte of the body.
        reader.Seek(10);
        CPart part(7);
        part.ReadBody(reader);
        EXPECT_FALSE(reader.Overrun());
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_EQ(part.GetName(), "Old part");
        EXPECT_EQ(part.GetParam(CPart::kParamTitleOffset), 0);
        CZazWriter now;
        part.WriteZAZ(now);
        CZazWriter expected;
        zazfix::WriteEmptyPart(expected, 7, 530, "Old part");
        // Comparing whole records also covers what the getters above do not ask for, such as the
        // new fields being written with their defaults.
        EXPECT_EQ(now.Bytes(), expected.Bytes());
    }
    // Staff voice blocks: none before 521; volume and pan without flags at 527 (both set); flags at 530.
    struct StaffCase {
        uint16_t version;
        // Each pair is a value and its width in bytes. An empty list means that the version has no
        // voice blocks at all.
        std::vector<std::pair<int64_t, int>> voice; // one voice block, repeated four times
        bool volumeSet, panSet;
        int volume, pan;
    } staffCases[] = {
        {520, {}, false, false, 100, 64},
        {521, {{1, 4}, {9, 1}, {1, 1}, {100, 4}, {255, 1}}, false, false, 100, 64},
        {527,
         {{1, 4}, {9, 1}, {1, 1}, {100, 4}, {255, 1}, {90, 1}, {30, 1}, {1, 1}, {0, 1}},
         true,
         true,
         90,
         30},
        {530,
         {{1, 4}, {9, 1}, {0, 1}, {-2, 4}, {40, 1}, {2, 1}, {20, 1}, {0, 1}, {1, 1}},
         false,
         true,
         100,
         20},
    };
    // The sixth and seventh fields of a voice block are volume and pan, the last two their flags.
    // At 527 the flags 1 and 0 are passed over and both count as set. At 530 the flags 0 and 1
    // decide: the volume 2 gives way to the default 100, while the pan 20 is kept.
    for (const auto& c : staffCases) {
        CZazWriter body;
        Put(body, {{55, 4}, {1, 4}});
        body.WriteString("Oboe");
        body.WriteString("Ob.");
        Put(body, {{7, 4}, {3, 4}, {0, 1}});
        for (int v = 0; v < 4 && !c.voice.empty(); ++v)
            for (auto [value, width] : c.voice)
                body.WriteInt(static_cast<uint32_t>(value), width);
        // Two link rows, each led by a two-byte count: the first names objects 100 and 101, the
        // second is empty.
        Put(body, {{2, 2}, {100, 4}, {101, 4}, {0, 2}});
        CZazReader reader = BodyReader(body, c.version);
        CStaff staff(1);
        staff.ReadBody(reader);
        EXPECT_FALSE(reader.Overrun()) << c.version;
        EXPECT_TRUE(reader.AtEnd()) << c.version;
        EXPECT_EQ(staff.GetOwnName(), "Oboe");
        EXPECT_EQ(staff.GetTemplateIndex(), 3);
        EXPECT_EQ(staff.PendingLinks()[1], (CLinkRow{100, 101}));
        // The last of the four voices: a block read with the wrong length would shift the data
        // found here.
        const CStaffVoiceInstrument& voice = staff.GetVoiceInstrument(3);
        EXPECT_EQ(voice.volumeSet, c.volumeSet) << c.version;
        EXPECT_EQ(voice.panSet, c.panSet) << c.version;
        EXPECT_EQ(voice.volume, c.volume) << c.version;
        EXPECT_EQ(voice.pan, c.pan) << c.version;
    }
    // Measure of version 517: no param3; staff space read unsigned.
    for (uint16_t version : {517, 518}) {
        CZazWriter body;
        // The 0xFFFF at the end is the staff space. It must come out as 65535, where a signed read
        // would give -1.
        Put(body, {{1, 4}, {2, 4}, {0, 4}, {100, 4}, {200, 4}, {0xFFFF, 2}});
        if (version >= 518)
            Put(body, {{0x08801000, 4}});
        Put(body, {{-1, 2}, {1, 1}, {0, 1}, {0, 2}});
        CZazReader reader = BodyReader(body, version);
        CMeasure measure(3);
        measure.ReadBody(reader);
        EXPECT_TRUE(reader.AtEnd() && !reader.Overrun()) << version;
        EXPECT_EQ(measure.GetParam(2), 65535);
        // Version 517 has no bytes for this parameter, so the class default must stand rather than
        // zero.
        EXPECT_EQ(measure.GetParam(3), version >= 518 ? 0x08801000 : CMeasure::kDefaultParam3);
    }
    // System: param0 is 16 bits, sign-extended.
    {
        CZazWriter body;
        Put(body, {{1, 4},
                   {2, 4},
                   {3, 4},
                   {0, 4},
                   {0, 4},
                   {0, 2},
                   {5000, 4},
                   {0xFFFF, 2},
                   {1, 4},
                   {2, 4},
                   {3, 4},
                   {4, 4},
                   {7, 1}});
        CZazReader reader = BodyReader(body, 512);
        CSystem system(9);
        system.ReadBody(reader);
        EXPECT_TRUE(reader.AtEnd() && !reader.Overrun());
        // The same two bytes FF FF that a measure reads as 65535 are -1 here.
        EXPECT_EQ(system.GetFavSysParam(0), -1);
        EXPECT_EQ(system.GetFavSysParam(4), 4);
        // The last byte of the body is 7, but the flag comes out as 1.
        EXPECT_EQ(system.GetFavSysParam(CSystem::kPlaybackFlagParam), 1);
        EXPECT_EQ(system.GetLayoutWidth(), 5000);
    }
    // Barline of version 517: no repeat count, which reads as 2.
    for (uint16_t version : {517, 518}) {
        CZazWriter body;
        Put(body, {{5, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 2}, {6, 4}, {1, 1}});
        // The repeat count is a single byte between the alternative number's fields and the break
        // mode. Reading it at version 517 would take the break mode for the count and run past the
        // end.
        if (version >= 518)
            Put(body, {{3, 1}});
        Put(body, {{2, 1}, {1, 1}});
        CZazReader reader = BodyReader(body, version);
        CBarlineChunk barline(4);
        barline.ReadBody(reader);
        EXPECT_TRUE(reader.AtEnd() && !reader.Overrun()) << version;
        EXPECT_EQ(barline.GetRepeatCount(), version >= 518 ? 3 : 2);
        EXPECT_EQ(barline.GetType(), 5);
        EXPECT_EQ(barline.GetAltNumber(), 6);
        EXPECT_EQ(barline.GetBreakMode(), CBarlineChunk::kBreakNever);
        EXPECT_TRUE(barline.IsHidden());
    }
}

TEST(TreeRecords, PageFormatBodiesOfBothLayouts) {
    CPageFormat f;
    f.SetFromBuiltIn(4);
    // Values other than zero, one of them negative, so that a lost offset or a lost sign shows.
    // Version 517 does not store them, and both read as 0.
    f.topOffset = 11;
    f.bottomOffset = -12;
    for (uint16_t version : {517, 518}) {
        CZazWriter body;
        zazfix::WritePageFormat(body, f, version);
        CZazReader reader = BodyReader(body, version);
        CPageFormat read;
        read.ReadZAZ(reader, true);
        EXPECT_TRUE(reader.AtEnd() && !reader.Overrun()) << version;
        EXPECT_EQ(read.topMargin, 22860);
        EXPECT_EQ(read.name, "Default Header Page");
        EXPECT_EQ(read.topOffset, version >= 518 ? 11 : 0);
        EXPECT_EQ(read.bottomOffset, version >= 518 ? -12 : 0);
    }
    // A list whose page count runs past its body is damage, not an allocation.
    CZazWriter body;
    CPageFormatList().WriteZAZ(body);
    std::vector<uint8_t> bytes = body.Bytes();
    // An empty list ends with its four-byte page count. Setting the top byte turns 0 into
    // 0x7F000000 pages, with no bytes behind it.
    const size_t count = bytes.size() - 4;
    bytes[count] = 0x7F;
    CZazReader reader(bytes);
    CPageFormatList list;
    list.ReadZAZ(reader);
    EXPECT_TRUE(reader.Overrun());
    EXPECT_TRUE(list.PageFormats().empty());
}

TEST(TreeRecords, PageFormatModesSlotsCentringAndTexts) {
    CPageFormatList list;
    list.InitFromPaper(CPageFormat::kLetter, CPageFormat::kPortrait);
    EXPECT_EQ(list.GetTemplateFormat(0).name, "Default Centered");
    EXPECT_EQ(list.GetTemplateFormat(1).name, "Default Header Page");
    // The pages of a facing pair mirror each other: the margin of 13716 units, an inch and a half,
    // is on the right in slot 2 and on the left in slot 3.
    EXPECT_EQ(list.GetTemplateFormat(2).rightMargin, 13716);
    EXPECT_EQ(list.GetTemplateFormat(3).leftMargin, 13716);
    EXPECT_EQ(list.GetTemplateFormat(2).kind, CPageFormat::kUnassigned);
    for (int slot = 0; slot < 4; ++slot) {
        CPageFormat f = list.GetTemplateFormat(slot);
        f.name = "slot " + std::to_string(slot);
        // Storing a format stamps it with its slot: the copy taken from slot 2 was still
        // unassigned and comes back with kind 2. The new names let the mode cases below tell which
        // slot a page came from.
        list.SetTemplateFormat(slot, f);
        EXPECT_EQ(list.GetTemplateFormat(slot).kind, slot);
    }
    struct ModeCase {
        int32_t mode;
        std::vector<const char*> pages;
    } modes[] = {
        {CPageFormatList::kLooseLeaf, {"slot 0", "slot 0", "slot 0"}},
        {CPageFormatList::kLooseLeafWithHeader, {"slot 1", "slot 0", "slot 0"}},
        {CPageFormatList::kFacing, {"slot 2", "slot 3", "slot 2"}},
        {CPageFormatList::kFacingWithHeader, {"slot 1", "slot 2", "slot 3"}},
    };
    for (const auto& c : modes) {
        list.SetMode(c.mode);
        // NextPageFormat steps through the pages, so each mode has to start from the first page
        // again. The modes with a header use slot 1 for that page only.
        list.ResetCursor();
        for (const char* name : c.pages)
            EXPECT_EQ(list.NextPageFormat().name, name) << c.mode;
    }
    // Legal templates keep the wide margin of the left page on its left.
    CPageFormatList legal;
    legal.InitFromPaper(CPageFormat::kLegal, CPageFormat::kLandscape);
    EXPECT_EQ(legal.GetTemplateFormat(0).width, 128016);
    EXPECT_EQ(legal.GetTemplateFormat(2).leftMargin, 13716);

    // Recognised pages: mode 0 gives the last one beyond the end; offsets extend the list first.
    CPageFormatList pages;
    for (int i = 0; i < 3; ++i) {
        CPageFormat f;
        // 2550 pixels at 300 dpi are 8.5 inches, or 77724 units at 9144 to the inch. The extra
        // pixel per page makes the three widths differ.
        f.SetSizeFromPixels(2550 + i, 3300, 300);
        pages.AddRecognizedPage(f);
    }
    pages.SetMode(CPageFormatList::kFromRecognition);
    EXPECT_EQ(pages.GetPageFormat(7).name, "Recognized page 3");
    EXPECT_EQ(pages.GetPageFormat(0).width, 77724);
    CPageFormatList two;
    two.AddRecognizedPage(CPageFormat{});
    two.AddRecognizedPage(CPageFormat{});
    // Page 4 does not exist yet, so the list grows from two pages to five. The new pages copy the
    // last one, name included, which is why page 3 is still called "Recognized page 2"; the offset
    // goes to page 4.
    two.AddTopOffset(4, 100);
    ASSERT_EQ(two.PageFormats().size(), 5u);
    EXPECT_EQ(two.PageFormats()[4].topOffset, 100);
    EXPECT_EQ(two.PageFormats()[3].name, "Recognized page 2");

    // Centring keeps the printable width in the middle.
    CPageFormat letter;
    letter.SetWidthCentred(75600);
    // The printable width stays at 68580 units, 7.5 inches; the remaining 75600 - 68580 = 7020 is
    // shared equally by the two sides.
    EXPECT_EQ(letter.leftMargin, 3510);
    EXPECT_EQ(letter.rightMargin, 3510);
    // Mode 5 fits each page to the default paper and applies its offsets.
    CPageFormatList centred;
    centred.InitFromPaper(CPageFormat::kA4, CPageFormat::kPortrait);
    CPageFormat scanned;
    scanned.topOffset = 200;
    centred.AddRecognizedPage(scanned);
    centred.SetMode(CPageFormatList::kCenterOnPage);
    // Index 3 lies beyond the only page, so that page is used, together with its offset.
    const CPageFormat fitted = centred.GetPageFormat(3);
    EXPECT_EQ(fitted.width, 75600);
    EXPECT_EQ(fitted.height, 106920);
    EXPECT_EQ(fitted.leftMargin, 3510);
    // The A4 page is 106920 high and the scanned letter page 100584. Half the difference of 6336,
    // 3168, is added to the old margin of 4572, and then the page's own offset of 200.
    EXPECT_EQ(fitted.topMargin, 4572 + 3168 + 200);
    EXPECT_EQ(fitted.paperType, CPageFormat::kA4);

    // Texts.
    CPageFormat plain;
    EXPECT_EQ(plain.GetSizeText(false), "8.5 x 11.0 in.");
    // Without a name the display name is empty, even though a size could be shown.
    EXPECT_EQ(plain.GetDisplayName(false), "");
    CPageFormat named;
    named.SetFromBuiltIn(5);
    EXPECT_EQ(named.GetDisplayName(false), "Default Centered (Letter, Portrait)");
    EXPECT_EQ(named.GetSizeText(false), "8.5 x 11.0 in. (Letter, Portrait)");
    EXPECT_EQ(named.GetSizeText(true), "215.9 x 279.4 mm (Letter, Portrait)");
    CPageFormat custom;
    custom.name = "Mine";
    custom.paperType = CPageFormat::kCustom;
    EXPECT_EQ(custom.GetDisplayName(false), "Mine (8.5 x 11.0 in.)");
    // The display name cuts millimetres to whole numbers, 215.9 to 215, while the size text keeps
    // one decimal.
    EXPECT_EQ(custom.GetDisplayName(true), "Mine (215 x 279 mm)");
    custom.orientation = CPageFormat::kLandscape;
    EXPECT_EQ(custom.GetDisplayName(false), "Mine (8.5 x 11.0 in., Landscape)");
    CPageFormat orientationOnly;
    orientationOnly.name = "X";
    orientationOnly.orientation = CPageFormat::kPortrait;
    EXPECT_EQ(orientationOnly.GetDisplayName(false), "X (Portrait)");
}

// Reads pages written by Qt (one page per file) for the tests.
class QtDecoder : public CPageImageDecoder {
public:
    // The page index is ignored, since each file holds one page. When the image cannot be read,
    // the outputs are left as they were.
    bool DecodePage(const std::string& path, int, int& pagesInFile, QImage& page, double& dpi) override {
        QImage image(QString::fromStdString(path));
        if (image.isNull())
            return false;
        pagesInFile = 1;
        page = image.convertToFormat(QImage::Format_Mono);
        // Qt counts dots per metre, and an inch is 0.0254 m: 11811 dots per metre give just under
        // 300 dpi.
        dpi = image.dotsPerMeterX() * 0.0254;
        return true;
    }
};

TEST(TreeRecords, MissingPageImagesAreLookedForNextToTheScoreOnly) {
    QtDecoder decoder;
    SetPageImageDecoder(&decoder);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage page(300, 400, QImage::Format_Mono);
    page.fill(0);
    page.setDotsPerMeterX(11811); // 300 dpi
    page.setDotsPerMeterY(11811);
    ASSERT_TRUE(page.save(dir.filePath("page.png")));
    // The trailing slash matters: file names are appended to this string directly.
    const std::string folder = dir.path().toStdString() + "/";

    CPart part(1);
    // Found at its own path.
    EXPECT_TRUE(part.SetPageImage(0, folder + "page.png", 1, std::string()));
    // Gone from where it was, found next to the score: the path follows it.
    EXPECT_TRUE(part.SetPageImage(1, "/nonexistent/scans/page.png", 1, folder));
    std::string path;
    // A value that no page has, so an output left unset would be noticed. Pages are passed to
    // SetPageImage counting from 1 and come back counting from 0.
    int32_t inFile = -1;
    ASSERT_TRUE(part.GetPageImage(1, path, inFile));
    EXPECT_EQ(path, folder + "page.png");
    EXPECT_EQ(inFile, 0);
    // Found nowhere: the entry stays with its stored path and shows the placeholder.
    EXPECT_FALSE(part.SetPageImage(2, "/nonexistent/scans/other.png", 2, folder));
    ASSERT_TRUE(part.GetPageImage(2, path, inFile));
    EXPECT_EQ(path, "/nonexistent/scans/other.png");
    // Units times scale divided by 100 gives pixels: 9144 * 10 / 100 is 914. The placeholder takes
    // its width from the box passed in, as there is no image to measure.
    const QImage placeholder = part.PageImages().GetScaledBitmap(2, 10.0, 9144, 9144);
    EXPECT_EQ(placeholder.width(), 914);
    EXPECT_FALSE(placeholder.isNull());
    // A stored name that is not a file name is not looked for.
    EXPECT_FALSE(part.SetPageImage(3, "/nonexistent/..", 1, folder + "sub/"));
    // A page beyond the file's pages stays unloaded with the page count known.
    EXPECT_FALSE(part.SetPageImage(4, folder + "page.png", 3, std::string()));
    EXPECT_EQ(part.PageImages().GetEntry(4)->PagesInFile(), 1);
    // Entries 2, 3 and 4 failed to load but still count as entries, so the part has images without
    // having all of them.
    EXPECT_FALSE(part.AllPageImagesLoaded());
    EXPECT_TRUE(part.HasPageImages());
    // A 300-dpi page is drawn at its physical size: one inch is 9144 units, 91 pixels at scale 1.
    const QImage scaled = part.PageImages().GetScaledBitmap(0, 1.0, 77724, 100584);
    EXPECT_EQ(scaled.width(), 91);

    // Through the part's record, read from a file in the score's folder.
    CZazWriter writer;
    writer.WriteHeader();
    part.WriteZAZ(writer);
    std::vector<uint8_t> bytes = writer.Bytes();
    const std::string scorePath = folder + "score.zaz";
    {
        QFile file(QString::fromStdString(scorePath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    // Read from disk rather than from memory so that the reader has a path, which is where the
    // score's folder can be taken from.
    CZazReader reader(scorePath);
    ASSERT_TRUE(reader.LoadFile());
    reader.ReadHeader();
    // Past the 6-byte file header and the 10-byte record header. ReadHeader comes first because
    // the body's version gates need the version it reads.
    reader.Seek(6 + 10);
    CPart loaded(1);
    loaded.ReadBody(reader);
    EXPECT_FALSE(reader.Overrun());
    // Entries whose images did not load are written and read like the others, so none of the five
    // is lost by saving.
    ASSERT_EQ(loaded.PageImages().GetCount(), 5);
    EXPECT_TRUE(loaded.PageImages().GetEntry(1)->IsLoaded());
    EXPECT_FALSE(loaded.PageImages().GetEntry(2)->IsLoaded());
    std::vector<CPageImageRow> rows;
    loaded.ListPageImages(rows);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].path, "/nonexistent/scans/other.png");
    // Rows list the page counting from 1, as it was passed to SetPageImage.
    EXPECT_EQ(rows[2].page, 2);
    // The registration is a pointer to a local object, so it has to be withdrawn before the
    // decoder goes out of scope.
    SetPageImageDecoder(nullptr);
}

} // namespace
