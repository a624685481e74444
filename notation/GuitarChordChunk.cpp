/*
 * Keeps a guitar chord, a name with a fretboard diagram, at a position in a measure: it stores and
 * edits the record, finds a name or diagram in a chord library, and works out the handle and hit
 * area. Changes made with a recorder run as operations. The change operation holds old and new
 * values, while insertion and deletion are each other's inverse and carry only an id and a
 * position. Deleting therefore empties the record and height in recorded steps first, and pasting
 * inserts first and fills in afterwards. The barre methods are meant to run in the order start,
 * end, finish.
 */
#include "notation/GuitarChordChunk.h"

#include "notation/GuchLibrary.h"
#include "notation/MeasureChunkOperations.h"
#include "notation/SymbolFilters.h"
#include "score/HandleRecord.h"
#include "score/HitRect.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "services/DocumentPreferences.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"
#include "undo/OperationRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Points per centimetre: diagram sizes are given in hundredths of a centimetre at 100 %.
constexpr double kPointsPerCm = 72.0 / 2.54;
// The diagram's string spacing, fret spacing and name-size factors in hit-area units.
constexpr int kStringSpacing = 18;
constexpr int kFretSpacing = 20;
// Height-word units in one step of the staff.
constexpr int64_t kStepUnits = 256;
// The handle kind and the room beside the diagram for the "%dfr." text.
constexpr int32_t kHandleKind = 3;
constexpr int32_t kFretNumberRoom = 40;
constexpr int32_t kTwoDigitFretRoom = 20;

// The static lives inside the function, so it is built on first use and does not depend on the
// order in which source files are initialised.
GuitarChordChooser& Chooser() {
    static GuitarChordChooser chooser;
    return chooser;
}

int32_t Trunc(double v) {
    // Only NaN differs from itself. It has to be caught here, since clamping would let it through
    // to a cast with no defined result.
    if (!(v == v))
        return 0;
    // The limits lie just inside the int32_t range, so the cast is always defined. -3.7 becomes
    // -3.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2.0e9, 2.0e9));
}

int32_t ClampToInt(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The lowest fret above 0 among the used strings; 0 when no string is fretted.
int LowestFret(const CGuitarChordData& chord) {
    // Here 0 means that nothing has been found yet; unfretted strings are skipped. Frets 0, 5 and
    // 3 give 3.
    int lowest = 0;
    for (int i = 0; i < chord.StringCount(); ++i) {
        const int fret = chord.strings[size_t(i)] & CGuitarChordData::kFretMask;
        if (fret > 0 && (lowest == 0 || fret < lowest))
            lowest = fret;
    }
    return lowest;
}

int ShiftedFret(uint16_t word, int shift) {
    const int fret = word & CGuitarChordData::kFretMask;
    // An unfretted string stays 0 instead of going negative; fret 5 with a shift of 2 gives 3.
    // Bits outside the fret mask are dropped.
    return fret > 0 ? fret - shift : 0;
}

} // namespace

// The chooser is shared by all chords. Setting an empty one makes FitFromLibrary go on without
// asking.
void SetGuitarChordChooser(GuitarChordChooser chooser) {
    Chooser() = std::move(chooser);
}

CGuitarChordChunk::CGuitarChordChunk() : CGuitarChordChunk(0) {}

CGuitarChordChunk::CGuitarChordChunk(int32_t id) : CMeasureSimplePosChunk(kTagGuitarChord, id) {
    SetHeight(kDefaultHeight);
    chord_.grid = CGuitarChordData::kDefaultGrid;
}

// --- the score file --------------------------------------------------------------------------------------

void CGuitarChordChunk::ReadBody(CZazReader& reader) {
    CMeasureSimplePosChunk::ReadBody(reader);
    chord_.Read(reader);
    // Files before kVersionWithStyle have no such byte, and reading one would take a byte of
    // whatever follows. Style 0 leaves the appearance to the document preference.
    style_ = reader.Version() >= kVersionWithStyle ? reader.ReadByte() : 0;
}

void CGuitarChordChunk::WriteZazBody(CZazWriter& writer, bool selectionOnly) const {
    CMeasureSimplePosChunk::WriteZazBody(writer, selectionOnly);
    chord_.Write(writer);
    // The order base, record, style has to match ReadBody. The style takes one byte, so only 0 to
    // 255 survive a save.
    writer.WriteInt(static_cast<uint8_t>(style_), 1);
}

// --- the record ------------------------------------------------------------------------------------------

