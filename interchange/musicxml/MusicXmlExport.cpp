/*
 * Writes each part of a score as a MusicXML partwise document, built in memory and then saved in
 * one go. ExportScoreAsMusicXml makes an exporter per part; WritePart calls BuildPart, which
 * writes the header, works out the divisions, gathers the staves into groups and writes each group
 * measure by measure. The order matters: durations rest on divisions_, and the part list and part
 * elements share the ids in groups_. Within a measure the staves follow one another, with backups
 * between them. Spanner numbers live in tables that tie the start of a line to its stop by id.
 */
#include "interchange/musicxml/MusicXmlExport.h"

#include "interchange/musicxml/XmlTextBuilder.h"
#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/DurationChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/StemChunk.h"
#include "notation/TimeSignatureChunk.h"
#include "notation/VerticalEventChunk.h"
#include "platform/ProgramVersion.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "services/ProgramPreferences.h"
#include "services/ProgressTracker.h"
#include "services/PropertyStore.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <numeric>

const char* const CMusicXmlExport::kSoftware = platform::kProgramNameAndVersion;

namespace {

// Bracketing bits: the staff is braced with the staff before it, and it is the first of a grand staff.
constexpr int32_t kBracedWithPrevious = 0x100;
constexpr int32_t kGrandStaffFirst = 0x200;
// The most measure elements a multi-measure rest becomes: the editor makes counts up to this, and a damaged
// count beyond it would write the system's content for billions of measures.
constexpr int kMaxMultiRest = 32767;
// Divisions beyond this would let measure lengths overflow; such a damaged score keeps the divisions it
// had reached, and its odd durations are written truncated.
constexpr int64_t kMaxDivisions = 1 << 20;

// Whole tenths, truncated towards zero, for attributes written as integers; TenthsReal keeps the
// fraction for page sizes and margins.
int32_t Tenths(int32_t layout) {
    return layout / CMusicXmlExport::kLayoutUnitsPerTenth;
}

double TenthsReal(int32_t layout) {
    return layout * (1.0 / CMusicXmlExport::kLayoutUnitsPerTenth);
}

// The first argument is the running result and the second the new value, so they can't be swapped:
// when the multiple would pass kMaxDivisions, or the new value is not positive, the running result
// is kept. 4 and 6 give 4 / 2 * 6 = 12. Dividing before multiplying keeps the product small.
int64_t BoundedLcm(int64_t a, int64_t b) {
    if (a <= 0 || b <= 0)
        return std::max<int64_t>(a, 1);
    const int64_t lcm = a / std::gcd(a, b) * b;
    return lcm > kMaxDivisions ? a : lcm;
}

int32_t ClampToInt(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

// Without preferences the options keep their defaults.
CMusicXmlOptions CMusicXmlOptions::FromPreferences(const IPropertiesOwner* preferences) {
    CMusicXmlOptions o;
    if (preferences == nullptr)
        return o;
    o.pageLayout = prefs::GetPrefBool(preferences, ProgPref::kXmlExportPageLayout);
    o.systemLayout = prefs::GetPrefBool(preferences, ProgPref::kXmlExportSystemLayout);
    o.endOfSystem = prefs::GetPrefBool(preferences, ProgPref::kXmlExportEndOfSystem);
    o.endOfPage = prefs::GetPrefBool(preferences, ProgPref::kXmlExportEndOfPage);
    return o;
}

// The pages are laid out again before anything is read, because the export takes measure widths
// from the layout.
CMusicXmlExport::CMusicXmlExport(CScore& score, std::string path, const CMusicXmlOptions& options)
    : score_(score), path_(std::move(path)), options_(options) {
    score_.RelayoutAllPages();
}

CMusicXmlExport::~CMusicXmlExport() = default;

std::string CMusicXmlExport::MakePartFileName(const std::string& path, int partIndex) {
    // The ninth part would be followed by the character after "9"; every part keeps its own number.
    const size_t at = path.size() >= 4 ? path.size() - 4 : 0;
    // The last four characters are taken as the extension: "song.xml" with index 1 becomes
    // "song_part2.xml". A path shorter than that gets the suffix in front.
    return path.substr(0, at) + "_part" + std::to_string(partIndex + 1) + path.substr(at);
}

// WritePart and the failure report in ExportScoreAsMusicXml both take the name from here, so they
// agree on it. A score with a single part keeps the path as given.
std::string CMusicXmlExport::FileNameOfPart(int partIndex) const {
    return score_.GetPartCount() > 1 ? MakePartFileName(path_, partIndex) : path_;
}

// --- spanner numbers -------------------------------------------------------------------------------------

int CMusicXmlExport::AllocSpannerNumber(SpannerKind kind, int32_t id) {
    // A slot holding 0 is free, so a spanner's id must not be 0. The lowest free slot is taken and
    // its number counts from 1: with slots 7, 0, 9 the new spanner gets number 2. A full table
    // gives 0, which callers take as "leave it out".
    auto& table = spanners_[size_t(kind)];
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == 0) {
            table[i] = id;
            return int(i) + 1;
        }
    return 0;
}

// Gives back the number the id was started with and empties the slot, so a later spanner can use
// that number again. An id that is not in the table gives 0.
int CMusicXmlExport::FreeSpannerNumber(SpannerKind kind, int32_t id) {
    auto& table = spanners_[size_t(kind)];
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == id) {
            table[i] = 0;
            return int(i) + 1;
        }
    return 0;
}

