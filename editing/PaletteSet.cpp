/*
 * Keeps the state of the editing tools in one byte per tool: its bar plus checked, enabled and
 * active bits. Choosing a tool runs through SelectTool, which toggles the byte, settles beams and
 * modifiers, pushes the button states to the host, may open a value dialog and then picks the
 * cursor. Active tools compete for being the current tool, while modifiers such as beams are
 * checked beside it. The mode word is shared by the cursor choice, the temporary nudge and the
 * save and restore pair. SaveTools must run before RestoreTools, which replays the saved choices
 * through SelectTool.
 */
#include "editing/PaletteSet.h"

#include "notation/SymbolFilters.h"

namespace {

// The bar that holds each tool's button, as ranges of ids.
struct BarRange {
    int first;
    int last;
    uint8_t bar;
};
// Both ends of a range are inclusive, and a bar may own several ranges: 16548 alone gives bar 3,
// while 16549 to 16551 give bar 6.
constexpr BarRange kBarRanges[] = {
    {16400, 16433, 0}, {16434, 16446, 3}, {16447, 16455, 2}, {16456, 16473, 1}, {16474, 16497, 2},
    {16498, 16503, 0}, {16504, 16517, 4}, {16518, 16528, 5}, {16529, 16545, 6}, {16546, 16547, 2},
    {16548, 16548, 3}, {16549, 16551, 6}, {16552, 16552, 5}, {16553, 16553, 2}, {16554, 16555, 4},
    {16556, 16557, 3}, {16558, 16558, 4}, {16559, 16560, 1}, {16561, 16561, 0}, {16562, 16562, 5},
    {16563, 16567, 3},
};

// Cursor-library offsets: delete mode, flipped stems and the three beams.
constexpr uint32_t kDeleteCursorOffset = 512;
constexpr uint32_t kFlippedStemCursorOffset = 2048;
constexpr uint32_t kRightBeamCursorOffset = 768;
constexpr uint32_t kMiddleBeamCursorOffset = 832;
constexpr uint32_t kLeftBeamCursorOffset = 896;
// Rehearsal cursors with letters: insert 20011..20020, delete 20001..20010.
constexpr uint32_t kLetterCursorsInsert = 20011;
constexpr uint32_t kLetterCursorsDelete = 20001;
// The faces of the rehearsal buttons: eight resources per button, the letter faces four after the digits.
constexpr uint32_t kRehearsalFaceBase = 41577;

bool IsDot(int id) {
    return id == tool::kDot || id == tool::kDoubleDot;
}
// Notes and rests of a value that a dot can lengthen (1/1 to 1/128).
bool IsDottable(int id) {
    return (id >= tool::kNoteWhole && id <= tool::kNote128th) ||
           (id >= tool::kRestWhole && id <= tool::kRest128th);
}
// Modifiers get no active bit in Reset, so GetCurrentTool skips them and choosing another tool
// does not uncheck them.
bool IsModifier(int id) {
    return (id >= tool::kRightBeam && id <= tool::kGraceNote) || id == tool::kParenthesis;
}

} // namespace

CPaletteSet::CPaletteSet() {
    Reset();
}

CPaletteSet& CPaletteSet::Get() {
    static CPaletteSet set;
    return set;
}

// Returns the members to their starting values without telling the host, so buttons and cursor on
// screen do not change here. Beams and the grace note start disabled because no note is checked
// yet. SaveTools comes last, since it captures the mode and table just set.
void CPaletteSet::Reset() {
    for (int id = tool::kFirst; id <= tool::kLast; ++id) {
        const auto bar = static_cast<uint8_t>(GetToolBar(id));
        if (id == tool::kParenthesis)
            table_[Index(id)] = kEnabled | bar;
        else if (IsModifier(id))
            table_[Index(id)] = bar;
        else
            table_[Index(id)] = kActive | kEnabled | bar;
    }
    mode_ = kInitialMode;
    symfilter::SetHitAreaMode(mode_);
    cursor_ = {};
    cursorId_ = 0;
    rehearsalLetters_ = false;
    rememberedBar_ = 0;
    lastNoteRest_ = tool::kNoteQuarter;
    placements.fill(0);
    multiRestCount = 2;
    timeNumerator = 4;
    timeDenominator = 4;
    tupletDivisions = 3;
    tupletValue = 1;
    lastChord = {};
    SaveTools();
}

