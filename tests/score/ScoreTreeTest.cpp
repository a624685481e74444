/*
 * Builds score trees and checks that they survive saving, loading, damage, cloning and changes to
 * their frame. Most tests go through a TreeDocument: AddPart makes the staves and systems, Save
 * turns the score into bytes, and Load reads bytes into the score of another document. The helpers
 * of the ScoreTree fixture walk the saved records by tag and length, so tests can compare their
 * order or change chosen bytes before loading. FrameIsConsistent is called after structural
 * changes to compare indexes, measure slots and shared barlines. The final tests look at clef
 * pointers between measures and at the object factory.
 */
#include "platform/AtomicFile.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"
#include "tools/zazdump/ZazDump.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using treefix::FrameIsConsistent;
using treefix::TreeDocument;

namespace {

class ScoreTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
    // Messages left by an earlier test are dropped, so each test starts with an empty responder.
    void SetUp() override { bvtest::Responder().Clear(); }

    // Reads into the score the document already owns and passes that document along. The result is
    // false when the bytes do not form a complete tree.
    static bool Load(TreeDocument& doc, const std::vector<uint8_t>& bytes) {
        CZazReader reader(bytes);
        return doc.score->LoadZAZ(&doc, reader, false);
    }
    // The tags of the records of a file, in order (the score record first).
    static std::vector<std::string> RecordTags(const std::vector<uint8_t>& bytes) {
        std::vector<std::string> tags;
        // Records start after the first 6 bytes of the file. A record opens with 10 bytes: the tag
        // in 4, the length in 2 with the high byte first, and the id in 4. The loop stops when
        // fewer than 10 bytes remain.
        for (size_t at = 6; at + 10 <= bytes.size();) {
            tags.push_back(std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4));
            // The length counts from the tag and includes the opening 10 bytes, so adding it leads
            // straight to the next tag.
            at += size_t(bytes[at + 4]) << 8 | bytes[at + 5];
        }
        return tags;
    }
    // Empties the staff and system id lists of the first part record, so that its staves, systems and
    // measures are still in the file but no part claims them.
    static void EmptyPartLists(std::vector<uint8_t>& b) {
        const size_t part = RecordAt(b, "part");
        for (const char* tag : {"staf", "syst"}) {
            std::vector<uint8_t> list;
            int count = 0;
            // Collects the 4-byte ids in file order until no further record has the tag; count
            // then holds how many there were and becomes the first two bytes of the search
            // pattern.
            for (size_t at; (at = RecordAt(b, tag, count)) != SIZE_MAX; ++count)
                list.insert(list.end(), b.begin() + long(at) + 6, b.begin() + long(at) + 10);
            list.insert(list.begin(), {uint8_t(count >> 8), uint8_t(count)});
            // The length is read again for each tag, since the round for the staves has already
            // shortened the record. The offset of the part stays right, because bytes are removed
            // only behind its start.
            const size_t length = size_t(b[part + 4]) << 8 | b[part + 5];
            const auto found = std::search(b.begin() + long(part), b.begin() + long(part + length),
                                           list.begin(), list.end());
            // The list must be there before anything is erased. On failure the macro returns from
            // this helper alone, not from the calling test.
            ASSERT_NE(found, b.begin() + long(part + length)) << tag;
            // The erase keeps the two count bytes and returns the position after the removed ids,
            // so the count lies at -2 and -1 from there.
            const auto at = b.erase(found + 2, found + long(list.size()));
            at[-2] = at[-1] = 0;
            const size_t shorter = length - (list.size() - 2);
            b[part + 4] = uint8_t(shorter >> 8);
            b[part + 5] = uint8_t(shorter);
        }
    }
    // Offset of the n-th record with that tag.
    static size_t RecordAt(const std::vector<uint8_t>& bytes, const char* tag, int n = 0) {
        for (size_t at = 6; at + 10 <= bytes.size();) {
            // The order of the two conditions matters: n goes down only when the tag matches, so
            // records of other kinds are not counted.
            if (std::string(bytes.begin() + long(at), bytes.begin() + long(at) + 4) == tag && n-- == 0)
                return at;
            at += size_t(bytes[at + 4]) << 8 | bytes[at + 5];
        }
        return SIZE_MAX;
    }
};

