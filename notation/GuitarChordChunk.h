#pragma once
// A guitar chord symbol: a chord name with an optional fret diagram, placed above a staff at a position
// in a measure. The chord itself is the shared 56-byte record; drawing belongs to the drawing layer's
// chord drawer.
#include "notation/GuitarChordData.h"
#include "notation/MeasureChunk.h"
#include "score/ScoreOperations.h"
#include "score/Tags.h"

#include <cstdint>
#include <functional>
#include <string>

class CGuchLibrary;

// Undo-step captions of the chord symbols (string-table ids).
inline constexpr int32_t kCaptionInsertGuitarChord = 44066;
inline constexpr int32_t kCaptionDeleteGuitarChord = 44067;

inline constexpr uint32_t kTagGuitarChord = MakeTag("guch");

class CGuitarChordChunk : public CMeasureSimplePosChunk {
public:
    static constexpr int kSymbolId = 16531;
    static constexpr int32_t kDefaultHeight = 0x8800C00;
    // Files from this version on store the drawing style.
    static constexpr uint16_t kVersionWithStyle = 515;
    // Drawing styles (stored + 1; 0 takes the document's).
    static constexpr int kStyleDiagramAndName = 0;
    static constexpr int kStyleDiagram = 1;
    static constexpr int kStyleName = 2;
    // Diagram sizes a dialog may set, percent.
    static constexpr int32_t kMinDiagramScale = 1;
    static constexpr int32_t kMaxDiagramScale = 100;
    // The chord dialog's modes of FitFromLibrary: when nothing was found, always.
    static constexpr int kFitAskWhenMissing = 1;
    static constexpr int kFitAlwaysAsk = 2;

    // A working copy for dialogs, the clipboard and library searches (id 0), or a chord in the score.
    CGuitarChordChunk();
    explicit CGuitarChordChunk(int32_t id);

    // --- chunk protocol ---------------------------------------------------------------------------
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect*) const override { return kSymbolId; }
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                     std::vector<int32_t>& hitList) override;
    IPropertiesOwner* GetPreferences() const override;
    void PasteWithUndo(CMeasure* measure, COperationRecorder* recorder, CPasteAssociationsMap* map,
                       uint32_t pasteOptions, int32_t positionOffset) override;
    // Steps (256 in the height word) the hit rectangle reaches above the chord and below the height word.
    virtual int GetExtentAbove() const { return 2; }
    virtual int GetExtentBelow() const { return 0; }

    // --- the record -------------------------------------------------------------------------------
    const CGuitarChordData& Chord() const { return chord_; }
    CGuitarChordData& Chord() { return chord_; }
    void SetChordData(const CGuitarChordData& chord) { chord_ = chord; }
    int32_t GetStyle() const { return style_; }
    void SetStyle(int32_t style) { style_ = style; }
    // The record and the style, replaced with undo when a recorder records, else at once.
    void SetChordWithUndo(COperationRecorder* recorder, const CGuitarChordData& chord, int32_t style);
    // The quality goes in its long form; a null text clears its field. True when anything changed.
    bool SetChord(uint8_t root, uint8_t bass, const char* quality, const char* extension1,
                  const char* extension2);
    bool ResetRoot();
    void ClearDiagram();
    void ResetDiagram();
    void SetStringFret(int string, int fret, uint16_t mark);
    void ClearString(int string);
    void SetBarreStart(int string, int fret);
    void SetBarreEnd(int string, int end);
    // Drops every barre that never got its end.
    void FinishBarres();
    // Same string count, and the same frets once both diagrams are moved so that their lowest fretted
    // string stands at fret 1 (the other's move counted from its first fret).
    bool ShapesMatch(const CGuitarChordChunk& other) const;
    // Names the chord after the library's entries with the same shape, preferring the key's accidental;
    // 1 when the walk stopped at a fitting entry, else 0.
    int NameFromLibrary(const CGuchLibrary& library, bool sharpKey, bool flatKey);
    // After a transposition: the library's entry of the chord's name (and diagram when one fits), through
    // the chord dialog when the mode asks; the index taken, or -1 (nothing changed).
    int FitFromLibrary(COperationRecorder* recorder, int mode);
    // The same with a library already loaded (a run over many chords loads it once).
    int FitFromLibrary(COperationRecorder* recorder, int mode, CGuchLibrary& library);
    // Copies, without undo, the measure-chunk data, then count, style, record, owner, flags and scale.
    void CopyChordData(const CGuitarChordChunk& other);

    // --- name and drawing -------------------------------------------------------------------------
    std::string FormatName() const;
    // The drawing style after the document's default: 0 diagram and name, 1 diagram, 2 name.
    int GetDrawStyle() const;
    // Diagram size in percent from the document's size step.
    int GetScale() const;
    static int ScaleOfStep(int step) { return 110 - 5 * step; }

    void SetPropertiesOwner(IPropertiesOwner* owner) { propertiesOwner_ = owner; }
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t mask, uint32_t bits) { flags_ = (flags_ & ~mask) | (bits & mask); }
    int32_t GetDiagramScale() const { return diagramScale_; }
    void SetDiagramScale(int32_t scale);
    int32_t GetCount() const { return count_; }

private:
    int32_t count_ = 6;
    int32_t style_ = 0;
    CGuitarChordData chord_;
    IPropertiesOwner* propertiesOwner_ = nullptr;
    uint32_t flags_ = 0;
    int32_t diagramScale_ = kMaxDiagramScale;
};

// The chord dialog as FitFromLibrary shows it: the library, and the chord whose record the choice goes
// into; true, with the library index, when the user confirmed a chord. The dialogs layer sets it.
using GuitarChordChooser = std::function<bool(CGuchLibrary& library, CGuitarChordChunk& chord, int& index)>;
void SetGuitarChordChooser(GuitarChordChooser chooser);

// The record and the chord's style, changed together.
struct CGuitarChordValues {
    CGuitarChordData chord;
    int32_t style = 0;
    friend bool operator==(const CGuitarChordValues&, const CGuitarChordValues&) = default;
};

class COpGuitarChordChunkChange : public CValueOperation<COpGuitarChordChunkChange, CGuitarChordChunk,
                                                         CGuitarChordValues, CScoreAtomOperation::kChunk1> {
public:
    COpGuitarChordChunkChange() = default;
    COpGuitarChordChunkChange(CGuitarChordChunk* chord, const CGuitarChordData& record, int32_t style);
    void Apply(CGuitarChordChunk& chord, const CGuitarChordValues& values);
};

// Inserting and deleting a bare chord symbol are each other's inverse; the content comes back through the
// change recorded before the deletion.
class COpGuitarChordChunkIns : public CScoreAtomOperation {
public:
    COpGuitarChordChunkIns() = default;
    COpGuitarChordChunkIns(CMeasure* measure, int32_t newId, int32_t position);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t chordId = 0;
    int32_t position = 0;
};

class COpGuitarChordChunkDel : public CScoreAtomOperation {
public:
    COpGuitarChordChunkDel() = default;
    explicit COpGuitarChordChunkDel(CGuitarChordChunk* chord);
    bool Execute() override;
    std::unique_ptr<COperation> CreateInverse() override;

    int32_t position = 0;
};

// A chord symbol inserted under a fresh id at the position; null when it could not be made.
CGuitarChordChunk* CreateGuitarChordWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                             int32_t position);

class CObjectFactory;
void RegisterGuitarChordKind(CObjectFactory& factory);
