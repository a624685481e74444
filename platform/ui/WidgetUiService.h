#pragma once
// The user-interface service of the running program: real message boxes and file dialogs, owned by the
// active window. Any thread may call it: the boxes are always made and shown on the interface thread, and a
// worker that asks waits for the answer.
#include "platform/UiService.h"

namespace platform {

class WidgetUiService : public UiService {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    std::optional<std::string> PromptText(const std::string& prompt, const std::string& caption,
                                          const std::string& initial) override;
    std::vector<std::string> FileDialog(FileDialogRequest& request) override;
    std::optional<std::string> BrowseFolder(const std::string& title, const std::string& initial) override;
    void Beep() override;

private:
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags);
    std::optional<std::string> ShowPrompt(const std::string& prompt, const std::string& caption,
                                          const std::string& initial);
    std::vector<std::string> ShowFileDialog(FileDialogRequest& request);
    std::optional<std::string> ShowFolderDialog(const std::string& title, const std::string& initial);
};

} // namespace platform
