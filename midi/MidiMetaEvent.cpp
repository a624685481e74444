/*
 * Turns meta, system-exclusive and system-common events into their file bytes and back, and picks
 * the class that stands for a status and sub-type. A meta class supplies only its body through
 * ReadData and WriteBody; the base puts status, type and length around it. Some events are views
 * of shared state: a time signature reads and writes its measure's system, a linked instrument
 * name goes to the instrument, and track names, tempos and ends of track tell the track or model
 * when they come or go. For a time signature the order matters: it must stand in a measure before
 * its data is read, or the values have nowhere to go.
 */
#include "midi/MidiMetaEvent.h"

#include "midi/Midi.h"
#include "midi/MidiByteStream.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiNote.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "platform/TextCodec.h"

#include <algorithm>

namespace {
// Timer-library command types carried by the packed words of tempo and time signatures.
constexpr uint32_t kCommandTempo = 137;
// Both commands go into the top byte of a packed word, which leaves 24 bits for the values.
constexpr uint32_t kCommandTimeSignature = 147;
constexpr int32_t kMicrosecondsPerMinute = 60000000;

// Fills `out` with the whole body. The length comes from the data being read, so it is held
// against what the stream still has before memory is taken for it; a length too large leaves `out`
// as it was.
bool ReadBody(uint32_t length, CMidiByteStream& stream, MidiBytes& out) {
    if (length > uint32_t(stream.Remaining()))
        return false;
    out.resize(length);
    return stream.ReadBytes(int32_t(length), out.data());
}

// Used by the Clone methods. It hands back the concrete type, not the base, so that the caller can
// go on to fill in the fields of its own class.
template <typename T> std::unique_ptr<T> CopyTimes(std::unique_ptr<T> copy, const CMidiTrackEvent& from) {
    copy->SetTimes(from.GetTime(), from.GetAltTime());
    return copy;
}
} // namespace

// --- meta base ----------------------------------------------------------------------------------------

CMidiMetaEvent::CMidiMetaEvent(int32_t id, int32_t type) : CMidiTrackEvent(id), metaType(type) {
    // The base constructor takes only the id, so the status shared by all meta events is set here.
    status = kStatusMeta;
}

// The length stands before the body and has a variable size, so the body is first written to a
// stream of its own and measured. A tempo of 500000 comes out as FF 51 03 07 A1 20. When WriteBody
// fails, nothing has reached `stream` yet.
bool CMidiMetaEvent::WriteToFile(CMidiByteStream& stream, int32_t) const {
    CMidiByteStream body;
    if (!WriteBody(body))
        return false;
    return stream.WriteByte(kStatusMeta) && stream.WriteByte(uint8_t(metaType)) &&
           stream.WriteVarLen(uint32_t(body.GetSize())) && stream.WriteBytes(body.GetSize(), body.GetData());
}

// Runs the same WriteBody as the file writer, without status, type and length. An empty result
// stands for a failed write as well as for an event with an empty body.
MidiBytes CMidiMetaEvent::GetData() const {
    CMidiByteStream body;
    if (!WriteBody(body))
        return {};
    return MidiBytes(body.GetData(), body.GetData() + body.GetSize());
}

// Wraps the bytes in a stream and hands them to the class's own ReadData, so edited bytes pass the
// same checks and clamping as bytes from a file.
void CMidiMetaEvent::SetData(const MidiBytes& bytes) {
    CMidiByteStream stream(int32_t(bytes.size()), bytes.data());
    ReadData(uint32_t(bytes.size()), stream);
}

// --- data ---------------------------------------------------------------------------------------------

std::unique_ptr<CMidiTrackEvent> CMidiMetaData::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiMetaData>(GetId(), metaType), *this);
    copy->data = data;
    return copy;
}

bool CMidiMetaData::ReadData(uint32_t length, CMidiByteStream& stream) {
    return ReadBody(length, stream, data);
}

bool CMidiMetaData::WriteBody(CMidiByteStream& stream) const {
    return stream.WriteBytes(int32_t(data.size()), data.data());
}

// --- end of track -------------------------------------------------------------------------------------

