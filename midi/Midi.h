#pragma once
// The root of a document's MIDI model: its parts and model-wide settings (division, play range, snap
// grid, cursor, general volumes per output port, general transposition).
#include "midi/MidiObject.h"
#include "score/IdAssigner.h"
#include "score/ScoreMidiModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CMidiInstrument;
class CMidiInstrumentSet;
class CMidiPart;
class CMidiTrack;
class CHint;
class CScore;
class COperationRecorder;
class IScoreDocument;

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

    // Tempo at the start of the model.
    void EnsureInitialTempo();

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

    // Stops this model's playback for a structural edit; a recording goes on.
    void StopForEdit();

    int32_t GetTracksSeparated() const { return tracksSeparated; }
    bool IsPlayAll() const { return playAll; }
    bool IsLoopPlayback() const { return loopPlayback; }
    int32_t GetPlayRangeStart() const { return playRangeStart; }
    int32_t GetPlayRangeEnd() const { return playRangeEnd; }

private:
    IScoreDocument* document = nullptr;
    CMidiInstrumentSet* ownInstrumentSet = nullptr;
    int32_t ticksPerQuarter = kDefaultTicksPerQuarter;
    int32_t tracksSeparated = 1;
    std::vector<std::unique_ptr<CMidiPart>> parts;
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
};
