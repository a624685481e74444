#pragma once
// The playback state of one MIDI model: the play range, the position in play time (along the playing
// order, repeats and jumps unrolled) and in model ticks per part, the tempo sent to the timer library, and
// the start, follow-up and stop of the library through the playback window. Its player feeds the library;
// its recorder takes what comes in.
#include "midi/MidiMetaEvent.h"
#include "midi/MidiPlayControl.h"
#include "midi/PlayOrder.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMidi;
class CMidiPlayer;
class CMidiRecorder;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;

class CPlaybackController : public IMidiPlayController {
public:
    explicit CPlaybackController(CMidi* model);
    ~CPlaybackController() override;
    CPlaybackController(const CPlaybackController&) = delete;
    CPlaybackController& operator=(const CPlaybackController&) = delete;

    CMidi* GetModel() const { return model; }
    CMidiPlayer* CreatePlayer();
    CMidiRecorder* CreateRecorder();
    CMidiPlayer* GetPlayer() const { return player.get(); }
    CMidiRecorder* GetRecorder() const { return recorder.get(); }
    void Release(CMidi* model) override;
    // Only for the playback window: the model has gone and the window lets go.
    bool IsDetached() const { return model == nullptr; }

    // --- position ---------------------------------------------------------------------------------
    void Rewind() override;
    void SetPosition(int32_t playTime, bool withLengths);
    void MoveTo(int32_t tick) override;
    void JumpTo(int32_t playTime);
    void StepMeasures(int32_t n);
    void Step(int32_t count) override;
    void ScrubTo(int32_t playTime);
    void SetCurrentTime(int32_t tick);
    int32_t GetCurrentTick() const { return currentTick; }

    // --- clocks -----------------------------------------------------------------------------------
    int32_t PlayToModel(int32_t part, int32_t playTime) const;
    int32_t ModelToPlay(int32_t part, int32_t tick) const;
    int32_t GetPlayLength(int32_t part) const;
    int32_t GetFirstSelectedTick() const;

    // --- start and stop ---------------------------------------------------------------------------
    void PrepareStart();
    void PrepareRecord(int32_t mode);
    void ResetDevices();
    void Stop();
    bool IsPlaying() const override;
    bool IsRecording() const override;
    bool IsAtRest() const override { return atRest; }
    bool IsStartedFromView() const override { return scrub; }
    void SetStartedFromView(bool fromView) { scrub = fromView; }

    // --- tempo ------------------------------------------------------------------------------------
    void SetTempoOverride(int32_t bpm);
    void ClearTempoOverride();
    void SendTempo();
    void RestoreDefaults();
    int32_t GetTempo() const { return tempo.GetMicroseconds(); }
    void SetTempo(int32_t microseconds) { tempo.SetMicroseconds(microseconds); }
    bool IsTempoOverridden() const { return tempoOverride; }

    // --- the library's messages -------------------------------------------------------------------
    void OnPlayTimeTick(int32_t time);
    void OnEventsTaken(int32_t time, uint32_t cookie);
    void OnEndOfPlay();
    void OnInputEvents();

    // --- model changes ----------------------------------------------------------------------------
    void OnTrackInserted(CMidiTrack* track) override;
    void OnTrackRemoved(CMidiTrack* track) override;
    void OnEventRemoved(CMidiTrackEvent* event) override;

    // --- state read by the player, the recorder, the window and the console -------------------------
    int32_t GetPlayTime() const { return playTime; }
    int32_t GetTimeOffset() const { return timeOffset; }
    int32_t GetRangeStart() const { return rangeStart; }
    int32_t GetRangeEnd() const { return rangeEnd; }
    int32_t GetRangeEndPlay() const { return rangeEndPlay; }
    // Step-time recording writes past any range.
    void ClearRangeEnd() {
        rangeEnd = -1;
        rangeEndPlay = -1;
    }
    bool IsLoop() const { return loop; }
    bool IsScrub() const { return scrub; }
    bool IsRecordingFlag() const { return recording; }
    const std::vector<int32_t>& GetPartTicks() const { return partTicks; }
    int32_t GetPartTick(int32_t part) const {
        return part >= 0 && size_t(part) < partTicks.size() ? partTicks[size_t(part)] : -1;
    }
    void SetPartTick(int32_t part, int32_t tick) {
        if (part >= 0 && size_t(part) < partTicks.size())
            partTicks[size_t(part)] = tick;
    }
    void SetCurrentTick(int32_t tick) { currentTick = tick; }
    CMidiSystem* GetCurrentSystem() const { return currentSystem; }
    int32_t GetPassCount() const { return passCount; }
    // Length of the current column and of its beat, in milliseconds at the current tempo.
    int32_t GetSystemMilliseconds() const;
    int32_t GetBeatMilliseconds() const;

private:
    void RefreshPlayOrders();
    const CPlayOrderList* OrderOf(int32_t part) const;
    void SendPlayTimeHint(bool running);
    void NotifyConsole(int32_t code);

    CMidi* model;
    std::unique_ptr<CMidiPlayer> player;
    std::unique_ptr<CMidiRecorder> recorder;
    int32_t rangeStart = -1;
    int32_t rangeEnd = -1;
    int32_t rangeEndPlay = -1;
    int32_t currentTick = -1;
    std::vector<int32_t> partTicks;
    std::vector<int32_t> partLengths;
    int32_t playTime = 0;
    int32_t timeOffset = 0;
    bool atRest = true;
    bool loop = false;
    bool scrub = false;
    bool recording = false;
    CMidiTempo tempo{0};
    bool tempoOverride = false;
    CMidiSystem* currentSystem = nullptr;
    int32_t passCount = 0;
    // Each part's playing order, built again whenever the position is set from outside the clock.
    std::vector<std::unique_ptr<CPlayOrderList>> playOrders;
};
