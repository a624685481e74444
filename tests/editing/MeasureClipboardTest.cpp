// The measure clipboard: copies of selected measures, pastes at a barline and at a position, the tables
// that come along, and undo of each paste.
#include "editing/MeasureClipboard.h"
#include "editing/ui/DialogPaste.h"

#include "notation/StemChunk.h"
#include "notation/TextChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/score/FixtureScores.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using fixturescores::Builder;
using treefix::TreeDocument;

// Picks the vertical events out of a measure in chunk order. The tag check is what makes the
// static_cast valid. The pointers still belong to the measure, so they must not be used after an
// edit or undo that may remove its chunks.
std::vector<CVerticalEventChunk*> EventsOf(const CMeasure* m) {
    std::vector<CVerticalEventChunk*> events;
    for (const auto& c : m->Chunks())
        if (c->GetTag() == kTagVerticalEvent)
            events.push_back(static_cast<CVerticalEventChunk*>(c.get()));
    return events;
}

// Keeps the chunk order, so comparing the result with a list checks the order of the events as
// well as their positions.
std::vector<int32_t> PositionsOf(const CMeasure* m) {
    std::vector<int32_t> positions;
    for (const CVerticalEventChunk* e : EventsOf(m))
        positions.push_back(e->GetPosition());
    return positions;
}

// Takes the ids of all chunks, not just of events, so a test for shared ids also covers anything
// else a paste puts into the measure.
std::set<int32_t> IdsOf(const CMeasure* m) {
    std::set<int32_t> ids;
    for (const auto& c : m->Chunks())
        ids.insert(c->GetId());
    return ids;
}

// Selects whole measures of systems [first, last] on every staff and copies them as the editor does.
bool CopySystems(TreeDocument& doc, CPart* part, int first, int last, CMeasureClipboard& clipboard) {
    // The range includes last. The measures stay selected afterwards, so another call on the same
    // document would add to the selection.
    for (int i = first; i <= last; ++i) {
        const CSystem* system = part->GetSystemManager()->GetSystem(i);
        for (int k = 0; k < system->GetMeasureCount(); ++k)
            system->GetMeasure(k)->SelectMeasure();
    }
    // The copy needs a selection in exactly one part; with none, or with more than one, the
    // clipboard is not touched.
    if (doc.score->CountPartsWithSelection() != 1)
        return false;
    // A false result can also come from here, when the selected measures hold nothing to copy.
    return clipboard.CopyMeasures(doc.score->GetFirstSelectedPart(), true, true);
}

// The program's preferences with their defaults ("Show paste options dialog before pasting" on).
struct ProgramPrefs : IPropertiesOwner {
    ProgramPrefs() {
        // The old owner has to be read before this object takes its place, or the destructor would
        // have nothing to restore. Objects of this type must therefore end in the reverse order of
        // their creation.
        previous = GetProgramOwner();
        // The preferences are defined before the object is installed, so it is never the program's
        // owner without its defaults.
        DefineProgramPreferences(*this);
        SetProgramOwner(this);
    }
    ~ProgramPrefs() override { SetProgramOwner(previous); }
    IPropertiesOwner* previous = nullptr;
};

// Installs an options dialog for one test.
struct ScriptedDialog {
    // The dialog is a static setting, shared by all clipboards. A callback that captures locals by
    // reference must be removed before they go, so declare this object after them.
    explicit ScriptedDialog(CMeasureClipboard::OptionsDialog dialog) {
        CMeasureClipboard::SetOptionsDialog(std::move(dialog));
    }
    // Installs an empty function, not the dialog that was set before, so two of these objects
    // can't be nested.
    ~ScriptedDialog() { CMeasureClipboard::SetOptionsDialog({}); }
};

