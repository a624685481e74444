// glyphsheet OUT.png: every glyph of the music font's table with its number and code, and below it a
// staff at a few scales drawn through the real glyph and text drawers. It is how the font is looked at.
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"

#include <QGuiApplication>
#include <cstdio>

using namespace platform;

namespace {

constexpr ColorRef kBlack = 0x000000;
constexpr ColorRef kGuide = Rgb(170, 200, 255);

// One staff with its top line at `top` and line spacing `s`; staff position p counts half spaces up
// from the bottom line.
struct Staff {
    int top;
    int s;
    int Y(int p) const { return top + 4 * s - p * s / 2; }
};

void DrawStaffLines(DeviceContext& dc, const Staff& st, int x0, int x1, int lw) {
    for (int i = 0; i < 5; ++i)
        dc.FillSolidRect(Rect(x0, st.top + i * st.s, x1, st.top + i * st.s + lw), kBlack);
}

// A note with a stem as the note renderers will draw it: head beside the stem, stem 3.5 spaces long.
void Note(CScoreDrawContext& ctx, DeviceContext& dc, const Staff& st, int x, int p, int value, bool up,
          unsigned accidental = 0, int dots = 0) {
    const int s = st.s, lw = ctx.lineWidth, y = st.Y(p);
    const int left = x - lw / 2;
    if (accidental)
        ctx.DrawAccidentalGlyph(x - s * 3 / 2, y, accidental, true);
    if (value <= 2) {
        ctx.DrawLongNoteheadGlyph(x + lw - lw / 2, y, value, false);
    } else {
        ctx.DrawNoteheadGlyph(left, y, 0, up, value < 4, lw);
        int top = up ? y - 7 * s / 2 : y;
        int bottom = up ? y : y + 7 * s / 2;
        int stemX = up ? left : left;
        dc.FillSolidRect(Rect(stemX, top, stemX + lw, bottom), kBlack);
        if (value > 4)
            ctx.DrawFlagGlyph(stemX, up ? top : bottom, value - 4, !up);
    }
    for (int j = 0; j < dots; ++j)
        ctx.DrawDotGlyph(x + s * 3 / 2 + (j * s * 3) / 4, st.Y(p % 2 == 0 ? p + 1 : p));
}

void DrawStaffSample(CScoreDrawContext& ctx, DeviceContext& dc, int top, int s, int width) {
    Staff st{top, s};
    ctx.zoom = s * 5.0 / 3.0; // keeps the line width in proportion with the staff
    ctx.lineWidth = std::max(1, s / 10);
    ctx.fontSet.SetDC(&dc, s);
    const int lw = ctx.lineWidth;
    DrawStaffLines(dc, st, 20, width - 20, lw);
    int x = 30;
    ctx.DrawClefGlyph(1, false, x, st.Y(2));
    x += 3 * s;
    ctx.DrawAccidentalGlyph(x, st.Y(8), 0x80, false);
    ctx.DrawAccidentalGlyph(x + s, st.Y(5), 0x80, false);
    x += 3 * s;
    ctx.DrawTimeSignatureGlyphs(x, st.Y(4), 3, 4);
    x += 2 * s;
    const int step = 3 * s;
    Note(ctx, dc, st, x += step, 2, 4, true);
    Note(ctx, dc, st, x += step, 4, 5, true);
    Note(ctx, dc, st, x += step, 6, 6, false);
    Note(ctx, dc, st, x += step, 3, 7, true, 0x20);
    Note(ctx, dc, st, x += step, 9, 8, false, 0x08);
    Note(ctx, dc, st, x += step, 1, 3, true, 0x80, 1);
    Note(ctx, dc, st, x += step, 5, 2, true);
    Note(ctx, dc, st, x += step, 4, 1, true);
    Note(ctx, dc, st, x += step, 7, 9, false, 0xC4);
    x += step;
    for (int kind = 1; kind <= 9; ++kind)
        ctx.DrawRestGlyph(x += 2 * s, st.Y(4), kind);
    x += 3 * s;
    ctx.DrawClefGlyph(2, false, x, st.Y(6));
    ctx.DrawTimeSignatureGlyphs(x + 4 * s, st.Y(4), 4, 0);
    ctx.DrawClefGlyph(4, false, x + 6 * s, st.Y(4));
    ctx.DrawTimeSignatureGlyphs(x + 10 * s, st.Y(4), 2, 0);
    ctx.DrawClefGlyph(1, true, x + 12 * s, st.Y(2));
    x += 15 * s;
    ctx.DrawMultiRestGlyph(x + 2 * s, st.Y(4));
    ctx.DrawMeasureSignGlyph(x + 6 * s, st.Y(4));
    // Marks above and below the staff.
    ctx.DrawDynamicText(30 + 9 * s, st.Y(-4), 7);
    ctx.DrawHairpinWord(30 + 13 * s, st.Y(-4), true);
    ctx.DrawTempoWord(30, st.Y(14), 5);
    ctx.DrawMetronomeMark(30 + 10 * s, st.Y(14), 5, 1, 120);
    ctx.DrawTrillGlyph(30 + 20 * s, st.Y(12), 0x80);
    ctx.DrawTrillWave(30 + 22 * s, st.Y(13), 6 * s);
    ctx.DrawArticulationGlyph(30 + 30 * s, st.Y(11), 9, true);
    ctx.DrawSegnoGlyph(30 + 34 * s, st.Y(13));
    ctx.DrawCodaGlyph(30 + 38 * s, st.Y(13));
    ctx.DrawRehearsalGlyph(30 + 41 * s, st.Y(13), 0, true);
    ctx.DrawPedalGlyph(30 + 30 * s, st.Y(-6), 0);
    ctx.DrawPedalGlyph(30 + 36 * s, st.Y(-6), 1);
    ctx.DrawToCoda(width - 40, st.Y(14));
    ctx.DrawArpeggioWave(30 + 45 * s, st.Y(8), st.Y(0), true);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: glyphsheet OUT.png\n");
        return 2;
    }
    if (!render::EnsureMusicFontLoaded()) {
        std::fprintf(stderr, "glyphsheet: the music font was not found in the data folder\n");
        return 1;
    }
    const int cols = 16, cellW = 100, cellH = 110, gridScale = 14;
    const int width = cols * cellW;
    const int gridH = (render::kGlyphCount + cols - 1) / cols * cellH;
    const int scales[] = {10, 14, 20};
    int height = gridH + 20;
    for (int s : scales)
        height += 18 * s;
    Bitmap bmp(width, height, 0xFFFFFF);
    {
        QtDeviceContext dc(bmp);
        CScoreDrawContext ctx;
        ctx.BeginDraw(&dc, false);
        ctx.PushSolidColor(kBlack);
        for (int g = 0; g < render::kGlyphCount; ++g) {
            const int cx = (g % cols) * cellW, cy = (g / cols) * cellH;
            const int baseX = cx + cellW / 2, baseY = cy + 65;
            dc.FillSolidRect(Rect(cx + 4, baseY, cx + cellW - 4, baseY + 1), kGuide);
            dc.FillSolidRect(Rect(baseX, cy + 20, baseX + 1, cy + cellH - 8), kGuide);
            ctx.fontSet.SetDC(&dc, gridScale);
            ctx.fontSet.SelectFont(CScoreFontSet::kMusicFont);
            dc.SetTextAlign(kAlignLeft | kAlignBaseline);
            dc.TextOut(baseX, baseY, std::string(1, static_cast<char>(render::GlyphCode(g))));
            char label[32];
            std::snprintf(label, sizeof label, "%d  %02X", g, render::GlyphCode(g));
            ctx.fontSet.SetDC(&dc, 6);
            ctx.DrawTextLeft(cx + 4, cy + 14, 3, label);
        }
        int top = gridH + 20 + 7 * scales[0];
        for (int s : scales) {
            DrawStaffSample(ctx, dc, top, s, width);
            top += 18 * s;
        }
        ctx.PopColors(1);
        ctx.EndDraw();
    }
    if (!bmp.Image().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "glyphsheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
