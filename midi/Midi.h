#pragma once
// The root of a document's MIDI model: its parts and model-wide settings (division, play range, snap
// grid, cursor, general volumes per output port, general transposition).
#include "midi/MidiObject.h"
#include "score/IdAssigner.h"
#include "score/ScoreMidiModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CMeasure;
class CMidiInstrument;
class CMidiNoteGroup;
class CMidiStyle;
class CPart;
class CSystem;
class CMidiInstrumentSet;
class CMidiPart;
class CMidiTrack;
class CMidiTempo;
class CMidiTrackEvent;
class CHint;
class CScore;
class COperationRecorder;
class IScoreDocument;
class IMidiPlayController;

class CMidi : public CMidiRangeSelectionObject, public IScoreMidiModel {
public:
    static constexpr int32_t kDefaultTicksPerQuarter = 120;
    static constexpr int32_t kPortCount = 32;
    // General volume of a port side, 80 % of 0xFFFF.
    static constexpr int32_t kDefaultPortVolume = 0xCCCC;
    static constexpr int32_t kMaxTransposition = 24;
    // "Snap to eighth note grid point".
    static constexpr int32_t kDefaultSnapCommand = 22404;

    CMidi();
    ~CMidi() override;

    // Stops playback, empties the model and resets the division.
    void SetDocument(IScoreDocument* document);
    IScoreDocument* GetDocument() const { return document; }
    // Links the model to a score and rebuilds it from the score.
    void AttachScore(CScore* score) override;
    // The linked score, or null.
    CScore* GetScore() const;

    // Keeping in step with the score: score atoms report what they touch; a flush converts the touched
    // measures (or parts, when their structure changed) again and renders the queued measures.
    void InsertLinkedPart(CMidiSyncObject* midiPart, int index) override;
    void AddPartForScorePart(CPart* part) override;
    void ScoreChanged(CPart* part, CSystem* system, CMeasure* measure) override;
    void FlushScoreChanges() override;
    bool HasPendingScoreChanges() const {
        return rebuildAll || !dirtyParts.empty() || !dirtyMeasures.empty();
    }
    void SetDrumTrackPart(CPart* part) override;
    void DefaultTempoChanged() override;
    int32_t TickOfMeasureTime(const CMeasure* measure, int32_t units) const override;
    void DeleteLinkedEvent(CMidiSyncObject* event) override;
    void GetDrumTrackMix(const CPart* part, int32_t& pan, int32_t& volume) const override;
    // The drum track of the part linked to the score part, which becomes the model's only one.
    CMidiTrack* SetDrumTrackPart(CMidiPart* part);

    // The swing playing style of every track, or null when swing is off.
    CMidiStyle* GetSwingStyle() const { return swingStyle.get(); }
    // The document's "S&wing" command switches it.
    void SetSwingStyle(std::unique_ptr<CMidiStyle> style);

    // Document services; null or 0 without a document.
    COperationRecorder* GetUndoRecorder() const;
    int32_t NewObjectId();
    CIdCounter* GetIdCounter() const;
    // Hands a hint to the document's MIDI views.
    void SendHint(CHint& hint);

    // Parts.
    int32_t GetPartCount() const { return int32_t(parts.size()); }
    // Null outside the list, as the score's parts.
    CMidiPart* GetPart(int32_t index) const {
        return index >= 0 && index < GetPartCount() ? parts[size_t(index)].get() : nullptr;
    }
    int32_t GetPartIndex(const CMidiPart* part) const;
    CMidiPart* FindPartById(int32_t id) const;
    CMidiPart* GetNextPart(const CMidiPart* part) const;
    CMidiPart* GetPreviousPart(const CMidiPart* part) const;
    CMidiTrack* GetNextTrack(const CMidiTrack* track) const;
    CMidiTrack* GetPreviousTrack(const CMidiTrack* track) const;
    CMidiTrack* GetFirstTrack() const;
    bool InsertPart(int32_t index, std::unique_ptr<CMidiPart> part);
    CMidiPart* CreatePart(int32_t index);
    // Takes the part out; returns it unless `destroy` deleted it. Null for a part of another model.
    std::unique_ptr<CMidiPart> RemovePart(CMidiPart* part, bool destroy);
    void RemoveAllParts();
    void DestroyLinkedPart(CMidiSyncObject* midiPart) override;
    // Renumbers the parts' indexes and first track numbers from `from` on.
    void RenumberParts(int32_t from = 0);
    void FlushUpdateQueues(bool notify);

