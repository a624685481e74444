// Whole-file reads of outside data: only regular files, never more than the cap, never a block.
#include "platform/WholeFile.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ReadResult;

namespace {

// The file object is destroyed on return, which closes the file, so the bytes are written out
// before a caller reads the path.
std::string Write(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
}

} // namespace

TEST(WholeFile, OnlyRegularFilesWithinTheCapAreRead) {
    QTemporaryDir dir;
    const std::string small = Write(dir, "small", "abc");
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A sparse file: large on paper, no disk used.
    const std::string big = dir.filePath("big").toStdString();
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // The length is set to 1 GiB without writing a byte, far above the cap of 1 MiB used for
        // this file below.
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    const struct {
        std::string path;
        // The largest size accepted, itself included: three bytes pass with a cap of 3 and fail
        // with 2, and an empty file passes with a cap of 0.
        size_t cap;
        ReadResult result;
        // What the output must hold afterwards; it is empty for every result other than ok.
        std::string bytes;
    } cases[] = {
        {small, 3, ReadResult::ok, "abc"},
        {small, 2, ReadResult::tooLarge, ""},
        {Write(dir, "empty", ""), 0, ReadResult::ok, ""},
        {dir.filePath("missing").toStdString(), 100, ReadResult::missing, ""},
        {"", 100, ReadResult::missing, ""},
        {dir.path().toStdString(), 100, ReadResult::notRegular, ""},
        {fifo, 100, ReadResult::notRegular, ""},        // would block for ever
        {"/dev/zero", 100, ReadResult::notRegular, ""}, // would never end
        {big, 1 << 20, ReadResult::tooLarge, ""},
    };
    for (const auto& c : cases) {
        // The output starts with old text, so a failed read that left it untouched would be
        // caught.
        std::string out = "left over";
        EXPECT_EQ(platform::ReadWholeFile(c.path, c.cap, out), c.result) << c.path;
        EXPECT_EQ(out, c.bytes) << c.path;
    }
    // The same read also fills a byte vector, with the same result codes.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(platform::ReadWholeFile(small, 10, bytes), ReadResult::ok);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(platform::IsRegularFile(small));
    EXPECT_FALSE(platform::IsRegularFile(fifo));
}

TEST(WholeFile, AnUnreadableFileIsNotMissingAndEveryProblemHasAMessage) {
    QTemporaryDir dir;
    // A file that is there but cannot be opened, for any user: a link that leads to itself.
    const std::string looped = dir.filePath("looped.tsl").toStdString();
    // Opening a link to itself fails with ELOOP even for root, whereas permission bits would not
    // stop root from reading.
    ASSERT_EQ(::symlink(looped.c_str(), looped.c_str()), 0);
    std::string out;
    EXPECT_EQ(platform::ReadWholeFile(looped, 10, out), ReadResult::unreadable);

    // Neither success nor a missing file yields a text, so an empty string does not by itself mean
    // that the read worked.
    EXPECT_EQ(platform::ReadProblemText(ReadResult::ok, looped), "");
    EXPECT_EQ(platform::ReadProblemText(ReadResult::missing, looped), "");
    // The messages name only the last part of the path, without its folders.
    EXPECT_EQ(platform::ReadProblemText(ReadResult::tooLarge, "/a/b.zaz"),
              "The file b.zaz is too large to be read.");
    EXPECT_EQ(platform::ReadProblemText(ReadResult::notRegular, "/dev/zero"),
              "zero is not a regular file and cannot be read.");
    // The name comes from the path as given; the link is not followed to build the text.
    EXPECT_EQ(platform::ReadProblemText(ReadResult::unreadable, looped),
              "The file looped.tsl cannot be read.");
}
