/*
 * Converts values of MIDI events to the text and list items of an editor and back, and hands
 * changed values to the event. Reload takes the current value from the event, SetText and
 * ReadListIndex change only the param's own copy, and Apply passes the param to the event with the
 * recorder, then reloads. Numbers, percentages, measure:beat:tick triples and hex bytes are parsed
 * by the same integer reader. Program settings are looked up on each call and decide between plain
 * number and percent, or between ticks and triple, so the same value can read differently after a
 * setting changes.
 */
#include "midi/MidiParam.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiSystem.h"
#include "midi/MidiTrack.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// A program setting; `absent` without a program (the store itself answers -1 for a missing one).
int32_t ReadSetting(uint32_t id, int32_t absent) {
    IPropertiesOwner* owner = GetProgramOwner();
    return owner ? owner->GetSettingInt(id) : absent;
}

// The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A signed number in `radix` from `text[at]` on, clamped to 32 bits; `at` moves past what was read.
// False when no digit was there.
bool ReadInteger(const std::string& text, size_t& at, int32_t radix, int64_t& number) {
    size_t i = at;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Summed in 64 bits, so that one more digit cannot overflow before the cap below is applied.
    int64_t sum = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = char(std::tolower(static_cast<unsigned char>(text[i])));
        // Characters that are neither digit nor letter become 99, above the radix, and end the
        // number; so does a letter too high for it, such as "a" (10) in radix 10.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
        if (digit >= radix)
            break;
        any = true;
        // The cap is one above INT32_MAX so that "-2147483648" survives the negation; without a
        // minus the final clamp turns 2147483648 into 2147483647.
        sum = std::min<int64_t>(sum * radix + digit, int64_t(INT32_MAX) + 1);
    }
    // Blanks or a sign alone are no number, and `at` stays where the caller had it.
    if (!any)
        return false;
    at = i;
    number = std::clamp<int64_t>(negative ? -sum : sum, INT32_MIN, INT32_MAX);
    return true;
}

// Null for no event and for an event that lies in no measure.
CMidiSystem* ColumnOf(const CMidiTrackEvent* event) {
    return event && event->GetMeasure() ? event->GetMeasure()->GetSystem() : nullptr;
}

// Durations read from text stay far below the model's timeline.
constexpr int32_t kMaxDurationMeasures = 2000;
constexpr int32_t kMaxDurationBeats = 10000;
constexpr int32_t kMaxDurationTicks = 1 << 24;

} // namespace

// --- the base ---------------------------------------------------------------------------------------------

void CMidiParam::Reload() {
    // This version goes through SetText and leaves the loaded value to the subclasses that keep
    // one.
    if (event)
        SetText(event->GetParamText(index, kind));
}

// False also when there is nothing to do: no event or an unmodified value. In that case the
// recorder is not touched.
bool CMidiParam::Apply(COperationRecorder& recorder) {
    if (!event || !IsModified())
        return false;
    const bool done = event->ApplyParam(recorder, this);
    // Runs after a failure too, so the param shows what the event holds and not what was typed.
    Reload();
    return done;
}

// --- numbers ----------------------------------------------------------------------------------------------

std::string CMidiNumericParam::GetAllowedChars() const {
    std::string allowed = "+-0123456789";
    // Letters join the digits in both cases, as the reader ignores case: radix 16 adds a to f and
    // A to F.
    for (int32_t d = 10; d < radix && d < 36; ++d) {
        allowed += char('a' + d - 10);
        allowed += char('A' + d - 10);
    }
    return allowed;
}

std::string CMidiNumericParam::GetText() const {
    return std::to_string(value);
}

// Reads the number at the start of the text. Empty text counts as 0, and what follows a nonzero
// number is ignored, so "12x" gives 12.
bool CMidiNumericParam::ParseNumber(const std::string& text, int32_t& number) const {
    size_t at = 0;
    int64_t read = 0;
    if (!ReadInteger(text, at, radix, read))
        read = 0;
    // A zero counts only when the text ends there or a blank follows. "abc" is refused, since
    // nothing was read and `at` is still on the "a"; "0x" is refused too.
    if (read == 0 && at < text.size() && !IsBlank(text[at]))
        return false;
    number = int32_t(read);
    return true;
}

bool CMidiNumericParam::IsValidText(const std::string& text) const {
    int32_t number = 0;
    return ParseNumber(text, number);
}

