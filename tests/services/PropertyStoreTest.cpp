/*
 * Tests the property store from defining items to saving them. An owner holds a preferences set
 * and a settings set, and its typed getters and setters look items up by id and kind. Persistent
 * items take their value from the profile when they are defined, and whole owners are written to
 * and read from a big-endian block. The profile is one shared instance, so keys left behind by one
 * test can reach persistent items of the same id in another. Expected blocks are spelled out by
 * hand, which checks the writer and the reader independently of each other.
 */
#include "services/PropertyStore.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "services/PropertyItems.h"
#include "services/ZazStream.h"

#include <QFile>
#include <gtest/gtest.h>

#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

platform::Profile& Profile() {
    return platform::Profile::Instance();
}

// Profile keys are ids in lower-case hex without a prefix, so id 1552 is stored under "610".
std::string Hex(uint32_t id) {
    char s[16];
    std::snprintf(s, sizeof s, "%x", id);
    return s;
}

// Ids far from the program's tables, so these tests do not disturb them.
constexpr uint32_t kB = 0x7001, kI = 0x7002, kW = 0x7003, kD = 0x7004, kS = 0x7005, kF = 0x7006, kC = 0x7007;

// The block tests spell some of these fields out byte by byte, so a change here has to be made
// there too.
platform::FontDesc SampleFont() {
    platform::FontDesc f;
    f.height = -13;
    f.weight = 700;
    f.italic = 1;
    f.charSet = 0;
    f.pitchAndFamily = 0x12;
    f.faceName = "Arial";
    return f;
}

// One item of every kind in the preferences; the settings hold an int and a string.
struct SampleOwner : IPropertiesOwner {
    // With persistent set, the constructor picks up stored profile values in place of the defaults
    // given here, so a test must fill or clear the profile before it builds the owner.
    explicit SampleOwner(bool persistent = false) {
        BeginPreferences();
        AddBool(kB, persistent, true);
        AddInt(kI, persistent, -7);
        AddDword(kW, persistent, 0x00FFAA00);
        AddDouble(kD, persistent, 2.5);
        AddString(kS, persistent, "Times New Roman");
        AddFont(kF, persistent, SampleFont());
        AddCommand(kC, 33212);
        BeginSettings();
        // The same ids as in the preferences, on purpose: the getters must keep the two sets
        // apart. The profile has one section for both, however, so persistent items with equal ids
        // share a key.
        AddInt(kI, persistent, 42);
        AddString(kS, persistent, "");
    }
};

