// The glyph drawers: each writes one music-font character (or a short run) at a device point with a
// fixed offset in terms of the font scale s. Divisions truncate toward zero.
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"

#include <cstdio>

using namespace platform;
using namespace render;

namespace {

constexpr unsigned kBaseline = kAlignBaseline | kAlignLeft;
constexpr unsigned kBaselineRight = kAlignBaseline | kAlignRight;
constexpr unsigned kBaselineCenter = kAlignBaseline | kAlignCenter;

// Accidental code -> index 0..9 into the pairs (plain, parenthesised) of sharp, double sharp, flat,
// double flat, natural; -1 for any other value.
int AccidentalIndex(unsigned code) {
    // Bit 0x04 marks the parenthesised form and is masked out before the switch. Thus 0x84 is a
    // parenthesised sharp with index 1, and 0x34 a parenthesised double flat with index 3 * 2 + 1
    // = 7.
    const bool paren = (code & 0x04) != 0;
    int base;
    switch (code & ~0x04u) {
    case 0x80:
        base = 0;
        break;
    case 0xC0:
        base = 1;
        break;
    case 0x20:
        base = 2;
        break;
    case 0x30:
        base = 3;
        break;
    case 0x08:
        base = 4;
        break;
    default:
        return -1;
    }
    return base * 2 + (paren ? 1 : 0);
}

} // namespace

// Common exit for the single-character drawers. It sets font and alignment on each call and does
// not restore them, so no drawer may rely on what an earlier one left selected.
void CScoreDrawContext::WriteGlyph(int x, int y, unsigned align, int glyph) {
    if (!dc_)
        return;
    // The font set may still be bound to another DC; rebinding with its own scale keeps the size
    // chosen by the last SetDC call.
    if (fontSet.DC() != dc_)
        fontSet.SetDC(dc_, fontSet.Scale());
    fontSet.SelectFont(CScoreFontSet::kMusicFont);
    dc_->SetTextAlign(align);
    dc_->TextOut(x, y, std::string(1, static_cast<char>(GlyphCode(glyph))));
}

// Shapes 1 to 5 take their own glyph and ignore hollow; other values choose between the hollow and
// filled heads. On the right side the glyph is right-aligned and ends at x + lw. With s = 9 the
// baseline lies 5 + 1 = 6 below y.
void CScoreDrawContext::DrawNoteheadGlyph(int x, int y, int shape, bool rightSide, bool hollow, int lw) {
    const int s = S();
    int glyph = (shape >= 1 && shape <= 5) ? kGlyphShapedHeadBase + shape
                                           : (hollow ? kGlyphHollowHead : kGlyphFilledHead);
    WriteGlyph(rightSide ? x + lw : x, y + (s + 1) / 2 + 1, rightSide ? kBaselineRight : kBaseline, glyph);
}

void CScoreDrawContext::DrawLongNoteheadGlyph(int x, int y, int value, bool rightSide) {
    if (value != 1 && value != 2)
        return;
    const int s = S();
    // Value 1 sits lower than value 2 by (s + 2) / 4: with s = 10 the offsets are 9 and 6.
    int gy = y + (s + 1) / 2 + 1 + (value == 1 ? (s + 2) / 4 : 0);
    WriteGlyph(rightSide ? x + s / 4 : x - s / 4, gy, rightSide ? kBaselineRight : kBaseline,
               kGlyphLongNoteBase + value);
}

// The right-side form is right-aligned at x + width, so the caller must supply the width that it
// wants the head to end at.
void CScoreDrawContext::DrawSmallNoteheadGlyph(int x, int y, bool rightSide, int width) {
    WriteGlyph(rightSide ? x + width : x, y + S() / 4, rightSide ? kBaselineRight : kBaseline,
               kGlyphSmallHead);
}

void CScoreDrawContext::DrawFlagGlyph(int x, int y, int count, bool stemDown) {
    if (count < 1 || count > 5)
        return;
    // Both directions use the same y but different references: a down-stem flag rests its cell's
    // bottom there, an up-stem flag its baseline.
    WriteGlyph(x, y + 3 * S(), stemDown ? (kAlignBottom | kAlignLeft) : kBaseline,
               stemDown ? kGlyphFlagDownBase + count : kGlyphFlagUpBase + count);
}

void CScoreDrawContext::DrawSmallFlagGlyph(int x, int y, int count, bool stemDown) {
    if (count < 1)
        return;
    // Counts of three or more share one glyph. Each down form is reached as up + 1, so the table
    // must keep every pair adjacent.
    int up = count == 1 ? kGlyphSmallFlag1Up : count == 2 ? kGlyphSmallFlag2Up : kGlyphSmallFlag3Up;
    WriteGlyph(x, y, kBaseline, stemDown ? up + 1 : up);
}

