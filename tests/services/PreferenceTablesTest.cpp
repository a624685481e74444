/*
 * Checks the tables behind the program and document preferences: how many items of each kind they
 * define, their defaults, their dialog controls, and how values pass through the profile or a
 * document's byte block. An owner struct runs its table definition in the constructor, so building
 * one is the step under test, and program values must be in the profile before that. The profile
 * is a single instance shared by the tests, which is why they clear it or remove the keys they
 * wrote.
 */
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"

#include <gtest/gtest.h>

#include <map>

namespace {

platform::Profile& Profile() {
    return platform::Profile::Instance();
}

// The definition takes stored profile values while it runs, so a value written after construction
// is not what these tests look at.
struct ProgramOwner : IPropertiesOwner {
    ProgramOwner() { DefineProgramProperties(*this); }
};

// The list of faces is fixed here, so the texts of the font list controls can be compared exactly.
struct DocumentOwner : IPropertiesOwner {
    DocumentOwner() { DefineDocumentPreferences(*this, {"Arial", "Times New Roman"}); }
};

// Clears every profile value the program's tables could read, so the next definition sees a fresh profile.
void ClearProgramProfile() {
    // The probe serves only to list the registry names. Its own values may come from the old
    // profile, so a test has to build a new owner after this call.
    ProgramOwner probe;
    for (CPropertySet* set : {probe.Preferences(), probe.Settings()})
        for (auto& [id, item] : set->items)
            Profile().Remove(kPropertySection, item->RegistryName());
}

// A kind that does not occur gets no entry, so comparing the whole map also shows that no other
// kind was defined.
std::map<char, int> KindCounts(const CPropertySet& set) {
    std::map<char, int> counts;
    for (auto& [id, item] : set.items)
        ++counts[item->Kind()];
    return counts;
}

// Groups belong to pages, so a set without pages gives 0.
size_t GroupCount(const CPropertySet& set) {
    size_t n = 0;
    for (auto& [number, page] : set.pages)
        n += page->Groups().size();
    return n;
}

// True when the item's value equals its default.
bool AtDefault(const CPropertyItem& item) {
    // The kind letter decides the static_cast, so each letter must stay paired with its class; a
    // mismatch would read the object as the wrong type.
    switch (item.Kind()) {
    case 'b': {
        auto& i = static_cast<const CPropertyItem_bool&>(item);
        return i.value == i.def;
    }
    case 'i': {
        auto& i = static_cast<const CPropertyItem_int&>(item);
        return i.value == i.def;
    }
    case '2': {
        auto& i = static_cast<const CPropertyItem_dword&>(item);
        return i.value == i.def;
    }
    case 'd': {
        auto& i = static_cast<const CPropertyItem_double&>(item);
        return i.value == i.def;
    }
    case 's': {
        auto& i = static_cast<const CPropertyItem_string&>(item);
        return i.value == i.def;
    }
    case 'f': {
        auto& i = static_cast<const CPropertyItem_font&>(item);
        return i.value == i.def;
    }
    // A kind without a case above, such as the command 'c', has no value compared here and counts
    // as being at its default.
    default:
        return true;
    }
}

} // namespace

