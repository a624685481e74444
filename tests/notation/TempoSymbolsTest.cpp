// Tempo marks and words, dynamics, breath, expression, pedal and rehearsal marks: their values, records
// and version gates, and the controller events they stand for.
#include "notation/MeasureChunkOperations.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/TempoChunks.h"
#include "score/HitRect.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "tests/notation/SpanFixture.h"

#include <gtest/gtest.h>

namespace {

// The application's settings, as the program defines them.
struct AppSettings : IPropertiesOwner {
    // The settings are defined before the object is registered, so whoever asks for the program's
    // owner finds them complete.
    AppSettings() {
        DefineProgramSettings(*this);
        SetProgramOwner(this);
    }
    // An instance lives on a test's stack, so the registration has to go with it; otherwise later
    // tests would reach a destroyed object through the owner pointer.
    ~AppSettings() override { SetProgramOwner(nullptr); }
};

// Returns the body alone, written in full rather than for a selection. Two chunks with equal
// bodies agree in every stored field, which is what the comparisons below rest on.
template <class Chunk> std::vector<uint8_t> BodyOf(const Chunk& chunk) {
    CZazWriter w;
    chunk.WriteZazBody(w, false);
    return w.Bytes();
}

// The version has to be set before ReadBody, because a chunk decides by it which fields to expect.
// The two checks together demand an exact fit: reading past the end fails the first, leaving bytes
// over fails the second.
template <class Chunk> void ReadAt(Chunk& chunk, const std::vector<uint8_t>& body, uint16_t version) {
    CZazReader r(body);
    r.SetVersion(version);
    chunk.ReadBody(r);
    EXPECT_FALSE(r.Overrun());
    EXPECT_TRUE(r.AtEnd());
}

// The common start of a simple-position body: measure id, position, height.
void WritePosBody(CZazWriter& w, int32_t height = 0x8800C00) {
    w.WriteInt(0, 4);
    w.WriteInt(0x1000, 4);
    w.WriteInt(static_cast<uint32_t>(height), 4);
}

// A beat's tempo is scaled by the beat's length in quarters. From code 4 down to 1 each step
// doubles the length, one dot makes it 3/2 and two dots 7/4, so unit 4 with two dots at 80 gives
// 80 x 7/4 = 140 and unit 2 at 30 gives 30 x 4 = 120.
TEST(TempoArithmetic, BeatUnitsAndTheirQuarterTempos) {
    struct Case {
        int unit, dots, bpm, quarter;
    };
    // Code 0 counts as a quarter; codes below 1 and beyond the shortest value have their own answers.
    const Case cases[] = {{4, 0, 60, 60},  {4, 1, 60, 90},  {3, 0, 60, 120}, {2, 0, 30, 120},
                          {1, 0, 30, 240}, {5, 0, 120, 60}, {4, 2, 80, 140}, {0, 0, 72, 72},
                          {-3, 0, 72, 72}, {18, 0, 100, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BeatTempoToQuarterTempo(c.unit, c.dots, c.bpm), c.quarter) << c.unit << "/" << c.dots;
    // The way back divides by the same length: 120 / (3/2) = 80 for the dotted quarter, 120 / 2 =
    // 60 for unit 3.
    EXPECT_EQ(QuarterTempoToBeatTempo(120, 4, 1), 80);
    EXPECT_EQ(QuarterTempoToBeatTempo(120, 3, 0), 60);
    // A unit without length divides by nothing: no tempo.
    EXPECT_EQ(BeatUnitLength(40, 0), 0);
    EXPECT_EQ(QuarterTempoToBeatTempo(120, 40, 0), 0);
}

TEST(TempoMark, DottedQuarterSixtyIsQuarterNinetyAndSettingOneTwentyStoresEighty) {
    spanfix::SpanDocument doc(1);
    CTempoMarkChunk* mark = CreateTempoMarkWithUndo(&doc.Direct(), doc.Measure(0), 0x2000, 77);
    ASSERT_NE(mark, nullptr);
    mark->SetTempo(4, 1, 60, true);
    EXPECT_EQ(mark->GetQuarterTempo(), 90);
    // The new quarter tempo is turned into the mark's own beat, 120 x 2/3 = 80, and the dot stays.
    // This change goes through the recorder of the history, so Undo can bring back 60.
    mark->SetQuarterTempoWithUndo(&doc.recorder, 120);
    EXPECT_EQ(mark->GetBpm(), 80);
    EXPECT_EQ(mark->GetDots(), 1);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(mark->GetBpm(), 60);
    // A mark whose unit has no length keeps its tempo.
    mark->SetTempo(40, 0, 50, true);
    mark->SetQuarterTempoWithUndo(&doc.Direct(), 120);
    EXPECT_EQ(mark->GetBpm(), 50);

    int n = 0, d = 0;
    mark->SetTempo(4, 2, 60, true);
    mark->GetBeatFraction(n, d);
    // A quarter with two dots is 1/4 x 7/4 = 7/16. Cross-multiplying compares the value without
    // asking for a fraction in lowest terms.
    EXPECT_EQ(n * 16, 7 * d);
    mark->SetTempo(4, 1, 60, true);
    mark->GetBeatFraction(n, d);
    EXPECT_EQ(std::make_pair(n, d), std::make_pair(3, 8));
}

TEST(TempoMark, VisibleFlagFromVersion522AndInvisibleMarksAreNotHit) {
    // Outlives the marks, which hand their rectangles back when they go.
    CHitRectPool pool;
    CZazWriter old;
    WritePosBody(old);
    // A body of version 521 ends with the hidden flag, here 1. Before it come note value 5 and the
    // tempo 132 in two bytes; no byte tells whether the mark is visible.
    old.WriteInt(5, 1);
    old.WriteInt(0, 1);
    old.WriteInt(132, 2);
    old.WriteInt(1, 1);
    CTempoMarkChunk a(1);
    // The mark starts out invisible, so the later IsVisible check shows that reading an old body
    // turns visibility on by itself.
    a.SetTempo(4, 0, 120, false);
    ReadAt(a, old.Bytes(), 521);
    EXPECT_TRUE(a.IsVisible());
    EXPECT_TRUE(a.IsHidden());
    EXPECT_EQ(a.GetBpm(), 132);
    EXPECT_EQ(a.GetNoteValue(), 5);

    CTempoMarkChunk b(2);
    b.SetTempo(3, 1, 44, false);
    CTempoMarkChunk c(3);
    ReadAt(c, BodyOf(b), kZazVersion);
    EXPECT_FALSE(c.IsVisible());
    EXPECT_EQ(BodyOf(c), BodyOf(b));
    // A version-521 reader would find a byte too many in a current body.
    CZazReader r(BodyOf(b));
    r.SetVersion(521);
    CTempoMarkChunk d(4);
    d.ReadBody(r);
    EXPECT_FALSE(r.AtEnd());

    std::vector<int32_t> hits;
    c.AddHitRects(&pool, 0, 200, hits);
    EXPECT_TRUE(hits.empty());
    // This mark has its hidden flag set and is hit all the same, so the hidden flag and visibility
    // are separate: it is invisibility that takes the rectangle away.
    a.AddHitRects(&pool, 0, 200, hits);
    EXPECT_EQ(hits.size(), 1u);
}

TEST(TempoWord, TypesTextsAndTheScoreDefault) {
    spanfix::SpanDocument doc(1);
    CMeasure* m = doc.Measure(0);
    ASSERT_TRUE(CreateSimpleMeasureChunk(kTagTempoWord, 50, m, 0x100, CTempoSymbolChunk::kATempo));
    // Types 0 and 12 lie outside the range 1 to 9 and are brought to its nearest end, as the
    // GetType checks show.
    ASSERT_TRUE(CreateSimpleMeasureChunk(kTagTempoWord, 51, m, 0x200, 0));
    ASSERT_TRUE(CreateSimpleMeasureChunk(kTagTempoWord, 52, m, 0x300, 12));
    auto* aTempo = dynamic_cast<CTempoSymbolChunk*>(m->FindChunkById(50));
    auto* low = dynamic_cast<CTempoSymbolChunk*>(m->FindChunkById(51));
    auto* high = dynamic_cast<CTempoSymbolChunk*>(m->FindChunkById(52));
    ASSERT_TRUE(aTempo && low && high);
    EXPECT_EQ(low->GetType(), 1);
    EXPECT_EQ(high->GetType(), 9);
    EXPECT_EQ(aTempo->GetSymbolId(nullptr), 16562);
    EXPECT_EQ(low->GetWidth(), 5);
    EXPECT_EQ(low->GetTempo(), 30);
    // "a tempo" follows the score's default tempo (a dotted quarter at 100 is a quarter at 150).
    EXPECT_EQ(aTempo->GetTempo(), 0);
    doc.score->ApplyDefaultTempo(4, 1, 100);
    EXPECT_EQ(aTempo->GetQuarterTempo(), 150);
    aTempo->SetQuarterTempoWithUndo(&doc.Direct(), 72);
    EXPECT_EQ(aTempo->GetQuarterTempo(), 72);

    low->SetUncommonName("Langsam!");
    EXPECT_EQ(low->GetWidth(), 8);
    // The chunk starts as type 3, so the text and the tempo below have to come from the record of
    // type 1.
    CTempoSymbolChunk back(9, 3);
    ReadAt(back, BodyOf(*low), kZazVersion);
    back.AfterLoad();
    EXPECT_EQ(back.GetUncommonName(), "Langsam!");
    EXPECT_EQ(back.GetWidth(), 8);
    EXPECT_EQ(back.GetTempo(), 30);
    // A type no table knows answers as Allegro.
    CZazWriter odd;
    WritePosBody(odd);
    odd.WriteInt(33, 2);
    odd.WriteInt(0, 2);
    odd.WriteString("");
    odd.WriteInt(0, 1);
    ReadAt(back, odd.Bytes(), kZazVersion);
    EXPECT_EQ(back.GetSymbolId(nullptr), 16522);
}

TEST(Dynamics, TypesVolumesAndTheirControllerEvents) {
    CDynaSymbolChunk fp(1, 20);
    EXPECT_EQ(fp.GetType(), 15);
    EXPECT_EQ(fp.GetSymbolId(nullptr), 16558);
    EXPECT_EQ(fp.GetVolume(), 80);
    for (int type : {11, 12, 0, 2})
        EXPECT_EQ(CDynaSymbolChunk(2, type).GetSymbolId(nullptr), 16513) << type;
    EXPECT_EQ(CDynaSymbolChunk(3, 12).GetWidth(), 2);
    EXPECT_EQ(CDynaSymbolChunk(3, 13).GetWidth(), 4);
    EXPECT_EQ(CDynaSymbolChunk(3, -4).GetType(), 0);

    CDynaSymbolChunk mf(4, 7);
    EXPECT_EQ(mf.GetVolume(), 85);
    // The mark stands for one event per voice on controller 7, the MIDI channel volume. The volume
    // sits in the upper seven of fourteen bits, so 85 is sent as 85 x 128 = 10880.
    EXPECT_EQ(mf.GetEventCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mf.GetEventVoice(i), i);
        EXPECT_EQ(mf.GetController(i), 7);
        EXPECT_EQ(mf.GetControllerValue(i), 85 * 128);
    }
    // Going the other way, 12800 / 128 = 100 becomes the volume.
    mf.OnMidiValueChanged(nullptr, 12800);
    EXPECT_EQ(mf.GetVolume(), 100);
    mf.SetUncommonName("sempre f");
    EXPECT_EQ(mf.GetWidth(), 8);
    CDynaSymbolChunk back(5, 0);
    ReadAt(back, BodyOf(mf), kZazVersion);
    EXPECT_EQ(back.GetVolume(), 100);
    EXPECT_EQ(back.GetUncommonName(), "sempre f");
    EXPECT_EQ(BodyOf(back), BodyOf(mf));
}

TEST(Dynamics, NewSymbolsTakeTheirVolumeFromTheApplicationSettings) {
    AppSettings app;
    app.SetSettingInt(ProgSetting::DynamicsVelocity(5), 61);
    EXPECT_EQ(CDynaSymbolChunk(1, 5).GetVolume(), 61);
    app.SetSettingInt(ProgSetting::TempoWord(2), 66);
    EXPECT_EQ(CTempoSymbolChunk(2, 2).GetTempo(), 66);
}

TEST(PedalMark, PedGivesFourReleasesAndPressesStarFourReleases) {
    CPedalChunk down(1, CPedalChunk::kPedalDown);
    ASSERT_EQ(down.GetEventCount(), 8);
    // Events come in pairs per voice, release first and press second, so a pedal that is still
    // down is lifted before it is pressed anew. Event 5, for example, belongs to voice 5 / 2 = 2
    // and is odd, so it carries 127. Controller 64 is the MIDI sustain pedal.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(down.GetController(i), 64);
        EXPECT_EQ(down.GetEventVoice(i), i / 2);
        EXPECT_EQ(down.GetControllerValue(i), i % 2 ? 127 : 0) << i;
    }
    CPedalChunk up(2, CPedalChunk::kRelease);
    ASSERT_EQ(up.GetEventCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(up.GetEventVoice(i), i);
        EXPECT_EQ(up.GetControllerValue(i), 0);
    }
    // A changed MIDI value leaves a release as it is, unlike a dynamic, whose volume follows.
    up.OnMidiValueChanged(nullptr, 1000);
    EXPECT_EQ(up.GetControllerValue(0), 0);
    EXPECT_EQ(down.GetSymbolId(nullptr), 16532);
    EXPECT_EQ(up.GetSymbolId(nullptr), 16533);
    EXPECT_EQ(down.GetWidth(), 3);
    EXPECT_EQ(up.GetWidth(), 2);
    EXPECT_EQ(down.GetHeight(), 0x87FF900);
}

