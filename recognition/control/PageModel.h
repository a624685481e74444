#pragma once
// The page model: the records a page recogniser keeps for the page it is recognising. Staves are stored
// top to bottom, at most kMaxStaves, each with its spacing, ends, flags and a model of its five lines
// given by 3 to 9 samples (between samples every line is straight; beyond the ends the end sample holds).
//
// Page units: every threshold of the page stages is expressed in the line unit U = dpi >> 6 (at least 1),
// the sixth-inch unit S = dpi / 6, the page width and height, or a stave's spacing.
#include "recognition/control/RleImage.h"

#include <cstdint>
#include <vector>

namespace recognition {

// The page units of a resolution: the line unit U and the sixth-inch unit S.
inline int16_t LineUnitForDpi(int dpi) {
    return static_cast<int16_t>(dpi < 128 ? 1 : dpi >> 6);
}
inline int16_t SixthInchForDpi(int dpi) {
    return static_cast<int16_t>(dpi / 6);
}

inline constexpr int kMaxStaves = 36;
inline constexpr int kMaxSamples = 9;
inline constexpr int kBarlineEntries = 150; // entries of five words per stave, entry 0 the block header
inline constexpr int kBarlineEntryWords = 5;

// One sample of a stave model: x, then the y of lines 1 to 5 (line 1 at the top).
struct TStaveSample {
    int32_t x = 0;
    int32_t y[5] = {};
};

// Connection flags (field 0).
enum : int32_t {
    kStaveLeftLine = 2,    // a vertical line at the left end reaches above the top line
    kStaveJoinedBelow = 4, // joined to the stave below
    kStaveJoinedAbove = 8, // joined to the stave above
};
// End flags (field 1).
enum : int32_t {
    kStaveEndBarline = 2,   // a connector was verified at the right end
    kStavePairUpper = 4,    // upper stave of a pair joined at both ends
    kStavePairLower = 8,    // lower stave of such a pair
    kStaveGroupMember = 16, // member of a joined group
};
// Ossia flags (field 21).
enum : int32_t {
    kStaveOssiaAboveNext = 4, // the entry is an ossia over the next entry
    kStaveHasOssia = 8,       // an ossia stands above the stave
};
// Split flags (field 20).
enum : int32_t {
    kSplitLeftPart = 1,
    kSplitLeftFirst = 2,
    kSplitLeftLast = 4,
    kSplitRightPart = 16,
    kSplitRightFirst = 32,
    kSplitRightLast = 64,
};

// One stave of the page: 78 signed 32-bit fields, in the order later stages number them.
struct TStaveRecord {
    int32_t connection = 0;   // 0: kStaveLeftLine, kStaveJoinedBelow, kStaveJoinedAbove
    int32_t endFlags = 0;     // 1: kStaveEndBarline, kStavePairUpper, kStavePairLower, kStaveGroupMember
    int32_t barlineFlags = 0; // 2: 2 settled by the system pass, 4 space-barlines below, 8 above
    int32_t reserved3 = 0;
    int32_t leftEndFlags = 0; // 4: left ends of joined staves moved onto their joining line
    int32_t reserved5 = 0;
    int32_t reserved6 = 0;
    int32_t lineWeight = 0;     // 7: measured by the barline stage
    int32_t spacing = 0;        // 8: distance between adjacent lines
    int32_t rise = 0;           // 9: rise of line 1 from the first to the last sample
    int32_t left = 0;           // 10: x of the left end
    int32_t right = 0;          // 11: x of the right end
    int32_t systemPass[3] = {}; // 12-14: written by the barline system pass
    int32_t rightEnd[4] = {};   // 15-18: [2] x where a closing structure begins, [3] x just after it
    int32_t sampleCount = 0;    // 19
    int32_t splitFlags = 0;     // 20
    int32_t ossiaFlags = 0;     // 21: kStaveOssiaAboveNext, kStaveHasOssia
    int32_t ossiaLink = 0;      // 22: non-zero for an ossia's stave entry
    int32_t reserved23 = 0;
    TStaveSample samples[kMaxSamples]; // 24-77
};
static_assert(sizeof(TStaveRecord) == 312);

// The page record: the staves found, top to bottom.
struct TPageRecord {
    int32_t staveCount = 0; // 0 to kMaxStaves
    int32_t reserved1 = 0;
    int32_t currentIndex = 0; // the stave the "current stave" queries use
    int32_t reserved3 = 0;
    int32_t skew = 0;                     // horizontal pixels per pixel of rise, signed; 0 when none
    TStaveRecord* currentStave = nullptr; // kept in step with currentIndex
    TStaveRecord staves[kMaxStaves];
};

// The barline or space-barline table: per stave a block of 150 entries of five 16-bit words.
// An ossia found above a stave: the stave's index and the ossia's own stave entry.
struct TFoundOssia {
    int stave = 0;
    TStaveRecord entry;
};

struct TBarlineTable {
    std::vector<int16_t> words; // kMaxStaves * kBarlineEntries * kBarlineEntryWords, zero-filled
    int16_t* Block(int stave) { return words.data() + stave * kBarlineEntries * kBarlineEntryWords; }
    const int16_t* Block(int stave) const {
        return words.data() + stave * kBarlineEntries * kBarlineEntryWords;
    }
};

// The long runs of staff finding: record 0 is the header, records 1 to count - 1 the runs top to bottom.
struct TLongRun {
    int16_t leftX = 0;     // 0
    int16_t leftY = 0;     // 1
    int16_t rightX = 0;    // 2
    int16_t rightY = 0;    // 3
    int16_t wideLeft = 0;  // 4: left x of the widest row of the band
    int16_t wideRight = 0; // 5: right x of the widest row
    int16_t refY = 0;      // 6: y of the widest row
    int16_t firstY = 0;    // 7: y of the band's first row
    int16_t slope = 0;     // 8: dy/dx in 1/1024
    int16_t unused = 0;
};
struct TLongRunHeader {
    int16_t count = 0;      // 0
    int16_t meanLength = 0; // 1
    int16_t unused2[2] = {};
    int16_t countCopy = 0;   // 4
    int16_t lineSpacing = 0; // 5: dominant line spacing
    int16_t unused6[2] = {};
    int16_t smallSpacing = 0; // 8: second, smaller line spacing
    int16_t staffSpace = 0;   // 9: staff-space measure
};
inline constexpr int kLongRunRecords = 200;
inline constexpr int kMaxLongRuns = 198;
struct TLongRunList {
    TLongRunHeader header;
    TLongRun runs[kLongRunRecords - 1];
    TLongRun& Run(int record) { return runs[record - 1]; } // record 1 ..
    const TLongRun& Run(int record) const { return runs[record - 1]; }
};
static_assert(sizeof(TLongRunList) == 4000);

// One line of a stave candidate: the polyline of points [first, end) of a fixed row of slots, left to
// right. A line made from a long run holds four points from slot kFreshFirst (its left end, the two ends
// of its widest row, its right end); following the ink outward adds slots on either side.
struct TCandidateLine {
    static constexpr int kSlots = 18;
    static constexpr int kFreshFirst = 7;
    static constexpr int kFreshEnd = kFreshFirst + 4;

