#pragma once
// The ZAZ byte stream: a growing output buffer with record framing (CZazWriter) and a cursor over a loaded
// buffer (CZazReader). Every integer is big-endian. Strings travel as a 16-bit length and Windows-1252 bytes;
// inside the program they are UTF-8.
//
// Reads are bounded: a read that needs bytes beyond the end (or beyond the limit a record reader set) yields
// zeros, moves the position to that end and sets the overrun flag, which callers test to fail cleanly.
// Writes that the format cannot express (a counted block or record over 65535 bytes) set the writer's error
// flag; a writer in error refuses to save.
#include "platform/FontDesc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// "ZAZ " as a big-endian 32-bit value.
inline constexpr uint32_t kZazMagic = 0x5A415A20u;
// "ZAZN", an older magic that loads like "ZAZ ".
inline constexpr uint32_t kZazMagicN = 0x5A415A4Eu;
// The version this program writes.
inline constexpr uint16_t kZazVersion = 530;
// Tag, 16-bit length, 32-bit id.
inline constexpr int32_t kZazRecordHeaderSize = 10;
// The largest count a 16-bit length field holds.
inline constexpr uint32_t kZazMaxCount = 0xFFFF;
// The largest ZAZ file read: far above any score (records are at most 64 KiB each), far below what would
// strain memory; a larger file is refused before any of it is read.
inline constexpr size_t kZazMaxFileBytes = size_t{256} << 20;
// What a file read through a window holds of it at once: a few records of the largest size, so that the
// window is refilled rarely, and small beside the score read from it.
inline constexpr int32_t kZazWindowBytes = int32_t{256} << 10;

class CZazWriter;

class CZazReader {
public:
    explicit CZazReader(std::string path);
    // A memory stream over a copy of the writer's bytes; reads as a current-version stream.
    explicit CZazReader(const CZazWriter& writer);
    // A memory stream over the given bytes (side files, tests).
    explicit CZazReader(std::vector<uint8_t> bytes);

    // Reads the file: only a regular file within kZazMaxFileBytes; the header first, and the rest only when
    // it carries a ZAZ magic (otherwise the buffer holds the header alone, for the caller to classify).
    // False, with a message for anything but a missing file, when it cannot be read.
    bool LoadFile();
    // The same for a file whose records are read once, in order, as a whole score's are: a file of version
    // `fromVersion` to kZazVersion is read through a window of at most kZazWindowBytes that moves along
    // with the position, so that the file's bytes are never all held; the file stays open until its end has
    // been read or CloseFile. Any other file is read whole, as LoadFile does.
    bool LoadFileForRecords(uint16_t fromVersion);
    // Lets go of a file read through a window, first checking that it still ends where it did when it was
    // opened (a file cut or grown while it was read is damaged). False, with the overrun flagged, when it
    // does not, or when a read failed; otherwise true unless the overrun was already flagged.
    bool CloseFile();
    // The record frames from the position to the limit, counted by their lengths alone (a frame that cannot
    // be read ends the count). A windowed reader reads ahead through its window to count, and from then on
    // a seek back before the position is an overrun.
    size_t CountFrames();
    void ReadHeader();

