/*
 * Parsing happens once, in the constructor, which walks the text line by line and files each pair
 * under the section last opened; the queries then only search the finished map. Section and key
 * names pass through the same lowering when stored and when looked up, which is what makes lookups
 * independent of case.
 */
#include "platform/IniText.h"

namespace platform {

namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Changes ASCII letters only, so bytes of any other encoding pass through unaltered.
std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

IniText::IniText(const std::string& text) {
    std::map<std::string, std::string>* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // For "[Main]" close is 5, so four characters from index 1 are taken; without a "]"
            // the rest of the line is the name.
            const std::string name =
                Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            current = &sections_[name];
            continue;
        }
        const auto eq = line.find('=');
        if (!current || eq == std::string::npos)
            continue;
        const std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        // Blanks inside the quotes survive, because trimming came before the quotes are removed.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.size() > kMaxValueLength)
            value.resize(kMaxValueLength);
        // emplace keeps the first value when a key is repeated, also across repeated sections of
        // one name.
        current->emplace(key, value);
    }
}

std::string IniText::Value(const std::string& section, const std::string& key) const {
    const auto s = sections_.find(Lower(section));
    if (s == sections_.end())
        return {};
    const auto v = s->second.find(Lower(key));
    return v == s->second.end() ? std::string() : v->second;
}

bool IniText::HasSection(const std::string& section) const {
    return sections_.count(Lower(section)) != 0;
}

} // namespace platform
