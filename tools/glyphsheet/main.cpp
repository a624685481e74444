// glyphsheet OUT.png: every glyph of the music font's table with its number and code, and below it a
// staff at a few scales drawn through the real glyph and text drawers. It is how the font is looked at.
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/ScoreDrawContext.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Lays out one staff of sample symbols; x positions are in staff spaces from the left margin.
void DrawStaffSample(CScoreDrawContext& ctx, DeviceContext& dc, int top, int s, int width) {
    Staff st{top, s};
    ctx.lineWidth = std::max(1, s / 10); // stems and staff lines in proportion with the staff
    ctx.fontSet.SetDC(&dc, s);
    const int lw = ctx.lineWidth;
    DrawStaffLines(dc, st, 10, width - 10, lw);
    auto X = [s](double spaces) { return 20 + static_cast<int>(spaces * s); };
    ctx.DrawClefGlyph(1, false, X(0), st.Y(2));
    ctx.DrawAccidentalGlyph(X(3.5), st.Y(8), 0x80, false);
    ctx.DrawAccidentalGlyph(X(4.5), st.Y(5), 0x80, false);
    ctx.DrawTimeSignatureGlyphs(X(6.5), st.Y(4), 3, 4);
    Note(ctx, dc, st, X(9.5), 2, 4, true);
    Note(ctx, dc, st, X(12.5), 4, 5, true);
    Note(ctx, dc, st, X(15.5), 6, 6, false);
    Note(ctx, dc, st, X(19.5), 3, 7, true, 0x20);
    Note(ctx, dc, st, X(23.5), 9, 8, false, 0x08);
    Note(ctx, dc, st, X(27.5), 1, 3, true, 0x80, 1);
    Note(ctx, dc, st, X(31.5), 5, 2, true);
    Note(ctx, dc, st, X(34.5), 4, 1, true);
    Note(ctx, dc, st, X(40.5), 7, 9, false, 0xC4);
    for (int kind = 1; kind <= 9; ++kind)
        ctx.DrawRestGlyph(X(42 + 2.2 * kind), st.Y(4), kind);
    ctx.DrawClefGlyph(2, false, X(65), st.Y(6));
    ctx.DrawTimeSignatureGlyphs(X(69.5), st.Y(4), 4, 0);
    ctx.DrawClefGlyph(4, false, X(71.5), st.Y(4));
    ctx.DrawTimeSignatureGlyphs(X(76), st.Y(4), 2, 0);
    ctx.DrawClefGlyph(1, true, X(77.5), st.Y(2));
    ctx.DrawMultiRestGlyph(X(82.5), st.Y(4));
    ctx.DrawMeasureSignGlyph(X(86.5), st.Y(4));
    ctx.DrawArpeggioWave(X(89.5), st.Y(8), st.Y(0), true);
    Note(ctx, dc, st, X(92), 4, 4, true);
    // Marks above and below the staff.
    ctx.DrawTempoWord(X(0), st.Y(14), 5);
    ctx.DrawMetronomeMark(X(7), st.Y(14), 5, 1, 120);
    ctx.DrawTrillGlyph(X(18), st.Y(12), 0x80);
    ctx.DrawTrillWave(X(20.5), st.Y(13), 6 * s);
    ctx.DrawArticulationGlyph(X(28.5), st.Y(11), 9, true);
    ctx.DrawArticulationGlyph(X(31), st.Y(11), 1, true);
    ctx.DrawArticulationGlyph(X(32.5), st.Y(11), 2, true);
    ctx.DrawArticulationGlyph(X(34), st.Y(11), 3, true);
    ctx.DrawSegnoGlyph(X(37), st.Y(12));
    ctx.DrawCodaGlyph(X(40), st.Y(12));
    ctx.DrawRehearsalGlyph(X(42), st.Y(12), 0, true);
    ctx.DrawToCoda(X(60), st.Y(12));
    ctx.DrawDynamicText(X(9), st.Y(-4), 7);
    ctx.DrawHairpinWord(X(13), st.Y(-4), true);
    ctx.DrawPedalGlyph(X(27), st.Y(-6), 0);
    ctx.DrawPedalGlyph(X(33), st.Y(-6), 1);
    ctx.DrawBreathGlyph(X(45), st.Y(10));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--staff")) {
        std::fprintf(stderr, "usage: glyphsheet OUT.png [--staff SCALE]\n");
        return 2;
    }
    // With --staff only one staff at that scale is drawn (the reference image of the tests).
    const int staffOnly = argc == 4 ? std::atoi(argv[3]) : 0;
    if (argc == 4 && (staffOnly < 4 || staffOnly > 60)) {
        std::fprintf(stderr, "glyphsheet: the scale must be 4 to 60\n");
        return 2;
    }
    if (!render::EnsureMusicFontLoaded()) {
        std::fprintf(stderr, "glyphsheet: the music font was not found in the data folder\n");
        return 1;
    }
    const int cols = 16, cellW = 100, cellH = 110, gridScale = 14;
    std::vector<int> scales = {10, 14, 20};
    if (staffOnly)
        scales = {staffOnly};
    const int maxScale = *std::max_element(scales.begin(), scales.end());
    const int width = std::max(cols * cellW, 40 + 94 * maxScale);
    const int gridH = staffOnly ? 0 : (render::kGlyphCount + cols - 1) / cols * cellH;
    int height = gridH + 20;
    for (int s : scales)
        height += 18 * s;
    Bitmap bmp(width, height, 0xFFFFFF);
    {
        QtDeviceContext dc(bmp);
        CScoreDrawContext ctx;
        ctx.BeginDraw(&dc, false);
        ctx.PushSolidColor(kBlack);
        for (int g = 0; g < (staffOnly ? 0 : render::kGlyphCount); ++g) {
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
    // The single-staff sheet is kept as a reference image: grey levels keep it small.
    QImage out = staffOnly ? bmp.Image().convertToFormat(QImage::Format_Grayscale8) : bmp.Image();
    if (!out.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "glyphsheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