    // Time.
    int32_t GetTicksPerQuarter() const { return ticksPerQuarter; }
    void SetTicksPerQuarter(int32_t division) { ticksPerQuarter = division; }
    int32_t GetEndTick() const;
    // Ticks of a note-value code: 1 breve, 2 whole, 3 half, 4 quarter ... 9 the 128th.
    int32_t GetNoteValueTicks(int32_t code) const;
    void SetSnap(int32_t command);
    int32_t GetSnapStep() const { return snapStep; }
    int32_t GetSnapCommand() const { return snapCommand; }
    void SetCursorTick(int32_t tick) { cursorTick = tick; }
    int32_t GetCursorTick() const { return cursorTick; }

    int32_t GetMeasureCount() const;
    // Through the first part; without parts the numbers are 0 and the text is empty.
    void SplitTime(int32_t tick, int32_t& measure, int32_t& beat, int32_t& tickInBeat) const;
    int32_t JoinTime(int32_t measure, int32_t beat, int32_t tick) const;
    std::string FormatTime(int32_t tick) const;
    int32_t ParseTime(const std::string& text) const;
    // ticks x microseconds per quarter / division / 1000 at the initial tempo, in 64 bits.
    int32_t TicksToMilliseconds(int32_t ticks) const;
    // Stores the division and re-places every part's events under it.
    void ApplyTicksPerQuarter(int32_t division);
    // A model without a score first gets columns up to its old end under the new division. With a
    // history the change is one undoable step; without one it applies at once.
    void ChangeTicksPerQuarter(COperationRecorder* recorder, int32_t division);
    void ExtendPartsForDivision(COperationRecorder* recorder, int32_t division);

    // Tempo at the start of the model; with a linked score it takes the score's default tempo and stands
    // at tick 0 of the first track's first measure.
    void EnsureInitialTempo();
    CMidiTempo* GetInitialTempo() const { return initialTempo; }
    void ForgetInitialTempo();
    // Takes the initial tempo out of its measure (before that measure goes).
    void ReclaimInitialTempo();
    // The last tempo event earlier than the tick on the first part's first track.
    CMidiTrackEvent* FindTempoEvent(int32_t tick) const;

    // Part-wide operations.
    void SeparateTracks(bool byChannel);
    void SortAllEvents(int32_t kind);

    // Volumes and transposition.
    int32_t GetPortVolumeLeft(int32_t port) const override;
    int32_t GetPortVolumeRight(int32_t port) const override;
    void SetPortVolumeLeft(int32_t value, int32_t port) override;
    void SetPortVolumeRight(int32_t value, int32_t port) override;
    void SetGeneralTransposition(int32_t semitones);
    int32_t GetGeneralTransposition() const { return generalTransposition; }

    // Instruments: the set in use is the document's, else the model's own (the clipboard's).
    CMidiInstrumentSet* GetInstrumentSet() const;
    void SetOwnInstrumentSet(CMidiInstrumentSet* set) { ownInstrumentSet = set; }
    bool UpdateChannels();
    CMidiInstrument* CreateInstrument();
    // An instrument that keeps the given channel (an instrument of a file channel).
    CMidiInstrument* CreateInstrumentOnChannel(int32_t channel);
    // The instrument made for a voice 0..3 of a staff (by the staff's id), or null.
    CMidiInstrument* FindVoiceInstrument(int32_t staffId, int32_t voice) const;
    void SetVoiceInstrument(int32_t staffId, int32_t voice, CMidiInstrument* instrument);

    // Range selection of the children.
    void SelectRange(int32_t from, int32_t to, int32_t channelMask) override;
    // Stops this model's playback for a structural edit; a recording goes on.
    void StopForEdit();

