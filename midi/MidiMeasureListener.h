#pragma once
// What shows MIDI measures hears when a measure's events changed, so that it redraws that measure alone
// instead of everything. A listener registers itself for its lifetime; the calls come on the
// user-interface thread while the measure is whole.
class CMidiMeasure;

class IMidiMeasureListener {
public:
    virtual void OnMeasureChanged(CMidiMeasure& measure) = 0;

protected:
    ~IMidiMeasureListener() = default;
};

void AddMidiMeasureListener(IMidiMeasureListener* listener);
void RemoveMidiMeasureListener(IMidiMeasureListener* listener);
// Every listener hears of the measure.
void NotifyMidiMeasureListeners(CMidiMeasure& measure);
