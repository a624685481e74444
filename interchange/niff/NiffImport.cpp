/*
 * Turns a NIFF file, from disk or from memory, into a new part of a score. Both entry points load
 * the reader and hand over to Build, which checks the structure, fixes the unit factor and then
 * walks the file twice with one cursor. The first pass creates pages, lines and staves with their
 * geometry; the second fills them with barlines and staff contents. Horizontal positions come from
 * running sums in measureStart_ and slicePosition_, which FirstChunk resets and
 * UpdateSlicePosition advances. Ties wait until the whole file is read, while slurs and trills are
 * finished staff by staff.
 */
#include "interchange/niff/NiffImport.h"

#include "notation/BarlineChunk.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/WholeFile.h"
#include "score/ETextStyleMgr.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Measure.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreAtomOperation.h"
#include "score/ScoreDocument.h"
#include "score/System.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

using namespace niff;

namespace {

constexpr unsigned kMsgBadVersion = 57363;   // a version we do not read
constexpr unsigned kMsgNoGraphics = 57364;   // a time-slice without its placement
constexpr unsigned kMsgNotSupported = 57368; // pages, systems, staves or staff lines we do not import

constexpr int kStaffLines = 5;
constexpr int32_t kScoreUnitsPerInch = 9144;
// First data byte of a time-slice that opens a measure; any other value is treated as an event
// inside the measure.
constexpr uint8_t kSliceMeasureStart = 1;
constexpr size_t kPartNameLength = 25;
constexpr size_t kPartAbbreviationLength = 11;
constexpr size_t kStyleNameLength = 63;
constexpr int kBoldWeight = 700;
constexpr uint8_t kStyleCharSet = 1;
// A NIFF font size is in twentieths of a point.
constexpr int kFontSizeUnit = 20;

// Saturates instead of wrapping, so an oversized coordinate keeps its sign and stops at the end of
// the range.
int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Barline kinds by the sum of a barline group's codes: repeat dots before 1, first barline thin 2 or thick
// 4, second 8 or 16, third 32 or 64, repeat dots after 128.
int BarlineKind(int code) {
    // Thin then thick is 2 + 16 = 18, an ending; dots, thick, dots is 1 + 4 + 128 = 133, a double
    // repeat. A lone barline, 2 or 4, and any sum not listed become a single barline.
    switch (code) {
    case 10:
    case 12:
    case 20:
    case 42:
        return 2; // double
    case 18:
        return 3; // ending
    case 138:
    case 140:
    case 148:
        return 4; // left repeat
    case 11:
    case 19:
    case 21:
    case 149:
        return 5; // right repeat
    case 133:
    case 139:
    case 179:
        return 6; // double repeat
    default:
        return 1; // single
    }
}

NiffImportBusyHooks& BusyHooks() {
    // A local static is built on first use, so the hooks can be set before any import has run.
    static NiffImportBusyHooks hooks;
    return hooks;
}

// The program's busy sign for as long as an import runs, however it ends.
class CBusyScope {
public:
    CBusyScope() {
        if (BusyHooks().begin)
            BusyHooks().begin();
    }
    // The hooks are looked up again here, so replacing them during an import pairs the old begin
    // with the new end.
    ~CBusyScope() {
        if (BusyHooks().end)
            BusyHooks().end();
    }
    // A copy would call the end hook a second time.
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;
};

} // namespace

void SetNiffImportBusyHooks(NiffImportBusyHooks hooks) {
    BusyHooks() = std::move(hooks);
}

int32_t CNiffImport::StaffScale::X(int64_t v) const {
    // Positions summed over a hostile file's time-slices may run far off the page; so far is far enough.
    constexpr int64_t kFarOff = int64_t{1} << 30;
    // Multiplying before dividing keeps the precision: with 2400 file units spread over 72000
    // score units, position 600 becomes 18000. The limit of 2^30 keeps the product with a width
    // below 2^32 inside 64 bits. niffWidth must not be 0.
    return Clamp32(std::clamp(v, -kFarOff, kFarOff) * scoreWidth / niffWidth);
}

CNiffImport::CNiffImport(CScore* score) : score_(score) {}

// A negative cursor_ counts as not open, which covers an import that ended before Build opened
// one.
CNiffImport::~CNiffImport() {
    builder_.reset();
    if (cursor_ >= 0)
        reader_.CloseCursor(cursor_);
}

