/*
 * Supplies the program's command texts and its menus, joined by command number alone.
 * DefineCommands enters text, icon and, for a few commands, a tip into the command table. MenuFor
 * puts together the menus for one window kind from small builders, each returning a new menu by
 * value. Where a window needs extra items, MenuFor inserts them into its own copy of a shared
 * menu, finding the place by command number, so the builders' contents and those insertions depend
 * on each other.
 */
#include "app/ui/AppMenus.h"

#include "app/ui/ToolIcons.h"
#include "platform/CommandIds.h"
#include "platform/ui/CommandTable.h"

#include <algorithm>

namespace app {

namespace ids = platform::ids;
using platform::MenuItemDef;

namespace {

// One row per command. In the text an ampersand marks the letter that picks the item, a double one
// stands for a real ampersand, and a tab parts the name from its accelerator.
struct CommandText {
    unsigned id;
    const char* text;
};

// Menu texts with their accelerators; tool-bar buttons show the same text as their tip.
constexpr CommandText kCommands[] = {
    {ID_FILE_NEW_ZAZ, "New &ZAZ...\tCtrl+N"},
    {ids::ID_FILE_OPEN, "&Open...\tCtrl+O"},
    {ids::ID_FILE_CLOSE, "&Close"},
    {ids::ID_FILE_SAVE, "&Save\tCtrl+S"},
    {ids::ID_FILE_SAVE_AS, "Save &As..."},
    {ids::ID_FILE_PRINT, "&Print...\tCtrl+P"},
    {ids::ID_FILE_PRINT_SETUP, "P&rint Setup..."},
    {ids::ID_APP_EXIT, "E&xit"},
    {ids::ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
    {ids::ID_EDIT_REDO, "&Redo\tCtrl+Y"},
    {ids::ID_EDIT_CUT, "Cu&t\tCtrl+X"},
    {ids::ID_EDIT_COPY, "&Copy\tCtrl+C"},
    {ids::ID_EDIT_PASTE, "&Paste\tCtrl+V"},
    {ids::ID_WINDOW_CASCADE, "&Cascade"},
    {ids::ID_WINDOW_TILE_HORZ, "&Tile"},
    {ids::ID_WINDOW_ARRANGE, "&Arrange Icons"},
    {ids::ID_VIEW_STATUS_BAR, "&Status Bar"},
    {ids::ID_APP_ABOUT, "&About Brevisto..."},
    {ID_NEW_MIDI, "New &MIDI"},
    {ID_MIDI_INPUT, "MIDI &Input"},
    {ID_OPEN_FILE, "Open File"},
    {ID_PROGRAM_PREFERENCES, "Program &Preferences..."},
    {ID_PALETTES_RESET, "R&eset"},
    {ID_PALETTES_SHOW_ALL, "Sh&ow All"},
    {ID_PALETTES_HIDE_ALL, "&Hide All"},
    {ID_PALETTES_RECYCLE, "Rec&ycle"},
    {ID_RESET_TOOLS_AND_PALETTES, "Reset &Tools and Palettes\tF1"},
    {32951, "&None"},
    {32952, "&Brace"},
    {32953, "&Grand Staff"},
    {16384, "&Notes\tF2"},
    {16385, "&Barlines && Repeats\tF5"},
    {16386, "&Clefs and signatures\tF4"},
    {16387, "&Articulations\tF3"},
    {16388, "&Dynamics\tF8"},
    {16389, "&Tempo\tF6"},
    {16390, "Text and Too&ls\tF7"},
    {ID_VIEW_NAVIGATOR, "&Navigator"},
    {ID_VIEW_MAIN_TOOLBAR, "&Main Toolbar"},
    {ID_VIEW_ZAZ_TOOLBAR, "Bre&visto Toolbar"},
    {ID_VIEW_TEXT_TOOLBAR, "&Text and Controllers Toolbar"},
    {ID_VIEW_IMAGE_TOOLBAR, "&Image Toolbar"},
    {ID_VIEW_MINI_CONSOLE, "&Mini Console..."},
    {ID_MIDI_DEVICES, "Midi &Devices..."},
    {ID_INSTRUMENT_SETTINGS, "&Instrument Settings..."},
    {ID_ECHO, "&Echo"},
    {ID_SHOW_TASK_WINDOW, "Show Task Window\tCtrl+W"},
    {ID_TRANSPORT_BEGIN, "Jump to the beginning"},
    {ID_TRANSPORT_STOP, "Stop playing"},
    {ID_TRANSPORT_PLAY, "Play/Pause playing"},
    {ID_TRANSPORT_RECORD, "Record"},
    {ID_GOTO, "&Go To...\tCtrl+G"},
    {ID_PAGE_SETUP, "&Page Setup..."},
    {ID_IMAGE_INFORMATION, "Image &Information..."},
    {ID_PRINT_PREVIEW, "Print Pre&view"},
    {ID_RETURN_TO_MAIN_VIEW, "Return to Main View"},
    // Tool-bar buttons whose commands belong to the document windows.
    {32867, "&Acquire..."},
    {32863, "&Recognize..."},
    {32853, "Unify Signatures"},
    {375, "Zoom"},
    {32807, "Previous Page"},
    {32808, "Next Page"},
    {33207, "Hand"},
    {33186, "&Properties"},
    {32855, "Select"},
    {32834, "Insert"},
    {32836, "Delete by Group"},
    {33189, "Voice mode"},
    {32839, "Voice colour"},
    {32851, "&Transpose\tCtrl+T"},
    {63505, "Auto-Spacing"},
    {63506, "Auto-Beaming"},
    {33174, "Automatic Drum Track"},
    {32789, "Dr&um Set..."},
    {33212, "Text Styles..."},
    {149, "&Guitar Chord Library..."},
    {32872, "Console...\tCtrl+9"},
    {16531, "Guitar chord"},
    {32988, "Velocity"},
    {32989, "Tempo"},
    {32805, "Crop"},
    {374, "Deskew"},
    {371, "Selection"},
    {32771, "Invert"},
    {365, "Delete Page"},
    {373, "Brush"},
    {372, "Line"},
    {33194, "Line Width"},
    {33173, "Black / White Toggle"},
    {142, "Rotate left"},
    {143, "Rotate right"},
    {34107, "Convert to B/W"},
    {ID_UNDO_LIST, "Undo history"},
    // The image document's menus.
    {141, "&Any..."},
    {32798, "&Black"},
    {32802, "&White"},
    {32801, "&Opaque"},
    {32797, "&Transparent"},
    {32815, "Image &Information..."},
    {57632, "&Delete\tDel"},
    {57642, "Select &All\tCtrl+A"},
    {22457, "Paste &Special..."},
    {22460, "Delete &Track"},
    {22465, "&Velocities and Durations..."},
    {34106, "Save as PDF"},
    {59710, "Move Page &Up"},
    {59711, "Move Page &Down"},
    {59717, "Fit to Window"},
    {285, "Zoom &Normal"},
    {286, "Zoom &50%"},
    {287, "Zoom &25%"},
    {288, "&Show"},
    {40270, "8%"},
    {40271, "10%"},
    {40272, "12%"},
    {40273, "14%"},
    {40274, "16%"},
    {40275, "20%"},
    {40276, "25%"},
    {40277, "33%"},
    {40278, "50%"},
    {40279, "100%"},
    {40280, "200%"},
    {40281, "400%"},
    {40282, "800%"},
    {40283, "1600%"},
    {40284, "Fit page width"},
    {40285, "Fit page height"},
    {32868, "&Select Scanner..."},
    {32949, "&Brevisto's"},
    {32950, "&Your Scanner's"},
    {ID_REDO_LIST, "Redo history"},
    // The score document's transport and recording options.
    {32869, "Play-Pause\t(Spacebar)"},
    {32922, "Play-Pause\tSpace"},
    {32870, "Stop"},
    {32871, "Rewind\tComma (,)"},
    {32881, "Set Play &Range..."},
    {32890, "Convert MIDI to &ZAZ..."},
    {32794, "S&wing"},
    {32883, "Record Virtual Drum Kit"},
    {33176, "Record New Track"},
    {22459, "Step Time Recording"},
    {22450, "External timer"},
    {22451, "Synchro start"},
    {22453, "Metronome"},
    {22474, "Metronome Settings..."},
    {33133, "Open Overview"},
    {33134, "Open Karaoke View"},
    {33131, "Open Piano Roll View"},
    {33132, "Open Event List View"},
    {22411, "New View\tCtrl+I"},
    {32889, "Default &Tempo..."},
    {32816, "&Instrument Templates...\tCtrl+F"},
    // The score view's commands.
    {35025, "Line/Staff Spacing"},
    {32819, "&System Manager...\tCtrl+M"},
    {906, "Add empty pages..."},
    {32947, "&Format Score"},
    {32888, "Score &Header..."},
    {32827, "Insert &Above"},
    {32830, "Insert &Below"},
    {32833, "&Remove"},
    {32828, "Insert part above current"},
    {32829, "Insert part below current"},
    {33213, "Insert Above"},
    {33214, "Insert Below"},
    {33215, "Remove"},
    {32814, "&Associate Image Files..."},
    {32957, "Nudge mode"},
    {33159, "Hidden Symbols Mode"},
    {904, "Horizontal"},
    {905, "Vertical"},
    {903, "Facing"},
    {902, "Long View"},
    {32918, "Show active staff"},
    {32960, "Show Error Measures"},
    {63539, "Part Names and &Abbreviations"},
    {63540, "Part &Names Only"},
    {63541, "Part N&umbers"},
    {63542, "Do N&ot Show"},
    {32770, "Play as written"},
    {115, "Black Voices"},
    {116, "Color by Voice"},
    {117, "Color by Part"},
    {32776, "&Beam Notes\tB"},
    {32837, "&Flip Stem\tS"},
    {32936, "Split Voices\tH"},
    {32901, "&Vertical Alignment\tY"},
    {63502, "&Swap Stems\tL"},
    {63547, "Change Half-beam Direction\tF"},
    {32900, "&Delete Selected Articulations\tG"},
    {32892, "Defa&ult Voices\tCtrl+U"},
};

// Commands of every MIDI view, whose tool-bar tips are shorter than their menu texts.
struct TippedCommand {
    unsigned id;
    const char* text;
    const char* tip;
};
// Kept apart from kCommands because these rows hand Define a fourth argument, the tip. The
// commands themselves sit in the "MIDI Views" submenu that PlayMenu builds.
constexpr TippedCommand kMidiViewCommands[] = {
    {22458, "Select by time range and tracks", "Select"},
    {32924, "Turn on/off shuttle", "Toggle shuttle"},
    {22400, "If checked then all views show the same time range", ""},
};

// Carries the number and no text, so a command put into a menu also needs its row in one of the
// tables above, unless its text is supplied elsewhere, as for the recent files.
MenuItemDef Cmd(unsigned id) {
    return MenuItemDef::Command(id);
}
MenuItemDef Sep() {
    return MenuItemDef::Separator();
}

// Four slots with consecutive numbers from ID_FILE_MRU_FILE1 on. kCommands has no rows for them.
std::vector<MenuItemDef> RecentFiles() {
    return {Cmd(ids::ID_FILE_MRU_FILE1), Cmd(ids::ID_FILE_MRU_FILE1 + 1), Cmd(ids::ID_FILE_MRU_FILE1 + 2),
            Cmd(ids::ID_FILE_MRU_FILE1 + 3)};
}

// The place of the command `id` among a menu's items.
std::vector<MenuItemDef>::iterator FindItem(MenuItemDef& menu, unsigned id) {
    // Looks at the menu's direct items and not inside its submenus. A missing command gives end(),
    // which must be neither stepped past nor dereferenced, so callers that add 1 rely on the
    // command being there. The iterator does not outlive the next insertion into the same menu.
    return std::find_if(menu.children.begin(), menu.children.end(),
                        [id](const MenuItemDef& item) { return item.id == id; });
}

// Both forms share the opening commands and everything from Print Setup on. With a document,
// Close, the save commands and Print come in between; without one, a single separator does.
// MenuFor looks up Print in the document form to place further items, so Print has to stay a
// direct item of it.
MenuItemDef FileMenu(bool document) {
    std::vector<MenuItemDef> items = {Cmd(ID_FILE_NEW_ZAZ), Cmd(ids::ID_FILE_OPEN), Cmd(ids::ID_ACQUIRE),
                                      Cmd(ids::ID_RECOGNIZE), Cmd(32868)};
    if (document) {
        items.push_back(Cmd(ids::ID_FILE_CLOSE));
        items.push_back(Sep());
        items.push_back(Cmd(ids::ID_FILE_SAVE));
        items.push_back(Cmd(ids::ID_FILE_SAVE_AS));
        items.push_back(Sep());
        items.push_back(Cmd(ids::ID_FILE_PRINT));
    } else {
        items.push_back(Sep());
    }
    items.push_back(Cmd(ids::ID_FILE_PRINT_SETUP));
    items.push_back(Sep());
    for (const MenuItemDef& r : RecentFiles())
        items.push_back(r);
    items.push_back(Sep());
    items.push_back(Cmd(ids::ID_APP_EXIT));
    return MenuItemDef::Popup("&File", items);
}

// In order: next and previous page, delete page, move page up and down; then invert, the rotations
// by any angle, left and right, black-and-white conversion and crop; last the image information.
MenuItemDef ImageMenu() {
    return MenuItemDef::Popup("&Image",
                              {Cmd(32808), Cmd(32807), Cmd(365), Cmd(59710), Cmd(59711), Sep(), Cmd(32771),
                               MenuItemDef::Popup("&Rotate", {Cmd(141), Cmd(142), Cmd(143)}), Cmd(34107),
                               Cmd(32805), Sep(), Cmd(32815)});
}

// Three groups: selection, line, brush and deskew; then black or white; then opaque or
// transparent.
MenuItemDef ImageToolsMenu() {
    return MenuItemDef::Popup("&Tools", {Cmd(371), Cmd(372), Cmd(373), Cmd(374), Sep(), Cmd(32798),
                                         Cmd(32802), Sep(), Cmd(32801), Cmd(32797)});
}

MenuItemDef ImageZoomMenu() {
    std::vector<MenuItemDef> items;
    // Relies on the numbers being consecutive and in display order: 40270 to 40283 are the 14
    // magnifications from 8% to 1600%, and 40284 and 40285 fit the page's width and height. A
    // number without a row in kCommands inside this range would become an item without a text from
    // there.
    for (unsigned id = 40270; id <= 40285; ++id)
        items.push_back(Cmd(id));
    items.push_back(Sep());
    items.push_back(Cmd(59717));
    return MenuItemDef::Popup("&Zoom", items);
}

// The score's zoom menu stops at 400 %; the Scan View window has its own magnifications.
MenuItemDef ScoreZoomMenu() {
    std::vector<MenuItemDef> items;
    // Stops at 40281, which is 400%, so 800% and 1600% (40282 and 40283) stay out. The two fitting
    // commands lie behind that gap and are therefore added singly below, where ImageZoomMenu gets
    // them from its loop.
    for (unsigned id = 40270; id <= 40281; ++id)
        items.push_back(Cmd(id));
    items.push_back(Sep());
    items.push_back(Cmd(40284));
    items.push_back(Cmd(40285));
    items.push_back(Sep());
    items.push_back(Cmd(32807));
    items.push_back(Cmd(32808));
    items.push_back(Sep());
    items.push_back(MenuItemDef::Popup("Scan View window", {Cmd(288), Sep(), Cmd(285), Cmd(286), Cmd(287)}));
    return MenuItemDef::Popup("&Zoom", items);
}

// The common base for the score, MIDI and image windows. Bracketing is its last item, so anything
// appended by a caller lands below that submenu; items that belong with the clipboard commands
// have to be inserted after Paste instead.
MenuItemDef EditMenu() {
    return MenuItemDef::Popup("&Edit",
                              {Cmd(ids::ID_EDIT_UNDO), Cmd(ids::ID_EDIT_REDO), Sep(), Cmd(ids::ID_EDIT_CUT),
                               Cmd(ids::ID_EDIT_COPY), Cmd(ids::ID_EDIT_PASTE), Sep(),
                               MenuItemDef::Popup("Bracketing", {Cmd(32951), Cmd(32952), Cmd(32953)})});
}

MenuItemDef ViewMenu() {
    MenuItemDef toolbars = MenuItemDef::Popup(
        "&Toolbars", {Cmd(ID_VIEW_NAVIGATOR), Cmd(ID_VIEW_MAIN_TOOLBAR), Cmd(ID_VIEW_ZAZ_TOOLBAR),
                      Cmd(ID_VIEW_TEXT_TOOLBAR), Cmd(ID_VIEW_IMAGE_TOOLBAR), Cmd(ID_VIEW_MINI_CONSOLE)});
    std::vector<MenuItemDef> palettes;
    // Takes each number from the first palette to the last, both included, so the palettes'
    // numbers must have no gaps. The order of the numbers is the order in the menu.
    for (unsigned id = ID_PALETTE_FIRST; id <= ID_PALETTE_LAST; ++id)
        palettes.push_back(Cmd(id));
    palettes.push_back(Sep());
    palettes.push_back(Cmd(ID_PALETTES_SHOW_ALL));
    palettes.push_back(Cmd(ID_PALETTES_HIDE_ALL));
    palettes.push_back(Cmd(ID_PALETTES_RESET));
    palettes.push_back(Cmd(ID_PALETTES_RECYCLE));
    return MenuItemDef::Popup("&View",
                              {toolbars, Cmd(ids::ID_VIEW_STATUS_BAR), Sep(),
                               MenuItemDef::Popup("&Palettes", palettes), Cmd(ID_RESET_TOOLS_AND_PALETTES)});
}

// Shared by the main frame, score and MIDI menus; the image window goes without it.
MenuItemDef MidiMenu() {
    return MenuItemDef::Popup("&MIDI", {Cmd(ID_NEW_MIDI), Cmd(ID_MIDI_INPUT), Sep(), Cmd(ID_MIDI_DEVICES),
                                        Cmd(ID_INSTRUMENT_SETTINGS), Cmd(ID_ECHO)});
}

// The document's transport, recording and playback settings.
MenuItemDef PlayMenu() {
    // First play, stop and rewind, then play range, console and swing. "Recording" holds the drum
    // kit, new track and step time choices above the timer, synchro start and metronome ones.
    // "MIDI Views" opens the overview, karaoke, piano roll and event list, and ends with the three
    // commands of kMidiViewCommands. Of the two commands named Play-Pause the menu uses 32869;
    // 32922, whose text names the Space key, is in none of these menus.
    return MenuItemDef::Popup(
        "&Play", {Cmd(32869), Cmd(32870), Cmd(32871), Sep(), Cmd(32881), Cmd(32872), Cmd(32794), Sep(),
                  MenuItemDef::Popup("Re&cording", {Cmd(32883), Cmd(33176), Cmd(22459), Sep(), Cmd(22450),
                                                    Cmd(22451), Cmd(22453), Cmd(22474)}),
                  MenuItemDef::Popup("MIDI &Views", {Cmd(33133), Cmd(33134), Cmd(33131), Cmd(33132),
                                                     Cmd(22411), Sep(), Cmd(22458), Cmd(32924), Cmd(22400)}),
                  Sep(), Cmd(32889), Cmd(32816), Cmd(32890)});
}

// The submenu chooses between the program's own scan dialog and the one of the scanner, 32949 and
// 32950.
MenuItemDef OptionsMenu() {
    return MenuItemDef::Popup("&Options", {Cmd(ID_PROGRAM_PREFERENCES), Sep(),
                                           MenuItemDef::Popup("&Scan Dialog", {Cmd(32949), Cmd(32950)})});
}

// Part of the three document windows' menus; the main frame's own set has no Window menu.
MenuItemDef WindowMenu() {
    return MenuItemDef::Popup(
        "&Window", {Cmd(ids::ID_WINDOW_CASCADE), Cmd(ids::ID_WINDOW_TILE_HORZ), Cmd(ids::ID_WINDOW_ARRANGE)});
}

MenuItemDef HelpMenu() {
    return MenuItemDef::Popup("&Help", {Cmd(ID_SHOW_TASK_WINDOW), Sep(), Cmd(ids::ID_APP_ABOUT)});
}

// The score window's modes, page arrangements, display switches and the edits of the selection.
MenuItemDef ScoreMenu() {
    // The groups follow the separators. First come the modes, from insert, delete and select to
    // the hand; then auto-beaming, auto-spacing and hidden symbols; then the edits, from beaming
    // notes to unifying signatures; then the display, with submenus for page arrangement, part
    // names and voice colours; and last the dialogs, from page setup to image information. The
    // numbers are not in ascending order, for example 904, 905, 903, 902 under "Pages", so unlike
    // the zoom levels they cannot be produced by a loop.
    return MenuItemDef::Popup(
        "&Score", {Cmd(32834),
                   Cmd(32836),
                   Cmd(32855),
                   Cmd(375),
                   Cmd(32957),
                   Cmd(33186),
                   Cmd(33207),
                   Sep(),
                   Cmd(63506),
                   Cmd(63505),
                   Cmd(33159),
                   Sep(),
                   Cmd(32776),
                   Cmd(32837),
                   Cmd(32936),
                   Cmd(32901),
                   Cmd(63502),
                   Cmd(63547),
                   Cmd(32900),
                   Cmd(32892),
                   Cmd(32853),
                   Sep(),
                   MenuItemDef::Popup("&Pages", {Cmd(904), Cmd(905), Cmd(903), Cmd(902)}),
                   MenuItemDef::Popup("Part &Names", {Cmd(63539), Cmd(63540), Cmd(63541), Cmd(63542)}),
                   MenuItemDef::Popup("&Voices", {Cmd(115), Cmd(116), Cmd(117)}),
                   Cmd(32918),
                   Cmd(32960),
                   Cmd(32770),
                   Sep(),
                   Cmd(ID_PAGE_SETUP),
                   Cmd(32947),
                   Cmd(32888),
                   Cmd(ID_GOTO),
                   Cmd(32851),
                   Cmd(32814),
                   Cmd(32789),
                   Cmd(33212),
                   Cmd(149),
                   Cmd(ID_IMAGE_INFORMATION)});
}

} // namespace

// Goes through both tables completely, so a new row needs no change here. The icon is looked up by
// the same number as the text, also for commands that appear in menus alone.
void DefineCommands(platform::CommandTable& commands) {
    for (const CommandText& c : kCommands)
        commands.Define(c.id, c.text, ToolIcon(c.id));
    for (const TippedCommand& c : kMidiViewCommands)
        commands.Define(c.id, c.text, ToolIcon(c.id), c.tip);
}

// Builds the menus anew on each call and hands them over by value, so a caller may change its
// result without touching another window's. The order of the list is the order of the menus.
std::vector<MenuItemDef> MenuFor(unsigned resourceId) {
    switch (resourceId) {
    case IDR_MAINFRAME:
        // No document is open in this set, so it has the short File menu and neither an Edit nor a
        // Window menu.
        return {FileMenu(false), ViewMenu(), MidiMenu(), OptionsMenu(), HelpMenu()};
    case IDR_ZAZTYPE: {
        MenuItemDef file = FileMenu(true);
        // Print Preview and Save as PDF follow Print...
        const auto print = FindItem(file, ids::ID_FILE_PRINT) + 1;
        // The insertion may move the items in memory and leaves the iterator `print` invalid,
        // which is why the next line searches again and does not count on from it. The outcome is
        // Print, Print Preview, Save as PDF, Print Setup.
        file.children.insert(print, Cmd(ID_PRINT_PREVIEW));
        file.children.insert(FindItem(file, ID_PRINT_PREVIEW) + 1, Cmd(34106));
        return {file,       EditMenu(), ScoreZoomMenu(), ScoreMenu(),  ViewMenu(),
                PlayMenu(), MidiMenu(), OptionsMenu(),   WindowMenu(), HelpMenu()};
    }
    case IDR_MIDITYPE: {
        // The overview's own edits follow the clipboard commands.
        MenuItemDef edit = EditMenu();
        const auto afterPaste = FindItem(edit, ids::ID_EDIT_PASTE) + 1;
        // No separator is needed at the front, since Paste Special continues the clipboard group,
        // nor a second one at the end, since the one EditMenu puts after Paste now follows the
        // velocities command. The result reads Paste, Paste Special, Delete, Select All,
        // separator, Delete Track, Velocities and Durations, separator, Bracketing.
        edit.children.insert(afterPaste, {Cmd(22457), Cmd(57632), Cmd(57642), Sep(), Cmd(22460), Cmd(22465)});
        return {FileMenu(true), edit,          ViewMenu(),   PlayMenu(),
                MidiMenu(),     OptionsMenu(), WindowMenu(), HelpMenu()};
    }
    // A single popup with an empty title wraps the items, so the list has one element and the
    // commands are its children. The bracketing commands are the same three as in the Edit menu;
    // "System" and "Ossia" each offer insert above, insert below and remove, under separate
    // numbers.
    case IDR_SCORE_CONTEXT:
        return {MenuItemDef::Popup(
            "",
            {Cmd(35025), MenuItemDef::Popup("&Bracketing", {Cmd(32951), Cmd(32952), Cmd(32953)}), Cmd(32819),
             Sep(), Cmd(906), MenuItemDef::Popup("System", {Cmd(32827), Cmd(32830), Cmd(32833)}),
             MenuItemDef::Popup("Ossia", {Cmd(33213), Cmd(33214), Cmd(33215)}), Sep(), Cmd(ID_GOTO)})};
    case IDR_IMAGETYPE: {
        MenuItemDef edit = EditMenu();
        // Appended, so Delete and Select All stand below the Bracketing submenu here, while the
        // MIDI window has them right after the clipboard commands.
        edit.children.push_back(Cmd(57632));
        edit.children.push_back(Cmd(57642));
        MenuItemDef file = FileMenu(true);
        // Without the + 1 used for the score window the new item goes in front of Print: Save As,
        // separator, Save as PDF, Print, Print Setup. This window gets no Print Preview.
        file.children.insert(FindItem(file, ids::ID_FILE_PRINT), Cmd(34106));
        return {file,       edit,          ImageMenu(),  ImageToolsMenu(), ImageZoomMenu(),
                ViewMenu(), OptionsMenu(), WindowMenu(), HelpMenu()};
    }
    // An unknown number yields an empty list and no error, so a caller has to be ready for a
    // window without menus.
    default:
        return {};
    }
}

} // namespace app
