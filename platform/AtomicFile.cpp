/*
 * Saves a file by writing a hidden sibling and renaming it over the target, which POSIX does in
 * one atomic step. On an AtomicFile the calls run Open, Write, then Commit, handing the descriptor
 * and the temporary's name along; the destructor discards both if Commit was never reached. The
 * static functions do the same work for a caller that holds just a name and a descriptor. Failures
 * leave their cause in errno, which WriteFileAtomically turns into text.
 */
#include "platform/AtomicFile.h"

#include "platform/PathName.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// New files get the usual rw-r--r--; a replaced file keeps its own permissions.
constexpr mode_t kNewFileMode = 0644;

// "/x/a.txt" gives "/x", "/a.txt" gives "/" and a bare "a.txt" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int AtomicFile::CreateTemp(const std::string& target, std::string* temp) {
    if (target.empty())
        return -1;
    std::string pattern = FolderOf(target) + "/." + FileNameOf(target) + ".XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0)
        return -1;
    *temp = buffer.data();
    return fd;
}

bool AtomicFile::CommitTemp(const std::string& temp, const std::string& target, int syncFd) {
    bool ok = true;
    if (syncFd >= 0) {
        struct stat existing {};
        // mkstemp creates the file as 0600, so the mode must be set; 07777 drops the file-type
        // bits of st_mode.
        const mode_t mode =
            ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : kNewFileMode;
        ok = ::fchmod(syncFd, mode) == 0 && ::fsync(syncFd) == 0;
        // The close comes first in the expression so that the descriptor is released even when an
        // earlier step failed.
        ok = (::close(syncFd) == 0) && ok;
    }
    if (ok)
        ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // The cause stays readable for the caller.
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
    }
    return ok;
}

void AtomicFile::Discard(const std::string& temp, int syncFd) {
    if (syncFd >= 0)
        ::close(syncFd);
    if (!temp.empty())
        ::unlink(temp.c_str());
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() {
    if (!committed_)
        Discard(temp_, fd_);
}

bool AtomicFile::Open() {
    fd_ = CreateTemp(target_, &temp_);
    return fd_ >= 0;
}

bool AtomicFile::Write(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
    // simply repeated.
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::Commit() {
    if (fd_ < 0)
        return false;
    // Set before the outcome is known: CommitTemp closes the descriptor and renames or removes the
    // temporary either way, leaving the destructor nothing to discard.
    committed_ = true;
    const bool ok = CommitTemp(temp_, target_, fd_);
    fd_ = -1;
    return ok;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
    return WriteFileAtomically(path, data, size, nullptr);
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason) {
    AtomicFile file(path);
    // An empty path fails before mkstemp is called; errno then stays 0 and the reason reads
    // "unknown error".
    errno = 0;
    if (file.Open() && file.Write(data, size) && file.Commit())
        return true;
    if (reason)
        *reason = errno != 0 ? std::generic_category().message(errno) : std::string("unknown error");
    return false;
}

} // namespace platform
