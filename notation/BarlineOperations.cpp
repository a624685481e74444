/*
 * Undoable edits of barlines and of the jump signs on them. An operation keeps ids and old and new
 * values instead of pointers, because a sign can be destroyed and made again between two runs.
 * Execute therefore looks its target up afresh and returns false, changing nothing, when the
 * target is not found. Constructors read the old value from the live object, so an operation has
 * to be built before the change it describes. Insertion and deletion of a sign are each other's
 * inverse.
 */
#include "notation/BarlineOperations.h"

#include "notation/BarlineChunk.h"
#include "notation/JumpChunk.h"
#include "score/Part.h"
#include "score/System.h"

namespace {

// The system before is preferred to the one after; the barline's own part pointer counts only when
// it has no system at all.
CPart* PartOfBarline(const CBarlineChunk* barline) {
    if (!barline)
        return nullptr;
    if (CSystem* s = barline->GetSystemBefore() ? barline->GetSystemBefore() : barline->GetSystemAfter())
        return s->GetPart();
    return barline->GetPart();
}

void Renumber(CBarlineChunk* barline) {
    if (CPart* part = PartOfBarline(barline))
        part->NumberMeasures();
}

} // namespace

void CBarlineAtomOperation::SetPathFromBarline(CBarlineChunk* barline, CJumpChunk* jump) {
    SetPathFromPart(PartOfBarline(barline));
    SetLevelId(kChunk1, barline ? barline->GetId() : 0);
    SetLevelId(kChunk2, jump ? jump->GetId() : 0);
    // Reset after the level ids are set: FindBarline and FindJump read those ids themselves,
    // through the part.
    depth = 0;
}

CBarlineChunk* CBarlineAtomOperation::FindBarline() {
    // The levels must be resolved before GetObject is asked for the part.
    if (!EnsureResolved())
        return nullptr;
    auto* part = static_cast<CPart*>(GetObject(kPart));
    return part ? part->FindBarlineChunk(ids[kChunk1]) : nullptr;
}

CJumpChunk* CBarlineAtomOperation::FindJump() {
    CBarlineChunk* barline = FindBarline();
    return barline ? barline->FindJumpById(ids[kChunk2]) : nullptr;
}

COpBarlineAltRepeatEnd::COpBarlineAltRepeatEnd(CBarlineChunk* barline, bool value) {
    SetPathFromBarline(barline);
    newValue = value;
    oldValue = barline && barline->GetAltEnd();
}

bool COpBarlineAltRepeatEnd::Execute() {
    CBarlineChunk* barline = FindBarline();
    if (!barline)
        return false;
    barline->SetAltEnd(newValue);
    // The inverse is an operation of the same class, so undo renumbers the part's measures as
    // well.
    Renumber(barline);
    return true;
}

COpBarlineAltRepeatNum::COpBarlineAltRepeatNum(CBarlineChunk* barline, int32_t value) {
    SetPathFromBarline(barline);
    newValue = value;
    oldValue = barline ? barline->GetAltNumber() : 0;
}

bool COpBarlineAltRepeatNum::Execute() {
    CBarlineChunk* barline = FindBarline();
    if (!barline)
        return false;
    barline->SetAltNumber(newValue);
    Renumber(barline);
    return true;
}

COpBarlineParam::COpBarlineParam(CBarlineChunk* barline, int code, int32_t value) {
    SetPathFromBarline(barline);
    this->code = code;
    newValue = value;
    oldValue = barline ? barline->GetParam(code) : 0;
}

bool COpBarlineParam::Execute() {
    CBarlineChunk* barline = FindBarline();
    if (!barline)
        return false;
    barline->SetParam(code, newValue);
    return true;
}

COpHideJumpSymbol::COpHideJumpSymbol(CJumpChunk* jump, bool hidden) {
    SetPathFromBarline(jump ? jump->GetBarline() : nullptr, jump);
    newValue = hidden;
    oldValue = jump && jump->IsHidden();
}

