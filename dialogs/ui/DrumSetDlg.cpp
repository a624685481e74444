/*
 * Edits which drum each percussion staff position plays, by dragging links in a drawing, and
 * writes an accepted change back to the score as one undoable operation. EditDrumSet hands the
 * dialog a copy of the score's key map, the dialog hands it on to the drawing, and the mouse
 * handlers change only the drawing's own copy, so Cancel discards everything. The drawing lays out
 * its fields once, in the constructor; a drag then keeps pointers into those vectors, so they must
 * not be resized afterwards. The drawing controls share one percussion instrument, made by the
 * first and freed with the last.
 */
#include "dialogs/ui/DrumSetDlg.h"

#include "midi/MidiInstrument.h"
#include "midiviews/InstrumentNames.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "playback/MidiPlayback.h"
#include "score/ScoreOperations.h"
#include "undo/OperationRecorder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>

namespace {
constexpr unsigned kIdsDrumSetIncomplete = 125;
constexpr int32_t kIdsChangeDrumSet = 44160;
// The staff picture, centred in the drawing.
constexpr int kPictureWidth = 200, kPictureHeight = 380;
// Drum columns: right from x 358 to 458, left from x 2 to 102; the left one's first field is at y 351.
constexpr int kRightColumnLeft = 358, kRightColumnRight = 458;
constexpr int kLeftColumnLeft = 2, kLeftColumnRight = 102;
constexpr int kLeftColumnFirstTop = 351;
// Positions on the staff start nearer the picture's left edge than ledger positions.
constexpr int kStaffInset = 6, kLedgerInset = 46;
constexpr int kFirstStaffPosition = 8, kLastStaffPosition = 16;
constexpr QRgb kHighlight = qRgb(0, 0, 255);
// Long enough for a drum to be heard while the button is held.
constexpr int32_t kSoundTicks = 480;

// Counts the living CDrumStatic objects; constructor and destructor keep it in step, so the
// instrument exists while the count is above zero.
int gInstrumentUsers = 0;
std::unique_ptr<CMidiInstrument>& Instrument() {
    static std::unique_ptr<CMidiInstrument> instrument;
    return instrument;
}

QPoint MidLeft(const QRect& r) {
    return {r.left(), r.top() + r.height() / 2};
}
QPoint MidRight(const QRect& r) {
    return {r.right(), r.top() + r.height() / 2};
}
} // namespace

CDrumStatic::CDrumStatic(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::ClickFocus);
    if (gInstrumentUsers++ == 0) {
        Instrument() = std::make_unique<CMidiInstrument>();
        Instrument()->SetPercussion(true);
        Instrument()->SetProgram(0);
    }
    Layout();
}

CDrumStatic::~CDrumStatic() {
    // The note must stop before the count drops, because the last control frees the instrument
    // that plays it.
    StopSound();
    if (--gInstrumentUsers == 0)
        Instrument().reset();
}

CMidiInstrument* CDrumStatic::SharedInstrument() {
    return Instrument().get();
}

