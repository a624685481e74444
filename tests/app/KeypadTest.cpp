/*
 * Drives a strip of bitmap buttons, and a window that hosts one, with synthetic mouse and key
 * input, and checks which codes come out. The strip tests share a pipeline: fourteen cells are
 * laid over a plain picture, an event or call changes the strip's state, the strip is painted into
 * an image, and one pixel per cell is read back to tell raised from sunken. Each test builds its
 * own widget. The last tests check the mapping from keys to codes and the range of codes the
 * window accepts.
 */
#include "app/ui/BtnBmpStatic.h"
#include "app/ui/CheckedWindow.h"
#include "services/SharedFunctions.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The picture's colour has to differ from the two edge colours, or a flat cell would be read as
// raised or sunken.
constexpr QRgb kFace = 0xFFC0C0C0;
constexpr QRgb kLight = 0xFFFFFFFF;
constexpr QRgb kShadow = 0xFF808080;
constexpr int kCell = 20;

// A strip of 14 cells of 20 x 20 pixels in one row, cell i with code 310 + i and key Qt::Key_A + i.
void Fill(CBtnBmpStatic& strip) {
    // The extra pixel each way, 281 x 21 in all, holds the lit lines of a sunken cell, which fall
    // just outside it at y = 20 and one column past its last.
    QImage picture(14 * kCell + 1, kCell + 1, QImage::Format_RGB32);
    picture.fill(kFace);
    // A failed assertion returns from this helper only; the calling test goes on with a strip that
    // has no cells.
    ASSERT_TRUE(strip.SetCellBitmap(picture));
    // Cell 13 alone needs modifier 1, so a key lookup can be tested for a matching key with the
    // wrong modifier.
    for (int i = 0; i < 14; ++i)
        strip.AddCell(i * kCell, 0, (i + 1) * kCell, kCell, 310 + i, Qt::Key_A + i, i == 13 ? 1 : 0);
    strip.resize(strip.sizeHint());
}

QImage Render(const CBtnBmpStatic& strip) {
    QImage out(strip.BitmapWidth(), strip.BitmapHeight(), QImage::Format_RGB32);
    // A new QImage is uninitialised; black is neither edge colour, so unpainted pixels read as no
    // edge.
    out.fill(Qt::black);
    QPainter p(&out);
    strip.PaintCells(p);
    return out;
}

// The edge a cell is drawn with: 1 raised, -1 sunken, 0 none.
int EdgeOf(const QImage& image, int cell) {
    // Five pixels in keeps the sample clear of the corner and of the neighbour's right line: cell
    // 11 is read at x = 225, while cell 10's lit line is at x = 220.
    const QRgb topLeft = image.pixel(cell * kCell + 5, 0);
    if (topLeft == kLight)
        return 1;
    if (topLeft == kShadow)
        return -1;
    return 0;
}

QPoint CentreOf(int cell) {
    return QPoint(cell * kCell + kCell / 2, kCell / 2);
}
} // namespace

TEST(BtnBmpStatic, HitTestAndKeys) {
    CBtnBmpStatic strip;
    Fill(strip);
    EXPECT_EQ(strip.HitTest(0, 0), 0);
    EXPECT_EQ(strip.HitTest(19, 19), 0);
    EXPECT_EQ(strip.HitTest(20, 5), 1); // right edge belongs to the next cell
    // Row 20 is inside the picture but below the cells, whose bottom edge is exclusive.
    EXPECT_EQ(strip.HitTest(5, 20), -1);
    EXPECT_EQ(strip.FindCellByKey(Qt::Key_A + 13, 1), 13);
    EXPECT_EQ(strip.FindCellByKey(Qt::Key_A + 13, 0), -1);
}

TEST(BtnBmpStatic, OnlyTheSelectedCellIsSunkenAtFirst) {
    CBtnBmpStatic strip;
    Fill(strip);
    EXPECT_EQ(strip.SelectedCell(), 10);
    const QImage image = Render(strip);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(EdgeOf(image, i), i == 10 ? -1 : 0) << i;
    // The sunken face moved one pixel right and down; the bottom and right lines are lit.
    EXPECT_EQ(image.pixel(10 * kCell + 5, kCell), kLight);
    EXPECT_EQ(image.pixel(11 * kCell, 5), kLight);
}

TEST(BtnBmpStatic, ClickReportsTheCodeAndReleaseOutsideDoesNot) {
    CBtnBmpStatic strip;
    Fill(strip);
    QSignalSpy clicked(&strip, &CBtnBmpStatic::CellClicked);

    // The press alone moves the selection; the signal waits for a release over the same cell.
    QTest::mousePress(&strip, Qt::LeftButton, {}, CentreOf(2));
    EXPECT_EQ(strip.PressedCell(), 2);
    EXPECT_EQ(strip.SelectedCell(), 2);
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, CentreOf(2));
    // This must stop the test, since reading the first signal of an empty list would be out of
    // range.
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 312);
    EXPECT_EQ(strip.PressedCell(), -1);

    // The selection made by the press stays at 4 although the release on cell 5 sends nothing.
    QTest::mousePress(&strip, Qt::LeftButton, {}, CentreOf(4));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, CentreOf(5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(strip.SelectedCell(), 4);

    // Cells past the twelfth are buttons but never the selected cell.
    QTest::mousePress(&strip, Qt::LeftButton, {}, CentreOf(13));
    EXPECT_EQ(strip.SelectedCell(), 4);
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, CentreOf(13));
    EXPECT_EQ(clicked.count(), 2);
}

