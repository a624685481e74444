/*
 * Draws the console's images in code and builds a channel box, image buttons, a scroll bar and a
 * combo box on them. Images are made on first request and kept in a cache, so controls hold plain
 * pointers to them. The scroll bar keeps its range and value in a hidden QScrollBar and reports
 * user actions through Scrolled; the receiver decides what moves. The combo box shows its choice
 * in a label and keeps its items in the list of a popup, whose current row is the selection.
 * Controls must be created or attached before they are skinned or filled.
 */
#include "playback/ui/ConsoleControls.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// --- the images ----------------------------------------------------------------------------------------

constexpr int kTransportWidth = 29, kTransportHeight = 24;

// DrawImage indexes a table of these by id block, so that table, not the order here, must match
// the ids.
enum class Glyph { Play, Record, Begin, Stop };

// The fill is needed because a new QImage holds uninitialized memory; the drawing functions leave
// parts of the picture uncovered and count on those being transparent.
QImage Blank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Shapes are placed around the centre of the box and scaled by s, 0.32 of its shorter side. The
// transport box of 28 by 23 gives s = 7.36, so the Stop square is about 11.8 pixels wide.
void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF c = box.center();
    const qreal s = std::min(box.width(), box.height()) * 0.32;
    QPainterPath path;
    switch (glyph) {
    case Glyph::Play:
        path.moveTo(c.x() - s * 0.8, c.y() - s);
        path.lineTo(c.x() + s, c.y());
        path.lineTo(c.x() - s * 0.8, c.y() + s);
        path.closeSubpath();
        break;
    case Glyph::Stop:
        path.addRect(QRectF(c.x() - s * 0.8, c.y() - s * 0.8, 1.6 * s, 1.6 * s));
        break;
    case Glyph::Record:
        path.addEllipse(c, s * 0.85, s * 0.85);
        break;
    // A bar from -1.1 s to -0.75 s, then a triangle whose tip points left at -0.6 s, which leaves
    // a gap of 0.15 s between them.
    case Glyph::Begin:
        path.addRect(QRectF(c.x() - s * 1.1, c.y() - s, s * 0.35, 2 * s));
        path.moveTo(c.x() - s * 0.6, c.y());
        path.lineTo(c.x() + s, c.y() - s);
        path.lineTo(c.x() + s, c.y() + s);
        path.closeSubpath();
        break;
    }
    p.drawPath(path);
}

// A variant other than pressed, hot or disabled gets the normal look. Disabled changes only the
// glyph colour, whatever `lit` is.
QImage TransportImage(Glyph glyph, unsigned variant, const QColor& lit) {
    QImage image = Blank(kTransportWidth, kTransportHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pressed = variant == mcimg::kPressed;
    QColor face = variant == mcimg::kHot ? QColor(0x5A, 0x5E, 0x66) : QColor(0x3C, 0x3F, 0x45);
    if (pressed)
        face = QColor(0x26, 0x28, 0x2C);
    // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does not
    // smear it over two rows.
    QRectF box(0.5, 0.5, kTransportWidth - 1, kTransportHeight - 1);
    p.setPen(QPen(pressed ? QColor(0x10, 0x10, 0x10) : QColor(0x8A, 0x8E, 0x96), 1));
    p.setBrush(face);
    p.drawRoundedRect(box, 3, 3);
    QColor glyphColour = variant == mcimg::kDisabled ? QColor(0x70, 0x70, 0x70) : lit;
    // A pressed button moves its glyph one pixel right and down, while the face stays in place.
    DrawGlyph(p, glyph, box.translated(pressed ? 1 : 0, pressed ? 1 : 0), glyphColour);
    return image;
}

// The groove is 4 pixels thick and ends 2 pixels short of both edges. For 100 by 14 it covers x 2
// to 97 and y 5 to 8, and the light line lies just under it on row 9.
QImage SliderTrack(int w, int h, bool enabled, bool vertical) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    const QRect groove = vertical ? QRect(w / 2 - 2, 2, 4, h - 4) : QRect(2, h / 2 - 2, w - 4, 4);
    p.fillRect(groove, enabled ? QColor(0x20, 0x22, 0x26) : QColor(0x70, 0x70, 0x70));
    p.setPen(QColor(0x9A, 0x9E, 0xA6));
    p.drawLine(groove.bottomLeft() + QPoint(0, 1), groove.bottomRight() + QPoint(0, 1));
    return image;
}

QImage SliderThumb(int w, int h, bool enabled) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(enabled ? QColor(0xC8, 0xCC, 0xD4) : QColor(0x90, 0x90, 0x90));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 2, 2);
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.drawLine(QPointF(w / 2.0, 3), QPointF(w / 2.0, h - 3));
    return image;
}

// The triangle is 2 s wide and s high around the centre; `down` swaps the heights of base and tip.
// At 14 by 12, s is 3.36.
QImage ArrowButton(int w, int h, bool down, bool pushed, bool enabled) {
    QImage image = Blank(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), pushed ? QColor(0x50, 0x54, 0x5A) : QColor(0x6A, 0x6E, 0x76));
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? QColor(0xF0, 0xF0, 0xF0) : QColor(0x90, 0x90, 0x90));
    const qreal cx = w / 2.0, cy = h / 2.0, s = std::min(w, h) * 0.28;
    QPainterPath path;
    path.moveTo(cx - s, down ? cy - s / 2 : cy + s / 2);
    path.lineTo(cx + s, down ? cy - s / 2 : cy + s / 2);
    path.lineTo(cx, down ? cy + s / 2 : cy - s / 2);
    path.closeSubpath();
    p.drawPath(path);
    return image;
}

