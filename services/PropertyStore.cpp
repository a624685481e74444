#include "services/PropertyStore.h"

#include "platform/StringTable.h"

#include <atomic>
#include <mutex>

// --- set ---------------------------------------------------------------------------------------------------

CPropertyItem* CPropertySet::Find(uint32_t id) const {
    auto it = items.find(id);
    return it == items.end() ? nullptr : it->second.get();
}

CPropertyItem* CPropertySet::Find(uint32_t id, char kind) const {
    CPropertyItem* item = Find(id);
    return item && item->Kind() == kind ? item : nullptr;
}

void CPropertySet::ApplyAll(bool commit) {
    std::unique_lock lock(mutex_);
    for (auto& [id, item] : items)
        item->Apply(commit);
}

void CPropertySet::RestoreAllDefaults() {
    std::unique_lock lock(mutex_);
    for (auto& [id, item] : items)
        item->RestoreDefault();
}

void CPropertySet::SaveAllRegistry() const {
    std::shared_lock lock(mutex_);
    for (auto& [id, item] : items)
        item->SaveRegistry();
}

// --- owner: definition -------------------------------------------------------------------------------------

IPropertiesOwner::IPropertiesOwner() : cursor_(std::make_unique<CPropertyDefinitionCursor>()) {
    defaultFont_.height = 10;
    defaultFont_.faceName = "Times New Roman";
}

IPropertiesOwner::~IPropertiesOwner() {
    // An owner that registered itself must not be reachable once it is gone.
    IPropertiesOwner* self = this;
    if (GetProgramOwner() == self)
        SetProgramOwner(nullptr);
}

void IPropertiesOwner::BeginPreferences() {
    prefs_ = std::make_unique<CPropertySet>();
    cursor_->Reset(prefs_.get());
}

void IPropertiesOwner::BeginSettings() {
    settings_ = std::make_unique<CPropertySet>();
    cursor_->Reset(settings_.get());
}

void IPropertiesOwner::SetPreferencesTitle(const std::string& text) {
    if (prefs_)
        prefs_->title = text;
}

template <class Item, class... Args> Item* IPropertiesOwner::Define(uint32_t id, Args&&... args) {
    CPropertySet* set = cursor_->set;
    if (!set)
        return nullptr;
    auto item = std::make_unique<Item>(id, cursor_->group, std::forward<Args>(args)...);
    Item* raw = item.get();
    // A second definition of an id leaves the first in the set's map; the newer one still takes the
    // controls that follow, so the set keeps it alive apart.
    auto [it, inserted] = set->items.try_emplace(id, std::move(item));
    if (!inserted) {
        set->shadowed.push_back(std::move(item));
    } else if (cursor_->group) {
        cursor_->group->AddItem(raw);
    }
    cursor_->lastItem = raw;
    return raw;
}

void IPropertiesOwner::AddBool(uint32_t id, bool persistent, bool def) {
    Define<CPropertyItem_bool>(id, persistent, def);
}
void IPropertiesOwner::AddInt(uint32_t id, bool persistent, int32_t def) {
    Define<CPropertyItem_int>(id, persistent, def);
}
void IPropertiesOwner::AddDword(uint32_t id, bool persistent, uint32_t def) {
    Define<CPropertyItem_dword>(id, persistent, def);
}
void IPropertiesOwner::AddDouble(uint32_t id, bool persistent, double def) {
    Define<CPropertyItem_double>(id, persistent, def);
}
void IPropertiesOwner::AddString(uint32_t id, bool persistent, const std::string& def) {
    Define<CPropertyItem_string>(id, persistent, def);
}
void IPropertiesOwner::AddFont(uint32_t id, bool persistent, const platform::FontDesc& def) {
    Define<CPropertyItem_font>(id, persistent, def);
}
void IPropertiesOwner::AddCommand(uint32_t id, uint32_t commandId) {
    Define<CPropertyItem_command>(id, commandId);
}

// --- owner: layout -----------------------------------------------------------------------------------------

void IPropertiesOwner::AddPage(unsigned captionId) {
    CPropertySet* set = cursor_->set;
    if (!set)
        return;
    int number = cursor_->pageCount++;
    auto [it, inserted] = set->pages.emplace(number, std::make_unique<CPropertyPageDef>(set, captionId));
    cursor_->page = it->second.get();
}

void IPropertiesOwner::AddGroup(unsigned captionId, int left, int top, int right, int bottom) {
    if (!cursor_->set || !cursor_->page)
        return;
    int number = cursor_->groupCount++;
    cursor_->group = cursor_->page->AddGroup(number, captionId, platform::Rect(left, top, right, bottom));
}

