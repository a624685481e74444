// What a measure reads from its vertical events: main events, voices, lyric lines, the rests and stems
// around a duration, and the clefs handed to the events.
#include "notation/ClefChunk.h"
#include "notation/DurationChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/Tags.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Note-value code of a whole note.
constexpr int kWholeNoteValue = 2;

CVerticalEventChunk* AsEvent(CMeasureChunk* chunk) {
    return chunk && chunk->GetTag() == kTagVerticalEvent ? static_cast<CVerticalEventChunk*>(chunk) : nullptr;
}

} // namespace

CVerticalEventChunk* CMeasure::FindNextMainEvent(const CMeasureChunk* after) const {
    for (CMeasureChunk* c = FindNextVerticalEvent(after); c; c = FindNextVerticalEvent(c))
        if (CVerticalEventChunk* event = AsEvent(c); event && !event->IsGrace())
            return event;
    return nullptr;
}

CVerticalEventChunk* CMeasure::FindPreviousMainEvent(const CMeasureChunk* before) const {
    for (CMeasureChunk* c = FindPreviousChunk(before, kTagVerticalEvent); c;
         c = FindPreviousChunk(c, kTagVerticalEvent))
        if (CVerticalEventChunk* event = AsEvent(c); event && !event->IsGrace())
            return event;
    return nullptr;
}

void CMeasure::FindNeighbourDurations(const CDurationChunk* stem, int voice, CDurationChunk*& previous,
                                      CDurationChunk*& next) const {
    previous = nullptr;
    next = nullptr;
    const CVerticalEventChunk* own = stem ? stem->GetVerticalEvent() : nullptr;
    if (own == nullptr || voice < 0 || voice >= CVerticalEventChunk::kVoiceSlots || IndexOfChunk(own) < 0)
        return;
    for (CMeasureChunk* c = FindPreviousChunk(own, kTagVerticalEvent); c && !previous;
         c = FindPreviousChunk(c, kTagVerticalEvent))
        previous = static_cast<CVerticalEventChunk*>(c)->GetVoiceChunk(voice);
    for (CMeasureChunk* c = FindNextVerticalEvent(own); c && !next; c = FindNextVerticalEvent(c))
        next = static_cast<CVerticalEventChunk*>(c)->GetVoiceChunk(voice);
}

CDurationChunk* CMeasure::GetWholeMeasureRest() const {
    CVerticalEventChunk* only = nullptr;
    for (const auto& c : chunks_) {
        if (c->GetTag() != kTagVerticalEvent)
            continue;
        if (only)
            return nullptr;
        only = static_cast<CVerticalEventChunk*>(c.get());
    }
    if (only == nullptr || only->CountVoices(false) != 1)
        return nullptr;
    CDurationChunk* rest = nullptr;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        CDurationChunk* d = only->GetVoiceChunk(slot);
        if (d == nullptr)
            continue;
        if (d->GetTag() != kTagRest || d->GetNoteValue() != kWholeNoteValue)
            return nullptr;
        rest = d;
    }
    return rest;
}

void CMeasure::GetUsedVoices(bool used[4]) const {
    std::fill(used, used + 4, false);
    for (const auto& c : chunks_)
        if (c->GetTag() == kTagVerticalEvent)
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots && slot < 4; ++slot)
                if (static_cast<CVerticalEventChunk*>(c.get())->GetVoiceChunk(slot))
                    used[slot] = true;
}

int CMeasure::CountUsedVoices() const {
    bool used[4];
    GetUsedVoices(used);
    return static_cast<int>(std::count(used, used + 4, true));
}

bool CMeasure::HasVoice(int slot) const {
    if (slot < 0 || slot > 3)
        return false;
    bool used[4];
    GetUsedVoices(used);
    return used[slot];
}

int CMeasure::CountLyricLines() {
    int lines = 0;
    for (const auto& c : chunks_)
        if (c->GetTag() == kTagVerticalEvent)
            lines = std::max(lines, static_cast<CVerticalEventChunk*>(c.get())->CountSyllables());
    lyricLineCount_ = lines;
    return lines;
}

void CMeasure::AssignClefsToVerticalEvents(const CVeBaseChunk* from) {
    // The clef in effect at each event; null while it is still the start clef, which the events read
    // from the measure then. The events are noted first: an event's pass may add a visiting event to a
    // measure. Most measures hold few enough of them for a list on the stack.
    constexpr size_t kEventsOnStack = 64;
    std::array<CVeBaseChunk*, kEventsOnStack> onStack;
    std::vector<CVeBaseChunk*> onHeap;
    size_t count = 0;
    const CVeBaseChunk* before = nullptr;
    CClefChunk* current = startClef_;
    for (const auto& c : chunks_) {
        const uint32_t tag = c->GetTag();
        if (tag == kTagClef) {
            current = static_cast<CClefChunk*>(c.get());
        } else if (tag == kTagVerticalEvent || tag == kTagVisitingEvent) {
            auto* event = static_cast<CVeBaseChunk*>(c.get());
            event->SetClef(current == startClef_ ? nullptr : current);
            if (from && count == 0 && event != from) {
                before = event;
                continue;
            }
            if (count == kEventsOnStack)
                onHeap.assign(onStack.begin(), onStack.end());
            if (count < kEventsOnStack)
                onStack[count] = event;
            else
                onHeap.push_back(event);
            ++count;
        }
    }
    CVeBaseChunk* const* events = count <= kEventsOnStack ? onStack.data() : onHeap.data();
    // Accidentals carry through the measure from the key signature on.
    CAccidentalTable running{};
    if (before)
        CopyAccidentalTable(running, before->AfterTable());
    else if (keySignature_)
        keySignature_->ApplyToAccidentals(running);
    for (size_t i = 0; i < count; ++i)
        events[i]->ApplyAccidentals(running);
    // The linked MIDI objects follow through the score change that the operation reported: the MIDI model
    // converts the measure again when the document flushes its changes.
}

void CMeasure::AssignClefsToNewEvent(CVerticalEventChunk& event) {
    // Backwards: a new event mostly stands at the end. The last clef before it, else the clef the event
    // before it took, else the start clef (named by null, as the whole pass does).
    auto it =
        std::find_if(chunks_.rbegin(), chunks_.rend(), [&event](const auto& c) { return c.get() == &event; });
    if (it == chunks_.rend())
        return;
    CClefChunk* lastClef = nullptr;
    CVeBaseChunk* previous = nullptr;
    for (++it; it != chunks_.rend() && !previous; ++it) {
        const uint32_t tag = (*it)->GetTag();
        if (tag == kTagClef && !lastClef)
            lastClef = static_cast<CClefChunk*>(it->get());
        else if (tag == kTagVerticalEvent || tag == kTagVisitingEvent)
            previous = static_cast<CVeBaseChunk*>(it->get());
    }
    if (lastClef)
        event.SetClef(lastClef == startClef_ ? nullptr : lastClef);
    else
        event.SetClef(previous ? previous->GetOwnClef() : nullptr);
    CAccidentalTable running{};
    if (previous)
        CopyAccidentalTable(running, previous->AfterTable());
    else if (keySignature_)
        keySignature_->ApplyToAccidentals(running);
    event.ApplyAccidentals(running);
}

int CMeasure::GetKeySignatureWidth(int accidentalWidth, bool any) const {
    if (keySignature_ == nullptr)
        return 0;
    if (any)
        return keySignature_->GetWidth(accidentalWidth, false);
    return GetOwnKeySignature() ? keySignature_->GetWidth(accidentalWidth, true) : 0;
}
