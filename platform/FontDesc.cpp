/*
 * Converts font descriptions between their in-memory form and the stored 60-byte record. ToBytes
 * goes through ToRecord and Write, FromBytes through Read and FromRecord, and both directions walk
 * the fields with ForEachFontField, so their order cannot drift apart.
 */
#include "platform/FontDesc.h"

#include "platform/ByteOrder.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace platform {

void FontRecord::Write(uint8_t* out) const {
    uint8_t* p = out;
    // The width of each field moves the pointer: five of 4 bytes and eight of 1 put the face name
    // at offset 28, and its 32 bytes end the record at 60.
    ForEachFontField(*this, [&p](auto v) {
        PutLe(p, static_cast<uint32_t>(v), sizeof v);
        p += sizeof v;
    });
    std::memcpy(p, faceName.data(), kFaceSize);
}

FontRecord FontRecord::Read(const uint8_t* in) {
    FontRecord r;
    const uint8_t* p = in;
    ForEachFontField(r, [&p](auto& v) {
        v = static_cast<std::remove_reference_t<decltype(v)>>(GetLe(p, sizeof v));
        p += sizeof v;
    });
    std::memcpy(r.faceName.data(), p, kFaceSize);
    return r;
}

FontRecord FontDesc::ToRecord() const {
    FontRecord r;
    static_cast<FontFields&>(r) = *this;
    const std::string ansi = Utf8ToAnsi(faceName);
    // The new record's name starts zeroed, so copying at most 31 bytes leaves a terminator.
    std::memcpy(r.faceName.data(), ansi.data(), std::min(ansi.size(), kFaceSize - 1));
    return r;
}

FontDesc FontDesc::FromRecord(const FontRecord& record) {
    FontDesc d;
    static_cast<FontFields&>(d) = record;
    // The length is bounded by the field, so a name filling all 32 bytes without a terminator is
    // read whole.
    d.faceName =
        AnsiToUtf8(std::string_view(record.faceName.data(), strnlen(record.faceName.data(), kFaceSize)));
    return d;
}

std::array<uint8_t, FontDesc::kRecordSize> FontDesc::ToBytes() const {
    std::array<uint8_t, kRecordSize> out{};
    ToRecord().Write(out.data());
    return out;
}

bool FontDesc::FromBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() < kRecordSize)
        return false;
    *this = FromRecord(FontRecord::Read(bytes.data()));
    return true;
}

bool FontDesc::IsZero() const {
    return *this == FontDesc{};
}

} // namespace platform
