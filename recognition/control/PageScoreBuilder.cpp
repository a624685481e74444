/*
 * Turns recognised pages into a score, writing through one operation recorder. For each page
 * StartPage comes first, then AddStavesAndMeasures, which groups joined staves into lines, gives
 * each line its first column and measures the vertical gaps. Splitting columns and adding symbols
 * follow, and FinishPage turns the leftover room into margins. The lists lines_ and firstColumns_
 * run in parallel, one entry per printed line, and counted_ marks the measures whose staves that
 * line printed. A symbol reaches its measure through a cursor (line and item) and a page x, which
 * becomes a column, an offset and then a fraction of the measure.
 */
#include "recognition/control/PageScoreBuilder.h"

#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/DurationChunk.h"
#include "notation/GuchLibrary.h"
#include "notation/GuitarChordChunk.h"
#include "notation/JumpChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/OssiaChunk.h"
#include "notation/RestChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/control/ArpeggioCollector.h"
#include "recognition/control/BarlineStageNames.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreAtomOperation.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "score/StaffBracketTable.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"

#include <algorithm>
#include <climits>

namespace recognition {

namespace {
// At 300 dpi a pixel is 30.48 of these units, which is why lengths are scaled in one product and
// not pixel by pixel.
constexpr int32_t kUnitsPerInch = 9144;
constexpr int32_t kMaxMargin = 6858; // three quarters of an inch
constexpr int32_t kLeftIndent = 2286;
// These three flags stand above the low 16 bits of a pitch word, which hold the staff step.
// AddNoteHead picks one of them by the sign of its relation argument.
constexpr int32_t kOwnStaff = 0x80000;
constexpr int32_t kStaffAbove = 0x200000;
constexpr int32_t kStaffBelow = 0x10000;
} // namespace

CPageScoreBuilder::CPageScoreBuilder(CScore* score) : score_(score) {
    // The document's id counter is preferred and the score's own is the fallback. Without a score
    // the counter stays null and OpenPart makes no part.
    IScoreDocument* document = score ? score->GetDocument() : nullptr;
    counter_ = document ? document->GetIdCounter() : (score ? score->GetIdCounter() : nullptr);
    recorder_ = std::make_unique<COperationRecorder>(document, nullptr, counter_);
    if (score)
        SetScoreOverride(*recorder_, score);
    // The step opened here is closed by the destructor and by no method in between, so the
    // recorded changes of a whole run belong to one step.
    recorder_->Begin(0);
}

// The check keeps End from being called on a step that something else has closed already.
CPageScoreBuilder::~CPageScoreBuilder() {
    if (recorder_ && recorder_->IsStepOpen())
        recorder_->End();
}

// Page pixels to score units, with the fraction cut off: 100 pixels at 300 dpi are 100 * 9144 /
// 300 = 3048. The product is formed in 64 bits, and a dpi below 1 counts as 1 so that the division
// holds.
int32_t CPageScoreBuilder::Units(int pixels) const {
    return static_cast<int32_t>(static_cast<int64_t>(pixels) * kUnitsPerInch / std::max(dpi_, 1));
}

// --- page and part ----------------------------------------------------------------------------------------

void CPageScoreBuilder::OpenPart() {
    if (!score_)
        return;
    const int32_t partId = recorder_->NextObjectId();
    std::array<int32_t, 5> ids{};
    for (auto& id : ids)
        id = recorder_->NextObjectId();
    // The current part count as index puts the new part after the existing ones.
    part_ = score_->InsertNewPart(score_->GetPartCount(), partId, ids);
    if (part_)
        if (CSystem* first = part_->GetSystemManager()->GetSystem(0)) {
            // The page's own geometry replaces the layout room a new part's first system keeps.
            first->SetHeaderWidth(0);
            first->SetTrailerWidth(0);
        }
    // StartPage raises this before use, so the part's first page gets index 0, the value
    // AddStaveMeasures looks for when it reuses the first system.
    partPageIndex_ = -1;
    state_ = 1;
}

// Drops only the builder's pointers; the part itself stays in the score. Clearing the stem as well
// keeps a later AddNoteHead from writing into the closed part.
void CPageScoreBuilder::ClosePart() {
    part_ = nullptr;
    currentStem_ = nullptr;
    state_ = 0;
}

void CPageScoreBuilder::StartPage(const std::string& imagePath, int pageNumber, const CPageFormat& format,
                                  int dpi) {
    state_ = 2;
    // This list and lines_ are indexed by the same line number, so both must be empty before the
    // page's first line is added. FinishPage empties only lines_.
    firstColumns_.clear();
    ++pageIndex_;
    // Restarts with each part, whereas pageIndex_ above is left alone by OpenPart and runs on
    // through the parts.
    ++partPageIndex_;
    lines_.clear();
    // Cursors hold line and item numbers, not pointers, so one kept from the last page would point
    // at an unrelated stave of this one.
    for (int c = 0; c < kCursors; ++c)
        ResetCursor(c);
    if (part_ && !imagePath.empty())
        part_->SetPageImage(partPageIndex_, imagePath, pageNumber, ""); // both count pages from 1
    format_ = format;
    // Units reads this value, so the page must be started before any pixel of it is converted.
    dpi_ = std::max(dpi, 1);
}

// Counts regular staves only. The system manager's own count includes ossia staves, so the two
// differ as soon as a part has an ossia, and indexes into one must not be used for the other.
int CPageScoreBuilder::GetStaffCount() const {
    if (!part_)
        return 0;
    const CSystemManager* m = part_->GetSystemManager();
    int n = 0;
    for (int k = 0; k < m->GetStaffCount(); ++k)
        if (!m->GetStaff(k)->IsOssia())
            ++n;
    return n;
}

void CPageScoreBuilder::AddStavesAndMeasures(const TPageRecord& record) {
    const int staves = std::clamp(record.staveCount, 0, kMaxStaves);
    // Each call takes one whole system and returns the index of the stave after it, at least one
    // further on, so the loop ends. Without a part the call returns the stave count at once.
    for (int s = 0; s < staves;)
        s = AddStaveMeasures(record, s);
    // Has to wait for all lines, because the gap above a line's top stave is measured from the
    // bottom stave of the line before.
    ComputeStaffSpacing();
    state_ = 3;
}

// Makes the part as large as its largest line so far: with two regular staves and a line of four,
// two are inserted. A failed insertion leaves the loop, which would otherwise ask for the same
// staff for ever.
void CPageScoreBuilder::AppendStaffIfNeeded(int n) {
    CSystemManager* m = part_->GetSystemManager();
    while (GetStaffCount() < n) {
        // Without addToBottom_ each new staff goes in at the top. MarkCountedStaves relies on the
        // same choice when it decides which staves a shorter line printed.
        const int at = addToBottom_ ? m->GetStaffCount() : 0;
        // The new staff's measures in earlier lines stay hidden: those lines did not print it.
        if (!m->InsertStaff(*recorder_, CStaff::kRegular, at))
            return;
    }
}

// Measures placed into a column start hidden; a recognised measure holds what the page printed, so it is
// shown like the measures a system makes for itself (the clean-up after recognition reads only shown ones).
// A staff the line did not print keeps its measure hidden, so the line lays out with its printed staves.
void CPageScoreBuilder::ShowCountedMeasures(CSystem* column) {
    // Reads counted_, so the column's marks must be set before this runs, as AddStaveMeasures and
    // SplitColumnAt both do.
    for (int k = 0; column && k < column->GetMeasureCount(); ++k)
        if (CMeasure* measure = column->GetMeasure(k))
            measure->SetShown(IsCounted(measure));
}

// Adds a column at the end of the part. Header and trailer room are set to zero as in OpenPart,
// because the widths come from the page and FindColumnAt adds them up as page distances.
CSystem* CPageScoreBuilder::AppendColumn() {
    CSystemManager* m = part_->GetSystemManager();
    CSystem* column = m->InsertSystem(*recorder_, m->GetSystemCount(), CBarlineChunk::kSingle);
    if (column) {
        column->SetHeaderWidth(0);
        column->SetTrailerWidth(0);
    }
    return column;
}

namespace {

const TStaveSample& FirstSample(const TStaveRecord& s) {
    return s.samples[0];
}
const TStaveSample& LastSample(const TStaveRecord& s) {
    // The clamp gives a stave without samples its first slot and a count beyond the table the last
    // slot, so the index stays inside the array.
    return s.samples[std::clamp(s.sampleCount - 1, 0, kMaxSamples - 1)];
}

// The line of staves first..first + n - 1 as the measure walk locates it: each stave from its first
// sample's x and top and bottom lines to its last sample's x, and the box around them all.
CRecogLine MakeRecogLine(const TPageRecord& record, int first, int n) {
    CRecogLine line;
    for (int i = 0; i < n; ++i) {
        const TStaveRecord& st = record.staves[first + i];
        TRecogStave rs;
        rs.left = static_cast<int16_t>(FirstSample(st).x);
        rs.top = static_cast<int16_t>(FirstSample(st).y[0]);
        rs.right = static_cast<int16_t>(LastSample(st).x);
        // The height is read at the first sample, like the top, so a sloping stave keeps the
        // height of its left end and not the drop across the page.
        rs.bottom = static_cast<int16_t>(FirstSample(st).y[4]);
        rs.staveIndex = static_cast<int16_t>(first + i);
        line.staves.push_back(rs);
        // The first stave sets the box outright, so the minima and maxima that follow do not mix
        // in whatever values a new line starts with.
        if (i == 0) {
            line.left = rs.left;
            line.top = rs.top;
            line.right = rs.right;
            line.bottom = rs.bottom;
        } else {
            line.left = std::min(line.left, rs.left);
            line.top = std::min(line.top, rs.top);
            line.right = std::max(line.right, rs.right);
            line.bottom = std::max(line.bottom, rs.bottom);
        }
    }
    return line;
}

// A group of one bracket kind from a stave's left-join marks: a member when joined either way, the group
// beginning where it is joined below only and ending where it is joined above only.
int32_t WithLeftJoins(int32_t flags, int32_t marks, const CStaffBracketTable::Kind& kind) {
    // Three staves under one bracket carry the marks below, both, above, and so get member and
    // begin, member alone, and member and end. Bits are only added here, so a staff keeps the
    // brackets that an earlier line gave it.
    const bool below = (marks & kLeftJoinBelow) != 0;
    const bool above = (marks & kLeftJoinAbove) != 0;
    if (below || above)
        flags |= kind.first;
    if (below && !above)
        flags |= kind.begin;
    if (above && !below)
        flags |= kind.end;
    return flags;
}

// A staff's bracket bits from its stave's marks. The barlines run through a pair joined at both ends: the
// upper stave's do not end and the lower's do not begin there; a stave of no pair begins and ends its own.
// Brackets and braces add their kinds.
int32_t StaveBracketing(int32_t flags, const TStaveRecord& st) {
    // Unlike the brackets, these bits can also be cleared. A stave joined on one side has only
    // that side's bit cleared and keeps the other as its staff had it.
    const CStaffBracketTable::Kind& barlines = CStaffBracketTable::kKinds[0];
    const bool upper = (st.endFlags & kStavePairUpper) != 0;
    const bool lower = (st.endFlags & kStavePairLower) != 0;
    if (upper && !lower)
        flags &= ~barlines.end;
    else if (lower && !upper)
        flags &= ~barlines.begin;
    else if (upper && lower)
        flags &= ~(barlines.begin | barlines.end);
    else
        flags |= barlines.begin | barlines.end;
    // The fields reserved3 and reserved5 hold join marks in the same two bits, the first for kind
    // 1 and the second for kind 2.
    flags = WithLeftJoins(flags, st.reserved3, CStaffBracketTable::kKinds[1]);
    return WithLeftJoins(flags, st.reserved5, CStaffBracketTable::kKinds[2]);
}

} // namespace

void CPageScoreBuilder::CountLineSize(int n) {
    // AddStaveMeasures tests this counter for zero to recognise the very first line, so a line may
    // be counted only after its column was chosen.
    ++stats_.systems;
    // A new extreme restarts the count and notes the page; an equal size only adds to the count.
    // Lines of 2, 4 and 4 staves leave a largest size of 4, seen twice, with the page of the first
    // 4.
    if (n > stats_.largestLine) {
        stats_.largestLine = n;
        stats_.largestCount = 1;
        // FinishPage raises pagesFinished at its end, so the page being built is one more than
        // that number.
        stats_.largestPage = stats_.pagesFinished + 1;
    } else if (n == stats_.largestLine) {
        ++stats_.largestCount;
    }
    if (n < stats_.smallestLine) {
        stats_.smallestLine = n;
        stats_.smallestCount = 1;
        stats_.smallestPage = stats_.pagesFinished + 1;
    } else if (n == stats_.smallestLine) {
        ++stats_.smallestCount;
    }
}

// Each counted regular measure of the column takes the next stave's brackets, its place on the page and a
// quarter of its height.
void CPageScoreBuilder::PlaceStaveMeasures(CSystem* column, const TPageRecord& record, int first, int n) {
    int next = first;
    for (int k = 0; k < column->GetMeasureCount(); ++k) {
        CMeasure* measure = column->GetMeasure(k);
        const CStaff* staff = column->GetStaffOfMeasure(k);
        // Ossia measures and measures of staves the line did not print are passed over without
        // using up a stave, so the counted measures and the page's staves pair off from top to
        // bottom.
        if (!measure || (staff && staff->IsOssia()) || !IsCounted(measure) || next >= first + n)
            continue;
        const TStaveRecord& st = record.staves[next];
        if (CStaff* owner = column->GetStaffOfMeasure(k))
            owner->SetBracketing(StaveBracketing(owner->GetBracketing(), st));
        CRecogRect rect;
        rect.Assign(static_cast<int16_t>(partPageIndex_), FirstSample(st).x, FirstSample(st).y[0],
                    LastSample(st).x, FirstSample(st).y[4]);
        measure->SetRecogRectDirect(rect);
        // Parameter 2 is the staff space: a stave 40 pixels high at 300 dpi has spaces of 10
        // pixels, stored as 304 units.
        measure->SetParam(2, Units((FirstSample(st).y[4] - FirstSample(st).y[0]) / 4));
        ++next;
    }
}

// Builds one line from the joined staves beginning at first, and returns the index of the stave
// that begins the next line.
int CPageScoreBuilder::AddStaveMeasures(const TPageRecord& record, int first) {
    const int staves = std::clamp(record.staveCount, 0, kMaxStaves);
    // Returning the stave count ends the caller's loop, since without a part no later stave could
    // be placed either.
    if (!part_ || first < 0 || first >= staves)
        return staves;
    int n = 1;
    // Follows the join marks downwards: marks on staves 0 and 1 but not on 2 give a line of three.
    // The bound stops at the page's last stave even when that one carries a mark.
    while (first + n - 1 < staves - 1 && (record.staves[first + n - 1].connection & kStaveJoinedBelow))
        ++n;
    // The line's bottom stave sets the column width, from its first to its last sample.
    const TStaveRecord& lastStave = record.staves[first + n - 1];
    const int32_t W = Units(LastSample(lastStave).x - FirstSample(lastStave).x);

    AppendStaffIfNeeded(n);
    CSystemManager* m = part_->GetSystemManager();
    CSystem* column = nullptr;
    // A new part already has one system, and the first line of all is laid into it. Every other
    // line gets a column of its own at the end of the part, which keeps the columns in the order
    // of the printed lines.
    if (first == 0 && m->GetSystemCount() == 1 && firstColumns_.empty() && partPageIndex_ == 0 &&
        stats_.systems == 0)
        column = m->GetSystem(0);
    else
        column = AppendColumn();
    // Leaves before either list has grown, so a failed column cannot put lines_ and firstColumns_
    // out of step.
    if (!column)
        return first + n;
    firstColumns_.push_back(column);
    // The marks come first because showing the measures and pairing them with staves both ask
    // which measures are counted.
    MarkCountedStaves(column, n);
    ShowCountedMeasures(column);
    column->SetWidth(std::max<int32_t>(W, 1));

    CRecogLine line = MakeRecogLine(record, first, n);
    int minLeft = INT_MAX;
    for (const TRecogStave& rs : line.staves)
        minLeft = std::min<int>(minLeft, rs.left);
    lines_.push_back(std::move(line));
    CountLineSize(n);

    // Field 1 is the room left of the line and field 2 the room right of it. On a page 77724 wide,
    // a line beginning at 9144 and 59436 wide leaves 77724 - 9144 - 59436 - 1 = 9143. FinishPage
    // later takes the part common to all lines out of both.
    const int32_t p1 = Units(minLeft);
    column->SetFavSysField(1, p1);
    column->SetFavSysField(2, format_.width - p1 - W - 1);
    PlaceStaveMeasures(column, record, first, n);
    return first + n;
}

// Marks which regular measures of a column the line of n staves printed. Nothing on the page names
// the staves, so a shorter line is taken to hold the top n or the bottom n of them.
void CPageScoreBuilder::MarkCountedStaves(CSystem* column, int n) {
    std::vector<CMeasure*> regular;
    for (int k = 0; k < column->GetMeasureCount(); ++k) {
        const CStaff* staff = column->GetStaffOfMeasure(k);
        if (column->GetMeasure(k) && !(staff && staff->IsOssia()))
            regular.push_back(column->GetMeasure(k));
    }
    // Earlier marks go first, so that marking a column again with fewer staves leaves none of the
    // old ones behind.
    for (CMeasure* measure : regular)
        counted_.erase(measure);
    const int count = std::min<int>(n, static_cast<int>(regular.size()));
    // Of five regular measures and a line of three, addToBottom_ marks 0, 1 and 2; otherwise the
    // index 5 - (3 - i) marks 2, 3 and 4. New staves thus fall on the unprinted side of the older
    // lines.
    for (int i = 0; i < count; ++i)
        counted_.insert(addToBottom_ ? regular[static_cast<size_t>(i)]
                                     : regular[regular.size() - static_cast<size_t>(count - i)]);
}

// Finds the measure of the k-th printed stave, counting from the top. With rows 2, 3 and 4
// counted, k = 0 gives row 2. The answer is null for a null column or when fewer measures are
// counted.
CMeasure* CPageScoreBuilder::CountedMeasure(CSystem* column, int k) const {
    if (!column)
        return nullptr;
    int seen = 0;
    for (int i = 0; i < column->GetMeasureCount(); ++i) {
        CMeasure* measure = column->GetMeasure(i);
        if (measure && IsCounted(measure)) {
            if (seen == k)
                return measure;
            ++seen;
        }
    }
    return nullptr;
}

void CPageScoreBuilder::ComputeStaffSpacing() {
    CSystemManager* m = part_ ? part_->GetSystemManager() : nullptr;
    if (!m)
        return;
    // The previous measure and its bottom edge are carried over from line to line, so the gap
    // between two lines is shared out like the gap between two staves of one line.
    CMeasure* previous = nullptr;
    const CStaff* previousStaff = nullptr;
    int previousBottom = 0;
    for (size_t g = 0; g < lines_.size(); ++g) {
        for (size_t i = 0; i < lines_[g].staves.size(); ++i) {
            const TRecogStave& rs = lines_[g].staves[i];
            CMeasure* measure = CountedMeasure(firstColumns_[g], static_cast<int>(i));
            // Measured from the bottom of the stave before, or from the top of the page for the
            // first one. A negative value means that the two staves overlap.
            const int32_t found = Units(rs.top - (previous ? previousBottom : 0));
            const int32_t gap = std::max<int32_t>(0, found);
            if (measure) {
                // A stave reaching into the one above is laid out clear of it, but its staff remembers the
                // overlap; a staff that follows itself (lines of one stave) keeps what its earlier stave met.
                const CStaff* staff = measure->GetStaff();
                if (found < 0)
                    overlaps_[staff] = found;
                else if (staff != previousStaff)
                    overlaps_.erase(staff);
                previousStaff = staff;
                if (!previous) {
                    measure->SetParam(0, gap);
                } else {
                    // The upper measure gets half the gap below it and the lower measure the rest
                    // above it. The odd unit goes to the lower one, so a gap of 101 becomes 50 and
                    // 51 and nothing is lost.
                    previous->SetParam(1, gap / 2);
                    measure->SetParam(0, gap - gap / 2);
                }
                previous = measure;
            }
            previousBottom = rs.bottom;
        }
    }
    // The last stave takes all the room down to the page's bottom edge, from which FinishPage cuts
    // the bottom margin.
    if (previous)
        previous->SetParam(1, std::max<int32_t>(0, format_.height - Units(previousBottom)));
    // Every column of a line repeats its first column's spacing.
    for (size_t g = 0; g < firstColumns_.size(); ++g) {
        // Only parameters 0 and 1, the room above and below, are copied. The staff space in
        // parameter 2 stays as each measure has it.
        const int from = firstColumns_[g]->GetIndex();
        for (int i = from + 1; i < LineColumnEnd(static_cast<int>(g)); ++i)
            for (int k = 0; k < m->GetSystem(i)->GetMeasureCount(); ++k)
                for (int n = 0; n < 2; ++n)
                    m->GetSystem(i)->GetMeasure(k)->SetParam(n, firstColumns_[g]->GetMeasure(k)->GetParam(n));
    }
}

// Moves the room that all lines share into the page margins and leaves each line with what it has
// beyond that. Lines beginning at 9000 and 9500 give a left margin of 9000 and keep 0 and 500. A
// page without lines adds no page format but still counts as finished.
void CPageScoreBuilder::FinishPage() {
    state_ = 1;
    if (part_ && !firstColumns_.empty()) {
        int32_t left = INT32_MAX;
        int32_t right = INT32_MAX;
        // Both minima must be known before the next loop reduces any line's fields, since that
        // loop overwrites the values they come from.
        for (CSystem* column : firstColumns_) {
            left = std::min(left, column->GetFavSysParam(1));
            right = std::min(right, column->GetFavSysParam(2));
        }
        for (CSystem* column : firstColumns_) {
            column->SetFavSysField(1, column->GetFavSysParam(1) - left);
            column->SetFavSysField(3, kLeftIndent - left);
            column->SetFavSysField(2, column->GetFavSysParam(2) - right);
        }
        CPageFormat format = format_;
        format.leftMargin = std::max<int32_t>(0, left);
        format.rightMargin = std::max<int32_t>(0, right);
        if (CMeasure* top = CountedMeasure(firstColumns_.front(), 0)) {
            // The margin takes at most kMaxMargin and the measure keeps the remainder, so the
            // stave stays in place: of 8000 units above it, 6858 become margin and 1142 stay.
            const int32_t margin = std::clamp<int32_t>(top->GetParam(0), 0, kMaxMargin);
            format.topMargin = margin;
            top->SetParam(0, top->GetParam(0) - margin);
        }
        // Ossia items are left out because CountedMeasure numbers only printed regular staves;
        // counting them would ask for a stave below the last one. The line list is still needed
        // here, so it is cleared further down.
        const int lastCount =
            lines_.empty() ? 0 : RegularItems(lines_.back(), CountLineStaves(CountLines() - 1));
        if (CMeasure* bottom = CountedMeasure(firstColumns_.back(), std::max(lastCount - 1, 0))) {
            const int32_t margin = std::clamp<int32_t>(bottom->GetParam(1), 0, kMaxMargin);
            format.bottomMargin = margin;
            bottom->SetParam(1, bottom->GetParam(1) - margin);
        }
        part_->PageFormats().AddRecognizedPage(format);
    }
    // From here on the cursors find no line, since every lookup checks its line number against
    // this list.
    lines_.clear();
    ++stats_.pagesFinished;
}

// --- cursors ----------------------------------------------------------------------------------------------

void CPageScoreBuilder::ResetCursor(int c) {
    if (c >= 0 && c < kCursors)
        cursors_[static_cast<size_t>(c)] = {};
}

void CPageScoreBuilder::ResetCursorItem(int c) {
    if (c >= 0 && c < kCursors)
        cursors_[static_cast<size_t>(c)].item = -1;
}

void CPageScoreBuilder::CopyCursor(int from, int to) {
    if (from >= 0 && from < kCursors && to >= 0 && to < kCursors)
        cursors_[static_cast<size_t>(to)] = cursors_[static_cast<size_t>(from)];
}

bool CPageScoreBuilder::SetCursorGroup(int c, int line) {
    if (c < 0 || c >= kCursors)
        return false;
    TCursor& cursor = cursors_[static_cast<size_t>(c)];
    // kNextItem moves on by one line and any other value names the line itself. A refused move
    // leaves the cursor as it was, so a loop can step until false comes back.
    const int target = line == kNextItem ? cursor.line + 1 : line;
    if (target < 0 || target >= CountLines())
        return false;
    // Entering a line unsets the item, because item numbers count from the top of each line.
    cursor = {target, -1};
    return true;
}

bool CPageScoreBuilder::SetCursorItem(int c, int item) {
    if (c < 0 || c >= kCursors)
        return false;
    TCursor& cursor = cursors_[static_cast<size_t>(c)];
    if (cursor.line < 0 || cursor.line >= CountLines())
        return false;
    // Two arguments are steps and not indexes: kNextItem goes forward and -1 goes back. From item
    // 2, -1 leads to item 1; from item 0 it fails and the cursor does not move.
    const int target = item == kNextItem ? cursor.item + 1 : item == -1 ? cursor.item - 1 : item;
    if (target < 0 || target >= CountLineStaves(cursor.line))
        return false;
    cursor.item = target;
    return true;
}

// Turns a stave number counted over the whole page into a line and an item. With lines of two and
// three items, number 3 becomes 3 - 2 = 1, the second item of the second line. Ossia items count
// too once they have been inserted.
bool CPageScoreBuilder::SeekCursor(int c, int stave) {
    if (c < 0 || c >= kCursors || stave < 0)
        return false;
    int n = stave;
    for (int g = 0; g < CountLines(); ++g) {
        const int count = CountLineStaves(g);
        if (n < count) {
            cursors_[static_cast<size_t>(c)] = {g, n};
            return true;
        }
        n -= count;
    }
    return false;
}

// The pointer leads into lines_, so it must not be kept across anything that adds to or clears
// that list.
const CRecogLine* CPageScoreBuilder::GetCursorLine(int c) const {
    if (c < 0 || c >= kCursors)
        return nullptr;
    const int line = cursors_[static_cast<size_t>(c)].line;
    return line >= 0 && line < CountLines() ? &lines_[static_cast<size_t>(line)] : nullptr;
}

const TRecogStave* CPageScoreBuilder::GetCursorItem(int c) const {
    if (c < 0 || c >= kCursors)
        return nullptr;
    return GetLineStave(cursors_[static_cast<size_t>(c)].line, cursors_[static_cast<size_t>(c)].item);
}

int CPageScoreBuilder::GetCursorItemIndex(int c) const {
    return c >= 0 && c < kCursors ? cursors_[static_cast<size_t>(c)].item : -1;
}

// This is the entry number in the page record, not the position in the line that
// GetCursorItemIndex gives. AddOssiaStaves renumbers it when ossias are inserted.
int CPageScoreBuilder::GetCursorStaveIndex(int c) const {
    const TRecogStave* item = GetCursorItem(c);
    return item ? item->staveIndex : -1;
}

int CPageScoreBuilder::CountCursorLineStaves(int c) const {
    const CRecogLine* line = GetCursorLine(c);
    return line ? static_cast<int>(line->staves.size()) : 0;
}

int CPageScoreBuilder::CountLineStaves(int line) const {
    if (line < 0 || line >= CountLines())
        return 0;
    return static_cast<int>(lines_[static_cast<size_t>(line)].staves.size());
}

const TRecogStave* CPageScoreBuilder::GetLineStave(int line, int item) const {
    // An invalid line has a stave count of 0, so this one test refuses a bad line as well as a bad
    // item.
    if (item < 0 || item >= CountLineStaves(line))
        return nullptr;
    return &lines_[static_cast<size_t>(line)].staves[static_cast<size_t>(item)];
}

// --- measures ---------------------------------------------------------------------------------------------

int CPageScoreBuilder::LineColumnEnd(int line) const {
    // One past the line's last column, which is where the next line begins. The index is asked of
    // the column each time because splits move it: with lines beginning at columns 4 and 5, one
    // split in the first moves the second to column 6.
    if (static_cast<size_t>(line) + 1 < firstColumns_.size())
        return firstColumns_[static_cast<size_t>(line) + 1]->GetIndex();
    // The page's last line runs to the end of the part, which holds because AppendColumn adds at
    // the end.
    return part_ ? part_->GetSystemManager()->GetSystemCount() : 0;
}

// Takes x as a distance in units from the line's left edge, not from the page's. With columns
// 10000 and 8000 wide, 12000 falls into the second with offset 2000. A distance left of the line
// or past its last column gives null and leaves offset untouched.
CSystem* CPageScoreBuilder::FindColumnAt(int c, int x, int* offset) const {
    if (c < 0 || c >= kCursors || !part_)
        return nullptr;
    const int line = cursors_[static_cast<size_t>(c)].line;
    if (line < 0 || static_cast<size_t>(line) >= firstColumns_.size() || x < 0)
        return nullptr;
    const CSystemManager* m = part_->GetSystemManager();
    int64_t start = 0;
    for (int i = firstColumns_[static_cast<size_t>(line)]->GetIndex(); i < LineColumnEnd(line); ++i) {
        CSystem* column = m->GetSystem(i);
        const int64_t width = column->GetWidth();
        // An x exactly on a boundary belongs to the column on its right, with offset 0.
        if (x < start + width) {
            if (offset)
                *offset = static_cast<int>(x - start);
            return column;
        }
        start += width;
    }
    return nullptr;
}

CMeasure* CPageScoreBuilder::FindStaffMeasure(int c, int x, int* offset) const {
    const CRecogLine* line = GetCursorLine(c);
    const int item = GetCursorItemIndex(c);
    if (!line || item < 0)
        return nullptr;
    // Here x is a page position in units, so the line's left edge is taken off before the search.
    // A column that was not found is passed on as null, and ItemMeasure answers null to it.
    CSystem* column = FindColumnAt(c, x - Units(line->left), offset);
    return ItemMeasure(column, *line, item);
}

CMeasure* CPageScoreBuilder::GetCursorFirstMeasure(int c) const {
    if (c < 0 || c >= kCursors)
        return nullptr;
    const int line = cursors_[static_cast<size_t>(c)].line;
    if (line < 0 || static_cast<size_t>(line) >= firstColumns_.size())
        return nullptr;
    // A cursor whose item is unset gets the line's top printed measure, because ItemMeasure counts
    // no regular items before it.
    return ItemMeasure(firstColumns_[static_cast<size_t>(line)], lines_[static_cast<size_t>(line)],
                       GetCursorItemIndex(c));
}

// A staff runs through all columns, so the measure in the line's first column is enough to name
// it.
CStaff* CPageScoreBuilder::GetCursorStaff(int c) const {
    CMeasure* measure = GetCursorFirstMeasure(c);
    if (!measure || !measure->GetSystem())
        return nullptr;
    CSystem* column = measure->GetSystem();
    return column->GetStaffOfMeasure(column->IndexOfMeasure(measure));
}

void CPageScoreBuilder::CollectStaveEvents(std::vector<CVerticalEventChunk*>& list, int c) const {
    if (c < 0 || c >= kCursors || !part_)
        return;
    const int line = cursors_[static_cast<size_t>(c)].line;
    const int item = GetCursorItemIndex(c);
    if (line < 0 || static_cast<size_t>(line) >= firstColumns_.size() || item < 0)
        return;
    const CSystemManager* m = part_->GetSystemManager();
    for (int i = firstColumns_[static_cast<size_t>(line)]->GetIndex(); i < LineColumnEnd(line); ++i) {
        CMeasure* measure = ItemMeasure(m->GetSystem(i), lines_[static_cast<size_t>(line)], item);
        if (!measure)
            continue;
        // Positions count from the start of their own measure, so only the events added by this
        // measure are sorted. Sorting the whole list would mix the columns together and disturb
        // what the caller had in it.
        const size_t from = list.size();
        for (const auto& chunk : measure->Chunks())
            if (chunk->GetTag() == kTagVerticalEvent)
                list.push_back(static_cast<CVerticalEventChunk*>(chunk.get()));
        std::stable_sort(list.begin() + static_cast<long>(from), list.end(),
                         [](const CVerticalEventChunk* a, const CVerticalEventChunk* b) {
                             return a->GetPosition() < b->GetPosition();
                         });
    }
}

// Barline ids: a column's start barline is 2 * index, its end barline 2 * index + 1.
int CPageScoreBuilder::SplitColumnAt(int line, int x) {
    // Finds or makes the barline at x and returns its id, or -1. The x counts in pixels from the
    // line's left edge, since it goes to FindColumnAt without that edge being taken off.
    if (!part_ || line < 0 || line >= CountLines())
        return -1;
    // Cursor 3 is used as scratch here, so a caller must not expect its place to survive a split.
    ResetCursor(3);
    SetCursorGroup(3, line);
    int offset = 0;
    CSystem* column = FindColumnAt(3, Units(x), &offset);
    if (!column)
        return -1;
    const TRecogStave& first = lines_[static_cast<size_t>(line)].staves.front();
    // Half a stave's height is the least distance between two barlines. For a stave 40 pixels high
    // at 300 dpi that is 609 units, and an x nearer than that to either end of the column returns
    // the barline standing there.
    const int32_t d = Units((first.bottom - first.top) / 2);
    const int32_t width = column->GetWidth();
    if (offset < d)
        return 2 * column->GetIndex();
    if (width - offset < d)
        return 2 * column->GetIndex() + 1;
    CSystemManager* m = part_->GetSystemManager();
    // The new column goes in behind the old one, so the line's entry in firstColumns_ stays right,
    // while barline ids handed out earlier for columns further on no longer fit.
    CSystem* added = m->InsertSystem(*recorder_, column->GetIndex() + 1, CBarlineChunk::kSingle);
    if (!added)
        return -1;
    added->SetHeaderWidth(0);
    added->SetTrailerWidth(0);
    for (int k = 0; k < added->GetMeasureCount() && k < column->GetMeasureCount(); ++k) {
        CMeasure* left = column->GetMeasure(k);
        CMeasure* right = added->GetMeasure(k);
        if (!left || !right)
            continue;
        // The tail belongs to the same staves, so it takes over the room above, the room below and
        // the staff space.
        for (int n = 0; n < 3; ++n)
            right->SetParam(n, left->GetParam(n));
        CRecogRect rect = left->GetRecogRect();
        if (rect.IsRecognised()) {
            // Cuts the page rectangle in the same proportion as the column. A rectangle from 100
            // to 1100 in a column 30480 wide, split at 7620, is cut at 100 + 1000 * 7620 / 30480 =
            // 350.
            const int32_t cut =
                rect.left + static_cast<int32_t>(static_cast<int64_t>(rect.right - rect.left) * offset /
                                                 std::max<int32_t>(width, 1));
            CRecogRect tail = rect;
            tail.left = cut;
            rect.right = cut;
            left->SetRecogRectDirect(rect);
            right->SetRecogRectDirect(tail);
        }
    }
    // The two widths add up to the old one, so columns further right keep their distance from the
    // line's start. The floor of 1 keeps either part from having no width.
    added->SetWidth(std::max<int32_t>(width - offset, 1));
    column->SetWidth(std::max<int32_t>(offset, 1));
    // The new measures take over the marks of the old ones. Without this CountedMeasure would find
    // no stave in the new column, and the call below would hide its measures.
    for (int k = 0; k < column->GetMeasureCount(); ++k)
        if (IsCounted(column->GetMeasure(k)) && k < added->GetMeasureCount())
            counted_.insert(added->GetMeasure(k));
    ShowCountedMeasures(added);
    return 2 * added->GetIndex();
}

void CPageScoreBuilder::SetBarlineStyle(int line, int barline, int style) {
    (void)line;
    if (!part_ || barline < 0)
        return;
    CSystemManager* m = part_->GetSystemManager();
    // Undoes the numbering of SplitColumnAt: id 7 is the end of column 3. Where a column 4 exists,
    // its start barline is the one changed, since neighbours share a barline; the end barline
    // serves only the last column.
    CSystem* column = m->GetSystem(barline / 2);
    if (!column)
        return;
    CBarlineChunk* chunk = nullptr;
    if (barline % 2 == 0)
        chunk = column->GetStartBarline();
    else if (CSystem* next = column->GetNext())
        chunk = next->GetStartBarline();
    else
        chunk = column->GetEndBarline();
    if (chunk)
        chunk->SetParam(CBarlineChunk::kParamType, style);
}

// --- emitters ---------------------------------------------------------------------------------------------

int32_t CPageScoreBuilder::FineStaffPosition(const TRecogStave& stave, int y) {
    const int height = std::max(stave.bottom - stave.top, 1);
    // One step, half a staff space, is 256 fine units; the bottom line is 0x800000 and higher
    // places are larger. The factor is a whole number: a stave 40 pixels high gives 51, so its top
    // line comes out at 2040 above the bottom line instead of 2048. RestStep rounds for this.
    return (2048 / height) * (stave.bottom - y) + 0x800000;
}

CMeasure* CPageScoreBuilder::LocateX(int c, int x, int32_t* offset) const {
    int at = 0;
    // Here x is in page pixels. The caller's offset is written only when a measure was found, so
    // it means nothing after a null result.
    CMeasure* measure = FindStaffMeasure(c, Units(x), &at);
    if (!measure || !measure->GetSystem())
        return nullptr;
    *offset = at;
    return measure;
}

// A measure that no signature has touched is missing from the map and starts at 0.
int32_t CPageScoreBuilder::GetFirstFreePosition(const CMeasure* measure) const {
    const auto it = firstFree_.find(measure);
    return it == firstFree_.end() ? 0 : it->second;
}

void CPageScoreBuilder::RaiseFirstFreePosition(const CMeasure* measure, int32_t offset) {
    if (!measure)
        return;
    // Some room must stay to divide: a signature wider than its column leaves the column's last unit.
    const int32_t limit = std::max<int32_t>(measure->GetSystemLayoutWidth() - 1, 0);
    // The start only moves right. After a clef has raised it to 900 and a key signature to 1600, a
    // later call with 700 changes nothing, so the order of the signs does not matter.
    int32_t& start = firstFree_[measure];
    start = std::max(start, std::clamp<int32_t>(offset, 0, limit));
}

int32_t CPageScoreBuilder::Fraction(const CMeasure* measure, int64_t offset) const {
    // Maps the room behind the signatures onto 0 to 32768. In a measure 10000 wide with its first
    // free position at 2000, offset 6000 gives 4000 * 32768 / 8000 = 16384, the middle. Positions
    // already stored are not recomputed, so signatures have to be added before the notes of their
    // measure.
    const int64_t start = GetFirstFreePosition(measure);
    const int64_t room = std::max<int64_t>(measure->GetSystemLayoutWidth() - start, 1);
    // Left of the first free position a symbol stands at most one measure's room before it.
    return static_cast<int32_t>(std::clamp<int64_t>((offset - start) * 32768 / room, -32768, 32768));
}

// Zero or negative: how far the staff's stave reached into the one above it, as
// ComputeStaffSpacing found it.
int32_t CPageScoreBuilder::GetStaffOverlap(const CStaff* staff) const {
    const auto it = overlaps_.find(staff);
    return it == overlaps_.end() ? 0 : it->second;
}

CVerticalEventChunk* CPageScoreBuilder::EventAt(CMeasure* measure, int32_t position) {
    // Only an exactly equal position shares an event; a symbol one unit away gets an event of its
    // own.
    for (const auto& chunk : measure->Chunks())
        if (chunk->GetTag() == kTagVerticalEvent && chunk->GetPosition() == position)
            return static_cast<CVerticalEventChunk*>(chunk.get());
    return CreateVerticalEventWithUndo(recorder_.get(), measure, position);
}

// The low seven bits of kind are the clef type, and bit 0x80 marks a clef inside the measure. A
// clef without that bit stands at position 0 and pushes the first free position to its right edge.
void CPageScoreBuilder::AddClef(int cursor, const TLocRect& box, int kind) {
    constexpr int kInside = 0x80;
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, box.left, &offset);
    if (!measure)
        return;
    // Read before RaiseFirstFreePosition below moves the start, so the clef is judged against the
    // room as it was when it arrived.
    const int32_t fraction = Fraction(measure, offset);
    // An ossia staff starts where its passage starts, so a clef well into its measure changes the clef there.
    if (measure->IsOnOssiaStaff() && fraction > 0x4000)
        kind |= kInside;
    auto clef = std::make_unique<CClefChunk>(recorder_->NextObjectId());
    clef->SetType(kind & 0x7f);
    if (kind & kInside) {
        // A clef inside the measure stands among the notes and takes no room at the start, so the
        // first free position is left alone.
        clef->SetPosition(std::clamp<int32_t>(fraction, 0, 32767));
    } else {
        clef->SetPosition(0);
        RaiseFirstFreePosition(measure, offset + Units(box.right) - Units(box.left));
    }
    measure->AddChunkDirect(std::move(clef));
}

