// Writes a few valid NIFF files into the folder given, as the fuzzer's starting corpus.
#include "tests/interchange/NiffPieces.h"

#include <fstream>
#include <string>

// Takes one argument, the target folder, and returns 2 without it. The folder must exist already,
// since an ofstream creates files but no directories. One FileShape is saved, altered and saved
// again.
int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    using namespace nifftest;
    auto save = [&](const char* name, const Bytes& bytes) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    FileShape shape = SampleShape();
    save("sample-6b.nif", NiffFile(shape));
    shape.version = "6a";
    shape.longLayout = false;
    save("sample-6a.nif", NiffFile(shape));
    // A fresh SampleShape, because shape now carries version 6a and the short layout; this file
    // should differ from the first sample only in its unplaced staves.
    FileShape estimated = SampleShape();
    for (auto& page : estimated.pages)
        for (auto& system : page.systems)
            for (auto& staff : system.staves)
                staff.placed = false;
    save("estimated.nif", NiffFile(estimated));
    save("melody.nif", PieceFile(Melody()));
    save("piano.nif", PieceFile(Piano()));
    save("changes.nif", PieceFile(Changes()));
    return 0;
}
