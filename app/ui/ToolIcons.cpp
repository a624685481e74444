/*
 * Draws the pictures for tool-bar buttons, menus, the status bar and the program window with
 * painter calls instead of image files. A static table maps command ids to small drawing functions
 * built from shared shape helpers. ToolIcon wraps a table entry in an icon engine that holds only
 * a pointer to it, so the table must stay unchanged and outlive every icon. The voice and program
 * icons are rendered at once at fixed sizes, while status panes are drawn directly in pixels. The
 * helpers leave their pen and brush behind on the painter, so the order of calls within a picture
 * matters.
 */
#include "app/ui/ToolIcons.h"

#include "app/ImageDoc.h"
#include "app/ui/AppMenus.h"
#include "app/ui/ImageView.h"
#include "platform/CommandIds.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace app {

namespace {

namespace ids = platform::ids;

// Every picture is drawn on a 24 by 24 grid in these few colours.
const QColor kInk(45, 52, 70);
const QColor kPaper(255, 255, 255);
const QColor kAccent(45, 110, 190);
const QColor kWarm(205, 120, 40);
const QColor kRed(190, 45, 45);
const QColor kGreen(45, 140, 70);

using Painter = std::function<void(QPainter&)>;

// The top right corner is cut off 4 units in from each side. The ink pen and paper brush stay set
// afterwards, so a caller must choose its own colours after this call, not before it.
void Page(QPainter& p, QRectF r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 4, r.top());
    path.lineTo(r.right(), r.top() + 4);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawPath(path);
}

void Staff(QPainter& p, qreal x0, qreal x1, qreal y0, qreal gap = 2.5) {
    p.setPen(QPen(kInk, 0.8));
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(x0, y0 + i * gap), QPointF(x1, y0 + i * gap));
}

// The point (x, y) is the centre of the head. The stem starts 2.3 to the right, just inside the
// head's half-width of 2.6 so that the two join, and rises 9 units. Code that attaches a beam
// relies on these two offsets.
void Note(QPainter& p, qreal x, qreal y, const QColor& c = kInk) {
    // Without this the pen left by an earlier shape would outline the head and make it larger.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(x - 2.6, y - 1.9, 5.2, 3.8));
    p.setPen(QPen(c, 1.2));
    p.drawLine(QPointF(x + 2.3, y), QPointF(x + 2.3, y - 9));
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, qreal width = 2) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // The line runs backwards, from the tip to the tail, because setLength and setAngle keep the
    // first point fixed: both barbs then start at the tip. For an arrow from (14, 16) up to (14,
    // 3) this line points down at 270 degrees, and the barbs at 305 and 235 degrees end near
    // (16.9, 7.1) and (11.1, 7.1).
    QLineF line(to, from);
    QLineF a = line;
    a.setLength(5);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(5);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// The two branches are mirror images about x = 12, each x becoming 24 - x, so a change to one
// curve has to be made in the other as well.
void CurvedArrow(QPainter& p, bool left) {
    QPainterPath path;
    if (left) {
        path.moveTo(19, 17);
        path.cubicTo(19, 8, 10, 6, 6, 11);
    } else {
        path.moveTo(5, 17);
        path.cubicTo(5, 8, 14, 6, 18, 11);
    }
    p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
    // drawPath fills even an open curve as though it were closed, so a brush left over from
    // another shape would paint the inside of the bend.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    QPointF tip = left ? QPointF(6, 11) : QPointF(18, 11);
    // The sign mirrors the barbs with the curve: the left tip (6, 11) gets barbs to (6.5, 6) and
    // (11, 11.5), the right tip (18, 11) to (17.5, 6) and (13, 11.5).
    qreal dx = left ? 1 : -1;
    p.drawLine(tip, tip + QPointF(dx * 0.5, -5));
    p.drawLine(tip, tip + QPointF(dx * 5, 0.5));
}

