#pragma once
// The dialogs after a recognition: "System Report " (what the run found, and where to go next) and
// "Associate Image Files" (which page image belongs to which page of the score).
#include "platform/ui/Dialog.h"
#include "recognition/control/RecogReport.h"

#include <map>
#include <memory>

class IPropertiesOwner;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;
namespace images {
class CPreviewWnd;
}

namespace app {

class CSummaryAfterRecogDlg : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_DONT_SHOW = 1187,
        IDC_REPORT = 1190,
        IDC_ADVICE = 1191,
        IDC_IMAGE_EDITOR = 3,
        IDC_SUPER_SYSTEM = 4,
    };
    CSummaryAfterRecogDlg(const recognition::TRecogStatisticsFields& statistics, QWidget* parent = nullptr);
    // 1 "Open ZAZ file", 3 "Open &Image Editor" or 4 "Open Super &System"; 2 when the window was closed.
    int DoModal();
    void OnInitDialog();
    bool DontShowAgain() const { return IsDlgButtonChecked(IDC_DONT_SHOW) != 0; }
    std::string ReportText() const { return GetDlgItemText(IDC_REPORT); }

private:
    recognition::TRecogStatisticsFields statistics_;
};

class CAssociateDlg : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_LOAD = 1024,
        IDC_ASSOCIATE = 1025,
        IDC_PREVIEW_CHECK = 1040,
        IDC_PREVIEW = 1119,
        IDC_IMAGES = 1120,
        IDC_PAGES = 1121,
    };
    // `rows`: one per score page, filled and read back by the caller.
    CAssociateDlg(IPropertiesOwner* preferences, CImgList* rows, int partCount, QWidget* parent = nullptr);
    ~CAssociateDlg() override;
    int DoModal();
    void OnInitDialog();
    // Lists every page of each file (a PDF is converted to a TIFF beside it first); the entries added.
    int LoadFiles(const std::vector<std::string>& paths);
    void OnLoadImage();
    void OnAssociate();
    void OnOK();
    void UpdatePreview();

    QTreeWidget* Pages() const { return pages_; }
    QListWidget* Images() const { return images_; }
    std::string PageText(int line, int column) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IPropertiesOwner* preferences_;
    CImgList* rows_;
    int partCount_;
    QTreeWidget* pages_ = nullptr;
    QListWidget* images_ = nullptr;
    images::CPreviewWnd* preview_ = nullptr;
    std::map<const QListWidgetItem*, std::unique_ptr<CImgItem>> loaded_;
};

} // namespace app

namespace app {

class CBrevisto4Doc;

// "Unify Score" after a recognition, through the document's score view: the dialog, whose box decides (OK
// or Cancel) whether it runs after the next one, and on OK the unification of the current part as one undo
// step on the progress worker.
void RunUnifyScore(CBrevisto4Doc* doc);

// What follows a recognition once its score is shown (once per document): the System Report while the
// preference asks for it, the page images opened when the report asks for them, then Save As when the
// preference for it is on.
void RunPostRecognitionSteps(QWidget* parent, CBrevisto4Doc* doc);

} // namespace app
