/*
 * Drives a scanner through SANE and turns what it delivers into a page image or a Group 4 TIFF.
 * Settings made beforehand (capabilities, frame, device name, hook) collect in one process-wide
 * state. An acquire call opens a session, applies the capability list in order, lets the hook
 * change options, reads one page, closes the device and empties the list. The reason for a failed
 * open, read or cancelled scan stays in that state for LastScanError. Built without the SANE
 * header, the device functions become stubs that report no scanner.
 */
#include "images/Scanner.h"

#include "images/ImageFiles.h"
#include "images/ImageOps.h"
#include "platform/SharedLibrary.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#if __has_include(<sane/sane.h>)
// Declarations only: the functions are looked up in the library once it is loaded.
#include <sane/sane.h>
#include <sane/saneopts.h>
#define BV_HAVE_SANE 1
#endif

namespace images {

namespace {

constexpr double kMmPerInch = 25.4;
// Save code of the feeder's file: one Group 4 page, the file replaced.
constexpr int kFeederSaveCode = kSaveTiffG4Alt;
// Quantised frame edges the device reports back count as equal within this.
constexpr double kFrameTolerance = 1e-3;
// dpi values above this came as hundredths of a dot.
constexpr int kHundredthsAbove = 7000;

// Shared by the setters and the scan itself, without a lock. Frame, device and hook stay set from
// one scan to the next, while the capability list is used up by a scan that got as far as opening
// the device.
struct ScanState {
    bool showUI = true;
    bool autoBrightness = true;
    // Inches, in the order left, top, right, bottom. They are sent to the device only when the
    // capability list holds a kCapFrame entry, so the starting values alone change nothing.
    double frame[4] = {-1.0, -1.0, -1.0, -1.0};
    std::vector<CGearScanCap> caps;
    std::string device;
    std::string error;
    ScannerUiHook hook = nullptr;
    bool initialised = false;
};

// A function-local static is built at first use, so a setter called during another file's static
// initialisation still finds it constructed.
ScanState& State() {
    static ScanState state;
    return state;
}

} // namespace

// Translates a capability into the SANE option names to try, in order, and the divisor for its
// value: a contrast of 250 is sent as 25. Resolutions fall back to the common "resolution" option
// on devices without separate axes. Null for everything else, kCapFrame included, which ApplyCaps
// handles before asking here.
const ScanCapMapping* MapScanCap(uint16_t capability) {
    static const ScanCapMapping contrast{{"contrast", nullptr}, 10};
    static const ScanCapMapping brightness{{"brightness", nullptr}, 10};
    static const ScanCapMapping xResolution{{"x-resolution", "resolution"}, 1};
    static const ScanCapMapping yResolution{{"y-resolution", "resolution"}, 1};
    static const ScanCapMapping depth{{"depth", nullptr}, 1};
    switch (capability) {
    case kCapContrast:
        return &contrast;
    case kCapBrightness:
        return &brightness;
    case kCapXResolution:
        return &xResolution;
    case kCapYResolution:
        return &yResolution;
    case kCapBitDepth:
        return &depth;
    default:
        return nullptr;
    }
}

// Snaps a wanted value to one the device accepts, so that setting an option need not fail over a
// value it doesn't offer. With no range or list the value passes through unchanged.
double NearestAllowed(const ScanConstraint& c, double wanted) {
    switch (c.kind) {
    case ScanConstraint::kRange: {
        double v = std::clamp(wanted, c.min, c.max);
        // A step of 0 means the range is continuous. Steps are counted from the minimum, not from
        // zero.
        if (c.quant > 0) {
            v = c.min + std::round((v - c.min) / c.quant) * c.quant;
            // Rounding can overshoot when the maximum is not on a step: in 0..100 by 40, 100
            // rounds to 120 and comes back to 80.
            if (v > c.max)
                v -= c.quant;
        }
        return v;
    }
    case ScanConstraint::kList: {
        if (c.values.empty())
            return wanted;
        double best = c.values.front();
        // The strict comparison keeps the earlier entry on a tie: 225 in the list 150, 300 gives
        // 150.
        for (double v : c.values)
            if (std::fabs(v - wanted) < std::fabs(best - wanted))
                best = v;
        return best;
    }
    default:
        return wanted;
    }
}

// Finds the requested frame `r` inside a page that covers the actual frame `a`, both in inches.
// `out` receives x, y, width and height in pixels, not right and bottom. A page 1000 pixels wide
// covering 0 to 10 inches, with 2 to 5 requested, gives x 200 and width 300.
void FrameCrop(int width, int height, const double r[4], const double a[4], int out[4]) {
    const double spanX = std::fabs(a[2] - a[0]), spanY = std::fabs(a[3] - a[1]);
    // A frame without extent would divide by zero, so the whole page is kept.
    if (spanX <= 0 || spanY <= 0) {
        out[0] = out[1] = 0;
        out[2] = width;
        out[3] = height;
        return;
    }
    out[0] = static_cast<int>(width * std::fabs(r[0] - a[0]) / spanX);
    out[1] = static_cast<int>(height * std::fabs(r[1] - a[1]) / spanY);
    out[2] = static_cast<int>(width * std::fabs(r[2] - r[0]) / spanX);
    out[3] = static_cast<int>(height * std::fabs(r[3] - r[1]) / spanY);
}

void SetScanShowUI(bool show) {
    State().showUI = show;
}
void SetScanAutoBrightness(bool automatic) {
    State().autoBrightness = automatic;
}

// Queues a setting for the next scan; nothing reaches the device yet. Entries are applied in the
// order added, so a later one for the same option is applied over an earlier one. Unknown kinds
// are ignored.
void AddScanCap(int kind, int32_t value) {
    uint16_t capability = 0;
    switch (kind) {
    case kScanCapContrast:
        capability = kCapContrast;
        break;
    case kScanCapBrightness:
        capability = kCapBrightness;
        break;
    case kScanCapXRes:
        capability = kCapXResolution;
        break;
    case kScanCapYRes:
        capability = kCapYResolution;
        break;
    case kScanCapDepth:
        capability = kCapBitDepth;
        break;
    default:
        return;
    }
    State().caps.push_back({capability, value});
}

void SetScanFrame(double left, double top, double right, double bottom) {
    ScanState& s = State();
    s.frame[0] = left;
    s.frame[1] = top;
    s.frame[2] = right;
    s.frame[3] = bottom;
    // The entry only marks that a frame is wanted, hence the value 0: the edges are read from the
    // state when the list is applied. Setting the frame twice queues two entries that both use the
    // latest edges.
    s.caps.push_back({kCapFrame, 0});
}

// Touches the edges only; entries already queued stay until ClearScanCaps.
void ResetScanFrame() {
    for (double& edge : State().frame)
        edge = -1.0;
}

const std::vector<CGearScanCap>& ScanCaps() {
    return State().caps;
}
void ClearScanCaps() {
    State().caps.clear();
}
// An empty name makes the next scan take the first device SANE lists.
void SetScannerName(const std::string& name) {
    State().device = name;
}
const std::string& GetScannerName() {
    return State().device;
}
// The reference is to the live text, which the next attempt to open a session clears; copy it to
// keep it.
const std::string& LastScanError() {
    return State().error;
}
void SetScannerUiHook(ScannerUiHook hook) {
    State().hook = hook;
}

// Both results stay 0 when the handle has no image.
void GetImageDpi(TImageHandle handle, int* xDpi, int* yDpi) {
    *xDpi = *yDpi = 0;
    if (!ImageHandleHasImage(handle) || !(*handle)->block)
        return;
    // 11811 pixels per metre gives 299.9994, rounded to 300. A header holding hundredths, 1181100,
    // gives about 30000, which is over the limit and is divided back to 300.
    auto dpiOf = [](int32_t pelsPerMeter) {
        double dpi = pelsPerMeter * 0.0254;
        if (dpi > kHundredthsAbove)
            dpi /= 100;
        return static_cast<int>(std::lround(dpi));
    };
    *xDpi = dpiOf(GetImageHeader(*handle)->biXPelsPerMeter);
    *yDpi = dpiOf(GetImageHeader(*handle)->biYPelsPerMeter);
    // More than a query: the rounded figures are also stored as the handle's resolution, as
    // fractions over 1.
    SetHandleResolution(handle, *xDpi, 1, *yDpi, 1, kResolutionPerInch);
}

#ifdef BV_HAVE_SANE

const char* const kScannerLibrary = "libsane.so.1";

namespace {

constexpr unsigned kIdsScannerLibraryMissing = 59746;

// The scanner library with its back-ends' own libraries (USB, XML, ...) is loaded at the first device
// search or scan: linked, every start would load it for a command few starts use.
struct SaneFunctions {
    // The types are taken from the header's declarations, so a signature mismatch fails to
    // compile. decltype does not evaluate its operand, so no link-time reference to the library
    // arises.
    decltype(&::sane_init) init = nullptr;
    decltype(&::sane_exit) exit = nullptr;
    decltype(&::sane_get_devices) get_devices = nullptr;
    decltype(&::sane_open) open = nullptr;
    decltype(&::sane_close) close = nullptr;
    decltype(&::sane_cancel) cancel = nullptr;
    decltype(&::sane_get_option_descriptor) get_option_descriptor = nullptr;
    decltype(&::sane_control_option) control_option = nullptr;
    decltype(&::sane_get_parameters) get_parameters = nullptr;
    decltype(&::sane_start) start = nullptr;
    decltype(&::sane_read) read = nullptr;
    decltype(&::sane_strstatus) strstatus = nullptr;
};

// All or nothing: the chain stops at the first missing symbol and answers false, possibly with
// some pointers already filled, so the table must not be used then.
bool ResolveSaneLibrary(void* library, SaneFunctions& f) {
    using platform::ResolveFunction;
    return ResolveFunction(library, "sane_init", f.init) && ResolveFunction(library, "sane_exit", f.exit) &&
           ResolveFunction(library, "sane_get_devices", f.get_devices) &&
           ResolveFunction(library, "sane_open", f.open) && ResolveFunction(library, "sane_close", f.close) &&
           ResolveFunction(library, "sane_cancel", f.cancel) &&
           ResolveFunction(library, "sane_get_option_descriptor", f.get_option_descriptor) &&
           ResolveFunction(library, "sane_control_option", f.control_option) &&
           ResolveFunction(library, "sane_get_parameters", f.get_parameters) &&
           ResolveFunction(library, "sane_start", f.start) && ResolveFunction(library, "sane_read", f.read) &&
           ResolveFunction(library, "sane_strstatus", f.strstatus);
}

platform::LazyLibrary<SaneFunctions>& SaneLibrary() {
    // One instance for the process; the settings, the device search and the scans all reach the
    // library through it.
    static platform::LazyLibrary<SaneFunctions> library(kScannerLibrary, "scanner library",
                                                        &ResolveSaneLibrary);
    return library;
}

// Valid once LoadScannerLibrary has answered true.
const SaneFunctions& Sane() {
    return SaneLibrary().Functions();
}

} // namespace

bool LoadScannerLibrary() {
    // The lambda puts the loader's reason into the message shown to the user. Callers get only the
    // bool; OpenSession asks for the reason again through Reason().
    return SaneLibrary().Load([](const std::string& reason) {
        platform::ShowMessage(platform::FormatString(kIdsScannerLibraryMissing, {reason}),
                              platform::MB_ICONEXCLAMATION);
    });
}

void SetScannerLibraryName(const std::string& name) {
    // Has to come before the name changes: sane_exit must be called through the library that was
    // initialised.
    ShutdownScanning();
    SaneLibrary().SetName(name);
}

namespace {

// Loads the library and starts SANE once; later calls return at once. A failed start leaves the
// flag false, so the next call tries again.
bool EnsureSane() {
    ScanState& s = State();
    if (!s.initialised) {
        // Said to the user by the first caller; a search on a worker thread comes after one on the
        // interface thread.
        if (!LoadScannerLibrary())
            return false;
        SANE_Int version = 0;
        // The null argument means no authorisation callback: SANE has no way to ask the user for a
        // device's password.
        s.initialised = Sane().init(&version, nullptr) == SANE_STATUS_GOOD;
    }
    return s.initialised;
}

// One open device with its options, closed when it goes.
class SaneSession : public ScanSession {
public:
    // Takes over the handle, which must not be closed elsewhere.
    explicit SaneSession(SANE_Handle handle) : handle_(handle) {}
    // Cancelling first ends a scan that is still running, as after a read error, and SANE wants it
    // after a completed one too. The session must be gone before ShutdownScanning, since sane_exit
    // invalidates open handles.
    ~SaneSession() override {
        if (handle_) {
            Sane().cancel(handle_);
            Sane().close(handle_);
        }
    }
    SANE_Handle Handle() const { return handle_; }

