#pragma once
// Synthetic score pages with exact truth: staves of five lines at known rows, spacing and thickness,
// systems joined by a bracket, a brace or a barline, a given resolution, skew and salt-and-pepper noise.
// Pages are made in normalised polarity (ink is a clear bit), as recognition receives them.
#include "images/PageImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace bvtest {

enum class Connector { None, Barline, Bracket, Brace };

struct SynthStave {
    double top = 0; // y of the top line's centre at x = left
    int left = 0;   // first column of the lines
    int right = 0;  // one past the last column
    // The middle line is drawn only over the central sixth of the page's width, as when notes and text
    // break it everywhere else: too short to count as a long run, but there to be found.
    bool brokenMiddleLine = false;
};

struct SynthPage {
    int width = 2550;
    int height = 3300;
    int dpi = 300;
    int spacing = 21;   // rows between line centres
    int thickness = 3;  // rows per line
    double slope = 0.0; // dy / dx of every line
    double noise = 0.0; // fraction of pixels flipped
    unsigned seed = 1;
    std::vector<SynthStave> staves;
    // Systems as (first, last) stave indices with the connector drawn at their left end.
    struct System {
        int first, last;
        Connector connector;
        bool rightBarline = false; // a barline through the whole system at its right end
    };
    std::vector<System> systems;
    // Solid black blocks (left, top, right, bottom).
    std::vector<std::array<int, 4>> blocks;

    // Line centre of line `line` (0 top) of stave `s` at column x.
    double LineY(int s, int line, double x) const {
        return staves[s].top + line * spacing + slope * (x - staves[s].left);
    }
    // The first row drawn for that line at x, and the middle of the rows drawn (what a reader can see).
    int FirstRow(int s, int line, double x) const {
        return static_cast<int>(std::lround(LineY(s, line, x) - (thickness - 1) / 2.0));
    }
    double DrawnY(int s, int line, double x) const { return FirstRow(s, line, x) + (thickness - 1) / 2.0; }
};

using PagePtr = std::unique_ptr<images::TPageImage, void (*)(images::TPageImage*)>;

class PageCanvas {
public:
    explicit PageCanvas(const SynthPage& layout)
        : page_(images::NewImage(), images::FreeImage), layout_(layout) {
        images::CreateImage(page_.get(), layout.height, layout.width, images::kKindBilevel);
        std::memset(page_->bits, 0xFF, static_cast<size_t>(page_->stride) * layout.height);
        images::SetImageResolutionX(page_.get(), layout.dpi);
        images::SetImageResolutionY(page_.get(), layout.dpi);
    }
    void Ink(int x, int y) {
        if (x >= 0 && y >= 0 && x < layout_.width && y < layout_.height)
            images::GetImageRow(page_.get(), y)[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    void Flip(int x, int y) {
        images::GetImageRow(page_.get(), y)[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    void Rect(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                Ink(x, y);
    }
    PagePtr Take() { return std::move(page_); }

private:
    PagePtr page_;
    const SynthPage& layout_;
};

// Draws the page. Lines are `thickness` rows whose centre is LineY (rounded to the row grid).
inline PagePtr DrawSynthPage(const SynthPage& layout) {
    PageCanvas canvas(layout);
    const int t = layout.thickness;
    for (size_t s = 0; s < layout.staves.size(); ++s) {
        const SynthStave& stave = layout.staves[s];
        for (int line = 0; line < 5; ++line) {
            int from = stave.left;
            int to = stave.right;
            if (stave.brokenMiddleLine && line == 2) {
                from = std::max(from, layout.width / 2 - layout.width / 12);
                to = std::min(to, layout.width / 2 + layout.width / 12);
            }
            for (int x = from; x < to; ++x) {
                const int first = layout.FirstRow(static_cast<int>(s), line, x);
                for (int k = 0; k < t; ++k)
                    canvas.Ink(x, first + k);
            }
        }
    }
    for (const auto& system : layout.systems) {
        const SynthStave& a = layout.staves[system.first];
        const SynthStave& b = layout.staves[system.last];
        const int top = static_cast<int>(std::lround(layout.LineY(system.first, 0, a.left)));
        const int bottom = static_cast<int>(std::lround(layout.LineY(system.last, 4, b.left))) + 1;
        const int barWidth = std::max(2, layout.dpi / 150);
        if (system.connector == Connector::Barline || system.connector == Connector::Bracket ||
            system.connector == Connector::Brace)
            canvas.Rect(a.left, top - t / 2, a.left + barWidth, bottom + t / 2);
        if (system.connector == Connector::Bracket) {
            const int w = layout.spacing / 2;
            canvas.Rect(a.left - layout.spacing, top - layout.spacing / 2, a.left - layout.spacing + w,
                        bottom + layout.spacing / 2);
        }
        if (system.connector == Connector::Brace) {
            // A brace: two arcs meeting at a point in the middle, thickest half way along each arc.
            const double mid = (top + bottom) / 2.0;
            const double half = (bottom - top) / 2.0;
            const double x0 = a.left - layout.spacing * 0.6;
            for (int y = top; y <= bottom; ++y) {
                const double u = std::abs(y - mid) / half; // 0 at the point, 1 at the ends
                const double centre = x0 - layout.spacing * 0.9 * std::sin(u * M_PI) * (1 - u * 0.3);
                const double w = 1 + layout.spacing * 0.35 * std::sin(u * M_PI);
                for (int x = static_cast<int>(centre - w / 2); x <= static_cast<int>(centre + w / 2); ++x)
                    canvas.Ink(x, y);
            }
        }
    }
    for (const auto& system : layout.systems) {
        if (!system.rightBarline)
            continue;
        const SynthStave& a = layout.staves[system.first];
        const int x = a.right - std::max(2, layout.dpi / 150);
        const int top = static_cast<int>(std::lround(layout.LineY(system.first, 0, x)));
        const int bottom = static_cast<int>(std::lround(layout.LineY(system.last, 4, x))) + 1;
        canvas.Rect(x, top - t / 2, a.right, bottom + t / 2);
    }
    for (const auto& b : layout.blocks)
        canvas.Rect(b[0], b[1], b[2], b[3]);
    PagePtr page = canvas.Take();
    if (layout.noise > 0) {
        std::mt19937 random(layout.seed);
        std::uniform_int_distribution<int> xs(0, layout.width - 1);
        std::uniform_int_distribution<int> ys(0, layout.height - 1);
        const long flips = static_cast<long>(layout.noise * layout.width * layout.height);
        for (long k = 0; k < flips; ++k) {
            const int x = xs(random);
            const int y = ys(random);
            images::GetImageRow(page.get(), y)[x >> 3] ^= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return page;
}

// A Letter page at `dpi` with `count` staves spread down the page, in systems of `perSystem`.
inline SynthPage LetterPage(int dpi, int count, int perSystem, Connector connector) {
    SynthPage layout;
    layout.dpi = dpi;
    layout.width = dpi * 17 / 2;
    layout.height = dpi * 11;
    layout.spacing = dpi * 7 / 100;     // about 1.8 mm
    layout.thickness = (dpi / 100) | 1; // odd, so that a line has a middle row
    const int margin = dpi * 2 / 3;
    const double pitch = (layout.height - 2.0 * margin) / count;
    for (int s = 0; s < count; ++s)
        layout.staves.push_back({margin + s * pitch, margin, layout.width - margin / 2, false});
    for (int s = 0; s < count; s += perSystem)
        layout.systems.push_back(
            {s, std::min(s + perSystem, count) - 1, perSystem > 1 ? connector : Connector::None});
    return layout;
}

} // namespace bvtest
