// The application shell without a person: choosing templates, opening files, second starts, worker
// requests and the desktop file type.
#include "app/FileTypeRegistration.h"
#include "app/SingleInstance.h"
#include "app/ui/AppMenus.h"
#include "app/ui/Brevisto4App.h"
#include "app/ui/MainFrame.h"
#include "app/ui/MultiExtDocTemplate.h"
#include "platform/DataPaths.h"
#include "platform/StringTable.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/CommandTable.h"
#include "platform/ui/View.h"
#include "services/ProgramPreferences.h"
#include "services/WorkerRequests.h"
#include "tests/app/ProgramHarness.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace {

// Runs the event loop in short slices until done() holds or timeoutMs has passed. It does not
// report which of the two ended it, so a timeout shows only in the check after the call. done() is
// asked before each slice: a condition that already holds handles no events at all.
void ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending. The pause keeps the wait from
        // spinning and gives worker threads time to run.
        QThread::msleep(2);
    }
}

// A document kind whose files always load, so that the open paths can be followed.
class LoadingDoc : public platform::Document {
public:
    // Never looks at the path, so the /tmp files named in the tests need not exist.
    bool OnOpenDocument(const std::string&) override { return true; }
};

// The application with its main frame and templates, as start-up makes them (without the second-start
// test and the event loop).
class ShellFixture : public ::testing::Test {
protected:
    // The data folder is redirected before StartProgram, so whatever start-up looks up through
    // XDG_DATA_HOME lands in the temporary folder. The responder is shared by all tests, so
    // answers and messages left by an earlier one are cleared first.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        bvtest::Responder().Clear();
        ASSERT_TRUE(bvtest::StartProgram(app_, frame_));
    }
    // ExitInstance needs the living application, so it comes before the reset. The responder is
    // cleared last and so also drops anything recorded during the shutdown.
    void TearDown() override {
        app_->ExitInstance();
        app_.reset();
        bvtest::Responder().Clear();
    }
    // Registers a template for .tst files whose documents are LoadingDoc, and returns it so that a
    // test can count its documents. Call it at most once per test, or two templates would claim
    // the same extension.
    platform::DocTemplate* AddLoadingTemplate() {
        auto t = std::make_unique<app::CMultiExtDocTemplate>(
            999, "\n Test\nTest\nTest (*.tst)\n.tst\nTest.Document\nTest Document",
            [] { return std::make_unique<LoadingDoc>(); }, nullptr, nullptr);
        // Taken before the move, because t is empty afterwards. The application owns the template;
        // the tests only look at it.
        platform::DocTemplate* raw = t.get();
        // The only template that claims .tst files natively.
        app_->AddDocTemplate(std::move(t));
        return raw;
    }

    // Declared first and therefore destroyed last, so the folder outlives the application object
    // that works in it.
    QTemporaryDir data_;
    std::unique_ptr<app::CBrevisto4App> app_;
    // Filled in by StartProgram. The fixture never deletes it, and it must not be used once
    // TearDown has begun.
    app::CMainFrame* frame_ = nullptr;
};

TEST_F(ShellFixture, TemplateIsChosenByExtension) {
    using M = app::CBrevisto4App;
    // Case does not matter, and only the last part of the path counts: "dir.mid/file" has no
    // extension of its own. Whatever no template claims falls back to TEMPLATE_ZAZ, which includes
    // "noext", .nif and also .tiff, although .tif goes to the image template.
    const std::pair<const char*, int> cases[] = {
        {"a.zaz", M::TEMPLATE_ZAZ},   {"/x/A.ZAZ", M::TEMPLATE_ZAZ},   {"b.MID", M::TEMPLATE_MIDI},
        {"c.rmi", M::TEMPLATE_MIDI},  {"song.MIDI", M::TEMPLATE_MIDI}, {"d.tif", M::TEMPLATE_IMAGE},
        {"e.bmp", M::TEMPLATE_IMAGE}, {"f.pdf", M::TEMPLATE_IMAGE},    {"F.PDF", M::TEMPLATE_IMAGE},
        {"g.nif", M::TEMPLATE_ZAZ},   {"noext", M::TEMPLATE_ZAZ},      {"dir.mid/file", M::TEMPLATE_ZAZ},
        {"h.tiff", M::TEMPLATE_ZAZ},
    };
    for (auto [path, mask] : cases)
        EXPECT_EQ(app_->FindTemplateForFile(path), app_->GetTemplate(mask)) << path;
}

