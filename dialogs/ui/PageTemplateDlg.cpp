/*
 * Edits one page template as numbers, as paper and orientation choices, and as a picture whose
 * margin lines can be dragged. DoModal fills the controls from format_ before the event loop
 * starts. From then on edits, spin arrows, combo boxes and dragging write to format_ at once and
 * refresh the other views, while the name waits for OK. The program's own writes to the number
 * edits are bracketed by updating_, so they are not taken for typing. Mouse events of the picture
 * arrive through eventFilter, are turned into page units there, and go on to the hover, press,
 * drag and release handlers.
 */
#include "dialogs/ui/PageTemplateDlg.h"

#include "dialogs/ui/SpinArrows.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/PageTemplateLibrary.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {
constexpr unsigned kIdsInches = 52000, kIdsCm = 52001, kIdsPortrait = 46005, kIdsLandscape = 46006;
// The six number edits, in the order of their spins (each spin's id is its edit's + 16).
constexpr std::array<int, 6> kEdits{CPageTemplateSettings::IDC_WIDTH, CPageTemplateSettings::IDC_HEIGHT,
                                    CPageTemplateSettings::IDC_LEFT,  CPageTemplateSettings::IDC_RIGHT,
                                    CPageTemplateSettings::IDC_TOP,   CPageTemplateSettings::IDC_BOTTOM};
// 1168 - 1152 = 16. Only the width's spin has a named id; the others follow from this offset, so
// the bottom margin's spin is 1157 + 16 = 1173.
constexpr int kSpinOffset = CPageTemplateSettings::IDC_WIDTH_SPIN - CPageTemplateSettings::IDC_WIDTH;
// In the order of kEdits. The run skips 1091 because that id belongs to the preview.
constexpr std::array<int, 6> kUnitLabels{1088, 1089, 1090, 1092, 1093, 1094};
// The page's shadow lies this many pixels right and down.
constexpr int kShadow = 4;

// An id that is not one of the six edits gives 6, one past the last index, which Spin turns into a
// null pointer.
size_t EditIndex(int id) {
    return static_cast<size_t>(std::find(kEdits.begin(), kEdits.end(), id) - kEdits.begin());
}

// Turns a spin position into the text of an edit: 85 becomes "8.5". The buffer holds the longest
// int written this way.
std::string Tenths(int position) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", position * 0.1);
    return text;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// CPagePreviewWnd

CPagePreviewWnd::CPagePreviewWnd(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is held. The hover state would then
    // stay 0 and OnButtonDown would never start a drag.
    setMouseTracking(true);
    setMinimumSize(120, 150);
}

// The margins come in the order left, top, right, bottom, which differs from the order of the
// edits (left, right, top, bottom).
void CPagePreviewWnd::SetPage(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                              int32_t bottom, bool background) {
    // A page without a size would give no scale.
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    background_ = background;
    update();
}

// The smaller of the two ratios makes the whole page fit without distortion, and 0.95 leaves a rim
// around it. A page of 850 by 1100 units in a widget of 180 by 220 pixels gives ratios of about
// 0.212 and 0.2, so the scale is 0.19 and the page is drawn 161.5 by 209 pixels.
double CPagePreviewWnd::Scale() const {
    return 0.95 * std::min(double(width()) / width_, double(height()) / height_);
}

