// The editor's actions called as a click calls them: notes and rests put into an event, a barline deleted
// at a line's end, the hidden-symbols toggle and a span tool's click over an earlier selection.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ScoreSelection.h"
#include "editing/ToolIds.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class NoView : public IScoreEditorView {
public:
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
};

// Staff positions: low on the staff (an upward stem) and high on it (a downward one).
constexpr int32_t kLow = 0x88002;
constexpr int32_t kHigh = 0x88007;
constexpr int kQuarter = 4;
constexpr int kHalf = 3;

// One treble staff of `systems` empty 4/4 measures in the document.
CSystemManager* MakeStaff(treefix::TreeDocument& doc, int systems) {
    CPart* part = doc.AddPart(1, systems);
    CSystemManager* m = part->GetSystemManager();
    CTimeSignatureChunk* time =
        m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(doc.counter)));
    time->Set(4, 4, true);
    for (int i = 0; i < systems; ++i)
        time->AddSystem(m->GetSystem(i), true);
    m->LinkTimeSignatures();
    return m;
}

class ScoreEditorEdit : public ::testing::Test {
protected:
    void SetUp() override {
        treefix::RegisterKinds();
        palette.SetEditMode(editmode::kToolMask, editmode::kInsert);
        // Without the automatic passes, only the actions' own updates give the events their times.
        palette.SetEditMode(editmode::kAutoSpacing | editmode::kAutoBeaming, 0);
    }
    std::unique_ptr<CScoreEditor> MakeEditor(treefix::TreeDocument& d) {
        auto made = std::make_unique<CScoreEditor>(d.score.get(), &d.recorder, &view);
        made->SetPalette(&palette);
        return made;
    }
    // The piano fixture laid out and shown at 50 %.
    void LoadPiano() {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        RegisterNotationPainters();
        ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano"));
        editor = MakeEditor(doc);
        editor->SetZoom(50.0);
        ASSERT_TRUE(editor->SyncWithScore());
    }
    CMeasure* FirstMeasure() {
        return doc.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    }
    CVerticalEventChunk* Event(CMeasure* m, int32_t position) {
        return CreateVerticalEventWithUndo(&doc.recorder, m, position);
    }
    // A rest made in an undo step of its own, as the recorder executes only inside one.
    CRestChunk* Rest(CVerticalEventChunk* event, int code) {
        doc.recorder.Begin(0);
        CRestChunk* rest = CreateRestWithUndo(&doc.recorder, event, 0, code);
        doc.recorder.End();
        return rest;
    }

    treefix::TreeDocument doc;
    NoView view;
    CPaletteSet palette;
    std::unique_ptr<CScoreEditor> editor;
};

// Each note or rest put into an event or changed there updates the measure's events at once (the next
// event's time follows the new value), and a note's stem sorts after the downward voices when it points up.
TEST_F(ScoreEditorEdit, NotesAndRestsPutIntoAnEventUpdateTheMeasuresEvents) {
    CSystemManager* manager = MakeStaff(doc, 2);
    editor = MakeEditor(doc);
    CMeasure* m = manager->GetSystem(0)->GetMeasure(0);
    CVerticalEventChunk* first = Event(m, 0x10);
    CVerticalEventChunk* next = Event(m, 0x4000);
    CRestChunk* nextRest = Rest(next, kQuarter);
    ASSERT_NE(nextRest, nullptr);
    const int32_t quarter = nextRest->GetDuration(true);
    ASSERT_GT(quarter, 0);

    editor->AddNoteToEvent(first, kHalf, kLow, 0, false, false);
    EXPECT_EQ(next->GetEventTime(), 2 * quarter) << "after a half note";
    auto* up = dynamic_cast<CStemChunk*>(first->GetVoiceChunk(0));
    ASSERT_NE(up, nullptr);
    EXPECT_FALSE(up->IsStemDown());
    EXPECT_EQ(up->GetVoiceOrder(), 1 + 4) << "slot 0, upward";
    // A quarter on the stem: the change of value moves the next event.
    editor->ChangeStem(up, kQuarter, kLow + 1, 0, false, false);
    EXPECT_EQ(next->GetEventTime(), quarter);

    editor->AddNoteToEvent(first, kQuarter, kHigh, 0, false, false);
    CStemChunk* down = nullptr;
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (auto* s = dynamic_cast<CStemChunk*>(first->GetVoiceChunk(slot)); s && s != up)
            down = s;
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(down->IsStemDown());
    EXPECT_EQ(down->GetVoiceOrder(), 2) << "slot 1, downward";
    // The event's voices are put in order again at once: the higher voice takes the first slot.
    EXPECT_EQ(first->GetVoiceChunk(0), down);
    EXPECT_EQ(first->GetVoiceChunk(1), up);

    // In the next measure, a half rest in an event of its own, then made a quarter rest.
    CMeasure* second = manager->GetSystem(1)->GetMeasure(0);
    CVerticalEventChunk* rests = Event(second, 0x10);
    CVerticalEventChunk* last = Event(second, 0x6000);
    ASSERT_NE(Rest(last, kQuarter), nullptr);
    editor->AddRestToEvent(rests, kHalf, kLow, 0, false);
    EXPECT_EQ(last->GetEventTime(), 2 * quarter);
    auto* rest = dynamic_cast<CRestChunk*>(rests->GetVoiceChunk(0));
    ASSERT_NE(rest, nullptr);
    editor->ChangeRest(rest, kQuarter, 0, false);
    EXPECT_EQ(last->GetEventTime(), quarter);
}

