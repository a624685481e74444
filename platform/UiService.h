#pragma once
// Message boxes, simple prompts and file dialogs go through one service, so that model code can ask the
// user without knowing about widgets, and tests can answer instead of a person (ScriptedResponder).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Button sets and icons of a message box (combinable with |), and its answers.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_TYPEMASK = 0xF,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string folder;    // initial folder
    std::string fileName;  // initial file name
    std::string filter;    // "ZAZ files (*.zaz);;All files (*)"
    int filterIndex = 0;   // chosen filter on return
    bool multiple = false; // open several files
};

// A message box that the program lays out itself (a check box, button texts of its own).
struct CheckedBoxRequest {
    std::string text;
    std::string caption;
    std::string checkText;            // empty: no check box
    std::vector<std::string> buttons; // the texts shown, first to last
    unsigned flags = 0;               // button set, icon and default button as for MessageBox
};

class UiService {
public:
    virtual ~UiService() = default;
    // Answers a box of the program's own kind without a person: the result and the final check state
    // (0 clear, 1 ticked). The interactive service answers nullopt and the caller shows its own dialog.
    virtual std::optional<int> AnswerCheckedBox(const CheckedBoxRequest& request, int& checkState);
    // Returns one of the ID* answers.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // A line of text; nullopt when cancelled.
    virtual std::optional<std::string> PromptText(const std::string& prompt, const std::string& caption,
                                                  const std::string& initial) = 0;
    // Chosen paths; empty when cancelled. `request.filterIndex` is updated.
    virtual std::vector<std::string> FileDialog(FileDialogRequest& request) = 0;
    virtual std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initial) = 0;
    virtual void Beep() {}
};

// The service in use. Before the user interface installs its own, a quiet one answers every box with its
// default button and cancels every prompt, so headless code never blocks.
UiService& Ui();
// Installs `service` (not owned; null restores the quiet default).
void SetUiService(UiService* service);

// Convenience: MessageBox with the program's title as caption.
int ShowMessage(const std::string& text, unsigned flags = MB_OK);

// Answers prompts from a script and records what was asked. Thread-safe.
class ScriptedResponder : public UiService {
public:
    struct Shown {
        std::string text;
        std::string caption;
        unsigned flags = 0;
    };

    void QueueAnswer(int answer) { Push(answers_, answer); }
    void QueueText(std::optional<std::string> text) { Push(texts_, std::move(text)); }
    void QueueFiles(std::vector<std::string> files) { Push(files_, std::move(files)); }
    void QueueFolder(std::optional<std::string> folder) { Push(folders_, std::move(folder)); }
    // The check state the next box with a check box is left with (unqueued: left as it was shown).
    void QueueCheckState(int checkState) { Push(checkStates_, checkState); }

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<std::string> PromptText(const std::string& prompt, const std::string& caption,
                                          const std::string& initial) override;
    std::vector<std::string> FileDialog(FileDialogRequest& request) override;
    std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initial) override;
    // Recorded with the other boxes in Messages(); answered from the same queue of answers.
    std::optional<int> AnswerCheckedBox(const CheckedBoxRequest& request, int& checkState) override;

    std::vector<Shown> Messages() const;
    std::vector<CheckedBoxRequest> CheckedBoxes() const;
    std::vector<FileDialogRequest> FileRequests() const;
    void Clear();

    // The answer a message box gets when nothing is queued: its default button.
    static int DefaultAnswer(unsigned flags);

private:
    template <class Q, class V> void Push(Q& q, V&& v) {
        std::lock_guard lock(mutex_);
        q.push_back(std::forward<V>(v));
    }
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> texts_;
    std::deque<std::vector<std::string>> files_;
    std::deque<std::optional<std::string>> folders_;
    std::deque<int> checkStates_;
    std::vector<Shown> shown_;
    std::vector<CheckedBoxRequest> checkedBoxes_;
    std::vector<FileDialogRequest> fileRequests_;
};

} // namespace platform
