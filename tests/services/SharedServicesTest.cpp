/*
 * Exercises the shared services through their public calls, comparing results with worked values.
 * The profile tests write entries by id and read them back as integers, raw bytes or rectangles,
 * and the window tests send a widget's frame through the same rectangle entries. The rest covers
 * path splitting, unit conversion, score defaults, the clipboard, the folder prompt, bitmap
 * drawing, resource blocks and the font list. Profile, program folder, clipboard and prompt
 * responder are state that outlives a single test, so several tests clear an entry before relying
 * on its absence, or put back what they changed.
 */
#include "app/ui/WindowPlacement.h"
#include "platform/Profile.h"
#include "services/AppPaths.h"
#include "services/NewScoreInfo.h"
#include "services/ProfileEntries.h"
#include "services/SharedFunctions.h"
#include "services/Units.h"
#include "tests/support/TestEnv.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

using platform::Rect;

// One resource string holds section, key and default, and the split hands them back as three
// strings. An id without such a string makes the call return false.
TEST(ProfileEntries, SplitsAtTheFirstTwoBreaks) {
    std::string section, key, def;
    ASSERT_TRUE(SplitProfileKeyString(IDS_PROFILE_ZOOM_WND_FLAGS, section, key, def));
    EXPECT_EQ(section, "Settings");
    EXPECT_EQ(key, "ZoomWndFlags");
    EXPECT_EQ(def, "65796");
    EXPECT_FALSE(SplitProfileKeyString(0xFFFFFF01u, section, key, def));
}

TEST(ProfileEntries, IntegerFallsBackToTheEntryDefault) {
    // A value left in the profile would hide the default, so the entry is removed before the first
    // read and again after the write.
    platform::Profile::Instance().Remove("Settings", "ZoomWndFlags");
    EXPECT_EQ(ReadProfileIntById(IDS_PROFILE_ZOOM_WND_FLAGS), 65796);
    ASSERT_TRUE(WriteProfileIntById(IDS_PROFILE_ZOOM_WND_FLAGS, -12));
    EXPECT_EQ(ReadProfileIntById(IDS_PROFILE_ZOOM_WND_FLAGS), -12);
    platform::Profile::Instance().Remove("Settings", "ZoomWndFlags");

    // With no entry behind the id there is no default either: the read gives 0 and the write is
    // refused.
    EXPECT_EQ(ReadProfileIntById(0xFFFFFF01u), 0);
    EXPECT_FALSE(WriteProfileIntById(0xFFFFFF01u, 3));

    // The default is parsed as a leading number: "12abc" stops at the letter and gives 12, "abc"
    // has no digits and gives 0, and a value too large for 32 bits is held at 2147483647.
    EXPECT_EQ(ProfileDefaultToInt("-250"), -250);
    EXPECT_EQ(ProfileDefaultToInt("0"), 0);
    EXPECT_EQ(ProfileDefaultToInt("12abc"), 12);
    EXPECT_EQ(ProfileDefaultToInt("abc"), 0);
    EXPECT_EQ(ProfileDefaultToInt("99999999999"), 2147483647);
}

TEST(ProfileEntries, BinaryCopiesAtMostTheBuffer) {
    const uint8_t data[28] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                              15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
    platform::Profile::Instance().Remove("ControlBars", "Palettes");
    // The 0xAA fill makes a stray write visible: a failed read must leave the caller's bytes as
    // they were.
    uint8_t buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_FALSE(ReadProfileBinaryById(IDS_PROFILE_PALETTE_LAYOUT, buf, sizeof buf));
    EXPECT_EQ(buf[0], 0xAA); // untouched when missing
    ASSERT_TRUE(WriteProfileBinaryById(IDS_PROFILE_PALETTE_LAYOUT, data, sizeof data));
    // The stored value has 28 bytes and the buffer 4. The read still succeeds and delivers the
    // first four, so the last byte of the buffer is 4.
    ASSERT_TRUE(ReadProfileBinaryById(IDS_PROFILE_PALETTE_LAYOUT, buf, sizeof buf));
    EXPECT_EQ(buf[3], 4);
}

