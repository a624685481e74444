#pragma once
// The ids an object read from its record, kept until the load links them: a few rows of ids per object.
// A load reads an object for every chunk of the score, so the rows of its objects lie side by side in the
// load's own store and take heap memory of their own only for a long row (a measure's chunks, a staff's
// measures); otherwise each object would cost two or three allocations before it is linked.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

// One row of ids, with the vector operations the readers and linkers use.
class CLinkRow {
public:
    using value_type = int32_t;
    using size_type = size_t;
    using iterator = int32_t*;
    using const_iterator = const int32_t*;

    // The widest short row: a vertical event's four voices and its arpeggio, a notehead's links.
    static constexpr uint32_t kInlineIds = 6;

    CLinkRow() noexcept {}
    CLinkRow(std::initializer_list<int32_t> ids) { assign(ids.begin(), ids.end()); }
    CLinkRow(const CLinkRow& other) { assign(other.begin(), other.end()); }
    CLinkRow(CLinkRow&& other) noexcept { TakeFrom(other); }
    CLinkRow& operator=(const CLinkRow& other) {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    CLinkRow& operator=(CLinkRow&& other) noexcept {
        if (this != &other) {
            Release();
            TakeFrom(other);
        }
        return *this;
    }
    CLinkRow& operator=(std::initializer_list<int32_t> ids) {
        assign(ids.begin(), ids.end());
        return *this;
    }
    ~CLinkRow() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int32_t* data() { return OnHeap() ? heap_ : inline_; }
    const int32_t* data() const { return OnHeap() ? heap_ : inline_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    int32_t& operator[](size_t i) { return data()[i]; }
    int32_t operator[](size_t i) const { return data()[i]; }
    int32_t& at(size_t i) {
        if (i >= size_)
            throw std::out_of_range("link row");
        return data()[i];
    }
    int32_t& back() { return data()[size_ - 1]; }
    int32_t back() const { return data()[size_ - 1]; }

    void clear() { size_ = 0; }
    void reserve(size_t n) {
        if (n <= capacity_)
            return;
        if (n > UINT32_MAX)
            throw std::length_error("link row");
        auto* grown = new int32_t[n];
        // size_ < n always; the bound is spelled out for the compiler's array-bounds check.
        std::copy_n(data(), std::min<size_t>(size_, n), grown);
        if (OnHeap())
            delete[] heap_;
        heap_ = grown;
        capacity_ = static_cast<uint32_t>(n);
    }
    void resize(size_t n, int32_t value = 0) {
        reserve(n);
        if (n > size_)
            std::fill(data() + size_, data() + n, value);
        size_ = static_cast<uint32_t>(n);
    }
    // n ids whose values the caller writes next, every one of them.
    int32_t* ResizeForOverwrite(size_t n) {
        reserve(n);
        size_ = static_cast<uint32_t>(n);
        return data();
    }
    void assign(size_t n, int32_t value) {
        size_ = 0;
        resize(n, value);
    }
    void assign(const int32_t* first, const int32_t* last) {
        const auto n = static_cast<size_t>(last - first);
        size_ = 0;
        reserve(n);
        std::copy(first, last, data());
        size_ = static_cast<uint32_t>(n);
    }
    void push_back(int32_t id) {
        if (size_ == capacity_)
            reserve(size_t{capacity_} * 2);
        data()[size_++] = id;
    }

    friend bool operator==(const CLinkRow& a, const CLinkRow& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool OnHeap() const { return capacity_ > kInlineIds; }
    void Release() {
        if (OnHeap())
            delete[] heap_;
        capacity_ = kInlineIds;
        size_ = 0;
    }
    void TakeFrom(CLinkRow& other) noexcept {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.OnHeap())
            heap_ = other.heap_;
        else
            std::copy(other.inline_, other.inline_ + size_, inline_);
        other.capacity_ = kInlineIds;
        other.size_ = 0;
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = kInlineIds;
    // The ids themselves while they fit, the heap block once the row outgrew them.
    union {
        int32_t* heap_ = nullptr;
        int32_t inline_[kInlineIds];
    };
};

// The rows of one object. Every kind reads at most kMaxRows rows; a kind needing more raises the bound.
class CPendingLinks {
public:
    static constexpr size_t kMaxRows = 4;
    using value_type = CLinkRow;
    using iterator = CLinkRow*;
    using const_iterator = const CLinkRow*;

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    iterator begin() { return rows_.data(); }
    iterator end() { return rows_.data() + count_; }
    const_iterator begin() const { return rows_.data(); }
    const_iterator end() const { return rows_.data() + count_; }
    CLinkRow& operator[](size_t i) { return rows_[i]; }
    const CLinkRow& operator[](size_t i) const { return rows_[i]; }
    CLinkRow& at(size_t i) {
        if (i >= count_)
            throw std::out_of_range("pending link rows");
        return rows_[i];
    }
    const CLinkRow& at(size_t i) const {
        if (i >= count_)
            throw std::out_of_range("pending link rows");
        return rows_[i];
    }

    // Rows beyond the new size are emptied, as if destroyed; new rows are empty.
    void resize(size_t n) {
        if (n > kMaxRows)
            throw std::length_error("pending link rows");
        for (size_t i = n; i < count_; ++i)
            rows_[i].clear();
        count_ = n;
    }
    void assign(size_t n, const CLinkRow& row) {
        if (row.empty()) {
            resize(0);
            resize(n);
            return;
        }
        const CLinkRow value = row; // may be one of these rows
        resize(0);
        resize(n);
        for (size_t i = 0; i < n; ++i)
            rows_[i] = value;
    }
    void clear() { resize(0); }

private:
    // The count first: it shares the object's first cache line with the kind and id.
    size_t count_ = 0;
    std::array<CLinkRow, kMaxRows> rows_;
};

// One row read only: a CLinkRow's ids, or a row packed in a load's store.
class CLinkRowView {
public:
    using value_type = int32_t;
    using const_iterator = const int32_t*;
    using iterator = const int32_t*;

    CLinkRowView() = default;
    CLinkRowView(const int32_t* ids, size_t size) : ids_(ids), size_(size) {}
    // NOLINTNEXTLINE(google-explicit-constructor): a row is read the same either way.
    CLinkRowView(const CLinkRow& row) : ids_(row.data()), size_(row.size()) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const int32_t* data() const { return ids_; }
    const int32_t* begin() const { return ids_; }
    const int32_t* end() const { return ids_ + size_; }
    int32_t operator[](size_t i) const { return ids_[i]; }
    int32_t back() const { return ids_[size_ - 1]; }

    friend bool operator==(CLinkRowView a, CLinkRowView b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const int32_t* ids_ = nullptr;
    size_t size_ = 0;
};

// The rows of one object read only: its own rows, or the rows its load packed once they were read.
class CLinkRowsView {
public:
    class Iterator {
    public:
        Iterator(const CLinkRowsView* rows, size_t i) : rows_(rows), i_(i) {}
        CLinkRowView operator*() const { return (*rows_)[i_]; }
        Iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i_ != other.i_; }
        bool operator==(const Iterator& other) const { return i_ == other.i_; }

    private:
        const CLinkRowsView* rows_;
        size_t i_;
    };
    using value_type = CLinkRowView;
    using const_iterator = Iterator;

    // Packed rows begin with one head word: the row count in its low bits, and either every row's length
    // in the bits above (rows of up to kShortRowIds ids, nearly all of a load's) or a flag saying that the
    // lengths follow, a word each. The ids come after, one row after another. A load packs a row or two per
    // object and as many ids, so a word per length would be a third of the store.
    static constexpr uint32_t kCountBits = 3;
    static constexpr uint32_t kLongFlag = uint32_t{1} << kCountBits;
    static constexpr uint32_t kLengthBits = 7;
    static constexpr uint32_t kShortRowIds = (uint32_t{1} << kLengthBits) - 1;
    static constexpr uint32_t kLengthShift = kCountBits + 1;
    static_assert(kLengthShift + 4 * kLengthBits <= 32, "four short lengths fit the head word");

    CLinkRowsView() = default;
    // NOLINTNEXTLINE(google-explicit-constructor)
    CLinkRowsView(const CPendingLinks& rows) : rows_(&rows) {}
    explicit CLinkRowsView(const int32_t* packed) : packed_(packed) {}

    size_t size() const {
        if (rows_)
            return rows_->size();
        return packed_ ? Head() & (kLongFlag - 1) : 0;
    }
    bool empty() const { return size() == 0; }
    CLinkRowView operator[](size_t i) const {
        if (rows_)
            return (*rows_)[i];
        const int32_t* ids = FirstId();
        for (size_t k = 0; k < i; ++k)
            ids += Length(k);
        return {ids, Length(i)};
    }
    CLinkRowView at(size_t i) const {
        if (i >= size())
            throw std::out_of_range("pending link rows");
        return (*this)[i];
    }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    // Calls fn(id) for every id, row after row: packed rows lie one after another, so a load's linking
    // walks them straight through.
    template <class Fn> void ForEachId(Fn&& fn) const {
        if (rows_) {
            for (const CLinkRow& row : *rows_)
                for (const int32_t id : row)
                    fn(id);
            return;
        }
        if (!packed_)
            return;
        const size_t total = IdCount();
        const int32_t* ids = FirstId();
        for (size_t i = 0; i < total; ++i)
            fn(ids[i]);
    }

    // The words packed rows take (the head, any lengths, the ids).
    size_t PackedWords() const { return static_cast<size_t>(FirstId() - packed_) + IdCount(); }

private:
    uint32_t Head() const { return static_cast<uint32_t>(packed_[0]); }
    size_t Length(size_t k) const {
        const uint32_t head = Head();
        if (head & kLongFlag)
            return static_cast<uint32_t>(packed_[1 + k]);
        return (head >> (kLengthShift + k * kLengthBits)) & kShortRowIds;
    }
    const int32_t* FirstId() const {
        const uint32_t head = Head();
        return packed_ + 1 + ((head & kLongFlag) ? head & (kLongFlag - 1) : 0);
    }
    size_t IdCount() const {
        const uint32_t head = Head();
        const size_t count = head & (kLongFlag - 1);
        size_t total = 0;
        if (head & kLongFlag) {
            for (size_t k = 0; k < count; ++k)
                total += static_cast<uint32_t>(packed_[1 + k]);
            return total;
        }
        // Lengths beyond the count are zero.
        for (uint32_t bits = head >> kLengthShift; bits != 0; bits >>= kLengthBits)
            total += bits & kShortRowIds;
        return total;
    }

    const CPendingLinks* rows_ = nullptr;
    const int32_t* packed_ = nullptr;
};

class CScoreObject;

// The rows of one object and the object they belong to (null once the object is gone, and always null for
// rows an object holds on its own).
struct CPendingLinkSlot {
    CPendingLinks links;
    CScoreObject* owner = nullptr;
};

// The rows of one load's objects, kept beside the objects rather than inside them: only the load reads
// them, so an object made by editing or by a conversion does not carry them, and they go, all at once, when
// the load is done with them. Slots are handed out from blocks, so a large load does not allocate per
// object.
// Packed rows name no owner (a word pair per record would be a fifth of them): every object whose rows are
// packed is an entry that the store's list (CLoadedObjects) owns, and the list lets go of them for it, at
// the latest when it hands an entry over or destroys it.
class CPendingLinkStore {
public:
    CPendingLinkStore() = default;
    CPendingLinkStore(const CPendingLinkStore&) = delete;
    CPendingLinkStore& operator=(const CPendingLinkStore&) = delete;
    // Every owner of a slot still alive loses its rows.
    ~CPendingLinkStore() {
        DetachOwners();
        FreePacked();
    }
    // The same before the store goes, so that what comes after the load's last reader of rows (its layout)
    // is built in the memory the rows took rather than in fresh memory. The objects whose rows are packed
    // must have let go of them first (DropPacked). The store can be used again.
    void Release();

    // Empty rows for `owner`, which keeps the slot until it is destroyed or the store goes.
    CPendingLinkSlot* Take(CScoreObject* owner);
    // Once `owner` has read its record its rows no longer change: they are packed, one id after another,
    // and its slot goes to the next object read. Only the slot taken last is packed (a reader that read
    // another object meanwhile keeps its slot). A slot is 144 bytes, packed rows some 12.
    void Pack(CScoreObject& owner);
    // Rows never held in a slot, packed as Pack packs a slot's, for an object that holds no rows yet.
    void PackRows(CScoreObject& owner, const CLinkRowView* rows, size_t count);
    // The records are read: the last block's room beyond its rows (most of a huge page at worst) goes back
    // to the system before linking builds on top of it. Rows packed later still find room there. A block
    // of the heap keeps its room, at most a slab's worth, which the layout takes once the rows are gone.
    void TrimPacked() noexcept;
    // An object that leaves the list while its rows are packed: they become rows of a slot of this store,
    // read as before and gone with the store.
    void Unpack(CScoreObject& owner);
    // The object reads no rows after, if its rows are packed.
    static void DropPacked(CScoreObject& owner) noexcept;

    // The store of the load being read on this thread; null outside a load.
    static CPendingLinkStore* Current();

private:
    friend class CPendingLinkScope;
    void DetachOwners();
    // A block's slots are built together; 256 keep a block (37 kB) within the heap proper.
    static constexpr size_t kSlotsPerBlock = 256;
    std::vector<std::unique_ptr<CPendingLinkSlot[]>> blocks_;
    size_t usedInLast_ = kSlotsPerBlock;

    // Packed rows, each record as CLinkRowsView reads them. A record longer than a block has its own.
    // Each block is twice the last up to the largest, so that a small copy takes little. During a heap burst
    // (a large load) the blocks come from the heap, as the small-object pool's slabs then do, and no larger
    // than a slab: released, they are the memory the layout and its objects are built in, where fresh
    // memory would have been faulted in and added to the peak. Otherwise they are mappings of their own
    // (platform::MapBlock), which go back to the system when released; the largest lie on huge pages.
    static constexpr size_t kFirstPackedWords = size_t{16} << 10;
    static constexpr size_t kMaxPackedWords = size_t{512} << 10;
    static constexpr size_t kMaxBurstPackedWords = size_t{64} << 10;
    struct PackedBlock {
        int32_t* words = nullptr;
        size_t used = 0;
        size_t capacity = 0;
        bool inHeap = false;
    };
    int32_t* PackedRoom(size_t words);
    // The record of the rows, written in the packed room.
    int32_t* WritePacked(const CLinkRowView* rows, size_t count);
    void FreePacked();
    std::vector<PackedBlock> packed_;
    size_t nextPackedWords_ = kFirstPackedWords;
};

// Objects that ask for rows while the scope lasts take them from the store; nested scopes restore the
// store before them.
class CPendingLinkScope {
public:
    explicit CPendingLinkScope(CPendingLinkStore& store);
    ~CPendingLinkScope();
    CPendingLinkScope(const CPendingLinkScope&) = delete;
    CPendingLinkScope& operator=(const CPendingLinkScope&) = delete;

private:
    CPendingLinkStore* previous_;
};
