// Changes the user makes to every voice of the event at once, each through operations that undo it:
// shifting, articulations, ties, velocity; deleting and pasting the event.
#include "notation/VerticalEventChunk.h"

#include "notation/AccelerandoChunk.h"
#include "notation/ArpeggioChunk.h"
#include "notation/BeamChunk.h"
#include "notation/DurationChunk.h"
#include "notation/MeasureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/VoiceSlotLoops.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

using voiceslots::ForEachStem;

// --- changes to every voice ----------------------------------------------------------------------------

void CVerticalEventChunk::ShiftSelectedWithUndo(COperationRecorder* recorder, int steps, int staffChange) {
    // Takes whole voices, rests as well as stems: a slot counts when it is filled and its chunk is
    // selected. The two amounts go to the voice unchanged.
    for (auto& voice : voices_)
        if (voice && voice->IsSelected())
            voice->ShiftWithUndo(recorder, steps, staffChange);
}

void CVerticalEventChunk::ToggleHookSideWithUndo(COperationRecorder* recorder) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        if (stem.IsSelected())
            stem.ToggleHookSideWithUndo(recorder);
    });
}

// `placement` is reduced to a yes or no for the stem: zero is false, any other value, negative
// ones included, is true.
void CVerticalEventChunk::ChangeArticulationWithUndo(COperationRecorder* recorder, int type, int placement) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        if (stem.IsSelected())
            stem.ChangeArticulationWithUndo(recorder, type, placement != 0);
    });
}

// Selection plays no part here, unlike in the articulation changes: every stem of the event is
// passed over.
void CVerticalEventChunk::RepairTiesWithUndo(COperationRecorder* recorder) {
    ForEachStem(voices_, [&](CStemChunk& stem) { stem.RepairTiesWithUndo(recorder); });
}

// Clearing means storing a default-constructed record in place of the stem's current one.
void CVerticalEventChunk::ClearArticulationsWithUndo(COperationRecorder* recorder) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        if (stem.IsSelected())
            stem.SetArticulationsWithUndo(recorder, CArticulationRecord());
        // The spans over the stem keep their own playback values: the record is the stem's alone.
    });
}

// --- velocity ------------------------------------------------------------------------------------------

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

// Sets the same velocity on every head, whatever is selected, so differences between the heads of
// a chord are levelled.
void CVerticalEventChunk::SetVelocityWithUndo(COperationRecorder* recorder, int velocity) {
    ForEachStem(voices_, [&](CStemChunk& stem) {
        for (const auto& head : stem.Noteheads())
            head->SetVelocityWithUndo(recorder, velocity);
    });
}

// --- deleting and pasting ------------------------------------------------------------------------------

bool CVerticalEventChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    // Begin and End bracket all the steps below under one caption; both are skipped without a
    // recorder.
    if (recorder)
        recorder->Begin(kCaptionDeleteEvent);
    // The slots are a fixed array, so a voice that empties its own slot while being deleted does
    // not upset the loop.
    for (auto& voice : voices_)
        if (voice)
            voice->DeleteWithUndo(recorder, nullptr);
    if (Records(recorder)) {
        // Undo re-inserts a bare event; these bring back its grace flag and its lyrics.
        SetGraceWithUndo(recorder, false);
        // A copy, because the setter works on the very list being read. Each syllable is set to
        // the value it already has; the point is the recorded step. It must come before the
        // event's own deletion, since undo runs backwards and needs the event re-inserted first.
        const std::vector<CLyricSyllable> syllables = Syllables();
        for (size_t verse = 0; verse < syllables.size(); ++verse)
            SetSyllableWithUndo(recorder, static_cast<int>(verse), syllables[verse]);
    }
    if (GetArpeggio())
        GetArpeggio()->DeleteWithUndo(recorder, nullptr);
    // Deletes this event: nothing of it is touched afterwards.
    const bool deleted = CVeBaseChunk::DeleteWithUndo(recorder, nullptr);
    // Uses only the parameter and a local, as the event may already be gone.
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
    // Without a target the copy goes into this event's own measure; an event in no measure then
    // pastes nothing.
    if (!measure)
        measure = GetMeasure();
    if (!measure)
        return nullptr;
    // Carries the position over bar lines. A sum of kPositionEnd + 100 becomes 100 in the next
    // measure, while exactly kPositionEnd stays where it is. Running out of measures returns null
    // before anything has been created.
    int32_t p = GetPosition() + positionOffset;
    CStaff* staff = measure->GetStaff();
    while (p > kPositionEnd) {
        measure = staff ? staff->GetNextMeasure(measure) : nullptr;
        if (!measure)
            return nullptr;
        p -= kPositionEnd;
    }
    // Looked up before the copy exists, otherwise the copy itself would be the nearest event to
    // `p`.
    auto* nearest = static_cast<CVerticalEventChunk*>(measure->FindNearestVerticalEvent(p, 0));
    CVerticalEventChunk* created = CreateVerticalEventWithUndo(recorder, measure, p);
    if (!created)
        return nullptr;
    // An event must not be merged into itself below.
    if (nearest == created)
        nearest = nullptr;
    // Filed under the source's id, so the map leads from the original to its copy.
    if (map)
        map->Insert(GetId(), created);
    // Set before the merge test below, which compares the grace flags.
    created->SetGraceWithUndo(recorder, grace_);
    for (int slot = 0; slot < kVoiceSlots; ++slot)
        if (voices_[size_t(slot)])
            voices_[size_t(slot)]->CopyToWithUndo(created, slot, recorder, map, 0);
    // The tag is checked before the cast, and a recorder is required because PasteOnto takes it by
    // reference.
    if (GetArpeggio() && GetArpeggio()->GetTag() == kTagArpeggio && recorder)
        static_cast<CArpeggioChunk*>(GetArpeggio())->PasteOnto(created, *recorder, map);
    for (size_t verse = 0; verse < Syllables().size(); ++verse)
        created->SetSyllableWithUndo(recorder, static_cast<int>(verse), Syllables()[verse]);
    const int32_t w = measure->GetNoteWidthFraction();
    // Merges only with an event of the same grace kind lying strictly less than one note width
    // away: with w = 1000 and p = 5000, one at 5999 qualifies and one at 6000 does not.
    if (nearest && nearest->IsGrace() == created->IsGrace() && std::abs(nearest->GetPosition() - p) < w) {
        created->MoveVoicesTo(recorder, nearest);
        // If any voice stayed behind, the copy is kept and returned. A source without voices also
        // arrives here empty, and its copy is dropped.
        if (!created->HasVoices()) {
            // The copy goes with its arpeggio's copy: neither may stay behind in the map.
            if (map) {
                map->Erase(GetId());
                if (GetArpeggio())
                    map->Erase(GetArpeggio()->GetId());
            }
            created->DeleteWithUndo(recorder, nullptr);
            // The caller gets the event that took over the voices, not the deleted copy.
            return nearest;
        }
    }
    return created;
}