void CPageScoreBuilder::AddKeySignature(int cursor, const TLocRect& box, int kind, int count) {
    // The middle of the box picks the measure, so a signature whose left edge reaches over the
    // barline still lands in the column that holds most of it.
    const int centre = (box.left + box.right) / 2;
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, centre, &offset);
    if (!measure || count < 0)
        return;
    // Both terms count from the box's middle: the offset to it and the distance from there to the
    // right edge.
    RaiseFirstFreePosition(measure, offset + Units(box.right) - Units(centre));
    // A measure that starts no signature of its own gets one; the staff's later measures follow it.
    CKeySignatureChunk* key = measure->GetKeySignature();
    if (!key || !key->StartsAt(measure))
        key = CreateKeySignatureWithUndo(*recorder_, recorder_->NextObjectId(), measure);
    if (!key)
        return;
    // Counts above the limit are cut to it. With no accidentals the kind is 0, and any kind other
    // than flats is stored as sharps.
    const int n = std::min(count, CKeySignatureChunk::kMaxCount);
    const uint8_t k = n == 0 ? 0
                             : (kind == CKeySignatureChunk::kFlats ? CKeySignatureChunk::kFlats
                                                                   : CKeySignatureChunk::kSharps);
    key->ChangeWithUndo(*recorder_, n, k, false);
}

