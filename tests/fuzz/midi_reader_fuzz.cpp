// libFuzzer target for the Standard MIDI File reader: any bytes must be read or refused, never crash,
// hang or read out of bounds; what is read must write again.
//   CC=clang CXX=clang++ cmake -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
//       -DBV_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target midi_reader_fuzz
//   build-fuzz/tests/fuzz/midi_reader_fuzz tests/fixtures/midi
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
