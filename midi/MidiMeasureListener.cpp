/*
 * Keeps one process-wide list of raw, unowned listener pointers, each held once, and calls them in
 * order of registration.
 */
#include "midi/MidiMeasureListener.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<IMidiMeasureListener*>& Listeners() {
    static std::vector<IMidiMeasureListener*> listeners;
    return listeners;
}
} // namespace

void AddMidiMeasureListener(IMidiMeasureListener* listener) {
    if (listener && std::find(Listeners().begin(), Listeners().end(), listener) == Listeners().end())
        Listeners().push_back(listener);
}

void RemoveMidiMeasureListener(IMidiMeasureListener* listener) {
    std::erase(Listeners(), listener);
}

void NotifyMidiMeasureListeners(CMidiMeasure& measure) {
    // A listener may come or go while it is told.
    const std::vector<IMidiMeasureListener*> listeners = Listeners();
    // The copy keeps this loop valid; the look into the live list skips a listener removed by an
    // earlier callback, whose pointer may already dangle.
    for (IMidiMeasureListener* listener : listeners)
        if (std::find(Listeners().begin(), Listeners().end(), listener) != Listeners().end())
            listener->OnMeasureChanged(measure);
}
