#pragma once
// The two process-wide tables that turn MIDI facts into notation: how a pitch is spelled in a key, and
// how many beats of a time signature one beam group takes.
#include <cstdint>

namespace spelling {

struct SpelledPitch {
    int letter = 0;         // 0 = C .. 6 = B
    uint8_t accidental = 0; // 0x30 double flat, 0x20 flat, 0 none, 0x80 sharp, 0xC0 double sharp
    int octave = 0;         // pitch / 12: middle C is octave 5
};

// The letter, accidental and octave of a MIDI pitch in a key of `count` accidentals of `kind` (0x20
// flats, 0x80 sharps; anything else: no accidentals). The octave is pitch / 12 as it stands, also for
// B sharp and C flat, whose letters lie in the neighbouring octave.
SpelledPitch PitchToStaffPosition(int pitch, uint8_t kind, int count);
// The same with the octave of the letter: B sharp one lower, C flat one higher.
SpelledPitch SpellPitch(int pitch, uint8_t kind, int count);

// Beats per beam group of a time signature: the denominator's entry (none: 2), then the numerator's
// entry within it (none: the denominator's default). Always positive.
int GetMeterGroup(int numerator, int denominator);
inline int GetBeamGroupBeats(int numerator, int denominator) {
    return GetMeterGroup(numerator, denominator);
}

} // namespace spelling
