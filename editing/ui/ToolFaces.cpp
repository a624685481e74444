#include "editing/ui/ToolFaces.h"

#include "platform/Font.h"
#include "platform/QtDeviceContext.h"
#include "render/GlyphTable.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace render;

// The palette's nudge-mode button shows a word too.
constexpr int kNudgeModeCommand = 32957;

// What a tool shows: one or two rows of glyphs of the music font (a time signature stacks its numbers),
// with a small word beside them (the octave of a clef), or, for the tools the font has no symbol for, a
// short word.
struct Face {
    std::string glyphs; // character codes of the music font
    std::string lower;  // a second row under the first
    QString text;
    // A small word at the top right (above) or bottom right of the glyphs.
    QString mark;
    bool markAbove = true;
    // A note value with a stem: its head glyph and its flag glyph (0 for none).
    int stemmedHead = 0;
    int flag = 0;
};

std::string G(std::initializer_list<int> glyphs) {
    std::string s;
    for (int g : glyphs)
        s.push_back(static_cast<char>(GlyphCode(g)));
    return s;
}

std::string Digits(int n) {
    std::string s;
    for (char c : std::to_string(n))
        s.push_back(static_cast<char>(GlyphCode(c - '0')));
    return s;
}

Face Glyphs(std::string glyphs) {
    Face f;
    f.glyphs = std::move(glyphs);
    return f;
}

Face Text(const char* text) {
    Face f;
    f.text = QString::fromUtf8(text);
    return f;
}

// The numbers of the time-signature tools; a denominator 0 is common or cut time.
constexpr int kTimeSignatures[][2] = {{4, 0}, {2, 0}, {2, 2}, {2, 4}, {3, 4}, {4, 4}, {3, 8}, {6, 8}};
constexpr int kSharpIndex = 0;
constexpr int kFlatIndex = 2;

