/*
 * Reads a text table of system templates, token by token, into a fixed array, and converts between
 * those entries, the descriptor of one system and the new-score settings. A template holds Letter
 * and A4 values side by side; filling a descriptor picks one set and clamps its numbers into
 * narrower fields. From there, values go out to the settings, or the settings typed for a custom
 * system come back in.
 */
#include "score/SystemTemplateTable.h"

#include "platform/DataPaths.h"
#include "services/NewScoreInfo.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <limits>

namespace {
// Never more than a small text file: a wrong file in its place is not read to its end.
constexpr std::streamsize kMaxTokenChars = 256;

// Limits to the target type's range before narrowing, so for uint8_t 300 gives 255 and -5 gives 0
// instead of wrapping.
template <typename T> T Clamped(int value) {
    return static_cast<T>(std::clamp<int>(value, 0, std::numeric_limits<T>::max()));
}

// Reads through a wider type so that 3000000000 is limited to 2147483647 rather than failing the
// stream. On failure the value keeps what it had.
bool ReadInt(std::istream& in, int& value) {
    long long v = 0;
    if (!(in >> v))
        return false;
    value = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

bool ReadWord(std::istream& in, std::string& word) {
    // Has to be set before each word, because extracting a string resets the stream's width to 0.
    in.width(kMaxTokenChars);
    return static_cast<bool>(in >> word);
}
} // namespace

// The first two characters are not examined: "0x01A0" gives 0x01A0, or 416. Each digit shifts the
// value four bits left, and four digits just fill the 16 bits.
uint16_t CSystemTemplateTable::ParseBracketing(const std::string& token) {
    if (token.size() != 6)
        return 0;
    uint16_t value = 0;
    for (size_t i = 2; i < 6; ++i) {
        const char c = token[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return value;
}

bool CSystemTemplateTable::Read(std::istream& in) {
    // Cleared first so that nothing of an earlier table survives a failed read.
    templates_ = {};
    count_ = 0;
    int announced = 0;
    if (!ReadInt(in, announced))
        return false;
    // Entries the file announces count as loaded even when a bad token stops the reading.
    count_ = std::clamp(announced, 0, kMaxTemplates);
    for (int e = 0; e < count_; ++e) {
        CSystemTemplate& t = templates_[static_cast<size_t>(e)];
        std::string ignored;
        // The tests run from left to right and stop at the first failure, so their order is the
        // order of the tokens in the file. The first word is read only to step past it.
        if (!ReadWord(in, ignored) || !ReadWord(in, t.fileName) || !ReadInt(in, t.systemsLetter) ||
            !ReadInt(in, t.systemsA4) || !ReadInt(in, t.staffCount) || !ReadInt(in, t.measuresPerSystem))
            return false;
        // The row loop writes into an array of kMaxRows, so the count is limited first; a negative
        // one reads no rows.
        t.staffCount = std::clamp(t.staffCount, 0, CSystemTemplate::kMaxRows);
        for (int r = 0; r < t.staffCount; ++r) {
            CSystemTemplateRow& row = t.rows[static_cast<size_t>(r)];
            std::string bracketing;
            if (!ReadInt(in, row.lineSpacingLetter) || !ReadInt(in, row.lineSpacingA4) ||
                !ReadInt(in, row.instrumentTemplate) || !ReadInt(in, row.distanceLetter) ||
                !ReadInt(in, row.distanceA4) || !ReadWord(in, bracketing) || !ReadInt(in, row.clefCode) ||
                !ReadInt(in, row.keySignature))
                return false;
            row.bracketing = ParseBracketing(bracketing);
        }
    }
    return true;
}

bool CSystemTemplateTable::Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        // Empties the table as Read would, so a missing file does not leave the previous templates
        // in place.
        templates_ = {};
        count_ = 0;
        return false;
    }
    return Read(in);
}

bool CSystemTemplateTable::LoadDefault() {
    const std::string folder = platform::DataFolder();
    return Load(folder.empty() ? std::string(kFileName) : folder + "/" + kFileName);
}

// The pointer leads into the table's own array: it is valid only while the table lives, and a
// later load changes what it shows.
const CSystemTemplate* CSystemTemplateTable::Get(int index) const {
    if (index < 0 || index >= count_)
        return nullptr;
    return &templates_[static_cast<size_t>(index)];
}

void CSystemDescriptor::ResetRowsFrom(int first) {
    for (int r = std::max(first, 0); r < kMaxRows; ++r)
        rows[static_cast<size_t>(r)] = CSystemDescriptorRow{};
}

void CSystemDescriptor::FromTemplate(const CSystemTemplateTable& table, int index, int paperKind) {
    const CSystemTemplate* t = table.Get(index);
    // Stands in for a missing template: its zero counts make the copy loop do nothing, and every
    // row is then reset.
    const CSystemTemplate empty;
    if (!t)
        t = &empty;
    const bool a4 = paperKind == kPaperA4;
    systemsPerPage = Clamped<uint16_t>(a4 ? t->systemsA4 : t->systemsLetter);
    staffCount = Clamped<uint16_t>(t->staffCount);
    measuresPerSystem = Clamped<uint16_t>(t->measuresPerSystem);
    for (int r = 0; r < t->staffCount; ++r) {
        const CSystemTemplateRow& in = t->rows[static_cast<size_t>(r)];
        CSystemDescriptorRow& out = rows[static_cast<size_t>(r)];
        out.lineSpacing = Clamped<uint8_t>(a4 ? in.lineSpacingA4 : in.lineSpacingLetter);
        out.instrumentTemplate = Clamped<uint8_t>(in.instrumentTemplate);
        out.distance = Clamped<uint16_t>(a4 ? in.distanceA4 : in.distanceLetter);
        out.bracketing = in.bracketing;
        out.clefCode = in.clefCode;
        out.keySignature = in.keySignature;
    }
    // Clears rows left by an earlier, larger system.
    ResetRowsFrom(t->staffCount);
}

// Fills a separate descriptor first, so that only the four look fields are copied over and the
// rest stays untouched.
void CSystemDescriptor::RefreshStaffLooks(const CSystemTemplateTable& table, int paperKind) {
    constexpr int kSoloEntry = 0, kPianoEntry = 1;
    CSystemDescriptor entry;
    entry.FromTemplate(table, staffCount == 1 ? kSoloEntry : kPianoEntry, paperKind);
    // With three staves and a two-staff piano entry nothing is copied. A missing entry has no
    // staves and fails this test for any system that has some.
    if (entry.staffCount != staffCount)
        return;
    for (size_t r = 0; r < staffCount && r < rows.size(); ++r) {
        rows[r].lineSpacing = entry.rows[r].lineSpacing;
        rows[r].bracketing = entry.rows[r].bracketing;
        rows[r].clefCode = entry.rows[r].clefCode;
        rows[r].keySignature = entry.rows[r].keySignature;
    }
}

void CSystemDescriptor::CopyToSettings(CNewScoreInfo& info) const {
    // With one staff this is row 0, so staff and system spacing both come from the same distance.
    const size_t last = staffCount > 0 ? staffCount - 1u : 0u;
    info.numberOfSystems = systemsPerPage;
    info.measuresInSystem = measuresPerSystem;
    info.staffSpacing = rows[0].distance;
    info.stavesPerSystem = staffCount;
    info.systemSpacing = rows[last].distance;
    info.lineSpacing = rows[0].lineSpacing;
    // Rows past the staff count are copied too; after FromTemplate they hold the defaults, clef 1
    // and key 0.
    for (size_t i = 0; i < static_cast<size_t>(CNewScoreInfo::kStaffEntries); ++i) {
        info.clefTypes[i] = rows[i].clefCode;
        info.keyValues[i] = rows[i].keySignature;
    }
}

void CSystemDescriptor::FromCustomSettings(CNewScoreInfo& info) {
    // Written back to the caller's settings, not just used here.
    info.systemSpacing = std::max(info.systemSpacing, info.staffSpacing);
    const int staves = std::clamp(info.stavesPerSystem, 1, kMaxRows);
    staffCount = static_cast<uint16_t>(staves);
    systemsPerPage = Clamped<uint16_t>(info.numberOfSystems);
    for (int j = 0; j < staves; ++j) {
        CSystemDescriptorRow& row = rows[static_cast<size_t>(j)];
        // Three staves with spacings 200 and 300 get the distances 200, 200 and 300. Clef, key,
        // line spacing and bracketing are left as they were.
        row.distance = Clamped<uint16_t>(j == staves - 1 ? info.systemSpacing : info.staffSpacing);
        row.instrumentTemplate = Clamped<uint8_t>(j);
    }
}

// Types 1 and 14 both give 1; another type, such as 5, is returned as it is.
int CNewScoreRequest::CreationChoice() const {
    constexpr int kFromSettings = 1;
    if (info.systemType == kCustomSystemType || info.systemType == kPianoSystemType)
        return kFromSettings;
    return info.systemType;
}
