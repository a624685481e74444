/*
 * Builds score files in memory, loads them through CScore::LoadZAZ and checks the parts, ids,
 * result code and messages that come of it. CZazWriter and the zazfix helpers make the bytes,
 * which some tests then cut or overwrite. The fixture's Load wraps them in a reader, Save writes a
 * score back for byte comparison, and Shown lists what the responder collected. New part ids come
 * from the fixture's document counter, which moves on as parts load, so tests that expect certain
 * ids set or read it before loading. Some tests run DumpZaz over the same bytes beside the loader.
 */
#include "score/Measure.h"
#include "score/MemoryCopy.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/ZazLoader.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"
#include "tools/zazdump/ZazDump.h"

#include <gtest/gtest.h>
#include <sstream>

using zazfix::CounterDocument;
using zazfix::ScoreBody;

namespace {

// The factory makes objects by tag, so these two tags let a test put its own kinds into a file
// between real parts.
constexpr uint32_t kTagReadsEight = MakeTag("rd8!");
constexpr uint32_t kTagDropsItself = MakeTag("drp!");

// A kind whose body is eight bytes, to show what bounded record readers do.
class ReadsEight : public CScoreObject {
public:
    using CScoreObject::CScoreObject;
    // The two reads may run in either order, which is harmless because exclusive or gives the same
    // value both ways. What matters to the tests is that exactly eight bytes are asked for.
    void ReadBody(CZazReader& reader) override { value = reader.ReadU32() ^ reader.ReadU32(); }
    uint32_t value = 0;
};

// A kind that always finds itself incomplete after linking and destroys itself.
class DropsItself : public CScoreObject {
public:
    using CScoreObject::CScoreObject;
    // The object is gone when this returns, so the caller may neither use nor delete it
    // afterwards. The result is a constant and no member is read after the delete.
    bool DropIfIncomplete(CScoreObjectList*) override {
        delete this;
        return true;
    }
};

// The state shared within one test is the document, whose counter carries on from load to load,
// and the global responder, which keeps messages until it is cleared.
class Loader : public ::testing::Test {
protected:
    // Runs once before the first test of the suite: the kinds must be in the factory before a file
    // that names their tags is read.
    static void SetUpTestSuite() {
        RegisterScoreKinds(GetObjectFactory());
        GetObjectFactory().Register(
            kTagReadsEight, [](uint32_t t, int32_t id) { return std::make_unique<ReadsEight>(t, id); });
        GetObjectFactory().Register(
            kTagDropsItself, [](uint32_t t, int32_t id) { return std::make_unique<DropsItself>(t, id); });
    }
    // Messages of an earlier test would otherwise be counted by Shown. A test that loads
    // repeatedly and checks messages each time has to clear them again itself.
    void SetUp() override { bvtest::Responder().Clear(); }

    // Loads bytes into `score` without a dialog.
    bool Load(CScore& score, const std::vector<uint8_t>& bytes) {
        CZazReader reader(bytes);
        return score.LoadZAZ(&document, reader, false);
    }
    // A failed write is reported without stopping, since a fatal assertion cannot be used in a
    // function that returns a value. The bytes are returned even then.
    static std::vector<uint8_t> Save(const CScore& score) {
        CZazWriter w;
        score.WriteZAZ(w, false);
        EXPECT_FALSE(w.Failed()) << w.Error();
        return w.Bytes();
    }
    static std::vector<std::string> Shown() {
        std::vector<std::string> texts;
        for (const auto& m : bvtest::Responder().Messages())
            texts.push_back(m.text);
        return texts;
    }

    // Source of new ids for loaded objects: with the counter at 100, the next part becomes 101.
    CounterDocument document;
};

// Writes a score record naming parts 70 and 90, then part 70, the raw bytes of `between`, and part
// 90. Part 90 is the current part and the last record, so anything that throws the reader off in
// `between` costs the file a part it needs.
std::vector<uint8_t> TwoPartFile(const std::vector<uint8_t>& between = {}) {
    ScoreBody body;
    body.partIds = {70, 90};
    body.currentPart = 90;
    CZazWriter w;
    zazfix::WriteScoreFile(w, body, kZazVersion);
    CPart(static_cast<int32_t>(70)).WriteZAZ(w);
    w.WriteRaw(between.data(), static_cast<int>(between.size()));
    CPart(static_cast<int32_t>(90)).WriteZAZ(w);
    return w.Bytes();
}

} // namespace