void CDrumStatic::Layout() {
    picture_ =
        QRect((kWidth - kPictureWidth) / 2, (kHeight - kPictureHeight) / 2, kPictureWidth, kPictureHeight);
    // One past the picture's last row: top 10 plus height 380 gives 390, where QRect::bottom()
    // would give 389. The right column and the positions are both measured up from here, so key 35
    // and position 0 share the rows 375 to 388.
    const int bottom = picture_.top() + picture_.height();
    drums_.clear();
    positions_.clear();
    drums_.reserve(kDrumCount);
    positions_.reserve(CPercussionKeyMap::kSize);
    for (int key = kFirstKey; key <= kLastKey; ++key) {
        CDrumField f;
        f.kind = CDrumField::kDrum;
        f.key = key;
        f.index = key - kFirstKey;
        if (key <= kLastRightKey) {
            // Keys climb from the bottom: key 35 ends at y 388, key 36 at 373 and key 59 at 28. A
            // field covers 14 rows, since both corner points belong to the QRect, which leaves one
            // free row within the pitch of 15.
            const int fieldBottom = bottom - 2 - kPitch * (key - kFirstKey);
            f.rect = QRect(QPoint(kRightColumnLeft, fieldBottom - kFieldHeight),
                           QPoint(kRightColumnRight, fieldBottom));
            f.anchors[0] = MidLeft(f.rect);
        } else {
            const int top = kLeftColumnFirstTop - kPitch * (key - kLastRightKey - 1);
            f.rect = QRect(QPoint(kLeftColumnLeft, top), QPoint(kLeftColumnRight, top + kFieldHeight));
            f.anchors[0] = MidRight(f.rect);
        }
        f.anchors[1] = QPoint(-1, -1);
        // Draw finds a drum at index key - kFirstKey, so the fields must be pushed in key order
        // without gaps.
        drums_.push_back(f);
    }
    for (int i = 0; i < CPercussionKeyMap::kSize; ++i) {
        CDrumField f;
        f.kind = CDrumField::kPosition;
        f.index = i;
        f.key = keys_.keys[size_t(i)];
        const int fieldBottom = bottom - 2 - kPitch * i;
        const bool onStaff = i >= kFirstStaffPosition && i <= kLastStaffPosition;
        const int left = picture_.left() + (onStaff ? kStaffInset : kLedgerInset);
        f.rect = QRect(QPoint(left, fieldBottom - kFieldHeight),
                       QPoint(picture_.right() - kStaffInset, fieldBottom));
        f.anchors[0] = MidLeft(f.rect);
        f.anchors[1] = MidRight(f.rect);
        positions_.push_back(f);
    }
}

// Rewrites the keys of the existing position fields in place instead of laying out again, so field
// pointers held by a drag stay valid. It may be given keys_ itself, as Link and the right click do
// after changing it.
void CDrumStatic::SetKeys(const CPercussionKeyMap& keys) {
    keys_ = keys;
    for (CDrumField& f : positions_)
        f.key = keys_.keys[size_t(f.index)];
    update();
}

const CDrumField* CDrumStatic::HitTest(QPoint point) const {
    for (auto it = drums_.rbegin(); it != drums_.rend(); ++it)
        if (it->rect.contains(point))
            return &*it;
    for (auto it = positions_.rbegin(); it != positions_.rend(); ++it)
        if (it->rect.contains(point))
            return &*it;
    return nullptr;
}

void CDrumStatic::Link(const CDrumField& position, int key) {
    // A drum belongs to one position at most.
    for (uint8_t& k : keys_.keys)
        if (k == key)
            k = 0;
    // This also overwrites whatever drum the position had, which is then left without a position.
    // Linking key 38 to position 12, for example, clears 38 from its old position and drops the
    // former key of position 12.
    keys_.keys[size_t(position.index)] = uint8_t(key);
    SetKeys(keys_);
}

void CDrumStatic::CancelDrag() {
    source_ = target_ = nullptr;
    update();
}

// Sounds the drum under the point, taking a position's linked key or a drum's own. Empty space and
// an unlinked position both give key 0, which silences the current note.
void CDrumStatic::Sound(QPoint point) {
    const CDrumField* field = HitTest(point);
    const int key = field ? field->key : 0;
    if (key == 0) {
        StopSound();
        return;
    }
    // Without this test each mouse move within the same drum would restart the note.
    if (key == sounding_)
        return;
    sounding_ = key;
    PlayPreviewNote(key, kSoundTicks, SharedInstrument(), true);
}

void CDrumStatic::StopSound() {
    if (sounding_ == 0)
        return;
    sounding_ = 0;
    StopPreviewNote();
}

