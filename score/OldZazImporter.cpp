// The importer of ZAZ files older than version 512: the file down to the staff-row blocks, and the
// parts, staves, systems, barlines and measures built from it. The symbols of the blocks are converted in
// OldZazRecords.cpp.
#include "score/OldZazImporter.h"
#include "notation/BarlineChunk.h"
#include "notation/StemChunk.h"
#include "platform/StringTable.h"
#include "platform/TextCodec.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/PageFormat.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/Tags.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Used by Units: at a resolution of 300, a position of 300 pixels becomes 9144.
constexpr int32_t kUnitsPerInch = 9144;
constexpr int kTitleCapacity = 48;
constexpr int kNameCapacity = 128;
constexpr int kAbbreviationCapacity = 16;
constexpr int kImagePathCapacity = 256;
constexpr unsigned kStringDefaultStyle = 24580; // "Default"
constexpr unsigned kStringLyricStyle = 24581;   // "Lyric"
// The older table lacks three of the current standard text styles; its later styles move up by three.
constexpr int kMissingStyles = 3;
constexpr int kFirstMovedStyle = 5;
// A file that asks for more objects than this is not a score any older version wrote: it would only
// exhaust memory (every staff has a measure in every system of every line).
constexpr size_t kMostObjects = size_t{1} << 22;

} // namespace

COldZazImporter::COldZazImporter(CZazReader& reader, CScore& score, CLoadedObjects& objects,
                                 std::vector<uint32_t>& partIds)
    : reader_(reader), score_(score), objects_(objects), partIds_(partIds), idCounter_(score.GetIdCounter()),
      version_(reader.Version()) {
    // A score without an id counter leaves the importer to count ids on its own.
    if (!idCounter_)
        idCounter_ = &ownCounter_;
}

COldZazImporter::~COldZazImporter() = default;

int32_t COldZazImporter::NextId() {
    return TakeNextId(*idCounter_);
}

// Marks the reader's record as rejected and gives false, so that a caller can return the result
// directly.
bool COldZazImporter::Fail() {
    reader_.RejectRecord();
    return false;
}

// The product is taken in 64 bits, so a large position cannot overflow before the division, which
// cuts towards zero: 100 pixels at resolution 300 give 3048. ReadPage must have set a resolution
// above zero first.
int32_t COldZazImporter::Units(int32_t pixels) const {
    return static_cast<int32_t>(int64_t{pixels} * kUnitsPerInch / resolution_);
}

// A position of 0 gives 0x800800, and each staff space further down takes 512 off, so half a space
// takes 256. staffSpace_ must not be zero; ReadLine keeps it at 1 or more.
int32_t COldZazImporter::HeightWord(int32_t y) const {
    return static_cast<int32_t>(0x800800 - int64_t{y} * 512 / staffSpace_);
}

// A failed read, given as a negative length, counts as empty text. The text also ends at its first
// zero byte, so padding or leftovers behind it do not reach the converted name.
std::string COldZazImporter::ReadCountedText(int capacity) {
    std::string bytes(size_t(capacity), '\0');
    const int length = reader_.ReadCountedBytes(bytes.data(), capacity);
    bytes.resize(size_t(std::max(length, 0)));
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    return platform::AnsiToUtf8(bytes);
}

// Only versions up to 275 have this table, so callers need no check of their own. An entry takes
// 15 bytes before version 273 and 11 from there to 275.
void COldZazImporter::SkipRunTable() {
    if (version_ > 275)
        return;
    reader_.Skip(4);
    const int count = reader_.ReadU16();
    const int entry = 7 + (version_ < 273 ? 4 : 0) + 4;
    reader_.Skip(count * entry);
}

