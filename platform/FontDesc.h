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

// The record's fields before the face name, in their stored order.
struct FontFields {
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

    friend bool operator==(const FontFields&, const FontFields&) = default;
};

// Calls `f` on each field of `fields` (a FontFields, const or not) in stored order: five int32_t, then
// eight uint8_t. Every form that stores the fields one by one (the 60-byte record, the score file's
// forms) goes through this one list.
template <class Fields, class F> void ForEachFontField(Fields& fields, F&& f) {
    for (auto* v : {&fields.height, &fields.width, &fields.escapement, &fields.orientation, &fields.weight})
        f(*v);
    for (auto* b : {&fields.italic, &fields.underline, &fields.strikeOut, &fields.charSet,
                    &fields.outPrecision, &fields.clipPrecision, &fields.quality, &fields.pitchAndFamily})
        f(*b);
}

// The 60-byte record exactly as stored, face-name bytes included as found (also what follows their
// terminator), so that a record read and written again is the same byte for byte.
struct FontRecord : FontFields {
    static constexpr size_t kSize = 60;
    static constexpr size_t kFaceSize = 32;
    std::array<char, kFaceSize> faceName{};

    // `out` and `in` hold at least kSize bytes.
    void Write(uint8_t* out) const;
    static FontRecord Read(const uint8_t* in);

    friend bool operator==(const FontRecord&, const FontRecord&) = default;
};

struct FontDesc : FontFields {
    static constexpr size_t kRecordSize = FontRecord::kSize;
    static constexpr size_t kFaceSize = FontRecord::kFaceSize;
    static constexpr int32_t kWeightNormal = 400;
    static constexpr int32_t kWeightBold = 700;

    std::string faceName; // UTF-8; stored as at most 31 Windows-1252 bytes

    // The record form: the face name in Windows-1252, cut to 31 bytes, the rest of its field cleared.
    FontRecord ToRecord() const;
    static FontDesc FromRecord(const FontRecord& record);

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
