#pragma once
// The owning list of a stem's noteheads. Nearly every stem of a score has one head, so that head is held in
// the list's one word, and only a chord takes a block (from the small-object pool). The list reads like the
// vector it replaces: contiguous, in order, with the same iteration, indexing, insert and erase; the heads
// are destroyed in order, first to last, when the list is cleared or goes.
//
// The word is the head's own pointer, or the block's address with the low bit set (heads and blocks are
// aligned, so a head's pointer never has it). The list holds no null head: a head moved out of a list of one
// leaves it empty.
#include "services/SmallPool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

template <class T> class CInlineOwnerList {
public:
    using value_type = std::unique_ptr<T>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    CInlineOwnerList() = default;
    CInlineOwnerList(const CInlineOwnerList&) = delete;
    CInlineOwnerList& operator=(const CInlineOwnerList&) = delete;
    CInlineOwnerList(CInlineOwnerList&& other) noexcept : word_(other.word_.release()) {}
    CInlineOwnerList& operator=(CInlineOwnerList&& other) noexcept {
        if (this != &other) {
            clear();
            word_.reset(other.word_.release());
        }
        return *this;
    }
    ~CInlineOwnerList() { clear(); }

    size_type size() const {
        if (const Block* block = GetBlock())
            return block->size;
        return word_ ? 1 : 0;
    }
    bool empty() const { return !word_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    value_type* data() {
        Block* block = GetBlock();
        return block ? block->Heads() : &word_;
    }
    const value_type* data() const {
        const Block* block = GetBlock();
        return block ? block->Heads() : &word_;
    }
    value_type& operator[](size_type i) { return data()[i]; }
    const value_type& operator[](size_type i) const { return data()[i]; }
    value_type& front() { return data()[0]; }
    const value_type& front() const { return data()[0]; }
    value_type& back() { return data()[size() - 1]; }
    const value_type& back() const { return data()[size() - 1]; }

    void push_back(value_type item) { insert(end(), std::move(item)); }
    // Takes ownership of the raw head, as the vector's emplace_back of a pointer does.
    value_type& emplace_back(T* item) {
        push_back(value_type(item));
        return back();
    }

    // Puts the item before `at` and returns where it stands; an empty item is not listed.
    iterator insert(const_iterator at, value_type item) {
        const size_type index = static_cast<size_type>(at - begin());
        if (!item)
            return begin() + index;
        const size_type count = size();
        if (count == 0) {
            word_ = std::move(item);
            return begin();
        }
        Block* block = GetBlock();
        if (block == nullptr || block->size == block->capacity)
            block = Grow(count + 1);
        value_type* heads = block->Heads();
        ::new (static_cast<void*>(heads + count)) value_type();
        for (size_type i = count; i > index; --i)
            heads[i] = std::move(heads[i - 1]);
        heads[index] = std::move(item);
        ++block->size;
        return heads + index;
    }

    // Destroys the head at `at` and returns the place after it. The slot may already be empty (its head
    // moved out).
    iterator erase(const_iterator at) {
        Block* block = GetBlock();
        if (block == nullptr) {
            word_.reset();
            return &word_;
        }
        value_type* heads = block->Heads();
        const size_type index = static_cast<size_type>(at - heads);
        heads[index].reset();
        for (size_type i = index + 1; i < block->size; ++i)
            heads[i - 1] = std::move(heads[i]);
        heads[--block->size].~value_type();
        if (block->size == 1) {
            // Back to the word: a chord reduced to one head gives its block back.
            T* last = heads[0].release();
            heads[0].~value_type();
            Free(block);
            (void)word_.release();
            word_.reset(last);
            return &word_ + index;
        }
        return heads + index;
    }

    void clear() {
        Block* block = GetBlock();
        if (block == nullptr) {
            word_.reset();
            return;
        }
        value_type* heads = block->Heads();
        for (uint32_t i = 0; i < block->size; ++i)
            heads[i].reset();
        for (uint32_t i = 0; i < block->size; ++i)
            heads[i].~value_type();
        Free(block);
        (void)word_.release();
    }

private:
    struct Block {
        uint32_t size;
        uint32_t capacity;
        // The room for the heads, to construct them in.
        void* Room() { return this + 1; }
        value_type* Heads() { return std::launder(reinterpret_cast<value_type*>(this + 1)); }
        const value_type* Heads() const {
            return std::launder(reinterpret_cast<const value_type*>(this + 1));
        }
    };
    static_assert(sizeof(Block) % alignof(value_type) == 0);
    static constexpr uintptr_t kBlockBit = 1;

    Block* GetBlock() const {
        const auto bits = reinterpret_cast<uintptr_t>(word_.get());
        return (bits & kBlockBit) != 0 ? reinterpret_cast<Block*>(bits & ~kBlockBit) : nullptr;
    }
    static size_type BlockBytes(size_type capacity) { return sizeof(Block) + capacity * sizeof(value_type); }
    static void Free(Block* block) {
        const size_type bytes = BlockBytes(block->capacity);
        block->~Block();
        smallpool::Release(block, bytes);
    }

    // A block with room for `needed` heads (the pool's size class filled), holding the heads listed so far.
    Block* Grow(size_type needed) {
        static_assert(alignof(T) > kBlockBit, "a head's pointer must leave the block bit clear");
        Block* old = GetBlock();
        size_type capacity = old ? std::max<size_type>(needed, 2 * old->capacity) : needed;
        const size_type bytes =
            (BlockBytes(capacity) + smallpool::kGrain - 1) / smallpool::kGrain * smallpool::kGrain;
        capacity = (bytes - sizeof(Block)) / sizeof(value_type);
        auto* block = ::new (smallpool::Allocate(bytes)) Block{0, static_cast<uint32_t>(capacity)};
        auto* heads = static_cast<value_type*>(block->Room());
        if (old == nullptr) {
            ::new (static_cast<void*>(heads)) value_type(word_.release());
            block->size = 1;
        } else {
            value_type* from = old->Heads();
            for (uint32_t i = 0; i < old->size; ++i) {
                ::new (static_cast<void*>(heads + i)) value_type(std::move(from[i]));
                from[i].~value_type();
            }
            block->size = old->size;
            old->size = 0;
            Free(old);
            (void)word_.release();
        }
        word_.reset(reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(block) | kBlockBit));
        return block;
    }

    // The single head, or the tagged block of a chord.
    value_type word_;
};
