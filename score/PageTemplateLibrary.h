#pragma once
// The library of page templates ("Available Page Layouts"): page formats the user picks the front,
// centre, left and right pages of a score from. It is kept in the side file "Pages/pages.bvp" as a
// version string, a one-byte count and the page-format records.
#include "score/PageFormat.h"

#include <string>
#include <vector>

class CPageTemplateLibrary {
public:
    static constexpr const char* kVersion = "VER 007";
    static constexpr const char* kFileName = "Pages/pages.bvp";
    // The file's count is one byte.
    static constexpr size_t kMaxTemplates = 255;

    // What a load found.
    enum class LoadResult { Loaded, Missing, Foreign, Damaged };

    // The 24 built-in templates: header, centred, left and right pages of A4, Letter and Legal paper in
    // portrait, then in landscape.
    void SetDefaults();
    // Reads the library; anything but a whole file of the current version gives the defaults.
    LoadResult Load(const std::string& path);
    LoadResult LoadBytes(const std::vector<uint8_t>& bytes);
    // Writes the current version; false when the file could not be written (the old one is kept).
    bool Save(const std::string& path) const;
    std::vector<uint8_t> Bytes() const;

    std::vector<CPageFormat>& Templates() { return templates_; }
    const std::vector<CPageFormat>& Templates() const { return templates_; }
    // False when the library is full.
    bool Add(const CPageFormat& format);
    // Removes every template equal to `format` (size, margins, paper, offsets, orientation and name).
    int RemoveAll(const CPageFormat& format);

    // The file in the user's side-file folder; its folder is made when missing.
    static std::string PageTemplatesPath();

private:
    std::vector<CPageFormat> templates_;
};

// Display of lengths in the page dialogs: centimetres (3600 units) or inches (9144 units).
namespace page_units {
constexpr double kUnitsPerCm = 3600.0;
constexpr double kUnitsPerInch = 9144.0;
// "%.1f" of the value in the unit.
std::string Format(int32_t value, bool metric);
// The spin position: tenths of the unit, rounded.
int SpinPosition(int32_t value, bool metric);
// A typed decimal number in the unit back to units (truncated); false when it is no number or would not
// fit.
bool Parse(const std::string& text, bool metric, int32_t& value);
// Landscape puts the larger size across, portrait the smaller; the margins stay where they are.
void ApplyOrientation(CPageFormat& format);
// Paper kind chosen: Letter, A4 and Legal take their sizes, Custom keeps its own; then the orientation.
void ApplyPaperKind(CPageFormat& format, int32_t paperKind);
} // namespace page_units
