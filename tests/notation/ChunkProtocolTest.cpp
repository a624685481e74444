/*
 * Checks that chunks and their pooled hit rectangles and handles stay linked from both sides, and
 * that a chunk writes its own record before its children's. Binding a record to a chunk puts its
 * index in the chunk's list; destroying the chunk or releasing the record undoes both sides. The
 * pools are declared before the chunks because a chunk's destructor hands its records back to
 * them.
 */
#include "notation/Chunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kTestTag = 0x74657374; // 'test'

class CTestChunk : public CChunk {
public:
    explicit CTestChunk(int32_t id, std::vector<std::unique_ptr<CTestChunk>> children = {})
        : CChunk(kTestTag, id), children_(std::move(children)) {}
    // The body ignores the selection flag and is always four bytes, which keeps the record size
    // predictable.
    void WriteZazBody(CZazWriter& writer, bool) const override { writer.WriteInt(0xAABBCCDD, 4); }
    // Children go out through WriteZaz as complete records with their own headers, not as part of
    // this chunk's body.
    void WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const override {
        for (const auto& child : children_)
            child->WriteZaz(writer, selectionOnly);
    }

private:
    std::vector<std::unique_ptr<CTestChunk>> children_;
};

TEST(ChunkProtocol, DestroyingAChunkReturnsEveryRecordToItsPool) {
    CHitRectPool rects(10);
    CHandlePool handles(10);
    const int32_t freeRects = rects.GetFreeCount();
    const int32_t freeHandles = handles.GetFreeCount();
    std::vector<int32_t> rectIndexes;
    std::vector<int32_t> handleIndexes;
    {
        // The inner scope runs the destructor before the free counts are compared.
        CTestChunk chunk(7);
        for (int i = 0; i < 3; ++i) {
            int32_t r = rects.Take();
            rects.Get(r).Set(&chunk, 0, 0, 10, 10, 0);
            rectIndexes.push_back(r);
            int32_t h = handles.Take();
            handles.Get(h).Attach(1, 2, 3, &chunk, 5);
            handleIndexes.push_back(h);
        }
        EXPECT_EQ(chunk.HitRectIndexes(), rectIndexes);
        EXPECT_EQ(chunk.HandleIndexes(), handleIndexes);
        EXPECT_EQ(chunk.GetFirstHitRect(), &rects.Get(rectIndexes[0]));
    }
    EXPECT_EQ(rects.GetFreeCount(), freeRects);
    EXPECT_EQ(handles.GetFreeCount(), freeHandles);
    // A returned record must also drop its chunk pointer, which would otherwise point at a
    // destroyed object.
    for (int32_t r : rectIndexes)
        EXPECT_EQ(rects.Get(r).chunk, nullptr);
    for (int32_t h : handleIndexes)
        EXPECT_EQ(handles.Get(h).chunk, nullptr);
}

TEST(ChunkProtocol, RemovingAHitRectWithAndWithoutRelease) {
    CHitRectPool rects(10);
    CTestChunk chunk(7);
    int32_t kept = rects.Take();
    int32_t released = rects.Take();
    rects.Get(kept).Set(&chunk, 0, 0, 1, 1, 0);
    rects.Get(released).Set(&chunk, 0, 0, 1, 1, 0);
    const int32_t freeBefore = rects.GetFreeCount();

    // Without release the record only leaves the chunk; it stays taken, so the test has to hand it
    // back itself at the end.
    chunk.RemoveHitRect(kept, false);
    EXPECT_EQ(rects.Get(kept).chunk, nullptr);
    EXPECT_TRUE(rects.Get(kept).IsInUse());
    EXPECT_EQ(rects.GetFreeCount(), freeBefore);

    chunk.RemoveHitRect(released, true);
    EXPECT_FALSE(rects.Get(released).IsInUse());
    EXPECT_EQ(rects.GetFreeCount(), freeBefore + 1);
    EXPECT_TRUE(chunk.HitRectIndexes().empty());

    chunk.RemoveHitRect(kept, true); // no longer listed: nothing happens
    EXPECT_TRUE(rects.Get(kept).IsInUse());
    rects.Release(kept);
}

TEST(ChunkProtocol, ReleasingARecordFromThePoolLeavesTheChunk) {
    CHitRectPool rects(10);
    CTestChunk chunk(1);
    int32_t r = rects.Take();
    rects.Get(r).Set(&chunk, 0, 0, 1, 1, 0);
    rects.Release(r);
    EXPECT_TRUE(chunk.HitRectIndexes().empty());
    EXPECT_EQ(chunk.GetFirstHitRect(), nullptr);
}

TEST(ChunkProtocol, RecordLengthCoversTheBodyAndChildrenFollowIt) {
    std::vector<std::unique_ptr<CTestChunk>> children;
    children.push_back(std::make_unique<CTestChunk>(2));
    CTestChunk parent(1, std::move(children));
    CZazWriter writer;
    parent.WriteZaz(writer, false);
    const auto& bytes = writer.Bytes();
    // tag 4, length 2, id 4, body 4 = 14 bytes a record
    ASSERT_EQ(bytes.size(), 28u);
    // The length counts the whole record, tag and length field included, but not the child: 14
    // rather than 28.
    EXPECT_EQ((bytes[4] << 8) | bytes[5], 14); // big-endian, as the whole file
    // The child starts at 14, and its id takes offsets 6 to 9 of its record, low byte last.
    EXPECT_EQ(bytes[14 + 9], 2);               // the child's id ends the second record's header
}

TEST(ChunkProtocol, APlainChunkIsNeitherDeletableNorPickable) {
    CTestChunk chunk(1);
    EXPECT_FALSE(chunk.DeleteWithUndo(nullptr, nullptr));
    EXPECT_FALSE(chunk.MatchesFilter(nullptr, 0xFFFFFFFFu, 16400, 1));
    EXPECT_EQ(chunk.GetVoice(), -1);
    EXPECT_EQ(chunk.FindChild(1), nullptr);
}

} // namespace
