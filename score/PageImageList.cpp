#include "score/PageImageList.h"

#include "services/ZazStream.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

std::atomic<IPageImageDecoder*> gDecoder{nullptr};

constexpr const char* kImageNotFound = "\n Image not found.\n\n File: %s\n page: %i";
constexpr double kScaleUnit = 0.01;
constexpr double kUnitsPerInch = 9144.0;
// Room left between the placeholder's frame and its text.
constexpr int kPlaceholderInset = 2;
// A scaled page larger than this on either side is not made (a hostile resolution or scale).
constexpr double kMaxScaledSide = 32768.0;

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
        found = fallbackFolder + name;
        if (!Readable(found))
            return false;
        path_ = found;
    }
    IPageImageDecoder* decoder = GetPageImageDecoder();
    if (!decoder)
        return false;
    QImage page;
    double dpi = kDefaultDotsPerInch;
    int pages = -1;
    const bool decoded = decoder->DecodePage(found, pageInFile_, pages, page, dpi);
    pagesInFile_ = pages;
    if (!decoded || pageInFile_ < 0 || pageInFile_ >= pagesInFile_ || page.isNull())
        return false;
    if (dpi > 0)
        dotsPerInch_ = dpi;
    if (!BuildBitmap(page))
        return false;
    loaded_ = true;
    return true;
}

bool CPageImage::BuildBitmap(const QImage& image) {
    if (image.isNull())
        return false;
    bitmap_ = image.depth() == 1 ? image.convertToFormat(QImage::Format_Mono) : image;
    widthPixels_ = bitmap_.width();
    heightPixels_ = bitmap_.height();
    return !bitmap_.isNull();
}

QImage CPageImage::GetScaledBitmap(double scale, int32_t pageWidth, int32_t pageHeight) const {
    if (loaded_) {
        double f = kUnitsPerInch / dotsPerInch_;
        if (dotsPerInch_ < kLowestTrustedDpi && widthPixels_ > 0 && heightPixels_ > 0) {
            const double pageW = pageWidth / kUnitsPerInch;
            const double pageH = pageHeight / kUnitsPerInch;
            const double imageW = widthPixels_ / dotsPerInch_;
            const double imageH = heightPixels_ / dotsPerInch_;
            f *= std::min(pageW / imageW, pageH / imageH);
        }
        const double w = f * widthPixels_ * scale * kScaleUnit;
        const double h = f * heightPixels_ * scale * kScaleUnit;
        if (!(w >= 1 && h >= 1 && w <= kMaxScaledSide && h <= kMaxScaledSide))
            return {};
        return bitmap_.scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio,
                              Qt::FastTransformation);
    }
    const double w = scale * pageWidth * kScaleUnit;
    const double h = scale * pageHeight * kScaleUnit;
    if (!(w >= 1 && h >= 1 && w <= kMaxScaledSide && h <= kMaxScaledSide))
        return {};
    QImage placeholder(static_cast<int>(w), static_cast<int>(h), QImage::Format_Mono);
    placeholder.setColor(0, qRgb(255, 255, 255));
    placeholder.setColor(1, qRgb(0, 0, 0));
    placeholder.fill(0);
    QPainter painter(&placeholder);
    painter.setPen(Qt::color1);
    painter.drawRect(0, 0, placeholder.width() - 1, placeholder.height() - 1);
    char text[4096];
    std::snprintf(text, sizeof text, kImageNotFound, path_.c_str(), pageInFile_ + 1);
    painter.drawText(QRect(kPlaceholderInset, kPlaceholderInset, placeholder.width() - 2 * kPlaceholderInset,
                           placeholder.height() - 2 * kPlaceholderInset),
                     Qt::AlignLeft | Qt::AlignTop, QString::fromUtf8(text));
    painter.end();
    return placeholder;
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
    if (index >= GetCount())
        entries_.resize(static_cast<size_t>(index) + 1);
    entries_[static_cast<size_t>(index)].reset();
    if (path.empty())
        return true;
    entries_[static_cast<size_t>(index)] = std::make_unique<CPageImage>(path, pageInFile);
    return entries_[static_cast<size_t>(index)]->Load(fallbackFolder);
}

QImage CPageImageList::GetScaledBitmap(int index, double scale, int32_t pageWidth, int32_t pageHeight) const {
    const CPageImage* entry = GetEntry(index);
    return entry ? entry->GetScaledBitmap(scale, pageWidth, pageHeight) : QImage();
}

bool CPageImageList::AllLoaded() const {
    return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return !e || e->IsLoaded(); });
}

bool CPageImageList::HasImages() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e != nullptr; });
}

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

void CPageImageList::ResizeSlots(std::vector<QImage>& bitmapSlots) const {
    bitmapSlots.assign(entries_.size(), QImage());
}

void CPageImageList::WriteZAZ(CZazWriter& writer) const {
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
        reader.Skip(reader.Remaining() + 1);
        return;
    }
    const std::string folder = FolderOf(reader.Path());
    entries_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count && !reader.Overrun(); ++i) {
        const std::string path = reader.ReadString();
        const int32_t page = reader.ReadU16();
        if (!path.empty() && !reader.Overrun())
            SetEntry(i, path, page, folder);
    }
}

std::string CPageImageList::FolderOf(const std::string& zazPath) {
    const auto at = zazPath.find_last_of("/\\");
    return at == std::string::npos ? std::string() : zazPath.substr(0, at + 1);
}
