/*
 * Implements an arpeggio that one vertical event owns and that may be joined to others in a doubly
 * linked chain, the previous one lying above and the next one below. The chain acts as a unit:
 * style, selection, moves and deletion spread along it, and only its outer ends limit the covered
 * range. The WithUndo methods hand their changes to the recorder as operations, while the plain
 * setters and link methods change the object directly. On reading, ids are parked in the pending
 * link rows, and ResolveLink turns them into pointers once the objects are there.
 */
#include "notation/ArpeggioChunk.h"

#include "notation/NoteChunk.h"
#include "notation/SignatureOperations.h"
#include "notation/StemChunk.h"
#include "notation/SymbolFilters.h"
#include "notation/VerticalEventChunk.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// Handles: kind 1, sub-kind 0 at the top of the head, 1 at the bottom of the tail.
constexpr int32_t kHandleKind = 1;
constexpr int32_t kSubKindTop = 0;
constexpr int32_t kSubKindBottom = 1;
// Staff positions become height values by eight bits.
constexpr int32_t kStepUnit = 256;

constexpr int32_t kCaptionDeleteArpeggio = 44119;

// Rows of the pending links: the event id, then the previous and the next arpeggio.
constexpr size_t kEventRow = 0;
constexpr size_t kChainRow = 2;

// Callers compute in 64 bits and narrow here, so a range without a limit ends at the edge of the
// type instead of wrapping.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

CArpeggioChunk::CArpeggioChunk(int32_t id, int kind) : CChunk(kTagArpeggio, id), kind_(kind) {}

// Neighbours that still point here are cleared so that they keep no dangling pointer. A neighbour
// already linked elsewhere is left alone.
CArpeggioChunk::~CArpeggioChunk() {
    if (previous_ && previous_->next_ == this)
        previous_->next_ = nullptr;
    if (next_ && next_->previous_ == this)
        next_->previous_ = nullptr;
}

// The bottom limit counts only for the last arpeggio of a chain and the top limit only for the
// first. With top 8 and bottom 2, position 0 is outside a single arpeggio but covered once a next
// one is linked, as the roll then runs on downwards.
bool CArpeggioChunk::Covers(int32_t position) const {
    return (position >= bottom_ || next_) && (position <= top_ || previous_);
}

namespace {
// The covered notehead of the arpeggio's event that stands highest (or lowest), by its step.
CNoteChunk* OuterCoveredHead(const CArpeggioChunk& arpeggio, bool highest) {
    const CVerticalEventChunk* event = arpeggio.GetVerticalEvent();
    if (!event)
        return nullptr;
    CNoteChunk* best = nullptr;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
        if (!stem)
            continue;
        for (int i = 0; i < stem->GetNoteHeadCount(); ++i) {
            CNoteChunk* head = stem->GetNoteHeadAt(i);
            if (!head || !arpeggio.Covers(height::Step(head->GetHeight())))
                continue;
            const int32_t step = height::Step(head->GetHeight());
            // The comparison is strict, so of several heads on the same step the first one found
            // is kept.
            if (!best ||
                (highest ? step > height::Step(best->GetHeight()) : step < height::Step(best->GetHeight())))
                best = head;
        }
    }
    return best;
}
} // namespace

// Looks only in the event of the chain's first arpeggio. If no head is covered there the result is
// null, even when a lower member covers some.
CNoteChunk* CArpeggioChunk::GetTopNoteHead() {
    return OuterCoveredHead(*GetHead(), true);
}

CNoteChunk* CArpeggioChunk::GetBottomNoteHead() {
    return OuterCoveredHead(*GetTail(), false);
}

CArpeggioChunk* CArpeggioChunk::GetHead() {
    CArpeggioChunk* a = this;
    // A chain is short (one arpeggio per staff); the bound guards against a damaged cycle.
    for (int guard = 0; a->previous_ && a->previous_ != this && guard < 1000; ++guard)
        a = a->previous_;
    return a;
}

