/*
 * Keeps what score objects share: selection and highlight flags, base steps of loading, and the
 * rows of link ids an object holds until the objects they name can be found. The single word
 * linkRows is 0 for no rows, the address of a changeable slot, or the address of a packed record
 * with kPackedBit set. During a load, the store made current by a CPendingLinkScope supplies slots
 * and packed records; without one, an object allocates its own slot. Once the objects exist,
 * ResolveLinks turns the ids into pointers through an id map.
 */
#include "score/ScoreObject.h"

#include "platform/HeapBurst.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

CScoreObject::CScoreObject(uint32_t tag, int32_t id) : tag(tag), id(id) {}

CScoreObject::~CScoreObject() {
    // Packed rows are the store's alone.
    CPendingLinkSlot* slot = Slot();
    // Nothing is freed for an object without rows or with packed ones.
    if (!slot)
        return;
    // A store's slot stays with the store (which frees a long row's memory); rows of our own go with us.
    if (slot->owner == this) {
        // Clearing the owner keeps DetachOwners from later writing into this destroyed object. The
        // slot is not handed out again here, because usedInLast_ does not change.
        slot->owner = nullptr;
        slot->links.clear();
    } else {
        delete slot;
    }
}

namespace {
// Packed rows as rows of a slot, which can change.
void CopyPackedRows(const int32_t* packed, CPendingLinks& links) {
    const CLinkRowsView rows(packed);
    links.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        links[i].assign(rows[i].begin(), rows[i].end());
}
} // namespace

// Gives the object a slot and returns its rows for changing. Rows that were packed go into a slot
// of the object's own, even while a store is current, so they no longer depend on the store's
// memory. The record must still be alive at this point, since its ids are copied.
CPendingLinks& CScoreObject::TakePendingLinks() {
    const int32_t* packed = Packed();
    CPendingLinkStore* store = packed ? nullptr : CPendingLinkStore::Current();
    CPendingLinkSlot* slot = store ? store->Take(this) : new CPendingLinkSlot;
    // Changed after its load packed it: the rows become the object's own.
    if (packed)
        CopyPackedRows(packed, slot->links);
    linkRows = reinterpret_cast<uintptr_t>(slot);
    return slot->links;
}

// ---------------------------------------------------------------------------------------------------------
// The load's store of rows

namespace {
// One pointer per thread, so loads on different threads do not take slots from each other's store.
thread_local CPendingLinkStore* currentLinkStore = nullptr;
} // namespace

// Resets the objects that still hold a slot of this store. Packed records have no owner noted, so
// objects pointing at them are not reached; they need Unpack, DropPacked or TakePendingLinks
// before the records are freed.
void CPendingLinkStore::DetachOwners() {
    for (size_t b = 0; b < blocks_.size(); ++b) {
        // Every block but the last is full, so only the last one needs the running count.
        const size_t used = b + 1 == blocks_.size() ? usedInLast_ : kSlotsPerBlock;
        for (size_t i = 0; i < used; ++i)
            if (CScoreObject* owner = blocks_[b][i].owner)
                owner->linkRows = 0;
    }
}

void CPendingLinkStore::Release() {
    DetachOwners();
    blocks_.clear();
    // A full count with no blocks makes the next Take allocate a block first.
    usedInLast_ = kSlotsPerBlock;
    FreePacked();
    blocks_.shrink_to_fit();
}

void CPendingLinkStore::FreePacked() {
    for (const PackedBlock& block : packed_) {
        // Each block is freed the way it was allocated, whatever the heap burst state is by now.
        if (block.inHeap)
            std::free(block.words);
        else
            platform::UnmapBlock(block.words, block.capacity * sizeof(int32_t));
    }
    packed_.clear();
    packed_.shrink_to_fit();
    nextPackedWords_ = kFirstPackedWords;
}

CPendingLinkSlot* CPendingLinkStore::Take(CScoreObject* owner) {
    if (usedInLast_ == kSlotsPerBlock) {
        blocks_.push_back(std::make_unique<CPendingLinkSlot[]>(kSlotsPerBlock));
        usedInLast_ = 0;
    }
    CPendingLinkSlot* slot = &blocks_.back()[usedInLast_++];
    slot->owner = owner;
    return slot;
}