bool COpHideJumpSymbol::Execute() {
    CJumpChunk* jump = FindJump();
    if (!jump)
        return false;
    jump->SetHidden(newValue);
    return true;
}

COpJumpSymbolPos::COpJumpSymbolPos() {
    // Set in the default constructor, to which the other one delegates, so that both ways of
    // building the operation get the key.
    mergeKey = kMergeKeyPoint;
}

COpJumpSymbolPos::COpJumpSymbolPos(CJumpChunk* jump, int32_t newX, int32_t newY) : COpJumpSymbolPos() {
    SetPathFromBarline(jump ? jump->GetBarline() : nullptr, jump);
    newValue = {newX, newY};
    if (jump)
        oldValue = {jump->GetOffset(), jump->GetHeight()};
}

bool COpJumpSymbolPos::Execute() {
    CJumpChunk* jump = FindJump();
    if (!jump)
        return false;
    jump->SetOffset(newValue.x);
    jump->SetHeight(newValue.y);
    return true;
}

// The next move must start where this one ended: (0,0) to (5,2) accepts (5,2) to (9,2), but not a
// move that starts at (6,2).
bool COpJumpSymbolPos::CanMerge(const COperation& next) const {
    auto* other = dynamic_cast<const COpJumpSymbolPos*>(&next);
    return other && IsSameTarget(*other) && other->oldValue == newValue;
}

std::optional<size_t> COpJumpSymbolPos::MergeBucket() const {
    return TargetMergeBucket(typeid(COpJumpSymbolPos), 0);
}

bool COpJumpSymbolPos::Merge(std::unique_ptr<COperation>& next) {
    auto* other = dynamic_cast<COpJumpSymbolPos*>(next.get());
    if (!other)
        return false;
    // The old value stays, so one undo goes back to the start of the whole drag: the merged pair
    // reads (0,0) to (9,2).
    newValue = other->newValue;
    next.reset();
    return true;
}

COpJumpSymbolIns::COpJumpSymbolIns(CBarlineChunk* barline, int32_t jumpId, int kind)
    : jumpId(jumpId), kind(kind) {
    SetPathFromBarline(barline);
}

bool COpJumpSymbolIns::Execute() {
    CBarlineChunk* barline = FindBarline();
    // A second jump with the same id is refused, as lookups go by id.
    if (!barline || barline->FindJumpById(jumpId))
        return false;
    // The jump is rebuilt from id and kind alone; offset, height and hidden flag are not carried
    // by this operation.
    CJumpChunk::SetBarline(std::make_unique<CJumpChunk>(jumpId, kind), barline);
    return true;
}

std::unique_ptr<COperation> COpJumpSymbolIns::CreateInverse() {
    auto inverse = std::make_unique<COpJumpSymbolDel>();
    CopyPathTo(*inverse);
    // The deletion finds its jump through the second chunk level, which the insertion leaves at 0.
    inverse->SetLevelId(kChunk2, jumpId);
    inverse->jumpId = jumpId;
    inverse->kind = kind;
    return inverse;
}

COpJumpSymbolDel::COpJumpSymbolDel(CJumpChunk* jump) {
    SetPathFromBarline(jump ? jump->GetBarline() : nullptr, jump);
    if (jump) {
        jumpId = jump->GetId();
        kind = jump->GetKind();
    }
}

bool COpJumpSymbolDel::Execute() {
    CBarlineChunk* barline = FindBarline();
    CJumpChunk* jump = barline ? barline->FindJumpById(ids[kChunk2]) : nullptr;
    if (!jump)
        return false;
    // TakeJump hands over the ownership and the reset destroys the jump, so pointers to it end
    // here.
    barline->TakeJump(jump).reset();
    return true;
}

std::unique_ptr<COperation> COpJumpSymbolDel::CreateInverse() {
    auto inverse = std::make_unique<COpJumpSymbolIns>();
    CopyPathTo(*inverse);
    inverse->SetLevelId(kChunk2, 0);
    inverse->jumpId = jumpId;
    inverse->kind = kind;
    return inverse;
}
