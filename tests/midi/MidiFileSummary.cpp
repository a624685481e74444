/*
 * Turns a MIDI model into a sorted list of text lines, and loads lines or raw bytes from disk in a
 * form that can be set against it. SummarizeMidi walks the tracks, their measures and the events
 * in them, and formats the kinds of event it tests for; others get no line. A line starts with the
 * kind, the track's global number and the absolute tick. SummarizeMidi and ReadLines both sort, so
 * two lists compare directly and the order of events on one tick plays no part.
 */
#include "tests/midi/MidiFileSummary.h"

#include "midi/Midi.h"
#include "midi/MidiEvent.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiMeasure.h"
#include "midi/MidiMetaEvent.h"
#include "midi/MidiNote.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace bvtest {

namespace {
// Writes two digits a byte; the small buffer has room for them and the closing zero.
std::string Hex(const MidiBytes& bytes) {
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not take it in this place on a definition.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// -1 marks an event without an instrument, apart from the channels, which count from 0.
int Channel(const CMidiEvent* e) {
    return e->GetInstrument() ? e->GetInstrument()->GetChannel() : -1;
}
} // namespace

std::vector<std::string> SummarizeMidi(const CMidi& model) {
    std::vector<std::string> lines;
    for (CMidiTrack* track = model.GetNextTrack(nullptr); track; track = model.GetNextTrack(track)) {
        int g = track->GetGlobalNumber();
        for (int32_t m = 0; m < track->GetMeasureCount(); ++m) {
            for (const auto& owned : track->GetMeasureAt(m)->GetEvents()) {
                const CMidiTrackEvent* e = owned.get();
                int tick = e->GetAbsoluteTime();
                if (auto* note = dynamic_cast<const CMidiNote*>(e)) {
                    // A tied chain is reported once, by its first note and with the length of the
                    // whole chain, so the later links are passed over.
                    if (note->GetTiePrevious())
                        continue;
                    lines.push_back(Line("note %d %d %d %d %lld %d %d", g, tick, Channel(note),
                                         note->GetPitch(), static_cast<long long>(note->GetTiedDuration(0)),
                                         note->GetVelocity(), note->GetOffVelocity()));
                } else if (auto* control = dynamic_cast<const CMidiControlEvent*>(e)) {
                    int c = control->GetController();
                    int v = control->GetValue();
                    // A 14-bit controller is split as in a file: 12805 on controller 7 gives a
                    // line for 7 with 100 and one for 39 with 5. The second line is left out when
                    // the lower seven bits are 0.
                    lines.push_back(Line("ctrl %d %d %d %d %d", g, tick, Channel(control), c,
                                         control->Is14Bit() ? v >> 7 : v));
                    if (control->Is14Bit() && (v & 0x7F))
                        lines.push_back(
                            Line("ctrl %d %d %d %d %d", g, tick, Channel(control), c + 32, v & 0x7F));
                } else if (auto* program = dynamic_cast<const CMidiProgramChange*>(e)) {
                    lines.push_back(
                        Line("program %d %d %d %d", g, tick, Channel(program), program->GetProgram()));
                } else if (auto* bend = dynamic_cast<const CMidiPitchBend*>(e)) {
                    lines.push_back(Line("bend %d %d %d %d", g, tick, Channel(bend), bend->GetBend()));
                } else if (auto* key = dynamic_cast<const CMidiKeyPressure*>(e)) {
                    lines.push_back(Line("keypressure %d %d %d %d %d", g, tick, Channel(key), key->GetKey(),
                                         key->GetPressure()));
                } else if (auto* pressure = dynamic_cast<const CMidiChannelPressure*>(e)) {
                    lines.push_back(
                        Line("pressure %d %d %d %d", g, tick, Channel(pressure), pressure->GetPressure()));
                } else if (auto* sysex = dynamic_cast<const CMidiSysExEvent*>(e)) {
                    lines.push_back(Line("sysex %d %d %02x %s", g, tick, sysex->GetStatus(),
                                         Hex(sysex->GetData()).c_str()));
                } else if (auto* tempo = dynamic_cast<const CMidiTempo*>(e)) {
                    // Tempo is tested ahead of the general meta case, so it shows its microseconds
                    // and not its type and raw bytes.
                    lines.push_back(Line("tempo %d %d %d", g, tick, tempo->GetMicroseconds()));
                } else if (auto* meta = dynamic_cast<const CMidiMetaEvent*>(e)) {
                    // The end of track is reported after the loop from the track itself, so a line
                    // here would list it twice.
                    if (meta->GetMetaType() == kMetaEndOfTrack)
                        continue;
                    lines.push_back(Line("meta %d %d %02x %s", g, tick, meta->GetMetaType(),
                                         Hex(meta->GetData()).c_str()));
                }
            }
        }
        if (CMidiMetaEOT* eot = track->GetEndOfTrack())
            lines.push_back(Line("eot %d %d", g, eot->GetAbsoluteTime()));
    }
    // The order is that of the text, not of time: tick 100 comes before tick 20.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Empty lines are dropped, and a file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    // Binary mode keeps line ends from being translated on platforms that do so.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace bvtest
