#pragma once
// The accidental state of a staff in a measure: the alteration in effect (-2..+2) for each letter 0..6
// (C..B) in each octave 0..10. Key signatures fill it; vertical events carry it through the measure.
// Every event keeps two of them and the accidental pass copies both per event, so an entry is a byte.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

using CAccidentalTable = std::array<int8_t, 77>;

inline constexpr int kTableLetters = 7;
inline constexpr int kTableOctaves = 11;

// Letters and octaves wrap, so that every index stays inside the table.
inline size_t AccidentalTableIndex(int letter, int octave) {
    const int l = ((letter % kTableLetters) + kTableLetters) % kTableLetters;
    const int o = ((octave % kTableOctaves) + kTableOctaves) % kTableOctaves;
    return size_t(l + o * kTableLetters);
}

inline int32_t GetTableAlteration(const CAccidentalTable& table, int letter, int octave) {
    return table[AccidentalTableIndex(letter, octave)];
}

inline void SetTableAlteration(CAccidentalTable& table, int letter, int octave, int32_t value) {
    table[AccidentalTableIndex(letter, octave)] = static_cast<int8_t>(value);
}

inline void CopyAccidentalTable(CAccidentalTable& destination, const CAccidentalTable& source) {
    destination = source;
}

// A table an event keeps: most events change nothing, and the events of a measure mostly hold the same
// state, so they share one immutable copy (a large score's events would otherwise spend most of their
// memory on tables). Setting a table shares the copy last set on this thread when it is equal; all zeros
// take no copy at all. Copies may be released on another thread than the one that made them.
class CSharedAccidentalTable {
public:
    CSharedAccidentalTable() = default;
    CSharedAccidentalTable(const CSharedAccidentalTable& other) : block_(other.block_) { Retain(block_); }
    CSharedAccidentalTable& operator=(const CSharedAccidentalTable& other) {
        Retain(other.block_);
        Release(block_);
        block_ = other.block_;
        return *this;
    }
    ~CSharedAccidentalTable() { Release(block_); }

    const CAccidentalTable& Get() const { return block_ ? block_->table : Zeros(); }
    void Set(const CAccidentalTable& table);

private:
    struct Block {
        std::atomic<uint32_t> references{1};
        CAccidentalTable table{};
    };
    static const CAccidentalTable& Zeros();
    static void Retain(Block* block) {
        if (block)
            block->references.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(Block* block) {
        if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete block;
    }
    friend struct CLastAccidentalTable;

    Block* block_ = nullptr;
};