// Looks the number up but leaves the slot taken, for a spanner that stays open.
int CMusicXmlExport::FindSpannerNumber(SpannerKind kind, int32_t id) const {
    const auto& table = spanners_[size_t(kind)];
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == id)
            return int(i) + 1;
    return 0;
}

// Bit 0 stands for ending 1, so a mask of 0x5 gives "1, 3". An empty mask gives an empty string.
std::string CMusicXmlExport::FormatEndingNumbers(uint32_t mask) {
    std::string text;
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask & (uint32_t{1} << bit)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += std::to_string(bit + 1);
    }
    return text;
}

// --- divisions -------------------------------------------------------------------------------------------

int32_t CMusicXmlExport::ComputeDivisions(const CScore& score, int partIndex) {
    const CPart* part = score.GetPart(partIndex);
    const CSystemManager* manager = part ? part->GetSystemManager() : nullptr;
    // A part that can't be read still gets a valid value, as later lengths are multiples of the
    // divisions.
    if (manager == nullptr)
        return 1;
    int64_t lcm = 1;
    for (int i = 0; i < manager->GetSystemCount(); ++i) {
        const CSystem* system = manager->GetSystem(i);
        // A measure lasts divisions x 4 x n / d: the divisions make that whole (3/8 needs 2 even when
        // the part holds only whole-measure rests).
        if (const CTimeSignatureChunk* time = system->GetTimeSignature()) {
            const int64_t n = time->GetNumerator();
            // A denominator of 0 marks a time signature shown as a symbol, and the numerator then
            // serves for both: 2 means 2/2 and 4 means 4/4. For 3/8 the next step gives 8 /
            // gcd(12, 8) = 2.
            const int64_t d = time->GetDenominator() == 0 ? n : time->GetDenominator();
            if (d > 0)
                lcm = BoundedLcm(lcm, d / std::gcd(4 * n, d));
        }
        for (int k = 0; k < system->GetMeasureCount(); ++k) {
            const CMeasure* measure = system->GetMeasure(k);
            if (measure == nullptr)
                continue;
            for (const auto& chunk : measure->Chunks()) {
                if (chunk->GetTag() != kTagVerticalEvent)
                    continue;
                const auto& event = static_cast<const CVerticalEventChunk&>(*chunk);
                // Every voice counts, since one value serves the whole part and each duration has
                // to come out whole in it.
                for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                    if (const CDurationChunk* d = event.GetVoiceChunk(slot))
                        lcm = BoundedLcm(lcm, d->GetDivisionsPerQuarter());
            }
        }
    }
    // The cast loses nothing: the multiple starts at 1 and BoundedLcm never lets it pass
    // kMaxDivisions.
    return static_cast<int32_t>(lcm);
}

