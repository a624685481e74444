// A page of a piano score with most of what a page shows (chords, beams, ties, slurs, a triplet,
// accidentals, a key and a time change, repeat barlines with two endings, dynamics and lyrics), compared
// with its reference; and the page furniture that the document's preferences decide: page numbers (which
// pages, inside or outside on facing pages) and the title with the part's name. Remake the reference
// after a deliberate change of the drawing:
//   BV_REMAKE_REFERENCE=1 build/tests/render_tests --gtest_filter='PianoPage.*'
// and look at the image before committing it.
#include "notation/ArpeggioChunk.h"
#include "notation/BarlineChunk.h"
#include "notation/DynamicsChunk.h"
#include "notation/NoteChunk.h"
#include "notation/SimpleSymbolChunks.h"
#include "notation/SlurChunk.h"
#include "notation/TupletChunk.h"
#include "platform/RecordingDeviceContext.h"
#include "render/GlyphTable.h"
#include "render/NotationPainters.h"
#include "render/PagePicture.h"
#include "render/ScoreDrawContext.h"
#include "score/PageLayout.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "tests/score/FixtureScores.h"
#include "tests/support/FixtureScore.h"
#include "tests/support/ReferenceImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace fixturescores;

constexpr double kDpi = 60.0;
constexpr int kMaxSide = 2000;

struct DocPrefs : IPropertiesOwner {
    DocPrefs() { DefineDocumentPreferences(*this); }
};

// Dynamics stand this many steps under the treble staff's bottom line.
constexpr int32_t kDynamicsStep = -11;

void Dynamic(Builder& b, int system, int staff, int32_t position, int type) {
    auto mark = std::make_unique<CDynaSymbolChunk>(b.NextId(), type);
    mark->SetPosition(position);
    // Between the hands, under the words.
    mark->SetHeight(MakeHeightWord(kDynamicsStep));
    b.M(system, staff)->AddChunkDirect(std::move(mark));
}

