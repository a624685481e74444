// The properties-mode click on the piano fixture: each kind's dialog is filled from the touched object and
// the settings, its answer is one undo step whose undo gives the score's bytes from before, and "apply to
// all" reaches every object of that kind only.
#include "editing/EditorDialogs.h"
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "editing/ToolIds.h"
#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SlurChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/TrillChunk.h"
#include "notation/TupletChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemBlock.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/editing/PianoEditor.h"
#include "undo/OperationHistory.h"
#include "undo/OperationRecorder.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The dialogs answered by the test: each records what it was filled with and answers through its hook
// (no hook: Cancel).
struct AnsweringDialogs : IScoreEditorDialogs {
    // These three dialogs are not part of what is tested here; they answer as if cancelled and do
    // not count as opened.
    bool EditTempo(CTempoValues&) override { return false; }
    bool EditExpression(std::string&) override { return false; }
    bool EditEndingMask(int&) override { return false; }
    // The values are copied before the hook runs, so `seen` holds what the editor filled in and
    // not the test's answer. An empty hook is tested first because calling an empty std::function
    // throws; it then counts as Cancel.
    template <class V> bool Answer(const std::function<bool(V&)>& hook, V& values, V& seen) {
        seen = values;
        ++opened;
        return hook && hook(values);
    }
    bool EditValueProperties(CValueProperties& v) override { return Answer(value, v, seenValue); }
    bool EditNoteProperties(CNoteProperties& v) override { return Answer(note, v, seenNote); }
    bool EditArpeggio(CArpeggioProperties& v) override { return Answer(arpeggio, v, seenArpeggio); }
    bool EditTrill(CTrillProperties& v) override { return Answer(trill, v, seenTrill); }
    bool EditBarline(CBarlineProperties& v) override { return Answer(barline, v, seenBarline); }
    bool EditKeySignature(CKeySignatureProperties& v) override { return Answer(key, v, seenKey); }
    bool EditTimeSignature(CTimeSignatureProperties& v) override { return Answer(time, v, seenTime); }
    bool EditTuplet(CTupletProperties& v) override { return Answer(tuplet, v, seenTuplet); }
    bool EditStaff(CStaffProperties& v) override { return Answer(staff, v, seenStaff); }

    // Clears the hooks alone. The count and the last seen values stay, so a test that calls this
    // has to compare `opened` with an earlier reading and not with a fixed number.
    void Reset() {
        value = nullptr;
        note = nullptr;
        arpeggio = nullptr;
        trill = nullptr;
        barline = nullptr;
        key = nullptr;
        time = nullptr;
        tuplet = nullptr;
        staff = nullptr;
    }

    int opened = 0;
    // A hook edits the values in place and returns true for OK or false for Cancel. Fields it
    // leaves alone go back to the editor as they were filled in.
    std::function<bool(CValueProperties&)> value;
    std::function<bool(CNoteProperties&)> note;
    std::function<bool(CArpeggioProperties&)> arpeggio;
    std::function<bool(CTrillProperties&)> trill;
    std::function<bool(CBarlineProperties&)> barline;
    std::function<bool(CKeySignatureProperties&)> key;
    std::function<bool(CTimeSignatureProperties&)> time;
    std::function<bool(CTupletProperties&)> tuplet;
    std::function<bool(CStaffProperties&)> staff;
    // Each opening overwrites the copy of its own kind, so after a Cancel click and an OK click it
    // shows the second opening.
    CValueProperties seenValue;
    CNoteProperties seenNote;
    CArpeggioProperties seenArpeggio;
    CTrillProperties seenTrill;
    CBarlineProperties seenBarline;
    CKeySignatureProperties seenKey;
    CTimeSignatureProperties seenTime;
    CTupletProperties seenTuplet;
    CStaffProperties seenStaff;
};

// The program's settings, as the application registers them.
struct ProgramSettings : IPropertiesOwner {
    // The settings are defined before the object becomes the program's owner, so nobody can ask
    // the owner for a setting that does not exist yet.
    ProgramSettings() {
        DefineProgramSettings(*this);
        SetProgramOwner(this);
    }
    // Takes the global pointer back while the object is still whole; otherwise it would point to a
    // destroyed owner when the next test starts.
    ~ProgramSettings() override { SetProgramOwner(nullptr); }
};

