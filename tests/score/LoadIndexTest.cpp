// The look-ups a load builds once: the id index of the loaded objects and the places of a long link row.
#include "platform/HeapBurst.h"
#include "score/ObjectFactory.h"
#include "score/ScoreObject.h"
#include "score/Tags.h"

#include <gtest/gtest.h>
#include <optional>

#include "tests/score/LinkProbe.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using bvtest::CLinkProbe;

// The index answers as the map does, whether its ids are dense (a table) or scattered (sorted): repeated
// ids go to the later object, null entries are skipped, unknown ids find nothing.
TEST(LoadIndexTest, IdIndexAgreesWithTheIdMap) {
    const std::vector<std::vector<int32_t>> cases = {
        {},
        {5},
        {1, 2, 3, 4},
        {7, 3, 7, 9, 3},                      // dense with repeats
        {-4, 0, 2},                           // negative and zero ids
        {1, 1000000, 5, 1000000, INT32_MIN},  // scattered with a repeat
        {INT32_MAX, INT32_MIN, 0, INT32_MAX}, // the whole range
    };
    for (const auto& ids : cases) {
        std::vector<std::unique_ptr<CScoreObject>> objects;
        CScoreObjectList list;
        for (int32_t id : ids) {
            objects.push_back(std::make_unique<CScoreObject>(kTagMeasure, id));
            list.push_back(objects.back().get());
            list.push_back(nullptr);
        }
        CScoreIdMap map;
        IndexObjectsById(list, map);
        const CScoreIdIndex index(list);
        std::vector<int32_t> probes = ids;
        for (int32_t extra : {-5, 6, 8, 999999, INT32_MAX - 1, INT32_MIN + 1})
            probes.push_back(extra);
        for (int32_t id : probes) {
            const auto found = map.find(id);
            EXPECT_EQ(index.Find(id), found == map.end() ? nullptr : found->second) << id;
        }
        EXPECT_EQ(index.HasRepeatedIds(), map.size() != ids.size()) << ids.size();
    }
}

// An object that counts its destruction, and a root that lists the objects it is given.
class CCounted : public CScoreObject {
public:
    CCounted(int32_t id, int& destroyed, uint32_t tag = kTagMeasure)
        : CScoreObject(tag, id), destroyed_(destroyed) {}
    ~CCounted() override { ++destroyed_; }

private:
    int& destroyed_;
};

class CListingRoot : public CScoreObject {
public:
    CListingRoot() : CScoreObject(kTagScore, 0) {}
    void AddToList(CScoreObjectList& list) override { list.insert(list.end(), listed.begin(), listed.end()); }
    CScoreObjectList listed;
};

// What the tree lists is kept and what it does not is destroyed, even where tree objects share an id.
TEST(LoadIndexTest, AdoptReachableKeepsExactlyTheTreesObjects) {
    for (const bool sharedId : {false, true}) {
        int destroyed = 0;
        std::vector<std::unique_ptr<CScoreObject>> kept;
        {
            CLoadedObjects objects;
            const int32_t ids[] = {1, sharedId ? 1 : 2, 3, 4};
            for (int32_t id : ids)
                objects.Append(std::make_unique<CCounted>(id, destroyed));
            CListingRoot root;
            // The third object is left out; an object that is not the load's is ignored.
            CCounted stranger(3, destroyed);
            root.listed = {objects.List()[0], objects.List()[1], objects.List()[3], &stranger};
            const CScoreObjectList listed = root.listed;
            objects.AdoptReachable(root);
            EXPECT_EQ(destroyed, 1) << sharedId;
            for (size_t i : {0, 1, 2})
                kept.emplace_back(listed[i]);
        }
        EXPECT_EQ(destroyed, 2) << sharedId; // the stranger
        kept.clear();
        EXPECT_EQ(destroyed, 5) << sharedId;
    }
}

