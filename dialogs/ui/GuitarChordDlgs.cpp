/*
 * Lets the user pick, draw and file guitar chords. The main dialog holds a working chord, a chord
 * library and the index of the current record; a change of label or index goes through TakeRecord
 * to copy a record into the chord, and RefreshAll then shows the result. Adding and changing
 * happen in a tabbed sheet on a copy of the chord, where mouse clicks on the diagram control alter
 * the chord and report back through callbacks. The selected tool, the diagram clipboard and the
 * last chord are function-local statics, so they outlive the dialogs. Library edits stay in
 * memory, marked by `modified`, until Close writes them.
 */
#include "dialogs/ui/GuitarChordDlgs.h"

#include "dialogs/ui/SpinArrows.h"
#include "platform/QtDeviceContext.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/ui/CursorLibrary.h"
#include "render/painters/GuitarChordChunkDrawer.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

// Kept untranslated here; the main dialog passes it through tr() and gives it to the diagram
// control, which paints it in place of a diagram when no record is current.
constexpr const char* kNoEntry = "There is no entry for this label in the current Guitar Chord Library. "
                                 "Press [Add] button to create one.";
// The order matters: note letters are stored as numbers from 1 for C to 7 for B, and the root and
// bass lists are filled from this table and read back by index.
constexpr const char* kNotes[] = {"C", "D", "E", "F", "G", "A", "B"};
// The long and short tables offer the same five qualities in the same order; SetLongForm puts one
// or the other into the tonality list. The empty first item stands for a chord without a quality
// text.
constexpr const char* kLongTonalities[] = {"", "maj", "min", "dim", "aug"};
constexpr const char* kShortTonalities[] = {"", "M", "m", "dim", "aug"};
constexpr const char* kExtensions[] = {"", "6", "7", "9", "11", "13"};
constexpr const char* kAugmentations[] = {"",   "(b5)", "(#5)", "(add9)", "(add13)", "-5",  "+5",    "#7",
                                          "-9", "+9",   "+11",  "#",      "b",       "sus", "(maj7)"};

// The one tool shared by the sheet's pages and the diagram control. A function-local static is set
// up on first use, so no start-up order is involved.
guch::Tool& ToolSlot() {
    static guch::Tool tool = guch::kStringMarker;
    return tool;
}

// The dialog is the Qt parent and deletes the box. The id is what makes it reachable later through
// GetDlgItem, so it must be unique within that dialog.
QComboBox* AddCombo(platform::Dialog& dialog, int id, bool editable) {
    auto* box = new QComboBox(&dialog);
    box->setEditable(editable);
    dialog.SetControlId(box, id);
    return box;
}

QCheckBox* AddCheck(platform::Dialog& dialog, int id, const char* text) {
    auto* box = new QCheckBox(QObject::tr(text), &dialog);
    dialog.SetControlId(box, id);
    return box;
}

// Unlike the tip, the text is translated without a null test, so a picture button has to pass an
// empty string.
QPushButton* AddButton(platform::Dialog& dialog, int id, const char* text, const char* tip = nullptr) {
    auto* button = new QPushButton(QObject::tr(text), &dialog);
    dialog.SetControlId(button, id);
    if (tip)
        button->setToolTip(QObject::tr(tip));
    return button;
}

// A label whose mnemonic moves the focus to `buddy`.
QLabel* BuddyLabel(const char* text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(QObject::tr(text), parent);
    label->setBuddy(buddy);
    return label;
}

// The cast is unchecked: `id` must belong to a combo box that was already added to this dialog.
QComboBox* Combo(const platform::Dialog& dialog, int id) {
    return static_cast<QComboBox*>(dialog.GetDlgItem(id));
}

// The sheet's frets page and the dialog redraw the diagram the same way after a change.
void Redraw(CGuchCtrl* diagram) {
    if (diagram)
        diagram->update();
}

// The long or short spelling is a preference of the chord's owner and not part of the chord
// record, so the dialogs ask for it again on each refresh.
bool LongFormOf(const CGuitarChordChunk& chord) {
    return prefs::GetPrefBool(chord.GetPreferences(), DocPref::kChordLongQuality);
}

// --- the pictures of the tools, their buttons and cursors --------------------------------------------------

// The cursor shown while a barre is being drawn.
constexpr int kBarreDragCursor = 1039;
// Cursors are drawn at 32 pixels and button icons at 24; ToolPicture scales one set of coordinates
// to either size.
constexpr int kCursorSize = 32;
constexpr int kButtonSize = 24;

// Draws the sign of a tool or button id into a square of `size`; with `outlined` every stroke gets a white
// rim first, so that a cursor stays visible over the dark diagram.
QImage ToolPicture(int id, int size, bool outlined) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are given on a 24 by 24 grid. At size 48, u is 2, so the circle of radius 4 becomes 8
    // pixels and keeps its place in the middle.
    const double u = size / 24.0;
    // Runs the same drawing twice when outlined: first in white and two grid units wider, then in
    // black on top. A 2.5 wide line thus gets a 4.5 wide white bed, leaving a rim of one unit on
    // both sides. Without the outline the white pass is skipped.
    const auto stroke = [&](const std::function<void(QPainter&)>& draw, double width) {
        for (bool rim : {true, false}) {
            if (rim && !outlined)
                continue;
            p.setPen(QPen(rim ? Qt::white : Qt::black, (rim ? width + 2.0 : width) * u, Qt::SolidLine,
                          Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            draw(p);
        }
    };
    const QPointF c(12 * u, 12 * u);
    switch (id) {
    case guch::kStringMarker:
        stroke([&](QPainter& q) { q.drawEllipse(c, 4 * u, 4 * u); }, 2.0);
        // The ring alone would leave a hole. Its 2 unit pen covers radii 3 to 5, so a filled disc
        // of radius 3.5 reaches under the ring without touching its outer edge.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(c, 3.5 * u, 3.5 * u);
        break;
    case guch::kMuteMarker:
        stroke(
            [&](QPainter& q) {
                q.drawLine(QPointF(7 * u, 7 * u), QPointF(17 * u, 17 * u));
                q.drawLine(QPointF(17 * u, 7 * u), QPointF(7 * u, 17 * u));
            },
            2.5);
        break;
    case guch::kBarreMarker:
    case kBarreDragCursor:
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc starts at 20 degrees and spans 140, ending at 160, which leaves just the upper bow
        // of the ellipse.
        stroke([&](QPainter& q) { q.drawArc(QRectF(3 * u, 8 * u, 18 * u, 12 * u), 20 * 16, 140 * 16); }, 2.5);
        if (id == kBarreDragCursor)
            stroke(
                [&](QPainter& q) {
                    q.drawLine(QPointF(4 * u, 18 * u), QPointF(20 * u, 18 * u));
                    q.drawLine(QPointF(17 * u, 15 * u), QPointF(20 * u, 18 * u));
                    q.drawLine(QPointF(17 * u, 21 * u), QPointF(20 * u, 18 * u));
                },
                1.5);
        break;
    case CGuchFretsDlg::IDC_CLEAR:
        // An empty diagram: strings and frets without marks.
        stroke(
            [&](QPainter& q) {
                // Four strings at x = 6, 10, 14 and 18 cross four frets that divide the height
                // from 5 to 19 into three equal rows. The 14.0 forces floating point; whole
                // numbers would space the rows unevenly.
                for (int k = 0; k < 4; ++k) {
                    q.drawLine(QPointF((6 + 4 * k) * u, 5 * u), QPointF((6 + 4 * k) * u, 19 * u));
                    q.drawLine(QPointF(6 * u, (5 + 14.0 * k / 3) * u),
                               QPointF(18 * u, (5 + 14.0 * k / 3) * u));
                }
            },
            1.0);
        break;
    case CGuchFretsDlg::IDC_COPY:
        stroke(
            [&](QPainter& q) {
                q.drawRect(QRectF(4 * u, 3 * u, 11 * u, 13 * u));
                q.drawRect(QRectF(9 * u, 8 * u, 11 * u, 13 * u));
            },
            1.5);
        break;
    case CGuchFretsDlg::IDC_PASTE:
        stroke(
            [&](QPainter& q) {
                q.drawRect(QRectF(5 * u, 5 * u, 14 * u, 16 * u));
                q.drawRect(QRectF(9 * u, 3 * u, 6 * u, 4 * u));
                q.drawLine(QPointF(8 * u, 12 * u), QPointF(16 * u, 12 * u));
                q.drawLine(QPointF(8 * u, 16 * u), QPointF(16 * u, 16 * u));
            },
            1.5);
        break;
    // An id without a picture yields a fully transparent image.
    default:
        break;
    }
    return image;
}

// The sheet's cursors go into the program's cursor library the first time a page asks for one.
void EnsureToolCursors() {
    // The static's initializer runs once however often a page asks. The hot spot is (16, 16), the
    // centre of the 32 pixel picture and of the string marker's ring, so a click lands where the
    // ring is seen.
    static const bool registered = [] {
        for (int id :
             {int(guch::kStringMarker), int(guch::kMuteMarker), int(guch::kBarreMarker), kBarreDragCursor})
            platform::RegisterCursor(id, ToolPicture(id, kCursorSize, true),
                                     {kCursorSize / 2, kCursorSize / 2});
        return true;
    }();
    (void)registered;
}

// Registers before loading, since LoadCursor looks the id up in the library that EnsureToolCursors
// fills.
QCursor ToolCursor(int id) {
    EnsureToolCursors();
    return platform::LoadCursor(id);
}

} // namespace

