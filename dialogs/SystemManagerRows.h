#pragma once
// What the System Manager edits, apart from its window: one row per regular staff of the current part
// (name, abbreviation, template, the programs of its four voices), the visibility tables of staves and
// voices, and the apply that writes them into the score as one undo step over a chosen range of lines.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class COperationRecorder;
class CPart;
class CStaff;
class CSystemBlock;

struct CSystemManagerRow {
    CStaff* staff = nullptr; // not owned
    std::string name;
    std::string abbreviation;
    int templateIndex = 0;
    // The MIDI program (0 to 127) of each voice.
    std::array<int, 4> programs{};
};

class CSystemManagerRows {
public:
    // A part has at most this many regular staves for the dialog.
    static constexpr int kMaxRows = 100;
    static constexpr int kVoices = 4;
    // The ranges an apply covers, by their codes.
    enum Range : int {
        kRangeSystem = 128,    // the current line
        kRangeSystemPlus = 4,  // the current line and every later one of the part
        kRangeScorePart = 32,  // every line of the part
        kRangeSuperSystem = 8, // names and voices only
        kRangeAll = 16,        // as kRangeScorePart, and unticked staves leave the part
    };
    // The kinds of change an apply carries out (the three apply check boxes).
    struct Kinds {
        bool visibility = false;
        bool names = false;
        bool voices = false;
    };
    using Table = std::array<uint8_t, kMaxRows>;
    using VoiceTable = std::array<std::array<uint8_t, kVoices>, kMaxRows>;

    // Rebuilds the rows and both visibility tables for the part and its line `block` (null: none); the
    // voice visibility stays. Visibility-unticked is cleared.
    void Load(CPart* part, const CSystemBlock* block);
    // The rows' names, templates and programs go into the part's staves, as `kinds` asks.
    void ApplyRowsToPart(COperationRecorder& recorder, CPart& part, Kinds kinds) const;
    // Whether any row has its visibility ticked (an apply of visibility needs one).
    bool AnyVisible() const;
    // The apply: one step "System manager changes" over `range` from `block` (the current line);
    // `relayout` lays the part out again after visibility changed. The lines are made anew, so the caller
    // loads the rows again from its new current line.
    void Apply(COperationRecorder& recorder, CPart& part, CSystemBlock* block, int range, Kinds kinds,
               const std::function<void()>& relayout);
    // The same on a new document's copy of the part: names always, and with visibility the treatment of
    // kRangeAll with the new score's standard spacing.
    void ApplyToNewPart(COperationRecorder& recorder, CPart& part, Kinds kinds) const;

    const std::vector<CSystemManagerRow>& Rows() const { return rows_; }
    CSystemManagerRow& Row(int i) { return rows_.at(size_t(i)); }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    CPart* GetPart() const { return part_; }

    // The user's choice for each staff (every apply reads it); at load: shown in the current line.
    Table visibility{};
    // What the row boxes show while the controlling system is "Super": shown anywhere in the part.
    Table partVisibility{};
    // Voice v of staff i stays; all 1 at first and kept through walks.
    VoiceTable voiceVisibility{};
    VoiceTable voicesInPart{};
    VoiceTable voicesInSystem{};
    bool visibilityUnticked = false;

    CSystemManagerRows() { ResetVoiceVisibility(); }
    void ResetVoiceVisibility();

private:
    // The keep table of the voice deletions, by staff index (ossia staves keep every voice).
    std::vector<uint8_t> KeepTable(const CPart& part) const;
    void ShowOrDeleteStaves(COperationRecorder& recorder, CPart& part) const;

    CPart* part_ = nullptr;
    std::vector<CSystemManagerRow> rows_;
};