// A barline at a line's end goes with the signatures of a measure before it that holds only them; a
// change of key or time in the measure after it is music and stays.
TEST_F(ScoreEditorEdit, ABarlineDeletedAtALinesEndRemovesOnlyTheSignaturesBeforeIt) {
    const struct {
        const char* name;
        bool timeBefore;       // the measure before the barline holds its own 2/4
        int32_t lastNumerator; // of the last system afterwards
        int lastKeyCount;      // flats of the last measure afterwards
    } cases[] = {
        {"the change after the barline stays", false, 3, 2},
        {"a change before the barline goes with the one after it", true, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        treefix::TreeDocument local;
        CSystemManager* m = MakeStaff(local, 4);
        std::unique_ptr<CScoreEditor> deleting = MakeEditor(local);
        if (c.timeBefore) {
            CTimeSignatureChunk* courtesy =
                m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(local.counter)));
            courtesy->Set(2, 4, true);
            courtesy->AddSystem(m->GetSystem(1), true);
        }
        // 3/4 and two flats from the third measure on.
        CTimeSignatureChunk* change =
            m->AdoptTimeSignature(std::make_unique<CTimeSignatureChunk>(TakeNextId(local.counter)));
        change->Set(3, 4, true);
        change->AddSystem(m->GetSystem(2), true);
        change->AddSystem(m->GetSystem(3), true);
        m->LinkTimeSignatures();
        CKeySignatureChunk* key =
            m->AdoptKeySignature(std::make_unique<CKeySignatureChunk>(TakeNextId(local.counter)));
        key->Set(2, CKeySignatureChunk::kFlats, true);
        key->AddMeasure(m->GetSystem(2)->GetMeasure(0));
        key->AddMeasure(m->GetSystem(3)->GetMeasure(0));
        m->LinkAllKeySignatures();
        ASSERT_EQ(m->GetSystem(1)->HasOwnTimeSignature(), c.timeBefore);
        ASSERT_TRUE(m->GetSystem(2)->HasOwnTimeSignature());

        CHitRect rect;
        rect.chunk = m->GetSystem(1)->GetEndBarline();
        rect.flags = 0x8; // the barline ends a line
        deleting->DeleteBarline(&rect);
        ASSERT_EQ(m->GetSystemCount(), 3);
        CSystem* last = m->GetSystem(2);
        ASSERT_NE(last->GetTimeSignature(), nullptr);
        EXPECT_EQ(last->GetTimeSignature()->GetNumerator(), c.lastNumerator);
        const CKeySignatureChunk* lastKey = last->GetMeasure(0)->GetKeySignature();
        EXPECT_EQ(lastKey ? lastKey->GetCount() : 0, c.lastKeyCount);
    }
}

// With hidden symbols shown and no tool, a click hides what it touches and the next one shows it again,
// for symbols that carry their own hidden flag as for notes.
TEST_F(ScoreEditorEdit, AHiddenSymbolsClickTogglesClefsDynamicsAndNotes) {
    ASSERT_NO_FATAL_FAILURE(LoadPiano());
    CMeasure* m = FirstMeasure();
    auto dynamic = std::make_unique<CDynaSymbolChunk>(TakeNextId(doc.counter), 5);
    dynamic->SetPosition(0x2000);
    CChunk* piano = dynamic.get();
    ASSERT_TRUE(m->AddChunkDirect(std::move(dynamic)));
    doc.score->GetPart(0)->Repaginate();
    ASSERT_TRUE(editor->SyncWithScore());
    CChunk* clef = nullptr;
    CChunk* stem = nullptr;
    for (const auto& c : m->Chunks()) {
        if (!clef && dynamic_cast<CClefChunk*>(c.get()))
            clef = c.get();
        if (auto* e = dynamic_cast<CVerticalEventChunk*>(c.get()); e && !stem)
            for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots && !stem; ++slot)
                stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot));
    }
    ASSERT_NE(clef, nullptr);
    ASSERT_NE(stem, nullptr);
    palette.UncheckTools(true);
    palette.SetEditMode(editmode::kHiddenSymbols, editmode::kHiddenSymbols);
    for (CChunk* chunk : {clef, piano, stem}) {
        SCOPED_TRACE(chunk->GetTag());
        ASSERT_FALSE(chunk->IsHidden());
        for (bool hidden : {true, false}) {
            editor->EnsureSynced();
            CHitRect* rect = chunk->FindHitRect(nullptr);
            ASSERT_NE(rect, nullptr);
            editor->MakeTouchedCurrent(rect);
            editor->ToggleHidden({0, 0});
            EXPECT_EQ(chunk->IsHidden(), hidden);
        }
    }
}

// A span tool's click starts a band of its own: whatever was selected before is given up.
TEST_F(ScoreEditorEdit, ASpanToolClickGivesUpTheEarlierSelection) {
    ASSERT_NO_FATAL_FAILURE(LoadPiano());
    editor->SelectAll(0, 0, 0);
    ASSERT_FALSE(editor->GetSelection()->IsEmpty());
    palette.SelectTool(tool::kLegato);
    ASSERT_TRUE(palette.IsToolChecked(tool::kLegato));
    const platform::Rect page = editor->GetPageRect(0);
    editor->InsertWithTool({page.left + 5, page.top + 5}, true);
    EXPECT_EQ(editor->GetDragState(), CScoreEditor::kDragSpan);
    ASSERT_NE(editor->GetSelection(), nullptr);
    EXPECT_TRUE(editor->GetSelection()->IsEmpty());
    CScoreObjectList list;
    doc.score->GetPart(0)->AddToList(list);
    for (CScoreObject* o : list)
        EXPECT_FALSE(o->IsSelected());
}

} // namespace