Face FaceOf(int id, bool letters) {
    if (id >= tool::kNoteBreve && id < tool::kNoteHalf)
        return Glyphs(G({kGlyphLongNoteBase + 1 + id - tool::kNoteBreve}));
    if (id >= tool::kNoteHalf && id <= tool::kNote128th) {
        Face f = Glyphs(G({id == tool::kNoteHalf ? kGlyphHollowHead : kGlyphFilledHead}));
        f.stemmedHead = id == tool::kNoteHalf ? kGlyphHollowHead : kGlyphFilledHead;
        f.flag = id > tool::kNoteQuarter ? kGlyphFlagUpBase + id - tool::kNoteQuarter : 0;
        return f;
    }
    if (id >= tool::kRestBreve && id <= tool::kRest128th)
        return Glyphs(G({kGlyphRestBase + 1 + id - tool::kRestBreve}));
    if (id >= tool::kSharp && id <= tool::kNatural)
        return Glyphs(G({kGlyphAccidentalBase + id - tool::kSharp}));
    if (id >= tool::kFirstRehearsal && id <= tool::kLastRehearsal) {
        if (letters)
            return Text(std::string(1, char('A' + id - tool::kFirstRehearsal)).c_str());
        return Glyphs(G({kGlyphRehearsalBase + (id - tool::kFirstRehearsal + 1) % 10}));
    }
    if (id >= tool::kTremolo1 && id <= tool::kTremolo4)
        return Glyphs(G({kGlyphTremoloBase + 1 + id - tool::kTremolo1}));
    if (id >= tool::kTremolo2Notes1 && id <= tool::kTremolo2Notes4)
        return Glyphs(
            G({kGlyphFilledHead, kGlyphTremoloBase + 1 + id - tool::kTremolo2Notes1, kGlyphFilledHead}));
    if (id >= tool::kFirstTimeSig && id <= tool::kLastTimeSig) {
        const auto& [numerator, denominator] = kTimeSignatures[id - tool::kFirstTimeSig];
        if (denominator == 0)
            return Glyphs(G({numerator == 2 ? kGlyphCutTime : kGlyphCommonTime}));
        Face f = Glyphs(Digits(numerator));
        f.lower = Digits(denominator);
        return f;
    }
    if (id >= tool::kFirstKeySig && id <= tool::kLastKeySig) {
        // Up to seven accidentals in a row; C major shows a natural.
        const bool flats = id >= tool::kFirstKeySig + 8;
        const int count = flats ? id - (tool::kFirstKeySig + 7) : id - tool::kFirstKeySig;
        if (count == 0)
            return Glyphs(G({kGlyphAccidentalBase + 4}));
        return Glyphs(std::string(
            size_t(count),
            static_cast<char>(GlyphCode(kGlyphAccidentalBase + (flats ? kFlatIndex : kSharpIndex)))));
    }
    if (id >= tool::kDuplet && id < tool::kCustomTuplet)
        return Text(std::to_string(2 + id - tool::kDuplet).c_str());
    switch (id) {
    case tool::kCluster:
        return Glyphs(G({kGlyphFilledHead, kGlyphFilledHead}));
    case tool::kGraceNote:
        return Glyphs(G({kGlyphSmallHead, kGlyphSmallFlag1Up}));
    case tool::kDot:
    case tool::kStaccato:
        return Glyphs(G({kGlyphDot}));
    case tool::kDoubleDot:
        return Glyphs(G({kGlyphDot, kGlyphDot}));
    case tool::kTenuto:
        return Glyphs(G({kGlyphTenuto}));
    case tool::kAccent:
        return Glyphs(G({kGlyphAccent}));
    case tool::kSoftAccent:
        return Glyphs(G({kGlyphSoftAccentAbove}));
    case tool::kFermata:
        return Glyphs(G({kGlyphFermataAbove}));
    case tool::kTrill:
        return Glyphs(G({kGlyphTrill}));
    case tool::kMordent:
        return Glyphs(G({kGlyphMordent}));
    case tool::kInvertedMordent:
        return Glyphs(G({kGlyphInvertedMordent}));
    case tool::kTurn:
        return Glyphs(G({kGlyphTurn}));
    case tool::kDownBow:
        return Glyphs(G({kGlyphDownBow}));
    case tool::kUpBow:
        return Glyphs(G({kGlyphUpBow}));
    case tool::kBreath:
        return Glyphs(G({kGlyphBreath}));
    case tool::kSegno:
        return Glyphs(G({kGlyphSegno}));
    case 16471:
        return Glyphs(G({kGlyphCoda}));
    case tool::kTrebleClef:
        return Glyphs(G({kGlyphTrebleClef}));
    case 16448:
        return Glyphs(G({kGlyphBassClef}));
    case 16449:
    case 16450:
    case 16451:
        return Glyphs(G({kGlyphCClef}));
    case 16452:
    case 16453:
    case 16454:
    case 16455: {
        // The octave clefs: treble (16452, 16453) or bass (16454, 16455), an 8 above or below.
        Face f = Glyphs(G({id <= 16453 ? kGlyphTrebleClef : kGlyphBassClef}));
        f.mark = QStringLiteral("8");
        f.markAbove = id == 16452 || id == 16454;
        return f;
    }
    case tool::kPercussionClef:
        return Glyphs(G({kGlyphPercussionClef}));
    case tool::kRepeatLast:
        return Glyphs(G({kGlyphMeasureSign}));
    case tool::kMultiRest:
        return Glyphs(G({kGlyphMultiRest}));
    case tool::kPedalPed:
        return Glyphs(G({kGlyphPedalDown}));
    case tool::kPedalStar:
        return Glyphs(G({kGlyphPedalDown - 1}));
    case tool::kArpeggio:
        return Glyphs(G({kGlyphArpeggioWave}));
    default:
        break;
    }
    static const struct {
        int id;
        const char* text;
    } kTexts[] = {{tool::kRightBeam, "beam▸"},
                  {tool::kMiddleBeam, "◂beam▸"},
                  {tool::kLeftBeam, "◂beam"},
                  {tool::kTie, "tie"},
                  {tool::kMultipleTie, "ties"},
                  {tool::kParenthesis, "( )"},
                  {tool::kLegato, "⌒"},
                  {tool::kBarline, "|"},
                  {16457, "||"},
                  {16458, "|▌"},
                  {16459, "▌|:"},
                  {16460, ":|▌"},
                  {tool::kDoubleRepeat, ":||:"},
                  {tool::kDaCapoAlCoda, "D.C. al Coda"},
                  {16463, "D.C. al Fine"},
                  {16464, "D.S. al Coda"},
                  {16465, "D.C. al Segno"},
                  {16466, "Fine"},
                  {tool::kStartAltRep, "1."},
                  {tool::kEndAltRep, "1.⌉"},
                  {tool::kDalSegnoAlFine, "D.S. al Fine"},
                  {tool::kToCoda, "To Coda"},
                  {tool::kDaCapo, "D.C."},
                  {tool::kDalSegno, "D.S."},
                  {tool::kCustomTimeSig, "n/m"},
                  {tool::kSeptuplet, "7"},
                  {tool::kCustomTuplet, "n:m"},
                  {tool::kFirstHairpin, "<"},
                  {16505, ">"},
                  {16506, "cresc."},
                  {tool::kLastHairpin, "decresc."},
                  {tool::kPPP, "ppp"},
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
                  {tool::kMetronomeMark, "♩ = 60"},
                  {tool::kText, "Text"},
                  {tool::kLyric, "Lyr"},
                  {tool::kGuitarChord, "C7"},
                  {tool::kPedalLine, "└∧┘"},
                  {tool::kPedalNotched, "└─┘"},
                  {tool::kOttavaAlto, "8va"},
                  {tool::kOttavaBasso, "8vb"},
                  {tool::kGlissando, "gliss."},
                  {tool::kExpression, "espr."},
                  {kNudgeModeCommand, "nudge"}};
    for (const auto& t : kTexts)
        if (t.id == id)
            return Text(t.text);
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

// The music font at an em of `size` pixels, made once per size: a button's face is drawn at each of its
// paints, and making the font loads it from its data and measures its glyphs. Faces are drawn on the
// interface thread only. The fonts are never destroyed: one must not outlive the application's font engine.
std::shared_ptr<const platform::Font> ToolGlyphFont(int size) {
    static auto* made = new std::map<int, std::shared_ptr<const platform::Font>>;
    std::shared_ptr<const platform::Font>& font = (*made)[size];
    if (!font) {
        platform::FontDesc desc;
        desc.faceName = "Tavrin11";
        desc.height = -size;
        font = platform::Font::Create(desc);
    }
    return font;
}

// A note as it is engraved, stem up: the head, a stem from its right side three and a half spaces long (or
// longer, to carry many flags) and the flag at the stem's end; scaled as one to fill the button.
bool DrawStemmedNote(QPainter& painter, const Face& face, int width, int height) {
    if (!render::EnsureMusicFontLoaded())
        return false;
    // Measured at a large size, then drawn at the size that fits.
    constexpr int kMeasureSize = 200;
    std::shared_ptr<const platform::Font> font = ToolGlyphFont(kMeasureSize);
    if (!font || !font->IsGlyphFont())
        return false;
    std::vector<quint32> indexes;
    std::vector<int> advances;
    font->Glyphs(G({face.stemmedHead}), indexes, advances);
    if (indexes.empty())
        return false;
    const quint32 headIndex = indexes.front();
    const QRectF head = font->RawFont().boundingRect(headIndex);
    quint32 flagIndex = 0;
    QRectF flag;
    if (face.flag) {
        indexes.clear();
        font->Glyphs(G({face.flag}), indexes, advances);
        if (!indexes.empty()) {
            flagIndex = indexes.front();
            flag = font->RawFont().boundingRect(flagIndex);
        }
    }
    const double space = std::max(1.0, head.height());
    const double stemWidth = std::max(1.0, space * 0.12);
    const double stemX = head.right() - stemWidth;
    const double attachY = head.center().y() - space * 0.1;
    const double length = std::max(3.5 * space, flag.isNull() ? 0.0 : flag.bottom() + 0.75 * space);
    const double top = attachY - length;
    QRectF ink = head | QRectF(stemX, top, stemWidth, length);
    if (!flag.isNull())
        ink |= flag.translated(stemX, top);
    const double scale = std::min((width - 4) / ink.width(), (height - 4) / ink.height());
    if (scale <= 0)
        return false;
    const int size = std::max(1, int(kMeasureSize * scale));
    font = ToolGlyphFont(size);
    if (!font || !font->IsGlyphFont())
        return false;
    const double s = double(size) / kMeasureSize;
    const QPointF at((width - ink.width() * s) / 2 - ink.left() * s,
                     (height - ink.height() * s) / 2 - ink.top() * s);
    const auto glyph = [&](quint32 index, QPointF origin) {
        QGlyphRun run;
        run.setRawFont(font->RawFont());
        run.setGlyphIndexes({index});
        run.setPositions({origin});
        painter.drawGlyphRun(QPointF(0, 0), run);
    };
    glyph(headIndex, at);
    painter.fillRect(QRectF(at.x() + stemX * s, at.y() + top * s, std::max(1.0, stemWidth * s), length * s),
                     painter.pen().color());
    if (flagIndex)
        glyph(flagIndex, QPointF(at.x() + stemX * s, at.y() + top * s));
    return true;
}

} // namespace