void CDrumStatic::mousePressEvent(QMouseEvent* event) {
    setFocus();
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        // A right click during a drag only abandons it, and the link under the pointer stays.
        // Otherwise it unlinks a position, while a click on a drum changes nothing.
        if (IsDragging()) {
            CancelDrag();
            return;
        }
        const CDrumField* field = HitTest(point);
        if (field && field->kind == CDrumField::kPosition && field->key != 0) {
            keys_.keys[size_t(field->index)] = 0;
            SetKeys(keys_);
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (event->modifiers() & Qt::ShiftModifier)
        Sound(point);
    CancelDrag();
    source_ = HitTest(point);
    update();
}

void CDrumStatic::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if ((event->buttons() & Qt::LeftButton) && (event->modifiers() & Qt::ShiftModifier))
        Sound(point);
    if (!source_)
        return;
    const CDrumField* field = HitTest(point);
    // Only a field of the other kind can be a target, so a position never links to a position nor
    // a drum to a drum. Anywhere else the target goes back to null, and releasing there changes no
    // link.
    const CDrumField* next = field && field->kind != source_->kind ? field : nullptr;
    if (next != target_) {
        target_ = next;
        update();
    }
}

void CDrumStatic::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (source_ && target_) {
        const bool fromPosition = source_->kind == CDrumField::kPosition;
        // The drag may run either way, so its two ends are first sorted into position and drum
        // key. Both are taken before the pointers are cleared; the reference stays good because it
        // refers to the element in positions_, not to the pointer.
        const CDrumField& position = fromPosition ? *source_ : *target_;
        const int key = fromPosition ? target_->key : source_->key;
        source_ = target_ = nullptr;
        Link(position, key);
    }
    CancelDrag();
    StopSound();
}

void CDrumStatic::focusOutEvent(QFocusEvent* event) {
    CancelDrag();
    StopSound();
    QWidget::focusOutEvent(event);
}

void CDrumStatic::paintEvent(QPaintEvent*) {
    // Drawn off screen first, so a drag redraws without flicker.
    QImage image(size(), QImage::Format_RGB32);
    if (image.isNull()) {
        QPainter direct(this);
        Draw(direct);
        return;
    }
    {
        QPainter offscreen(&image);
        Draw(offscreen);
    }
    QPainter(this).drawImage(0, 0, image);
}

