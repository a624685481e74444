#pragma once
// The text of an INI file read as the profile functions of old read one: "[section]" lines, "key=value"
// lines, ';' comment lines; section and key names compare without regard to case, blanks around names and
// values are dropped, one pair of double quotes around a value is removed, and a value is cut to
// kMaxValueLength bytes. Values stay in the file's own encoding.
#include <map>
#include <string>

namespace platform {

class IniText {
public:
    static constexpr size_t kMaxValueLength = 1023;

    explicit IniText(const std::string& text);

    // The value of `key` in `section`; empty when either is missing.
    std::string Value(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;

private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

} // namespace platform
