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
#include <unistd.h>

// ---------------------------------------------------------------------------------------------------------
// CZazReader

CZazReader::CZazReader(std::string path) : path_(std::move(path)) {}

CZazReader::CZazReader(const CZazWriter& writer) {
    writer.CopyBytes(buffer_);
    size_ = static_cast<int32_t>(buffer_.size());
    limit_ = size_;
    magic_ = kZazMagic;
    version_ = kZazVersion;
}

CZazReader::CZazReader(std::vector<uint8_t> bytes) : buffer_(std::move(bytes)) {
    if (buffer_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        buffer_.clear();
    size_ = static_cast<int32_t>(buffer_.size());
    limit_ = size_;
    magic_ = kZazMagic;
    version_ = kZazVersion;
}

bool CZazReader::LoadFile() {
    static_assert(kZazMaxFileBytes <= static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    platform::ReadResult result = platform::ReadResult::ok;
    const int fd = platform::OpenRegularFile(path_, kZazMaxFileBytes, result);
    if (fd < 0) {
        platform::ReportReadProblem(result, path_);
        return false;
    }
    // The header decides whether the rest is worth reading at all.
    uint8_t header[6];
    size_t have = 0;
    while (have < sizeof header) {
        const ssize_t n = ::read(fd, header + have, sizeof header - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    const uint32_t magic =
        have >= 4 ? (uint32_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3] : 0;
    std::vector<uint8_t> data;
    if (magic == kZazMagic || magic == kZazMagicN) {
        result = ::lseek(fd, 0, SEEK_SET) == 0 ? platform::ReadRest(fd, kZazMaxFileBytes, data)
                                               : platform::ReadResult::readError;
    } else {
        data.assign(header, header + have);
    }
    ::close(fd);
    if (result != platform::ReadResult::ok) {
        platform::ReportReadProblem(result, path_);
        return false;
    }
    buffer_ = std::move(data);
    size_ = static_cast<int32_t>(buffer_.size());
    position_ = 0;
    limit_ = size_;
    overrun_ = false;
    return true;
}

void CZazReader::ReadHeader() {
    magic_ = ReadU32();
    version_ = ReadU16();
}

bool CZazReader::Take(int n) {
    if (n >= 0 && position_ <= limit_ && n <= limit_ - position_)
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
        v = (v << 8) | buffer_[static_cast<size_t>(position_ + i)];
    position_ += n;
    return v;
}

void CZazReader::ReadI32Run(int32_t* dest, size_t n) {
    if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4) || !Take(static_cast<int>(n * 4))) {
        std::fill_n(dest, n, 0);
        return;
    }
    // One bound check for the run: a record's id lists are most of what a load reads.
    const uint8_t* p = buffer_.data() + position_;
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
    std::memcpy(dest, buffer_.data() + position_, static_cast<size_t>(n));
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
        std::memcpy(dest, buffer_.data() + position_, static_cast<size_t>(copy));
    position_ += length;
    return length;
}

void CZazReader::ReadString(std::string& out) {
    const int length = ReadU16();
    if (length == 0 || !Take(length)) {
        out.clear();
        return;
    }
    const char* p = reinterpret_cast<const char*>(buffer_.data() + position_);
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
    bytes.assign(buffer_.begin() + position_, buffer_.begin() + position_ + count);
    position_ += count;
}

int32_t CZazReader::PushLimit(int32_t end) {
    const int32_t previous = limit_;
    limit_ = std::min(std::max(end, position_), previous);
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
