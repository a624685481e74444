// The task window's buttons and descriptions, and the About box with its statistics and credits.
#include "app/ui/AboutDlg.h"
#include "app/ui/AppMenus.h"
#include "app/ui/TaskDlg.h"
#include "interchange/musicxml/MusicXmlExport.h"
#include "platform/CommandIds.h"
#include "platform/ui/Sound.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "tests/support/TestEnv.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using app::CTaskDlg;

// Stands in as the program's settings for as long as it lives. Create it before any dialog that
// reads them, so that it is also destroyed after that dialog.
class ProgramSettings : public IPropertiesOwner {
public:
    // Becomes the program owner only after its preferences and settings are defined, so nobody who
    // asks for the owner finds a half-filled one.
    ProgramSettings() {
        previous_ = GetProgramOwner();
        DefineProgramPreferences(*this);
        DefineProgramSettings(*this);
        SetProgramOwner(this);
    }
    // Puts back the owner found at construction. Nested instances must therefore end in reverse
    // order, as local variables do.
    ~ProgramSettings() override { SetProgramOwner(previous_); }

private:
    IPropertiesOwner* previous_;
};

TEST(TaskWindow, ShowsItsButtonsAndHidesRecentScoreWithoutOne) {
    ProgramSettings settings;
    settings.SetSettingString(ProgSetting::kLastScorePath, "");
    CTaskDlg dialog(nullptr, {});
    EXPECT_EQ(CTaskDlg::OpenWindow(), &dialog);
    int shown = 0;
    // The ids 100 to 107 make eight buttons; with 100 and 106 hidden, six remain. The dialog
    // itself is never shown here, so isVisible would be false for all of them, while isHidden
    // tells which ones were hidden on purpose.
    for (int id = 100; id < 108; ++id)
        if (!dialog.Button(id)->isHidden())
            ++shown;
    EXPECT_EQ(shown, 6);
    EXPECT_TRUE(dialog.Button(100)->isHidden());
    EXPECT_TRUE(dialog.Button(106)->isHidden());
    EXPECT_TRUE(dialog.GetDlgItem(2110)->isHidden());

    settings.SetSettingString(ProgSetting::kLastScorePath, "/music/song.zaz");
    // A new window is built after the setting has changed; the test does not expect the earlier
    // one to follow.
    CTaskDlg withRecent(nullptr, {});
    EXPECT_FALSE(withRecent.Button(100)->isHidden());
    // The second argument tells leaving from entering: false puts up the button's description,
    // true takes it away.
    withRecent.OnHover(100, false);
    EXPECT_EQ(withRecent.Description(), "Open Recent Score\n/music/song.zaz");
    // Straight to another button: its description at once; leaving the old one changes nothing.
    withRecent.OnHover(104, false);
    EXPECT_EQ(withRecent.Description(), "New Score");
    withRecent.OnHover(100, true);
    EXPECT_EQ(withRecent.Description(), "New Score");
    // Only leaving the button whose description is showing clears the text, so a late leave from
    // button 100 could not wipe out that of 104.
    withRecent.OnHover(104, true);
    EXPECT_EQ(withRecent.Description(), "");
    settings.SetSettingString(ProgSetting::kLastScorePath, "");
}

TEST(TaskWindow, EachButtonPostsItsCommandAndCloses) {
    ProgramSettings settings;
    // Button 106 is absent from the table because it posts nothing; it is tested separately below.
    const std::pair<int, unsigned> expected[] = {{100, app::ID_TASK_RECENT_SCORE},
                                                 {101, app::ID_OPEN_FILE},
                                                 {102, 32867u},
                                                 {103, 32863u},
                                                 {104, platform::ids::ID_FILE_NEW},
                                                 {105, app::ID_TASK_MIDI_TO_ZAZ},
                                                 {107, app::ID_TASK_IMAGE_EDITOR}};
    for (const auto& [id, command] : expected) {
        std::vector<unsigned> posted;
        // Each button needs a dialog of its own, since pressing one closes the window. The list is
        // declared first, so it outlives the callback that refers to it.
        CTaskDlg dialog(nullptr, [&](unsigned c) { posted.push_back(c); });
        dialog.show();
        dialog.OnButton(id);
        EXPECT_EQ(posted, std::vector<unsigned>{command}) << id;
        EXPECT_FALSE(dialog.isVisible());
        // The dialog object still exists at this point: closing it, not destroying it, is what
        // clears OpenWindow.
        EXPECT_EQ(CTaskDlg::OpenWindow(), nullptr);
    }
    // MIDI Record does nothing; CloseTaskWindow closes an open window.
    std::vector<unsigned> posted;
    CTaskDlg dialog(nullptr, [&](unsigned c) { posted.push_back(c); });
    dialog.show();
    dialog.OnButton(106);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(dialog.isVisible());
    app::CloseTaskWindow();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(CTaskDlg::OpenWindow(), nullptr);
}