QImage CheckImage(bool on, bool enabled) {
    QImage image = Blank(14, 14);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(enabled ? QColor(0xF4, 0xF4, 0xF4) : QColor(0xB0, 0xB0, 0xB0));
    p.drawRect(QRectF(1.5, 1.5, 11, 11));
    if (on) {
        p.setPen(QPen(QColor(0x10, 0x60, 0x10), 2));
        p.drawLine(QPointF(4, 7), QPointF(6, 10));
        p.drawLine(QPointF(6, 10), QPointF(10.5, 4));
    }
    return image;
}

// Maps an id to its picture. An unknown id gives a null image, which GetMCBitmap turns into a null
// pointer.
QImage DrawImage(unsigned id) {
    const QColor light(0xE8, 0xE8, 0xE8);
    // Four blocks of four ids in a row, one block per glyph and one id per variant. An offset of 6
    // gives 6 / 4 = 1, Record, and 6 % 4 = 2, its third variant. kGlyphs must keep the order of
    // the blocks.
    if (id >= mcimg::kPlay && id < mcimg::kStop + 4) {
        static constexpr Glyph kGlyphs[] = {Glyph::Play, Glyph::Record, Glyph::Begin, Glyph::Stop};
        return TransportImage(kGlyphs[(id - mcimg::kPlay) / 4], (id - mcimg::kPlay) % 4, light);
    }
    // Three more blocks of four: Play in amber, Play in green, Record in red. An offset of 9 gives
    // block 2 and variant 1, so a red Record glyph.
    if (id >= mcimg::kPlayPaused && id < mcimg::kRecordOn + 4) {
        const unsigned base = (id - mcimg::kPlayPaused) / 4;
        const QColor lit = base == 0   ? QColor(0xF0, 0xB0, 0x30)
                           : base == 1 ? QColor(0x50, 0xE0, 0x50)
                                       : QColor(0xFF, 0x40, 0x30);
        return TransportImage(base == 2 ? Glyph::Record : Glyph::Play, (id - mcimg::kPlayPaused) % 4, lit);
    }
    switch (id) {
    case mcimg::kUnroll:
    case mcimg::kUnrollPushed:
        return ArrowButton(14, 14, true, id == mcimg::kUnrollPushed, true);
    case mcimg::kUnrollMask: {
        QImage mask = Blank(14, 14);
        mask.fill(Qt::black);
        return mask;
    }
    case mcimg::kUp:
    case mcimg::kUpPushed:
    case mcimg::kUpDisabled:
        return ArrowButton(14, 12, false, id == mcimg::kUpPushed, id != mcimg::kUpDisabled);
    case mcimg::kDown:
    case mcimg::kDownPushed:
    case mcimg::kDownDisabled:
        return ArrowButton(14, 12, true, id == mcimg::kDownPushed, id != mcimg::kDownDisabled);
    case mcimg::kSliderTrack:
    case mcimg::kSliderTrackDisabled:
        return SliderTrack(100, 14, id == mcimg::kSliderTrack, false);
    case mcimg::kSliderThumb:
    case mcimg::kSliderThumbDisabled:
        return SliderThumb(9, 14, id == mcimg::kSliderThumb);
    case mcimg::kListTrack:
        return SliderTrack(11, 100, true, true);
    case mcimg::kListThumb:
        return SliderThumb(11, 16, true);
    case mcimg::kCheckOff:
    case mcimg::kCheckOn:
    case mcimg::kCheckDisabled:
        return CheckImage(id == mcimg::kCheckOn, id != mcimg::kCheckDisabled);
    default:
        return {};
    }
}

// Halves go up for negative values too: 2.5 gives 3 and -0.5 gives 0, where std::round would give
// -1.
int RoundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

// The returned pointer stays valid until the program ends: each bitmap has its own allocation, so
// growth of the map does not move it, and no entry is removed. Ids without a picture are not
// stored. The map has no lock, so callers must stay on one thread.
const CMCBitmap* GetMCBitmap(unsigned id) {
    static std::unordered_map<unsigned, std::unique_ptr<CMCBitmap>> cache;
    if (auto it = cache.find(id); it != cache.end())
        return it->second.get();
    QImage image = DrawImage(id);
    if (image.isNull())
        return nullptr;
    auto bitmap = std::make_unique<CMCBitmap>(CMCBitmap{image, image.width(), image.height()});
    return cache.emplace(id, std::move(bitmap)).first->second.get();
}

// --- CChanBox ------------------------------------------------------------------------------------------

CChanBox::CChanBox(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

// The id becomes the object name, the key by which these controls are looked up. show() is needed
// at the end because setParent hides a widget.
bool CChanBox::Create(int newChannel, uint32_t colour, const QRect& rect, QWidget* parent, int id) {
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(rect);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Light);
    // Text takes two thirds of the height, so 18 pixels give a 12-pixel font. The lower limit of 1
    // is there because Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, rect.height() * 2 / 3));
    setFont(font);
    SetColour(colour);
    SetChannel(newChannel);
    show();
    return true;
}

// Picks a text colour that stands out. Green counts double in the weight, which runs from 0 to
// 1020: pure red has 255 and gets white text, pure green has 510 and gets black.
void CChanBox::SetColour(uint32_t colour) {
    // Stored as 0x00BBGGRR.
    background = QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
    const int weight = background.red() + 2 * background.green() + background.blue();
    textColour = weight <= 384 ? QColor(Qt::white) : QColor(Qt::black);
    update();
}

