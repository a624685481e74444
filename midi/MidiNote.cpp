/*
 * Implements timed events that own a matching end event, and the notes built on them. A measure
 * owns an event's end once both lie in it, otherwise the event holds it itself; raw pointers run
 * both ways between the two and are cut before either is freed. Changes to time or length first
 * decide whether an end should exist and then move it. Tied notes share one end, kept on the last
 * note, so changing a tie makes the affected notes settle again who holds it. Partner links form a
 * second chain that the instrument, highlight and selection walks follow where a note has no tie.
 * Output packs status, pitch and velocity into a message or bytes, and the end event asks its
 * owner for the note-off.
 */
#include "midi/MidiNote.h"

#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNoteGroup.h"
#include "notation/Chunk.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// MIDI data bytes carry seven bits, so values outside 0..127 are pulled to the nearest limit.
int32_t Clamp7(int32_t value) {
    return std::clamp(value, 0, 127);
}
// Velocity a note-on of velocity 0 closes its note with, as a plain note-off would.
constexpr int32_t kDefaultOffVelocity = 64;
} // namespace

// Spreads the twelve semitones over fourteen half-letter slots: from F on, one slot is skipped
// because no sharp lies between E and F. An even slot is a natural and an odd one a sharp. For 61,
// s and b are 1, giving "C#-5"; for 65, s is 5 and b is 6, giving "F-5".
std::string MidiPitchName(int32_t pitch) {
    int32_t s = pitch % 12;
    int32_t b = s > 4 ? s + 1 : s;
    char text[16];
    std::snprintf(text, sizeof text, "%c%s-%d", "CDEFGAB"[b / 2], (b & 1) ? "#" : "", pitch / 12);
    return text;
}

// --- duration events ----------------------------------------------------------------------------------

CMidiDurationEvent::~CMidiDurationEvent() {
    DropEndEvent();
}

// Takes ownership of the end event and passes it to the measure, or keeps it in looseEnd when
// there is none. Its times are recomputed from this event, so the times it arrives with do not
// matter. A null argument changes nothing.
void CMidiDurationEvent::AttachEndEvent(std::unique_ptr<CMidiDurationEndEvent> end) {
    if (!end)
        return;
    // Set before looseEnd is replaced: a former loose end destroyed there clears endEvent only if
    // it still points to itself, so the new pointer survives.
    endEvent = end.get();
    end->owner = this;
    end->SetTimes(time + duration, altTime + altDuration);
    if (measure) {
        measure->AddEventBehind(std::move(end), this);
    } else {
        looseEnd = std::move(end);
    }
}

// Passes this event as owner but does not set endEvent; AttachEndEvent completes the link and may
// set a different owner. The id is 0 when the event belongs to no model.
std::unique_ptr<CMidiDurationEndEvent> CMidiDurationEvent::CreateEndEvent() {
    CMidi* model = GetMidi();
    return std::make_unique<CMidiDurationEndEvent>(model ? model->NewObjectId() : 0, this);
}

void CMidiDurationEvent::DropEndEvent() {
    CMidiDurationEndEvent* end = endEvent;
    if (!end)
        return;
    // Both links are cut before the end event is destroyed, so its destructor finds no owner to
    // write back to.
    endEvent = nullptr;
    if (end->owner == this)
        end->owner = nullptr;
    if (end == looseEnd.get())
        looseEnd.reset();
    else if (CMidiMeasure* home = end->GetMeasure())
        home->RemoveEvent(end, true);
}

std::unique_ptr<CMidiDurationEndEvent> CMidiDurationEvent::TakeEndEvent() {
    CMidiDurationEndEvent* end = endEvent;
    if (!end)
        return nullptr;
    // The links are cut first, as in DropEndEvent, but here the object lives on. It comes from
    // looseEnd or from its measure, and the result is null when neither holds it.
    endEvent = nullptr;
    end->owner = nullptr;
    if (end == looseEnd.get())
        return std::move(looseEnd);
    CMidiMeasure* home = end->GetMeasure();
    if (!home)
        return nullptr;
    // With false the measure hands the event back instead of destroying it. The cast is valid
    // because endEvent refers only to end events.
    std::unique_ptr<CMidiTrackEvent> owned = home->RemoveEvent(end, false);
    return std::unique_ptr<CMidiDurationEndEvent>(static_cast<CMidiDurationEndEvent*>(owned.release()));
}

