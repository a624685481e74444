#pragma once
// A ring of five-field records shared by one writer and one reader on different threads, without locks.
// The writer owns `head`, the reader moves `tail` with a compare-and-swap, so that the writer's Clear (which
// moves `tail` up to `head`) and a concurrent read cannot both win: a read that loses the race is dropped.
// Fields are atomics, so a record overwritten while a losing reader copies it is never a data race.
#include "timerlib/bvtimer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

struct BvTimerBuffer {
public:
    explicit BvTimerBuffer(uint32_t capacity);

    uint32_t Capacity() const { return capacity; }
    bool IsFull() const;
    bool IsEmpty() const;
    // Writer side.
    bool Put(const BvTimerRecord& record);
    void Clear();
    int32_t LastPutTime() const { return lastPutTime.load(std::memory_order_relaxed); }
    bool LastPut(BvTimerRecord& out) const;
    // Reader side.
    bool Peek(BvTimerRecord& out) const;
    bool Take(BvTimerRecord& out);

    // Direction of reading: 1 forward, -1 backward.
    std::atomic<int32_t> direction{1};
    // Whether a message of each kind is waiting in the program's queue; the program re-arms with 0.
    std::atomic<int32_t> pendingPeriod{0};
    std::atomic<int32_t> pendingTaken{0};
    std::atomic<int32_t> pendingInput{0};

private:
    struct Slot {
        std::array<std::atomic<uint32_t>, 5> fields;
    };
    static void Load(const Slot& slot, BvTimerRecord& out);

    const uint32_t capacity;
    std::unique_ptr<Slot[]> ring;  // not "slots": Qt defines that word as a macro
    std::atomic<uint32_t> head{0}; // next index to write, counts up and wraps modulo 2^32
    std::atomic<uint32_t> tail{0}; // next index to read
    std::atomic<int32_t> lastPutTime{0};
};