CPropertyControlDef* IPropertiesOwner::AddControl(int type, const platform::Rect& rect, int binding) {
    CPropertyItem* item = cursor_->lastItem;
    if (!item)
        return nullptr;
    CPropertyControlDef& def = item->controls.emplace_back();
    def.type = type;
    def.binding = binding;
    def.rect = rect;
    if (binding == kBindValue) {
        def.controlId = item->Id();
        item->boundControlType = type;
    } else if (binding == kBindDisplay) {
        def.controlId = item->Id() + kDisplayControlIdOffset;
    } else {
        def.controlId = type == kControlStatic ? kStaticUnaddressedId : kControlUnaddressedId;
    }
    return &def;
}

void IPropertiesOwner::AddLabel(unsigned captionId, const platform::Rect& rect, int binding, bool fill,
                                platform::ColorRef fillColor) {
    AddLabelText(platform::LoadString(captionId), rect, binding, fill, fillColor);
}

void IPropertiesOwner::AddLabelText(const std::string& text, const platform::Rect& rect, int binding,
                                    bool fill, platform::ColorRef fillColor) {
    if (CPropertyControlDef* def = AddControl(kControlStatic, rect, binding)) {
        def->texts.push_back(text);
        def->fill = fill;
        def->fillColor = fillColor;
    }
}

void IPropertiesOwner::AddButton(unsigned captionId, const platform::Rect& rect, int binding) {
    if (CPropertyControlDef* def = AddControl(kControlButton, rect, binding))
        def->texts.push_back(platform::LoadString(captionId));
}

void IPropertiesOwner::AddCheckBox(unsigned captionId, const platform::Rect& rect, int binding) {
    if (CPropertyControlDef* def = AddControl(kControlCheckBox, rect, binding))
        def->texts.push_back(platform::LoadString(captionId));
}

void IPropertiesOwner::AddRadioButton(unsigned captionId, const platform::Rect& rect, int binding,
                                      int index) {
    if (CPropertyControlDef* def = AddControl(kControlRadio, rect, binding)) {
        def->texts.push_back(platform::LoadString(captionId));
        def->radioIndex = index;
        // Each button of a bound radio group has its own id: item id + index.
        def->controlId = binding == kBindValue ? cursor_->lastItem->Id() + static_cast<uint32_t>(index)
                                               : kControlUnaddressedId;
    }
}

void IPropertiesOwner::AddEditBox(const platform::Rect& rect, int binding, bool spin, int spinMin,
                                  int spinMax) {
    if (CPropertyControlDef* def = AddControl(kControlEdit, rect, binding)) {
        def->spin = spin;
        def->spinMin = spinMin;
        def->spinMax = spinMax;
    }
}

void IPropertiesOwner::AddComboBox(const std::vector<unsigned>& choiceIds, const platform::Rect& rect,
                                   int binding, int /*unused*/) {
    if (CPropertyControlDef* def = AddControl(kControlComboBox, rect, binding)) {
        for (unsigned id : choiceIds)
            def->texts.push_back(platform::LoadString(id));
    }
}

void IPropertiesOwner::AddComboBoxTexts(const std::vector<std::string>& choices, const platform::Rect& rect,
                                        int binding, bool sorted) {
    if (CPropertyControlDef* def = AddControl(kControlComboBox, rect, binding)) {
        def->texts = choices;
        def->sorted = sorted;
    }
}

// --- owner: reading and writing ----------------------------------------------------------------------------

namespace {

// The neutral values: first when the owner has no such set, second when the id is absent or of another kind.
template <class Item, class Value, class Get>
Value Read(const CPropertySet* set, uint32_t id, char kind, Value noSet, Value noItem, Get get) {
    if (!set)
        return noSet;
    std::shared_lock lock(set->Mutex());
    auto* item = static_cast<const Item*>(set->Find(id, kind));
    return item ? get(*item) : noItem;
}

template <class Item, class Set> void Write(CPropertySet* set, uint32_t id, char kind, Set assign) {
    if (!set)
        return;
    std::unique_lock lock(set->Mutex());
    if (auto* item = static_cast<Item*>(set->Find(id, kind))) {
        assign(*item);
        item->SaveRegistry();
    }
}

} // namespace

