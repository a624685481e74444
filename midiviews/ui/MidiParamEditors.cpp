/*
 * Draws list entries as a colour swatch with text, and connects combo boxes and an edit box to a
 * CMidiParam. The controls hand their index or text to the parameter on Enter and on loss of
 * focus, the lists also when an entry is picked. The parameter decides whether the value is taken;
 * a refusal on loss of focus beeps and brings the focus back. ValueApplied is sent through the
 * event queue, so owners hear of it later. The two parameter lists share their rules through the
 * Combo templates, and without a parameter the editors behave as plain Qt controls.
 */
#include "midiviews/ui/MidiParamEditors.h"

#include "midi/MidiParam.h"
#include "platform/UiService.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdlib>

namespace {

// The item's colour and text travel in these roles of the list entries.
constexpr int kColorRole = Qt::UserRole + 1;
// The swatch sits this many pixels inside the item; the text starts this far right of it.
constexpr int kSwatchInset = 2;
constexpr int kTextGap = 1;
// A measured item is as wide as its text, its swatch (as wide as high) and this much more.
constexpr int kExtraItemWidth = 3;

QColor FromColorRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// With itemFont off the control's own font is used unchanged. Otherwise the letters are sized to
// the item's height; the lower limit of 1 is there because Qt does not accept a pixel size of 0 or
// less.
QFont ItemFont(const QFont& controlFont, bool itemFont, int itemHeight) {
    if (!itemFont)
        return controlFont;
    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Normal);
    font.setPixelSize(std::max(itemHeight, 1));
    font.setStyleStrategy(QFont::PreferQuality);
    return font;
}

// One entry: background, a square swatch outlined with the pen, the text on one line beside it.
void DrawColorItem(QPainter& painter, const QRect& rect, const QColor& swatchColor, const QString& text,
                   bool highlighted, const QPalette& palette, const QFont& font) {
    const QColor back = highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    const QColor fore =
        highlighted ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    painter.save();
    painter.fillRect(rect, back);
    // An item 20 pixels high at x = 0 gets a swatch of 16 by 16 from x = 2 to 17, and its text
    // starts at x = 19.
    QRect swatch = rect.adjusted(kSwatchInset, kSwatchInset, -kSwatchInset, -kSwatchInset);
    swatch.setWidth(swatch.height());
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(swatchColor);
    // The outline adds one pixel to the right and below, so the rectangle is drawn one smaller to
    // stay within the swatch.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
    painter.setPen(fore);
    painter.setFont(font);
    const QRect textRect(QPoint(swatch.right() + 1 + kTextGap, rect.top()), rect.bottomRight());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.restore();
}

// Paints the entries of both colour controls. It keeps a reference to the control's font flag, not
// a copy, so SetItemFont needs no more than a repaint; the flag has to live as long as the
// delegate paints.
class CColorItemDelegate : public QStyledItemDelegate {
public:
    CColorItemDelegate(QObject* parent, const bool& itemFont)
        : QStyledItemDelegate(parent), itemFont(itemFont) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant color = index.data(kColorRole);
        // An entry added without AddColorItem carries no colour and is left to Qt's normal
        // drawing.
        if (!color.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Having the focus counts as highlighted too, so the current entry stands out even when it
        // is not selected.
        const bool highlighted = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        DrawColorItem(*painter, option.rect, FromColorRef(color.toUInt()),
                      index.data(Qt::DisplayRole).toString(), highlighted, option.palette,
                      ItemFont(option.font, itemFont, option.rect.height()));
    }

    // A text 40 pixels wide in a font 16 high needs 40 + 16 + 3 = 59 by 16 pixels.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(option.font);
        const int height = std::abs(metrics.height());
        const int text = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        return {text + height + kExtraItemWidth, height};
    }

private:
    const bool& itemFont;
};

// Qt reports the main Enter key and the one on the keypad as two different keys.
bool IsEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// A typed character the parameter does not take (an empty list takes every character).
bool RefusesTyped(const CMidiParam& param, const QKeyEvent& event) {
    const std::string allowed = param.GetAllowedChars();
    if (allowed.empty())
        return false;
    for (QChar c : event.text())
        if (c.isPrint() && (c.unicode() > 0xFF || allowed.find(char(c.unicode())) == std::string::npos))
            return true;
    return false;
}

