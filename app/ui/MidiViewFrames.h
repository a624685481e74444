#pragma once
// The MIDI views' windows: a new frame with a MIDI view of a kind on an open document, and the hooks
// through which the document and the views ask for one.
namespace platform {
class DocView;
class Document;
class MdiFrame;
} // namespace platform
class CMidiPart;
class CMidiTrack;

namespace app {

struct CScoreDocumentHooks;

// View kinds of the document's extra view commands.
enum MidiViewKind : int {
    MIDI_VIEW_PIANO_ROLL = 0,
    MIDI_VIEW_EVENT_LIST = 1,
    MIDI_VIEW_OVERVIEW = 2,
    MIDI_VIEW_KARAOKE = 3
};

// A new frame in the main frame's area with a view of the kind (piano roll or overview; null for the
// kinds without a view) showing the part, or the track's part, or the model's first part.
platform::DocView* OpenMidiViewFrame(platform::MdiFrame* host, platform::Document& document, int kind,
                                     CMidiPart* part, CMidiTrack* track);

// Fills the document hook and the views' own hooks (activation, opening another view).
void InstallMidiViewHooks(CScoreDocumentHooks& hooks);

} // namespace app