TEST(PasteAssociations, FindAtTakesTheGreatestPositionNotAbove) {
    CPasteAssociationsMap map;
    CScoreObject first(kTagVerticalEvent, 1);
    CScoreObject second(kTagVerticalEvent, 2);
    // Id 7 gets two entries. A lookup at 0x7FFF still finds the first, one at 0x8000 or 0x12345
    // finds the second, and -1 lies below both and finds nothing.
    map.AddAt(7, 0x0000, &first);
    map.AddAt(7, 0x8000, &second);
    struct Case {
        int32_t id;
        int32_t position;
        CScoreObject* expected;
    };
    for (const Case& c : {Case{7, 0x0000, &first}, Case{7, 0x7FFF, &first}, Case{7, 0x8000, &second},
                          Case{7, 0x12345, &second}, Case{7, -1, nullptr}, Case{8, 0x4000, nullptr}})
        EXPECT_EQ(map.FindAt(c.id, c.position), c.expected) << c.id << " at " << c.position;

    // One object per id, the first one kept; measures are never recorded.
    CScoreObject measure(kTagMeasure, 3);
    // Insert records an object by id alone. A second object for id 5 is refused without replacing
    // the first, and the refused measure leaves id 6 unknown.
    EXPECT_TRUE(map.Insert(5, &first));
    EXPECT_FALSE(map.Insert(5, &second));
    EXPECT_FALSE(map.Insert(6, &measure));
    EXPECT_EQ(map.Find(5), &first);
    EXPECT_EQ(map.Find(6), nullptr);
    // Clear has to empty both kinds of entry, those made by Insert and those made by AddAt.
    map.Clear();
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_EQ(map.FindAt(7, 0x8000), nullptr);
}

TEST(MeasureClipboard, StartsEmptyAndPastesNothing) {
    TreeDocument doc;
    Builder b(doc, 1, 2, 20000);
    CMeasureClipboard clipboard;
    EXPECT_TRUE(clipboard.IsEmpty());
    // With neither insert nor replace set, the default is to merge into the bars already there.
    EXPECT_TRUE(clipboard.Options().Before());
    EXPECT_FALSE(clipboard.Options().Insert());
    EXPECT_FALSE(clipboard.Options().Replace());
    EXPECT_TRUE(clipboard.GetShowDialog());
    const auto before = doc.Save();
    EXPECT_FALSE(clipboard.PasteAtPosition(b.M(0, 0), 0, doc.recorder, false));
    // This call returns nothing, so its lack of effect is seen from the saved document and from
    // the undo history, which must not gain an empty step.
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 1, doc.recorder, false);
    EXPECT_EQ(doc.Save(), before);
    EXPECT_FALSE(doc.history.CanUndo());
}

TEST(MeasureClipboard, CopyLeavesOutEmptyEdgeSystemsAndKeepsOneInTheMiddle) {
    TreeDocument doc;
    Builder b(doc, 2, 6, 20000);
    b.Chord(1, 0, 0x2000, 0, 4, {2});
    b.Chord(3, 1, 0x1000, 0, 4, {3});
    CMeasureClipboard clipboard;
    // Six systems are selected, but music stands only in systems 1 and 3. Systems 0, 4 and 5 are
    // trimmed from the edges, which leaves three.
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 5, clipboard));
    const CSystemManager* copy = clipboard.GetCopiedPart()->GetSystemManager();
    // Systems 1 to 3: the empty system 2 between the music stays.
    ASSERT_EQ(copy->GetSystemCount(), 3);
    // Each staff has one chord somewhere in the range, so neither is dropped although both have
    // empty bars.
    ASSERT_EQ(copy->GetStaffCount(), 2);
    EXPECT_EQ(PositionsOf(copy->GetSystem(0)->GetMeasure(0)), std::vector<int32_t>{0x2000});
    EXPECT_TRUE(copy->GetSystem(1)->GetMeasure(0)->IsEmpty());
    EXPECT_EQ(PositionsOf(copy->GetSystem(2)->GetMeasure(1)), std::vector<int32_t>{0x1000});
    // The copy is the clipboard's own: fresh ids, none of the source's.
    EXPECT_NE(EventsOf(copy->GetSystem(0)->GetMeasure(0))[0]->GetId(), EventsOf(b.M(1, 0))[0]->GetId());

    // Only one staff holds music: the empty one is dropped; CopyStaff keeps just the one asked for.
    TreeDocument other;
    Builder c(other, 2, 2, 20000);
    c.Chord(0, 1, 0x2000, 0, 4, {2});
    // The same clipboard is used again, and the new copy takes the place of the earlier one, even
    // though it comes from another document.
    ASSERT_TRUE(CopySystems(other, c.part, 0, 1, clipboard));
    EXPECT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetStaffCount(), 1);
    EXPECT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetSystemCount(), 1);
    // Staff 0 holds no music here, yet it is kept together with both of its systems: this call
    // does not trim empty staves or edge systems.
    ASSERT_TRUE(clipboard.CopyStaff(c.part, false, 0));
    EXPECT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetStaffCount(), 1);
    EXPECT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetSystemCount(), 2);
}

