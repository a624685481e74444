/*
 * Builds five chords, draws them on one staff into a bitmap and compares the grey image with a
 * stored reference. Each chord is made from its setup in a fixed order: stem, heads and
 * articulations, then the voice layout, then the hit rectangles, because drawing starts from the
 * stem's first hit rectangle. The rectangles come from one pool shared by the chords, which has to
 * stay alive until the last of them is drawn. The music font and the painters are set up before
 * the first drawing.
 */
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "notation/VoiceLayout.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/ScoreDrawContext.h"
#include "score/HitRect.h"
#include "undo/OperationRecorder.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/render/StaffFixture.h"
#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr int kSpace = 16; // staff space in pixels
// The drawing zoom of 1 % makes a pixel of a hundred page units, about a screen's resolution.
constexpr int kUnitsPerPixel = 100;
constexpr int kBottomLineY = 130; // device y of the staff's bottom line
constexpr platform::ColorRef kBlack = 0x000000;

struct ChordSetup {
    int x;
    int code;
    bool up;
    std::vector<std::pair<int32_t, uint8_t>> heads; // height word, accidental
    int dots = 0;
    std::vector<std::pair<int, bool>> marks; // articulation type, above
};

// One event per chord, laid out and given its hit rectangles as the measure would.
class Chord {
public:
    Chord(const ChordSetup& setup, CHitRectPool& pool, CIdCounter& counter) : event_(TakeNextId(counter)) {
        const int32_t rect = pool.Take();
        const int32_t x = setup.x * kUnitsPerPixel;
        // The event's own rectangle is one page unit wide and stands at the chord's x: 60 pixels
        // become 60 x 100 = 6000 units. It is set with the address of event_, so a chord must not
        // move once it is built.
        pool.Get(rect).Set(&event_, x, 0, x + 1, 0, x);
        COperationRecorder direct(nullptr, nullptr, &counter);
        direct.Begin(0);
        stem_ = CreateStemWithUndo(&direct, &event_, 0, setup.code);
        // A negative length turns the stem downwards; a stem that points up keeps the length it
        // was created with.
        if (!setup.up)
            stem_->SetStemLength(-CStemChunk::kDefaultStemLength);
        stem_->SetDots(setup.dots);
        for (auto [h, acc] : setup.heads)
            CreateNoteHeadWithUndo(&direct, stem_, h)->SetAccidental(acc);
        for (auto [type, above] : setup.marks)
            stem_->ChangeArticulationWithUndo(&direct, type, above);
        direct.End();
        CVoiceLayout layout(&event_);
        layout.Run();
        layout.Apply();
        stem_->AddHitRects(&pool, setup.x * kUnitsPerPixel, kSpace * kUnitsPerPixel, pool.Find(rect));
    }
    CStemChunk& Stem() { return *stem_; }

private:
    CVerticalEventChunk event_;
    CStemChunk* stem_ = nullptr;
};

QImage RenderChords() {
    platform::Bitmap bmp(400, 200, 0xFFFFFF);
    {
        platform::QtDeviceContext dc(bmp);
        CScoreDrawContext ctx;
        ctx.voiceColouring = false;
        ctx.zoom = 1.0;
        ctx.BeginDraw(&dc, false);
        ctx.fontSet.SetDC(&dc, kSpace);
        ctx.lineWidth = 2;
        test::AddStaff(test::AddPage(ctx), kBottomLineY - 4 * kSpace, kSpace);
        ctx.currentStaffRecord = 0;
        ctx.PushSolidColor(kBlack);
        // Lines are two steps apart, with a space on the step between them, so 0x8000, 0x8002 and
        // so on up to 0x8008 give five lines.
        for (int32_t step = 0x8000; step <= 0x8008; step += 2) {
            const int y = ctx.StaffPositionToY(step);
            dc.FillSolidRect(platform::Rect(10, y, 390, y + 1), kBlack);
        }

        CHitRectPool pool(100);
        CIdCounter counter{0};
        // The first two chords have heads on neighbouring steps, from 0x87FFE below the staff to
        // 0x88000 on its bottom line, once with the stem up and once with it down.
        const std::vector<ChordSetup> setups = {
            {60, 4, true, {{0x87FFE, 0x80}, {0x87FFF, 0}, {0x88000, 0}}, 0, {{1, false}}},
            {140, 3, false, {{0x87FFE, 0}, {0x87FFF, 0}, {0x88000, 0x20}}, 0, {{3, true}}},
            {220, 5, true, {{0x88002, 0x80}, {0x88004, 0x80}}, 1, {{2, false}}},
            {300, 2, true, {{0x88006, 0}, {0x88007, 0x08}}, 0, {}},
            {360, 6, false, {{0x88009, 0}, {0x8800B, 0}}, 2, {{14, true}}},
        };
        // Pointers keep each chord at one address while the vector grows, since the rectangles in
        // the pool were set with the events inside the chords.
        std::vector<std::unique_ptr<Chord>> chords;
        for (const ChordSetup& setup : setups)
            chords.push_back(std::make_unique<Chord>(setup, pool, counter));
        for (auto& chord : chords)
            chord->Stem().Draw(ctx, chord->Stem().GetFirstHitRect(), kDrawActiveStaff, true);
        ctx.PopColors(1);
        ctx.EndDraw();
    }
    // Read after the inner block, when the device context that painted on the bitmap is gone.
    return bmp.Image().convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TEST(ChordRender, ChordsAccidentalsAndArticulationsMatchTheReferenceImage) {
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    QImage got = RenderChords();
    // BV_WRITE_REFERENCE is set when the drawing changed on purpose: the new image becomes the reference.
    EXPECT_TRUE(bvtest::MatchesReferenceImage(got, "render/chords.png", "BV_WRITE_REFERENCE"));
    // Something was drawn besides the staff lines.
    EXPECT_GT(bvtest::InkedPixels(got), 5 * 380 + 2000);
}
