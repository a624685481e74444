#pragma once
// The selection of one score editor: the hit rectangles under a rubber band or a click (touched), the
// objects among them that the current tool and mode accept (selected), and the measures they cover. The
// lists only refer: the selection owns none of the rectangles, objects or measures.
#include <cstdint>
#include <memory>
#include <vector>

class CHitRect;
class CMeasure;
class CPaletteSet;
class CScoreEditor;
class CScoreObject;
class CSelectionRect;
class CSystemManager;

class CScoreSelection {
public:
    CScoreSelection() = default;

    void SetRect(CSelectionRect* rect);
    CSelectionRect* GetRect() const { return rect_; }
    bool IsEmpty() const { return touched_.empty() && selected_.empty() && measures_.empty(); }
    void AddTouched(CHitRect* rect) { touched_.push_back(rect); }
    void AddSelected(CScoreObject* object) { selected_.push_back(object); }
    void AddMeasure(CMeasure* measure) { measures_.push_back(measure); }
    void ClearTouched() { touched_.clear(); }
    void ClearSelected() { selected_.clear(); }
    const std::vector<CHitRect*>& Touched() const { return touched_; }
    const std::vector<CScoreObject*>& Selected() const { return selected_; }
    const std::vector<CMeasure*>& Measures() const { return measures_; }

    // The selected list anew: the touched objects the mode and the current tool accept, in order.
    void FilterByTool(const CPaletteSet& palette);
    // Every selected object and every listed measure takes its selected flag.
    void SelectObjects();
    // Marks (or unmarks) each touched object and listed measure and repaints it through the editor.
    void Highlight(CScoreEditor& editor, bool on);
    // The voice all selected objects share; -1 when two differ, -2 when nothing is selected.
    int GetCommonVoice() const;
    // The measure list anew from the selected objects, each measure once.
    void CollectMeasures();
    // The measure list becomes the whole block between its extreme staves and systems, staff by staff.
    void ExpandToBlock(const CSystemManager& manager);
    // The listed measure with the lowest staff and then system index (of one staff when staff >= 0).
    CMeasure* FirstMeasure(int staff) const;
    int FirstSystemIndex() const;
    int LastSystemIndex() const;
    // What of this selection is not in `other` (touched and measures); nothing selected.
    std::unique_ptr<CScoreSelection> Difference(const CScoreSelection& other) const;

    uint32_t word = 0;
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    int32_t currentX = 0;
    int32_t currentY = 0;

private:
    std::vector<CHitRect*> touched_;
    std::vector<CScoreObject*> selected_;
    std::vector<CMeasure*> measures_;
    CSelectionRect* rect_ = nullptr;
};
