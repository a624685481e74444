#pragma once
// A list that is empty for nearly every object holding it (a stem's slurs, an event's syllables): one
// pointer while empty, the vector only while it has entries. A large score holds one for each of hundreds of
// thousands of objects, where a vector would take three words each.
#include <cstddef>
#include <memory>
#include <vector>

template <class T> class CRareList {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    CRareList() = default;
    CRareList(const CRareList& other) { *this = other; }
    CRareList(CRareList&& other) noexcept = default;
    CRareList& operator=(const CRareList& other) {
        if (this != &other)
            items_ = other.empty() ? nullptr : std::make_unique<std::vector<T>>(*other.items_);
        return *this;
    }
    CRareList& operator=(CRareList&& other) noexcept = default;

    // What readers of the list as a vector see.
    operator const std::vector<T>&() const& { return items_ ? *items_ : None(); }
    // Taking the list leaves it empty.
    operator std::vector<T>() && {
        std::vector<T> taken = items_ ? std::move(*items_) : std::vector<T>();
        items_.reset();
        return taken;
    }

    size_t size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    T* begin() { return items_ ? items_->data() : nullptr; }
    T* end() { return items_ ? items_->data() + items_->size() : nullptr; }
    const T* begin() const { return items_ ? items_->data() : nullptr; }
    const T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
    T& operator[](size_t i) { return (*items_)[i]; }
    const T& operator[](size_t i) const { return (*items_)[i]; }
    T& back() { return items_->back(); }
    const T& back() const { return items_->back(); }

    void push_back(const T& item) { Items().push_back(item); }
    void push_back(T&& item) { Items().push_back(std::move(item)); }
    void pop_back() {
        items_->pop_back();
        DropIfEmpty();
    }
    T* erase(T* first, T* last) {
        const auto from = first - begin();
        items_->erase(items_->begin() + from, items_->begin() + (last - begin()));
        DropIfEmpty();
        return begin() + from;
    }
    T* erase(T* at) { return erase(at, at + 1); }
    void resize(size_t n) {
        if (n == 0) {
            clear();
            return;
        }
        Items().resize(n);
    }
    void clear() { items_.reset(); }

private:
    static const std::vector<T>& None() {
        static const std::vector<T> none;
        return none;
    }
    std::vector<T>& Items() {
        if (!items_)
            items_ = std::make_unique<std::vector<T>>();
        return *items_;
    }
    void DropIfEmpty() {
        if (items_ && items_->empty())
            items_.reset();
    }

    std::unique_ptr<std::vector<T>> items_;
};
