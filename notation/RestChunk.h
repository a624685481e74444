#pragma once
// A rest: a duration that sounds nothing. It stands in a voice slot of a vertical event like a stem, with
// one vertical position of its own instead of noteheads.
#include "notation/DurationChunk.h"

class CRestChunk : public CDurationChunk {
public:
    // The middle line of the own staff.
    static constexpr int32_t kDefaultHeight = 0x88004;
    // The handle that moves the rest up and down.
    static constexpr int32_t kHandleSubKindPitch = 6;

    CRestChunk(int32_t id, int noteValue, int dots);
    CRestChunk(int32_t id) : CRestChunk(id, kNoteValueQuarter, 0) {}

    // A staff-position word: bits 0..15 the step (0x8000 the bottom line), the staff bits above.
    int32_t GetHeight() const { return height_; }
    int GetStep() const { return height_ & 0xFFFF; }
    void SetBasePitch(int32_t height);
    void SetBasePitchWithUndo(COperationRecorder* recorder, int32_t height);

    // Geometry of the rest glyph by note value: width in quarters of a notehead width; the dots' x as a
    // fraction (quarters) of the staff space right of the glyph, and their step.
    int GetGlyphWidth() const;
    int GetDotOffsetQuarters() const;
    int GetDotStep() const;

    // --- protocol --------------------------------------------------------------------------------
    void ReadBody(CZazReader& reader) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;
    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    int GetSymbolId2(CHitRect* rect) const override;
    void ClearMarksRecursive() override { Unhighlight(); }
    int GetAccidentalRoom() const override { return 0; }
    int GetWidth() const override { return GetGlyphWidth() + GetHorizontalShift(); }
    void AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace, CHitRect* eventRect) override;
    bool IsBeamed() const override { return false; }
    bool SetBeam(CBeamData*) override { return false; }
    CBeamData* GetBeam() const override { return nullptr; }
    bool IsFirstOfBeam() const override { return false; }
    CTremoloData* GetTremolo() const override { return nullptr; }
    bool IsFirstOfTremolo() const override { return false; }
    CStemChunk* GetTiedStem(int) const override { return nullptr; }
    void CopyToWithUndo(CVerticalEventChunk* target, int voiceSlot, COperationRecorder* recorder,
                        CPasteAssociationsMap* pasteMap, unsigned flags) override;
    int32_t GetTopY(bool flag) const override;
    int32_t GetBottomY(bool flag) const override;
    int32_t GetTopHeight() const override { return height_; }
    int32_t GetBottomHeight() const override { return height_; }
    void ShiftWithUndo(COperationRecorder* recorder, int steps, int staffChange) override;
    bool IsOnStaffAbove() const override { return (height_ & kStaffBitsMask) == 0x200000; }
    bool IsOnStaffBelow() const override { return (height_ & kStaffBitsMask) == 0x10000; }
    bool IsOnOwnStaff() const override { return (height_ & kStaffBitsMask) == 0x80000; }

private:
    static constexpr int32_t kStaffBitsMask = 0x2F0000;
    int32_t height_ = kDefaultHeight;
};

// A new rest of a note value in a voice slot of an event, with a fresh id from the recorder; the event's
// child with that id, null when the slot was taken.
CRestChunk* CreateRestWithUndo(COperationRecorder* recorder, CVerticalEventChunk* event, int voiceSlot,
                               int noteValue);
