#pragma once
// The base of every object of the score model: kind tag, id, selection flags, the MIDI link and, while a
// file is read, the links still to be resolved.
#include "score/PendingLinks.h"
#include "score/ScoreSyncObject.h"
#include "services/SmallPool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

class CDurationChunk;
class CMeasureChunk;
class CScoreObject;
class CZazReader;

// Objects of one load or copy, in file order; owns nothing.
using CScoreObjectList = std::vector<CScoreObject*>;
// Takes a tree's objects a piece at a time, each piece listed as AddToList lists it: a large tree listed
// whole would be a megabyte held for one pass.
using CTreePieceSink = std::function<void(const CScoreObjectList&)>;
// Object ids of one load mapped to the objects read with them (looked up, never walked in order).
using CScoreIdMap = std::unordered_map<int32_t, CScoreObject*>;

class CScoreObject : public CScoreSyncObject {
public:
    CScoreObject(uint32_t tag, int32_t id);
    ~CScoreObject() override;

    // A score holds hundreds of thousands of small objects, made and freed in bulk (SmallPool.h); the
    // virtual destructor hands the delete the object's own size.
    static void* operator new(std::size_t size) { return smallpool::AllocateObject(size); }
    static void operator delete(void* block, std::size_t size) noexcept {
        smallpool::ReleaseObject(block, size);
    }

    uint32_t GetTag() const { return tag; }
    int32_t GetId() const { return id; }
    void SetId(int32_t newId) { id = newId; }

    // The extra constructor argument that, with tag and id, rebuilds an empty object of this kind.
    virtual int32_t GetCreateParam() const;

    virtual bool IsSelected() const;
    virtual void Select();
    virtual void Deselect();
    virtual bool IsHighlighted() const;
    virtual void Highlight();
    virtual void Unhighlight();
    virtual bool GetSavedSelection() const;
    // Containers pass the value down to everything they own.
    virtual void SetSavedSelection(bool value);
    // Copies the selection into the saved selection; containers also flag themselves when anything
    // below them is flagged. Returns the resulting flag.
    virtual bool SaveSelection();

    // Reads the record body; tag, length and id have been read already.
    virtual void ReadBody(CZazReader& reader);
    // Called once for every pending-link id that names a loaded object.
    virtual void ResolveLink(CScoreObject* object);
    // True when an id the file gives as one of the object's members names nothing of the member's kind.
    // Asked right after the object's own links are resolved; such a file is damaged.
    virtual bool NamesMissingMember() const { return false; }
    // True when the object found itself incomplete after linking and has removed and destroyed itself.
    virtual bool DropIfIncomplete(CScoreObjectList* list);
    // Runs after every link is resolved and fresh ids are given.
    virtual void AfterLoad();
    // Appends the object; containers append their descendants first, then themselves. What a container
    // lists is exactly what it owns.
    virtual void AddToList(CScoreObjectList& list);
    // A load that failed or left the object out of the tree: the object gives up what it owns without
    // destroying it, since the loader destroys every object it read.
    virtual void AbandonLoad() {}

    // Checked downcasts for linking, where a dynamic_cast per link would be much of a load's time.
    virtual CMeasureChunk* AsMeasureChunk() { return nullptr; }
    virtual CDurationChunk* AsDurationChunk() { return nullptr; }

    // Reads an id list (16-bit count, 32-bit ids) into row `row` of the pending links, which must exist.
    void ReadLinkRow(CZazReader& reader, size_t row);
    // The same into a row of the caller's (emptied first).
    static void ReadIdRow(CZazReader& reader, CLinkRow& ids);
    // A record's rows, read whole, become the object's rows, replacing any it had. In a load they are
    // packed at once: the commonest kinds read into rows of their own rather than a slot that is packed
    // after.
    void SetReadRows(std::initializer_list<CLinkRowView> rows);
    // Appends an id to row 0 or row 1 of the pending links.
    void AddPendingLink(int row, int32_t linkId);
    bool FindInLinkRow(int row, int32_t linkId) const;
    // Calls ResolveLink for every pending id, row by row, that names an object of the map.
    void ResolveLinks(const CScoreIdMap& idMap);

    // Marks of one pass over many objects (a load's check that nothing is claimed twice, the hand-over of
    // what it built). Each pass takes a fresh token, so that no pass has to clear the marks of another:
    // a large load's objects are far beyond the cache, and every extra pass over them costs.
    static uint32_t NewMarkToken();
    bool HasMark(uint32_t token) const { return mark == token; }
    void SetMark(uint32_t token) { mark = token; }

    // The rows come from the store of the load being read on this thread and go with it; an object asking
    // outside a load holds its own. Reading an object that has none gives empty rows and allocates nothing.
    // Rows packed by the load are unpacked into rows of the object's own by the first change after.
    CPendingLinks& PendingLinks() {
        CPendingLinkSlot* slot = Slot();
        return slot ? slot->links : TakePendingLinks();
    }
    // The rows read, as they are: what linking reads, which leaves packed rows packed.
    CLinkRowsView LinkRows() const {
        if (CPendingLinkSlot* slot = Slot())
            return slot->links;
        return CLinkRowsView(Packed());
    }

private:
    friend class CPendingLinkStore;
    CPendingLinks& TakePendingLinks();
    // The low bit of linkRows tells packed rows from a slot.
    static constexpr uintptr_t kPackedBit = 1;
    CPendingLinkSlot* Slot() const {
        return (linkRows & kPackedBit) ? nullptr : reinterpret_cast<CPendingLinkSlot*>(linkRows);
    }
    const int32_t* Packed() const {
        return (linkRows & kPackedBit) ? reinterpret_cast<const int32_t*>(linkRows & ~kPackedBit) : nullptr;
    }

    // Null until the object first asks for rows, and again once its load's store is gone; the slot of rows
    // being read or changed, or (kPackedBit set) the record of rows its load packed.
    uintptr_t linkRows = 0;
    const uint32_t tag;
    int32_t id;
    uint32_t mark = 0;
    // Last, so that a derived class's first byte fills the object's last word.
    bool selected = false;
    bool highlighted = false;
    bool savedSelection = false;
};

// Passes over a large load go through objects far beyond the cache, in the order they lie in memory: the
// cache is asked for the object a few steps ahead, so that the pass does not wait for each one in turn.
inline void PrefetchObject(const CScoreObject* object) {
    if (object) {
        __builtin_prefetch(object);
        __builtin_prefetch(reinterpret_cast<const char*>(object) + 64);
    }
}

// Calls fn(object, index) for every non-null entry, prefetching ahead.
template <class Fn> void ForEachListed(const CScoreObjectList& list, Fn&& fn) {
    constexpr size_t kAhead = 8;
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n)
            PrefetchObject(list[i + kAhead]);
        if (CScoreObject* object = list[i])
            fn(*object, i);
    }
}

// Where each id of a long pending-link row (a staff's measures, a part's systems) first stands, so that
// resolving the row is not a scan per link. Built on the first look-up, and again when the row's length
// changed; the owner clears it whenever it reads the row anew.
class CLinkRowPlaces {
public:
    // The first place of the id in the row, -1 when the row lacks it.
    int64_t FirstPlace(CLinkRowView row, int32_t id);
    void Clear() { places_.clear(); }

private:
    // (id, place), sorted.
    std::vector<std::pair<int32_t, uint32_t>> places_;
};

// a * b / gcd(a, b); callers pass small positive factors (tuplets, time signatures) whose product fits.
int32_t LeastCommonMultiple(int32_t a, int32_t b);