void CMidiDurationEvent::PlaceEndEvent() {
    if (!endEvent)
        return;
    // The qualified call sets the time without virtual dispatch. The measure then has to move the
    // event, since its place in the list follows its time.
    endEvent->CMidiTrackEvent::SetTime(time + duration);
    if (measure && endEvent->GetMeasure() == measure)
        measure->RepositionEvent(endEvent, this);
}

// Outside a measure no end event is kept. Inside one, a length of 0 still has an end and only a
// negative length removes it. CMidiNote overrides this to take the whole tie chain into account.
void CMidiDurationEvent::UpdateEndEvent() {
    if (!measure) {
        DropEndEvent();
        return;
    }
    if (duration >= 0 && !endEvent)
        AttachEndEvent(CreateEndEvent());
    else if (duration < 0)
        DropEndEvent();
}

bool CMidiDurationEvent::SetTime(int32_t ticks) {
    if (ticks == time)
        return true;
    time = ticks;
    // This order matters: the update may create, drop or hand over the end event, and only what is
    // left on this event is then placed. An unchanged time returns earlier and triggers neither
    // step.
    UpdateEndEvent();
    PlaceEndEvent();
    return true;
}

bool CMidiDurationEvent::SetDuration(int32_t ticks) {
    if (ticks == duration)
        return true;
    duration = ticks;
    UpdateEndEvent();
    PlaceEndEvent();
    return true;
}

// Only the alternative time of the end event follows; its place in the measure depends on the main
// time, so nothing is repositioned.
bool CMidiDurationEvent::SetAltTime(int32_t ticks) {
    altTime = ticks;
    if (endEvent)
        endEvent->CMidiTrackEvent::SetAltTime(altTime + altDuration);
    return true;
}

bool CMidiDurationEvent::SetAltDuration(int32_t ticks) {
    altDuration = ticks;
    if (endEvent)
        endEvent->CMidiTrackEvent::SetAltTime(altTime + altDuration);
    return true;
}

// Both values are stored before the end event moves, so it never passes through a mixed state.
// Going from time 0, length 480 to time 960, length 240 places the end at 1200 directly, where
// SetTime followed by SetDuration would first put it at 1440.
void CMidiDurationEvent::SetTimeAndDuration(int32_t newTime, int32_t newDuration) {
    time = newTime;
    duration = newDuration;
    UpdateEndEvent();
    PlaceEndEvent();
}

void CMidiDurationEvent::SetDurations(int32_t newDuration, int32_t newAltDuration) {
    SetDuration(newDuration);
    SetAltDuration(newAltDuration);
}

void CMidiDurationEvent::OnAttached() {
    if (looseEnd && !endEvent)
        looseEnd.reset();
    if (looseEnd) {
        // The end event kept while the event was outside a measure joins it there.
        std::unique_ptr<CMidiDurationEndEvent> end = std::move(looseEnd);
        // Cleared so that AttachEndEvent starts without a current end event; it sets the pointer
        // again and hands the object to the measure.
        endEvent = nullptr;
        AttachEndEvent(std::move(end));
    }
    UpdateEndEvent();
}

void CMidiDurationEvent::OnDetaching(bool) {
    // An event that leaves its measure loses its end event until it is attached again.
    DropEndEvent();
}

// Only cuts the pointers and asks the measure for nothing. A later DropEndEvent, such as the one
// in the destructor, then finds nothing to remove.
void CMidiDurationEvent::PrepareTeardown() {
    if (endEvent && endEvent->owner == this)
        endEvent->owner = nullptr;
    endEvent = nullptr;
}

// --- notes --------------------------------------------------------------------------------------------

CMidiNote::CMidiNote(int32_t id, int32_t noteStatus) : CMidiDurationEvent(id) {
    status = noteStatus;
}

