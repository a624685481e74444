/*
 * Checks how a rest places itself on the staff, lays out its hit areas, answers the palette and
 * comes through editing and saving. Heights are whole steps with the staff in the upper bits, and
 * y values are those heights times 256. A rest joins its event through SetVerticalEvent;
 * AddHitRects then takes records from a rectangle pool and widens the event's own record, while
 * Drag turns a y back into a height. Pool records can move when another is taken, so the tests
 * keep indexes or copies across such calls.
 */
#include "notation/RestChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int32_t kSpace = 800; // staff space; a notehead is 900 wide

// The bits above the lower 16 tell the staff: 0x8 is the rest's own, 0x20 the one above, 0x1 the
// one below. The lower 16 bits are the step, counted from 0x8000 on the bottom line, so 0x8004 is
// the middle line in all three heights.
TEST(Rest, NewRestStandsOnTheMiddleLineOfItsOwnStaff) {
    CRestChunk rest(1, 4, 0);
    EXPECT_EQ(rest.GetHeight(), 0x88004);
    EXPECT_TRUE(rest.IsOnOwnStaff());
    EXPECT_FALSE(rest.IsOnStaffAbove());
    EXPECT_FALSE(rest.IsGrace());
    EXPECT_EQ(rest.GetBeam(), nullptr);
    rest.SetBasePitch(0x208004);
    EXPECT_TRUE(rest.IsOnStaffAbove());
    rest.SetBasePitch(0x18004);
    EXPECT_TRUE(rest.IsOnStaffBelow());
}

