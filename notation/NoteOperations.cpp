/*
 * Performs edits on the vertical events, stems, rests and noteheads of a score in a form that can
 * be undone. An operation stores its target as a path of ids and keeps what is needed to go back.
 * Value changes record the new and old value through Init and write a value in Apply. Structural
 * operations resolve the path in Execute, act on the object found at their level, and build the
 * opposite operation in CreateInverse: insertion and deletion invert each other, while moves and
 * reorderings invert to their own class. Once an object has been deleted or moved, the resolved
 * mark is cleared so that the next run looks the path up by id again.
 */
#include "notation/NoteOperations.h"

#include "score/Measure.h"
#include "score/Score.h"
#include "score/ScoreMidiModel.h"
#include "score/Tags.h"

namespace {

// Both values deduce the same Value type, so a call whose new and old value differ in type does
// not compile; the null fallbacks in the constructors must therefore match the getter's type.
template <class Op, class Value> void Init(Op& op, int code, const Value& newValue, const Value& oldValue) {
    op.code = code;
    op.newValue = newValue;
    op.oldValue = oldValue;
}

// The comparison in COpStemHeight is strict, so code 2 still counts as stemless and code 3 is the
// first whose length is read.
constexpr int kLastStemlessCode = 2;

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Workers

bool CreateDurationChunk(CVerticalEventChunk* event, int& voiceSlot, int restFlag, int durationKind,
                         int32_t id) {
    // voiceSlot goes in as the wanted slot and comes out as the slot taken. It is written on
    // success only, so after a failure the caller still holds its own value.
    if (event == nullptr)
        return false;
    std::unique_ptr<CDurationChunk> chunk;
    if (restFlag == 0)
        chunk = std::make_unique<CStemChunk>(id, durationKind, 0);
    else if (restFlag == 1)
        chunk = std::make_unique<CRestChunk>(id, durationKind, 0);
    else
        return false;
    // The slot is set before the chunk is attached, so that the event sees the wanted slot when it
    // decides whether to accept the chunk.
    chunk->SetVoiceSlot(voiceSlot);
    CDurationChunk* raw = chunk.release();
    // On success the event owns the chunk; a refused chunk is ours to drop.
    if (!raw->SetVerticalEvent(event)) {
        delete raw;
        return false;
    }
    // Read back from the chunk, because the slot it ends up in may differ from the one asked for.
    voiceSlot = raw->GetVoiceSlot();
    return true;
}

bool RemoveDurationChunk(CDurationChunk* chunk) {
    return chunk != nullptr && chunk->DetachFromVerticalEvent(true);
}

bool SetDurationChunkProperty(CDurationChunk* chunk, int code, int32_t value) {
    if (chunk == nullptr)
        return false;
    chunk->SetParam(code, value);
    return true;
}

bool SetStemHeight(CStemChunk* stem, int32_t length) {
    if (stem == nullptr)
        return false;
    stem->SetStemLength(length);
    // A new length can change how the voices of the event fit together, so they are laid out
    // again. A stem that belongs to no event just stores the length.
    if (CVerticalEventChunk* event = stem->GetVerticalEvent())
        event->LayoutVoices();
    return true;
}

bool AddNoteHead(CStemChunk* stem, int32_t id, int32_t heightWord) {
    return stem != nullptr && stem->AddNewNoteHead(id, heightWord) != nullptr;
}

bool DeleteNoteHead(CNoteChunk* head) {
    if (head == nullptr)
        return false;
    // The head's MIDI note goes with it: once the head is gone the note is linked to nothing, and the
    // measure's next conversion clears only what is still linked.
    CStemChunk* stem = head->GetStem();
    // Each step up from the head may yield null. The MIDI deletion is then skipped, but the head
    // is still removed and the result is true.
    CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    CScore* score = measure ? measure->GetScore() : nullptr;
    if (IScoreMidiModel* midi = score ? score->GetMidi() : nullptr)
        if (CMidiSyncObject* note = head->GetMidiObject())
            midi->DeleteLinkedEvent(note);
    head->RemoveAndDelete();
    return true;
}

bool SetNoteHeadParam(CNoteChunk* head, int code, int32_t value) {
    if (head == nullptr)
        return false;
    head->SetParam(code, value);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Paths

void SetPathFromEvent(CScoreAtomOperation& op, CVerticalEventChunk* event) {
    // A null event still gives a path, with null passed at the measure and event levels. The
    // deeper builders rely on this and pass null upwards in the same way.
    op.SetPathFromMeasure(event ? event->GetMeasure() : nullptr);
    op.SetLevel(CScoreAtomOperation::kChunk1, event);
    op.SetDepth(1);
}

void SetPathFromDuration(CScoreAtomOperation& op, CDurationChunk* chunk) {
    // The shallower builder has to run first, because it sets its own smaller depth. For a
    // notehead the depth goes 1, 2, 3 as the calls return, and the last value stands.
    SetPathFromEvent(op, chunk ? chunk->GetVerticalEvent() : nullptr);
    op.SetLevel(CScoreAtomOperation::kChunk2, chunk);
    op.SetDepth(2);
}

void SetPathFromNotehead(CScoreAtomOperation& op, CNoteChunk* head) {
    SetPathFromDuration(op, head ? head->GetStem() : nullptr);
    op.SetLevel(CScoreAtomOperation::kChunk3, head);
    op.SetDepth(3);
}

// ---------------------------------------------------------------------------------------------------------
// Value changes

COpDurationChunkPermanentVoice::COpDurationChunkPermanentVoice(CDurationChunk* chunk, int32_t voice) {
    SetPathFromDuration(*this, chunk);
    Init(*this, 0, voice, chunk ? chunk->GetPermanentVoice() : -1);
}
void COpDurationChunkPermanentVoice::Apply(CDurationChunk& chunk, int32_t voice) {
    chunk.SetPermanentVoice(voice);
}

COpDurationChunkVoice::COpDurationChunkVoice(CDurationChunk* chunk, int32_t slot) {
    SetPathFromDuration(*this, chunk);
    Init(*this, 0, slot, chunk ? chunk->GetVoiceSlot() : 0);
}
void COpDurationChunkVoice::Apply(CDurationChunk& chunk, int32_t slot) {
    // A chunk attached to no event is left as it is. The move also receives the recorded oldValue,
    // so this method depends on the state of the operation and not on its arguments alone.
    if (CVerticalEventChunk* event = chunk.GetVerticalEvent())
        event->MoveToVoiceSlot(&chunk, slot, oldValue);
}

COpHideDurationChunk::COpHideDurationChunk(CDurationChunk* chunk, bool hidden) {
    SetPathFromDuration(*this, chunk);
    Init(*this, 0, hidden, chunk ? chunk->IsHidden() : false);
}
void COpHideDurationChunk::Apply(CDurationChunk& chunk, bool hidden) {
    chunk.SetHidden(hidden);
}

COpStemArticulationChg::COpStemArticulationChg(CStemChunk* stem, const CArticulationRecord& record) {
    SetPathFromDuration(*this, stem);
    Init(*this, 0, record, stem ? stem->GetArticulations() : CArticulationRecord());
}
void COpStemArticulationChg::Apply(CStemChunk& stem, const CArticulationRecord& record) {
    stem.SetArticulations(record);
}

// Delegates to the default constructor because that is where mergeKey is set; COpNoteHeadParam and
// COpRestBasePitch do the same.
COpStemHeight::COpStemHeight(CStemChunk* stem, int32_t length) : COpStemHeight() {
    SetPathFromDuration(*this, stem);
    // Breves and whole notes have no stem to measure.
    const int32_t old = stem && stem->GetNoteValue() > kLastStemlessCode ? stem->GetStemLength() : 0;
    Init(*this, 0, length, old);
}
void COpStemHeight::Apply(CStemChunk& stem, int32_t length) {
    SetStemHeight(&stem, length);
}

COpStemParamChg::COpStemParamChg(CDurationChunk* chunk, int code, int32_t value) {
    SetPathFromDuration(*this, chunk);
    // The same code selects the parameter read here and the one written in Apply, so old and new
    // value refer to one property.
    Init(*this, code, value, chunk ? chunk->GetParam(code) : 0);
}
void COpStemParamChg::Apply(CDurationChunk& chunk, int32_t value) {
    SetDurationChunkProperty(&chunk, code, value);
}

COpNoteHeadParam::COpNoteHeadParam(CNoteChunk* head, int code, int32_t value) : COpNoteHeadParam() {
    SetPathFromNotehead(*this, head);
    Init(*this, code, value, head ? head->GetParam(code) : 0);
}
void COpNoteHeadParam::Apply(CNoteChunk& head, int32_t value) {
    SetNoteHeadParam(&head, code, value);
}

COpVeGrace::COpVeGrace(CVerticalEventChunk* event, bool grace) {
    SetPathFromEvent(*this, event);
    Init(*this, 0, grace, event ? event->IsGrace() : false);
}
void COpVeGrace::Apply(CVerticalEventChunk& event, bool grace) {
    event.SetGrace(grace);
}

COpVeLyric::COpVeLyric(CVerticalEventChunk* event, int verse, const CLyricSyllable& syllable) {
    SetPathFromEvent(*this, event);
    // The verse is stored as the operation's code, and Apply hands it back to the event to write
    // the syllable of that same verse.
    Init(*this, verse, syllable, event ? event->GetSyllable(verse) : CLyricSyllable());
}
void COpVeLyric::Apply(CVerticalEventChunk& event, const CLyricSyllable& syllable) {
    event.SetSyllable(syllable, code);
}

// ---------------------------------------------------------------------------------------------------------
// Structure

COpVeReorderVoices::COpVeReorderVoices(CVerticalEventChunk* event, const std::array<int, 4>& order)
    : permutation(order) {
    SetPathFromEvent(*this, event);
}

bool COpVeReorderVoices::Execute() {
    if (!EnsureResolved())
        return false;
    // The cast is unchecked: it relies on the path builders having put an event at kChunk1. The
    // other Execute methods depend on their levels in the same way.
    auto* event = static_cast<CVerticalEventChunk*>(GetObject(kChunk1));
    if (event == nullptr)
        return false;
    event->SetVoiceOrder(permutation);
    return true;
}

std::unique_ptr<COperation> COpVeReorderVoices::CreateInverse() {
    auto inverse = std::make_unique<COpVeReorderVoices>();
    CopyPathTo(*inverse);
    // Swaps index and value: if new slot i took old slot p, then going back slot p takes slot i.
    // The order {1, 2, 0, 3} gives {2, 0, 1, 3}. The four entries must be distinct, and an entry
    // outside 0 to 3 yields no inverse.
    for (size_t i = 0; i < 4; ++i) {
        const int p = permutation[i];
        if (p < 0 || p > 3)
            return nullptr;
        inverse->permutation[size_t(p)] = static_cast<int>(i);
    }
    return inverse;
}

COpStemDel::COpStemDel(CDurationChunk* chunk) {
    SetPathFromDuration(*this, chunk);
    // Slot, kind and rest flag are read while the chunk still exists, since the inverse has to
    // rebuild it from them. The flag uses the coding of CreateDurationChunk: 1 for a rest, 0 for a
    // stem.
    if (chunk) {
        voiceSlot = chunk->GetVoiceSlot();
        restFlag = chunk->GetTag() == kTagRest ? 1 : 0;
        durationKind = chunk->GetNoteValue();
    }
}

bool COpStemDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* chunk = static_cast<CDurationChunk*>(GetObject(kChunk2));
    if (chunk == nullptr)
        return false;
    // The cached pointer is dropped before the removal, so it cannot outlive the chunk. With
    // resolved cleared, a later run finds the chunk recreated under the same id.
    objects[kChunk2] = nullptr;
    resolved = false;
    return RemoveDurationChunk(chunk);
}

std::unique_ptr<COperation> COpStemDel::CreateInverse() {
    auto inverse = std::make_unique<COpStemIns>();
    CopyPathTo(*inverse);
    // The copied path keeps the id of the deleted chunk, but the depth ends at the event, the
    // deepest object that exists when the insertion runs. Reusing the id lets other operations
    // that name this chunk find it again.
    inverse->SetDepth(1);
    inverse->voiceSlot = voiceSlot;
    inverse->restFlag = restFlag;
    inverse->durationKind = durationKind;
    return inverse;
}

COpStemIns::COpStemIns(CVerticalEventChunk* event, int slot, int rest, int kind, int32_t newId)
    : voiceSlot(slot), restFlag(rest), durationKind(kind) {
    SetPathFromEvent(*this, event);
    // The id is stored at the level below the event although no object has it yet; Execute gives
    // it to the new chunk.
    SetLevelId(kChunk2, newId);
    SetDepth(1);
}

bool COpStemIns::Execute() {
    if (!EnsureResolved())
        return false;
    auto* event = static_cast<CVerticalEventChunk*>(GetObject(kChunk1));
    // Works on a copy, so a refused insertion leaves voiceSlot as it was requested.
    int slot = voiceSlot;
    if (event == nullptr || !CreateDurationChunk(event, slot, restFlag, durationKind, ids[kChunk2]))
        return false;
    // The inverse deletes from the slot really used.
    voiceSlot = slot;
    return true;
}

std::unique_ptr<COperation> COpStemIns::CreateInverse() {
    auto inverse = std::make_unique<COpStemDel>();
    CopyPathTo(*inverse);
    // The chunk exists by the time the inverse runs, so the path reaches down to it again. The
    // deletion finds it by id; slot, flag and kind are handed on for the deletion's own inverse.
    inverse->SetDepth(2);
    inverse->voiceSlot = voiceSlot;
    inverse->restFlag = restFlag;
    inverse->durationKind = durationKind;
    return inverse;
}

COpNoteHeadDel::COpNoteHeadDel(CNoteChunk* head) {
    SetPathFromNotehead(*this, head);
    // The height word is all that is kept of the head besides its path, so the inverse restores
    // the head with its id and height only.
    heightWord = head ? head->GetHeight() : 0;
}

bool COpNoteHeadDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* head = static_cast<CNoteChunk*>(GetObject(kChunk3));
    if (head == nullptr)
        return false;
    // As in COpStemDel, the pointer is forgotten before the head is destroyed.
    objects[kChunk3] = nullptr;
    resolved = false;
    return DeleteNoteHead(head);
}