// A little big-endian writer for hand-made blocks of older file versions.
struct BlockBuilder {
    Bytes b;
    BlockBuilder& u8(uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // The high part goes first, and u8 keeps only the low eight bits: 0x0102 becomes 01 02.
    BlockBuilder& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    BlockBuilder& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    // Strings are a 16-bit length followed by the bytes, with no terminator: "Arial" is 00 05 and
    // five letters, an empty string just 00 00.
    BlockBuilder& str(const std::string& s) {
        u16(static_cast<uint32_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    BlockBuilder& raw(const uint8_t* p, size_t n) {
        b.insert(b.end(), p, p + n);
        return *this;
    }
};

CZazReader ReaderOver(Bytes bytes, uint16_t version) {
    CZazReader r(std::move(bytes));
    // The version decides how wide numbers are and how fonts are laid out, so it is set before
    // anything is read.
    r.SetVersion(version);
    return r;
}

Bytes BlockOf(const IPropertiesOwner& owner) {
    CZazWriter w;
    owner.WriteZAZBlock(w);
    Bytes out;
    w.CopyBytes(out);
    return out;
}

} // namespace

TEST(PropertyStore, NeutralValuesForMissingSetsIdsAndKinds) {
    // Without any set the getters give plain zeros and empty strings. Once a set exists, an
    // unknown id gives -1 or "error" instead, as checked further down.
    IPropertiesOwner empty;
    EXPECT_FALSE(empty.GetPrefBool(kB));
    EXPECT_EQ(empty.GetPrefInt(kI), 0);
    EXPECT_EQ(empty.GetPrefDouble(kD), 0.0);
    EXPECT_TRUE(empty.GetPrefFont(kF).IsZero());
    EXPECT_EQ(empty.GetPrefDword(kW), 0u);
    EXPECT_EQ(empty.GetPrefString(kS), "");
    EXPECT_EQ(empty.GetSettingInt(kI), 0);
    EXPECT_EQ(empty.GetSettingString(kS), "");

    SampleOwner o;
    // Absent ids.
    EXPECT_FALSE(o.GetPrefBool(0x7100));
    EXPECT_EQ(o.GetPrefInt(0x7100), -1);
    EXPECT_EQ(o.GetPrefDouble(0x7100), -1.0);
    EXPECT_TRUE(o.GetPrefFont(0x7100).IsZero());
    EXPECT_EQ(o.GetPrefDword(0x7100), 0u);
    EXPECT_EQ(o.GetPrefString(0x7100), "error");
    EXPECT_EQ(o.GetSettingString(0x7100), "error");
    // Items of another kind.
    EXPECT_EQ(o.GetPrefInt(kB), -1);
    // Integer and DWORD items are separate kinds to the getters: neither is converted, and each
    // mismatch gives the asking getter's own fallback.
    EXPECT_EQ(o.GetPrefInt(kW), -1);
    EXPECT_EQ(o.GetPrefDword(kI), 0u);
    EXPECT_FALSE(o.GetSettingBool(kI));
    EXPECT_EQ(o.GetSettingInt(kS), -1);
    // And the values themselves; the two sets are apart.
    EXPECT_TRUE(o.GetPrefBool(kB));
    EXPECT_EQ(o.GetPrefInt(kI), -7);
    EXPECT_EQ(o.GetSettingInt(kI), 42);
    EXPECT_EQ(o.GetPrefDword(kW), 0x00FFAA00u);
    EXPECT_EQ(o.GetPrefDouble(kD), 2.5);
    EXPECT_EQ(o.GetPrefString(kS), "Times New Roman");
    EXPECT_EQ(o.GetPrefFont(kF), SampleFont());

    // A null owner reads like an owner without sets.
    EXPECT_EQ(prefs::GetPrefInt(nullptr, kI), 0);
    EXPECT_EQ(prefs::GetPrefString(nullptr, kS), "");
    EXPECT_EQ(prefs::GetPrefInt(&o, kI), -7);
}

TEST(PropertyStore, SettersWriteThroughToTheSettingsSectionByHexId) {
    struct Colours : IPropertiesOwner {
        Colours() {
            BeginPreferences();
            // The preferences hold the same id, so the checks below also show that the settings
            // setter does not land in the other set.
            AddDword(1552, false, 0);
            BeginSettings();
            AddDword(1552, true, 0);
            AddString(265, true, "");
        }
    } o;
    // Clears what an earlier run may have left, so that the value read back can only come from the
    // setter.
    Profile().Remove("Settings", "610");
    o.SetSettingDword(1552, 0x00123456);
    o.SetSettingString(265, "/home/someone/score.zaz");
    EXPECT_EQ(o.GetSettingDword(1552), 0x00123456u);
    EXPECT_EQ(Profile().GetInt("Settings", "610", 0), 0x00123456);

    // The file is read directly below, so pending changes have to reach the disk first.
    Profile().Sync();
    QFile ini(QString::fromStdString(Profile().FilePath()));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(text.contains("[Settings]"));
    // The key is hex but the value is decimal: 0x00123456 is written as 1193046. In the same way
    // id 265 becomes the key 109.
    EXPECT_TRUE(text.contains(QString("610=%1").arg(0x00123456)));
    EXPECT_TRUE(text.contains("109=/home/someone/score.zaz"));

    // A setter of the wrong kind, or on an absent id, changes and writes nothing.
    SampleOwner s;
    // Starts without the key, so that finding it afterwards would prove an unwanted write.
    Profile().Remove("Settings", Hex(kW));
    s.SetPrefInt(kW, 5);
    s.SetPrefBool(0x7100, true);
    EXPECT_EQ(s.GetPrefDword(kW), 0x00FFAA00u);
    EXPECT_FALSE(Profile().Contains("Settings", Hex(kW)));
    EXPECT_FALSE(Profile().Contains("Settings", Hex(0x7100)));
}

TEST(PropertyStore, PersistentItemsTakeTheirStoredValue) {
    // Everything is stored before the owner is built, because items look into the profile only
    // while they are being defined.
    Profile().WriteInt("Settings", Hex(kB), 0);
    Profile().WriteInt("Settings", Hex(kI), 1234);
    Profile().WriteInt("Settings", Hex(kW), -1); // all bits set
    // Doubles are kept as whole hundredths, so -125 stands for -1.25.
    Profile().WriteInt("Settings", Hex(kD), -125);
    Profile().WriteString("Settings", Hex(kS), "Arial");
    auto f = SampleFont();
    f.faceName = "Courier New";
    auto fb = f.ToBytes();
    Profile().WriteBinary("Settings", Hex(kF), Bytes(fb.begin(), fb.end()));

    SampleOwner stored(true);
    EXPECT_FALSE(stored.GetPrefBool(kB));
    EXPECT_EQ(stored.GetPrefInt(kI), 1234);
    EXPECT_EQ(stored.GetPrefDword(kW), 0xFFFFFFFFu);
    // Negative hundredths read back negative.
    EXPECT_DOUBLE_EQ(stored.GetPrefDouble(kD), -1.25);
    EXPECT_EQ(stored.GetPrefString(kS), "Arial");
    EXPECT_EQ(stored.GetPrefFont(kF).faceName, "Courier New");

    // A non-persistent item ignores the profile.
    SampleOwner fresh(false);
    EXPECT_TRUE(fresh.GetPrefBool(kB));
    EXPECT_EQ(fresh.GetPrefInt(kI), -7);

    // The keys are removed again, or a later persistent owner would start with these values
    // instead of its defaults.
    for (uint32_t id : {kB, kI, kW, kD, kS, kF})
        Profile().Remove("Settings", Hex(id));
}

TEST(PropertyStore, AStoredBooleanIsNormalisedOnRead) {
    // Any non-zero number in the profile reads as true, held and written back as 1.
    Profile().WriteInt("Settings", Hex(kB), 5);
    SampleOwner stored(true);
    // Looks at the item itself, since the getter returns a bool and could not tell a held 5 from a
    // held 1.
    const auto* item = dynamic_cast<const CPropertyItem_bool*>(stored.Preferences()->Find(kB));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value, 1);
    EXPECT_TRUE(stored.GetPrefBool(kB));
    item->SaveRegistry();
    EXPECT_EQ(Profile().GetInt("Settings", Hex(kB), 0), 1);
    Profile().Remove("Settings", Hex(kB));
}

TEST(PropertyStore, DoublesAreStoredAsTruncatedHundredths) {
    struct Cases {
        double value;
        int32_t stored;
    };
    // Digits past the second are cut toward zero for both signs: 2.555 gives 255 and -2.555 gives
    // -255. 1e12 would need 1e14 hundredths, more than 32 bits hold, and is clamped to the largest
    // value.
    for (auto [value, stored] : {Cases{2.5, 250}, Cases{4.3, 430}, Cases{-1.0, -100}, Cases{2.555, 255},
                                 Cases{-2.555, -255}, Cases{1e12, INT32_MAX}}) {
        EXPECT_EQ(DoubleToHundredths(value), stored) << value;
    }
    EXPECT_DOUBLE_EQ(HundredthsToDouble(250), 2.5);
    EXPECT_DOUBLE_EQ(HundredthsToDouble(-100), -1.0);

    // Through the dialog's path: apply and save, then define again from the profile.
    struct D : IPropertiesOwner {
        // Every construction reads the profile anew, so a second D shows what the first one saved.
        D() {
            BeginPreferences();
            AddDouble(kD, true, 4.3);
        }
    };
    // The first D has to find no stored value, or it would not start with its default of 4.3.
    Profile().Remove("Settings", Hex(kD));
    {
        D d;
        EXPECT_DOUBLE_EQ(d.GetPrefDouble(kD), 4.3);
        auto* item = static_cast<CPropertyItem_double*>(d.Preferences()->Find(kD, 'd'));
        // Dialog edits go into the working copy. ApplyAll commits it to the value, and only then
        // does SaveAllRegistry store it, here as -375.
        item->work = -3.75;
        d.Preferences()->ApplyAll(true);
        d.Preferences()->SaveAllRegistry();
    }
    EXPECT_EQ(Profile().GetInt("Settings", Hex(kD), 0), -375);
    EXPECT_DOUBLE_EQ(D().GetPrefDouble(kD), -3.75);
    Profile().Remove("Settings", Hex(kD));
}

TEST(PropertyStore, WorkingCopiesDefaultsAndReset) {
    SampleOwner o;
    CPropertySet& p = *o.Preferences();
    auto* i = static_cast<CPropertyItem_int*>(p.Find(kI, 'i'));
    auto* b = static_cast<CPropertyItem_bool*>(p.Find(kB, 'b'));
    b->work = 5; // any non-zero working copy commits as 1
    i->work = 99;
    p.ApplyAll(true);
    EXPECT_EQ(b->value, 1);
    EXPECT_EQ(o.GetPrefInt(kI), 99);

    p.RestoreAllDefaults(); // touches only the working copies
    EXPECT_EQ(i->work, -7);
    EXPECT_EQ(o.GetPrefInt(kI), 99);

    o.SetPrefInt(kI, 3); // a setter leaves the working copy alone
    EXPECT_EQ(i->work, -7);
    o.SetSettingInt(kI, 17);

    // Unlike RestoreAllDefaults, this changes the committed values, and it does so in both sets.
    o.ResetToDefaults();
    EXPECT_EQ(o.GetPrefInt(kI), -7);
    EXPECT_EQ(o.GetSettingInt(kI), 42);
    Profile().Remove("Settings", Hex(kI));
}

TEST(PropertyStore, LayoutRecordsAndControlIds) {
    struct L : IPropertiesOwner {
        // Definitions build on the latest call: a group goes to the last page, an item to the last
        // group and a control to the last item. The order of these lines is therefore part of the
        // layout.
        L() {
            BeginPreferences();
            AddLabel(54017, {0, 0, 10, 10}, kBindNone); // no item yet: ignored
            AddPage(54017);
            AddGroup(54016, 0, 0, 500, 50);
            AddInt(100, false, 0);
            // Radio buttons of one item share its value and differ by their index, which is added
            // to the item id: 100 and 101.
            AddRadioButton(54017, {0, 0, 50, 15}, kBindValue, 0);
            AddRadioButton(54017, {0, 25, 50, 40}, kBindValue, 1);
            AddEditBox({55, -3, 120, 18}, kBindValue, true, 1, 100);
            AddLabelText("", {0, 0, 5, 5}, kBindDisplay, true, 0x800000);
            AddLabel(54017, {0, 0, 5, 5}, kBindNone);
            AddButton(54017, {0, 0, 5, 5}, 7);
            AddComboBox({54017, 54016, 0xFFFFFFF0u}, {0, 0, 100, 200}, kBindValue);
            AddPage(54016);
            AddGroup(54016, 0, 60, 500, 130);
            AddBool(101, false, true);
            AddCheckBox(0xFFFFFFF0u, {0, 0, 230, 20}, kBindValue);
        }
    } l;
    const CPropertySet& set = *l.Preferences();
    ASSERT_EQ(set.pages.size(), 2u);
    const CPropertyPageDef& page1 = *set.pages.at(1);
    ASSERT_EQ(page1.Groups().size(), 1u);
    EXPECT_EQ(page1.Groups().begin()->first, 1); // groups are numbered across the set
    EXPECT_EQ(page1.Groups().begin()->second->Items().count(101), 1u);
    EXPECT_EQ(set.pages.at(0)->Groups().at(0)->GetRect(), platform::Rect(0, 0, 500, 50));

    const CPropertyItem& item = *set.Find(100);
    // Two radio buttons, the edit box, the filled label, the plain label, the button and the combo
    // box. The label added before any item is not among them.
    ASSERT_EQ(item.controls.size(), 7u);
    EXPECT_EQ(item.controls[0].controlId, 100u);
    EXPECT_EQ(item.controls[1].controlId, 101u); // item id + radio index
    EXPECT_EQ(item.controls[2].type, kControlEdit);
    EXPECT_TRUE(item.controls[2].spin);
    EXPECT_EQ(item.controls[2].spinMax, 100);
    // A label that displays the value gets an id of its own, 0x4000 above the item's: 100 + 16384
    // = 16484.
    EXPECT_EQ(item.controls[3].controlId, 100u + 0x4000u);
    EXPECT_TRUE(item.controls[3].fill);
    EXPECT_EQ(item.controls[4].controlId, 0u);      // plain static text
    EXPECT_EQ(item.controls[5].controlId, 0xFFFFu); // unaddressed button
    // The combo box was given string ids. The last one, 0xFFFFFFF0, has no string and becomes an
    // empty entry, so the positions in the list stay the same.
    EXPECT_EQ(item.controls[6].texts,
              (std::vector<std::string>{"Program Preferences", "Document Preferences", ""}));
    // The last bound control decides the item's bound type.
    EXPECT_EQ(item.boundControlType, kControlComboBox);
    EXPECT_EQ(set.Find(101)->controls[0].texts, std::vector<std::string>{""});
}

TEST(PropertyStore, DefiningAnIdTwiceKeepsTheFirst) {
    struct Twice : IPropertiesOwner {
        Twice() {
            BeginPreferences();
            AddInt(kI, false, 1);
            AddInt(kI, false, 2);
            AddCheckBox(54017, {0, 0, 1, 1}, kBindValue); // goes to the second, shadowed item
        }
    } t;
    EXPECT_EQ(t.GetPrefInt(kI), 1);
    // Lookup by id finds the first item, while the check box went to the one added last, so the
    // item found has no controls.
    EXPECT_TRUE(t.Preferences()->Find(kI)->controls.empty());
}

TEST(PropertyStore, ProgramOwnerIsRegisteredAndForgotten) {
    EXPECT_EQ(GetProgramOwner(), nullptr);
    {
        SampleOwner app;
        SetProgramOwner(&app);
        EXPECT_EQ(prefs::GetSettingInt(GetProgramOwner(), kI), 42);
    }
    // Nobody cleared the registration: the owner withdrew itself when it was destroyed, so no
    // dangling pointer is left behind.
    EXPECT_EQ(GetProgramOwner(), nullptr);
    EXPECT_EQ(prefs::GetSettingInt(GetProgramOwner(), kI), 0);
}

TEST(PropertyStore, WorkersReadWhileTheMainThreadWrites) {
    SampleOwner o;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            std::string s = o.GetSettingString(kS);
            // The reader may see the initial empty text or either written text, but always a whole
            // one. The long text needs heap memory, so an unguarded read during assignment could
            // see a mixture or freed memory.
            if (!s.empty() && s != "a fairly long folder name that does not fit the small buffer" && s != "x")
                ++bad;
        }
    });
    for (int n = 0; n < 300; ++n)
        o.SetSettingString(kS, n % 2 ? "x" : "a fairly long folder name that does not fit the small buffer");
    // The reader loops until this is set, so it has to come before the join.
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    Profile().Remove("Settings", Hex(kS));
}

