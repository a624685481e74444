/*
 * Checks key and time signatures first as single chunks, by their positions, widths, lengths and
 * palette ids, and then in the systems and measures of a document. A signature is in effect from
 * the place where it starts until the next one, so inserting, pasting or deleting one changes what
 * several systems or measures point to. The edits go through a recorder, and undoing them must
 * bring back the same runs and links. A pointer to a signature is good only until it is deleted,
 * so the tests fetch it again after that.
 */
#include "notation/KeySignatureChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/TimeSignatureChunk.h"
#include "score/HitRect.h"
#include "tests/notation/SignsFixture.h"

#include <gtest/gtest.h>

namespace {

using signsfix::SignsTest;
using Positions = std::vector<int32_t>;

constexpr uint8_t kSharps = CKeySignatureChunk::kSharps;
constexpr uint8_t kFlats = CKeySignatureChunk::kFlats;

// The index is the order in which sharps or flats join a key, so a key of n accidentals uses the
// first n entries.
Positions Row(int clefType, uint8_t kind) {
    Positions out;
    for (int i = 0; i < 7; ++i)
        out.push_back(CKeySignatureChunk::AccidentalPosition(clefType, kind, i));
    return out;
}

TEST(KeySignature, AccidentalPositionsPerClef) {
    const Positions trebleSharps{0x8008, 0x8005, 0x8009, 0x8006, 0x8003, 0x8007, 0x8004};
    const Positions trebleFlats{0x8004, 0x8007, 0x8003, 0x8006, 0x8002, 0x8005, 0x8001};
    // The bass rows are the treble rows two steps lower, 0x8008 becoming 0x8006; the last flat,
    // 0x7FFF, falls just below the bottom line.
    const Positions bassSharps{0x8006, 0x8003, 0x8007, 0x8004, 0x8001, 0x8005, 0x8002};
    const Positions bassFlats{0x8002, 0x8005, 0x8001, 0x8004, 0x8000, 0x8003, 0x7FFF};
    for (int clef : {1, 6, 7}) {
        EXPECT_EQ(Row(clef, kSharps), trebleSharps) << clef;
        EXPECT_EQ(Row(clef, kFlats), trebleFlats) << clef;
    }
    for (int clef : {2, 8, 9}) {
        EXPECT_EQ(Row(clef, kSharps), bassSharps) << clef;
        EXPECT_EQ(Row(clef, kFlats), bassFlats) << clef;
    }
    // The rows of types 3 to 5 are not all plain shifts of the treble row: some accidentals move
    // by an octave, seven steps, to stay near the staff. For type 3 the treble sharps less three
    // steps would put the fifth at 0x8000, but it stands at 0x8007.
    EXPECT_EQ(Row(3, kSharps), (Positions{0x8005, 0x8002, 0x8006, 0x8003, 0x8007, 0x8004, 0x8008}));
    EXPECT_EQ(Row(3, kFlats), (Positions{0x8008, 0x8004, 0x8007, 0x8003, 0x8006, 0x8002, 0x8005}));
    EXPECT_EQ(Row(4, kSharps), (Positions{0x8007, 0x8004, 0x8008, 0x8005, 0x8009, 0x8006, 0x8003}));
    EXPECT_EQ(Row(4, kFlats), (Positions{0x8003, 0x8006, 0x8002, 0x8005, 0x8001, 0x8004, 0x8000}));
    EXPECT_EQ(Row(5, kSharps), (Positions{0x8002, 0x8006, 0x8003, 0x8007, 0x8004, 0x8008, 0x8005}));
    EXPECT_EQ(Row(5, kFlats), (Positions{0x8005, 0x8008, 0x8004, 0x8007, 0x8003, 0x8006, 0x8002}));
    EXPECT_EQ(Row(10, kSharps), Positions(7, 0x8000));
    EXPECT_EQ(Row(10, kFlats), Positions(7, 0x8000));
}

TEST(KeySignature, NaturalsWidthsAndPaletteIds) {
    CHitRectPool rects(4); // outlives the chunks that hold its records
    CKeySignatureChunk three(1), one(2), twoFlats(3), twoSharps(4), same(5);
    three.Set(3, kSharps, false);
    one.Set(1, kSharps, false);
    one.SetPrevious(&three);
    Positions naturals, accidentals;
    // Three sharps down to one: naturals where the second and third sharps stood, then one sharp.
    one.GetDrawPositions(1, false, naturals, accidentals);
    EXPECT_EQ(naturals, (Positions{0x8005, 0x8009}));
    EXPECT_EQ(accidentals, (Positions{0x8008}));
    // Two naturals and one sharp at 10 each, plus 5, half a unit; without naturals only the sharp
    // counts, which gives 15.
    EXPECT_EQ(one.GetWidth(10, true), 10 * 3 + 5);
    EXPECT_EQ(one.GetWidth(10, false), 10 + 5);
    // At the start of a line no naturals are drawn.
    one.GetDrawPositions(1, true, naturals, accidentals);
    EXPECT_TRUE(naturals.empty());

    twoFlats.Set(2, kFlats, false);
    twoSharps.Set(2, kSharps, false);
    twoSharps.SetPrevious(&twoFlats);
    twoSharps.GetDrawPositions(2, false, naturals, accidentals);
    // A change of kind cancels the whole old key: both flats get naturals, where three sharps down
    // to one needed them only for the two dropped.
    EXPECT_EQ(naturals, (Positions{0x8002, 0x8005}));
    EXPECT_EQ(accidentals, (Positions{0x8006, 0x8003}));

    // A key equal to the one before it takes no room and has no hit area, except at a line start.
    same.Set(2, kSharps, false);
    same.SetPrevious(&twoSharps);
    EXPECT_EQ(same.GetWidth(10, true), 0);
    std::vector<int32_t> list;
    same.AddHitRects(&rects, 0, 100, 0, 10, list);
    EXPECT_TRUE(list.empty());
    same.AddHitRects(&rects, CKeySignatureChunk::kEntryLineStart, 100, 0, 10, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(rects.Get(list[0]).right, 125);
    // The links are taken off before the chunks are destroyed, so none is left pointing to
    // another.
    same.SetPrevious(nullptr);
    twoSharps.SetPrevious(nullptr);
    one.SetPrevious(nullptr);

    struct Case {
        int count;
        uint8_t kind;
        int id;
        int midi;
    };
    // Sharps give 16482 plus the count and flats 16489 plus the count, so 1 flat is 16490 and 7
    // flats are 16496. A count of 0 or 8, or a kind that is neither, falls back to 16482.
    // GetMidiKey does not share that limit on the count: 8 sharps still give 8.
    for (const Case& c : {Case{0, 0, 16482, 0}, Case{1, kSharps, 16483, 1}, Case{7, kSharps, 16489, 7},
                          Case{1, kFlats, 16490, -1}, Case{7, kFlats, 16496, -7}, Case{0, kFlats, 16482, 0},
                          Case{8, kSharps, 16482, 8}, Case{3, 0x11, 16482, 0}}) {
        CKeySignatureChunk k(9);
        k.Set(c.count, c.kind, false);
        EXPECT_EQ(k.GetSymbolId(nullptr), c.id) << c.count << " " << int(c.kind);
        EXPECT_EQ(k.GetMidiKey(), c.midi) << c.count << " " << int(c.kind);
    }
}

TEST(KeySignature, AccidentalState) {
    CAccidentalTable table{};
    CKeySignatureChunk key(1);
    key.Set(2, kFlats, false);
    // Letters count from C as 0, so the two flats are B, 6, and E, 2. The key writes them into
    // every octave of the table and returns its count.
    EXPECT_EQ(key.ApplyToAccidentals(table), 2);
    for (int octave = 0; octave < kTableOctaves; ++octave)
        for (int letter = 0; letter < kTableLetters; ++letter)
            EXPECT_EQ(GetTableAlteration(table, letter, octave), letter == 2 || letter == 6 ? -1 : 0)
                << letter << " " << octave; // E flat and B flat
    CKeySignatureChunk none(2);
    // With kind 0 the count is still returned, but the table stays as it was.
    none.Set(3, 0, false);
    CAccidentalTable untouched{};
    EXPECT_EQ(none.ApplyToAccidentals(untouched), 3);
    EXPECT_EQ(untouched, CAccidentalTable{});
}

TEST(TimeSignature, LengthsFractionsAndPaletteIds) {
    struct Case {
        int32_t n, d;
        int32_t length, beat, fn, fd;
        int id;
    };
    const int32_t w = CTimeSignatureChunk::kWholeNote;
    // The length is n/d of a whole note and the beat 1/d, so 6/8 lasts 3/4 of one with beats of an
    // eighth; 7/6 shows that d need not be a power of two. With denominator 0 the fraction reads
    // 4/4 or 2/2, but the palette id is a separate one. 5/4 and 7/6 have no id of their own and
    // share 16497.
    const Case cases[] = {
        {4, 0, w, w / 4, 4, 4, 16474},         {2, 0, w, 0x15000, 2, 2, 16475},
        {2, 2, w, w / 2, 2, 2, 16476},         {2, 4, w / 2, w / 4, 2, 4, 16477},
        {3, 4, w * 3 / 4, w / 4, 3, 4, 16478}, {4, 4, w, w / 4, 4, 4, 16479},
        {3, 8, w * 3 / 8, w / 8, 3, 8, 16480}, {6, 8, w * 3 / 4, w / 8, 6, 8, 16481},
        {5, 4, w * 5 / 4, w / 4, 5, 4, 16497}, {7, 6, 7 * w / 6, w / 6, 7, 6, 16497},
    };
    for (const Case& c : cases) {
        CTimeSignatureChunk t(1);
        t.Set(c.n, c.d, true);
        int32_t fn = 0, fd = 0;
        t.GetFraction(fn, fd);
        EXPECT_EQ(t.GetMeasureLength(), c.length) << c.n << "/" << c.d;
        EXPECT_EQ(t.GetBeatLength(), c.beat) << c.n << "/" << c.d;
        EXPECT_EQ(fn, c.fn);
        EXPECT_EQ(fd, c.fd);
        EXPECT_EQ(t.GetSymbolId(nullptr), c.id) << c.n << "/" << c.d;
    }
    CTimeSignatureChunk fresh(2);
    EXPECT_EQ(fresh.GetSymbolId(nullptr), 16474);
    EXPECT_TRUE(fresh.GetShowChangeAtEnd());
    EXPECT_TRUE(fresh.MatchesFilter(nullptr, 0x10, 16497, 0));
    EXPECT_FALSE(fresh.MatchesFilter(nullptr, 0x10, 16482, 0));
    EXPECT_TRUE(fresh.MatchesFilter(nullptr, 0x100000, 16482, 0));
}

TEST_F(SignsTest, InsertingATimeSignatureSplitsTheRunAndUndoJoinsIt) {
    CTimeSignatureChunk* old = System(0)->GetTimeSignature();
    ASSERT_NE(old, nullptr);
    // Begin and End join the insertion and the change to 6/8 into one step, so the single Undo
    // below takes back both.
    doc.recorder.Begin(kCaptionChangeTimeSignature);
    CTimeSignatureChunk* fresh =
        CreateTimeSignatureWithUndo(doc.recorder, System(2), doc.recorder.NextObjectId());
    ASSERT_NE(fresh, nullptr);
    fresh->ChangeWithUndo(doc.recorder, 6, 8, true);
    doc.recorder.End();
    EXPECT_EQ(System(1)->GetTimeSignature(), old);
    EXPECT_EQ(System(2)->GetTimeSignature(), fresh);
    EXPECT_EQ(System(3)->GetTimeSignature(), fresh);
    EXPECT_EQ(fresh->GetMeasureLength(), CTimeSignatureChunk::kWholeNote * 3 / 4);
    ASSERT_TRUE(doc.history.Undo());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(System(i)->GetTimeSignature(), old) << i;

    // Deleting the first signature of the part leaves its systems without one.
    ASSERT_TRUE(old->DeleteWithUndo(&doc.recorder, nullptr));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(System(i)->GetTimeSignature(), nullptr) << i;
    ASSERT_TRUE(doc.history.Undo());
    // The restored signature is read from the system and not through old, which was deleted above.
    ASSERT_NE(System(3)->GetTimeSignature(), nullptr);
    EXPECT_EQ(System(3)->GetTimeSignature()->GetNumerator(), 3);
}

TEST_F(SignsTest, KeySignaturesRechainAfterEachChange) {
    CKeySignatureChunk* first = Measure(0, 0)->GetKeySignature();
    ASSERT_NE(first, nullptr);
    doc.recorder.Begin(kCaptionChangeKeySignature);
    // A key signature keeps the measures it governs and links to its neighbours. Inserting one at
    // Measure(2, 0) cuts the list of first to the two measures before it, and undoing gives it the
    // later ones back.
    CKeySignatureChunk* second =
        CreateKeySignatureWithUndo(doc.recorder, doc.recorder.NextObjectId(), Measure(2, 0));
    ASSERT_NE(second, nullptr);
    second->ChangeWithUndo(doc.recorder, 1, kSharps, false);
    doc.recorder.End();
    EXPECT_EQ(first->GetNext(), second);
    EXPECT_EQ(second->GetPrevious(), first);
    EXPECT_EQ(Measure(3, 0)->GetKeySignature(), second);
    EXPECT_EQ(first->Measures(), (std::vector<CMeasure*>{Measure(0, 0), Measure(1, 0)}));
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(first->GetNext(), nullptr);
    EXPECT_EQ(Measure(3, 0)->GetKeySignature(), first);
}

TEST_F(SignsTest, SignatureOperationsUndoAndRedoToTheSameBytes) {
    CKeySignatureChunk* key = Measure(0, 0)->GetKeySignature();
    CTimeSignatureChunk* time = System(0)->GetTimeSignature();
    // Each step must leave the document as it found it: the last but one expects System(1) to have
    // time again although an earlier step inserted a signature there.
    CheckStep("change a key", kCaptionChangeKeySignature,
              [&](COperationRecorder& r) { key->ChangeWithUndo(r, 2, kFlats, false); });
    CheckStep("hide a key", kCaptionChangeChunkVisibility,
              [&](COperationRecorder& r) { key->SetHiddenWithUndo(r, true); });
    CheckStep("insert a key", kCaptionChangeKeySignature, [&](COperationRecorder& r) {
        CKeySignatureChunk* k = CreateKeySignatureWithUndo(r, r.NextObjectId(), Measure(1, 1));
        ASSERT_NE(k, nullptr);
        k->ChangeWithUndo(r, 4, kFlats, true);
    });
    CheckStep("delete a key", kCaptionChangeKeySignature,
              [&](COperationRecorder& r) { key->DeleteWithUndo(&r, nullptr); });
    // The step above deleted the chunk key points to, so it is fetched again before it is pasted.
    key = Measure(0, 0)->GetKeySignature();
    CheckStep("paste a key", kCaptionChangeKeySignature, [&](COperationRecorder& r) {
        CPasteAssociationsMap map;
        CKeySignatureChunk* pasted = key->PasteWithUndo(Measure(2, 0), r, &map);
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(map, (CPasteAssociationsMap{{{key->GetId(), pasted}}}));
    });
    CheckStep("change a time", kCaptionChangeTimeSignature,
              [&](COperationRecorder& r) { time->ChangeWithUndo(r, 2, 0, false); });
    CheckStep("hide a time", kCaptionChangeChunkVisibility,
              [&](COperationRecorder& r) { time->SetHiddenWithUndo(r, true); });
    CheckStep("insert a time", kCaptionChangeTimeSignature, [&](COperationRecorder& r) {
        CTimeSignatureChunk* t = CreateTimeSignatureWithUndo(r, System(1), r.NextObjectId());
        ASSERT_NE(t, nullptr);
        t->ChangeWithUndo(r, 5, 4, false);
    });
    CheckStep("paste a time", kCaptionChangeTimeSignature, [&](COperationRecorder& r) {
        CPasteAssociationsMap map;
        CTimeSignatureChunk* pasted = time->PasteWithUndo(System(3), r, &map);
        ASSERT_NE(pasted, nullptr);
        EXPECT_EQ(map, (CPasteAssociationsMap{{{time->GetId(), pasted}}}));
    });
    CheckStep("a system's time signature", kCaptionChangeTimeSignature, [&](COperationRecorder& r) {
        CTimeSignatureChunk* t = System(2)->SetTimeSignature(r, 6, 8);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->StartsAt(System(2)));
        EXPECT_EQ(System(3)->SetTimeSignature(r, 6, 8), t); // already in effect: unchanged
        EXPECT_EQ(System(1)->GetTimeSignature(), time);
    });
    // Stands last because the steps above use time, which this one deletes.
    CheckStep("delete a time", kCaptionChangeTimeSignature,
              [&](COperationRecorder& r) { time->DeleteWithUndo(&r, nullptr); });
}

} // namespace
