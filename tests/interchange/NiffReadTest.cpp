/*
 * Drives CNiffRead with NIFF files built as bytes and checks the code a load gives, the page,
 * system and staff indexes it leaves, and how cursors move over them. A test takes SampleShape or
 * its own FileShape, changes a detail, turns it into bytes with NiffFile and passes them to
 * LoadCode; where a path matters, WriteTemp puts the bytes on disk for Load or Read. Indexes and
 * cursors are used after a load that gave kNiffReadOk. Messages shown by Read land in a shared
 * responder, which has to be cleared before they are counted. The last two tests cut and overwrite
 * a good file byte by byte and walk whatever still loads.
 */
#include "interchange/niff/NiffRead.h"

#include "tests/interchange/NiffTestWriter.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace nifftest;

namespace {

// Passes the raw pointer and size, so an empty vector reaches LoadBytes as size 0 with a pointer
// that may be null; the "empty" case below relies on that being refused by code.
int LoadCode(CNiffRead& reader, const Bytes& bytes) {
    return reader.LoadBytes(bytes.data(), bytes.size());
}

// Writes the bytes under the caller's directory and gives back the full path. The file lasts as
// long as dir does, so dir must outlive every use of the path. Opening with WriteOnly truncates,
// so a name can be reused for the next case.
std::string WriteTemp(const QTemporaryDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.path().toStdString() + "/" + name;
    QFile file(QString::fromStdString(path));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // The QFile is closed by its destructor on return, which flushes the data before the caller
    // opens the path.
    return path;
}

// Replaces the form's size so that the form ends with the bytes given.
Bytes WithFormSize(Bytes bytes) {
    // The form's size counts what follows the first 8 bytes (the tag and the size itself): 13
    // bytes in all give a size of 5. It is copied over bytes 4 to 7, so the input must hold at
    // least 8 bytes.
    const Bytes size = S32(static_cast<int64_t>(bytes.size()) - 8);
    std::copy(size.begin(), size.end(), bytes.begin() + 4);
    return bytes;
}

} // namespace

// The sample has two systems of two staves on page 0 and one system of one staff on page 1, which
// gives the five staves and three systems counted below.
TEST(NiffRead, IndexesPagesSystemsAndStavesAsBuilt) {
    CNiffRead reader;
    ASSERT_EQ(LoadCode(reader, NiffFile(SampleShape())), kNiffReadOk);
    EXPECT_EQ(reader.VersionIndex(), 1);
    EXPECT_TRUE(reader.LongLayout());
    EXPECT_EQ(reader.StandardUnits(), 1);
    EXPECT_EQ(reader.AbsoluteUnits(), 300);
    EXPECT_FALSE(reader.EarlierProduct());
    ASSERT_EQ(reader.Parts().size(), 1u);
    // Bytes 2 and 6 of the part chunk hold offsets into the string table, four bytes each in the
    // long layout; GetString turns an offset into its text.
    EXPECT_EQ(reader.GetString(reader.Parts()[0].Long(2)), "Piano");
    EXPECT_EQ(reader.GetString(reader.Parts()[0].Long(6)), "Pno");

    EXPECT_EQ(reader.GetPageCount(), 2);
    EXPECT_EQ(reader.GetSystemCount(0), 2);
    EXPECT_EQ(reader.GetSystemCount(1), 1);
    // A page or system that does not exist gives -1, not 0, so it can be told from an empty one.
    EXPECT_EQ(reader.GetSystemCount(2), -1);
    EXPECT_EQ(reader.GetStaffCount(0, 1), 2);
    EXPECT_EQ(reader.GetStaffCount(1, 0), 1);
    EXPECT_EQ(reader.GetStaffCount(1, 1), -1);
    EXPECT_EQ(reader.GetStaffLineCount(0, 0, 1), 5); // no tag 29: five lines
    EXPECT_EQ(reader.GetStaffLineCount(1, 0, 0), 1);

    const auto& staves = reader.StaffIndex();
    // The index is flat, in file order: entries 0 and 1 are the first system, 2 and 3 the second,
    // and 4 is the staff on page 1.
    ASSERT_EQ(staves.size(), 5u);
    // Rectangles are left, top, right, bottom with the last two inclusive: 150 to 2349 is 2200
    // wide and 300 to 399 is 100 high.
    EXPECT_EQ(staves[0].rect, (NiffRect{150, 300, 2349, 399}));
    EXPECT_EQ(staves[1].rect, (NiffRect{150, 550, 2249, 649}));
    EXPECT_EQ(staves[1].staffId, 1);
    EXPECT_EQ(staves[1].partId, 1);
    EXPECT_EQ(staves[3].system, 1);
    const auto& systems = reader.SystemIndex();
    ASSERT_EQ(systems.size(), 3u);
    // The system covers both its staves: the right edge 2349 comes from the wider first staff and
    // the bottom 649 from the second.
    EXPECT_EQ(systems[0].rect, (NiffRect{150, 300, 2349, 649}));
    EXPECT_EQ(systems[1].rect, (NiffRect{150, 1000, 2349, 1349}));
    EXPECT_EQ(systems[2].page, 1);
    EXPECT_EQ(reader.PageIndex()[1].width, 2550);
    EXPECT_EQ(reader.PageIndex()[1].height, 3300);
}

