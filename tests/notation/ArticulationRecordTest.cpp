#include "notation/ArticulationRecord.h"
#include "services/ZazStream.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace {

using R = CArticulationRecord;

// A record as an older writer laid it out: marks 0..8, the accent kind from 513 on, strength, staccato and
// tenuto lengths, the ornament accidentals from 517 on, then a sentinel that must not be consumed.
std::vector<uint8_t> OlderRecord(uint16_t version) {
    CZazWriter w;
    for (uint8_t b : {0xFF, 0, 1, 0, 0xFF, 0, 0, 3, 254})
        w.WriteInt(b, 1);
    if (version > 512)
        w.WriteInt(2, 1);
    w.WriteInt(40, 1); // accent strength
    w.WriteInt(60, 1); // staccato length
    w.WriteInt(20, 1); // tenuto length
    if (version >= 517) {
        w.WriteInt(0x80, 1);
        w.WriteInt(0x20, 1);
    }
    w.WriteInt(0xA5, 1);
    return w.Bytes();
}

} // namespace

TEST(ArticulationRecord, ReadsEachOlderLayout) {
    struct Case {
        uint16_t version;
        uint8_t accentKind, ornament1, ornament2;
    };
    for (const Case& c :
         {Case{512, 0, 0, 0}, Case{516, 2, 0, 0}, Case{517, 2, 0x80, 0x20}, Case{530, 2, 0x80, 0x20}}) {
        SCOPED_TRACE(c.version);
        CZazReader reader(OlderRecord(c.version));
        reader.SetVersion(c.version);
        R record;
        record.ReadZAZ(reader);
        EXPECT_EQ(record.GetSigned(R::kStaccato), -1);
        EXPECT_EQ(record.Get(R::kSoftAccent), 1);
        EXPECT_EQ(record.GetSigned(R::kTenuto), -1);
        EXPECT_EQ(record.Get(R::kTremoloStrokes), 3);
        EXPECT_EQ(record.Get(R::kBowing), R::kUpBow);
        EXPECT_EQ(record.Get(R::kAccentKind), c.accentKind);
        EXPECT_EQ(record.Get(R::kAccentStrength), 40);
        EXPECT_EQ(record.Get(R::kStaccatoLength), 60);
        EXPECT_EQ(record.Get(R::kTenutoLength), 20);
        EXPECT_EQ(record.Get(R::kOrnamentAccidental1), c.ornament1);
        EXPECT_EQ(record.Get(R::kOrnamentAccidental2), c.ornament2);
        EXPECT_EQ(reader.ReadByte(), 0xA5);
        EXPECT_FALSE(reader.Overrun());
    }
}

TEST(ArticulationRecord, WritesAllFifteenBytesWithTheStrengthBeforeTheLengths) {
    R record;
    record.Set(R::kAccent, 0xFF);
    record.Set(R::kAccentKind, 1);
    record.Set(R::kOrnamentAccidental2, 0x08);
    CZazWriter w;
    record.WriteZAZ(w);
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1, 25, 50, 30, 0, 0x08}));

    CZazReader reader(w.Bytes());
    reader.SetVersion(kZazVersion);
    R back;
    back.ReadZAZ(reader);
    EXPECT_EQ(back, record);
}

TEST(ArticulationRecord, SidesOfTheMarks) {
    R record;
    EXPECT_FALSE(record.HasMarksAbove());
    EXPECT_FALSE(record.HasMarksBelow());
    // Tremolo strokes belong to neither side.
    record.Set(R::kTremoloStrokes, 2);
    EXPECT_FALSE(record.HasMarksAbove());
    EXPECT_FALSE(record.HasMarksBelow());

    record.Set(R::kStaccato, 1);  // below
    record.Set(R::kTenuto, 0xFF); // above
    record.Set(R::kBowing, R::kDownBow);
    record.Set(R::kAccentKind, 2);
    EXPECT_TRUE(record.HasMarksAbove());
    EXPECT_TRUE(record.HasMarksBelow());

    R above = record;
    above.ClearMarksAbove();
    EXPECT_FALSE(above.HasMarksAbove());
    EXPECT_EQ(above.Get(R::kStaccato), 1); // the staccato below stays
    EXPECT_EQ(above.Get(R::kTremoloStrokes), 2);

    R below = record;
    below.ClearMarksBelow();
    EXPECT_FALSE(below.HasMarksBelow());
    EXPECT_EQ(below.GetSigned(R::kTenuto), -1);
    EXPECT_EQ(below.Get(R::kBowing), R::kDownBow);

    // An accent kind alone counts as a mark above.
    R kindOnly;
    kindOnly.Set(R::kAccentKind, 1);
    EXPECT_TRUE(kindOnly.HasMarksAbove());
}

// A record cut short keeps every byte before the cut, in each layout; the bytes from the cut on read as 0 and
// the reader flags the overrun.
TEST(ArticulationRecord, ARecordCutShortKeepsTheBytesBeforeTheCut) {
    for (const uint16_t version : {uint16_t{512}, uint16_t{516}, uint16_t{517}, uint16_t{530}}) {
        std::vector<uint8_t> bytes = OlderRecord(version);
        bytes.pop_back(); // the sentinel
        // The stored order of the bytes.
        std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        if (version > 512)
            order.push_back(R::kAccentKind);
        for (const int index : {R::kAccentStrength, R::kStaccatoLength, R::kTenutoLength})
            order.push_back(index);
        if (version >= 517) {
            order.push_back(R::kOrnamentAccidental1);
            order.push_back(R::kOrnamentAccidental2);
        }
        ASSERT_EQ(order.size(), bytes.size());
        for (size_t cut = 0; cut <= bytes.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << version << " cut at " << cut);
            CZazReader reader(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
            reader.SetVersion(version);
            R record;
            record.ReadZAZ(reader);
            std::array<uint8_t, R::kByteCount> expected{};
            for (size_t k = 0; k < cut; ++k)
                expected[static_cast<size_t>(order[k])] = bytes[k];
            EXPECT_EQ(record.Bytes(), expected);
            EXPECT_EQ(reader.Overrun(), cut < bytes.size());
        }
    }
}
