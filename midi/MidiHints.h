#pragma once
// Update hints that the MIDI model and playback hand to the views. A hint lives on its sender's stack
// for the one call.
#include <cstdint>

class CMidiPart;
class CMidiTrack;

enum : int32_t {
    kHintPlayHighlight = 1,
    kHintPlayTime = 2,
    kHintTrackRemoveBefore = 4,
    kHintTrackRemoveAfter = 5,
    kHintTrackInsert = 6,
    kHintPartRemoveBefore = 7,
    kHintPartRemoveAfter = 8,
    kHintPartInsert = 9,
    kHintSynchronize = 11,
    // Plain hint number: a track began or ceased to use an instrument.
    kHintInstrumentUse = 19,
};

class CHint {
public:
    explicit CHint(int32_t kind) : hintKind(kind) {}
    virtual ~CHint() = default;
    int32_t hintKind;
};

class CMidiPartInsertHint : public CHint {
public:
    explicit CMidiPartInsertHint(CMidiPart* part) : CHint(kHintPartInsert), part(part) {}
    CMidiPart* part;
};

class CMidiPartRemoveHint : public CHint {
public:
    // Kind 7 before the part is taken out, 8 after.
    CMidiPartRemoveHint(CMidiPart* part, bool after);
    CMidiPart* part;
    // Kept so that a view recognises the part after it left the model.
    int32_t partId;
};

class CMidiTrackInsertHint : public CHint {
public:
    explicit CMidiTrackInsertHint(CMidiTrack* track) : CHint(kHintTrackInsert), track(track) {}
    CMidiTrack* track;
};

class CMidiTrackRemoveHint : public CHint {
public:
    // Kind 4 before the track is taken out, 5 after.
    CMidiTrackRemoveHint(CMidiTrack* track, bool after);
    CMidiTrack* track;
    int32_t trackId;
};
