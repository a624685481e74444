/*
 * Builds chunk trees through the factory methods of `finscore` and checks that running sizes,
 * written bytes and refused calls come out as expected. A tree grows top-down: a page has to exist
 * before a system, a system before a staff, and a chunk added without a parent goes to the current
 * staff. `Serialise` turns a tree or a single node into bytes, which are compared literally or
 * walked by `CheckSizes`. `BuildTree` supplies a fuller tree in either layout, which is read back
 * through `CNiffRead` or written to a file that runs out of room.
 */
#include "interchange/niff/NiffChunkTree.h"
#include "interchange/niff/NiffRead.h"

#include "tests/interchange/NiffTestWriter.h"

#include <gtest/gtest.h>

using namespace niff;
using nifftest::Bytes;

namespace {

// Accepts a single chunk as well as a whole tree, so a test can look at one node's bytes without
// the lists around it.
Bytes Serialise(const chunk& node) {
    CFinMemoryFile file;
    node.Write(file);
    return file.Bytes();
}

// Checks that every size in `bytes[pos, end)` is the byte count of what follows it, recursing into lists;
// returns the number of nodes seen.
int CheckSizes(const Bytes& bytes, size_t pos, size_t end) {
    int nodes = 0;
    // A node starts with an 8-byte header, four bytes of type and four of size, and the size
    // leaves the header out. The loop stops when fewer than 8 bytes remain; any leftover then
    // fails the final comparison of `pos` with `end`.
    while (pos + 8 <= end) {
        const uint32_t size = GetU32(&bytes[pos + 4]);
        EXPECT_LE(pos + 8 + size, end);
        // EXPECT_LE records the failure but does not stop the function, so this return keeps the
        // walk from following a size that points beyond the range.
        if (pos + 8 + size > end)
            return nodes;
        if (GetU32(&bytes[pos]) == kLIST || GetU32(&bytes[pos]) == kRIFX) {
            EXPECT_EQ(size % 2, 0u);
            // The children start 12 bytes in, after the type, the size and the list's own
            // four-byte kind, which the size does count. An empty list therefore has size 4 and
            // recurses over an empty range.
            nodes += CheckSizes(bytes, pos + 12, pos + 8 + size);
        } else if (size % 2) {
            EXPECT_EQ(bytes[pos + 8 + size], 0); // the pad byte
        }
        ++nodes;
        // The pad byte is not part of an odd size, so it is added here: a chunk of size 7 moves
        // `pos` on by 8 + 7 + 1 = 16.
        pos += 8 + size + (size & 1);
    }
    EXPECT_EQ(pos, end);
    return nodes;
}

// A small file of one part in the given layout, made with the factory as the exporter will make it.
std::unique_ptr<finscore> BuildTree(bool longLayout) {
    auto root = std::make_unique<finscore>(kFormNIFF);
    // The length table, the version, the descriptor and text classes and the flag given to
    // `AddString` all follow `longLayout`. They have to change together, since the fixed parts
    // differ in length between the layouts.
    if (longLayout)
        root->NewlLengthTbl();
    else
        root->NewLengthTbl();
    chk_FFINInfo* info = root->NewFFINInfo();
    info->SetVersion(longLayout ? kVersion6b : kVersion6a);
    info->SetProgramType(kProgramType);
    info->SetStandardUnits(kUnitsInches);
    info->SetAbsoluteUnits(kAbsoluteUnitsPerInch);
    info->SetMidiClocksPerQuarter(kNoMidiClocks);
    finlist* parts = root->NewPartsList();
    chk_StringTbl* strings = root->NewStringTbl();
    finlist* fonts = root->NewFontsList();
    finlist* infoList = root->NewInfoList();
    // `AddString` returns the text's offset in the string table. This one offset serves as the
    // part's name and again as the text on every staff.
    const int32_t name = strings->AddString("Flute", longLayout);
    if (longLayout) {
        auto* part = root->NewChunk<chk_lPartDescr>(parts);
        part->SetPartId(1);
        part->SetName(name);
        part->SetAbbreviation(strings->AddString("Fl.", true));
        part->SetStaffCount(1);
        part->SetMidiChannel(-1);
        part->SetMidiCable(-1);
        // The four verses get the offsets 0, 10, 20 and 30. The short branch writes no such tags,
        // and the read-back test relies on that difference.
        for (int verse = 1; verse <= 4; ++verse)
            root->NewTag<tag_LyricVOff>(part)->Set(verse, (verse - 1) * 10);
        root->NewChunk<chk_lFontDescr>(fonts)->SetFontName(strings->AddString("Times New Roman", true));
    } else {
        auto* part = root->NewChunk<chk_PartDescr>(parts);
        part->SetPartId(1);
        part->SetName(name);
        part->SetAbbreviation(strings->AddString("Fl.", false));
        part->SetStaffCount(1);
        root->NewChunk<chk_FontDescr>(fonts)->SetFontName(strings->AddString("Times New Roman", false));
    }
    root->NewChunk<chk_ICOP>(infoList)->SetText(CopyrightText(false));
    root->NewChunk<chk_IENG>(infoList)->SetText(EngineerText());
    root->NewChunk<chk_ISFT>(infoList)->SetText(SoftwareText());

    for (int p = 0; p < 2; ++p) {
        finlist* page = root->NewPage();
        auto* pghd = root->NewChunk<chk_PageHdr>(page);
        root->NewTag<tag_Width>(pghd)->Set(2550);
        root->NewTag<tag_Height>(pghd)->Set(3300);
        for (int s = 0; s < 2; ++s) {
            finlist* system = root->NewSystem();
            root->NewChunk<chk_SystemHdr>(system);
            for (int t = 0; t < 2; ++t) {
                finlist* staff = root->NewStaff();
                auto* sthd = root->NewChunk<chk_StaffHdr>(staff);
                root->NewTag<tag_AnchorOvr>(sthd)->Set(FourCC("pghd"));
                // Staff tops on each page are 300, 550, 1000 and 1250. The read-back test expects
                // the last of these in its rectangle, so changing the formula means changing that
                // expectation too.
                root->NewTag<tag_AbsPlace>(sthd)->Set(150, 300 + 700 * s + 250 * t);
                root->NewTag<tag_Width>(sthd)->Set(2200);
                root->NewTag<tag_Height>(sthd)->Set(100);
                root->NewTag<tag_PartID>(sthd)->Set(1);
                root->NewTag<tag_ID>(sthd)->Set(t);
                // No parent is passed from here on, so these chunks land in the staff just
                // created. Their order is the order in which the read-back test expects the cursor
                // to return them.
                if (longLayout)
                    root->NewChunk<chk_lText>()->SetText(name);
                else
                    root->NewChunk<chk_Text>()->SetText(name);
                auto* slice = root->NewChunk<chk_TimeSlice>();
                slice->SetType(1);
                slice->SetTime(p, 1);
                root->NewTag<tag_AbsPlace>(slice)->Set(0, 100);
                root->NewChunk<chk_Clef>()->SetShape(1);
                auto* note = root->NewChunk<chk_Notehead>();
                note->SetShape(4);
                note->SetDuration(1, 4);
                root->NewTag<tag_LogPlace>(note)->Set(1, 0, 0);
                root->NewChunk<chk_Accidental>()->SetShape(4); // odd fixed part, no tags
            }
        }
    }
    return root;
}

// Pairs a chunk class's type and fixed size with the column of the length table to compare it
// with.
struct Row {
    uint32_t type;
    uint32_t fixed;
    bool longLayout;
};
template <class T> Row RowOf(bool longLayout) {
    return Row{T::kType, T::kFixedSize, longLayout};
}

} // namespace