TEST_F(ShellFixture, ScoreAndMidiFilesThatCannotBeReadSayWhyAndOpenNothing) {
    for (const char* path : {"/tmp/no-such-score.zaz", "/tmp/no-such-song.mid"}) {
        // Cleared on each pass, so that the single message expected below belongs to this path
        // alone.
        bvtest::Responder().Clear();
        EXPECT_EQ(app_->OpenDocumentFile(path), nullptr) << path;
        ASSERT_EQ(bvtest::Responder().Messages().size(), 1u) << path;
        EXPECT_NE(bvtest::Responder().Messages()[0].text.find("no-such-"), std::string::npos);
    }
    // Lets anything the failed opens left in the event queue run before documents and child
    // windows are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(app_->CountDocuments(7), 0);
    EXPECT_TRUE(frame_->ChildFrames().empty());
}

TEST_F(ShellFixture, FileAlreadyOpenIsActivatedNotOpenedTwice) {
    platform::DocTemplate* t = AddLoadingTemplate();
    platform::Document* first = app_->OpenDocumentFile("/tmp/Song.tst");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(app_->OpenDocumentFile("/tmp/Song.tst"), first);
    // The same file reached by another path is the same document.
    EXPECT_EQ(app_->OpenDocumentFile("/tmp/../tmp/./Song.tst"), first);
    EXPECT_EQ(t->DocumentCount(), 1u);
    // Opening an unmodified document again only activates it, without a question. This also makes
    // the count of one message below exact.
    EXPECT_TRUE(bvtest::Responder().Messages().empty());

    // Modified: "Reload ?" — No keeps the document and its changes.
    first->SetModifiedFlag(true);
    // The answer must be queued before the call, since the box is shown and answered inside
    // OpenDocumentFile.
    bvtest::Responder().QueueAnswer(platform::IDNO);
    EXPECT_EQ(app_->OpenDocumentFile("/tmp/Song.tst"), first);
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_NE(bvtest::Responder().Messages()[0].text.find("Reload ?"), std::string::npos);
    EXPECT_TRUE(first->IsModified());

    // Yes drops the changes and loads the file again.
    bvtest::Responder().QueueAnswer(platform::IDYES);
    // The result is checked through the returned pointer and not through first, because the test
    // does not rely on a reload keeping the same document object.
    platform::Document* again = app_->OpenDocumentFile("/tmp/Song.tst");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->IsModified());
    EXPECT_EQ(t->DocumentCount(), 1u);
}

TEST_F(ShellFixture, OpenDialogStartsWithTheRememberedFilterAndOpensEveryChoice) {
    platform::DocTemplate* t = AddLoadingTemplate();
    // The dialog takes its starting filter from setting 177: the 4 stored here must come back as
    // filterIndex 4 in the request.
    app_->SetSettingInt(177, 4);
    // Stands for a person choosing two files in one dialog. Both must end up as documents of the
    // .tst template.
    bvtest::Responder().QueueFiles({"/tmp/one.tst", "/tmp/two.tst"});
    app_->OnFileOpen();
    ASSERT_EQ(bvtest::Responder().FileRequests().size(), 1u);
    EXPECT_EQ(bvtest::Responder().FileRequests()[0].filterIndex, 4);
    EXPECT_TRUE(bvtest::Responder().FileRequests()[0].multiple);
    EXPECT_EQ(t->DocumentCount(), 2u);

    // The Navigator's "Open File" presets "Brevisto Score".
    bvtest::Responder().QueueFiles({});
    frame_->Commands().Execute(app::ID_OPEN_FILE);
    EXPECT_EQ(bvtest::Responder().FileRequests().back().filterIndex, 1);
}