    // Reads an n-byte big-endian integer (n = 1, 2 or 4, at most sizeof(T)) into `dest`.
    template <class T> void ReadInt(T& dest, int n = sizeof(T)) {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
        dest =
            static_cast<T>(ReadUnsigned(n <= static_cast<int>(sizeof(T)) ? n : static_cast<int>(sizeof(T))));
    }
    uint8_t ReadByte() { return static_cast<uint8_t>(ReadFixed<1>()); }
    uint16_t ReadU16() { return static_cast<uint16_t>(ReadFixed<2>()); }
    int16_t ReadI16() { return static_cast<int16_t>(ReadFixed<2>()); }
    uint32_t ReadU32() { return ReadFixed<4>(); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadFixed<4>()); }

    // The next n bytes, passed, when they are all inside the limit and at hand (a windowed reader's window
    // may not hold them yet); otherwise null, with nothing read, for the caller to read them one by one.
    const uint8_t* ReadHeld(int n) {
        if (n < 0 || position_ < 0 || position_ > readEnd_ - n)
            return nullptr;
        const uint8_t* p = Here();
        position_ += n;
        return p;
    }
    void ReadRaw(void* dest, int n);
    // Copies at most `capacity` bytes of the counted block and skips the rest; returns the stored length.
    int ReadCountedBytes(void* dest, int capacity);
    // The string ends at the first zero byte among the counted bytes; the position passes all of them.
    void ReadString(std::string& out);
    void ReadStdString(std::string& out) { ReadString(out); }
    std::string ReadString() {
        std::string s;
        ReadString(s);
        return s;
    }
    // Reads n 32-bit integers; all zeros, with the overrun flagged, when they are not all inside the limit.
    void ReadI32Run(int32_t* dest, size_t n) {
        // A record's id lists are most of what a load reads, nearly all of them at hand in the buffer.
        if (n <= static_cast<size_t>(kZazWindowBytes / 4) && position_ >= 0 &&
            static_cast<int64_t>(n) * 4 <= int64_t{readEnd_} - position_) {
            const uint8_t* p = Here();
            for (size_t i = 0; i < n; ++i, p += 4)
                dest[i] = static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                               (uint32_t{p[2]} << 8) | p[3]);
            position_ += static_cast<int32_t>(n * 4);
            return;
        }
        ReadI32RunChecked(dest, n);
    }
    void ReadIdList(std::vector<uint32_t>& ids);
    void ReadByteVector(std::vector<uint8_t>& bytes);

    // A reader that goes through its bytes once, forward (a whole file's records), gives back the memory of
    // what it has passed, so that a large file is not held beside everything read from it. From then on a
    // seek back into what was given back is an overrun. A windowed reader always reads so.
    void ReadForwardOnly() { forwardOnly_ = true; }
    // Called between records: gives back the whole steps of the buffer before the position; a windowed
    // reader need not keep what is before the position when it next refills its window.
    void ReleasePassed() {
        if (windowed_)
            released_ = position_;
        else if (forwardOnly_ && position_ - released_ >= kReleaseStep)
            ReleasePassedSteps();
    }

    // Record bounds: reads stop at `end` (clamped to the size) until the previous limit is restored.
    int32_t PushLimit(int32_t end);
    void PopLimit(int32_t previous) {
        limit_ = previous;
        UpdateReadEnd();
    }
    int32_t Limit() const { return limit_; }

    void Seek(int32_t position);
    void Skip(int32_t n) { Seek(position_ + n); }
    int32_t Position() const { return position_; }
    int32_t Size() const { return size_; }
    int32_t Remaining() const { return limit_ - position_; }
    bool AtEnd() const { return position_ >= limit_; }

    bool Overrun() const { return overrun_; }
    // A record whose body holds a value it cannot hold is damaged, as one that came short: the read stops
    // at the limit and the load refuses the file.
    void RejectRecord() {
        position_ = std::max(position_, limit_);
        overrun_ = true;
    }
    void ClearOverrun() { overrun_ = false; }

    const std::string& Path() const { return path_; }
    uint32_t Magic() const { return magic_; }
    uint16_t Version() const { return version_; }
    void SetVersion(uint16_t version) { version_ = version; }

