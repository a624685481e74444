/*
 * A growing byte array with one cursor serves both directions: writes extend the array when the
 * cursor passes its end, and reads advance the same cursor. The methods keep 0 <= cursor <= size
 * <= capacity, and reads check Remaining, which also honours the read limit, before they index the
 * block. LoadFile replaces the contents from the named file, and SaveFile writes all valid bytes
 * wherever the cursor stands.
 */
#include "midi/MidiByteStream.h"

#include "platform/AtomicFile.h"
#include "platform/StringTable.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

CMidiByteStream::CMidiByteStream(std::string name) : fileName(std::move(name)) {}

// A null pointer, a count of 0 or less or a failed allocation leaves an empty stream, so a caller
// that must know compares GetSize with the count.
CMidiByteStream::CMidiByteStream(int32_t count, const uint8_t* bytes) {
    if (count > 0 && bytes && Resize(count)) {
        std::memcpy(buffer.get(), bytes, size_t(count));
        cursor = 0;
    }
}

CMidiByteStream::~CMidiByteStream() = default;

// Sets the valid size and keeps the leading bytes. New bytes past them are uninitialised until
// written, and a cursor beyond the new size is pulled back to it.
bool CMidiByteStream::Resize(int32_t n) {
    if (n < 1) {
        buffer.reset();
        cursor = size = capacity = 0;
        return true;
    }
    // The block is kept while at least half of it stays in use: with a capacity of 100, Resize(50)
    // only changes the size, while Resize(49) moves to a block of 49.
    if (capacity >= n && n >= capacity / 2) {
        size = n;
        cursor = std::min(cursor, size);
        return true;
    }
    // Growth at least doubles the capacity up to the int32_t limit, so writing byte by byte
    // reallocates rarely: at capacity 100, a size of 101 gets 200 bytes. The 64-bit arithmetic
    // keeps the doubling from overflowing before it is capped.
    int64_t newCapacity = n > capacity ? std::max<int64_t>(int64_t(capacity) * 2, n) : n;
    newCapacity = std::min<int64_t>(newCapacity, std::numeric_limits<int32_t>::max());
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size_t(newCapacity)]);
    if (!block)
        return false;
    int32_t keep = std::min(size, n);
    if (keep > 0)
        std::memcpy(block.get(), buffer.get(), size_t(keep));
    buffer = std::move(block);
    capacity = int32_t(newCapacity);
    size = n;
    cursor = std::min(cursor, n);
    return true;
}

// Only the part of k that passes the current size grows the array, so writing after SetPosition
// overwrites existing bytes first.
bool CMidiByteStream::EnsureSpace(int32_t k) {
    if (size - cursor >= k)
        return true;
    if (int64_t(cursor) + k > std::numeric_limits<int32_t>::max())
        return false;
    return Resize(cursor + k);
}

void CMidiByteStream::SetPosition(int32_t offset) {
    cursor = std::clamp(offset, 0, size);
}

int32_t CMidiByteStream::End() const {
    return readLimit >= 0 ? std::min(readLimit, size) : size;
}

// The cursor may stand beyond a read limit; that counts as 0 bytes left, not a negative number.
int32_t CMidiByteStream::Remaining() const {
    return std::max(End() - cursor, 0);
}

bool CMidiByteStream::WriteByte(uint8_t value) {
    if (!EnsureSpace(1))
        return false;
    buffer[size_t(cursor++)] = value;
    return true;
}

bool CMidiByteStream::WriteInt16BE(uint32_t value) {
    return WriteByte(uint8_t(value >> 8)) && WriteByte(uint8_t(value));
}

bool CMidiByteStream::WriteInt32BE(uint32_t value) {
    return WriteInt16BE(value >> 16) && WriteInt16BE(value & 0xFFFF);
}

// 200 splits into the groups 0x48 and 0x01 and is written as 0x81 0x48.
bool CMidiByteStream::WriteVarLen(uint32_t value) {
    // Seven bits a byte, the most significant group first, every byte but the last flagged.
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 5);
    while (n > 1) {
        if (!WriteByte(uint8_t(groups[--n] | 0x80)))
            return false;
    }
    return WriteByte(groups[0]);
}