void CPageScoreBuilder::AddTimeSignature(int cursor, const TLocRect& box, int first, int second) {
    const CRecogLine* line = GetCursorLine(cursor);
    const TRecogStave* stave = GetCursorItem(cursor);
    if (!line || !stave || first < 0 || second < 0 || (first == 0 && second == 0))
        return;
    int offset = 0;
    // The right edge is used because notes can begin only behind it, and the same offset then
    // serves as the first free position.
    CSystem* column = FindColumnAt(cursor, Units(box.right) - Units(line->left), &offset);
    if (!column)
        return;
    // A signature at the end of a line announces the next line's time; that line prints it again.
    const bool inRightHalf = offset > column->GetWidth() / 2;
    const bool rightOfMiddle = box.right - line->left > (line->right - line->left) / 2;
    const int staffSpace = (stave->bottom - stave->top) / 4;
    // Both halves must agree before the signature counts as an announcement. One in the right half
    // of the line but early in its column is a change at that barline and is kept. One ending less
    // than a staff space before the line's end is dropped in either case.
    if ((inRightHalf && rightOfMiddle) || line->right < box.right + staffSpace)
        return;
    // A sign (common or cut time) is filed as 0 over its code; the score keeps it as its code over 0.
    if (first == 0)
        column->SetTimeSignature(*recorder_, second, 0);
    else
        column->SetTimeSignature(*recorder_, first, second);
    // The time belongs to the column, so all its staves give up the same room, including those
    // where no signature was found.
    for (int k = 0; k < column->GetMeasureCount(); ++k)
        RaiseFirstFreePosition(column->GetMeasure(k), offset);
}

