#include "notation/VerticalEventChunk.h"

#include "notation/AccelerandoChunk.h"
#include "notation/ArpeggioChunk.h"
#include "notation/BeamChunk.h"
#include "notation/DurationChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteChunk.h"
#include "notation/NoteOperations.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/StemSpanData.h"
#include "notation/SymbolFilters.h"
#include "notation/VoiceLayout.h"
#include "notation/VoicesStruct.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Row 2 of the pending links: the four voice ids, then the arpeggio's.
constexpr size_t kLinkRow = 2;
constexpr size_t kArpeggioLink = 4;
constexpr int32_t kWholeMeasure = 0x8000;

int32_t NextId(COperationRecorder* recorder) {
    return recorder ? recorder->NextObjectId() : 0;
}

// The smallest (largest) value over the occupied voice slots, or `start` when there is none.
template <class Voices, class Get> int32_t MinOverVoices(const Voices& voices, int32_t start, Get get) {
    int32_t result = start;
    for (const auto& voice : voices)
        if (voice)
            result = std::min(result, int32_t(get(*voice)));
    return result;
}

template <class Voices, class Get> int32_t MaxOverVoices(const Voices& voices, int32_t start, Get get) {
    int32_t result = start;
    for (const auto& voice : voices)
        if (voice)
            result = std::max(result, int32_t(get(*voice)));
    return result;
}

// Each stem among the voice slots, in slot order.
template <class Voices, class Fn> void ForEachStem(Voices& voices, Fn fn) {
    for (auto& voice : voices)
        if (voice && voice->GetTag() == kTagStem)
            fn(*static_cast<CStemChunk*>(voice.get()));
}

} // namespace

// --- creation ---------------------------------------------------------------------------------------

CVerticalEventChunk* CreateVerticalEventWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                                 int32_t position) {
    if (!measure)
        return nullptr;
    const int32_t id = NextId(recorder);
    if (recorder) {
        recorder->Begin(0);
        recorder->Execute(std::make_unique<COpMeasureChunkIns>(measure, kTagVerticalEvent, position, id, 0));
        recorder->End();
    } else {
        CreateMeasureChunk(kTagVerticalEvent, id, measure, position, 0);
    }
    return dynamic_cast<CVerticalEventChunk*>(measure->FindChunkById(id));
}

// --- visiting events --------------------------------------------------------------------------------

CVisitingVe::CVisitingVe(int32_t id, CVeBaseChunk* owner, int32_t staffFlag)
    : CVeBaseChunk(kTagVisitingEvent, id), owner_(owner), staffFlag_(staffFlag) {
    if (owner)
        SetPosition(owner->GetPosition());
}

CVisitingVe::~CVisitingVe() {
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(owner_))
        event->ForgetVisiting(this);
}

bool CVisitingVe::DeleteWithUndo(COperationRecorder*, CHitRect*) {
    // The stand-in is no symbol of its own: it leaves its measure, and its owner forgets it.
    CMeasure* measure = GetMeasure();
    return measure && DetachFromMeasure(measure, true, nullptr);
}

void CVisitingVe::ApplyAccidentals(CAccidentalTable& running) {
    CopyAccidentalTable(BeforeTable(), running);
    auto* owner = dynamic_cast<CVerticalEventChunk*>(owner_);
    if (owner)
        owner->ApplyStemAccidentals(running, staffFlag_);
    CopyAccidentalTable(AfterTable(), running);
    if (owner)
        owner->UpdateStemNoteheadIndexes(staffFlag_);
}

void CVisitingVe::DrawStaffPart(CScoreDrawContext& context, int) {
    if (owner_)
        owner_->DrawStaffPart(context, staffFlag_ == kStaffAbove ? -1 : 1);
}

void CVisitingVe::WriteZaz(CZazWriter&, bool) const {}
void CVisitingVe::WriteOwnedRecords(CZazWriter&, bool) const {}

void CVisitingVe::MoveWithUndo(COperationRecorder*, int32_t) {
    if (owner_)
        SetPosition(owner_->GetPosition());
    if (CMeasure* measure = GetMeasure()) {
        measure->SortChunks();
        measure->RefreshLayout();
        measure->ComputeSystemEventTimes();
    }
}

// --- the event --------------------------------------------------------------------------------------

CVerticalEventChunk::CVerticalEventChunk(int32_t id) : CVeBaseChunk(kTagVerticalEvent, id) {}

CVerticalEventChunk::~CVerticalEventChunk() {
    // The anchored tempo spans forget the event.
    while (!tempoSpans_.empty()) {
        CTempoChunkData* span = tempoSpans_.back();
        tempoSpans_.pop_back();
        span->RemoveEvent(this);
    }
    if (visitingAbove_)
        visitingAbove_->ForgetOwner();
    if (visitingBelow_)
        visitingBelow_->ForgetOwner();
    visitingAbove_ = visitingBelow_ = nullptr;
    for (auto& voice : voices_)
        if (voice)
            voice->LinkVerticalEvent(nullptr);
}

void CVerticalEventChunk::ForgetVisiting(const CVisitingVe* visiting) {
    if (visitingAbove_ == visiting)
        visitingAbove_ = nullptr;
    if (visitingBelow_ == visiting)
        visitingBelow_ = nullptr;
}

void CVerticalEventChunk::DropVisitingEvents() {
    for (CVisitingVe* visiting : {visitingAbove_, visitingBelow_}) {
        // Destroying it clears our pointer through ForgetVisiting.
        if (visiting && visiting->GetMeasure())
            visiting->DetachFromMeasure(visiting->GetMeasure(), true, nullptr);
    }
    visitingAbove_ = visitingBelow_ = nullptr;
}

void CVerticalEventChunk::Deselect() {
    for (auto& voice : voices_)
        if (voice)
            voice->Deselect();
    if (arpeggio_)
        arpeggio_->Deselect();
    CVeBaseChunk::Deselect();
}

void CVerticalEventChunk::SetSavedSelection(bool value) {
    CVeBaseChunk::SetSavedSelection(value);
    for (auto& voice : voices_)
        if (voice)
            voice->SetSavedSelection(value);
    if (arpeggio_)
        arpeggio_->SetSavedSelection(value);
}

bool CVerticalEventChunk::SaveSelection() {
    bool any = false;
    for (auto& voice : voices_)
        if (voice && voice->SaveSelection())
            any = true;
    if (arpeggio_)
        arpeggio_->SaveSelection();
    CVeBaseChunk::SetSavedSelection(any);
    return any;
}

void CVerticalEventChunk::SizeLinkTable() {
    CVeBaseChunk::SizeLinkTable();
    PendingLinks()[kLinkRow].assign(kArpeggioLink + 1, 0);
}

