/*
 * Builds and runs the preferences dialog from data: a CPropertySet holds pages, groups and items,
 * and each item lists the controls that edit it. OnInitDialog creates the controls of every page
 * at once and ShowPage shows one page's. Controls and items find each other by number, since an
 * item's main control carries the item's id. Entered values reach the items' work fields through
 * DataExchange, before ApplyChanges applies and saves the set; the font and colour pickers write
 * to work directly. CDPMExceptionalBehavior links a few controls, comparing their present state
 * with the one it last recorded.
 */
#include "app/ui/PropertiesDialog.h"

#include "app/ui/Brevisto4App.h"
#include "app/ui/Brevisto4View.h"
#include "app/ui/MainFrame.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/ui/CommandTable.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/Units.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace app {

namespace {

// The dialog's fixed parts, in pixels (its template measured 415 by 301 dialog units).
constexpr int kDialogWidth = 640, kDialogHeight = 490;
// These rectangles are the layout before any widening. Pages start 23 pixels right of the list's
// width, so 90 + 23 = 113 matches the left edge of the title; OnInitDialog and FitPagesToTexts
// shift everything from here.
const QRect kPageListRect(10, 11, 90, 466);
const QRect kTitleRect(113, 11, 517, 32);
const QRect kOkRect(375, 455, 75, 23), kCancelRect(536, 455, 75, 23), kApplyRect(456, 455, 75, 23),
    kRestoreRect(113, 455, 114, 23);
// Room beside a page name in the page list (frame, margins and a scroll bar).
constexpr int kListTextRoom = 36;
// Room beside a push button's text (its frame and margins).
constexpr int kButtonTextRoom = 12;
// The pages stretch sideways at most this much to fit their texts.
constexpr double kMostStretch = 2.0;
// Controls stand this far inside their group box.
constexpr int kGroupInsetX = 9, kGroupInsetY = 20;
// The title bar's colours and text position.
const QColor kTitleNavy(0, 0, 128);
constexpr int kTitleTextX = 9, kTitleTextY = 8;
// Display controls have the item id plus this offset.
constexpr uint32_t kDisplayOffset = 0x4000;

// Control ids of the program preference set that the special behaviour knows.
constexpr int kIdUnits = ProgPref::kDisplayUnits, kIdCalibration = ProgPref::kZoomCalibration;
// The four autosave rules are radio buttons with consecutive ids, so a rule's number is its id
// minus the first id. CheckedRule and OnClicked both depend on that run being unbroken.
constexpr int kIdRuleFirst = ProgPref::kAutosaveRule, kIdRuleLast = kIdRuleFirst + 3;
// An edit box's arrows have the id of the box plus one. OnInitDialog, DataExchange and OnUpDown
// use the same convention, so the id after a spinning edit box must stay free.
constexpr int kIdMinutes = ProgPref::kAutosaveMinutes, kIdMinutesSpin = kIdMinutes + 1;
constexpr int kIdActions = ProgPref::kAutosaveActions, kIdActionsSpin = kIdActions + 1;
constexpr double kInchesToCm = kCentimetresPerInch, kCmToInches = 1.0 / kCentimetresPerInch;

// Colours are kept the Windows way, with red in the lowest byte: 0x000080FF gives red 255, green
// 128, blue 0. Reading the number as RRGGBB would swap red and blue.
QColor FromColorRef(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
uint32_t ToColorRef(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

// A static text that can show a fill, a colour swatch or a font's face name.
class DisplayLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Either flag replaces the label's text with painting. When both are set the fill goes first
    // and the swatch is drawn over it.
    bool fill = false;
    QColor fillColor;
    bool swatch = false;
    QColor swatchColor;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (fill || swatch) {
            QPainter p(this);
            if (fill)
                p.fillRect(rect(), fillColor);
            if (swatch) {
                p.setPen(Qt::black);
                p.setBrush(swatchColor);
                // drawRect with a one-pixel pen reaches one pixel beyond the given width and
                // height, so the rectangle is shrunk to keep the right and bottom borders inside
                // the label.
                p.drawRect(rect().adjusted(0, 0, -1, -1));
            }
            return;
        }
        QLabel::paintEvent(e);
    }
};

// The up-down control beside an edit box: two arrows that move a position within a range.
class UpDown : public QWidget {
public:
    // The arrows only report a step of +1 or -1. The callback does the clamping and updates the
    // edit box, so this class never touches the text itself. Holding an arrow repeats the step.
    UpDown(QWidget* parent, int lo, int hi, std::function<void(int)> moved)
        : QWidget(parent), lo_(lo), hi_(hi), moved_(std::move(moved)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        auto* down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        for (QToolButton* b : {up, down}) {
            b->setAutoRepeat(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            layout->addWidget(b);
        }
        connect(up, &QToolButton::clicked, this, [this] { moved_(+1); });
        connect(down, &QToolButton::clicked, this, [this] { moved_(-1); });
    }
    // Both limits are inclusive. pos_ is the last known whole number, which OnUpDown falls back on
    // when the text in the edit box cannot be read.
    int lo_, hi_, pos_ = 0;
    std::function<void(int)> moved_;
};

CPropertyItem* Item(CPropertySet& set, uint32_t id) {
    return set.Find(id);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------

CDialogPropertiesManager::CDialogPropertiesManager(CPropertySet& set,
                                                   std::function<void(unsigned)> sendCommand, QWidget* parent)
    : platform::Dialog(parent), set_(set), sendCommand_(std::move(sendCommand)), hook_(this) {
    setWindowTitle(QString::fromStdString(set.title));
    setFixedSize(kDialogWidth, kDialogHeight);
    controlFont_ = font();
    // A fixed pixel size suits page rectangles that are given in pixels. FitPagesToTexts measures
    // with this same font, so both must change together.
    controlFont_.setPixelSize(12);
    controlFont_.setWeight(QFont::Normal);

    auto button = [this](int id, const char* text, const QRect& r, bool isDefault) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setGeometry(r);
        b->setDefault(isDefault);
        // Without auto-default a focused button does not take over the default role, so Enter
        // still goes to OK.
        b->setAutoDefault(false);
        SetControlId(b, id);
        connect(b, &QPushButton::clicked, this, [this, id] { OnClicked(id); });
    };
    button(IDC_OK, "OK", kOkRect, true);
    button(IDC_CANCEL, "Cancel", kCancelRect, false);
    button(IDC_APPLY, "Apply", kApplyRect, false);
    button(IDC_RESTORE, "Restore default", kRestoreRect, false);
    pages_ = new QListWidget(this);
    pages_->setGeometry(kPageListRect);
    SetControlId(pages_, IDC_PAGES);
    connect(pages_, &QListWidget::currentRowChanged, this, [this](int row) { ShowPage(row); });
    title_ = new QLabel(this);
    title_->setGeometry(kTitleRect);
    // The label stays without text. It only marks the place of the title band, which paintEvent
    // draws on the dialog behind it.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetControlId(title_, IDC_TITLE);
}

CDialogPropertiesManager::~CDialogPropertiesManager() {
    DestroyControls();
}

// Deletes the page controls and forgets their pointers. The widgets are children of the dialog,
// and Qt removes a deleted child from its parent, so they are not deleted a second time when the
// dialog goes. OnInitDialog calls this first, so controls of an earlier build do not stay behind.
void CDialogPropertiesManager::DestroyControls() {
    for (auto& [page, windows] : pageWindows_)
        for (QWidget* w : windows.widgets)
            delete w;
    pageWindows_.clear();
    radioGroups_.clear();
}

int CDialogPropertiesManager::ControlIdOf(QObject* sender) const {
    return ControlId(qobject_cast<QWidget*>(sender));
}

// Makes the widget for one control definition and returns it hidden, or null for a type it does
// not know, which the caller skips. The definition's rectangle is relative to the group's inner
// corner; origin turns it into dialog coordinates because every control is a direct child of the
// dialog.
QWidget* CDialogPropertiesManager::CreateControl(CPropertyItem& item, const CPropertyControlDef& def,
                                                 const QPoint& origin) {
    const QRect r(origin.x() + def.rect.left, origin.y() + def.rect.top, def.rect.Width(), def.rect.Height());
    const QString text = def.texts.empty() ? QString() : QString::fromStdString(def.texts.front());
    const int id = static_cast<int>(def.controlId);
    QWidget* w = nullptr;
    switch (def.type) {
    case kControlStatic: {
        auto* label = new DisplayLabel(text, this);
        label->fill = def.fill;
        label->fillColor = FromColorRef(def.fillColor);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = label;
        break;
    }
    case kControlButton: {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, id] { OnClicked(id); });
        w = b;
        break;
    }
    case kControlCheckBox: {
        auto* b = new QCheckBox(text, this);
        // clicked is emitted for the user's action but not for setChecked, so loading values in
        // DataExchange does not run OnClicked. The activated signal of the combo box behaves the
        // same way.
        connect(b, &QCheckBox::clicked, this, [this, id] { OnClicked(id); });
        w = b;
        break;
    }
    case kControlRadio: {
        auto* b = new QRadioButton(text, this);
        // The buttons of one item form one group.
        QButtonGroup*& group = radioGroups_[item.Id()];
        if (!group)
            group = new QButtonGroup(this);
        // The radio index becomes the button's id within the group, and that is the number
        // DataExchange stores in the item.
        group->addButton(b, def.radioIndex);
        connect(b, &QRadioButton::clicked, this, [this, id] { OnClicked(id); });
        w = b;
        break;
    }
    case kControlEdit: {
        // No signal is connected, so typed text stays in the box until DataExchange(true) reads
        // it.
        auto* e = new QLineEdit(this);
        e->setFrame(true);
        w = e;
        break;
    }
    case kControlComboBox: {
        auto* c = new QComboBox(this);
        for (const std::string& t : def.texts)
            c->addItem(QString::fromStdString(t));
        if (def.sorted)
            c->model()->sort(0);
        // The dropped-down height is turned into rows of 16 pixels: a height of 100 shows 6
        // entries. A height below 16 would give zero, hence the minimum of one.
        c->setMaxVisibleItems(std::max(1, def.rect.Height() / 16));
        connect(c, QOverload<int>::of(&QComboBox::activated), this, [this, id](int) { OnClicked(id); });
        w = c;
        break;
    }
    default:
        return nullptr;
    }
    w->setFont(controlFont_);
    // A drop-down list's rectangle height is its dropped-down height; the closed list keeps its own.
    w->setGeometry(def.type == kControlComboBox ? QRect(r.topLeft(), QSize(r.width(), w->sizeHint().height()))
                                                : r);
    w->hide();
    // Controls with one of these two ids get no number of their own, so GetDlgItem cannot reach
    // them by it.
    if (id != 0 && id != 0xFFFF)
        SetControlId(w, id);
    return w;
}

