/*
 * Turns the bytes of a score file into a readable listing, and can also load a file as a score,
 * save it again in memory and list that. DumpZaz checks the header, then walks the records: the
 * factory makes an object for the tag, the object reads its body, and DumpObject prints it.
 * References appear as the ids the records named, taken from each object's link rows. Part ids
 * from the score record and the ids each object owns are gathered on the way, and ReportUnclaimed
 * uses them once the walk is over.
 */
#include "tools/zazdump/ZazDump.h"

#include "notation/BarlineChunk.h"
#include "notation/ClefChunk.h"
#include "notation/KeySignatureChunk.h"
#include "notation/NotationKinds.h"
#include "notation/TimeSignatureChunk.h"
#include "platform/UiService.h"
#include "score/DrumTrackPlan.h"
#include "score/ETextStyleMgr.h"
#include "score/InstrumentTemplateTable.h"
#include "score/Measure.h"
#include "score/ObjectFactory.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/ScoreDocument.h"
#include "score/Staff.h"
#include "score/StandaloneScoreDocument.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Tags.h"
#include "score/ZazLoader.h"
#include "services/ZazStream.h"
#include "undo/IdCounter.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

// Every body is decoded by the model's own record reader: the dumper builds the object the loader would
// build, lets it read its record, and prints what it read.