// Returns uninitialised room for one record, which never spans two blocks. When the last block is
// too short, its remaining words stay unused and a new block is started.
int32_t* CPendingLinkStore::PackedRoom(size_t words) {
    if (packed_.empty() || packed_.back().capacity - packed_.back().used < words) {
        PackedBlock block;
        static_assert(kMaxBurstPackedWords * sizeof(int32_t) == platform::kBurstBlockBytes,
                      "a freed block of rows fits a slab of the pool");
        const bool inHeap = platform::InHeapBurst();
        // A record larger than the planned size gets a block of exactly its own size. The planned
        // size doubles with each new block, up to the limit for the kind of memory.
        block.capacity = std::max(words, nextPackedWords_);
        nextPackedWords_ = std::min(nextPackedWords_ * 2, inHeap ? kMaxBurstPackedWords : kMaxPackedWords);
        // Growing the list first means push_back cannot throw after the block is allocated, which
        // would leak it.
        packed_.reserve(packed_.size() + 1);
        // Not cleared: every word handed out is written.
        block.inHeap = inHeap;
        block.words =
            static_cast<int32_t*>(block.inHeap ? std::malloc(block.capacity * sizeof(int32_t))
                                               : platform::MapBlock(block.capacity * sizeof(int32_t)));
        if (!block.words)
            throw std::bad_alloc();
        packed_.push_back(block);
    }
    PackedBlock& block = packed_.back();
    int32_t* room = block.words + block.used;
    block.used += words;
    return room;
}

// Hands back the whole pages after the last used word of the last mapped block.
void CPendingLinkStore::TrimPacked() noexcept {
    if (packed_.empty())
        return;
    const PackedBlock& block = packed_.back();
    if (block.inHeap)
        return;
    constexpr uintptr_t kPage = 4096;
    const auto used = reinterpret_cast<uintptr_t>(block.words + block.used);
    const auto end = reinterpret_cast<uintptr_t>(block.words + block.capacity);
    // The start rounds up and the end rounds down, so no page holding a used word or lying partly
    // outside the block is touched. With use ending at address 5000 and the block at 20000, the
    // range runs from 8192 to 16384.
    const uintptr_t from = (used + kPage - 1) & ~(kPage - 1);
    const uintptr_t to = end & ~(kPage - 1);
    if (to > from)
        platform::DiscardPages(reinterpret_cast<void*>(from), to - from);
}

// Writes one record: a head word, then the row lengths if any row is long, then all ids row after
// row. The head holds the row count in its low bits and, for short rows, each length in its own
// bit field. Two short rows of 3 and 1 ids take 1 + 0 + 4 = 5 words; in the long form the same row
// count adds two length words.
int32_t* CPendingLinkStore::WritePacked(const CLinkRowView* rows, size_t count) {
    static_assert(CPendingLinks::kMaxRows < CLinkRowsView::kLongFlag, "the count fits below the flag");
    if (count > CPendingLinks::kMaxRows)
        throw std::length_error("pending link rows");
    uint32_t head = static_cast<uint32_t>(count);
    size_t ids = 0;
    bool shortRows = true;
    for (size_t r = 0; r < count; ++r) {
        const size_t length = rows[r].size();
        ids += length;
        shortRows = shortRows && length <= CLinkRowsView::kShortRowIds;
        head |= static_cast<uint32_t>(length & CLinkRowsView::kShortRowIds)
                << (CLinkRowsView::kLengthShift + r * CLinkRowsView::kLengthBits);
    }
    // The length bits gathered above are cut off for a long row, so the head is built anew without
    // them.
    if (!shortRows)
        head = static_cast<uint32_t>(count) | CLinkRowsView::kLongFlag;
    const size_t lengthWords = shortRows ? 0 : count;
    const size_t words = 1 + lengthWords + ids;
    int32_t* record = nullptr;
    // Nearly always the last block has room.
    if (!packed_.empty() && packed_.back().capacity - packed_.back().used >= words) {
        PackedBlock& block = packed_.back();
        record = block.words + block.used;
        block.used += words;
    } else {
        record = PackedRoom(words);
    }
    int32_t* at = record;
    *at++ = static_cast<int32_t>(head);
    for (size_t r = 0; r < lengthWords; ++r)
        *at++ = static_cast<int32_t>(static_cast<uint32_t>(rows[r].size()));
    // Rows are a few ids each: the shortest are copied id by id, without a library call or a vector loop's
    // setup per row.
    for (size_t r = 0; r < count; ++r) {
        const int32_t* from = rows[r].data();
        const size_t n = rows[r].size();
        // Each case copies its highest id and falls through to the lower ones: 3 ids copy at[2],
        // at[1], at[0]. An empty row never reads its pointer.
        switch (n) {
        case 6:
            at[5] = from[5];
            [[fallthrough]];
        case 5:
            at[4] = from[4];
            [[fallthrough]];
        case 4:
            at[3] = from[3];
            [[fallthrough]];
        case 3:
            at[2] = from[2];
            [[fallthrough]];
        case 2:
            at[1] = from[1];
            [[fallthrough]];
        case 1:
            at[0] = from[0];
            [[fallthrough]];
        case 0:
            break;
        default:
            std::memcpy(at, from, n * sizeof(int32_t));
            break;
        }
        at += n;
    }
    return record;
}

