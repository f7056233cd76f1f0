// One running program per data folder. The lock file beside the books says who runs; a lock that
// nobody holds any more (a crash, another host name, an empty file) is taken over, and a second
// start asks the running program to bring its window to the front.
#pragma once

#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

class InstanceGuard {
public:
    enum class Result {
        Acquired,   // this process owns the data folder
        Running,    // another live process holds it
        Unwritable, // the folder or the lock file cannot be created or written
    };
    explicit InstanceGuard(const QString &dataDir);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    Result acquire();
    QString lockPath() const { return _lockPath; }
    // The reason behind Unwritable, from the file system.
    QString reason() const { return _reason; }
    // Asks the running program to show its window; true when it took the message.
    bool wakeRunning() const;
    // After acquire(): listens for later starts, calling onWake for each.
    bool listen(std::function<void()> onWake);

private:
    QString _serverName() const;
    QString _dataDir;
    QString _lockPath;
    QString _reason;
    std::unique_ptr<QLockFile> _lock;
    std::unique_ptr<QLocalServer> _server;
};

// True when a live process holds the lock file at path (QLockFile keeps an flock on it while held).
bool lockFileHeld(const QString &path);
