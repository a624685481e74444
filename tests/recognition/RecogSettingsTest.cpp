// The recognition options a user sets in the options dialog reach the page driver as they were left.
#include "recognition/control/PageDriver.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"

#include <gtest/gtest.h>

namespace {

struct ProgramSettings : IPropertiesOwner {
    // Defining the settings in the constructor gives each store the program's defaults, so the
    // first read below works before any option has been set.
    ProgramSettings() { DefineProgramSettings(*this); }
};

TEST(RecogSettings, TheYesNoOptionsReadAsTheUserLeftThem) {
    ProgramSettings store;
    const recognition::TRecogSettings defaults = recognition::TRecogSettings::FromSettings(store);
    EXPECT_FALSE(defaults.hymnalFonts);
    EXPECT_FALSE(defaults.bowings);
    EXPECT_FALSE(defaults.pedals);
    EXPECT_FALSE(defaults.endings);
    EXPECT_TRUE(defaults.triplets);
    EXPECT_FALSE(defaults.ossias);
    EXPECT_FALSE(defaults.heavyBeams);

    // Each option is moved away from the default checked above, so one that FromSettings failed to
    // read would keep its old value and fail below. These six start false and go to true.
    for (uint32_t id : {ProgSetting::kRecogHymnalFonts, ProgSetting::kRecogBowings, ProgSetting::kRecogPedals,
                        ProgSetting::kRecogEndings, ProgSetting::kRecogOssias, ProgSetting::kRecogHeavyBeams})
        store.SetSettingBool(id, true);
    // Triplets start true, so only switching them off shows that the stored value is read.
    store.SetSettingBool(ProgSetting::kRecogTriplets, false);
    const recognition::TRecogSettings flipped = recognition::TRecogSettings::FromSettings(store);
    EXPECT_TRUE(flipped.hymnalFonts);
    EXPECT_TRUE(flipped.bowings);
    EXPECT_TRUE(flipped.pedals);
    EXPECT_TRUE(flipped.endings);
    EXPECT_FALSE(flipped.triplets);
    EXPECT_TRUE(flipped.ossias);
    EXPECT_TRUE(flipped.heavyBeams);
    // Heavy beams must also survive the step from these settings to the note options.
    EXPECT_TRUE(flipped.NoteOptions().heavyBeams);
}

} // namespace
