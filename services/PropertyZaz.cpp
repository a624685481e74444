// The property store's records in the ZAZ byte stream: per set, each item as its id, kind letter and value
// in ascending id order, closed by a 32-bit 0.
#include "services/PropertyStore.h"
#include "services/ZazStream.h"

#include <mutex>

namespace {

bool WideNumbers(const CZazReader& r) {
    return r.Version() >= kZazVersionWideNumbers;
}

} // namespace

bool CPropertyItem::ReadZAZ(CZazReader&) {
    return true;
}
void CPropertyItem::WriteZAZ(CZazWriter&) const {}

// Each reader takes the value into a local first, so a record cut short leaves the item as it was.

bool CPropertyItem_bool::ReadZAZ(CZazReader& r) {
    r.ReadByte();
    uint8_t v = r.ReadByte();
    if (r.Overrun())
        return false;
    value = v != 0 ? 1 : 0;
    return true;
}

void CPropertyItem_bool::WriteZAZ(CZazWriter& w) const {
    w.WriteInt('b', 1);
    w.WriteInt(value, 1);
}

bool CPropertyItem_int::ReadZAZ(CZazReader& r) {
    r.ReadByte();
    int32_t v = WideNumbers(r) ? r.ReadI32() : r.ReadByte();
    if (r.Overrun())
        return false;
    value = v;
    return true;
}

void CPropertyItem_int::WriteZAZ(CZazWriter& w) const {
    w.WriteInt('i', 1);
    w.WriteInt(static_cast<uint32_t>(value), 4);
}

bool CPropertyItem_dword::ReadZAZ(CZazReader& r) {
    r.ReadByte();
    uint32_t v = r.ReadU32();
    if (r.Overrun())
        return false;
    value = v;
    return true;
}

void CPropertyItem_dword::WriteZAZ(CZazWriter& w) const {
    w.WriteInt('2', 1);
    w.WriteInt(value, 4);
}

bool CPropertyItem_double::ReadZAZ(CZazReader& r) {
    r.ReadByte();
    // Read signed, so that a negative value comes back as itself.
    int32_t stored = WideNumbers(r) ? r.ReadI32() : r.ReadByte();
    if (r.Overrun())
        return false;
    value = HundredthsToDouble(stored);
    return true;
}

void CPropertyItem_double::WriteZAZ(CZazWriter& w) const {
    w.WriteInt('d', 1);
    w.WriteInt(static_cast<uint32_t>(DoubleToHundredths(value)), 4);
}

bool CPropertyItem_string::ReadZAZ(CZazReader& r) {
    r.ReadByte();
    std::string v = r.ReadString();
    if (r.Overrun())
        return false;
    value = std::move(v);
    return true;
}

void CPropertyItem_string::WriteZAZ(CZazWriter& w) const {
    w.WriteInt('s', 1);
    w.WriteString(value);
}

bool CPropertyItem_font::ReadZAZ(CZazReader& r) {
    r.ReadByte();
    if (r.Version() <= kZazVersionLastRawFont) {
        // A counted block of the raw little-endian font record. Bytes past the record are skipped; a block
        // too short to hold a record leaves the font as it was.
        uint8_t raw[platform::FontDesc::kRecordSize] = {};
        int length = r.ReadCountedBytes(raw, sizeof raw);
        if (r.Overrun())
            return false;
        platform::FontDesc v;
        if (length >= static_cast<int>(sizeof raw) && v.FromBytes(raw))
            value = v;
        return true;
    }
    platform::FontDesc v;
    ReadFontFields(r, v);
    v.faceName = r.ReadString();
    if (r.Overrun())
        return false;
    value = std::move(v);
    return true;
}

void CPropertyItem_font::WriteZAZ(CZazWriter& w) const {
    w.WriteInt('f', 1);
    WriteFontFields(w, value);
    w.WriteString(value.faceName);
}