void CGuitarChordChunk::SetChordWithUndo(COperationRecorder* recorder, const CGuitarChordData& chord,
                                         int32_t style) {
    // An operation finds its chord by a path from the measure, so a chord outside a measure is
    // changed directly and leaves nothing to undo.
    if (!Records(recorder) || GetMeasure() == nullptr) {
        chord_ = chord;
        style_ = style;
        return;
    }
    recorder->Execute(std::make_unique<COpGuitarChordChunkChange>(this, chord, style));
}

bool CGuitarChordChunk::SetChord(uint8_t root, uint8_t bass, const char* quality, const char* extension1,
                                 const char* extension2) {
    // Kept to tell the caller whether anything changed. The quality is normalized before the
    // comparison, so another spelling with the same normal form is no change. Null texts count as
    // empty, and the diagram is not touched.
    const CGuitarChordData before = chord_;
    chord_.root = root;
    chord_.bass = bass;
    chord_.SetQuality(quality ? NormalizeChordQuality(quality, true) : std::string());
    chord_.SetExtension1(extension1 ? extension1 : "");
    chord_.SetExtension2(extension2 ? extension2 : "");
    return !(before == chord_);
}

bool CGuitarChordChunk::ResetRoot() {
    // Has to be worked out before the two assignments below.
    const bool changed = chord_.root != 1 || chord_.bass != 0;
    chord_.root = 1;
    chord_.bass = 0;
    return changed;
}

void CGuitarChordChunk::ClearDiagram() {
    chord_.grid = 0;
    chord_.firstFret = 0;
    chord_.strings.fill(0);
}

void CGuitarChordChunk::ResetDiagram() {
    // Clears the string words too, so no fret or barre outlives the reset; the grid and first fret
    // then get their defaults.
    ClearDiagram();
    chord_.grid = CGuitarChordData::kDefaultGrid;
    chord_.firstFret = CGuitarChordData::kDefaultFirstFret;
}

void CGuitarChordChunk::SetStringFret(int string, int fret, uint16_t mark) {
    const int count = chord_.StringCount();
    const int rows = chord_.RowCount();
    if (count <= 0)
        return;
    string = std::clamp(string, 0, count - 1);
    // The highest row is one below the row count: with 5 rows, fret 7 becomes 4. Without rows only
    // 0 is left.
    fret = std::clamp(fret, 0, std::max(rows - 1, 0));
    uint16_t& word = chord_.strings[size_t(string)];
    // Replaces the fret and mark bits only, so a barre starting on this string is kept.
    word = static_cast<uint16_t>((word & ~CGuitarChordData::kLowBits) |
                                 ((fret | mark) & CGuitarChordData::kLowBits));
}

void CGuitarChordChunk::ClearString(int string) {
    const int count = chord_.StringCount();
    if (string >= count)
        string = count - 2;
    if (string >= 0)
        chord_.strings[size_t(string)] = 0;
}

void CGuitarChordChunk::SetBarreStart(int string, int fret) {
    const int count = chord_.StringCount();
    const int rows = chord_.RowCount();
    if (string >= count)
        string = count - 2;
    if (string < 0)
        return;
    fret = std::clamp(fret, 0, std::max(rows - 1, 0));
    uint16_t& word = chord_.strings[size_t(string)];
    // Only the fret and mark bits survive, so any earlier barre end is lost. The barre has no end
    // until SetBarreEnd is called, and FinishBarres drops it if that never happens.
    word = static_cast<uint16_t>((word & CGuitarChordData::kLowBits) | CGuitarChordData::kBarreStart |
                                 (fret << CGuitarChordData::kBarreFretShift));
}

void CGuitarChordChunk::SetBarreEnd(int string, int end) {
    const int count = chord_.StringCount();
    if (string >= count)
        string = count - 2;
    if (end >= count)
        end = count - 1;
    if (string < 0)
        return;
    uint16_t& word = chord_.strings[size_t(string)];
    // Clears the old end, held in the top four bits, before a new one is merged in.
    word &= 0x0FFF;
    // The end is stored only when it lies beyond the start. A barre from string 1 to 4 gets its
    // end; one from 1 to 1 keeps 0 there and is dropped by FinishBarres.
    if (string < end)
        word = static_cast<uint16_t>(word | (end << CGuitarChordData::kBarreEndShift));
}