// The copy also starts without an instrument, groups or end event, and takes the id it is given.
// Clone, in contrast, keeps the id and brings the instrument along through CopyFrom.
CMidiNote::CMidiNote(int32_t id, const CMidiNote& other) : CMidiDurationEvent(id) {
    status = other.status;
    endStatus = other.endStatus;
    pitch = other.pitch;
    velocity = other.velocity;
    altVelocity = other.altVelocity;
    offVelocity = other.offVelocity;
    altOffVelocity = other.altOffVelocity;
    time = other.time;
    altTime = other.altTime;
    duration = other.duration;
    altDuration = other.altDuration;
    voice = other.voice;
}

// The one velocity fills all four velocity fields, and the time and length fill both the main and
// the alternative pair.
CMidiNote::CMidiNote(int32_t id, int32_t notePitch, int32_t noteVelocity, int32_t noteTime,
                     int32_t noteDuration)
    : CMidiDurationEvent(id) {
    status = kStatusNoteOn;
    pitch = Clamp7(notePitch);
    velocity = altVelocity = offVelocity = altOffVelocity = Clamp7(noteVelocity);
    time = altTime = noteTime;
    duration = altDuration = noteDuration;
}

CMidiNote::~CMidiNote() {
    // The groups drop the note; each one takes itself off the list.
    while (!groups.empty()) {
        CMidiNoteGroup* group = groups.back();
        group->RemoveNote(this);
        // Guarantees that the loop ends: if RemoveNote left the group on the list, it is taken off
        // here.
        if (!groups.empty() && groups.back() == group)
            groups.pop_back();
    }
    // Neighbours are released while this is still a complete note; a previous tied note becomes
    // the last of its chain and can get an end event of its own. The base destructor drops this
    // note's end event afterwards.
    UnlinkAll();
    ReleaseInstrument();
}

void CMidiNote::OnAttached() {
    CMidiDurationEvent::OnAttached();
    // A group may change the list while it re-registers (a fermata reads its stem's notes again).
    for (CMidiNoteGroup* group : std::vector<CMidiNoteGroup*>(groups))
        if (std::find(groups.begin(), groups.end(), group) != groups.end())
            group->AttachToMeasures();
}

void CMidiNote::OnDetaching(bool destroy) {
    // Leaving while still in the measure lets each group drop that measure when no note of it is left
    // there.
    if (destroy) {
        while (!groups.empty()) {
            CMidiNoteGroup* group = groups.back();
            group->RemoveNote(this);
            if (!groups.empty() && groups.back() == group)
                groups.pop_back();
        }
    }
    // Runs last, after the groups have let go, and drops the end event. When the note is only
    // moved, not destroyed, it stays in its groups.
    CMidiDurationEvent::OnDetaching(destroy);
}

void CMidiNote::UnlinkAll() {
    CMidiNote* previous = tiePrevious;
    CMidiNote* next = tieNext;
    // The note's own tie links go first, so that the neighbours' updates see chains that no longer
    // include it.
    tiePrevious = tieNext = nullptr;
    if (previous) {
        previous->tieNext = nullptr;
        previous->UpdateEndEvent();
    }
    // The notes after this one keep their last note and so their end event; only a note of the score,
    // whose end depends on the chain's whole length from its first note, looks again. Walking the rest of
    // the chain for nothing made freeing a long chain quadratic.
    if (next) {
        next->tiePrevious = nullptr;
        if (next->GetScoreObject())
            next->UpdateEndEvent();
    }
    if (partnerPrevious)
        partnerPrevious->partnerNext = nullptr;
    if (partnerNext)
        partnerNext->partnerPrevious = nullptr;
    partnerPrevious = partnerNext = nullptr;
}

std::unique_ptr<CMidiTrackEvent> CMidiNote::Clone() const {
    // The clone is made as a note-on, since CopyFrom does not copy the status.
    auto copy = std::make_unique<CMidiNote>(GetId(), kStatusNoteOn);
    copy->CopyFrom(*this);
    return copy;
}

