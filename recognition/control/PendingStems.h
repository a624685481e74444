#pragma once
// Stems of notes that have none of their own (whole notes and the like). The second sign pass reports
// the heads it finds; they are gathered per stave into stem records, heads of one chord merged into one
// record, and when the pass is over each record is cleaned, its dots counted and it joins the stave's
// stems, where the note, beam and emission stages take it like any other.
#include "recognition/control/LocStem.h"
#include "recognition/control/Localizer.h"
#include "recognition/control/PageRecognizer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace recognition {

class CWholeNoteRecognizer;

// One head of a sign pass report: its box in page pixels and its staff position.
struct TNoteReportEntry {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t position = 0;
};
using TNoteReport = std::vector<TNoteReportEntry>;

class CPendingStems {
public:
    explicit CPendingStems(CLocalizer& localizer);
    ~CPendingStems() { Clear(); }
    CPendingStems(const CPendingStems&) = delete;
    CPendingStems& operator=(const CPendingStems&) = delete;

    // True when the report was taken; false when it holds no note, the stave is not one of the page's or
    // there are no lists. May throw CLocExc (the sign recogniser catches it).
    bool AddNoteResults(int stave, const TNoteReport& report);
    // The heads the whole-note recogniser kept for its last candidate, as a report.
    static TNoteReport ReportOf(const CWholeNoteRecognizer& notes);
    // 1 after the pending records went into their staves, 0 when there are no lists.
    int Commit();
    // Deletes every pending record and every list.
    void Clear();

    int StaveCount() const { return staveCount_; }
    bool HasLists() const { return !lists_.empty(); }
    int PendingCount(int stave) const { return static_cast<int>(lists_.at(stave).size()); }
    const CLocStem& Pending(int stave, int i) const { return *lists_.at(stave).at(i); }

    // Working steps, open to the tests.
    int CountLedgerLines(int position, const int32_t box[4], int stave);
    static void RemoveSeconds(CLocStem& record);
    void InsertIntoStave(int stave, const CLocStem& record);

private:
    const TStaveRecord& StaveRecord(int stave);
    // The dots right of the record's heads, at most three; `right` gets the last dot's right edge.
    int CountDots(int stave, const CLocStem& record, int* right);

    int staveCount_ = 0;
    std::vector<std::vector<std::unique_ptr<CLocStem>>> lists_;
    CLocalizer& localizer_;
};

} // namespace recognition