    // Searches from 1 because option 0 holds the number of options. The first null descriptor
    // marks the end. The result can go straight to Descriptor, which turns -1 into null.
    int Find(const std::string& name) const {
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = Sane().get_option_descriptor(handle_, i);
            if (!d)
                return -1;
            if (d->name && name == d->name)
                return i;
        }
    }
    const SANE_Option_Descriptor* Descriptor(int index) const {
        return index > 0 ? Sane().get_option_descriptor(handle_, index) : nullptr;
    }
    // Asked anew before each change, because setting one option, such as the mode, can activate or
    // deactivate others.
    bool Usable(int index) const {
        const SANE_Option_Descriptor* d = Descriptor(index);
        return d && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
    }

    // Converts the device's limits to plain doubles, undoing the 16.16 fixed-point form where the
    // option uses it, so that NearestAllowed needs to know nothing of SANE types.
    static ScanConstraint ConstraintOf(const SANE_Option_Descriptor* d) {
        ScanConstraint c;
        const bool fixed = d->type == SANE_TYPE_FIXED;
        auto value = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            c.kind = ScanConstraint::kRange;
            c.min = value(d->constraint.range->min);
            c.max = value(d->constraint.range->max);
            c.quant = value(d->constraint.range->quant);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            c.kind = ScanConstraint::kList;
            // Element 0 of a SANE word list is the count; the values follow it.
            for (SANE_Word i = 1; i <= d->constraint.word_list[0]; ++i)
                c.values.push_back(value(d->constraint.word_list[i]));
        }
        return c;
    }

