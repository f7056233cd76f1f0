/*
 * Packs a book and its receipts into a checksummed zip archive, checks such archives, and puts one
 * in place of the current book. Writing goes through a database snapshot, a manifest of sizes and
 * hashes, and a full read-back before the target is replaced. Restoring extracts into a staging
 * folder, marks it with READY once it is on disk, and then swaps by renames that can be taken up
 * again after an interruption. Errors leave as BackupError with a kind. Automatic and safety
 * backups use the same writer and then prune their older files.
 */
#include "backup_archive.h"

#include "db.h"
#include "db_internal.h"
#include "file_ops.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using namespace dbi;

#ifndef TAVO_VERSION
#define TAVO_VERSION "0"
#endif

namespace {
const char *const kManifest = "manifest.json";
const char *const kDatabase = "accounting.db";
const QString kAttachments = QStringLiteral("attachments/");
const QString kStaging = QStringLiteral("restore-staging");
const QString kPrevious = QStringLiteral("restore-previous");
const QString kReady = QStringLiteral("READY");

[[noreturn]] void fail(BackupError::Kind kind, const QString &what) { throw BackupError(kind, what.toStdString()); }

// A receipt's name in an archive: the stored file name, which the program generates
// ("{movement id}_{millis}{.ext}"); anything else is not ours to extract.
bool safeReceiptName(const QString &name) {
    // The name must start with a letter or digit and may hold no slash, which keeps it inside
    // attachments/. So 12_1700.pdf passes, while ../x fails on its first character and a..b on the
    // separate test for two dots.
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,200}$"));
    return ok.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// A running SHA-256, fed block by block so that a file need not fit in memory. hex() finalises the
// state, so an object serves for one file and hex() is called once, after the last add().
class Sha256 {
public:
    Sha256() { crypto_hash_sha256_init(&_state); }
    void add(const char *data, qint64 n) {
        crypto_hash_sha256_update(&_state, reinterpret_cast<const unsigned char *>(data), quint64(n));
    }
    QString hex() {
        unsigned char out[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&_state, out);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
    }

private:
    crypto_hash_sha256_state _state;
};

// Hash and size of a file on disk, read in blocks.
std::pair<QString, qint64> hashFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(BackupError::Failed, path + QStringLiteral(": ") + f.errorString());
    Sha256 sha;
    qint64 size = 0;
    // One block of 1 MiB is reused for the whole file, so memory use doesn't grow with the file's
    // size.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), block.size());
        if (n < 0)
            fail(BackupError::Failed, path + QStringLiteral(": ") + f.errorString());
        if (n == 0)
            break;
        sha.add(block.constData(), n);
        size += n;
    }
    return {sha.hex(), size};
}

// Owns a libzip handle. Discarding drops changes not yet written, so an exception halfway through
// building an archive leaves nothing half saved. Whoever closes the archive with zip_close() must
// clear the handle, or it would be released twice.
struct Zip {
    zip_t *handle = nullptr;
    ~Zip() {
        if (handle)
            zip_discard(handle);
    }
};

// The counts of a book file, for the manifest and for the confirmation before a restore.
void countBook(const QString &dbPath, BackupManifest &m) {
    // Opened read-only, so counting can't alter the file. SQLite errors pass through to the
    // callers, which turn them into the BackupError kind that fits: damage for a file offered for
    // restore, a plain failure for a copy being made.
    SQLite::Database db(QFile::encodeName(dbPath).constData(), SQLite::OPEN_READONLY);
    m.schema = db.execAndGet("PRAGMA user_version").getInt();
    auto count = [&](const char *sql) { return qint64(db.execAndGet(sql).getInt64()); };
    m.companies = count("SELECT COUNT(*) FROM companies");
    m.accounts = count("SELECT COUNT(*) FROM accounts");
    m.movements = count("SELECT COUNT(*) FROM transactions");
    m.receipts = count("SELECT COUNT(*) FROM attachments");
    // Movements per year from the year index; receipts per year through their (far fewer) rows.
    QHash<int, qint64> receipts;
    SQLite::Statement r(db, "SELECT t.year, COUNT(*) FROM attachments a JOIN transactions t ON t.id=a.txn_id "
                            "GROUP BY t.year");
    while (r.executeStep())
        receipts.insert(r.getColumn(0).getInt(), r.getColumn(1).getInt64());
    SQLite::Statement st(db, "SELECT year, COUNT(*) FROM transactions GROUP BY year ORDER BY year");
    // A year without receipts has no key in the hash, and value() then gives 0.
    while (st.executeStep())
        m.years << BackupManifest::Year{st.getColumn(0).getInt(), st.getColumn(1).getInt64(),
                                        receipts.value(st.getColumn(0).getInt())};
}

