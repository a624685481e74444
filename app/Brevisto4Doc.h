#pragma once
// The score document, shared by the ZAZ and the MIDI template: the score, the MIDI model built from it,
// the undo history with its recorder and id counter, the document preferences, the statistics of the
// recognition run that made it, and its autosave state. A document without a score is a MIDI document.
// It is the one implementation of IScoreDocument in the program.
#include "app/AutoSave.h"
#include "platform/Document.h"
#include "score/ScoreDocument.h"
#include "services/PropertyStore.h"
#include "undo/OperationHistory.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class CMidiInstrumentSet;
class CMultithreadProgressDlg;
namespace recognition {
struct TRecogSettings;
}
struct CNewScoreRequest;
class CMidi;
struct Midi2ScoreOptions;
class CMidiPart;
class CPart;
class CMidiTrack;
class CRecogList;

namespace app {

// The statistics of the recognition run that made a document: systems, pages, and the largest and
// smallest number of staves per system with their counts and pages.
struct TRecogStatistics {
    std::array<int32_t, 8> fields{0, 0, 0, 0, 0, 2147483647, 0, 0};
};

// What the document asks of the windows above it. The application installs them with its templates; a
// hook left empty does nothing.
struct CScoreDocumentHooks {
    // The application's open-document entry.
    std::function<platform::Document*(const std::string& path)> openDocument;
    // The main frame's "Reset Tools and Palettes" command.
    std::function<void()> resetToolsAndPalettes;
    // Puts the palette bars back where and as the user last left them.
    std::function<void()> restorePaletteLayout;
    // Measures the document's score on the view's device context, without laying it out.
    std::function<void(platform::DocView* view)> measureScoreInView;
    // Tells the main frame what kind of document is active (1 score, 2 MIDI).
    std::function<void(int kind)> setMainFrameDocKind;
    // Asks whether to remove articulations from a MIDI file; the answer is IDYES (remove) or IDNO (leave).
    // The question keeps its answer in the program preferences and stops asking when its box is ticked.
    std::function<int(int defaultButton)> askArticulations;
    // The undo or redo drop-down of the main frame for the document (57643 or 57644).
    std::function<void(unsigned command, platform::Document* document)> showUndoRedoList;
    // The new-score dialog: fills the request and answers true for OK, false for Cancel.
    std::function<bool(CNewScoreRequest& request)> runNewScoreDialog;
    // The recognition dialogs: the job list, or null when the user cancelled them.
    std::function<std::unique_ptr<CRecogList>()> runRecognitionDialogs;
    // Lays the document's score out once with the view's device context.
    std::function<void(platform::DocView* view)> layoutScoreInView;
    // The resolution dialog of a page outside 100 to 1200 dpi (user-interface thread): true with the
    // values the user entered.
    std::function<bool(const std::string& path, int page, int& xDpi, int& yDpi)> askImageResolution;
    // The metronome and recording options; the dialog stores them itself on OK.
    std::function<void()> runMetronomeDialog;
    // The play range over measures first..last, 1-based (from below first: no range set): true for OK,
    // with the range, play-all (true) and the loop flag the user chose.
    std::function<bool(int first, int last, int& from, int& to, bool& all, bool& loop)> runPlayRangeDialog;
    // The application's new-score-document command (57600): a new score document under the request
    // flags set by the caller.
    std::function<void()> newScoreDocument;
    // "MIDI To ZAZ" over the model, starting from `options`: true for OK, with the choices in `options`.
    std::function<bool(const CMidi& model, Midi2ScoreOptions& options)> runMidiToScoreDialog;
    // A new frame with a MIDI view of the kind on the document, showing the part and track; null when
    // there is no view of that kind.
    std::function<platform::DocView*(platform::Document& document, int kind, CMidiPart* part,
                                     CMidiTrack* track)>
        openMidiView;
    // The new MIDI view dialog: the kind to open and the chosen track; false for Cancel.
    std::function<bool(CMidi* model, int& kind, CMidiTrack*& track)> runNewMidiViewDialog;
    // The record-target dialog over the model, in its record form (a second track and a split key are
    // offered) or its plain form: true for OK, with the target, the second track (null unless chosen) and
    // the key.
    std::function<bool(CMidi* model, bool recording, CMidiTrack*& target, CMidiTrack*& second, int& key)>
        runRecordTargetDialog;
    // The application's active view, or null.
    std::function<platform::DocView*()> activeView;
};
void SetScoreDocumentHooks(CScoreDocumentHooks hooks);
const CScoreDocumentHooks& ScoreDocumentHooks();

class CBrevisto4Doc : public platform::Document, public IPropertiesOwner, public IScoreDocument {
public:
    // Save types.
    enum SaveType : int {
        SAVE_ZAZ = 0,
        SAVE_MIDI_0 = 1,
        SAVE_MIDI_1 = 2,
        SAVE_MUSICXML = 3,
        SAVE_NIFF = 4,
        SAVE_FFIN = 5,
        SAVE_NIFF_6A = 6,
        SAVE_NIFF_ALL_OPTIONS = 7,
    };
    // The timer id of the score views' one-minute tick.
    static constexpr int kMinuteTimer = 1;

