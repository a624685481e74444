#pragma once
// The program's own tool-bar, menu and status-bar pictures, drawn in code so that they stay consistent
// and sharp at any size.
#include <QIcon>

namespace app {

// The picture of a tool-bar button by its command id; an empty icon for ids without one.
QIcon ToolIcon(unsigned commandId);
// Status-bar icon pane `pane` (0 to 4) in `state` (0 normal, 1 hot, 2 current, 3 disabled), 30 by 20.
QPixmap StatusPaneIcon(int pane, int state);
// The voice-mode button: one picture with the mode flag set, another without.
QIcon VoiceModeIcon(bool modeFlag);
// The voice-colour button for voice 1 to 4.
QIcon VoiceColorIcon(int voice);
// The program's own window icon.
QIcon ProgramIcon();

} // namespace app
