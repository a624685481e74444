#pragma once
// While one of these lives on a thread, pagination there stops once the line that holds the given system
// (an index) is on its page: the pages after it are left out. For a change made line after line that
// reads, after each step, only where the next line starts; its last step paginates in full.
class CPaginationStop {
public:
    explicit CPaginationStop(int systemIndex);
    ~CPaginationStop();
    CPaginationStop(const CPaginationStop&) = delete;
    CPaginationStop& operator=(const CPaginationStop&) = delete;

    // The system index pagination stops after, or -1 without one.
    static int Current();

private:
    int outer_;
};