// Walks the file strictly in order. The fields have no tags to re-align on, so each version check
// must match the bytes that version wrote, or everything after it is read from the wrong place.
bool COldZazImporter::Import() {
    if (version_ > 266 && !ReadTextStyles())
        return Fail();

    // Each entry is two 16-bit words, hence the 4; a count that cannot fit is refused before the
    // loop.
    const int heights = reader_.ReadU16();
    if (heights * 4 > reader_.Remaining())
        return Fail();
    staffHeights_.clear();
    for (int i = 0; i < heights; ++i) {
        // Read into a local first: as two arguments of one call, the two reads could run in either
        // order and swap the pair.
        const int16_t staff = reader_.ReadI16();
        staffHeights_.emplace_back(staff, reader_.ReadI16());
    }
    score_.InstrumentTemplates().ReadZAZ(reader_);
    if (version_ > 291)
        score_.DrumPlan().ReadZAZ(reader_);
    reader_.Skip(22);
    SkipRunTable();
    const int partCount = reader_.ReadU16();
    score_.SetTitle(ReadCountedText(kTitleCapacity));
    score_.SetComposer(ReadCountedText(kTitleCapacity));
    if (version_ > 285)
        reader_.Skip(2);
    reader_.Skip(2);
    if (version_ > 264)
        reader_.Skip(2);
    if (version_ > 270)
        reader_.Skip(reader_.ReadU16());
    if (version_ > 275)
        reader_.Skip(518);
    if (version_ > 286)
        reader_.Skip(33);
    // Every older file is a recognised score: its pages belong to parts. A file without one is a file of
    // another layout (a wrong version), not an empty score.
    if (reader_.Overrun() || partCount == 0)
        return false;
    for (int i = 0; i < partCount; ++i)
        if (!ReadPart())
            return Fail();
    // Tuplet ends are filed only now: a later event may have moved them.
    for (const TupletEnd& end : tupletEnds_)
        FileTupletEnd(end);
    return !reader_.Overrun();
}

// Before version 298 the first two styles keep their slots but take their names from the string
// table, and the others move up by three. Ten styles in the file thus make thirteen slots: style 2
// goes to slot 5, style 9 to slot 12, and slots 2 to 4 are left as SetSize made them.
bool COldZazImporter::ReadTextStyles() {
    const int count = reader_.ReadU16();
    if (count * int(tagETextStyle::kRecordSize) > reader_.Remaining())
        return false;
    CETextStyleMgr& styles = score_.TextStyles();
    const bool older = version_ < 298;
    styles.SetSize(older ? count + kMissingStyles : count);
    std::array<uint8_t, tagETextStyle::kRecordSize> bytes{};
    for (int i = 0; i < count; ++i) {
        reader_.ReadRaw(bytes.data(), int(bytes.size()));
        tagETextStyle style = tagETextStyle::FromBytes(bytes.data());
        int slot = i;
        if (older && i < 2)
            style.SetName(platform::LoadString(i == 0 ? kStringDefaultStyle : kStringLyricStyle));
        else if (older)
            slot = i + kMissingStyles;
        if (slot < styles.GetSize())
            styles.SetAt(slot, style);
    }
    // Runs over every slot, including those the file did not fill. The last character of the face
    // name is forced to zero so that the name ends within its array, and the height comes out
    // negative whichever sign it had: 12 and -12 both give -12.
    for (int i = 0; i < styles.GetSize(); ++i) {
        auto& font = styles.GetAt(i).font;
        font.faceName.back() = '\0';
        font.height = -std::abs(font.height);
        font.width = 0;
    }
    return !reader_.Overrun();
}

