#include "services/ZazStream.h"
#include "platform/AtomicFile.h"
#include "platform/HeapBurst.h"

#include "platform/TextCodec.h"

#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------------------
// CZazReader

CZazReader::CZazReader(std::string path) : path_(std::move(path)) {}

CZazReader::CZazReader(const CZazWriter& writer) {
    writer.CopyBytes(buffer_);
    size_ = static_cast<int32_t>(buffer_.size());
    limit_ = size_;
    windowEnd_ = size_;
    readEnd_ = size_;
    magic_ = kZazMagic;
    version_ = kZazVersion;
}

CZazReader::CZazReader(std::vector<uint8_t> bytes) : buffer_(std::move(bytes)) {
    if (buffer_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        buffer_.clear();
    size_ = static_cast<int32_t>(buffer_.size());
    limit_ = size_;
    windowEnd_ = size_;
    readEnd_ = size_;
    magic_ = kZazMagic;
    version_ = kZazVersion;
}

namespace {

// Reads up to n bytes at `offset`, through interruptions, until they are all there, the file ends or a read
// fails; the bytes read. A file cut since it was opened, or failing, reads short.
int64_t ReadAt(int fd, uint8_t* dest, int64_t n, int64_t offset) {
    int64_t got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(fd, dest + got, static_cast<size_t>(n - got), static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += r;
    }
    return got;
}

} // namespace

void CZazReader::File::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool CZazReader::LoadFile() {
    return Load(false, 0);
}

bool CZazReader::LoadFileForRecords(uint16_t fromVersion) {
    return Load(true, fromVersion);
}

bool CZazReader::Load(bool forRecords, uint16_t fromVersion) {
    static_assert(kZazMaxFileBytes <= static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    file_.Close();
    platform::ReadResult result = platform::ReadResult::ok;
    File file(platform::OpenRegularFile(path_, kZazMaxFileBytes, result));
    if (!file.IsOpen()) {
        platform::ReportReadProblem(result, path_);
        return false;
    }
    struct stat st {};
    const int64_t fileSize = ::fstat(file.Fd(), &st) == 0 ? st.st_size : -1;
    // The header decides whether the rest is worth reading at all, and how.
    uint8_t header[6];
    const auto have = static_cast<size_t>(ReadAt(file.Fd(), header, sizeof header, 0));
    const uint32_t magic =
        have >= 4 ? (uint32_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3] : 0;
    const bool zaz = magic == kZazMagic || magic == kZazMagicN;
    const int version = have == sizeof header ? (header[4] << 8) | header[5] : -1;
    position_ = 0;
    released_ = 0;
    windowStart_ = 0;
    overrun_ = false;
    if (forRecords && zaz && version >= fromVersion && version <= kZazVersion &&
        fileSize >= static_cast<int64_t>(have) && fileSize <= static_cast<int64_t>(kZazMaxFileBytes)) {
        size_ = static_cast<int32_t>(fileSize);
        buffer_.assign(header, header + have);
        buffer_.resize(static_cast<size_t>(std::min(size_, kZazWindowBytes)));
        windowEnd_ = static_cast<int32_t>(have);
        limit_ = size_;
        windowed_ = true;
        file_ = std::move(file);
        // A small file is read whole here, and let go of at once.
        overrun_ = !Fill(std::min(size_, kZazWindowBytes));
        return true;
    }
    std::vector<uint8_t> data;
    if (zaz) {
        result = ::lseek(file.Fd(), 0, SEEK_SET) == 0 ? platform::ReadRest(file.Fd(), kZazMaxFileBytes, data)
                                                      : platform::ReadResult::readError;
    } else {
        data.assign(header, header + have);
    }
    file.Close();
    if (result != platform::ReadResult::ok) {
        platform::ReportReadProblem(result, path_);
        return false;
    }
    buffer_ = std::move(data);
    size_ = static_cast<int32_t>(buffer_.size());
    limit_ = size_;
    windowEnd_ = size_;
    readEnd_ = size_;
    windowed_ = false;
    return true;
}

bool CZazReader::Fill(int32_t needEnd) {
    const auto capacity = static_cast<int32_t>(buffer_.size());
    if (!file_.IsOpen() || needEnd > size_)
        return false;
    // What the reader may still seek back to stays, unless keeping it leaves no room for what is needed;
    // a single read is never longer than a record, which the window holds.
    if (position_ < windowStart_)
        return false;
    int32_t keep = std::min(std::max(released_, windowStart_), position_);
    if (needEnd - keep > capacity)
        keep = position_;
    if (needEnd - keep > capacity) {
        file_.Close();
        return false;
    }
    if (keep < windowEnd_) {
        std::memmove(buffer_.data(), buffer_.data() + (keep - windowStart_),
                     static_cast<size_t>(windowEnd_ - keep));
    } else {
        // Bytes skipped whole (the body of a record nothing reads) are never read.
        windowEnd_ = keep;
    }
    windowStart_ = keep;
    released_ = keep;
    const int32_t target = std::min(size_, windowStart_ + capacity);
    windowEnd_ += static_cast<int32_t>(
        ReadAt(file_.Fd(), buffer_.data() + (windowEnd_ - windowStart_), target - windowEnd_, windowEnd_));
    bool ok = windowEnd_ >= target;
    if (!ok)
        file_.Close(); // cut since it was opened, or failing
    if (ok && windowEnd_ == size_)
        ok = CloseAtEnd();
    UpdateReadEnd();
    return ok && windowEnd_ >= needEnd;
}

bool CZazReader::CloseAtEnd() {
    // The last byte is there and none follows it: two bytes asked for from the last, exactly one read.
    uint8_t probe[2];
    const int64_t got = ReadAt(file_.Fd(), probe, sizeof probe, size_ - 1);
    file_.Close();
    return got == 1;
}

bool CZazReader::CloseFile() {
    if (file_.IsOpen() && !CloseAtEnd())
        overrun_ = true;
    file_.Close();
    return !overrun_;
}

size_t CZazReader::CountFrames() {
    int64_t at = position_;
    const int64_t limit = limit_;
    // The bytes held from `from` on: the window as it is, until the count reads past it.
    int64_t from = windowStart_;
    int64_t to = windowEnd_;
    bool readAhead = false;
    size_t count = 0;
    while (at >= 0 && limit - at >= kZazRecordHeaderSize) {
        if (at < from || at + kZazRecordHeaderSize > to) {
            if (!windowed_ || !file_.IsOpen())
                break;
            // The next stretch of the file, from this frame on, into the window.
            readAhead = true;
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(buffer_.size()), size_ - at);
            const int64_t got = ReadAt(file_.Fd(), buffer_.data(), want, at);
            from = at;
            to = at + got;
            if (at + kZazRecordHeaderSize > to)
                break;
        }
        const uint8_t* frame = buffer_.data() + (at - from);
        const int32_t length = (int32_t{frame[4]} << 8) | frame[5];
        if (length < kZazRecordHeaderSize)
            break;
        at += length;
        ++count;
    }
    if (readAhead) {
        // The window now holds other bytes: it starts again, empty, at the position.
        windowStart_ = position_;
        windowEnd_ = position_;
        released_ = position_;
        UpdateReadEnd();
    }
    return count;
}

void CZazReader::ReadHeader() {
    magic_ = ReadU32();
    version_ = ReadU16();
}

bool CZazReader::Take(int n) {
    // A windowed reader's window is refilled here, and only here, when a read needs bytes beyond it.
    if (n >= 0 && position_ <= limit_ && n <= limit_ - position_ &&
        (n == 0 || n <= windowEnd_ - position_ || Fill(position_ + n)))
        return true;
    position_ = std::max(position_, limit_);
    overrun_ = true;
    return false;
}

uint32_t CZazReader::ReadUnsigned(int n) {
    if (n != 1 && n != 2 && n != 4)
        n = std::clamp(n, 1, 4);
    if (!Take(n))
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | buffer_[static_cast<size_t>(position_ - windowStart_ + i)];
    position_ += n;
    return v;
}

void CZazReader::ReadI32RunChecked(int32_t* dest, size_t n) {
    if (n == 0)
        return;
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4) || !Take(static_cast<int>(n * 4))) {
        std::fill_n(dest, n, 0);
        return;
    }
    // One bound check for the run: a record's id lists are most of what a load reads.
    const uint8_t* p = Here();
    for (size_t i = 0; i < n; ++i, p += 4)
        dest[i] = static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                       (uint32_t{p[2]} << 8) | p[3]);
    position_ += static_cast<int32_t>(n * 4);
}