// Eight measures, two to a line: four of 4/4 in G, then four of 3/4 in B flat.
void BuildPianoPage(TreeDocument& doc) {
    Builder b(doc, 2, 8, 24000);
    doc.score->SetTitle("Piano Page");
    doc.score->SetComposer("Brevisto tests");
    b.part->SetParamValue(CPart::kParamShowTitle, 1);
    b.part->SetParamValue(CPart::kParamShowComposer, 1);
    b.Staff(0)->SetBracketing(0x1 | 0x2 | 0x10 | 0x20);
    b.Staff(1)->SetBracketing(0x1 | 0x4 | 0x10 | 0x40);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Clef(1, CClefChunk::kBassType);
    b.Key(0, 1);
    b.Key(4, -2);
    b.Time(0, 4, 4);
    b.Time(4, 3, 4);
    b.LinkSignatures();
    COperationRecorder& r = b.R();
    const char* words[] = {"Qui-", "et", "the", "night", "and", "still", "the", "sea"};
    CStemChunk* tieFrom = nullptr;
    for (int s = 0; s < 8; ++s) {
        const bool four = s < 4;
        const int32_t* beats = four ? kBeat4 : kBeat3;
        // Right hand: a beamed pair of eighths, a chord with an accidental, a melody note with a word.
        CStemChunk* e1 = b.Chord(s, 0, beats[0] - 0x0600, 0, kNoteValueEighth, {5 + s % 3});
        CStemChunk* e2 = b.Chord(s, 0, beats[0] + 0x0600, 0, kNoteValueEighth, {6 + s % 3});
        b.Beam(0, {e1, e2});
        CStemChunk* chord = b.Chord(s, 0, beats[1], 0, kNoteValueQuarter, {2, 4, 7});
        chord->GetNoteHeadAt(0)->SetAccidental(s % 2 ? accidental::kFlat : accidental::kSharp);
        CStemChunk* melody =
            b.Chord(s, 0, beats[2], 0, four ? kNoteValueHalf : kNoteValueQuarter, {3 + s % 4});
        if (s < 4) {
            std::string word = words[s * 2];
            const bool split = word.back() == '-';
            if (split)
                word.pop_back();
            b.Lyric(e1, word.c_str(), split ? '-' : ' ');
            b.Lyric(melody, words[s * 2 + 1]);
        }
        // Left hand: a whole chord or a bass line, tied over the bar from the second to the third measure.
        if (s % 2 == 0) {
            CStemChunk* low = b.Chord(s, 1, beats[0], 0, four ? kNoteValueWhole : kNoteValueHalf, {0, 4});
            if (s == 2)
                tieFrom = low;
        } else {
            for (int q = 0; q < (four ? 4 : 3); ++q) {
                CStemChunk* bass = b.Chord(s, 1, beats[q], 0, kNoteValueQuarter, {2 * q}, q % 2 == 1);
                if (q == 0 && s == 3 && tieFrom)
                    b.Tie(tieFrom, bass);
            }
        }
    }
    // A triplet of eighths on the last beat of the second measure.
    CStemChunk* t1 = b.Chord(1, 0, 0x6800, 0, kNoteValueEighth, {6});
    CStemChunk* t2 = b.Chord(1, 0, 0x7000, 0, kNoteValueEighth, {5});
    CStemChunk* t3 = b.Chord(1, 0, 0x7800, 0, kNoteValueEighth, {4});
    b.Beam(0, {t1, t2, t3});
    CTupletChunkData* tuplet = CreateTupletWithUndo(&r, b.M(1, 0), 0x6700, b.M(1, 0), 0x7900);
    tuplet->SetDataWithUndo(&r, 3, 2, CTupletChunkData::DefaultLabel(3, 2));
    // Phrase slurs.
    b.Slur(0, kBeat4[0] - 0x0600, 1, kBeat4[2]);
    b.Slur(4, kBeat3[0] - 0x0600, 5, kBeat3[2]);
    // p, a crescendo hairpin to f, then mf in the 3/4 part.
    Dynamic(b, 0, 0, kBeat4[0], 5);
    CHairpinChunkData* hairpin =
        CreateHairpinWithUndo(&r, CDynamicsChunkData::kCrescendo, b.M(0, 0), kBeat4[1], b.M(1, 0), kBeat4[1]);
    hairpin->SetBaseHeight(MakeHeightWord(kDynamicsStep));
    Dynamic(b, 1, 0, kBeat4[2], 8);
    Dynamic(b, 4, 0, kBeat3[0], 7);
    // |: measures 3 and 4 :| with a first ending over measure 4 and a second over measure 5.
    auto barline = [&b](int system, bool start) {
        return start ? b.System(system)->GetStartBarline() : b.System(system)->GetEndBarline();
    };
    barline(2, true)->SetParamWithUndo(r, CBarlineChunk::kParamType, CBarlineChunk::kLeftRepeat);
    barline(3, true)->SetAltRepeatNumberWithUndo(r, 0x1);
    barline(3, false)->SetParamWithUndo(r, CBarlineChunk::kParamType, CBarlineChunk::kRightRepeat);
    barline(3, false)->SetAltRepeatEndWithUndo(r, true);
    barline(4, true)->SetAltRepeatNumberWithUndo(r, 0x2);
    barline(4, false)->SetAltRepeatEndWithUndo(r, true);
    barline(7, false)->SetParamWithUndo(r, CBarlineChunk::kParamType, CBarlineChunk::kDouble);
    b.Finish();
}

class PianoPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(render::EnsureMusicFontLoaded());
        treefix::RegisterKinds();
        RegisterNotationPainters();
    }
};

TEST_F(PianoPage, ThePageMatchesItsReference) {
    TreeDocument doc;
    BuildPianoPage(doc);
    ASSERT_EQ(doc.score->GetPageCount(), 1);
    const QImage page =
        DrawScorePage(*doc.score, 0, kDpi, kMaxSide).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(bvtest::MatchesReferenceImage(page, "render/page-piano-full.png"));
    EXPECT_GT(bvtest::InkedPixels(page), 8000);
}

// The texts a laid-out page draws, as printed, with the document's preferences.
std::vector<platform::RecordedCall> PageTexts(CScore& score, int index, const IPropertiesOwner* prefs) {
    CPageLayout* page = score.GetPage(index);
    EXPECT_NE(page, nullptr);
    if (!page)
        return {};
    score.RelayoutAllPages();
    CScoreDrawContext context(&score.TextStyles());
    context.SetDocument(prefs);
    context.zoom = 10.0;
    context.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    score.ArrangePages(context);
    platform::RecordingDeviceContext dc;
    context.BeginDraw(&dc, true);
    page->Draw(context, nullptr, nullptr);
    context.EndDraw();
    std::vector<platform::RecordedCall> texts;
    for (const auto& call : dc.Calls())
        if (!call.text.empty() && call.op == "TextOut")
            texts.push_back(call);
    return texts;
}

bool HasText(const std::vector<platform::RecordedCall>& texts, const std::string& text) {
    return std::any_of(texts.begin(), texts.end(), [&](const auto& c) { return c.text == text; });
}

