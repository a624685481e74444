// The editor reads the score's pages afresh whenever they were replaced: a score read again into the same
// object (what a new score does on its worker) must never leave it a freed page, part or row.
#include "editing/PaletteSet.h"
#include "editing/ScoreEditor.h"
#include "platform/RecordingDeviceContext.h"
#include "platform/WholeFile.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "services/ZazStream.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class NoView : public IScoreEditorView {
public:
    const IPropertiesOwner* GetDocumentPrefs() const override { return nullptr; }
};

class ScoreEditorPages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        treefix::RegisterKinds();
        RegisterNotationPainters();
        ASSERT_EQ(platform::ReadWholeFile(bvtest::FixturePath("scores/piano.zaz"), kZazMaxFileBytes, bytes),
                  platform::ReadResult::ok);
        CZazReader reader{std::vector<uint8_t>(bytes)};
        ASSERT_TRUE(doc.score->LoadZAZ(&doc, reader, false));
        editor = std::make_unique<CScoreEditor>(doc.score.get(), &doc.recorder, &view);
        editor->SetPalette(&palette);
        editor->SetZoom(50.0);
        ASSERT_TRUE(editor->SyncWithScore());
        ASSERT_NE(editor->GetCurrentPage(), nullptr);
        ASSERT_NE(editor->GetCurrentRow(), nullptr);
    }
    // The reading step alone, as the worker runs it: the old parts and their pages are freed, and nothing
    // has paginated the new ones yet.
    void ReadAgain() {
        CZazReader reader{std::vector<uint8_t>(bytes)};
        reader.ReadHeader();
        ASSERT_TRUE(doc.score->ReadZAZ(nullptr, reader));
    }

    std::vector<uint8_t> bytes;
    treefix::TreeDocument doc;
    NoView view;
    CPaletteSet palette;
    std::unique_ptr<CScoreEditor> editor;
};

TEST_F(ScoreEditorPages, PartsReadAgainLeaveNoFreedPageBehind) {
    const int32_t before = doc.score->GetLayoutCounter();
    ReadAgain();
    EXPECT_NE(doc.score->GetLayoutCounter(), before);
    // Every page the score still lists belongs to one of its parts.
    for (int i = 0; i < doc.score->GetPageCount(); ++i)
        EXPECT_GE(doc.score->IndexOfPart(doc.score->GetPage(i)->GetPart()), 0);
    // What the idle command update and a paint ask (sanitizers catch a freed page here).
    EXPECT_EQ(editor->GetPageName(), "?");
    EXPECT_EQ(editor->GetCurrentRow(), nullptr);
    EXPECT_EQ(editor->GetCurrentBlock(), nullptr);
    platform::RecordingDeviceContext dc;
    editor->DrawPagesCached(dc, {0, 0, 2000, 2000});
    editor->DrawScore(dc, {0, 0, 2000, 2000});

    // Once the new parts are laid out, the editor shows and edits them.
    doc.score->LayoutAll(nullptr);
    ASSERT_NE(editor->GetCurrentPage(), nullptr);
    EXPECT_EQ(editor->GetCurrentPage()->GetPart(), doc.score->GetPart(0));
    EXPECT_NE(editor->GetCurrentRow(), nullptr);
    EXPECT_GT(editor->GetPartPageCount(), 0);
}

TEST_F(ScoreEditorPages, AScoreWithoutPagesDropsWhatTheEditorHeld) {
    // A re-sync that finds no page to show still lets go of the old part, line and row.
    ReadAgain();
    EXPECT_FALSE(editor->SyncWithScore());
    EXPECT_EQ(editor->GetCurrentBlock(), nullptr);
    EXPECT_EQ(editor->GetCurrentRow(), nullptr);
    EXPECT_EQ(editor->GetTouched(), nullptr);
}

} // namespace