// Counts and sizes are written as doubles, which hold whole numbers exactly up to 2^53, and
// parseManifest() turns them back into qint64.
QByteArray manifestJson(const BackupManifest &m) {
    QJsonArray years, entries;
    for (const auto &y : m.years)
        years.append(QJsonObject{{QStringLiteral("year"), y.year},
                                 {QStringLiteral("movements"), double(y.movements)},
                                 {QStringLiteral("receipts"), double(y.receipts)}});
    for (const auto &e : m.entries)
        entries.append(QJsonObject{{QStringLiteral("name"), e.name},
                                   {QStringLiteral("size"), double(e.size)},
                                   {QStringLiteral("sha256"), e.sha256}});
    const QJsonObject o{{QStringLiteral("format"), m.format},
                        {QStringLiteral("program"), m.program},
                        {QStringLiteral("created"), m.created},
                        {QStringLiteral("schema"), m.schema},
                        {QStringLiteral("companies"), double(m.companies)},
                        {QStringLiteral("accounts"), double(m.accounts)},
                        {QStringLiteral("movements"), double(m.movements)},
                        {QStringLiteral("receipts"), double(m.receipts)},
                        {QStringLiteral("missingReceipts"), m.missingReceipts},
                        {QStringLiteral("years"), years},
                        {QStringLiteral("entries"), entries}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Insists only on a JSON object with a format number this program can read. Other fields that are
// missing or of the wrong type become 0 or empty; readArchive() then compares the entries with
// what the archive really holds.
BackupManifest parseManifest(const QByteArray &json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject())
        fail(BackupError::NotABackup, QStringLiteral("manifest.json: ") + error.errorString());
    const QJsonObject o = doc.object();
    BackupManifest m;
    m.format = o.value(QStringLiteral("format")).toInt();
    // A missing or non-numeric format reads as 0 and ends here too.
    if (m.format < 1)
        fail(BackupError::NotABackup, QStringLiteral("manifest.json: no format version"));
    // Comes before the other fields are read, so a layout this program doesn't know is reported as
    // newer and not misread as damaged.
    if (m.format > BackupArchive::kFormat)
        fail(BackupError::Newer, QStringLiteral("archive format %1 (this program reads %2)").arg(m.format).arg(BackupArchive::kFormat));
    m.program = o.value(QStringLiteral("program")).toString();
    m.created = o.value(QStringLiteral("created")).toString();
    m.schema = o.value(QStringLiteral("schema")).toInt();
    m.companies = qint64(o.value(QStringLiteral("companies")).toDouble());
    m.accounts = qint64(o.value(QStringLiteral("accounts")).toDouble());
    m.movements = qint64(o.value(QStringLiteral("movements")).toDouble());
    m.receipts = qint64(o.value(QStringLiteral("receipts")).toDouble());
    m.missingReceipts = o.value(QStringLiteral("missingReceipts")).toInt();
    for (const QJsonValue &v : o.value(QStringLiteral("years")).toArray()) {
        const QJsonObject y = v.toObject();
        m.years << BackupManifest::Year{y.value(QStringLiteral("year")).toInt(),
                                        qint64(y.value(QStringLiteral("movements")).toDouble()),
                                        qint64(y.value(QStringLiteral("receipts")).toDouble())};
    }
    for (const QJsonValue &v : o.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject e = v.toObject();
        m.entries << BackupManifest::Entry{e.value(QStringLiteral("name")).toString(),
                                           qint64(e.value(QStringLiteral("size")).toDouble()),
                                           e.value(QStringLiteral("sha256")).toString()};
    }
    return m;
}

// A book file as this program reads it: passes quick_check, has the tables, schema 1.
void checkBook(const QString &dbPath) {
    QuickCheck check(dbPath);
    const QuickCheck::Result r = check.run();
    // Damage found by the check is told apart from a check that could not give a result, which
    // counts as a failure to read and says nothing about the book.
    if (r.outcome == QuickCheck::Damaged)
        fail(BackupError::Damaged, QStringLiteral("accounting.db: ") + r.detail);
    if (r.outcome != QuickCheck::Ok)
        fail(BackupError::Failed, QStringLiteral("accounting.db: ") + r.detail);
    try {
        SQLite::Database db(QFile::encodeName(dbPath).constData(), SQLite::OPEN_READONLY);
        const int version = db.execAndGet("PRAGMA user_version").getInt();
        if (version > 1)
            fail(BackupError::Newer, QStringLiteral("accounting.db: schema version %1 (this program reads 1)").arg(version));
        // All six names must be there. Further tables don't matter, since only these names are
        // counted.
        const int tables = db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                                         "('companies','accounts','account_years','transactions','app_config','attachments')")
                               .getInt();
        if (tables != 6)
            fail(BackupError::NotABackup, QStringLiteral("accounting.db: not a book of this program"));
    } catch (const SQLite::Exception &e) {
        fail(BackupError::Damaged, QStringLiteral("accounting.db: ") + QString::fromUtf8(e.what()));
    }
}