TEST(MeasureClipboard, CopyOfNothingButEmptyMeasuresLeavesTheClipboardEmpty) {
    TreeDocument doc;
    Builder b(doc, 1, 3, 20000);
    CMeasureClipboard clipboard;
    // Trimming empty systems leaves nothing of the three, so the copy reports failure and a later
    // paste has nothing to work with.
    EXPECT_FALSE(CopySystems(doc, b.part, 0, 2, clipboard));
    EXPECT_TRUE(clipboard.IsEmpty());
}

TEST(MeasureClipboard, SpanMarkersBeforeTheFirstTimePositionAreNotCopied) {
    TreeDocument doc;
    Builder b(doc, 1, 4, 20000);
    b.Chord(1, 0, 0x2000, 0, 4, {2});
    b.Chord(2, 0, 0x4000, 0, 4, {3});
    // One slur starts before the first note of the copy, one after it.
    b.Slur(1, 0x1000, 2, 0x4000);
    // This slur begins at 0x3000, where no note stands. What counts is that it is not before
    // 0x2000, the first time position in the copy; the slur from 0x1000 is, and is left out.
    b.Slur(1, 0x3000, 2, 0x4000);
    CMeasureClipboard clipboard;
    ASSERT_TRUE(CopySystems(doc, b.part, 1, 2, clipboard));
    const CStaff* staff = clipboard.GetCopiedPart()->GetSystemManager()->GetStaff(0);
    ASSERT_EQ(staff->AttachedObjects().size(), 1u);
    EXPECT_EQ(staff->AttachedObjects()[0]->GetBeginMarker()->GetPosition(), 0x3000);
}

TEST(MeasureClipboard, TwoPastesAtBarlinesGetTheirOwnIdsAndUndoApart) {
    TreeDocument doc;
    Builder b(doc, 1, 8, 20000);
    b.Chord(0, 0, 0x2000, 0, 4, {2});
    b.Chord(1, 0, 0x1000, 0, 4, {4});
    b.Chord(1, 0, 0x5000, 0, 4, {5});
    CMeasureClipboard clipboard;
    // Barline pastes can ask for options first; turning the dialog off lets them run directly.
    clipboard.SetShowDialog(false);
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 1, clipboard));
    const auto original = doc.Save();

    // Two measures later: systems 2 and 3.
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 2, doc.recorder, false);
    const auto once = doc.Save();
    EXPECT_EQ(PositionsOf(b.M(2, 0)), std::vector<int32_t>{0x2000});
    EXPECT_EQ(PositionsOf(b.M(3, 0)), (std::vector<int32_t>{0x1000, 0x5000}));
    // Merging fills bars that exist already, so the count of systems stays at 8.
    EXPECT_EQ(b.part->GetSystemManager()->GetSystemCount(), 8);
    const std::set<int32_t> firstIds = IdsOf(b.M(2, 0));
    ASSERT_FALSE(firstIds.empty());
    // The pasted chunks must not share an id with their source, since both now live in the same
    // score.
    for (int32_t id : IdsOf(b.M(0, 0)))
        EXPECT_EQ(firstIds.count(id), 0u);
    // The association map names what this paste made.
    EXPECT_EQ(
        clipboard.Find(
            EventsOf(clipboard.GetCopiedPart()->GetSystemManager()->GetSystem(0)->GetMeasure(0))[0]->GetId()),
        EventsOf(b.M(2, 0))[0]);

    // Pasting the same copy again has to make another set of ids, different from those of the
    // first paste as well.
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 5, doc.recorder, false);
    const auto twice = doc.Save();
    EXPECT_EQ(PositionsOf(b.M(5, 0)), std::vector<int32_t>{0x2000});
    for (int32_t id : IdsOf(b.M(5, 0)))
        EXPECT_EQ(firstIds.count(id), 0u);

    // Each paste is a single undo step. The first Undo removes only the second paste and leaves
    // the objects of the first with the ids they had.
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), once);
    EXPECT_TRUE(EventsOf(b.M(5, 0)).empty());
    EXPECT_EQ(IdsOf(b.M(2, 0)), firstIds);
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), original);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(doc.Save(), once);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(doc.Save(), twice);
}