bool IPropertiesOwner::GetPrefBool(uint32_t id) const {
    return Read<CPropertyItem_bool>(prefs_.get(), id, 'b', false, false,
                                    [](auto& i) { return i.value != 0; });
}
int32_t IPropertiesOwner::GetPrefInt(uint32_t id) const {
    return Read<CPropertyItem_int>(prefs_.get(), id, 'i', 0, -1, [](auto& i) { return i.value; });
}
double IPropertiesOwner::GetPrefDouble(uint32_t id) const {
    return Read<CPropertyItem_double>(prefs_.get(), id, 'd', 0.0, -1.0, [](auto& i) { return i.value; });
}
platform::FontDesc IPropertiesOwner::GetPrefFont(uint32_t id) const {
    return Read<CPropertyItem_font>(prefs_.get(), id, 'f', platform::FontDesc{}, platform::FontDesc{},
                                    [](auto& i) { return i.value; });
}
uint32_t IPropertiesOwner::GetPrefDword(uint32_t id) const {
    return Read<CPropertyItem_dword>(prefs_.get(), id, '2', 0u, 0u, [](auto& i) { return i.value; });
}
std::string IPropertiesOwner::GetPrefString(uint32_t id) const {
    return Read<CPropertyItem_string>(prefs_.get(), id, 's', std::string(), std::string("error"),
                                      [](auto& i) { return i.value; });
}

bool IPropertiesOwner::GetSettingBool(uint32_t id) const {
    return Read<CPropertyItem_bool>(settings_.get(), id, 'b', false, false,
                                    [](auto& i) { return i.value != 0; });
}
int32_t IPropertiesOwner::GetSettingInt(uint32_t id) const {
    return Read<CPropertyItem_int>(settings_.get(), id, 'i', 0, -1, [](auto& i) { return i.value; });
}
uint32_t IPropertiesOwner::GetSettingDword(uint32_t id) const {
    return Read<CPropertyItem_dword>(settings_.get(), id, '2', 0u, 0u, [](auto& i) { return i.value; });
}
std::string IPropertiesOwner::GetSettingString(uint32_t id) const {
    return Read<CPropertyItem_string>(settings_.get(), id, 's', std::string(), std::string("error"),
                                      [](auto& i) { return i.value; });
}

void IPropertiesOwner::SetPrefBool(uint32_t id, bool value) {
    Write<CPropertyItem_bool>(prefs_.get(), id, 'b', [&](auto& i) { i.value = value ? 1 : 0; });
}
void IPropertiesOwner::SetPrefInt(uint32_t id, int32_t value) {
    Write<CPropertyItem_int>(prefs_.get(), id, 'i', [&](auto& i) { i.value = value; });
}
void IPropertiesOwner::SetSettingBool(uint32_t id, bool value) {
    Write<CPropertyItem_bool>(settings_.get(), id, 'b', [&](auto& i) { i.value = value ? 1 : 0; });
}
void IPropertiesOwner::SetSettingInt(uint32_t id, int32_t value) {
    Write<CPropertyItem_int>(settings_.get(), id, 'i', [&](auto& i) { i.value = value; });
}
void IPropertiesOwner::SetSettingDword(uint32_t id, uint32_t value) {
    Write<CPropertyItem_dword>(settings_.get(), id, '2', [&](auto& i) { i.value = value; });
}
void IPropertiesOwner::SetSettingString(uint32_t id, const std::string& value) {
    Write<CPropertyItem_string>(settings_.get(), id, 's', [&](auto& i) { i.value = value; });
}

void IPropertiesOwner::ResetToDefaults() {
    for (CPropertySet* set : {prefs_.get(), settings_.get()}) {
        if (!set)
            continue;
        std::unique_lock lock(set->Mutex());
        for (auto& [id, item] : set->items) {
            item->RestoreDefault();
            item->Apply(true);
        }
    }
}

// --- program owner -----------------------------------------------------------------------------------------

namespace {
std::atomic<IPropertiesOwner*> gProgramOwner{nullptr};
}

IPropertiesOwner* GetProgramOwner() {
    return gProgramOwner.load(std::memory_order_acquire);
}
void SetProgramOwner(IPropertiesOwner* owner) {
    gProgramOwner.store(owner, std::memory_order_release);
}

namespace prefs {
// Values an owner without the set gives.
bool GetPrefBool(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetPrefBool(id) : false;
}
int32_t GetPrefInt(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetPrefInt(id) : 0;
}
double GetPrefDouble(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetPrefDouble(id) : 0.0;
}
platform::FontDesc GetPrefFont(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetPrefFont(id) : platform::FontDesc{};
}
uint32_t GetPrefDword(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetPrefDword(id) : 0u;
}
std::string GetPrefString(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetPrefString(id) : std::string();
}
bool GetSettingBool(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetSettingBool(id) : false;
}
int32_t GetSettingInt(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetSettingInt(id) : 0;
}
uint32_t GetSettingDword(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetSettingDword(id) : 0u;
}
std::string GetSettingString(const IPropertiesOwner* o, uint32_t id) {
    return o ? o->GetSettingString(id) : std::string();
}
} // namespace prefs
