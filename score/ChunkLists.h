#pragma once
// Short-lived lists of selected chunks of one kind, on one staff, in musical order: what an editing
// command needs to span a symbol over a selection. They point at the chunks and own nothing.
#include <climits>
#include <cstdint>
#include <list>
#include <vector>

class CChunk;
class CMeasure;
class CStaff;
class CVerticalEventChunk;

class CChunkListManager {
public:
    virtual ~CChunkListManager() = default;
    // Appends every chunk of the kind's tags from the selection, in its order; returns how many.
    virtual int Collect(const std::vector<CChunk*>& selection) = 0;
    // Keeps, in order, the entries whose measure belongs to the staff; returns how many stayed.
    virtual int FilterByStaff(const CStaff* staff) = 0;
    // Stable: entries with equal keys keep their order.
    virtual void Sort() = 0;

    CChunk* GetFirst() const { return list_.empty() ? nullptr : list_.front(); }
    CChunk* GetLast() const { return list_.empty() ? nullptr : list_.back(); }
    int GetCount() const { return static_cast<int>(list_.size()); }
    const std::list<CChunk*>& List() const { return list_; }

protected:
    int CollectTags(const std::vector<CChunk*>& selection, const std::vector<uint32_t>& tags);
    // Keeps the entries `keep` accepts; returns how many stayed.
    template <class Keep> int KeepIf(Keep keep) {
        std::list<CChunk*> copy;
        copy.swap(list_);
        for (CChunk* c : copy)
            if (keep(c))
                list_.push_back(c);
        return GetCount();
    }

    std::list<CChunk*> list_;
};

// Rests and stems, by system and then event position.
class CDurationChunkListManager : public CChunkListManager {
public:
    int Collect(const std::vector<CChunk*>& selection) override;
    int FilterByStaff(const CStaff* staff) override;
    void Sort() override;
    // The largest top (from 0) and the smallest bottom (from INT_MAX) of the listed chunks' events.
    int32_t GetHighestTop() const;
    int32_t GetLowestBottom() const;
};

// Stems only, in the same order.
class CStemListManager : public CDurationChunkListManager {
public:
    int Collect(const std::vector<CChunk*>& selection) override;
};

// Vertical events, by system and position.
class CVeListManager : public CChunkListManager {
public:
    int Collect(const std::vector<CChunk*>& selection) override;
    int FilterByStaff(const CStaff* staff) override;
    void Sort() override;
    int32_t GetHighestTop() const;
    int32_t GetLowestBottom() const;
};

// Noteheads, by system, event position and then height (lower first).
class CNoteChunkListManager : public CChunkListManager {
public:
    int Collect(const std::vector<CChunk*>& selection) override;
    int FilterByStaff(const CStaff* staff) override;
    void Sort() override;
    // Keeps only the noteheads of the event's stems; returns how many stayed.
    int FilterByEvent(const CVerticalEventChunk* event);
    // INT_MAX and 0 for an empty list.
    void GetHeightRange(int32_t& lowest, int32_t& highest) const;
};
