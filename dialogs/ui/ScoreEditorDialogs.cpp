#include "dialogs/ui/ScoreEditorDialogs.h"

#include "dialogs/ui/ExpressionDlg.h"
#include "dialogs/ui/GuitarChordDlgs.h"
#include "dialogs/ui/PropertyDlgs.h"
#include "dialogs/ui/SmallScoreDlgs.h"
#include "dialogs/ui/TempoDlg.h"
#include "platform/UiService.h"

bool CScoreEditorDialogs::EditTempo(CTempoValues& values) {
    CTempoDlg dialog(parent_);
    dialog.beatCode = values.beatCode;
    dialog.beatDots = values.beatDots;
    dialog.tempo = values.tempo;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    values = {dialog.beatCode, dialog.beatDots, dialog.tempo};
    return true;
}

bool CScoreEditorDialogs::EditExpression(std::string& text) {
    CExpressionDlg dialog(parent_);
    dialog.expressionText = text;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    text = dialog.expressionText;
    return true;
}

bool CScoreEditorDialogs::EditEndingMask(int& mask) {
    CAltEndRepDlg dialog(parent_);
    dialog.endingMask = mask;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    mask = dialog.endingMask;
    return true;
}

bool CScoreEditorDialogs::EditGuitarChord(CGuitarChordChunk& chord) {
    CGuchMainDlg dialog(-1, parent_);
    dialog.chord.CopyChordData(chord);
    const bool ok = dialog.Run() == platform::IDOK;
    chord.CopyChordData(dialog.chord);
    return ok;
}

namespace {
// Runs a property dialog on a copy of the values; they change only on OK.
template <class Dialog, class Values> bool RunProperties(QWidget* parent, Values& values) {
    Dialog dialog(parent);
    dialog.values = values;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    values = dialog.values;
    return true;
}
} // namespace

bool CScoreEditorDialogs::EditValueProperties(CValueProperties& values) {
    return RunProperties<CDynaChunkPropDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditNoteProperties(CNoteProperties& values) {
    return RunProperties<CStemPropDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditArpeggio(CArpeggioProperties& values) {
    return RunProperties<CArpeggioPropDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditTrill(CTrillProperties& values) {
    return RunProperties<CTrillPropDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditBarline(CBarlineProperties& values) {
    return RunProperties<CBarlinePropertiesDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditKeySignature(CKeySignatureProperties& values) {
    return RunProperties<CKeySignaturePropertiesDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditTimeSignature(CTimeSignatureProperties& values) {
    return RunProperties<CTimeSignaturePropertiesDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditStaff(CStaffProperties& values) {
    return RunProperties<CStaffPropDlg>(parent_, values);
}

bool CScoreEditorDialogs::EditTuplet(CTupletProperties& values) {
    return RunProperties<CTupletPropertiesDlg>(parent_, values);
}

void InstallScoreEditorDialogs() {
    static CScoreEditorDialogs dialogs;
    SetScoreEditorDialogs(&dialogs);
}