// The length in quarters times the divisions: 3/8 with 2 divisions gives 2 * 3 * 4 / 8 = 3. The
// product is formed in 64 bits and clamped only at the end. No time signature, or one of 0/0,
// counts as four quarters.
int32_t CMusicXmlExport::MeasureLengthInDivisions(const CSystem& system) const {
    const CTimeSignatureChunk* time = system.GetTimeSignature();
    if (time == nullptr)
        return ClampToInt(int64_t{divisions_} * 4);
    const int64_t n = time->GetNumerator();
    const int64_t d = time->GetDenominator() == 0 ? n : time->GetDenominator();
    if (d == 0)
        return ClampToInt(int64_t{divisions_} * 4);
    return ClampToInt(int64_t{divisions_} * n * 4 / d);
}

// --- the document ----------------------------------------------------------------------------------------

bool CMusicXmlExport::WritePart(CProgressTracker* progress, int partIndex) {
    if (progress)
        progress->PushRange(1);
    CXmlTextBuilder b;
    BuildPart(b, partIndex);
    // Cleared before writing, so GetWriteError doesn't return a message from an earlier call.
    writeError_.clear();
    const bool written = b.WriteFile(FileNameOfPart(partIndex), &writeError_);
    if (progress) {
        // Done whether or not the file was written, so that the range pushed above is always
        // popped.
        progress->Advance(1);
        progress->PopRange();
    }
    return written;
}

void CMusicXmlExport::BuildPart(CXmlTextBuilder& b, int partIndex) {
    b.WriteDeclaration(false);
    b.WriteDoctype(kDoctype);
    b.StartElement("score-partwise", false, true);
    b.AddAttribute("version", "1.1");
    b.CloseStartTag();
    b.TextElement("movement-title", score_.GetTitle());
    WriteIdentification(b);
    WriteDefaults(b, partIndex);
    // Must come before any part element, as WriteFirstAttributes writes this value and the measure
    // lengths are computed from it.
    divisions_ = ComputeDivisions(score_, partIndex);
    // Fills groups_, which both the part list and the loop below read; an id in the list must have
    // its part element.
    CollectPartGroups(partIndex);
    WritePartList(b);
    for (const Group& group : groups_)
        WritePartElement(b, group);
    b.EndElement();
}

void CMusicXmlExport::WriteIdentification(CXmlTextBuilder& b) {
    b.StartElement("identification", false, false);
    b.StartElement("creator", false, true);
    b.AddAttribute("type", "composer");
    b.CloseStartTag();
    b.AppendText(score_.GetComposer());
    b.EndElement();
    b.StartElement("encoding", false, false);
    b.TextElement("software", kSoftware);
    Date date = date_;
    // A year of 0 means that no date was set, and today's local date is used. tm_year counts from
    // 1900 and tm_mon from 0, hence the additions.
    if (date.year == 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (now != std::time_t(-1) && localtime_r(&now, &local) != nullptr)
            date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }
    // Three 32-bit numbers of at most 11 characters, two hyphens and the ending zero need 36
    // bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%04i-%02i-%02i", date.year, date.month, date.day);
    b.TextElement("encoding-date", text);
    b.EndElement();
    b.EndElement();
}

void CMusicXmlExport::WriteDefaults(CXmlTextBuilder& b, int partIndex) {
    b.StartElement("defaults", false, false);
    b.StartElement("scaling", false, false);
    // Sets the scale for every length in tenths: 40 tenths are 6 mm, so one tenth is 0.15 mm.
    // kLayoutUnitsPerTenth has to agree with it.
    b.RealElement("millimeters", 6.0);
    b.IntElement("tenths", 40);
    b.EndElement();
    WriteDefaultPageLayout(b, partIndex);
    b.EndElement();
}

namespace {

void WritePageSize(CXmlTextBuilder& b, const CPageFormat& f) {
    b.RealElement("page-height", TenthsReal(f.height));
    b.RealElement("page-width", TenthsReal(f.width));
}

// A null type writes the margins without an attribute. The last argument of StartElement says
// whether attributes follow, so it must match the condition under which CloseStartTag is called.
void WriteMargins(CXmlTextBuilder& b, const CPageFormat& f, const char* type) {
    b.StartElement("page-margins", false, type != nullptr);
    if (type) {
        b.AddAttribute("type", type);
        b.CloseStartTag();
    }
    b.RealElement("left-margin", TenthsReal(f.leftMargin));
    b.RealElement("right-margin", TenthsReal(f.rightMargin));
    b.RealElement("top-margin", TenthsReal(f.topMargin));
    b.RealElement("bottom-margin", TenthsReal(f.bottomMargin));
    b.EndElement();
}

} // namespace