// Writes the fields directly, so no end event is created or moved here. Ties, groups and status of
// this note stay as they are, while its partner links are cut on both sides.
void CMidiNote::CopyFrom(const CMidiNote& other) {
    pitch = other.pitch;
    velocity = Clamp7(other.velocity);
    altVelocity = Clamp7(other.altVelocity);
    offVelocity = Clamp7(other.offVelocity);
    altOffVelocity = Clamp7(other.altOffVelocity);
    time = other.time;
    altTime = other.altTime;
    duration = other.duration;
    // A copy that lost its notated length would vanish from the views of notated times.
    altDuration = other.altDuration;
    voice = other.voice;
    if (partnerPrevious)
        partnerPrevious->partnerNext = nullptr;
    if (partnerNext)
        partnerNext->partnerPrevious = nullptr;
    partnerPrevious = partnerNext = nullptr;
    SetInstrumentOfNote(other.instrument);
}

CMidiTrackEvent* CMidiNote::GetSourceEvent() {
    if (!group)
        return this;
    CMidiNote* note = this;
    for (;;) {
        // A tie takes precedence over a partner link at each step. The comparison with this note
        // ends the walk if the links lead back round to it.
        CMidiNote* back = note->tiePrevious ? note->tiePrevious : note->partnerPrevious;
        if (!back || back == this)
            return note;
        note = back;
    }
}

namespace {
// Whether any note reached through the tie and partner chains, both ways, answers the test.
template <typename F> bool AnyInChains(const CMidiNote* start, F&& test) {
    for (const CMidiNote* n = start; n;) {
        if (test(n))
            return true;
        const CMidiNote* back = n->GetTiePrevious() ? n->GetTiePrevious() : n->GetPartnerPrevious();
        if (back == start)
            break;
        n = back;
    }
    for (const CMidiNote* n = start; n;) {
        if (test(n))
            return true;
        const CMidiNote* next = n->GetTieNext() ? n->GetTieNext() : n->GetPartnerNext();
        if (next == start)
            break;
        n = next;
    }
    return false;
}
} // namespace

bool CMidiNote::IsHighlighted() const {
    // The qualified call tests the note's own flag; the virtual one would walk the chain again for
    // each note and never return.
    return AnyInChains(this, [](const CMidiNote* n) { return n->CMidiObject::IsHighlighted(); });
}

bool CMidiNote::IsSelected() const {
    return AnyInChains(this, [](const CMidiNote* n) { return n->CMidiObject::IsSelected(); });
}

// A positive message gives the note's own status; 0 or a negative one clears bit 0x10, turning
// 0x90 into 0x80. The port goes into the top byte and the channel into the low four bits: status
// 0x90 on port 1, channel 2 gives 0x01000092. Without an instrument both stay 0.
uint32_t CMidiNote::GetStatusWord(int32_t message) const {
    uint32_t noteStatus = message > 0 ? uint32_t(status) : uint32_t(status) & ~0x10u;
    if (!instrument)
        return noteStatus;
    return uint32_t(instrument->GetPort()) << 24 | uint32_t(instrument->GetChannel() & 0x0F) | noteStatus;
}

// Pitch fills bits 8 to 14 and velocity bits 16 to 22. With status 0x90, no instrument, pitch 60
// and velocity 100, message 1 gives 0x643C90; message -1 with an off velocity of 64 gives
// 0x403C80. Message 0 pairs the cleared status with the note-on velocity.
uint32_t CMidiNote::GetPackedMessage(int32_t message) const {
    int32_t data2 = message < 0 ? offVelocity : velocity;
    return GetStatusWord(message) | uint32_t(pitch & 0x7F) << 8 | uint32_t(data2 & 0x7F) << 16;
}

std::string CMidiNote::GetLabel() const {
    return MidiPitchName(pitch);
}

bool CMidiNote::WriteToFile(CMidiByteStream& stream, int32_t kind) const {
    // The cast keeps only the status byte, so the port is not written. The chained tests stop at
    // the first byte that fails.
    return stream.WriteByte(uint8_t(GetStatusWord(1))) && stream.WriteByte(uint8_t(TransposedKey(pitch))) &&
           stream.WriteByte(uint8_t(Clamp7(kind == 1 ? altVelocity : velocity)));
}