// Channels count from 0 but are shown from 1, padded to two places: 0 shows " 1" and 15 shows
// "16". A negative channel shows nothing.
void CChanBox::SetChannel(int n) {
    channel = n;
    setText(n < 0 ? QString() : QString::asprintf("%2d", n + 1));
}

// Fires on the press, for whichever mouse button was used.
void CChanBox::mousePressEvent(QMouseEvent*) {
    emit Clicked();
}

void CChanBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background);
    p.setPen(textColour);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// --- CMCButton -----------------------------------------------------------------------------------------

CMCButton::CMCButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
    // A click must not take the keyboard focus away from the control that has it.
    setFocusPolicy(Qt::NoFocus);
}

// Replaces a dialog's push button: place, text and name are copied, and the old button stays
// hidden in the dialog. Returns false, with nothing changed, when there is no dialog or no button
// of that id.
bool CMCButton::Subclass(int id, QWidget* dialog) {
    auto* old = dialog ? dialog->findChild<QPushButton*>(QString::number(id)) : nullptr;
    if (!old)
        return false;
    setParent(dialog);
    setGeometry(old->geometry());
    setText(old->text());
    setObjectName(QString::number(id));
    old->hide();
    // Gives up the name, so that a later look-up by id finds the new button and not the hidden
    // one.
    old->setObjectName(QString());
    show();
    return true;
}

// Id 0 empties the slot and counts as success. An unknown id also leaves the slot null but returns
// false. The slot is used as an index unchecked.
bool CMCButton::Load(int slot, unsigned id) {
    if (id == 0) {
        images[size_t(slot)] = nullptr;
        return true;
    }
    images[size_t(slot)] = GetMCBitmap(id);
    return images[size_t(slot)] != nullptr;
}

// Load stands to the left of && so that it runs for each slot even after one has failed; the other
// way round, the first failure would leave the remaining slots with their old images.
bool CMCButton::SetImages(unsigned n0, unsigned p0, unsigned n1, unsigned p1, unsigned n2, unsigned p2) {
    bool ok = Load(kNormal0, n0);
    ok = Load(kPushed0, p0) && ok;
    ok = Load(kNormal0 + 1, n1) && ok;
    ok = Load(kPushed0 + 1, p1) && ok;
    ok = Load(kNormal0 + 2, n2) && ok;
    ok = Load(kPushed0 + 2, p2) && ok;
    update();
    return ok;
}

bool CMCButton::SetDisabledImages(unsigned s0, unsigned s1, unsigned s2) {
    bool ok = Load(kDisabled0, s0);
    ok = Load(kDisabled0 + 1, s1) && ok;
    return Load(kDisabled0 + 2, s2) && ok;
}

bool CMCButton::SetHoverImages(unsigned s0, unsigned s1, unsigned s2) {
    bool ok = Load(kHover0, s0);
    ok = Load(kHover0 + 1, s1) && ok;
    return Load(kHover0 + 2, s2) && ok;
}

// The mask merely fills its slot. Painting does not use it, but GetImageSize counts it.
bool CMCButton::SetMask(unsigned id) {
    return Load(kMask, id);
}

// Ignores a state outside 0 to 2, because CurrentImage adds the state to slot numbers without a
// check.
void CMCButton::SetState(int s) {
    if (s < 0 || s >= 3 || s == state)
        return;
    state = s;
    update();
}

// Unites rectangles that share one corner, so the result is the largest width with the largest
// height: 29 by 24 and 14 by 30 give 29 by 30. Without images it is 0 by 0.
QSize CMCButton::GetImageSize() const {
    QRect all;
    for (const CMCBitmap* image : images)
        if (image)
            all |= QRect(0, 0, image->width, image->height);
    return all.size();
}

// The hook by which CMCCheckBox shows its check mark state through the pushed images.
bool CMCButton::ShowsPushed() const {
    return isDown();
}

// Disabled comes before pushed, pushed before hover, hover before normal. A missing disabled image
// falls back to that of state 0 and a missing hover image to the normal one; a missing pushed
// image has no fallback. A null result makes paintEvent draw the text.
const CMCBitmap* CMCButton::CurrentImage() const {
    if (!isEnabled())
        return images[size_t(kDisabled0 + state)] ? images[size_t(kDisabled0 + state)] : images[kDisabled0];
    if (ShowsPushed())
        return images[size_t(kPushed0 + state)];
    if (hover && images[size_t(kHover0 + state)])
        return images[size_t(kHover0 + state)];
    return images[size_t(kNormal0 + state)];
}

void CMCButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CMCBitmap* image = CurrentImage();
    if (!image) {
        // Without images the text stands in, so that a button is never blank.
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // The images carry their own transparency: drawn over what lies beneath, stretched to the control.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), image->image);
}

void CMCButton::enterEvent(QEnterEvent* event) {
    hover = true;
    update();
    QPushButton::enterEvent(event);
}

void CMCButton::leaveEvent(QEvent* event) {
    hover = false;
    update();
    QPushButton::leaveEvent(event);
}

// Treats the second press of a quick pair as a press of its own. The call is virtual, so a check
// box toggles twice on a double click.
void CMCButton::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

CMCCheckBox::CMCCheckBox(QWidget* parent) : CMCButton(parent) {}

// Repaints on a change but sends no signal, so it can be used to mirror a state from elsewhere.
void CMCCheckBox::SetCheck(bool on) {
    if (checked != on) {
        checked = on;
        update();
    }
}

