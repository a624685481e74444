#pragma once
// A logical instrument (program, output port and channel, transposition, pan, volume, mute and solo) that
// channel events play through, and the set that holds a document's instruments. The port manager gives
// instruments their channels; values an instrument does not hold itself fall back to its staff's template.
#include "midi/MidiObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMidi;
class CMidiInstrumentSet;
class CMidiTrack;
class COperationRecorder;
class IInstrumentStaff;
class IScoreDocument;

class CMidiInstrument : public CMidiObject {
public:
    // Program 255: the staff template's program.
    static constexpr uint8_t kTemplateProgram = 255;
    // Program override 255: none.
    static constexpr uint8_t kNoProgramOverride = 255;
    // Transposition 100: the staff template's transposition.
    static constexpr int32_t kTemplateTransposition = 100;
    static constexpr int32_t kDefaultPan = 64;
    static constexpr int32_t kDefaultVolume = 100;

    CMidiInstrument();
    CMidiInstrument(int32_t id, CMidiInstrumentSet* set);
    ~CMidiInstrument() override;

    CMidiInstrumentSet* GetSet() const { return set; }
    // The model of the set's document; null without one.
    CMidi* GetMidi() const;
    IInstrumentStaff* GetStaff(int32_t* voice = nullptr) const;
    void AttachStaff(IInstrumentStaff* staff, int32_t voice);

    // Use and note counts, raised and lowered by the channel events and notes that take or drop the
    // instrument; crossing 0 marks the instrument changed.
    int32_t GetUseCount() const { return useCount; }
    int32_t GetNoteCount() const { return noteCount; }
    void IncrementUseCount();
    void DecrementUseCount();
    void IncrementNoteCount();
    void DecrementNoteCount();
    bool IsChanged() const { return changed; }
    void SetChanged(bool value) { changed = value; }

    // Plain values.
    int32_t GetChannel() const { return channel; }
    void SetChannel(int32_t value) { channel = uint8_t(value & 0x0F); }
    int32_t GetPort() const { return port; }
    void SetPort(int32_t value) { port = value; }
    bool IsChannelLocked() const { return channelLocked; }
    void SetChannelLock(bool value) { channelLocked = value; }
    bool GetOwnPercussion() const { return percussion; }
    void SetPercussion(bool value) { percussion = value; }
    int32_t GetOwnProgram() const { return program; }
    void SetProgram(int32_t value) { program = uint8_t(value); }
    int32_t GetProgramOverride() const { return programOverride; }
    int32_t GetOwnTransposition() const { return transposition; }
    int32_t GetPan() const { return pan; }
    int32_t GetVolume() const { return volume; }
    bool IsPanFixed() const { return panFixed; }
    bool IsVolumeFixed() const { return volumeFixed; }

    // Resolved values.
    bool IsPercussion() const;
    int32_t GetProgram() const;
    int32_t GetPlaybackProgram() const;
    int32_t GetTransposition() const;
    bool HasOwnProgram() const { return program != kTemplateProgram; }
    bool HasOwnTransposition() const { return transposition != kTemplateTransposition; }
    int32_t GetVoiceOrChannel() const;
    std::string GetName() const;
    void SetName(const std::string& text);
    std::string GetDisplayName() const;
    uint32_t GetColor() const;

    // Live values; each also goes to the port manager's record of the instrument's channel.
    void SetPan(int32_t value);
    void SetVolume(int32_t value);
    void SetTransposition(int32_t semitones);
    void SetProgramOverride(int32_t value);
    void TakeChannelState();

    // Values in force at a tick of a track; without a track the defaults.
    void TakeProgramFromTrack(CMidiTrack* track, int32_t tick);
    void TakePanFromTrack(CMidiTrack* track, int32_t tick);
    void TakeVolumeFromTrack(CMidiTrack* track, int32_t tick);

    // Mute and solo. The own mute is the instrument's switch; IsMuted also counts a solo elsewhere.
    bool GetOwnMute() const { return muted; }
    bool IsMuted() const;
    void SetMute(bool on);
    bool IsSolo() const;
    void SetSolo(bool on);
    // True for null or for an instrument on the same channel and port.
    bool SharesChannelWith(const CMidiInstrument* other) const;

