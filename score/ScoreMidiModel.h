#pragma once
// What the score needs of the MIDI model linked to it. The MIDI model lives a layer beside the score and
// builds itself from it, so the score reaches it only through this interface.
#include <cstdint>

class CMidiSyncObject;
class CPart;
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
    // TODO: the MIDI model implements it with its part list; until then nothing is inserted.
    virtual void InsertLinkedPart(CMidiSyncObject* midiPart, int index) {
        (void)midiPart;
        (void)index;
    }
    // Builds and links the MIDI part of a score part that has just joined the score.
    // TODO: the MIDI model implements it with the score-to-MIDI conversion; until then nothing is built.
    virtual void AddPartForScorePart(CPart* part) { (void)part; }
};
