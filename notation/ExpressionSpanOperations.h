/*
 * Declares four small operations on top of CLongChunkValueOperation, which is given the
 * operation's own type, the span type and the value type. A derived class supplies only how the
 * old value is read, in its constructor, and how a value is written, in Apply. Begin and end
 * values travel as one pair, so they change in a single operation.
 */
#pragma once
// The undoable value changes of the accelerando, dynamics and trill spans.
#include "notation/LongChunkOperations.h"

#include <cstdint>

// Forward declarations suffice, because the span types appear here only as pointers, references
// and template arguments.
class CAccelerandoChunkData;
class CDynamicsChunkData;
class CTrillChunkData;

// A begin and an end value changed together (accelerando percentages, hairpin velocities).
struct CSpanValuePair {
    int32_t begin = 0;
    int32_t end = 0;
    // Two pairs are equal only when both begin and end match.
    friend bool operator==(const CSpanValuePair&, const CSpanValuePair&) = default;
};

class COpAccelBeginEndValues
    : public CLongChunkValueOperation<COpAccelBeginEndValues, CAccelerandoChunkData, CSpanValuePair> {
public:
    COpAccelBeginEndValues() = default;
    COpAccelBeginEndValues(CAccelerandoChunkData* data, int32_t begin, int32_t end);
    void Apply(CAccelerandoChunkData& data, const CSpanValuePair& values);
};

class COpDynamicsBeginEndVelocity
    : public CLongChunkValueOperation<COpDynamicsBeginEndVelocity, CDynamicsChunkData, CSpanValuePair> {
public:
    COpDynamicsBeginEndVelocity() = default;
    COpDynamicsBeginEndVelocity(CDynamicsChunkData* data, int32_t begin, int32_t end);
    void Apply(CDynamicsChunkData& data, const CSpanValuePair& values);
};

class COpTrillChangeAccdt : public CLongChunkValueOperation<COpTrillChangeAccdt, CTrillChunkData, int32_t> {
public:
    COpTrillChangeAccdt() = default;
    COpTrillChangeAccdt(CTrillChunkData* data, int32_t accidental);
    void Apply(CTrillChunkData& data, int32_t accidental);
};

class COpTrillChangeValue : public CLongChunkValueOperation<COpTrillChangeValue, CTrillChunkData, int32_t> {
public:
    COpTrillChangeValue() = default;
    COpTrillChangeValue(CTrillChunkData* data, int32_t level);
    void Apply(CTrillChunkData& data, int32_t level);
};
