/*
 * Keeps running estimates for one stave and scores candidates against weighted trapezoids. Binding
 * a stave seeds three integer averages and derives height and slope; later measurements are folded
 * into those averages through their stored totals and counts. Work buffers are borrowed through a
 * separate attach call, which has to follow Init because Init drops the pointer. The scoring
 * function is independent of this state.
 */
#include "recognition/control/StaveParams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace recognition {

namespace {
// A trapezoid side narrower than this counts as a step.
constexpr double kFlatSide = 0.00001;
} // namespace

std::string CLocExc_BadStaveParamsTrBufNum::Text() const {
    char text[64];
    std::snprintf(text, sizeof text, "CLocExc_BadStaveParamsTrBufNum(%d)", Index());
    return text;
}

void CStaveParams::Init() {
    set = 0;
    stave = nullptr;
    image = nullptr;
    avg1 = avg1Count = avg1Total = 0;
    avg2 = avg2Count = avg2Total = 0;
    avg3 = avg3Weight = avg3Sum = 0;
    buffers_ = nullptr;
}

void CStaveParams::SetFromStave(const TStaveRecord* s, const TRleImageHeader* header, int seed1, int seed2,
                                bool heavyBeams) {
    stave = s;
    image = header;
    set = 1;
    // The middle sample supplies the height; with no samples, four times seed1 stands in for the
    // four spaces between five lines.
    if (s && s->sampleCount > 0) {
        const TStaveSample& middle = s->samples[s->sampleCount / 2];
        height = middle.y[4] - middle.y[0];
    } else {
        height = 4 * seed1;
    }
    // With height 40 and lineWeight 3 this gives (14 / 5 + 44 / 8 + 2) / 2 = 4, and heavyBeams
    // raises it to 5.
    int w = ((std::max(s ? s->lineWeight : 0, (height + 5) / 10) * 3 + 2) / 5 + (height + 4) / 8 + 2) / 2;
    if (heavyBeams)
        w = w * 13 / 10;
    avg1 = avg1Total = seed1;
    avg1Count = 1;
    avg2 = avg2Total = seed2;
    avg2Count = 1;
    avg3 = avg3Sum = w;
    avg3Weight = 1;
    slope = 0.0;
    // The throw comes after the bindings and averages are set, so a caller that catches it still
    // has those, with slope 0.
    if (!s || s->sampleCount < 2)
        throw CLocExc_BadStaveParamsCut();
    const int left = s->left;
    const int y0 = s->samples[0].y[0];
    int right, y1;
    GetRightEnd(&right, &y1);
    if (left < right)
        slope = static_cast<double>(y1 - y0) / (right - left);
}

void CStaveParams::GetRightEnd(int* x, int* y) const {
    if (!stave || stave->sampleCount < 2)
        throw CLocExc_BadStaveParamsCut();
    *x = stave->right;
    *y = stave->samples[stave->sampleCount - 1].y[0];
}

void CStaveParams::ResetAvg3(int v) {
    avg3 = v;
    avg3Weight = 1;
    avg3Sum = v;
}

int CStaveParams::AddAvg1(int v) {
    avg1Total += v;
    avg1Count += 1;
    // Adding half the count rounds to nearest for non-negative totals: seed 10 plus 13 gives (23 +
    // 1) / 2 = 12.
    avg1 = (avg1Total + avg1Count / 2) / avg1Count;
    return avg1;
}

int CStaveParams::AddAvg2(int v) {
    avg2Total += v;
    avg2Count += 1;
    avg2 = (avg2Total + avg2Count / 2) / avg2Count;
    return avg2;
}

int CStaveParams::AddAvg3(int v, int rank) {
    // Rank 0 weighs four times the seed, rank 3 the same as it, and ranks from 4 up leave the
    // average unchanged.
    const int w = 4 - rank;
    if (w <= 0)
        return avg3;
    avg3Sum += w * v;
    avg3Weight += w;
    avg3 = (avg3Sum + avg3Weight / 2) / avg3Weight;
    return avg3;
}

int32_t* CStaveParams::ClampRect(int32_t rect[4]) const {
    const int width = image ? image->width : 0;
    const int height = image ? image->height : 0;
    // Even entries are x and odd ones y. The outer max keeps the upper bound at 0 without an
    // image, since std::clamp needs ordered bounds.
    for (int k = 0; k < 4; ++k)
        rect[k] = std::clamp<int32_t>(rect[k], 0, std::max((k % 2 == 0 ? width : height) - 1, 0));
    return rect;
}

int16_t* CStaveParams::GetTrBuf(int n) const {
    if (!buffers_)
        throw CLocExc_BadStaveParamsTrBuf();
    // This kind does not derive from CLocExc, so a CLocExc handler misses it.
    if (n < 0 || n >= kStaveParamsBuffers)
        throw CLocExc_BadStaveParamsTrBufNum(n);
    return buffers_[n];
}

double WeightedTrapezoidScore(TTrapezoidRow* rows, int n) {
    TTrapezoidRow& result = rows[n - 1];
    double weights = 0.0;
    double sum = 0.0;
    for (int k = 0; k < n - 1; ++k) {
        TTrapezoidRow& r = rows[k];
        double m;
        // On a slope, membership is the fraction climbed: low 0, plateauStart 4 and value 1 give
        // 0.25. Sides too narrow to divide by give 0.5.
        if (r.value < r.low || r.value > r.high)
            m = 0.0;
        else if (r.value >= r.plateauStart && r.value <= r.plateauEnd)
            m = 1.0;
        else if (r.value < r.plateauStart)
            m = r.plateauStart - r.low < kFlatSide ? 0.5 : (r.value - r.low) / (r.plateauStart - r.low);
        else
            m = r.high - r.plateauEnd < kFlatSide ? 0.5 : (r.high - r.value) / (r.high - r.plateauEnd);
        r.membership = m;
        // Rows with zero membership still add their weight, pulling the mean down.
        weights += r.weight;
        sum += m * r.weight;
    }
    if (n == 1 || weights <= kFlatSide) {
        result.value = result.membership = 0.0;
        return 0.0;
    }
    const double score = sum / weights;
    result.value = result.membership = score;
    return score;
}

} // namespace recognition
