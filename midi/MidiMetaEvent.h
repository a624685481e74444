#pragma once
// Meta events (status 0xFF) and system-exclusive and system-common packets (0xF0, 0xF7) of the MIDI
// model. Texts are UTF-8 inside and Windows-1252 in files.
#include "midi/MidiTrackEvent.h"

#include <cstdint>
#include <string>
#include <vector>

class CMidiInstrument;

using MidiBytes = std::vector<uint8_t>;

enum : int32_t {
    kMetaSequenceNumber = 0x00,
    kMetaText = 0x01,
    kMetaCopyright = 0x02,
    kMetaTrackName = 0x03,
    kMetaInstrumentName = 0x04,
    kMetaLyric = 0x05,
    kMetaMarker = 0x06,
    kMetaCuePoint = 0x07,
    kMetaProgramName = 0x08,
    kMetaDeviceName = 0x09,
    kMetaChannelPrefix = 0x20,
    kMetaPortPrefix = 0x21,
    kMetaEndOfTrack = 0x2F,
    kMetaTempo = 0x51,
    kMetaSmpte = 0x54,
    kMetaTimeSignature = 0x58,
    kMetaKeySignature = 0x59,
    kMetaSequencer = 0x7F,
};

class CMidiMetaEvent : public CMidiTrackEvent {
public:
    CMidiMetaEvent(int32_t id, int32_t type);
    int32_t GetMetaType() const { return metaType; }
    int32_t GetSubType() const override { return metaType; }
    int32_t GetMessageCount() const override { return 0; }
    std::string GetStatusName() const override;
    // Writes status, type, the length and the body.
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    // Reads the body that follows the length; false for a short length or missing bytes.
    virtual bool ReadData(uint32_t length, CMidiByteStream& stream) = 0;
    // The bytes that stand after the length in a file.
    virtual MidiBytes GetData() const;
    void SetData(const MidiBytes& bytes);

protected:
    // The body as the file holds it.
    virtual bool WriteBody(CMidiByteStream& stream) const = 0;
    int32_t metaType;
};

// Any meta type the model does not know, kept as bytes.
class CMidiMetaData : public CMidiMetaEvent {
public:
    CMidiMetaData(int32_t id, int32_t type) : CMidiMetaEvent(id, type) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    void SetDataWithUndo(COperationRecorder& recorder, const MidiBytes& bytes);
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    MidiBytes GetData() const override { return data; }
    const MidiBytes& GetBytes() const { return data; }
    void SetBytes(MidiBytes bytes) { data = std::move(bytes); }

protected:
    bool WriteBody(CMidiByteStream& stream) const override;
    MidiBytes data;
};

class CMidiMetaEOT : public CMidiMetaEvent {
public:
    explicit CMidiMetaEOT(int32_t id) : CMidiMetaEvent(id, kMetaEndOfTrack) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool ReadData(uint32_t, CMidiByteStream&) override { return true; }

protected:
    void OnAttached() override;
    void OnDetaching(bool destroy) override;
    bool WriteBody(CMidiByteStream&) const override { return true; }
};

class CMidiMetaKeySignature : public CMidiMetaEvent {
public:
    explicit CMidiMetaKeySignature(int32_t id) : CMidiMetaEvent(id, kMetaKeySignature) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    int32_t GetParamCount() const override;
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    int32_t GetCount() const { return count; }
    int32_t GetMode() const { return mode; }
    // Sharps positive, flats negative, kept in -7..7; mode 0 major, 1 minor.
    void SetCount(int32_t value);
    void SetMode(int32_t value);
    void SetKeySignatureWithUndo(COperationRecorder& recorder, int32_t newCount, int32_t newMode);

protected:
    bool WriteBody(CMidiByteStream& stream) const override;

private:
    int32_t count = 0;
    int32_t mode = 0;
};

class CMidiMetaNumber : public CMidiMetaEvent {
public:
    // A byte count of 0 or less: 2 for a sequence number, 1 for channel and port prefixes, else 4.
    CMidiMetaNumber(int32_t id, int32_t type, int32_t byteCount = 0);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    void SetValueWithUndo(COperationRecorder& recorder, uint32_t newValue);
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    int32_t GetByteCount() const { return byteCount; }
    uint32_t GetValue() const { return value; }
    void SetValue(uint32_t newValue) { value = newValue; }

protected:
    bool WriteBody(CMidiByteStream& stream) const override;

private:
    int32_t byteCount;
    uint32_t value = 0;
};