bool CMidiNote::WriteNoteOff(CMidiByteStream& stream, int32_t kind) const {
    // The file's note-off carries the note-on velocity; playback sends the note-off velocity.
    return stream.WriteByte(uint8_t(GetStatusWord(0))) && stream.WriteByte(uint8_t(TransposedKey(pitch))) &&
           stream.WriteByte(uint8_t(Clamp7(kind == 1 ? altVelocity : velocity)));
}

// Reads just the two data bytes, pitch and velocity; the status byte is not read here. A failed
// read leaves the note unchanged. A velocity of 0 turns the note into a note-off, the usual MIDI
// convention.
bool CMidiNote::ReadFromFile(CMidiByteStream& stream) {
    uint8_t bytes[2];
    if (!stream.ReadBytes(2, bytes))
        return false;
    pitch = std::min<int32_t>(bytes[0], 127);
    velocity = altVelocity = std::min<int32_t>(bytes[1], 127);
    if (velocity == 0) {
        status = kStatusNoteOff;
        velocity = altVelocity = kDefaultOffVelocity;
    }
    return true;
}

bool CMidiNote::IsIncluded(int32_t kind) const {
    // A zero-length note at the very end of its measure is left out.
    if (duration == 0 && time == (measure ? measure->GetLengthTicks() : 0))
        return false;
    if (kind != 0)
        return group == nullptr && !IsGraceNote();
    return true;
}

// Keeps the end event on the last note of the tie chain, whichever note of the chain is updated.
// If A holds the end and B is tied behind it without one, updating A moves the end to B; if B
// already has one, A's is dropped. Relies on the tie links being complete when it is called.
void CMidiNote::UpdateEndEvent() {
    if (!measure) {
        DropEndEvent();
        return;
    }
    CMidiNote* last = GetLastTiedNote();
    bool isLast = tieNext == nullptr;
    bool needsEnd = true;
    // A note of the score whose whole chain has no length needs no end. Clearing isLast as well
    // sends even the last note into the branch that drops its end event.
    if (GetScoreObject() && GetFirstTiedNote()->GetTiedDuration(0) <= 0)
        isLast = needsEnd = false;
    if (endEvent && !isLast) {
        if (last->endEvent || !needsEnd || !last->measure) {
            DropEndEvent();
            return;
        }
        // Hand the end event over to the chain's last note.
        CMidiDurationEndEvent* end = endEvent;
        endEvent = nullptr;
        std::unique_ptr<CMidiTrackEvent> owned = end->GetMeasure()->RemoveEvent(end, false);
        // AttachEndEvent makes the last note the owner and sets the end to that note's time plus
        // length.
        last->AttachEndEvent(
            std::unique_ptr<CMidiDurationEndEvent>(static_cast<CMidiDurationEndEvent*>(owned.release())));
    } else if (needsEnd && !last->endEvent && last->measure) {
        // The end is created with this note as owner, and attaching it passes ownership to the
        // last note, which may be a different one.
        last->AttachEndEvent(CreateEndEvent());
    }
}

void CMidiNote::SetInstrument(CMidiInstrument* value) {
    // The setter for a single note is used along the chain, and the channels are updated once at
    // the end instead of once per note.
    SetInstrumentOfNote(value);
    for (CMidiNote* n = this;;) {
        CMidiNote* back = n->tiePrevious ? n->tiePrevious : n->partnerPrevious;
        if (!back || back == this)
            break;
        back->SetInstrumentOfNote(value);
        n = back;
    }
    for (CMidiNote* n = this;;) {
        CMidiNote* next = n->tieNext ? n->tieNext : n->partnerNext;
        if (!next || next == this)
            break;
        next->SetInstrumentOfNote(value);
        n = next;
    }
    if (CMidi* model = GetMidi())
        model->UpdateChannels();
}

void CMidiNote::SetPitch(int32_t value) {
    pitch = Clamp7(value);
}

// Applies the change to this note and, when chain is set, to its tied notes in both directions;
// partners are not included. Both loops stop if the ties lead back to this note.
template <typename F> void CMidiNote::ForChain(bool chain, F&& apply) {
    apply(this);
    if (!chain)
        return;
    for (CMidiNote* n = tiePrevious; n && n != this; n = n->tiePrevious)
        apply(n);
    for (CMidiNote* n = tieNext; n && n != this; n = n->tieNext)
        apply(n);
}

