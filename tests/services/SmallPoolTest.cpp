#include "services/SmallPool.h"

#include "platform/HeapBurst.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool FilledWith(const void* block, std::size_t size, uint8_t value) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != value)
            return false;
    return true;
}

// Each size against the classes' edges (8-byte steps up to 1024, the heap beyond): a block is aligned to
// 16 when its class is a multiple of 16 bytes (8 otherwise) and writable whole, and a freed block serves the
// next request of its class, not of a neighbouring one.
TEST(SmallPool, SizesTakeTheirClassAndItsBlocksAgain) {
    struct Case {
        std::size_t size;
        std::size_t sameClass; // 0: none (served by the heap)
        std::size_t nextClass;
        std::size_t alignment;
    };
    const Case cases[] = {
        {0, 8, 9, 8},          {1, 8, 9, 8},          {8, 1, 9, 8},           {9, 16, 8, 16},
        {16, 9, 17, 16},       {17, 24, 16, 8},       {24, 17, 25, 8},        {25, 32, 24, 16},
        {1009, 1016, 1017, 8}, {1016, 1009, 1008, 8}, {1017, 1024, 1016, 16}, {1024, 1017, 1016, 16},
        {1025, 0, 1024, 16},   {4096, 0, 1024, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* block = smallpool::Allocate(c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
        std::memset(block, 0x5A, c.size);
        EXPECT_TRUE(FilledWith(block, c.size, 0x5A));
        smallpool::Release(block, c.size);
        if (!c.sameClass)
            continue;
        // A neighbouring class does not take the block; its own class does, whatever the size within it.
        void* other = smallpool::Allocate(c.nextClass);
        EXPECT_NE(other, block);
        void* again = smallpool::Allocate(c.sameClass);
        EXPECT_EQ(again, block);
        std::memset(again, 0xA5, c.sameClass);
        smallpool::Release(again, c.sameClass);
        smallpool::Release(other, c.nextClass);
    }
}

// Blocks of 24 and 32 bytes cut in turn from fresh memory: a 32-byte block starts on a 16-byte boundary,
// and a 24-byte block is cut with a second one beside it, which serves the next 24-byte request, so that
// no byte is skipped to reach a boundary. (A thread's memory comes in pieces of at least 1024 bytes
// starting on a boundary, and the rounds cut less than that.)
TEST(SmallPool, OddBlocksAreCutInPairsSoThatWideOnesStayAligned) {
    std::thread fresh([] {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            auto* narrow = static_cast<char*>(smallpool::Allocate(24));
            auto* wide = static_cast<char*>(smallpool::Allocate(32));
            auto* beside = static_cast<char*>(smallpool::Allocate(24));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(narrow) % 16, 0u);
            EXPECT_EQ(beside, narrow + 24);
            EXPECT_EQ(wide, narrow + 48);
            // Kept, so that the next round cuts fresh memory again, right after.
            EXPECT_EQ(smallpool::Allocate(48), wide + 32);
        }
    });
    fresh.join();
}

// Blocks taken on a worker and freed on this thread, round after round as a score is read on a worker and
// closed on the interface thread: the freed blocks serve the worker's next rounds, so the pool stops
// growing after the first few (this thread keeps up to two batches back, so the first rounds may cut more).
TEST(SmallPool, BlocksFreedOnAnotherThreadAreUsedAgainWithoutGrowth) {
    constexpr std::size_t kSize = 200;
    const std::size_t kBlocks = 5 * smallpool::BatchBlocks(kSize) + 7;
    std::size_t grownBy4 = 0;
    for (int round = 0; round < 12; ++round) {
        std::vector<void*> blocks;
        std::thread worker([&] {
            for (std::size_t i = 0; i < kBlocks; ++i) {
                blocks.push_back(smallpool::Allocate(kSize));
                std::memset(blocks.back(), int(i & 0xFF), kSize);
            }
        });
        worker.join();
        EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), kBlocks);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            ASSERT_TRUE(FilledWith(blocks[i], kSize, uint8_t(i & 0xFF)));
            smallpool::Release(blocks[i], kSize);
        }
        // This thread keeps at most two batches; the rest waits in the shared store.
        const smallpool::Stats stats = smallpool::GetStats(kSize);
        EXPECT_LE(stats.cachedBlocks, 2 * smallpool::BatchBlocks(kSize));
        EXPECT_GE(stats.cachedBlocks + stats.sharedBlocks, kBlocks);
        if (round == 4)
            grownBy4 = stats.slabBytes;
        if (round > 4) {
            EXPECT_EQ(stats.slabBytes, grownBy4) << "round " << round;
        }
    }
    // And this thread takes what it kept before it cuts anything new.
    const std::size_t before = smallpool::GetStats(kSize).slabBytes;
    std::vector<void*> mine;
    for (std::size_t i = 0; i < kBlocks; ++i)
        mine.push_back(smallpool::Allocate(kSize));
    EXPECT_EQ(smallpool::GetStats(kSize).slabBytes, before);
    for (void* block : mine)
        smallpool::Release(block, kSize);
}

