#pragma once
// The score's automatic drum track: which drum pattern plays over which range of measures. The plan keeps
// itself in a normal form: entries sorted by start, covering every measure from 0 to the open end exactly
// once, holes filled with silent entries, no two touching entries of the same pattern.
#include "score/DrumPattern.h"

#include <string>
#include <vector>

class CZazReader;
class CZazWriter;

class CDrumTrackPlan {
public:
    // Files before this version hold a single pattern name in the plan's place.
    static constexpr uint16_t kVersionWithEntries = 296;

    CDrumTrackPlan();

    // The folder whose "Style" sub-folder holds the patterns' files.
    void SetProgramFolder(const std::string& folder) { programFolder_ = folder; }
    const std::string& ProgramFolder() const { return programFolder_; }

    // Reading (MIDI side and dialog).
    void Rewind() { cursor_ = 0; }
    // Positions the plan on the first entry whose measures cover the number (at the end when none does).
    void SeekEntry(int32_t measure);
    // A cursor over the entry at the plan's position, the position moving on; false with an empty cursor
    // past the end.
    bool NextEntry(CDrumPatternCursor& cursor);
    // The entry at an index, null outside the plan.
    CDrumPattern* GetEntry(int index);
    bool LoadPatterns();
    int CountNamed() const;

    // Selection (dialog).
    void Select(int index);
    int SelectedIndex() const { return selection_; }
    bool SelectionIsFirst() const;
    bool SelectionIsLast() const;
    CDrumPattern* GetEntryAfterSelection();
    int32_t GetMinStart() const;
    int32_t GetMaxEnd() const;

    // Editing; each leaves the plan in normal form.
    void AppendEntry(const std::string& name, int32_t start);
    void InsertEntry(const std::string& name, int32_t start, int32_t end);
    void ClearSelected();
    void Clear();
    bool SwapWithPrevious();
    bool SwapWithNext();
    void RemoveSilent();
    void RemoveEmptyRanges();
    void FillGaps();
    void Normalize(bool removeSilent);

    void WriteZAZ(CZazWriter& writer) const;
    void ReadZAZ(CZazReader& reader);

    const std::vector<CDrumPattern>& Entries() const { return entries_; }
    int Count() const { return static_cast<int>(entries_.size()); }

private:
    void AddSorted(CDrumPattern entry);
    void SortByStart();

    std::vector<CDrumPattern> entries_;
    size_t cursor_ = 0;
    int selection_ = -1;
    std::string programFolder_;
};
