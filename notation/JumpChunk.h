#pragma once
// A navigation mark hung on a barline: segno, coda, "To Coda", Fine, the D.C. and D.S. instructions and
// the repeat-last-measure sign. It sits at a horizontal offset from its barline and at a height word; the
// barline owns it.
#include "notation/Chunk.h"

#include <memory>

class CBarlineChunk;
class CHitRectPool;

class CJumpChunk : public CChunk {
public:
    enum Kind : int {
        kDaCapoAlCoda = 1,
        kDalSegnoAlCoda = 2,
        kDaCapoAlFine = 3,
        kDaCapoAlSegno = 4,
        kFine = 5,
        kSegno = 6,
        kDalSegnoAlFine = 7,
        kCoda = 8,
        kToCoda = 9,
        kRepeatLastMeasure = 10,
        kDaCapo = 11,
        kDalSegno = 12,
    };
    static constexpr int32_t kDefaultHeight = 0x8800E00;
    static constexpr int kDefaultPaletteId = 16467;

    CJumpChunk(int32_t id, int kind);
    explicit CJumpChunk(int32_t id) : CJumpChunk(id, kSegno) {}
    ~CJumpChunk() override;

    int GetKind() const { return kind_; }
    void SetKind(int kind) { kind_ = kind; }
    int32_t GetHeight() const { return height_; }
    void SetHeight(int32_t height) { height_ = height; }
    int32_t GetOffset() const { return offset_; }
    void SetOffset(int32_t offset) { offset_ = offset; }
    CBarlineChunk* GetBarline() const { return barline_; }
    // The word the drawing writes for the text kinds; null for the signs and the kinds drawn otherwise.
    static const char* TextOf(int kind);

    // Hangs the jump on the barline, which owns it from then on (CBarlineChunk::AddJump).
    static CJumpChunk* SetBarline(std::unique_ptr<CJumpChunk> jump, CBarlineChunk* barline);
    // Set by the barline that lists the jump; the barline's TakeJump hands it back.
    void SetBarlineLink(CBarlineChunk* barline) { barline_ = barline; }

    void SetHiddenWithUndo(COperationRecorder& recorder, bool hidden);
    void SetPositionWithUndo(COperationRecorder& recorder, int32_t offset, int32_t height);
    // A copy on the barline with a fresh id; offset and height start from their defaults.
    void PasteOnto(CBarlineChunk* barline, COperationRecorder& recorder) const;
    // Hit area at a barline x with unit u; none for text kinds at a line start and for the signs at a line
    // end.
    void AddHitRect(CHitRectPool* pool, int32_t barlineX, int32_t unit, std::vector<int32_t>& list,
                    bool lineStart, bool lineEnd);
    // Older-file import: the barline id waiting for the link pass.
    void SetPendingBarlineId(int32_t id);

    void Drag(CHandleRecord* handle, int32_t x, int32_t y, COperationRecorder* recorder) override;
    void AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) override;
    bool DeleteWithUndo(COperationRecorder* recorder, CHitRect* rect) override;
    bool MatchesFilter(CHitRect* rect, uint32_t modeWord, int paletteId, uint32_t flags) const override;
    int GetSymbolId(CHitRect* rect) const override;
    void ReadBody(CZazReader& reader) override;
    void ResolveLink(CScoreObject* object) override;
    void WriteZazBody(CZazWriter& writer, bool selectionOnly) const override;

private:
    CBarlineChunk* barline_ = nullptr;
    int kind_ = kSegno;
    int32_t height_ = kDefaultHeight;
    int32_t offset_ = 0;
};