TEST(AboutBox, NamesTheProgramAndTheLicencesOfWhatItShips) {
    const std::string licences = app::CAboutDlg::LicenceText();
    for (const char* part : {"Open Font License", "FluidSynth", "SoundFont", "Qt"})
        EXPECT_NE(licences.find(part), std::string::npos) << part;
    // The one version of the build, as the files the program writes name it.
    EXPECT_EQ("Brevisto " + app::CAboutDlg::VersionText().substr(8), CMusicXmlExport::kSoftware);
    EXPECT_NE(app::CAboutDlg::VersionText(), "Version 0.0.0");
}

TEST(AboutBox, StartUpFormClosesItselfAndStatisticsExpand) {
    ProgramSettings settings;
    app::CAboutDlg startUp(true);
    // The start-up form closes itself by a timer. A timer id of 0 means that none is running, as
    // in the form opened from the menu.
    EXPECT_NE(startUp.TimerId(), 0);
    // Collapsed before it is ever shown, the box still holds both pictures and its button.
    EXPECT_GT(startUp.height(), 90 + 40);
    app::CAboutDlg fromMenu(false);
    EXPECT_EQ(fromMenu.TimerId(), 0);
    EXPECT_FALSE(fromMenu.IsExpanded());
    const int collapsed = fromMenu.height();
    // A double click with Shift and Ctrl held toggles the statistics: this one opens them, and the
    // same click further down closes them again.
    fromMenu.OnDoubleClick(QPoint(-5, -5), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(fromMenu.IsExpanded());
    EXPECT_GT(fromMenu.height(), collapsed);
    const std::string stats =
        static_cast<QPlainTextEdit*>(fromMenu.GetDlgItem(app::CAboutDlg::IDC_STATISTICS))
            ->toPlainText()
            .toStdString();
    EXPECT_NE(stats.find("Total running time:\t"), std::string::npos);
    fromMenu.OnDoubleClick(QPoint(-5, -5), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(fromMenu.IsExpanded());
}

// A sound card that counts what it is asked, and refuses the first plays when told to.
struct CountingCard {
    int plays = 0, stops = 0, refusals = 0;
    CountingCard() {
        // A play succeeds once the count exceeds refusals. With refusals at 1, the first play
        // gives 1 > 1 and is refused, and the second gives 2 > 1 and is accepted.
        platform::SetSoundDevice(
            {[this](const platform::Wave&) { return ++plays > refusals; }, [this] { ++stops; }});
    }
    // Both callbacks hold a pointer to this object, so the device must be replaced before it goes.
    ~CountingCard() { platform::SetSoundDevice({}); }
};

TEST(AboutBox, PlaysItsSoundOnceMoreWhenTheCardRefusesAndStopsItOnClosing) {
    ProgramSettings settings;
    for (int refusals : {0, 1, 2}) {
        // Declared before the box, so the card is still in place while the box is destroyed.
        CountingCard card;
        card.refusals = refusals;
        app::CAboutDlg box(false);
        // A second refusal is the last try: the box opens silently.
        EXPECT_EQ(card.plays, refusals == 0 ? 1 : 2) << refusals;
        // Taken after opening, so that only the stop caused by closing is counted.
        const int stops = card.stops;
        // Uses reject for one round and accept for the others, because both ways of closing must
        // stop the sound.
        if (refusals == 1)
            box.reject();
        else
            box.accept();
        EXPECT_EQ(card.stops, stops + 1) << refusals;
        EXPECT_EQ(box.result(), refusals == 1 ? QDialog::Rejected : QDialog::Accepted);
    }
}

TEST(Sound, TheAboutChimeIsAWaveAndDamagedWavesAreRefused) {
    const std::vector<unsigned char>& chime = app::CAboutDlg::SoundResource();
    const std::optional<platform::Wave> wave = platform::ParseWave(chime);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->channels, 1);
    EXPECT_EQ(wave->sampleRate, 22050);
    // 11025 frames at 22050 per second make half a second.
    EXPECT_EQ(wave->Frames(), 11025);
    EXPECT_GT(*std::max_element(wave->samples.begin(), wave->samples.end()), 0.1f);
    // An 8-bit stereo wave reads as its samples.
    std::vector<unsigned char> eightBit = platform::MakeWave({8000, 2, {0, 0}});
    eightBit[32] = 2; // block align
    eightBit[34] = 8; // bits per sample
    eightBit[40] = 2; // data bytes
    eightBit[44] = 255;
    eightBit[45] = 0;
    eightBit.resize(46);
    const std::optional<platform::Wave> eight = platform::ParseWave(eightBit);
    ASSERT_TRUE(eight);
    // 8-bit samples are unsigned with silence at 128: 255 gives (255 - 128) / 128 = 127/128, and 0
    // gives -1.
    EXPECT_EQ(eight->samples, (std::vector<float>{127.0f / 128.0f, -1.0f}));

    struct Damage {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> apply;
    };
    // The indexes follow the 44-byte header: 20 is the format tag, where 3 means float, 22 the
    // channels, 32 the block size and 34 the bits per sample. Byte 19 is the high byte of the
    // format chunk's length, so 0x7F there claims about two billion bytes. Byte 36 begins the name
    // "data".
    const Damage damages[] = {
        {"cut inside the samples", [](auto& w) { w.resize(w.size() - 1); }},
        {"cut inside the header", [](auto& w) { w.resize(30); }},
        {"not RIFF", [](auto& w) { w[0] = 'X'; }},
        {"float samples", [](auto& w) { w[20] = 3; }},
        {"three channels", [](auto& w) { w[22] = 3; }},
        {"12-bit samples", [](auto& w) { w[34] = 12; }},
        {"a block that is not a frame", [](auto& w) { w[32] = 4; }},
        {"a chunk longer than the file", [](auto& w) { w[19] = 0x7F; }},
        {"no sample chunk", [](auto& w) { w[36] = 'x'; }},
    };
    for (const Damage& damage : damages) {
        // Every case damages a fresh copy, so the faults do not add up and each refusal has one
        // cause.
        std::vector<unsigned char> bytes = chime;
        damage.apply(bytes);
        EXPECT_FALSE(platform::ParseWave(bytes)) << damage.what;
        EXPECT_FALSE(platform::PlaySoundAsync(bytes)) << damage.what;
    }
}

TEST(AboutBox, CreditsNeedSixOksWithTheirCaptions) {
    app::CCreditsDlg credits;
    EXPECT_NE(credits.Text().find("Brevisto"), std::string::npos);
    // Scrambling twice gives back the text, line break included, so the same function both hides
    // and restores it.
    EXPECT_EQ(app::CCreditsDlg::Scramble(app::CCreditsDlg::Scramble("a\nb")), "a\nb");
    credits.show();
    // OK moves the credits on instead of closing them. Two presses lead to "Developers" and five
    // to "Music"; only the sixth closes the window.
    credits.OnOK();
    credits.OnOK();
    EXPECT_EQ(credits.windowTitle(), "Developers");
    credits.OnOK();
    credits.OnOK();
    credits.OnOK();
    EXPECT_EQ(credits.windowTitle(), "Music");
    EXPECT_TRUE(credits.isVisible());
    credits.OnOK();
    EXPECT_FALSE(credits.isVisible());
}

} // namespace