class PropertiesClick : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion inside a helper leaves that helper only. The wrapper ends SetUp as
        // well, so the lines below do not run on an editor that was never opened.
        ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor, &palette));
        palette.SetEditMode(editmode::kToolMask, editmode::kProperties);
        SetScoreEditorDialogs(&dialogs);
        // Pins the hairpin range to 50 and 105, the numbers the hairpin tests expect as the
        // dialog's defaults.
        for (uint32_t id : {ProgSetting::kCrescendoStartVelocity, ProgSetting::kCrescendoEndVelocity})
            settings.SetSettingInt(id, id == ProgSetting::kCrescendoStartVelocity ? 50 : 105);
    }
    // The dialogs are a member of the fixture but registered globally, so they are withdrawn here,
    // before the members are destroyed.
    void TearDown() override { SetScoreEditorDialogs(nullptr); }

    CPart* Part() { return doc.score->GetPart(0); }
    CMeasure* Measure(int system, int staff = 0) {
        return Part()->GetSystemManager()->GetSystem(system)->GetMeasure(staff);
    }
    // Built outside the tested steps, as the fixture's own content.
    template <class F> auto Build(F make) {
        // The recorder executes inside an open step, so each build becomes an undo step of its
        // own. A test therefore reads its undo count and its bytes after building. The result is
        // stored in a variable, which is why callers with nothing to hand back return 0.
        doc.recorder.Begin(0);
        auto made = make(&doc.recorder);
        doc.recorder.End();
        return made;
    }
    // The properties click on the chunk, as the mouse gives it after hit testing.
    void Click(CChunk* chunk) {
        // The assertions here need a void function and end just this helper, so callers wrap the
        // click in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NE(chunk, nullptr);
        // Objects built by the test get their rectangles from a fresh layout.
        Part()->Repaginate();
        // The editor has to take up the new pages before the rectangle is looked up, since a
        // rectangle found earlier would belong to the layout just replaced.
        ASSERT_TRUE(editor->SyncWithScore());
        CHitRect* rect = chunk->FindHitRect(nullptr);
        ASSERT_NE(rect, nullptr) << "no hit rectangle";
        // The touched object is set first because the properties command works on it. The dialog
        // runs inside the call below, so a test can check the answer's effect as soon as the click
        // returns.
        editor->MakeTouchedCurrent(rect);
        editor->ShowProperties({0, 0});
    }
    // The barline stands between two systems of one line, not at a line's end.
    bool InsideALine(CBarlineChunk* barline) {
        // Lays the part out first, so the flags and the row describe the present lines. A null
        // barline, a missing rectangle or a row without a block each ends as false.
        Part()->Repaginate();
        editor->SyncWithScore();
        CHitRect* rect = barline ? barline->FindHitRect(nullptr) : nullptr;
        CSystemBlock* block = rect && rect->row ? rect->row->GetBlock() : nullptr;
        // Both bits of 0xC have to be set to rule the barline out here. With 0x8 alone the masked
        // value is 0x8, the test passes, and the entries decide: the systems before and after the
        // barline must both stand in this same block.
        return block && (rect->flags & 0xC) != 0xC && barline->GetSystemAfter() &&
               block->FindEntry(barline->GetSystemBefore()) && block->FindEntry(barline->GetSystemAfter());
    }
    // The line holding the system, on any page; null when none does.
    CSystemBlock* LineOf(const CSystem* system) {
        // The search covers the pages from the first on, because a new layout can move a system to
        // another page. Callers look the line up again after each pagination and do not keep the
        // block.
        for (int p = 0; p < doc.score->GetPageCount(); ++p)
            if (CSystemBlock* block = doc.score->GetPage(p)->FindBlockOfSystem(system))
                return block;
        return nullptr;
    }
    // The first stem of the first measure's events on staff 0 that `accept` takes.
    CStemChunk* FindStem(const std::function<bool(CStemChunk&)>& accept) {
        // Goes through the systems in order on staff 0, so a later system supplies the stem when
        // the first has no match. Slots without a stem and stems without noteheads are passed over
        // before `accept` is asked, so a predicate may rely on at least one head.
        for (int s = 0; s < Part()->GetSystemCount(); ++s)
            for (const auto& chunk : Measure(s)->Chunks())
                if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk.get()))
                    for (int slot = 0; slot < 8; ++slot)
                        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
                            stem && stem->GetNoteHeadCount() > 0 && accept(*stem))
                            return stem;
        return nullptr;
    }

    // Declared first and so destroyed last: the program settings still have their owner while the
    // editor and the document are taken down. The editor likewise goes before the palette, view
    // and document it was opened with.
    ProgramSettings settings;
    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    CPaletteSet palette;
    std::unique_ptr<CScoreEditor> editor;
    AnsweringDialogs dialogs;
};

