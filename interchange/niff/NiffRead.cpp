/*
 * Loads a NIFF file whole into one buffer, checks its structure and answers questions about its
 * pages, systems, staves and chunks. Parse reads the setup list first, because the length table
 * there tells FindTag where a chunk's tags begin; it then indexes the data list into flat arrays
 * and gives every staff a rectangle, read or estimated. Chunks and tags are views into the buffer
 * and last only until the next load. Callers walk the music with numbered cursors: seek a page,
 * system and staff, then step through its chunks. Refused content comes back as a negative code,
 * while failed file access throws.
 */
#include "interchange/niff/NiffRead.h"

#include "platform/StringTable.h"
#include "platform/TextCodec.h"
#include "platform/UiService.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

using namespace niff;

namespace {

// Message ids of the refusals, indexed by -code.
constexpr unsigned kMsgSizeMismatch = 57360;
constexpr unsigned kMsgBadSetup = 57361;
constexpr unsigned kMsgBadData = 57362;
constexpr unsigned kMsgBadVersion = 57363;
constexpr unsigned kMsgNoGraphics = 57364;
constexpr unsigned kMsgNotNiff = 57365;
constexpr unsigned kMsgNoMemory = 57366;

// The header needs the form's 12 bytes and one more.
constexpr size_t kHeaderBytes = 13;
// Offset of the form's first child: "RIFX", size, form type.
constexpr size_t kFirstChild = 12;
// Files written by the maker's earlier product name it here; their staves are all as wide as their system.
constexpr char kEarlierProduct[] = "HALVORN's RONDIVEX";
constexpr size_t kEarlierProductLength = sizeof(kEarlierProduct) - 1;
// Default absolute units per standard unit when the file gives 0: inches, centimetres (300 x 0.3937
// rounded), points.
constexpr int kDefaultUnitsPerInch = 300;
constexpr int kDefaultUnitsPerCentimetre = 118;
constexpr int kDefaultUnitsPerPoint = 1;
constexpr int kMaxStandardUnits = 3;
constexpr uint8_t kDefaultStaffLines = 5;
constexpr uint8_t kSliceMeasureStart = 1;

// A size field gives the length without the pad byte, so each step over a body has to round it up:
// 13 becomes 14 and 14 stays.
uint64_t Even(uint64_t n) {
    return (n + 1) & ~uint64_t{1};
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// a / b rounded half up, b > 0.
int64_t RoundHalfUpDiv(int64_t a, int64_t b) {
    // The result is the floor of (2a + b) / 2b. 165 over 2 gives 332 / 4 = 83; -5 over 3 gives -7
    // / 6, which division truncates to -1 and the correction lowers to -2.
    const int64_t num = 2 * a + b;
    const int64_t den = 2 * b;
    int64_t q = num / den;
    if (num % den != 0 && num < 0)
        --q;
    return q;
}

std::string Replace(std::string text, const std::string& key, const std::string& value) {
    // The search goes on behind the inserted text, so a value that itself contains the key is not
    // expanded again and the loop ends.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

std::string FormatMessage(unsigned id, const std::string& path, const std::string& version = {}) {
    return Replace(Replace(platform::LoadString(id), "%1", path), "%2", version);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Loading

void CNiffRead::Reset() {
    // The chunks, index records and cursors refer to the buffer, so they are cleared together with
    // it. Cursor slots opened before a new load are closed by this.
    image_.clear();
    info_ = lengthTable_ = stringTable_ = infoList_ = groupFirst_ = NiffChunk();
    lengthCount_ = groupCount_ = 0;
    parts_.clear();
    fonts_.clear();
    pages_.clear();
    systems_.clear();
    staves_.clear();
    cursors_ = {};
    standardUnits_ = absoluteUnits_ = 0;
    versionIndex_ = -1;
    longLayout_ = earlierProduct_ = false;
    versionText_.clear();
}

// A bad version is handled apart because its message also shows the version text. Exceptions from
// Load are not caught here and reach the caller.
bool CNiffRead::Read(const std::string& path) {
    const int code = Load(path);
    if (code == kNiffBadVersion) {
        platform::ShowMessage(FormatMessage(kMsgBadVersion, path, versionText_),
                              platform::MB_ICONINFORMATION);
        return false;
    }
    return ReportError(code, path);
}

bool CNiffRead::ReportError(int code, const std::string& path) {
    unsigned id = 0;
    unsigned flags = platform::MB_OK;
    switch (code) {
    case kNiffSizeMismatch:
        id = kMsgSizeMismatch;
        break;
    case kNiffNotNiff:
        id = kMsgNotNiff;
        break;
    case kNiffNoMemory:
        id = kMsgNoMemory;
        flags |= platform::MB_ICONSTOP;
        break;
    case kNiffBadSetup:
        id = kMsgBadSetup;
        break;
    case kNiffBadData:
        id = kMsgBadData;
        break;
    case kNiffNoGraphics:
        id = kMsgNoGraphics;
        flags |= platform::MB_ICONINFORMATION;
        break;
    default:
        return code >= 0 || code == kNiffBadVersion;
    }
    platform::ShowMessage(FormatMessage(id, path), flags);
    return false;
}

int CNiffRead::CheckHeader(const uint8_t* head, size_t available, uint64_t fileSize, uint64_t& expected) {
    // The minimum length ensures that the fields at offsets 0, 4 and 8 can be read.
    if (available < kHeaderBytes || GetU32(head) != kRIFX || GetU32(head + 8) != kFormNIFF)
        return kNiffNotNiff;
    // The sum is made in 64 bits so that a size near the 32-bit limit cannot wrap. A size field of
    // 101 gives 102 + 8 = 110.
    expected = Even(GetU32(head + 4)) + kHeaderSize;
    // Only a file that is too short is refused; bytes behind the expected end are accepted and not
    // loaded.
    if (fileSize < expected)
        return kNiffSizeMismatch;
    // The limit is tested before anything is allocated, and exceeding it is reported as lack of
    // memory.
    if (expected > kMaxFileSize)
        return kNiffNoMemory;
    return kNiffReadOk;
}

// The header is read alone first, since it decides how large the buffer must be; then the whole
// image is read again from the start.
int CNiffRead::Load(const std::string& path) {
    Reset();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw CNiffFileError(path, file.errorString().toStdString());
    uint8_t head[kHeaderBytes] = {};
    const qint64 got = file.read(reinterpret_cast<char*>(head), kHeaderBytes);
    if (got < 0)
        throw CNiffFileError(path, file.errorString().toStdString());
    uint64_t expected = 0;
    // A sequential device has no known size and counts as 0, so even a good header on it ends in a
    // size mismatch.
    const uint64_t fileSize =
        file.isSequential() ? 0 : static_cast<uint64_t>(std::max<qint64>(file.size(), 0));
    if (int code = CheckHeader(head, static_cast<size_t>(got), fileSize, expected))
        return code;
    try {
        image_.resize(static_cast<size_t>(expected));
    } catch (const std::bad_alloc&) {
        return kNiffNoMemory;
    }
    const auto want = static_cast<qint64>(expected);
    // A short read counts as a failure, so Parse does not see a partly filled image.
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(image_.data()), want) != want) {
        const std::string reason = file.errorString().toStdString();
        Reset();
        throw CNiffFileError(path, reason);
    }
    return Parse();
}

// The bytes are copied into the reader's own buffer, so the caller may release them after the
// call.
int CNiffRead::LoadBytes(const uint8_t* data, size_t size) {
    Reset();
    uint64_t expected = 0;
    if (int code = CheckHeader(data, size, size, expected))
        return code;
    try {
        image_.assign(data, data + expected);
    } catch (const std::bad_alloc&) {
        return kNiffNoMemory;
    }
    return Parse();
}

// Gives an empty chunk when the header or the body would cross the end. A chunk that is not empty
// therefore lies wholly inside both the limit and the image; its pad byte need not be there.
NiffChunk CNiffRead::ChildAt(size_t pos, size_t end) const {
    end = std::min(end, image_.size());
    if (uint64_t{pos} + kHeaderSize > end)
        return {};
    const uint32_t size = GetU32(image_.data() + pos + 4);
    if (uint64_t{pos} + kHeaderSize + size > end)
        return {};
    return NiffChunk(image_.data() + pos, size);
}

// Calls f for each direct child in file order. A nonzero result from f stops the walk and is
// returned, so callbacks must return 0 to go on; `error` is returned when the chunk is not a list
// or a child overruns it. A remainder too short for a header is ignored.
template <class F> int CNiffRead::ForEachChild(NiffChunk list, int error, F&& f) const {
    if (!list.IsList() || list.Size() < 4)
        return error;
    // A list's data opens with its 4-byte list type, which is why the walk starts 4 bytes in.
    const size_t start = static_cast<size_t>(list.Data() - image_.data());
    const size_t end = start + list.Size();
    // Steps are at least 8 bytes, so the walk always ends.
    for (uint64_t pos = start + 4; pos + kHeaderSize <= end;) {
        const NiffChunk child = ChildAt(static_cast<size_t>(pos), end);
        if (!child)
            return error;
        if (int r = f(child))
            return r;
        // A child of 5 bytes moves the walk on by 8 + 6 = 14.
        pos += kHeaderSize + Even(child.Size());
    }
    return kNiffReadOk;
}

int CNiffRead::Parse() {
    // The pad byte of an odd-sized form is in the image but not in the form, so the children are
    // bounded by the unpadded size.
    const size_t formEnd = std::min<size_t>(image_.size(), uint64_t{GetU32(image_.data() + 4)} + kHeaderSize);
    const NiffChunk setup = ChildAt(kFirstChild, formEnd);
    if (setup.ListType() != kListSetup)
        return kNiffBadSetup;
    if (int code = ParseSetup(setup))
        return code;

    // Version: compared without regard to case, up to a NUL within the 8 bytes.
    std::string version;
    // ParseSetup has refused an info chunk shorter than its fixed bytes, so these reads and those
    // of the units stay inside it.
    for (size_t i = 0; i < kVersionTextSize && info_.Data()[i]; ++i)
        version.push_back(static_cast<char>(info_.Data()[i]));
    // Stored before the comparison, so that Read can show the version being refused.
    versionText_ = platform::AnsiToUtf8(version);
    std::string lower = version;
    // Only A to Z are lowered, by hand, so the result does not depend on the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower == kVersion6a)
        versionIndex_ = 0;
    else if (lower == kVersion6b)
        versionIndex_ = 1;
    else
        return kNiffBadVersion;

    // Units.
    standardUnits_ = info_.Byte(9);
    absoluteUnits_ = info_.Short(10);
    // Standard units of 0 are accepted as long as the absolute units are given; when both are 0
    // there is no scale to work with and the switch refuses the file.
    if (standardUnits_ > kMaxStandardUnits || absoluteUnits_ < 0)
        return kNiffNoGraphics;
    if (absoluteUnits_ == 0) {
        switch (standardUnits_) {
        case 1:
            absoluteUnits_ = kDefaultUnitsPerInch;
            break;
        case 2:
            absoluteUnits_ = kDefaultUnitsPerCentimetre;
            break;
        case 3:
            absoluteUnits_ = kDefaultUnitsPerPoint;
            break;
        default:
            return kNiffNoGraphics;
        }
    }

    const size_t setupOffset = static_cast<size_t>(setup.Header() - image_.data());
    // The data list must stand directly behind the setup list; any other chunk in that place is
    // refused.
    const NiffChunk data =
        ChildAt(static_cast<size_t>(setupOffset + kHeaderSize + Even(setup.Size())), formEnd);
    if (data.ListType() != kListData)
        return kNiffBadData;
    // The order matters: the index supplies the staff lists that MeasureStaves reads, and systems
    // can be placed only once every staff has its rectangle.
    if (int code = BuildIndex(data))
        return code;
    if (int code = MeasureStaves())
        return code;
    PlaceSystems();
    return kNiffReadOk;
}

// Unknown chunks and lists are passed over. Repeated part and font lists add to what was
// collected, while for the info chunk and the two tables the last one wins.
int CNiffRead::ParseSetup(NiffChunk setup) {
    auto collect = [this](NiffChunk list, uint32_t type, std::vector<NiffChunk>& out) {
        return ForEachChild(list, kNiffBadSetup, [&](NiffChunk c) {
            if (!c.IsList() && c.Type() == type)
                out.push_back(c);
            return 0;
        });
    };
    int code = kNiffReadOk;
    try {
        code = ForEachChild(setup, kNiffBadSetup, [&](NiffChunk c) -> int {
            if (c.IsList()) {
                switch (c.ListType()) {
                case kListParts:
                    return collect(c, kChunkPart, parts_);
                case kListFonts:
                    return collect(c, kChunkFont, fonts_);
                case kListGroup:
                    groupFirst_ = NextChunkInList(c, {});
                    groupCount_ = static_cast<int>((c.Size() - 4) / 13);
                    return 0;
                case kListInfo:
                    infoList_ = c;
                    return ForEachChild(c, kNiffBadSetup, [&](NiffChunk i) {
                        // The size is tested first so that the comparison cannot read past the
                        // chunk. Only the beginning has to match, so any text may follow the
                        // product name. PlaceSystems acts on the flag.
                        if (!i.IsList() && i.Type() == kChunkISFT && i.Size() >= kEarlierProductLength &&
                            std::memcmp(i.Data(), kEarlierProduct, kEarlierProductLength) == 0)
                            earlierProduct_ = true;
                        return 0;
                    });
                default:
                    return 0;
                }
            }
            switch (c.Type()) {
            case kChunkInfo:
                // Everything we read from it lies in its 14 fixed bytes.
                if (c.Size() < kInfoChunkSize)
                    return kNiffBadSetup;
                info_ = c;
                break;
            case kChunkLengthTable:
                lengthTable_ = c;
                // Each entry is 8 bytes, a chunk type and a length: 40 bytes hold 5 entries, and
                // an incomplete one at the end is not counted.
                lengthCount_ = static_cast<int>(c.Size() / 8);
                break;
            case kChunkStringTable:
                stringTable_ = c;
                break;
            default:
                break;
            }
            return 0;
        });
    } catch (const std::bad_alloc&) {
        return kNiffNoMemory;
    }
    if (code)
        return code;
    // An empty length table is as fatal as a missing info chunk, since FindTag could not find a
    // single tag without it.
    if (!info_ || lengthCount_ == 0 || parts_.empty())
        return kNiffBadSetup;
    int32_t partLength = 0;
    // With any other part length, or none in the table, the layout flag stays false as Reset left
    // it.
    if (FindChunkLength(kChunkPart, &partLength) >= 0) {
        if (partLength == 14)
            longLayout_ = true;
        else if (partLength == 10)
            longLayout_ = false;
    }
    return kNiffReadOk;
}

// Systems and staves of all pages go into two flat vectors, and each parent keeps its first index
// and a count. With two systems of three staves on the first page, the second system gets
// firstStaff 3 and staffCount 3.
int CNiffRead::BuildIndex(NiffChunk data) {
    try {
        return ForEachChild(data, kNiffBadData, [&](NiffChunk page) -> int {
            if (page.ListType() != kListPage)
                return 0;
            NiffPageIndex pageRecord;
            pageRecord.list = page;
            pageRecord.firstSystem = static_cast<int>(systems_.size());
            const int code = ForEachChild(page, kNiffBadData, [&](NiffChunk system) -> int {
                if (system.ListType() != kListSystem)
                    return 0;
                NiffSystemIndex systemRecord;
                systemRecord.list = system;
                // The page record is stored only after its systems, so the present size of the
                // vector is the index the page will get. The staff records find their system's
                // index the same way.
                systemRecord.page = static_cast<int>(pages_.size());
                systemRecord.firstStaff = static_cast<int>(staves_.size());
                const int code = ForEachChild(system, kNiffBadData, [&](NiffChunk staff) -> int {
                    if (staff.ListType() != kListStaff)
                        return 0;
                    NiffStaffIndex staffRecord;
                    staffRecord.list = staff;
                    staffRecord.system = static_cast<int>(systems_.size());
                    staves_.push_back(staffRecord);
                    return 0;
                });
                systemRecord.staffCount = static_cast<int>(staves_.size()) - systemRecord.firstStaff;
                systems_.push_back(systemRecord);
                return code;
            });
            pageRecord.systemCount = static_cast<int>(systems_.size()) - pageRecord.firstSystem;
            pages_.push_back(pageRecord);
            return code;
        });
    } catch (const std::bad_alloc&) {
        return kNiffNoMemory;
    }
}

// Takes page sizes and staff fields from the header chunks, which must come first in their lists.
// A page without a width and height is refused, whereas a staff without a placement only leads to
// an estimate.
int CNiffRead::MeasureStaves() {
    auto hasTag = [this](NiffChunk c, uint8_t number, uint8_t size) {
        const NiffTag t = FindTag(c, number);
        return t && t.Size() >= size;
    };
    bool allPlaced = true;
    for (NiffPageIndex& page : pages_) {
        const NiffChunk header = NextChunkInList(page.list, {});
        if (!header || header.IsList() || header.Type() != FourCC("pghd"))
            return kNiffBadData;
        if (!hasTag(header, kTagWidth, 2) || !hasTag(header, kTagHeight, 2))
            return kNiffNoGraphics;
        page.width = FindTag(header, kTagWidth).Short(0);
        page.height = FindTag(header, kTagHeight).Short(0);
        for (int s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s) {
            const NiffSystemIndex& system = systems_[static_cast<size_t>(s)];
            for (int f = system.firstStaff; f < system.firstStaff + system.staffCount; ++f) {
                NiffStaffIndex& staff = staves_[static_cast<size_t>(f)];
                // Every chunk of a staff must lie inside it before anyone walks it.
                if (ForEachChild(staff.list, kNiffBadData, [](NiffChunk) { return 0; }))
                    return kNiffBadData;
                const NiffChunk sthd = NextChunkInList(staff.list, {});
                if (!sthd || sthd.IsList() || sthd.Type() != FourCC("sthd"))
                    return kNiffBadData;
                // A missing or too short tag leaves the record's default in place, here and for
                // the two ids.
                if (const NiffTag lines = FindTag(sthd, kTagNumStaffLines); lines && lines.Size() >= 1)
                    staff.lineCount = lines.Byte(0);
                if (const NiffTag part = FindTag(sthd, kTagPartID); part && part.Size() >= 2)
                    staff.partId = part.Short(0);
                if (const NiffTag id = FindTag(sthd, kTagID); id && id.Size() >= 2)
                    staff.staffId = id.Short(0);
                if (hasTag(sthd, kTagAbsPlace, 4) && hasTag(sthd, kTagWidth, 2) &&
                    hasTag(sthd, kTagHeight, 2)) {
                    const NiffTag place = FindTag(sthd, kTagAbsPlace);
                    const int64_t h = place.Short(0), v = place.Short(2);
                    const int64_t width = FindTag(sthd, kTagWidth).Short(0);
                    const int64_t height = FindTag(sthd, kTagHeight).Short(0);
                    // The edges are inclusive: a placement of 100 and a width of 1500 give a right
                    // edge of 1599.
                    staff.rect = {Clamp32(h), Clamp32(v), Clamp32(h + width - 1), Clamp32(v + height - 1)};
                } else {
                    allPlaced = false;
                }
            }
        }
    }
    // A single staff without placement is enough to have every rectangle estimated, including
    // those already read.
    return allPlaced ? kNiffReadOk : EstimateLayout();
}

int CNiffRead::EstimateLayout() {
    // Each staff's size is guessed from its measure-start time-slices: the widest measure-line position
    // is its width, the mean vertical placement its height.
    std::vector<int64_t> widths(staves_.size()), heights(staves_.size());
    for (size_t f = 0; f < staves_.size(); ++f) {
        // One counter per alteration byte; a slice without one counts for all, kept apart in `common`.
        std::array<int64_t, 256> counters{};
        int64_t common = 0, verticalSum = 0, slices = 0;
        const int code = ForEachChild(staves_[f].list, kNiffBadData, [&](NiffChunk c) -> int {
            if (c.IsList())
                return 0;
            if (c.Type() == FourCC("tmsl")) {
                // Every time-slice must have a placement, though only measure starts are summed;
                // likewise each stem must have its height and logical placement.
                const NiffTag place = FindTag(c, kTagAbsPlace);
                if (!place || place.Size() < 4)
                    return kNiffNoGraphics;
                if (c.Byte(0) == kSliceMeasureStart) {
                    const NiffTag alter = FindTag(c, kTagAlterEnd);
                    if (alter && alter.Size() >= 1)
                        counters[alter.Byte(0)] += place.Short(0);
                    else
                        common += place.Short(0);
                    verticalSum += place.Short(2);
                    ++slices;
                }
            } else if (c.Type() == FourCC("stem")) {
                const NiffTag height = FindTag(c, kTagHeight), logical = FindTag(c, kTagLogPlace);
                if (!height || height.Size() < 2 || !logical || logical.Size() < 1)
                    return kNiffNoGraphics;
            }
            return 0;
        });
        if (code)
            return code;
        // A staff without a measure start cannot be sized, and the mean below would divide by
        // zero.
        if (slices == 0)
            return kNiffBadData;
        // The horizontal placements are added up. Starts of 400 and 500 without an alteration, 300
        // under byte 1 and 250 under byte 2 give 300 + 900 = 1200.
        widths[f] = *std::max_element(counters.begin(), counters.end()) + common;
        // Vertical placements of 80 and 85 give a mean of 82.5, rounded to 83.
        heights[f] = RoundHalfUpDiv(verticalSum, slices);
    }

    for (const NiffPageIndex& page : pages_) {
        const int64_t W = page.width, H = page.height;
        int64_t widest = 0, heightSum = 0, staffCount = 0;
        for (int s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s) {
            const NiffSystemIndex& system = systems_[static_cast<size_t>(s)];
            for (int f = system.firstStaff; f < system.firstStaff + system.staffCount; ++f) {
                widest = std::max(widest, widths[static_cast<size_t>(f)]);
                heightSum += heights[static_cast<size_t>(f)];
                ++staffCount;
            }
        }
        if (W < widest || H < heightSum)
            return kNiffBadData;
        // The widest staff is centred, and the same margin is then used above and below: a page
        // 2400 wide with a widest staff of 2000 gets 200.
        const int64_t margin = (W - widest) / 2;
        // One gap for each pair of neighbouring staves and an extra one between systems: (staves -
        // 1) + (systems - 1). A page with one staff comes to 0 and is refused, as there is nothing
        // to divide by.
        const int64_t gaps = staffCount + page.systemCount - 2;
        if (gaps <= 0)
            return kNiffBadData;
        // On a page 3000 high with a margin of 200 and two systems of two staves, each 80 high,
        // the gap is (3000 - 400 - 320) / 4 = 570. The staves start at 200, 850, 2070 and 2720,
        // and the last ends where the bottom margin begins, at 2800.
        const int64_t gap = RoundHalfUpDiv(H - 2 * margin - heightSum, gaps);
        if (gap <= 0)
            return kNiffBadData;
        int64_t y = margin;
        for (int s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s) {
            const NiffSystemIndex& system = systems_[static_cast<size_t>(s)];
            for (int f = system.firstStaff; f < system.firstStaff + system.staffCount; ++f) {
                const int64_t width = widths[static_cast<size_t>(f)],
                              height = heights[static_cast<size_t>(f)];
                // Staves share the right edge, so a narrower one starts further in: on a page 2400
                // wide with a margin of 200, a staff of 1800 runs from 400 to 2199.
                const int64_t left = W - margin - width;
                staves_[static_cast<size_t>(f)].rect = {Clamp32(left), Clamp32(y), Clamp32(left + width - 1),
                                                        Clamp32(y + height - 1)};
                y += height + gap;
            }
            // This second gap sets the next system apart from the staves of this one.
            y += gap;
        }
    }
    return kNiffReadOk;
}

void CNiffRead::PlaceSystems() {
    for (NiffSystemIndex& system : systems_) {
        if (system.staffCount == 0)
            continue;
        const auto first = staves_.begin() + system.firstStaff;
        const auto last = first + system.staffCount;
        // Top and bottom come from the first and last staff in file order, while left and right
        // are the extremes over all staves. A system without staves keeps its default rectangle.
        NiffRect r{first->rect.left, first->rect.top, first->rect.right, (last - 1)->rect.bottom};
        for (auto it = first; it != last; ++it) {
            r.left = std::min(r.left, it->rect.left);
            r.right = std::max(r.right, it->rect.right);
        }
        system.rect = r;
        // This has to wait until the loop above has seen every staff, because the staves are
        // stretched to the rightmost edge among them.
        if (earlierProduct_)
            for (auto it = first; it != last; ++it)
                it->rect.right = r.right;
    }
    // A page whose systems reach past its lower-right corner was given the wrong way round, or too short.
    for (NiffPageIndex& page : pages_) {
        bool any = false;
        int32_t right = 0, bottom = 0;
        const NiffStaffIndex* lastStaff = nullptr;
        for (int s = page.firstSystem; s < page.firstSystem + page.systemCount; ++s) {
            const NiffSystemIndex& system = systems_[static_cast<size_t>(s)];
            if (system.staffCount == 0)
                continue;
            // The first system sets the values outright; compared with the starting zeros, a
            // negative edge would be lost.
            right = any ? std::max(right, system.rect.right) : system.rect.right;
            bottom = any ? std::max(bottom, system.rect.bottom) : system.rect.bottom;
            any = true;
            lastStaff = &staves_[static_cast<size_t>(system.firstStaff + system.staffCount - 1)];
        }
        if (!any)
            continue;
        if (int64_t{right} > int64_t{page.width} - 1 || int64_t{bottom} > int64_t{page.height} - 1) {
            if (page.width != page.height) {
                // A page of 2100 by 2970 with a system reaching to 2800 becomes 2970 by 2100. The
                // systems are not compared with the new size again.
                std::swap(page.width, page.height);
            } else {
                const int64_t staffHeight = int64_t{lastStaff->rect.bottom} - lastStaff->rect.top + 1;
                // Swapping equal sides would change nothing, so the height is extended to leave
                // two staff heights below the last system: a bottom at 3100 and a staff of 80 give
                // 3100 + 160 + 1 = 3261.
                page.height = Clamp32(int64_t{bottom} + 2 * staffHeight + 1);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Queries

int CNiffRead::GetSystemCount(int page) const {
    if (page < 0 || page >= GetPageCount())
        return -1;
    return pages_[static_cast<size_t>(page)].systemCount;
}

// A bad page makes GetSystemCount return -1, and then the range test refuses every system index,
// so one test covers both. GetStaffLineCount relies on the same chain.
int CNiffRead::GetStaffCount(int page, int system) const {
    const int systems = GetSystemCount(page);
    if (system < 0 || system >= systems)
        return -1;
    return systems_[static_cast<size_t>(pages_[static_cast<size_t>(page)].firstSystem + system)].staffCount;
}

int CNiffRead::GetStaffLineCount(int page, int system, int staff) const {
    const int count = GetStaffCount(page, system);
    if (staff < 0 || staff >= count)
        return -1;
    const NiffSystemIndex& s =
        systems_[static_cast<size_t>(pages_[static_cast<size_t>(page)].firstSystem + system)];
    return staves_[static_cast<size_t>(s.firstStaff + staff)].lineCount;
}

// A missing table or an offset outside it gives an empty string, which callers cannot tell from an
// entry that is empty.
std::string CNiffRead::GetString(int32_t offset) const {
    if (offset < 0 || !stringTable_ || static_cast<uint32_t>(offset) >= stringTable_.Size())
        return {};
    const char* p = reinterpret_cast<const char*>(stringTable_.Data()) + offset;
    // A string without its NUL ends with the table.
    const size_t room = stringTable_.Size() - static_cast<uint32_t>(offset);
    const void* nul = std::memchr(p, 0, room);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : room;
    return platform::AnsiToUtf8(std::string_view(p, length));
}

// Returns the index of the first entry for the type. `length` is written only when an entry is
// found and may be null.
int CNiffRead::FindChunkLength(uint32_t type, int32_t* length) const {
    for (int i = 0; i < lengthCount_; ++i) {
        const uint8_t* entry = lengthTable_.Data() + 8 * static_cast<size_t>(i);
        if (GetU32(entry) == type) {
            if (length)
                *length = GetI32(entry + 4);
            return i;
        }
    }
    return -1;
}

// Tags start behind the chunk's fixed part, whose length comes from the length table. A type that
// is not in the table, or has a negative length there, is treated as having no tags. When a number
// occurs twice the first tag is returned.
NiffTag CNiffRead::FindTag(NiffChunk chunk, uint8_t number) const {
    if (!chunk || chunk.IsList())
        return {};
    int32_t fixed = -1;
    if (FindChunkLength(chunk.Type(), &fixed) < 0 || fixed < 0)
        return {};
    const uint8_t* data = chunk.Data();
    const uint64_t end = chunk.Size();
    for (uint64_t pos = static_cast<uint32_t>(fixed); pos + 2 <= end;) {
        const uint8_t tagNumber = data[pos], size = data[pos + 1];
        // A tag that would run past the chunk ends the search, so a returned tag lies wholly
        // inside it.
        if (pos + 2 + size > end)
            break;
        if (tagNumber == number)
            return NiffTag(tagNumber, size, data + pos + 2);
        // Number and size take 2 bytes and odd data is padded, so a tag with 3 data bytes moves
        // the search on by 2 + 3 + 1 = 6.
        pos += 2u + size + (size & 1u);
    }
    return {};
}

// An empty `child` asks for the first one. The result is empty at the end of the list but also
// when the next child overruns it, which is why MeasureStaves checks every staff list beforehand.
NiffChunk CNiffRead::NextChunkInList(NiffChunk list, NiffChunk child) const {
    if (!list.IsList() || list.Size() < 4 || image_.empty())
        return {};
    const auto base = reinterpret_cast<uintptr_t>(image_.data());
    // Addresses are compared as integers because pointers into different buffers have no
    // dependable order; a list outside this image is refused.
    const auto listData = reinterpret_cast<uintptr_t>(list.Data());
    if (listData < base || listData - base > image_.size())
        return {};
    const uint64_t start = listData - base;
    const uint64_t end = std::min<uint64_t>(start + list.Size(), image_.size());
    uint64_t pos = start + 4;
    if (child) {
        const auto at = reinterpret_cast<uintptr_t>(child.Header());
        // The child must start inside this list, behind its type, or the step would be counted
        // from a foreign place.
        if (at < base + pos || at - base >= end)
            return {};
        pos = (at - base) + kHeaderSize + Even(child.Size());
    }
    if (pos > end)
        return {};
    return ChildAt(static_cast<size_t>(pos), static_cast<size_t>(end));
}

// Steps over the chunk as a whole, so a list is passed together with its contents. The step is
// bounded by the image and not by the enclosing list: behind a list's last child comes whatever
// follows that list.
NiffChunk CNiffRead::NextChunkInFile(NiffChunk chunk) const {
    if (!chunk || image_.empty())
        return {};
    const auto base = reinterpret_cast<uintptr_t>(image_.data());
    const auto at = reinterpret_cast<uintptr_t>(chunk.Header());
    if (at < base || at - base >= image_.size())
        return {};
    const uint64_t pos = (at - base) + kHeaderSize + Even(chunk.Size());
    if (pos > image_.size())
        return {};
    return ChildAt(static_cast<size_t>(pos), image_.size());
}

// ---------------------------------------------------------------------------------------------------------
// Cursors

NiffCursor* CNiffRead::Cursor(int slot) {
    if (slot < 0 || slot >= kCursorSlots || !cursors_[static_cast<size_t>(slot)].inUse)
        return nullptr;
    return &cursors_[static_cast<size_t>(slot)];
}

const NiffCursor* CNiffRead::Cursor(int slot) const {
    return const_cast<CNiffRead*>(this)->Cursor(slot);
}

// The indices are used without an upper check, which relies on the seek methods storing only ones
// that are in range.
const NiffSystemIndex* CNiffRead::CursorSystem(const NiffCursor& c) const {
    if (c.page < 0 || c.system < 0)
        return nullptr;
    return &systems_[static_cast<size_t>(pages_[static_cast<size_t>(c.page)].firstSystem + c.system)];
}

const NiffStaffIndex* CNiffRead::CursorStaff(const NiffCursor& c) const {
    const NiffSystemIndex* system = CursorSystem(c);
    if (!system || c.staff < 0)
        return nullptr;
    return &staves_[static_cast<size_t>(system->firstStaff + c.staff)];
}

// Takes the lowest free slot, or returns -3 when all are in use; a slot stays taken until
// CloseCursor or the next load.
int CNiffRead::OpenCursor() {
    for (int slot = 0; slot < kCursorSlots; ++slot) {
        NiffCursor& c = cursors_[static_cast<size_t>(slot)];
        if (!c.inUse) {
            c = NiffCursor();
            c.inUse = true;
            return slot;
        }
    }
    return -3;
}

int CNiffRead::CloseCursor(int slot) {
    NiffCursor* c = Cursor(slot);
    if (!c)
        return -2;
    *c = NiffCursor();
    return slot;
}

// The clone starts at the same page, system, staff and chunk and then moves independently, which
// allows looking ahead without losing the place.
int CNiffRead::CloneCursor(int slot) {
    const NiffCursor* source = Cursor(slot);
    if (!source)
        return -2;
    const NiffCursor copy = *source;
    const int clone = OpenCursor();
    if (clone >= 0)
        cursors_[static_cast<size_t>(clone)] = copy;
    return clone;
}

namespace {

// The index a seek asks for among `count`, from `current`; -1 when there is none, -4 for an index too big.
int SeekTarget(int n, int current, int count) {
    if (n >= 0)
        return n < count ? n : -4;
    int target = -1;
    // -1 asks for the last, -2 for the next and -3 for the previous one; with nothing selected,
    // next means the first and previous the last. With 3 items and index 2 selected, next comes to
    // 3 and so gives -1.
    switch (n) {
    case -1:
        target = count - 1;
        break;
    case -2:
        target = current < 0 ? 0 : current + 1;
        break;
    case -3:
        target = current < 0 ? count - 1 : current - 1;
        break;
    default:
        return -1;
    }
    return target >= 0 && target < count ? target : -1;
}

// Both chunks belong to the selected staff, so a change of page, system or staff must drop them.
void ClearChunks(NiffCursor& c) {
    c.position = c.current = NiffChunk();
}

} // namespace

// An n of -4 clears the selection and returns -1. A seek that fails leaves the cursor where it
// was, because the target is tested before anything is changed.
int CNiffRead::SeekPage(int slot, int n) {
    NiffCursor* c = Cursor(slot);
    if (!c)
        return -2;
    if (n == -4) {
        c->page = c->system = c->staff = -1;
        ClearChunks(*c);
        return -1;
    }
    const int target = SeekTarget(n, c->page, GetPageCount());
    if (target < 0)
        return target;
    c->page = target;
    c->system = c->staff = -1;
    ClearChunks(*c);
    return target;
}

int CNiffRead::SeekSystem(int slot, int n) {
    NiffCursor* c = Cursor(slot);
    if (!c)
        return -2;
    if (n == -4) {
        c->system = c->staff = -1;
        ClearChunks(*c);
        return -1;
    }
    // The work is done on a copy, so a page chosen here for a fresh cursor is kept only if the
    // seek succeeds.
    NiffCursor next = *c;
    if (next.page < 0) {
        if (GetPageCount() == 0)
            return -1;
        next.page = 0;
        next.system = next.staff = -1;
    }
    // Seeking stays within the page: next on its last system gives -1, and the caller has to move
    // to the next page itself.
    const int target = SeekTarget(n, next.system, GetSystemCount(next.page));
    if (target < 0)
        return target;
    next.system = target;
    next.staff = -1;
    ClearChunks(next);
    *c = next;
    return target;
}

int CNiffRead::SeekStaff(int slot, int n) {
    NiffCursor* c = Cursor(slot);
    if (!c)
        return -2;
    if (n == -4) {
        c->staff = -1;
        ClearChunks(*c);
        return -1;
    }
    // A fresh cursor is led to the first page and system, so asking for the next staff lands on
    // page 0, system 0, staff 0. As above, only the copy changes until the seek has succeeded.
    NiffCursor next = *c;
    if (next.page < 0) {
        if (GetPageCount() == 0)
            return -1;
        next.page = 0;
        next.system = -1;
    }
    if (next.system < 0) {
        if (GetSystemCount(next.page) <= 0)
            return -1;
        next.system = 0;
        next.staff = -1;
    }
    const int target = SeekTarget(n, next.staff, GetStaffCount(next.page, next.system));
    if (target < 0)
        return target;
    next.staff = target;
    ClearChunks(next);
    *c = next;
    return target;
}

NiffChunk CNiffRead::NextChunk(int slot, int mode) {
    NiffCursor* c = Cursor(slot);
    if (!c)
        return {};
    const NiffStaffIndex* staff = CursorStaff(*c);
    if (!staff)
        return {};
    if (mode == -4) {
        ClearChunks(*c);
        return {};
    }
    // Mode 0 puts the position on the staff header, so the step below returns the chunk behind it.
    // The other modes go on from the last position; if there is none yet, they give the header
    // itself.
    if (mode == 0)
        c->position = NextChunkInList(staff->list, {});
    const NiffChunk next = NextChunkInList(staff->list, c->position);
    // At the end the position stays on the last child, so the walk does not start over.
    if (next)
        c->position = next;
    // At the end the current chunk becomes empty although the position stays, so tag queries find
    // nothing there and further calls stay at the end.
    c->current = next;
    return next;
}

NiffChunk CNiffRead::GetCurrentChunk(int slot) const {
    const NiffCursor* c = Cursor(slot);
    return c ? c->current : NiffChunk();
}

// Gives the size after PlaceSystems has corrected it. The outputs are left alone when no page is
// selected.
bool CNiffRead::GetPageSize(int slot, int32_t& width, int32_t& height) const {
    const NiffCursor* c = Cursor(slot);
    if (!c || c->page < 0)
        return false;
    width = pages_[static_cast<size_t>(c->page)].width;
    height = pages_[static_cast<size_t>(c->page)].height;
    return true;
}

bool CNiffRead::GetSystemRect(int slot, NiffRect& rect) const {
    const NiffCursor* c = Cursor(slot);
    const NiffSystemIndex* system = c ? CursorSystem(*c) : nullptr;
    if (!system)
        return false;
    rect = system->rect;
    return true;
}

bool CNiffRead::GetStaffRect(int slot, NiffRect& rect) const {
    const NiffCursor* c = Cursor(slot);
    const NiffStaffIndex* staff = c ? CursorStaff(*c) : nullptr;
    if (!staff)
        return false;
    rect = staff->rect;
    return true;
}

int CNiffRead::GetStaffId(int slot) const {
    const NiffCursor* c = Cursor(slot);
    const NiffStaffIndex* staff = c ? CursorStaff(*c) : nullptr;
    return staff ? staff->staffId : -1;
}

int CNiffRead::GetCursorStaffIndex(int slot) const {
    const NiffCursor* c = Cursor(slot);
    return c ? c->staff : -1;
}

NiffTag CNiffRead::FindTagInCurrent(int slot, uint8_t number) const {
    const NiffCursor* c = Cursor(slot);
    return c ? FindTag(c->current, number) : NiffTag();
}

// The outputs are zeroed first, so they are defined even when the result is false. The tag must
// hold two 2-byte values, horizontal first.
bool CNiffRead::GetAbsPlacement(int slot, int& horizontal, int& vertical) const {
    horizontal = vertical = 0;
    const NiffTag place = FindTagInCurrent(slot, kTagAbsPlace);
    if (!place || place.Size() < 4)
        return false;
    horizontal = place.Short(0);
    vertical = place.Short(2);
    return true;
}