TEST(MeasureClipboard, ReplaceEmptiesTheTargetBarsFirst) {
    TreeDocument doc;
    Builder b(doc, 1, 4, 20000);
    b.Chord(0, 0, 0x2000, 0, 4, {2});
    b.Chord(2, 0, 0x6000, 0, 4, {6});
    CMeasureClipboard clipboard;
    clipboard.SetShowDialog(false);
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 0, clipboard));
    // The target bar already holds a chord at 0x6000. A merge would keep it beside the pasted one
    // at 0x2000; with replace on, only 0x2000 is left.
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 2, doc.recorder, true);
    EXPECT_EQ(PositionsOf(b.M(2, 0)), std::vector<int32_t>{0x2000});
    // The last argument of the call is stored in the clipboard's options, so it outlives the
    // paste.
    EXPECT_TRUE(clipboard.Options().Replace());
    EXPECT_FALSE(clipboard.Options().Insert());
}

TEST(MeasureClipboard, InsertMakesNewBars) {
    TreeDocument doc;
    Builder b(doc, 1, 3, 20000);
    b.Chord(0, 0, 0x2000, 0, 4, {2});
    b.Chord(1, 0, 0x3000, 0, 4, {3});
    CMeasureClipboard clipboard;
    clipboard.SetShowDialog(false);
    clipboard.Options().SetInsert(true);
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 1, clipboard));
    const auto before = doc.Save();
    // The false argument only means no replacing; the insert option set earlier stays in force.
    // Two copied bars added to three make five.
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 1, doc.recorder, false);
    ASSERT_EQ(b.part->GetSystemManager()->GetSystemCount(), 5);
    EXPECT_EQ(PositionsOf(b.M(1, 0)), std::vector<int32_t>{0x2000});
    EXPECT_EQ(PositionsOf(b.M(2, 0)), std::vector<int32_t>{0x3000});
    // The bar that stood at the barline moved on behind the new ones.
    EXPECT_EQ(PositionsOf(b.M(3, 0)), std::vector<int32_t>{0x3000});
    EXPECT_TRUE(treefix::FrameIsConsistent(*b.part));
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
}

TEST(MeasureClipboard, PasteAtPositionPutsTheFirstContentAtTheClick) {
    TreeDocument doc;
    Builder b(doc, 1, 6, 20000);
    b.Chord(0, 0, 0x2000, 0, 4, {2});
    b.Chord(0, 0, 0x7000, 0, 4, {3});
    b.Chord(1, 0, 0x2000, 0, 4, {4});
    CMeasureClipboard clipboard;
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 1, clipboard));
    const auto before = doc.Save();

    // The shift is the click minus the first copied position: 0x4000 - 0x2000 = 0x2000. A bar is
    // 0x8000 long here, so 0x7000 becomes 0x9000, which is 0x1000 of the next bar.
    ASSERT_TRUE(clipboard.PasteAtPosition(b.M(3, 0), 0x4000, doc.recorder, false));
    // 0x2000 lands at the click 0x4000 and the rest keeps its distance: 0x7000 + 0x2000 carries into the
    // next bar at 0x1000, and the second bar's 0x2000 lands at 0x4000 of the bar after.
    EXPECT_EQ(PositionsOf(b.M(3, 0)), std::vector<int32_t>{0x4000});
    EXPECT_EQ(PositionsOf(b.M(4, 0)), (std::vector<int32_t>{0x1000, 0x4000}));
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);

    // Music earlier than the click moves later; music after the click moves earlier into the bar.
    ASSERT_TRUE(clipboard.PasteAtPosition(b.M(3, 0), 0x1000, doc.recorder, false));
    EXPECT_EQ(PositionsOf(b.M(3, 0)), (std::vector<int32_t>{0x1000, 0x6000}));
    EXPECT_EQ(PositionsOf(b.M(4, 0)), std::vector<int32_t>{0x1000});
    const auto pasted = doc.Save();
    ASSERT_TRUE(doc.history.Undo());
    EXPECT_EQ(doc.Save(), before);
    ASSERT_TRUE(doc.history.Redo());
    EXPECT_EQ(doc.Save(), pasted);
}