// The part goes into the object list before its contents are read, so a failure further on leaves
// it owned there. The reference stays good because the list takes over the object without moving
// it.
bool COldZazImporter::ReadPart() {
    auto owned = std::make_unique<CPart>(NextId());
    CPart& part = *owned;
    part.SetScore(&score_);
    // Row 0 collects the ids of the staves, row 1 those of the systems that BuildStructure adds.
    part.PendingLinks().resize(2);
    objects_.Append(std::move(owned));
    partIds_.push_back(static_cast<uint32_t>(part.GetId()));
    currentPart_ = &part;
    // Barlines are shared from line to line within a part only, so a new part must not start on
    // the last one of the part before.
    currentBarline_ = nullptr;

    reader_.Skip(4 + 22);
    SkipRunTable();
    reader_.Skip(4);
    const int staffCount = reader_.ReadU16();
    // Every staff takes at least eleven bytes.
    if (staffCount * 11 > reader_.Remaining())
        return false;
    staves_.clear();
    for (int i = 0; i < staffCount; ++i) {
        CStaff* staff = Make<CStaff>();
        staff->SetIndex(i);
        staff->SetPendingPartId(part.GetId());
        part.AddPendingLink(0, staff->GetId());
        staves_.push_back(staff);
        reader_.Skip(3);
        for (int voice = 0; voice < 4; ++voice)
            staff->VoiceInstrument(voice).program = reader_.ReadByte();
        if (version_ < 273)
            reader_.Skip(4);
        reader_.Skip(2);
        staff->SetBracketing(reader_.ReadU16());
    }
    // The names follow in a second run after all the staff records, so the staves are kept in file
    // order to match them up.
    for (CStaff* staff : staves_) {
        const int templateIndex = version_ >= 276 ? reader_.ReadI16() : -1;
        std::string name = ReadCountedText(kNameCapacity);
        std::string abbreviation = ReadCountedText(kAbbreviationCapacity);
        // Without a template index, as in all versions before 276, the staff takes the names read.
        // With one they are dropped, but they still had to be read to get past them.
        if (templateIndex == -1) {
            staff->SetName(name);
            staff->SetAbbreviation(abbreviation);
        } else {
            staff->SetTemplateIndex(templateIndex);
        }
    }
    if (version_ >= 276)
        reader_.Skip((version_ >= 288 ? 36 : 32) * 40);
    if (version_ > 281)
        reader_.Skip(3);
    if (version_ > 282)
        reader_.Skip(1);
    part.SetNameDirect(ReadCountedText(kNameCapacity));
    (void)ReadCountedText(kAbbreviationCapacity);
    const int pageCount = reader_.ReadU16();
    for (int page = 0; page < pageCount; ++page)
        if (!ReadPage(part, page))
            return false;
    part.PageFormats().SetMode(0);
    return !reader_.Overrun();
}

// Sets the resolution that Units divides by, so it must succeed before the lines of the page are
// read.
bool COldZazImporter::ReadPage(CPart& part, int pageIndex) {
    reader_.Skip(2);
    CPageFormat format;
    resolution_ = format.ReadLegacyZAZ(reader_);
    // Every position of the page is scaled by its resolution.
    if (resolution_ <= 0 || reader_.Overrun())
        return false;
    part.PageFormats().AddRecognizedPage(format);
    const std::string path = ReadCountedText(kImagePathCapacity);
    const int number = reader_.ReadU16();
    // Only a path with a backslash counts as an image. The file's page number starts at 1 and is
    // stored from 0. The folder of the score file goes along with it, empty when its path has no
    // separator.
    if (path.find('\\') != std::string::npos) {
        const std::string& file = reader_.Path();
        const size_t slash = file.find_last_of("/\\");
        part.SetPageImage(pageIndex, path, number - 1,
                          slash == std::string::npos ? "" : file.substr(0, slash));
    }
    const int lineCount = reader_.ReadU16();
    for (int line = 0; line < lineCount; ++line)
        if (!ReadLine(part))
            return false;
    return !reader_.Overrun();
}

