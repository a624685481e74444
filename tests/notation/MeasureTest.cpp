/*
 * Builds small scores in memory and checks how a measure orders, saves, loads and links the chunks
 * filed in it. The MeasureTest cases start from a prepared part, file chunks through Add and
 * AddEvent, and then query the measure or take its written bytes apart. The MeasureRecord cases
 * use a bare measure with hand-made bytes or ids. Loading runs in stages: ReadBody keeps ids as
 * pending links, ResolveLinks turns them into pointers once a map of the objects exists, and
 * AfterLoad follows. FindRecord, ListedIds, MeasureBody and several tests spell out byte offsets
 * of the record, so a change of its layout has to reach them too.
 */
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "platform/StringTable.h"
#include "score/MemoryCopy.h"
#include "score/ZazLoader.h"
#include "tests/notation/MeasureTestKinds.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace measurefix;
using treefix::TreeDocument;

namespace {

class MeasureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Registered once for the suite, before any test runs, because a load builds its chunks
        // through the factory and needs a creator for each tag it meets.
        treefix::RegisterKinds();
        RegisterTestKinds();
    }
    void SetUp() override {
        // The responder outlives a single test, so messages left by an earlier one would spoil the
        // count of messages checked after a failed load.
        bvtest::Responder().Clear();
        // Two staves and three systems: M takes a system from 0 to 2 and a staff from 0 to 1.
        part = doc.AddPart(2, 3);
        doc.AddSignatures(part);
        // With a width of kPositionEnd, one unit of position is one unit of x. That is why an
        // event at 0x2000 is later expected at x 0x2000.
        for (int i = 0; i < 3; ++i)
            Manager()->GetSystem(i)->SetWidth(CMeasureChunk::kPositionEnd);
    }
    CSystemManager* Manager() const { return part->GetSystemManager(); }
    CMeasure* M(int system, int staff) const { return Manager()->GetSystem(system)->GetMeasure(staff); }
    // Ids come from the document's own counter, so chunks made by a test do not clash with the
    // objects the fixture made.
    int32_t NextId() { return TakeNextId(doc.counter); }
    // The position is set before the chunk is filed, so it goes straight to its place in position
    // order. The measure owns the event afterwards; the returned pointer is valid as long as the
    // event lives.
    CVerticalEventChunk* AddEvent(CMeasure* m, int32_t position, int32_t time = 0) {
        auto event = MakeEvent(NextId(), time);
        event->SetPosition(position);
        CVerticalEventChunk* raw = event.get();
        m->AddChunkDirect(std::move(event));
        return raw;
    }
    // Builds any chunk kind whose constructor takes the id first; args are the constructor's
    // remaining arguments. Ownership passes to the measure as in AddEvent.
    template <class T, class... A> T* Add(CMeasure* m, int32_t position, A... args) {
        auto chunk = std::make_unique<T>(NextId(), args...);
        chunk->SetPosition(position);
        T* raw = chunk.get();
        m->AddChunkDirect(std::move(chunk));
        return raw;
    }
    static bool Load(TreeDocument& target, const std::vector<uint8_t>& bytes) {
        CZazReader reader(bytes);
        return target.score->LoadZAZ(&target, reader, false);
    }
    // Offset of the first record with this tag and id in a saved file (records follow the 6-byte header).
    static size_t FindRecord(const std::vector<uint8_t>& bytes, uint32_t tag, int32_t id = 0) {
        // A record starts with ten bytes: tag (4), length (2) and id (4), high byte first. The
        // loop condition keeps those ten bytes inside the buffer.
        for (size_t at = 6; at + 10 <= bytes.size();) {
            const uint32_t t = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                               uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
            const int32_t i = int32_t(uint32_t(bytes[at + 6]) << 24 | uint32_t(bytes[at + 7]) << 16 |
                                      uint32_t(bytes[at + 8]) << 8 | bytes[at + 9]);
            // An id of 0 stands for any id, so the first record with the tag matches.
            if (t == tag && (id == 0 || i == id))
                return at;
            // The length counts the ten header bytes as well, so adding it lands on the next
            // record's tag.
            at += size_t(bytes[at + 4]) << 8 | bytes[at + 5];
        }
        return std::string::npos;
    }

    TreeDocument doc;
    CPart* part = nullptr;
};

