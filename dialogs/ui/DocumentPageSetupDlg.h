#pragma once
// "Document Page Setup": how a score's pages follow one another (the document layout), the paper and
// orientation, and which page templates of the library serve the front, centre, left and right pages. The
// library is loaded when the dialog opens and saved on OK and Apply.
#include "platform/ui/Dialog.h"
#include "score/PageFormat.h"
#include "score/PageTemplateLibrary.h"

class QComboBox;
class QListWidget;

class CDialogDocumentPageSetup : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_LAYOUT = 2038,
        IDC_PAPER = 2036,
        IDC_ORIENTATION = 2055,
        IDC_FRONT = 2069,
        IDC_CENTRE = 2049,
        IDC_LEFT = 2070,
        IDC_RIGHT = 2073,
        IDC_FRONT_LABEL = 2067,
        IDC_CENTRE_LABEL = 2068,
        IDC_LEFT_LABEL = 2071,
        IDC_RIGHT_LABEL = 2072,
        IDC_LIBRARY = 2056,
        IDC_LIBRARY_GROUP = 2065,
        IDC_DOCUMENT_GROUP = 2066,
        IDC_LAYOUT_GROUP = 2063,
        IDC_PAPER_GROUP = 2064,
        IDC_ORIENTATION_GROUP = 2074,
        IDC_ADD = 2060,
        IDC_EDIT = 2061,
        IDC_REMOVE = 2062,
        IDC_UNIFY = 2012,
        IDC_APPLY_TO_ALL = 1158,
        IDC_MINIMIZE = 1159,
    };
    // What Apply closes the dialog with.
    static constexpr int kIdApply = 20900;

    explicit CDialogDocumentPageSetup(QWidget* parent = nullptr);

    // The block edited: the caller copies the part's page formats in before DoModal.
    CPageFormatList& Formats() { return formats_; }
    CPageTemplateLibrary& Library() { return library_; }
    void SetPartCount(int count) { partCount_ = count; }
    bool applyToAllParts = false;
    bool minimizeReformatting = true;

    // IDOK, kIdApply or IDCANCEL; after OK and Apply the library file has been written.
    int DoModal();
    void OnInitDialog();
    void OnLayoutChanged();
    void OnPaperOrOrientationChanged();
    void OnAdd();
    void OnEdit();
    void OnRemove();
    // OK and Apply: the controls into the block, the library saved, the check boxes taken.
    void OnOKOrApply();

    // The library file (null: the program's own); its folder is made when missing.
    void SetLibraryPath(std::string path) { libraryPath_ = std::move(path); }
    static bool LoadPageTemplates(CPageTemplateLibrary& library, const std::string& path);
    static bool SavePageTemplates(const CPageTemplateLibrary& library, const std::string& path);

    QComboBox* LayoutBox() const { return layout_; }
    QComboBox* PaperBox() const { return paper_; }
    QComboBox* OrientationBox() const { return orientation_; }
    QComboBox* PageBox(int slot) const;
    QListWidget* LibraryList() const { return list_; }

protected:
    // Runs the page template dialog on `format`; true for OK. Tests answer it themselves.
    virtual bool RunTemplateDialog(CPageFormat& format);

private:
    void BuildControls();
    void FillPaperAndOrientation();
    void ShowControlsForLayout();
    void FillLists();
    void UpdateEditRemove();
    void SelectSlots();
    int SelectedLayout() const;
    int SelectedPaper() const;
    int SelectedOrientation() const;
    // The library template whose label is `label`; null when there is none.
    CPageFormat* FindByLabel(const std::string& label);
    std::string Label(const CPageFormat& format) const;
    std::string LibraryPath() const;

    CPageFormatList formats_;
    CPageTemplateLibrary library_;
    int partCount_ = 1;
    bool metric_ = false;
    std::string libraryPath_;
    QComboBox* layout_ = nullptr;
    QComboBox* paper_ = nullptr;
    QComboBox* orientation_ = nullptr;
    QComboBox* front_ = nullptr;
    QComboBox* centre_ = nullptr;
    QComboBox* left_ = nullptr;
    QComboBox* right_ = nullptr;
    QListWidget* list_ = nullptr;
    int updating_ = 0;
};
