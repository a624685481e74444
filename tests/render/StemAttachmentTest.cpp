// Stems must meet their noteheads on the page: measured on the ink the real drawers and the music font
// leave in an image, not on the numbers passed between them, so that a glyph placed off its baseline shows.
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
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/render/StaffFixture.h"

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 260;
constexpr int kTopLine = 90;
constexpr int kNoteX = 100;         // device x of the event
constexpr int kUnitsPerPixel = 100; // zoom 1 %
constexpr platform::ColorRef kBlack = 0x000000;

struct Ink {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool Empty() const { return right < left; }
    double CentreY() const { return (top + bottom) / 2.0; }
};

bool Inked(const QImage& image, int x, int y, int threshold = 128) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
           qGray(image.pixel(x, y)) < threshold;
}

Ink InkBox(const QImage& image) {
    Ink box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Inked(image, x, y)) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The column the stem stands in (the most inked one) and the rows it covers there.
struct StemInk {
    int x = -1, top = INT_MAX, bottom = INT_MIN;
};

StemInk FindStem(const QImage& image) {
    StemInk stem;
    int best = 0;
    for (int x = 0; x < image.width(); ++x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += Inked(image, x, y);
        if (n > best) {
            best = n;
            stem.x = x;
        }
    }
    for (int y = 0; y < image.height(); ++y)
        if (Inked(image, stem.x, y)) {
            stem.top = std::min(stem.top, y);
            stem.bottom = std::max(stem.bottom, y);
        }
    return stem;
}

// Whether some pixel of `a` has an inked neighbour (or itself) in `b`.
bool Touch(const QImage& a, const QImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (Inked(a, x, y))
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (Inked(b, x + dx, y + dy))
                            return true;
    return false;
}

struct Scale {
    int spacing;   // device units between staff lines
    int lineWidth; // the stem's width
};

struct Case {
    std::string name;
    int code;
    bool up;
    std::vector<int32_t> heads;
    bool grace = false;
};

// One event with one chord on a five-line staff, drawn in parts into separate images.
class Scene {
public:
    Scene(const Scale& scale, const Case& c) : scale_(scale), event_(TakeNextId(counter_)) {
        const int32_t rect = pool_.Take();
        const int32_t x = kNoteX * kUnitsPerPixel;
        pool_.Get(rect).Set(&event_, x, 0, x + 1, 0, x);
        event_.SetGrace(c.grace);
        COperationRecorder direct(nullptr, nullptr, &counter_);
        direct.Begin(0);
        stem_ = CreateStemWithUndo(&direct, &event_, 0, c.code);
        if (!c.up)
            stem_->SetStemLength(-CStemChunk::kDefaultStemLength);
        for (int32_t h : c.heads)
            CreateNoteHeadWithUndo(&direct, stem_, h);
        direct.End();
        CVoiceLayout layout(&event_);
        layout.Run();
        layout.Apply();
        stem_->AddHitRects(&pool_, x, scale.spacing * kUnitsPerPixel, pool_.Find(rect));
    }

    CStemChunk& Stem() { return *stem_; }

    // The ink of whatever `draw` puts on the staff (the staff lines themselves are not drawn).
    QImage Render(const std::function<void(CScoreDrawContext&)>& draw) {
        platform::Bitmap bmp(kWidth, kHeight, 0xFFFFFF);
        {
            platform::QtDeviceContext dc(bmp);
            CScoreDrawContext ctx;
            ctx.voiceColouring = false;
            ctx.zoom = 1.0;
            ctx.BeginDraw(&dc, false);
            ctx.fontSet.SetDC(&dc, scale_.spacing);
            ctx.lineWidth = scale_.lineWidth;
            test::AddStaff(test::AddPage(ctx), kTopLine, scale_.spacing);
            ctx.currentStaffRecord = 0;
            ctx.PushSolidColor(kBlack);
            draw(ctx);
            ctx.PopColors(1);
            ctx.EndDraw();
        }
        return bmp.Image().convertToFormat(QImage::Format_Grayscale8);
    }
    QImage RenderStem() {
        return Render([&](CScoreDrawContext& ctx) {
            stem_->Draw(ctx, stem_->GetFirstHitRect(), kDrawActiveStaff, false);
        });
    }
    QImage RenderHead(CNoteChunk& head) {
        return Render(
            [&](CScoreDrawContext& ctx) { head.Draw(ctx, head.GetFirstHitRect(), kDrawActiveStaff, true); });
    }
    int PositionY(int32_t position) {
        int y = 0;
        Render([&](CScoreDrawContext& ctx) { y = ctx.StaffPositionToY(position); });
        return y;
    }

private:
    Scale scale_;
    CIdCounter counter_{0};
    CHitRectPool pool_{100};
    CVerticalEventChunk event_;
    CStemChunk* stem_ = nullptr;
};

