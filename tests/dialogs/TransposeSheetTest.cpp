// The Transpose sheet: its two pages' values, enabling and key labels, its validation, and the command
// that runs it over an editor (settings stored on OK only, values clamped, one undo step).
#include "dialogs/ui/TransposeSheet.h"
#include "editing/ScoreEditor.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/UiService.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/editing/PianoEditor.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"

#include <QComboBox>
#include <gtest/gtest.h>

namespace {

using Type = CTransposeTypePage;
using Range = CTransposeRangePage;

struct Pages {
    explicit Pages(int systems = 8, bool selection = false, int staves = 2)
        : range(new Range(std::vector<std::string>(size_t(staves), "Staff"), systems, selection)),
          type(new Type(range, 0)), sheet(type, range) {}
    void Open(const CTransposeSettings& settings, int key = 0, int clef = 1) {
        type->SetValues(settings, key, clef);
        sheet.InitPages();
        range->OnInitDialog();
    }
    Range* range;
    Type* type;
    CTransposeSheet sheet;
};

CTransposeSettings OfType(int type) {
    CTransposeSettings s;
    s.type = type;
    return s;
}

// Key mode: the bar's position is minus the key; -3 shows three sharps, "A Major" and "F# Minor".
TEST(TransposeTypePage, TheScrollBarSetsTheKeyAndItsNames) {
    Pages p;
    p.Open(OfType(Type::kKey));
    EXPECT_TRUE(p.type->IsDlgButtonChecked(Type::IDC_KEY)) << "the type and the direction are apart";
    EXPECT_TRUE(p.type->IsDlgButtonChecked(Type::IDC_CLOSEST));
    EXPECT_EQ(p.type->GetDlgItemText(Type::IDC_MAJOR), "C Major");
    EXPECT_EQ(p.type->GetDlgItemText(Type::IDC_MINOR), "A Minor");
    p.type->OnScroll(Type::kThumbTrack, -3);
    EXPECT_EQ(p.type->key, 3);
    EXPECT_EQ(p.type->GetDlgItemText(Type::IDC_MAJOR), "A Major");
    EXPECT_EQ(p.type->GetDlgItemText(Type::IDC_MINOR), "F# Minor");
    // Line moves by one, pages to the middle and then the end, all inside the range.
    p.type->OnScroll(Type::kLineDown, 0);
    EXPECT_EQ(p.type->key, 2);
    p.type->OnScroll(Type::kPageUp, 0);
    EXPECT_EQ(p.type->key, 7) << "before the middle: to the minimum";
    p.type->OnScroll(Type::kLineUp, 0);
    EXPECT_EQ(p.type->key, 7) << "clamped";
    p.type->OnScroll(Type::kPageDown, 0);
    EXPECT_EQ(p.type->key, 0) << "to the middle";
    p.type->OnScroll(Type::kPageDown, 0);
    EXPECT_EQ(p.type->key, -7);
    EXPECT_EQ(p.type->GetDlgItemText(Type::IDC_MAJOR), "Cb Major");
    EXPECT_EQ(p.type->GetDlgItemText(Type::IDC_MINOR), "Ab Minor");
}

// Key mode two sharps, clef mode (the opening key again), key mode: two sharps again.
TEST(TransposeTypePage, EachModeRemembersItsChoice) {
    Pages p;
    p.Open(OfType(Type::kKey), -1, 2);
    p.type->OnScroll(Type::kThumbTrack, -2);
    p.type->OnTypeChanged(Type::kClef);
    EXPECT_EQ(p.type->key, -1) << "clef mode shows the key found at opening";
    EXPECT_EQ(p.type->clef, 2);
    p.type->OnScroll(Type::kThumbTrack, 4);
    EXPECT_EQ(p.type->clef, 4);
    EXPECT_EQ(p.range->partIndex, 1) << "clef mode starts on the editor's staff";
    p.type->OnTypeChanged(Type::kKey);
    EXPECT_EQ(p.type->key, 2);
    EXPECT_EQ(p.type->clef, 2) << "the clef at opening";
    EXPECT_EQ(p.range->partIndex, 0);
    p.type->OnTypeChanged(Type::kClef);
    EXPECT_EQ(p.type->clef, 4);
}

// What each type enables, and the Voice list only for one staff in pitch mode.
TEST(TransposeTypePage, EnablingFollowsTheTypeAndTheStaff) {
    Pages p;
    p.Open(OfType(Type::kPitch));
    const auto enabled = [](platform::Dialog* page, int id) { return page->GetDlgItem(id)->isEnabled(); };
    EXPECT_TRUE(enabled(p.type, Type::IDC_HALF_STEPS));
    EXPECT_FALSE(enabled(p.type, Type::IDC_OCTAVES));
    EXPECT_FALSE(enabled(p.type, Type::IDC_SCROLL));
    EXPECT_FALSE(enabled(p.type, Type::IDC_MOVE));
    EXPECT_FALSE(enabled(p.range, Range::IDC_VOICE)) << "all staves";
    static_cast<QComboBox*>(p.range->GetDlgItem(Range::IDC_PART))->setCurrentIndex(2);
    p.range->ReadValues();
    p.range->SetEnabling();
    EXPECT_TRUE(enabled(p.range, Range::IDC_VOICE));
    static_cast<QComboBox*>(p.range->GetDlgItem(Range::IDC_VOICE))->setCurrentIndex(3);
    p.type->OnTypeChanged(Type::kKey);
    EXPECT_FALSE(enabled(p.range, Range::IDC_VOICE));
    EXPECT_EQ(static_cast<QComboBox*>(p.range->GetDlgItem(Range::IDC_VOICE))->currentIndex(), 0);
    EXPECT_TRUE(enabled(p.type, Type::IDC_MOVE));
    EXPECT_TRUE(enabled(p.type, Type::IDC_UP)) << "the default direction moves the notes";
    p.type->CheckDlgButton(Type::IDC_MOVE, 0);
    p.type->SetEnabling();
    EXPECT_FALSE(enabled(p.type, Type::IDC_UP));
    p.type->OnTypeChanged(Type::kClef);
    EXPECT_TRUE(enabled(p.type, Type::IDC_OCTAVES));
    EXPECT_FALSE(enabled(p.type, Type::IDC_HALF_STEPS));
    p.type->CheckDlgButton(Type::IDC_SYMBOLS, 0);
    p.type->SetEnabling();
    EXPECT_FALSE(enabled(p.type, Type::IDC_ASK_CHORD));
}

// From lies in 1..systems and through in from..systems; anything else keeps the sheet open with a word.
TEST(TransposeRangePage, FromAndThroughAreChecked) {
    platform::ScriptedResponder responder;
    platform::SetUiService(&responder);
    Pages p(5);
    p.Open(OfType(Type::kKey));
    EXPECT_FALSE(p.range->GetDlgItem(Range::IDC_SELECTED)->isEnabled()) << "no selection";
    const struct {
        const char *from, *through;
        bool ok;
    } cases[] = {{"1", "5", true},  {"0", "5", false}, {"3", "2", false}, {"3", "3", true},
                 {"2", "6", false}, {"x", "2", false}, {"5", "5", true}};
    for (const auto& c : cases) {
        responder.Clear();
        p.range->SetDlgItemText(Range::IDC_FROM, c.from);
        p.range->SetDlgItemText(Range::IDC_THROUGH, c.through);
        EXPECT_EQ(p.sheet.OnOK(), c.ok) << c.from << ".." << c.through;
        EXPECT_EQ(responder.Messages().size(), c.ok ? 0u : 1u);
    }
    platform::SetUiService(nullptr);
}

// The program's preferences with their defaults.
struct ProgramPrefs : IPropertiesOwner {
    ProgramPrefs() {
        DefineProgramProperties(*this);
        // What earlier tests stored in the profile does not count.
        ResetToDefaults();
    }
};

class TransposeCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(bvtest::OpenPianoEditor(doc, view, editor)); }
    // Every notehead's sounding key, part by part, in tree order.
    std::vector<int> Keys() {
        std::vector<int> keys;
        CSystemManager* m = doc.score->GetPart(0)->GetSystemManager();
        for (int i = 0; i < m->GetSystemCount(); ++i)
            for (int k = 0; k < m->GetStaffCount(); ++k)
                for (const auto& chunk : m->GetSystem(i)->GetMeasure(k)->Chunks())
                    if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk.get()))
                        for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
                                for (const auto& head : stem->Noteheads())
                                    keys.push_back(head->GetMidiKey());
        return keys;
    }

    treefix::TreeDocument doc;
    bvtest::NoPrefsView view;
    ProgramPrefs settings;
    std::unique_ptr<CScoreEditor> editor;
};

