#pragma once
// The arpeggio collector: the wavy pieces that the sign recognisers accept are joined into vertical
// segments, each remembering the staves it touches, so that every chord with a segment just left of it
// gets an arpeggio, linked across the staves one segment runs through.
#include "recognition/control/PageModel.h"
#include "recognition/control/ShortRect.h"

#include <cstdint>

class CArpeggioChunk;

namespace recognition {

class CPageScoreBuilder;

// What the collector reads of its owner (the symbol stages' localizer): its stave records.
class IArpeggioStaves {
public:
    virtual ~IArpeggioStaves() = default;
    // The number of stave records, at most 64.
    virtual int CountStaves() const = 0;
    virtual const TStaveRecord* GetStave(int index) const = 0;
};

class CArpeggioCollector {
public:
    static constexpr int kMaxSegments = 100;

    void Init(const IArpeggioStaves* localizer);
    void Reset() { count_ = 0; }
    // 1 when the piece was stored or merged into a segment it continues, 0 when the collector is full.
    int AddSegment(int left, int top, int right, int bottom, int stave);
    // The first unused segment of the stave just left of the chord and overlapping it: 1 with its box and
    // number, 0 when none.
    int FindSegmentForChord(int stave, const TShortRect& chord, TShortRect* segment, int* number) const;
    // Marks a segment as having served a chord of the stave being emitted.
    void MarkUsed(int number) { used_[number] = 1; }
    void ClearUsed();
    // Every chord of every stave of the page score's lines that has an unused segment just left of it gets
    // an arpeggio over the segment's rows, linked after the one the segment gave the stave above; then the
    // collector empties. 1, or 0 when the builder's cursor cannot reach a stave of a line it reported.
    int EmitToScore(CPageScoreBuilder& builder, int cursor);

    int Count() const { return count_; }
    const TShortRect& Segment(int i) const { return segments_[i]; }
    int FirstStave(int i) const { return firstStave_[i]; }
    int LastStave(int i) const { return lastStave_[i]; }
    double MeanWidth() const { return meanWidth_; }

private:
    void AssignStaves(int stave, int segment);

    int16_t count_ = 0;
    double meanWidth_ = 0;
    double meanGap_ = 0; // updated alike, so it always equals meanWidth_
    TShortRect segments_[kMaxSegments] = {};
    uint8_t used_[kMaxSegments] = {};
    CArpeggioChunk* lastArpeggio_[kMaxSegments] = {}; // the arpeggio last made from the segment (not owned)
    int16_t firstStave_[kMaxSegments] = {};
    int16_t lastStave_[kMaxSegments] = {};
    const IArpeggioStaves* localizer_ = nullptr;
};

} // namespace recognition