    CBrevisto4Doc();
    ~CBrevisto4Doc() override;

    // --- IScoreDocument ---------------------------------------------------------------------------------
    CScore* GetScore() override { return score_.get(); }
    CMidi* GetMidi() override { return midi_.get(); }
    COperationRecorder* GetUndoRecorder() override { return recorder_.get(); }
    CIdCounter* GetIdCounter() override { return &idCounter_; }
    void UpdateMidiViews(int32_t hint, CHint* object) override { UpdateMidiViews(nullptr, hint, object); }
    void UpdateViewsWithHint(int32_t hint, CHint* object) override { UpdateAllViews(nullptr, hint, object); }
    bool HasScore() override;
    void SetModifiedFlag(bool modified = true) override { platform::Document::SetModifiedFlag(modified); }
    // A recorded step has made its changes by now: the MIDI model follows them.
    void OnOperation() override;

    bool HasMidi();
    bool IsBusy() const { return busy_; }
    void SetBusy(bool busy) { busy_ = busy; }
    bool IsReady() const { return ready_; }
    bool IsRetrieved() const { return retrieved_; }
    void SetRetrieved(bool retrieved) { retrieved_ = retrieved; }
    bool IsSaveAsRequired() const { return saveAsRequired_; }
    void SetSaveAsRequired(bool required) { saveAsRequired_ = required; }
    bool IsPostRecognitionDone() const { return postRecognitionDone_; }
    void SetPostRecognitionDone(bool done) { postRecognitionDone_ = done; }
    TRecogStatistics& RecogStatistics() { return recogStatistics_; }
    COperationHistory& History() { return history_; }
    CAutoSave& AutoSave() { return autoSave_; }
    CMidiInstrumentSet* GetInstrumentSet() const { return instrumentSet_.get(); }

    // Hands a MIDI update to every MIDI view of the document but the sender, and to the playback console
    // when it shows this document's model.
    void UpdateMidiViews(platform::DocView* sender, int32_t code, CHint* object);
    // A new window of an extra MIDI view kind (0 piano roll, 1 event list, 2 overview, 3 karaoke) on this
    // document, showing the part and track; null when there is no template for that kind.
    platform::DocView* OpenMidiView(int kind, CMidiPart* part, CMidiTrack* track);
    // The view commands: the new-view dialog opened on a kind, and the opening of a kind at once.
    void OnNewMidiView(int kind);
    void OnOpenMidiViewKind(int kind);
    // The palette's rehearsal-mark variant from the document preferences.
    void ApplyPrefsToPalette();
    // Timer ticks passed on by the score views: id 1 counts a minute for autosave.
    void OnTimer(int timerId);

    // --- making and opening -----------------------------------------------------------------------------
    bool OnNewDocument() override;
    bool OnOpenDocument(const std::string& path) override;
    void OnCloseDocument() override;
    // Recognises the pages the recognition dialogs choose into this new document's score and lays it out
    // once for the document's first view; false when the dialogs were cancelled, no page was recognised or
    // the document has no view.
    bool RecognizeToDocument();
    // The work of the recognition run's progress dialog (on its worker thread) with the settings taken
    // when the run began: 1 when pages were merged.
    int RecognitionWork(CMultithreadProgressDlg* dialog, const recognition::TRecogSettings& settings);
    // Makes this new document from one part (all parts when null) of another document.
    bool InitFromPart(CBrevisto4Doc* source, const CPart* sourcePart);
    // The score document's own close question: Yes saves as the document's Save would.
    bool SaveModified() override;
    // The retrieved document carries no path into the recent-file list.
    void SetPathName(const std::string& path, bool addToRecent = true) override;

    // --- saving -----------------------------------------------------------------------------------------
    // Writes the document as `type`; quiet means no question and articulations kept. True when the file
    // was written.
    bool SaveAsType(const std::string& path, int type, bool quiet);
    void OnFileSave();
    void OnFileSaveAs();
    bool OnSaveDocument(const std::string& path) override;
    // The score as ZAZ to `path`, leaving the path name, the modified flag and the recent files alone.
    bool WriteZAZFile(const std::string& path);
    // Saves the score as a ZAZ file, telling the user why when it cannot be saved.
    bool WriteZazReporting(const std::string& path);
    int ExportMidiQuiet(const std::string& path);
    void SaveAsNiff(const std::string& path, int type);
    void SaveAsMusicXml(const std::string& path);

    // --- undo -------------------------------------------------------------------------------------------
    void Undo();
    void Redo();