void CZazReader::ReadRaw(void* dest, int n) {
    if (n <= 0)
        return;
    if (!Take(n)) {
        std::memset(dest, 0, static_cast<size_t>(n));
        return;
    }
    std::memcpy(dest, Here(), static_cast<size_t>(n));
    position_ += n;
}

int CZazReader::ReadCountedBytes(void* dest, int capacity) {
    const int length = ReadU16();
    const int copy = std::min(length, std::max(capacity, 0));
    if (length == 0)
        return 0;
    if (!Take(length)) {
        if (copy > 0)
            std::memset(dest, 0, static_cast<size_t>(copy));
        return length;
    }
    if (copy > 0)
        std::memcpy(dest, Here(), static_cast<size_t>(copy));
    position_ += length;
    return length;
}

void CZazReader::ReadString(std::string& out) {
    const int length = ReadU16();
    if (length == 0 || !Take(length)) {
        out.clear();
        return;
    }
    const char* p = reinterpret_cast<const char*>(Here());
    out = platform::AnsiToUtf8(std::string_view(p, strnlen(p, static_cast<size_t>(length))));
    position_ += length;
}

void CZazReader::ReadIdList(std::vector<uint32_t>& ids) {
    const int count = ReadU16();
    // A damaged count must not make us allocate more than the record can hold.
    if (count > Remaining() / 4) {
        ids.clear();
        Take(count * 4);
        return;
    }
    ids.resize(static_cast<size_t>(count));
    for (auto& id : ids)
        id = ReadU32();
}

