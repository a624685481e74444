#include "recognition/symbols/MomentFeatures.h"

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

bool CMomentFeatures::IsBlack(int x, int y) const {
    if (x >= ignoreLeft_ && x < ignoreRight_ && y < ignoreBottom_)
        return false;
    int16_t position = static_cast<int16_t>(y);
    int16_t end = 0;
    return rle_->GetRunInColumn(x, &position, &end) == kRunInk && end > position;
}

void CMomentFeatures::Compute(int left, int top, int right, int bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    inkCount_ = 0;
    mass_ = 1;
    for (int i = 0; i < bottom - top; ++i)
        for (int j = 0; j < right - left; ++j)
            inkCount_ += IsBlack(left + j, top + i) ? 1 : 0;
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
            if (IsBlack(left_ + j, top_ + i))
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