std::unique_ptr<CMidiTrackEvent> CMidiMetaEOT::Clone() const {
    return CopyTimes(std::make_unique<CMidiMetaEOT>(GetId()), *this);
}

// Acts on a move as well as on destruction, so the track does not go on holding an end that has
// left it. OnAttached is the counterpart that hands the event to its new track.
void CMidiMetaEOT::OnDetaching(bool) {
    if (CMidiTrack* track = GetTrack())
        track->ForgetEndOfTrack(this);
}

void CMidiMetaEOT::OnAttached() {
    // An end of track moved to another measure, or brought back by undo, is the track's end again.
    if (CMidiTrack* track = GetTrack())
        track->AdoptEndOfTrack(this);
}

// --- key signature ------------------------------------------------------------------------------------

std::unique_ptr<CMidiTrackEvent> CMidiMetaKeySignature::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiMetaKeySignature>(GetId()), *this);
    copy->count = count;
    copy->mode = mode;
    return copy;
}

// Clamps instead of refusing, so a count from a file or an editor stays within the seven sharps or
// flats a signature can have: 9 becomes 7.
void CMidiMetaKeySignature::SetCount(int32_t value) {
    count = std::clamp(value, -7, 7);
}

void CMidiMetaKeySignature::SetMode(int32_t value) {
    mode = std::clamp(value, 0, 1);
}

bool CMidiMetaKeySignature::ReadData(uint32_t length, CMidiByteStream& stream) {
    uint8_t bytes[2];
    // Only the first two bytes are taken; a longer body leaves the rest unread in the stream.
    if (length < 2 || !stream.ReadBytes(2, bytes))
        return false;
    // The count is a signed byte, so it goes through int8_t before it widens: FD is -3, three
    // flats, where a plain widening would give 253 and clamp to 7.
    SetCount(int8_t(bytes[0]));
    SetMode(bytes[1]);
    return true;
}

bool CMidiMetaKeySignature::WriteBody(CMidiByteStream& stream) const {
    return stream.WriteByte(uint8_t(int8_t(count))) && stream.WriteByte(uint8_t(mode));
}

// --- numbers ------------------------------------------------------------------------------------------

CMidiMetaNumber::CMidiMetaNumber(int32_t id, int32_t type, int32_t bytes) : CMidiMetaEvent(id, type) {
    if (bytes <= 0)
        bytes = type == kMetaSequenceNumber                               ? 2
                : (type == kMetaChannelPrefix || type == kMetaPortPrefix) ? 1
                                                                          : 4;
    // Four bytes is the limit because ReadData has a buffer of four and the value is 32 bits wide.
    byteCount = std::min(bytes, 4);
}

std::unique_ptr<CMidiTrackEvent> CMidiMetaNumber::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiMetaNumber>(GetId(), metaType, byteCount), *this);
    copy->value = value;
    return copy;
}

bool CMidiMetaNumber::ReadData(uint32_t length, CMidiByteStream& stream) {
    uint8_t bytes[4];
    // The width is fixed at construction, not taken from `length`: a shorter body is refused, and
    // of a longer one only the first byteCount bytes are read.
    if (length < uint32_t(byteCount) || !stream.ReadBytes(byteCount, bytes))
        return false;
    // Must start from 0, since the loop shifts earlier bits up. The high byte comes first: 01 02
    // gives 1 << 8 | 2 = 258.
    value = 0;
    for (int32_t i = 0; i < byteCount; ++i)
        value = value << 8 | bytes[i];
    return true;
}

bool CMidiMetaNumber::WriteBody(CMidiByteStream& stream) const {
    // Counts down so that the high byte goes out first, mirroring ReadData: 258 in two bytes is
    // written as 01 02.
    for (int32_t i = byteCount - 1; i >= 0; --i) {
        if (!stream.WriteByte(uint8_t(value >> (8 * i))))
            return false;
    }
    return true;
}

// --- SMPTE offset -------------------------------------------------------------------------------------

std::unique_ptr<CMidiTrackEvent> CMidiMetaSMPTE::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiMetaSMPTE>(GetId()), *this);
    copy->SetOffset(offset);
    return copy;
}

