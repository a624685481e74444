#pragma once
// The program's texts by numeric id, compiled in from resources/strings.tsv.
#include <string>

namespace platform {

namespace detail {
struct StringEntry {
    unsigned id;
    const char* text; // UTF-8
    unsigned length;
};
extern const StringEntry kStringTable[];
extern const unsigned kStringTableSize;
} // namespace detail

// The text of string `id`, or an empty string when the table has none.
std::string LoadString(unsigned id);
bool HasString(unsigned id);

} // namespace platform
