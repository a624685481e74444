#include "platform/DataPaths.h"
#include "platform/Font.h"
#include "render/GlyphTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/support/ReferenceImage.h"
#include "tests/support/TestEnv.h"

TEST(MusicFont, HasAGlyphAtEveryCodeTheDrawersWrite) {
    const QString path = QString::fromStdString(platform::DataFilePath("fonts/Tavrin11.ttf"));
    QRawFont font(path, 100, QFont::PreferNoHinting);
    ASSERT_TRUE(font.isValid()) << path.toStdString();
    EXPECT_EQ(font.familyName(), "Tavrin11");
    // The cell is 1.6 em, so a cell height of 6.4 line spacings gives an em of four spacings.
    EXPECT_NEAR(font.ascent() + font.descent(), 160.0, 0.01);

    std::vector<unsigned> codes(render::kGlyphCodes, render::kGlyphCodes + render::kGlyphCount);
    for (unsigned c : {0x3E, 0x40, 0x42, 0x44, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x20})
        codes.push_back(c); // the metronome mark's characters and the blank before the coda sign
    for (char d = '0'; d <= '9'; ++d)
        codes.push_back(static_cast<unsigned char>(d));
    for (unsigned c : codes) {
        const char32_t cp = platform::kGlyphFontCodeBase + c;
        EXPECT_TRUE(font.supportsCharacter(cp)) << "no glyph at code " << std::hex << c;
        if (c != 0x20) {
            QList<quint32> g = font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
            ASSERT_EQ(g.size(), 1);
            EXPECT_FALSE(font.boundingRect(g[0]).isEmpty()) << "empty glyph at code " << std::hex << c;
        }
    }
    // Nothing outside the private block: no font fallback can pick the music font for plain text.
    EXPECT_FALSE(font.supportsCharacter(QChar('A')));
}

TEST(MusicFont, GlyphSheetMatchesTheReferenceImage) {
    const QString tool = QCoreApplication::applicationDirPath() + "/../tools/glyphsheet";
    ASSERT_TRUE(QFileInfo::exists(tool)) << "build the glyphsheet tool first";
    QTemporaryDir dir;
    const QString out = dir.filePath("sheet.png");
    QProcess p;
    p.start(tool, {out, "--staff", "20"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // The glyphsheet tool remakes this reference itself (see tests/fixtures/render/README.md).
    EXPECT_TRUE(bvtest::MatchesReferenceImage(QImage(out), "render/glyphsheet.png", nullptr));
}
