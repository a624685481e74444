// Free texts: the line operations of the styled text, the record, undo of changes and deletion, paste with
// style maps, and the hit area.
#include "notation/StyledText.h"
#include "notation/TextChunk.h"
#include "score/HitRect.h"
#include "services/ZazStream.h"
#include "tests/notation/SpanFixture.h"
#include "tests/support/UndoSteps.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Returns the first chunk of the measure whose dynamic type is CTextChunk, skipping other kinds,
// or nullptr if there is none. The pointer is borrowed from the measure's own list. The tests use
// it where the text was made by loading or pasting, so that no pointer or id from its creation is
// at hand.
CTextChunk* TextIn(CMeasure* m) {
    for (const auto& chunk : m->Chunks())
        if (auto* text = dynamic_cast<CTextChunk*>(chunk.get()))
            return text;
    return nullptr;
}

// The edits take the position in the line first and the line index second, so SplitLine(1, 0) cuts
// "abc" after its first character. A split past the end still adds a line, while a missing line, a
// removal past the end or a join with nothing below must leave the text as it was.
TEST(StyledText, LineOperationsAtTheirBoundaries) {
    struct Case {
        const char* what;
        std::function<void(CStyledText&)> edit;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"split at 0 leaves an empty line above the whole line",
         [](CStyledText& t) { t.SplitLine(0, 0); },
         {"", "abc", "de"}},
        {"split in the middle", [](CStyledText& t) { t.SplitLine(1, 0); }, {"a", "bc", "de"}},
        {"split past the end adds an empty line below",
         [](CStyledText& t) { t.SplitLine(9, 1); },
         {"abc", "de", ""}},
        {"split of a missing line", [](CStyledText& t) { t.SplitLine(0, 2); }, {"abc", "de"}},
        {"join the first with the next", [](CStyledText& t) { t.JoinWithNextLine(0); }, {"abcde"}},
        {"join of the last line changes nothing",
         [](CStyledText& t) { t.JoinWithNextLine(1); },
         {"abc", "de"}},
        {"remove a character", [](CStyledText& t) { t.RemoveChar(2, 0); }, {"ab", "de"}},
        {"remove past the end", [](CStyledText& t) { t.RemoveChar(3, 0); }, {"abc", "de"}},
        {"remove in a missing line", [](CStyledText& t) { t.RemoveChar(0, -1); }, {"abc", "de"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own copy of the two lines, so no edit sees the result of another. The
        // nonzero style 4 shows that line edits keep the style.
        CStyledText text(Lines{"abc", "de"}, 4);
        c.edit(text);
        EXPECT_EQ(text.lines, c.lines) << c.what;
        EXPECT_EQ(text.style, 4) << c.what;
    }
    // Positions count shown characters, not the bytes of their UTF-8 form.
    CStyledText accented("\xC3\xA9t\xC3\xA9", 0);
    // The first character takes two bytes, so a split at 1 must move two bytes. Counting bytes
    // would cut the character in half and leave invalid UTF-8 in both lines.
    accented.SplitLine(1, 0);
    EXPECT_EQ(accented.lines, (std::vector<std::string>{"\xC3\xA9", "t\xC3\xA9"}));
}

TEST(StyledText, GetLineEmptinessAndANewRecord) {
    const CStyledText fresh;
    // A new record holds one empty line, not zero lines.
    EXPECT_EQ(fresh.lines, std::vector<std::string>{""});
    EXPECT_EQ(fresh.style, 0);
    EXPECT_TRUE(fresh.IsEmpty());
    const CStyledText text(Lines{"one", "", "three"}, 0);
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_EQ(text.GetLine(1), "");
    // An index past the end gives the last line: 7 in a text of three lines yields "three". A
    // record built from no lines at all still answers with an empty string.
    EXPECT_EQ(text.GetLine(7), "three");
    EXPECT_EQ(CStyledText(std::vector<std::string>{}, 0).GetLine(0), "");
    // Emptiness depends on the characters alone. Two blank lines in style 3 still count as empty.
    EXPECT_TRUE(CStyledText(std::vector<std::string>{"", ""}, 3).IsEmpty());
}

TEST(StyledText, ACountBeyondTheRecordStopsAtItsEnd) {
    CZazWriter w;
    w.WriteInt(2, 2);
    w.WriteInt(0xFFFF, 2);
    // Only one string follows the two integers, so the read of a second line runs off the end of
    // the data. The reader must report the overrun, the line already read must survive, and the
    // line count must stay small instead of following the stored number.
    w.WriteString("only");
    CZazReader r(w.Bytes());
    CStyledText text;
    text.Read(r);
    EXPECT_TRUE(r.Overrun());
    EXPECT_EQ(text.GetLine(0), "only");
    EXPECT_LE(text.GetLineCount(), 2);
}

TEST(FreeText, ThreeLinesInStyleSevenRoundTripThroughAFile) {
    spanfix::SpanDocument doc(2);
    doc.recorder.Begin(kCaptionInsertText);
    CTextChunk* text = CTextChunk::CreateTextWithUndo(&doc.recorder, doc.Measure(0), 0x1000);
    ASSERT_NE(text, nullptr);
    text->SetTextWithUndo(&doc.recorder, CStyledText(Lines{"Title", "", "by someone"}, 7));
    doc.recorder.End();
    // No height was set on this text, so it must still have the default one.
    EXPECT_EQ(text->GetHeight(), CTextChunk::kDefaultHeight);

    treefix::TreeDocument loaded, again;
    CZazReader reader(doc.Save());
    ASSERT_TRUE(loaded.score->LoadZAZ(&loaded, reader, false));
    CTextChunk* back = TextIn(loaded.score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetLines(), CStyledText(Lines{"Title", "", "by someone"}, 7));
    EXPECT_EQ(back->GetPosition(), 0x1000);
    // Loading gives fresh ids; a second load of that save gives the same bytes again.
    const auto resaved = loaded.Save();
    CZazReader second(resaved);
    ASSERT_TRUE(again.score->LoadZAZ(&again, second, false));
    EXPECT_EQ(again.Save(), resaved);
}

TEST(FreeText, ChangesAndDeletionUndoToTheSameBytes) {
    spanfix::SpanDocument doc(2);
    doc.recorder.Begin(kCaptionInsertText);
    CTextChunk* text = CTextChunk::CreateTextWithUndo(&doc.recorder, doc.Measure(0), 0x2000);
    ASSERT_NE(text, nullptr);
    text->SetTextWithUndo(&doc.recorder, CStyledText(Lines{"a", "b"}, 2));
    text->SetHeightWithUndo(&doc.recorder, 0x8802000);
    doc.recorder.End();
    // The id outlives the chunk pointer: after the deletion and its undo, the text is looked up by
    // id again.
    const int32_t id = text->GetId();

    bvtest::CheckUndoRedoStep(doc, "change", kCaptionChangeText, [&](COperationRecorder& r) {
        text->SetTextWithUndo(&r, CStyledText(Lines{"c"}, 3));
    });
    // The reset names style 2, which the text has only if the step before left its change to style
    // 3 undone. The check for "a", "b" in style 2 further down relies on the same.
    bvtest::CheckUndoRedoStep(doc, "style to 0", kCaptionChangeTextStyles,
                              [&](COperationRecorder& r) { text->ResetStyleWithUndo(&r, 2); });
    bvtest::CheckUndoRedoStep(doc, "delete", kCaptionDeleteText, [&](COperationRecorder& r) {
        CTextChunk* live = dynamic_cast<CTextChunk*>(doc.Measure(0)->FindChunkById(id));
        ASSERT_NE(live, nullptr);
        live->DeleteWithUndo(&r, nullptr);
    });
    CTextChunk* restored = dynamic_cast<CTextChunk*>(doc.Measure(0)->FindChunkById(id));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetLines(), CStyledText(Lines{"a", "b"}, 2));
    // A style the text does not use leaves it alone; setting the same style records nothing.
    const auto before = doc.Save();
    doc.recorder.Begin(kCaptionChangeTextStyles);
    restored->ResetStyleWithUndo(&doc.recorder, 5);
    restored->SetStyleWithUndo(&doc.recorder, 2);
    doc.recorder.End();
    EXPECT_EQ(doc.Save(), before);
}

