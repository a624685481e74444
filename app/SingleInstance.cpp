#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// How long a later start waits for the running one.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kWriteTimeoutMs = 2000;
// How long the first instance waits for a hand-over to arrive whole.
constexpr int kReadTimeoutMs = 3000;

std::string UserFolder() {
    // Qt checks the runtime folder's owner and mode itself.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty())
        return dir.toStdString();
    // In the shared temporary folder anybody may have made the name first: only a folder that is ours
    // alone will do, else there is no hand-over.
    const std::string fallback = (QDir::tempPath() + QString("/brevisto-%1").arg(getuid())).toStdString();
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(fallback) ? fallback : std::string();
}

std::mutex gAtomLock;
std::map<uint16_t, std::string> gAtoms;
uint16_t gNextAtom = 0xC000;

} // namespace

uint16_t AddAtom(const std::string& text) {
    std::lock_guard lock(gAtomLock);
    for (int tries = 0; tries < 0x4000; ++tries) {
        uint16_t atom = gNextAtom;
        gNextAtom = gNextAtom == 0xFFFF ? 0xC000 : gNextAtom + 1;
        if (!gAtoms.count(atom)) {
            gAtoms[atom] = text;
            return atom;
        }
    }
    return 0;
}

bool GetAtomName(uint16_t atom, std::string& text) {
    std::lock_guard lock(gAtomLock);
    auto it = gAtoms.find(atom);
    if (it == gAtoms.end())
        return false;
    text = it->second;
    return true;
}

void DeleteAtom(uint16_t atom) {
    std::lock_guard lock(gAtomLock);
    gAtoms.erase(atom);
}

bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    // lstat: a link could lead anywhere.
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string StripHandOverQuotes(const std::string& text) {
    std::string s = text;
    if (!s.empty() && s.front() == '"')
        s.erase(0, 1);
    if (s.size() >= 2 && s.back() == '"')
        s.pop_back();
    return s;
}

SingleInstance::SingleInstance(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::SocketPath() const {
    return UserFolder() + "/brevisto-" + name_ + ".sock";
}

bool SingleInstance::IsListening() const {
    return server_ && server_->isListening();
}

bool SingleInstance::HandOverOrListen(const std::string& commandLine) {
    if (UserFolder().empty())
        return false; // no safe place for the socket: this start runs on its own
    const QString path = QString::fromStdString(SocketPath());
    // Two starts at the same moment: the lock lets one of them become the first.
    QLockFile lock(path + ".lock");
    lock.setStaleLockTime(5000);
    lock.tryLock(5000);

    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(kConnectTimeoutMs)) {
        std::string text = commandLine.size() > kMaxHandOverText ? std::string() : commandLine;
        QByteArray payload(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(text.size()), payload.data());
        payload.append(text.data(), static_cast<qsizetype>(text.size()));
        socket.write(payload);
        socket.waitForBytesWritten(kWriteTimeoutMs);
        socket.disconnectFromServer();
        return true;
    }

    // Nobody answers: a socket left by an ended run is removed before listening.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        server_.reset();
        return false; // runs without hand-over rather than not at all
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    return false;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(static_cast<qint64>(kMaxHandOverText) + 4);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            ReadFrom(socket);
            socket->deleteLater();
        });
        // A peer that never finishes is dropped.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        ReadFrom(socket);
    }
}

void SingleInstance::ReadFrom(QLocalSocket* socket) {
    if (socket->property("bvDone").toBool())
        return;
    if (socket->bytesAvailable() < 4)
        return;
    QByteArray head = socket->peek(4);
    quint32 size = qFromBigEndian<quint32>(head.constData());
    if (size > kMaxHandOverText) {
        socket->setProperty("bvDone", true);
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(size))
        return;
    socket->read(4);
    QByteArray body = socket->read(size);
    socket->setProperty("bvDone", true);
    // Text that is not valid UTF-8 names no file of ours.
    QString text = QString::fromUtf8(body);
    if (text.toUtf8() != body)
        text.clear();
    if (onHandOver)
        onHandOver(text.toStdString());
}

} // namespace app
