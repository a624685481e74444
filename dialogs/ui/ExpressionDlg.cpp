/*
 * Lets the user type an expression or pick one from a dictionary's terms, and shows its meaning as
 * the text changes. Opening loads the dictionary, settles the language, fills the list and then
 * puts in the caller's expressionText; OK copies the edited text back. The language lives behind
 * CurrentExpressionLanguage(), which the term list and the radio buttons both read, so it is set
 * before either is refreshed.
 */
#include "dialogs/ui/ExpressionDlg.h"

#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr unsigned kIdsDictionaryUnreadable = 61761;
constexpr const char* kLanguageNames[] = {"Italian", "German", "French", "English"};
// The definition field shows a few lines of meaning.
constexpr int kDefinitionMinHeight = 48;
bool gToldDictionaryDamaged = false;
} // namespace

void CExpressionDlg::ForgetReportedDamage() {
    gToldDictionaryDamaged = false;
}

CExpressionDlg::CExpressionDlg(QWidget* parent) : CScoreDialog(parent) {
    setWindowTitle(tr("Expression"));
    text_ = new QComboBox(this);
    text_->setEditable(true);
    text_->setInsertPolicy(QComboBox::NoInsert);
    text_->setMinimumContentsLength(24);
    SetControlId(text_, IDC_TEXT);
    auto* languages = new QHBoxLayout;
    for (int k = 0; k < CExpressionDictionary::kLanguageCount; ++k) {
        auto* radio = new QRadioButton(tr(kLanguageNames[k]), this);
        // The ids must run on from IDC_ITALIAN in the order of kLanguageNames, as ShowLanguage
        // finds the buttons by the same sum.
        SetControlId(radio, IDC_ITALIAN + k);
        languages->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, [this, k] { OnLanguage(k); });
    }
    auto* group = new QGroupBox(tr("Definition"), this);
    auto* definition = new QLabel(group);
    definition->setWordWrap(true);
    definition->setMinimumHeight(kDefinitionMinHeight);
    definition->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetControlId(definition, IDC_DEFINITION);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(definition);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(languages);
    layout->addWidget(group);
    AddOkCancel(layout);

    connect(text_, &QComboBox::editTextChanged, this, [this] { OnTextChanged(); });
    connect(text_, &QComboBox::activated, this, [this](int item) { OnItemPicked(item); });
}

void CExpressionDlg::OnInitDialog() {
    std::string damaged;
    // LoadDefault stands first in the condition so that the dictionary is loaded at each opening,
    // while the message about damage appears once until ForgetReportedDamage is called.
    if (dictionary_.LoadDefault(&damaged) == CExpressionDictionary::Status::damaged &&
        !gToldDictionaryDamaged) {
        gToldDictionaryDamaged = true;
        platform::ShowMessage(platform::FormatString(kIdsDictionaryUnreadable, {damaged}),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    int& language = CurrentExpressionLanguage();
    language = std::clamp(language, 0, CExpressionDictionary::kLanguageCount - 1);
    // An expression already there decides the language; an empty one keeps the clamped current
    // choice.
    if (!expressionText.empty())
        language = dictionary_.LanguageOf(expressionText);
    FillTerms();
    text_->setEditText(QString::fromStdString(expressionText));
    ShowLanguage();
    // Called directly because an empty expression can leave the edit text unchanged, and then no
    // change signal arrives.
    OnTextChanged();
}

void CExpressionDlg::FillTerms() {
    std::vector<QString> terms;
    for (const std::string& term : dictionary_.Terms(CurrentExpressionLanguage()))
        terms.push_back(QString::fromStdString(term));
    // The list is sorted as a sorted list box sorts: regardless of case.
    std::stable_sort(terms.begin(), terms.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    const QString typed = text_->currentText();
    // Clearing and refilling alter the edit text, and Qt selects the first item added to an empty
    // combo box. Signals are held back, the selection is dropped and the typed text restored, so
    // the definition is not disturbed.
    const QSignalBlocker block(text_);
    text_->clear();
    QStringList items;
    items.reserve(static_cast<qsizetype>(terms.size()));
    for (QString& term : terms)
        items.push_back(std::move(term));
    text_->addItems(items);
    text_->setCurrentIndex(-1);
    text_->setEditText(typed);
}

void CExpressionDlg::ShowLanguage() {
    for (int k = 0; k < CExpressionDictionary::kLanguageCount; ++k)
        CheckDlgButton(IDC_ITALIAN + k, k == CurrentExpressionLanguage() ? 1 : 0);
}

void CExpressionDlg::OnLanguage(int language) {
    if (language < 0 || language >= CExpressionDictionary::kLanguageCount)
        return;
    CurrentExpressionLanguage() = language;
    FillTerms();
    // The definition is looked up from the text alone, which a change of language leaves as it is,
    // so it needs no refresh here.
    ShowLanguage();
}

void CExpressionDlg::OnTextChanged() {
    SetDlgItemText(IDC_DEFINITION, dictionary_.MeaningOf(text_->currentText().toStdString()));
}

void CExpressionDlg::OnItemPicked(int item) {
    if (item < 0 || item >= text_->count())
        return;
    text_->setEditText(text_->itemText(item));
    OnTextChanged();
}

bool CExpressionDlg::OnOK() {
    // Free text is accepted as typed, with no check that the dictionary has it.
    expressionText = text_->currentText().toStdString();
    return true;
}
