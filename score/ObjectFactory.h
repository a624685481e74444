#pragma once
// The object factory of ZAZ records: a table from tag to creator that every folder of the model fills with
// its own kinds at start-up (RegisterScoreKinds here; the notation folder registers its kinds alike), the
// record loop that turns records into objects, the kind order used to sort copied objects, and the id map.
#include "score/ScoreObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class CZazReader;

class CObjectFactory {
public:
    // Builds an empty object of a kind with the record's tag (markers tell their span and end by it) and id.
    using Creator = std::function<std::unique_ptr<CScoreObject>(uint32_t tag, int32_t id)>;

    void Register(uint32_t tag, Creator creator);
    bool Knows(uint32_t tag) const;
    // Null for a tag nobody registered.
    std::unique_ptr<CScoreObject> Create(uint32_t tag, int32_t id) const {
        const Creator* creator = Find(tag);
        return creator ? (*creator)(tag, id) : nullptr;
    }

private:
    // Asked once per record of a load: a small open-addressed table of the creators beside the map, which
    // keeps them (its values do not move when it grows).
    struct Slot {
        uint32_t tag = 0;
        const Creator* creator = nullptr;
    };
    const Creator* Find(uint32_t tag) const {
        if (slots_.empty())
            return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t at = SlotOf(tag);; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (!slot.creator || slot.tag == tag)
                return slot.creator;
        }
    }
    size_t SlotOf(uint32_t tag) const { return (tag * 0x9E3779B1u) >> shift_; }
    void RebuildSlots();

    std::unordered_map<uint32_t, Creator> creators_;
    std::vector<Slot> slots_;
    // 32 less the bits of the table's size.
    uint32_t shift_ = 32;
};

// The program's factory. Registration happens at start-up, before any load; loads only read it.
CObjectFactory& GetObjectFactory();
// The kinds of the score tree's own folder.
void RegisterScoreKinds(CObjectFactory& factory);

// Objects built by one load or copy, in file order. The list owns them until the tree takes them over
// (Adopt, or AdoptReachable at the end); whatever is left over when the list goes away is destroyed.
class CLoadedObjects {
public:
    CLoadedObjects() = default;
    ~CLoadedObjects();
    CLoadedObjects(const CLoadedObjects&) = delete;
    CLoadedObjects& operator=(const CLoadedObjects&) = delete;

    void Append(std::unique_ptr<CScoreObject> object);
    void Reserve(size_t count);
    // The objects in order; an entry is null once the object is forgotten.
    CScoreObjectList& List() { return list_; }
    const CScoreObjectList& List() const { return list_; }
    size_t Size() const { return list_.size(); }
    // The id and the kind tag each entry had when it was read (ids given afresh later are not reflected),
    // so that a pass looking for a few of them need not visit every object.
    const std::vector<int32_t>& ReadIds() const { return readIds_; }
    const std::vector<uint32_t>& ReadTags() const { return readTags_; }
    // Hands entry i over to a new owner. Its rows read as before until the list lets go of its rows.
    std::unique_ptr<CScoreObject> Adopt(size_t i);
    // Entry i destroyed itself: drop it without deleting.
    void Forget(size_t i);
    // Every object listed by `root`'s AddToList belongs to the tree: its entry is released, and its rows
    // read none after. Objects left over give up what they took while linking and are destroyed one by
    // one. `firstId`, when given, is the id the first entry was given when ids were handed out along the
    // list (CIdAssigner): the tree's objects are then found by their ids, which spares a pass over every
    // object; should any entry not be found so, all are looked for as without it.
    void AdoptReachable(CScoreObject& root, std::optional<int32_t> firstId = std::nullopt);
    // The same for a tree that `pieces` hands to its sink a piece at a time (possibly more than once).
    using TreePieces = std::function<void(const CTreePieceSink&)>;
    void AdoptReachable(const TreePieces& pieces, std::optional<int32_t> firstId);
    // A load that failed: every object gives up what it took while linking, and all are destroyed.
    void AbandonAll();
    // Stable sort of the entries by the kind number of their tags.
    void SortByKind();

