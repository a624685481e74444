/*
 * Checks the events that hold up to four voices and their lyric syllables at one position of a
 * measure. The fixture builds a small score, and its tests fill it through a recorder without
 * history. Tests of the file format save that score, in some cases overwrite bytes found with
 * FindBody, load the result into a second document and examine what arrived there. The others call
 * the events directly for slots, lyrics, tool filters, splitting, dragging, pasting and deleting.
 * Two tests at the end do without the fixture: one covers the visiting events on a neighbouring
 * staff, the other reads records cut at every length.
 */
#include "notation/MeasureChunk.h"
#include "notation/RestChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HitRect.h"
#include "score/ZazLoader.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

class VerticalEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    void SetUp() override {
        // The responder is shared between tests, and the test of damaged records counts its
        // messages, so every test of the fixture starts with none.
        bvtest::Responder().Clear();
        part = doc.AddPart(1, 2);
        doc.AddSignatures(part);
    }

    // The index picks the system, not a place within it: Measure(1) is the measure that follows
    // Measure(0) on the staff.
    CMeasure* Measure(int system) { return part->GetSystemManager()->GetSystem(system)->GetMeasure(0); }

    // An event at a position of a measure with rests of the given note values in slots 0, 1, ...
    CVerticalEventChunk* AddEvent(CMeasure* measure, int32_t position, std::vector<int> restValues) {
        CVerticalEventChunk* event = CreateVerticalEventWithUndo(&direct, measure, position);
        EXPECT_NE(event, nullptr);
        // The index is the slot, so more than four values would ask for slots an event does not
        // have. EXPECT is used since gtest's ASSERT macros need a function returning void.
        for (size_t i = 0; i < restValues.size(); ++i)
            EXPECT_NE(CreateRestWithUndo(&direct, event, static_cast<int>(i), restValues[i]), nullptr);
        return event;
    }

    // Loads saved bytes into a fresh score; false when the load failed.
    bool Reload(const std::vector<uint8_t>& bytes, treefix::TreeDocument& into) {
        into.score = std::make_unique<CScore>();
        into.score->SetDocument(&into);
        CZazReader reader(bytes);
        return into.score->LoadZAZ(&into, reader, false);
    }

    static std::vector<CVerticalEventChunk*> Events(CMeasure* measure) {
        std::vector<CVerticalEventChunk*> events;
        for (const auto& c : measure->Chunks())
            if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()))
                events.push_back(e);
        return events;
    }

    // Offset of the body of the first record with this tag and id.
    static size_t FindBody(const std::vector<uint8_t>& bytes, uint32_t tag, int32_t id) {
        // A record head takes ten bytes: the tag in four, two more bytes, and the id in four,
        // highest byte first. The scan tries every offset, and its bound keeps the whole head
        // inside the bytes.
        for (size_t i = 0; i + 10 <= bytes.size(); ++i) {
            const uint32_t t = uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 |
                               uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
            const uint32_t d = uint32_t(bytes[i + 6]) << 24 | uint32_t(bytes[i + 7]) << 16 |
                               uint32_t(bytes[i + 8]) << 8 | bytes[i + 9];
            if (t == tag && d == uint32_t(id))
                return i + 10;
        }
        ADD_FAILURE() << "record not found";
        return 0;
    }

    // Declared before the recorder, which is given pointers into it, so the document is destroyed
    // after the recorder.
    treefix::TreeDocument doc;
    COperationRecorder direct{&doc, nullptr, &doc.counter};
    CPart* part = nullptr;
};

