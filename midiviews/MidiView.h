#pragma once
// What every window that shows a document's MIDI model speaks, so that the document, the playback console
// and the dialogs reach "the MIDI view" without knowing its class: the model shown, which of an event's two
// times it shows, the snap grid, and the document's MIDI updates.
#include <cstdint>
#include <functional>

class CHint;
class CMidi;
class CMidiMeasure;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;

namespace platform {
class DocView;
}

// Update codes of the MIDI views beside those of the model (MidiHints.h).
enum : int32_t {
    kMidiHintFull = 0,
    kMidiHintSelection = 10,
    kMidiHintCursor = 12,
    kMidiHintPlayStopped = 13,
    // Measures the views heard of changed, the columns and tracks staying: only those are drawn anew.
    kMidiHintMeasures = 20,
};

class CMidiView {
public:
    // Time kinds: 1 the notated times (and a note's notated duration and velocity), 0 the played ones.
    static constexpr int32_t kPlayedTimes = 0;
    static constexpr int32_t kNotatedTimes = 1;

    virtual ~CMidiView() = default;

    // The model shown; null when the document has none.
    virtual CMidi* GetMidi() const = 0;
    // A full update, as the update code 0.
    virtual void UpdateView() = 0;
    virtual void SetTimeKind(int32_t kind) { timeKind = kind; }
    int32_t GetTimeKind() const { return timeKind; }
    // A MIDI update of the document (code and hint of MidiHints.h and above) from another view.
    virtual void OnMidiUpdate(platform::DocView* sender, int32_t code, CHint* hint) = 0;

    // The model's snap step; 1 without a model.
    int32_t GetSnapStep() const;
    // The grid point nearest the tick, or `alternative` when that is nearer still.
    int32_t SnapTick(int32_t tick, int32_t alternative) const;
    bool IsEventShown(const CMidiTrackEvent& event) const;

    // What the global settings and the measure-column dialog answer: tempo in beats per minute, the time
    // signature, the key (sharps positive) with its mode (0 major, 1 minor); the global settings also the
    // ticks per quarter and the instrument naming scheme.
    struct SettingsChoice {
        int32_t tempo = 120;
        int32_t numerator = 4;
        int32_t denominator = 4;
        int32_t key = 0;
        int32_t mode = 0;
        int32_t resolution = 0;
        int32_t scheme = 0;
    };
    // The dialogs live above the views; the application installs them. True on OK, with the answer in
    // `choice`.
    using GlobalSettingsAsker = std::function<bool(CMidiView& view, CMidiPart& part, SettingsChoice& choice)>;
    using ColumnAsker = std::function<bool(CMidiView& view, CMidiSystem& column, SettingsChoice& choice)>;
    static void SetSettingsAskers(GlobalSettingsAsker global, ColumnAsker column);

    // The global settings of the part's model, applied as one undo step "Change file settings"; the key
    // goes to the track's measure of the first column when the track has one, else to the whole column.
    // True when OK was chosen.
    bool RunGlobalSettingsDialog(CMidiPart* part, CMidiTrack* track);
    // The measure column's signature, key and tempo, one undo step "Change key signature"; the key goes to
    // `measure` when given, else to the whole column. True when OK was chosen.
    bool RunColumnDialog(CMidiSystem* column, CMidiMeasure* measure);

protected:
    // After a settings step: every view of the document shows the model anew.
    virtual void UpdateAllViewsAfterStep() { UpdateView(); }

    int32_t timeKind = kNotatedTimes;
};

// A view that shows one part of the model.
class CMidiPerPartView {
public:
    virtual ~CMidiPerPartView() = default;
    virtual CMidiPart* GetPart() const = 0;
    virtual void SetPart(CMidiPart* part) = 0;
    // The track a recording armed in this view goes into; null for a view of several tracks.
    virtual CMidiTrack* GetRecordTrack() const { return nullptr; }
};

// The grid point of a step nearest the tick: the remainder keeps the sign of the tick, and a remainder of
// exactly half a step rounds down. `alternative` wins when it lies strictly nearer.
int32_t SnapTickToStep(int32_t tick, int32_t step, int32_t alternative);