// Expects exactly one measure record, header included, in the layout that holds param 3. Bytes
// left over or missing fail the checks at the end, which catches a wrong slice as well as a wrong
// layout.
std::vector<uint32_t> ListedIds(const std::vector<uint8_t>& record) {
    // The id row closes the body: 16-bit count, then the ids.
    CZazReader reader(record);
    // Skips 36 bytes: the 10-byte header, three ids and params 0 and 1 at 4 bytes each, param 2 at
    // 2 bytes and param 3 at 4. The rectangle comes next, then two flag bytes.
    reader.Skip(10 + 4 * 5 + 2 + 4);
    CRecogRect rect;
    rect.ReadZAZ(reader);
    reader.Skip(2);
    std::vector<uint32_t> ids;
    reader.ReadIdList(ids);
    EXPECT_FALSE(reader.Overrun());
    EXPECT_EQ(reader.Remaining(), 0);
    return ids;
}

TEST_F(MeasureTest, FullRecordsRoundTripByteForByte) {
    CMeasure* m = M(1, 1);
    // Filed out of order on purpose, with a tie at 0x1000 and one position below zero, so the
    // order checked after the load cannot come from the order of these calls.
    Add<TextChunk>(m, 0x6000);
    Add<MetaChunk>(m, 0x1000, 3);
    Add<BreathChunk>(m, 0x1000, 5)->SetHeight(MakeHeightWord(11));
    Add<TextChunk>(m, -0x200);
    m->SetParam(0, -17);
    m->SetParam(2, 0xFFFF);
    m->SetParam(3, 0x08801000);
    // This flag is read back after the load through GetRepeatLast.
    m->SetMidiFlag(true);
    CRecogRect rect;
    rect.Assign(2, 10, 20, 300, 400);
    m->SetRecogRectDirect(rect);

    // A load gives fresh ids; from the first load on, saving and loading changes no byte.
    const auto original = doc.Save();
    TreeDocument first;
    ASSERT_TRUE(Load(first, original));
    const auto resaved = first.Save();
    EXPECT_EQ(resaved.size(), original.size());
    TreeDocument loaded;
    ASSERT_TRUE(Load(loaded, resaved));
    EXPECT_EQ(loaded.Save(), resaved);

    CMeasure* back = loaded.score->GetPart(0)->GetSystemManager()->GetSystem(1)->GetMeasure(1);
    ASSERT_EQ(back->GetChunkCount(), 4);
    std::vector<int32_t> positions;
    for (const auto& c : back->Chunks()) {
        positions.push_back(c->GetPosition());
        EXPECT_EQ(c->GetMeasure(), back);
    }
    EXPECT_EQ(positions, (std::vector<int32_t>{-0x200, 0x1000, 0x1000, 0x6000}));
    // Equal positions keep their order: the meta event was filed before the breath mark.
    EXPECT_EQ(back->Chunks()[1]->GetTag(), kTagMeta);
    // Param 2 takes two bytes in the record and reads back unsigned, as 65535 and not as -1.
    EXPECT_EQ(back->GetParam(2), 0xFFFF);
    EXPECT_EQ(back->GetParam(0), -17);
    EXPECT_TRUE(back->GetRepeatLast());
    EXPECT_EQ(back->GetRecogRect().right, 300);
    // The full write lists every chunk, the meta event too.
    const size_t at = FindRecord(original, kTagMeasure, m->GetId());
    ASSERT_NE(at, std::string::npos);
    const size_t length = size_t(original[at + 4]) << 8 | original[at + 5];
    EXPECT_EQ(ListedIds({original.begin() + long(at), original.begin() + long(at + length)}).size(), 4u);
}

