#include "notation/BarlineChunk.h"
#include "notation/SymbolFilters.h"
#include "score/BlockStaffRow.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "tests/notation/SpanFixture.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordPoolTest, TakesFromTheTopAndGrowsByAThousand) {
    CHitRectPool pool;
    EXPECT_EQ(pool.GetCount(), 1000);
    EXPECT_EQ(pool.Take(), 999);
    EXPECT_EQ(pool.Take(), 998);
    for (int i = 2; i < 1000; ++i)
        pool.Take();
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(pool.Take(), 1999);
    EXPECT_EQ(pool.GetCount(), 2000);
    // Growing below the count changes nothing.
    pool.Grow(10);
    EXPECT_EQ(pool.GetCount(), 2000);
}

TEST(RecordPoolTest, ReleasedIndexComesBackOnceAndRecordsKeepTheirIndexesWhenTheyMove) {
    CHitRectPool pool(2);
    int32_t first = pool.Take();
    pool.Get(first).Set(nullptr, 10, 50, 2, 20, 7);
    EXPECT_EQ(pool.Get(first).pool, &pool);
    pool.Release(first);
    pool.Release(first); // a second release must not free the index twice
    EXPECT_FALSE(pool.Get(first).IsInUse());
    EXPECT_EQ(pool.Take(), first);
    EXPECT_EQ(pool.Take(), 0);
    EXPECT_EQ(pool.Take(), 1001);
    EXPECT_EQ(pool.Get(first).index, first);
    EXPECT_EQ(pool.GetFreeCount(), 999);
}

TEST(HitRectTest, SetNormalisesTheCorners) {
    CHitRectPool pool(1);
    CHitRect& rect = pool.Get(pool.Take());
    rect.Set(nullptr, 10, 50, 2, 20, 7);
    EXPECT_EQ(rect.left, 2);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 10);
    EXPECT_EQ(rect.bottom, 50);
    EXPECT_EQ(rect.value, 7);
    EXPECT_EQ(rect.flags, 0u);
}

TEST(HitRectTest, OverlapsAndIsAbove) {
    CHitRect body;
    body.SetGeometry(nullptr, 0, 0, 100, 40, 0);
    struct Case {
        int32_t l, t, r, b;
        bool overlaps;
    };
    for (const Case& c : {Case{90, 30, 130, 50, true},   // centre (110, 40) within half a width of the edge
                          Case{120, 0, 140, 40, false},  // centre 130 beyond 100 + 10
                          Case{40, 60, 60, 100, false},  // centre 80 beyond 40 + 20
                          Case{40, 40, 60, 80, true}}) { // centre 60 exactly at 40 + 20
        CHitRect other;
        other.SetGeometry(nullptr, c.l, c.t, c.r, c.b, 0);
        EXPECT_EQ(body.Overlaps(other), c.overlaps) << c.l << "," << c.t << "," << c.r << "," << c.b;
    }
    EXPECT_TRUE(body.IsAbove(21));
    EXPECT_FALSE(body.IsAbove(20));
}

TEST(HandleRecordTest, RelinkingAPartnerUnlinksTheEarlierOne) {
    CHandlePool pool;
    int32_t a = pool.Take(), b = pool.Take(), c = pool.Take();
    EXPECT_EQ(pool.Get(a).partner, -1);
    pool.Get(a).LinkPartner(b);
    EXPECT_EQ(pool.Get(a).GetPartner(), &pool.Get(b));
    EXPECT_EQ(pool.Get(b).partner, a);
    pool.Get(a).LinkPartner(c);
    EXPECT_EQ(pool.Get(b).partner, -1);
    EXPECT_EQ(pool.Get(a).partner, c);
    EXPECT_EQ(pool.Get(c).partner, a);
    // c's new partner b takes it away from a.
    pool.Get(b).LinkPartner(c);
    EXPECT_EQ(pool.Get(a).partner, -1);
    pool.Get(b).LinkPartner(-1);
    EXPECT_EQ(pool.Get(b).partner, -1);
    EXPECT_EQ(pool.Get(c).partner, -1);
}

TEST(HandleRecordTest, DetachClearsThePartnersSideOnly) {
    CHandlePool pool;
    int32_t a = pool.Take(), b = pool.Take();
    pool.Get(a).Attach(5, 6, 3, nullptr, 5);
    pool.Get(a).LinkPartner(b);
    pool.Get(a).Detach();
    EXPECT_EQ(pool.Get(b).partner, -1);
    EXPECT_EQ(pool.Get(a).partner, b);
    // b pairs anew with c; a's one-sided index to b must not let a relink break that pair.
    int32_t c = pool.Take(), d = pool.Take();
    pool.Get(b).LinkPartner(c);
    pool.Get(a).LinkPartner(d);
    EXPECT_EQ(pool.Get(b).partner, c);
    EXPECT_EQ(pool.Get(c).partner, b);
    EXPECT_EQ(pool.Get(a).partner, d);
    // The same when the handle taken over holds the stale index: d still names a, which pairs with e.
    int32_t e = pool.Take();
    pool.Get(d).Detach();
    pool.Get(a).LinkPartner(e);
    pool.Get(c).LinkPartner(d);
    EXPECT_EQ(pool.Get(a).partner, e);
    EXPECT_EQ(pool.Get(e).partner, a);
    EXPECT_EQ(pool.Get(c).partner, d);
    EXPECT_EQ(pool.Get(d).partner, c);
    EXPECT_EQ(pool.Get(b).partner, -1);
    pool.Release(a);
    EXPECT_EQ(pool.Get(pool.Take()).partner, -1) << "a retaken handle starts without partner";
}

} // namespace

namespace {

// A rectangle asks its chunk and its row: the filter, the staff space, the handles (none for a barline of an
// ossia row).
TEST(HitRectTest, AsksItsChunkAndItsRow) {
    CHitRectPool rects(4);
    CHandlePool handles(4);
    spanfix::SpanDocument doc(1);
    CBarlineChunk barline(doc.Direct().NextObjectId());
    CBlockStaffRow row(doc.Staff(), nullptr, CLayoutPools{});
    row.AddMeasure(doc.Measure(0));
    CHitRect& rect = rects.Get(rects.Take());
    EXPECT_FALSE(rect.MatchesFilter(0, 0, symfilter::kPickAlways));
    EXPECT_EQ(rect.GetRowStaffSpace(), CMeasure::kDefaultStaffSpace);
    rect.SetGeometry(&barline, 0, 0x800000, 100, 0x801000, 50);
    rect.SetRow(&row);
    EXPECT_TRUE(rect.MatchesFilter(0, 0, symfilter::kPickAlways));
    EXPECT_EQ(rect.GetRowStaffSpace(), row.GetStaffSpace());

    std::vector<int32_t> list;
    rect.AddHandles(&handles, list);
    EXPECT_EQ(list.size(), 1u);
    doc.Staff()->SetOssiaKind(CStaff::kOssiaTop);
    rect.AddHandles(&handles, list);
    EXPECT_EQ(list.size(), 1u);
    doc.Staff()->SetOssiaKind(CStaff::kRegular);
    rect.row = nullptr;
}

} // namespace
