/*
 * Implements typed preference items and the layout records that group them. An item holds a
 * default, a committed value and a working copy for editing. Construction reads a persistent
 * item's value from the profile, with the default as fallback, and starts the working copy from
 * it. Edits reach the profile in two steps: Apply(true) moves the working copy into the value,
 * then SaveRegistry writes the value out. Saving without applying first therefore stores the old
 * value.
 */
#include "services/PropertyItems.h"

#include "platform/Profile.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {
platform::Profile& Store() {
    return platform::Profile::Instance();
}
} // namespace

// --- layout records --------------------------------------------------------------------------------------

void CPropertyGroupDef::AddItem(CPropertyItem* item) {
    items_.emplace(item->Id(), item);
}

CPropertyGroupDef* CPropertyPageDef::AddGroup(int number, unsigned captionId, const platform::Rect& rect) {
    // The page's map owns the group and the caller gets a plain pointer. A number already in use
    // yields null and leaves the existing group as it was.
    auto [it, inserted] = groups_.emplace(number, std::make_unique<CPropertyGroupDef>(this, captionId, rect));
    return inserted ? it->second.get() : nullptr;
}

// --- hundredths --------------------------------------------------------------------------------------------

int32_t DoubleToHundredths(double value) {
    // NaN fails both range comparisons below and would reach the integer cast, where the result is
    // undefined.
    if (std::isnan(value))
        return 0;
    // A value like 4.3 is 429.99999999999994 hundredths in binary; truncating that would store 429 and
    // drift down on every save. Rounding away the last bits of binary noise first keeps the intended
    // truncation of genuinely finer fractions.
    double scaled = std::round(value * 100.0 * 1e6) / 1e6;
    // Truncates toward zero: 1.239 becomes 123 and -1.239 becomes -123.
    scaled = std::trunc(scaled);
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    // Saturates before the cast, since converting an out-of-range double to int32_t is undefined:
    // 30000000.0 would be 3000000000 hundredths and is held at 2147483647. Infinities end here
    // too.
    if (scaled <= kMin)
        return std::numeric_limits<int32_t>::min();
    if (scaled >= kMax)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(scaled);
}

// Signed: a negative value comes back negative.
double HundredthsToDouble(int32_t stored) {
    return static_cast<double>(stored) / 100.0;
}

// --- base --------------------------------------------------------------------------------------------------

std::string CPropertyItem::RegistryName() const {
    // Lowercase hex without prefix or padding: id 1552 is stored under 610. Changing the format
    // would orphan values already saved.
    char name[16];
    std::snprintf(name, sizeof name, "%x", static_cast<unsigned>(id_));
    return name;
}

// --- bool --------------------------------------------------------------------------------------------------

CPropertyItem_bool::CPropertyItem_bool(uint32_t id, CPropertyGroupDef* group, bool persistent, bool d)
    : CPropertyItem(id, 'b', group) {
    def = d ? 1 : 0;
    // A non-zero stored integer counts as true and is normalised to 1.
    value = persistent ? (Store().GetInt(kPropertySection, RegistryName(), def) != 0 ? 1 : 0) : def;
    work = value;
}

// The constructor's persistence choice is not consulted here, so the caller decides which items
// are written.
void CPropertyItem_bool::SaveRegistry() const {
    Store().WriteInt(kPropertySection, RegistryName(), value);
}

// True accepts the edit; false discards it by reloading the working copy from the committed value.
void CPropertyItem_bool::Apply(bool commit) {
    if (commit)
        value = work != 0 ? 1 : 0;
    else
        work = value;
}

// Touches only the working copy, so a restored default can still be cancelled with Apply(false).
void CPropertyItem_bool::RestoreDefault() {
    work = def;
}

// --- int ---------------------------------------------------------------------------------------------------

CPropertyItem_int::CPropertyItem_int(uint32_t id, CPropertyGroupDef* group, bool persistent, int32_t d)
    : CPropertyItem(id, 'i', group) {
    def = d;
    value = persistent ? Store().GetInt(kPropertySection, RegistryName(), d) : d;
    work = value;
}