std::unique_ptr<COperation> COpNoteHeadDel::CreateInverse() {
    auto inverse = std::make_unique<COpNoteHeadIns>();
    CopyPathTo(*inverse);
    inverse->SetDepth(2);
    inverse->heightWord = heightWord;
    return inverse;
}

COpNoteHeadIns::COpNoteHeadIns(CStemChunk* stem, int32_t word, int32_t newId) : heightWord(word) {
    SetPathFromDuration(*this, stem);
    SetLevelId(kChunk3, newId);
    SetDepth(2);
}

bool COpNoteHeadIns::Execute() {
    if (!EnsureResolved())
        return false;
    auto* stem = static_cast<CStemChunk*>(GetObject(kChunk2));
    // An id already present on the stem makes the operation fail, so running it twice cannot
    // produce two heads with one id.
    return stem != nullptr && stem->FindChild(ids[kChunk3]) == nullptr &&
           AddNoteHead(stem, ids[kChunk3], heightWord);
}

std::unique_ptr<COperation> COpNoteHeadIns::CreateInverse() {
    auto inverse = std::make_unique<COpNoteHeadDel>();
    CopyPathTo(*inverse);
    inverse->SetDepth(3);
    inverse->heightWord = heightWord;
    return inverse;
}

COpNoteHeadChgStem::COpNoteHeadChgStem(CNoteChunk* head, CStemChunk* destination) {
    SetPathFromNotehead(*this, head);
    COpStemHeight probe; // any atom of the family fills a path the same way
    SetPathFromDuration(probe, destination);
    // Only the ids of the destination are kept; its objects are looked up when Execute runs.
    destIds = probe.GetIds();
}