CArpeggioChunk* CArpeggioChunk::GetTail() {
    CArpeggioChunk* a = this;
    for (int guard = 0; a->next_ && a->next_ != this && guard < 1000; ++guard)
        a = a->next_;
    return a;
}

// The event takes ownership and the returned pointer only observes. If the event is null, the
// arpeggio passed in is destroyed.
CArpeggioChunk* CArpeggioChunk::SetVerticalEvent(std::unique_ptr<CArpeggioChunk> arpeggio,
                                                 CVerticalEventChunk* event) {
    if (!arpeggio || !event)
        return nullptr;
    CArpeggioChunk* raw = arpeggio.get();
    raw->event_ = event;
    event->SetArpeggio(std::move(arpeggio));
    return raw;
}

std::unique_ptr<CArpeggioChunk> CArpeggioChunk::DetachFromEvent() {
    CVerticalEventChunk* event = event_;
    // The back pointer is cleared even when the event holds another arpeggio by now; the result is
    // then null. Otherwise the caller becomes the owner. The chain links are not touched.
    event_ = nullptr;
    if (!event || event->GetArpeggio() != this)
        return nullptr;
    return std::unique_ptr<CArpeggioChunk>(static_cast<CArpeggioChunk*>(event->TakeArpeggio().release()));
}

void CArpeggioChunk::SetRange(int32_t top, int32_t bottom) {
    top_ = top;
    bottom_ = bottom;
}

void CArpeggioChunk::SetRangeWithUndo(COperationRecorder& recorder, int32_t top, int32_t bottom) {
    recorder.Execute(std::make_unique<COpArpeggioChangePitches>(this, top, bottom));
}

void CArpeggioChunk::SetStyle(uint8_t style) {
    style_ = style;
    // The walk in each direction ends at the first neighbour that already has the style, which
    // also ends it on a cycle. It relies on the chain having one style throughout: a differing
    // member beyond a matching one would not be reached.
    for (CArpeggioChunk* a = previous_; a && a != this && a->style_ != style; a = a->previous_)
        a->style_ = style;
    for (CArpeggioChunk* a = next_; a && a != this && a->style_ != style; a = a->next_)
        a->style_ = style;
}

void CArpeggioChunk::SetStyleWithUndo(COperationRecorder& recorder, uint8_t style) {
    recorder.Execute(std::make_unique<COpArpeggioProperty>(this, style));
}

// With bothWays, the old partners on both sides are released first, so that no arpeggio is claimed
// by two others. Given the chains A-B and C-D, A.LinkNext(D) clears B's previous and C's next,
// then joins A and D. A null next just cuts the link; without bothWays only this side's pointer
// changes.
void CArpeggioChunk::LinkNext(CArpeggioChunk* next, bool bothWays) {
    if (next == this)
        return;
    if (bothWays && next_ && next_ != next && next_->previous_ == this)
        next_->previous_ = nullptr;
    next_ = next;
    if (bothWays && next && next->previous_ != this) {
        if (next->previous_ && next->previous_->next_ == next)
            next->previous_->next_ = nullptr;
        next->previous_ = this;
    }
}

// The mirror of LinkNext; a change to the release steps of one belongs in the other too.
void CArpeggioChunk::LinkPrevious(CArpeggioChunk* previous, bool bothWays) {
    if (previous == this)
        return;
    if (bothWays && previous_ && previous_ != previous && previous_->next_ == this)
        previous_->next_ = nullptr;
    previous_ = previous;
    if (bothWays && previous && previous->next_ != this) {
        if (previous->next_ && previous->next_->previous_ == previous)
            previous->next_->previous_ = nullptr;
        previous->next_ = this;
    }
}

void CArpeggioChunk::ConnectWithUndo(COperationRecorder& recorder, CArpeggioChunk* next) {
    recorder.Execute(std::make_unique<COpArpeggioConnect>(this, next, true));
}

