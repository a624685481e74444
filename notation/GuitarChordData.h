#pragma once
// The 56-byte guitar-chord record: a chord name (root, quality, two extensions, bass) and a fret diagram.
// Chord symbols in the score, the chord library, the chord dialogs and the clipboard share it. Library
// files store it as it lies in memory (little-endian words); the score file field by field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class CZazReader;
class CZazWriter;

struct CGuitarChordData {
    static constexpr size_t kSize = 56;
    static constexpr int kMaxStrings = 16;
    // Note bytes: bits 0..5 the letter index into " CDEFGAB", then the accidentals.
    static constexpr uint8_t kLetterMask = 0x3F;
    static constexpr uint8_t kSharp = 0x40;
    static constexpr uint8_t kFlat = 0x80;
    // Six strings, five fret lines; the diagram starts at the first fret.
    static constexpr uint8_t kDefaultGrid = 0x65;
    static constexpr uint8_t kDefaultFirstFret = 1;
    // Byte 23: the first fret in the low nibble, the library's primary mark in bit 7.
    static constexpr uint8_t kPrimary = 0x80;
    // String words.
    static constexpr uint16_t kFretMask = 0x000F;
    static constexpr uint16_t kMarkPlayed = 0x0010;
    static constexpr uint16_t kMarkMuted = 0x0020;
    static constexpr uint16_t kMarkBits = 0x0030;
    static constexpr uint16_t kLowBits = 0x007F;
    static constexpr uint16_t kBarreStart = 0x0080;
    static constexpr int kBarreFretShift = 8;
    static constexpr int kBarreEndShift = 12;

    uint8_t root = 0;
    uint8_t bass = 0;
    std::array<char, 4> quality{};
    std::array<char, 6> extension1{};
    std::array<char, 10> extension2{};
    uint8_t grid = 0;
    uint8_t firstFret = 0;
    std::array<uint16_t, kMaxStrings> strings{};

    // All 56 bytes zero.
    void Clear() { *this = CGuitarChordData{}; }
    int StringCount() const { return grid >> 4; }
    int RowCount() const { return grid & 0x0F; }
    int FirstFret() const { return firstFret & 0x0F; }
    void SetCounts(int stringCount, int rowCount) {
        grid = static_cast<uint8_t>(((stringCount & 0x0F) << 4) | (rowCount & 0x0F));
    }

    // The texts up to their terminator (a field without one ends at its size).
    std::string Quality() const { return Text(quality.data(), quality.size()); }
    std::string Extension1() const { return Text(extension1.data(), extension1.size()); }
    std::string Extension2() const { return Text(extension2.data(), extension2.size()); }
    // At most size - 1 characters are kept; the rest of the field is zero.
    void SetQuality(const std::string& text) { SetText(quality.data(), quality.size(), text); }
    void SetExtension1(const std::string& text) { SetText(extension1.data(), extension1.size(), text); }
    void SetExtension2(const std::string& text) { SetText(extension2.data(), extension2.size(), text); }

    // The score file's fields: root, bass, the three texts counted, grid, first fret, then one word per
    // string of the grid. Texts longer than their field are cut and always end in a terminator.
    void Read(CZazReader& reader);
    void Write(CZazWriter& writer) const;
    // The library files' form.
    std::array<uint8_t, kSize> ToBytes() const;
    static CGuitarChordData FromBytes(const uint8_t* bytes);

    friend bool operator==(const CGuitarChordData&, const CGuitarChordData&) = default;

private:
    static std::string Text(const char* field, size_t size);
    static void SetText(char* field, size_t size, const std::string& text);
};

// "maj", "ma", "M" give "maj" with the long forms, else "M"; "min", "mi", "m" give "min" or "m"; any other
// text is returned as it is.
std::string NormalizeChordQuality(const std::string& quality, bool longForms);
// The note of a root or bass byte: its letter with "#" or "b"; nothing for a letter index of 0 or of 8
// and above.
std::string ChordNoteName(uint8_t note);
// Root, quality in the chosen form, extensions, and "/" with the bass when there is one.
std::string FormatChordName(const CGuitarChordData& chord, bool longForms);