namespace guch {
Tool CurrentTool() {
    return ToolSlot();
}
void SetCurrentTool(Tool tool) {
    ToolSlot() = tool;
}
// The chord of the last main dialog, stored by CGuchMainDlg::Close and kept until the program
// ends.
CGuitarChordChunk& LastChord() {
    static CGuitarChordChunk last;
    return last;
}
CGuitarChordData& Clipboard() {
    // Starts with the default grid instead of whatever a new record holds, because the frets page
    // enables Paste by testing the clipboard's grid for nonzero.
    static CGuitarChordData clip = [] {
        CGuitarChordData d;
        d.grid = CGuitarChordData::kDefaultGrid;
        return d;
    }();
    return clip;
}
} // namespace guch

// --- the diagram control -----------------------------------------------------------------------------------

CGuchCtrl::CGuchCtrl(QWidget* parent) : QWidget(parent) {
    setMinimumSize(120, 120);
}

// Controls without editing, such as the main dialog's preview, ignore the mouse and keep the
// ordinary cursor.
void CGuchCtrl::SetEditing(bool editing) {
    editing_ = editing;
    ShowToolCursor();
}

// Has to be called after a change of tool, since the tool is shared and the control isn't told
// about it.
void CGuchCtrl::ShowToolCursor() {
    if (editing_)
        setCursor(ToolCursor(guch::CurrentTool()));
    else
        unsetCursor();
}

// Keeps the pointer and edits the chord in place, so the chord must outlive its use here; both
// dialogs pass a member of their own. Null makes paintEvent show the text instead and makes the
// mouse handlers return at once.
void CGuchCtrl::SetChord(CGuitarChordChunk* chord) {
    chord_ = chord;
    update();
}

int32_t CGuchCtrl::DrawSize() const {
    // The diagram fills about two thirds of the control at the chord's own scale.
    const int room = std::min(width(), height());
    // The scale counts in percent. With 300 pixels of room, a scale of 100 gives 300 * 2 * 100 /
    // 300 = 200 and a scale of 80 gives 160. The product is formed in 64 bits, and the result is
    // held at 1 or more for a control with no room.
    const int32_t scale = chord_ ? chord_->GetDiagramScale() : CGuitarChordChunk::kMaxDiagramScale;
    return std::max<int32_t>(1, static_cast<int32_t>(int64_t(room) * 2 * scale / 300));
}

// Collects the screen positions of strings and frets by running the drawer without a device.
// Position, size and the choice between DrawAt and DrawCentred must stay the same as in
// paintEvent, or clicks would miss the lines the user sees. Without a chord both lists come back
// empty.
void CGuchCtrl::Layout(std::vector<int>& stringX, std::vector<int>& fretY) const {
    stringX.clear();
    fretY.clear();
    if (!chord_)
        return;
    CGuitarChordData data = chord_->Chord();
    CGuitarChordChunkDrawer drawer(&data, std::string(), platform::FontDesc{}, 0);
    // Room on the left for the fret number when the diagram does not start at the nut.
    if (data.FirstFret() > 1)
        drawer.DrawAt(nullptr, width() / 5, height() / 2, DrawSize(), 100.0, &stringX, &fretY, 0, 0, 0);
    else
        drawer.DrawCentred(nullptr, width() / 2, height() / 2, DrawSize(), 100.0, &stringX, &fretY, 0, 0, 0);
}

// Turns a point into the nearest string and the row it lies in. With strings at x = 10, 20 and 30,
// an x of 14 is below the midpoint 15 and gives string 0, while 15 gives string 1. Points outside
// the diagram go to the closest string or row.
void CGuchCtrl::HitTest(QPoint point, int& string, int& row) const {
    std::vector<int> xs, ys;
    Layout(xs, ys);
    const int strings = chord_ ? chord_->Chord().StringCount() : 0;
    const int rows = chord_ ? chord_->Chord().RowCount() : 0;
    string = int(xs.size()) - 1;
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        if (point.x() < (xs[i] + xs[i + 1]) / 2) {
            string = int(i);
            break;
        }
    // A row is named by the fret line below the point, so row 0 is the strip above the first line.
    // With lines at y = 10, 30 and 50, a y of 5 gives 0, 20 gives 1, and 60 stays at the last row,
    // 2.
    row = int(ys.size()) - 1;
    for (size_t i = 0; i < ys.size(); ++i)
        if (point.y() < ys[i]) {
            row = int(i);
            break;
        }
    // Limits the result to the chord's own counts and turns the -1 of an empty layout into 0. The
    // callers rule out a chord without strings first, so the index is usable.
    string = std::max(0, std::min(string, strings - 1));
    row = std::max(0, std::min(row, rows - 1));
}

// The common end of each edit: repaints, then tells the owner, which on the sheet updates the
// preview text and the Add button.
void CGuchCtrl::Edited() {
    update();
    if (onEdited_)
        onEdited_();
}

// Applies the current tool at the point. The string and mute tools finish with the click, while
// the barre tool begins a drag that MoveTo extends and LeftUp ends.
void CGuchCtrl::LeftDown(QPoint point) {
    if (!chord_ || chord_->Chord().StringCount() <= 0)
        return;
    int string = 0, row = 0;
    HitTest(point, string, row);
    // Muting works in row 0 alone. A click further down switches to the string marker, and since
    // the switch below asks for the tool again, this same click already places a played mark
    // there.
    if (guch::CurrentTool() == guch::kMuteMarker && row != 0) {
        guch::SetCurrentTool(guch::kStringMarker);
        ShowToolCursor();
    }
    switch (guch::CurrentTool()) {
    case guch::kStringMarker:
    case guch::kMuteMarker:
        chord_->SetStringFret(string, row,
                              guch::CurrentTool() == guch::kStringMarker ? CGuitarChordData::kMarkPlayed
                                                                         : CGuitarChordData::kMarkMuted);
        break;
    case guch::kBarreMarker:
        // A string number of 0 or more means that a barre is being dragged; MoveTo and LeftUp do
        // nothing while it is negative.
        dragString_ = string;
        chord_->SetBarreStart(string, row);
        setCursor(ToolCursor(kBarreDragCursor));
        break;
    }
    Edited();
}

