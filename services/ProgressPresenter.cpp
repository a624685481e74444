/*
 * Keeps one process-wide presenter pointer, atomic so that threads can set and read it unlocked.
 */
#include "services/ProgressPresenter.h"

#include <atomic>

namespace {
std::atomic<ProgressPresenter*> gPresenter{nullptr};
} // namespace

void SetProgressPresenter(ProgressPresenter* presenter) {
    gPresenter.store(presenter);
}
ProgressPresenter* GetProgressPresenter() {
    return gPresenter.load();
}
