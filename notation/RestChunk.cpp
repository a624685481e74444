/*
 * Implements a rest as a duration with a single height, from which its extents, hit rectangles,
 * drag handle and saved data are derived. The glyph's size comes from a table chosen by note
 * value. Edits go through the WithUndo methods, which hand an operation to the recorder or, where
 * nothing is recorded, change the rest directly. AddHitRects tags each rectangle with the part it
 * covers, and DeleteWithUndo and GetSymbolId later read that tag to tell the fermata from the rest
 * itself. AddHandles needs those rectangles to exist first.
 */
#include "notation/RestChunk.h"

#include "notation/NoteOperations.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// Undo-step captions.
constexpr int32_t kCaptionDeleteArticulation = 44042;
constexpr int32_t kCaptionDeleteRest = 44047;

// The vertical extents are signed offsets added to the height, so a bottom of -3 lies three steps
// under it.
struct RestGeometry {
    int bottom;    // steps below the height
    int top;       // steps above it
    int width;     // quarters of a notehead width
    int dotOffset; // quarters of a staff space right of the glyph
};

// Note values 1..9.
constexpr RestGeometry kGeometry[9] = {
    {-2, 2, 6, 3}, {0, 2, 8, 3},  {0, 2, 8, 3},  {-2, 3, 4, 2}, {-2, 2, 4, 2},
    {-3, 2, 4, 2}, {-3, 4, 6, 0}, {-3, 4, 6, 1}, {-5, 4, 6, 1},
};
// A note value outside the table: a narrow glyph with its dots one staff space away.
constexpr RestGeometry kUnknownGeometry = {-2, 2, 2, 4};

// Note value 1 is row 0. Values outside 1..9 get the fallback, so callers need no range check of
// their own.
const RestGeometry& Geometry(int code) {
    return code >= 1 && code <= 9 ? kGeometry[code - 1] : kUnknownGeometry;
}

} // namespace

CRestChunk::CRestChunk(int32_t id, int noteValue, int dots) : CDurationChunk(kTagRest, id, noteValue, dots) {}

// The event lays out its voices again because the rest's extents moved with the height. A rest
// that stands in no event only stores the value.
void CRestChunk::SetBasePitch(int32_t height) {
    height_ = height;
    if (CVerticalEventChunk* event = GetVerticalEvent())
        event->LayoutVoices();
}

void CRestChunk::SetBasePitchWithUndo(COperationRecorder* recorder, int32_t height) {
    if (!Records(recorder)) {
        SetBasePitch(height);
        return;
    }
    recorder->Execute(std::make_unique<COpRestBasePitch>(this, height));
}

int CRestChunk::GetGlyphWidth() const {
    return Geometry(GetNoteValue()).width;
}

int CRestChunk::GetDotOffsetQuarters() const {
    return Geometry(GetNoteValue()).dotOffset;
}

// Works on the step bits alone, without the staff bits. From note value 7 on the dots sit three
// steps above the rest's step, for the others one.
int CRestChunk::GetDotStep() const {
    return GetStep() + (GetNoteValue() >= 7 ? 3 : 1);
}

// One step is 256 units and the staff bits are scaled along with the step. At the default height
// 0x88004 a glyph with a top of 2 ends at 0x88006 * 256 = 0x8800600.
int32_t CRestChunk::GetTopY(bool) const {
    return (height_ + Geometry(GetNoteValue()).top) * 256;
}

int32_t CRestChunk::GetBottomY(bool) const {
    return (height_ + Geometry(GetNoteValue()).bottom) * 256;
}

// The height follows the base class's fields as four bytes. WriteZazBody must keep the same order
// and size, or whatever is read next is misplaced.
void CRestChunk::ReadBody(CZazReader& reader) {
    CDurationChunk::ReadBody(reader);
    height_ = reader.ReadI32();
}

void CRestChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CDurationChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(static_cast<uint32_t>(height_), 4);
}

// Undoes the scaling by 256 that AddHandles applies and drops the fraction: y 0x88005FF gives
// height 0x88005. Horizontal movement is ignored, as are handles of other kinds.
void CRestChunk::Drag(CHandleRecord* handle, int32_t, int32_t y, COperationRecorder* recorder) {
    if (handle && handle->subKind == kHandleSubKindPitch)
        SetBasePitchWithUndo(recorder, y / 256);
}