int32_t CPageScoreBuilder::RestStep(const TRecogStave& stave, int code, const TLocRect& box) {
    // Whole, half and breve rests stand on the line their box's foot is nearest; the others by their middle.
    constexpr int kFirstMiddleKind = 4;
    constexpr int32_t kMiddleLine = 0x8004;
    const int y = code < kFirstMiddleKind ? box.bottom : (box.top + box.bottom) / 2;
    // Drops the fine part with a rounding of 119. The middle of a stave 40 pixels high comes to 51
    // * 20 = 1020 fine units; adding 119 gives 1139, which is step 4, the middle line, where a
    // plain shift would give 3.
    int32_t f = (FineStaffPosition(stave, y) + 119) >> 8;
    // Within the middle space's reach of the middle line, a rest stands on it.
    if (f > kMiddleLine - 2 && f <= kMiddleLine + 1)
        f = kMiddleLine;
    if (code < kFirstMiddleKind)
        return f;
    // A rest more than two steps from the middle line moves one step further out: 0x8001 becomes
    // 0x8000 and 0x8007 becomes 0x8008, while 0x8002 and 0x8006 stay.
    int32_t g = f < kMiddleLine - 2 ? f - 1 : f;
    if (g > kMiddleLine + 2)
        ++g;
    return g;
}

