#pragma once
// A font description with the 60-byte little-endian record form that score files and preferences store:
// five 32-bit integers (height, width, escapement, orientation, weight), eight bytes (italic, underline,
// strike-out, character set, output precision, clip precision, quality, pitch and family) and a 32-byte
// face name in Windows-1252, NUL-padded.
#include <array>
#include <cstdint>
#include <span>
#include <string>

class QFont;

namespace platform {

struct FontDesc {
    static constexpr size_t kRecordSize = 60;
    static constexpr size_t kFaceSize = 32;
    static constexpr int32_t kWeightNormal = 400;
    static constexpr int32_t kWeightBold = 700;

    // Positive: cell height (ascent + descent); negative: character (em) height; zero: a default size.
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::string faceName; // UTF-8; stored as at most 31 Windows-1252 bytes

    std::array<uint8_t, kRecordSize> ToBytes() const;
    // Reads a record; returns false (and leaves *this unchanged) when fewer than 60 bytes are given.
    bool FromBytes(std::span<const uint8_t> bytes);

    bool IsZero() const;
    friend bool operator==(const FontDesc&, const FontDesc&) = default;
};

// The Qt font that matches `desc` at the given scale. A positive height asks for a cell height, which is
// converted to the pixel size whose ascent + descent matches it.
QFont ToQFont(const FontDesc& desc, double scale = 1.0);

} // namespace platform