bool CMCCheckBox::ShowsPushed() const {
    return checked;
}

// The check flips on the press, after the base class has seen it. QPushButton sends clicked on the
// release, so a handler of clicked already reads the new state.
void CMCCheckBox::mousePressEvent(QMouseEvent* event) {
    CMCButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        checked = !checked;
        update();
    }
}

// --- CMCRepetition -------------------------------------------------------------------------------------

CMCRepetition::CMCRepetition(QWidget* owner) : owner(owner) {
    timer.setInterval(kTickMs);
    QObject::connect(&timer, &QTimer::timeout, owner, [this] { RepetitionTick(); });
}

// The mouse grab brings moves and the release to the owner even outside its area. It lasts until
// StopRepetition, so each start needs a stop.
void CMCRepetition::StartRepetition() {
    ticks = repeats = 0;
    interval = kFirstInterval;
    inside = active = true;
    timer.start();
    owner->grabMouse();
}

// May be called at any time: without a running repetition it returns before releaseMouse.
void CMCRepetition::StopRepetition() {
    if (!active)
        return;
    active = false;
    timer.stop();
    owner->releaseMouse();
}

// Counts timer ticks and calls OnRepeat once `interval` of them have passed. While the pointer is
// outside, the count stands still and goes on when it returns.
void CMCRepetition::RepetitionTick() {
    if (!active || !inside)
        return;
    if (++ticks < interval)
        return;
    ticks = 0;
    ++repeats;
    // The pause is about halved after each repeat, down to one tick: 8 becomes 4, then 2, then 1.
    // It is stored before OnRepeat, so a handler that starts the repetition anew keeps its fresh
    // values.
    interval = std::max(1, interval - (interval + 1) / 2);
    OnRepeat();
}

// --- CMCScrollBar --------------------------------------------------------------------------------------

CMCScrollBar::CMCScrollBar(QWidget* parent) : QWidget(parent), CMCRepetition(this) {}

// A control made by Create is deleted here; an attached one stays with the dialog it came from.
CMCScrollBar::~CMCScrollBar() {
    if (ownsControl)
        delete control;
}

// The hidden QScrollBar is not drawn; it holds range and value and clamps them. It is named 2 *
// id, so bar 10 has control 20.
bool CMCScrollBar::Create(bool vertical, const QRect& rect, QWidget* parent, int newId) {
    setParent(parent);
    horizontal = !vertical;
    id = newId;
    setObjectName(QString::number(id));
    control = new QScrollBar(horizontal ? Qt::Horizontal : Qt::Vertical, parent);
    control->setObjectName(QString::number(2 * id));
    control->hide();
    ownsControl = true;
    setGeometry(rect);
    show();
    return true;
}

// Takes over an existing bar's place, orientation and values. It needs a parent widget, because
// the new bar is put beside the old one; otherwise it returns false and changes nothing.
bool CMCScrollBar::Attach(QScrollBar* existing, int newId) {
    if (!existing || !existing->parentWidget())
        return false;
    setParent(existing->parentWidget());
    horizontal = existing->orientation() == Qt::Horizontal;
    id = newId;
    setObjectName(QString::number(id));
    control = existing;
    control->setObjectName(QString::number(2 * id));
    ownsControl = false;
    setGeometry(existing->geometry());
    existing->hide();
    show();
    return true;
}

// Must follow Create or Attach, since the orientation decides which of the start and end
// coordinates are used. Image id 0 means no image and is no failure; an id without a picture makes
// the result false, though the other images are still set.
bool CMCScrollBar::SetSkin(unsigned track, unsigned thumbId, int startX, int startY, int endX, int endY,
                           unsigned trackMask, unsigned thumbMask, unsigned disabledTrack,
                           unsigned disabledThumb) {
    bool ok = true;
    auto load = [&ok](unsigned imageId) -> const CMCBitmap* {
        if (imageId == 0)
            return nullptr;
        const CMCBitmap* image = GetMCBitmap(imageId);
        ok = ok && image;
        return image;
    };
    trackImage = load(track);
    thumbImage = load(thumbId);
    trackMaskImage = load(trackMask);
    thumbMaskImage = load(thumbMask);
    disabledTrackImage = load(disabledTrack);
    disabledThumbImage = load(disabledThumb);
    trackStart = horizontal ? startX : startY;
    // The end is kept from the far edge, so that the track stretches with the control.
    const int along = trackImage ? (horizontal ? trackImage->width : trackImage->height) : 0;
    // The popup's list bar has an image 100 high and endY 98, so 2 is kept here; at a height of
    // 200 TrackEnd then answers 198.
    trackEnd = along - (horizontal ? endX : endY);
    thumbInBitmap = thumbImage ? QRect(startX, startY, thumbImage->width, thumbImage->height) : QRect();
    PlaceThumb(ThumbFromPosition(GetPos()));
    return ok;
}

int CMCScrollBar::TrackStart() const {
    return trackStart;
}

int CMCScrollBar::TrackEnd() const {
    return (horizontal ? width() : height()) - trackEnd;
}

// Without a thumb image a length of 8 is assumed, and paintEvent fills that area with the button
// colour.
int CMCScrollBar::ThumbLength() const {
    return thumbImage ? (horizontal ? thumbImage->width : thumbImage->height) : 8;
}

// The hidden control may clamp its value to the new range, so the thumb is placed from GetPos and
// not from an earlier position.
void CMCScrollBar::SetRange(int minimum, int maximum) {
    if (control)
        control->setRange(minimum, maximum);
    PlaceThumb(ThumbFromPosition(GetPos()));
}