TEST(MeasureClipboard, PasteAtPositionMovesBackOverLeadingSystemsOrPastesNothing) {
    TreeDocument doc;
    Builder b(doc, 2, 5, 20000);
    // The top staff's music starts a bar later than the lower staff's.
    b.Chord(1, 0, 0x2000, 0, 4, {2});
    b.Chord(2, 1, 0x3000, 0, 4, {3});
    CMeasureClipboard clipboard;
    ASSERT_TRUE(CopySystems(doc, b.part, 1, 2, clipboard));
    // The click equals the first copied position, so nothing shifts: the copy's first system goes
    // to bar 3 and its second, with the chord of the other staff, to bar 4.
    ASSERT_TRUE(clipboard.PasteAtPosition(b.M(3, 0), 0x2000, doc.recorder, false));
    EXPECT_EQ(PositionsOf(b.M(3, 0)), std::vector<int32_t>{0x2000});
    EXPECT_EQ(PositionsOf(b.M(4, 1)), std::vector<int32_t>{0x3000});
    // Pasting on the lower staff: the copy's top staff goes there, and the copy has no second target staff.
    ASSERT_TRUE(clipboard.PasteAtPosition(b.M(0, 1), 0x2000, doc.recorder, false));
    EXPECT_EQ(PositionsOf(b.M(0, 1)), std::vector<int32_t>{0x2000});
}

TEST(MeasureClipboard, ReplaceAtPositionClearsOnlyTheSpanTheCopyCovers) {
    TreeDocument doc;
    Builder b(doc, 1, 4, 20000);
    b.Chord(0, 0, 0x2000, 0, 4, {2});
    b.Chord(0, 0, 0x3000, 0, 4, {3});
    b.Chord(2, 0, 0x1000, 0, 4, {6});
    b.Chord(2, 0, 0x4800, 0, 4, {6});
    b.Chord(2, 0, 0x6000, 0, 4, {6});
    CMeasureClipboard clipboard;
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 0, clipboard));
    // The copy covers 0x2000..0x3000; pasted at 0x4000 it covers 0x4000..0x5000 of the target.
    ASSERT_TRUE(clipboard.PasteAtPosition(b.M(2, 0), 0x4000, doc.recorder, true));
    // The chord at 0x4800 lies inside the covered span and goes. Those at 0x1000 and 0x6000 lie
    // outside it and stay, beside the pasted 0x4000 and 0x5000.
    EXPECT_EQ(PositionsOf(b.M(2, 0)), (std::vector<int32_t>{0x1000, 0x4000, 0x5000, 0x6000}));
}

TEST(MeasureClipboard, SpansPastedAtAPositionFollowTheShift) {
    TreeDocument doc;
    Builder b(doc, 1, 6, 20000);
    b.Chord(0, 0, 0x3000, 0, 4, {2});
    b.Chord(1, 0, 0x2000, 0, 4, {3});
    b.Slur(0, 0x3000, 1, 0x2000);
    CMeasureClipboard clipboard;
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 1, clipboard));
    // The source slur is on the same staff and is counted here, so the paste must add exactly one,
    // which is then the last in the list.
    const size_t before = b.Staff(0)->AttachedObjects().size();
    // Earlier by 0x2000: the slur runs from 0x1000 of bar 3 to 0x0000 of bar 4.
    ASSERT_TRUE(clipboard.PasteAtPosition(b.M(3, 0), 0x1000, doc.recorder, false));
    ASSERT_EQ(b.Staff(0)->AttachedObjects().size(), before + 1);
    const CLongChunkData* slur = b.Staff(0)->AttachedObjects().back().get();
    EXPECT_EQ(slur->GetBeginMarker()->GetMeasure(), b.M(3, 0));
    EXPECT_EQ(slur->GetBeginMarker()->GetPosition(), 0x1000);
    // The end, 0x2000 - 0x2000 = 0, stays at the start of bar 4 and is not turned into the end of
    // bar 3.
    EXPECT_EQ(slur->GetEndMarker()->GetMeasure(), b.M(4, 0));
    EXPECT_EQ(slur->GetEndMarker()->GetPosition(), 0x0000);
}

// A template table of the given instrument programs, named after them.
CInstrumentTemplateTable Templates(std::initializer_list<int> programs) {
    CInstrumentTemplateTable table{std::string{}};
    for (int program : programs) {
        // Rows are filled in the order given, so a template index is the place of the program in
        // the list: with {0, 40, 73}, index 1 is program 40.
        const int at = table.AddRow();
        table.At(at).program = static_cast<int16_t>(program);
        table.SetInstrumentTemplateName(at, "Program " + std::to_string(program));
    }
    return table;
}