TEST(ProgramPreferences, FreshProfileGivesTheTableDefaults) {
    // Without this, values left in the profile by an earlier test would be taken in place of the
    // defaults.
    ClearProgramProfile();
    ProgramOwner app;
    const CPropertySet& p = *app.Preferences();
    const CPropertySet& s = *app.Settings();
    EXPECT_EQ(p.title, "Program Preferences");
    EXPECT_EQ(KindCounts(p), (std::map<char, int>{{'b', 17}, {'i', 8}, {'2', 34}, {'d', 1}}));
    EXPECT_EQ(KindCounts(s), (std::map<char, int>{{'s', 7}, {'b', 20}, {'i', 81}, {'2', 134}}));
    EXPECT_EQ(p.pages.size(), 8u);
    EXPECT_EQ(GroupCount(p), 15u);
    EXPECT_TRUE(s.pages.empty());
    EXPECT_EQ(platform::LoadString(p.pages.begin()->second->CaptionId()), "User Interface");
    EXPECT_EQ(platform::LoadString(p.pages.rbegin()->second->CaptionId()), "Music XML");
    // Goes through both sets, so a wrong default in a row that is not named below still shows up,
    // with its id in the message.
    for (const CPropertySet* set : {&p, &s})
        for (auto& [id, item] : set->items)
            EXPECT_TRUE(AtDefault(*item)) << id;

    // A handful of rows, straight from the tables.
    EXPECT_TRUE(app.GetPrefBool(ProgPref::kRecyclePalettes));
    EXPECT_FALSE(app.GetPrefBool(ProgPref::kShowMargins));
    EXPECT_DOUBLE_EQ(app.GetPrefDouble(ProgPref::kZoomCalibration), 4.3);
    EXPECT_EQ(app.GetPrefInt(ProgPref::kAutosaveRule), 2);
    EXPECT_EQ(app.GetPrefInt(ProgPref::kMidiWriteKind), 1);
    EXPECT_EQ(app.GetPrefDword(ProgPref::kColorError), 0xFFAAFFu);
    EXPECT_EQ(app.GetPrefDword(ProgPref::kColorSelectedMeasure), 0xF9EDD7u);
    EXPECT_EQ(app.GetPrefDword(ProgPref::ChannelColor(5)), 0xFF00FFu);
    EXPECT_EQ(app.GetPrefDword(ProgPref::ChannelColor(16 + 15)), 0xC0C0C0u);
    EXPECT_EQ(app.GetSettingDword(ProgSetting::kUnused176), 0x400100u);
    EXPECT_EQ(app.GetSettingDword(ProgSetting::kImageBinaryDrawMode), 0xCC0020u);
    EXPECT_EQ(app.GetSettingInt(ProgSetting::kScanBrightness), -15);
    EXPECT_EQ(app.GetSettingInt(ProgSetting::DynamicsVelocity(2)), 0);
    EXPECT_EQ(app.GetSettingInt(ProgSetting::DynamicsVelocity(14)), 125);
    EXPECT_EQ(app.GetSettingInt(ProgSetting::TempoWord(8)), 240);
    EXPECT_EQ(app.GetSettingInt(ProgSetting::TempoWord(9)), 0);
    EXPECT_EQ(app.GetSettingDword(ProgSetting::KeyboardKey(36)), uint32_t('X'));
    EXPECT_EQ(app.GetSettingDword(ProgSetting::KeyboardKey(46)), 0xBCu);
    EXPECT_EQ(app.GetSettingDword(ProgSetting::KeyboardKey(37)), 0u);
    EXPECT_TRUE(app.GetSettingBool(ProgSetting::kRecogTriplets));
    EXPECT_EQ(app.GetSettingString(ProgSetting::kHelpDocumentPath), "");
    EXPECT_EQ(app.GetSettingInt(ProgSetting::TransposeValue(2)), 2);
}

// The profile is filled before the owner is built. The 999 under "92" then comes back as the start
// count, while the 1 under "208" and "209" still leaves both flags false.
TEST(ProgramPreferences, StoredValuesAreTakenExceptTheTwoRecognitionFlags) {
    ClearProgramProfile();
    Profile().WriteInt(kPropertySection, "92", 999);   // start count
    Profile().WriteInt(kPropertySection, "208", 1);    // hymnal fonts: not kept
    Profile().WriteInt(kPropertySection, "209", 1);    // heavy beams: not kept
    Profile().WriteInt(kPropertySection, "610", 0xFF); // default colour
    {
        ProgramOwner app;
        EXPECT_EQ(app.GetSettingInt(ProgSetting::kStartCount), 999);
        EXPECT_FALSE(app.GetSettingBool(ProgSetting::kRecogHymnalFonts));
        EXPECT_FALSE(app.GetSettingBool(ProgSetting::kRecogHeavyBeams));
        EXPECT_EQ(app.GetPrefDword(ProgPref::kColorDefault), 0xFFu);

        // The dialog's OK leaves every preference with a profile value.
        app.Preferences()->ApplyAll(true);
        app.Preferences()->SaveAllRegistry();
        // Only four keys were written above, so finding a key for each preference shows that
        // saving also covers items still at their default.
        for (auto& [id, item] : app.Preferences()->items)
            EXPECT_TRUE(Profile().Contains(kPropertySection, item->RegistryName())) << id;
        // The double is stored as an integer: the default 4.3 times 100 gives 430. The fallback of
        // 0 makes a missing key fail.
        EXPECT_EQ(Profile().GetInt(kPropertySection, "31", 0), 430); // the calibration in hundredths
    }
    // The save left a key for every preference, and a later owner would take those as stored
    // values.
    ClearProgramProfile();
}