void CVerticalEventChunk::SetPendingVoiceId(int32_t id, int slot) {
    if (slot < 0 || slot >= kVoiceSlots)
        return;
    auto& rows = PendingLinks();
    if (rows.size() <= kLinkRow || rows[kLinkRow].size() <= kArpeggioLink) {
        rows.resize(std::max(rows.size(), kLinkRow + 1));
        rows[kLinkRow].resize(kArpeggioLink + 1, 0);
    }
    rows[kLinkRow][size_t(slot)] = id;
}

void CVerticalEventChunk::SetPendingArpeggioId(int32_t id) {
    auto& rows = PendingLinks();
    if (rows.size() <= kLinkRow || rows[kLinkRow].size() <= kArpeggioLink) {
        rows.resize(std::max(rows.size(), kLinkRow + 1));
        rows[kLinkRow].resize(kArpeggioLink + 1, 0);
    }
    rows[kLinkRow][kArpeggioLink] = id;
}

void CVerticalEventChunk::ReadBody(CZazReader& reader) {
    // The base sizes the whole link table (through SizeLinkTable) before it reads the measure id.
    CVeBaseChunk::ReadBody(reader);
    grace_ = reader.ReadByte() != 0;
    auto& links = PendingLinks()[kLinkRow];
    for (size_t i = 0; i < kArpeggioLink; ++i)
        links[i] = reader.ReadI32();
    links[kArpeggioLink] = reader.ReadI32();
    const int count = reader.ReadByte();
    syllables_.clear();
    // Each syllable takes at least one byte: a count the body cannot hold is damage, not an allocation.
    if (count > reader.Remaining()) {
        reader.Skip(reader.Remaining() + 1);
        return;
    }
    syllables_.resize(size_t(count));
    for (auto& syllable : syllables_)
        syllable.ReadZAZ(reader);
}

void CVerticalEventChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CVeBaseChunk::WriteZazBody(writer, selectionOnly);
    writer.WriteInt(grace_ ? 1 : 0, 1);
    for (const auto& voice : voices_) {
        const bool listed = voice && (!selectionOnly || voice->GetSavedSelection());
        writer.WriteInt(static_cast<uint32_t>(listed ? voice->GetId() : 0), 4);
    }
    writer.WriteInt(static_cast<uint32_t>(arpeggio_ ? arpeggio_->GetId() : 0), 4);
    const size_t count = std::min(syllables_.size(), kMaxSyllables);
    writer.WriteInt(static_cast<uint32_t>(count), 1);
    for (size_t i = 0; i < count; ++i)
        syllables_[i].WriteZAZ(writer);
}

void CVerticalEventChunk::WriteOwnedRecords(CZazWriter& writer, bool selectionOnly) const {
    for (const auto& voice : voices_)
        if (voice && (!selectionOnly || voice->GetSavedSelection()))
            voice->WriteZaz(writer, selectionOnly);
    if (arpeggio_ && (!selectionOnly || arpeggio_->GetSavedSelection()))
        arpeggio_->WriteZaz(writer, selectionOnly);
}

void CVerticalEventChunk::ResolveLink(CScoreObject* object) {
    CVeBaseChunk::ResolveLink(object);
    const auto& rows = PendingLinks();
    if (rows.size() <= kLinkRow || rows[kLinkRow].size() <= kArpeggioLink)
        return;
    const auto& links = rows[kLinkRow];
    const int32_t id = object->GetId();
    if (id == 0)
        return;
    if (auto* chunk = object->AsDurationChunk()) {
        for (int slot = 0; slot < kVoiceSlots; ++slot)
            if (links[size_t(slot)] == id && !voices_[size_t(slot)])
                PlaceLoadedDuration(chunk, slot);
    } else if (object->GetTag() == kTagArpeggio && links[kArpeggioLink] == id && !arpeggio_) {
        // The arpeggio learns its event here too, whichever of the two resolves first.
        CArpeggioChunk::SetVerticalEvent(
            std::unique_ptr<CArpeggioChunk>(static_cast<CArpeggioChunk*>(object)), this);
    }
}

bool CVerticalEventChunk::PlaceLoadedDuration(CDurationChunk* chunk, int slot) {
    if (!chunk || slot < 0 || slot >= kVoiceSlots || voices_[size_t(slot)])
        return false;
    // A chunk that another event filed already stays with that one.
    for (const auto& voice : voices_)
        if (voice.get() == chunk)
            return false;
    if (chunk->GetVerticalEvent() && chunk->GetVerticalEvent() != this)
        return false;
    // Both records must agree: a chunk that names another event is not taken, so that no chunk is held
    // by one event while it points at another.
    const auto& rows = chunk->PendingLinks();
    if (!rows.empty() && !rows[0].empty() && rows[0][0] != GetId())
        return false;
    voices_[size_t(slot)].reset(chunk);
    chunk->LinkVerticalEvent(this);
    chunk->SetVoiceSlot(slot);
    return true;
}

bool CVerticalEventChunk::DropIfIncomplete(CScoreObjectList* list) {
    if (HasVoices())
        return false;
    CMeasure* measure = GetMeasure();
    if (!measure || measure->IndexOfChunk(this) < 0)
        return false;
    // Destroys this event: nothing of it is touched afterwards.
    return DetachFromMeasure(measure, true, list);
}

void CVerticalEventChunk::AddToList(CScoreObjectList& list) {
    for (const auto& voice : voices_)
        if (voice)
            voice->AddToList(list);
    if (arpeggio_)
        arpeggio_->AddToList(list);
    list.push_back(this);
}

void CVerticalEventChunk::AbandonLoad() {
    for (auto& voice : voices_)
        (void)voice.release();
    (void)arpeggio_.release();
}

void CVerticalEventChunk::ReleaseVoiceHitRects() {
    for (auto& voice : voices_) {
        if (!voice)
            continue;
        voice->ReleaseHitRects();
        if (auto* stem = dynamic_cast<CStemChunk*>(voice.get()))
            for (int i = 0; i < stem->GetNoteHeadCount(); ++i)
                if (CNoteChunk* head = stem->GetNoteHeadAt(i))
                    head->ReleaseHitRects();
    }
}

void CVerticalEventChunk::RemoveHitRect(int32_t index, bool release) {
    CChunk::RemoveHitRect(index, release);
    // The event's rectangle left its row: the voices inside it go with it.
    if (!GetFirstHitRect())
        ReleaseVoiceHitRects();
}

void CVerticalEventChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (!pool || !rect)
        return;
    const int32_t x = rect->value;
    const int32_t upper = pool->Take();
    pool->Get(upper).Attach(x, 0x801200, 2, this, 1);
    const int32_t lower = pool->Take();
    pool->Get(lower).Attach(x, 0x7FF600, 2, this, 1);
    pool->Get(upper).LinkPartner(lower);
    editorHandles.push_back(upper);
    editorHandles.push_back(lower);
    // The voices and their heads are not filed in the row: their handles (stem ends, pitches) come here.
    for (auto& voice : voices_) {
        if (!voice)
            continue;
        if (CHitRect* own = voice->GetFirstHitRect())
            voice->AddHandles(pool, editorHandles, own);
        if (auto* stem = dynamic_cast<CStemChunk*>(voice.get()))
            for (int i = 0; i < stem->GetNoteHeadCount(); ++i)
                if (CNoteChunk* head = stem->GetNoteHeadAt(i))
                    if (CHitRect* body = head->GetFirstHitRect())
                        head->AddHandles(pool, editorHandles, body);
    }
}