TEST(MeasureClipboard, PasteKeepsOnlyTheAddedTemplatesItsStavesUse) {
    TreeDocument target;
    Builder into(target, 1, 4, 20000);
    target.score->SetInstrumentTemplates(Templates({0}));

    TreeDocument source;
    Builder from(source, 1, 2, 20000);
    source.score->SetInstrumentTemplates(Templates({0, 40, 73}));
    // The copied staff plays program 40, which the target's table lacks. The paste therefore has
    // to bring in a template and a staff that plays it.
    from.Staff(0)->SetTemplateIndex(1);
    from.Chord(0, 0, 0x2000, 0, 4, {2});

    CMeasureClipboard clipboard;
    clipboard.SetShowDialog(false);
    ASSERT_TRUE(CopySystems(source, from.part, 0, 0, clipboard));
    const auto before = target.Save();
    clipboard.PasteAtBarline(into.part->GetSystemManager(), 1, target.recorder, false);
    // Program 40 came along once; program 73, which no pasted staff plays, did not stay.
    const CInstrumentTemplateTable& table = target.score->InstrumentTemplates();
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(table.At(1).program, 40);
    const CSystemManager* m = into.part->GetSystemManager();
    // The target's only staff plays another program, so the music goes to a new second staff
    // instead of being merged into the first.
    ASSERT_EQ(m->GetStaffCount(), 2);
    EXPECT_EQ(m->GetStaff(1)->GetTemplateIndex(), 1);
    EXPECT_EQ(PositionsOf(m->GetSystem(1)->GetMeasure(1)), std::vector<int32_t>{0x2000});

    // A second paste finds the template and adds nothing.
    clipboard.PasteAtBarline(into.part->GetSystemManager(), 2, target.recorder, false);
    // The staff added by the first paste now matches program 40, so the second paste reuses both
    // the template and the staff.
    EXPECT_EQ(target.score->InstrumentTemplates().Count(), 2);
    EXPECT_EQ(m->GetStaffCount(), 2);

    // Two pastes take two undos, and these must also take back the added template row and staff
    // for the saved document to match.
    ASSERT_TRUE(target.history.Undo());
    ASSERT_TRUE(target.history.Undo());
    EXPECT_EQ(target.Save(), before);
}

TEST(MeasureClipboard, CompactionKeepsTheFirstEntriesAndRenumbersTheRest) {
    TreeDocument doc;
    Builder b(doc, 3, 1, 20000);
    doc.score->SetInstrumentTemplates(Templates({0, 1, 2, 3, 4}));
    b.Staff(0)->SetTemplateIndex(0);
    b.Staff(1)->SetTemplateIndex(4);
    b.Staff(2)->SetTemplateIndex(3);
    // Only rows 3 and 4 are marked as used. Row 0 needs no mark although a staff plays it, because
    // it is among the rows kept in any case.
    std::array<int32_t, CPartCopyOptions::kTemplates> used{};
    used[4] = 1;
    used[3] = 1;
    CMeasureClipboard clipboard;
    // The compaction is called directly here, outside a paste, so the test has to open and close
    // the recording step itself.
    doc.recorder.Begin(0);
    // Rows below 2 stay whether used or not, so unused row 1 survives. Of rows 2 to 4, row 2 is
    // dropped, row 3 becomes 2 and row 4 becomes 3; staves that point at moved rows are given the
    // new index.
    clipboard.CompactInstrumentTemplates(*doc.score, doc.recorder, used, 2, 5);
    doc.recorder.End();
    const CInstrumentTemplateTable& table = doc.score->InstrumentTemplates();
    ASSERT_EQ(table.Count(), 4);
    EXPECT_EQ(table.At(2).program, 3);
    EXPECT_EQ(table.At(3).program, 4);
    EXPECT_EQ(b.Staff(0)->GetTemplateIndex(), 0);
    EXPECT_EQ(b.Staff(1)->GetTemplateIndex(), 3);
    EXPECT_EQ(b.Staff(2)->GetTemplateIndex(), 2);
}

