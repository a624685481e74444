#pragma once
// A growable in-memory byte buffer with one read/write cursor: whole Standard MIDI Files are read into it
// and built in it, and meta events turn their data bytes into values and back through it. Integers are
// big-endian, as in MIDI files, except the little-endian RIFF chunk sizes.
//
// Every read is bounded by the valid bytes and by an optional read limit (the end of the chunk being
// read): a read that would pass either fails and consumes nothing.
#include "platform/WholeFile.h"

#include <cstdint>
#include <memory>
#include <string>

class CMidiByteStream {
public:
    // Whole files larger than this are refused before they are read.
    static constexpr int64_t kMaxFileSize = 64 * 1024 * 1024;
    // A variable-length quantity of a MIDI file holds at most 28 bits in four bytes.
    static constexpr int kMaxVarLenBytes = 4;

    explicit CMidiByteStream(std::string fileName = {});
    CMidiByteStream(int32_t count, const uint8_t* bytes);
    virtual ~CMidiByteStream();
    CMidiByteStream(const CMidiByteStream&) = delete;
    CMidiByteStream& operator=(const CMidiByteStream&) = delete;

    // Buffer management.
    bool Resize(int32_t n);
    bool EnsureSpace(int32_t k);
    int32_t GetSize() const { return size; }
    int32_t GetCapacity() const { return capacity; }
    const uint8_t* GetData() const { return buffer.get(); }
    int32_t GetPosition() const { return cursor; }
    // Clamped to 0..size.
    void SetPosition(int32_t offset);
    // Bytes between the cursor and the end of the data or the read limit, whichever is nearer.
    int32_t Remaining() const;
    // Reads stop at `end` (clamped to the size); -1 lifts the limit.
    void SetReadLimit(int32_t end) { readLimit = end; }
    int32_t GetReadLimit() const { return readLimit; }

    // Writing: false only when the buffer cannot grow.
    bool WriteByte(uint8_t value);
    bool WriteInt16BE(uint32_t value);
    bool WriteInt32BE(uint32_t value);
    bool WriteVarLen(uint32_t value);
    bool WriteBytes(int32_t count, const uint8_t* bytes);
    bool WriteString(const std::string& text);

    // Reading: false, and nothing consumed, when the bytes are not there.
    bool ReadByte(uint8_t& value);
    bool PeekByte(uint8_t& value) const;
    bool ReadInt16BE(uint32_t& value);
    bool ReadInt32BE(uint32_t& value);
    bool ReadBytes(int32_t count, uint8_t* destination);
    bool Skip(int32_t count);
    // 0, nothing consumed, when fewer than four bytes remain.
    int32_t ReadInt32LE();
    // False at the end of the data or for more than four bytes (the cursor then stands at the start).
    bool ReadVarLen(uint32_t& value);
    // Empty, nothing consumed, when count is 0 or less or fewer bytes remain.
    std::string ReadString(int32_t count);
    // A chunk header with the given four-character id: reads its big-endian length and stands after it;
    // false, cursor unmoved, for another id or when fewer than eight bytes remain.
    bool FindChunk(const char* id, uint32_t& length);

    // Files.
    const std::string& GetFileName() const { return fileName; }
    void SetFileName(std::string name) { fileName = std::move(name); }
    // Reads the whole regular file; false when it is missing, no regular file, larger than kMaxFileSize or
    // cannot be read (LoadResult says which).
    bool LoadFile();
    platform::ReadResult LoadResult() const { return loadResult; }
    // Replaces the file with the buffer in one step: a failed save leaves a former file as it was. Only
    // whole-file saves exist; appending is refused.
    bool SaveFile(bool overwrite = true);

    // Errors of the reader.
    void SetError(unsigned stringId);
    void SetErrorText(std::string text) { errorText = std::move(text); }
    void ClearError() { errorText.clear(); }
    const std::string& GetErrorText() const { return errorText; }

private:
    int32_t End() const;

    std::unique_ptr<uint8_t[]> buffer;
    int32_t cursor = 0;
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t readLimit = -1;
    std::string fileName;
    std::string errorText;
    platform::ReadResult loadResult = platform::ReadResult::ok;
};