bool CNiffImport::Import(COperationRecorder& recorder, const std::string& path) {
    const CBusyScope busy;
    path_ = path;
    // The handler covers reading alone; an exception thrown in Build passes on to the caller, with
    // the busy sign still taken down by the scope object.
    try {
        if (!reader_.Read(path))
            return false;
    } catch (const CNiffFileError&) {
        platform::ReportReadProblem(platform::ReadResult::unreadable, path);
        return false;
    }
    return Build(recorder);
}

bool CNiffImport::ImportBytes(COperationRecorder& recorder, const uint8_t* data, size_t size,
                              const std::string& name) {
    // The name takes the place of a path in messages, including the one SystemStructure shows
    // later.
    path_ = name;
    const int code = reader_.LoadBytes(data, size);
    // A bad version is handled apart because its message also quotes the version text; for the
    // other codes ReportError decides whether the import goes on.
    if (code == kNiffBadVersion) {
        platform::ShowMessage(platform::FormatString(kMsgBadVersion, {name, reader_.VersionText()}),
                              platform::MB_ICONINFORMATION);
        return false;
    }
    if (!CNiffRead::ReportError(code, name))
        return false;
    return Build(recorder);
}

// Build calls this before it changes the score, so a refused file leaves no trace there. One staff
// without five lines, or one empty or overfull page or system, refuses the whole file.
bool CNiffImport::CheckStructure() const {
    if (reader_.GetPageCount() < 1)
        return false;
    for (int p = 0; p < reader_.GetPageCount(); ++p) {
        const int systems = reader_.GetSystemCount(p);
        if (systems < 1 || systems > kMaxSystemsPerPage)
            return false;
        for (int s = 0; s < systems; ++s) {
            const int staves = reader_.GetStaffCount(p, s);
            if (staves < 1 || staves > kMaxStavesPerSystem)
                return false;
            for (int t = 0; t < staves; ++t)
                if (reader_.GetStaffLineCount(p, s, t) != kStaffLines)
                    return false;
        }
    }
    return true;
}

bool CNiffImport::Build(COperationRecorder& recorder) {
    if (!score_)
        return false;
    if (!CheckStructure()) {
        platform::ShowMessage(platform::LoadString(kMsgNotSupported), platform::MB_ICONINFORMATION);
        return false;
    }
    // Absolute units per inch; a file of no standard unit is read as if in inches.
    int64_t perInch = reader_.AbsoluteUnits();
    // Brings the count to units per inch by a factor of 2.54 or 72: 100 becomes 254, and 10
    // becomes 720.
    if (reader_.StandardUnits() == 2)
        perInch = static_cast<int16_t>(perInch * 254 / 100);
    else if (reader_.StandardUnits() == 3)
        perInch = static_cast<int16_t>(perInch * 72);
    // The factor is a whole number: 300 units per inch give 9144 / 300 = 30, with the remainder
    // dropped. A zero or negative count gives 1, and the factor is at least 1, so sizes do not
    // collapse to 0.
    factor_ = perInch > 0 ? std::max<int64_t>(kScoreUnitsPerInch / perInch, 1) : 1;

    ReadPartsAndInfo();
    std::array<int32_t, 5> ids{};
    // The part's ID is drawn before the five others, so the recorder hands them out in a fixed
    // order.
    const int32_t partId = recorder.NextObjectId();
    for (auto& id : ids)
        id = recorder.NextObjectId();
    part_ = score_->InsertNewPart(score_->GetPartCount(), partId, ids);
    if (!part_)
        return false;
    builder_ = std::make_unique<CNiffScoreBuilder>(part_, recorder);
    ReadFonts();
    // Both passes share this cursor, so it must be open before FirstPass; the destructor closes
    // it.
    cursor_ = reader_.OpenCursor();
    FirstPass();
    // The second pass steps through the lines the first one made, in the same page and system
    // order, so the builder has to go back to its start.
    builder_->RewindLines();

    // Second pass, line by line: a line whose structure cannot be read ends it; what came before stays.
    bool complete = true;
    for (int p = 0; p < reader_.GetPageCount() && complete; ++p)
        for (int s = 0; s < reader_.GetSystemCount(p); ++s) {
            // The builder moves to the line first, because SystemStructure adds its barlines
            // there. The break leaves the inner loop only; the flag ends the page loop.
            if (!builder_->NextLine() || !SystemStructure(p, s)) {
                complete = false;
                break;
            }
            builder_->ResetStaff();
            for (int t = 0; t < reader_.GetStaffCount(p, s) && builder_->NextPresentStaff(); ++t)
                ReadStaff(p, s, t);
        }
    // The note a tie leads to may stand on a later line, so ties are made once all lines are read.
    // If reading stopped early they are dropped, yet the import still counts as done.
    if (complete)
        for (const TieStart& tie : ties_)
            builder_->TieToNext(tie.head, tie.direction == -1 ? 0 : 1, tie.hidden);
    ties_.clear();
    return true;
}

