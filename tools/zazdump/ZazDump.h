#pragma once
// A readable listing of a ZAZ file for developers: the header, one line per record (offset, tag, length,
// id) and the decoded body of the kinds the dumper knows. Any bytes are safe to dump: a damaged frame ends
// the listing with a line that says where and why.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// True when the file was well-formed as far as the dumper can tell.
bool DumpZaz(const std::vector<uint8_t>& bytes, std::ostream& out);

enum class LoadListing {
    // What was loaded is listed again as the program would save it.
    SavedAgain,
    // The process ends with status 0 right after the loaded line (for timing the load as a process).
    EndAtLoaded,
    // The same, the records read on the worker of the progress dialog, as the program's open reads them.
    EndAtLoadedOnWorker,
};

// Loads the file the way the program opens a score, every pass included, and prints what was loaded or
// the messages the load showed. The exit status: 0 loaded, 1 not.
int LoadZazFile(const std::string& path, std::ostream& out, LoadListing listing = LoadListing::SavedAgain);
