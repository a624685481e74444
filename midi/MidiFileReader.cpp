#include "midi/MidiFileReader.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "platform/StringTable.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <queue>

namespace {
// Texts of the reader (string table).
constexpr unsigned kErrWrongTrackHeader = 310;
constexpr unsigned kErrWrongStatus = 311;
constexpr unsigned kErrUnexpectedEnd = 312;
constexpr unsigned kErrOpening = 313;
constexpr unsigned kErrAtPosition = 315;
constexpr unsigned kErrDeltaTooBig = 316;
constexpr unsigned kErrNumberTooLong = 317;
constexpr unsigned kErrTooManyMeasures = 318;
constexpr unsigned kErrNoFile = 24668;
constexpr unsigned kErrNotMidi = 24674;

// The General MIDI percussion channel (MIDI channel 10).
constexpr int32_t kPercussionChannel = 9;
// A note-on of velocity 0 closes its note as a note-off of this velocity.
constexpr int32_t kNoteOffVelocity = 64;
// A data byte's largest value; a larger byte read where data belongs is taken as this.
constexpr int32_t kMaxDataByte = 127;
// Without a tempo, a time-code division is taken at 120 quarters a minute: two quarters a second.
constexpr int32_t kQuartersPerSecond = 2;

int32_t ClampTick(int64_t tick) {
    return int32_t(std::clamp<int64_t>(tick, 0, std::numeric_limits<int32_t>::max()));
}
} // namespace

CMidiFileReader::CMidiFileReader(std::string fileName) : CMidiByteStream(std::move(fileName)) {}

CMidiFileReader::CMidiFileReader(int32_t count, const uint8_t* bytes) : CMidiByteStream(count, bytes) {
    inMemory = true;
}

bool CMidiFileReader::Fail(unsigned stringId) {
    SetError(stringId);
    return false;
}

std::string CMidiFileReader::GetErrorMessage() const {
    std::string text = GetErrorText().empty() ? platform::LoadString(kErrOpening) : GetErrorText();
    // A file that could not be read has no position to speak of.
    if (!inMemory && LoadResult() != platform::ReadResult::ok &&
        LoadResult() != platform::ReadResult::missing)
        return text;
    std::string format = platform::LoadString(kErrAtPosition);
    char position[64];
    std::snprintf(position, sizeof position, format.empty() ? " at position %X" : format.c_str(),
                  unsigned(GetPosition()));
    return text + position;
}

bool CMidiFileReader::LoadFromFileOrMemory() {
    if (inMemory) {
        SetPosition(0);
        return true;
    }
    return LoadFile();
}

bool CMidiFileReader::Read(CMidi& target) {
    model = &target;
    ClearError();
    SetReadLimit(-1);
    if (!LoadFromFileOrMemory()) {
        // Only a missing file "does not exist"; a FIFO, a device or an oversized file says what it is.
        const std::string problem = platform::ReadProblemText(LoadResult(), GetFileName());
        if (problem.empty())
            return Fail(kErrNoFile);
        SetErrorText(problem);
        return false;
    }
    if (GetSize() <= 7)
        return Fail(kErrNoFile);
    columnBudget = std::min<int64_t>(kMaxColumns, kMinColumnBudget + kColumnsPerByte * GetSize());
    pieceBudget = kMinPieceBudget + kPiecesPerByte * GetSize();
    if (!FindRiffData())
        return false;
    if (!ReadHeader()) {
        model->RemoveAllParts();
        return false;
    }
    return true;
}

