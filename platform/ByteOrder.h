#pragma once
// Little-endian integers inside byte records, the order the Windows-born file and profile records keep.
#include <cstdint>
#include <vector>

namespace platform {

// The low `n` bytes (1 to 4) of `v`, least significant first.
inline void PutLe(uint8_t* p, uint32_t v, int n = 4) {
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void AppendLe(std::vector<uint8_t>& out, uint32_t v, int n = 4) {
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// `n` bytes (1 to 4), least significant first.
inline uint32_t GetLe(const uint8_t* p, int n = 4) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
inline uint32_t GetLe32(const uint8_t* p) {
    return GetLe(p, 4);
}
inline uint16_t GetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(GetLe(p, 2));
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    PutLe(p, v, 4);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    PutLe(p, v, 2);
}

} // namespace platform
