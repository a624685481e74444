// libFuzzer target for the Standard MIDI File reader: any bytes must be read or refused, never crash,
// hang or read out of bounds; what is read must write again.
//   Built by the main build when clang is present (tests/fuzz is a clang project of its own):
//   the whole MIDI model below the reader is compiled with coverage and the sanitizers.
//   build/fuzz/midi_reader_fuzz -max_total_time=600 CORPUS tests/fixtures/midi
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(CMidiByteStream::kMaxFileSize))
        return 0;
    CMidiInstrumentSet instruments;
    CMidi model;
    model.SetOwnInstrumentSet(&instruments);
    CMidiFileReader reader(int32_t(size), data);
    if (reader.Read(model)) {
        CMidiFileWriter writer(model);
        writer.Build(0);
    } else {
        (void)reader.GetErrorMessage();
    }
    return 0;
}