// Turns the owner's slot into a packed record. Slots are given back like a stack, so this works
// only for the slot taken last; an owner with any other slot, or none, is left as it is.
void CPendingLinkStore::Pack(CScoreObject& owner) {
    CPendingLinkSlot* slot = owner.Slot();
    if (!slot || usedInLast_ == 0 || slot != &blocks_.back()[usedInLast_ - 1])
        return;
    // The rows' places and lengths are taken first: the ids written might otherwise be the rows' own
    // fields, as far as the compiler knows, and every row would be read again after every id.
    CPendingLinks& rows = slot->links;
    const size_t count = rows.size();
    std::array<CLinkRowView, CPendingLinks::kMaxRows> views{};
    for (size_t r = 0; r < count; ++r)
        views[r] = rows[r];
    // The views point into the slot, so the record must be written before the rows are cleared. If
    // this throws, the owner still has its slot and rows.
    int32_t* record = WritePacked(views.data(), count);
    // The slot goes back, keeping a long row's memory for the next object.
    slot->owner = nullptr;
    rows.clear();
    --usedInLast_;
    owner.linkRows = reinterpret_cast<uintptr_t>(record) | CScoreObject::kPackedBit;
}

// Overwrites linkRows without looking at it, so the owner must not hold a slot; SetReadRows checks
// for 0 first.
void CPendingLinkStore::PackRows(CScoreObject& owner, const CLinkRowView* rows, size_t count) {
    owner.linkRows = reinterpret_cast<uintptr_t>(WritePacked(rows, count)) | CScoreObject::kPackedBit;
}

// Makes packed rows changeable again in a slot of this store, which Release can detach. The old
// record's words stay occupied until FreePacked.
void CPendingLinkStore::Unpack(CScoreObject& owner) {
    const int32_t* packed = owner.Packed();
    if (!packed)
        return;
    CPendingLinkSlot* slot = Take(&owner);
    CopyPackedRows(packed, slot->links);
    owner.linkRows = reinterpret_cast<uintptr_t>(slot);
}

void CPendingLinkStore::DropPacked(CScoreObject& owner) noexcept {
    if (owner.Packed())
        owner.linkRows = 0;
}

CPendingLinkStore* CPendingLinkStore::Current() {
    return currentLinkStore;
}

// Scopes can nest: each one restores the store it found. They must end in reverse order, on the
// thread that began them.
CPendingLinkScope::CPendingLinkScope(CPendingLinkStore& store) : previous_(currentLinkStore) {
    currentLinkStore = &store;
}

CPendingLinkScope::~CPendingLinkScope() {
    currentLinkStore = previous_;
}

// The atomic increment gives concurrent callers different tokens; values repeat only after the
// 32-bit counter wraps.
uint32_t CScoreObject::NewMarkToken() {
    static std::atomic<uint32_t> last{0};
    uint32_t token = ++last;
    // 0 is the mark of an object no pass has marked.
    while (token == 0)
        token = ++last;
    return token;
}

int32_t CScoreObject::GetCreateParam() const {
    return 0;
}

bool CScoreObject::IsSelected() const {
    return selected;
}
void CScoreObject::Select() {
    selected = true;
}
void CScoreObject::Deselect() {
    selected = false;
}
bool CScoreObject::IsHighlighted() const {
    return highlighted;
}
void CScoreObject::Highlight() {
    highlighted = true;
}
void CScoreObject::Unhighlight() {
    highlighted = false;
}
bool CScoreObject::GetSavedSelection() const {
    return savedSelection;
}
void CScoreObject::SetSavedSelection(bool value) {
    savedSelection = value;
}

bool CScoreObject::SaveSelection() {
    savedSelection = selected;
    return savedSelection;
}

void CScoreObject::ReadBody(CZazReader&) {}
void CScoreObject::ResolveLink(CScoreObject*) {}
bool CScoreObject::DropIfIncomplete(CScoreObjectList*) {
    return false;
}
void CScoreObject::AfterLoad() {}
void CScoreObject::AddToList(CScoreObjectList& list) {
    list.push_back(this);
}

