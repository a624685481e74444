/*
 * Delivers finished text and returns an exit status.
 */
#include "tools/zazexport/ZazExport.h"

#include "platform/AtomicFile.h"

#include <iostream>

int WriteTextOutput(const std::string& text, const std::string& path, const char* tool) {
    if (path == "-") {
        std::cout << text;
        // Flushed before the stream is tested, so that a failed buffered write counts.
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    if (!platform::WriteFileAtomically(path, text)) {
        std::cerr << tool << ": cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