// One OK: exactly one new step, whose undo gives the bytes from before.
#define EXPECT_ONE_STEP_UNDONE(before, steps)                                                                \
    do {                                                                                                     \
        EXPECT_EQ(doc.history.GetUndoCount(), (steps) + 1);                                                  \
        ASSERT_TRUE(doc.history.Undo());                                                                     \
        /* The Undo command lays the part out again, as after any change of the music. */                    \
        Part()->Repaginate();                                                                                \
        EXPECT_EQ(doc.Save(), (before));                                                                     \
    } while (false)

// Two decrescendos and one crescendo stand in separate measures. The dialog is cancelled, then
// answered for all hairpins, then answered for one, and each OK is undone before the next, so one
// pair of saved bytes and step count serves the whole test.
TEST_F(PropertiesClick, ApplyToAllOnADecrescendoHairpinChangesTheDecrescendosOnly) {
    constexpr int kCresc = CDynamicsChunkData::kCrescendo, kDecresc = CDynamicsChunkData::kDecrescendo;
    auto* first = Build([&](COperationRecorder* r) {
        return CreateHairpinWithUndo(r, kDecresc, Measure(0), 0x0800, Measure(0), 0x3000);
    });
    auto* second = Build([&](COperationRecorder* r) {
        return CreateHairpinWithUndo(r, kDecresc, Measure(1), 0x0800, Measure(1), 0x3000);
    });
    auto* crescendo = Build([&](COperationRecorder* r) {
        return CreateHairpinWithUndo(r, kCresc, Measure(2), 0x0800, Measure(2), 0x3000);
    });
    ASSERT_TRUE(first && second && crescendo);
    // Taken after the three builds, so the hairpins belong to the state that each undo has to
    // restore.
    const auto before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();

    // Cancel changes nothing; the dialog opened on the hairpin's own values in decrescendo order.
    ASSERT_NO_FATAL_FAILURE(Click(first->GetFirstSegment()));
    EXPECT_EQ(dialogs.opened, 1);
    EXPECT_EQ(dialogs.seenValue.caption, "Hairpin Properties");
    EXPECT_EQ(dialogs.seenValue.applyAllText, "Apply this velocity range to all Hairpins?");
    EXPECT_EQ(dialogs.seenValue.firstValue, first->GetBeginVelocity());
    EXPECT_EQ(dialogs.seenValue.secondValue, first->GetEndVelocity());
    EXPECT_EQ(dialogs.seenValue.minimum, 10);
    EXPECT_EQ(dialogs.seenValue.maximum, 127);
    // A decrescendo falls, so the dialog must keep the first velocity at or above the second.
    EXPECT_TRUE(dialogs.seenValue.firstAtLeastSecond);
    EXPECT_FALSE(dialogs.seenValue.firstAtMostSecond);
    // The settings store the range in crescendo order, 50 to 105. For a decrescendo the dialog
    // shows it turned round: 105 first, then 50.
    EXPECT_EQ(dialogs.seenValue.firstDefault, 105);
    EXPECT_EQ(dialogs.seenValue.secondDefault, 50);
    EXPECT_FALSE(dialogs.seenValue.applyToAll);
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), steps);

    dialogs.value = [](CValueProperties& v) {
        v.firstValue = 100;
        v.secondValue = 40;
        v.applyToAll = true;
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(Click(first->GetFirstSegment()));
    // The untouched decrescendo follows the clicked one, while the crescendo below keeps its 50
    // and 105 although it is a hairpin too.
    for (CHairpinChunkData* d : {first, second}) {
        EXPECT_EQ(d->GetBeginVelocity(), 100);
        EXPECT_EQ(d->GetEndVelocity(), 40);
    }
    EXPECT_EQ(crescendo->GetBeginVelocity(), 50);
    EXPECT_EQ(crescendo->GetEndVelocity(), 105);
    EXPECT_ONE_STEP_UNDONE(before, steps);

    // Without apply to all only the touched hairpin changes.
    dialogs.value = [](CValueProperties& v) {
        v.firstValue = 90;
        v.secondValue = 30;
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(Click(second->GetFirstSegment()));
    EXPECT_EQ(second->GetBeginVelocity(), 90);
    // 105 is the value the undo above gave back, not the 100 applied to all before it.
    EXPECT_EQ(first->GetBeginVelocity(), 105);
    EXPECT_ONE_STEP_UNDONE(before, steps);
}

TEST_F(PropertiesClick, ADecrescendoRangeSavedAsDefaultReadsBackForBothShapes) {
    constexpr int kCresc = CDynamicsChunkData::kCrescendo, kDecresc = CDynamicsChunkData::kDecrescendo;
    auto* decrescendo = Build([&](COperationRecorder* r) {
        return CreateHairpinWithUndo(r, kDecresc, Measure(0), 0x0800, Measure(0), 0x3000);
    });
    auto* crescendo = Build([&](COperationRecorder* r) {
        return CreateHairpinWithUndo(r, kCresc, Measure(1), 0x0800, Measure(1), 0x3000);
    });
    // The range is entered as the decrescendo shows it, 100 down to 40, and also saved as the
    // default for future files.
    dialogs.value = [](CValueProperties& v) {
        v.firstValue = 100;
        v.secondValue = 40;
        v.futureFiles = true;
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(Click(decrescendo->GetFirstSegment()));
    // The saved range is turned into crescendo order: the second value, 40, becomes the start and
    // the first, 100, the end. Stored as entered, it would come up reversed for both shapes.
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::kCrescendoStartVelocity), 40);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::kCrescendoEndVelocity), 100);

    // Without a hook the next clicks are cancelled, so they read the saved defaults and change
    // neither hairpin.
    dialogs.value = nullptr;
    ASSERT_NO_FATAL_FAILURE(Click(decrescendo->GetFirstSegment()));
    EXPECT_EQ(dialogs.seenValue.firstDefault, 100);
    EXPECT_EQ(dialogs.seenValue.secondDefault, 40);
    ASSERT_NO_FATAL_FAILURE(Click(crescendo->GetFirstSegment()));
    EXPECT_EQ(dialogs.seenValue.firstDefault, 40);
    EXPECT_EQ(dialogs.seenValue.secondDefault, 100);
    EXPECT_TRUE(dialogs.seenValue.firstAtMostSecond);

    // Reset Defaults puts the factory range back for both shapes.
    dialogs.value = [](CValueProperties& v) {
        v.resetPressed = true;
        return true;
    };
    // Reset is pressed from the crescendo although the range was saved from the decrescendo; both
    // shapes share the one stored pair.
    ASSERT_NO_FATAL_FAILURE(Click(crescendo->GetFirstSegment()));
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::kCrescendoStartVelocity), 50);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::kCrescendoEndVelocity), 105);
}