void CVerticalEventChunk::Draw(CScoreDrawContext& context, CHitRect* rect, unsigned stateFlags,
                               bool drawContents) {
    if (!drawContents)
        return;
    const unsigned flags = (stateFlags & 2u) ? (stateFlags | 4u) : stateFlags;
    // Each voice draws from its own rectangle, whose value is its stem's x; the event's is the event's x.
    for (auto& voice : voices_)
        if (voice) {
            CHitRect* own = voice->GetFirstHitRect();
            voice->Draw(context, own ? own : rect, flags, drawContents);
        }
}

CChunk* CVerticalEventChunk::FindChild(int32_t id) const {
    for (const auto& voice : voices_)
        if (voice && voice->GetId() == id)
            return voice.get();
    if (arpeggio_ && arpeggio_->GetId() == id)
        return arpeggio_.get();
    return nullptr;
}

bool CVerticalEventChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    if (flags & 0x1u)
        return false;
    if (modeWord & 0x10u) {
        if (paletteId == kToolRitenuto || paletteId == kToolAccelerando || paletteId == kToolDecelerando)
            return true;
        if (paletteId == kToolLyric) {
            const CMeasure* measure = GetMeasure();
            const bool ossia = measure && measure->GetStaff() && measure->GetStaff()->IsOssia();
            return !grace_ && !ossia;
        }
        const bool slotFree = GetFreeVoiceSlot() >= 0;
        const bool rest = paletteId >= kToolFirstRest && paletteId <= kToolLastRest;
        if (grace_) {
            if (paletteId >= kToolFirstNote + 4 && paletteId <= kToolFirstNote + 6)
                return slotFree;
            if (rest)
                return false;
        } else if ((paletteId >= kToolFirstNote && paletteId <= kToolFirstNote + 8) || rest) {
            return slotFree;
        }
    }
    if (modeWord & 0x1000u)
        return true;
    return (modeWord & 0x2000u) != 0;
}

void CVerticalEventChunk::ClearMarks() {
    Unhighlight();
    for (auto& voice : voices_)
        if (voice)
            voice->ClearMarksRecursive();
    if (arpeggio_)
        arpeggio_->Unhighlight();
}

CVisitingVe* CVerticalEventChunk::GetVisitingEvent(int32_t staffFlag) {
    if (staffFlag != kStaffAbove && staffFlag != kStaffBelow)
        return nullptr;
    CVisitingVe*& slot = staffFlag == kStaffAbove ? visitingAbove_ : visitingBelow_;
    if (slot)
        return slot;
    CMeasure* measure = GetMeasure();
    CSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system)
        return nullptr;
    CMeasure* other = staffFlag == kStaffAbove ? system->GetMeasureAbove(measure, false)
                                               : system->GetMeasureBelow(measure, false);
    if (!other)
        return nullptr;
    CPart* part = measure->GetStaff() ? measure->GetStaff()->GetPart() : nullptr;
    CIdCounter* counter = part ? part->GetIdCounter() : nullptr;
    const int32_t id = counter ? TakeNextId(*counter) : 0;
    auto visiting = std::make_unique<CVisitingVe>(id, this, staffFlag);
    slot = visiting.get();
    other->AddChunkDirect(std::move(visiting));
    other->AssignClefsToVerticalEvents();
    return slot;
}

void CVerticalEventChunk::ApplyAccidentals(CAccidentalTable& running) {
    // Every event of every measure comes here: the stems are walked in place.
    CopyAccidentalTable(BeforeTable(), running);
    ForEachStem(voices_, [&](CStemChunk& stem) { stem.ApplyAccidentals(running, kStaffOwn); });
    CopyAccidentalTable(AfterTable(), running);
    ForEachStem(voices_, [&](CStemChunk& stem) { stem.UpdateNoteheadIndexes(kStaffOwn); });
}

void CVerticalEventChunk::ApplyStemAccidentals(CAccidentalTable& running, int32_t staffBits) {
    ForEachStem(voices_, [&](CStemChunk& stem) { stem.ApplyAccidentals(running, staffBits); });
}

void CVerticalEventChunk::UpdateStemNoteheadIndexes(int32_t staffBits) {
    ForEachStem(voices_, [&](CStemChunk& stem) { stem.UpdateNoteheadIndexes(staffBits); });
}

void CVerticalEventChunk::DrawStaffPart(CScoreDrawContext& context, int staffIndex) {
    for (auto& voice : voices_)
        if (voice)
            voice->DrawStaffPart(context, staffIndex);
}

bool CVerticalEventChunk::AttachToMeasure(CMeasure* measure) {
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    if (!CVeBaseChunk::AttachToMeasure(measure))
        return false;
    if (measure)
        measure->AssignClefsToVerticalEvents();
    return true;
}

bool CVerticalEventChunk::DetachFromMeasure(CMeasure* measure, bool deleteIt, CScoreObjectList* detached) {
    if (measure == nullptr || measure != GetMeasure())
        return false;
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    if (detached)
        for (auto& voice : voices_)
            if (voice)
                detached->push_back(voice.get());
    DropVisitingEvents();
    // May destroy this event.
    return CVeBaseChunk::DetachFromMeasure(measure, deleteIt, detached);
}

void CVerticalEventChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                                      std::vector<int32_t>& hitList) {
    if (!pool)
        return;
    // The voices' rectangles belong to no row, so nothing else gives back the last layout's: a voice
    // hidden since then would keep being hit, and the drawing would read its old place.
    ReleaseVoiceHitRects();
    const int32_t x = GetX() + xOffset;
    const int32_t index = pool->Take();
    pool->Get(index).Set(this, x, 0x1000000, x + 1, 0x20FFFF00, x);
    const bool showHidden = symfilter::HitAreasShowHidden();
    for (auto& voice : voices_)
        if (voice && (!voice->IsHidden() || showHidden))
            voice->AddHitRects(pool, xOffset, staffSpace, &pool->Get(index));
    if (arpeggio_ && arpeggio_->GetTag() == kTagArpeggio)
        static_cast<CArpeggioChunk*>(arpeggio_.get())->AddHitRects(pool, x, staffSpace, hitList);
    CHitRect& grown = pool->Get(index);
    grown.left -= 1;
    grown.top -= 1;
    grown.right += 1;
    grown.bottom += 1;
    const int32_t minWidth = grace_ ? staffSpace * 9 / 16 : staffSpace * 9 / 8;
    if (grown.right - grown.left < minWidth)
        grown.right = grown.left + minWidth;
    hitList.push_back(index);
}

