#pragma once
// Command ids with their handlers and enable/check updates. A command travels along a chain of targets
// (view, document, child frame, main frame, application); the first target with an entry for the id
// handles it. An update asks the same chain; a command nobody handles is shown disabled.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A list on a bar (a combo box) as the update of its command sees it. The selection is the user's choice
// that no update has taken up yet: -1 while there is none; SetCurSel shows an entry for the program and
// leaves no choice pending.
class ListControl {
public:
    virtual ~ListControl() = default;
    virtual int GetCurSel() const = 0;
    virtual void SetCurSel(int index) = 0;
    virtual int GetCount() const = 0;
    // The entry's text; empty outside 0..count-1.
    virtual std::string GetItemText(int index) const = 0;
};

// What an update handler says about one command.
class CmdUI {
public:
    explicit CmdUI(unsigned id) : id_(id) {}
    unsigned Id() const { return id_; }
    void Enable(bool on = true) { enabled_ = on; }
    // 0 clear, 1 checked (2, indeterminate, reads as checked).
    void SetCheck(int check = 1) { check_ = check; }
    void SetText(const std::string& text) { text_ = text; }
    // The control the update is for, when the command is a list on a bar; null for buttons and items.
    ListControl* Other() const { return other_; }
    void SetOther(ListControl* other) { other_ = other; }

    bool IsEnabled() const { return enabled_; }
    std::optional<int> Check() const { return check_; }
    const std::optional<std::string>& Text() const { return text_; }

private:
    unsigned id_;
    bool enabled_ = false;
    std::optional<int> check_;
    std::optional<std::string> text_;
    ListControl* other_ = nullptr;
};

class CommandTarget {
public:
    using Handler = std::function<void()>;
    using RangeHandler = std::function<void(unsigned id)>;
    using UpdateHandler = std::function<void(CmdUI&)>;

    virtual ~CommandTarget() = default;

    // Runs the command (update null) or its update; false when this target has no entry for the id.
    // A target with a handler but no update handler enables the command.
    virtual bool OnCmdMsg(unsigned id, CmdUI* update);
    bool HasHandler(unsigned id) const;

protected:
    void OnCommand(unsigned id, Handler handler);
    void OnCommandRange(unsigned first, unsigned last, RangeHandler handler);
    void OnUpdate(unsigned id, UpdateHandler handler);
    void OnUpdateRange(unsigned first, unsigned last, UpdateHandler handler);

private:
    struct Entry {
        unsigned first, last;
        RangeHandler run;
        UpdateHandler update;
    };
    std::vector<Entry> entries_;
};

// Runs `id` along `chain`; false when no target handled it.
bool RouteCommand(const std::vector<CommandTarget*>& chain, unsigned id);
// The enable/check/text state of `id` along `chain`.
CmdUI RouteUpdate(const std::vector<CommandTarget*>& chain, unsigned id, ListControl* other = nullptr);

} // namespace platform