    // Leaves `out` untouched on failure, which lets callers preset a fallback such as the session
    // resolution.
    bool GetNumber(int index, double* out) const {
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || d->size < SANE_Int(sizeof(SANE_Word)) ||
            (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL))
            return false;
        // The device writes all elements of a vector option, so the buffer covers the full size,
        // though only the first is returned.
        std::vector<SANE_Word> words(size_t(d->size) / sizeof(SANE_Word) + 1);
        if (Sane().control_option(handle_, index, SANE_ACTION_GET_VALUE, words.data(), nullptr) !=
            SANE_STATUS_GOOD)
            return false;
        *out = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : double(words[0]);
        return true;
    }

    // True means the device took a value, not that it took this one: 310 on a device listing 150,
    // 300 and 600 is sent as 300. Read the option back where the exact figure matters.
    bool SetNumber(const std::string& name, double value) override {
        const int index = Find(name);
        if (!Usable(index))
            return false;
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL)
            return false;
        const double allowed = NearestAllowed(ConstraintOf(d), value);
        std::vector<SANE_Word> words(std::max<size_t>(1, size_t(d->size) / sizeof(SANE_Word)));
        const SANE_Word word =
            d->type == SANE_TYPE_FIXED ? SANE_FIX(allowed) : static_cast<SANE_Word>(std::lround(allowed));
        std::fill(words.begin(), words.end(), word); // vector options take the value in every element
        SANE_Int info = 0;
        // `info` can say that other options changed. It is not consulted, as descriptors are
        // fetched from the device again at each use.
        return Sane().control_option(handle_, index, SANE_ACTION_SET_VALUE, words.data(), &info) ==
               SANE_STATUS_GOOD;
    }

    // Accepts text for an option of another type too: a button is pressed whatever the value, and
    // a number is parsed and sent through SetNumber.
    bool SetText(const std::string& name, const std::string& value) override {
        const int index = Find(name);
        if (!Usable(index))
            return false;
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (d->type == SANE_TYPE_BUTTON) {
            return Sane().control_option(handle_, index, SANE_ACTION_SET_VALUE, nullptr, nullptr) ==
                   SANE_STATUS_GOOD;
        }
        if (d->type != SANE_TYPE_STRING)
            return SetNumber(name, std::atof(value.c_str()));
        // Unlike numbers, strings are not moved to the nearest choice: one that is not listed is
        // refused before the device sees it.
        if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            bool listed = false;
            for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
                listed = listed || value == *s;
            if (!listed)
                return false;
        }
        // At least the option's full size, since the device may write its own text back into the
        // buffer. The zero fill supplies the terminator.
        std::vector<char> buffer(std::max<size_t>(size_t(d->size), value.size() + 1), '\0');
        // The size SANE gives counts the terminator, so an option of size 8 takes seven
        // characters.
        if (value.size() + 1 > size_t(d->size))
            return false;
        std::memcpy(buffer.data(), value.c_str(), value.size());
        return Sane().control_option(handle_, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) ==
               SANE_STATUS_GOOD;
    }

    // Also false when the option is missing or has no list, which sends OpenSession to its grey
    // fallback.
    bool HasChoice(const std::string& name, const std::string& value) const {
        const SANE_Option_Descriptor* d = Descriptor(Find(name));
        if (!d || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
            return false;
        for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
            if (value == *s)
                return true;
        return false;
    }

    // Takes a snapshot of the options for display, in device order. It does not follow later
    // changes, so call it again after setting something.
    std::vector<ScanOption> Options() override {
        std::vector<ScanOption> options;
        for (SANE_Int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = Sane().get_option_descriptor(handle_, i);
            if (!d)
                break;
            ScanOption o;
            // SANE allows null here, for instance in groups, and building a string from null is
            // undefined.
            o.name = d->name ? d->name : "";
            o.title = d->title ? d->title : "";
            o.description = d->desc ? d->desc : "";
            o.active = SANE_OPTION_IS_ACTIVE(d->cap);
            o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
            switch (d->unit) {
            case SANE_UNIT_PIXEL:
                o.unit = "px";
                break;
            case SANE_UNIT_BIT:
                o.unit = "bit";
                break;
            case SANE_UNIT_MM:
                o.unit = "mm";
                break;
            case SANE_UNIT_DPI:
                o.unit = "dpi";
                break;
            case SANE_UNIT_PERCENT:
                o.unit = "%";
                break;
            case SANE_UNIT_MICROSECOND:
                o.unit = "us";
                break;
            default:
                break;
            }
            switch (d->type) {
            case SANE_TYPE_BOOL:
                o.type = ScanOption::kBool;
                break;
            case SANE_TYPE_INT:
                o.type = ScanOption::kInt;
                break;
            case SANE_TYPE_FIXED:
                o.type = ScanOption::kFixed;
                break;
            case SANE_TYPE_STRING:
                o.type = ScanOption::kString;
                break;
            case SANE_TYPE_BUTTON:
                o.type = ScanOption::kButton;
                break;
            default:
                // What is left is a group, a heading with no value of its own.
                o.type = ScanOption::kGroup;
                break;
            }
            if (o.type == ScanOption::kInt || o.type == ScanOption::kFixed || o.type == ScanOption::kBool) {
                o.constraint = ConstraintOf(d);
                // SANE refuses to read an inactive option, so its number keeps the default.
                if (o.active)
                    GetNumber(i, &o.number);
            } else if (o.type == ScanOption::kString) {
                for (const SANE_String_Const* s = d->constraint_type == SANE_CONSTRAINT_STRING_LIST
                                                      ? d->constraint.string_list
                                                      : nullptr;
                     s && *s; ++s)
                    o.choices.push_back(*s);
                if (o.active && d->size > 0) {
                    // One byte more than the option's size, so the text ends even if the device
                    // fills every byte.
                    std::vector<char> text(size_t(d->size) + 1, '\0');
                    if (Sane().control_option(handle_, i, SANE_ACTION_GET_VALUE, text.data(), nullptr) ==
                        SANE_STATUS_GOOD)
                        o.text = text.data();
                }
            }
            options.push_back(std::move(o));
        }
        return options;
    }

private:
    SANE_Handle handle_;
};

