#pragma once
// The "Properties" dialog: one preference set of an owner shown as pages of controls chosen from a list.
// Nothing of the pages is drawn beforehand: the set's layout records describe every page, group box and
// control in pixels, and the dialog builds its windows from them each time it opens.
#include "platform/ui/Dialog.h"

#include <QLabel>
#include <functional>
#include <map>
#include <vector>

class CPropertyItem;
class CPropertySet;
class IPropertiesOwner;
class QButtonGroup;
class QGroupBox;
class QListWidget;
struct CPropertyControlDef;

namespace app {

class CDialogPropertiesManager;

// Special behaviour tied to controls of the program preference set: the units list converts the zoom
// calibration length, and the autosave rule enables the count fields it uses.
class CDPMExceptionalBehavior {
public:
    explicit CDPMExceptionalBehavior(CDialogPropertiesManager* dialog) : dialog_(dialog) {}
    virtual ~CDPMExceptionalBehavior() = default;
    void Evaluate(bool initial);
    void Record();

private:
    int CheckedRule() const;

    CDialogPropertiesManager* dialog_;
    int recordedUnits_ = -1;
    int recordedRule_ = -1;
};

class CDialogPropertiesManager : public platform::Dialog {
    Q_OBJECT
public:
    // Dialog control ids.
    enum : int {
        IDC_OK = 1,
        IDC_CANCEL = 2,
        IDC_APPLY = 3,
        IDC_RESTORE = 4,
        IDC_PAGES = 2039,
        IDC_TITLE = 2040
    };

    // `sendCommand` receives the command of a command item (the command target, or the main window).
    CDialogPropertiesManager(CPropertySet& set, std::function<void(unsigned)> sendCommand,
                             QWidget* parent = nullptr);
    ~CDialogPropertiesManager() override;

    // Builds every page's windows from the layout records and loads them from the working copies.
    void OnInitDialog();
    void ShowPage(int page);
    int CurrentPage() const { return currentPage_; }
    // A click on control `id`, as the dialog handles it.
    void OnClicked(int id);
    // An up-down control (id) moved by `delta`.
    void OnUpDown(int id, int delta);
    // Reads (save) or loads the bound controls; false when an entry was refused.
    bool DataExchange(bool save);
    bool ApplyChanges();
    void RepaintDisplays();

    // Runs after Apply when a score view is active (renumbering, relayout, refresh of its document).
    std::function<void()> afterApply;
    // Answers the refusal of an entry ("Please enter a number."); tests read what was said.
    QString lastRefusal;

    CPropertySet& Set() const { return set_; }

protected:
    void accept() override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CDPMExceptionalBehavior;
    struct PageWindows {
        std::vector<QWidget*> widgets;
    };

    QWidget* CreateControl(CPropertyItem& item, const CPropertyControlDef& def, const QPoint& origin);
    void DestroyControls();
    // Widens the pages (and the dialog) until every text fits; `pageLeft` is the pages' left edge.
    void FitPagesToTexts(int pageLeft);
    int ControlIdOf(QObject* sender) const;

    CPropertySet& set_;
    std::function<void(unsigned)> sendCommand_;
    QListWidget* pages_ = nullptr;
    QLabel* title_ = nullptr;
    std::map<int, PageWindows> pageWindows_;
    std::map<uint32_t, QButtonGroup*> radioGroups_;
    int currentPage_ = -1;
    CDPMExceptionalBehavior hook_;
    QFont controlFont_;
};

// Shows the owner's preference set modally; IDOK or IDCANCEL (IDCANCEL when the owner has no preferences).
// `commandTarget` receives the commands of command items; null sends them to the main window.
int ShowPropertiesDialog(IPropertiesOwner& owner, std::function<void(unsigned)> commandTarget);

} // namespace app
