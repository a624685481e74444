#pragma once
// Notes: a note-on (CMidiNote) and the end event that stands for its note-off in the same measure. A note
// crossing barlines is a tie chain of one note per measure sharing one end event, held by the last note.
#include "midi/MidiEvent.h"

#include <vector>

class CMidiDurationEndEvent;

class CMidiDurationEvent : public CMidiEvent {
public:
    explicit CMidiDurationEvent(int32_t id) : CMidiEvent(id) {}
    ~CMidiDurationEvent() override;

    bool HasEndEvent() const override { return true; }
    int32_t GetEndStatus() const { return endStatus; }
    CMidiDurationEndEvent* GetEndEvent() const { return endEvent; }
    int32_t GetDuration() const { return duration; }
    int32_t GetAltDuration() const { return altDuration; }
    int32_t GetDurationOfKind(int32_t kind) const { return kind == 1 ? altDuration : duration; }

    // Brings the end event in line with the event.
    virtual void UpdateEndEvent();
    virtual bool SetDuration(int32_t ticks);
    virtual bool SetAltDuration(int32_t ticks);
    virtual bool WriteNoteOff(CMidiByteStream& stream, int32_t kind) const = 0;
    bool SetTime(int32_t ticks) override;
    bool SetAltTime(int32_t ticks) override;

    // A detached end event joins this event (and its measure).
    void AttachEndEvent(std::unique_ptr<CMidiDurationEndEvent> end);
    // A new end event of this event, owned by the caller until it joins a measure.
    std::unique_ptr<CMidiDurationEndEvent> CreateEndEvent();
    void DropEndEvent();
    // Takes the end event away without deleting it; the caller owns it.
    std::unique_ptr<CMidiDurationEndEvent> TakeEndEvent();
    void SetTimeAndDuration(int32_t newTime, int32_t newDuration);
    void SetDurations(int32_t newDuration, int32_t newAltDuration);

protected:
    friend class CMidiDurationEndEvent;
    void OnAttached() override;
    void OnDetaching(bool destroy) override;
    void PrepareTeardown() override;
    // Moves the end event to its times and its place behind this event.
    void PlaceEndEvent();

    int32_t endStatus = kStatusNoteOff;
    // The end event while the event lies in no measure.
    std::unique_ptr<CMidiDurationEndEvent> looseEnd;
    CMidiDurationEndEvent* endEvent = nullptr;
    int32_t duration = 0;
    int32_t altDuration = 0;
};

class CMidiNote : public CMidiDurationEvent {
public:
    CMidiNote(int32_t id, int32_t noteStatus);
    // A copy of another note's values without its links.
    CMidiNote(int32_t id, const CMidiNote& other);
    CMidiNote(int32_t id, int32_t pitch, int32_t velocity, int32_t time, int32_t duration);
    ~CMidiNote() override;

    CMidiNote* AsNote() override { return this; }
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    // A note made by MakeNote with this note's instrument, pitch, velocity and voice.
    CMidiNote* InsertContinuation(COperationRecorder& recorder, CMidiMeasure* target, int32_t time,
                                  int32_t length);
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    CMidiTrackEvent* GetSourceEvent() override;
    bool IsHighlighted() const override;
    bool IsSelected() const override;
    uint32_t GetStatusWord(int32_t message) const override;
    uint32_t GetPackedMessage(int32_t message) const override;
    std::string GetLabel() const override;
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    bool WriteNoteOff(CMidiByteStream& stream, int32_t kind) const override;
    bool ReadFromFile(CMidiByteStream& stream) override;
    bool IsIncluded(int32_t kind) const override;
    void UpdateEndEvent() override;
    // Sets the instrument of the whole tie and partner chain.
    void SetInstrument(CMidiInstrument* value) override;
    void SetInstrumentOfNote(CMidiInstrument* value) { SetInstrumentSingle(value, status == kStatusNoteOn); }

    int32_t GetPitch() const { return pitch; }
    void SetPitch(int32_t value);
    int32_t GetVelocity() const { return velocity; }
    int32_t GetAltVelocity() const { return altVelocity; }
    int32_t GetOffVelocity() const { return offVelocity; }
    int32_t GetAltOffVelocity() const { return altOffVelocity; }
    void SetVelocity(int32_t value, bool chain);
    void SetAltVelocity(int32_t value, bool chain);
    void SetVelocities(int32_t value, int32_t altValue, bool chain);
    void SetOffVelocity(int32_t value, bool chain);
    void SetAltOffVelocity(int32_t value, bool chain);
    void SetOffVelocities(int32_t value, int32_t altValue, bool chain);
    void CopyFrom(const CMidiNote& other);