// Opens the chosen device and gives it the basic settings before the capability list is applied,
// so queued settings override them. Results of the individual settings are ignored, because
// devices differ in the options they have. Null with the reason stored if no device can be opened.
std::unique_ptr<SaneSession> OpenSession(bool grey) {
    ScanState& s = State();
    s.error.clear();
    if (!EnsureSane()) {
        // Tells apart a library that loaded but would not initialise from one that could not be
        // loaded.
        s.error = SaneLibrary().IsLoaded() ? "SANE cannot be started" : SaneLibrary().Reason();
        return nullptr;
    }
    std::string device = s.device;
    if (device.empty()) {
        const std::vector<ScannerInfo> list = ListScanners();
        if (list.empty()) {
            s.error = "no scanner";
            return nullptr;
        }
        device = list.front().name;
    }
    SANE_Handle handle = nullptr;
    const SANE_Status status = Sane().open(device.c_str(), &handle);
    if (status != SANE_STATUS_GOOD || !handle) {
        s.error = Sane().strstatus(status);
        return nullptr;
    }
    auto session = std::make_unique<SaneSession>(handle);
    // Black and white: the device's line-art mode, or grey at one bit where it has none.
    if (grey) {
        // The mode goes before the depth, as the depths on offer often depend on the mode.
        session->SetText(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY);
        session->SetNumber(SANE_NAME_BIT_DEPTH, 8);
    } else if (session->HasChoice(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_LINEART)) {
        session->SetText(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_LINEART);
    } else {
        session->SetText(SANE_NAME_SCAN_MODE, SANE_VALUE_SCAN_MODE_GRAY);
        session->SetNumber(SANE_NAME_BIT_DEPTH, 1);
    }
    // Devices have one common resolution option, separate ones for each axis, or both. All three
    // are tried, and those missing simply fail.
    session->SetNumber(SANE_NAME_SCAN_RESOLUTION, kSessionResolution);
    session->SetNumber(SANE_NAME_SCAN_X_RESOLUTION, kSessionResolution);
    session->SetNumber(SANE_NAME_SCAN_Y_RESOLUTION, kSessionResolution);
    if (!s.autoBrightness)
        session->SetNumber(SANE_NAME_BRIGHTNESS, 0);
    return session;
}

