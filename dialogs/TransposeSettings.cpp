/*
 * Moves the transpose choices between the fields of a struct and integer settings: five switches
 * packed as bits into one number, and five values in slots of their own. Load and Save must agree
 * on the bit and slot of each field, or a stored choice comes back as another.
 */
#include "dialogs/TransposeSettings.h"

#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

void CTransposeSettings::Load(const IPropertiesOwner* settings) {
    *this = CTransposeSettings{};
    if (!settings)
        return;
    // For example 20 is 16 + 4: rests move and symbols are transposed, the other switches are off.
    const int32_t bits = settings->GetSettingInt(ProgSetting::kTransposeOptions);
    enharmonic = (bits & kEnharmonic) != 0;
    adjustStems = (bits & kAdjustStems) != 0;
    transposeSymbols = (bits & kTransposeSymbols) != 0;
    askForNewChord = (bits & kAskForNewChord) != 0;
    moveRests = (bits & kMoveRests) != 0;
    type = settings->GetSettingInt(ProgSetting::TransposeValue(1));
    direction = settings->GetSettingInt(ProgSetting::TransposeValue(2));
    halfSteps = settings->GetSettingInt(ProgSetting::TransposeValue(3));
    octaves = settings->GetSettingInt(ProgSetting::TransposeValue(4));
    // Any stored number becomes 0 or 1: -3 gives 0, 7 gives 1.
    strategy = settings->GetSettingInt(ProgSetting::TransposeValue(5)) <= 0 ? 0 : 1;
}

int32_t CTransposeSettings::OptionBits() const {
    // The bits do not overlap, so adding equals OR; the defaults give 4.
    int32_t bits = 0;
    if (enharmonic)
        bits += kEnharmonic;
    if (adjustStems)
        bits += kAdjustStems;
    if (transposeSymbols)
        bits += kTransposeSymbols;
    if (askForNewChord)
        bits += kAskForNewChord;
    if (moveRests)
        bits += kMoveRests;
    return bits;
}

void CTransposeSettings::Save(IPropertiesOwner* settings) const {
    if (!settings)
        return;
    settings->SetSettingInt(ProgSetting::TransposeValue(1), type);
    settings->SetSettingInt(ProgSetting::TransposeValue(2), direction);
    settings->SetSettingInt(ProgSetting::TransposeValue(3), halfSteps);
    settings->SetSettingInt(ProgSetting::TransposeValue(4), octaves);
    settings->SetSettingInt(ProgSetting::TransposeValue(5), strategy);
    settings->SetSettingInt(ProgSetting::kTransposeOptions, OptionBits());
}