void CNiffImport::ReadPartsAndInfo() {
    const bool longLayout = reader_.LongLayout();
    // Width of a string offset, by which later fields shift. The transposition is at 5 + 2 * s, so
    // at byte 9 or 13, the last of the 10 or 14 bytes of a 'part' chunk.
    const uint32_t s = longLayout ? 4 : 2;
    auto text = [&](NiffChunk c, uint32_t at) {
        return reader_.GetString(longLayout ? c.Long(at) : c.Short(at));
    };
    CInstrumentTemplateTable& table = score_->InstrumentTemplates();
    for (NiffChunk part : reader_.Parts()) {
        const int row = table.AddRow();
        if (row < 0)
            break;
        TInstrumentTemplate& entry = table.At(row);
        entry.SetName(text(part, 2).substr(0, kPartNameLength));
        entry.SetAbbreviation(text(part, 2 + s).substr(0, kPartAbbreviationLength));
        entry.transposition = part.SignedByte(5 + 2 * s);
    }
    const NiffChunk info = reader_.InfoList();
    for (NiffChunk c = reader_.NextChunkInList(info, {}); c; c = reader_.NextChunkInList(info, c)) {
        if (c.IsList())
            continue;
        // The text ends at the first zero byte, or at the end of the chunk when there is none, so
        // it needs no terminator.
        const std::string value(reinterpret_cast<const char*>(c.Data()),
                                std::find(c.Data(), c.Data() + c.Size(), 0) - c.Data());
        if (c.Type() == FourCC("INAM"))
            score_->SetTitle(value);
        else if (c.Type() == FourCC("IART"))
            score_->SetComposer(value);
    }
}

// Maps each font of the file to a text style, reusing one that matches in height, weight, slant,
// underline and face, and adding one otherwise.
void CNiffImport::ReadFonts() {
    const bool longLayout = reader_.LongLayout();
    const uint32_t s = longLayout ? 4 : 2;
    CETextStyleMgr& styles = score_->TextStyles();
    for (NiffChunk font : reader_.Fonts()) {
        const std::string name = reader_.GetString(longLayout ? font.Long(0) : font.Short(0));
        // Twentieths of a point become whole points, stored as a negative height: 240 gives -12.
        // The style byte at s + 6 is byte 8 or 10, the last one of the chunk's fixed part.
        const int32_t height = -(font.Short(s) / kFontSizeUnit);
        const uint8_t style = font.Byte(s + 6);
        const bool bold = style & 1, italic = style & 2, underline = style & 4;
        int found = -1;
        for (int i = 0; i < styles.GetSize() && found < 0; ++i) {
            const tagETextStyle& candidate = styles.GetAt(i);
            // Bold means a weight of exactly 700 here, so a style of any other weight matches a
            // font that is not bold. The full face name is compared, not the shortened style name.
            if (candidate.font.height == height && (candidate.font.weight == kBoldWeight) == bold &&
                (candidate.font.italic != 0) == italic && (candidate.font.underline != 0) == underline &&
                candidate.FaceName() == name)
                found = i;
        }
        if (found < 0) {
            tagETextStyle added;
            added.SetName(name.substr(0, kStyleNameLength));
            platform::FontDesc desc;
            desc.height = height;
            desc.weight = bold ? kBoldWeight : platform::FontDesc::kWeightNormal;
            desc.italic = italic;
            desc.underline = underline;
            desc.charSet = kStyleCharSet;
            desc.faceName = name;
            added.SetFontDesc(desc);
            found = styles.Add(added);
        }
        // One entry is added for every font, even when a style is reused, so an index into
        // fontStyles_ is the font's place in the file.
        fontStyles_.push_back(found);
    }
}

int32_t CNiffImport::Convert(int64_t v) const {
    return Clamp32(v * factor_);
}

NiffScoreRect CNiffImport::ConvertRect(const NiffRect& r) const {
    return {Convert(r.left), Convert(r.top), Convert(r.right), Convert(r.bottom)};
}

