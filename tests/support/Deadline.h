#pragma once
// A watchdog for tests that feed hostile input to a reader: when the work has not ended by the deadline,
// the run stops with a message naming it, instead of waiting on the test runner's own timeout. The
// deadline is far above the work's real time, so that a slow machine never trips it: it catches hangs,
// it does not measure speed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace bvtest {

inline constexpr std::chrono::seconds kHangDeadline{60};

template <class Work> void WithinDeadline(const std::string& what, Work&& work) {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, kHangDeadline, [&] { return done; })) {
            std::fprintf(stderr, "%s: still running after %lld s, taken as a hang\n", what.c_str(),
                         static_cast<long long>(kHangDeadline.count()));
            std::abort();
        }
    });
    work();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
}

} // namespace bvtest
