#include "platform/WholeFile.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRegularFile(const std::string& path, size_t maxBytes, ReadResult& result) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type is checked on the
    // descriptor itself, so a file swapped between a check and the open is still caught.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result = path.empty() || errno == ENOENT || errno == ENOTDIR ? ReadResult::missing
                                                                     : ReadResult::unreadable;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result = ReadResult::notRegular;
        return -1;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        result = ReadResult::tooLarge;
        return -1;
    }
    // Regular files never block; reads go back to the ordinary mode.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    result = ReadResult::ok;
    return fd;
}

namespace {

// A large file's buffer is faulted in as it is filled; a small page at a time that was a good part of
// opening a large score. Its whole aligned 2 MB ranges are backed by huge pages where the system allows.
constexpr size_t kHugePageBytes = size_t{2} << 20;

void AdviseHugePages(void* buffer, size_t bytes) {
    if (bytes < 2 * kHugePageBytes)
        return;
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t from = (start + kHugePageBytes - 1) & ~uintptr_t{kHugePageBytes - 1};
    const uintptr_t to = (start + bytes) & ~uintptr_t{kHugePageBytes - 1};
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

template <class Buffer> ReadResult ReadAll(int fd, size_t maxBytes, Buffer& out) {
    out.clear();
    struct stat st {};
    const size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    Buffer bytes;
    // One byte more than the file holds, so that the end is seen without growing (and copying) the buffer.
    const size_t first = std::min(expected + 1, maxBytes + 1);
    bytes.reserve(first);
    AdviseHugePages(bytes.data(), first);
    bytes.resize(first);
    size_t have = 0;
    // The file may grow while it is read: one byte beyond the cap is enough to know.
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() > maxBytes)
                break;
            bytes.resize(std::min(maxBytes + 1, bytes.size() + 65536));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::readError;
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    if (have > maxBytes)
        return ReadResult::tooLarge;
    bytes.resize(have);
    out = std::move(bytes);
    return ReadResult::ok;
}

template <class Buffer> ReadResult ReadWhole(const std::string& path, size_t maxBytes, Buffer& out) {
    out.clear();
    ReadResult result = ReadResult::ok;
    const int fd = OpenRegularFile(path, maxBytes, result);
    if (fd < 0)
        return result;
    result = ReadAll(fd, maxBytes, out);
    ::close(fd);
    return result;
}

} // namespace

ReadResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out) {
    return ReadWhole(path, maxBytes, out);
}

ReadResult ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) {
    return ReadWhole(path, maxBytes, out);
}

ReadResult ReadRest(int fd, size_t maxBytes, std::vector<uint8_t>& out) {
    return ReadAll(fd, maxBytes, out);
}

namespace {

constexpr unsigned kStringSaveFailed = 64800;
constexpr unsigned kStringTooLarge = 64801;
constexpr unsigned kStringNotRegular = 64802;
constexpr unsigned kStringUnreadable = 64803;

std::string WithFileName(unsigned id, const std::string& path) {
    const std::string pattern = LoadString(id);
    const std::string name =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const auto at = pattern.find("%s");
    return at == std::string::npos ? pattern : pattern.substr(0, at) + name + pattern.substr(at + 2);
}

} // namespace

std::string ReadProblemText(ReadResult result, const std::string& path) {
    switch (result) {
    case ReadResult::ok:
    case ReadResult::missing:
        return {};
    case ReadResult::notRegular:
        return WithFileName(kStringNotRegular, path);
    case ReadResult::tooLarge:
        return WithFileName(kStringTooLarge, path);
    case ReadResult::unreadable:
    case ReadResult::readError:
        return WithFileName(kStringUnreadable, path);
    }
    return {};
}

void ReportReadProblem(ReadResult result, const std::string& path) {
    const std::string text = ReadProblemText(result, path);
    if (!text.empty())
        ShowMessage(text, MB_OK | MB_ICONEXCLAMATION);
}

void ReportSaveFailure(const std::string& path) {
    ReportSaveFailure(path, std::string());
}

void ReportSaveFailure(const std::string& path, const std::string& reason) {
    const std::string text = WithFileName(kStringSaveFailed, path);
    ShowMessage(reason.empty() ? text : text + "\n" + reason, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace platform