void CGuchCtrl::MoveTo(QPoint point) {
    if (!chord_ || dragString_ < 0)
        return;
    int string = 0, row = 0;
    HitTest(point, string, row);
    // A barre grows from its starting string toward higher numbers, so positions on the other side
    // are ignored and leave the last end in place.
    if (string < dragString_)
        return;
    // Mouse moves arrive far more often than the barre changes. Comparing the starting string's
    // entry before and after limits repaints and notifications to moves that altered it.
    const uint16_t before = chord_->Chord().strings[size_t(dragString_)];
    chord_->SetBarreEnd(dragString_, string);
    if (chord_->Chord().strings[size_t(dragString_)] != before)
        Edited();
}

void CGuchCtrl::LeftUp() {
    if (!chord_ || dragString_ < 0)
        return;
    // The drag is closed first, so later moves and a second release have no effect. FinishBarres
    // then completes the marks, and the tool's cursor replaces the drag cursor.
    dragString_ = -1;
    chord_->FinishBarres();
    ShowToolCursor();
    Edited();
}

// The right button clears the whole string whatever tool is selected; the row from HitTest isn't
// used.
void CGuchCtrl::RightDown(QPoint point) {
    if (!chord_ || chord_->Chord().StringCount() <= 0)
        return;
    int string = 0, row = 0;
    HitTest(point, string, row);
    chord_->ClearString(string);
    setCursor(Qt::ArrowCursor);
    Edited();
}

// Without editing the press goes to QWidget, whose default is to ignore it so that the parent can
// receive it.
void CGuchCtrl::mousePressEvent(QMouseEvent* event) {
    if (!editing_)
        return QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        LeftDown(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        RightDown(event->position().toPoint());
}

void CGuchCtrl::mouseMoveEvent(QMouseEvent* event) {
    // Tests `buttons`, the buttons held during the move; `button` is empty for move events.
    if (editing_ && (event->buttons() & Qt::LeftButton))
        MoveTo(event->position().toPoint());
}

void CGuchCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (editing_ && event->button() == Qt::LeftButton)
        LeftUp();
}

void CGuchCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!chord_) {
        painter.setPen(palette().windowText().color());
        painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text_);
        return;
    }
    // A copy, because the drawer takes a pointer to data that isn't const and painting must leave
    // the chord alone.
    CGuitarChordData data = chord_->Chord();
    const IPropertiesOwner* owner = chord_->GetPreferences();
    const platform::ColorRef color = prefs::GetPrefDword(owner, DocPref::kChordColor);
    CGuitarChordChunkDrawer drawer(&data, std::string(), prefs::GetPrefFont(owner, DocPref::kChordFont),
                                   color);
    platform::QtDeviceContext dc(painter, false);
    // Keep both branches in step with Layout, which repeats these calls to find the lines for
    // HitTest.
    if (data.FirstFret() > 1)
        drawer.DrawAt(&dc, width() / 5, height() / 2, DrawSize(), 100.0, nullptr, nullptr, color, color, 0);
    else
        drawer.DrawCentred(&dc, width() / 2, height() / 2, DrawSize(), 100.0, nullptr, nullptr, color, color,
                           0);
}

// --- the label controls ------------------------------------------------------------------------------------

CChordLabelControls::CChordLabelControls(platform::Dialog& dialog, std::function<void()> onChanged)
    : dialog_(dialog), onChanged_(std::move(onChanged)) {
    auto* grid = new QGridLayout;
    layout_ = grid;
    auto* root = AddCombo(dialog, IDC_ROOT, false);
    auto* bass = AddCombo(dialog, IDC_BASS, false);
    // "none" takes index 0, so a bass index equals its stored letter: C is 1 and B is 7. The root
    // list has no such item and is one lower, with C at 0.
    bass->addItem(QObject::tr("none"));
    for (const char* note : kNotes) {
        // The leading spaces affect the display alone, since Read goes by the index.
        root->addItem(QStringLiteral("  ") + note);
        bass->addItem(note);
    }
    grid->addWidget(BuddyLabel("&Root", root, &dialog), 0, 0);
    grid->addWidget(root, 1, 0);
    grid->addWidget(AddCheck(dialog, IDC_ROOT_SHARP, "#"), 1, 1);
    grid->addWidget(AddCheck(dialog, IDC_ROOT_FLAT, "b"), 1, 2);
    grid->addWidget(BuddyLabel("&Bass", bass, &dialog), 0, 3);
    grid->addWidget(bass, 1, 3);
    grid->addWidget(AddCheck(dialog, IDC_BASS_SHARP, "#"), 1, 4);
    grid->addWidget(AddCheck(dialog, IDC_BASS_FLAT, "b"), 1, 5);
    auto* tonality = AddCombo(dialog, IDC_TONALITY, true);
    auto* extension = AddCombo(dialog, IDC_EXTENSION, true);
    auto* augmentation = AddCombo(dialog, IDC_AUGMENTATION, true);
    for (const char* text : kExtensions)
        extension->addItem(text);
    for (const char* text : kAugmentations)
        augmentation->addItem(text);
    // Fills the tonality list. This comes before the signals are connected, so building the
    // controls doesn't report changes.
    SetLongForm(true);
    grid->addWidget(BuddyLabel("&Tonality", tonality, &dialog), 2, 0);
    grid->addWidget(tonality, 3, 0);
    grid->addWidget(BuddyLabel("&Extension", extension, &dialog), 2, 1, 1, 2);
    grid->addWidget(extension, 3, 1, 1, 2);
    grid->addWidget(BuddyLabel("&Augmentation", augmentation, &dialog), 2, 3, 1, 3);
    grid->addWidget(augmentation, 3, 3, 1, 3);
    auto* preview = new QLineEdit(&dialog);
    preview->setReadOnly(true);
    dialog.SetControlId(preview, IDC_PREVIEW);
    grid->addWidget(new QLabel(QObject::tr("Label Preview:"), &dialog), 4, 0);
    grid->addWidget(preview, 4, 1, 1, 5);
    grid->addWidget(AddCheck(dialog, IDC_LONG_FORM, "&Long Tonality Form"), 5, 0, 1, 6);

    // Reports a change unless the controls are being filled by code; without the test, Show would
    // read half-filled controls back into the chord.
    const auto changed = [this] {
        if (!filling_ && onChanged_)
            onChanged_();
    };
    // Each accidental clears its partner.
    constexpr int kPartners[][2] = {{IDC_ROOT_SHARP, IDC_ROOT_FLAT},
                                    {IDC_ROOT_FLAT, IDC_ROOT_SHARP},
                                    {IDC_BASS_SHARP, IDC_BASS_FLAT},
                                    {IDC_BASS_FLAT, IDC_BASS_SHARP}};
    // Suppose the flat is checked and the user checks the sharp. Clearing the flat emits its own
    // toggled signal, but filling_ silences that one, so onChanged_ runs once, after both boxes
    // have their final state. The partner's id is captured by value because `pair` ends with the
    // loop.
    for (const auto& pair : kPartners)
        QObject::connect(static_cast<QCheckBox*>(dialog.GetDlgItem(pair[0])), &QCheckBox::toggled, &dialog,
                         [this, other = pair[1], changed](bool on) {
                             if (on && !filling_) {
                                 filling_ = true;
                                 dialog_.CheckDlgButton(other, 0);
                                 filling_ = false;
                             }
                             changed();
                         });
    for (QComboBox* box : {root, bass})
        QObject::connect(box, &QComboBox::currentIndexChanged, &dialog, changed);
    // These boxes are editable, so the text signal is used: it reports typing as well as a pick
    // from the list.
    for (QComboBox* box : {tonality, extension, augmentation})
        QObject::connect(box, &QComboBox::currentTextChanged, &dialog, changed);
}

// Swaps the list between long and short names while keeping what is in the edit field, converted
// to the new form. The text has to be read before clear() removes it.
void CChordLabelControls::SetLongForm(bool longForm) {
    QComboBox* box = Combo(dialog_, IDC_TONALITY);
    // Saved and put back at the end instead of being set to false, because Show calls this in the
    // middle of its own filling.
    const bool was = filling_;
    filling_ = true;
    const QString text = box->currentText();
    box->clear();
    for (const char* item : longForm ? kLongTonalities : kShortTonalities)
        box->addItem(item);
    box->setEditText(QString::fromStdString(NormalizeChordQuality(text.toStdString(), longForm)));
    dialog_.CheckDlgButton(IDC_LONG_FORM, longForm);
    filling_ = was;
}