bool CMidiFileReader::FindRiffData() {
    SetPosition(0);
    if (std::memcmp(GetData(), "RIFF", 4) != 0)
        return true;
    Skip(8);
    char form[4];
    if (!ReadBytes(4, reinterpret_cast<uint8_t*>(form)) || std::memcmp(form, "RMID", 4) != 0)
        return false;
    while (Remaining() > 7) {
        char id[4];
        ReadBytes(4, reinterpret_cast<uint8_t*>(id));
        uint32_t length = uint32_t(ReadInt32LE());
        if (std::memcmp(id, "data", 4) == 0) {
            // The file inside ends with the chunk.
            int64_t end = int64_t(GetPosition()) + length;
            SetReadLimit(int32_t(std::min<int64_t>(end, GetSize())));
            return true;
        }
        // RIFF chunks are padded to an even size.
        int64_t skip = int64_t(length) + (length & 1);
        if (skip > Remaining())
            break;
        Skip(int32_t(skip));
    }
    return false;
}

bool CMidiFileReader::ReadHeader() {
    model->RemoveAllParts();
    states.clear();
    int32_t headerStart = GetPosition();
    uint32_t length = 0;
    if (!FindChunk("MThd", length) || length <= 5) {
        SetPosition(headerStart);
        return Fail(kErrNotMidi);
    }
    int32_t bodyStart = GetPosition();
    uint32_t format = 0, count = 0, division = 0;
    if (!ReadInt16BE(format) || !ReadInt16BE(count) || !ReadInt16BE(division))
        return Fail(kErrUnexpectedEnd);
    int32_t ticksPerQuarter = int32_t(division);
    if (division & 0x8000) {
        // Time-code timing: frames a second (negative in the high byte) times ticks a frame, taken as
        // ticks at a fixed tempo. 29 stands for 29.97 drop-frame, counted as 30.
        int32_t framesPerSecond = -int32_t(int8_t(division >> 8));
        if (framesPerSecond == 29)
            framesPerSecond = 30;
        ticksPerQuarter = framesPerSecond * int32_t(division & 0xFF) / kQuartersPerSecond;
    }
    if (format > 2 || ticksPerQuarter <= 0) {
        SetPosition(headerStart);
        return Fail(kErrNotMidi);
    }
    model->SetTicksPerQuarter(ticksPerQuarter);
    if (count < 1)
        return true;
    int64_t headerEnd = int64_t(bodyStart) + length;
    if (headerEnd > GetSize() || (GetReadLimit() >= 0 && headerEnd > GetReadLimit()))
        return Fail(kErrUnexpectedEnd);
    SetPosition(int32_t(headerEnd));
    // Each track chunk takes at least its eight header bytes: a count the data cannot hold is refused
    // before anything is built for it.
    if (int64_t(count) * 8 > Remaining())
        return Fail(kErrWrongTrackHeader);
    if (!CreateTracks(format, count))
        return false;
    return ReadTracks();
}

bool CMidiFileReader::CreateTracks(uint32_t format, uint32_t count) {
    CMidiPart* part = model->CreatePart(0);
    if (!part || !part->GetFirstTrack())
        return false;
    states.resize(count);
    states[0].track = part->GetFirstTrack();
    for (uint32_t i = 1; i < count; ++i) {
        if (format == 2) {
            CMidiPart* next = model->CreatePart(model->GetPartCount());
            if (!next || !next->GetFirstTrack())
                return false;
            states[i].track = next->GetFirstTrack();
        } else {
            auto track = std::make_unique<CMidiTrack>(model->NewObjectId(), part, false);
            CMidiTrack* raw = track.get();
            if (!part->InsertTrack(part->GetTrackCount(), std::move(track)))
                return false;
            states[i].track = raw;
        }
    }
    if (format == 0)
        model->SetTracksSeparated(0);
    return true;
}

bool CMidiFileReader::ReadLength(uint32_t& length) {
    if (ReadVarLen(length))
        return true;
    // Either the bytes ran out or the number did not end within four bytes.
    int32_t start = GetPosition();
    int32_t n = 0;
    uint8_t byte = 0;
    while (n < kMaxVarLenBytes && ReadByte(byte) && (byte & 0x80))
        ++n;
    bool tooLong = n == kMaxVarLenBytes;
    SetPosition(start);
    return Fail(tooLong ? kErrNumberTooLong : kErrUnexpectedEnd);
}