// Given the first id of ids handed out along the list, the tree's objects are found by their ids; whatever
// that cannot settle (an entry the tree left out, an object whose id changed since, an entry forgotten or
// adopted, a stranger with an entry's id, ids that do not follow the list) is settled as without it: the
// tree's objects are kept and every other entry still owned is destroyed, once.
TEST(LoadIndexTest, AdoptReachableFindsTheTreeByItsIds) {
    enum class Twist { None, LeftOut, IdChanged, Forgotten, Adopted, Stranger, Listed, Shifted };
    for (const Twist twist : {Twist::None, Twist::LeftOut, Twist::IdChanged, Twist::Forgotten, Twist::Adopted,
                              Twist::Stranger, Twist::Listed, Twist::Shifted}) {
        SCOPED_TRACE(static_cast<int>(twist));
        constexpr int32_t kFirst = 100;
        constexpr size_t kObjects = 70; // past one word of the found entries
        int destroyed = 0;
        std::vector<std::unique_ptr<CScoreObject>> kept;
        CCounted stranger(kFirst + 5, destroyed);
        int expectedDestroyed = 0;
        {
            CLoadedObjects objects;
            for (size_t i = 0; i < kObjects; ++i)
                objects.Append(std::make_unique<CCounted>(kFirst + int32_t(i), destroyed));
            CListingRoot root;
            root.listed = objects.List();
            switch (twist) {
            case Twist::None:
                break;
            case Twist::LeftOut:
                root.listed.erase(root.listed.begin() + 64);
                expectedDestroyed = 1;
                break;
            case Twist::IdChanged:
                objects.List()[7]->SetId(kFirst + 1000);
                break;
            case Twist::Forgotten:
                delete objects.List()[3];
                objects.Forget(3);
                root.listed.erase(root.listed.begin() + 3);
                expectedDestroyed = 1;
                break;
            case Twist::Adopted:
                kept.push_back(objects.Adopt(9));
                break;
            case Twist::Stranger:
                // A stranger with an entry's id takes that entry's place in the tree's list.
                root.listed[5] = &stranger;
                expectedDestroyed = 1;
                break;
            case Twist::Listed:
                root.listed.push_back(objects.List()[2]); // listed twice
                root.listed.push_back(&stranger);
                break;
            case Twist::Shifted:
                for (CScoreObject* object : objects.List())
                    object->SetId(object->GetId() + 1);
                break;
            }
            const CScoreObjectList listed = root.listed;
            objects.AdoptReachable(root, kFirst);
            EXPECT_EQ(destroyed, expectedDestroyed);
            for (CScoreObject* object : listed)
                if (object != &stranger && std::none_of(kept.begin(), kept.end(), [object](const auto& k) {
                        return k.get() == object;
                    }))
                    kept.emplace_back(object);
        }
        EXPECT_EQ(destroyed, expectedDestroyed);
        kept.clear();
        EXPECT_EQ(destroyed, int(kObjects));
    }
}

// The list owns an entry until it is adopted or forgotten, and the ownership stays with the entry through a
// sort: every object is destroyed exactly once, by whoever holds it last.
TEST(LoadIndexTest, EachLoadedObjectIsDestroyedOnce) {
    int destroyed = 0;
    std::unique_ptr<CScoreObject> kept;
    {
        CLoadedObjects objects;
        const uint32_t tags[] = {kTagMeasure, kTagMeasure, kTagStaff, kTagMeasure, kTagPart, kTagMeasure};
        for (int32_t id = 0; id < 6; ++id)
            objects.Append(std::make_unique<CCounted>(id, destroyed, tags[id]));
        kept = objects.Adopt(1);
        std::unique_ptr<CScoreObject> staff = objects.Adopt(2);
        // An object that destroyed itself is forgotten.
        delete objects.List()[3];
        objects.Forget(3);
        EXPECT_EQ(destroyed, 1);
        CScoreObject* const adopted[] = {kept.get(), staff.get()};
        // A sort reads every entry: the adopted ones are still alive here, as in a load.
        objects.SortByKind();
        staff.reset();
        EXPECT_EQ(destroyed, 2);
        ASSERT_EQ(objects.List()[0]->GetTag(), kTagPart);
        for (size_t i = 0; i < objects.Size(); ++i) {
            CScoreObject* entry = objects.List()[i];
            if (!entry || std::find(std::begin(adopted), std::end(adopted), entry) != std::end(adopted)) {
                EXPECT_EQ(objects.Adopt(i), nullptr) << i;
            }
        }
        EXPECT_THROW(objects.Adopt(objects.Size()), std::out_of_range);
        EXPECT_THROW(objects.Forget(objects.Size()), std::out_of_range);
        std::unique_ptr<CScoreObject> part = objects.Adopt(0);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetTag(), kTagPart);
        part.reset();
        EXPECT_EQ(destroyed, 3);
    }
    EXPECT_EQ(destroyed, 5); // the two measures still owned
    kept.reset();
    EXPECT_EQ(destroyed, 6);
}

