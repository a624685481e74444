/*
 * Routes every question to the user through one replaceable service pointer, falling back to a
 * built-in quiet service while none is installed. The quiet service and ScriptedResponder share
 * DefaultAnswer, so an unscripted box is answered alike in both. ScriptedResponder takes its
 * answers from queues in first-in, first-out order and logs each request before it answers, all
 * under one mutex.
 */
#include "platform/UiService.h"

#include "platform/StringTable.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {

// Answers with defaults and notes each box on stderr, so nothing said headless is lost.
class QuietUi : public UiService {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return ScriptedResponder::DefaultAnswer(flags);
    }
    std::optional<std::string> PromptText(const std::string&, const std::string&,
                                          const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> FileDialog(FileDialogRequest&) override { return {}; }
    std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    // Gives an answer rather than nullopt, so the caller has no dialog of its own to show. The
    // check state stays as the caller passed it.
    std::optional<int> AnswerCheckedBox(const CheckedBoxRequest& request, int&) override {
        std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
        return ScriptedResponder::DefaultAnswer(request.flags);
    }
};

QuietUi gQuiet;
// Atomic, so one thread may install a service while another asks for it. The pointer is not owned:
// the service must outlive its use, or be replaced by null first.
std::atomic<UiService*> gService{nullptr};

} // namespace

std::optional<int> UiService::AnswerCheckedBox(const CheckedBoxRequest&, int&) {
    return std::nullopt;
}

UiService& Ui() {
    UiService* s = gService.load();
    return s ? *s : gQuiet;
}

void SetUiService(UiService* service) {
    gService.store(service);
}

int ShowMessage(const std::string& text, unsigned flags) {
    return Ui().MessageBox(text, "Brevisto", flags);
}

// Picks the table by default button and the column by button set. MB_YESNOCANCEL with
// MB_DEFBUTTON2 is 0x103: the type is 3, and kSecond[3] is IDNO.
int ScriptedResponder::DefaultAnswer(unsigned flags) {
    static constexpr int kFirst[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static constexpr int kSecond[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    // Sets with fewer than three buttons repeat their last one here, so a default beyond the end
    // still gives a button the box has.
    static constexpr int kThird[] = {IDOK, IDCANCEL, IDIGNORE, IDCANCEL, IDNO, IDCANCEL};
    unsigned type = flags & MB_TYPEMASK;
    // The mask lets through values up to 15 while the tables hold six entries, so this test must
    // come before any indexing.
    if (type > MB_RETRYCANCEL)
        return IDOK;
    if (flags & MB_DEFBUTTON3)
        return kThird[type];
    if (flags & MB_DEFBUTTON2)
        return kSecond[type];
    return kFirst[type];
}

// Takes from the same queue as AnswerCheckedBox, so answers must be queued in the order in which
// both kinds of box appear. DefaultAnswer takes no lock, which matters because this mutex can't be
// locked twice by one thread.
int ScriptedResponder::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    std::lock_guard lock(mutex_);
    shown_.push_back({text, caption, flags});
    if (answers_.empty())
        return DefaultAnswer(flags);
    int a = answers_.front();
    answers_.pop_front();
    return a;
}

// A queued nullopt plays a cancelled prompt, just as an empty queue does. The initial text is
// neither returned nor recorded.
std::optional<std::string> ScriptedResponder::PromptText(const std::string& prompt,
                                                         const std::string& caption, const std::string&) {
    std::lock_guard lock(mutex_);
    shown_.push_back({prompt, caption, 0});
    if (texts_.empty())
        return std::nullopt;
    auto t = texts_.front();
    texts_.pop_front();
    return t;
}

// The request is recorded as it came in, in a list apart from Messages(). Its filterIndex is left
// unchanged.
std::vector<std::string> ScriptedResponder::FileDialog(FileDialogRequest& request) {
    std::lock_guard lock(mutex_);
    fileRequests_.push_back(request);
    if (files_.empty())
        return {};
    auto f = files_.front();
    files_.pop_front();
    return f;
}

std::optional<std::string> ScriptedResponder::BrowseFolder(const std::string& title, const std::string&) {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, {}, 0});
    if (folders_.empty())
        return std::nullopt;
    auto f = folders_.front();
    folders_.pop_front();
    return f;
}

std::optional<int> ScriptedResponder::AnswerCheckedBox(const CheckedBoxRequest& request, int& checkState) {
    std::lock_guard lock(mutex_);
    shown_.push_back({request.text, request.caption, request.flags});
    checkedBoxes_.push_back(request);
    // The state is taken from its own queue, independently of the answer, and even when the
    // request has no check text.
    if (!checkStates_.empty()) {
        checkState = checkStates_.front();
        checkStates_.pop_front();
    }
    if (answers_.empty())
        return DefaultAnswer(request.flags);
    int a = answers_.front();
    answers_.pop_front();
    return a;
}

std::vector<CheckedBoxRequest> ScriptedResponder::CheckedBoxes() const {
    std::lock_guard lock(mutex_);
    return checkedBoxes_;
}

// Returns a copy made under the lock, so the caller can go through it while other threads add
// boxes.
std::vector<ScriptedResponder::Shown> ScriptedResponder::Messages() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<FileDialogRequest> ScriptedResponder::FileRequests() const {
    std::lock_guard lock(mutex_);
    return fileRequests_;
}

// Drops unused answers as well as the records, so queue a new script after this call, not before.
void ScriptedResponder::Clear() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    texts_.clear();
    files_.clear();
    folders_.clear();
    checkStates_.clear();
    shown_.clear();
    checkedBoxes_.clear();
    fileRequests_.clear();
}

} // namespace platform
