#pragma once
// The recorder of one playback controller: takes the MIDI input the timer library collected and writes it
// into the target tracks of the model.
#include "playback/TimerDll.h"

#include <cstdint>
#include <vector>

class CPlaybackController;
class CMidiTrack;

class CMidiRecorder {
public:
    explicit CMidiRecorder(CPlaybackController* controller);
    ~CMidiRecorder();
    CMidiRecorder(const CMidiRecorder&) = delete;
    CMidiRecorder& operator=(const CMidiRecorder&) = delete;

    void Begin(int32_t mode);
    void Finish();
    void ResetBuffer();
    void FetchInputEvents();
    void RemoveTarget(CMidiTrack* track);
    uint32_t GetMode() const { return mode; }
    bool IsRecording() const { return active; }
    TimerBuffer GetBuffer() const { return buffer; }
    // The drum kit's output port and channel: 255 unless the computer keyboard plays the kit.
    int32_t GetDrumKitPort() const;
    int32_t GetDrumKitChannel() const;

private:
    CPlaybackController* controller;
    TimerBuffer buffer = nullptr;
    uint32_t mode = 0;
    bool active = false;
    std::vector<CMidiTrack*> targets;
};