void CZazReader::ReadByteVector(std::vector<uint8_t>& bytes) {
    const int count = ReadU16();
    if (count == 0 || !Take(count)) {
        bytes.clear();
        return;
    }
    const uint8_t* at = Here();
    bytes.assign(at, at + count);
    position_ += count;
}

int32_t CZazReader::PushLimit(int32_t end) {
    const int32_t previous = limit_;
    limit_ = std::min(std::max(end, position_), previous);
    UpdateReadEnd();
    return previous;
}

void CZazReader::Seek(int32_t position) {
    if (position < released_ || position > limit_) {
        overrun_ = true;
        position_ = std::clamp(position, released_, limit_);
        return;
    }
    position_ = position;
}

void CZazReader::ReleasePassedSteps() {
    const auto base = reinterpret_cast<uintptr_t>(buffer_.data());
    const auto step = static_cast<uintptr_t>(kReleaseStep);
    // Whole aligned steps only: the buffer's first and last bytes share their pages with the heap's.
    const uintptr_t from = (base + static_cast<uintptr_t>(released_) + step - 1) & ~(step - 1);
    const uintptr_t to = (base + static_cast<uintptr_t>(position_)) & ~(step - 1);
    if (to <= from)
        return;
    platform::DiscardPages(reinterpret_cast<void*>(from), to - from);
    released_ = static_cast<int32_t>(to - base);
}

// ---------------------------------------------------------------------------------------------------------
// CZazWriter

CZazWriter::CZazWriter(std::string path) : path_(std::move(path)) {
    buffer_.reserve(static_cast<size_t>(capacity_));
}

void CZazWriter::Fail(const std::string& why) {
    if (error_.empty())
        error_ = why;
}

