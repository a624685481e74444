#include "images/PdfToTiff.h"

#include "images/ImageFiles.h"
#include "images/ImageLibMessage.h"
#include "platform/AtomicFile.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace images {

namespace {

// The system's Ghostscript, by soname only: the loader's own search, never a folder we were pointed at.
constexpr const char* kGhostscriptLibrary = "libgs.so.10";
constexpr const char* kGhostscriptDevice = "-sDEVICE=tiffg4";
constexpr const char* kGhostscriptResolution = "-r350";
constexpr int kArgEncodingUtf8 = 1;

using NewInstanceFn = int (*)(void** instance, void* caller);
using InitWithArgsFn = int (*)(void* instance, int argc, char** argv);
using ExitFn = int (*)(void* instance);
using DeleteInstanceFn = void (*)(void* instance);
using StdinFn = int (*)(void* caller, char* buffer, int length);
using StdoutFn = int (*)(void* caller, const char* text, int length);
using SetStdioFn = int (*)(void* instance, StdinFn in, StdoutFn out, StdoutFn err);
using SetArgEncodingFn = int (*)(void* instance, int encoding);

struct Ghostscript {
    NewInstanceFn newInstance = nullptr;
    InitWithArgsFn initWithArgs = nullptr;
    ExitFn exit = nullptr;
    DeleteInstanceFn deleteInstance = nullptr;
    SetStdioFn setStdio = nullptr;
    SetArgEncodingFn setArgEncoding = nullptr;
};

std::atomic<PdfConversionUi*> gUi{nullptr};
// Ghostscript keeps process-wide state: one conversion at a time.
std::mutex gConversion;

// Loaded on first use and kept for the rest of the process; none when the library is missing.
const Ghostscript* LoadGhostscript() {
    static Ghostscript gs;
    static bool loaded = [] {
        void* library = dlopen(kGhostscriptLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        gs.newInstance = reinterpret_cast<NewInstanceFn>(dlsym(library, "gsapi_new_instance"));
        gs.initWithArgs = reinterpret_cast<InitWithArgsFn>(dlsym(library, "gsapi_init_with_args"));
        gs.exit = reinterpret_cast<ExitFn>(dlsym(library, "gsapi_exit"));
        gs.deleteInstance = reinterpret_cast<DeleteInstanceFn>(dlsym(library, "gsapi_delete_instance"));
        gs.setStdio = reinterpret_cast<SetStdioFn>(dlsym(library, "gsapi_set_stdio"));
        gs.setArgEncoding = reinterpret_cast<SetArgEncodingFn>(dlsym(library, "gsapi_set_arg_encoding"));
        return gs.newInstance && gs.initWithArgs && gs.exit && gs.deleteInstance;
    }();
    return loaded ? &gs : nullptr;
}

int NoInput(void*, char*, int) {
    return 0;
}
int DropOutput(void*, const char*, int length) {
    return length;
}
// In the child process only the plain system call is safe: another thread of the parent may have held a
// lock of the message channel at the fork.
int ErrorOutput(void*, const char* text, int length) {
    if (length > 0 && ::write(STDERR_FILENO, text, static_cast<size_t>(length)) < 0)
        return length;
    return length;
}

std::atomic<int> gTimeLimitSeconds{kPdfConversionTimeLimitSeconds};

// Ghostscript reads "%d" and the like in an output name as a page-number template.
std::string EscapeOutputName(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '%')
            out += '%';
        out += c;
    }
    return out;
}

// Runs the interpreter: its result, 0 or -101 for a normal end.
int RunGhostscript(const Ghostscript& gs, std::vector<char*>& argv) {
    void* instance = nullptr;
    int rc = gs.newInstance(&instance, nullptr);
    if (rc < 0)
        return rc;
    if (gs.setStdio)
        gs.setStdio(instance, NoInput, DropOutput, ErrorOutput);
    if (gs.setArgEncoding)
        gs.setArgEncoding(instance, kArgEncodingUtf8);
    rc = gs.initWithArgs(instance, static_cast<int>(argv.size()), argv.data());
    const int exitRc = gs.exit(instance);
    if (rc == 0 || rc == kGhostscriptQuit)
        rc = exitRc;
    gs.deleteInstance(instance);
    return rc;
}