bool CVerticalEventChunk::CheckPosition(int32_t position, int32_t& proposal) const {
    bool accepted = CheckPositionAlone(position, proposal);
    if (!arpeggio_ || arpeggio_->GetTag() != kTagArpeggio)
        return accepted;
    // The arpeggio's events move together: a place one of them refuses keeps the event where it is.
    const auto* arpeggio = static_cast<const CArpeggioChunk*>(arpeggio_.get());
    if (accepted && !arpeggio->CanMoveTo(position, true, true)) {
        accepted = false;
        proposal = GetPosition();
    } else if (!accepted && !arpeggio->CanMoveTo(proposal, true, true)) {
        proposal = GetPosition();
    }
    return accepted;
}

bool CVerticalEventChunk::CheckPositionAlone(int32_t position, int32_t& proposal) const {
    const CMeasure* measure = GetMeasure();
    const int32_t w = measure ? measure->GetNoteWidthFraction() : 0;
    const int32_t g = w + w / 4;
    const int32_t present = GetPosition();
    bool accepted = true;
    int32_t suggested = position;
    if (position > present) {
        const CVerticalEventChunk* next = GetNextEvent(true, false);
        if (next && next->GetPosition() - g < position) {
            accepted = false;
            suggested = next->GetPosition() - g;
        }
    } else if (position < present) {
        const CVerticalEventChunk* previous = GetPreviousEvent(true, false);
        if (previous && previous->GetPosition() + g > position) {
            accepted = false;
            suggested = previous->GetPosition() + g;
        }
    }
    if (!accepted)
        proposal = suggested;
    return accepted;
}

void CVerticalEventChunk::MoveWithUndo(COperationRecorder* recorder, int32_t position) {
    MoveAnchoredSpanEnds(recorder, position);
    if (arpeggio_ && arpeggio_->GetTag() == kTagArpeggio && recorder) {
        static_cast<CArpeggioChunk*>(arpeggio_.get())->MoveChainWithUndo(*recorder, position, true, true);
        return;
    }
    MoveAloneWithUndo(recorder, position);
}

void CVerticalEventChunk::MoveAloneWithUndo(COperationRecorder* recorder, int32_t position) {
    CVeBaseChunk::MoveWithUndo(recorder, position);
    for (CVisitingVe* visiting : {visitingBelow_, visitingAbove_})
        if (visiting)
            visiting->MoveWithUndo(recorder, position);
}

void CVerticalEventChunk::SetPosition(int32_t position) {
    CVeBaseChunk::SetPosition(position);
    for (auto& voice : voices_)
        if (voice)
            voice->RefreshLayout();
}

void CVerticalEventChunk::RecomputeExtent() {
    for (auto& voice : voices_)
        if (voice)
            voice->ResortNoteheads();
}

bool CVerticalEventChunk::HasSelectedContent(uint32_t tag) const {
    for (const auto& voice : voices_)
        if (voice && (tag == 0 || voice->GetTag() == tag) && voice->IsSelected())
            return true;
    return false;
}

void CVerticalEventChunk::CollectMidiKeys(std::vector<std::pair<CChunk*, int>>& list) const {
    std::vector<std::pair<CNoteChunk*, int>> heads;
    ForEachStem(voices_, [&](const CStemChunk& stem) { stem.CollectMidiKeys(heads); });
    for (const auto& [head, key] : heads)
        list.emplace_back(head, key);
}

// --- voices -----------------------------------------------------------------------------------------

int32_t CVerticalEventChunk::GetVoiceDuration(int slot, bool full) const {
    const CDurationChunk* voice = GetVoiceChunk(slot);
    return voice ? voice->GetDuration(full) : 0;
}

void CVerticalEventChunk::ResetGraceDelay() {
    graceDelay_ = 0;
    for (auto& voice : voices_)
        if (voice)
            voice->SetGraceCut(0);
}

int32_t CVerticalEventChunk::GetLongestVoiceDuration(bool full) const {
    int32_t longest = 0;
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        longest = std::max(longest, GetVoiceDuration(slot, full));
    return longest;
}

bool CVerticalEventChunk::HasVoices() const {
    return std::any_of(voices_.begin(), voices_.end(), [](const auto& v) { return v != nullptr; });
}

int CVerticalEventChunk::GetFreeVoiceSlot() const {
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        if (!voices_[size_t(slot)])
            return slot;
    return -1;
}

int CVerticalEventChunk::CountVoices(bool stemsOnly) const {
    int count = 0;
    for (const auto& voice : voices_)
        if (voice && (!stemsOnly || voice->GetTag() != kTagRest))
            ++count;
    return count;
}

CDurationChunk* CVerticalEventChunk::GetNextDuration(const CDurationChunk* previous) const {
    int slot = 0;
    if (previous) {
        while (slot < kVoiceSlots && voices_[size_t(slot)].get() != previous)
            ++slot;
        ++slot;
    }
    for (; slot < kVoiceSlots; ++slot)
        if (voices_[size_t(slot)])
            return voices_[size_t(slot)].get();
    return nullptr;
}

namespace {
// The first (last) event of a measure, graces left out when only main events count.
CVerticalEventChunk* FirstEventOf(const CMeasure& measure, bool mainEventsOnly) {
    for (CMeasureChunk* c = measure.FindFirstChunkOfTag(kTagVerticalEvent); c;
         c = measure.FindNextChunk(c, kTagVerticalEvent))
        if (!mainEventsOnly || !static_cast<CVerticalEventChunk*>(c)->IsGrace())
            return static_cast<CVerticalEventChunk*>(c);
    return nullptr;
}

CVerticalEventChunk* LastEventOf(const CMeasure& measure, bool mainEventsOnly) {
    for (CMeasureChunk* c = measure.FindLastChunkOfTag(kTagVerticalEvent); c;
         c = measure.FindPreviousChunk(c, kTagVerticalEvent))
        if (!mainEventsOnly || !static_cast<CVerticalEventChunk*>(c)->IsGrace())
            return static_cast<CVerticalEventChunk*>(c);
    return nullptr;
}
} // namespace

CVerticalEventChunk* CVerticalEventChunk::GetNextEvent(bool withinMeasure, bool mainEventsOnly) const {
    const CMeasure* measure = GetMeasure();
    if (!measure)
        return nullptr;
    const CMeasureChunk* from = this;
    while (CMeasureChunk* next = measure->FindNextChunk(from, kTagVerticalEvent)) {
        auto* event = static_cast<CVerticalEventChunk*>(next);
        if (!mainEventsOnly || !event->IsGrace())
            return event;
        from = next;
    }
    if (withinMeasure)
        return nullptr;
    // On along the staff: the first event of the next measure that holds one.
    for (const CMeasure* m = measure->GetNextSystemMeasure(); m; m = m->GetNextSystemMeasure())
        if (CVerticalEventChunk* event = FirstEventOf(*m, mainEventsOnly))
            return event;
    return nullptr;
}

