#pragma once
// The typed property store: every tunable value of the program is addressed by number, in one of two
// sets of an owner — the preferences (laid out on the pages of the Properties dialog) and the settings
// (kept, never shown). The application owns the program's store, each score document its own.
//
// Reads never fail: an owner without the set gives false, 0, 0.0, an all-zero font or ""; an absent id or
// an item of another kind gives false, -1, -1.0, 0, an all-zero font or "error". Every setter writes the
// new value through to the profile at once.
//
// Threads: sets are defined on the main thread before any worker starts and never change shape
// afterwards. Values are read and written under the set's lock, so recognition workers may read while
// the main thread writes.
#include "platform/FontDesc.h"
#include "platform/Geometry.h"
#include "services/PropertyItems.h"
#include "services/PropertyLayout.h"

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

class CZazReader;
class CZazWriter;

// One set of one owner.
class CPropertySet {
public:
    CPropertySet() = default;
    CPropertySet(const CPropertySet&) = delete;
    CPropertySet& operator=(const CPropertySet&) = delete;

    // The dialog's caption.
    std::string title;
    // Page number → page.
    std::map<int, std::unique_ptr<CPropertyPageDef>> pages;
    // Id → item; ascending id is the order of every walk (data exchange, profile, file block).
    std::map<uint32_t, std::unique_ptr<CPropertyItem>> items;
    // Later definitions of an id already in `items`: unreachable by id, kept only for their lifetime.
    std::vector<std::unique_ptr<CPropertyItem>> shadowed;

    CPropertyItem* Find(uint32_t id) const;
    // The item when it exists and has the given kind letter.
    CPropertyItem* Find(uint32_t id, char kind) const;

    // Whole-set operations for the dialog, taken under the set's lock.
    void ApplyAll(bool commit);
    void RestoreAllDefaults();
    void SaveAllRegistry() const;

    // Guards the items' values (not the layout, which is fixed after definition).
    std::shared_mutex& Mutex() const { return mutex_; }

private:
    mutable std::shared_mutex mutex_;
};

// Where the definition calls are: the set being defined and the current page, group and item.
struct CPropertyDefinitionCursor {
    CPropertySet* set = nullptr;
    CPropertyPageDef* page = nullptr;
    int pageCount = 0;
    CPropertyGroupDef* group = nullptr;
    int groupCount = 0;
    CPropertyItem* lastItem = nullptr;

    void Reset(CPropertySet* target) { *this = CPropertyDefinitionCursor{target}; }
};

class IPropertiesOwner {
public:
    IPropertiesOwner();
    virtual ~IPropertiesOwner();
    IPropertiesOwner(const IPropertiesOwner&) = delete;
    IPropertiesOwner& operator=(const IPropertiesOwner&) = delete;

    // --- definition -----------------------------------------------------------------------------------
    // Replace the set of that role with an empty one and point the definition calls at it.
    void BeginPreferences();
    void BeginSettings();
    void SetPreferencesTitle(const std::string& text);

    // A persistent item takes its stored profile value, falling back to the default.
    void AddBool(uint32_t id, bool persistent, bool def);
    void AddInt(uint32_t id, bool persistent, int32_t def);
    void AddDword(uint32_t id, bool persistent, uint32_t def);
    void AddDouble(uint32_t id, bool persistent, double def);
    void AddString(uint32_t id, bool persistent, const std::string& def);
    void AddFont(uint32_t id, bool persistent, const platform::FontDesc& def);
    void AddCommand(uint32_t id, uint32_t commandId);

    // Layout of the Properties dialog (pages, group boxes, controls of the last defined item).
    void AddPage(unsigned captionId);
    void AddGroup(unsigned captionId, int left, int top, int right, int bottom);
    void AddLabel(unsigned captionId, const platform::Rect& rect, int binding, bool fill = false,
                  platform::ColorRef fillColor = 0);
    void AddLabelText(const std::string& text, const platform::Rect& rect, int binding, bool fill = false,
                      platform::ColorRef fillColor = 0);
    void AddButton(unsigned captionId, const platform::Rect& rect, int binding);
    void AddCheckBox(unsigned captionId, const platform::Rect& rect, int binding);
    void AddRadioButton(unsigned captionId, const platform::Rect& rect, int binding, int index);
    void AddEditBox(const platform::Rect& rect, int binding, bool spin, int spinMin, int spinMax);
    void AddComboBox(const std::vector<unsigned>& choiceIds, const platform::Rect& rect, int binding,
                     int unused = 0);
    void AddComboBoxTexts(const std::vector<std::string>& choices, const platform::Rect& rect, int binding,
                          bool sorted);