void CMidiNote::SetVelocity(int32_t value, bool chain) {
    ForChain(chain, [&](CMidiNote* n) { n->velocity = Clamp7(value); });
}

void CMidiNote::SetAltVelocity(int32_t value, bool chain) {
    ForChain(chain, [&](CMidiNote* n) { n->altVelocity = Clamp7(value); });
}

void CMidiNote::SetVelocities(int32_t value, int32_t altValue, bool chain) {
    SetVelocity(value, chain);
    SetAltVelocity(altValue, chain);
}

void CMidiNote::SetOffVelocity(int32_t value, bool chain) {
    ForChain(chain, [&](CMidiNote* n) { n->offVelocity = Clamp7(value); });
}

void CMidiNote::SetAltOffVelocity(int32_t value, bool chain) {
    ForChain(chain, [&](CMidiNote* n) { n->altOffVelocity = Clamp7(value); });
}

void CMidiNote::SetOffVelocities(int32_t value, int32_t altValue, bool chain) {
    SetOffVelocity(value, chain);
    SetAltOffVelocity(altValue, chain);
}

void CMidiNote::SetTiePrevious(CMidiNote* note) {
    if (note == tiePrevious || note == this)
        return;
    // The affected notes are collected and updated only after all links are set, because
    // UpdateEndEvent walks the chain and would otherwise act on half-changed ties. Up to four
    // notes are involved: this one, its old previous note, the new one, and the note that used to
    // follow the new one.
    std::vector<CMidiNote*> changed{this};
    if (CMidiNote* old = tiePrevious) {
        old->tieNext = nullptr;
        changed.push_back(old);
    }
    tiePrevious = note;
    if (note) {
        if (CMidiNote* former = note->tieNext) {
            former->tiePrevious = nullptr;
            changed.push_back(former);
        }
        note->tieNext = this;
        changed.push_back(note);
    }
    for (CMidiNote* n : changed)
        n->UpdateEndEvent();
}

void CMidiNote::SetTieNext(CMidiNote* note) {
    if (note == tieNext || note == this)
        return;
    if (note) {
        note->SetTiePrevious(this);
        return;
    }
    // Here the argument is null and differs from tieNext, so there is a next note to release. Each
    // half then updates its own end event: the later part keeps its end and this note, now a last
    // note, gets a new one if needed.
    CMidiNote* old = tieNext;
    tieNext = nullptr;
    old->tiePrevious = nullptr;
    old->UpdateEndEvent();
    UpdateEndEvent();
}

// Also ends when the ties form a ring, by stopping before it would return to the starting note.
CMidiNote* CMidiNote::GetFirstTiedNote() {
    CMidiNote* n = this;
    while (n->tiePrevious && n->tiePrevious != this)
        n = n->tiePrevious;
    return n;
}

CMidiNote* CMidiNote::GetLastTiedNote() {
    CMidiNote* n = this;
    while (n->tieNext && n->tieNext != this)
        n = n->tieNext;
    return n;
}

const CMidiNote* CMidiNote::GetFirstTiedNote() const {
    return const_cast<CMidiNote*>(this)->GetFirstTiedNote();
}

const CMidiNote* CMidiNote::GetLastTiedNote() const {
    return const_cast<CMidiNote*>(this)->GetLastTiedNote();
}

CMidiDurationEndEvent* CMidiNote::GetChainEndEvent() const {
    return GetLastTiedNote()->endEvent;
}

// Sums the chain from its first note, so each note of a chain gives the same total: lengths of
// 480, 1920 and 960 add up to 3360. The sum is 64 bits wide, so long chains do not overflow the
// 32-bit tick range.
int64_t CMidiNote::GetTiedDuration(int32_t kind) const {
    int64_t total = 0;
    const CMidiNote* first = GetFirstTiedNote();
    for (const CMidiNote* n = first; n; n = n->tieNext) {
        total += n->GetDurationOfKind(kind);
        if (n->tieNext == first)
            break;
    }
    return total;
}

