/*
 * Joins wavy pieces into tall segments and matches them to chords standing just to their right.
 * Init supplies the localizer whose stave records tell which neighbouring staves a segment
 * touches; without one, a segment keeps to its piece's stave. Pieces then arrive one at a time,
 * each updating the running mean that sets the tolerance both for joining and for the later chord
 * search.
 */
#include "recognition/control/ArpeggioCollector.h"

#include "recognition/control/PageRecognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace recognition {

void CArpeggioCollector::Init(const IArpeggioStaves* localizer) {
    count_ = 0;
    meanWidth_ = meanGap_ = 0;
    ClearUsed();
    for (auto& arpeggio : lastArpeggio_)
        arpeggio = nullptr;
    localizer_ = localizer;
}

void CArpeggioCollector::ClearUsed() {
    for (auto& mark : used_)
        mark = 0;
}

int CArpeggioCollector::AddSegment(int left, int top, int right, int bottom, int stave) {
    const int n = count_;
    const double w = 2.0 * (right - left);
    // Each piece counts at twice its width, so the mean serves as a reach: pieces 10 wide give 20,
    // and a piece joins when facing ends and left edges both differ by less than 20.
    meanWidth_ = (w + n * meanWidth_) / (n + 1);
    meanGap_ = (w + n * meanGap_) / (n + 1);
    const double M = meanWidth_;
    for (int i = 0; i < n; ++i) {
        TShortRect& s = segments_[i];
        if (std::abs(s.top - bottom) < M && std::abs(s.left - left) < M) {
            s.top = static_cast<int16_t>(top);
            AssignStaves(stave, i);
            return 1;
        }
        if (std::abs(s.bottom - top) < M && std::abs(s.left - left) < M) {
            s.bottom = static_cast<int16_t>(bottom);
            AssignStaves(stave, i);
            return 1;
        }
    }
    // A full collector still merges pieces; only a new segment is refused.
    if (n > kMaxSegments - 1)
        return 0;
    SetShortRect(&segments_[n], left, top, right, bottom);
    AssignStaves(stave, n);
    used_[n] = 0;
    lastArpeggio_[n] = nullptr;
    count_ = static_cast<int16_t>(n + 1);
    return 1;
}

void CArpeggioCollector::AssignStaves(int stave, int segment) {
    TShortRect& s = segments_[segment];
    firstStave_[segment] = lastStave_[segment] = static_cast<int16_t>(stave);
    if (!localizer_)
        return;
    const int staves = localizer_->CountStaves();
    // Slot 0 passes the x in; slots 1 and 5 are then compared as the stave's top and bottom lines.
    int32_t points[6] = {s.left};
    if (stave >= 1 && stave - 1 < staves) {
        if (const TStaveRecord* above = localizer_->GetStave(stave - 1)) {
            points[0] = s.left;
            CPageRecognizer::GetStaveLinesAtX(points, above);
            if (s.top < points[5])
                firstStave_[segment] = static_cast<int16_t>(stave - 1);
        }
    }
    if (stave < staves - 1) {
        if (const TStaveRecord* below = localizer_->GetStave(stave + 1)) {
            points[0] = s.left;
            CPageRecognizer::GetStaveLinesAtX(points, below);
            if (points[1] < s.bottom)
                lastStave_[segment] = static_cast<int16_t>(stave + 1);
        }
    }
}

int CArpeggioCollector::FindSegmentForChord(int stave, const TShortRect& chord, TShortRect* segment,
                                            int* number) const {
    for (int i = 0; i < count_; ++i) {
        if (used_[i] || (firstStave_[i] != stave && lastStave_[i] != stave))
            continue;
        const TShortRect& s = segments_[i];
        // With a mean of 20, the chord's left edge must lie under 30 from the segment's right
        // edge, and their rows must overlap.
        if (std::abs(chord.left - s.right) < 1.5 * meanWidth_ && chord.right - s.right > 0 &&
            s.bottom >= chord.top && chord.bottom >= s.top) {
            *segment = s;
            *number = i;
            return 1;
        }
    }
    return 0;
}

} // namespace recognition
