#pragma once
// The program-wide clipboard of copied measures. It keeps no reference into the score it copied from: the
// copied part is a private copy, written through the ZAZ writer into memory and read back into a private
// score, so it outlives its source and pastes into any score. A paste hands that part to the model's own
// paste operations with the association map (this object), so that spanning objects find their new ends,
// and afterwards keeps only the instrument templates and text styles the pasted music uses.
#include "notation/Chunk.h"
#include "score/PartCopy.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class CMeasure;
class COperationRecorder;
class CPart;
class CScore;
class CStandaloneScoreDocument;
class CSystemManager;

// What a paste does, handed by address to the model's paste operations. Its option bytes are the copy
// options of the part copy: 0 before, 1 insert, 2 reserved, 3 at barline, 4 and 5 a word, 6 replace.
struct CPasteOptions : public CPartCopyOptions {
    static constexpr int kBefore = 0;
    static constexpr int kInsert = 1;
    static constexpr int kReserved = 2;
    static constexpr int kAtBarline = 3;
    static constexpr int kWordLow = 4;
    static constexpr int kWordHigh = 5;
    static constexpr int kReplace = 6;

    CPasteOptions() { option[kBefore] = true; }

    bool Before() const { return option[kBefore]; }
    bool Insert() const { return option[kInsert]; }
    bool AtBarline() const { return option[kAtBarline]; }
    bool Replace() const { return option[kReplace]; }
    void SetBefore(bool on) { option[kBefore] = on; }
    void SetInsert(bool on) { option[kInsert] = on; }
    void SetReplace(bool on) { option[kReplace] = on; }

    // The scratch maps of the current paste: the text-style associations filled while the styles are
    // merged, and the target styles the pasted objects reference.
    std::map<int32_t, int32_t>* textStyleAssociations = nullptr;
    std::set<int32_t>* referencedTextStyles = nullptr;
    // Per target template index: set when a pasted staff plays that template.
    std::array<int32_t, kTemplates> usedFlags{};
};

class CMeasureClipboard : public CPasteAssociationsMap {
public:
    // "Paste": the caption of every paste.
    static constexpr uint32_t kCaptionPaste = 44093;

    // Asks the user for the paste options (the options dialog); false when cancelled. Installed by the
    // user interface; without one, pastes run with the options as they stand.
    using OptionsDialog = std::function<bool(CMeasureClipboard& clipboard)>;
    static void SetOptionsDialog(OptionsDialog dialog);

    // Empty: nothing copied; options before, merge, the dialog shown before each paste.
    CMeasureClipboard();
    ~CMeasureClipboard() override;
    CMeasureClipboard(const CMeasureClipboard&) = delete;
    CMeasureClipboard& operator=(const CMeasureClipboard&) = delete;

    // The application's clipboard (it registers the one it owns); until one is registered, one that lives
    // until exit. Registering null goes back to that one.
    static CMeasureClipboard& Get();
    static void Register(CMeasureClipboard* clipboard);

    // Deletes the copied part, the private score and the private document: nothing to paste.
    void Clear();
    bool IsEmpty() const { return copiedPart_ == nullptr; }
    CPart* GetCopiedPart() const { return copiedPart_; }
    CScore* GetPrivateScore() const { return privateScore_; }

    // Copies the part's selected music (the part saved its selection). `trimSystems` drops leading and
    // trailing systems without content, `dropEmptyStaves` every staff without content. False when nothing
    // was left to copy (the clipboard is then empty).
    bool CopyMeasures(CPart* part, bool trimSystems, bool dropEmptyStaves);
    // The same copy, keeping only the staff at `staffIndex`.
    bool CopyStaff(CPart* part, bool trimSystems, int staffIndex);

    // Pastes the copied systems at the barline before system (measure column) `systemIndex` of the target
    // part, in one step "Paste". With `replace` the target bars are replaced whatever the stored choice.
    void PasteAtBarline(CSystemManager* target, int systemIndex, COperationRecorder& recorder, bool replace);
    // Pastes so that the first content of the copy lands at `position` of `measure` (0x8000 the whole
    // measure); one step "Paste". False when nothing was copied.
    bool PasteAtPosition(CMeasure* measure, int32_t position, COperationRecorder& recorder, bool replace);

    // The target keeps its first n templates (styles) and those of n..m-1 that pasted music uses.
    void CompactInstrumentTemplates(CScore& target, COperationRecorder& recorder,
                                    const std::array<int32_t, CPartCopyOptions::kTemplates>& usedFlags, int n,
                                    int m);
    void CompactTextStyles(CScore& target, COperationRecorder& recorder, const std::set<int32_t>& referenced,
                           int n, int m);

    // --- options -------------------------------------------------------------------------------------
    bool GetShowDialog() const { return showDialog_; }
    void SetShowDialog(bool show) { showDialog_ = show; }
    CPasteOptions& Options() { return options_; }
    const CPasteOptions& Options() const { return options_; }

private:
    // The deep copy through memory into the private score; false when it could not be read back.
    bool ReadCopy(CPart* part);
    // Trims the fresh copy and gives it fresh ids; `keepStaff` < 0 drops empty staves instead.
    bool FinishCopy(bool trimSystems, bool dropEmptyStaves, int keepStaff);
    // Merges the private score's text styles into the target's (counts before and after).
    void MergeScoreTables(CScore& target, COperationRecorder& recorder, int& before, int& after);
    // Runs the options dialog when it is due; false when the user cancelled.
    bool AskOptions();

    bool showDialog_ = true;
    CPasteOptions options_;
    std::unique_ptr<CStandaloneScoreDocument> privateDocument_;
    // The private document's score.
    CScore* privateScore_ = nullptr;
    // Owned by the private score's part list.
    CPart* copiedPart_ = nullptr;
};
