#include "notation/AccidentalTable.h"
#include "notation/NoteChunk.h"
#include "score/HitRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <array>
#include <gtest/gtest.h>

namespace {

constexpr int32_t kTrebleMiddleC = 0x7FFE;

int TrebleDiatonic(int32_t step) {
    return step - kTrebleMiddleC + pitch::kMiddleCDiatonic;
}

// The running accidental state of one staff through a measure, as the event pass keeps it: each head with
// an accidental writes its alteration for its letter and octave; a head without one reads it.
struct MeasureAccidentals {
    CAccidentalTable table{};
    int Sound(int32_t step, uint8_t code) {
        const int d = TrebleDiatonic(step);
        if (accidental::HasKind(code))
            SetTableAlteration(table, d % 7, d / 7, accidental::Alteration(code));
        const int alteration =
            code == 0 ? GetTableAlteration(table, d % 7, d / 7) : accidental::Alteration(code);
        return pitch::MidiKey(d, alteration, 0);
    }
    void Barline() { table.fill(0); }
};

} // namespace

TEST(NotePitch, MiddleCInTrebleAndUnderAnOctaveLine) {
    EXPECT_EQ(pitch::MidiKey(TrebleDiatonic(kTrebleMiddleC), 0, 0), 60);
    EXPECT_EQ(pitch::MidiKey(TrebleDiatonic(kTrebleMiddleC), 0, 1), 72);
    EXPECT_EQ(pitch::MidiKey(TrebleDiatonic(kTrebleMiddleC), 0, -1), 48);
    // The top line of the treble staff is F5, its bottom line E4.
    EXPECT_EQ(pitch::MidiKey(TrebleDiatonic(0x8008), 0, 0), 77);
    EXPECT_EQ(pitch::MidiKey(TrebleDiatonic(0x8000), 0, 0), 64);
    EXPECT_EQ(pitch::MidiKey(TrebleDiatonic(0x8000), accidental::Alteration(accidental::kFlat), 0), 63);
    // Far below octave 0 the letter still counts from C.
    EXPECT_EQ(pitch::MidiKey(-1, 0, 0), -1);
}

TEST(NotePitch, AnAccidentalCarriesThroughTheMeasureAndNotPastTheBarline) {
    MeasureAccidentals m;
    constexpr int32_t f5 = 0x8008;
    EXPECT_EQ(m.Sound(f5, 0), 77);
    EXPECT_EQ(m.Sound(f5, accidental::kSharp), 78);
    EXPECT_EQ(m.Sound(f5, 0), 78);                 // carried
    EXPECT_EQ(m.Sound(f5 - 7, 0), 65);             // F an octave lower is untouched
    EXPECT_EQ(m.Sound(f5, accidental::kFlat), 76); // an explicit code wins whatever the table holds
    EXPECT_EQ(m.Sound(f5, accidental::kNatural), 77);
    EXPECT_EQ(m.Sound(f5, 0), 77);
    m.Sound(f5, accidental::kSharp | accidental::kParentheses); // parentheses still count
    EXPECT_EQ(m.Sound(f5, 0), 78);
    m.Barline();
    EXPECT_EQ(m.Sound(f5, 0), 77);
}

TEST(NotePitch, AccidentalToWriteWhenRespelling) {
    using namespace accidental;
    struct Case {
        uint8_t spelled;
        int inEffect;
        uint8_t written;
    };
    for (const Case& c :
         {Case{kSharp, 1, kNone}, Case{kNone, 1, kNatural}, Case{kFlat, 1, kFlat}, Case{kFlat, -1, kNone},
          Case{kNone, -1, kNatural}, Case{kSharp, 0, kSharp}, Case{kNone, 0, kNone}, Case{kNone, 2, kNatural},
          Case{kDoubleSharp, 2, kDoubleSharp}}) {
        EXPECT_EQ(pitch::AccidentalToWrite(c.spelled, c.inEffect), c.written)
            << int(c.spelled) << " with " << c.inEffect;
    }
}

