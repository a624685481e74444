#include "interchange/niff/NiffChunkTree.h"

namespace niff {

void CFinMemoryFile::Write(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
}

// ---------------------------------------------------------------------------------------------------------
// chunk

void chunk::WriteHeader(CFinFile& file) const {
    uint8_t head[kHeaderSize];
    PutU32(head, type_);
    PutU32(head + 4, size_);
    file.Write(head, kHeaderSize);
}

void chunk::WritePad(CFinFile& file) const {
    if (size_ & 1u) {
        const uint8_t pad = 0;
        file.Write(&pad, 1);
    }
}

void chunk::Write(CFinFile& file) const {
    // A bare chunk has no data of its own; its size stays 0.
    WriteHeader(file);
    WritePad(file);
}

tag* chunk::AddTag(std::unique_ptr<tag>) {
    return nullptr;
}

void chunk::AddToSize(uint32_t n) {
    for (chunk* node = this; node; node = node->parent_)
        node->size_ += n;
}

void chunk::SubtractFromSize(uint32_t n) {
    for (chunk* node = this; node; node = node->parent_)
        node->size_ -= n;
}

// ---------------------------------------------------------------------------------------------------------
// finlist

void finlist::Write(CFinFile& file) const {
    WriteHeader(file);
    uint8_t type[4];
    PutU32(type, listType_);
    file.Write(type, 4);
    for (const auto& child : children_)
        child->Write(file);
    WritePad(file);
}

chunk* finlist::AddChild(std::unique_ptr<chunk> child) {
    if (!child)
        return nullptr;
    chunk* raw = child.get();
    children_.push_back(std::move(child));
    raw->parent_ = this;
    AddToSize(raw->Footprint());
    return raw;
}

// ---------------------------------------------------------------------------------------------------------
// Length tables

template <bool Long> void LengthTblT<Long>::Write(CFinFile& file) const {
    WriteHeader(file);
    uint8_t data[kLengthTableSize];
    for (int i = 0; i < kLengthTableEntries; ++i) {
        const LengthEntry& e = kLengthTable[i];
        PutU32(data + 8 * i, e.type);
        PutU32(data + 8 * i + 4, static_cast<uint32_t>(Long ? e.longLength : e.shortLength));
    }
    file.Write(data, kLengthTableSize);
}
template class LengthTblT<false>;
template class LengthTblT<true>;

// ---------------------------------------------------------------------------------------------------------
// String table

void chk_StringTbl::Write(CFinFile& file) const {
    WriteHeader(file);
    for (const auto& s : strings_)
        file.Write(s.c_str(), s.size() + 1);
    WritePad(file);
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
        padCounted_ = odd;
    }
    return static_cast<int32_t>(result);
}

// ---------------------------------------------------------------------------------------------------------
// finscore

finscore::finscore(uint32_t formType) : finlist(formType, kRIFX) {
    try {
        setup_ = static_cast<finlist*>(AddChild(std::make_unique<finlist>(kListSetup)));
        data_ = static_cast<finlist*>(AddChild(std::make_unique<finlist>(kListData)));
    } catch (const std::bad_alloc&) {
        error_ = true;
    }
}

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