// Keeps the links symmetric and one to one by releasing the former neighbours of both notes. No
// end event is updated, since partners, unlike tied notes, do not share one.
void CMidiNote::SetPartnerPrevious(CMidiNote* note) {
    if (note == partnerPrevious || note == this)
        return;
    if (partnerPrevious)
        partnerPrevious->partnerNext = nullptr;
    partnerPrevious = note;
    if (note) {
        if (note->partnerNext)
            note->partnerNext->partnerPrevious = nullptr;
        note->partnerNext = this;
    }
}

// The forward counterpart of SetPartnerPrevious; null only unlinks the present next partner.
void CMidiNote::LinkNote(CMidiNote* note) {
    if (note == partnerNext || note == this)
        return;
    if (partnerNext)
        partnerNext->partnerPrevious = nullptr;
    partnerNext = nullptr;
    if (note)
        note->SetPartnerPrevious(this);
}

// A linked notehead decides the voice as long as its value is 0 to 3; otherwise the note's own
// value counts, which is -1 until one is set.
int32_t CMidiNote::GetVoice() const {
    if (const auto* head = dynamic_cast<const CChunk*>(GetScoreObject())) {
        const int v = head->GetVoice();
        if (v >= 0 && v < 4)
            return v;
    }
    return voice;
}

// Refusing null and duplicates keeps each group on the list at most once, so RemoveGroup needs to
// erase only one entry.
bool CMidiNote::AddGroup(CMidiNoteGroup* group) {
    if (!group || std::find(groups.begin(), groups.end(), group) != groups.end())
        return false;
    groups.push_back(group);
    return true;
}

void CMidiNote::RemoveGroup(CMidiNoteGroup* group) {
    auto it = std::find(groups.begin(), groups.end(), group);
    if (it != groups.end())
        groups.erase(it);
}

bool CMidiNote::AcceptsNoteGroup(const CMidiNoteGroup* group) const {
    return group && group->RulesNote(this);
}

void CMidiNote::QueueGroupMeasures() {
    // Loops over the live list, so QueueAllMeasures must not add groups to this note or remove
    // them.
    for (CMidiNoteGroup* group : groups)
        group->QueueAllMeasures();
}

// --- end events ---------------------------------------------------------------------------------------

CMidiDurationEndEvent::CMidiDurationEndEvent(int32_t id, CMidiDurationEvent* owner)
    : CMidiTrackEvent(id), owner(owner) {
    status = owner ? owner->GetEndStatus() : kStatusNoteOff;
}

CMidiDurationEndEvent::~CMidiDurationEndEvent() {
    // The owner may already have another end event, so its pointer is cleared only when it still
    // refers to this one.
    if (owner && owner->endEvent == this)
        owner->endEvent = nullptr;
}

void CMidiDurationEndEvent::PrepareTeardown() {
    if (owner && owner->endEvent == this)
        owner->endEvent = nullptr;
    owner = nullptr;
}

// The sign is reversed for the owner: message 1 of the end event asks the note for message -1, its
// note-off. Without an owner the stored status is returned.
uint32_t CMidiDurationEndEvent::GetStatusWord(int32_t message) const {
    return owner ? owner->GetStatusWord(-message) : uint32_t(status);
}

uint32_t CMidiDurationEndEvent::GetPackedMessage(int32_t message) const {
    return owner ? owner->GetPackedMessage(-message) : 0;
}

bool CMidiDurationEndEvent::WriteToFile(CMidiByteStream& stream, int32_t kind) const {
    if (!owner)
        return false;
    // With a second owner, the end is written even if the first owner is left out of this kind of
    // output; the second then supplies the note-off. IsIncluded matches this by accepting such an
    // end without asking the first owner.
    if (otherOwner && !owner->IsIncluded(kind))
        return otherOwner->WriteNoteOff(stream, kind);
    return owner->WriteNoteOff(stream, kind);
}

bool CMidiDurationEndEvent::IsIncluded(int32_t kind) const {
    if (!owner)
        return false;
    if (otherOwner)
        return true;
    return owner->IsIncluded(kind);
}
