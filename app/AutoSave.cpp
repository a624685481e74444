#include "app/AutoSave.h"

#include "app/Brevisto4Doc.h"
#include "app/RequestFlags.h"
#include "app/SingleInstance.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/WholeFile.h"
#include "score/ZazLoader.h"
#include "services/ProgramPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {

namespace {

constexpr unsigned kIdsEndedAbnormally = 36; // "%1 ended abnormally.\nWould you like to retrieve ..."
constexpr unsigned kIdsFolderRefused = 7400;
constexpr unsigned kIdsFileSetAside = 7401;
constexpr const char* kProgramTitle = "Brevisto";
constexpr const char* kOwnFolder = "brevisto";
constexpr const char* kAutosaveFolder = "Autosave";
constexpr const char* kSetAsideFolder = "Set aside";
// Owner-only rights of every folder made here.
constexpr mode_t kPrivateMode = 0700;

std::string gRetrievedPath;
bool gRetrievedOpened = false;

// An XDG base folder: the variable when it holds an absolute path, else the given folder under the home.
std::string XdgBase(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + underHome;
    return {};
}

// Makes every missing folder of `path` with owner-only rights; true when it is a folder afterwards.
bool MakeFolders(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), kPrivateMode) == 0 || errno == EEXIST;
}

// Makes `path` (owner-only) when missing; true when it may be used.
bool PrivateSubfolder(const std::string& path) {
    if (::mkdir(path.c_str(), kPrivateMode) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

// True when the file holds a ZAZ header of a version this program reads itself.
bool IsReadableZazFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (platform::ReadWholeFile(path, kZazMaxFileBytes, bytes) != platform::ReadResult::ok ||
        bytes.size() < 6)
        return false;
    const uint32_t magic =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    const uint16_t version = uint16_t(bytes[4] << 8 | bytes[5]);
    return ClassifyZazHeader(magic, version) == ZazVersionClass::Current;
}

// Moves a file the recovery cannot use out of the way, keeping it for the user; the new path, or empty when
// it could not be moved (it is deleted then, so that it is not offered at every start).
std::string SetAside(const std::string& folder, const std::string& name) {
    const std::string aside = folder + kSetAsideFolder;
    const std::string from = folder + name;
    if (PrivateSubfolder(aside)) {
        for (int n = 0; n < 1000; ++n) {
            std::string to = aside + "/" + name + (n ? "." + std::to_string(n) : std::string());
            struct stat st;
            if (::lstat(to.c_str(), &st) == 0)
                continue;
            if (::rename(from.c_str(), to.c_str()) == 0)
                return to;
            break;
        }
    }
    ::unlink(from.c_str());
    return {};
}

void ReportSetAside(const std::string& name, const std::string& where) {
    platform::ShowMessage(platform::FormatString(kIdsFileSetAside, {name, where.empty() ? "-" : where}),
                          platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

int ReadCount(uint32_t id) {
    // A count below 1 (typed into the profile by hand) saves at every step rather than stopping anything.
    return std::max(1, prefs::GetPrefInt(GetProgramOwner(), id));
}

} // namespace

namespace {

// The folder, made when `create` is set; empty when it is missing or may not be used.
std::string AutosaveFolder(bool create, std::string* refused) {
    if (refused)
        refused->clear();
    std::string base = XdgBase("XDG_STATE_HOME", "/.local/state");
    if (base.empty())
        base = XdgBase("XDG_CACHE_HOME", "/.cache");
    if (base.empty() || (create && !MakeFolders(base)))
        return {};
    std::string path = base;
    for (const char* level : {kOwnFolder, kAutosaveFolder}) {
        path += "/";
        path += level;
        if (!(create ? PrivateSubfolder(path) : IsPrivateFolder(path))) {
            struct stat st;
            if (refused && ::lstat(path.c_str(), &st) == 0)
                *refused = path;
            return {};
        }
    }
    return path + "/";
}

} // namespace

std::string FindAutosaveFolder(std::string* refused) {
    return AutosaveFolder(true, refused);
}

CAutoSave::CAutoSave(CBrevisto4Doc* document) : document_(document) {
    IPropertiesOwner* owner = GetProgramOwner();
    int last = prefs::GetSettingInt(owner, ProgSetting::kLastRecoverFile);
    // A value outside the range (a profile edited by hand) starts the numbers again from 0.
    recoverNumber_ = last >= 0 && last < kRecoverNumbers ? (last + 1) % kRecoverNumbers : 0;
    if (owner)
        owner->SetSettingInt(ProgSetting::kLastRecoverFile, recoverNumber_);
    char name[32];
    std::snprintf(name, sizeof name, "recover%04d.zaz", recoverNumber_);
    fileName_ = name;
}

CAutoSave::~CAutoSave() {
    if (!keep_)
        DeleteRecoverFile();
}

std::string CAutoSave::GetFolder() {
    return FindAutosaveFolder(nullptr);
}

std::string CAutoSave::GetRecoverFilePath() const {
    const std::string folder = GetFolder();
    return folder.empty() ? std::string() : folder + fileName_;
}

std::string CAutoSave::GetSearchPattern() {
    const std::string folder = GetFolder();
    return folder.empty() ? std::string() : folder + "*";
}

void CAutoSave::OnOperation() {
    actionCount_ = (actionCount_ + 1) % ReadCount(ProgPref::kAutosaveActions);
    const int rule = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kAutosaveRule);
    if (actionCount_ == 0 && (rule == 1 || rule == 2))
        Save();
}

void CAutoSave::OnTimerTick() {
    minuteCount_ = (minuteCount_ + 1) % ReadCount(ProgPref::kAutosaveMinutes);
    const int rule = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kAutosaveRule);
    if (minuteCount_ == 0 && (rule == 0 || rule == 2))
        Save();
}

