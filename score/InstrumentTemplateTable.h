#pragma once
// The score's instrument templates ("voices"): up to 256 rows that staves refer to by position, with the
// naming schemes under which program and key numbers are shown. Kept in the score record of a ZAZ file and,
// as text, in the user's default set "instemp.def" and the factory set "instemp.dat".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CZazReader;
class CZazWriter;

struct TInstrumentTemplate {
    static constexpr int kNameSize = 26;         // with the terminator
    static constexpr int kAbbreviationSize = 12; // with the terminator

    int16_t index = 0;
    std::array<char, kNameSize> name{};
    std::array<char, kAbbreviationSize> abbreviation{};
    int16_t program = 0;
    int16_t transposition = 0;
    uint32_t colour = 0;
    uint8_t percussion = 0;

    // UTF-8 views of the Windows-1252 fields.
    std::string Name() const;
    std::string Abbreviation() const;
    void SetName(const std::string& text);
    void SetAbbreviation(const std::string& text);
    // Same instrument: every field but the index, names compared as texts.
    bool SameAs(const TInstrumentTemplate& other) const;
};

class CInstrumentTemplateTable {
public:
    static constexpr int kMaxTemplates = 256;
    static constexpr const char* kUserFileName = "instemp.def";
    static constexpr const char* kDefaultFileName = "instemp.dat";
    // Files older than this hold 4 more bytes per template.
    static constexpr uint16_t kVersionWithoutPadding = 276;

    // Loads the user's templates from the user's side-file folder, else the program's default set.
    CInstrumentTemplateTable();
    // The same from the given folder; an empty folder loads nothing.
    explicit CInstrumentTemplateTable(const std::string& folder);

    // `present`: whether the user has a file of that name in `folder`, readable or not (a damaged file is
    // reported once and is never saved over by a fallback).
    bool LoadUserFile(const std::string& folder, bool* present = nullptr);
    bool LoadDefaultFile(const std::string& folder);
    bool SaveUserFile(const std::string& folder) const;
    bool LoadText(const std::string& path);
    bool SaveText(const std::string& path) const;

    void ReadZAZ(CZazReader& reader);
    void WriteZAZ(CZazWriter& writer) const;
    // A count-prefixed list of 16-bit value pairs, kept by the older-file importer (at most 21 pairs).
    static void ReadLegacyPairList(CZazReader& reader, std::vector<std::pair<int16_t, int16_t>>& pairs);

    int ResetRow(int position);
    int AddRow();
    int FindRow(const CInstrumentTemplateTable& other, int position) const;
    int FindOrAdd(const CInstrumentTemplateTable& other, int position);
    void Merge(const CInstrumentTemplateTable& other, std::vector<int>& mapping);
    int FindByProgram(int program) const;
    int FindByProgramAndName(const std::string& name, int program) const;

    int Count() const { return count_; }
    int InstrumentScheme() const { return instrumentScheme_; }
    int DrumScheme() const { return drumScheme_; }
    void SetSchemes(int instrument, int drum) {
        instrumentScheme_ = static_cast<int16_t>(instrument);
        drumScheme_ = static_cast<int16_t>(drum);
    }
    // Template i; i must be below kMaxTemplates.
    const TInstrumentTemplate& At(int i) const { return templates_[static_cast<size_t>(i)]; }
    TInstrumentTemplate& At(int i) { return templates_[static_cast<size_t>(i)]; }

    std::string GetInstrumentTemplateName(int i) const;
    std::string GetInstrumentTemplateAbbreviation(int i) const;
    void SetInstrumentTemplateName(int i, const std::string& text);
    void SetInstrumentTemplateAbbreviation(int i, const std::string& text);

    friend bool operator==(const CInstrumentTemplateTable& a, const CInstrumentTemplateTable& b);

private:
    int16_t count_ = 0;
    // The values the other settings start from, kept when no text file could be read.
    int16_t instrumentScheme_ = 0;
    int16_t drumScheme_ = 6;
    std::array<TInstrumentTemplate, kMaxTemplates> templates_{};
};