void CMCScrollBar::GetRange(int& minimum, int& maximum) const {
    minimum = control ? control->minimum() : 0;
    maximum = control ? control->maximum() : 0;
}

// Answers 0 when there is no control or the range is empty, even if the minimum is another number.
int CMCScrollBar::GetPos() const {
    int minimum, maximum;
    GetRange(minimum, maximum);
    if (!control || minimum >= maximum)
        return 0;
    return control->value();
}

// Reads the position back after setting it, so the thumb shows the clamped value. It does not emit
// Scrolled, so receivers may call it from their handler without a loop.
void CMCScrollBar::SetPos(int pos, bool redraw) {
    if (control)
        control->setValue(pos);
    PlaceThumb(ThumbFromPosition(GetPos()));
    if (redraw)
        update();
}

// The inverse of ThumbFromPosition. With a track from 2 to 198 and a thumb of 16 the travel is
// 180; for a range of 0 to 9, a thumb at 92 gives 90 * 9 / 180 = 4.5, rounded to 5. Without travel
// it answers the minimum, which also avoids dividing by zero.
int CMCScrollBar::PositionFromThumb(int a) const {
    int minimum, maximum;
    GetRange(minimum, maximum);
    const int travel = TrackEnd() - ThumbLength() - TrackStart();
    if (minimum >= maximum)
        return 0;
    if (travel <= 0)
        return minimum;
    const int pos = minimum + RoundHalfUp(double(a - TrackStart()) * (maximum - minimum) / travel);
    return std::clamp(pos, minimum, maximum);
}

// With the same track and range, position 3 gives 2 + 180 * 3 / 9 = 62. Negative travel is raised
// to 0, so that the bounds of the clamp stay in order on a very small control.
int CMCScrollBar::ThumbFromPosition(int pos) const {
    int minimum, maximum;
    GetRange(minimum, maximum);
    const int d = TrackStart();
    const int travel = std::max(0, TrackEnd() - ThumbLength() - d);
    // With nothing to scroll the thumb rests in the middle of its travel.
    if (minimum >= maximum)
        return d + travel / 2;
    const int start = d + RoundHalfUp(double(travel) * (pos - minimum) / (maximum - minimum));
    return std::clamp(start, d, d + travel);
}

// Across the bar the thumb fills the whole control. A repaint is asked for only when the rectangle
// changes, so repeated calls cost little.
void CMCScrollBar::PlaceThumb(int start) {
    const QRect placed =
        horizontal ? QRect(start, 0, ThumbLength(), height()) : QRect(0, start, width(), ThumbLength());
    if (placed != thumb) {
        thumb = placed;
        update();
    }
}

void CMCScrollBar::Send(int code, int position) {
    emit Scrolled(code, position, this);
}

// Track and thumb are put together in an image first and shown in one step. The inner block ends
// the painter on that image before the image is drawn. A disabled bar without disabled images
// keeps its normal ones.
void CMCScrollBar::paintEvent(QPaintEvent*) {
    QImage off(size(), QImage::Format_ARGB32_Premultiplied);
    off.fill(Qt::transparent);
    {
        QPainter p(&off);
        const bool enabled = isEnabled();
        const CMCBitmap* track = !enabled && disabledTrackImage ? disabledTrackImage : trackImage;
        const CMCBitmap* knob = !enabled && disabledThumbImage ? disabledThumbImage : thumbImage;
        if (track)
            p.drawImage(rect(), track->image);
        if (knob)
            p.drawImage(thumb, knob->image);
        else
            p.fillRect(thumb, palette().button());
    }
    QPainter(this).drawImage(0, 0, off);
}

void CMCScrollBar::resizeEvent(QResizeEvent*) {
    PlaceThumb(ThumbFromPosition(GetPos()));
}

void CMCScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // OnRepeat compares this point with the thumb, because timer ticks bring no mouse position of
    // their own.
    cursor = at;
    const int start = horizontal ? thumb.left() : thumb.top();
    if (thumb.contains(at)) {
        int minimum, maximum;
        GetRange(minimum, maximum);
        dragging = true;
        grabOffset = Along(at) - start;
        // One below the range is a value no position can have, so the first move of a drag is sent
        // whatever the position is.
        lastDrag = minimum - 1;
        return;
    }
    // 1 stands for towards the start (left or up), 0 for towards the end.
    repeatDirection = Along(at) < start ? 1 : 0;
    // Started before the first Send, so that a receiver that disables the bar ends the repetition
    // through changeEvent; a stop before the start would have no effect.
    StartRepetition();
    Send(repeatDirection ? mcsb::kLineLeft : mcsb::kLineRight, GetPos());
}

void CMCScrollBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    cursor = at;
    if (IsRepeating())
        SetInside(rect().contains(at));
    if (!dragging)
        return;
    // The grab offset keeps the thumb under the same point of the pointer. The inner max keeps the
    // upper bound from falling below the lower one when the thumb is longer than the track.
    const int start =
        std::clamp(Along(at) - grabOffset, TrackStart(), std::max(TrackStart(), TrackEnd() - ThumbLength()));
    PlaceThumb(start);
    const int pos = PositionFromThumb(start);
    // The thumb follows each pixel, but a message goes out only when the position changes. The
    // control gets the value first, so GetPos agrees with what the receiver is told.
    if (pos != lastDrag) {
        lastDrag = pos;
        if (control)
            control->setValue(pos);
        Send(mcsb::kThumbTrack, pos);
    }
}