void CAutoSave::Save() {
    const std::string path = GetRecoverFilePath();
    if (document_ && !path.empty())
        document_->WriteZAZFile(path);
}

void CAutoSave::SaveForNextStart() {
    Save();
    keep_ = true;
}

void CAutoSave::DeleteRecoverFile() {
    // Looked up without making anything: a document that never saved has nothing to delete.
    const std::string folder = AutosaveFolder(false, nullptr);
    if (!folder.empty())
        ::unlink((folder + fileName_).c_str());
}

const std::string& GetRetrievedFilePath() {
    return gRetrievedPath;
}
void SetRetrievedFilePath(const std::string& path) {
    gRetrievedPath = path;
}
void SetRetrievedFileOpened(bool opened) {
    gRetrievedOpened = opened;
}

void RecoverAutosavedFiles(const std::function<void()>& newScoreDocument) {
    std::string refused;
    const std::string folder = FindAutosaveFolder(&refused);
    if (folder.empty()) {
        if (!refused.empty())
            platform::ShowMessage(platform::FormatString(kIdsFolderRefused, {refused}),
                                  platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    // The names first, so that what the recovery adds or moves does not disturb the listing.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        // Only this user's own regular ZAZ files are offered; anything else is never opened.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !IsReadableZazFile(path)) {
            ReportSetAside(name, SetAside(folder, name));
            continue;
        }
        SetRetrievedFilePath(path);
        SetRetrievedFileOpened(false);
        const std::string text = platform::FormatString(kIdsEndedAbnormally, {kProgramTitle});
        bool failed = false;
        if (platform::ShowMessage(text, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES) {
            AddRequest(REQ_RETRIEVED_FILE);
            if (newScoreDocument)
                newScoreDocument();
            // The new-document entry clears the request; a missing template must not leave it set.
            ClearRequest(REQ_RETRIEVED_FILE);
            failed = !gRetrievedOpened;
        }
        if (failed)
            ReportSetAside(name, SetAside(folder, name)); // the loader has said why
        else
            ::unlink(path.c_str());
    }
    SetRetrievedFilePath({});
}

} // namespace app