void CGuitarChordChunk::FinishBarres() {
    // A word below 0x1000 has nothing in its top four bits, so its barre was started but never
    // ended. The fret and mark of that string stay.
    for (uint16_t& word : chord_.strings)
        if ((word & CGuitarChordData::kBarreStart) && word < 0x1000)
            word &= CGuitarChordData::kLowBits;
}

bool CGuitarChordChunk::ShapesMatch(const CGuitarChordChunk& other) const {
    const CGuitarChordData& mine = chord_;
    const CGuitarChordData& theirs = other.chord_;
    if (mine.StringCount() != theirs.StringCount())
        return false;
    // The shift moves a shape down until its lowest fretted string is at 1, so equal fingerings
    // match at different heights. Frets 3, 5, 5 have a shift of 2 and become 1, 3, 3; a shape
    // without fretted strings has shift 0.
    const int myShift = std::max(LowestFret(mine) - 1, 0);
    const int theirShift = std::max(LowestFret(theirs) - 1, 0);
    const int myBase = myShift;
    const int theirBase = theirs.FirstFret() + theirShift;
    if (theirBase < myBase)
        return false;
    for (int i = 0; i < mine.StringCount(); ++i)
        if (ShiftedFret(mine.strings[size_t(i)], myShift) !=
            ShiftedFret(theirs.strings[size_t(i)], theirShift))
            return false;
    return true;
}

int CGuitarChordChunk::NameFromLibrary(const CGuchLibrary& library, bool sharpKey, bool flatKey) {
    // Stays false while only flat-rooted entries have matched, so that a later match may still
    // replace them. Once it is true, only an entry with the accidental of the key can take over.
    bool taken = false;
    CGuitarChordChunk entry;
    for (const CGuitarChordData& record : library.Chords()) {
        entry.chord_ = record;
        if (!ShapesMatch(entry))
            continue;
        const bool flat = (record.root & CGuitarChordData::kFlat) != 0;
        const bool sharp = (record.root & CGuitarChordData::kSharp) != 0;
        if (!taken || (flatKey && flat) || (sharpKey && sharp)) {
            // The record brings its own grid, but the chord keeps the one it had.
            const uint8_t grid = chord_.grid;
            chord_ = record;
            chord_.grid = grid;
            // A flat-rooted entry leaves room for a better one.
            taken = taken || !flat;
        }
        // Without a key preference the first match ends the search; otherwise it runs on until a
        // root has the wanted accidental. A result of 0 can therefore still come with a name taken
        // from a less suitable match.
        if ((!sharpKey && !flatKey) || (flatKey && flat) || (sharpKey && sharp))
            return 1;
    }
    return 0;
}

int CGuitarChordChunk::FitFromLibrary(COperationRecorder* recorder, int mode) {
    // The library is read from its file on each call. Callers fitting many chords can load one
    // themselves and use the other overload.
    CGuchLibrary library;
    if (library.Load() <= 0)
        return -1;
    return FitFromLibrary(recorder, mode, library);
}

int CGuitarChordChunk::FitFromLibrary(COperationRecorder* recorder, int mode, CGuchLibrary& library) {
    if (library.GetSize() <= 0)
        return -1;
    // A chord already in the library with the same label and diagram needs no change, so this
    // returns before the chooser is considered, in every mode.
    if (const int exact = library.FindExact(*this); exact >= 0)
        return exact;
    // The first entry with this label, which in a sorted library is the primary diagram if one is
    // marked.
    int index = library.FindChord(this, 0);
    CGuitarChordData chosen;
    if (index >= 0)
        chosen = library.GetAt(index);
    if (Chooser() && ((mode == kFitAskWhenMissing && index < 0) || mode == kFitAlwaysAsk)) {
        // The chooser works on a copy, so cancelling leaves this chord as it was. If a label match
        // was found before, that match is then still applied.
        CGuitarChordChunk choice;
        choice.CopyChordData(*this);
        int picked = -1;
        if (Chooser()(library, choice, picked) && picked >= 0) {
            index = picked;
            chosen = choice.Chord();
        }
    }
    if (index < 0)
        return -1;
    // Only the record is replaced; the chord's own style is passed back in.
    SetChordWithUndo(recorder, chosen, style_);
    return index;
}

void CGuitarChordChunk::CopyChordData(const CGuitarChordChunk& other) {
    // Only the pointer to the measure is taken over; the copy is not attached and keeps its own
    // id. Through it the copy sees the same document preferences.
    SetMeasure(other.GetMeasure());
    SetPosition(other.GetPosition());
    SetHeight(other.GetHeight());
    count_ = other.count_;
    style_ = other.style_;
    chord_ = other.chord_;
    propertiesOwner_ = other.propertiesOwner_;
    flags_ = other.flags_;
    diagramScale_ = other.diagramScale_;
}