TEST_F(Loader, AnEmptyScoreSavesAsOneScoreRecordAndRoundTrips) {
    CScore score;
    const auto bytes = Save(score);
    // The checks below index up to byte 11, so a shorter result has to end the test here.
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ZAZ ");
    // The version is stored high byte first: 530 is 2 * 256 + 18.
    EXPECT_EQ(bytes[4] * 256 + bytes[5], 530);
    EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "scor");
    // A record's length counts its own tag and length field as well. The score is the sole record,
    // so its length is the whole file less the six header bytes.
    EXPECT_EQ(bytes[10] * 256 + bytes[11], static_cast<int>(bytes.size()) - 6);

    CScore loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(loaded.GetPartCount(), 0);
    EXPECT_EQ(Save(loaded), bytes);
    EXPECT_TRUE(Shown().empty());

    std::ostringstream dump;
    EXPECT_TRUE(DumpZaz(bytes, dump));
    const std::string text = dump.str();
    // Searching backwards from position 0 can match there and nowhere else, so this asks whether
    // the dump starts with the header line.
    EXPECT_EQ(text.rfind("header: magic \"ZAZ \" version 530", 0), 0u) << text;
    // The record starts at offset 6, right after the header. The space after the size keeps a
    // longer number that begins with the same digits from matching.
    EXPECT_NE(text.find("6       'scor'  " + std::to_string(bytes.size() - 6) + " "), std::string::npos)
        << text;
    EXPECT_NE(text.find("  parts: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  text styles: 5\n"), std::string::npos) << text;
    // One record line: the score's.
    size_t recordLines = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            ++recordLines;
    // Record lines are told by the offset they begin with. The counts and fields looked for above
    // are indented, so they do not add to this number.
    EXPECT_EQ(recordLines, 1u);
}

TEST_F(Loader, VersionTable) {
    struct Case {
        uint32_t magic;
        uint16_t version;
        bool loads;
        ZazLoadResult result;
        const char* message; // empty: none
    } cases[] = {
        // A current layout under an older version goes to the importer of older files, which finds it
        // damaged.
        {kZazMagic, 511, false, ZazLoadResult::Damaged, "damaged"},
        {kZazMagic, 512, true, ZazLoadResult::Loaded, ""},
        {kZazMagic, 520, true, ZazLoadResult::Loaded, ""},
        {kZazMagic, 530, true, ZazLoadResult::Loaded, ""},
        {kZazMagic, 531, false, ZazLoadResult::TooNew, "Incorrect file version"},
        {kZazMagicN, 530, true, ZazLoadResult::Loaded, ""},
        {MakeTag("ZAZX"), 530, false, ZazLoadResult::NotZaz, ""},
        {MakeTag("RIFF"), 530, false, ZazLoadResult::NotZaz, ""},
    };
    // The same current layout is written under each version and magic, so the header alone decides
    // the outcome. Versions 512 to 530 load, 531 is refused with its own message, and a foreign
    // magic is refused silently.
    for (const Case& c : cases) {
        // SetUp clears once per test, but here each case counts its own messages.
        bvtest::Responder().Clear();
        CZazWriter w;
        zazfix::WriteScoreFile(w, ScoreBody{}, c.version, c.magic);
        CScore score;
        EXPECT_EQ(Load(score, w.Bytes()), c.loads) << c.version;
        EXPECT_EQ(score.LastLoadResult(), c.result) << c.version;
        const auto shown = Shown();
        if (*c.message) {
            // Fatal, because the next line reads the first message.
            ASSERT_EQ(shown.size(), 1u) << c.version;
            EXPECT_NE(shown[0].find(c.message), std::string::npos) << shown[0];
        } else {
            EXPECT_TRUE(shown.empty()) << c.version << ": " << (shown.empty() ? "" : shown[0]);
        }
    }
}

