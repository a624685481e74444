#pragma once
// The 32-bit words that travel between the program and the timer library, and the five-field records of
// its circular buffers. A word whose top byte is below 128 is a short MIDI message (status and channel in
// the low byte, the two data bytes above it, the output port in the top byte); a top byte of 128 or more
// is a command to the library with a 24-bit payload. Both sides build and take words apart only here.
#include <cstdint>

namespace timerwords {

// Command types (the top byte of a command word).
enum CommandType : uint32_t {
    kChannelFlags = 129,     // port 16-22, channel 12-15, flags 0-11
    kTransposition = 130,    // port 16-22, channel 12-15, semitones 0-11 (0xFFF in 12-23: every channel)
    kPortVolumeLeft = 131,   // port 16-22, value 0-15
    kPortVolumeRight = 132,  // port 16-22, value 0-15
    kPortVolume = 133,       // port 16-22, percent 0-15
    kDivision = 136,         // ticks per quarter x 1024 in 10-23
    kTempo = 137,            // microseconds per quarter in 0-23
    kMetronomePort = 138,    // bits 8-23
    kMetronomeChannel = 139, // bits 8-23
    kMetronomeVelocity1 = 140,
    kMetronomeVelocity2 = 141,
    kMetronomeNote1 = 142,
    kMetronomeNote2 = 143,
    kCountIn = 144, // count-in measures, bits 8-23
    kModeA = 145,   // always followed by 146
    kModeB = 146,
    kTimeSignature = 147, // numerator 16-23, power of two of the denominator 8-15
    kLoop = 150,          // loop start tick 0-23
    kRecordChannel = 151, // port x 16 + channel in 12-22
    kReset = 152,         // no payload
    kChannelMove = 156,   // from code 12-23, to code 0-11
    kFader = 157,         // two 12-bit percentages
    kDrumKitNote = 158,   // a note message with its channel set to 9
};

// Flags of a kChannelFlags word.
inline constexpr uint32_t kFlagPanFixed = 4;
inline constexpr uint32_t kFlagVolumeFixed = 2;
inline constexpr uint32_t kFlagMuted = 0x80;

// Port/channel code of every channel at once (general transposition).
inline constexpr uint32_t kEveryChannel = 0xFFF;

constexpr bool IsCommand(uint32_t word) {
    return (word >> 24) >= 128;
}
constexpr uint32_t CommandTypeOf(uint32_t word) {
    return word >> 24;
}

constexpr uint32_t PortChannelCode(uint32_t port, uint32_t channel) {
    return (port & 0x7F) * 16 + (channel & 0x0F);
}
constexpr uint32_t TypeValue(uint32_t type, uint32_t value) {
    return (type << 24) + (value & 0xFFFFFF);
}
constexpr uint32_t TypePortValue(uint32_t type, uint32_t port, uint32_t value) {
    return (type << 24) + ((port & 0x7F) << 16) + (value & 0xFFFF);
}
constexpr uint32_t TypePortChannelValue(uint32_t type, uint32_t port, uint32_t channel, uint32_t value) {
    return (type << 24) + ((port & 0x7F) << 16) + ((channel & 0x0F) << 12) + (value & 0xFFF);
}
constexpr uint32_t TypeTwo12(uint32_t type, uint32_t a, uint32_t b) {
    return (type << 24) + ((a & 0xFFF) << 12) + (b & 0xFFF);
}
constexpr uint32_t Type16(uint32_t type, uint32_t value) {
    return (type << 24) + ((value & 0xFFFF) << 8);
}

// Short MIDI messages: status | data1 << 8 | data2 << 16 | port << 24.
constexpr uint32_t ShortMessage(uint32_t status, uint32_t data1, uint32_t data2, uint32_t port = 0) {
    return (status & 0xFF) | ((data1 & 0x7F) << 8) | ((data2 & 0x7F) << 16) | ((port & 0x7F) << 24);
}
constexpr uint32_t StatusOf(uint32_t word) {
    return word & 0xFF;
}
constexpr uint32_t Data1Of(uint32_t word) {
    return (word >> 8) & 0xFF;
}
constexpr uint32_t Data2Of(uint32_t word) {
    return (word >> 16) & 0xFF;
}
constexpr uint32_t PortOf(uint32_t word) {
    return (word >> 24) & 0x7F;
}

// Payload fields of the port/channel/value layout.
constexpr uint32_t WordPort(uint32_t word) {
    return (word >> 16) & 0x7F;
}
constexpr uint32_t WordChannel(uint32_t word) {
    return (word >> 12) & 0x0F;
}
constexpr uint32_t WordValue12(uint32_t word) {
    return word & 0xFFF;
}
constexpr uint32_t WordValue16(uint32_t word) {
    return word & 0xFFFF;
}
constexpr uint32_t WordValue24(uint32_t word) {
    return word & 0xFFFFFF;
}
constexpr uint32_t WordHigh16(uint32_t word) {
    return (word >> 8) & 0xFFFF;
}
// A 12-bit semitone field read back as a signed value.
constexpr int32_t SignedValue12(uint32_t word) {
    int32_t v = int32_t(word & 0xFFF);
    return v >= 0x800 ? v - 0x1000 : v;
}

} // namespace timerwords
