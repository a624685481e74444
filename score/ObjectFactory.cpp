#include "score/ObjectFactory.h"

#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace {

// The kind order of copied objects: parents before what they own, down the table. Kinds 38 to 41 name no
// tag; every tag not listed shares kind 73 with 'expr'.
constexpr std::array<const char*, 77> kKindOrder{
    "scor", "part", "staf", "syst", "brln", "meas",  "vert",  "stem",  "rest",  "note", "clef",
    "bea~", "bea-", "temp", "dyns", "pedl", "brth",  "fing",  "slu~",  "slu-",  "slu[", "slu]",
    "tie~", "tie-", "gli~", "gli-", "dyn~", "dyn-",  "dyn[",  "dyn]",  "cre~",  "cre-", "cre[",
    "cre]", "acc~", "acc-", "acc[", "acc]", nullptr, nullptr, nullptr, nullptr, "al8~", "al8-",
    "al8[", "al8]", "tri~", "tri-", "tri[", "tri]",  "tup~",  "tup-",  "tup[",  "tup]", "ped~",
    "ped-", "ped^", "oss~", "oss-", "oss[", "oss]",  "guch",  "tmsg",  "kysg",  "repe", "arpg",
    "text", "chpr", "kepr", "ctrl", "bend", "meta",  "sysx",  "expr",  "tre-",  "tre~", "pchg",
};

