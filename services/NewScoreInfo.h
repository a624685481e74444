#pragma once
// The settings of a new score: filled by the new-score dialog, read when the document builds the score.
#include <array>
#include <cstdint>
#include <string>

class CNewScoreInfo {
public:
    static constexpr int kStaffEntries = 64;
    static constexpr std::size_t kTitleCapacity = 15; // characters of the default title

    CNewScoreInfo();

    // Every staff back to clef code 1 and no key signature.
    void ResetTables();

    std::string title;
    std::string composer;
    int systemType = 0;  // index in "System Type in Score"
    int insertClefs = 1; // insert clefs automatically
    int lineSpacing = 0; // 18 to 180
    std::string partName;
    int showTitle = 1;
    int showComposer = 1;
    int stavesPerSystem = 0;
    int numberOfSystems = 0;  // 1 to 32
    int measuresInSystem = 0; // 1 to 16
    int staffSpacing = 0;     // 72 to 720
    int systemSpacing = 0;    // 120 to 1200
    int furtherValue = 0;     // kept with the record; the new-score dialog does not set it
    int tempoBeatUnit = 4;    // note-value code of the beat (4 a quarter)
    int tempoDots = 0;        // dots of the beat
    int tempo = 120;          // beats per minute
    std::array<int32_t, kStaffEntries> clefTypes; // one clef code per staff
    std::array<int32_t, kStaffEntries> keyValues; // one key per staff: sharps positive, flats negative
};
