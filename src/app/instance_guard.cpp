/*
 * Keeps a data folder to one process through a flock(2) lock, and lets a later start reach the
 * holder over a local socket. acquire() comes first: its result decides whether the caller goes on
 * to listen() or tries wakeRunning(). Both ends compute the socket name from the folder and the
 * user id, so nothing has to be passed between them. The lock lasts as long as the descriptor kept
 * in the guard.
 */
#include "instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Finds out by trying to take the lock without waiting. flock belongs to the open file, not the
// process, so this answers true even inside the process whose guard holds it.
bool lockFileHeld(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // gone meanwhile: nobody holds it
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

InstanceGuard::InstanceGuard(const QString &dataDir)
    : _dataDir(dataDir), _lockPath(QDir(dataDir).filePath(QStringLiteral("tavo_zuva.lock"))) {}

InstanceGuard::~InstanceGuard() {
    if (_fd >= 0)
        ::close(_fd); // releases the lock
}

InstanceGuard::Result InstanceGuard::acquire() {
    if (!QDir().mkpath(_dataDir)) {
        _reason = QStringLiteral("cannot create the folder");
        return Result::Unwritable;
    }
    // A folder we cannot write would make the lock, the books and the receipts fail alike.
    {
        QTemporaryFile probe(QDir(_dataDir).filePath(QStringLiteral(".write-test.XXXXXX")));
        if (!probe.open()) {
            _reason = probe.errorString();
            return Result::Unwritable;
        }
    }
    // No O_TRUNC: a start that then fails to get the lock must leave the holder's note intact.
    // O_CLOEXEC keeps child programs from inheriting the descriptor and holding the lock after
    // this one ends.
    const int fd = ::open(QFile::encodeName(_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        _reason = errno == EACCES ? QStringLiteral("permission denied") : QString::fromLocal8Bit(std::strerror(errno));
        return Result::Unwritable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close() may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::Running;
        _reason = QString::fromLocal8Bit(std::strerror(error));
        return Result::Unwritable;
    }
    _fd = fd;
    // Who holds it, for a person looking at the folder (nothing reads it back).
    const QByteArray who = QByteArray::number(qint64(::getpid())) + "\ntavo_zuva\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    if (::ftruncate(fd, 0) == 0)
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, who.constData(), size_t(who.size()), 0);
    return Result::Acquired;
}

QString InstanceGuard::_serverName() const {
    // The canonical path gives one name however the folder is reached, for example through a
    // symbolic link; it is empty when the folder does not exist.
    const QString dir = QFileInfo(_dataDir).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash((dir.isEmpty() ? _dataDir : dir).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    return QStringLiteral("tavo_zuva-%1-%2")
        .arg(QString::number(::getuid()), QString::fromLatin1(digest.left(16)));
}

bool InstanceGuard::wakeRunning() const {
    QLocalSocket socket;
    socket.connectToServer(_serverName());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("show\n");
    const bool sent = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return sent;
}

bool InstanceGuard::listen(std::function<void()> onWake) {
    _server = std::make_unique<QLocalServer>();
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket of that name is a leftover of a crash.
    QLocalServer::removeServer(_serverName());
    if (!_server->listen(_serverName()))
        return false;
    QObject::connect(_server.get(), &QLocalServer::newConnection, _server.get(), [this, onWake] {
        // The connection itself is the signal; the bytes sent are not read.
        while (QLocalSocket *s = _server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            onWake();
        }
    });
    return true;
}
