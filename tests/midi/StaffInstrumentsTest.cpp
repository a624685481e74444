// The staves' voice instruments: made on first use with the settings the staff stores, linked both ways,
// held by the document's instrument set, or by their staff until a set takes them.
#include "tests/support/VoiceSettings.h"
#include "tests/undo/FakeDocument.h"

#include "midi/MidiInstrument.h"
#include "midi/MidiInstrumentHost.h"
#include "midi/StaffInstruments.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using bvtest::FakeDocument;

struct ScoreWithSet {
    FakeDocument doc;
    CMidiInstrumentSet set{&doc};
    std::unique_ptr<CScore> score = std::make_unique<CScore>();
    CStaff* staff = nullptr;
    explicit ScoreWithSet(bool withDocument) {
        RegisterStaffInstruments();
        doc.midi.SetOwnInstrumentSet(&set);
        score->SetDocument(withDocument ? &doc : nullptr);
        doc.idCounter = 10;
        CPart* part = score->InsertNewPart(0, 1, {2, 3, 4, 5, 6});
        staff = part->GetSystemManager()->GetStaff(0);
    }
    ~ScoreWithSet() {
        score.reset();
        doc.midi.SetOwnInstrumentSet(nullptr);
    }
    ScoreWithSet(const ScoreWithSet&) = delete;
    ScoreWithSet& operator=(const ScoreWithSet&) = delete;
};

TEST(StaffInstruments, AVoicePlaysWithTheSettingsItsStaffStores) {
    ScoreWithSet s(true);
    const CStaffVoiceInstrument stored = s.staff->VoiceInstrument(1) = bvtest::DistinctVoiceSettings();
    CMidiInstrument* made = s.staff->GetVoiceInstrument(1, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(s.staff->GetVoiceInstrument(1, nullptr), made);
    EXPECT_TRUE(s.set.Contains(made));
    EXPECT_EQ(s.doc.midi.FindVoiceInstrument(s.staff->GetId(), 1), made);
    EXPECT_EQ(made->GetPort(), stored.port);
    EXPECT_EQ(made->GetChannel(), stored.channel);
    EXPECT_TRUE(made->IsChannelLocked());
    EXPECT_EQ(made->GetOwnTransposition(), stored.transposition);
    EXPECT_EQ(made->GetOwnProgram(), stored.program);
    EXPECT_EQ(made->GetVolume(), stored.volume);
    EXPECT_EQ(made->GetPan(), stored.pan);
    int32_t voice = -1;
    ASSERT_NE(made->GetStaff(&voice), nullptr);
    EXPECT_EQ(voice, 1);
    EXPECT_EQ(made->GetStaff()->GetInstrumentStaffName(), s.staff->GetName());
    EXPECT_EQ(made->GetStaff()->GetLinkedVoiceInstrument(1), made);
    // A voice that follows its template keeps 255 and plays the template's program through its staff.
    CMidiInstrument* plain = s.staff->GetVoiceInstrument(0, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->HasOwnProgram());
    TInstrumentTemplateValues values;
    ASSERT_TRUE(plain->GetStaff()->GetTemplateValues(values));
    EXPECT_EQ(plain->GetProgram(), values.program);

    // A program the score sets reaches the instrument; the set dropping it clears the staff's link.
    s.staff->SetVoiceProgramDirect(1, 12);
    EXPECT_EQ(made->GetOwnProgram(), 12);
    s.set.DeleteInstrument(made);
    EXPECT_EQ(s.staff->GetLinkedVoiceInstrument(1), nullptr);
    // The staff goes first: its instrument stays in the set, without a staff.
    s.score.reset();
    ASSERT_TRUE(s.set.Contains(plain));
    EXPECT_EQ(plain->GetStaff(), nullptr);
}

TEST(StaffInstruments, AStaffHoldsItsFreeInstrumentsUntilItsDocumentsSetTakesThem) {
    ScoreWithSet s(false);
    CMidiInstrument* free = s.staff->GetVoiceInstrument(2, nullptr);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->GetSet(), nullptr);
    s.score->SetDocument(&s.doc);
    s.staff->RegisterVoiceInstruments();
    EXPECT_TRUE(s.set.Contains(free));
    EXPECT_EQ(s.staff->GetLinkedVoiceInstrument(2), free);

    // One never registered goes with its staff (the sanitizer build would report a leak otherwise).
    ScoreWithSet other(false);
    ASSERT_NE(other.staff->GetVoiceInstrument(0, nullptr), nullptr);
    other.score.reset();
    EXPECT_EQ(other.set.GetCount(), 0);
}

} // namespace
