// The cells of the MIDI event grid: captions, texts, the parameter each cell edits, and applying an edited
// parameter as one undo step.
#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiOperations.h"
#include "midi/MidiParam.h"
#include "midi/MidiPart.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "notation/Chunk.h"
#include "notation/MeasureChunk.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "services/ProgramPreferences.h"
#include "undo/OperationRecorder.h"

#include <algorithm>

namespace {

// Undo captions (string table).
constexpr int32_t kIdsChangeTimeSignature = 44068;
constexpr int32_t kIdsChangeKeySignature = 44069;
constexpr int32_t kIdsChangeVoice = 44095;
constexpr int32_t kIdsTempoProperties = 44111;
constexpr int32_t kIdsChangeText = 44126;
constexpr int32_t kIdsChangeMidiChannel = 44140;
constexpr int32_t kIdsEditNotePitch = 44142;
constexpr int32_t kIdsChangeNoteVelocity = 44143;
constexpr int32_t kIdsChangeInstrument = 44144;
constexpr int32_t kIdsChangeChannelPressure = 44145;
constexpr int32_t kIdsChangeKeyPressure = 44146;
constexpr int32_t kIdsChangeControllerValue = 44147;
constexpr int32_t kIdsChangePitchBend = 44148;
constexpr int32_t kIdsChangeMidiEvent = 44149;
constexpr int32_t kIdsChangeSmpte = 44150;
constexpr int32_t kIdsChangeNoteStartTime = 44152;
constexpr int32_t kIdsChangeNoteDuration = 44153;
// Controller names: 20580 + controller number.
constexpr unsigned kIdsFirstControllerName = 20580;

// The parameter's value when it is a numeric parameter of the index; null otherwise.
const CMidiNumericParam* Numeric(const CMidiParam* param, int32_t index) {
    // Null comes back for a missing parameter, another index or a non-numeric type, so callers can
    // refuse the edit before any undo step is opened.
    return param && param->GetIndex() == index ? dynamic_cast<const CMidiNumericParam*>(param) : nullptr;
}

// Runs `edit` as one undo step.
template <class Edit> bool InStep(COperationRecorder& recorder, int32_t caption, Edit&& edit) {
    // The result is true whatever the edit did. A caller whose edit can fail has to carry its own
    // result out of the lambda, as the time signature does.
    recorder.Begin(caption);
    edit();
    recorder.End();
    return true;
}

// The text of a parameter built, loaded and formatted on the spot.
std::string TextOf(CMidiParam&& param, int32_t kind) {
    // The kind has to be in place before the reload and the reload before the text, or the text
    // would not belong to the kind asked for.
    param.SetKind(kind);
    param.Reload();
    return param.GetText();
}

// Runs a single prepared operation as its own undo step. The path taken from the event is set
// before the recorder receives the operation and owns it, so callers need no InStep around this.
template <class Op>
void RunChange(COperationRecorder& recorder, int32_t caption, CMidiTrackEvent& event,
               std::unique_ptr<Op> op) {
    SetPathFromEvent(*op, event);
    recorder.Begin(caption);
    recorder.Execute(std::move(op));
    recorder.End();
}

// Asks whether the whole column is tied to the score, where IsInScoreMeasure asks it of the
// event's own measure. Key and time signatures use it to close their time cell.
bool ColumnInScore(const CMidiTrackEvent& event) {
    const CMidiMeasure* measure = event.GetMeasure();
    return measure && measure->GetSystem() && measure->GetSystem()->GetScoreObject();
}

} // namespace

// --- every event
// --------------------------------------------------------------------------------------------

bool CMidiTrackEvent::IsInScoreMeasure() const {
    // Decides whether cell 1 is captioned as a voice or a channel, and whether a moved event looks
    // for a new instrument.
    return measure && measure->GetScoreObject();
}

// Names by status alone. Controllers, meta events and system messages override this with a name
// for their own number, and an unknown status gives an empty string.
std::string CMidiTrackEvent::GetStatusName() const {
    switch (status) {
    case kStatusNoteOff:
        return "Note Off";
    case kStatusNoteOn:
        return "Note On";
    case kStatusKeyPressure:
        return "Poly. key press.";
    case kStatusControl:
        return "Control Change";
    case kStatusProgram:
        return "Program Change";
    case kStatusChannelPressure:
        return "Channel Presure";
    case kStatusPitchBend:
        return "Pitch Bend Change";
    case kStatusSysEx:
    case kStatusSysCommon:
        return "System Exclusive";
    case kStatusMeta:
        return "Meta Event";
    default:
        return {};
    }
}

// Cells 0 to 4 mean the same for all events, and 5 to 9 are free for the event's own data.
// Subclasses caption the cells they use and pass the rest up; one left over gets a numbered
// caption, so index 7 reads "P3".
std::string CMidiTrackEvent::GetParamCaption(int32_t index) const {
    switch (index) {
    case 0:
        return "Status";
    case 1:
        return IsInScoreMeasure() ? "Voice" : "Channel";
    case 2:
        return "Time";
    case 3:
        return "Duration";
    case 4:
        return "Pitch";
    default:
        return index >= 5 && index <= 9 ? "P" + std::to_string(index - 4) : std::string();
    }
}

