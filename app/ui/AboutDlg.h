#pragma once
// The About box: the program's name, version and licences. Shift+Ctrl and a double click show the
// statistics; a double click on the upper picture opens the credits.
#include "platform/ui/Dialog.h"

#include <QElapsedTimer>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QTextEdit;

namespace app {

class CAboutDlg : public platform::Dialog {
    Q_OBJECT
public:
    static constexpr int IDC_UPPER_PICTURE = 1076;
    static constexpr int IDC_LOWER_PICTURE = 1077;
    static constexpr int IDC_STATISTICS = 1167;
    // The start-up form closes itself after this long.
    static constexpr int kAutoCloseMs = 15000;

    CAboutDlg(bool autoClose, QWidget* parent = nullptr);

    void OnInitDialog();
    bool IsExpanded() const { return expanded_; }
    // The statistics table: version, start count, running time, build date.
    static std::string StatisticsText();
    void OnDoubleClick(const QPoint& point, Qt::KeyboardModifiers modifiers);
    bool AutoCloses() const { return autoClose_; }
    int TimerId() const { return timerId_; }

    // The program's version text: a word and three dot-separated numbers.
    static std::string VersionText();
    // The licences of what the program ships.
    static std::string LicenceText();

    // OK: with Shift held the sound again and the box stays; otherwise the sound stops and the box closes.
    void accept() override;
    void reject() override;
    // The box's sound, sound resource 200: a WAVE of a short two-note chime.
    static const std::vector<unsigned char>& SoundResource();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    // Plays the box's sound; a call that fails is made once more, and a second failure leaves the box silent.
    static void PlaySound();
    bool autoClose_;
    int fullHeight_ = 0;
    int collapsedHeight_ = 0;
    int timerId_ = 0;
    bool expanded_ = false;
    QLabel* upper_ = nullptr;
    QPlainTextEdit* statistics_ = nullptr;
};

// Six pages of credits shown one after the other; the texts are kept scrambled in the string table.
class CCreditsDlg : public platform::Dialog {
    Q_OBJECT
public:
    static constexpr int IDC_TEXT = 1152;
    static constexpr int kPages = 6;
    static constexpr unsigned kFirstPageString = 1300;
    // The key every character above 31 is combined with.
    static constexpr unsigned char kKey = 0x15;

    explicit CCreditsDlg(QWidget* parent = nullptr);
    // Page k as shown.
    static std::string Page(int k);
    static std::string Scramble(const std::string& text);
    void OnOK();
    int Counter() const { return counter_; }
    std::string Text() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ShowPage(int k);
    QTextEdit* text_ = nullptr;
    class QPushButton* ok_ = nullptr;
    int counter_ = 0;
};

} // namespace app
