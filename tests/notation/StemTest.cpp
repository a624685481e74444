#include "notation/BeamChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/FreshLoad.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Treble clef steps of the own staff.
constexpr int32_t kC4 = 0x87FFE;
constexpr int32_t kD4 = 0x87FFF;
constexpr int32_t kE4 = 0x88000;
constexpr int32_t kF4 = 0x88001;
constexpr int32_t kG4 = 0x88002;
constexpr int32_t kMiddleLine = 0x88004;

std::unique_ptr<CStemChunk> Chord(std::vector<int32_t> heights, bool up, int code = kNoteValueQuarter) {
    auto stem = std::make_unique<CStemChunk>(1, code, 0);
    if (!up)
        stem->SetStemLength(-CStemChunk::kDefaultStemLength);
    int32_t id = 10;
    for (int32_t h : heights)
        stem->AddNotehead(std::make_unique<CNoteChunk>(id++, h, 0));
    return stem;
}

// "L" for a head left of the stem, "R" right, from the lowest head up.
std::string Sides(const CStemChunk& stem) {
    std::string out;
    for (const auto& h : stem.Noteheads())
        out += h->IsLeft() ? 'L' : 'R';
    return out;
}

// The bytes of a chunk's record.
std::vector<uint8_t> RecordOf(const CChunk& chunk) {
    CZazWriter w;
    chunk.WriteZazBody(w, false);
    return w.Bytes();
}

// Reads a record written by a file of `version` into `back`; false when the record is damaged.
bool ReadRecord(const std::vector<uint8_t>& bytes, uint16_t version, CChunk& back) {
    CZazReader reader(bytes);
    reader.SetVersion(version);
    back.ReadBody(reader);
    return !reader.Overrun();
}

// A beam outside any staff: the stem only asks whether it has one.
CBeamData* SomeBeam() {
    static CBeamChunkData beam(1);
    return &beam;
}

} // namespace

TEST(StemLayout, NoteheadSidesOfChords) {
    struct Case {
        const char* what;
        std::vector<int32_t> heights;
        bool up;
        int code;
        const char* sides;
        bool displaced;
    };
    const Case cases[] = {
        {"C-D-E up", {kC4, kD4, kE4}, true, 4, "LRL", true},
        {"C-D-E down", {kC4, kD4, kE4}, false, 4, "RLR", true},
        {"second up", {kC4, kD4}, true, 4, "LR", true},
        {"second down", {kC4, kD4}, false, 4, "LR", true},
        {"cluster C-D-E-F up", {kC4, kD4, kE4, kF4}, true, 4, "LRLR", true},
        {"cluster C-D-E-F down", {kC4, kD4, kE4, kF4}, false, 4, "LRLR", true},
        {"cluster C-D-E-F-G down", {kC4, kD4, kE4, kF4, kG4}, false, 4, "RLRLR", true},
        {"thirds up", {kC4, kE4, kG4}, true, 4, "LLL", false},
        {"thirds down", {kC4, kE4, kG4}, false, 4, "RRR", false},
        // Whole notes lay out as down-stems even with a positive length.
        {"whole-note second", {kC4, kD4}, true, 2, "LR", true},
        {"whole-note third", {kC4, kE4}, true, 2, "RR", false},
    };
    for (const Case& c : cases) {
        auto stem = Chord(c.heights, c.up, c.code);
        EXPECT_EQ(Sides(*stem), c.sides) << c.what;
        EXPECT_EQ(stem->IsDisplaced(), c.displaced) << c.what;
    }
}

TEST(StemLayout, SideExtentsPerStaff) {
    auto stem = Chord({kC4, kD4, kE4}, true);
    const CStemSideExtents& e = stem->GetSideExtents();
    EXPECT_EQ(e.leftLowest[CStemSideExtents::kOwn], 0x7FFE);
    EXPECT_EQ(e.leftHighest[CStemSideExtents::kOwn], 0x8000);
    EXPECT_EQ(e.rightLowest[CStemSideExtents::kOwn], 0x7FFF);
    EXPECT_EQ(e.rightHighest[CStemSideExtents::kOwn], 0x7FFF);
    EXPECT_EQ(e.leftHighest[CStemSideExtents::kAbove], 0);
    EXPECT_EQ(e.leftLowest[CStemSideExtents::kBelow], INT_MAX);
    EXPECT_TRUE(stem->HasLeftHeads());
    EXPECT_TRUE(stem->HasRightHeads());
    // Room for the head on both sides.
    EXPECT_EQ(stem->GetWidth(), 8);
}