void CMidiMetaSMPTE::SetOffset(const uint8_t values[5]) {
    // Takes exactly five bytes, so `values` must point to at least that many; no range is checked.
    std::copy(values, values + 5, offset);
}

bool CMidiMetaSMPTE::ReadData(uint32_t length, CMidiByteStream& stream) {
    return length >= 5 && stream.ReadBytes(5, offset);
}

bool CMidiMetaSMPTE::WriteBody(CMidiByteStream& stream) const {
    return stream.WriteBytes(5, offset);
}

// --- tempo --------------------------------------------------------------------------------------------

int32_t TempoToBpm(int32_t value) {
    // The division is its own inverse, so it turns microseconds per beat into beats per minute and
    // the other way round: 500000 gives 120 and 120 gives 500000. Fractions are cut off, so 461000
    // gives 130. The test for 0 or less also prevents a division by zero.
    return value <= 0 ? 0 : kMicrosecondsPerMinute / value;
}

std::unique_ptr<CMidiTrackEvent> CMidiTempo::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiTempo>(GetId()), *this);
    copy->microseconds = microseconds;
    return copy;
}

int32_t CMidiTempo::GetBpm() const {
    return TempoToBpm(microseconds);
}

void CMidiTempo::SetBpm(int32_t bpm) {
    // The same conversion run backwards. A bpm of 0 or less stores 0, which GetBpm then reports as
    // 0.
    microseconds = TempoToBpm(bpm);
}

bool CMidiTempo::ReadData(uint32_t length, CMidiByteStream& stream) {
    uint8_t bytes[3];
    if (length < 3 || !stream.ReadBytes(3, bytes))
        return false;
    // Three bytes, high byte first: 07 A1 20 is 0x07A120, or 500000 microseconds per beat.
    microseconds = int32_t(uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2]);
    return true;
}

bool CMidiTempo::WriteBody(CMidiByteStream& stream) const {
    return stream.WriteByte(uint8_t(microseconds >> 16)) && stream.WriteByte(uint8_t(microseconds >> 8)) &&
           stream.WriteByte(uint8_t(microseconds));
}

uint32_t CMidiTempo::GetPackedMessage(int32_t message) const {
    // A negative message asks the track for the tempo event found at or after this one. The call
    // on that event gets the positive number, so the search goes one step and does not recurse.
    // Without a track or a match the result is 0.
    if (message < 0) {
        CMidiTrack* track = GetTrack();
        CMidiTrackEvent* next = track ? track->FindEventAtOrAfter(this, kStatusMeta, kMetaTempo) : nullptr;
        return next ? next->GetPackedMessage(-message) : 0;
    }
    // The command fills the top byte and the mask keeps the tempo out of it: 137 is 0x89, so
    // 500000 packs to 0x8907A120.
    return kCommandTempo << 24 | (uint32_t(microseconds) & 0xFFFFFF);
}

// A tempo aimed at a measure of another track goes to the system's tempo-track measure instead.
// Without a system or such a measure the target itself is kept, so a null target comes back as
// null.
CMidiMeasure* CMidiTempo::RedirectMeasure(CMidiMeasure* target) {
    CMidiSystem* system = target ? target->GetSystem() : nullptr;
    CMidiMeasure* first = system ? system->GetTempoTrackMeasure() : nullptr;
    return first ? first : target;
}

void CMidiTempo::OnDetaching(bool destroy) {
    // A move keeps the event alive, so the model's reference to it stays good; only destruction
    // has to clear it.
    if (!destroy)
        return;
    if (CMidi* model = GetMidi()) {
        // Other tempo events may be destroyed without touching the model's initial tempo, hence
        // the comparison.
        if (model->GetInitialTempo() == this)
            model->ForgetInitialTempo();
    }
}

// --- time signature -----------------------------------------------------------------------------------

int32_t DenominatorPower(int32_t denominator) {
    int32_t power = 0;
    // Integer halving: 8 goes 4, 2, 1 and gives 3. A value that is no power of two is rounded
    // down, so 6 goes 3, 1 and gives 2; 1 and below give 0.
    while (denominator > 1) {
        denominator /= 2;
        ++power;
    }
    return power;
}

