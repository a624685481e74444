// The grace-note stage's rules on small drawn pages: the stem bounds of the box refinement and the staff
// step of the small head.
#include "recognition/control/LocStem.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/RleImage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recognition;

namespace {

constexpr int kSpace = 20; // staff space of the stave below: one step is 10 pixels
constexpr int kOpen = 10;  // open notehead width

// A stave record with its lines at rows 100, 120, ... 180 over a 200-pixel-wide page.
TStaveRecord Stave() {
    TStaveRecord r;
    r.spacing = kSpace;
    r.left = 0;
    r.right = 199;
    r.sampleCount = 2;
    for (int i = 0; i < 2; ++i) {
        r.samples[i].x = i * 199;
        for (int k = 0; k < 5; ++k)
            r.samples[i].y[k] = 100 + k * kSpace;
    }
    return r;
}

CStaveParams Params(const TStaveRecord& stave) {
    CStaveParams p;
    p.stave = &stave;
    p.height = 4 * kSpace;
    p.avg2 = kOpen;
    return p;
}

// A bottom-up page in normalised polarity (ink clear) with its run images.
class Page {
public:
    Page(int width, int height) {
        header_ = RleHeaderFor(width, height);
        bits_.assign(header_.size, 0xFF);
    }
    void Rect(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                bits_[static_cast<size_t>(header_.height - 1 - y) * header_.stride + (x >> 3)] &=
                    static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    const CRleImage& Build() {
        rle_.Init(&header_, &unit_, &unit_);
        rle_.Rebuild(header_, bits_.data());
        return rle_;
    }

private:
    TRleImageHeader header_;
    int16_t unit_ = 4;
    std::vector<uint8_t> bits_;
    CRleImage rle_;
};

TEST(GraceNoteRules, TheStemMustBeAtLeast16AndAtMost31TenthsOfASpace) {
    const TStaveRecord stave = Stave();
    const CStaveParams params = Params(stave);
    const struct {
        int stemLength;
        bool accepted;
    } cases[] = {{31, false}, {32, true}, {62, true}, {64, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stemLength);
        // A two-pixel stem at x = 50 ending at row 150, with a small head at its foot to its left.
        Page page(120, 260);
        page.Rect(50, 150 - c.stemLength, 52, 150);
        page.Rect(42, 144, 50, 150);
        const CRleImage& rle = page.Build();
        TLocRect box{35, 40, 60, 200};
        const bool accepted = CLocStem::RefineGraceBox(rle, &box, params);
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            EXPECT_EQ(box.left, 50 - kOpen / 2);
            EXPECT_EQ(box.right, 50 + kOpen / 2);
            EXPECT_EQ(box.top, 150 - c.stemLength);
        }
    }
}

TEST(GraceNoteRules, TooLittleInkIsNoGraceNote) {
    const TStaveRecord stave = Stave();
    const CStaveParams params = Params(stave);
    Page page(120, 260);
    page.Rect(50, 110, 52, 150); // a bare stem: 80 pixels of ink, less than the head width squared
    const CRleImage& rle = page.Build();
    TLocRect box{35, 40, 60, 200};
    EXPECT_FALSE(CLocStem::RefineGraceBox(rle, &box, params));
}

TEST(GraceNoteRules, TheSmallHeadsStepCountsHalfSpacesFromTheStaveLines) {
    const TStaveRecord stave = Stave();
    const CStaveParams params = Params(stave);
    // Head centres: lines at 100 (top, step 136) to 180 (bottom, step 128), half a space is 10 pixels.
    const struct {
        int centre;
        int step;
    } cases[] = {{80, 138},  {90, 137},  {100, 136}, {110, 135}, {171, 129},
                 {180, 128}, {190, 128}, {191, 127}, {200, 126}, {70, 139}};
    for (const auto& c : cases) {
        const TLocRect box{40, c.centre - 4, 50, c.centre + 4};
        EXPECT_EQ(CLocStem::GraceStaffStep(params, box), c.step) << c.centre;
    }
}

TEST(GraceNoteRules, AStemAtThePagesLeftEdgeHasNoStripToSearch) {
    const TStaveRecord stave = Stave();
    const CStaveParams params = Params(stave);
    Page page(120, 260);
    page.Rect(0, 110, 2, 150);
    const CRleImage& rle = page.Build();
    CLocStem stem;
    stem.fullBox = {4, 100, 16, 180};
    TLocRect box;
    int step = 0;
    EXPECT_FALSE(stem.FindGraceNote(rle, params, &box, &step));
}

} // namespace