// Resolving every object against the index is what each object's ResolveLinks does with the map.
TEST(LoadIndexTest, ResolveAllLinksFollowsEveryPendingRow) {
    CLinkProbe a(kTagStaff, 10), b(kTagSystem, 20), c(kTagMeasure, 30);
    a.PendingLinks().resize(2);
    a.PendingLinks()[0] = {20, 99};
    a.PendingLinks()[1] = {30, 20};
    b.PendingLinks().resize(1);
    b.PendingLinks()[0] = {10};
    CScoreObjectList list{&a, nullptr, &b, &c};
    ResolveAllLinks(list);
    EXPECT_EQ(a.resolved, (std::vector<CScoreObject*>{&b, &c, &b}));
    EXPECT_EQ(b.resolved, (std::vector<CScoreObject*>{&a}));
    EXPECT_TRUE(c.resolved.empty());
}

// A load resolves against the ids its objects were read with, kept with their tags beside them through a
// sort by kind.
TEST(LoadIndexTest, LoadedObjectsResolveByTheirReadIds) {
    CLoadedObjects objects;
    objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, 30));
    objects.Append(std::make_unique<CLinkProbe>(kTagStaff, 10));
    objects.Append(std::make_unique<CLinkProbe>(kTagPart, 20));
    objects.SortByKind();
    ASSERT_EQ(objects.ReadIds().size(), objects.Size());
    ASSERT_EQ(objects.ReadTags().size(), objects.Size());
    for (size_t i = 0; i < objects.Size(); ++i) {
        EXPECT_EQ(objects.ReadIds()[i], objects.List()[i]->GetId()) << i;
        EXPECT_EQ(objects.ReadTags()[i], objects.List()[i]->GetTag()) << i;
    }
    auto* part = static_cast<CLinkProbe*>(objects.List()[0]);
    auto* staff = static_cast<CLinkProbe*>(objects.List()[1]);
    ASSERT_EQ(part->GetTag(), kTagPart);
    part->PendingLinks().resize(1);
    part->PendingLinks()[0] = {10, 30};
    staff->SetId(99);
    ResolveAllLinks(objects);
    EXPECT_EQ(part->resolved, (std::vector<CScoreObject*>{staff, objects.List()[2]}));
    // The ids go once linked, the tags when let go of; entries added after do not bring them back.
    objects.ReleaseReadTags();
    objects.Append(std::make_unique<CLinkProbe>(kTagStaff, 40));
    EXPECT_TRUE(objects.ReadIds().empty());
    EXPECT_TRUE(objects.ReadTags().empty());
}

