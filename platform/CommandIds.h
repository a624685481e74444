/*
 * Gives compile-time names to the numbers that identify commands and framework texts. An ID_ value
 * is what RouteCommand and RouteUpdate carry along a chain of targets, where it is compared with
 * the id ranges registered there. Because the first entry covering a number takes it, two commands
 * must not share one.
 */
#pragma once
// Command and string ids the framework itself answers or uses.
namespace platform::ids {

constexpr unsigned ID_FILE_NEW = 57600;
constexpr unsigned ID_FILE_OPEN = 57601;
constexpr unsigned ID_FILE_CLOSE = 57602;
constexpr unsigned ID_FILE_SAVE = 57603;
constexpr unsigned ID_FILE_SAVE_AS = 57604;
constexpr unsigned ID_FILE_PAGE_SETUP = 57605;
constexpr unsigned ID_FILE_PRINT_SETUP = 57606;
constexpr unsigned ID_FILE_PRINT = 57607;
// The file ids skip 57608, so a range registered from ID_FILE_NEW to here would also cover a
// number without a name.
constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
constexpr unsigned ID_FILE_MRU_FILE1 = 57616;
// Both ends are inclusive, which makes 57631 - 57616 + 1 = 16 slots. A range handler receives the
// id itself and can subtract ID_FILE_MRU_FILE1 for a zero-based index: 57618 gives 2.
constexpr unsigned ID_FILE_MRU_LAST = 57631;
constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_CUT = 57635;
constexpr unsigned ID_EDIT_PASTE = 57637;
constexpr unsigned ID_EDIT_UNDO = 57643;
constexpr unsigned ID_EDIT_REDO = 57644;
constexpr unsigned ID_WINDOW_NEW = 57648;
constexpr unsigned ID_WINDOW_ARRANGE = 57649;
constexpr unsigned ID_WINDOW_CASCADE = 57650;
constexpr unsigned ID_WINDOW_TILE_HORZ = 57651;
constexpr unsigned ID_WINDOW_TILE_VERT = 57652;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;
constexpr unsigned ID_NEXT_PANE = 57680;
constexpr unsigned ID_VIEW_TOOLBAR = 59392;
constexpr unsigned ID_VIEW_STATUS_BAR = 59393;

// The program's commands on its tool bars that no document class names for itself.
constexpr unsigned ID_ACQUIRE = 32867;
// This group is not sorted by value, so look through the whole list before choosing a number for a
// new command.
constexpr unsigned ID_SELECT_SCANNER = 32868;
constexpr unsigned ID_RECOGNIZE = 32863;
constexpr unsigned ID_CD_WRITER = 34103;
constexpr unsigned ID_UNIFY_SIGNATURES = 32853;
constexpr unsigned ID_PREVIOUS_PAGE = 32807;
constexpr unsigned ID_NEXT_PAGE = 32808;
// The mouse tools (selection, line, brush, deskew, zoom) follow one another from 371.
constexpr unsigned ID_TOOL_SELECTION = 371;
constexpr unsigned ID_TOOL_LINE = 372;
constexpr unsigned ID_TOOL_BRUSH = 373;
constexpr unsigned ID_TOOL_DESKEW = 374;
// The end of an unbroken run of five: one range from ID_TOOL_SELECTION to here covers the tools,
// and id - ID_TOOL_SELECTION numbers them from 0, the brush being 373 - 371 = 2.
constexpr unsigned ID_TOOL_ZOOM = 375;
constexpr unsigned ID_HAND = 33207;
constexpr unsigned ID_PROPERTIES = 33186;
constexpr unsigned ID_SELECT = 32855;
constexpr unsigned ID_INSERT = 32834;
constexpr unsigned ID_DELETE_BY_GROUP = 32836;
constexpr unsigned ID_VOICE_MODE = 33189;
constexpr unsigned ID_VOICE_COLOR = 32839;
constexpr unsigned ID_TRANSPOSE = 32851;
constexpr unsigned ID_AUTO_SPACING = 63505;
constexpr unsigned ID_AUTO_BEAMING = 63506;
constexpr unsigned ID_AUTO_DRUM_TRACK = 33174;
constexpr unsigned ID_CONSOLE = 32872;
constexpr unsigned ID_GUITAR_CHORD = 16531;
constexpr unsigned ID_VELOCITY = 32988;
constexpr unsigned ID_TEMPO = 32989;

// "Ready"
constexpr unsigned IDS_IDLEMESSAGE = 57345;
// "Save changes to %1?"
constexpr unsigned IDS_ASK_TO_SAVE = 61440;
// "Recent File"
constexpr unsigned IDS_RECENT_FILE = 61441;

} // namespace platform::ids
