/*
 * Builds the desktop integration files in memory and puts them on disk one after another.
 * RegisterDocumentFileType drives the work: it splits a string resource into fields, lets
 * MakeFileTypeFiles compose the texts, draws two icons and hands each path with its content to
 * WriteFileIfDifferent. The results decide whether the desktop's cache tools are started, so a run
 * in which nothing differs starts none. The MIME type ties the pieces together: the package, the
 * desktop entry and the document icon's file name all derive from it and have to agree.
 */
#include "app/FileTypeRegistration.h"
#include "platform/AtomicFile.h"

#include "platform/StringTable.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QStandardPaths>
#include <vector>

namespace app {

namespace {

// Size of the icons written for the desktop.
constexpr int kIconSize = 128;

// Splits at newlines and keeps empty fields, because callers address fields by position: "a\n\nb"
// gives "a", "" and "b". Even an empty string gives one empty field, so the result has at least
// one element.
std::vector<std::string> SplitFields(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t nl = s.find('\n', start);
        out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            return out;
        start = nl + 1;
    }
}

// Qt's HTML escaping replaces <, >, & and the double quote, which covers both element text and
// double-quoted attribute values, the two places where it is used here.
std::string XmlEscape(const std::string& s) {
    return QString::fromStdString(s).toHtmlEscaped().toStdString();
}

// An argument of a desktop entry's Exec key: quoted, with the reserved characters escaped, and then the
// backslashes doubled once more for the key file's own escaping.
std::string DesktopExecArg(const std::string& arg) {
    // The first pass works on the shell-like quoting: a$b becomes "a\$b" with its quotes. The
    // second pass then doubles that backslash, giving "a\\$b". A backslash in the path therefore
    // ends up as four.
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string DataHome() {
    QByteArray env = qgetenv("XDG_DATA_HOME");
    // The XDG base directory rules accept only absolute paths here, so a relative value is treated
    // like an unset one and the default below applies.
    if (!env.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(env)))
        return QString::fromLocal8Bit(env).toStdString();
    return (QDir::homePath() + "/.local/share").toStdString();
}

// The program's picture: five staff lines and a note on a rounded page.
QImage DrawIcon(bool document) {
    QImage img(kIconSize, kIconSize, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the corners outside the rounded page need this fill
    // to come out transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF page = document ? QRectF(20, 6, 88, 116) : QRectF(8, 8, 112, 112);
    p.setPen(QPen(QColor(40, 50, 80), 3));
    p.setBrush(document ? QColor(255, 255, 255) : QColor(245, 240, 225));
    p.drawRoundedRect(page, 10, 10);
    p.setPen(QPen(QColor(30, 30, 30), 2));
    const qreal left = page.left() + 10, right = page.right() - 10;
    for (int i = 0; i < 5; ++i) {
        // The lines lie at y = 40, 50, 60, 70 and 80. The note head below is centred at y = 80, on
        // the lowest line.
        qreal y = 40 + i * 10;
        p.drawLine(QPointF(left, y), QPointF(right, y));
    }
    p.setBrush(QColor(30, 30, 30));
    // The tilt applies to the note head only. Without the save and restore, the stem and the label
    // would be shifted and rotated too.
    p.save();
    p.translate(58, 80);
    p.rotate(-20);
    p.drawEllipse(QRectF(-10, -7, 20, 14));
    p.restore();
    p.setPen(QPen(QColor(30, 30, 30), 3));
    p.drawLine(QPointF(67, 77), QPointF(67, 28));
    if (document) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 90, 170));
        // The label band spans y 96 to 114, below the staff and inside the document page, which
        // ends at y = 122.
        p.drawRoundedRect(QRectF(30, 96, 68, 18), 4, 4);
        p.setPen(Qt::white);
        QFont f;
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(30, 96, 68, 18), Qt::AlignCenter, "ZAZ");
    }
    return img;
}

