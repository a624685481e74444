#pragma once
// The cookies of play records. A record's fields are 32 bits wide, too narrow for a pointer on a 64-bit
// machine, so the program hands the library a 32-bit handle and keeps the entry it stands for here. The
// handle comes back with the records-taken message and finds the entry again, or nothing once released.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CTimerCookies {
public:
    // A new handle (never 0) for the entry.
    uint32_t Register(const void* entry);
    // The entry of a handle; null for 0, for a released or an unknown handle.
    const void* Find(uint32_t cookie) const;
    void Release(uint32_t cookie);
    void Clear();
    size_t GetCount() const { return entries.size(); }

private:
    std::unordered_map<uint32_t, const void*> entries;
    uint32_t next = 0;
};
