// The run-length images against a direct reading of the bitmap, and their edge cases.
#include "recognition/control/RleImage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace recognition;

namespace {

// A small page: a bottom-up 1-bit bitmap in normalised polarity (ink clear), built from rows of text
// ('#' ink) or at random, with the run images built over it.
class SmallPage {
public:
    // Every byte starts as 0xFF, so the page and the padding bits behind its width are all paper
    // until SetInk clears a bit. `ink_` starts empty to match.
    SmallPage(int width, int height, int sixthInch = 16, int lineUnit = 2) : S_(sixthInch), U_(lineUnit) {
        header_ = RleHeaderFor(width, height);
        bits_.assign(header_.size, 0xFF);
        ink_.assign(static_cast<size_t>(width) * height, false);
    }
    // The width comes from the first row, so there must be at least one row and none may be
    // shorter than the first.
    explicit SmallPage(const std::vector<std::string>& rows)
        : SmallPage(static_cast<int>(rows[0].size()), static_cast<int>(rows.size())) {
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                if (rows[y][x] == '#')
                    SetInk(x, y);
    }
    // Both copies must be written together: `bits_` feeds the run images and `ink_` is the plain
    // record the tests compare them with.
    void SetInk(int x, int y) {
        ink_[static_cast<size_t>(y) * Width() + x] = true;
        // Rows are stored bottom first and pixels from the high bit down. On a page 3 high, (10,
        // 0) goes to stored row 2, byte 1, with mask 0x80 >> 2 = 0x20, so the byte is ANDed with
        // 0xDF.
        bits_[static_cast<size_t>(Height() - 1 - y) * header_.stride + (x >> 3)] &=
            static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    bool Ink(int x, int y) const { return ink_[static_cast<size_t>(y) * Width() + x]; }
    int Width() const { return header_.width; }
    int Height() const { return header_.height; }
    // Builds the runs from the current bits. The result refers to a member, so it is good only
    // while the page lives.
    CRleImage& Build() {
        rle_.Init(&header_, &S_, &U_);
        rle_.Rebuild(header_, bits_.data());
        return rle_;
    }
    const TRleImageHeader& Header() const { return header_; }
    const uint8_t* Bits() const { return bits_.data(); }

private:
    TRleImageHeader header_;
    int16_t S_, U_;
    std::vector<uint8_t> bits_;
    // Kept top-down with one entry a pixel, so that the expected values don't depend on the bit
    // order or the stride.
    std::vector<bool> ink_;
    CRleImage rle_;
};

// The fixed seed makes a failing page come back on the next run. The page is returned before Build
// is called on it.
SmallPage RandomPage(int width, int height, double density, unsigned seed) {
    SmallPage page(width, height);
    std::mt19937 random(seed);
    std::bernoulli_distribution ink(density);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (ink(random))
                page.SetInk(x, y);
    return page;
}

// Sparse, middling and dense pages give long paper runs, many short runs and long ink runs. The
// width of 77 is no multiple of 8, so each row ends inside a byte (9 * 8 + 5).
TEST(RleImage, QueriesAgreeWithTheBitmap) {
    for (const double density : {0.05, 0.4, 0.9}) {
        SmallPage page = RandomPage(77, 53, density, static_cast<unsigned>(density * 10));
        const CRleImage& rle = page.Build();
        const int W = page.Width();
        const int H = page.Height();
        for (int y = 0; y < H; ++y) {
            int inkCount = 0;
            for (int x = 0; x < W; ++x)
                inkCount += page.Ink(x, y);
            // Slot 2 of a line's record is its count of ink pixels.
            EXPECT_EQ(rle.GetRow(y)[2], inkCount);
            for (int x = 0; x < W; ++x) {
                // `start` goes in as the position asked about and comes back as the start of the
                // run that holds it; `end` comes back exclusive.
                int16_t start = static_cast<int16_t>(x), end = 0;
                const int16_t flag = rle.GetRunInRow(&start, &end, y);
                // The expected run is found by walking outwards from x while the colour stays the
                // same, stopping at the page's edges.
                int s = x, e = x + 1;
                while (s > 0 && page.Ink(s - 1, y) == page.Ink(x, y))
                    --s;
                while (e < W && page.Ink(e, y) == page.Ink(x, y))
                    ++e;
                ASSERT_EQ(flag, page.Ink(x, y) ? kRunInk : kRunBackground) << x << "," << y;
                ASSERT_EQ(start, s) << x << "," << y;
                ASSERT_EQ(end, e) << x << "," << y;
            }
        }
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                // For a column the position passed in and out is the row, and x is the fixed line.
                int16_t start = static_cast<int16_t>(y), end = 0;
                const int16_t flag = rle.GetRunInColumn(x, &start, &end);
                int s = y, e = y + 1;
                while (s > 0 && page.Ink(x, s - 1) == page.Ink(x, y))
                    --s;
                while (e < H && page.Ink(x, e) == page.Ink(x, y))
                    ++e;
                ASSERT_EQ(flag, page.Ink(x, y) ? kRunInk : kRunBackground) << x << "," << y;
                ASSERT_EQ(start, s);
                ASSERT_EQ(end, e);
            }
        // Seeded anew for each density, so all three pages are asked about the same 300 boxes.
        std::mt19937 random(5);
        // One buffer serves both profiles, so it must hold the longer side of the page, 77
        // entries.
        std::vector<int16_t> profile(200);
        for (int k = 0; k < 300; ++k) {
            // Left can be 0 to 76 and right 0 to 77, so the spans reach the exclusive page edge
            // and some are empty or reversed, which must count as no ink.
            const int l = static_cast<int>(random() % W), r = static_cast<int>(random() % (W + 1));
            const int t = static_cast<int>(random() % H), b = static_cast<int>(random() % (H + 1));
            int direct = 0;
            for (int x = l; x < r; ++x)
                direct += page.Ink(x, t);
            ASSERT_EQ(CRleImage::CountBlackInSpan(l, r, rle.GetRow(t)), direct);
            // Whole ink runs of row t that meet [l, r), in order.
            std::vector<std::pair<int, int>> expected, walked;
            for (int x = 0; x < W;) {
                int e = x;
                while (e < W && page.Ink(e, t) == page.Ink(x, t))
                    ++e;
                // Runs are reported whole, not cut to the span: a run [3, 9) asked for over [5, 7)
                // is still (3, 9). The test l < r is needed because an empty span at 5 would
                // otherwise pass the other two conditions for that run.
                if (l < r && page.Ink(x, t) && e > l && x < r)
                    expected.emplace_back(x, e);
                x = e;
            }
            CRleImage::ForEachInkRun(rle.GetRow(t), l, r, [&](int s, int e) { walked.emplace_back(s, e); });
            ASSERT_EQ(walked, expected) << l << ".." << r << " row " << t;
            TShortRect rect;
            SetShortRect(&rect, l, t, r, b);
            int mn, mx, mean;
            const int spread = rle.ProfileRows(rect, &mn, &mx, &mean, profile.data());
            // An empty or reversed box must give spread and maximum 0. Leaving here also keeps the
            // direct mean below from dividing by zero.
            if (l >= r || t >= b) {
                EXPECT_EQ(spread, 0);
                EXPECT_EQ(mx, 0);
                continue;
            }
            // The low mark starts far above any possible count, so the first row replaces it.
            int low = 1 << 20, high = 0, sum = 0;
            for (int y = t; y < b; ++y) {
                int c = 0;
                for (int x = l; x < r; ++x)
                    c += page.Ink(x, y);
                // Profile entries count from the box's own top, not from the page's.
                ASSERT_EQ(profile[y - t], c);
                low = std::min(low, c), high = std::max(high, c), sum += c;
            }
            EXPECT_EQ(mn, low);
            EXPECT_EQ(mx, high);
            // The mean is rounded to the nearest whole number, halves up: 7 pixels in 2 rows give
            // (7 + 1) / 2 = 4.
            EXPECT_EQ(mean, (sum + (b - t) / 2) / (b - t));
            EXPECT_EQ(spread, high - low);
            // Overwrites the row profile, whose entries have been checked by now; entries are now
            // counted from the box's left.
            const int columnSpread = rle.ProfileColumns(rect, &mn, &mx, &mean, profile.data());
            low = 1 << 20, high = 0, sum = 0;
            for (int x = l; x < r; ++x) {
                int c = 0;
                for (int y = t; y < b; ++y)
                    c += page.Ink(x, y);
                ASSERT_EQ(profile[x - l], c);
                low = std::min(low, c), high = std::max(high, c), sum += c;
            }
            EXPECT_EQ(mn, low);
            EXPECT_EQ(mx, high);
            EXPECT_EQ(mean, (sum + (r - l) / 2) / (r - l));
            EXPECT_EQ(columnSpread, high - low);
        }
    }
}

TEST(RleImage, RecordsOfEmptyAndFullLines) {
    SmallPage page({"..........", "##########", "...##....."});
    const CRleImage& rle = page.Build();
    // The stored width of a row in pixels, padding included, which is more than the page's 10.
    const int L = 8 * page.Header().stride;
    const uint16_t* empty = rle.GetRow(0);
    EXPECT_EQ(empty[0], 10);
    EXPECT_EQ(empty[1], 0);
    EXPECT_EQ(empty[2], 0);
    // Slots 8 and 9 hold the first ink run's start and end. Without ink both stand at the stored
    // width, so a walk along the row meets no run before its end.
    EXPECT_EQ(empty[8], L);
    EXPECT_EQ(empty[9], L);
    // A full row runs into the padding bits (paper there) and ends at the width.
    const uint16_t* full = rle.GetRow(1);
    EXPECT_EQ(full[1], 10);
    EXPECT_EQ(full[2], 10);
    EXPECT_EQ(full[8], 0);
    EXPECT_EQ(full[9], 10);
    // The position at a run's exclusive end belongs to the following run.
    int16_t x = 5, end = 0;
    // Row 2 has ink at 3 and 4, the run [3, 5), so position 5 opens the paper that goes on to 10.
    EXPECT_EQ(rle.GetRunInRow(&x, &end, 2), kRunBackground);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(end, 10);
    // Out of range: background (width, width) at the width, (0, 0) left of the page and off the page.
    x = 10;
    EXPECT_EQ(rle.GetRunInRow(&x, &end, 1), kRunBackground);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(end, 10);
    x = -1;
    EXPECT_EQ(rle.GetRunInRow(&x, &end, 1), kRunBackground);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(end, 0);
    x = 3;
    EXPECT_EQ(rle.GetRunInRow(&x, &end, 3), kRunBackground);
    EXPECT_EQ(end, 0);
    // A line off the page has no record, so a caller that may pass such an index has to check for
    // null.
    EXPECT_EQ(rle.GetRow(-1), nullptr);
    EXPECT_EQ(rle.GetColumn(10), nullptr);
    EXPECT_EQ(CRleImage::CountBlackInSpan(5, 5, rle.GetRow(1)), 0);
    // The span stops at 3, exactly where the ink begins.
    EXPECT_EQ(CRleImage::CountBlackInSpan(0, 3, rle.GetRow(2)), 0);
    // Profiles accept a box down to the bottom edge and refuse one beyond it.
    int16_t profile[16];
    int mn, mx, mean;
    TShortRect r;
    SetShortRect(&r, 0, 1, 10, 3);
    // Rows 1 and 2 hold 10 and 2 ink pixels: 10 - 2 = 8.
    EXPECT_EQ(rle.ProfileRows(r, &mn, &mx, &mean, profile), 8);
    SetShortRect(&r, 0, 1, 10, 4);
    EXPECT_EQ(rle.ProfileRows(r, &mn, &mx, &mean, profile), 0);
    // The call before left 2, 10 and 6 here, so a refused box must clear the results as well as
    // return 0.
    EXPECT_EQ(mn + mx + mean, 0);
}

// The images a rebuild replaced come back for their unchanged page, and only for it.
TEST(RleImage, TakingBackTheImagesOfAnUnchangedPage) {
    SmallPage page({"..##....", "........", "#......#"});
    SmallPage other({"........", "####....", "........"});
    CRleImage& rle = page.Build();
    // Fetches the records anew at each call, since a rebuild changes which images are current.
    auto ink = [&] {
        return std::vector<int>{rle.GetRow(0)[2],    rle.GetRow(1)[2],    rle.GetRow(2)[2],
                                rle.GetColumn(0)[2], rle.GetColumn(2)[2], rle.GetColumn(7)[2]};
    };
    const std::vector<int> pageInk{2, 0, 2, 1, 1, 1};
    const std::vector<int> otherInk{0, 4, 0, 1, 1, 0};
    EXPECT_EQ(ink(), pageInk);
    // Puts the images of `other` in place of those of `page`, which gives the next call something
    // to take back.
    rle.Rebuild(page.Header(), other.Bits());
    EXPECT_EQ(ink(), otherInk);
    rle.RebuildUnchanged(page.Header(), page.Bits());
    EXPECT_EQ(ink(), pageInk);
    rle.RebuildUnchanged(page.Header(), other.Bits());
    EXPECT_EQ(ink(), otherInk);
    // A header that differs from the one the spare images were built with builds them again.
    // (Read with the other polarity, row 0's paper is ink: all of its 32 stored pixels but 2.)
    TRleImageHeader inverted = page.Header();
    inverted.polarity = 0;
    rle.RebuildUnchanged(inverted, page.Bits());
    // Six of the 30 are pixels of the 8-wide page; the other 24 are padding bits, which the
    // constructor set.
    EXPECT_EQ(rle.GetRow(0)[2], 30);
    // After a release nothing is kept: the page is built from its bits.
    rle.Release();
    rle.RebuildUnchanged(page.Header(), other.Bits());
    EXPECT_EQ(ink(), otherInk);
}

TEST(RleImage, LastColumnsOfAProfile) {
    const int16_t profile[] = {0, 5, 1, 7, 2};
    TShortRect r;
    SetShortRect(&r, 10, 0, 15, 1);
    EXPECT_EQ(CRleImage::LastColumnBelow(3, r, profile), 14);
    // No entry is below 0, and the answer for no match is the column left of the box, 10 - 1 = 9.
    EXPECT_EQ(CRleImage::LastColumnBelow(0, r, profile), 9);
    // Entry 3 holds 7, the last value of at least 6, and the box starts at column 10, hence 13.
    EXPECT_EQ(CRleImage::LastColumnAtLeast(6, r, profile), 13);
    EXPECT_EQ(CRleImage::LastColumnAtLeast(8, r, profile), 9);
}

TEST(RleImage, GrowingRectangles) {
    SmallPage page(
        {"............", "...####.....", "...#..#.....", "...####.....", "............", "..........##"});
    const CRleImage& rle = page.Build();
    TShortRect r;
    SetShortRect(&r, 4, 2, 5, 2);
    // The grown edges are inclusive: from the hole at columns 4 and 5 of row 2 the box widens to
    // the ring's outer columns 3 and 6 and rows 1 and 3, beyond which there is no ink.
    EXPECT_EQ(rle.GrowRectToInkFreeBorder(&r, 10), 1);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.bottom, 3);
    SetShortRect(&r, 4, 2, 5, 2);
    EXPECT_EQ(rle.GrowRectToInkFreeBorder(&r, 2), 0); // the extent reached the limit; the grown bounds stay
    EXPECT_EQ(r.right - r.left, 2);
    SetShortRect(&r, 4, 1, 5, 1);
    rle.GrowRectToInkFreeColumns(&r);
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.right, 6);
    SetShortRect(&r, 3, 0, 6, 1);
    // Ink goes on through rows 2 and 3 and row 4 is bare, so the bottom stops at 3.
    rle.GrowRectDown(&r, 1);
    EXPECT_EQ(r.bottom, 3);
}