void CScoreDrawContext::DrawTremoloGlyph(int x, int y, int strokes, bool stemDown) {
    if (strokes < 1 || strokes > 4)
        return;
    const int s = S();
    if (stemDown)
        WriteGlyph(x, y + s / 2 + 2 * s, kAlignBottom | kAlignCenter, kGlyphTremoloBase + strokes);
    else
        WriteGlyph(x, y - (s / 2) * (5 - strokes) - s, kAlignTop | kAlignCenter, kGlyphTremoloBase + strokes);
}

void CScoreDrawContext::DrawClefGlyph(int kind, bool small, int x, int y) {
    int glyph;
    switch (kind) {
    case 1:
        glyph = kGlyphTrebleClef;
        break;
    case 2:
        glyph = kGlyphBassClef;
        break;
    case 4:
        glyph = kGlyphCClef;
        break;
    case 10:
        glyph = kGlyphPercussionClef;
        x += S();
        break;
    default:
        return;
    }
    // A small clef is found at a fixed distance from its full-size form, so any clef added above
    // needs its small form at that same distance.
    WriteGlyph(x, y, kBaseline, small ? glyph + kGlyphSmallClefOffset : glyph);
}

void CScoreDrawContext::DrawDotGlyph(int x, int y) {
    WriteGlyph(x, y + S() / 3, kBaselineCenter, kGlyphDot);
}

void CScoreDrawContext::DrawAccidentalGlyph(int x, int y, unsigned code, bool rightAligned) {
    int i = AccidentalIndex(code);
    if (i < 0)
        return;
    // Full-size accidentals follow the index order directly, with plain and parenthesised forms
    // alternating.
    WriteGlyph(x, y, rightAligned ? kBaselineRight : kBaselineCenter, kGlyphAccidentalBase + i);
}

void CScoreDrawContext::DrawSmallAccidentalGlyph(int x, int y, unsigned code, bool rightAligned) {
    int i = AccidentalIndex(code);
    if (i < 0)
        return;
    // Small plain forms are 95..99, their parenthesised forms 100..104.
    int glyph = (i % 2 == 0) ? kGlyphSmallAccidentalBase + i / 2 : kGlyphSmallParenAccidentalBase + i / 2;
    WriteGlyph(x, y, rightAligned ? kBaselineRight : kBaselineCenter, glyph);
}

void CScoreDrawContext::DrawRestGlyph(int x, int y, int kind) {
    if (kind < 1 || kind > 9)
        return;
    const int s = S();
    // Kinds 1 and 3 stay on y; the others are shifted by a whole or half multiple of s. With s =
    // 9, kinds 4, 6, 7 and 8 move down 9 + 4 = 13.
    int gy = y;
    switch (kind) {
    case 2:
        gy = y - s;
        break;
    case 4:
    case 6:
    case 7:
    case 8:
        gy = y + s + s / 2;
        break;
    case 5:
        gy = y + s;
        break;
    case 9:
        gy = y + 2 * s;
        break;
    default:
        break;
    }
    WriteGlyph(x, gy, kBaseline, kGlyphRestBase + kind);
}

// above matters only for kinds 3 and 9, which have separate glyphs for each side. It does not move
// the sign, so the caller must give the final y.
void CScoreDrawContext::DrawArticulationGlyph(int x, int y, int kind, bool above) {
    int glyph;
    switch (kind) {
    case 0:
        glyph = kGlyphDot;
        break;
    case 1:
        glyph = kGlyphTenuto;
        break;
    case 2:
        glyph = kGlyphAccent;
        break;
    case 3:
        glyph = above ? kGlyphSoftAccentAbove : kGlyphSoftAccentBelow;
        break;
    case 4:
        glyph = kGlyphInvertedMordent;
        break;
    case 5:
        glyph = kGlyphMordent;
        break;
    case 6:
        glyph = kGlyphDownBow;
        break;
    case 7:
        glyph = kGlyphUpBow;
        break;
    case 8:
        glyph = kGlyphTurn;
        break;
    case 9:
        glyph = above ? kGlyphFermataAbove : kGlyphFermataBelow;
        break;
    default:
        return; // unknown kinds draw nothing
    }
    WriteGlyph(x, y, kBaselineCenter, glyph);
}

void CScoreDrawContext::DrawTrillGlyph(int x, int y, unsigned accidental) {
    // Only the plain natural, flat and sharp codes pick a combined glyph. Double and parenthesised
    // accidentals, like 0, give the bare trill.
    int glyph = accidental == 0x08   ? kGlyphTrillNatural
                : accidental == 0x20 ? kGlyphTrillFlat
                : accidental == 0x80 ? kGlyphTrillSharp
                                     : kGlyphTrill;
    WriteGlyph(x, y + S() / 2, kBaseline, glyph);
}

void CScoreDrawContext::DrawTrillWave(int x, int y, int length) {
    if (!dc_)
        return;
    if (fontSet.DC() != dc_)
        fontSet.SetDC(dc_, fontSet.Scale());
    fontSet.SelectFont(CScoreFontSet::kMusicFont);
    const char wave = static_cast<char>(GlyphCode(kGlyphTrillWave));
    int w = dc_->GetTextExtent(std::string(1, wave)).cx;
    if (w <= 0 || length <= 0)
        return;
    // Rounds to the nearest whole number of waves. With w = 10, a length of 34 gives 3 and 35
    // gives 4, while a length of 4 gives 0 and draws nothing.
    int n = (length + w / 2) / w;
    if (n <= 0)
        return;
    dc_->SetTextAlign(kBaseline);
    dc_->TextOut(x, y, std::string(static_cast<size_t>(n), wave));
}

