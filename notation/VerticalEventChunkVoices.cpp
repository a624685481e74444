// The event's voice slots: the durations in them, the events before and after it, arpeggio and grace.
#include "notation/VerticalEventChunk.h"

#include "notation/ArpeggioChunk.h"
#include "notation/DurationChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/NoteOperations.h"
#include "notation/StemChunk.h"
#include "score/LastWrittenMeasure.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// --- voice slots ---------------------------------------------------------------------------------------

int32_t CVerticalEventChunk::GetVoiceDuration(int slot, bool full) const {
    const CDurationChunk* voice = GetVoiceChunk(slot);
    return voice ? voice->GetDuration(full) : 0;
}

void CVerticalEventChunk::ResetGraceDelay() {
    // Every event of a measure comes here on each timing pass, and nearly none holds a grace share.
    if (GetGraceDelay() != 0)
        SetGraceDelay(0);
    for (auto& voice : voices_)
        if (voice && voice->GetGraceCut() != 0)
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

// --- neighbouring events -------------------------------------------------------------------------------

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
    if (CLastWrittenMeasure::Is(measure))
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

// --- arpeggio and grace --------------------------------------------------------------------------------

void CVerticalEventChunk::SetArpeggio(std::unique_ptr<CChunk> arpeggio) {
    if (!arpeggio && !GetRare())
        return;
    TakeRare().arpeggio = std::move(arpeggio);
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

std::unique_ptr<CChunk> CVerticalEventChunk::TakeArpeggio() {
    Rare* rare = GetRare();
    return rare ? std::move(rare->arpeggio) : nullptr;
}

void CVerticalEventChunk::SetGraceWithUndo(COperationRecorder* recorder, bool grace) {
    if (!Records(recorder)) {
        grace_ = grace;
        return;
    }
    recorder->Execute(std::make_unique<COpVeGrace>(this, grace));
}
