// Ossias on pages our own drawing makes: a score whose staff has an ossia over one measure, drawn at
// 300 dpi and recognised with "Ossias" on, gives its notes back on an ossia staff; and the stave table
// that the ossia pass grows.
#include "NoteSynthetic.h"
#include "RecogTestUtil.h"
#include "images/ImageOps.h"
#include "images/PageQImage.h"
#include "notation/ClefChunk.h"
#include "notation/NoteChunk.h"
#include "notation/OssiaChunk.h"
#include "notation/StemChunk.h"
#include "notation/VerticalEventChunk.h"
#include "recognition/control/Barlines.h"
#include "recognition/control/PageDriver.h"
#include "recognition/control/PageRecognizer.h"
#include "recognition/symbols/Ossias.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "tests/recognition/RecognisedSpans.h"
#include "tests/score/FixtureScores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace recognition;

namespace {

constexpr double kDpi = 300.0;
constexpr int kMaxSide = 6000;
constexpr int32_t kPelsPerMeter = 11811; // 300 dpi

// The steps (0 the bottom line) of the ossia's four quarters and of every measure of the staff; the
// staff's notes stand high with their stems down, clear of the ossia above, and so do the ossia's. Our
// drawing's heads left of an up stem are not read at 300 dpi (the one-pixel stem touches the head only
// above its middle, so the black test's stem-side gaps refuse it), whichever stave they stand on.
const std::vector<int> kOssiaSteps = {6, 8, 7, 5};
const std::vector<int> kStaffSteps = {7, 6, 5, 4};
constexpr int kOssiaColumn = 1;
// Between the ossia's bottom line and the staff's top line (1/9144 inch): about two staff spaces.
constexpr int32_t kOssiaGap = 1200;

// A treble staff of three measures of quarters, and an ossia over its second measure with quarters of its
// own.
void BuildOssiaScore(fixturescores::TreeDocument& doc) {
    fixturescores::Builder b(doc, 1, 3, 22000);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Key(0, 0);
    b.Time(0, 4, 4);
    b.LinkSignatures();
    for (int column = 0; column < 3; ++column)
        for (int q = 0; q < 4; ++q)
            b.Chord(column, 0, fixturescores::kBeat4[q], 0, kNoteValueQuarter, {kStaffSteps[size_t(q)]},
                    true);
    CSystemManager* m = b.part->GetSystemManager();
    CStaff* ossia = m->InsertStaff(b.R(), CStaff::kOssiaTop, 0);
    ASSERT_NE(ossia, nullptr);
    ASSERT_NE(CreateOssiaWithUndo(&b.R(), ossia->GetMeasure(kOssiaColumn), 0, ossia->GetMeasure(kOssiaColumn),
                                  0x7FFF),
              nullptr);
    for (int q = 0; q < 4; ++q)
        b.Chord(kOssiaColumn, 0, fixturescores::kBeat4[q], 0, kNoteValueQuarter, {kOssiaSteps[size_t(q)]},
                true);
    b.Finish();
    // The ossia shows only over its measure (its span's segments are made by the layout), close above
    // the staff as an ossia is printed.
    TidyOssiaStaffWithUndo(b.R(), *ossia);
    for (int column = 0; column < 3; ++column) {
        ossia->GetMeasure(column)->SetParam(1, kOssiaGap / 2);
        b.M(column, 1)->SetParam(0, kOssiaGap - kOssiaGap / 2);
    }
    doc.score->LayoutAll(nullptr);
}

// The page drawn as it prints.
QImage DrawnOssiaPicture() {
    EXPECT_TRUE(render::EnsureMusicFontLoaded());
    RegisterNotationPainters();
    fixturescores::TreeDocument doc;
    BuildOssiaScore(doc);
    QImage picture = DrawScorePage(*doc.score, 0, kDpi, kMaxSide).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_FALSE(picture.isNull());
    return picture;
}

// The same in the polarity recognition reads.
bvtest::PagePtr DrawnOssiaPage() {
    const QImage picture = DrawnOssiaPicture();
    bvtest::PagePtr page(images::PageFromQImage(picture, true, kPelsPerMeter, kPelsPerMeter),
                         images::FreeImage);
    if (page)
        images::InvertImage(page.get());
    return page;
}

// The steps of the notes of a measure, left to right (0 the bottom line).
std::vector<int> NoteSteps(const CMeasure* measure) {
    std::vector<std::pair<int32_t, int>> notes;
    for (const auto& chunk : measure->Chunks()) {
        if (chunk->GetTag() != kTagVerticalEvent)
            continue;
        const auto* event = static_cast<const CVerticalEventChunk*>(chunk.get());
        for (int voice = 0; voice < CVerticalEventChunk::kVoiceSlots; ++voice)
            if (const auto* stem = dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(voice)))
                for (int h = 0; h < stem->GetNoteHeadCount(); ++h)
                    notes.push_back(
                        {event->GetPosition(), (stem->GetNoteHeadAt(h)->GetHeight() & 0xFFFF) - 0x8000});
    }
    std::sort(notes.begin(), notes.end());
    std::vector<int> steps;
    for (const auto& [position, step] : notes)
        steps.push_back(step);
    return steps;
}