// Builds everything the set describes, in an order that matters: controls first, then widths, then
// values. The special behaviour comes last because it reads the checked radio button and the
// chosen unit from the filled controls. The constructor makes only the buttons, the list and the
// title, so this must run before the dialog is shown.
void CDialogPropertiesManager::OnInitDialog() {
    DestroyControls();
    setWindowTitle(QString::fromStdString(set_.title));
    // The page list is as wide as its longest name; the pages move right with it.
    const QFontMetrics listMetrics(pages_->font());
    int listWidth = kPageListRect.width();
    for (auto& [number, page] : set_.pages)
        listWidth = std::max(listWidth, listMetrics.horizontalAdvance(
                                            QString::fromStdString(platform::LoadString(page->CaptionId()))) +
                                            kListTextRoom);
    pages_->setGeometry(QRect(kPageListRect.topLeft(), QSize(listWidth, kPageListRect.height())));
    title_->move(kTitleRect.x() + listWidth - kPageListRect.width(), kTitleRect.y());
    // With the list at its normal width of 90 and the title 32 high, the pages start at (113, 47).
    // A list widened to 120 moves them to x = 143.
    const QPoint pageOrigin(pages_->width() + 23, title_->height() + 15);
    int pageNo = 0;
    for (auto& [number, page] : set_.pages) {
        PageWindows& windows = pageWindows_[number];
        for (auto& [groupNo, group] : page->Groups()) {
            const platform::Rect& gr = group->GetRect();
            auto* box = new QGroupBox(QString::fromStdString(platform::LoadString(group->CaptionId())), this);
            box->setFont(controlFont_);
            box->setGeometry(pageOrigin.x() + gr.left, pageOrigin.y() + gr.top, gr.Width(), gr.Height());
            box->hide();
            // The controls are siblings of the box, not its children, so the box goes to the
            // bottom of the stacking order where it cannot cover them.
            box->lower();
            windows.widgets.push_back(box);
            // A control defined at (10, 5) in a group at (0, 0) lands 9 + 10 = 19 pixels right of
            // the page origin and 20 + 5 = 25 below it.
            const QPoint origin = pageOrigin + QPoint(gr.left + kGroupInsetX, gr.top + kGroupInsetY);
            for (auto& [id, item] : group->Items()) {
                for (const CPropertyControlDef& def : item->controls) {
                    QWidget* w = CreateControl(*item, def, origin);
                    if (!w)
                        continue;
                    windows.widgets.push_back(w);
                    if (def.type == kControlEdit && def.spin) {
                        const int editId = static_cast<int>(def.controlId);
                        auto* spin = new UpDown(this, def.spinMin, def.spinMax,
                                                [this, editId](int delta) { OnUpDown(editId + 1, delta); });
                        spin->setGeometry(w->geometry().right() + 1, w->y(), 16, w->height());
                        spin->hide();
                        SetControlId(spin, editId + 1);
                        windows.widgets.push_back(spin);
                    }
                }
            }
        }
        pages_->addItem(QString::fromStdString(platform::LoadString(page->CaptionId())));
        ++pageNo;
    }
    (void)pageNo;
    FitPagesToTexts(pageOrigin.x());
    pages_->setCurrentRow(0);
    // setCurrentRow sends no signal when the row does not change, so the page is also shown
    // directly.
    ShowPage(0);
    RepaintDisplays();
    DataExchange(false);
    hook_.Evaluate(true);
    // Recording after evaluating gives later calls a starting state to compare with.
    hook_.Record();
}