// Runs the interpreter in a child process, so that a crash or a hang on a hostile file cannot take the
// program and the user's open documents with it; a child still running at the time limit is killed.
// True when it ended normally.
bool RunGhostscriptIsolated(const Ghostscript& gs, const std::string& pdfPath,
                            const std::string& outputPath) {
    // Everything is made before the fork: the child only calls into the library loaded already.
    // Names go in as separate arguments, and an absolute input path cannot be read as an option.
    std::vector<std::string> args = {"Brevisto",
                                     "-dNOPAUSE",
                                     "-dBATCH",
                                     "-dSAFER",
                                     "-q",
                                     kGhostscriptDevice,
                                     kGhostscriptResolution,
                                     "-sOutputFile=" + EscapeOutputName(outputPath),
                                     pdfPath};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(gTimeLimitSeconds.load());
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int rc = RunGhostscript(gs, argv);
        ::_exit(rc == 0 || rc == kGhostscriptQuit ? 0 : 1);
    }
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            ImageLibMessage("Ghostscript", kMsgError, "stopped after %d seconds", gTimeLimitSeconds.load());
            return false;
        }
        constexpr auto kPoll = std::chrono::milliseconds(10);
        std::this_thread::sleep_for(kPoll);
    }
}

void ReportFailure() {
    platform::ShowMessage(platform::LoadString(kIdsPdfConversionFailed),
                          platform::MB_OK | platform::MB_ICONSTOP);
}

// The absolute form of a path, with "." and ".." folded, as the interpreter and the atomic write need it.
std::string AbsolutePath(const char* path) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return (absolute.empty() ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

} // namespace

void SetPdfConversionUi(PdfConversionUi* ui) {
    gUi.store(ui);
}

std::string TiffPathForPdf(const std::string& pdfPath) {
    const auto slash = pdfPath.rfind('/');
    const auto dot = pdfPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return pdfPath + ".tif";
    return pdfPath.substr(0, dot + 1) + "tif";
}

void SetPdfConversionTimeLimit(int seconds) {
    gTimeLimitSeconds.store(seconds > 0 ? seconds : kPdfConversionTimeLimitSeconds);
}

int CountTiffPages(const char* path) {
    int pages = 0;
    return CountImageFilePages(path, &pages) == kImageOk ? pages : 0;
}

bool ConvertPdfToTiff(const char* pdfPath, const char* tiffPath) {
    if (!pdfPath || !*pdfPath || !tiffPath || !*tiffPath)
        return false;
    PdfConversionUi* ui = gUi.load();
    if (FileExists(tiffPath)) {
        int choice = kPdfConvertAgain; // the dialog's preset
        // The image dialogs ask; without them (no window) the preset stands.
        if (ui && !ui->AskExistingTiff(tiffPath, &choice))
            return false;
        if (choice == kPdfUseExisting)
            return true;
        // Converting again: the earlier file is replaced only by a complete new one.
    }
    const std::string pdf = AbsolutePath(pdfPath);
    const std::string target = AbsolutePath(tiffPath);
    if (ui)
        ui->ShowProgress(pdfPath, tiffPath);

    bool ok = false;
    std::string temp;
    const int fd = platform::AtomicFile::CreateTemp(target, &temp);
    if (fd >= 0) {
        ::close(fd);
        const Ghostscript* gs = LoadGhostscript();
        bool ran = false;
        if (gs) {
            std::lock_guard lock(gConversion);
            ran = RunGhostscriptIsolated(*gs, pdf, temp);
        }
        // A damaged PDF can end normally and write nothing: only a TIFF whose pages all load counts. A page
        // larger than a page image may be (a PDF page of 200 inches) is refused here, not at every load.
        ok = ran && CheckTiffPagesLoadable(temp.c_str()) > 0;
        if (ok)
            ok = platform::AtomicFile::CommitTemp(temp, target, ::open(temp.c_str(), O_RDONLY));
        else
            ::unlink(temp.c_str());
    }
    if (ui)
        ui->CloseProgress();
    if (!ok)
        ReportFailure();
    return ok;
}

} // namespace images