QRectF CPagePreviewWnd::PageRect() const {
    const double s = Scale();
    const QSizeF size(s * width_, s * height_);
    return {QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

// The inverse of the mapping used for painting. A point in the rim around the page gives
// coordinates below 0 or beyond the page size. A widget without width or height has scale 0, and
// the test avoids dividing by it.
QPointF CPagePreviewWnd::ToPage(const QPointF& point) const {
    const double s = Scale();
    const QRectF page = PageRect();
    return s > 0 ? (point - page.topLeft()) / s : QPointF();
}

void CPagePreviewWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF page = PageRect();
    const double s = Scale();
    // Painted before the page, which then covers most of the shadow and leaves a strip of kShadow
    // pixels at its right and bottom.
    if (background_) {
        painter.fillRect(rect(), palette().color(QPalette::Button));
        painter.fillRect(page.translated(kShadow, kShadow), palette().color(QPalette::Dark));
    }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(page);
    painter.setPen(QPen(palette().color(QPalette::Dark), 1));
    // A margin larger than the page, or a negative one, would put its line outside the paper;
    // clamping draws it on the nearest edge instead. The stored margin is not changed by this.
    auto clampX = [&](double x) { return std::clamp(x, page.left(), page.right()); };
    auto clampY = [&](double y) { return std::clamp(y, page.top(), page.bottom()); };
    // Left and top margins are measured from the near edge, right and bottom margins from the far
    // edge.
    for (double x : {clampX(page.left() + s * left_), clampX(page.right() - s * right_)})
        painter.drawLine(QPointF(x, page.top()), QPointF(x, page.bottom()));
    for (double y : {clampY(page.top() + s * top_), clampY(page.bottom() - s * bottom_)})
        painter.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
}

// ---------------------------------------------------------------------------------------------------------
// CPageTemplateSettings

CPageTemplateSettings::CPageTemplateSettings(bool metric, QWidget* parent)
    : platform::Dialog(parent), metric_(metric) {
    setWindowTitle(tr("Page Setup"));
    BuildControls();
}

// Builds one row for each of the six numbers, then the choices, the name, the picture and the
// buttons. Values and unit texts are filled in later by OnInitDialog.
void CPageTemplateSettings::BuildControls() {
    auto* grid = new QGridLayout;
    const char* captions[] = {"Page &Width:", "Page &Height:", "&Left:", "&Right:", "&Top:", "&Bottom:"};
    for (size_t i = 0; i < kEdits.size(); ++i) {
        const int id = kEdits[i];
        auto* label = new QLabel(tr(captions[i]), this);
        auto* edit = new QLineEdit(this);
        edit->setMaximumWidth(70);
        label->setBuddy(edit);
        SetControlId(edit, id);
        auto* spin = new CSpinArrows(this);
        SetControlId(spin, id + kSpinOffset);
        spins_[i] = spin;
        auto* unit = new QLabel(this);
        SetControlId(unit, kUnitLabels[i]);
        const int row = static_cast<int>(i);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(spin, row, 2);
        grid->addWidget(unit, row, 3);
        // textChanged also fires when the program sets the text, which is why OnEditChanged looks
        // at updating_. The id is captured by value because the loop variable is gone when the
        // signal comes.
        connect(edit, &QLineEdit::textChanged, this, [this, id] { OnEditChanged(id); });
        spin->SetOnStep([this, id](int step) { OnSpin(id, step); });
    }
    int row = static_cast<int>(kEdits.size());
    paper_ = new QComboBox(this);
    SetControlId(paper_, IDC_PAPER);
    // The index of an item serves as the paper type in both directions (ShowValues and
    // OnPaperChanged), so the items must stay in the order of the CPageFormat constants from
    // kLetter to kCustom.
    paper_->addItems({QString::fromUtf8("Letter (8.5 \u00d7 11 in.)"),
                      QString::fromUtf8("A4 (210 \u00d7 297 mm)"),
                      QString::fromUtf8("Legal (8.5 \u00d7 14 in.)"), tr("Custom")});
    auto* paperLabel = new QLabel(tr("Type of &Page:"), this);
    paperLabel->setBuddy(paper_);
    grid->addWidget(paperLabel, row, 0);
    grid->addWidget(paper_, row++, 1, 1, 3);
    orientation_ = new QComboBox(this);
    SetControlId(orientation_, IDC_ORIENTATION);
    // Portrait must stay at index 0 and landscape at 1: OnOrientationChanged stores the index
    // itself as the orientation.
    orientation_->addItem(QString::fromStdString(platform::LoadString(kIdsPortrait)));
    orientation_->addItem(QString::fromStdString(platform::LoadString(kIdsLandscape)));
    auto* orientationLabel = new QLabel(tr("&Orientation:"), this);
    orientationLabel->setBuddy(orientation_);
    grid->addWidget(orientationLabel, row, 0);
    grid->addWidget(orientation_, row++, 1, 1, 3);
    auto* name = new QLineEdit(this);
    SetControlId(name, IDC_NAME);
    grid->addWidget(name, row++, 0, 1, 4);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so ShowValues
    // can select items without coming back here.
    connect(paper_, &QComboBox::activated, this, [this](int index) { OnPaperChanged(index); });
    connect(orientation_, &QComboBox::activated, this, [this](int index) { OnOrientationChanged(index); });

    preview_ = new CPagePreviewWnd(this);
    SetControlId(preview_, IDC_PREVIEW);
    preview_->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OnOK has to run before accept, so that the name is in format_ when exec returns to DoModal.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        OnOK();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addWidget(preview_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

// Width and height run from 10.0 to 40.0 cm or from 4.0 to 35.2 inches, margins from 0 to 40.0 cm
// or 16.0 inches. OnSpin checks these limits; OnEditChanged does not apply them to typed numbers.
std::pair<int, int> CPageTemplateSettings::SpinRange(int id, bool metric) {
    if (id == IDC_WIDTH || id == IDC_HEIGHT)
        return metric ? std::pair{100, 400} : std::pair{40, 352};
    return metric ? std::pair{0, 400} : std::pair{0, 160};
}

// Null for an id that is not one of the six edits. ShowValue, OnEditChanged and OnSpin use the
// result without a test, so they must be called with ids from kEdits.
int32_t* CPageTemplateSettings::Field(int id) {
    switch (id) {
    case IDC_WIDTH:
        return &format_.width;
    case IDC_HEIGHT:
        return &format_.height;
    case IDC_LEFT:
        return &format_.leftMargin;
    case IDC_RIGHT:
        return &format_.rightMargin;
    case IDC_TOP:
        return &format_.topMargin;
    case IDC_BOTTOM:
        return &format_.bottomMargin;
    default:
        return nullptr;
    }
}

CSpinArrows* CPageTemplateSettings::Spin(int id) const {
    const size_t i = EditIndex(id);
    return i < spins_.size() ? spins_[i] : nullptr;
}

// Edits go straight into format_ and Cancel does not restore it, so the caller should take the
// result only after IDOK.
int CPageTemplateSettings::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CPageTemplateSettings::OnInitDialog() {
    const std::string unit = platform::LoadString(metric_ ? kIdsCm : kIdsInches);
    for (int id : kUnitLabels)
        SetDlgItemText(id, unit);
    // The ranges are set before ShowValues gives the spins their positions.
    for (int id : kEdits) {
        const auto [low, high] = SpinRange(id, metric_);
        Spin(id)->SetRange(low, high);
    }
    ShowValues();
    // Leading and trailing blanks are cut for display. A name that is empty or all blanks has no
    // first character to find, and substr would throw on npos, so that case is handled apart.
    std::string name = format_.name;
    const auto first = name.find_first_not_of(' ');
    const auto last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    ++updating_;
    SetDlgItemText(IDC_NAME, name);
    --updating_;
}

// The guard keeps OnEditChanged from parsing the formatted text back into the field, where
// rounding in the text could alter the stored value.
void CPageTemplateSettings::ShowValue(int id) {
    ++updating_;
    SetDlgItemText(id, page_units::Format(*Field(id), metric_));
    --updating_;
    Spin(id)->SetPos(page_units::SpinPosition(*Field(id), metric_));
}

void CPageTemplateSettings::ShowValues() {
    for (int id : kEdits)
        ShowValue(id);
    ++updating_;
    // A paper type outside the list shows an empty selection rather than a wrong paper.
    if (format_.paperType >= CPageFormat::kLetter && format_.paperType <= CPageFormat::kCustom)
        paper_->setCurrentIndex(format_.paperType);
    else
        paper_->setCurrentIndex(-1);
    orientation_->setCurrentIndex(format_.orientation == CPageFormat::kLandscape ? 1 : 0);
    --updating_;
    // For a named paper the size follows from the choice, so width and height with their spins are
    // open only for a custom one.
    const bool custom = format_.paperType == CPageFormat::kCustom;
    for (int id : {int(IDC_WIDTH), int(IDC_HEIGHT)}) {
        EnableDlgItem(id, custom);
        EnableDlgItem(id + kSpinOffset, custom);
    }
    ShowPreview();
}

void CPageTemplateSettings::ShowPreview() {
    preview_->SetPage(format_.width, format_.height, format_.leftMargin, format_.topMargin,
                      format_.rightMargin, format_.bottomMargin, true);
}

std::string CPageTemplateSettings::Name() const {
    return GetDlgItemText(IDC_NAME);
}

void CPageTemplateSettings::OnOK() {
    format_.name = Name();
}

// Takes over the number at each keystroke. The edit's own text is not rewritten, since that would
// disturb the typing.
void CPageTemplateSettings::OnEditChanged(int id) {
    if (updating_)
        return;
    int32_t value = 0;
    // Text that is no number yet (an empty edit while typing) leaves the value as it was.
    if (!page_units::Parse(GetDlgItemText(id), metric_, value))
        return;
    *Field(id) = value;
    Spin(id)->SetPos(page_units::SpinPosition(value, metric_));
    ShowPreview();
}

// A step that would leave the range is dropped, not cut to the limit. Otherwise the new position
// is written as text and read back through Parse, so an arrow gives the same stored value as
// typing that number: from 85 a step of 1 writes "8.6".
void CPageTemplateSettings::OnSpin(int id, int step) {
    CSpinArrows* spin = Spin(id);
    const int position = spin->Pos() + step;
    if (position < spin->Low() || position > spin->High())
        return;
    ++updating_;
    SetDlgItemText(id, Tenths(position));
    --updating_;
    int32_t value = 0;
    if (page_units::Parse(GetDlgItemText(id), metric_, value))
        *Field(id) = value;
    // Taken from the stored value, so the spin agrees with the field even if the text could not be
    // parsed.
    spin->SetPos(page_units::SpinPosition(*Field(id), metric_));
    ShowPreview();
}

void CPageTemplateSettings::OnPaperChanged(int index) {
    if (updating_ || index < 0)
        return;
    page_units::ApplyPaperKind(format_, index);
    ShowValues();
}

void CPageTemplateSettings::OnOrientationChanged(int index) {
    if (updating_ || index < 0)
        return;
    // Must be set first, because ApplyOrientation gets nothing but the format to work from.
    format_.orientation = index;
    page_units::ApplyOrientation(format_);
    ShowValues();
}

// A line is hit within an eighth of the page width, in both directions. On a page 800 wide and
// 1000 high with margins of 100 the reach is 100, so the point (150, 150) is near the left line (0
// to 200) and the top line (0 to 200) and gives 32 + 16 = 48, a corner. Where reaches overlap,
// left wins over right and top over bottom. A width below 8 gives a reach of 0, and nothing is
// hit.
int CPageTemplateSettings::HitTest(const CPageFormat& f, const QPointF& p) {
    const double t = f.width >> 3;
    const double x = p.x(), y = p.y();
    const double left = f.leftMargin, right = double(f.width) - f.rightMargin;
    const double top = f.topMargin, bottom = double(f.height) - f.bottomMargin;
    auto within = [](double v, double low, double high) { return v >= low && v < high; };
    int state = 0;
    if (within(y, top - t, bottom + t)) {
        if (within(x, left - t, left + t))
            state = kDragLeft;
        else if (within(x, right - t, right + t))
            state = kDragRight;
    }
    // Adding works like setting a bit here: the first part left at most a left or right bit, and
    // at most one of top and bottom is added.
    if (within(x, left - t, right + t)) {
        if (within(y, top - t, top + t))
            state += kDragTop;
        else if (within(y, bottom - t, bottom + t))
            state += kDragBottom;
    }
    return state;
}

void CPageTemplateSettings::SetCursorFor(int state) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (state) {
    case kDragBottom:
    case kDragTop:
        shape = Qt::SizeVerCursor;
        break;
    case kDragRight:
    case kDragLeft:
        shape = Qt::SizeHorCursor;
        break;
    // Bottom right and top left share the falling diagonal; the other two corners share the rising
    // one.
    case kDragBottom + kDragRight:
    case kDragTop + kDragLeft:
        shape = Qt::SizeFDiagCursor;
        break;
    case kDragTop + kDragRight:
    case kDragLeft + kDragBottom:
        shape = Qt::SizeBDiagCursor;
        break;
    default:
        break;
    }
    preview_->setCursor(shape);
}

// With no button held, a move only decides which lines a press would take. While the button is
// held the state stays fixed, so the dragged line does not change when the pointer passes another
// one. Moves outside the picture leave the margins at their last value.
void CPageTemplateSettings::OnMouseMove(const QPointF& point, bool inside, bool buttonDown) {
    if (!buttonDown) {
        dragState_ = inside ? HitTest(format_, point) : 0;
        SetCursorFor(dragState_);
        return;
    }
    if (!dragging_ || !inside)
        return;
    // In 64 bits and then kept to what a margin holds: a page of a huge typed size must not overflow.
    auto margin = [](double value) {
        // Converting a double that does not fit int32_t is undefined, so the clamp must come
        // before the cast.
        return static_cast<int32_t>(std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                                               double(std::numeric_limits<int32_t>::max())));
    };
    // Right and bottom margins are distances from the far edge: y = 880 on a page 1000 high gives
    // a bottom margin of 120. A corner state moves one margin in each direction.
    const double x = point.x(), y = point.y();
    if (dragState_ & kDragTop)
        format_.topMargin = margin(y);
    else if (dragState_ & kDragBottom)
        format_.bottomMargin = margin(double(format_.height) - y);
    if (dragState_ & kDragLeft)
        format_.leftMargin = margin(x);
    else if (dragState_ & kDragRight)
        format_.rightMargin = margin(double(format_.width) - x);
    for (int id : {int(IDC_LEFT), int(IDC_RIGHT), int(IDC_TOP), int(IDC_BOTTOM)})
        ShowValue(id);
    ShowPreview();
}

// Uses the state of the last hover. Grabbing the mouse makes sure the release arrives even when it
// happens outside the picture.
void CPageTemplateSettings::OnButtonDown(bool inside) {
    if (inside && dragState_ != 0) {
        dragging_ = true;
        preview_->grabMouse();
    }
}

// The grab is released only if a drag took it. After a release outside, no hover is left, so state
// and cursor are reset; inside, the next move recomputes them.
void CPageTemplateSettings::OnButtonUp(bool inside) {
    if (dragging_) {
        dragging_ = false;
        preview_->releaseMouse();
    }
    if (!inside) {
        dragState_ = 0;
        SetCursorFor(0);
    }
}

// Handles moves, presses and releases over the picture and returns true, so the widget itself does
// not receive them. Everything else takes the base class's path.
bool CPageTemplateSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched != preview_)
        return platform::Dialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return platform::Dialog::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const bool inside = preview_->rect().contains(mouse->position().toPoint());
    const QPointF point = preview_->ToPage(mouse->position());
    // A move reports the buttons held down, through buttons(); a press or release names the button
    // that caused it, through button().
    if (type == QEvent::MouseMove)
        OnMouseMove(point, inside, mouse->buttons() & Qt::LeftButton);
    else if (mouse->button() == Qt::LeftButton && type == QEvent::MouseButtonPress)
        OnButtonDown(inside);
    else if (mouse->button() == Qt::LeftButton)
        OnButtonUp(inside);
    return true;
}
