/*
 * Passes timer records from a writer to a reader through a fixed ring. Put fills the slot at head
 * and then publishes it by advancing head; Peek and Take copy the slot at tail, and Take then
 * advances tail to give the slot back. Both indexes count on without being reduced, so their
 * difference is the number of unread records.
 */
#include "timerlib/CircularBuffer.h"

BvTimerBuffer::BvTimerBuffer(uint32_t capacity) : capacity(capacity), ring(new Slot[capacity]) {
    for (uint32_t i = 0; i < capacity; ++i)
        for (auto& f : ring[i].fields)
            f.store(0, std::memory_order_relaxed);
}

bool BvTimerBuffer::IsFull() const {
    return head.load(std::memory_order_acquire) - tail.load(std::memory_order_acquire) >= capacity;
}

bool BvTimerBuffer::IsEmpty() const {
    return head.load(std::memory_order_acquire) == tail.load(std::memory_order_acquire);
}

bool BvTimerBuffer::Put(const BvTimerRecord& r) {
    uint32_t h = head.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right when head wraps: head 2 and tail 0xFFFFFFFE still give 4
    // unread.
    if (h - tail.load(std::memory_order_acquire) >= capacity)
        return false;
    Slot& s = ring[h % capacity];
    s.fields[0].store(r.time, std::memory_order_relaxed);
    s.fields[1].store(r.message, std::memory_order_relaxed);
    s.fields[2].store(r.message2, std::memory_order_relaxed);
    s.fields[3].store(r.cookie, std::memory_order_relaxed);
    s.fields[4].store(r.extra, std::memory_order_relaxed);
    lastPutTime.store(int32_t(r.time), std::memory_order_relaxed);
    // The release store comes last, so a reader that acquires the new head also sees the fields
    // stored above.
    head.store(h + 1, std::memory_order_release);
    return true;
}

void BvTimerBuffer::Clear() {
    // Unread records are dropped without touching their slots; lastPutTime keeps its value.
    tail.store(head.load(std::memory_order_relaxed), std::memory_order_release);
}

void BvTimerBuffer::Load(const Slot& s, BvTimerRecord& out) {
    out.time = s.fields[0].load(std::memory_order_relaxed);
    out.message = s.fields[1].load(std::memory_order_relaxed);
    out.message2 = s.fields[2].load(std::memory_order_relaxed);
    out.cookie = s.fields[3].load(std::memory_order_relaxed);
    out.extra = s.fields[4].load(std::memory_order_relaxed);
}

bool BvTimerBuffer::LastPut(BvTimerRecord& out) const {
    uint32_t h = head.load(std::memory_order_acquire);
    if (h == tail.load(std::memory_order_acquire))
        return false;
    // Only the writer moves head, so on its thread this slot cannot be overwritten during the
    // copy.
    Load(ring[(h - 1) % capacity], out);
    return true;
}

bool BvTimerBuffer::Peek(BvTimerRecord& out) const {
    for (;;) {
        uint32_t t = tail.load(std::memory_order_acquire);
        if (t == head.load(std::memory_order_acquire))
            return false;
        Load(ring[t % capacity], out);
        // A Clear or a Take in between makes the copy stale: look again.
        if (tail.load(std::memory_order_acquire) == t)
            return true;
    }
}

bool BvTimerBuffer::Take(BvTimerRecord& out) {
    for (;;) {
        uint32_t t = tail.load(std::memory_order_acquire);
        if (t == head.load(std::memory_order_acquire))
            return false;
        Load(ring[t % capacity], out);
        // The copy must come first, since advancing tail lets Put reuse the slot.
        if (tail.compare_exchange_strong(t, t + 1, std::memory_order_acq_rel))
            return true;
    }
}