TEST(ProgramPreferences, ColourAndChannelRowsAreLaidOut) {
    ProgramOwner app;
    const CPropertySet& p = *app.Preferences();
    // A colour row has three controls: the caption, the button with the item's own id, and a
    // display whose id is shifted by kDisplayControlIdOffset so that the two differ.
    const auto& error = p.Find(ProgPref::kColorError)->controls;
    ASSERT_EQ(error.size(), 3u);
    EXPECT_EQ(error[0].rect, platform::Rect(0, 28, 200, 48));
    EXPECT_EQ(error[0].texts[0], "Error");
    EXPECT_EQ(error[1].texts[0], "Change");
    EXPECT_EQ(error[1].controlId, ProgPref::kColorError);
    EXPECT_EQ(error[2].controlId, ProgPref::kColorError + kDisplayControlIdOffset);
    EXPECT_EQ(p.Find(ProgPref::kColorImagePageBackground)->controls[2].rect,
              platform::Rect(453, 252, 480, 272));

    // The argument counts from 0 and the caption from 1, padded to two places: 1 gives "Channel
    // 2" with two spaces, 15 gives "Channel 16".
    const auto& ch2 = p.Find(ProgPref::ChannelColor(1))->controls;
    EXPECT_EQ(ch2[0].texts[0], "Channel  2");
    EXPECT_EQ(ch2[0].rect, platform::Rect(0, 28, 200, 48));
    EXPECT_EQ(p.Find(ProgPref::ChannelColor(15))->controls[0].texts[0], "Channel 16");

    const auto& rule = p.Find(ProgPref::kAutosaveRule)->controls;
    ASSERT_EQ(rule.size(), 4u);
    // The choices share one item, and the last of the four has the item's id plus 3.
    EXPECT_EQ(rule[3].controlId, ProgPref::kAutosaveRule + 3);
    EXPECT_EQ(rule[3].texts[0], "Never");
    const auto& calibration = p.Find(ProgPref::kZoomCalibration)->controls;
    EXPECT_TRUE(calibration[0].fill);
    EXPECT_EQ(calibration[0].binding, kBindDisplay);
    EXPECT_EQ(
        p.Find(ProgPref::kDefaultPageType)->controls[0].texts,
        (std::vector<std::string>{"Letter (8.5 x 11 in.)", "A4 (210 x 297 mm)", "Legal (8.5 x 14 in.)"}));
}

TEST(DocumentPreferences, NewDocumentHasTheTableDefaults) {
    // The value has to be there while the owner is built, as that is when a definition could take
    // it. It is removed straight afterwards because the profile outlives this test.
    Profile().WriteInt(kPropertySection, "2030", 3); // never read back for a document
    DocumentOwner doc;
    Profile().Remove(kPropertySection, "2030");
    const CPropertySet& p = *doc.Preferences();
    EXPECT_EQ(p.title, "Document Preferences");
    // The counts add up to 23 + 20 + 1 + 6 + 1 + 1 = 52, the number of ids the block test below
    // expects.
    EXPECT_EQ(KindCounts(p),
              (std::map<char, int>{{'b', 23}, {'i', 20}, {'2', 1}, {'s', 6}, {'f', 1}, {'c', 1}}));
    EXPECT_EQ(p.pages.size(), 6u);
    EXPECT_EQ(GroupCount(p), 13u);
    // The settings set must exist even though it is empty, since the block closes with a zero for
    // it.
    ASSERT_NE(doc.Settings(), nullptr);
    EXPECT_TRUE(doc.Settings()->items.empty());

    using namespace DocPref;
    EXPECT_EQ(doc.GetPrefInt(kPartNames), 1);
    EXPECT_EQ(doc.GetPrefString(TextSymbol(kTextMultimeasureRests, kFontName)), "Times New Roman");
    EXPECT_EQ(doc.GetPrefInt(TextSymbol(kTextMultimeasureRests, kSizePercent)), 175);
    EXPECT_FALSE(doc.GetPrefBool(TextSymbol(kTextExpression, kBold)));
    EXPECT_TRUE(doc.GetPrefBool(TextSymbol(kTextExpression, kItalic)));
    EXPECT_EQ(doc.GetPrefString(8261), "error"); // the sixth id of a row is not defined
    EXPECT_EQ(doc.GetPrefInt(kChordScale), 2);
    EXPECT_EQ(doc.GetPrefInt(kPageNumberHorizontal), 2);
    EXPECT_EQ(doc.GetPrefInt(kGraceNotesBeforeBeat), 1);
    EXPECT_EQ(doc.GetPrefInt(kLockToTimeSignature), 0);
    EXPECT_TRUE(doc.GetPrefBool(kOverlapNotes));
    const platform::FontDesc chord = doc.GetPrefFont(kChordFont);
    EXPECT_EQ(chord.height, 10);
    EXPECT_EQ(chord.faceName, "Times New Roman");
    EXPECT_EQ(chord.weight, 0);

    auto* command = static_cast<CPropertyItem_command*>(p.Find(kTextStylesCommand, 'c'));
    // A static_cast of a null pointer stays null, so checking after the cast still catches a
    // failed lookup.
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->commandId, kCmdTextStyles);
    EXPECT_EQ(command->controls[0].texts[0], "Text styles");

    const auto& face = p.Find(TextSymbol(kTextTempo, kFontName))->controls;
    ASSERT_EQ(face.size(), 2u); // label and list; the headings belong to row 0 only
    EXPECT_EQ(face[0].texts[0], "Tempo");
    EXPECT_EQ(face[1].texts, (std::vector<std::string>{"Arial", "Times New Roman"}));
    EXPECT_TRUE(face[1].sorted);
    EXPECT_EQ(face[1].rect, platform::Rect(120, 150, 280, 350));
    EXPECT_EQ(p.Find(TextSymbol(kTextTempo, kBold))->controls[0].texts[0], ""); // caption the table lacks
    // Row 0 has the same label and list plus five headings, hence 2 + 5 = 7.
    EXPECT_EQ(p.Find(TextSymbol(kTextMultimeasureRests, kFontName))->controls.size(), 7u);
    EXPECT_EQ(p.Find(kPageNumberHorizontal)->controls[0].texts,
              (std::vector<std::string>{"Left", "Right", "Middle", "Inside", "Outside"}));
}