void CDialogPropertiesManager::FitPagesToTexts(int pageLeft) {
    // The tables place the controls for the fonts of their time: at the user's font a label may need more
    // room than its place. Every page then stretches sideways by the largest need, so labels keep their
    // order and nothing is cut or runs under the control beside it.
    const QFontMetrics metrics(controlFont_);
    double stretch = 1.0;
    for (auto& [number, windows] : pageWindows_)
        for (QWidget* w : windows.widgets) {
            // A need of zero leaves the widget out of the calculation. Edit boxes and combo boxes
            // stay at zero: they stretch along with the page but never cause it to stretch.
            int need = 0;
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                // Labels of several lines have room to wrap into.
                if (w->height() < 2 * metrics.lineSpacing())
                    need = metrics.horizontalAdvance(label->text()) + 2;
            } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                need = w->sizeHint().width();
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                need = metrics.horizontalAdvance(button->text()) + kButtonTextRoom;
            } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
                need = metrics.horizontalAdvance(box->title()) + 2 * kGroupInsetX;
            }
            // The factor is the needed width over the present one: a text needing 120 pixels in a
            // place of 100 asks for 1.2. The largest request on any page is used for all of them.
            if (need > 0 && w->width() > 0)
                stretch = std::max(stretch, double(need) / w->width());
        }
    stretch = std::min(stretch, kMostStretch);
    // Positions are scaled about the left edge of the pages, which itself stays put. With pageLeft
    // 113 and a stretch of 1.2, x = 213 becomes 113 + 120 = 233.
    const auto stretched = [&](int x) {
        return pageLeft + static_cast<int>(std::lround((x - pageLeft) * stretch));
    };
    for (auto& [number, windows] : pageWindows_)
        for (QWidget* w : windows.widgets) {
            const QRect g = w->geometry();
            // Both edges are mapped and the width is their difference, so controls that touched
            // before, such as an edit box and its arrows, still touch afterwards. Scaling the
            // width separately could open a gap of a pixel through rounding. The maximum keeps
            // rounding from making a control narrower than it was.
            const int left = stretched(g.left());
            w->setGeometry(left, g.top(), std::max(g.width(), stretched(g.left() + g.width()) - left),
                           g.height());
        }
    // The page area is normally 640 - 113 = 527 wide. With pageLeft 113 and a stretch of 1.5 it
    // becomes 791 and the dialog 904, so the three right-hand buttons move by 264. A wider page
    // list widens the dialog too, even without stretching.
    const int width = stretched(pageLeft + kDialogWidth - kTitleRect.x());
    title_->resize(stretched(title_->x() + kTitleRect.width()) - title_->x(), kTitleRect.height());
    const int moved = width - kDialogWidth;
    for (const auto& [id, r] :
         {std::pair{IDC_OK, kOkRect}, {IDC_APPLY, kApplyRect}, {IDC_CANCEL, kCancelRect}})
        if (QWidget* b = GetDlgItem(id))
            b->move(r.x() + moved, r.y());
    if (QWidget* b = GetDlgItem(IDC_RESTORE))
        b->move(pageLeft, kRestoreRect.y());
    setFixedSize(width, kDialogHeight);
}