bool CMidiFileReader::ReadTrackHeaders() {
    int32_t fileEnd = GetReadLimit() >= 0 ? std::min(GetReadLimit(), GetSize()) : GetSize();
    for (TrackState& state : states) {
        uint32_t length = 0;
        for (;;) {
            int32_t chunkStart = GetPosition();
            if (FindChunk("MTrk", length))
                break;
            // Chunks of unknown kinds between the tracks are skipped.
            uint8_t id[4];
            uint32_t skip = 0;
            bool known = Remaining() >= 8 && ReadBytes(4, id) && ReadInt32BE(skip);
            bool letters = known && std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
            if (!letters || int64_t(skip) > Remaining()) {
                SetPosition(chunkStart);
                return Fail(kErrWrongTrackHeader);
            }
            Skip(int32_t(skip));
        }
        int64_t end = int64_t(GetPosition()) + length;
        if (end > fileEnd) {
            SetPosition(GetPosition() - 8);
            return Fail(kErrUnexpectedEnd);
        }
        state.length = length;
        state.end = int32_t(end);
        if (length >= 1) {
            SetReadLimit(state.end);
            uint32_t delta = 0;
            bool ok = ReadLength(delta);
            SetReadLimit(fileEnd);
            if (!ok)
                return false;
            state.tick = delta;
        }
        state.position = GetPosition();
        SetPosition(state.end);
    }
    return true;
}

bool CMidiFileReader::ReadTracks() {
    int32_t fileLimit = GetReadLimit();
    if (!ReadTrackHeaders())
        return false;
    // The states in tick order. Equal ticks keep file order at the start; a state that read an event goes
    // before every other state of its next tick, so a track reads its own events of one tick in a row.
    using Key = std::pair<int64_t, int64_t>;
    std::priority_queue<std::pair<Key, size_t>, std::vector<std::pair<Key, size_t>>, std::greater<>> queue;
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i].position < states[i].end)
            queue.push({{states[i].tick, int64_t(i)}, i});
    }
    int64_t order = 0;
    while (!queue.empty()) {
        size_t i = queue.top().second;
        queue.pop();
        TrackState& state = states[i];
        // The track reads on without a round through the queue while its next event is due before every
        // other track's (at one tick it would be the queue's first again).
        for (;;) {
            if (state.tick > std::numeric_limits<int32_t>::max()) {
                // The sum of the delta times left the tick range: only this track is given up.
                SetError(kErrDeltaTooBig);
                break;
            }
            SetReadLimit(state.end);
            bool ok = ReadEvent(state);
            SetReadLimit(fileLimit);
            if (!ok)
                return false;
            if (state.position < state.end && !state.ended) {
                if (queue.empty() || state.tick <= queue.top().first.first)
                    continue;
                queue.push({{state.tick, --order}, i});
            } else if (!state.ended && !ClosePendingNotes(ClampTick(state.tick), state)) {
                return false;
            }
            break;
        }
    }
    return true;
}

bool CMidiFileReader::ReadEvent(TrackState& state) {
    SetPosition(state.position);
    int32_t tick = int32_t(state.tick);
    uint8_t status = 0;
    if (!PeekByte(status))
        return Fail(kErrUnexpectedEnd);
    if (status & 0x80) {
        Skip(1);
        if (status < 0xF0)
            state.runningStatus = status;
    } else {
        if (!state.runningStatus)
            return Fail(kErrWrongStatus);
        status = state.runningStatus;
    }
    bool ok = false;
    if (status < 0xF0) {
        ok = ReadChannelEvent(tick, status, state);
        state.lastChannel = status & 0x0F;
    } else if (status == kStatusSysEx || status == kStatusSysCommon) {
        ok = ReadSysExEvent(tick, status, state);
    } else if (status == kStatusMeta) {
        uint8_t type = 0;
        ok = ReadByte(type) ? ReadMetaEvent(tick, type, state) : Fail(kErrUnexpectedEnd);
    } else {
        SetPosition(GetPosition() - 1);
        return Fail(kErrWrongStatus);
    }
    if (!ok)
        return false;
    if (!state.ended && GetPosition() < state.end) {
        uint32_t delta = 0;
        if (!ReadLength(delta))
            return false;
        state.tick += delta;
    }
    state.position = state.ended ? state.end : GetPosition();
    return true;
}