    // The font a document's chord-symbol font starts from: height 10, "Times New Roman", all else 0.
    const platform::FontDesc& DefaultFont() const { return defaultFont_; }

    // --- reading ---------------------------------------------------------------------------------------
    bool GetPrefBool(uint32_t id) const;
    int32_t GetPrefInt(uint32_t id) const;
    double GetPrefDouble(uint32_t id) const;
    platform::FontDesc GetPrefFont(uint32_t id) const;
    uint32_t GetPrefDword(uint32_t id) const;
    std::string GetPrefString(uint32_t id) const;

    bool GetSettingBool(uint32_t id) const;
    int32_t GetSettingInt(uint32_t id) const;
    uint32_t GetSettingDword(uint32_t id) const;
    std::string GetSettingString(uint32_t id) const;

    // --- writing (written through to the profile at once; the working copy is not touched) ----------
    void SetPrefBool(uint32_t id, bool value);
    void SetPrefInt(uint32_t id, int32_t value);
    void SetSettingBool(uint32_t id, bool value);
    void SetSettingInt(uint32_t id, int32_t value);
    void SetSettingDword(uint32_t id, uint32_t value);
    void SetSettingString(uint32_t id, const std::string& value);

    // --- whole store -----------------------------------------------------------------------------------
    // Every value of both sets becomes its default; nothing goes to the profile.
    void ResetToDefaults();
    // The preference records, a 32-bit 0, the settings records, a 32-bit 0 (a missing set adds nothing).
    void WriteZAZBlock(CZazWriter& writer) const;
    // Reads a block written by WriteZAZBlock (current or older versions, as the reader's version says).
    // Items the block does not mention keep their values. False when the block is truncated; the values
    // read up to there are kept.
    bool ReadZAZBlock(CZazReader& reader);

    CPropertySet* Preferences() const { return prefs_.get(); }
    CPropertySet* Settings() const { return settings_.get(); }
    CPropertyDefinitionCursor& Cursor() { return *cursor_; }

private:
    template <class Item, class... Args> Item* Define(uint32_t id, Args&&... args);
    CPropertyControlDef* AddControl(int type, const platform::Rect& rect, int binding);

    std::unique_ptr<CPropertySet> prefs_;
    std::unique_ptr<CPropertySet> settings_;
    std::unique_ptr<CPropertyDefinitionCursor> cursor_;
    platform::FontDesc defaultFont_;
};

// The application's owner, through which every part reads the program preferences and settings; null
// until the application registers itself (and again after it is gone).
IPropertiesOwner* GetProgramOwner();
void SetProgramOwner(IPropertiesOwner* owner);

// Reads through an owner that may be null: a null owner gives the same neutral values as an owner
// without the set. Use these where the owner may not exist yet (start-up, tests, tools).
namespace prefs {
bool GetPrefBool(const IPropertiesOwner* owner, uint32_t id);
int32_t GetPrefInt(const IPropertiesOwner* owner, uint32_t id);
double GetPrefDouble(const IPropertiesOwner* owner, uint32_t id);
platform::FontDesc GetPrefFont(const IPropertiesOwner* owner, uint32_t id);
uint32_t GetPrefDword(const IPropertiesOwner* owner, uint32_t id);
std::string GetPrefString(const IPropertiesOwner* owner, uint32_t id);
bool GetSettingBool(const IPropertiesOwner* owner, uint32_t id);
int32_t GetSettingInt(const IPropertiesOwner* owner, uint32_t id);
uint32_t GetSettingDword(const IPropertiesOwner* owner, uint32_t id);
std::string GetSettingString(const IPropertiesOwner* owner, uint32_t id);
} // namespace prefs