// Ends either kind of press: a drag reports its final position, the other case sends an end code
// with the current one. The state is cleared before sending, so a receiver finds the bar at rest.
void CMCScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    StopRepetition();
    if (dragging) {
        dragging = false;
        Send(mcsb::kThumbPosition, PositionFromThumb(horizontal ? thumb.left() : thumb.top()));
    } else {
        Send(mcsb::kEndScroll, GetPos());
    }
}

// Disabling ends both repetition and drag, while losing the active window ends just the
// repetition, which also gives back the mouse grab.
void CMCScrollBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        StopRepetition();
        dragging = false;
    }
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        StopRepetition();
    QWidget::changeEvent(event);
}

// Repeats line steps until the thumb has come to the pointer. Send does not move the thumb; that
// happens when the receiver calls SetPos, as CMCPopUnrollWnd::ScrollTo does. The timer runs on
// after an early return, so moving the pointer further along resumes the steps.
void CMCScrollBar::OnRepeat() {
    const int along = Along(cursor);
    if (repeatDirection == 1) {
        if (along >= (horizontal ? thumb.left() : thumb.top()))
            return;
    } else if ((horizontal ? thumb.left() : thumb.bottom()) >= along) {
        return;
    }
    Send(repeatDirection ? mcsb::kLineLeft : mcsb::kLineRight, GetPos());
}

// --- the combo box -------------------------------------------------------------------------------------

void CMCStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit Clicked();
}

CMCListBox::CMCListBox(QWidget* parent) : QListWidget(parent) {
    // Without tracking Qt sends itemEntered only while a mouse button is held, and the popup needs
    // it for plain hovering.
    setMouseTracking(true);
    setUniformItemSizes(true);
    // Scrolling by item makes the value of the list's own bar a row number, which ScrollTo and
    // UpdateButtons rely on. That bar stays hidden but still holds the top row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

// A popup window without a parent; Qt closes it on a click outside, which ends in hideEvent
// without a choice.
CMCPopUnrollWnd::CMCPopUnrollWnd(CMCComboBox* owner) : QWidget(nullptr, Qt::Popup), owner(owner) {
    setObjectName(QStringLiteral("MCComboBox-PopUnroll"));
}

// The four parts take consecutive ids. Combo box 10 passes 23, so the list is 23, the scroll bar
// 24 and the buttons 25 and 26.
bool CMCPopUnrollWnd::Create(int firstId, bool sorted) {
    listId = firstId;
    scrollId = firstId + 1;
    upId = firstId + 2;
    downId = firstId + 3;
    list = new CMCListBox(this);
    list->controlId = listId;
    list->setSortingEnabled(sorted);
    // Mouse events of an item view go to its viewport, so the filter has to sit there and not on
    // the list.
    list->viewport()->installEventFilter(this);
    // Hovering moves the current row itself, which is why hideEvent must restore it when nothing
    // is chosen.
    connect(list, &QListWidget::itemEntered, this,
            [this](QListWidgetItem* item) { list->setCurrentItem(item); });
    scrollBar = new CMCScrollBar(this);
    scrollBar->Create(true, QRect(0, 0, kScrollWidth, 50), this, scrollId);
    scrollBar->SetSkin(mcimg::kListTrack, mcimg::kListThumb, 0, 2, 0, 98);
    connect(scrollBar, &CMCScrollBar::Scrolled, this, [this](int code, int position, CMCScrollBar*) {
        const int top = list->verticalScrollBar()->value();
        // A page is one row less than what is visible, so one row of the old page stays in view.
        const int page = kVisibleItems - 1;
        switch (code) {
        case mcsb::kLineLeft:
            ScrollTo(top - 1);
            break;
        case mcsb::kLineRight:
            ScrollTo(top + 1);
            break;
        case mcsb::kPageLeft:
            ScrollTo(top - page);
            break;
        case mcsb::kPageRight:
            ScrollTo(top + page);
            break;
        case mcsb::kLeft:
            ScrollTo(0);
            break;
        case mcsb::kRight:
            // The row count lies past the last valid top row; ScrollTo brings it back to the end.
            ScrollTo(list->count());
            break;
        case mcsb::kThumbPosition:
        case mcsb::kThumbTrack:
            ScrollTo(position);
            break;
        default:
            break;
        }
    });
    if (buttonsOn) {
        upButton = new CMCButton(this);
        upButton->setObjectName(QString::number(upId));
        upButton->SetImages(mcimg::kUp, mcimg::kUpPushed);
        upButton->SetDisabledImages(mcimg::kUpDisabled);
        downButton = new CMCButton(this);
        downButton->setObjectName(QString::number(downId));
        downButton->SetImages(mcimg::kDown, mcimg::kDownPushed);
        downButton->SetDisabledImages(mcimg::kDownDisabled);
        connect(upButton, &QPushButton::clicked, this,
                [this] { ScrollTo(list->verticalScrollBar()->value() - 1); });
        connect(downButton, &QPushButton::clicked, this,
                [this] { ScrollTo(list->verticalScrollBar()->value() + 1); });
    }
    return true;
}

// The way by which bar, buttons and opening all set the top row, so that list, scroll bar and
// arrow buttons stay in step. With 20 rows and 8 visible the last top row is 12; with fewer rows
// than fit it is 0.
void CMCPopUnrollWnd::ScrollTo(int top) {
    const int last = std::max(0, list->count() - kVisibleItems);
    top = std::clamp(top, 0, last);
    list->verticalScrollBar()->setValue(top);
    scrollBar->SetPos(top);
    UpdateButtons();
}

void CMCPopUnrollWnd::UpdateButtons() {
    if (!upButton || !downButton)
        return;
    const int top = list->verticalScrollBar()->value();
    upButton->setEnabled(top > 0);
    downButton->setEnabled(top < list->count() - kVisibleItems);
}

// Lays the popup out so that the selected row lies over the closed combo box, then moves it onto
// the screen if needed. The opening selection is remembered first, since hovering changes the
// current row.
void CMCPopUnrollWnd::Unroll() {
    chosen = false;
    openingSelection = list->currentRow();
    const int count = list->count();
    const int visible = std::min(count, int(kVisibleItems));
    const bool scrolls = count > kVisibleItems;
    // Puts the selection halfway down the visible rows. The result may still exceed the last top
    // row; ScrollTo corrects that later.
    const int top = std::max(openingSelection - kVisibleItems / 2, 0);
    const int buttons = buttonsOn && scrolls ? 2 * kButtonHeight : 0;
    // The extra 2 are a one-pixel edge above and below the rows; the list therefore starts at y =
    // 1 plus one button height when buttons are shown.
    const int height = visible * kItemHeight + buttons + 2;
    int width = owner->GetPopupWidth() > 0 ? owner->GetPopupWidth() : owner->width();
    for (int i = 0; i < count; ++i)
        list->item(i)->setSizeHint(QSize(width, kItemHeight));
    const QPoint origin = owner->mapToGlobal(QPoint(0, 0));
    const int centre = origin.y() + owner->height() / 2;
    // The row's place on screen must allow for the same limit that ScrollTo applies. With 20 rows,
    // 8 visible and row 18 selected, top is 14 but becomes 12, so the row stands at place 6.
    const int row = std::max(openingSelection, 0) - std::min(top, std::max(0, count - kVisibleItems));
    const int itemCentre = 1 + buttons / 2 + row * kItemHeight + kItemHeight / 2;
    int y = openingSelection >= 0 ? centre - itemCentre : centre - height / 2;
    if (scrolls) {
        width += kScrollWidth;
        scrollBar->SetRange(0, count - kVisibleItems);
        scrollBar->show();
    } else {
        scrollBar->hide();
    }
    int x = origin.x();
    if (QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // right() is the last pixel inside, hence the + 1. The inner max keeps the bounds in order
        // for a popup larger than the screen, which then starts at the left or top edge.
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() - width + 1));
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - height + 1));
    }
    setGeometry(x, y, width, height);
    const int listWidth = width - (scrolls ? kScrollWidth : 0);
    if (upButton && downButton) {
        upButton->setVisible(buttons > 0);
        downButton->setVisible(buttons > 0);
        upButton->setGeometry(0, 0, listWidth, kButtonHeight);
        downButton->setGeometry(0, height - kButtonHeight, listWidth, kButtonHeight);
    }
    list->setGeometry(0, 1 + buttons / 2, listWidth, visible * kItemHeight);
    scrollBar->setGeometry(listWidth, 0, kScrollWidth, height);
    show();
    // Comes after the geometry, because the list's own bar clamps to a range that depends on how
    // many rows fit.
    ScrollTo(top);
    // Gives the arrow keys to the list; keys it leaves unhandled go on to keyPressEvent of the
    // popup.
    list->setFocus();
}

