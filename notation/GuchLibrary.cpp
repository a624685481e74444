/*
 * Holds an ordered list of guitar chords and moves it between memory, library files and a table
 * compiled into the program. Load tries the user's file and then the default one. ReadLibrary and
 * LoadBuiltIn parse into a temporary vector and put it in place at the end, so input rejected on
 * the way leaves the list alone. ReadLibrary notes an unreadable or damaged path in damagedPath_,
 * and WriteLibrary refuses to write to the path held there. Look-ups, variant counts and sorting
 * share the same three-way comparisons, label first and diagram second. Indexes handed out go
 * stale after Sort, RemoveAt or a reload.
 */
#include "notation/GuchLibrary.h"

#include "notation/GuitarChordChunk.h"
#include "platform/AtomicFile.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "platform/WholeFile.h"
#include "score/SideFiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <strings.h>

namespace {

// The built-in chords in their packed form (count, then per chord root, bass, three terminated texts,
// grid, first fret and one word per string), written by resources/chords/make_chords.py.
#include "notation/GuchBuiltInChords.inc"

// Four characters without a terminating zero, so every use has to pass the length 4.
constexpr char kMagic[4] = {'g', 'l', 'i', 'b'};
// Versions below this store the barre rows one too high.
constexpr uint32_t kFirstVersionWithTrueRows = 2;
// The leading bytes of a 70-byte record that nothing uses.
constexpr size_t kOldRecordSkip = 14;

// Builds the value byte by byte, which works at any alignment and on any host byte order. The
// caller checks that four bytes are there. The bytes 00 01 00 00 give 256.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void AppendLe32(std::string& out, uint32_t v) {
    // Lowest byte first, the mirror of ReadLe32.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The tonality with its short and long forms made one.
std::string CanonicalQuality(const std::string& quality) {
    return NormalizeChordQuality(quality, true);
}

// String compares promise only the sign of their result; this brings it to exactly -1, 0 or 1.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Accidentals first (natural, sharp, flat), then the letter.
int CompareNotes(uint8_t a, uint8_t b) {
    // The accidental sits in the top two bits: 0x47 gives 1 and 0x81 gives 2, so 0x47 sorts first
    // although its low bits are larger.
    const int accidentalA = a >> 6;
    const int accidentalB = b >> 6;
    if (accidentalA != accidentalB)
        return accidentalA < accidentalB ? -1 : 1;
    return a == b ? 0 : (a < b ? -1 : 1);
}

} // namespace

std::string GetUserChordLibraryPath() {
    const std::string folder = UserSideFileFolder();
    return folder.empty() ? std::string() : SideFilePath(folder, CGuchLibrary::kUserFileName);
}

std::string GetDefaultChordLibraryPath() {
    const std::string folder = FactorySideFileFolder();
    return folder.empty() ? std::string() : SideFilePath(folder, CGuchLibrary::kDefaultFileName);
}

// --- files -----------------------------------------------------------------------------------------------

int CGuchLibrary::Load() {
    const std::string user = GetUserChordLibraryPath();
    // A valid file with no records returns 0 and counts as loaded, so a library the user has
    // emptied stays empty.
    if (!user.empty() && ReadLibrary(user) >= 0)
        return GetSize();
    // After a foreign user file the built-in chords are already in the list. A default file that
    // loads replaces them; without one they stay, even though the result is -1.
    return LoadDefault();
}

