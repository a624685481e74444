/*
 * Works out the size, margins and offsets of each page of a score and stores them in the ZAZ
 * stream. A format gets its values from the built-in table, from a scan's pixels and resolution,
 * or from a stream. The list holds four templates, one format per recognised page, and a mode;
 * GetPageFormat uses the mode to choose between templates and recognised pages for a page index.
 * InitFromPaper fills the templates by arithmetic on the table's row order, so the two must change
 * together. Each WriteZAZ has a ReadZAZ that must take the same fields in the same order and
 * widths.
 */
#include "score/PageFormat.h"

#include "platform/StringTable.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr unsigned kStringPortrait = 59611;
constexpr unsigned kStringLandscape = 59612;
// Names of the built-in templates.
constexpr const char* kHeaderPageName = "Default Header Page";
constexpr const char* kCenteredName = "Default Centered";
constexpr const char* kLeftName = "Default Left";
constexpr const char* kRightName = "Default Right";
// The number filled in counts from 1.
constexpr const char* kRecognizedPageName = "Recognized page %i";

// Paper sizes in portrait.
constexpr int32_t kLetterWidth = 77724;   // 8.5 in
constexpr int32_t kLetterHeight = 100584; // 11 in
constexpr int32_t kA4Width = 75600;       // 210 mm
constexpr int32_t kA4Height = 106920;     // 297 mm
constexpr int32_t kLegalHeight = 128016;  // 14 in
// Default margins: half an inch.
constexpr int32_t kDefaultMargin = 4572;
// Template margins: 2.5 in over a header, 0.75 in, and 1.5 in on the binding side.
constexpr int32_t kHeaderTop = 22860;
constexpr int32_t kNarrow = 6858;
constexpr int32_t kWide = 13716;
// Smallest page-format body: two sizes, four 16-bit margins, paper, orientation, empty name, kind.
constexpr int32_t kMinFormatBody = 4 + 4 + 4 * 2 + 1 + 1 + 2 + 1;

// One table row. The four margins stand in the order top, bottom, left, right, and paper and
// orientation hold the numbers that CPageFormat compares against.
struct BuiltIn {
    int32_t width, height, top, bottom, left, right, paper, orientation;
    const char* name;
};