TEST_F(ScoreTree, APartSavesInTreeOrderLoadsAndResavesByteForByte) {
    TreeDocument doc;
    CPart* part = doc.AddPart(3, 4);
    doc.AddSignatures(part);
    ASSERT_TRUE(FrameIsConsistent(*part));
    const auto original = doc.Save();

    // Part, staves, the starting barline, then each system with its measures (the first measure's clef
    // and key signature after it), the time signature where it starts, and the system's end barline.
    std::vector<std::string> expected = {"scor", "part", "staf", "staf", "staf", "brln"};
    // A system adds its own record, three measures and one barline, so four systems give 20
    // records. With the 6 before them and the clef, key signature and time signature, the file has
    // 29. Neighbouring systems share a barline, which makes 5 barlines for 4 systems.
    for (int i = 0; i < 4; ++i) {
        expected.push_back("syst");
        for (int k = 0; k < 3; ++k) {
            expected.push_back("meas");
            if (i == 0 && k == 0) {
                expected.push_back("clef");
                expected.push_back("kysg");
            }
        }
        if (i == 0)
            expected.push_back("tmsg");
        expected.push_back("brln");
    }
    EXPECT_EQ(RecordTags(original), expected);

    std::ostringstream dump;
    EXPECT_TRUE(DumpZaz(original, dump)) << dump.str();
    EXPECT_NE(dump.str().find("  staves: 3 "), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find("  systems: 4 "), std::string::npos);
    EXPECT_NE(dump.str().find("  3 over 4, change at end 1"), std::string::npos);
    EXPECT_NE(dump.str().find("  kind 0x80, count 3"), std::string::npos);
    // Here the text must be absent, unlike in the checks above.
    EXPECT_EQ(dump.str().find("bytes after the body"), std::string::npos) << dump.str();

    // A load gives fresh ids in file order; loading that save again gives the same bytes.
    TreeDocument first;
    ASSERT_TRUE(Load(first, original));
    ASSERT_EQ(first.score->GetPartCount(), 1);
    CPart* loaded = first.score->GetPart(0);
    EXPECT_TRUE(FrameIsConsistent(*loaded));
    EXPECT_EQ(loaded->GetStaffCount(), 3);
    EXPECT_EQ(loaded->GetSystemCount(), 4);
    CSystemManager* m = loaded->GetSystemManager();
    ASSERT_NE(m->GetSystem(0)->GetTimeSignature(), nullptr);
    // One time signature object serves the later systems too, so the pointers are compared. The
    // key signature likewise reaches system 2, but only on staff 0, where it was added; staff 1
    // has none.
    EXPECT_EQ(m->GetSystem(3)->GetTimeSignature(), m->GetSystem(0)->GetTimeSignature());
    EXPECT_EQ(m->GetSystem(2)->GetMeasure(0)->GetKeySignature(),
              m->GetSystem(0)->GetMeasure(0)->GetKeySignature());
    EXPECT_EQ(m->GetSystem(2)->GetMeasure(1)->GetKeySignature(), nullptr);
    // This save is compared with the original by its tags alone, since the load has given out new
    // ids. From here on the ids are already in file order, so the second round can be compared
    // byte for byte.
    const auto resaved = first.Save();
    EXPECT_EQ(RecordTags(resaved), expected);
    TreeDocument second;
    ASSERT_TRUE(Load(second, resaved));
    EXPECT_EQ(second.Save(), resaved);
}

TEST_F(ScoreTree, EveryPrefixOfASavedTreeFailsCleanlyAndLeavesNothing) {
    TreeDocument doc;
    doc.AddSignatures(doc.AddPart(2, 3));
    const auto bytes = doc.Save();
    // Runs from the empty file to one byte short of the whole, which also covers cuts that fall
    // exactly between two records. Each length gets a new document, so a part left by one failed
    // load cannot hide in the next.
    for (size_t n = 0; n < bytes.size(); ++n) {
        TreeDocument target;
        EXPECT_FALSE(Load(target, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)))) << n;
        EXPECT_EQ(target.score->GetPartCount(), 0) << n;
    }
}

