/*
 * Holds the state of the page being recognised and hands it to the stages. SetPageImage checks the
 * image and derives the units, then BuildPageModel encodes the pixels, clears the records and runs
 * the stave stage. The stages read this state through inputs_ and bound page pointers, which
 * RefreshInputs renews after each change. The remaining functions answer where a stave's lines run
 * and fit rectangles to the page.
 */
#include "recognition/RecognitionError.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/control/RecognitionStrings.h"
#include "recognition/control/StaveStage.h"

#include "platform/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace recognition {

namespace {

// Pixels per metre to dots per inch; slightly above 0.0254 so that 11811 reads as 300.
constexpr double kInchPerMetre = 0.0254023;
constexpr int kDefaultDpi = 300;
// Positions are signed 16-bit values, and a row of L = 8 * stride pixels must stay a 16-bit word.
constexpr int kMaxPageSide = 32736;

[[noreturn]] void ThrowMemory(unsigned id, const char* caption) {
    ThrowRecognitionError(id, caption);
}

} // namespace

CPageRecognizer::CPageRecognizer()
    : inputs_{&rle_}, pageStage_(inputs_), barlineStage_(inputs_, notices_), signStage_(inputs_),
      ossiaStage_(inputs_, notices_) {
    rle_.Init(&imageHeader_, &sixthInch_, &lineUnit_);
    // The lambda captures this, so the recogniser must stay at one address while signStage_ can
    // call it. The localizer is looked up at each call, not now.
    signStage_.BindLocalizer([this]() -> CLocalizer& { return Localizer(); });
}

// inputs_ and the bound stages hold raw pointers into profile_ and page_, so this must run again
// whenever either is reallocated or freed, or the units change.
void CPageRecognizer::RefreshInputs() {
    inputs_ = {&rle_,           dpi_,          lineUnit_, sixthInch_, Width(), Height(),
               profile_.data(), &imageHeader_, pageBits_};
    barlineStage_.BindPage(page_.get());
    signStage_.BindPage(page_.get());
}

CPageRecognizer::~CPageRecognizer() = default;

void CPageRecognizer::AddNotice(unsigned stringId, const std::string& text, const char* caption) {
    notices_.push_back({stringId, text, caption});
}

void CPageRecognizer::SetPageImage(const images::TBitmapInfoHeader* header, const uint8_t* bits) {
    // The old page goes first, so a rejected image leaves no earlier staves or pixels behind.
    ReleasePage();
    const int width = header ? header->biWidth : 0;
    const int height = header ? header->biHeight : 0; // rows stored bottom-up: a positive height
    // Only 1-bit images pass; a negative height, which marks a top-down bitmap, is refused here
    // too.
    if (!header || !bits || header->biBitCount != 1 || width <= 0 || height <= 0)
        ThrowRecognitionError(kIdsNotBilevel, kCaptionError);
    if (width > kMaxPageSide || height > kMaxPageSide) {
        throw RecognitionError(kIdsPageTooLarge,
                               platform::FormatString(kIdsPageTooLarge, {std::to_string(kMaxPageSide)}),
                               kCaptionError);
    }
    int dpi = static_cast<int>(header->biXPelsPerMeter * kInchPerMetre);
    if (dpi <= 0)
        dpi = kDefaultDpi;
    dpi = std::min(dpi, 32767);
    dpi_ = static_cast<int16_t>(dpi);
    // At 300 dpi the line unit is 300 >> 6 = 4 pixels and the sixth-inch unit 50.
    lineUnit_ = LineUnitForDpi(dpi);
    sixthInch_ = SixthInchForDpi(dpi);
    imageHeader_ = RleHeaderFor(width, height);
    RefreshInputs();
}

void CPageRecognizer::ReleasePage() {
    rle_.Release();
    pageBits_ = nullptr;
    page_.reset();
    barlineStage_.ReleaseTables();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<int16_t>().swap(profile_);
    RefreshInputs();
}

