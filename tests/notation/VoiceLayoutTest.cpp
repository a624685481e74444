#include "notation/VoiceLayout.h"
#include "notation/NoteChunk.h"

#include <gtest/gtest.h>

namespace {

using Head = CVoiceLayout::Head;
using Duration = CVoiceLayout::Duration;

constexpr int32_t kStemSteps = 7;

// A quarter-note stem over heads given as height words (ascending) with their sides and accidentals.
Duration Stem(bool up, std::vector<Head> heads, int slot) {
    Duration d;
    d.slot = slot;
    d.stemHeight = up ? kStemSteps * height::kUnit : -kStemSteps * height::kUnit;
    d.heads = std::move(heads);
    d.top = d.heads.back().height + (up ? kStemSteps : 0);
    d.bottom = d.heads.front().height - (up ? 0 : kStemSteps);
    return d;
}

Head H(int32_t word, bool left, uint8_t acc = 0) {
    Head h;
    h.height = word;
    h.left = left;
    h.accidental = acc;
    return h;
}

const Duration& BySlot(const CVoiceLayout& layout, int slot) {
    for (const Duration& d : layout.durations)
        if (d.slot == slot)
            return d;
    throw std::runtime_error("no such slot");
}

} // namespace

TEST(VoiceLayout, ASingleVoiceWithoutAccidentalsStaysInPlace) {
    CVoiceLayout layout;
    layout.durations.push_back(Stem(true, {H(0x88000, true), H(0x88004, true)}, 0));
    layout.durations[0].shift = 3;
    layout.Run();
    EXPECT_EQ(layout.durations[0].shift, 0);
    EXPECT_TRUE(layout.accidentals.empty());
}

TEST(VoiceLayout, AVoiceASecondAwayIsPushedPastTheFirst) {
    CVoiceLayout layout;
    layout.durations.push_back(Stem(true, {H(0x88004, true)}, 0));
    layout.durations.push_back(Stem(false, {H(0x88003, false)}, 1));
    layout.Run();
    EXPECT_EQ(BySlot(layout, 0).shift, 0);
    // The up-stem's cells hold its head width and stem line: 4 + 1.
    EXPECT_EQ(BySlot(layout, 1).shift, 5);
}

TEST(VoiceLayout, VoicesFarApartDoNotMove) {
    CVoiceLayout layout;
    layout.durations.push_back(Stem(true, {H(0x88008, true)}, 0));
    layout.durations.push_back(Stem(false, {H(0x87FF8, false)}, 1));
    layout.Run();
    EXPECT_EQ(BySlot(layout, 1).shift, 0);
}

TEST(VoiceLayout, AStemWithoutHeadsLeavesTheEventAsItWas) {
    CVoiceLayout layout;
    layout.durations.push_back(Stem(true, {H(0x88004, true)}, 0));
    Duration empty;
    empty.slot = 1;
    empty.shift = 7;
    layout.durations.push_back(empty);
    layout.Run();
    EXPECT_EQ(BySlot(layout, 1).shift, 0);
    EXPECT_TRUE(layout.cells.empty());
}

TEST(VoiceLayout, AccidentalColumns) {
    using namespace accidental;
    struct Case {
        const char* what;
        std::vector<Head> heads;
        std::vector<int32_t> columns; // per head, in the stem's order
    };
    const std::vector<Case> cases = {
        {"one sharp", {H(0x88004, true, kSharp)}, {-1}},
        // A third apart the sharps overlap: the upper is placed first, the lower a column further left.
        {"sharps a third apart", {H(0x88002, true, kSharp), H(0x88004, true, kSharp)}, {-5, -1}},
        // A sixth apart they clear each other and share one column.
        {"sharps a sixth apart", {H(0x88000, true, kSharp), H(0x88005, true, kSharp)}, {-1, -1}},
        // The sharp under a flat a fourth apart moves left by the flat's narrower width.
        {"flat over sharp a fourth apart", {H(0x88000, true, kSharp), H(0x88003, true, kFlat)}, {-4, -1}},
        {"natural over flat a seventh apart",
         {H(0x87FFE, true, kFlat), H(0x88004, true, kNatural)},
         {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVoiceLayout layout;
        layout.durations.push_back(Stem(true, c.heads, 0));
        layout.Run();
        const auto& heads = layout.durations[0].heads;
        ASSERT_EQ(heads.size(), c.columns.size());
        for (size_t i = 0; i < heads.size(); ++i)
            EXPECT_EQ(heads[i].accidentalColumn, c.columns[i]) << "head " << i;
    }
}

TEST(VoiceLayout, PlacementOrderDefersOverlappingAccidentals) {
    CVoiceLayout layout;
    layout.durations.push_back(
        Stem(true,
             {H(0x88000, true, accidental::kSharp), H(0x88002, true, accidental::kSharp),
              H(0x88004, true, accidental::kSharp)},
             0));
    layout.Run();
    ASSERT_EQ(layout.accidentals.size(), 3u);
    // Each pass measures from the slot it placed last, so every sharp of the stack waits one pass more.
    EXPECT_EQ(layout.accidentals[0].step, 0x88004);
    EXPECT_EQ(layout.accidentals[1].step, 0x88002);
    EXPECT_EQ(layout.accidentals[2].step, 0x88000);
    EXPECT_EQ(layout.accidentals[2].order, 2);
    const auto& heads = layout.durations[0].heads;
    EXPECT_EQ(heads[2].accidentalColumn, -1);
    EXPECT_EQ(heads[1].accidentalColumn, -5);
    EXPECT_EQ(heads[0].accidentalColumn, -9);
}

TEST(VoiceLayout, VoiceOrderDecidesWhoIsPlacedFirst) {
    CVoiceLayout layout;
    layout.durations.push_back(Stem(true, {H(0x88004, true)}, 0));
    layout.durations.push_back(Stem(false, {H(0x88003, false)}, 1));
    layout.durations[0].voiceOrder = 1; // slot 1 goes first now
    layout.Run();
    EXPECT_EQ(layout.durations[0].slot, 1);
    EXPECT_EQ(BySlot(layout, 1).shift, 0);
    EXPECT_GT(BySlot(layout, 0).shift, 0);
}

TEST(VoiceLayout, SharedUnisonHeadsStayTogether) {
    CVoiceLayout layout;
    layout.canShareNoteheads = [](const Duration&, const Duration&) { return false; };
    layout.canShareHead = [](const Head&, const Head&) { return true; };
    // A down-stem head right of its stem, then an up-stem whose left head is the same pitch.
    layout.durations.push_back(Stem(false, {H(0x88004, false)}, 0));
    layout.durations.push_back(Stem(true, {H(0x88004, true)}, 1));
    layout.Run();
    EXPECT_EQ(BySlot(layout, 1).shift, 0);

    CVoiceLayout apart;
    apart.durations.push_back(Stem(false, {H(0x88004, false)}, 0));
    apart.durations.push_back(Stem(true, {H(0x88004, true)}, 1));
    apart.Run();
    EXPECT_EQ(BySlot(apart, 1).shift, 4);
}