void Letters(QPainter& p, const QString& text, const QColor& c = kInk) {
    QFont f;
    // The size is in grid units, since the painter's scale applies to text too: 10 becomes 20
    // pixels in a 48 pixel icon. One or two characters such as "C7" get 10, longer texts 8. Spaces
    // count towards the length.
    f.setPixelSize(text.size() > 2 ? 8 : 10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, text);
}

void Magnifier(QPainter& p) {
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(220, 235, 250));
    p.drawEllipse(QRectF(4, 4, 11, 11));
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 14), QPointF(20, 20));
}

void Hand(QPainter& p) {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(250, 225, 190));
    QPainterPath path;
    path.addRoundedRect(QRectF(6, 10, 12, 11), 3, 3);
    // The fingers stand side by side at x = 6, 9, 12 and 15; the outer two begin at y = 6, the
    // middle two at y = 4. All reach below the top of the palm at y = 10, so that they overlap it.
    for (int i = 0; i < 4; ++i)
        path.addRoundedRect(QRectF(6 + i * 3, 4 + (i == 0 || i == 3 ? 2 : 0), 3, 9), 1.5, 1.5);
    // Merging the overlapping parts gives one outline. Unmerged, the inner edges would be drawn as
    // well, and the path's default odd-even rule would leave the overlaps unfilled.
    p.drawPath(path.simplified());
}

void Folder(QPainter& p) {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(245, 205, 110));
    QPainterPath path;
    path.moveTo(3, 7);
    path.lineTo(9, 7);
    path.lineTo(11, 9);
    path.lineTo(20, 9);
    path.lineTo(20, 19);
    path.lineTo(3, 19);
    path.closeSubpath();
    p.drawPath(path);
}

// The order makes the layers: the body covers the foot of the upper sheet, and the lower sheet
// then lies over the front of the body.
void Printer(QPainter& p) {
    Page(p, QRectF(7, 3, 10, 8));
    // Page has left its paper brush set, so the pen and brush are chosen again for the body.
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(200, 205, 215));
    p.drawRoundedRect(QRectF(3, 10, 18, 8), 2, 2);
    Page(p, QRectF(7, 15, 10, 6));
}

void Scanner(QPainter& p) {
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(QColor(200, 205, 215));
    p.drawRoundedRect(QRectF(2, 11, 20, 8), 2, 2);
    p.setPen(QPen(kAccent, 2));
    p.drawLine(QPointF(4, 14), QPointF(20, 14));
    Page(p, QRectF(6, 3, 12, 8));
}