void CScoreDrawContext::DrawBreathGlyph(int x, int y) {
    WriteGlyph(x, y, kBaseline, kGlyphBreath);
}

void CScoreDrawContext::DrawPedalGlyph(int x, int y, int kind) {
    if (kind != 0 && kind != 1)
        return;
    // Kind 1 is the character just before kGlyphPedalDown.
    WriteGlyph(x, y + S(), kBaseline, kGlyphPedalDown - kind);
}

void CScoreDrawContext::DrawRehearsalGlyph(int x, int y, int n, bool alternate) {
    if (n < 0 || n > 9)
        return;
    WriteGlyph(x, y + S(), kBaseline, alternate ? kGlyphAltRehearsalBase + n : kGlyphRehearsalBase + n);
}

void CScoreDrawContext::DrawSegnoGlyph(int x, int y) {
    WriteGlyph(x, y, kBaselineCenter, kGlyphSegno);
}
void CScoreDrawContext::DrawCodaGlyph(int x, int y) {
    WriteGlyph(x, y, kBaselineCenter, kGlyphCoda);
}

void CScoreDrawContext::DrawMultiRestGlyph(int x, int y) {
    const int s = S();
    // The two quotients truncate separately: s = 7 gives 1 + 3 = 4, whereas 3 * s / 4 would give
    // 5.
    WriteGlyph(x, y + s / 4 + s / 2, kBaselineCenter, kGlyphMultiRest);
}

void CScoreDrawContext::DrawMeasureSignGlyph(int x, int y) {
    WriteGlyph(x, y, kBaselineCenter, kGlyphMeasureSign);
}

void CScoreDrawContext::DrawBracketHookGlyph(bool top, int x, int y) {
    WriteGlyph(x, y, kBaseline, top ? kGlyphBracketHookTop : kGlyphBracketHookBottom);
}

void CScoreDrawContext::DrawArpeggioWave(int x, int top, int bottom, bool arrow) {
    if (!dc_)
        return;
    if (fontSet.DC() != dc_)
        fontSet.SetDC(dc_, fontSet.Scale());
    fontSet.SelectFont(CScoreFontSet::kMusicFont);
    const uint8_t code = GlyphCode(kGlyphArpeggioWave);
    GlyphMetrics gm;
    // A zero height would divide by zero below and keep the loop from advancing.
    if (!dc_->GetGlyphMetrics(code, gm) || gm.blackBoxY <= 0)
        return;
    const int h = gm.blackBoxY, w = gm.blackBoxX;
    // Shares the excess of whole waves equally between both ends. With h = 20 and a span of 50, f
    // is (20 - 10) / 2 = 5; three waves are drawn, 60 in all, reaching 5 past each end.
    const int f = (h - (bottom - top) % h) / 2;
    dc_->SetTextAlign(kBaselineRight);
    for (int g = bottom; g >= top - f; g -= h)
        dc_->TextOut(x, g + f, std::string(1, static_cast<char>(code)));
    if (arrow) {
        // The arrowhead's base starts h / 16 inside the lowest wave so that no gap shows, and its
        // tip lies h / 2 below the wave's end.
        int ay = bottom + f - h / 16;
        dc_->Polygon({{x, ay}, {x - w, ay}, {x - w / 2, bottom + f + h / 2}});
    }
}

void CScoreDrawContext::DrawMetronomeMark(int x, int y, int value, int dots, int tempo) {
    if (!dc_)
        return;
    // DrawTempoMark runs on the font set itself and bypasses WriteGlyph, so the DC has to be
    // rebound here.
    if (fontSet.DC() != dc_)
        fontSet.SetDC(dc_, fontSet.Scale());
    fontSet.DrawTempoMark(x, y, value, dots, tempo);
}

void CScoreDrawContext::DrawTimeSignatureGlyphs(int x, int y, int numerator, int denominator) {
    if (!dc_)
        return;
    const int s = S();
    // A denominator of 0 asks for a symbol in place of digits: numerator 2 gives cut time, any
    // other value common time.
    if (denominator == 0) {
        WriteGlyph(x, y + s, kBaselineCenter, numerator == 2 ? kGlyphCutTime : kGlyphCommonTime);
        return;
    }
    // Sixteen bytes hold any 32-bit int, which needs at most 11 characters and the terminator.
    char num[16], den[16];
    std::snprintf(num, sizeof num, "%d", numerator);
    std::snprintf(den, sizeof den, "%d", denominator);
    WriteText(x, y, kBaselineCenter, CScoreFontSet::kMusicFont, num);
    WriteText(x, y + 2 * s, kBaselineCenter, CScoreFontSet::kMusicFont, den);
}
