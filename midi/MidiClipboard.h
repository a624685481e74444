#pragma once
// The program's one MIDI clipboard: the marked events of one MIDI part copied into a small MIDI model of its
// own, with copies of the instruments they play through, so that the content outlives the document it came
// from. Deleting and pasting are undo steps of the destination document's recorder.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CMidi;
class CMidiInstrument;
class CMidiInstrumentSet;
class CMidiMeasure;
class CMidiPart;
class CMidiTrack;
class COperationRecorder;
class IScoreDocument;

class CMidiClipboard {
public:
    // How a paste meets what the destination holds.
    enum PasteMode : int32_t { kMix = 0, kReplace = 1, kInsert = 2 };

    CMidiClipboard();
    ~CMidiClipboard();
    CMidiClipboard(const CMidiClipboard&) = delete;
    CMidiClipboard& operator=(const CMidiClipboard&) = delete;

    // The application's clipboard; null before the application registers one.
    static CMidiClipboard* Get();
    static void Register(CMidiClipboard* clipboard);

    bool CanPaste() const;
    // Replaces the content with the marked events of the part; false (the old content stays) when none is
    // marked.
    bool Copy(CMidiPart& part);
    // Deletes the marked events of the part in one step "Cut"; program changes and the end of track stay.
    bool DeleteSelection(CMidiPart& part);
    bool Cut(CMidiPart& part);
    // Places the content `count` times from the tick `position`, into the tracks from `firstTrack` on (all
    // into that one with `oneTrack`), in one step "Paste". False, with nothing changed, without content,
    // for a count below 1, a position before 0, a paste reaching past the model's timeline, or a mode it
    // does not know.
    bool Paste(CMidiPart& part, int32_t count, int32_t position, int32_t firstTrack, int32_t mode,
               bool oneTrack, bool newTracks);

    int32_t GetFirstTrack() const { return firstTrack; }
    int32_t GetStart() const { return start; }
    int32_t GetLength() const { return length; }
    CMidi* GetModel() const { return model.get(); }
    // The destination measures the last delete or paste changed, in column order: the measures of a linked
    // part whose score measures the caller writes again.
    const std::vector<CMidiMeasure*>& GetTouchedMeasures() const { return touchedMeasures; }

private:
    bool CopyMarkedRange(CMidiPart& source, CMidiPart& copy);
    void ComputeRange();
    bool MapTracks(CMidiPart& part, int32_t first, bool oneTrack, bool newTracks);
    void MapInstruments(CMidi& destination);
    // The destination staff's instrument for the clipboard instrument's voice, through the first track that
    // plays it; null when that track has no staff or the instrument no voice.
    CMidiInstrument* StaffInstrumentFor(const CMidiInstrument& source, CMidi& destination) const;
    void ClearRange(CMidiTrack& track, int32_t from, int32_t span);
    // Moves everything from `from` on later by `span`; a note across `from` goes on after the gap.
    void ShiftRange(CMidiTrack& track, int32_t from, int32_t span);
    void PlaceCopy(int32_t at);
    // A part linked to a score part changes its notes through `local`, a recorder without history, in a
    // step of its own: the score is written again from them, and undoing that writing renders them back.
    void OpenNoteRecorder(CMidiPart& part, COperationRecorder& local);
    void CloseNoteRecorders();

    std::unique_ptr<CMidiInstrumentSet> instrumentSet;
    std::unique_ptr<CMidi> model;
    std::map<const CMidiInstrument*, CMidiInstrument*> instrumentMap;
    std::map<const CMidiTrack*, CMidiTrack*> trackMap;
    int32_t firstTrack = 0;
    int32_t start = 0;
    int32_t length = 0;
    COperationRecorder* recorder = nullptr;
    // The recorder of note edits while an operation runs: `recorder`, or the local one of a linked part.
    COperationRecorder* noteRecorder = nullptr;
    std::vector<CMidiMeasure*> touchedMeasures;
};