// Copies the chord's label into the controls without reporting a change. The mask takes the letter
// from the note byte, and the sharp and flat bits go to their check boxes.
void CChordLabelControls::Show(const CGuitarChordChunk& chord, bool longForm) {
    filling_ = true;
    const CGuitarChordData& d = chord.Chord();
    const int root = d.root & CGuitarChordData::kLetterMask;
    const int bass = d.bass & CGuitarChordData::kLetterMask;
    // For an E, letter 3, the root index is 2 but the bass index is 3, because of "none". Letter 0
    // leaves the root box blank with index -1, and a bass letter out of range shows as "none".
    Combo(dialog_, IDC_ROOT)->setCurrentIndex(root >= 1 && root <= 7 ? root - 1 : -1);
    Combo(dialog_, IDC_BASS)->setCurrentIndex(bass <= 7 ? bass : 0);
    dialog_.CheckDlgButton(IDC_ROOT_SHARP, (d.root & CGuitarChordData::kSharp) != 0);
    dialog_.CheckDlgButton(IDC_ROOT_FLAT, (d.root & CGuitarChordData::kFlat) != 0);
    dialog_.CheckDlgButton(IDC_BASS_SHARP, (d.bass & CGuitarChordData::kSharp) != 0);
    dialog_.CheckDlgButton(IDC_BASS_FLAT, (d.bass & CGuitarChordData::kFlat) != 0);
    SetLongForm(longForm);
    filling_ = true;
    // Written after SetLongForm, which carries over the text the box had before; the chord's own
    // quality has to replace it.
    Combo(dialog_, IDC_TONALITY)
        ->setEditText(QString::fromStdString(NormalizeChordQuality(d.Quality(), longForm)));
    Combo(dialog_, IDC_EXTENSION)->setEditText(QString::fromStdString(d.Extension1()));
    Combo(dialog_, IDC_AUGMENTATION)->setEditText(QString::fromStdString(d.Extension2()));
    ShowPreview(chord);
    filling_ = false;
}

// Builds the note bytes from the controls and hands them to SetChord, whose answer is returned.
// Both callers stop when it is false, so nothing is searched or redrawn.
bool CChordLabelControls::Read(CGuitarChordChunk& chord) const {
    const int rootItem = Combo(dialog_, IDC_ROOT)->currentIndex();
    const int bassItem = std::max(Combo(dialog_, IDC_BASS)->currentIndex(), 0);
    // Shifts the list index to a letter: item 0 becomes 1 for C, and no selection becomes 0 for no
    // root. With the sharp checked, C becomes 1 with kSharp added.
    uint8_t root = rootItem >= 0 ? static_cast<uint8_t>(rootItem + 1) : 0;
    uint8_t bass = static_cast<uint8_t>(bassItem);
    // Accidentals count only on a chosen note.
    if (root) {
        if (dialog_.IsDlgButtonChecked(IDC_ROOT_SHARP))
            root |= CGuitarChordData::kSharp;
        else if (dialog_.IsDlgButtonChecked(IDC_ROOT_FLAT))
            root |= CGuitarChordData::kFlat;
    }
    if (bass) {
        if (dialog_.IsDlgButtonChecked(IDC_BASS_SHARP))
            bass |= CGuitarChordData::kSharp;
        else if (dialog_.IsDlgButtonChecked(IDC_BASS_FLAT))
            bass |= CGuitarChordData::kFlat;
    }
    const std::string tonality = Combo(dialog_, IDC_TONALITY)->currentText().toStdString();
    const std::string extension = Combo(dialog_, IDC_EXTENSION)->currentText().toStdString();
    const std::string augmentation = Combo(dialog_, IDC_AUGMENTATION)->currentText().toStdString();
    return chord.SetChord(root, bass, tonality.c_str(), extension.c_str(), augmentation.c_str());
}

void CChordLabelControls::ShowPreview(const CGuitarChordChunk& chord) {
    dialog_.SetDlgItemText(IDC_PREVIEW, chord.FormatName());
}

// --- the editor sheet --------------------------------------------------------------------------------------

CGuchTabDlg::CGuchTabDlg(CGuchEditSheet& sheet) : platform::Dialog(nullptr), sheet_(sheet) {
    // A dialog is a window of its own by default; plain widget flags let the tab widget embed it
    // as a page.
    setWindowFlags(Qt::Widget);
    // Building a page resets the shared tool, so a new sheet starts with the string marker
    // whatever was used last.
    guch::SetCurrentTool(guch::kStringMarker);
    diagram_ = new CGuchCtrl(this);
    SetControlId(diagram_, IDC_DIAGRAM);
    diagram_->SetEditing(true);
    // Both pages point at the same chord in the sheet, so an edit on one is already present on the
    // other and needs just a redraw.
    diagram_->SetChord(&sheet.chord);
    diagram_->SetOnEdited([&sheet] { sheet.Edited(); });
}

// The callback refers to label_ while label_ is being constructed. That works because it runs
// later, on a signal, and the controls connect their signals at the end of their constructor.
CGuchLabelDlg::CGuchLabelDlg(CGuchEditSheet& sheet)
    : CGuchTabDlg(sheet), label_(*this, [this] {
          if (label_.Read(sheet_.chord)) {
              label_.ShowPreview(sheet_.chord);
              sheet_.Edited();
          }
      }) {
    setWindowTitle(tr("Label"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(label_.Layout());
    layout->addWidget(diagram_, 1);
    // Listens to clicked, which Qt doesn't emit when code sets the check state. SetLongForm can
    // therefore set this same box without coming back here.
    connect(static_cast<QCheckBox*>(GetDlgItem(CChordLabelControls::IDC_LONG_FORM)), &QCheckBox::clicked,
            this, [this](bool on) {
                // Refresh takes the form from this preference, so it is saved along with the
                // click; otherwise the next change of tab would bring the old form back. A chord
                // without an owner has nowhere to save it.
                if (IPropertiesOwner* owner = sheet_.chord.GetPreferences())
                    owner->SetPrefBool(DocPref::kChordLongQuality, on);
                label_.SetLongForm(on);
                label_.ShowPreview(sheet_.chord);
            });
}

void CGuchLabelDlg::Refresh() {
    label_.Show(sheet_.chord, LongFormOf(sheet_.chord));
    Redraw(diagram_);
}

CGuchFretsDlg::CGuchFretsDlg(CGuchEditSheet& sheet) : CGuchTabDlg(sheet) {
    setWindowTitle(tr("Frets"));
    grid_ = AddCombo(*this, IDC_GRID, false);
    // The grid byte holds the strings in its upper half and the rows in its lower half, counting
    // row 0 above the frets. A value of 0x65 is therefore shown as 6 × 4.
    for (uint8_t g : kGrids)
        grid_->addItem(QStringLiteral("%1 × %2").arg(g >> 4).arg((g & 0x0F) - 1));
    position_ = AddCombo(*this, IDC_POSITION, false);
    // The items follow the order of kPositions, because OnPosition and SelectLists work by index.
    // Position 1 is the nut and reads "Open".
    for (uint8_t p : kPositions)
        position_->addItem(p == 1 ? tr("Open") : tr("%1 Fr").arg(p));
    auto* form = new QGridLayout;
    form->addWidget(new QLabel(tr("Strings × Frets:"), this), 0, 0);
    form->addWidget(grid_, 0, 1);
    form->addWidget(new QLabel(tr("Position Selector:"), this), 1, 0);
    form->addWidget(position_, 1, 1);
    auto* tools = new QHBoxLayout;
    const struct {
        int id;
        const char* text;
        const char* tip;
    } buttons[] = {{IDC_STRING_TOOL, "", "String Marker"},
                   {IDC_MUTE_TOOL, "", "Mute String Marker"},
                   {IDC_BARRE_TOOL, "", "Barre Marker"},
                   {IDC_CLEAR, "", "Clear all"},
                   {IDC_COPY, "", "Copy"},
                   {IDC_PASTE, "", "Paste"}};
    for (const auto& b : buttons) {
        QPushButton* button = AddButton(*this, b.id, b.text, b.tip);
        // Drawn at 48 pixels for a 24 pixel icon, which leaves detail to spare on screens with a
        // higher pixel ratio.
        button->setIcon(QIcon(QPixmap::fromImage(ToolPicture(b.id, kButtonSize * 2, false))));
        button->setIconSize({kButtonSize, kButtonSize});
        // The buttons have no text, so the translated tip also serves as the name for screen
        // readers.
        button->setAccessibleName(button->toolTip());
        // Relies on the order of the ids: those up to IDC_BARRE_TOOL stay pressed as tools, and
        // those above are plain push buttons. A new id has to fit this order.
        button->setCheckable(b.id <= IDC_BARRE_TOOL);
        tools->addWidget(button);
    }
    auto* preview = new QLineEdit(this);
    preview->setReadOnly(true);
    SetControlId(preview, IDC_PREVIEW);
    form->addWidget(new QLabel(tr("Label Preview:"), this), 2, 0);
    form->addWidget(preview, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(tools);
    layout->addWidget(diagram_, 1);

    // activated is emitted for a choice by the user and not for setCurrentIndex, so SelectLists
    // can set both lists without triggering these handlers.
    connect(grid_, &QComboBox::activated, this, &CGuchFretsDlg::OnGrid);
    connect(position_, &QComboBox::activated, this, &CGuchFretsDlg::OnPosition);
    // The tool's value doubles as its button's control id, here and in OnTool, so the two sets of
    // numbers must agree.
    for (guch::Tool tool : {guch::kStringMarker, guch::kMuteMarker, guch::kBarreMarker})
        connect(static_cast<QPushButton*>(GetDlgItem(tool)), &QPushButton::clicked, this,
                [this, tool] { OnTool(tool); });
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_CLEAR)), &QPushButton::clicked, this,
            &CGuchFretsDlg::OnClearAll);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_COPY)), &QPushButton::clicked, this,
            &CGuchFretsDlg::OnCopy);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_PASTE)), &QPushButton::clicked, this,
            &CGuchFretsDlg::OnPaste);
}