const std::unordered_map<uint32_t, int>& KindMap() {
    static const std::unordered_map<uint32_t, int> map = [] {
        std::unordered_map<uint32_t, int> m;
        for (size_t k = 0; k < kKindOrder.size(); ++k)
            if (kKindOrder[k])
                m.emplace(MakeTag(kKindOrder[k][0], kKindOrder[k][1], kKindOrder[k][2], kKindOrder[k][3]),
                          static_cast<int>(k));
        return m;
    }();
    return map;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CObjectFactory

void CObjectFactory::Register(uint32_t tag, Creator creator) {
    creators_[tag] = std::move(creator);
    RebuildSlots();
}

void CObjectFactory::RebuildSlots() {
    // At most half full, so that a tag nobody registered ends its probe soon.
    uint32_t bits = 1;
    while ((size_t{1} << bits) < 2 * creators_.size())
        ++bits;
    shift_ = 32 - bits;
    slots_.assign(size_t{1} << bits, Slot{});
    const size_t mask = slots_.size() - 1;
    for (const auto& [tag, creator] : creators_) {
        size_t at = SlotOf(tag);
        while (slots_[at].creator)
            at = (at + 1) & mask;
        slots_[at] = {tag, &creator};
    }
}

bool CObjectFactory::Knows(uint32_t tag) const {
    return Find(tag) != nullptr;
}

CObjectFactory& GetObjectFactory() {
    static CObjectFactory factory;
    return factory;
}

void RegisterScoreKinds(CObjectFactory& factory) {
    factory.Register(kTagPart, [](uint32_t, int32_t id) { return std::make_unique<CPart>(id); });
    factory.Register(kTagStaff, [](uint32_t, int32_t id) { return std::make_unique<CStaff>(id); });
    factory.Register(kTagSystem, [](uint32_t, int32_t id) { return std::make_unique<CSystem>(id); });
    factory.Register(kTagMeasure, [](uint32_t, int32_t id) { return std::make_unique<CMeasure>(id); });
}

// ---------------------------------------------------------------------------------------------------------
// CLoadedObjects

CLoadedObjects::~CLoadedObjects() {
    AbandonAll();
}

void CLoadedObjects::Append(std::unique_ptr<CScoreObject> object) {
    const size_t n = list_.size();
    try {
        // Ids and tags let go of stay empty rather than name the wrong entries.
        if (readIds_.size() == n)
            readIds_.push_back(object->GetId());
        if (readTags_.size() == n)
            readTags_.push_back(object->GetTag());
        released_.push_back(false);
        list_.push_back(object.get());
    } catch (...) {
        // Nothing of an entry half added stays.
        if (readIds_.size() > n)
            readIds_.pop_back();
        if (readTags_.size() > n)
            readTags_.pop_back();
        if (released_.size() > n)
            released_.pop_back();
        throw;
    }
    (void)object.release();
}

void CLoadedObjects::Reserve(size_t count) {
    readIds_.reserve(count);
    readTags_.reserve(count);
    list_.reserve(count);
    released_.reserve(count);
}

std::unique_ptr<CScoreObject> CLoadedObjects::Adopt(size_t i) {
    if (i >= list_.size())
        throw std::out_of_range("loaded objects");
    if (!Owns(i))
        return nullptr;
    // Its new owner may read its rows while the load lasts, and must not find them once the load is gone.
    linkStore_.Unpack(*list_[i]);
    released_[i] = true;
    return std::unique_ptr<CScoreObject>(list_[i]);
}

void CLoadedObjects::Forget(size_t i) {
    if (i >= list_.size())
        throw std::out_of_range("loaded objects");
    released_[i] = true;
    list_[i] = nullptr;
}

bool CLoadedObjects::TreeHoldsEveryOwnedEntry(const TreePieces& pieces, int32_t firstId) {
    const size_t n = list_.size();
    std::vector<uint64_t> found((n + 63) / 64);
    size_t foundCount = 0;
    // The object at an id's place must be the very object listed: an object made after the load, or one
    // whose id changed, is not taken for the entry whose id it has.
    pieces([&](const CScoreObjectList& piece) {
        ForEachListed(piece, [&](CScoreObject& object, size_t) {
            const int64_t at = int64_t(object.GetId()) - firstId;
            if (at < 0 || at >= int64_t(n) || list_[size_t(at)] != &object || released_[size_t(at)])
                return;
            uint64_t& word = found[size_t(at) / 64];
            const uint64_t bit = uint64_t{1} << (size_t(at) % 64);
            if (word & bit)
                return;
            word |= bit;
            ++foundCount;
            CPendingLinkStore::DropPacked(object);
        });
    });
    // The entries still owned are counted without reading the objects.
    size_t owned = 0;
    for (size_t i = 0; i < n; ++i)
        if (Owns(i))
            ++owned;
    return foundCount == owned;
}

void CLoadedObjects::AdoptReachable(CScoreObject& root, std::optional<int32_t> firstId) {
    AdoptReachable(
        [this, &root](const CTreePieceSink& sink) {
            CScoreObjectList inTree;
            // The tree may hold a little more than was read (what the passes after linking made): a list
            // that had to grow would hold its old and new room at once.
            inTree.reserve(list_.size() + list_.size() / 16 + 64);
            root.AddToList(inTree);
            sink(inTree);
        },
        firstId);
}

void CLoadedObjects::AdoptReachable(const TreePieces& pieces, std::optional<int32_t> firstId) {
    if (firstId && TreeHoldsEveryOwnedEntry(pieces, *firstId)) {
        ClearEntries();
        return;
    }
    const uint32_t token = CScoreObject::NewMarkToken();
    pieces([token](const CScoreObjectList& piece) {
        ForEachListed(piece, [token](CScoreObject& object, size_t) { object.SetMark(token); });
    });
    // An entry adopted before may be gone: only the entries still owned are read.
    // The tree reads no rows after the load: those still packed are let go of here, where they are still
    // reached.
    size_t left = 0;
    ForEachListed(list_, [this, token, &left](CScoreObject& object, size_t i) {
        if (released_[i])
            return;
        if (object.HasMark(token)) {
            CPendingLinkStore::DropPacked(object);
            released_[i] = true;
        } else {
            ++left;
        }
    });
    // Nearly always the tree took everything: the list then needs no second walk to find what it still owns.
    if (left == 0)
        ClearEntries();
    else
        AbandonAll();
}

void CLoadedObjects::AbandonAll() {
    // Links made while loading may have handed an object to several containers; once every container has
    // let go, each object is destroyed exactly once, by this list.
    for (size_t i = 0; i < list_.size(); ++i)
        if (Owns(i))
            list_[i]->AbandonLoad();
    for (size_t i = 0; i < list_.size(); ++i)
        if (Owns(i))
            delete list_[i];
    ClearEntries();
}

void CLoadedObjects::ClearEntries() {
    list_.clear();
    released_.clear();
    readIds_.clear();
    readTags_.clear();
}

void CLoadedObjects::ReleaseLinkRows() {
    // Only entries still owned may hold packed rows.
    ForEachListed(list_, [this](CScoreObject& object, size_t i) {
        if (!released_[i])
            CPendingLinkStore::DropPacked(object);
    });
    ReleaseDroppedLinkRows();
}

void CLoadedObjects::ReleaseDroppedLinkRows() {
    linkStore_.Release();
    std::vector<int32_t>().swap(readIds_);
}

void CLoadedObjects::ReleaseReadTags() {
    std::vector<uint32_t>().swap(readTags_);
}

void CLoadedObjects::SortByKind() {
    std::vector<size_t> order(list_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto kind = [this](size_t i) { return list_[i] ? LookupChunkKind(list_[i]->GetTag()) : INT32_MAX; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return kind(a) < kind(b); });
    CScoreObjectList list;
    std::vector<bool> released;
    std::vector<int32_t> readIds;
    std::vector<uint32_t> readTags;
    for (size_t i : order) {
        list.push_back(list_[i]);
        released.push_back(released_[i]);
        if (i < readIds_.size())
            readIds.push_back(readIds_[i]);
        if (i < readTags_.size())
            readTags.push_back(readTags_[i]);
    }
    list_ = std::move(list);
    released_ = std::move(released);
    readIds_ = std::move(readIds);
    readTags_ = std::move(readTags);
}

// ---------------------------------------------------------------------------------------------------------
// Record loop, id map, kind order

ZazRecordsResult ReadZAZObjects(CLoadedObjects& objects, CZazReader& reader, const CObjectFactory& factory) {
    // Counted first, so that the lists of a large file are sized once and no larger than they need: room
    // reserved and never used still takes memory on a heap of huge pages.
    objects.Reserve(objects.Size() + reader.CountFrames());
    const CPendingLinkScope rows(objects.LinkStore());
    while (reader.Position() < reader.Limit()) {
        const int32_t start = reader.Position();
        // A frame that does not fit, or a length that cannot hold its own frame or runs past the end, leaves
        // nothing to re-align on: the rest cannot be read.
        if (reader.Remaining() < kZazRecordHeaderSize)
            return ZazRecordsResult::Damaged;
        const uint32_t tag = reader.ReadU32();
        const int32_t length = reader.ReadU16();
        const auto id = static_cast<int32_t>(reader.ReadU32());
        if (length < kZazRecordHeaderSize || length > reader.Limit() - start)
            return ZazRecordsResult::Damaged;
        const int32_t end = start + length;
        if (auto object = factory.Create(tag, id)) {
            const int32_t outer = reader.PushLimit(end);
            object->ReadBody(reader);
            reader.PopLimit(outer);
            objects.LinkStore().Pack(*object);
            // The object is kept even when its body came short, so that what links to it is not torn.
            objects.Append(std::move(object));
            if (reader.Overrun())
                return ZazRecordsResult::Damaged;
        }
        reader.Seek(end);
        reader.ReleasePassed();
    }
    objects.LinkStore().TrimPacked();
    return ZazRecordsResult::Complete;
}

void IndexObjectsById(const CScoreObjectList& list, CScoreIdMap& map) {
    map.clear();
    map.reserve(list.size());
    for (CScoreObject* object : list)
        if (object)
            map[object->GetId()] = object;
}

namespace {

// The ids of the listed objects, in list order (null entries give 0 and are skipped by the index).
std::vector<int32_t> IdsOf(const CScoreObjectList& list) {
    std::vector<int32_t> ids(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        ids[i] = list[i] ? list[i]->GetId() : 0;
    return ids;
}

} // namespace

CScoreIdIndex::CScoreIdIndex(const CScoreObjectList& list) : CScoreIdIndex(list, IdsOf(list)) {}

CScoreIdIndex::CScoreIdIndex(const CScoreObjectList& list, const std::vector<int32_t>& ids) : list_(&list) {
    // Built from the ids alone, without touching the objects again: a large load's objects are far
    // beyond the cache.
    const size_t n = std::min(list.size(), ids.size());
    if (n >= kNoPlace)
        throw std::length_error("id index");
    size_t count = 0;
    int64_t low = INT64_MAX;
    int64_t high = INT64_MIN;
    for (size_t i = 0; i < n; ++i) {
        if (!list[i])
            continue;
        ++count;
        low = std::min<int64_t>(low, ids[i]);
        high = std::max<int64_t>(high, ids[i]);
    }
    if (count == 0)
        return;
    // The table stays within about twice the number of objects: scattered ids in a damaged or hand-made
    // file must not make us allocate for their whole range.
    const uint64_t span = uint64_t(high - low) + 1;
    if (span <= 2 * uint64_t(count) + 1024) {
        firstId_ = low;
        table_.assign(span, kNoPlace);
        for (size_t i = 0; i < n; ++i) {
            if (!list[i])
                continue;
            uint32_t& slot = table_[size_t(ids[i] - firstId_)];
            repeated_ = repeated_ || (slot != kNoPlace && list[slot] != list[i]);
            slot = static_cast<uint32_t>(i);
        }
        return;
    }
    sorted_.reserve(count);
    for (size_t i = 0; i < n; ++i)
        if (list[i])
            sorted_.emplace_back(ids[i], static_cast<uint32_t>(i));
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    repeated_ = std::adjacent_find(sorted_.begin(), sorted_.end(), [&list](const auto& a, const auto& b) {
                    return a.first == b.first && list[a.second] != list[b.second];
                }) != sorted_.end();
}

CScoreObject* CScoreIdIndex::FindSorted(int32_t id) const {
    // Of a run of equal ids, the last entry is the object listed last.
    const auto after = std::upper_bound(sorted_.begin(), sorted_.end(), id,
                                        [](int32_t value, const auto& entry) { return value < entry.first; });
    return after != sorted_.begin() && std::prev(after)->first == id ? (*list_)[std::prev(after)->second]
                                                                     : nullptr;
}

namespace {

bool ResolveAgainst(const CScoreObjectList& list, const CScoreIdIndex& ids) {
    bool whole = true;
    ForEachListed(list, [&ids, &whole](CScoreObject& object, size_t) {
        object.LinkRows().ForEachId([&ids, &object](int32_t linkId) {
            if (CScoreObject* linked = ids.Find(linkId))
                object.ResolveLink(linked);
        });
        // Asked while the object is at hand: a second pass over a large score costs more than the check.
        if (object.NamesMissingMember())
            whole = false;
    });
    return whole;
}

} // namespace

void ResolveAllLinks(const CScoreObjectList& list) {
    ResolveAgainst(list, CScoreIdIndex(list));
}

bool ResolveAllLinks(CLoadedObjects& objects) {
    const CScoreIdIndex index(objects.List(), objects.readIds_);
    // Linking builds in their room.
    std::vector<int32_t>().swap(objects.readIds_);
    return ResolveAgainst(objects.List(), index);
}

int LookupChunkKind(uint32_t tag) {
    const auto& map = KindMap();
    const auto it = map.find(tag);
    return it == map.end() ? kUnlistedKind : it->second;
}

void SortObjectsByKind(CScoreObjectList& list) {
    std::stable_sort(list.begin(), list.end(), [](const CScoreObject* a, const CScoreObject* b) {
        const int ka = a ? LookupChunkKind(a->GetTag()) : INT32_MAX;
        const int kb = b ? LookupChunkKind(b->GetTag()) : INT32_MAX;
        return ka < kb;
    });
}