TEST(SimpleSymbols, TextsWidthsAndWhatIsStored) {
    CExpressionChunk expression(1);
    expression.SetUncommonName("dolce");
    EXPECT_EQ(expression.GetWidth(), 5);
    CExpressionChunk back(2);
    ReadAt(back, BodyOf(expression), kZazVersion);
    back.AfterLoad();
    EXPECT_EQ(back.GetText(), "dolce");
    EXPECT_EQ(back.GetWidth(), 5);

    // Breath marks do not store their hidden flag; rehearsal marks do.
    CBreathChunk breath(3);
    breath.SetHidden(true);
    CBreathChunk breathBack(4);
    breathBack.SetHidden(true);
    ReadAt(breathBack, BodyOf(breath), kZazVersion);
    // One mark is hidden and the other now is not, so equal bodies show that the flag is absent
    // from the record.
    breathBack.SetHidden(false);
    EXPECT_EQ(BodyOf(breathBack), BodyOf(breath));
    CRehearsalChunk mark(5, 7);
    mark.SetHidden(true);
    // Built with 0 where the saved mark has 7, so the symbol checked below follows from what was
    // read.
    CRehearsalChunk markBack(6, 0);
    ReadAt(markBack, BodyOf(mark), kZazVersion);
    EXPECT_TRUE(markBack.IsHidden());
    EXPECT_EQ(markBack.GetSymbolId(nullptr), 16543);
    EXPECT_EQ(markBack.GetExtentAbove(), 3);
}

