// The located-item managers, the recognition exceptions and the stave and stem records of the symbol
// stages: emit order, item rules, texts and limits.
#include "recognition/control/Localizer.h"
#include "recognition/symbols/LocExceptions.h"
#include "recognition/symbols/LocMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace recognition;

namespace {

// Records what reaches the page score, one line per call.
class RecordingEmitter : public IPageScoreEmitter {
public:
    // Kept in call order with the cursor moves among the items, so comparing the whole list checks
    // both the order and the number of moves.
    std::vector<std::string> calls;
    void ResetCursor(int cursor) override { calls.push_back("reset " + std::to_string(cursor)); }
    bool SeekCursor(int cursor, int stave) override {
        calls.push_back("seek " + std::to_string(cursor) + " " + std::to_string(stave));
        return true;
    }
    // The unnamed first argument is left out of the text; where an item lands can be told just
    // from the seek line before it.
    void AddClef(int, const TLocRect& box, int kind) override {
        calls.push_back("clef " + std::to_string(box.left) + " " + std::to_string(kind));
    }
    void AddKeySignature(int, const TLocRect& box, int kind, int count) override {
        calls.push_back("key " + std::to_string(box.left) + " " + std::to_string(kind) + " " +
                        std::to_string(count));
    }
    void AddTimeSignature(int, const TLocRect& box, int first, int second) override {
        calls.push_back("time " + std::to_string(box.left) + " " + std::to_string(first) + "/" +
                        std::to_string(second));
    }
    // The column comes in as an argument of its own, apart from the box, and it is the one
    // recorded.
    void AddRest(int, int x, int kind, int dots, const TLocRect&, int fermata) override {
        calls.push_back("rest " + std::to_string(x) + " " + std::to_string(kind) + " " +
                        std::to_string(dots) + " " + std::to_string(fermata));
    }
    void AddJump(int, const TLocRect& box, int kind) override {
        calls.push_back("jump " + std::to_string(box.left) + " " + std::to_string(kind));
    }
    void AddMultiMeasureRest(int, const TLocRect& box, int kind) override {
        calls.push_back("mmrest " + std::to_string(box.left) + " " + std::to_string(kind));
    }
    // The first word of the record stands for the whole chord in the text.
    void AddGuitarChord(int, const TLocRect& box, const TGuitarChordRecord& chord) override {
        calls.push_back("chord " + std::to_string(box.left) + " " + std::to_string(chord[0]));
    }
    void AddGraceNote(int, const TLocRect& box, int kind) override {
        calls.push_back("grace " + std::to_string(box.left) + " " + std::to_string(kind));
    }
    void AddDynamic(int, const TLocRect& box, int kind) override {
        calls.push_back("dynamic " + std::to_string(box.left) + " " + std::to_string(kind));
    }
    void AddPedal(int, const TLocRect& box, int down) override {
        calls.push_back("pedal " + std::to_string(box.left) + " " + std::to_string(down));
    }
    // The collector is not read, so the line shows when the arpeggios are handed over but not how
    // many there are.
    void AddArpeggios(int, CArpeggioCollector&) override { calls.push_back("arpeggios"); }
};

// A negative right edge stands for ten columns from the left, so Box(50) is columns 50 to 60 and
// rows 0 to 10.
TLocRect Box(int left, int top = 0, int right = -1, int bottom = 10) {
    return {left, top, right < 0 ? left + 10 : right, bottom};
}

// The index exceptions are not derived from CLocExc, so they need a handler of their own; the
// "index: " prefix lets a test tell which family was thrown. Exceptions outside both families pass
// through.
template <class F> std::string TextOfThrown(F f) {
    try {
        f();
    } catch (const CLocExc& e) {
        return e.Text();
    } catch (const CLocExc_BadNum& e) {
        return "index: " + e.Text();
    }
    return "nothing thrown";
}

TEST(LocExceptions, TextsNameTheKindAndItsData) {
    EXPECT_EQ(CLocExc_BadNumStave(64).Text(), "CLocExc_BadNumStave(64)");
    // The item kind prints the bare family name, without "Item" in it.
    EXPECT_EQ(CLocExc_BadNumItem(-1).Text(), "CLocExc_BadNum(-1)");
    EXPECT_EQ(CLocExc_BadNumStem(256).Text(), "CLocExc_BadNumStem(256)");
    EXPECT_EQ(CLocExc_BadNumNote(16).Text(), "CLocExc_BadNumNote(16)");
    EXPECT_EQ(CLocExc_BadRect(10, 20, 10, 40).Text(), "CLocExc_BadRect(10,20,10,40)");
    // Held through base pointers, so the texts come out right only if Text is virtual. The entries
    // match names by position, and the loop runs to the length of names: a kind must be added to
    // both arrays at the same place.
    const std::unique_ptr<CLocExc> plain[] = {
        std::make_unique<CLocExc_NoEmptyStem>(),   std::make_unique<CLocExc_NoMemory>(),
        std::make_unique<CLocExc_NoEmptyNote>(),   std::make_unique<CLocExc_NoEmptyNoteTry>(),
        std::make_unique<CLocExc_NoTakenNote>(),   std::make_unique<CLocExc_NotRecognizedBeam>(),
        std::make_unique<CLocExc_NoStemsInBeam>(), std::make_unique<CLocExc_BadStaveParams>()};
    const char* const names[] = {"CLocExc_NoEmptyStem",   "CLocExc_NoMemory",
                                 "CLocExc_NoEmptyNote",   "CLocExc_NoEmptyNoteTry",
                                 "CLocExc_NoTakenNote",   "CLocExc_NotRecognizedBeam",
                                 "CLocExc_NoStemsInBeam", "CLocExc_BadStaveParams"};
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(plain[i]->Text(), names[i]);
}

TEST(LocMgr, ClefsEmitStaveByStaveRightToLeftWithOneCursorMovePerStave) {
    CLocMgrClef clefs;
    clefs.AddItem(2, Box(10), 1);
    clefs.AddItem(2, Box(50), 2);
    clefs.AddItem(2, Box(30), 3);
    clefs.AddItem(1, Box(70), 4);
    RecordingEmitter out;
    clefs.EmitAll(out, 0);
    // No Sort call is needed before this. Stave 1 comes first although it was added last, and the
    // clefs of stave 2, added at 10, 50 and 30, leave as 50, 30, 10. The second argument is the
    // cursor, the first number of each seek line.
    const std::vector<std::string> expected = {"seek 0 1",  "clef 70 4", "seek 0 2",
                                               "clef 50 2", "clef 30 3", "clef 10 1"};
    EXPECT_EQ(out.calls, expected);
}

TEST(LocMgr, EqualItemsKeepTheirInsertionOrderThroughSort) {
    CLocMgrJumps jumps;
    // All three share a stave and a left edge, so nothing but a stable sort keeps 'S' ahead of
    // 'C'. They reach the score as kinds 6 and 8.
    jumps.AddJump(0, Box(40), 'S');
    jumps.AddJump(0, Box(40), 'C');
    jumps.AddJump(0, Box(40), 'X'); // neither segno nor coda: nothing in the score
    RecordingEmitter out;
    jumps.EmitAll(out, 3);
    const std::vector<std::string> expected = {"seek 3 0", "jump 40 6", "jump 40 8"};
    EXPECT_EQ(out.calls, expected);
}

TEST(LocMgr, UnsortedManagersEmitNothingAndKeepTheirOrder) {
    CLocMgrTrash trash;
    trash.AddBox(1, Box(10));
    trash.AddBox(0, Box(90));
    // Sorting by stave would bring the box at 90 to the front, as it is on stave 0; here Sort
    // leaves the list as it was filled.
    trash.Sort();
    EXPECT_EQ(trash.GetItem(0).box.left, 10);
    RecordingEmitter out;
    trash.EmitAll(out, 0);
    // Cursor moves are allowed, items are not. Comparing rfind from position 0 with 0 tests for a
    // prefix.
    for (const std::string& call : out.calls)
        EXPECT_EQ(call.rfind("seek", 0), 0u) << call;
    CLocMgrGuitar guitar;
    guitar.AddAreaUnlessNear(-1, {100, 100, 200, 200});
    guitar.AddAreaUnlessNear(-1, {104, 96, 204, 200});  // every edge within 4 of the held area's
    guitar.AddAreaUnlessNear(-1, {105, 100, 200, 200}); // one edge 5 away: a new area
    ASSERT_EQ(guitar.GetCount(), 2);
    // The area is held with its right and bottom edges 3 beyond those given, so 200 becomes 203.
    EXPECT_EQ(guitar.GetItem(0).box.right, 203);
    EXPECT_EQ(guitar.GetItem(0).box.bottom, 203);
}

TEST(LocMgr, IndexGuardsThrowTheIndexKind) {
    CLocMgrRest rests;
    EXPECT_EQ(TextOfThrown([&] { rests.GetItem(0); }), "index: CLocExc_BadNum(0)");
    rests.AddRest(0, Box(0), 1);
    // With one item held, index 1 equals the count and is already out of range.
    EXPECT_EQ(TextOfThrown([&] { rests.RemoveAt(1); }), "index: CLocExc_BadNum(1)");
    rests.RemoveAt(0);
    EXPECT_EQ(rests.GetCount(), 0);
}

TEST(LocMgr, RestsAndGraceNotesDropOnlyWhatSharesArea) {
    CLocMgrRest rests;
    rests.AddRest(0, {0, 0, 10, 10}, 3);
    rests.AddRest(0, {10, 0, 20, 10}, 3); // touches along an edge: kept
    // Right edges are exclusive: columns 0 to 10 and 10 to 20 have none in common, but a box from
    // 9 shares column 9 with the first rest. Only a rest of the same kind is dropped for this, so
    // three remain.
    rests.AddRest(0, {9, 0, 19, 10}, 3);  // overlaps by a column: dropped
    rests.AddRest(0, {9, 0, 19, 10}, 4);  // another kind: kept
    EXPECT_EQ(rests.GetCount(), 3);
    CLocMgrGraceNotes graces;
    graces.AddGraceNote(0, {0, 0, 10, 10}, 1);
    // Unlike rests, grace notes are dropped on overlap whatever their kind: this one has kind 2
    // and meets a kind 1. The next starts at row 10, where the first ends, and is kept.
    graces.AddGraceNote(0, {5, 5, 15, 15}, 2);
    graces.AddGraceNote(0, {0, 10, 10, 20}, 2);
    EXPECT_EQ(graces.GetCount(), 2);
}

TEST(LocMgr, KeyAndTimeSignatureItems) {
    CLocMgrKeySign keys;
    TShortRect boxes[10];
    for (int k = 0; k < 10; ++k)
        boxes[k] = {static_cast<int16_t>(10 * k), static_cast<int16_t>(k), static_cast<int16_t>(10 * k + 8),
                    30};
    // Ten accidentals are offered but eight are kept, and the item's box joins only those: the
    // eighth, k = 7, ends at 10 * 7 + 8 = 78, while the tenth would have taken it to 98. The top
    // is the least of the eight, 0.
    keys.AddKeySignature(0, 1, 10, boxes);
    const auto& key = static_cast<const CLocMgr::TKeySignItem&>(keys.GetItem(0));
    EXPECT_EQ(key.count, 8);
    EXPECT_EQ(key.box.right, 78);
    EXPECT_EQ(key.box.top, 0);
    RecordingEmitter out;
    keys.EmitAll(out, 0);
    // The last call is looked at because a seek comes before it. The kind given as 1 reaches the
    // emitter as 32.
    EXPECT_EQ(out.calls.back(), "key 0 32 8");

    CLocMgrTimeSign times;
    times.AddTimeSignature(0, 0, Box(100), 3, 4); // empty manager: a new item
    // The same values and columns as the held item, so this box joins it instead of making a new
    // one: boxCount becomes 2 and the bottom moves to 210. The 6/8 box that follows leaves no
    // trace, or the bottom would be 410.
    times.AddTimeSignature(0, 1, Box(100, 200, 110, 210), 3, 4);
    times.AddTimeSignature(0, 1, Box(100, 400, 110, 410), 6, 8); // other values: dropped
    // Here the first argument differs from that of the held item, so 6/8 is not dropped but
    // becomes the second item.
    times.AddTimeSignature(1, 1, Box(300), 6, 8);
    ASSERT_EQ(times.GetCount(), 2);
    const auto& first = static_cast<const CLocMgr::TTimeSignItem&>(times.GetItem(0));
    EXPECT_EQ(first.boxCount, 2);
    EXPECT_EQ(first.box.bottom, 10 + 200);
}

TEST(LocMgr, BarlinesStayOrderedByStaveAndLeftEdge) {
    CLocMgrBarline barlines;
    barlines.AddBarline(1, Box(50), kLocBarline);
    barlines.AddBarline(0, Box(70), kLocBarline);
    barlines.AddBarline(1, Box(20), kLocSpaceBarline);
    barlines.AddBarline(1, {20, 5, 30, 10}, kLocBarline); // same key and left: before the older one
    // No Sort is called: AddBarline puts each item in its place. Within a stave the left edges
    // rise, 20, 20, 50, the opposite of the order in which clefs are emitted.
    ASSERT_EQ(barlines.GetCount(), 4);
    EXPECT_EQ(barlines.GetItem(0).box.left, 70);
    EXPECT_EQ(barlines.GetItem(1).box.top, 5);
    EXPECT_EQ(barlines.GetItem(2).box.left, 20);
    EXPECT_EQ(barlines.GetItem(3).box.left, 50);
}

TEST(Localizer, EmitsInTheFixedKindOrderAndResetEmptiesEverything) {
    CLocalizer localizer;
    // The items are added in an order unlike the one expected below, so the result can come only
    // from EmitToScore and not from the order of filling.
    localizer.graceNotes.AddGraceNote(0, Box(1), 1);
    localizer.multiMeasureRests.AddItem(0, Box(2), 4);
    localizer.jumps.AddJump(0, Box(3), 'C');
    TGuitarChordRecord chord{};
    chord[0] = 7;
    localizer.guitarChords.AddChord(0, Box(4), chord);
    localizer.clefs.AddItem(0, Box(5), 1);
    localizer.timeSignatures.AddTimeSignature(1, 0, Box(6), 3, 4);
    TShortRect accidental{7, 0, 17, 10};
    localizer.keySignatures.AddKeySignature(0, 0, 1, &accidental);
    localizer.rests.AddRest(0, Box(8), 2);
    localizer.dynamicF.AddMark(0, Box(9));
    localizer.pedalPed.AddMark(0, Box(11));
    localizer.AddArpeggioSegment(0, 12, 0, 14, 40);
    RecordingEmitter out;
    localizer.EmitToScore(out, 0);
    // Seeks are left out and the other calls are cut to their first word, as the order of the
    // kinds is all that is compared.
    std::vector<std::string> kinds;
    for (const std::string& call : out.calls)
        if (call.rfind("seek", 0) != 0)
            kinds.push_back(call.substr(0, call.find(' ')));
    // Rests come before the arpeggios, and both before the pedal marks and dynamics.
    const std::vector<std::string> expected = {"key",     "time",  "clef", "rest",   "arpeggios", "pedal",
                                               "dynamic", "chord", "jump", "mmrest", "grace"};
    EXPECT_EQ(kinds, expected);

    // GetStave makes a missing record, so asking for a stave changes the localizer; FindStave,
    // used after the reset, only looks and gives null.
    localizer.GetStave(3);
    EXPECT_EQ(localizer.CountStaves(), 0); // stave 0 has no record: the leading run is empty
    localizer.GetStave(0);
    // Staves 0 and 3 now have records, but the run from stave 0 breaks at stave 1, so the count is
    // 1 and not 2.
    EXPECT_EQ(localizer.CountStaves(), 1);
    localizer.Reset();
    EXPECT_EQ(localizer.CountStaves(), 0);
    EXPECT_EQ(localizer.FindStave(3), nullptr);
    for (const CLocMgr* m : std::initializer_list<const CLocMgr*>{
             &localizer.clefs, &localizer.keySignatures, &localizer.timeSignatures, &localizer.jumps,
             &localizer.guitarChords, &localizer.multiMeasureRests, &localizer.graceNotes})
        EXPECT_EQ(m->GetCount(), 0);
    // This comes after the check for an empty localizer because it makes a new record for stave 0,
    // one without stems.
    EXPECT_EQ(localizer.GetStave(0)->StemCount(), 0);
}

TEST(Localizer, StaveGuardsAndOverlapQueries) {
    CLocalizer localizer;
    EXPECT_EQ(TextOfThrown([&] { localizer.GetStave(64); }), "index: CLocExc_BadNumStave(64)");
    // GetStem does not make a stave as GetStave does: 5 is within the limit of 64 but has no
    // record, so it is refused as a bad stave number.
    EXPECT_EQ(TextOfThrown([&] { localizer.GetStem(5, 0); }), "index: CLocExc_BadNumStave(5)");
    localizer.dynamicFP.AddMark(0, Box(100));
    TLocBox probe = Box(105);
    EXPECT_FALSE(localizer.FindDynamicOrPedal(&probe)); // the fp mark is not consulted
    localizer.dynamicMF.AddMark(0, Box(100));
    EXPECT_TRUE(localizer.FindDynamicOrPedal(&probe));
    // The probe is both input and output: on a hit it takes the box of the mark found, here 100 in
    // place of 105. A caller that still needs its own box has to keep a copy.
    EXPECT_EQ(probe.left, 100);
    localizer.guitarAreas.AddAreaUnlessNear(-1, {0, 60, 50, 120});
    // The area is about 60 rows high, so a sixth is 10 and the reach begins near row 50; rows 52
    // to 55 lie inside it though they do not touch the area.
    TLocBox above{10, 52, 20, 55}; // inside the sixth of the area's height above it
    EXPECT_TRUE(localizer.MatchGuitarArea(&above));
    localizer.rests.AddRest(0, Box(300), 0x25);
    localizer.rests.AddRest(0, Box(400), 0x24);
    // Columns 395 to 405 do meet the rest at 400, so it is the kind, 0x24, that makes this query
    // fail. At 305 the probe meets the rest of kind 0x25.
    TLocBox rest = Box(395);
    EXPECT_FALSE(localizer.FindRestOfKind5(&rest));
    rest = Box(305);
    EXPECT_TRUE(localizer.FindRestOfKind5(&rest));
}

TEST(LocStave, StemLimitsAndOrder) {
    CLocalizer localizer;
    CLocStave& stave = *localizer.GetStave(0);
    EXPECT_EQ(TextOfThrown([&] { stave.GetStem(256); }), "index: CLocExc_BadNumStem(256)");
    // GetStem checks its index against the table of 256 and not against the count, so reading a
    // slot beyond the count is allowed and does not add a stem.
    EXPECT_EQ(stave.GetStem(255).stemBox.right, 0); // beyond the count: a cleared record
    EXPECT_EQ(stave.StemCount(), 0);
    // NewStem fills 255 of the 256 slots and then throws. The left edges run down from 1000 to
    // 746, the decreasing order a stave keeps.
    for (int i = 0; i < 255; ++i)
        stave.NewStem().stemBox = {1000 - i, 0, 1002 - i, 50};
    EXPECT_EQ(TextOfThrown([&] { stave.NewStem(); }), "CLocExc_NoEmptyStem");
    CLocStem extra;
    extra.stemBox = {5000, 0, 5002, 50};
    // At 255 stems this call neither throws nor inserts, unlike NewStem, so a caller learns of it
    // only from the count.
    stave.InsertStemSorted(extra);
    EXPECT_EQ(stave.StemCount(), 255);
    // InsertStemAt can still take the last slot. It puts the stem where it is told without looking
    // at the order: 5000 ends up behind 746.
    stave.InsertStemAt(255, extra);
    EXPECT_EQ(stave.StemCount(), 256);
    EXPECT_EQ(stave.GetStem(255).stemBox.left, 5000);
    EXPECT_EQ(TextOfThrown([&] { stave.RemoveStem(256); }), "index: CLocExc_BadNumStem(256)");
    // The stems behind the removed one move down by one, so indices held from before now name the
    // next stem.
    stave.RemoveStem(0);
    EXPECT_EQ(stave.StemCount(), 255);
    EXPECT_EQ(stave.GetStem(0).stemBox.left, 999);
}

TEST(LocStave, InsertStemSortedKeepsDecreasingLeftEdges) {
    CLocalizer localizer;
    CLocStave& stave = *localizer.GetStave(0);
    // NewStem appends without sorting, so the stems must be made from right to left for
    // InsertStemSorted to find its place.
    for (int left : {300, 200, 100})
        stave.NewStem().stemBox = {left, 0, left + 3, 50};
    CLocStem copy;
    copy.stemBox = {200, 10, 203, 60};
    stave.InsertStemSorted(copy);
    ASSERT_EQ(stave.StemCount(), 4);
    EXPECT_EQ(stave.GetStem(1).stemBox.top, 0);
    EXPECT_EQ(stave.GetStem(2).stemBox.top, 10); // after the stem with the equal left edge
    EXPECT_EQ(stave.GetStem(2).copied, 1);
    // The argument itself is marked as well as the stem stored in the table, so the caller's
    // object is changed by the call.
    EXPECT_EQ(copy.copied, 1);
}

TEST(LocStem, NotesDotsAndDirection) {
    CLocStem stem;
    stem.Reset(nullptr);
    EXPECT_EQ(TextOfThrown([&] { stem.GetNote(16); }), "index: CLocExc_BadNumNote(16)");
    stem.stemBox = {100, 0, 103, 80};
    // Entries as the head search leaves them: the left notes first, each side by decreasing step.
    stem.AddNote({88, 60, 100, 70}, 132);
    stem.AddNote({88, 70, 100, 80}, 130);
    stem.AddNote({103, 70, 115, 80}, 130);
    // Notes 0 and 1 end at the stem's left edge, 100, and are marked as left; note 2 starts at its
    // right edge, 103, and stays unmarked.
    stem.GetNote(0).leftOfStem = 1;
    stem.GetNote(1).leftOfStem = 1;
    // The two sides are merged into one list of note indices by decreasing step: left 132 and 130
    // with right 130 give notes 0, 2, 1. The entry after the last is -1, which ends the list.
    stem.OrderNoteList();
    EXPECT_EQ(stem.leftNotes, 2);
    EXPECT_EQ(stem.rightNotes, 1);
    EXPECT_EQ(stem.orderedNotes[0], 0);
    EXPECT_EQ(stem.orderedNotes[1], 2); // the right note first on a tie
    EXPECT_EQ(stem.orderedNotes[2], 1);
    EXPECT_EQ(stem.orderedNotes[3], -1);

    CLocStem chord;
    chord.AddNote({103, 70, 115, 80}, 130);
    chord.AddNote({103, 60, 115, 70}, 132);
    chord.GetNote(0).dotCount = 1;
    chord.GetNote(1).dotCount = 2;
    // Notes that disagree still give the stem one number: 1 and 2 dots give 1, and 0, 0 and 1
    // below give 0, so a single dotted note does not dot the whole chord.
    chord.CountDots();
    EXPECT_EQ(chord.dots, 1);
    stem.GetNote(0).dotCount = 0;
    stem.GetNote(1).dotCount = 0;
    stem.GetNote(2).dotCount = 1;
    stem.CountDots();
    EXPECT_EQ(stem.dots, 0);

    CLocStem beamed;
    beamed.endBeams[0].leftLines = 1;
    beamed.endBeams[1].rightLines = 1;
    // A beam line to the left at one end and one to the right at the other give direction 0.
    beamed.UpdateDirection();
    EXPECT_EQ(beamed.direction, 0);
    CLocStem rightOnly;
    // The count is set without adding a note, as UpdateDirection goes by the counts and not by the
    // note list.
    rightOnly.rightNotes = 1;
    rightOnly.UpdateDirection();
    EXPECT_EQ(rightOnly.direction, 1);
}

TEST(LocStem, RemoveNotesOfKindKeepsTheOtherKind) {
    CLocStem stem;
    stem.Reset(nullptr);
    stem.stemBox = {100, 0, 103, 80};
    for (int i = 0; i < 3; ++i)
        stem.AddNoteFromBox(128 + i, {103, 60 - 10 * i, 115, 70 - 10 * i});
    stem.GetNote(0).black = 1;
    stem.GetNote(1).black = 0;
    stem.GetNote(2).black = 1;
    // With argument 0 the notes whose black flag is set go and the one with 0 stays. Of 128, 129
    // and 130 only 129 is left; it moves to index 0, and the count and the note box are made anew
    // from it, rows 50 to 60.
    stem.RemoveNotesOfKind(0);
    ASSERT_EQ(stem.NoteCount(), 1);
    EXPECT_EQ(stem.GetNote(0).position, 129);
    EXPECT_EQ(stem.rightNotes, 1);
    EXPECT_EQ(stem.noteBox.top, 50);
    EXPECT_EQ(stem.noteBox.bottom, 60);
}

TEST(LocStem, CheckAgainstBeamNeedsTheBeamToRunOnBeyondTheStem) {
    const int u = 6;
    // The reach is one and a half times u in whole numbers: (3 * 6 + 1) / 2 = 9 pixels.
    const int f = (3 * u + 1) / 2;
    CLocStem stem;
    stem.stemBox = {100, 40, 103, 120};
    // The beam ends one pixel short of the reach on both sides: no beam line, the stem unchanged.
    EXPECT_EQ(stem.CheckAgainstBeam(30, 100 - f + 1, 103 + f - 1, u, 0.0, 0), 0);
    EXPECT_EQ(stem.stemBox.top, 40);
    // Reaching far enough on one side will do. From 91 the beam runs 9 pixels beyond the stem's
    // left edge and none beyond the right, so only leftLines is counted, and the stem's top moves
    // from 40 up to the beam's row, 30.
    EXPECT_EQ(stem.CheckAgainstBeam(30, 100 - f, 103, u, 0.0, 0), 1);
    EXPECT_EQ(stem.stemBox.top, 30);
    EXPECT_EQ(stem.endBeams[0].leftLines, 1);
    EXPECT_EQ(stem.endBeams[0].rightLines, 0);
    // Counting a beam line does not give the stem end a beam segment, so asking for one still
    // throws.
    EXPECT_EQ(TextOfThrown([&] { stem.GetEndSegment(0); }), "CLocExc_NotRecognizedBeam");
}

} // namespace