TEST(ProfileEntries, WindowRectIsFourLittleEndianShorts) {
    ASSERT_TRUE(WriteWindowRectById(IDS_PROFILE_ZOOM_WND_RECT, Rect(-5, 10, 70000, 300)));
    uint8_t raw[8] = {};
    ASSERT_TRUE(ReadProfileBinaryById(IDS_PROFILE_ZOOM_WND_RECT, raw, sizeof raw));
    // -5 as a 16-bit value is 0xFFFB, and its low byte comes first, hence FB then FF. The top, 10,
    // starts at byte 2.
    EXPECT_EQ(raw[0], 0xFB);
    EXPECT_EQ(raw[1], 0xFF);
    EXPECT_EQ(raw[2], 10);
    Rect r;
    ASSERT_TRUE(ReadWindowRectById(IDS_PROFILE_ZOOM_WND_RECT, r));
    // 70000 does not fit in a signed 16-bit field, so the right edge comes back as 4464, while -5
    // keeps its sign.
    EXPECT_EQ(r, Rect(-5, 10, 70000 - 65536, 300)); // cut to 16 bits

    // A short value leaves the missing fields at 0.
    const uint8_t shortValue[3] = {7, 0, 9};
    // Three bytes cover the left edge (7, 0) and only the low byte of the top, which reads as 9.
    // The right and bottom edges get nothing and stay 0.
    ASSERT_TRUE(WriteProfileBinaryById(IDS_PROFILE_ZOOM_WND_RECT, shortValue, sizeof shortValue));
    ASSERT_TRUE(ReadWindowRectById(IDS_PROFILE_ZOOM_WND_RECT, r));
    EXPECT_EQ(r, Rect(7, 9, 0, 0));
    platform::Profile::Instance().Remove("Settings", "ZoomWndRect");
    EXPECT_FALSE(ReadWindowRectById(IDS_PROFILE_ZOOM_WND_RECT, r));
}

TEST(WindowPlacement, SavedRectangleComesBackAndOffScreenPartsAreClipped) {
    Rect work;
    GetDesktopWorkRect(work);
    ASSERT_FALSE(work.IsEmpty());

    QWidget w;
    w.setGeometry(work.left + 40, work.top + 30, 200, 100);
    ASSERT_TRUE(SaveWindowRect(IDS_PROFILE_WINDOW_RECT, &w));
    // The second widget starts at another position and size, so equal frames at the end can only
    // come from the restore.
    QWidget other;
    other.setGeometry(work.left, work.top, 50, 50);
    ASSERT_TRUE(RestoreWindowRect(IDS_PROFILE_WINDOW_RECT, &other));
    EXPECT_EQ(other.frameGeometry(), w.frameGeometry());

    // Stored partly beyond the right edge: clipped to the work area.
    ASSERT_TRUE(WriteWindowRectById(IDS_PROFILE_WINDOW_RECT,
                                    Rect(work.right - 100, work.top + 10, work.right + 300, work.top + 210)));
    ASSERT_TRUE(RestoreWindowRect(IDS_PROFILE_WINDOW_RECT, &other));
    // Rect takes edges while QRect takes a size: the stored width of 400 shrinks to the 100 that
    // fit, and the height of 200 is kept.
    EXPECT_EQ(other.frameGeometry(), QRect(work.right - 100, work.top + 10, 100, 200));

    // Wholly off the desktop: the window stays where it was rather than vanish.
    const QRect before = other.frameGeometry();
    ASSERT_TRUE(WriteWindowRectById(IDS_PROFILE_WINDOW_RECT,
                                    Rect(work.right + 10, work.top, work.right + 400, work.top + 200)));
    // The stored left edge lies 10 past the right of the work area, so nothing is left after
    // clipping. The restore reports false and does not move the widget.
    EXPECT_FALSE(RestoreWindowRect(IDS_PROFILE_WINDOW_RECT, &other));
    EXPECT_EQ(other.frameGeometry(), before);

    platform::Profile::Instance().Remove("Settings", "WindowRect");
    EXPECT_FALSE(RestoreWindowRect(IDS_PROFILE_WINDOW_RECT, &other));
}

