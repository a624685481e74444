#pragma once
// Names of MIDI programs and percussion keys under the naming schemes, and the program-wide custom names
// with their ".CIF" file.
//
// Schemes 0 to 5 name melodic programs, 6 to 11 percussion keys; every stored scheme uses these numbers.
#include <string>

inline constexpr int kNamingSchemeCount = 12;
inline constexpr int kCustomInstrumentScheme = 5;
inline constexpr int kFirstDrumScheme = 6;
inline constexpr int kGeneralMidiDrumScheme = 7;
inline constexpr int kCustomDrumScheme = 11;
inline constexpr int kCustomNameCount = 128;

// The caption of a scheme; empty for a number outside 0 to 11.
std::string GetNamingSchemeCaption(int scheme);
// The display name of a program or key number under schemes 0 to 10 (scheme 5: the custom instrument name,
// even when empty). Numbers the scheme does not name read " - n+1 - ".
std::string GetInstrumentName(int number, int scheme);
// As GetInstrumentName, but scheme 11 gives the custom drum name.
std::string GetInstrumentOrDrumName(int number, int scheme);

void SetCustomInstrumentName(int number, const std::string& text);
void SetCustomDrumName(int number, const std::string& text);
std::string GetCustomInstrumentName(int number);
std::string GetCustomDrumName(int number);
// Custom instrument names become the General MIDI names, custom drum names the General MIDI drum names.
void InitCustomNames();

// Both file operations remember a successful path in program setting 147.
// Writes every custom name into an INI file; false when the file cannot be written (names unchanged).
bool WriteCustomNamesFile(int instrumentScheme, int drumScheme, const std::string& path);
// Replaces all 256 custom names from an INI file; false (nothing changed) when it is missing or not writable.
bool ReadCustomNamesFile(const std::string& path);
// Start-up: reads the file last used (program setting 147), else starts from InitCustomNames.
void LoadCustomNames();