// Returns the stave count, or 0 without an image or when the stave stage fails. The bits are kept
// by pointer, so the caller must keep them alive while the page is in use.
int CPageRecognizer::BuildPageModel(const uint8_t* bits) {
    if (imageHeader_.width == 0 || !bits)
        return 0;
    rle_.Release();
    pageBits_ = bits;
    rle_.Rebuild(imageHeader_, bits);
    try {
        if (!page_)
            page_ = std::make_unique<TPageRecord>();
        *page_ = TPageRecord();
        barlineStage_.ResetTables();
        // Twice the longer side plus 16 zeroed words: a page of 2480 by 3508 gets 7032.
        profile_.assign(std::max<int>(imageHeader_.width, imageHeader_.height) * 2 + 16, 0);
    } catch (const std::bad_alloc&) {
        ThrowMemory(kIdsMemory, "");
    }
    // Has to come before the stave stage, since page_ may be new and assign may have moved
    // profile_.
    RefreshInputs();
    CStaveStage staves(inputs_, *page_, notices_);
    return staves.FindLongRuns() ? page_->staveCount : 0;
}

int CPageRecognizer::GetStaveLinesAtX(int32_t points[6], const TStaveRecord* stave) {
    const int n = stave->sampleCount;
    if (n <= 0)
        return 0;
    const int x = points[0];
    auto copy = [&](const TStaveSample& s) {
        points[0] = s.x;
        for (int line = 0; line < 5; ++line)
            points[1 + line] = s.y[line];
        return 0;
    };
    if (x <= stave->left || n == 1)
        return copy(stave->samples[0]);
    if (x >= stave->right)
        return copy(stave->samples[n - 1]);
    // Starts at the last segment, which then also serves an x past the last sample but still left
    // of the stave's right end.
    int k = n - 2;
    for (int i = 0; i <= n - 2; ++i)
        if (x <= stave->samples[i + 1].x) {
            k = i;
            break;
        }
    const TStaveSample& a = stave->samples[k];
    const TStaveSample& b = stave->samples[k + 1];
    for (int line = 0; line < 5; ++line) {
        // Two samples at the same x would divide by zero. Otherwise, with y 200 at x 100 and y 210
        // at x 300, x 150 gives 200 + 10 * 50 / 200 = 202.
        if (a.x == b.x)
            points[1 + line] = a.y[line];
        else
            points[1 + line] = static_cast<int32_t>(a.y[line] + static_cast<int64_t>(b.y[line] - a.y[line]) *
                                                                    (x - a.x) / (b.x - a.x));
    }
    return 1;
}

int CPageRecognizer::GetCurrentStaveLinesAtX(int32_t points[6]) const {
    if (!page_ || page_->currentIndex < 0 || page_->currentIndex >= kMaxStaves)
        return 0;
    return GetStaveLinesAtX(points, &page_->staves[page_->currentIndex]);
}

void CPageRecognizer::SetCurrentStave(int index) {
    if (!page_ || index < 0 || index >= kMaxStaves)
        return;
    // Index and pointer change together, so both name the same stave.
    page_->currentIndex = index;
    page_->currentStave = &page_->staves[index];
}

// An empty r returns 0 with out untouched; an r wholly off the page returns 0 after out was
// written.
int CPageRecognizer::ClipRectToPage(TShortRect* out, const TShortRect* r) const {
    if (IsShortRectEmpty(r))
        return 0;
    SetShortRect(out, std::max<int>(r->left, 0), std::max<int>(r->top, 0), std::min<int>(r->right, Width()),
                 std::min<int>(r->bottom, Height()));
    return IsShortRectEmpty(out) ? 0 : 1;
}

// Returns 1 only if nothing was cut off. With left 3 and dx 5 the edge falls at -2, is stored as
// 0, and the result is 0.
int CPageRecognizer::InflateRectOnPage(TShortRect* r, int dx, int dy) const {
    const int left = r->left - dx;
    const int top = r->top - dy;
    const int right = r->right + dx;
    const int bottom = r->bottom + dy;
    const int cl = std::clamp(left, 0, Width());
    const int ct = std::clamp(top, 0, Height());
    const int cr = std::clamp(right, 0, Width());
    const int cb = std::clamp(bottom, 0, Height());
    SetShortRect(r, cl, ct, cr, cb);
    return (cl == left && ct == top && cr == right && cb == bottom) ? 1 : 0;
}

} // namespace recognition
