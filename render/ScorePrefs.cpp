/*
 * Reads the score's colours from the program preferences and the text-symbol fonts from a
 * document's preferences. Both paths test that an item exists before reading it, so a missing item
 * leaves the caller's colour alone or makes the font read fail as a whole.
 */
#include "render/ScorePrefs.h"

#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

// The position in this list is the slot number in CScoreColorTable::colors, so the order must not
// change on its own.
const std::array<unsigned, CScoreColorTable::kSlots> kColorSlotPrefs = {
    ProgPref::ColorVoice(0),
    ProgPref::ColorVoice(1),
    ProgPref::ColorVoice(2),
    ProgPref::ColorVoice(3),
    ProgPref::kColorHiddenSymbol,
    ProgPref::kColorHiddenVoice1,
    ProgPref::kColorHiddenVoice2,
    ProgPref::kColorHiddenVoice3,
    ProgPref::kColorHiddenVoice4,
    ProgPref::kColorSelected,
    ProgPref::kColorHighlighted,
    ProgPref::kColorHighlightedVertEvent,
    ProgPref::kColorZazPageBackground,
    ProgPref::kColorImagePageBackground,
    ProgPref::kColorError,
    ProgPref::kColorSelectedMeasure,
    ProgPref::kColorMargins,
};

CScoreColorTable CScoreColorTable::Defaults() {
    CScoreColorTable t;
    t.defaultColor = ProgPref::ScoreColorDefault(kDefaultColorPref);
    for (int slot = 0; slot < kSlots; ++slot)
        t.colors[slot] = ProgPref::ScoreColorDefault(kColorSlotPrefs[slot]);
    return t;
}

namespace {

// True when the owner has a preference item of that id; reads of a missing item give 0, which would
// paint everything black.
bool HasPref(const IPropertiesOwner* owner, unsigned id) {
    return owner && owner->Preferences() && owner->Preferences()->Find(id);
}

} // namespace

// Items that are missing keep the colour already in the table, so it should hold usable values
// beforehand, such as those from Defaults().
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
    // Each slot from 0 to 16 appears once; a slot added to the table has to be added here too, or
    // it is not loaded.
    for (int slot : {14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 10, 11, 12, 13, 16})
        load(kColorSlotPrefs[slot], table.colors[slot]);
}

bool ReadTextSymbolFont(const IPropertiesOwner* document, unsigned firstId, CTextSymbolFontPrefs& out) {
    // A row is five consecutive ids: face, bold, italic, underline, size. The first and last are
    // tested before anything is written, so `out` is untouched on failure.
    if (!HasPref(document, firstId) || !HasPref(document, firstId + 4))
        return false;
    out.face = prefs::GetPrefString(document, firstId);
    out.bold = prefs::GetPrefBool(document, firstId + 1);
    out.italic = prefs::GetPrefBool(document, firstId + 2);
    out.underline = prefs::GetPrefBool(document, firstId + 3);
    out.sizePercent = prefs::GetPrefInt(document, firstId + 4);
    return true;
}
