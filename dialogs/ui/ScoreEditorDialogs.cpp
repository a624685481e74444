/*
 * Carries values between the editor's value structs and the dialogs that show them. The usual path
 * copies the values into a dialog on the stack, runs it, and copies them back only on IDOK, so a
 * cancelled dialog leaves the caller's data as it was. The guitar chord and the launch choice of
 * the unify dialog are copied back on any result. Page setup has a third outcome, Apply, and the
 * text style command works on the score directly. One static object serves the editor once
 * InstallScoreEditorDialogs has registered it.
 */
#include "dialogs/ui/ScoreEditorDialogs.h"

#include "dialogs/ui/DocumentPageSetupDlg.h"
#include "dialogs/ui/ExpressionDlg.h"
#include "dialogs/ui/GuitarChordDlgs.h"
#include "dialogs/ui/PropertyDlgs.h"
#include "dialogs/ui/SmallScoreDlgs.h"
#include "dialogs/ui/TempoDlg.h"
#include "dialogs/ui/TextStylesDlg.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"

#include <algorithm>
#include <cmath>

bool CScoreEditorDialogs::EditTempo(CTempoValues& values) {
    CTempoDlg dialog(parent_);
    dialog.beatCode = values.beatCode;
    dialog.beatDots = values.beatDots;
    dialog.tempo = values.tempo;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    // Filled by position, so this order must match the members of CTempoValues.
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
    // Copied back before the result is returned, so the caller's chord takes what the dialog holds
    // even when this returns false. A caller that needs the old chord after a cancel must keep its
    // own copy.
    chord.CopyChordData(dialog.chord);
    return ok;
}

namespace {
// Runs a property dialog on a copy of the values; they change only on OK.
template <class Dialog, class Values> bool RunProperties(QWidget* parent, Values& values) {
    // The dialog class must take a parent widget and have a `values` member that can be assigned
    // from and to Values; a mismatched pair does not compile.
    Dialog dialog(parent);
    dialog.values = values;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    values = dialog.values;
    return true;
}
} // namespace

int CScoreEditorDialogs::AskPageSetup(CPageSetupValues& values) {
    CDialogDocumentPageSetup dialog(parent_);
    dialog.Formats() = values.formats;
    // The part count only goes in; it is not read back.
    dialog.SetPartCount(values.partCount);
    dialog.applyToAllParts = values.applyToAllParts;
    dialog.minimizeReformatting = values.minimizeReformatting;
    const int result = dialog.DoModal();
    // OK and Apply both store the values, and the result is passed on so that the caller can tell
    // them apart. Every other result becomes kCancel with the values untouched.
    if (result != CPageSetupValues::kOK && result != CPageSetupValues::kApply)
        return CPageSetupValues::kCancel;
    values.formats = dialog.Formats();
    values.applyToAllParts = dialog.applyToAllParts;
    values.minimizeReformatting = dialog.minimizeReformatting;
    return result;
}

int CScoreEditorDialogs::ChooseTextStyle(CScore& score, COperationRecorder& recorder, int style, bool lyric) {
    // Nothing is copied here: the command gets the score and the recorder themselves, and its
    // result is returned as it is.
    return RunTextStylesCommand(score, recorder, style, lyric, parent_);
}

bool CScoreEditorDialogs::AskEmptyPages(CEmptyPagesValues& values) {
    CAddEmptyPagesDlg dialog(parent_);
    dialog.systemCount = values.systemCount;
    dialog.measuresPerSystem = values.measuresPerSystem;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    // A measure count below 1 is raised to 1, so 0 comes back as 1; the system count is returned
    // as entered.
    values = {dialog.systemCount, std::max(dialog.measuresPerSystem, 1)};
    return true;
}

namespace {
constexpr unsigned kIdsInches = 52000, kIdsCentimetres = 52001;

// A length typed in the dialog's unit back in page units. A length shown and left as it was keeps its
// exact value: the three decimals shown cannot hold every page unit.
int32_t FromUnit(double typed, int32_t shownUnits, bool metric) {
    // The exact comparison of doubles works because the field was filled by the same ToUnit call
    // with the same arguments. Both the old length and `metric` must therefore be the ones used
    // for filling.
    if (typed == CFormatScoreDlg::ToUnit(shownUnits, metric))
        return shownUnits;
    constexpr double kCm = 3600.0, kInch = 9144.0;
    // 2.5 cm gives 2.5 * 3600 = 9000 units and 0.5 inch gives 4572. Rounding matters for small
    // steps: 0.001 cm is 3.6 units and becomes 4, where a plain cast would give 3.
    return static_cast<int32_t>(std::lround(typed * (metric ? kCm : kInch)));
}
} // namespace