class CMidiMetaSMPTE : public CMidiMetaEvent {
public:
    explicit CMidiMetaSMPTE(int32_t id) : CMidiMetaEvent(id, kMetaSmpte) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    int32_t GetParamCount() const override;
    void SetOffsetWithUndo(COperationRecorder& recorder, const uint8_t values[5]);
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    // Hours, minutes, seconds, frames, fractional frames.
    const uint8_t* GetOffset() const { return offset; }
    void SetOffset(const uint8_t values[5]);

protected:
    bool WriteBody(CMidiByteStream& stream) const override;

private:
    uint8_t offset[5] = {0, 0, 0, 0, 0};
};

class CMidiTempo : public CMidiMetaEvent {
public:
    // 120 beats per minute.
    static constexpr int32_t kDefaultMicroseconds = 500000;
    explicit CMidiTempo(int32_t id) : CMidiMetaEvent(id, kMetaTempo) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    int32_t GetMessageCount() const override { return 1; }
    uint32_t GetPackedMessage(int32_t message) const override;
    CMidiMeasure* RedirectMeasure(CMidiMeasure* target) override;
    int32_t GetMicroseconds() const { return microseconds; }
    void SetMicroseconds(int32_t value) { microseconds = value & 0xFFFFFF; }
    int32_t GetBpm() const;
    void SetTempoWithUndo(COperationRecorder& recorder, int32_t value);
    void SetBpm(int32_t bpm);

protected:
    void OnDetaching(bool destroy) override;
    bool WriteBody(CMidiByteStream& stream) const override;

private:
    int32_t microseconds = kDefaultMicroseconds;
};

// 60000000 / value; 0 for a value of 0 or less.
int32_t TempoToBpm(int32_t value);

class CMidiTimeSignature : public CMidiMetaEvent {
public:
    explicit CMidiTimeSignature(int32_t id) : CMidiMetaEvent(id, kMetaTimeSignature) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    int32_t GetParamCount() const override;
    // It always stands at the start of its measure.
    bool SetTime(int32_t) override;
    bool SetAltTime(int32_t) override;
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    int32_t GetMessageCount() const override { return 1; }
    uint32_t GetPackedMessage(int32_t message) const override;
    CMidiMeasure* RedirectMeasure(CMidiMeasure* target) override;
    // The values of the measure's column; 4, 4, 120, 8 outside a measure.
    void GetValues(int32_t& numerator, int32_t& denominator, int32_t& clocks, int32_t& thirtySeconds) const;

protected:
    bool WriteBody(CMidiByteStream& stream) const override;
};

// The power of two of a note value: halvings until it is at most 1.
int32_t DenominatorPower(int32_t denominator);

class CMidiMetaText : public CMidiMetaEvent {
public:
    CMidiMetaText(int32_t id, int32_t type) : CMidiMetaEvent(id, type) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    virtual std::string GetText() const { return text; }
    virtual void SetText(const std::string& value) { text = value; }
    void SetTextWithUndo(COperationRecorder& recorder, const std::string& value);

protected:
    bool WriteBody(CMidiByteStream& stream) const override;
    std::string text;
};

class CMidiCopyrightText : public CMidiMetaText {
public:
    explicit CMidiCopyrightText(int32_t id) : CMidiMetaText(id, kMetaCopyright) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
};

class CMidiTrackNameText : public CMidiMetaText {
public:
    explicit CMidiTrackNameText(int32_t id) : CMidiMetaText(id, kMetaTrackName) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    void SetText(const std::string& value) override;

protected:
    void OnAttached() override;
    void OnDetaching(bool destroy) override;
};

class CMidiLyricText : public CMidiMetaText {
public:
    explicit CMidiLyricText(int32_t id) : CMidiMetaText(id, kMetaLyric) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
};

class CMidiInstrumentNameText : public CMidiMetaText {
public:
    explicit CMidiInstrumentNameText(int32_t id) : CMidiMetaText(id, kMetaInstrumentName) {}
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetText() const override;
    void SetText(const std::string& value) override;
    CMidiInstrument* GetInstrument() const { return instrument; }
    void SetInstrument(CMidiInstrument* value) { instrument = value; }
    // A file's text names the linked instrument.
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    // A linked name is written behind a channel prefix naming the instrument's channel.
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;

private:
    CMidiInstrument* instrument = nullptr;
};

