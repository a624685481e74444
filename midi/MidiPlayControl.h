#pragma once
// What the MIDI model needs of playback, which lives in a higher layer: the model owns one play controller
// (made on first play) and reaches the program's single playback window through a service that playback
// installs at start. Without a service the model plays nothing and every query answers "not playing".
#include <cstdint>

class CMidi;
class CMidiTrack;
class CMidiTrackEvent;

class IMidiPlayController {
public:
    virtual ~IMidiPlayController() = default;
    virtual bool IsPlaying() const = 0;
    virtual bool IsRecording() const = 0;
    // Rewound to the start of the play range (or ran to its end) since the last start.
    virtual bool IsAtRest() const = 0;
    virtual bool IsStartedFromView() const = 0;
    virtual void Rewind() = 0;
    virtual void MoveTo(int32_t tick) = 0;
    // While playing, the playing position moves one measure forward (+1) or back (-1).
    virtual void Step(int32_t count) = 0;
    // The model lets go of its controller: it stops itself when active and deletes itself (at once, or
    // when the playback window lets go of it).
    virtual void Release(CMidi* model) = 0;
    virtual void OnTrackInserted(CMidiTrack* track) = 0;
    virtual void OnTrackRemoved(CMidiTrack* track) = 0;
    virtual void OnEventRemoved(CMidiTrackEvent* event) = 0;
};

class IMidiPlaybackService {
public:
    virtual ~IMidiPlaybackService() = default;
    // A new controller of the model, with its player; the caller owns it until it hands it to Release.
    virtual IMidiPlayController* CreateController(CMidi* model) = 0;
    virtual void EnsureRecorder(IMidiPlayController* controller) = 0;
    // Makes the controller the window's active one (stopping another first) and starts it.
    virtual void StartPlayback(IMidiPlayController* controller, bool fromView) = 0;
    virtual void StartRecording(IMidiPlayController* controller, int32_t mode) = 0;
    virtual bool IsActive(const IMidiPlayController* controller) const = 0;
    // Stops the window (and so its active controller).
    virtual void StopWindow() = 0;
    // Ends an auditioned note whose instrument belongs to the model.
    virtual void EndAuditionOf(CMidi* model) = 0;
};

void SetMidiPlaybackService(IMidiPlaybackService* service);
IMidiPlaybackService* GetMidiPlaybackService();
