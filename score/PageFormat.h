#pragma once
// Page formats: the paper, margins and page kind of a page (CPageFormat), and a part's list of them
// (CPageFormatList): four templates, one format per recognised page image, and the mode that says which of
// them each page uses. Lengths are in 1/9144 inch (360 per millimetre).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CZazReader;
class CZazWriter;

class CPageFormat {
public:
    static constexpr int32_t kUnitsPerInch = 9144;
    static constexpr int32_t kUnitsPerMm = 360;
    // Paper types and orientations.
    enum Paper : int32_t { kLetter = 0, kA4 = 1, kLegal = 2, kCustom = 3, kUnspecifiedPaper = 4 };
    enum Orientation : int32_t { kPortrait = 0, kLandscape = 1, kUnspecifiedOrientation = 2 };
    // Page kinds: the template slot a format was assigned to.
    static constexpr int32_t kUnassigned = 5;
    // The first file version whose formats hold 32-bit margins and the two offsets.
    static constexpr uint16_t kVersionWithOffsets = 518;
    static constexpr int kBuiltInRows = 24;

    CPageFormat() { ResetToDefault(); }
    void ResetToDefault();
    void Assign(const CPageFormat& other) { *this = other; }
    // Every field but the kind.
    bool Equals(const CPageFormat& other) const;

    void SetSizeFromPixels(int32_t widthPixels, int32_t heightPixels, int32_t dotsPerInch);
    void SetWidthCentred(int32_t newWidth);
    void SetHeightCentred(int32_t newHeight);
    void SetPaper(int32_t paperType, int32_t orientation);
    void ApplyOffsets();
    void SetFromBuiltIn(int row);
    // "Name (Letter, Portrait)" for the lists of layouts; `metric` is the display-units preference.
    std::string GetDisplayName(bool metric) const;
    std::string GetDisplayName() const;
    // "8.5 x 11.0 in. (Letter, Portrait)" for the page view.
    std::string GetSizeText(bool metric) const;
    std::string GetSizeText() const;

    void WriteZAZ(CZazWriter& writer) const;
    // `fromFile`: apply the version gates of a ZAZ file (other sources always use the current layout).
    void ReadZAZ(CZazReader& reader, bool fromFile);
    // The pixel form of files older than version 512; returns the page's resolution.
    int32_t ReadLegacyZAZ(CZazReader& reader);

    // Portrait width and height of a paper type (Letter for types without a size of their own).
    static void PaperSize(int32_t paperType, int32_t& width, int32_t& height);

    int32_t width = 0;
    int32_t height = 0;
    int32_t topMargin = 0;
    int32_t bottomMargin = 0;
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t topOffset = 0;
    int32_t bottomOffset = 0;
    int32_t paperType = kUnspecifiedPaper;
    int32_t orientation = kUnspecifiedOrientation;
    std::string name;
    int32_t kind = kUnassigned;
};

class CPageFormatList {
public:
    static constexpr int kTemplateCount = 4;
    // Modes.
    enum Mode : int32_t {
        kFromRecognition = 0,
        kLooseLeaf = 1,
        kLooseLeafWithHeader = 2,
        kFacing = 3,
        kFacingWithHeader = 4,
        kCenterOnPage = 5,
    };

    CPageFormatList();
    // Mode 1 and the templates of the paper and orientation of the program preferences.
    void InitFromPreferences();
    // The same with the paper and orientation given.
    void InitFromPaper(int32_t paperType, int32_t orientation);

    void ResetCursor() { cursor_ = 0; }
    CPageFormat NextPageFormat();
    CPageFormat GetPageFormat(int pageIndex) const;
    const CPageFormat& GetTemplateFormat(int slot) const;
    void SetTemplateFormat(int slot, const CPageFormat& format);
    void AddRecognizedPage(const CPageFormat& format);
    void AddTopOffset(int pageIndex, int32_t delta);
    void AddBottomOffset(int pageIndex, int32_t delta);
    const std::vector<CPageFormat>& PageFormats() const { return pageFormats_; }

    int32_t GetMode() const { return mode_; }
    void SetMode(int32_t mode) { mode_ = mode; }
    int32_t GetDefaultPaperType() const { return defaultPaperType_; }
    int32_t GetDefaultOrientation() const { return defaultOrientation_; }
    void SetDefaultPaper(int32_t paperType, int32_t orientation) {
        defaultPaperType_ = paperType;
        defaultOrientation_ = orientation;
    }

    void WriteZAZ(CZazWriter& writer) const;
    void ReadZAZ(CZazReader& reader);

private:
    std::vector<CPageFormat> pageFormats_;
    std::array<CPageFormat, kTemplateCount> templates_{};
    int32_t cursor_ = 0;
    int32_t mode_ = kLooseLeaf;
    int32_t defaultPaperType_ = 0;
    int32_t defaultOrientation_ = 0;
};