// The time is shown only for an event in a measure. The const_cast is there because the parameter
// takes a mutable event, though here it is only loaded and formatted.
std::string CMidiTrackEvent::GetParamText(int32_t index, int32_t kind) const {
    if (index == 0)
        return GetStatusName();
    if (index == 2 && measure)
        return TextOf(CMidiTimeParam(const_cast<CMidiTrackEvent*>(this), 2), kind);
    return {};
}

// Null means that this class has no parameter for the cell. Only the time is offered here, and
// only while the event has a measure.
std::unique_ptr<CMidiParam> CMidiTrackEvent::CreateParam(int32_t index) {
    if (index == 2 && measure)
        return std::make_unique<CMidiTimeParam>(this, 2);
    return nullptr;
}

// The base of the ApplyParam chain: subclasses handle their own cells and hand the others up to
// here. False means that nothing was applied and no step was opened.
bool CMidiTrackEvent::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    auto* time = param && param->GetIndex() == 2 ? dynamic_cast<CMidiTimeParam*>(param) : nullptr;
    if (!time || !measure)
        return false;
    return InStep(recorder, kIdsChangeNoteStartTime, [&] {
        // The move comes first because the instrument is looked up by the event's time, and the
        // new time may lie behind another program change. In a score measure the instrument is
        // left as it is.
        MoveTo(recorder, time->GetValue());
        if (!IsInScoreMeasure())
            ResolveInstrument(recorder);
    });
}

// The default makes no copy and returns null; kinds that can be copied override it.
CMidiTrackEvent* CMidiTrackEvent::InsertCopy(COperationRecorder&, CMidiMeasure*, int32_t) {
    return nullptr;
}

// Finds the instrument set by the latest program change at or before the event on the given
// channel and port. The event's own track has priority: a match there is taken even if another
// track has a later one. Null when no track has a match.
CMidiInstrument* CMidiPart::FindProgramInstrument(const CMidiTrackEvent& event, int32_t channel,
                                                  int32_t port) const {
    const int32_t tick = event.GetAbsoluteTime();
    // The latest program change of one track; its tick, -1 when none.
    auto latestIn = [&](const CMidiTrack& track, CMidiInstrument*& found) {
        int32_t at = -1;
        // Walks all measures without stopping early, so the result does not rest on their order.
        // With changes at 0, 480 and 1000 and an event at 960, the one at 480 wins.
        for (int32_t m = 0; m < track.GetMeasureCount(); ++m)
            for (const auto& e : track.GetMeasureAt(m)->GetEvents()) {
                auto* program = e->GetStatus() == kStatusProgram ? e->AsChannelEvent() : nullptr;
                CMidiInstrument* own = program ? program->GetInstrument() : nullptr;
                const int32_t when = own ? e->GetAbsoluteTime() : -1;
                // The >= lets the later entry in the list win when two program changes share a
                // tick. A program change without an instrument has been ruled out by own.
                if (own && when <= tick && when >= at && own->GetChannel() == channel &&
                    own->GetPort() == port) {
                    at = when;
                    found = own;
                }
            }
        return at;
    };
    CMidiInstrument* found = nullptr;
    // found is written only on a match, so it is still null when the search goes on to all the
    // tracks.
    if (const CMidiTrack* own = event.GetTrack(); own && latestIn(*own, found) >= 0)
        return found;
    int32_t best = -1;
    for (const auto& track : tracks) {
        CMidiInstrument* candidate = nullptr;
        // The strict comparison keeps the earlier track when two tracks have their latest change
        // at the same tick. A track with no match returns -1 and cannot beat the starting value.
        if (const int32_t at = latestIn(*track, candidate); at > best) {
            best = at;
            found = candidate;
        }
    }
    return found;
}

// --- channel events
// -----------------------------------------------------------------------------------------

std::string CMidiEvent::GetParamText(int32_t index, int32_t kind) const {
    // Channels are stored from 0 and shown from 1, so channel 9 reads "10". An event without an
    // instrument has channel -1 and reads "0".
    if (index == 1)
        return std::to_string(GetChannel() + 1);
    return CMidiTrackEvent::GetParamText(index, kind);
}

// The parameter receives the stored channel, counted from 0, not the number that GetParamText
// shows.
std::unique_ptr<CMidiParam> CMidiEvent::CreateParam(int32_t index) {
    if (index == 1)
        return std::make_unique<CMidiChannelParam>(GetChannel(), this, 1);
    return CMidiTrackEvent::CreateParam(index);
}