TEST_F(MeasureTest, SelectionOnlyRecordListsTheOwnStartClefFirstAndOnce) {
    // A measure without a key signature of its own, whose record the copy can write again unchanged.
    CMeasure* m = M(0, 1);
    auto* clef = Add<CClefChunk>(m, 0);
    // Without an incoming clef, the clef at position 0 is the one the measure starts with.
    m->SetIncomingClef(nullptr);
    ASSERT_EQ(m->GetStartClef(), clef);
    auto* a = Add<TextChunk>(m, 0x2000);
    auto* meta = Add<MetaChunk>(m, 0x3000, 1);
    auto* b = Add<BreathChunk>(m, 0x4000, 2);
    Add<TextChunk>(m, 0x5000); // not selected
    a->Select();
    meta->Select();
    b->Select();
    // The selection is saved after the last Select and before the selective write. The copy
    // further down gets its saved selection directly through SetSavedSelection.
    m->SaveSelection();

    CZazWriter writer;
    m->WriteZAZ(writer, true);
    const auto bytes = writer.Bytes();
    const size_t length = size_t(bytes[4]) << 8 | bytes[5];
    const auto ids = ListedIds({bytes.begin(), bytes.begin() + long(length)});
    // The start clef is listed although nobody selected it, and the meta event is left out
    // although it was selected. A full write, by contrast, lists meta events.
    EXPECT_EQ(ids,
              (std::vector<uint32_t>{uint32_t(clef->GetId()), uint32_t(a->GetId()), uint32_t(b->GetId())}));
    // Children follow the record: the clef, then the listed chunks; the own key signature only when selected.
    std::vector<uint32_t> order;
    // Starts at 0, not at 6 as FindRecord does, because WriteZAZ on a measure puts no file header
    // in front.
    for (size_t at = 0; at + 10 <= bytes.size();) {
        order.push_back(uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                        uint32_t(bytes[at + 2]) << 8 | bytes[at + 3]);
        at += size_t(bytes[at + 4]) << 8 | bytes[at + 5];
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{kTagMeasure, kTagClef, kTagText, kTagBreath}));

    // Read back as copies linked to the same system and staff, the record is written again unchanged.
    CLoadedObjects copies;
    ASSERT_TRUE(CopyThroughMemory([&](CZazWriter& w) { m->WriteZAZ(w, true); }, copies));
    CScoreIdMap map;
    IndexObjectsById(copies.List(), map);
    // The system and staff are not among the copied objects, so the live ones are added under
    // their ids for the copy to link to.
    map[m->GetSystem()->GetId()] = m->GetSystem();
    map[m->GetStaff()->GetId()] = m->GetStaff();
    CMeasure* copy = nullptr;
    for (CScoreObject* o : copies.List()) {
        o->ResolveLinks(map);
        if (o->GetTag() == kTagMeasure)
            copy = static_cast<CMeasure*>(o);
    }
    ASSERT_NE(copy, nullptr);
    // Comes after the loop, when every copied object has resolved its links.
    copy->AfterLoad();
    EXPECT_TRUE(copy->HasAllListedChunks());
    copy->SetIncomingClef(nullptr);
    copy->SetSavedSelection(true);
    CZazWriter again;
    copy->WriteZAZ(again, true);
    EXPECT_EQ(again.Bytes(), bytes);
    copy->SetStartClef(nullptr);
    copy->SetEndClef(nullptr);
}

TEST_F(MeasureTest, InheritedKeySignatureIsWrittenAsZeroAndNotAsAChild) {
    auto written = [](CMeasure* m) {
        CZazWriter writer;
        m->WriteZAZ(writer, false);
        std::vector<uint8_t> bytes = writer.Bytes();
        // FindRecord begins its walk at byte 6, so without this padding it would start in the
        // middle of the measure record.
        bytes.insert(bytes.begin(), 6, uint8_t(0)); // as if after a file header
        return bytes;
    };
    CMeasure* later = M(2, 0);
    ASSERT_NE(later->GetKeySignature(), nullptr);
    ASSERT_EQ(later->GetOwnKeySignature(), nullptr);
    const auto bytes = written(later);
    // The id sits at offset 18: ten header bytes and two 4-byte ids come before it. Joined by OR,
    // the four bytes give 0 just when each of them is 0.
    EXPECT_EQ(bytes[6 + 18] | bytes[6 + 19] | bytes[6 + 20] | bytes[6 + 21], 0); // key signature id
    EXPECT_EQ(FindRecord(bytes, kTagKeySignature), std::string::npos);
    EXPECT_NE(FindRecord(written(M(0, 0)), kTagKeySignature), std::string::npos);
}

// A 'meas' body as a file of the given version holds it.
std::vector<uint8_t> MeasureBody(bool withParam3, uint16_t chunkCount, size_t idsWritten) {
    CZazWriter w;
    for (uint32_t v : {11u, 12u, 0u})
        w.WriteInt(v, 4);
    w.WriteInt(uint32_t(-5), 4);
    w.WriteInt(700, 4);
    w.WriteInt(0xFFFF, 2);
    if (withParam3)
        w.WriteInt(0x08801000, 4);
    CRecogRect rect;
    rect.WriteZAZ(w);
    w.WriteInt(7, 1); // any non-zero byte is true
    w.WriteInt(0, 1);
    w.WriteInt(chunkCount, 2);
    for (size_t i = 0; i < idsWritten; ++i)
        w.WriteInt(uint32_t(100 + i), 4);
    return w.Bytes();
}