// Refused text leaves the value as it was.
bool CMidiNumericParam::SetText(const std::string& text) {
    int32_t number = 0;
    if (!ParseNumber(text, number))
        return false;
    SetValue(number);
    return true;
}

void CMidiNumericParam::Reload() {
    // The loaded value moves only when the event's text could be parsed; otherwise both values
    // stay.
    if (event && SetText(event->GetParamText(index, kind)))
        loaded = value;
}

// Here the item number is the value itself; params whose list starts elsewhere or runs in another
// order override this.
bool CMidiNumericParam::ReadListIndex(int32_t item) {
    SetValue(item);
    return true;
}

CMidiNumericBoundParam::CMidiNumericBoundParam(int32_t value, int32_t min, int32_t max,
                                               CMidiTrackEvent* event, int32_t index, std::string caption,
                                               int32_t radix, uint32_t displaySetting)
    : CMidiNumericParam(value, event, index, std::move(caption), radix), min(min), max(max),
      displaySetting(displaySetting) {}

bool CMidiNumericBoundParam::ShowsPercent() const {
    // Percent needs a setting id, a range that is not empty (GetText divides by its span) and a
    // stored 0. Without a program the setting reads as -1, which gives plain numbers.
    return displaySetting != 0 && max > min && ReadSetting(displaySetting, -1) == 0;
}

std::string CMidiNumericBoundParam::GetText() const {
    if (!ShowsPercent())
        return std::to_string(value);
    // To the nearest percent, halves upward.
    const int64_t span = int64_t(max) - min;
    // Doubling both sides and adding the span rounds without fractions: 64 in 0 to 127 gives
    // (12800 + 127) / 254 = 50.
    const int64_t percent = ((int64_t(value) - min) * 200 + span) / (2 * span);
    return std::to_string(percent) + " %";
}

bool CMidiNumericBoundParam::SetText(const std::string& text) {
    if (ShowsPercent()) {
        size_t at = 0;
        int64_t percent = 0;
        // Text without a digit counts as 0 percent and so sets the minimum.
        if (!ReadInteger(text, at, radix, percent))
            percent = 0;
        // The division drops the fraction: 50 percent of 0 to 127 is 6350 / 100 = 63, which
        // GetText shows as 50 % again.
        SetValue(int32_t(std::clamp<int64_t>(min + (int64_t(max) - min) * percent / 100, min, max)));
        return true;
    }
    return CMidiNumericParam::SetText(text);
}

void CMidiNumericBoundParam::SetValue(int32_t newValue) {
    value = std::clamp(newValue, min, max);
}

bool CMidiNumericBoundParam::ReadListIndex(int32_t item) {
    // Item 0 is the minimum. Added in 64 bits, as a large item plus `min` could leave the 32-bit
    // range.
    SetValue(int32_t(std::clamp<int64_t>(int64_t(item) + min, INT32_MIN, INT32_MAX)));
    return true;
}

// --- channels and voices ----------------------------------------------------------------------------------

namespace {
// Tells whether the event's track is tied to a score object; channel params then offer four voices
// instead of sixteen channels.
bool OnStaffTrack(const CMidiTrackEvent* event) {
    const CMidiTrack* track = event ? event->GetTrack() : nullptr;
    return track && track->GetScoreObject();
}
} // namespace

CMidiChannelParam::CMidiChannelParam(int32_t value, CMidiTrackEvent* event, int32_t index,
                                     std::string caption)
    : CMidiNumericBoundParam(value, 0, OnStaffTrack(event) ? 3 : 15, event, index, std::move(caption)),
      voiceMode(OnStaffTrack(event)) {
    // The value and the loaded value start out equal and in range, even when the given one lies
    // outside. `this->` is needed because the parameter hides the member.
    this->value = this->loaded = std::clamp(value, min, max);
}

void CMidiChannelParam::Reload() {
    CMidiEvent* channelEvent = event ? event->AsChannelEvent() : nullptr;
    // An event without a channel brings back the last loaded value.
    Load(channelEvent ? channelEvent->GetChannel() : loaded);
}

std::vector<std::string> CMidiChannelParam::GetListItems() const {
    std::vector<std::string> items;
    for (int32_t i = min; i <= max; ++i) {
        char text[16];
        // Shown counting from 1 while the value counts from 0: channel 0 appears as 1.
        std::snprintf(text, sizeof text, " %2u", unsigned(i + 1));
        items.emplace_back(text);
    }
    return items;
}

