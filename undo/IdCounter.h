#pragma once
// Fresh object ids. A document owns one counter that holds the last id given out (0 at first), shared by
// every recorder and assigner of that document; recognition threads may share one, so it is atomic.
#include <atomic>
#include <cstdint>

using CIdCounter = std::atomic<int32_t>;

// Adds 1 to the counter and returns the new value, in one atomic step.
inline int32_t TakeNextId(CIdCounter& counter) {
    return counter.fetch_add(1) + 1;
}
