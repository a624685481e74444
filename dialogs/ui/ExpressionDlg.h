#pragma once
// "Expression": the text of an expression mark, typed or picked from the dictionary's terms of one
// language, with its meaning shown below. The language chosen stays for the next expression dialog.
#include "dialogs/ExpressionDictionary.h"
#include "dialogs/ui/ScoreDialog.h"

class QComboBox;

class CExpressionDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_ITALIAN = 1179, // 1180 German, 1181 French, 1182 English
        IDC_TEXT = 2036,
        IDC_DEFINITION = 2092,
    };

    explicit CExpressionDlg(QWidget* parent = nullptr);

    // In before DoModal (empty for a new expression), out after IDOK.
    std::string expressionText;

    void OnInitDialog() override;
    bool OnOK() override;
    // The handlers; tests call them as the controls do.
    void OnLanguage(int language);
    void OnTextChanged();
    void OnItemPicked(int item);

    const CExpressionDictionary& Dictionary() const { return dictionary_; }
    QComboBox* TextBox() const { return text_; }
    // A damaged dictionary is reported once a run; tests start the count again.
    static void ForgetReportedDamage();

private:
    void FillTerms();
    void ShowLanguage();

    CExpressionDictionary dictionary_;
    QComboBox* text_;
};
