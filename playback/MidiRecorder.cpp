#include "playback/MidiRecorder.h"

#include "playback/MidiPlayback.h"
#include "playback/PlaybackController.h"

#include <algorithm>

namespace {
// Port and channel that mean "no drum kit" to the library.
constexpr int32_t kNoDrumKit = 255;
// The MIDI Stop message.
constexpr uint32_t kStatusStop = 0xFC;
} // namespace

CMidiRecorder::CMidiRecorder(CPlaybackController* controller) : controller(controller) {
    buffer = DllAllocCircularBuffer(kTimerBufferRecords);
}

CMidiRecorder::~CMidiRecorder() {
    if (buffer)
        DllFreeCircularBuffer(buffer);
}

void CMidiRecorder::Begin(int32_t newMode) {
    DllSetPendingInputEvent(buffer);
    mode = uint32_t(newMode);
    active = true;
}

void CMidiRecorder::Finish() {
    active = false;
    ResetBuffer();
}

void CMidiRecorder::ResetBuffer() {
    DllClearCircularBuffer(buffer);
}

void CMidiRecorder::FetchInputEvents() {
    if (!controller->IsRecordingFlag())
        return;
    TTimerRecord record{};
    while (DllGetEvent(buffer, &record)) {
        if ((record.message & 0xFF) == kStatusStop) {
            GetMidiPlayback()->Stop();
            break;
        }
        // TODO: the input becomes notes, controllers, program changes, pressure and pitch bend of the
        // target tracks (the recorder's note matching).
    }
    DllSetPendingInputEvent(buffer);
}

void CMidiRecorder::RemoveTarget(CMidiTrack* track) {
    std::erase(targets, track);
}

int32_t CMidiRecorder::GetDrumKitPort() const {
    return kNoDrumKit;
}

int32_t CMidiRecorder::GetDrumKitChannel() const {
    return kNoDrumKit;
}
