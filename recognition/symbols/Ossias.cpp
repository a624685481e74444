// Ossias: a short extra stave printed above a stave for a few measures. Within one measure's band above
// the stave, five long rows evenly spaced are taken for its lines. The ossias are handed to the page score
// as they are found; their lines are not read as staves by the symbol stages.
#include "recognition/control/Barlines.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageModel.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RleImage.h"

#include <algorithm>
#include <cstdlib>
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

} // namespace

bool CLocalizer::FindOssia(const TStaveRecord& stave, TShortRect box, int16_t* profile, int* rightEnd,
                           TStaveRecord* ossia) const {
    if (!rle_ || !profile)
        return false;
    const int s = std::max<int>(stave.spacing, 1);
    box.bottom = static_cast<int16_t>(box.bottom - s);
    box.left = static_cast<int16_t>(std::max(0, static_cast<int>(box.left)));
    box.top = static_cast<int16_t>(std::max(0, static_cast<int>(box.top)));
    box.right = static_cast<int16_t>(std::min(rle_->Width(), static_cast<int>(box.right)));
    box.bottom = static_cast<int16_t>(std::min(rle_->Height(), static_cast<int>(box.bottom)));
    if (box.right <= box.left || box.bottom <= box.top)
        return false;
    int minimum = 0, maximum = 0, mean = 0;
    rle_->ProfileRows(box, &minimum, &maximum, &mean, profile);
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
    if (rle_->GetRunInRow(&left, &right, y3) != kRunInk || right - left < kMinLengthSpaces * s)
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

std::vector<TFoundOssia> CPageRecognizer::RecognizeOssias() {
    std::vector<TFoundOssia> found;
    const int N = page_ ? std::clamp(page_->staveCount, 0, kMaxStaves) : 0;
    if (N == 0 || barlineStage_.barlines.words.empty())
        return found;
    CLocalizer& localizer = Localizer();
    const int u = std::max<int>(lineUnit_, 1);
    std::vector<int16_t> record(static_cast<size_t>(kBarlineEntries) * kBarlineEntryWords);
    for (int s = 0; s < N; ++s) {
        const TStaveRecord& stave = page_->staves[s];
        const TStaveTriple staves = {s > 0 ? &page_->staves[s - 1] : nullptr, &stave,
                                     s + 1 < N ? &page_->staves[s + 1] : nullptr};
        SetCurrentStave(s);
        // A working copy of the stave's barlines: a stave without barlines gets one at its right end.
        const int16_t* block = barlineStage_.barlines.Block(s);
        std::copy(block, block + record.size(), record.begin());
        int16_t* r = record.data();
        int c = std::clamp<int>(r[0], 0, kBarlineEntries - 2);
        if (c <= 1) {
            int16_t* closing = BlockEntry(r, 2);
            std::copy(BlockEntry(r, 1), BlockEntry(r, 1) + kBarlineEntryWords, closing);
            closing[0] = static_cast<int16_t>(stave.right - 2 * u);
            closing[2] = static_cast<int16_t>(stave.right);
            c = 2;
            r[0] = static_cast<int16_t>(c);
        }
        const int first = BlockEntry(r, 1)[0] - stave.left <= stave.spacing ? 2 : 1;
        int runningRight = 0;
        TShortRect boxes[4] = {};
        int32_t lines[2][6] = {};
        for (int k = first; k <= c; ++k) {
            boxes[0] = {};
            if (!GetMeasureBoxes(k, staves, lines, boxes, r))
                break;
            TShortRect band = boxes[1];
            band.left = static_cast<int16_t>(std::max<int>(band.left, runningRight + 1));
            // TODO(#72): the entry is not inserted into the stave table (the stave table's entries moving one
            // place down, with the barline records mapped to the moved staves), so the symbol stages do not
            // read the ossia as a stave and its notes are not recognised into the ossia staff.
            TFoundOssia ossia;
            ossia.stave = s;
            if (localizer.FindOssia(stave, band, profile_.data(), &runningRight, &ossia.entry))
                found.push_back(ossia);
        }
    }
    return found;
}

} // namespace recognition
