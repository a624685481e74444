#pragma once
// One running program per user: the first start listens on a local socket only its user can reach; a
// later start finds it, hands over its command-line text and ends.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;

namespace app {

// Longest command-line text a second start hands over (bytes of UTF-8).
constexpr size_t kMaxHandOverText = 4096;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` identifies the program (the main window's class name).
    explicit SingleInstance(std::string name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance runs: `commandLine` was handed to it and this start should end.
    // Otherwise this instance listens from now on and the result is false.
    bool HandOverOrListen(const std::string& commandLine);
    bool IsListening() const;

    // First instance, user-interface thread: a later start asked to come forward, with its text
    // (empty when it named nothing).
    std::function<void(const std::string& text)> onHandOver;

    // Where the socket lives: a folder of the user's only.
    std::string SocketPath() const;

private:
    void OnConnection();
    void ReadFrom(QLocalSocket* socket);

    std::string name_;
    std::unique_ptr<QLocalServer> server_;
};

// Short-lived texts addressed by number, in place of the system's global atoms: the hand-over text is
// kept here until the main frame has read it.
uint16_t AddAtom(const std::string& text);
bool GetAtomName(uint16_t atom, std::string& text);
void DeleteAtom(uint16_t atom);

// True for a real folder (not a link) owned by the calling user that nobody else may enter.
bool IsPrivateFolder(const std::string& path);

// What the first instance opens for a handed-over text: one leading double quote skipped, then one
// trailing double quote cut when at least 2 characters remain.
std::string StripHandOverQuotes(const std::string& text);

} // namespace app
