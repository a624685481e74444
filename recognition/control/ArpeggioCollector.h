#pragma once
// The arpeggio collector: the wavy pieces that the sign recognisers accept are joined into vertical
// segments, each remembering the staves it touches, so that every chord with a segment just left of it
// gets an arpeggio, linked across the staves one segment runs through.
#include "recognition/control/PageModel.h"
#include "recognition/control/ShortRect.h"

#include <cstdint>

namespace recognition {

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
    // TODO: EmitToScore(builder, cursor): for every stave of every line of the page score, the chords of its
    // measures each get an arpeggio from the segment FindSegmentForChord gives (linked to the segment's
    // previous arpeggio), then the collector empties; it needs the page score builder's stave events and its
    // arpeggio emitter, which come with the page score builder.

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
    const void* lastArpeggio_[kMaxSegments] = {}; // the arpeggio last made from the segment (not owned)
    int16_t firstStave_[kMaxSegments] = {};
    int16_t lastStave_[kMaxSegments] = {};
    const IArpeggioStaves* localizer_ = nullptr;
};

} // namespace recognition