bool COpNoteHeadChgStem::Execute() {
    if (!EnsureResolved() || !Resolve(score, destIds, destObjects))
        return false;
    auto* head = static_cast<CNoteChunk*>(GetObject(kChunk3));
    auto* from = static_cast<CStemChunk*>(GetObject(kChunk2));
    auto* to = static_cast<CStemChunk*>(destObjects[kChunk2]);
    if (head == nullptr || from == nullptr || to == nullptr)
        return false;
    // A null result means the source stem gave nothing up, and the operation fails before the
    // destination is touched. Otherwise the head is owned here until release passes it to the new
    // stem.
    std::unique_ptr<CNoteChunk> taken = from->RemoveNotehead(head);
    if (!taken)
        return false;
    to->AddNotehead(taken.release());
    // The head now lives under the destination; look the paths up afresh next time.
    resolved = false;
    return true;
}

std::unique_ptr<COperation> COpNoteHeadChgStem::CreateInverse() {
    auto inverse = std::make_unique<COpNoteHeadChgStem>();
    CopyPathTo(*inverse);
    // The head is found under the destination now; it goes back to where it came from.
    IdPath own = destIds;
    // If head 9 moved from stem 5 to stem 7, the inverse's own path ends in 7, 9 and its
    // destination path in 5, 0. The head id is cleared there because the destination is a stem.
    own[kChunk3] = ids[kChunk3];
    IdPath back = ids;
    back[kChunk3] = 0;
    inverse->ids = own;
    inverse->destIds = back;
    return inverse;
}