bool HasToolFace(int toolId) {
    const Face face = FaceOf(toolId, false);
    return !face.glyphs.empty() || !face.text.isEmpty();
}

QPixmap ToolFace(int toolId, int width, int height, int state, bool letters) {
    QPixmap pixmap(width, height);
    pixmap.fill(state == 3 ? QColor(0xC8, 0xD8, 0xF0) : QPalette().color(QPalette::Button));
    const Face face = FaceOf(toolId, letters);
    QPainter painter(&pixmap);
    painter.setPen(StateColour(state));
    QFont words("Times New Roman");
    words.setItalic(true);
    if (face.stemmedHead && DrawStemmedNote(painter, face, width, height))
        return pixmap;
    if (!face.glyphs.empty() && render::EnsureMusicFontLoaded()) {
        // Each row centred; two rows share the height (the upper on the middle, the lower below it).
        struct Row {
            const std::string* glyphs;
            int baseline;
            std::vector<quint32> indexes;
            std::vector<int> advances;
            int total = 0;
        };
        std::vector<Row> rows;
        if (face.lower.empty()) {
            rows.push_back({&face.glyphs, height * 3 / 4, {}, {}});
        } else {
            rows.push_back({&face.glyphs, height / 2, {}, {}});
            rows.push_back({&face.lower, height * 7 / 8, {}, {}});
        }
        int size = height * 3 / 2;
        std::shared_ptr<const platform::Font> font;
        QRectF ink;
        // The symbols keep the size of a button's face unless their ink would spill out of the button (tall
        // clefs, wide key signatures): then the face shrinks to fit, once measured again at the new size.
        for (int attempt = 0; attempt < 3; ++attempt) {
            font = ToolGlyphFont(size);
            if (!font || !font->IsGlyphFont())
                break;
            ink = QRectF();
            for (Row& row : rows) {
                row.indexes.clear();
                row.advances.clear();
                font->Glyphs(*row.glyphs, row.indexes, row.advances);
                row.total = 0;
                for (int a : row.advances)
                    row.total += a;
                int x = (width - row.total) / 2;
                for (size_t i = 0; i < row.indexes.size(); ++i) {
                    ink |= font->RawFont().boundingRect(row.indexes[i]).translated(x, row.baseline);
                    x += row.advances[i];
                }
            }
            const double room = std::min(double(width - 2) / std::max(1.0, ink.width()),
                                         double(height - 2) / std::max(1.0, ink.height()));
            if (room >= 1.0 || size <= 4)
                break;
            size = std::max(4, int(size * room));
        }
        if (font && font->IsGlyphFont()) {
            // A face moved up or down just enough to stay inside; one that still does not fit is centred.
            int shift = 0;
            if (ink.height() > height - 2)
                shift = int(std::lround((height - ink.height()) / 2 - ink.top()));
            else if (ink.top() < 1)
                shift = int(std::ceil(1 - ink.top()));
            else if (ink.bottom() > height - 1)
                shift = int(std::floor(height - 1 - ink.bottom()));
            int across = 0;
            if (ink.left() < 1)
                across = int(std::ceil(1 - ink.left()));
            else if (ink.right() > width - 1)
                across = int(std::floor(width - 1 - ink.right()));
            int right = 0;
            for (const Row& row : rows) {
                QGlyphRun run;
                run.setRawFont(font->RawFont());
                QList<quint32> list(row.indexes.begin(), row.indexes.end());
                QList<QPointF> positions;
                int x = (width - row.total) / 2 + across;
                for (int a : row.advances) {
                    positions.push_back(QPointF(x, row.baseline + shift));
                    x += a;
                }
                run.setGlyphIndexes(list);
                run.setPositions(positions);
                painter.drawGlyphRun(QPointF(0, 0), run);
                if (&row == &rows.front())
                    right = (width + row.total) / 2 + across;
            }
            if (!face.mark.isEmpty()) {
                words.setItalic(false);
                words.setPixelSize(std::max(6, height / 3));
                painter.setFont(words);
                // Inside the button's edge, like the symbol.
                const QFontMetrics metrics(words);
                const int w = metrics.horizontalAdvance(face.mark);
                const int h = std::min(metrics.height(), height / 2);
                const QRect box(std::min(right, width - w - 1), face.markAbove ? 1 : height - h - 1, w, h);
                painter.setClipRect(QRect(1, 1, width - 2, height - 2));
                painter.drawText(box, Qt::AlignCenter, face.mark);
            }
            return pixmap;
        }
    }
    QString text = face.text;
    if (text.isEmpty())
        return pixmap;
    // The word shrinks until it fits the button, wrapped lines and the slant of the italics inside its edge.
    constexpr int kFlags = Qt::AlignCenter | Qt::TextWordWrap;
    const QRect room(2, 1, std::max(1, width - 4), std::max(1, height - 2));
    int size = std::max(8, height / 2);
    words.setPixelSize(size);
    const auto fits = [&] {
        const QRect needed = QFontMetrics(words).boundingRect(room, kFlags, text);
        return needed.width() <= room.width() && needed.height() <= room.height();
    };
    while (size > 6 && !fits()) {
        --size;
        words.setPixelSize(size);
    }
    painter.setFont(words);
    painter.setClipRect(QRect(1, 1, width - 2, height - 2));
    painter.drawText(room, kFlags, text);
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
        // The tool's face as a small, transparent cursor with its hot spot at the symbol's centre. Made once
        // a tool: the cursor is chosen again at every click, and drawing the face costs more than the click.
        // Kept to the process's end, past the application whose pixmaps they hold.
        static auto& made = *new std::map<uint32_t, QCursor>;
        if (const auto found = made.find(cursor.id); found != made.end())
            return found->second;
        const int id = static_cast<int>(cursor.id);
        QPixmap face = ToolFace(id, 32, 32, 0);
        QImage image = face.toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb background = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == background)
                    image.setPixel(x, y, qRgba(0, 0, 0, 0));
        return made.emplace(cursor.id, QCursor(QPixmap::fromImage(image), 16, 16)).first->second;
    }
    default:
        return QCursor(Qt::ArrowCursor);
    }
}