TEST(MeasureRecord, VersionGateOfParam3) {
    struct Case {
        uint16_t version;
        bool written;
        int32_t param3;
    };
    // The gate lies between 517 and 518. Below it the four bytes are absent and param 3 keeps its
    // default; a reader that took them anyway would shift every later field and overrun.
    for (const Case& c :
         {Case{512, false, CMeasure::kDefaultParam3}, Case{517, false, CMeasure::kDefaultParam3},
          Case{518, true, 0x08801000}, Case{530, true, 0x08801000}}) {
        CZazReader reader(MeasureBody(c.written, 2, 2));
        // The version must be set before ReadBody, which uses it to decide whether param 3 is in
        // the body.
        reader.SetVersion(c.version);
        CMeasure m(1);
        m.ReadBody(reader);
        EXPECT_FALSE(reader.Overrun()) << c.version;
        EXPECT_EQ(reader.Remaining(), 0) << c.version;
        EXPECT_EQ(m.GetParam(3), c.param3) << c.version;
        EXPECT_EQ(m.GetParam(0), -5);
        EXPECT_EQ(m.GetParam(2), 0xFFFF);
        EXPECT_TRUE(m.IsShown());
        // Row 2 of the pending links holds the chunk ids; MeasureBody numbers them from 100.
        EXPECT_EQ(m.PendingLinks()[2], (CLinkRow{100, 101}));
    }
}

TEST(MeasureRecord, AnIdListedTwiceFilesTheChunkOnce) {
    CMeasure m(1);
    m.SetPendingLinks(2, 3);
    m.AddPendingChunkId(50);
    m.AddPendingChunkId(50);
    auto text = std::make_unique<TextChunk>(50);
    // The link runs both ways: the measure lists chunk 50 twice and the chunk names measure 1.
    // Whichever side resolves first, the chunk must end up filed once.
    text->SetPendingMeasureId(1);
    CScoreIdMap map{{50, text.get()}, {1, &m}};
    m.ResolveLinks(map);
    text->ResolveLinks(map);
    EXPECT_EQ(m.GetChunkCount(), 1);
    EXPECT_TRUE(m.HasAllListedChunks());
    // The chunk is this test's; the measure lets go of it as a failed load would.
    m.AbandonLoad();
}

TEST(MeasureRecord, ACountBeyondTheBodyOverruns) {
    // The count promises 900 ids, 3600 bytes, while 12 bytes follow.
    CZazReader reader(MeasureBody(true, 900, 3));
    CMeasure m(1);
    m.ReadBody(reader);
    EXPECT_TRUE(reader.Overrun());
}

TEST_F(MeasureTest, DamagedMeasureRecordsFailTheLoadAndLeaveNothing) {
    CMeasure* m = M(1, 0);
    auto* text = Add<TextChunk>(m, 0x100);
    Add<BreathChunk>(m, 0x200, 1);
    const auto good = doc.Save();
    // The file has a measure record for every system and staff, so the id is needed to pick the
    // right one.
    const size_t at = FindRecord(good, kTagMeasure, m->GetId());
    const size_t textAt = FindRecord(good, kTagText, text->GetId());
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(textAt, std::string::npos);
    const size_t length = size_t(good[at + 4]) << 8 | good[at + 5];

    std::vector<std::vector<uint8_t>> damaged;
    // The chunk count runs past the body.
    damaged.push_back(good);
    // The record ends with the 2-byte count and two 4-byte ids, so this is the high byte of the
    // count: 2 becomes 0x4002, or 16386 ids.
    damaged.back()[at + length - 2 * 4 - 2] = 0x40;
    // The record claims fewer bytes than its fields need.
    damaged.push_back(good);
    // Shortens the length by 6 and cuts the same 6 bytes from the record's end, so the next record
    // still begins where the length says. Changing the low byte alone works while the subtraction
    // needs no borrow from the high byte.
    damaged.back()[at + 5] = uint8_t(length - 6);
    damaged.back().erase(damaged.back().begin() + long(at + length - 6),
                         damaged.back().begin() + long(at + length));
    // A listed chunk of a kind nobody knows.
    damaged.push_back(good);
    std::memcpy(damaged.back().data() + textAt, "zq?!", 4);
    // A listed id naming an object that is no measure chunk (the part).
    damaged.push_back(good);
    {
        const int32_t partId = part->GetId();
        // The last four bytes are the second listed id, the breath mark's, now overwritten with
        // the part's id.
        uint8_t* id = damaged.back().data() + at + length - 4;
        id[0] = uint8_t(partId >> 24);
        id[1] = uint8_t(partId >> 16);
        id[2] = uint8_t(partId >> 8);
        id[3] = uint8_t(partId);
    }
    const std::string message = platform::FormatString(kStringDamagedFile, {std::string()});
    for (size_t i = 0; i < damaged.size(); ++i) {
        bvtest::Responder().Clear();
        TreeDocument target;
        EXPECT_FALSE(Load(target, damaged[i])) << i;
        EXPECT_EQ(target.score->LastLoadResult(), ZazLoadResult::Damaged) << i;
        EXPECT_EQ(target.score->GetPartCount(), 0) << i;
        ASSERT_EQ(bvtest::Responder().Messages().size(), 1u) << i;
        // Just the first nine characters are compared; what follows them may differ.
        EXPECT_EQ(bvtest::Responder().Messages()[0].text.substr(0, 9), message.substr(0, 9)) << i;
    }
    // The undamaged bytes still load, which ties the failures above to the damage and not to the
    // score itself.
    TreeDocument target;
    EXPECT_TRUE(Load(target, good));
}

