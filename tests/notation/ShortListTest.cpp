#include "notation/ShortList.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

// Edits across the edge of the one entry kept in place (0, 1 and 2 entries, and back), each followed by
// what the list then holds in order: a positive number adds the entry of that number, a negative one
// removes it.
TEST(ShortList, EditsAcrossTheEntryKeptInPlaceKeepTheEntriesInOrder) {
    int entries[5] = {};
    struct Case {
        const char* name;
        std::vector<int> edits;
        std::vector<int> held;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {1}, {1}},
        {"one removed", {1, -1}, {}},
        {"one after one removed", {1, -1, 2}, {2}},
        {"a second one", {1, 2}, {1, 2}},
        {"first of two removed", {1, 2, -1}, {2}},
        {"last of two removed", {1, 2, -2}, {1}},
        {"both removed, then one", {1, 2, -1, -2, 3}, {3}},
        {"growing twice", {1, 2, 3, 4, 0}, {1, 2, 3, 4, 0}},
        {"middle of many removed", {1, 2, 3, 4, -3}, {1, 2, 4}},
        {"an entry not held removed", {1, -2}, {1}},
        {"an entry held twice removed", {1, 2, 1, -1}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CShortList<int*> list;
        for (int edit : c.edits) {
            if (edit >= 0)
                list.push_back(&entries[edit]);
            else
                list.Remove(&entries[-edit]);
        }
        std::vector<int*> expected;
        for (int n : c.held)
            expected.push_back(&entries[n]);
        const std::span<int* const> held = list;
        EXPECT_EQ(std::vector<int*>(held.begin(), held.end()), expected);
        EXPECT_EQ(list.size(), expected.size());
        EXPECT_EQ(list.empty(), expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(list.back(), expected.back());
            EXPECT_EQ(list[0], expected.front());
        }
    }
}

} // namespace
