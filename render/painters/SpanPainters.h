#pragma once
// The painters of the spanning objects (slurs, ties, beams, tuplets, two-note tremolos) and what they
// share: the conversion of layout units and height words to the device, and the clip to a segment's
// rectangle, so that the parts drawn in consecutive measures join.
#include "platform/DeviceContext.h"

#include <cstdint>

class CChunk;
class CHitRect;
class CMeasure;
class CScoreDrawContext;

void PaintSlurSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                      bool contents);
void PaintTieSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                     bool contents);
void PaintBeamSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                      bool contents);
void PaintTupletSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                        bool contents);
void PaintTremoloSegment(CChunk& chunk, CScoreDrawContext& context, CHitRect* rect, unsigned flags,
                         bool contents);

namespace spanpaint {

// The staff space the spans are drawn with: that of the rectangle's row (the default without one).
int32_t StaffSpace(const CHitRect* rect);
// A row x (page units from the origin) on the device.
int DevX(const CScoreDrawContext& context, int32_t x);
// A height word on the device: on the current staff when one is current, else from a bottom line at y 0
// (256 units a step, two steps a staff space, larger heights higher on the page).
int DevY(const CScoreDrawContext& context, int32_t height, int32_t staffSpace);

// Where the measure area of the measure's system begins.
int32_t LeftIndent(const CMeasure* measure);

// Clips the drawing to the x range of a rectangle while it lives.
class ClipToRect {
public:
    ClipToRect(CScoreDrawContext& context, int32_t left, int32_t right);
    ~ClipToRect();
    ClipToRect(const ClipToRect&) = delete;
    ClipToRect& operator=(const ClipToRect&) = delete;

private:
    platform::DeviceContext* dc_;
    bool hadClip_ = false;
    platform::Region saved_;
};

} // namespace spanpaint