// --- the file block --------------------------------------------------------------------------------------

TEST(PropertyBlock, CurrentFormatBytesAndRoundTrip) {
    SampleOwner o;
    const Bytes block = BlockOf(o);
    BlockBuilder want;
    // A record is a 32-bit id, a kind letter and the value. An id of zero ends each set,
    // preferences first and settings second.
    want.u32(kB).u8('b').u8(1);
    want.u32(kI).u8('i').u32(static_cast<uint32_t>(-7));
    want.u32(kW).u8('2').u32(0x00FFAA00);
    want.u32(kD).u8('d').u32(0xFA); // 2.5 as 250
    want.u32(kS).u8('s').str("Times New Roman");
    // A font is five 32-bit numbers with the height first and the weight last, then eight single
    // bytes from italic to pitch and family, then the face name as a counted string.
    want.u32(kF).u8('f').u32(static_cast<uint32_t>(-13)).u32(0).u32(0).u32(0).u32(700);
    want.u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0x12).str("Arial");
    want.u32(kC); // a command is its id alone
    want.u32(0);
    want.u32(kI).u8('i').u32(42);
    want.u32(kS).u8('s').str("");
    want.u32(0);
    EXPECT_EQ(block, want.b);

    // Read into an owner holding other values, then write again: the same bytes.
    SampleOwner other;
    auto* i = static_cast<CPropertyItem_int*>(other.Preferences()->Find(kI));
    // Two values are changed so that the matching bytes at the end show they really were read from
    // the block.
    i->value = 1000;
    auto* d = static_cast<CPropertyItem_double*>(other.Preferences()->Find(kD));
    d->value = -0.5;
    CZazReader r = ReaderOver(block, kZazVersion);
    ASSERT_TRUE(other.ReadZAZBlock(r));
    EXPECT_FALSE(r.Overrun());
    // The reader has to stop exactly behind the last terminator, or data following the block would
    // be read from the wrong place.
    EXPECT_EQ(r.Position(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(BlockOf(other), block);
}

TEST(PropertyBlock, NegativeDoubleReadsBackNegative) {
    SampleOwner o;
    // Stored as -100 in a signed 32-bit field; reading it as unsigned would give a huge positive
    // number.
    static_cast<CPropertyItem_double*>(o.Preferences()->Find(kD))->value = -1.0;
    Bytes block = BlockOf(o);
    SampleOwner back;
    CZazReader r = ReaderOver(block, kZazVersion);
    ASSERT_TRUE(back.ReadZAZBlock(r));
    EXPECT_DOUBLE_EQ(back.GetPrefDouble(kD), -1.0);
}

TEST(PropertyBlock, OlderVersionsUseOneByteNumbersAndRawFonts) {
    auto font = SampleFont();
    font.faceName = "Courier New";
    auto raw = font.ToBytes();
    // Both versions store integers and doubles in one byte, but only the earlier one has raw font
    // records, so two versions are needed to cover both changes.
    for (uint16_t version : {525, 527}) {
        BlockBuilder b;
        b.u32(kB).u8('b').u8(7);
        // 200 shows that the byte is unsigned; as a signed byte it would read as -56.
        b.u32(kI).u8('i').u8(200);         // one unsigned byte
        b.u32(kW).u8('2').u32(0x01020304); // always four bytes
        b.u32(kD).u8('d').u8(150);         // 1.5
        b.u32(kS).u8('s').str("Arial");
        // The reader has to step on by the stored count, not by the size of its own record, or the
        // two spare bytes would be taken for the next id.
        if (version <= 525) {
            // A counted raw record, here with two bytes to spare.
            b.u32(kF).u8('f').u16(62).raw(raw.data(), raw.size()).u8(0xEE).u8(0xEE);
        } else {
            b.u32(kF).u8('f').u32(static_cast<uint32_t>(font.height)).u32(0).u32(0).u32(0).u32(700);
            b.u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0x12).str("Courier New");
        }
        b.u32(kC);
        b.u32(0);
        b.u32(kI).u8('i').u8(9);
        b.u32(0);
        SampleOwner o;
        CZazReader r = ReaderOver(b.b, version);
        ASSERT_TRUE(o.ReadZAZBlock(r)) << version;
        EXPECT_EQ(r.Position(), static_cast<int32_t>(b.b.size())) << version;
        EXPECT_TRUE(o.GetPrefBool(kB));
        EXPECT_EQ(o.GetPrefInt(kI), 200);
        EXPECT_EQ(o.GetPrefDword(kW), 0x01020304u);
        EXPECT_DOUBLE_EQ(o.GetPrefDouble(kD), 1.5);
        EXPECT_EQ(o.GetPrefString(kS), "Arial");
        EXPECT_EQ(o.GetPrefFont(kF), font) << version;
        EXPECT_EQ(o.GetSettingInt(kI), 9);
    }
}