void CMusicXmlExport::WriteDefaultPageLayout(CXmlTextBuilder& b, int partIndex) {
    const CPart* part = score_.GetPart(partIndex);
    if (part == nullptr)
        return;
    const CPageFormatList& formats = part->PageFormats();
    const int32_t mode = formats.GetMode();
    // Such pages have no fixed format to state, so the page-layout element is left out altogether.
    if (mode == CPageFormatList::kFromRecognition)
        return;
    b.StartElement("page-layout", false, false);
    switch (mode) {
    case CPageFormatList::kLooseLeaf:
    case CPageFormatList::kLooseLeafWithHeader: {
        const CPageFormat& f = formats.GetTemplateFormat(0);
        WritePageSize(b, f);
        WriteMargins(b, f, "both");
        break;
    }
    case CPageFormatList::kFacing:
    case CPageFormatList::kFacingWithHeader:
        // Facing pages share one page size but need two sets of margins, one for odd and one for
        // even pages.
        WritePageSize(b, formats.GetTemplateFormat(2));
        WriteMargins(b, formats.GetPageFormat(2), "odd");
        WriteMargins(b, formats.GetPageFormat(1), "even");
        break;
    case CPageFormatList::kCenterOnPage: {
        const CPageFormat f = formats.GetPageFormat(0);
        WritePageSize(b, f);
        WriteMargins(b, f, "both");
        break;
    }
    default:
        // An unknown mode writes the size of a default page format and no margins.
        WritePageSize(b, CPageFormat());
        break;
    }
    b.EndElement();
}

// --- part groups and the part list ----------------------------------------------------------------------

void CMusicXmlExport::AddStaffToGroup(CStaff* staff, bool newGroup) {
    // The id is formed before the group is added, so the first group is P1 and a third one P3. An
    // empty list opens a group in any case, as back() needs one.
    if (newGroup || groups_.empty())
        groups_.push_back({{}, "P" + std::to_string(groups_.size() + 1)});
    groups_.back().staves.push_back(staff);
}

void CMusicXmlExport::CollectPartGroups(int partIndex) {
    groups_.clear();
    const CPart* part = score_.GetPart(partIndex);
    const CSystemManager* manager = part ? part->GetSystemManager() : nullptr;
    if (manager == nullptr)
        return;
    // A staff opens a group unless it is braced with the staff before it and does not begin a
    // grand staff. Bracketing values 0, 0x200 and 0x100 thus give P1 with the first staff and P2
    // with the other two.
    bool newGroup = true;
    for (int k = 0; k < manager->GetStaffCount(); ++k) {
        CStaff* staff = manager->GetStaff(k);
        if ((staff->GetBracketing() & kBracedWithPrevious) == 0 ||
            (staff->GetBracketing() & kGrandStaffFirst))
            newGroup = true;
        // An ossia staff is left out but newGroup stays set, so if it would have opened a group,
        // the next ordinary staff does. A group is therefore never without a staff, and front()
        // can be used on it.
        if (staff->IsOssia())
            continue;
        AddStaffToGroup(staff, newGroup);
        newGroup = false;
    }
}

void CMusicXmlExport::WritePartList(CXmlTextBuilder& b) {
    b.StartElement("part-list", false, false);
    for (const Group& group : groups_) {
        b.StartElement("score-part", false, true);
        b.AddAttribute("id", group.id);
        b.CloseStartTag();
        std::string name = group.staves.front()->GetName();
        std::string abbreviation = group.staves.front()->GetAbbreviation();
        // The two hands of a piano form one part, so the name of a single hand would be misleading
        // for the group.
        if (name == "PianoR" || name == "PianoL") {
            name = "Piano";
            abbreviation = "Pno";
        }
        b.TextElement("part-name", name);
        b.TextElement("part-abbreviation", abbreviation);
        b.EndElement();
    }
    b.EndElement();
}