namespace {

// A throw-away item that reads a record of the given kind letter, to step over it; null for any letter
// that has no record form.
std::unique_ptr<CPropertyItem> ScratchItem(uint8_t letter, uint32_t id) {
    switch (letter) {
    case '2':
        return std::make_unique<CPropertyItem_dword>(id, nullptr, false, 0u);
    case 'b':
        return std::make_unique<CPropertyItem_bool>(id, nullptr, false, false);
    case 'd':
        return std::make_unique<CPropertyItem_double>(id, nullptr, false, 0.0);
    case 'f':
        return std::make_unique<CPropertyItem_font>(id, nullptr, false, platform::FontDesc{});
    case 'i':
        return std::make_unique<CPropertyItem_int>(id, nullptr, false, 0);
    case 's':
        return std::make_unique<CPropertyItem_string>(id, nullptr, false, std::string());
    default:
        return nullptr;
    }
}

bool IsIntegerKind(char kind) {
    return kind == 'b' || kind == 'i' || kind == '2';
}

// The 32 bits of a bool, int or dword item; false for the other kinds.
bool IntegerBits(const CPropertyItem& item, uint32_t& bits) {
    switch (item.Kind()) {
    case 'b':
        bits = static_cast<const CPropertyItem_bool&>(item).value;
        return true;
    case 'i':
        bits = static_cast<uint32_t>(static_cast<const CPropertyItem_int&>(item).value);
        return true;
    case '2':
        bits = static_cast<const CPropertyItem_dword&>(item).value;
        return true;
    default:
        return false;
    }
}

void SetIntegerBits(CPropertyItem& item, uint32_t bits) {
    switch (item.Kind()) {
    case 'b':
        static_cast<CPropertyItem_bool&>(item).value = bits != 0 ? 1 : 0;
        break;
    case 'i':
        static_cast<CPropertyItem_int&>(item).value = static_cast<int32_t>(bits);
        break;
    case '2':
        static_cast<CPropertyItem_dword&>(item).value = bits;
        break;
    default:
        break;
    }
}

void WriteSet(const CPropertySet* set, CZazWriter& w) {
    if (!set)
        return;
    std::shared_lock lock(set->Mutex());
    for (const auto& [id, item] : set->items) {
        w.WriteInt(id, 4);
        item->WriteZAZ(w);
    }
    w.WriteInt(0, 4);
}

bool ReadSet(CPropertySet* set, CZazReader& r) {
    if (!set)
        return true;
    std::unique_lock lock(set->Mutex());
    for (;;) {
        const uint32_t id = r.ReadU32();
        if (r.Overrun())
            return false;
        if (id == 0)
            return true;
        CPropertyItem* item = set->Find(id);
        // A command's record is its id alone.
        if (item && item->Kind() == 'c')
            continue;
        const int32_t at = r.Position();
        const uint8_t letter = r.ReadByte();
        if (r.Overrun())
            return false;
        r.Seek(at);
        if (item && letter == static_cast<uint8_t>(item->Kind())) {
            if (!item->ReadZAZ(r))
                return false;
            continue;
        }
        // An unknown id, or a record whose kind is not the item's: step over it by its own letter, so the
        // stream stays in step. Integer kinds still hand their value over. A letter without a record form
        // skips nothing: a command record of an id we do not know is followed straight by the next id.
        if (auto scratch = ScratchItem(letter, id)) {
            if (!scratch->ReadZAZ(r))
                return false;
            uint32_t bits = 0;
            if (item && IsIntegerKind(item->Kind()) && IntegerBits(*scratch, bits))
                SetIntegerBits(*item, bits);
        }
    }
}

} // namespace

void IPropertiesOwner::WriteZAZBlock(CZazWriter& writer) const {
    WriteSet(prefs_.get(), writer);
    WriteSet(settings_.get(), writer);
}

bool IPropertiesOwner::ReadZAZBlock(CZazReader& reader) {
    return ReadSet(prefs_.get(), reader) && ReadSet(settings_.get(), reader);
}