// The rows an object reads during a load lie in the load's store: they last as long as the load's list,
// across the store's blocks, and then go, while an object outside a load keeps rows of its own. An object
// destroyed before the store, or kept after it, is left sound.
TEST(LoadIndexTest, LinkRowsGoWithTheLoadThatReadThem) {
    constexpr int32_t kObjects = 600; // more than one block of the store
    CLinkProbe outside(kTagStaff, 1);
    std::unique_ptr<CScoreObject> kept;
    {
        CLoadedObjects objects;
        {
            const CPendingLinkScope scope(objects.LinkStore());
            for (int32_t id = 0; id < kObjects; ++id) {
                objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, id));
                objects.List().back()->AddPendingLink(id % 2, 1000 + id);
            }
        }
        outside.AddPendingLink(1, 7);
        for (int32_t id = 0; id < kObjects; ++id)
            ASSERT_TRUE(objects.List()[size_t(id)]->FindInLinkRow(id % 2, 1000 + id)) << id;
        kept = objects.Adopt(0);
        objects.Adopt(1).reset();
    }
    EXPECT_TRUE(kept->LinkRows().empty());
    kept->AddPendingLink(0, 9);
    EXPECT_TRUE(kept->FindInLinkRow(0, 9));
    EXPECT_TRUE(outside.FindInLinkRow(1, 7));
    // Reading the rows of an object that has none finds none and takes nothing.
    const CScoreObject none(kTagMeasure, 2);
    EXPECT_TRUE(none.LinkRows().empty());
}

// Once its record is read an object's rows are packed: they read the same (short rows, long rows, empty
// ones, across the store's blocks), a change makes them the object's own again, and an object destroyed
// before the store or kept after it is left sound.
TEST(LoadIndexTest, PackedRowsReadAsTheyWereWritten) {
    constexpr int32_t kObjects = 3000; // more than one block of packed rows
    constexpr int32_t kLongest = 40;   // past a row's inline ids
    std::unique_ptr<CScoreObject> kept;
    {
        CLoadedObjects objects;
        const CPendingLinkScope scope(objects.LinkStore());
        for (int32_t id = 0; id < kObjects; ++id) {
            objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, id));
            CPendingLinks& rows = objects.List().back()->PendingLinks();
            rows.resize(3);
            rows[0] = {id};
            rows[2].assign(size_t(id % kLongest), 5000 + id);
            objects.LinkStore().Pack(*objects.List().back());
        }
        for (int32_t id = 0; id < kObjects; ++id) {
            const CLinkRowsView rows = objects.List()[size_t(id)]->LinkRows();
            ASSERT_EQ(rows.size(), 3u) << id;
            ASSERT_EQ(rows[0].size(), 1u) << id;
            EXPECT_EQ(rows[0][0], id);
            EXPECT_TRUE(rows[1].empty()) << id;
            ASSERT_EQ(rows[2].size(), size_t(id % kLongest)) << id;
            EXPECT_TRUE(
                std::all_of(rows[2].begin(), rows[2].end(), [id](int32_t v) { return v == 5000 + id; }));
        }
        CScoreObject& changed = *objects.List()[5];
        changed.AddPendingLink(1, 77);
        EXPECT_TRUE(changed.FindInLinkRow(1, 77));
        EXPECT_TRUE(changed.FindInLinkRow(0, 5));
        EXPECT_EQ(changed.LinkRows()[2].size(), 5u);
        kept = objects.Adopt(7);
        objects.Adopt(8).reset();
    }
    EXPECT_TRUE(kept->LinkRows().empty());
}

