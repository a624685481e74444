#pragma once
// Acquisition over SANE. A session is opened for black and white or grey, a list of capability settings
// and a scanning frame chosen by the scan dialog is applied to the device's own options (each set to the
// nearest value the device allows), one page is read, cut to the frame asked for when the device could
// not take it exactly, and handed over as a page image in normalised polarity.
//
// Everything here runs on one thread at a time, normally the user-interface thread. Results: 0, or -1 (see
// LastScanError for why).
#include "images/PageImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace images {

// Capability numbers of the capability list (a 0 entry applies the scan frame at that point).
enum : uint16_t {
    kCapFrame = 0,
    kCapBrightness = 4353,
    kCapContrast = 4355,
    kCapXResolution = 4376,
    kCapYResolution = 4377,
    kCapBitDepth = 4395,
};
// Kinds accepted by AddScanCap and the capability each adds.
enum : int {
    kScanCapContrast = 3,
    kScanCapBrightness = 4,
    kScanCapXRes = 5,
    kScanCapYRes = 6,
    kScanCapDepth = 7
};
// The resolution every session starts at.
inline constexpr int kSessionResolution = 300;
// A frame edge this large means "as far as the device reaches".
inline constexpr double kWholeScanArea = 32767.0;

struct CGearScanCap {
    uint16_t capability;
    int32_t value;
};

// Which device options a capability sets, first match wins, and how its value is scaled: the list's
// brightness and contrast run from -1000 to 1000, device options in percent.
struct ScanCapMapping {
    const char* options[2];
    int divisor;
};
// Null for a capability with no device option (the frame, unknown numbers).
const ScanCapMapping* MapScanCap(uint16_t capability);

// What a device allows for one numeric option.
struct ScanConstraint {
    enum Kind { kNone, kRange, kList } kind = kNone;
    double min = 0, max = 0, quant = 0;
    std::vector<double> values;
};
// The allowed value nearest to `wanted`: a range clamps (and steps by its quantum from its minimum), a
// list takes its nearest entry (the first of two equally near).
double NearestAllowed(const ScanConstraint& constraint, double wanted);

// The crop of step 7: the requested frame (l, t, r, b) inside the frame the device took (la, ta, ra, ba)
// for an image of w x h pixels: x, y, width, height in pixels.
void FrameCrop(int width, int height, const double requested[4], const double actual[4], int out[4]);

// --- process-wide scan settings ----------------------------------------------------------------------
void SetScanShowUI(bool show);
void SetScanAutoBrightness(bool automatic);
void AddScanCap(int kind, int32_t value);
// Inches; stores the frame and appends a frame entry.
void SetScanFrame(double left, double top, double right, double bottom);
// Back to no frame (all edges -1); made by every CGear.
void ResetScanFrame();
const std::vector<CGearScanCap>& ScanCaps();
void ClearScanCaps();

// --- devices -----------------------------------------------------------------------------------------
struct ScannerInfo {
    std::string name, vendor, model;
};
// The scanner library, which the program does not link: LoadScannerLibrary loads it on its first call and
// keeps it. False when it cannot be loaded, said to the user once with the loader's reason (so the first
// call comes from the interface thread) and kept as LastScanError for the scans that follow.
extern const char* const kScannerLibrary;
bool LoadScannerLibrary();
// Which library LoadScannerLibrary loads from now on (an empty name: the system's), tried afresh; for tests.
void SetScannerLibraryName(const std::string& name);
// The presence test: true when the program has SANE. It lists no devices and starts nothing.
bool IsScannerInstalled();
// True once SANE has been started (by a device search or a scan).
bool IsScanningStarted();
// The device search: slow where network back-ends wait on their time-outs, so callers on the interface
// thread run it on a worker (one at a time; nothing else here may run meanwhile).
std::vector<ScannerInfo> ListScanners();
// The device sessions open (empty: the first listed).
void SetScannerName(const std::string& name);
const std::string& GetScannerName();
// The reason of the last failure, in SANE's words when it gave any.
const std::string& LastScanError();
// Releases SANE (at program exit).
void ShutdownScanning();

// One option of the open device, as the device's own dialog shows it.
struct ScanOption {
    enum Type { kBool, kInt, kFixed, kString, kButton, kGroup } type = kInt;
    std::string name, title, description, unit;
    bool active = false, settable = false;
    ScanConstraint constraint;
    std::vector<std::string> choices;
    double number = 0;
    std::string text;
};

// The device's own user interface: edits the open session's options; false for Cancel.
class ScanSession {
public:
    virtual ~ScanSession() = default;
    virtual std::vector<ScanOption> Options() = 0;
    virtual bool SetNumber(const std::string& name, double value) = 0;
    virtual bool SetText(const std::string& name, const std::string& value) = 0;
};
using ScannerUiHook = bool (*)(ScanSession& session);
// Installed by the user interface; without one the device's own interface is skipped.
void SetScannerUiHook(ScannerUiHook hook);

// --- acquisition ---------------------------------------------------------------------------------------
// One page into `*handle` (a new heap slot), normalised; 0 or -1.
int AcquireScanImage(bool showUI, TImageHandle* handle, bool grey);
// One page written as a Group 4 TIFF (the feeder path); 0 or -1.
int AcquireScanToFile(const char* path, bool showUI, bool grey);
// An image's resolution as whole dpi (values above 7000 taken as hundredths), stored back; (0, 0) without
// one.
void GetImageDpi(TImageHandle handle, int* xDpi, int* yDpi);

} // namespace images
