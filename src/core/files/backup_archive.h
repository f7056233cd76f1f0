// The complete backup: one zip archive holding a consistent copy of the book, every receipt file a
// row names, and a manifest with the counts and the SHA-256 of every entry. Written beside the
// target and checked entry by entry before it replaces it; read back only after every check has
// passed; restored into the data folder all-or-nothing (see restoreInto), so that a kill at any
// moment leaves the old book or the restored one, whole.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class AppDb;

// Thrown when an archive cannot be written, read or restored. what() is the technical reason;
// reason() says it in the user's words.
class BackupError : public std::runtime_error {
public:
    enum Kind {
        Failed,     // the file system or the engine failed (full disk, permissions…)
        Cancelled,  // the user stopped it
        NotABackup, // not a zip, or a zip without our manifest
        Damaged,    // a checksum, a size or the database check does not match
        Unsafe,     // an entry named outside the archive, a link, a size far above the real one
        Newer,      // written by a newer program (archive format or book schema)
    };
    BackupError(Kind kind, const std::string &what) : std::runtime_error(what), kind(kind) {}
    Kind kind;
    QString reason() const;
};

struct BackupManifest {
    struct Year {
        int year = 0;
        qint64 movements = 0;
        qint64 receipts = 0;
    };
    struct Entry {
        QString name;
        qint64 size = 0;
        QString sha256; // lower-case hex
    };
    int format = 0;
    QString program;
    QString created; // yyyy-MM-ddTHH:mm:ss, local time of the machine that wrote it
    int schema = 0;
    qint64 companies = 0, accounts = 0, movements = 0, receipts = 0;
    int missingReceipts = 0; // rows whose file was not found when the archive was written
    QStringList missingNames; // their stored names (the first hundred)
    QList<Year> years;
    QList<Entry> entries;   // every entry but manifest.json
    bool plainDatabase = false; // a plain copy of accounting.db, not an archive
    bool hasPassword = false;   // the book is locked with a password (read from the book)
};

struct RestoreOptions {
    // The password in force now stays (true), or the one the backup was written with comes back.
    bool keepCurrentPassword = true;
};

class BackupArchive {
public:
    static constexpr int kFormat = 1;
    // Largest total the entries of an archive may claim, and the largest compression ratio an entry
    // above 1 MiB may have: a zip bomb is refused before anything is extracted.
    static constexpr qint64 kMaxTotal = qint64(64) * 1024 * 1024 * 1024;
    static constexpr qint64 kMaxRatio = 1000;
    static QString programVersion();

    // (bytes done, bytes in all) while writing or reading; returning is how long work reports.
    using Progress = std::function<void(qint64, qint64)>;
    using Cancelled = std::function<bool()>;

    // Writes the archive of db's book to target: the database by the online backup API (checked
    // with quick_check, deflated), every receipt a row names (stored) under attachments/, and
    // manifest.json. The file is written beside the target, read back and checked, then renamed
    // over it; on failure the target is untouched. Refuses a target inside the data folder unless
    // it lies in its safety/ folder (safety copies). Returns the manifest written.
    static BackupManifest write(AppDb &db, const QString &target, const Progress &progress = {},
                                const Cancelled &cancelled = {});
    // Checks an archive, or a plain copy of accounting.db, completely: entries and names (every
    // receipt entry named by exactly one row of the archive's own book), sizes, every checksum, and
    // the book opened as the program opens it. The counts returned come from the book itself, left
    // out what waits for the purge. The book is extracted into workDir/restore-check (a data
    // folder; removed after) or, without one, into a temporary folder. Reads only. Throws
    // BackupError.
    static BackupManifest inspect(const QString &path, const Progress &progress = {},
                                  const Cancelled &cancelled = {}, const QString &workDir = {});
    // Replaces the book in db's data folder with the archive's (or plain copy's), after checking it
    // again. The restore is a sequence of steps written down in the data folder (see
    // finishRestore): extracted into restore-staging/, receipt paths pointed into this attachments
    // folder, this machine's settings (automatic backups, safety budget, last backups) and, unless
    // asked otherwise, the current password put into it; synced; READY written. Then the store is
    // closed, the current book and receipts move into restore-previous/, the restored ones move
    // in, and the store is opened again; only once the restored book has opened is the previous
    // one removed. Throws BackupError; the old book stays then.
    static BackupManifest restoreInto(AppDb &db, const QString &path, const Progress &progress = {},
                                      const Cancelled &cancelled = {}, const RestoreOptions &options = {});
    // The counts of a book file (read-only), to show beside a backup's before a restore; movements
    // waiting for the purge are left out.
    static BackupManifest countsOf(const QString &dbPath);

