/*
 * Keeps page images by layout page index and stores them as pairs of path and page. ReadZAZ hands
 * each stored path to SetEntry, which makes the entry and loads it at once; Load looks for a
 * readable file and passes it to the installed decoder, which fills the entry. An index without an
 * image holds a null pointer, so the later ones keep their page numbers. The decoder is shared by
 * the whole program and has to be installed before a score is read for its images to load.
 */
#include "score/PageImageList.h"

#include "services/ZazStream.h"

#include <QFile>

#include <algorithm>
#include <atomic>

namespace {

// Not owned: nothing here deletes the decoder, so whoever installs it keeps it alive while images
// may load.
std::atomic<IPageImageDecoder*> gDecoder{nullptr};

// The file name of a path: the part after its last slash or backslash.
std::string FileNameOf(const std::string& path) {
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool Readable(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly);
}

} // namespace

void SetPageImageDecoder(IPageImageDecoder* decoder) {
    gDecoder = decoder;
}

IPageImageDecoder* GetPageImageDecoder() {
    return gDecoder;
}

// ---------------------------------------------------------------------------------------------------------
// CPageImage

CPageImage::CPageImage(std::string path, int32_t pageInFile)
    : path_(std::move(path)), pageInFile_(pageInFile) {}

// The earlier result is cleared first, so a reload that fails on the way leaves the entry unloaded
// with its page count unknown (-1).
bool CPageImage::Load(const std::string& fallbackFolder) {
    loaded_ = false;
    pagesInFile_ = -1;
    if (path_.empty())
        return false;
    std::string found = path_;
    if (!Readable(found)) {
        // Only the stored name is taken over, never a folder from the file: the image is looked for
        // next to the score and nowhere else.
        const std::string name = FileNameOf(path_);
        if (fallbackFolder.empty() || name.empty() || name == "." || name == "..")
            return false;
        // Joined without adding a separator, so the folder must end with one, as FolderOf returns
        // it: "/old/p1.tif" with "/scores/" becomes "/scores/p1.tif".
        found = fallbackFolder + name;
        if (!Readable(found))
            return false;
        // From here on the entry carries the place where the file was found, which is also what
        // WriteZAZ stores.
        path_ = found;
    }
    IPageImageDecoder* decoder = GetPageImageDecoder();
    if (!decoder)
        return false;
    return decoder->LoadPage(found, *this);
}

// ---------------------------------------------------------------------------------------------------------
// CPageImageList

const CPageImage* CPageImageList::GetEntry(int index) const {
    return index >= 0 && index < GetCount() ? entries_[static_cast<size_t>(index)].get() : nullptr;
}

bool CPageImageList::SetEntry(int index, const std::string& path, int32_t pageInFile,
                              const std::string& fallbackFolder) {
    if (index < 0)
        return false;
    // Growing fills the gap with empty places: index 3 set in an empty list gives three null
    // entries before the new one.
    if (index >= GetCount())
        entries_.resize(static_cast<size_t>(index) + 1);
    entries_[static_cast<size_t>(index)].reset();
    if (path.empty())
        return true;
    // The entry stays in the list even when loading fails, so its path is still listed and written
    // back.
    entries_[static_cast<size_t>(index)] = std::make_unique<CPageImage>(path, pageInFile);
    return entries_[static_cast<size_t>(index)]->Load(fallbackFolder);
}

// Empty places do not count against the result, and an empty list gives true.
bool CPageImageList::AllLoaded() const {
    return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return !e || e->IsLoaded(); });
}

bool CPageImageList::HasImages() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e != nullptr; });
}

// The entries change owner: `other` keeps its count, but its places are null afterwards.
void CPageImageList::Append(CPageImageList& other) {
    for (auto& e : other.entries_)
        entries_.push_back(std::move(e));
}

void CPageImageList::ListRows(std::vector<CPageImageRow>& rows, int32_t tag) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        CPageImageRow row;
        row.tag = tag;
        row.index = static_cast<int32_t>(i);
        if (const auto& e = entries_[i]) {
            row.path = e->Path();
            row.page = e->PageInFile() + 1;
            row.pagesInFile = e->PagesInFile();
        }
        rows.push_back(row);
    }
}

void CPageImageList::WriteZAZ(CZazWriter& writer) const {
    // An empty place is written as an empty path with page 0, which ReadZAZ leaves empty again, so
    // the positions survive.
    writer.WriteInt(static_cast<uint32_t>(entries_.size()), 2);
    for (const auto& e : entries_) {
        writer.WriteString(e ? e->Path() : std::string());
        writer.WriteInt(static_cast<uint32_t>(e ? e->PageInFile() : 0), 2);
    }
}

void CPageImageList::ReadZAZ(CZazReader& reader) {
    entries_.clear();
    const int count = reader.ReadU16();
    // Each entry takes at least its two 16-bit fields.
    if (count > reader.Remaining() / 4) {
        // A count of 100 needs at least 400 bytes. With fewer left the list stays empty, and the
        // skip asks for one byte more than remains.
        reader.Skip(reader.Remaining() + 1);
        return;
    }
    const std::string folder = FolderOf(reader.Path());
    entries_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count && !reader.Overrun(); ++i) {
        const std::string path = reader.ReadString();
        const int32_t page = reader.ReadU16();
        // Both fields are read even for an empty path, to stay in step with the next entry; one
        // cut off by the end of the data is not made.
        if (!path.empty() && !reader.Overrun())
            SetEntry(i, path, page, folder);
    }
}

std::string CPageImageList::FolderOf(const std::string& zazPath) {
    const auto at = zazPath.find_last_of("/\\");
    return at == std::string::npos ? std::string() : zazPath.substr(0, at + 1);
}
