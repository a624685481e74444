#pragma once
// A pool of layout and hit-testing records, handed out and taken back by index. Records live in one
// flat array that moves when the pool grows, so users keep indexes, never pointers, across a Take.
#include <cstddef>
#include <cstdint>
#include <vector>

template <class Record, class Pool> class CRecordPool {
public:
    // Records a pool starts with and grows by when it runs dry.
    static constexpr int32_t kGrowStep = 1000;

    explicit CRecordPool(int32_t initialCount = kGrowStep) { Grow(initialCount); }
    CRecordPool(const CRecordPool&) = delete;
    CRecordPool& operator=(const CRecordPool&) = delete;

    // Grows to n records; the new ones are free and taken highest index first. Nothing when n is below
    // the current count.
    void Grow(int32_t n) {
        if (n < count)
            return;
        records.resize(size_t(n));
        freeStack.resize(size_t(n));
        for (int32_t index = count; index < n; ++index)
            freeStack[size_t(top++)] = index;
        count = n;
    }

    // Pops a free record, initialised for this pool.
    int32_t Take() {
        if (top == 0)
            Grow(count + kGrowStep);
        int32_t index = freeStack[size_t(--top)];
        records[size_t(index)].Init(static_cast<Pool*>(this), index);
        return index;
    }

    // Clears the record through its own release and gives the index back. A record that is already
    // free is left alone, so that one index is never handed out twice.
    void Release(int32_t index) {
        if (!IsValid(index) || records[size_t(index)].pool != static_cast<Pool*>(this))
            return;
        records[size_t(index)].Release();
        records[size_t(index)].pool = nullptr;
        freeStack[size_t(top++)] = index;
    }

    bool IsValid(int32_t index) const { return index >= 0 && index < count; }
    Record& Get(int32_t index) { return records[size_t(index)]; }
    const Record& Get(int32_t index) const { return records[size_t(index)]; }
    Record* Find(int32_t index) { return IsValid(index) ? &records[size_t(index)] : nullptr; }
    int32_t GetCount() const { return count; }
    int32_t GetFreeCount() const { return top; }

private:
    std::vector<Record> records;
    // The free records' indexes; the valid entries are the first `top`.
    std::vector<int32_t> freeStack;
    int32_t count = 0;
    int32_t top = 0;
};