CVerticalEventChunk* CVerticalEventChunk::GetPreviousEvent(bool withinMeasure, bool mainEventsOnly) const {
    const CMeasure* measure = GetMeasure();
    if (!measure)
        return nullptr;
    const CMeasureChunk* from = this;
    while (CMeasureChunk* previous = measure->FindPreviousChunk(from, kTagVerticalEvent)) {
        auto* event = static_cast<CVerticalEventChunk*>(previous);
        if (!mainEventsOnly || !event->IsGrace())
            return event;
        from = previous;
    }
    if (withinMeasure)
        return nullptr;
    // Back along the staff: the last event of the previous measure that holds one.
    for (const CMeasure* m = measure->GetPreviousSystemMeasure(); m; m = m->GetPreviousSystemMeasure())
        if (CVerticalEventChunk* event = LastEventOf(*m, mainEventsOnly))
            return event;
    return nullptr;
}

bool CVerticalEventChunk::AddDuration(CDurationChunk* chunk, int& slot) {
    if (!chunk)
        return false;
    if (chunk->GetVerticalEvent() != this) {
        chunk->RequestVoiceSlot(slot);
        if (!chunk->SetVerticalEvent(this))
            return false;
        slot = chunk->GetVoiceSlot();
        return true;
    }
    for (const auto& voice : voices_)
        if (voice.get() == chunk)
            return false;
    if (slot == -1)
        slot = GetFreeVoiceSlot();
    if (slot < 0 || slot >= kVoiceSlots || voices_[size_t(slot)])
        return false;
    voices_[size_t(slot)].reset(chunk);
    chunk->SetVoiceSlot(slot);
    RefreshAfterVoiceChange();
    return true;
}

std::unique_ptr<CDurationChunk> CVerticalEventChunk::RemoveDuration(CDurationChunk* chunk) {
    for (auto& voice : voices_) {
        if (voice && voice.get() == chunk) {
            std::unique_ptr<CDurationChunk> taken = std::move(voice);
            RefreshAfterVoiceChange();
            return taken;
        }
    }
    return nullptr;
}

void CVerticalEventChunk::RefreshAfterVoiceChange() {
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
    RefreshAccidentalsAndLayout();
    if (CMeasure* measure = GetMeasure())
        measure->ComputeSystemEventTimes();
}

