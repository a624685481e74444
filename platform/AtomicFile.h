#pragma once
// Whole-file saves that never leave a half-written file in place of a good one: the bytes go to a
// temporary file beside the target, which replaces it only once everything was written and flushed. A
// replaced file keeps its permissions.
#include <cstddef>
#include <string>

namespace platform {

// False when the folder cannot take the file or any write fails; the old file is then untouched.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
inline bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}
// As above; on failure `reason` receives the system's words for the cause ("No space left on device").
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason);

// The streaming form, for writers that produce a file piece by piece or hand its descriptor to a library
// (libtiff writes through its own handle to the temporary).
class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile(); // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false when the folder cannot take it.
    bool Open();
    int Fd() const { return fd_; }
    const std::string& TempPath() const { return temp_; }
    // Writes all of `data`; false on any error.
    bool Write(const void* data, size_t size);
    // Flushes, closes and renames over the target; false (temporary removed) on any error.
    bool Commit();

    // Commits a temporary that was written and closed by someone else: flushes `syncFd` (closed here),
    // gives it the target's permissions and renames it. False (temporary removed) on any error.
    static bool CommitTemp(const std::string& temp, const std::string& target, int syncFd);
    static void Discard(const std::string& temp, int syncFd);
    // Creates a temporary beside `target`: its descriptor, or -1.
    static int CreateTemp(const std::string& target, std::string* temp);

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace platform
