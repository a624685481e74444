#pragma once
// The program's texts by numeric id, compiled in from resources/strings.tsv.
#include <initializer_list>
#include <string>
#include <string_view>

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

// `pattern` with "%1" to "%9" replaced by the arguments (the table's one placeholder style); a
// placeholder without an argument is left as it is, and inserted texts are not searched again.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);
// The text of string `id` formatted the same way.
std::string FormatString(unsigned id, std::initializer_list<std::string_view> args);

} // namespace platform
