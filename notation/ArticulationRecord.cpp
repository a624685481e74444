/*
 * Keeps the marks and playback lengths of one stem in a fixed byte array and moves them to and
 * from the ZAZ stream. Reset fills the array with the default record, and ReadZAZ then replaces
 * every byte, putting 0 where the file's version lacks a field. The order in the file differs from
 * the order of the array, so the two read paths and the writer must change together. The query and
 * clear methods work on the sign of a mark byte: negative is above the notes, positive below.
 */
#include "notation/ArticulationRecord.h"

#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"

namespace {

// Files up to this version know no accent kind.
constexpr uint16_t kLastVersionWithoutAccentKind = 512;
// Files from this version on carry the two ornament accidentals.
constexpr uint16_t kFirstVersionWithOrnamentAccidentals = 517;

// The program's defaults while no application is there to ask (tools, tests).
constexpr int32_t kDefaultStaccatoLength = 50;
constexpr int32_t kDefaultTenutoExtra = 30;
constexpr int32_t kDefaultAccentExtra = 25;

uint8_t SettingByte(uint32_t id, int32_t fallback) {
    const IPropertiesOwner* owner = GetProgramOwner();
    const int32_t value = owner ? prefs::GetSettingInt(owner, id) : fallback;
    return static_cast<uint8_t>(value);
}

} // namespace

// Zero means an absent mark, so clearing the whole array removes marks, strokes, bowing and
// ornament accidentals in one go; only the two lengths and the accent strength then need a value
// of their own.
void CArticulationRecord::Reset() {
    bytes_.fill(0);
    bytes_[kStaccatoLength] = SettingByte(ProgSetting::kStaccatoLength, kDefaultStaccatoLength);
    bytes_[kTenutoLength] = SettingByte(ProgSetting::kTenutoExtra, kDefaultTenutoExtra);
    bytes_[kAccentStrength] = SettingByte(ProgSetting::kAccentExtra, kDefaultAccentExtra);
}

void CArticulationRecord::ReadZAZ(CZazReader& reader) {
    // Every stem has one: read in one step where the record holds all of it, byte by byte otherwise, so
    // that a record cut short keeps the bytes it has.
    const bool accentKind = reader.Version() > kLastVersionWithoutAccentKind;
    const bool ornaments = reader.Version() >= kFirstVersionWithOrnamentAccidentals;
    // Nine bytes up to the bowing, an optional accent kind, three lengths and strengths, two
    // optional accidentals: version 512 gives 9 + 0 + 3 + 0 = 12, version 513 gives 13, version
    // 517 gives 15.
    const int stored = kBowing + 1 + (accentKind ? 1 : 0) + 3 + (ornaments ? 2 : 0);
    if (const uint8_t* in = reader.ReadHeld(stored)) {
        for (int i = kStaccato; i <= kBowing; ++i)
            bytes_[static_cast<size_t>(i)] = *in++;
        bytes_[kAccentKind] = accentKind ? *in++ : 0;
        // The strength comes before the two lengths in the file although its index, 12, is higher
        // than theirs. A plain copy by index would shift all three values.
        bytes_[kAccentStrength] = *in++;
        bytes_[kStaccatoLength] = *in++;
        bytes_[kTenutoLength] = *in++;
        // Without ornaments the held bytes end here, so in[0] and in[1] may be read only when the
        // version has them.
        bytes_[kOrnamentAccidental1] = ornaments ? in[0] : 0;
        bytes_[kOrnamentAccidental2] = ornaments ? in[1] : 0;
        return;
    }
    for (int i = kStaccato; i <= kBowing; ++i)
        bytes_[static_cast<size_t>(i)] = reader.ReadByte();
    bytes_[kAccentKind] = reader.Version() > kLastVersionWithoutAccentKind ? reader.ReadByte() : 0;
    bytes_[kAccentStrength] = reader.ReadByte();
    bytes_[kStaccatoLength] = reader.ReadByte();
    bytes_[kTenutoLength] = reader.ReadByte();
    if (reader.Version() >= kFirstVersionWithOrnamentAccidentals) {
        bytes_[kOrnamentAccidental1] = reader.ReadByte();
        bytes_[kOrnamentAccidental2] = reader.ReadByte();
    } else {
        bytes_[kOrnamentAccidental1] = 0;
        bytes_[kOrnamentAccidental2] = 0;
    }
}

// Writes all fifteen bytes whatever their values, in the order ReadZAZ expects from version 517
// on.
void CArticulationRecord::WriteZAZ(CZazWriter& writer) const {
    for (int i = kStaccato; i <= kAccentKind; ++i)
        writer.WriteInt(bytes_[static_cast<size_t>(i)], 1);
    writer.WriteInt(bytes_[kAccentStrength], 1);
    writer.WriteInt(bytes_[kStaccatoLength], 1);
    writer.WriteInt(bytes_[kTenutoLength], 1);
    writer.WriteInt(bytes_[kOrnamentAccidental1], 1);
    writer.WriteInt(bytes_[kOrnamentAccidental2], 1);
}

bool CArticulationRecord::HasMarksAbove() const {
    for (int i = 0; i < kSidedMarkCount; ++i)
        if (GetSigned(i) < 0)
            return true;
    // Both bow values are negative as signed bytes (255 is -1, 254 is -2), so a bowing counts as
    // above. The accent kind has no side of its own and counts as above whenever it is set.
    return GetSigned(kBowing) < 0 || bytes_[kAccentKind] != 0;
}

bool CArticulationRecord::HasMarksBelow() const {
    for (int i = 0; i < kSidedMarkCount; ++i)
        if (GetSigned(i) > 0)
            return true;
    return false;
}

void CArticulationRecord::ClearMarksAbove() {
    for (int i = 0; i < kSidedMarkCount; ++i)
        if (GetSigned(i) < 0)
            bytes_[static_cast<size_t>(i)] = 0;
    // Bowing and accent kind go without a sign test, because HasMarksAbove counts any value they
    // can hold as above. The tremolo strokes have no side and stay.
    bytes_[kBowing] = 0;
    bytes_[kAccentKind] = 0;
}

void CArticulationRecord::ClearMarksBelow() {
    for (int i = 0; i < kSidedMarkCount; ++i)
        if (GetSigned(i) > 0)
            bytes_[static_cast<size_t>(i)] = 0;
}
