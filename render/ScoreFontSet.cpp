/*
 * Turns font numbers into platform fonts sized from the current scale, and draws the repeat sign
 * and tempo mark with them. SelectFont resolves the number, describes the font, looks for an equal
 * description among the fonts already made and creates one only when none matches. SetDC must have
 * supplied a device context first, since without one selecting and drawing do nothing. A change of
 * context, scale or document empties the twelve slots but not the store of made fonts, so
 * returning to an earlier scale is cheap.
 */
#include "render/ScoreFontSet.h"

#include "render/FontLimits.h"
#include "render/GlyphTable.h"
#include "render/ScorePrefs.h"
#include "services/DocumentPreferences.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int32_t kNormal = platform::FontDesc::kWeightNormal;
constexpr int32_t kBold = platform::FontDesc::kWeightBold;
constexpr uint8_t kDefaultCharSet = 1;
constexpr size_t kMadeFontLimit = 64;

// Fonts 5..10: the first preference of the document's row and the base of its height.
struct TextSymbolRow {
    unsigned firstPref;
    int base;
};
constexpr TextSymbolRow kTextSymbolRows[6] = {
    {DocPref::TextSymbol(DocPref::kTextTempo, 0), 160},             // 5
    {DocPref::TextSymbol(DocPref::kTextMultimeasureRests, 0), 120}, // 6
    {DocPref::TextSymbol(DocPref::kTextTuplets, 0), 160},           // 7
    {DocPref::TextSymbol(DocPref::kTextDynamics, 0), 160},          // 8
    {DocPref::TextSymbol(DocPref::kTextCoda, 0), 160},              // 9
    {DocPref::TextSymbol(DocPref::kTextExpression, 0), 160},        // 10
};

// scale x num / den in 64 bits, held to the 32-bit range: scales and size percentages may come from files.
int32_t Scaled(long long scale, long long num, long long den) {
    return static_cast<int32_t>(std::clamp<long long>(scale * num / den, INT32_MIN, INT32_MAX));
}

platform::FontDesc Make(const char* face, int32_t height, int32_t weight, bool italic) {
    platform::FontDesc d;
    d.faceName = face;
    d.height = render::ClampFontHeight(height);
    d.weight = weight;
    d.italic = italic ? 1 : 0;
    d.charSet = kDefaultCharSet;
    return d;
}

} // namespace

void CScoreFontSet::SetDC(platform::DeviceContext* dc, int scale) {
    if (dc != dc_ || scale != scale_) {
        DeleteFonts();
        dc_ = dc;
        scale_ = scale;
    }
    // This runs even when nothing changed, because the drawers leave other alignments behind.
    if (dc_) {
        dc_->SetBkMode(platform::BkMode::Transparent);
        dc_->SetTextAlign(platform::kAlignLeft | platform::kAlignBaseline);
    }
}

// The store made_ is left alone, so SelectFont can refill a slot without creating a font.
void CScoreFontSet::DeleteFonts() {
    fonts_.fill(nullptr);
    created_.fill(false);
}

// SelectFont and Describe both call this. A second pass changes nothing, because the fallbacks 1
// and 3 lie outside 5..10.
int CScoreFontSet::Resolve(int n) const {
    if (!document_ && n >= 5 && n <= 10)
        return (n == 6 || n == 7) ? 3 : 1;
    return n;
}

platform::FontDesc CScoreFontSet::Describe(int n) const {
    n = Resolve(n);
    const int s = scale_;
    switch (n) {
    case 0:
        return Make(render::kMusicFontFace, Scaled(s, 480, 75), kNormal, false);
    case 1:
        return Make("Times New Roman", Scaled(s, 160, 75), kBold, true);
    case 2:
        return Make("Times New Roman", Scaled(s, 240, 75), kBold, true);
    case 3:
        return Make("Arial", Scaled(s, 120, 75), kNormal, false);
    case 4:
        return Make("Arial", Scaled(s, 120, 75), kBold, false);
    case 11:
        return Make("Arial", Scaled(s, 160, 75), kNormal, false);
    default:
        break;
    }
    // A number outside the twelve fonts gets a default-constructed description.
    if (n < 5 || n > 10)
        return {};
    const TextSymbolRow& row = kTextSymbolRows[n - 5];
    CTextSymbolFontPrefs prefs;
    // A document that lacks the row keeps the row's own height in normal weight, unlike the case
    // without a document, which takes over font 1 or 3 whole.
    if (!ReadTextSymbolFont(document_, row.firstPref, prefs))
        return Make(n == 6 || n == 7 ? "Arial" : "Times New Roman", Scaled(s, row.base, 75), kNormal, false);
    // The percentage applies to the height already scaled, truncating at both steps: scale 15 and
    // base 160 give 32, and 150 percent makes that 48.
    platform::FontDesc d = Make("", Scaled(prefs.sizePercent, Scaled(s, row.base, 75), 100),
                                prefs.bold ? kBold : kNormal, prefs.italic);
    d.faceName = prefs.face;
    d.underline = prefs.underline ? 1 : 0;
    return d;
}