TEST(PropertyBlock, UnknownAndMismatchedRecordsAreSteppedOver) {
    BlockBuilder b;
    b.u32(0x7201).u8('s').str("not ours");
    // The two zero words stand for the eight single font bytes, so this record has the full length
    // of the current layout.
    b.u32(0x7202).u8('f').u32(1).u32(2).u32(3).u32(4).u32(5).u32(0).u32(0).str("Face");
    b.u32(0x7203).u8('d').u32(12345);
    // The byte after this id is the top byte of the next id, which is 0 here and matches no kind
    // letter.
    b.u32(0x7204); // a command record of an id we do not know: the next id follows at once
    b.u32(kI).u8('i').u32(77);
    b.u32(kS).u8('i').u32(5); // the file's kind differs: stepped over by its own letter
    // The file's integer 3 goes into a boolean item and reads as true, while the string item above
    // kept its text because the kinds do not convert.
    b.u32(kB).u8('i').u32(3); // integer kinds hand their value over
    b.u32(0);
    b.u32(0);
    SampleOwner o;
    CZazReader r = ReaderOver(b.b, kZazVersion);
    ASSERT_TRUE(o.ReadZAZBlock(r));
    EXPECT_EQ(r.Position(), static_cast<int32_t>(b.b.size()));
    EXPECT_EQ(o.GetPrefInt(kI), 77);
    EXPECT_EQ(o.GetPrefString(kS), "Times New Roman");
    EXPECT_TRUE(o.GetPrefBool(kB));
    // A record the file does not have keeps the item's value.
    EXPECT_EQ(o.GetPrefDword(kW), 0x00FFAA00u);
    EXPECT_EQ(o.GetSettingInt(kI), 42);
}

