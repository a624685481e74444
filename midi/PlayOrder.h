#pragma once
// The order in which a score part sounds: its systems with repeats, alternative endings and jump signs
// unrolled, each entry with the number of times its system already sounded before. Built on demand from
// the score, never stored. It lives with the MIDI model because the iterators and the file writer walk
// it; it reads only the score's barlines and jump signs.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

class CBarlineChunk;
class CMidiSystem;
class CPart;
class CSystem;
class CSystemManager;

struct CPlayOrderEntry {
    int32_t systemIndex = 0;
    CSystem* system = nullptr;
    // How many times the same system occurred earlier in the list.
    int32_t pass = 0;
};

class CPlayOrderList {
public:
    // Room for this many entries is reserved whenever the list is (re)built.
    static constexpr size_t kReserve = 100;

    CPlayOrderList() { entries.reserve(kReserve); }

    void Clear() {
        entries.clear();
        entries.reserve(kReserve);
    }
    void Append(const CPlayOrderEntry& entry) { entries.push_back(entry); }
    int32_t GetCount() const { return int32_t(entries.size()); }
    const CPlayOrderEntry& GetEntry(int32_t i) const { return entries[size_t(i)]; }
    const std::vector<CPlayOrderEntry>& Entries() const { return entries; }

    bool IsEmpty() const { return entries.empty(); }
    int32_t FindSystem(const CSystem* system) const;
    // The first entry of the system, or of the nearest system found stepping alternately forward and
    // backward through the part.
    int32_t FindSystemNear(const CSystem* system, bool forward, bool backward) const;
    int32_t StartTickOfEntry(int32_t n) const;
    int32_t EntryAtTick(int32_t tick) const;
    int32_t TotalTicks() const;
    // The MIDI column linked to entry i's system; null out of range or without a link.
    CMidiSystem* GetMidiSystem(int32_t i) const;
    // The column's length in ticks; 0 without a linked column.
    int32_t EntryTicks(int32_t i) const;

private:
    std::vector<CPlayOrderEntry> entries;
};

// Which passes of a repeated section a system sounds in.
struct CPassMask {
    static constexpr uint32_t kAllPasses = 0xFFFFFFFFu;
    uint32_t passMask = kAllPasses;
    // Passes in which the system lies inside a nested repeat, and how often that repeat plays.
    uint32_t nestedMask = 0;
    int32_t nestedCount = 0;

    void Expand(uint32_t allNested, int32_t passCount);
};

class CPlayOrder {
public:
    // Jump kinds are 1 to 12 (CJumpChunk::kDaCapoAlCoda to kDalSegno); index 0 is unused.
    static constexpr int kJumpKinds = 13;
    // A section plays at most once for each bit of its pass masks.
    static constexpr int32_t kMaxPasses = 32;
    // Returned by ExpandRepeat when the walk must end; every caller's loop stops on it.
    static constexpr int32_t kStop = INT32_MAX;

    explicit CPlayOrder(CPart* part);
    void Build(CPlayOrderList& list);

private:
    void Init();
    int32_t FindBarline(int kind, bool atStart) const;
    // The first system whose end barline carries the kind; -1 when none does.
    int32_t FindEndSign(int kind) const { return FindBarline(kind, false); }
    bool FirstRepeatClosesSection() const;
    void Walk(CPlayOrderList& list, int32_t from, int32_t to);
    int32_t ExpandRepeat(CPlayOrderList& list, int32_t start, int32_t to);
    // The last system of the repeated section that starts at `start`: the first to close a repeat or an
    // ending before `to`.
    int32_t SectionEnd(int32_t start, int32_t to) const;
    // The passes in which each system of the section sounds, one mask per system; returns the number of
    // passes.
    int32_t PassMasks(int32_t start, int32_t sectionEnd, std::vector<uint32_t>& passMasks) const;
    // The jump signs on the end barline `e` of system `j`, obeyed on the system's last pass; kStop when
    // the walk must end, else `j` is where the section goes on (one before the next system).
    int32_t ObeyLastPassSigns(CPlayOrderList& list, const CBarlineChunk* e, int32_t start, int32_t sectionEnd,
                              int32_t& j);
    void Append(CPlayOrderList& list, int32_t i);
    int32_t OnDaCapoAlCoda(CPlayOrderList& list);
    int32_t OnDalSegnoAlCoda(CPlayOrderList& list);
    void OnDaCapoAlFine(CPlayOrderList& list);
    void OnDaCapoAlSegno(CPlayOrderList& list);
    void OnDalSegnoAlFine(CPlayOrderList& list);
    void OnDalSegno(CPlayOrderList& list);
    void JumpToCoda(CPlayOrderList& list);
    bool CodaArmed() const;
    bool Has(const CBarlineChunk* barline, int kind) const;
    // The barline carries the kind and it has not been obeyed yet.
    bool Pending(const CBarlineChunk* barline, int kind) const;
    CSystem* System(int32_t i) const;
    CBarlineChunk* StartBarline(int32_t i) const;
    CBarlineChunk* EndBarline(int32_t i) const;

    CPart* part;
    CSystemManager* manager = nullptr;
    int32_t systems = 0;
    std::vector<int32_t> counters;
    bool done[kJumpKinds] = {};
    bool present[kJumpKinds] = {};
    bool alCodaPass = false;
    bool alFinePass = false;
    bool restartPass = false;
    bool hasRepeats = false;
};

// The play order of a score part (empty without systems).
void BuildPlayOrder(CPart* part, CPlayOrderList& list);