TEST_F(MeasureTest, AttachAndDetachHandshake) {
    CMeasure* m = M(0, 1);
    CMeasure* other = M(1, 1);
    auto* text = Add<TextChunk>(m, 0x300);
    EXPECT_EQ(text->GetMeasure(), m);
    // Filing a chunk the measure holds already changes nothing.
    m->AddChunk(text);
    EXPECT_EQ(m->GetChunkCount(), 1);
    EXPECT_FALSE(text->AttachToMeasure(m));
    EXPECT_FALSE(text->DetachFromMeasure(other, false, nullptr));
    EXPECT_EQ(text->GetMeasure(), m);

    CScoreObjectList detached;
    // After this the chunk belongs to no measure until it is attached again; the list receives a
    // pointer to it.
    EXPECT_TRUE(text->DetachFromMeasure(m, false, &detached));
    EXPECT_EQ(text->GetMeasure(), nullptr);
    EXPECT_EQ(m->GetChunkCount(), 0);
    EXPECT_EQ(detached, CScoreObjectList{text});
    EXPECT_TRUE(text->AttachToMeasure(other));
    EXPECT_EQ(other->Chunks().front().get(), text);

    Add<TextChunk>(other, 0x100);
    other->MoveAllChunksTo(m);
    EXPECT_EQ(other->GetChunkCount(), 0);
    ASSERT_EQ(m->GetChunkCount(), 2);
    // The move keeps position order: the chunk at 0x100 comes first and text, at 0x300, second.
    EXPECT_EQ(m->Chunks()[1].get(), text);
    EXPECT_EQ(text->GetMeasure(), m);

    m->SetMidiFlag(true);
    m->SetShown(true);
    detached.clear();
    // Besides emptying the measure, this call resets the two flags set just above.
    m->DetachAllChunks(&detached, true);
    EXPECT_EQ(m->GetChunkCount(), 0);
    EXPECT_EQ(detached.size(), 2u);
    EXPECT_FALSE(m->GetRepeatLast());
    EXPECT_FALSE(m->IsShown());
}