// The operation takes the upper arpeggio first, so the order of the arguments depends on which
// side the neighbour is. An arpeggio that is not a direct neighbour is ignored.
void CArpeggioChunk::DisconnectWithUndo(COperationRecorder& recorder, CArpeggioChunk* neighbour) {
    if (!neighbour)
        return;
    if (neighbour == previous_)
        recorder.Execute(std::make_unique<COpArpeggioConnect>(neighbour, this, false));
    else if (neighbour == next_)
        recorder.Execute(std::make_unique<COpArpeggioConnect>(this, neighbour, false));
}

// With both directions set, every member of a chain gets the width of its widest one, so the roll
// can stand in one line across the staves. The neighbours are asked with both flags off, which
// measures just their own event and keeps the calls from recursing.
int CArpeggioChunk::GetRollWidth(bool up, bool down) const {
    int width = event_ ? event_->GetWidestAccidentalRoom() + 2 : 2;
    if (up)
        for (const CArpeggioChunk* a = previous_; a && a != this; a = a->previous_)
            width = std::max(width, a->GetRollWidth(false, false));
    if (down)
        for (const CArpeggioChunk* a = next_; a && a != this; a = a->next_)
            width = std::max(width, a->GetRollWidth(false, false));
    return width;
}

// True only if the event of each member reached accepts the position; a member without an event
// refuses for all. The suggested alternative is dropped. The recursion passes on only the
// direction it travels in, since asking back would never end.
bool CArpeggioChunk::CanMoveTo(int32_t position, bool up, bool down) const {
    int32_t suggestion = 0;
    if (!event_ || !event_->CheckPositionAlone(position, suggestion))
        return false;
    if (up && previous_ && previous_ != this && !previous_->CanMoveTo(position, true, false))
        return false;
    if (down && next_ && next_ != this && !next_->CanMoveTo(position, false, true))
        return false;
    return true;
}

// Does not test the position, so CanMoveTo has to be asked beforehand if the chain must move as a
// whole or not at all. A member without an event is passed over, and the walk goes on behind it.
void CArpeggioChunk::MoveChainWithUndo(COperationRecorder& recorder, int32_t position, bool up, bool down) {
    if (event_)
        event_->MoveAloneWithUndo(&recorder, position);
    if (up && previous_ && previous_ != this)
        previous_->MoveChainWithUndo(recorder, position, true, false);
    if (down && next_ && next_ != this)
        next_->MoveChainWithUndo(recorder, position, false, true);
}

CArpeggioChunk* CArpeggioChunk::PasteOnto(CVerticalEventChunk* target, COperationRecorder& recorder,
                                          CPasteAssociationsMap* map) const {
    if (!target)
        return nullptr;
    CArpeggioChunk* copy = CreateArpeggioWithUndo(recorder, target, kind_);
    if (!copy)
        return nullptr;
    // Creation takes only the kind, so range and style follow as operations of their own.
    copy->SetRangeWithUndo(recorder, top_, bottom_);
    copy->SetStyleWithUndo(recorder, style_);
    if (!map)
        return copy;
    // The neighbours pasted before this one are joined to the copy, as the originals are.
    auto pastedFor = [&](const CArpeggioChunk* original) -> CArpeggioChunk* {
        CScoreObject* found = original ? map->Find(original->GetId()) : nullptr;
        return found && found->GetTag() == kTagArpeggio ? static_cast<CArpeggioChunk*>(found) : nullptr;
    };
    // Joins only where the pasted neighbour's side is still free, so a link made earlier is not
    // torn. Since both sides are tried, the order of pasting does not matter: whichever of two
    // neighbours comes second finds the first.
    if (CArpeggioChunk* before = pastedFor(previous_); before && !before->GetNext())
        before->ConnectWithUndo(recorder, copy);
    if (CArpeggioChunk* after = pastedFor(next_); after && !after->GetPrevious())
        copy->ConnectWithUndo(recorder, after);
    // Filed under the original's id, which is what a neighbour pasted later looks up.
    map->Insert(GetId(), copy);
    return copy;
}