TEST(StemLayout, ChordsAcrossStavesSortBelowOwnAbove) {
    auto stem = Chord({0x208002, 0x88004, 0x18006}, true);
    ASSERT_EQ(stem->GetNoteHeadCount(), 3);
    EXPECT_EQ(stem->GetNoteHeadAt(0)->GetHeight(), 0x18006);
    EXPECT_EQ(stem->GetNoteHeadAt(1)->GetHeight(), 0x88004);
    EXPECT_EQ(stem->GetNoteHeadAt(2)->GetHeight(), 0x208002);
    EXPECT_EQ(stem->GetTopHeight(), 0x208002);
    EXPECT_EQ(stem->GetBottomHeight(), 0x18006);
    EXPECT_FALSE(stem->IsOnOwnStaff());
    EXPECT_FALSE(stem->IsOnStaffAbove());
    EXPECT_EQ(stem->GetSideExtents().leftHighest[CStemSideExtents::kAbove], 0x8002);
}

TEST(StemLayout, TopsBottomsAndLengths) {
    auto up = Chord({kMiddleLine}, true);
    EXPECT_EQ(up->GetTopY(false), 0x8800B00);
    EXPECT_EQ(up->GetTopY(true), 0x8800B00);
    EXPECT_EQ(up->GetBottomY(false), kMiddleLine * 256);
    EXPECT_EQ(up->GetStemEndY(), 0x8800B00);
    EXPECT_FALSE(up->IsStemDown());
    EXPECT_EQ(up->GetFlagTop(), 0); // quarters have no flag

    auto down = Chord({kE4, kMiddleLine}, false);
    EXPECT_TRUE(down->IsStemDown());
    EXPECT_EQ(down->GetTopY(false), kMiddleLine * 256);
    EXPECT_EQ(down->GetBottomY(false), kE4 * 256 - 1792);
    EXPECT_EQ(down->GetStemEndY(), kE4 * 256 - 1792);

    auto eighth = Chord({kMiddleLine}, true, kNoteValueEighth);
    EXPECT_EQ(eighth->GetFlagTop(), 0x8800B00);
    EXPECT_EQ(eighth->GetFlagBottom(), 0x8800B00 - 6 * 256);
    EXPECT_EQ(eighth->GetWidth(), 8); // head left, flag right

    auto whole = Chord({kMiddleLine}, true, kNoteValueWhole);
    EXPECT_EQ(whole->GetStemLength(), 0);
    EXPECT_EQ(whole->GetStemHeight(), 0);
    EXPECT_EQ(whole->GetTopY(false), kMiddleLine * 256);
    EXPECT_EQ(whole->GetStemEndY(), kMiddleLine * 256);
}

TEST(StemLayout, ABeamedStemAwayFromItsBeamReachesThroughTheBeamLines) {
    // A grace stem reaches half as far: its beam lines are drawn small.
    struct Case {
        int code;
        bool grace;
        int32_t extra;
    } cases[] = {{kNoteValueEighth, false, 187},
                 {kNoteValueEighth + 1, false, 562},
                 {kNoteValueEighth, true, 93},
                 {kNoteValueEighth + 1, true, 281}};
    for (auto [code, grace, extra] : cases) {
        SCOPED_TRACE(grace ? "grace" : "main");
        auto stem = Chord({kMiddleLine}, true, code);
        CVerticalEventChunk event(2);
        event.SetGrace(grace);
        stem->LinkVerticalEvent(&event);
        ASSERT_EQ(stem->IsGrace(), grace);
        stem->SetBeam(SomeBeam());
        stem->SetBeamedEnd(kMiddleLine * 256 + 1792, false);
        EXPECT_EQ(stem->GetBeamedLength(), 1792 + extra) << code;
        // On the beam's own side nothing is added.
        stem->SetBeamedEnd(kMiddleLine * 256 + 1792, true);
        EXPECT_EQ(stem->GetBeamedLength(), 1792) << code;
        EXPECT_EQ(stem->GetStemHeight(), 1792);
        stem->SetBeam(nullptr);
        stem->LinkVerticalEvent(nullptr);
    }
}