CMidiInstrument* CMidiFileReader::GetChannelInstrument(int32_t channel) {
    if (channel < 0 || channel > 15)
        return nullptr;
    ChannelState& state = channels[size_t(channel)];
    if (!state.instrument) {
        state.instrument = model->CreateInstrumentOnChannel(channel);
        if (state.instrument) {
            state.instrument->SetPort(0);
            state.instrument->SetPercussion(channel == kPercussionChannel);
        }
    }
    return state.instrument;
}

bool CMidiFileReader::ReadChannelEvent(int32_t tick, uint8_t status, TrackState& state) {
    int32_t kind = status & 0xF0;
    int32_t channel = status & 0x0F;
    if (kind == kStatusNoteOff || kind == kStatusNoteOn) {
        uint8_t bytes[2];
        if (!ReadBytes(2, bytes))
            return Fail(kErrUnexpectedEnd);
        // A velocity of 0 ends a note at the default velocity, after a note-off as after a note-on.
        if (kind == kStatusNoteOff || bytes[1] == 0)
            return ReadNoteOff(tick, channel, bytes[1] == 0 ? kNoteOffVelocity : bytes[1], bytes[0], state);
        SetPosition(GetPosition() - 2);
    }
    std::unique_ptr<CMidiTrackEvent> created = CreateMidiEvent(model->NewObjectId(), kind, 0);
    auto* event = static_cast<CMidiEvent*>(created.get());
    CMidiInstrument* instrument = GetChannelInstrument(channel);
    if (instrument && !instrument->HasOwnProgram())
        instrument->SetProgram(0);
    event->SetInstrument(instrument);
    if (!event->ReadFromFile(*this))
        return Fail(kErrUnexpectedEnd);

    if (kind == kStatusProgram) {
        auto* program = static_cast<CMidiProgramChange*>(event);
        int32_t value = program->GetProgram();
        if (instrument && value != instrument->GetProgram()) {
            channels[size_t(channel)].instrument = nullptr;
            instrument = GetChannelInstrument(channel);
            program->SetInstrument(instrument);
        }
        if (instrument)
            instrument->SetProgram(value);
        program->SetAutomatic(instrument != nullptr);
    }

    if (kind == kStatusControl) {
        auto* control = static_cast<CMidiControlEvent*>(event);
        int32_t number = control->GetController();
        ChannelState& slots = channels[size_t(channel)];
        if (number >= 32 && number < 64) {
            CMidiControlEvent*& msb = slots.controllers[size_t(number - 32)];
            if (msb && msb->GetTrack() == state.track && msb->GetAbsoluteTime() == tick) {
                msb->SetLsb(control->GetValue() & 0x7F);
                msb = nullptr;
                return true;
            }
        }
        CMidiTrackEvent* added = AddEventAt(tick, state, std::move(created));
        if (!added)
            return false;
        if (number >= 0 && number < 32)
            slots.controllers[size_t(number)] = static_cast<CMidiControlEvent*>(added);
        return true;
    }

    CMidiTrackEvent* added = AddEventAt(tick, state, std::move(created));
    if (!added)
        return false;
    if (added->GetStatus() == kStatusNoteOn) {
        auto* note = static_cast<CMidiNote*>(added);
        state.pending[channel * 128 + note->GetPitch()].push_back(note);
    }
    return true;
}