// Compares the 16-byte header of an SQLite file. Its last byte is a NUL, hence the explicit
// length. A file that can't be opened gives false, so callers go on to the archive path and the
// error is reported from there.
bool isPlainDatabase(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// Reads a checked archive: every entry streamed through its checksum, and written to `into`
// (a folder; accounting.db and attachments/…) when given. Refuses everything the manifest does
// not describe exactly. Returns the manifest.
BackupManifest readArchive(const QString &path, const QString &into, const BackupArchive::Progress &progress,
                           const BackupArchive::Cancelled &cancelled) {
    int error = 0;
    Zip zip;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks while opening, so contradictory
    // headers are refused before any entry is read.
    zip.handle = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip.handle) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString why = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        // Trouble opening or reading the file is reported as Failed, because the archive itself
        // may be fine. Every other code means the content is not a usable zip.
        fail(error == ZIP_ER_OPEN || error == ZIP_ER_READ ? BackupError::Failed : BackupError::NotABackup,
             path + QStringLiteral(": ") + why);
    }
    const zip_int64_t count = zip_get_num_entries(zip.handle, 0);
    // Built in full before anything is written, so one bad name refuses the whole archive with
    // nothing extracted. Names are unique in it, so the checks and the extraction below can't pick
    // different entries for one name.
    QHash<QString, zip_uint64_t> index;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(zip.handle, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        if (index.contains(name))
            fail(BackupError::Unsafe, QStringLiteral("entry named twice: ") + name);
        zip_uint8_t os = 0;
        zip_uint32_t attributes = 0;
        // For entries made on Unix the upper 16 bits hold the file mode. With attributes
        // 0xA1FF0000 the shift gives 0xA1FF, the S_IFMT mask leaves 0xA000, and that is S_IFLNK, a
        // symbolic link.
        if (zip_file_get_external_attributes(zip.handle, zip_uint64_t(i), 0, &os, &attributes) == 0 &&
            os == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            fail(BackupError::Unsafe, QStringLiteral("entry is a link: ") + name);
        // Only these names are accepted. An entry for the folder attachments/ itself is refused as
        // well: nothing is left after the prefix, and a receipt's name needs at least one
        // character.
        const bool ours = name == QLatin1String(kManifest) || name == QLatin1String(kDatabase) ||
                          (name.startsWith(kAttachments) && safeReceiptName(name.mid(kAttachments.size())));
        if (!ours)
            fail(BackupError::Unsafe, QStringLiteral("entry outside the archive's folders: ") + name);
        index.insert(name, zip_uint64_t(i));
    }
    if (!index.contains(QLatin1String(kManifest)))
        fail(BackupError::NotABackup, path + QStringLiteral(": no manifest.json"));

    // The manifest: small, read whole (bounded).
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(zip.handle, index.value(QLatin1String(kManifest)), 0, &st);
    // Tested before the buffer is allocated, because the size is the archive's own claim.
    if (st.size > 16 * 1024 * 1024)
        fail(BackupError::Unsafe, QStringLiteral("manifest.json claims %1 bytes").arg(st.size));
    QByteArray json(qsizetype(st.size), Qt::Uninitialized);
    {
        zip_file_t *f = zip_fopen_index(zip.handle, index.value(QLatin1String(kManifest)), 0);
        const zip_int64_t n = f ? zip_fread(f, json.data(), st.size) : -1;
        if (f)
            zip_fclose(f);
        // Covers an entry that would not open (n is -1) as well as a short read.
        if (n != zip_int64_t(st.size))
            fail(BackupError::Damaged, QStringLiteral("manifest.json cannot be read"));
    }
    const BackupManifest m = parseManifest(json);

    // Exactly the entries the manifest lists, each of the claimed size, within bounds.
    QSet<QString> listed;
    qint64 total = 0;
    // Works on the sizes in the zip directory only, so a mismatch or an excessive claim is found
    // before the listed entries are unpacked.
    for (const auto &e : m.entries) {
        listed.insert(e.name);
        if (!index.contains(e.name))
            fail(BackupError::Damaged, QStringLiteral("entry missing: ") + e.name);
        zip_stat_init(&st);
        zip_stat_index(zip.handle, index.value(e.name), 0, &st);
        if (qint64(st.size) != e.size)
            fail(BackupError::Damaged, QStringLiteral("%1: %2 bytes, the manifest says %3").arg(e.name).arg(st.size).arg(e.size));
        // The ratio counts only above 1 MiB, where unpacking costs something, and a compressed
        // size of 0 is left out of the division. As an example, 10 MiB packed into 100 KiB gives
        // 10485760 / 102400 = 102, which is compared with kMaxRatio.
        if (st.size > 1024 * 1024 && st.comp_size > 0 && st.size / st.comp_size > zip_uint64_t(BackupArchive::kMaxRatio))
            fail(BackupError::Unsafe, QStringLiteral("%1: compressed %2 times").arg(e.name).arg(st.size / st.comp_size));
        total += e.size;
    }
    if (total > BackupArchive::kMaxTotal)
        fail(BackupError::Unsafe, QStringLiteral("the entries claim %1 bytes").arg(total));
    // The other direction of the loop above: together they make the archive and the manifest's
    // list the same set of names. The manifest is exempt because it can't list its own checksum.
    for (auto it = index.cbegin(); it != index.cend(); ++it)
        if (it.key() != QLatin1String(kManifest) && !listed.contains(it.key()))
            fail(BackupError::Damaged, QStringLiteral("entry not in the manifest: ") + it.key());
    if (!listed.contains(QLatin1String(kDatabase)))
        fail(BackupError::NotABackup, path + QStringLiteral(": no accounting.db"));

    // Creating attachments/ also creates `into` itself, where accounting.db goes. With an empty
    // `into` the entries are only checked.
    if (!into.isEmpty() && !QDir().mkpath(QDir(into).filePath(kAttachments)))
        fail(BackupError::Failed, into + QStringLiteral(": cannot create the folder"));
    qint64 done = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (const auto &e : m.entries) {
        zip_file_t *f = zip_fopen_index(zip.handle, index.value(e.name), 0);
        if (!f)
            fail(BackupError::Damaged, e.name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(zip.handle)));
        // Closes the entry on each way out of the loop body, exceptions included, and before Zip
        // gives up the archive it belongs to.
        struct Close {
            zip_file_t *f;
            ~Close() { zip_fclose(f); }
        } close{f};
        QFile out;
        if (!into.isEmpty()) {
            out.setFileName(QDir(into).filePath(e.name));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                fail(BackupError::Failed, out.fileName() + QStringLiteral(": ") + out.errorString());
        }
        Sha256 sha;
        qint64 read = 0;
        for (;;) {
            // Asked once per block, so a cancel takes effect after at most 1 MiB more, even within
            // a large receipt.
            if (cancelled && cancelled())
                fail(BackupError::Cancelled, QStringLiteral("cancelled"));
            const zip_int64_t n = zip_fread(f, block.data(), zip_uint64_t(block.size()));
            if (n < 0)
                fail(BackupError::Damaged, e.name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(f)));
            if (n == 0)
                break;
            read += n;
            if (read > e.size) // never more than claimed, whatever the stream says
                fail(BackupError::Unsafe, e.name + QStringLiteral(": more bytes than claimed"));
            sha.add(block.constData(), n);
            if (out.isOpen() && out.write(block.constData(), n) != n)
                fail(BackupError::Failed, out.fileName() + QStringLiteral(": ") + out.errorString());
            done += n;
            if (progress)
                progress(done, total);
        }
        // Catches a stream that ended early as well as changed content. The manifest's hash may be
        // in upper case; hex() gives lower case.
        if (read != e.size || sha.hex() != e.sha256.toLower())
            fail(BackupError::Damaged, e.name + QStringLiteral(": checksum or size does not match"));
        if (out.isOpen() && !out.flush()) // synced all at once before the restore may use them
            fail(BackupError::Failed, out.fileName() + QStringLiteral(": ") + out.errorString());
    }
    return m;
}

