#pragma once
// Small controls that edit one value of a MIDI event in place, and two lists that show a colour swatch
// beside each text. The editors know nothing of the values: they ask their parameter for its text, its
// items and the characters it takes, hand back what the user chose, and announce an accepted value with
// ValueApplied, delivered after the control's own event handling so that the owner may close the editor.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMidiParam;

// A colour (0x00BBGGRR) with its text.
struct CColorItem {
    uint32_t color = 0;
    std::string text;
};

// A drop-down list whose items show a colour swatch before their text.
class CColorCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CColorCombo(QWidget* parent = nullptr);
    ~CColorCombo() override;
    // The index of the new entry.
    int AddColorItem(uint32_t color, const std::string& text);
    // Item texts in normal-weight Arial as high as the item instead of the control's font.
    void SetItemFont(bool on);
    bool HasItemFont() const { return itemFont; }
    const std::vector<std::unique_ptr<CColorItem>>& ColorItems() const { return items; }

protected:
    // The closed list shows its chosen item with the window colours.
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::unique_ptr<CColorItem>> items;
    bool itemFont = false;
};

// A list whose entries show a colour swatch before their text.
class CColorListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CColorListBox(QWidget* parent = nullptr);
    int AddColorItem(uint32_t color, const std::string& text);
    void SetItemFont(bool on);
    bool HasItemFont() const { return itemFont; }

private:
    bool itemFont = false;
};

// A list of a parameter's items; its colour variant shows the parameter's colours.
class CMidiParamCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CMidiParamCombo(CMidiParam* param, QWidget* parent = nullptr);
    CMidiParam* GetParam() const { return param; }

signals:
    void ValueApplied(CMidiParam* param);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CMidiParam* param;
};

class CMidiColorParamCombo : public CColorCombo {
    Q_OBJECT
public:
    explicit CMidiColorParamCombo(CMidiParam* param, QWidget* parent = nullptr);
    CMidiParam* GetParam() const { return param; }

signals:
    void ValueApplied(CMidiParam* param);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CMidiParam* param;
};

// An edit box over a parameter's text.
class CMidiParamEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CMidiParamEdit(CMidiParam* param, QWidget* parent = nullptr);
    CMidiParam* GetParam() const { return param; }

signals:
    void ValueApplied(CMidiParam* param);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CMidiParam* param;
};
