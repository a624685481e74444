/*
 * Joins two neighbouring systems at a barline and keeps what is attached there: type,
 * alternative-ending marks, repeat count, break mode and the jumps. The jumps are owned; the
 * systems and the part are plain pointers that the barline does not delete. Edits made by the user
 * go through a COperationRecorder, while the plain setters change the fields directly. Loading
 * runs in two steps: ReadBody keeps the ids of the linked objects, and ResolveLink turns them into
 * pointers as each object is offered. Drawing does not alter the stored type; it asks what to show
 * for a given place in the line.
 */
#include "notation/BarlineChunk.h"

#include "notation/BarlineKinds.h"
#include "notation/BarlineOperations.h"
#include "notation/JumpChunk.h"
#include "notation/SymbolFilters.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// The palette's barline, ending and jump tools, and the two plain D.C. and D.S. tools after them.
constexpr int kLastBarlineTypeId = 16461;
constexpr int kLastBarlineToolId = 16472;
constexpr int kDaCapoToolId = 16559;
constexpr int kDalSegnoToolId = 16560;

// The barline's handle: kind 2 at the middle of the staff; sub-kind 2 at a line end (rescales the line),
// 4 inside a line (moves the barline between its two systems).
constexpr int32_t kHandleHeight = 0x800800;
constexpr int32_t kHandleKind = 2;
constexpr int32_t kSubKindLineEnd = 2;
// Drag changes only the system after the barline for this sub-kind, whereas the inner one changes
// both neighbours.
constexpr int32_t kSubKindMoveAfter = 3;
constexpr int32_t kSubKindInner = 4;

} // namespace

CBarlineChunk::CBarlineChunk(int32_t id) : CChunk(kTagBarline, id) {}

CBarlineChunk::CBarlineChunk(int32_t id, CPart* part, int type)
    : CChunk(kTagBarline, id), part_(part), type_(type) {}

// Clears the back links while the barline is still whole; the jumps themselves are destroyed
// afterwards with jumps_.
CBarlineChunk::~CBarlineChunk() {
    for (auto& jump : jumps_)
        jump->SetBarlineLink(nullptr);
}

// Sets the link on both ends, here and in the system. A null system clears only this side's
// pointer: the system linked before is not told, which is the work of DetachFromSystem.
void CBarlineChunk::SetSystem(CSystem* system, int side) {
    if (side == kSideStart) {
        systemAfter_ = system;
        if (system)
            system->StoreBarline(true, this);
    } else {
        systemBefore_ = system;
        if (system)
            system->StoreBarline(false, this);
    }
}

// Returns true when the barline has no system left on either side, so the caller can tell that
// nothing holds it in place any more.
bool CBarlineChunk::DetachFromSystem(CSystem* system) {
    if (system && system == systemBefore_) {
        systemBefore_ = nullptr;
        // The system may have been given another barline in the meantime; its slot is emptied only
        // if it still names this one.
        if (system->GetEndBarline() == this)
            system->StoreBarline(false, nullptr);
    }
    if (system && system == systemAfter_) {
        systemAfter_ = nullptr;
        if (system->GetStartBarline() == this)
            system->StoreBarline(true, nullptr);
    }
    return !systemBefore_ && !systemAfter_;
}

int32_t CBarlineChunk::GetParam(int code) const {
    switch (code) {
    case kParamType:
        return type_;
    case kParamHidden:
        return IsHidden() ? 1 : 0;
    case kParamBreakMode:
        return breakMode_;
    case kParamRepeatCount:
        return repeatCount_;
    default:
        return 0;
    }
}

// Changes the field at once, with no undo step and no NormalizeType. The alternative number and
// end flag have no code here; they are changed by operations of their own.
void CBarlineChunk::SetParam(int code, int32_t value) {
    switch (code) {
    case kParamType:
        type_ = value;
        break;
    case kParamHidden:
        SetHidden(value != 0);
        break;
    case kParamBreakMode:
        breakMode_ = value;
        break;
    case kParamRepeatCount:
        repeatCount_ = value;
        break;
    default:
        break;
    }
}