void CPropertyItem_int::SaveRegistry() const {
    Store().WriteInt(kPropertySection, RegistryName(), value);
}

void CPropertyItem_int::Apply(bool commit) {
    if (commit)
        value = work;
    else
        work = value;
}

void CPropertyItem_int::RestoreDefault() {
    work = def;
}

// --- dword -------------------------------------------------------------------------------------------------

CPropertyItem_dword::CPropertyItem_dword(uint32_t id, CPropertyGroupDef* group, bool persistent, uint32_t d)
    : CPropertyItem(id, '2', group) {
    def = d;
    // The profile keeps 32-bit integers; the bits are what matter.
    value =
        persistent
            ? static_cast<uint32_t>(Store().GetInt(kPropertySection, RegistryName(), static_cast<int32_t>(d)))
            : d;
    work = value;
}

void CPropertyItem_dword::SaveRegistry() const {
    // The cast keeps the bit pattern: 0xFFFFFFFF is written as -1, and the constructor's cast
    // turns it back.
    Store().WriteInt(kPropertySection, RegistryName(), static_cast<int32_t>(value));
}

void CPropertyItem_dword::Apply(bool commit) {
    if (commit)
        value = work;
    else
        work = value;
}

void CPropertyItem_dword::RestoreDefault() {
    work = def;
}

// --- double ------------------------------------------------------------------------------------------------

CPropertyItem_double::CPropertyItem_double(uint32_t id, CPropertyGroupDef* group, bool persistent, double d)
    : CPropertyItem(id, 'd', group) {
    def = d;
    // The default passes through hundredths as well: with nothing stored, a default of 1.239 gives
    // a value of 1.23, while def keeps 1.239.
    value = persistent
                ? HundredthsToDouble(Store().GetInt(kPropertySection, RegistryName(), DoubleToHundredths(d)))
                : d;
    work = value;
}

void CPropertyItem_double::SaveRegistry() const {
    Store().WriteInt(kPropertySection, RegistryName(), DoubleToHundredths(value));
}

void CPropertyItem_double::Apply(bool commit) {
    if (commit)
        value = work;
    else
        work = value;
}

void CPropertyItem_double::RestoreDefault() {
    work = def;
}

// --- string ------------------------------------------------------------------------------------------------

CPropertyItem_string::CPropertyItem_string(uint32_t id, CPropertyGroupDef* group, bool persistent,
                                           const std::string& d)
    : CPropertyItem(id, 's', group) {
    def = d;
    value = persistent ? Store().GetString(kPropertySection, RegistryName(), d) : d;
    work = value;
}

void CPropertyItem_string::SaveRegistry() const {
    Store().WriteString(kPropertySection, RegistryName(), value);
}

void CPropertyItem_string::Apply(bool commit) {
    if (commit)
        value = work;
    else
        work = value;
}

void CPropertyItem_string::RestoreDefault() {
    work = def;
}

// --- font --------------------------------------------------------------------------------------------------

CPropertyItem_font::CPropertyItem_font(uint32_t id, CPropertyGroupDef* group, bool persistent,
                                       const platform::FontDesc& d)
    : CPropertyItem(id, 'f', group) {
    def = d;
    // Starts from the default so that a missing entry, or bytes that FromBytes rejects, leaves the
    // default font in place.
    value = d;
    std::vector<uint8_t> bytes;
    if (persistent && Store().GetBinary(kPropertySection, RegistryName(), bytes)) {
        // Decodes into a temporary, so a failed parse cannot leave value half overwritten.
        platform::FontDesc stored;
        if (stored.FromBytes(bytes))
            value = stored;
    }
    work = value;
}

void CPropertyItem_font::SaveRegistry() const {
    auto bytes = value.ToBytes();
    Store().WriteBinary(kPropertySection, RegistryName(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CPropertyItem_font::Apply(bool commit) {
    if (commit)
        value = work;
    else
        work = value;
}

void CPropertyItem_font::RestoreDefault() {
    work = def;
}
