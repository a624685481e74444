// A reference rendering of clefs, key and time signatures, barline kinds and jump signs, drawn by their
// painters on staves at line spacing 20. Remake the reference after a deliberate change of the painters:
//   BV_REMAKE_REFERENCE=1 build/tests/render_tests --gtest_filter='SignsRender.*'
// and look at the image before committing it.
#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "render/painters/SignPainters.h"

#include <QImage>
#include <gtest/gtest.h>

#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace platform;

// The gap between neighbouring staff lines in bitmap pixels. The staff height, the font set and
// the staff passed to each painter are derived from it, while the x steps in RenderSigns are plain
// pixel counts and do not scale with it.
constexpr int kSpacing = 20;
constexpr int kWidth = 1200;
// The distance from one staff's top line to the next: 12 * 20 = 240. The lines themselves span 4 *
// 20 = 80, which leaves 160 for signs that reach above or below.
constexpr int kStaffHeight = 12 * kSpacing;
// Drawn as on the active staff, in black.
constexpr unsigned kFlags = kDrawActiveStaff;

// Each line is a filled bar that grows downward from its nominal y, so the top edge of line i
// stays at staff.top + i * lineSpacing whatever lw is.
void StaffLines(DeviceContext& dc, const CSignStaff& staff, int lw) {
    for (int i = 0; i < 5; ++i)
        dc.FillSolidRect(
            Rect(10, staff.top + i * staff.lineSpacing, kWidth - 10, staff.top + i * staff.lineSpacing + lw),
            0x000000);
}

// Paints four staves from top to bottom into one bitmap and returns it in grey. Their top lines
// lie at 80, 320, 560 and 800, and the bitmap is 980 high, so 100 pixels remain under the last
// bottom line at 880.
QImage RenderSigns() {
    Bitmap bmp(kWidth, 4 * kStaffHeight + 20, 0xFFFFFF);
    {
        // The device context lives in an inner block, so it is gone before the bitmap's image is
        // read for the return value.
        QtDeviceContext dc(bmp);
        CScoreDrawContext ctx;
        ctx.BeginDraw(&dc, false);
        ctx.fontSet.SetDC(&dc, kSpacing);
        ctx.lineWidth = 2;
        ctx.PushSolidColor(0x000000);
        CSignStaff staff{80, kSpacing};
        // Captures by reference: moving staff.top here moves what every later painter call draws
        // on.
        auto nextStaff = [&] {
            staff.top += kStaffHeight;
            StaffLines(dc, staff, ctx.lineWidth);
        };
        StaffLines(dc, staff, ctx.lineWidth);

        // Every clef type, the first at a line start.
        int x = 30;
        // The first clef gets 90 pixels and the others 70, which puts type 2 at x 120 and type 10
        // at 680.
        for (int type = 1; type <= 10; ++type) {
            CClefChunk clef(type);
            clef.SetType(type);
            PaintClef(ctx, clef, x, staff, type == 1, kFlags);
            x += type == 1 ? 90 : 70;
        }

        // Key signatures: three sharps, then one (two naturals), then two flats after two sharps.
        nextStaff();
        CClefChunk treble(1);
        PaintClef(ctx, treble, 30, staff, true, kFlags);
        CKeySignatureChunk three(1), one(2), twoSharps(3), twoFlats(4), sevenFlats(5);
        three.Set(3, CKeySignatureChunk::kSharps, false);
        one.Set(1, CKeySignatureChunk::kSharps, false);
        one.SetPrevious(&three);
        twoSharps.Set(2, CKeySignatureChunk::kSharps, false);
        twoFlats.Set(2, CKeySignatureChunk::kFlats, false);
        twoFlats.SetPrevious(&twoSharps);
        sevenFlats.Set(7, CKeySignatureChunk::kFlats, false);
        x = 110;
        // The painter returns the width it used, so a change in one signature's width shifts
        // everything to its right on this staff, the bass clef included.
        x += PaintKeySignature(ctx, three, x, staff, 1, true, kFlags) + 60;
        x += PaintKeySignature(ctx, one, x, staff, 1, false, kFlags) + 60;
        x += PaintKeySignature(ctx, twoFlats, x, staff, 1, false, kFlags) + 60;
        x += PaintKeySignature(ctx, sevenFlats, x, staff, 1, true, kFlags) + 60;
        CClefChunk bass(2);
        bass.SetType(2);
        PaintClef(ctx, bass, x, staff, true, kFlags);
        // The same three sharps again, now with 2 as the clef argument to match the bass clef
        // beside them.
        PaintKeySignature(ctx, three, x + 80, staff, 2, true, kFlags);
        // The links point at local chunks, so they are cleared before those go out of scope.
        one.SetPrevious(nullptr);
        twoFlats.SetPrevious(nullptr);

        // Time signatures.
        nextStaff();
        const int fractions[][2] = {{4, 0}, {2, 0}, {3, 4}, {6, 8}, {12, 8}, {5, 4}};
        x = 60;
        for (const auto& f : fractions) {
            CTimeSignatureChunk time(1);
            time.Set(f[0], f[1], true);
            PaintTimeSignature(ctx, time, x, staff, kFlags);
            x += 90;
        }

        // Barline kinds, a volta, measure numbers and jump signs.
        nextStaff();
        x = 60;
        for (int type = 1; type <= 8; ++type) {
            // The loop value serves as both the first argument and the barline type; the measure
            // numbers run from 2 to 9.
            CBarlineChunk barline(type, nullptr, type);
            barline.SetMeasureNumber(type + 1);
            PaintBarline(ctx, barline, x, staff, 0, false, false, CBarlineChunk::kNumbersEveryMeasure, true,
                         0);
            x += 110;
        }
        // After eight steps of 110 from 60, the volta's barline stands at x 940.
        CBarlineChunk volta(20, nullptr, CBarlineChunk::kSingle);
        volta.SetAltNumber(3);
        PaintBarline(ctx, volta, x, staff, 0, false, false, CBarlineChunk::kNumbersNone, true, kFlags);
        const int kinds[] = {CJumpChunk::kSegno, CJumpChunk::kCoda, CJumpChunk::kToCoda, CJumpChunk::kFine,
                             CJumpChunk::kDaCapo};
        // Jump signs have their own x, from 150 to 750, and share the staff with the barlines.
        int jx = 150;
        for (int kind : kinds) {
            CJumpChunk jump(30, kind);
            PaintJump(ctx, jump, jx, staff, kFlags);
            jx += 150;
        }
        // Balances the one PushSolidColor above, before drawing ends.
        ctx.PopColors(1);
        ctx.EndDraw();
    }
    return bmp.Image().convertToFormat(QImage::Format_Grayscale8);
}

TEST(SignsRender, MatchesTheReferenceImage) {
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    const QImage got = RenderSigns();
    EXPECT_TRUE(bvtest::MatchesReferenceImage(got, "render/signs.png"));
    EXPECT_GT(bvtest::InkedPixels(got), 5000); // something was drawn
}

} // namespace