bool CMidiEvent::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    // A null parameter also goes to the base, which refuses it.
    if (!param || param->GetIndex() != 1)
        return CMidiTrackEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* channel = Numeric(param, 1);
    if (!channel)
        return false;
    const int32_t value = channel->GetValue();
    const auto* control = dynamic_cast<const CMidiControlEvent*>(this);
    // A control event may hang on a score symbol through its control source instead of a score
    // object, so both links are tested. For a linked event the cell edits the voice, otherwise the
    // channel.
    const bool linked = control && control->GetControlChange() ? true : GetScoreObject() != nullptr;
    // Adding 4 before the second remainder keeps the result in 0..3, since C++ lets a remainder be
    // negative: -1 gives 3, and 5 gives 1.
    if (linked) {
        // A negative number typed into the cell wraps into the four voices.
        InStep(recorder, kIdsChangeVoice, [&] { SetScoreVoice(recorder, (value % 4 + 4) % 4); });
        // The vertical events are updated after the voice has changed, and only where the
        // measure's score object really is a CMeasure.
        if (auto* scoreMeasure = measure ? dynamic_cast<CMeasure*>(measure->GetScoreObject()) : nullptr)
            scoreMeasure->UpdateVerticalEvents(recorder, false, false);
        return true;
    }
    // Numbers from 16 up wrap round the sixteen channels: 17 becomes 1.
    return InStep(recorder, kIdsChangeMidiChannel, [&] { ChangeChannel(recorder, value % 16); });
}

void CMidiEvent::SetScoreVoice(COperationRecorder& recorder, int32_t voice) {
    const auto* control = dynamic_cast<const CMidiControlEvent*>(this);
    // The control source takes precedence over the score object. The source is known only by its
    // interface, so a dynamic_cast finds the chunk behind it; if there is none, the voice stays as
    // it was.
    CChunk* chunk = control && control->GetControlChange()
                        ? dynamic_cast<CChunk*>(control->GetControlChange())
                        : dynamic_cast<CChunk*>(GetScoreObject());
    if (chunk)
        chunk->ChangeVoiceWithUndo(&recorder, voice);
}

// Moves the event to the instrument that the program changes select at its time, keeping channel
// and port. An event without an instrument has neither to search by and is left alone, as is one
// outside a part.
void CMidiEvent::ResolveInstrument(COperationRecorder& recorder) {
    CMidiTrack* track = GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (!instrument || !part)
        return;
    // Finding the present instrument again is no change, so nothing is handed to the recorder.
    if (CMidiInstrument* found =
            part->FindProgramInstrument(*this, instrument->GetChannel(), instrument->GetPort());
        found && found != instrument)
        ChangeInstrument(&recorder, found);
}

std::string CMidiChannelPressure::GetParamCaption(int32_t index) const {
    return index == 5 ? "Pressure" : CMidiEvent::GetParamCaption(index);
}

std::string CMidiChannelPressure::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? std::to_string(pressure) : CMidiEvent::GetParamText(index, kind);
}

// The parameter starts from the current pressure and carries the limits 0 and 127.
std::unique_ptr<CMidiParam> CMidiChannelPressure::CreateParam(int32_t index) {
    if (index == 5)
        return std::make_unique<CMidiNumericBoundParam>(pressure, 0, 127, this, 5);
    return CMidiEvent::CreateParam(index);
}

// Takes cell 5 and passes any other index, or a null parameter, up to the channel and time cells.
bool CMidiChannelPressure::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* value = Numeric(param, 5);
    // The && keeps a parameter of the wrong type from opening a step.
    return value &&
           InStep(recorder, kIdsChangeChannelPressure, [&] { ChangePressure(recorder, value->GetValue()); });
}

// Adds the key in cell 4. The pressure in cell 5 and the common cells come from the channel
// pressure class, as they do in the three methods below.
std::string CMidiKeyPressure::GetParamCaption(int32_t index) const {
    return index == 4 ? "Pitch" : CMidiChannelPressure::GetParamCaption(index);
}

std::string CMidiKeyPressure::GetParamText(int32_t index, int32_t kind) const {
    return index == 4 ? MidiPitchName(key) : CMidiChannelPressure::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiKeyPressure::CreateParam(int32_t index) {
    if (index == 4)
        return std::make_unique<CMidiPitchParam>(key, this, 4);
    return CMidiChannelPressure::CreateParam(index);
}

bool CMidiKeyPressure::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 4)
        return CMidiChannelPressure::ApplyParam(recorder, param);
    const CMidiNumericParam* value = Numeric(param, 4);
    // ChangeKey takes the pressure before the key. The current pressure is passed along so that
    // only the key changes.
    return value &&
           InStep(recorder, kIdsChangeKeyPressure, [&] { ChangeKey(recorder, pressure, value->GetValue()); });
}

// Five common cells plus one for the value, or two when the value is split into MSB and LSB.
int32_t CMidiControlEvent::GetParamCount() const {
    return Is14Bit() ? 7 : 6;
}