TEST(NotePitch, AccidentalMetrics) {
    using namespace accidental;
    EXPECT_EQ(GetMetrics(kSharp).width, 4);
    EXPECT_EQ(GetMetrics(kFlat).above, 4);
    EXPECT_EQ(GetMetrics(kFlat).below, 2);
    EXPECT_EQ(GetMetrics(kDoubleFlat | kParentheses).width, 8);
    EXPECT_EQ(GetMetrics(0x88).width, 0); // not a kind
}

TEST(NoteChunk, ConstructionAndRecordRoundTrip) {
    CNoteChunk head(12, 0x88004, accidental::kFlat);
    EXPECT_EQ(head.GetTag(), kTagNote);
    EXPECT_TRUE(head.IsLeft());
    EXPECT_EQ(head.GetVelocity(), 85);
    EXPECT_EQ(head.GetAccidentalColumn(), 0);
    EXPECT_EQ(head.GetStep(), 0x8004);
    EXPECT_FALSE(head.RecogRect().IsRecognised());
    EXPECT_EQ(head.GetAccidentalRoom(), 3);

    head.SetParam(CNoteChunk::kParamVelocity, 100);
    head.SetParam(CNoteChunk::kParamHeadShape, 2);
    head.SetDiatonicIndex(-3);
    head.SetKeyAlteration(-1);
    head.SetRecogRect(CRecogRect::At(1, 10, 20, 30, 40));
    CZazWriter w;
    head.WriteZazBody(w, false);
    // stem 0, height, accidental, diatonic -3, alteration -1, 4 links of 0, velocity, shape, rectangle.
    ASSERT_EQ(w.Length(), 4 + 4 + 1 + 1 + 1 + 2 + 16 + 1 + 1 + 18);
    EXPECT_EQ(w.Bytes()[9], 0xFD);
    EXPECT_EQ(w.Bytes()[10], 0xFF);

    CZazReader reader(w.Bytes());
    reader.SetVersion(kZazVersion);
    CNoteChunk back(12);
    back.ReadBody(reader);
    EXPECT_FALSE(reader.Overrun());
    EXPECT_EQ(back.GetHeight(), 0x88004);
    EXPECT_EQ(back.GetAccidental(), accidental::kFlat);
    EXPECT_EQ(back.GetDiatonicIndex(), -3);
    EXPECT_EQ(back.GetKeyAlteration(), -1);
    EXPECT_EQ(back.GetVelocity(), 100);
    EXPECT_EQ(back.GetHeadShape(), 2);
    EXPECT_EQ(back.RecogRect().right, 30);
    ASSERT_EQ(back.PendingLinks().size(), 3u);
    EXPECT_EQ(back.PendingLinks()[1].size(), 4u);
    CZazWriter again;
    back.WriteZazBody(again, false);
    EXPECT_EQ(again.Bytes(), w.Bytes());

    // Every prefix of the body reads without running past it.
    for (size_t n = 0; n < w.Bytes().size(); ++n) {
        CZazReader cut(std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().begin() + long(n)));
        cut.SetVersion(kZazVersion);
        CNoteChunk partial(1);
        partial.ReadBody(cut);
        EXPECT_TRUE(cut.Overrun()) << n;
    }
}

