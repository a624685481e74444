#pragma once
// A list of pointers that is nearly always short (the slurs or the spans over a stem): its only entry is
// kept in place of the pointer to its entries, so that a list of one takes no block of its own. Two words,
// where a vector takes three and a heap block for its one entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

template <class T> class CShortList {
    static_assert(std::is_pointer_v<T>, "the entries are pointers");

public:
    CShortList() = default;
    CShortList(const CShortList&) = delete;
    CShortList& operator=(const CShortList&) = delete;
    ~CShortList() {
        if (OnHeap())
            delete[] items_;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T* begin() const { return OnHeap() ? items_ : &one_; }
    const T* end() const { return begin() + size_; }
    T operator[](std::size_t i) const { return begin()[i]; }
    T back() const { return begin()[size_ - 1]; }
    operator std::span<const T>() const { return {begin(), size_}; }

    void push_back(T item) {
        if (size_ == 0 && !OnHeap()) {
            one_ = item;
            size_ = 1;
            return;
        }
        if (size_ == Capacity())
            Grow();
        items_[size_++] = item;
    }
    // Removes every entry equal to `item`, keeping the order of the others.
    void Remove(T item) {
        T* first = const_cast<T*>(begin());
        size_ = uint32_t(std::remove(first, first + size_, item) - first);
    }

private:
    bool OnHeap() const { return capacity_ > 1; }
    uint32_t Capacity() const { return OnHeap() ? capacity_ : 1; }
    void Grow() {
        const uint32_t capacity = Capacity() * 2;
        T* items = new T[capacity];
        std::copy(begin(), end(), items);
        if (OnHeap())
            delete[] items_;
        items_ = items;
        capacity_ = capacity;
    }

    union {
        T one_ = nullptr;
        T* items_;
    };
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};
