#pragma once
// The MIDI half of the two-way link between a score object and the MIDI object that plays it.

class CScoreSyncObject;

class CMidiSyncObject {
public:
    CMidiSyncObject() = default;
    CMidiSyncObject(const CMidiSyncObject&) = delete;
    CMidiSyncObject& operator=(const CMidiSyncObject&) = delete;
    // Clears the partner's back link when it points here.
    virtual ~CMidiSyncObject();

    // Breaks the pair in both directions; returns the former partner (null when there was none).
    virtual CScoreSyncObject* Unlink();

    // Pairs this object with `score` (or unpairs it with null); the score object's former MIDI partner
    // loses its link.
    void SetScoreObject(CScoreSyncObject* score);
    CScoreSyncObject* GetScoreObject() const { return link; }
    // A controller event made for a score symbol's value hears that the symbol goes (see IControlChange).
    virtual void ForgetControlSource() {}

private:
    friend class CScoreSyncObject;
    CScoreSyncObject* link = nullptr;
};