// Shows the chord's grid and position in the lists. A value missing from the tables selects -1,
// which leaves the box blank and doesn't change the chord.
void CGuchFretsDlg::SelectLists() {
    const CGuitarChordData& d = sheet_.chord.Chord();
    const auto* g = std::find(std::begin(kGrids), std::end(kGrids), d.grid);
    grid_->setCurrentIndex(g == std::end(kGrids) ? -1 : int(g - std::begin(kGrids)));
    const auto* p = std::find(std::begin(kPositions), std::end(kPositions), d.FirstFret());
    position_->setCurrentIndex(p == std::end(kPositions) ? -1 : int(p - std::begin(kPositions)));
}

// Brings the page up to date when the sheet opens and when its tab is chosen. The tool is set
// again to its present value, which restores the pressed button and the cursor.
void CGuchFretsDlg::Refresh() {
    SelectLists();
    OnTool(guch::CurrentTool());
    EnableDlgItem(IDC_PASTE, guch::Clipboard().grid != 0);
    SetDlgItemText(IDC_PREVIEW, sheet_.chord.FormatName());
    Redraw(diagram_);
}

void CGuchFretsDlg::OnGrid(int item) {
    // An index out of range falls back to the first grid. The string marks are left as they are.
    sheet_.chord.Chord().grid = kGrids[item >= 0 && item < int(std::size(kGrids)) ? item : 0];
    sheet_.Edited();
}

void CGuchFretsDlg::OnPosition(int item) {
    if (item < 0 || item >= int(std::size(kPositions)))
        return;
    uint8_t& position = sheet_.chord.Chord().firstFret;
    // Replaces the lower four bits, the position, and keeps the upper four, since this byte
    // carries flags too. A value of 0x13 with position 5 becomes 0x15.
    position = static_cast<uint8_t>((position & 0xF0) | kPositions[item]);
    sheet_.Edited();
}

// Keeps exactly one tool button pressed. The buttons are checkable on their own, so clicking the
// pressed one would release it; setting the states again presses it back.
void CGuchFretsDlg::OnTool(guch::Tool tool) {
    guch::SetCurrentTool(tool);
    for (guch::Tool t : {guch::kStringMarker, guch::kMuteMarker, guch::kBarreMarker})
        CheckDlgButton(t, t == tool);
    diagram_->ShowToolCursor();
}

void CGuchFretsDlg::OnClearAll() {
    // Clears the string entries alone; the grid and the position stay.
    sheet_.chord.Chord().strings.fill(0);
    SelectLists();
    sheet_.Edited();
}

// Copies the diagram without the label, so it can be pasted into a chord of another name. The
// clipboard outlives the sheet.
void CGuchFretsDlg::OnCopy() {
    const CGuitarChordData& d = sheet_.chord.Chord();
    CGuitarChordData& clip = guch::Clipboard();
    clip.grid = d.grid;
    clip.firstFret = d.firstFret;
    clip.strings = d.strings;
    EnableDlgItem(IDC_PASTE, clip.grid != 0);
}

void CGuchFretsDlg::OnPaste() {
    const CGuitarChordData& clip = guch::Clipboard();
    CGuitarChordData& d = sheet_.chord.Chord();
    d.grid = clip.grid;
    d.firstFret = clip.firstFret;
    d.strings = clip.strings;
    // Edited refreshes the drawing and the preview but not the lists, and the paste may have
    // changed grid and position.
    SelectLists();
    sheet_.Edited();
}

// The library pointer selects the mode. With a library the sheet adds chords and has a Label page;
// with null it changes one chord's diagram and has the Frets page alone. labelPage_ and ok_ are
// used according to this mode later on.
CGuchEditSheet::CGuchEditSheet(CGuchLibrary* library, QWidget* parent)
    : CScoreDialog(parent), library_(library) {
    setWindowTitle(
        QString::fromStdString(platform::LoadString(library ? kIdsAddCaption : kIdsChangeCaption)));
    setSizeGripEnabled(true);
    tabs_ = new QTabWidget(this);
    if (library_) {
        labelPage_ = new CGuchLabelDlg(*this);
        tabs_->addTab(labelPage_, tr("Label"));
    }
    fretsPage_ = new CGuchFretsDlg(*this);
    tabs_->addTab(fretsPage_, tr("Frets"));
    // Connected after the pages are added, so adding the first tab doesn't refresh a page before
    // the caller has filled in the chord. The cast needs each tab to be a CGuchTabDlg.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        if (auto* page = static_cast<CGuchTabDlg*>(tabs_->currentWidget()))
            page->Refresh();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    QDialogButtonBox* buttons = AddOkCancel(layout);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    if (library_) {
        ok_->setText(tr("Add"));
        buttons->button(QDialogButtonBox::Cancel)->setText(tr("Done"));
        // Add keeps the sheet open for the next chord.
        disconnect(buttons, &QDialogButtonBox::accepted, this, nullptr);
        connect(buttons, &QDialogButtonBox::accepted, this, &CGuchEditSheet::OnAdd);
    }
}

// The caller sets the chord after constructing the sheet, so the pages can't show it until now.
void CGuchEditSheet::OnInitDialog() {
    added = 0;
    if (labelPage_)
        labelPage_->Refresh();
    fretsPage_->Refresh();
    CheckOK();
}

// When adding, OK means Add: it stores the chord and answers false so that the sheet remains open.
// When changing, it answers true and the caller takes over the chord.
bool CGuchEditSheet::OnOK() {
    if (library_) {
        OnAdd();
        return false;
    }
    return true;
}

bool CGuchEditSheet::AddEnabled() const {
    // Reads the button's state, so it is as recent as the last CheckOK; whoever changes the chord
    // has to reach CheckOK through Edited.
    return ok_->isEnabled();
}