// Reads one line of music: its rows first, then one block per row. The first block is read twice,
// once to find the measures and build the systems, and again with the row's own staff space to
// convert its symbols.
bool COldZazImporter::ReadLine(CPart& part) {
    reader_.Skip(2 + 4);
    // The staff and height are indices into staves_ and staffHeights_, checked before use; the
    // distance is already scaled by Units.
    struct Row {
        int staff = 0;
        int height = 0;
        int32_t distance = 0;
    };
    // A row takes 11 bytes, or 15 before version 273; the smaller size is enough to refuse an
    // absurd count before room is made for it.
    const int rowCount = reader_.ReadU16();
    if (rowCount * 11 > reader_.Remaining())
        return false;
    std::vector<Row> rows(static_cast<size_t>(rowCount));
    for (Row& row : rows) {
        row.staff = reader_.ReadByte();
        reader_.Skip(1);
        row.height = reader_.ReadByte();
        reader_.Skip(version_ < 273 ? 8 : 4);
        row.distance = Units(reader_.ReadI16());
        reader_.ReadU16();
        // A row names a staff of the part and a staff height of the table, which must be a staff.
        if (row.staff >= int(staves_.size()) || row.height >= int(staffHeights_.size()) ||
            staffHeights_[size_t(row.height)].first <= 0)
            return false;
    }
    reader_.Skip(8);
    reader_.ReadU16();
    if (reader_.Overrun())
        return false;

    // The structure pass reads the first block for the line's barlines, then the block is read again.
    systems_.clear();
    // One list per staff of the part, not per row, so that a row finds its measures by staff
    // number.
    rowMeasures_.assign(staves_.size(), {});
    if (!rows.empty()) {
        const int32_t start = reader_.Position();
        // No row has set the staff space yet; 1 keeps the divisor in HeightWord from being zero
        // during this pass.
        staffSpace_ = 1;
        if (!ReadBlock())
            return false;
        // Checked before anything is built. Each measure costs one object per staff, plus its
        // system and closing barline: 3 measures on 4 staves count as 18.
        const int measureCount = NumberMeasures();
        // Every staff has a measure in every system of the line: asked for beyond all reason, that is damage.
        if (madeObjects_ + size_t(measureCount) * (staves_.size() + 2) > kMostObjects)
            return false;
        BuildStructure(part, measureCount);
        records_.clear();
        // Back to the start of the first block, which the first row below reads again as its own.
        reader_.Seek(start);
    }

    // Each row shares its distance with the next: with distances of 400 and 600, the second row's
    // measures get 200 as parameter 0 and 300 as parameter 1. The first row gets 0 as parameter 0.
    int32_t previousDistance = 0;
    for (const Row& row : rows) {
        const int32_t tableHeight = staffHeights_[size_t(row.height)].first;
        // The quarter is cut to whole pixels before scaling, while staffSpace_ below is scaled
        // first: a height of 30 at resolution 300 gives 213 here and 228 there.
        const int32_t measureSpace = Units(tableHeight / 4);
        for (CMeasure* measure : rowMeasures_[size_t(row.staff)]) {
            // BuildStructure makes all measures hidden; those of a staff without a row in this
            // line stay so.
            measure->SetShown(true);
            measure->SetParam(2, measureSpace);
            measure->SetParam(0, previousDistance / 2);
            measure->SetParam(1, row.distance / 2);
        }
        previousDistance = row.distance;
        staffSpace_ = std::max(Units(tableHeight) / 4, 1);
        if (!ReadBlock())
            return false;
        ConvertRecords(row.staff);
        records_.clear();
        if (madeObjects_ > kMostObjects)
            return false;
    }
    return true;
}