TEST(WindowPlacement, MaximisedWindowIsNotStored) {
    // Removed first, so that the failing read at the end proves that the refused save wrote
    // nothing.
    platform::Profile::Instance().Remove("Settings", "WindowRect");
    QWidget w;
    w.setWindowState(Qt::WindowMaximized);
    EXPECT_FALSE(SaveWindowRect(IDS_PROFILE_WINDOW_RECT, &w));
    Rect r;
    EXPECT_FALSE(ReadWindowRectById(IDS_PROFILE_WINDOW_RECT, r));
}

// The cut is at the last separator of either kind. For "/song.zaz" the folder is empty without its
// separator and "/" with it, which tells a file in the root from a bare name.
TEST(Paths, FolderAndFileNameParts) {
    struct Case {
        const char* path;
        const char* folder;
        const char* folderWithSep;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\Music\\song.zaz", "C:\\Music", "C:\\Music\\", "song.zaz"},
        {"/home/anna/scores/song.zaz", "/home/anna/scores", "/home/anna/scores/", "song.zaz"},
        {"song.zaz", "", "", "song.zaz"},
        {"a/b\\c.tif", "a/b", "a/b\\", "c.tif"}, // a slash followed later by a backslash
        {"a\\b/c.tif", "a\\b", "a\\b/", "c.tif"},
        {"/song.zaz", "", "/", "song.zaz"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFolderPart(c.path, false), c.folder);
        EXPECT_EQ(GetFolderPart(c.path, true), c.folderWithSep);
        EXPECT_EQ(GetFileNamePart(c.path), c.name);
        EXPECT_EQ(GetFileName(c.path), c.name);
    }
}

TEST(Paths, ProgramPathIsTheFolderFollowedByTheName) {
    // The program folder is process-wide. It is kept here and set again at the end, otherwise
    // later tests would build their paths under the made-up folder.
    const std::string saved = GetProgramFolder();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back(), '/');

    SetProgramFolder("/opt/brevisto");
    // The folder was set without a closing slash and is returned with one, so a name can be
    // appended directly.
    EXPECT_EQ(GetProgramFolder(), "/opt/brevisto/");
    EXPECT_EQ(BuildProgramPath(""), "/opt/brevisto/");
    EXPECT_EQ(BuildProgramPath("SysTempl.dat"), "/opt/brevisto/SysTempl.dat");
    // Backslashes inside the name become slashes, and a trailing slash in the name is kept.
    EXPECT_EQ(BuildProgramPath("Pages\\pages.bvp"), "/opt/brevisto/Pages/pages.bvp");
    EXPECT_EQ(BuildProgramPath("Style/"), "/opt/brevisto/Style/");
    SetProgramFolder(saved);
}

TEST(Units, ConvertLengthTable) {
    struct Case {
        double value;
        int from, to;
        // Density is pixels per unit of the other side: per inch when converting with inches, per
        // metre with metres. So 0.5 metres at 7800 gives 3900 pixels. Conversions without pixels
        // work with a density of 0, and an unknown unit on either side gives 0.
        double density, expected;
    };
    const Case cases[] = {
        {300, LENGTH_PIXELS, LENGTH_INCHES, 300, 1.0},
        {1, LENGTH_INCHES, LENGTH_METRES, 0, 0.0254},
        {7800, LENGTH_METRES, LENGTH_INCHES, 0, 7800 * 39.37007874015748},
        {2, LENGTH_INCHES, LENGTH_PIXELS, 200, 400},
        {0.5, LENGTH_METRES, LENGTH_PIXELS, 7800, 3900},
        {3900, LENGTH_PIXELS, LENGTH_METRES, 7800, 0.5},
        {42, LENGTH_METRES, LENGTH_METRES, 0, 42},
        {42, LENGTH_PIXELS, 7, 300, 0},
        {42, 9, LENGTH_PIXELS, 300, 0},
        {300, LENGTH_PIXELS, LENGTH_INCHES, 0, 0}, // no resolution: no size, not an infinity
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ConvertLength(c.value, c.from, c.to, c.density), c.expected)
            << c.value << " " << c.from << "->" << c.to;
    // Resolution in pixels per metre to dots per inch and back.
    EXPECT_NEAR(
        ConvertLength(ConvertLength(11811, LENGTH_INCHES, LENGTH_METRES), LENGTH_METRES, LENGTH_INCHES),
        11811, 1e-9);
}

