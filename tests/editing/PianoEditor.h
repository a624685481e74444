#pragma once
// The piano fixture with an editor over it, laid out at 50 %: where tests that drive the editor start.
#include "editing/ScoreEditor.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "score/BlockStaffRow.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace bvtest {

// A view whose document has no preferences.
class NoPrefsView : public IScoreEditorView {
public:
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
};

// A fixture score (by name) with an editor over it. A failure fails the test: call it under
// ASSERT_NO_FATAL_FAILURE.
inline void OpenFixtureEditor(const std::string& name, treefix::TreeDocument& doc, IScoreEditorView& view,
                              std::unique_ptr<CScoreEditor>& editor, CPaletteSet* palette = nullptr) {
    treefix::RegisterKinds();
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    ASSERT_NO_FATAL_FAILURE(LoadFixtureScore(*doc.score, doc, name));
    editor = std::make_unique<CScoreEditor>(doc.score.get(), &doc.recorder, &view);
    if (palette)
        editor->SetPalette(palette);
    editor->SetZoom(50.0);
    ASSERT_TRUE(editor->SyncWithScore());
}

inline void OpenPianoEditor(treefix::TreeDocument& doc, IScoreEditorView& view,
                            std::unique_ptr<CScoreEditor>& editor, CPaletteSet* palette = nullptr) {
    OpenFixtureEditor("piano", doc, view, editor, palette);
}

inline CMeasure* FirstMeasure(treefix::TreeDocument& doc) {
    return doc.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
}

// Makes the first measure's row current; an x inside that measure.
inline int32_t PointAtFirstMeasure(treefix::TreeDocument& doc, CScoreEditor& editor) {
    for (const auto& chunk : FirstMeasure(doc)->Chunks())
        if (CHitRect* rect = chunk->FindHitRect(nullptr); rect && rect->row) {
            editor.MakeTouchedCurrent(rect);
            return rect->row->x + 2000;
        }
    ADD_FAILURE() << "no hit rectangle in the first measure";
    return 0;
}

} // namespace bvtest
