#pragma once
// The versions a ZAZ file may carry and the texts the loader shows.
#include <cstdint>

// The first version this loader reads itself; older files belong to the importer of older files.
inline constexpr uint16_t kZazFirstCurrentVersion = 512;

inline constexpr unsigned kStringIncorrectFileVersion = 35; // "Incorrect file version"
inline constexpr unsigned kStringDamagedFile = 40;
inline constexpr unsigned kStringLoadingFile = 262; // "Loading file\n%1\nplease wait..."

enum class ZazVersionClass {
    NotZaz,  // neither "ZAZ " nor "ZAZN"
    Older,   // below 512
    Current, // 512 to 530
    TooNew,  // above 530
};

ZazVersionClass ClassifyZazHeader(uint32_t magic, uint16_t version);