// One colour per list item, in the order of GetListItems; 0 stands in when there is no port host.
std::vector<uint32_t> CMidiChannelParam::GetListColors() const {
    std::vector<uint32_t> colors;
    IMidiPortHost* host = GetMidiPortHost();
    for (int32_t i = min; i <= max; ++i)
        colors.push_back(!host ? 0u : voiceMode ? host->GetVoiceColor(i) : host->GetChannelColor(i));
    return colors;
}

// --- programs, pitches, keys and signatures ---------------------------------------------------------------

void CMidiInstrumentParam::Reload() {
    // A program change holds its program itself; other channel events show that of their
    // instrument.
    if (auto* program = dynamic_cast<CMidiProgramChange*>(event)) {
        Load(program->GetProgram());
    } else if (CMidiEvent* channelEvent = event ? event->AsChannelEvent() : nullptr;
               channelEvent && channelEvent->GetInstrument()) {
        Load(channelEvent->GetInstrument()->GetProgram());
    } else {
        // With no program to read, the edit is dropped and the last loaded value returns.
        value = loaded;
    }
}

std::vector<std::string> CMidiInstrumentParam::GetListItems() const {
    CMidi* model = event ? event->GetMidi() : nullptr;
    CMidiInstrumentSet* set = model ? model->GetInstrumentSet() : nullptr;
    // Names depend on the model's naming scheme; scheme 0 serves when there is no model or
    // instrument set.
    const int32_t scheme = set ? set->GetNamingScheme() : 0;
    std::vector<std::string> items;
    for (int32_t i = min; i <= max; ++i)
        items.push_back(NameInstrument(i, scheme));
    return items;
}

void CMidiPitchParam::Reload() {
    auto* note = dynamic_cast<CMidiNote*>(event);
    Load(note ? note->GetPitch() : loaded);
}

std::vector<std::string> CMidiPitchParam::GetListItems() const {
    std::vector<std::string> items;
    // Highest pitch first, so list positions run against the values.
    for (int32_t p = max; p >= min; --p)
        items.push_back(MidiPitchName(p));
    return items;
}

bool CMidiPitchParam::ReadListIndex(int32_t item) {
    // Reverses the descending order for a list whose top item is pitch 127: item 67 gives pitch
    // 60. A change to the order in GetListItems must be matched here.
    SetValue(127 - item);
    return true;
}

void CMidiTonalityParam::Reload() {
    auto* key = dynamic_cast<CMidiMetaKeySignature*>(event);
    Load(key ? key->GetMode() : loaded);
}

void CMidiKeySignatureParam::Reload() {
    auto* key = dynamic_cast<CMidiMetaKeySignature*>(event);
    Load(key ? key->GetCount() : loaded);
}

// Negative counts are flats and positive ones sharps: -3 gives "3 b", 2 gives "2 #".
std::string CMidiKeySignatureParam::KeyText(int32_t count) {
    if (count == 0)
        return "C";
    // Widened before negating, since the lowest 32-bit value has no positive counterpart.
    return std::to_string(count < 0 ? -int64_t(count) : count) + (count < 0 ? " b" : " #");
}

std::vector<std::string> CMidiKeySignatureParam::GetListItems() const {
    std::vector<std::string> items;
    // Fifteen items from seven flats to seven sharps, with "C" at item 7.
    for (int32_t c = -7; c <= 7; ++c)
        items.push_back(KeyText(c));
    return items;
}

namespace {
// Leaves the outputs untouched when the event is no time signature, so callers put their fallback
// there first.
void SignatureOf(const CMidiTrackEvent* event, int32_t& numerator, int32_t& denominator) {
    int32_t clocks = 0, thirtySeconds = 0;
    if (auto* signature = dynamic_cast<const CMidiTimeSignature*>(event))
        signature->GetValues(numerator, denominator, clocks, thirtySeconds);
}
} // namespace

void CMidiMetrumNumerator::Reload() {
    // Preset to the loaded value, which stays if the event gives no signature.
    int32_t numerator = loaded, denominator = 0;
    SignatureOf(event, numerator, denominator);
    Load(numerator);
}

std::vector<std::string> CMidiMetrumNumerator::GetListItems() const {
    std::vector<std::string> items;
    for (int32_t i = min; i <= max; ++i)
        items.push_back(std::to_string(i));
    return items;
}