TEST(Stem, RecordRoundTripAndTheOlderHookSide) {
    auto stem = Chord({kC4, kE4}, true);
    stem->SetHookSide(0);
    CArticulationRecord marks;
    marks.Set(CArticulationRecord::kStaccato, 1);
    stem->SetArticulations(marks);
    const std::vector<uint8_t> record = RecordOf(*stem);

    CStemChunk back(1);
    EXPECT_TRUE(ReadRecord(record, kZazVersion, back));
    EXPECT_EQ(back.GetHookSide(), 0);
    EXPECT_EQ(back.GetArticulations(), marks);
    EXPECT_EQ(back.PendingLinks()[2], (CLinkRow{10, 11}));

    // A version 518 file has no hook byte: the stem keeps hook side 1.
    std::vector<uint8_t> older = record;
    CZazWriter durationOnly;
    stem->CDurationChunk::WriteZazBody(durationOnly, false);
    const size_t hookAt = size_t(durationOnly.Length()) + CArticulationRecord::kByteCount + 4;
    older.erase(older.begin() + long(hookAt));
    CStemChunk fromOld(1);
    EXPECT_TRUE(ReadRecord(older, 518, fromOld));
    EXPECT_EQ(fromOld.GetHookSide(), 1);
    EXPECT_EQ(fromOld.PendingLinks()[2], (CLinkRow{10, 11}));
}

TEST(Stem, NoteheadListOperations) {
    auto stem = Chord({kE4, kC4}, true);
    CNoteChunk* c = stem->FindNoteHeadByPosition(kC4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(stem->GetNoteHeadIndex(c), 0);
    EXPECT_EQ(stem->GetNextNoteHead(nullptr), c);
    EXPECT_EQ(stem->GetNextNoteHead(c)->GetHeight(), kE4);
    EXPECT_EQ(stem->GetNextNoteHead(stem->GetNoteHeadAt(1)), nullptr);
    EXPECT_EQ(stem->FindChild(11), c);
    EXPECT_EQ(c->GetStem(), stem.get());

    // Moving a head to another stem through the handshake.
    auto other = std::make_unique<CStemChunk>(2, kNoteValueQuarter, 0);
    std::unique_ptr<CNoteChunk> taken = stem->RemoveNotehead(c);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->GetStem(), nullptr);
    EXPECT_TRUE(taken.release()->SetStem(other.get()));
    EXPECT_EQ(other->GetNoteHeadCount(), 1);
    EXPECT_EQ(c->GetStem(), other.get());
    EXPECT_FALSE(c->SetStem(other.get()));
    // Top and bottom keep their values when the last head leaves.
    auto last = other->RemoveNotehead(c);
    EXPECT_EQ(other->GetTopHeight(), kC4);
}

TEST(Stem, ArticulationsAndTheirPalette) {
    auto stem = Chord({kMiddleLine}, true);
    stem->ChangeArticulationWithUndo(nullptr, 1, false); // staccato below
    stem->ChangeArticulationWithUndo(nullptr, 3, true);  // accent above
    stem->ChangeArticulationWithUndo(nullptr, 6, true);  // two tremolo strokes
    stem->ChangeArticulationWithUndo(nullptr, 14, true); // mordent, which clears a turn
    using R = CArticulationRecord;
    EXPECT_EQ(stem->GetArticulations().GetSigned(R::kStaccato), 1);
    EXPECT_EQ(stem->GetArticulations().GetSigned(R::kAccent), -1);
    EXPECT_EQ(stem->GetArticulations().Get(R::kTremoloStrokes), 2);
    stem->ChangeArticulationWithUndo(nullptr, 13, true); // turn replaces the mordent
    EXPECT_EQ(stem->GetArticulations().Get(R::kMordent), 0);
    EXPECT_EQ(stem->GetArticulations().GetSigned(R::kTurn), -1);

    CHitRect above;
    above.flags = CHitRect::kFlagMarksAbove;
    CHitRect below;
    below.flags = CHitRect::kFlagMarksBelow;
    CHitRect body;
    EXPECT_EQ(stem->GetSymbolId(&above), 16437); // accent comes before the turn
    EXPECT_EQ(stem->GetSymbolId(&below), 16434);
    EXPECT_EQ(stem->GetSymbolId(&body), 16403);
    EXPECT_EQ(stem->GetSymbolId4(&body), 0);

    // Deleting the marks above keeps the staccato below.
    EXPECT_TRUE(stem->DeleteWithUndo(nullptr, &above));
    EXPECT_FALSE(stem->GetArticulations().HasMarksAbove());
    EXPECT_EQ(stem->GetArticulations().GetSigned(R::kStaccato), 1);
    EXPECT_EQ(stem->GetArticulations().Get(R::kTremoloStrokes), 2);
}

