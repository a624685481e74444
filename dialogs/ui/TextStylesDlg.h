#pragma once
// The text styles of a score: a dialog over a copy of the score's table (new style, font and colour,
// removal, the style library), the name of a new style, the library's chooser, and the command that
// applies the result to the score as one undo step.
#include "dialogs/ui/ScoreDialog.h"
#include "score/ETextStyleMgr.h"

#include <functional>
#include <vector>

class COperationRecorder;
class CScore;
class QListWidget;

// The font and colour of a style, chosen by the user; false for Cancel. Tests answer in place of the
// system's font dialog.
using TextStyleFontChooser = std::function<bool(tagETextStyle& style)>;
void SetTextStyleFontChooser(TextStyleFontChooser chooser);

class CTextStylesNewDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_NAME = 1152 };
    explicit CTextStylesNewDlg(QWidget* parent = nullptr);
    std::string name;
    bool OnOK() override;
};

// "Text Style Library": the library's styles, some chosen for the score, some removed from the library.
class CTextStylesLibDialog : public CScoreDialog {
    Q_OBJECT
public:
    enum : int { IDC_LIST = 2034, IDC_REMOVE = 2012 };
    CTextStylesLibDialog(CETextStyleMgr& library, QWidget* parent = nullptr);
    CETextStyleMgr chosen;
    CETextStyleMgr removed;
    void OnInitDialog() override;
    bool OnOK() override;
    void OnRemove();
    // Cancel puts the removed styles back at the library's end.
    void OnCancel();
    QListWidget* List() const { return list_; }

private:
    void Fill();
    bool IsSelected(const std::string& name) const;
    CETextStyleMgr& library_;
    QListWidget* list_;
};

class CTextStylesDlg : public CScoreDialog {
    Q_OBJECT
public:
    enum : int {
        IDC_NEW = 1024,
        IDC_FONT = 1025,
        IDC_REMOVE = 1026,
        IDC_PREVIEW = 1076,
        IDC_LIST = 1120,
        IDC_ADD_TO_LIBRARY = 2012,
        IDC_IMPORT = 2016,
    };
    static constexpr unsigned kIdsStandardStyle = 34000;
    static constexpr unsigned kIdsRemoveStyle = 34001;
    static constexpr unsigned kIdsStyleExistsCaption = 63061;
    static constexpr unsigned kIdsStyleExists = 63062;
    static constexpr unsigned kIdsStyleAdded = 63063;
    // Over a copy of `target`, which only OK writes.
    CTextStylesDlg(CETextStyleMgr& target, std::string sampleText, QWidget* parent = nullptr);

    int current = 0;
    bool locked = false;
    // The caller's indexes of the removed styles, in the order of removal.
    std::vector<int> removedStyles;

    void OnInitDialog() override;
    bool OnOK() override;
    void OnSelect(int row);
    void OnNewStyle();
    void OnChangeFont();
    void OnRemove();
    void OnAddToLibrary();
    void OnImport();
    const CETextStyleMgr& Working() const { return working_; }
    QListWidget* List() const { return list_; }

private:
    void AddItem(int index);
    void SelectIndex(int index);
    void Redraw();

    CETextStyleMgr& target_;
    CETextStyleMgr working_;
    std::vector<int> origin_;
    int lastInherited_ = -1;
    std::string sample_;
    QListWidget* list_;
    class CStylePreview* preview_;
};

// Runs the dialog over the score's styles; on OK one undo step "Change text styles" replaces the table,
// moves the texts of removed styles to style 0 and gives the selected texts the chosen style. The style
// chosen, or -1 after Cancel.
int RunTextStylesCommand(CScore& score, COperationRecorder& recorder, int preselected, bool locked,
                         QWidget* parent = nullptr);