void Beep() {
    platform::Ui().Beep();
}

// The notification reaches the owner after the control's own handling is over.
template <typename Editor> void Announce(Editor* editor, CMidiParam* param) {
    QMetaObject::invokeMethod(
        editor, [editor, param] { emit editor->ValueApplied(param); }, Qt::QueuedConnection);
}

// The entries keep the parameter's order, because the combo's index is what ReadListIndex gets
// back.
void FillCombo(QComboBox& combo, const CMidiParam& param) {
    for (const std::string& item : param.GetListItems())
        combo.addItem(QString::fromStdString(item));
}

// The shared keyboard and focus rules of the parameter lists. True when the event was consumed.
template <typename Combo> bool ComboKey(Combo* combo, CMidiParam* param, QKeyEvent* event, bool press) {
    if (!param)
        return false;
    if (IsEnter(*event)) {
        if (press && param->ReadListIndex(combo->currentIndex()))
            Announce(combo, param);
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        if (press)
            param->Reload();
        return true;
    }
    if (press && RefusesTyped(*param, *event)) {
        Beep();
        return true;
    }
    return false;
}

// An accepted entry is announced, and a refused one keeps the user in the list. Callers run the
// base class's handler first, so that setFocus here comes after Qt has finished with the loss.
template <typename Combo> void ComboFocusOut(Combo* combo, CMidiParam* param) {
    if (!param)
        return;
    if (param->ReadListIndex(combo->currentIndex())) {
        Announce(combo, param);
        return;
    }
    Beep();
    combo->setFocus();
}

// Qt emits activated only for a choice made by the user, so setting the index from code does not
// write to the parameter.
template <typename Combo> void ConnectComboSelection(Combo* combo, CMidiParam* param) {
    QObject::connect(combo, &QComboBox::activated, combo, [combo, param](int index) {
        if (param && param->ReadListIndex(index))
            Announce(combo, param);
    });
}

} // namespace

// --- colour lists ---------------------------------------------------------------------------------------

CColorCombo::CColorCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // The delegate is a child of the combo and is destroyed with it; it reads the combo's itemFont
    // each time it paints.
    setItemDelegate(new CColorItemDelegate(this, itemFont));
}

CColorCombo::~CColorCombo() = default;

// The colour goes into the entry's data after the entry exists, under the role that the delegate
// and paintEvent read. The result is the index of the new last entry.
int CColorCombo::AddColorItem(uint32_t color, const std::string& text) {
    items.push_back(std::make_unique<CColorItem>(CColorItem{color, text}));
    addItem(QString::fromStdString(text));
    const int index = count() - 1;
    setItemData(index, color, kColorRole);
    return index;
}

void CColorCombo::SetItemFont(bool on) {
    itemFont = on;
    update();
}

// Paints the closed combo, which the delegate does not do. The style draws frame and arrow with
// the text cleared, then the entry is drawn into the edit field, never highlighted. With no
// current entry, or one without a colour, Qt paints as usual.
void CColorCombo::paintEvent(QPaintEvent* event) {
    const int index = currentIndex();
    const QVariant color = index >= 0 ? itemData(index, kColorRole) : QVariant();
    if (!color.isValid()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    DrawColorItem(painter, field, FromColorRef(color.toUInt()), itemText(index), false, palette(),
                  ItemFont(font(), itemFont, field.height()));
}

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new CColorItemDelegate(this, itemFont));
}

// Passing the list as the parent both appends the item and makes the list its owner.
int CColorListBox::AddColorItem(uint32_t color, const std::string& text) {
    auto* item = new QListWidgetItem(QString::fromStdString(text), this);
    item->setData(kColorRole, color);
    return row(item);
}

void CColorListBox::SetItemFont(bool on) {
    itemFont = on;
    // A list paints its entries on its viewport, so that is the widget to repaint.
    viewport()->update();
}

