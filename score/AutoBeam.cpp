// Measure-wide passes that rebuild content the user did not draw by hand: automatic beaming, the merging
// of events after recognition, and notes and rests placed at a time by the transcription and the editor.
#include "notation/BeamChunk.h"
#include "notation/LongChunk.h"
#include "notation/LyricSyllable.h"
#include "notation/NoteChunk.h"
#include "notation/PitchSpelling.h"
#include "notation/RestChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/MeasureRefresh.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kSlots = CVerticalEventChunk::kVoiceSlots;
constexpr int32_t kQuarter = 0xA800;
// Note-value codes below this are a quarter or longer; they are never beamed.
constexpr int kFirstBeamableValue = 5;

CVerticalEventChunk* AsEvent(const std::unique_ptr<CMeasureChunk>& chunk) {
    return chunk && chunk->GetTag() == kTagVerticalEvent ? static_cast<CVerticalEventChunk*>(chunk.get())
                                                         : nullptr;
}

// Returns a copy of the pointers, in measure order, so that callers can move, merge or delete
// events without disturbing the loop they are in. The measure keeps ownership.
std::vector<CVerticalEventChunk*> Events(const CMeasure& measure) {
    std::vector<CVerticalEventChunk*> events;
    for (const auto& chunk : measure.Chunks())
        if (CVerticalEventChunk* e = AsEvent(chunk))
            events.push_back(e);
    return events;
}

bool IsStem(const CDurationChunk* d) {
    return d != nullptr && d->GetTag() == kTagStem;
}

} // namespace

// --- beaming ----------------------------------------------------------------------------------------------

void CMeasure::RebeamWithUndo(COperationRecorder& recorder) {
    // Short beams go first: a stem that still belongs to one counts as beamed, and
    // BeamGroupsWithUndo would leave it out of the new beams.
    RemoveShortBeamsWithUndo(recorder);
    AutoBeamWithUndo(recorder);
}

void CMeasure::RemoveShortBeamsWithUndo(COperationRecorder& recorder) {
    // Collected first and deleted afterwards, because a deletion can change chunks_ during the
    // loop. Several segments can share one beam data object, so each object is listed once. Beams
    // that start on a grace stem stay.
    std::vector<CBeamChunkData*> doomed;
    for (const auto& chunk : chunks_) {
        if (chunk->GetTag() != kTagBeamSegment)
            continue;
        auto* beam = static_cast<CBeamChunkData*>(static_cast<CLongChunk*>(chunk.get())->GetData());
        if (beam && beam->GetStemCount() <= 1 && !beam->IsFirstStemGrace() &&
            std::find(doomed.begin(), doomed.end(), beam) == doomed.end())
            doomed.push_back(beam);
    }
    for (CBeamChunkData* beam : doomed)
        beam->DeleteWithUndo(&recorder);
}

// Sorts the stems by voice slot, so that no beam joins two voices. Rests are not collected and
// therefore do not end a run by themselves.
void CMeasure::AutoBeamWithUndo(COperationRecorder& recorder) {
    std::array<std::vector<CDurationChunk*>, kSlots> stems;
    for (CVerticalEventChunk* e : Events(*this)) {
        if (e->IsGrace())
            continue;
        for (int slot = 0; slot < kSlots; ++slot)
            if (CDurationChunk* d = e->GetVoiceChunk(slot); IsStem(d))
                stems[size_t(slot)].push_back(d);
    }
    for (const auto& list : stems)
        BeamByBeatWithUndo(recorder, list);
}

// Cuts the voice's stems into beat groups by dividing their times by the group length, and beams
// each group on its own. With a group of one quarter (43008), a stem at 64512 falls in group 1.
// The stems must come in time order, since a group is closed as soon as the index changes.
void CMeasure::BeamByBeatWithUndo(COperationRecorder& recorder, const std::vector<CDurationChunk*>& stems) {
    if (stems.size() < 2)
        return;
    uint32_t group = 0;
    if (const CTimeSignatureChunk* signature = GetSystemTimeSignature()) {
        const int n = signature->GetNumerator();
        const int d = signature->GetDenominator();
        const int32_t beat = signature->GetBeatLength();
        group = uint32_t(spelling::GetBeamGroupBeats(n, d != 0 ? d : n)) * uint32_t(beat > 0 ? beat : 0);
    } else {
        group = uint32_t(spelling::GetBeamGroupBeats(4, 4)) * uint32_t(kQuarter);
    }
    // A signature of nothing would divide by zero: one group then holds the whole measure.
    if (group == 0)
        group = UINT32_MAX;
    std::vector<CDurationChunk*> current;
    uint32_t index = 0;
    for (CDurationChunk* stem : stems) {
        const uint32_t own = uint32_t(stem->GetTime()) / group;
        if (own != index) {
            BeamGroupsWithUndo(recorder, current);
            current.clear();
            index = own;
        }
        current.push_back(stem);
    }
    // The loop closes a group when the next one begins, so the last one is still open here.
    BeamGroupsWithUndo(recorder, current);
}