// The names lie in the string table in controller order, so controller 7 loads 20587. The clamp
// keeps the id inside the 128 names; a controller still at -1 shows the name of number 0.
std::string CMidiControlEvent::GetStatusName() const {
    return platform::LoadString(kIdsFirstControllerName + unsigned(std::clamp(controller, 0, 127)));
}

// Cell 6 exists only for a 14-bit controller. For the others it falls through to the base caption.
std::string CMidiControlEvent::GetParamCaption(int32_t index) const {
    if (index == 5)
        return Is14Bit() ? "MSB" : "Value";
    if (index == 6 && Is14Bit())
        return "LSB";
    return CMidiEvent::GetParamCaption(index);
}

// GetMsb returns the whole value of a 7-bit controller, so cell 5 needs no case of its own. A
// 14-bit value of 1000 reads "7" in cell 5 and "104" in cell 6.
std::string CMidiControlEvent::GetParamText(int32_t index, int32_t kind) const {
    if (index == 5)
        return std::to_string(GetMsb());
    if (index == 6 && Is14Bit())
        return std::to_string((value & 0x7F));
    return CMidiEvent::GetParamText(index, kind);
}

// Each half is edited as a number of its own from 0 to 127; ApplyParam joins it to the other half
// again.
std::unique_ptr<CMidiParam> CMidiControlEvent::CreateParam(int32_t index) {
    if (index == 5)
        return std::make_unique<CMidiNumericBoundParam>(GetMsb(), 0, 127, this, 5);
    if (index == 6 && Is14Bit())
        return std::make_unique<CMidiNumericBoundParam>((value & 0x7F), 0, 127, this, 6);
    return CMidiEvent::CreateParam(index);
}

bool CMidiControlEvent::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    const int32_t index = param ? param->GetIndex() : -1;
    // Index -1 stands for a null parameter and goes to the base, as does cell 6 of a 7-bit
    // controller.
    if (index != 5 && !(index == 6 && Is14Bit()))
        return CMidiEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* numeric = Numeric(param, index);
    if (!numeric)
        return false;
    const int32_t bits = std::clamp(numeric->GetValue(), 0, 127);
    int32_t newValue = bits;
    // Replaces one half and keeps the other. From 1000, which is MSB 7 and LSB 104, an MSB of 10
    // gives 1280 + 104 = 1384, and an LSB of 5 gives 896 + 5 = 901.
    if (Is14Bit())
        newValue = index == 5 ? bits << 7 | (value & 0x7F) : GetMsb() << 7 | bits;
    return InStep(recorder, kIdsChangeControllerValue,
                  [&] { ChangeControl(recorder, controller, newValue); });
}

std::string CMidiPitchBend::GetParamCaption(int32_t index) const {
    return index == 5 ? "Pitch bend" : CMidiEvent::GetParamCaption(index);
}

// Shows the signed bend, with 0 as the centre, not the 0..16383 form that goes into the message.
std::string CMidiPitchBend::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? std::to_string(bend) : CMidiEvent::GetParamText(index, kind);
}

// The limits match the signed range that fits the 14-bit message once the centre is added.
std::unique_ptr<CMidiParam> CMidiPitchBend::CreateParam(int32_t index) {
    if (index == 5)
        return std::make_unique<CMidiNumericBoundParam>(bend, -8192, 8191, this, 5);
    return CMidiEvent::CreateParam(index);
}

bool CMidiPitchBend::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* value = Numeric(param, 5);
    return value && InStep(recorder, kIdsChangePitchBend, [&] { ChangeBend(recorder, value->GetValue()); });
}

std::string CMidiProgramChange::GetParamCaption(int32_t index) const {
    return index == 5 ? "Instrument" : CMidiEvent::GetParamCaption(index);
}

// Shows the instrument's name, not the number. The cell is empty for percussion and for an event
// without an instrument or set.
std::string CMidiProgramChange::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? GetLabel() : CMidiEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiProgramChange::CreateParam(int32_t index) {
    // An automatic program change of a model with a score belongs to its instrument.
    CMidi* model = GetMidi();
    // Only the channel and time cells are closed; the program in cell 5 stays editable, also for
    // an automatic event.
    if ((index == 1 || index == 2) && automatic && model && model->GetScore())
        return nullptr;
    // GetProgram gives the number in effect, so an automatic event starts from its instrument's
    // program.
    if (index == 5)
        return std::make_unique<CMidiInstrumentParam>(GetProgram(), this, 5);
    return CMidiEvent::CreateParam(index);
}

bool CMidiProgramChange::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* value = Numeric(param, 5);
    return value &&
           InStep(recorder, kIdsChangeInstrument, [&] { ChangeProgram(recorder, value->GetValue()); });
}

// A program change selects instruments for other events, so after a move the whole part is updated
// instead of this event alone. An event outside a part does nothing.
void CMidiProgramChange::ResolveInstrument(COperationRecorder& recorder) {
    CMidiTrack* track = GetTrack();
    if (CMidiPart* part = track ? track->GetPart() : nullptr)
        part->UpdateEventInstruments(&recorder);
}

