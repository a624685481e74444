#pragma once
// Synthetic music pages: staves of five lines at known rows, spacing, thickness and slope, drawn into a
// 1-bit page in file polarity (ink set). Used by the tests and the benchmark.
#include "images/PageImage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bvtest {

struct StaffPageSpec {
    int width = 1700;
    int height = 2200;
    int dpi = 200;
    double slope = 0.0;         // dy / dx of every line, positive falls to the right
    int spacing = 20;           // rows between neighbouring lines of a stave
    int thickness = 2;          // rows per line
    std::vector<int> staffTops; // row of each stave's top line at the page's centre column
    int left = 0;               // lines run from column `left` ...
    int right = 0;              // ... to `right` (exclusive); 0 means 5 % margins
};

// A new kind-0 page (file polarity), or none when memory is short. The caller frees it with FreeImage.
inline images::TPageImage* MakeStaffPage(const StaffPageSpec& layout) {
    images::TPageImage* page = images::NewImage();
    if (!page ||
        images::CreateImage(page, layout.height, layout.width, images::kKindBilevel) != images::kImageOk) {
        std::free(page);
        return nullptr;
    }
    std::memset(page->bits, 0, static_cast<size_t>(page->stride) * layout.height);
    images::SetImageResolutionX(page, layout.dpi);
    images::SetImageResolutionY(page, layout.dpi);
    const int left = layout.right ? layout.left : layout.width / 20;
    const int right = layout.right ? layout.right : layout.width - layout.width / 20;
    const double centre = layout.width / 2.0;
    for (int top : layout.staffTops)
        for (int line = 0; line < 5; ++line)
            for (int x = left; x < right; ++x) {
                const int y0 = static_cast<int>(
                    std::floor(top + line * layout.spacing + layout.slope * (x - centre) + 0.5));
                for (int t = 0; t < layout.thickness; ++t) {
                    const int y = y0 + t;
                    if (y >= 0 && y < layout.height)
                        images::GetImageRow(page, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
            }
    return page;
}

// Staves every `gap` rows from `first` down to the page's last eighth.
inline std::vector<int> EvenStaves(int first, int gap, int height) {
    std::vector<int> tops;
    for (int y = first; y + 100 < height - height / 8; y += gap)
        tops.push_back(y);
    return tops;
}

} // namespace bvtest
