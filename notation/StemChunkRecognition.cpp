// What recognition asks of a stem: its recognised rectangle and the notehead nearest a point.
#include "notation/StemChunk.h"

#include "notation/NoteChunk.h"
#include "notation/VerticalEventChunk.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// One edge over the heads that have a recognised rectangle: the smallest (INT_MAX when none) or the
// largest (0 when none).
int32_t RecognisedEdge(const CInlineOwnerList<CNoteChunk>& heads, int32_t CRecogRect::*edge, bool largest) {
    int32_t v = largest ? 0 : INT_MAX;
    for (const auto& h : heads)
        if (h->RecogRect().IsRecognised())
            v = largest ? std::max(v, h->RecogRect().*edge) : std::min(v, h->RecogRect().*edge);
    return v;
}

} // namespace

std::pair<CNoteChunk*, int64_t> CStemChunk::FindNearestNotehead(int32_t x, int32_t y, bool leftSide,
                                                                bool aboveSide) const {
    CNoteChunk* best = nullptr;
    int64_t bestDistance = 0;
    for (const auto& h : noteheads_) {
        const CRecogRect& r = h->RecogRect();
        if (!r.IsRecognised())
            continue;
        const int64_t w = int64_t(r.right) - r.left;
        const int64_t hgt = int64_t(r.bottom) - r.top;
        // The point may lie up to three head widths beyond the side the stem looks from.
        if (!leftSide ? (x < r.left || x > r.right + 3 * w) : (x > r.right || x < r.left - 3 * w))
            continue;
        const int64_t top = aboveSide ? r.top - hgt / 2 : r.top - hgt;
        const int64_t bottom = aboveSide ? r.bottom + hgt : r.bottom + hgt / 2;
        if (y < top || y > bottom)
            continue;
        const int64_t cx = (int64_t(r.left) + r.right) / 2;
        const int64_t cy = (int64_t(r.top) + r.bottom) / 2;
        const int64_t dx = x - cx;
        int64_t dy = y - cy;
        if ((!aboveSide && y > cy) || (aboveSide && y < cy))
            dy *= 2;
        const int64_t d = dx * dx + dy * dy;
        if (d >= 25 * (w * w + hgt * hgt) || (best != nullptr && d >= bestDistance))
            continue;
        best = h.get();
        bestDistance = d;
    }
    return {best, bestDistance};
}

void CStemChunk::SumRecognisedWidths(int32_t& sum, int32_t& count) const {
    for (const auto& h : noteheads_) {
        if (!h->RecogRect().IsRecognised())
            continue;
        sum += h->RecogRect().right - h->RecogRect().left;
        ++count;
    }
}

int32_t CStemChunk::GetRecogLeft() const {
    return RecognisedEdge(noteheads_, &CRecogRect::left, false);
}

int32_t CStemChunk::GetRecogTop() const {
    return RecognisedEdge(noteheads_, &CRecogRect::top, false);
}

int32_t CStemChunk::GetRecogRight() const {
    return RecognisedEdge(noteheads_, &CRecogRect::right, true);
}

int32_t CStemChunk::GetRecogBottom() const {
    return RecognisedEdge(noteheads_, &CRecogRect::bottom, true);
}