void CVerticalEventChunk::SetArpeggio(std::unique_ptr<CChunk> arpeggio) {
    arpeggio_ = std::move(arpeggio);
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

std::unique_ptr<CChunk> CVerticalEventChunk::TakeArpeggio() {
    return std::move(arpeggio_);
}

void CVerticalEventChunk::SetGraceWithUndo(COperationRecorder* recorder, bool grace) {
    if (!Records(recorder)) {
        grace_ = grace;
        return;
    }
    recorder->Execute(std::make_unique<COpVeGrace>(this, grace));
}

void CVerticalEventChunk::SetVoiceOrder(const std::array<int, kVoiceSlots>& order) {
    for (int i = 0; i < kVoiceSlots; ++i)
        if (order[size_t(i)] < 0 || order[size_t(i)] >= kVoiceSlots)
            return;
    std::array<std::unique_ptr<CDurationChunk>, kVoiceSlots> old = std::move(voices_);
    for (int i = 0; i < kVoiceSlots; ++i) {
        voices_[size_t(i)] = std::move(old[size_t(order[size_t(i)])]);
        if (voices_[size_t(i)])
            voices_[size_t(i)]->SetVoiceSlot(i);
    }
    // A permutation that repeats a slot would lose chunks: give them the free slots back.
    for (auto& left : old)
        if (left) {
            const int slot = GetFreeVoiceSlot();
            left->SetVoiceSlot(slot);
            voices_[size_t(slot)] = std::move(left);
        }
    if (CMeasure* measure = GetMeasure())
        measure->ComputeSystemEventTimes();
}

namespace {
// The slurs, hairpins, ottava lines and trills that begin at the stem collect their members by voice: they
// take the stem's slot so that they keep it.
void FollowSlotWithSpansBegunAt(COperationRecorder* recorder, CStemChunk& stem, int slot) {
    std::vector<CLongChunkData*> begun;
    for (CSlurChunkData* slur : stem.Slurs())
        if (!slur->Members().empty() && slur->Members().front() == &stem)
            begun.push_back(slur);
    for (CStemSpanData* span : stem.SpansOver())
        if (!span->Members().empty() && span->Members().front() == &stem)
            begun.push_back(span);
    for (CLongChunkData* span : begun)
        if (span->GetVoice() != slot)
            span->SetVoiceWithUndo(recorder, slot);
}
} // namespace

void CVerticalEventChunk::ReorderVoicesWithUndo(COperationRecorder* recorder, bool fixSpans) {
    const VoiceOrder order = FindBestVoiceOrder(*this);
    if (order != VoiceOrder{0, 1, 2, 3}) {
        if (Records(recorder))
            recorder->Execute(std::make_unique<COpVeReorderVoices>(this, order));
        else
            SetVoiceOrder(order);
    }
    if (fixSpans) {
        for (int slot = 0; slot < kVoiceSlots; ++slot) {
            CDurationChunk* voice = voices_[size_t(slot)].get();
            CBeamData* beam = voice ? voice->GetBeam() : nullptr;
            if (beam && voice->IsFirstOfBeam() && beam->GetVoice() != slot)
                beam->SetVoiceWithUndo(recorder, slot);
            if (voice && voice->GetTag() == kTagStem)
                FollowSlotWithSpansBegunAt(recorder, *static_cast<CStemChunk*>(voice), slot);
        }
    }
    // A beam belongs to one voice: its stems follow the slot of each stem of this event.
    for (int slot = 0; slot < kVoiceSlots; ++slot) {
        CDurationChunk* voice = voices_[size_t(slot)].get();
        CBeamData* beam = voice && voice->GetTag() == kTagStem ? voice->GetBeam() : nullptr;
        if (!beam || beam->GetVoice() == slot)
            continue;
        const std::vector<CStemChunk*> stems = beam->Stems();
        for (CStemChunk* stem : stems) {
            if (stem->GetVoiceSlot() == slot || !stem->GetVerticalEvent())
                continue;
            if (Records(recorder))
                recorder->Execute(std::make_unique<COpDurationChunkVoice>(stem, slot));
            else
                stem->GetVerticalEvent()->MoveToVoiceSlot(stem, slot, stem->GetVoiceSlot());
        }
    }
}

void CVerticalEventChunk::AssignVoiceOrderByX() {
    std::array<int32_t, kVoiceSlots> keys{};
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        keys[size_t(slot)] = voices_[size_t(slot)] ? voices_[size_t(slot)]->GetRecogLeft() : INT32_MAX;
    // Replace the keys by their ranks 1..4 in ascending order.
    std::array<int, kVoiceSlots> rank{};
    for (int r = 1; r <= kVoiceSlots; ++r) {
        int best = -1;
        for (int slot = 0; slot < kVoiceSlots; ++slot)
            if (voices_[size_t(slot)] && rank[size_t(slot)] == 0 &&
                (best < 0 || keys[size_t(slot)] < keys[size_t(best)]))
                best = slot;
        if (best >= 0)
            rank[size_t(best)] = r;
    }
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        if (voices_[size_t(slot)])
            voices_[size_t(slot)]->SetParam(CDurationChunk::kParamVoiceOrder, rank[size_t(slot)] + 9);
}

void CVerticalEventChunk::SwapSelectedVoices(COperationRecorder* recorder) {
    CDurationChunk* picked[2] = {nullptr, nullptr};
    int found = 0;
    for (auto& voice : voices_)
        if (voice && voice->IsSelected() && found < 2)
            picked[found++] = voice.get();
    if (found < 2)
        return;
    CDurationChunk* a = picked[0];
    CDurationChunk* b = picked[1];
    if (a->GetVoiceOrder() == b->GetVoiceOrder()) {
        CDurationChunk* longer = a->GetNoteValue() <= b->GetNoteValue() ? a : b;
        longer->SetVoiceOrderWithUndo(recorder, longer->GetVoiceOrder() + 4);
    } else {
        const int orderA = a->GetVoiceOrder();
        a->SetVoiceOrderWithUndo(recorder, b->GetVoiceOrder());
        b->SetVoiceOrderWithUndo(recorder, orderA);
    }
    LayoutVoices();
}

void CVerticalEventChunk::SetPermanentVoiceWithUndo(COperationRecorder* recorder, int slot) {
    for (int i = 0; i < kVoiceSlots; ++i) {
        CDurationChunk* voice = voices_[size_t(i)].get();
        if (!voice)
            continue;
        if (i == slot)
            voice->SetPermanentVoiceWithUndo(recorder, slot);
        else if (voice->GetPermanentVoice() != -1 && voice->GetPermanentVoice() != i)
            voice->SetPermanentVoiceWithUndo(recorder, -1);
    }
}

bool CVerticalEventChunk::MoveToVoiceSlot(CDurationChunk* chunk, int p, int q) {
    if (!chunk || p < 0 || p >= kVoiceSlots)
        return false;
    int from = -1;
    for (int i = 0; i < kVoiceSlots; ++i)
        if (voices_[size_t(i)].get() == chunk)
            from = i;
    if (from < 0 || from == p)
        return true;
    std::unique_ptr<CDurationChunk> moving = std::move(voices_[size_t(from)]);
    std::unique_ptr<CDurationChunk> displaced = std::move(voices_[size_t(p)]);
    voices_[size_t(p)] = std::move(moving);
    chunk->SetVoiceSlot(p);
    if (displaced) {
        // The slot the chunk left is always free; q names where the displaced one goes.
        const int target = q >= 0 && q < kVoiceSlots && !voices_[size_t(q)] ? q : from;
        displaced->SetVoiceSlot(target);
        voices_[size_t(target)] = std::move(displaced);
    }
    if (CMeasure* measure = GetMeasure())
        measure->ComputeSystemEventTimes();
    return true;
}

bool CVerticalEventChunk::CanMergeWith(const CVerticalEventChunk& other) const {
    if (CountVoices(false) + other.CountVoices(false) > kVoiceSlots)
        return false;
    for (const auto& mine : voices_) {
        if (!mine || !mine->GetBeam())
            continue;
        for (const auto& theirs : other.voices_)
            if (theirs && theirs->GetBeam() == mine->GetBeam())
                return false;
    }
    return true;
}

void CVerticalEventChunk::MoveSelectedVoicesTo(COperationRecorder* recorder, CVerticalEventChunk* target) {
    if (!target || target == this)
        return;
    for (int slot = 0; slot < kVoiceSlots; ++slot) {
        CDurationChunk* voice = voices_[size_t(slot)].get();
        if (!voice || !voice->IsSelected())
            continue;
        if (target->GetFreeVoiceSlot() < 0)
            break;
        voice->Deselect();
        voice->SetVoiceOrderWithUndo(recorder, voice->GetVoiceOrder() + 4);
        bool sharesBeam = false;
        if (voice->GetBeam())
            for (const auto& theirs : target->voices_)
                sharesBeam = sharesBeam || (theirs && theirs->GetBeam() == voice->GetBeam());
        if (!sharesBeam)
            voice->ChangeVerticalEventWithUndo(recorder, target);
    }
}

void CVerticalEventChunk::MoveVoicesTo(COperationRecorder* recorder, CVerticalEventChunk* target) {
    if (!target || target == this)
        return;
    for (int slot = 0; slot < kVoiceSlots; ++slot) {
        CDurationChunk* voice = voices_[size_t(slot)].get();
        if (!voice)
            continue;
        if (target->GetFreeVoiceSlot() < 0)
            break;
        voice->SetVoiceOrderWithUndo(recorder, voice->GetVoiceOrder() + 4);
        bool sharesBeam = false;
        if (voice->GetBeam())
            for (const auto& theirs : target->voices_)
                sharesBeam = sharesBeam || (theirs && theirs->GetBeam() == voice->GetBeam());
        if (!sharesBeam)
            voice->ChangeVerticalEventWithUndo(recorder, target);
    }
}

void CVerticalEventChunk::SplitSelectedVoices(COperationRecorder* recorder) {
    CMeasure* measure = GetMeasure();
    if (!measure)
        return;
    const CVerticalEventChunk* previous = GetPreviousEvent(true, false);
    const CVerticalEventChunk* next = GetNextEvent(true, false);
    const int32_t a = previous ? previous->GetPosition() : 0;
    const int32_t b = next ? next->GetPosition() : kWholeMeasure;
    const int32_t c = GetPosition();
    const int32_t f = (a + 2 * c) / 3;
    const int32_t d = (b + 2 * c) / 3;
    // The occupied slots by ascending voice order; ties keep slot order.
    std::vector<CDurationChunk*> ordered;
    for (const auto& voice : voices_)
        if (voice)
            ordered.push_back(voice.get());
    std::stable_sort(ordered.begin(), ordered.end(), [](const CDurationChunk* x, const CDurationChunk* y) {
        return x->GetVoiceOrder() < y->GetVoiceOrder();
    });
    const auto n = static_cast<int32_t>(ordered.size());
    for (int32_t k = 0; k < n; ++k) {
        CDurationChunk* voice = ordered[size_t(k)];
        if (!voice->IsSelected())
            continue;
        const int32_t at = f + (d - f) * k / n;
        CVerticalEventChunk* created = CreateVerticalEventWithUndo(recorder, measure, at);
        if (!created)
            continue;
        voice->ChangeVerticalEventWithUndo(recorder, created);
        created->MoveWithUndo(recorder, created->GetPosition());
        MoveWithUndo(recorder, GetPosition());
    }
}

int CVerticalEventChunk::DeleteSelectedContents(COperationRecorder* recorder) {
    for (int slot = 0; slot < kVoiceSlots; ++slot) {
        CDurationChunk* voice = voices_[size_t(slot)].get();
        if (voice && voice->IsSelected())
            voice->DeleteWithUndo(recorder, nullptr);
    }
    if (arpeggio_ && arpeggio_->IsSelected())
        arpeggio_->DeleteWithUndo(recorder, nullptr);
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        if (voices_[size_t(slot)])
            return slot;
    DeleteWithUndo(recorder, nullptr);
    return -1;
}

void CVerticalEventChunk::AddSelectedToSelection(std::vector<CChunk*>& selection) const {
    for (const auto& voice : voices_)
        if (voice && voice->IsSelected())
            selection.push_back(voice.get());
}

void CVerticalEventChunk::AddAllToSelection(std::vector<CChunk*>& selection) const {
    for (const auto& voice : voices_)
        if (voice)
            selection.push_back(voice.get());
}

void CVerticalEventChunk::MarkVoices(const int* slotList, int count, bool clearOthers) {
    const int* listEnd = slotList ? slotList + std::max(count, 0) : nullptr;
    bool any = false;
    for (int slot = 0; slot < kVoiceSlots; ++slot) {
        CDurationChunk* voice = voices_[size_t(slot)].get();
        if (!voice)
            continue;
        const bool listed = slotList && std::find(slotList, listEnd, slot) != listEnd;
        if (listed) {
            voice->SetSavedSelection(true);
            any = true;
        } else if (clearOthers) {
            voice->SetSavedSelection(false);
        }
    }
    CVeBaseChunk::SetSavedSelection(any);
}

int32_t CVerticalEventChunk::GetTop(bool flag) const {
    int32_t top = 0;
    bool first = true;
    for (const auto& voice : voices_)
        if (voice) {
            top = first ? voice->GetTopY(flag) : std::max(top, voice->GetTopY(flag));
            first = false;
        }
    return top;
}

int32_t CVerticalEventChunk::GetBottom(bool flag) const {
    return MinOverVoices(voices_, INT_MAX, [flag](const CDurationChunk& v) { return v.GetBottomY(flag); });
}

int32_t CVerticalEventChunk::GetLeft() const {
    return MinOverVoices(voices_, INT_MAX, [](const CDurationChunk& v) { return v.GetRecogLeft(); });
}

int32_t CVerticalEventChunk::GetRight() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetRecogRight(); });
}