// Built on the first call and constant from then on. A map never moves its entries, so the address
// of a drawing function can be handed to an icon engine and kept. Each id may appear once; of two
// entries with the same id only one would be kept.
const std::map<unsigned, Painter>& Painters() {
    static const std::map<unsigned, Painter> table = {
        // Files.
        {ids::ID_FILE_NEW,
         [](QPainter& p) {
             Page(p, {5, 3, 14, 18});
             Staff(p, 7, 17, 8);
         }},
        {ID_OPEN_FILE, [](QPainter& p) { Folder(p); }},
        {ids::ID_FILE_OPEN,
         [](QPainter& p) {
             Folder(p);
             Arrow(p, {14, 16}, {14, 3}, kAccent);
         }},
        {ids::ID_FILE_SAVE,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(kAccent);
             p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
             p.setBrush(kPaper);
             p.drawRect(QRectF(7, 4, 10, 6));
             p.drawRect(QRectF(7, 13, 10, 7));
         }},
        {ids::ID_FILE_PRINT, [](QPainter& p) { Printer(p); }},
        {ID_PRINT_PREVIEW,
         [](QPainter& p) {
             Page(p, {3, 3, 13, 17});
             Magnifier(p);
         }},
        {ID_PAGE_SETUP,
         [](QPainter& p) {
             Page(p, {5, 3, 14, 18});
             // Only the pen changes here, so the dashed margin box is filled with the paper brush
             // that Page left.
             p.setPen(QPen(kAccent, 1, Qt::DashLine));
             p.drawRect(QRectF(8, 6, 8, 12));
         }},
        {ids::ID_ACQUIRE, [](QPainter& p) { Scanner(p); }},
        {ids::ID_RECOGNIZE,
         [](QPainter& p) {
             Page(p, {3, 3, 11, 16});
             Arrow(p, {10, 12}, {16, 12}, kAccent, 1.6);
             Staff(p, 14, 22, 6, 2.2);
             Note(p, 18, 13.5);
         }},
        {ids::ID_UNIFY_SIGNATURES,
         [](QPainter& p) {
             Staff(p, 3, 21, 7, 2.5);
             Note(p, 8, 15);
             Note(p, 16, 15);
         }},
        // Editing.
        {ids::ID_EDIT_CUT,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.6));
             p.drawLine(QPointF(7, 3), QPointF(15, 15));
             p.drawLine(QPointF(17, 3), QPointF(9, 15));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(4, 15, 5, 5));
             p.drawEllipse(QRectF(15, 15, 5, 5));
         }},
        {ids::ID_EDIT_COPY,
         [](QPainter& p) {
             Page(p, {3, 3, 11, 14});
             Page(p, {10, 8, 11, 14});
         }},
        {ids::ID_EDIT_PASTE,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(QColor(210, 170, 110));
             p.drawRoundedRect(QRectF(4, 4, 13, 17), 2, 2);
             Page(p, {10, 9, 11, 13});
         }},
        {ids::ID_EDIT_UNDO, [](QPainter& p) { CurvedArrow(p, true); }},
        {ids::ID_EDIT_REDO, [](QPainter& p) { CurvedArrow(p, false); }},
        {ids::ID_TOOL_ZOOM, [](QPainter& p) { Magnifier(p); }},
        {ID_RESET_TOOLS_AND_PALETTES,
         [](QPainter& p) {
             p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
             p.setBrush(Qt::NoBrush);
             // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
             // The arc starts at 60 degrees and runs 300 degrees to end at three o'clock, leaving
             // the gap at the upper right where the next two lines form the arrow head.
             p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
             p.drawLine(QPointF(16, 3), QPointF(19, 7));
             p.drawLine(QPointF(19, 7), QPointF(14, 8));
         }},
        {ids::ID_WINDOW_TILE_HORZ,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(kPaper);
             // The remainder gives the column and the integer quotient the row: i = 3 lands at
             // (12, 12). A step of 9 with squares of 8 leaves a gap of 1.
             for (int i = 0; i < 4; ++i)
                 p.drawRect(QRectF(3 + (i % 2) * 9, 3 + (i / 2) * 9, 8, 8));
         }},
        {ids::ID_PREVIOUS_PAGE,
         [](QPainter& p) {
             Page(p, {7, 3, 12, 18});
             Arrow(p, {13, 12}, {3, 12}, kAccent);
         }},
        {ids::ID_NEXT_PAGE,
         [](QPainter& p) {
             Page(p, {5, 3, 12, 18});
             Arrow(p, {11, 12}, {21, 12}, kAccent);
         }},
        // Score tools.
        {ids::ID_HAND, [](QPainter& p) { Hand(p); }},
        {ids::ID_PROPERTIES,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(kPaper);
             p.drawRect(QRectF(4, 4, 16, 16));
             for (int i = 0; i < 3; ++i) {
                 p.setBrush(kAccent);
                 p.drawRect(QRectF(6, 7 + i * 4, 2.5, 2.5));
                 p.drawLine(QPointF(10, 8 + i * 4), QPointF(18, 8 + i * 4));
             }
         }},
        {ids::ID_SELECT,
         [](QPainter& p) {
             QPainterPath path;
             path.moveTo(6, 3);
             path.lineTo(6, 19);
             path.lineTo(10, 15);
             path.lineTo(13, 21);
             path.lineTo(15, 20);
             path.lineTo(12, 14);
             path.lineTo(17, 14);
             path.closeSubpath();
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(kPaper);
             p.drawPath(path);
         }},
        {ids::ID_INSERT,
         [](QPainter& p) {
             Staff(p, 3, 21, 8);
             Note(p, 12, 15.5, kGreen);
         }},
        {ids::ID_DELETE_BY_GROUP,
         [](QPainter& p) {
             Staff(p, 3, 21, 8);
             Note(p, 12, 15.5);
             p.setPen(QPen(kRed, 2.2));
             p.drawLine(QPointF(5, 5), QPointF(19, 19));
             p.drawLine(QPointF(19, 5), QPointF(5, 19));
         }},
        {ids::ID_VOICE_MODE, [](QPainter& p) { Letters(p, "V"); }},
        {ids::ID_VOICE_COLOR,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1));
             p.setBrush(QColor(0xCC, 0, 0));
             p.drawEllipse(QRectF(4, 6, 12, 12));
             Letters(p, "1", kPaper);
         }},
        {ids::ID_TRANSPOSE,
         [](QPainter& p) {
             Staff(p, 3, 21, 8);
             Arrow(p, {8, 19}, {8, 6}, kAccent, 1.6);
             Arrow(p, {16, 6}, {16, 19}, kWarm, 1.6);
         }},
        {ids::ID_AUTO_SPACING,
         [](QPainter& p) {
             Staff(p, 3, 21, 8);
             Arrow(p, {12, 12}, {3, 12}, kAccent, 1.4);
             Arrow(p, {12, 12}, {21, 12}, kAccent, 1.4);
         }},
        {ids::ID_AUTO_BEAMING,
         [](QPainter& p) {
             Note(p, 7, 18);
             Note(p, 16, 16);
             p.setPen(QPen(kInk, 3));
             // The beam joins the stem tops that Note produces: the note at (7, 18) ends its stem
             // at (9.3, 9), the one at (16, 16) at (18.3, 7). Moving either note means moving the
             // matching end here.
             p.drawLine(QPointF(9.3, 9), QPointF(18.3, 7));
         }},
        {ids::ID_AUTO_DRUM_TRACK,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(QColor(230, 200, 150));
             p.drawEllipse(QRectF(3, 7, 18, 8));
             p.drawLine(QPointF(3, 11), QPointF(3, 17));
             p.drawLine(QPointF(21, 11), QPointF(21, 17));
             // Starting at 180 degrees and running another 180 draws only the lower half of the
             // ellipse. Its middle is at y = 17, where the two side lines end.
             p.drawArc(QRectF(3, 13, 18, 8), 180 * 16, 180 * 16);
         }},
        {ids::ID_CONSOLE,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(QColor(210, 215, 230));
             p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
             // The tracks stand at x = 7, 12 and 17. Each knob is 3 wide and starts 1.5 to the
             // left of its track, so it is centred on it, and it is drawn after the track in order
             // to cover it. The middle knob sits 3 lower than the others.
             for (int i = 0; i < 3; ++i) {
                 p.drawLine(QPointF(7 + i * 5, 8), QPointF(7 + i * 5, 16));
                 p.setBrush(kAccent);
                 p.drawRect(QRectF(5.5 + i * 5, 10 + (i % 2) * 3, 3, 2));
             }
         }},
        {ids::ID_GUITAR_CHORD, [](QPainter& p) { Letters(p, "C7"); }},
        {ids::ID_VELOCITY,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kAccent);
             // The y axis grows downwards, so each bar's top is 20 less its height. Heights of 3,
             // 6, 9, 12 and 15 thus all share a foot at y = 20.
             for (int i = 0; i < 5; ++i)
                 p.drawRect(QRectF(3 + i * 4, 20 - (i + 1) * 3, 3, (i + 1) * 3));
         }},
        {ids::ID_TEMPO,
         [](QPainter& p) {
             Note(p, 8, 16);
             // The leading spaces widen the centred text and so push the equals sign to the right,
             // clear of the note.
             Letters(p, "    =", kInk);
         }},
        // Image tools.
        {ID_IMAGE_CROP,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 2));
             p.drawLine(QPointF(7, 2), QPointF(7, 17));
             p.drawLine(QPointF(7, 17), QPointF(22, 17));
             p.drawLine(QPointF(2, 7), QPointF(17, 7));
             p.drawLine(QPointF(17, 7), QPointF(17, 22));
         }},
        {ids::ID_TOOL_DESKEW,
         [](QPainter& p) {
             // The origin moves to the middle of the grid first, so that the page, given as -6 to
             // 6 by -8 to 8, turns about its own centre. Without the matching restore the arrow
             // would be shifted and tilted too.
             p.save();
             p.translate(12, 12);
             p.rotate(-12);
             Page(p, {-6, -8, 12, 16});
             p.restore();
             Arrow(p, {19, 5}, {21, 12}, kAccent, 1.4);
         }},
        {ids::ID_TOOL_SELECTION,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2, Qt::DashLine));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(4, 5, 16, 14));
         }},
        {ID_IMAGE_INVERT,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(kPaper);
             p.drawRect(QRectF(4, 4, 16, 16));
             p.setBrush(kInk);
             p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(20, 4), QPointF(20, 20)}));
         }},
        {ID_IMAGE_DELETE_PAGE,
         [](QPainter& p) {
             Page(p, {5, 3, 14, 18});
             p.setPen(QPen(kRed, 2.2));
             p.drawLine(QPointF(8, 8), QPointF(16, 16));
             p.drawLine(QPointF(16, 8), QPointF(8, 16));
         }},
        {ids::ID_TOOL_BRUSH,
         [](QPainter& p) {
             p.setPen(QPen(kWarm, 3, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(18, 4), QPointF(10, 14));
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawEllipse(QRectF(4, 13, 8, 8));
         }},
        {ids::ID_TOOL_LINE,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(4, 19), QPointF(20, 5));
         }},
        {ID_IMAGE_LINE_WIDTH,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             // The bars start at y = 5, 11 and 17 and are 1, 2.5 and 4 thick, so the last ends at
             // 21, still within the grid.
             for (int i = 0; i < 3; ++i)
                 p.drawRect(QRectF(4, 5 + i * 6, 16, 1 + i * 1.5));
         }},
        {ID_IMAGE_PEN_TOGGLE,
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(kInk);
             p.drawRect(QRectF(3, 6, 9, 12));
             p.setBrush(kPaper);
             p.drawRect(QRectF(12, 6, 9, 12));
         }},
        {ID_IMAGE_ROTATE_LEFT,
         [](QPainter& p) {
             CurvedArrow(p, true);
             Page(p, {9, 13, 7, 9});
         }},
        {ID_IMAGE_ROTATE_RIGHT,
         [](QPainter& p) {
             CurvedArrow(p, false);
             Page(p, {8, 13, 7, 9});
         }},
        {ID_IMAGE_CONVERT_BW,
         [](QPainter& p) {
             // The gradient's points are in grid units like the shapes. It runs from x = 4 to 20
             // while the box spans 3 to 21, so the outermost unit on each side takes the plain end
             // colour.
             QLinearGradient g(4, 0, 20, 0);
             g.setColorAt(0, QColor(230, 230, 230));
             g.setColorAt(1, QColor(60, 60, 60));
             p.setPen(QPen(kInk, 1.2));
             p.setBrush(g);
             p.drawRect(QRectF(3, 5, 18, 14));
         }},
        // Print preview.
        {ID_RETURN_TO_MAIN_VIEW,
         [](QPainter& p) {
             Arrow(p, {20, 12}, {4, 12}, kAccent, 2.4);
         }},
        // Transport.
        {ID_TRANSPORT_BEGIN,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawRect(QRectF(5, 6, 2.5, 12));
             p.drawPolygon(QPolygonF({QPointF(19, 6), QPointF(19, 18), QPointF(8, 12)}));
         }},
        {ID_TRANSPORT_STOP,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawRect(QRectF(6, 6, 12, 12));
         }},
        {ID_TRANSPORT_PLAY,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kGreen);
             p.drawPolygon(QPolygonF({QPointF(7, 5), QPointF(7, 19), QPointF(19, 12)}));
         }},
        {ID_TRANSPORT_RECORD,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(kRed);
             p.drawEllipse(QRectF(6, 6, 12, 12));
         }},
    };
    return table;
}