// InitFromPaper relies on the row order: four rows per paper (header, centred, left, right),
// papers in the order A4, Letter, Legal, first twelve portrait rows, then the same twelve in
// landscape with width and height swapped. A row added or moved shifts the results of that
// arithmetic.
constexpr std::array<BuiltIn, CPageFormat::kBuiltInRows> kBuiltIn{{
    {kA4Width, kA4Height, kHeaderTop, kNarrow, kNarrow, kNarrow, 1, 0, kHeaderPageName},
    {kA4Width, kA4Height, kNarrow, kNarrow, kNarrow, kNarrow, 1, 0, kCenteredName},
    {kA4Width, kA4Height, kNarrow, kNarrow, kNarrow, kWide, 1, 0, kLeftName},
    {kA4Width, kA4Height, kNarrow, kNarrow, kWide, kNarrow, 1, 0, kRightName},
    {kLetterWidth, kLetterHeight, kHeaderTop, kNarrow, kNarrow, kNarrow, 0, 0, kHeaderPageName},
    {kLetterWidth, kLetterHeight, kNarrow, kNarrow, kNarrow, kNarrow, 0, 0, kCenteredName},
    {kLetterWidth, kLetterHeight, kNarrow, kNarrow, kNarrow, kWide, 0, 0, kLeftName},
    {kLetterWidth, kLetterHeight, kNarrow, kNarrow, kWide, kNarrow, 0, 0, kRightName},
    {kLetterWidth, kLegalHeight, kHeaderTop, kNarrow, kNarrow, kNarrow, 2, 0, kHeaderPageName},
    {kLetterWidth, kLegalHeight, kNarrow, kNarrow, kNarrow, kNarrow, 2, 0, kCenteredName},
    {kLetterWidth, kLegalHeight, kNarrow, kNarrow, kWide, kNarrow, 2, 0, kLeftName},
    {kLetterWidth, kLegalHeight, kNarrow, kNarrow, kNarrow, kWide, 2, 0, kRightName},
    {kA4Height, kA4Width, kHeaderTop, kNarrow, kNarrow, kNarrow, 1, 1, kHeaderPageName},
    {kA4Height, kA4Width, kNarrow, kNarrow, kNarrow, kNarrow, 1, 1, kCenteredName},
    {kA4Height, kA4Width, kNarrow, kNarrow, kNarrow, kWide, 1, 1, kLeftName},
    {kA4Height, kA4Width, kNarrow, kNarrow, kWide, kNarrow, 1, 1, kRightName},
    {kLetterHeight, kLetterWidth, kHeaderTop, kNarrow, kNarrow, kNarrow, 0, 1, kHeaderPageName},
    {kLetterHeight, kLetterWidth, kNarrow, kNarrow, kNarrow, kNarrow, 0, 1, kCenteredName},
    {kLetterHeight, kLetterWidth, kNarrow, kNarrow, kNarrow, kWide, 0, 1, kLeftName},
    {kLetterHeight, kLetterWidth, kNarrow, kNarrow, kWide, kNarrow, 0, 1, kRightName},
    {kLegalHeight, kLetterWidth, kHeaderTop, kNarrow, kNarrow, kNarrow, 2, 1, kHeaderPageName},
    {kLegalHeight, kLetterWidth, kNarrow, kNarrow, kNarrow, kNarrow, 2, 1, kCenteredName},
    {kLegalHeight, kLetterWidth, kNarrow, kNarrow, kWide, kNarrow, 2, 1, kLeftName},
    {kLegalHeight, kLetterWidth, kNarrow, kNarrow, kNarrow, kWide, 2, 1, kRightName},
}};

