// The text drawers: dynamics, tempo words, expressions and short labels in the font set's text fonts,
// written with their baseline half a space below the given point unless said otherwise.
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"

using namespace platform;

namespace {

// These numbers are CScoreFontSet's. 5, 8, 9 and 10 follow the document's preferences and turn
// into font 1 without a document, while 1 has a fixed face.
constexpr int kTempoFont = 5;
constexpr int kDynamicsFont = 8;
constexpr int kCodaFont = 9;
constexpr int kExpressionFont = 10;
constexpr int kOttavaFont = 1;

constexpr unsigned kBaseline = kAlignBaseline | kAlignLeft;

} // namespace

// Kinds 3 to 15 index the table after subtracting 3, so kind 7 reads words[4], "mf". The order is
// that of the codes, not of loudness: "pppp" and "ffff" are 13 and 14. A kind outside the range
// gives an empty word, which WriteText drops.
const char* CScoreDrawContext::DynamicWord(int kind) {
    static const char* const words[] = {"ppp", "pp", "p",   "mp",   "mf",   "f", "ff",
                                        "fff", "sf", "sfz", "pppp", "ffff", "fp"};
    return kind >= 3 && kind <= 15 ? words[kind - 3] : "";
}

const char* CScoreDrawContext::TempoWord(int kind) {
    static const char* const words[] = {"Lento",      "Largo",  "Adagio",      "Andante", "Allegro",
                                        "Allegretto", "Presto", "Prestissimo", "a tempo"};
    return kind >= 1 && kind <= 9 ? words[kind - 1] : "";
}

const char* CScoreDrawContext::TempoChangeWord(int kind) {
    switch (kind) {
    case 3:
        return "accel.";
    case 4:
        return "decel.";
    case 9:
        return "rit.";
    default:
        return "";
    }
}

// The other drawers here all end in this method. The alignment and font it sets stay in the device
// context afterwards, so a caller can't count on its earlier ones.
void CScoreDrawContext::WriteText(int x, int y, unsigned align, int font, const std::string& text) {
    if (!dc_ || text.empty())
        return;
    // SelectFont works on the font set's own context, so that must be the one written to. The
    // scale is passed back unchanged.
    if (fontSet.DC() != dc_)
        fontSet.SetDC(dc_, fontSet.Scale());
    fontSet.SelectFont(font);
    // This has to follow SetDC, which resets the alignment to left-baseline.
    dc_->SetTextAlign(align);
    dc_->TextOut(x, y, text);
}

void CScoreDrawContext::DrawDynamicText(int x, int y, int kind) {
    WriteText(x, y + S() / 2, kBaseline, kDynamicsFont, DynamicWord(kind));
}

void CScoreDrawContext::DrawDynamicString(int x, int y, const std::string& text) {
    WriteText(x, y + S() / 2, kBaseline, kDynamicsFont, text);
}

void CScoreDrawContext::DrawHairpinWord(int x, int y, bool crescendo) {
    WriteText(x, y + S() / 2, kBaseline, kDynamicsFont, crescendo ? "crescendo" : "decrescendo");
}

void CScoreDrawContext::DrawTempoChangeWord(int x, int y, int kind) {
    WriteText(x, y + S() / 2, kBaseline, kTempoFont, TempoChangeWord(kind));
}

void CScoreDrawContext::DrawTempoWord(int x, int y, int kind) {
    WriteText(x, y + S() / 2, kBaseline, kTempoFont, TempoWord(kind));
}

void CScoreDrawContext::DrawTempoString(int x, int y, const std::string& text) {
    WriteText(x, y + S() / 2, kBaseline, kTempoFont, text);
}

void CScoreDrawContext::DrawExpressionString(int x, int y, const std::string& text) {
    WriteText(x, y + S() / 2, kBaseline, kExpressionFont, text);
}

void CScoreDrawContext::DrawOttavaText(int x, int y, bool above) {
    WriteText(x, y + S() / 2, kBaseline, kOttavaFont, above ? "8va" : "8vb");
}

void CScoreDrawContext::DrawTextCentred(int x, int y, int font, const std::string& text) {
    WriteText(x, y, kAlignBaseline | kAlignCenter, font, text);
}

void CScoreDrawContext::DrawTextLeft(int x, int y, int font, const std::string& text) {
    WriteText(x, y, kBaseline, font, text);
}

void CScoreDrawContext::DrawTextRight(int x, int y, int font, const std::string& text) {
    WriteText(x, y, kAlignBaseline | kAlignRight, font, text);
}

// Two fonts need two calls that meet at x: the words end there, and the music font's space and
// coda sign start there. Both use y itself as baseline, without the half-space drop.
void CScoreDrawContext::DrawToCoda(int x, int y) {
    WriteText(x, y, kAlignBaseline | kAlignRight, kCodaFont, "To Coda");
    WriteText(x, y, kBaseline, CScoreFontSet::kMusicFont,
              std::string(" ") + static_cast<char>(render::GlyphCode(render::kGlyphCoda)));
}
