#pragma once
// A file written beside its target and renamed over it only once complete, so that a failed or interrupted
// save leaves the previous file as it was.
#include <string>

namespace images {

class SafeSave {
public:
    explicit SafeSave(std::string target);
    ~SafeSave(); // removes the temporary file unless committed
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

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

} // namespace images