    // Where a restore cut short stands (finishRestore, called by AppDb::init before anything else
    // is created in the data folder):
    enum class Stage {
        Nothing, // no restore was under way
        Undone,  // cut short before the swap, or its undo was cut short: the old book is back
        Swapped, // the restored book is in place; the previous one waits in restore-previous/ until
                 // the restored one has opened (then commitRestore, or undoRestore if it fails)
        Finished // cut short after the restored book had opened: only leftovers were removed
    };
    static Stage finishRestore(const QString &dataFolder);
    static void commitRestore(const QString &dataFolder);
    static void undoRestore(const QString &dataFolder);
    // Called before and after every file-system step of a restore with the step's name (tests kill
    // the program there).
    static std::function<void(const char *)> stepHook;

    // The file name an archive gives a receipt: the stored name when it is plain lower-case ASCII,
    // otherwise a name made from its SHA-256 (the extension kept when it is plain).
    static QString receiptEntryName(const QString &storedPath);

    // An archive in use (being restored, or chosen for it): no pruning removes it meanwhile.
    class InUse {
    public:
        explicit InUse(const QString &path);
        ~InUse();
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;

    private:
        QString _path;
    };
    static bool inUse(const QString &path);

    // Safety copies: archives written into dataFolder/safety/ before destructive commands,
    // named "{yyyyMMdd_HHmmsszzz}_{reason}.zip". The folder's index.txt records the order in which
    // the program wrote them (never the clock, which may have been set back); the newest `keep`
    // by that order are kept, the one just written and any archive in use always.
    struct SafetyCopy {
        QString path;
        QString created; // yyyy-MM-dd HH:mm:ss
        QString reason;
        qint64 size = 0;
    };
    // Also drops the oldest while the folder holds more than the size set in the settings
    // ("safety_max_mb", 2048 by default), the newest always kept.
    static QString safetyCopy(AppDb &db, const QString &reason, int keep = 10);
    // Newest first, in the order they were written.
    static QList<SafetyCopy> safetyCopies(const QString &dataFolder);
    // Settings that belong to this machine rather than to the books: a restore keeps them.
    static const QStringList &machineSettings();

    // Automatic backups into a folder the user chose (a USB stick, a synced folder), kept in the
    // settings: "auto_backup_dir", "auto_backup_every" (close, daily, weekly; empty = off),
    // "auto_backup_keep" (5 by default); the outcome in "last_auto_backup" and
    // "last_auto_backup_failed" (yyyy-MM-dd HH:mm, and the reason after a '|').
    enum class When { Start, Close };
    // Whether one is due now: at close for "close"; at start or close once a day or a week has
    // passed since the last one written.
    static bool autoBackupDue(AppDb &db, const QDateTime &now, When when);
    // Writes accounting_backup_{yyyyMMdd_HHmm}.zip into the folder (never over a file it did not
    // write itself), records it in "auto_backup_files", keeps the newest `keep` of the files so
    // recorded (files the user put there, whatever their names, are never removed), records the
    // outcome. Returns the path; throws BackupError (recorded) on failure.
    static QString autoBackup(AppDb &db, const QDateTime &now, const Progress &progress = {});
};