void CPageScoreBuilder::AddRest(int cursor, int x, int kind, int dots, const TLocRect& box, int fermata) {
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, x, &offset);
    const TRecogStave* stave = GetCursorItem(cursor);
    // Only the low four bits of kind name the note value; the range test below refuses codes that
    // are none.
    const int code = kind & 0x0f;
    if (!measure || !stave || code < kNoteValueBreve || code > kNoteValue128th)
        return;
    // Clamped into the measure, so a rest found slightly left of the first free position stands at
    // 0. A rest whose position equals a chord's shares its event.
    const int32_t position = std::clamp<int32_t>(Fraction(measure, offset), 0, 32767);
    CRestChunk* rest = CreateRestWithUndo(recorder_.get(), EventAt(measure, position), 0, code);
    if (!rest)
        return;
    rest->SetBasePitch(kOwnStaff | (RestStep(*stave, code, box) & 0xffff));
    // Keeps the place on the page in pixels, under the page's index within the part.
    CRecogRect found;
    found.Assign(static_cast<int16_t>(partPageIndex_), box.left, box.top, box.right, box.bottom);
    rest->SetRecogRect(found);
    if (dots > 0)
        rest->SetParam(CDurationChunk::kParamDots, std::min(dots, kMaxDots));
    if (fermata)
        rest->SetFermata(fermata);
}

