// Where the stem and its chord lie: stem length and ends, widths, beam lines, hit areas and handles.
#include "notation/StemChunk.h"

#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/LongChunkOperations.h"
#include "notation/LongTremoloChunk.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/OttavaChunk.h"
#include "notation/SlurChunk.h"
#include "notation/TieChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Whole notes and breves have no stem.
constexpr int kLastStemlessCode = kNoteValueWhole;

// Beam lines are this far apart (height units); a stem pointing away from its beam reaches through them.
constexpr int32_t kBeamLineDistance = 375;
// About half of one beam-line distance, taken off the reach in SetBeamedEnd: one line gives 375 -
// 188 = 187, two give 562.
constexpr int32_t kBeamLineAllowance = 188;
// Marks hit areas above and below the chord, in height units from the stem's ends.
constexpr int32_t kMarksAboveFrom = 512;
constexpr int32_t kMarksAboveTo = 1536;
constexpr int32_t kMarksBelowFrom = 1280;
constexpr int32_t kMarksBelowTo = 256;

// Notehead width in the units of the staff space: 9/8, or 9/16 for grace notes.
int32_t HeadWidth(int32_t staffSpace, bool grace) {
    // The product is taken before the division, so only the final result is truncated: a staff
    // space of 10 gives 11, or 5 for a grace note.
    return grace ? staffSpace * 9 / 16 : staffSpace * 9 / 8;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Geometry

void CStemChunk::UpdateLayout() {
    // A positive height means the stem points up. The heads' sides are placed for that direction,
    // so changes of length or of heads end up here.
    const bool stemUp = GetStemHeight() > 0 && GetNoteValue() > kLastStemlessCode;
    CStemSideExtents extents;
    const bool displaced = PlaceNoteheadSides(noteheads_, stemUp, extents);
    sides_ = static_cast<uint8_t>((displaced ? kSidesDisplaced : 0) |
                                  (extents.HasLeftHeads() ? kSidesLeftHeads : 0) |
                                  (extents.HasRightHeads() ? kSidesRightHeads : 0));
}

CStemSideExtents CStemChunk::GetSideExtents() const {
    return MeasureNoteheadSides(noteheads_);
}

// The sign carries the direction, so a new length can move heads to the other side of the stem.
// While a beamed length is set, GetStemHeight keeps returning that one instead.
void CStemChunk::SetStemLength(int32_t length) {
    stemLength_ = length;
    UpdateLayout();
}

int32_t CStemChunk::GetStemX(int32_t staffSpace) const {
    // The event's own x in its measure: the measure's offset in the row is the caller's to add. The event
    // is asked once for its x, measure and grace: a beam's layout asks every stem twice.
    const CVerticalEventChunk* event = GetVerticalEvent();
    int32_t x = event ? event->GetX() : 0;
    // A negative staff space asks for the measure's own, or the default when there is no event, no
    // measure or no positive value.
    if (staffSpace < 0) {
        const CMeasure* measure = event ? event->GetMeasure() : nullptr;
        staffSpace =
            measure && measure->GetStaffSpace() > 0 ? measure->GetStaffSpace() : CMeasure::kDefaultStaffSpace;
    }
    const int32_t w = HeadWidth(staffSpace, event != nullptr && event->IsGrace());
    if (HasLeftHeads())
        x += w;
    // The shift counts quarters of a head width, as GetWidth does: a staff space of 8 makes the
    // head 9 wide, and a shift of 2 adds 18 / 4 = 4.
    return x + w * GetHorizontalShift() / 4;
}

int32_t CStemChunk::GetStemHeight() const {
    if (GetNoteValue() <= kLastStemlessCode)
        return 0;
    // A beam decides the length only once SetBeamedEnd has stored one; until then the stem's own
    // length stands in.
    if (beam_ != nullptr && beamedLength_ != kNoBeamedLength)
        return beamedLength_;
    return stemLength_;
}

int32_t CStemChunk::GetTopY(bool unbeamed) const {
    const int32_t t = height::Units(top_);
    if (GetNoteValue() <= kLastStemlessCode)
        return t;
    // With unbeamed set, the stem's own length counts even inside a beam. A stem that points down
    // or has no length leaves the top head as the highest point.
    const int32_t length = unbeamed ? stemLength_ : GetStemHeight();
    return length > 0 ? height::WrapAdd(t, length) : t;
}

int32_t CStemChunk::GetBottomY(bool unbeamed) const {
    const int32_t b = height::Units(bottom_);
    if (GetNoteValue() <= kLastStemlessCode)
        return b;
    const int32_t length = unbeamed ? stemLength_ : GetStemHeight();
    if (length > 0)
        return b;
    // The length is negative or zero from here on, so adding it moves down from the bottom head.
    if (unbeamed)
        return height::WrapAdd(b, stemLength_);
    return height::WrapAdd(b, beam_ != nullptr && beamedLength_ != kNoBeamedLength ? beamedLength_
                                                                                   : stemLength_);
}

int32_t CStemChunk::GetStemEndY() const {
    if (GetNoteValue() <= kLastStemlessCode)
        return bottom_ * height::kUnit;
    if (GetStemHeight() > 0)
        return top_ * height::kUnit + stemLength_;
    return bottom_ * height::kUnit + stemLength_;
}

// The flag runs from the stem's far end back towards the heads over note value + 1 units, so a
// value of 6 spans 7. Both flag ends are 0 for values without a flag.
int32_t CStemChunk::GetFlagTop() const {
    if (GetNoteValue() < kNoteValueEighth)
        return 0;
    if (GetStemHeight() > 0)
        return GetTopY(false);
    return height::WrapAdd(GetBottomY(true), (GetNoteValue() + 1) * height::kUnit);
}

int32_t CStemChunk::GetFlagBottom() const {
    if (GetNoteValue() < kNoteValueEighth)
        return 0;
    if (GetStemHeight() > 0)
        return height::WrapSub(GetTopY(false), (GetNoteValue() + 1) * height::kUnit);
    return GetBottomY(true);
}

void CStemChunk::SetBeamedEnd(int32_t y, bool beamAbove) {
    // The head to measure from follows the direction the stem had before this call, as
    // beamedLength_ still holds the old length.
    const int32_t b = GetNoteValue() <= kLastStemlessCode ? bottom_ : GetStemHeight() > 0 ? top_ : bottom_;
    beamedLength_ = height::WrapSub(y, height::Units(b));
    // The new length may have turned the stem, so the heads are placed again and the direction is
    // read afresh below.
    UpdateLayout();
    const bool up = GetStemHeight() > 0;
    if (up != beamAbove) {
        // A stem on the far side of its beam reaches through the beam's lines.
        int32_t f = std::max(GetNoteValue() - 4, 0) * kBeamLineDistance - kBeamLineAllowance;
        if (IsGrace())
            f /= 2;
        // The reach follows the stem's sign, so the stem grows either way: with f = 187, 1000
        // becomes 1187 and -1000 becomes -1187. Unsigned addition wraps where signed overflow
        // would be undefined.
        beamedLength_ =
            static_cast<int32_t>(static_cast<uint32_t>(beamedLength_) + static_cast<uint32_t>(up ? f : -f));
    }
}

void CStemChunk::SetStemHeightWithUndo(COperationRecorder* recorder, int32_t length) {
    if (Records(recorder))
        recorder->Execute(std::make_unique<COpStemHeight>(this, length));
    else
        SetStemHeight(this, length);
}

void CStemChunk::FlipWithUndo(COperationRecorder* recorder, bool force) {
    if (beam_ == nullptr || force) {
        // Negating the stored length turns the stem with the same reach: 2600 up from the top head
        // becomes 2600 down from the bottom head.
        SetStemHeightWithUndo(recorder, -stemLength_);
        return;
    }
    // Only the first stem passes the flip on, so calling this for each stem of a beam turns the
    // beam once, not back and forth.
    if (IsFirstOfBeam())
        beam_->FlipWithUndo(recorder);
}

int CStemChunk::GetWidth() const {
    // Counted in quarters of a head width: a shift of 2 with left heads and a flag gives 2 + 4 + 4
    // = 10. Right heads and a flag share the same 4.
    int width = GetHorizontalShift();
    if (HasLeftHeads())
        width += 4;
    if (HasRightHeads() || (GetNoteValue() > 4 && !IsBeamed()))
        width += 4;
    return width;
}

int CStemChunk::GetAccidentalRoom() const {
    int room = 0;
    for (const auto& h : noteheads_)
        room = std::max(room, h->GetAccidentalRoom());
    return room;
}

void CStemChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace, CHitRect* eventRect) {
    if (pool == nullptr)
        return;
    // The staff space is used here as given, so the caller must pass a real one, not the negative
    // value that GetStemX accepts.
    const int32_t w = HeadWidth(staffSpace, IsGrace());
    const int32_t e = GetStemX(staffSpace) + xOffset;
    const int32_t left = HasLeftHeads() ? e - w : e;
    const bool flag = GetNoteValue() > 4 && !IsBeamed();
    const int32_t right = HasRightHeads() || flag ? e + w : e;
    // Taking records may move the pool: the event's and the stem's rectangles are found again by index.
    const int32_t eventIndex = eventRect != nullptr ? eventRect->index : -1;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, left, GetBottomY(true), right, GetTopY(false), e);
    // The heads get no event rectangle to grow; the event's is widened below from the stem's
    // rectangle alone.
    for (const auto& h : noteheads_)
        h->AddHitRects(pool, staffSpace, e, nullptr);
    // Fetched after the heads have taken their records, and last used before the next Take below.
    const CHitRect& rect = pool->Get(index);
    eventRect = eventIndex >= 0 ? &pool->Get(eventIndex) : nullptr;
    if (eventRect != nullptr) {
        eventRect->left = std::min(eventRect->left, rect.left);
        eventRect->right = std::max(eventRect->right, rect.right);
        eventRect->top = std::min(eventRect->top, rect.top);
        eventRect->bottom = std::max(eventRect->bottom, rect.bottom);
    }
    const int fermata = GetFermata();
    // A negative fermata lies above, a positive one below, and zero adds no area. A stem top at
    // 4000 gives an area from 4512 to 5536.
    if (fermata < 0 || articulations_.HasMarksAbove()) {
        const int32_t i = pool->Take();
        pool->Get(i).Set(this, left, GetTopY(false) + kMarksAboveFrom, right, GetTopY(false) + kMarksAboveTo,
                         e);
        pool->Get(i).flags = CHitRect::kFlagMarksAbove;
    }
    if (fermata > 0 || articulations_.HasMarksBelow()) {
        const int32_t i = pool->Take();
        pool->Get(i).Set(this, left, GetBottomY(true) - kMarksBelowFrom, right,
                         GetBottomY(true) - kMarksBelowTo, e);
        pool->Get(i).flags = CHitRect::kFlagMarksBelow;
    }
}

void CStemChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect*) {
    if (pool == nullptr || IsBeamed() || GetNoteValue() < 3)
        return;
    // The handle takes its x from this rectangle, so hit rectangles must exist before handles are
    // added.
    const CHitRect* first = GetFirstHitRect();
    if (first == nullptr)
        return;
    const int32_t base = height::Units(IsStemDown() ? bottom_ : top_);
    const int32_t index = pool->Take();
    CHandleRecord& handle = pool->Get(index);
    handle.Attach(first->left, height::WrapAdd(base, stemLength_), 1, this, 5);
    handle.flags |= CHandleRecord::kFlagBeam;
    // The index stays valid when a later Take moves the pool; the reference above would not.
    editorHandles.push_back(index);
}

void CStemChunk::Drag(CHandleRecord*, int32_t, int32_t y, COperationRecorder* recorder) {
    const int32_t b = bottom_ * height::kUnit;
    const int32_t t = top_ * height::kUnit;
    // Dragging past the chord's other end turns the stem. With heads from 1000 to 2000, y = 400
    // gives -600, y = 2600 gives 600, and y = 1500 changes nothing.
    if (y < b)
        SetStemHeightWithUndo(recorder, y - b);
    else if (y > t)
        SetStemHeightWithUndo(recorder, y - t);
}

