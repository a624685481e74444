#pragma once
// The score half of the two-way link between a score object and the MIDI object that plays it.
// When both links are set they point at each other; the operations here keep that true.

class CMidiSyncObject;

class CScoreSyncObject {
public:
    CScoreSyncObject() = default;
    CScoreSyncObject(const CScoreSyncObject&) = delete;
    CScoreSyncObject& operator=(const CScoreSyncObject&) = delete;
    // Clears the partner's back link when it points here.
    virtual ~CScoreSyncObject();

    // Breaks the pair in both directions; returns the former partner (null when there was none).
    virtual CMidiSyncObject* Unlink();

    // Pairs this object with `midi`, first unpairing both sides from their former partners. With null
    // only this side is cleared: the caller disposes of the former MIDI partner itself.
    void SetMidiObject(CMidiSyncObject* midi);
    CMidiSyncObject* GetMidiObject() const { return link; }

private:
    friend class CMidiSyncObject;
    CMidiSyncObject* link = nullptr;
};

// The program-wide switch that lets score notes become MIDI notes; off until a MIDI model has been
// attached to a score for the first time, and off while score measures are rewritten from MIDI.
void SetScoreToMidiEnabled(bool on);
bool ScoreToMidiEnabled();