// Dynamics and pedal marks keep their height as a fine staff position with this flag.
constexpr int32_t kSymbolHeightFlag = 0x8000000;

void CPageScoreBuilder::AddDynamic(int cursor, const TLocRect& box, int kind) {
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, box.left, &offset);
    const TRecogStave* stave = GetCursorItem(cursor);
    // The kind is checked before the chunk is built, so a refused mark draws no id.
    if (!measure || !stave || kind < 0 || kind > CDynaSymbolChunk::kMaxType)
        return;
    auto dynamic = std::make_unique<CDynaSymbolChunk>(recorder_->NextObjectId(), kind);
    // A mark beside the line's start stays there, before the measure's first note.
    dynamic->SetPosition(Fraction(measure, offset));
    dynamic->SetHeight(kSymbolHeightFlag | FineStaffPosition(*stave, (box.top + box.bottom) / 2));
    dynamic->Refresh();
    measure->AddChunkDirect(std::move(dynamic));
}

void CPageScoreBuilder::AddPedal(int cursor, const TLocRect& box, int down) {
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, box.left, &offset);
    const TRecogStave* stave = GetCursorItem(cursor);
    if (!measure || !stave)
        return;
    auto pedal = std::make_unique<CPedalChunk>(recorder_->NextObjectId(),
                                               down ? CPedalChunk::kPedalDown : CPedalChunk::kRelease);
    // Not clamped to 0, so as with a dynamic a mark left of the first free position gets a
    // negative place before the notes.
    pedal->SetPosition(Fraction(measure, offset));
    pedal->SetHeight(kSymbolHeightFlag | FineStaffPosition(*stave, (box.top + box.bottom) / 2));
    pedal->Refresh();
    measure->AddChunkDirect(std::move(pedal));
}

CBarlineChunk* CPageScoreBuilder::ColumnEndBarline(CSystem* column) {
    // A column's end is the next column's start; the part's last column keeps an end of its own.
    if (CSystem* next = column->GetNext())
        return next->GetStartBarline();
    return column->GetEndBarline();
}

CJumpChunk* CPageScoreBuilder::AddJumpAt(int cursor, const TLocRect& box, int kind) {
    int offset = 0;
    CMeasure* measure = FindStaffMeasure(cursor, Units((box.left + box.right) / 2), &offset);
    CSystem* column = measure ? measure->GetSystem() : nullptr;
    if (!column)
        return nullptr;
    // The nearer barline takes the sign: in a column 10000 wide, offset 4000 goes to the start and
    // 6000 to the end. As neighbouring columns share a barline, a sign found just left of it and
    // one just right of it meet on the same one.
    CBarlineChunk* barline =
        offset < column->GetWidth() / 2 ? column->GetStartBarline() : ColumnEndBarline(column);
    // Returns null for a kind the barline already has, so the same sign found on several staves is
    // entered once.
    if (!barline || barline->HasJumpKind(kind))
        return nullptr;
    // A coda sign beside a "To Coda" adds nothing; a "To Coda" beside a coda sign is what the sign meant.
    if (kind == CJumpChunk::kCoda && barline->HasJumpKind(CJumpChunk::kToCoda))
        return nullptr;
    if (kind == CJumpChunk::kToCoda)
        if (CJumpChunk* coda = barline->FindJumpByKind(CJumpChunk::kCoda)) {
            // The coda already on the barline is changed in place and returned, so the caller gets
            // a jump even though no new one was made.
            coda->SetKind(CJumpChunk::kToCoda);
            return coda;
        }
    return CJumpChunk::SetBarline(std::make_unique<CJumpChunk>(recorder_->NextObjectId(), kind), barline);
}