TEST_F(Loader, AHeaderCutShortIsDamagedNotOlder) {
    CZazWriter w;
    zazfix::WriteScoreFile(w, ScoreBody{}, kZazVersion);
    // The header is six bytes, four of magic and two of version, so n runs over each way of
    // cutting it, from an empty file to one missing its last byte.
    for (size_t n = 0; n < 6; ++n) {
        bvtest::Responder().Clear();
        CScore score;
        EXPECT_FALSE(Load(score, std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().begin() + long(n)))) << n;
        const auto shown = Shown();
        if (n < 4) {
            // Not even the magic: not a ZAZ file, said nothing.
            EXPECT_EQ(score.LastLoadResult(), ZazLoadResult::NotZaz) << n;
            EXPECT_TRUE(shown.empty()) << n;
        } else {
            // With 4 or 5 bytes the magic is whole but the version is not. That must be reported
            // as damage rather than taken for some low version number.
            EXPECT_EQ(score.LastLoadResult(), ZazLoadResult::Damaged) << n;
            ASSERT_EQ(shown.size(), 1u) << n;
            EXPECT_NE(shown[0].find("damaged"), std::string::npos) << shown[0];
        }
    }
}

TEST_F(Loader, PartsTakeTheirPlacesAndFreshIds) {
    CScore score;
    // The counter is raised before its value is used, so the parts become 101 and 102 and the
    // counter ends at 102. The file's own ids 70 and 90 are not kept.
    document.counter = 100;
    ASSERT_TRUE(Load(score, TwoPartFile()));
    ASSERT_EQ(score.GetPartCount(), 2);
    EXPECT_EQ(score.GetPart(0)->GetId(), 101);
    EXPECT_EQ(score.GetPart(1)->GetId(), 102);
    EXPECT_EQ(score.GetPart(1)->GetIndex(), 1);
    EXPECT_EQ(score.GetPart(0)->GetScore(), &score);
    // The record names part 90 as current. That reference has to follow the part to its new id
    // 102, or the score would have no such part.
    EXPECT_EQ(score.GetCurrentPart(), score.GetPart(1));
    EXPECT_EQ(document.counter, 102);
}

TEST_F(Loader, TheFileBytesAreLetGoOnceTheRecordsAreRead) {
    CScore score;
    // The reader is made here rather than through Load, since Load's reader is gone before its
    // size could be looked at.
    CZazReader reader(TwoPartFile());
    ASSERT_TRUE(score.LoadZAZ(&document, reader, false));
    EXPECT_EQ(reader.Size(), 0);
    EXPECT_EQ(score.GetPartCount(), 2);
}

TEST_F(Loader, UnknownTagsAreSkippedAndBodiesStayInsideTheirRecords) {
    // An unknown record between the two parts, and a known one whose body reads less than its record.
    CZazWriter between;
    zazfix::WriteRecord(between, MakeTag("zzzz"), 5, {1, 2, 3, 4, 5, 6, 7});
    // ReadsEight takes eight of these eleven bytes. The next record must be found from this
    // record's length, not from where the body stopped: otherwise the three 0xEE bytes would be
    // read as the start of a tag and part 90 would be missed.
    zazfix::WriteRecord(between, kTagReadsEight, 6, {0, 0, 0, 1, 0, 0, 0, 3, 0xEE, 0xEE, 0xEE});
    CScore score;
    ASSERT_TRUE(Load(score, TwoPartFile(between.Bytes())));
    EXPECT_EQ(score.GetPartCount(), 2);

    // A body that needs more than its record holds is damage, not a read of the next record.
    CZazWriter shortBody;
    // The second four-byte read runs past this record's end. Part 90 follows directly, so the
    // bytes would be there to take if the reader were bounded by the file alone.
    zazfix::WriteRecord(shortBody, kTagReadsEight, 6, {0, 0, 0, 1});
    CScore damaged;
    EXPECT_FALSE(Load(damaged, TwoPartFile(shortBody.Bytes())));
    EXPECT_EQ(damaged.LastLoadResult(), ZazLoadResult::Damaged);
    // One message in all: the successful load before this one must not have shown any.
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_NE(Shown()[0].find("damaged"), std::string::npos);

    // Objects that drop themselves after linking leave nothing behind.
    CZazWriter dropping;
    // The object is deleted in the middle of the load, so the loader has to forget it at that
    // point. Both real parts still load around it.
    zazfix::WriteRecord(dropping, kTagDropsItself, 8);
    CScore dropped;
    EXPECT_TRUE(Load(dropped, TwoPartFile(dropping.Bytes())));
}

