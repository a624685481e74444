#pragma once
// Gives the objects of a list fresh ids from a document's counter.
#include "score/ScoreObject.h"
#include "undo/IdCounter.h"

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
