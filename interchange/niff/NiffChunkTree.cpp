/*
 * Builds and serialises a RIFF-style tree whose sizes are kept current on every change. The root
 * creates nodes in its own storage blocks; linking a node adds its footprint to the list and its
 * ancestors, and string table growth climbs the same way. Writing therefore needs no measuring
 * pass: one buffer of the root's footprint is allocated, and each node's Put fills its share and
 * returns where the next begins. Pages come before their systems and systems before their staves,
 * since each is appended to its parent's list.
 */
#include "interchange/niff/NiffChunkTree.h"

namespace niff {

void CFinMemoryFile::Write(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
}

// ---------------------------------------------------------------------------------------------------------
// chunk

uint8_t* chunk::Put(uint8_t* out) const {
    // A bare chunk has no data of its own; its size stays 0.
    return PutPad(PutHeader(out));
}

// Put does no bounds checking, so the buffer is right only while size_ matches what Put emits. The
// Writable() test comes first because Footprint() adds header and pad in 32 bits and would wrap
// for an overfull root.
void chunk::Write(CFinFile& file) const {
    if (!Writable())
        throw CFinFileError("the file would be larger than 4 GB");
    std::vector<uint8_t> bytes(Footprint());
    Put(bytes.data());
    file.Write(bytes.data(), bytes.size());
}

// Returning null leaves the tag unlinked and uncounted. NewTag passes that null on without setting
// the error flag, and the room already taken stays used until the root goes.
tag* chunk::AddTag(tag*) {
    return nullptr;
}

void chunk::AddToSize(uint32_t n) {
    chunk* node = this;
    for (; node->parent_; node = node->parent_)
        node->size_ += n;
    // Every node's bytes are counted in the root, so while the root has not overflowed no node has.
    node->size_ = node->size_ > kOverfull - n ? kOverfull : node->size_ + n;
}

// An overfull root stays at kOverfull, because its true size was lost when it saturated and
// subtracting would make it look writable again.
void chunk::SubtractFromSize(uint32_t n) {
    chunk* node = this;
    for (; node->parent_; node = node->parent_)
        node->size_ -= n;
    if (node->size_ != kOverfull)
        node->size_ -= n;
}

// ---------------------------------------------------------------------------------------------------------
// finlist

finlist::~finlist() {
    DestroyChildren();
}

void finlist::DestroyChildren() {
    for (chunk* c = first_; c;) {
        // The link is read before the destructor ends the node's life. A child list destroys its
        // own children through its virtual destructor.
        chunk* next = c->next_;
        c->~chunk();
        c = next;
    }
    // The finscore destructor calls this before the base destructor calls it again; the cleared
    // pointers make the second pass find nothing.
    first_ = last_ = nullptr;
}

uint8_t* finlist::Put(uint8_t* out) const {
    out = PutHeader(out);
    // The list type belongs to the data, which is why a list's size starts at 4 and an empty list
    // already has a footprint of 12.
    PutU32(out, listType_);
    out += 4;
    for (const chunk* c = first_; c; c = c->next_)
        out = c->Put(out);
    return PutPad(out);
}

chunk* finlist::AddChild(chunk* child) {
    if (!child)
        return nullptr;
    (last_ ? last_->next_ : first_) = child;
    last_ = child;
    child->parent_ = this;
    // Anything the child already holds is counted here once; later growth reaches the ancestors
    // through parent_, so that link must be set by then. The child must not be in a list yet.
    AddToSize(child->Footprint());
    return child;
}

// ---------------------------------------------------------------------------------------------------------
// Length tables

template <bool Long> uint8_t* LengthTblT<Long>::Put(uint8_t* out) const {
    // The loop must fill exactly kLengthTableSize bytes, 8 per entry. A multiple of 8 is even, so
    // no pad follows.
    out = PutHeader(out);
    for (int i = 0; i < kLengthTableEntries; ++i) {
        const LengthEntry& e = kLengthTable[i];
        PutU32(out + 8 * i, e.type);
        PutU32(out + 8 * i + 4, static_cast<uint32_t>(Long ? e.longLength : e.shortLength));
    }
    return out + kLengthTableSize;
}
template class LengthTblT<false>;
template class LengthTblT<true>;

// ---------------------------------------------------------------------------------------------------------
// String table

uint8_t* chk_StringTbl::Put(uint8_t* out) const {
    out = PutHeader(out);
    for (const auto& s : strings_) {
        std::memcpy(out, s.c_str(), s.size() + 1);
        out += s.size() + 1;
    }
    return PutPad(out);
}

int32_t chk_StringTbl::AddString(std::string_view text, bool longLayout) {
    // A string ends at its first NUL in the file, so that is where it ends here too.
    text = text.substr(0, text.find('\0'));
    // Only the first copy can be in reach: the short layout cannot refer past 32767, and a copy stored
    // again lies further still.
    const auto known = firstOffset_.find(std::string(text));
    if (known != firstOffset_.end() && (longLayout || static_cast<int16_t>(known->second) >= 0))
        return static_cast<int32_t>(known->second);
    try {
        strings_.emplace_back(text);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // If the map cannot grow, the string just stored is removed again, so strings_, total_ and the
    // sizes still agree.
    try {
        if (known == firstOffset_.end())
            firstOffset_.emplace(std::string(text), total_);
    } catch (const std::bad_alloc&) {
        strings_.pop_back();
        return -1;
    }
    const uint32_t result = total_;
    const uint32_t grow = static_cast<uint32_t>(text.size()) + 1;
    total_ += grow;
    // For example, "abc" takes offset 0 and makes the total 4; "de" then takes offset 4 and makes
    // it 7, so the parent counts 3 more bytes plus one pad byte.
    AddToSize(grow);
    // The parent counts a pad byte exactly when the total is odd.
    const bool odd = (total_ & 1u) != 0;
    if (odd != padCounted_) {
        if (Parent()) {
            if (odd)
                Parent()->AddToSize(1);
            else
                Parent()->SubtractFromSize(1);
        }
        // Recorded even without a parent, because AddChild later counts the whole footprint, pad
        // included.
        padCounted_ = odd;
    }
    return static_cast<int32_t>(result);
}

// ---------------------------------------------------------------------------------------------------------
// finscore

namespace {

// Storage blocks of finished trees, per thread: at most this many (32 MB) wait for the next tree.
constexpr size_t kKeptBlocks = 2048;
thread_local std::vector<std::unique_ptr<std::byte[]>> keptBlocks;

} // namespace

// A reused block still holds old bytes, and a new one is not zeroed; nodes get their values from
// their constructors.
std::unique_ptr<std::byte[]> finscore::TakeBlock() {
    if (keptBlocks.empty())
        return std::unique_ptr<std::byte[]>(new std::byte[kStorageBlock]);
    std::unique_ptr<std::byte[]> block = std::move(keptBlocks.back());
    keptBlocks.pop_back();
    return block;
}

void finscore::KeepBlocks() noexcept {
    try {
        for (auto& block : blocks_) {
            if (keptBlocks.size() >= kKeptBlocks)
                break;
            keptBlocks.push_back(std::move(block));
        }
    } catch (const std::bad_alloc&) {
        // The blocks not kept are given back below.
    }
    // Blocks moved out are null by now, so this frees just those that were not kept.
    blocks_.clear();
}

// An empty tree has size 28: the form type's 4 bytes and two empty lists of 12. If a list cannot
// be made its pointer stays null, and later appends to it return null.
finscore::finscore(uint32_t formType) : finlist(formType, kRIFX) {
    setup_ = Append<finlist>(this, kListSetup);
    data_ = setup_ ? Append<finlist>(this, kListData) : nullptr;
}

// Null from NewPage or NewSystem until the next NewStaff, so NewChunk without a parent yields null
// in between. Indexes stay valid when the record vectors reallocate.
finlist* finscore::CurrentStaffList() const {
    if (currentPage_ < 0 || currentSystem_ < 0 || currentStaff_ < 0)
        return nullptr;
    return pages_[static_cast<size_t>(currentPage_)]
        .systems[static_cast<size_t>(currentSystem_)]
        .staves[static_cast<size_t>(currentStaff_)];
}

finlist* finscore::NewPage() {
    if (!data_)
        return nullptr;
    // The record is added before the list, so a failure of either can be undone and pages_ matches
    // the tree. Append sets the error flag itself.
    try {
        pages_.emplace_back();
    } catch (const std::bad_alloc&) {
        error_ = true;
        return nullptr;
    }
    finlist* list = Append<finlist>(data_, kListPage);
    if (!list) {
        pages_.pop_back();
        return nullptr;
    }
    pages_.back().list = list;
    currentPage_ = static_cast<int>(pages_.size()) - 1;
    currentSystem_ = -1;
    currentStaff_ = -1;
    return list;
}

finlist* finscore::NewSystem(int page) {
    if (page == -1)
        page = currentPage_;
    if (page < 0 || page >= static_cast<int>(pages_.size()))
        return nullptr;
    PageRecord& record = pages_[static_cast<size_t>(page)];
    try {
        record.systems.emplace_back();
    } catch (const std::bad_alloc&) {
        error_ = true;
        return nullptr;
    }
    finlist* list = Append<finlist>(record.list, kListSystem);
    if (!list) {
        record.systems.pop_back();
        return nullptr;
    }
    record.systems.back().list = list;
    currentPage_ = page;
    currentSystem_ = static_cast<int>(record.systems.size()) - 1;
    currentStaff_ = -1;
    return list;
}

finlist* finscore::NewStaff(int system, int page) {
    if (page == -1)
        page = currentPage_;
    if (page < 0 || page >= static_cast<int>(pages_.size()))
        return nullptr;
    PageRecord& pageRecord = pages_[static_cast<size_t>(page)];
    // On another page than the current one, -1 means that page's last system. With page 2 current,
    // NewStaff(-1, 0) adds to the last system of page 0 and makes that place current.
    if (system == -1)
        system = page == currentPage_ ? currentSystem_ : static_cast<int>(pageRecord.systems.size()) - 1;
    if (system < 0 || system >= static_cast<int>(pageRecord.systems.size()))
        return nullptr;
    SystemRecord& record = pageRecord.systems[static_cast<size_t>(system)];
    try {
        record.staves.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        error_ = true;
        return nullptr;
    }
    finlist* list = Append<finlist>(record.list, kListStaff);
    if (!list) {
        record.staves.pop_back();
        return nullptr;
    }
    record.staves.back() = list;
    currentPage_ = page;
    currentSystem_ = system;
    currentStaff_ = static_cast<int>(record.staves.size()) - 1;
    return list;
}

finlist* finscore::NewGroupList(finlist* parent) {
    return Append<finlist>(parent, kListGroup);
}

} // namespace niff