// Splits the stems into runs at notes of a quarter or longer: the values 5, 5, 4, 5, 5 give two
// beams of two. Stems that are already beamed are passed over and keep their beam. A run of fewer
// than two stems makes no beam.
void CMeasure::BeamGroupsWithUndo(COperationRecorder& recorder, const std::vector<CDurationChunk*>& stems) {
    std::vector<CDurationChunk*> run;
    for (CDurationChunk* stem : stems) {
        if (stem->GetNoteValue() < kFirstBeamableValue) {
            BeamStemsWithUndo(recorder, run);
            run.clear();
        } else if (!stem->IsBeamed()) {
            run.push_back(stem);
        }
    }
    if (run.size() > 1)
        BeamStemsWithUndo(recorder, run);
}

void CMeasure::BeamStemsWithUndo(COperationRecorder& recorder, const std::vector<CDurationChunk*>& stems) {
    if (stems.size() < 2)
        return;
    CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(&recorder, GetStaff());
    if (!beam)
        return;
    for (CDurationChunk* stem : stems)
        beam->AssociateWithUndo(&recorder, stem);
    // The beam is positioned once, after the last stem has joined, so that its place takes account
    // of all of them.
    beam->AutoPositionWithUndo(&recorder);
}

// Carries over the time spans of the reference's beams, not the beams themselves. Stems of the
// same slot here that lie between the first and last stem time of a reference beam, both included,
// are beamed together. A quarter inside the span still splits it, because the stems go through
// BeamGroupsWithUndo.
void CMeasure::CopyBeamingWithUndo(COperationRecorder& recorder, const CMeasure& reference) {
    std::array<std::vector<const CBeamChunkData*>, kSlots> beams;
    // A beam is taken at its first stem, which lists it once however many stems it has.
    for (const CVerticalEventChunk* e : Events(reference))
        for (int slot = 0; slot < kSlots; ++slot)
            if (const CDurationChunk* d = e->GetVoiceChunk(slot);
                IsStem(d) && d->IsBeamed() && d->IsFirstOfBeam() && d->GetBeam())
                beams[size_t(slot)].push_back(d->GetBeam());
    for (int slot = 0; slot < kSlots; ++slot) {
        for (const CBeamChunkData* beam : beams[size_t(slot)]) {
            if (beam->Stems().empty())
                continue;
            const uint32_t t1 = uint32_t(beam->Stems().front()->GetTime());
            const uint32_t t2 = uint32_t(beam->Stems().back()->GetTime());
            std::vector<CDurationChunk*> stems;
            for (CVerticalEventChunk* e : Events(*this))
                if (CDurationChunk* d = e->GetVoiceChunk(slot); IsStem(d)) {
                    const uint32_t t = uint32_t(d->GetTime());
                    if (t1 <= t && t <= t2)
                        stems.push_back(d);
                }
            BeamGroupsWithUndo(recorder, stems);
        }
    }
}

// Flips the stems in slots 1 and 3. Rests are skipped, which the cast to CStemChunk relies on.
void CMeasure::FlipOddVoiceStemsWithUndo(COperationRecorder& recorder) {
    for (CVerticalEventChunk* e : Events(*this))
        for (int slot : {1, 3})
            if (CDurationChunk* d = e->GetVoiceChunk(slot); IsStem(d))
                static_cast<CStemChunk*>(d)->FlipWithUndo(&recorder, false);
}

void CMeasure::MoveEventsToTimesOfWithUndo(COperationRecorder& recorder, const CMeasure& reference) {
    // The target positions are all worked out before the first move, so that no move can affect a
    // position still to be read.
    std::vector<std::pair<CVerticalEventChunk*, int32_t>> moves;
    for (CVerticalEventChunk* e : Events(*this))
        moves.emplace_back(e, reference.InterpolatePosition(e->GetEventTime()));
    for (const auto& [event, position] : moves)
        event->MoveWithUndo(&recorder, position);
}

// --- clean-up after recognition ---------------------------------------------------------------------------

