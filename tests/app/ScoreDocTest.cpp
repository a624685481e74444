// The score document in the running program, without a person: opening ZAZ and MIDI files through the
// program's commands, undo and redo, saving, the questions on close, autosave with a test clock, and the
// recovery of files left by a run that ended abnormally.
#include "app/AutoSave.h"
#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/ui/AppMenus.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/DialogUndoRedo.h"
#include "app/ui/MainFrame.h"
#include "app/ui/MultiExtDocTemplate.h"
#include "midi/Midi.h"
#include "notation/BarlineChunk.h"
#include "notation/NotationKinds.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/DocTemplate.h"
#include "recognition/control/RecogList.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "tests/app/ProgramHarness.h"
#include "tests/playback/ScoreMidiFixture.h"
#include "tests/score/ZazFixtures.h"
#include "tests/support/TestEnv.h"
#include "undo/IdCounter.h"
#include "undo/OperationRecorder.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using app::CBrevisto4Doc;
using platform::IDCANCEL;
using platform::IDNO;
using platform::IDYES;

constexpr const char* kChildEnv = "BV_AUTOSAVE_CHILD_FILE";
constexpr const char* kChildStateEnv = "BV_AUTOSAVE_CHILD_STATE";

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Exists(const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
}

// A one-part score as the loader tests' writer makes it.
std::vector<uint8_t> FixtureScore(const std::string& title = "Fixture") {
    zazfix::ScoreBody body;
    body.partIds = {70};
    body.currentPart = 70;
    body.title = title;
    CZazWriter w;
    zazfix::WriteScoreFile(w, body, kZazVersion);
    CPart(static_cast<int32_t>(70)).WriteZAZ(w);
    return w.Bytes();
}

std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& m : bvtest::Responder().Messages())
        texts.push_back(m.text);
    return texts;
}

bool AnyTextHas(const std::string& part) {
    for (const std::string& t : Texts())
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

// The program as start-up makes it, with a private state home for the autosave folder.
class ScoreDocFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Dir("data")));
        // The child of the crash test works in its parent's state home.
        const char* parentState = std::getenv(kChildStateEnv);
        qputenv("XDG_STATE_HOME",
                parentState ? QByteArray(parentState) : QByteArray::fromStdString(Dir("state")));
        bvtest::Responder().Clear();
        app::SetRequestFlags(0);
        RegisterScoreKinds(GetObjectFactory());
        RegisterNotationKinds(GetObjectFactory());
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
        // The profile outlives a test: every test starts from the default rule.
        SetRule(2, 10, 30);
        frame_->show();
    }
    void TearDown() override {
        app_->ExitInstance();
        app_.reset();
        bvtest::Responder().Clear();
        app::SetRequestFlags(0);
    }

    std::string Dir(const std::string& name) {
        const std::string path = tmp_.path().toStdString() + "/" + name;
        QDir().mkpath(QString::fromStdString(path));
        return path;
    }
    std::string FixtureFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = Dir("files") + "/" + name;
        WriteBytes(path, bytes);
        return path;
    }
    CBrevisto4Doc* Open(const std::string& path) {
        bvtest::Responder().QueueFiles({path});
        EXPECT_TRUE(frame_->Commands().Execute(platform::ids::ID_FILE_OPEN));
        QCoreApplication::processEvents();
        CBrevisto4Doc* found = nullptr;
        for (platform::Document* d : app_->AllDocuments())
            if (d->GetPathName() == path)
                found = dynamic_cast<CBrevisto4Doc*>(d);
        return found;
    }
    std::vector<CBrevisto4Doc*> ScoreDocuments() { return bvtest::ScoreDocuments(*app_); }
    bool Enabled(unsigned id) {
        frame_->Commands().UpdateAction(id);
        return frame_->Commands().Action(id)->isEnabled();
    }
    static void SetTempo(CBrevisto4Doc* doc, int bpm) {
        doc->GetScore()->SetDefaultTempo(*doc->GetUndoRecorder(), 4, 0, bpm);
    }
    void SetRule(int rule, int minutes, int actions) {
        app_->SetPrefInt(ProgPref::kAutosaveRule, rule);
        app_->SetPrefInt(ProgPref::kAutosaveMinutes, minutes);
        app_->SetPrefInt(ProgPref::kAutosaveActions, actions);
    }

    QTemporaryDir tmp_;
    std::unique_ptr<app::CBrevisto4App> app_;
    app::CMainFrame* frame_ = nullptr;
};