// The handle sits at the middle of the first hit rectangle, so a rest without rectangles gets
// none.
void CRestChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect*) {
    const CHitRect* first = GetFirstHitRect();
    if (!pool || !first)
        return;
    const int32_t index = pool->Take();
    pool->Get(index).Attach((first->left + first->right) / 2, height_ * 256, 1, this, kHandleSubKindPitch);
    editorHandles.push_back(index);
}

// A rectangle tagged as marks deletes only the fermata and the rest stays. Any other rectangle, or
// none, deletes the rest.
bool CRestChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) {
    if (rect && (rect->flags & (CHitRect::kFlagMarksAbove | CHitRect::kFlagMarksBelow))) {
        if (recorder)
            recorder->Begin(kCaptionDeleteArticulation);
        // One signed value holds the fermata for both sides, so zero clears it wherever it stood.
        SetFermataWithUndo(recorder, 0);
        if (recorder)
            recorder->End();
        return true;
    }
    // With nothing to record, the resets below serve no purpose and the rest is detached at once.
    if (!Records(recorder))
        return DetachFromVerticalEvent(true);
    recorder->Begin(kCaptionDeleteRest);
    // Undo re-creates a default rest and then sets these back.
    SetDotsWithUndo(recorder, 0, false);
    SetVoiceOrderWithUndo(recorder, 0);
    SetFermataWithUndo(recorder, 0);
    ChangeParamWithUndo(recorder, kParamFermataTempo, kDefaultFermataTempo);
    SetHiddenWithUndo(recorder, false);
    SetBasePitchWithUndo(recorder, kDefaultHeight);
    // A voice the user fixed would be lost on undo otherwise.
    ClearPermanentVoiceWithUndo(recorder);
    // Deletes this rest: nothing of it is touched afterwards.
    const bool deleted = recorder->Execute(std::make_unique<COpStemDel>(this));
    recorder->End();
    return deleted;
}

bool CRestChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 0x1u)
        return true;
    const bool restTool = paletteId >= kToolFirstRest && paletteId <= kToolLastRest;
    const bool dotTool = paletteId == kToolDot || paletteId == kToolDoubleDot;
    if (modeWord & 0x10u) {
        // A rest tool matches only where it would change something: the fourth rest tool stands
        // for note value 4 and is refused on a rest that already has it.
        if (restTool)
            return paletteId - kToolFirstRest + 1 != GetNoteValue();
        if (dotTool)
            return GetDots() < kMaxDots;
        if (paletteId == kToolFermata || (paletteId >= 16498 && paletteId <= 16503) || paletteId == 16561)
            return true;
    }
    if (modeWord & 0x40u) {
        if (restTool || paletteId == 0)
            return true;
        // Here the dot tools and the fermata match only a rest that has such a mark, the reverse
        // of the dot test under 0x10, which asks for room for another dot.
        if (dotTool)
            return GetDots() > 0;
        if (paletteId == kToolFermata)
            return GetFermata() != 0;
    }
    if (modeWord & (0x100u | 0x400u | 0x100000u))
        return true;
    return (modeWord & 0x10u) && (modeWord & 0x10000u) && paletteId == 0;
}

// The sign of the fermata gives its side, negative above and positive below. A marks rectangle on
// the side without one yields 0 rather than the rest's own symbol.
int CRestChunk::GetSymbolId(CHitRect* rect) const {
    if (rect && (rect->flags & CHitRect::kFlagMarksAbove))
        return GetFermata() < 0 ? kToolFermata : 0;
    if (rect && (rect->flags & CHitRect::kFlagMarksBelow))
        return GetFermata() > 0 ? kToolFermata : 0;
    const int code = GetNoteValue();
    return code >= 1 && code <= 9 ? kToolFirstRest + code - 1 : kToolQuarterNote;
}

int CRestChunk::GetSymbolId2(CHitRect*) const {
    if (GetDots() == 0)
        return 0;
    return GetDots() == 2 ? kToolDoubleDot : kToolDot;
}

