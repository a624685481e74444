#include "platform/StringTable.h"

#include <algorithm>

namespace platform {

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

bool HasString(unsigned id) { return Find(id) != nullptr; }

} // namespace platform
