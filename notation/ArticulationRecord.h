#pragma once
// The marks of one stem (staccato, accents, ornaments, bowing, tremolo strokes) and their playback
// lengths, kept as the fifteen bytes the file stores. A mark byte is signed: negative above the notes,
// positive below, 0 absent.
#include <array>
#include <cstddef>
#include <cstdint>

class CZazReader;
class CZazWriter;

class CArticulationRecord {
public:
    enum Byte : int {
        kStaccato = 0,
        kAccent = 1,
        kSoftAccent = 2,
        kTurn = 3,
        kTenuto = 4,
        kMordent = 5,
        kInvertedMordent = 6,
        kTremoloStrokes = 7, // 0..4, unsigned
        kBowing = 8,         // 255 down bow, 254 up bow
        kAccentKind = 9,     // 1 sforzato, 2 sforzando
        kStaccatoLength = 10,
        kTenutoLength = 11,
        kAccentStrength = 12,
        kOrnamentAccidental1 = 13,
        kOrnamentAccidental2 = 14,
        kByteCount = 15,
    };
    static constexpr uint8_t kDownBow = 255;
    static constexpr uint8_t kUpBow = 254;
    // The values of kAccentKind.
    static constexpr uint8_t kSforzato = 1;
    static constexpr uint8_t kSforzando = 2;
    // The marks whose side the sign of their byte tells.
    static constexpr int kSidedMarkCount = 7;

    // The default record: no marks, the lengths from the program settings.
    CArticulationRecord() { Reset(); }

    void Reset();
    // Byte 9 only in files above 512, bytes 13 and 14 only from 517 on; the lengths are stored with the
    // accent strength first.
    void ReadZAZ(CZazReader& reader);
    void WriteZAZ(CZazWriter& writer) const;

    bool HasMarksAbove() const;
    bool HasMarksBelow() const;
    void ClearMarksAbove();
    void ClearMarksBelow();

    uint8_t Get(int index) const { return bytes_[static_cast<size_t>(index)]; }
    int8_t GetSigned(int index) const { return static_cast<int8_t>(bytes_[static_cast<size_t>(index)]); }
    void Set(int index, uint8_t value) { bytes_[static_cast<size_t>(index)] = value; }
    const std::array<uint8_t, kByteCount>& Bytes() const { return bytes_; }

    bool operator==(const CArticulationRecord& other) const { return bytes_ == other.bytes_; }

private:
    std::array<uint8_t, kByteCount> bytes_{};
};