// Turns a drawing function into a square pixmap `size` pixels wide. Each call starts with a fresh
// painter, so nothing carries over from another picture. The size must be at least 1, since a
// pixmap of no size cannot be painted on.
QPixmap Render(const Painter& paint, int size, bool disabled) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The division must be in floating point: 16 pixels give a scale of about 0.67, where whole
    // numbers would give 0 and draw nothing.
    p.scale(size / 24.0, size / 24.0);
    // The opacity applies to each shape as it is painted, not to the finished picture, so where
    // shapes overlap the lower one shows through.
    if (disabled)
        p.setOpacity(0.35);
    paint(p);
    return pm;
}

// A picture drawn at the size and in the state asked for, when first asked, and kept: a start defines
// some hundreds of commands, and drawing each one's picture at every size up front took a tenth of a
// second before the main window could show.
class DrawnIconEngine : public QIconEngine {
public:
    // The drawing function is not copied; it has to outlive this engine and its clones. An entry
    // of the static table does.
    explicit DrawnIconEngine(const Painter* paint) : paint_(paint) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The largest square that fits is centred in the rectangle: 40 by 24 gives a side of 24,
        // moved 8 to the right. Drawing then goes through pixmap(), so painting uses the same
        // cache as direct requests.
        const int side = std::min(rect.width(), rect.height());
        const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side,
                           side);
        painter->drawPixmap(square, pixmap(square.size(), mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // An empty size would otherwise give a side of 0 or less and a null pixmap, which a
        // painter cannot draw on.
        const int side = std::max(1, std::min(size.width(), size.height()));
        // The key uses the reduced side, so requests for 24 by 24 and 30 by 24 share one picture.
        // The on or off state is left out because both look the same here.
        const std::pair key{side, mode};
        auto it = drawn_.find(key);
        if (it == drawn_.end())
            it = drawn_.emplace(key, Draw(side, mode)).first;
        return it->second;
    }

    // Tells callers about the square that pixmap() will return, so 40 by 24 answers 24 by 24.
    // There is no lower limit here: an empty request keeps a side of 0 or less.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    // These are only the sizes offered to callers that pick from a list; pixmap() draws any other
    // size just as well.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    // The copy shares the drawing function and takes over the pictures cached so far, which are
    // cheap to copy because pixmaps share their data. The caller owns the new engine, as QIcon
    // expects when it detaches.
    QIconEngine* clone() const override { return new DrawnIconEngine(*this); }

private:
    // Disabled pictures are drawn faded; a selected one is tinted by the style, as for any picture.
    QPixmap Draw(int side, QIcon::Mode mode) const {
        // Answered before the style is involved, because the fading is done by Render itself.
        if (mode == QIcon::Disabled)
            return Render(*paint_, side, true);
        QPixmap normal = Render(*paint_, side, false);
        // The active mode gets the same look as the normal one, though it is cached under its own
        // key. Without an application style a selected picture stays untinted.
        if (mode != QIcon::Selected || !QApplication::style())
            return normal;
        // The option passes the application's palette to the style, which takes its colours from
        // there.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, normal, &option);
    }

    const Painter* paint_;
    std::map<std::pair<int, QIcon::Mode>, QPixmap> drawn_;
};

} // namespace