TEST(NiffChunkTree, FreshRootAndSizeBookkeeping) {
    finscore root(kFormNIFF);
    EXPECT_FALSE(root.Error());
    // 4 bytes of form type plus two empty lists of 12 bytes each, 8 of header and 4 of kind. The
    // root's own 8-byte header is not counted, so the written file has 36 bytes.
    EXPECT_EQ(root.Size(), 28u); // form type and two empty lists
    EXPECT_EQ(Serialise(root),
              nifftest::Join({nifftest::Code("RIFX"), nifftest::S32(28), nifftest::Code("NIFF"),
                              nifftest::List("setp", {}), nifftest::List("data", {})}));

    // An odd fixed part with a tag of odd size: 1 + 2 + 3 + 1 = 7, the list grows by 6 more.
    root.NewPage();
    root.NewSystem();
    finlist* staff = root.NewStaff();
    ASSERT_NE(staff, nullptr);
    auto* acdl = root.NewChunk<chk_Accidental>();
    acdl->SetShape(2);
    EXPECT_EQ(acdl->Size(), 1u);
    // The list's kind takes 4 bytes, the chunk's header 8, and its single byte of data 2 with the
    // pad. The chunk's own size stays 1 because its parent counts the pad.
    EXPECT_EQ(staff->Size(), 4u + 8 + 2);
    // Adding a tag to a chunk already in the tree has to update the sizes above it as well. The
    // chunk goes from 1 to 7 bytes, odd both times, so the staff list grows by exactly 6.
    root.NewTag<tag_LogPlace>(acdl)->Set(0, 1, 0);
    EXPECT_EQ(acdl->Size(), 7u);
    EXPECT_EQ(staff->Size(), 4u + 8 + 8);
    // The tag's own pad byte comes right after it, the chunk's pad byte after the last tag.
    EXPECT_EQ(Serialise(*acdl), (Bytes{'a', 'c', 'd', 'l', 0, 0, 0, 7, 2, 22, 3, 0, 1, 0, 0, 0}));

    // String table: "ab" and "c" total 5 (odd, a pad counted by the parent); "de" makes 8.
    auto* strings = root.NewStringTbl();
    // Taken after the table was created, so its header is already included and the differences
    // below come from the strings alone.
    const uint32_t setupBefore = root.Setup()->Size();
    EXPECT_EQ(strings->AddString("ab", true), 0);
    // "ab" occupies offsets 0 to 2 with its terminating NUL, which puts "c" at 3 and the next
    // string at 5.
    EXPECT_EQ(strings->AddString("c", true), 3);
    EXPECT_EQ(strings->Total(), 5u);
    EXPECT_TRUE(strings->CountsPad());
    EXPECT_EQ(root.Setup()->Size(), setupBefore + 6);
    EXPECT_EQ(strings->AddString("ab", true), 0); // stored once
    EXPECT_EQ(strings->AddString("de", true), 5);
    EXPECT_EQ(strings->Total(), 8u);
    EXPECT_FALSE(strings->CountsPad());
    // The total is now even, so the pad counted earlier has to be taken off again: growth goes
    // from 5 + 1 to 8 + 0, not to 9.
    EXPECT_EQ(root.Setup()->Size(), setupBefore + 8);
    EXPECT_EQ(strings->AddString("", true), 8);
    EXPECT_EQ(strings->AddString("", true), 8);
    const Bytes all = Serialise(root);
    EXPECT_EQ(all.size(), 8 + root.Size());
    CheckSizes(all, 0, all.size());
}

