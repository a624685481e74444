#pragma once
// The recorder of one playback controller: takes the MIDI input the timer library collected while it
// records, converts its times to the model's clock and writes notes, controllers, program changes,
// pressure and pitch bend into one or two target tracks. Modes: 0 MIDI input, 1 the computer keyboard
// played as a drum kit, 2 step time (each note one step at the play position).
#include "playback/StepKeypad.h"
#include "playback/TimerDll.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CPlaybackController;
class CMidiControlEvent;
class CMidiInstrument;
class CMidiMeasure;
class CMidiNote;
class CMidiTrackEvent;
class CMidiTrack;

class CMidiRecorder {
public:
    // Input channels and note or controller numbers of the pending tables.
    static constexpr int kChannels = 16;
    static constexpr int kKeys = 128;
    // The upper bound of the last target: every note.
    static constexpr int32_t kAllNotes = 128;

    explicit CMidiRecorder(CPlaybackController* controller);
    ~CMidiRecorder();
    CMidiRecorder(const CMidiRecorder&) = delete;
    CMidiRecorder& operator=(const CMidiRecorder&) = delete;

    // Targets: one track, or tracks split at upper note bounds (the last takes the rest).
    void SetRecordTrack(CMidiTrack* track);
    void SetRecordTargets(const std::vector<CMidiTrack*>& tracks, const std::vector<int32_t>& bounds);
    void SetTargetVoice(CMidiTrack* track, int32_t voice);
    void RemoveTarget(CMidiTrack* track);
    const std::vector<CMidiTrack*>& GetTargets() const { return targets; }
    int32_t GetCountInOffset(int32_t mode) const;
    int32_t GetDrumKitPort() const;
    int32_t GetDrumKitChannel() const;

    void Begin(int32_t mode);
    void Finish();
    void ResetBuffer();
    void FetchInputEvents();
    // One input message (status low byte, data bytes above it, input port in the top byte) at a time of
    // the play clock.
    void ProcessInput(int32_t time, uint32_t message);

    uint32_t GetMode() const { return mode; }
    bool IsRecording() const { return active; }
    TimerBuffer GetBuffer() const { return buffer; }
    int32_t GetStepCount() const { return stepCount; }
    void SetStepValue(int32_t numerator, int32_t denominator) {
        stepNumerator = numerator;
        stepDenominator = denominator;
    }
    int32_t GetStepNumerator() const { return stepNumerator; }
    int32_t GetStepDenominator() const { return stepDenominator; }
    bool IsNotePending() const { return notePending; }
    // A keypad command of step-time recording (310-327): step values, withdrawing the last step, moving by
    // beats and measures. Ignored unless a step recording runs.
    void StepTimeInput(int32_t command);
    void OpenKeypad();
    void CloseKeypad();
    IStepKeypad* GetKeypad() const { return keypad.get(); }
    // An event of the model is going away: the step history lets go of it.
    void DropEvent(CMidiTrackEvent* event);

private:
    struct Pending {
        int32_t time;
        int32_t velocity;
    };
    size_t TargetOf(int32_t note) const;
    CMidiMeasure* MeasureAt(CMidiTrack* track, int32_t tick);
    CMidiInstrument* InstrumentFor(size_t target, int32_t channel, int32_t port);
    int32_t FirstFreeVoice(CMidiTrack* track) const;
    void ClearTables();
    void RemoveNotes(std::vector<CMidiNote*>& notes);
    CMidiNote* WriteNote(size_t target, CMidiInstrument* instrument, int32_t pitch, int32_t velocity,
                         int32_t start, int32_t length);
    template <class Event> Event* WriteEvent(size_t target, CMidiInstrument* instrument, int32_t tick);

    CPlaybackController* controller;
    TimerBuffer buffer = nullptr;
    uint32_t mode = 0;
    bool active = false;
    int32_t stepNumerator = 1;
    int32_t stepDenominator = 1;
    bool notePending = false;
    int32_t stepCount = 0;
    std::unique_ptr<IStepKeypad> keypad;
    // The notes of each step taken (a chord is one step) and of the step still open, so that the keypad
    // can withdraw them.
    struct Step {
        int32_t start;
        std::vector<CMidiNote*> notes;
    };
    std::vector<Step> stepHistory;
    std::vector<CMidiNote*> openStep;
    // Every event the recording wrote, in order; at its end they become one undo step (one per event in
    // step time).
    std::vector<CMidiTrackEvent*> recorded;
    // Each instrument whose program the player changed, with its own program before (a staff voice's may
    // be "the template's"): the undo step records the change from there.
    struct ProgramTaken {
        CMidiInstrument* instrument;
        int32_t ownProgram;
    };
    std::vector<ProgramTaken> programsTaken;
    void CommitUndoStep();
    std::vector<CMidiTrack*> targets;
    std::vector<int32_t> bounds;
    std::vector<int32_t> voices;
    // Per input channel, indexed by input port.
    std::array<std::vector<CMidiInstrument*>, kChannels> instrumentCache;
    std::array<std::array<std::vector<Pending>, kKeys>, kChannels> pendingNotes;
    std::array<std::array<CMidiControlEvent*, kKeys>, kChannels> pendingControllers{};
};