// On success records_ is never empty and its last record is the 'send'. Records and text pool
// belong to this block alone and are replaced by the next call, so ReadLine converts a block
// before reading another.
bool COldZazImporter::ReadBlock() {
    records_.clear();
    reader_.Skip(2);
    lineLeft_ = Units(reader_.ReadI16());
    lineTop_ = Units(reader_.ReadI16());
    lineRight_ = Units(reader_.ReadI16());
    lineBottom_ = Units(reader_.ReadI16());
    if (version_ > 278)
        reader_.Skip(2);
    reader_.Skip(4 + 6);
    const int total = reader_.ReadU16();
    // Versions up to 265 have no text pool; its size then counts as 0 and the pool is left empty.
    const int poolSize = version_ > 265 ? reader_.ReadU16() : 0;
    int sum = 0;
    bool ended = false;
    while (!ended) {
        COldRecord record;
        if (!ReadRecord(record))
            return false;
        sum += record.weight;
        ended = record.tag == Tag("send");
        records_.push_back(std::move(record));
    }
    // Records behind 'send' are read only to get past them to the text pool. With a total of 10
    // and a sum of 8 at 'send', records of weight 1 are dropped until the sum is 11.
    while (sum <= total) {
        COldRecord dropped;
        if (!ReadRecord(dropped))
            return false;
        sum += dropped.weight;
    }
    if (poolSize > reader_.Remaining())
        return false;
    textPool_.assign(size_t(poolSize), 0);
    reader_.ReadRaw(textPool_.data(), poolSize);
    return !reader_.Overrun();
}

// Gives each record the number of its measure, counted from 0, and returns how many measures the
// line has. For 'sbeg', a note, 'barl', a note, 'barl', 'send', the numbers are 0, 0, 1, 1, 2 and
// -1, and the result is 2. A barline has the number of the measure it opens. Relies on ReadBlock
// for at least one record.
int COldZazImporter::NumberMeasures() {
    int number = 0;
    int reached = 0;
    bool previousBarline = false;
    for (COldRecord& record : records_) {
        if (record.tag == Tag("sbeg")) {
            // Below zero until something follows: a 'barl' coming next is then counted up to 0 and
            // is the opening barline itself, not the end of a measure.
            number = -1;
        } else if (record.tag == Tag("barl") || (record.tag == Tag("send") && !previousBarline)) {
            ++number;
            record.barline = true;
        } else if (record.tag == Tag("send")) {
            // The last 'barl' has already closed the final measure, so this 'send' makes no
            // barline; BuildStructure skips negative numbers.
            record.measure = -1;
            break;
        } else if (number == -1) {
            // A symbol came before any barline, so the first record takes number 0 and stands for
            // the opening barline.
            records_.front().measure = 0;
            number = 0;
        }
        record.measure = number;
        previousBarline = record.barline;
        reached = std::max(reached, number);
    }
    return reached;
}