std::unique_ptr<CMidiTrackEvent> CMidiTimeSignature::Clone() const {
    // The event holds no signature values of its own, and its times are pinned to 0, so only the
    // id is passed on. The copy shows the signature of whichever measure it is put in.
    return std::make_unique<CMidiTimeSignature>(GetId());
}

bool CMidiTimeSignature::SetTime(int32_t) {
    // The requested time is dropped, yet the call reports success; a caller that needs the real
    // position has to ask for it afterwards.
    time = 0;
    return true;
}

bool CMidiTimeSignature::SetAltTime(int32_t) {
    altTime = 0;
    return true;
}

void CMidiTimeSignature::GetValues(int32_t& numerator, int32_t& denominator, int32_t& clocks,
                                   int32_t& thirtySeconds) const {
    CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
    // Lets a signature that stands in no measure still be shown, written or packed, with 4/4
    // values in place of the system's.
    if (!system) {
        numerator = 4;
        denominator = 4;
        clocks = 120;
        thirtySeconds = 8;
        return;
    }
    numerator = system->GetNumerator();
    denominator = system->GetDenominator();
    clocks = system->GetClocksPerClick();
    thirtySeconds = system->GetThirtySecondsPerQuarter();
}

bool CMidiTimeSignature::ReadData(uint32_t length, CMidiByteStream& stream) {
    uint8_t bytes[4];
    if (length < 4 || !stream.ReadBytes(4, bytes))
        return false;
    // A measure of no beats, or a beat shorter than a 256th, has no length a column could keep.
    constexpr int32_t kMaxDenominatorPower = 8;
    // The second byte is a power of two, so the limit of 8 allows denominators up to 1 << 8 = 256.
    // The check comes before the system is touched, so a refused body changes nothing there.
    if (bytes[0] == 0 || bytes[1] > kMaxDenominatorPower)
        return false;
    // The bytes 06 03 18 08 set 6/8 with 24 clocks and 8 thirty-seconds. The change reaches the
    // whole system, not this event alone; outside a measure the bytes are only checked.
    if (CMidiSystem* system = measure ? measure->GetSystem() : nullptr)
        system->SetTimeSignature(bytes[0], 1 << bytes[1], bytes[2], bytes[3]);
    return true;
}

bool CMidiTimeSignature::WriteBody(CMidiByteStream& stream) const {
    int32_t n, d, c, q;
    GetValues(n, d, c, q);
    // GetValues gives the denominator as a note value while the file wants its power of two, so 8
    // goes out as 3.
    return stream.WriteByte(uint8_t(n)) && stream.WriteByte(uint8_t(DenominatorPower(d))) &&
           stream.WriteByte(uint8_t(c)) && stream.WriteByte(uint8_t(q));
}

uint32_t CMidiTimeSignature::GetPackedMessage(int32_t message) const {
    // Looks ahead as in the tempo event, here for the time signature found at or after this one.
    if (message < 0) {
        CMidiTrack* track = GetTrack();
        CMidiTrackEvent* next =
            track ? track->FindEventAtOrAfter(this, kStatusMeta, kMetaTimeSignature) : nullptr;
        return next ? next->GetPackedMessage(-message) : 0;
    }
    int32_t n, d, c, q;
    GetValues(n, d, c, q);
    // The numerator goes into bits 16 to 23 and the denominator's power into bits 8 to 15: 6/8
    // gives 0x93060300. Clocks and thirty-seconds are not carried.
    return kCommandTimeSignature << 24 | (uint32_t(n) & 0xFF) << 16 |
           (uint32_t(DenominatorPower(d)) & 0xFF) << 8;
}

// The signature belongs to the system and not to one track, so its event is sent to the
// tempo-track measure just as a tempo is.
CMidiMeasure* CMidiTimeSignature::RedirectMeasure(CMidiMeasure* target) {
    CMidiSystem* system = target ? target->GetSystem() : nullptr;
    CMidiMeasure* first = system ? system->GetTempoTrackMeasure() : nullptr;
    return first ? first : target;
}

