#pragma once
// Reads one NIFF file for import: the whole file is read into memory, checked, and its pages, systems and
// staves indexed; cursors then walk that index and the chunks of each staff. No score object is made here.
//
// This reader is the program's door for files from elsewhere, so nothing in the file is trusted: every
// size and offset is checked against the bytes that are really there before it is followed, the file is
// size-capped before it is read, and every refusal is one of the codes -1 to -7 with its message.
#include "interchange/niff/NiffFormat.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Codes of a refused file.
enum NiffReadResult : int {
    kNiffReadOk = 0,
    kNiffSizeMismatch = -1, // file shorter than its form says
    kNiffNotNiff = -2,      // not a big-endian RIFF form of type "NIFF"
    kNiffNoMemory = -3,     // out of memory, or larger than we read
    kNiffBadSetup = -4,     // setup section
    kNiffBadData = -5,      // data section
    kNiffBadVersion = -6,   // version not supported
    kNiffNoGraphics = -7,   // placement or units missing
};

// A file that cannot be opened or read; the caller reports it as a file error.
class CNiffFileError : public std::runtime_error {
public:
    CNiffFileError(const std::string& path, const std::string& reason)
        : std::runtime_error(reason), path_(path) {}
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A chunk or list inside the file image. The reader hands out only chunks whose header and data lie
// inside their parent, so every byte from Data() to Data() + Size() exists.
class NiffChunk {
public:
    NiffChunk() = default;
    explicit operator bool() const { return header_ != nullptr; }
    bool operator==(const NiffChunk& other) const { return header_ == other.header_; }

    uint32_t Type() const { return header_ ? niff::GetU32(header_) : 0; }
    uint32_t Size() const { return size_; }
    const uint8_t* Header() const { return header_; }
    const uint8_t* Data() const { return header_ ? header_ + niff::kHeaderSize : nullptr; }
    bool IsList() const { return Type() == niff::kLIST; }
    // The list type of a list; 0 for a chunk or a list too short to name one.
    uint32_t ListType() const { return IsList() && size_ >= 4 ? niff::GetU32(Data()) : 0; }
    niff::NiffChunkIndex Kind() const { return niff::GetNiffChunkIndex(Type()); }

    // Fields of the data, big-endian; 0 for any byte past the chunk's end.
    uint8_t Byte(uint32_t at) const { return at < size_ ? Data()[at] : 0; }
    int8_t SignedByte(uint32_t at) const { return static_cast<int8_t>(Byte(at)); }
    int16_t Short(uint32_t at) const { return static_cast<int16_t>((Byte(at) << 8) | Byte(at + 1)); }
    int32_t Long(uint32_t at) const {
        return static_cast<int32_t>((static_cast<uint32_t>(Byte(at)) << 24) |
                                    (static_cast<uint32_t>(Byte(at + 1)) << 16) |
                                    (static_cast<uint32_t>(Byte(at + 2)) << 8) | Byte(at + 3));
    }

private:
    friend class CNiffRead;
    NiffChunk(const uint8_t* header, uint32_t size) : header_(header), size_(size) {}
    const uint8_t* header_ = nullptr;
    uint32_t size_ = 0;
};

// One tag of a chunk; its data lies inside the chunk.
class NiffTag {
public:
    NiffTag() = default;
    explicit operator bool() const { return data_ != nullptr; }
    uint8_t Number() const { return number_; }
    uint8_t Size() const { return size_; }
    const uint8_t* Data() const { return data_; }
    // Fields of the data, big-endian; 0 for any byte past the tag's end.
    uint8_t Byte(uint32_t at) const { return at < size_ ? data_[at] : 0; }
    int16_t Short(uint32_t at) const { return static_cast<int16_t>((Byte(at) << 8) | Byte(at + 1)); }

private:
    friend class CNiffRead;
    NiffTag(uint8_t number, uint8_t size, const uint8_t* data) : number_(number), size_(size), data_(data) {}
    uint8_t number_ = 0;
    uint8_t size_ = 0;
    const uint8_t* data_ = nullptr;
};

struct NiffRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const NiffRect&) const = default;
};

struct NiffPageIndex {
    int32_t width = 0; // absolute units
    int32_t height = 0;
    int firstSystem = 0;
    int systemCount = 0;
    NiffChunk list;
};

struct NiffSystemIndex {
    NiffRect rect; // absolute units on the page
    std::array<int32_t, 4> spare{};
    int page = 0;
    int firstStaff = 0;
    int staffCount = 0;
    NiffChunk list;
};

struct NiffStaffIndex {
    NiffRect rect;
    std::array<int32_t, 4> spare{};
    int system = 0;
    uint8_t lineCount = 5;
    int16_t partId = -1;
    int16_t staffId = -1;
    int32_t spare2 = 0;
    NiffChunk list;
};

struct NiffCursor {
    bool inUse = false;
    int page = -1;
    int system = -1;    // index among the page's systems
    int staff = -1;     // index among the system's staves
    NiffChunk position; // the last chunk returned from the staff's list
    NiffChunk current;
};

class CNiffRead {
public:
    static constexpr int kCursorSlots = 8;
    // Files are read whole into memory; larger ones are refused as out of memory.
    static constexpr uint64_t kMaxFileSize = 64u << 20;

    CNiffRead() = default;
    CNiffRead(const CNiffRead&) = delete;
    CNiffRead& operator=(const CNiffRead&) = delete;

