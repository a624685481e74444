/*
 * Turns edits to a list of measure ranges, each tied to a drum pattern by name, back into a
 * gapless list that playback can walk. An edit changes entries_ first, then sorts by start and
 * calls Normalize, which resolves overlaps, merges equal neighbours and lets FillGaps put silence
 * into the holes. cursor_ and selection_ are plain indexes into entries_, so Normalize resets or
 * checks them after each rebuild. Playback calls SeekEntry or Rewind and then NextEntry until it
 * returns false. Only named entries go to the score file; reading rebuilds the silent ones and
 * loads the hits from the style files.
 */
#include "score/DrumTrackPlan.h"

#include "score/SideFiles.h"
#include "services/ZazStream.h"

#include <algorithm>

namespace {

// As the highest int32_t value it overflows on + 1, so sums on end measures are made in 64 bits or
// after a test against it.
constexpr int32_t kOpenEnd = CDrumPattern::kOpenEnd;
// The highest 0-based end the dialog offers (measure 999).
constexpr int32_t kMaxDialogEnd = 998;
// Files from this version on keep a plan at all (older ones hold nothing in its place).
constexpr uint16_t kVersionWithPlan = 292;

// The missing name is what makes the entry silent.
CDrumPattern SilentEntry(int32_t start, int32_t end) {
    CDrumPattern p;
    p.startMeasure = start;
    p.endMeasure = end;
    return p;
}

} // namespace

CDrumTrackPlan::CDrumTrackPlan() : programFolder_(SideFileFolder()) {}

// The unsigned comparison turns a negative measure into a huge number: -1 becomes 4294967295,
// above even the open end, so no entry matches and NextEntry returns false at once.
void CDrumTrackPlan::SeekEntry(int32_t measure) {
    const auto m = static_cast<uint32_t>(measure);
    cursor_ = entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (static_cast<uint32_t>(entries_[i].startMeasure) <= m &&
            m <= static_cast<uint32_t>(entries_[i].endMeasure)) {
            cursor_ = i;
            return;
        }
    }
}

// The cursor handed out points into entries_, so it must not be used after an edit that adds,
// removes or sorts entries.
bool CDrumTrackPlan::NextEntry(CDrumPatternCursor& cursor) {
    if (cursor_ >= entries_.size()) {
        cursor = CDrumPatternCursor();
        return false;
    }
    cursor = CDrumPatternCursor(&entries_[cursor_++]);
    return true;
}

CDrumPattern* CDrumTrackPlan::GetEntry(int index) {
    return index >= 0 && index < Count() ? &entries_[static_cast<size_t>(index)] : nullptr;
}

// Hits are read on demand: a named entry that already has events is not read again. The result
// tells whether an entry with hits was found.
bool CDrumTrackPlan::LoadPatterns() {
    for (CDrumPattern& e : entries_) {
        if (!e.IsSilent() && !e.HasEvents())
            e.LoadStyleFile(programFolder_, true);
        if (e.HasEvents())
            return true;
    }
    return false;
}

// WriteZAZ stores this number ahead of its entries, so both must use the same test for silence.
int CDrumTrackPlan::CountNamed() const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const CDrumPattern& e) { return !e.IsSilent(); }));
}

void CDrumTrackPlan::Select(int index) {
    selection_ = index >= 0 && index < Count() ? index : -1;
}

bool CDrumTrackPlan::SelectionIsFirst() const {
    return selection_ == 0;
}

// With nothing selected this is true, while SelectionIsFirst is false.
bool CDrumTrackPlan::SelectionIsLast() const {
    return selection_ < 0 || selection_ == Count() - 1;
}

CDrumPattern* CDrumTrackPlan::GetEntryAfterSelection() {
    if (selection_ < 0 || selection_ + 1 >= Count())
        return nullptr;
    return &entries_[static_cast<size_t>(selection_ + 1)];
}

// The selected entry may be pulled forward over silence, but must leave the named entry before it
// at least one measure. With "Funk" on 4 to 7 at index 1 and the selection at index 2, the result
// is 5, so "Funk" keeps measure 4.
int32_t CDrumTrackPlan::GetMinStart() const {
    if (selection_ <= 0)
        return 0;
    for (int i = selection_ - 1; i > 0; --i)
        if (!entries_[static_cast<size_t>(i)].IsSilent())
            return entries_[static_cast<size_t>(i)].startMeasure + 1;
    return 0;
}

// The selected entry may grow over silence and into the next named entry, which keeps its last
// measure: if that one covers 4 to 7, the result is 6.
int32_t CDrumTrackPlan::GetMaxEnd() const {
    if (selection_ < 0)
        return kMaxDialogEnd;
    const CDrumPattern& selected = entries_[static_cast<size_t>(selection_)];
    if (selected.endMeasure == kOpenEnd)
        return kMaxDialogEnd;
    for (size_t i = static_cast<size_t>(selection_) + 1; i < entries_.size(); ++i) {
        // Tested before the name, because the open end minus one would lie far above what the
        // dialog offers.
        if (entries_[i].endMeasure == kOpenEnd)
            return kMaxDialogEnd;
        if (!entries_[i].IsSilent())
            return entries_[i].endMeasure - 1;
    }
    return selected.endMeasure;
}