TEST_F(VerticalEvents, RecordsRoundTripThroughSaveAndLoad) {
    CVerticalEventChunk* first = AddEvent(Measure(0), 0x1000, {4, 5});
    first->SetSyllable(CLyricSyllable("Hal", '-', 0), 0);
    first->SetSyllable(CLyricSyllable("la", ' ', 2), 2);
    CVerticalEventChunk* grace = AddEvent(Measure(0), 0x3000, {6});
    grace->SetGrace(true);
    auto* rest = static_cast<CRestChunk*>(grace->GetVoiceChunk(0));
    rest->SetBasePitch(0x88006);
    rest->SetDots(2);
    rest->SetFermata(1);
    // A voice in slot 3 only.
    CVerticalEventChunk* sparse = CreateVerticalEventWithUndo(&direct, Measure(1), 0x2000);
    ASSERT_NE(CreateRestWithUndo(&direct, sparse, 3, 2), nullptr);

    const auto saved = doc.Save();
    treefix::TreeDocument loaded;
    ASSERT_TRUE(Reload(saved, loaded))
        << (bvtest::Responder().Messages().empty() ? std::string() : bvtest::Responder().Messages()[0].text);
    CMeasure* m0 = loaded.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    const auto events = Events(m0);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->GetPosition(), 0x1000);
    EXPECT_EQ(events[0]->CountVoices(false), 2);
    EXPECT_EQ(events[0]->GetVoiceChunk(1)->GetNoteValue(), 5);
    EXPECT_EQ(events[0]->GetVoiceChunk(1)->GetVerticalEvent(), events[0]);
    ASSERT_EQ(events[0]->Syllables().size(), 3u);
    EXPECT_TRUE(events[0]->GetSyllable(1).IsEmpty());
    EXPECT_EQ(events[0]->GetSyllable(2).GetText(), "la");
    EXPECT_TRUE(events[1]->IsGrace());
    CMeasure* m1 = loaded.score->GetPart(0)->GetSystemManager()->GetSystem(1)->GetMeasure(0);
    ASSERT_EQ(Events(m1).size(), 1u);
    EXPECT_EQ(Events(m1)[0]->GetVoiceChunk(3)->GetVoiceSlot(), 3);
    // A load gives fresh ids in file order; loading that save again gives the same bytes.
    const auto resaved = loaded.Save();
    EXPECT_EQ(resaved.size(), saved.size());
    treefix::TreeDocument again;
    ASSERT_TRUE(Reload(resaved, again));
    EXPECT_EQ(again.Save(), resaved);
}

TEST_F(VerticalEvents, SelectionOnlyWritingKeepsTheSelectedVoices) {
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x1000, {4, 5, 6});
    event->SetSyllable(CLyricSyllable("la", ' ', 0), 0);
    const int chosen[] = {0, 2};
    event->MarkVoices(chosen, 2, true);
    EXPECT_TRUE(event->GetSavedSelection());

    CZazWriter clip;
    // Written with the selection flag, the event names just voices 0 and 2 and the rest of slot 1
    // is left out, which is why three objects come back.
    event->WriteZaz(clip, true);
    CLoadedObjects objects;
    CZazReader reader(clip);
    ASSERT_EQ(ReadZAZObjects(objects, reader), ZazRecordsResult::Complete);
    ASSERT_EQ(objects.Size(), 3u); // the event and two rests
    CScoreIdMap ids;
    // The index has to hold all objects before the first one resolves its links, because the event
    // names its rests and each rest names its event.
    IndexObjectsById(objects.List(), ids);
    for (CScoreObject* o : objects.List())
        o->ResolveLinks(ids);
    auto* copy = static_cast<CVerticalEventChunk*>(objects.List()[0]);
    EXPECT_NE(copy->GetVoiceChunk(0), nullptr);
    EXPECT_EQ(copy->GetVoiceChunk(1), nullptr);
    EXPECT_NE(copy->GetVoiceChunk(2), nullptr);
    EXPECT_EQ(copy->GetSyllable(0).GetText(), "la");
    // Writing for a selection goes by this mark, and the body begins with the measure's id, so
    // both are set before the bytes can equal the clip.
    copy->SetSavedSelection(true);
    copy->SetMeasure(Measure(0));
    CZazWriter again;
    copy->WriteZaz(again, true);
    EXPECT_EQ(again.Bytes(), clip.Bytes());
    // The copy owns its rests now; the load list gives them up to it.
    for (size_t i = 0; i < objects.Size(); ++i)
        (void)objects.Adopt(i).release();
    // The measure was lent for the comparison; it is taken away before the copy is deleted by hand
    // together with the rests it owns.
    copy->SetMeasure(nullptr);
    delete copy;
}

