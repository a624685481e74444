/*
 * Places a jump mark, a text such as "D.C." or a sign, at an offset from the barline that holds
 * it. The kind indexes one table that supplies both text and palette id. Edits run as operations
 * through the recorder, and pasting and deleting combine several of them into one step. On
 * loading, ReadBody keeps only the barline's id as a pending link, and ResolveLink later hands the
 * jump to that barline.
 */
#include "notation/JumpChunk.h"

#include "notation/BarlineChunk.h"
#include "notation/BarlineOperations.h"
#include "notation/SymbolFilters.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// The palette ids do not follow the order of the kinds (kind 2 is 16464, kind 3 is 16463), so they
// are looked up and not computed. A null text marks a kind that has no wording here.
struct JumpKindInfo {
    int paletteId;
    const char* text;
};

// Indexed by kind - 1.
constexpr JumpKindInfo kJumpKinds[] = {
    {16462, "d.c. al coda"}, {16464, "d.s. al coda"}, {16463, "d.c. al fine"}, {16465, "d.c. al segno"},
    {16466, "Fine"},         {16467, nullptr},        {16470, "d.s. al fine"}, {16471, nullptr},
    {16472, nullptr},        {16473, nullptr},        {16559, "D.C."},         {16560, "D.S."},
};
constexpr int kKindCount = int(sizeof kJumpKinds / sizeof kJumpKinds[0]);

// The jump's handle: kind 3, sub-kind 0, dragged with the raw x.
constexpr int32_t kHandleKind = 3;
constexpr int32_t kHandleSubKind = 0;
// The hit area reaches four steps above the height word and one below.
constexpr int32_t kHitAbove = 1024;
constexpr int32_t kHitBelow = 256;

constexpr int32_t kCaptionInsertJump = 44083;
constexpr int32_t kCaptionDeleteJump = 44084;
constexpr int32_t kCaptionChunkVisibility = 44115;

// The first test relies on the numbering: every kind from kDaCapoAlCoda to kFine counts as text.
bool IsTextKind(int kind) {
    return (kind >= CJumpChunk::kDaCapoAlCoda && kind <= CJumpChunk::kFine) ||
           kind == CJumpChunk::kDalSegnoAlFine || kind == CJumpChunk::kToCoda ||
           kind == CJumpChunk::kDaCapo || kind == CJumpChunk::kDalSegno;
}

} // namespace

CJumpChunk::CJumpChunk(int32_t id, int kind) : CChunk(kTagJump, id), kind_(kind) {}

CJumpChunk::~CJumpChunk() = default;

// Null means either a kind outside the table or one without a text, so callers must test the
// result.
const char* CJumpChunk::TextOf(int kind) {
    return kind >= 1 && kind <= kKindCount ? kJumpKinds[kind - 1].text : nullptr;
}

// The jump is taken by value, so without a barline it is destroyed on return.
CJumpChunk* CJumpChunk::SetBarline(std::unique_ptr<CJumpChunk> jump, CBarlineChunk* barline) {
    return barline ? barline->AddJump(std::move(jump)) : nullptr;
}

// Also runs inside the steps that PasteOnto and DeleteWithUndo have already opened, so its Begin
// and End may be nested.
void CJumpChunk::SetHiddenWithUndo(COperationRecorder& recorder, bool hidden) {
    recorder.Begin(kCaptionChunkVisibility);
    recorder.Execute(std::make_unique<COpHideJumpSymbol>(this, hidden));
    recorder.End();
}

// Opens no step of its own, unlike SetHiddenWithUndo; grouping is left to the caller.
void CJumpChunk::SetPositionWithUndo(COperationRecorder& recorder, int32_t offset, int32_t height) {
    recorder.Execute(std::make_unique<COpJumpSymbolPos>(this, offset, height));
}

void CJumpChunk::PasteOnto(CBarlineChunk* barline, COperationRecorder& recorder) const {
    if (!barline)
        return;
    recorder.Begin(kCaptionInsertJump);
    // The insertion operation makes the copy itself, so the id is drawn beforehand and used to
    // find the new jump. The operation carries only the kind; visibility follows as a second
    // operation when it differs.
    const int32_t id = recorder.NextObjectId();
    if (recorder.Execute(std::make_unique<COpJumpSymbolIns>(barline, id, kind_)))
        if (CJumpChunk* copy = barline->FindJumpById(id); copy && copy->IsHidden() != IsHidden())
            copy->SetHiddenWithUndo(recorder, IsHidden());
    recorder.End();
}

