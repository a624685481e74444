#pragma once
// The program's profile: sections of named values (integers, strings, binary blocks) kept in an INI file
// in the user's configuration folder, under a company folder and a file named after the program.
// Thread-safe; tests point it at a temporary folder with SetFolder before first use.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QSettings;

namespace platform {

class Profile {
public:
    static Profile& Instance();

    // Where the INI file lives: <folder>/<company>/<program>.ini. Changing either reopens the store.
    void SetFolder(const std::string& folder);
    void SetKey(const std::string& company, const std::string& program);
    std::string FilePath() const;

    int GetInt(const std::string& section, const std::string& entry, int defaultValue) const;
    bool WriteInt(const std::string& section, const std::string& entry, int value);
    std::string GetString(const std::string& section, const std::string& entry,
                          const std::string& defaultValue = {}) const;
    bool WriteString(const std::string& section, const std::string& entry, const std::string& value);
    // False when the entry is absent.
    bool GetBinary(const std::string& section, const std::string& entry, std::vector<uint8_t>& out) const;
    bool WriteBinary(const std::string& section, const std::string& entry, const std::vector<uint8_t>& data);
    bool Contains(const std::string& section, const std::string& entry) const;
    void Remove(const std::string& section, const std::string& entry);
    void Sync();

private:
    Profile();
    ~Profile();
    QSettings& Store() const;

    mutable std::recursive_mutex mutex_;
    std::string folder_;
    std::string company_ = "Brevisto";
    std::string program_ = "Brevisto";
    mutable std::unique_ptr<QSettings> settings_;
};

} // namespace platform