TEST(NoteChunk, PaletteIdsOfBodyAndAccidental) {
    CNoteChunk head(1, 0x88004, accidental::kSharp | accidental::kParentheses);
    CHitRect body;
    CHitRect acc;
    acc.flags = CHitRect::kFlagAccidental;
    EXPECT_EQ(head.GetSymbolId(&body), 16409);
    EXPECT_EQ(head.GetSymbolId(&acc), 16416);
    EXPECT_EQ(head.GetSymbolId2(&acc), 16421);
    EXPECT_EQ(head.GetSymbolId2(&body), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Heads on stems of live events

#include "notation/ClefChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "tests/score/ScoreTreeFixture.h"

namespace {

class LiveHeads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override { part = doc.AddPart(1, 2); }

    CVerticalEventChunk* AddEvent(CMeasure* measure, int32_t position) {
        auto event = std::make_unique<CVerticalEventChunk>(TakeNextId(doc.counter));
        event->SetPosition(position);
        CVerticalEventChunk* raw = event.get();
        EXPECT_TRUE(measure->AddChunkDirect(std::move(event)));
        return raw;
    }
    CNoteChunk* AddHead(CVerticalEventChunk* event, int32_t height, uint8_t acc) {
        COperationRecorder direct(&doc, nullptr, &doc.counter);
        CStemChunk* stem = CreateStemWithUndo(&direct, event, -1, kNoteValueQuarter);
        CNoteChunk* head = CreateNoteHeadWithUndo(&direct, stem, height);
        head->SetAccidental(acc);
        return head;
    }
    // The measure's own pass: each event records the state before and after its heads.
    static void Pass(CMeasure* measure) { measure->AssignClefsToVerticalEvents(); }

    treefix::TreeDocument doc;
    CPart* part = nullptr;
};

} // namespace

TEST_F(LiveHeads, MiddleCAndTheCarryOfAnAccidentalInTheMeasure) {
    CSystemManager* m = part->GetSystemManager();
    CMeasure* first = m->GetSystem(0)->GetMeasure(0);
    CMeasure* next = m->GetSystem(1)->GetMeasure(0);
    CVerticalEventChunk* a = AddEvent(first, 0x1000);
    CVerticalEventChunk* b = AddEvent(first, 0x3000);
    CVerticalEventChunk* c = AddEvent(next, 0x1000);
    // Without a clef in the measure the treble clef is in effect.
    CNoteChunk* middleC = AddHead(a, 0x87FFE, 0);
    CNoteChunk* sharp = AddHead(a, 0x88008, accidental::kSharp);
    CNoteChunk* carried = AddHead(b, 0x88008, 0);
    CNoteChunk* lower = AddHead(b, 0x88001, 0);
    CNoteChunk* nextBar = AddHead(c, 0x88008, 0);
    Pass(first);
    Pass(next);
    EXPECT_EQ(middleC->GetMidiKey(), 60);
    EXPECT_EQ(middleC->GetDiatonicIndex(), 35);
    EXPECT_EQ(sharp->GetMidiKey(), 78);
    EXPECT_EQ(carried->GetMidiKey(), 78);
    EXPECT_EQ(carried->GetMidiKey(carried->GetHeight(), accidental::kFlat), 76);
    EXPECT_EQ(lower->GetMidiKey(), 65);
    EXPECT_EQ(nextBar->GetMidiKey(), 77);

    // Respelling to F natural where F sharp is in effect writes a natural; to F sharp writes nothing.
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    carried->ApplySpellingWithUndo(&direct, 3, accidental::kNone, 6);
    EXPECT_EQ(carried->GetAccidental(), accidental::kNatural);
    EXPECT_EQ(carried->GetHeight(), 0x88008);
    carried->ApplySpellingWithUndo(&direct, 3, accidental::kSharp, 6);
    EXPECT_EQ(carried->GetAccidental(), accidental::kNone);

    // The clipboard form carries the pitch as it stands.
    CZazWriter w;
    carried->WriteZazBody(w, true);
    EXPECT_EQ(int8_t(w.Bytes()[9]), 6 * 7 + 3); // F5
    EXPECT_EQ(int8_t(w.Bytes()[10]), 1);
}

TEST_F(LiveHeads, AMeasureOfManyEventsCarriesClefAndAccidentalToTheLast) {
    CMeasure* measure = part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    constexpr int kEvents = 100;
    std::vector<CVerticalEventChunk*> events;
    for (int i = 0; i < kEvents; ++i)
        events.push_back(AddEvent(measure, 0x100 + i * 0x100));
    auto clef = std::make_unique<CClefChunk>(TakeNextId(doc.counter));
    clef->SetPosition(0x100 + 80 * 0x100 - 0x80);
    CClefChunk* midClef = clef.get();
    ASSERT_TRUE(measure->AddChunkDirect(std::move(clef)));
    CNoteChunk* sharp = AddHead(events.front(), 0x88008, accidental::kSharp);
    CNoteChunk* carried = AddHead(events.back(), 0x88008, 0);
    Pass(measure);
    EXPECT_EQ(sharp->GetMidiKey(), 78);
    EXPECT_EQ(carried->GetAlterationInEffect(3, 6), 1);
    for (int i = 0; i < kEvents; ++i) {
        EXPECT_EQ(events[size_t(i)]->GetOwnClef(), i < 80 ? nullptr : midClef) << i;
        EXPECT_EQ(GetTableAlteration(events[size_t(i)]->BeforeTable(), 3, 6), i == 0 ? 0 : 1) << i;
        EXPECT_EQ(GetTableAlteration(events[size_t(i)]->AfterTable(), 3, 6), 1) << i;
    }
}

TEST_F(LiveHeads, AHeadOnTheStaffBelowCarriesItsAccidentalOnThatStaff) {
    CPart* two = doc.AddPart(2, 1);
    CMeasure* upper = two->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    CMeasure* lower = two->GetSystemManager()->GetSystem(0)->GetMeasure(1);
    CVerticalEventChunk* cross = AddEvent(upper, 0x1000);
    CVerticalEventChunk* laterUpper = AddEvent(upper, 0x3000);
    CVerticalEventChunk* laterLower = AddEvent(lower, 0x3000);
    // F5 with a sharp, written on the staff below by the upper staff's chord.
    CNoteChunk* below = AddHead(cross, height::kStaffBelow | 0x8008, accidental::kSharp);
    ASSERT_NE(cross->GetVisitingEvent(height::kStaffBelow), nullptr);
    CNoteChunk* onUpper = AddHead(laterUpper, 0x88008, 0);
    CNoteChunk* onLower = AddHead(laterLower, 0x88008, 0);
    Pass(upper);
    Pass(lower);
    EXPECT_EQ(below->GetMidiKey(), 78);
    EXPECT_EQ(onLower->GetMidiKey(), 78);
    EXPECT_EQ(onUpper->GetMidiKey(), 77);

    // The event lists the heads of its stems with their sounding keys, stem by stem.
    AddHead(laterUpper, 0x87FFE, 0);
    std::vector<std::pair<CChunk*, int>> keys;
    laterUpper->CollectMidiKeys(keys);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (std::pair<CChunk*, int>{onUpper, 77}));
    EXPECT_EQ(keys[1].second, 60);
}

