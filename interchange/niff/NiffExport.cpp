/*
 * Builds a score's NIFF or FFIN bytes in memory and hands them to an atomic file write.
 * WriteFFIN() and WriteNIFF() take their bytes from the matching Build method, which clears old
 * state, sets the part and options, runs Build() and serializes the tree; an empty vector means
 * failure along that path. Build() refreshes the layout, then writes the setup section before the
 * data, because staff headers need the string table and, under option A, the part-ID counts. The
 * data walk goes page, system, staff, with the position held in layout_ and the list being filled
 * in staff_.
 */
#include "interchange/niff/NiffExport.h"

#include "interchange/musicxml/MusicXmlExport.h"
#include "notation/TimeSignatureChunk.h"
#include "platform/AtomicFile.h"
#include "platform/StringTable.h"
#include "platform/UiService.h"
#include "score/BlockStaffRow.h"
#include "score/InstrumentTemplateTable.h"
#include "score/LayoutGeometry.h"
#include "score/PageLayout.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemBlock.h"
#include "score/SystemManager.h"
#include "score/Tags.h"

#include <algorithm>

namespace niff {

namespace {

constexpr unsigned kIdsSplitInstruments = 61492;
// Offsets of the first four lyric verses under a part, in absolute units.
constexpr int kLyricVerseOffsets = 4;
constexpr int32_t kLyricVerseStep = 10;
// Bracket bits of a staff: brace (first, last) and grand staff (first, last).
constexpr int32_t kBraceFirst = 0x20, kBraceLast = 0x40;
constexpr int32_t kGrandFirst = 0x200, kGrandLast = 0x400;
// 'stfg' grouping types.
constexpr int kGroupGrandStaff = 2;
constexpr int kGroupBrace = 3;

int32_t Scale(int64_t v) {
    return ScaleLayout(v, CZaz_FIN::kUnits);
}

// The tree's bytes in one buffer of exactly its footprint; empty when it does not fit in memory or in the
// format's 32-bit sizes.
std::vector<uint8_t> Serialize(const finscore& tree) {
    if (!tree.Writable())
        return {};
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(tree.Footprint());
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Put() gets a bare pointer and no length, so the buffer must already have the size
    // Footprint() gave.
    tree.Put(bytes.data());
    return bytes;
}

} // namespace

std::string CZaz_FIN::MakePartFileName(const std::string& path, int partIndex) {
    return CMusicXmlExport::MakePartFileName(path, partIndex);
}

// Drops what an earlier run left, so one object can export file after file. idCounter_ starts at
// -1 because NewId() increments first, which makes the first ID 0. The error texts are emptied
// too, so this has to run before the file write that may fill them. splitNoted_ is left alone: a
// note shown for one part of WriteParts() is still reported after the later ones.
void CZaz_FIN::Clear() {
    tree_.reset();
    strings_ = nullptr;
    idCounter_ = -1;
    beamIds_.clear();
    tieIds_.clear();
    tupletIds_.clear();
    slurIds_.clear();
    hairpinIds_.clear();
    octaveIds_.clear();
    trillIds_.clear();
    glissIds_.clear();
    arpeggioIds_.clear();
    trackers_.fill({});
    groupings_.clear();
    chainIds_.fill(-1);
    chained_.fill(false);
    chainCounter_ = -1;
    staff_ = nullptr;
    lastStem_ = nullptr;
    graceGroup_ = false;
    failedPath_.clear();
    writeError_.clear();
}

// --- entry points ----------------------------------------------------------------------------------------

std::vector<uint8_t> CZaz_FIN::BuildFFIN(CScore& score) {
    Clear();
    score_ = &score;
    // No single part belongs to an FFIN build; Build() sets part_ for each part in turn.
    part_ = nullptr;
    ffin_ = true;
    // With option A off, groupings_ stays empty and PartIdOf() returns template indices unchanged.
    long_ = optionA_ = optionB_ = optionC_ = false;
    std::unique_ptr<finscore> tree = Build(kVersionFFIN);
    if (!tree)
        return {};
    return Serialize(*tree);
}

std::vector<uint8_t> CZaz_FIN::BuildNIFF(CScore& score, int partIndex, bool longLayout, bool optionA,
                                         bool optionB, bool optionC) {
    Clear();
    score_ = &score;
    part_ = score.GetPart(partIndex);
    partIndex_ = partIndex;
    ffin_ = false;
    long_ = longLayout;
    optionA_ = optionA;
    optionB_ = optionB;
    optionC_ = optionC;
    if (!part_)
        return {};
    std::unique_ptr<finscore> tree = Build(longLayout ? kVersion6b : kVersion6a);
    if (!tree)
        return {};
    return Serialize(*tree);
}

int CZaz_FIN::WriteFFIN(CScore& score, const std::string& path) {
    const std::vector<uint8_t> bytes = BuildFFIN(score);
    if (bytes.empty())
        return kBuildFailed;
    if (!platform::WriteFileAtomically(path, bytes.data(), bytes.size(), &writeError_)) {
        failedPath_ = path;
        return kWriteFailed;
    }
    return kWritten;
}

int CZaz_FIN::WriteNIFF(CScore& score, int partIndex, const std::string& path, bool longLayout, bool optionA,
                        bool optionB, bool optionC) {
    const std::vector<uint8_t> bytes = BuildNIFF(score, partIndex, longLayout, optionA, optionB, optionC);
    if (bytes.empty())
        return kBuildFailed;
    if (!platform::WriteFileAtomically(path, bytes.data(), bytes.size(), &writeError_)) {
        failedPath_ = path;
        return kWriteFailed;
    }
    return kWritten;
}

int CZaz_FIN::WriteParts(CScore& score, const std::string& path, bool longLayout, bool optionA, bool optionB,
                         bool optionC) {
    const int parts = score.GetPartCount();
    for (int i = 0; i < parts; ++i) {
        const std::string file = parts > 1 ? MakePartFileName(path, i) : path;
        const int result = WriteNIFF(score, i, file, longLayout, optionA, optionB, optionC);
        if (result != kWritten) {
            // WriteNIFF() records the path only when the write fails. Setting it here names the
            // file after a failed build as well.
            failedPath_ = file;
            return result;
        }
    }
    return kWritten;
}

// --- one file --------------------------------------------------------------------------------------------

std::unique_ptr<finscore> CZaz_FIN::Build(const char* version) {
    // The layout read below must be the current one; the export reads its geometry only, so the rows'
    // hit rectangles and handles are not built again.
    RelayoutAllPageGeometry(*score_);
    std::unique_ptr<finscore> tree;
    try {
        tree = std::make_unique<finscore>(ffin_ ? kFormFFIN : kFormNIFF);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (tree->Error())
        return nullptr;
    // Setup and data methods add their chunks through tree_, so it must be in place before the
    // first of them runs.
    tree_ = std::move(tree);
    // The grouping table comes first because the part descriptions in the setup section are made
    // from its staff counts.
    bool ok = (!optionA_ || BuildGroupingTable()) && BuildSetup(version);
    if (ok) {
        if (ffin_) {
            for (int i = 0; ok && i < score_->GetPartCount(); ++i) {
                // BuildPart() takes only the index and reads the part itself from part_, so this
                // must change before each call.
                part_ = score_->GetPart(i);
                ok = BuildPart(i);
            }
        } else {
            ok = BuildPart(partIndex_);
        }
    }
    // A true result is not enough: the tree's own error state also discards the build.
    if (!ok || tree_->Error()) {
        tree_.reset();
        return nullptr;
    }
    // Both pointers lead into the tree, which now passes to the caller. The move leaves tree_
    // null.
    strings_ = nullptr;
    staff_ = nullptr;
    return std::move(tree_);
}

int32_t CZaz_FIN::Str(const std::string& text) {
    // Gives -1 while there is no string table; otherwise the value the table returns for the text,
    // which chunks store in place of the text.
    return strings_ ? strings_->AddString(text, long_) : -1;
}

// --- option A: parts follow the instrument templates the staves use ----------------------------------------

bool CZaz_FIN::BuildGroupingTable() {
    groupings_.clear();
    const CSystemManager* manager = part_ ? part_->GetSystemManager() : nullptr;
    if (!manager)
        return true;
    // Counts staves per template index, keeping the list sorted by inserting where lower_bound
    // points. Staves with templates 3, 0, 3 give index 0 with count 1 and index 3 with count 2.
    // PartIdOf() relies on this list to number the parts.
    for (int s = 0; s < manager->GetStaffCount(); ++s) {
        const int id = manager->GetStaff(s)->GetTemplateIndex();
        auto it = std::lower_bound(groupings_.begin(), groupings_.end(), id,
                                   [](const Grouping& g, int v) { return g.templateId < v; });
        if (it == groupings_.end() || it->templateId != id)
            it = groupings_.insert(it, Grouping{id, 0, 0});
        ++it->count;
    }
    const bool split =
        std::any_of(groupings_.begin(), groupings_.end(), [](const Grouping& g) { return g.count > 1; });
    // The message is a notice and does not stop the export; it appears when at least two staves
    // share a template.
    if (split) {
        splitNoted_ = true;
        platform::ShowMessage(platform::FormatString(kIdsSplitInstruments, {}), platform::MB_OK);
    }
    return true;
}

// Under option A an ID is the number of staves in the entries before this template plus how many
// IDs the template has given out in this round. With counts of 1 for template 0 and 2 for template
// 3, template 0 gets 0 and template 3 gets 1, then 2. Each call uses up an ID, so call it once per
// description or staff and reset the given counters before a new round. A template not in the list
// gives -1.
int CZaz_FIN::PartIdOf(int templateId) {
    if (!optionA_)
        return templateId;
    int before = 0;
    for (Grouping& g : groupings_) {
        if (g.templateId == templateId)
            return before + g.given++;
        before += g.count;
    }
    return -1;
}

// --- setup section ---------------------------------------------------------------------------------------

bool CZaz_FIN::BuildSetup(const char* version) {
    // The two calls return different pointer types, so one is cast to the shared base to let the
    // conditional compile.
    if (!(long_ ? static_cast<chunk*>(tree_->NewlLengthTbl()) : tree_->NewLengthTbl()))
        return false;
    chk_FFINInfo* info = tree_->NewFFINInfo();
    if (!info)
        return false;
    info->SetVersion(version);
    info->SetProgramType(kProgramType);
    info->SetStandardUnits(kUnitsInches);
    info->SetAbsoluteUnits(kAbsoluteUnitsPerInch);
    info->SetMidiClocksPerQuarter(kNoMidiClocks);
    if (ffin_ && score_->GetPartCount() > 1) {
        auto* count = Tag<tag_MultiSPart>(info);
        if (!count)
            return false;
        count->Set(score_->GetPartCount());
    }
    finlist* parts = tree_->NewPartsList();
    // The table must exist before the descriptions and fonts are built, as Str() would return -1
    // for their names.
    strings_ = tree_->NewStringTbl();
    if (!parts || !strings_)
        return false;
    return BuildPartDescriptions(parts) && BuildFonts() && BuildInfo();
}

bool CZaz_FIN::BuildPartDescriptions(finlist* parts) {
    const CInstrumentTemplateTable& table = score_->InstrumentTemplates();
    for (int r = 0; r < table.Count(); ++r) {
        int staves = 1;
        if (optionA_) {
            auto it = std::find_if(groupings_.begin(), groupings_.end(),
                                   [r](const Grouping& g) { return g.templateId == r; });
            // Under option A, templates that no staff of the part uses get no description.
            if (it == groupings_.end())
                continue;
            staves = std::max(it->count, 1);
            it->given = 0;
        }
        // A template used by two staves becomes one description with a staff count of 2, or, with
        // option B as well, two descriptions of one staff each, with consecutive part IDs.
        const int chunks = optionB_ && staves > 1 ? staves : 1;
        const int stavesEach = chunks > 1 ? 1 : staves;
        const TInstrumentTemplate& t = table.At(r);
        for (int k = 0; k < chunks; ++k) {
            const int32_t id = PartIdOf(r);
            const int32_t name = Str(ffin_ ? std::string() : t.Name());
            const int32_t abbreviation = Str(ffin_ ? std::string() : t.Abbreviation());
            chunk* c = nullptr;
            // Generic because the long and short descriptions are separate types with the same
            // setters. c stays null when the chunk could not be made, which ends the build below.
            auto fill = [&](auto* p) {
                if (!p)
                    return;
                p->SetPartId(id);
                p->SetName(name);
                p->SetAbbreviation(abbreviation);
                p->SetStaffCount(stavesEach);
                p->SetMidiChannel(-1);
                p->SetMidiCable(-1);
                p->SetTranspose(t.transposition);
                c = p;
            };
            if (long_)
                fill(tree_->NewChunk<chk_lPartDescr>(parts));
            else
                fill(tree_->NewChunk<chk_PartDescr>(parts));
            if (!c)
                return false;
            for (int v = 0; !ffin_ && v < kLyricVerseOffsets; ++v) {
                auto* offset = Tag<tag_LyricVOff>(c);
                if (!offset)
                    return false;
                // Verses count from 1 and offsets from 0, so verses 1 to 4 get 0, 10, 20 and 30.
                offset->Set(v + 1, v * kLyricVerseStep);
            }
        }
    }
    // The PartIdOf() calls above advanced these counters; the next round has to start from the
    // first ID again.
    for (Grouping& g : groupings_)
        g.given = 0;
    return true;
}

bool CZaz_FIN::BuildFonts() {
    finlist* fonts = tree_->NewFontsList();
    if (!fonts)
        return false;
    const CETextStyleMgr& styles = score_->TextStyles();
    for (int i = 0; i < styles.GetSize(); ++i) {
        const tagETextStyle& style = styles.GetAt(i);
        const int32_t face = Str(style.FaceName());
        // Style bits add up: bold is 1, italic 2 and underline 4, so bold italic gives 3. A weight
        // counts as bold at exactly 700.
        const int bits =
            (style.font.weight == 700 ? 1 : 0) | (style.font.italic ? 2 : 0) | (style.font.underline ? 4 : 0);
        bool made = false;
        auto fill = [&](auto* f) {
            if (!f)
                return;
            f->SetFontName(face);
            // A negative font height gives a positive size: -12 becomes 240. The product is formed
            // in 64 bits so that a large height cannot overflow before the cast.
            f->SetSize(static_cast<int32_t>(int64_t{style.font.height} * -20));
            f->SetSpaceHeight(0);
            f->SetWhere(-1);
            f->SetStyle(bits);
            made = true;
        };
        if (long_)
            fill(tree_->NewChunk<chk_lFontDescr>(fonts));
        else
            fill(tree_->NewChunk<chk_FontDescr>(fonts));
        if (!made)
            return false;
    }
    return true;
}

bool CZaz_FIN::BuildInfo() {
    finlist* info = tree_->NewInfoList();
    if (!info)
        return false;
    auto add = [&](auto* c, const std::string& text) {
        if (c)
            c->SetText(text);
        return c != nullptr;
    };
    if (!add(tree_->NewChunk<chk_ICOP>(info), CopyrightText(ffin_)) ||
        !add(tree_->NewChunk<chk_IENG>(info), EngineerText()) ||
        !add(tree_->NewChunk<chk_ISFT>(info), SoftwareText()))
        return false;
    // Composer and title are left out when empty, unlike the three chunks above, which each file
    // gets.
    if (!score_->GetComposer().empty() && !add(tree_->NewChunk<chk_IART>(info), score_->GetComposer()))
        return false;
    if (!score_->GetTitle().empty() && !add(tree_->NewChunk<chk_INAM>(info), score_->GetTitle()))
        return false;
    return true;
}

// --- data section ----------------------------------------------------------------------------------------

bool CZaz_FIN::BuildPart(int partIndex) {
    // Musical time is kept per staff index, and indices repeat from part to part, so each part
    // starts with fresh trackers.
    trackers_.fill({});
    layout_.SetPart(part_);
    for (int p = 0; layout_.SelectPage(p); ++p) {
        finlist* page = tree_->NewPage();
        chk_PageHdr* header = page ? tree_->NewChunk<chk_PageHdr>(page) : nullptr;
        if (!header)
            return false;
        const CPageLayout* layoutPage = layout_.Page();
        auto* width = Tag<tag_Width>(header);
        auto* height = Tag<tag_Height>(header);
        if (!width || !height)
            return false;
        // Option B: the staves it inserts make the page taller by what they move its lines down.
        int32_t added = 0;
        // A dry run over the page's systems: PlanStaves() adds each system's growth to the running
        // total. It is needed here because the page height goes into the header before any system
        // is written.
        if (optionB_)
            for (int s = 0; layout_.SelectSystem(s); ++s) {
                int32_t systemHeight = 0;
                PlanStaves(added, systemHeight);
            }
        // BuildSystem() runs the same plans again from zero, so the staves move down by the
        // amounts counted into the page height.
        verticalOffset_ = 0;
        width->Set(Scale(layoutPage->GetWidth()));
        height->Set(RowCoordinate(int64_t{Scale(layoutPage->GetHeight())} + added));
        // Names the part on its first page, and only where an FFIN file holds several parts. An
        // empty name is stored as -1.
        if (p == 0 && ffin_ && score_->GetPartCount() > 1) {
            const std::string name = part_->GetName();
            const int32_t offset = name.empty() ? -1 : Str(name);
            if (long_) {
                auto* t = Tag<tag_lSPartID>(header);
                if (!t)
                    return false;
                t->Set(partIndex, offset);
            } else {
                auto* t = Tag<tag_SPartID>(header);
                if (!t)
                    return false;
                t->Set(partIndex, offset);
            }
        }
        for (int s = 0; layout_.SelectSystem(s); ++s)
            if (!BuildSystem())
                return false;
    }
    return true;
}

bool CZaz_FIN::BuildSystem() {
    finlist* system = tree_->NewSystem();
    chk_SystemHdr* header = system ? tree_->NewChunk<chk_SystemHdr>(system) : nullptr;
    if (!header)
        return false;
    const CFinRect r = layout_.SystemRect(kUnits);
    auto* place = Tag<tag_AbsPlace>(header);
    auto* width = Tag<tag_Width>(header);
    auto* height = Tag<tag_Height>(header);
    if (!place || !width || !height)
        return false;
    width->Set(r.right - r.left);
    // Part IDs are given out afresh in each system, so its staves begin again at the first ID of
    // their template.
    for (Grouping& g : groupings_)
        g.given = 0;
    if (!optionB_) {
        place->Set(r.left, r.top);
        height->Set(r.bottom - r.top);
        // Groups refer to staves by row number among the rows present. They are written on this
        // path only, where no inserted staves come between those rows.
        if (!BuildGroups(system))
            return false;
        for (int row = 0; layout_.SelectStaff(row); ++row) {
            staff_ = tree_->NewStaff();
            if (!staff_ || !BuildStaffHeader(row) || !WriteStaffObjects())
                return false;
        }
        return true;
    }
    // Read verticalOffset_ before PlanStaves() raises it: the system's top moves by what earlier
    // systems on the page inserted, not by its own insertions.
    place->Set(r.left, RowCoordinate(int64_t{r.top} + verticalOffset_));
    // PlanStaves() returns early without touching the height when there is no system manager or no
    // row, so the zero set here counts.
    int32_t systemHeight = 0;
    const std::vector<StaffSlot> plan = PlanStaves(verticalOffset_, systemHeight);
    height->Set(systemHeight);
    for (const StaffSlot& slot : plan) {
        staff_ = tree_->NewStaff();
        if (!staff_)
            return false;
        if (!slot.present) {
            if (!BuildEmptyStaff(slot, 0))
                return false;
            continue;
        }
        // The row is selected again each time because an empty staff written before it leaves row
        // 0 selected.
        if (!layout_.SelectStaff(slot.row) || !BuildStaffHeader(slot.row, slot.offset) ||
            !WriteStaffObjects())
            return false;
    }
    return true;
}

// Walks the part's staves in order beside the rows present in this system. Present staves keep
// their row and take the offset reached so far; absent ones get a slot with borrowed geometry and
// raise the offset for what follows. The offset is carried in and out, so calls for successive
// systems add up, while the height starts from zero for each system.
std::vector<CZaz_FIN::StaffSlot> CZaz_FIN::PlanStaves(int32_t& offset, int32_t& height) const {
    // A staff of no height or gap still moves what follows by this much.
    constexpr int32_t kLeastMove = 10;
    std::vector<StaffSlot> plan;
    const CSystemManager* manager = part_ ? part_->GetSystemManager() : nullptr;
    const int rows = layout_.RowCount();
    if (!manager || rows == 0)
        return plan;
    auto staffHeight = [&](int row) {
        const CFinRect r = layout_.StaffRect(kUnits, row);
        return RowCoordinate(int64_t{r.bottom} - r.top);
    };
    auto grow = [&](int64_t by) { offset = RowCoordinate(int64_t{offset} + by); };
    auto add = [&](int64_t by) { height = RowCoordinate(int64_t{height} + by); };
    height = 0;
    int row = 0;
    int above = 0; // staves inserted after the line's last present staff
    // Safe from a negative index because the early return above has ruled out a system without
    // rows.
    const int lastStaff = layout_.StaffIndex(rows - 1);
    for (int k = 0; k < manager->GetStaffCount(); ++k) {
        // Moves on to the first row whose staff is not above k. For an absent staff that is the
        // next present one below it.
        while (row < rows && layout_.StaffIndex(row) < k)
            ++row;
        if (row < rows && layout_.StaffIndex(row) == k) {
            plan.push_back({k, row, true, offset});
            add(int64_t{staffHeight(row)} + layout_.StaffGap(kUnits, row));
            continue;
        }
        // An absent staff without an instrument template is not inserted.
        if (manager->GetStaff(k)->GetTemplateIndex() < 0)
            continue;
        if (k < lastStaff && row < rows) {
            // Takes the place of the present staff below it, which moves down by its height and gap.
            plan.push_back({k, row, false, offset});
            const int32_t gap = layout_.StaffGap(kUnits, row);
            // Say staves 0 and 2 are present, each 100 high with a gap of 50, and staff 1 is
            // absent. Staff 1 takes row 1 at offset 0, the offset grows to 150, and staff 2 is
            // then written from the same row at 150.
            const int64_t move = int64_t{staffHeight(row)} + (gap > 0 ? gap : kLeastMove);
            grow(move);
            add(move);
            continue;
        }
        // After the last present staff: each takes the geometry of the row one further up.
        if (above == 0)
            grow(2 * int64_t{staffHeight(rows - 1)});
        ++above;
        const int source = std::max(rows - 1 - above, 0);
        const int32_t h = staffHeight(source) > 0 ? staffHeight(source) : kLeastMove;
        grow(h);
        plan.push_back({k, source, false, offset});
        grow(h);
        add(2 * int64_t{h});
    }
    return plan;
}

// Shared by present and inserted staves. The tags are all created and checked before the first is
// filled in.
bool CZaz_FIN::NewStaffHeader(int row, int32_t offset, const CStaff* staff, int32_t staffIndex) {
    chk_StaffHdr* header = tree_->NewChunk<chk_StaffHdr>(staff_);
    if (!header)
        return false;
    const CFinRect r = layout_.StaffRect(kUnits, row);
    auto* anchor = Tag<tag_AnchorOvr>(header);
    auto* place = Tag<tag_AbsPlace>(header);
    auto* width = Tag<tag_Width>(header);
    auto* height = Tag<tag_Height>(header);
    auto* partId = Tag<tag_PartID>(header);
    auto* id = Tag<tag_ID>(header);
    if (!anchor || !place || !width || !height || !partId || !id)
        return false;
    // Makes the page header the anchor, so the place that follows is given relative to it.
    anchor->Set(FourCC("pghd"));
    place->Set(r.left, RowCoordinate(int64_t{r.top} + offset));
    width->Set(r.right - r.left);
    height->Set(r.bottom - r.top);
    // This uses up a part ID under option A, so a staff may pass through here only once per
    // system. Without a staff the lookup is made for -1.
    partId->Set(PartIdOf(staff ? staff->GetTemplateIndex() : -1));
    staffIndex_ = staffIndex;
    id->Set(staffIndex_);
    return true;
}

bool CZaz_FIN::BuildEmptyStaff(const StaffSlot& slot, int sourceRow) {
    // part_ and its manager can be used unchecked: a slot exists only if PlanStaves() found a
    // manager.
    if (!NewStaffHeader(slot.row, slot.offset, part_->GetSystemManager()->GetStaff(slot.staff), slot.staff))
        return false;
    // The measures as a present staff has them: its barlines, timed by its time signatures.
    if (!layout_.SelectStaff(sourceRow))
        return true;
    // Header geometry came from slot.row, but the measures come from sourceRow. Its entries are
    // walked for time signatures and barlines alone; other kinds are passed over.
    layout_.BuildRow();
    staffHeight_ = RowCoordinate(layout_.StaffHeight());
    referenceX_ = 0;
    measureStartX_ = 0;
    const auto& entries = layout_.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == kTagTimeSignature) {
            const auto* sig = static_cast<const CTimeSignatureChunk*>(entries[i].object);
            const int32_t n = sig->GetNumerator(), d = sig->GetDenominator();
            // Both numbers are raised to at least 1 before the unsigned cast, so negative values
            // cannot wrap. A denominator of 0 is replaced by the numerator: 3/4 stays 3/4, while
            // 4/0 becomes 4/4, a measure of one whole.
            Tracker().measureLength = {uint32_t(std::max(n, 1)), uint32_t(std::max(d == 0 ? n : d, 1))};
        } else if (entries[i].kind == kTagBarline && !WriteBarline(int(i), i == 0)) {
            return false;
        }
    }
    return true;
}