// Lays out every page before any music is read. System and staff rectangles are gathered ahead of
// their use, since margins depend on all lines of a page and the space below a staff depends on
// what follows it.
void CNiffImport::FirstPass() {
    const int c = cursor_;
    for (int p = 0; p < reader_.GetPageCount(); ++p) {
        reader_.SeekPage(c, p);
        int32_t pageWidth = 0, pageHeight = 0;
        reader_.GetPageSize(c, pageWidth, pageHeight);
        const int32_t width = Convert(pageWidth), height = Convert(pageHeight);
        const int systems = reader_.GetSystemCount(p);
        std::vector<NiffScoreRect> lines;
        for (int s = 0; s < systems; ++s) {
            reader_.SeekSystem(c, s);
            NiffRect r;
            reader_.GetSystemRect(c, r);
            lines.push_back(ConvertRect(r));
        }
        int64_t smallestLeft = std::numeric_limits<int32_t>::max();
        int64_t smallestRight = std::numeric_limits<int32_t>::max();
        for (const NiffScoreRect& r : lines) {
            smallestLeft = std::min<int64_t>(smallestLeft, r.left);
            smallestRight = std::min<int64_t>(smallestRight, int64_t{width} - r.right);
        }
        CPageFormat format;
        format.width = width;
        format.height = height;
        // The left margin is the smaller of the two smallest gaps, so no line gets a negative
        // indent. With left gaps 3000 and 4500 and right gaps 2000 and 5000, both margins are
        // 2000, and the lines are indented by 1000 and 2500 on the left, 0 and 3000 on the right.
        format.leftMargin = Clamp32(std::min(smallestLeft, smallestRight));
        format.rightMargin = Clamp32(smallestRight);
        format.topMargin = format.bottomMargin = 0;
        part_->PageFormats().AddRecognizedPage(format);

        NiffScoreRect previous{}; // the rectangle above the next staff
        for (int s = 0; s < systems; ++s) {
            CSystem* line = builder_->AddLine();
            // Without a line there is nowhere to put staves, so the whole pass ends, not just this
            // page.
            if (!line)
                return;
            const NiffScoreRect& here = lines[static_cast<size_t>(s)];
            line->SetFavSysField(1, Clamp32(int64_t{here.left} - format.leftMargin));
            line->SetFavSysField(2, Clamp32(int64_t{width} - format.rightMargin - here.right));
            reader_.SeekSystem(c, s);
            const int staves = reader_.GetStaffCount(p, s);
            std::vector<NiffScoreRect> rects;
            for (int t = 0; t < staves; ++t) {
                reader_.SeekStaff(c, t);
                NiffRect r;
                reader_.GetStaffRect(c, r);
                rects.push_back(ConvertRect(r));
            }
            for (int t = 0; t < staves; ++t) {
                reader_.SeekStaff(c, t);
                int index = reader_.GetStaffId(c);
                // A staff ID past what a line may hold names no staff we could make; its place does.
                if (index < 0 || index >= kMaxStavesPerSystem)
                    index = t;
                const NiffScoreRect& r = rects[static_cast<size_t>(t)];
                CMeasure* measure = builder_->AddStaffGeometry(index, r);
                if (!measure)
                    continue;
                // The first staff of a page reaches up to the page's top edge. Others share the
                // gap with their neighbour: a staff ending at 10000 and the next one starting at
                // 13000 get 1500 each.
                int64_t above = r.top;
                if (t > 0 || s > 0)
                    above =
                        (int64_t{r.top} - (t > 0 ? rects[static_cast<size_t>(t) - 1] : previous).bottom) / 2;
                int64_t below = 0;
                if (t + 1 < staves)
                    below = (int64_t{rects[static_cast<size_t>(t) + 1].top} - r.bottom) / 2;
                else if (s + 1 < systems)
                    below = (int64_t{lines[static_cast<size_t>(s) + 1].top} - r.bottom) / 2;
                else
                    below = int64_t{height} - r.bottom - 1;
                measure->SetParam(0, Clamp32(above));
                measure->SetParam(1, Clamp32(below));
            }
            // Stores the system's rectangle, not that of its last staff; the first staff of the
            // next system measures its gap from there.
            previous = here;
        }
    }
}

// Reads the placement tag as two 16-bit numbers, horizontal first. A missing or short tag returns
// false with both set to 0, so a caller may use the values without testing the result.
bool CNiffImport::OwnPlacement(NiffChunk chunk, int& h, int& v) const {
    h = v = 0;
    const NiffTag place = reader_.FindTag(chunk, kTagAbsPlace);
    if (!place || place.Size() < 4)
        return false;
    h = place.Short(0);
    v = place.Short(2);
    return true;
}

