// The ossia stage (OssiaStage.h): within one measure's band above a stave, five long rows evenly spaced
// are taken for the lines of an ossia.
#include "recognition/symbols/Ossias.h"
#include "platform/StringTable.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RecognitionStrings.h"
#include "recognition/control/RleImage.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace recognition {

namespace {

// The lines cover at least this share of the band's width and five staff spaces.
constexpr double kLineShare = 0.7;
constexpr int kMinLengthSpaces = 5;
// Neighbouring line gaps differ by at most this share of the earlier one.
constexpr double kGapTolerance = 0.2;
// An ossia stave's entry: its lines' thickness and geometry samples.
constexpr int kOssiaThickness = 2;
constexpr int kOssiaSamples = 2;
// The measure after the opening line of an ossia's own barline record.
constexpr int16_t kOssiaFirstMeasure = 2;

} // namespace

bool FindOssiaLines(const CRleImage& rle, const TStaveRecord& stave, TShortRect box, int16_t* profile,
                    int* rightEnd, TStaveRecord* ossia) {
    if (!profile)
        return false;
    const int s = std::max<int>(stave.spacing, 1);
    box.bottom = static_cast<int16_t>(box.bottom - s);
    box.left = static_cast<int16_t>(std::max(0, static_cast<int>(box.left)));
    box.top = static_cast<int16_t>(std::max(0, static_cast<int>(box.top)));
    box.right = static_cast<int16_t>(std::min(rle.Width(), static_cast<int>(box.right)));
    box.bottom = static_cast<int16_t>(std::min(rle.Height(), static_cast<int>(box.bottom)));
    if (box.right <= box.left || box.bottom <= box.top)
        return false;
    int minimum = 0, maximum = 0, mean = 0;
    rle.ProfileRows(box, &minimum, &maximum, &mean, profile);
    const int w = static_cast<int>(kLineShare * (box.right - box.left));
    if (w < kMinLengthSpaces * s || maximum < w)
        return false;

    // The first row of each long line, top down.
    int rows[5] = {};
    int found = 0;
    for (int r = 0; r < box.bottom - box.top && found < 5; ++r)
        if (profile[r] >= w && (found == 0 || r - rows[found - 1] > s / 4))
            rows[found++] = r;
    if (found < 5)
        return false;
    for (int k = 2; k < 5; ++k) {
        const int gap = rows[k] - rows[k - 1];
        const int before = rows[k - 1] - rows[k - 2];
        if (std::abs(gap - before) > kGapTolerance * before)
            return false;
    }

    // The lines' ends, from the middle line's ink run through the band's middle.
    const int y3 = box.top + rows[2];
    int16_t left = static_cast<int16_t>((box.left + box.right) / 2);
    int16_t right = 0;
    if (rle.GetRunInRow(&left, &right, y3) != kRunInk || right - left < kMinLengthSpaces * s)
        return false;
    if (rightEnd)
        *rightEnd = right;
    if (ossia) {
        *ossia = stave;
        ossia->ossiaFlags = kStaveOssiaAboveNext | (stave.ossiaFlags & kStaveHasOssia);
        ossia->lineWeight = kOssiaThickness;
        ossia->spacing = rows[4] - rows[3];
        ossia->left = left;
        ossia->right = right;
        ossia->sampleCount = kOssiaSamples;
        for (int k = 0; k < kOssiaSamples; ++k) {
            ossia->samples[k].x = k == 0 ? left : right;
            for (int line = 0; line < 5; ++line)
                ossia->samples[k].y[line] = box.top + rows[line];
        }
        ossia->ossiaLink = 1;
    }
    return true;
}

bool COssiaStage::FindOssia(const TStaveRecord& stave, const TShortRect& box, int* rightEnd,
                            TStaveRecord* ossia) const {
    return FindOssiaLines(rle_, stave, box, profile_, rightEnd, ossia);
}

namespace {

constexpr unsigned kIdsOssiasNoMemory = 24656; // "RecognizeChords: Not enough memory."

int16_t Clamp16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// The ossia's own barline record: an opening line at its left end, then the barlines of the stave below
// that stand inside it; past its last barline the ossia's right end closes its last measure, so that no
// measure of the ossia reaches where it has no lines.
void OssiaBarlineRecord(const int16_t* below, const TStaveRecord& ossia, int16_t* out) {
    std::fill(out, out + kBarlineEntries * kBarlineEntryWords, int16_t{0});
    std::copy(below + 1, below + kBarlineEntryWords, out + 1);
    // The ossia's first measure is the one its opening line starts.
    out[2] = kOssiaFirstMeasure;
    const int16_t top = Clamp16(ossia.samples[0].y[0]);
    const int16_t bottom = Clamp16(ossia.samples[0].y[4]);
    const int16_t opening[kBarlineEntryWords] = {Clamp16(ossia.left), top, Clamp16(ossia.left + 1), bottom,
                                                 kBarStaveStart};
    std::copy(opening, opening + kBarlineEntryWords, BlockEntry(out, 1));
    int entries = 1;
    const int inside = std::max<int>(ossia.spacing, 1);
    const int c = std::clamp<int>(below[0], 0, kBarlineEntries - 2);
    for (int e = 1; e < c && entries < kBarlineEntries - 2; ++e) {
        const int16_t* bar = BlockEntry(const_cast<int16_t*>(below), e);
        if (bar[0] <= ossia.left + inside || bar[2] >= ossia.right - inside)
            continue;
        int16_t* copy = BlockEntry(out, ++entries);
        std::copy(bar, bar + kBarlineEntryWords, copy);
        copy[1] = top;
        copy[3] = bottom;
    }
    out[0] = static_cast<int16_t>(entries + 1);
}

// Moves the blocks of a barline table from `at` on one place down (the last one falls off) and clears
// block `at`.
void InsertBlock(TBarlineTable& table, int at) {
    const size_t block = static_cast<size_t>(kBarlineEntries) * kBarlineEntryWords;
    if (table.words.size() < static_cast<size_t>(kMaxStaves) * block)
        return;
    int16_t* from = table.Block(at);
    std::copy_backward(from, table.Block(kMaxStaves - 1), table.Block(kMaxStaves - 1) + block);
    std::fill(from, from + block, int16_t{0});
}

// The neighbours of stave i in the stave table, ossia entries stepped over.
const TStaveRecord* PreviousStave(const TPageRecord& table, int i) {
    for (int k = i - 1; k >= 0; --k)
        if (table.staves[k].ossiaLink == 0)
            return &table.staves[k];
    return nullptr;
}

const TStaveRecord* NextStave(const TPageRecord& table, int i) {
    for (int k = i + 1; k < table.staveCount; ++k)
        if (table.staves[k].ossiaLink == 0)
            return &table.staves[k];
    return nullptr;
}

// The record's current stave, as the stages move it.
void SetCurrentStave(TPageRecord& table, int index) {
    if (index < 0 || index >= kMaxStaves)
        return;
    table.currentIndex = index;
    table.currentStave = &table.staves[index];
}

} // namespace