// Barline k closes system k - 1 and opens system k, so two measures have barlines 0, 1 and 2. The
// objects name each other by id only; the pointers kept here serve just this line.
void COldZazImporter::BuildStructure(CPart& part, int measureCount) {
    for (int k = 0; k < measureCount; ++k) {
        CSystem* system = Make<CSystem>();
        system->SetIndex(-1);
        system->SetPendingPartId(part.GetId());
        part.AddPendingLink(1, system->GetId());
        systems_.push_back(system);
    }
    systemBarlines_.assign(size_t(measureCount), {nullptr, nullptr});
    for (const COldRecord& record : records_) {
        const bool send = record.tag == Tag("send");
        if ((record.tag != Tag("barl") && record.tag != Tag("sbeg") && !send) || record.measure < 0)
            continue;
        const int k = record.measure;
        CBarlineChunk* barline = nullptr;
        // The line opens with the barline that ended the line before, so that both lines share one
        // object.
        if (k == 0 && currentBarline_) {
            barline = currentBarline_;
        } else {
            barline = Make<CBarlineChunk>(nullptr, record.tag == Tag("barl") ? BarlineType(record.type) : 1);
            // The upper four bits of the byte say that the ending closes here; EndingMask reads
            // the lower four.
            barline->SetAltEnd(record.ending > 15);
            barline->SetAltNumber(EndingMask(record.ending, record.endingCount));
            currentBarline_ = barline;
        }
        if (k == 0)
            runningX_ = 0;
        int32_t before = 0;
        int32_t after = 0;
        if (k >= 1 && k <= measureCount) {
            // Widths are the steps between barlines: positions 300 and 750 give 300 and 450. A
            // line ended by 'send' runs to its right edge, measured from the left one.
            const int32_t x = send ? lineRight_ - lineLeft_ : record.left + record.xOffset;
            CSystem* system = systems_[size_t(k - 1)];
            system->SetWidth(x - runningX_);
            runningX_ = x;
            systemBarlines_[size_t(k - 1)].second = barline;
            before = system->GetId();
        }
        if (k < measureCount) {
            systemBarlines_[size_t(k)].first = barline;
            after = systems_[size_t(k)]->GetId();
        }
        barline->SetPendingIds(part.GetId(), before, after);
    }
    // Done once all records are seen, since a system's end barline comes after its start; 0 stands
    // for a missing one.
    for (size_t k = 0; k < systems_.size(); ++k) {
        const auto [start, end] = systemBarlines_[k];
        systems_[k]->SetPendingBarlineIds(start ? start->GetId() : 0, end ? end->GetId() : 0);
    }
    // One measure for every staff in every system, named by both. Each staff's list follows the
    // order of the systems.
    for (size_t i = 0; i < staves_.size(); ++i) {
        for (CSystem* system : systems_) {
            CMeasure* measure = Make<CMeasure>();
            measure->SetShown(false);
            measure->SetPendingLinks(staves_[i]->GetId(), system->GetId());
            staves_[i]->AddPendingMeasureId(measure->GetId());
            system->AddPendingMeasureId(measure->GetId());
            rowMeasures_[i].push_back(measure);
        }
    }
}

// Needs the tags read at loading, so it must run before ReleaseReadTags empties them. Forgotten
// entries are null and are passed over.
void COldZazImporter::PostPass(CLoadedObjects& objects) {
    for (size_t i = 0; i < objects.Size(); ++i)
        if (objects.ReadTags()[i] == kTagStem && objects.List()[i])
            static_cast<CStemChunk*>(objects.List()[i])->ResortNoteheads();
}

// Several old types fall together, as 132, 133 and 142 all give 3; a type not listed gives 1.
int COldZazImporter::BarlineType(int oldType) {
    switch (oldType) {
    case 131:
    case 146:
        return 2;
    case 132:
    case 133:
    case 142:
        return 3;
    case 134:
    case 136:
    case 143:
        return 4;
    case 135:
    case 137:
    case 144:
        return 5;
    case 138:
    case 139:
    case 140:
    case 145:
        return 6;
    default:
        return 1;
    }
}

// Sets one bit per ending number, bit 0 for the first. A byte of 0x12 with a count of 2 means
// endings 2 and 3, bits 1 and 2, so 6. A low half of 0 means no ending, and stopping below bit 31
// keeps the result from turning negative.
int32_t COldZazImporter::EndingMask(int endingByte, int endingCount) {
    const int first = endingByte & 0xF;
    if (first == 0)
        return 0;
    uint32_t mask = 0;
    for (int bit = first - 1; bit < first - 1 + endingCount && bit < 31; ++bit)
        mask |= uint32_t{1} << bit;
    return static_cast<int32_t>(mask);
}

// Only these exact pairs get a single number: 3 against 2 gives "3" and 7 against 2 gives "7", but
// 7 against 4 gives "7:4".
std::string COldZazImporter::TupletLabel(int actual, int normal) {
    static const std::pair<std::pair<int, int>, const char*> kLabels[] = {
        {{2, 3}, "2"}, {{3, 2}, "3"}, {{4, 3}, "4"}, {{5, 4}, "5"}, {{6, 4}, "6"}, {{7, 2}, "7"}};
    for (const auto& [pair, label] : kLabels)
        if (pair == std::make_pair(actual, normal))
            return label;
    return std::to_string(actual) + ":" + std::to_string(normal);
}