TEST_F(ScoreDocFixture, OpenEditUndoRedoSaveCloseAndReopen) {
    const std::string path = FixtureFile("song.zaz", FixtureScore());
    CBrevisto4Doc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(Texts().empty()) << Texts().front();
    EXPECT_TRUE(doc->HasScore());
    EXPECT_TRUE(doc->HasMidi());
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(doc->IsReady());
    EXPECT_EQ(doc->GetTitle(), "song.zaz");
    EXPECT_EQ(app_->GetSettingString(ProgSetting::kLastScorePath), path);
    EXPECT_FALSE(Enabled(platform::ids::ID_EDIT_UNDO));

    // What the file must hold after the change: the same file read by another document, changed directly.
    CBrevisto4Doc expectedDoc;
    ASSERT_TRUE(expectedDoc.OnOpenDocument(path));
    expectedDoc.GetScore()->ApplyDefaultTempo(4, 0, 96);
    const std::string expectedPath = Dir("files") + "/expected.zaz";
    ASSERT_TRUE(expectedDoc.WriteZAZFile(expectedPath));

    SetTempo(doc, 96);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(Enabled(platform::ids::ID_EDIT_UNDO));
    EXPECT_FALSE(Enabled(platform::ids::ID_EDIT_REDO));
    // The drop-down lists the step by its caption.
    ASSERT_TRUE(Enabled(34110));
    ASSERT_TRUE(frame_->Commands().Execute(34110));
    ASSERT_NE(frame_->UndoRedoList(), nullptr);
    EXPECT_EQ(frame_->UndoRedoList()->Rows(), std::vector<std::string>{"Set default tempo"});
    frame_->UndoRedoList()->hide();

    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_EDIT_UNDO));
    EXPECT_EQ(doc->GetScore()->GetDefaultTempo().bpm, 120);
    EXPECT_TRUE(Enabled(platform::ids::ID_EDIT_REDO));
    // Redo through the redo drop-down's first row.
    frame_->ShowUndoRedoList(platform::ids::ID_EDIT_REDO, doc);
    frame_->UndoRedoList()->Choose(0);
    EXPECT_EQ(doc->GetScore()->GetDefaultTempo().bpm, 96);

    ASSERT_TRUE(frame_->Commands().Execute(platform::ids::ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(ReadBytes(path), ReadBytes(expectedPath));

    // Closing a modified document asks; Cancel keeps it, No closes it without saving.
    SetTempo(doc, 60);
    bvtest::Responder().Clear();
    bvtest::Responder().QueueAnswer(IDCANCEL);
    frame_->Commands().Execute(platform::ids::ID_FILE_CLOSE);
    QCoreApplication::processEvents();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("song.zaz"), std::string::npos);
    ASSERT_EQ(ScoreDocuments().size(), 1u);
    EXPECT_TRUE(doc->IsModified());
    bvtest::Responder().QueueAnswer(IDNO);
    frame_->Commands().Execute(platform::ids::ID_FILE_CLOSE);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScoreDocuments().empty());

    bvtest::Responder().Clear();
    CBrevisto4Doc* again = Open(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetScore()->GetDefaultTempo().bpm, 96);
    EXPECT_EQ(again->GetScore()->GetTitle(), "Fixture");
    // Saving what was read writes the same bytes again.
    const std::string resaved = Dir("files") + "/resaved.zaz";
    ASSERT_TRUE(again->WriteZAZFile(resaved));
    EXPECT_EQ(ReadBytes(resaved), ReadBytes(path));

    // Yes on close saves first.
    SetTempo(again, 72);
    bvtest::Responder().QueueAnswer(IDYES);
    frame_->Commands().Execute(platform::ids::ID_FILE_CLOSE);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScoreDocuments().empty());
    CBrevisto4Doc check;
    ASSERT_TRUE(check.OnOpenDocument(path));
    EXPECT_EQ(check.GetScore()->GetDefaultTempo().bpm, 72);
}

TEST_F(ScoreDocFixture, ANewDocumentCopiesOnePartOrTheWholeScoreWithItsPreferences) {
    const std::string path = Dir("files") + "/piano.zaz";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(bvtest::FixturePath("scores/piano.zaz")),
                            QString::fromStdString(path)));
    CBrevisto4Doc* source = Open(path);
    ASSERT_NE(source, nullptr);
    source->SetPrefInt(DocPref::kFirstMeasureNumber, 5);
    const CScore& score = *source->GetScore();
    for (const CPart* part : std::initializer_list<const CPart*>{nullptr, score.GetPart(0)}) {
        CBrevisto4Doc copy;
        ASSERT_TRUE(copy.InitFromPart(source, part));
        ASSERT_TRUE(copy.HasScore());
        EXPECT_TRUE(copy.HasMidi());
        EXPECT_TRUE(copy.IsReady());
        EXPECT_FALSE(copy.IsModified());
        ASSERT_EQ(copy.GetScore()->GetPartCount(), score.GetPartCount());
        EXPECT_EQ(copy.GetScore()->GetTitle(), score.GetTitle());
        const CSystemManager* theirs = score.GetPart(0)->GetSystemManager();
        const CSystemManager* mine = copy.GetScore()->GetPart(0)->GetSystemManager();
        EXPECT_EQ(mine->GetSystemCount(), theirs->GetSystemCount());
        EXPECT_EQ(mine->GetStaffCount(), theirs->GetStaffCount());
        // The copy counts its bars as its source says.
        EXPECT_EQ(copy.GetPrefInt(DocPref::kFirstMeasureNumber), 5);
        EXPECT_EQ(mine->GetSystem(1)->GetStartBarline()->GetMeasureNumber(), 6);
        // Its own undo history, which a change of the copy fills and the source never sees.
        ASSERT_NE(copy.GetUndoRecorder(), nullptr);
        copy.GetScore()->SetDefaultTempo(*copy.GetUndoRecorder(), 4, 0, 80);
        EXPECT_EQ(score.GetDefaultTempo().bpm, 120);
    }
    // Nothing to copy from: no document is made.
    CBrevisto4Doc none;
    EXPECT_FALSE(none.InitFromPart(nullptr, nullptr));

    // Through the score template: a document of its own, shown in its frame; or the reason it is not.
    auto* scores =
        dynamic_cast<app::CBrevistoMultiDocTemplate*>(app_->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ));
    ASSERT_NE(scores, nullptr);
    const size_t before = ScoreDocuments().size();
    CBrevisto4Doc* shown = scores->NewDocumentFromPart(source, score.GetPart(0));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ScoreDocuments().size(), before + 1);
    EXPECT_NE(shown->FirstView(), nullptr);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(scores->NewDocumentFromPart(nullptr, nullptr), nullptr);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Failed to create empty document."});
    EXPECT_EQ(ScoreDocuments().size(), before + 1);
}