// --- alternative endings -----------------------------------------------------------------------------

void CBarlineChunk::SetParamWithUndo(COperationRecorder& recorder, int code, int32_t value) {
    recorder.Execute(std::make_unique<COpBarlineParam>(this, code, value));
}

void CBarlineChunk::SetAltRepeatNumberWithUndo(COperationRecorder& recorder, int32_t number) {
    recorder.Execute(std::make_unique<COpBarlineAltRepeatNum>(this, number));
    NormalizeType(recorder);
}

void CBarlineChunk::SetAltRepeatEndWithUndo(COperationRecorder& recorder, bool flag) {
    recorder.Execute(std::make_unique<COpBarlineAltRepeatEnd>(this, flag));
    NormalizeType(recorder);
}

// Brings the type in line with the ending marks. An end with a number becomes a right repeat, a
// number alone a single barline, and an end alone turns a single or double barline into an ending.
// Any other combination keeps its type, so a right repeat that only closes an alternative stays
// one.
void CBarlineChunk::NormalizeType(COperationRecorder& recorder) {
    int type = type_;
    if (altEnd_ && altNumber_ != 0)
        type = kRightRepeat;
    else if (!altEnd_ && altNumber_ != 0)
        type = kSingle;
    else if (altEnd_ && altNumber_ == 0 && (type_ == kSingle || type_ == kDouble))
        type = kEnding;
    // A separate operation is recorded only for a real change, so undo also restores the type that
    // stood before.
    if (type != type_)
        SetParamWithUndo(recorder, kParamType, type);
}

// Finds the number of the alternative that ends at this barline by walking back over the start
// barlines of the systems before it. Returns 0, with a null start, when this barline ends nothing
// or no numbered start is met.
int32_t CBarlineChunk::GetClosedAlternative(CBarlineChunk** start) const {
    if (start)
        *start = nullptr;
    if (!altEnd_)
        return 0;
    for (CSystem* s = systemBefore_; s; s = s->GetPrevious()) {
        CBarlineChunk* b = s->GetStartBarline();
        if (!b)
            break;
        // The number is tested before the end flag because one barline can close an alternative
        // and open the next. With A opening 1, B closing it and opening 2, and C closing that, the
        // walk from C stops at B and returns 2.
        if (b->altNumber_ != 0) {
            if (start)
                *start = b;
            return b->altNumber_;
        }
        // An end without a number means the stretch before it is already closed, so no open
        // alternative can lie further back.
        if (b->altEnd_)
            break;
    }
    return 0;
}

// The forward counterpart of GetClosedAlternative: from a numbered barline to the one that ends
// its alternative, or null.
CBarlineChunk* CBarlineChunk::FindAlternativeEnd() const {
    if (altNumber_ == 0)
        return nullptr;
    for (CSystem* s = systemAfter_; s; s = s->GetNext()) {
        CBarlineChunk* b = s->GetEndBarline();
        if (!b)
            break;
        // The end flag is tested first here, so a barline that closes this alternative and opens
        // the next is still found. A number without an end flag means another alternative began
        // before this one was closed.
        if (b->altEnd_)
            return b;
        if (b->altNumber_ != 0)
            break;
    }
    return nullptr;
}

// Merges the other barline's marks into this one directly, without undo. Numbers are bit masks, so
// alternatives 1 (mask 1) and 2 (mask 2) together give mask 3. Type, break mode and hidden state
// stay as they are here.
void CBarlineChunk::TakeOver(CBarlineChunk& other) {
    // Without this test the loop below would take each jump out and put it back into the same list
    // for ever.
    if (&other == this)
        return;
    altNumber_ |= other.altNumber_;
    repeatCount_ = std::max(repeatCount_, other.repeatCount_);
    altEnd_ = altEnd_ || other.altEnd_;
    while (!other.jumps_.empty())
        AddJump(other.TakeJump(other.jumps_.front().get()));
}

