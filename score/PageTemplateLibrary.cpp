/*
 * Keeps the user's page formats as a list in memory and moves that list to and from a small
 * versioned file. Load reads the file and hands the bytes to LoadBytes, which swaps in the new
 * list only after every record has been read; any other outcome leaves the built-in defaults, so
 * the list is filled whatever the result code. Save goes the other way through Bytes. The
 * page_units functions are separate and stateless: they convert lengths for the dialogs and adjust
 * the size of a single format.
 */
#include "score/PageTemplateLibrary.h"

#include "platform/AtomicFile.h"
#include "platform/WholeFile.h"
#include "score/SideFiles.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {
// A library file is a few kilobytes; anything far larger is not one.
constexpr size_t kMaxLibraryBytes = 1u << 20;
} // namespace

void CPageTemplateLibrary::SetDefaults() {
    templates_.clear();
    for (int row = 0; row < CPageFormat::kBuiltInRows; ++row) {
        CPageFormat format;
        format.SetFromBuiltIn(row);
        templates_.push_back(format);
    }
}

CPageTemplateLibrary::LoadResult CPageTemplateLibrary::LoadBytes(const std::vector<uint8_t>& bytes) {
    CZazReader reader(bytes);
    std::string version;
    // Input without a readable version string, an empty buffer included, ends as Foreign, not
    // Damaged.
    reader.ReadString(version);
    if (reader.Overrun() || version != kVersion) {
        SetDefaults();
        return LoadResult::Foreign;
    }
    const int count = reader.ReadByte();
    // Records go into a local list first, so input that breaks off halfway cannot leave a mix of
    // old and new templates. A count of 0 is valid and loads an empty library.
    std::vector<CPageFormat> read;
    for (int i = 0; i < count && !reader.Overrun(); ++i) {
        CPageFormat format;
        format.ReadZAZ(reader, false);
        read.push_back(format);
    }
    if (reader.Overrun()) {
        SetDefaults();
        return LoadResult::Damaged;
    }
    templates_ = std::move(read);
    return LoadResult::Loaded;
}

CPageTemplateLibrary::LoadResult CPageTemplateLibrary::Load(const std::string& path) {
    std::vector<uint8_t> bytes;
    const platform::ReadResult result = platform::ReadWholeFile(path, kMaxLibraryBytes, bytes);
    if (result == platform::ReadResult::missing) {
        SetDefaults();
        return LoadResult::Missing;
    }
    if (result != platform::ReadResult::ok) {
        SetDefaults();
        return LoadResult::Damaged;
    }
    return LoadBytes(bytes);
}

std::vector<uint8_t> CPageTemplateLibrary::Bytes() const {
    CZazWriter writer;
    writer.WriteString(kVersion);
    // Templates() lets callers grow the list past the limit that Add enforces, so the count is
    // capped here to fit its one byte; templates beyond the first 255 are not written.
    const size_t count = std::min(templates_.size(), kMaxTemplates);
    writer.WriteInt(static_cast<uint32_t>(count), 1);
    for (size_t i = 0; i < count; ++i)
        templates_[i].WriteZAZ(writer);
    return writer.Bytes();
}

bool CPageTemplateLibrary::Save(const std::string& path) const {
    if (!MakeSideFileFolder(path))
        return false;
    const std::vector<uint8_t> bytes = Bytes();
    return platform::WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool CPageTemplateLibrary::Add(const CPageFormat& format) {
    if (templates_.size() >= kMaxTemplates)
        return false;
    templates_.push_back(format);
    return true;
}

int CPageTemplateLibrary::RemoveAll(const CPageFormat& format) {
    auto same = [&](const CPageFormat& f) {
        return f.width == format.width && f.height == format.height && f.topMargin == format.topMargin &&
               f.bottomMargin == format.bottomMargin && f.leftMargin == format.leftMargin &&
               f.rightMargin == format.rightMargin && f.paperType == format.paperType &&
               f.topOffset == format.topOffset && f.bottomOffset == format.bottomOffset &&
               f.orientation == format.orientation && f.name == format.name;
    };
    // Duplicates all go: removing A from A, B, A leaves B and returns 2.
    const auto before = templates_.size();
    templates_.erase(std::remove_if(templates_.begin(), templates_.end(), same), templates_.end());
    return static_cast<int>(before - templates_.size());
}

std::string CPageTemplateLibrary::PageTemplatesPath() {
    const std::string path = SideFilePath(UserSideFileFolder(), kFileName);
    MakeSideFileFolder(path);
    return path;
}

namespace page_units {

std::string Format(int32_t value, bool metric) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value / (metric ? kUnitsPerCm : kUnitsPerInch));
    return text;
}

int SpinPosition(int32_t value, bool metric) {
    // With metric set, one step is 360 units, so 9144 units give 25.4 and the position 25.
    return static_cast<int>(std::lround(value / (metric ? kUnitsPerCm / 10 : kUnitsPerInch / 10)));
}

bool Parse(const std::string& text, bool metric, int32_t& value) {
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(number))
        return false;
    // The range is checked while the number is still a double, because converting an out-of-range
    // double to an integer is undefined. For example, "1.5" in inches gives 13716. On failure the
    // caller's value is left unchanged.
    const double units = std::trunc(number * (metric ? kUnitsPerCm : kUnitsPerInch));
    if (units < std::numeric_limits<int32_t>::min() || units > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(units);
    return true;
}

void ApplyOrientation(CPageFormat& format) {
    // Both sizes are taken before either is written, so applying the same orientation twice
    // changes nothing more. Any orientation other than kLandscape is treated as portrait.
    const int32_t larger = std::max(format.width, format.height);
    const int32_t smaller = std::min(format.width, format.height);
    const bool landscape = format.orientation == CPageFormat::kLandscape;
    format.width = landscape ? larger : smaller;
    format.height = landscape ? smaller : larger;
}

void ApplyPaperKind(CPageFormat& format, int32_t paperKind) {
    format.paperType = paperKind;
    if (paperKind == CPageFormat::kLetter || paperKind == CPageFormat::kA4 ||
        paperKind == CPageFormat::kLegal)
        CPageFormat::PaperSize(paperKind, format.width, format.height);
    // This runs for the other kinds too, so a format that keeps its own size can still have width
    // and height swapped.
    ApplyOrientation(format);
}

} // namespace page_units
