// The small helpers every layer shares: byte order, fixed text fields, path parts, string formatting,
// the INI reader and the font record codec.
#include "platform/ByteOrder.h"
#include "platform/FixedText.h"
#include "platform/FontDesc.h"
#include "platform/IniText.h"
#include "platform/PathName.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

TEST(ByteOrder, LittleEndianPutAndGet) {
    uint8_t b[4] = {};
    platform::PutLe32(b, 0x12345678u);
    EXPECT_EQ(b[0], 0x78);
    EXPECT_EQ(b[3], 0x12);
    EXPECT_EQ(platform::GetLe32(b), 0x12345678u);
    EXPECT_EQ(platform::GetLe16(b), 0x5678u);
    // Three bytes are read, low byte first: 78 56 34 gives 0x345678, and the fourth is left out.
    EXPECT_EQ(platform::GetLe(b, 3), 0x345678u);
    std::vector<uint8_t> out;
    platform::AppendLe(out, 0xABCDu, 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xCD, 0xAB}));
}

TEST(FixedText, KeepsTheTerminatorAndClearsTheRest) {
    std::array<char, 6> field;
    field.fill('x');
    // No terminator in the field: the last byte is never text.
    EXPECT_EQ(platform::FixedTextBytes(field), "xxxxx");
    // A field of six bytes holds five of text; the rest is cut off and the last byte becomes the
    // terminator.
    platform::SetFixedText(field, "abcdefgh");
    EXPECT_EQ(platform::FixedTextBytes(field), "abcde");
    EXPECT_EQ(field[5], '\0');
    // Five bytes of UTF-8 become three stored bytes, E9 74 E9, because each accented letter takes
    // one byte in Windows-1252.
    platform::SetFixedText(field, "\xC3\xA9t\xC3\xA9"); // UTF-8 in, Windows-1252 stored
    EXPECT_EQ(platform::FixedTextBytes(field), "\xE9t\xE9");
    EXPECT_EQ(platform::FixedText(field), "\xC3\xA9t\xC3\xA9");
    // This byte held 'e' from the longer text before, so a zero here shows that the whole rest of
    // the field is cleared, not just the byte after the text.
    EXPECT_EQ(field[4], '\0');
}

TEST(PathName, FileNameAndExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
    };
    // Both slash and backslash separate parts. A dot in a folder name starts no extension, and a
    // path that ends in a separator has an empty file name.
    for (const Case& c :
         {Case{"/a/b/score.zaz", "score.zaz", ".zaz"}, Case{"C:\\old\\x.mid", "x.mid", ".mid"},
          Case{"plain", "plain", ""}, Case{"/dir.d/noext", "noext", ""}, Case{"/a/", "", ""}}) {
        EXPECT_EQ(platform::FileNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(platform::ExtensionOf(c.path), c.ext) << c.path;
    }
}

TEST(StringTable, PlaceholdersAreNumbered) {
    EXPECT_EQ(platform::FormatText("%2 before %1, %1 again", {"one", "two"}), "two before one, one again");
    // Inserted text is not searched again; missing arguments and other percent signs stay.
    EXPECT_EQ(platform::FormatText("%1 %3 100%", {"%2", "x"}), "%2 %3 100%");
    // The text is looked up by its number in the string table, then filled in the same way as by
    // FormatText.
    EXPECT_EQ(platform::FormatString(61440, {"a.zaz"}), "Save changes to a.zaz?");
}

TEST(IniText, QuotesSectionCaseAndComments) {
    // The sample mixes line endings, indents a section header and puts spaces around an equals
    // sign; none of these may end up in a name or value.
    const platform::IniText ini("; a comment\n"
                                "ignored=before any section\n"
                                "  [Instrument Names]  \r\n"
                                "1 = \"  Flute  \"\n"
                                "; 2=commented out\n"
                                "Three=\"unbalanced\n"
                                "no equals sign\n"
                                "[DRUMS]\n"
                                "KEY=value\n");
    // A pair of quotes is removed but the spaces inside it stay, which is how a value can keep
    // blanks at its ends. A lone quote, as in the next check, is part of the value.
    EXPECT_EQ(ini.Value("instrument names", "1"), "  Flute  ");
    EXPECT_EQ(ini.Value("INSTRUMENT NAMES", "three"), "\"unbalanced");
    // A key that is commented out reads like one that is absent: as an empty value.
    EXPECT_EQ(ini.Value("Instrument Names", "2"), "");
    EXPECT_EQ(ini.Value("drums", "key"), "value");
    // A line before the first header belongs to no section, and an empty section name does not
    // reach it.
    EXPECT_EQ(ini.Value("", "ignored"), "");
    EXPECT_FALSE(ini.HasSection("missing"));
    const platform::IniText longValue("[s]\nk=" + std::string(2000, 'v') + "\n");
    // A value of 2000 characters is cut to the limit rather than dropped.
    EXPECT_EQ(longValue.Value("s", "k").size(), platform::IniText::kMaxValueLength);
}

TEST(FontRecord, RoundTripsByteForByteAndMatchesTheDescription) {
    std::array<uint8_t, platform::FontRecord::kSize> bytes;
    // Each byte holds its offset plus one, so a field's value tells where it was read from.
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
    bytes[28] = 'A';
    bytes[29] = '\0'; // the face ends here; the bytes after it are kept as found
    const platform::FontRecord record = platform::FontRecord::Read(bytes.data());
    // Bytes 0 to 3 are 01 02 03 04, read low byte first. In the same way the weight comes from
    // offset 16 (0x11 to 0x14), italic from offset 20 and the pitch byte from offset 27.
    EXPECT_EQ(record.height, 0x04030201);
    EXPECT_EQ(record.weight, 0x14131211);
    EXPECT_EQ(record.italic, 21);
    EXPECT_EQ(record.pitchAndFamily, 28);
    std::array<uint8_t, platform::FontRecord::kSize> again{};
    record.Write(again.data());
    EXPECT_EQ(again, bytes);

    platform::FontDesc desc;
    ASSERT_TRUE(desc.FromBytes(bytes));
    EXPECT_EQ(desc.faceName, "A");
    // Only the shared numeric part is compared, as the two types keep the face name differently.
    EXPECT_EQ(static_cast<const platform::FontFields&>(desc),
              static_cast<const platform::FontFields&>(record));
    // The description's record clears what followed the face.
    const auto clean = desc.ToBytes();
    // The first 29 bytes are the 28 bytes of numeric fields and the letter 'A'; from the
    // terminator on, all must be zero.
    EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 29, bytes.begin()));
    EXPECT_TRUE(std::all_of(clean.begin() + 29, clean.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(desc.FromBytes(std::span<const uint8_t>(bytes.data(), bytes.size() - 1)));
}