// --- notes
// --------------------------------------------------------------------------------------------------

namespace {
// Shared by the cell's text and its editor, so that both follow the same limits and the same
// display setting.
std::unique_ptr<CMidiNumericBoundParam> VelocityParam(CMidiNote& note, int32_t value) {
    return std::make_unique<CMidiNumericBoundParam>(value, 0, 127, &note, 5, std::string(), 10,
                                                    ProgSetting::kMidiVelocityDisplay);
}
} // namespace

std::string CMidiNote::GetParamCaption(int32_t index) const {
    return index == 5 ? "Velocity" : CMidiEvent::GetParamCaption(index);
}

std::string CMidiNote::GetParamText(int32_t index, int32_t kind) const {
    // The parameter classes take a mutable note; the const_cast serves only to format text.
    auto* self = const_cast<CMidiNote*>(this);
    if (index == 3)
        return TextOf(CMidiDurationParam(self, 3), kind);
    if (index == 4)
        return MidiPitchName(pitch);
    // Kind 1 shows the alternative velocity and other kinds the plain one. The value passes
    // through the parameter because the display setting shapes the text.
    if (index == 5)
        return VelocityParam(*self, kind == 1 ? altVelocity : velocity)->GetText();
    return CMidiEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiNote::CreateParam(int32_t index) {
    // The duration parameter reads its value from the note itself, whereas pitch and velocity are
    // handed over here.
    if (index == 3)
        return std::make_unique<CMidiDurationParam>(this, 3);
    if (index == 4)
        return std::make_unique<CMidiPitchParam>(pitch, this, 4);
    if (index == 5)
        return VelocityParam(*this, altVelocity);
    return CMidiEvent::CreateParam(index);
}

bool CMidiNote::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    const int32_t index = param ? param->GetIndex() : -1;
    // Cells 3, 4 and 5 are the note's own. A null parameter gives -1 and so takes the way to the
    // base.
    if (index < 3 || index > 5)
        return CMidiEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* numeric = Numeric(param, index);
    if (!numeric)
        return false;
    const int32_t value = numeric->GetValue();
    if (index == 3) {
        // A note outside a measure takes the edit as handled without changing anything or opening
        // a step.
        if (!measure)
            return true;
        return InStep(recorder, kIdsChangeNoteDuration, [&] {
            // The length is changed before the instrument is looked up again, and both fall into
            // the same undo step. A note linked to a score object keeps its instrument.
            ChangeTiedDuration(recorder, value);
            if (!GetScoreObject())
                ResolveInstrument(recorder);
        });
    }
    // One method sets pitch and velocity together, so each of the two cells passes the other's
    // current value along unchanged.
    if (index == 4)
        return InStep(recorder, kIdsEditNotePitch,
                      [&] { ChangePitchAndVelocity(recorder, value, velocity); });
    return InStep(recorder, kIdsChangeNoteVelocity, [&] { ChangePitchAndVelocity(recorder, pitch, value); });
}

// The end event has no data of its own: edits go to the first note of the tied chain, so the whole
// chain is treated as one note. Without a note as owner the edit is refused.
bool CMidiDurationEndEvent::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    auto* owned = dynamic_cast<CMidiNote*>(owner);
    CMidiNote* note = owned ? owned->GetFirstTiedNote() : nullptr;
    if (!note || !param)
        return false;
    // Everything but the time is applied to the note as if its own cell had been edited.
    if (param->GetIndex() != 2)
        return note->ApplyParam(recorder, param);
    // A new length can be worked out only from a numeric end time and a note that stands in a
    // measure.
    const CMidiNumericParam* end = Numeric(param, 2);
    if (!end || !note->GetMeasure())
        return false;
    // The end's new tick gives the note's new length.
    CMidiDurationParam length(note, 3);
    // Start and end must be measured in the same kind of time, so the kind is carried over from
    // the edited parameter.
    length.SetKind(param->GetKind());
    // A start at 1440 and an end at 1920 give a length of 480. An end before the start gives 0,
    // never a negative length.
    length.SetValue(std::max(0, end->GetValue() - note->GetAbsoluteTimeOfKind(param->GetKind())));
    // Sent on as cell 3, so the note records it as an ordinary duration change.
    return note->ApplyParam(recorder, &length);
}

// --- meta and system events
// ---------------------------------------------------------------------------------

std::string CMidiMetaEvent::GetStatusName() const {
    return GetMetaTypeName(metaType);
}

std::string CMidiSysExEvent::GetStatusName() const {
    return GetSystemMessageName(GetSubType());
}