void CMusicXmlExport::WritePartElement(CXmlTextBuilder& b, const Group& group) {
    // Lyric state belongs to one part element and must not carry over from the group before.
    lyricState_.clear();
    b.WriteSeparatorComment();
    b.StartElement("part", false, true);
    b.AddAttribute("id", group.id);
    b.CloseStartTag();
    numberShift_ = MeasureNumberShift(group);
    // The first staff sets the number of measures; the other staves are read at the same index,
    // and a missing measure there is passed over.
    const int measures = group.staves.front()->GetMeasureCount();
    for (int m = 0; m < measures; ++m)
        WriteMeasure(b, group, m);
    b.EndElement();
}

// --- measures --------------------------------------------------------------------------------------------

void CMusicXmlExport::WriteMeasure(CXmlTextBuilder& b, const Group& group, int m) {
    const CMeasure* first = group.staves.front()->GetMeasure(m);
    const CSystem* system = first ? first->GetSystem() : nullptr;
    // Without a system there is neither a length nor a barline to go by, so no measure element is
    // written.
    if (system == nullptr)
        return;
    if (m > 0)
        b.WriteSeparatorComment();
    // A count of 0 means an ordinary measure and still needs one element.
    const int count = std::clamp(system->GetMultiRestCount(), 1, kMaxMultiRest);
    const CBarlineChunk* start = system->GetStartBarline();
    // The barline's own number is preferred, the index m being the fallback. A multi-measure rest
    // of 3 starting at 12 writes measures 12, 13 and 14.
    const int64_t number = (start ? int64_t{start->GetMeasureNumber()} : m) + numberShift_;
    const int staffCount = static_cast<int>(group.staves.size());
    const int64_t length = MeasureLengthInDivisions(*system);
    for (int k = 0; k < count; ++k) {
        b.StartElement("measure", false, true);
        b.AddAttribute("number", std::to_string(number + k));
        if (k == 0)
            b.AddIntAttribute("width", Tenths(system->GetLayoutWidth()));
        b.CloseStartTag();
        // What the reader needs before the notes comes first: system break, attributes, then the
        // opening barline. The first system gets the full set of attributes, with the divisions.
        if (k == 0) {
            WriteSystemPrint(b, *system);
            if (system->IsFirst())
                WriteFirstAttributes(b, group, *system);
            WriteAttributes(b, group, *system, m);
            if (start)
                WriteBarline(b, *start, true);
        }
        // The staves' content goes into the first measure of a multi-measure rest only: the others are
        // empty, and symbols written again would open their spanners again.
        int64_t ended = 0;
        for (int i = 0; i < staffCount && k == 0; ++i) {
            // After a staff the position stands at the end of its content, so the next staff needs
            // a backup by that much to begin at the start of the measure.
            if (i > 0 && ended != 0)
                WriteForwardBackup(b, -ended);
            const CMeasure* measure = group.staves[size_t(i)]->GetMeasure(m);
            ended = measure ? WriteStaffMeasure(b, *measure, i, staffCount, m) : 0;
        }
        // Brings the position to the end of the measure: content ending at 6 of 8 needs a forward
        // of 2, and content that runs over gets a backup. In the later measures of a multi-measure
        // rest ended is 0, so the forward spans the whole length.
        if (ended != length)
            WriteForwardBackup(b, length - ended);
        WriteRepeatEndAttributes(b, group, m);
        // The closing barline stands after the last measure of a multi-measure rest, not after
        // each one.
        if (k == count - 1)
            if (const CBarlineChunk* end = system->GetEndBarline())
                WriteBarline(b, *end, false);
        b.EndElement();
    }
}

int64_t CMusicXmlExport::MeasureNumberShift(const Group& group) const {
    const CMeasure* first = group.staves.front()->GetMeasure(0);
    const CSystem* system = first ? first->GetSystem() : nullptr;
    const CBarlineChunk* start = system ? system->GetStartBarline() : nullptr;
    // WriteMeasure then falls back to the index for this measure, and the shift turns index 0 into
    // measure 1.
    if (start == nullptr)
        return 1;
    // Full measures count from 1 at least (a score without document preferences numbers from 0); a pickup
    // takes the number before the first full measure, 0 by default.
    const int64_t number = start->GetMeasureNumber();
    int32_t content = 0;
    for (const CStaff* staff : group.staves)
        if (const CMeasure* measure = staff->GetMeasure(0))
            content = std::max(content, measure->GetTimeLength());
    // A pickup has content, but less than a full measure; an empty first measure is a full one.
    // The largest length among the staves decides.
    const bool pickup = content > 0 && content < first->GetSystemMeasureLength();
    // A full measure numbered 0 gets shift 1 and becomes 1. A pickup numbered 0 gets 1 - 1 = 0 and
    // stays 0, and a pickup numbered 1 gets -1 and becomes 0. A full measure numbered 5 is not
    // shifted.
    return (number <= 0 ? 1 - number : 0) - (pickup ? 1 : 0);
}