void CGuitarChordChunk::SetDiagramScale(int32_t scale) {
    diagramScale_ = std::clamp(scale, kMinDiagramScale, kMaxDiagramScale);
}

// --- name, preferences and hit area ----------------------------------------------------------------------

IPropertiesOwner* CGuitarChordChunk::GetPreferences() const {
    // The measure's preferences come first; propertiesOwner_ serves a chord that is in no measure,
    // such as one being edited on its own.
    return GetMeasure() ? GetMeasure()->GetPreferences() : propertiesOwner_;
}

std::string CGuitarChordChunk::FormatName() const {
    return FormatChordName(chord_, prefs::GetPrefBool(GetPreferences(), DocPref::kChordLongQuality));
}

int CGuitarChordChunk::GetDrawStyle() const {
    // The stored style is one above the drawing style, because 0 is reserved for following the
    // document. A stored 3 draws as style 2.
    return style_ != 0 ? style_ - 1 : prefs::GetPrefInt(GetPreferences(), DocPref::kChordAppearance);
}

int CGuitarChordChunk::GetScale() const {
    return ScaleOfStep(prefs::GetPrefInt(GetPreferences(), DocPref::kChordScale));
}

void CGuitarChordChunk::AddHandles(CHandlePool* pool, std::vector<int32_t>& editorHandles, CHitRect* rect) {
    if (pool == nullptr || rect == nullptr)
        return;
    const int32_t index = pool->Take();
    CHandleRecord& handle = pool->Get(index);
    handle.Attach(rect->value, GetHeight(), kHandleKind, this, kHandleSimplePos);
    handle.row = rect->row;
    // The diagram's width at the current scale: 6 strings at 100 % give 6 * 18 * 100 / 100 = 108.
    // The product is formed in 64 bits before it is narrowed.
    handle.extra = static_cast<int32_t>(int64_t(chord_.StringCount()) * kStringSpacing * GetScale() / 100);
    editorHandles.push_back(index);
}

void CGuitarChordChunk::AddHitRects(CHitRectPool* pool, int32_t xOffset, int32_t staffSpace,
                                    std::vector<int32_t>& hitList) {
    if (!pool)
        return;
    const IPropertiesOwner* owner = GetPreferences();
    const int n = chord_.StringCount();
    const int r = chord_.RowCount();
    const int f = chord_.FirstFret();
    const int s = GetScale();
    // Takes hundredths of a centimetre at 100 % to the hit area's horizontal units; at scale 100
    // it is about 28.35.
    const double k = s / 100.0 * kPointsPerCm;
    const int64_t h = std::llabs(int64_t(prefs::GetPrefFont(owner, DocPref::kChordFont).height));
    // Counts bytes, not drawn characters, so the name widths below are estimates.
    const int64_t len = static_cast<int64_t>(FormatName().size());
    const double step = staffSpace / 2.0;

    const int32_t x = xOffset + GetX();
    int32_t w = Trunc(k * kStringSpacing * n);
    const int32_t inner = Trunc(k * (kStringSpacing * n - kStringSpacing));
    // Half the distance between the outer strings, to the left, which centres the diagram on the
    // chord's x. Six strings at 100 % give an inner width of 2551 and an offset of -1275.
    const int32_t off = Trunc(s * 0.005 * kPointsPerCm * (kStringSpacing - kStringSpacing * n));
    const int style = GetDrawStyle();
    int64_t left = 0;
    int64_t right = 0;
    int64_t content = 0;
    if (style == kStyleDiagramAndName || style == kStyleDiagram) {
        // The fret number is given room only when the diagram starts above fret 1, and more from
        // fret 10 on. These amounts do not grow with the scale.
        if (f > 1)
            w += kFretNumberRoom;
        if (f > 9)
            w += kTwoDigitFretRoom;
        const int32_t one = Trunc(k * kStringSpacing);
        const int64_t nameWidth = style == kStyleDiagramAndName ? int64_t(Trunc(1.9 * h)) * len : 0;
        // The name is centred over the diagram, so a name wider than the strings pushes the left
        // edge out by half the difference. At least one string spacing is always left free.
        left = std::max<int64_t>(one, nameWidth / 2 - inner / 2);
        right = std::max<int64_t>(w, w / 2 + nameWidth / 2);
        // Guards the division: with no staff space the content height stays 0.
        if (step > 0) {
            // Counted in staff steps, with one added so that the truncated part is still covered.
            content = Trunc(k * kFretSpacing * r / step) + 1;
            if (style == kStyleDiagramAndName)
                content += Trunc(3.7 * h / step);
        }
    } else if (style == kStyleName) {
        const int64_t nameWidth = Trunc(h * 1.9 * double(len) * kPointsPerCm);
        left = nameWidth / 2 - inner / 2 + 20;
        right = w / 2 + nameWidth / 2;
        content = step > 0 ? Trunc(2.7 * h / step) : 0;
    }
    const int32_t index = pool->Take();
    // The extents and the content are in staff steps and are turned into height units here, so a
    // content of 5 adds 1280. The sums run in 64 bits and are clamped only at the end.
    pool->Get(index).Set(this, ClampToInt(int64_t(x) + off - left),
                         ClampToInt(GetHeight() - GetExtentBelow() * kStepUnits),
                         ClampToInt(int64_t(x) + off + right),
                         ClampToInt(GetHeight() + (GetExtentAbove() + content) * kStepUnits), x);
    hitList.push_back(index);
}