namespace {
// Borrows the parameter's formatting through a temporary that belongs to no event.
std::string HexText(const MidiBytes& bytes) {
    return CMidiHexDataParam(bytes, nullptr, 5).GetText();
}
// The counterpart of Numeric for byte data, fixed to cell 5. Null for a missing parameter, another
// index or another type.
const CMidiHexDataParam* Hex(const CMidiParam* param) {
    return param && param->GetIndex() == 5 ? dynamic_cast<const CMidiHexDataParam*>(param) : nullptr;
}
} // namespace

std::string CMidiMetaData::GetParamCaption(int32_t index) const {
    return index == 5 ? "Value" : CMidiMetaEvent::GetParamCaption(index);
}

std::string CMidiMetaData::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? HexText(data) : CMidiMetaEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiMetaData::CreateParam(int32_t index) {
    if (index == 5)
        return std::make_unique<CMidiHexDataParam>(data, this, 5);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaData::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiMetaEvent::ApplyParam(recorder, param);
    const CMidiHexDataParam* hex = Hex(param);
    if (!hex)
        return false;
    // No InStep here, because SetDataWithUndo opens a step itself, and only when the bytes differ.
    // An unchanged edit still returns true.
    SetDataWithUndo(recorder, hex->GetBytes());
    return true;
}

// Equal bytes leave no step behind. An event outside a measure, or a recorder for which Records is
// false, gets the data written directly; otherwise the operation carries the old and new bytes.
void CMidiMetaData::SetDataWithUndo(COperationRecorder& recorder, const MidiBytes& bytes) {
    if (bytes == data)
        return;
    if (!measure || !Records(&recorder)) {
        data = bytes;
        return;
    }
    RunChange(recorder, kIdsChangeMidiEvent, *this, std::make_unique<COpMidiMetaDataChg>(data, bytes));
}

std::string CMidiMetaNumber::GetParamCaption(int32_t index) const {
    return index == 5 ? "Value" : CMidiMetaEvent::GetParamCaption(index);
}

std::string CMidiMetaNumber::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? std::to_string(value) : CMidiMetaEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiMetaNumber::CreateParam(int32_t index) {
    // The parameter holds a signed number, so a value above 2147483647 is shown at that limit
    // instead of turning negative.
    if (index == 5)
        return std::make_unique<CMidiNumericParam>(int32_t(std::min<uint32_t>(value, INT32_MAX)), this, 5);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaNumber::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiMetaEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* numeric = Numeric(param, 5);
    if (!numeric)
        return false;
    // The number keeps to the bytes it is written in.
    const uint32_t mask = byteCount >= 4 ? 0xFFFFFFFFu : (1u << (8 * byteCount)) - 1;
    // A negative entry becomes 0, and bits beyond the byte count are cut off: with two bytes the
    // mask is 0xFFFF, and 70000 becomes 4464. Four bytes have a mask of their own because shifting
    // a 32-bit number by 32 is undefined.
    SetValueWithUndo(recorder, uint32_t(std::max(numeric->GetValue(), 0)) & mask);
    return true;
}

// Follows the same pattern as the byte data: no step for an equal value, a direct write without a
// measure or recording, and otherwise one operation with both values.
void CMidiMetaNumber::SetValueWithUndo(COperationRecorder& recorder, uint32_t newValue) {
    if (newValue == value)
        return;
    if (!measure || !Records(&recorder)) {
        value = newValue;
        return;
    }
    RunChange(recorder, kIdsChangeMidiEvent, *this, std::make_unique<COpMidiMetaNumberChg>(value, newValue));
}

// Five common cells, then the key and the tonality.
int32_t CMidiMetaKeySignature::GetParamCount() const {
    return 7;
}

std::string CMidiMetaKeySignature::GetParamCaption(int32_t index) const {
    return index == 5 ? "Key" : index == 6 ? "Tonality" : CMidiMetaEvent::GetParamCaption(index);
}

