#pragma once
// The program's one playback window: it takes the timer library's messages, holds the one controller
// that plays at a time, starts and stops the library for it, sends live messages to the chosen outputs
// and sounds single auditioned notes. It is a message target rather than a widget: nothing of it shows.
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiPlayControl.h"
#include "platform/Messages.h"
#include "score/NotePreview.h"

#include <QTimer>

#include <cstdint>
#include <memory>

class CMidi;
class CMidiInstrument;
class CMidiNote;
class CMidiTrackEvent;
class CPlaybackController;

class CMidiPlayback : public platform::MessageTarget,
                      public IMidiPlaybackService,
                      public IMidiLiveOutput,
                      public INotePreviewSink {
public:
    // The window's child id under the main window.
    static constexpr int kChildId = 307;
    // Velocity of an auditioned note.
    static constexpr int32_t kAuditionVelocity = 85;
    // Recording modes.
    enum RecordMode : int32_t { kRecordMidiInput = 0, kRecordDrumKit = 1, kRecordStepTime = 2 };

    CMidiPlayback();
    ~CMidiPlayback() override;
    CMidiPlayback(const CMidiPlayback&) = delete;
    CMidiPlayback& operator=(const CMidiPlayback&) = delete;

    bool IsTimerDllLoaded() const;
    uint32_t GetInputPortMask() const;
    bool IsPlayingFlag() const { return playing; }
    bool IsRecordingFlag() const { return recording; }
    CPlaybackController* GetController() const { return active; }
    CMidiNote* GetAuditionedNote() const { return auditioned; }

    void SetController(CPlaybackController* controller);
    void StartPlayback();
    void StartRecording(int32_t mode);
    void Stop();
    bool StartTimerPlayback(int32_t start);
    bool ArmTimerData(int32_t start);
    bool StartTimerRecording(int32_t start, int32_t end, bool synchroStart, int32_t mode);
    bool StartEcho();
    void StopEcho();
    void GoToTime(int32_t time);
    void SendToOutputs(uint32_t message);
    void SendEventLive(const CMidiTrackEvent& event, int32_t step = 1, int32_t first = 0, int32_t last = 0);
    void StartPreviewNote(CMidiNote* note, bool sustain);
    void StopPreviewNote(CMidiNote* note);
    void SendMetronomeSetup();
    // Ends the note now auditioned, if any.
    void EndAudition();

    // The library's messages; every handler answers 1.
    platform::LParam HandleMessage(const platform::Message& message) override;
    // The application hands the library's messages here before anything else.
    bool PreTranslateMessage(const platform::Message& message);

    // IMidiPlaybackService.
    IMidiPlayController* CreateController(CMidi* model) override;
    void EnsureRecorder(IMidiPlayController* controller) override;
    void StartPlayback(IMidiPlayController* controller, bool fromView) override;
    void StartRecording(IMidiPlayController* controller, int32_t mode) override;
    bool IsActive(const IMidiPlayController* controller) const override;
    void StopWindow() override { Stop(); }
    void EndAuditionOf(CMidi* model) override;

    // IMidiLiveOutput.
    void SendLiveMessage(uint32_t message) override { SendToOutputs(message); }
    void SendTimerWord(uint32_t word, uint32_t secondValue) override;

    // INotePreviewSink: a notehead's MIDI note sounds with its own instrument.
    void PreviewMidiNote(CMidiSyncObject* note) override;

private:
    void MakeActive(CPlaybackController* controller);
    bool StartTimer(bool arm, int32_t start);
    void SendDeviceVolumes();

    bool playing = false;
    bool recording = false;
    CPlaybackController* active = nullptr;
    CMidiNote* auditioned = nullptr;
    QTimer auditionTimer;
};

// The single playback window, made on first call; the application makes it at start-up and deletes it
// at exit (which stops any playback).
CMidiPlayback* GetMidiPlayback();
// The window when it exists, without making one (what runs while the program shuts down asks this).
CMidiPlayback* FindMidiPlayback();
void DeleteMidiPlayback();
// Sounds a note for `length` ticks (or until StopPreviewNote with sustain) with the instrument's sound.
void PlayPreviewNote(int32_t pitch, int32_t length, CMidiInstrument* instrument, bool sustain);
void StopPreviewNote();
