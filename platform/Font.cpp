/*
 * Turns font descriptions into measurable fonts of two kinds. RegisterGlyphFont stores a font file
 * under a face name in a registry guarded by a mutex, and Font::Create looks there first: a hit
 * gives a glyph font with per-code tables of glyph indexes and advances, a miss gives a Qt font
 * with its metrics. The measuring methods then branch on glyphFont_, reading the tables for one
 * kind and asking metrics_ for the other. Faces must therefore be registered before the fonts that
 * use them are created.
 */
#include "platform/Font.h"

#include "platform/TextCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace platform {

namespace {

// The file's bytes are kept because a raw font is tied to one pixel size, so Create builds a new
// one from them for each size asked.
struct GlyphFontFile {
    QByteArray data;
    QRawFont reference; // at the units-per-em size, for the design metrics
};

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
// Never destroyed: a raw font let go after the application object has gone takes the process down at exit.
std::map<std::string, GlyphFontFile>& Registry() {
    static auto* r = new std::map<std::string, GlyphFontFile>;
    return *r;
}

// Weight of the stored form (100..900, 0 default) in Qt's terms.
QFont::Weight QtWeight(int32_t w) {
    if (w <= 0)
        return QFont::Normal;
    return static_cast<QFont::Weight>(std::clamp<int>(w, 1, 1000));
}

} // namespace

bool RegisterGlyphFont(const std::string& faceName, const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = file.readAll();
    // The size of 100 is arbitrary: this font only shows whether the data is usable and what its
    // units per em are.
    QRawFont probe(data, 100, QFont::PreferNoHinting);
    if (!probe.isValid())
        return false;
    GlyphFontFile entry;
    entry.data = data;
    // At a pixel size equal to the units per em, one pixel is one design unit, so ascent and
    // descent come out unscaled.
    entry.reference = QRawFont(data, probe.unitsPerEm(), QFont::PreferNoHinting);
    std::lock_guard lock(RegistryMutex());
    // Registering a face again replaces its entry. Fonts created earlier keep working, as they
    // hold their own raw font and tables.
    Registry()[faceName] = std::move(entry);
    return true;
}

bool IsGlyphFontRegistered(const std::string& faceName) {
    std::lock_guard lock(RegistryMutex());
    return Registry().count(faceName) != 0;
}

std::shared_ptr<const Font> Font::Create(const FontDesc& desc) {
    std::shared_ptr<Font> font(new Font);
    font->desc_ = desc;
    QByteArray data;
    QRawFont reference;
    {
        // Only the lookup is done under the lock. Both values are implicitly shared Qt types, so
        // copying them out is cheap and the slower font building below runs unlocked.
        std::lock_guard lock(RegistryMutex());
        auto it = Registry().find(desc.faceName);
        if (it != Registry().end()) {
            data = it->second.data;
            reference = it->second.reference;
        }
    }
    if (!data.isEmpty()) {
        // A positive height is the cell (ascent + descent), a negative one the em; the em is whole pixels.
        double em = std::abs(static_cast<double>(desc.height));
        if (em == 0)
            em = 12;
        // Scales a cell height down to the em. With 2048 units per em and ascent plus descent of
        // 2560, a height of 40 gives 40 * 2048 / 2560 = 32 pixels, the same em that a height of
        // -32 asks for directly.
        if (desc.height > 0) {
            double cell = reference.ascent() + reference.descent();
            if (cell > 0)
                em = em * reference.unitsPerEm() / cell;
        }
        double ppem = std::max(1.0, std::round(em));
        font->glyphFont_ = true;
        font->raw_ = QRawFont(data, ppem, QFont::PreferNoHinting);
        if (!font->raw_.isValid())
            return nullptr;
        font->ascent_ = static_cast<int>(std::lround(font->raw_.ascent()));
        font->descent_ = static_cast<int>(std::lround(font->raw_.descent()));
        // Codes that the font lacks keep 0 in both tables, which the other methods read as no
        // glyph and no width.
        font->glyphOf_.assign(256, 0);
        font->advanceOf_.assign(256, 0);
        for (unsigned c = 0; c < 256; ++c) {
            QString s = QString::fromUcs4(std::u32string(1, kGlyphFontCodeBase + c).data(), 1);
            QList<quint32> idx = font->raw_.glyphIndexesForString(s);
            // Index 0 is the font's missing-glyph entry, so it counts as absent. Code 0x41, for
            // example, is looked up as U+F041.
            if (idx.size() == 1 && idx[0] != 0) {
                font->glyphOf_[c] = idx[0];
                QList<QPointF> adv = font->raw_.advancesForGlyphIndexes(idx);
                font->advanceOf_[c] = adv.isEmpty() ? 0 : static_cast<int>(std::lround(adv[0].x()));
            }
        }
        return font;
    }
    font->qfont_ = ToQFont(desc);
    // ToQFont leaves the weight alone unless it is positive, so the default is set here. It has to
    // come before the metrics are built, since QFontMetrics does not follow later changes to the
    // font.
    if (desc.weight <= 0)
        font->qfont_.setWeight(QtWeight(desc.weight));
    font->metrics_ = std::make_unique<QFontMetrics>(font->qfont_);
    font->ascent_ = font->metrics_->ascent();
    font->descent_ = font->metrics_->descent();
    return font;
}

