#include "instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryFile>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

InstanceGuard::~InstanceGuard() = default;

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
    for (int attempt = 0; attempt < 3; ++attempt) {
        _lock = std::make_unique<QLockFile>(_lockPath);
        _lock->setStaleLockTime(0); // staleness is decided below, by who holds the file
        if (_lock->tryLock(0))
            return Result::Acquired;
        switch (_lock->error()) {
        case QLockFile::LockFailedError:
            if (lockFileHeld(_lockPath))
                return Result::Running;
            // Left by a crash, written under another host name, or empty: nobody holds it.
            if (!QFile::remove(_lockPath) && QFileInfo::exists(_lockPath)) {
                _reason = QStringLiteral("cannot remove the stale lock file");
                return Result::Unwritable;
            }
            continue;
        case QLockFile::PermissionError:
            _reason = QStringLiteral("permission denied");
            return Result::Unwritable;
        default:
            _reason = QStringLiteral("cannot create the lock file");
            return Result::Unwritable;
        }
    }
    return lockFileHeld(_lockPath) ? Result::Running : Result::Unwritable;
}

QString InstanceGuard::_serverName() const {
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
        while (QLocalSocket *s = _server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            onWake();
        }
    });
    return true;
}