void CGuchEditSheet::CheckOK() {
    // A chord already in the library with the same contents can't be added twice. When changing
    // there is no library to compare with, and OK stays enabled.
    if (library_)
        ok_->setEnabled(library_->FindExact(chord) < 0);
}

void CGuchEditSheet::Edited() {
    // Redraws the page in front; the other one catches up in its Refresh when its tab is chosen.
    if (auto* page = static_cast<CGuchTabDlg*>(tabs_->currentWidget()))
        Redraw(page->Diagram());
    if (fretsPage_)
        fretsPage_->SetDlgItemText(CGuchFretsDlg::IDC_PREVIEW, chord.FormatName());
    CheckOK();
}

void CGuchEditSheet::OnAdd() {
    if (!library_ || !AddEnabled())
        return;
    // A chord without a name isn't added, and the sheet simply stays open.
    const std::string name = chord.FormatName();
    if (name.empty())
        return;
    // Identical entries were stopped above by AddEnabled. What remains is the same label with
    // another diagram, which is allowed as a variant once the user agrees.
    if (library_->FindChord(&chord, 0) >= 0 &&
        platform::ShowMessage(platform::FormatString(kIdsLabelExists, {name}),
                              platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    library_->Append(chord);
    ++added;
    // The chord has just become part of the library, so this disables Add until the user alters
    // something.
    CheckOK();
    CGuchPopupDlg::ShowReadyPopup(kReadyMilliseconds, this);
}

// --- "Ready" -----------------------------------------------------------------------------------------------

CGuchPopupDlg::CGuchPopupDlg(int milliseconds, QWidget* parent)
    : CScoreDialog(parent), milliseconds_(ClampTime(milliseconds)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Without a title bar the box draws its own edge.
    auto* box = new QFrame(this);
    box->setFrameShape(QFrame::Box);
    auto* picture = new QLabel(box);
    picture->setPixmap(QPixmap::fromImage(ToolPicture(guch::kStringMarker, kCursorSize, false)));
    auto* text = new QLabel(tr("Ready"), box);
    SetControlId(text, IDC_TEXT);
    auto* row = new QHBoxLayout(box);
    row->addWidget(picture);
    row->addWidget(text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
}

// Limits the time to the range from kShortest to kLongest, so the popup can neither vanish at once
// nor stay open indefinitely.
int CGuchPopupDlg::ClampTime(int milliseconds) {
    return std::clamp(milliseconds, kShortest, kLongest);
}

// The timer starts here and not in the constructor, so the time counts from the opening. Passing
// `this` as context drops the call if the popup is gone first.
void CGuchPopupDlg::OnInitDialog() {
    // The popup closes itself: OK when its time is up.
    QTimer::singleShot(milliseconds_, this, [this] { done(QDialog::Accepted); });
}

// Blocks until the popup closes, which keeps the object on the stack alive while its timer runs.
int CGuchPopupDlg::ShowReadyPopup(int milliseconds, QWidget* parent) {
    CGuchPopupDlg popup(milliseconds, parent);
    return popup.DoModal();
}

// --- Advanced Library Management ---------------------------------------------------------------------------

CGuchAdvancedDlg::CGuchAdvancedDlg(CGuchLibrary& library, QWidget* parent)
    : CScoreDialog(parent), library_(library) {
    setWindowTitle(tr("Advanced Library Management"));
    auto* grid = new QGridLayout;
    const struct {
        int id;
        const char* button;
        const char* text;
    } rows[] = {
        {IDC_EXPORT, "&Export Library...", "This operation will save library on disk."},
        {IDC_IMPORT, "&Import Library...",
         "This operation will load library from disk. All data from active library will be overwritten."},
        {IDC_RESET, "&Reset to Default",
         "This operation will reset all library data to default. Your changes will be lost."},
        {IDC_CLEAR, "&Clear All Chords",
         "This operation will clear all library data. Your changes will be lost."},
    };
    int r = 0;
    for (const auto& row : rows) {
        auto* text = new QLabel(tr(row.text), this);
        text->setWordWrap(true);
        text->setMinimumWidth(260);
        grid->addWidget(text, r, 0);
        grid->addWidget(AddButton(*this, row.id, row.button), r, 1);
        ++r;
    }
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_EXPORT)), &QPushButton::clicked, this,
            &CGuchAdvancedDlg::OnExport);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_IMPORT)), &QPushButton::clicked, this,
            &CGuchAdvancedDlg::OnImport);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_RESET)), &QPushButton::clicked, this,
            &CGuchAdvancedDlg::OnReset);
    connect(static_cast<QPushButton*>(GetDlgItem(IDC_CLEAR)), &QPushButton::clicked, this,
            &CGuchAdvancedDlg::OnClear);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(close);
}

// Ends the dialog and records which operation was done. OnFile looks at `result`, not at the modal
// answer.
void CGuchAdvancedDlg::Close(Result what) {
    result = what;
    done(what);
}

namespace {
std::string AskLibraryFile(bool save) {
    platform::FileDialogRequest request;
    request.save = save;
    request.filter = "Guitar Chord Library (*.gcl *.GCL)";
    const std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    if (chosen.empty())
        return {};
    std::string path = chosen.front();
    // Looks for a dot after the last slash, so a dot in a folder name doesn't count:
    // "/my.lib/chords" is searched from position 8 and becomes "/my.lib/chords.GCL", while
    // "chords.txt" stays. Without a slash, npos + 1 wraps to 0 and the whole name is searched.
    if (save && path.find('.', path.find_last_of('/') + 1) == std::string::npos)
        path += ".GCL";
    return path;
}
} // namespace

// Returns false when no file was chosen, which leaves this dialog open for another operation.
bool CGuchAdvancedDlg::OnExport() {
    const std::string path = AskLibraryFile(true);
    if (path.empty())
        return false;
    library_.WriteLibrary(path);
    Close(kExported);
    return true;
}

bool CGuchAdvancedDlg::OnImport() {
    const std::string path = AskLibraryFile(false);
    if (path.empty())
        return false;
    // Works directly on the main dialog's library, held by reference. The user's own library file
    // isn't written here but when the main dialog closes.
    library_.ReadLibrary(path);
    Close(kImported);
    return true;
}

bool CGuchAdvancedDlg::OnReset() {
    library_.LoadDefault();
    Close(kReset);
    return true;
}

bool CGuchAdvancedDlg::OnClear() {
    library_.RemoveAll();
    Close(kCleared);
    return true;
}

// --- the Guitar Chord dialog -------------------------------------------------------------------------------