// An id outside the ranges gives 0, which is also a real bar number, so the result cannot tell an
// unknown id from a tool of bar 0.
int CPaletteSet::GetToolBar(int id) {
    for (const BarRange& r : kBarRanges)
        if (id >= r.first && id <= r.last)
            return r.bar;
    return 0;
}

// Returns the lowest id that is both active and checked, or 0 when there is none.
int CPaletteSet::GetCurrentTool() const {
    for (int id = tool::kFirst; id <= tool::kLast; ++id) {
        const uint8_t b = table_[Index(id)];
        if ((b & kActive) && (b & kChecked))
            return id;
    }
    return 0;
}

int CPaletteSet::GetCheckedTool(int first, int last) const {
    for (int id = first; id <= last; ++id)
        if (IsToolChecked(id))
            return id;
    return 0;
}

bool CPaletteSet::IsToolCheckedEnabled(int id) const {
    return InRange(id) && (table_[Index(id)] & (kChecked | kEnabled)) == (kChecked | kEnabled);
}

// Choosing a tool that is already checked unchecks it, and the result is still true; false means
// only that the id is out of range. In that case the table stays as it was and just the cursor is
// chosen anew.
bool CPaletteSet::SelectTool(int id) {
    if (!InRange(id)) {
        UpdateCursor(false, false);
        return false;
    }
    const int bar = table_[Index(id)] & kBarMask;
    if (host_ && !IsDot(id) && !host_->IsBarVisible(bar))
        host_->ShowPaletteFor(tool::kFirstBar + bar, id);
    if (host_)
        host_->ToolBecameCurrent(bar, id);
    ToggleTool(id);
    KeepOneChecked(tool::kRightBeam, tool::kLeftBeam, id);
    UpdateModifierEnabling();
    // One choice can uncheck other tools and change which modifiers are enabled, so the whole
    // table is sent, not just the chosen tool.
    if (host_)
        for (int t = tool::kFirst; t <= tool::kLast; ++t) {
            const uint8_t b = table_[Index(t)];
            host_->UpdateToolButton(b & kBarMask, t, (b & kChecked) != 0, (b & kEnabled) != 0);
        }
    OpenCustomToolDialog(id);
    UpdateCursor(false, false);
    if (tool::IsNote(id) || tool::IsRest(id))
        lastNoteRest_ = id;
    return true;
}

// Clears the competing active tools first and flips the tool's own bit last. A modifier skips the
// loop, so it flips without disturbing the current tool.
void CPaletteSet::ToggleTool(int id) {
    uint8_t& own = table_[Index(id)];
    const bool wasChecked = (own & kChecked) != 0;
    if (own & kActive) {
        for (int t = tool::kFirst; t <= tool::kLast; ++t) {
            uint8_t& b = table_[Index(t)];
            if (t == id || !(b & kActive) || !(b & kChecked))
                continue;
            // A dot goes with a note or rest value: neither drops the other.
            if (IsDot(id) && IsDottable(t))
                continue;
            if (IsDot(t) && IsDottable(id) && wasChecked)
                continue;
            b &= static_cast<uint8_t>(~kChecked);
        }
    }
    own ^= kChecked;
}

// Makes the beams exclusive among themselves, which ToggleTool does not do for tools without the
// active bit. When the beam was just switched off, nothing is left to exclude and it returns
// early.
void CPaletteSet::KeepOneChecked(int first, int last, int id) {
    if (id < first || id > last || !IsToolChecked(id) || (table_[Index(id)] & kActive))
        return;
    for (int t = first; t <= last; ++t)
        if (t != id)
            table_[Index(t)] &= static_cast<uint8_t>(~kChecked);
}

void CPaletteSet::SetEnabled(int id, bool enabled) {
    uint8_t& b = table_[Index(id)];
    b = enabled ? static_cast<uint8_t>(b | kEnabled) : static_cast<uint8_t>(b & ~kEnabled);
}

