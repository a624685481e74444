#pragma once
// Strings are UTF-8 inside the program; files written in the Windows "ANSI" code page hold Windows-1252.
#include <string>
#include <string_view>

namespace platform {

// Windows-1252 bytes to UTF-8. Bytes that code page leaves undefined map to the same-numbered C1 code point.
std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 to Windows-1252. Characters the code page cannot hold, and malformed UTF-8, become '?'.
std::string Utf8ToAnsi(std::string_view utf8);

} // namespace platform
