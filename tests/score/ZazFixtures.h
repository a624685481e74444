#pragma once
// Small builders of ZAZ files for the loader tests: a document that only owns an id counter, and a writer
// of score records in the layout of any version from 512 on.
#include "score/PageFormat.h"
#include "score/ScoreDocument.h"
#include "score/Tags.h"
#include "services/PropertyStore.h"
#include "services/ZazStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zazfix {

class CounterDocument : public IScoreDocument {
public:
    CScore* GetScore() override { return nullptr; }
    CMidi* GetMidi() override { return nullptr; }
    bool HasScore() override { return true; }
    void SetModifiedFlag(bool) override {}
    void OnOperation() override {}
    COperationRecorder* GetUndoRecorder() override { return nullptr; }
    CIdCounter* GetIdCounter() override { return &counter; }
    void UpdateMidiViews(int32_t, CHint*) override {}
    CIdCounter counter{0};
};

// The values of a score body; fields a version does not hold are simply not written.
struct ScoreBody {
    std::vector<uint32_t> partIds;
    std::string title;
    std::string composer;
    int noteValue = 4, dots = 0, bpm = 120;
    // Instrument templates: count 0 unless rows are given (name, program, percussion).
    struct Row {
        std::string name;
        int program;
        bool percussion;
    };
    std::vector<Row> templates;
    int instrumentScheme = 0;
    // Text styles: the five standard ones written by a fresh table, unless `styles` is false (count 0).
    bool styles = true;
    // Document preference block: an empty preference set and an empty settings set.
    struct PlanEntry {
        int32_t start, end;
        std::string name;
    };
    std::vector<PlanEntry> plan;
    int32_t currentPart = 0;
    std::vector<uint8_t> percussion = {36, 61, 60, 63, 35, 37, 38, 42, 46, 44, 45, 69, 49,
                                       51, 53, 74, 54, 55, 56, 76, 57, 75, 59, 79, 81};
    uint16_t portLeft = 0xCCCC, portRight = 0xCCCC;
    int32_t pan = 64, volume = 100;
    bool scanned = false;
};

void WriteBody(CZazWriter& w, const ScoreBody& b, uint16_t version);

// Header (with `magic` and `version`) and a score record; the record is closed.
void WriteScoreFile(CZazWriter& w, const ScoreBody& b, uint16_t version, uint32_t magic = kZazMagic);

// A page format in the layout of a file version (16-bit margins and no offsets below 518).
void WritePageFormat(CZazWriter& w, const CPageFormat& f, uint16_t version);
// A part record without staves, systems or page images in the layout of a file version; its page
// formats are those of a new part.
void WriteEmptyPart(CZazWriter& w, uint32_t id, uint16_t version, const std::string& name = {});

// A record with a raw body.
void WriteRecord(CZazWriter& w, uint32_t tag, uint32_t id, const std::vector<uint8_t>& body = {});

} // namespace zazfix