    // The link rows of the objects read into the list; they go with the list, or before it.
    CPendingLinkStore& LinkStore() { return linkStore_; }
    // What only linking reads (the rows, the ids read) goes once the load's last reader of rows is done,
    // so that the passes after it reuse the memory. ReadIds() is empty after.
    void ReleaseLinkRows();
    // The same for a caller that has already let go of the packed rows of every entry still owned
    // (CPendingLinkStore::DropPacked), in a pass over them it makes anyway.
    void ReleaseDroppedLinkRows();
    // The tags read, once no pass asks for them: linking then builds in their room. ReadTags() is empty
    // after.
    void ReleaseReadTags();

private:
    friend bool ResolveAllLinks(CLoadedObjects& objects);
    bool Owns(size_t i) const { return list_[i] && !released_[i]; }
    // Drops every entry, owned or not, destroying none.
    void ClearEntries();
    // True when every entry still owned is among the tree's objects, each found by its id from `firstId`
    // on; the rows of those found are let go of.
    bool TreeHoldsEveryOwnedEntry(const TreePieces& pieces, int32_t firstId);

    // First, so that it goes last: the objects destroyed before it let go of their rows.
    CPendingLinkStore linkStore_;
    // The list owns every entry not yet adopted or forgotten: one list rather than a second of owners
    // beside it, a word less per object of a large load.
    CScoreObjectList list_;
    std::vector<bool> released_;
    std::vector<int32_t> readIds_;
    std::vector<uint32_t> readTags_;
};

// How the record loop ended.
enum class ZazRecordsResult {
    Complete,
    // A record frame or body ran past its bounds: the objects read before it are in the list.
    Damaged,
};

// Reads records from the reader's position to its limit, appending one object per known tag. Each body is
// read through a reader bounded to its record; unknown tags are skipped by their length.
ZazRecordsResult ReadZAZObjects(CLoadedObjects& objects, CZazReader& reader,
                                const CObjectFactory& factory = GetObjectFactory());

// Empties the map, then maps every object's id to it in list order (a later object with the same id wins).
void IndexObjectsById(const CScoreObjectList& list, CScoreIdMap& map);

// The same look-up built once for a whole load without a node per object: ids handed out by a counter are
// nearly dense, so they index a table directly; ids spread too widely for that are kept sorted instead.
// Both hold places in the list, half the size of pointers: the list must outlast the index unchanged.
class CScoreIdIndex {
public:
    // Where ids repeat, the later object of the list wins; null entries are skipped.
    explicit CScoreIdIndex(const CScoreObjectList& list);
    // The same, given the id of every entry (ids[i] is list[i]'s), so that the objects are not read.
    CScoreIdIndex(const CScoreObjectList& list, const std::vector<int32_t>& ids);
    // Null when no object of the list has the id.
    CScoreObject* Find(int32_t id) const {
        // Asked for every link of a load: the table's look-up is inline.
        if (!table_.empty()) {
            const int64_t at = int64_t(id) - firstId_;
            if (at < 0 || at >= int64_t(table_.size()))
                return nullptr;
            const uint32_t place = table_[size_t(at)];
            return place == kNoPlace ? nullptr : (*list_)[place];
        }
        return FindSorted(id);
    }
    // True when two objects of the list share an id (Find then shows only one of them).
    bool HasRepeatedIds() const { return repeated_; }

private:
    static constexpr uint32_t kNoPlace = UINT32_MAX;
    CScoreObject* FindSorted(int32_t id) const;

    const CScoreObjectList* list_;
    bool repeated_ = false;
    int64_t firstId_ = 0;
    std::vector<uint32_t> table_;
    std::vector<std::pair<int32_t, uint32_t>> sorted_;
};

// What ResolveLinks does for every object of the list, against one index of the list's own ids.
void ResolveAllLinks(const CScoreObjectList& list);
// The same for one load's objects, against the ids they were read with, which go once the index is built
// (ReadIds() is empty after). False when an object names a member that is not among them (see
// CScoreObject::NamesMissingMember).
bool ResolveAllLinks(CLoadedObjects& objects);

// The kind number of a tag for sorting copies; tags outside the table get kUnlistedKind.
inline constexpr int kUnlistedKind = 73;
int LookupChunkKind(uint32_t tag);
// Stable sort by kind number (null entries last).
void SortObjectsByKind(CScoreObjectList& list);