// A load lets go of its rows before it is done with its objects: every object, packed or holding a slot,
// reads none after, objects destroyed before or after are left sound, and the store serves a next load.
TEST(LoadIndexTest, ReleasedRowsLeaveEveryObjectSound) {
    constexpr int32_t kObjects = 3000;
    constexpr int32_t kIds = 40; // several blocks of packed rows, in mappings or (in a burst) in the heap
    for (const bool inBurst : {false, true}) {
        SCOPED_TRACE(inBurst ? "in a heap burst" : "outside a burst");
        std::optional<platform::HeapBurst> burst;
        if (inBurst)
            burst.emplace(platform::HeapBurst::kMinBytes);
        CLoadedObjects objects;
        {
            const CPendingLinkScope scope(objects.LinkStore());
            for (int32_t id = 0; id < kObjects; ++id) {
                objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, id));
                for (int32_t k = 0; k < kIds; ++k)
                    objects.List().back()->AddPendingLink(0, 1000 + id + k);
                if (id % 3 != 0) // a third keep their slots
                    objects.LinkStore().Pack(*objects.List().back());
            }
            objects.LinkStore().TrimPacked();
            for (int32_t id = 0; id < kObjects; ++id)
                ASSERT_TRUE(objects.List()[size_t(id)]->FindInLinkRow(0, 1000 + id + kIds - 1)) << id;
            objects.Adopt(4).reset();
            objects.ReleaseLinkRows();
            EXPECT_TRUE(objects.ReadIds().empty());
            for (int32_t id = 0; id < kObjects; ++id) {
                if (id != 4) {
                    ASSERT_TRUE(objects.List()[size_t(id)]->LinkRows().empty()) << id;
                }
            }
            objects.Adopt(5).reset();
            objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, kObjects));
            objects.List().back()->AddPendingLink(1, 42);
            objects.LinkStore().Pack(*objects.List().back());
        }
        EXPECT_TRUE(objects.List().back()->FindInLinkRow(1, 42));
    }
}

// Packed rows keep short lengths in the head word and longer ones a word each: every shape reads back as it
// was written, row by row and id by id, at and beyond the short bound, with every row count, empty rows,
// the widest row a record can hold and rows longer than a block of the store; and the store still finds
// each record's owner when it lets go of them.
TEST(LoadIndexTest, PackedRowsKeepEveryShape) {
    constexpr size_t kShort = CLinkRowsView::kShortRowIds;
    const std::vector<std::vector<size_t>> shapes = {
        {},
        {0},
        {0, 0, 0, 0},
        {1},
        {kShort},
        {kShort + 1},
        {kShort, kShort, kShort, kShort},
        {kShort, 0, kShort + 1, 2},
        {3, 1, 0, 5},
        {0, kShort + 1},
        {UINT16_MAX},         // the widest row a record's count gives
        {size_t{1} << 17, 1}, // longer than a block of the store
        {2, 1, 1, 0},
    };
    constexpr int kRounds = 400; // enough short records to fill several blocks
    CLoadedObjects objects;
    const CPendingLinkScope scope(objects.LinkStore());
    std::vector<std::vector<std::vector<int32_t>>> written;
    int32_t id = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Rows packed after the store gave back its room beyond the last rows read as well.
        if (round % 100 == 1)
            objects.LinkStore().TrimPacked();
        for (const auto& shape : shapes) {
            if (round > 0 && std::accumulate(shape.begin(), shape.end(), size_t{0}) > 4 * kShort)
                continue; // the widest rows once
            objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, id));
            CPendingLinks& rows = objects.List().back()->PendingLinks();
            rows.resize(shape.size());
            std::vector<std::vector<int32_t>> expected;
            for (size_t r = 0; r < shape.size(); ++r) {
                expected.emplace_back();
                for (size_t k = 0; k < shape[r]; ++k) {
                    // Ids on either side of the record's own, the far ends of the range among them.
                    const int32_t value = k % 7 == 0   ? INT32_MIN + int32_t(k)
                                          : k % 7 == 1 ? INT32_MAX - int32_t(r)
                                                       : id + int32_t(k) - 3;
                    rows[r].push_back(value);
                    expected.back().push_back(value);
                }
            }
            objects.LinkStore().Pack(*objects.List().back());
            written.push_back(std::move(expected));
            ++id;
        }
    }
    objects.LinkStore().TrimPacked();
    for (size_t i = 0; i < written.size(); ++i) {
        const CLinkRowsView rows = objects.List()[i]->LinkRows();
        const auto& expected = written[i];
        ASSERT_EQ(rows.size(), expected.size()) << i;
        std::vector<int32_t> all;
        for (size_t r = 0; r < expected.size(); ++r) {
            ASSERT_TRUE(std::equal(rows[r].begin(), rows[r].end(), expected[r].begin(), expected[r].end()))
                << i << " row " << r;
            all.insert(all.end(), expected[r].begin(), expected[r].end());
        }
        EXPECT_THROW(rows.at(expected.size()), std::out_of_range);
        std::vector<int32_t> walked;
        rows.ForEachId([&walked](int32_t v) { walked.push_back(v); });
        ASSERT_EQ(walked, all) << i;
    }
    // Owners destroyed among the others: letting go must pass over them and reach the rest.
    for (size_t i = 3; i < written.size(); i += 5)
        objects.Adopt(i).reset();
    objects.ReleaseLinkRows();
    for (size_t i = 0; i < written.size(); ++i) {
        if (i < 3 || (i - 3) % 5 != 0) {
            ASSERT_TRUE(objects.List()[i]->LinkRows().empty()) << i;
        }
    }
}