TEST_F(Loader, BadFramesAndMissingPartsFail) {
    const auto good = TwoPartFile();
    CZazWriter partRecord;
    CPart(90).WriteZAZ(partRecord);
    // Part 90 is the file's last record, so its start is the file size less the length of the same
    // part written alone.
    const size_t secondPart = good.size() - static_cast<size_t>(partRecord.Length());
    // Patches a copy, leaving `good` whole for the other cases. The length is a two-byte field,
    // high byte first, four bytes into a record, after the tag.
    auto withLength = [&good](size_t at, uint16_t length) {
        auto bytes = good;
        bytes[at] = static_cast<uint8_t>(length >> 8);
        bytes[at + 1] = static_cast<uint8_t>(length);
        return bytes;
    };
    // A measure record that no system of any part names.
    CZazWriter loneMeasure;
    CMeasure(55).WriteZAZ(loneMeasure, false);
    // A score record that ends after its part ids, followed by both whole parts: only the body's own
    // overrun tells it is cut.
    CZazWriter cutScore;
    {
        ScoreBody body;
        body.partIds = {70, 90};
        zazfix::WriteScoreFile(cutScore, body, kZazVersion);
    }
    // File header, record header, a two-byte part count and two four-byte ids. With a ten-byte
    // record header this is 6 + 10 + 2 + 8 = 26.
    const size_t idsEnd = 6 + kZazRecordHeaderSize + 2 + 2 * 4;
    std::vector<uint8_t> cutBytes(cutScore.Bytes().begin(), cutScore.Bytes().begin() + idsEnd);
    // The length is rewritten to match the cut, 20 in the same example, so the frame itself is
    // sound. It fits in one byte, hence the zero high byte.
    cutBytes[6 + 4] = 0;
    cutBytes[6 + 5] = static_cast<uint8_t>(idsEnd - 6);
    // Both parts follow whole, so neither a missing part nor a short file can be the reason for
    // the failure.
    for (int32_t id : {70, 90}) {
        CZazWriter part;
        CPart(id).WriteZAZ(part);
        cutBytes.insert(cutBytes.end(), part.Bytes().begin(), part.Bytes().end());
    }
    // A frame is ten bytes, so lengths 9, 4 and 0 cannot even hold one. The score record starts at
    // offset 6, so a length equal to the file size ends six bytes past the file.
    const struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"length below the frame", withLength(secondPart + 4, 9)},
        {"length zero", withLength(secondPart + 4, 0)},
        {"length past the end", withLength(secondPart + 4, 11)},
        {"score record past the end", withLength(6 + 4, static_cast<uint16_t>(good.size()))},
        {"score record below its frame", withLength(6 + 4, 4)},
        {"score record shorter than its body", cutBytes},
        {"a measure no part claims", TwoPartFile(loneMeasure.Bytes())},
    };
    for (const Case& c : cases) {
        CScore score;
        EXPECT_FALSE(Load(score, c.bytes)) << c.what;
        EXPECT_EQ(score.LastLoadResult(), ZazLoadResult::Damaged) << c.what;
    }

    // The score lists a part the file does not hold.
    ScoreBody body;
    // The file names parts 70 and 71, but the sole part record written is 70.
    body.partIds = {70, 71};
    CZazWriter w;
    zazfix::WriteScoreFile(w, body, kZazVersion);
    CPart(static_cast<int32_t>(70)).WriteZAZ(w);
    CScore missing;
    // The score starts out with a part and a current part of its own, to show that a load replaces
    // them only once it has succeeded.
    missing.AddPart(std::make_unique<CPart>(3));
    missing.SetCurrentPart(missing.GetPart(0));
    EXPECT_FALSE(Load(missing, w.Bytes()));
    // The failed load leaves the parts the score had.
    ASSERT_EQ(missing.GetPartCount(), 1);
    EXPECT_EQ(missing.GetCurrentPart(), missing.GetPart(0));
}