// Takes a file or a folder. A path that doesn't exist is no error, and a removal that fails is not
// reported, so callers must not take the path's absence for granted.
void removeTree(const QString &path) {
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// rename(2), failing loudly.
void move(const QString &from, const QString &to) {
    // Within one file system a rename is atomic, so the item is at the old place or the new one,
    // not partly at both. Across file systems it fails, which is why staging and previous lie
    // inside the data folder.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(BackupError::Failed, from + QStringLiteral(" → ") + to + QStringLiteral(": ") +
                                      QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

// The text for the user, by kind. Failed leaves the switch for the general sentence at the end;
// the path and the cause are in what().
QString BackupError::reason() const {
    auto t = [](const char *s) { return QCoreApplication::translate("BackupArchive", s); };
    switch (kind) {
    case Cancelled:
        return t("ຍົກເລີກແລ້ວ; ບໍ່ມີຫຍັງປ່ຽນແປງ.");
    case NotABackup:
        return t("ໄຟລ໌ນີ້ບໍ່ແມ່ນໄຟລ໌ສຳຮອງຂອງໂປຣແກຣມນີ້.");
    case Damaged:
        return t("ໄຟລ໌ສຳຮອງເສຍຫາຍ ຫຼື ບໍ່ຄົບ (ຂໍ້ມູນບໍ່ກົງກັບລາຍການກວດສອບ).");
    case Unsafe:
        return t("ໄຟລ໌ສຳຮອງມີລາຍການທີ່ບໍ່ປອດໄພ; ບໍ່ໄດ້ນຳໃຊ້.");
    case Newer:
        return t("ໄຟລ໌ສຳຮອງນີ້ມາຈາກໂປຣແກຣມລຸ້ນໃໝ່ກວ່າ, ລຸ້ນນີ້ອ່ານບໍ່ໄດ້.");
    case Failed:
        break;
    }
    return t("ບໍ່ສາມາດອ່ານ ຫຼື ຂຽນໄຟລ໌ສຳຮອງໄດ້.");
}

QString BackupArchive::programVersion() { return QStringLiteral(TAVO_VERSION); }

// Leaves the target alone until the finished archive has been read back, so an error or a cancel
// before that keeps the earlier backup. The progress scale changes between stages, so callers
// should use the ratio of the two numbers and not their values.
BackupManifest BackupArchive::write(AppDb &db, const QString &target, const Progress &progress,
                                    const Cancelled &cancelled) {
    const QString safety = QDir(db.dataDir).filePath(QStringLiteral("safety"));
    // A protected target is refused, except inside the safety folder, where safetyCopy() has to
    // write.
    if (fileops::isProtected(target) && !fileops::isInside(target, safety))
        fail(BackupError::Failed, target + QStringLiteral(": ") + QString::fromLatin1(fileops::kProtectedReason));
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // Creates an empty file with a unique hidden name in the target's own folder, so the finished
    // archive is already beside its destination. Auto-removal is off because the file must outlive
    // this object; Cleanup deletes it later.
    auto temp = [&](const QString &suffix) {
        QTemporaryFile t(QDir(folder).filePath(QStringLiteral(".%1.%2.XXXXXX").arg(info.fileName(), suffix)));
        if (!t.open())
            fail(BackupError::Failed, target + QStringLiteral(": ") + t.errorString());
        t.setAutoRemove(false);
        return t.fileName();
    };
    const QString snapshot = temp(QStringLiteral("db"));
    const QString zipPath = temp(QStringLiteral("zip"));
    // Removes both temporary files on every later way out. It is declared before the zip handle
    // and so destroyed after it, when libzip no longer uses them.
    struct Cleanup {
        QStringList paths;
        ~Cleanup() {
            for (const QString &p : paths)
                QFile::remove(p);
        }
    } cleanup{{snapshot, zipPath}};

    // 1. A consistent copy of the book (online backup, quick_check inside).
    try {
        db.backupTo(snapshot, [&](int done, int total) {
            if (progress)
                progress(done, qint64(total) * 4); // the copy is about a quarter of the work
        });
    } catch (const DbError &e) {
        fail(BackupError::Failed, e.message());
    }
    if (cancelled && cancelled())
        fail(BackupError::Cancelled, QStringLiteral("cancelled"));

    // 2. What goes in: the copy, and every receipt its rows name (read from the copy itself).
    BackupManifest m;
    m.format = kFormat;
    m.program = programVersion();
    m.created = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    struct Item {
        QString source, name;
        bool deflate;
    };
    QList<Item> items{{snapshot, QString::fromLatin1(kDatabase), true}};
    try {
        countBook(snapshot, m);
        SQLite::Database copy(QFile::encodeName(snapshot).constData(), SQLite::OPEN_READONLY);
        SQLite::Statement st(copy, "SELECT DISTINCT file_path FROM attachments ORDER BY file_path");
        QSet<QString> names;
        while (st.executeStep()) {
            const QString stored = text(st.getColumn(0));
            const QString name = storedName(stored);
            const QString file = db.resolveAttachment(stored);
            // A receipt whose file is gone doesn't stop the backup: the bool adds 1 to
            // missingReceipts and the row is passed over. A name already taken is not added again,
            // since readArchive() refuses an archive with two entries of one name.
            if (file.isEmpty() || !safeReceiptName(name) || names.contains(name)) {
                m.missingReceipts += file.isEmpty();
                continue;
            }
            names.insert(name);
            items << Item{file, kAttachments + name, false};
        }
    } catch (const SQLite::Exception &e) {
        fail(BackupError::Failed, QString::fromUtf8(e.what()));
    }
    // Hashes are taken before the archive is built, because the manifest goes into it. libzip
    // reads the files again in zip_close(), so a receipt changed in between no longer matches its
    // hash and the read-back fails.
    for (const Item &item : items) {
        const auto [sha, size] = hashFile(item.source);
        m.entries << BackupManifest::Entry{item.name, size, sha};
    }

    // 3. The archive, beside the target.
    int error = 0;
    Zip zip;
    // The temporary file already exists, empty; ZIP_TRUNCATE starts from nothing instead of trying
    // to read it as an archive.
    zip.handle = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip.handle)
        fail(BackupError::Failed, zipPath + QStringLiteral(": cannot create the archive"));
    auto zipFail = [&] { fail(BackupError::Failed, target + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(zip.handle))); };
    for (const Item &item : items) {
        // Offset 0 and length -1 mean the whole file. Only the source is set up here; the content
        // is read in zip_close(), so the files must stay in place until then.
        zip_source_t *src = zip_source_file(zip.handle, QFile::encodeName(item.source).constData(), 0, -1);
        if (!src)
            zipFail();
        const zip_int64_t at = zip_file_add(zip.handle, item.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        // A successful add hands the source over to the archive. Only after a failed one is it
        // still ours to free.
        if (at < 0) {
            zip_source_free(src);
            zipFail();
        }
        if (zip_set_file_compression(zip.handle, zip_uint64_t(at), item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     item.deflate ? 1 : 0) != 0) // the fastest level: a book's pages compress well at any
            zipFail();
    }
    const QByteArray json = manifestJson(m); // alive until zip_close has read it
    zip_source_t *src = zip_source_buffer(zip.handle, json.constData(), zip_uint64_t(json.size()), 0);
    if (!src || zip_file_add(zip.handle, kManifest, src, ZIP_FL_ENC_UTF_8) < 0)
        zipFail();
    // libzip takes plain function pointers, which can't capture, so the callbacks reach the
    // caller's functions through this struct. It must live until zip_close() returns.
    struct State {
        const Progress *progress;
        const Cancelled *cancelled;
    } state{&progress, &cancelled};
    zip_register_progress_callback_with_state(
        zip.handle, 0.01,
        [](zip_t *, double done, void *ud) {
            auto *s = static_cast<State *>(ud);
            // Writing takes the part from 250 to 750 of 1000: halfway, done is 0.5 and the value
            // is 250 + 250 = 500. The snapshot took the first quarter, and the read-back takes the
            // last.
            if (*s->progress)
                (*s->progress)(qint64(250 + done * 500), 1000);
        },
        nullptr, &state);
    zip_register_cancel_callback_with_state(
        zip.handle, [](zip_t *, void *ud) { return *static_cast<State *>(ud)->cancelled && (*static_cast<State *>(ud)->cancelled)() ? 1 : 0; },
        nullptr, &state);
    // The reading, compressing and writing happen in this call. On failure the handle stays valid,
    // which zip_strerror() and Zip's destructor rely on. The cancel function is asked again to
    // tell a stop by the user from a real error.
    if (zip_close(zip.handle) != 0) {
        const bool stopped = cancelled && cancelled();
        const QString why = QString::fromUtf8(zip_strerror(zip.handle));
        fail(stopped ? BackupError::Cancelled : BackupError::Failed, target + QStringLiteral(": ") + why);
    }
    // A successful close has freed the handle, so the destructor must not see it.
    zip.handle = nullptr;

    // 4. Read back: every entry's checksum, before it may replace anything.
    readArchive(zipPath, QString(),
                [&](qint64 done, qint64 total) {
                    // With half the bytes checked this reports 750 + 125 = 875. The test of total
                    // keeps the division from a zero divisor.
                    if (progress && total > 0)
                        progress(750 + done * 250 / total, 1000);
                },
                cancelled);
    const QString failed = fileops::replaceWith(zipPath, target);
    if (!failed.isEmpty())
        fail(BackupError::Failed, target + QStringLiteral(": ") + failed);
    // The archive is now the target, so only the snapshot is left to remove.
    cleanup.paths.removeAll(zipPath);
    return m;
}

// Checks a file as a restore would and returns what it holds, without touching the current book.
// It takes an archive or a bare database file, and throws BackupError when a restore would have to
// refuse it.
BackupManifest BackupArchive::inspect(const QString &path, const Progress &progress, const Cancelled &cancelled) {
    if (!QFileInfo(path).isFile())
        fail(BackupError::Failed, path + QStringLiteral(": the file does not exist"));
    if (isPlainDatabase(path)) {
        checkBook(path);
        BackupManifest m;
        m.plainDatabase = true;
        // A bare database has no manifest to say when it was made, so the file's modification time
        // stands in.
        m.created = QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        try {
            countBook(path, m);
        } catch (const SQLite::Exception &e) {
            fail(BackupError::Damaged, QString::fromUtf8(e.what()));
        }
        return m;
    }
    // The database is extracted to check it; the receipts are only checksummed.
    QTemporaryDir work;
    if (!work.isValid())
        fail(BackupError::Failed, QStringLiteral("cannot create a temporary folder"));
    // Checksums every entry first, so the second opening below can copy the database out without
    // hashing it again.
    BackupManifest m = readArchive(path, QString(), progress, cancelled);
    {
        int error = 0;
        Zip zip;
        zip.handle = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        // Each step yields -1 or null when the one before failed, so the single test of f covers a
        // failed open, a missing entry and an entry that won't open.
        const zip_int64_t at = zip.handle ? zip_name_locate(zip.handle, kDatabase, 0) : -1;
        zip_file_t *f = at >= 0 ? zip_fopen_index(zip.handle, zip_uint64_t(at), 0) : nullptr;
        if (!f)
            fail(BackupError::Damaged, QStringLiteral("accounting.db cannot be read"));
        QFile out(work.filePath(QString::fromLatin1(kDatabase)));
        out.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (zip_int64_t n; (n = zip_fread(f, block.data(), zip_uint64_t(block.size()))) > 0;)
            out.write(block.constData(), n);
        zip_fclose(f);
        out.close();
    }
    checkBook(work.filePath(QString::fromLatin1(kDatabase)));
    return m;
}

// Counts only: there is no integrity check, and the fields on format, program and entries keep
// their defaults.
BackupManifest BackupArchive::countsOf(const QString &dbPath) {
    BackupManifest m;
    try {
        countBook(dbPath, m);
    } catch (const SQLite::Exception &e) {
        fail(BackupError::Failed, QString::fromUtf8(e.what()));
    }
    return m;
}

// Works in two halves. Until READY is written, everything happens in the staging folder and a
// failure leaves the current book as it was. After that the store is closed, finishRestore() swaps
// the files, and the store is opened again, also when the swap throws.
BackupManifest BackupArchive::restoreInto(AppDb &db, const QString &path, const Progress &progress,
                                          const Cancelled &cancelled) {
    const QString data = db.dataDir;
    const QString staging = QDir(data).filePath(kStaging), previous = QDir(data).filePath(kPrevious);
    // Leftovers of an earlier attempt go first, so that staging holds the files of this archive
    // alone.
    removeTree(staging);
    removeTree(previous);
    BackupManifest m;
    try {
        if (isPlainDatabase(path)) {
            // inspect() has checked the file before it is copied. The folder must be made first,
            // since QFile::copy() creates none.
            m = inspect(path);
            if (!QDir().mkpath(staging) || !QFile::copy(path, QDir(staging).filePath(QString::fromLatin1(kDatabase))))
                fail(BackupError::Failed, staging + QStringLiteral(": cannot copy the book"));
        } else {
            m = readArchive(path, staging, progress, cancelled);
        }
        const QString book = QDir(staging).filePath(QString::fromLatin1(kDatabase));
        checkBook(book);
        // The paths in the rows come from the data folder that was backed up. They are rewritten
        // in the staged copy, in one transaction, and the connection closes with this block,
        // before the files are synced. A bare database brings no receipts and keeps its paths.
        if (!m.plainDatabase) {
            // Receipts are found where this data folder keeps them.
            SQLite::Database restored(QFile::encodeName(book).constData(), SQLite::OPEN_READWRITE);
            SQLite::Transaction tx(restored);
            SQLite::Statement sel(restored, "SELECT id, file_path FROM attachments");
            SQLite::Statement upd(restored, "UPDATE attachments SET file_path=? WHERE id=?");
            while (sel.executeStep()) {
                // A row whose stored name is 7_123.pdf gets that name under this program's
                // attachDir, which matches the name the receipt was extracted with.
                bind(upd, 1, QDir(db.attachDir).filePath(storedName(text(sel.getColumn(1)))));
                upd.bind(2, sel.getColumn(0).getInt64());
                upd.exec();
                // A statement must be reset before it can be bound and run for the next row.
                upd.reset();
            }
            tx.commit();
        }
        // Everything extracted reaches the disk before READY says it may be used: one sync of the
        // file system instead of one per receipt.
        {
            // syncfs() needs an open descriptor on the file system, and the staging folder serves
            // as one.
            const int dir = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY);
            const bool synced = dir >= 0 && ::syncfs(dir) == 0;
            if (dir >= 0)
                ::close(dir);
            if (!synced)
                fail(BackupError::Failed, staging + QStringLiteral(": cannot flush the restored files to disk"));
        }
        // Written last, because finishRestore() acts on its presence alone: with READY there, the
        // staged files replace the book. Its content, the backup's creation time, isn't read
        // there.
        QFile ready(QDir(staging).filePath(kReady));
        if (!ready.open(QIODevice::WriteOnly) || ready.write(m.created.toUtf8()) < 0 || !ready.flush() ||
            ::fsync(ready.handle()) != 0)
            fail(BackupError::Failed, ready.fileName() + QStringLiteral(": ") + ready.errorString());
    } catch (const SQLite::Exception &e) {
        removeTree(staging);
        fail(BackupError::Damaged, QString::fromUtf8(e.what()));
    } catch (...) {
        // The same clean-up for BackupError and anything else, rethrown unchanged so that the
        // caller still sees its kind.
        removeTree(staging);
        throw;
    }
    // From here on the restore goes through: at the next open if not now.
    const QString root = QFileInfo(data).absolutePath();
    // The database file is about to be renamed, so no connection may be open on it. init() is
    // later given the folder above the data folder.
    db.close();
    try {
        finishRestore(data);
    } catch (...) {
        db.init(root); // whichever whole book is there; the next open finishes the swap
        throw;
    }
    db.init(root);
    return m;
}

