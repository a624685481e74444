#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

// While one of these lives on a thread, the part's lines are being changed one step at a time from the front,
// and a pagination there serves the next step only: it stops once the line that holds the stop system is on
// its page (the pages after it are left out), and it starts again at the first line that read a system
// changed since the pagination before it, keeping the lines and pages ahead of that line as they were. So a
// change made line after line costs the lines it touches, not the whole part at each step. Its owner
// paginates in full, without one, once the steps are done.
class CPaginationStop {
public:
    // Where a line began on its page, and the last system its break, or any break before it, read.
    struct TLineMark {
        size_t firstSystem = 0;
        int lastSystemRead = INT_MAX;
        size_t pageCount = 0;
        size_t blockCount = 0;
        int32_t usedHeight = 0;
    };

    explicit CPaginationStop(int systemIndex);
    ~CPaginationStop();
    CPaginationStop(const CPaginationStop&) = delete;
    CPaginationStop& operator=(const CPaginationStop&) = delete;

    // The system index the next pagination stops after, or -1 for none.
    void StopAfter(int systemIndex) { stopAfter_ = systemIndex; }
    int GetStopAfter() const { return stopAfter_; }
    // The systems from this index on have changed since the last pagination.
    void Changed(int systemIndex);

    // The one living on this thread, or null.
    static CPaginationStop* Current();

    // For the pagination: the marks of the last pagination of `pages`, with the index of the first line that
    // read a changed system, or -1 when the pagination must start on the first page. `Record` begins a new
    // list for `pages`.
    std::vector<TLineMark>& Marks() { return marks_; }
    int FirstLineToRedo(const void* pages, size_t systemCount) const;
    void Record(const void* pages, size_t systemCount);

private:
    CPaginationStop* outer_;
    int stopAfter_;
    int changedFrom_ = 0;
    const void* pages_ = nullptr;
    size_t systemCount_ = 0;
    std::vector<TLineMark> marks_;
};