std::string CMidiMetaKeySignature::GetParamText(int32_t index, int32_t kind) const {
    if (index == 5)
        return CMidiKeySignatureParam::KeyText(count);
    // Any mode other than 0 counts as minor.
    if (index == 6)
        return mode != 0 ? "minor" : "major";
    return CMidiMetaEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiMetaKeySignature::CreateParam(int32_t index) {
    // While the column belongs to the score, the signature's time cannot be edited. This has to be
    // tested before the base class offers its time parameter.
    if (index == 2 && ColumnInScore(*this))
        return nullptr;
    if (index == 5)
        return std::make_unique<CMidiKeySignatureParam>(count, this, 5);
    if (index == 6)
        return std::make_unique<CMidiTonalityParam>(mode, this, 6);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaKeySignature::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    const int32_t index = param ? param->GetIndex() : -1;
    if (index != 5 && index != 6)
        return CMidiMetaEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* numeric = Numeric(param, index);
    if (!numeric)
        return false;
    // Key and mode are set together, so the cell that was not edited passes its current value.
    // Changing the tonality alone therefore keeps the key.
    return InStep(recorder, kIdsChangeKeySignature, [&] {
        SetKeySignatureWithUndo(recorder, index == 5 ? numeric->GetValue() : count,
                                index == 6 ? numeric->GetValue() : mode);
    });
}

namespace {
// Caption and largest value of one part of the offset. The same table serves the captions, the
// editor's limits and the clamp on applying, which keeps the three in step.
struct SmpteField {
    const char* caption;
    int32_t max;
};
// The entries stand in the order of the stored offset, so cell index minus 5 selects both the
// entry and its byte.
constexpr SmpteField kSmpteFields[5] = {{"Hr.", 127}, {"Min.", 59}, {"Sec.", 59}, {"Fr.", 29}, {"Ff.", 99}};
} // namespace

// Five common cells plus the five parts of the offset.
int32_t CMidiMetaSMPTE::GetParamCount() const {
    return 10;
}

std::string CMidiMetaSMPTE::GetParamCaption(int32_t index) const {
    return index >= 5 && index <= 9 ? kSmpteFields[index - 5].caption
                                    : CMidiMetaEvent::GetParamCaption(index);
}

std::string CMidiMetaSMPTE::GetParamText(int32_t index, int32_t kind) const {
    return index >= 5 && index <= 9 ? std::to_string(offset[index - 5])
                                    : CMidiMetaEvent::GetParamText(index, kind);
}

// The range check on the index guards both array accesses; other cells go to the base.
std::unique_ptr<CMidiParam> CMidiMetaSMPTE::CreateParam(int32_t index) {
    if (index >= 5 && index <= 9)
        return std::make_unique<CMidiNumericBoundParam>(offset[index - 5], 0, kSmpteFields[index - 5].max,
                                                        this, index);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaSMPTE::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    const int32_t index = param ? param->GetIndex() : -1;
    if (index < 5 || index > 9)
        return CMidiMetaEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* numeric = Numeric(param, index);
    if (!numeric)
        return false;
    uint8_t values[5];
    // All five parts are copied first, because the change is stored as a whole offset even when a
    // single cell was edited.
    std::copy(offset, offset + 5, values);
    // Clamped before the narrowing to a byte, which would otherwise wrap: 300 minutes become 59,
    // not 44.
    values[index - 5] = uint8_t(std::clamp(numeric->GetValue(), 0, kSmpteFields[index - 5].max));
    SetOffsetWithUndo(recorder, values);
    return true;
}

void CMidiMetaSMPTE::SetOffsetWithUndo(COperationRecorder& recorder, const uint8_t values[5]) {
    // Compares all five parts, so that retyping the same number leaves no undo step.
    if (std::equal(values, values + 5, offset))
        return;
    if (!measure || !Records(&recorder)) {
        SetOffset(values);
        return;
    }
    // The operation takes arrays by value type, so the old and new offsets are copied out of the
    // plain arrays.
    MidiSmpteValue before{}, after{};
    std::copy(offset, offset + 5, before.begin());
    std::copy(values, values + 5, after.begin());
    RunChange(recorder, kIdsChangeSmpte, *this, std::make_unique<COpMidiSMPTEChg>(before, after));
}

std::string CMidiTempo::GetParamCaption(int32_t index) const {
    return index == 5 ? "Tempo" : CMidiMetaEvent::GetParamCaption(index);
}

// Tempo is shown and edited in beats per minute; ApplyParam converts it back for storing.
std::string CMidiTempo::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? std::to_string(GetBpm()) : CMidiMetaEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiTempo::CreateParam(int32_t index) {
    if (index == 5)
        return std::make_unique<CMidiNumericBoundParam>(GetBpm(), 1, 16777215, this, 5);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiTempo::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiMetaEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* numeric = Numeric(param, 5);
    // Beats per minute that give at least one microsecond a quarter.
    const int32_t bpm = numeric ? numeric->GetValue() : 0;
    // A parameter of the wrong type counts as 0 and is refused here too. A very high tempo, whose
    // converted value falls below 1, is also turned away before a step is opened.
    if (bpm < 1 || TempoToBpm(bpm) < 1)
        return false;
    return InStep(recorder, kIdsTempoProperties, [&] { SetTempoWithUndo(recorder, TempoToBpm(bpm)); });
}

// Five common cells plus the four parts of the signature.
int32_t CMidiTimeSignature::GetParamCount() const {
    return 9;
}

std::string CMidiTimeSignature::GetParamCaption(int32_t index) const {
    switch (index) {
    case 5:
        return "Numerator";
    case 6:
        return "Denominator";
    case 7:
        return "MIDI clocks";
    case 8:
        return "Notated 32nds";
    default:
        return CMidiMetaEvent::GetParamCaption(index);
    }
}

std::string CMidiTimeSignature::GetParamText(int32_t index, int32_t kind) const {
    if (index < 5 || index > 8)
        return CMidiMetaEvent::GetParamText(index, kind);
    int32_t values[4] = {};
    // GetValues fills the four numbers in cell order, so cell index minus 5 picks the right one.
    GetValues(values[0], values[1], values[2], values[3]);
    return std::to_string(values[index - 5]);
}

std::unique_ptr<CMidiParam> CMidiTimeSignature::CreateParam(int32_t index) {
    // In a score column the time is fixed, as it is for the key signature, so this test comes
    // before the way to the base.
    if (index == 2 && ColumnInScore(*this))
        return nullptr;
    if (index < 5 || index > 8)
        return CMidiMetaEvent::CreateParam(index);
    int32_t values[4] = {};
    GetValues(values[0], values[1], values[2], values[3]);
    // Numerator and denominator have parameter classes of their own; the last two cells are plain
    // numbers from 0 to 255.
    if (index == 5)
        return std::make_unique<CMidiMetrumNumerator>(values[0], this, 5);
    if (index == 6)
        return std::make_unique<CMidiMetrumDenominator>(values[1], this, 6);
    return std::make_unique<CMidiNumericBoundParam>(values[index - 5], 0, 255, this, index);
}

bool CMidiTimeSignature::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    const int32_t index = param ? param->GetIndex() : -1;
    if (index < 5 || index > 8)
        return CMidiMetaEvent::ApplyParam(recorder, param);
    const CMidiNumericParam* numeric = Numeric(param, index);
    // The change is made through the column and not on this event, so an event without a column
    // cannot be edited.
    CMidiSystem* column = measure ? measure->GetSystem() : nullptr;
    if (!numeric || !column)
        return false;
    int32_t values[4] = {};
    GetValues(values[0], values[1], values[2], values[3]);
    // The column takes all four numbers, so the current ones are read first and only the edited
    // one is replaced.
    values[index - 5] = numeric->GetValue();
    // InStep returns true in any case, so the column's own answer is carried out through this
    // flag. The step is opened even when the column refuses.
    bool done = false;
    InStep(recorder, kIdsChangeTimeSignature, [&] {
        done = column->ChangeTimeSignatureWithUndo(recorder, values[0], values[1], values[2], values[3]);
    });
    return done;
}