COpDurationChunkChangeVe::COpDurationChunkChangeVe(CDurationChunk* chunk, CVerticalEventChunk* destination,
                                                   int slot)
    : newVoiceSlot(slot), oldVoiceSlot(chunk ? chunk->GetVoiceSlot() : -1) {
    SetPathFromDuration(*this, chunk);
    COpVeGrace probe;
    SetPathFromEvent(probe, destination);
    destIds = probe.GetIds();
}

bool COpDurationChunkChangeVe::Execute() {
    if (!EnsureResolved() || !Resolve(score, destIds, destObjects))
        return false;
    auto* chunk = static_cast<CDurationChunk*>(GetObject(kChunk2));
    auto* from = static_cast<CVerticalEventChunk*>(GetObject(kChunk1));
    auto* to = static_cast<CVerticalEventChunk*>(destObjects[kChunk1]);
    if (chunk == nullptr || from == nullptr || to == nullptr)
        return false;
    // The slot is taken from the live chunk rather than from oldVoiceSlot, so a refused move
    // restores what was true just before it.
    const int previousSlot = chunk->GetVoiceSlot();
    // With false the chunk survives the detachment. From here on no event owns it, so each way out
    // must attach it or delete it.
    if (!chunk->DetachFromVerticalEvent(false))
        return false;
    // Cleared before the outcome is known, because the path may be stale after a failed move too.
    resolved = false;
    chunk->SetVoiceSlot(newVoiceSlot);
    if (chunk->SetVerticalEvent(to))
        return true;
    // A refused chunk goes back where it was, so that nothing is lost.
    chunk->SetVoiceSlot(previousSlot);
    if (!chunk->SetVerticalEvent(from))
        delete chunk;
    return false;
}

