#pragma once
// The one bound on font heights that come from a file's numbers (text styles, size percentages, scales),
// shared by every place that makes such a font, so that a text cannot be drawable in one and not another.
#include <algorithm>
#include <cstdint>

namespace render {

// Far beyond any real text (a metre high on a 1200 dpi printer), small enough that every product of a height
// in glyph and line arithmetic still fits in 32 bits.
inline constexpr int32_t kMaxFontHeight = 1 << 16;

inline int32_t ClampFontHeight(long long height) {
    return static_cast<int32_t>(std::clamp<long long>(height, -kMaxFontHeight, kMaxFontHeight));
}

} // namespace render
