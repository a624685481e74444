#pragma once
// The ink of a box described by its normalised image moments and six rotation-invariant combinations of
// them, as the dynamics recogniser scores its marks. Made for one box, computed once and read.
#include "recognition/control/RleImage.h"

#include <cstdint>
#include <vector>

namespace recognition {

class CMomentFeatures {
public:
    explicit CMomentFeatures(const CRleImage* rle) : rle_(rle) {}

    void Compute(int left, int top, int right, int bottom);
    // Ink in columns [left, right) above row bottom is left out of later Computes: a stem standing on the
    // mark, not part of it.
    void IgnoreInk(int left, int right, int bottom) {
        ignoreLeft_ = left;
        ignoreRight_ = right;
        ignoreBottom_ = bottom;
    }
    // The normalised moment M_pq of the box's ink as the last Compute read it: the mean over its black pixels
    // of (u / R)^p (v / R)^q, u and v taken from the box's integer middle and R the half diagonal. 0 for an
    // empty or one-pixel-thin box.
    double Moment(int p, int q);
    double Invariant1() const;
    double Invariant2Root() const;
    double Invariant2RootByPower() const;
    double Invariant3Root() const;
    double Invariant4Root() const;
    double Invariant5Root() const;
    double Invariant6Root() const;
    int InkCount() const { return inkCount_; }
    double CentroidX() const { return xBar_; }
    double CentroidY() const { return yBar_; }
    double Mu11() const { return mu11_; }

private:
    // Reads the box's ink into ink_, row by row; pixels off the page and ignored ink are paper.
    void ReadInk();

    const CRleImage* rle_;
    std::vector<uint8_t> ink_;
    std::vector<double> columnPowers_; // each column's u / R to the powers 1 to 3
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    double halfDiagonal_ = 0;
    int32_t inkCount_ = 0;
    int32_t ignoreLeft_ = 0, ignoreRight_ = 0, ignoreBottom_ = 0;
    double mass_ = 0;
    double xBar_ = 0, yBar_ = 0;
    double m11_ = 0, m20_ = 0, m02_ = 0, m03_ = 0, m30_ = 0, m12_ = 0, m21_ = 0;
    double mu11_ = 0, mu20_ = 0, mu02_ = 0, mu30_ = 0, mu03_ = 0, mu21_ = 0, mu12_ = 0;
};

} // namespace recognition
