/*
 * Turns the ink inside a box into a handful of numbers describing its shape. Compute must run
 * first: it copies the ink into a byte grid, averages powers of the pixel offsets, then shifts
 * those averages to the centroid. The invariants only combine the shifted values, so they are
 * cheap and refer to the last box computed. Moment instead walks the stored grid again for
 * whichever powers are asked.
 */
#include "recognition/symbols/MomentFeatures.h"

#include <algorithm>
#include <cmath>

namespace recognition {

namespace {

// Squares the base once per exponent bit. For 3 the result goes from b to b * b², and exponent 0
// gives 1 even for base 0.
double Power(double base, int exponent) {
    double result = 1.0;
    while (exponent > 0) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

} // namespace

void CMomentFeatures::ReadInk() {
    const int W = right_ - left_;
    const int H = bottom_ - top_;
    // Sized by the full box and zeroed, so parts beyond the page stay paper and a box without area
    // leaves an empty grid.
    ink_.assign(static_cast<size_t>(std::max(W, 0)) * std::max(H, 0), 0);
    if (W <= 0 || H <= 0)
        return;
    // Each column's ink runs through the box, read once; the box may reach beyond the page.
    const int x0 = std::max(left_, 0);
    const int x1 = std::min(right_, rle_->Width());
    const int y0 = std::max(top_, 0);
    const int y1 = std::min(bottom_, rle_->Height());
    for (int x = x0; x < x1; ++x) {
        uint8_t* column = ink_.data() + (x - left_);
        // A stem standing on the mark is no part of it.
        const int from = (x >= ignoreLeft_ && x < ignoreRight_) ? std::max(y0, ignoreBottom_) : y0;
        int y = from;
        while (y < y1) {
            int16_t start = static_cast<int16_t>(y);
            int16_t end = 0;
            const bool ink = rle_->GetRunInColumn(x, &start, &end) == kRunInk;
            // A run that does not get past y would loop forever; end starts at 0 so that an unset
            // value also stops here.
            if (end <= y)
                break;
            if (ink)
                for (int k = y; k < std::min<int>(end, y1); ++k)
                    column[static_cast<size_t>(k - top_) * W] = 1;
            // The next read begins where this run ended. Painting starts at y and not at the run's
            // own start, so a run entering from above the box adds only its inner part.
            y = end;
        }
    }
}

void CMomentFeatures::Compute(int left, int top, int right, int bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    inkCount_ = 0;
    mass_ = 1;
    ReadInk();
    for (const uint8_t black : ink_)
        inkCount_ += black;
    // Cleared before the size test, so an empty or thin box reports zeros and not the previous
    // box's values.
    xBar_ = yBar_ = m11_ = m20_ = m02_ = m03_ = m30_ = m12_ = m21_ = 0;
    const int W = right_ - left_;
    const int H = bottom_ - top_;
    if (inkCount_ != 0 && W > 1 && H > 1) {
        // Offsets are divided by half the diagonal: a box 3 wide and 4 high gives R = 2.5. W / 2
        // is an integer division, so its columns sit at -0.4, 0 and 0.4. The same ink in a roomier
        // box gets smaller values.
        halfDiagonal_ = std::sqrt(static_cast<double>(H) * H + static_cast<double>(W) * W) / 2;
        const double R = halfDiagonal_;
        // All nine moments in one pass, each summed in Moment's order from the same products, so each
        // comes out bit for bit as Moment gives it.
        columnPowers_.resize(static_cast<size_t>(W) * 3);
        for (int j = 0; j < W; ++j)
            for (int p = 1; p <= 3; ++p)
                columnPowers_[static_cast<size_t>(j) * 3 + p - 1] = Power((j - W / 2) / R, p);
        double s10 = 0, s01 = 0, s11 = 0, s20 = 0, s02 = 0, s03 = 0, s30 = 0, s12 = 0, s21 = 0;
        for (int i = 0; i < H; ++i) {
            const double y1 = Power((i - H / 2) / R, 1);
            const double y2 = Power((i - H / 2) / R, 2);
            const double y3 = Power((i - H / 2) / R, 3);
            const uint8_t* row = ink_.data() + static_cast<size_t>(i) * W;
            for (int j = 0; j < W; ++j) {
                if (!row[j])
                    continue;
                const double* x = columnPowers_.data() + static_cast<size_t>(j) * 3;
                // A power of 0 is exactly 1, and so is a product with it.
                s10 += x[0];
                s01 += y1;
                s11 += x[0] * y1;
                s20 += x[1];
                s02 += y2;
                s03 += y3;
                s30 += x[2];
                s12 += x[0] * y2;
                s21 += x[1] * y1;
            }
        }
        // Dividing by the pixel count makes these means, so the centroid is in units of R from the
        // box's middle.
        xBar_ = s10 / inkCount_;
        yBar_ = s01 / inkCount_;
        m11_ = s11 / inkCount_;
        m20_ = s20 / inkCount_;
        m02_ = s02 / inkCount_;
        m03_ = s03 / inkCount_;
        m30_ = s30 / inkCount_;
        m12_ = s12 / inkCount_;
        m21_ = s21 / inkCount_;
    }
    // Shifts the means to the centroid without a second pass over the ink. Two pixels at 0 and 0.4
    // have m20 = 0.08 and mean 0.2, hence mu20 = 0.04, wherever the pair lies in the box.
    mu20_ = m20_ - xBar_ * xBar_;
    mu02_ = m02_ - yBar_ * yBar_;
    mu11_ = m11_ - xBar_ * yBar_;
    mu30_ = m30_ - 3 * m20_ * xBar_ + 2 * xBar_ * xBar_ * xBar_;
    mu03_ = m03_ - 3 * m02_ * yBar_ + 2 * yBar_ * yBar_ * yBar_;
    mu21_ = m21_ - yBar_ * m20_ - 2 * xBar_ * m11_ + 2 * yBar_ * xBar_ * xBar_;
    mu12_ = m12_ - xBar_ * m02_ - 2 * yBar_ * m11_ + 2 * xBar_ * yBar_ * yBar_;
}

double CMomentFeatures::Moment(int p, int q) {
    const int W = right_ - left_;
    const int H = bottom_ - top_;
    if (inkCount_ == 0 || W <= 1 || H <= 1)
        return 0;
    // Same formula as in Compute, so rewriting the member leaves its value unchanged.
    halfDiagonal_ = std::sqrt(static_cast<double>(H) * H + static_cast<double>(W) * W) / 2;
    const double R = halfDiagonal_;
    double sum = 0;
    for (int i = 0; i < H; ++i)
        for (int j = 0; j < W; ++j)
            if (ink_[static_cast<size_t>(i) * W + j])
                sum += Power((j - W / 2) / R, p) * Power((i - H / 2) / R, q);
    return sum / inkCount_;
}

double CMomentFeatures::Invariant1() const {
    return mu20_ + mu02_;
}

double CMomentFeatures::Invariant2Root() const {
    // Equals the difference between the spreads along the ink's long and short axes, 0 when they
    // match. With mu20 - mu02 = 0.04 and mu11 = 0.015 it is 0.05.
    return std::sqrt((mu20_ - mu02_) * (mu20_ - mu02_) + 4 * mu11_ * mu11_);
}

double CMomentFeatures::Invariant2RootByPower() const {
    // Mathematically the same as Invariant2Root, but pow may round the last bit differently, so
    // the two are not interchangeable where exact results matter.
    return std::pow((mu20_ - mu02_) * (mu20_ - mu02_) + 4 * mu11_ * mu11_, 0.5);
}

double CMomentFeatures::Invariant3Root() const {
    // Built from third-order moments, which cancel for ink that looks the same after a half turn;
    // the result is then 0 apart from rounding.
    const double a = mu30_ - 3 * mu12_;
    const double b = 3 * mu21_ - mu03_;
    return std::sqrt(a * a + b * b);
}

double CMomentFeatures::Invariant4Root() const {
    const double a = mu30_ + mu12_;
    const double b = mu21_ + mu03_;
    return std::sqrt(a * a + b * b);
}

double CMomentFeatures::Invariant5Root() const {
    const double a = mu30_ + mu12_;
    const double b = mu21_ + mu03_;
    const double v =
        (mu30_ - 3 * mu12_) * a * (a * a - 3 * b * b) + (3 * mu21_ - mu03_) * b * (3 * a * a - b * b);
    // Unlike the sums of squares above, v can be negative, so its sign is dropped before the root:
    // -0.04 and 0.04 both give 0.2.
    return std::sqrt(std::fabs(v));
}

double CMomentFeatures::Invariant6Root() const {
    const double a = mu30_ + mu12_;
    const double b = mu21_ + mu03_;
    // Mixes second and third orders and may also be negative, hence the absolute value here too.
    return std::sqrt(std::fabs((mu20_ - mu02_) * (a * a - b * b) + 4 * mu11_ * a * b));
}

} // namespace recognition
