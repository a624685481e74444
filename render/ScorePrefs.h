#pragma once
// What score drawing reads of the preferences: the colour table of the program preferences, and the
// text-symbol fonts of a document's preferences.
#include "platform/Color.h"
#include "services/ProgramPreferences.h"

#include <array>
#include <string>

class IPropertiesOwner;

// The colour colors of the drawing context, with the preference each is loaded from.
struct CScoreColorTable {
    static constexpr int kSlots = 17;
    platform::ColorRef defaultColor = 0;
    std::array<platform::ColorRef, kSlots> colors{};

    // The preferences' default values.
    static CScoreColorTable Defaults();
};

// Preference ids of the default colour and of colors 0..16.
constexpr unsigned kDefaultColorPref = ProgPref::kColorDefault;
extern const std::array<unsigned, CScoreColorTable::kSlots> kColorSlotPrefs;

// Reads the colour table from the program preferences; leaves `table` as it is when there are none.
void LoadScoreColors(CScoreColorTable& table);

// One row of the "Text symbols" group of the document preferences.
struct CTextSymbolFontPrefs {
    std::string face;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int sizePercent = 100;
};
// Reads the row whose first preference is `firstId`; false when the document cannot give it.
bool ReadTextSymbolFont(const IPropertiesOwner* document, unsigned firstId, CTextSymbolFontPrefs& out);
