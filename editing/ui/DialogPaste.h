#pragma once
// The paste options: merge with, insert before or after, or replace the bars at the barline, and whether
// to ask before each paste. Every choice goes into the clipboard's options as it is made, so it stays for
// later pastes even when the dialog is cancelled.
#include "platform/ui/Dialog.h"

class CMeasureClipboard;

class CDialogPaste : public platform::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDC_SHOW_DIALOG = 2041,
        IDC_BEFORE = 2042,
        IDC_AFTER = 2043,
        IDC_INSERT = 2044,
        IDC_MERGE = 2045,
        IDC_REPLACE = 2099,
    };

    CDialogPaste(CMeasureClipboard& clipboard, QWidget* parent = nullptr);

private:
    void OnInitDialog();
    void OnInsert();
    void OnMerge();
    void OnReplace();

    CMeasureClipboard& clipboard_;
};

// Makes the clipboard ask through this dialog before a barline paste.
void InstallPasteOptionsDialog();