void CMidiMetrumDenominator::Reload() {
    int32_t numerator = 0, denominator = loaded;
    SignatureOf(event, numerator, denominator);
    Load(denominator);
}

std::vector<std::string> CMidiMetrumDenominator::GetListItems() const {
    std::vector<std::string> items;
    // Powers of two only, so item n stands for 2 to the power n; GetListSelection and
    // ReadListIndex rely on this.
    for (int32_t d = 1; d <= max; d *= 2)
        items.push_back(std::to_string(d));
    return items;
}

// Counts the doublings up to the value: 8 is item 3. A value that is no listed power of two, such
// as 6, selects nothing.
int32_t CMidiMetrumDenominator::GetListSelection() const {
    int32_t item = 0;
    for (int32_t d = 1; d <= max; d *= 2, ++item)
        if (d == value)
            return item;
    return -1;
}

bool CMidiMetrumDenominator::ReadListIndex(int32_t item) {
    // Item 3 gives 8. Items outside 0 to 30 would shift past what a positive int holds and give
    // the maximum instead.
    SetValue(item >= 0 && item < 31 ? 1 << item : max);
    return true;
}

// --- times and durations ----------------------------------------------------------------------------------

CMidiTimeParam::CMidiTimeParam(CMidiTrackEvent* event, int32_t index, std::string caption)
    : CMidiNumericParam(event && event->GetMeasure() ? event->GetAbsoluteTimeOfKind(1) : 0, event, index,
                        std::move(caption)) {}

bool CMidiTimeParam::ShowsTicks() {
    return ReadSetting(ProgSetting::kMidiTimeDisplay, 0) == 1;
}

std::string CMidiTimeParam::GetAllowedChars() const {
    return ShowsTicks() ? "0123456789" : "0123456789:";
}

// Reads up to three numbers parted by colons. Parts that are left out keep the caller's defaults,
// so "3:2" sets only `a` and `b`; only a missing first number fails.
bool CMidiTimeParam::ReadTriple(const std::string& text, int32_t& a, int32_t& b, int32_t& c) {
    int32_t* parts[3] = {&a, &b, &c};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        int64_t number = 0;
        if (!ReadInteger(text, at, 10, number))
            return i > 0;
        *parts[i] = int32_t(number);
        if (at >= text.size() || text[at] != ':')
            return true;
        ++at;
    }
    return true;
}

std::string CMidiTimeParam::GetText() const {
    CMidi* model = event ? event->GetMidi() : nullptr;
    return model ? model->FormatTime(value) : std::string();
}

bool CMidiTimeParam::IsValidText(const std::string& text) const {
    if (ShowsTicks())
        return CMidiNumericParam::IsValidText(text);
    // These defaults let a lone measure number mean its first beat at tick 0. Measures and beats
    // count from 1, ticks from 0.
    int32_t measure = 1, beat = 1, tick = 0;
    return ReadTriple(text, measure, beat, tick) && measure >= 1 && beat >= 1 && tick >= 0;
}

bool CMidiTimeParam::SetText(const std::string& text) {
    // Turning a position into ticks needs the model, and an event outside a measure is not edited.
    CMidi* model = event && event->GetMeasure() ? event->GetMidi() : nullptr;
    if (!model)
        return false;
    if (ShowsTicks())
        return CMidiNumericParam::SetText(text);
    int32_t measure = 1, beat = 1, tick = 0;
    if (!ReadTriple(text, measure, beat, tick) || measure < 1 || beat < 1 || tick < 0)
        return false;
    // The model counts measures and beats from 0: "3:2" becomes JoinTime(2, 1, 0).
    SetValue(model->JoinTime(measure - 1, beat - 1, tick));
    return true;
}

void CMidiTimeParam::Reload() {
    // Takes the tick straight from the event, so the display setting plays no part in loading.
    if (event && event->GetMeasure())
        Load(event->GetAbsoluteTimeOfKind(kind));
    else
        value = loaded;
}

namespace {
// The length of the note's whole tie chain, limited to 32 bits; -1 means no length: the event is
// no note or lies in no measure.
int32_t TiedLengthOf(const CMidiTrackEvent* event, int32_t kind) {
    auto* note = dynamic_cast<const CMidiNote*>(event);
    if (!note || !note->GetMeasure())
        return -1;
    return int32_t(std::clamp<int64_t>(note->GetTiedDuration(kind), 0, INT32_MAX));
}
} // namespace