// ---------------------------------------------------------------------------------------------------------
// Beam lines

std::pair<int, int> CStemChunk::BeamLineCounts(int b, int p, int n, int hookSide, bool noPartial) {
    // -1 marks a missing neighbour, whose side gets no lines whatever the hook side says.
    const int previous = std::max(p, 0), next = std::max(n, 0);
    std::pair<int, int> lines;
    // More lines than both neighbours leaves a partial line on one side. For b = 2 and neighbours
    // of 1, hook side 0 gives (2, 1), hook side 1 gives (1, 2), and noPartial gives (1, 1).
    if (b > previous && b > next) {
        lines.first = hookSide != 0 || noPartial ? previous : b;
        lines.second = hookSide == 1 && !noPartial ? b : next;
    } else {
        // Otherwise each side shares what both stems have: b = 2 between 1 and 3 gives (1, 2).
        lines = {std::min(b, previous), std::min(b, next)};
    }
    if (p < 0)
        lines.first = 0;
    if (n < 0)
        lines.second = 0;
    return lines;
}

std::pair<int, int> CStemChunk::GetBeamLineCounts(bool noPartial) const {
    if (beam_ == nullptr)
        return {0, 0};
    const auto& stems = beam_->Stems();
    const auto at = std::find(stems.begin(), stems.end(), this);
    if (at == stems.end())
        return {0, 0};
    // Note value 5 has one line, 6 has two. Values up to 4 give 0, which stays distinct from the
    // -1 of a missing neighbour.
    auto lines = [](const CStemChunk* stem) { return std::max(stem->GetNoteValue() - 4, 0); };
    const int p = at == stems.begin() ? -1 : lines(*(at - 1));
    const int n = at + 1 == stems.end() ? -1 : lines(*(at + 1));
    return BeamLineCounts(lines(this), p, n, GetHookSide(), noPartial);
}
