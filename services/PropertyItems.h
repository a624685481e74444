#pragma once
// The typed items of a property store: one value, the working copy the Properties dialog edits, and the
// default. Every item but a command lives in the profile section "Settings" under its id in lower-case
// hexadecimal, and in a score file's preference block as a record of its kind letter and value.
#include "platform/FontDesc.h"
#include "services/PropertyLayout.h"

#include <cstdint>
#include <string>
#include <vector>

class CZazReader;
class CZazWriter;

// Profile section shared by the items of every owner.
inline constexpr const char* kPropertySection = "Settings";

// Block record forms change with the file version: below 528 ints and doubles are one byte; up to 525 a
// font is a counted block of raw font-record bytes.
constexpr unsigned kZazVersionWideNumbers = 528;
constexpr unsigned kZazVersionLastRawFont = 525;

// An item's `value` is shared with worker threads: change it only through the owner's setters, the set's
// whole-set operations or the block reader, which hold the set's lock. The working copy belongs to the
// Properties dialog on the main thread.
class CPropertyItem {
public:
    CPropertyItem(uint32_t id, char kind, CPropertyGroupDef* group) : id_(id), kind_(kind), group_(group) {}
    virtual ~CPropertyItem() = default;
    CPropertyItem(const CPropertyItem&) = delete;
    CPropertyItem& operator=(const CPropertyItem&) = delete;

    // Writes the value to the profile.
    virtual void SaveRegistry() const = 0;
    // true: value := working copy; false: working copy := value.
    virtual void Apply(bool commit) = 0;
    // Working copy := default; the value is not touched.
    virtual void RestoreDefault() = 0;
    // Reads the kind letter and the value; false when the stream ran out.
    virtual bool ReadZAZ(CZazReader& reader);
    // Writes the kind letter and the value.
    virtual void WriteZAZ(CZazWriter& writer) const;

    uint32_t Id() const { return id_; }
    char Kind() const { return kind_; }
    CPropertyGroupDef* Group() const { return group_; }
    // Value name in the profile: the id printed "%x".
    std::string RegistryName() const;

    // Type of the last control bound to the item (PropertyControlType), 0 when none.
    int boundControlType = kControlNone;
    // In definition order.
    std::vector<CPropertyControlDef> controls;

private:
    uint32_t id_;
    char kind_;
    CPropertyGroupDef* group_;
};

class CPropertyItem_bool : public CPropertyItem {
public:
    CPropertyItem_bool(uint32_t id, CPropertyGroupDef* group, bool persistent, bool def);
    void SaveRegistry() const override;
    void Apply(bool commit) override;
    void RestoreDefault() override;
    bool ReadZAZ(CZazReader& reader) override;
    void WriteZAZ(CZazWriter& writer) const override;

    uint8_t value = 0;
    int32_t work = 0;
    uint8_t def = 0;
};

class CPropertyItem_int : public CPropertyItem {
public:
    CPropertyItem_int(uint32_t id, CPropertyGroupDef* group, bool persistent, int32_t def);
    void SaveRegistry() const override;
    void Apply(bool commit) override;
    void RestoreDefault() override;
    bool ReadZAZ(CZazReader& reader) override;
    void WriteZAZ(CZazWriter& writer) const override;

    int32_t value = 0;
    int32_t work = 0;
    int32_t def = 0;
};

// Colours (0x00BBGGRR), key codes and flag words.
class CPropertyItem_dword : public CPropertyItem {
public:
    CPropertyItem_dword(uint32_t id, CPropertyGroupDef* group, bool persistent, uint32_t def);
    void SaveRegistry() const override;
    void Apply(bool commit) override;
    void RestoreDefault() override;
    // Always four bytes, whatever the file version.
    bool ReadZAZ(CZazReader& reader) override;
    void WriteZAZ(CZazWriter& writer) const override;

    uint32_t value = 0;
    uint32_t work = 0;
    uint32_t def = 0;
};

// Stored as hundredths in a 32-bit integer, in the profile and in files alike.
class CPropertyItem_double : public CPropertyItem {
public:
    CPropertyItem_double(uint32_t id, CPropertyGroupDef* group, bool persistent, double def);
    void SaveRegistry() const override;
    void Apply(bool commit) override;
    void RestoreDefault() override;
    bool ReadZAZ(CZazReader& reader) override;
    void WriteZAZ(CZazWriter& writer) const override;

    double value = 0;
    double work = 0;
    double def = 0;
};

class CPropertyItem_string : public CPropertyItem {
public:
    CPropertyItem_string(uint32_t id, CPropertyGroupDef* group, bool persistent, const std::string& def);
    void SaveRegistry() const override;
    void Apply(bool commit) override;
    void RestoreDefault() override;
    bool ReadZAZ(CZazReader& reader) override;
    void WriteZAZ(CZazWriter& writer) const override;

    std::string value;
    std::string work;
    std::string def;
};

class CPropertyItem_font : public CPropertyItem {
public:
    CPropertyItem_font(uint32_t id, CPropertyGroupDef* group, bool persistent, const platform::FontDesc& def);
    void SaveRegistry() const override;
    void Apply(bool commit) override;
    void RestoreDefault() override;
    bool ReadZAZ(CZazReader& reader) override;
    void WriteZAZ(CZazWriter& writer) const override;

    platform::FontDesc value;
    platform::FontDesc work;
    platform::FontDesc def;
};

// A button that sends a command; it has no value, no profile entry and an id-only file record.
class CPropertyItem_command : public CPropertyItem {
public:
    CPropertyItem_command(uint32_t id, CPropertyGroupDef* group, uint32_t commandId)
        : CPropertyItem(id, 'c', group), commandId(commandId) {}
    void SaveRegistry() const override {}
    void Apply(bool) override {}
    void RestoreDefault() override {}
    bool ReadZAZ(CZazReader&) override { return true; }
    void WriteZAZ(CZazWriter&) const override {}

    uint32_t commandId;
};

// Hundredths as stored: value × 100 truncated toward zero, clamped to 32 bits.
int32_t DoubleToHundredths(double value);
double HundredthsToDouble(int32_t stored);
