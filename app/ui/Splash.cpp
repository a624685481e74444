/*
 * Draws the start-up picture with painter calls alone, no image file, and takes it down again.
 * Create shows the window and arms a one-shot timer; Close, run by that timer or by a caller,
 * stops the timer and only hides the window, so the object stays alive.
 */
#include "app/ui/Splash.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

CSplash::CSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CSplash::Close);
}

void CSplash::Create() {
    setGeometry(0, 0, kSize, kSize);
    show();
    timer_.start(kTimeoutMs);
}

// Harmless when repeated: a stopped timer and a hidden window stay as they are.
void CSplash::Close() {
    timer_.stop();
    hide();
}

void CSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, kSize);
    bg.setColorAt(0, QColor(250, 246, 234));
    bg.setColorAt(1, QColor(228, 220, 198));
    p.fillRect(rect(), bg);
    p.setPen(QPen(QColor(60, 60, 70), 2));
    p.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on the rectangle's edge, so the inset keeps the whole border
    // inside the window.
    p.drawRect(rect().adjusted(1, 1, -2, -2));

    // A line of music across the picture.
    const qreal top = 170, gap = 14, left = 40, right = kSize - 40;
    p.setPen(QPen(QColor(40, 40, 50), 1.6));
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(left, top + i * gap), QPointF(right, top + i * gap));
    p.drawLine(QPointF(left, top), QPointF(left, top + 4 * gap));
    p.drawLine(QPointF(right, top), QPointF(right, top + 4 * gap));
    const qreal steps[] = {3, 2, 1, 2, 3, 3, 3};
    for (int i = 0; i < 7; ++i) {
        // Heads run from x = 100 to 376, short of the staff's end at 396. A step counts line gaps
        // down from the top line: 3 gives y = 170 + 3 * 14 = 212.
        qreal x = left + 60 + i * 46;
        qreal y = top + steps[i] * gap;
        p.save();
        p.translate(x, y);
        p.rotate(-20);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 50));
        p.drawEllipse(QRectF(-9, -6.5, 18, 13));
        // Drops the tilt and offset, so the stem stands upright in window coordinates.
        p.restore();
        p.setPen(QPen(QColor(40, 40, 50), 2.2));
        p.drawLine(QPointF(x + 8, y - 2), QPointF(x + 8, y - 48));
    }

    QFont title;
    title.setPixelSize(54);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(40, 60, 110));
    p.drawText(QRect(0, 40, kSize, 80), Qt::AlignCenter, "Brevisto");
    QFont sub;
    sub.setPixelSize(17);
    p.setFont(sub);
    p.setPen(QColor(70, 70, 80));
    p.drawText(QRect(0, 270, kSize, 60), Qt::AlignCenter | Qt::TextWordWrap,
               "From printed pages\nto a score you can edit and play");
    sub.setPixelSize(13);
    p.setFont(sub);
    p.drawText(QRect(0, kSize - 50, kSize, 30), Qt::AlignCenter, "Starting...");
}

} // namespace app
