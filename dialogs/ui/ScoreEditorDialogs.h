/*
 * Implements the editor's dialog interface with real windows, so that editing code can ask for
 * values without knowing the dialog classes. Values travel by reference in both directions, and
 * the result tells the caller whether to go on with them.
 */
#pragma once
// The editor's dialogs (tempo, expression, endings, guitar chords, properties) as the program runs them,
// installed at start.
#include "editing/EditorDialogs.h"

class QWidget;

class CScoreEditorDialogs : public IScoreEditorDialogs {
public:
    explicit CScoreEditorDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    bool EditTempo(CTempoValues& values) override;
    bool EditExpression(std::string& text) override;
    bool EditEndingMask(int& mask) override;
    bool EditGuitarChord(CGuitarChordChunk& chord) override;
    bool EditValueProperties(CValueProperties& values) override;
    bool EditNoteProperties(CNoteProperties& values) override;
    bool EditArpeggio(CArpeggioProperties& values) override;
    bool EditTrill(CTrillProperties& values) override;
    bool EditBarline(CBarlineProperties& values) override;
    bool EditKeySignature(CKeySignatureProperties& values) override;
    bool EditTimeSignature(CTimeSignatureProperties& values) override;
    bool EditStaff(CStaffProperties& values) override;
    bool EditTuplet(CTupletProperties& values) override;
    // Returns the result of the text styles command, not a yes or no.
    int ChooseTextStyle(CScore& score, COperationRecorder& recorder, int style, bool lyric) override;
    bool AskEmptyPages(CEmptyPagesValues& values) override;
    // Returns kOK, kApply or kCancel of CPageSetupValues; the values are written for the first
    // two.
    int AskPageSetup(CPageSetupValues& values) override;
    bool AskFormatScore(CFormatScoreValues& values) override;
    bool EditScoreHeader(CScoreHeaderValues& values) override;
    bool AskUnifyScore(CUnifyScoreValues& values) override;

private:
    // Not owned, and it may be null. A widget given here must outlive the calls, since each dialog
    // is opened on it.
    QWidget* parent_;
};

// Installs the program's editor dialogs (once, at start).
void InstallScoreEditorDialogs();