// Follows one cursor through a long chain of moves, so each expectation depends on the position
// the earlier calls left; inserting or reordering a seek changes what comes after it.
TEST(NiffRead, CursorWalksPagesSystemsStavesAndChunks) {
    CNiffRead reader;
    ASSERT_EQ(LoadCode(reader, NiffFile(SampleShape())), kNiffReadOk);
    const int c = reader.OpenCursor();
    ASSERT_GE(c, 0);

    // Seeking a staff with nothing selected starts at page 0, system 0.
    EXPECT_EQ(reader.SeekStaff(c, -2), 0);
    NiffRect rect;
    ASSERT_TRUE(reader.GetStaffRect(c, rect));
    EXPECT_EQ(rect.top, 300);
    EXPECT_EQ(reader.SeekStaff(c, -2), 1);
    // Stepping with -2 past the last staff gives -1 and keeps staff 1 selected, as the next two
    // lines confirm.
    EXPECT_EQ(reader.SeekStaff(c, -2), -1); // past the last: unchanged
    EXPECT_EQ(reader.GetCursorStaffIndex(c), 1);
    EXPECT_EQ(reader.GetStaffId(c), 1);
    // An explicit index out of range has its own code, -4, apart from the -1 for running off the
    // end.
    EXPECT_EQ(reader.SeekStaff(c, 5), -4);
    EXPECT_EQ(reader.SeekStaff(c, -3), 0);
    // From system 0 this lands on 1, the last system of page 0.
    EXPECT_EQ(reader.SeekSystem(c, -1), 1);
    EXPECT_EQ(reader.GetCursorStaffIndex(c), -1); // selecting a system deselects the staff
    ASSERT_TRUE(reader.GetSystemRect(c, rect));
    EXPECT_EQ(rect.top, 1000);
    EXPECT_EQ(reader.SeekPage(c, -2), 1);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(reader.GetPageSize(c, w, h));
    EXPECT_EQ(w, 2550);
    EXPECT_EQ(reader.SeekPage(c, -2), -1);
    EXPECT_EQ(reader.SeekPage(c, -3), 0);
    // Here -1 means that no page is selected any more, so GetPageSize has nothing to report and
    // returns false.
    EXPECT_EQ(reader.SeekPage(c, -4), -1);
    EXPECT_FALSE(reader.GetPageSize(c, w, h));

    // Chunks of page 0, system 0, staff 1.
    ASSERT_EQ(reader.SeekStaff(c, 1), 1);
    // Step 1 moves to the next chunk and returns it. A freshly selected staff stands before its
    // first chunk, so the header is collected too; a chunk that tests false ends the loop.
    std::vector<niff::NiffChunkIndex> kinds;
    for (NiffChunk chunk = reader.NextChunk(c, 1); chunk; chunk = reader.NextChunk(c, 1))
        kinds.push_back(chunk.Kind());
    using namespace niff;
    EXPECT_EQ(kinds, (std::vector<NiffChunkIndex>{kNiffStaffHeader, kNiffTimeSlice, kNiffClef, kNiffTimeSlice,
                                                  kNiffStem, kNiffNotehead, kNiffBarline}));
    // Stepping again at the end must not wrap round to the header, and no chunk is current there.
    EXPECT_FALSE(reader.NextChunk(c, 1)); // stays at the end
    EXPECT_FALSE(reader.GetCurrentChunk(c));
    EXPECT_EQ(reader.NextChunk(c, 0).Kind(), kNiffTimeSlice); // restart after the header
    int ph = 0, pv = 0;
    // The time-slice's placement is the measure start at 600, with the staff's height of 100 as
    // its vertical value.
    EXPECT_TRUE(reader.GetAbsPlacement(c, ph, pv));
    EXPECT_EQ(ph, 600);
    EXPECT_EQ(pv, 100);
    EXPECT_EQ(reader.NextChunk(c, 1).Kind(), kNiffClef);
    // A clef without placement gives false and also sets the outputs to 0, so the 600 from the
    // time-slice does not linger.
    EXPECT_FALSE(reader.GetAbsPlacement(c, ph, pv));
    EXPECT_EQ(ph, 0);

    // The clone starts where c stands, on the clef, so its next chunk is the second time-slice and
    // not the header.
    const int clone = reader.CloneCursor(c);
    ASSERT_GE(clone, 0);
    EXPECT_EQ(reader.NextChunk(clone, 1).Kind(), kNiffTimeSlice);
    // The rewind returns no chunk: it puts the cursor before the header, which the next step then
    // returns.
    EXPECT_EQ(reader.NextChunk(c, -4).Kind(), kNiffNone); // rewind
    EXPECT_EQ(reader.NextChunk(c, 1).Kind(), kNiffStaffHeader);
    const NiffTag id = reader.FindTagInCurrent(c, kTagID);
    ASSERT_TRUE(id);
    // The header's ID tag holds the same number that GetStaffId gave for this staff.
    EXPECT_EQ(id.Short(0), 1);

    // Eight opened at most; a closed slot is refused.
    std::vector<int> opened;
    // The loop runs until OpenCursor gives a negative code. c and clone already hold two of the
    // eight slots, so six more open.
    for (int s; (s = reader.OpenCursor()) >= 0;)
        opened.push_back(s);
    EXPECT_EQ(opened.size(), 6u);
    // -3 means that no slot is free, while -2 below means that the slot named is not open.
    EXPECT_EQ(reader.OpenCursor(), -3);
    EXPECT_EQ(reader.CloseCursor(opened[0]), opened[0]);
    EXPECT_EQ(reader.CloseCursor(opened[0]), -2);
    EXPECT_EQ(reader.SeekPage(opened[0], 0), -2);
    EXPECT_EQ(reader.CloneCursor(opened[0]), -2);
}

