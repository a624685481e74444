#pragma once
// Profile values named by string-table entries of the form "Section\nKey\nDefault", so that the name and
// the default of a value live with the program's other texts.
#include "platform/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Splits entry `stringId` at its first two line breaks; false when the table has no such entry.
bool SplitProfileKeyString(unsigned stringId, std::string& section, std::string& key, std::string& def);

// The default part of an entry as an integer: leading decimal digits after an optional minus sign, 0 when
// there are none.
int ProfileDefaultToInt(const std::string& text);

// The stored integer, or the entry's default read as a decimal integer; 0 when the entry is missing.
int ReadProfileIntById(unsigned stringId);
bool WriteProfileIntById(unsigned stringId, int value);

// Copies at most `size` bytes of the stored value into `buffer`; false (buffer untouched) when the entry
// or the value is missing.
bool ReadProfileBinaryById(unsigned stringId, void* buffer, std::size_t size);
bool WriteProfileBinaryById(unsigned stringId, const void* data, std::size_t size);

// A window rectangle stored as four signed 16-bit little-endian values: left, top, right, bottom (screen
// coordinates). Fields missing from a short value read as 0; values beyond 16 bits are cut to 16 bits.
bool ReadWindowRectById(unsigned stringId, platform::Rect& rect);
bool WriteWindowRectById(unsigned stringId, const platform::Rect& rect);

// Profile entries of the program.
enum : unsigned {
    IDS_PROFILE_WINDOW_RECT = 63511,    // main frame
    IDS_PROFILE_ZOOM_WND_RECT = 297,    // zoom window
    IDS_PROFILE_ZOOM_WND_FLAGS = 296,   // zoom window, an integer
    IDS_PROFILE_PALETTE_LAYOUT = 63513, // palette set, 28 bytes
};
