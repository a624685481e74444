#pragma once
// Fresh object ids. A document owns one counter that holds the last id given out (0 at first), shared
// by every recorder and assigner of that document; recognition threads may share one, so it is atomic.
#include "score/ScoreObject.h"

#include <atomic>
#include <cstdint>

using CIdCounter = std::atomic<int32_t>;

// Adds 1 to the counter and returns the new value, in one atomic step.
inline int32_t TakeNextId(CIdCounter& counter) {
    return counter.fetch_add(1) + 1;
}

class CIdAssigner {
public:
    CIdAssigner() = default;
    explicit CIdAssigner(CIdCounter* counter) : counter(counter) {}

    void SetCounter(CIdCounter* newCounter) { counter = newCounter; }
    // Gives every object of the list, in order, a fresh id from the counter.
    void AssignNewIds(const CScoreObjectList& list);

private:
    CIdCounter* counter = nullptr;
};
