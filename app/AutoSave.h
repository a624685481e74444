#pragma once
// Autosave and crash recovery. Every score document rewrites its own numbered recover file after a number
// of minutes, of editing steps, or whichever comes first; closing the document deletes it, so a file left
// in the folder was left by a run that ended abnormally, and the next start offers it back.
//
// The folder is the user's alone: "brevisto/Autosave" under the XDG state home (the cache home when there
// is no state home), created with owner-only rights. A folder that another user owns or can reach is never
// used, because a file put there by someone else would otherwise be offered as the user's own score.
#include <functional>
#include <string>

namespace app {

class CBrevisto4Doc;

class CAutoSave {
public:
    // Recover numbers run from 0 to 9999 and wrap.
    static constexpr int kRecoverNumbers = 10000;

    // Takes the next recover number (and stores it at once, so that the next document gets the following).
    explicit CAutoSave(CBrevisto4Doc* document);
    // Deletes the recover file.
    ~CAutoSave();
    CAutoSave(const CAutoSave&) = delete;
    CAutoSave& operator=(const CAutoSave&) = delete;

    // The folder with a trailing '/', created when missing; empty when there is no private folder to use
    // (autosave and recovery are off then).
    static std::string GetFolder();
    // Folder + file name; empty without a folder.
    std::string GetRecoverFilePath() const;
    // Folder + "*": every entry of the folder.
    static std::string GetSearchPattern();

    // One editing step (the undo history's push, undo and redo).
    void OnOperation();
    // One minute tick of a score view.
    void OnTimerTick();
    // Writes the document as ZAZ to the recover file; a failure is silent.
    void Save();
    // Deletes the recover file; nothing when it was never written.
    void DeleteRecoverFile();
    // Writes the recover file and leaves it for the next start to offer back, even once the document
    // closes (the desktop session ends without leave to ask).
    void SaveForNextStart();

    int GetRecoverNumber() const { return recoverNumber_; }
    const std::string& GetFileName() const { return fileName_; }
    int GetActionCount() const { return actionCount_; }
    int GetMinuteCount() const { return minuteCount_; }

private:
    CBrevisto4Doc* document_;
    int actionCount_ = 0;
    int minuteCount_ = 0;
    int recoverNumber_ = 0;
    std::string fileName_;
    bool keep_ = false;
};

// The autosave folder as GetFolder finds it; when a folder exists there but may not be used, `refused`
// names it.
std::string FindAutosaveFolder(std::string* refused);

// The start-up recovery: offers every file of the autosave folder once and deletes it whatever the answer.
// `newScoreDocument` runs the application's new-score command, which opens the retrieved file while the
// retrieved-file request is set. A file that is not a ZAZ file this program reads, or that fails to load,
// is reported and moved to the folder's "Set aside" sub-folder instead.
void RecoverAutosavedFiles(const std::function<void()>& newScoreDocument);

// The file the recovery is offering; the retrieved document is read from it.
const std::string& GetRetrievedFilePath();
void SetRetrievedFilePath(const std::string& path);
// Set by the document that opened the retrieved file, so the recovery knows the file was read.
void SetRetrievedFileOpened(bool opened);

} // namespace app