quint32 Font::GlyphIndex(unsigned code) const {
    // Text fonts never fill the table, so each code gives 0 for them.
    return code < glyphOf_.size() ? glyphOf_[code] : 0;
}

bool Font::HasChar(unsigned code) const {
    if (glyphFont_)
        return GlyphIndex(code) != 0;
    QString s = ToQString(AnsiToUtf8(std::string(1, static_cast<char>(code))));
    // The cast above cuts the code to one byte, so this range check is what turns away 256 and
    // higher.
    return code < 256 && !s.isEmpty() && metrics_->inFont(s[0]);
}

QString Font::ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

int Font::TextWidth(std::string_view text) const {
    int w = 0;
    if (glyphFont_) {
        // Reading the bytes as unsigned keeps codes from 0x80 up as indexes 128 to 255 instead of
        // negative ones.
        for (unsigned char c : text)
            w += advanceOf_[c];
        return w;
    }
    std::vector<QString> chars;
    std::vector<int> advances;
    Characters(text, chars, advances);
    for (int a : advances)
        w += a;
    return w;
}

void Font::Characters(std::string_view text, std::vector<QString>& chars, std::vector<int>& advances) const {
    chars.clear();
    advances.clear();
    if (glyphFont_)
        return;
    // Text is laid out character by character on whole pixels, without kerning, so that widths summed
    // from single characters (caret, selection, hit tests) match what is drawn.
    const QString s = ToQString(text);
    for (qsizetype i = 0; i < s.size();) {
        // A surrogate pair is kept together as one character, while a lone surrogate is taken by
        // itself. "A" followed by U+1D11E is three UTF-16 units but gives two entries.
        qsizetype n = s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
        QString ch = s.mid(i, n);
        advances.push_back(metrics_->horizontalAdvance(ch));
        chars.push_back(std::move(ch));
        i += n;
    }
}

int Font::CharWidth(unsigned code) const {
    if (code > 255)
        return 0;
    if (glyphFont_)
        return advanceOf_[code];
    return metrics_->horizontalAdvance(ToQString(AnsiToUtf8(std::string(1, static_cast<char>(code)))));
}

bool Font::Metrics(unsigned code, GlyphMetrics& out) const {
    QRectF box;
    int advance = 0;
    if (glyphFont_) {
        quint32 g = GlyphIndex(code);
        if (g == 0)
            return false;
        box = raw_.boundingRect(g);
        // A nonzero glyph index implies a code below 256, so this index is within the table.
        advance = advanceOf_[code];
    } else {
        if (code > 255)
            return false;
        QString s = ToQString(AnsiToUtf8(std::string(1, static_cast<char>(code))));
        if (s.isEmpty() || !metrics_->inFont(s[0]))
            return false;
        box = QFontMetricsF(qfont_).boundingRect(s[0]);
        advance = metrics_->horizontalAdvance(s);
    }
    // The black box covers every pixel the outline touches; an empty glyph has a 1 x 1 box at the origin.
    int left = static_cast<int>(std::floor(box.left()));
    int right = static_cast<int>(std::ceil(box.right()));
    int top = static_cast<int>(std::floor(box.top()));
    int bottom = static_cast<int>(std::ceil(box.bottom()));
    if (box.isEmpty()) {
        left = top = 0;
        right = bottom = 1;
    }
    // Edges were rounded outward: left 0.4, right 6.2, top -7.5 and bottom 0.3 become 0, 7, -8 and
    // 1, giving a box 7 wide and 9 high.
    out.blackBoxX = std::max(1, right - left);
    out.blackBoxY = std::max(1, bottom - top);
    out.originX = left;
    // Qt's y grows downward from the baseline, so the sign is turned: a top of -8 is an origin 8
    // above it.
    out.originY = -top;
    out.cellIncX = advance;
    out.cellIncY = 0;
    return true;
}

void Font::Glyphs(std::string_view text, std::vector<quint32>& indexes, std::vector<int>& advances) const {
    indexes.clear();
    advances.clear();
    for (unsigned char c : text) {
        quint32 g = GlyphIndex(c);
        if (g == 0)
            continue; // a code the font lacks draws nothing and takes no room
        // The two vectors grow together, so entry i of each belongs to the same glyph. They can be
        // shorter than the text.
        indexes.push_back(g);
        advances.push_back(advanceOf_[c]);
    }
}

std::vector<std::string> InstalledFontFamilies() {
    std::vector<std::string> names;
    // The cast gives null both without an application object and with a plain QCoreApplication.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return names;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin))
        names.push_back(family.toStdString());
    return names;
}

} // namespace platform