// The rectangles are built in the event's coordinates, and the event's own rectangle grows to
// enclose each of them. Without an event rectangle they start from x 0 and nothing is widened.
void CRestChunk::AddHitRects(CHitRectPool* pool, int32_t, int32_t staffSpace, CHitRect* eventRect) {
    if (!pool)
        return;
    const int32_t w = staffSpace * 9 / 8;
    // The event's rectangle carries the event's x (with the caller's offset) as its value.
    const int32_t eventX = eventRect ? eventRect->value : 0;
    // Shift and glyph width are both in quarters of w. With a staff space of 16, w is 18, and a
    // glyph width of 8 makes the rectangle 36 wide.
    int32_t left = eventX + w * GetHorizontalShift() / 4;
    int32_t right = left + w * GetGlyphWidth() / 4;
    // A lone whole rest hangs centred in the measure, a notehead width further left.
    if (GetNoteValue() == kNoteValueWhole && GetVerticalEvent() &&
        GetVerticalEvent()->CountVoices(false) == 1) {
        left -= w;
        right -= w;
    }
    auto widen = [&eventRect](const CHitRect& rect) {
        if (!eventRect)
            return;
        eventRect->left = std::min(eventRect->left, rect.left);
        eventRect->right = std::max(eventRect->right, rect.right);
        eventRect->top = std::min(eventRect->top, rect.top);
        eventRect->bottom = std::max(eventRect->bottom, rect.bottom);
    };
    // The event's rectangle may move when the pool grows: keep indexes, not pointers, across a Take (and
    // widen reads the pointer add refreshes).
    const int32_t eventIndex = eventRect ? eventRect->index : -1;
    auto add = [&](int32_t bottom, int32_t top, uint32_t part) {
        const int32_t index = pool->Take();
        if (eventIndex >= 0)
            eventRect = &pool->Get(eventIndex);
        CHitRect& rect = pool->Get(index);
        // Y grows upward here, so the lower edge is the smaller number and is passed first.
        rect.Set(this, left, bottom, right, top, left);
        rect.flags = part;
        widen(rect);
    };
    add(GetBottomY(false), GetTopY(false), 0);
    // The fermata's band starts two steps (512) from the glyph and ends six steps (1536) from it.
    // Over a top of 0x8800600 it runs from 0x8800800 to 0x8800C00.
    if (GetFermata() < 0)
        add(GetTopY(false) + 512, GetTopY(false) + 1536, CHitRect::kFlagMarksAbove);
    else if (GetFermata() > 0)
        add(GetBottomY(false) - 1536, GetBottomY(false) - 512, CHitRect::kFlagMarksBelow);
}

// Creates the copy with the same note value and then sets the other properties one by one through
// their own undoable setters. If the slot can't take a rest, nothing is copied and the paste map
// gets no entry.
void CRestChunk::CopyToWithUndo(CVerticalEventChunk* target, int voiceSlot, COperationRecorder* recorder,
                                CPasteAssociationsMap* pasteMap, unsigned) {
    CRestChunk* copy = CreateRestWithUndo(recorder, target, voiceSlot, GetNoteValue());
    if (!copy)
        return;
    if (pasteMap)
        pasteMap->Insert(GetId(), copy);
    copy->SetDotsWithUndo(recorder, GetDots(), false);
    copy->SetVoiceOrderWithUndo(recorder, GetVoiceOrder());
    copy->SetFermataWithUndo(recorder, GetFermata());
    copy->ChangeParamWithUndo(recorder, kParamFermataTempo, GetFermataTempo());
    copy->SetBasePitchWithUndo(recorder, height_);
}

// The steps are added to the whole height word; the staff change argument has no effect on a rest.
void CRestChunk::ShiftWithUndo(COperationRecorder* recorder, int steps, int) {
    SetBasePitchWithUndo(recorder, height_ + steps);
}

CRestChunk* CreateRestWithUndo(COperationRecorder* recorder, CVerticalEventChunk* event, int voiceSlot,
                               int noteValue) {
    if (!event)
        return nullptr;
    const int32_t id = recorder ? recorder->NextObjectId() : 0;
    CChunk* child = nullptr;
    if (Records(recorder)) {
        // The operation reports only success, so the new rest is looked up by the id it was given.
        if (recorder->Execute(std::make_unique<COpStemIns>(event, voiceSlot, 1, noteValue, id)))
            child = event->FindChild(id);
    } else {
        // Ids need not be unique without a recorder: the slot tells which chunk is the new one.
        int used = voiceSlot;
        if (CreateDurationChunk(event, used, 1, noteValue, id))
            child = event->GetVoiceChunk(used);
    }
    // The tag is checked before the cast, so a chunk of another kind comes back as null.
    return child && child->GetTag() == kTagRest ? static_cast<CRestChunk*>(child) : nullptr;
}
