/*
 * Runs a subclass's Execute on a POSIX thread: Start creates it at Entry, which passes the object
 * to ThreadFunction, and that blocks while suspended_ is set before calling Execute.
 */
#include "services/Thread.h"

CThread::CThread() = default;

CThread::~CThread() {
    if (!autoDelete_)
        Wait();
}

bool CThread::Start(bool suspended, std::size_t stackSize) {
    if (started_)
        return false;
    {
        std::lock_guard lock(mutex_);
        suspended_ = suspended;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    if (stackSize > 0)
        pthread_attr_setstacksize(&attr, stackSize);
    // A self-deleting thread is never joined.
    const bool detach = autoDelete_;
    if (detach)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Set before creation, since an auto-delete thread may destroy the object before
    // pthread_create returns.
    started_ = true;
    const int rc = pthread_create(&handle_, &attr, &CThread::Entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        started_ = false;
        return false;
    }
    return true;
}

void CThread::Resume() {
    std::lock_guard lock(mutex_);
    suspended_ = false;
    resumed_.notify_all();
}

void CThread::Wait() {
    // A second join is undefined and a self-join could deadlock, so both return at once.
    if (!started_ || joined_ || autoDelete_ || pthread_equal(handle_, pthread_self()))
        return;
    Resume(); // a thread still held would never end
    pthread_join(handle_, nullptr);
    joined_ = true;
}

int CThread::ThreadFunction(CThread* thread) {
    if (!thread)
        return 1;
    {
        std::unique_lock lock(thread->mutex_);
        // The predicate honours a Resume that came before this wait and ignores spurious wakeups.
        thread->resumed_.wait(lock, [thread] { return !thread->suspended_; });
    }
    // Read before Execute, so a change made during the body has no effect here.
    const bool selfDelete = thread->autoDelete_;
    thread->Execute();
    if (selfDelete)
        delete thread;
    return 0;
}

void* CThread::Entry(void* self) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(ThreadFunction(static_cast<CThread*>(self))));
}