TEST(PropertyBlock, EveryTruncationFailsCleanly) {
    SampleOwner o;
    const Bytes block = BlockOf(o);
    // Covers every length from empty to one byte short. Cutting only the last terminator has to
    // fail too, since a set is complete only with its zero id.
    for (size_t n = 0; n < block.size(); ++n) {
        // A fresh target for each length, because a read that fails halfway may already have
        // changed some items.
        SampleOwner target;
        CZazReader r = ReaderOver(Bytes(block.begin(), block.begin() + static_cast<long>(n)), kZazVersion);
        EXPECT_FALSE(target.ReadZAZBlock(r)) << "prefix " << n;
        EXPECT_TRUE(r.Overrun()) << "prefix " << n;
    }
}

TEST(PropertyBlock, MissingSetsAddNothing) {
    struct PrefsOnly : IPropertiesOwner {
        PrefsOnly() {
            BeginPreferences();
            AddCommand(kC, 1);
        }
    } p;
    BlockBuilder want;
    // A set that was never begun writes nothing, not even a terminator, so an owner with
    // preferences only ends after one zero.
    want.u32(kC).u32(0);
    EXPECT_EQ(BlockOf(p), want.b);
    EXPECT_TRUE(BlockOf(IPropertiesOwner()).empty());

    // A document's set with an empty settings set ends with two zeros.
    struct Doc : PrefsOnly {
        // The base constructor has already filled the preferences, so the empty settings set comes
        // second and adds only its own terminator.
        Doc() { BeginSettings(); }
    } d;
    // Extends the expected bytes from above, which already hold the command id and the first zero.
    want.u32(0);
    EXPECT_EQ(BlockOf(d), want.b);
}
