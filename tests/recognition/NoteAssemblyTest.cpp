// The note assembly's rules on stem records built by hand: the order of a record's notes, an open chord
// whose middle head came out black, and notes that two stems of different directions both claim.
#include "recognition/control/LocStem.h"
#include "recognition/control/StaveParams.h"

#include <gtest/gtest.h>

#include <vector>

using namespace recognition;

namespace {

struct HandNote {
    int step;
    int top; // the head's box runs 8 rows down from here, 10 columns across
    bool left;
    bool black = true;
};

// A stem over rows top .. bottom at x 100 .. 102 with its notes: left heads at x 90, right ones at 102.
CLocStem HandStem(int top, int bottom, int direction, const std::vector<HandNote>& notes) {
    CLocStem stem;
    stem.Reset(nullptr);
    stem.stemBox = {100, top, 102, bottom};
    stem.direction = direction;
    for (const HandNote& n : notes) {
        const int16_t x = n.left ? 90 : 102;
        stem.AddNote(
            {x, static_cast<int16_t>(n.top), static_cast<int16_t>(x + 10), static_cast<int16_t>(n.top + 8)},
            n.step);
        TLocNote& note = stem.GetNote(stem.NoteCount() - 1);
        note.leftOfStem = n.left ? 1 : 0;
        note.black = n.black ? 1 : 0;
        note.accepted = 1;
        note.score = 0.9;
    }
    stem.OrderNoteList();
    stem.UpdateFullBox(true);
    return stem;
}

std::vector<int> Steps(const CLocStem& stem) {
    std::vector<int> steps;
    for (int i = 0; i < stem.NoteCount(); ++i)
        steps.push_back(stem.Note(i).position);
    return steps;
}

std::vector<int> OrderedSteps(const CLocStem& stem) {
    std::vector<int> steps;
    for (int k = 0; k < CLocStem::kMaxNotes && stem.orderedNotes[k] >= 0; ++k)
        steps.push_back(stem.Note(stem.orderedNotes[k]).position);
    return steps;
}

// The entries hold the left heads first, then the right ones, each by decreasing step; the ordered list
// runs from the highest step down, the right head first on a tie.
TEST(NoteAssembly, OrderingKeepsTheGroupsByDecreasingStep) {
    CLocStem stem = HandStem(
        0, 200, 0, {{130, 80, true}, {134, 70, false}, {136, 60, true}, {131, 78, false}, {136, 60, false}});
    stem.OrderNotes();
    EXPECT_EQ(Steps(stem), (std::vector<int>{136, 130, 136, 134, 131}));
    EXPECT_EQ(OrderedSteps(stem), (std::vector<int>{136, 136, 134, 131, 130}));
    EXPECT_EQ(stem.Note(stem.orderedNotes[0]).leftOfStem, 0);
    EXPECT_EQ(stem.leftNotes, 2);
    EXPECT_EQ(stem.rightNotes, 3);
}

// Three heads a step apart on one side, open, black, open: the black one is the space between two open
// heads, unless black heads outnumber the open ones or the steps are not seconds.
TEST(NoteAssembly, AnOpenClusterOfSecondsDropsItsBlackMiddleHead) {
    struct Case {
        std::vector<HandNote> notes;
        std::vector<int> kept;
        const char* why;
    } cases[] = {
        {{{132, 60, true, false}, {131, 64, true, true}, {130, 68, true, false}}, {132, 130}, "open cluster"},
        {{{133, 56, true, false}, {131, 64, true, true}, {129, 72, true, false}}, {133, 131, 129}, "thirds"},
        {{{132, 60, true, false}, {131, 64, true, true}, {130, 68, true, false}, {120, 108, true, true}},
         {132, 130},
         "as many black heads as open ones"},
        // The black heads win the selection then, and the open heads a second from the kept one go.
        {{{132, 60, true, false},
          {131, 64, true, true},
          {130, 68, true, false},
          {120, 108, true, true},
          {118, 116, true, true}},
         {131, 120, 118},
         "black heads outnumber open ones"},
    };
    CStaveParams params{};
    params.height = 40;
    for (const Case& c : cases) {
        CLocStem stem = HandStem(0, 200, 0, c.notes);
        stem.ResolveNoteheads(params);
        EXPECT_EQ(Steps(stem), c.kept) << c.why;
    }
}

// A stem up and a stem down that both claim one head and hold equal scores: with one shared step, the
// stem named to give up the shared notes (here the stem down) gives it up, and the other keeps it.
TEST(NoteAssembly, OneSharedStepStaysWithTheStemThatIsNotNamedToYield) {
    CStaveParams params{};
    params.height = 40;
    // Up: notes at its lower end, left of it. Down: notes at its upper end, right of it; the head at step
    // 130 is one head both stems reach.
    CLocStem up = HandStem(20, 88, 0, {{134, 70, true}, {130, 80, true}});
    CLocStem down = HandStem(80, 150, 1, {{130, 80, false}, {126, 90, false}});
    down.stemBox.left = 88;
    down.stemBox.right = 90;
    down.GetNote(0).box = {90, 80, 100, 88};
    down.GetNote(1).box = {90, 90, 100, 98};
    down.UpdateFullBox(true);
    int which = -1;
    EXPECT_EQ(up.ResolveSharedNotes(down, &which, params), 0);
    EXPECT_EQ(Steps(up), (std::vector<int>{134, 130}));
    EXPECT_EQ(Steps(down), (std::vector<int>{126}));
}

} // namespace