// The frame edges in inches as the device holds them; false when it has no frame options.
bool ReadFrame(SaneSession& session, double inches[4]) {
    // The order matches the frame array: left, top, right, bottom.
    static const char* const kEdges[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,
                                          SANE_NAME_SCAN_BR_Y};
    double dpi = kSessionResolution;
    session.GetNumber(session.Find(SANE_NAME_SCAN_RESOLUTION), &dpi);
    for (int e = 0; e < 4; ++e) {
        const int index = session.Find(kEdges[e]);
        const SANE_Option_Descriptor* d = session.Descriptor(index);
        double value = 0;
        if (!d || !session.GetNumber(index, &value))
            return false;
        // Devices measure the frame in pixels or millimetres: 215.9 mm becomes 8.5 inches. The
        // lower limit of 1 guards the division against a reported resolution of 0.
        inches[e] = d->unit == SANE_UNIT_PIXEL ? value / std::max(1.0, dpi) : value / kMmPerInch;
    }
    return true;
}

// Sets the frame (inches); `reach` receives the frame asked for, kept within what the device reaches.
bool ApplyFrame(SaneSession& session, const double frame[4], double reach[4]) {
    static const char* const kEdges[4] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,
                                          SANE_NAME_SCAN_BR_Y};
    double dpi = kSessionResolution;
    session.GetNumber(session.Find(SANE_NAME_SCAN_RESOLUTION), &dpi);
    // A missing or refused edge makes the result false, but the remaining edges are still set.
    bool all = true;
    for (int e = 0; e < 4; ++e) {
        const int index = session.Find(kEdges[e]);
        const SANE_Option_Descriptor* d = session.Descriptor(index);
        if (!d) {
            all = false;
            continue;
        }
        const double scale = d->unit == SANE_UNIT_PIXEL ? dpi : kMmPerInch;
        const ScanConstraint c = SaneSession::ConstraintOf(d);
        // Limited here, before SetNumber also rounds to the device's steps, so that `reach` shows
        // the loss to the bed size but not the rounding. With a maximum of 210 mm, 8.5 inches
        // becomes 215.9, then 210, and `reach` gets about 8.27. ApplyCaps compares that with the
        // read-back frame to find the rounding.
        double wanted = frame[e] * scale;
        if (c.kind == ScanConstraint::kRange)
            wanted = std::clamp(wanted, c.min, c.max);
        reach[e] = wanted / scale;
        all = session.SetNumber(kEdges[e], wanted) && all;
    }
    return all;
}