CGuchMainDlg::CGuchMainDlg(int initialCommand, QWidget* parent)
    : CScoreDialog(parent), label_(*this, [this] { OnLabelChanged(); }), initialCommand_(initialCommand) {
    setWindowTitle(tr("Guitar Chord"));
    auto* display = AddCombo(*this, IDC_DISPLAY, false);
    // The order of the four texts is the order of the style values 0 to 3, because OnDisplay
    // passes the item number to SetStyle.
    for (unsigned id : {kIdsFromGlobal, 55002u, 55003u, 55004u})
        display->addItem(QString::fromStdString(platform::LoadString(id)));
    diagram_ = new CGuchCtrl(this);
    diagram_->SetText(tr(kNoEntry));
    SetControlId(diagram_, IDC_DIAGRAM);
    slider_ = new QSlider(Qt::Vertical, this);
    SetControlId(slider_, IDC_SLIDER);
    slider_->setPageStep(10);
    auto* index = new QLineEdit(this);
    SetControlId(index, IDC_INDEX);
    index->setToolTip(tr("Index of current chord in the library."));
    indexSpin_ = new CSpinArrows(this);
    SetControlId(indexSpin_, IDC_INDEX_SPIN);
    // Kept as a member because RefreshAll rebuilds the label from the part before the bracket.
    indexLabel_ = tr("&Index (0..0000)");
    auto* indexLabel = new QLabel(indexLabel_, this);
    indexLabel->setBuddy(index);
    SetControlId(indexLabel, IDC_INDEX_LABEL);
    auto* rank = new QLabel(QStringLiteral("999/999"), this);
    SetControlId(rank, IDC_RANK);
    auto* scale = new QLineEdit(this);
    SetControlId(scale, IDC_SCALE);
    scale->setToolTip(tr("Scale of symbol. This affects all chord symbols in the score."));
    auto* scaleSpin = new CSpinArrows(this);
    scaleSpin->SetRange(kLowestScale, kHighestScale);
    SetControlId(scaleSpin, IDC_SCALE_SPIN);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(
        AddButton(*this, IDC_ADD, "&Add...", "Adds new chords (one or more) to the end of the library."));
    buttons->addWidget(
        AddButton(*this, IDC_CHANGE, "C&hange...", "Changes graphical symbol of current chord."));
    buttons->addWidget(AddButton(*this, IDC_DELETE, "&Delete", "Deletes current chord from the library."));
    buttons->addWidget(AddButton(*this, IDC_REORDER, "&Reorder", "Reorders chords in the library."));
    buttons->addWidget(AddCheck(*this, IDC_PRIMARY, "&Primary"));
    buttons->addWidget(AddButton(*this, IDC_FILE, "&File...", "Advanced Library Management."));
    buttons->addStretch(1);
    auto* numbers = new QGridLayout;
    numbers->addWidget(indexLabel, 0, 0);
    numbers->addWidget(index, 0, 1);
    numbers->addWidget(indexSpin_, 0, 2);
    numbers->addWidget(rank, 0, 3);
    numbers->addWidget(BuddyLabel("&Scale (-6..2)", scale, this), 1, 0);
    numbers->addWidget(scale, 1, 1);
    numbers->addWidget(scaleSpin, 1, 2);
    auto* browser = new QHBoxLayout;
    browser->addWidget(slider_);
    browser->addWidget(diagram_, 1);
    browser->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(label_.Layout());
    auto* displayRow = new QHBoxLayout;
    displayRow->addWidget(BuddyLabel("&Display", display, this));
    displayRow->addWidget(display, 1);
    layout->addLayout(displayRow);
    layout->addLayout(browser, 1);
    layout->addLayout(numbers);
    AddOkCancel(layout);

    connect(display, &QComboBox::activated, this, &CGuchMainDlg::OnDisplay);
    // Value -1 exists to show that no record is current. If the user drags there while the library
    // has chords, the first one is taken instead. Changes made by RefreshAll are ignored through
    // updating_.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!updating_)
            OnBrowse(value < 0 && !library.IsEmpty() ? 0 : value);
    });
    connect(index, &QLineEdit::editingFinished, this, &CGuchMainDlg::OnIndexTyped);
    indexSpin_->SetOnStep([this](int step) {
        // The up arrow counts down.
        OnBrowse(std::clamp(current - step, 0, library.GetSize() - 1));
    });
    // textEdited reports typing but not text set by code, so OnScaleTyped can correct the field
    // without calling itself again.
    connect(scale, &QLineEdit::textEdited, this, &CGuchMainDlg::OnScaleTyped);
    scaleSpin->SetOnStep([this](int step) {
        bool ok = false;
        const int value = QString::fromStdString(GetDlgItemText(IDC_SCALE)).toInt(&ok);
        // Text that isn't a number counts as 0 before the step is added. Setting the field from
        // code emits no textEdited, hence the direct call that follows.
        SetDlgItemText(IDC_SCALE,
                       std::to_string(std::clamp((ok ? value : 0) + step, kLowestScale, kHighestScale)));
        OnScaleTyped();
    });
    connect(static_cast<QCheckBox*>(GetDlgItem(CChordLabelControls::IDC_LONG_FORM)), &QCheckBox::clicked,
            this, &CGuchMainDlg::OnLongForm);
    const auto button = [this](int id) { return static_cast<QPushButton*>(GetDlgItem(id)); };
    connect(button(IDC_ADD), &QPushButton::clicked, this, &CGuchMainDlg::OnAdd);
    connect(button(IDC_CHANGE), &QPushButton::clicked, this, [this] { OnChange(); });
    connect(button(IDC_DELETE), &QPushButton::clicked, this, &CGuchMainDlg::OnDelete);
    connect(button(IDC_REORDER), &QPushButton::clicked, this, &CGuchMainDlg::OnReorder);
    connect(static_cast<QCheckBox*>(GetDlgItem(IDC_PRIMARY)), &QCheckBox::clicked, this,
            &CGuchMainDlg::OnPrimary);
    connect(button(IDC_FILE), &QPushButton::clicked, this, &CGuchMainDlg::OnFile);
}

bool CGuchMainDlg::LongForm() const {
    return LongFormOf(chord);
}

// The size for this dialog's diagram, taken from the scale preference and limited to the largest
// size. The sheets work at the largest size, so it is set again after one closes.
int CGuchMainDlg::ScaledSize() const {
    return std::min(
        CGuitarChordChunk::ScaleOfStep(prefs::GetPrefInt(chord.GetPreferences(), DocPref::kChordScale)),
        int(CGuitarChordChunk::kMaxDiagramScale));
}

int CGuchMainDlg::Run() {
    const int answer = DoModal();
    // Runs after either answer: library changes made in the dialog are saved even when the user
    // leaves it with Cancel.
    Close();
    return answer;
}

void CGuchMainDlg::Close() {
    if (modified) {
        const std::string path = GetUserChordLibraryPath();
        if (!path.empty())
            library.WriteLibrary(path);
        // Reset so that a second call doesn't write the file again.
        modified = false;
    }
    guch::LastChord().CopyChordData(chord);
}

void CGuchMainDlg::OnInitDialog() {
    // A library that the caller has already filled is left alone.
    if (library.IsEmpty())
        library.Load();
    const CGuitarChordData& d = chord.Chord();
    // A chord with a root is looked up with its diagram; one without a diagram has no current
    // record. Without a root the browser starts at the first record, or at none when the library
    // is empty.
    if (d.root != 0)
        current = d.grid != 0 ? library.FindExact(chord) : -1;
    else
        current = library.IsEmpty() ? -1 : 0;
    Combo(*this, IDC_DISPLAY)->setCurrentIndex(std::clamp(chord.GetStyle(), 0, 3));
    // The preference counts down from the largest scale: stored 0 shows as 2 and stored 8 as -6.
    // OnScaleTyped applies the same subtraction in reverse.
    SetDlgItemText(IDC_SCALE,
                   std::to_string(2 - prefs::GetPrefInt(chord.GetPreferences(), DocPref::kChordScale)));
    RefreshAll();
    // When opened just to change the chord, the sheet follows at once and its answer becomes this
    // dialog's answer. The call is queued because the dialog is still initializing and can't be
    // closed before its event loop runs. Without a current record OnChange cancels, and so does
    // this dialog.
    if (initialCommand_ == IDC_CHANGE)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (OnChange() == platform::IDOK)
                    accept();
                else
                    reject();
            },
            Qt::QueuedConnection);
}

// Shows the working chord, the current index and the library's state in all controls. Call it
// after changing any of them. updating_ keeps the slider's signal from loading a record again.
void CGuchMainDlg::RefreshAll() {
    updating_ = true;
    label_.Show(chord, LongForm());
    const int count = library.GetSize();
    // The range includes -1 for no record. An empty library gives the range -1 to -1.
    slider_->setRange(-1, std::max(count - 1, -1));
    slider_->setEnabled(count > 0);
    slider_->setValue(current);
    indexSpin_->SetRange(0, count);
    // Indexes count from 0 inside and from 1 on screen: record 4 shows as 5, and -1 leaves the
    // field empty.
    indexSpin_->SetPos(current + 1);
    indexSpin_->setEnabled(count > 0);
    SetDlgItemText(IDC_INDEX, current >= 0 ? std::to_string(current + 1) : std::string());
    const QString head = indexLabel_.left(indexLabel_.indexOf('('));
    SetDlgItemText(IDC_INDEX_LABEL, (head + QStringLiteral("(1..%1)").arg(count)).toStdString());
    int rank = 0;
    // CountVariants also sets `rank`, counted from 0. The second of three variants has rank 1 and
    // shows as "2/3".
    const int variants = current >= 0 ? library.CountVariants(current, rank) : 0;
    SetDlgItemText(IDC_RANK, current >= 0 ? std::to_string(rank + 1) + "/" + std::to_string(variants) : "");
    CheckDlgButton(IDC_PRIMARY,
                   current >= 0 && (library.GetAt(current).firstFret & CGuitarChordData::kPrimary));
    // Choosing a primary entry makes sense among several variants of a label, so a single one
    // disables the box.
    EnableDlgItem(IDC_PRIMARY, current >= 0 && variants > 1);
    EnableDlgItem(IDC_CHANGE, current >= 0);
    EnableDlgItem(IDC_DELETE, current >= 0);
    EnableDlgItem(IDC_REORDER, count > 1);
    // Null makes the control show the hint that the library has no entry for this label.
    diagram_->SetChord(current >= 0 ? &chord : nullptr);
    updating_ = false;
}