void CZazWriter::Reserve(size_t n) {
    // The capacity doubles until the new bytes fit with at least one to spare.
    const size_t needed = buffer_.size() + n;
    if (needed < static_cast<size_t>(capacity_))
        return;
    size_t cap = static_cast<size_t>(capacity_);
    while (needed >= cap)
        cap *= 2;
    if (cap > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        Fail("The file is too large to be written.");
        cap = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    }
    buffer_.reserve(cap);
    capacity_ = static_cast<int32_t>(cap);
}

void CZazWriter::WriteInt(uint32_t value, int n) {
    n = std::clamp(n, 1, 4);
    // A save writes most of its bytes here, a few at a time: the capacity is looked at once per value, and
    // the buffer grows only past it.
    if (buffer_.size() + static_cast<size_t>(n) >= static_cast<size_t>(capacity_))
        Reserve(static_cast<size_t>(n));
    for (int i = n - 1; i >= 0; --i)
        buffer_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void CZazWriter::WriteHeader() {
    WriteInt(kZazMagic, 4);
    WriteInt(kZazVersion, 2);
}

void CZazWriter::BeginRecord(uint32_t tag, uint32_t id) {
    if (recordStart_ >= 0)
        Fail("A record was begun inside another record.");
    recordStart_ = Length();
    WriteInt(tag, 4);
    WriteInt(0, 2);
    WriteInt(id, 4);
}

void CZazWriter::EndRecord() {
    if (recordStart_ < 0) {
        Fail("A record was ended that was never begun.");
        return;
    }
    const int32_t length = Length() - recordStart_;
    if (length > static_cast<int32_t>(kZazMaxCount)) {
        // The length field cannot say it; a record cut short would misframe every record after it.
        Fail("An object of the score is too large to be stored in a ZAZ record.");
    }
    const auto stored = static_cast<uint16_t>(std::min<int32_t>(length, kZazMaxCount));
    buffer_[static_cast<size_t>(recordStart_ + 4)] = static_cast<uint8_t>(stored >> 8);
    buffer_[static_cast<size_t>(recordStart_ + 5)] = static_cast<uint8_t>(stored);
    recordStart_ = -1;
}

void CZazWriter::WriteRaw(const void* bytes, int n) {
    if (n <= 0)
        return;
    Reserve(static_cast<size_t>(n));
    const auto* p = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), p, p + n);
}

void CZazWriter::WriteCountedBytes(const void* bytes, uint32_t n) {
    if (n > kZazMaxCount) {
        // Keep the stream parseable, but never pass off the cut data as a good save.
        Fail("A text or data block is longer than 65535 bytes and cannot be stored.");
        n = kZazMaxCount;
    }
    WriteInt(n, 2);
    WriteRaw(bytes, static_cast<int>(n));
}

void CZazWriter::WriteString(const std::string& s) {
    const std::string ansi = platform::Utf8ToAnsi(s);
    WriteCountedBytes(ansi.data(), static_cast<uint32_t>(ansi.size()));
}

void CZazWriter::WriteIdList(const std::vector<uint32_t>& ids) {
    size_t n = ids.size();
    if (n > kZazMaxCount) {
        Fail("A list of objects is longer than 65535 entries and cannot be stored.");
        n = kZazMaxCount;
    }
    WriteInt(static_cast<uint32_t>(n), 2);
    for (size_t i = 0; i < n; ++i)
        WriteInt(ids[i], 4);
}

void CZazWriter::WriteByteVector(const std::vector<uint8_t>& bytes) {
    WriteCountedBytes(bytes.data(), static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX)));
}

int32_t CZazWriter::CopyBytes(std::vector<uint8_t>& out) const {
    out.assign(buffer_.begin(), buffer_.end());
    return Length();
}

bool CZazWriter::SaveFile() {
    if (Failed() || recordStart_ >= 0)
        return false;
    return platform::WriteFileAtomically(path_, buffer_.data(), buffer_.size());
}
