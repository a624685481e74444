// The connecting-line test: whether a box holds a free-standing vertical line (a barline or connector)
// rather than a line that stands in other ink.
#include "recognition/control/PageModel.h"
#include "recognition/control/PageStage.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace recognition {

int CPageStage::IsConnectingLine(const TStaveRecord* stave, const TShortRect& box, int limit) const {
    const int U = lineUnit_;
    const int W = Width();
    const int H = Height();
    const int sp = stave->spacing;
    const int lw = stave->lineWeight;
    int16_t* profile = profile_;
    int low, M, a;
    TShortRect b = ClippedBox(box.left, box.top, box.right, box.bottom);
    if (IsShortRectEmpty(&b))
        return 0;
    ProfileColumnsOf(b, &low, &M, &a, profile);
    const int t = (M + a + 1) >> 1;
    auto value = [&](int x) { return profile[x - b.left]; };
    const int mid = (b.left + b.right) >> 1;
    int c = mid;
    for (int k = 0; mid + k < b.right && mid - k >= b.left; ++k) {
        if (value(mid + k) >= M) {
            c = mid + k;
            break;
        }
        if (value(mid - k) >= M) {
            c = mid - k;
            break;
        }
    }
    int R = b.right;
    for (int x = c; x < b.right; ++x)
        if (value(x) < t) {
            R = x;
            break;
        }
    int L = b.left;
    for (int x = c; x >= b.left + 1; --x)
        if (value(x) < t) {
            L = x;
            break;
        }
    const int nearRight = 2 * U + (U >> 1);
    const int nearLeft = U + (U >> 1);
    for (int x : {L, R, (L + R + 1) >> 1})
        if (std::abs(x - stave->right) <= nearRight)
            return 1;
    for (int x : {L, R, (L + R + 1) >> 1})
        if (std::abs(x - stave->left) <= nearLeft)
            return 1;

    std::vector<int16_t> strip(4 * U + 16);
    auto stripMinimum = [&](int left, int top, int right, int bottom) {
        TShortRect r;
        SetShortRect(&r, left, top, right, bottom);
        if (IsShortRectEmpty(&r) || right - left > static_cast<int>(strip.size()))
            return 0;
        int mn, mx, mean;
        rle_.ProfileColumns(r, &mn, &mx, &mean, strip.data());
        return mn;
    };
    const int rowTop = std::max(0, box.top + U);
    const int rowBottom = std::min(H, box.bottom - U);
    int mL = stripMinimum(std::max(0, L - 2 * U), rowTop, std::max(0, L), rowBottom);
    int mR = stripMinimum(std::min(W, R), rowTop, std::min(W, R + 2 * U), rowBottom);
    if (std::max(mL, mR) > std::max(lw, sp) + U && std::abs(mL - mR) > ((U + 1) >> 1))
        return std::max(mL, mR) >= sp + ((sp + 2) >> 2) ? -1 : -2;
    const int d = std::abs(mL - mR);
    const int m0 = std::max(U, std::min(mL, mR));
    if (d >= m0) {
        if (std::abs(R - stave->right) < 2 * U) {
            TShortRect r = ClippedBox(std::max(0, L - (U >> 1)), std::max(0, static_cast<int>(box.top)),
                                      std::min(W, R + (U >> 1)), std::min(H, static_cast<int>(box.bottom)));
            if (IsShortRectEmpty(&r))
                return 0;
            int mn, mx, mean;
            ProfileColumnsOf(r, &mn, &mx, &mean, profile);
            return mx > sp + (sp >> 1) + limit ? 1 : 0;
        }
        if (d > U + (U >> 1) && std::max(mL, mR) > sp - (d >> 2) - U)
            return 0;
    }
    const int half = (box.top + box.bottom) >> 1;
    for (const auto& rows : {std::pair<int, int>(box.top, half), std::pair<int, int>(half, box.bottom)}) {
        const int top = std::max(0, rows.first);
        const int bottom = std::min(H, rows.second);
        mL = stripMinimum(std::max(0, L - 4 * U), top, std::max(0, L), bottom);
        mR = stripMinimum(std::min(W, R), top, std::min(W, R + 4 * U), bottom);
        TShortRect line = ClippedBox(L, top, R, bottom);
        int ML = 0;
        if (!IsShortRectEmpty(&line)) {
            int mn, mean;
            ProfileColumnsOf(line, &mn, &ML, &mean, profile);
        }
        if (std::abs(mL - mR) > (sp >> 1) || ML - std::max(mL, mR) <= (sp >> 1))
            return 0;
    }
    return 1;
}

} // namespace recognition