// Files handed over while an open shows a message box (a nested event loop) wait their turn.
class BoxOnOpenDoc : public platform::Document {
public:
    // Static because the template's factory creates the documents and the test holds none of them
    // while they load. The values outlast a test, so whoever uses this class resets them first.
    static inline std::vector<std::string> opened;
    static inline int depth = 0;
    // The largest number of OnOpenDocument calls that were active at the same moment. It stays 1
    // as long as no open starts inside another.
    static inline int deepest = 0;
    static inline std::function<void()> whileBoxIsUp;
    bool OnOpenDocument(const std::string& path) override {
        ++depth;
        deepest = std::max(deepest, depth);
        opened.push_back(path);
        if (opened.size() == 1 && whileBoxIsUp) {
            // The first open shows a box: its event loop runs whatever arrives meanwhile.
            whileBoxIsUp();
            // whileBoxIsUp has already posted its messages, so they are waiting when this nested
            // loop starts. That is the moment when a handler without a queue would start a second
            // open and raise depth to 2. The timer ends the loop after 200 ms.
            QEventLoop box;
            QTimer::singleShot(200, &box, &QEventLoop::quit);
            box.exec();
        }
        --depth;
        return true;
    }
};

TEST_F(ShellFixture, ABurstOfHandOversIsOpenedOneAtATimeInOrder) {
    auto t = std::make_unique<app::CMultiExtDocTemplate>(
        998, "\n Burst\nBurst\nBurst (*.bst)\n.bst\nBurst.Document\nBurst Document",
        [] { return std::make_unique<BoxOnOpenDoc>(); }, nullptr, nullptr);
    platform::DocTemplate* burst = t.get();
    app_->AddDocTemplate(std::move(t));
    constexpr int kStarts = 300;
    std::vector<std::string> expected;
    for (int i = 0; i < kStarts; ++i)
        expected.push_back("/tmp/hand" + std::to_string(i) + ".bst");
    BoxOnOpenDoc::opened.clear();
    BoxOnOpenDoc::depth = BoxOnOpenDoc::deepest = 0;
    // Every later start hands its file over as the running program receives it: a posted message.
    BoxOnOpenDoc::whileBoxIsUp = [&] {
        // Starts at 1 because hand-over 0 is posted below and is the one being opened when this
        // runs. The other 299 are posted in the order in which they must be opened.
        for (int i = 1; i < kStarts; ++i)
            platform::PostMessage(frame_->Handle(), app::WM_OPEN_FILE_ATOM, app::AddAtom(expected[i]), 0);
    };
    // A posted message carries only numbers, so the path travels as an atom, and the receiver
    // turns it back into text.
    platform::PostMessage(frame_->Handle(), app::WM_OPEN_FILE_ATOM, app::AddAtom(expected[0]), 0);
    // 300 documents have to be opened one after another, which is why the limit is well above the
    // usual five seconds.
    ProcessEventsUntil([&] { return BoxOnOpenDoc::opened.size() == expected.size(); }, 20000);
    // The function refers to locals of this test while the static member lives on, so it is
    // emptied before they go out of scope.
    BoxOnOpenDoc::whileBoxIsUp = nullptr;
    EXPECT_EQ(BoxOnOpenDoc::opened, expected);
    EXPECT_EQ(BoxOnOpenDoc::deepest, 1); // never one open inside another
    EXPECT_EQ(burst->DocumentCount(), expected.size());
}

