#include "images/Rotation.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace images {

// Skew of a music page from its staff lines, on a kind-0 page in normalised polarity (ink clear). Narrow
// vertical stripes in the middle half of the page are searched for five evenly spaced thin lines (a
// stave); the marks these give in neighbouring stripes are chained, and the slope of the longest chain
// is the page's skew.

namespace {

constexpr double kDegreesPerRadian = 57.29577950560105;
constexpr int kStripeWidth = 16;       // pixels read per stripe: two whole bytes
constexpr int kStripeStep = 17;        // stripe k starts at x0 + 17 k
constexpr int kInkRowClearBits = 9;    // clear bits of 16 that make a row part of a line
constexpr int kMaxCentres = 32;        // line centres kept per stripe
constexpr int kSpacingBins = 150;      // gaps 1 .. 149 rows
constexpr int kEvenGapTolerance = 3;   // rows a stave's gaps may differ from its first
constexpr int kMaxMarks = 20;          // marks per stripe
constexpr int kMaxMatchedStripes = 20; // stripes with marks per band
constexpr int kMinMatchedStripes = 5;  // a band needs this many
constexpr int kMaxBandHeight = 1024;
constexpr int kChainReach = 16; // rows a mark may lie from the chain's current point
constexpr int kMinChain = 5;

struct Stripe {
    int x;               // start column
    std::vector<int> ys; // mark rows
};

// The mark of `stripe` nearest in y to `y` (the first on ties).
int Nearest(const Stripe& stripe, int y) {
    int best = stripe.ys.front();
    for (int v : stripe.ys)
        if (std::abs(v - y) < std::abs(best - y))
            best = v;
    return best;
}

// Calls take(x, y) for the chain through mark y of stripe `index`: the mark, then leftwards, then rightwards.
template <class Take> int WalkChain(const std::vector<Stripe>& stripes, size_t index, int y, Take take) {
    int length = 1;
    take(stripes[index].x, y);
    int current = y;
    for (size_t k = index; k-- > 0;) {
        const int v = Nearest(stripes[k], current);
        if (std::abs(v - current) < kChainReach) {
            take(stripes[k].x, v);
            current = v;
            ++length;
        }
    }
    current = y;
    for (size_t k = index + 1; k < stripes.size(); ++k) {
        const int v = Nearest(stripes[k], current);
        if (std::abs(v - current) < kChainReach) {
            take(stripes[k].x, v);
            current = v;
            ++length;
        }
    }
    return length;
}

} // namespace

double DetectSkew(TImageHandle handle, bool spacingWanted, int* spacing, int dpi) {
    int lastGap = 0;
    std::vector<int> histogram(kSpacingBins, 0);
    auto reportSpacing = [&] {
        if (!spacing)
            return;
        if (!spacingWanted) {
            *spacing = lastGap;
            return;
        }
        int best = 0, bestScore = -1;
        for (int i = 0; i < kSpacingBins; ++i) {
            int score = histogram[i];
            for (int j = i - 2; j <= i + 2; ++j)
                if (j > 0 && j < kSpacingBins)
                    score += histogram[j];
            if (score > bestScore) {
                best = i;
                bestScore = score;
            }
        }
        *spacing = best;
    };
    if (spacing)
        *spacing = 0;
    if (!ImageHandleHasImage(handle) || GetImageBitCount(*handle) != 1)
        return 0.0;
    const TPageImage* image = *handle;
    const int thickest = dpi / 5 + 1;
    const int W = GetImageWidth(image);
    const int H = GetImageHeight(image);
    const int x0 = (W / 4) & ~7;
    const int xLimit = W - W / 4;
    const int bandHeight = std::min(H / 2, kMaxBandHeight);
    const int lastByte = static_cast<int>(image->stride) - 1;

    std::vector<Stripe> matched;
    std::vector<int> centres;
    // Each next band starts half a band lower; a band under two rows would never move on.
    for (int y0 = H / 8;; y0 = (y0 + y0 + bandHeight) / 2) {
        const int y1 = y0 + bandHeight;
        if (y1 >= H - H / 8 || bandHeight < 2) {
            reportSpacing();
            return 0.0;
        }
        matched.clear();
        for (int start = x0;
             start + kStripeWidth < xLimit && static_cast<int>(matched.size()) < kMaxMatchedStripes;
             start += kStripeStep) {
            const int byte = start >> 3;
            if (byte + 1 > lastByte)
                break;
            // Line centres down the stripe: runs of ink rows no thicker than a staff line.
            centres.clear();
            int runStart = -1;
            for (int y = y0; y < y1 && static_cast<int>(centres.size()) < kMaxCentres; ++y) {
                const uint8_t* row = GetImageRow(image, y);
                const int clear = 16 - std::popcount(static_cast<unsigned>(row[byte])) -
                                  std::popcount(static_cast<unsigned>(row[byte + 1]));
                if (clear >= kInkRowClearBits) {
                    if (runStart < 0)
                        runStart = y - y0;
                } else if (runStart >= 0) {
                    const int last = y - 1 - y0;
                    if (last - runStart + 1 <= thickest)
                        centres.push_back(y0 + (runStart + last) / 2);
                    runStart = -1;
                }
            }
            for (size_t i = 1; i < centres.size(); ++i) {
                const int gap = centres[i] - centres[i - 1];
                if (gap > 0 && gap < kSpacingBins)
                    ++histogram[gap];
                lastGap = gap;
            }
            // Five evenly spaced centres make a mark at the second of them.
            Stripe stripe{start, {}};
            for (size_t i = 0; i + 4 < centres.size() && static_cast<int>(stripe.ys.size()) < kMaxMarks;
                 ++i) {
                const int g = centres[i + 1] - centres[i];
                bool even = true;
                for (size_t k = 1; k < 4; ++k)
                    even = even && std::abs(centres[i + k + 1] - centres[i + k] - g) <= kEvenGapTolerance;
                if (even)
                    stripe.ys.push_back(centres[i + 1]);
            }
            if (!stripe.ys.empty())
                matched.push_back(std::move(stripe));
        }
        if (static_cast<int>(matched.size()) >= kMinMatchedStripes)
            break;
    }

    size_t richest = 0;
    for (size_t k = 1; k < matched.size(); ++k)
        if (matched[k].ys.size() > matched[richest].ys.size())
            richest = k;
    int bestLength = 0, bestY = 0;
    for (int y : matched[richest].ys) {
        const int length = WalkChain(matched, richest, y, [](int, int) {});
        if (length > bestLength) {
            bestLength = length;
            bestY = y;
        }
    }
    reportSpacing();
    if (bestLength < kMinChain)
        return 0.0;
    double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
    WalkChain(matched, richest, bestY, [&](int x, int y) {
        n += 1;
        sx += x;
        sy += y;
        sxy += static_cast<double>(x) * y;
        sxx += static_cast<double>(x) * x;
    });
    const double denominator = n * sxx - sx * sx;
    if (denominator == 0.0)
        return 0.0;
    const double m = (n * sxy - sx * sy) / denominator;
    return -std::atan(m) * kDegreesPerRadian;
}

} // namespace images