// Rows read whole and set at once read back as the same rows held in a slot and packed, for every shape a
// record gives; outside a load, or for an object that holds a slot already, they become the object's own rows
// in place of any it had.
TEST(LoadIndexTest, RowsSetWholeReadAsRowsPacked) {
    constexpr size_t kShort = CLinkRowsView::kShortRowIds;
    const std::vector<std::vector<size_t>> shapes = {
        {}, {0}, {1}, {0, 0, 0, 0}, {1, 4, 0}, {kShort}, {kShort + 1, 1}, {1, 0, 5, kShort + 2},
    };
    const auto rowsOf = [](const std::vector<size_t>& shape, int32_t id) {
        std::vector<CLinkRow> rows(shape.size());
        for (size_t r = 0; r < shape.size(); ++r)
            for (size_t k = 0; k < shape[r]; ++k)
                rows[r].push_back(k % 2 ? INT32_MIN + int32_t(k) : id * 1000 + int32_t(r * 100 + k));
        return rows;
    };
    const auto set = [](CScoreObject& object, const std::vector<CLinkRow>& rows) {
        std::vector<CLinkRowView> views(rows.begin(), rows.end());
        views.resize(4);
        switch (rows.size()) {
        case 0:
            object.SetReadRows({});
            break;
        case 1:
            object.SetReadRows({views[0]});
            break;
        case 2:
            object.SetReadRows({views[0], views[1]});
            break;
        case 3:
            object.SetReadRows({views[0], views[1], views[2]});
            break;
        default:
            object.SetReadRows({views[0], views[1], views[2], views[3]});
            break;
        }
    };
    const auto same = [](CLinkRowsView rows, const std::vector<CLinkRow>& expected) {
        if (rows.size() != expected.size())
            return false;
        for (size_t r = 0; r < expected.size(); ++r)
            if (!(rows[r] == CLinkRowView(expected[r])))
                return false;
        return true;
    };
    CLoadedObjects objects;
    {
        const CPendingLinkScope scope(objects.LinkStore());
        int32_t id = 0;
        for (const auto& shape : shapes) {
            const std::vector<CLinkRow> rows = rowsOf(shape, id);
            objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, id++));
            CScoreObject& packed = *objects.List().back();
            CPendingLinks& slot = packed.PendingLinks();
            slot.resize(rows.size());
            for (size_t r = 0; r < rows.size(); ++r)
                slot[r] = rows[r];
            objects.LinkStore().Pack(packed);
            objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, id++));
            CScoreObject& whole = *objects.List().back();
            set(whole, rows);
            EXPECT_TRUE(same(packed.LinkRows(), rows)) << id;
            EXPECT_TRUE(same(whole.LinkRows(), rows)) << id;
            // A change after unpacks them as it unpacks rows packed from a slot.
            whole.AddPendingLink(1, 77);
            EXPECT_TRUE(whole.FindInLinkRow(1, 77)) << id;
            EXPECT_EQ(whole.LinkRows().size(), std::max<size_t>(rows.size(), 2)) << id;
            // An object holding a slot takes the rows into it, dropping what it held.
            objects.Append(std::make_unique<CLinkProbe>(kTagMeasure, id++));
            CScoreObject& holding = *objects.List().back();
            holding.PendingLinks().resize(4);
            holding.AddPendingLink(0, 5);
            set(holding, rows);
            EXPECT_TRUE(same(holding.LinkRows(), rows)) << id;
            objects.LinkStore().Pack(holding);
            EXPECT_TRUE(same(holding.LinkRows(), rows)) << id;
        }
    }
    // Outside a load the object holds them itself, as its own rows.
    for (const auto& shape : shapes) {
        const std::vector<CLinkRow> rows = rowsOf(shape, 3);
        CLinkProbe alone(kTagMeasure, 3);
        alone.PendingLinks().resize(4);
        alone.AddPendingLink(1, 9);
        set(alone, rows);
        EXPECT_TRUE(same(alone.LinkRows(), rows));
        ASSERT_EQ(alone.PendingLinks().size(), rows.size());
    }
    EXPECT_THROW(CLinkProbe(kTagMeasure, 1).SetReadRows({{}, {}, {}, {}, {}}), std::length_error);
}