// Threads take blocks of every class and hand them to each other to free, all at once: no block is handed
// out twice while in use (each carries its owner's mark until the other thread frees it).
TEST(SmallPool, ThreadsFreeingEachOthersBlocksNeverShareOne) {
    constexpr int kThreads = 4;
    constexpr int kBlocksEach = 20000;
    struct Handed {
        void* block;
        std::size_t size;
        uint8_t mark;
    };
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Handed> queues[kThreads];
    int finished = 0;
    bool intact = true;
    auto run = [&](int self) {
        const int peer = (self + 1) % kThreads;
        for (int i = 0; i < kBlocksEach; ++i) {
            const std::size_t size = std::size_t(1 + (i * 37 + self * 11) % 1100);
            const auto mark = uint8_t(self * 50 + i % 50);
            void* block = smallpool::Allocate(size);
            std::memset(block, mark, size);
            {
                std::lock_guard<std::mutex> guard(lock);
                queues[peer].push_back({block, size, mark});
            }
            ready.notify_all();
            // Free some of what the previous thread handed over, keeping many blocks in use meanwhile.
            std::deque<Handed> taken;
            {
                std::lock_guard<std::mutex> guard(lock);
                while (queues[self].size() > 500) {
                    taken.push_back(queues[self].front());
                    queues[self].pop_front();
                }
            }
            for (const Handed& h : taken) {
                if (!FilledWith(h.block, h.size, h.mark)) {
                    std::lock_guard<std::mutex> guard(lock);
                    intact = false;
                }
                smallpool::Release(h.block, h.size);
            }
        }
        std::unique_lock<std::mutex> guard(lock);
        ++finished;
        ready.notify_all();
        ready.wait(guard, [&] { return finished == kThreads; });
        for (const Handed& h : queues[self]) {
            intact &= FilledWith(h.block, h.size, h.mark);
            smallpool::Release(h.block, h.size);
        }
        queues[self].clear();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(run, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(intact);
}

// What a thread held when it ended goes to the shared store, and a block freed after that (by a late
// destructor) still lands in the pool.
TEST(SmallPool, AnEndingThreadHandsItsBlocksBack) {
    constexpr std::size_t kSize = 64;
    smallpool::Stats atEnd;
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 100; ++i)
            blocks.push_back(smallpool::Allocate(kSize));
        for (void* block : blocks)
            smallpool::Release(block, kSize);
        atEnd = smallpool::GetStats(kSize);
    });
    worker.join();
    EXPECT_GE(atEnd.cachedBlocks, 100u);
    EXPECT_EQ(smallpool::GetStats(kSize).sharedBlocks, atEnd.sharedBlocks + atEnd.cachedBlocks);
}

// During a large load the pool's new slabs come from the burst's grown heap (below the program break), so
// that the load fills one region; at other times they are mappings of their own. AddressSanitizer's pool
// takes its slabs from the sanitizer's heap, where no burst is active.
TEST(SmallPool, ABurstsSlabsComeFromItsHeap) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kBreakHeap = false;
#else
    constexpr bool kBreakHeap = true;
#endif
    constexpr std::size_t kSize = 1024;
    // More than one slab, and (in the burst) more than the first call freed, which the pool hands out
    // again first: the last block is cut from a slab made then.
    constexpr int kBlocks = 4096;
    const auto lastBlockBelowBreak = [&](int count) {
        std::vector<void*> blocks;
        for (int i = 0; i < count; ++i)
            blocks.push_back(smallpool::Allocate(kSize));
        const bool below = reinterpret_cast<uintptr_t>(blocks.back()) < reinterpret_cast<uintptr_t>(sbrk(0));
        for (void* block : blocks)
            smallpool::Release(block, kSize);
        return below;
    };
    EXPECT_FALSE(lastBlockBelowBreak(kBlocks));
    {
        const platform::HeapBurst burst(platform::HeapBurst::kMinBytes);
        EXPECT_EQ(lastBlockBelowBreak(2 * kBlocks), kBreakHeap);
    }
}

} // namespace