// The ossia staff's lines are drawn over its measure only: the rows of its lines are dark right of the
// staff's first barline and white left of it.
TEST(OssiaDrawnScore, TheOssiaStaffIsDrawnOverItsMeasureOnly) {
    const QImage picture = DrawnOssiaPicture();
    ASSERT_FALSE(picture.isNull());
    const int w = picture.width();
    auto darkShare = [&](int y, int from, int to) {
        int dark = 0;
        for (int x = from; x < to; ++x)
            dark += picture.constScanLine(y)[x] < 128 ? 1 : 0;
        return double(dark) / std::max(1, to - from);
    };
    // The first row dark across most of the page's right half is the ossia's top line.
    int top = -1;
    for (int y = 0; y < picture.height() && top < 0; ++y)
        top = darkShare(y, w / 2, w * 7 / 8) > 0.9 ? y : -1;
    ASSERT_GE(top, 0);
    // Over the staff's first measure, left of the ossia, the row stays white.
    EXPECT_GT(darkShare(top, w / 2, w * 7 / 8), 0.9);
    EXPECT_EQ(darkShare(top, w / 8, w / 3), 0.0);
}

// The page recognised with "Ossias" on.
std::unique_ptr<bvtest::RecognisedPage> RecogniseWithOssias(const images::TPageImage* page) {
    TRecogSettings settings;
    settings.ossias = true;
    return bvtest::RecognisePageWith(page, settings);
}