TEST_F(ScoreTree, DamagedTreeRecordsFailTheLoad) {
    TreeDocument doc;
    doc.AddPart(2, 3);
    const auto good = doc.Save();
    // Writes the value with its high byte first, as the file stores its ids.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // Most cases change an id or a length in place and leave the other records as they are.
    // Overwriting the id of a staff record, for example, leaves the part's list naming the old id.
    // Barline 3 is the fourth and last: one at the start and one after each of the three systems.
    // It is also the last record, so cutting the file there removes nothing else.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"a system names a measure that is not there",
         [&](auto& b) { put32(b, RecordAt(b, "syst", 1) + 10 + 20 + 2, 0x7777777); }},
        {"a system's measure count runs past its body",
         [&](auto& b) {
             // The system's measure count is at bytes 30 and 31, after the 10 opening bytes and 20
             // bytes of body, and becomes 65535. The measure ids follow from byte 32, where the
             // case above writes.
             b[RecordAt(b, "syst") + 30] = 0xFF;
             b[RecordAt(b, "syst") + 31] = 0xFF;
         }},
        {"a staff record is cut short", [&](auto& b) { b[RecordAt(b, "staf") + 5] -= 3; }},
        {"a part names a staff that is not there",
         [&](auto& b) { put32(b, RecordAt(b, "staf", 1) + 6, 0x6666666); }},
        {"the end barline of the last system is missing", [&](auto& b) { b.resize(RecordAt(b, "brln", 3)); }},
        {"a measure claims another staff", [&](auto& b) { put32(b, RecordAt(b, "meas") + 14, 0); }},
        // Once took minutes: the stray staff reported its index as INT_MAX to the rhythm check.
        {"a part lists no staves or systems", [&](auto& b) { EmptyPartLists(b); }},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so its failure comes from that one change.
        auto bytes = good;
        c.damage(bytes);
        TreeDocument target;
        EXPECT_FALSE(Load(target, bytes)) << c.what;
        // The load has to report damage as its result, not merely fail.
        EXPECT_EQ(target.score->LastLoadResult(), ZazLoadResult::Damaged) << c.what;
        EXPECT_EQ(target.score->GetPartCount(), 0) << c.what;
    }
}

TEST_F(ScoreTree, TheDumperAndItsLoadReportStaffAndMeasuresNoPartClaims) {
    TreeDocument doc;
    doc.AddPart(2, 3);
    const auto whole = doc.Save();
    std::ostringstream good;
    EXPECT_TRUE(DumpZaz(whole, good)) << good.str();
    auto bytes = whole;
    EmptyPartLists(bytes);
    std::ostringstream dump;
    EXPECT_FALSE(DumpZaz(bytes, dump));
    const std::string text = dump.str();
    // The staves, systems and measures must each be reported; stopping at the first stray record
    // would not be enough.
    for (const char* stray : {"'staf'", "'syst'", "'meas'"})
        EXPECT_NE(text.find(std::string("damaged: ") + stray), std::string::npos) << stray << "\n" << text;

    QTemporaryDir dir;
    const std::string path = dir.filePath("stray.zaz").toStdString();
    // Both rounds use the same path, so the damaged file replaces the whole one. The whole file
    // reports 6 measures, 2 staves times 3 systems.
    for (const bool damaged : {false, true}) {
        const auto& file = damaged ? bytes : whole;
        ASSERT_TRUE(platform::WriteFileAtomically(path, file.data(), file.size()));
        std::ostringstream load;
        EXPECT_EQ(LoadZazFile(path, load), damaged ? 1 : 0) << load.str();
        EXPECT_NE(load.str().find(damaged ? "message: " : "loaded: 1 parts, 2 staves, 3 systems, 6 measures"),
                  std::string::npos)
            << load.str();
    }
}