TEST_F(ScoreDocFixture, FilesThatFailToLoadSayWhyAndOpenNothing) {
    std::vector<uint8_t> damaged = FixtureScore();
    damaged.resize(damaged.size() - 5);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"damaged.zaz", damaged, "damaged"},
        {"text.zaz", {'h', 'e', 'l', 'l', 'o', '\n'}, "is not a Brevisto score file"},
        {"bad.mid", {'M', 'T', 'h', 'd', 0, 0}, " at position "},
    };
    for (const Case& c : cases) {
        bvtest::Responder().Clear();
        const std::string path = FixtureFile(c.name, c.bytes);
        EXPECT_EQ(app_->OpenDocumentFile(path), nullptr) << c.name;
        ASSERT_EQ(Texts().size(), 1u) << c.name;
        EXPECT_NE(Texts()[0].find(c.message), std::string::npos) << Texts()[0];
        QCoreApplication::processEvents();
        EXPECT_EQ(app_->CountDocuments(7), 0) << c.name;
    }
    // The MIDI reader's message comes in its own box.
    EXPECT_EQ(bvtest::Responder().Messages().back().caption, "MIDI file");
    // A backup copy with a further extension is no score file: nothing opens, nothing is said.
    bvtest::Responder().Clear();
    const std::string backup = FixtureFile("song.zaz.bak", FixtureScore());
    CBrevisto4Doc plain;
    EXPECT_FALSE(plain.OnOpenDocument(backup));
    EXPECT_TRUE(Texts().empty());
    // Capital letters open like small ones.
    CBrevisto4Doc capital;
    EXPECT_TRUE(capital.OnOpenDocument(FixtureFile("LOUD.ZAZ", FixtureScore())));
}

TEST_F(ScoreDocFixture, SaveAsProposesANameAndClearsTheSaveAsRequest) {
    CBrevisto4Doc* doc = Open(FixtureFile("two.dots.zaz", FixtureScore()));
    ASSERT_NE(doc, nullptr);
    bvtest::Responder().Clear();
    // Save behaves as Save As while the document asks for it (after recognition).
    doc->SetSaveAsRequired(true);
    const std::string target = Dir("files") + "/renamed";
    bvtest::Responder().QueueFiles({target});
    frame_->Commands().Execute(platform::ids::ID_FILE_SAVE);
    ASSERT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    const platform::FileDialogRequest asked = bvtest::Responder().FileRequests()[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.fileName, "two.dots");
    EXPECT_FALSE(doc->IsSaveAsRequired());
    EXPECT_EQ(doc->GetPathName(), target + ".zaz");
    EXPECT_TRUE(Exists(target + ".zaz"));
    // The next Save writes without asking.
    SetTempo(doc, 80);
    frame_->Commands().Execute(platform::ids::ID_FILE_SAVE);
    EXPECT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    EXPECT_FALSE(doc->IsModified());

    // An untitled score without a title proposes "Unnamed".
    CBrevisto4Doc untitled;
    ASSERT_TRUE(untitled.OnOpenDocument(FixtureFile("t.zaz", FixtureScore(""))));
    untitled.SetPathName({}, false);
    bvtest::Responder().Clear();
    untitled.OnFileSaveAs(); // cancelled
    ASSERT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    EXPECT_EQ(bvtest::Responder().FileRequests()[0].fileName, "Unnamed");
    // Any type above 7 is refused.
    bvtest::Responder().Clear();
    EXPECT_FALSE(untitled.SaveAsType(Dir("files") + "/x", 8, false));
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], "Not Implemented!");
}

