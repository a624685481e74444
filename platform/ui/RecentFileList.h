#pragma once
// The recent-file list of the File menu: most recent first, kept in the profile.
#include <string>
#include <vector>

namespace platform {

class CommandTable;

class RecentFileList {
public:
    RecentFileList(unsigned firstCommand, std::string section, std::string entryFormat, size_t size);

    void Add(const std::string& path);
    void Remove(size_t index);
    const std::vector<std::string>& Entries() const { return entries_; }
    size_t Size() const { return size_; }

    void ReadList();
    void WriteList() const;
    // Menu texts and visibility of the list's commands.
    void UpdateActions(CommandTable& commands) const;

private:
    unsigned firstCommand_;
    std::string section_;
    std::string entryFormat_;
    size_t size_;
    std::vector<std::string> entries_;
};

} // namespace platform