// True for an undotted whole rest that is the only event of its measure. WriteStaffMeasure then
// writes nothing for it, and the forward in WriteMeasure fills the measure, whatever its time
// signature.
bool CMusicXmlExport::IsWholeMeasureRest(const CMeasure& measure, const CVerticalEventChunk& event) {
    int events = 0;
    for (const auto& chunk : measure.Chunks())
        if (chunk->GetTag() == kTagVerticalEvent && ++events > 1)
            return false;
    if (event.CountNoteHeads() != 0)
        return false;
    // The first voice that has a chunk decides; an event without any voice is no rest.
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (const CDurationChunk* d = event.GetVoiceChunk(slot))
            return d->GetTag() == kTagRest && d->GetNoteValue() == kNoteValueWhole && d->GetDots() == 0;
    return false;
}

int64_t CMusicXmlExport::WriteStaffMeasure(CXmlTextBuilder& b, const CMeasure& measure, int staffIndex,
                                           int staffCount, int m) {
    // Starts at 0 for each staff. The value returned tells WriteMeasure how far to back up or move
    // forward.
    Position pos;
    for (const auto& chunk : measure.Chunks()) {
        const uint32_t tag = chunk->GetTag();
        if (tag == kTagVerticalEvent) {
            const auto& event = static_cast<const CVerticalEventChunk&>(*chunk);
            if (!IsWholeMeasureRest(measure, event))
                WriteVerticalEvent(b, event, pos, staffIndex, staffCount);
        } else if (tag == kTagClef) {
            // The opening clef of the first measure has already been written by
            // WriteFirstAttributes.
            if (chunk->GetPosition() == 0 && m == 0)
                continue;
            b.StartElement("attributes", false, false);
            WriteClef(b, static_cast<const CClefChunk*>(chunk.get()), staffCount >= 2 ? staffIndex : -1);
            b.EndElement();
        } else {
            // The result is ignored on purpose: chunks of other kinds need no output at this
            // point.
            WriteDirectionChunk(b, *chunk, staffIndex);
        }
    }
    return pos.p;
}

// --- attributes ------------------------------------------------------------------------------------------

void CMusicXmlExport::WriteFirstAttributes(CXmlTextBuilder& b, const Group& group, const CSystem& system) {
    const int staffCount = static_cast<int>(group.staves.size());
    const CMeasure* first = group.staves.front()->GetMeasure(system.GetIndex());
    // MusicXML fixes the order of these elements: divisions, key, time, staves, clefs, staff
    // details, measure styles. Keep it when adding one.
    b.StartElement("attributes", false, false);
    b.IntElement("divisions", divisions_);
    // One key is written for the whole group, taken from its first staff.
    WriteKey(b, first ? first->GetKeySignature() : nullptr);
    WriteTime(b, system);
    if (staffCount > 1)
        b.IntElement("staves", staffCount);
    for (int i = 0; i < staffCount; ++i) {
        const CMeasure* measure = group.staves[size_t(i)]->GetMeasure(system.GetIndex());
        WriteClef(b, measure ? measure->GetClefAt(0) : nullptr, staffCount >= 2 ? i : -1);
    }
    if (options_.systemLayout)
        for (int i = 0; i < staffCount; ++i)
            if (const CMeasure* measure = group.staves[size_t(i)]->GetMeasure(system.GetIndex()))
                WriteStaffDetails(b, *measure, i);
    for (int i = 0; i < staffCount; ++i)
        if (const CMeasure* measure = group.staves[size_t(i)]->GetMeasure(system.GetIndex()))
            WriteMeasureStyle(b, *measure, i, true);
    b.EndElement();
}