TEST_F(ScoreTree, MeasureNumbersAndEndingMasks) {
    // Holds the first number, the multi-measure rest count of each system and the expected barline
    // numbers. A system moves the number on by its rest count, or by 1 when that is 0: starting at
    // 1, the counts 0, 4, 0 give 1, 2, 6, 7.
    struct Numbering {
        int32_t first;
        std::vector<int32_t> rests;
        std::vector<int32_t> barlines;
    } numbering[] = {
        {1, {0, 4, 0}, {1, 2, 6, 7}},
        {0, {1, 0}, {0, 1, 2}},
        {5, {3}, {5, 8}},
    };
    for (const auto& c : numbering) {
        TreeDocument doc;
        IPropertiesOwner prefs;
        prefs.BeginPreferences();
        prefs.AddInt(DocPref::kFirstMeasureNumber, false, c.first);
        doc.score->SetDocumentPreferences(&prefs);
        CPart* part = doc.AddPart(1, int(c.rests.size()));
        CSystemManager* m = part->GetSystemManager();
        for (size_t i = 0; i < c.rests.size(); ++i)
            m->GetSystem(int(i))->SetMultiRestCount(c.rests[i]);
        // The numbers are read before NumberMeasures is called, so they must already follow the
        // rest counts just set. The call itself returns the number of the last barline.
        std::vector<int32_t> numbers{m->GetSystem(0)->GetStartBarline()->GetMeasureNumber()};
        for (int i = 0; i < m->GetSystemCount(); ++i)
            numbers.push_back(m->GetSystem(i)->GetEndBarline()->GetMeasureNumber());
        EXPECT_EQ(numbers, c.barlines) << c.first;
        EXPECT_EQ(m->NumberMeasures(), c.barlines.back());
        // The preferences are declared after the document and are destroyed before it, so the
        // score must let go of its pointer first.
        doc.score->SetDocumentPreferences(nullptr);
    }

    // End barlines: alternative number (non-zero marks an ending) and alternative end.
    struct Endings {
        std::vector<std::pair<int32_t, bool>> marks;
        std::vector<int32_t> masks;
    } endings[] = {
        {{{1, true}, {1, true}, {1, true}}, {1, 2, 4}},
        {{{1, true}, {1, true}, {5, false}, {1, true}}, {1, 2, 1, 2}},
        {{{1, true}, {0, true}, {3, true}}, {1, 0, 1}},
        {{{0, false}, {2, true}}, {0, 1}},
    };
    for (const auto& c : endings) {
        TreeDocument doc;
        CSystemManager* m = doc.AddPart(1, int(c.marks.size()))->GetSystemManager();
        for (size_t i = 0; i < c.marks.size(); ++i) {
            m->GetSystem(int(i))->GetEndBarline()->SetAltNumber(c.marks[i].first);
            m->GetSystem(int(i))->GetEndBarline()->SetAltEnd(c.marks[i].second);
        }
        m->RenumberEndings();
        std::vector<int32_t> masks;
        for (int i = 0; i < m->GetSystemCount(); ++i)
            masks.push_back(m->GetSystem(i)->GetEndBarline()->GetAltNumber());
        EXPECT_EQ(masks, c.masks);
    }
}

TEST_F(ScoreTree, SystemsShareBarlinesThroughInsertionAndRemoval) {
    TreeDocument doc;
    CPart* part = doc.AddPart(2, 2);
    CSystemManager* m = part->GetSystemManager();
    CBarlineChunk* oldFirstStart = m->GetSystem(0)->GetStartBarline();
    // The new system is 500 wide, which the joined width below adds to the width of its neighbour.
    CSystem* inserted = m->InsertSystemAt(0, 500, 1);
    EXPECT_TRUE(FrameIsConsistent(*part));
    EXPECT_EQ(m->GetSystem(0), inserted);
    EXPECT_NE(inserted->GetStartBarline(), oldFirstStart);
    EXPECT_EQ(m->GetSystem(1)->GetStartBarline(), inserted->GetEndBarline());
    EXPECT_EQ(m->GetSystem(2)->GetNext(), nullptr);

    // A system whose end barline never breaks is laid out with the next one.
    inserted->GetEndBarline()->SetParam(CBarlineChunk::kParamBreakMode, CBarlineChunk::kBreakNever);
    EXPECT_EQ(inserted->GetJoinedWidth(), 500 + m->GetSystem(1)->GetLayoutWidth());
    EXPECT_TRUE(m->GetSystem(1)->IsJoinedToPrevious());

    for (bool keepLeft : {false, true}) {
        // There are three systems at this point, so the positions are 0, 1 and 2: front, middle
        // and end. Each round puts a system back where it took one out, which keeps the count at
        // three for the next.
        for (int at : {0, 1, m->GetSystemCount() - 1}) {
            m->RemoveSystem(m->GetSystem(at), keepLeft);
            EXPECT_TRUE(FrameIsConsistent(*part)) << at << keepLeft;
            m->CreateSystem(0, 0, at, keepLeft, 1);
            // CreateSystem leaves the measure slots to the caller, so one measure per staff is
            // added before the frame is checked again.
            for (int k = 0; k < m->GetStaffCount(); ++k) {
                auto measure = std::make_unique<CMeasure>(TakeNextId(doc.counter));
                // The plain pointer is taken before the move, because the unique_ptr is empty
                // afterwards. The system's slot owns the measure, and Attach then links it to its
                // system and staff.
                CMeasure* raw = measure.get();
                m->GetSystem(at)->AttachMeasure(k, std::move(measure));
                raw->Attach(m->GetSystem(at), m->GetStaff(k));
            }
            EXPECT_TRUE(FrameIsConsistent(*part)) << at << keepLeft;
        }
    }
    // Removing a staff takes its measures out of every system.
    m->RemoveStaff(m->GetStaff(0));
    EXPECT_TRUE(FrameIsConsistent(*part));
    EXPECT_EQ(m->GetStaffCount(), 1);
}