TEST(NiffChunkTree, ShortLayoutSharesOnlyOffsetsThatFit) {
    chk_StringTbl table;
    const std::string big(40000, 'x');
    EXPECT_EQ(table.AddString(big, false), 0);
    // 40000 characters and a NUL come first, hence 40001. The 5 bytes of "late" then put the
    // second copy at 40006.
    EXPECT_EQ(table.AddString("late", false), 40001);
    // Offset 40001 does not fit a signed 16-bit field: the short layout stores the text again.
    EXPECT_EQ(table.AddString("late", false), 40006);
    // The long layout can use the first copy despite its high offset. The big string sits at 0,
    // which fits both layouts, so the short one shares it too.
    EXPECT_EQ(table.AddString("late", true), 40001);
    EXPECT_EQ(table.AddString(big, false), 0);
}

TEST(NiffChunkTree, InfoTextsCountTheirNulAndPad) {
    finscore root(kFormFFIN);
    finlist* info = root.NewInfoList();
    auto* cop = root.NewChunk<chk_ICOP>(info);
    cop->SetText("abc"); // 4 bytes, even
    EXPECT_EQ(cop->Size(), 4u);
    EXPECT_EQ(info->Size(), 4u + 12);
    auto* nam = root.NewChunk<chk_INAM>(info);
    nam->SetText("ab"); // 3 bytes and a pad
    EXPECT_EQ(info->Size(), 4u + 12 + 12);
    // Setting a text again replaces the old one, so the parent has to drop the old size, pad
    // included, before adding the new: 8 + 3 + 1 = 12 becomes 8 + 5 + 1 = 14.
    nam->SetText("abcd"); // 5 bytes and a pad
    EXPECT_EQ(info->Size(), 4u + 12 + 14);
    const Bytes all = Serialise(root);
    EXPECT_EQ(all.size(), 8 + root.Size());
    CheckSizes(all, 0, all.size());
    // `rfind` with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text free.
    EXPECT_EQ(CopyrightText(true).rfind("FFIN conversion: BREVISTO, version ", 0), 0u);
    EXPECT_EQ(SoftwareText().rfind("Brevisto ", 0), 0u);
}