TEST(DocumentPreferences, BlockOfANewDocumentRoundTrips) {
    DocumentOwner doc;
    CZazWriter w;
    doc.WriteZAZBlock(w);
    std::vector<uint8_t> block;
    w.CopyBytes(block);
    // Ends with the preference set's 0 and the empty settings set's 0.
    ASSERT_GE(block.size(), 8u);
    // Each closing zero is an id of four bytes, so the two together make eight.
    EXPECT_EQ(std::vector<uint8_t>(block.end() - 8, block.end()), std::vector<uint8_t>(8, 0));

    // Every one of the 52 ids is there, in ascending order; a command is its id alone.
    std::vector<uint32_t> ids;
    CZazReader walk(block);
    // An id of 0 ends the set. The overrun check also stops the walk if the block ends early.
    for (uint32_t id; (id = walk.ReadU32()) != 0 && !walk.Overrun();) {
        ids.push_back(id);
        const char kind = doc.Preferences()->Find(id)->Kind();
        if (kind == 'c')
            continue;
        EXPECT_EQ(walk.ReadByte(), kind) << id;
        // After the id and the kind byte come 1 byte for a bool, 28 for a font, none for a string
        // and 4 for the other kinds here. Strings and fonts then add a 2-byte length and that many
        // bytes, so a string of 5 bytes takes 4 + 1 + 2 + 5 = 12.
        const int fixed = kind == 'b' ? 1 : kind == 'f' ? 28 : kind == 's' ? 0 : 4;
        walk.Skip(fixed);
        if (kind == 's' || kind == 'f')
            walk.Skip(walk.ReadU16());
    }
    std::vector<uint32_t> defined;
    for (auto& [id, item] : doc.Preferences()->items)
        defined.push_back(id);
    EXPECT_EQ(ids.size(), 52u);
    // Comparing the sequences, not just their sizes, checks the order and rules out duplicates or
    // ids that were swapped for others.
    EXPECT_EQ(ids, defined);

    DocumentOwner other;
    // Both values are moved away from their defaults first; otherwise a read that changed nothing
    // would pass the checks below.
    other.SetPrefInt(DocPref::kLockToTimeSignature, 1);
    other.SetPrefBool(DocPref::kOverlapNotes, false);
    CZazReader r(block);
    ASSERT_TRUE(other.ReadZAZBlock(r));
    // Reaching the exact end shows that the closing zeros of both sets were consumed, which
    // matters to whatever is read next from the same stream.
    EXPECT_EQ(r.Position(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(other.GetPrefInt(DocPref::kLockToTimeSignature), 0);
    EXPECT_TRUE(other.GetPrefBool(DocPref::kOverlapNotes));
    CZazWriter again;
    other.WriteZAZBlock(again);
    EXPECT_EQ(again.Bytes().size(), block.size());
    std::vector<uint8_t> block2;
    again.CopyBytes(block2);
    // Equal bytes cover the items that are not checked one by one above.
    EXPECT_EQ(block2, block);
    // Takes both keys out of the shared profile so that later tests start without them.
    Profile().Remove(kPropertySection, "2081");
    Profile().Remove(kPropertySection, "2021");
}

// The record takes 4 + 1 + 4 = 9 bytes: id 0x2003, kind 'i' and the value 8. With two 4-byte zeros
// the block is 17 bytes long.
TEST(DocumentPreferences, ABlockWithoutAnItemKeepsItsDefault) {
    // A block with just one record (the chord scale) and the two closing zeros.
    const std::vector<uint8_t> block = {0x00, 0x00, 0x20, 0x03, 'i',  0x00, 0x00, 0x00, 0x08,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    DocumentOwner doc;
    CZazReader r(block);
    ASSERT_TRUE(doc.ReadZAZBlock(r));
    EXPECT_EQ(doc.GetPrefInt(DocPref::kChordScale), 8); // "-6"
    // These two items are not in the block, so reading it must leave them as the definition set
    // them.
    EXPECT_EQ(doc.GetPrefInt(DocPref::kLockToTimeSignature), 0);
    EXPECT_EQ(doc.GetPrefInt(DocPref::kPartNames), 1);
}