// Pairs the first and last bits of each bracket kind while going down the rows. Bit 0x20 on row 1
// and 0x40 on row 2 give a brace over rows 1 to 2; both bits on one row give a group of that row
// alone. A last bit with no open start is ignored, and a start that is never closed yields
// nothing.
bool CZaz_FIN::BuildGroups(finlist* system) {
    struct Group {
        int type, first, last;
    };
    std::vector<Group> groups;
    int braceStart = -1, grandStart = -1;
    for (int row = 0; row < layout_.RowCount(); ++row) {
        const CBlockStaffRow* r = layout_.RowAt(row);
        const CStaff* staff = r ? r->GetStaff() : nullptr;
        // Ossia staves cannot open or close a group, but they still count in the row numbers.
        if (!staff || staff->IsOssia())
            continue;
        const int32_t bits = staff->GetBracketing();
        if (bits & kBraceFirst)
            braceStart = row;
        if ((bits & kBraceLast) && braceStart >= 0) {
            groups.push_back({kGroupBrace, braceStart, row});
            braceStart = -1;
        }
        if (bits & kGrandFirst)
            grandStart = row;
        if ((bits & kGrandLast) && grandStart >= 0) {
            groups.push_back({kGroupGrandStaff, grandStart, row});
            grandStart = -1;
        }
    }
    // No group list is created for a system without groups.
    if (groups.empty())
        return true;
    finlist* list = tree_->NewGroupList(system);
    if (!list)
        return false;
    for (const Group& g : groups) {
        auto* c = tree_->NewChunk<chk_StaffGrp>(list);
        if (!c)
            return false;
        c->SetGroupingType(g.type);
        c->SetFirstStaff(g.first);
        c->SetLastStaff(g.last);
    }
    return true;
}

// Adds the staff's name as a text chunk after the header. The name goes through the string table,
// and a row without a staff gets an empty one.
bool CZaz_FIN::BuildStaffHeader(int row, int32_t offset) {
    const CBlockStaffRow* staffRow = layout_.RowAt(row);
    const CStaff* staff = staffRow->GetStaff();
    if (!NewStaffHeader(row, offset, staff, staffRow->GetStaffIndex()))
        return false;
    const int32_t name = Str(staff ? staff->GetName() : std::string());
    chunk* text = nullptr;
    if (long_) {
        if (auto* t = tree_->NewChunk<chk_lText>(staff_)) {
            t->SetText(name);
            text = t;
        }
    } else if (auto* t = tree_->NewChunk<chk_Text>(staff_)) {
        t->SetText(name);
        text = t;
    }
    // The tag marks the text as the staff's name. text is still null if the chunk could not be
    // made, so that case fails here too.
    return text && Tag<tag_StaffName>(text);
}

} // namespace niff