    // Playing: the controller is made on first use and belongs to the model.
    IMidiPlayController* GetPlayController(bool withRecorder = false);
    IMidiPlayController* FindPlayController() const { return playController; }
    void StartPlayback();
    // A start from a MIDI view's ruler: the player follows the dragged play cursor.
    void StartPlaybackFromView();
    void StartRecording(int32_t mode);
    // Stops where it is.
    void Stop();
    void StopAndRewind();
    void DetachPlayController();
    bool IsPlaying() const;
    bool IsRecording() const;
    // Whether the document has armed a recording into a per-track MIDI view.
    bool HasRecordTargetView() const;
    bool IsPaused() const;
    bool IsPlayingStartedFromView() const;
    // The play range in ticks: from the start of its first measure to the start of the measure after its
    // last (the end of the model plus one with play-all); -1 without measures.
    int32_t GetPlayStartTick() const;
    int32_t GetPlayEndTick() const;
    void SetPlayRange(int32_t first, int32_t last, bool all) {
        playRangeStart = first;
        playRangeEnd = last;
        playAll = all;
    }
    void SetLoopPlayback(bool loop) { loopPlayback = loop; }

    // Also the file format to write: 0 one merged track, 1 one track chunk per track.
    int32_t GetTracksSeparated() const { return tracksSeparated; }
    void SetTracksSeparated(int32_t value) { tracksSeparated = value; }
    bool IsPlayAll() const { return playAll; }
    bool IsLoopPlayback() const { return loopPlayback; }
    int32_t GetPlayRangeStart() const { return playRangeStart; }
    int32_t GetPlayRangeEnd() const { return playRangeEnd; }

protected:
    void VisitChildren(const std::function<void(CMidiObject&)>& visit) const override;

private:
    IScoreDocument* document = nullptr;
    CMidiInstrumentSet* ownInstrumentSet = nullptr;
    int32_t ticksPerQuarter = kDefaultTicksPerQuarter;
    int32_t tracksSeparated = 1;
    std::vector<std::unique_ptr<CMidiPart>> parts;
    // The initial tempo while it stands in no measure; a measure owns it otherwise.
    std::unique_ptr<CMidiTempo> ownInitialTempo;
    CMidiTempo* initialTempo = nullptr;
    std::array<int32_t, kPortCount> portVolumeLeft;
    std::array<int32_t, kPortCount> portVolumeRight;
    int32_t generalTransposition = 0;
    // The step is computed only when a snap command is chosen.
    int32_t snapStep = 1;
    int32_t snapCommand = kDefaultSnapCommand;
    int32_t cursorTick = -1;
    int32_t playRangeStart = 0;
    int32_t playRangeEnd = 0;
    bool playAll = true;
    bool loopPlayback = false;
    std::unique_ptr<CMidiStyle> swingStyle;
    // Released (not deleted) by the model: an active controller outlives it until the window lets go.
    IMidiPlayController* playController = nullptr;
    // Score changes waiting for the next flush, by id: a touched object may be gone by then.
    struct DirtyMeasure {
        int32_t part, system, measure;
        friend auto operator<=>(const DirtyMeasure&, const DirtyMeasure&) = default;
    };
    std::set<DirtyMeasure> dirtyMeasures;
    std::set<int32_t> dirtyParts;
    std::map<std::pair<int32_t, int32_t>, CMidiInstrument*> voiceInstruments;
    bool rebuildAll = false;
};

// The selected notes of the part get their velocities (1 to 127) and their tie chains' lengths (at least a
// tick, and ending at the part's end at the latest unless they already end later) scaled by the factors,
// in the open step. True at once when both factors are 1; false for a
// negative or non-finite factor.
bool ScaleVelocitiesDurations(COperationRecorder& recorder, CMidiPart& part, double velocityFactor,
                              double durationFactor);

// ticks x microseconds per quarter / division / 1000, in 64 bits.
int32_t TicksToMillisecondsAt(int32_t division, int32_t ticks, int32_t microsecondsPerQuarter);
