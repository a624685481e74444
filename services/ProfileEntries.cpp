/*
 * Reads and writes profile values whose section, key and default come from one string-table entry.
 * Each read or write first splits the entry and, if the table lacks it, gives up with 0 or false
 * before touching the profile. Only the integer read uses the default part; the binary functions
 * ignore it. Window rectangles pass through the binary pair as 8 bytes.
 */
#include "services/ProfileEntries.h"

#include "platform/ByteOrder.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

bool SplitProfileKeyString(unsigned stringId, std::string& section, std::string& key, std::string& def) {
    if (!platform::HasString(stringId))
        return false;
    const std::string text = platform::LoadString(stringId);
    // A missing break leaves the rest of the text to the part that would follow it.
    const std::size_t first = text.find('\n');
    if (first == std::string::npos) {
        section = text;
        key = text;
        def = text;
        return true;
    }
    section = text.substr(0, first);
    const std::string rest = text.substr(first + 1);
    const std::size_t second = rest.find('\n');
    // An entry with a single break, A then B, gives section A and uses B as both key and default.
    if (second == std::string::npos) {
        key = rest;
        def = rest;
        return true;
    }
    key = rest.substr(0, second);
    // Any further breaks stay in the default.
    def = rest.substr(second + 1);
    return true;
}

int ProfileDefaultToInt(const std::string& text) {
    // For example, " -12abc" gives -12 and "abc" gives 0.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops before a long run of digits can overflow value. The limit is INT_MAX + 1, or
        // 2147483648, so that -2147483648 still comes through exactly; anything larger is cut to
        // the int range below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

int ReadProfileIntById(unsigned stringId) {
    std::string section, key, def;
    if (!SplitProfileKeyString(stringId, section, key, def))
        return 0;
    return platform::Profile::Instance().GetInt(section, key, ProfileDefaultToInt(def));
}

bool WriteProfileIntById(unsigned stringId, int value) {
    std::string section, key, def;
    if (!SplitProfileKeyString(stringId, section, key, def))
        return false;
    return platform::Profile::Instance().WriteInt(section, key, value);
}

bool ReadProfileBinaryById(unsigned stringId, void* buffer, std::size_t size) {
    std::string section, key, def;
    if (!SplitProfileKeyString(stringId, section, key, def))
        return false;
    std::vector<uint8_t> stored;
    if (!platform::Profile::Instance().GetBinary(section, key, stored))
        return false;
    // The smaller size protects both sides: a stored value of 4 bytes leaves bytes 4 to 7 of an
    // 8-byte buffer as the caller set them.
    const std::size_t n = std::min(size, stored.size());
    if (n > 0)
        std::memcpy(buffer, stored.data(), n);
    return true;
}

bool WriteProfileBinaryById(unsigned stringId, const void* data, std::size_t size) {
    std::string section, key, def;
    if (!SplitProfileKeyString(stringId, section, key, def))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    return platform::Profile::Instance().WriteBinary(section, key, std::vector<uint8_t>(bytes, bytes + size));
}

namespace {
constexpr std::size_t kRectBytes = 8; // four 16-bit values
} // namespace

bool ReadWindowRectById(unsigned stringId, platform::Rect& rect) {
    // Zeroed because a short stored value fills only the front.
    uint8_t raw[kRectBytes] = {};
    if (!ReadProfileBinaryById(stringId, raw, sizeof raw))
        return false;
    auto field = [&](int i) {
        // The int16_t step restores the sign: 0xFFF8 becomes -8 and not 65528, so negative screen
        // coordinates survive.
        return static_cast<int>(static_cast<int16_t>(platform::GetLe16(raw + 2 * i)));
    };
    rect = platform::Rect(field(0), field(1), field(2), field(3));
    return true;
}

bool WriteWindowRectById(unsigned stringId, const platform::Rect& rect) {
    uint8_t raw[kRectBytes];
    const int values[4] = {rect.left, rect.top, rect.right, rect.bottom};
    for (int i = 0; i < 4; ++i)
        platform::PutLe16(raw + 2 * i, static_cast<uint16_t>(values[i]));
    return WriteProfileBinaryById(stringId, raw, sizeof raw);
}