TEST(Stem, HitRectanglesOfStemHeadsAccidentalsAndMarks) {
    CHitRectPool pool(20); // outlives the chunks that hold its records
    auto stem = Chord({kE4, kMiddleLine}, true);
    stem->GetNoteHeadAt(1)->SetAccidental(accidental::kSharp);
    stem->GetNoteHeadAt(1)->SetAccidentalColumn(-1);
    stem->ChangeArticulationWithUndo(nullptr, 3, true);
    stem->AddHitRects(&pool, 100, 16, nullptr);
    // Heads left of the stem: the stem stands one head width (18) right of the event's x.
    CHitRect* body = stem->GetFirstHitRect();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->value, 118);
    EXPECT_EQ(body->left, 100);
    EXPECT_EQ(body->right, 118);
    EXPECT_EQ(body->top, kE4 * 256);
    EXPECT_EQ(body->bottom, kMiddleLine * 256 + 1792);
    ASSERT_EQ(stem->HitRectIndexes().size(), 2u);
    CHitRect* marks = pool.Find(stem->HitRectIndexes()[1]);
    EXPECT_EQ(marks->flags, uint32_t(CHitRect::kFlagMarksAbove));
    EXPECT_EQ(marks->top, kMiddleLine * 256 + 1792 + 512);
    EXPECT_EQ(stem->GetSymbolId(marks), 16437);

    CNoteChunk* sharp = stem->GetNoteHeadAt(1);
    ASSERT_EQ(sharp->HitRectIndexes().size(), 2u);
    CHitRect* head = pool.Find(sharp->HitRectIndexes()[0]);
    EXPECT_EQ(head->left, 100);
    EXPECT_EQ(head->right, 118);
    EXPECT_EQ(head->top, (kMiddleLine - 1) * 256);
    CHitRect* acc = pool.Find(sharp->HitRectIndexes()[1]);
    EXPECT_EQ(acc->flags, uint32_t(CHitRect::kFlagAccidental));
    // Without an event the accidental stands its column (a quarter head width to the left) from x 0.
    EXPECT_EQ(acc->right, -4);
    EXPECT_EQ(sharp->GetSymbolId(acc), 16416);
    EXPECT_TRUE(sharp->MatchesFilter(acc, 0, 0, 1));
    EXPECT_FALSE(sharp->MatchesFilter(head, 0, 0, 1));
}

// Values a file gives the stem and its heads are checked as they are read: a height word with bits no
// height holds, or a stem longer than the whole range of steps, makes the record damaged.
TEST(Stem, RecordsRefuseHeightsAndLengthsOutsideTheirRange) {
    const struct {
        int32_t length;
        bool damaged;
    } lengths[] = {
        {CStemChunk::kMaxStemLength, false},
        {-CStemChunk::kMaxStemLength, false},
        {CStemChunk::kMaxStemLength + 1, true},
        {-CStemChunk::kMaxStemLength - 1, true},
        {INT32_MIN, true},
        {INT32_MAX, true},
    };
    for (const auto& c : lengths) {
        auto stem = Chord({kC4}, true);
        stem->SetStemLength(c.length);
        CStemChunk back(1);
        EXPECT_EQ(!ReadRecord(RecordOf(*stem), kZazVersion, back), c.damaged) << c.length;
    }

    const struct {
        int32_t word;
        bool damaged;
    } heights[] = {
        {0, false},       {0x8FFFF, false}, {0x2FFFFF, false}, // every step and staff bit
        {0x100000, true}, {0x400000, true}, {INT32_MIN, true}, {INT32_MAX, true}, {-1, true},
    };
    for (const auto& c : heights) {
        CNoteChunk head(10, c.word, 0);
        CNoteChunk back(10);
        EXPECT_EQ(!ReadRecord(RecordOf(head), kZazVersion, back), c.damaged) << std::hex << c.word;
    }
}

// A head whose rectangle lies at the end of the coordinate range keeps its handle at the rectangle's middle.
TEST(Stem, AHeadHandleAtTheEndOfTheRangeStaysInIt) {
    CHitRectPool rects(4);
    CHandlePool handles(4);
    auto stem = Chord({kC4}, true);
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    head->AddHitRects(&rects, 16, INT32_MAX - 18, nullptr);
    CHitRect* body = head->GetFirstHitRect();
    ASSERT_NE(body, nullptr);
    body->left = INT32_MAX - 18;
    body->right = INT32_MAX;
    std::vector<int32_t> editorHandles;
    head->AddHandles(&handles, editorHandles, body);
    ASSERT_EQ(editorHandles.size(), 1u);
    EXPECT_EQ(handles.Get(editorHandles[0]).x, INT32_MAX - 9);
}