TEST(Units, PaperSizesAndDynamicVelocities) {
    EXPECT_DOUBLE_EQ(GetPaperWidthInches(0), 8.5);
    EXPECT_DOUBLE_EQ(GetPaperHeightInches(0), 11);
    EXPECT_DOUBLE_EQ(GetPaperWidthInches(1), 8.284);
    EXPECT_DOUBLE_EQ(GetPaperHeightInches(1), 11.716);
    EXPECT_DOUBLE_EQ(GetPaperHeightInches(2), 14);
    // Index 3, like -1 and 4 below, gives the same 8.5 by 11 as index 0.
    EXPECT_DOUBLE_EQ(GetPaperWidthInches(3), 8.5);
    EXPECT_DOUBLE_EQ(GetPaperHeightInches(3), 11);
    EXPECT_DOUBLE_EQ(GetPaperHeightInches(-1), 11);
    EXPECT_DOUBLE_EQ(GetPaperWidthInches(4), 8.5);

    // Indexed by the mark's number; the loop bound must match the 18 values here.
    const int expected[] = {0, 0, 0, 45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125, 80, 85, 85};
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(DefaultDynamicVelocity(k), expected[k]) << k;
    EXPECT_EQ(DefaultDynamicVelocity(200), 85);
    // 0x103 has the low byte 3, so it gives the same 45 as index 3.
    EXPECT_EQ(DefaultDynamicVelocity(0x103), 45); // only the low byte counts
    EXPECT_EQ(GetDynamicMarkVolume(14), 125);
}

TEST(NewScoreInfo, DefaultsCopyAndReset) {
    CNewScoreInfo info;
    EXPECT_EQ(info.title, "Untitled");
    EXPECT_EQ(info.insertClefs, 1);
    EXPECT_EQ(info.showTitle, 1);
    EXPECT_EQ(info.showComposer, 1);
    EXPECT_EQ(info.tempoBeatUnit, 4);
    EXPECT_EQ(info.tempoDots, 0);
    EXPECT_EQ(info.tempo, 120);
    EXPECT_EQ(info.clefTypes[63], 1);
    EXPECT_EQ(info.keyValues[0], 0);

    info.title = "Sonata";
    info.clefTypes[5] = 3;
    info.keyValues[63] = -4;
    CNewScoreInfo copy = info;
    EXPECT_EQ(copy.title, "Sonata");
    EXPECT_EQ(copy.clefTypes[5], 3);
    EXPECT_EQ(copy.keyValues[63], -4);
    // Resets the copy's tables to clef 1 and key 0. The original still holds clef 3 afterwards, so
    // the two objects do not share their tables.
    copy.ResetTables();
    EXPECT_EQ(copy.clefTypes[5], 1);
    EXPECT_EQ(copy.keyValues[63], 0);
    EXPECT_EQ(info.clefTypes[5], 3);
}

TEST(SharedFunctions, ClipboardTextRoundTrip) {
    // The last two bytes are one accented letter in UTF-8, so the round trip also covers text
    // outside ASCII.
    ASSERT_TRUE(SetClipboardText("C4 D4 E\xC3\xA9"));
    EXPECT_EQ(GetClipboardText(), "C4 D4 E\xC3\xA9");
    // Empty text is accepted and replaces the earlier text.
    ASSERT_TRUE(PutClipboardText(""));
    EXPECT_EQ(GetClipboardText(), "");
}

