#pragma once
// Which barline types open or close a repeated section, by name, for everything that walks repeats: the
// play order, the line layout, the barline's own drawing decisions.
#include "notation/BarlineChunk.h"

namespace barlinekind {

// The types whose right side opens a repeated section (drawn as a left repeat at a line start).
constexpr bool BeginsRepeat(int type) {
    return type == CBarlineChunk::kLeftRepeat || type == CBarlineChunk::kDoubleRepeat ||
           type == CBarlineChunk::kLeftRepeatAfterDouble || type == CBarlineChunk::kLeftRepeatAfterEnding;
}

// The types whose left side closes a repeated section.
constexpr bool EndsRepeat(int type) {
    return type == CBarlineChunk::kRightRepeat || type == CBarlineChunk::kDoubleRepeat;
}

// The types that carry repeat dots on either side.
constexpr bool IsRepeat(int type) {
    return BeginsRepeat(type) || EndsRepeat(type);
}

// The types whose left side, the end of the measure before, is two thin lines.
constexpr bool EndsWithThinDouble(int type) {
    return type == CBarlineChunk::kDouble || type == CBarlineChunk::kLeftRepeatAfterDouble;
}

// The types whose left side, the end of the measure before, is a thin line and a thick one.
constexpr bool EndsWithThinThick(int type) {
    return type == CBarlineChunk::kEnding || type == CBarlineChunk::kRightRepeat ||
           type == CBarlineChunk::kDoubleRepeat || type == CBarlineChunk::kLeftRepeatAfterEnding;
}

} // namespace barlinekind