TEST_F(VerticalEvents, GraceByteTwoReadsAsGraceAndIsWrittenAsOne) {
    CVerticalEventChunk event(5);
    event.SetGrace(true);
    CZazWriter w;
    event.WriteZazBody(w, false);
    auto bytes = w.Bytes();
    // Measure id and position take four bytes each, so the grace flag is at offset 8.
    ASSERT_EQ(bytes[8], 1);
    bytes[8] = 2;
    CVerticalEventChunk read(5);
    CZazReader r(bytes);
    r.PushLimit(r.Size());
    read.ReadBody(r);
    // A stored 2 counts as set, and the event keeps the flag as a plain yes or no, so writing
    // gives 1 again.
    EXPECT_TRUE(read.IsGrace());
    CZazWriter again;
    read.WriteZazBody(again, false);
    EXPECT_EQ(again.Bytes(), w.Bytes());
}

TEST_F(VerticalEvents, AnEventWithoutVoicesIsDroppedAfterLoadingEvenWithLyrics) {
    AddEvent(Measure(0), 0x1000, {4});
    CVerticalEventChunk* empty = CreateVerticalEventWithUndo(&direct, Measure(0), 0x4000);
    ASSERT_NE(empty, nullptr);
    empty->SetSyllable(CLyricSyllable("ah", ' ', 0), 0);
    const int32_t emptyId = empty->GetId();
    treefix::TreeDocument loaded;
    ASSERT_TRUE(Reload(doc.Save(), loaded));
    CMeasure* m0 = loaded.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    ASSERT_EQ(Events(m0).size(), 1u);
    EXPECT_EQ(m0->FindChunkById(emptyId), nullptr);
}

TEST_F(VerticalEvents, DamagedRecordsFailTheLoadAndLeaveNothingLinked) {
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x1000, {4, 5});
    event->SetSyllable(CLyricSyllable("Hal", '-', 0), 0);
    const int32_t restId = event->GetVoiceChunk(1)->GetId();
    const auto saved = doc.Save();
    const size_t body = FindBody(saved, kTagVerticalEvent, event->GetId());
    const size_t restBody = FindBody(saved, kTagRest, restId);
    // Measure id and position, grace, four voices, arpeggio: the syllable count follows.
    const size_t count = body + 8 + 1 + 16 + 4;
    // This confirms the computed offset, 29 bytes into the body, before the cases overwrite it.
    // After the count the syllable has three one-byte fields, so its two-byte text length starts
    // at count + 4. In the rest's body the event id fills four bytes, which puts the slot at 4 and
    // the permanent voice at 5.
    ASSERT_EQ(saved[count], 1);
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> value;
    } cases[] = {
        {"syllable count past the body", count, {200}},
        {"syllable text longer than the body", count + 4, {0x7F, 0xFF}},
        {"voice slot out of range", restBody + 4, {4}},
        {"permanent voice out of range", restBody + 5, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = saved;
        std::copy(c.value.begin(), c.value.end(), bytes.begin() + static_cast<long>(c.at));
        treefix::TreeDocument loaded;
        bvtest::Responder().Clear();
        EXPECT_FALSE(Reload(bytes, loaded));
        EXPECT_EQ(loaded.score->LastLoadResult(), ZazLoadResult::Damaged);
        EXPECT_EQ(loaded.score->GetPartCount(), 0);
        ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
        EXPECT_NE(bvtest::Responder().Messages()[0].text.find("damaged"), std::string::npos);
    }
}