// --- texts --------------------------------------------------------------------------------------------

std::unique_ptr<CMidiTrackEvent> CMidiMetaText::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiMetaText>(GetId(), metaType), *this);
    copy->text = GetText();
    return copy;
}

bool CMidiMetaText::ReadData(uint32_t length, CMidiByteStream& stream) {
    std::string bytes;
    if (length > 0 && length <= uint32_t(stream.Remaining()))
        bytes = stream.ReadString(int32_t(length));
    text = platform::AnsiToUtf8(bytes);
    return true;
}

bool CMidiMetaText::WriteBody(CMidiByteStream& stream) const {
    // Converting here, before the base measures the body, makes the length count file bytes: a
    // letter such as é takes two bytes in UTF-8 but one in the file.
    return stream.WriteString(platform::Utf8ToAnsi(GetText()));
}

std::unique_ptr<CMidiTrackEvent> CMidiCopyrightText::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiCopyrightText>(GetId()), *this);
    copy->text = GetText();
    return copy;
}

std::unique_ptr<CMidiTrackEvent> CMidiTrackNameText::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiTrackNameText>(GetId()), *this);
    copy->text = GetText();
    return copy;
}

void CMidiTrackNameText::SetText(const std::string& value) {
    text = value;
    // A track linked to a staff shows the staff's name, which the conversion writes into this event.
    CMidiTrack* track = GetTrack();
    // The track's name follows only its first name event; later ones keep their text to
    // themselves.
    if (track && !track->GetScoreObject() && track->FindFirstEvent(kStatusMeta, kMetaTrackName) == this)
        track->SetNameDirect(value);
}

// An event that arrives, whether new or moved, may now be the one that names the track, so the
// track looks again.
void CMidiTrackNameText::OnAttached() {
    if (CMidiTrack* track = GetTrack())
        track->RefreshNameFromEvent();
}

void CMidiTrackNameText::OnDetaching(bool destroy) {
    // The track reads its name again once the event has left.
    if (destroy) {
        // The event is still attached at this point, so it passes itself along for the track to
        // tell it apart from the names that remain. A move needs nothing here, as OnAttached
        // refreshes at the new place.
        if (CMidiTrack* track = GetTrack())
            track->RefreshNameFromEvent(this);
    }
}

std::unique_ptr<CMidiTrackEvent> CMidiLyricText::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiLyricText>(GetId()), *this);
    copy->text = GetText();
    return copy;
}

std::unique_ptr<CMidiTrackEvent> CMidiInstrumentNameText::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiInstrumentNameText>(GetId()), *this);
    // Copies the stored text and the link separately, since GetText would give the instrument's
    // name instead. The copy shares the instrument, so renaming through either event shows in
    // both.
    copy->text = text;
    copy->instrument = instrument;
    return copy;
}

std::string CMidiInstrumentNameText::GetText() const {
    // While linked, the instrument's name wins and the stored text is only a fallback for when the
    // link is taken away. The pointer is not owned here, so the instrument must outlive the link.
    return instrument ? instrument->GetName() : text;
}

void CMidiInstrumentNameText::SetText(const std::string& value) {
    text = value;
    if (instrument)
        instrument->SetName(value);
}

bool CMidiInstrumentNameText::ReadData(uint32_t length, CMidiByteStream& stream) {
    if (!CMidiMetaText::ReadData(length, stream))
        return false;
    // The base has stored the text directly, without SetText, so the instrument has to be told
    // here.
    if (instrument)
        instrument->SetName(text);
    return true;
}

bool CMidiInstrumentNameText::WriteToFile(CMidiByteStream& stream, int32_t kind) const {
    if (instrument) {
        // A complete channel-prefix event of one data byte, followed by the 0 delta time of the
        // name event that comes next. For channel 9 the bytes are FF 20 01 09 00; without the last
        // one a reader would take the name's status for a time.
        const uint8_t prefix[] = {kStatusMeta, kMetaChannelPrefix, 1,
                                  uint8_t(instrument->GetChannel() & 0x0F), 0};
        if (!stream.WriteBytes(int32_t(sizeof prefix), prefix))
            return false;
    }
    return CMidiMetaText::WriteToFile(stream, kind);
}