// Packed rows name no owner: the list lets go of them for every object still holding them, whether it is
// still the list's, was handed over alone (its rows read on while the load lasts), went with the tree, or
// was destroyed before; in file order or sorted, with the rows let go of before the list or with it.
TEST(LoadIndexTest, PackedRowsGoWithEveryHandOver) {
    enum class Fate { Owned, Adopted, AdoptedAndDestroyed, DestroyedItself, InTree };
    constexpr Fate kFates[] = {Fate::Owned, Fate::Adopted, Fate::AdoptedAndDestroyed, Fate::DestroyedItself,
                               Fate::InTree};
    constexpr size_t kObjects = 40;
    for (const bool sorted : {false, true}) {
        for (const bool releasedFirst : {false, true}) {
            SCOPED_TRACE(std::string(sorted ? "sorted" : "in file order") +
                         (releasedFirst ? ", rows let go of first" : ", rows gone with the list"));
            int destroyed = 0;
            std::vector<std::unique_ptr<CScoreObject>> kept;
            {
                CLoadedObjects objects;
                const CPendingLinkScope scope(objects.LinkStore());
                for (size_t i = 0; i < kObjects; ++i) {
                    const auto id = static_cast<int32_t>(i);
                    objects.Append(
                        std::make_unique<CCounted>(id, destroyed, i % 2 ? kTagMeasure : kTagStaff));
                    objects.List().back()->AddPendingLink(0, 1000 + id);
                    objects.LinkStore().Pack(*objects.List().back());
                }
                if (sorted)
                    objects.SortByKind();
                CListingRoot root;
                CScoreObjectList owned;
                for (size_t i = 0; i < kObjects; ++i) {
                    const int32_t id = objects.List()[i]->GetId();
                    switch (kFates[i % std::size(kFates)]) {
                    case Fate::Owned:
                        owned.push_back(objects.List()[i]);
                        break;
                    case Fate::Adopted:
                        kept.push_back(objects.Adopt(i));
                        EXPECT_TRUE(kept.back()->FindInLinkRow(0, 1000 + id)) << id;
                        break;
                    case Fate::AdoptedAndDestroyed:
                        objects.Adopt(i).reset();
                        break;
                    case Fate::DestroyedItself:
                        delete objects.List()[i];
                        objects.Forget(i);
                        break;
                    case Fate::InTree:
                        root.listed.push_back(objects.List()[i]);
                        break;
                    }
                }
                if (releasedFirst) {
                    objects.ReleaseLinkRows();
                    for (const CScoreObjectList* list : {&owned, &root.listed})
                        for (CScoreObject* object : *list)
                            EXPECT_TRUE(object->LinkRows().empty()) << object->GetId();
                    for (const auto& object : kept)
                        EXPECT_TRUE(object->LinkRows().empty()) << object->GetId();
                } else {
                    for (CScoreObject* object : root.listed)
                        EXPECT_TRUE(object->FindInLinkRow(0, 1000 + object->GetId())) << object->GetId();
                }
                objects.AdoptReachable(root);
                for (CScoreObject* object : root.listed) {
                    EXPECT_TRUE(object->LinkRows().empty()) << object->GetId();
                    kept.emplace_back(object);
                }
                EXPECT_EQ(destroyed, 3 * int(kObjects / std::size(kFates))); // the owned ones among them
            }
            for (const auto& object : kept)
                EXPECT_TRUE(object->LinkRows().empty()) << object->GetId();
            kept.clear();
            EXPECT_EQ(destroyed, int(kObjects));
        }
    }
}