TEST_F(VerticalEvents, ARestThatNamesAnotherEventIsTakenByNeither) {
    CVerticalEventChunk* first = AddEvent(Measure(0), 0x1000, {4});
    CVerticalEventChunk* second = AddEvent(Measure(0), 0x2000, {5});
    auto bytes = doc.Save();
    const size_t restBody = FindBody(bytes, kTagRest, first->GetVoiceChunk(0)->GetId());
    const int32_t other = second->GetId();
    // The rest's body begins with the id of its event, highest byte first; the shifts are 24, 16,
    // 8 and 0. The rest now names the second event, which does not list it, while the first lists
    // it but is not named. A voice is linked just where both sides agree.
    for (int i = 0; i < 4; ++i)
        bytes[restBody + size_t(i)] = static_cast<uint8_t>(other >> (24 - 8 * i));
    treefix::TreeDocument loaded;
    ASSERT_TRUE(Reload(bytes, loaded));
    CMeasure* m0 = loaded.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    // The first event lost its only voice and was dropped; the second keeps its own.
    const auto events = Events(m0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->CountVoices(false), 1);
    EXPECT_EQ(events[0]->GetVoiceChunk(0)->GetNoteValue(), 5);
}

TEST_F(VerticalEvents, VoiceSlotsFillAndRefuse) {
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x1000, {4, 4, 4, 4});
    EXPECT_EQ(event->GetFreeVoiceSlot(), -1);
    EXPECT_EQ(CreateRestWithUndo(&direct, event, -1, 4), nullptr);
    EXPECT_EQ(event->CountVoices(true), 0);
    EXPECT_EQ(event->GetLongestVoiceDuration(true), 0xa800);
    CDurationChunk* second = event->GetVoiceChunk(1);
    EXPECT_EQ(event->GetNextDuration(event->GetVoiceChunk(0)), second);
    // Moving slot 1 to slot 3 sends the chunk of slot 3 to slot 1.
    CDurationChunk* fourth = event->GetVoiceChunk(3);
    EXPECT_TRUE(event->MoveToVoiceSlot(second, 3, 1));
    EXPECT_EQ(event->GetVoiceChunk(3), second);
    EXPECT_EQ(event->GetVoiceChunk(1), fourth);
    EXPECT_EQ(second->GetVoiceSlot(), 3);
    EXPECT_EQ(fourth->GetVoiceSlot(), 1);
    // Reversing the order gives the same result whether the list is read as old slot for new or
    // new for old. The chunk moved to slot 3 above comes to slot 0, and its own slot number
    // follows.
    event->SetVoiceOrder({3, 2, 1, 0});
    EXPECT_EQ(event->GetVoiceChunk(0), second);
    EXPECT_EQ(second->GetVoiceSlot(), 0);
}

TEST_F(VerticalEvents, LyricsKeepInnerEmptySyllablesAndTrimTrailingOnes) {
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x1000, {4});
    // An empty syllable at the end is trimmed at once, so slot 3 does not stretch the list.
    event->SetSyllable(CLyricSyllable(), 3);
    EXPECT_TRUE(event->Syllables().empty());
    event->SetSyllable(CLyricSyllable("a", ' ', 0), 0);
    event->SetSyllable(CLyricSyllable("c", ' ', 2), 2);
    EXPECT_EQ(event->Syllables().size(), 3u);
    EXPECT_EQ(event->CountSyllables(), 2);
    // Clearing slot 2 also removes the gap at slot 1, which has become trailing, so the size falls
    // from 3 to 1.
    event->SetSyllable(CLyricSyllable(), 2);
    EXPECT_EQ(event->Syllables().size(), 1u);
    event->MeasureSyllables([](const std::string& text) { return int32_t(text.size() * 100); });
    EXPECT_EQ(event->GetSyllableWidth(0), 100);
    EXPECT_EQ(event->GetSyllableWidth(5), 0);
    // A lone underscore takes no width, although the measuring function answers 50 for it.
    event->SetSyllable(CLyricSyllable("_", ' ', 1), 1);
    event->MeasureSyllables([](const std::string&) { return 50; });
    EXPECT_EQ(event->GetSyllableWidth(1), 0);
}