bool CMidiFileReader::ReadNoteOff(int32_t tick, int32_t channel, int32_t velocity, int32_t pitch,
                                  TrackState& state) {
    // A note's end is no event of its own: the note it closes takes its velocity. Its channel gets an
    // instrument all the same, as any channel message gives it.
    CMidiInstrument* instrument = GetChannelInstrument(channel);
    if (instrument && !instrument->HasOwnProgram())
        instrument->SetProgram(0);
    auto found = state.pending.find(channel * 128 + std::min(pitch, kMaxDataByte));
    if (found == state.pending.end() || found->second.empty())
        return true;
    CMidiNote* note = found->second.back();
    found->second.pop_back();
    velocity = std::min(velocity, kMaxDataByte);
    note->SetOffVelocities(velocity, velocity, false);
    return CloseNote(note, tick, state);
}

bool CMidiFileReader::CloseNote(CMidiNote* note, int32_t tick, TrackState& state) {
    // The measures up to the end must exist before the note is split over them.
    CMidiMeasure* last = FindMeasure(tick > 0 ? tick - 1 : 0, state);
    if (!last)
        return false;
    // One tied piece for every column the note reaches into.
    const CMidiMeasure* first = note->GetMeasure();
    if (first && first->GetSystem() && last->GetSystem()) {
        pieceBudget -= std::max(0, last->GetSystem()->GetIndex() - first->GetSystem()->GetIndex()) + 1;
        if (pieceBudget < 0)
            return Fail(kErrTooManyMeasures);
    }
    int64_t length = int64_t(tick) - note->GetAbsoluteTime();
    const int32_t ticks = int32_t(std::clamp<int64_t>(length, 0, INT32_MAX));
    if (EndsInOwnMeasure(*note, ticks))
        note->SetDurations(ticks, ticks);
    else if (CMidiTrack* track = note->GetTrack())
        track->SetNoteDuration(note, ticks);
    return true;
}

// The usual note: untied, ending inside its own measure, its end event filed there. Its length then goes in
// where the note stands, which leaves what CMidiTrack::SetNoteDuration leaves without taking the end event
// out, making a stand-in for it and filing it again. A length the note has already moves nothing there,
// and the general path files the end event again: such a note takes that path.
bool CMidiFileReader::EndsInOwnMeasure(const CMidiNote& note, int32_t ticks) {
    const CMidiMeasure* measure = note.GetMeasure();
    const CMidiTrack* track = note.GetTrack();
    const CMidiDurationEndEvent* end = note.GetEndEvent();
    if (!measure || !track || measure->GetTrack() != track || !track->GetPart() || !end ||
        end->GetMeasure() != measure || note.GetTieNext() || note.GetScoreObject() ||
        ticks == note.GetDuration())
        return false;
    return int64_t(note.GetTime()) + ticks <= measure->GetLengthTicks() &&
           int64_t(note.GetAbsoluteTime()) + ticks <= track->GetPart()->GetEndTick();
}

bool CMidiFileReader::ClosePendingNotes(int32_t tick, TrackState& state) {
    for (auto& [key, stack] : state.pending) {
        for (CMidiNote* note : stack) {
            note->SetOffVelocities(note->GetVelocity(), note->GetAltVelocity(), false);
            if (!CloseNote(note, tick, state))
                return false;
        }
        stack.clear();
    }
    state.pending.clear();
    return true;
}

bool CMidiFileReader::ReadSysExEvent(int32_t tick, uint8_t status, TrackState& state) {
    uint32_t length = 0;
    if (!ReadLength(length))
        return false;
    if (int64_t(length) > Remaining())
        return Fail(kErrUnexpectedEnd);
    std::unique_ptr<CMidiTrackEvent> created = CreateMidiEvent(model->NewObjectId(), status, -1);
    auto* event = static_cast<CMidiSysExEvent*>(created.get());
    if (!event->ReadData(length, *this))
        return Fail(kErrUnexpectedEnd);
    return AddEventAt(tick, state, std::move(created)) != nullptr;
}

