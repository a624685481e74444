/*
 * Writes score data field by field in the layout of a chosen file version. The version is handed
 * down as an argument because a writer call takes only a value and a width. WriteScoreFile puts
 * out the header and one record whose body comes from WriteBody, while WriteEmptyPart and
 * WriteRecord each open and close a record of their own. The order of the calls is the file
 * format, so moving one shifts the bytes that follow.
 */
#include "tests/score/ZazFixtures.h"

#include "score/ETextStyleMgr.h"

#include <cstring>

namespace zazfix {

void WriteBody(CZazWriter& w, const ScoreBody& b, uint16_t version) {
    w.WriteString(b.title);
    w.WriteString(b.composer);
    w.WriteInt(static_cast<uint32_t>(b.noteValue), 2);
    w.WriteInt(static_cast<uint32_t>(b.dots), 1);
    w.WriteInt(static_cast<uint32_t>(b.bpm), 2);
    // Instrument templates.
    w.WriteInt(static_cast<uint32_t>(b.templates.size()), 2);
    w.WriteInt(static_cast<uint32_t>(b.instrumentScheme), 2);
    for (size_t i = 0; i < b.templates.size(); ++i) {
        // The low bits hold the row's index and bit 15 marks percussion: a percussion row at index
        // 2 is written as 0x8002.
        w.WriteInt(static_cast<uint32_t>(i) | (b.templates[i].percussion ? 0x8000u : 0u), 2);
        // Copying at most 25 characters into 26 zeroed bytes keeps a closing zero even for a
        // longer name, which strncpy alone would not add. The abbreviation is the same name cut to
        // 11.
        char name[26] = {};
        std::strncpy(name, b.templates[i].name.c_str(), 25);
        w.WriteCountedBytes(name, 26);
        char abbr[12] = {};
        std::strncpy(abbr, b.templates[i].name.c_str(), 11);
        w.WriteCountedBytes(abbr, 12);
        w.WriteInt(static_cast<uint32_t>(b.templates[i].program), 2);
        w.WriteInt(0, 2);
        w.WriteInt(0, 4);
    }
    // Text styles.
    if (b.styles)
        CETextStyleMgr().WriteZAZ(w);
    else
        w.WriteInt(0, 4);
    // Document preferences: two empty sets.
    w.WriteInt(0, 4);
    w.WriteInt(0, 4);
    // Drum plan.
    w.WriteInt(static_cast<uint32_t>(b.plan.size()), 2);
    for (const auto& e : b.plan) {
        w.WriteInt(static_cast<uint32_t>(e.start), 4);
        w.WriteInt(static_cast<uint32_t>(e.end), 4);
        w.WriteString(e.name);
    }
    // The checks from here on follow the position in the file, not the version numbers: version
    // 520 gets the current part and the scanned flag, but neither the ports nor pan and volume.
    if (version > 512)
        w.WriteInt(static_cast<uint32_t>(b.currentPart), 4);
    // No count goes before these bytes, so a vector of another length moves the fields after it.
    w.WriteRaw(b.percussion.data(), static_cast<int>(b.percussion.size()));
    if (version >= 528)
        for (int port = 0; port < 32; ++port) {
            w.WriteInt(b.portLeft, 2);
            w.WriteInt(b.portRight, 2);
        }
    if (version > 524) {
        w.WriteInt(static_cast<uint32_t>(b.pan), 4);
        w.WriteInt(static_cast<uint32_t>(b.volume), 4);
    }
    if (version > 515)
        w.WriteInt(b.scanned ? 1 : 0, 1);
}

// One version argument fills the header and picks the body layout, which keeps the two in step.
void WriteScoreFile(CZazWriter& w, const ScoreBody& b, uint16_t version, uint32_t magic) {
    w.WriteInt(magic, 4);
    w.WriteInt(version, 2);
    w.BeginRecord(kTagScore, 0);
    w.WriteIdList(b.partIds);
    WriteBody(w, b, version);
    w.EndRecord();
}

// An empty body leaves a record of the 10-byte header alone.
void WriteRecord(CZazWriter& w, uint32_t tag, uint32_t id, const std::vector<uint8_t>& body) {
    w.BeginRecord(tag, id);
    w.WriteRaw(body.data(), static_cast<int>(body.size()));
    w.EndRecord();
}

void WritePageFormat(CZazWriter& w, const CPageFormat& f, uint16_t version) {
    const bool old = version < 518;
    w.WriteInt(static_cast<uint32_t>(f.width), 4);
    w.WriteInt(static_cast<uint32_t>(f.height), 4);
    // The 2-byte form keeps only the low 16 bits: a margin of 70000 would be written as 4464.
    for (int32_t m : {f.topMargin, f.bottomMargin, f.leftMargin, f.rightMargin})
        w.WriteInt(static_cast<uint32_t>(m), old ? 2 : 4);
    w.WriteInt(static_cast<uint32_t>(f.paperType), 1);
    w.WriteInt(static_cast<uint32_t>(f.orientation), 1);
    w.WriteString(f.name);
    w.WriteInt(static_cast<uint32_t>(f.kind), 1);
    if (!old) {
        w.WriteInt(static_cast<uint32_t>(f.topOffset), 4);
        w.WriteInt(static_cast<uint32_t>(f.bottomOffset), 4);
    }
}

void WriteEmptyPart(CZazWriter& w, uint32_t id, uint16_t version, const std::string& name) {
    const CPageFormatList formats;
    w.BeginRecord(MakeTag("part"), id);
    w.WriteString(name);
    w.WriteInt(0, 1);
    w.WriteInt(0, 1);
    if (version >= 523) {
        w.WriteInt(0, 4);
        w.WriteInt(0, 4);
    }
    w.WriteInt(static_cast<uint32_t>(formats.GetMode()), 2);
    w.WriteInt(static_cast<uint32_t>(formats.GetDefaultPaperType()), 2);
    w.WriteInt(static_cast<uint32_t>(formats.GetDefaultOrientation()), 2);
    // The number of slots is not written, so it has to be exactly kTemplateCount.
    for (int slot = 0; slot < CPageFormatList::kTemplateCount; ++slot)
        WritePageFormat(w, formats.GetTemplateFormat(slot), version);
    w.WriteInt(0, 4);
    w.WriteInt(0, 2); // staves
    w.WriteInt(0, 2); // systems
    w.WriteInt(0, 2); // page images
    w.EndRecord();
}

} // namespace zazfix
