#pragma once
// Text styles: a named font with a colour. Every score owns one table (texts name their style by index; the
// first five are standard and keep their indexes for the life of the score); the user's library of styles
// is a table of the same kind kept in the side file "Brevisto.tsl".
#include "platform/FontDesc.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CZazReader;
class CZazWriter;

// One text style: 132 bytes on disk (name, the 60-byte font record, colour, a reserved word).
struct tagETextStyle {
    static constexpr size_t kRecordSize = 132;
    static constexpr size_t kNameSize = 64;

    using Font = platform::FontRecord;

    std::array<char, kNameSize> name{};
    Font font;
    uint32_t colour = 0; // 0x00BBGGRR
    uint32_t reserved = 0;

    // UTF-8 views of the Windows-1252 name fields.
    std::string Name() const;
    void SetName(const std::string& text);
    std::string FaceName() const;
    void SetFaceName(const std::string& text);
    platform::FontDesc GetFontDesc() const;
    void SetFontDesc(const platform::FontDesc& desc);

    // The little-endian 132-byte record, fixed fields with whatever bytes follow their terminators.
    std::array<uint8_t, kRecordSize> ToBytes() const;
    static tagETextStyle FromBytes(const uint8_t* bytes);

    friend bool operator==(const tagETextStyle&, const tagETextStyle&) = default;
};

class CETextStyleMgr {
public:
    static constexpr int kStandardStyleCount = 5;
    // The first index recognition searches and adds its styles from.
    static constexpr int kFirstRecognitionStyle = 5;

    // The five standard styles.
    CETextStyleMgr();
    virtual ~CETextStyleMgr() = default;
    CETextStyleMgr(const CETextStyleMgr&) = default;
    CETextStyleMgr& operator=(const CETextStyleMgr&) = default;

    int GetSize() const { return static_cast<int>(styles_.size()); }
    void SetSize(int n) { styles_.resize(static_cast<size_t>(n < 0 ? 0 : n)); }
    int Add(const tagETextStyle& style) {
        styles_.push_back(style);
        return GetSize() - 1;
    }
    // Style i; the caller keeps i within the table.
    const tagETextStyle& GetAt(int i) const { return styles_.at(static_cast<size_t>(i)); }
    tagETextStyle& GetAt(int i) { return styles_.at(static_cast<size_t>(i)); }
    void SetAt(int i, const tagETextStyle& style) { styles_.at(static_cast<size_t>(i)) = style; }
    void RemoveAll() { styles_.clear(); }
    const std::vector<tagETextStyle>& Styles() const { return styles_; }

    // Writes the standard styles into indexes 0 to 4 (the table must hold at least five).
    void SetDefaultStyles();
    static bool IsSameTextStyle(const tagETextStyle& a, const tagETextStyle& b);
    int FindEqual(const tagETextStyle& style) const;
    int FindByName(const std::string& name) const;
    // -1 when i is outside the other table.
    int FindOrAdd(const CETextStyleMgr& other, int i);
    void Merge(const CETextStyleMgr& other, std::map<int, int>& indexMap);
    int FindRecognitionStyle(int size, bool italic) const;
    int AddRecognitionStyle(int size, bool italic);

    void ReadZAZ(CZazReader& reader);
    void WriteZAZ(CZazWriter& writer) const;

    friend bool operator==(const CETextStyleMgr& a, const CETextStyleMgr& b) {
        return a.styles_ == b.styles_;
    }

protected:
    std::vector<tagETextStyle> styles_;
};

// The user's library of text styles, read from its file when built and written back when destroyed, unless
// the file was there and could not be read whole (a failed save is reported).
class CETextStyleLib : public CETextStyleMgr {
public:
    static constexpr const char* kFileName = "Brevisto.tsl";

    // The user's library; the program's default library until the user has one.
    CETextStyleLib();
    // The library file inside `folder` (for the user's folder, read from the default while it has none).
    explicit CETextStyleLib(const std::string& folder);
    ~CETextStyleLib() override;
    CETextStyleLib(const CETextStyleLib&) = delete;
    CETextStyleLib& operator=(const CETextStyleLib&) = delete;

    static std::string GetLibraryPath(const std::string& folder);
    // Replaces the table with the file's styles. True when the file ended exactly after a whole record.
    bool Load();
    // False, writing nothing, after a load that found a file it could not read whole.
    bool Save() const;
    bool CanSave() const { return saveAllowed_; }

private:
    std::string path_;     // where it is saved
    std::string readPath_; // where it was read from
    // Set by a load that read the whole file, or found none.
    bool saveAllowed_ = false;
};
