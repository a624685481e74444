#include "platform/FontDesc.h"

#include "platform/ByteOrder.h"
#include "platform/TextCodec.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace platform {

void FontRecord::Write(uint8_t* out) const {
    uint8_t* p = out;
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
    std::memcpy(r.faceName.data(), ansi.data(), std::min(ansi.size(), kFaceSize - 1));
    return r;
}

FontDesc FontDesc::FromRecord(const FontRecord& record) {
    FontDesc d;
    static_cast<FontFields&>(d) = record;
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

QFont ToQFont(const FontDesc& desc, double scale) {
    QFont font(QString::fromStdString(desc.faceName));
    font.setItalic(desc.italic != 0);
    font.setUnderline(desc.underline != 0);
    font.setStrikeOut(desc.strikeOut != 0);
    // Weights 1..1000 map linearly enough onto Qt's 1..1000 scale.
    if (desc.weight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(desc.weight, 1, 1000)));
    font.setHintingPreference(QFont::PreferNoHinting);
    double h = std::abs(static_cast<double>(desc.height)) * scale;
    if (h <= 0)
        h = 12.0 * scale;
    if (desc.height > 0) {
        // Cell height asked: find the em size whose ascent + descent gives it.
        QFont probe = font;
        probe.setPixelSize(100);
        QFontMetricsF fm(probe);
        double cell = fm.ascent() + fm.descent();
        if (cell > 0)
            h = h * 100.0 / cell;
    }
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(h))));
    return font;
}

} // namespace platform
