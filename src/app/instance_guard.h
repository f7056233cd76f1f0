// One running program per data folder. The lock file beside the books is held with flock(2) while
// the program runs: taking it is one atomic step of the kernel, so of two starts at the same moment
// exactly one owns the folder, and a crash releases it by itself. The file is never removed (a
// removal between another start's open and its lock would hand out a second owner); what a
// previous run left in it (a dead process, another host name, nothing) does not matter. A second
// start asks the running program to bring its window to the front.
#pragma once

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
    int _fd = -1; // the lock file, held while open
    std::unique_ptr<QLocalServer> _server;
};

// True when a live process holds the lock file at path.
bool lockFileHeld(const QString &path);
