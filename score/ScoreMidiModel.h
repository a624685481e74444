#pragma once
// What the score needs of the MIDI model linked to it. The MIDI model lives a layer beside the score and
// builds itself from it, so the score reaches it only through this interface.
#include <cstdint>

class CMeasure;
class CMidiSyncObject;
class CPart;
class CSystem;
class CScore;

class IScoreMidiModel {
public:
    virtual ~IScoreMidiModel() = default;
    // Links the model to a score and rebuilds it from the score.
    virtual void AttachScore(CScore* score) = 0;
    virtual int32_t GetPortVolumeLeft(int32_t port) const = 0;
    virtual int32_t GetPortVolumeRight(int32_t port) const = 0;
    virtual void SetPortVolumeLeft(int32_t value, int32_t port) = 0;
    virtual void SetPortVolumeRight(int32_t value, int32_t port) = 0;
    // Removes and destroys the MIDI part linked to a score part; nothing when it is not one of this model's.
    virtual void DestroyLinkedPart(CMidiSyncObject* midiPart) = 0;
    // Puts the MIDI part already linked to a score part into the model at that part's index.
    virtual void InsertLinkedPart(CMidiSyncObject* midiPart, int index) = 0;
    // Builds and links the MIDI part of a score part that has just joined the score.
    virtual void AddPartForScorePart(CPart* part) = 0;
    // A score atom is about to change what lies under these objects (any may be null; all null means
    // the score itself). The model renders them again at its next FlushScoreChanges.
    virtual void ScoreChanged(CPart* part, CSystem* system, CMeasure* measure) = 0;
    // Brings the model in step with every change reported since the last flush.
    virtual void FlushScoreChanges() = 0;
    // The score's automatic drum track moved to this part (null: no drum track).
    virtual void SetDrumTrackPart(CPart* part) = 0;
    // The score's default tempo changed.
    virtual void DefaultTempoChanged() = 0;
    // The absolute tick of a time (score units) of a measure, through its MIDI measure; -1 without one.
    virtual int32_t TickOfMeasureTime(const CMeasure* measure, int32_t units) const = 0;
    // A score object that is deleted takes the MIDI event it made along (an event of another model is left).
    virtual void DeleteLinkedEvent(CMidiSyncObject* event) = 0;
    // Pan and volume (0..127) of the first pan and volume controllers of the automatic drum track of the
    // part's MIDI part; each is left as given when there is no such controller.
    virtual void GetDrumTrackMix(const CPart* part, int32_t& pan, int32_t& volume) const = 0;
};