TEST_F(ScoreTree, ClonesHaveTheSameStructureAndOnlyFreshIds) {
    TreeDocument doc;
    CPart* part = doc.AddPart(3, 4);
    doc.AddSignatures(part);
    part->SetNameDirect("Full score");
    part->SetParamValue(CPart::kParamShowTitle, 1);
    part->SetParamValue(CPart::kParamTitleOffset, 1234);
    part->PageFormats().SetMode(CPageFormatList::kFacing);

    // Fresh ids come from the counter of the document the copies are for; here that is the same one.
    TreeDocument target;
    std::unique_ptr<CPart> a = part->Clone(&doc.counter);
    std::unique_ptr<CPart> b = part->Clone(&doc.counter);
    ASSERT_TRUE(a && b);
    for (CPart* clone : {a.get(), b.get()}) {
        // A clone belongs to no score until it is added to one.
        EXPECT_EQ(clone->GetScore(), nullptr);
        EXPECT_EQ(clone->GetStaffCount(), 3);
        EXPECT_EQ(clone->GetSystemCount(), 4);
        EXPECT_EQ(clone->GetName(), "Full score");
        EXPECT_EQ(clone->GetParam(CPart::kParamShowTitle), 1);
        EXPECT_EQ(clone->GetParam(CPart::kParamTitleOffset), 1234);
        EXPECT_EQ(clone->PageFormats().GetMode(), CPageFormatList::kFacing);
        EXPECT_TRUE(FrameIsConsistent(*clone));
    }
    const auto originalIds = treefix::TreeIds(*part);
    const auto idsA = treefix::TreeIds(*a);
    const auto idsB = treefix::TreeIds(*b);
    EXPECT_EQ(idsA.size(), originalIds.size());
    std::set<int32_t> seen(originalIds.begin(), originalIds.end());
    // The ids of both clones go into the same set as the original's. An id that is already there
    // makes insert return false, so this also catches an id shared between the two clones.
    for (const auto* ids : {&idsA, &idsB})
        for (int32_t id : *ids)
            EXPECT_TRUE(seen.insert(id).second) << id;

    // Both clones join one score, and the score saves and loads.
    target.score->AddPart(std::move(a));
    target.score->AddPart(std::move(b));
    const auto bytes = target.Save();
    TreeDocument reloaded;
    ASSERT_TRUE(Load(reloaded, bytes));
    EXPECT_EQ(reloaded.score->GetPartCount(), 2);
}

TEST_F(ScoreTree, InsertingAPartAtTheFrontRenumbersTheOthers) {
    TreeDocument doc;
    doc.AddPart(1, 1);
    doc.AddPart(1, 1);
    CPart* front = doc.score->InsertNewPart(0, 900, {901, 902, 903, 904, 905});
    ASSERT_EQ(doc.score->GetPartCount(), 3);
    EXPECT_EQ(doc.score->GetPart(0), front);
    EXPECT_EQ(doc.score->GetPart(1)->GetIndex(), 1);
    EXPECT_EQ(doc.score->GetPart(2)->GetIndex(), 2);
    // The five ids are used in this order: staff, system, measure, start barline, end barline.
    CSystemManager* m = front->GetSystemManager();
    EXPECT_EQ(m->GetStaff(0)->GetId(), 901);
    EXPECT_EQ(m->GetSystem(0)->GetId(), 902);
    EXPECT_EQ(m->GetSystem(0)->GetMeasure(0)->GetId(), 903);
    EXPECT_EQ(m->GetSystem(0)->GetStartBarline()->GetId(), 904);
    EXPECT_EQ(m->GetSystem(0)->GetEndBarline()->GetId(), 905);
    EXPECT_TRUE(FrameIsConsistent(*front));
}

