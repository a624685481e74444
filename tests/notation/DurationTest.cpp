/*
 * Checks how a duration chunk's length follows from its note value, dots, tuplets, tremolo and
 * grace state, and how the chunk is tied to its surroundings. Tuplets and chunks list each other,
 * while a vertical event files chunks by voice slot and may refuse one. The remaining tests cover
 * divisions per quarter, reading and writing the body, including damaged input, and agreement with
 * the measure length of a time signature.
 */
#include "DurationTestKinds.h"

#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tuplets are applied one after another, each scaling the length by normal / actual.
struct DurationCase {
    const char* name;
    int code;
    int dots;
    std::vector<std::pair<int32_t, int32_t>> tuplets; // actual, normal
    bool tremolo;
    bool grace;
    int32_t expected;
};

TEST(Duration, LengthTable) {
    // Code 1 is 0x54000 and each following code halves it, so code 9 is 0x54000 / 256 = 0x540. A
    // triplet eighth is 0x5400 * 2 / 3 = 0x3800; a second triplet gives 9557.33, truncated to
    // 0x2555. The tremolo halves the quarter, and a grace eighth lasts a third of a normal one:
    // 0x5400 / 3 = 0x1c00.
    const DurationCase cases[] = {
        {"breve", 1, 0, {}, false, false, 0x54000},
        {"whole", 2, 0, {}, false, false, 0x2a000},
        {"quarter", 4, 0, {}, false, false, 0xa800},
        {"128th", 9, 0, {}, false, false, 0x540},
        {"dotted quarter", 4, 1, {}, false, false, 0xfc00},
        // Half + quarter + eighth: seven eighths.
        {"double-dotted half", 3, 2, {}, false, false, 0x24c00},
        {"six dots on a whole", 2, 6, {}, false, false, 0x2a000 * 2 - 0x2a000 / 64},
        {"triplet eighth", 5, 0, {{3, 2}}, false, false, 0x3800},
        {"nested triplets truncate", 5, 0, {{3, 2}, {3, 2}}, false, false, 0x2555},
        {"quintuplet sixteenth", 6, 0, {{5, 4}}, false, false, 0x2a00 * 4 / 5},
        {"quarter in a two-note tremolo", 4, 0, {}, true, false, 0x5400},
        {"grace eighth", 5, 0, {}, false, true, 0x1c00},
        {"code outside the table", 12, 0, {}, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestDuration chunk(1, c.code, c.dots);
        chunk.tremolo = c.tremolo;
        chunk.grace = c.grace;
        std::vector<std::unique_ptr<CTestTuplet>> tuplets;
        for (auto [actual, normal] : c.tuplets) {
            // Allocated one by one, so that the pointers held by the chunk stay valid while the
            // vector grows.
            tuplets.push_back(std::make_unique<CTestTuplet>(actual, normal));
            chunk.AddTuplet(tuplets.back().get());
        }
        EXPECT_EQ(chunk.GetDuration(true), c.expected);
        // The tuplets are destroyed before the chunk, being declared after it, so the links have
        // to be cut first; otherwise the chunk's destructor would reach for tuplets that are gone.
        for (auto& t : tuplets)
            chunk.RemoveTuplet(t.get());
    }
}

TEST(Duration, SoundingLengthLosesGraceDelayAndCutButGraceChunksNever) {
    CVerticalEventChunk event(10);
    // Once attached, the chunk is left to the event, so the test doesn't delete it.
    auto* chunk = new CTestDuration(11, 4, 0);
    ASSERT_TRUE(chunk->SetVerticalEvent(&event));
    event.SetGraceDelay(0x1000);
    chunk->SetGraceCut(0x800);
    EXPECT_EQ(chunk->GetDuration(true), 0xa800);
    // The event's delay and the chunk's own cut add up: 0x1000 + 0x800 = 0x1800. Passing true
    // gives the written length without them.
    EXPECT_EQ(chunk->GetDuration(false), 0xa800 - 0x1800);
    chunk->grace = true;
    chunk->SetDurationKind(5);
    // Delay and cut are still set, but a grace chunk ignores both and keeps its full 0x1c00.
    EXPECT_EQ(chunk->GetDuration(false), 0x1c00);
    // Resetting the delay on the event also clears the cut of the chunk attached to it.
    event.ResetGraceDelay();
    EXPECT_EQ(chunk->GetGraceCut(), 0);
}

TEST(Duration, Divisions) {
    CTestDuration dottedEighth(1, 5, 1);
    // An eighth needs 2 divisions per quarter and the dot doubles that. The note is three quarters
    // of a quarter: 3 of 4 divisions, but 0 of 1, because the result is truncated.
    EXPECT_EQ(dottedEighth.GetDivisionsPerQuarter(), 4);
    EXPECT_EQ(dottedEighth.GetLengthInDivisions(1), 0);
    EXPECT_EQ(dottedEighth.GetLengthInDivisions(4), 3);
    CTestDuration half(2, 3, 0);
    EXPECT_EQ(half.GetDivisionsPerQuarter(), 1);
    EXPECT_EQ(half.GetLengthInDivisions(1), 2);
    CTestDuration tripletEighth(3, 5, 0);
    CTestTuplet triplet(3, 2);
    tripletEighth.AddTuplet(&triplet);
    int32_t actual = 0;
    int32_t normal = 0;
    EXPECT_TRUE(tripletEighth.GetTupletRatio(actual, normal));
    EXPECT_EQ(actual, 3);
    EXPECT_EQ(normal, 2);
    // The eighth's 2 times the tuplet's 3. The note lasts a third of a quarter, hence 2 of the 6
    // divisions.
    EXPECT_EQ(tripletEighth.GetDivisionsPerQuarter(), 6);
    EXPECT_EQ(tripletEighth.GetLengthInDivisions(6), 2);
    tripletEighth.RemoveTuplet(&triplet);
    EXPECT_FALSE(tripletEighth.GetTupletRatio(actual, normal));
}

// A damaged file's dots and tuplets saturate the divisions and ratios at the int32 range.
TEST(Duration, DivisionsOfADamagedDurationSaturate) {
    CTestDuration dotted(1, 9, 255);
    // Each dot doubles the divisions needed, so 255 of them go far beyond int32.
    EXPECT_EQ(dotted.GetDivisionsPerQuarter(), INT32_MAX);
    CTestDuration wide(2, 1, 255);
    // A breve with this many dots is close to 16 quarters, so the product with INT32_MAX has to be
    // capped.
    EXPECT_EQ(wide.GetLengthInDivisions(INT32_MAX), INT32_MAX);
    CTestDuration nested(3, 5, 0);
    CTestTuplet huge(INT32_MAX, INT32_MAX - 1), again(INT32_MAX, 3);
    nested.AddTuplet(&huge);
    nested.AddTuplet(&again);
    EXPECT_EQ(nested.GetDivisionsPerQuarter(), INT32_MAX);
    int32_t actual = 0, normal = 0;
    EXPECT_TRUE(nested.GetTupletRatio(actual, normal));
    // Both products, INT32_MAX * INT32_MAX and (INT32_MAX - 1) * 3, exceed the range, and each is
    // capped on its own; the ratio between them is lost.
    EXPECT_EQ(actual, INT32_MAX);
    EXPECT_EQ(normal, INT32_MAX);
    EXPECT_GE(nested.GetLengthInDivisions(INT32_MAX), 0);
    nested.RemoveTuplet(&huge);
    nested.RemoveTuplet(&again);
}

TEST(Duration, TupletMembershipIsKeptOnBothSidesAndLeftOnDestruction) {
    CTestTuplet tuplet(3, 2);
    {
        CTestDuration chunk(1, 5, 0);
        chunk.AddTuplet(&tuplet);
        // Adding the same tuplet again changes nothing on either side.
        chunk.AddTuplet(&tuplet);
        EXPECT_EQ(chunk.GetTupletCount(), 1u);
        ASSERT_EQ(tuplet.members.size(), 1u);
    }
    EXPECT_TRUE(tuplet.members.empty());
}

TEST(Duration, DotsAreClampedWithoutAndRelativeToTheCurrentCount) {
    CTestDuration chunk(1, 4, 0);
    // Without a recorder the change is applied directly. The last argument tells an absolute count
    // from a relative one: 9 is cut to 6, then 6 - 7 = -1 is raised to 0.
    chunk.SetDotsWithUndo(nullptr, 9, false);
    EXPECT_EQ(chunk.GetDots(), 6);
    chunk.SetDotsWithUndo(nullptr, -7, true);
    EXPECT_EQ(chunk.GetDots(), 0);
    chunk.SetDotsWithUndo(nullptr, -1, true);
    EXPECT_EQ(chunk.GetDots(), 0);
    chunk.SetDotsWithUndo(nullptr, 2, true);
    EXPECT_EQ(chunk.GetParam(CDurationChunk::kParamDots), 2);
}

TEST(Duration, NewChunkDefaults) {
    CTestDuration chunk(1, 4, 0);
    EXPECT_EQ(chunk.GetVoiceSlot(), -1);
    EXPECT_EQ(chunk.GetPermanentVoice(), -1);
    EXPECT_EQ(chunk.GetVoiceOrder(), 0);
    EXPECT_EQ(chunk.GetFermataTempo(), 50);
    EXPECT_FALSE(chunk.GetRecogRect().IsRecognised());
    EXPECT_EQ(chunk.GetVerticalEvent(), nullptr);
    EXPECT_EQ(chunk.GetPosition(), 0);
    chunk.SetVoiceSlot(2);
    // The order is the slot plus one, with 0 before any slot is given. Moving to slot 0 afterwards
    // doesn't lower it.
    EXPECT_EQ(chunk.GetVoiceOrder(), 3);
    chunk.SetVoiceSlot(0);
    EXPECT_EQ(chunk.GetVoiceOrder(), 3);
}

TEST(Duration, AttachHandshakeFilesInTheLowestFreeSlotAndRefusesAnOccupiedOne) {
    CVerticalEventChunk event(10);
    auto* first = new CTestDuration(11, 4, 0);
    auto* second = new CTestDuration(12, 4, 0);
    ASSERT_TRUE(first->SetVerticalEvent(&event));
    ASSERT_TRUE(second->SetVerticalEvent(&event));
    EXPECT_EQ(first->GetVoiceSlot(), 0);
    EXPECT_EQ(second->GetVoiceSlot(), 1);
    EXPECT_EQ(event.GetVoiceChunk(1), second);
    // Attaching again to the event it already belongs to succeeds and moves nothing.
    EXPECT_TRUE(second->SetVerticalEvent(&event));

    auto intruder = std::make_unique<CTestDuration>(13, 4, 0);
    // A slot chosen beforehand is binding: the event doesn't look for another when it is taken,
    // and the refusal leaves both sides unchanged. The unique_ptr therefore still owns the chunk.
    intruder->SetVoiceSlot(1);
    EXPECT_FALSE(intruder->SetVerticalEvent(&event));
    EXPECT_EQ(intruder->GetVerticalEvent(), nullptr);
    EXPECT_EQ(event.GetVoiceChunk(1), second);

    EXPECT_TRUE(first->DetachFromVerticalEvent(true));
    EXPECT_EQ(event.GetVoiceChunk(0), nullptr);
    EXPECT_EQ(event.CountVoices(false), 1);
}

TEST(Duration, BodyRoundTripAndDamagedVoiceSlot) {
    CVerticalEventChunk event(10);
    auto* chunk = new CTestDuration(11, 3, 2);
    ASSERT_TRUE(chunk->SetVerticalEvent(&event));
    chunk->SetPermanentVoice(0);
    chunk->SetFermata(-1);
    chunk->SetHidden(true);
    CRecogRect rect;
    rect.Assign(2, 10, 20, 30, 40);
    chunk->SetRecogRect(rect);
    CZazWriter writer;
    chunk->WriteZazBody(writer, false);
    const std::vector<uint8_t> bytes = writer.Bytes();
    ASSERT_EQ(bytes.size(), 4u + 9u + 18u);

    // Built with another note value and dot count, so that equal bytes can only come from what was
    // read.
    CTestDuration copy(11, 4, 0);
    CZazReader reader(bytes);
    reader.PushLimit(reader.Size());
    copy.ReadBody(reader);
    EXPECT_FALSE(reader.Overrun());
    // Reading leaves the event as a pending id; ResolveLink then supplies the object, which has to
    // happen before the body is written again.
    EXPECT_EQ(copy.PendingLinks()[0][0], 10);
    CZazWriter again;
    copy.ResolveLink(&event);
    copy.WriteZazBody(again, false);
    EXPECT_EQ(again.Bytes(), bytes);

    // Byte 4 holds the voice slot. 0xFF reads as -1, no slot; 4 and 0x80 are refused by marking
    // the reader as overrun, although the body has its full length.
    for (uint8_t slot : {uint8_t(0xFF), uint8_t(4), uint8_t(0x80)}) {
        std::vector<uint8_t> damaged = bytes;
        damaged[4] = slot;
        CTestDuration other(11, 4, 0);
        CZazReader r(damaged);
        r.PushLimit(r.Size());
        other.ReadBody(r);
        EXPECT_EQ(r.Overrun(), slot != 0xFF) << int(slot);
        if (slot == 0xFF) {
            EXPECT_EQ(other.GetVoiceSlot(), -1);
        }
    }
}

TEST(Duration, MeasureLengthFollowsTheTimeSignature) {
    CTimeSignatureChunk signature(1);
    CTestDuration dottedHalf(2, 3, 1);
    signature.Set(3, 4, true);
    // 3/4 and 6/8 both come to 0x1f800: 3 * 0xa800, 6 * 0x5400, and for the dotted half 0x15000 +
    // 0xa800.
    EXPECT_EQ(signature.GetMeasureLength(), dottedHalf.GetDuration(true));
    signature.Set(6, 8, true);
    EXPECT_EQ(signature.GetMeasureLength(), dottedHalf.GetDuration(true));
    // A denominator of 0 can't be divided by; the measure then counts as one whole note.
    signature.Set(4, 0, true);
    EXPECT_EQ(signature.GetMeasureLength(), kDurationWhole);
    CTestDuration tripletQuarter(3, 4, 0);
    CTestTuplet triplet(3, 2);
    tripletQuarter.AddTuplet(&triplet);
    signature.Set(2, 4, true);
    // Nothing is lost to truncation here: 0xa800 * 2 / 3 = 0x7000 exactly, and three of them make
    // 0x15000.
    EXPECT_EQ(3 * tripletQuarter.GetDuration(true), signature.GetMeasureLength());
    tripletQuarter.RemoveTuplet(&triplet);
}

} // namespace
