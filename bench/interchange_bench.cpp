// Interchange formats: building and writing a NIFF chunk tree, reading and indexing a NIFF file, and
// building MusicXML-sized text.
#include "interchange/musicxml/XmlTextBuilder.h"
#include "interchange/niff/NiffChunkTree.h"
#include "interchange/niff/NiffRead.h"

#include <benchmark/benchmark.h>

using namespace niff;

namespace {

// A score-sized tree: `pages` pages of 10 systems of 4 staves, each staff with 40 notes.
std::unique_ptr<finscore> BuildScore(int pages) {
    // The caller owns the tree through this pointer. The raw pointers taken below point into it
    // and must not outlive it.
    auto root = std::make_unique<finscore>(kFormNIFF);
    root->NewlLengthTbl();
    auto* info = root->NewFFINInfo();
    info->SetVersion(kVersion6b);
    info->SetStandardUnits(kUnitsInches);
    info->SetAbsoluteUnits(kAbsoluteUnitsPerInch);
    auto* strings = root->NewStringTbl();
    auto* part = root->NewChunk<chk_lPartDescr>(root->NewPartsList());
    // The part's name is set from what the string table returns for it, so the table has to be
    // created first.
    part->SetName(strings->AddString("Violin", true));
    // Each page holds 10 * 4 * 40 = 1600 notes, so the registered argument of 10 gives 16,000,
    // each with its own time slice, stem and notehead.
    for (int p = 0; p < pages; ++p) {
        auto* pghd = root->NewChunk<chk_PageHdr>(root->NewPage());
        root->NewTag<tag_Width>(pghd)->Set(2550);
        root->NewTag<tag_Height>(pghd)->Set(3300);
        for (int s = 0; s < 10; ++s) {
            root->NewChunk<chk_SystemHdr>(root->NewSystem());
            for (int t = 0; t < 4; ++t) {
                auto* sthd = root->NewChunk<chk_StaffHdr>(root->NewStaff());
                // The lowest staff (s = 9, t = 3) starts at 300 + 2700 + 210 = 3210 and is 50
                // high, ending at 3260, inside the page height of 3300. A system spans 260 of its
                // 300 step, so neighbours do not overlap.
                root->NewTag<tag_AbsPlace>(sthd)->Set(150, 300 + 300 * s + 70 * t);
                root->NewTag<tag_Width>(sthd)->Set(2200);
                root->NewTag<tag_Height>(sthd)->Set(50);
                for (int n = 0; n < 40; ++n) {
                    // No parent is passed for the slice, stem or notehead, so only the order of
                    // calls ties them to the staff begun above.
                    auto* slice = root->NewChunk<chk_TimeSlice>();
                    slice->SetType(n % 4 == 0 ? 1 : 2);
                    // The time starts again every four notes: n = 5 gives type 2 at 1/4, n = 8
                    // gives type 1 at 0/4.
                    slice->SetTime(n % 4, 4);
                    root->NewTag<tag_AbsPlace>(slice)->Set(50 * n, 50);
                    auto* stem = root->NewChunk<chk_Stem>();
                    root->NewTag<tag_Height>(stem)->Set(35);
                    root->NewTag<tag_LogPlace>(stem)->Set(0, 1, 0);
                    auto* note = root->NewChunk<chk_Notehead>();
                    note->SetShape(4);
                    note->SetDuration(1, 4);
                }
            }
        }
    }
    return root;
}

std::vector<uint8_t> ScoreBytes(int pages) {
    CFinMemoryFile file;
    BuildScore(pages)->Write(file);
    return file.Bytes();
}

void BM_NiffBuildAndWrite(benchmark::State& state) {
    // Every iteration builds the same tree, so the last size stands for all of them in the rate
    // below.
    size_t bytes = 0;
    for (auto _ : state) {
        CFinMemoryFile file;
        BuildScore(static_cast<int>(state.range(0)))->Write(file);
        bytes = file.Bytes().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NiffBuildAndWrite)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_NiffReadAndIndex(benchmark::State& state) {
    // Built before the loop, so that making the file is not timed.
    const std::vector<uint8_t> bytes = ScoreBytes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CNiffRead reader;
        benchmark::DoNotOptimize(reader.LoadBytes(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_NiffReadAndIndex)->Arg(10)->Unit(benchmark::kMillisecond);

// Reading plus a walk over every chunk of every staff, as the importer does.
void BM_NiffReadAndWalk(benchmark::State& state) {
    const std::vector<uint8_t> bytes = ScoreBytes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CNiffRead reader;
        reader.LoadBytes(bytes.data(), bytes.size());
        const int c = reader.OpenCursor();
        int placed = 0;
        // The innermost level is tried first; a system is sought only when no staff is found, and
        // a page only when no system is. Seeking pages first would pass over the staves of the
        // current one.
        while (reader.SeekStaff(c, -2) >= 0 || reader.SeekSystem(c, -2) >= 0 || reader.SeekPage(c, -2) >= 0)
            for (NiffChunk chunk = reader.NextChunk(c, 1); chunk; chunk = reader.NextChunk(c, 1)) {
                int h = 0, v = 0;
                // Summing the results keeps the placement lookups from being optimised away.
                placed += reader.GetAbsPlacement(c, h, v);
            }
        benchmark::DoNotOptimize(placed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_NiffReadAndWalk)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_XmlTextBuilder(benchmark::State& state) {
    size_t length = 0;
    for (auto _ : state) {
        CXmlTextBuilder b;
        b.WriteDeclaration(false);
        b.StartElement("score-partwise", false, false);
        for (int m = 0; m < state.range(0); ++m) {
            b.StartElement("measure", false, true);
            // Attributes go in while the start tag is still open, so this must come before
            // CloseStartTag.
            b.AddIntAttribute("number", m + 1);
            b.CloseStartTag();
            for (int n = 0; n < 8; ++n) {
                b.StartElement("note", false, false);
                b.StartElement("pitch", false, false);
                b.TextElement("step", "C");
                b.IntElement("octave", 4);
                // EndElement takes no name, so the calls must mirror the starts: this one ends the
                // pitch, the next the note.
                b.EndElement();
                b.IntElement("duration", 2);
                // An accented letter in two UTF-8 bytes, an ampersand and quotes put non-ASCII and
                // markup characters through the text path.
                b.TextElement("lyric", "Caf\xC3\xA9 & \"co\"");
                b.EndElement();
            }
            b.EndElement();
        }
        b.EndElement();
        // Read here because the builder is destroyed at the end of each iteration.
        length = b.Length();
        benchmark::DoNotOptimize(b.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
BENCHMARK(BM_XmlTextBuilder)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
