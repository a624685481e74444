#include "recognition/control/PendingStems.h"

#include "recognition/notes/WholeNoteRecognizer.h"

#include <algorithm>
#include <cstdlib>

namespace recognition {

namespace {

constexpr int kBottomLine = 128;
constexpr int kTopLine = 136;
constexpr int kMaxLedgerLines = 20;
constexpr int kMaxDots = 3;
constexpr int kMaxLocStaves = 64;

int Trunc(double v) {
    return static_cast<int>(v);
}

TShortRect ShortBox(const TNoteReportEntry& e) {
    const int32_t box[4] = {e.left, e.top, e.right, e.bottom};
    return RectToShortRect(box);
}

// A head joins the record as a stemless note; a record holding 16 notes refuses it.
bool AddHead(CLocStem& record, const TNoteReportEntry& e) {
    if (record.NoteCount() >= CLocStem::kMaxNotes)
        return false;
    const TShortRect box = ShortBox(e);
    record.AddNoteFromBox(e.position, {box.left, box.top, box.right, box.bottom});
    return true;
}

} // namespace

CPendingStems::CPendingStems(CLocalizer& localizer)
    : staveCount_(std::clamp(localizer.CountStaves(), 0, kMaxLocStaves)), localizer_(localizer) {
    if (staveCount_ > 0)
        lists_.resize(staveCount_);
}

void CPendingStems::Clear() {
    lists_.clear();
    lists_.shrink_to_fit();
}

const TStaveRecord& CPendingStems::StaveRecord(int stave) {
    CLocStave* s = localizer_.GetStave(stave);
    if (!s || !s->Record())
        throw CLocExc_BadStaveParams();
    return *s->Record();
}

TNoteReport CPendingStems::ReportOf(const CWholeNoteRecognizer& notes) {
    TNoteReport report;
    for (int i = 0; i < notes.GetCount(); ++i) {
        const TLocRect& b = notes.Box(i);
        report.push_back({b.left, b.top, b.right, b.bottom, notes.Position(i)});
    }
    return report;
}

bool CPendingStems::AddNoteResults(int stave, const TNoteReport& report) {
    if (report.empty() || lists_.empty() || stave < 0 || stave >= staveCount_)
        return false;
    const TNoteReportEntry& first = report.front();
    const int cx = (first.left + first.right) / 2;
    const int tolerance = 2 * (first.right - first.left);
    auto& list = lists_[stave];
    auto found = std::find_if(list.begin(), list.end(), [&](const std::unique_ptr<CLocStem>& r) {
        return std::abs((r->rect.left + r->rect.right) / 2 - cx) < tolerance;
    });
    if (found != list.end()) {
        CLocStem& record = **found;
        for (const TNoteReportEntry& note : report) {
            if (record.HasPosition(note.position) || !AddHead(record, note))
                continue;
            const int32_t box[4] = {note.left, note.top, note.right, note.bottom};
            record.ledgerLines = std::max(record.ledgerLines, CountLedgerLines(note.position, box, stave));
            if (IsShortRectEmpty(&record.headBox))
                record.headBox = ShortBox(note);
        }
        return true;
    }
    // The record's rectangle is its heads until the commit rebuilds it; it finds the record again.
    auto record = std::make_unique<CLocStem>();
    record->Reset(&localizer_);
    int highest = 0;
    for (const TNoteReportEntry& note : report) {
        if (!AddHead(*record, note))
            continue;
        highest = record->NoteCount() == 1 ? note.position : std::max(highest, note.position);
        const int32_t box[4] = {note.left, note.top, note.right, note.bottom};
        record->ledgerLines = CountLedgerLines(highest, box, stave);
        record->headBox = ShortBox(note);
    }
    list.push_back(std::move(record));
    return true;
}

int CPendingStems::CountLedgerLines(int position, const int32_t box[4], int stave) {
    if (position >= kBottomLine && position <= kTopLine)
        return 0;
    const int steps = position < kBottomLine ? (kBottomLine - position) / 2 : (position - kTopLine) / 2;
    const int expected = std::min(steps + 2, kMaxLedgerLines);

    const TStaveRecord& record = StaveRecord(stave);
    int32_t lines[6] = {(box[0] + box[2]) / 2, 0, 0, 0, 0, 0};
    CPageRecognizer::GetStaveLinesAtX(lines, &record);
    const double s = record.spacing;
    int left = box[0], top = box[1], right = box[2], bottom = box[3];
    left += Trunc(-0.1 * (right - left));
    right += Trunc(0.1 * (right - left));
    if (position > kTopLine) {
        bottom = Trunc(lines[1] - 0.5 * s);
        top += Trunc(0.3 * s);
    } else {
        top = Trunc(0.5 * s + lines[5]);
        bottom += Trunc(-0.3 * s);
    }
    const int32_t widened[4] = {left, top, right, bottom};
    return localizer_.FindLedgerLines(RectToShortRect(widened), lines, expected, stave);
}

void CPendingStems::RemoveSeconds(CLocStem& record) {
    record.OrderNotes();
    const int count = record.NoteCount();
    for (int i = 0; i < count - 1; ++i) {
        for (int j = i + 1; j < count; ++j) {
            // Removals shorten the list under the scan; entries past its end are no heads.
            if (i >= record.NoteCount() || j >= record.NoteCount())
                break;
            const TLocNote& a = record.Note(i);
            const TLocNote& b = record.Note(j);
            if (std::abs(a.position - b.position) != 1 ||
                !(std::abs(a.box.left - b.box.left) < 0.25 * (a.box.right - a.box.left)))
                continue;
            // One head seen twice: the one on a line gives way to the one in a space.
            if (a.position % 2 == 0) {
                record.RemoveNote(i);
            } else {
                record.RemoveNote(j);
                ++i;
            }
        }
    }
}

void CPendingStems::InsertIntoStave(int stave, const CLocStem& record) {
    try {
        CLocStave* s = localizer_.GetStave(stave);
        if (!s || s->IsFull())
            return;
        // The stave keeps its stems by decreasing left edge of their strokes (every stem has one; a split
        // stem's lower part has no rectangle of its own), and the beams refer to them by their place: the
        // record goes before the first stem that starts left of it.
        int i = 0;
        while (i < s->StemCount() && s->Stem(i).stemBox.left >= record.stemBox.left)
            ++i;
        s->InsertStem(i, record);
        localizer_.RenumberForInsertedStem(stave, i, 0);
    } catch (const CLocExc&) {
    }
}

int CPendingStems::CountDots(int stave, const CLocStem& record, int* right) {
    const double s = StaveRecord(stave).spacing;
    const TShortRect& notes = record.notesBox;
    TShortRect box;
    box.left = static_cast<int16_t>(notes.right + Trunc(0.3 * s));
    box.top = static_cast<int16_t>(notes.top - Trunc(0.3 * s));
    box.right = static_cast<int16_t>(notes.right + Trunc(1.2 * s));
    box.bottom = notes.bottom;
    int dots = 0;
    while (dots < kMaxDots) {
        int x = 0;
        if (!localizer_.FindSmallBlob(stave, box, Trunc(0.2 * s), Trunc(0.7 * s), &x))
            break;
        ++dots;
        *right = x;
        box.left = static_cast<int16_t>(x);
        box.right = static_cast<int16_t>(x + Trunc(1.2 * s));
    }
    return dots;
}

int CPendingStems::Commit() {
    if (lists_.empty())
        return 0;
    localizer_.RefreshStemData(0);
    localizer_.RefreshStemData(1);
    for (int i = 0; i < staveCount_; ++i) {
        for (const std::unique_ptr<CLocStem>& held : lists_[i]) {
            try {
                CLocStem& record = *held;
                RemoveSeconds(record);
                if (localizer_.IsInGuitarTablature(record.notesBox))
                    continue;
                record.OrderNotes();
                localizer_.CheckNoteHeads(record, i, 0);
                localizer_.RefineHeads(record, i);
                int dotsRight = 0;
                record.dots = CountDots(i, record, &dotsRight);
                if (record.dots > 0) {
                    // The note stage recounts a stem's dots from its heads' and the score reads them
                    // there: every head of the chord carries the record's.
                    record.dotsRight = dotsRight;
                    for (int k = 0; k < record.NoteCount(); ++k) {
                        TLocNote& note = record.GetNote(k);
                        note.dotCount = record.dots;
                        note.dotsBox = {record.notesBox.right, note.box.top, dotsRight, note.box.bottom};
                    }
                }
                if (record.flags & (CLocStem::kTestTopEnd | CLocStem::kTestBottomEnd))
                    localizer_.TestEndBoxes(record, record.headBox);
                localizer_.RecomputeStemRect(record, 1);
                // A record whose heads all failed the checks holds no note: a stem of nothing would
                // only take a place among the stems the beams count.
                if (record.NoteCount() > 0)
                    InsertIntoStave(i, record);
            } catch (const CLocExc&) {
            }
        }
    }
    localizer_.RefreshStemData(0);
    localizer_.RefreshStemData(1);
    localizer_.RefreshStemData(2);
    return 1;
}

} // namespace recognition
