// The members most objects never set live in a side record made by the first value set: a value set reads
// back, goes through the record unchanged, and reads as the default again once it is reset.
#include "DurationTestKinds.h"

#include "notation/NoteChunk.h"
#include "notation/VerticalEventChunk.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares the page index and all four edges instead of asking IsRecognised, so Rect(-1, 0, 0, 7,
// 0) counts as different from Rect(-1, 0, 0, 0, 0) although both have page -1.
bool SameRect(const CRecogRect& a, const CRecogRect& b) {
    return a.pageIndex == b.pageIndex && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom;
}

CRecogRect Rect(int16_t page, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    CRecogRect rect;
    rect.pageIndex = page;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return rect;
}

// Every rectangle that differs from the unrecognised one in one field is kept as set, the unrecognised one
// included once another was set.
const std::vector<CRecogRect>& RectCases() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid for the tests that loop over it.
    static const std::vector<CRecogRect> cases = {
        Rect(-1, 0, 0, 0, 0), Rect(0, 0, 0, 0, 0),  Rect(-1, 1, 0, 0, 0),    Rect(-1, 0, -1, 0, 0),
        Rect(-1, 0, 0, 7, 0), Rect(-1, 0, 0, 0, 9), Rect(3, 10, 20, 30, 40),
    };
    return cases;
}

TEST(RareMembers, DurationRectanglesAndGraceCutsReadBackAndReset) {
    for (const CRecogRect& rect : RectCases()) {
        // A new chunk for each case makes the rectangle the first rare value set on it; a chunk
        // reused from the case before would already have gone through a set and a reset.
        CTestDuration chunk(1, 4, 0);
        chunk.SetRecogRect(rect);
        EXPECT_TRUE(SameRect(chunk.GetRecogRect(), rect)) << rect.pageIndex << ' ' << rect.left;
        EXPECT_EQ(chunk.GetGraceCut(), 0);
        chunk.SetRecogRect(CRecogRect());
        EXPECT_TRUE(SameRect(chunk.GetRecogRect(), CRecogRect()));
    }
    // The same from the other side: the grace cut is the value set first, and the rectangle,
    // tuplets and MIDI fermata must still read as never set.
    CTestDuration chunk(1, 4, 0);
    chunk.SetGraceCut(0x1500);
    EXPECT_EQ(chunk.GetGraceCut(), 0x1500);
    EXPECT_FALSE(chunk.GetRecogRect().IsRecognised());
    EXPECT_EQ(chunk.GetTupletCount(), 0u);
    EXPECT_EQ(chunk.GetMidiFermata(), nullptr);
    chunk.SetGraceCut(0);
    EXPECT_EQ(chunk.GetGraceCut(), 0);
}

TEST(RareMembers, HeadRectanglesAndLinksReadBackAndReset) {
    for (const CRecogRect& rect : RectCases()) {
        CNoteChunk head(1, 0x88004);
        head.SetRecogRect(rect);
        EXPECT_TRUE(SameRect(head.RecogRect(), rect)) << rect.pageIndex << ' ' << rect.left;
        head.SetRecogRect(CRecogRect());
        EXPECT_TRUE(SameRect(head.RecogRect(), CRecogRect()));
    }
    CNoteChunk head(1, 0x88004);
    CNoteChunk other(2, 0x88004);
    for (CNoteChunk::Link link : {CNoteChunk::kIncomingTie, CNoteChunk::kOutgoingTie,
                                  CNoteChunk::kIncomingGlissando, CNoteChunk::kOutgoingGlissando}) {
        head.SetLink(link, &other);
        for (CNoteChunk::Link each : {CNoteChunk::kIncomingTie, CNoteChunk::kOutgoingTie,
                                      CNoteChunk::kIncomingGlissando, CNoteChunk::kOutgoingGlissando})
            EXPECT_EQ(head.GetLink(each), each == link ? &other : nullptr) << link << ' ' << each;
        EXPECT_FALSE(head.RecogRect().IsRecognised());
        // Clearing the link lets the next pass start with all four empty, which its check of the
        // three other links relies on. It also leaves head without a pointer to other, which is
        // destroyed first because it is declared later.
        head.SetLink(link, nullptr);
    }
}

TEST(RareMembers, EventLyricsGraceDelayAndVerseReadBackThroughTheRecord) {
    CVerticalEventChunk event(10);
    EXPECT_EQ(event.GetGraceDelay(), 0);
    EXPECT_EQ(event.GetEditedVerse(), -1);
    EXPECT_EQ(event.GetArpeggio(), nullptr);
    EXPECT_EQ(event.GetOwnClef(), nullptr);
    event.SetGraceDelay(0x540);
    event.SetEditedVerse(2);
    // Verse 1 is the second verse, so the list grows to two entries, with verse 0 filled in before
    // it.
    event.SetSyllable(CLyricSyllable("la", ' ', 1), 1);
    EXPECT_EQ(event.GetGraceDelay(), 0x540);
    EXPECT_EQ(event.GetEditedVerse(), 2);
    ASSERT_EQ(event.Syllables().size(), 2u);
    EXPECT_EQ(event.GetSyllable(1).GetText(), "la");

    CZazWriter writer;
    event.WriteZazBody(writer, false);
    CVerticalEventChunk back(10);
    CZazReader reader(writer.Bytes());
    reader.SetVersion(kZazVersion);
    reader.PushLimit(reader.Size());
    back.ReadBody(reader);
    EXPECT_FALSE(reader.Overrun());
    ASSERT_EQ(back.Syllables().size(), 2u);
    EXPECT_EQ(back.GetSyllable(1).GetText(), "la");
    CZazWriter again;
    back.WriteZazBody(again, false);
    // Equal bytes from a second write cover what the body holds beyond the syllables compared
    // above.
    EXPECT_EQ(again.Bytes(), writer.Bytes());

    event.SetGraceDelay(0);
    event.SetEditedVerse(-1);
    // An empty syllable at the last index shrinks the list to nothing: the filler entry for verse
    // 0 goes as well, not just the entry for verse 1.
    event.SetSyllable(CLyricSyllable(), 1);
    EXPECT_EQ(event.GetGraceDelay(), 0);
    EXPECT_EQ(event.GetEditedVerse(), -1);
    EXPECT_TRUE(event.Syllables().empty());
}

} // namespace