// Runs every kind of symbol through the same round: Cancel, OK, check, undo. The objects a case
// needs are built or found up front, so they are part of the state each undo returns to.
TEST_F(PropertiesClick, SymbolDialogsAreFilledFromTheObjectAndApplyAsOneStep) {
    auto* trill = Build([&](COperationRecorder* r) {
        return CreateTrillWithUndo(r, Measure(0), 0x0800, Measure(0), 0x3000);
    });
    auto* tuplet = Build([&](COperationRecorder* r) {
        return CreateTupletWithUndo(r, Measure(1), 0x0800, Measure(1), 0x3000);
    });
    // The arpeggio is put on an event whose stem carries more than one notehead.
    CStemChunk* chord = FindStem([](CStemChunk& s) { return s.GetNoteHeadCount() > 1; });
    ASSERT_NE(chord, nullptr);
    auto* arpeggio = Build([&](COperationRecorder* r) {
        return CreateArpeggioWithUndo(*r, chord->GetVerticalEvent(), CArpeggioChunk::kRolledUp);
    });
    CKeySignatureChunk* key = nullptr;
    // Takes the first key signature that a measure of staff 0 holds as its own, in system order.
    for (int s = 0; s < Part()->GetSystemCount() && !key; ++s)
        key = Measure(s)->GetOwnKeySignature();
    CTimeSignatureChunk* time = Measure(0)->GetSystemTimeSignature();
    CBarlineChunk* barline = Part()->GetSystemManager()->GetSystem(0)->GetEndBarline();
    ASSERT_TRUE(trill && tuplet && arpeggio && key && time && barline);
    // Kept aside because the time signature's check runs after the answer has made the numerator
    // 6, while the dialog must have been filled with the old one.
    const int32_t timeNumerator = time->GetNumerator();
    // The barline may split its line when the systems on both sides share it.
    const bool barlineInsideALine = InsideALine(barline);

    // `target` is asked anew for each click, so no segment pointer is kept across the layouts in
    // between. `answer` installs the hook after the Cancel round, and `check` runs between the OK
    // and its undo.
    struct Case {
        const char* name;
        std::function<CChunk*()> target;
        std::function<void()> answer;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"trill", [&] { return trill->GetFirstSegment(); },
         [&] {
             dialogs.trill = [](CTrillProperties& v) {
                 v.level = 9;
                 return true;
             };
         },
         [&] {
             EXPECT_EQ(dialogs.seenTrill.level, CTrillChunkData::kDefaultLevel);
             EXPECT_EQ(trill->GetTrillLevel(), 9);
         }},
        {"tuplet", [&] { return tuplet->GetFirstSegment(); },
         [&] {
             dialogs.tuplet = [](CTupletProperties& v) {
                 v.notes = 5;
                 v.normal = 4;
                 v.hideNumber = false;
                 return true;
             };
         },
         [&] {
             // These are the values of the second opening. They still show the untouched 3 in the
             // space of 2, because the Cancel before it changed nothing.
             EXPECT_EQ(dialogs.seenTuplet.notes, 3);
             EXPECT_EQ(dialogs.seenTuplet.normal, 2);
             EXPECT_TRUE(dialogs.seenTuplet.hideNumber);
             EXPECT_EQ(tuplet->GetActual(), 5);
             EXPECT_EQ(tuplet->GetNormal(), 4);
             // With the number not hidden the label gives both counts, "5:4". The next case hides
             // it, and the label is the first count alone.
             EXPECT_EQ(tuplet->GetLabel(), "5:4");
         }},
        {"tuplet counts below 1", [&] { return tuplet->GetFirstSegment(); },
         [&] {
             dialogs.tuplet = [](CTupletProperties& v) {
                 // Neither 0 nor a negative count can stand in a tuplet ratio; both are raised to
                 // 1.
                 v.notes = 0;
                 v.normal = -3;
                 v.hideNumber = true;
                 return true;
             };
         },
         [&] {
             EXPECT_EQ(tuplet->GetActual(), 1);
             EXPECT_EQ(tuplet->GetNormal(), 1);
             EXPECT_EQ(tuplet->GetLabel(), "1");
         }},
        {"arpeggio", [&] { return arpeggio; },
         [&] {
             dialogs.arpeggio = [](CArpeggioProperties& v) {
                 v.level = 4;
                 return true;
             };
         },
         [&] {
             EXPECT_EQ(dialogs.seenArpeggio.level, 1);
             // The dialog's level and the stored style are different scales: level 4 is stored as
             // 128.
             EXPECT_EQ(arpeggio->GetStyle(), 128);
         }},
        {"key signature, no accidentals", [&] { return key; },
         [&] {
             dialogs.key = [](CKeySignatureProperties& v) {
                 // The list runs from seven flats at index 0 to no accidentals at index 7. An
                 // empty signature counts as sharps with a count of 0. `noCourtesy` is the reverse
                 // of the stored flag, so true ends as false in GetShowChangeAtEnd.
                 v.index = 7;
                 v.noCourtesy = true;
                 return true;
             };
         },
         [&] {
             EXPECT_EQ(key->GetCount(), 0);
             EXPECT_EQ(key->GetKind(), CKeySignatureChunk::kSharps);
             EXPECT_FALSE(key->GetShowChangeAtEnd());
         }},
        {"key signature, seven flats", [&] { return key; },
         [&] {
             dialogs.key = [](CKeySignatureProperties& v) {
                 // The previous case has been undone, so this starts from the fixture's own key
                 // and not from the empty one.
                 v.index = 0;
                 return true;
             };
         },
         [&] {
             EXPECT_EQ(key->GetCount(), 7);
             EXPECT_EQ(key->GetKind(), CKeySignatureChunk::kFlats);
         }},
        {"time signature", [&] { return time; },
         [&] {
             dialogs.time = [](CTimeSignatureProperties& v) {
                 v.numerator = 6;
                 v.denominator = 8;
                 return true;
             };
         },
         [&] {
             EXPECT_EQ(dialogs.seenTime.numerator, timeNumerator);
             EXPECT_EQ(time->GetNumerator(), 6);
             EXPECT_EQ(time->GetDenominator(), 8);
         }},
        {"barline", [&] { return barline; },
         [&] {
             dialogs.barline = [](CBarlineProperties& v) {
                 // The three answers land in different places: the page layout choice 2 becomes
                 // the barline's break mode, the invisibility a parameter of the barline, and the
                 // playback choice 1 a value of 0 on the system before it.
                 v.pageLayout = 2;
                 v.invisible = true;
                 v.playback = 1;
                 return true;
             };
         },
         [&] {
             EXPECT_FALSE(dialogs.seenBarline.enableRepeat);
             // Splitting is offered just when the barline stands inside a line, which depends on
             // the fixture's layout; the expected value was therefore computed before the loop.
             EXPECT_EQ(dialogs.seenBarline.enableSplit, barlineInsideALine);
             EXPECT_EQ(barline->GetBreakMode(), CBarlineChunk::kBreakNever);
             EXPECT_NE(barline->GetParam(CBarlineChunk::kParamHidden), 0);
             EXPECT_EQ(barline->GetSystemBefore()->GetFavSysParam(CSystem::kPlaybackFlagParam), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read afresh for each case, so a difference is blamed on the case that made it.
        const auto before = doc.Save();
        const int32_t steps = doc.history.GetUndoCount();
        // Cancel first: nothing changes.
        const int opened = dialogs.opened;
        ASSERT_NO_FATAL_FAILURE(Click(c.target()));
        EXPECT_EQ(dialogs.opened, opened + 1);
        // Equal bytes also show that the layout each click performs leaves nothing in the saved
        // score.
        EXPECT_EQ(doc.Save(), before);
        c.answer();
        ASSERT_NO_FATAL_FAILURE(Click(c.target()));
        c.check();
        // Comes after the check, since it undoes the step and the new values are gone afterwards.
        EXPECT_ONE_STEP_UNDONE(before, steps);
        // Without this the first tuplet case's hook would still answer the next case's Cancel
        // click, and that click would change the score.
        dialogs.Reset();
    }
}

TEST_F(PropertiesClick, ANoteTakesItsHeadShapeDurationAndAccentAmount) {
    // Asks for an undotted stem with a value code of 3 or more.
    CStemChunk* stem = FindStem([](CStemChunk& s) { return s.GetNoteValue() >= 3 && s.GetDots() == 0; });
    ASSERT_NE(stem, nullptr);
    // This is a copy of the stem's marks. Changing it does nothing to the score until it is handed
    // back through the recorder below.
    CArticulationRecord marks = stem->GetArticulations();
    marks.Set(CArticulationRecord::kAccent, 1);
    marks.Set(CArticulationRecord::kAccentStrength, 30);
    Build([&](COperationRecorder* r) {
        stem->SetArticulationsWithUndo(r, marks);
        return 0;
    });
    // The click goes to the notehead, yet the dialog covers the head and its stem together, as the
    // checks on both show.
    CNoteChunk* head = stem->GetNoteHeadAt(0);
    const auto before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();
    // Three fields with three destinations: the shape goes to the notehead, the amount and the
    // accidental to the stem's articulations. The duration is left alone, so comparing the
    // dialog's duration with the stem after the OK is still valid.
    dialogs.note = [](CNoteProperties& v) {
        v.headShape = 5;
        v.amount[CNoteProperties::kAccents] = 60;
        v.upperAccidental = 2;
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(Click(head));
    const CNoteProperties& seen = dialogs.seenNote;
    EXPECT_TRUE(seen.hasNotehead);
    EXPECT_TRUE(seen.hasStem);
    // The dialog's duration list counts from 0 and the stem's value codes from 1, so a stem of
    // code 4 opens at index 3.
    EXPECT_EQ(seen.durationIndex, stem->GetNoteValue() - 1);
    EXPECT_EQ(seen.stemValueCode, stem->GetNoteValue());
    EXPECT_EQ(seen.articulations[CArticulationRecord::kAccentStrength], 30);
    EXPECT_EQ(head->GetHeadShape(), 5);
    EXPECT_EQ(stem->GetArticulations().Get(CArticulationRecord::kAccentStrength), 60);
    // The chosen accidental 2 is stored four bits higher, 2 << 4 = 0x20.
    EXPECT_EQ(stem->GetArticulations().Get(CArticulationRecord::kOrnamentAccidental1), 0x20);
    EXPECT_ONE_STEP_UNDONE(before, steps);
}

// "Split systems" on a barline inside a line: the system after the barline begins a line of its own, as
// one step whose undo gives the bytes back; a barline that ends a line cannot split it.
TEST_F(PropertiesClick, ABarlineInsideALineSplitsTheLineThereAsOneStep) {
    CBarlineChunk* inside = nullptr;
    CBarlineChunk* atEnd = nullptr;
    // Stops before the last system, whose end barline has no system after it to start a new line.
    for (int s = 0; s + 1 < Part()->GetSystemCount(); ++s) {
        CBarlineChunk* b = Part()->GetSystemManager()->GetSystem(s)->GetEndBarline();
        if (!b)
            continue;
        // The first barline of each sort is kept, and the loop goes on until the systems run out
        // so that both can be found.
        if (InsideALine(b))
            inside = inside ? inside : b;
        else
            atEnd = atEnd ? atEnd : b;
    }
    ASSERT_NE(inside, nullptr);
    CSystem* after = inside->GetSystemAfter();
    ASSERT_NE(LineOf(after), nullptr);
    // If the system already began its line, the split would have nothing to show.
    ASSERT_NE(LineOf(after)->GetFirstSystem(), after);
    const auto before = doc.Save();
    const int32_t steps = doc.history.GetUndoCount();
    dialogs.barline = [](CBarlineProperties& v) {
        v.splitSystems = true;
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(Click(inside));
    EXPECT_TRUE(dialogs.seenBarline.enableSplit);
    // The answer changes the music's data; the lines follow at the next layout, so they are looked
    // up again afterwards.
    Part()->Repaginate();
    ASSERT_NE(LineOf(after), nullptr);
    EXPECT_EQ(LineOf(after)->GetFirstSystem(), after);
    ASSERT_NE(LineOf(inside->GetSystemBefore()), nullptr);
    // The other half of the split: the system before the barline now ends its line.
    EXPECT_EQ(LineOf(inside->GetSystemBefore())->GetLastSystem(), inside->GetSystemBefore());
    EXPECT_ONE_STEP_UNDONE(before, steps);
    // Such a barline need not exist, as in a score laid out on one line. Just the filled-in flag
    // is checked here, since the hook still answers with a split.
    if (atEnd) {
        ASSERT_NO_FATAL_FAILURE(Click(atEnd));
        EXPECT_FALSE(dialogs.seenBarline.enableSplit);
    }
}

// A properties click on a staff's name beside the first line, where the page draws it (the click's hit
// test touches nothing there): the staff dialog, filled with the staff's name; "Set number of measures"
// over the entire part puts that many systems on every line, and "Apply current line spacing" gives every
// staff the clicked row's spacing; each OK one step undone to the bytes.
TEST_F(PropertiesClick, AClickOnAStaffNameRunsTheStaffDialogAsOneStep) {
    Part()->Repaginate();
    ASSERT_TRUE(editor->SyncWithScore());
    // The point a little inside the start of the staff's name as the first page draws it, at the height
    // of the staff's name area.
    const auto nameOf = [&](int staff) {
        // Finds the click point by drawing: the first page goes into a recording context, the
        // line's label records give the staff's area, and the recorded text calls give the place
        // where the name really starts.
        const CStaff* wanted = Part()->GetSystemManager()->GetStaff(staff);
        CSystemBlock* line = doc.score->GetPage(0)->Blocks().front().get();
        platform::RecordingDeviceContext drawn;
        // Using the editor's own context and page rectangle puts the recorded text in the same
        // coordinates that EditStaffAt takes.
        CScoreDrawContext& context = editor->DrawContext();
        const platform::Rect page = editor->GetPageRect(0);
        context.BeginDraw(&drawn, false);
        doc.score->DrawPages(context, nullptr, CDeviceRect{page.left, page.top, page.right, page.bottom});
        context.EndDraw();
        for (int32_t index : line->StaffLabels()) {
            const CStaffLabelRecord& r = line->GetLabelPool()->Get(index);
            if (r.staff != wanted)
                continue;
            // The name beside its staff, not a header text of the same words.
            const int32_t height = r.bottom - r.top;
            // Args 0 and 1 are the text's position. It must lie between one area height above the
            // top and the bottom: for an area from 100 to 140, a y between 60 and 140. The x is
            // moved 2 inward, and the returned y is the middle, here 120.
            for (const platform::RecordedCall& c : drawn.CallsOf("TextOut"))
                if (!wanted->GetName().empty() && c.text == wanted->GetName() && c.args[0] + 2 < r.right &&
                    c.args[1] > r.top - height && c.args[1] < r.bottom)
                    return platform::Point{c.args[0] + 2, (r.top + r.bottom) / 2};
        }
        // Reports the failure without ending the lambda, which still has to return a point.
        ADD_FAILURE() << "no name drawn for staff " << staff;
        return platform::Point{-1, -1};
    };
    const platform::Point second = nameOf(1);
    // Cancel changes nothing.
    auto before = doc.Save();
    int32_t steps = doc.history.GetUndoCount();
    // The result says that a staff's name was hit, not that anything changed: it is true here
    // although the dialog is cancelled.
    EXPECT_TRUE(editor->EditStaffAt(second));
    EXPECT_EQ(dialogs.opened, 1);
    EXPECT_EQ(dialogs.seenStaff.partName, Part()->GetSystemManager()->GetStaff(1)->GetName());
    EXPECT_TRUE(dialogs.seenStaff.enableSpacing);
    EXPECT_EQ(dialogs.seenStaff.showStaff, 1) << "a staff with a row in the line opens at Show Staff";
    EXPECT_EQ(doc.Save(), before);
    EXPECT_EQ(doc.history.GetUndoCount(), steps);

    dialogs.staff = [](CStaffProperties& v) {
        v.setMeasures = true;
        v.measures = 2;
        v.applyTo = 1;
        return true;
    };
    // The point is looked up again instead of reusing `second`, so it matches the present layout.
    EXPECT_TRUE(editor->EditStaffAt(nameOf(1)));
    Part()->Repaginate();
    int lines = 0;
    for (int p = 0; p < doc.score->GetPageCount(); ++p)
        for (const auto& line : doc.score->GetPage(p)->Blocks()) {
            ++lines;
            // The line with the score's last system is exempt, as an odd number of systems leaves
            // one over for it.
            if (line->GetLastSystem() !=
                Part()->GetSystemManager()->GetSystem(Part()->GetSystemCount() - 1)) {
                EXPECT_EQ(line->Entries().size(), 2u) << "line " << lines;
            }
        }
    // Rounds up: 7 systems give 4 lines, the last with one system, and 8 give 4 full ones.
    EXPECT_EQ(lines, (Part()->GetSystemCount() + 1) / 2);
    // Read while the step is still the current one, before the undo below takes it back.
    EXPECT_EQ(doc.history.GetCurrent()->captionId, 44151);
    EXPECT_ONE_STEP_UNDONE(before, steps);

    // The second staff's spacing, given to every staff of the part.
    ASSERT_TRUE(editor->SyncWithScore());
    CMeasure* source = Measure(0, 1);
    Build([&](COperationRecorder* r) {
        // Moves one parameter of the second staff by 500, so the clicked row differs from the
        // others and a spacing that was not copied would show up.
        source->ChangeParamWithUndo(*r, 0, source->GetParam(0) + 500);
        return 0;
    });
    Part()->Repaginate();
    ASSERT_TRUE(editor->SyncWithScore());
    // The changed spacing is a step of its own, so the bytes and the count are taken again after
    // it.
    before = doc.Save();
    steps = doc.history.GetUndoCount();
    dialogs.staff = [](CStaffProperties& v) {
        v.applySpacing = true;
        v.applyTo = 0;
        return true;
    };
    EXPECT_TRUE(editor->EditStaffAt(nameOf(1)));
    // Compares the first four parameters of both staves in all systems with the clicked measure;
    // number 0 is the one raised by 500.
    for (int s = 0; s < Part()->GetSystemCount(); ++s)
        for (int k = 0; k < 2; ++k)
            for (int n : {0, 1, 2, 3})
                EXPECT_EQ(Measure(s, k)->GetParam(n), source->GetParam(n)) << s << " " << k << " " << n;
    EXPECT_ONE_STEP_UNDONE(before, steps);
}

// A properties click where no name and no object stands opens nothing.
TEST_F(PropertiesClick, AClickBesideTheNamesOpensNothing) {
    Part()->Repaginate();
    ASSERT_TRUE(editor->SyncWithScore());
    // A point far off the page hits no name, so the call returns false and leaves the dialog count
    // at 0.
    EXPECT_FALSE(editor->EditStaffAt({-5000, -5000}));
    EXPECT_EQ(dialogs.opened, 0);
}

} // namespace