class StemAttachment : public ::testing::TestWithParam<Scale> {
protected:
    static void SetUpTestSuite() { RegisterNotationPainters(); }
};

TEST_P(StemAttachment, StemsRunFromTheirNearHeadToBeyondTheFarOneAndTouchEveryHead) {
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    const Scale scale = GetParam();
    // E4 (the bottom line) to D5 (the fourth line) of a treble staff: no ledger lines are drawn.
    const std::vector<Case> cases = {
        {"quarter up on the bottom line", 4, true, {0x88000}},
        {"quarter down on the top line", 4, false, {0x88008}},
        {"half up in a space", 3, true, {0x88003}},
        {"eighth up with its flag", 5, true, {0x88002}},
        {"sixteenth down with its flags", 6, false, {0x88007}},
        {"chord of three up", 3, true, {0x88002, 0x88004, 0x88006}},
        {"chord of four down", 4, false, {0x88000, 0x88002, 0x88004, 0x88006}},
        {"second up, the upper head right of the stem", 4, true, {0x88002, 0x88003}},
        {"second down, the lower head left of the stem", 4, false, {0x88005, 0x88006}},
        {"grace eighth up", 5, true, {0x88004}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at spacing " + std::to_string(scale.spacing));
        Scene scene(scale, c);
        const QImage stemImage = scene.RenderStem();
        const StemInk stem = FindStem(stemImage);
        ASSERT_GE(stem.x, 0);
        // The stem is the tallest thing it draws: more than two spaces long.
        EXPECT_GT(stem.bottom - stem.top, 2 * scale.spacing);

        const CNoteChunk* lowest = nullptr;
        const CNoteChunk* highest = nullptr;
        Ink near, far;
        for (int i = 0; i < scene.Stem().GetNoteHeadCount(); ++i) {
            CNoteChunk& head = *scene.Stem().GetNoteHeadAt(i);
            SCOPED_TRACE("head " + std::to_string(head.GetStep()));
            const QImage headImage = scene.RenderHead(head);
            const Ink ink = InkBox(headImage);
            ASSERT_FALSE(ink.Empty());
            // Heads stay centred on their line or space.
            EXPECT_NEAR(ink.CentreY(), scene.PositionY(head.GetHeight()), 2.0);
            // Every head of the chord, on either side, meets the stem's ink.
            EXPECT_TRUE(Touch(headImage, stemImage));
            if (!lowest || head.GetStep() < lowest->GetStep()) {
                lowest = &head;
                (c.up ? near : far) = ink;
            }
            if (!highest || head.GetStep() > highest->GetStep()) {
                highest = &head;
                (c.up ? far : near) = ink;
            }
        }
        // The stem starts inside its near head, about at the head's middle (the head glyph sits a pixel
        // low and the stem's rectangle ends a pixel short of its end point), and leaves past the far head.
        if (c.up) {
            EXPECT_GE(stem.bottom + 2, near.CentreY());
            EXPECT_LE(stem.bottom, near.bottom);
            EXPECT_LT(stem.top, far.top);
        } else {
            EXPECT_LE(stem.top - 2, near.CentreY());
            EXPECT_GE(stem.top, near.top);
            EXPECT_GT(stem.bottom, far.bottom);
        }
        // The stem stands at the heads' edge: its column lies within the chord's ink or right against it
        // (a hollow head's faint outermost pixel may fall below the ink threshold).
        EXPECT_GE(stem.x + 1, std::min(near.left, far.left));
        EXPECT_LE(stem.x, std::max(near.right, far.right) + 1);

        // Flags leave the stem at its free end.
        if (c.code >= 5) {
            const int tip = c.up ? stem.top : stem.bottom;
            bool flagAtTip = false;
            // The flag starts as thin as the stem, so its first (faint) pixel beside it may be a little
            // inward.
            const int reach = std::max(3, scale.spacing / 2);
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = 1; dx <= 3; ++dx)
                    flagAtTip |= Inked(stemImage, stem.x + dx, tip + dy, 192);
            EXPECT_TRUE(flagAtTip);
        }
    }
}

// A printed page at 300 dpi (the stem one pixel wide) and a zoomed screen (two pixels).
INSTANTIATE_TEST_SUITE_P(Scales, StemAttachment, ::testing::Values(Scale{20, 1}, Scale{16, 2}, Scale{9, 1}),
                         [](const ::testing::TestParamInfo<Scale>& info) {
                             return "Spacing" + std::to_string(info.param.spacing);
                         });

} // namespace
