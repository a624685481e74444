/*
 * Checks the basic pieces from which a score tree is saved and rebuilt. A tag and an id are enough
 * for the factory to make an object; links between objects are first kept as ids in rows and
 * become pointers once a map from id to object exists. Fresh ids come from a counter that the
 * whole document shares. Tags and recognition rectangles are compared as bytes, since their order
 * is what a saved file depends on.
 */
#include "score/ScoreObject.h"
#include "score/IdAssigner.h"
#include "score/ObjectFactory.h"
#include "score/RecogRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "tests/score/LinkProbe.h"

namespace {

using bvtest::CLinkProbe;

TEST(TagTest, FirstCharacterIsTheMostSignificantByte) {
    EXPECT_EQ(kTagScore, 0x73636F72u);
    EXPECT_EQ(MakeTag("meas"), MakeTag('m', 'e', 'a', 's'));
    EXPECT_EQ(TagToString(kTagStaff), "staf");
    CZazWriter writer;
    // Four bytes are written with the highest first, so the tag appears in the file as the
    // readable letters s, c, o, r.
    writer.WriteInt(kTagScore, 4);
    EXPECT_EQ(writer.Bytes(), (std::vector<uint8_t>{0x73, 0x63, 0x6F, 0x72}));
}

TEST(ScoreObjectTest, NewObjectCarriesTagAndIdWithClearFlags) {
    CScoreObject object(kTagMeasure, 17);
    EXPECT_EQ(object.GetTag(), kTagMeasure);
    EXPECT_EQ(object.GetId(), 17);
    EXPECT_FALSE(object.IsSelected());
    EXPECT_FALSE(object.IsHighlighted());
    EXPECT_FALSE(object.GetSavedSelection());
    EXPECT_EQ(object.GetMidiObject(), nullptr);
    EXPECT_TRUE(object.PendingLinks().empty());
    EXPECT_EQ(object.GetCreateParam(), 0);
}

TEST(ScoreObjectTest, SaveSelectionCopiesTheSelection) {
    CScoreObject object(kTagMeasure, 1);
    object.Select();
    EXPECT_TRUE(object.SaveSelection());
    EXPECT_TRUE(object.GetSavedSelection());
    object.Deselect();
    // Saving copies a cleared selection too, so an earlier saved true cannot linger. The return
    // value is the state just saved.
    EXPECT_FALSE(object.SaveSelection());
    EXPECT_FALSE(object.GetSavedSelection());
}

TEST(ScoreObjectTest, PendingLinksResolveRowByRowAndSkipUnknownIds) {
    CLinkProbe probe(kTagPart, 1);
    probe.AddPendingLink(1, 30);
    probe.AddPendingLink(0, 20);
    probe.AddPendingLink(0, 99);
    probe.AddPendingLink(2, 40); // only rows 0 and 1 exist
    // The size counts rows, not links: row 0 holds 20 and 99, row 1 holds 30, and the link for row
    // 2 was dropped.
    ASSERT_EQ(probe.PendingLinks().size(), 2u);
    EXPECT_TRUE(probe.FindInLinkRow(0, 99));
    EXPECT_FALSE(probe.FindInLinkRow(1, 99));
    EXPECT_FALSE(probe.FindInLinkRow(5, 20));

    CScoreObject staff(kTagStaff, 20);
    CScoreObject system(kTagSystem, 30);
    CScoreIdMap map{{20, &staff}, {30, &system}};
    probe.ResolveLinks(map);
    // Row 0 is resolved before row 1, so the staff comes first although the link to the system was
    // added earlier. Id 99 is not in the map and is passed over without a null entry.
    EXPECT_EQ(probe.resolved, (std::vector<CScoreObject*>{&staff, &system}));
    EXPECT_EQ(map.size(), 2u) << "a look-up must not add entries";

    CLinkProbe lonely(kTagPart, 2);
    lonely.AddPendingLink(0, 5);
    lonely.ResolveLinks(map);
    EXPECT_TRUE(lonely.resolved.empty());
}

TEST(IdAssignerTest, FreshIdsFollowTheCounterInListOrder) {
    CIdCounter counter{0};
    EXPECT_EQ(TakeNextId(counter), 1) << "a new document's first id";
    counter = 41;
    // Two objects share the old id 500. They must still get different new ids, so the assigner has
    // to go by object and not by old id.
    CScoreObject a(kTagPart, 500), b(kTagStaff, 500), c(kTagSystem, 7);
    CScoreObjectList list{&a, &b, &c};
    CIdAssigner assigner;
    assigner.SetCounter(&counter);
    assigner.AssignNewIds(list);
    EXPECT_EQ(a.GetId(), 42);
    EXPECT_EQ(b.GetId(), 43);
    EXPECT_EQ(c.GetId(), 44);
    EXPECT_EQ(counter.load(), 44);
}

TEST(LeastCommonMultipleTest, Table) {
    struct Case {
        int32_t a, b, lcm;
    };
    // The pairs with a zero must give 0. For 0 and 0 the greatest common divisor is 0 as well, so
    // dividing by it has to be avoided.
    for (const Case& c : {Case{4, 6, 12}, Case{6, 4, 12}, Case{3, 3, 3}, Case{1, 7, 7}, Case{12, 18, 36},
                          Case{5, 0, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(LeastCommonMultiple(c.a, c.b), c.lcm) << c.a << ", " << c.b;
    }
}

TEST(RecogRectTest, ZazFormWritesEdgesOnlyForRecognisedObjects) {
    CRecogRect unrecognised;
    unrecognised.left = 5;
    CZazWriter writer;
    unrecognised.WriteZAZ(writer);
    // The page index of an unrecognised object is -1, written as two bytes FF FF. The edges are
    // left out even though left was set to 5, so a reader must stop after the index.
    EXPECT_EQ(writer.Bytes(), (std::vector<uint8_t>{0xFF, 0xFF}));

    CRecogRect back;
    back.Assign(3, 1, 2, 3, 4);
    CZazReader reader(writer.Bytes());
    back.ReadZAZ(reader);
    EXPECT_EQ(back.pageIndex, -1);
    EXPECT_EQ(back.left, 1) << "edges stay untouched";
    EXPECT_EQ(back.bottom, 4);

    CRecogRect found;
    // Assign takes left, top, right, bottom, while the file puts right before top. Four different
    // numbers make a swap visible.
    found.Assign(2, 10, 20, 30, 40);
    CZazWriter second;
    found.WriteZAZ(second);
    // Page index, then left, right, top, bottom.
    EXPECT_EQ(second.Bytes(),
              (std::vector<uint8_t>{0, 2, 0, 0, 0, 10, 0, 0, 0, 30, 0, 0, 0, 20, 0, 0, 0, 40}));
    CRecogRect read;
    CZazReader secondReader(second.Bytes());
    read.ReadZAZ(secondReader);
    EXPECT_EQ(read.pageIndex, 2);
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 30);
    EXPECT_EQ(read.bottom, 40);

    // A truncated record reads zeros and flags the overrun instead of reading past the end.
    std::vector<uint8_t> truncated(second.Bytes().begin(), second.Bytes().begin() + 7);
    // Seven bytes cover the page index, left and one byte of right, so the data ends in the middle
    // of a number.
    CZazReader shortReader(truncated);
    CRecogRect partial;
    partial.ReadZAZ(shortReader);
    EXPECT_TRUE(shortReader.Overrun());
}

} // namespace

// The factory finds every kind registered, however many and whatever their tags (0 and the largest among
// them), a kind registered again makes what its last creator makes, and a tag nobody registered makes
// nothing.
TEST(ObjectFactoryTest, FindsEveryKindRegisteredAndNoneElse) {
    CObjectFactory factory;
    EXPECT_FALSE(factory.Knows(0));
    EXPECT_EQ(factory.Create(0, 1), nullptr);
    // With both ends of the range registered, neither value can serve inside the factory as a mark
    // for an empty place.
    std::vector<uint32_t> tags = {0, UINT32_MAX, MakeTag('n', 'o', 't', 'e')};
    for (uint32_t k = 1; tags.size() < 300; ++k)
        tags.push_back(k * 0x10000u); // tags alike in their low bits
    for (size_t i = 0; i < tags.size(); ++i) {
        factory.Register(tags[i],
                         [](uint32_t tag, int32_t id) { return std::make_unique<CScoreObject>(tag, id); });
        // Each registration leaves every kind before it findable.
        if (i % 50 != 0 && i + 1 != tags.size())
            continue;
        // Looking up everything after each of the 300 registrations would be quadratic, so the
        // full check runs at i = 0, 50, 100 and so on, and after the last one.
        for (size_t k = 0; k <= i; ++k) {
            ASSERT_TRUE(factory.Knows(tags[k])) << i << " " << k;
        }
    }
    for (const uint32_t tag : tags) {
        const auto made = factory.Create(tag, 7);
        ASSERT_NE(made, nullptr) << tag;
        EXPECT_EQ(made->GetTag(), tag);
        EXPECT_EQ(made->GetId(), 7);
    }
    // 0x10001 differs from the registered 0x10000 in one bit, so a look-up must compare the whole
    // tag and not just where it lands.
    for (const uint32_t tag : {1u, 0x10001u, 0xFFFF0000u, MakeTag('s', 't', 'e', 'm')})
        EXPECT_FALSE(factory.Knows(tag)) << tag;
    // The new creator adds 1 to the id, so 8 instead of 7 proves it replaced the old one. The next
    // tag still makes 7 and is unaffected.
    factory.Register(tags[2],
                     [](uint32_t tag, int32_t id) { return std::make_unique<CScoreObject>(tag, id + 1); });
    EXPECT_EQ(factory.Create(tags[2], 7)->GetId(), 8);
    EXPECT_EQ(factory.Create(tags[3], 7)->GetId(), 7);
}
