#include "midiviews/MidiView.h"

#include "midi/Midi.h"
#include "midi/MidiTrackEvent.h"

#include <cstdlib>

int32_t SnapTickToStep(int32_t tick, int32_t step, int32_t alternative) {
    if (step < 1)
        return tick;
    const int64_t r = int64_t(tick) % step;
    int64_t grid = int64_t(tick) - r;
    if (r > step / 2)
        grid += step;
    const int64_t toGrid = std::llabs(int64_t(tick) - grid);
    const int64_t toAlternative = std::llabs(int64_t(tick) - alternative);
    return toAlternative < toGrid ? alternative : int32_t(grid);
}

int32_t CMidiView::GetSnapStep() const {
    CMidi* model = GetMidi();
    return model ? model->GetSnapStep() : 1;
}

int32_t CMidiView::SnapTick(int32_t tick, int32_t alternative) const {
    if (!GetMidi())
        return tick;
    return SnapTickToStep(tick, GetSnapStep(), alternative);
}

bool CMidiView::IsEventShown(const CMidiTrackEvent& event) const {
    return event.IsIncluded(timeKind);
}