TEST(FreeText, PasteMapsItsStyleOrKeepsIt) {
    struct Case {
        std::map<int32_t, int32_t> styleMap;
        int32_t expected;
    };
    // The text is in style 7. The map 7 to 1 turns it into 1; an empty map, or one that only knows
    // style 2, leaves it at 7.
    for (const Case& c : {Case{{{7, 1}}, 1}, Case{{}, 7}, Case{{{2, 4}}, 7}}) {
        spanfix::SpanDocument doc(2);
        doc.recorder.Begin(kCaptionInsertText);
        CTextChunk* text = CTextChunk::CreateTextWithUndo(&doc.recorder, doc.Measure(0), 0x1000);
        text->SetTextWithUndo(&doc.recorder, CStyledText(Lines{"x", "y"}, 7));
        text->SetHeightWithUndo(&doc.recorder, 0x8803000);
        // A new map for each case keeps the set of used styles down to what this one paste adds.
        CPasteAssociationsMap map;
        map.textStyleMap = c.styleMap;
        text->PasteWithUndo(doc.Measure(1), &doc.recorder, &map, 0, 0x0800);
        doc.recorder.End();
        CTextChunk* copy = TextIn(doc.Measure(1));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetLines(), CStyledText(Lines{"x", "y"}, c.expected));
        // The last argument of the paste is added to the old position: 0x1000 + 0x0800 = 0x1800.
        EXPECT_EQ(copy->GetPosition(), 0x1800);
        EXPECT_EQ(copy->GetHeight(), 0x8803000);
        // The map leads from the id of the source to its copy, and it notes the style after
        // mapping, so the first case holds 1 and not 7.
        EXPECT_EQ(map.Find(text->GetId()), copy);
        EXPECT_EQ(map.usedTextStyles, std::set<int32_t>{c.expected});
    }
}

