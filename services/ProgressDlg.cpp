/*
 * Implements the state that a worker thread and its polling dialog share: position and flags are
 * atomics, while the status and time texts sit behind one mutex. A tick measures the time since
 * construction, estimates the rest from the position and copies everything into a TickView. The
 * dialog can then draw from that copy without holding a lock.
 */
#include "services/ProgressDlg.h"

#include <cstdio>

// The waiting, which needs the event loop, is in ProgressEventLoop.cpp.

// --- CProgressDlg --------------------------------------------------------------------------------------

CProgressDlg::CProgressDlg()
    : remaining_(FormatDuration(0)), total_(FormatDuration(0)), start_(std::chrono::steady_clock::now()) {}

CProgressDlg::~CProgressDlg() = default;

std::string CProgressDlg::GetStatusText() const {
    std::lock_guard lock(textMutex_);
    return status_;
}

void CProgressDlg::SetStatus(const std::string& text) {
    std::lock_guard lock(textMutex_);
    status_ = text;
}

void CProgressDlg::MarkDone() {
    done_.store(true);
}

long long CProgressDlg::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

// Hours are not wrapped at 24 and may grow past two digits: 360000 seconds give 100:00:00.
std::string CProgressDlg::FormatDuration(unsigned long long seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    return text;
}

CProgressDlg::TickView CProgressDlg::TimesFor(double position, long long elapsedMs) {
    TickView view;
    const double clamped = position < 0.0 ? 0.0 : (position > 1.0 ? 1.0 : position);
    view.bar = static_cast<int>(clamped * kBarRange);
    const unsigned long long elapsed = elapsedMs > 0 ? static_cast<unsigned long long>(elapsedMs) / 1000 : 0;
    view.elapsed = FormatDuration(elapsed);
    std::lock_guard lock(textMutex_);
    // Extrapolates linearly: 30 seconds at position 0.25 give a total of 120 and 90 remaining. At
    // or below the threshold the previous texts stay.
    if (position > kMinPositionForEstimate) {
        const auto total = static_cast<unsigned long long>(static_cast<double>(elapsed) / position);
        total_ = FormatDuration(total);
        // A position above 1 makes the total smaller than the elapsed time, and the unsigned
        // subtraction would wrap.
        remaining_ = FormatDuration(total > elapsed ? total - elapsed : 0);
    }
    view.remaining = remaining_;
    view.total = total_;
    view.status = status_;
    return view;
}

CProgressDlg::TickView CProgressDlg::TickAt(long long elapsedMs) {
    TickView view = TimesFor(GetPosition(), elapsedMs);
    view.done = IsDone();
    return view;
}

CProgressDlg::TickView CProgressDlg::Tick() {
    return TickAt(ElapsedMs());
}
