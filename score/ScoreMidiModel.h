#pragma once
// What the score needs of the MIDI model linked to it. The MIDI model lives a layer beside the score and
// builds itself from it, so the score reaches it only through this interface.
#include <cstdint>

class CMidiSyncObject;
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
};