TEST_F(ScoreDocFixture, AScoreTooLargeForTheFormatIsRefusedWithItsReasonAndTheFileKept) {
    const std::string path = FixtureFile("long.zaz", FixtureScore());
    CBrevisto4Doc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    const std::vector<uint8_t> before = ReadBytes(path);
    // A part lists its systems in its own record, four bytes each, and a record holds 65,535 bytes: a
    // thousand pages of 32 systems (the events benchmark's score) cannot be listed, nor can 16,400 systems.
    CIdCounter& ids = *doc->GetIdCounter();
    const int32_t partId = TakeNextId(ids);
    std::array<int32_t, 5> frameIds{};
    for (auto& id : frameIds)
        id = TakeNextId(ids);
    CSystemManager* manager = doc->GetScore()->InsertNewPart(1, partId, frameIds)->GetSystemManager();
    COperationRecorder direct(doc, nullptr, &ids);
    direct.Begin(0);
    while (manager->GetSystemCount() < 16400)
        manager->InsertSystem(direct, manager->GetSystemCount(), 1);
    direct.End();
    doc->SetModifiedFlag(true);

    bvtest::Responder().Clear();
    frame_->Commands().Execute(platform::ids::ID_FILE_SAVE);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("long.zaz was not saved: "), std::string::npos) << Texts()[0];
    EXPECT_NE(Texts()[0].find("too large"), std::string::npos) << Texts()[0];
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ScoreDocFixture, MidiFilesMakeMidiDocumentsAndScoresExportMidi) {
    const std::string fixture = bvtest::FixturePath("midi/format0.mid");
    CBrevisto4Doc* doc = dynamic_cast<CBrevisto4Doc*>(app_->OpenDocumentFile(fixture));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->HasScore());
    EXPECT_TRUE(doc->HasMidi());
    EXPECT_GT(doc->GetMidi()->GetPartCount(), 0);

    // Save As offers the two MIDI formats; the first writes format 0.
    const std::string out0 = Dir("files") + "/out0.mid";
    const std::string out1 = Dir("files") + "/out1.mid";
    const int32_t format = doc->GetMidi()->GetTracksSeparated();
    bvtest::Responder().QueueFiles({out0});
    frame_->Commands().Execute(platform::ids::ID_FILE_SAVE_AS);
    ASSERT_TRUE(Exists(out0));
    EXPECT_EQ(bvtest::Responder().FileRequests().back().filter,
              "MIDI Format 0 (*.mid);;MIDI Format 1 (*.mid)");
    ASSERT_TRUE(doc->SaveAsType(out1, CBrevisto4Doc::SAVE_MIDI_1, false));
    // Neither the model's format nor the document's path changed; a MIDI document asks nothing.
    EXPECT_EQ(doc->GetMidi()->GetTracksSeparated(), format);
    EXPECT_EQ(doc->GetPathName(), fixture);
    EXPECT_TRUE(bvtest::Responder().CheckedBoxes().empty());

    // mido reads the written files into the same notes.
    const std::string script = bvtest::SourcePath("tests/app/same_notes_with_mido.py");
    for (const std::string& out : {out0, out1}) {
        QProcess mido;
        mido.start("/usr/bin/python3", {QString::fromStdString(script), QString::fromStdString(fixture),
                                        QString::fromStdString(out)});
        ASSERT_TRUE(mido.waitForFinished(60000));
        EXPECT_EQ(mido.exitCode(), 0)
            << mido.readAllStandardOutput().toStdString() << mido.readAllStandardError().toStdString();
    }
}

TEST_F(ScoreDocFixture, SaveAsMusicXmlWritesTheScoreOrReportsTheFailure) {
    CBrevisto4Doc* doc = Open(FixtureFile("tune.zaz", FixtureScore("Tune")));
    ASSERT_NE(doc, nullptr);
    // Offered as the fourth type of a score's Save As.
    bvtest::Responder().Clear();
    const std::string out = Dir("files") + "/tune";
    bvtest::Responder().QueueFiles({out});
    frame_->Commands().Execute(platform::ids::ID_FILE_SAVE_AS);
    ASSERT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    EXPECT_NE(bvtest::Responder().FileRequests()[0].filter.find(";;MusicXML (*.xml)"), std::string::npos);

    // An export leaves the document's own path alone.
    const std::string pathBefore = doc->GetPathName();
    EXPECT_FALSE(doc->SaveAsType(out + ".xml", CBrevisto4Doc::SAVE_MUSICXML, false));
    QFile file(QString::fromStdString(out + ".xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_NE(file.readAll().indexOf("<movement-title>Tune</movement-title>"), -1);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(doc->GetPathName(), pathBefore);

    // A folder that is not there: the failure is told and nothing is left behind.
    const std::string missing = Dir("files") + "/none/tune.xml";
    bvtest::Responder().Clear();
    doc->SaveAsType(missing, CBrevisto4Doc::SAVE_MUSICXML, false);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("tune.xml"), std::string::npos);
    // With the system's reason.
    EXPECT_NE(Texts()[0].find(std::generic_category().message(ENOENT)), std::string::npos) << Texts()[0];
    EXPECT_FALSE(Exists(missing));
}

TEST_F(ScoreDocFixture, SaveAsNiffAndFfinWriteTheScoreOrReportTheFailure) {
    CBrevisto4Doc* doc = Open(FixtureFile("tune.zaz", FixtureScore("Tune")));
    ASSERT_NE(doc, nullptr);
    // Offered as the fifth and sixth types of a score's Save As.
    bvtest::Responder().Clear();
    bvtest::Responder().QueueFiles({Dir("files") + "/tune"});
    frame_->Commands().Execute(platform::ids::ID_FILE_SAVE_AS);
    ASSERT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    EXPECT_NE(bvtest::Responder().FileRequests()[0].filter.find(
                  ";;MusicXML (*.xml);;NIFF (*.nif);;FFIN for Finale File Format (*.fin)"),
              std::string::npos);

    const std::string pathBefore = doc->GetPathName();
    bvtest::Responder().Clear();
    for (const auto& [type, name, form] : {std::tuple{int(CBrevisto4Doc::SAVE_NIFF), "tune.nif", "NIFF"},
                                           std::tuple{int(CBrevisto4Doc::SAVE_FFIN), "tune.fin", "FFIN"}}) {
        const std::string out = Dir("files") + "/" + name;
        doc->SaveAsType(out, type, false);
        QFile file(QString::fromStdString(out));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray head = file.read(12);
        EXPECT_EQ(head.left(4), QByteArray("RIFX")) << name;
        EXPECT_EQ(head.mid(8, 4), QByteArray(form)) << name;
    }
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(doc->GetPathName(), pathBefore);

    // A folder that is not there: the failure is told, with the system's reason.
    const std::string missing = Dir("files") + "/none/tune.nif";
    doc->SaveAsType(missing, CBrevisto4Doc::SAVE_NIFF, false);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("tune.nif"), std::string::npos);
    EXPECT_NE(Texts()[0].find(std::generic_category().message(ENOENT)), std::string::npos) << Texts()[0];
    EXPECT_FALSE(Exists(missing));
}