TEST_F(Loader, EveryPrefixLoadsOrFailsCleanly) {
    CZazWriter between;
    zazfix::WriteRecord(between, MakeTag("zzzz"), 5, {1, 2, 3});
    ScoreBody body;
    body.partIds = {70};
    body.title = "Prefixes";
    body.templates = {{"Flute", 73, false}, {"Drums", 0, true}};
    // Title, templates and plan give the score record strings and tables of varying length, so the
    // cuts fall inside many sorts of field.
    body.plan = {{2, 9, "Groove"}};
    CZazWriter w;
    zazfix::WriteScoreFile(w, body, kZazVersion);
    w.WriteRaw(between.Bytes().data(), between.Length());
    CPart(static_cast<int32_t>(70)).WriteZAZ(w);
    const auto bytes = w.Bytes();
    {
        CScore whole;
        // The whole file must load, or the failures of its prefixes would prove nothing.
        ASSERT_TRUE(Load(whole, bytes));
        std::ostringstream dump;
        EXPECT_TRUE(DumpZaz(bytes, dump)) << dump.str();
    }
    // A cut inside the header or the score record is damage to the dumper as well as to the loader (the
    // bare six-byte header is a well-formed file without records).
    CZazWriter scoreOnly;
    zazfix::WriteScoreFile(scoreOnly, body, kZazVersion);
    const size_t scoreEnd = static_cast<size_t>(scoreOnly.Length());
    // Part 70 is the last record and the score needs it, so a prefix short by even one byte has to
    // fail. The full length is left out of the loop.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CScore score;
        const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
        EXPECT_FALSE(Load(score, prefix)) << n;
        std::ostringstream dump;
        const bool wellFormed = DumpZaz(prefix, dump);
        EXPECT_FALSE(dump.str().empty()) << n;
        // Beyond the score record a cut may fall exactly between two records. The dumper can find
        // that well formed though the loader misses a part, so nothing is claimed about it there.
        if (n != 6 && n < scoreEnd) {
            EXPECT_FALSE(wellFormed) << n << "\n" << dump.str();
        }
    }
}