void CArpeggioChunk::AddHitRects(CHitRectPool* pool, int32_t x, int32_t lineSpacing,
                                 std::vector<int32_t>& list) {
    if (!pool)
        return;
    const int64_t r = GetRollWidth(true, true);
    // The area is 9/8 of a line spacing wide and lies left of x by the roll width. With a spacing
    // of 80 and a roll width of 4, w is 90 and the area runs from x - 180 to x - 90. In height it
    // reaches one step past the range at both ends.
    const int64_t w = int64_t(lineSpacing) * 9 / 8 * r / 4;
    const int64_t left = x - int64_t(lineSpacing) * 9 / 8 - w;
    // The default top (no limit) would overflow the height value: the area is clamped instead.
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, ClampToInt32(left), ClampToInt32((int64_t(top_) + 1) * kStepUnit),
                         ClampToInt32(x - w), ClampToInt32(int64_t(bottom_) * kStepUnit - kStepUnit),
                         ClampToInt32(x - w));
    list.push_back(index);
}

void CArpeggioChunk::Select() {
    // This one is selected before its neighbours, because they call back along the chain and stop
    // only at a member that is already selected. Deselect works the same way.
    CScoreObject::Select();
    if (previous_ && !previous_->IsSelected())
        previous_->Select();
    if (next_ && !next_->IsSelected())
        next_->Select();
}

void CArpeggioChunk::Deselect() {
    CScoreObject::Deselect();
    if (previous_ && previous_->IsSelected())
        previous_->Deselect();
    if (next_ && next_->IsSelected())
        next_->Deselect();
}

void CArpeggioChunk::Drag(CHandleRecord* handle, int32_t, int32_t y, COperationRecorder* recorder) {
    if (!handle || !recorder)
        return;
    // The shift rounds down to a whole step: 300 becomes 1 and -1 becomes -1.
    const int32_t p = y >> 8;
    // The dragged end wins and pushes the other along, so top never falls below bottom. With top 4
    // and bottom -2, pulling the top handle to -3 sets both to -3.
    if (handle->subKind == kSubKindTop)
        SetRangeWithUndo(*recorder, p, std::min(p, bottom_));
    else if (handle->subKind == kSubKindBottom)
        SetRangeWithUndo(*recorder, std::max(top_, p), p);
}

void CArpeggioChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (!pool || !rect)
        return;
    const int32_t x = rect->left + (rect->right - rect->left) / 2;
    // Only the outer ends of a chain get a handle, as the limits of the inner ends have no effect
    // in Covers. A single arpeggio gets both.
    if (!previous_) {
        const int32_t index = pool->Take();
        pool->Get(index).Attach(x, ClampToInt32(int64_t(top_) * kStepUnit), kHandleKind, this, kSubKindTop);
        editorHandles.push_back(index);
    }
    if (!next_) {
        const int32_t index = pool->Take();
        pool->Get(index).Attach(x, ClampToInt32(int64_t(bottom_) * kStepUnit), kHandleKind, this,
                                kSubKindBottom);
        editorHandles.push_back(index);
    }
}

bool CArpeggioChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    if (!recorder || !event_)
        return false;
    recorder->Begin(kCaptionDeleteArpeggio);
    if (recorder->HasHistory()) {
        // Undo re-creates the arpeggio from its kind; these give back its range and style.
        SetRangeWithUndo(*recorder, top_, bottom_);
        SetStyleWithUndo(*recorder, kDefaultStyle);
    }
    // The whole chain goes.
    if (CArpeggioChunk* previous = previous_) {
        // The link is cut before the neighbour is deleted, otherwise its own deletion would come
        // back here without end. The local copy is needed because cutting clears the member.
        // Deleting B in A-B-C cuts and deletes A, then C, and B goes last.
        DisconnectWithUndo(*recorder, previous);
        previous->DeleteWithUndo(recorder, nullptr);
    }
    if (CArpeggioChunk* next = next_) {
        DisconnectWithUndo(*recorder, next);
        next->DeleteWithUndo(recorder, nullptr);
    }
    // Comes last, since the arpeggio may no longer be owned by its event afterwards; only the
    // recorder is used from here on.
    recorder->Execute(std::make_unique<COpArpeggioDel>(this));
    recorder->End();
    return true;
}

