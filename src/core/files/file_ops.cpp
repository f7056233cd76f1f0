#include "file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileops {
namespace {
QMutex gMutex;
QStringList gFolders;

struct Node {
    dev_t dev = 0;
    ino_t ino = 0;
};

bool nodeOf(const QString &path, Node &out) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    out = {st.st_dev, st.st_ino};
    return true;
}

// The nearest existing ancestor of path (path itself when it exists), made absolute.
QString existingFrom(const QString &path) {
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(p)) {
        const QString up = QFileInfo(p).absolutePath();
        if (up == p)
            break;
        p = up;
    }
    return p;
}

mode_t currentUmask() {
    // umask() can only be read by setting it; put it straight back.
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

bool syncPath(const QString &path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

void protectFolder(const QString &folder) {
    QMutexLocker lock(&gMutex);
    if (!gFolders.contains(folder))
        gFolders << folder;
}

void unprotectFolder(const QString &folder) {
    QMutexLocker lock(&gMutex);
    gFolders.removeAll(folder);
}

bool isInside(const QString &path, const QString &folder) {
    Node target;
    if (folder.isEmpty() || !nodeOf(folder, target))
        return false;
    // Walk up from the path (or its nearest existing ancestor), resolving each step on disk, so
    // that "a/../b" and symlinked folders are compared as the kernel sees them.
    QString p = existingFrom(path);
    for (int guard = 0; guard < 256; ++guard) {
        Node n;
        if (nodeOf(p, n) && n.dev == target.dev && n.ino == target.ino)
            return true;
        const QString canonical = QFileInfo(p).canonicalFilePath();
        const QString up = QFileInfo(canonical.isEmpty() ? p : canonical).absolutePath();
        if (up == p || up == canonical)
            return false;
        p = up;
    }
    return false;
}

bool isProtected(const QString &path) {
    QStringList folders;
    {
        QMutexLocker lock(&gMutex);
        folders = gFolders;
    }
    for (const QString &f : folders)
        if (isInside(path, f))
            return true;
    return false;
}

QString replaceWith(const QString &tmpPath, const QString &target) {
    const QByteArray tmp = QFile::encodeName(tmpPath), dst = QFile::encodeName(target);
    struct stat old {};
    const mode_t mode = ::stat(dst.constData(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::chmod(tmp.constData(), mode) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!syncPath(tmpPath, O_RDONLY))
        return QString::fromLocal8Bit(std::strerror(errno));
    if (std::rename(tmp.constData(), dst.constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    syncPath(QFileInfo(target).absolutePath(),
             O_RDONLY | O_DIRECTORY); // best effort: some file systems refuse
    return QString();
}

} // namespace fileops
