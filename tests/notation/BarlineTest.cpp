/*
 * Checks how barlines and jump signs are read, drawn, edited and saved, and where signatures go
 * when systems merge or disappear. The first tests build chunks on their own, from bytes or a type
 * number, and need no document. The fixture tests work on a tree in which one barline is both the
 * end of a system and the start of the next, so an edit made through either system reaches the
 * same object. Many edits run through CheckStep, which leaves its step undone, so the code after
 * it starts from the earlier state. Two derived fixtures add a Build call that must come first,
 * because it puts in the clefs, signatures, widths or events their tests count on.
 */
#include "notation/BarlineChunk.h"
#include "notation/BarlineKinds.h"
#include "notation/BarlineOperations.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "services/ZazStream.h"
#include "tests/notation/SignsFixture.h"

#include <gtest/gtest.h>

namespace {

using signsfix::SignsTest;
using treefix::FrameIsConsistent;

// A barline body as a file of the given version stores it.
std::vector<uint8_t> BarlineBody(bool withRepeatCount) {
    // The order and the widths of these writes are the record's layout, and ReadBody has to
    // consume them in the same order. The values differ from field to field, so most mix-ups
    // between neighbouring fields show up in the getters.
    CZazWriter w;
    w.WriteInt(5, 4);        // right repeat
    w.WriteInt(11, 4);       // system before
    w.WriteInt(12, 4);       // system after
    w.WriteInt(13, 4);       // part
    // The two ids come back as row 2 of PendingLinks, in the order written here.
    w.WriteIdList({21, 22}); // jumps
    // A bit mask with bit 0 for ending 1: 3 is binary 11, so endings 1 and 2. VoltaText reads the
    // same kind of mask further down.
    w.WriteInt(3, 4);        // endings 1 and 2
    w.WriteInt(1, 1);        // ending closes here
    if (withRepeatCount)
        w.WriteInt(4, 1);
    w.WriteInt(2, 1); // never break here
    // Written as 7 rather than 1, so that a reader comparing the byte with 1 instead of testing
    // for non-zero would fail the IsHidden check.
    w.WriteInt(7, 1); // hidden: non-zero
    return w.Bytes();
}

TEST(Barline, OlderRecordsHaveNoRepeatCount) {
    // The repeat count byte exists from version 518 on, so these two versions stand on either side
    // of the change.
    for (uint16_t version : {517, 518}) {
        CZazReader r(BarlineBody(version >= 518));
        r.SetVersion(version);
        CBarlineChunk b(1);
        b.ReadBody(r);
        // Overrun and Remaining together catch a byte too many or too few. If version 517 were
        // read with a count, the break byte 2 would pass as the count, 7 as the break mode, and
        // the hidden flag would run past the end; the count check alone would not notice, since 2
        // is also the default.
        EXPECT_FALSE(r.Overrun()) << version;
        EXPECT_EQ(r.Remaining(), 0) << version;
        EXPECT_EQ(b.GetType(), 5);
        // Without a stored count a barline plays its section twice, so version 517 yields 2 where
        // version 518 yields the written 4.
        EXPECT_EQ(b.GetRepeatCount(), version >= 518 ? 4 : 2);
        EXPECT_EQ(b.GetBreakMode(), CBarlineChunk::kBreakNever);
        EXPECT_TRUE(b.IsHidden());
        EXPECT_TRUE(b.GetAltEnd());
        EXPECT_EQ(b.PendingLinks()[2], (CLinkRow{21, 22}));
    }
}

TEST(Barline, PaletteIdsAndAppearance) {
    // Indexed by type. Types 0 and 9 lie outside the range 1 to 8 and fall back to the id of a
    // single barline, while types 7 and 8, the left repeats that follow a double or an ending
    // barline, share the id of the plain left repeat, type 4.
    const int ids[] = {16456, 16456, 16457, 16458, 16459, 16460, 16461, 16459, 16459, 16456};
    for (int type = 0; type <= 9; ++type) {
        CBarlineChunk b(1, nullptr, type);
        EXPECT_EQ(b.GetSymbolId(nullptr), ids[type]) << type;
    }
    using B = CBarlineChunk;
    // A double repeat at a line break: a right repeat ends the line, a left repeat starts the next.
    EXPECT_EQ(B::AppearanceOf(B::kDoubleRepeat, false, true), B::kRightRepeat);
    // The second argument stands for the start of a line and the third for its end, so this is the
    // other half of the double repeat checked above.
    EXPECT_EQ(B::AppearanceOf(B::kDoubleRepeat, true, false), B::kLeftRepeat);
    // A left repeat belongs to the music after it, so at a line end only what closes the measure
    // before it is left: a single line here, and the double or ending barline for the two combined
    // types below.
    EXPECT_EQ(B::AppearanceOf(B::kLeftRepeat, false, true), B::kSingle);
    EXPECT_EQ(B::AppearanceOf(B::kLeftRepeatAfterDouble, false, true), B::kDouble);
    EXPECT_EQ(B::AppearanceOf(B::kLeftRepeatAfterEnding, false, true), B::kEnding);
    // Away from a line break the combined type appears as a left repeat, which is why both flags
    // are false here.
    EXPECT_EQ(B::AppearanceOf(B::kLeftRepeatAfterEnding, false, false), B::kLeftRepeat);
    // An ending barline closes the previous line, so at the start of the next line a single one is
    // enough.
    EXPECT_EQ(B::AppearanceOf(B::kEnding, true, false), B::kSingle);
    EXPECT_EQ(B::AppearanceOf(B::kRightRepeat, false, false), B::kRightRepeat);
    CBarlineChunk b(1, nullptr, B::kEnding);
    // The entry flag overrides the type: even an ending barline is drawn as a left repeat when the
    // entry asks for the start of a repeat.
    EXPECT_EQ(b.GetDrawType(B::kEntryRepeatStart), B::kLeftRepeat);
    EXPECT_EQ(B::VoltaText(3), " 1. 2.");
    // 0x24 is binary 100100, so bits 2 and 5 are set, which gives endings 3 and 6. Each number is
    // preceded by a space, the first one too.
    EXPECT_EQ(B::VoltaText(0x24), " 3. 6.");
}

// Which side of a barline opens or closes a repeated section, and how the end of the measure before it is
// drawn, for every type and one past each end.
TEST(BarlineKinds, RepeatSidesOfEveryType) {
    using B = CBarlineChunk;
    // The last two flags say which pair of lines closes the measure before the barline: two thin
    // ones, or a thin and a thick one. No row sets both.
    struct Case {
        int type;
        bool begins, ends, thinDouble, thinThick;
    };
    // The first and the last row lie just outside the valid types and must answer false to every
    // question, so a damaged type number does not act as a repeat.
    const Case cases[] = {
        {0, false, false, false, false},
        {B::kSingle, false, false, false, false},
        {B::kDouble, false, false, true, false},
        {B::kEnding, false, false, false, true},
        {B::kLeftRepeat, true, false, false, false},
        {B::kRightRepeat, false, true, false, true},
        {B::kDoubleRepeat, true, true, false, true},
        {B::kLeftRepeatAfterDouble, true, false, true, false},
        {B::kLeftRepeatAfterEnding, true, false, false, true},
        {B::kLeftRepeatAfterEnding + 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(barlinekind::BeginsRepeat(c.type), c.begins) << c.type;
        EXPECT_EQ(barlinekind::EndsRepeat(c.type), c.ends) << c.type;
        // Derived from the two sides instead of having its own column: a type is a repeat exactly
        // when it begins or ends one, and the double repeat does both.
        EXPECT_EQ(barlinekind::IsRepeat(c.type), c.begins || c.ends) << c.type;
        EXPECT_EQ(barlinekind::EndsWithThinDouble(c.type), c.thinDouble) << c.type;
        EXPECT_EQ(barlinekind::EndsWithThinThick(c.type), c.thinThick) << c.type;
    }
}

TEST(Jump, PaletteIdsHitAreasAndRecords) {
    // Indexed by kind. Kinds 0 and 13 give 16467, the id of kind 6, and the ids do not rise with
    // the kind: kind 2 has 16464 and kind 3 has 16463.
    const int ids[] = {16467, 16462, 16464, 16463, 16465, 16466, 16467,
                       16470, 16471, 16472, 16473, 16559, 16560, 16467};
    for (int kind = 0; kind <= 13; ++kind)
        EXPECT_EQ(CJumpChunk(1, kind).GetSymbolId(nullptr), ids[kind]) << kind;

    CHitRectPool rects(10);
    std::vector<int32_t> list;
    CJumpChunk toCoda(1, CJumpChunk::kToCoda), segno(2, CJumpChunk::kSegno);
    // The last two flags hold back different signs: the first stops a to-coda and the second a
    // segno. Neither call may add a rectangle, so the list is still empty afterwards.
    toCoda.AddHitRect(&rects, 1000, 10, list, true, false);
    segno.AddHitRect(&rects, 1000, 10, list, false, true);
    EXPECT_TRUE(list.empty());
    // The offset shifts the sign from the barline's x: 1000 - 50 = 950. The hit area then reaches
    // 70 to the left and 30 to the right, from 880 to 980, and its value is the shifted x itself.
    toCoda.SetOffset(-50);
    toCoda.AddHitRect(&rects, 1000, 10, list, false, false);
    ASSERT_EQ(list.size(), 1u);
    const CHitRect& r = rects.Get(list[0]);
    EXPECT_EQ(r.left, 950 - 70);
    EXPECT_EQ(r.right, 950 + 30);
    // The area is not centred on the height: it reaches 256 to the smaller side and 1024 to the
    // larger, with top holding the smaller number.
    EXPECT_EQ(r.top, CJumpChunk::kDefaultHeight - 256);
    EXPECT_EQ(r.bottom, CJumpChunk::kDefaultHeight + 1024);
    EXPECT_EQ(r.value, 950);

    // Two drags merge only when the second starts where the first ended, in both offsets.
    COpJumpSymbolPos firstDrag, secondDrag;
    firstDrag.newValue = {100, 0x8800A00};
    secondDrag.oldValue = {100, 0x8800A00};
    EXPECT_TRUE(firstDrag.CanMerge(secondDrag));
    // The horizontal offset still agrees and only the height differs, which is enough to keep the
    // two drags apart.
    secondDrag.oldValue = {100, 0x8800B00};
    EXPECT_FALSE(firstDrag.CanMerge(secondDrag));

    // A negative offset survives the record.
    CZazWriter w;
    toCoda.WriteZazBody(w, false);
    CZazReader reader(w.Bytes());
    CJumpChunk back(3);
    back.ReadBody(reader);
    // The offset has to be read back as a signed number; read as unsigned, -50 would turn into a
    // large positive one.
    EXPECT_EQ(back.GetOffset(), -50);
    EXPECT_EQ(back.GetKind(), CJumpChunk::kToCoda);
    EXPECT_EQ(back.GetHeight(), CJumpChunk::kDefaultHeight);
}

TEST_F(SignsTest, MeasureNumbersFollowThePreferenceMode) {
    CBarlineChunk* first = System(0)->GetStartBarline();
    CBarlineChunk* inner = System(1)->GetStartBarline();
    // The numbers are set directly, so the expectations below do not depend on any renumbering: 1
    // for the score's first barline and 2 for the one after the first system.
    inner->SetMeasureNumber(2);
    first->SetMeasureNumber(1);
    using B = CBarlineChunk;
    // An expected value of -1 means that no number is drawn. The last flag, numberFirst, matters
    // to the barline that opens the score, as the final two rows show.
    struct Case {
        CBarlineChunk* barline;
        uint32_t flags;
        bool lineStart, lineEnd;
        int mode;
        bool numberFirst;
        int32_t expected;
    };
    const Case cases[] = {
        {inner, 0, false, false, B::kNumbersNone, true, -1},
        {inner, 0, true, false, B::kNumbersNone, true, -1},
        {inner, 0, false, false, B::kNumbersEveryStaff, true, -1}, // inside a line
        {inner, 0, true, false, B::kNumbersEveryStaff, true, 2},
        {inner, 0, false, false, B::kNumbersEveryMeasure, true, 2},
        {inner, 0, false, true, B::kNumbersEveryMeasure, true, -1}, // never at a line end
        {inner, B::kEntryRepeatStart, true, false, B::kNumbersEveryMeasure, true, -1},
        {first, 0, true, false, B::kNumbersEveryMeasure, false, -1}, // first measure not numbered
        {first, 0, true, false, B::kNumbersEveryMeasure, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.barline->GetDrawnMeasureNumber(c.flags, c.lineStart, c.lineEnd, c.mode, c.numberFirst),
                  c.expected)
            << c.mode << " " << c.lineStart << c.lineEnd << " " << c.flags;
    // With the same arguments the table above expects 2. An ending that starts at this barline
    // takes the number's place, so the answer becomes -1.
    inner->SetAltNumber(1);
    EXPECT_EQ(inner->GetDrawnMeasureNumber(0, false, false, B::kNumbersEveryMeasure, true), -1);
    inner->SetAltNumber(0);
}

TEST_F(SignsTest, EndingMarksNormaliseTheType) {
    CBarlineChunk* b = System(1)->GetStartBarline();
    doc.recorder.Begin(kCaptionInsertAltRepeat);
    // An ending that merely starts here needs no special line, so the type is the single one. Once
    // an ending also closes here, the next call turns it into a right repeat, because the player
    // goes back from this point.
    b->SetAltRepeatNumberWithUndo(doc.recorder, 1);
    EXPECT_EQ(b->GetType(), CBarlineChunk::kSingle);
    b->SetAltRepeatEndWithUndo(doc.recorder, true);
    EXPECT_EQ(b->GetType(), CBarlineChunk::kRightRepeat);
    // Sets up the last case: the ending mark is still on while the type is a double. Taking the
    // number away then leaves a closing ending with no new one behind it, and the type becomes the
    // ending barline.
    b->SetParamWithUndo(doc.recorder, CBarlineChunk::kParamType, CBarlineChunk::kDouble);
    b->SetAltRepeatNumberWithUndo(doc.recorder, 0);
    EXPECT_EQ(b->GetType(), CBarlineChunk::kEnding);
    doc.recorder.End();

    // An ending that starts at one barline and closes two systems later.
    CBarlineChunk* start = System(1)->GetStartBarline();
    // The ending covers systems 1 and 2, so the walk has to pass the barline between them before
    // it reaches this one.
    CBarlineChunk* end = System(2)->GetEndBarline();
    // The first half of the test left an ending closing at this barline; it is cleared so that
    // just the new ending is in play.
    start->SetAltEnd(false);
    start->SetAltNumber(2);
    end->SetAltEnd(true);
    EXPECT_EQ(start->FindAlternativeEnd(), end);
    CBarlineChunk* found = nullptr;
    // The walk backwards returns the number of the ending that closes here and hands out the
    // barline where it starts.
    EXPECT_EQ(end->GetClosedAlternative(&found), 2);
    EXPECT_EQ(found, start);
    System(2)->GetStartBarline()->SetAltNumber(1); // another ending on the way stops the walk forward
    EXPECT_EQ(start->FindAlternativeEnd(), nullptr);
}

TEST_F(SignsTest, DraggingClampsBothSystemsToOneUnit) {
    CBarlineChunk* b = System(1)->GetStartBarline();
    // The widths differ on purpose: mixing up the two sides would give wrong limits. The barline
    // may move from -2999 to 4999, so each system keeps at least one unit of width; 5500 becomes
    // 4999 and -3500 becomes -2999.
    System(0)->SetWidth(3000);
    System(1)->SetWidth(5000);
    const int32_t after = 5000;
    const int32_t before = 3000;
    EXPECT_EQ(b->ClampDragDistance(after + 500), after - 1);
    EXPECT_EQ(b->ClampDragDistance(-before - 500), 1 - before);
    EXPECT_EQ(b->ClampDragDistance(10), 10);
}

TEST_F(SignsTest, JumpsTravelWithTheirBarlineThroughAFile) {
    CBarlineChunk* b = System(1)->GetStartBarline();
    doc.recorder.Begin(kCaptionInsertJumpSymbol);
    ASSERT_TRUE(doc.recorder.Execute(std::make_unique<COpJumpSymbolIns>(b, 900, CJumpChunk::kCoda)));
    doc.recorder.End();
    CJumpChunk* jump = b->FindJumpById(900);
    ASSERT_NE(jump, nullptr);
    // Set directly after the insertion, so the file holds a negative offset that differs from the
    // one the operation gave.
    jump->SetOffset(-40);
    const auto bytes = doc.Save();

    // Loading gives fresh ids; a second load of that save gives the same bytes again.
    treefix::TreeDocument first, second;
    CZazReader reader(bytes);
    ASSERT_TRUE(first.score->LoadZAZ(&first, reader, false));
    // Everything is looked up again in the loaded tree; the pointers from above still belong to
    // the fixture's document.
    CBarlineChunk* loaded = first.score->GetPart(0)->GetSystemManager()->GetSystem(1)->GetStartBarline();
    ASSERT_EQ(loaded->GetJumpCount(), 1);
    EXPECT_EQ(loaded->GetJump(0)->GetKind(), CJumpChunk::kCoda);
    EXPECT_EQ(loaded->GetJump(0)->GetOffset(), -40);
    // The jump's way back to its barline has to be restored as well, not just the barline's list
    // of jumps.
    EXPECT_EQ(loaded->GetJump(0)->GetBarline(), loaded);
    // This save, not the first one, is the reference: the first load hands out fresh ids, so its
    // bytes need not match those of the original.
    const auto resaved = first.Save();
    CZazReader again(resaved);
    ASSERT_TRUE(second.score->LoadZAZ(&second, again, false));
    EXPECT_EQ(second.Save(), resaved);
}

TEST_F(SignsTest, BarlineAndJumpOperationsUndoAndRedoToTheSameBytes) {
    CBarlineChunk* b = System(1)->GetStartBarline();
    auto jumpOn = [&](COperationRecorder& r, int kind) {
        // The id is taken before the operation runs, because the recorder takes over the operation
        // and the new jump can then be found by that id.
        const int32_t id = r.NextObjectId();
        r.Execute(std::make_unique<COpJumpSymbolIns>(b, id, kind));
        return b->FindJumpById(id);
    };
    CheckStep("barline type", kCaptionChangeBarline,
              [&](COperationRecorder& r) { b->SetParamWithUndo(r, CBarlineChunk::kParamType, 6); });
    // Three parameters in a single step: one undo has to take back all of them, and one redo has
    // to set them again.
    CheckStep("barline properties", kCaptionBarlineProperties, [&](COperationRecorder& r) {
        b->SetParamWithUndo(r, CBarlineChunk::kParamHidden, 1);
        b->SetParamWithUndo(r, CBarlineChunk::kParamBreakMode, 1);
        b->SetParamWithUndo(r, CBarlineChunk::kParamRepeatCount, 3);
    });
    // The ending starts at one barline and closes at another, so the step changes two objects that
    // undo must restore together.
    CheckStep("ending", kCaptionInsertAltRepeat, [&](COperationRecorder& r) {
        b->SetAltRepeatNumberWithUndo(r, 1);
        System(2)->GetEndBarline()->SetAltRepeatEndWithUndo(r, true);
    });
    CheckStep("insert jump", kCaptionInsertJumpSymbol,
              [&](COperationRecorder& r) { jumpOn(r, CJumpChunk::kFine); });

    // The remaining steps work on a jump that is already there.
    doc.recorder.Begin(kCaptionInsertJumpSymbol);
    CJumpChunk* jump = jumpOn(doc.recorder, CJumpChunk::kSegno);
    doc.recorder.End();
    ASSERT_NE(jump, nullptr);
    // The id is kept because the delete step below takes the jump away and brings it back, after
    // which the old pointer must not be used.
    const int32_t jumpId = jump->GetId();
    CheckStep("hide jump", 44115, [&](COperationRecorder& r) { jump->SetHiddenWithUndo(r, true); });
    // The second move begins where the first one ended, which is the case in which two moves may
    // be merged. Undo must return to the position before the first.
    CheckStep("move jump", kCaptionChangeBarline, [&](COperationRecorder& r) {
        jump->SetPositionWithUndo(r, 100, 0x8800A00);
        jump->SetPositionWithUndo(r, 140, 0x8800B00);
    });
    CheckStep("delete jump", kCaptionDeleteJumpSymbol,
              [&](COperationRecorder& r) { jump->DeleteWithUndo(&r, nullptr); });
    // Found again by id: the step deleted the jump and its undo restored it, possibly as another
    // object.
    jump = b->FindJumpById(jumpId);
    ASSERT_NE(jump, nullptr);
    CheckStep("paste jump", kCaptionInsertJumpSymbol,
              [&](COperationRecorder& r) { jump->PasteOnto(System(2)->GetEndBarline(), r); });
    CheckStep("paste properties", kCaptionChangeBarline,
              [&](COperationRecorder& r) { b->PasteProperties(*System(3)->GetEndBarline(), r); });
}

// A part of two staves and `systems` systems of equal width: the fixture's signatures at the first system,
// and at the second a clef at the start of staff 0 and one in the middle of staff 1, two flats on staff 0,
// 6/8, and an ending barline after it.
class SystemMergeTest : public SignsTest {
protected:
    // Measure takes the system first and the staff second, so Measure(1, 1) is the lower staff of
    // the second system.
    void Build(int systems) {
        part = doc.AddPart(2, systems);
        doc.AddSignatures(part);
        manager = part->GetSystemManager();
        // Setup goes through a recorder of its own, apart from doc.recorder, so it does not become
        // part of the steps the tests undo and redo.
        COperationRecorder direct(&doc, nullptr, &doc.counter);
        direct.Begin(0);
        for (int i = 0; i < systems; ++i)
            System(i)->SetWidth(kWidth);
        CreateClefWithUndo(direct, Measure(1, 0), 0, direct.NextObjectId())->SetTypeWithUndo(direct, 3);
        CreateClefWithUndo(direct, Measure(1, 1), 0x4000, direct.NextObjectId())->SetTypeWithUndo(direct, 1);
        CreateKeySignatureWithUndo(direct, direct.NextObjectId(), Measure(1, 0))
            ->ChangeWithUndo(direct, 2, CKeySignatureChunk::kFlats, true);
        System(1)->SetTimeSignature(direct, 6, 8);
        // Marks the second system's end, so a test can tell which of the two end barlines a merged
        // system has kept.
        System(1)->GetEndBarline()->SetParamWithUndo(direct, CBarlineChunk::kParamType,
                                                     CBarlineChunk::kEnding);
        direct.End();
        for (int k = 0; k < manager->GetStaffCount(); ++k)
            manager->GetStaff(k)->RelinkClefs();
    }
    // Leaves out the base fixture's setup, since the number of systems differs from test to test.
    // Each test calls Build before it uses part or manager.
    void SetUp() override {}

    // Equal widths put the join exactly in the middle of a merged measure, which keeps the
    // expected positions round.
    static constexpr int32_t kWidth = 10000;
};

TEST_F(SystemMergeTest, MergingTheOnlyTwoSystemsKeepsTheFirstSystemsSignatures) {
    Build(2);
    CBarlineChunk* between = System(0)->GetEndBarline();
    CheckStep("merge", kCaptionChangeBarline, [&](COperationRecorder& r) {
        // What the merging barline carries goes with it and comes back with undo.
        between->SetAltRepeatNumberWithUndo(r, 1);
        between->SetParamWithUndo(r, CBarlineChunk::kParamBreakMode, CBarlineChunk::kBreakNever);
        between->SetParamWithUndo(r, CBarlineChunk::kParamHidden, 1);
        between->SetParamWithUndo(r, CBarlineChunk::kParamRepeatCount, 3);
        r.Execute(std::make_unique<COpJumpSymbolIns>(between, r.NextObjectId(), CJumpChunk::kFine));
        // With false the contents share the merged measure, and each system gets its half; with
        // true, as in the next test, positions stay as they are.
        ASSERT_TRUE(between->MergeSystems(r, false));
        ASSERT_EQ(manager->GetSystemCount(), 1);
        CSystem* merged = System(0);
        EXPECT_EQ(merged->GetLayoutWidth(), 2 * kWidth);
        ASSERT_NE(merged->GetEndBarline(), nullptr);
        // The barline between the systems is gone, so the end barline is the second system's, with
        // its ending type and no system after it.
        EXPECT_EQ(merged->GetEndBarline()->GetType(), CBarlineChunk::kEnding);
        EXPECT_EQ(merged->GetEndBarline()->GetSystemAfter(), nullptr);
        EXPECT_TRUE(FrameIsConsistent(*part));
        // Each measure holds both halves: the second system's clefs now stand in the right half.
        std::vector<std::pair<int32_t, int>> clefs0, clefs1;
        for (const auto& c : Measure(0, 0)->Chunks())
            if (c->GetTag() == kTagClef)
                clefs0.emplace_back(c->GetPosition(), static_cast<CClefChunk*>(c.get())->GetType());
        for (const auto& c : Measure(0, 1)->Chunks())
            if (c->GetTag() == kTagClef)
                clefs1.emplace_back(c->GetPosition(), static_cast<CClefChunk*>(c.get())->GetType());
        // A measure spans 0x8000, and the second system's positions are halved and moved to the
        // right half: 0 becomes 0x4000, and on the other staff 0x4000 becomes 0x2000 + 0x4000 =
        // 0x6000. The first system's clef stays at 0.
        EXPECT_EQ(clefs0, (std::vector<std::pair<int32_t, int>>{{0, 2}, {0x4000, 3}}));
        EXPECT_EQ(clefs1, (std::vector<std::pair<int32_t, int>>{{0x6000, 1}}));
        // The first system's signatures stay; the second's had no system to go to.
        ASSERT_NE(merged->GetTimeSignature(), nullptr);
        EXPECT_TRUE(merged->HasOwnTimeSignature());
        EXPECT_EQ(merged->GetTimeSignature()->GetNumerator(), 3);
        EXPECT_EQ(merged->GetTimeSignature()->GetDenominator(), 4);
        ASSERT_NE(Measure(0, 0)->GetOwnKeySignature(), nullptr);
        EXPECT_EQ(Measure(0, 0)->GetKeySignature()->GetCount(), 3);
        EXPECT_EQ(Measure(0, 0)->GetKeySignature()->GetKind(), CKeySignatureChunk::kSharps);
    });
    // CheckStep ends with the step undone, so both systems are there again.
    EXPECT_EQ(manager->GetSystemCount(), 2);
}

TEST_F(SystemMergeTest, TheMergedSystemsSignaturesGoOnToTheNextSystem) {
    Build(3);
    // The score's first barline has no system before it, so there is nothing to merge and the call
    // refuses.
    EXPECT_FALSE(System(0)->GetStartBarline()->MergeSystems(doc.recorder, false));
    CheckStep("merge", kCaptionChangeBarline, [&](COperationRecorder& r) {
        // True keeps the positions, which lets the second system's clef stay at 0x4000 instead of
        // moving to 0x6000.
        ASSERT_TRUE(System(0)->GetEndBarline()->MergeSystems(r, true));
        ASSERT_EQ(manager->GetSystemCount(), 2);
        EXPECT_TRUE(FrameIsConsistent(*part));
        EXPECT_EQ(System(0)->GetEndBarline()->GetType(), CBarlineChunk::kEnding);
        // After the merge the remaining systems must again share one barline object, not hold one
        // each.
        EXPECT_EQ(System(0)->GetEndBarline(), System(1)->GetStartBarline());
        // Kept positions: the second system's content lies over the first's.
        EXPECT_NE(Measure(0, 1)->FindFirstChunkOfTag(kTagClef), nullptr);
        EXPECT_EQ(Measure(0, 1)->FindFirstChunkOfTag(kTagClef)->GetPosition(), 0x4000);
        CSystem* next = System(1);
        // Before the merge the third system took 6/8 and two flats from the second. They must now
        // stand there as its own, or its music would fall back to 3/4 and three sharps.
        ASSERT_TRUE(next->HasOwnTimeSignature());
        EXPECT_EQ(next->GetTimeSignature()->GetNumerator(), 6);
        EXPECT_EQ(next->GetTimeSignature()->GetDenominator(), 8);
        EXPECT_EQ(System(0)->GetTimeSignature()->GetNumerator(), 3);
        CKeySignatureChunk* key = Measure(1, 0)->GetOwnKeySignature();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->GetCount(), 2);
        EXPECT_EQ(key->GetKind(), CKeySignatureChunk::kFlats);
        EXPECT_EQ(Measure(0, 0)->GetKeySignature()->GetCount(), 3);
    });
}

TEST_F(SystemMergeTest, DeletingASystemHandsItsSignaturesOn) {
    Build(3);
    CheckStep("delete system", kCaptionDeleteSystem,
              [&](COperationRecorder& r) { manager->DeleteSystemWithUndo(r, System(1)); });
    // The step above ended undone, so the system is deleted once more to look at the result.
    doc.recorder.Begin(kCaptionDeleteSystem);
    manager->DeleteSystemWithUndo(doc.recorder, System(1));
    doc.recorder.End();
    ASSERT_EQ(manager->GetSystemCount(), 2);
    EXPECT_TRUE(FrameIsConsistent(*part));
    // The clef at the start of the deleted measure now opens the next one.
    CClefChunk* clef = Measure(1, 0)->GetFirstClefAtStart();
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(clef->GetType(), 3);
    // The clef in the middle of the deleted measure is gone with it. The next system receives what
    // stood at the start, not what came later.
    EXPECT_EQ(Measure(1, 1)->FindFirstChunkOfTag(kTagClef), nullptr);
    ASSERT_TRUE(System(1)->HasOwnTimeSignature());
    EXPECT_EQ(System(1)->GetTimeSignature()->GetNumerator(), 6);
    ASSERT_NE(Measure(1, 0)->GetOwnKeySignature(), nullptr);
    EXPECT_EQ(Measure(1, 0)->GetOwnKeySignature()->GetCount(), 2);
}

// The fixture's four systems with a clef at the start of the first; events in the systems named, two flats
// starting at the second system.
class SystemEndsTest : public SignsTest {
protected:
    // The systems not listed stay without events and hold at most signs, which is what the
    // normalising pass looks for.
    void Build(std::initializer_list<int> withEvents) {
        // As recognition leaves them: every measure shown.
        for (int i = 0; i < manager->GetSystemCount(); ++i)
            for (int k = 0; k < 2; ++k)
                Measure(i, k)->SetShown(true);
        for (int i : withEvents)
            for (int k = 0; k < 2; ++k) {
                auto* e = new CVerticalEventChunk(TakeNextId(doc.counter));
                e->SetPosition(0x2000);
                e->AttachToMeasure(Measure(i, k)); // the measure owns it
            }
        COperationRecorder direct(&doc, nullptr, &doc.counter);
        direct.Begin(0);
        CreateKeySignatureWithUndo(direct, direct.NextObjectId(), Measure(1, 0))
            ->ChangeWithUndo(direct, 2, CKeySignatureChunk::kFlats, false);
        direct.End();
    }
    // Runs inside the step the caller has begun, so everything the pass changes can be undone
    // together with it.
    void Normalize(COperationRecorder& r) {
        manager->NormalizeSystemEnds(r);
        EXPECT_TRUE(FrameIsConsistent(*part));
    }
};

TEST_F(SystemEndsTest, AClefBeforeALeftRepeatTakesOverTheNextSystem) {
    // Systems 0 and 1 have no events: the first holds its clef and signatures, the second just the
    // two flats.
    Build({2, 3});
    doc.recorder.Begin(kCaptionChangeBarline);
    // The repeat is set in a step of its own, so the step checked below contains the normalising
    // alone.
    System(0)->GetEndBarline()->SetParamWithUndo(doc.recorder, CBarlineChunk::kParamType,
                                                 CBarlineChunk::kLeftRepeat);
    doc.recorder.End();
    CheckStep("clef before a repeat", kCaptionChangeBarline, [&](COperationRecorder& r) {
        Normalize(r);
        ASSERT_EQ(manager->GetSystemCount(), 3);
        // The left repeat stood after the clef's system and now opens it, ahead of the clef and
        // the music that follows. The end of the merged system gets a plain single barline.
        EXPECT_EQ(System(0)->GetStartBarline()->GetType(), CBarlineChunk::kLeftRepeat);
        EXPECT_EQ(System(0)->GetEndBarline()->GetType(), CBarlineChunk::kSingle);
        // The two flats had no system of their own left: they start at the next one.
        ASSERT_NE(Measure(1, 0)->GetOwnKeySignature(), nullptr);
        EXPECT_EQ(Measure(1, 0)->GetOwnKeySignature()->GetCount(), 2);
    });
}

TEST_F(SystemEndsTest, ASystemOfSignaturesOnlyGoesIntoThePreviousOne) {
    // System 1 is the one without events, and the two flats are its only sign.
    Build({0, 2, 3});
    doc.recorder.Begin(kCaptionChangeBarline);
    System(1)->GetStartBarline()->SetParamWithUndo(doc.recorder, CBarlineChunk::kParamType,
                                                   CBarlineChunk::kDouble);
    doc.recorder.End();
    CheckStep("signatures only", kCaptionChangeBarline, [&](COperationRecorder& r) {
        Normalize(r);
        ASSERT_EQ(manager->GetSystemCount(), 3);
        // The double barline stood between the two merged systems. It is not lost with the merge
        // but becomes the end of the merged one, whose width is the sum of both.
        EXPECT_EQ(System(0)->GetEndBarline()->GetType(), CBarlineChunk::kDouble);
        EXPECT_EQ(System(0)->GetLayoutWidth(), 2 * System(1)->GetLayoutWidth());
        ASSERT_NE(Measure(1, 0)->GetOwnKeySignature(), nullptr);
        // The flats apply from the next system on, while the first keeps its three sharps, so no
        // note changes its key.
        EXPECT_EQ(Measure(1, 0)->GetOwnKeySignature()->GetCount(), 2);
        EXPECT_TRUE(Measure(1, 0)->GetOwnKeySignature()->GetShowChangeAtEnd());
        EXPECT_EQ(Measure(0, 0)->GetKeySignature()->GetCount(), 3);
    });
    // Nothing more to do: a second pass changes nothing.
    ASSERT_TRUE(doc.history.Redo());
    ASSERT_EQ(manager->GetSystemCount(), 3);
    // The redo has brought back the normalised state that CheckStep left undone; its bytes are the
    // reference for the second pass.
    const auto before = doc.Save();
    doc.recorder.Begin(kCaptionChangeBarline);
    manager->NormalizeSystemEnds(doc.recorder);
    doc.recorder.End();
    EXPECT_EQ(doc.Save(), before);
}

} // namespace
