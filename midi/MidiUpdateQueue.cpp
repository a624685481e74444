#include "midi/MidiUpdateQueue.h"

#include "midi/Midi.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"

#include <algorithm>

namespace {

int32_t SystemNumber(const CMidiMeasure* measure) {
    return measure->GetSystem() ? measure->GetSystem()->GetIndex() : -1;
}

int32_t TrackNumber(const CMidiMeasure* measure) {
    return measure->GetTrack() ? measure->GetTrack()->GetIndex() : -1;
}

// Columns ascending; within a column tracks descending, so the first track (tempo, time signatures)
// comes last.
bool QueueOrder(const CMidiMeasure* a, const CMidiMeasure* b) {
    int32_t systemA = SystemNumber(a);
    int32_t systemB = SystemNumber(b);
    if (systemA != systemB)
        return systemA < systemB;
    return TrackNumber(a) > TrackNumber(b);
}

} // namespace

void CMidiUpdateQueue::Add(CMidiMeasure* measure) {
    if (!measure || std::find(queued.begin(), queued.end(), measure) != queued.end())
        return;
    queued.push_back(measure);
    pending.push_back(measure);
    queued.sort(QueueOrder); // std::list::sort is stable
}

void CMidiUpdateQueue::Remove(CMidiMeasure* measure) {
    queued.remove(measure);
    pending.remove(measure);
}

void CMidiUpdateQueue::Flush(bool notify) {
    if (queued.empty())
        return;
    // Measures queued while a round runs are handled by the next round.
    while (!pending.empty()) {
        std::list<CMidiMeasure*> round;
        round.swap(pending);
        for (CMidiMeasure* measure : round) {
            if (notify)
                measure->QueueUpdate(true);
            if (CMidiSystem* system = measure->GetSystem())
                Add(system->GetTempoTrackMeasure());
        }
    }
    CMidiMeasure* first = queued.front();
    CMidiPart* part = first->GetTrack() ? first->GetTrack()->GetPart() : nullptr;
    if (part && part->GetModel())
        part->GetModel()->EnsureInitialTempo();
    bool timingRefreshed = false;
    for (CMidiMeasure* measure : queued) {
        CMidiSystem* system = measure->GetSystem();
        if (!timingRefreshed && system && system->IsTimingStale()) {
            system->RefreshTiming();
            timingRefreshed = true;
        }
        measure->RefreshFromScore();
        measure->RebuildEvents(false);
    }
    // Every measure is restored before any renders, so groups spanning several see finished notes.
    for (CMidiMeasure* measure : queued)
        measure->Render();
    queued.clear();
    pending.clear();
}
