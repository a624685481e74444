#include "notation/ClefChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/VerticalEventChunk.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

namespace {

TEST(LyricSyllable, RecordsOfEmptyAndFullSyllables) {
    const CLyricSyllable empty("", '-', 3);
    EXPECT_TRUE(empty.IsEmpty());
    CZazWriter w;
    empty.WriteZAZ(w);
    EXPECT_EQ(w.Bytes(), std::vector<uint8_t>{1});

    const CLyricSyllable full("Hal", '-', 2);
    CZazWriter f;
    full.WriteZAZ(f);
    EXPECT_EQ(f.Bytes(), (std::vector<uint8_t>{0, 2, '-', 0, 3, 'H', 'a', 'l'}));
    CLyricSyllable read;
    CZazReader r(f.Bytes());
    r.PushLimit(r.Size());
    read.ReadZAZ(r);
    EXPECT_EQ(read, full);

    // A flag other than 1 means the fields follow; a text of "" still reads as empty.
    CZazReader odd(std::vector<uint8_t>{7, 0, ' ', 0, 0});
    odd.PushLimit(odd.Size());
    CLyricSyllable blank("x", ' ', 0);
    blank.ReadZAZ(odd);
    EXPECT_TRUE(blank.IsEmpty());
    EXPECT_TRUE(odd.AtEnd());
}

TEST(LyricSyllable, Merging) {
    CLyricSyllable hal("Hal", '-', 0);
    EXPECT_TRUE(hal.Merge(CLyricSyllable("le", ' ', 0)));
    EXPECT_EQ(hal.GetText(), "Halle");
    EXPECT_EQ(hal.GetSeparator(), ' ');
    CLyricSyllable none;
    EXPECT_FALSE(none.Merge(CLyricSyllable()));
    EXPECT_TRUE(hal.Merge(CLyricSyllable()));
    EXPECT_EQ(hal.GetText(), "Halle");
    EXPECT_TRUE(none.Merge(CLyricSyllable("lu", '-', 1)));
    EXPECT_EQ(none, CLyricSyllable("lu", '-', 1));
}

TEST(VerticalEventBase, AccidentalTablesWrapOctavesAndLetters) {
    CAccidentalTable table{};
    SetTableAlteration(table, 3, 12, 1);
    EXPECT_EQ(GetTableAlteration(table, 3, 1), 1);
    EXPECT_EQ(GetTableAlteration(table, 10, 1), 1);
    CAccidentalTable copy{};
    CopyAccidentalTable(copy, table);
    EXPECT_EQ(copy, table);
}

TEST(VerticalEventBase, ClefInEffect) {
    CVerticalEventChunk event(1);
    // Neither the event nor a measure has a clef: treble.
    EXPECT_EQ(event.GetClef()->GetType(), CClefChunk::kDefaultType);
    EXPECT_EQ(event.GetClef()->GetId(), 0);
    {
        CClefChunk bass(2);
        bass.SetType(2);
        event.SetClef(&bass);
        EXPECT_EQ(event.GetClef(), &bass);
        ASSERT_EQ(bass.GovernedEvents().size(), 1u);
        CClefChunk alto(3);
        event.SetClef(&alto);
        EXPECT_TRUE(bass.GovernedEvents().empty());
        EXPECT_EQ(alto.GovernedEvents().size(), 1u);
        event.SetClef(nullptr);
        EXPECT_TRUE(alto.GovernedEvents().empty());
    }
    {
        // A clef that goes first leaves no event pointing at it.
        auto clef = std::make_unique<CClefChunk>(4);
        event.SetClef(clef.get());
        clef.reset();
        EXPECT_EQ(event.GetOwnClef(), nullptr);
    }
    // Without a neighbouring staff there is no visiting event, and the own table answers.
    EXPECT_EQ(event.GetVisitingEvent(kStaffAbove), nullptr);
    EXPECT_EQ(&event.GetAfterTable(kStaffBelow), &event.AfterTable());
}

} // namespace