void CScoreFontSet::SelectFont(int n) {
    if (!dc_ || n < 0 || n >= kFontCount)
        return;
    n = Resolve(n);
    // The flags are kept under the resolved number. Without a document, selecting font 8 marks
    // font 1 as created, and IsCreated(8) stays false.
    if (!created_[n]) {
        const platform::FontDesc desc = Describe(n);
        auto known = std::find_if(made_.begin(), made_.end(),
                                  [&desc](const platform::FontRef& font) { return font->Desc() == desc; });
        if (known != made_.end()) {
            fonts_[n] = *known;
        } else {
            if (n == kMusicFont)
                render::EnsureMusicFontLoaded();
            platform::FontRef font = platform::Font::Create(desc);
            // The created flag stays false here, so the next selection tries again.
            if (!font)
                return; // the previously selected font stays
            // Zooming through many scales must not hoard fonts.
            if (made_.size() >= kMadeFontLimit)
                made_.clear();
            // The font goes into both the store and the slot, so emptying the store at its limit
            // doesn't take away fonts that slots still hold.
            made_.push_back(font);
            fonts_[n] = std::move(font);
        }
        created_[n] = true;
    }
    dc_->SelectFont(fonts_[n]);
}

bool CScoreFontSet::GetGlyphMetrics(unsigned code, platform::GlyphMetrics& out) const {
    return dc_ && dc_->GetGlyphMetrics(code, out);
}

void CScoreFontSet::DrawRepeatSign(int x, int y) {
    if (!dc_)
        return;
    SelectFont(kMusicFont);
    dc_->SetTextAlign(platform::kAlignCenter | platform::kAlignBaseline);
    dc_->TextOut(x, y, "y");
}

// A pen position moves from left to right through note, flag, dots and text, each step adding
// widths measured from the font selected at that moment. Unlisted values draw as a quarter note.
void CScoreFontSet::DrawTempoMark(int x, int y, int value, int dots, int bpm) {
    if (!dc_)
        return;
    using render::kMetronomeNoFlag;
    // Beat unit -> note character and flag character; 0x58 stands for no flag.
    uint8_t note = render::kMetronomeQuarterCode;
    uint8_t flag = kMetronomeNoFlag;
    switch (value) {
    case 2:
        note = render::kMetronomeWholeCode;
        break;
    case 3:
        note = render::kMetronomeHalfCode;
        break;
    case 4:
        break;
    case 5:
        flag = 0x46;
        break;
    case 6:
        flag = 0x47;
        break;
    case 7:
        flag = 0x48;
        break;
    case 8:
        flag = 0x49;
        break;
    case 9:
        flag = 0x4A;
        break;
    // Code 0 is measured but not written, so only the text, and dots if asked for, appear.
    case 255:
        note = 0;
        flag = 0;
        break;
    default:
        break;
    }
    SelectFont(kMusicFont);
    dc_->SetTextAlign(platform::kAlignLeft | platform::kAlignBaseline);

    // Writes a character with its black box starting at the pen point; unmeasurable ones at the point.
    auto put = [this](int px, int py, uint8_t code, platform::GlyphMetrics& gm) {
        bool ok = dc_->GetGlyphMetrics(code, gm);
        if (!ok)
            gm = platform::GlyphMetrics{};
        if (code == 0)
            return;
        if (ok) {
            // TextOut places the origin on the baseline, so the box's offset is taken out and its
            // bottom left corner lands on the point. A glyph reaching 2 below the baseline is
            // raised by 2.
            px -= gm.originX;
            py += gm.originY - gm.blackBoxY;
        }
        dc_->TextOut(px, py, std::string(1, static_cast<char>(code)));
    };

    platform::GlyphMetrics noteM, flagM, dotM, zeroM;
    put(x, y, note, noteM);
    int pen = x + noteM.cellIncX;
    if (flag != 0 && flag != kMetronomeNoFlag) {
        // The flag's top meets the top of the note's stem.
        dc_->GetGlyphMetrics(flag, flagM);
        put(pen, y - (noteM.blackBoxY - flagM.blackBoxY), flag, flagM);
        pen += flagM.cellIncX;
    }
    if (dots > 0) {
        dc_->GetGlyphMetrics(render::kMetronomeDotCode, dotM);
        // Stepping back one advance makes the first dot land half an advance on. With an advance
        // of 4 the pen goes -4 + 6 = 2 past the note, and further dots follow 6 apart.
        pen -= dotM.cellIncX;
        for (int i = 0; i < dots; ++i) {
            pen += dotM.cellIncX * 3 / 2;
            put(pen, y, render::kMetronomeDotCode, dotM);
        }
        pen += dotM.cellIncX;
    }
    SelectFont(2);
    pen += noteM.blackBoxX / 2;
    int tx = pen, ty = y;
    // The digit 0 stands in for the whole text, so that the digits' bottom lines up with the
    // note's. Without metrics the text keeps y as its baseline.
    if (dc_->GetGlyphMetrics('0', zeroM)) {
        tx -= zeroM.originX;
        ty += zeroM.originY - zeroM.blackBoxY;
    }
    char text[32];
    std::snprintf(text, sizeof text, " = %d  ", bpm);
    dc_->TextOut(tx, ty, text);
}
