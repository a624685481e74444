#pragma once
// The piano fixture with an editor over it, laid out at 50 %: where tests that drive the editor start.
#include "editing/ScoreEditor.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"

#include <gtest/gtest.h>

#include <memory>

namespace bvtest {

// A view whose document has no preferences.
class NoPrefsView : public IScoreEditorView {
public:
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
};

// A failure fails the test: call it under ASSERT_NO_FATAL_FAILURE.
inline void OpenPianoEditor(treefix::TreeDocument& doc, IScoreEditorView& view,
                            std::unique_ptr<CScoreEditor>& editor, CPaletteSet* palette = nullptr) {
    treefix::RegisterKinds();
    ASSERT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    ASSERT_NO_FATAL_FAILURE(LoadFixtureScore(*doc.score, doc, "piano"));
    editor = std::make_unique<CScoreEditor>(doc.score.get(), &doc.recorder, &view);
    if (palette)
        editor->SetPalette(palette);
    editor->SetZoom(50.0);
    ASSERT_TRUE(editor->SyncWithScore());
}

} // namespace bvtest
