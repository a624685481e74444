#pragma once
// Text in a fixed-size char field of a binary record: Windows-1252 bytes up to the first NUL. The field's
// last byte is kept for the terminator the program relies on, so at most N - 1 bytes are text.
#include "platform/TextCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

template <size_t N> std::string_view FixedTextBytes(const std::array<char, N>& field) {
    return std::string_view(field.data(), strnlen(field.data(), N - 1));
}
template <size_t N> std::string FixedText(const std::array<char, N>& field) {
    return AnsiToUtf8(FixedTextBytes(field));
}
// Stores `ansi` cut to the field and clears the rest of it.
template <size_t N> void SetFixedTextBytes(std::array<char, N>& field, std::string_view ansi) {
    field.fill('\0');
    std::memcpy(field.data(), ansi.data(), std::min(ansi.size(), N - 1));
}
template <size_t N> void SetFixedText(std::array<char, N>& field, const std::string& utf8) {
    SetFixedTextBytes(field, Utf8ToAnsi(utf8));
}
// Puts a terminator in the last byte when the field has none, so that no reader runs past it.
template <size_t N> void TerminateFixedText(std::array<char, N>& field) {
    if (std::memchr(field.data(), '\0', N) == nullptr)
        field[N - 1] = '\0';
}

} // namespace platform
