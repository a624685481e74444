#include "app/Brevisto4Doc.h"
#include "midiviews/MidiView.h"

#include "score/SystemTemplateTable.h"

#include "editing/PaletteSet.h"

#include "app/RequestFlags.h"
#include "interchange/musicxml/MusicXmlExport.h"
#include "interchange/niff/NiffExport.h"
#include "midi/Midi.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileWriter.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiPart.h"
#include "midi/MidiTrack.h"
#include "platform/CommandIds.h"
#include "platform/PathName.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/WholeFile.h"
#include "playback/MidiConsoleNotify.h"
#include "playback/MidiToScore.h"
#include "playback/ScoreToMidi.h"
#include "score/Score.h"
#include "score/SystemTemplateTable.h"
#include "score/ZazLoader.h"
#include "services/DocumentPreferences.h"
#include "services/ProgramPreferences.h"
#include "services/ProgressTracker.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace app {

namespace {

CScoreDocumentHooks gHooks;

// String ids.
constexpr unsigned kIdsInvalidImageAssociations = 77;
constexpr unsigned kIdsMidiToScoreProgress = 259; // "MIDI to Score converting.\nPlease wait..."
constexpr unsigned kIdsUnnamed = 63527;           // "Unnamed.zaz"
constexpr unsigned kIdsNiffParts = 24719;         // "This ZAZ contains %1 score parts. ..."
constexpr unsigned kIdsMusicXmlParts = 24763;     // the same text for MusicXML
constexpr unsigned kIdsNotScoreFile = 7402;       // "%1 is not a Brevisto score file."
constexpr unsigned kIdsNoSuchFile = 7403;         // "%1 cannot be opened: there is no such file."
constexpr unsigned kIdsScoreNotStorable = 7404;   // "%1 was not saved: %2 ..."
constexpr const char* kMidiFileCaption = "MIDI file";
constexpr const char* kNotImplemented = "Not Implemented!";

// Commands of the undo and redo drop-downs.
constexpr unsigned kCmdUndoList = 34110;
constexpr unsigned kCmdRedoList = 34111;

// The extra MIDI view kind that records MIDI input.
constexpr int kPianoRollView = 0;

// MIDI update codes.
constexpr int32_t kMidiHintPositionReset = 12;

// The Save As filters, in filter-index order; index i (1-based) gives the type at i - 1 of the table.
// Types 6 and 7 (NIFF "6a", NIFF with every writer option) are not offered.
constexpr const char* kScoreSaveFilter =
    "Brevisto Score (*.zaz);;MIDI Format 0 (*.mid);;MIDI Format 1 (*.mid);;MusicXML (*.xml);;"
    "NIFF (*.nif);;FFIN for Finale File Format (*.fin)";
constexpr int kScoreSaveTypes[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr const char* kMidiSaveFilter = "MIDI Format 0 (*.mid);;MIDI Format 1 (*.mid)";
constexpr int kMidiSaveTypes[] = {1, 2};

std::string ExtensionOfType(int type) {
    switch (type) {
    case 0:
        return ".zaz";
    case 1:
    case 2:
        return ".mid";
    case 3:
        return ".xml";
    case 5:
        return ".fin";
    default:
        return ".nif";
    }
}

// The text after the last "." of the path, in lower case; the whole path when there is none.
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace

namespace {
// What "Convert MIDI to ZAZ..." hands to the new document it asks for: the model and the settings.
struct MidiToScoreRequest {
    CMidi* source = nullptr;
    Midi2ScoreOptions options;
};
const MidiToScoreRequest* gMidiToScore = nullptr;
const MidiToScoreRequest* PendingMidiToScore() {
    return gMidiToScore;
}
} // namespace

void SetScoreDocumentHooks(CScoreDocumentHooks hooks) {
    gHooks = std::move(hooks);
}
const CScoreDocumentHooks& ScoreDocumentHooks() {
    return gHooks;
}

CBrevisto4Doc::CBrevisto4Doc() : autoSave_(this) {
    history_.SetDocument(this);
    // The document preferences with their defaults, and an empty settings set.
    DefineDocumentPreferences(*this);

    using namespace platform::ids;
    commands_.OnCommand(ID_FILE_SAVE, [this] { OnFileSave(); });
    commands_.OnCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    commands_.OnCommand(ID_EDIT_UNDO, [this] { Undo(); });
    commands_.OnUpdate(ID_EDIT_UNDO, [this](platform::CmdUI& ui) { ui.Enable(history_.CanUndo()); });
    commands_.OnCommand(ID_EDIT_REDO, [this] { Redo(); });
    commands_.OnUpdate(ID_EDIT_REDO, [this](platform::CmdUI& ui) { ui.Enable(history_.CanRedo()); });
    commands_.OnCommand(kCmdUndoList, [this] {
        if (gHooks.showUndoRedoList)
            gHooks.showUndoRedoList(ID_EDIT_UNDO, this);
    });
    commands_.OnUpdate(kCmdUndoList, [this](platform::CmdUI& ui) { ui.Enable(history_.CanUndo()); });
    commands_.OnCommand(kCmdRedoList, [this] {
        if (gHooks.showUndoRedoList)
            gHooks.showUndoRedoList(ID_EDIT_REDO, this);
    });
    commands_.OnUpdate(kCmdRedoList, [this](platform::CmdUI& ui) { ui.Enable(history_.CanRedo()); });
    RegisterPlaybackCommands();
    RegisterMidiViewCommands();
}

void CBrevisto4Doc::RegisterMidiViewCommands() {
    // New View (22411) and the four view kinds (33131 piano roll ... 33134 karaoke).
    constexpr unsigned kCmdNewView = 22411;
    constexpr unsigned kCmdFirstKind = 33131;
    constexpr unsigned kCmdLastKind = 33134;
    auto hasMidi = [this](platform::CmdUI& ui) { ui.Enable(HasMidi()); };
    commands_.OnCommand(kCmdNewView, [this] { OnNewMidiView(2); });
    commands_.OnUpdate(kCmdNewView, hasMidi);
    for (unsigned id = kCmdFirstKind; id <= kCmdLastKind; ++id) {
        commands_.OnCommand(id, [this, id] { OnOpenMidiViewKind(int(id - kCmdFirstKind)); });
        commands_.OnUpdate(id, hasMidi);
    }
}

void CBrevisto4Doc::OnNewMidiView(int kind) {
    CMidiTrack* track = nullptr;
    if (!midi_ || !gHooks.runNewMidiViewDialog || !gHooks.runNewMidiViewDialog(midi_.get(), kind, track))
        return;
    OpenMidiView(kind, nullptr, track);
}

void CBrevisto4Doc::OnOpenMidiViewKind(int kind) {
    if (!midi_)
        return;
    constexpr int kOverview = 2;
    constexpr int kKaraoke = 3;
    if (kind == kKaraoke) {
        OpenMidiView(kind, nullptr, nullptr);
    } else if (kind == kOverview) {
        // One part opens at once; several are chosen from.
        if (midi_->GetPartCount() == 1)
            OpenMidiView(kind, midi_->GetPart(0), nullptr);
        else if (midi_->GetPartCount() > 1)
            OnNewMidiView(kind);
    } else {
        OnNewMidiView(kind);
    }
}

CBrevisto4Doc::~CBrevisto4Doc() {
    // A playback console showing this document's model goes first.
    if (midi_)
        NotifyMidiConsoleClosing(this);
    score_.reset();
    midi_.reset();
    recorder_.reset();
    instrumentSet_.reset();
    // The autosave state goes next (deleting the recover file), then the history.
}

bool CBrevisto4Doc::OnCmdMsg(unsigned id, platform::CmdUI* update) {
    if (commands_.OnCmdMsg(id, update))
        return true;
    return platform::Document::OnCmdMsg(id, update);
}

bool CBrevisto4Doc::HasScore() {
    return score_ && score_->GetDocument() == static_cast<IScoreDocument*>(this);
}

bool CBrevisto4Doc::HasMidi() {
    return midi_ && midi_->GetDocument() == static_cast<IScoreDocument*>(this);
}

void CBrevisto4Doc::UpdateMidiViews(platform::DocView* sender, int32_t code, CHint* object) {
    // A view may close itself on an update (its part went): walk a copy.
    const std::vector<platform::DocView*> views = Views();
    for (platform::DocView* view : views)
        if (view != sender)
            if (auto* midiView = dynamic_cast<CMidiView*>(view))
                midiView->OnMidiUpdate(sender, code, object);
    NotifyMidiConsole(this, code, object);
}

platform::DocView* CBrevisto4Doc::OpenMidiView(int kind, CMidiPart* part, CMidiTrack* track) {
    if (!gHooks.openMidiView || !midi_)
        return nullptr;
    return gHooks.openMidiView(*this, kind, part, track);
}

void CBrevisto4Doc::ApplyPrefsToPalette() {
    CPaletteSet& palette = CPaletteSet::Get();
    palette.SetRehearsalLetters(GetPrefInt(DocPref::kRehearsalMarkStyle) == 1);
    palette.UpdateRehearsalButtons();
    palette.UpdateCursor(false, false);
}

void CBrevisto4Doc::OnTimer(int timerId) {
    if (timerId == kMinuteTimer)
        autoSave_.OnTimerTick();
}

void CBrevisto4Doc::MakeRecorder() {
    if (!recorder_)
        recorder_ = std::make_unique<COperationRecorder>(this, &history_, &idCounter_);
}

void CBrevisto4Doc::MakeInstrumentSet() {
    if (!instrumentSet_)
        instrumentSet_ = std::make_unique<CMidiInstrumentSet>(this);
}

void CBrevisto4Doc::MakeMidiForScore() {
    RegisterScoreToMidi();
    midi_ = std::make_unique<CMidi>();
    midi_->SetOwnInstrumentSet(instrumentSet_.get());
    midi_->SetDocument(this);
    score_->AttachMidi(midi_.get(), true);
}

void CBrevisto4Doc::ClearRecordingState() {
    recordingTargetView_ = nullptr;
    secondRecordingView_ = nullptr;
    recordingParameter_ = 0;
    drumKitRecording_ = stepTimeRecording_ = newTrackRecording_ = false;
}

// --- making ---------------------------------------------------------------------------------------------

bool CBrevisto4Doc::OnNewDocument() {
    ReadyScope ready(*this);
    if (!platform::Document::OnNewDocument())
        return false;
    MakeInstrumentSet();
    MakeRecorder();

    bool made;
    if (TestRequest(REQ_RECOGNIZE)) {
        ClearRequest(REQ_RECOGNIZE);
        saveAsRequired_ = true;
        made = RecognizeToDocument();
        if (made) {
            // Recognised music keeps its own beams and spacing until the user asks otherwise.
            CPaletteSet::Get().SetEditMode(editmode::kAutoBeaming | editmode::kAutoSpacing, 0);
            if (gHooks.resetToolsAndPalettes)
                gHooks.resetToolsAndPalettes();
            if (gHooks.setMainFrameDocKind)
                gHooks.setMainFrameDocKind(1);
        }
    } else if (TestRequest(REQ_MIDI_TO_SCORE)) {
        made = NewScoreFromMidi() != 0;
    } else if (TestRequest(REQ_RETRIEVED_FILE)) {
        made = OpenRetrievedFile();
    } else if (TestRequest(REQ_NEW_MIDI)) {
        made = NewMidiDocument(TestRequest(REQ_MIDI_INPUT)) != 0;
    } else {
        made = CreateNewScore();
    }
    if (!made)
        return false;

    if (HasScore() && !midi_) {
        MakeMidiForScore();
        ClearRecordingState();
    }
    if (gHooks.restorePaletteLayout)
        gHooks.restorePaletteLayout();
    // The frame and its view exist before the document is filled; the view's device context has the
    // mapping the texts are laid out in.
    if (HasScore() && gHooks.measureScoreInView)
        if (platform::DocView* view = FirstView())
            gHooks.measureScoreInView(view);
    return true;
}

int CBrevisto4Doc::NewScoreFromMidi() {
    // The model and settings the command "Convert MIDI to ZAZ..." left for this document.
    const MidiToScoreRequest* request = PendingMidiToScore();
    int result = 0;
    if (request && request->source) {
        auto score = std::make_unique<CScore>();
        score->SetDocument(this);
        score->SetDocumentPreferences(this);
        score_ = std::move(score);
        MakeRecorder();
        CProgressTracker tracker(
            [&](CProgressTracker* progress, void*) {
                progress->SetStatusTextId(kIdsMidiToScoreProgress);
                return ConvertMidiToScore(*request->source, *score_, request->options,
                                          [progress](int64_t done, int64_t total) {
                                              if (total > 0 && done == 1)
                                                  progress->PushRange(int(std::min<int64_t>(total, 1 << 30)));
                                              progress->Advance();
                                              return !progress->IsCancelled();
                                          })
                           ? 1
                           : 0;
            },
            nullptr);
        result = tracker.RunModal();
        if (result)
            for (int pass = 0; pass < 2; ++pass)
                score_->Repaginate(nullptr);
        else
            score_.reset();
    }
    ClearRequest(REQ_MIDI_TO_SCORE);
    return result;
}

void CBrevisto4Doc::OnConvertMidiToZaz() {
    if (!midi_)
        return;
    if (midi_->IsRecording())
        StopRecording();
    MidiToScoreRequest request;
    request.source = midi_.get();
    request.options = CurrentMidi2ScoreOptions();
    if (gHooks.runMidiToScoreDialog && !gHooks.runMidiToScoreDialog(*midi_, request.options))
        return;
    PrepareMidiForScore(*midi_, request.options);
    UpdateAllViews(nullptr);
    gMidiToScore = &request;
    AddRequest(REQ_MIDI_TO_SCORE);
    if (gHooks.newScoreDocument)
        gHooks.newScoreDocument();
    ClearRequest(REQ_MIDI_TO_SCORE);
    gMidiToScore = nullptr;
    // The next conversion starts from the dialog's defaults again.
    ResetMidi2ScoreOptions();
    UpdateAllViews(nullptr);
}

int CBrevisto4Doc::NewMidiDocument(bool withMidiInput) {
    bool made = false;
    if (!midi_) {
        midi_ = std::make_unique<CMidi>();
        midi_->SetOwnInstrumentSet(instrumentSet_.get());
        midi_->SetDocument(this);
        if (CMidiPart* part = midi_->CreatePart(0)) {
            part->InsertTrack(1, std::make_unique<CMidiTrack>(midi_->NewObjectId(), part, false));
            part->AddSystem(true);
            made = true;
        }
    }
    if (withMidiInput && made) {
        CMidiPart* part = midi_->GetPart(0);
        recordingTargetView_ = OpenMidiView(kPianoRollView, part, part ? part->GetTrack(1) : nullptr);
        secondRecordingView_ = nullptr;
        drumKitRecording_ = false;
    }
    // The mini console and the playback console follow the recording state.
    UpdateMidiViews(nullptr, consolecode::kTransport, nullptr);
    ClearRequest(REQ_NEW_MIDI | REQ_MIDI_INPUT);
    return 1;
}

bool CBrevisto4Doc::OpenRetrievedFile() {
    const std::string path = GetRetrievedFilePath();
    platform::Document* opened = gHooks.openDocument && !path.empty() ? gHooks.openDocument(path) : nullptr;
    if (auto* doc = dynamic_cast<CBrevisto4Doc*>(opened)) {
        // Untitled and modified, so that saving asks for a name.
        doc->SetPathName({}, false);
        doc->SetModifiedFlag(true);
        SetRetrievedFileOpened(true);
    }
    ClearRequest(REQ_RETRIEVED_FILE);
    // The empty document made for the request goes; the retrieved one stays.
    return false;
}

bool CBrevisto4Doc::CreateNewScore() {
    CNewScoreRequest request;
    if (!gHooks.runNewScoreDialog || !gHooks.runNewScoreDialog(request))
        return false;
    if (!BuildNewScore(request))
        return false;
    // A new score starts from the document defaults (its text styles are the new score's own) and from
    // no tool, with automatic beaming and spacing on.
    ResetToDefaults();
    CPaletteSet::Get().SetEditMode(editmode::kToolMask | editmode::kAutoBeaming | editmode::kAutoSpacing,
                                   editmode::kAutoBeaming | editmode::kAutoSpacing);
    if (gHooks.resetToolsAndPalettes)
        gHooks.resetToolsAndPalettes();
    if (gHooks.setMainFrameDocKind)
        gHooks.setMainFrameDocKind(1);
    return true;
}

bool CBrevisto4Doc::BuildNewScore(CNewScoreRequest& request) {
    auto score = std::make_unique<CScore>();
    score->SetDocumentPreferences(this);
    score_ = std::move(score);
    MakeRecorder();
    if (!score_->CreateNew(this, request.templates, request.CreationChoice(), request.pageFormat,
                           request.info, request.system, request.formats)) {
        score_.reset();
        return false;
    }
    return true;
}

bool CBrevisto4Doc::InitFromPart(CBrevisto4Doc* source, const CPart* sourcePart) {
    ReadyScope ready(*this);
    if (!source || !source->score_ || !platform::Document::OnNewDocument())
        return false;
    MakeInstrumentSet();
    std::unique_ptr<CScore> clone = source->score_->CloneIntoNewScore(this, sourcePart);
    if (!clone)
        return false;
    // The copy reads as its source does: the source's document preferences come along.
    CZazWriter writer;
    source->WriteZAZBlock(writer);
    CZazReader reader(writer);
    if (writer.Failed() || !ReadZAZBlock(reader))
        return false;
    clone->SetDocumentPreferences(this);
    score_ = std::move(clone);
    // Bars are numbered as this document's preferences say.
    score_->NumberAllMeasures();
    MakeMidiForScore();
    MakeRecorder();
    if (gHooks.restorePaletteLayout)
        gHooks.restorePaletteLayout();
    return true;
}

// --- opening --------------------------------------------------------------------------------------------

bool CBrevisto4Doc::OnOpenDocument(const std::string& path) {
    ReadyScope ready(*this);
    if (!platform::Document::OnOpenDocument(path))
        return false;
    // The file must be there to be opened at all; what is wrong is said before any reader runs.
    platform::ReadResult result;
    const int fd = platform::OpenRegularFile(path, kZazMaxFileBytes, result);
    if (fd < 0) {
        if (result == platform::ReadResult::missing)
            platform::ShowMessage(platform::FormatString(kIdsNoSuchFile, {path}),
                                  platform::MB_OK | platform::MB_ICONSTOP);
        else
            platform::ReportReadProblem(result, path);
        return false;
    }
    ::close(fd);

    // The main frame keeps no "most recent document view": nothing in the program reads it.
    MakeInstrumentSet();
    if (TestRequest(REQ_RETRIEVED_FILE))
        retrieved_ = true;

    std::string ext = LowerExtension(path);
    // A recover file is a ZAZ file whatever its name.
    if (retrieved_)
        ext = "zaz";
    bool opened;
    if (ext == "mid" || ext == "midi" || ext == "rmi")
        opened = OpenMidiFile(path);
    else if (ext == "nif" || ext == "zaz")
        opened = OpenScoreFile(path, ext);
    else
        return false;
    if (!opened)
        return false;

    ClearRecordingState();
    if (gHooks.restorePaletteLayout)
        gHooks.restorePaletteLayout();
    if (!TestRequest(REQ_QUIET_OPEN) && gHooks.resetToolsAndPalettes)
        gHooks.resetToolsAndPalettes();
    return true;
}

bool CBrevisto4Doc::OpenScoreFile(const std::string& path, const std::string& extension) {
    score_ = std::make_unique<CScore>();
    score_->SetDocument(this);
    score_->SetDocumentPreferences(this);
    MakeRecorder();
    if (extension == "nif") {
        // The importer speaks for every refusal; a refused file opens nothing.
        if (!score_->LoadNIFF(this, path))
            return false;
    } else if (CZazReader reader(path); !reader.LoadFileForRecords(kZazFirstCurrentVersion)) {
        return false; // reported
    } else if (!score_->LoadZAZ(this, reader)) {
        // The loader speaks for every failure but a file that is no score file at all.
        if (score_->LastLoadResult() == ZazLoadResult::NotZaz)
            platform::ShowMessage(platform::FormatString(kIdsNotScoreFile, {platform::FileNameOf(path)}),
                                  platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    // A recover file is deleted right after it was read: it is no file to come back to.
    if (!retrieved_)
        if (IPropertiesOwner* owner = GetProgramOwner())
            owner->SetSettingString(ProgSetting::kLastScorePath, path);
    if (!TestRequest(REQ_QUIET_OPEN) && !score_->CheckImageAssociations())
        platform::ShowMessage(platform::LoadString(kIdsInvalidImageAssociations),
                              platform::MB_ICONEXCLAMATION);
    MakeMidiForScore();
    score_->ComputeAllEventTimes();
    midi_->FlushUpdateQueues(false);
    if (gHooks.setMainFrameDocKind)
        gHooks.setMainFrameDocKind(1);
    return true;
}

bool CBrevisto4Doc::OpenMidiFile(const std::string& path) {
    CMidiFileReader reader(path);
    MakeRecorder();
    midi_ = std::make_unique<CMidi>();
    midi_->SetOwnInstrumentSet(instrumentSet_.get());
    midi_->SetDocument(this);
    if (!reader.Read(*midi_)) {
        platform::Ui().MessageBox(reader.GetErrorMessage(), kMidiFileCaption,
                                  platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    // A MIDI file opens with its playback console.
    ToggleMidiConsole(this);
    return true;
}

void CBrevisto4Doc::OnCloseDocument() {
    if (IsClosing())
        return;
    if (midi_) {
        if (midi_->IsRecording())
            StopRecording();
        else
            midi_->StopAndRewind();
        NotifyMidiConsoleClosing(this);
        midi_->SetCursorTick(-1);
        UpdateMidiViews(nullptr, kMidiHintPositionReset, nullptr);
    }
    platform::Document::OnCloseDocument();
}

void CBrevisto4Doc::SetPathName(const std::string& path, bool addToRecent) {
    const std::string title = GetTitle();
    platform::Document::SetPathName(path, addToRecent && !retrieved_);
    // A document that loses its path keeps the name it is shown under.
    if (path.empty())
        SetTitle(title);
}

bool CBrevisto4Doc::SaveModified() {
    if (!IsModified())
        return true;
    const std::string name = GetPathName().empty() ? GetTitle() : platform::FileNameOf(GetPathName());
    const std::string text = platform::FormatString(platform::ids::IDS_ASK_TO_SAVE, {name});
    switch (platform::ShowMessage(text, platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION)) {
    case platform::IDCANCEL:
        return false;
    case platform::IDNO:
        return true;
    default:
        break;
    }
    // Saved as the document's own Save would: a MIDI document as MIDI, a recognised one under a new name.
    // Only a save that succeeded lets the document close.
    if (!HasScore() && !HasMidi())
        return true;
    if (GetPathName().empty() || saveAsRequired_)
        return SaveAsChosen();
    if (HasScore())
        return SaveAsType(GetPathName(), SAVE_ZAZ, false);
    return SaveAsType(GetPathName(), midi_->GetTracksSeparated() != 0 ? SAVE_MIDI_1 : SAVE_MIDI_0, false);
}

// --- saving ---------------------------------------------------------------------------------------------

bool CBrevisto4Doc::AskRemoveArticulations() {
    const bool withArticulations = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kMidiWriteKind) != 0;
    if (!gHooks.askArticulations)
        return !withArticulations;
    return gHooks.askArticulations(withArticulations ? 2 : 1) == platform::IDYES;
}

bool CBrevisto4Doc::SaveAsType(const std::string& path, int type, bool quiet) {
    ReadyScope ready(*this);
    switch (type) {
    case SAVE_ZAZ: {
        if (!HasScore())
            return false;
        if (!WriteZazReporting(path))
            return false;
        SetModifiedFlag(false);
        SetPathName(path, false);
        if (IPropertiesOwner* owner = GetProgramOwner())
            owner->SetSettingString(ProgSetting::kLastScorePath, path);
        if (GetOwner())
            GetOwner()->AddToRecentFileList(path);
        return true;
    }
    case SAVE_MIDI_0:
    case SAVE_MIDI_1: {
        if (!midi_)
            return false;
        const int32_t format = midi_->GetTracksSeparated();
        midi_->SetTracksSeparated(type == SAVE_MIDI_0 ? 0 : 1);
        bool withArticulations = prefs::GetPrefInt(GetProgramOwner(), ProgPref::kMidiWriteKind) != 0;
        if (!score_)
            withArticulations = true;
        else if (prefs::GetPrefBool(GetProgramOwner(), ProgPref::kAskMidiWriteKind) && !quiet)
            withArticulations = !AskRemoveArticulations();
        const bool removeArticulations = !withArticulations && !quiet;
        CMidiFileWriter writer(*midi_);
        // Time kind 1 writes the notes as notated, without what the articulations made of them.
        const bool written = writer.Write(path, removeArticulations ? 1 : 0);
        midi_->SetTracksSeparated(format);
        if (!written) {
            platform::ReportSaveFailure(path);
            return false;
        }
        if (!TestRequest(REQ_QUIET_OPEN) && GetOwner())
            GetOwner()->AddToRecentFileList(path);
        return true;
    }
    case SAVE_MUSICXML:
        SaveAsMusicXml(path);
        return false;
    case SAVE_NIFF:
    case SAVE_FFIN:
    case SAVE_NIFF_6A:
    case SAVE_NIFF_ALL_OPTIONS:
        SaveAsNiff(path, type);
        return false;
    default:
        platform::Ui().MessageBox(kNotImplemented, "", platform::MB_OK);
        return false;
    }
}

void CBrevisto4Doc::OnFileSave() {
    if (GetPathName().empty() || saveAsRequired_) {
        OnFileSaveAs();
    } else if (HasScore()) {
        SaveAsType(GetPathName(), SAVE_ZAZ, false);
    } else if (HasMidi()) {
        SaveAsType(GetPathName(), midi_->GetTracksSeparated() != 0 ? SAVE_MIDI_1 : SAVE_MIDI_0, false);
    }
}

void CBrevisto4Doc::OnFileSaveAs() {
    SaveAsChosen();
}

bool CBrevisto4Doc::SaveAsChosen() {
    const bool ownScore = HasScore();
    std::string proposed = GetPathName();
    if (proposed.empty() && score_ && !score_->GetTitle().empty())
        proposed = score_->GetTitle() + ".zaz";
    if (proposed.empty())
        proposed = platform::LoadString(kIdsUnnamed);
    // Everything from the file name's last "." on goes.
    const size_t slash = proposed.find_last_of('/');
    const size_t dot = proposed.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        proposed.erase(dot);

    platform::FileDialogRequest request;
    request.save = true;
    if (slash != std::string::npos) {
        request.folder = proposed.substr(0, slash);
        request.fileName = proposed.substr(slash + 1);
    } else {
        request.fileName = proposed;
    }
    request.filter = ownScore ? kScoreSaveFilter : kMidiSaveFilter;
    request.filterIndex = 1;
    std::vector<std::string> chosen = platform::Ui().FileDialog(request);
    if (chosen.empty())
        return false;
    int type;
    if (ownScore) {
        const int index = std::clamp(request.filterIndex, 1, int(std::size(kScoreSaveTypes)));
        type = kScoreSaveTypes[index - 1];
    } else {
        const int index = std::clamp(request.filterIndex, 1, int(std::size(kMidiSaveTypes)));
        type = kMidiSaveTypes[index - 1];
    }
    std::string path = chosen.front();
    if (platform::ExtensionOf(path).empty())
        path += ExtensionOfType(type);
    const bool saved = SaveAsType(path, type, false);
    saveAsRequired_ = false;
    return saved;
}

bool CBrevisto4Doc::OnSaveDocument(const std::string& path) {
    // A document without a score of its own writes no ZAZ file (a MIDI document saves as MIDI).
    if (!HasScore())
        return false;
    if (!WriteZazReporting(path))
        return false;
    SetModifiedFlag(false);
    SetPathName(path);
    return true;
}

bool CBrevisto4Doc::WriteZazReporting(const std::string& path) {
    CZazWriter writer(path);
    score_->WriteZAZ(writer, false);
    // A score the format cannot hold is refused before anything is written: a file cut to fit would load
    // as damaged.
    if (writer.Failed()) {
        platform::ShowMessage(
            platform::FormatString(kIdsScoreNotStorable, {platform::FileNameOf(path), writer.Error()}),
            platform::MB_OK | platform::MB_ICONSTOP);
        return false;
    }
    if (!writer.SaveFile()) {
        platform::ReportSaveFailure(path);
        return false;
    }
    return true;
}

bool CBrevisto4Doc::WriteZAZFile(const std::string& path) {
    if (!HasScore())
        return false;
    CZazWriter writer(path);
    score_->WriteZAZ(writer, false);
    return writer.SaveFile();
}

int CBrevisto4Doc::ExportMidiQuiet(const std::string& path) {
    SaveAsType(path, SAVE_MIDI_1, true);
    return 1;
}

void CBrevisto4Doc::SaveAsNiff(const std::string& path, int type) {
    if (!HasScore())
        return;
    score_->Repaginate(nullptr);
    if (type != SAVE_FFIN && score_->GetPartCount() > 1)
        platform::ShowMessage(platform::FormatString(kIdsNiffParts, {std::to_string(score_->GetPartCount())}),
                              platform::MB_OK);
    niff::CZaz_FIN writer;
    int result;
    switch (type) {
    case SAVE_FFIN:
        result = writer.WriteFFIN(*score_, path);
        break;
    case SAVE_NIFF_6A:
        result = writer.WriteParts(*score_, path, false, false, false, false);
        break;
    case SAVE_NIFF_ALL_OPTIONS:
        result = writer.WriteParts(*score_, path, true, true, true, true);
        break;
    default:
        result = writer.WriteParts(*score_, path, true, false, false, false);
        break;
    }
    // A file that could not be written is said; the older file of that name is still there.
    if (result == niff::CZaz_FIN::kWriteFailed)
        platform::ReportSaveFailure(writer.FailedPath(), writer.WriteError());
}

void CBrevisto4Doc::SaveAsMusicXml(const std::string& path) {
    if (!HasScore())
        return;
    if (score_->GetPartCount() > 1)
        platform::ShowMessage(
            platform::FormatString(kIdsMusicXmlParts, {std::to_string(score_->GetPartCount())}),
            platform::MB_OK);
    // The options are taken once, before the worker reads the score; the modal dialog keeps every edit
    // out while it runs.
    const CMusicXmlOptions options = CMusicXmlOptions::FromPreferences(GetProgramOwner());
    std::string failed, reason;
    CProgressTracker tracker(
        [&](CProgressTracker* progress, void*) {
            return ExportScoreAsMusicXml(*score_, path, options, progress, &failed, &reason);
        },
        nullptr);
    tracker.RunModal();
    if (!failed.empty())
        platform::ReportSaveFailure(failed, reason);
}

// --- undo -----------------------------------------------------------------------------------------------

void CBrevisto4Doc::AfterHistoryStep() {
    if (midi_)
        midi_->FlushScoreChanges();
    if (HasScore())
        score_->Repaginate(nullptr);
    SetModifiedFlag(true);
    UpdateAllViews(nullptr, 0);
}

void CBrevisto4Doc::OnOperation() {
    autoSave_.OnOperation();
    if (midi_)
        midi_->FlushScoreChanges();
}

void CBrevisto4Doc::Undo() {
    if (history_.Undo())
        AfterHistoryStep();
}

void CBrevisto4Doc::Redo() {
    if (history_.Redo())
        AfterHistoryStep();
}

} // namespace app