void CJumpChunk::AddHitRect(CHitRectPool* pool, int32_t barlineX, int32_t unit, std::vector<int32_t>& list,
                            bool lineStart, bool lineEnd) {
    if (!pool)
        return;
    // Texts give no hit area at the start of a line, and the segno and coda signs none at its end,
    // so a barline handled at both places yields such a jump once.
    if (lineStart && IsTextKind(kind_))
        return;
    if (lineEnd && (kind_ == kSegno || kind_ == kCoda))
        return;
    const int32_t c = barlineX + offset_;
    int32_t left = c - unit;
    int32_t right = c + unit;
    // The long texts reach mostly to the left of the anchor: with c = 1000 and a unit of 10, "d.c.
    // al coda" spans 910 to 1010. Kinds not listed keep one unit on either side.
    switch (kind_) {
    case kDaCapoAlCoda:
    case kDalSegnoAlCoda:
    case kDaCapoAlFine:
    case kDaCapoAlSegno:
    case kDalSegnoAlFine:
        left = c - 9 * unit;
        break;
    case kFine:
    case kDaCapo:
    case kDalSegno:
        left = c - 2 * unit;
        right = c + 2 * unit;
        break;
    case kToCoda:
        left = c - 7 * unit;
        right = c + 3 * unit;
        break;
    default:
        break;
    }
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, left, height_ + kHitAbove, right, height_ - kHitBelow, c);
    list.push_back(index);
}

// Fills the same slot as ReadBody, so ResolveLink can attach a jump that was not read from a file.
// The table must be sized first for row 0 to exist.
void CJumpChunk::SetPendingBarlineId(int32_t id) {
    SizeLinkTable();
    PendingLinks()[0] = {id};
}

void CJumpChunk::Drag(CHandleRecord* handle, int32_t x, int32_t, COperationRecorder* recorder) {
    if (!handle || !recorder)
        return;
    // Only the distance moved counts: offset 100 with the handle at 500 and the pointer at 530
    // gives 130. The vertical movement is ignored.
    SetPositionWithUndo(*recorder, offset_ + x - handle->x, height_);
}

void CJumpChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (!pool || !rect)
        return;
    const int32_t index = pool->Take();
    CHandleRecord& h = pool->Get(index);
    h.Attach(rect->value, height_, kHandleKind, this, kHandleSubKind);
    h.flags = CHandleRecord::kFlagRawX;
    editorHandles.push_back(index);
}

bool CJumpChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    if (!recorder || !barline_)
        return false;
    recorder->Begin(kCaptionDeleteJump);
    // Undo re-creates the jump from its kind; these give back where it stood and how it looked.
    recorder->Execute(std::make_unique<COpJumpSymbolPos>(this, offset_, height_));
    // Showing a hidden jump first records an operation whose undo hides it again. Undo runs
    // backwards, so the jump is re-created before its visibility and position are restored; both
    // must therefore be recorded ahead of the deletion.
    SetHiddenWithUndo(*recorder, false);
    recorder->Execute(std::make_unique<COpJumpSymbolDel>(this));
    recorder->End();
    return true;
}

bool CJumpChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if ((flags & symfilter::kPickAlways) != 0)
        return true;
    const bool jumpTool = (paletteId >= 16462 && paletteId <= 16467) ||
                          (paletteId >= 16470 && paletteId <= 16472) || paletteId == 16559 ||
                          paletteId == 16560;
    // The jump's own kind is not compared: in delete mode, any of these jump tools, or no tool at
    // all, picks any jump.
    if ((modeWord & symfilter::kModeDelete) != 0 && (paletteId == 0 || jumpTool))
        return true;
    return symfilter::HiddenInsert(modeWord, paletteId);
}

// ReadBody accepts any byte as the kind, so values such as 0 or 13 reach this point and take the
// default id.
int CJumpChunk::GetSymbolId(CHitRect*) const {
    return kind_ >= 1 && kind_ <= kKindCount ? kJumpKinds[kind_ - 1].paletteId : kDefaultPaletteId;
}

// The order and widths must match WriteZazBody: kind 1 byte, barline id 4, offset 4, height 4,
// hidden 1.
void CJumpChunk::ReadBody(CZazReader& reader) {
    SizeLinkTable();
    kind_ = reader.ReadByte();
    PendingLinks()[0] = {reader.ReadI32()};
    offset_ = reader.ReadI32();
    height_ = reader.ReadI32();
    SetHidden(reader.ReadByte() != 0);
}

void CJumpChunk::ResolveLink(CScoreObject* object) {
    const CLinkRowsView rows = LinkRows();
    if (object->GetTag() != kTagBarline || rows.empty() || rows[0].empty() || rows[0][0] != object->GetId())
        return;
    // The barline that lists the jump takes it; one that does not list it leaves it out of the tree.
    auto* barline = static_cast<CBarlineChunk*>(object);
    // Row 2 of the barline's links lists its jumps, hence the need for three rows. A jump that
    // already has a barline is not handed over again.
    if (!barline_ && barline->LinkRows().size() >= 3) {
        const CLinkRowView ids = barline->LinkRows()[2];
        if (std::find(ids.begin(), ids.end(), GetId()) != ids.end())
            barline->ResolveLink(this);
    }
}

void CJumpChunk::WriteZazBody(CZazWriter& writer, bool) const {
    writer.WriteInt(static_cast<uint32_t>(kind_) & 0xFF, 1);
    // A jump without a barline stores id 0.
    writer.WriteInt(static_cast<uint32_t>(barline_ ? barline_->GetId() : 0), 4);
    writer.WriteInt(static_cast<uint32_t>(offset_), 4);
    writer.WriteInt(static_cast<uint32_t>(height_), 4);
    writer.WriteInt(HiddenByte(), 1);
}