TEST(NiffChunkTree, LengthTablesAreTheConstantTables) {
    chk_LengthTbl shortTable;
    chk_lLengthTbl longTable;
    const Bytes s = Serialise(shortTable), l = Serialise(longTable);
    // An 8-byte header and 41 entries of 8 bytes make 336. These are assertions because `row`
    // indexes the bytes without checking bounds.
    ASSERT_EQ(s.size(), 336u);
    ASSERT_EQ(l.size(), 336u);
    auto row = [](const Bytes& b, int i) {
        return std::make_pair(FourCCText(GetU32(&b[8 + 8 * i])), GetI32(&b[12 + 8 * i]));
    };
    EXPECT_EQ(row(s, 0), std::make_pair(std::string("acdl"), 1));
    EXPECT_EQ(row(s, 1), std::make_pair(std::string("altg"), 3));
    // "altg" is 2 bytes longer in the long layout, and "part" below is 4 longer because its name
    // and abbreviation offsets each widen from 2 bytes to 4.
    EXPECT_EQ(row(l, 1), std::make_pair(std::string("altg"), 5));
    EXPECT_EQ(row(s, 9), std::make_pair(std::string("clt "), -1));
    EXPECT_EQ(row(s, 22), std::make_pair(std::string("part"), 10));
    EXPECT_EQ(row(l, 22), std::make_pair(std::string("part"), 14));
    EXPECT_EQ(row(l, 35), std::make_pair(std::string("tie "), 0));
    EXPECT_EQ(row(l, 40), std::make_pair(std::string("tupl"), 0));
    int differing = 0;
    for (int i = 0; i < kLengthTableEntries; ++i)
        differing += row(s, i) != row(l, i);
    // An exact count also catches a change in a row that is not spot-checked above.
    EXPECT_EQ(differing, 9);
}