// Changes only the enabled bits, so a beam stays checked while disabled. The grace note's range
// depends on the beams: with a 128th note it is disabled alone but enabled once a beam is checked.
void CPaletteSet::UpdateModifierEnabling() {
    const bool beamable = AnyChecked(tool::kNoteEighth, tool::kNote128th);
    if (AnyChecked(tool::kRightBeam, tool::kLeftBeam)) {
        for (int t = tool::kRightBeam; t <= tool::kGraceNote; ++t)
            SetEnabled(t, beamable);
        return;
    }
    for (int t = tool::kRightBeam; t <= tool::kLeftBeam; ++t)
        SetEnabled(t, beamable);
    SetEnabled(tool::kGraceNote, AnyChecked(tool::kNoteEighth, tool::kNote32nd));
}

void CPaletteSet::OpenCustomToolDialog(int id) {
    if ((mode_ & editmode::kRestoring) || !host_)
        return;
    const uint8_t b = table_[Index(id)];
    if (!(b & kActive) || !(b & kChecked))
        return;
    // The dialog edits copies, so Cancel leaves the stored values untouched. A tool with a single
    // value passes 0 as the second and ignores what comes back in it.
    int16_t first = 0, second = 0;
    int16_t* a = nullptr;
    int16_t* c = nullptr;
    if (id == tool::kMultiRest) {
        a = &multiRestCount;
    } else if (id == tool::kCustomTimeSig) {
        a = &timeNumerator;
        c = &timeDenominator;
    } else if (id == tool::kCustomTuplet) {
        a = &tupletDivisions;
        c = &tupletValue;
    } else {
        return;
    }
    first = *a;
    second = c ? *c : 0;
    if (host_->RunCustomToolDialog(id, first, second)) {
        *a = first;
        if (c)
            *c = second;
    }
}

// Without force the modifiers keep their checks. Only the table changes; the caller has to refresh
// buttons and cursor.
void CPaletteSet::UncheckTools(bool force) {
    for (uint8_t& b : table_)
        if (force || (b & kActive))
            b &= static_cast<uint8_t>(~kChecked);
}

// Clears the mask bits, then sets the given bits, including any that lie outside the mask.
uint32_t CPaletteSet::SetEditMode(uint32_t mask, uint32_t bits) {
    mode_ = (mode_ & ~mask) | bits;
    symfilter::SetHitAreaMode(mode_);
    return mode_;
}

// There is one saved state, so a second save overwrites the first.
void CPaletteSet::SaveTools() {
    savedMode_ = mode_ & editmode::kToolMask;
    savedTool_ = GetCurrentTool();
    savedBeam_ = GetCheckedTool(tool::kRightBeam, tool::kLeftBeam);
    savedDot_ = GetCheckedTool(tool::kDot, tool::kDoubleDot);
}

void CPaletteSet::RestoreTools() {
    // Only the bits in the tool mask come from the saved mode; the others keep their current
    // value. The restoring bit stops SelectTool from opening a custom tool's dialog during the
    // replay.
    mode_ = savedMode_ | (mode_ & ~editmode::kToolMask) | editmode::kRestoring;
    // SelectTool toggles, so a tool still checked here would be switched off by the replay.
    // Modifiers must be cleared too, hence the force.
    UncheckTools(true);
    SelectTool(savedTool_);
    if (savedBeam_ != 0)
        SelectTool(savedBeam_);
    // The saved current tool may itself be a dot; choosing it a second time would uncheck it.
    if (savedDot_ != 0 && !AnyChecked(tool::kDot, tool::kDoubleDot))
        SelectTool(savedDot_);
    mode_ &= ~editmode::kRestoring;
}

// This query has a side effect: once Shift is up, it ends the temporary nudge and brings the saved
// tools back. Without a host Shift counts as released. The bit is cleared after the restore, which
// could otherwise leave it set.
bool CPaletteSet::IsNudgeOverride() {
    if ((mode_ & editmode::kTemporaryNudge) && !(host_ && host_->IsShiftDown())) {
        RestoreTools();
        mode_ &= ~editmode::kTemporaryNudge;
    }
    if (mode_ & editmode::kTemporaryNudge)
        return true;
    return host_ && host_->IsCapsLockOn();
}

