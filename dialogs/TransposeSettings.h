#pragma once
// What the Transpose sheet remembers between runs of the command: the option bits, the type, the move
// direction, the half steps, the octaves and the strategy, kept in the program's integer settings.
#include <cstdint>

class IPropertiesOwner;

struct CTransposeSettings {
    // Bits of the option setting.
    static constexpr int32_t kEnharmonic = 1;
    static constexpr int32_t kAdjustStems = 2;
    static constexpr int32_t kTransposeSymbols = 4;
    static constexpr int32_t kAskForNewChord = 8;
    static constexpr int32_t kMoveRests = 16;

    bool enharmonic = false;
    bool adjustStems = false;
    bool transposeSymbols = true;
    bool askForNewChord = false;
    bool moveRests = false;
    // 0 clef, 1 key, 2 pitch.
    int type = 1;
    // 0 none, 1 up, -1 down, 2 closest.
    int direction = 2;
    int halfSteps = 0;
    int octaves = 0;
    // 0 "Keep Line-Space", 1 "Link Accidentals to Key".
    int strategy = 0;

    // Null reads the defaults and saves nothing.
    void Load(const IPropertiesOwner* settings);
    void Save(IPropertiesOwner* settings) const;
    int32_t OptionBits() const;
};
