#include "recognition/symbols/MomentFeatures.h"

#include <algorithm>
#include <cmath>

namespace recognition {

namespace {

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
            if (end <= y)
                break;
            if (ink)
                for (int k = y; k < std::min<int>(end, y1); ++k)
                    column[static_cast<size_t>(k - top_) * W] = 1;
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
    xBar_ = Moment(1, 0);
    yBar_ = Moment(0, 1);
    m11_ = Moment(1, 1);
    m20_ = Moment(2, 0);
    m02_ = Moment(0, 2);
    m03_ = Moment(0, 3);
    m30_ = Moment(3, 0);
    m12_ = Moment(1, 2);
    m21_ = Moment(2, 1);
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
    return std::sqrt((mu20_ - mu02_) * (mu20_ - mu02_) + 4 * mu11_ * mu11_);
}

double CMomentFeatures::Invariant2RootByPower() const {
    return std::pow((mu20_ - mu02_) * (mu20_ - mu02_) + 4 * mu11_ * mu11_, 0.5);
}

double CMomentFeatures::Invariant3Root() const {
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
    return std::sqrt(std::fabs(v));
}

double CMomentFeatures::Invariant6Root() const {
    const double a = mu30_ + mu12_;
    const double b = mu21_ + mu03_;
    return std::sqrt(std::fabs((mu20_ - mu02_) * (a * a - b * b) + 4 * mu11_ * a * b));
}

} // namespace recognition