void CPaletteSet::UpdateCursor(bool controllerActive, bool grabbing) {
    ChooseCursor(GetCurrentTool(), controllerActive, grabbing);
    if (host_)
        host_->ApplyCursor();
}

// With letters, the second button gives 41577 + 8 + 4 = 41589.
uint32_t CPaletteSet::RehearsalButtonBase(int id) const {
    return kRehearsalFaceBase + 8 * static_cast<uint32_t>(id - tool::kFirstRehearsal) +
           (rehearsalLetters_ ? 4 : 0);
}

// The order of the tests is the priority: a controller beats every mode, and the modes from zoom
// to nudge beat the tool. Delete has its own cursor only when no tool is current; otherwise it
// shifts the tool's id. This changes state only, and UpdateCursor passes the result to the host.
void CPaletteSet::ChooseCursor(int tool, bool controllerActive, bool grabbing) {
    using namespace editmode;
    cursor_ = {};
    cursorId_ = 0;
    mode_ &= ~kCursorFallback;
    auto program = [&](uint32_t id) { cursor_ = {CPaletteCursor::kProgram, id}; };
    if (controllerActive) {
        program(kCursorController);
        return;
    }
    if ((mode_ & kHiddenSymbols) && tool == 0)
        program(kCursorHidden);
    if ((mode_ & kDelete) && tool == 0) {
        program(kCursorDelete);
    } else if (mode_ & kZoom) {
        program(kCursorZoom);
        mode_ |= kCursorFallback;
    } else if (mode_ & (kPaste | kPasteReplace)) {
        program(kCursorPaste);
    } else if (mode_ & (kSelect | kSelect2)) {
        program(kCursorSelect);
    } else if (mode_ & (kProperties | kVoice)) {
        cursor_ = {};
        return;
    } else if (mode_ & kHand) {
        program(grabbing ? kCursorGrab : kCursorHand);
    } else if (mode_ & kNudge) {
        program(kCursorNudge);
    } else if (tool != 0) {
        // Offsets add up on the tool id: 16400 in delete mode asks for 16912.
        auto id = static_cast<uint32_t>(tool);
        if (mode_ & kDelete)
            id += kDeleteCursorOffset;
        if (tool >= tool::kNoteHalf && tool <= tool::kNote128th && (mode_ & kInsert) && (mode_ & kStemDown))
            id += kFlippedStemCursorOffset;
        if (tool >= tool::kNoteEighth && tool <= tool::kNote128th) {
            if (IsToolCheckedEnabled(tool::kRightBeam))
                id += kRightBeamCursorOffset;
            else if (IsToolCheckedEnabled(tool::kMiddleBeam))
                id += kMiddleBeamCursorOffset;
            else if (IsToolCheckedEnabled(tool::kLeftBeam))
                id += kLeftBeamCursorOffset;
        }
        // Runs after the delete offset, so both id ranges are checked: the third rehearsal tool
        // maps to 20013, or to 20003 in delete mode.
        if (rehearsalLetters_) {
            const auto first = static_cast<uint32_t>(tool::kFirstRehearsal);
            const auto last = static_cast<uint32_t>(tool::kLastRehearsal);
            if (id >= first && id <= last)
                id = kLetterCursorsInsert + (id - first);
            else if (id >= first + kDeleteCursorOffset && id <= last + kDeleteCursorOffset)
                id = kLetterCursorsDelete + (id - first - kDeleteCursorOffset);
        }
        // The id is kept even when the library lacks it; the cursor then stays the arrow and the
        // fallback bit is set below.
        cursorId_ = id;
        if (host_ && host_->HasLibraryCursor(id))
            cursor_ = {CPaletteCursor::kLibrary, id};
    }
    if (cursor_.kind == CPaletteCursor::kArrow)
        mode_ |= kCursorFallback;
}
