/*
 * Keeps one process-wide word of request bits without a lock; a test with several bits succeeds
 * when any is set.
 */
#include "app/RequestFlags.h"

namespace app {

namespace {
uint32_t gRequests = 0;
} // namespace

uint32_t GetRequestFlags() {
    return gRequests;
}
void SetRequestFlags(uint32_t word) {
    gRequests = word;
}
bool TestRequest(uint32_t bits) {
    return (gRequests & bits) != 0;
}
void AddRequest(uint32_t bits) {
    gRequests |= bits;
}
void ClearRequest(uint32_t bits) {
    gRequests &= ~bits;
}

} // namespace app
