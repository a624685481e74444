/*
 * Spells MIDI pitches for a key and gives the beat grouping of time signatures, all from constant
 * tables with no state that changes. PitchToStaffPosition turns the key into a column and the
 * pitch class into a row, then translates the cell's accidental code into the notation byte.
 * SpellPitch builds on it and moves only the octave, for the two spellings whose letter lies
 * across the octave border. GetMeterGroup stands apart from both and picks a small list by
 * denominator before searching it by numerator.
 */
#include "notation/PitchSpelling.h"

#include <array>
#include <cstddef>

namespace spelling {
namespace {

// A cell: letter (C = 0) and accidental code 0..4 (double flat, flat, none, sharp, double sharp).
struct Cell {
    uint8_t letter;
    uint8_t code;
};
constexpr uint8_t C = 0, D = 1, E = 2, F = 3, G = 4, A = 5, B = 6;
constexpr uint8_t bb = 0, b = 1, n = 2, s = 3, ss = 4;

// Rows: pitch class; columns: 7 flats .. none (7) .. 7 sharps.
constexpr std::array<std::array<Cell, 15>, 12> kTable = {{
    {{{D, bb},
      {C, n},
      {C, n},
      {C, n},
      {C, n},
      {C, n},
      {C, n},
      {C, n},
      {C, n},
      {C, n},
      {C, n},
      {B, s},
      {C, n},
      {B, s},
      {B, s}}},
    {{{D, b},
      {D, b},
      {D, b},
      {D, b},
      {D, b},
      {D, b},
      {C, s},
      {D, b},
      {C, s},
      {C, s},
      {C, s},
      {C, s},
      {C, s},
      {C, s},
      {C, s}}},
    {{{E, bb},
      {D, n},
      {E, bb},
      {D, n},
      {D, n},
      {D, n},
      {D, n},
      {D, n},
      {D, n},
      {D, n},
      {D, n},
      {D, n},
      {D, n},
      {C, ss},
      {D, n}}},
    {{{E, b},
      {E, b},
      {E, b},
      {E, b},
      {E, b},
      {E, b},
      {E, b},
      {E, b},
      {D, s},
      {E, b},
      {D, s},
      {D, s},
      {D, s},
      {D, s},
      {D, s}}},
    {{{F, b},
      {F, b},
      {F, b},
      {E, n},
      {F, b},
      {E, n},
      {E, n},
      {E, n},
      {E, n},
      {E, n},
      {E, n},
      {E, n},
      {E, n},
      {E, n},
      {E, n}}},
    {{{F, n},
      {F, n},
      {F, n},
      {F, n},
      {F, n},
      {F, n},
      {F, n},
      {F, n},
      {F, n},
      {F, n},
      {E, s},
      {F, n},
      {E, s},
      {E, s},
      {E, s}}},
    {{{G, b},
      {G, b},
      {G, b},
      {G, b},
      {G, b},
      {F, s},
      {G, b},
      {F, s},
      {F, s},
      {F, s},
      {F, s},
      {F, s},
      {F, s},
      {F, s},
      {F, s}}},
    {{{G, n},
      {A, bb},
      {G, n},
      {G, n},
      {G, n},
      {G, n},
      {G, n},
      {G, n},
      {G, n},
      {G, n},
      {G, n},
      {G, n},
      {F, ss},
      {G, n},
      {F, ss}}},
    {{{A, b},
      {A, b},
      {A, b},
      {A, b},
      {A, b},
      {A, b},
      {A, b},
      {G, s},
      {A, b},
      {G, s},
      {G, s},
      {G, s},
      {G, s},
      {G, s},
      {G, s}}},
    {{{B, bb},
      {B, bb},
      {A, n},
      {B, bb},
      {A, n},
      {A, n},
      {A, n},
      {A, n},
      {A, n},
      {A, n},
      {A, n},
      {A, n},
      {A, n},
      {A, n},
      {G, ss}}},
    {{{B, b},
      {B, b},
      {B, b},
      {B, b},
      {B, b},
      {B, b},
      {B, b},
      {B, b},
      {B, b},
      {A, s},
      {B, b},
      {A, s},
      {A, s},
      {A, s},
      {A, s}}},
    {{{C, b},
      {C, b},
      {C, b},
      {C, b},
      {B, n},
      {C, b},
      {B, n},
      {B, n},
      {B, n},
      {B, n},
      {B, n},
      {B, n},
      {B, n},
      {B, n},
      {B, n}}},
}};

// Indexed by Cell::code, so the order must stay the same as that of the constants bb to ss.
constexpr std::array<uint8_t, 5> kAccidentalKinds = {0x30, 0x20, 0x00, 0x80, 0xC0};

struct MeterEntry {
    int numerator;
    int group;
};

} // namespace

// The octave comes from the pitch alone, never from the letter. Pitch 61 in a key of one flat
// reads row 1, column 6 and gives C sharp in octave 5; without accidentals it reads column 7 and
// gives D flat.
SpelledPitch PitchToStaffPosition(int pitch, uint8_t kind, int count) {
    // A key holds at most seven accidentals; a damaged count must not leave the table.
    const int k = count < 0 ? 0 : count > 7 ? 7 : count;
    // Flats count left from the middle column and sharps right: three flats give column 4, three
    // sharps column 10. Another kind ignores the count.
    const int column = kind == 0x20 ? 7 - k : kind == 0x80 ? 7 + k : 7;
    // A negative pitch is spelled as pitch 0, since a negative remainder would index before the
    // table.
    const int p = pitch < 0 ? 0 : pitch;
    const Cell cell = kTable[std::size_t(p % 12)][std::size_t(column)];
    return {cell.letter, kAccidentalKinds[cell.code], p / 12};
}

SpelledPitch SpellPitch(int pitch, uint8_t kind, int count) {
    SpelledPitch spelled = PitchToStaffPosition(pitch, kind, count);
    const int pitchClass = (pitch < 0 ? 0 : pitch) % 12;
    // Only these two spellings cross the border. Pitch 60 in seven sharps is B sharp and drops
    // from octave 5 to 4; pitch 59 in seven flats is C flat and rises from 4 to 5.
    if (pitchClass == 0 && spelled.letter == B)
        --spelled.octave;
    else if (pitchClass == 11 && spelled.letter == C)
        ++spelled.octave;
    return spelled;
}

// 6/8 finds its entry and gives 3, 4/8 gives 2, and 7/8 has no entry and takes the eighths'
// fallback of 3. A denominator of 2 gives 1 whatever the numerator is.
int GetMeterGroup(int numerator, int denominator) {
    static constexpr MeterEntry kQuarters[] = {{2, 1}, {3, 1}, {4, 1}, {6, 3}};
    static constexpr MeterEntry kEighths[] = {{3, 3}, {6, 3}, {9, 3}, {12, 3}, {4, 2}, {8, 2}};
    auto lookup = [numerator](const auto& entries, int fallback) {
        for (const MeterEntry& e : entries)
            if (e.numerator == numerator)
                return e.group;
        return fallback;
    };
    switch (denominator) {
    case 2:
        return 1;
    case 4:
        return lookup(kQuarters, 2);
    case 8:
        return lookup(kEighths, 3);
    default:
        return 2;
    }
}

} // namespace spelling