std::string PngBytes(const QImage& img) {
    QByteArray bytes;
    // The buffer writes into the byte array it points to, so the array has to be declared first
    // and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

FileTypeFiles MakeFileTypeFiles(const std::string& typeId, const std::string& typeName,
                                const std::string& extension, const std::string& program) {
    FileTypeFiles f;
    // The lower-cased type id goes into the MIME type: "ZazFile" gives "application/x-zazfile".
    // The icon name in the package is the same text with the slash turned into a hyphen,
    // "application-x-zazfile".
    f.mimeType = "application/x-" + QString::fromStdString(typeId).toLower().toStdString();
    std::string glob = "*" + extension;
    f.mimePackage = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                    "  <mime-type type=\"" +
                    f.mimeType + "\">\n    <comment>" + XmlEscape(typeName) +
                    "</comment>\n    <icon name=\"" +
                    QString::fromStdString(f.mimeType).replace('/', '-').toStdString() +
                    "\"/>\n    <glob pattern=\"" + XmlEscape(glob) + "\"/>\n  </mime-type>\n</mime-info>\n";
    f.desktopEntry = "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Brevisto\n"
                     "Comment=Printed sheet music into an editable, playable score\n"
                     "Exec=" +
                     DesktopExecArg(program) +
                     " %f\n"
                     "Icon=brevisto\n"
                     "MimeType=" +
                     f.mimeType +
                     ";\n"
                     "Categories=AudioVideo;Audio;Music;\n"
                     "Terminal=false\n";
    return f;
}

RegistrationResult WriteFileIfDifferent(const std::string& path, const std::string& data) {
    QFile existing(QString::fromStdString(path));
    // The size is compared first, so the content is read only when the lengths already match. A
    // file that cannot be opened counts as different and is written.
    if (existing.open(QIODevice::ReadOnly) && existing.size() == static_cast<qint64>(data.size()) &&
        existing.readAll().toStdString() == data)
        return RegistrationResult::Unchanged;
    // The handle is closed before the file at the same path is replaced.
    existing.close();
    if (!QDir().mkpath(QFileInfo(existing).absolutePath()))
        return RegistrationResult::Failed;
    return platform::WriteFileAtomically(path, data) ? RegistrationResult::Written
                                                     : RegistrationResult::Failed;
}

RegistrationResult RegisterDocumentFileType(unsigned docStringId, int /*iconIndex*/) {
    std::vector<std::string> fields = SplitFields(platform::LoadString(docStringId));
    // Fields count from 0 here. A short string yields empty fields instead of an access past the
    // end.
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    std::string typeId = field(5);
    if (typeId.empty())
        return RegistrationResult::Failed;
    // A string that ends with the type id has no field 6, and the id itself then serves as the
    // readable name.
    std::string typeName = fields.size() > 6 ? field(6) : typeId;
    std::string extension = field(4);
    std::string program = QCoreApplication::applicationFilePath().toStdString();
    FileTypeFiles files = MakeFileTypeFiles(typeId, typeName, extension, program);
    // Must follow the same rule as the icon element in MakeFileTypeFiles, or the desktop looks for
    // a picture under another name.
    std::string iconName = QString::fromStdString(files.mimeType).replace('/', '-').toStdString();

    const std::string home = DataHome();
    struct Item {
        std::string path, data;
    };
    const std::string iconDir =
        home + "/icons/hicolor/" + std::to_string(kIconSize) + "x" + std::to_string(kIconSize);
    std::vector<Item> items = {
        {iconDir + "/apps/brevisto.png", PngBytes(DrawIcon(false))},
        {iconDir + "/mimetypes/" + iconName + ".png", PngBytes(DrawIcon(true))},
        {home + "/applications/brevisto.desktop", files.desktopEntry},
    };
    // Without an extension the glob would be a bare "*" and claim every file, so no package is
    // written in that case.
    if (!extension.empty())
        items.push_back({home + "/mime/packages/brevisto-" + typeId + ".xml", files.mimePackage});

    bool mimeWritten = false, anyWritten = false;
    for (const Item& item : items) {
        RegistrationResult r = WriteFileIfDifferent(item.path, item.data);
        if (r == RegistrationResult::Failed)
            return r;
        if (r == RegistrationResult::Written) {
            anyWritten = true;
            // Only the package matters to the MIME database. The document icon's folder is
            // "/mimetypes/", which this search does not match.
            mimeWritten |= item.path.find("/mime/packages/") != std::string::npos;
        }
    }
    // The desktop reads its caches, not the files: refresh them after a change.
    if (mimeWritten) {
        // The tool expects the mime folder itself, not its packages subfolder. It runs detached,
        // so registration does not wait for it, and a desktop without the tool is simply skipped.
        QString tool = QStandardPaths::findExecutable("update-mime-database");
        if (!tool.isEmpty())
            QProcess::startDetached(tool, {QString::fromStdString(home + "/mime")});
    }
    if (anyWritten) {
        QString tool = QStandardPaths::findExecutable("update-desktop-database");
        if (!tool.isEmpty())
            QProcess::startDetached(tool, {QString::fromStdString(home + "/applications")});
    }
    return anyWritten ? RegistrationResult::Written : RegistrationResult::Unchanged;
}

} // namespace app
