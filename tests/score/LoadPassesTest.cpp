// A file's load runs the whole-score passes once (key signatures and clefs, event times, the spans' segments
// and their layout) where objects and paginations would otherwise run them again: what it leaves must be
// what the general passes give.
#include "notation/BeamChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NoteChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "score/Measure.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "tests/score/ScoreTreeFixture.h"
#include "tests/support/FixtureScore.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using treefix::TreeDocument;

const char* const kFixtures[] = {"piano", "quartet", "song", "repeats"};

int32_t IdOf(const CScoreObject* object) {
    return object ? object->GetId() : -1;
}

void WriteStem(CStemChunk& stem, std::ostream& out) {
    out << " stem " << stem.GetBeamedLength() << ' ' << stem.GetStemX(-1) << ' ' << stem.IsDisplaced();
    for (int32_t v : stem.GetSideExtents().AsArray())
        out << ' ' << v;
    for (const auto& head : stem.Noteheads())
        out << " head " << head->GetDiatonicIndex() << ' ' << head->IsLeft();
}

void WriteEvent(CVerticalEventChunk& event, std::ostream& out) {
    out << " event " << event.GetEventTime() << ' ' << event.GetGraceDelay() << ' ' << IdOf(event.GetClef());
    for (int32_t staff : {kStaffAbove, kStaffOwn, kStaffBelow})
        for (int8_t alteration : event.GetAfterTable(staff))
            out << ' ' << int(alteration);
    for (int slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (auto* stem = dynamic_cast<CStemChunk*>(event.GetVoiceChunk(slot)))
            WriteStem(*stem, out);
}

void WriteSpan(const CLongChunkData& data, std::ostream& out) {
    out << "span " << data.GetId();
    for (const CLongChunk* segment : data.Segments()) {
        out << " segment " << IdOf(segment->GetMeasure()) << ' ' << segment->startX << ' ' << segment->endX
            << ' ' << segment->widthBefore << ' ' << segment->widthAfter;
        if (segment->GetTag() == kTagBeamSegment)
            for (const CBeamLevel& level : static_cast<const CBeamChunk*>(segment)->levels)
                out << " level " << level.x << ' ' << level.left << ' ' << level.right << ' ' << level.own;
    }
    out << '\n';
}

// What the clef, key, timing and span passes leave in a score, as text.
std::string PassState(CScore& score) {
    std::ostringstream out;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        CSystemManager* manager = score.GetPart(p)->GetSystemManager();
        for (int k = 0; k < manager->GetStaffCount(); ++k) {
            CStaff* staff = manager->GetStaff(k);
            for (int m = 0; m < staff->GetMeasureCount(); ++m) {
                CMeasure* measure = staff->GetMeasure(m);
                out << "measure " << IdOf(measure->GetStartClef()) << ' ' << IdOf(measure->GetEndClef())
                    << ' ' << IdOf(measure->GetKeySignature()) << ' ' << measure->GetTimeLength();
                for (const auto& chunk : measure->Chunks())
                    if (chunk->GetTag() == kTagVerticalEvent)
                        WriteEvent(static_cast<CVerticalEventChunk&>(*chunk), out);
                out << '\n';
            }
            for (const auto& data : staff->AttachedObjects())
                WriteSpan(*data, out);
        }
    }
    return out.str();
}

// Every page's lines as pagination leaves them: their systems, widths and heights, their line starts and
// ends, and their rows.
std::string LayoutState(CScore& score) {
    std::ostringstream out;
    for (int p = 0; p < score.GetPartCount(); ++p) {
        for (const auto& page : score.GetPart(p)->Pages()) {
            out << "page " << page->GetPageIndex() << ' ' << page->GetWidth() << ' ' << page->GetHeight()
                << ' ' << page->GetUsedHeight() << '\n';
            for (const auto& block : page->Blocks()) {
                out << " line " << block->GetTotalWidth() << ' ' << block->GetAvailableWidth() << ' '
                    << block->GetHeight() << ' ' << block->GetLeftIndent() << ' ' << block->GetRightIndent();
                for (const CBlockSystemEntry& e : block->Entries())
                    out << " system " << e.system->GetIndex() << ' ' << e.system->GetWidth() << ' '
                        << e.headerEnd << ' ' << e.trailerEnd;
                for (const auto& row : block->Rows())
                    out << " row " << row->GetStaffIndex() << ' ' << row->GetGapAbove() << ' '
                        << row->GetGapBelow() << ' ' << row->GetStaffSpace() << ' ' << row->Measures().size();
                out << '\n';
            }
        }
    }
    return out.str();
}