// The ossia becomes an ossia staff over the staff, and the staff keeps its own notes in every measure,
// none of the ossia's among them.
TEST(OssiaDrawnScore, TheOssiaBecomesAnOssiaStaffAndTheStaffKeepsItsNotes) {
    bvtest::PagePtr page = DrawnOssiaPage();
    ASSERT_TRUE(page);
    const auto r = RecogniseWithOssias(page.get());
    ASSERT_EQ(r->found, 1);
    const CSystemManager* m = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(m->GetStaffCount(), 2);
    ASSERT_TRUE(m->GetStaff(0)->IsOssia());
    ASSERT_FALSE(m->GetStaff(1)->IsOssia());
    ASSERT_GE(m->GetSystemCount(), 3);
    for (int column = 0; column < m->GetSystemCount(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(NoteSteps(m->GetStaff(1)->GetMeasure(column)), kStaffSteps);
        if (column != kOssiaColumn) {
            EXPECT_EQ(NoteSteps(m->GetStaff(0)->GetMeasure(column)), std::vector<int>{});
        }
    }
}

// The ossia's own notes come back on the ossia staff: the staff under it, whose stem pass steps over the
// ossia, finds the ossia's stems too, and the assembly hands them back.
TEST(OssiaDrawnScore, TheOssiasNotesComeBackOnTheOssiaStaff) {
    bvtest::PagePtr page = DrawnOssiaPage();
    ASSERT_TRUE(page);
    const auto r = RecogniseWithOssias(page.get());
    const CSystemManager* m = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(m->GetStaffCount(), 2);
    EXPECT_EQ(NoteSteps(m->GetStaff(0)->GetMeasure(kOssiaColumn)), kOssiaSteps);
}

// With "Ossias" off the same page gives the staff alone, its notes the same.
TEST(OssiaDrawnScore, WithOssiasOffTheStaffAloneIsRead) {
    bvtest::PagePtr page = DrawnOssiaPage();
    ASSERT_TRUE(page);
    const auto r = bvtest::RecognisePageWith(page.get(), TRecogSettings{});
    ASSERT_EQ(r->found, 1);
    const CSystemManager* m = r->doc.score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(m->GetStaffCount(), 1);
    for (int column = 0; column < m->GetSystemCount(); ++column) {
        if (column != kOssiaColumn) {
            EXPECT_EQ(NoteSteps(m->GetStaff(0)->GetMeasure(column)), kStaffSteps) << column;
        }
    }
}

// After an ossia goes in above stave i, the stave is at i + 1 with flag 8 and its barline record, the
// ossia at i with flag 4 and its link; a full table takes none.
TEST(OssiaStaveTable, AnInsertedOssiaTakesTheIndexOfItsStave) {
    bvtest::PagePtr page = DrawnOssiaPage();
    ASSERT_TRUE(page);
    int staves = 0;
    auto recognizer = bvtest::Recognise(page.get(), &staves);
    ASSERT_GE(staves, 1);
    TPageRecord& table = recognizer->PageRecord();
    const TStaveRecord stave = table.staves[0];
    std::vector<int16_t> record(recognizer->Barlines().Block(0),
                                recognizer->Barlines().Block(0) + kBarlineEntries * kBarlineEntryWords);
    TStaveRecord ossia = stave;
    ossia.ossiaFlags = kStaveOssiaAboveNext;
    ossia.ossiaLink = 1;
    ossia.left = stave.left + 200;
    ossia.right = stave.left + 600;
    ASSERT_TRUE(InsertOssiaStave(*recognizer, 0, ossia));
    EXPECT_EQ(table.staveCount, staves + 1);
    EXPECT_EQ(table.staves[0].ossiaLink, 1);
    EXPECT_EQ(table.staves[0].ossiaFlags & kStaveOssiaAboveNext, kStaveOssiaAboveNext);
    EXPECT_EQ(table.staves[1].ossiaLink, 0);
    EXPECT_EQ(table.staves[1].ossiaFlags & kStaveHasOssia, kStaveHasOssia);
    EXPECT_EQ(table.staves[1].left, stave.left);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), recognizer->Barlines().Block(1)));
    // The ossia's record opens at its left end and keeps only the barlines inside it.
    const int16_t* own = recognizer->Barlines().Block(0);
    EXPECT_EQ(BlockEntry(const_cast<int16_t*>(own), 1)[0], ossia.left);
    for (int e = 2; e < own[0]; ++e) {
        EXPECT_GT(BlockEntry(const_cast<int16_t*>(own), e)[0], ossia.left);
        EXPECT_LT(BlockEntry(const_cast<int16_t*>(own), e)[2], ossia.right);
    }
    EXPECT_FALSE(InsertOssiaStave(*recognizer, staves + 1, ossia)) << "no such stave";
    table.staveCount = kMaxStaves;
    EXPECT_FALSE(InsertOssiaStave(*recognizer, 0, ossia)) << "a full table";
    EXPECT_EQ(table.staveCount, kMaxStaves);
}

} // namespace