bool CGuitarChordChunk::MatchesFilter(CHitRect*, uint32_t modeWord, int paletteId, uint32_t flags) const {
    // This flag accepts the chord whatever the mode or palette.
    if (flags & 1)
        return true;
    // In delete mode palette 0 stands for any symbol. In insert mode it matches only together with
    // the hidden-symbols bit; otherwise the palette must be this symbol.
    if ((modeWord & symfilter::kModeDelete) && (paletteId == 0 || paletteId == kSymbolId))
        return true;
    if (modeWord & (symfilter::kModeSelect | symfilter::kModeProperties))
        return true;
    return (modeWord & symfilter::kModeInsert) &&
           (paletteId == kSymbolId || ((modeWord & symfilter::kModeHiddenSymbols) && paletteId == 0));
}

// --- deleting and pasting --------------------------------------------------------------------------------

bool CGuitarChordChunk::DeleteWithUndo(COperationRecorder* recorder, CHitRect*) {
    // Without recording, the chord is simply removed from its measure and nothing can bring it
    // back.
    if (!Records(recorder))
        return RemoveMeasureChunk(this);
    recorder->Begin(kCaptionDeleteGuitarChord);
    CGuitarChordData empty;
    empty.grid = CGuitarChordData::kDefaultGrid;
    // Emptying the record and the height comes before the deletion because the deletion's inverse
    // restores only id and position. Undo runs backwards: it inserts a bare chord, then these
    // steps give it back its height, name, diagram and style.
    recorder->Execute(std::make_unique<COpGuitarChordChunkChange>(this, empty, 0));
    SetHeightWithUndo(recorder, 0);
    const bool deleted = recorder->Execute(std::make_unique<COpGuitarChordChunkDel>(this));
    recorder->End();
    return deleted;
}

void CGuitarChordChunk::PasteWithUndo(CMeasure* measure, COperationRecorder* recorder,
                                      CPasteAssociationsMap* map, uint32_t, int32_t positionOffset) {
    if (!measure || !recorder)
        return;
    // The insertion creates the chunk itself and returns no pointer, so the id is drawn first and
    // used below to find the new chord.
    const int32_t id = recorder->NextObjectId();
    if (!recorder->Execute(std::make_unique<COpGuitarChordChunkIns>(
            measure, id, ClampToInt(int64_t(positionOffset) + GetPosition()))))
        return;
    auto* copy = dynamic_cast<CGuitarChordChunk*>(measure->FindChunkById(id));
    if (!copy)
        return;
    // The inserted chord is bare; its contents and height follow as operations of their own so
    // that undo and redo cover them.
    recorder->Execute(std::make_unique<COpGuitarChordChunkChange>(copy, chord_, style_));
    copy->SetHeightWithUndo(recorder, GetHeight());
    // Filed under the source chord's id, so that whatever refers to the original can be led to the
    // copy.
    if (map)
        map->Insert(GetId(), copy);
}

