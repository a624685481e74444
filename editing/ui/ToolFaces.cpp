#include "editing/ui/ToolFaces.h"

#include "platform/Font.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPalette>
#include <string>

namespace {

using namespace render;

// What a tool shows: a run of glyphs of the music font, or a short text.
struct Face {
    std::string glyphs; // character codes of the music font
    const char* text = nullptr;
};

std::string G(std::initializer_list<int> glyphs) {
    std::string s;
    for (int g : glyphs)
        s.push_back(static_cast<char>(GlyphCode(g)));
    return s;
}

Face FaceOf(int id, bool letters) {
    if (id >= tool::kNoteBreve && id <= tool::kNoteHalf)
        return {
            G({id == tool::kNoteHalf ? kGlyphHollowHead : kGlyphLongNoteBase + 1 + id - tool::kNoteBreve})};
    if (id >= tool::kNoteQuarter && id <= tool::kNote128th) {
        if (id == tool::kNoteQuarter)
            return {G({kGlyphFilledHead})};
        return {G({kGlyphFilledHead, kGlyphFlagUpBase + id - tool::kNoteQuarter})};
    }
    if (id >= tool::kRestBreve && id <= tool::kRest128th)
        return {G({kGlyphRestBase + 1 + id - tool::kRestBreve})};
    if (id >= tool::kSharp && id <= tool::kNatural) {
        static constexpr int kIndex[] = {0, 1, 2, 3, 4};
        return {G({kGlyphAccidentalBase + kIndex[id - tool::kSharp]})};
    }
    if (id >= tool::kFirstRehearsal && id <= tool::kLastRehearsal) {
        if (letters)
            return {{}, nullptr};
        return {G({kGlyphRehearsalBase + (id - tool::kFirstRehearsal + 1) % 10})};
    }
    switch (id) {
    case tool::kCluster:
        return {G({kGlyphFilledHead, kGlyphFilledHead})};
    case tool::kDot:
        return {G({kGlyphDot})};
    case tool::kDoubleDot:
        return {G({kGlyphDot, kGlyphDot})};
    case tool::kStaccato:
        return {G({kGlyphDot})};
    case tool::kTenuto:
        return {G({kGlyphTenuto})};
    case tool::kAccent:
        return {G({kGlyphAccent})};
    case tool::kSoftAccent:
        return {G({kGlyphSoftAccentAbove})};
    case tool::kFermata:
        return {G({kGlyphFermataAbove})};
    case tool::kTrill:
        return {G({kGlyphTrill})};
    case tool::kMordent:
        return {G({kGlyphMordent})};
    case tool::kInvertedMordent:
        return {G({kGlyphInvertedMordent})};
    case tool::kTurn:
        return {G({kGlyphTurn})};
    case tool::kDownBow:
        return {G({kGlyphDownBow})};
    case tool::kUpBow:
        return {G({kGlyphUpBow})};
    case tool::kBreath:
        return {G({kGlyphBreath})};
    case tool::kSegno:
        return {G({kGlyphSegno})};
    case 16471:
        return {G({kGlyphCoda})};
    case tool::kTrebleClef:
        return {G({kGlyphTrebleClef})};
    case 16448:
        return {G({kGlyphBassClef})};
    case 16449:
    case 16450:
    case 16451:
        return {G({kGlyphCClef})};
    case tool::kPercussionClef:
        return {G({kGlyphPercussionClef})};
    case tool::kRepeatLast:
        return {G({kGlyphMeasureSign})};
    case tool::kMultiRest:
        return {G({kGlyphMultiRest})};
    case tool::kPedalPed:
        return {G({kGlyphPedalDown})};
    case tool::kPedalStar:
        return {G({kGlyphPedalDown - 1})};
    default:
        break;
    }
    if (id >= tool::kTremolo1 && id <= tool::kTremolo4)
        return {G({kGlyphTremoloBase + 1 + id - tool::kTremolo1})};
    static const struct {
        int id;
        const char* text;
    } kTexts[] = {{tool::kPPP, "ppp"},
                  {16509, "pp"},
                  {16510, "p"},
                  {16511, "mp"},
                  {16512, "mf"},
                  {16513, "f"},
                  {16514, "ff"},
                  {tool::kFFF, "fff"},
                  {tool::kPPPP, "pppp"},
                  {tool::kFFFF, "ffff"},
                  {tool::kFortepiano, "fp"},
                  {tool::kSforzato, "sfz"},
                  {tool::kSforzando, "sf"},
                  {tool::kLento, "Lento"},
                  {16519, "Largo"},
                  {16520, "Adagio"},
                  {16521, "Andante"},
                  {16522, "Allegro"},
                  {16523, "Allegretto"},
                  {16524, "Presto"},
                  {tool::kPrestissimo, "Prestiss."},
                  {tool::kRitenuto, "rit."},
                  {tool::kAccelerando, "accel."},
                  {tool::kDecel, "decel."},
                  {tool::kATempo, "a tempo"},
                  {tool::kText, "Text"},
                  {tool::kLyric, "Lyr"},
                  {tool::kGuitarChord, "C7"},
                  {tool::kTie, "tie"}};
    for (const auto& t : kTexts)
        if (t.id == id)
            return {{}, t.text};
    return {};
}

QColor StateColour(int state) {
    switch (state) {
    case 2:
        return QColor(0xA0, 0xA0, 0xA0);
    case 1:
        return QColor(0x20, 0x40, 0xA0);
    default:
        return Qt::black;
    }
}

} // namespace

