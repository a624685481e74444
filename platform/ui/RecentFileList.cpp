/*
 * Keeps a bounded list of absolute paths, newest first, and mirrors it to numbered profile entries
 * and to a run of consecutive command ids. Changes stay in memory until WriteList is called, and
 * the menu follows only after UpdateActions.
 */
#include "platform/ui/RecentFileList.h"

#include "platform/CommandIds.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "platform/ui/CommandTable.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {
std::string EntryName(const std::string& format, size_t n) {
    std::string name = format;
    // Only the first "%d" is replaced: "File%d" with 3 gives "File3".
    size_t at = name.find("%d");
    if (at != std::string::npos)
        name.replace(at, 2, std::to_string(n));
    return name;
}
} // namespace

RecentFileList::RecentFileList(unsigned firstCommand, std::string section, std::string entryFormat,
                               size_t size)
    : firstCommand_(firstCommand), section_(std::move(section)), entryFormat_(std::move(entryFormat)),
      size_(size) {}

void RecentFileList::Add(const std::string& path) {
    if (path.empty())
        return;
    std::string full = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
    // Paths that differ only in case count as one entry, and the newest spelling replaces the old
    // one at the front.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (QString::fromStdString(entries_[i]).compare(QString::fromStdString(full), Qt::CaseInsensitive) ==
            0) {
            entries_.erase(entries_.begin() + static_cast<long>(i));
            break;
        }
    entries_.insert(entries_.begin(), full);
    if (entries_.size() > size_)
        entries_.resize(size_);
}

void RecentFileList::Remove(size_t index) {
    if (index < entries_.size())
        entries_.erase(entries_.begin() + static_cast<long>(index));
}

void RecentFileList::ReadList() {
    entries_.clear();
    for (size_t i = 1; i <= size_; ++i) {
        std::string p = Profile::Instance().GetString(section_, EntryName(entryFormat_, i));
        // Empty slots are skipped and the rest close up, so slots 1 and 3 alone give two entries.
        if (!p.empty())
            entries_.push_back(p);
    }
}

void RecentFileList::WriteList() const {
    for (size_t i = 1; i <= size_; ++i) {
        std::string name = EntryName(entryFormat_, i);
        if (i <= entries_.size())
            Profile::Instance().WriteString(section_, name, entries_[i - 1]);
        else
            Profile::Instance().Remove(section_, name);
    }
}

void RecentFileList::UpdateActions(CommandTable& commands) const {
    for (size_t i = 0; i < size_; ++i) {
        QAction* a = commands.Action(firstCommand_ + static_cast<unsigned>(i));
        if (i < entries_.size()) {
            QString name = QDir::toNativeSeparators(QString::fromStdString(entries_[i]));
            // Keep long paths readable in the menu; the whole path is the tool tip.
            QString shown = name.size() > 60 ? "..." + name.right(57) : name;
            // Doubled after the cut, so no pair is split; a single "&" would mark a shortcut key.
            shown.replace('&', "&&");
            a->setText(QString("&%1 %2").arg(i + 1).arg(shown));
            a->setToolTip(name);
            a->setVisible(true);
        } else {
            a->setText(QString::fromStdString(LoadString(ids::IDS_RECENT_FILE)));
            // An empty list keeps its first command visible with the placeholder text.
            a->setVisible(i == 0 && entries_.empty());
        }
    }
}

} // namespace platform