bool CScoreEditorDialogs::AskFormatScore(CFormatScoreValues& values) {
    CFormatScoreDlg dialog(parent_);
    const bool metric = values.metric;
    dialog.unitText = platform::LoadString(metric ? kIdsCentimetres : kIdsInches);
    // Only the measure count and the four lengths are filled in. The switches for measures,
    // punctuation, indents and spacing start as the dialog sets them and are just read back.
    dialog.measuresPerSystem = values.measuresPerSystem;
    dialog.firstSystemIndent = CFormatScoreDlg::ToUnit(values.firstSystemIndent, metric);
    dialog.overStaff = CFormatScoreDlg::ToUnit(values.overStaff, metric);
    dialog.belowStaff = CFormatScoreDlg::ToUnit(values.belowStaff, metric);
    dialog.betweenSystems = CFormatScoreDlg::ToUnit(values.betweenSystems, metric);
    if (dialog.DoModal() != platform::IDOK)
        return false;
    values.setMeasuresPerSystem = dialog.setMeasuresPerSystem;
    values.measuresPerSystem = dialog.measuresPerSystem;
    values.applyPunctuation = dialog.applyPunctuation;
    values.setupIndents = dialog.setupIndents;
    // The old length is passed as the one shown and is replaced only after FromUnit has used it.
    // Calling FromUnit a second time on the stored result would compare with the wrong length.
    values.firstSystemIndent = FromUnit(dialog.firstSystemIndent, values.firstSystemIndent, metric);
    values.setupSpacing = dialog.setupSpacing;
    values.overStaff = FromUnit(dialog.overStaff, values.overStaff, metric);
    values.belowStaff = FromUnit(dialog.belowStaff, values.belowStaff, metric);
    values.betweenSystems = FromUnit(dialog.betweenSystems, values.betweenSystems, metric);
    return true;
}

bool CScoreEditorDialogs::AskUnifyScore(CUnifyScoreValues& values) {
    CUnifyScoreDlg dialog(parent_);
    // The dialog asks the opposite question, "do not launch", so the flag is inverted on the way
    // in and again on the way out.
    dialog.doNotLaunchAfterRecognition = !values.launchAfterRecognition;
    const bool ok = dialog.DoModal() == platform::IDOK;
    // Read from the check box itself and stored before the result is tested, so this choice is
    // kept even when the dialog is cancelled. The options below change only on OK.
    values.launchAfterRecognition = !dialog.IsDlgButtonChecked(CUnifyScoreDlg::IDC_NO_LAUNCH);
    if (!ok)
        return false;
    values.options.unifyKeys = dialog.unifyKeySignatures;
    // The choice is a number in the dialog and a flag here: 1 means the first measure, any other
    // number gives false.
    values.options.keysFromFirstMeasure = dialog.keyBasis == 1;
    values.options.unifyTimes = dialog.unifyTimeSignatures;
    values.options.unifyClefs = dialog.unifyClefs;
    values.options.parseClefChanges = dialog.parseForChanges;
    return true;
}

bool CScoreEditorDialogs::EditScoreHeader(CScoreHeaderValues& values) {
    CFirstPageDlg dialog(parent_);
    dialog.showTitle = values.showTitle;
    dialog.title = values.title;
    dialog.showComposer = values.showComposer;
    dialog.composer = values.composer;
    dialog.partName = values.partName;
    dialog.titleFont = values.titleFont;
    dialog.titleColour = values.titleColour;
    dialog.composerFont = values.composerFont;
    dialog.composerColour = values.composerColour;
    if (dialog.DoModal() != platform::IDOK)
        return false;
    // Filled by position, like the tempo values. If the members of CScoreHeaderValues are
    // reordered, neighbours of compatible types would be swapped without a compile error, so
    // change both together.
    values = {dialog.showTitle,   dialog.title,        dialog.showComposer,
              dialog.composer,    dialog.partName,     dialog.titleFont,
              dialog.titleColour, dialog.composerFont, dialog.composerColour};
    return true;
}

// This and the property editors below differ only in the dialog class they name; RunProperties
// does the copying and leaves the values alone unless it returns true.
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

// The object is static because only its address is handed over, so it must live as long as the
// editor may call it. It has no parent widget, so its dialogs open without one. A second call
// registers the same object again.
void InstallScoreEditorDialogs() {
    static CScoreEditorDialogs dialogs;
    SetScoreEditorDialogs(&dialogs);
}