// Pitch mode with 20 half steps typed: an octave is carried out and 12 stored; octaves -5 are stored as
// -2. The whole run is one undo step.
TEST_F(TransposeCommand, TypedValuesAreClampedCarriedOutAndStored) {
    const std::vector<int> before = Keys();
    ASSERT_FALSE(before.empty());
    const auto bytes = doc.Save();
    int systems = 0;
    const bool done = RunTransposeCommand(*editor, doc.recorder, &settings, nullptr,
                                          [&](CTransposeSheet& sheet, Type& type, Range& range) {
                                              EXPECT_EQ(range.rangeKind, Range::kEntireScore);
                                              EXPECT_EQ(range.from, 1);
                                              systems = range.through;
                                              type.OnTypeChanged(Type::kPitch);
                                              type.SetDlgItemText(Type::IDC_HALF_STEPS, "20");
                                              type.SetDlgItemText(Type::IDC_OCTAVES, "-5");
                                              return sheet.OnOK() ? platform::IDOK : platform::IDCANCEL;
                                          });
    ASSERT_TRUE(done);
    EXPECT_EQ(systems, doc.score->GetPart(0)->GetSystemCount());
    std::vector<int> want = before;
    for (int& key : want)
        key += 12;
    EXPECT_EQ(Keys(), want);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::TransposeValue(1)), 2);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::TransposeValue(3)), 12);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::TransposeValue(4)), -2);
    // The tie curves are laid out again after the undo, as the view does after every step.
    ASSERT_TRUE(doc.history.Undo());
    editor->Relayout();
    EXPECT_EQ(doc.Save(), bytes);
    EXPECT_EQ(Keys(), before);
}