void CMeasure::CleanUpAfterRecognition(COperationRecorder& recorder) {
    // The merge compares the left and right edges of events, so the extents have to be up to date
    // before it.
    for (const auto& chunk : chunks_)
        chunk->RecomputeExtent();
    const double width = GetAverageNoteheadWidth();
    double factor = 1.0;
    switch (prefs::GetSettingInt(GetProgramOwner(), ProgSetting::kRecogJoinOffsetVoices)) {
    case 0:
        factor = 0.0;
        break;
    case 1:
        factor = 0.125;
        break;
    case 2:
        factor = 0.25;
        break;
    case 3:
        factor = 0.5;
        break;
    case 4:
        factor = 0.75;
        break;
    default:
        break;
    }
    // The tolerance is a share of the average notehead width, rounded: width 40 with setting 2
    // gives 40 x 0.25 = 10. Setting 0 merges events only when they touch or overlap, and a value
    // outside 0 to 4 allows a full width. Lyrics and times follow, because merging changes which
    // events exist.
    MergeCloseEventsWithUndo(static_cast<int32_t>(width * factor + 0.5), recorder);
    CompactLyricLines();
    ComputeEventTimes();
}

// Averages the recognised heads of the non-grace stems. A measure without such heads falls back to
// the staff space, so the merge tolerance still has a scale.
double CMeasure::GetAverageNoteheadWidth() const {
    double sum = 0;
    int count = 0;
    for (const CVerticalEventChunk* e : Events(*this)) {
        if (e->IsGrace())
            continue;
        for (int slot = 0; slot < kSlots; ++slot) {
            const CDurationChunk* d = e->GetVoiceChunk(slot);
            if (!IsStem(d))
                continue;
            for (const auto& head : static_cast<const CStemChunk*>(d)->Noteheads())
                if (head->RecogRect().IsRecognised()) {
                    sum += double(head->RecogRect().right) - double(head->RecogRect().left);
                    ++count;
                }
        }
    }
    return count > 0 ? sum / count : double(staffSpace_);
}

// Walks from left to right and folds each event into the current base while it is close enough and
// CanMergeWith agrees; otherwise the event becomes the new base. With threshold 10 and a base
// ending at 200, an event starting at 208 can merge, while one at 215 starts anew. Grace events
// and events without voices are stepped over.
void CMeasure::MergeCloseEventsWithUndo(int32_t threshold, COperationRecorder& recorder) {
    const std::vector<CVerticalEventChunk*> events = Events(*this);
    auto first = std::find_if(events.begin(), events.end(), [](auto* e) { return !e->IsGrace(); });
    if (first == events.end())
        return;
    CVerticalEventChunk* base = *first;
    int counter = 0;
    std::vector<CVerticalEventChunk*> emptied;
    for (auto it = first + 1; it != events.end(); ++it) {
        CVerticalEventChunk* e = *it;
        if (e->IsGrace() || e->CountVoices(false) == 0)
            continue;
        if (int64_t(e->GetLeft()) - base->GetRight() > threshold || !base->CanMergeWith(*e)) {
            base = e;
            counter = 0;
            continue;
        }
        // Span ends anchored to this event are moved while it still has its voices; after the loop
        // below they belong to the base.
        e->MoveAnchoredSpanEnds(&recorder, base->GetPosition());
        for (int slot = 0; slot < kSlots; ++slot) {
            CDurationChunk* d = e->GetVoiceChunk(slot);
            if (!d)
                continue;
            // A provisional order; the ranking below replaces it.
            d->SetVoiceOrderWithUndo(&recorder, ++counter);
            d->ChangeVerticalEventWithUndo(&recorder, base);
        }
        // The voices of the merged event rank by where they were recognised, left first.
        std::array<int32_t, kSlots> keys{};
        // Slots with recognised left edges 120, 100 and 120 get ranks 2, 1 and 3, stored as 11, 10
        // and 12. The slot number breaks ties, so no two voices share a rank.
        for (int slot = 0; slot < kSlots; ++slot) {
            const CDurationChunk* d = base->GetVoiceChunk(slot);
            keys[size_t(slot)] = d ? d->GetRecogLeft() : INT32_MAX;
        }
        for (int slot = 0; slot < kSlots; ++slot) {
            CDurationChunk* d = base->GetVoiceChunk(slot);
            if (!d)
                continue;
            int rank = 1;
            for (int other = 0; other < kSlots; ++other)
                if (other != slot && base->GetVoiceChunk(other) &&
                    (keys[size_t(other)] < keys[size_t(slot)] ||
                     (keys[size_t(other)] == keys[size_t(slot)] && other < slot)))
                    ++rank;
            // An order that is already right is not written again, which keeps needless steps out
            // of the undo record.
            if (d->GetVoiceOrder() != rank + 9)
                d->SetVoiceOrderWithUndo(&recorder, rank + 9);
        }
        const int lines = static_cast<int>(std::max(e->Syllables().size(), base->Syllables().size()));
        for (int verse = 0; verse < lines; ++verse) {
            // Works on a copy of the base's syllable and stores it only when the merge succeeded
            // and changed something.
            CLyricSyllable merged = base->GetSyllable(verse);
            if (merged.Merge(e->GetSyllable(verse)) && !(merged == base->GetSyllable(verse)))
                base->SetSyllableWithUndo(&recorder, verse, merged);
        }
        if (e->CountVoices(false) == 0)
            emptied.push_back(e);
    }
    // With a history the emptied events go with undo, so that undoing the moves finds them again.
    if (recorder.HasHistory()) {
        for (CVerticalEventChunk* e : emptied)
            e->DeleteWithUndo(&recorder, nullptr);
    } else {
        // Without a history nothing has to find the events again, so they are detached at once.
        // This covers every event without voices, including those the loop stepped over.
        DetachEmptyEvents();
    }
}