// The page number at the foot of the page (measure numbers are numbers too), at zoom 10.
const platform::RecordedCall* FindFootNumber(const std::vector<platform::RecordedCall>& texts, int number) {
    constexpr int kPageMiddle = 5000;
    for (const auto& c : texts)
        if (c.text == std::to_string(number) && c.args.size() >= 2 && c.args[1] > kPageMiddle)
            return &c;
    return nullptr;
}

TEST_F(PianoPage, PageNumbersFollowTheDocumentsPreferences) {
    DocPrefs prefs;
    TreeDocument doc;
    // The piano fixture score (two pages), with the preferences as its document's.
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano", &prefs));
    CPart* part = doc.score->GetPart(0);
    // Facing pages: the second page is a left-hand one.
    CPageFormatList& formats = part->PageFormats();
    formats.SetMode(CPageFormatList::kFacing);
    for (int slot : {2, 3})
        formats.SetTemplateFormat(slot, formats.GetTemplateFormat(slot));
    part->Paginate(false);
    ASSERT_GE(part->GetPageCount(), 2);
    const int32_t kinds[2] = {part->GetPage(0)->GetFormat().kind, part->GetPage(1)->GetFormat().kind};
    ASSERT_NE(kinds[0] == 2, kinds[1] == 2) << "one of two facing pages stands on the left";
    auto set = [&](uint32_t id, int32_t value) { prefs.SetPrefInt(id, value); };
    struct Case {
        int32_t pages;
        int32_t where;
        bool firstShown;
    } cases[] = {{0, 3, true}, {1, 3, false}, {1, 4, false}, {2, 0, false}};
    for (const Case& c : cases) {
        set(DocPref::kPageNumberPages, c.pages);
        set(DocPref::kPageNumberHorizontal, c.where);
        set(DocPref::kPageNumberVertical, 1);
        EXPECT_EQ(FindFootNumber(PageTexts(*doc.score, 0, &prefs), 1) != nullptr, c.firstShown) << c.pages;
        const auto second = PageTexts(*doc.score, 1, &prefs);
        const platform::RecordedCall* number = FindFootNumber(second, 2);
        ASSERT_EQ(number != nullptr, c.pages != 2) << c.pages;
        if (!number)
            continue;
        // Inside: toward the fold (right on a left-hand page); outside: away from it.
        const bool leftHand = kinds[1] == 2;
        const bool right = (c.where == 3) == leftHand;
        EXPECT_EQ(number->align & platform::kAlignHorizontalMask,
                  right ? platform::kAlignRight : platform::kAlignLeft)
            << c.where;
    }
}

TEST_F(PianoPage, TheFirstMeasureIsNumberedOnlyWhenTheDocumentSaysSo) {
    DocPrefs prefs;
    TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano", &prefs));
    // Every measure numbered, and no page number to mistake for the first measure's.
    prefs.SetPrefInt(DocPref::kMeasureNumbers, CBarlineChunk::kNumbersEveryMeasure);
    prefs.SetPrefInt(DocPref::kPageNumberPages, 2);
    for (const bool numberFirst : {false, true}) {
        prefs.SetPrefBool(DocPref::kNumberFirstMeasure, numberFirst);
        const auto texts = PageTexts(*doc.score, 0, &prefs);
        EXPECT_EQ(HasText(texts, "1"), numberFirst);
        EXPECT_TRUE(HasText(texts, "2")) << numberFirst;
    }
}

// Height above the chord between a slur's ends (height words) where the curve stands a fraction of the
// way along, the slur laid out as its drawing takes it: from x 0 to its total length.
double RiseAt(const CSlurChunkData& slur, double along) {
    const auto a = slur.GetPoint(CArcChunkData::kStartPoint);
    const auto c1 = slur.GetPoint(CArcChunkData::kControl1);
    const auto c2 = slur.GetPoint(CArcChunkData::kControl2);
    const auto b = slur.GetPoint(CArcChunkData::kEndPoint);
    const double length = b.x;
    const double px[4] = {0, double(c1.x), length - c2.x, length};
    const double py[4] = {double(a.y), double(a.y) + c1.y, double(b.y) + c2.y, double(b.y)};
    const auto at = [](const double* p, double t) {
        const double u = 1 - t;
        return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
    };
    // The curve's x grows with t: find the t where it is `along` of the way.
    double low = 0, high = 1;
    for (int i = 0; i < 60; ++i)
        (at(px, (low + high) / 2) < along * length ? low : high) = (low + high) / 2;
    return at(py, low) - (a.y + along * (double(b.y) - a.y));
}