// Can be run again after an interruption at any rename. If it stopped once the book was in place,
// staging no longer has accounting.db, so a second run skips the book and goes on with
// attachments. Without READY the staged files are incomplete or already used, and both folders are
// just removed.
void BackupArchive::finishRestore(const QString &data) {
    const QString staging = QDir(data).filePath(kStaging), previous = QDir(data).filePath(kPrevious);
    if (QFileInfo::exists(QDir(staging).filePath(kReady))) {
        // Each step is a rename and may have happened already: the old item goes aside before the
        // restored one takes its place, and the old book's journal goes with it.
        if (!QDir().mkpath(previous))
            fail(BackupError::Failed, previous + QStringLiteral(": cannot create the folder"));
        const QString journal = QDir(data).filePath(QStringLiteral("accounting.db-journal"));
        const bool restoredBook = QFileInfo::exists(QDir(staging).filePath(QString::fromLatin1(kDatabase)));
        // SQLite would roll a leftover journal back into whatever database lies beside it, and so
        // spoil the restored book. The journal moves only while the restored book is still in
        // staging; later, a journal there belongs to the new book.
        if (restoredBook && QFileInfo::exists(journal))
            move(journal, QDir(previous).filePath(QStringLiteral("accounting.db-journal")));
        for (const QString &item : {QString::fromLatin1(kDatabase), QStringLiteral("attachments")}) {
            const QString restored = QDir(staging).filePath(item), current = QDir(data).filePath(item);
            // Either an earlier run moved it already or the restore brought none: a bare database
            // has no attachments folder, and the current receipts then stay where they are.
            if (!QFileInfo::exists(restored))
                continue;
            // Missing when an earlier run stopped between the two renames; only the second is then
            // left to do.
            if (QFileInfo::exists(current))
                move(current, QDir(previous).filePath(item));
            move(restored, current);
        }
        QDir().mkpath(QDir(data).filePath(QStringLiteral("attachments")));
        // Removed before the folders, so that a stop during their deletion leaves clean-up for the
        // next run and not a half-deleted restore that looks ready.
        QFile::remove(QDir(staging).filePath(kReady));
    }
    removeTree(staging);
    removeTree(previous);
}