private:
    // A descriptor closed when its holder goes, however that happens.
    class File {
    public:
        File() = default;
        explicit File(int fd) : fd_(fd) {}
        File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        File& operator=(File&& other) noexcept {
            if (this != &other) {
                Close();
                fd_ = std::exchange(other.fd_, -1);
            }
            return *this;
        }
        ~File() { Close(); }
        int Fd() const { return fd_; }
        bool IsOpen() const { return fd_ >= 0; }
        void Close();

    private:
        int fd_ = -1;
    };

    bool Load(bool forRecords, uint16_t fromVersion);
    // Makes the window hold the bytes up to `needEnd` (within the size), keeping what it holds from the
    // last released position on when that fits, and reading as far ahead as the window takes. False when
    // the file comes short or fails, or does not end where it did when it was opened.
    bool Fill(int32_t needEnd);
    // True when the open file still ends at the size. Closes it.
    bool CloseAtEnd();
    void UpdateReadEnd() { readEnd_ = std::min(limit_, windowEnd_); }
    // The byte at the position, in the buffer or the window.
    const uint8_t* Here() const { return buffer_.data() + (position_ - windowStart_); }
    uint32_t ReadUnsigned(int n);
    // The fixed widths are most of a load's reads: inside the limit and the window they are a few loads and
    // shifts.
    template <int N> uint32_t ReadFixed() {
        if (position_ < 0 || position_ > readEnd_ - N)
            return ReadUnsigned(N);
        const uint8_t* p = Here();
        position_ += N;
        uint32_t v = p[0];
        for (int i = 1; i < N; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    // True when n more bytes are inside the limit; otherwise moves to the limit and flags the overrun.
    bool Take(int n);
    void ReadI32RunChecked(int32_t* dest, size_t n);
    void ReleasePassedSteps();

    // What a forward reader gives back at once: a huge page, which the file's buffer lies on.
    static constexpr int32_t kReleaseStep = int32_t{2} << 20;

    // The whole file or stream, or a windowed reader's window: the bytes from windowStart_ to windowEnd_.
    std::vector<uint8_t> buffer_;
    std::string path_;
    // The open file of a windowed reader, until its end has been read.
    File file_;
    int32_t size_ = 0;
    int32_t position_ = 0;
    uint32_t magic_ = 0;
    uint16_t version_ = 0;
    int32_t limit_ = 0;
    int32_t windowStart_ = 0;
    int32_t windowEnd_ = 0;
    // The lesser of the limit and the window's end: where the plain reads stop.
    int32_t readEnd_ = 0;
    // Bytes before this were given back (a forward reader's), or need not be kept (a windowed reader's).
    int32_t released_ = 0;
    bool overrun_ = false;
    bool forwardOnly_ = false;
    bool windowed_ = false;
};

class CZazWriter {
public:
    static constexpr int32_t kInitialCapacity = 102400;

    explicit CZazWriter(std::string path = {});

    void WriteInt(uint32_t value, int n);
    void WriteHeader();
    void BeginRecord(uint32_t tag, uint32_t id);
    void EndRecord();
    void WriteRaw(const void* bytes, int n);
    void WriteCountedBytes(const void* bytes, uint32_t n);
    // UTF-8 in, Windows-1252 out.
    void WriteString(const std::string& s);
    void WriteStdString(const std::string& s) { WriteString(s); }
    void WriteIdList(const std::vector<uint32_t>& ids);
    void WriteByteVector(const std::vector<uint8_t>& bytes);

    // A copy of exactly the written bytes; returns its length.
    int32_t CopyBytes(std::vector<uint8_t>& out) const;
    const std::vector<uint8_t>& Bytes() const { return buffer_; }
    // Replaces the file atomically: the old file stays intact when anything fails.
    bool SaveFile();

    int32_t Length() const { return static_cast<int32_t>(buffer_.size()); }
    int32_t Capacity() const { return capacity_; }
    int32_t RecordStart() const { return recordStart_; }
    const std::string& Path() const { return path_; }

    // Set when something could not be stored in the format; SaveFile then refuses.
    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    void Reserve(size_t n);
    void Fail(const std::string& why);

    std::vector<uint8_t> buffer_;
    int32_t capacity_ = kInitialCapacity;
    int32_t recordStart_ = -1;
    std::string path_;
    std::string error_;
};

// The numeric fields of a font record as score files store them one by one: five 32-bit integers, then
// eight bytes.
inline void WriteFontFields(CZazWriter& writer, const platform::FontFields& font) {
    platform::ForEachFontField(font,
                               [&writer](auto v) { writer.WriteInt(static_cast<uint32_t>(v), sizeof v); });
}
inline void ReadFontFields(CZazReader& reader, platform::FontFields& font) {
    platform::ForEachFontField(font, [&reader](auto& v) {
        if constexpr (sizeof v == 4)
            v = reader.ReadI32();
        else
            v = reader.ReadByte();
    });
}