int CGuchLibrary::LoadDefault() {
    const std::string path = GetDefaultChordLibraryPath();
    const int count = path.empty() ? -1 : ReadLibrary(path);
    // Shared by all library objects. exchange() returns the old value, so only the first failing
    // call shows the message.
    static std::atomic<bool> reported{false};
    if (count < 0 && !reported.exchange(true)) {
        platform::ShowMessage(platform::LoadString(kStringCantLoad),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    return count;
}

void CGuchLibrary::ReportDamaged(const std::string& path, unsigned message) {
    // Set before the once-only test: each library object needs its own note for WriteLibrary, even
    // when another object has already shown the message.
    damagedPath_ = path;
    // Every chord symbol loads the library before a look-up: a transposition would repeat the message
    // for each chord.
    static std::mutex guard;
    static std::set<std::string> reported;
    bool first = false;
    {
        // The lock covers just the insertion and is released before the message appears, so an
        // open message box does not hold up other threads.
        const std::lock_guard<std::mutex> lock(guard);
        first = reported.insert(path).second;
    }
    if (first)
        platform::ShowMessage(platform::LoadString(message), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

int CGuchLibrary::ReadLibrary(const std::string& path) {
    std::vector<uint8_t> bytes;
    const platform::ReadResult result = platform::ReadWholeFile(path, kMaxSideFileBytes, bytes);
    // A missing file is no damage: nothing is reported or noted, and WriteLibrary may still create
    // it.
    if (result == platform::ReadResult::missing)
        return -1;
    if (result != platform::ReadResult::ok) {
        // Something is there but cannot be read: never written over either.
        damagedPath_ = path;
        platform::ReportReadProblem(result, path);
        return -1;
    }
    // The version and the count lie in bytes 4 to 11, so the header must be complete before they
    // are read.
    if (bytes.size() < kHeaderSize) {
        ReportDamaged(path, kStringNotLibrary);
        return -1;
    }
    const uint32_t version = ReadLe32(bytes.data() + 4);
    // A version above kVersion is handled like a foreign file, since its record layout is unknown
    // here.
    if (std::memcmp(bytes.data(), kMagic, 4) != 0 || version > kVersion) {
        ReportDamaged(path, kStringNotLibrary);
        LoadBuiltIn();
        return -1;
    }
    const uint32_t count = ReadLe32(bytes.data() + 8);
    const size_t body = bytes.size() - kHeaderSize;
    const uint8_t* p = bytes.data() + kHeaderSize;
    // Dividing the body instead of multiplying the count cannot overflow, and it happens before
    // reserve() sees the count. With 56-byte records a body of 112 bytes holds two, so a count of
    // 3 is refused. Bytes after the last record are ignored.
    if (version == kVersion) {
        // A cut file keeps the library as it was rather than emptying it.
        if (body / CGuitarChordData::kSize < count) {
            ReportDamaged(path, kStringNotLibrary);
            return -1;
        }
        std::vector<CGuitarChordData> read;
        read.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            read.push_back(CGuitarChordData::FromBytes(p + size_t(i) * CGuitarChordData::kSize));
        chords_ = std::move(read);
        return GetSize();
    }
    // Older files keep their complete records; a cut one is not written over.
    const size_t complete = std::min<size_t>(count, body / kOldRecordSize);
    // The number kept is bounded by the bytes present: a body of 150 bytes with a count of 3
    // yields 150 / 70 = 2 records.
    std::vector<CGuitarChordData> read;
    read.reserve(complete);
    for (size_t i = 0; i < complete; ++i)
        read.push_back(CGuitarChordData::FromBytes(p + i * kOldRecordSize + kOldRecordSkip));
    chords_ = std::move(read);
    // Has to follow the move, because ShiftTies works on chords_.
    if (version < kFirstVersionWithTrueRows)
        ShiftTies();
    // The records read stay in use and their count is returned, but the path is now barred from
    // writing.
    if (complete < count)
        ReportDamaged(path, kStringNotLibrary);
    return GetSize();
}

bool CGuchLibrary::WriteLibrary(const std::string& path) {
    if (!damagedPath_.empty() && path == damagedPath_) {
        const std::string name =
            path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
        platform::ShowMessage(platform::FormatString(kStringDamagedKept, {name}),
                              platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    std::string out(kMagic, 4);
    AppendLe32(out, kVersion);
    AppendLe32(out, static_cast<uint32_t>(chords_.size()));
    for (const CGuitarChordData& chord : chords_) {
        const auto record = chord.ToBytes();
        out.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    // The folder must exist before the file can be written, and a failure of either step gives the
    // same report.
    if (!MakeSideFileFolder(path) || !platform::WriteFileAtomically(path, out)) {
        platform::ReportSaveFailure(path);
        return false;
    }
    return true;
}

int CGuchLibrary::LoadBuiltIn(int resourceId) {
    if (resourceId != kBuiltInResource)
        return -1;
    const uint8_t* p = kBuiltInChords;
    const uint8_t* end = kBuiltInChords + sizeof(kBuiltInChords);
    if (end - p < 4)
        return -1;
    const uint32_t count = ReadLe32(p);
    p += 4;
    // The upper limit keeps the count within the int that GetSize returns.
    if (count == 0 || count > 0x7FFFFFFF)
        return -1;
    std::vector<CGuitarChordData> read;
    // Each field read is checked against the end, so a short table stops instead of reading past it.
    const auto text = [&](auto& field) {
        // A text too long for its field is cut, but p still moves past its whole length and the
        // zero, so the next field starts in the right place. In a field of 8 bytes, a text of 10
        // characters keeps 7 while p advances by 11.
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
        if (!zero)
            return false;
        const size_t n = std::min<size_t>(size_t(zero - p), field.size() - 1);
        std::memcpy(field.data(), p, n);
        p = zero + 1;
        return true;
    };
    for (uint32_t i = 0; i < count; ++i) {
        CGuitarChordData chord;
        if (end - p < 2)
            return -1;
        chord.root = *p++;
        chord.bass = *p++;
        if (!text(chord.quality) || !text(chord.extension1) || !text(chord.extension2) || end - p < 2)
            return -1;
        chord.grid = *p++;
        chord.firstFret = *p++;
        // StringCount() is asked of the chord being filled, so this loop has to come after the
        // grid is stored.
        for (int s = 0; s < chord.StringCount(); ++s) {
            if (end - p < 2)
                return -1;
            chord.strings[size_t(s)] = static_cast<uint16_t>(p[0] | (p[1] << 8));
            p += 2;
        }
        read.push_back(chord);
    }
    chords_ = std::move(read);
    return GetSize();
}

// --- records ---------------------------------------------------------------------------------------------

int CGuchLibrary::GetChord(int index, CGuitarChordChunk& chord) const {
    // On a bad index the caller's chord is left unchanged.
    if (index < 0 || index >= GetSize())
        return -1;
    chord.SetChordData(chords_[size_t(index)]);
    return index;
}

int CGuchLibrary::FindChord(const CGuitarChordChunk* chord, int start) const {
    if (!chord)
        return -1;
    // A negative start counts as 0. Passing the last hit plus one finds the next chord with the
    // same label.
    for (int i = std::max(start, 0); i < GetSize(); ++i)
        if (CompareLabels(&chords_[size_t(i)], &chord->Chord()) == 0)
            return i;
    return -1;
}

int CGuchLibrary::FindExact(const CGuitarChordChunk& chord) const {
    for (int i = 0; i < GetSize(); ++i)
        if (CompareLabels(&chords_[size_t(i)], &chord.Chord()) == 0 &&
            CompareDiagrams(chords_[size_t(i)], chord.Chord()) == 0)
            return i;
    return -1;
}

int CGuchLibrary::Append(const CGuitarChordChunk& chord) {
    // Added at the end whatever the order; call Sort to bring it to its place.
    chords_.push_back(chord.Chord());
    return GetSize() - 1;
}

int CGuchLibrary::Replace(int index, const CGuitarChordChunk& chord) {
    if (index < 0 || index >= GetSize())
        return -1;
    chords_[size_t(index)] = chord.Chord();
    return index;
}

void CGuchLibrary::RemoveAt(int index) {
    if (index >= 0 && index < GetSize())
        chords_.erase(chords_.begin() + index);
}

void CGuchLibrary::Sort() {
    std::sort(chords_.begin(), chords_.end(),
              [](const CGuitarChordData& a, const CGuitarChordData& b) { return CompareForSort(a, b) < 0; });
}

int CGuchLibrary::SetPrimary(int index) {
    if (index < 0 || index >= GetSize())
        return 0;
    // A copy, so the comparison does not depend on the record being edited in the loop.
    const CGuitarChordData label = chords_[size_t(index)];
    int count = 0;
    for (int i = 0; i < GetSize(); ++i) {
        CGuitarChordData& chord = chords_[size_t(i)];
        if (CompareLabels(&chord, &label) != 0)
            continue;
        ++count;
        // Sets the flag on one chord and clears it on the others with the same label, which keeps
        // at most one primary per label.
        if (i == index)
            chord.firstFret |= CGuitarChordData::kPrimary;
        else
            chord.firstFret &= static_cast<uint8_t>(~CGuitarChordData::kPrimary);
    }
    return count;
}

int CGuchLibrary::CountVariants(int index, int& position) const {
    position = 0;
    if (index < 0 || index >= GetSize()) {
        position = 0;
        return -1;
    }
    int count = 0;
    // The position counts from 0 among equal labels: for the labels C, G, C and index 2 the
    // position is 1 and the count 2.
    for (int i = 0; i < GetSize(); ++i) {
        if (CompareLabels(&chords_[size_t(i)], &chords_[size_t(index)]) != 0)
            continue;
        if (i == index)
            position = count;
        ++count;
    }
    return count;
}

void CGuchLibrary::ShiftTies() {
    for (CGuitarChordData& chord : chords_)
        for (int s = 0; s < chord.StringCount(); ++s) {
            uint16_t& word = chord.strings[size_t(s)];
            const int row = (word >> CGuitarChordData::kBarreFretShift) & 0x0F;
            // Row 0 is skipped because the subtraction would borrow from the bits above. Row 3
            // becomes 2; a second call would make it 1, so this runs once per file read.
            if ((word & CGuitarChordData::kBarreStart) && row > 0)
                word = static_cast<uint16_t>(word - (1 << CGuitarChordData::kBarreFretShift));
        }
}

int CGuchLibrary::CompareLabels(const CGuitarChordData* a, const CGuitarChordData* b) {
    // A null label sorts after a real one, and two nulls are equal.
    if (!a || !b)
        return a ? -1 : (b ? 1 : 0);
    if (const int c = CompareNotes(a->root, b->root); c != 0)
        return c;
    if (const int c = Sign(CanonicalQuality(a->Quality()).compare(CanonicalQuality(b->Quality()))); c != 0)
        return c;
    if (const int c = Sign(a->Extension1().compare(b->Extension1())); c != 0)
        return c;
    // Case is ignored for the second extension only; the first one is compared exactly.
    if (const int c = Sign(strcasecmp(a->Extension2().c_str(), b->Extension2().c_str())); c != 0)
        return c;
    return CompareNotes(a->bass, b->bass);
}

int CGuchLibrary::CompareDiagrams(const CGuitarChordData& a, const CGuitarChordData& b) {
    if (a.FirstFret() != b.FirstFret())
        return a.FirstFret() < b.FirstFret() ? -1 : 1;
    // Differing string counts return here, so the loop below can index both chords with one count.
    if (a.StringCount() != b.StringCount())
        return a.StringCount() < b.StringCount() ? -1 : 1;
    if (a.RowCount() != b.RowCount())
        return a.RowCount() < b.RowCount() ? -1 : 1;
    for (int s = 0; s < a.StringCount(); ++s)
        if (a.strings[size_t(s)] != b.strings[size_t(s)])
            return a.strings[size_t(s)] < b.strings[size_t(s)] ? -1 : 1;
    return 0;
}

int CGuchLibrary::CompareForSort(const CGuitarChordData& a, const CGuitarChordData& b) {
    if (const int c = CompareLabels(&a, &b); c != 0)
        return c;
    // The primary diagram comes first within its label, so in a sorted library FindChord from 0
    // meets it before the other variants.
    const bool primaryA = (a.firstFret & CGuitarChordData::kPrimary) != 0;
    const bool primaryB = (b.firstFret & CGuitarChordData::kPrimary) != 0;
    if (primaryA != primaryB)
        return primaryA ? -1 : 1;
    return CompareDiagrams(a, b);
}