bool InsertOssiaStave(TPageRecord& table, TBarlineTable& barlines, TBarlineTable& spaceBarlines, int at,
                      const TStaveRecord& ossia) {
    const int N = table.staveCount;
    if (at < 0 || at >= N || N >= kMaxStaves)
        return false;
    std::copy_backward(table.staves + at, table.staves + N, table.staves + N + 1);
    table.staves[at] = ossia;
    table.staveCount = N + 1;
    TStaveRecord& below = table.staves[at + 1];
    below.ossiaFlags |= kStaveHasOssia;
    // The ossia joins the stave below's system, so that the system's passes still see its staves as one.
    table.staves[at].connection = (below.connection & kStaveJoinedAbove) | kStaveJoinedBelow;
    below.connection |= kStaveJoinedAbove;
    // Barline records stay one per stave entry: the ossia gets its own, read from the stave below's.
    InsertBlock(barlines, at);
    InsertBlock(spaceBarlines, at);
    if (!barlines.words.empty())
        OssiaBarlineRecord(barlines.Block(at + 1), table.staves[at], barlines.Block(at));
    SetCurrentStave(table, table.currentIndex >= at ? table.currentIndex + 1 : table.currentIndex);
    return true;
}

bool InsertOssiaStave(CPageRecognizer& recognizer, int at, const TStaveRecord& ossia) {
    return InsertOssiaStave(recognizer.PageRecord(), recognizer.Barlines(), recognizer.SpaceBarlines(), at,
                            ossia);
}

int COssiaStage::CopyStaveBarlines(const TBarlineTable& barlines, const TStaveRecord& stave, int index) {
    const int16_t* block = barlines.Block(index);
    std::copy(block, block + record_.size(), record_.begin());
    int16_t* r = record_.data();
    int c = std::clamp<int>(r[0], 0, kBarlineEntries - 2);
    if (c <= 1) {
        const int u = std::max<int>(lineUnit_, 1);
        int16_t* closing = BlockEntry(r, 2);
        std::copy(BlockEntry(r, 1), BlockEntry(r, 1) + kBarlineEntryWords, closing);
        closing[0] = static_cast<int16_t>(stave.right - 2 * u);
        closing[2] = static_cast<int16_t>(stave.right);
        c = 2;
        r[0] = static_cast<int16_t>(c);
    }
    return c;
}

std::vector<TFoundOssia> COssiaStage::RecognizeOssias(TPageRecord& table, TBarlineTable& barlines,
                                                      TBarlineTable& spaceBarlines) {
    std::vector<TFoundOssia> inserted;
    const int staves = std::clamp(table.staveCount, 0, kMaxStaves);
    if (staves == 0 || barlines.words.empty())
        return inserted;
    try {
        record_.assign(static_cast<size_t>(kBarlineEntries) * kBarlineEntryWords, 0);
    } catch (const std::bad_alloc&) {
        notices_.push_back({kIdsOssiasNoMemory, platform::LoadString(kIdsOssiasNoMemory), kCaptionError});
        return inserted;
    }
    // i walks the stave table, which grows under it: every ossia inserted above stave i moves it down.
    for (int i = 0; i < table.staveCount; ++i) {
        if (table.staves[i].ossiaLink != 0)
            continue;
        const TStaveRecord stave = table.staves[i];
        const int c = CopyStaveBarlines(barlines, stave, i);
        const int first = BlockEntry(record_.data(), 1)[0] - stave.left <= stave.spacing ? 2 : 1;
        int runningRight = 0;
        TShortRect boxes[4] = {};
        int32_t lines[2][6] = {};
        for (int k = first; k <= c; ++k) {
            SetCurrentStave(table, i);
            const TStaveTriple triple = {PreviousStave(table, i), &table.staves[i], NextStave(table, i)};
            boxes[0] = {};
            if (!GetMeasureBoxes(k, triple, lines, boxes, record_.data()))
                break;
            TShortRect band = boxes[1];
            band.left = static_cast<int16_t>(std::max<int>(band.left, runningRight + 1));
            TStaveRecord ossia;
            if (FindOssia(stave, band, &runningRight, &ossia) &&
                InsertOssiaStave(table, barlines, spaceBarlines, i, ossia)) {
                inserted.push_back({i, table.staves[i]});
                ++i;
            }
        }
    }
    return inserted;
}

} // namespace recognition