QIcon ToolIcon(unsigned commandId) {
    auto it = Painters().find(commandId);
    if (it == Painters().end())
        return {};
    // The icon takes ownership of the engine. The entry's address stays valid because the table is
    // static and never changes.
    return QIcon(new DrawnIconEngine(&it->second));
}

// Coordinates here are pixels of the 30 by 20 picture; no 24 unit scale is applied, so the shape
// helpers' sizes would not match.
QPixmap StatusPaneIcon(int pane, int state) {
    QPixmap pm(30, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the hot and current states get a frame. Its edges lie on half pixels, so the 1 pixel
    // pen covers whole pixels and looks crisp: the left edge at 0.5 fills the column from 0 to 1.
    if (state == 1 || state == 2) {
        p.setPen(QPen(state == 2 ? kAccent : QColor(150, 160, 180), 1));
        p.setBrush(state == 2 ? QColor(205, 222, 245) : QColor(235, 240, 248));
        p.drawRoundedRect(QRectF(0.5, 0.5, 29, 19), 3, 3);
    }
    // Set before any page is drawn, since opacity affects only what follows.
    if (state == 3)
        p.setOpacity(0.35);
    // Sets its pen and brush on every call, so a caller can change the pen between or after pages.
    // It leaves the paper brush set.
    auto page = [&](QRectF r) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kPaper);
        p.drawRect(r);
    };
    switch (pane) {
    case 0:
        page({9, 3, 10, 14});
        p.setPen(QPen(kGreen, 2));
        p.drawLine(QPointF(20, 10), QPointF(26, 10));
        p.drawLine(QPointF(23, 7), QPointF(23, 13));
        break;
    case 1:
        page({5, 4, 9, 12});
        page({16, 4, 9, 12});
        break;
    case 2:
        page({10, 1, 10, 8});
        page({10, 11, 10, 8});
        break;
    case 3:
        page({5, 3, 10, 14});
        page({15, 3, 10, 14});
        // The two pages meet at x = 15; the thicker line over the shared edge makes them read as
        // an open book.
        p.setPen(QPen(kInk, 1.6));
        p.drawLine(QPointF(15, 3), QPointF(15, 17));
        break;
    // Takes pane 4 and any number outside 0 to 3, so an unexpected pane still gets a picture.
    default:
        page({3, 6, 24, 8});
        p.setPen(QPen(kInk, 0.6));
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(5, 8 + i * 2), QPointF(25, 8 + i * 2));
        break;
    }
    return pm;
}

