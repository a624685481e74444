#pragma once
// String ids and box captions of the page-structure stages.
namespace recognition {

inline constexpr unsigned kIdsRleNotEnoughMemory = 59900;
inline constexpr unsigned kIdsRleNoMemory = 59901;      // "Can't allocate memory for Rle"
inline constexpr unsigned kIdsMemory = 59902;           // "Memory"
inline constexpr unsigned kIdsLongRunsNoMemory = 59903; // "Can't allocate memory for longRuns"
inline constexpr unsigned kIdsSystemsNoMemory = 59904;  // "Get systems: Not enough memory."
inline constexpr unsigned kIdsTooManyStaves = 59905;    // "... up to %1 staves on page."
inline constexpr unsigned kIdsPageTooLarge = 59906;     // a page beyond the 16-bit coordinates
inline constexpr unsigned kIdsNotBilevel = 59907;       // a page that is not 1 bit per pixel
inline constexpr unsigned kIdsBarlinesNoMemory = 59920; // "Get barlines: Not enough memory"

inline constexpr const char* kCaptionError = "ERROR";
inline constexpr const char* kCaptionMessage = "MESSAGE";
inline constexpr const char* kCaptionWarning = "WARNING";

} // namespace recognition
