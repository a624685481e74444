#include "platform/FontDesc.h"

#include "platform/TextCodec.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {
void PutLe32(uint8_t* p, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}
int32_t GetLe32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
} // namespace

std::array<uint8_t, FontDesc::kRecordSize> FontDesc::ToBytes() const {
    std::array<uint8_t, kRecordSize> out{};
    PutLe32(&out[0], height);
    PutLe32(&out[4], width);
    PutLe32(&out[8], escapement);
    PutLe32(&out[12], orientation);
    PutLe32(&out[16], weight);
    out[20] = italic;
    out[21] = underline;
    out[22] = strikeOut;
    out[23] = charSet;
    out[24] = outPrecision;
    out[25] = clipPrecision;
    out[26] = quality;
    out[27] = pitchAndFamily;
    std::string ansi = Utf8ToAnsi(faceName);
    std::memcpy(&out[28], ansi.data(), std::min(ansi.size(), kFaceSize - 1));
    return out;
}

bool FontDesc::FromBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() < kRecordSize)
        return false;
    const uint8_t* p = bytes.data();
    height = GetLe32(p);
    width = GetLe32(p + 4);
    escapement = GetLe32(p + 8);
    orientation = GetLe32(p + 12);
    weight = GetLe32(p + 16);
    italic = p[20];
    underline = p[21];
    strikeOut = p[22];
    charSet = p[23];
    outPrecision = p[24];
    clipPrecision = p[25];
    quality = p[26];
    pitchAndFamily = p[27];
    const char* face = reinterpret_cast<const char*>(p + 28);
    faceName = AnsiToUtf8(std::string_view(face, strnlen(face, kFaceSize)));
    return true;
}

bool FontDesc::IsZero() const { return *this == FontDesc{}; }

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