TEST_F(ScoreDocFixture, MidiFromAScoreAsksAboutArticulationsUnlessQuiet) {
    CBrevisto4Doc* doc = Open(FixtureFile("song.zaz", FixtureScore()));
    ASSERT_NE(doc, nullptr);
    app_->SetPrefInt(ProgPref::kMidiWriteKind, 1);
    app_->SetPrefBool(ProgPref::kAskMidiWriteKind, true);
    const std::string out = Dir("files") + "/song.mid";
    const std::string pathBefore = doc->GetPathName();
    SetTempo(doc, 90);

    // "Remove Articulations" with the box ticked: kept as the answer, and not asked again.
    bvtest::Responder().Clear();
    bvtest::Responder().QueueAnswer(IDYES);
    bvtest::Responder().QueueCheckState(1);
    EXPECT_TRUE(doc->SaveAsType(out, CBrevisto4Doc::SAVE_MIDI_1, false));
    ASSERT_EQ(bvtest::Responder().CheckedBoxes().size(), 1u);
    const platform::CheckedBoxRequest box = bvtest::Responder().CheckedBoxes()[0];
    EXPECT_EQ(box.caption, "Brevisto");
    EXPECT_NE(box.text.find("Articulations such as slurs"), std::string::npos);
    EXPECT_EQ(box.checkText, "Do not display this dialog box in the future");
    ASSERT_EQ(box.buttons.size(), 2u);
    EXPECT_EQ(box.buttons[0], "Remove Articulations\n(For notation programs)");
    EXPECT_EQ(box.flags & platform::MB_DEFBUTTON2, platform::MB_DEFBUTTON2); // "Leave" was the last answer
    EXPECT_EQ(app_->GetPrefInt(ProgPref::kMidiWriteKind), 0);
    EXPECT_FALSE(app_->GetPrefBool(ProgPref::kAskMidiWriteKind));
    EXPECT_TRUE(Exists(out));
    // The document is untouched by an export.
    EXPECT_EQ(doc->GetPathName(), pathBefore);
    EXPECT_TRUE(doc->IsModified());

    bvtest::Responder().Clear();
    app_->SetPrefBool(ProgPref::kAskMidiWriteKind, true);
    EXPECT_EQ(doc->ExportMidiQuiet(out), 1);
    EXPECT_TRUE(bvtest::Responder().CheckedBoxes().empty());
    doc->SetModifiedFlag(false);
}

TEST_F(ScoreDocFixture, SaveAsMidiWritesTheScoresNotes) {
    std::vector<uint8_t> bytes;
    {
        midifix::MidiDocument source;
        CPart* part = source.MakePart(1, 1);
        source.Melody(source.Measure(part, 0), kNoteValueQuarter,
                      {midifix::C4, midifix::E4, midifix::G4, midifix::C5});
        source.Finish();
        bytes = source.Save();
    }
    CBrevisto4Doc* doc = Open(FixtureFile("melody.zaz", bytes));
    ASSERT_NE(doc, nullptr);
    const std::string out = Dir("files") + "/melody.mid";
    EXPECT_TRUE(doc->SaveAsType(out, CBrevisto4Doc::SAVE_MIDI_1, true));
    QProcess mido;
    mido.start("/usr/bin/python3",
               {QString::fromStdString(bvtest::SourcePath("tests/playback/notes_with_mido.py")),
                QString::fromStdString(out)});
    ASSERT_TRUE(mido.waitForFinished(60000));
    const int v = CNoteChunk(1).GetVelocity();
    std::string expected;
    for (auto [pitch, tick] : {std::pair{60, 0}, {64, 120}, {67, 240}, {72, 360}})
        expected += std::to_string(pitch) + " " + std::to_string(tick) + " 120 " + std::to_string(v) + "\n";
    EXPECT_EQ(mido.readAllStandardOutput().toStdString(), expected);
}

TEST_F(ScoreDocFixture, RequestsChooseWhatANewDocumentBecomes) {
    // A new MIDI document: one part with its track, and the requests are spent.
    ASSERT_TRUE(frame_->Commands().Execute(app::ID_NEW_MIDI));
    std::vector<CBrevisto4Doc*> docs = ScoreDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]->HasScore());
    EXPECT_TRUE(docs[0]->HasMidi());
    EXPECT_EQ(docs[0]->GetMidi()->GetPartCount(), 1);
    EXPECT_FALSE(app::TestRequest(app::REQ_NEW_MIDI | app::REQ_MIDI_INPUT));

    // Recognition comes first; its dialogs cancelled, nothing is made and the conversion requests go too.
    app::CScoreDocumentHooks hooks = app::ScoreDocumentHooks();
    hooks.runRecognitionDialogs = []() -> std::unique_ptr<CRecogList> { return nullptr; };
    app::SetScoreDocumentHooks(hooks);
    app::SetRequestFlags(app::REQ_RECOGNIZE | app::REQ_MIDI_TO_SCORE | app::REQ_SCAN_AVAILABLE);
    EXPECT_EQ(app_->GetTemplate(app::CBrevisto4App::TEMPLATE_ZAZ)->OpenDocumentFile({}), nullptr);
    EXPECT_EQ(app::GetRequestFlags(), uint32_t(app::REQ_SCAN_AVAILABLE));
    EXPECT_EQ(ScoreDocuments().size(), 1u);
}

