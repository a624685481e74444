#include "midi/MidiPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BV_TEST_ASAN 1
#endif

namespace {

// The pool runs in every build, the sanitizer build included: a freed block is the next one of its size.
TEST(MidiPool, ReusesAFreedBlockOfItsSizeAndKeepsSizesApart) {
    void* small = midipool::Allocate(26);
    void* large = midipool::Allocate(200);
    std::memset(small, 0xAB, 26);
    std::memset(large, 0xCD, 200);
    midipool::Release(small, 26);
    midipool::Release(large, 200);
    // 25 to 32 bytes share one size class; 200 is in another.
    void* again = midipool::Allocate(32);
    EXPECT_EQ(again, small);
    void* other = midipool::Allocate(200);
    EXPECT_EQ(other, large);
    midipool::Release(again, 32);
    midipool::Release(other, 200);
}

TEST(MidiPool, BlocksHandedOutAtOnceAreDistinctAndWritableWhole) {
    constexpr int kBlocks = 5000;
    std::vector<void*> blocks;
    std::set<void*> seen;
    for (int i = 0; i < kBlocks; ++i) {
        const std::size_t size = std::size_t(1 + i % 600);
        void* block = midipool::Allocate(size);
        std::memset(block, i & 0xFF, size);
        blocks.push_back(block);
        seen.insert(block);
    }
    EXPECT_EQ(seen.size(), std::size_t(kBlocks));
    for (int i = 0; i < kBlocks; ++i)
        midipool::Release(blocks[size_t(i)], std::size_t(1 + i % 600));
}

// Blocks a thread freed before it ended serve the next thread, and blocks freed on another thread than
// the one that took them are reused too.
TEST(MidiPool, BlocksOutliveTheThreadThatFreedThem) {
    std::vector<void*> taken;
    std::thread first([&] {
        for (int i = 0; i < 100; ++i)
            taken.push_back(midipool::Allocate(48));
    });
    first.join();
    std::set<void*> freed(taken.begin(), taken.end());
    std::thread second([&] {
        for (void* block : taken)
            midipool::Release(block, 48);
    });
    second.join();
    std::thread third([&] {
        void* block = midipool::Allocate(48);
        EXPECT_EQ(freed.count(block), 1u);
        midipool::Release(block, 48);
    });
    third.join();
}

#ifdef BV_TEST_ASAN
// The sanitizer still sees a use of a freed block, though the pool keeps its memory.
TEST(MidiPoolDeathTest, AUseAfterReleaseIsFoundByTheSanitizer) {
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile uint8_t*>(midipool::Allocate(64));
            block[0] = 1;
            midipool::Release(const_cast<uint8_t*>(block), 64);
            block[8] = 2;
        },
        "use-after-poison");
}

TEST(MidiPoolDeathTest, AWritePastAnObjectIsFoundByTheSanitizer) {
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile uint8_t*>(midipool::Allocate(480));
            block[480] = 1;
        },
        "use-after-poison");
}
#endif

} // namespace