bool CMidiByteStream::WriteBytes(int32_t count, const uint8_t* bytes) {
    if (count <= 0)
        return true;
    if (!EnsureSpace(count))
        return false;
    std::memcpy(buffer.get() + cursor, bytes, size_t(count));
    cursor += count;
    return true;
}

bool CMidiByteStream::WriteString(const std::string& text) {
    return WriteBytes(int32_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
}

bool CMidiByteStream::ReadByte(uint8_t& value) {
    if (Remaining() < 1)
        return false;
    value = buffer[size_t(cursor++)];
    return true;
}

bool CMidiByteStream::PeekByte(uint8_t& value) const {
    if (Remaining() < 1)
        return false;
    value = buffer[size_t(cursor)];
    return true;
}

bool CMidiByteStream::ReadInt16BE(uint32_t& value) {
    if (Remaining() < 2)
        return false;
    value = uint32_t(buffer[size_t(cursor)]) << 8 | buffer[size_t(cursor + 1)];
    cursor += 2;
    return true;
}

bool CMidiByteStream::ReadInt32BE(uint32_t& value) {
    if (Remaining() < 4)
        return false;
    const uint8_t* p = buffer.get() + cursor;
    value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    cursor += 4;
    return true;
}

bool CMidiByteStream::ReadBytes(int32_t count, uint8_t* destination) {
    if (count < 0 || Remaining() < count)
        return false;
    if (count > 0)
        std::memcpy(destination, buffer.get() + cursor, size_t(count));
    cursor += count;
    return true;
}

bool CMidiByteStream::Skip(int32_t count) {
    if (count < 0 || Remaining() < count)
        return false;
    cursor += count;
    return true;
}

int32_t CMidiByteStream::ReadInt32LE() {
    if (Remaining() < 4)
        return 0;
    const uint8_t* p = buffer.get() + cursor;
    cursor += 4;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// 0x81 0x48 gives 1 * 128 + 0x48 = 200. The value is stored only on success; a fourth byte that
// still has its top bit set makes the read fail and puts the cursor back.
bool CMidiByteStream::ReadVarLen(uint32_t& value) {
    int32_t start = cursor;
    uint32_t result = 0;
    for (int n = 0; n < kMaxVarLenBytes; ++n) {
        uint8_t byte = 0;
        if (!ReadByte(byte)) {
            cursor = start;
            return false;
        }
        result = (result << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            value = result;
            return true;
        }
    }
    cursor = start;
    return false;
}

std::string CMidiByteStream::ReadString(int32_t count) {
    if (count <= 0 || Remaining() < count)
        return {};
    std::string text(reinterpret_cast<const char*>(buffer.get() + cursor), size_t(count));
    cursor += count;
    return text;
}

bool CMidiByteStream::FindChunk(const char* id, uint32_t& length) {
    // Eight bytes cover the id and the length, so the ReadInt32BE below cannot fail after the
    // cursor has moved.
    if (Remaining() < 8)
        return false;
    if (std::memcmp(buffer.get() + cursor, id, 4) != 0)
        return false;
    cursor += 4;
    uint32_t value = 0;
    ReadInt32BE(value);
    length = value;
    return true;
}

bool CMidiByteStream::LoadFile() {
    // Through the bounded whole-file read: a FIFO or a device is refused without blocking, and the size is
    // the file's own, not what seeking to its end claims.
    std::vector<uint8_t> bytes;
    // The size bound keeps the byte count within int32_t for Resize. A failed read leaves the old
    // bytes in place but still rewinds the cursor.
    loadResult = platform::ReadWholeFile(fileName, size_t(kMaxFileSize), bytes);
    cursor = 0;
    if (loadResult != platform::ReadResult::ok)
        return false;
    if (!Resize(int32_t(bytes.size()))) {
        // Resize fails here only when the memory is refused, which is reported as a file too
        // large.
        loadResult = platform::ReadResult::tooLarge;
        return false;
    }
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    cursor = 0;
    return true;
}

bool CMidiByteStream::SaveFile(bool overwrite) {
    // Appending to a MIDI file makes no valid file; nothing asks for it.
    if (!overwrite)
        return false;
    return platform::WriteFileAtomically(fileName, buffer.get(), size_t(size));
}

void CMidiByteStream::SetError(unsigned stringId) {
    errorText = platform::LoadString(stringId);
}