void CPageScoreBuilder::AddJump(int cursor, const TLocRect& box, int kind) {
    AddJumpAt(cursor, box, kind);
}

void CPageScoreBuilder::AddMultiMeasureRest(int cursor, const TLocRect& box, int kind) {
    // The finder hands over page pixels, so the column is sought from the line's left edge like any other
    // item's; a page x taken as a distance into the line would name a column a margin too far right.
    const CRecogLine* line = GetCursorLine(cursor);
    if (!line)
        return;
    CSystem* column = FindColumnAt(cursor, Units((box.left + box.right) / 2) - Units(line->left), nullptr);
    // Here kind is the number of measures the rest stands for; zero and negative numbers are
    // ignored.
    if (column && kind > 0)
        column->SetMultiRestCount(kind);
}

void CPageScoreBuilder::AddGuitarChord(int cursor, const TLocRect& box, const TGuitarChordRecord& chord) {
    AddGuitarChordAt(cursor, box, chord, false);
}

CGuitarChordChunk* CPageScoreBuilder::AddGuitarChordAt(int cursor, const TLocRect& box,
                                                       const TGuitarChordRecord& chord, bool lookUp) {
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, (box.left + box.right) / 2, &offset);
    const TRecogStave* stave = GetCursorItem(cursor);
    if (!measure || !stave)
        return nullptr;
    // The library is loaded with the first chord and kept for the later ones, so a score without
    // chords does not load it.
    if (!chordLibrary_) {
        chordLibrary_ = std::make_unique<CGuchLibrary>();
        chordLibrary_->Load();
    }
    auto symbol = std::make_unique<CGuitarChordChunk>(recorder_->NextObjectId());
    symbol->SetChordData(CGuitarChordData::FromBytes(chord.data()));
    // With lookUp a shape the library does not hold loses its diagram before the chord is named.
    // AddGuitarChord passes false and keeps the diagram as it was read.
    if (lookUp && chordLibrary_->FindChord(symbol.get(), 0) < 0)
        symbol->ClearDiagram();
    // The chord is named as the key in effect spells it: its sharps or flats pick among equal shapes.
    bool sharpKey = false;
    bool flatKey = false;
    // Walks back to the nearest measure with a key signature of its own and stops there whatever
    // its kind, so a signature without accidentals leaves both flags false instead of an older key
    // being used.
    for (const CMeasure* m = measure; m; m = m->GetPreviousSystemMeasure())
        if (const CKeySignatureChunk* key = m->GetOwnKeySignature()) {
            sharpKey = key->GetKind() == CKeySignatureChunk::kSharps;
            flatKey = key->GetKind() == CKeySignatureChunk::kFlats;
            break;
        }
    symbol->NameFromLibrary(*chordLibrary_, sharpKey, flatKey);
    // The diagram's height over its string gaps: the page's string spacing, kept for the statistics.
    if (const int strings = symbol->Chord().StringCount(); strings > 1) {
        // Six strings have five gaps, so a diagram 50 pixels high adds 10 to the sum. The test for
        // more than one string keeps the divisor above zero.
        stats_.chordSpacingSum += (box.bottom - box.top) / (strings - 1);
        ++stats_.chordSpacingCount;
    }
    symbol->SetPosition(Fraction(measure, offset));
    // The chord stands on its diagram's bottom edge.
    symbol->SetHeight(kSymbolHeightFlag | FineStaffPosition(*stave, box.bottom));
    // The measure owns the chunk after the move, so the plain pointer for the caller has to be
    // taken first.
    CGuitarChordChunk* made = symbol.get();
    measure->AddChunkDirect(std::move(symbol));
    return made;
}

CArpeggioChunk* CPageScoreBuilder::AddArpeggio(int cursor, CVerticalEventChunk* event, int top, int bottom,
                                               CArpeggioChunk* previous) {
    const TRecogStave* stave = GetCursorItem(cursor);
    if (!stave || !event)
        return nullptr;
    // Whole half spaces: the coarse staff position of each end.
    auto coarse = [&](int y) { return (FineStaffPosition(*stave, y) >> 8) | kOwnStaff; };
    auto arpeggio = std::make_unique<CArpeggioChunk>(recorder_->NextObjectId());
    arpeggio->SetRange(coarse(top), coarse(bottom));
    CArpeggioChunk* made = CArpeggioChunk::SetVerticalEvent(std::move(arpeggio), event);
    // Joins the new piece to the one before it, so a caller that passes each result on as previous
    // gets one arpeggio running through several staves.
    if (made && previous)
        previous->LinkNext(made, true);
    return made;
}

void CPageScoreBuilder::AddGraceNote(int cursor, const TLocRect& box, int step) {
    // A grace note is an eighth with its head on the found step and its stem up at half the usual length.
    constexpr int kGraceValue = kNoteValueEighth;
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, box.left, &offset);
    if (!measure)
        return;
    // Its own event, never shared with the note it leads to; a grace note left of the measure's first
    // position keeps its place before it.
    CVerticalEventChunk* event =
        CreateVerticalEventWithUndo(recorder_.get(), measure, Fraction(measure, offset));
    if (!event)
        return;
    event->SetGraceWithUndo(recorder_.get(), true);
    CStemChunk* stem = CreateStemWithUndo(recorder_.get(), event, 0, kGraceValue);
    if (!stem)
        return;
    // The length is positive, which points the stem up as in AddNote.
    stem->SetStemLength(kGraceValue < kNoteValueHalf ? 0 : CStemChunk::kDefaultStemLength / 2);
    // Adding 32640 turns a found step into the score's step, where the bottom line is 0x8000: step
    // 128 gives 0x8000 and step 132 gives 0x8004, the middle line. The mask keeps the sum out of
    // the staff flags.
    CNoteChunk* head = CreateNoteHeadWithUndo(recorder_.get(), stem, kOwnStaff | ((step + 32640) & 0xffff));
    if (head)
        head->SetRecogRect(
            CRecogRect::At(static_cast<int16_t>(partPageIndex_), box.left, box.top, box.right, box.bottom));
}

CBeamChunkData* CPageScoreBuilder::AddBeam(int cursor, int startY, int endY) {
    CStaff* staff = GetCursorStaff(cursor);
    const TRecogStave* stave = GetCursorItem(cursor);
    if (!staff || !stave)
        return nullptr;
    // The beam is made on the staff without any stems; they join when AddNote is given the
    // returned beam.
    CBeamChunkData* beam = CBeamChunkData::CreateBeamDataWithUndo(recorder_.get(), staff);
    if (beam) {
        beam->SetStartPosition(kSymbolHeightFlag | FineStaffPosition(*stave, startY));
        beam->SetEndPosition(kSymbolHeightFlag | FineStaffPosition(*stave, endY));
    }
    return beam;
}

CStemChunk* CPageScoreBuilder::AddNote(int cursor, int x, int code, int dots, bool stemUp,
                                       CBeamChunkData* beam) {
    // Cleared before anything can fail, so that after a refused note the heads that follow are
    // dropped by AddNoteHead instead of joining the previous chord.
    currentStem_ = nullptr;
    int32_t offset = 0;
    CMeasure* measure = LocateX(cursor, x, &offset);
    if (!measure || code < kNoteValueBreve || code > kNoteValue128th)
        return nullptr;
    // A stem up stands a unit before x and a stem down a unit after it, so the two found at one x keep apart.
    const int32_t position = std::clamp<int32_t>(Fraction(measure, offset + (stemUp ? -1 : 1)), 0, 32767);
    CVerticalEventChunk* event = EventAt(measure, position);
    CStemChunk* stem = nullptr;
    // A second stem at the same place takes the next free voice slot.
    for (int slot = 0; slot < 4 && !stem; ++slot)
        stem = CreateStemWithUndo(recorder_.get(), event, slot, code);
    // Null here means that none of the four slots took the stem.
    if (!stem)
        return nullptr;
    if (dots > 0)
        stem->SetParam(CDurationChunk::kParamDots, std::min(dots, kMaxDots));
    // The sign carries the direction: positive is up and negative is down. SetStemLength keeps to
    // the same rule when it replaces this default by the measured length.
    stem->SetStemLength(stemUp ? CStemChunk::kDefaultStemLength : -CStemChunk::kDefaultStemLength);
    if (beam)
        beam->AssociateWithUndo(recorder_.get(), stem);
    currentStem_ = stem;
    return stem;
}

