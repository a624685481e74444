#pragma once
// Channel events: the base that plays through an instrument (which gives channel, port and
// transposition), and the kinds channel pressure, key pressure, control change, pitch bend and program
// change. Notes are in MidiNote.h.
#include "midi/MidiTrackEvent.h"

class CMidiInstrument;
class IControlChange;
class COperationRecorder;

class CMidiEvent : public CMidiTrackEvent {
public:
    explicit CMidiEvent(int32_t id) : CMidiTrackEvent(id) {}
    ~CMidiEvent() override;

    CMidiEvent* AsChannelEvent() override { return this; }
    CMidiInstrument* GetInstrument() const { return instrument; }
    bool CountsAsNoteOn() const { return countedAsNote; }
    // Keeps the instrument's use count and the track's per-instrument counters.
    virtual void SetInstrument(CMidiInstrument* value);
    virtual int32_t GetChannel() const;
    // Reads the data bytes after the status; false when they are not all there.
    virtual bool ReadFromFile(CMidiByteStream& stream) = 0;
    uint32_t GetStatusWord(int32_t message) const override;
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    void ResolveInstrument(COperationRecorder& recorder) override;
    // Passes a voice to the linked score object; nothing when unlinked.
    virtual void SetScoreVoice(COperationRecorder& recorder, int32_t voice);

    // Without a history at once, else one undoable step.
    void ChangeInstrument(COperationRecorder* recorder, CMidiInstrument* value);
    // The first instrument of the set on the channel becomes the event's, made when the set has none.
    void ChangeChannel(COperationRecorder& recorder, int32_t channel);
    void DeleteInStep(COperationRecorder& recorder) override;

protected:
    // The instrument's transposition added to a key, clamped to 0..127.
    int32_t TransposedKey(int32_t key) const;
    void SetInstrumentSingle(CMidiInstrument* value, bool noteOn);
    void ReleaseInstrument();
    CMidiInstrument* instrument = nullptr;
    // Whether the instrument counts this event among its note-ons (kept for the release).
    bool countedAsNote = false;
};

class CMidiChannelPressure : public CMidiEvent {
public:
    explicit CMidiChannelPressure(int32_t id);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    uint32_t GetPackedMessage(int32_t message) const override;
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    bool ReadFromFile(CMidiByteStream& stream) override;
    int32_t GetPressure() const { return pressure; }
    void SetPressure(int32_t value) { pressure = value; }
    // Clamped to 0..127.
    void ChangePressure(COperationRecorder& recorder, int32_t value);

protected:
    int32_t pressure = 0;
};

class CMidiKeyPressure : public CMidiChannelPressure {
public:
    explicit CMidiKeyPressure(int32_t id);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    uint32_t GetPackedMessage(int32_t message) const override;
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    bool ReadFromFile(CMidiByteStream& stream) override;
    int32_t GetKey() const { return key; }
    void SetKey(int32_t value);
    void ChangeKey(COperationRecorder& recorder, int32_t newPressure, int32_t newKey);

private:
    int32_t key = 0;
};

class CMidiControlEvent : public CMidiEvent {
public:
    explicit CMidiControlEvent(int32_t id);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    int32_t GetParamCount() const override;
    std::string GetStatusName() const override;
    int32_t GetSubType() const override { return controller; }
    // Controllers 0..31 send their LSB as a second message so that a written file keeps the full value;
    // a zero LSB is left out, as a plain 7-bit controller would be.
    int32_t GetMessageCount() const override;
    uint32_t GetPackedMessage(int32_t message) const override;
    bool ReadFromFile(CMidiByteStream& stream) override;

