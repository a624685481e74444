#pragma once
// A created font: a font description resolved to something that can be measured and drawn, with the
// integer metrics that text alignment and the glyph drawers compute with.
//
// Two kinds exist. Fonts whose face was registered with RegisterGlyphFont (the music font) are drawn by
// glyph index from their own file: each byte of the text is one character code, looked up at U+F000 +
// code, with no fallback to other fonts; a code the font lacks draws nothing. Every other face is an ordinary
// text font found by name.
#include "platform/FontDesc.h"

#include <QFont>
#include <QFontMetrics>
#include <QRawFont>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Black box and origin of one character, as the drawing code measures glyphs: the origin is the black
// box's top-left corner relative to the pen point, x to the right and y upward from the baseline.
struct GlyphMetrics {
    int blackBoxX = 0;
    int blackBoxY = 0;
    int originX = 0;
    int originY = 0;
    int cellIncX = 0;
    int cellIncY = 0;
    friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

// First code point of the private-use block where a glyph font keeps its one-byte character codes.
constexpr char32_t kGlyphFontCodeBase = 0xF000;

// Makes `faceName` a glyph font drawn from the font file at `path`. False when the file is not a font.
bool RegisterGlyphFont(const std::string& faceName, const std::string& path);
bool IsGlyphFontRegistered(const std::string& faceName);

class Font {
public:
    // Null when the description asks for a glyph font whose data cannot be used at that size.
    static std::shared_ptr<const Font> Create(const FontDesc& desc);

    const FontDesc& Desc() const { return desc_; }
    bool IsGlyphFont() const { return glyphFont_; }

    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int Height() const { return ascent_ + descent_; }

    // Width of the text in device units (integer advances summed). Text for a text font is UTF-8; text for
    // a glyph font is a string of character codes, one byte each.
    int TextWidth(std::string_view text) const;
    // Advance of one character code (0..255), 0 when the font has no such character.
    int CharWidth(unsigned code) const;
    // Metrics of one character code; false when the font has no such character.
    bool Metrics(unsigned code, GlyphMetrics& out) const;
    bool HasChar(unsigned code) const;

    // Drawing data: glyph fonts use RawFont() and GlyphIndexes(); text fonts use QtFont().
    const QRawFont& RawFont() const { return raw_; }
    const QFont& QtFont() const { return qfont_; }
    // Glyph indexes and integer advances of the text (glyph fonts only).
    void Glyphs(std::string_view text, std::vector<quint32>& indexes, std::vector<int>& advances) const;
    // The characters of a text font's text, one code point each, with their integer advances.
    void Characters(std::string_view text, std::vector<QString>& chars, std::vector<int>& advances) const;
    // The text as Qt draws it with a text font.
    static QString ToQString(std::string_view text);

private:
    Font() = default;
    quint32 GlyphIndex(unsigned code) const;

    FontDesc desc_;
    bool glyphFont_ = false;
    QRawFont raw_;
    QFont qfont_;
    std::unique_ptr<QFontMetrics> metrics_;
    int ascent_ = 0;
    int descent_ = 0;
    // Glyph fonts: per code the glyph index (0 = none) and integer advance.
    std::vector<quint32> glyphOf_;
    std::vector<int> advanceOf_;
};

using FontRef = std::shared_ptr<const Font>;

// The installed font families that write the Western character set, by name; empty without a graphical
// application (fonts cannot be listed before one exists).
std::vector<std::string> InstalledFontFamilies();

} // namespace platform
