#include "notation/ClefChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/RareList.h"
#include "notation/VerticalEventChunk.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// Events keep their tables shared: equal tables set one after another share one copy, a change makes a copy
// of its own that the others do not see, and all zeros take none.
TEST(VerticalEventBase, EventsShareEqualTablesAndKeepTheirOwnValues) {
    CVerticalEventChunk first(1);
    CVerticalEventChunk second(2);
    EXPECT_EQ(GetTableAlteration(first.BeforeTable(), 3, 6), 0);
    CAccidentalTable running{};
    SetTableAlteration(running, 3, 6, 1);
    first.SetBeforeTable(running);
    first.SetAfterTable(running);
    second.SetBeforeTable(running);
    EXPECT_EQ(&first.AfterTable(), &first.BeforeTable());
    EXPECT_EQ(&second.BeforeTable(), &first.AfterTable());
    SetTableAlteration(running, 0, 5, -2);
    second.SetAfterTable(running);
    EXPECT_EQ(second.AfterTable(), running);
    EXPECT_EQ(GetTableAlteration(second.BeforeTable(), 0, 5), 0);
    EXPECT_EQ(GetTableAlteration(first.AfterTable(), 0, 5), 0);
    EXPECT_EQ(GetTableAlteration(first.AfterTable(), 3, 6), 1);
    // A copy outlives the events that made it.
    CSharedAccidentalTable kept;
    {
        CVerticalEventChunk third(3);
        third.SetAfterTable(running);
        kept = CSharedAccidentalTable();
        kept.Set(third.AfterTable());
    }
    EXPECT_EQ(kept.Get(), running);
    // Back to all zeros: the event holds no copy and reads zeros.
    first.SetAfterTable(CAccidentalTable{});
    EXPECT_EQ(first.AfterTable(), CAccidentalTable{});
    EXPECT_EQ(GetTableAlteration(first.BeforeTable(), 3, 6), 1);
}

// A rare list reads as a vector, takes memory only while it has entries, and gives its entries up whole.
TEST(VerticalEventBase, RareListsBehaveAsVectors) {
    CRareList<int> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_TRUE(static_cast<const std::vector<int>&>(list).empty());
    list.push_back(1);
    list.push_back(2);
    list.push_back(3);
    EXPECT_EQ(static_cast<const std::vector<int>&>(list), (std::vector<int>{1, 2, 3}));
    list.erase(std::find(list.begin(), list.end(), 2));
    EXPECT_EQ(static_cast<const std::vector<int>&>(list), (std::vector<int>{1, 3}));
    const CRareList<int> copy = list;
    list.pop_back();
    list.pop_back();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), nullptr);
    EXPECT_EQ(copy.size(), 2u);
    list.resize(2);
    EXPECT_EQ(list.back(), 0);
    const std::vector<int> taken = std::move(list);
    EXPECT_EQ(taken, (std::vector<int>{0, 0}));
    EXPECT_TRUE(list.empty()); // NOLINT(bugprone-use-after-move): a taken list is empty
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