// --- jumps -----------------------------------------------------------------------------------------------

CJumpChunk* CBarlineChunk::AddJump(std::unique_ptr<CJumpChunk> jump) {
    if (!jump)
        return nullptr;
    jump->SetBarlineLink(this);
    jumps_.push_back(std::move(jump));
    return jumps_.back().get();
}

// Hands ownership back to the caller with the back link cleared; null when the jump is not held
// here, in which case nothing changes.
std::unique_ptr<CJumpChunk> CBarlineChunk::TakeJump(CJumpChunk* jump) {
    for (auto it = jumps_.begin(); it != jumps_.end(); ++it) {
        if (it->get() != jump)
            continue;
        std::unique_ptr<CJumpChunk> taken = std::move(*it);
        jumps_.erase(it);
        taken->SetBarlineLink(nullptr);
        return taken;
    }
    return nullptr;
}

void CBarlineChunk::DeleteJumpsWithUndo(COperationRecorder& recorder) {
    // Works from a copy of the pointers, since deleting a jump may remove it from jumps_ and upset
    // a loop running over that vector.
    std::vector<CJumpChunk*> jumps;
    for (const auto& j : jumps_)
        jumps.push_back(j.get());
    for (CJumpChunk* j : jumps)
        j->DeleteWithUndo(&recorder, nullptr);
}

CJumpChunk* CBarlineChunk::FindJumpById(int32_t id) const {
    for (const auto& j : jumps_)
        if (j->GetId() == id)
            return j.get();
    return nullptr;
}

CJumpChunk* CBarlineChunk::GetJump(int index) const {
    return index >= 0 && index < GetJumpCount() ? jumps_[size_t(index)].get() : nullptr;
}

CJumpChunk* CBarlineChunk::FindJumpByKind(int kind) const {
    for (const auto& j : jumps_)
        if (j->GetKind() == kind)
            return j.get();
    return nullptr;
}

// Only sets entries, so the caller clears the array first and can gather the kinds of several
// barlines in it. Kinds outside 0 to size - 1 are skipped.
void CBarlineChunk::MarkJumpKinds(uint8_t* flags, int size) const {
    if (!flags)
        return;
    for (const auto& j : jumps_)
        if (j->GetKind() >= 0 && j->GetKind() < size)
            flags[j->GetKind()] = 1;
}

void CBarlineChunk::ClearMarks() {
    Unhighlight();
    for (const auto& j : jumps_)
        j->Unhighlight();
}

void CBarlineChunk::AddJumpHitRects(CHitRectPool* pool, int32_t x, int32_t unit, std::vector<int32_t>& list,
                                    bool lineStart, bool lineEnd) {
    for (const auto& j : jumps_)
        j->AddHitRect(pool, x, unit, list, lineStart, lineEnd);
}

// --- drawing decisions -------------------------------------------------------------------------------------

int CBarlineChunk::GetDrawType(uint32_t entryFlags) const {
    return (entryFlags & kEntryRepeatStart) != 0 ? kLeftRepeat : type_;
}

// Chooses the sign for a type by its place, as a barline between two lines is drawn once at the
// end of the first and once at the start of the next. A double repeat thus shows only its right
// half at the line end. The line start is tested first and wins if both flags are set.
int CBarlineChunk::AppearanceOf(int type, bool lineStart, bool lineEnd) {
    if (type < kSingle || type > kLeftRepeatAfterEnding)
        type = kSingle;
    if (lineStart)
        return barlinekind::BeginsRepeat(type) ? kLeftRepeat : kSingle;
    if (lineEnd) {
        switch (type) {
        // The opening repeat belongs to the music after the break, so the line end shows only what
        // closes the music before it: nothing special here, a double or an ending barline for the
        // two combined types.
        case kLeftRepeat:
            return kSingle;
        case kDoubleRepeat:
            return kRightRepeat;
        case kLeftRepeatAfterDouble:
            return kDouble;
        case kLeftRepeatAfterEnding:
            return kEnding;
        default:
            return type;
        }
    }
    // Inside a line the two combined types look like a plain left repeat; their first half shows
    // only at a line end.
    return type == kLeftRepeatAfterDouble || type == kLeftRepeatAfterEnding ? kLeftRepeat : type;
}