TEST_F(VerticalEvents, FilterOfPaletteTools) {
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x1000, {4});
    constexpr uint32_t insert = 0x10;
    EXPECT_FALSE(event->MatchesFilter(nullptr, insert, 16527, 1));
    EXPECT_TRUE(event->MatchesFilter(nullptr, insert, 16527, 0));
    EXPECT_TRUE(event->MatchesFilter(nullptr, insert, 16530, 0));
    EXPECT_TRUE(event->MatchesFilter(nullptr, insert, 16400, 0));
    EXPECT_TRUE(event->MatchesFilter(nullptr, insert, 16425, 0));
    // For a grace event the tools are judged anew: 16530 and 16425, accepted a moment ago, are
    // refused.
    event->SetGrace(true);
    EXPECT_FALSE(event->MatchesFilter(nullptr, insert, 16530, 0));
    EXPECT_TRUE(event->MatchesFilter(nullptr, insert, 16405, 0));
    EXPECT_FALSE(event->MatchesFilter(nullptr, insert, 16425, 0));
    EXPECT_FALSE(event->MatchesFilter(nullptr, insert, 16403, 0));
    EXPECT_TRUE(event->MatchesFilter(nullptr, 0x1000, 0, 0));
    EXPECT_TRUE(event->MatchesFilter(nullptr, 0x2000, 0, 0));
    EXPECT_FALSE(event->MatchesFilter(nullptr, 0, 0, 0));
}

TEST_F(VerticalEvents, MeasureLengthFollowsTheTimeSignature) {
    // The fixture's signature is 3/4: three quarter rests fill the measure.
    CVerticalEventChunk* event = AddEvent(Measure(0), 0, {4});
    EXPECT_EQ(Measure(0)->GetNominalLength(), 3 * event->GetVoiceDuration(0, true));
    part->GetSystemManager()->GetSystem(0)->GetTimeSignature()->Set(6, 8, true);
    auto* rest = static_cast<CRestChunk*>(event->GetVoiceChunk(0));
    // A dotted half is 1/2 x 3/2 = 3/4, as long as 6/8, so one rest now fills the measure.
    rest->SetDurationKind(3);
    rest->SetDots(1);
    EXPECT_EQ(Measure(0)->GetNominalLength(), rest->GetDuration(true));
}

TEST_F(VerticalEvents, SplittingPlacesTheSelectedVoicesBetweenTheNeighbours) {
    AddEvent(Measure(0), 0x0000, {4});
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x3000, {4, 4, 4});
    AddEvent(Measure(0), 0x6000, {4});
    for (int slot = 0; slot < 3; ++slot)
        event->GetVoiceChunk(slot)->Select();
    // The three voices share the span from 0x2000 to 0x4000 in thirds, and the first stands at its
    // start. In whole numbers the steps are 8192 / 3 = 2730 and 16384 / 3 = 5461, which gives
    // 8192, 10922 and 13653.
    event->SplitSelectedVoices(&direct);
    // f = (0 + 2 x 0x3000) / 3 = 0x2000, d = (0x6000 + 2 x 0x3000) / 3 = 0x4000.
    std::vector<int32_t> positions;
    // Events left without voices are passed over, so the list holds just the places where voices
    // stand.
    for (CVerticalEventChunk* e : Events(Measure(0)))
        if (e->HasVoices())
            positions.push_back(e->GetPosition());
    const std::vector<int32_t> expected{0x0000, 0x2000, 0x2000 + 0x2000 / 3, 0x2000 + 2 * 0x2000 / 3, 0x6000};
    EXPECT_EQ(positions, expected);
}