// The sort must be stable: a new entry is pushed at the back, so among equal starts it stays
// behind the older ones and wins the overlap in Normalize.
void CDrumTrackPlan::SortByStart() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const CDrumPattern& a, const CDrumPattern& b) {
        return a.startMeasure < b.startMeasure;
    });
}

// A new silent entry has to survive the first pass of Normalize so that it can cut the entries it
// covers; for a named one the old silent fillers can go at once. Appending silence at 4 to "Funk"
// from 0 on cuts "Funk" to 0 to 3, and FillGaps then makes the silence from 4 on.
void CDrumTrackPlan::AddSorted(CDrumPattern entry) {
    const bool named = !entry.IsSilent();
    entries_.push_back(std::move(entry));
    SortByStart();
    Normalize(named);
}

void CDrumTrackPlan::AppendEntry(const std::string& name, int32_t start) {
    CDrumPattern p;
    p.SetName(name);
    p.LoadStyleFile(programFolder_, true);
    // Set after the load, so the entry has this range whatever the file holds. The load's result
    // is not checked, and the entry is added either way.
    p.startMeasure = start;
    p.endMeasure = kOpenEnd;
    AddSorted(std::move(p));
}

// The last entry is cut to stop right before the new one. With "Funk" from 0 on, inserting "Rock"
// on 4 to 7 gives "Funk" 0 to 3, "Rock" 4 to 7 and silence from 8 on.
void CDrumTrackPlan::InsertEntry(const std::string& name, int32_t start, int32_t end) {
    if (!entries_.empty())
        entries_.back().endMeasure = start - 1;
    CDrumPattern p;
    p.SetName(name);
    p.LoadStyleFile(programFolder_, true);
    p.startMeasure = start;
    p.endMeasure = end;
    AddSorted(std::move(p));
}

void CDrumTrackPlan::ClearSelected() {
    if (selection_ < 0 || selection_ >= Count())
        return;
    auto& selected = entries_[static_cast<size_t>(selection_)];
    // Clearing the silence at the end hands its measures to the entry before, which then runs to
    // the open end. Without this, FillGaps would put the same silence back.
    if (selected.IsSilent() && selected.endMeasure == kOpenEnd && selection_ > 0)
        entries_[static_cast<size_t>(selection_ - 1)].endMeasure = kOpenEnd;
    selected.MakeSilent();
    Normalize(true);
    if (selection_ >= Count())
        selection_ = -1;
}

// Leaves one silent entry rather than an empty list; ReadZAZ relies on that when it calls
// entries_.back().
void CDrumTrackPlan::Clear() {
    entries_.clear();
    cursor_ = 0;
    selection_ = -1;
    // A cleared plan plays silence from the first measure on.
    Normalize(true);
}

// The two patterns trade their ranges, and sorting then trades their places: "Funk" 0 to 3 and
// "Rock" 4 to 7 become "Rock" 0 to 3 and "Funk" 4 to 7. selection_ keeps its index and does not
// follow the pattern.
bool CDrumTrackPlan::SwapWithPrevious() {
    if (selection_ <= 0 || selection_ >= Count())
        return false;
    auto& a = entries_[static_cast<size_t>(selection_ - 1)];
    auto& b = entries_[static_cast<size_t>(selection_)];
    std::swap(a.startMeasure, b.startMeasure);
    std::swap(a.endMeasure, b.endMeasure);
    SortByStart();
    Normalize(false);
    return true;
}

bool CDrumTrackPlan::SwapWithNext() {
    if (selection_ < 0 || selection_ + 1 >= Count())
        return false;
    auto& a = entries_[static_cast<size_t>(selection_)];
    auto& b = entries_[static_cast<size_t>(selection_ + 1)];
    std::swap(a.startMeasure, b.startMeasure);
    std::swap(a.endMeasure, b.endMeasure);
    SortByStart();
    // The swap can bring two entries of the same pattern together, which are merged here.
    Normalize(false);
    return true;
}

void CDrumTrackPlan::RemoveSilent() {
    std::erase_if(entries_, [](const CDrumPattern& e) { return e.IsSilent(); });
}

void CDrumTrackPlan::RemoveEmptyRanges() {
    std::erase_if(entries_, [](const CDrumPattern& e) { return e.endMeasure < e.startMeasure; });
}