QPixmap ToolFace(int toolId, int width, int height, int state, bool letters) {
    QPixmap pixmap(width, height);
    pixmap.fill(state == 3 ? QColor(0xC8, 0xD8, 0xF0) : QPalette().color(QPalette::Button));
    const Face face = FaceOf(toolId, letters);
    QPainter painter(&pixmap);
    painter.setPen(StateColour(state));
    if (!face.glyphs.empty() && render::EnsureMusicFontLoaded()) {
        platform::FontDesc desc;
        desc.faceName = "Tavrin11";
        desc.height = -height * 3 / 2;
        if (auto font = platform::Font::Create(desc); font && font->IsGlyphFont()) {
            std::vector<quint32> indexes;
            std::vector<int> advances;
            font->Glyphs(face.glyphs, indexes, advances);
            int total = 0;
            for (int a : advances)
                total += a;
            QGlyphRun run;
            run.setRawFont(font->RawFont());
            QList<quint32> list(indexes.begin(), indexes.end());
            QList<QPointF> positions;
            int x = (width - total) / 2;
            for (int a : advances) {
                positions.push_back(QPointF(x, height * 3 / 4));
                x += a;
            }
            run.setGlyphIndexes(list);
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(0, 0), run);
            return pixmap;
        }
    }
    QString text = face.text ? QString::fromLatin1(face.text) : QString();
    if (toolId >= tool::kFirstRehearsal && toolId <= tool::kLastRehearsal)
        text = letters ? QString(QChar('A' + toolId - tool::kFirstRehearsal)) : text;
    if (text.isEmpty())
        text = QString::number(toolId - tool::kFirst);
    QFont font("Times New Roman");
    font.setItalic(true);
    font.setPixelSize(std::max(8, height / 2));
    painter.setFont(font);
    painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
    return pixmap;
}

QCursor ToolCursor(const CPaletteCursor& cursor) {
    switch (cursor.kind) {
    case CPaletteCursor::kProgram:
        switch (cursor.id) {
        case CPaletteSet::kCursorHand:
            return QCursor(Qt::OpenHandCursor);
        case CPaletteSet::kCursorGrab:
            return QCursor(Qt::ClosedHandCursor);
        case CPaletteSet::kCursorPaste:
            return QCursor(Qt::DragCopyCursor);
        case CPaletteSet::kCursorNudge:
            return QCursor(Qt::SizeAllCursor);
        case CPaletteSet::kCursorDelete:
            return QCursor(Qt::ForbiddenCursor);
        case CPaletteSet::kCursorController:
            return QCursor(Qt::SizeVerCursor);
        default:
            return QCursor(Qt::CrossCursor);
        }
    case CPaletteCursor::kLibrary: {
        // The tool's face as a small, transparent cursor with its hot spot at the symbol's centre.
        const int id = static_cast<int>(cursor.id);
        QPixmap face = ToolFace(id, 32, 32, 0);
        QImage image = face.toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb background = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == background)
                    image.setPixel(x, y, qRgba(0, 0, 0, 0));
        return QCursor(QPixmap::fromImage(image), 16, 16);
    }
    default:
        return QCursor(Qt::ArrowCursor);
    }
}