    // Ties.
    CMidiNote* GetTiePrevious() const { return tiePrevious; }
    CMidiNote* GetTieNext() const { return tieNext; }
    void SetTiePrevious(CMidiNote* note);
    void SetTieNext(CMidiNote* note);
    CMidiNote* GetFirstTiedNote();
    CMidiNote* GetLastTiedNote();
    const CMidiNote* GetFirstTiedNote() const;
    const CMidiNote* GetLastTiedNote() const;
    CMidiDurationEndEvent* GetChainEndEvent() const;
    int64_t GetTiedDuration(int32_t kind) const;

    // Partners: notes a renderer adds to sound an ornament point back to the note they continue.
    CMidiNote* GetPartnerPrevious() const { return partnerPrevious; }
    CMidiNote* GetPartnerNext() const { return partnerNext; }
    void SetPartnerPrevious(CMidiNote* note);
    void LinkNote(CMidiNote* note);

    int32_t GetVoice() const;
    void SetVoice(int32_t value) { voice = value; }
    // The linked notehead is the note's score object (GetScoreObject). Undoable changes: pitch and
    // velocity (clamped to 0..127), the chain's total length, start tick and length together.
    void ChangePitchAndVelocity(COperationRecorder& recorder, int32_t newPitch, int32_t newVelocity);
    // A note of a notehead changes the notehead (and its tied ones), which renders it again; false for a
    // note of the MIDI road.
    bool ChangeNoteheadPitchAndVelocity(COperationRecorder& recorder, int32_t newPitch, int32_t newVelocity);
    void ChangeTiedDuration(COperationRecorder& recorder, int32_t length);
    void ChangeTimeAndDuration(COperationRecorder& recorder, int32_t tick, int32_t length);
    void DeleteInStep(COperationRecorder& recorder) override;
    bool IsGraceNote() const { return false; }

    // Note groups, in the order in which they registered.
    bool HasNoteGroups() const { return !groups.empty(); }
    const std::vector<CMidiNoteGroup*>& GetGroups() const { return groups; }
    // False when the group was registered already.
    bool AddGroup(CMidiNoteGroup* group);
    void RemoveGroup(CMidiNoteGroup* group);
    bool AcceptsNoteGroup(const CMidiNoteGroup* group) const;
    void QueueGroupMeasures();

protected:
    // A note that joins a measure lets its groups register with the measures of their notes again (a
    // group leaves the measure a moved note left); one deleted from its measure first leaves its groups.
    void OnAttached() override;
    void OnDetaching(bool destroy) override;

private:
    template <typename F> void ForChain(bool chain, F&& apply);
    void UnlinkAll();

    int32_t pitch = 0;
    int32_t velocity = 0;
    int32_t altVelocity = 0;
    int32_t offVelocity = 0;
    int32_t altOffVelocity = 0;
    CMidiNote* tiePrevious = nullptr;
    CMidiNote* tieNext = nullptr;
    CMidiNote* partnerPrevious = nullptr;
    CMidiNote* partnerNext = nullptr;
    int32_t voice = -1;
    std::vector<CMidiNoteGroup*> groups;
};

class CMidiDurationEndEvent : public CMidiTrackEvent {
public:
    CMidiDurationEndEvent(int32_t id, CMidiDurationEvent* owner);
    ~CMidiDurationEndEvent() override;

    bool IsEndEvent() const override { return true; }
    CMidiDurationEvent* GetOwner() const { return owner; }
    // The owner when it is a note.
    CMidiNote* GetOwnerNote() const { return owner ? owner->AsNote() : nullptr; }
    CMidiDurationEvent* GetOtherOwner() const { return otherOwner; }
    void SetOtherOwner(CMidiDurationEvent* value) { otherOwner = value; }
    int32_t GetMessageCount() const override { return owner ? owner->GetMessageCount() : 0; }
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    uint32_t GetStatusWord(int32_t message) const override;
    uint32_t GetPackedMessage(int32_t message) const override;
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    bool IsIncluded(int32_t kind) const override;

private:
    friend class CMidiDurationEvent;
    void PrepareTeardown() override;
    CMidiDurationEvent* owner;
    CMidiDurationEvent* otherOwner = nullptr;
};

// "C-5" for 60: the letter, a sharp, and the octave counted from 0.
std::string MidiPitchName(int32_t pitch);

// A note made with undo, one step "Insert midi event"; null when the time lies outside the measure's column.
CMidiNote* MakeNote(COperationRecorder& recorder, CMidiMeasure* measure, CMidiInstrument* instrument,
                    int32_t time, int32_t duration, int32_t pitch, int32_t velocity);
