/*
 * Moves a chord record between its score-file fields, its fixed 56-byte form and a printable name.
 * Read and Write handle the fields in one shared order, with the grid ahead of the strings because
 * its high nibble says how many string words follow. The 56-byte form instead carries all sixteen
 * words, whatever the grid says. Naming works from the note bytes and texts alone and leaves the
 * diagram out.
 */
#include "notation/GuitarChordData.h"

#include "services/ZazStream.h"

#include <algorithm>
#include <cstring>

namespace {

// The blank holds index 0, which names no note, so C is 1 and B is 7.
constexpr char kLetters[] = " CDEFGAB";
constexpr int kLetterCount = 8;

// Offsets of the fields in the 56-byte form.
constexpr size_t kQualityAt = 2;
constexpr size_t kExtension1At = 6;
constexpr size_t kExtension2At = 12;
constexpr size_t kGridAt = 22;
constexpr size_t kFirstFretAt = 23;
// Sixteen two-byte words from here end at 24 + 32 = 56, the size of the record.
constexpr size_t kStringsAt = 24;

// Comparing records covers every character of a field, so it is zeroed first: leftovers behind a
// shorter text would make equal chords differ.
template <size_t N> void ReadText(CZazReader& reader, std::array<char, N>& field) {
    field.fill(0);
    reader.ReadCountedBytes(field.data(), static_cast<int>(N));
    // A text that fills its field has no terminator: the last character gives way to one.
    field[N - 1] = 0;
}

} // namespace

std::string CGuitarChordData::Text(const char* field, size_t size) {
    // The bound matters for records from FromBytes, whose texts may fill the field without a
    // terminator.
    return std::string(field, strnlen(field, size));
}

void CGuitarChordData::SetText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    // The four-byte quality field keeps "maj" of "maj7"; its last byte stays zero.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void CGuitarChordData::Read(CZazReader& reader) {
    root = reader.ReadByte();
    bass = reader.ReadByte();
    ReadText(reader, quality);
    ReadText(reader, extension1);
    ReadText(reader, extension2);
    grid = reader.ReadByte();
    firstFret = reader.ReadByte();
    strings.fill(0);
    // A nibble is at most 15, so the index stays inside the 16 words; a grid of 0x65 reads six.
    for (int i = 0; i < StringCount(); ++i)
        strings[size_t(i)] = reader.ReadU16();
}

void CGuitarChordData::Write(CZazWriter& writer) const {
    writer.WriteInt(root, 1);
    writer.WriteInt(bass, 1);
    writer.WriteCountedBytes(quality.data(), quality.size());
    writer.WriteCountedBytes(extension1.data(), extension1.size());
    writer.WriteCountedBytes(extension2.data(), extension2.size());
    writer.WriteInt(grid, 1);
    writer.WriteInt(firstFret, 1);
    for (int i = 0; i < StringCount(); ++i)
        writer.WriteInt(strings[size_t(i)], 2);
}

std::array<uint8_t, CGuitarChordData::kSize> CGuitarChordData::ToBytes() const {
    std::array<uint8_t, kSize> bytes{};
    bytes[0] = root;
    bytes[1] = bass;
    std::memcpy(bytes.data() + kQualityAt, quality.data(), quality.size());
    std::memcpy(bytes.data() + kExtension1At, extension1.data(), extension1.size());
    std::memcpy(bytes.data() + kExtension2At, extension2.data(), extension2.size());
    bytes[kGridAt] = grid;
    bytes[kFirstFretAt] = firstFret;
    for (size_t i = 0; i < strings.size(); ++i) {
        // Low byte first on any host: 0x1380 is stored as 0x80, 0x13.
        bytes[kStringsAt + 2 * i] = static_cast<uint8_t>(strings[i]);
        bytes[kStringsAt + 2 * i + 1] = static_cast<uint8_t>(strings[i] >> 8);
    }
    return bytes;
}

// The caller must supply 56 readable bytes, since no length is passed.
CGuitarChordData CGuitarChordData::FromBytes(const uint8_t* bytes) {
    CGuitarChordData chord;
    chord.root = bytes[0];
    chord.bass = bytes[1];
    std::memcpy(chord.quality.data(), bytes + kQualityAt, chord.quality.size());
    std::memcpy(chord.extension1.data(), bytes + kExtension1At, chord.extension1.size());
    std::memcpy(chord.extension2.data(), bytes + kExtension2At, chord.extension2.size());
    chord.grid = bytes[kGridAt];
    chord.firstFret = bytes[kFirstFretAt];
    for (size_t i = 0; i < chord.strings.size(); ++i)
        chord.strings[i] =
            static_cast<uint16_t>(bytes[kStringsAt + 2 * i] | (bytes[kStringsAt + 2 * i + 1] << 8));
    return chord;
}

// Case decides: "M" is major and "m" minor, while "Maj" matches neither and comes back unchanged.
std::string NormalizeChordQuality(const std::string& quality, bool longForms) {
    if (quality == "maj" || quality == "ma" || quality == "M")
        return longForms ? "maj" : "M";
    if (quality == "min" || quality == "mi" || quality == "m")
        return longForms ? "min" : "m";
    return quality;
}

std::string ChordNoteName(uint8_t note) {
    const int letter = note & CGuitarChordData::kLetterMask;
    std::string name;
    if (letter > 0 && letter < kLetterCount)
        name += kLetters[letter];
    if (note & CGuitarChordData::kSharp)
        name += '#';
    if (note & CGuitarChordData::kFlat)
        name += 'b';
    return name;
}

// Root 0x41, quality "min", extension "7" and bass 0x05 give "C#min7/G" in the long form and
// "C#m7/G" in the short one.
std::string FormatChordName(const CGuitarChordData& chord, bool longForms) {
    std::string name = ChordNoteName(chord.root);
    name += NormalizeChordQuality(chord.Quality(), longForms);
    name += chord.Extension1();
    name += chord.Extension2();
    if (chord.bass != 0)
        name += "/" + ChordNoteName(chord.bass);
    return name;
}