// Returns the number to draw, or -1 for none. A barline with number 5 gives 5 at a line start, but
// -1 at a line end or when it opens an alternative.
int32_t CBarlineChunk::GetDrawnMeasureNumber(uint32_t entryFlags, bool lineStart, bool lineEnd, int mode,
                                             bool numberFirstMeasure) const {
    int32_t m = (entryFlags & kEntryRepeatStart) != 0 ? -1 : measureNumber_;
    // No system before means the first barline of the part, whose number is shown only on request.
    if (!systemBefore_ && !numberFirstMeasure)
        m = -1;
    if (mode == kNumbersNone || (mode == kNumbersEveryStaff && !lineStart))
        return -1;
    if (m <= 0 || lineEnd || altNumber_ != 0)
        return -1;
    return m;
}

int32_t CBarlineChunk::GetDrawnAltNumber(bool lineStart) const {
    return lineStart && barlinekind::BeginsRepeat(type_) ? 0 : altNumber_;
}

// Bit 0 stands for ending 1, so mask 5 (bits 0 and 2) gives " 1. 3.", with a leading space. The
// mask is shifted as unsigned so that bit 31 is not treated as a sign.
std::string CBarlineChunk::VoltaText(int32_t mask) {
    std::string text;
    for (int i = 0; i < 32; ++i)
        if ((uint32_t(mask) >> i) & 1u)
            text += " " + std::to_string(i + 1) + ".";
    return text;
}

// Keeps both neighbours at least one unit wide. With a following system of width 100, a distance
// of 150 becomes 99; with a preceding one of width 100, -120 becomes -99. The sums use 64 bits so
// that a far drag cannot overflow. With a system on one side only, the distance passes unchanged.
int32_t CBarlineChunk::ClampDragDistance(int32_t d) const {
    if (!systemBefore_ || !systemAfter_)
        return d;
    if (int64_t(systemAfter_->GetWidth()) - d <= 0)
        return systemAfter_->GetWidth() - 1;
    if (int64_t(systemBefore_->GetWidth()) + d <= 0)
        return 1 - systemBefore_->GetWidth();
    return d;
}

// --- older files -------------------------------------------------------------------------------------------

void CBarlineChunk::SetPendingIds(int32_t partId, int32_t systemBeforeId, int32_t systemAfterId) {
    // A barline between two lines is named by both: the second call keeps what the first set.
    if (PendingLinks().size() < 3)
        SizeLinkTable();
    auto& rows = PendingLinks();
    // Zero means that the caller does not know this id. One call with system 7 before and a later
    // one with system 9 after leave {7, 9} in the row.
    if (systemBeforeId != 0)
        rows[0][0] = systemBeforeId;
    if (systemAfterId != 0)
        rows[0][1] = systemAfterId;
    if (partId != 0)
        rows[1][0] = partId;
}

// May be called before or after SetPendingIds: whichever comes first sizes the table, and the
// other finds it ready.
void CBarlineChunk::AddPendingJumpId(int32_t id) {
    if (PendingLinks().size() < 3)
        SizeLinkTable();
    PendingLinks()[2].push_back(id);
}

// --- chunk protocol ----------------------------------------------------------------------------------------

void CBarlineChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    // A barline between two lines has an entry on each, and the one at the row start gets no
    // handle, so the line end is the place to drag it.
    if (!pool || !rect || (rect->flags & (kEntryRowStart | kEntryRepeatStart)) != 0)
        return;
    const int32_t index = pool->Take();
    CHandleRecord& h = pool->Get(index);
    h.Attach(rect->value, kHandleHeight, kHandleKind, this,
             (rect->flags & kEntryLineEnd) != 0 ? kSubKindLineEnd : kSubKindInner);
    h.flags = CHandleRecord::kFlagRawX;
    editorHandles.push_back(index);
}

// Tells whether the current tool may pick this barline. The hit area plays no part; only the mode,
// the palette tool and the barline's own marks count.
bool CBarlineChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if ((flags & symfilter::kPickAlways) != 0)
        return true;
    // Deleting a barline means joining its two systems, so it needs one on each side. The
    // alternative tools match only a barline that has the mark they would remove.
    if ((modeWord & symfilter::kModeDelete) != 0) {
        if ((paletteId == 0 || (paletteId >= kBarlinePaletteId && paletteId <= kLastBarlineTypeId)) &&
            systemBefore_ && systemAfter_)
            return true;
        if (paletteId == kAltStartPaletteId && altNumber_ != 0)
            return true;
        if (paletteId == kAltEndPaletteId && altEnd_)
            return true;
    }
    if ((modeWord & symfilter::kModeInsert) != 0 &&
        ((paletteId >= kBarlinePaletteId && paletteId <= kLastBarlineToolId) || paletteId == kDaCapoToolId ||
         paletteId == kDalSegnoToolId))
        return true;
    if ((modeWord & (symfilter::kModePaste | symfilter::kModePasteReplace | symfilter::kModeProperties)) != 0)
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

int CBarlineChunk::GetSymbolId(CHitRect*) const {
    switch (type_) {
    case kSingle:
    case kDouble:
    case kEnding:
    case kLeftRepeat:
    case kRightRepeat:
    case kDoubleRepeat:
        // Relies on these types being numbered from 1 in the order of the palette: type 1 gives
        // kBarlinePaletteId itself, type 2 the next id.
        return kBarlinePaletteId + type_ - 1;
    case kLeftRepeatAfterDouble:
    case kLeftRepeatAfterEnding:
        // The combined types have no palette tool of their own and report the left repeat they
        // contain.
        return kLeftRepeatPaletteId;
    default:
        return kBarlinePaletteId;
    }
}

// Looks through the barline's hit areas for the one at a row start and returns its block. The
// first such area with a row decides, and block is null whenever the result is false.
bool CBarlineChunk::FindLineStartBlock(CSystemBlock*& block) const {
    block = nullptr;
    CHitRectPool* pool = HitRectPool();
    if (!pool)
        return false;
    for (int32_t index : HitRectIndexes()) {
        const CHitRect* rect = pool->Find(index);
        if (rect && (rect->flags & kEntryRowStart) && rect->row) {
            block = rect->row->GetBlock();
            return block != nullptr;
        }
    }
    return false;
}

void CBarlineChunk::Drag(CHandleRecord* handle, int32_t x, int32_t, COperationRecorder* recorder) {
    if (!handle || !recorder)
        return;
    CHitRect* rect = FindHitRect(handle->row);
    if (!rect)
        return;
    // The line's later systems first agree with the parameters the line takes from its first one.
    CSystemBlock* block = handle->row ? handle->row->GetBlock() : nullptr;
    if (block)
        block->CopyParamsFromFollowing(*recorder);
    // The distance is measured from the barline's drawn place in the hit area, so a repeated call
    // works from the position given there.
    const int32_t d = ClampDragDistance(x - rect->value);
    switch (handle->subKind) {
    case kSubKindLineEnd:
        // The line's end moves by d: every system of the line grows in proportion.
        if (block) {
            int64_t width = 0;
            for (const CBlockSystemEntry& e : block->Entries())
                width += e.system->GetWidth();
            if (width > 0)
                block->ScaleSystemWidths(*recorder, double(width + d) / double(width));
        }
        break;
    // What one system gains the other loses, so the line keeps its length: widths 200 and 300 with
    // d = 20 become 220 and 280. The case falls through to resize the second system.
    case kSubKindInner:
        if (systemBefore_)
            systemBefore_->Resize(*recorder, systemBefore_->GetWidth() + d);
        [[fallthrough]];
    case kSubKindMoveAfter:
        if (systemAfter_)
            systemAfter_->Resize(*recorder, systemAfter_->GetWidth() - d);
        break;
    default:
        break;
    }
    CScore* score = part_ ? part_->GetScore() : nullptr;
    // Moving a barline by hand departs from the scanned layout, so that mark is cleared in the
    // same recorder and comes back with undo.
    if (score && score->HasScannedLayout())
        score->ChangeParam(*recorder, CScore::kParamScannedLayout, 0);
}