bool CMidiFileReader::ReadMetaEvent(int32_t tick, uint8_t type, TrackState& state) {
    uint32_t length = 0;
    if (!ReadLength(length))
        return false;
    int32_t bodyStart = GetPosition();
    if (int64_t(length) > Remaining())
        return Fail(kErrUnexpectedEnd);
    int32_t bodyEnd = bodyStart + int32_t(length);
    if (type == kMetaEndOfTrack) {
        if (!ClosePendingNotes(tick, state))
            return false;
        if (!FindMeasure(tick > 0 ? tick - 1 : 0, state))
            return false;
        state.track->SetEndOfTrack(tick);
        state.ended = true;
        SetPosition(bodyEnd);
        return true;
    }
    std::unique_ptr<CMidiTrackEvent> created = CreateMidiEvent(model->NewObjectId(), kStatusMeta, type);
    auto* event = static_cast<CMidiMetaEvent*>(created.get());
    if (auto* name = dynamic_cast<CMidiInstrumentNameText*>(event))
        name->SetInstrument(GetChannelInstrument(state.lastChannel));
    CMidiTrackEvent* added = AddEventAt(tick, state, std::move(created));
    if (!added)
        return false;
    // The body is read within its own length.
    int32_t limit = GetReadLimit();
    SetReadLimit(bodyEnd);
    bool ok = event->ReadData(length, *this);
    SetReadLimit(limit);
    if (!ok) {
        added->DetachFromMeasure(true);
        SetPosition(bodyStart);
        return false;
    }
    if (type == kMetaChannelPrefix)
        state.lastChannel = uint8_t(static_cast<CMidiMetaNumber*>(event)->GetValue());
    SetPosition(bodyEnd);
    return true;
}

CMidiMeasure* CMidiFileReader::FindMeasure(int32_t tick, TrackState& state) {
    CMidiPart* part = state.track->GetPart();
    CMidiSystem* system =
        part->GetSystemCount() > 0 ? part->FindSystemAtTickFrom(state.lastSystem, tick, false) : nullptr;
    while (!system || tick >= system->GetStartTick() + system->GetLengthTicks()) {
        if (system && system != part->GetLastSystem()) {
            system = system->GetNext();
            continue;
        }
        int64_t measures = int64_t(part->GetSystemCount() + 1) * std::max(part->GetTrackCount(), 1);
        if (part->GetSystemCount() >= columnBudget || measures > kMaxMeasures) {
            Fail(kErrTooManyMeasures);
            return nullptr;
        }
        CMidiSystem* last = part->GetLastSystem();
        CMidiSystem* added = part->AddSystem(true);
        if (last)
            added->SetTimeSignature(last->GetNumerator(), last->GetDenominator(), last->GetClocksPerClick(),
                                    last->GetThirtySecondsPerQuarter());
        if (added->GetLengthTicks() <= 0) {
            Fail(kErrTooManyMeasures);
            return nullptr;
        }
        system = added;
    }
    state.lastSystem = system;
    return system->GetMeasureOfTrack(state.track);
}

CMidiTrackEvent* CMidiFileReader::AddEventAt(int32_t tick, TrackState& state,
                                             std::unique_ptr<CMidiTrackEvent> event) {
    CMidiMeasure* measure = FindMeasure(tick, state);
    if (!measure)
        return nullptr;
    CMidiSystem* system = measure->GetSystem();
    int32_t offset = tick - system->GetStartTick();
    if (event->GetStatus() == kStatusMeta && event->GetSubType() == kMetaTimeSignature &&
        offset > system->GetLengthTicks() / 2) {
        // A time signature late in a column starts the next one.
        measure = FindMeasure(system->GetStartTick() + system->GetLengthTicks(), state);
        if (!measure)
            return nullptr;
        system = measure->GetSystem();
        offset = 0;
    }
    event->SetTimes(offset, offset);
    return measure->AddEvent(std::move(event));
}
