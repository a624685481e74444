#pragma once
// The program's message box with a check box (typically "Do not display this dialog box in the future")
// and, when asked, button texts of its own. It lays itself out from the sizes of its texts. Button sets,
// icons and results are those of platform::Ui().MessageBox (MB_* and ID*).
#include <QDialog>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

class CCheckedMessageBox : public QDialog {
    Q_OBJECT
public:
    explicit CCheckedMessageBox(QWidget* parent = nullptr);

    // Plain texts and the standard button texts of the set in `style`.
    int Show(const std::string& caption, const std::string& text, const std::string& checkText, int style,
             int checkState);
    // The same with texts from the string table (an id not there leaves its text empty).
    int ShowIds(unsigned captionId, unsigned textId, unsigned checkTextId, int style, int checkState);
    // Own button texts: Yes/No/Cancel results with a third text, Yes/No without; a single OK without a
    // second text.
    int ShowButtons(unsigned captionId, unsigned textId, unsigned checkTextId, const std::string& first,
                    const std::string* second, const std::string* third, int checkState);
    // Own button texts from the string table (0 for none); `styleBits` (the icon) are added to the set.
    // `defaultButton` 2 or 3 makes that button the default.
    int ShowButtonIds(unsigned captionId, unsigned textId, unsigned checkTextId, unsigned firstId,
                      unsigned secondId, unsigned thirdId, int styleBits, int checkState,
                      int defaultButton = -1);
    // Two own buttons answering Yes (6) and No (7), no check box.
    int ShowNoCheck(unsigned captionId, const std::string& text, unsigned firstId, unsigned secondId);

    // The check box's state after the box closed (0 clear, 1 ticked).
    int CheckState() const { return checkState_; }

    // Runs the prepared box: -1 at once when no show operation prepared it. A UI service that answers
    // without a person (tests) answers here and nothing is shown.
    int DoModal();

    // The layout step of a prepared box (DoModal runs it); false when not prepared.
    bool InitDialog();
    // Makes the box ready without running it (used by the show operations and by layout tests).
    void Prepare(const std::string& caption, const std::string& text, const std::string& checkText, int style,
                 int checkState, bool ownButtonTexts = false,
                 const std::array<std::string, 3>& buttonTexts = {}, int defaultButton = -1,
                 bool showCheckBox = true);

    // Controls, for the layout and its tests: button 1..3, the message text, the check box and the icon.
    QPushButton* Button(int index) const { return buttons_.at(index - 1); }
    QLabel* TextLabel() const { return text_; }
    QCheckBox* CheckBox() const { return check_; }
    QLabel* IconLabel() const { return icon_; }
    // The result each button gives for the current set (0: the button has none).
    int ButtonResult(int index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void Press(int index);
    QStringList ButtonTextsForSet() const;

    int checkState_ = 0;
    int defaultButton_ = -1;
    bool ready_ = false;
    bool showCheckBox_ = true;
    std::string caption_;
    std::string messageText_;
    std::string checkText_;
    int style_ = 0;
    bool ownButtonTexts_ = false;
    std::array<std::string, 3> buttonTexts_;

    std::array<QPushButton*, 3> buttons_{};
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    QCheckBox* check_ = nullptr;
};

// Each builds a box over the main window, takes the initial check state from `checkState` (1 when null),
// runs the matching show operation and writes the final check state back.
int ShowCheckedMessageBox(unsigned captionId, unsigned textId, unsigned checkTextId, int style,
                          int* checkState);
int ShowCheckedMessageBoxButtons(unsigned captionId, unsigned textId, unsigned checkTextId,
                                 const std::string& first, const std::string* second,
                                 const std::string* third, int* checkState);
int ShowCheckedMessageBoxButtonIds(unsigned captionId, unsigned textId, unsigned checkTextId,
                                   unsigned firstId, unsigned secondId, unsigned thirdId, int styleBits,
                                   int* checkState, int defaultButton = -1);
// Three buttons from the string table answering 6, 7 and 2.
int ShowCheckedQuestion(unsigned captionId, unsigned textId, unsigned checkTextId, unsigned firstId,
                        unsigned secondId, unsigned thirdId, int* checkState);

// A question the user can silence with its check box. The caller says where its answer is kept (a
// preference, a profile value): while shouldAsk() holds the box is shown, every answer goes to
// keepAnswer() and a tick calls stopAsking(); afterwards lastAnswer() is given without showing anything.
// Cancel (the third button) is neither kept nor silences the question.
struct KeptAnswer {
    std::function<bool()> shouldAsk;
    std::function<void()> stopAsking;
    std::function<int()> lastAnswer;
    std::function<void(int)> keepAnswer;
};
int AskKeptQuestion(const KeptAnswer& kept, unsigned captionId, unsigned textId, unsigned checkTextId,
                    unsigned firstId, unsigned secondId, unsigned thirdId, int styleBits,
                    int defaultButton = -1);