TEST(SharedFunctions, BrowseForFolderAnswersOneOrTwo) {
    auto& responder = bvtest::Responder();
    responder.Clear();
    std::string path = "unchanged";
    // An empty answer gives BROWSE_FOLDER_NONE and must leave the caller's path alone; a queued
    // folder overwrites it.
    responder.QueueFolder(std::nullopt);
    EXPECT_EQ(BrowseForFolder(24604, path), BROWSE_FOLDER_NONE);
    EXPECT_EQ(path, "unchanged");
    responder.QueueFolder(std::string("/tmp/scans"));
    EXPECT_EQ(BrowseForFolder(24604, path), BROWSE_FOLDER_CHOSEN);
    EXPECT_EQ(path, "/tmp/scans");
    // Each of the two calls recorded one message, including the one that chose no folder.
    ASSERT_EQ(responder.Messages().size(), 2u);
    EXPECT_EQ(responder.Messages()[0].text, "OK"); // the title string
    responder.Clear();
}

TEST(SharedFunctions, TransparentColourLeavesTheDestination) {
    QImage src(4, 2, QImage::Format_RGB32);
    src.fill(qRgb(255, 0, 255));
    src.setPixel(1, 0, qRgb(10, 20, 30));
    src.setPixel(3, 1, qRgb(40, 50, 60));
    const QImage original = src.copy();
    QImage dst(6, 4, QImage::Format_RGB32);
    dst.fill(qRgb(255, 255, 255));
    {
        // The inner block ends the painter before the pixels of dst are read.
        QPainter p(&dst);
        // Draws a 3 by 2 area at (2,1), starting from source (1,0), so destination (x,y) takes
        // source (x-1,y-1). Columns 2 to 4 are covered and column 5 is not.
        DrawTransparentBitmap(p, src, 2, 1, 3, 2, platform::Rgb(255, 0, 255), 1, 0);
    }
    EXPECT_EQ(dst.pixel(2, 1), qRgb(10, 20, 30));    // source (1,0)
    EXPECT_EQ(dst.pixel(3, 1), qRgb(255, 255, 255)); // transparent
    EXPECT_EQ(dst.pixel(4, 2), qRgb(40, 50, 60));    // source (3,1)
    EXPECT_EQ(dst.pixel(5, 2), qRgb(255, 255, 255)); // outside the copied width
    EXPECT_EQ(src, original);
}

TEST(SharedFunctions, ResourceBlocksCopyAtMostCountAndZeroFill) {
    static const char kFilter[] = "Scores|*.zaz";
    // The terminating zero is left out, so the block is 12 bytes long.
    CResourceBlock::Register(64, kFilter, sizeof kFilter - 1);
    CResourceBlock block;
    EXPECT_EQ(block.Load(64), sizeof kFilter - 1);
    EXPECT_TRUE(block.IsLoaded());
    char small[4];
    // The return value is the full 12 bytes although only 4 are copied. No terminator is added, so
    // the check passes the length explicitly.
    EXPECT_EQ(block.Load(64, small, sizeof small), sizeof kFilter - 1);
    EXPECT_EQ(std::string(small, 4), "Scor");
    char big[20];
    // Filled with 'x' so that the zeros after the 12 copied bytes must come from the load; without
    // them the string comparison would run on into the fill.
    std::memset(big, 'x', sizeof big);
    CResourceBlock again(64, big, sizeof big);
    EXPECT_EQ(std::string(big), "Scores|*.zaz");
    // An id that was not registered gives 0, clears the buffer and also drops the block loaded
    // earlier.
    EXPECT_EQ(block.Load(65, big, sizeof big), 0u);
    EXPECT_EQ(big[0], 0);
    EXPECT_FALSE(block.IsLoaded());
}

TEST(SharedFunctions, FontFaceListIsFilled) {
    // Starts with an entry that is no font, to show that the list is replaced and not appended to.
    std::vector<std::string> faces = {"stale"};
    FillFontFaceList(faces);
    // The build's own dependencies install the Liberation fonts; the old contents are replaced.
    EXPECT_NE(std::find(faces.begin(), faces.end(), "Liberation Sans"), faces.end());
    EXPECT_EQ(std::find(faces.begin(), faces.end(), "stale"), faces.end());
}