void CDrumStatic::Draw(QPainter& p) const {
    p.fillRect(rect(), Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    p.setFont(font);
    // The staff: five lines through positions 8, 10 ... 16.
    p.setPen(Qt::black);
    for (int i = kFirstStaffPosition; i <= kLastStaffPosition; i += 2) {
        const QRect& r = positions_[size_t(i)].rect;
        p.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
    }
    const QColor highlight = QColor::fromRgb(kHighlight);
    for (const CDrumField& f : drums_) {
        const bool lit = &f == source_ || &f == target_;
        p.setPen(lit ? highlight : QColor(Qt::black));
        const Qt::Alignment align =
            (f.key <= kLastRightKey ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
        p.drawText(f.rect, align,
                   QString::fromStdString(GetInstrumentOrDrumName(f.key, kGeneralMidiDrumScheme)));
    }
    // Picks the end of the position that lies nearer the drum. For a staff position with ends at x
    // 136 and 323, a right-column drum at 358 is 222 or 35 away, so the line leaves on the right;
    // a left-column drum at 102 takes the left end. Keys outside 35 to 81 have no field to index
    // and get no line.
    auto closest = [this](const CDrumField& position, int key, QPoint& a, QPoint& b) {
        if (key < kFirstKey || key > kLastKey)
            return false;
        const CDrumField& drum = drums_[size_t(key - kFirstKey)];
        b = drum.anchors[0];
        a = std::abs(position.anchors[0].x() - b.x()) <= std::abs(position.anchors[1].x() - b.x())
                ? position.anchors[0]
                : position.anchors[1];
        return true;
    };
    const CDrumField* draggedPosition = nullptr;
    const CDrumField* draggedDrum = nullptr;
    // Both stay null until the drag has a target, so testing draggedPosition alone further down is
    // enough to use draggedDrum.
    if (source_ && target_) {
        draggedPosition = source_->kind == CDrumField::kPosition ? source_ : target_;
        draggedDrum = source_->kind == CDrumField::kDrum ? source_ : target_;
    }
    p.setPen(Qt::black);
    for (const CDrumField& f : positions_) {
        QPoint a, b;
        if (f.key == 0 || !closest(f, f.key, a, b))
            continue;
        // This link joins the two fields of the drag and is drawn in the highlight colour below,
        // so its black line is left out.
        if (draggedPosition == &f && draggedDrum && draggedDrum->key == f.key)
            continue;
        p.drawLine(a, b);
    }
    if (source_) {
        p.setPen(highlight);
        p.setBrush(Qt::NoBrush);
        for (const CDrumField* f : {source_, target_})
            if (f && f->kind == CDrumField::kPosition)
                p.drawRect(f->rect);
        QPoint a, b;
        if (draggedPosition && closest(*draggedPosition, draggedDrum->key, a, b))
            p.drawLine(a, b);
    }
}

// --- the dialog
// ---------------------------------------------------------------------------------------------

CDrumSetDlg::CDrumSetDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Drum Set"));
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    SetControlId(frame, IDC_FRAME);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    drawing_ = new CDrumStatic(frame);
    SetControlId(drawing_, IDC_DRAWING);
    frameLayout->addWidget(drawing_);
    layout->addWidget(frame);
    // Cancel, Default and OK from left to right, the hint under them.
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    auto* byDefault = new QPushButton(tr("&Default"), this);
    auto* ok = new QPushButton(tr("&OK"), this);
    SetControlId(cancel, platform::IDCANCEL);
    SetControlId(byDefault, IDC_DEFAULT);
    SetControlId(ok, platform::IDOK);
    for (QPushButton* b : {cancel, byDefault, ok}) {
        row->addStretch();
        row->addWidget(b);
    }
    row->addStretch();
    ok->setDefault(true);
    layout->addLayout(row);
    auto* hint = new QLabel(
        // A plain label shows every "&" as it is.
        tr("Drag & drop to reconnect. Right click on the linestaff to delete link. Shift+click to sound."),
        this);
    hint->setWordWrap(true);
    SetControlId(hint, IDC_HINT);
    layout->addWidget(hint);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(byDefault, &QPushButton::clicked, this, [this] { OnDefault(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        if (PressOK() == platform::IDOK)
            accept();
    });
}

void CDrumSetDlg::OnInitDialog() {
    drawing_->SetKeys(keys);
}

// Puts a default-constructed map into the drawing only; the dialog's keys stay as they were until
// OK, so Cancel still discards this.
void CDrumSetDlg::OnDefault() {
    drawing_->SetKeys(CPercussionKeyMap{});
}

bool CDrumSetDlg::OnOK() {
    const CPercussionKeyMap& edited = drawing_->Keys();
    for (uint8_t key : edited.keys) {
        if (key != 0)
            continue;
        if (platform::ShowMessage(platform::LoadString(kIdsDrumSetIncomplete),
                                  platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
            return false;
        // One unlinked position is enough to ask, so the loop stops after a Yes instead of asking
        // again for the next.
        break;
    }
    keys = edited;
    return true;
}

bool EditDrumSet(CScore& score, COperationRecorder& recorder, QWidget* parent) {
    CDrumSetDlg dialog(parent);
    dialog.keys = score.PercussionKeys();
    // Cancel and an OK without a net change both leave before recording starts, so neither adds an
    // undo step.
    if (dialog.DoModal() != platform::IDOK || dialog.keys == score.PercussionKeys())
        return false;
    recorder.Begin(kIdsChangeDrumSet);
    recorder.Execute(std::make_unique<COpScoreDrumSet>(&score, dialog.keys));
    recorder.End();
    return true;
}
