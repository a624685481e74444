#include "render/ScorePrefs.h"

#include "services/PropertyStore.h"

using platform::Rgb;

const std::array<unsigned, CScoreColorTable::kSlots> kColorSlotPrefs = {
    1554, 1555, 1556, 1557, // voices 1 to 4
    1558,                   // hidden symbol
    1559, 1560, 1562, 1563, // hidden voices 1 to 4
    1564,                   // selected
    1565,                   // highlighted
    1567,                   // highlighted vertical event
    1566,                   // score page background
    1561,                   // image page background
    1553,                   // error
    1568,                   // selected measure
    1569,                   // margins
};

CScoreColorTable CScoreColorTable::Defaults() {
    CScoreColorTable t;
    t.defaultColor = Rgb(0, 0, 0);
    t.colors = {Rgb(0, 0, 0),       Rgb(204, 0, 0),     Rgb(0, 204, 0),     Rgb(0, 0, 204),
                Rgb(153, 153, 153), Rgb(153, 153, 153), Rgb(255, 153, 153), Rgb(153, 255, 153),
                Rgb(153, 153, 255), Rgb(128, 128, 64),  Rgb(255, 255, 0),   Rgb(57, 214, 255),
                Rgb(255, 255, 255), Rgb(255, 255, 192), Rgb(255, 170, 255), Rgb(215, 237, 249),
                Rgb(128, 128, 128)};
    return t;
}

namespace {

// True when the owner has a preference item of that id; reads of a missing item give 0, which would
// paint everything black.
bool HasPref(const IPropertiesOwner* owner, unsigned id) {
    return owner && owner->Preferences() && owner->Preferences()->Find(id);
}

} // namespace

void LoadScoreColors(CScoreColorTable& table) {
    const IPropertiesOwner* owner = GetProgramOwner();
    if (!owner)
        return;
    auto load = [owner](unsigned id, platform::ColorRef& into) {
        if (HasPref(owner, id))
            into = prefs::GetPrefDword(owner, id);
    };
    // The order of the reads follows the preferences' order on their page.
    load(kDefaultColorPref, table.defaultColor);
    for (int slot : {14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 10, 11, 12, 13, 16})
        load(kColorSlotPrefs[slot], table.colors[slot]);
}

bool ReadTextSymbolFont(const IPropertiesOwner* document, unsigned firstId, CTextSymbolFontPrefs& out) {
    if (!HasPref(document, firstId) || !HasPref(document, firstId + 4))
        return false;
    out.face = prefs::GetPrefString(document, firstId);
    out.bold = prefs::GetPrefBool(document, firstId + 1);
    out.italic = prefs::GetPrefBool(document, firstId + 2);
    out.underline = prefs::GetPrefBool(document, firstId + 3);
    out.sizePercent = prefs::GetPrefInt(document, firstId + 4);
    return true;
}