CGuitarChordChunk* CreateGuitarChordWithUndo(COperationRecorder* recorder, CMeasure* measure,
                                             int32_t position) {
    if (!recorder || !measure)
        return nullptr;
    // The new chord has the constructor's default height and grid and no name yet; callers fill it
    // in with SetChordWithUndo.
    const int32_t id = recorder->NextObjectId();
    if (!recorder->Execute(std::make_unique<COpGuitarChordChunkIns>(measure, id, position)))
        return nullptr;
    return dynamic_cast<CGuitarChordChunk*>(measure->FindChunkById(id));
}

// --- operations ------------------------------------------------------------------------------------------

COpGuitarChordChunkChange::COpGuitarChordChunkChange(CGuitarChordChunk* chord, const CGuitarChordData& record,
                                                     int32_t style) {
    SetPathFromMeasure(chord ? chord->GetMeasure() : nullptr);
    SetLevel(kChunk1, chord);
    depth = 1;
    newValue = {record, style};
    // The old values are read when the operation is built, not when it runs, so build it only
    // after earlier changes to the chord have been carried out.
    if (chord)
        oldValue = {chord->Chord(), chord->GetStyle()};
}

void COpGuitarChordChunkChange::Apply(CGuitarChordChunk& chord, const CGuitarChordValues& values) {
    // Uses the plain setters: SetChordWithUndo would record a further operation from inside this
    // one.
    chord.SetChordData(values.chord);
    chord.SetStyle(values.style);
}

COpGuitarChordChunkIns::COpGuitarChordChunkIns(CMeasure* measure, int32_t newId, int32_t chordPosition)
    : chordId(newId), position(chordPosition) {
    SetPathFromMeasure(measure);
    // The path stops at the measure because the chord does not exist yet; its id travels in
    // chordId.
    depth = 0;
}

bool COpGuitarChordChunkIns::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    // An id already in the measure would make two chunks answer to it.
    if (measure == nullptr || measure->FindChunkById(chordId) != nullptr)
        return false;
    auto chord = std::make_unique<CGuitarChordChunk>(chordId);
    // The position is set before the measure receives the chord, so it is never attached at the
    // wrong place.
    chord->SetPosition(position);
    // The measure owns it from here on.
    chord.release()->AttachToMeasure(measure);
    return true;
}

std::unique_ptr<COperation> COpGuitarChordChunkIns::CreateInverse() {
    auto inverse = std::make_unique<COpGuitarChordChunkDel>();
    CopyPathTo(*inverse);
    // The chord exists by the time the inverse runs, so its id moves from chordId into the path,
    // which becomes one level deeper.
    inverse->SetLevelId(kChunk1, chordId);
    inverse->SetDepth(1);
    // The deletion does not need the position itself; it carries it so that its own inverse can
    // insert at the same place.
    inverse->position = position;
    return inverse;
}

COpGuitarChordChunkDel::COpGuitarChordChunkDel(CGuitarChordChunk* chord) {
    SetPathFromMeasure(chord ? chord->GetMeasure() : nullptr);
    SetLevel(kChunk1, chord);
    depth = 1;
    // Read while the chord is still there, for the inverse to use later.
    position = chord ? chord->GetPosition() : 0;
}

bool COpGuitarChordChunkDel::Execute() {
    if (!EnsureResolved())
        return false;
    auto* measure = static_cast<CMeasure*>(GetObject(kMeasure));
    CScoreObject* object = GetObject(kChunk1);
    // The id may lead to a chunk of another kind; the operation then fails and changes nothing.
    auto* chord = object ? dynamic_cast<CGuitarChordChunk*>(object) : nullptr;
    if (!measure || !chord)
        return false;
    chord->DetachFromMeasure(measure, true, nullptr);
    Reset();
    return true;
}

std::unique_ptr<COperation> COpGuitarChordChunkDel::CreateInverse() {
    auto inverse = std::make_unique<COpGuitarChordChunkIns>();
    CopyPathTo(*inverse);
    // The same id is used again, so other recorded operations whose paths name this chord find it
    // after an undo. The chunk level is then cleared, as the insertion's path ends at the measure.
    inverse->chordId = ids[kChunk1];
    inverse->SetLevelId(kChunk1, 0);
    inverse->SetDepth(0);
    inverse->position = position;
    return inverse;
}

void RegisterGuitarChordKind(CObjectFactory& factory) {
    // Has to run before this factory can make a chord from its tag. The insert operation builds
    // its chord directly and does not depend on it.
    factory.Register(kTagGuitarChord, [](uint32_t, int32_t id) -> std::unique_ptr<CScoreObject> {
        return std::make_unique<CGuitarChordChunk>(id);
    });
}