TEST_F(Loader, ScoreTablesRoundTripByteForByte) {
    IPropertiesOwner prefs;
    DefineDocumentPreferences(prefs, {"Arial", "Times New Roman"});
    prefs.SetPrefInt(8242, 7);
    prefs.SetPrefBool(8225, false);

    CScore score;
    score.SetDocumentPreferences(&prefs);
    // The title holds UTF-8 bytes. A hex escape runs on as long as hex digits follow; here "r" and
    // "t" end them.
    score.SetTitle("Sonate f\xc3\xbcr Fl\xc3\xb6te");
    score.SetComposer("Anon.");
    score.ApplyDefaultTempo(3, 1, 88);
    CInstrumentTemplateTable& templates = score.InstrumentTemplates();
    // Row 2 is edited next, so the table must have at least three rows.
    while (templates.Count() < 3)
        templates.AddRow();
    templates.SetInstrumentTemplateName(2, "Drum Kit");
    templates.At(2).percussion = 1;
    templates.At(2).colour = 0x00123456;
    score.TextStyles().AddRecognitionStyle(22, true);
    score.TextStyles().GetAt(3).SetFaceName("Arial");
    score.DrumPlan().SetProgramFolder("/nonexistent");
    score.DrumPlan().Normalize(true);
    score.DrumPlan().InsertEntry("Groove", 4, 11);
    score.DrumPlan().AppendEntry("Waltz", 20);
    score.PercussionKeys().keys[8] = 47;
    score.SetPortVolumes(3, 0x1234, 0x5678);
    score.SetParam(CScore::kParamScannedLayout, 1);
    score.AddPart(std::make_unique<CPart>(33));
    score.SetCurrentPart(score.GetPart(0));
    const auto bytes = Save(score);

    // These preferences are defined but not changed, so the 7 and the false checked below must
    // have come from the file.
    IPropertiesOwner prefs2;
    DefineDocumentPreferences(prefs2, {"Arial", "Times New Roman"});
    CScore loaded;
    loaded.SetDocumentPreferences(&prefs2);
    loaded.DrumPlan().SetProgramFolder("/nonexistent");
    document.counter = 32; // the part comes back with its old id, so the record's ids match
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(loaded.GetTitle(), score.GetTitle());
    EXPECT_EQ(loaded.GetDefaultTempo(), score.GetDefaultTempo());
    EXPECT_EQ(loaded.InstrumentTemplates().At(2).percussion, 1);
    EXPECT_EQ(loaded.TextStyles(), score.TextStyles());
    EXPECT_EQ(loaded.DrumPlan().CountNamed(), 2);
    EXPECT_EQ(loaded.GetPortVolumeLeft(3), 0x1234);
    EXPECT_TRUE(loaded.HasScannedLayout());
    EXPECT_EQ(prefs2.GetPrefInt(8242), 7);
    EXPECT_FALSE(prefs2.GetPrefBool(8225));
    EXPECT_EQ(loaded.GetCurrentPart(), loaded.GetPart(0));
    // Equal bytes also cover the fields without a check of their own above, such as the percussion
    // keys, the composer and the template colour.
    EXPECT_EQ(Save(loaded), bytes);
}

TEST_F(Loader, OlderScoreRecordsReadTheirFieldsAndSaveAsCurrent) {
    ScoreBody body;
    body.title = "Old";
    body.templates = {{"Horn", 60, false}};
    body.plan = {{0, 3, "Beat"}};
    body.portLeft = 0x1000;
    body.portRight = 0x2000;
    body.pan = 10;
    body.volume = 90;
    body.scanned = true;
    body.partIds = {5};
    body.currentPart = 5;
    // What a current save of each older file holds: the fields the older file lacks at their defaults.
    for (uint16_t version : {512, 515, 516, 524, 525, 527, 528, 530}) {
        CZazWriter old;
        zazfix::WriteScoreFile(old, body, version);
        zazfix::WriteEmptyPart(old, 5, version);
        ScoreBody expected = body;
        if (version <= 512)
            expected.currentPart = 0;
        if (version < 528)
            expected.portLeft = expected.portRight = 0xCCCC;
        if (version <= 524)
            expected.pan = 64, expected.volume = 100;
        if (version <= 515)
            expected.scanned = false;
        // The counter is not reset between versions, so each round expects the next id. This must
        // be worked out before Load, which moves the counter on: from 3, the part becomes 4, and
        // so must the current part.
        expected.partIds = {document.counter + 1u};
        if (expected.currentPart)
            expected.currentPart = static_cast<int32_t>(document.counter) + 1;
        CZazWriter now;
        zazfix::WriteScoreFile(now, expected, kZazVersion);
        CPart(static_cast<int32_t>(document.counter + 1u)).WriteZAZ(now);

        CScore score;
        score.DrumPlan().SetProgramFolder("/nonexistent");
        ASSERT_TRUE(Load(score, old.Bytes())) << version;
        EXPECT_EQ(score.GetCurrentPart() != nullptr, version > 512) << version;
        // The older file is compared with a current file written from the expected values, so a
        // wrong default shows up as a difference in bytes.
        EXPECT_EQ(Save(score), now.Bytes()) << version;
    }
}

