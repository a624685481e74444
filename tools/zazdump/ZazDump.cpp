#include "tools/zazdump/ZazDump.h"

#include "services/PropertyStore.h"
#include "score/ETextStyleMgr.h"
#include "score/DrumTrackPlan.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Score.h"
#include "score/Tags.h"
#include "score/ZazLoader.h"
#include "services/ZazStream.h"

#include <cstdio>
#include <string>

namespace {


// Printable characters stay, anything else is shown as \xHH.
std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string Quoted(const std::string& s) {
    return "\"" + Printable(s) + "\"";
}

std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

void DumpScoreBody(CZazReader& r, std::ostream& out) {
    const uint16_t version = r.Version();
    std::vector<uint32_t> parts;
    r.ReadIdList(parts);
    out << "  parts: " << parts.size();
    for (uint32_t id : parts)
        out << " " << id;
    out << "\n";
    const std::string title = r.ReadString();
    const std::string composer = r.ReadString();
    out << "  title: " << Quoted(title) << "\n  composer: " << Quoted(composer) << "\n";
    const int noteValue = r.ReadI16();
    const int dots = r.ReadByte();
    const int bpm = r.ReadI16();
    out << "  tempo: note value " << noteValue << ", dots " << dots << ", " << bpm << " bpm\n";

    CInstrumentTemplateTable templates{std::string()};
    templates.ReadZAZ(r);
    out << "  instrument templates: " << templates.Count() << ", naming scheme "
        << templates.InstrumentScheme() << "\n";
    for (int i = 0; i < templates.Count(); ++i) {
        const TInstrumentTemplate& t = templates.At(i);
        out << "    " << i << ": index " << t.index << (t.percussion ? " percussion" : "") << " name "
            << Quoted(t.Name()) << " abbreviation " << Quoted(t.Abbreviation()) << " program " << t.program
            << " transposition " << t.transposition << " colour " << Hex(t.colour, 6) << "\n";
    }

    CETextStyleMgr styles;
    styles.ReadZAZ(r);
    out << "  text styles: " << styles.GetSize() << "\n";
    for (int i = 0; i < styles.GetSize(); ++i) {
        const tagETextStyle& s = styles.GetAt(i);
        out << "    " << i << ": " << Quoted(s.Name()) << " face " << Quoted(s.FaceName()) << " height "
            << s.font.height << " weight " << s.font.weight << " italic " << int(s.font.italic) << " colour "
            << Hex(s.colour, 6) << " reserved " << s.reserved << "\n";
    }

    const int32_t prefsStart = r.Position();
    IPropertiesOwner scratch;
    scratch.BeginPreferences();
    scratch.BeginSettings();
    const bool prefsWhole = scratch.ReadZAZBlock(r);
    out << "  document preferences: " << (r.Position() - prefsStart) << " bytes"
        << (prefsWhole ? "" : " (cut short)") << "\n";

    if (version >= CDrumTrackPlan::kVersionWithEntries) {
        const int count = r.ReadU16();
        out << "  drum plan: " << count << " entries\n";
        for (int i = 0; i < count && !r.Overrun(); ++i) {
            const int32_t start = r.ReadI32();
            const int32_t end = r.ReadI32();
            const std::string name = r.ReadString();
            out << "    measures " << start << " to "
                << (end == 2147483647 ? std::string("the end") : std::to_string(end)) << ": " << Quoted(name)
                << "\n";
        }
    }
    if (version >= CScore::kVersionWithCurrentPart)
        out << "  current part: " << r.ReadI32() << "\n";
    out << "  percussion keys:";
    for (int i = 0; i < CPercussionKeyMap::kSize; ++i)
        out << " " << int(r.ReadByte());
    out << "\n";
    if (version >= CScore::kVersionWithPortVolumes) {
        out << "  port volumes:";
        for (int i = 0; i < CScore::kPortCount; ++i) {
            const uint32_t left = r.ReadU16();
            const uint32_t right = r.ReadU16();
            out << " " << Hex(left, 4) << "/" << Hex(right, 4);
        }
        out << "\n";
    }
    if (version >= CScore::kVersionWithDrumMix) {
        const int32_t pan = r.ReadI32();
        const int32_t volume = r.ReadI32();
        out << "  drum track: pan " << pan << ", volume " << volume << "\n";
    }
    if (version >= CScore::kVersionWithScannedLayout)
        out << "  scanned layout: " << int(r.ReadByte()) << "\n";
}

} // namespace

bool DumpZaz(const std::vector<uint8_t>& bytes, std::ostream& out) {
    CZazReader r(bytes);
    if (r.Size() < 6) {
        out << "not a ZAZ file: " << r.Size() << " bytes, too short for a header\n";
        return false;
    }
    r.ReadHeader();
    const uint32_t magic = r.Magic();
    out << "header: magic " << Quoted(TagToString(magic)) << " version " << r.Version() << ", " << r.Size()
        << " bytes\n";
    switch (ClassifyZazHeader(magic, r.Version())) {
    case ZazVersionClass::NotZaz:
        out << "not a ZAZ file\n";
        return false;
    case ZazVersionClass::TooNew:
        out << "version above " << kZazVersion << ": not read\n";
        return false;
    case ZazVersionClass::Older:
        out << "version below " << kZazFirstCurrentVersion
            << ": records of the older layout are not listed\n";
        return true;
    case ZazVersionClass::Current:
        break;
    }
    out << "offset  tag     length  id\n";
    bool whole = true;
    bool first = true;
    while (!r.AtEnd()) {
        const int32_t start = r.Position();
        if (r.Remaining() < kZazRecordHeaderSize) {
            out << "damaged: " << r.Remaining() << " bytes at offset " << start
                << " cannot hold a record frame\n";
            return false;
        }
        const uint32_t tag = r.ReadU32();
        const int32_t length = r.ReadU16();
        const uint32_t id = r.ReadU32();
        char line[96];
        std::snprintf(line, sizeof line, "%-7d %-7s %-7d %u\n", start,
                      ("'" + Printable(TagToString(tag)) + "'").c_str(), length, id);
        out << line;
        if (length < kZazRecordHeaderSize || length > r.Limit() - start) {
            out << "damaged: the length " << length << " at offset " << start
                << (length < kZazRecordHeaderSize ? " cannot hold the record's frame\n"
                                                  : " runs past the end\n");
            return false;
        }
        if (first && tag != kTagScore) {
            out << "damaged: the first record is not the score record\n";
            whole = false;
        }
        if (tag == kTagScore) {
            const int32_t outer = r.PushLimit(start + length);
            DumpScoreBody(r, out);
            if (r.Overrun()) {
                out << "damaged: the score body runs past its record\n";
                whole = false;
            } else if (r.Position() != start + length) {
                out << "  (" << (start + length - r.Position()) << " bytes after the body)\n";
            }
            r.PopLimit(outer);
            r.ClearOverrun();
        }
        first = false;
        r.Seek(start + length);
    }
    return whole;
}