// Reads one frame; the page in file polarity (kind 0) or grey (kind 1), or null with the reason stored.
TPageImage* ReadPage(SaneSession& session) {
    ScanState& s = State();
    SANE_Status status = Sane().start(session.Handle());
    if (status != SANE_STATUS_GOOD) {
        s.error = Sane().strstatus(status);
        return nullptr;
    }
    SANE_Parameters p{};
    // Asked after the start on purpose: before it, SANE gives only an estimate.
    status = Sane().get_parameters(session.Handle(), &p);
    if (status != SANE_STATUS_GOOD) {
        s.error = Sane().strstatus(status);
        return nullptr;
    }
    // Colour must come interleaved in one frame; devices that send red, green and blue as separate
    // frames are turned down.
    const bool supported = (p.format == SANE_FRAME_GRAY && (p.depth == 1 || p.depth == 8 || p.depth == 16)) ||
                           (p.format == SANE_FRAME_RGB && (p.depth == 8 || p.depth == 16));
    if (!supported || p.bytes_per_line <= 0 || p.pixels_per_line <= 0) {
        s.error = Sane().strstatus(SANE_STATUS_UNSUPPORTED);
        return nullptr;
    }
    // Grows as data arrives, since a device may not know the number of lines in advance; the
    // height is worked out from the bytes received.
    std::vector<uint8_t> data;
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        SANE_Int got = 0;
        // A read may return fewer bytes than asked and may end in the middle of a line, so lines
        // are only separated once everything is in.
        status = Sane().read(session.Handle(), chunk.data(), SANE_Int(chunk.size()), &got);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD) {
            s.error = Sane().strstatus(status);
            return nullptr;
        }
        // Stops a device that never reports the end from filling memory.
        if (data.size() + size_t(got) > kMaxImageBytes) {
            s.error = Sane().strstatus(SANE_STATUS_NO_MEM);
            return nullptr;
        }
        data.insert(data.end(), chunk.begin(), chunk.begin() + got);
    }
    const size_t lineBytes = size_t(p.bytes_per_line);
    // An incomplete last line is dropped: 1000 bytes at 300 a line give 3 lines.
    const int lines = static_cast<int>(data.size() / lineBytes);
    if (lines <= 0) {
        s.error = Sane().strstatus(SANE_STATUS_EOF);
        return nullptr;
    }
    const int width = p.pixels_per_line;
    const bool bilevel = p.depth == 1;
    TPageImage* page = NewImage();
    if (!page || CreateImage(page, lines, width, bilevel ? kKindBilevel : kKindGrey) != kImageOk) {
        std::free(page);
        s.error = Sane().strstatus(SANE_STATUS_NO_MEM);
        return nullptr;
    }
    const int channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    const int sampleBytes = p.depth == 16 ? 2 : 1;
    for (int y = 0; y < lines; ++y) {
        const uint8_t* src = data.data() + size_t(y) * lineBytes;
        uint8_t* row = GetImageRow(page, y);
        // Device lines and page rows may be padded differently, so the shorter of the two lengths
        // is copied.
        if (bilevel) {
            // A set bit is black in the device's line art as in file polarity.
            std::memcpy(row, src, std::min<size_t>(lineBytes, GetImageStride(page)));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) {
                const uint8_t* sample = src + (size_t(x) * channels + c) * sampleBytes;
                // Sixteen-bit samples come in the host's order: the value's high byte is enough.
                sum += sampleBytes == 2 ? (uint16_t(sample[0]) | uint16_t(sample[1]) << 8) >> 8 : sample[0];
            }
            // Colour becomes grey as a plain average, each channel counting the same: 30, 60 and
            // 90 give 60.
            row[x] = static_cast<uint8_t>(sum / channels);
        }
    }
    double dpi = kSessionResolution;
    // Read back rather than assumed, because the device may have taken a nearby resolution, or one
    // from the capability list.
    session.GetNumber(session.Find(SANE_NAME_SCAN_RESOLUTION), &dpi);
    SetImagePelsPerMeterX(page, DpiToPelsPerMeter(dpi));
    SetImagePelsPerMeterY(page, DpiToPelsPerMeter(dpi));
    return page;
}