TEST_F(Loader, KindOrderAndMemoryCopies) {
    EXPECT_EQ(LookupChunkKind(kTagScore), 0);
    EXPECT_EQ(LookupChunkKind(MakeTag("oss]")), 60);
    EXPECT_EQ(LookupChunkKind(MakeTag("pchg")), 76);
    EXPECT_EQ(LookupChunkKind(MakeTag("temk")), kUnlistedKind);
    CScoreObject pchg(MakeTag("pchg"), 1), temk(MakeTag("temk"), 2), expr(MakeTag("expr"), 3);
    CScoreObjectList list{&pchg, &temk, &expr};
    SortObjectsByKind(list);
    // "temk" has no listed kind and still goes before "pchg", which is kind 76.
    EXPECT_EQ(list, (CScoreObjectList{&temk, &expr, &pchg}));

    CScoreIdMap map;
    CScoreObject again(MakeTag("meas"), 2);
    // "temk" and `again` share id 2. The later object in the list takes the entry.
    IndexObjectsById(CScoreObjectList{&pchg, &temk, &again}, map);
    EXPECT_EQ(map.at(2), &again);

    // Two parts copied one after the other take disjoint ids from the target's counter.
    CPart source(7);
    CIdCounter counter{10};
    std::vector<int32_t> ids;
    for (int copy = 0; copy < 2; ++copy) {
        CLoadedObjects copies;
        // The part is written to memory as a record and read back as a new object, so the copy at
        // first carries what the record says. New ids are given in a separate step.
        ASSERT_TRUE(CopyThroughMemory([&](CZazWriter& w) { source.WriteZAZ(w); }, copies));
        ASSERT_EQ(copies.Size(), 1u);
        EXPECT_EQ(copies.List()[0]->GetTag(), kTagPart);
        CIdAssigner(&counter).AssignNewIds(copies.List());
        ids.push_back(copies.List()[0]->GetId());
    }
    // The counter starts at 10 and serves both copies. Starting afresh for each would give 11
    // twice.
    EXPECT_EQ(ids, (std::vector<int32_t>{11, 12}));
}

TEST_F(Loader, TitleAndComposerOffsetsBeyondALineAreDamage) {
    constexpr int32_t kMost = CSystem::kMaxLayoutWidth;
    const struct Case {
        // The limits themselves are allowed on both sides; one unit further is damage.
        int32_t offset;
        bool loads;
    } cases[] = {{kMost, true}, {-kMost, true}, {kMost + 1, false}, {-kMost - 1, false}};
    for (const int param : {CPart::kParamTitleOffset, CPart::kParamComposerOffset}) {
        for (const Case& c : cases) {
            ScoreBody body;
            body.partIds = {70};
            CZazWriter w;
            zazfix::WriteScoreFile(w, body, kZazVersion);
            CPart part(70);
            // The value goes into the file even when it is out of range, so it is the load that
            // has to refuse it.
            part.SetParamValue(param, c.offset);
            part.WriteZAZ(w);
            CScore score;
            EXPECT_EQ(Load(score, w.Bytes()), c.loads) << param << " " << c.offset;
            if (!c.loads) {
                EXPECT_EQ(score.LastLoadResult(), ZazLoadResult::Damaged) << param << " " << c.offset;
            }
        }
    }
}

TEST_F(Loader, DamagedBytesNeverUpsetTheLoaderOrTheDumper) {
    ScoreBody body;
    body.partIds = {70};
    body.templates = {{"Flute", 73, false}};
    body.plan = {{2, 9, "Groove"}};
    CZazWriter w;
    zazfix::WriteScoreFile(w, body, kZazVersion);
    CPart(static_cast<int32_t>(70)).WriteZAZ(w);
    const auto good = w.Bytes();
    // Overwrites one byte at a time throughout the file, so headers, lengths, counts, ids and text
    // are each hit in turn.
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            auto bytes = good;
            bytes[at] = value;
            std::ostringstream dump;
            // The result is not checked, since some changed bytes leave a well-formed file. What
            // is required is that the dumper returns and has printed its header line.
            DumpZaz(bytes, dump);
            EXPECT_NE(dump.str().find("header"), std::string::npos) << at;
            if (value == 0xFF) {
                CScore score;
                score.DrumPlan().SetProgramFolder("/nonexistent");
                // Whether the load succeeds depends on the byte that was hit, so no outcome is
                // expected. The loader is tried with 0xFF, the dumper with all three values.
                Load(score, bytes);
            }
        }
    }
}
