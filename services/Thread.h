#pragma once
// A worker thread whose body is the virtual Execute. The owner waits for the thread (Wait) and then
// deletes the object, unless auto-delete is switched on before Start, in which case the object deletes
// itself when Execute returns.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <pthread.h>

class CThread {
public:
    CThread();
    // Waits for a thread that does not delete itself; a subclass should Wait in its own destructor, since
    // its part of the object is gone by the time this one runs.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Creates the thread (held before Execute when `suspended`, until Resume); `stackSize` 0 takes the
    // default. False when the thread could not be created or was started already.
    bool Start(bool suspended = false, std::size_t stackSize = 0);
    // Lets a thread started suspended run.
    void Resume();
    // Waits until the thread has ended (not for auto-delete threads).
    void Wait();

    void SetAutoDelete(bool on) { autoDelete_ = on; }
    bool IsAutoDelete() const { return autoDelete_; }

    // Exit code of the thread function: 1 without an object, 0 after Execute.
    static int ThreadFunction(CThread* thread);

protected:
    // The thread's body; the value returned is not used.
    virtual int Execute() = 0;

private:
    static void* Entry(void* self);

    pthread_t handle_{};
    bool started_ = false;
    bool joined_ = false;
    bool autoDelete_ = false;
    std::mutex mutex_;
    std::condition_variable resumed_;
    bool suspended_ = false;
};