void CMusicXmlExport::WriteAttributes(CXmlTextBuilder& b, const Group& group, const CSystem& system, int m) {
    const int staffCount = static_cast<int>(group.staves.size());
    b.StartElement("attributes", false, false);
    const CMeasure* first = group.staves.front()->GetMeasure(m);
    // Only a key or time signature that starts in this very measure is written again. Measure 0 is
    // left out because WriteFirstAttributes has covered it.
    if (m > 0 && first)
        if (const CKeySignatureChunk* key = first->GetKeySignature(); key && key->StartsAt(first))
            WriteKey(b, key);
    if (m > 0)
        if (const CTimeSignatureChunk* time = system.GetTimeSignature(); time && time->StartsAt(&system))
            WriteTime(b, system);
    if (options_.systemLayout)
        for (int i = 0; i < staffCount; ++i) {
            const CMeasure* measure = group.staves[size_t(i)]->GetMeasure(m);
            const CMeasure* previous = measure ? measure->GetPreviousSystemMeasure() : nullptr;
            // The staff size is repeated only where the staff space differs from that of the
            // previous system measure.
            if (measure && previous && measure->GetStaffSpace() != previous->GetStaffSpace())
                WriteStaffDetails(b, *measure, i);
        }
    for (int i = 0; i < staffCount; ++i)
        if (const CMeasure* measure = group.staves[size_t(i)]->GetMeasure(m))
            WriteMeasureStyle(b, *measure, i, true);
    b.EndElement();
}

void CMusicXmlExport::WriteRepeatEndAttributes(CXmlTextBuilder& b, const Group& group, int m) {
    // Looks through all staves first, so that no empty attributes element is written when nothing
    // ends here.
    bool any = false;
    for (const CStaff* staff : group.staves)
        if (const CMeasure* measure = staff->GetMeasure(m); measure && measure->GetRepeatLast())
            any = true;
    if (!any)
        return;
    b.StartElement("attributes", false, false);
    for (size_t i = 0; i < group.staves.size(); ++i)
        if (const CMeasure* measure = group.staves[i]->GetMeasure(m))
            WriteMeasureStyle(b, *measure, int(i), false);
    b.EndElement();
}

void CMusicXmlExport::WriteKey(CXmlTextBuilder& b, const CKeySignatureChunk* key, int staffIndex) {
    if (key == nullptr) {
        b.StartElement("key", false, false);
        b.IntElement("fifths", 0);
        b.EndElement();
        return;
    }
    // A signature equal to the one before it writes nothing at all, not even an empty key element.
    const CKeySignatureChunk* previous = key->GetPrevious();
    if (previous && previous->GetKind() == key->GetKind() && previous->GetCount() == key->GetCount())
        return;
    b.StartElement("key", false, staffIndex >= 0);
    if (staffIndex >= 0) {
        b.AddIntAttribute("number", staffIndex + 1);
        b.CloseStartTag();
    }
    if (previous) {
        // Of the same kind, only the surplus is cancelled: from 4 sharps to 1 gives 3, while from
        // 1 to 4 gives -3 and no cancel element. Of another kind the whole old count is cancelled,
        // so 2 flats followed by sharps give -2.
        int n = previous->GetCount();
        if (previous->GetKind() == key->GetKind())
            n -= key->GetCount();
        if (n > 0)
            b.IntElement("cancel", previous->GetKind() == CKeySignatureChunk::kFlats ? -n : n);
    }
    b.IntElement("fifths",
                 key->GetKind() == CKeySignatureChunk::kSharps ? key->GetCount() : -key->GetCount());
    b.EndElement();
}

void CMusicXmlExport::WriteTime(CXmlTextBuilder& b, const CSystem& system) {
    const CTimeSignatureChunk* time = system.GetTimeSignature();
    const int32_t n = time ? time->GetNumerator() : 4;
    const int32_t d = time ? time->GetDenominator() : 4;
    b.StartElement("time", false, d == 0);
    // A denominator of 0 is a symbol: "cut" for 2, "common" otherwise. The numerator is then
    // written as both numbers, giving 2/2 or 4/4.
    if (d == 0) {
        b.AddAttribute("symbol", n == 2 ? "cut" : "common");
        b.CloseStartTag();
    }
    b.IntElement("beats", n);
    b.IntElement("beat-type", d == 0 ? n : d);
    b.EndElement();
}

