/*
 * Holds the registered port host, live output and naming function for the MIDI code; the two
 * pointers are borrowed and never deleted here.
 */
#include "midi/MidiInstrumentHost.h"

#include <utility>

namespace {
// Set and read on the user-interface thread only.
IMidiPortHost* portHost = nullptr;
IMidiLiveOutput* liveOutput = nullptr;
InstrumentNamer& Namer() {
    static InstrumentNamer namer;
    return namer;
}
} // namespace

IMidiPortHost* GetMidiPortHost() {
    return portHost;
}
void SetMidiPortHost(IMidiPortHost* host) {
    portHost = host;
}
IMidiLiveOutput* GetMidiLiveOutput() {
    return liveOutput;
}
void SetMidiLiveOutput(IMidiLiveOutput* output) {
    liveOutput = output;
}
void SetInstrumentNamer(InstrumentNamer namer) {
    Namer() = std::move(namer);
}
std::string NameInstrument(int32_t program, int32_t scheme) {
    // Calling an empty std::function would throw, so without a namer the name is empty.
    return Namer() ? Namer()(program, scheme) : std::string();
}
