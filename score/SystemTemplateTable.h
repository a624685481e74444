#pragma once
// The kinds of system a new score can start from (solo, piano, choir, orchestra ...), read from the
// system-template side file "SysTempl.dat", and the fixed-size description of one system that the score
// builder consumes.
#include "score/PageFormat.h"
#include "services/NewScoreInfo.h"

#include <array>
#include <cstdint>
#include <istream>
#include <string>

struct CSystemTemplateRow {
    int lineSpacingLetter = 0;
    int lineSpacingA4 = 0;
    int instrumentTemplate = 0;
    int distanceLetter = 0; // to the next staff; for the last row, to the next system
    int distanceA4 = 0;
    uint16_t bracketing = 0;
    int clefCode = 0;
    int keySignature = 0; // accidentals: sharps positive, flats negative
};

struct CSystemTemplate {
    static constexpr int kMaxRows = 32;
    std::string fileName; // a ZAZ file in "Templates" under the program folder
    int systemsLetter = 0;
    int systemsA4 = 0;
    int staffCount = 0;
    int measuresPerSystem = 0;
    std::array<CSystemTemplateRow, kMaxRows> rows{};
};

class CSystemTemplateTable {
public:
    static constexpr int kMaxTemplates = 20;
    static constexpr const char* kFileName = "SysTempl.dat";

    // Reads the table from the program's data folder; a missing or damaged file leaves what it could read.
    // False when the file is missing, cut short or holds a token that is not a number.
    bool LoadDefault();
    bool Load(const std::string& path);
    // False when the stream ran out or held a bad token before the announced entries were read.
    bool Read(std::istream& in);

    int GetCount() const { return count_; }
    const CSystemTemplate* Get(int index) const;

    // A six-character token whose last four characters are hexadecimal digits (others count as 0); any
    // other length gives 0.
    static uint16_t ParseBracketing(const std::string& token);

private:
    std::array<CSystemTemplate, kMaxTemplates> templates_{};
    int count_ = 0;
};

struct CSystemDescriptorRow {
    uint8_t lineSpacing = 100;
    uint8_t instrumentTemplate = 0;
    uint16_t distance = 200; // to the next staff; the last staff's is the system spacing
    uint16_t bracketing = 0;
    int32_t clefCode = 1;
    int32_t keySignature = 0;
};

struct CSystemDescriptor {
    static constexpr int kMaxRows = 100;
    // Paper kind whose template values are the A4 ones; every other kind takes the Letter values.
    static constexpr int kPaperA4 = 1;

    uint16_t systemsPerPage = 0;
    uint16_t staffCount = 1;
    uint16_t measuresPerSystem = 3;
    std::array<CSystemDescriptorRow, kMaxRows> rows{};

    // Fills the descriptor from template `index` for `paperKind`; an index without a template gives an
    // empty system (no staff) that the builder turns into one staff.
    void FromTemplate(const CSystemTemplateTable& table, int index, int paperKind);
    // A new score built from the settings takes its staves' look (line spacing, bracketing, clef, key) from
    // the template of its kind: the solo entry for one staff, the piano entry otherwise. A system the
    // entry does not describe (a custom one of another staff count) keeps the rows the user typed, and
    // the counts, spacings and instruments always stay as the dialog set them.
    void RefreshStaffLooks(const CSystemTemplateTable& table, int paperKind);
    // Rows from `first` on back to the defaults.
    void ResetRowsFrom(int first);
    // The settings a chosen system kind gives: counts, spacings, and each staff's clef and key.
    void CopyToSettings(CNewScoreInfo& info) const;
    // The custom system the user typed: `stavesPerSystem` staves, each the next instrument template,
    // `staffSpacing` apart and `systemSpacing` to the next system (raised to at least the staff spacing).
    void FromCustomSettings(CNewScoreInfo& info);
};

// The system kinds of the new-score dialog's list, by position.
inline constexpr int kPianoSystemType = 1;
inline constexpr int kCustomSystemType = 14;

// Everything the new-score dialog hands to the document that builds the score.
struct CNewScoreRequest {
    CPageFormat pageFormat;
    CNewScoreInfo info;
    CSystemDescriptor system;
    CPageFormatList formats;
    CSystemTemplateTable templates;
    // The choice CScore::CreateNew takes: custom and piano scores are built from the settings (piano's
    // settings come from its template), every other kind starts from its template score.
    int CreationChoice() const;
};