TEST_F(PianoPage, PhraseSlursArcOverTheirNotes) {
    DocPrefs prefs;
    TreeDocument doc;
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano", &prefs));
    int slurs = 0;
    for (int k = 0; k < doc.score->GetPart(0)->GetStaffCount(); ++k)
        for (const auto& span : doc.score->GetPart(0)->GetSystemManager()->GetStaff(k)->AttachedObjects()) {
            const auto* slur = dynamic_cast<const CSlurChunkData*>(span.get());
            if (!slur)
                continue;
            ++slurs;
            // At least a staff space high in the middle, and rising gradually from its ends rather than
            // in a hook beside each end with a flat line between.
            constexpr double kStaffSpace = 512;
            const double middle = std::abs(RiseAt(*slur, 0.5));
            EXPECT_GE(middle, kStaffSpace);
            EXPECT_LT(std::abs(RiseAt(*slur, 0.1)), middle / 2);
            EXPECT_LT(std::abs(RiseAt(*slur, 0.9)), middle / 2);
        }
    EXPECT_GT(slurs, 0);
}

TEST_F(PianoPage, TheTitleNamesThePartOnlyInAScoreOfSeveralParts) {
    DocPrefs prefs;
    TreeDocument doc;
    // The piano fixture score (two pages), with the preferences as its document's.
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano", &prefs));
    CPart* piano = doc.score->GetPart(0);
    piano->SetNameDirect("Piano");
    const auto alone = PageTexts(*doc.score, 0, &prefs);
    EXPECT_TRUE(HasText(alone, "Little Piano Piece"));
    EXPECT_FALSE(HasText(alone, "Little Piano Piece - Piano"));
    doc.AddPart(1, 1);
    ASSERT_EQ(doc.score->GetPartCount(), 2);
    const auto two = PageTexts(*doc.score, 0, &prefs);
    EXPECT_TRUE(HasText(two, "Little Piano Piece - Piano"));
    // An unnamed part keeps the title alone.
    piano->SetNameDirect("");
    EXPECT_TRUE(HasText(PageTexts(*doc.score, 0, &prefs), "Little Piano Piece"));
}

TEST_F(PianoPage, AChordRolledOverBothHandsIsOneWavyLineFromTheUpperStaffToTheLower) {
    TreeDocument doc;
    Builder b(doc, 2, 2, 24000);
    b.Clef(0, CClefChunk::kTrebleType);
    b.Clef(1, CClefChunk::kBassType);
    b.Time(0, 4, 4);
    b.LinkSignatures();
    CStemChunk* upper = b.Chord(0, 0, kBeat4[0], 0, kNoteValueWhole, {2, 4, 6});
    CStemChunk* lower = b.Chord(0, 1, kBeat4[0], 0, kNoteValueWhole, {0, 4});
    b.Chord(1, 0, kBeat4[0], 0, kNoteValueWhole, {2});
    // The head on the treble staff (open range), the tail on the bass staff, rolled downward.
    CArpeggioChunk* head = CArpeggioChunk::SetVerticalEvent(std::make_unique<CArpeggioChunk>(b.NextId()),
                                                            upper->GetVerticalEvent());
    CArpeggioChunk* tail = CArpeggioChunk::SetVerticalEvent(
        std::make_unique<CArpeggioChunk>(b.NextId(), CArpeggioChunk::kRolledDown), lower->GetVerticalEvent());
    ASSERT_TRUE(head && tail);
    head->LinkNext(tail, true);
    b.Finish();
    doc.score->RelayoutAllPages();
    CScoreDrawContext context(&doc.score->TextStyles());
    context.zoom = 100.0;
    context.ResetPageLayout(CScoreDrawContext::kArrangePrinting);
    doc.score->ArrangePages(context);
    const CBlockStaffRow* rows[2] = {doc.score->GetPage(0)->Blocks()[0]->Rows()[0].get(),
                                     doc.score->GetPage(0)->Blocks()[0]->Rows()[1].get()};
    CDeviceRect staves[2];
    for (int k = 0; k < 2; ++k) {
        context.SelectStaff(rows[k]);
        staves[k] = context.GetCurrentStaffRect();
    }
    platform::RecordingDeviceContext dc;
    context.BeginDraw(&dc, true);
    doc.score->GetPage(0)->Draw(context, nullptr, nullptr);
    context.EndDraw();
    const std::string wave(1, static_cast<char>(render::GlyphCode(render::kGlyphArpeggioWave)));
    int top = INT32_MAX;
    int bottom = INT32_MIN;
    int x = -1;
    for (const auto& c : dc.CallsOf("TextOut")) {
        if (c.text != wave || c.fontFace != "Tavrin11")
            continue;
        top = std::min(top, c.args[1]);
        bottom = std::max(bottom, c.args[1]);
        EXPECT_TRUE(x < 0 || x == c.args[0]) << "one line";
        x = c.args[0];
    }
    ASSERT_GE(x, 0) << "no wave drawn";
    // From the treble chord's top note (on the staff) down to the bass chord's lowest, on the bass staff; the
    // waves are centred on the line's length, so they reach up to half a wave (less than half a staff)
    // beyond either end.
    const int slack = (staves[1].bottom - staves[1].top) / 2;
    EXPECT_GE(top, staves[0].top - slack);
    EXPECT_LE(top, staves[0].bottom);
    EXPECT_GE(bottom, staves[1].top);
    EXPECT_LE(bottom, staves[1].bottom + slack);
    // Rolled downward: the arrowhead at the lower end.
    EXPECT_FALSE(dc.CallsOf("Polygon").empty());
}