int32_t CVerticalEventChunk::GetRecogTop() const {
    return MinOverVoices(voices_, INT_MAX, [](const CDurationChunk& v) { return v.GetRecogTop(); });
}

int32_t CVerticalEventChunk::GetRecogBottom() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetRecogBottom(); });
}

int CVerticalEventChunk::GetWidestAccidentalRoom() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetAccidentalRoom(); });
}

int CVerticalEventChunk::GetWidestVoice() const {
    return MaxOverVoices(voices_, 0, [](const CDurationChunk& v) { return v.GetWidth(); });
}

void CVerticalEventChunk::ShiftSelectedWithUndo(COperationRecorder* recorder, int steps, int staffChange) {
    for (auto& voice : voices_)
        if (voice && voice->IsSelected())
            voice->ShiftWithUndo(recorder, steps, staffChange);
}

CNoteChunk* CVerticalEventChunk::FindNearestNoteHead(int32_t x, int32_t y, bool leftSide, bool aboveSide,
                                                     int64_t* distance) const {
    CNoteChunk* best = nullptr;
    int64_t bestDistance = INT64_MAX;
    ForEachStem(voices_, [&](const CStemChunk& stem) {
        const auto [head, d] = stem.FindNearestNotehead(x, y, leftSide, aboveSide);
        if (head != nullptr && d < bestDistance) {
            best = head;
            bestDistance = d;
        }
    });
    if (distance)
        *distance = bestDistance;
    return best;
}

void CVerticalEventChunk::SumRecognisedWidths(int32_t& sum, int32_t& count) const {
    ForEachStem(voices_, [&](const CStemChunk& stem) { stem.SumRecognisedWidths(sum, count); });
}

void CVerticalEventChunk::ToggleHookSideWithUndo(COperationRecorder* recorder) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        if (stem.IsSelected())
            stem.ToggleHookSideWithUndo(recorder);
    });
}

void CVerticalEventChunk::ChangeArticulationWithUndo(COperationRecorder* recorder, int type, int placement) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        if (stem.IsSelected())
            stem.ChangeArticulationWithUndo(recorder, type, placement != 0);
    });
}

void CVerticalEventChunk::RepairTiesWithUndo(COperationRecorder* recorder) {
    ForEachStem(voices_, [&](CStemChunk& stem) { stem.RepairTiesWithUndo(recorder); });
}

int CVerticalEventChunk::GetAverageVelocity() const {
    int64_t sum = 0;
    int count = 0;
    ForEachStem(voices_, [&](const CStemChunk& stem) {
        for (const auto& head : stem.Noteheads()) {
            sum += head->GetVelocity();
            ++count;
        }
    });
    return count ? static_cast<int>(sum / count) : 0;
}

int CVerticalEventChunk::CountNoteHeads() const {
    int count = 0;
    ForEachStem(voices_, [&](const CStemChunk& stem) { count += stem.GetNoteHeadCount(); });
    return count;
}

void CVerticalEventChunk::SetVelocityWithUndo(COperationRecorder* recorder, int velocity) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        for (const auto& head : stem.Noteheads())
            head->SetVelocityWithUndo(recorder, velocity);
    });
}

void CVerticalEventChunk::ClearArticulationsWithUndo(COperationRecorder* recorder) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        if (stem.IsSelected())
            stem.SetArticulationsWithUndo(recorder, CArticulationRecord());
        // The spans over the stem keep their own playback values: the record is the stem's alone.
    });
}

void CVerticalEventChunk::AddLineStartHandle(CHandlePool* pool, std::vector<int32_t>& handles,
                                             int32_t lineHeight) {
    if (!pool || lineHeight == 0)
        return;
    const int32_t index = pool->Take();
    pool->Get(index).Attach(0, lineHeight, 1, this, 8);
    handles.push_back(index);
}

void CVerticalEventChunk::LayoutVoices() {
    CVoiceLayout layout(this);
    layout.Run();
    layout.Apply();
}

void CVerticalEventChunk::RefreshAccidentalsAndLayout() {
    // The accidentals of the heads carry on to the later events of the measure, and of the staves above
    // and below where the chords reach.
    if (CMeasure* measure = GetMeasure())
        measure->AssignClefsToVerticalEvents();
    for (CVisitingVe* visiting : {visitingAbove_, visitingBelow_})
        if (CMeasure* measure = visiting ? visiting->GetMeasure() : nullptr)
            measure->AssignClefsToVerticalEvents();
    LayoutVoices();
}

// --- tempo spans ------------------------------------------------------------------------------------

void CVerticalEventChunk::AddTempoSpan(CTempoChunkData* span) {
    if (!span || std::find(tempoSpans_.begin(), tempoSpans_.end(), span) != tempoSpans_.end())
        return;
    tempoSpans_.push_back(span);
    span->AddEvent(this);
}