std::unique_ptr<COperation> COpDurationChunkChangeVe::CreateInverse() {
    auto inverse = std::make_unique<COpDurationChunkChangeVe>();
    CopyPathTo(*inverse);
    // If chunk 5 moved from event 3, slot 0, to event 4, slot 2, the inverse finds chunk 5 under
    // event 4 and sends it to event 3, slot 0. The slots are exchanged as well, so inverting twice
    // gives the first move again.
    IdPath own = destIds;
    own[kChunk2] = ids[kChunk2];
    IdPath back = ids;
    back[kChunk2] = 0;
    inverse->ids = own;
    inverse->destIds = back;
    inverse->newVoiceSlot = oldVoiceSlot;
    inverse->oldVoiceSlot = newVoiceSlot;
    return inverse;
}

// ---------------------------------------------------------------------------------------------------------
// Rests

COpRestBasePitch::COpRestBasePitch(CRestChunk* rest, int32_t height) : COpRestBasePitch() {
    SetPathFromDuration(*this, rest);
    // Without a rest, the default height stands in as the old value.
    Init(*this, 0, height, rest ? rest->GetHeight() : CRestChunk::kDefaultHeight);
}
void COpRestBasePitch::Apply(CRestChunk& rest, int32_t height) {
    rest.SetBasePitch(height);
}
