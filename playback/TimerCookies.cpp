#include "playback/TimerCookies.h"

uint32_t CTimerCookies::Register(const void* entry) {
    // Handles are not reused until the counter wraps, so a late message cannot name a newer entry.
    do {
        ++next;
    } while (next == 0 || entries.count(next));
    entries[next] = entry;
    return next;
}

const void* CTimerCookies::Find(uint32_t cookie) const {
    auto it = entries.find(cookie);
    return it == entries.end() ? nullptr : it->second;
}

void CTimerCookies::Release(uint32_t cookie) {
    entries.erase(cookie);
}

void CTimerCookies::Clear() {
    entries.clear();
}