TEST_F(PianoPage, TheScoreDrawsThePagesThatMeetTheClip) {
    DocPrefs prefs;
    TreeDocument doc;
    // The piano fixture score (two pages), with the preferences as its document's.
    ASSERT_NO_FATAL_FAILURE(bvtest::LoadFixtureScore(*doc.score, doc, "piano", &prefs));
    CScore& score = *doc.score;
    ASSERT_EQ(score.GetPageCount(), 2);
    score.RelayoutAllPages();
    CScoreDrawContext context(&score.TextStyles());
    context.SetDocument(&prefs);
    context.zoom = 10.0;
    // The pages one under another, as the view shows them.
    context.ResetPageLayout(CScoreDrawContext::kArrangeColumn);
    score.ArrangePages(context);
    const CDeviceRect first = context.GetPageDeviceRect(score.GetPage(0));
    const CDeviceRect second = context.GetPageDeviceRect(score.GetPage(1));
    // What a drawing leaves on the page, in order: the state calls (fonts, pens, brushes, colours, modes)
    // depend on what was selected before, so that a page drawn after another restores a font where a page
    // drawn alone has none to restore; every other call is drawn.
    const auto drawn = [&](const std::function<void()>& draw) {
        platform::RecordingDeviceContext dc;
        context.BeginDraw(&dc, true);
        draw();
        context.EndDraw();
        std::vector<std::string> marks;
        for (const auto& call : dc.Calls())
            if (call.op.rfind("Select", 0) != 0 && call.op.rfind("Set", 0) != 0)
                marks.push_back(call.ToString());
        return marks;
    };
    const auto firstAlone = drawn([&] { score.GetPage(0)->Draw(context, nullptr, &first); });
    const auto secondAlone = drawn([&] { score.GetPage(1)->Draw(context, nullptr, &second); });
    ASSERT_FALSE(firstAlone.empty());
    ASSERT_FALSE(secondAlone.empty());
    const CDeviceRect both{std::min(first.left, second.left), std::min(first.top, second.top),
                           std::max(first.right, second.right), std::max(first.bottom, second.bottom)};
    EXPECT_EQ(drawn([&] { score.DrawPages(context, nullptr, second); }), secondAlone);
    // Drawn together, each page draws exactly what it draws alone (each brace once), first page first.
    std::vector<std::string> bothAlone = firstAlone;
    bothAlone.insert(bothAlone.end(), secondAlone.begin(), secondAlone.end());
    EXPECT_EQ(drawn([&] { score.DrawPages(context, nullptr, both); }), bothAlone);
    const CDeviceRect beyond{both.right + 10, both.bottom + 10, both.right + 20, both.bottom + 20};
    EXPECT_TRUE(drawn([&] { score.DrawPages(context, nullptr, beyond); }).empty());

    // One slot list for the part, one empty slot per page image (there are none); the image pane draws the
    // paper of the pages in the clip.
    std::vector<std::vector<QImage>> bitmapSlots(3);
    score.PrepareBitmapSlots(bitmapSlots);
    ASSERT_EQ(bitmapSlots.size(), 1u);
    EXPECT_TRUE(bitmapSlots[0].empty());
    platform::RecordingDeviceContext dc;
    context.BeginDraw(&dc, false);
    score.DrawPageImages(context, second, bitmapSlots);
    context.EndDraw();
    EXPECT_EQ(dc.CallsOf("Rectangle").size(), 1u);
}

} // namespace
