#pragma once
// Turns one NIFF file into one new part of a score. The reader is driven over the file twice: the first
// pass lays out pages, lines and staves, the second fills each line with barlines, signatures, notes,
// rests and markings. Every score object is made by the score builder; NIFF describes a page graphically,
// so the import interprets placements and time-slices as measure columns, events and measure fractions,
// and drops what has no counterpart in the score (text, figured bass and the like).
#include "interchange/niff/NiffRead.h"
#include "interchange/niff/NiffScoreBuilder.h"
#include "notation/LyricSyllable.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CScore;
class CPart;
class CNoteChunk;
class CStemChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CGuitarChordChunk;
class COperationRecorder;

// How the program shows that an import is under way (a wait cursor); installed by the application, none
// by default. `begin` runs before the file is read and `end` after the import, however it ends.
struct NiffImportBusyHooks {
    std::function<void()> begin;
    std::function<void()> end;
};
void SetNiffImportBusyHooks(NiffImportBusyHooks hooks);

class CNiffImport {
public:
    explicit CNiffImport(CScore* score);
    // Deletes the builder, which finishes the part first.
    ~CNiffImport();
    CNiffImport(const CNiffImport&) = delete;
    CNiffImport& operator=(const CNiffImport&) = delete;

    // Reads the file and builds the part. False when the file was refused or its structure is not one we
    // import (the user has been told; the score is unchanged); true otherwise, also when the second pass
    // stopped at a line without placements.
    bool Import(COperationRecorder& recorder, const std::string& path);
    // The same over bytes in memory; `name` stands for the file in messages.
    bool ImportBytes(COperationRecorder& recorder, const uint8_t* data, size_t size, const std::string& name);

    // Pages, systems or staves beyond these, or staves of other than five lines, are not imported.
    static constexpr int kMaxSystemsPerPage = 100;
    static constexpr int kMaxStavesPerSystem = 100;

private:
    // Scale of one NIFF staff into score units.
    struct StaffScale {
        int64_t niffWidth = 1, scoreWidth = 1, niffHeight = 1;
        int32_t X(int64_t v) const;
    };
    struct TieStart {
        CNoteChunk* head;
        int direction;
        bool hidden;
    };
    struct SlurData {
        CStemChunk* first = nullptr;
        CStemChunk* last = nullptr;
        int direction = 1;
        bool hidden = false;
    };
    // A trill of the current staff, in converted positions; `end` is unknown for an open one.
    struct TrillData {
        int32_t start = 0;
        int32_t end = 0;
        bool ended = false;
        int accidental = 0;
        int id = -1;
        bool hidden = false;
    };
    struct BarlineRecord {
        int64_t position = 0;
        int code = 0;
        int count = 0;
    };

    bool Build(COperationRecorder& recorder);
    bool CheckStructure() const;
    void ReadPartsAndInfo();
    void ReadFonts();
    int32_t Convert(int64_t v) const;
    NiffScoreRect ConvertRect(const NiffRect& r) const;
    void FirstPass();
    bool SystemStructure(int page, int system);
    void CentreBarlines(int page, int system, std::vector<BarlineRecord>& records);
    void ReadStaff(int page, int system, int staff);
    StaffScale ScaleOf(int page, int system, int staff) const;
    // Steps the cursor to the staff's first chunk after its header; the time-slice position starts over.
    NiffChunk FirstChunk(int page, int system, int staff);
    void ReadSignatures(int page, int system, int staff, const StaffScale& scale);
    // True when the staff has grace notes (stems with the grace-note tag).
    bool ReadNotes(int page, int system, int staff, const StaffScale& scale, bool gracePass);
    void ReadMarkings(int page, int system, int staff, const StaffScale& scale);
    void FinishStaffSpans();
    // A trill ornament on the stem at x (time-slice units); `next` may be its accidental.
    void RecordTrill(NiffChunk ornament, NiffChunk next, int64_t x, const StaffScale& scale);
    // The tempo chunk: a tempo word, an accelerando line or a metronome mark.
    void ReadTempo(NiffChunk tempo, int32_t x);
    void ReadChordSymbol(NiffChunk chord, int32_t x, CGuitarChordChunk* grid);
    CGuitarChordChunk* ReadGuitarGrid(NiffChunk grid, int32_t x);
    // Follows a time-slice: the measure start or the event's position, relative to the staff's left edge.
    void UpdateSlicePosition(NiffChunk slice);
    bool Hidden(NiffChunk chunk) const {
        return static_cast<bool>(reader_.FindTag(chunk, niff::kTagInvisible));
    }
    bool OwnPlacement(NiffChunk chunk, int& h, int& v) const;
    // A lyric's syllable and its verse. A text of several hyphen-joined syllables gives its first and
    // keeps the others for the verse's following lyrics without text.
    CLyricSyllable LyricSyllable(NiffChunk lyric, int& verse);

    CScore* score_;
    CPart* part_ = nullptr;
    CNiffRead reader_;
    std::unique_ptr<CNiffScoreBuilder> builder_;
    std::string path_;
    int cursor_ = -1;
    int64_t factor_ = 1; // score units per absolute NIFF unit on the page
    int64_t measureStart_ = 0;
    int64_t slicePosition_ = 0;
    std::vector<TieStart> ties_;
    std::map<int, SlurData> slurs_;
    std::vector<TrillData> trills_;
    std::map<int, std::deque<std::string>> lyricChains_; // per verse, from one staff to the next
    std::vector<int> fontStyles_;                        // NIFF font index to text style index
};
