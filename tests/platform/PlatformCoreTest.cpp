/*
 * Checks the basic services of the platform layer against exact values: string lookup, text
 * conversion, rectangles, colours, the binary font record, stored settings, message boxes and
 * message delivery. Most tests build their own values and stand alone. The settings test writes
 * through the one shared profile, and the message box test clears the shared responder before it
 * queues an answer. Posted messages wait until the Qt event loop is run, so the message test
 * drives that loop itself.
 */
#include "platform/Color.h"
#include "platform/FontDesc.h"
#include "platform/Geometry.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "platform/TextCodec.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;

TEST(StringTable, LoadsByIdAndMissingIsEmpty) {
    EXPECT_EQ(LoadString(35), "Incorrect file version");
    EXPECT_FALSE(HasString(0xFFFFFFF0u));
    EXPECT_EQ(LoadString(0xFFFFFFF0u), "");
}

TEST(TextCodec, Windows1252RoundTrip) {
    // Byte 0x81 has no character in Windows-1252. It passes through as U+0081 (C2 81 in UTF-8), so
    // that the round trip loses nothing.
    const std::string ansi = "Caf\xE9 \x80 \x93x\x94 \x81";
    const std::string utf8 = AnsiToUtf8(ansi);
    EXPECT_EQ(utf8, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xC2\x81");
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    // Unmappable and malformed input become '?'.
    EXPECT_EQ(Utf8ToAnsi("\xE2\x99\xAF|\xC3|\xE2\x82"), "?|?|??");
}

TEST(Geometry, RightAndBottomEdgesAreOutside) {
    Rect r{10, 20, 30, 40};
    EXPECT_TRUE(r.Contains(10, 20));
    EXPECT_FALSE(r.Contains(30, 25));
    EXPECT_FALSE(r.Contains(15, 40));
    // The two rectangles share only the edge x = 30, which lies outside the first, so the result
    // is the all-zero rectangle.
    EXPECT_EQ(Rect::Intersection(r, Rect{30, 20, 50, 40}), Rect{});
    // An empty rectangle adds nothing to a union; counted as a point at 0,0 it would stretch the
    // result to the origin.
    EXPECT_EQ(Rect::Union(Rect{}, r), r);
    Rect n{5, 5, 1, 1};
    n.Normalize();
    EXPECT_EQ(n, (Rect{1, 1, 5, 5}));
}

TEST(Color, ColorRefIsBgr) {
    EXPECT_EQ(Rgb(0x12, 0x34, 0x56), 0x00563412u);
    EXPECT_EQ(ToArgb(Rgb(0x12, 0x34, 0x56)), 0xFF123456u);
    EXPECT_EQ(FromArgb(0xFF123456u), Rgb(0x12, 0x34, 0x56));
}

TEST(FontDesc, SixtyByteLittleEndianRecord) {
    FontDesc f;
    f.height = -24;
    f.weight = FontDesc::kWeightBold;
    f.italic = 1;
    f.faceName = "Times New Roman";
    auto bytes = f.ToBytes();
    EXPECT_EQ(bytes.size(), 60u);
    // The height -24 is 0xFFFFFFE8 in 32 bits: the low byte E8 comes first and the sign fills up
    // to byte 3.
    EXPECT_EQ(bytes[0], 0xE8);
    EXPECT_EQ(bytes[3], 0xFF);
    // Bold is 700, or 0x02BC, stored low byte first at offset 16.
    EXPECT_EQ(bytes[16], 0xBC);
    EXPECT_EQ(bytes[17], 0x02);
    EXPECT_EQ(bytes[20], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[28])), "Times New Roman");
    FontDesc back;
    ASSERT_TRUE(back.FromBytes(bytes));
    EXPECT_EQ(back, f);
    // A record one byte short is refused.
    EXPECT_FALSE(back.FromBytes(std::span<const uint8_t>(bytes.data(), 59)));
}

TEST(Profile, IniFileUnderCompanyFolder) {
    auto& p = Profile::Instance();
    EXPECT_EQ(p.GetInt("Test", "missing", 42), 42);
    EXPECT_TRUE(p.WriteInt("Test", "n", -7));
    // The literal is split because a hex escape takes every hex digit that follows: "\x9Fe" would
    // be read as one escape.
    EXPECT_TRUE(p.WriteString("Test", "s",
                              "Gr\xC3\xBC\xC3\x9F"
                              "e"));
    EXPECT_TRUE(p.WriteBinary("Test", "b", {0, 1, 2, 255}));
    p.Sync();
    EXPECT_EQ(p.GetInt("Test", "n", 0), -7);
    EXPECT_EQ(p.GetString("Test", "s"), "Gr\xC3\xBC\xC3\x9F"
                                        "e");
    std::vector<uint8_t> b;
    ASSERT_TRUE(p.GetBinary("Test", "b", b));
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 1, 2, 255}));
    EXPECT_NE(p.FilePath().find(bvtest::ProfileFolder()), std::string::npos);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(p.FilePath())));
}

TEST(UiService, ScriptedAnswersThenDefaults) {
    auto& r = bvtest::Responder();
    r.Clear();
    r.QueueAnswer(IDNO);
    EXPECT_EQ(ShowMessage("Save?", MB_YESNOCANCEL | MB_ICONQUESTION), IDNO);
    // The single queued answer is used up, so the default button decides: the second of Yes and No
    // is No. In the next call it is the first, OK.
    EXPECT_EQ(ShowMessage("Again?", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(ShowMessage("Go on?", MB_OKCANCEL), IDOK);
    ASSERT_EQ(r.Messages().size(), 3u);
    EXPECT_EQ(r.Messages()[0].text, "Save?");
}

namespace {
struct Recorder : MessageTarget {
    std::vector<unsigned> got;
    LParam HandleMessage(const Message& m) override {
        got.push_back(m.id);
        // The sum shows that both parameters arrive and that the result travels back to the
        // sender: 2 + 3 = 5 below.
        return static_cast<LParam>(m.wParam) + m.lParam;
    }
};
} // namespace

TEST(Messages, PostedInOrderFromAnyThreadAndDroppedWhenTargetGone) {
    Recorder rec;
    TargetHandle h = rec.Handle();
    // The handle is captured by value; the worker never touches the recorder itself.
    std::thread worker([h] {
        for (unsigned i = 0; i < 5; ++i)
            PostMessage(h, 0x500 + i);
    });
    worker.join();
    EXPECT_TRUE(rec.got.empty()); // nothing before the loop runs
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.got, (std::vector<unsigned>{0x500, 0x501, 0x502, 0x503, 0x504}));
    EXPECT_EQ(SendMessage(h, 1, 2, 3), 5);

    TargetHandle gone;
    {
        Recorder temp;
        gone = temp.Handle();
        // The message is still queued when the block ends and destroys its target.
        PostMessage(gone, 9);
    }
    EXPECT_FALSE(IsTargetAlive(gone));
    EXPECT_FALSE(PostMessage(gone, 9));
    QCoreApplication::processEvents(); // the queued one must not reach the destroyed target
}