// `chosen` must be set before hide(), which runs hideEvent at once and would otherwise put the old
// row back. The owner hears of the choice after the popup has closed.
void CMCPopUnrollWnd::Choose(int row) {
    chosen = true;
    hide();
    owner->OnPopupChoice(row);
}

void CMCPopUnrollWnd::Close(bool withChoice) {
    chosen = withChoice;
    hide();
}

void CMCPopUnrollWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close(false);
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && list->currentRow() >= 0) {
        Choose(list->currentRow());
        return;
    }
    QWidget::keyPressEvent(event);
}

// Each way of closing ends here. Without a choice the row from before the opening returns, or none
// if none was selected. Setting `chosen` afterwards keeps a further hide from restoring it again.
void CMCPopUnrollWnd::hideEvent(QHideEvent* event) {
    if (!chosen)
        list->setCurrentRow(openingSelection);
    chosen = true;
    QWidget::hideEvent(event);
}

// A release over an item chooses it and a right-button release closes without a choice. Both are
// swallowed, since the popup is already hidden; a release over empty space passes on and leaves
// the popup open.
bool CMCPopUnrollWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            Close(false);
            return true;
        }
        if (QListWidgetItem* item = list->itemAt(mouse->position().toPoint())) {
            Choose(list->row(item));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

CMCComboBox::CMCComboBox(QWidget* parent) : QWidget(parent) {}

CMCComboBox::~CMCComboBox() = default;

// Child names are derived from the id: 10 gives 21 for the display, 22 for the unroll button and
// 23 to 26 for the popup's parts. The children are made before setGeometry, so that resizeEvent
// finds them to lay out.
bool CMCComboBox::Create(int newStyle, const QRect& rect, QWidget* parent, int newId, bool unroll) {
    setParent(parent);
    id = newId;
    style = newStyle;
    unrollFlag = unroll;
    setObjectName(QString::number(id));
    display = new CMCStatic(this);
    display->setObjectName(QString::number(2 * id + 1));
    display->setAlignment(Qt::AlignCenter);
    display->setCursor(Qt::PointingHandCursor);
    connect(display, &CMCStatic::Clicked, this, &CMCComboBox::ShowPopup);
    if (unrollFlag) {
        unrollButton = new CMCButton(this);
        unrollButton->setObjectName(QString::number(2 * id + 2));
        unrollButton->SetImages(mcimg::kUnroll, mcimg::kUnrollPushed);
        unrollButton->SetMask(mcimg::kUnrollMask);
        connect(unrollButton, &QPushButton::clicked, this, &CMCComboBox::ShowPopup);
    }
    popup = std::make_unique<CMCPopUnrollWnd>(this);
    if (!popup->Create(2 * id + 3, (style & kSortStyle) != 0)) {
        popup.reset();
        return false;
    }
    setGeometry(rect);
    show();
    return true;
}

// Copies texts, data and selection from a dialog's combo box and hides that box, which is renamed
// to newId / 2. Style 0 leaves the list unsorted, so the rows keep their order and currentIndex
// stays valid.
bool CMCComboBox::ReplaceDialogCombo(QComboBox* combo, int newId) {
    if (!combo || !combo->parentWidget())
        return false;
    combo->setObjectName(QString::number(newId / 2));
    if (!Create(0, combo->geometry(), combo->parentWidget(), newId))
        return false;
    // Set after Create, because changeEvent hands the font to the display and the list, which must
    // exist by then.
    setFont(combo->font());
    for (int i = 0; i < combo->count(); ++i) {
        const int added = AddString(combo->itemText(i).toStdString());
        SetItemData(added, combo->itemData(i).toLongLong());
    }
    SetCurSel(combo->currentIndex());
    combo->hide();
    return true;
}

// Returns the row where the item ended up, which in a sorted list need not be the last. Callers
// must use it for SetItemData. -1 before Create.
int CMCComboBox::AddString(const std::string& text) {
    if (!popup)
        return -1;
    auto* item = new QListWidgetItem(QString::fromStdString(text));
    popup->List()->addItem(item);
    return popup->List()->row(item);
}

void CMCComboBox::ResetContent() {
    if (popup)
        popup->List()->clear();
    if (display)
        display->clear();
}

int CMCComboBox::GetCount() const {
    return popup ? popup->List()->count() : 0;
}

// The list's current row is the selection, so while the popup is open it follows the pointer.
int CMCComboBox::GetCurSel() const {
    return popup ? popup->List()->currentRow() : -1;
}

// An index out of range clears both selection and text. No SelChange is sent; that is left to
// choices made in the popup.
void CMCComboBox::SetCurSel(int index) {
    if (!popup)
        return;
    if (index < 0 || index >= GetCount()) {
        popup->List()->setCurrentRow(-1);
        display->clear();
        return;
    }
    popup->List()->setCurrentRow(index);
    display->setText(popup->List()->item(index)->text());
}

// -1 stands for a bad index or a box not yet created, so stored data of -1 cannot be told apart
// from it. An item that was given no data answers 0.
intptr_t CMCComboBox::GetItemData(int index) const {
    if (!popup || index < 0 || index >= GetCount())
        return -1;
    return intptr_t(popup->List()->item(index)->data(Qt::UserRole).toLongLong());
}

void CMCComboBox::SetItemData(int index, intptr_t data) {
    if (popup && index >= 0 && index < GetCount())
        popup->List()->item(index)->setData(Qt::UserRole, qlonglong(data));
}

std::string CMCComboBox::GetItemText(int index) const {
    if (!popup || index < 0 || index >= GetCount())
        return {};
    return popup->List()->item(index)->text().toStdString();
}

void CMCComboBox::SetItemHeight(int index, int height) {
    // Index -1 stands for the closed control itself, which is resized at once and keeps its width.
    if (index == -1) {
        editHeight = height;
        resize(width(), height);
    } else {
        itemHeight = height;
    }
}

// 2 aligns right, 6 centres, and other values align left; the text is centred vertically in all
// three cases.
void CMCComboBox::SetAlign(int align) {
    if (display)
        display->setAlignment(align == 2   ? Qt::AlignRight | Qt::AlignVCenter
                              : align == 6 ? Qt::AlignCenter
                                           : Qt::AlignLeft | Qt::AlignVCenter);
}

void CMCComboBox::SetBackground(const QColor& colour) {
    background = colour;
    update();
}

void CMCComboBox::ShowPopup() {
    if (popup && isEnabled())
        popup->Unroll();
}

// The selection and the shown text are updated before the signal, so a handler reads the new
// values. Choosing the row already selected sends the signal too.
void CMCComboBox::OnPopupChoice(int index) {
    SetCurSel(index);
    emit SelChange(id);
}

void CMCComboBox::paintEvent(QPaintEvent*) {
    // An invalid colour, the default of QColor, means no background, and what lies beneath shows
    // through.
    if (background.isValid())
        QPainter(this).fillRect(rect(), background);
}

// The unroll button is a square at the right edge, with a one-pixel gap before it. At 120 by 20 it
// starts at x = 100 and the display is 99 wide. Before Create there is nothing to lay out.
void CMCComboBox::resizeEvent(QResizeEvent*) {
    if (!display)
        return;
    if (unrollButton) {
        const int side = height();
        unrollButton->setGeometry(width() - side, 0, side, side);
        display->setGeometry(0, 0, std::max(0, width() - side - 1), height());
    } else {
        display->setGeometry(rect());
    }
}

// Passes a new font on to the display and the popup's list; the popup is a window of its own and
// does not inherit it. Both may still be missing when the font changes before Create.
void CMCComboBox::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        if (display)
            display->setFont(font());
        if (popup)
            popup->List()->setFont(font());
    }
    QWidget::changeEvent(event);
}