void CNiffImport::UpdateSlicePosition(NiffChunk slice) {
    int h = 0, v = 0;
    OwnPlacement(slice, h, v);
    // A measure start is placed relative to the previous one, an event relative to its measure.
    // Starts at 0 and 400 with an event at 50 in each give events at 50 and 450. Call this once
    // for each slice, in file order, or a measure start is added twice.
    if (slice.Byte(0) == kSliceMeasureStart) {
        measureStart_ += h;
        slicePosition_ = measureStart_;
    } else {
        slicePosition_ = measureStart_ + h;
    }
}

// Each walk over a staff begins here: page, system and staff are sought in that order, and the
// sums return to 0 so that nothing carries over from the staff before.
NiffChunk CNiffImport::FirstChunk(int page, int system, int staff) {
    reader_.SeekPage(cursor_, page);
    reader_.SeekSystem(cursor_, system);
    reader_.SeekStaff(cursor_, staff);
    measureStart_ = slicePosition_ = 0;
    return reader_.NextChunk(cursor_, 0);
}

CNiffImport::StaffScale CNiffImport::ScaleOf(int page, int system, int staff) const {
    (void)page, (void)system, (void)staff;
    // The rectangle is that of the staff the cursor stands on, whatever the arguments say, so the
    // caller must have sought it first.
    NiffRect r;
    reader_.GetStaffRect(cursor_, r);
    StaffScale scale;
    const int64_t niffWidth = int64_t{r.right} - r.left;
    const NiffScoreRect converted = ConvertRect(r);
    if (niffWidth > 0) {
        scale.niffWidth = niffWidth;
        scale.scoreWidth = int64_t{converted.right} - converted.left;
    } else {
        // An empty or reversed rectangle gives no ratio, so positions fall back on the plain unit
        // factor.
        scale.scoreWidth = factor_;
    }
    scale.niffHeight = std::max<int64_t>(int64_t{r.bottom} - r.top, 0);
    return scale;
}

// Finds the barlines of a line from its top staff alone. Barlines with no time-slice between them
// form one group and become one record, placed at the latest slice. Returns false when a
// time-slice has no placement, which ends the second pass.
bool CNiffImport::SystemStructure(int page, int system) {
    std::vector<BarlineRecord> records;
    bool groupOpen = false; // barlines since the last time-slice
    bool dotsBefore = false;
    bool eventsAtMeasureStart = false; // an event slice placed at 0 right after a measure start
    NiffChunk previous;
    for (NiffChunk c = FirstChunk(page, system, 0); c; previous = c, c = reader_.NextChunk(cursor_, 1)) {
        switch (c.Kind()) {
        case kNiffTimeSlice: {
            int h = 0, v = 0;
            if (!OwnPlacement(c, h, v)) {
                platform::ShowMessage(platform::FormatString(kMsgNoGraphics, {path_}),
                                      platform::MB_ICONINFORMATION);
                return false;
            }
            if (c.Byte(0) != kSliceMeasureStart && h == 0 && previous && previous.Kind() == kNiffTimeSlice &&
                previous.Byte(0) == kSliceMeasureStart)
                eventsAtMeasureStart = true;
            UpdateSlicePosition(c);
            groupOpen = false;
            // An event cancels waiting repeat dots, but a measure start keeps them, since it may
            // stand between the dots and their barline.
            if (c.Byte(0) != kSliceMeasureStart)
                dotsBefore = false;
            break;
        }
        case kNiffBarline: {
            if (!groupOpen) {
                records.push_back({slicePosition_, dotsBefore ? 1 : 0, 0});
                groupOpen = true;
                dotsBefore = false;
            }
            BarlineRecord& r = records.back();
            const bool thick = c.Byte(0) == 2;
            if (r.count < 3)
                r.code += (thick ? 4 : 2) << (2 * r.count);
            ++r.count;
            break;
        }
        case kNiffRepeatSign:
            if (c.Short(0) == 10) {
                // Dots after a barline complete the open group; otherwise they wait for the next
                // one.
                if (groupOpen && !records.empty())
                    records.back().code += 128;
                else
                    dotsBefore = true;
            }
            break;
        default:
            break;
        }
    }
    if (eventsAtMeasureStart && records.size() > 1)
        CentreBarlines(page, system, records);
    // CentreBarlines may have left the cursor on another staff, and ScaleOf reads the current one.
    reader_.SeekStaff(cursor_, 0);
    const StaffScale scale = ScaleOf(page, system, 0);
    for (const BarlineRecord& r : records)
        if (CBarlineChunk* barline = builder_->AddBarline(scale.X(r.position)))
            barline->SetParam(CBarlineChunk::kParamType, BarlineKind(r.code));
    return true;
}