// --- autosave --------------------------------------------------------------------------------------------

TEST_F(ScoreDocFixture, AutosaveCountsMinutesAndStepsByTheSaveRule) {
    const std::string path = FixtureFile("song.zaz", FixtureScore());
    struct Case {
        int rule;
        int ticks, steps; // given before the last one
        bool lastIsTick;  // the last event: a tick or a step
        bool saved;
    } cases[] = {
        {0, 9, 40, true, true},                           // minutes: the tenth tick saves, steps never do
        {0, 8, 40, true, false},                          //
        {1, 40, 29, false, true},                         // actions: the thirtieth step saves, ticks never do
        {1, 40, 28, false, false}, {2, 9, 0, true, true}, // whichever first
        {2, 0, 29, false, true},   {3, 99, 99, true, false}, // never
    };
    for (const Case& c : cases) {
        SetRule(c.rule, 10, 30);
        CBrevisto4Doc* doc = Open(path);
        ASSERT_NE(doc, nullptr);
        const std::string recover = doc->AutoSave().GetRecoverFilePath();
        ASSERT_FALSE(recover.empty());
        for (int i = 0; i < c.ticks; ++i)
            doc->OnTimer(CBrevisto4Doc::kMinuteTimer);
        // Steps alternate between edits, undos and redos: all count.
        for (int i = 0; i < c.steps; ++i) {
            if (i % 3 == 1)
                doc->Undo();
            else if (i % 3 == 2)
                doc->Redo();
            else
                SetTempo(doc, 60 + i);
        }
        EXPECT_FALSE(Exists(recover)) << "rule " << c.rule;
        if (c.lastIsTick)
            doc->OnTimer(CBrevisto4Doc::kMinuteTimer);
        else
            SetTempo(doc, 200);
        EXPECT_EQ(Exists(recover), c.saved)
            << "rule " << c.rule << " ticks " << c.ticks << " steps " << c.steps;
        // Other timers count nothing.
        doc->OnTimer(5);
        doc->SetModifiedFlag(false);
        doc->OnCloseDocument();
        QCoreApplication::processEvents();
        // A closed document's file is gone.
        EXPECT_FALSE(Exists(recover));
    }
}

TEST_F(ScoreDocFixture, AutosaveCountsRunApartAndWhatWasSavedIsTheScore) {
    SetRule(2, 10, 30);
    CBrevisto4Doc* doc = Open(FixtureFile("song.zaz", FixtureScore()));
    ASSERT_NE(doc, nullptr);
    for (int i = 0; i < 5; ++i)
        SetTempo(doc, 100 + i);
    for (int i = 0; i < 10; ++i)
        doc->OnTimer(CBrevisto4Doc::kMinuteTimer);
    // The minute save leaves the step count where it was.
    EXPECT_EQ(doc->AutoSave().GetActionCount(), 5);
    EXPECT_EQ(doc->AutoSave().GetMinuteCount(), 0);
    CBrevisto4Doc copy;
    app::AddRequest(app::REQ_RETRIEVED_FILE);
    ASSERT_TRUE(copy.OnOpenDocument(doc->AutoSave().GetRecoverFilePath()));
    app::ClearRequest(app::REQ_RETRIEVED_FILE);
    EXPECT_EQ(copy.GetScore()->GetDefaultTempo().bpm, 104);
    // The autosave touched neither the document's path, nor its modified flag.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_NE(doc->GetPathName(), doc->AutoSave().GetRecoverFilePath());

    // A count below 1 in the profile does not stop anything: every step saves.
    SetRule(1, 0, 0);
    ::unlink(doc->AutoSave().GetRecoverFilePath().c_str());
    SetTempo(doc, 50);
    EXPECT_TRUE(Exists(doc->AutoSave().GetRecoverFilePath()));
    doc->SetModifiedFlag(false);

    // A MIDI document writes no autosave file.
    CBrevisto4Doc* midi =
        dynamic_cast<CBrevisto4Doc*>(app_->OpenDocumentFile(bvtest::FixturePath("midi/format0.mid")));
    ASSERT_NE(midi, nullptr);
    midi->AutoSave().Save();
    EXPECT_FALSE(Exists(midi->AutoSave().GetRecoverFilePath()));
}