// Bottom and top are steps relative to the rest's height: code 4 reaches from 0x88002 to 0x88007,
// each times 256. Widths are quarters of a notehead, and the horizontal shift is added in the same
// unit. Both dot steps are odd, so from the middle line, 0x8004, a dot lands in a space, at 0x8005
// or 0x8007.
TEST(Rest, GeometryByNoteValue) {
    struct Case {
        int code;
        int bottom, top, width, dotQuarters, dotSteps;
    } cases[] = {
        {1, -2, 2, 6, 3, 1}, {2, 0, 2, 8, 3, 1},  {3, 0, 2, 8, 3, 1},   {4, -2, 3, 4, 2, 1},
        {5, -2, 2, 4, 2, 1}, {6, -3, 2, 4, 2, 1}, {7, -3, 4, 6, 0, 3},  {8, -3, 4, 6, 1, 3},
        {9, -5, 4, 6, 1, 3}, {0, -2, 2, 2, 4, 1}, {12, -2, 2, 2, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        CRestChunk rest(1, c.code, 0);
        const int32_t h = rest.GetHeight();
        EXPECT_EQ(rest.GetBottomY(false), (h + c.bottom) * 256);
        EXPECT_EQ(rest.GetTopY(false), (h + c.top) * 256);
        EXPECT_EQ(rest.GetGlyphWidth(), c.width);
        EXPECT_EQ(rest.GetDotOffsetQuarters(), c.dotQuarters);
        EXPECT_EQ(rest.GetDotStep(), rest.GetStep() + c.dotSteps);
        rest.SetHorizontalShift(3);
        EXPECT_EQ(rest.GetWidth(), c.width + 3);
    }
}

TEST(Rest, PaletteIdsAndFilter) {
    CRestChunk rest(1, 5, 0);
    EXPECT_EQ(rest.GetSymbolId(nullptr), 16426);
    EXPECT_EQ(rest.GetSymbolId2(nullptr), 0);
    rest.SetDots(2);
    // The dots value is not a plain count to the palette: 2 gives id 16433 and 3 gives 16432.
    EXPECT_EQ(rest.GetSymbolId2(nullptr), 16433);
    rest.SetDots(3);
    EXPECT_EQ(rest.GetSymbolId2(nullptr), 16432);
    CRestChunk odd(2, 11, 0);
    EXPECT_EQ(odd.GetSymbolId(nullptr), 16403);

    CHitRect above;
    above.flags = CHitRect::kFlagMarksAbove;
    CHitRect below;
    below.flags = CHitRect::kFlagMarksBelow;
    // The sign picks the side: negative is above, positive below. The fermata's id is given for
    // the hit area on that side; the other side gives 0.
    rest.SetFermata(-1);
    EXPECT_EQ(rest.GetSymbolId(&above), 16439);
    EXPECT_EQ(rest.GetSymbolId(&below), 0);
    rest.SetFermata(1);
    EXPECT_EQ(rest.GetSymbolId(&above), 0);
    EXPECT_EQ(rest.GetSymbolId(&below), 16439);

    constexpr uint32_t insert = 0x10, erase = 0x40, select = 0x100, hidden = 0x10000;
    EXPECT_TRUE(rest.MatchesFilter(nullptr, 0, 0, 1));
    EXPECT_FALSE(rest.MatchesFilter(nullptr, insert, 16426, 0)); // already an eighth rest
    EXPECT_TRUE(rest.MatchesFilter(nullptr, insert, 16425, 0));
    EXPECT_TRUE(rest.MatchesFilter(nullptr, insert, 16432, 0));
    rest.SetDots(6);
    EXPECT_FALSE(rest.MatchesFilter(nullptr, insert, 16433, 0));
    EXPECT_TRUE(rest.MatchesFilter(nullptr, insert, 16500, 0));
    EXPECT_FALSE(rest.MatchesFilter(nullptr, insert, 16404, 0));
    EXPECT_TRUE(rest.MatchesFilter(nullptr, insert | hidden, 0, 0));
    // Erasing takes a rest id even when it is not this rest's own 16426, but the dot and fermata
    // ids match only while the rest has dots or a fermata; both are cleared below and then
    // refused.
    EXPECT_TRUE(rest.MatchesFilter(nullptr, erase, 16422, 0));
    EXPECT_TRUE(rest.MatchesFilter(nullptr, erase, 16432, 0));
    EXPECT_TRUE(rest.MatchesFilter(nullptr, erase, 16439, 0));
    rest.SetDots(0);
    rest.SetFermata(0);
    EXPECT_FALSE(rest.MatchesFilter(nullptr, erase, 16432, 0));
    EXPECT_FALSE(rest.MatchesFilter(nullptr, erase, 16439, 0));
    EXPECT_TRUE(rest.MatchesFilter(nullptr, select, 16404, 0));
    EXPECT_FALSE(rest.MatchesFilter(nullptr, 0, 0, 0));
}

TEST(Rest, HandleDragSetsTheHeightFromTheDraggedY) {
    CHitRectPool rects(4);
    CHandlePool handles(4);
    CVerticalEventChunk event(10);
    auto* rest = new CRestChunk(11, 4, 0);
    ASSERT_TRUE(rest->SetVerticalEvent(&event));
    const int32_t eventRect = rects.Take();
    rects.Get(eventRect).Set(&event, 1000, 0x1000000, 1001, 0x20FFFF00, 1000);
    rest->AddHitRects(&rects, 0, kSpace, &rects.Get(eventRect));
    std::vector<int32_t> editor;
    rest->AddHandles(&handles, editor, nullptr);
    ASSERT_EQ(editor.size(), 1u);
    CHandleRecord& handle = handles.Get(editor[0]);
    EXPECT_EQ(handle.y, 0x88004 * 256);
    EXPECT_EQ(handle.subKind, 6);
    rest->Drag(&handle, handle.x, 0x8800600, nullptr);
    EXPECT_EQ(rest->GetHeight(), 0x88006);
}

TEST(Rest, HitAreasAndTheLoneWholeRest) {
    CHitRectPool rects(2); // small, so that taking rectangles grows the pool under the rest
    auto area = [&rects](CVerticalEventChunk& event, CRestChunk* rest) {
        const int32_t eventRect = rects.Take();
        rects.Get(eventRect).Set(&event, 5000, 0x1000000, 5001, 0x20FFFF00, 5000);
        rest->AddHitRects(&rects, 0, kSpace, &rects.Get(eventRect));
        return std::make_pair(*rest->GetFirstHitRect(), rects.Get(eventRect));
    };
    CVerticalEventChunk alone(1);
    auto* whole = new CRestChunk(2, 2, 0);
    ASSERT_TRUE(whole->SetVerticalEvent(&alone));
    auto [loneRect, loneEvent] = area(alone, whole);

    CVerticalEventChunk shared(3);
    auto* other = new CRestChunk(4, 2, 0);
    auto* partner = new CRestChunk(5, 4, 0);
    ASSERT_TRUE(other->SetVerticalEvent(&shared));
    ASSERT_TRUE(partner->SetVerticalEvent(&shared));
    auto [sharedRect, sharedEvent] = area(shared, other);

    // A whole rest alone in its event is moved left by one notehead: w is 900, so it starts at
    // 4100 instead of 5000. Next to a partner it stays at 5000 and ends at 5000 + 900 * 8 / 4 =
    // 6800.
    const int32_t w = kSpace * 9 / 8;
    EXPECT_EQ(sharedRect.left, 5000);
    EXPECT_EQ(sharedRect.right, 5000 + w * 8 / 4);
    EXPECT_EQ(loneRect.left, sharedRect.left - w);
    EXPECT_EQ(loneRect.bottom - loneRect.top, 2 * 256);
    // The event's rectangle takes the rest in.
    EXPECT_LE(loneEvent.left, loneRect.left);
    EXPECT_EQ(sharedEvent.right, sharedRect.right);

    // A fermata above adds its own part.
    partner->SetFermata(-1);
    auto [partnerRect, partnerEvent] = area(shared, partner);
    (void)partnerEvent;
    ASSERT_EQ(partner->HitRectIndexes().size(), 2u);
    const CHitRect& mark = rects.Get(partner->HitRectIndexes()[1]);
    EXPECT_EQ(mark.flags, CHitRect::kFlagMarksAbove);
    // The mark takes the steps from 2 to 6 above the rest's top, since 512 and 1536 are 2 and 6
    // times 256. In these rectangles top is the smaller y, although y grows upwards.
    EXPECT_EQ(mark.top, partner->GetTopY(false) + 512);
    EXPECT_EQ(mark.bottom, partner->GetTopY(false) + 1536);
}

TEST(Rest, TheEventsRectangleTakesTheRestInWhenThePoolGrowsUnderIt) {
    CHitRectPool rects(1); // the event's rectangle fills it: the rest's own rectangle moves every record
    CVerticalEventChunk event(1);
    auto* rest = new CRestChunk(2, 4, 0);
    ASSERT_TRUE(rest->SetVerticalEvent(&event));
    rest->SetFermata(1);
    const int32_t eventRect = rects.Take();
    rects.Get(eventRect).Set(&event, 5000, 0x1000000, 5001, 0x1000100, 5000);
    rest->AddHitRects(&rects, 0, kSpace, &rects.Get(eventRect));
    ASSERT_EQ(rest->HitRectIndexes().size(), 2u);
    const CHitRect& body = rects.Get(rest->HitRectIndexes()[0]);
    const CHitRect& mark = rects.Get(rest->HitRectIndexes()[1]);
    // Looked up again by index, because the record whose address was passed to AddHitRects has
    // moved since.
    EXPECT_EQ(rects.Get(eventRect).right, body.right);
    EXPECT_EQ(rects.Get(eventRect).top, std::min({body.top, mark.top, 0x1000000}));
}

TEST(Rest, DeletingThroughTheFermataRemovesOnlyTheFermata) {
    CVerticalEventChunk event(10);
    auto* rest = new CRestChunk(11, 4, 1);
    ASSERT_TRUE(rest->SetVerticalEvent(&event));
    rest->SetFermata(1);
    CHitRect mark;
    mark.flags = CHitRect::kFlagMarksBelow;
    // The area that was hit decides what is deleted: through the mark the fermata goes and the
    // rest keeps its slot; without an area the rest itself goes.
    EXPECT_TRUE(rest->DeleteWithUndo(nullptr, &mark));
    EXPECT_EQ(rest->GetFermata(), 0);
    EXPECT_EQ(event.GetVoiceChunk(0), rest);
    EXPECT_TRUE(rest->DeleteWithUndo(nullptr, nullptr));
    EXPECT_FALSE(event.HasVoices());
}

TEST(Rest, CreatingAndCopyingIntoAnEvent) {
    CVerticalEventChunk source(10);
    CRestChunk* rest = CreateRestWithUndo(nullptr, &source, 2, 6);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetVoiceSlot(), 2);
    EXPECT_EQ(rest->GetVoiceOrder(), 3);
    EXPECT_EQ(CreateRestWithUndo(nullptr, &source, 2, 6), nullptr);
    rest->SetDots(1);
    rest->SetFermata(-1);
    rest->ShiftWithUndo(nullptr, 2, 0);
    CVerticalEventChunk target(20);
    rest->CopyToWithUndo(&target, 1, nullptr, nullptr, 0);
    auto* copy = dynamic_cast<CRestChunk*>(target.GetVoiceChunk(1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetNoteValue(), 6);
    EXPECT_EQ(copy->GetDots(), 1);
    EXPECT_EQ(copy->GetFermata(), -1);
    // The copy keeps the shift of two steps, 0x88004 to 0x88006, and also the source's voice order
    // 3, though it sits in slot 1.
    EXPECT_EQ(copy->GetHeight(), 0x88006);
    EXPECT_EQ(copy->GetVoiceOrder(), 3);
}

TEST(Rest, BodyRoundTrip) {
    CVerticalEventChunk event(10);
    auto* rest = new CRestChunk(11, 7, 1);
    ASSERT_TRUE(rest->SetVerticalEvent(&event));
    rest->SetBasePitch(0x108002);
    CZazWriter w;
    rest->WriteZazBody(w, false);
    CRestChunk copy(11);
    CZazReader r(w.Bytes());
    r.PushLimit(r.Size());
    copy.ReadBody(r);
    EXPECT_FALSE(r.Overrun());
    EXPECT_TRUE(r.AtEnd());
    copy.ResolveLink(&event);
    EXPECT_EQ(copy.GetHeight(), 0x108002);
    CZazWriter again;
    copy.WriteZazBody(again, false);
    EXPECT_EQ(again.Bytes(), w.Bytes());
    // The copy lives on the stack, so its link to the event is cleared before either is destroyed.
    copy.LinkVerticalEvent(nullptr);
}

} // namespace
