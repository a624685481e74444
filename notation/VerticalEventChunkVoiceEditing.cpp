// Rearranging voices: their order, moving them between events, splitting an event, the selected voices.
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
#include "notation/VoicesStruct.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// --- voice order ---------------------------------------------------------------------------------------

void CVerticalEventChunk::SetVoiceOrder(const std::array<int, kVoiceSlots>& order) {
    // The whole order is checked before anything moves, so one entry outside 0 to 3 leaves the
    // voices as they were.
    for (int i = 0; i < kVoiceSlots; ++i)
        if (order[size_t(i)] < 0 || order[size_t(i)] >= kVoiceSlots)
            return;
    // The chunks wait in a local array and the event's own slots are all empty from here. Entry i
    // of the order names the old slot whose chunk goes to slot i: {1, 0, 2, 3} swaps the first two
    // voices.
    std::array<std::unique_ptr<CDurationChunk>, kVoiceSlots> old = std::move(voices_);
    for (int i = 0; i < kVoiceSlots; ++i) {
        voices_[size_t(i)] = std::move(old[size_t(order[size_t(i)])]);
        if (voices_[size_t(i)])
            voices_[size_t(i)]->SetVoiceSlot(i);
    }
    // A permutation that repeats a slot would lose chunks: give them the free slots back.
    for (auto& left : old)
        if (left) {
            // A free slot is certain here, since there are never more chunks than slots. With {0,
            // 0, 2, 3}, slot 1 receives nothing and the chunk still waiting from old slot 1 goes
            // back there.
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
    // Both lists are walked to the end before any voice changes. Only spans whose first member is
    // this stem count; one that merely passes over it or ends at it keeps its voice.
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
    // The identity order is skipped, so voices that already stand well put no reorder operation on
    // the undo record.
    if (order != VoiceOrder{0, 1, 2, 3}) {
        if (Records(recorder))
            recorder->Execute(std::make_unique<COpVeReorderVoices>(this, order));
        else
            SetVoiceOrder(order);
    }
    if (fixSpans) {
        // The slots are read after the reordering, so beams and spans take the new slot of the
        // chunk they begin at, not the old one.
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
        // Only stems count here: a rest that carries a beam does not pull the beam's stems to its
        // slot.
        CBeamData* beam = voice && voice->GetTag() == kTagStem ? voice->GetBeam() : nullptr;
        if (!beam || beam->GetVoice() == slot)
            continue;
        // The stems are held in a local list, so the slot changes below do not touch the sequence
        // being walked. They may stand in other events, hence each move goes through the stem's
        // own event.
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

// Numbers the voices from left to right by their recognised left edge and stores the result as a
// parameter of each chunk. Voices at x 300 in slot 0 and x 120 in slot 2 get ranks 2 and 1, stored
// as 11 and 10.
void CVerticalEventChunk::AssignVoiceOrderByX() {
    std::array<int32_t, kVoiceSlots> keys{};
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        keys[size_t(slot)] = voices_[size_t(slot)] ? voices_[size_t(slot)]->GetRecogLeft() : INT32_MAX;
    // Replace the keys by their ranks 1..4 in ascending order.
    std::array<int, kVoiceSlots> rank{};
    for (int r = 1; r <= kVoiceSlots; ++r) {
        // Each round picks the leftmost voice without a rank. The strict comparison gives equal
        // edges to the lower slot, and rounds beyond the number of voices find nothing.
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
    // The first two selected voices in slot order are taken; further selected ones are left alone,
    // and fewer than two change nothing.
    CDurationChunk* picked[2] = {nullptr, nullptr};
    int found = 0;
    for (auto& voice : voices_)
        if (voice && voice->IsSelected() && found < 2)
            picked[found++] = voice.get();
    if (found < 2)
        return;
    CDurationChunk* a = picked[0];
    CDurationChunk* b = picked[1];
    // Exchanging equal orders would have no effect, so one voice is set back by 4 instead: two
    // voices at 10 become 10 and 14. The one with the smaller note value moves, or the first when
    // the values match.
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

// Gives the voice in the slot that slot as its permanent voice. Other voices lose a permanent
// voice that names a slot other than their own, and keep one that matches: for slot 1, a chunk in
// slot 0 marked 1 goes to -1, while one in slot 3 marked 3 stays.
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

// --- moving voices between events ----------------------------------------------------------------------

bool CVerticalEventChunk::MoveToVoiceSlot(CDurationChunk* chunk, int p, int q) {
    if (!chunk || p < 0 || p >= kVoiceSlots)
        return false;
    int from = -1;
    for (int i = 0; i < kVoiceSlots; ++i)
        if (voices_[size_t(i)].get() == chunk)
            from = i;
    // A chunk that this event does not hold gets the same answer as one already in slot p, so true
    // does not prove that something moved.
    if (from < 0 || from == p)
        return true;
    // Both chunks are taken out before either is put back, because assigning to an occupied slot
    // would destroy its chunk.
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
    // Rests count too: two voices here and three there make five, one more than the slots hold.
    if (CountVoices(false) + other.CountVoices(false) > kVoiceSlots)
        return false;
    // Two chunks of the same beam may not end up in one event, so a single shared beam refuses the
    // merge.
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
        // A full target ends the walk. The voices not yet reached stay here and remain selected.
        if (target->GetFreeVoiceSlot() < 0)
            break;
        voice->Deselect();
        // Adding 4 keeps the moved voices in their order among themselves: 1 and 2 become 5 and 6,
        // behind target voices of order up to 4.
        voice->SetVoiceOrderWithUndo(recorder, voice->GetVoiceOrder() + 4);
        bool sharesBeam = false;
        if (voice->GetBeam())
            for (const auto& theirs : target->voices_)
                sharesBeam = sharesBeam || (theirs && theirs->GetBeam() == voice->GetBeam());
        if (!sharesBeam)
            voice->ChangeVerticalEventWithUndo(recorder, target);
    }
}

// Does for every voice what MoveSelectedVoicesTo does for the selected ones. Voices that find no
// free slot, or whose beam already has a chunk in the target, stay here.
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
    const int32_t b = next ? next->GetPosition() : kPositionEnd;
    const int32_t c = GetPosition();
    // The new events are spread from two thirds of the way between the previous event and this
    // one, to one third of the way on to the next. Neighbours at 100 and 700 around an event at
    // 400 give f = 300 and d = 500.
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
        // The rank k counts unselected voices as well, so a voice's place depends on its order
        // among all of them. With f = 300, d = 500 and two voices, rank 0 goes to 300 and rank 1
        // to 400; d itself is not reached.
        const int32_t at = f + (d - f) * k / n;
        CVerticalEventChunk* created = CreateVerticalEventWithUndo(recorder, measure, at);
        if (!created)
            continue;
        voice->ChangeVerticalEventWithUndo(recorder, created);
        // Both events are moved to the place where they already stand, which still runs the other
        // steps of a move: the anchored span ends and the visiting events.
        created->MoveWithUndo(recorder, created->GetPosition());
        MoveWithUndo(recorder, GetPosition());
    }
}

// --- selected voices -----------------------------------------------------------------------------------

int CVerticalEventChunk::DeleteSelectedContents(COperationRecorder* recorder) {
    // Returns the first slot that still holds a voice, or -1 once the event itself has been
    // deleted. Slots are walked by index and read afresh, since a deletion may empty them.
    for (int slot = 0; slot < kVoiceSlots; ++slot) {
        CDurationChunk* voice = voices_[size_t(slot)].get();
        if (voice && voice->IsSelected())
            voice->DeleteWithUndo(recorder, nullptr);
    }
    if (GetArpeggio() && GetArpeggio()->IsSelected())
        GetArpeggio()->DeleteWithUndo(recorder, nullptr);
    // Only voices keep the event alive; an unselected arpeggio alone does not.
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
    // A negative count is taken as 0, so the end never lies before the start. With no list, no
    // slot counts as listed.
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
    // The event's own mark reflects this call alone: it is set when a listed slot holds a voice,
    // even if clearOthers is false and other voices keep older marks. Listing only an empty slot
    // clears it.
    CVeBaseChunk::SetSavedSelection(any);
}