TEST(ShellHandOver, QuotesAroundTheHandedOverPathAreRemovedOnce) {
    // At most one quote goes from each end, and each end is handled by itself: ""x"" keeps its
    // inner pair, and x" loses just the last character. A lone quote is both first and last, and
    // must not be removed twice.
    const std::pair<const char*, const char*> cases[] = {
        {"\"/home/a b/song.zaz\"", "/home/a b/song.zaz"},
        {"/home/plain.zaz", "/home/plain.zaz"},
        {"\"", ""},
        {"\"\"x\"\"", "\"x\""},
        {"x\"", "x"},
        {"\"x", "x"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(app::StripHandOverQuotes(in), out) << in;
}

TEST(ShellHandOver, SecondStartHandsItsTextToTheFirst) {
    // The process id keeps test runs at the same time from finding each other's socket.
    const std::string name = "ShellTest" + std::to_string(QCoreApplication::applicationPid());
    app::SingleInstance first(name);
    // False means that no running instance took the text. This one then becomes the listener, and
    // its own text goes nowhere.
    ASSERT_FALSE(first.HandOverOrListen("ignored"));
    ASSERT_TRUE(first.IsListening());
    QFile socket(QString::fromStdString(first.SocketPath()));
    // Masks out the owner's bits: what remains must be empty, so neither the group nor others can
    // read from or write to the socket.
    EXPECT_EQ(socket.permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());

    std::vector<std::string> received;
    first.onHandOver = [&](const std::string& text) { received.push_back(text); };
    app::SingleInstance second(name);
    EXPECT_TRUE(second.HandOverOrListen("\"/tmp/a b.zaz\""));
    EXPECT_FALSE(second.IsListening());
    app::SingleInstance third(name);
    // A start without a file hands over an empty text. It still counts as a hand-over and must
    // arrive as an entry of its own.
    EXPECT_TRUE(third.HandOverOrListen(""));
    // Listener and senders share this thread, so the event loop has to run for the first instance
    // to take in what it has not read yet.
    ProcessEventsUntil([&] { return received.size() == 2; });
    ASSERT_EQ(received.size(), 2u);
    // The quotes arrive exactly as sent: removing them is not the job of SingleInstance.
    EXPECT_EQ(received[0], "\"/tmp/a b.zaz\"");
    EXPECT_EQ(received[1], "");
}

TEST(ShellHandOver, SocketFolderMustBeTheUsersAlone) {
    QTemporaryDir dir;
    const QString own = dir.path() + "/own";
    ASSERT_TRUE(QDir().mkdir(own));
    // Set explicitly, because the rights mkdir gives depend on the umask of the environment.
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(app::IsPrivateFolder(own.toStdString()));

    // Others may enter: someone could put a socket of theirs there.
    const QString open = dir.path() + "/open";
    ASSERT_TRUE(QDir().mkdir(open));
    // This is mode 0705. Others cannot write here, yet being able to read and enter is already
    // enough for a refusal.
    QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                    QFile::ExeOther);
    EXPECT_FALSE(app::IsPrivateFolder(open.toStdString()));

    // A link, even to a private folder, a plain file and nothing at all are refused.
    ASSERT_TRUE(QFile::link(own, dir.path() + "/link"));
    // The target is the folder that passed above, so the refusal can only be due to the link
    // itself.
    EXPECT_FALSE(app::IsPrivateFolder((dir.path() + "/link").toStdString()));
    QFile file(dir.path() + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(app::IsPrivateFolder(file.fileName().toStdString()));
    EXPECT_FALSE(app::IsPrivateFolder((dir.path() + "/missing").toStdString()));
}

TEST(ShellHandOver, HostilePeersAreDroppedAndTheNextHandOverStillArrives) {
    const std::string name = "ShellHostile" + std::to_string(QCoreApplication::applicationPid());
    app::SingleInstance first(name);
    ASSERT_FALSE(first.HandOverOrListen(""));
    ASSERT_TRUE(first.IsListening());
    std::vector<std::string> received;
    first.onHandOver = [&](const std::string& text) { received.push_back(text); };
    const QString path = QString::fromStdString(first.SocketPath());

    // A hand-over is a four-byte length, high byte first, followed by that many bytes of UTF-8
    // text. header(100) before the 8 bytes of "/tmp/cut" therefore leaves the reader waiting for
    // 92 more.
    auto header = [](quint32 size) {
        QByteArray b(4, '\0');
        qToBigEndian<quint32>(size, b.data());
        return b;
    };
    // A length far beyond any command line, a body cut short, a header cut short, bytes that are not
    // UTF-8, and a peer that connects and says nothing.
    const QByteArray attacks[] = {
        header(0xFFFFFFFFu) + QByteArray(64, 'x'),
        header(100) + QByteArray("/tmp/cut"),
        QByteArray("\x00\x00"),
        header(3) + QByteArray("\xff\xfe\x80", 3),
        QByteArray(),
    };
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    for (const QByteArray& bytes : attacks) {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(path);
        ASSERT_TRUE(peer->waitForConnected(1000));
        // An empty entry writes nothing and leaves a bare connection.
        if (!bytes.isEmpty()) {
            peer->write(bytes);
            // The socket buffers what is written; flushing sends it now and not at some later turn
            // of the event loop.
            peer->flush();
        }
        peers.push_back(std::move(peer));
    }
    // The condition never holds, so this is a fixed 200 ms in which the first instance can accept
    // the peers and read what they sent.
    ProcessEventsUntil([] { return false; }, 200);
    peers.pop_back(); // the silent one goes away; the others stay connected
    // Of the four peers left, 1 and 2 disconnect while 0 and 3 keep their sockets open on this
    // side. The next hand-over has to get through beside them.
    for (size_t i = 1; i < peers.size(); ++i)
        if (i != 3)
            peers[i]->disconnectFromServer();

    app::SingleInstance later(name);
    EXPECT_TRUE(later.HandOverOrListen("/tmp/after.zaz"));
    // Waits for this very text, since the emptied one may already be in received.
    ProcessEventsUntil([&] { return !received.empty() && received.back() == "/tmp/after.zaz"; });
    // Only the non-UTF-8 text arrived, emptied (it only raises the window), and the real hand-over.
    EXPECT_EQ(received, (std::vector<std::string>{"", "/tmp/after.zaz"}));
    EXPECT_TRUE(first.IsListening());
}

TEST_F(ShellFixture, HandedOverFileIsOpenedThroughTheAtom) {
    platform::DocTemplate* t = AddLoadingTemplate();
    // The quotes are part of the atom's text, as a second start sends them. The path checked below
    // has none, so the message handler must have stripped them.
    uint16_t atom = app::AddAtom("\"/tmp/handed over.tst\"");
    ASSERT_NE(atom, 0);
    // From here on the atom belongs to the receiver, which has to delete it; the last check of the
    // test looks for that.
    platform::PostMessage(frame_->Handle(), app::WM_OPEN_FILE_ATOM, atom, 0);
    ProcessEventsUntil([&] { return t->DocumentCount() == 1; });
    ASSERT_EQ(t->DocumentCount(), 1u);
    EXPECT_EQ(t->Documents()[0]->GetPathName(), "/tmp/handed over.tst");
    std::string text;
    EXPECT_FALSE(app::GetAtomName(atom, text)); // deleted after use
}

TEST_F(ShellFixture, WorkerRequestsGetTheirOwnAnswers) {
    // Answers are used up in this order, but the three threads race, so any of them may show the
    // first box. With one OK before two Cancels, only the worker whose box came first may receive
    // IDOK.
    bvtest::Responder().QueueAnswer(platform::IDOK);
    bvtest::Responder().QueueAnswer(platform::IDCANCEL);
    bvtest::Responder().QueueAnswer(platform::IDCANCEL);
    std::map<std::string, int> results;
    // Guards results, which the workers fill while this thread reads its size in the wait below.
    std::mutex lock;
    std::vector<std::thread> workers;
    for (const char* text : {"first", "second", "third"})
        workers.emplace_back([&, text] {
            // Blocks the worker until the user-interface thread has answered.
            int r = app::MessageBoxFromWorker(text, "Worker");
            std::lock_guard g(lock);
            results[text] = r;
        });
    // This thread is the one that shows the boxes, so it must keep handling events until all
    // results are in. Joining the workers first would leave both sides waiting for each other.
    ProcessEventsUntil([&] {
        std::lock_guard g(lock);
        return results.size() == 3;
    });
    for (auto& w : workers)
        w.join();
    // The k-th box shown got the k-th queued answer; each worker got the answer of its own box.
    auto shown = bvtest::Responder().Messages();
    ASSERT_EQ(shown.size(), 3u);
    const int queued[] = {platform::IDOK, platform::IDCANCEL, platform::IDCANCEL};
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].flags & platform::MB_TYPEMASK, platform::MB_OKCANCEL);
        // The text of a box names the worker that asked, which ties the order of showing to the
        // result each worker got.
        EXPECT_EQ(results[shown[i].text], queued[i]) << shown[i].text;
    }

    int dialogResult = 0;
    std::thread dialogWorker([&] { dialogResult = app::RunDialogFromWorker([] { return 42; }); });
    ProcessEventsUntil([&] { return dialogResult != 0; });
    dialogWorker.join();
    EXPECT_EQ(dialogResult, 42);
}