TEST_F(VerticalEvents, DraggingTowardsANeighbourStopsOneAndAQuarterNoteheadWidthsBeforeIt) {
    Measure(0)->SetEffectiveStaffSpace(800);
    const int32_t w = Measure(0)->GetNoteWidthFraction();
    ASSERT_GT(w, 0);
    const int32_t g = w + w / 4;
    AddEvent(Measure(0), 0x1000, {4});
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x3000, {4});
    AddEvent(Measure(0), 0x6000, {4});
    // A value that none of the proposals below takes: it is still -1 after the first call, so an
    // accepted position leaves the argument untouched.
    int32_t proposal = -1;
    EXPECT_TRUE(event->CheckPosition(0x4000, proposal));
    EXPECT_EQ(proposal, -1);
    // One unit too close is refused and answered with the nearest allowed place, which the next
    // call accepts, so the limit itself belongs to the allowed range.
    EXPECT_FALSE(event->CheckPosition(0x6000 - g + 1, proposal));
    EXPECT_EQ(proposal, 0x6000 - g);
    EXPECT_TRUE(event->CheckPosition(0x6000 - g, proposal));
    EXPECT_FALSE(event->CheckPosition(0x1000, proposal));
    EXPECT_EQ(proposal, 0x1000 + g);
}

TEST_F(VerticalEvents, PastingNextToAnEventMergesTheVoicesItHasRoomFor) {
    part->GetSystemManager()->GetSystem(1)->SetWidth(20000);
    Measure(1)->SetEffectiveStaffSpace(800);
    const int32_t w = Measure(1)->GetNoteWidthFraction();
    // Needed so that w / 2 is at least 1 and the copy does not land exactly on the target.
    ASSERT_GT(w, 1);
    CVerticalEventChunk* source = AddEvent(Measure(0), 0x1000, {4, 5, 6});
    source->SetSyllable(CLyricSyllable("la", ' ', 0), 0);
    CVerticalEventChunk* target = AddEvent(Measure(1), 0x1000, {3, 3});
    // Into the next measure, less than a notehead width after the target.
    CVerticalEventChunk* pasted = source->PasteCopyWithUndo(Measure(0), &direct, nullptr, 0x8000 + w / 2);
    ASSERT_NE(pasted, nullptr);
    // The target has two of its four slots free and takes two of the three voices; the third goes
    // into an event of its own, which is the one returned and carries the syllable.
    EXPECT_EQ(target->CountVoices(false), 4);
    ASSERT_NE(pasted, target);
    EXPECT_EQ(pasted->CountVoices(false), 1);
    EXPECT_EQ(pasted->GetMeasure(), Measure(1));
    EXPECT_EQ(pasted->GetSyllable(0).GetText(), "la");

    // Past the last measure of the staff nothing is pasted.
    EXPECT_EQ(source->PasteCopyWithUndo(Measure(0), &direct, nullptr, 2 * 0x8000), nullptr);
}

TEST_F(VerticalEvents, DeletingWithoutHistoryRemovesTheEventAndItsVoices) {
    CVerticalEventChunk* event = AddEvent(Measure(0), 0x1000, {4, 5});
    const int32_t id = event->GetId();
    EXPECT_TRUE(event->DeleteWithUndo(nullptr, nullptr));
    EXPECT_EQ(Measure(0)->FindChunkById(id), nullptr);
}

} // namespace