    int16_t first = 0;
    int16_t end = 0;
    int16_t run = 0;   // the long run it was made from; 0 for a line found by scanning rows
    int16_t slope = 0; // of that run, dy/dx in 1/1024
    TLinePoint points[kSlots];

    int Count() const { return end - first; }
    const TLinePoint& Point(int k) const { return points[first + k]; }
    TLinePoint& Front() { return points[first]; }
    const TLinePoint& Front() const { return points[first]; }
    TLinePoint& Back() { return points[end - 1]; }
    const TLinePoint& Back() const { return points[end - 1]; }
    // The y of the flat middle of the line as it was made (its second point then).
    int MiddleY() const { return points[kFreshFirst + 1].y; }
};

// Where the ends of a candidate's lines gather on one side: the x, how many lines end there, and a line
// that ends there.
struct TEndCluster {
    int16_t x = 0;
    int16_t lines = 0;
    int16_t line = 0;
};

inline constexpr int kCandidateEntries = 15;
// A stave candidate: the five lines of a stave, with the lines found just above and below it while it is
// being built (lines[0] is never used, so that the first line may be padded upward), and the clusters of
// their ends: ends[side][0] the outermost, ends[side][1] the one before it.
struct TStaveCandidate {
    int16_t first = 0; // lines [first, end) are the candidate's
    int16_t end = 0;
    int16_t spacing = 0;
    TEndCluster ends[2][2];
    TCandidateLine lines[kCandidateEntries];
};

} // namespace recognition
