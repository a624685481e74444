#pragma once
// Whole-file saves that never leave a half-written file in place of a good one: the bytes go to a
// temporary file beside the target, which replaces it only once everything was written.
#include <cstddef>
#include <string>

namespace platform {

// False when the folder cannot take the file or any write fails; the old file is then untouched.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);
inline bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}

} // namespace platform