// Each pass takes a token of its own, so a mark left by an earlier pass never counts in a later one.
TEST(LoadIndexTest, EachPassMarksAfresh) {
    CScoreObject object(kTagMeasure, 1);
    const uint32_t first = CScoreObject::NewMarkToken();
    const uint32_t second = CScoreObject::NewMarkToken();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_FALSE(object.HasMark(first));
    object.SetMark(first);
    EXPECT_TRUE(object.HasMark(first));
    EXPECT_FALSE(object.HasMark(second));
}

TEST(LoadIndexTest, LinkRowPlacesGiveTheFirstPlace) {
    CLinkRowPlaces places;
    CLinkRow row{40, 10, 40, 30, 10};
    EXPECT_EQ(places.FirstPlace(row, 40), 0);
    EXPECT_EQ(places.FirstPlace(row, 10), 1);
    EXPECT_EQ(places.FirstPlace(row, 30), 3);
    EXPECT_EQ(places.FirstPlace(row, 20), -1);
    // A row that grew is looked up afresh; a cleared one is rebuilt from the row it is given next.
    row.push_back(20);
    EXPECT_EQ(places.FirstPlace(row, 20), 5);
    places.Clear();
    const CLinkRow other{7, 8, 9, 10, 11, 12};
    EXPECT_EQ(places.FirstPlace(other, 10), 3);
    EXPECT_EQ(places.FirstPlace({}, 10), -1);
}

} // namespace

// Rows keep short id lists inside the object and grow onto the heap; copies and moves keep every id.
TEST(LoadIndexTest, LinkRowsBehaveAsVectorsAcrossTheInlineBound) {
    CLinkRow row;
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= 20; ++id) {
        row.push_back(id);
        expected.push_back(id);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.begin(), expected.end())) << id;
    }
    CLinkRow copy = row;
    CLinkRow moved = std::move(row);
    EXPECT_EQ(copy, moved);
    EXPECT_TRUE(row.empty());
    row = {5, 6};
    moved = row;
    EXPECT_EQ(moved, (CLinkRow{5, 6}));
    moved.resize(9, 7);
    EXPECT_EQ(moved.back(), 7);
    moved.resize(1);
    EXPECT_EQ(moved, (CLinkRow{5}));
    EXPECT_THROW(moved.at(1), std::out_of_range);

    CPendingLinks rows;
    rows.assign(3, {});
    rows[2] = copy;
    rows[0].push_back(4);
    CPendingLinks other = rows;
    EXPECT_EQ(other[2], copy);
    // Rows beyond a smaller size are gone: growing again gives empty rows.
    rows.resize(1);
    rows.resize(3);
    EXPECT_TRUE(rows[2].empty());
    EXPECT_EQ(rows[0], (CLinkRow{4}));
    rows.assign(2, rows[0]);
    EXPECT_EQ(rows[1], (CLinkRow{4}));
    EXPECT_THROW(rows.resize(CPendingLinks::kMaxRows + 1), std::length_error);
    EXPECT_THROW(rows.at(2), std::out_of_range);
}