// The format must take exactly two doubles. Text beyond 63 characters is cut off, not overrun.
std::string Printf(const char* format, double a, double b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// Any stored value other than 1 means inches.
bool MetricDisplay() {
    return prefs::GetPrefInt(GetProgramOwner(), ProgPref::kDisplayUnits) == 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// CPageFormat

void CPageFormat::ResetToDefault() {
    width = kLetterWidth;
    height = kLetterHeight;
    topMargin = bottomMargin = leftMargin = rightMargin = kDefaultMargin;
    topOffset = bottomOffset = 0;
    paperType = kUnspecifiedPaper;
    orientation = kUnspecifiedOrientation;
    kind = kUnassigned;
}

// Kind is left out, so the same format in two different template slots still compares equal.
bool CPageFormat::Equals(const CPageFormat& o) const {
    return width == o.width && height == o.height && topMargin == o.topMargin &&
           bottomMargin == o.bottomMargin && leftMargin == o.leftMargin && rightMargin == o.rightMargin &&
           paperType == o.paperType && topOffset == o.topOffset && bottomOffset == o.bottomOffset &&
           orientation == o.orientation && name == o.name;
}

// A resolution of zero or less leaves the old size in place. The product is formed in 64 bits
// because pixels times units per inch can outgrow 32. For example, 2550 pixels at 300 dots per
// inch give 77724 units, the Letter width.
void CPageFormat::SetSizeFromPixels(int32_t widthPixels, int32_t heightPixels, int32_t dotsPerInch) {
    if (dotsPerInch <= 0)
        return;
    width = static_cast<int32_t>(int64_t(widthPixels) * kUnitsPerInch / dotsPerInch);
    height = static_cast<int32_t>(int64_t(heightPixels) * kUnitsPerInch / dotsPerInch);
}

// Both margins come out equal, whatever they were before. From Letter (77724) with margins of 4572
// to A4 (75600): (75600 + 4572 + 4572 - 77724) / 2 = 3510 a side, and the printable width stays
// 68580. Paper narrower than the printable width gives negative margins.
void CPageFormat::SetWidthCentred(int32_t newWidth) {
    // The printable width stays and is centred on the new paper.
    const int32_t margin = static_cast<int32_t>((int64_t(newWidth) + leftMargin + rightMargin - width) / 2);
    // The margin is computed from the old width, so width may only be overwritten after it.
    leftMargin = rightMargin = margin;
    width = newWidth;
}

void CPageFormat::SetHeightCentred(int32_t newHeight) {
    const int32_t margin = static_cast<int32_t>((int64_t(newHeight) + topMargin + bottomMargin - height) / 2);
    topMargin = bottomMargin = margin;
    height = newHeight;
}

// Gives the portrait size. Custom, unspecified and unknown types all yield Letter, so w and h are
// set in every case.
void CPageFormat::PaperSize(int32_t type, int32_t& w, int32_t& h) {
    switch (type) {
    case kA4:
        w = kA4Width;
        h = kA4Height;
        break;
    case kLegal:
        w = kLetterWidth;
        h = kLegalHeight;
        break;
    default:
        w = kLetterWidth;
        h = kLetterHeight;
        break;
    }
}

// Margins are not touched, so a caller who wants the content centred must do that first, while the
// old size is still there. An orientation that is neither portrait nor landscape is recorded but
// leaves the size as it was.
void CPageFormat::SetPaper(int32_t type, int32_t orient) {
    paperType = type;
    orientation = orient;
    int32_t w = 0;
    int32_t h = 0;
    PaperSize(type, w, h);
    if (orient == kPortrait) {
        width = w;
        height = h;
    } else if (orient == kLandscape) {
        width = h;
        height = w;
    }
}

// The offsets keep their values after being added, so a second call on the same format would add
// them again.
void CPageFormat::ApplyOffsets() {
    topMargin += topOffset;
    bottomMargin += bottomOffset;
}

// Offsets and kind keep their values; a row outside the table changes nothing.
void CPageFormat::SetFromBuiltIn(int row) {
    if (row < 0 || row >= kBuiltInRows)
        return;
    const BuiltIn& b = kBuiltIn[static_cast<size_t>(row)];
    width = b.width;
    height = b.height;
    topMargin = b.top;
    bottomMargin = b.bottom;
    leftMargin = b.left;
    rightMargin = b.right;
    paperType = b.paper;
    orientation = b.orientation;
    name = b.name;
}

// The paper part opens the bracket and the orientation part closes it, so either can be missing: a
// name with A4 and no orientation ends in " (A4)", and with neither the name stands alone. Custom
// paper has no name of its own and shows its measurements instead.
std::string CPageFormat::GetDisplayName(bool metric) const {
    std::string paper;
    switch (paperType) {
    case kA4:
        paper = " (A4";
        break;
    case kLetter:
        paper = " (Letter";
        break;
    case kLegal:
        paper = " (Legal";
        break;
    case kCustom:
        paper = " (" + (metric ? Printf("%.0f x %.0f mm", width / kUnitsPerMm, height / kUnitsPerMm)
                               : Printf("%.1f x %.1f in.", double(width) / kUnitsPerInch,
                                        double(height) / kUnitsPerInch));
        break;
    default:
        break;
    }
    std::string orient;
    if (orientation == kPortrait)
        orient = platform::LoadString(kStringPortrait);
    else if (orientation == kLandscape)
        orient = platform::LoadString(kStringLandscape);
    std::string out = name + paper;
    if (!paper.empty())
        out += orient.empty() ? ")" : ", " + orient + ")";
    else if (!orient.empty())
        out += " (" + orient + ")";
    return out;
}

std::string CPageFormat::GetDisplayName() const {
    return GetDisplayName(MetricDisplay());
}

// Unlike the display name, this leads with the measurements, for example "210.0 x 297.0 mm" for
// portrait A4, so custom paper needs no text of its own in the brackets.
std::string CPageFormat::GetSizeText(bool metric) const {
    std::string out =
        metric ? Printf("%.1f x %.1f mm", width / double(kUnitsPerMm), height / double(kUnitsPerMm))
               : Printf("%.1f x %.1f in.", width / double(kUnitsPerInch), height / double(kUnitsPerInch));
    std::string part;
    switch (paperType) {
    case kA4:
        part = " (A4, ";
        break;
    case kLetter:
        part = " (Letter, ";
        break;
    case kLegal:
        part = " (Legal, ";
        break;
    default:
        part = " (";
        break;
    }
    if (orientation == kPortrait)
        part += platform::LoadString(kStringPortrait) + ")";
    else if (orientation == kLandscape)
        part += platform::LoadString(kStringLandscape) + ")";
    else
        part += ")";
    // With neither a named paper nor an orientation only empty brackets would be left, so they are
    // dropped.
    if (part != " ()")
        out += part;
    return out;
}

std::string CPageFormat::GetSizeText() const {
    return GetSizeText(MetricDisplay());
}

// Always writes the newer layout, with 32-bit margins and the two offsets at the end.
void CPageFormat::WriteZAZ(CZazWriter& writer) const {
    for (int32_t v : {width, height, topMargin, bottomMargin, leftMargin, rightMargin})
        writer.WriteInt(static_cast<uint32_t>(v), 4);
    writer.WriteInt(static_cast<uint32_t>(paperType), 1);
    writer.WriteInt(static_cast<uint32_t>(orientation), 1);
    writer.WriteString(name);
    writer.WriteInt(static_cast<uint32_t>(kind), 1);
    writer.WriteInt(static_cast<uint32_t>(topOffset), 4);
    writer.WriteInt(static_cast<uint32_t>(bottomOffset), 4);
}

void CPageFormat::ReadZAZ(CZazReader& reader, bool fromFile) {
    // Older files hold 16-bit margins and no offsets. The version counts only for data from a
    // file; anything else is read in the layout WriteZAZ writes.
    const bool old = fromFile && reader.Version() < kVersionWithOffsets;
    width = reader.ReadI32();
    height = reader.ReadI32();
    for (int32_t* margin : {&topMargin, &bottomMargin, &leftMargin, &rightMargin})
        *margin = old ? reader.ReadI16() : reader.ReadI32();
    paperType = reader.ReadByte();
    orientation = reader.ReadByte();
    name = reader.ReadString();
    kind = reader.ReadByte();
    if (old) {
        topOffset = bottomOffset = 0;
    } else {
        topOffset = reader.ReadI32();
        bottomOffset = reader.ReadI32();
    }
}

// Reads a record of 16-bit values whose sizes are in pixels, and returns the resolution to the
// caller. Three of the fields are read only to move past them. The record has no paper type, name
// or offsets, so these are reset.
int32_t CPageFormat::ReadLegacyZAZ(CZazReader& reader) {
    reader.ReadU16();
    orientation = reader.ReadI16();
    reader.ReadU16();
    const int32_t resolution = reader.ReadI16();
    reader.ReadU16();
    // A braced list is evaluated from left to right, which keeps the reads in stream order; as
    // arguments of a function call their order would not be fixed.
    const int32_t values[6] = {reader.ReadI16(), reader.ReadI16(), reader.ReadI16(),
                               reader.ReadI16(), reader.ReadI16(), reader.ReadI16()};
    auto scale = [resolution](int32_t pixels) {
        // A resolution that is not positive gives 0 for every size and margin. At 300, a margin of
        // 150 pixels becomes 4572 units, half an inch.
        return resolution > 0 ? static_cast<int32_t>(int64_t(pixels) * kUnitsPerInch / resolution) : 0;
    };
    width = scale(values[0]);
    height = scale(values[1]);
    topMargin = scale(values[2]);
    bottomMargin = scale(values[3]);
    leftMargin = scale(values[4]);
    rightMargin = scale(values[5]);
    paperType = kUnspecifiedPaper;
    topOffset = bottomOffset = 0;
    kind = kUnassigned;
    name.clear();
    return resolution;
}

// ---------------------------------------------------------------------------------------------------------
// CPageFormatList

CPageFormatList::CPageFormatList() {
    InitFromPreferences();
}

void CPageFormatList::InitFromPreferences() {
    const IPropertiesOwner* owner = GetProgramOwner();
    InitFromPaper(prefs::GetPrefInt(owner, ProgPref::kDefaultPageType),
                  prefs::GetPrefInt(owner, ProgPref::kDefaultPageOrientation));
}

// Mode and defaults are set even when the paper or orientation is not one of the table's; the
// templates then keep what they held. Letter in landscape gives header row 4 + 12 = 16, so the
// slots take rows 17, 16, 18 and 19.
void CPageFormatList::InitFromPaper(int32_t paperType, int32_t orientation) {
    mode_ = kLooseLeaf;
    defaultPaperType_ = paperType;
    defaultOrientation_ = orientation;
    // Header row of each paper in portrait; the centred row follows it, left and right two and three on.
    int header = -1;
    switch (paperType) {
    case CPageFormat::kA4:
        header = 0;
        break;
    case CPageFormat::kLetter:
        header = 4;
        break;
    case CPageFormat::kLegal:
        header = 8;
        break;
    default:
        return;
    }
    if (orientation == CPageFormat::kLandscape)
        header += 12;
    else if (orientation != CPageFormat::kPortrait)
        return;
    // The slots are ordered differently from the table: slot 0 is the centred page and slot 1 the
    // header page. GetPageFormat picks by these slot numbers.
    templates_[0].SetFromBuiltIn(header + 1);
    templates_[1].SetFromBuiltIn(header);
    templates_[2].SetFromBuiltIn(header + 2);
    templates_[3].SetFromBuiltIn(header + 3);
}

// Hands out pages in sequence from the shared cursor. Neither InitFromPaper nor ReadZAZ moves the
// cursor back.
CPageFormat CPageFormatList::NextPageFormat() {
    return GetPageFormat(cursor_++);
}

// The index counts from 0. The result is a copy, so changing it does not alter the list.
CPageFormat CPageFormatList::GetPageFormat(int i) const {
    auto perPage = [this](int index) {
        // Without recognised pages the loose-leaf template stands in.
        if (pageFormats_.empty())
            return templates_[0];
        // Pages past the last recognised one repeat its format, and a negative index takes the
        // first.
        return pageFormats_[static_cast<size_t>(std::clamp(index, 0, int(pageFormats_.size()) - 1))];
    };
    switch (mode_) {
    case kFromRecognition:
        return perPage(i);
    case kLooseLeaf:
        return templates_[0];
    case kLooseLeafWithHeader:
        return templates_[i == 0 ? 1 : 0];
    case kFacing:
        // Page 0 takes slot 2, page 1 slot 3, and so on in turn.
        return templates_[i % 2 == 0 ? 2 : 3];
    case kFacingWithHeader:
        // The header page takes index 0, so the alternation starts one page later: page 1 takes
        // slot 2 and page 2 slot 3.
        return i == 0 ? templates_[1] : templates_[i % 2 == 1 ? 2 : 3];
    // Puts the recognised content in the middle of the default paper. This is the one mode that
    // adds the page's offsets to its margins here; the others return them separately in the
    // format.
    case kCenterOnPage: {
        CPageFormat f = perPage(i);
        int32_t p = 0;
        int32_t h = 0;
        CPageFormat::PaperSize(defaultPaperType_, p, h);
        if (defaultOrientation_ == CPageFormat::kLandscape) {
            // PaperSize answers in portrait, so in landscape its width becomes the height: A4 ends
            // up 106920 wide and 75600 high.
            f.SetHeightCentred(p);
            f.SetWidthCentred(h);
        } else {
            f.SetWidthCentred(p);
            f.SetHeightCentred(h);
        }
        // Must follow the centring, which needs the recognised size to work out the margins. It
        // sets the same width and height again and records paper and orientation.
        f.SetPaper(defaultPaperType_, defaultOrientation_);
        f.ApplyOffsets();
        return f;
    }
    default:
        return CPageFormat{};
    }
}

// A slot out of range gives the nearest one, whereas SetTemplateFormat ignores it. The reference
// points into the list, so later changes to that template show through it.
const CPageFormat& CPageFormatList::GetTemplateFormat(int slot) const {
    return templates_.at(static_cast<size_t>(std::clamp(slot, 0, kTemplateCount - 1)));
}

void CPageFormatList::SetTemplateFormat(int slot, const CPageFormat& format) {
    if (slot < 0 || slot >= kTemplateCount)
        return;
    templates_[static_cast<size_t>(slot)] = format;
    // Set after the copy, which would otherwise bring along the kind of the source format.
    templates_[static_cast<size_t>(slot)].kind = slot;
}

void CPageFormatList::AddRecognizedPage(const CPageFormat& format) {
    CPageFormat copy = format;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, kRecognizedPageName, static_cast<int>(pageFormats_.size()) + 1);
    copy.name = buffer;
    pageFormats_.push_back(copy);
}

// Offsets add up over repeated calls. With no recognised page there is nothing to copy from, so
// the call does nothing.
void CPageFormatList::AddTopOffset(int pageIndex, int32_t delta) {
    if (pageFormats_.empty() || pageIndex < 0)
        return;
    // Fills the gap up to the page with copies of the last entry, offsets included, which is what
    // GetPageFormat already returned for those pages. With two entries and index 4, three copies
    // are added. The vector's push_back may take one of its own elements even when it has to grow.
    while (static_cast<int>(pageFormats_.size()) < pageIndex + 1)
        pageFormats_.push_back(pageFormats_.back());
    pageFormats_[static_cast<size_t>(pageIndex)].topOffset += delta;
}

void CPageFormatList::AddBottomOffset(int pageIndex, int32_t delta) {
    if (pageFormats_.empty() || pageIndex < 0)
        return;
    while (static_cast<int>(pageFormats_.size()) < pageIndex + 1)
        pageFormats_.push_back(pageFormats_.back());
    pageFormats_[static_cast<size_t>(pageIndex)].bottomOffset += delta;
}

// The number of templates is not written, so changing it would shift everything read after them.
// Only the recognised pages carry a count.
void CPageFormatList::WriteZAZ(CZazWriter& writer) const {
    writer.WriteInt(static_cast<uint32_t>(mode_), 2);
    writer.WriteInt(static_cast<uint32_t>(defaultPaperType_), 2);
    writer.WriteInt(static_cast<uint32_t>(defaultOrientation_), 2);
    for (const auto& t : templates_)
        t.WriteZAZ(writer);
    writer.WriteInt(static_cast<uint32_t>(pageFormats_.size()), 4);
    for (const auto& f : pageFormats_)
        f.WriteZAZ(writer);
}

void CPageFormatList::ReadZAZ(CZazReader& reader) {
    mode_ = reader.ReadI16();
    defaultPaperType_ = reader.ReadI16();
    defaultOrientation_ = reader.ReadI16();
    for (auto& t : templates_)
        t.ReadZAZ(reader, true);
    const uint32_t count = reader.ReadU32();
    // A count the body cannot hold is damage, not a reason to allocate.
    if (count > static_cast<uint32_t>(std::max(0, reader.Remaining())) / kMinFormatBody) {
        pageFormats_.clear();
        // Asks for one byte more than is left, so the skip cannot be met in full. The mode,
        // defaults and templates read before this point stay.
        reader.Skip(reader.Remaining() + 1);
        return;
    }
    // Entries from before the read are replaced, not added to.
    pageFormats_.assign(count, CPageFormat{});
    for (auto& f : pageFormats_)
        f.ReadZAZ(reader, true);
}