class LoadPasses : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { treefix::RegisterKinds(); }
};

// The load leaves the key signatures, clefs, accidentals and event times to its own passes over the whole
// score: running every staff's and measure's own passes again changes nothing.
TEST_P(LoadPasses, TheStaffAndMeasurePassesFindTheLoadedScoreFinished) {
    TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, GetParam()));
    const std::string loaded = PassState(*doc.score);
    ASSERT_NE(loaded.find("event"), std::string::npos);
    for (int p = 0; p < doc.score->GetPartCount(); ++p) {
        CSystemManager* manager = doc.score->GetPart(p)->GetSystemManager();
        for (int k = 0; k < manager->GetStaffCount(); ++k) {
            CStaff* staff = manager->GetStaff(k);
            staff->LinkKeySignatures(true);
            staff->RelinkClefs();
            for (int m = 0; m < staff->GetMeasureCount(); ++m)
                staff->GetMeasure(m)->ComputeEventTimes();
        }
    }
    EXPECT_EQ(PassState(*doc.score), loaded);
}

// A whole layout's second pagination keeps the lines and pages of the first and lays out the spans: it
// gives what two full paginations give.
TEST_P(LoadPasses, AWholeLayoutGivesWhatTwoFullPaginationsGive) {
    TreeDocument kept;
    TreeDocument full;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*kept.score, kept, GetParam()));
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*full.score, full, GetParam()));
    ASSERT_EQ(PassState(*kept.score), PassState(*full.score));
    kept.score->LayoutAll(nullptr);
    full.score->MeasureAll(nullptr);
    full.score->Repaginate(nullptr);
    full.score->Repaginate(nullptr);
    const std::string state = PassState(*kept.score);
    if (std::string(GetParam()) == "piano") { // its beams, ties and slurs
        ASSERT_NE(state.find("level"), std::string::npos);
    }
    EXPECT_EQ(state, PassState(*full.score));
    const std::string lines = LayoutState(*kept.score);
    ASSERT_NE(lines.find("system"), std::string::npos);
    EXPECT_EQ(lines, LayoutState(*full.score));
    EXPECT_EQ(kept.Save(), full.Save());
}

// A load makes and lays the spans out once, in its second pagination, and leaves them finished: the
// staves' own span passes and two more full paginations over the loaded score change nothing.
TEST_P(LoadPasses, TheSpansOfALoadAreLaidOutOnceAndFinished) {
    TreeDocument once;
    TreeDocument again;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*once.score, once, GetParam()));
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*again.score, again, GetParam()));
    for (int p = 0; p < again.score->GetPartCount(); ++p) {
        CSystemManager* manager = again.score->GetPart(p)->GetSystemManager();
        for (int k = 0; k < manager->GetStaffCount(); ++k) {
            manager->GetStaff(k)->RebuildSpanSegments();
            manager->GetStaff(k)->UpdateSpanSegments();
        }
    }
    again.score->Repaginate(nullptr);
    again.score->Repaginate(nullptr);
    const std::string state = PassState(*once.score);
    if (std::string(GetParam()) == "piano") { // its beams, ties and slurs
        ASSERT_NE(state.find("level"), std::string::npos);
    }
    EXPECT_EQ(PassState(*again.score), state);
    EXPECT_EQ(again.Save(), once.Save());
}

// The load finds its tree a piece at a time: the pieces, one after the other, are the part's whole list.
TEST_P(LoadPasses, APartsPiecesListWhatItsWholeListLists) {
    TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, GetParam()));
    for (int p = 0; p < doc.score->GetPartCount(); ++p) {
        CPart* part = doc.score->GetPart(p);
        CScoreObjectList whole;
        part->AddToList(whole);
        CScoreObjectList pieces;
        size_t pieceCount = 0;
        part->ListInPieces([&](const CScoreObjectList& piece) {
            pieces.insert(pieces.end(), piece.begin(), piece.end());
            ++pieceCount;
        });
        EXPECT_EQ(pieces, whole);
        // A system, staff or shared object at a time, not the part in one.
        EXPECT_GT(pieceCount, size_t(part->GetSystemManager()->GetSystemCount()));
    }
}

INSTANTIATE_TEST_SUITE_P(FixtureScores, LoadPasses, ::testing::ValuesIn(kFixtures));

} // namespace
