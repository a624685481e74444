#pragma once
// The program's commands (their menu texts and pictures) and its menus, built in code.
#include "platform/CommandIds.h"
#include "platform/ui/MenuBuilder.h"
#include "services/ProgramPreferences.h"

#include <vector>

namespace platform {
class CommandTable;
}

namespace app {

// Command ids of the shell.
enum ShellCommand : unsigned {
    ID_FILE_NEW_ZAZ = platform::ids::ID_FILE_NEW,
    ID_NEW_MIDI = 32923,
    ID_MIDI_INPUT = 32913,
    ID_OPEN_FILE = 32914,
    ID_TASK_IMAGE_EDITOR = 63528,
    ID_TASK_RECENT_SCORE = 63529,
    ID_TASK_MIDI_TO_ZAZ = 63530,
    ID_PROGRAM_PREFERENCES = kCmdProgramPreferences,
    ID_PALETTES_RESET = 32877,
    ID_PALETTES_SHOW_ALL = 32897,
    ID_PALETTES_HIDE_ALL = 32898,
    ID_PALETTES_RECYCLE = 99,
    ID_RESET_TOOLS_AND_PALETTES = 32928,
    ID_PALETTE_FIRST = 16384,
    ID_PALETTE_LAST = 16390,
    ID_VIEW_NAVIGATOR = 32912,
    ID_VIEW_MAIN_TOOLBAR = platform::ids::ID_VIEW_TOOLBAR,
    ID_VIEW_ZAZ_TOOLBAR = 32838,
    ID_VIEW_TEXT_TOOLBAR = 32930,
    ID_VIEW_IMAGE_TOOLBAR = 32799,
    ID_VIEW_MINI_CONSOLE = 32935,
    ID_TRANSPORT_BEGIN = 1171,
    ID_TRANSPORT_STOP = 1172,
    ID_TRANSPORT_PLAY = 1173,
    ID_TRANSPORT_RECORD = 1174,
    ID_ECHO = 22452,
    ID_MIDI_DEVICES = 22433,
    ID_INSTRUMENT_SETTINGS = 22468,
    ID_SHOW_TASK_WINDOW = 32899,
    ID_UNDO_LIST = 34110,
    ID_REDO_LIST = 34111,
    ID_PRINT_PREVIEW = 34109,
    ID_RETURN_TO_MAIN_VIEW = 33199,
    ID_GOTO = 32876,
    ID_PAGE_SETUP = 32818,
    ID_IMAGE_INFORMATION = 32815,
};

// Menu resources: the main frame's own (no document) and one per document template.
enum MenuResource : unsigned {
    IDR_MAINFRAME = 128,
    IDR_ZAZTYPE = 129,
    IDR_IMAGETYPE = 130,
    IDR_MIDITYPE = 20753,
    // The score view's context menu.
    IDR_SCORE_CONTEXT = 22502
};

// Gives every command of the program its menu text, accelerator and picture.
void DefineCommands(platform::CommandTable& commands);
std::vector<platform::MenuItemDef> MenuFor(unsigned resourceId);

} // namespace app
