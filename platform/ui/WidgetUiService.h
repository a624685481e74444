#pragma once
// The user-interface service of the running program: real message boxes and file dialogs, owned by the
// active window.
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
};

} // namespace platform