// Makes a record current by copying it into the working chord; later edits of the chord don't
// touch the library. An index out of range means no record and clears the diagram. The callers
// have to follow with RefreshAll.
void CGuchMainDlg::TakeRecord(int index) {
    current = index;
    if (index >= 0 && index < library.GetSize()) {
        library.GetChord(index, chord);
    } else {
        current = -1;
        chord.ClearDiagram();
    }
}

void CGuchMainDlg::OnLabelChanged() {
    if (updating_ || !label_.Read(chord))
        return;
    // Looks for the label the user just entered. If it isn't found the result is -1, and
    // TakeRecord then leaves the chord without a diagram.
    const int found = library.FindChord(&chord, 0);
    TakeRecord(found);
    RefreshAll();
}

void CGuchMainDlg::OnBrowse(int index) {
    if (library.IsEmpty())
        index = -1;
    TakeRecord(index);
    RefreshAll();
}

void CGuchMainDlg::OnIndexTyped() {
    bool ok = false;
    const long long typed = QString::fromStdString(GetDlgItemText(IDC_INDEX)).trimmed().toLongLong(&ok);
    const int count = library.GetSize();
    // With 120 chords, "5" gives index 4, "0" and plain text give 0, and "999" gives 119. Limiting
    // happens in 64 bits before the cast to int, so a huge number doesn't wrap around.
    const int index = count == 0 ? -1 : int(std::clamp<long long>(ok ? typed - 1 : 0, 0, count - 1));
    OnBrowse(index);
}

void CGuchMainDlg::OnScaleTyped() {
    bool ok = false;
    const int typed = QString::fromStdString(GetDlgItemText(IDC_SCALE)).trimmed().toInt(&ok);
    // Unfinished input such as a lone minus sign is left in the field so that typing can go on.
    if (!ok)
        return;
    const int value = std::clamp(typed, kLowestScale, kHighestScale);
    if (value != typed)
        SetDlgItemText(IDC_SCALE, std::to_string(value));
    static_cast<CSpinArrows*>(GetDlgItem(IDC_SCALE_SPIN))->SetPos(value);
    // The preference belongs to the chord's owner and so applies beyond this chord. A value of 2
    // is stored as 0, and -6 as 8.
    if (IPropertiesOwner* owner = chord.GetPreferences())
        owner->SetPrefInt(DocPref::kChordScale, 2 - value);
    // One step is five percent: 2 gives 100, 0 gives 90 and -6 gives 60.
    chord.SetDiagramScale(90 + 5 * value);
    diagram_->update();
}

void CGuchMainDlg::OnDisplay(int item) {
    chord.SetStyle(std::clamp(item, 0, 3));
}

void CGuchMainDlg::OnLongForm() {
    const bool on = IsDlgButtonChecked(CChordLabelControls::IDC_LONG_FORM) != 0;
    if (IPropertiesOwner* owner = chord.GetPreferences())
        owner->SetPrefBool(DocPref::kChordLongQuality, on);
    label_.SetLongForm(on);
    label_.ShowPreview(chord);
}

// Opens the sheet in its adding mode on a copy of the chord, so cancelled edits don't reach this
// dialog. The sheet may append several chords to the library before it closes.
void CGuchMainDlg::OnAdd() {
    CGuchEditSheet sheet(&library, this);
    sheet.chord.CopyChordData(chord);
    sheet.chord.SetDiagramScale(CGuitarChordChunk::kMaxDiagramScale);
    // The sheet needs something to start from, so a missing root or a missing grid is replaced by
    // its default.
    if (!(sheet.chord.Chord().root & CGuitarChordData::kLetterMask))
        sheet.chord.ResetRoot();
    if (sheet.chord.Chord().grid == 0)
        sheet.chord.ResetDiagram();
    sheet.DoModal();
    if (sheet.added > 0)
        modified = true;
    // Whether or not something was added, the sheet's last chord becomes current if the library
    // holds it. Otherwise the working chord and index stay as they were.
    if (const int found = library.FindExact(sheet.chord); found >= 0) {
        chord.CopyChordData(sheet.chord);
        chord.SetDiagramScale(ScaledSize());
        current = found;
    }
    RefreshAll();
}

// Edits a copy of the current record in the sheet's changing mode and stores it at the same index
// on OK, so `current` remains valid. The answer is returned for OnInitDialog, which closes the
// dialog with it.
int CGuchMainDlg::OnChange() {
    if (current < 0)
        return platform::IDCANCEL;
    CGuchEditSheet sheet(nullptr, this);
    sheet.chord.CopyChordData(chord);
    sheet.chord.SetDiagramScale(CGuitarChordChunk::kMaxDiagramScale);
    const int answer = sheet.DoModal();
    if (answer == platform::IDOK) {
        library.Replace(current, sheet.chord);
        chord.CopyChordData(sheet.chord);
        chord.SetDiagramScale(ScaledSize());
        modified = true;
        RefreshAll();
    }
    return answer;
}

void CGuchMainDlg::OnDelete() {
    if (current < 0)
        return;
    library.RemoveAt(current);
    modified = true;
    chord.ClearDiagram();
    // Removal shifts the records behind it, so the old index can't be kept. Searching the label
    // again moves to another variant of the deleted chord, or to no record if that was the last.
    TakeRecord(library.FindChord(&chord, 0));
    RefreshAll();
}

void CGuchMainDlg::OnReorder() {
    library.Sort();
    // Sorting moves records, so the index is found again from the chord's contents.
    current = library.FindExact(chord);
    modified = true;
    RefreshAll();
}

void CGuchMainDlg::OnPrimary() {
    if (current < 0)
        return;
    // Setting the mark goes through the library and then sorts it again. OnReorder already marks
    // the change and refreshes, so nothing more is needed here.
    if (IsDlgButtonChecked(IDC_PRIMARY)) {
        library.SetPrimary(current);
        OnReorder();
        return;
    }
    CGuitarChordChunk record;
    library.GetChord(current, record);
    // Clears the one flag and leaves the position bits in the same byte. The cast brings the
    // result of ~, which is an int, back to a byte.
    record.Chord().firstFret &= static_cast<uint8_t>(~CGuitarChordData::kPrimary);
    library.Replace(current, record);
    // The working chord gets the same change, because FindExact compares it with the library's
    // records.
    chord.Chord().firstFret &= static_cast<uint8_t>(~CGuitarChordData::kPrimary);
    modified = true;
    RefreshAll();
}

void CGuchMainDlg::OnFile() {
    CGuchAdvancedDlg advanced(library, this);
    advanced.DoModal();
    // An export leaves the library as it was, so there is nothing to save or to show again.
    if (advanced.result == CGuchAdvancedDlg::kNothing || advanced.result == CGuchAdvancedDlg::kExported)
        return;
    modified = true;
    // The old index means nothing after an import, a reset or a clearing, so browsing starts over
    // at the first record, or with a default root when the library is empty.
    if (!library.IsEmpty()) {
        TakeRecord(0);
    } else {
        current = -1;
        chord.ResetRoot();
    }
    RefreshAll();
}