TEST(RleImage, TracingAStepAcrossRows) {
    std::vector<std::string> rows(9, std::string(140, '.'));
    for (int x = 10; x < 60; ++x)
        rows[5][x] = '#';
    for (int x = 55; x < 120; ++x)
        rows[6][x] = '#';
    SmallPage page(rows);
    const CRleImage& rle = page.Build();
    TShortRect box;
    SetShortRect(&box, 0, 0, 140, 9);
    TLinePoint left, right;
    // The two strokes share columns 55 to 59, so the trace steps from row 5 to row 6 with no gap
    // to bridge. The left end is the first ink pixel, the right end is exclusive.
    EXPECT_EQ(rle.TraceLongestHorizontalLine(box, 0, &left, &right), 1);
    EXPECT_EQ(left.x, 10);
    EXPECT_EQ(left.y, 5);
    EXPECT_EQ(right.x, 120);
    EXPECT_EQ(right.y, 6);

    // The same step standing upright, with a gap of two rows that bridging closes.
    std::vector<std::string> columns(140, std::string(9, '.'));
    for (int y = 10; y < 60; ++y)
        columns[y][5] = '#';
    for (int y = 62; y < 120; ++y)
        columns[y][5] = '#';
    SmallPage upright(columns);
    const CRleImage& urle = upright.Build();
    SetShortRect(&box, 0, 0, 9, 140);
    TLinePoint top, bottom;
    // Rows 60 and 61 are bare, a gap within the 4 allowed, so both strokes count as one line from
    // 10 to the exclusive end 120.
    urle.TraceLongestVerticalLine(box, 4, &top, &bottom);
    EXPECT_EQ(top.x, 5);
    EXPECT_EQ(top.y, 10);
    EXPECT_EQ(bottom.y, 120);
}