class CMidiSysExEvent : public CMidiTrackEvent {
public:
    explicit CMidiSysExEvent(int32_t id);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    CMidiTrackEvent* InsertCopy(COperationRecorder& recorder, CMidiMeasure* target, int32_t time) override;
    std::string GetParamCaption(int32_t index) const override;
    std::string GetParamText(int32_t index, int32_t kind) const override;
    std::unique_ptr<CMidiParam> CreateParam(int32_t index) override;
    bool ApplyParam(COperationRecorder& recorder, CMidiParam* param) override;
    std::string GetStatusName() const override;
    void SetDataWithUndo(COperationRecorder& recorder, const MidiBytes& bytes);
    int32_t GetSubType() const override { return messageKind; }
    int32_t GetMessageCount() const override { return 0; }
    uint32_t GetStatusWord(int32_t) const override { return uint32_t(status); }
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    virtual bool ReadData(uint32_t length, CMidiByteStream& stream);
    // The bytes after the length in a file.
    virtual MidiBytes GetData() const { return data; }
    virtual void SetData(const MidiBytes& bytes) { data = bytes; }
    int32_t GetMessageKind() const { return messageKind; }

protected:
    int32_t messageKind = kStatusSysEx;
    MidiBytes data;
};

// An F7 packet: the first byte is its message kind (a system-common or real-time status, or the
// continuation of a system-exclusive message), kept apart from the rest.
class CMidiSysCommon : public CMidiSysExEvent {
public:
    // Kind -1: an empty packet.
    CMidiSysCommon(int32_t id, int32_t kind = -1);
    std::unique_ptr<CMidiTrackEvent> Clone() const override;
    bool WriteToFile(CMidiByteStream& stream, int32_t kind) const override;
    bool ReadData(uint32_t length, CMidiByteStream& stream) override;
    MidiBytes GetData() const override;
    void SetData(const MidiBytes& bytes) override;
};

// "# Tempo" and the other names of meta types; "System Exclusive" and the names of system messages.
std::string GetMetaTypeName(int32_t type);
std::string GetSystemMessageName(int32_t kind);

// An event of the class the file reader and the event factory make for a status and sub-type (meta type
// or system message kind); null for a status without one.
std::unique_ptr<CMidiTrackEvent> CreateMidiEvent(int32_t id, int32_t status, int32_t subType);

// A bare event of a status and sub-type at `time` in the measure, through the insertion operation when the
// recorder keeps a history (directly otherwise); the track's end follows. Null for a time outside the
// measure's column or a failed insertion.
CMidiTrackEvent* CreateTrackEventWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                          int32_t status, int32_t subType);
// Events made with their values, each one step "Insert midi event"; null as above. In a measure of the
// score the score makes its object (a meta or system-exclusive chunk, a tempo mark, the key or time
// signature) and the model renders it at once: the rendered event is returned.
CMidiMetaData* InsertMetaDataWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const MidiBytes& bytes);
CMidiMetaNumber* InsertMetaNumberWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                          int32_t time, uint32_t value);
CMidiMetaSMPTE* InsertSMPTEWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                    const uint8_t values[5]);
CMidiMetaText* InsertMetaTextWithUndo(COperationRecorder& recorder, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const std::string& text);
CMidiMetaKeySignature* InsertKeySignatureWithUndo(COperationRecorder& recorder, CMidiMeasure* measure,
                                                  int32_t time, int32_t count, int32_t mode);
CMidiTempo* InsertTempoWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                int32_t microseconds);
// The column's signature changes; its event is made when it has none.
CMidiTimeSignature* InsertTimeSignatureWithUndo(COperationRecorder& recorder, CMidiMeasure* measure,
                                                int32_t time, int32_t numerator, int32_t denominator,
                                                int32_t clocks, int32_t thirtySeconds);
CMidiSysExEvent* InsertSysExWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time,
                                     const MidiBytes& bytes);
CMidiSysExEvent* InsertSysCommonWithUndo(COperationRecorder& recorder, int32_t kind, CMidiMeasure* measure,
                                         int32_t time, const MidiBytes& bytes);
CMidiTrackEvent* CreateEndOfTrackWithUndo(COperationRecorder& recorder, CMidiMeasure* measure, int32_t time);