    int32_t GetController() const { return controller; }
    void SetController(int32_t number) { controller = number; }
    int32_t GetValue() const { return value; }
    void SetValue(int32_t newValue);
    void SetMsb(int32_t bits);
    void SetLsb(int32_t bits);
    // The value is clamped to the controller's 14 or 7 bits.
    void ChangeControl(COperationRecorder& recorder, int32_t newController, int32_t newValue);
    // The 7-bit value a device takes: the upper seven bits of a 14-bit controller.
    int32_t GetMsb() const { return Is14Bit() ? (value >> 7) & 0x7F : value & 0x7F; }
    bool Is14Bit() const { return controller >= 0 && controller <= 31; }
    // Below 0 or from 32 on: not a 14-bit controller.
    bool IsNot14Bit() const { return controller < 0 || controller >= 32; }
    // 0..63: the MSB and LSB controllers; with IsNot14Bit the LSB ones a reader merges.
    bool IsMsbOrLsb() const { return controller >= 0 && controller <= 63; }
    ~CMidiControlEvent() override;
    // The score symbol whose value `index` this event plays; it lists the event until either goes. An
    // event made for a symbol keeps its index after the symbol went, so its measure's next conversion
    // removes it.
    void SetControlChange(IControlChange* source, int32_t index);
    IControlChange* GetControlChange() const { return controlSource; }
    int32_t GetControlIndex() const { return controlIndex; }
    void ForgetControlSource() override { controlSource = nullptr; }

private:
    int32_t controller = -1;
    int32_t value = 0;
    IControlChange* controlSource = nullptr;
    int32_t controlIndex = -1;
};

class CMidiPitchBend : public CMidiEvent {
public:
    explicit CMidiPitchBend(int32_t id);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    uint32_t GetPackedMessage(int32_t message) const override;
    bool ReadFromFile(CMidiByteStream& stream) override;
    int32_t GetBend() const { return bend; }
    void SetBend(int32_t value) { bend = value; }
    void ChangeBend(COperationRecorder& recorder, int32_t value);

private:
    // -8192..8191, 0 the centre.
    int32_t bend = 0;
};

class CMidiProgramChange : public CMidiEvent {
public:
    explicit CMidiProgramChange(int32_t id);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    void ResolveInstrument(COperationRecorder& recorder) override;
    uint32_t GetPackedMessage(int32_t message) const override;
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    bool ReadFromFile(CMidiByteStream& stream) override;
    std::string GetLabel() const override;
    // The instrument's program while automatic; else its own.
    int32_t GetProgram() const;
    void SetProgram(int32_t value);
    bool IsAutomatic() const { return automatic; }
    void SetAutomatic(bool flag) { automatic = flag; }
    // An automatic program change changes its instrument's program instead.
    void ChangeProgram(COperationRecorder& recorder, int32_t value);
    void Delete(COperationRecorder& recorder) override;
    void DeleteInStep(COperationRecorder& recorder) override;

private:
    uint8_t program = 0;
    // Made by the track for an instrument it uses: follows the instrument's program.
    bool automatic = false;
};

// The channel events made with undo: one step "Insert midi event" in which a bare event is inserted at
// `time` in the measure and given the instrument and the data. Null (the step left empty) when the time lies
// outside the measure's column or the insertion failed.
CMidiChannelPressure* MakeChannelPressure(COperationRecorder& recorder, CMidiMeasure* measure,
                                          CMidiInstrument* instrument, int32_t time, int32_t pressure);
CMidiKeyPressure* MakeKeyPressure(COperationRecorder& recorder, CMidiMeasure* measure,
                                  CMidiInstrument* instrument, int32_t time, int32_t key, int32_t pressure);
CMidiControlEvent* MakeControlEvent(COperationRecorder& recorder, CMidiMeasure* measure,
                                    CMidiInstrument* instrument, int32_t time, int32_t controller,
                                    int32_t value);
CMidiPitchBend* MakePitchBend(COperationRecorder& recorder, CMidiMeasure* measure,
                              CMidiInstrument* instrument, int32_t time, int32_t bend);
// The program change plays the instrument's program.
CMidiProgramChange* MakeProgramChange(COperationRecorder& recorder, CMidiMeasure* measure,
                                      CMidiInstrument* instrument, int32_t time, bool automatic);
