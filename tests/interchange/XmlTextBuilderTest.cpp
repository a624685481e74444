/*
 * Drives CXmlTextBuilder and compares its output byte by byte. One fixed document goes through the
 * whole call sequence, from declaration to last end tag, and is checked in memory, on disk and by
 * xmllint. The other tests take conversion and escaping, the closing of tags, buffer growth and
 * file writing one at a time. Since the expected strings hold exact line breaks and tabs, any
 * change to the builder's layout shows up here.
 */
#include "interchange/musicxml/XmlTextBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Appends to a fresh builder with no element open, so the result is the converted text alone,
// without tags or indentation.
std::string Escaped(CXmlTextBuilder::SourceText source, std::string_view text) {
    CXmlTextBuilder b(source);
    b.AppendText(text);
    return b.Text();
}

// The caller picks the source encoding, and kSample matches only a Windows-1252 builder: the lone
// bytes E9 and 80 in the text element are not valid UTF-8. Each element left open is ended again,
// which brings the depth back to 0.
void BuildSample(CXmlTextBuilder& b) {
    b.WriteDeclaration(false);
    b.WriteDoctype("doc");
    b.WriteSeparatorComment();
    b.StartElement("doc", false, true);
    b.AddAttribute("title", "Tom & Jerry's <song>");
    b.AddIntAttribute("n", -3);
    b.CloseStartTag();
    b.StartElement("empty", true, false);
    // The second argument makes the element empty, the third keeps its start tag open for
    // attributes. With both set, the closing "/>" has to wait for CloseStartTag; "empty" above
    // gets it at once.
    b.StartElement("mark", true, true);
    b.AddAttribute("type", "\"q\"");
    b.CloseStartTag();
    b.TextElement("text", "Caf\xE9 \x80 5");
    b.StartElement("part", false, false);
    b.IntElement("count", 42);
    b.RealElement("tempo", 1.5);
    b.EndElement();
    b.StartElement("none", false, false);
    b.EndElement();
    b.EndElement();
}

// The line break comes before each element, not after it, hence the blank line above the root and
// no newline at the end of the file. Tabs count the open ancestors: "count" sits in "part" in
// "doc" and gets two.
const char kSample[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
                       "<!DOCTYPE doc>\r\n"
                       "<!--\r\n"
                       "===========================================================\r\n"
                       "-->\r\n"
                       "\r\n<doc title=\"Tom &amp; Jerry&apos;s &lt;song&gt;\" n=\"-3\">"
                       "\r\n\t<empty/>"
                       "\r\n\t<mark type=\"&quot;q&quot;\"/>"
                       "\r\n\t<text>Caf\xC3\xA9 \xE2\x82\xAC 5</text>"
                       "\r\n\t<part>"
                       "\r\n\t\t<count>42</count>"
                       "\r\n\t\t<tempo>1.50</tempo>"
                       "\r\n\t</part>"
                       "\r\n\t<none></none>"
                       "\r\n</doc>";

} // namespace

