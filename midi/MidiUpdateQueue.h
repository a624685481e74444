#pragma once
// The MIDI measures of one MIDI part that must be rendered again after score edits, each once, in
// column order and, within a column, the first track (tempo and time signatures) last.
#include <list>

class CMidiMeasure;

class CMidiUpdateQueue {
public:
    // Queues a measure once; a measure already queued is not pending again.
    void Add(CMidiMeasure* measure);
    // Takes a measure out of both lists (it leaves its track).
    void Remove(CMidiMeasure* measure);
    // Forgets everything queued (the measures are going).
    void Clear() {
        queued.clear();
        pending.clear();
    }
    // Renders every queued measure again and empties the queue.
    void Flush(bool notify);

    const std::list<CMidiMeasure*>& GetQueued() const { return queued; }
    const std::list<CMidiMeasure*>& GetPending() const { return pending; }
    bool IsEmpty() const { return queued.empty(); }

private:
    std::list<CMidiMeasure*> queued;
    std::list<CMidiMeasure*> pending;
};