// Writes the new copy before it prunes, so a failed write costs no older one. Returns the new
// file's path.
QString BackupArchive::safetyCopy(AppDb &db, const QString &reason, int keep) {
    const QString folder = QDir(db.dataDir).filePath(QStringLiteral("safety"));
    if (!QDir().mkpath(folder))
        fail(BackupError::Failed, folder + QStringLiteral(": cannot create the folder"));
    QString tag = reason;
    // Other characters become a dash each, so "before restore" gives before-restore.
    // safetyCopies() lists only names of this form, with at least one character in the tag.
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("-"));
    const QString path = QDir(folder).filePath(
        QStringLiteral("%1_%2.zip").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmsszzz")), tag));
    write(db, path);
    bool ok = false;
    const qint64 maxMb = db.getConfig(QStringLiteral("safety_max_mb")).value_or(QString()).toLongLong(&ok);
    // A limit that is missing, not a number or not positive falls back to 2048 MB, which is 2 GiB.
    const qint64 maxBytes = (ok && maxMb > 0 ? maxMb : 2048) * 1024 * 1024;
    const QList<SafetyCopy> all = safetyCopies(db.dataDir);
    qint64 total = 0;
    // Goes from newest to oldest and spares the first whatever its size. With keep at 5, a 2048 MB
    // limit and copies of 900 MB, the totals run 900, 1800, 2700, so the third and all older ones
    // go. Removed copies still count in the total.
    for (int i = 0; i < all.size(); ++i) {
        total += all[i].size;
        if (i > 0 && (i >= keep || total > maxBytes))
            QFile::remove(all[i].path);
    }
    return path;
}