    // Reads, checks and indexes the file; true when it can be imported. A refusal has been reported to the
    // user when this returns false. Throws CNiffFileError when the file cannot be opened or read.
    bool Read(const std::string& path);
    // The same without any message: 0 or the code of the refusal.
    int Load(const std::string& path);
    int LoadBytes(const uint8_t* data, size_t size);
    // Shows the message of a negative code and returns false; true for 0, positive codes and -6 (whose
    // message Read shows itself, with the version text).
    static bool ReportError(int code, const std::string& path);

    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    int GetSystemCount(int page) const;
    int GetStaffCount(int page, int system) const;
    int GetStaffLineCount(int page, int system, int staff) const;
    // The string at `offset` of the string table (file text is Windows-1252, returned as UTF-8); empty when
    // the offset is negative or not inside the table.
    std::string GetString(int32_t offset) const;
    // Index of `type` in the file's own chunk length table, or -1; `length` gets its fixed-part length
    // (-1 there means variable).
    int FindChunkLength(uint32_t type, int32_t* length = nullptr) const;

    // Cursors: results are the slot, -3 when all are in use, -2 for a slot not in use.
    int OpenCursor();
    int CloseCursor(int slot);
    int CloneCursor(int slot);
    // n >= 0 selects that index (-4 when not below the count); -1 the last; -2 the next; -3 the previous;
    // -4 deselects this level and those below (result -1). Any other miss gives -1 and changes nothing.
    int SeekPage(int slot, int n);
    int SeekSystem(int slot, int n);
    int SeekStaff(int slot, int n);
    // The next child of the cursor's staff list: mode -4 rewinds (none returned), 0 restarts after the
    // staff header, anything else continues.
    NiffChunk NextChunk(int slot, int mode);
    NiffChunk GetCurrentChunk(int slot) const;
    bool GetPageSize(int slot, int32_t& width, int32_t& height) const;
    bool GetSystemRect(int slot, NiffRect& rect) const;
    bool GetStaffRect(int slot, NiffRect& rect) const;
    // The staff ID of the cursor's staff; bit 15 set when the staff header has none.
    int GetStaffId(int slot) const;
    int GetCursorStaffIndex(int slot) const;

    NiffTag FindTag(NiffChunk chunk, uint8_t number) const;
    NiffTag FindTagInCurrent(int slot, uint8_t number) const;
    // Tag 1 of the current chunk as signed values; (0, 0) and false without it.
    bool GetAbsPlacement(int slot, int& horizontal, int& vertical) const;
    NiffChunk NextChunkInList(NiffChunk list, NiffChunk child) const;
    NiffChunk NextChunkInFile(NiffChunk chunk) const;

    // What the setup section gave.
    NiffChunk InfoChunk() const { return info_; }
    NiffChunk InfoList() const { return infoList_; }
    // The first child of list 'grup' and the number of staff groupings it can hold.
    NiffChunk GroupFirstChild() const { return groupFirst_; }
    int GroupCount() const { return groupCount_; }
    const std::vector<NiffChunk>& Parts() const { return parts_; }
    const std::vector<NiffChunk>& Fonts() const { return fonts_; }
    int StandardUnits() const { return standardUnits_; }
    int AbsoluteUnits() const { return absoluteUnits_; }
    int VersionIndex() const { return versionIndex_; }
    bool LongLayout() const { return longLayout_; }
    bool EarlierProduct() const { return earlierProduct_; }
    const std::string& VersionText() const { return versionText_; }
    const std::vector<NiffPageIndex>& PageIndex() const { return pages_; }
    const std::vector<NiffSystemIndex>& SystemIndex() const { return systems_; }
    const std::vector<NiffStaffIndex>& StaffIndex() const { return staves_; }

private:
    void Reset();
    int CheckHeader(const uint8_t* head, size_t available, uint64_t fileSize, uint64_t& expected);
    int Parse();
    int ParseSetup(NiffChunk setup);
    int BuildIndex(NiffChunk data);
    int MeasureStaves();
    int EstimateLayout();
    void PlaceSystems();
    // The child at `pos` when it lies wholly before `end`; none otherwise.
    NiffChunk ChildAt(size_t pos, size_t end) const;
    // Calls f(child) for each child of `list`; a child that does not fit gives `error`.
    template <class F> int ForEachChild(NiffChunk list, int error, F&& f) const;
    NiffCursor* Cursor(int slot);
    const NiffCursor* Cursor(int slot) const;
    const NiffStaffIndex* CursorStaff(const NiffCursor& c) const;
    const NiffSystemIndex* CursorSystem(const NiffCursor& c) const;

    std::vector<uint8_t> image_;
    NiffChunk info_;
    NiffChunk lengthTable_;
    int lengthCount_ = 0;
    NiffChunk stringTable_;
    NiffChunk infoList_;
    NiffChunk groupFirst_;
    int groupCount_ = 0;
    std::vector<NiffChunk> parts_;
    std::vector<NiffChunk> fonts_;
    std::vector<NiffPageIndex> pages_;
    std::vector<NiffSystemIndex> systems_;
    std::vector<NiffStaffIndex> staves_;
    std::array<NiffCursor, kCursorSlots> cursors_{};
    int standardUnits_ = 0;
    int absoluteUnits_ = 0;
    int versionIndex_ = -1;
    bool longLayout_ = false;
    bool earlierProduct_ = false;
    std::string versionText_;
};