    // Sending, only while the playback window's live output exists.
    void SendSetup() const;
    void SendAllNotesOff() const;
    void SendChannelFlags() const;

    // Copies.
    void CopySettingsFrom(const CMidiInstrument& other);
    std::unique_ptr<CMidiInstrument> CloneResolved() const;

    // Undoable.
    void ChangeProgram(COperationRecorder& recorder, int32_t newProgram);
    void DeleteWithUndo(COperationRecorder& recorder);
    void ChangeControllerValue(COperationRecorder& recorder, int32_t tick, int32_t controller, int32_t value);

private:
    friend class CMidiInstrumentSet;
    // The resolved transposition kept as 100 when it equals the template's.
    int32_t StoredTransposition(int32_t semitones) const;

    CMidiInstrumentSet* set = nullptr;
    int32_t useCount = 0;
    int32_t noteCount = 0;
    bool changed = false;
    IInstrumentStaff* staff = nullptr;
    int32_t voice = -1;
    uint8_t program = kTemplateProgram;
    uint8_t programOverride = kNoProgramOverride;
    uint8_t channel = 0;
    int32_t port = 0;
    bool channelLocked = false;
    bool percussion = false;
    int32_t transposition = kTemplateTransposition;
    int32_t pan = kDefaultPan;
    int32_t volume = kDefaultVolume;
    bool muted = false;
    bool panFixed = false;
    bool volumeFixed = false;
    std::string name;
};

// Inserts an instrument with the given settings as one undo step; returns it, or null.
CMidiInstrument* InsertInstrumentWithUndo(COperationRecorder& recorder, CMidi* model,
                                          const CMidiInstrument& settings);

// Whether `a` comes before `b` in a set: staff instruments first, by part, staff and voice; the others by
// port and channel.
bool CompareInstruments(const CMidiInstrument& a, const CMidiInstrument& b);

class CMidiInstrumentSet {
public:
    CMidiInstrumentSet() = default;
    explicit CMidiInstrumentSet(IScoreDocument* document) : document(document) {}
    ~CMidiInstrumentSet();
    CMidiInstrumentSet(const CMidiInstrumentSet&) = delete;
    CMidiInstrumentSet& operator=(const CMidiInstrumentSet&) = delete;

    int32_t GetCount() const { return int32_t(instruments.size()); }
    CMidiInstrument* GetAt(int32_t index) const { return instruments[size_t(index)].get(); }
    bool Contains(const CMidiInstrument* instrument) const;

    CMidiInstrument* CreateInstrument();
    // Takes the instrument into the set; returns it.
    CMidiInstrument* AddInstrument(std::unique_ptr<CMidiInstrument> instrument);
    void DeleteInstrument(CMidiInstrument* instrument);
    CMidiInstrument* FindById(int32_t id) const;
    CMidiInstrument* FindByChannel(int32_t channel);
    CMidiInstrument* GetPercussionInstrument();

    CMidiInstrument* GetSolo() const { return solo; }
    void SetSolo(CMidiInstrument* instrument);

    IScoreDocument* GetDocument() const { return document; }
    void SetDocument(IScoreDocument* value) { document = value; }
    // The model of the document, else the set's own model.
    CMidi* GetModel() const;
    void SetModel(CMidi* value) { model = value; }
    int32_t GetNamingScheme() const;

    // Re-sorts the set and re-allocates channels when an instrument changed; false while an instrument of
    // the set is in live use (nothing changes then), or when the allocation failed.
    bool UpdateChannels();
    void MarkAllChanged();
    void SendAllSetups() const;
    void ApplyStateAtTick(int32_t tick);
    void RemoveUnused(COperationRecorder& recorder);

private:
    int32_t NewId() const;

    std::vector<std::unique_ptr<CMidiInstrument>> instruments;
    CMidiInstrument* solo = nullptr;
    CMidiInstrument* percussionInstrument = nullptr;
    IScoreDocument* document = nullptr;
    CMidi* model = nullptr;
};