// A record cut short keeps every field that lies wholly before the cut, and its rows keep their shape (the
// stem's or event's id, the links, the heads), whether a load packs the rows at once or the object holds
// them; every field from the cut on reads as 0.
TEST(Stem, RecordsCutShortKeepTheFieldsBeforeTheCut) {
    auto stem = Chord({kC4, kE4}, false);
    stem->SetHookSide(0);
    stem->SetDots(2);
    CNoteChunk& head = *stem->GetNoteHeadAt(1);
    head.SetAccidental(accidental::kSharp);
    head.SetVelocity(99);
    const std::vector<uint8_t> headRecord = RecordOf(head);
    const std::vector<uint8_t> stemRecord = RecordOf(*stem);
    // Offsets in the records: the head's id, height, accidental, link count, links, velocity; the stem's
    // event id, voice slot, note value, dots, marks, length, and its head row (count and two ids) before
    // the empty row of spans.
    ASSERT_EQ(headRecord.size(), 4u + 4 + 3 + 2 + 16 + 2 + 2);
    const size_t headRowAt = stemRecord.size() - 2 - 8 - 2;
    const size_t lengthAt = 13 + 2 + CArticulationRecord::kByteCount;
    for (const bool inLoad : {false, true}) {
        SCOPED_TRACE(inLoad ? "rows packed by a load" : "rows of the object's own");
        CPendingLinkStore store;
        std::optional<CPendingLinkScope> scope;
        if (inLoad)
            scope.emplace(store);
        for (size_t cut = 0; cut <= headRecord.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "head cut at " << cut);
            CNoteChunk back(10);
            ReadRecord(std::vector<uint8_t>(headRecord.begin(), headRecord.begin() + long(cut)), kZazVersion,
                       back);
            EXPECT_EQ(back.GetHeight(), cut >= 8 ? kE4 : 0);
            EXPECT_EQ(back.GetAccidental(), cut >= 9 ? accidental::kSharp : 0);
            EXPECT_EQ(back.GetVelocity(), cut >= 30 ? 99 : 0);
            const CLinkRowsView rows = back.LinkRows();
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0], CLinkRowView(CLinkRow{cut >= 4 ? 1 : 0}));
            EXPECT_EQ(rows[1], CLinkRowView(CLinkRow{0, 0, 0, 0}));
            EXPECT_TRUE(rows[2].empty());
        }
        for (size_t cut = 0; cut <= stemRecord.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "stem cut at " << cut);
            CStemChunk back(1);
            ReadRecord(std::vector<uint8_t>(stemRecord.begin(), stemRecord.begin() + long(cut)), kZazVersion,
                       back);
            EXPECT_EQ(back.GetVoiceSlot(), cut >= 5 ? -1 : 0);
            EXPECT_EQ(back.GetNoteValue(), cut >= 8 ? kNoteValueQuarter : 0);
            EXPECT_EQ(back.GetDots(), cut >= 9 ? 2 : 0);
            EXPECT_EQ(back.GetStemLength(), cut >= lengthAt + 4 ? -CStemChunk::kDefaultStemLength : 0);
            const CLinkRowsView rows = back.LinkRows();
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0], CLinkRowView(CLinkRow{0}));
            EXPECT_TRUE(rows[1].empty());
            EXPECT_EQ(rows[2], cut >= headRowAt + 10 ? CLinkRowView(CLinkRow{10, 11}) : CLinkRowView());
        }
    }
}

// A file's load files a stem's heads as its record lists them and leaves their order and sides to the
// stem's after-load pass, which runs once the last is filed; any other linking sorts them as each comes.
TEST(Stem, HeadsLinkedOutOfOrderAreSortedByTheLinkOrByTheAfterLoadOfAFilesLoad) {
    const auto chord = Chord({kC4, kD4}, true);
    const std::vector<uint8_t> record = RecordOf(*chord);
    for (const bool fileLoad : {false, true}) {
        SCOPED_TRACE(fileLoad ? "a file's load" : "other linking");
        CStemChunk stem(1, kNoteValueQuarter, 0);
        ASSERT_TRUE(ReadRecord(record, kZazVersion, stem));
        // The heads the record names (10, 11), the upper one first.
        auto* upper = new CNoteChunk(10, kD4, 0);
        auto* lower = new CNoteChunk(11, kC4, 0);
        {
            std::optional<CFreshLinkScope> linking;
            if (fileLoad)
                linking.emplace();
            stem.ResolveLinks(CScoreIdMap{{10, upper}, {11, lower}});
        }
        ASSERT_EQ(stem.GetNoteHeadCount(), 2);
        EXPECT_EQ(stem.GetNoteHeadAt(0), fileLoad ? upper : lower);
        stem.AfterLoad();
        EXPECT_EQ(stem.GetNoteHeadAt(0), lower);
        EXPECT_EQ(stem.GetNoteHeadAt(1), upper);
        EXPECT_EQ(Sides(stem), Sides(*chord));
    }
}