void CPageScoreBuilder::AddNoteHead(int cursor, const TLocRect& box, int step, int accidental, int relation) {
    (void)cursor;
    // Heads go to the stem made by the last successful AddNote, so each chord's heads must follow
    // their own note before the next one begins.
    if (!currentStem_)
        return;
    // A negative relation puts the head on the staff above the stem's, a positive one on the staff
    // below, and zero on the stem's own.
    const int32_t flag = relation < 0 ? kStaffAbove : relation > 0 ? kStaffBelow : kOwnStaff;
    const int32_t word = flag | ((step + 32640) & 0xffff);
    CNoteChunk* head = CreateNoteHeadWithUndo(recorder_.get(), currentStem_, word);
    if (!head)
        return;
    // Where the head was found: the arpeggio collector matches chords by it, and the image view shows it.
    head->SetRecogRect(
        CRecogRect::At(static_cast<int16_t>(partPageIndex_), box.left, box.top, box.right, box.bottom));
    // Only these codes are passed on; any other value leaves the head without an accidental.
    switch (accidental) {
    case 8:
    case 32:
    case 48:
    case 128:
    case 192:
        head->SetAccidental(static_cast<uint8_t>(accidental));
        break;
    default:
        break;
    }
}

void CPageScoreBuilder::AddArpeggios(int cursor, CArpeggioCollector& arpeggios) {
    // The collector matches chords by the rectangles that AddNoteHead stored, so the notes must be
    // in the score before this call.
    arpeggios.EmitToScore(*this, cursor);
}

void CPageScoreBuilder::SetStemLength(int cursor, CStemChunk* stem, bool stemUp, const TLocRect& box) {
    const TRecogStave* stave = GetCursorItem(cursor);
    if (!stem || !stave || box.IsEmpty())
        return;
    // A stave spans 8 steps of 256 fine units. Scaling by 2048 / height in whole units would shorten every
    // stem by up to one unit per pixel (a third of it on a tall stave), so the product is divided once.
    constexpr int64_t kFineUnitsPerStave = 2048;
    const int64_t height = std::max(stave->bottom - stave->top, 1);
    const int64_t pixels = std::max(box.Height(), 0);
    // Adding half the height rounds to the nearest unit. On a stave 40 pixels high a stem of 70
    // pixels gives (2048 * 70 + 20) / 40 = 3584, which is 14 steps of 256.
    const auto length = static_cast<int32_t>(
        std::min<int64_t>((kFineUnitsPerStave * pixels + height / 2) / height, INT32_MAX));
    stem->SetStemLength(stemUp ? length : -length);
}

} // namespace recognition

namespace recognition {

// Counts the regular items before end, which is also the number CountedMeasure expects for the
// item at end. For a regular stave, an ossia and a regular stave, end = 2 gives 1.
int CPageScoreBuilder::RegularItems(const CRecogLine& line, int end) {
    int regular = 0;
    for (int i = 0; i < end && i < static_cast<int>(line.staves.size()); ++i)
        regular += line.staves[static_cast<size_t>(i)].ossia ? 0 : 1;
    return regular;
}

CMeasure* CPageScoreBuilder::ItemMeasure(CSystem* column, const CRecogLine& line, int item) const {
    // An ossia item gets the same number as the stave it stands over, because ossias are not
    // counted; that is how the stave below is found.
    const int regular = RegularItems(line, item);
    if (item < 0 || item >= static_cast<int>(line.staves.size()) ||
        !line.staves[static_cast<size_t>(item)].ossia)
        return CountedMeasure(column, regular);
    // An ossia item writes into the ossia staff right above the staff of the stave it stands over.
    const CMeasure* below = CountedMeasure(column, regular);
    const CStaff* staff = below ? below->GetStaff() : nullptr;
    if (!staff || !part_ || !column)
        return nullptr;
    const CSystemManager* m = part_->GetSystemManager();
    const int index = m->IndexOfStaff(staff);
    CStaff* ossiaStaff = index > 0 ? m->GetStaff(index - 1) : nullptr;
    // The staff above is used only if it really is an ossia staff. Otherwise the item has no
    // measure and its symbols are dropped instead of landing on a regular staff.
    return ossiaStaff && ossiaStaff->IsOssia() ? ossiaStaff->GetMeasure(column->GetIndex()) : nullptr;
}

void CPageScoreBuilder::AddOssiaStaves(const TPageRecord& table) {
    const int N = std::clamp(table.staveCount, 0, kMaxStaves);
    int regular = 0;
    for (const CRecogLine& line : lines_)
        regular += RegularItems(line, CountLineStaves(static_cast<int>(&line - lines_.data())));
    int ossias = 0;
    for (int e = 0; e < N; ++e)
        ossias += table.staves[e].ossiaLink != 0 ? 1 : 0;
    // The table must be the one the lines were made from, with the ossias inserted.
    if (ossias == 0 || regular != N - ossias)
        return;
    // Each ossia entry becomes an item of its stave's line, right above it, and every item takes the index
    // of its entry, so that the symbol stages' stave numbers reach the right item.
    int e = 0;
    for (CRecogLine& line : lines_) {
        std::vector<TRecogStave> items;
        for (const TRecogStave& stave : line.staves) {
            if (stave.ossia)
                return; // the ossias were added already
            for (; e < N && table.staves[e].ossiaLink != 0; ++e) {
                const TStaveRecord& o = table.staves[e];
                const TStaveSample& last = o.samples[std::clamp(o.sampleCount - 1, 0, kMaxSamples - 1)];
                items.push_back({static_cast<int16_t>(o.samples[0].x),
                                 static_cast<int16_t>(o.samples[0].y[0]), static_cast<int16_t>(last.x),
                                 static_cast<int16_t>(o.samples[0].y[4]), static_cast<int16_t>(e), true});
            }
            items.push_back(stave);
            items.back().staveIndex = static_cast<int16_t>(e++);
        }
        line.staves = std::move(items);
    }
    for (int k = 0; k < N; ++k) {
        const TStaveRecord& o = table.staves[k];
        // The stave an ossia belongs to is the next entry that is none, so two ossias at entries 1
        // and 2 both lead to stave 3. The entry number can be passed to SeekCursor because the
        // loop above made the items match the entries one for one.
        int below = k + 1;
        while (below < N && table.staves[below].ossiaLink != 0)
            ++below;
        if (o.ossiaLink != 0 && SeekCursor(0, below))
            AddOssia(0, TLocRect{o.left, o.samples[0].y[0], o.right, o.samples[0].y[4]});
    }
    // Cursor 0 was used for the search and is handed back unset.
    ResetCursor(0);
}

COssiaChunkData* CPageScoreBuilder::AddOssia(int cursor, const TLocRect& box) {
    int32_t first = 0;
    int32_t last = 0;
    CMeasure* begin = LocateX(cursor, box.left, &first);
    // One pixel is taken off the right edge so that an ossia ending exactly on a barline ends in
    // the measure before it and not in the next one.
    CMeasure* end = LocateX(cursor, std::max(box.left, box.right - 1), &last);
    CStaff* staff = begin ? begin->GetStaff() : nullptr;
    // Both ends must lie on the same staff, as the ossia is written into one staff above it.
    if (!part_ || !begin || !end || !staff || end->GetStaff() != staff)
        return nullptr;
    CSystemManager* m = part_->GetSystemManager();
    const int index = m->IndexOfStaff(staff);
    if (index < 0)
        return nullptr;
    // The ossia staff stands right above its staff; one staff serves every ossia of it.
    CStaff* ossiaStaff = index > 0 ? m->GetStaff(index - 1) : nullptr;
    if (!ossiaStaff || !ossiaStaff->IsOssia())
        ossiaStaff = m->InsertStaff(*recorder_, CStaff::kOssiaTop, index);
    if (!ossiaStaff || !begin->GetSystem() || !end->GetSystem())
        return nullptr;
    // Columns run through all staves, so the column index of the main measure names the ossia
    // staff's measure at the same place.
    CMeasure* from = ossiaStaff->GetMeasure(begin->GetSystem()->GetIndex());
    CMeasure* to = ossiaStaff->GetMeasure(end->GetSystem()->GetIndex());
    if (!from || !to)
        return nullptr;
    COssiaChunkData* ossia =
        CreateOssiaWithUndo(recorder_.get(), from, std::max<int32_t>(Fraction(begin, first), 0), to,
                            std::max<int32_t>(Fraction(end, last), 0));
    TidyOssiaStaffWithUndo(*recorder_, *ossiaStaff);
    return ossia;
}

} // namespace recognition
