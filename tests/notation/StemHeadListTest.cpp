/*
 * Checks the owning list of noteheads, first on its own with small heads that log their
 * destruction, then inside a real stem. Most list tests fill a list with ids counted from 1,
 * change it once, and compare the ids left, the log of destroyed ids and the agreement of the
 * list's read paths. They repeat this over several sizes, from empty or one head upwards. The last
 * test adds and removes chunks through the stem, which files them by height, and follows who owns
 * each head.
 */
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/StemChunkHeadList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace {

// A head that logs its id when destroyed, so that the tests see what the list destroys and in which order.
struct LoggedHead {
    LoggedHead(int id, std::vector<int>* log) : id(id), log(log) {}
    ~LoggedHead() { log->push_back(id); }
    int id;
    // Not owned. The tests declare the log before the list, so it is destroyed after the list and
    // the heads' destructors can still write to it.
    std::vector<int>* log;
};
using HeadList = CInlineOwnerList<LoggedHead>;

// A list of heads 1..count.
void Fill(HeadList& list, int count, std::vector<int>& log) {
    // Ids start at 1 on each call, so in a freshly filled list the head at index i has id i + 1.
    for (int id = 1; id <= count; ++id)
        list.push_back(std::make_unique<LoggedHead>(id, &log));
}

std::vector<int> Ids(const HeadList& list) {
    std::vector<int> ids;
    // Each slot is dereferenced, so the list must hold no null pointer when this runs.
    for (const auto& head : list)
        ids.push_back(head->id);
    return ids;
}

// Walks the list every way a caller reads it and checks that the ways agree.
void ExpectConsistent(const HeadList& list) {
    // The forward walk is the reference that the other ways of reading are compared with.
    const std::vector<int> ids = Ids(list);
    // A wrong size must stop the helper here, because the loop below indexes the list up to
    // ids.size(). The assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(list.size(), ids.size());
    EXPECT_EQ(list.empty(), ids.empty());
    EXPECT_EQ(list.end() - list.begin(), static_cast<std::ptrdiff_t>(ids.size()));
    std::vector<int> backwards;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        backwards.push_back((*it)->id);
    EXPECT_EQ(backwards, std::vector<int>(ids.rbegin(), ids.rend()));
    const std::span<const std::unique_ptr<LoggedHead>> span = list;
    ASSERT_EQ(span.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(list[i]->id, ids[i]);
        // Compares addresses, since two different heads could carry the same id.
        EXPECT_EQ(span[i].get(), list[i].get());
    }
    if (!ids.empty()) {
        EXPECT_EQ(list.front()->id, ids.front());
        EXPECT_EQ(list.back()->id, ids.back());
    }
}

// A list of `heads` heads edited at `at`, and the ids it holds after.
struct PlaceCase {
    const char* name;
    int heads;
    // An index: 0 to heads for an insertion, where heads itself means the end, and 0 to heads - 1
    // for an erasure.
    size_t at;
    std::vector<int> expected;
};

TEST(StemHeadList, InsertsAtEveryPlaceOfEverySize) {
    // The new head has id 7, which no list here already holds, as the longest has ids 1 to 6. It
    // goes before the head at the given index: two heads and index 1 give 1, 7, 2.
    const PlaceCase cases[] = {
        {"into an empty list", 0, 0, {7}},
        {"before the inline head", 1, 0, {7, 1}},
        {"after the inline head", 1, 1, {1, 7}},
        {"before the first of two", 2, 0, {7, 1, 2}},
        {"between two", 2, 1, {1, 7, 2}},
        {"after two", 2, 2, {1, 2, 7}},
        {"into a full first block", 3, 1, {1, 7, 2, 3}},
        {"after a full first block", 3, 3, {1, 2, 3, 7}},
        {"into a grown block", 6, 6, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> log;
        HeadList list;
        Fill(list, c.heads, log);
        std::vector<LoggedHead*> before;
        for (const auto& head : list)
            before.push_back(head.get());
        auto head = std::make_unique<LoggedHead>(7, &log);
        // Taken before the move below, which leaves the local pointer null.
        LoggedHead* raw = head.get();
        const auto at = list.insert(list.begin() + c.at, std::move(head));
        EXPECT_EQ(at->get(), raw);
        EXPECT_EQ(at - list.begin(), static_cast<std::ptrdiff_t>(c.at));
        EXPECT_EQ(Ids(list), c.expected);
        ExpectConsistent(list);
        // The heads themselves move with the list, never copies of them.
        for (LoggedHead* kept : before)
            EXPECT_NE(
                std::find_if(list.begin(), list.end(), [kept](const auto& h) { return h.get() == kept; }),
                list.end());
        // Must be checked while the list is alive, since its end at the close of this pass logs
        // all its heads.
        EXPECT_TRUE(log.empty()) << "inserting destroys nothing";
    }
}

TEST(StemHeadList, ErasesAtEveryPlaceOfEverySize) {
    const PlaceCase cases[] = {
        {"the inline head", 1, 0, {}},
        {"the first of two", 2, 0, {2}},
        {"the last of two", 2, 1, {1}},
        {"the first of three", 3, 0, {2, 3}},
        {"the middle of three", 3, 1, {1, 3}},
        {"the last of three", 3, 2, {1, 2}},
        {"the middle of seven", 7, 3, {1, 2, 3, 5, 6, 7}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> log;
        HeadList list;
        Fill(list, c.heads, log);
        const auto next = list.erase(list.begin() + c.at);
        // Index and id differ by one: erasing index 3 of seven heads must log id 4 and nothing
        // else.
        EXPECT_EQ(log, std::vector<int>{static_cast<int>(c.at) + 1}) << "the erased head alone is destroyed";
        EXPECT_EQ(next - list.begin(), static_cast<std::ptrdiff_t>(c.at));
        EXPECT_EQ(Ids(list), c.expected);
        ExpectConsistent(list);
        // After the last head is erased the returned iterator is the end, which must not be
        // dereferenced.
        if (c.at < c.expected.size())
            EXPECT_EQ((*next)->id, c.expected[c.at]);
        else
            EXPECT_EQ(next, list.end());
    }
}

TEST(StemHeadList, ErasesASlotWhoseHeadWasMovedOut) {
    // The stem takes a head out by moving it from its slot, then erases the slot.
    for (int heads : {1, 2, 3}) {
        SCOPED_TRACE(heads);
        std::vector<int> log;
        HeadList list;
        Fill(list, heads, log);
        // The slot is now null but still counted, so the list must not be read through Ids until
        // the slot is erased.
        std::unique_ptr<LoggedHead> taken = std::move(list[0]);
        list.erase(list.begin());
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(taken->id, 1);
        EXPECT_EQ(list.size(), static_cast<size_t>(heads - 1));
        ExpectConsistent(list);
    }
}

TEST(StemHeadList, DestroysItsHeadsInOrderOnClearAndAtItsEnd) {
    for (int heads : {0, 1, 2, 5}) {
        SCOPED_TRACE(heads);
        std::vector<int> expected;
        for (int id = 1; id <= heads; ++id)
            expected.push_back(id);
        std::vector<int> log;
        {
            // The inner block makes the list's destructor run before the log is compared.
            HeadList list;
            Fill(list, heads, log);
        }
        EXPECT_EQ(log, expected);
        // Emptied so that the second list, cleared by hand, can be held to the same expected
        // order.
        log.clear();
        HeadList list;
        Fill(list, heads, log);
        list.clear();
        EXPECT_EQ(log, expected);
        EXPECT_TRUE(list.empty());
        ExpectConsistent(list);
        // A cleared list takes heads again.
        Fill(list, 2, log);
        // The extra parentheses keep the macro from taking the comma inside the braces as a
        // separator between its arguments.
        EXPECT_EQ(Ids(list), (std::vector<int>{1, 2}));
    }
}

TEST(StemHeadList, HeadsReleasedByTheirOwnerAreNotDestroyed) {
    // A failed load hands every head back to the loader, which destroys them itself.
    for (int heads : {1, 3}) {
        SCOPED_TRACE(heads);
        std::vector<int> log;
        HeadList list;
        Fill(list, heads, log);
        // Declared after the log, so the heads it takes over are destroyed while the log still
        // exists.
        std::vector<std::unique_ptr<LoggedHead>> taken;
        for (auto& head : list)
            taken.emplace_back(head.release());
        // Releasing left null pointers in the slots, so clearing has no head to destroy.
        list.clear();
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(taken.size(), static_cast<size_t>(heads));
    }
}

TEST(StemHeadList, MovesItsHeadsWithoutDestroyingThem) {
    for (int heads : {0, 1, 2, 4}) {
        SCOPED_TRACE(heads);
        std::vector<int> log;
        HeadList from;
        Fill(from, heads, log);
        const std::vector<int> ids = Ids(from);
        HeadList to(std::move(from));
        // Asks more of the list than a standard move does: the source must be empty, not merely
        // valid.
        EXPECT_TRUE(from.empty());
        EXPECT_EQ(Ids(to), ids);
        ExpectConsistent(to);
        EXPECT_TRUE(log.empty());

        // Moving over a list destroys the heads it held, then holds the moved ones.
        HeadList target;
        // Ids 90 and 91 lie outside 1 to 4, so the log tells the target's old heads from the moved
        // ones.
        target.push_back(std::make_unique<LoggedHead>(90, &log));
        target.push_back(std::make_unique<LoggedHead>(91, &log));
        target = std::move(to);
        EXPECT_EQ(log, (std::vector<int>{90, 91}));
        EXPECT_EQ(Ids(target), ids);
        EXPECT_TRUE(to.empty());
        ExpectConsistent(target);
    }
}

TEST(StemHeadList, AnEmptyPointerIsNotListed) {
    for (int heads : {0, 1, 2}) {
        SCOPED_TRACE(heads);
        std::vector<int> log;
        HeadList list;
        Fill(list, heads, log);
        list.push_back(nullptr);
        EXPECT_EQ(list.size(), static_cast<size_t>(heads));
        ExpectConsistent(list);
    }
}

// Treble clef steps of the own staff.
constexpr int32_t kC4 = 0x87FFE;
// One step counts 1, so C4 is 0x88000 - 2 = 0x87FFE, and on the same staff a greater number is a
// higher head.
constexpr int32_t kE4 = 0x88000;
constexpr int32_t kG4 = 0x88002;

std::vector<int32_t> Heights(const CStemChunk& stem) {
    std::vector<int32_t> heights;
    for (const auto& head : stem.Noteheads())
        heights.push_back(head->GetHeight());
    return heights;
}

TEST(StemHeadList, AStemFilesHeadsInOrderAndGivesThemBack) {
    CStemChunk stem(1);
    CNoteChunk* e = stem.AddNotehead(std::make_unique<CNoteChunk>(10, kE4, 0));
    // A lower head goes before the one head held so far.
    CNoteChunk* c = stem.AddNotehead(std::make_unique<CNoteChunk>(11, kC4, 0));
    CNoteChunk* g = stem.AddNotehead(std::make_unique<CNoteChunk>(12, kG4, 0));
    EXPECT_EQ(Heights(stem), (std::vector<int32_t>{kC4, kE4, kG4}));
    EXPECT_EQ(stem.GetNoteHeadIndex(c), 0);
    EXPECT_EQ(stem.GetNoteHeadAt(2), g);
    // Index 3 is one past the last of three heads and gives null.
    EXPECT_EQ(stem.GetNoteHeadAt(3), nullptr);

    // Removal hands the ownership back. The taken pointers keep the heads alive, so the raw
    // pointers stay valid for the comparisons below.
    std::unique_ptr<CNoteChunk> takenC = stem.RemoveNotehead(c);
    std::unique_ptr<CNoteChunk> takenG = stem.RemoveNotehead(g);
    EXPECT_EQ(takenC.get(), c);
    EXPECT_EQ(takenG.get(), g);
    EXPECT_EQ(takenC->GetStem(), nullptr);
    EXPECT_EQ(Heights(stem), std::vector<int32_t>{kE4});
    // Null asks for the first head and the last head gives null, so a caller can walk the chord
    // with this one method.
    EXPECT_EQ(stem.GetNextNoteHead(nullptr), e);
    EXPECT_EQ(stem.GetNextNoteHead(e), nullptr);

    std::unique_ptr<CNoteChunk> takenE = stem.RemoveNotehead(e);
    EXPECT_EQ(takenE.get(), e);
    EXPECT_EQ(stem.GetNoteHeadCount(), 0);
    EXPECT_EQ(stem.GetNextNoteHead(nullptr), nullptr);
    EXPECT_EQ(stem.RemoveNotehead(e), nullptr) << "a head the stem no longer holds";

    // A stem that goes takes its heads with it (the leak checker of the sanitizer build sees any left).
    for (int heads : {1, 3}) {
        auto owner = std::make_unique<CStemChunk>(2);
        // Heads two steps apart, from C4 upwards: three of them give C4, E4 and G4.
        for (int i = 0; i < heads; ++i)
            owner->AddNotehead(std::make_unique<CNoteChunk>(20 + i, kC4 + 2 * i, 0));
        EXPECT_EQ(owner->GetNoteHeadCount(), heads);
    }
}

} // namespace
