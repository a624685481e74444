#pragma once
// The dialogs the editor runs while it inserts or edits a mark. They live above the editor, so the editor
// asks for them through this interface, which the program installs at start. Without one installed every
// dialog counts as cancelled and nothing changes.
#include <string>

class CGuitarChordChunk;

// A metronome mark: the note-value code of the beat (3 half, 4 quarter, 5 eighth), its dots and the beats
// per minute.
struct CTempoValues {
    int beatCode = 4;
    int beatDots = 0;
    int tempo = 120;
};

class IScoreEditorDialogs {
public:
    virtual ~IScoreEditorDialogs() = default;
    // Each returns true when the user chose OK; the values are then changed in place.
    virtual bool EditTempo(CTempoValues& values) = 0;
    virtual bool EditExpression(std::string& text) = 0;
    // Bit k stands for ending k + 1 (eight endings).
    virtual bool EditEndingMask(int& mask) = 0;
    // The Guitar Chord dialog on a working chord (record, style and preference owner). The chord holds the
    // dialog's working chord afterwards whatever the answer; it becomes the last chord.
    virtual bool EditGuitarChord(CGuitarChordChunk& chord) {
        (void)chord;
        return false;
    }
};

IScoreEditorDialogs* GetScoreEditorDialogs();
// Not owned; null removes it.
void SetScoreEditorDialogs(IScoreEditorDialogs* dialogs);