TEST_F(MeasureTest, LookupsWalkInPositionOrder) {
    // By position the chunks run v1, t, clef, late, v2, although v2 is filed before the clefs.
    CMeasure* m = M(1, 1);
    auto* v1 = AddEvent(m, 0x1000);
    auto* t = Add<TextChunk>(m, 0x1800);
    auto* v2 = AddEvent(m, 0x3000);
    auto* clef = Add<CClefChunk>(m, 0x2000);
    auto* late = Add<CClefChunk>(m, 0x2001);

    // A null start means the beginning of the measure, and a tag of 0 matches any kind.
    EXPECT_EQ(m->FindNextChunk(nullptr, 0), v1);
    EXPECT_EQ(m->FindNextChunk(v1, 0), t);
    EXPECT_EQ(m->FindNextVerticalEvent(t), v2);
    EXPECT_EQ(m->FindPreviousChunk(v2, kTagVert), v1);
    EXPECT_EQ(m->FindLastChunkOfTag(kTagClef), late);
    EXPECT_EQ(m->FindFirstNonClefChunkOfTag(0), v1);
    TextChunk stranger(NextId());
    // A chunk that is not in this measure gives null; the search does not fall back to the
    // beginning.
    EXPECT_EQ(m->FindNextChunk(&stranger, 0), nullptr);
    EXPECT_EQ(m->FindChunkById(t->GetId()), t);
    EXPECT_TRUE(m->HasChunkOfTag(kTagText));
    EXPECT_FALSE(m->IsEmpty());

    // Clefs: one at exactly the position counts, one just after it does not.
    m->SetIncomingClef(nullptr);
    EXPECT_EQ(m->GetClefAt(0x2000), clef);
    EXPECT_EQ(m->GetClefAt(0x1FFF), nullptr);
    EXPECT_EQ(m->GetEndClef(), late);
    // Returns the clef in force at the end of the measure. This one has no clef of its own, so
    // late passes through unchanged, ready for the next measure.
    EXPECT_EQ(M(2, 1)->SetIncomingClef(m->GetEndClef()), late);
    EXPECT_EQ(M(2, 1)->GetClefAt(0), late);

    // Nearest vertical event: the earlier of two at the same distance; direction limits the side.
    EXPECT_EQ(m->FindNearestVerticalEvent(0x2000, 0), v1);
    EXPECT_EQ(m->FindNearestVerticalEvent(0x2001, 0), v2);
    EXPECT_EQ(m->FindNearestVerticalEvent(0x1001, 1), v2);
    EXPECT_EQ(m->FindNearestVerticalEvent(0x0FFF, -1), nullptr);

    // Grace events are vertical events but not main events.
    v1->SetGrace(true);
    EXPECT_EQ(m->FindNextVerticalEvent(nullptr), v1);
    EXPECT_EQ(m->FindNextMainEvent(nullptr), v2);
    EXPECT_EQ(m->FindPreviousMainEvent(v2), nullptr);
    // The events hold no notes or rests, so no voice counts as used.
    EXPECT_EQ(m->CountUsedVoices(), 0);
    EXPECT_FALSE(m->HasVoice(4));

    std::map<uint32_t, int> counts;
    m->CountChunksByTag(counts);
    EXPECT_EQ(counts[kTagVert], 2);
    EXPECT_EQ(counts[kTagClef], 2);

    // Removing a clef leaves no measure pointing at it: the staff chains the clefs again.
    delete m->TakeChunk(late).release();
    // This measure had late as its incoming clef; with late gone it must get the clef at 0x2000,
    // the last one left before it.
    EXPECT_EQ(M(2, 1)->GetStartClef(), clef);
    EXPECT_EQ(m->GetEndClef(), clef);
}

TEST_F(MeasureTest, PositionsTimesAndGeometry) {
    CMeasure* m = M(0, 0); // 3/4: 0x1F800
    const int32_t length = 3 * 0x2a000 / 4;
    EXPECT_EQ(m->GetNominalLength(), length);
    auto* v = AddEvent(m, 0x2000, 0x1000);
    auto* after = Add<TextChunk>(m, 0x5000);
    auto* before = Add<TextChunk>(m, 0x1000);
    // The timing pass gives the event its time; other chunks interpolate between the events around them.
    const int64_t t = v->GetEventTime();
    // The chunk is 0x3000 past the event, and 0x6000 lie between the event and the measure's end
    // at 0x8000. It is therefore halfway through the remaining time: with t at 0 that gives
    // 0xFC00.
    EXPECT_EQ(after->GetTime(), t + int64_t(0x3000) * (length - t) / 0x6000);
    // Before the first event, time runs from 0 at position 0 to t at 0x2000, so 0x1000 gets half
    // of t.
    EXPECT_EQ(before->GetTime(), t / 2);
    EXPECT_EQ(v->GetX(), 0x2000);
    // An x left of the system stays negative and is not clamped to 0.
    EXPECT_EQ(m->XToSystemFraction(-0x10), -0x10);
    EXPECT_EQ(after->GetOrderKey(), 0x5000);
    // The key holds the system's index above bit 32 and the position below it, so chunks sort by
    // system first and by position within a system.
    EXPECT_EQ(Add<TextChunk>(M(2, 0), 7)->GetOrderKey(), (int64_t(2) << 32) | 7);
}

} // namespace
