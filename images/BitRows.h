#pragma once
// Bit access on packed 1-bit rows (most significant bit first), shared by the image routines.
#include <cstdint>
#include <cstring>

namespace images::bits {

inline int GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int x) { row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
inline void ClearBit(uint8_t* row, int x) { row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7))); }

// Copies `width` bits starting at bit `x` of `src` to the start of `dst`; the rest of the last byte is
// clear. Reads no byte of `src` beyond the one holding bit x + width - 1.
inline void CopyBitRun(uint8_t* dst, const uint8_t* src, int x, int width) {
    const int bytes = (width + 7) / 8;
    const int shift = x & 7;
    const uint8_t* s = src + (x >> 3);
    if (shift == 0) {
        std::memcpy(dst, s, bytes);
    } else {
        const int lastSrc = (shift + width - 1) / 8;
        for (int i = 0; i < bytes; ++i) {
            const unsigned hi = s[i];
            const unsigned lo = (i + 1 <= lastSrc) ? s[i + 1] : 0u;
            dst[i] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
        }
    }
    if (width & 7)
        dst[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - (width & 7)));
}

} // namespace images::bits