// Steps through chunks without a cursor, using only the chunk handles that the index and earlier
// calls gave.
TEST(NiffRead, ChunkNavigationStaysInsideTheFile) {
    CNiffRead reader;
    ASSERT_EQ(LoadCode(reader, NiffFile(SampleShape())), kNiffReadOk);
    const NiffChunk page = reader.PageIndex()[0].list;
    // An empty chunk as the place asks for the list's first child.
    const NiffChunk header = reader.NextChunkInList(page, {});
    EXPECT_EQ(header.Kind(), niff::kNiffPageHeader);
    EXPECT_EQ(reader.NextChunkInList(page, header).ListType(), niff::kListSystem);
    EXPECT_EQ(reader.NextChunkInFile(header).ListType(), niff::kListSystem);
    // A child of another list is not a place in this one.
    EXPECT_FALSE(reader.NextChunkInList(reader.PageIndex()[1].list, header));
    // The last page is the last thing in the file.
    EXPECT_FALSE(reader.NextChunkInFile(reader.PageIndex()[1].list));
    int32_t length = 0;
    // The result is a position in the length table, or -1 for an unknown chunk; the length goes
    // out through the pointer, which may be left out. For "tmsl" the length is 5, one byte and two
    // 16-bit values, as in the chunks built below; tags are not counted.
    EXPECT_GE(reader.FindChunkLength(niff::FourCC("tmsl"), &length), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(reader.FindChunkLength(niff::FourCC("zzzz")), -1);
    EXPECT_EQ(reader.GetString(-1), "");
    EXPECT_EQ(reader.GetString(10), "");
    // An offset need not be the start of a string: 8 falls on a last letter and gives just that.
    // The two offsets above, -1 and 10, give empty text and no failure.
    EXPECT_EQ(reader.GetString(8), "o");
}

// Checks which versions load and how the resolution is settled when the file gives none.
TEST(NiffRead, VersionsAndUnits) {
    struct Case {
        std::string version;
        int standardUnits, absoluteUnits;
        // The last field is compared for files that load; in the refused rows its 0 is a filler.
        int code, expectedUnits;
    };
    // The version must match as a whole but in either case: "6A" loads and "6b1" does not. An
    // absolute value above zero is kept, so 240 stays 240; zero is replaced by a default for the
    // standard unit, 300, 118 or 1 for units 1, 2 and 3. A standard unit outside 1 to 3 or a
    // negative absolute value is refused for want of graphics.
    const Case cases[] = {
        {"6b", 1, 300, kNiffReadOk, 300},    {"6A", 1, 0, kNiffReadOk, 300},
        {"6a", 2, 0, kNiffReadOk, 118},      {"6b", 3, 0, kNiffReadOk, 1},
        {"6b", 1, 240, kNiffReadOk, 240},    {"6c", 1, 300, kNiffBadVersion, 0},
        {"6b1", 1, 300, kNiffBadVersion, 0}, {"", 1, 300, kNiffBadVersion, 0},
        {"6b", 4, 300, kNiffNoGraphics, 0},  {"6b", 1, -3, kNiffNoGraphics, 0},
        {"6b", 0, 0, kNiffNoGraphics, 0},
    };
    for (const Case& c : cases) {
        FileShape shape = SampleShape();
        shape.version = c.version;
        shape.standardUnits = c.standardUnits;
        shape.absoluteUnits = c.absoluteUnits;
        CNiffRead reader;
        SCOPED_TRACE(c.version + " " + std::to_string(c.standardUnits) + " " +
                     std::to_string(c.absoluteUnits));
        EXPECT_EQ(LoadCode(reader, NiffFile(shape)), c.code);
        if (c.code == kNiffReadOk) {
            EXPECT_EQ(reader.AbsoluteUnits(), c.expectedUnits);
        }
    }
}

TEST(NiffRead, ShortLayoutFromTheLengthTable) {
    FileShape shape = SampleShape();
    shape.version = "6a";
    shape.longLayout = false;
    CNiffRead reader;
    ASSERT_EQ(LoadCode(reader, NiffFile(shape)), kNiffReadOk);
    EXPECT_FALSE(reader.LongLayout());
    EXPECT_EQ(reader.VersionIndex(), 0);
    // The same field at byte 2 as in the long layout, but two bytes wide; Long here would take in
    // the bytes after it.
    EXPECT_EQ(reader.GetString(reader.Parts()[0].Short(2)), "Piano");
}

// Each malformed file with the code it must give.
TEST(NiffRead, MalformedFilesGiveTheirCodes) {
    // Setup and data are also built apart, so that a case can damage one half and keep the other
    // valid; the code then tells which half was refused.
    const FileShape shape = SampleShape();
    const Bytes good = NiffFile(shape);
    const Bytes setup = SetupList(shape);
    const Bytes data = DataList(shape);
    auto setupWith = [&](const Bytes& children) { return Form("NIFF", List("setp", children) + data); };
    const Bytes clt = LengthTable(true), info = InfoChunk("6b"), parts = List("prts", PartChunk(true));
    auto staffFile = [&](const Bytes& staffContent) {
        // One page with one system and one staff, valid around the content given, so a refusal
        // comes from that content.
        const Bytes page = List("page", Chunk("pghd", Width(2550) + Height(3300)) +
                                            List("syst", Chunk("syhd", {}) + List("staf", staffContent)));
        return Form("NIFF", setup + List("data", page));
    };
    // A complete staff header, for cases whose damage comes after it.
    const Bytes sthd = Chunk("sthd", Place(0, 0) + Width(100) + Height(100));

    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    // The form's size is left as it was, so it now claims one byte more than there is. Extra bytes
    // after the form, as in the next variable, are allowed.
    Bytes shortByOne = good;
    shortByOne.pop_back();
    Bytes longer = good + Bytes{1, 2, 3};
    Bytes hugeForm = good;
    hugeForm[4] = 0x7F; // the form claims 2 GB and the file is as long as it says: too big to read
    // A number passed last to List or Chunk is the size the header claims, whatever the content
    // holds. 0xFFFFFFF8 is chosen because adding the 8 header bytes gives 0 in 32 bits: a reader
    // that added so would land on the same list again and never finish. Two rows must load
    // although they are odd: trailing bytes after the form, and a stunted LIST in the setup once
    // all the required chunks are there.
    const Case cases[] = {
        {"little-endian RIFF", Form("NIFF", setup + data, "RIFF"), kNiffNotNiff},
        {"form FFIN", Form("FFIN", setup + data), kNiffNotNiff},
        {"12 bytes", Bytes(good.begin(), good.begin() + 12), kNiffNotNiff},
        {"empty", Bytes(), kNiffNotNiff},
        {"one byte short", shortByOne, kNiffSizeMismatch},
        {"extra bytes after the form", longer, kNiffReadOk},
        {"setp not first", Form("NIFF", data + setup), kNiffBadSetup},
        {"setp past the form", Form("NIFF", List("setp", Bytes(), 0x7FFFFFF0)), kNiffBadSetup},
        {"no nnfo", setupWith(clt + parts), kNiffBadSetup},
        {"nnfo too short", setupWith(clt + Chunk("nnfo", Text("6b")) + parts), kNiffBadSetup},
        {"no clt", setupWith(info + parts), kNiffBadSetup},
        {"empty clt", setupWith(Chunk("clt ", {}) + info + parts), kNiffBadSetup},
        {"no part", setupWith(clt + info + List("prts", Bytes())), kNiffBadSetup},
        {"part list past setp", setupWith(clt + info + List("prts", PartChunk(true), 400)), kNiffBadSetup},
        {"list too short for its type", setupWith(clt + info + parts + Chunk("LIST", Bytes{'a'})),
         kNiffReadOk},
        {"no data list", Form("NIFF", setup), kNiffBadData},
        {"chunk between setp and data", Form("NIFF", setup + Chunk("junk", {}) + data), kNiffBadData},
        {"page without pghd", Form("NIFF", setup + List("data", List("page", List("syst", Bytes())))),
         kNiffBadData},
        {"pghd without height", Form("NIFF", setup + List("data", List("page", Chunk("pghd", Width(100))))),
         kNiffNoGraphics},
        {"staff without sthd", staffFile(Chunk("tmsl", U8(1) + S16(0) + S16(1) + Place(0, 0))), kNiffBadData},
        {"chunk past the staff's end", staffFile(sthd + Chunk("clef", U8(1) + U8(2) + U8(0), 5000)),
         kNiffBadData},
        {"list that claims to hold itself", staffFile(sthd + List("staf", Bytes(), 0xFFFFFFF8)),
         kNiffBadData},
        {"oversized file", hugeForm, kNiffSizeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNiffRead reader;
        EXPECT_EQ(LoadCode(reader, c.bytes), c.code);
    }
}

TEST(NiffRead, RefusesFilesLargerThanItReads) {
    // A file whose form is larger than the cap is refused before anything is allocated for it.
    QTemporaryDir dir;
    // Just 13 real bytes: the header with a claimed size equal to the cap, and one byte of
    // content.
    Bytes head = Code("RIFX") + S32(static_cast<int64_t>(CNiffRead::kMaxFileSize)) + Code("NIFF") + Bytes{0};
    const std::string path = WriteTemp(dir, "big.nif", head);
    // The file is stretched to the claimed size plus the 8 header bytes, so its length agrees with
    // the form and size mismatch cannot be the reason for refusal. ASSERT, because without the
    // full length the test would check something else.
    ASSERT_TRUE(
        QFile::resize(QString::fromStdString(path), static_cast<qint64>(CNiffRead::kMaxFileSize) + 8));
    CNiffRead reader;
    EXPECT_EQ(reader.Load(path), kNiffNoMemory);
}

// Load gives a code, while Read turns it into a message and a bool; this test pins the exact text
// and icon for each refusal.
TEST(NiffRead, ReadReportsEachRefusalWithItsMessage) {
    QTemporaryDir dir;
    const FileShape shape = SampleShape();
    Bytes shortByOne = NiffFile(shape);
    shortByOne.pop_back();
    FileShape badVersion = shape;
    badVersion.version = "6b1";
    FileShape badUnits = shape;
    badUnits.standardUnits = 4;
    struct Case {
        Bytes bytes;
        std::string text; // with %1 for the path
        // Compared after masking with MB_ICONMASK, so MB_OK in a row means a message without an
        // icon.
        unsigned flags;
    };
    // The doubled quotes and the spaces before the punctuation are part of the expected text and
    // are matched exactly.
    const Case cases[] = {
        {shortByOne, "File \"\"%1\"\" has size mismatch !", platform::MB_OK},
        {Form("FFIN", Bytes(8, 0)), "\"\"%1\"\" is not a valid NIFF file !", platform::MB_OK},
        {Form("NIFF", DataList(shape)), "Invalid NIFF Setup Section in file \"\"%1\"\" !", platform::MB_OK},
        {Form("NIFF", SetupList(shape)), "Errors in NIFF Data Section in file\"\"%1\"\" !", platform::MB_OK},
        {NiffFile(badVersion), "File \"\"%1\"\" :\nNIFF version 6b1 is not supported .",
         platform::MB_ICONINFORMATION},
        {NiffFile(badUnits), "File \"\"%1\"\" has not enough graphical data .", platform::MB_ICONINFORMATION},
    };
    auto& responder = bvtest::Responder();
    for (const Case& c : cases) {
        const std::string path = WriteTemp(dir, "bad.nif", c.bytes);
        // The responder is shared and keeps what it has recorded, so without this the count of one
        // message would fail from the second case on.
        responder.Clear();
        CNiffRead reader;
        EXPECT_FALSE(reader.Read(path));
        const auto shown = responder.Messages();
        // ASSERT, since shown[0] is read next.
        ASSERT_EQ(shown.size(), 1u) << c.text;
        std::string expected = c.text;
        expected.replace(expected.find("%1"), 2, path);
        EXPECT_EQ(shown[0].text, expected);
        EXPECT_EQ(shown[0].flags & platform::MB_ICONMASK, c.flags);
    }
    responder.Clear();
    CNiffRead reader;
    EXPECT_TRUE(reader.Read(WriteTemp(dir, "good.nif", NiffFile(shape))));
    EXPECT_TRUE(responder.Messages().empty());
    // A file that cannot be opened is no refusal by code: Read throws.
    EXPECT_THROW(reader.Read(dir.path().toStdString() + "/missing.nif"), CNiffFileError);

    EXPECT_FALSE(CNiffRead::ReportError(kNiffNoMemory, "x.nif"));
    EXPECT_EQ(responder.Messages().back().text, "Could not allocate memory for file \"\"x.nif\"\"  !");
    EXPECT_EQ(responder.Messages().back().flags & platform::MB_ICONMASK, platform::MB_ICONSTOP);
    EXPECT_TRUE(CNiffRead::ReportError(0, "x.nif"));
    // True does not mean that the file was accepted: this code gives true here, although Read
    // returns false for a file with such a version.
    EXPECT_TRUE(CNiffRead::ReportError(kNiffBadVersion, "x.nif"));
    // Leaves nothing in the shared responder for the tests that follow.
    responder.Clear();
}

TEST(NiffRead, EstimatesStaffRectanglesWhenAHeaderLacksPlacement) {
    // One page of 1000 x 1000 with one system of two staves. Every staff already holds a measure start at
    // (600, its height). Staff a adds one at (-200, 41): width 600 - 200 = 400, height (40 + 41) / 2
    // rounded up = 41. Staff b adds one at (100, 30) for alteration byte 7 only: width 600 + 100 = 700,
    // height 30. Staff a is placed by its header, but b is not, so both are estimated.
    StaffShape a;
    a.h = a.v = 0;
    // Far from the 400 worked out above, so the expected rectangle shows that the header's own
    // width is not used once the estimate runs.
    a.width = 5;
    a.height = 40;
    a.extra = Chunk("tmsl", U8(1) + S16(1) + S16(1) + Place(-200, 41));
    StaffShape b;
    // One staff without placement is enough to have all of them estimated.
    b.placed = false;
    b.height = 30;
    b.extra = Chunk("tmsl", U8(1) + S16(1) + S16(1) + Place(100, 30) + Tag(2, U8(7)));
    FileShape shape;
    PageShape page;
    page.width = page.height = 1000;
    page.systems.push_back({{a, b}});
    shape.pages = {page};

    CNiffRead reader;
    ASSERT_EQ(LoadCode(reader, NiffFile(shape)), kNiffReadOk);
    // Margin (1000 - 700) / 2 = 150; one gap of 1000 - 300 - 71 = 629; staves right-aligned at 850.
    const auto& staves = reader.StaffIndex();
    ASSERT_EQ(staves.size(), 2u);
    // Staff a is 400 wide, so it starts at 850 - 400 = 450, and 41 high, so it covers 150 to 190.
    // Staff b starts at 150 + 41 + 629 = 820, is 30 high and ends at 849, just inside the bottom
    // margin.
    EXPECT_EQ(staves[0].rect, (NiffRect{450, 150, 849, 190}));
    EXPECT_EQ(staves[1].rect, (NiffRect{150, 820, 849, 849}));
    EXPECT_EQ(reader.SystemIndex()[0].rect, (NiffRect{150, 150, 849, 849}));

    // What the estimate cannot do without.
    struct Case {
        const char* what;
        FileShape shape;
        int code;
    };
    // Each variant changes its own copy of the shape, so the cases do not affect one another.
    auto variant = [&](std::function<void(FileShape&)> change) {
        FileShape v = shape;
        change(v);
        return v;
    };
    // Each row keeps staff b, which has no placement, so the estimate still has to run. In the
    // last row the page is 600 wide and the widest staff 700, which leaves no room for a margin.
    const Case cases[] = {
        {"time-slice without placement", variant([](FileShape& f) {
             f.pages[0].systems[0].staves[1].extra = Chunk("tmsl", U8(2) + S16(0) + S16(1));
         }),
         kNiffNoGraphics},
        {"stem without height",
         variant([](FileShape& f) { f.pages[0].systems[0].staves[1].extra = Chunk("stem", Bytes()); }),
         kNiffNoGraphics},
        {"one system of one staff", variant([](FileShape& f) {
             // Removing staff a and not b matters: a alone is placed by its header and would need
             // no estimate.
             auto& staves = f.pages[0].systems[0].staves;
             staves.erase(staves.begin());
         }),
         kNiffBadData},
        {"staves wider than the page", variant([](FileShape& f) { f.pages[0].width = 600; }), kNiffBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNiffRead r;
        EXPECT_EQ(LoadCode(r, NiffFile(c.shape)), c.code);
    }
}

TEST(NiffRead, PageSizeFollowsItsSystems) {
    // Systems reaching below a landscape page: the page was meant upright.
    StaffShape low;
    // The staff's bottom is then 2600 + 100 - 1 = 2699, below both the landscape height of 2550
    // and the square's 2500.
    low.v = 2600;
    FileShape shape;
    PageShape landscape;
    landscape.width = 3300;
    landscape.height = 2550;
    landscape.systems.push_back({{low}});
    // On a square page the height grows to the last staff's bottom plus two staff heights.
    PageShape square;
    square.width = square.height = 2500;
    square.systems.push_back({{low}});
    shape.pages = {landscape, square};
    CNiffRead reader;
    ASSERT_EQ(LoadCode(reader, NiffFile(shape)), kNiffReadOk);
    // Width and height are exchanged, and 3300 now holds the staff's bottom at 2699.
    EXPECT_EQ(reader.PageIndex()[0].width, 2550);
    EXPECT_EQ(reader.PageIndex()[0].height, 3300);
    EXPECT_EQ(reader.PageIndex()[1].width, 2500);
    // The bottom is inclusive, hence the 1: 2699 + 200 + 1 = 2900.
    EXPECT_EQ(reader.PageIndex()[1].height, 2699 + 2 * 100 + 1);
}

TEST(NiffRead, EarlierProductStavesSpanTheirSystem) {
    FileShape shape = SampleShape();
    shape.software = "HALVORN's RONDIVEX 2.0";
    CNiffRead reader;
    ASSERT_EQ(LoadCode(reader, NiffFile(shape)), kNiffReadOk);
    EXPECT_TRUE(reader.EarlierProduct());
    // The second staff's own header ends it at 2249, as the first test shows; here it is drawn out
    // to the system's right edge.
    EXPECT_EQ(reader.StaffIndex()[1].rect.right, 2349);
    shape.software = "halvorn's rondivex";
    // The same reader loads a second time, so the flag set by the first load has to be cleared by
    // this one.
    ASSERT_EQ(LoadCode(reader, NiffFile(shape)), kNiffReadOk);
    EXPECT_FALSE(reader.EarlierProduct());
}

// Every prefix of a valid file is refused; and with its form size made to fit, every prefix still loads or
// fails cleanly (the sanitizers watch for any read past the bytes).
TEST(NiffRead, EveryPrefixLoadsOrFailsCleanly) {
    const Bytes good = NiffFile(SampleShape());
    // The full length is left out, since the whole file would load and break the expectation of a
    // negative code.
    for (size_t n = 0; n < good.size(); ++n) {
        const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        CNiffRead reader;
        EXPECT_LT(LoadCode(reader, prefix), 0) << n;
        // Twelve bytes are refused as no NIFF at all, so 13 is the first length worth fitting; it
        // also meets the 8 bytes that WithFormSize needs.
        if (n >= 13) {
            const Bytes fitted = WithFormSize(prefix);
            CNiffRead cut;
            const int code = LoadCode(cut, fitted);
            EXPECT_LE(code, 0);
            if (code == kNiffReadOk) {
                // Whatever was indexed can be walked.
                const int c = cut.OpenCursor();
                // The inner seek is tried first: the next staff, then the next system, then the
                // next page. Selecting a system deselects the staff, so the following SeekStaff
                // starts again at that system's first staff. The body also runs when a system has
                // just been selected and no staff is, so NextChunk must cope with that as well.
                while (cut.SeekStaff(c, -2) >= 0 || cut.SeekSystem(c, -2) >= 0 || cut.SeekPage(c, -2) >= 0)
                    for (NiffChunk ch = cut.NextChunk(c, 1); ch; ch = cut.NextChunk(c, 1))
                        cut.FindTag(ch, niff::kTagAbsPlace);
            }
        }
    }
}

TEST(NiffRead, CorruptedBytesLoadOrFailCleanly) {
    const Bytes good = NiffFile(SampleShape());
    // Starts after the four bytes of the form's tag, so the reader gets past that first check and
    // meets the damage in the sizes and content behind it.
    for (size_t i = 4; i < good.size(); ++i) {
        // Zero, the largest positive signed byte and all bits set push sizes, counts and offsets
        // to their extremes. Where the byte already had the value, the file is unchanged and
        // loads, which is why the code may be 0.
        for (const uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            Bytes bad = good;
            bad[i] = value;
            CNiffRead reader;
            const int code = LoadCode(reader, bad);
            EXPECT_LE(code, 0);
            if (code == kNiffReadOk) {
                const int c = reader.OpenCursor();
                // Visits staves, systems and pages as the prefix test does, but also feeds the
                // placement's first value to GetString as an offset. FindTag may find nothing and
                // the value may be negative or far too large, so each of these calls has to cope
                // with such input.
                while (reader.SeekStaff(c, -2) >= 0 || reader.SeekSystem(c, -2) >= 0 ||
                       reader.SeekPage(c, -2) >= 0)
                    for (NiffChunk ch = reader.NextChunk(c, 1); ch; ch = reader.NextChunk(c, 1))
                        reader.GetString(reader.FindTag(ch, niff::kTagAbsPlace).Short(0));
            }
        }
    }
}