TEST(SimpleSymbols, FiltersFollowTheirTools) {
    constexpr uint32_t kDelete = 0x40, kInsert = 0x10, kSelect = 0x100, kHidden = 0x10000;
    CDynaSymbolChunk pp(1, 4);
    EXPECT_TRUE(pp.MatchesFilter(nullptr, kDelete, 16509, 0));
    EXPECT_TRUE(pp.MatchesFilter(nullptr, kInsert, 16515, 0));
    EXPECT_FALSE(pp.MatchesFilter(nullptr, kDelete, 16532, 0));
    // With 1 as the last argument the dynamic matches without an action bit and with the pedal's
    // symbol 16532 as the tool.
    EXPECT_TRUE(pp.MatchesFilter(nullptr, 0, 16532, 1));
    CPedalChunk pedal(2, 1);
    EXPECT_TRUE(pedal.MatchesFilter(nullptr, kSelect, 5, 0));
    EXPECT_TRUE(pedal.MatchesFilter(nullptr, kInsert | kHidden, 0, 0));
    EXPECT_FALSE(pedal.MatchesFilter(nullptr, kDelete, 16509, 0));
    CTempoMarkChunk mark(3);
    EXPECT_TRUE(mark.MatchesFilter(nullptr, kDelete, 16562, 0));
    EXPECT_TRUE(mark.MatchesFilter(nullptr, 0x100000, 1, 0));
    CExpressionChunk expression(4);
    EXPECT_TRUE(expression.MatchesFilter(nullptr, kInsert, 16563, 0));
    EXPECT_FALSE(expression.MatchesFilter(nullptr, kInsert, 16509, 0));
}

} // namespace