// Applies the capability list; with `crop`, tells whether and where the page must be cut afterwards.
void ApplyCaps(SaneSession& session, bool readBack, bool* cropNeeded, double requested[4], double actual[4]) {
    // `requested` and `actual` are filled only by a frame entry, and `actual` only with
    // `readBack`, so they mean something only when a crop is reported.
    ScanState& s = State();
    *cropNeeded = false;
    for (const CGearScanCap& cap : s.caps) {
        if (cap.capability == kCapFrame) {
            if (!ApplyFrame(session, s.frame, requested) || !readBack)
                continue;
            // A device that rounds its edges delivers a slightly different area. One edge off by
            // more than a thousandth of an inch is enough to ask for a crop.
            if (ReadFrame(session, actual)) {
                for (int e = 0; e < 4; ++e)
                    if (std::fabs(actual[e] - requested[e]) > kFrameTolerance)
                        *cropNeeded = true;
            }
            continue;
        }
        const ScanCapMapping* m = MapScanCap(cap.capability);
        if (!m)
            continue;
        // Stops at the first option the device accepts, so "resolution" is tried only when the
        // separate axis option fails.
        for (const char* option : m->options)
            if (option && session.SetNumber(option, double(cap.value) / m->divisor))
                break;
    }
}

} // namespace

bool IsScannerInstalled() {
    // Built with SANE is the test: loading the library, and even more asking it for devices (its network
    // back-ends' broadcasts and time-outs), waits until the user asks to scan.
    return true;
}

bool IsScanningStarted() {
    return State().initialised;
}

