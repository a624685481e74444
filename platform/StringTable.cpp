/*
 * Looks texts up by binary search and fills in their placeholders. The table must be sorted by
 * ascending id, or existing entries are missed.
 */
#include "platform/StringTable.h"

#include <algorithm>

namespace platform {

// lower_bound stops at the first id not below the wanted one, which may be a larger id or the end,
// hence the final check.
static const detail::StringEntry* Find(unsigned id) {
    const auto* begin = detail::kStringTable;
    const auto* end = begin + detail::kStringTableSize;
    const auto* it =
        std::lower_bound(begin, end, id, [](const detail::StringEntry& e, unsigned v) { return e.id < v; });
    return (it != end && it->id == id) ? it : nullptr;
}

std::string LoadString(unsigned id) {
    const auto* e = Find(id);
    return e ? std::string(e->text, e->length) : std::string();
}

bool HasString(unsigned id) {
    return Find(id) != nullptr;
}

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Only one digit counts: "%12" is argument 1 followed by "2". With two arguments, "%3" is
        // copied unchanged.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const size_t n = static_cast<size_t>(pattern[i + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

std::string FormatString(unsigned id, std::initializer_list<std::string_view> args) {
    return FormatText(LoadString(id), args);
}

} // namespace platform