void CBarlineChunk::PasteProperties(CBarlineChunk& target, COperationRecorder& recorder) const {
    target.SetParamWithUndo(recorder, kParamType, type_);
    target.SetAltRepeatEndWithUndo(recorder, altEnd_);
    target.SetAltRepeatNumberWithUndo(recorder, altNumber_);
    for (const auto& j : jumps_)
        j->PasteOnto(&target, recorder);
}

// Records the operations directly instead of calling the SetAltRepeat methods, so NormalizeType
// does not run and the type stays. Through those methods, clearing the end flag while the number
// is still set would turn the barline into a single one. Values already at their default record
// nothing.
void CBarlineChunk::ClearRepeatMarksWithUndo(COperationRecorder& recorder) {
    DeleteJumpsWithUndo(recorder);
    if (altEnd_)
        recorder.Execute(std::make_unique<COpBarlineAltRepeatEnd>(this, false));
    if (altNumber_ != 0)
        recorder.Execute(std::make_unique<COpBarlineAltRepeatNum>(this, 0));
    if (repeatCount_ != kDefaultRepeatCount)
        SetParamWithUndo(recorder, kParamRepeatCount, kDefaultRepeatCount);
}

// Joins the two systems into the first one and removes this barline. Without a system on both
// sides it returns false and records nothing.
bool CBarlineChunk::MergeSystems(COperationRecorder& recorder, bool keepPositions) {
    CSystem* before = systemBefore_;
    CSystem* after = systemAfter_;
    if (!before || !after)
        return false;
    ClearRepeatMarksWithUndo(recorder);
    // Both widths are read before the join can change either system, and the sum is held in 64
    // bits and capped at INT32_MAX for Resize.
    const int64_t width = int64_t(before->GetLayoutWidth()) + after->GetLayoutWidth();
    before->JoinWithUndo(after, recorder, keepPositions);
    before->Resize(recorder, static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)));
    // Takes this barline with it.
    after->Delete(recorder, true);
    return true;
}

// Brings marks, break mode and visibility back to their defaults but keeps the type, the systems
// and the part.
void CBarlineChunk::ResetWithUndo(COperationRecorder& recorder) {
    ClearRepeatMarksWithUndo(recorder);
    if (breakMode_ != kBreakDefault)
        SetParamWithUndo(recorder, kParamBreakMode, kBreakDefault);
    if (IsHidden())
        SetParamWithUndo(recorder, kParamHidden, 0);
}

// --- ZAZ ---------------------------------------------------------------------------------------------------

void CBarlineChunk::SizeLinkTable() {
    PendingLinks().assign(3, {});
    PendingLinks()[0] = {0, 0};
    PendingLinks()[1] = {0};
}

