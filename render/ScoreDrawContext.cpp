/*
 * Turns an object's state and voice into a colour and manages the drawing tools selected on the
 * device context. BeginDraw comes first, since it attaches the device and loads the colours that
 * GetColor mixes. Each push selects a new tool and stacks the one it replaced, and the pops
 * reselect those in reverse, so nested drawing code hands the device back as it found it.
 */
#include "render/ScoreDrawContext.h"

#include "services/PropertyStore.h"

#include <algorithm>

using platform::ColorRef;

namespace {

// Moves each of the four bytes of `c` two thirds of the way towards `bg`.
ColorRef Fade(ColorRef c, ColorRef bg) {
    ColorRef out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t a = (c >> shift) & 0xFF, b = (bg >> shift) & 0xFF;
        // At most (255 + 2 * 255) / 3 = 255, so no byte carries into its neighbour. Black over
        // white gives (0 + 510) / 3 = 170.
        out |= ((a + 2 * b) / 3) << shift;
    }
    return out;
}

} // namespace

CScoreDrawContext::CScoreDrawContext(const CETextStyleMgr* textStyles) : textStyles_(textStyles) {}

CScoreDrawContext::~CScoreDrawContext() = default;

// Set `zoom` before this call: the line width is worked out once here and does not follow later
// changes. Zoom 100 gives 60; zoom 3.28 gives 1.
void CScoreDrawContext::BeginDraw(platform::DeviceContext* dc, bool printing) {
    dc_ = dc;
    LoadScoreColors(colors_);
    lineWidth = std::max(1, static_cast<int>(zoom * 0.6));
    printing_ = printing;
    fontSet.DeleteFonts();
}

void CScoreDrawContext::EndDraw() {
    // From here the pops do nothing, so whatever was pushed has to be popped before EndDraw.
    dc_ = nullptr;
    // The font set must not keep a device context that may be gone before the next BeginDraw.
    fontSet.SetDC(nullptr, fontSet.Scale());
}

ColorRef CScoreDrawContext::SlotColor(int slot) const {
    if (slot < 0 || slot >= CScoreColorTable::kSlots)
        return colors_.defaultColor;
    return colors_.colors[slot];
}

// The first matching flag wins, from erase down to the plain voice colour, and `color` counts only
// with kDrawKeepColor. Black returns early and so is never faded.
ColorRef CScoreDrawContext::GetColor(int voice, unsigned flags, ColorRef color) const {
    if (flags & kDrawBlack)
        return 0;
    // The limit keeps the slot sums in range: voices 0 to 3 use slots 0 to 3, or 5 to 8 when
    // hidden. A hidden voice 4 would read slot 9, the selection colour.
    const bool voiced = voice >= 0 && voice <= 3 && voiceColouring;
    ColorRef c;
    if (flags & kDrawErase)
        c = colors_.colors[kSlotPageBackground];
    else if (flags & kDrawHighlightedEvent)
        c = colors_.colors[kSlotHighlightedEvent];
    else if (flags & kDrawHighlighted)
        c = colors_.colors[kSlotHighlighted];
    else if (flags & kDrawSelected)
        c = colors_.colors[kSlotSelected];
    else if (flags & kDrawHidden)
        c = voiced ? colors_.colors[kSlotHiddenVoice + voice] : colors_.colors[kSlotHidden];
    else if (!(flags & kDrawKeepColor))
        c = voiced ? colors_.colors[voice] : colors_.defaultColor;
    else
        c = color;
    // Objects of staves that are not being edited appear at one third of their strength.
    if (!(flags & (kDrawSelected | kDrawHighlighted | kDrawActiveStaff | kDrawErase)))
        c = Fade(c, colors_.colors[kSlotPageBackground]);
    return c;
}

ColorRef CScoreDrawContext::GetTintColor() const {
    ColorRef bg = colors_.colors[kSlotPageBackground], def = colors_.defaultColor;
    ColorRef out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t a = (bg >> shift) & 0xFF, b = (def >> shift) & 0xFF;
        // White paper and a black default give (7 * 255 + 0) / 8 = 223 in each byte.
        out |= ((7 * a + b) / 8) << shift;
    }
    return out;
}

void CScoreDrawContext::PushPen(ColorRef color, int width, platform::PenStyle style) {
    if (!dc_)
        return;
    penStack_.push_back(dc_->SelectPen({style, std::max(0, width), color}));
}

void CScoreDrawContext::PushBrush(ColorRef color) {
    if (!dc_)
        return;
    brushStack_.push_back(dc_->SelectBrush({false, color}));
}

void CScoreDrawContext::PushTextColor(ColorRef color) {
    if (!dc_)
        return;
    textColorStack_.push_back(dc_->SetTextColor(color));
}

// Adds one entry to each of three stacks, so a single PopColors(1) undoes it.
void CScoreDrawContext::PushSolidColor(ColorRef color) {
    PushPen(color, 0, platform::PenStyle::Solid);
    PushBrush(color);
    PushTextColor(color);
}

void CScoreDrawContext::PushRasterOp(platform::RasterOp op) {
    if (!dc_)
        return;
    rasterOpStack_.push_back(dc_->SetRop2(op));
}

void CScoreDrawContext::PushColors(unsigned flags, int voice, ColorRef color) {
    PushSolidColor(GetColor(voice, flags, color));
}

// Pops never go below an empty stack: an unbalanced caller loses its extra pops, not the program.
void CScoreDrawContext::PopPens(int n) {
    // With pen A selected, pushing B and C stacks A and B; PopPens(2) then selects B and finally
    // A.
    for (; dc_ && n > 0 && !penStack_.empty(); --n) {
        dc_->SelectPen(penStack_.back());
        penStack_.pop_back();
    }
}

void CScoreDrawContext::PopBrushes(int n) {
    for (; dc_ && n > 0 && !brushStack_.empty(); --n) {
        dc_->SelectBrush(brushStack_.back());
        brushStack_.pop_back();
    }
}

void CScoreDrawContext::PopTextColors(int n) {
    for (; dc_ && n > 0 && !textColorStack_.empty(); --n) {
        dc_->SetTextColor(textColorStack_.back());
        textColorStack_.pop_back();
    }
}

void CScoreDrawContext::PopRasterOps(int n) {
    for (; dc_ && n > 0 && !rasterOpStack_.empty(); --n) {
        dc_->SetRop2(rasterOpStack_.back());
        rasterOpStack_.pop_back();
    }
}

void CScoreDrawContext::PopColors(int n) {
    PopTextColors(n);
    PopBrushes(n);
    PopPens(n);
}

int32_t CScoreDrawContext::DocumentPref(uint32_t id) const {
    return prefs::GetPrefInt(document_, id);
}