// --- parameter lists ------------------------------------------------------------------------------------

CMidiParamCombo::CMidiParamCombo(CMidiParam* param, QWidget* parent) : QComboBox(parent), param(param) {
    if (!param)
        return;
    FillCombo(*this, *param);
    setCurrentIndex(param->GetListSelection());
    ConnectComboSelection(this, param);
}

// Keys that ComboKey does not consume, such as the arrows, keep their normal meaning in the list.
void CMidiParamCombo::keyPressEvent(QKeyEvent* event) {
    if (!ComboKey(this, param, event, true))
        QComboBox::keyPressEvent(event);
}

void CMidiParamCombo::keyReleaseEvent(QKeyEvent* event) {
    if (!ComboKey(this, param, event, false))
        QComboBox::keyReleaseEvent(event);
}

void CMidiParamCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    ComboFocusOut(this, param);
}

CMidiColorParamCombo::CMidiColorParamCombo(CMidiParam* param, QWidget* parent)
    : CColorCombo(parent), param(param) {
    if (!param)
        return;
    const std::vector<std::string> texts = param->GetListItems();
    const std::vector<uint32_t> colors = param->GetListColors();
    // Texts decide the number of entries. With 5 texts and 3 colours the last two get colour 0,
    // which is black; surplus colours are ignored.
    for (size_t i = 0; i < texts.size(); ++i)
        AddColorItem(i < colors.size() ? colors[i] : 0, texts[i]);
    setCurrentIndex(param->GetListSelection());
    ConnectComboSelection(this, param);
}

void CMidiColorParamCombo::keyPressEvent(QKeyEvent* event) {
    if (!ComboKey(this, param, event, true))
        CColorCombo::keyPressEvent(event);
}

void CMidiColorParamCombo::keyReleaseEvent(QKeyEvent* event) {
    if (!ComboKey(this, param, event, false))
        CColorCombo::keyReleaseEvent(event);
}

// The loss of focus follows the same rule as in CMidiParamCombo: apply and announce, or beep and
// take the focus back.
void CMidiColorParamCombo::focusOutEvent(QFocusEvent* event) {
    CColorCombo::focusOutEvent(event);
    ComboFocusOut(this, param);
}

// --- parameter edit box ---------------------------------------------------------------------------------

CMidiParamEdit::CMidiParamEdit(CMidiParam* param, QWidget* parent) : QLineEdit(parent), param(param) {
    if (param)
        setText(QString::fromStdString(param->GetText()));
}

// The order of the checks matters: Enter, Escape and the moving keys are dealt with before the
// test for allowed characters, so they work whatever the parameter accepts. What is left goes to
// Qt's normal editing.
void CMidiParamEdit::keyPressEvent(QKeyEvent* event) {
    if (!param) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (IsEnter(*event)) {
        // The owner hears of Enter even when the text was refused: it decides what follows.
        param->ReadEditText(text().toStdString());
        Announce(this, param);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        param->Reload();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The window that hosts the editor moves between the values.
        if (parentWidget())
            QCoreApplication::postEvent(parentWidget(),
                                        new QKeyEvent(event->type(), event->key(), event->modifiers(),
                                                      event->text(), event->isAutoRepeat()));
        return;
    default:
        break;
    }
    if (RefusesTyped(*param, *event)) {
        Beep();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Releases of the keys that keyPressEvent handles itself are swallowed, so the base class does not
// get a release whose press it never saw.
void CMidiParamEdit::keyReleaseEvent(QKeyEvent* event) {
    if (param &&
        (IsEnter(*event) || event->key() == Qt::Key_Escape || event->key() == Qt::Key_PageUp ||
         event->key() == Qt::Key_PageDown || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down))
        return;
    QLineEdit::keyReleaseEvent(event);
}

// Leaving the box hands its text to the parameter, but unlike the lists it sends no ValueApplied;
// here only Enter does. Refused text brings the focus back, so the user has to correct it first.
void CMidiParamEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!param || param->ReadEditText(text().toStdString()))
        return;
    Beep();
    setFocus();
}
