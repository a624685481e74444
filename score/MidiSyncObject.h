#pragma once
// The MIDI half of the two-way link between a score object and the MIDI object that plays it.

class CLongChunkData;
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
    // The score partner is being destroyed (the link is cleared already).
    virtual void ScoreObjectGone() {}
    // A MIDI measure hears that its score measure repeats (or stops repeating) the previous one.
    virtual void SetRepeatsPrevious(bool) {}
    // A MIDI column hears whether its length follows the time signature (true) or the written music.
    virtual void SetLengthFromTimeSignature(bool) {}
    // A MIDI track lets a span datum of its staff feed the note-group renderer the span plays through.
    virtual void FeedSpanRenderer(CLongChunkData&) {}

private:
    friend class CScoreSyncObject;
    CScoreSyncObject* link = nullptr;
};