// The text shares cell 5 with the other meta values, and the common cells are left to the base.
std::string CMidiMetaText::GetParamCaption(int32_t index) const {
    return index == 5 ? "Value" : CMidiMetaEvent::GetParamCaption(index);
}

std::string CMidiMetaText::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? GetText() : CMidiMetaEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiMetaText::CreateParam(int32_t index) {
    // A lyric linked to a score lyric stands where its syllable stands.
    if (index == 2 && metaType == kMetaLyric && GetScoreObject())
        return nullptr;
    if (index == 5)
        return std::make_unique<CMidiStringParam>(GetText(), this, 5);
    return CMidiMetaEvent::CreateParam(index);
}

bool CMidiMetaText::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiMetaEvent::ApplyParam(recorder, param);
    // The value is a string, so Numeric does not serve here; any other parameter type is refused
    // without a step.
    auto* text = dynamic_cast<CMidiStringParam*>(param);
    return text && InStep(recorder, kIdsChangeText, [&] { SetTextWithUndo(recorder, text->GetText()); });
}

// System messages have no channel, so they build on the track event directly. Cell 1 keeps its
// caption but has no text and no parameter.
std::string CMidiSysExEvent::GetParamCaption(int32_t index) const {
    return index == 5 ? "SysEx data" : CMidiTrackEvent::GetParamCaption(index);
}

std::string CMidiSysExEvent::GetParamText(int32_t index, int32_t kind) const {
    return index == 5 ? HexText(GetData()) : CMidiTrackEvent::GetParamText(index, kind);
}

std::unique_ptr<CMidiParam> CMidiSysExEvent::CreateParam(int32_t index) {
    if (index == 5)
        return std::make_unique<CMidiHexDataParam>(GetData(), this, 5);
    return CMidiTrackEvent::CreateParam(index);
}

bool CMidiSysExEvent::ApplyParam(COperationRecorder& recorder, CMidiParam* param) {
    if (!param || param->GetIndex() != 5)
        return CMidiTrackEvent::ApplyParam(recorder, param);
    const CMidiHexDataParam* hex = Hex(param);
    if (!hex)
        return false;
    // Opens no step here, since SetDataWithUndo does so itself when the bytes have changed.
    SetDataWithUndo(recorder, hex->GetBytes());
    return true;
}

// Without a measure or recording the bytes go in through SetData; otherwise the operation holds
// the old and new bytes and makes the change when it is executed.
void CMidiSysExEvent::SetDataWithUndo(COperationRecorder& recorder, const MidiBytes& bytes) {
    if (bytes == GetData())
        return;
    if (!measure || !Records(&recorder)) {
        SetData(bytes);
        return;
    }
    RunChange(recorder, kIdsChangeMidiEvent, *this, std::make_unique<COpMidiSysExChg>(GetData(), bytes));
}
