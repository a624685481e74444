// zazdump FILE: lists the header and the records of a ZAZ file, with the decoded bodies of the kinds the
// program knows. Exit status 0 for a well-formed file, 1 for a damaged one, 2 when it cannot be read.
// zazdump --load FILE: loads the file as the program opens a score and prints the result or its message.
// zazdump --load-only FILE: the same, ending the process at the loaded line (no listing): a load timed whole.
// zazdump --load-worker FILE: as --load-only, the records read on the progress dialog's worker (no dialog).
#include "tools/zazdump/ZazDump.h"

#include "platform/WholeFile.h"
#include "services/ZazStream.h"

#include <QCoreApplication>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return LoadZazFile(argv[2], std::cout);
    if (argc == 3 && std::strcmp(argv[1], "--load-only") == 0)
        return LoadZazFile(argv[2], std::cout, LoadListing::EndAtLoaded);
    if (argc == 3 && std::strcmp(argv[1], "--load-worker") == 0)
        return LoadZazFile(argv[2], std::cout, LoadListing::EndAtLoadedOnWorker);
    if (argc != 2) {
        std::cerr << "usage: zazdump FILE\n       zazdump --load FILE\n       zazdump --load-only FILE\n"
                     "       zazdump --load-worker FILE\n";
        return 2;
    }
    // One buffer, read straight from the file; a FIFO, a device or an oversized file is refused unread.
    std::vector<uint8_t> bytes;
    switch (platform::ReadWholeFile(argv[1], kZazMaxFileBytes, bytes)) {
    case platform::ReadResult::ok:
        break;
    case platform::ReadResult::notRegular:
        std::cerr << "zazdump: not a regular file: " << argv[1] << "\n";
        return 2;
    case platform::ReadResult::tooLarge:
        std::cerr << "zazdump: file too large: " << argv[1] << "\n";
        return 2;
    default:
        std::cerr << "zazdump: cannot open " << argv[1] << "\n";
        return 2;
    }
    return DumpZaz(bytes, std::cout) ? 0 : 1;
}