QIcon VoiceModeIcon(bool modeFlag) {
    QIcon icon;
    // The picture depends on an argument, so it has no entry in the table and is rendered here at
    // once. QIcon scales these pixmaps down when needed but not up, so 32 is the largest it gives.
    for (int size : {16, 24, 32}) {
        icon.addPixmap(Render(
            [modeFlag](QPainter& p) {
                if (modeFlag) {
                    p.setPen(QPen(kAccent, 1));
                    p.setBrush(QColor(215, 228, 248));
                    p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
                }
                Letters(p, "V", modeFlag ? kAccent : kInk);
            },
            size, false));
    }
    return icon;
}

QIcon VoiceColorIcon(int voice) {
    // The default voice colours: black, red, green, blue.
    static const QColor kVoice[4] = {QColor(0, 0, 0), QColor(0xCC, 0, 0), QColor(0, 0xCC, 0),
                                     QColor(0, 0, 0xCC)};
    // Voice 3 takes index 2, green. A number outside 1 to 4 falls back to black instead of reading
    // past the array, yet the disc still shows the number itself: voice 7 is a black disc with a
    // 7.
    QColor c = kVoice[(voice < 1 || voice > 4) ? 0 : voice - 1];
    QIcon icon;
    for (int size : {16, 24, 32}) {
        icon.addPixmap(Render(
            [c, voice](QPainter& p) {
                p.setPen(QPen(kInk, 1));
                p.setBrush(c);
                p.drawEllipse(QRectF(4, 4, 16, 16));
                Letters(p, QString::number(voice), kPaper);
            },
            size, false));
    }
    return icon;
}

QIcon ProgramIcon() {
    QIcon icon;
    // Sets up the same 24 unit grid as Render, but goes up to 64 pixels. At 16 pixels one unit is
    // about 0.67 pixel, so the staff's 0.8 pen is thinner than a pixel and shows only as faint
    // lines through antialiasing.
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(245, 240, 225));
        p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 3, 3);
        Staff(p, 4, 20, 7, 2.3);
        Note(p, 11, 15.5);
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace app
