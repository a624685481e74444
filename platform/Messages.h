#pragma once
// Window-style messages: (message, wParam, lParam) posted to a registered target and delivered later on the
// thread that owns the target, in posting order. A target is addressed by a handle, so a message posted to
// a target that has gone away is dropped rather than delivered to freed memory.
#include <cstdint>
#include <functional>

namespace platform {

using TargetHandle = uint32_t; // 0 is no target
using WParam = uintptr_t;
using LParam = intptr_t;

struct Message {
    unsigned id = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

class MessageTarget {
public:
    virtual ~MessageTarget();
    // Returns the result a synchronous sender sees.
    virtual LParam HandleMessage(const Message& msg) = 0;

    // Registers with the calling thread (which must run a Qt event loop to receive posted messages).
    TargetHandle Handle();

private:
    TargetHandle handle_ = 0;
};

// Queues a message for `target`; false when the handle names no live target. Callable from any thread.
bool PostMessage(TargetHandle target, unsigned id, WParam wParam = 0, LParam lParam = 0);
// Delivers at once on the calling thread when it owns the target, otherwise waits for the owning thread
// to handle it. Returns the handler's result, or 0 when the target is gone.
LParam SendMessage(TargetHandle target, unsigned id, WParam wParam = 0, LParam lParam = 0);
bool IsTargetAlive(TargetHandle target);

} // namespace platform
