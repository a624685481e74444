// Which paths name one open document.
#include "platform/ui/DocTemplate.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(DocTemplateFileIdentity, PathsAreComparedAsFilesWithCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.filePath("Song.zaz");
    const QString shout = dir.filePath("SONG.zaz");
    Touch(song);
    Touch(shout);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_TRUE(QFile::link(song, dir.filePath("link.zaz")));

    const std::string s = song.toStdString();
    const struct {
        std::string other;
        bool same;
    } cases[] = {
        {s, true},
        {shout.toStdString(), false},                          // two files on a case-sensitive disk
        {dir.filePath("sub/../Song.zaz").toStdString(), true}, // one file, two spellings
        {dir.filePath("link.zaz").toStdString(), true},        // one file through a link
        {dir.filePath("./Song.zaz").toStdString(), true},
        {dir.filePath("song.zaz").toStdString(), false}, // no such file: still not the same
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SamePath(s, c.other), c.same) << c.other;

    // Paths of files not there yet (a new document's future name) compare by their cleaned form.
    EXPECT_TRUE(platform::SamePath("/nowhere/a/../b.zaz", "/nowhere/b.zaz"));
    EXPECT_FALSE(platform::SamePath("/nowhere/b.zaz", "/nowhere/B.zaz"));
}