namespace {

TEST(VisitingEvents, MadeOnDemandFollowTheOwnerAndGoWithIt) {
    treefix::RegisterKinds();
    treefix::TreeDocument doc;
    // Two staves in one system: its measure 0 is the upper staff and its measure 1 the lower.
    CPart* part = doc.AddPart(2, 1);
    COperationRecorder direct(&doc, nullptr, &doc.counter);
    CSystem* system = part->GetSystemManager()->GetSystem(0);
    CMeasure* upper = system->GetMeasure(0);
    CMeasure* lower = system->GetMeasure(1);
    CVerticalEventChunk* event = CreateVerticalEventWithUndo(&direct, upper, 0x1000);
    ASSERT_NE(CreateRestWithUndo(&direct, event, 0, 4), nullptr);
    EXPECT_EQ(event->GetVisitingEvent(kStaffAbove), nullptr);
    CVisitingVe* below = event->GetVisitingEvent(kStaffBelow);
    ASSERT_NE(below, nullptr);
    // A second request has to return the same object, or tables set on the first would be lost to
    // the owner.
    EXPECT_EQ(event->GetVisitingEvent(kStaffBelow), below);
    EXPECT_EQ(below->GetMeasure(), lower);
    EXPECT_EQ(below->GetOwner(), event);
    EXPECT_EQ(below->GetPosition(), 0x1000);
    // The table of the staff below is the visiting event's own.
    CAccidentalTable sharp{};
    SetTableAlteration(sharp, 3, 4, 1);
    below->SetAfterTable(sharp);
    EXPECT_EQ(GetTableAlteration(event->GetAfterTable(kStaffBelow), 3, 4), 1);
    EXPECT_EQ(GetTableAlteration(event->GetAfterTable(kStaffOwn), 3, 4), 0);
    // Never saved.
    CZazWriter w;
    below->WriteZaz(w, false);
    EXPECT_EQ(w.Length(), 0);

    event->MoveWithUndo(&direct, 0x2000);
    EXPECT_EQ(below->GetPosition(), 0x2000);
    EXPECT_TRUE(event->DeleteWithUndo(nullptr, nullptr));
    // The lower measure held nothing but the visiting event, so a count of 0 means the owner took
    // it along.
    EXPECT_EQ(lower->GetChunkCount(), 0);
}

} // namespace

// A record cut short keeps every field that lies wholly before the cut and reads the rest as 0; its rows keep
// their shape (the measure, an empty row, the four voices and the arpeggio).
TEST(VerticalEventRecords, ARecordCutShortKeepsTheFieldsBeforeTheCut) {
    const std::vector<uint8_t> record = [] {
        CZazWriter w;
        w.WriteInt(0x01020304, 4); // measure
        w.WriteInt(0x300, 4);      // position
        w.WriteInt(1, 1);          // grace
        // Four voices and then the arpeggio. 0xFFFFFFF0 is read back as the signed value -16, so
        // links keep their sign.
        for (uint32_t voice : {21u, 0u, 23u, 0xFFFFFFF0u, 25u})
            w.WriteInt(voice, 4);
        w.WriteInt(0, 1); // no syllables
        return w.Bytes();
    }();
    const std::vector<int32_t> voices = {21, 0, 23, -16, 25};
    for (const bool inLoad : {false, true}) {
        SCOPED_TRACE(inLoad ? "rows packed by a load" : "rows of the object's own");
        CPendingLinkStore store;
        // Declared after the store it is given, so it ends first. It stays empty in the first
        // pass, which reads the rows without a pending store.
        std::optional<CPendingLinkScope> scope;
        if (inLoad)
            scope.emplace(store);
        // Cuts run from an empty body to the full 30 bytes, 4 + 4 + 1 + 20 + 1; the full one alone
        // must not overrun.
        for (size_t cut = 0; cut <= record.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut);
            CVerticalEventChunk event(5);
            CZazReader reader(std::vector<uint8_t>(record.begin(), record.begin() + long(cut)));
            event.ReadBody(reader);
            EXPECT_EQ(reader.Overrun(), cut < record.size());
            EXPECT_EQ(event.GetPosition(), cut >= 8 ? 0x300 : 0);
            EXPECT_EQ(event.IsGrace(), cut >= 9);
            const CLinkRowsView rows = event.LinkRows();
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0], CLinkRowView(CLinkRow{cut >= 4 ? 0x01020304 : 0}));
            EXPECT_TRUE(rows[1].empty());
            ASSERT_EQ(rows[2].size(), voices.size());
            // Voice i is complete once 9 + 4 x (i + 1) bytes are there: 13 for the first, 29 for
            // the arpeggio at i = 4. A field cut in the middle counts as missing and reads as 0.
            for (size_t i = 0; i < voices.size(); ++i)
                EXPECT_EQ(rows[2][i], cut >= 9 + 4 * (i + 1) ? voices[i] : 0) << i;
        }
    }
}
