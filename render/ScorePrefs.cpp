#include "render/ScorePrefs.h"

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

void LoadScoreColors(CScoreColorTable& table) {
    // TODO: read the default colour and the colors from the program preferences through the
    // application's preference owner (GetPrefDword), in the order default, 14, 0..8, 9, 15, 10, 11, 12,
    // 13, 16, once the preference store is part of the program. Until then the table keeps its values.
    (void)table;
}

bool ReadTextSymbolFont(const IPropertiesOwner* document, unsigned firstId, CTextSymbolFontPrefs& out) {
    // TODO: read face (firstId), bold (+1), italic (+2), underline (+3) and size % (+4) from the
    // document's preferences once the preference store is part of the program.
    (void)document;
    (void)firstId;
    (void)out;
    return false;
}