TEST(ShortRect, Helpers) {
    TShortRect a, b, out;
    SetShortRect(&a, 0, 0, 10, 10);
    SetShortRect(&b, 5, 5, 20, 20);
    EXPECT_EQ(IntersectShortRect(&out, &a, &b), 1);
    EXPECT_EQ(out.left, 5);
    EXPECT_EQ(out.bottom, 10);
    EXPECT_EQ(UnionShortRect(&out, &a, &b), 1);
    EXPECT_EQ(out.right, 20);
    EXPECT_EQ(ShortRectsOverlapInX(&a, &b), 1);
    TShortRect empty;
    // No width is enough to make it empty, though it is 6 high.
    SetShortRect(&empty, 3, 3, 3, 9);
    EXPECT_NE(IsShortRectEmpty(&empty), 0);
    // `out` starts as a copy of `a`, so its right end of 10 has to survive both calls that return
    // 0 for the empty operand.
    out = a;
    EXPECT_EQ(UnionShortRect(&out, &a, &empty), 0);
    EXPECT_EQ(IntersectShortRect(&out, &empty, &a), 0);
    EXPECT_EQ(out.right, 10); // untouched
    SetShortRect(&b, 10, 0, 12, 5);
    EXPECT_EQ(ShortRectsOverlapInX(&a, &b), 1); // a's right end lies in [b.left, b.right)
    SetShortRect(&b, 11, 0, 12, 5);
    EXPECT_EQ(ShortRectsOverlapInX(&a, &b), 0);
    OffsetShortRect(&a, 2, -1);
    EXPECT_EQ(a.left, 2);
    EXPECT_EQ(a.top, -1);
    TShortRect band;
    SetShortRect(&band, 0, 10, 6, 14);
    // One row for each of the band's six columns. The histogram is indexed from the band's top, so
    // row 13 lands in entry 3 with its two columns.
    const int16_t rows[6] = {10, 11, 11, 12, 13, 13};
    int16_t histogram[4];
    EXPECT_EQ(CountRowHistogramPeak(band, rows, histogram), 2); // rows 11 and 12; the edge rows do not count
    EXPECT_EQ(histogram[3], 2);
    SetShortRect(&band, 0, 10, 6, 12);
    // The band now has only rows 10 and 11, both of them edges, so no row is left to give a peak.
    EXPECT_EQ(CountRowHistogramPeak(band, rows, histogram), 0);
    const int32_t box[4] = {1, 2, 3, 4};
    const TShortRect converted = RectToShortRect(box);
    EXPECT_EQ(converted.bottom, 4);
}

} // namespace