TEST_F(ScoreDocFixture, RecoverNumbersFollowOneAnotherAndWrapAt9999) {
    app_->SetSettingInt(ProgSetting::kLastRecoverFile, 9998);
    CBrevisto4Doc a, b, c;
    EXPECT_EQ(a.AutoSave().GetRecoverNumber(), 9999);
    EXPECT_EQ(a.AutoSave().GetFileName(), "recover9999.zaz");
    EXPECT_EQ(b.AutoSave().GetRecoverNumber(), 0);
    EXPECT_EQ(b.AutoSave().GetFileName(), "recover0000.zaz");
    EXPECT_EQ(c.AutoSave().GetFileName(), "recover0001.zaz");
    EXPECT_EQ(app_->GetSettingInt(ProgSetting::kLastRecoverFile), 1);
    const std::string folder = app::CAutoSave::GetFolder();
    EXPECT_EQ(folder, Dir("state") + "/brevisto/Autosave/");
    EXPECT_EQ(a.AutoSave().GetRecoverFilePath(), folder + "recover9999.zaz");
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// --- recovery --------------------------------------------------------------------------------------------

TEST_F(ScoreDocFixture, LeftFilesAreOfferedOnceAndComeBackUntitledAndModified) {
    app_->SetSettingString(ProgSetting::kLastScorePath, "");
    const std::string folder = app::CAutoSave::GetFolder();
    ASSERT_FALSE(folder.empty());
    WriteBytes(folder + "recover0042.zaz", FixtureScore("Left behind"));
    WriteBytes(folder + "recover0043.zaz", FixtureScore("Declined"));
    QDir().mkdir(QString::fromStdString(folder + "a folder"));

    bvtest::Responder().QueueAnswer(IDYES);
    bvtest::Responder().QueueAnswer(IDNO);
    // The retrieved score's view asks to save it shortly after it opens; a slow machine lets that timer
    // fire within this test's event processing.
    bvtest::Responder().QueueAnswer(IDNO);
    app::RecoverAutosavedFiles([this] { app_->OnFileNew(); });
    QCoreApplication::processEvents();
    const auto retrievedPrompts = [] {
        const std::vector<std::string> texts = Texts();
        return std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("This is a retrieved file.") != std::string::npos;
        });
    };
    const long promptedEarly = retrievedPrompts();
    std::string said;
    for (const std::string& t : Texts())
        said += "\n  " + t;
    ASSERT_EQ(Texts().size() - size_t(promptedEarly), 2u) << "the program said:" << said;
    EXPECT_NE(Texts()[0].find("Brevisto ended abnormally"), std::string::npos);
    const std::vector<CBrevisto4Doc*> docs = ScoreDocuments();
    ASSERT_EQ(docs.size(), 1u); // the empty document of the request is gone
    CBrevisto4Doc* doc = docs[0];
    EXPECT_EQ(doc->GetScore()->GetTitle(), "Left behind");
    EXPECT_TRUE(doc->GetPathName().empty());
    EXPECT_TRUE(doc->IsModified());
    // A view whose prompt came early has asked already, and so holds the file as retrieved no more.
    EXPECT_EQ(doc->IsRetrieved(), promptedEarly == 0);
    EXPECT_FALSE(app::TestRequest(app::REQ_RETRIEVED_FILE));
    // The recover file never enters the recent files or the last-score setting.
    EXPECT_EQ(app_->GetSettingString(ProgSetting::kLastScorePath), "");
    // Both files are gone whatever the answer; the folder stays.
    EXPECT_FALSE(Exists(folder + "recover0042.zaz"));
    EXPECT_FALSE(Exists(folder + "recover0043.zaz"));
    EXPECT_TRUE(Exists(folder + "a folder"));

    // Its score view asks once, when the document is ready, whether to save it under a new name.
    auto* view = dynamic_cast<app::CBrevisto4View*>(doc->FirstView());
    ASSERT_NE(view, nullptr);
    bvtest::Responder().Clear();
    bvtest::Responder().QueueAnswer(IDNO);
    view->OnTimer(app::CBrevisto4View::TIMER_STARTUP);
    view->OnTimer(app::CBrevisto4View::TIMER_STARTUP);
    EXPECT_EQ(Texts().size(), size_t(1 - promptedEarly));
    EXPECT_EQ(retrievedPrompts() + promptedEarly, 1);
    EXPECT_FALSE(doc->IsRetrieved());
    // The view's minute tick counts for autosave.
    view->OnTimer(app::CBrevisto4View::TIMER_MINUTE);
    EXPECT_EQ(doc->AutoSave().GetMinuteCount(), 1);

    bvtest::Responder().Clear();
    app::RecoverAutosavedFiles([this] { app_->OnFileNew(); });
    EXPECT_TRUE(Texts().empty());
    doc->SetModifiedFlag(false);
}

TEST_F(ScoreDocFixture, ForeignAndDamagedFilesAreSetAsideNeverOpened) {
    const std::string folder = app::CAutoSave::GetFolder();
    ASSERT_FALSE(folder.empty());
    std::vector<uint8_t> damaged = FixtureScore();
    damaged.resize(damaged.size() - 7);
    WriteBytes(folder + "damaged.zaz", damaged);
    WriteBytes(folder + "notes.txt", {'n', 'o', 't', 'e', 's'});
    ASSERT_EQ(::symlink("/etc/passwd", (folder + "link.zaz").c_str()), 0);

    bvtest::Responder().QueueAnswer(IDYES); // the damaged file passes the header check and is offered
    app::RecoverAutosavedFiles([this] { app_->OnFileNew(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ScoreDocuments().empty());
    EXPECT_TRUE(AnyTextHas("damaged"));
    EXPECT_TRUE(AnyTextHas("\"notes.txt\" in the autosave folder is not a score"));
    EXPECT_TRUE(AnyTextHas("\"link.zaz\" in the autosave folder is not a score"));
    const std::string aside = folder + "Set aside/";
    EXPECT_EQ(ReadBytes(aside + "damaged.zaz"), damaged);
    EXPECT_TRUE(Exists(aside + "notes.txt"));
    EXPECT_FALSE(Exists(folder + "notes.txt"));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(folder + "link.zaz")).isSymLink());
    // The link was moved, not followed.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(aside + "link.zaz")).isSymLink());

    bvtest::Responder().Clear();
    app::RecoverAutosavedFiles([this] { app_->OnFileNew(); });
    EXPECT_TRUE(Texts().empty());
}