namespace {
// Replaces the ids with count values from the reader, 4 bytes each. With 10 bytes left, a count of
// 3 is refused because 10 / 4 is 2.
void ReadCountedIds(CZazReader& reader, int count, CLinkRow& ids) {
    ids.clear();
    // A damaged count must not make us allocate more than the record can hold.
    if (count > reader.Remaining() / 4) {
        // Asks for one byte more than is left, so the reader is sent past the end of its data; the
        // row stays empty.
        reader.Skip(reader.Remaining() + 1);
        return;
    }
    // Every id is written, as read or as 0 when the run is cut short.
    reader.ReadI32Run(ids.ResizeForOverwrite(static_cast<size_t>(count)), static_cast<size_t>(count));
}
} // namespace

// Nothing here adds rows, so the row must already exist among the pending links.
void CScoreObject::ReadLinkRow(CZazReader& reader, size_t row) {
    const int count = reader.ReadU16();
    ReadCountedIds(reader, count, PendingLinks().at(row));
}

void CScoreObject::ReadIdRow(CZazReader& reader, CLinkRow& ids) {
    ReadCountedIds(reader, reader.ReadU16(), ids);
}

void CScoreObject::SetReadRows(std::initializer_list<CLinkRowView> rows) {
    // Only an object without rows can be packed directly; otherwise the rows given replace the old
    // ones in a slot.
    if (linkRows == 0) {
        if (CPendingLinkStore* store = CPendingLinkStore::Current()) {
            store->PackRows(*this, rows.begin(), rows.size());
            return;
        }
    }
    CPendingLinks& links = PendingLinks();
    links.resize(rows.size());
    size_t r = 0;
    for (const CLinkRowView row : rows)
        links[r++].assign(row.begin(), row.end());
}

// Accepts rows 0 and 1 and ignores any other number. Both rows are created at the first link, and
// duplicate ids are kept.
void CScoreObject::AddPendingLink(int row, int32_t linkId) {
    if (row < 0 || row > 1)
        return;
    CPendingLinks& rows = PendingLinks();
    if (rows.size() < 2)
        rows.resize(2);
    rows[size_t(row)].push_back(linkId);
}

bool CScoreObject::FindInLinkRow(int row, int32_t linkId) const {
    const CLinkRowsView rows = LinkRows();
    if (row < 0 || size_t(row) >= rows.size())
        return false;
    const auto& ids = rows[size_t(row)];
    return std::find(ids.begin(), ids.end(), linkId) != ids.end();
}

// Passes on the links in row order, then id order, and an id listed twice is resolved twice. Ids
// that are missing from the map or map to null are skipped.
void CScoreObject::ResolveLinks(const CScoreIdMap& idMap) {
    for (const auto& row : LinkRows()) {
        for (int32_t linkId : row) {
            auto found = idMap.find(linkId);
            if (found != idMap.end() && found->second)
                ResolveLink(found->second);
        }
    }
}

// Finds the first position of an id through a sorted list of (id, position) pairs. For the row 7,
// 3, 7 the pairs are (3,1), (7,0), (7,2), so 7 gives 0, while 5 lands on (7,0) and gives -1.
int64_t CLinkRowPlaces::FirstPlace(CLinkRowView row, int32_t id) {
    // Only the length tells whether the list is current, so one instance must serve a single row
    // whose ids do not change.
    if (places_.size() != row.size()) {
        places_.clear();
        places_.reserve(row.size());
        for (size_t k = 0; k < row.size(); ++k)
            places_.emplace_back(row[k], static_cast<uint32_t>(k));
        // A row a load reads lists its ids as they were handed out, nearly always in order already.
        if (!std::is_sorted(places_.begin(), places_.end()))
            std::sort(places_.begin(), places_.end());
    }
    const auto it = std::lower_bound(places_.begin(), places_.end(), std::make_pair(id, uint32_t{0}));
    return it != places_.end() && it->first == id ? int64_t{it->second} : -1;
}

// For 4 and 6, the remainders leave a divisor of 2, and 24 / 2 gives 12. One zero argument gives
// 0.
int32_t LeastCommonMultiple(int32_t a, int32_t b) {
    int32_t small = std::min(a, b);
    int32_t large = std::max(a, b);
    // Euclid on (large, small); gcd(x, 0) is x, and 0 only when both are 0.
    while (small != 0) {
        int32_t rest = large % small;
        large = small;
        small = rest;
    }
    if (large == 0)
        return 0;
    // The product is taken in 64 bits, since it can overflow 32 bits even when the result fits;
    // the result itself must fit.
    return int32_t(int64_t(a) * b / large);
}
