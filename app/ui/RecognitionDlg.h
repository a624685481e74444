#pragma once
// The recognition dialogs: "Recognition Options" (the options of the program settings 513 to 529) and
// "Begin Recognition" (the pages to recognise, in order, with a preview and the options), and the entry
// that runs one of them and returns the job list.
#include "platform/ui/Dialog.h"
#include "recognition/control/RecogList.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class IPropertiesOwner;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QDragEnterEvent;
class QDropEvent;
namespace images {
class CPreviewWnd;
}

namespace app {

class CRecogOpt : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_TEXT = 1041,
        IDC_TRIPLETS = 1043,
        IDC_ENDINGS = 1044,
        IDC_HYMNAL = 1046,
        IDC_PEDALS = 1048,
        IDC_BOWINGS = 1049,
        IDC_IMPLIED = 1050,
        IDC_LYRICS = 1051,
        IDC_HEAVY_BEAMS = 1053,
        IDC_CHORD_FRETS = 1054,
        IDC_OSSIAS = 1055,
        IDC_JOIN_VOICES = 1138,
        IDC_PART_LINKING = 1139,
        IDC_FRET_STRINGS = 1140,
        IDC_JOIN_VOICES_LABEL = 1171,
        IDC_PART_LINKING_LABEL = 1172,
        IDC_FRET_STRINGS_LABEL = 1173,
    };
    explicit CRecogOpt(IPropertiesOwner* settings, QWidget* parent = nullptr);

    int DoModal();
    // What exec() runs first; tests call it to script the dialog without a modal loop.
    virtual void OnInitDialog();
    void LoadOptions();
    void StoreOptions();
    // "&Implied" follows "Tri&plets"; the lyrics and chord-name boxes follow "&Text".
    void UpdateDependentControls();
    // OK and Cancel both keep the options.
    virtual void OnOK();
    virtual void OnCancel();

protected:
    // The option controls, laid out in `parent`.
    QWidget* BuildOptionControls(QWidget* parent);
    void ShowOptionControls(bool show);

    IPropertiesOwner* settings_;
    QWidget* options_ = nullptr;
    std::vector<int> optionIds_;
};

class CRecognitionDlg : public CRecogOpt {
    Q_OBJECT
public:
    enum : int {
        IDC_LIST = 1120,
        IDC_ADD = 1024,
        IDC_REMOVE = 1025,
        IDC_MOVE_UP = 1026,
        IDC_MOVE_DOWN = 1027,
        IDC_SAVE_AS = 1028,
        IDC_TABS = 1167,
        IDC_PREVIEW = 1088,
    };
    // Tabs.
    enum : int { kTabPreview = 0, kTabOptions = 1 };
    // `jobs` receives the group entry and the pages on OK. `pendingFile`: an image file to list at once.
    CRecognitionDlg(IPropertiesOwner* settings, CRecogList* jobs, std::string pendingFile,
                    QWidget* parent = nullptr);
    ~CRecognitionDlg() override;

    void OnInitDialog() override;
    // Lists every page of an image file (a PDF is converted to a TIFF beside it first); the number of
    // pages added, 0 with a warning for a file that cannot be recognised.
    int AddFile(const std::string& path);
    // The buttons read the keyboard as they are pressed: with Shift and Ctrl held, Add first asks for the
    // folder to start in, and Remove removes nothing but shows the next of its texts under the preview.
    void OnAddFiles();
    void OnAddFiles(bool shiftCtrl);
    void OnRemove();
    void OnRemove(bool shiftCtrl);
    void OnMoveUp();
    void OnMoveDown();
    void OnSaveAs();
    void OnOK() override;
    void OnCancel() override;
    void SelectTab(int tab);
    void UpdateButtons();
    void UpdatePreview();

    QListWidget* List() const { return list_; }
    int EntryCount() const;
    std::string EntryText(int i) const;
    // The selected rows, top first, at most 128.
    std::vector<int> SelectedRows() const;
    void SelectRows(const std::vector<int>& rows);
    images::CPreviewWnd* Preview() const { return preview_; }
    // The information text under the preview.
    std::string InfoText() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CRecogItem* ItemOf(const QListWidgetItem* entry) const;
    QListWidgetItem* InsertSorted(const std::string& text, std::unique_ptr<CRecogItem> item);
    void SwapRows(int a, int b);

    CRecogList* jobs_;
    std::string pendingFile_;
    QListWidget* list_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    images::CPreviewWnd* preview_ = nullptr;
    QLabel* info_ = nullptr;
    unsigned nextInfoText_ = 0; // the string id the next Shift+Ctrl Remove shows; 0 the first
    std::map<const QListWidgetItem*, std::unique_ptr<CRecogItem>> items_;
};

// Runs the dialogs: with a freshly scanned file (`scannedFile`, cleared here) only the options over its
// pages, else "Begin Recognition" (listing `imageFile` when not empty). The pages are measured before the
// list is returned; null when the user cancelled.
std::unique_ptr<CRecogList> RunRecognitionDialogs(IPropertiesOwner* settings, std::string& scannedFile,
                                                  const std::string& imageFile, QWidget* parent);

} // namespace app
