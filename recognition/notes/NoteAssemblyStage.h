#pragma once
// The note assembly stage, once per page after the noteheads: stems that kept no notes go, a stem carrying
// two voices is split, the rarer of two kinds of flag is dropped, neighbouring stems that claim one head,
// accidental or flag are settled, of a stroke copied into two staves one copy stays, the beams are built
// from the stems' beam ends, and every stem gets its last cleaning and its marks; after the other symbols,
// the stems the beams left are emitted into the page score. It owns no state of its own: it reads and
// writes the stems of the localizer it is handed, its staves' parameters and its beam manager, and finds
// the marks through that localizer's notehead stage. The rules for one stem or a pair of stems live on the
// stem record, beside the page's passes in NoteAssembly.cpp; the emission in NoteEmission.cpp.
namespace recognition {

class CLocalizer;
class CLocStem;
class IPageScoreEmitter;

class CNoteAssemblyStage {
public:
    // `localizer` must outlive the stage.
    explicit CNoteAssemblyStage(CLocalizer& localizer) : localizer_(localizer) {}
    CNoteAssemblyStage(const CNoteAssemblyStage&) = delete;
    CNoteAssemblyStage& operator=(const CNoteAssemblyStage&) = delete;

    // Every pass below in order, the beams assembled before the last cleaning.
    void AssembleNotesAndBeams();

    void RemoveEmptyStems();
    void SplitDoubleStems();
    // Stem `record` after stem `stem`, the beams renumbered; 0 when it cannot be inserted.
    int InsertSplitStem(int stave, int stem, const CLocStem& record);
    // Of two kinds of flag on the page the rarer is dropped.
    void FlagVote();
    void ResolveNeighbouringStems();
    // Of a stroke copied into two neighbouring staves one copy stays; stems of one stave overlapping the
    // stave above are settled.
    void ResolveCopiedStems();
    void FinishStems();
    // Removes a stem from its beams and then from its stave.
    void RemoveStemEverywhere(int stave, int stem);

    // Every valid stem the beam manager has not emitted, stave by stave, into the page score.
    void EmitNotes(IPageScoreEmitter& builder, int cursor);

private:
    CLocalizer& localizer_;
};

} // namespace recognition