// --- system exclusive ---------------------------------------------------------------------------------

CMidiSysExEvent::CMidiSysExEvent(int32_t id) : CMidiTrackEvent(id) {
    status = kStatusSysEx;
}

std::unique_ptr<CMidiTrackEvent> CMidiSysExEvent::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiSysExEvent>(GetId()), *this);
    copy->data = data;
    return copy;
}

bool CMidiSysExEvent::WriteToFile(CMidiByteStream& stream, int32_t) const {
    // The status byte is not part of `data`, and no closing F7 is added: it is written only when
    // `data` ends with one.
    return stream.WriteByte(kStatusSysEx) && stream.WriteVarLen(uint32_t(data.size())) &&
           stream.WriteBytes(int32_t(data.size()), data.data());
}

bool CMidiSysExEvent::ReadData(uint32_t length, CMidiByteStream& stream) {
    return ReadBody(length, stream, data);
}

CMidiSysCommon::CMidiSysCommon(int32_t id, int32_t kind) : CMidiSysExEvent(id) {
    // The base constructor has already set the system-exclusive status and kind, so both are
    // replaced here.
    status = kStatusSysCommon;
    messageKind = kind;
}

std::unique_ptr<CMidiTrackEvent> CMidiSysCommon::Clone() const {
    auto copy = CopyTimes(std::make_unique<CMidiSysCommon>(GetId(), messageKind), *this);
    copy->data = data;
    return copy;
}

bool CMidiSysCommon::WriteToFile(CMidiByteStream& stream, int32_t) const {
    // An empty packet has no kind byte to write, so it is just F7 00.
    if (messageKind < 0)
        return stream.WriteByte(kStatusSysCommon) && stream.WriteVarLen(0);
    // The kind counts as the first body byte, hence the + 1: kind F3 with data 05 gives F7 02 F3
    // 05.
    return stream.WriteByte(kStatusSysCommon) && stream.WriteVarLen(uint32_t(data.size() + 1)) &&
           stream.WriteByte(uint8_t(messageKind)) && stream.WriteBytes(int32_t(data.size()), data.data());
}

bool CMidiSysCommon::ReadData(uint32_t length, CMidiByteStream& stream) {
    // Reads into a local buffer because the first byte must be split off; a failed read leaves
    // kind and data untouched.
    MidiBytes bytes;
    if (!ReadBody(length, stream, bytes))
        return false;
    SetData(bytes);
    return true;
}

// Puts the kind back in front of the data, the reverse of SetData, so that bytes handed to SetData
// come back the same.
MidiBytes CMidiSysCommon::GetData() const {
    if (messageKind < 0)
        return data;
    MidiBytes bytes(data.size() + 1);
    bytes[0] = uint8_t(messageKind);
    for (size_t i = 0; i < data.size(); ++i)
        bytes[i + 1] = data[i];
    return bytes;
}

void CMidiSysCommon::SetData(const MidiBytes& bytes) {
    if (bytes.empty()) {
        // Without a first byte there is no kind; -1 marks this, and WriteToFile and GetData test
        // for it before they use the kind as a byte.
        messageKind = -1;
        data.clear();
        return;
    }
    messageKind = bytes.front();
    data.assign(bytes.begin() + 1, bytes.end());
}

// --- names and the factory ----------------------------------------------------------------------------

std::string GetMetaTypeName(int32_t type) {
    switch (type) {
    case 0x00:
        return "# Number";
    case 0x01:
        return "# Text";
    case 0x02:
        return "# Copyright";
    case 0x03:
        return "# Name";
    case 0x04:
        return "# Instrument";
    case 0x05:
        return "# Lyric";
    case 0x06:
        return "# Marker";
    case 0x07:
        return "# Cue Point";
    case 0x08:
        return "# Program";
    case 0x09:
        return "# Device";
    case 0x20:
        return "# Channel Prefix";
    case 0x21:
        return "# Port Prefix";
    case 0x2F:
        return "# End of Track";
    case 0x51:
        return "# Tempo";
    case 0x54:
        return "# SMPTE Offset";
    case 0x58:
        return "# Time Signature";
    case 0x59:
        return "# Key Signature";
    case 0x7F:
        return "# Sequencer Specyfic";
    default:
        return "# Undefined";
    }
}