TEST(NiffChunkTree, WrittenTreeHasExactSizesAndReadsBack) {
    for (const bool longLayout : {true, false}) {
        SCOPED_TRACE(longLayout ? "long" : "short");
        const auto root = BuildTree(longLayout);
        ASSERT_FALSE(root->Error());
        const Bytes bytes = Serialise(*root);
        ASSERT_EQ(bytes.size(), 8 + root->Size());
        // The eight staves alone give 56 nodes, each being a list with six chunks, so a walk that
        // stopped early would show up here.
        EXPECT_GT(CheckSizes(bytes, 0, bytes.size()), 40);

        CNiffRead reader;
        ASSERT_EQ(reader.LoadBytes(bytes.data(), bytes.size()), kNiffReadOk);
        EXPECT_EQ(reader.LongLayout(), longLayout);
        EXPECT_EQ(reader.VersionIndex(), longLayout ? 1 : 0);
        EXPECT_EQ(reader.GetPageCount(), 2);
        EXPECT_EQ(reader.GetSystemCount(1), 2);
        EXPECT_EQ(reader.GetStaffCount(1, 1), 2);
        // Entry 3 is the second staff of the first page's second system, with its top at 300 + 700
        // + 250 = 1250. Right and bottom are inclusive: 150 + 2200 - 1 = 2349 and 1250 + 100 - 1 =
        // 1349.
        EXPECT_EQ(reader.StaffIndex()[3].rect, (NiffRect{150, 1250, 2349, 1349}));
        const NiffChunk part = reader.Parts().at(0);
        EXPECT_EQ(reader.GetString(longLayout ? part.Long(2) : part.Short(2)), "Flute");
        // The name starts at byte 2 in both layouts. The abbreviation follows it, at 2 + 4 = 6 in
        // the long layout and 2 + 2 = 4 in the short one.
        EXPECT_EQ(reader.GetString(longLayout ? part.Long(6) : part.Short(4)), "Fl.");
        const NiffTag verse = reader.FindTag(part, kTagLyricVOff);
        EXPECT_EQ(bool(verse), longLayout);

        const int c = reader.OpenCursor();
        ASSERT_EQ(reader.SeekStaff(c, 1), 1);
        std::vector<NiffChunkIndex> kinds;
        for (NiffChunk ch = reader.NextChunk(c, 1); ch; ch = reader.NextChunk(c, 1))
            kinds.push_back(ch.Kind());
        EXPECT_EQ(kinds, (std::vector<NiffChunkIndex>{kNiffStaffHeader, kNiffText, kNiffTimeSlice, kNiffClef,
                                                      kNiffNotehead, kNiffAccidental}));
        EXPECT_EQ(reader.GetStaffId(c), 1);
    }
}

TEST(NiffChunkTree, FactoryRefusesPlacesThatDoNotExist) {
    finscore root(kFormNIFF);
    EXPECT_EQ(root.NewSystem(), nullptr); // no page yet
    EXPECT_EQ(root.NewStaff(), nullptr);
    EXPECT_EQ(root.NewChunk<chk_Clef>(), nullptr); // no current staff
    root.NewPage();
    root.NewPage();
    // Naming a page explicitly also makes it current: the second `NewPage` is followed by a system
    // on page 0, and `CurrentPage` then reports 0.
    EXPECT_NE(root.NewSystem(0), nullptr);
    EXPECT_EQ(root.CurrentPage(), 0);
    EXPECT_EQ(root.NewStaff(3, 0), nullptr);
    EXPECT_NE(root.NewStaff(0, 0), nullptr);
    EXPECT_EQ(root.NewTag<tag_Width>(root.Setup()), nullptr); // lists take no tags
    EXPECT_EQ(root.NewTag<tag_Width>(nullptr), nullptr);
    // A refused call is reported by its null result alone and leaves the tree's error state unset.
    EXPECT_FALSE(root.Error());
}

TEST(NiffChunkTree, WriteErrorsReachTheCaller) {
    // An output that fails after 100 bytes: the error comes out of Write, it is not swallowed.
    class FailingFile : public CFinFile {
    public:
        void Write(const void*, size_t count) override {
            // Checked before the subtraction because `room_` is unsigned and would wrap. The room
            // is shared by all calls, and the tree's 336-byte length table alone exceeds it.
            if (count > room_)
                throw CFinFileError("disk full");
            room_ -= count;
        }

    private:
        size_t room_ = 100;
    };
    const auto root = BuildTree(true);
    FailingFile file;
    EXPECT_THROW(root->Write(file), CFinFileError);
}