void CMeasure::DetachEmptyEvents() {
    for (CVerticalEventChunk* e : Events(*this))
        if (e->CountVoices(false) == 0)
            e->DetachFromMeasure(this, true, nullptr);
}

void CMeasure::CompactLyricLines() {
    // First removes verse lines that are empty in the whole measure, then joins the remaining
    // lines into one if no event has text in more than one of them.
    const std::vector<CVerticalEventChunk*> events = Events(*this);
    int n = 0;
    for (const CVerticalEventChunk* e : events)
        n = std::max(n, static_cast<int>(e->Syllables().size()));
    if (n == 0)
        return;
    std::vector<bool> empty(static_cast<size_t>(n), true);
    for (const CVerticalEventChunk* e : events)
        for (int i = 0; i < n; ++i)
            if (!e->GetSyllable(i).IsEmpty())
                empty[size_t(i)] = false;
    for (CVerticalEventChunk* e : events) {
        std::vector<CLyricSyllable> lines(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            lines[size_t(i)] = e->GetSyllable(i);
        for (int i = n - 1; i >= 0; --i) {
            if (!empty[size_t(i)])
                continue;
            for (int k = i; k + 1 < n; ++k)
                lines[size_t(k)] = lines[size_t(k + 1)];
            lines[size_t(n - 1)] = CLyricSyllable();
        }
        // Clearing from the top lets the event drop its trailing empty lines as it goes.
        for (int i = n - 1; i >= 0; --i)
            e->SetSyllable(lines[size_t(i)], i);
    }
    // One event with two filled lines proves that there are separate verses, so the lines stay
    // apart.
    for (const CVerticalEventChunk* e : events) {
        int filled = 0;
        for (int i = 0; i < static_cast<int>(e->Syllables().size()); ++i)
            filled += e->GetSyllable(i).IsEmpty() ? 0 : 1;
        if (filled > 1)
            return;
    }
    for (CVerticalEventChunk* e : events) {
        for (int i = 1; i < static_cast<int>(e->Syllables().size()); ++i) {
            const CLyricSyllable only = e->GetSyllable(i);
            if (only.IsEmpty())
                continue;
            e->SetSyllable(CLyricSyllable(), i);
            e->SetSyllable(only, 0);
            break;
        }
    }
}

// --- notes and rests at a time ----------------------------------------------------------------------------

void CMeasure::DurationBitsToValue(int durationBits, int& code, int& dots) {
    // The highest set bit from 10 down to 2 gives the value code, and the unbroken run of set bits
    // right below it gives the dots. Bits 7 and 6 yield code 4 with one dot, a dotted quarter;
    // bits 7 and 5 yield code 4 without dots. If none of bits 2 to 10 is set, the result is a
    // plain quarter.
    code = 4;
    dots = 0;
    for (int n = 10; n >= 2; --n) {
        if (!(durationBits & (1 << n)))
            continue;
        code = 11 - n;
        for (int k = n - 1; k >= 0 && (durationBits & (1 << k)); --k)
            ++dots;
        return;
    }
}

namespace {

// The event at the time (searched from the end or the start); a new one at the fraction's position when
// there is none.
CVerticalEventChunk* EventAtTime(COperationRecorder& recorder, CMeasure& measure, double fraction,
                                 bool fromEnd, bool* made = nullptr) {
    // A fraction that is not finite counts as 0, and others are limited to the measure. For a
    // measure length of 172032, a fraction of 0.5 gives time 86016 and, for a new event, position
    // 16384 out of 32768.
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const int32_t time = static_cast<int32_t>(std::ceil(double(measure.GetSystemMeasureLength()) * f));
    if (CVerticalEventChunk* e = measure.FindEventAtTime(time, fromEnd))
        return e;
    CVerticalEventChunk* created =
        CreateVerticalEventWithUndo(&recorder, &measure, static_cast<int32_t>(f * 32768.0));
    if (created)
        created->SetEventTime(time);
    // Written only when a new event was attempted. An event that was found leaves the flag alone,
    // so the caller has to set it to false beforehand.
    if (made)
        *made = created != nullptr;
    return created;
}

} // namespace

// Finds or creates the event, then its stem, then adds a notehead and gives it its pitch. Returns
// null for a slot out of range, for a voice that does not match, or when a piece cannot be
// created.
CNoteChunk* CMeasure::InsertNoteAtTimeWithUndo(COperationRecorder& recorder, int midiKey, double fraction,
                                               int durationBits, int slot) {
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    int code = 0;
    int dots = 0;
    DurationBitsToValue(durationBits, code, dots);
    // Fresh notation refreshes the measure when the spelling reads it and once at the end, not with
    // each piece of the note.
    const CMeasureRefreshBatch batch(this);
    bool made = false;
    CVerticalEventChunk* event = EventAtTime(recorder, *this, fraction, true, &made);
    if (!event)
        return nullptr;
    CMeasureRefreshBatch::ConfineTimesTo(event);
    CStemChunk* stem = nullptr;
    // An occupied slot takes the note as a further chord tone, but only if it holds a stem of the
    // same value and the same dots. A rest or another duration refuses the note.
    if (CDurationChunk* present = event->GetVoiceChunk(slot)) {
        if (!IsStem(present) || present->GetNoteValue() != code || present->GetDots() != dots)
            return nullptr;
        stem = static_cast<CStemChunk*>(present);
    } else {
        stem = CreateStemWithUndo(&recorder, event, slot, code);
        if (!stem)
            return nullptr;
        if (dots > 0)
            stem->SetDotsWithUndo(&recorder, dots, false);
    }
    CNoteChunk* head = CreateNoteHeadWithUndo(&recorder, stem, 0x88000);
    if (!head)
        return nullptr;
    // Nothing new carries an accidental yet, so the other events' tables stand: a refresh of the measure
    // would only give a new event its clef and tables and the head its diatonic index.
    if (CMeasureRefreshBatch::Holds(this) && !event->GetVisitingAbove() && !event->GetVisitingBelow()) {
        if (made)
            AssignClefsToNewEvent(*event);
        if (height::StaffBits(head->GetHeight()) == kStaffOwn)
            head->UpdateDiatonicIndex();
        CMeasureRefreshBatch::SettleAccidentals();
    }
    // The pitch comes last, because its spelling depends on the clef, tables and diatonic index
    // settled above.
    head->SetMidiKeyWithUndo(midiKey, &recorder);
    return head;
}

// Works like the note insertion, but searches for the event from the start and never shares a
// slot: if the voice is already occupied at that time, nothing is added and null is returned.
CDurationChunk* CMeasure::InsertRestAtTimeWithUndo(COperationRecorder& recorder, double fraction,
                                                   int durationBits, int slot) {
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    int code = 0;
    int dots = 0;
    DurationBitsToValue(durationBits, code, dots);
    const CMeasureRefreshBatch batch(this);
    CVerticalEventChunk* event = EventAtTime(recorder, *this, fraction, false);
    if (!event || event->GetVoiceChunk(slot))
        return nullptr;
    CMeasureRefreshBatch::ConfineTimesTo(event);
    CRestChunk* rest = CreateRestWithUndo(&recorder, event, slot, code);
    if (rest && dots > 0)
        rest->SetDotsWithUndo(&recorder, dots, false);
    return rest;
}

// Bit 9 becomes value code 2 without dots, and the fraction 0.5 places the rest at the middle of
// the measure in slot 0. The result is null when that slot is taken at that time.
CDurationChunk* CMeasure::InsertWholeRestWithUndo(COperationRecorder& recorder) {
    return InsertRestAtTimeWithUndo(recorder, 0.5, 1 << 9, 0);
}