// Where notes stand right at their measure's start, the measure-start time-slices say nothing of where the
// barline was drawn: it goes midway between the latest note before it, on any staff, and the earliest
// measure start after it.
void CNiffImport::CentreBarlines(int page, int system, std::vector<BarlineRecord>& records) {
    // The last barline has no measure start after it to centre on, so it keeps its position.
    const size_t boundaries = records.size() - 1;
    std::vector<int64_t> largest(boundaries, std::numeric_limits<int64_t>::min());
    std::vector<int64_t> smallest(boundaries, std::numeric_limits<int64_t>::max());
    for (int t = 0; t < reader_.GetStaffCount(page, system); ++t) {
        size_t k = 0;
        bool first = true;
        int64_t lastEvent = 0;
        for (NiffChunk c = FirstChunk(page, system, t); c && k < boundaries;
             c = reader_.NextChunk(cursor_, 1)) {
            // lastEvent is not reset at a measure start, so a measure without notes or rests
            // passes on the position of an earlier one.
            if (c.Kind() == kNiffStem || c.Kind() == kNiffRest) {
                lastEvent = slicePosition_;
            } else if (c.Kind() == kNiffTimeSlice) {
                UpdateSlicePosition(c);
                if (c.Byte(0) != kSliceMeasureStart)
                    continue;
                // The first measure start opens the line and has no barline before it; each later
                // one closes boundary k.
                if (first) {
                    first = false;
                    continue;
                }
                largest[k] = std::max(largest[k], lastEvent);
                smallest[k] = std::min(smallest[k], measureStart_);
                ++k;
            }
        }
    }
    // A note at 380 and a measure start at 440 put the barline at 410. Both arrays are filled
    // together, so testing one shows whether any staff reached this boundary.
    for (size_t k = 0; k < boundaries; ++k)
        if (largest[k] != std::numeric_limits<int64_t>::min())
            records[k].position = (smallest[k] + largest[k]) >> 1;
}

void CNiffImport::ReadStaff(int page, int system, int staff) {
    // Called to place the cursor for ScaleOf; the chunk it returns is not needed.
    FirstChunk(page, system, staff);
    const StaffScale scale = ScaleOf(page, system, staff);
    ReadSignatures(page, system, staff, scale);
    // The second run takes place only if the first returns true.
    if (ReadNotes(page, system, staff, scale, false))
        ReadNotes(page, system, staff, scale, true);
    ReadMarkings(page, system, staff, scale);
    // Slurs and trills must not outlive the staff, or their data would mix with those of the next
    // one.
    FinishStaffSpans();
}

void CNiffImport::FinishStaffSpans() {
    // A slur with just one end found on this staff is dropped.
    for (const auto& [id, slur] : slurs_)
        if (slur.first && slur.last)
            builder_->AddSlur(slur.first, slur.last, slur.direction == 1);
    slurs_.clear();
    // Trills never ended stay unmade.
    for (const TrillData& trill : trills_)
        if (trill.ended)
            builder_->AddTrill(trill.start, trill.end, trill.accidental, trill.hidden);
    trills_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// The score's entry points

bool CScore::LoadNIFF(IScoreDocument* document, const std::string& path) {
    // ImportNIFF takes its document and ID counter from the score, so the document must be set
    // first.
    SetDocument(document);
    return ImportNIFF(path);
}

bool CScore::ImportNIFF(const std::string& path) {
    IScoreDocument* document = GetDocument();
    // Without a document the score's own ID counter is used.
    COperationRecorder recorder(document, nullptr, document ? document->GetIdCounter() : GetIdCounter());
    SetScoreOverride(recorder, this);
    bool imported = false;
    {
        // The inner block destroys the importer, with its builder and cursor, before the steps
        // below work on the whole score.
        CNiffImport importer(this);
        imported = importer.Import(recorder, path);
    }
    if (!imported)
        return false;
    // These steps need the finished score, so they run once after all staves are read, and also
    // after an import that stopped partway but returned true.
    LinkAllKeySignatures();
    ComputeAllEventTimes();
    NumberAllMeasures();
    Repaginate(nullptr);
    return true;
}