CMidiDurationParam::CMidiDurationParam(CMidiTrackEvent* event, int32_t index, std::string caption)
    : CMidiTimeParam(event, index, std::move(caption)) {
    // The base constructor has put the event's start time into the value; the length replaces it,
    // 0 when there is none.
    Load(std::max(TiedLengthOf(event, kind), 0));
}

std::string CMidiDurationParam::GetText() const {
    const CMidiSystem* column = ColumnOf(event);
    if (!column)
        return {};
    if (ShowsTicks())
        return std::to_string(value);
    int32_t measures = 0, beats = 0, ticks = 0;
    // The parts are amounts, not positions, so they start at 0 where those of CMidiTimeParam start
    // at 1.
    column->SplitDuration(value, measures, beats, ticks);
    char text[48];
    std::snprintf(text, sizeof text, "%d:%d:%04d", measures, beats, ticks);
    return text;
}

bool CMidiDurationParam::IsValidText(const std::string& text) const {
    if (ShowsTicks())
        return CMidiNumericParam::IsValidText(text);
    // A lone number counts measures.
    int32_t measures = 0, beats = 0, ticks = 0;
    return ReadTriple(text, measures, beats, ticks) && measures >= 0 && beats >= 0 && ticks >= 0;
}

bool CMidiDurationParam::SetText(const std::string& text) {
    const CMidiSystem* column = ColumnOf(event);
    if (!column)
        return false;
    if (ShowsTicks()) {
        int32_t number = 0;
        if (!ParseNumber(text, number))
            return false;
        // A typed tick count is cut to the column's limit, whereas a triple over its limits is
        // refused below.
        SetValue(std::min(number, CMidiSystem::kMaxStartTick));
        return true;
    }
    int32_t measures = 0, beats = 0, ticks = 0;
    if (!ReadTriple(text, measures, beats, ticks) || measures < 0 || beats < 0 || ticks < 0)
        return false;
    // Kept small enough that the column's sum stays in 32 bits.
    if (measures > kMaxDurationMeasures || beats > kMaxDurationBeats || ticks > kMaxDurationTicks)
        return false;
    SetValue(column->JoinDuration(measures, beats, ticks));
    return true;
}

void CMidiDurationParam::Reload() {
    const int32_t length = TiedLengthOf(event, kind);
    if (length >= 0)
        Load(length);
    else
        value = loaded;
}

// --- texts and bytes --------------------------------------------------------------------------------------

bool CMidiStringParam::SetText(const std::string& text) {
    // A negative maxLength means no limit. The length counts bytes, not characters.
    value = maxLength >= 0 && text.size() > size_t(maxLength) ? text.substr(0, size_t(maxLength)) : text;
    return true;
}

void CMidiStringParam::Reload() {
    // Assigned directly, so an event's text longer than maxLength is loaded whole and not cut by
    // SetText.
    if (event)
        value = loaded = event->GetParamText(index, kind);
}

std::string CMidiHexDataParam::GetText() const {
    std::string text;
    for (uint8_t b : bytes) {
        // Room for two digits, the blank and the closing zero. The bytes 0F A0 give "0F A0 " with
        // a blank at the end.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", unsigned(b));
        text += pair;
    }
    return text;
}

bool CMidiHexDataParam::IsValidText(const std::string& text) const {
    const std::string allowed = GetAllowedChars();
    size_t run = 0;
    for (char c : text) {
        if (allowed.find(c) == std::string::npos)
            return false;
        // Counts the characters since the last blank; more than two in a row would not fit one
        // byte.
        run = c == ' ' ? 0 : run + 1;
        if (run > 2)
            return false;
    }
    return true;
}

bool CMidiHexDataParam::SetText(const std::string& text) {
    // Checked before clearing, so refused text leaves the old bytes in place.
    if (!IsValidText(text))
        return false;
    bytes.clear();
    size_t at = 0;
    int64_t number = 0;
    // The blanks part the bytes, so "F 0a" gives 0F and 0A; the loop stops when no digit is left,
    // and empty text gives no bytes.
    while (ReadInteger(text, at, 16, number))
        bytes.push_back(uint8_t(number & 0xFF));
    return true;
}

void CMidiHexDataParam::Reload() {
    if (!event)
        return;
    SetText(event->GetParamText(index, kind));
    loadedBytes = bytes;
}
