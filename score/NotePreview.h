#pragma once
// Sounding a note while it is edited. The score cannot reach the playback, which lives layers above it,
// so the playback installs one sink here and the notation objects hand it the MIDI note to sound.
class CMidiSyncObject;

class INotePreviewSink {
public:
    virtual ~INotePreviewSink() = default;
    // Sounds the key of a MIDI note (the MIDI partner of a notehead) for half the note's length.
    virtual void PreviewMidiNote(CMidiSyncObject* note) = 0;
};

// Null removes the sink; without one nothing sounds.
void SetNotePreviewSink(INotePreviewSink* sink);
INotePreviewSink* GetNotePreviewSink();
