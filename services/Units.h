#pragma once
// Lengths between pixels, inches and metres, and the paper sizes of the scan settings. Pure functions,
// safe on any thread.
#include <cstdint>

// Metres in one inch; every factor between inches, centimetres and metres derives from it.
inline constexpr double kMetresPerInch = 0.0254;
inline constexpr double kInchesPerMetre = 1.0 / kMetresPerInch;
inline constexpr double kCentimetresPerInch = kMetresPerInch * 100.0;

enum LengthUnit : int {
    LENGTH_PIXELS = 0,
    LENGTH_INCHES = 1,
    LENGTH_METRES = 2,
};

// `density` is pixels per inch when the other unit is inches, pixels per metre when it is metres.
// Unknown units give 0, and so do pixels at a density of 0 or less.
double ConvertLength(double value, int fromUnit, int toUnit, double density = 0.0);

// Paper of the scan dialog's list: 0 Letter, 1 A4, 2 Legal, 3 Custom. Any other index reads as Letter.
double GetPaperWidthInches(int index);
double GetPaperHeightInches(int index);

// The built-in MIDI velocity of a dynamic mark of `kind` (only its low 8 bits count).
uint8_t DefaultDynamicVelocity(int kind);
inline uint8_t GetDynamicMarkVolume(int kind) {
    return DefaultDynamicVelocity(kind);
}