// Cancel stores nothing and changes nothing.
TEST_F(TransposeCommand, CancelStoresNothing) {
    const auto bytes = doc.Save();
    settings.SetSettingInt(ProgSetting::TransposeValue(3), 5);
    const bool done = RunTransposeCommand(*editor, doc.recorder, &settings, nullptr,
                                          [](CTransposeSheet&, Type& type, Range&) {
                                              EXPECT_EQ(type.halfSteps, 5) << "loaded";
                                              type.OnTypeChanged(Type::kPitch);
                                              type.SetDlgItemText(Type::IDC_HALF_STEPS, "7");
                                              return platform::IDCANCEL;
                                          });
    EXPECT_FALSE(done);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::TransposeValue(3)), 5);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::TransposeValue(1)), 1);
    EXPECT_EQ(doc.Save(), bytes);
}

// The option bits: read from their bits, rebuilt from the flags; a strategy above 0 reads as 1.
TEST(TransposeSettings, OptionBitsRoundTrip) {
    ProgramPrefs settings;
    CTransposeSettings s;
    s.Load(&settings);
    EXPECT_TRUE(s.transposeSymbols) << "the default 4";
    EXPECT_EQ(s.type, 1);
    EXPECT_EQ(s.direction, 2);
    s.adjustStems = true;
    s.moveRests = true;
    s.transposeSymbols = false;
    s.strategy = 1;
    s.Save(&settings);
    EXPECT_EQ(settings.GetSettingInt(ProgSetting::kTransposeOptions), 2 + 16);
    settings.SetSettingInt(ProgSetting::TransposeValue(5), 7);
    CTransposeSettings again;
    again.Load(&settings);
    EXPECT_TRUE(again.adjustStems);
    EXPECT_TRUE(again.moveRests);
    EXPECT_FALSE(again.transposeSymbols);
    EXPECT_EQ(again.strategy, 1);
}

} // namespace