TEST(FreeText, HitAreaHangsBelowTheHeightAndUnmeasuredTextsStayAtTheirCorner) {
    CHitRectPool pool;
    spanfix::SpanDocument doc(1);
    CTextChunk* text = CTextChunk::CreateTextWithUndo(&doc.Direct(), doc.Measure(0), 0x2000);
    ASSERT_NE(text, nullptr);
    // A width of -1 marks a text that has not been measured. It must still add one hit rectangle,
    // even with a staff space of 0.
    EXPECT_EQ(text->GetWidth(), -1);
    std::vector<int32_t> hits;
    text->AddHitRects(&pool, 100, 0, hits);
    ASSERT_EQ(hits.size(), 1u);
    // The callback stands in for real font metrics with 40 units a line. The new text has one
    // empty line, so its height becomes 40.
    text->Measure([](const CStyledText& t, int32_t& width, int32_t& height) {
        width = 300;
        height = 40 * t.GetLineCount();
        return true;
    });
    EXPECT_EQ(text->GetWidth(), 300);
    EXPECT_EQ(text->GetTextHeight(), 40);
    std::vector<int32_t> more;
    text->AddHitRects(&pool, 100, 80, more);
    ASSERT_EQ(more.size(), 1u);
    // The hit list holds indices into the pool, not the rectangles themselves.
    const CHitRect& r = pool.Get(more[0]);
    const int32_t x = 100 + text->GetX();
    EXPECT_EQ(r.value, x);
    // 40 units of text under a staff space of 80 reach half a space (256 height units) down.
    EXPECT_EQ(std::min(r.top, r.bottom), text->GetHeight() - 40 * 512 / 80);
    EXPECT_EQ(std::max(r.left, r.right), x + 300);
    // Only the insert tool of texts, selection and deletion reach a text.
    EXPECT_TRUE(text->MatchesFilter(nullptr, 0x10, CTextChunk::kSymbolId, 0));
    EXPECT_FALSE(text->MatchesFilter(nullptr, 0x10, 0, 0));
    EXPECT_TRUE(text->MatchesFilter(nullptr, 0x40, 0, 0));
    EXPECT_FALSE(text->MatchesFilter(nullptr, 0x40, 16531, 0));
    EXPECT_TRUE(text->MatchesFilter(nullptr, 0, 0, 1));
}

} // namespace