    // --- playback and recording ---------------------------------------------------------------------------
    // Commands of the transport, the recording options, the MIDI views and the score's playback settings.
    enum PlaybackCommand : unsigned {
        ID_INSTRUMENT_TEMPLATES = 32816,
        ID_DEFAULT_TEMPO = 32889,
        ID_PLAY_PAUSE = 32869,
        ID_PLAY_PAUSE_KEY = 32922,
        ID_PLAY_STOP = 32870,
        ID_PLAY_REWIND = 32871,
        ID_PLAY_RANGE = 32881,
        ID_PLAY_CONSOLE = 32872,
        ID_CONVERT_MIDI_TO_ZAZ = 32890,
        ID_OPEN_OVERVIEW = 33133,
        ID_OPEN_KARAOKE = 33134,
        ID_OPEN_PIANO_ROLL = 33131,
        ID_OPEN_EVENT_LIST = 33132,
        ID_NEW_MIDI_VIEW = 22411,
        ID_RECORD = 22442,
        ID_RECORD_DRUM_KIT = 32883,
        ID_RECORD_NEW_TRACK = 33176,
        ID_STEP_TIME_RECORDING = 22459,
        ID_EXTERNAL_TIMER = 22450,
        ID_SYNCHRO_START = 22451,
        ID_METRONOME = 22453,
        ID_METRONOME_SETTINGS = 22474,
        ID_AUTOMATIC_DRUM_TRACK = 22466,
        ID_SWING = 32794,
    };
    void OnPlayPause();
    // Arms a recording into piano rolls of the tracks the record-target dialog names, or disarms.
    void OnRecord();
    // Arms (or, armed, toggles) a recording of the virtual drum kit into one track's piano roll.
    void OnRecordDrumKit();
    // Arms a recording into a new staff's track at the end of the first part (or, armed, disarms).
    void OnRecordNewTrack();
    // Toggles step-time recording; switched on unarmed, it arms through OnRecord.
    void OnStepTimeRecording();
    void OnPause();
    void OnStop();
    void OnRewind();
    void OnSwing();
    void OnSetPlayRange();
    // "Convert MIDI to ZAZ...": the model is snapped and a new score document converts it.
    void OnConvertMidiToZaz();
    void StopRecording();
    // Snaps the notes of the recorder's target tracks (each once; with `onlyScoreTracks` only those of a
    // score staff) to a grid, with a tolerance of a third of it.
    void SnapRecordedTracks(int32_t mode, int32_t grid, bool onlyScoreTracks);
    bool IsRecordingArmed() const { return recordingTargetView_ != nullptr; }
    bool HasRecordTargetView() override { return IsRecordingArmed(); }
    // The grid a finished recording snaps to: the target view's snap step while that view is open, else
    // a quarter note of the model.
    int32_t RecordingSnapStep() const;
    // The timer library is loaded and MIDI input ports are chosen.
    bool CanRecord() const;

    bool OnCmdMsg(unsigned id, platform::CmdUI* update) override;

private:
    // Puts the ready flag back on every way out of a load, create or save.
    struct ReadyScope {
        explicit ReadyScope(CBrevisto4Doc& doc) : doc(doc), saved(doc.ready_) { doc.ready_ = false; }
        ~ReadyScope() { doc.ready_ = saved; }
        CBrevisto4Doc& doc;
        bool saved;
    };

    void RegisterMidiViewCommands();
    void MakeRecorder();
    void RegisterPlaybackCommands();
    void MakeInstrumentSet();
    // A MIDI model bound to this document and built from the score.
    void MakeMidiForScore();
    int NewScoreFromMidi();
    int NewMidiDocument(bool withMidiInput);
    bool OpenRetrievedFile();
    bool CreateNewScore();

public:
    // Makes this document's score from the new-score dialog's answers; false when its template file
    // could not be read (the loader has said why).
    bool BuildNewScore(CNewScoreRequest& request);

private:
    bool OpenScoreFile(const std::string& path, const std::string& extension);
    bool OpenMidiFile(const std::string& path);
    void ClearRecordingState();
    // Play with a recording armed: the target views come to the top and record into their tracks.
    void StartArmedRecording();
    void AfterHistoryStep();
    bool AskRemoveArticulations();
    // Save As through the file dialog; true when a file was written.
    bool SaveAsChosen();

    bool busy_ = false;
    bool saveAsRequired_ = false;
    bool postRecognitionDone_ = false;
    bool retrieved_ = false;
    bool ready_ = true;
    TRecogStatistics recogStatistics_;
    CRecogList* recogJob_ = nullptr; // not owned
    std::unique_ptr<CScore> score_;
    std::unique_ptr<CMidi> midi_;
    std::unique_ptr<CMidiInstrumentSet> instrumentSet_;
    COperationHistory history_;
    CIdCounter idCounter_{0};
    std::unique_ptr<COperationRecorder> recorder_;
    // The recording state of MIDI input (views not owned).
    platform::DocView* recordingTargetView_ = nullptr;
    platform::DocView* secondRecordingView_ = nullptr;
    int recordingParameter_ = 0;
    bool drumKitRecording_ = false;
    bool stepTimeRecording_ = false;
    bool newTrackRecording_ = false;
    CAutoSave autoSave_;
    // Save, Save As, Undo and Redo, ahead of the framework's own handlers.
    struct OwnCommands : platform::CommandTarget {
        using platform::CommandTarget::OnCommand;
        using platform::CommandTarget::OnUpdate;
    };
    OwnCommands commands_;
};

} // namespace app
