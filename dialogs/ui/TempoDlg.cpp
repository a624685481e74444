/*
 * Lets the user choose a tempo by typing, arrows, slider or base note, and draws the resulting
 * metronome mark. The edit text is the hub: the other inputs write a number into it, and its
 * change signal runs OnEditChanged, which updates the tempo, the slider, the arrows and the
 * picture. A flag stops the slider from answering its own update. OnInitDialog must run first,
 * since it attaches the note codes to the list and OnOK refuses without it. EditDefaultTempo wraps
 * the dialog and records a change to the score.
 */
#include "dialogs/ui/TempoDlg.h"

#include "dialogs/ui/SpinArrows.h"
#include "notation/TempoChunks.h"
#include "platform/QtDeviceContext.h"
#include "platform/UiService.h"
#include "render/ScoreFontSet.h"
#include "score/Score.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
// Item data of the base notes: note-value code + 256 x dots.
constexpr int kDotsFactor = 256;
constexpr int kCodeMask = 15;
struct BaseNoteItem {
    const char* text;
    int data;
};
// The dotted quarter is 4 + 256 = 260: 260 & 15 gives code 4 and 260 / 256 gives one dot.
constexpr BaseNoteItem kBaseNotes[] = {
    {"eighth", 5}, {"quarter", 4}, {"dotted quarter", 4 + kDotsFactor}, {"half", 3}};
// Index of the quarter in kBaseNotes; it has to follow any reordering of that table.
constexpr int kQuarterItem = 1;
// The slider runs in tens of beats per minute.
constexpr int kSliderStep = 10;
// The picture: music-font scale, and where the mark stands in it (pixels from the left and from the
// bottom to the baseline).
constexpr int kPictureScale = 12;
constexpr int kMarkX = 10;
constexpr int kMarkBaselineFromBottom = 20;
} // namespace

CTempoCtrl::CTempoCtrl(QWidget* parent) : QWidget(parent) {
    // The paint covers the whole area: no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTempoCtrl::SetValues(int beatCode, int beatDots, int tempo) {
    beatCode_ = beatCode;
    beatDots_ = beatDots;
    tempo_ = tempo;
    update();
}

QSize CTempoCtrl::sizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("0000 = 000  ")) + 2 * kMarkX, 60};
}

void CTempoCtrl::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    screen.setPen(palette().color(QPalette::Dark));
    // A one-pixel pen draws the right and bottom edges just outside the given rectangle, hence the
    // reduction by one.
    screen.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (inner.isEmpty())
        return;
    platform::Bitmap bitmap(inner.width(), inner.height());
    bitmap.Image().fill(palette().color(QPalette::Base));
    {
        // The inner scope destroys the fonts first, then the context they point to, and both
        // before the bitmap is copied to the screen.
        platform::QtDeviceContext dc(bitmap);
        CScoreFontSet fonts;
        fonts.SetDC(&dc, kPictureScale);
        fonts.DrawTempoMark(kMarkX, inner.height() - kMarkBaselineFromBottom, beatCode_, beatDots_, tempo_);
    }
    screen.drawImage(inner.topLeft(), bitmap.Image());
}

CTempoDlg::CTempoDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Tempo"));
    auto* grid = new QGridLayout;
    auto* edit = new QLineEdit(this);
    // Up to six digits and no sign. Empty text is allowed so that the field can be cleared while
    // typing.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), edit));
    SetControlId(edit, IDC_TEMPO);
    auto* editLabel = new QLabel(tr("&Tempo value"), this);
    editLabel->setBuddy(edit);
    spin_ = new CSpinArrows(this);
    spin_->SetRange(kLowest, kHighest);
    spin_->SetOnStep([this](int step) { OnSpin(step); });
    SetControlId(spin_, IDC_SPIN);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(kLowest / kSliderStep, kHighest / kSliderStep);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(1);
    SetControlId(slider_, IDC_SLIDER);
    auto* ticks = new QHBoxLayout;
    for (const char* label : {"30", "50", "100", "150", "200"}) {
        ticks->addWidget(new QLabel(QString::fromLatin1(label), this));
        ticks->addStretch(1);
    }
    baseNote_ = new QComboBox(this);
    for (const BaseNoteItem& note : kBaseNotes)
        baseNote_->addItem(tr(note.text));
    SetControlId(baseNote_, IDC_BASE_NOTE);
    auto* noteLabel = new QLabel(tr("&Base note"), this);
    noteLabel->setBuddy(baseNote_);
    picture_ = new CTempoCtrl(this);
    SetControlId(picture_, IDC_PICTURE);
    auto* visible = new QCheckBox(tr("&Metronome Mark Visibility"), this);
    SetControlId(visible, IDC_VISIBLE);
    // Hidden, but it must exist: OnInitDialog counts it among the controls the dialog needs.
    visible->hide();

    grid->addWidget(editLabel, 0, 0);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(spin_, 0, 2);
    grid->addWidget(slider_, 1, 0, 1, 3);
    grid->addLayout(ticks, 2, 0, 1, 3);
    grid->addWidget(noteLabel, 3, 0);
    grid->addWidget(baseNote_, 3, 1, 1, 2);
    grid->addWidget(picture_, 4, 0, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(visible);
    AddOkCancel(layout);

    // textChanged also fires when code sets the text, which is how ShowTempo reaches the other
    // controls.
    connect(edit, &QLineEdit::textChanged, this, [this] { OnEditChanged(); });
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // Without this guard, typing 123 would move the slider to 12, and the slider would then
        // rewrite the edit as 120.
        if (!updating_)
            OnSliderMoved(position);
    });
    // activated reports the user's choice only, so selecting the initial item from code does not
    // rescale the tempo.
    connect(baseNote_, &QComboBox::activated, this, [this](int item) { OnBaseNoteChanged(item); });
}