namespace {

// Printable characters stay, anything else is shown as \xHH.
std::string Printable(const std::string& s) {
    std::string out;
    // The unsigned type matters: as a negative char, byte 0xE9 would widen to FFFFFFE9 and
    // overfill the buffer, losing its last digits.
    for (unsigned char c : s) {
        // The backslash and the quote are escaped too, so neither can be mistaken for part of an
        // escape or the end of a quoted text. Bytes are taken singly, so a two-byte UTF-8 letter
        // shows as two escapes.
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
    // The width is a minimum, filled with zeros: 0x1A with four digits gives 0x001A, while a
    // longer value is shown whole.
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// The count comes first, so an empty row prints as a plain 0. Ids are turned to unsigned to match
// the id column of the record lines.
std::string Ids(CLinkRowView ids) {
    std::string out = std::to_string(ids.size());
    for (int32_t id : ids)
        out += " " + std::to_string(static_cast<uint32_t>(id));
    return out;
}

// Row `r` of an object's pending links (the ids its record named).
CLinkRowView Row(const CScoreObject& o, size_t r) {
    // A row the object does not have comes back as an empty view, so callers may ask for any row
    // number.
    const CLinkRowsView rows = o.LinkRows();
    return r < rows.size() ? rows[r] : CLinkRowView();
}

// Gives 0 when the row or the entry is absent, so a printed 0 can mean either that or a stored 0.
int32_t First(const CScoreObject& o, size_t r, size_t i = 0) {
    const CLinkRowView row = Row(o, r);
    return i < row.size() ? row[i] : 0;
}

const CObjectFactory& DumpFactory() {
    // Built once, at the first record that needs it, and separate from the global factory, so
    // DumpZaz works without the registration that LoadZazFile does.
    static const CObjectFactory factory = [] {
        CObjectFactory f;
        RegisterScoreKinds(f);
        RegisterNotationKinds(f);
        return f;
    }();
    return factory;
}

void DumpScoreBody(CZazReader& r, std::ostream& out, std::vector<uint32_t>& parts) {
    // The part ids stand before the score's body and must be read first. The caller keeps them as
    // the starting points for ReportUnclaimed.
    r.ReadIdList(parts);
    out << "  parts: " << parts.size();
    for (uint32_t id : parts)
        out << " " << id;
    out << "\n";
    CScore score;
    score.DrumPlan().SetProgramFolder(std::string());
    // Taken after the part ids, so the byte count printed at the end covers the body alone.
    const int32_t bodyStart = r.Position();
    score.ReadScoreBody(r);
    // Lines that depend on the version are left out for a file below it, rather than showing
    // values its record did not supply.
    const uint16_t version = r.Version();
    out << "  title: " << Quoted(score.GetTitle()) << "\n  composer: " << Quoted(score.GetComposer()) << "\n";
    const CScore::Tempo tempo = score.GetDefaultTempo();
    out << "  tempo: note value " << tempo.noteValue << ", dots " << tempo.dots << ", " << tempo.bpm
        << " bpm\n";
    const CInstrumentTemplateTable& templates = score.InstrumentTemplates();
    out << "  instrument templates: " << templates.Count() << ", naming scheme "
        << templates.InstrumentScheme() << "\n";
    for (int i = 0; i < templates.Count(); ++i) {
        const TInstrumentTemplate& t = templates.At(i);
        out << "    " << i << ": index " << t.index << (t.percussion ? " percussion" : "") << " name "
            << Quoted(t.Name()) << " abbreviation " << Quoted(t.Abbreviation()) << " program " << t.program
            << " transposition " << t.transposition << " colour " << Hex(t.colour, 6) << "\n";
    }
    const CETextStyleMgr& styles = score.TextStyles();
    out << "  text styles: " << styles.GetSize() << "\n";
    for (int i = 0; i < styles.GetSize(); ++i) {
        const tagETextStyle& s = styles.GetAt(i);
        out << "    " << i << ": " << Quoted(s.Name()) << " face " << Quoted(s.FaceName()) << " height "
            << s.font.height << " weight " << s.font.weight << " italic " << int(s.font.italic) << " colour "
            << Hex(s.colour, 6) << " reserved " << s.reserved << "\n";
    }
    const CDrumTrackPlan& plan = score.DrumPlan();
    out << "  drum plan: " << plan.Count() << " entries\n";
    // An end equal to kOpenEnd is a marker and not a measure number, so it is put into words.
    for (const CDrumPattern& e : plan.Entries())
        out << "    measures " << e.startMeasure << " to "
            << (e.endMeasure == CDrumPattern::kOpenEnd ? std::string("the end")
                                                       : std::to_string(e.endMeasure))
            << ": " << Quoted(e.GetName()) << "\n";
    if (version >= CScore::kVersionWithCurrentPart)
        out << "  current part: " << score.GetCurrentPartId() << "\n";
    out << "  percussion keys:";
    // Without the cast to int the stream would print each key as a character.
    for (uint8_t key : score.PercussionKeys().keys)
        out << " " << int(key);
    out << "\n";
    if (version >= CScore::kVersionWithPortVolumes) {
        out << "  port volumes:";
        for (int i = 0; i < CScore::kPortCount; ++i)
            out << " " << Hex(uint32_t(score.GetPortVolumeLeft(i)), 4) << "/"
                << Hex(uint32_t(score.GetPortVolumeRight(i)), 4);
        out << "\n";
    }
    if (version >= CScore::kVersionWithDrumMix)
        out << "  drum track: pan " << score.GetDrumPan() << ", volume " << score.GetDrumVolume() << "\n";
    if (version >= CScore::kVersionWithScannedLayout)
        out << "  scanned layout: " << int(score.HasScannedLayout()) << "\n";
    out << "  body: " << (r.Position() - bodyStart) << " bytes\n";
}

// Ends the line itself; callers write only the label in front.
void DumpFormat(const CPageFormat& f, std::ostream& out) {
    out << f.width << " x " << f.height << ", margins " << f.topMargin << " " << f.bottomMargin << " "
        << f.leftMargin << " " << f.rightMargin << ", offsets " << f.topOffset << " " << f.bottomOffset
        << ", paper " << f.paperType << ", orientation " << f.orientation << ", kind " << f.kind << ", "
        << Quoted(f.name) << "\n";
}

void DumpPart(const CPart& p, std::ostream& out) {
    out << "  name: " << Quoted(p.GetName()) << "\n  title " << p.GetParam(CPart::kParamShowTitle)
        << ", composer " << p.GetParam(CPart::kParamShowComposer) << ", title offset "
        << p.GetParam(CPart::kParamTitleOffset) << ", composer offset "
        << p.GetParam(CPart::kParamComposerOffset) << "\n";
    const CPageFormatList& formats = p.PageFormats();
    out << "  page formats: mode " << formats.GetMode() << ", paper " << formats.GetDefaultPaperType()
        << ", orientation " << formats.GetDefaultOrientation() << "\n";
    for (int slot = 0; slot < CPageFormatList::kTemplateCount; ++slot) {
        out << "    template " << slot << ": ";
        DumpFormat(formats.GetTemplateFormat(slot), out);
    }
    for (size_t i = 0; i < formats.PageFormats().size(); ++i) {
        out << "    page " << i << ": ";
        DumpFormat(formats.PageFormats()[i], out);
    }
    // Row 0 holds the staves and row 1 the systems. OwnedIds relies on the same order, so the two
    // must change together.
    out << "  staves: " << Ids(Row(p, 0)) << "\n  systems: " << Ids(Row(p, 1)) << "\n";
    out << "  page images: " << p.PageImages().GetCount() << "\n";
    for (int i = 0; i < p.PageImages().GetCount(); ++i) {
        const CPageImage* e = p.PageImages().GetEntry(i);
        // The page within the file is stored from zero, so a stored 0 prints as page 1. An entry
        // may be null and is then listed as empty.
        out << "    " << i << ": "
            << (e ? Quoted(e->Path()) + " page " + std::to_string(e->PageInFile() + 1) : "empty") << "\n";
    }
}

void DumpStaff(const CStaff& s, std::ostream& out) {
    // A staff's rows are its part, its measures and its spans, in that order.
    out << "  part " << First(s, 0) << ", index " << s.GetStoredIndex() << ", name " << Quoted(s.GetOwnName())
        << ", abbreviation " << Quoted(s.GetOwnAbbreviation()) << "\n  bracketing "
        << Hex(uint32_t(s.GetBracketing()), 3) << ", template " << s.GetTemplateIndex() << ", ossia "
        << s.GetOssiaKind() << "\n";
    for (int v = 0; v < CStaff::kVoiceCount; ++v) {
        const CStaffVoiceInstrument& i = s.GetVoiceInstrument(v);
        out << "  voice " << v << ": port " << i.port << ", channel " << int(i.channel)
            << (i.channelLock ? " locked" : "") << ", transposition " << i.transposition << ", program "
            << i.program;
        // Volume and pan are printed only when their flags say they were set, so a missing word
        // differs from a value of 0.
        if (i.volumeSet)
            out << ", volume " << int(i.volume);
        if (i.panSet)
            out << ", pan " << int(i.pan);
        out << (i.mute ? ", muted" : "") << (i.solo ? ", solo" : "") << "\n";
    }
    out << "  measures: " << Ids(Row(s, 1)) << "\n  spans: " << Ids(Row(s, 2)) << "\n";
}

void DumpSystem(const CSystem& s, std::ostream& out) {
    // A system's rows are its measures, its part, its two barlines and its time signature; the
    // print order differs from the row order.
    out << "  part " << First(s, 1) << ", barlines " << static_cast<uint32_t>(First(s, 2, 0)) << " "
        << static_cast<uint32_t>(First(s, 2, 1)) << ", time signature " << static_cast<uint32_t>(First(s, 3))
        << ", multi-measure rest " << s.GetMultiRestCount() << "\n  measures: " << Ids(Row(s, 0))
        << "\n  width " << s.GetLayoutWidth() << ", parameters";
    // The loop stops one short of the parameter count, and the playback flag is printed after it
    // under a word of its own.
    for (int n = 0; n < CSystem::kFavSysParamCount - 1; ++n)
        out << " " << s.GetFavSysParam(n);
    out << ", playback " << s.GetFavSysParam(CSystem::kPlaybackFlagParam) << "\n";
}

void DumpMeasure(const CMeasure& m, std::ostream& out) {
    // A measure's rows are its system, its staff, its chunks and its key signature. Row 2, the
    // chunks, is printed last because its length varies.
    out << "  system " << static_cast<uint32_t>(First(m, 0)) << ", staff "
        << static_cast<uint32_t>(First(m, 1)) << ", key signature " << static_cast<uint32_t>(First(m, 3))
        << "\n  gaps " << m.GetParam(0) << " " << m.GetParam(1) << ", staff space " << m.GetParam(2)
        << ", param3 " << Hex(uint32_t(m.GetParam(3)), 8);
    const CRecogRect rect = m.GetRecogRect();
    // A measure that carries no recognised rectangle gets no page or coordinates at all.
    if (rect.IsRecognised())
        out << ", page " << rect.pageIndex << " rectangle " << rect.left << " " << rect.top << " "
            << rect.right << " " << rect.bottom;
    out << ", shown " << int(m.IsShown()) << ", repeat last " << int(m.GetRepeatLast())
        << "\n  chunks: " << Ids(Row(m, 2)) << "\n";
}

void DumpBarline(const CBarlineChunk& b, std::ostream& out) {
    // Row 0 names up to two systems as printed here, row 1 the part, and row 2 any number of
    // jumps.
    out << "  type " << b.GetType() << ", systems " << static_cast<uint32_t>(First(b, 0, 0)) << " "
        << static_cast<uint32_t>(First(b, 0, 1)) << ", part " << static_cast<uint32_t>(First(b, 1))
        << ", jumps " << Ids(Row(b, 2)) << "\n  alternatives " << b.GetAltNumber() << ", alternative end "
        << int(b.GetAltEnd()) << ", repeats " << b.GetRepeatCount() << ", break " << b.GetBreakMode()
        << ", hidden " << int(b.IsHidden()) << "\n";
}

void DumpObject(const CScoreObject& o, std::ostream& out) {
    // The static casts rest on the factory having made the object for this very tag, so a new case
    // must name the class registered for it. A tag without a case adds no detail lines; its record
    // line is already printed.
    switch (o.GetTag()) {
    case kTagPart:
        DumpPart(static_cast<const CPart&>(o), out);
        break;
    case kTagStaff:
        DumpStaff(static_cast<const CStaff&>(o), out);
        break;
    case kTagSystem:
        DumpSystem(static_cast<const CSystem&>(o), out);
        break;
    case kTagMeasure:
        DumpMeasure(static_cast<const CMeasure&>(o), out);
        break;
    case kTagBarline:
        DumpBarline(static_cast<const CBarlineChunk&>(o), out);
        break;
    case kTagClef: {
        const auto& c = static_cast<const CClefChunk&>(o);
        out << "  measure " << static_cast<uint32_t>(First(c, 0)) << ", position " << c.GetPosition()
            << ", type " << c.GetType() << ", hidden " << int(c.IsHidden()) << "\n";
        break;
    }
    case kTagKeySignature: {
        const auto& k = static_cast<const CKeySignatureChunk&>(o);
        out << "  kind " << Hex(k.GetKind(), 2) << ", count " << k.GetCount() << ", change at end "
            << int(k.GetShowChangeAtEnd()) << ", hidden " << int(k.IsHidden()) << "\n";
        break;
    }
    case kTagTimeSignature: {
        const auto& t = static_cast<const CTimeSignatureChunk&>(o);
        out << "  " << t.GetNumerator() << " over " << t.GetDenominator() << ", change at end "
            << int(t.GetShowChangeAtEnd()) << ", hidden " << int(t.IsHidden()) << "\n";
        break;
    }
    default:
        break;
    }
}

// A record that names the objects it owns, and where it stands.
struct DumpedRecord {
    uint32_t tag;
    uint32_t id;
    // Position of the record's frame, printed when the record turns out to be unclaimed.
    int32_t offset;
    // Empty for everything but parts and systems.
    std::vector<uint32_t> children;
};

// The ids a record names as its own: a part its staves and systems, a system its measures.
std::vector<uint32_t> OwnedIds(const CScoreObject& o) {
    std::vector<uint32_t> ids;
    // Link rows hold signed ids while record ids are unsigned; the cast lets the two be compared.
    auto add = [&](size_t row) {
        for (int32_t id : Row(o, row))
            ids.push_back(static_cast<uint32_t>(id));
    };
    if (o.GetTag() == kTagPart) {
        add(0);
        add(1);
    } else if (o.GetTag() == kTagSystem) {
        // A staff names its measures as well, but those are not followed, so a measure counts as
        // claimed only through its system.
        add(0);
    }
    return ids;
}

// Lists the staves, systems and measures that nothing reached from the score record owns: music the load
// cannot place, so the file is damaged. True when there is none.
bool ReportUnclaimed(const std::vector<uint32_t>& partIds, const std::vector<DumpedRecord>& records,
                     std::ostream& out) {
    // Each id maps to a list because a damaged file may use an id twice; every record with a
    // reached id is then marked.
    std::unordered_map<uint32_t, std::vector<size_t>> byId;
    for (size_t i = 0; i < records.size(); ++i)
        byId[records[i].id].push_back(i);
    std::vector<bool> reached(records.size(), false);
    // Works outward from the parts of the score record. If it names part 5, which owns staff 6 and
    // system 7, and system 7 owns measure 8, all four are reached; a measure 9 that none of them
    // names is reported.
    std::vector<uint32_t> pending = partIds;
    while (!pending.empty()) {
        const uint32_t id = pending.back();
        pending.pop_back();
        const auto found = byId.find(id);
        // An id without a record in the list is passed over quietly, as the check is about records
        // without an owner.
        if (found == byId.end())
            continue;
        for (size_t i : found->second) {
            // Stops the walk from going round for ever when records name each other in a circle.
            if (reached[i])
                continue;
            reached[i] = true;
            pending.insert(pending.end(), records[i].children.begin(), records[i].children.end());
        }
    }
    bool none = true;
    for (size_t i = 0; i < records.size(); ++i) {
        const uint32_t tag = records[i].tag;
        // Other kinds are not reported because OwnedIds does not follow links to chunks or
        // barlines, so being unreached says nothing about them.
        if (reached[i] || (tag != kTagStaff && tag != kTagSystem && tag != kTagMeasure))
            continue;
        out << "damaged: '" << Printable(TagToString(tag)) << "' " << records[i].id << " at offset "
            << records[i].offset << " belongs to no part\n";
        none = false;
    }
    return none;
}

// Messages of the load go to the listing instead of a window.
class PrintingUi : public platform::UiService {
public:
    explicit PrintingUi(std::ostream& out) : out_(out) {}
    // Every question is answered with OK at once, so a load never waits for a person. The count
    // tells LoadZazFile whether the listing already holds a reason for a failure.
    int MessageBox(const std::string& text, const std::string&, unsigned) override {
        out_ << "message: " << text << "\n";
        ++shown;
        return platform::IDOK;
    }
    std::optional<std::string> PromptText(const std::string&, const std::string&,
                                          const std::string&) override {
        // Prompts and file or folder choices come back empty, as if cancelled.
        return std::nullopt;
    }
    std::vector<std::string> FileDialog(platform::FileDialogRequest&) override { return {}; }
    std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    int shown = 0;

private:
    // Held by reference, so the stream must outlive this object.
    std::ostream& out_;
};

} // namespace

int LoadZazFile(const std::string& path, std::ostream& out, LoadListing listing) {
    // The load uses the global factory, not the one of DumpFactory, so the kinds are registered
    // there first.
    RegisterScoreKinds(GetObjectFactory());
    RegisterNotationKinds(GetObjectFactory());
    PrintingUi ui(out);
    // The earlier service is kept and put back straight after the load, before any return, because
    // the printing one is a local object that ends with this function.
    platform::UiService& before = platform::Ui();
    platform::SetUiService(&ui);
    // Each stage lets go of what the next does not need (the file's bytes, then the loaded score), so that a
    // large score is not held three times over.
    auto doc = std::make_unique<CStandaloneScoreDocument>();
    doc->score.SetDocument(doc.get());
    bool loaded = false;
    {
        CZazReader reader(path);
        loaded = reader.LoadFileForRecords(kZazFirstCurrentVersion);
        if (loaded) {
            loaded = doc->score.LoadZAZ(doc.get(), reader, listing == LoadListing::EndAtLoadedOnWorker);
            if (!loaded && doc->score.LastLoadResult() == ZazLoadResult::NotZaz)
                out << "not a score file\n";
        }
    }
    platform::SetUiService(&before);
    if (!loaded) {
        // Speaks up only when nothing else has: a message box or the line for a file that is no
        // score already explains the failure.
        if (ui.shown == 0 && doc->score.LastLoadResult() != ZazLoadResult::NotZaz)
            out << "not loaded\n";
        return 1;
    }
    int staves = 0, systems = 0, measures = 0;
    for (int i = 0; i < doc->score.GetPartCount(); ++i) {
        const CSystemManager* manager = doc->score.GetPart(i)->GetSystemManager();
        staves += manager->GetStaffCount();
        systems += manager->GetSystemCount();
        // Worked out instead of walked: each staff has one measure in each system, so a part of
        // two staves and five systems counts ten.
        measures += manager->GetStaffCount() * manager->GetSystemCount();
    }
    out << "loaded: " << doc->score.GetPartCount() << " parts, " << staves << " staves, " << systems
        << " systems, " << measures << " measures\n";
    if (listing != LoadListing::SavedAgain) {
        // Timed as a process from start to loaded: neither the listing nor the teardown of a large score
        // is part of opening it.
        out.flush();
        // Ends the whole process with status 0 and does not return to the caller. No destructors
        // run and no streams are flushed on this path, which is why the listing is flushed just
        // before.
        std::_Exit(0);
    }
    // What was loaded, as the program saves it again: a file of an older version shows what it became.
    CZazWriter writer;
    doc->score.WriteZAZ(writer, false);
    doc.reset();
    out << "saved again:\n";
    DumpZaz(writer.Bytes(), out);
    return 0;
}

// Damage to a record's frame ends the listing, since the next record can no longer be found;
// damage inside a body is noted and the walk goes on. The result is true when no damage was found,
// and also for an older layout that is recognised but not listed.
bool DumpZaz(const std::vector<uint8_t>& bytes, std::ostream& out) {
    CZazReader r(bytes);
    // Checked before ReadHeader, which needs the magic and the version to be there.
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
    std::vector<uint32_t> partIds;
    std::vector<DumpedRecord> records;
    while (!r.AtEnd()) {
        const int32_t start = r.Position();
        // Fewer bytes left than a frame takes means the last record was cut off or stray bytes
        // follow it.
        if (r.Remaining() < kZazRecordHeaderSize) {
            out << "damaged: " << r.Remaining() << " bytes at offset " << start
                << " cannot hold a record frame\n";
            return false;
        }
        const uint32_t tag = r.ReadU32();
        // The length counts the frame as well as the body and is stored in 16 bits, so a record
        // spans at most 65535 bytes.
        const int32_t length = r.ReadU16();
        const uint32_t id = r.ReadU32();
        char line[96];
        // The temporary string lives until the end of this call, so its characters remain valid
        // while the line is formatted.
        std::snprintf(line, sizeof line, "%-7d %-7s %-7d %u\n", start,
                      ("'" + Printable(TagToString(tag)) + "'").c_str(), length, id);
        out << line;
        // Checked after the line is printed, so the listing shows the bad record before it stops.
        // A length below the frame size would also put the next start inside this frame, and a
        // length of 0 would loop on the spot.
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
        // Confines the body's reader to this record, so a bad body shows up as an overrun instead
        // of eating into the next one. The limit it replaces is kept and put back below.
        const int32_t outer = r.PushLimit(start + length);
        // Stays null for the score record, which has its own printer, and when the factory makes
        // nothing for the tag; such a record shows its line alone.
        std::unique_ptr<CScoreObject> object;
        if (tag == kTagScore)
            DumpScoreBody(r, out, partIds);
        else if ((object = DumpFactory().Create(tag, static_cast<int32_t>(id))))
            object->ReadBody(r);
        // An object whose body overran is neither printed nor remembered, so the records it owns
        // can be listed as unclaimed at the end.
        if (r.Overrun()) {
            out << "damaged: the body runs past its record\n";
            whole = false;
        } else {
            if (object) {
                DumpObject(*object, out);
                records.push_back({tag, id, start, OwnedIds(*object)});
            }
            // Unread bytes are noted but do not count as damage. A record at offset 100 with
            // length 50 ends at 150; if its reader stops at 146, the note says 4 bytes.
            if ((tag == kTagScore || object) && r.Position() != start + length)
                out << "  (" << (start + length - r.Position()) << " bytes after the body)\n";
        }
        r.PopLimit(outer);
        // The overrun belongs to this record alone; left set, it would condemn the ones that
        // follow.
        r.ClearOverrun();
        first = false;
        // Goes by the stored length and not by where the reader stopped, which also carries the
        // walk past unknown tags and short or overrun bodies.
        r.Seek(start + length);
    }
    // The check stands first so that it runs, and lists its findings, even when a body was already
    // found damaged.
    return ReportUnclaimed(partIds, records, out) && whole;
}