TEST_F(ScoreTree, StaffNamesFollowTheTemplateAndOssiaKinds) {
    TreeDocument doc;
    CPart* part = doc.AddPart(2, 1);
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    CInstrumentTemplateTable& table = doc.score->InstrumentTemplates();
    // Template 1 is used next, so the table needs at least two entries.
    ASSERT_GT(table.Count(), 1);
    staff->SetTemplateIndex(1);
    EXPECT_EQ(staff->GetName(), table.GetInstrumentTemplateName(1));
    staff->SetName("Solo");
    staff->SetAbbreviation("S.");
    EXPECT_EQ(staff->GetName(), "Solo");
    // The ossia kind wins over the staff's own name, just as that name won over the template's.
    // The abbreviation set above is hidden as well and reads empty.
    staff->SetOssiaKind(CStaff::kOssiaTop);
    EXPECT_EQ(staff->GetName(), "Ossia (top)");
    EXPECT_EQ(staff->GetAbbreviation(), "");
    staff->SetOssiaKind(CStaff::kOssiaBottom);
    EXPECT_EQ(staff->GetName(), "Ossia (bottom)");
    // Staff 0 is now an ossia and is left out of the count, so staff 1 is the first regular staff.
    EXPECT_EQ(part->GetSystemManager()->GetStaff(1)->GetRegularIndex(), 0);
}

} // namespace

namespace {

TEST(ScoreTreeLinks, AMeasureThatGoesTakesItsClefsOutOfOtherMeasures) {
    // This test does not use the ScoreTree fixture, so it registers the kinds itself; they may
    // already be registered when it runs.
    treefix::RegisterKinds();
    TreeDocument doc;
    CPart* part = doc.AddPart(1, 3);
    doc.AddSignatures(part);
    CSystemManager* m = part->GetSystemManager();
    CMeasure* first = m->GetSystem(0)->GetMeasure(0);
    // The cast relies on the clef being the first chunk of this measure, where AddSignatures put
    // it.
    auto* clef = static_cast<CClefChunk*>(first->Chunks().front().get());
    CMeasure* later = m->GetSystem(2)->GetMeasure(0);
    // The staff chains the clef into the later measures.
    ASSERT_EQ(later->GetStartClef(), clef);
    ASSERT_EQ(later->GetEndClef(), clef);
    // The first system goes with its measure and the clef in it; the later measure keeps no pointer.
    m->RemoveSystem(m->GetSystem(0), true);
    // The clef was owned by the removed measure, so the results are compared with null and the old
    // pointer is not used again.
    EXPECT_EQ(later->GetStartClef(), nullptr);
    EXPECT_EQ(later->GetEndClef(), nullptr);
    EXPECT_TRUE(FrameIsConsistent(*part));
}

} // namespace

// Goes through two lists of tags: those the factory must build and those it must not know.
// Building takes a tag and an id, and the object made has to report both back, which would reveal
// a tag registered for the wrong class.
TEST(ObjectFactory, BuildsEveryKindOfTheFileAndNoneThatIsRebuiltAfterLoading) {
    treefix::RegisterKinds();
    const CObjectFactory& factory = GetObjectFactory();
    for (const char* tag :
         {"part", "staf", "syst", "meas", "brln", "vert", "stem", "rest", "note", "clef", "kysg", "tmsg",
          "repe", "arpg", "temk", "temp", "guch", "text", "brth", "dyns", "expr", "pedl", "fing", "ctrl",
          "meta", "sysx", "tie-", "slu-", "slu[", "slu]", "bea-", "gli-", "dyn-", "dyn[", "dyn]", "cre-",
          "cre[", "cre]", "acc-", "acc[", "acc]", "al8-", "al8[", "al8]", "tri-", "tri[", "tri]", "tup-",
          "tup[", "tup]", "ped-", "ped^", "oss-", "oss[", "oss]", "tre-", "chpr", "kepr", "bend", "pchg"}) {
        // The four characters are read one by one, so a tag in the list needs its full length;
        // shorter names are filled up with a hyphen, as in "tie-".
        const uint32_t kind = MakeTag(tag[0], tag[1], tag[2], tag[3]);
        ASSERT_TRUE(factory.Knows(kind)) << tag;
        const std::unique_ptr<CScoreObject> made = factory.Create(kind, 7);
        ASSERT_TRUE(made) << tag;
        EXPECT_EQ(made->GetId(), 7) << tag;
        EXPECT_EQ(made->GetTag(), kind) << tag;
    }
    // The score reads its own record; segments and visitors are rebuilt from what owns them.
    for (const char* tag : {"scor", "slu~", "tie~", "bea~", "ped~", "vis~"})
        EXPECT_FALSE(factory.Knows(MakeTag(tag[0], tag[1], tag[2], tag[3]))) << tag;
}