TEST(XmlTextBuilder, SmallDocumentIsExactAndWellFormed) {
    CXmlTextBuilder b(CXmlTextBuilder::SourceText::Windows1252);
    BuildSample(b);
    EXPECT_EQ(b.Text(), kSample);
    EXPECT_EQ(b.Depth(), 0u);

    QTemporaryDir dir;
    const QString path = dir.filePath("sample.xml");
    ASSERT_TRUE(b.WriteFile(path.toStdString()));
    QFile file(path);
    // Opened without the Text flag, so Qt leaves each CR LF pair as it is and the comparison sees
    // the bytes on disk.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), kSample);

    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    // A machine without xmllint fails this test instead of skipping it.
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint is not installed";
    QProcess lint;
    lint.start(xmllint, {"--noout", "--nonet", path});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

TEST(XmlTextBuilder, TextIsConvertedAndEscaped) {
    using S = CXmlTextBuilder::SourceText;
    struct Case {
        S source;
        std::string in, out;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\xFFb"
    // would be one escape, not a byte and a letter. The surrogate case expects one replacement
    // character for each of its three bytes.
    const Case cases[] = {
        {S::Windows1252, "\xE9", "\xC3\xA9"},
        {S::Windows1252, "\x80", "\xE2\x82\xAC"},
        {S::Windows1252, "a&b''<c>", "a&amp;b&apos;&apos;&lt;c&gt;"},
        {S::Utf8, "Caf\xC3\xA9", "Caf\xC3\xA9"},           // the program's own text stays as it is
        {S::Utf8, "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"}, // beyond 16 bits: one 4-byte sequence
        {S::Utf8,
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                             // malformed UTF-8 is replaced, never copied
        {S::Utf8, "\xC3", "\xEF\xBF\xBD"}, // cut off
        {S::Utf8, "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // no surrogates
        // XML 1.0 has no way to write these control characters: they are left out.
        {S::Utf8,
         "a\x01"
         "b\x1F"
         "c\td\ne\rf",
         "abc\td\ne\rf"},
        {S::Windows1252,
         "x\x0B"
         "y",
         "xy"},
        {S::Utf8, std::string("ab\0cd", 5), "ab"}, // the text ends at its first NUL
    };
    for (const Case& c : cases)
        EXPECT_EQ(Escaped(c.source, c.in), c.out) << c.in;
}

TEST(XmlTextBuilder, ElementsCloseWhereTheyShould) {
    CXmlTextBuilder b;
    b.StartElement("a", false, false);
    b.EndElement();
    b.StartElement("e", true, false);
    EXPECT_EQ(b.Text(), "\r\n<a></a>\r\n<e/>");

    CXmlTextBuilder nested;
    nested.StartElement("a", false, false);
    nested.TextElement("b", "x");
    // The end tag moves to its own line only after a child element; without one, as in "<a></a>"
    // above, it follows the start tag directly.
    nested.EndElement();
    EXPECT_EQ(nested.Text(), "\r\n<a>\r\n\t<b>x</b>\r\n</a>");

    // Caller errors do no harm.
    CXmlTextBuilder stray;
    stray.EndElement();
    stray.CloseStartTag();
    EXPECT_EQ(stray.Length(), 0u);
}

TEST(XmlTextBuilder, BufferGrowsByTheLargerOfTheRequestAndTheStep) {
    CXmlTextBuilder b;
    EXPECT_EQ(b.Capacity(), 10240u);
    b.AppendText(std::string(7240, 'a')); // 3000 bytes free
    EXPECT_EQ(b.Capacity(), 10240u);
    // 20000 exceeds the 3000 free bytes and also the step of 10240, so the request itself is
    // added: 10240 + 20000 = 30240.
    b.Reserve(20000);
    EXPECT_EQ(b.Capacity(), 30240u);
    b.AppendText(std::string(30235 - 7240, 'b')); // 5 bytes free
    EXPECT_EQ(b.Capacity(), 30240u);
    // 10 does not fit in 5 free bytes but is below the step, so the step is added: 30240 + 10240 =
    // 40480.
    b.Reserve(10);
    EXPECT_EQ(b.Capacity(), 40480u);
    EXPECT_EQ(b.Length(), 30235u);
    // Offset 7240 is where the second append began, so this shows that the contents survived both
    // growths in order.
    EXPECT_EQ(b.Text().substr(7238, 4), "aabb");
}

TEST(XmlTextBuilder, FailedWriteReportsFailureAndLeavesNoFile) {
    CXmlTextBuilder b;
    BuildSample(b);
    QTemporaryDir dir;
    const QString missing = dir.filePath("no/such/folder/out.xml");
    EXPECT_FALSE(b.WriteFile(missing.toStdString()));
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A good file is only ever replaced whole.
    const QString path = dir.filePath("out.xml");
    ASSERT_TRUE(b.WriteFile(path.toStdString()));
    CXmlTextBuilder small;
    small.TextElement("x", "1");
    // The second document is much shorter than the first, so any leftover tail of the old file
    // would break the comparison below.
    ASSERT_TRUE(small.WriteFile(path.toStdString()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), small.Text());
}
