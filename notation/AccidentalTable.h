#pragma once
// The accidental state of a staff in a measure: the alteration in effect (-2..+2) for each letter 0..6
// (C..B) in each octave 0..10. Key signatures fill it; vertical events carry it through the measure.
// Every event keeps two of them and the accidental pass copies both per event, so an entry is a byte.
#include <array>
#include <cstddef>
#include <cstdint>

using CAccidentalTable = std::array<int8_t, 77>;

inline constexpr int kTableLetters = 7;
inline constexpr int kTableOctaves = 11;

// Letters and octaves wrap, so that every index stays inside the table.
inline size_t AccidentalTableIndex(int letter, int octave) {
    const int l = ((letter % kTableLetters) + kTableLetters) % kTableLetters;
    const int o = ((octave % kTableOctaves) + kTableOctaves) % kTableOctaves;
    return size_t(l + o * kTableLetters);
}

inline int32_t GetTableAlteration(const CAccidentalTable& table, int letter, int octave) {
    return table[AccidentalTableIndex(letter, octave)];
}

inline void SetTableAlteration(CAccidentalTable& table, int letter, int octave, int32_t value) {
    table[AccidentalTableIndex(letter, octave)] = static_cast<int8_t>(value);
}

inline void CopyAccidentalTable(CAccidentalTable& destination, const CAccidentalTable& source) {
    destination = source;
}
