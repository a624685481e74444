// A burst of small allocations grows the main heap once, ahead of them; small bursts and workers' heaps are
// left alone.
#include "platform/HeapBurst.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::HeapBurst;

namespace {

// AddressSanitizer hands out blocks from its own allocator, which has no heap at the program break: there
// no burst can grow anything, and none is active.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBreakHeap = false;
#else
constexpr bool kBreakHeap = true;
#endif

uintptr_t Break() {
    return reinterpret_cast<uintptr_t>(sbrk(0));
}

} // namespace

TEST(HeapBurst, ALargeBurstGrowsTheMainHeapOnceAhead) {
    constexpr size_t kBlock = 1024;
    const uintptr_t before = Break();
    const HeapBurst burst(HeapBurst::kMinBytes);
    EXPECT_EQ(burst.Active(), kBreakHeap);
    if (!kBreakHeap)
        return;
    const uintptr_t grown = Break();
    EXPECT_GE(grown - before, HeapBurst::kMinBytes);
    // Half the burst in small blocks fits in what was grown: the heap does not grow again.
    std::vector<void*> blocks;
    for (size_t taken = 0; taken < HeapBurst::kMinBytes / 2; taken += kBlock)
        blocks.push_back(std::malloc(kBlock));
    EXPECT_EQ(Break(), grown);
    for (void* block : blocks)
        std::free(block);
}

TEST(HeapBurst, SmallBurstsAndWorkersLeaveTheHeapAlone) {
    const uintptr_t before = Break();
    {
        const HeapBurst small(HeapBurst::kMinBytes - 1);
        EXPECT_FALSE(small.Active());
        EXPECT_EQ(Break(), before);
    }
    // A worker allocates from a heap of its own, which cannot be grown ahead.
    bool active = true;
    std::thread worker([&active] {
        std::free(std::malloc(64));
        active = HeapBurst(HeapBurst::kMinBytes).Active();
    });
    worker.join();
    EXPECT_FALSE(active);
}