TEST_F(ShellFixture, RequestOnTheUserInterfaceThreadIsAnsweredInPlace) {
    // Work run without a worker thread asks from the user-interface thread: it must not wait for itself.
    bvtest::Responder().QueueAnswer(platform::IDCANCEL);
    // No event loop is run around this call. A request posted to this same thread and waited for
    // would never return.
    EXPECT_EQ(app::MessageBoxFromWorker("Go on?", "Recognition"), platform::IDCANCEL);
    ASSERT_EQ(bvtest::Responder().Messages().size(), 1u);
    EXPECT_EQ(bvtest::Responder().Messages()[0].text, "Go on?");
    // The function's return value becomes the result of the request.
    EXPECT_EQ(app::RunDialogFromWorker([] { return 7; }), 7);
}

TEST(ShellWorkerRequests, WithoutMainWindowTheAnswerIsZeroAtOnce) {
    // Drops whatever window an earlier test left as the target, so there is no one to ask.
    app::SetWorkerRequestTarget(0);
    EXPECT_EQ(app::MessageBoxFromWorker("text", "caption"), 0);
    EXPECT_EQ(app::RunDialogFromWorker([] { return 1; }), 0);
    // Starts at -1, so that a 0 below can only come from the two calls.
    int box = -1, dialog = -1;
    std::thread worker([&] {
        box = app::MessageBoxFromWorker("text", "caption");
        dialog = app::RunDialogFromWorker([] { return 1; });
    });
    // Joined without handling any events: a worker that waited for an answer would hang the test
    // here.
    worker.join();
    EXPECT_EQ(box, 0);
    EXPECT_EQ(dialog, 0);
}