// The list row is compared with the page's key in the set, so the keys must run 0, 1, 2 and so on
// without gaps. A row of -1 hides every page.
void CDialogPropertiesManager::ShowPage(int page) {
    currentPage_ = page;
    for (auto& [number, windows] : pageWindows_)
        for (QWidget* w : windows.widgets)
            w->setVisible(number == page);
    title_->update();
    update();
}

// Moves values between the controls and the items' work fields: into the items when save is true,
// into the controls otherwise. The pair of bound control type and kind letter selects the
// conversion, and a pair without a case is passed over. Saving stops at the first number that
// cannot be read and returns false; items visited before it already hold their new values, later
// ones keep the old.
bool CDialogPropertiesManager::DataExchange(bool save) {
    for (auto& [id, itemPtr] : set_.items) {
        CPropertyItem& item = *itemPtr;
        QWidget* control = GetDlgItem(static_cast<int>(id));
        if (!control)
            continue;
        const char kind = item.Kind();
        switch (item.boundControlType) {
        case kControlCheckBox:
            if (auto* b = qobject_cast<QCheckBox*>(control)) {
                // The kind letter must be checked before the cast, since static_cast does not
                // verify the item's real type.
                int32_t* work = kind == 'b'   ? &static_cast<CPropertyItem_bool&>(item).work
                                : kind == 'i' ? &static_cast<CPropertyItem_int&>(item).work
                                              : nullptr;
                if (work) {
                    if (save)
                        *work = b->isChecked() ? 1 : 0;
                    else
                        b->setChecked(*work != 0);
                }
            }
            break;
        case kControlRadio: {
            auto it = radioGroups_.find(id);
            if (it == radioGroups_.end() || (kind != 'b' && kind != 'i'))
                break;
            int32_t& work = kind == 'b' ? static_cast<CPropertyItem_bool&>(item).work
                                        : static_cast<CPropertyItem_int&>(item).work;
            if (save) {
                // checkedId is -1 when no button is checked, and that value is stored as it is.
                // Loading -1 again finds no button and clears the group below.
                work = it->second->checkedId();
            } else if (QAbstractButton* b = it->second->button(work)) {
                b->setChecked(true);
            } else {
                // An exclusive group refuses to uncheck its checked button, so exclusivity is
                // lifted while all of them are cleared. Without this an earlier choice would stay
                // visible for a value that matches no button.
                it->second->setExclusive(false);
                for (QAbstractButton* other : it->second->buttons())
                    other->setChecked(false);
                it->second->setExclusive(true);
            }
            break;
        }
        case kControlEdit: {
            auto* e = qobject_cast<QLineEdit*>(control);
            if (!e)
                break;
            if (kind == 'd') {
                auto& d = static_cast<CPropertyItem_double&>(item);
                if (save) {
                    bool ok = false;
                    double v = e->text().trimmed().toDouble(&ok);
                    if (!ok || !std::isfinite(v)) {
                        lastRefusal = "Please enter a number.";
                        platform::ShowMessage(lastRefusal.toStdString(), platform::MB_ICONEXCLAMATION);
                        e->setFocus();
                        return false;
                    }
                    d.work = v;
                } else {
                    // Fifteen significant digits show 0.1 as "0.1"; seventeen would bring out its
                    // binary rounding error.
                    e->setText(QString::number(d.work, 'g', 15));
                }
            } else if (kind == 'i') {
                auto& n = static_cast<CPropertyItem_int&>(item);
                if (save) {
                    bool ok = false;
                    int v = e->text().trimmed().toInt(&ok);
                    if (!ok) {
                        lastRefusal = "Please enter an integer.";
                        platform::ShowMessage(lastRefusal.toStdString(), platform::MB_ICONEXCLAMATION);
                        e->setFocus();
                        return false;
                    }
                    n.work = v;
                } else {
                    e->setText(QString::number(n.work));
                    // Loading also moves the arrows' stored position, so the first step starts
                    // from the loaded number.
                    if (auto* spin = dynamic_cast<UpDown*>(GetDlgItem(static_cast<int>(id) + 1)))
                        spin->pos_ = n.work;
                }
            } else if (kind == 's') {
                auto& s = static_cast<CPropertyItem_string&>(item);
                if (save)
                    s.work = e->text().toStdString();
                else
                    e->setText(QString::fromStdString(s.work));
            }
            break;
        }
        case kControlComboBox: {
            auto* c = qobject_cast<QComboBox*>(control);
            if (!c)
                break;
            if (kind == 'i') {
                auto& n = static_cast<CPropertyItem_int&>(item);
                // An integer item stores the row number and therefore depends on the order of the
                // list. A number outside the list shows no selection, and saving that state stores
                // -1.
                if (save)
                    n.work = c->currentIndex();
                else
                    c->setCurrentIndex(n.work >= 0 && n.work < c->count() ? n.work : -1);
            } else if (kind == 's') {
                auto& s = static_cast<CPropertyItem_string&>(item);
                if (save) {
                    // With nothing selected the item keeps its string, so a saved name that is not
                    // in the list survives unless the user picks another.
                    if (c->currentIndex() >= 0)
                        s.work = c->currentText().toStdString();
                } else {
                    int found = -1;
                    for (int i = 0; i < c->count() && found < 0; ++i)
                        if (c->itemText(i) == QString::fromStdString(s.work))
                            found = i;
                    c->setCurrentIndex(found);
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// Refreshes the labels that show an item's work value: a swatch for a colour, the face name for a
// font. They are not covered by DataExchange, so this has to follow each change to those values.
void CDialogPropertiesManager::RepaintDisplays() {
    for (auto& [id, itemPtr] : set_.items) {
        CPropertyItem& item = *itemPtr;
        for (const CPropertyControlDef& def : item.controls) {
            if (def.binding != kBindDisplay || def.type != kControlStatic)
                continue;
            auto* label = dynamic_cast<DisplayLabel*>(GetDlgItem(static_cast<int>(def.controlId)));
            if (!label)
                continue;
            label->fill = def.fill;
            if (item.Kind() == '2') {
                label->swatch = true;
                label->swatchColor = FromColorRef(static_cast<CPropertyItem_dword&>(item).work);
            } else if (item.Kind() == 'f') {
                label->setText(QString::fromStdString(static_cast<CPropertyItem_font&>(item).work.faceName));
            }
            label->update();
        }
    }
}

// Typed values reach the items only through DataExchange, which must therefore come before
// ApplyAll and SaveAllRegistry. afterApply runs last, once the set has been applied. The result
// tells whether every field could be read.
bool CDialogPropertiesManager::ApplyChanges() {
    RepaintDisplays();
    bool complete = DataExchange(true);
    set_.ApplyAll(true);
    set_.SaveAllRegistry();
    if (afterApply)
        afterApply();
    return complete;
}

// Takes the id of the arrows; the edit box is the id before it. A whole number typed by hand
// replaces the stored position first, so stepping continues from what the user sees.
void CDialogPropertiesManager::OnUpDown(int id, int delta) {
    auto* spin = dynamic_cast<UpDown*>(GetDlgItem(id));
    auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(id - 1));
    if (!spin || !edit)
        return;
    bool ok = false;
    int current = edit->text().trimmed().toInt(&ok);
    if (ok)
        spin->pos_ = current;
    // The step is added before clamping: in a range of 1 to 60, a typed 75 stepped down becomes 74
    // and is then cut to 60.
    int value = std::max(std::min(spin->pos_ + delta, spin->hi_), spin->lo_);
    spin->pos_ = value;
    edit->setText(QString::asprintf("%d", value));
    OnClicked(id - 1);
}

// Handles every button, check box, radio button and list by its id. The four fixed buttons return
// early; the rest may trigger the special behaviour and, for items bound to a push button, open a
// picker or send a command. Changes to other controls wait for DataExchange.
void CDialogPropertiesManager::OnClicked(int id) {
    switch (id) {
    case IDC_OK:
        ApplyChanges();
        accept();
        return;
    case IDC_CANCEL:
        reject();
        return;
    case IDC_APPLY:
        ApplyChanges();
        return;
    case IDC_RESTORE:
        // The defaults go into the items first and are then pushed out to the displays and
        // controls, which replaces whatever had been typed.
        set_.RestoreAllDefaults();
        RepaintDisplays();
        DataExchange(false);
        hook_.Evaluate(false);
        hook_.Record();
        update();
        return;
    default:
        break;
    }
    if ((id >= kIdRuleFirst && id <= kIdRuleLast) || id == kIdUnits) {
        // Evaluate needs the previously recorded state to notice what changed, so Record must come
        // after it.
        hook_.Evaluate(false);
        hook_.Record();
    }
    CPropertyItem* item = id > 0 ? Item(set_, static_cast<uint32_t>(id)) : nullptr;
    if (!item)
        return;
    if (item->boundControlType == kControlButton) {
        if (item->Kind() == 'f') {
            auto& f = static_cast<CPropertyItem_font&>(*item);
            QFont initial(QString::fromStdString(f.work.faceName));
            if (f.work.height)
                initial.setPixelSize(std::abs(f.work.height));
            bool ok = false;
            QFont chosen = QFontDialog::getFont(&ok, initial, this);
            if (ok) {
                f.work.faceName = chosen.family().toStdString();
                // A font height is stored negative, the Windows form for character height without
                // internal leading: 16 pixels become -16. This is why the initial font above takes
                // the absolute value.
                if (chosen.pixelSize() > 0)
                    f.work.height = -chosen.pixelSize();
                f.work.weight = chosen.bold() ? 700 : 400;
                f.work.italic = chosen.italic() ? 1 : 0;
            }
        } else if (item->Kind() == '2') {
            auto& c = static_cast<CPropertyItem_dword&>(*item);
            QColor chosen = QColorDialog::getColor(FromColorRef(c.work), this);
            // Cancelling the colour dialog returns an invalid colour, and the item keeps its old
            // one.
            if (chosen.isValid())
                c.work = ToColorRef(chosen);
        } else if (item->Kind() == 'c') {
            if (sendCommand_)
                sendCommand_(static_cast<CPropertyItem_command&>(*item).commandId);
        }
    }
    RepaintDisplays();
    update();
}

void CDialogPropertiesManager::accept() {
    // Closes only when every field reads back.
    if (!DataExchange(true))
        return;
    platform::Dialog::accept();
}

void CDialogPropertiesManager::paintEvent(QPaintEvent* event) {
    platform::Dialog::paintEvent(event);
    QPainter p(this);
    QRect r = title_->geometry();
    p.setPen(Qt::black);
    p.setBrush(kTitleNavy);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    // The current item is null while the list is empty; the band is then drawn without a name.
    QListWidgetItem* current = pages_->currentItem();
    p.drawText(r.adjusted(kTitleTextX, kTitleTextY, 0, 0), Qt::AlignLeft | Qt::AlignTop,
               current ? current->text() : QString());
}

// ---------------------------------------------------------------------------------------------------------

int CDPMExceptionalBehavior::CheckedRule() const {
    // Stays -1 when none of the four buttons reads as checked, for example in a set without
    // autosave rules. Evaluate and Record both treat that as nothing to do.
    int rule = -1;
    for (int id = kIdRuleFirst; id <= kIdRuleLast; ++id)
        if (dialog_->IsDlgButtonChecked(id))
            rule = id - kIdRuleFirst;
    return rule;
}

// Applies two dependencies: the calibration figure follows the unit, and the autosave fields
// follow the chosen rule. When initial is true nothing is converted, because the loaded figure
// already belongs to the loaded unit, but the fields are enabled or disabled regardless of the
// recorded rule.
void CDPMExceptionalBehavior::Evaluate(bool initial) {
    auto* units = qobject_cast<QComboBox*>(dialog_->GetDlgItem(kIdUnits));
    if (!initial && units && units->currentIndex() != recordedUnits_) {
        bool ok = false;
        double v = QString::fromStdString(dialog_->GetDlgItemText(kIdCalibration)).trimmed().toDouble(&ok);
        if (ok && dialog_->GetDlgItem(kIdCalibration)) {
            // Index 0 is inches and 1 is centimetres: 10.00 becomes 25.40 on changing to
            // centimetres. Other changes keep the number. Only the text in the box is altered
            // here; the item receives it at the next save.
            if (recordedUnits_ == 0 && units->currentIndex() == 1)
                v *= kInchesToCm;
            else if (recordedUnits_ == 1 && units->currentIndex() == 0)
                v *= kCmToInches;
            dialog_->SetDlgItemText(kIdCalibration, QString::asprintf("%.2f", v).toStdString());
        }
    }
    int rule = CheckedRule();
    if (rule < 0)
        return;
    if (!initial && rule == recordedRule_)
        return;
    // Rule 0 uses minutes, rule 1 uses actions, rule 2 uses both and rule 3 neither. The arrows
    // are switched along with their edit box, or they could still change a disabled field.
    bool minutes = rule == 0 || rule == 2;
    bool actions = rule == 1 || rule == 2;
    dialog_->EnableDlgItem(kIdMinutes, minutes);
    dialog_->EnableDlgItem(kIdMinutesSpin, minutes);
    dialog_->EnableDlgItem(kIdActions, actions);
    dialog_->EnableDlgItem(kIdActionsSpin, actions);
}

// Keeps the last valid rule when no button is checked, so a missing choice does not count as a
// change later.
void CDPMExceptionalBehavior::Record() {
    if (auto* units = qobject_cast<QComboBox*>(dialog_->GetDlgItem(kIdUnits)))
        recordedUnits_ = units->currentIndex();
    int rule = CheckedRule();
    if (rule >= 0)
        recordedRule_ = rule;
}

// ---------------------------------------------------------------------------------------------------------

int ShowPropertiesDialog(IPropertiesOwner& owner, std::function<void(unsigned)> commandTarget) {
    // Without a set there is nothing to edit, and the caller gets the same answer as after Cancel.
    CPropertySet* set = owner.Preferences();
    if (!set)
        return platform::IDCANCEL;
    CMainFrame* frame = CBrevisto4App::Get() ? CBrevisto4App::Get()->MainFrame() : nullptr;
    if (!commandTarget)
        commandTarget = [frame](unsigned id) {
            if (frame)
                frame->Commands().Execute(id);
        };
    // The controls are filled from the items' work fields in OnInitDialog, so the set has to be
    // brought up to date before that call.
    set->ApplyAll(false);
    // The dialog keeps a reference to the set, which must outlive it. The frame may be null, and
    // both callbacks check for that before using it.
    CDialogPropertiesManager dialog(*set, std::move(commandTarget), frame);
    // Whatever the set, the active score shows the applied values at once.
    dialog.afterApply = [frame] {
        if (!frame)
            return;
        // The cast gives null when no score is active or the view is of another class; the frame
        // is still repainted.
        if (auto* view = dynamic_cast<CBrevisto4View*>(frame->ActiveScoreView()))
            view->OnPreferencesApplied();
        frame->update();
    };
    dialog.OnInitDialog();
    return dialog.exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

} // namespace app