TEST(MeasureClipboard, OptionsDialogAsksBeforeBarlinePastesUntilTurnedOff) {
    ProgramPrefs prefs;
    TreeDocument doc;
    Builder b(doc, 1, 4, 20000);
    b.Chord(0, 0, 0x2000, 0, 4, {2});
    CMeasureClipboard clipboard;
    ASSERT_TRUE(CopySystems(doc, b.part, 0, 0, clipboard));
    const auto before = doc.Save();
    int asked = 0;
    bool answer = false;
    // One variable serves as both the dialog's result and its "show again" choice. Changing it
    // between pastes changes how this same callback answers.
    ScriptedDialog dialog([&](CMeasureClipboard& c) {
        ++asked;
        c.Options().SetInsert(true);
        c.SetShowDialog(answer);
        return answer;
    });

    // Cancelled: nothing changes and no step is recorded, but the choice made stays.
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 1, doc.recorder, false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(doc.Save(), before);
    EXPECT_FALSE(doc.history.CanUndo());
    EXPECT_TRUE(clipboard.Options().Insert());

    // Unticking "Show this dialog before each paste": later pastes run with the last options unasked.
    answer = true;
    // The cancelled call also switched the dialog off, so it must be switched on again for the
    // next paste to ask.
    clipboard.SetShowDialog(true);
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 1, doc.recorder, false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(b.part->GetSystemManager()->GetSystemCount(), 5);
    clipboard.SetShowDialog(false);
    // Insert is still set from the dialog, so this unasked paste adds one more bar: 5 becomes 6.
    clipboard.PasteAtBarline(b.part->GetSystemManager(), 1, doc.recorder, false);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(b.part->GetSystemManager()->GetSystemCount(), 6);
    // A paste at a position never asks.
    clipboard.SetShowDialog(true);
    EXPECT_TRUE(clipboard.PasteAtPosition(b.M(3, 0), 0, doc.recorder, false));
    EXPECT_EQ(asked, 2);
}

// The dialog works on the clipboard's own options as its buttons are clicked, so there is no
// separate step that applies the choices.
TEST(DialogPaste, ChoicesTakeEffectAsTheyAreMade) {
    CMeasureClipboard clipboard;
    CDialogPaste dialog(clipboard);
    auto button = [&](int id) { return static_cast<QAbstractButton*>(dialog.GetDlgItem(id)); };
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Paste options dialog");
    EXPECT_EQ(dialog.IsDlgButtonChecked(CDialogPaste::IDC_MERGE), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CDialogPaste::IDC_BEFORE), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(CDialogPaste::IDC_SHOW_DIALOG), 1);
    // The choice of before or after matters only for inserted bars, so its buttons are disabled
    // while merge or replace is chosen.
    EXPECT_FALSE(button(CDialogPaste::IDC_BEFORE)->isEnabled());

    // Insert has to be clicked first: a click on a disabled Qt button does nothing, so the choice
    // of "after" would otherwise be lost.
    button(CDialogPaste::IDC_INSERT)->click();
    EXPECT_TRUE(clipboard.Options().Insert());
    EXPECT_TRUE(button(CDialogPaste::IDC_AFTER)->isEnabled());
    button(CDialogPaste::IDC_AFTER)->click();
    EXPECT_FALSE(clipboard.Options().Before());
    button(CDialogPaste::IDC_REPLACE)->click();
    EXPECT_FALSE(clipboard.Options().Insert());
    EXPECT_TRUE(clipboard.Options().Replace());
    EXPECT_FALSE(button(CDialogPaste::IDC_AFTER)->isEnabled());
    button(CDialogPaste::IDC_SHOW_DIALOG)->click();
    EXPECT_FALSE(clipboard.GetShowDialog());
    // Rejecting the dialog does not restore the earlier options, since they were already changed
    // by the clicks.
    dialog.reject();
    EXPECT_TRUE(clipboard.Options().Replace());

    // Opened again: the stored choice is shown, and the check box is always ticked.
    CDialogPaste again(clipboard);
    EXPECT_EQ(again.IsDlgButtonChecked(CDialogPaste::IDC_REPLACE), 1);
    // "After" is still remembered, although replace has disabled that button.
    EXPECT_EQ(again.IsDlgButtonChecked(CDialogPaste::IDC_AFTER), 1);
    // The box is ticked even though the clipboard's own setting was turned off above, so it does
    // not show the stored value.
    EXPECT_EQ(again.IsDlgButtonChecked(CDialogPaste::IDC_SHOW_DIALOG), 1);
}

} // namespace
