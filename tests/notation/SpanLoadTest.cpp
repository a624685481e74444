#include "notation/BeamChunk.h"
#include "notation/LongTremoloChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TieChunk.h"
#include "notation/TupletChunk.h"
#include "score/ObjectFactory.h"
#include "score/Tags.h"
#include "tests/notation/SpanFixture.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using spanfix::SpanDocument;

namespace {

std::vector<uint8_t> SaveScore(const CScore& score) {
    CZazWriter w;
    score.WriteZAZ(w, false);
    EXPECT_FALSE(w.Failed());
    return w.Bytes();
}

// A score with a slur over three measures, a tuplet, a beam and a tremolo without stems, a tie without
// noteheads and a marker without data.
std::vector<uint8_t> ScoreWithSpans(bool withTie) {
    SpanDocument doc;
    CSlurChunkData* slur = CreateSlurWithUndo(&doc.Direct(), doc.Measure(0), 0x1000, doc.Measure(2), 0x3000);
    slur->SetExtendDuration(7, false);
    slur->SetVoice(1);
    CTupletChunkData* tuplet =
        CreateTupletWithUndo(&doc.Direct(), doc.Measure(1), 0x200, doc.Measure(1), 0x7000);
    tuplet->SetData(5, 3, "5:3");
    tuplet->SetHidden(true);
    CreateLongChunkData(doc.Staff(), kTagBeamData, doc.Direct().NextObjectId(), 0);
    CreateLongChunkData(doc.Staff(), kTagTremoloData, doc.Direct().NextObjectId(), 0);
    if (withTie)
        CreateLongChunkData(doc.Staff(), kTagTieData, doc.Direct().NextObjectId(), 0);
    doc.Measure(3)->AddChunkDirect(std::make_unique<CLongChunkEnd>(kTagSlurEnd, doc.Direct().NextObjectId()));
    return doc.Save();
}

class SpanLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override { bvtest::Responder().Clear(); }
    bool Load(CScore& score, const std::vector<uint8_t>& bytes) {
        CZazReader reader(bytes);
        return score.LoadZAZ(&document, reader, false);
    }
    // The record passes alone, without the progress runner: for the many loads of damaged files.
    bool ReadRecords(CScore& score, const std::vector<uint8_t>& bytes) {
        score.SetDocument(&document);
        CZazReader reader(bytes);
        reader.ReadHeader();
        return !reader.Overrun() && score.ReadZAZ(nullptr, reader);
    }
    static CStaff* FirstStaff(CScore& score) { return score.GetPart(0)->GetSystemManager()->GetStaff(0); }

    zazfix::CounterDocument document;
};

TEST_F(SpanLoading, SpansComeBackWithTheirEndsAndSaveTheSame) {
    const auto bytes = ScoreWithSpans(false);
    CScore first;
    ASSERT_TRUE(Load(first, bytes));
    CStaff* staff = FirstStaff(first);
    ASSERT_EQ(staff->AttachedObjects().size(), 4u);
    auto* slur = dynamic_cast<CSlurChunkData*>(staff->AttachedObjects()[0].get());
    ASSERT_NE(slur, nullptr);
    ASSERT_TRUE(slur->GetBeginMarker() && slur->GetEndMarker());
    EXPECT_EQ(slur->GetBeginMarker()->GetData(), slur);
    EXPECT_EQ(slur->GetBeginMarker()->GetPosition(), 0x1000);
    EXPECT_EQ(slur->Segments().size(), 3u);
    EXPECT_EQ(slur->GetVoice(), 1);
    EXPECT_EQ(slur->GetExtendDuration(), 7);
    EXPECT_TRUE(slur->IsExtendDurationOff());
    EXPECT_EQ(slur->GetStaff(), staff);
    auto* tuplet = dynamic_cast<CTupletChunkData*>(staff->AttachedObjects()[1].get());
    ASSERT_NE(tuplet, nullptr);
    EXPECT_EQ(tuplet->GetLabel(), "5:3");
    EXPECT_TRUE(tuplet->IsHidden());
    EXPECT_EQ(tuplet->Segments().size(), 1u);
    // The marker that had no data still has none.
    const CMeasure* last = first.GetPart(0)->GetSystemManager()->GetSystem(3)->GetMeasure(0);
    int markers = 0;
    for (const auto& c : last->Chunks())
        if (c->IsSpanMarker()) {
            ++markers;
            EXPECT_EQ(static_cast<CLongChunkEnd*>(c.get())->GetData(), nullptr);
        }
    EXPECT_EQ(markers, 1);

    // Ids are given afresh by each load; what a load gives is saved and loaded again the same.
    const auto once = SaveScore(first);
    zazfix::CounterDocument fresh;
    CScore second;
    CZazReader reader(once);
    ASSERT_TRUE(second.LoadZAZ(&fresh, reader, false));
    EXPECT_EQ(SaveScore(second), once);
}

TEST_F(SpanLoading, ATieWithoutItsNotesIsDroppedAndTheRestStays) {
    CScore score;
    ASSERT_TRUE(Load(score, ScoreWithSpans(true)));
    CStaff* staff = FirstStaff(score);
    ASSERT_EQ(staff->AttachedObjects().size(), 4u);
    for (const auto& data : staff->AttachedObjects())
        EXPECT_NE(data->GetTag(), kTagTieData);
    EXPECT_EQ(staff->AttachedObjects()[0]->Segments().size(), 3u);
}

TEST_F(SpanLoading, EveryPrefixAndEveryDamagedByteLoadsOrFailsCleanly) {
    const auto bytes = ScoreWithSpans(true);
    for (size_t n = 0; n < bytes.size(); ++n) {
        CScore score;
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_FALSE(ReadRecords(score, prefix)) << n;
    }
    // Every byte in turn cleared or set: ids that name nothing, counts and lengths that make no sense.
    for (size_t n = 0; n < bytes.size(); ++n) {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF)}) {
            std::vector<uint8_t> damaged = bytes;
            damaged[n] = value;
            CScore score;
            if (ReadRecords(score, damaged))
                (void)SaveScore(score);
        }
    }
}

} // namespace

// Every kind a score file may hold is built by the program's factory; a missing one would be skipped
// silently at load and lost at the next save. The score reads its own record, and span segments ('~') are
// rebuilt from their spans, so neither comes from the factory.
TEST(FactoryTable, EveryKindOfTheTableIsBuilt) {
    treefix::RegisterKinds();
    const char* const tags[] = {
        "part", "staf", "syst", "meas", "brln", "clef", "kysg", "tmsg", "vert", "rest", "stem", "note",
        "arpg", "repe", "text", "temp", "temk", "expr", "dyns", "fing", "bend", "brth", "chpr", "kepr",
        "pedl", "guch", "pchg", "ctrl", "meta", "sysx", "acc-", "acc[", "acc]", "al8-", "al8[", "al8]",
        "bea-", "cre-", "cre[", "cre]", "dyn-", "dyn[", "dyn]", "gli-", "oss-", "oss[", "oss]", "ped-",
        "ped^", "slu-", "slu[", "slu]", "tie-", "tre-", "tri-", "tri[", "tri]", "tup-", "tup[", "tup]"};
    for (const char* tag : tags)
        EXPECT_TRUE(GetObjectFactory().Knows(MakeTag(tag[0], tag[1], tag[2], tag[3]))) << tag;
}