bool CArpeggioChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if ((flags & symfilter::kPickAlways) != 0)
        return true;
    // Deleting needs the arpeggio's own palette entry or none. Any other entry does not refuse at
    // once but falls through to the tests below.
    if ((modeWord & symfilter::kModeDelete) != 0 && (paletteId == kPaletteId || paletteId == 0))
        return true;
    if ((modeWord & (symfilter::kModeSelect | symfilter::kModeProperties)) != 0)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

int CArpeggioChunk::GetSymbolId(CHitRect*) const {
    return kPaletteId;
}

// Discards earlier ids and gives the rows the sizes ResolveLink checks for. Zero stands for no
// link, as WriteZazBody writes it.
void CArpeggioChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
    PendingLinks()[kEventRow] = {0};
    PendingLinks()[kChainRow] = {0, 0};
}

// The field order must match WriteZazBody. The ids cannot become pointers yet, because the objects
// they name may not have been read.
void CArpeggioChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    auto& rows = PendingLinks();
    rows[kEventRow][0] = reader.ReadI32();
    rows[kChainRow][0] = reader.ReadI32();
    rows[kChainRow][1] = reader.ReadI32();
    kind_ = reader.ReadByte();
    top_ = reader.ReadI32();
    bottom_ = reader.ReadI32();
    style_ = reader.ReadByte();
}

// The next id stays zero: when the previous arpeggio is resolved, the two-way link sets the other
// direction as well.
void CArpeggioChunk::SetPendingLinks(int32_t eventId, int32_t previousId) {
    SizeLinkTable();
    PendingLinks()[kEventRow][0] = eventId;
    PendingLinks()[kChainRow][0] = previousId;
}

void CArpeggioChunk::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    // Rows that were never sized mean there is nothing to resolve. The object itself must not be
    // null.
    if (rows.size() < 3 || rows[kEventRow].empty() || rows[kChainRow].size() < 2 || object == this)
        return;
    const int32_t id = object->GetId();
    if (object->GetTag() == kTagVerticalEvent) {
        auto* event = static_cast<CVerticalEventChunk*>(object);
        // Only the event that owns the arpeggio is its event.
        if (rows[kEventRow][0] == id && event->GetArpeggio() == this)
            event_ = event;
    } else if (object->GetTag() == kTagArpeggio) {
        // Links are made both ways, so that the chain stays consistent whatever the file says.
        auto* other = static_cast<CArpeggioChunk*>(object);
        if (rows[kChainRow][0] == id)
            LinkPrevious(other, true);
        if (rows[kChainRow][1] == id)
            LinkNext(other, true);
    }
}

void CArpeggioChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(static_cast<uint32_t>(event_ ? event_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(previous_ ? previous_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(next_ ? next_->GetId() : 0), 4);
    // Only the low byte of the kind is kept, so a kind has to stay within 0 to 255 to survive a
    // round trip.
    writer.WriteInt(static_cast<uint32_t>(kind_) & 0xFF, 1);
    writer.WriteInt(static_cast<uint32_t>(top_), 4);
    writer.WriteInt(static_cast<uint32_t>(bottom_), 4);
    writer.WriteInt(style_, 1);
}

CArpeggioChunk* CreateArpeggioWithUndo(COperationRecorder& recorder, CVerticalEventChunk* event, int kind) {
    if (!event)
        return nullptr;
    // The id is drawn beforehand because the operation reports only success; the new arpeggio is
    // then looked up by it among the event's children.
    const int32_t id = recorder.NextObjectId();
    if (!recorder.Execute(std::make_unique<COpArpeggioIns>(event, id, kind)))
        return nullptr;
    CChunk* chunk = event->FindChild(id);
    return chunk && chunk->GetTag() == kTagArpeggio ? static_cast<CArpeggioChunk*>(chunk) : nullptr;
}
