/*
 * Keeps a table of text styles (name, font, colour) and moves it between memory, the score's ZAZ
 * record and a separate library file. Both forms go through the same style struct: the library
 * uses records of fixed size, the ZAZ form counted texts and single fields. Texts refer to styles
 * by index, so the standard styles hold fixed slots at the front and merging yields a map from old
 * to new indexes. The library loads itself on construction and saves itself on destruction, with
 * saveAllowed_ deciding whether the file may be replaced.
 */
#include "score/ETextStyleMgr.h"
#include "platform/AtomicFile.h"

#include "platform/ByteOrder.h"
#include "platform/FixedText.h"
#include "platform/TextCodec.h"
#include "platform/WholeFile.h"
#include "score/SideFiles.h"
#include "services/ZazStream.h"

#include <cstdio>
#include <cstring>

namespace {

// Four characters without a terminator, so they are compared and written with an explicit length.
constexpr char kLibraryMagic[4] = {'B', 'T', 'S', 'L'};
// 0x01000000 written little-endian.
constexpr uint8_t kLibraryVersion[4] = {0x00, 0x00, 0x00, 0x01};
// Four bytes of magic and four of version; the first record follows directly.
constexpr size_t kLibraryHeaderSize = 8;
// The smallest ZAZ form of a style: two empty counted texts, five integers, eight bytes, colour, reserved.
constexpr int kMinZazRecord = 2 + 5 * 4 + 8 + 2 + 4 + 4;
constexpr uint8_t kDefaultCharSet = 1;
constexpr const char* kStandardFace = "Times New Roman";
// Blue is in the third byte, as in a Windows COLORREF (0x00BBGGRR).
constexpr uint32_t kBlue = 0x00FF0000;
constexpr int32_t kBold = 700;

// Heights are negative, as in a Windows LOGFONT, where that means character height rather than
// cell height.
struct StandardStyle {
    const char* name;
    int32_t height;
    int32_t weight;
    bool italic;
    uint32_t colour;
};

// The order is the slot order in the table. The leading blanks belong to the names, and FindByName
// matches them exactly.
constexpr StandardStyle kStandardStyles[CETextStyleMgr::kStandardStyleCount] = {
    {"Default", -16, 0, false, 0},      {"Lyric", -13, 0, false, kBlue},      {" Title", -32, kBold, true, 0},
    {" Composer", -18, kBold, true, 0}, {" Part names", -12, kBold, true, 0},
};

using platform::FixedTextBytes;

// Moves the caller's pointer on, so successive calls lay fields end to end.
void PutLe(uint8_t*& p, uint32_t v) {
    platform::PutLe32(p, v);
    p += 4;
}

uint32_t GetLe(const uint8_t*& p) {
    const uint32_t v = platform::GetLe32(p);
    p += 4;
    return v;
}

// Clearing first leaves zeros behind a text shorter than the field.
void ReadCountedField(CZazReader& reader, char* field, int size) {
    std::memset(field, 0, static_cast<size_t>(size));
    reader.ReadCountedBytes(field, size);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// tagETextStyle

std::string tagETextStyle::Name() const {
    return platform::FixedText(name);
}
void tagETextStyle::SetName(const std::string& text) {
    platform::SetFixedText(name, text);
}
std::string tagETextStyle::FaceName() const {
    return platform::FixedText(font.faceName);
}
void tagETextStyle::SetFaceName(const std::string& text) {
    platform::SetFixedText(font.faceName, text);
}

// The order here is the library's file format: name, font, colour, reserved. FromBytes must read
// the same order, and a changed layout needs a new kLibraryVersion, or existing files would be
// misread.
std::array<uint8_t, tagETextStyle::kRecordSize> tagETextStyle::ToBytes() const {
    std::array<uint8_t, kRecordSize> out{};
    uint8_t* p = out.data();
    std::memcpy(p, name.data(), kNameSize);
    p += kNameSize;
    font.Write(p);
    p += Font::kSize;
    PutLe(p, colour);
    PutLe(p, reserved);
    return out;
}

// Reads kRecordSize bytes without a check of its own; the caller makes sure that they are there.
tagETextStyle tagETextStyle::FromBytes(const uint8_t* bytes) {
    tagETextStyle s;
    const uint8_t* p = bytes;
    std::memcpy(s.name.data(), p, kNameSize);
    p += kNameSize;
    s.font = Font::Read(p);
    p += Font::kSize;
    s.colour = GetLe(p);
    s.reserved = GetLe(p);
    return s;
}

platform::FontDesc tagETextStyle::GetFontDesc() const {
    return platform::FontDesc::FromRecord(font);
}

void tagETextStyle::SetFontDesc(const platform::FontDesc& desc) {
    font = desc.ToRecord();
}

// ---------------------------------------------------------------------------------------------------------
// CETextStyleMgr

CETextStyleMgr::CETextStyleMgr() {
    // Must come first, because SetDefaultStyles does nothing on a table with fewer slots than
    // there are standard styles.
    styles_.resize(kStandardStyleCount);
    SetDefaultStyles();
}

// Overwrites just the leading standard slots; styles added behind them keep their contents and
// indexes.
void CETextStyleMgr::SetDefaultStyles() {
    if (GetSize() < kStandardStyleCount)
        return;
    for (int i = 0; i < kStandardStyleCount; ++i) {
        const StandardStyle& d = kStandardStyles[i];
        tagETextStyle s;
        s.SetName(d.name);
        s.font.height = d.height;
        s.font.weight = d.weight;
        s.font.italic = d.italic ? 1 : 0;
        s.font.charSet = kDefaultCharSet;
        s.SetFaceName(kStandardFace);
        s.colour = d.colour;
        styles_[static_cast<size_t>(i)] = s;
    }
}

// Two styles that differ only in weight, say 0 and 700, count as one, so FindOrAdd returns the
// existing style instead of adding the second.
bool CETextStyleMgr::IsSameTextStyle(const tagETextStyle& a, const tagETextStyle& b) {
    // Weight, strike-out, character set and the rendering fields do not make two styles different.
    return a.colour == b.colour && a.reserved == b.reserved && a.font.height == b.font.height &&
           a.font.width == b.font.width && a.font.italic == b.font.italic &&
           a.font.underline == b.font.underline && FixedTextBytes(a.name) == FixedTextBytes(b.name) &&
           FixedTextBytes(a.font.faceName) == FixedTextBytes(b.font.faceName);
}

int CETextStyleMgr::FindEqual(const tagETextStyle& style) const {
    for (int i = 0; i < GetSize(); ++i)
        if (IsSameTextStyle(GetAt(i), style))
            return i;
    return -1;
}

int CETextStyleMgr::FindByName(const std::string& name) const {
    // The fields hold ANSI bytes, so the name is converted once and compared as bytes. Among equal
    // names the lowest index wins.
    const std::string ansi = platform::Utf8ToAnsi(name);
    for (int i = 0; i < GetSize(); ++i)
        if (FixedTextBytes(GetAt(i).name) == ansi)
            return i;
    return -1;
}

// Returns the index in this table for style i of the other one, or -1 if the other has no such
// style.
int CETextStyleMgr::FindOrAdd(const CETextStyleMgr& other, int i) {
    if (i < 0 || i >= other.GetSize())
        return -1;
    const int found = FindEqual(other.GetAt(i));
    return found >= 0 ? found : Add(other.GetAt(i));
}

// Fills indexMap with other's index as key and this table's index as value, for renumbering texts
// that move over. Equal styles may share one target index. Keys outside other's range are left as
// they were.
void CETextStyleMgr::Merge(const CETextStyleMgr& other, std::map<int, int>& indexMap) {
    for (int i = 0; i < other.GetSize(); ++i)
        indexMap[i] = FindOrAdd(other, i);
}

// Starts behind the earlier slots, so a style there is not returned even if its size and slant
// match. The size is given as a positive number: 12 looks for the height -12.
int CETextStyleMgr::FindRecognitionStyle(int size, bool italic) const {
    for (int i = kFirstRecognitionStyle; i < GetSize(); ++i) {
        const tagETextStyle& s = GetAt(i);
        if (s.font.height == -size && (s.font.italic != 0) == italic)
            return i;
    }
    return -1;
}

// Does not look for an existing match; FindRecognitionStyle does that. Face, weight and colour
// come from the first style, so recognized text follows the default look.
int CETextStyleMgr::AddRecognitionStyle(int size, bool italic) {
    tagETextStyle s = GetSize() > 0 ? GetAt(0) : tagETextStyle{};
    s.font.height = -size;
    s.font.italic = italic ? 1 : 0;
    char name[tagETextStyle::kNameSize];
    // The name holds the size but not the slant: upright and italic at 12 are both "Recognition
    // 12", which is why the search goes by height and italic instead.
    std::snprintf(name, sizeof name, "Recognition %i", size);
    s.SetName(name);
    return Add(s);
}

// ReadZAZ must take the fields in this same order. Any field added here also changes
// kMinZazRecord.
void CETextStyleMgr::WriteZAZ(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(styles_.size()), 4);
    for (const tagETextStyle& s : styles_) {
        const std::string_view name = FixedTextBytes(s.name);
        writer.WriteCountedBytes(name.data(), static_cast<uint32_t>(name.size()));
        WriteFontFields(writer, s.font);
        const std::string_view face = FixedTextBytes(s.font.faceName);
        writer.WriteCountedBytes(face.data(), static_cast<uint32_t>(face.size()));
        writer.WriteInt(s.colour, 4);
        writer.WriteInt(s.reserved, 4);
    }
}

void CETextStyleMgr::ReadZAZ(CZazReader& reader) {
    const uint32_t count = reader.ReadU32();
    // A count the rest of the record cannot hold is damage: stop here rather than allocate for it. So is an
    // empty table: the standard styles every text may name would be gone.
    if (count == 0 || count > static_cast<uint32_t>(reader.Remaining() / kMinZazRecord)) {
        // Asks for one byte more than is left, to put the reader past its end so that the damage
        // shows as an overrun. The limit above works in whole records: at 40 bytes each, 100
        // remaining bytes allow a count of 2 at most.
        reader.Skip(reader.Remaining() + 1);
        return;
    }
    // Read into a separate table that replaces styles_ only after a complete read, so a record cut
    // short leaves the current styles in place.
    std::vector<tagETextStyle> styles(count);
    for (tagETextStyle& s : styles) {
        ReadCountedField(reader, s.name.data(), static_cast<int>(s.name.size()));
        ReadFontFields(reader, s.font);
        ReadCountedField(reader, s.font.faceName.data(), static_cast<int>(s.font.faceName.size()));
        s.colour = reader.ReadU32();
        s.reserved = reader.ReadU32();
        // Names fill their fields only up to the terminator the program relies on.
        s.name.back() = '\0';
        s.font.faceName.back() = '\0';
    }
    if (!reader.Overrun())
        styles_ = std::move(styles);
}

// ---------------------------------------------------------------------------------------------------------
// CETextStyleLib

CETextStyleLib::CETextStyleLib() : CETextStyleLib(SideFileFolder()) {}

// The file read and the file written can differ: loading uses readPath_, saving goes to path_.
CETextStyleLib::CETextStyleLib(const std::string& folder)
    : path_(GetLibraryPath(folder)), readPath_(SideFileToRead(folder, kFileName)) {
    RemoveAll();
    Load();
}

CETextStyleLib::~CETextStyleLib() {
    // A library that could not be read is never written back: that would replace the user's styles with
    // what little was read of them.
    if (saveAllowed_ && !Save())
        platform::ReportSaveFailure(path_);
}

std::string CETextStyleLib::GetLibraryPath(const std::string& folder) {
    return SideFilePath(folder, kFileName);
}

// Returns true only for a file read to its last byte. A missing file gives false as well, but
// still allows saving.
bool CETextStyleLib::Load() {
    RemoveAll();
    // Withdrawn up front, so that each early return below leaves the file protected unless it
    // grants saving itself.
    saveAllowed_ = false;
    std::string raw;
    const platform::ReadResult result = platform::ReadWholeFile(readPath_, kMaxSideFileBytes, raw);
    if (result == platform::ReadResult::missing) {
        saveAllowed_ = true; // a first library
        return false;
    }
    if (result != platform::ReadResult::ok) {
        platform::ReportReadProblem(result, readPath_);
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
    const size_t size = raw.size();
    // The size is tested first, since the comparisons read eight bytes. A foreign magic or version
    // leaves the table empty and saving off.
    if (size < kLibraryHeaderSize || std::memcmp(p, kLibraryMagic, 4) != 0 ||
        std::memcmp(p + 4, kLibraryVersion, 4) != 0)
        return false;
    size_t pos = kLibraryHeaderSize;
    // Takes whole records only. A file of just the header is valid and gives an empty library.
    for (; pos + tagETextStyle::kRecordSize <= size; pos += tagETextStyle::kRecordSize)
        styles_.push_back(tagETextStyle::FromBytes(p + pos));
    // A cut last record means damage: what was read is shown, the file is left as it is.
    saveAllowed_ = pos == size;
    return saveAllowed_;
}

// Writes the whole library anew, in the layout that Load checks.
bool CETextStyleLib::Save() const {
    if (!saveAllowed_)
        return false;
    std::string bytes(kLibraryMagic, 4);
    // The explicit length matters: taken as a C string, the version would end at its first zero
    // byte.
    bytes.append(reinterpret_cast<const char*>(kLibraryVersion), 4);
    for (const tagETextStyle& s : styles_) {
        const auto rec = s.ToBytes();
        bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    // The folder has to exist before the file is written; if it cannot be made, no write is tried
    // and the result is false.
    return MakeSideFileFolder(path_) && platform::WriteFileAtomically(path_, bytes);
}