TEST(BtnBmpStatic, KeyHighlightPressesTheCellOfAKey) {
    CBtnBmpStatic strip;
    Fill(strip);
    strip.SetKeyHighlight(Qt::Key_A + 3, 0, true);
    EXPECT_EQ(strip.KeyHighlightCell(), 3);
    EXPECT_EQ(strip.SelectedCell(), 3);
    EXPECT_TRUE(strip.PressedInside());
    QImage image = Render(strip);
    EXPECT_EQ(EdgeOf(image, 3), -1);
    // The highlight took the selection along, so the initially selected cell 10 is flat again.
    EXPECT_EQ(EdgeOf(image, 10), 0);
    strip.SetKeyHighlight(Qt::Key_A + 13, 0, true); // no such key and modifier: nothing changes
    EXPECT_EQ(strip.KeyHighlightCell(), 3);
    // Key 0 belongs to no cell, yet switching off still ends the highlight.
    strip.SetKeyHighlight(0, 0, false);
    EXPECT_EQ(strip.KeyHighlightCell(), -1);
}

TEST(BtnBmpStatic, HoverIsRaised) {
    CBtnBmpStatic strip;
    Fill(strip);
    // No button is held, so this is a hover and not a drag; sendEvent delivers it before
    // returning.
    QMouseEvent move(QEvent::MouseMove, QPointF(CentreOf(6)), QPointF(strip.mapToGlobal(CentreOf(6))),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &move);
    EXPECT_EQ(strip.HoverCell(), 6);
    EXPECT_EQ(EdgeOf(Render(strip), 6), 1);
}

TEST(BtnBmpStatic, PictureFromARawDataBlock) {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(kFace);
    // Static storage keeps the bytes allocated after the test ends, as the registration receives a
    // bare pointer.
    static QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // The pointer is taken after the save because writing can reallocate the array.
    CResourceBlock::Register(1088, png.constData(), static_cast<std::size_t>(png.size()));
    CBtnBmpStatic strip;
    EXPECT_TRUE(strip.LoadCellBitmap(1088));
    EXPECT_EQ(strip.BitmapWidth(), 40);
    // A failed load leaves the earlier picture in place, so the width is still 40.
    EXPECT_FALSE(strip.LoadCellBitmap(1089));
    EXPECT_EQ(strip.BitmapWidth(), 40);
}

TEST(Keypad, KeyTable) {
    const auto pad = Qt::KeypadModifier;
    const auto ctrl = Qt::ControlModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int code;
    };
    // Code 0 means the key has none. Modifiers decide: Left is 324 but 326 with Ctrl, and Plus
    // counts only on the keypad, while 9 gives 315 either way.
    const Case cases[] = {
        {Qt::Key_Left, {}, 324},    {Qt::Key_Left, ctrl, 326},    {Qt::Key_Right, {}, 325},
        {Qt::Key_Right, ctrl, 327}, {Qt::Key_Plus, pad, 327},     {Qt::Key_Plus, {}, 0},
        {Qt::Key_Return, {}, 325},  {Qt::Key_Enter, pad, 325},    {Qt::Key_Delete, {}, 323},
        {Qt::Key_Period, pad, 323}, {Qt::Key_Period, {}, 0},      {Qt::Key_9, {}, 315},
        {Qt::Key_9, pad, 315},      {Qt::Key_0, pad, 316},        {Qt::Key_0, {}, 0},
        {Qt::Key_1, pad, 317},      {Qt::Key_6, pad, 322},        {Qt::Key_7, pad, 313},
        {Qt::Key_8, pad, 314},      {Qt::Key_Asterisk, pad, 311}, {Qt::Key_Minus, pad, 312},
        {Qt::Key_Slash, pad, 310},  {Qt::Key_1, {}, 0},           {Qt::Key_A, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StepKeyToCode(c.key, c.mods), c.code) << c.key;
}

TEST(Keypad, CloseReadsTheCheckBoxAndHides) {
    CCheckedWindow w("Step Time", "Chord mode");
    QImage picture(100, 40, QImage::Format_RGB32);
    picture.fill(kFace);
    w.Strip().SetCellBitmap(picture);
    w.LayoutControls();
    EXPECT_GE(w.width(), 100);
    w.show();
    ASSERT_TRUE(w.isVisible());
    EXPECT_FALSE(w.CheckState());
    w.CheckBox()->setChecked(true);
    w.CloseButton()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.CheckState());

    // The first close left the state true, so false here shows that Escape reads the box again.
    w.show();
    w.CheckBox()->setChecked(false);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.CheckState());

    // The window is hidden by now and codes are still accepted; 310 and 327 are the inclusive ends
    // of the range.
    EXPECT_TRUE(RouteStepCode(&w, 310));
    EXPECT_TRUE(RouteStepCode(&w, 327));
    EXPECT_FALSE(RouteStepCode(&w, 309));
    EXPECT_FALSE(RouteStepCode(&w, 328));
}