// Expects entries sorted by start. Each pass compares neighbours, and passes repeat until one
// changes nothing, since dropping an entry creates new neighbours.
void CDrumTrackPlan::Normalize(bool removeSilent) {
    // Every changed pass removes an overlap or merges two entries, so the passes are bounded by the entries;
    // the limit only guards against a fault.
    for (size_t pass = 0; pass <= 2 * entries_.size() + 2; ++pass) {
        if (removeSilent)
            RemoveSilent();
        bool changed = false;
        for (size_t k = 0; k + 1 < entries_.size(); ++k) {
            CDrumPattern& r = entries_[k];
            CDrumPattern& s = entries_[k + 1];
            if (static_cast<uint32_t>(r.endMeasure) >= static_cast<uint32_t>(s.startMeasure)) {
                // The later entry wins an overlap.
                r.endMeasure = s.startMeasure - 1;
                changed = true;
            }
            // Merging carries the range forward into the later entry, so a chain of equal
            // neighbours collapses in one pass. "Funk" 0 to 3 and 4 to 7 become 0 to 7 in s, while
            // r gets the end -1 and is dropped as an empty range.
            if (r.GetName() == s.GetName() && static_cast<int64_t>(r.endMeasure) + 1 == s.startMeasure) {
                s.startMeasure = r.startMeasure;
                r.endMeasure = r.startMeasure - 1;
                changed = true;
            }
        }
        RemoveEmptyRanges();
        if (!changed)
            break;
        // Silent entries have cut their neighbours by now, and FillGaps makes them anew from the
        // holes.
        removeSilent = true;
    }
    FillGaps();
    cursor_ = 0;
    if (selection_ >= Count())
        selection_ = -1;
}

// Needs entries sorted and free of overlaps. A single entry on 4 to 7 gets silence on 0 to 3 and
// from 8 on.
void CDrumTrackPlan::FillGaps() {
    if (entries_.empty()) {
        entries_.push_back(SilentEntry(0, kOpenEnd));
        return;
    }
    // Collected apart, so that the neighbour loop and the back() test see only the original
    // entries.
    std::vector<CDrumPattern> gaps;
    if (entries_.front().startMeasure > 0)
        gaps.push_back(SilentEntry(0, entries_.front().startMeasure - 1));
    for (size_t k = 0; k + 1 < entries_.size(); ++k) {
        const int64_t from = static_cast<int64_t>(entries_[k].endMeasure) + 1;
        const int64_t to = static_cast<int64_t>(entries_[k + 1].startMeasure) - 1;
        if (from <= to)
            gaps.push_back(SilentEntry(static_cast<int32_t>(from), static_cast<int32_t>(to)));
    }
    if (entries_.back().endMeasure != kOpenEnd)
        gaps.push_back(SilentEntry(entries_.back().endMeasure + 1, kOpenEnd));
    for (auto& g : gaps)
        entries_.push_back(std::move(g));
    SortByStart();
}

void CDrumTrackPlan::WriteZAZ(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(CountNamed()), 2);
    for (const CDrumPattern& e : entries_) {
        if (e.IsSilent())
            continue;
        writer.WriteInt(static_cast<uint32_t>(e.startMeasure), 4);
        writer.WriteInt(static_cast<uint32_t>(e.endMeasure), 4);
        writer.WriteString(e.GetName());
    }
}

// Versions 292 to 295 hold one name, later ones a counted list; below 292 the plan stays
// untouched.
void CDrumTrackPlan::ReadZAZ(CZazReader& reader) {
    if (reader.Version() < kVersionWithPlan)
        return;
    Clear();
    if (reader.Version() >= kVersionWithEntries) {
        struct Stored {
            int32_t start, end;
            std::string name;
        };
        std::vector<Stored> stored;
        const int count = reader.ReadU16();
        for (int i = 0; i < count && !reader.Overrun(); ++i) {
            const int32_t start = reader.ReadI32();
            const int32_t end = reader.ReadI32();
            std::string name = reader.ReadString();
            // A range that cannot be a measure range, or a silent entry (never written), is not taken in.
            if (reader.Overrun() || name.empty() || start < 0 || end < start)
                continue;
            stored.push_back({start, end, std::move(name)});
        }
        // A plan written here comes in order without overlaps; entering it one entry at a time would cost a
        // sort and a normalization per entry, which a damaged record with thousands of entries turns into a
        // hang. Entries in that order give the same plan when taken in whole and normalized once.
        bool ordered = true;
        for (size_t i = 1; i < stored.size() && ordered; ++i)
            ordered = stored[i - 1].end < stored[i].start;
        if (ordered) {
            // Drops the silent entry made by Clear, which would otherwise stand in front of the
            // stored ones.
            entries_.clear();
            for (const Stored& s : stored) {
                CDrumPattern p;
                p.SetName(s.name);
                p.LoadStyleFile(programFolder_, true);
                p.startMeasure = s.start;
                p.endMeasure = s.end;
                entries_.push_back(std::move(p));
            }
            Normalize(true);
        } else {
            // No plan of ours holds more named entries than the dialog offers measures.
            const size_t taken = std::min(stored.size(), static_cast<size_t>(kMaxDialogEnd) + 1);
            for (size_t i = 0; i < taken; ++i)
                InsertEntry(stored[i].name, stored[i].start, stored[i].end);
        }
    } else {
        // After Clear the only entry is silence from 0, so the pattern starts at measure 1 and
        // measure 0 stays silent.
        const std::string name = reader.ReadString();
        if (!name.empty() && !reader.Overrun())
            AppendEntry(name, entries_.back().startMeasure + 1);
    }
}