// A negative index means a part of one staff, where the number attribute is left out. Without a
// clef the sign is "none".
void CMusicXmlExport::WriteClef(CXmlTextBuilder& b, const CClefChunk* clef, int staffIndex) {
    b.StartElement("clef", false, staffIndex >= 0);
    if (staffIndex >= 0) {
        b.AddIntAttribute("number", staffIndex + 1);
        b.CloseStartTag();
    }
    if (clef == nullptr) {
        b.TextElement("sign", "none");
        b.EndElement();
        return;
    }
    struct Row {
        const char* sign;
        int line;
        int octaveChange;
    };
    // Kinds 1 to 10; anything else is written as a treble clef.
    static constexpr Row kRows[] = {
        {"G", 2, 0}, {"F", 4, 0},  {"C", 2, 0}, {"C", 3, 0},  {"C", 4, 0},
        {"G", 2, 1}, {"G", 2, -1}, {"F", 4, 1}, {"F", 4, -1}, {"percussion", 0, 0},
    };
    const int type = clef->GetType();
    const Row& row = type >= 1 && type <= 10 ? kRows[type - 1] : kRows[0];
    b.TextElement("sign", row.sign);
    if (row.line != 0)
        b.IntElement("line", row.line);
    if (row.octaveChange != 0)
        b.IntElement("clef-octave-change", row.octaveChange);
    b.EndElement();
}

void CMusicXmlExport::WriteStaffDetails(CXmlTextBuilder& b, const CMeasure& measure, int staffIndex) {
    if (!options_.systemLayout)
        return;
    b.StartElement("staff-details", false, true);
    b.AddIntAttribute("number", staffIndex + 1);
    b.CloseStartTag();
    // Multiplying in 64 bits before dividing avoids overflow and loses only the final fraction.
    b.IntElement("staff-size", ClampToInt(int64_t{measure.GetStaffSpace()} * 10 / kLayoutUnitsPerTenth));
    b.EndElement();
}

void CMusicXmlExport::WriteMeasureStyle(CXmlTextBuilder& b, const CMeasure& measure, int staffIndex,
                                        bool start) {
    const CSystem* system = measure.GetSystem();
    const int32_t rests = system ? system->GetMultiRestCount() : 0;
    // Nothing is written unless a multi-measure rest starts here or the measure is flagged by
    // GetRepeatLast.
    if (!(start && rests != 0) && !measure.GetRepeatLast())
        return;
    b.StartElement("measure-style", false, true);
    b.AddIntAttribute("number", staffIndex + 1);
    b.CloseStartTag();
    // At the start a multi-measure rest takes precedence over a repeat. A repeat gets its "start"
    // from WriteAttributes and its "stop" from WriteRepeatEndAttributes.
    if (start && rests != 0) {
        b.IntElement("multiple-rest", rests);
    } else {
        b.StartElement("measure-repeat", false, true);
        b.AddAttribute("type", start ? "start" : "stop");
        b.CloseStartTag();
        b.EndElement();
    }
    b.EndElement();
}

// --- the job ---------------------------------------------------------------------------------------------

bool ExportScoreAsMusicXml(CScore& score, const std::string& path, const CMusicXmlOptions& options,
                           CProgressTracker* progress, std::string* failedPath, std::string* reason) {
    const int parts = score.GetPartCount();
    if (progress)
        progress->PushRange(parts);
    bool ok = true;
    for (int i = 0; i < parts; ++i) {
        // A new exporter for each part begins with empty spanner tables, so a line left open in
        // one part can't use up numbers in the next.
        CMusicXmlExport exporter(score, path, options);
        // WritePart must stay on the left of &&, so that the remaining parts are still written
        // after a failure. Only the first failure sets the path and reason.
        if (!exporter.WritePart(progress, i) && ok) {
            ok = false;
            if (failedPath)
                *failedPath = exporter.FileNameOfPart(i);
            if (reason)
                *reason = exporter.GetWriteError();
        }
        if (progress)
            progress->Advance(1);
    }
    if (progress)
        progress->PopRange();
    return ok;
}
