/*
 * Fills in and applies the undoable value changes. Each constructor stores the path to the span,
 * the new value and the value the span has at that moment, so an operation must be built before
 * the change it describes. Apply writes a given value through the span's setters, whichever of the
 * two values it is.
 */
#include "notation/ExpressionSpanOperations.h"

#include "notation/AccelerandoChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/TrillChunk.h"

COpAccelBeginEndValues::COpAccelBeginEndValues(CAccelerandoChunkData* data, int32_t begin, int32_t end) {
    SetPathFromData(data);
    newValue = {begin, end};
    if (data)
        oldValue = {data->GetBeginValue(), data->GetEndValue()};
}
void COpAccelBeginEndValues::Apply(CAccelerandoChunkData& data, const CSpanValuePair& values) {
    data.SetBeginValue(values.begin);
    data.SetEndValue(values.end);
}

COpDynamicsBeginEndVelocity::COpDynamicsBeginEndVelocity(CDynamicsChunkData* data, int32_t begin,
                                                         int32_t end) {
    SetPathFromData(data);
    newValue = {begin, end};
    // Without data the old pair stays at 0 and 0.
    if (data)
        oldValue = {data->GetBeginVelocity(), data->GetEndVelocity()};
}
void COpDynamicsBeginEndVelocity::Apply(CDynamicsChunkData& data, const CSpanValuePair& values) {
    // Each setter refreshes the MIDI side itself, so nothing more is needed here.
    data.SetBeginVelocity(values.begin);
    data.SetEndVelocity(values.end);
}

COpTrillChangeAccdt::COpTrillChangeAccdt(CTrillChunkData* data, int32_t accidental) {
    SetPathFromData(data);
    newValue = accidental;
    oldValue = data ? data->GetAccidental() : 0;
}
void COpTrillChangeAccdt::Apply(CTrillChunkData& data, int32_t accidental) {
    data.SetAccidental(accidental);
}

COpTrillChangeValue::COpTrillChangeValue(CTrillChunkData* data, int32_t level) {
    SetPathFromData(data);
    newValue = level;
    oldValue = data ? data->GetTrillLevelField() : 0;
}
void COpTrillChangeValue::Apply(CTrillChunkData& data, int32_t level) {
    data.SetTrillLevel(level);
}