TEST_F(LiveHeads, AClefInTheMeasureGovernsTheHeadsAfterIt) {
    // F5 of the treble clef with a sharp before the clef, the same line with a sharp after it and once more
    // without one. Under the bass clef the line is A3 and the later sharp carries; the percussion clef maps
    // the line to no pitch and writes no accidental into the measure.
    struct Case {
        int type;
        int index;
        int carried;
    };
    constexpr int32_t kLine = 0x88008;
    for (const Case& c : {Case{CClefChunk::kBassType, 33, 1}, Case{pitch::kPercussionClefType, -1, 0}}) {
        CMeasure* measure = doc.AddPart(1, 1)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
        CVerticalEventChunk* before = AddEvent(measure, 0x1000);
        CVerticalEventChunk* after = AddEvent(measure, 0x3000);
        CVerticalEventChunk* last = AddEvent(measure, 0x5000);
        auto clef = std::make_unique<CClefChunk>(TakeNextId(doc.counter));
        clef->SetType(c.type);
        clef->SetPosition(0x2000);
        ASSERT_TRUE(measure->AddChunkDirect(std::move(clef)));
        CNoteChunk* treble = AddHead(before, kLine, accidental::kSharp);
        CNoteChunk* changed = AddHead(after, kLine, accidental::kSharp);
        CNoteChunk* plain = AddHead(last, kLine, 0);
        Pass(measure);
        EXPECT_EQ(treble->GetDiatonicIndex(), 45) << c.type;
        EXPECT_EQ(GetTableAlteration(before->AfterTable(), 3, 6), 1) << c.type;
        // The percussion clef puts middle C on the step 0.
        const int index = c.index >= 0 ? c.index : changed->GetStep() + 35;
        EXPECT_EQ(changed->GetDiatonicIndex(), index) << c.type;
        EXPECT_EQ(plain->GetDiatonicIndex(), index) << c.type;
        EXPECT_EQ(plain->GetAlterationInEffect(index % 7, index / 7), c.carried) << c.type;
        EXPECT_EQ(after->AfterTable(), last->AfterTable()) << c.type;
    }
}
