#pragma once
// Whole-file reads of outside data (side files, settings-named files, documents). Only regular files are
// read: a FIFO or a device named by a setting or a command line would block or never end. Every read has a
// size cap, so that a wrong file cannot exhaust memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ReadResult {
    ok,
    missing,    // no such file
    unreadable, // there, but it cannot be opened (permissions)
    notRegular, // a folder, FIFO, socket or device
    tooLarge,   // more bytes than the cap
    readError,  // the system failed while reading
};

// True when `path` names a regular file (after links); never opens it.
bool IsRegularFile(const std::string& path);

// Reads all of the regular file at `path` into `out` when it holds at most `maxBytes` bytes. Opening never
// blocks. On any result but ok, `out` is left empty.
ReadResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out);
ReadResult ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out);
// Reads the rest of an open descriptor into `out`, at most `maxBytes` bytes (tooLarge beyond).
ReadResult ReadRest(int fd, size_t maxBytes, std::vector<uint8_t>& out);

// Opens `path` for reading when it is a regular file of at most `maxBytes` bytes: a descriptor the caller
// closes, or -1 with `result` saying why. For readers that hand a descriptor to a library.
int OpenRegularFile(const std::string& path, size_t maxBytes, ReadResult& result);

// The message for a failed read of `path` (its file name is shown); empty for ok and missing, which callers
// treat as normal states.
std::string ReadProblemText(ReadResult result, const std::string& path);
// Shows that message, if any, in a message box.
void ReportReadProblem(ReadResult result, const std::string& path);
// Shows that the file at `path` could not be saved.
void ReportSaveFailure(const std::string& path);
// The same, followed by the system's reason on a line of its own when there is one.
void ReportSaveFailure(const std::string& path, const std::string& reason);

} // namespace platform
