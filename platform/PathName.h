#pragma once
// The parts of a file path by plain text rules: either separator ('/' or '\') ends a folder, since
// paths stored by older files use '\'.
#include <string>

namespace platform {

// The part of `path` after its last separator; the whole path when it holds none.
inline std::string FileNameOf(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The extension of the path's last element from its last dot (".zaz"); empty when it has none.
inline std::string ExtensionOf(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return {};
    return path.substr(dot);
}

} // namespace platform
