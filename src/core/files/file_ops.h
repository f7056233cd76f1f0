// File-system steps shared by everything that writes a file for the user (workbooks, backups) and
// by the store's receipt handling.
#pragma once

#include <QString>

namespace fileops {

// Folders the program's own data lives in. A file the user asks us to write may never land inside
// one (it would be renamed over the live book, its journal, the lock file or a receipt).
void protectFolder(const QString &folder);
void unprotectFolder(const QString &folder);
// True when path names a protected folder or lies anywhere below one: compared by device and
// inode up the parent chain, so "..", symlinks and bind mounts are seen through.
bool isProtected(const QString &path);
// The reason given when a write is refused by isProtected.
inline constexpr const char *kProtectedReason =
    "refused: the file would replace or lie beside the program's own data (the books, their journal, "
    "the lock file or a receipt)";
// True when path is inside folder (same test as isProtected, for one folder).
bool isInside(const QString &path, const QString &folder);

// Moves a finished temporary file over target: flushes its data to disk, gives it the mode of the
// file it replaces (or 0666 less the umask for a new file), renames it, then flushes the folder so
// that a power cut after the caller's success notice cannot bring the old file back.
// Returns an empty string on success, otherwise the reason; on failure the target is untouched.
QString replaceWith(const QString &tmpPath, const QString &target);

} // namespace fileops