bool BackupArchive::autoBackupDue(AppDb &db, const QDateTime &now, When when) {
    const QString every = db.getConfig(QStringLiteral("auto_backup_every")).value_or(QString());
    if (every.isEmpty() || db.getConfig(QStringLiteral("auto_backup_dir")).value_or(QString()).isEmpty())
        return false;
    // This setting ignores the date of the last backup: due at each close and at no other moment.
    if (every == QLatin1String("close"))
        return when == When::Close;
    const QDateTime last = QDateTime::fromString(db.getConfig(QStringLiteral("last_auto_backup")).value_or(QString()),
                                                 QStringLiteral("yyyy-MM-dd HH:mm"));
    // No backup so far, or a date that can't be read, counts as due.
    if (!last.isValid())
        return true;
    // Counts calendar days, not hours: from 23:50 to 00:10 the next night is one day, so a daily
    // backup is due. Any setting other than close and weekly is treated as daily.
    const qint64 days = last.date().daysTo(now.date());
    return every == QLatin1String("weekly") ? days >= 7 : days >= 1;
}

// Makes the backup without asking whether it is due; that is autoBackupDue()'s part. A BackupError
// is noted in the settings and thrown on, and last_auto_backup keeps its old value, so the next
// question about a due backup isn't answered by the failed one.
QString BackupArchive::autoBackup(AppDb &db, const QDateTime &now, const Progress &progress) {
    const QString folder = db.getConfig(QStringLiteral("auto_backup_dir")).value_or(QString());
    bool ok = false;
    const int keep = db.getConfig(QStringLiteral("auto_backup_keep")).value_or(QString()).toInt(&ok);
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString path =
        QDir(folder).filePath(QStringLiteral("accounting_backup_%1.zip").arg(now.toString(QStringLiteral("yyyyMMdd_HHmm"))));
    try {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            fail(BackupError::Failed, folder + QStringLiteral(": the folder is not there (a stick not plugged in?)"));
        write(db, path, progress);
    } catch (const BackupError &e) {
        db.setConfig(QStringLiteral("last_auto_backup_failed"), stamp + QLatin1Char('|') + QString::fromUtf8(e.what()));
        throw;
    }
    // The stamp's format must stay the one autoBackupDue() parses; otherwise every question after
    // that would be answered with due.
    db.setConfig(QStringLiteral("last_auto_backup"), stamp);
    db.setConfig(QStringLiteral("last_auto_backup_failed"), QString());
    // Only the program's own automatic backups are pruned, newest kept.
    static const QRegularExpression ours(QStringLiteral("^accounting_backup_\\d{8}_\\d{4}\\.zip$"));
    // The date and time in the name have a fixed width, so reverse name order is newest first. The
    // wildcard also finds names such as accounting_backup_old.zip, which the stricter pattern
    // below leaves alone.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("accounting_backup_*.zip")}, QDir::Files,
                                                           QDir::Name | QDir::Reversed);
    // Counts only names that match the pattern, because the increment comes after the && test.
    // With keep at 2 the third match makes it 3 and is removed; a missing or non-positive setting
    // means 5.
    int kept = 0;
    for (const QFileInfo &f : files)
        if (ours.match(f.fileName()).hasMatch() && ++kept > (ok && keep > 0 ? keep : 5))
            QFile::remove(f.absoluteFilePath());
    return path;
}

// Lists newest first, an order safetyCopy() relies on when it prunes. A missing folder gives an
// empty list.
QList<BackupArchive::SafetyCopy> BackupArchive::safetyCopies(const QString &dataFolder) {
    // The milliseconds are optional and dropped: 20240131_120501123_before-restore.zip gives the
    // date 20240131, the time 120501 and the reason before-restore. Files with other names are
    // neither listed nor, as a result, pruned.
    static const QRegularExpression name(QStringLiteral("^(\\d{8})_(\\d{6})\\d{0,3}_([A-Za-z0-9-]+)\\.zip$"));
    QList<SafetyCopy> out;
    const QDir dir(QDir(dataFolder).filePath(QStringLiteral("safety")));
    for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name | QDir::Reversed)) {
        const auto m = name.match(f.fileName());
        if (!m.hasMatch())
            continue;
        const QDateTime when = QDateTime::fromString(m.captured(1) + m.captured(2), QStringLiteral("yyyyMMddHHmmss"));
        out << SafetyCopy{f.absoluteFilePath(), when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), m.captured(3), f.size()};
    }
    return out;
}