TEST(NiffChunkTree, ChunkClassesMatchTheLengthTable) {
    // Every chunk class's fixed part is the length its layout's table gives for its type.
    const Row rows[] = {
        RowOf<chk_FFINInfo>(false),    RowOf<chk_PartDescr>(false),   RowOf<chk_lPartDescr>(true),
        RowOf<chk_FontDescr>(false),   RowOf<chk_lFontDescr>(true),   RowOf<chk_StaffGrp>(false),
        RowOf<chk_PageHdr>(false),     RowOf<chk_SystemHdr>(false),   RowOf<chk_StaffHdr>(false),
        RowOf<chk_TimeSlice>(false),   RowOf<chk_Accidental>(false),  RowOf<chk_Articln>(false),
        RowOf<chk_AugmnDot>(false),    RowOf<chk_Barline>(false),     RowOf<chk_Beam>(false),
        RowOf<chk_ChordSymbol>(false), RowOf<chk_lChordSymbol>(true), RowOf<chk_Clef>(false),
        RowOf<chk_Dynamic>(false),     RowOf<chk_Fingering>(false),   RowOf<chk_GuitarGrid>(false),
        RowOf<chk_lGuitarGrid>(true),  RowOf<chk_Hairpin>(false),     RowOf<chk_KeySgn>(false),
        RowOf<chk_Lyric>(false),       RowOf<chk_lLyric>(true),       RowOf<chk_Notehead>(false),
        RowOf<chk_OctaveSign>(false),  RowOf<chk_lOctaveSign>(true),  RowOf<chk_Ornament>(false),
        RowOf<chk_Parenthesis>(false), RowOf<chk_PedalPiano>(false),  RowOf<chk_RepeatSign>(false),
        RowOf<chk_Rest>(false),        RowOf<chk_Slur>(false),        RowOf<chk_Stem>(false),
        RowOf<chk_Tempo>(false),       RowOf<chk_lTempo>(true),       RowOf<chk_Text>(false),
        RowOf<chk_lText>(true),        RowOf<chk_Tie>(false),         RowOf<chk_TimeSgn>(false),
        RowOf<chk_Tremolo>(false),     RowOf<chk_Tuplet>(false),      RowOf<chk_Arpeggio>(false),
        RowOf<chk_Glissando>(false),
    };
    for (const Row& r : rows) {
        const LengthEntry* entry = nullptr;
        // Bound by reference because `entry` keeps the address after the loop; a copy would be
        // gone by then.
        for (const LengthEntry& e : kLengthTable)
            if (e.type == r.type)
                entry = &e;
        // An assertion, since the next check dereferences `entry`. The type's text in the message
        // tells which row failed.
        ASSERT_NE(entry, nullptr) << FourCCText(r.type);
        EXPECT_EQ(static_cast<int32_t>(r.fixed), r.longLayout ? entry->longLength : entry->shortLength)
            << FourCCText(r.type);
    }

    // Setters land in the long layout's places: a long text offset moves the fields after it.
    chk_lTempo tempo;
    tempo.SetText(0x01020304);
    tempo.SetBeatValue(1, 4);
    tempo.SetBeatsPerMinute(120);
    // Values are stored big-endian: four bytes of text offset, then 1, 4 and 120 in two bytes
    // each, 10 in total.
    EXPECT_EQ(tempo.FixedPart(), (std::array<uint8_t, 10>{1, 2, 3, 4, 0, 1, 0, 4, 0, 120}));
    chk_OctaveSign octave;
    octave.SetOctaves(1);
    octave.SetAboveBelow(2);
    octave.SetKind(1);
    octave.SetText(-1);
    // Here the text offset is only two bytes, so -1 becomes 0xFF 0xFF after the three single-byte
    // fields.
    EXPECT_EQ(octave.FixedPart(), (std::array<uint8_t, 5>{1, 2, 1, 0xFF, 0xFF}));
    chk_FFINInfo info;
    info.SetVersion("1.0");
    info.SetAbsoluteUnits(300);
    // The short version text is filled up with zeros, and fields that were not set stay zero. 300
    // appears as 1, 44, since 1 * 256 + 44 = 300.
    EXPECT_EQ(info.FixedPart(), (std::array<uint8_t, 14>{'1', '.', '0', 0, 0, 0, 0, 0, 0, 0, 1, 44, 0, 0}));
}