// Empty or unreadable text counts as 0 and is raised to kLowest. The edit itself is not corrected,
// so a half-typed number stays as it is.
int CTempoDlg::EditNumber() const {
    bool ok = false;
    const long long n = QString::fromStdString(GetDlgItemText(IDC_TEMPO)).toLongLong(&ok);
    return static_cast<int>(std::clamp<long long>(ok ? n : 0, kLowest, kHighest));
}

void CTempoDlg::ShowTempo(int value) {
    SetDlgItemText(IDC_TEMPO, std::to_string(value));
}

void CTempoDlg::OnInitDialog() {
    if (baseNote_->count() == static_cast<int>(std::size(kBaseNotes)))
        for (int i = 0; i < baseNote_->count(); ++i)
            baseNote_->setItemData(i, kBaseNotes[i].data);
    controlsReady_ = GetDlgItem(IDC_VISIBLE) && GetDlgItem(IDC_TEMPO) && GetDlgItem(IDC_BASE_NOTE);
    if (!controlsReady_)
        return;
    // The search works on the item data, so the loop above has to run first.
    int item = baseNote_->findData(beatCode + kDotsFactor * beatDots);
    if (item < 0)
        item = kQuarterItem;
    baseNote_->setCurrentIndex(item);
    // A beat the list does not offer starts as the quarter it shows.
    const int data = baseNote_->itemData(item).toInt();
    // The beat is settled before ShowTempo, because the edit's signal redraws the picture with
    // these members.
    beatCode = data & kCodeMask;
    beatDots = data / kDotsFactor;
    bool ok = false;
    // toInt sets ok before the second test reads it. That test matters for a tempo of 0, which
    // empty text would otherwise appear to match.
    if (QString::fromStdString(GetDlgItemText(IDC_TEMPO)).toInt(&ok) != tempo || !ok)
        ShowTempo(tempo);
    picture_->SetValues(beatCode, beatDots, tempo);
}

void CTempoDlg::OnEditChanged() {
    tempo = EditNumber();
    spin_->SetPos(tempo);
    // Rounds to the nearest ten: 124 gives position 12 and 125 gives 13.
    const int position = (tempo + kSliderStep / 2) / kSliderStep;
    if (slider_->value() != position) {
        updating_ = true;
        slider_->setValue(position);
        updating_ = false;
    }
    picture_->SetValues(beatCode, beatDots, tempo);
}

void CTempoDlg::OnSliderMoved(int position) {
    ShowTempo(position * kSliderStep);
}

void CTempoDlg::OnSpin(int step) {
    ShowTempo(std::clamp(EditNumber() + step, kLowest, kHighest));
}

void CTempoDlg::OnBaseNoteChanged(int item) {
    if (item < 0 || item >= baseNote_->count())
        return;
    if (baseNote_->currentIndex() != item)
        baseNote_->setCurrentIndex(item);
    const int data = baseNote_->itemData(item).toInt();
    const int code = data & kCodeMask, dots = data / kDotsFactor;
    // Both lengths are needed for the ratio, so the old one is taken before the members are
    // overwritten.
    const int32_t oldLength = BeatUnitLength(beatCode, beatDots);
    const int32_t newLength = BeatUnitLength(code, dots);
    beatCode = code;
    beatDots = dots;
    // Keeps the music at the same speed: 120 quarters a minute become 60 halves or 80 dotted
    // quarters. Rounding can shift a round trip: 100 quarters give 67 dotted quarters, which give
    // 101 quarters. A length of zero skips the scaling and so the division.
    if (oldLength > 0 && newLength > 0)
        tempo = static_cast<int>(std::lround(static_cast<double>(tempo) * oldLength / newLength));
    ShowTempo(std::clamp(tempo, kLowest, kHighest));
    // Called directly because an unchanged number sends no textChanged, while the picture still
    // has to show the new note.
    OnEditChanged();
}

bool CTempoDlg::OnOK() {
    // Without the item data set in OnInitDialog, the list would yield code 0.
    if (!controlsReady_)
        return false;
    const int data = baseNote_->currentData().toInt();
    beatCode = data & kCodeMask;
    beatDots = data / kDotsFactor;
    tempo = EditNumber();
    return true;
}

// Returns true only when the score was changed; cancelling, or confirming the same tempo, leaves
// the recorder untouched.
bool EditDefaultTempo(CScore& score, COperationRecorder& recorder, QWidget* parent) {
    const CScore::Tempo now = score.GetDefaultTempo();
    CTempoDlg dialog(parent);
    dialog.beatCode = now.noteValue;
    dialog.beatDots = now.dots;
    dialog.tempo = now.bpm;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    const CScore::Tempo chosen{dialog.beatCode, dialog.beatDots, dialog.tempo};
    if (chosen == now)
        return false;
    score.SetDefaultTempo(recorder, chosen.noteValue, chosen.dots, chosen.bpm);
    return true;
}