TEST(ShellFileType, DesktopFilesAreWrittenOnlyWhenMissingOrDifferent) {
    // The space and the dollar sign in the path are there to exercise the quoting checked below.
    app::FileTypeFiles f =
        app::MakeFileTypeFiles("zazfile", "Brevisto Score", ".zaz", "/opt/my $dir/brevisto");
    EXPECT_EQ(f.mimeType, "application/x-zazfile");
    EXPECT_NE(f.mimePackage.find("<glob pattern=\"*.zaz\"/>"), std::string::npos);
    EXPECT_NE(f.mimePackage.find("<comment>Brevisto Score</comment>"), std::string::npos);
    // The program path is quoted and its reserved characters escaped, as desktop entries require.
    EXPECT_NE(f.desktopEntry.find("Exec=\"/opt/my \\\\$dir/brevisto\" %f\n"), std::string::npos);
    EXPECT_NE(f.desktopEntry.find("MimeType=application/x-zazfile;\n"), std::string::npos);

    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so the first write has to create it as well.
    std::string path = dir.path().toStdString() + "/sub/file.desktop";
    EXPECT_EQ(app::WriteFileIfDifferent(path, f.desktopEntry), app::RegistrationResult::Written);
    EXPECT_EQ(app::WriteFileIfDifferent(path, f.desktopEntry), app::RegistrationResult::Unchanged);
    // A single added character is enough for the file to be written again.
    EXPECT_EQ(app::WriteFileIfDifferent(path, f.desktopEntry + "#"), app::RegistrationResult::Written);

    // Must come before the registration, which would otherwise write to the real data folder of
    // whoever runs the tests.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    EXPECT_EQ(app::RegisterDocumentFileType(129, 1), app::RegistrationResult::Written);
    EXPECT_EQ(app::RegisterDocumentFileType(129, 1), app::RegistrationResult::Unchanged);
    EXPECT_TRUE(QFile::exists(dir.path() + "/mime/packages/brevisto-zazfile.xml"));
    EXPECT_TRUE(QFile::exists(dir.path() + "/applications/brevisto.desktop"));
}

} // namespace

TEST(ShellFontCheck, OnlyARegularFontFileOfAFontsSizeIsAccepted) {
    const std::string font = platform::DataFilePath("fonts/Tavrin11.ttf");
    // Without the shipped font, the check that follows would fail for an unrelated reason.
    ASSERT_FALSE(font.empty());
    EXPECT_TRUE(app::IsUsableFontFile(font));
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo.ttf").toStdString();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The file
    // type has to be checked before any such open, or the test hangs.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const QString huge = dir.filePath("huge.ttf");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One gigabyte in length, set without writing any data, so the test stays fast while a
        // check that reads the whole file would not.
        ASSERT_TRUE(f.resize(qint64{1} << 30)); // sparse
    }
    for (const std::string& path : {fifo, std::string("/dev/zero"), huge.toStdString(), std::string()})
        EXPECT_FALSE(app::IsUsableFontFile(path)) << path; // would block, never end or fill memory
}