TEST_F(ScoreDocFixture, AFolderOthersCanReachIsNeverTheAutosaveFolder) {
    const std::string own = Dir("state") + "/brevisto";
    const std::string folder = own + "/Autosave";
    struct Case {
        mode_t ownMode, folderMode;
    } cases[] = {{0700, 0777}, {0700, 0750}, {0755, 0700}, {0777, 0700}};
    for (const Case& c : cases) {
        QDir().mkpath(QString::fromStdString(folder));
        ASSERT_EQ(::chmod(own.c_str(), c.ownMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        WriteBytes(folder + "/recover0001.zaz", FixtureScore("Planted"));
        std::string refused;
        EXPECT_EQ(app::FindAutosaveFolder(&refused), "") << std::oct << c.ownMode << " " << c.folderMode;
        EXPECT_FALSE(refused.empty());
        {
            CBrevisto4Doc doc;
            EXPECT_EQ(doc.AutoSave().GetRecoverFilePath(), "");
        }

        bvtest::Responder().Clear();
        bvtest::Responder().QueueAnswer(IDYES);
        app::RecoverAutosavedFiles([this] { app_->OnFileNew(); });
        EXPECT_TRUE(ScoreDocuments().empty());
        ASSERT_EQ(Texts().size(), 1u);
        EXPECT_NE(Texts()[0].find("autosave folder " + refused), std::string::npos) << Texts()[0];
        // Nothing of the folder was touched.
        EXPECT_TRUE(Exists(folder + "/recover0001.zaz"));
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
        QDir(QString::fromStdString(folder)).removeRecursively();
    }
    // A link in the folder's place is refused too.
    ASSERT_EQ(::symlink(Dir("elsewhere").c_str(), folder.c_str()), 0);
    EXPECT_EQ(app::CAutoSave::GetFolder(), "");
    ::unlink(folder.c_str());
    // Made afresh, it is the user's alone.
    EXPECT_EQ(app::CAutoSave::GetFolder(), folder + "/");
}

// The child of the test below: opens the file, edits it until autosave wrote it, says so, and waits to be
// killed without closing anything.
TEST_F(ScoreDocFixture, DISABLED_ChildEditsUntilAutosavedAndWaits) {
    const char* file = std::getenv(kChildEnv);
    ASSERT_NE(file, nullptr);
    SetRule(1, 10, 2);
    CBrevisto4Doc* doc = Open(file);
    ASSERT_NE(doc, nullptr);
    SetTempo(doc, 77);
    SetTempo(doc, 78);
    ASSERT_TRUE(Exists(doc->AutoSave().GetRecoverFilePath()));
    std::printf("AUTOSAVED %s\n", doc->AutoSave().GetRecoverFilePath().c_str());
    std::fflush(stdout);
    for (int i = 0; i < 600; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(ScoreDocFixture, AProgramKilledWithoutClosingIsOfferedItsScoreOnce) {
    const std::string file = FixtureFile("song.zaz", FixtureScore("Killed"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildStateEnv, QString::fromStdString(Dir("state")));
    // The child's own temporary folders stay inside ours, which goes when the test ends.
    env.insert("TMPDIR", QString::fromStdString(Dir("child")));
    env.insert("XDG_DATA_HOME", QString::fromStdString(Dir("data")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(kChildEnv, QString::fromStdString(file));
    child.setProcessEnvironment(env);
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=*DISABLED_ChildEditsUntilAutosavedAndWaits"});
    ASSERT_TRUE(child.waitForStarted(30000));
    std::string out;
    while (out.find("AUTOSAVED") == std::string::npos && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput().toStdString();
    ASSERT_NE(out.find("AUTOSAVED"), std::string::npos) << out << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));

    // The next start finds the file, offers it once and gets the edited score back.
    bvtest::Responder().QueueAnswer(IDYES);
    // On a slow machine the retrieved score's view asks to save it within this event processing.
    bvtest::Responder().QueueAnswer(IDNO);
    app::RecoverAutosavedFiles([this] { app_->OnFileNew(); });
    QCoreApplication::processEvents();
    std::vector<std::string> offers = Texts();
    std::erase_if(offers, [](const std::string& t) { return t.find("This is a retrieved file.") == 0; });
    ASSERT_EQ(offers.size(), 1u) << testing::PrintToString(Texts());
    const std::vector<CBrevisto4Doc*> docs = ScoreDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->GetScore()->GetTitle(), "Killed");
    EXPECT_EQ(docs[0]->GetScore()->GetDefaultTempo().bpm, 78);
    bvtest::Responder().Clear();
    app::RecoverAutosavedFiles([this] { app_->OnFileNew(); });
    EXPECT_TRUE(Texts().empty());
    docs[0]->SetModifiedFlag(false);
}

} // namespace