// Reads the fields in the order WriteZazBody writes them; a new field must go into both at the
// same place. The pointers stay unset until ResolveLink sees the objects.
void CBarlineChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    auto& rows = PendingLinks();
    type_ = reader.ReadI32();
    rows[0][0] = reader.ReadI32();
    rows[0][1] = reader.ReadI32();
    rows[1][0] = reader.ReadI32();
    ReadLinkRow(reader, 2);
    altNumber_ = reader.ReadI32();
    altEnd_ = reader.ReadByte() != 0;
    // Files older than kVersionWithRepeatCount have no such byte; reading one would shift every
    // field after it.
    repeatCount_ = reader.Version() >= kVersionWithRepeatCount ? reader.ReadByte() : kDefaultRepeatCount;
    breakMode_ = reader.ReadByte();
    SetHidden(reader.ReadByte() != 0);
}

// Called with one loaded object at a time and takes it only if its id stands in the matching row.
// The two system slots are tested separately, since an object can fill either.
void CBarlineChunk::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    if (rows.size() < 3)
        return;
    const int32_t id = object->GetId();
    if (object->GetTag() == kTagSystem) {
        if (rows[0].size() > 0 && rows[0][0] == id)
            systemBefore_ = static_cast<CSystem*>(object);
        if (rows[0].size() > 1 && rows[0][1] == id)
            systemAfter_ = static_cast<CSystem*>(object);
    } else if (object->GetTag() == kTagPart) {
        if (!rows[1].empty() && rows[1][0] == id)
            part_ = static_cast<CPart*>(object);
    } else if (object->GetTag() == kTagJump) {
        auto* jump = dynamic_cast<CJumpChunk*>(object);
        if (!jump || std::find(rows[2].begin(), rows[2].end(), id) == rows[2].end())
            return;
        // A jump that another barline took already stays with that one.
        if (jump->GetBarline() && jump->GetBarline() != this)
            return;
        // The same jump may be offered twice. A second unique_ptr to it would destroy it twice, so
        // a jump already held is left as it is.
        for (const auto& j : jumps_)
            if (j.get() == jump)
                return;
        jump->SetBarlineLink(this);
        // From here on the barline owns the jump, which arrived as a plain pointer.
        jumps_.emplace_back(jump);
    }
}

// The jumps go into the list ahead of the barline that owns them.
void CBarlineChunk::AddToList(CScoreObjectList& list) {
    for (const auto& j : jumps_)
        j->AddToList(list);
    list.push_back(this);
}

void CBarlineChunk::AbandonLoad() {
    // The load owns the jumps it read; give them back without destroying them.
    for (auto& j : jumps_) {
        // The back link is cleared before the release, so no jump keeps pointing to a barline that
        // may be gone soon. The destructor then finds an empty list.
        j->SetBarlineLink(nullptr);
        (void)j.release();
    }
    jumps_.clear();
}

// Links are written as ids, with 0 for a missing system or part, and the jumps only as a list of
// ids. Repeat count and break mode keep just their low byte, as ReadBody reads one byte for each.
void CBarlineChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(static_cast<uint32_t>(type_), 4);
    writer.WriteInt(static_cast<uint32_t>(systemBefore_ ? systemBefore_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(systemAfter_ ? systemAfter_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(part_ ? part_->GetId() : 0), 4);
    std::vector<uint32_t> ids;
    for (const auto& j : jumps_)
        ids.push_back(static_cast<uint32_t>(j->GetId()));
    writer.WriteIdList(ids);
    writer.WriteInt(static_cast<uint32_t>(altNumber_), 4);
    writer.WriteInt(altEnd_ ? 1 : 0, 1);
    writer.WriteInt(static_cast<uint32_t>(repeatCount_) & 0xFF, 1);
    writer.WriteInt(static_cast<uint32_t>(breakMode_) & 0xFF, 1);
    writer.WriteInt(HiddenByte(), 1);
}

// Writes the full records of the jumps, which the body names only by id; ResolveLink joins the two
// again on loading.
void CBarlineChunk::WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const {
    for (const auto& j : jumps_)
        j->WriteZaz(writer, selectionOnly);
}