// Takes the message kind, not the event's status. The default also covers -1, the kind of an empty
// packet.
std::string GetSystemMessageName(int32_t kind) {
    switch (kind) {
    case 0xF0:
        return "System Exclusive";
    case 0xF1:
        return "Time Code";
    case 0xF2:
        return "Song Position";
    case 0xF3:
        return "Song Selection";
    case 0xF6:
        return "Tune Request";
    case 0xF7:
        return "End of System Exclusive";
    case 0xF8:
        return "Real Time Clock";
    case 0xFA:
        return "Real Time Start";
    case 0xFB:
        return "Real Time Continue";
    case 0xFC:
        return "Real Time Stop";
    case 0xFE:
        return "Real Time Sensing";
    case 0xFF:
        return "Real Time Reset";
    default:
        return "Simple";
    }
}

std::unique_ptr<CMidiTrackEvent> CreateMidiEvent(int32_t id, int32_t status, int32_t subType) {
    // Masking drops the channel, so 0x93 is made as a note-on like 0x90. The channel is not passed
    // to the new event. Statuses from 0xF0 up all mask to 0xF0, match no case here and are
    // compared whole further down.
    switch (status & 0xF0) {
    case kStatusNoteOn:
        return std::make_unique<CMidiNote>(id, kStatusNoteOn);
    case kStatusNoteOff:
        return std::make_unique<CMidiNote>(id, kStatusNoteOff);
    case kStatusKeyPressure:
        return std::make_unique<CMidiKeyPressure>(id);
    case kStatusControl: {
        auto event = std::make_unique<CMidiControlEvent>(id);
        event->SetController(subType);
        return event;
    }
    case kStatusProgram:
        return std::make_unique<CMidiProgramChange>(id);
    case kStatusChannelPressure:
        return std::make_unique<CMidiChannelPressure>(id);
    case kStatusPitchBend:
        return std::make_unique<CMidiPitchBend>(id);
    default:
        break;
    }
    if (status == kStatusSysEx)
        return std::make_unique<CMidiSysExEvent>(id);
    if (status == kStatusSysCommon)
        return std::make_unique<CMidiSysCommon>(id, subType);
    // Whatever is neither a channel message, a packet nor a meta event, such as 0xF8, gives null,
    // so callers have to test the result.
    if (status != kStatusMeta)
        return nullptr;
    switch (subType) {
    case kMetaSequenceNumber:
        return std::make_unique<CMidiMetaNumber>(id, subType, 2);
    case kMetaText:
    case kMetaMarker:
    case kMetaCuePoint:
    case kMetaProgramName:
    case kMetaDeviceName:
        return std::make_unique<CMidiMetaText>(id, subType);
    case kMetaCopyright:
        return std::make_unique<CMidiCopyrightText>(id);
    case kMetaTrackName:
        return std::make_unique<CMidiTrackNameText>(id);
    case kMetaInstrumentName:
        return std::make_unique<CMidiInstrumentNameText>(id);
    case kMetaLyric:
        return std::make_unique<CMidiLyricText>(id);
    case kMetaChannelPrefix:
    case kMetaPortPrefix:
        return std::make_unique<CMidiMetaNumber>(id, subType, 1);
    case kMetaEndOfTrack:
        return std::make_unique<CMidiMetaEOT>(id);
    case kMetaTempo:
        return std::make_unique<CMidiTempo>(id);
    case kMetaSmpte:
        return std::make_unique<CMidiMetaSMPTE>(id);
    case kMetaTimeSignature:
        return std::make_unique<CMidiTimeSignature>(id);
    case kMetaKeySignature:
        return std::make_unique<CMidiMetaKeySignature>(id);
    default:
        // A type without a class of its own, sequencer data included, is kept as raw bytes and can
        // be written back unchanged.
        return std::make_unique<CMidiMetaData>(id, subType);
    }
}
