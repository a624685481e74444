#pragma once
// A working copy of the bracket bits of a part's staves: staff insertion, the bracket tidy-up and the
// bracketing commands change the copy, then apply what differs in one undo step.
#include <cstdint>
#include <string>
#include <vector>

class COperationRecorder;
class CPart;
class CStaff;

class CStaffBracketTable {
public:
    // Three kinds, each a triple of bits: member, a bracket begins here, a bracket ends here.
    struct Kind {
        int32_t first, begin, end;
    };
    static constexpr Kind kKinds[3] = {{1, 2, 4}, {16, 32, 64}, {256, 512, 1024}};
    static constexpr int32_t kKindBits[3] = {7, 0x70, 0x700};

    struct Entry {
        CStaff* staff;
        int32_t bits;
    };

    explicit CStaffBracketTable(const CPart& part);

    int GetCount() const { return static_cast<int>(entries_.size()); }
    Entry& GetEntry(int i) { return entries_.at(static_cast<size_t>(i)); }
    const std::vector<Entry>& Entries() const { return entries_; }
    std::string GetStaffName(int i) const;
    // Inserts the staff with its own bits at the index; next to a reference staff the new entry joins or
    // extends the reference's brackets (an ossia staff only as far as it belongs to them).
    void InsertEntry(int index, CStaff* staff, const CStaff* reference);
    // Completes the begin and end bits of every kind; bits are only added.
    void Normalize();
    // The step "Change bracketing": every staff whose bits differ takes the entry's bits.
    void Apply(COperationRecorder& recorder) const;

private:
    std::vector<Entry> entries_;
};

// Regroups every row of the table: kind 0 clears the brace and grand-staff bits; kind 1, 16 or 256 clears
// that kind's bits, or with `oneGroup` makes all rows one group of the kind. Returns the number of rows.
int GroupStaves(CStaffBracketTable& table, int32_t kind, bool oneGroup);

// The staff grouping commands over all staves of the part: kind 0 none, 16 one brace, 256 one grand
// staff; the bar-line bits stay. Applied in the step "Change bracketing", then the part is repaginated.
void GroupAllStaves(CPart& part, COperationRecorder& recorder, int32_t kind);
// The grouping a staff's bits show: 0 none, 16 brace, 256 grand staff.
int32_t StaffGroupingOf(int32_t bits);