std::vector<ScannerInfo> ListScanners() {
    std::vector<ScannerInfo> out;
    if (!EnsureSane())
        return out;
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network scanners as well as local ones, which can make the search slow.
    if (Sane().get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return out;
    // The array ends with a null and belongs to SANE, valid only until the next search or exit, so
    // the names are copied out.
    for (const SANE_Device** d = list; *d; ++d)
        out.push_back(
            {(*d)->name ? (*d)->name : "", (*d)->vendor ? (*d)->vendor : "", (*d)->model ? (*d)->model : ""});
    return out;
}

// Does nothing when SANE was not started. The next search or scan starts it again through
// EnsureSane. No session may be open at this point.
void ShutdownScanning() {
    if (State().initialised) {
        Sane().exit();
        State().initialised = false;
    }
}

// Scans one page into a new handle, which the caller then owns. Returns 0, or -1 on failure; once
// a handle has been made here, a later failure frees it again.
int AcquireScanImage(bool showUI, TImageHandle* handle, bool grey) {
    ScanState& s = State();
    s.showUI = showUI;
    s.autoBrightness = false;
    if (!handle)
        return -1;
    std::unique_ptr<SaneSession> session = OpenSession(grey);
    if (!session)
        return -1; // the capability list is kept for another try
    *handle = NewImageHandle();
    if (!*handle) {
        ClearScanCaps();
        return -1;
    }
    bool crop = false;
    double requested[4] = {0, 0, 0, 0}, actual[4] = {0, 0, 0, 0};
    ApplyCaps(*session, true, &crop, requested, actual);
    // The hook runs after the list has been applied, so what the user picks wins over queued
    // settings. False from it means cancelled.
    if (s.showUI && s.hook && !s.hook(*session)) {
        s.error = Sane().strstatus(SANE_STATUS_CANCELLED);
        ClearScanCaps();
        FreeImageHandle(handle);
        return -1;
    }
    TPageImage* page = ReadPage(*session);
    // Frees the device before the page is processed, so it is not held longer than the reading
    // takes.
    session.reset();
    ClearScanCaps();
    if (!page) {
        FreeImageHandle(handle);
        return -1;
    }
    if (crop) {
        int r[4];
        FrameCrop(GetImageWidth(page), GetImageHeight(page), requested, actual, r);
        // Rounding could put the origin on or past the far edge, so it is kept on the page, and
        // the size is at least one pixel.
        const int x = std::clamp(r[0], 0, GetImageWidth(page) - 1),
                  y = std::clamp(r[1], 0, GetImageHeight(page) - 1);
        // If the copy cannot be made, the uncropped page is kept rather than losing the scan.
        if (TPageImage* cut = CopyImageRect(page, x, y, std::max(1, r[2]), std::max(1, r[3]))) {
            FreeImage(page);
            page = cut;
        }
    }
    **handle = page;
    NormalizeBinaryImage(*handle, nullptr);
    return 0;
}

// Same course as AcquireScanImage, but the page goes to a file and nothing stays in memory.
// Returns 0 only once the file has been saved.
int AcquireScanToFile(const char* path, bool showUI, bool grey) {
    ScanState& s = State();
    s.showUI = showUI;
    s.autoBrightness = false;
    std::unique_ptr<SaneSession> session = OpenSession(grey);
    if (!session || !path)
        return -1;
    bool crop = false;
    double requested[4], actual[4];
    // Without read-back no crop is ever reported, so the two arrays are never read here and need
    // no starting values.
    ApplyCaps(*session, false, &crop, requested, actual);
    if (s.showUI && s.hook && !s.hook(*session)) {
        s.error = Sane().strstatus(SANE_STATUS_CANCELLED);
        ClearScanCaps();
        return -1;
    }
    TPageImage* page = ReadPage(*session);
    session.reset();
    ClearScanCaps();
    if (!page)
        return -1;
    // Group 4 holds black and white only: a grey page is thresholded at its own level first.
    if (GetImageBitCount(page) != 1) {
        TPageImage* bilevel = NewImage();
        // The level is computed from this page's own content, so light and dark originals each get
        // a fitting one.
        if (!bilevel || ThresholdImage(bilevel, page, AutoThreshold(page)) != kImageOk) {
            FreeImage(bilevel);
            FreeImage(page);
            return -1;
        }
        FreeImage(page);
        page = bilevel;
    }
    const int rc = SaveImage(path, page, kFeederSaveCode);
    FreeImage(page);
    return rc == kImageOk ? 0 : -1;
}

#else // no SANE on this system: no scanner

// The same functions as above, so callers need no conditional code of their own.
const char* const kScannerLibrary = "";
bool LoadScannerLibrary() {
    return false;
}
void SetScannerLibraryName(const std::string&) {}

bool IsScannerInstalled() {
    return false;
}
bool IsScanningStarted() {
    return false;
}
std::vector<ScannerInfo> ListScanners() {
    return {};
}
void ShutdownScanning() {}
int AcquireScanImage(bool, TImageHandle*, bool) {
    // The same text as when SANE finds no device, so the user sees one message for both.
    State().error = "no scanner";
    // Nothing else would use up the list here, and settings queued for each attempt would pile up.
    ClearScanCaps();
    return -1;
}
int AcquireScanToFile(const char*, bool, bool) {
    State().error = "no scanner";
    ClearScanCaps();
    return -1;
}

#endif

} // namespace images