void CVerticalEventChunk::RemoveTempoSpan(CTempoChunkData* span) {
    auto it = std::find(tempoSpans_.begin(), tempoSpans_.end(), span);
    if (it == tempoSpans_.end())
        return;
    tempoSpans_.erase(it);
    span->RemoveEvent(this);
}

void CVerticalEventChunk::MoveAnchoredSpanEnds(COperationRecorder* recorder, int32_t position) {
    // A copy: a moved marker may anchor its span to other events.
    const std::vector<CTempoChunkData*> spans = tempoSpans_;
    for (CTempoChunkData* span : spans) {
        // Over one event only, a marker moves only when the event would pass it.
        const bool several = span->Events().size() >= 2;
        CLongChunkEnd* begin = span->GetBeginMarker();
        if (span->GetFirstEvent() == this && begin && begin->GetMeasure() == GetMeasure() &&
            (several || begin->GetPosition() >= position))
            begin->MoveWithUndo(recorder, position - 1);
        CLongChunkEnd* end = span->GetEndMarker();
        if (span->GetLastEvent() == this && end && end->GetMeasure() == GetMeasure() &&
            (several || end->GetPosition() <= position))
            end->MoveWithUndo(recorder, position + 1);
    }
}

// --- lyrics -----------------------------------------------------------------------------------------

CLyricSyllable CVerticalEventChunk::GetSyllable(int verse) const {
    if (verse < 0 || size_t(verse) >= syllables_.size())
        return {};
    return syllables_[size_t(verse)];
}

void CVerticalEventChunk::SetSyllable(const CLyricSyllable& syllable, int verse) {
    if (verse < 0 || size_t(verse) >= kMaxSyllables)
        return;
    if (size_t(verse) >= syllables_.size() && syllable.IsEmpty())
        return;
    const size_t before = syllables_.size();
    if (size_t(verse) >= syllables_.size())
        syllables_.resize(size_t(verse) + 1);
    syllables_[size_t(verse)] = syllable;
    if (syllable.IsEmpty())
        while (!syllables_.empty() && syllables_.back().IsEmpty())
            syllables_.pop_back();
    if (syllables_.size() != before)
        if (CMeasure* measure = GetMeasure())
            measure->RefreshLayout();
    // The lyric event of verse 0 follows when the MIDI model converts the measure again.
}

void CVerticalEventChunk::SetSyllableWithUndo(COperationRecorder* recorder, int verse,
                                              const CLyricSyllable& syllable) {
    if (!Records(recorder)) {
        SetSyllable(syllable, verse);
        return;
    }
    recorder->Begin(kCaptionSetLyric);
    recorder->Execute(std::make_unique<COpVeLyric>(this, verse, syllable));
    recorder->End();
}

void CVerticalEventChunk::SetSyllableTextWithUndo(COperationRecorder* recorder, int verse,
                                                  const std::string& text, char separator) {
    SetSyllableWithUndo(recorder, verse, CLyricSyllable(text, separator, verse));
}

int CVerticalEventChunk::CountSyllables() const {
    return static_cast<int>(
        std::count_if(syllables_.begin(), syllables_.end(), [](const auto& s) { return !s.IsEmpty(); }));
}

void CVerticalEventChunk::MeasureSyllables(const std::function<int32_t(const std::string&)>& measure) {
    for (auto& syllable : syllables_)
        syllable.SetMeasuredWidth(measure && !syllable.IsEmpty() ? measure(syllable.GetText()) : 0);
}

int32_t CVerticalEventChunk::GetSyllableWidth(int verse) const {
    if (verse < 0 || size_t(verse) >= syllables_.size())
        return 0;
    return syllables_[size_t(verse)].GetWidth();
}

// --- deleting and pasting ---------------------------------------------------------------------------

bool CVerticalEventChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    if (recorder)
        recorder->Begin(kCaptionDeleteEvent);
    for (auto& voice : voices_)
        if (voice)
            voice->DeleteWithUndo(recorder, nullptr);
    if (Records(recorder)) {
        // Undo re-inserts a bare event; these bring back its grace flag and its lyrics.
        SetGraceWithUndo(recorder, false);
        const std::vector<CLyricSyllable> syllables = syllables_;
        for (size_t verse = 0; verse < syllables.size(); ++verse)
            SetSyllableWithUndo(recorder, static_cast<int>(verse), syllables[verse]);
    }
    if (arpeggio_)
        arpeggio_->DeleteWithUndo(recorder, nullptr);
    // Deletes this event: nothing of it is touched afterwards.
    const bool deleted = CVeBaseChunk::DeleteWithUndo(recorder, nullptr);
    if (recorder)
        recorder->End();
    return deleted;
}

void CVerticalEventChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                        CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    PasteCopyWithUndo(measure, recorder, map, positionOffset);
}

CVerticalEventChunk* CVerticalEventChunk::PasteCopyWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                                            CPasteAssociationsMap* map,
                                                            int32_t positionOffset) {
    if (!measure)
        measure = GetMeasure();
    if (!measure)
        return nullptr;
    int32_t p = GetPosition() + positionOffset;
    CStaff* staff = measure->GetStaff();
    while (p > kWholeMeasure) {
        measure = staff ? staff->GetNextMeasure(measure) : nullptr;
        if (!measure)
            return nullptr;
        p -= kWholeMeasure;
    }
    auto* nearest = static_cast<CVerticalEventChunk*>(measure->FindNearestVerticalEvent(p, 0));
    CVerticalEventChunk* created = CreateVerticalEventWithUndo(recorder, measure, p);
    if (!created)
        return nullptr;
    if (nearest == created)
        nearest = nullptr;
    if (map)
        map->Insert(GetId(), created);
    created->SetGraceWithUndo(recorder, grace_);
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        if (voices_[size_t(slot)])
            voices_[size_t(slot)]->CopyToWithUndo(created, slot, recorder, map, 0);
    if (arpeggio_ && arpeggio_->GetTag() == kTagArpeggio && recorder)
        static_cast<CArpeggioChunk*>(arpeggio_.get())->PasteOnto(created, *recorder, map);
    for (size_t verse = 0; verse < syllables_.size(); ++verse)
        created->SetSyllableWithUndo(recorder, static_cast<int>(verse), syllables_[verse]);
    const int32_t w = measure->GetNoteWidthFraction();
    if (nearest && nearest->IsGrace() == created->IsGrace() && std::abs(nearest->GetPosition() - p) < w) {
        created->MoveVoicesTo(recorder, nearest);
        if (!created->HasVoices()) {
            // The copy goes with its arpeggio's copy: neither may stay behind in the map.
            if (map) {
                map->Erase(GetId());
                if (arpeggio_)
                    map->Erase(arpeggio_->GetId());
            }
            created->DeleteWithUndo(recorder, nullptr);
            return nearest;
        }
    }
    return created;
}
