/*
 * Delivers messages to targets through Qt's event system. A registry shared by all threads maps
 * each handle to a receiver object living on the thread that registered the target. Posting queues
 * an event for that receiver, while sending calls the handler directly or blocks on the owning
 * thread. Queued work carries the handle and looks it up again when it runs, so a target destroyed
 * in between is skipped.
 */
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(TargetHandle t, const Message& m) : QEvent(kMessageEvent), target(t), msg(m) {}
    TargetHandle target;
    Message msg;
};

// One receiver per target, living on the target's thread, so that Qt delivers there.
class Receiver : public QObject {
public:
    explicit Receiver(MessageTarget* t) : target(t) {}
    bool event(QEvent* e) override;
    MessageTarget* target;
};

// `mutex` guards both other fields; Find takes no lock itself, so callers hold it.
struct Registry {
    std::mutex mutex;
    TargetHandle next = 1;
    std::unordered_map<TargetHandle, Receiver*> live;

    Receiver* Find(TargetHandle h) {
        auto it = live.find(h);
        return it == live.end() ? nullptr : it->second;
    }
};

Registry& Reg() {
    static Registry r;
    return r;
}

bool Receiver::event(QEvent* e) {
    if (e->type() != kMessageEvent)
        return QObject::event(e);
    auto* me = static_cast<MessageEvent*>(e);
    MessageTarget* t = nullptr;
    {
        std::lock_guard lock(Reg().mutex);
        if (Receiver* r = Reg().Find(me->target))
            t = r->target;
    }
    // Called with the lock released: the mutex is not recursive, and a handler may itself post,
    // send or destroy a target.
    if (t)
        t->HandleMessage(me->msg);
    return true;
}

} // namespace

MessageTarget::~MessageTarget() {
    if (!handle_)
        return;
    Receiver* r = nullptr;
    {
        std::lock_guard lock(Reg().mutex);
        r = Reg().Find(handle_);
        Reg().live.erase(handle_);
    }
    // Events still queued for the receiver are discarded with it.
    if (r) {
        // A receiver belongs to its thread's event loop, so from another thread its deletion is
        // left to that loop.
        if (r->thread() == QThread::currentThread())
            delete r;
        else
            r->deleteLater();
    }
}

TargetHandle MessageTarget::Handle() {
    if (handle_)
        return handle_;
    auto* r = new Receiver(this);
    std::lock_guard lock(Reg().mutex);
    handle_ = Reg().next++;
    // The counter skips 0 when it wraps, since 0 means no target.
    if (Reg().next == 0)
        Reg().next = 1;
    Reg().live[handle_] = r;
    return handle_;
}

bool PostMessage(TargetHandle target, unsigned id, WParam wParam, LParam lParam) {
    std::lock_guard lock(Reg().mutex);
    Receiver* r = Reg().Find(target);
    if (!r)
        return false;
    // Posted under the lock: the destructor must take it to unregister the receiver before
    // deleting it, so `r` stays valid here. Qt takes ownership of the event.
    QCoreApplication::postEvent(r, new MessageEvent(target, Message{id, wParam, lParam}));
    return true;
}

LParam SendMessage(TargetHandle target, unsigned id, WParam wParam, LParam lParam) {
    Receiver* r = nullptr;
    {
        std::lock_guard lock(Reg().mutex);
        r = Reg().Find(target);
    }
    if (!r)
        return 0;
    Message msg{id, wParam, lParam};
    // A blocking queued call to the current thread would deadlock, so the handler is called
    // directly.
    if (r->thread() == QThread::currentThread())
        return r->target->HandleMessage(msg);
    LParam result = 0;
    // Capturing `result` by reference works because this call does not return until the lambda has
    // run; it stays 0 if the target is gone by then.
    QMetaObject::invokeMethod(
        r,
        [target, msg, &result] {
            MessageTarget* t = nullptr;
            {
                std::lock_guard lock(Reg().mutex);
                if (Receiver* rr = Reg().Find(target))
                    t = rr->target;
            }
            if (t)
                result = t->HandleMessage(msg);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

bool IsTargetAlive(TargetHandle target) {
    std::lock_guard lock(Reg().mutex);
    return Reg().Find(target) != nullptr;
}

} // namespace platform
