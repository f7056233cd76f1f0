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
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

using namespace dbi;

#ifndef TAVO_VERSION
#define TAVO_VERSION "0"
#endif

namespace {
const char *const kManifest = "manifest.json";
const char *const kDatabase = "accounting.db";
const QString kAttachments = QStringLiteral("attachments/");
// Receipt files of deleted movements and receipts, kept for the bin and undo.
const QString kBinned = QStringLiteral("deleted-receipts/");
const QString kStaging = QStringLiteral("restore-staging");
const QString kPrevious = QStringLiteral("restore-previous");
const QString kReady = QStringLiteral("READY");
const QString kOpening = QStringLiteral("OPENING");
const QString kUndo = QStringLiteral("UNDO");
const QString kDiscard = QStringLiteral("restore-discard"); // the previous book, once the restored one opened
const QString kUndone = QStringLiteral("restore-undone"); // the restored book, once the previous one is back
const QString kCheck = QStringLiteral("restore-check");
const QString kJournal = QStringLiteral("accounting.db-journal");
// The book's write-ahead log holds commits not yet copied into the book: it belongs to the book
// and travels with it. Its index (-shm) is rebuilt from the log by the next connection.
const QString kLog = QStringLiteral("accounting.db-wal");
const QString kLogIndex = QStringLiteral("accounting.db-shm");

[[noreturn]] void fail(BackupError::Kind kind, const QString &what) {
    throw BackupError(kind, what.toStdString());
}

// A receipt entry's name as archives of an earlier version wrote it (the stored name when plain
// ASCII); still read, so that their receipts restore.
bool safeReceiptName(const QString &name) {
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,200}$"));
    return ok.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

void step(const char *what) {
    if (BackupArchive::stepHook)
        BackupArchive::stepHook(what);
}

// Makes a folder's renames durable.
void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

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

// Hash, CRC-32 and size of every file of a list, read in blocks on a second thread: the archive
// is compressed on the first meanwhile. results() waits for the last file.
class FileHasher {
public:
    struct Result {
        QString sha256;
        qint64 size = 0;
        quint32 crc = 0;
    };
    explicit FileHasher(QStringList files) : _files(std::move(files)), _results(_files.size()) {
        _thread = std::thread([this] { run(); });
    }
    FileHasher(const FileHasher &) = delete;
    FileHasher &operator=(const FileHasher &) = delete;
    ~FileHasher() {
        _stop = true;
        wait();
    }
    const QList<Result> &results() {
        wait();
        if (!_error.isEmpty())
            fail(BackupError::Failed, _error);
        return _results;
    }

private:
    void wait() {
        if (_thread.joinable())
            _thread.join();
    }
    void run() {
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < _files.size() && !_stop; ++i) {
            QFile f(_files[i]);
            if (!f.open(QIODevice::ReadOnly)) {
                _error = _files[i] + QStringLiteral(": ") + f.errorString();
                return;
            }
            Sha256 sha;
            Result &r = _results[i];
            r.crc = quint32(crc32(0, nullptr, 0));
            for (;;) {
                const qint64 n = f.read(block.data(), block.size());
                if (n < 0) {
                    _error = _files[i] + QStringLiteral(": ") + f.errorString();
                    return;
                }
                if (n == 0)
                    break;
                sha.add(block.constData(), n);
                r.crc =
                    quint32(crc32_z(r.crc, reinterpret_cast<const Bytef *>(block.constData()), size_t(n)));
                r.size += n;
            }
            r.sha256 = sha.hex();
        }
    }
    const QStringList _files;
    QList<Result> _results;
    QString _error;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

QByteArray manifestJson(const BackupManifest &m);

// The manifest, the archive's last entry: made when the archive comes to it, by which time the
// hasher has had the whole compression to finish the entries' checksums.
struct ManifestSource {
    FileHasher *hasher;
    BackupManifest *manifest;
    QByteArray json;
    qint64 at = 0;
    bool made = false;
    zip_error_t error;

    bool make() {
        if (made)
            return true;
        try {
            const QList<FileHasher::Result> &r = hasher->results();
            for (qsizetype i = 0; i < r.size(); ++i) {
                manifest->entries[i].size = r[i].size;
                manifest->entries[i].sha256 = r[i].sha256;
            }
        } catch (const BackupError &) {
            zip_error_set(&error, ZIP_ER_READ, EIO);
            return false;
        }
        json = manifestJson(*manifest);
        made = true;
        return true;
    }

    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto *s = static_cast<ManifestSource *>(userdata);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            if (!s->make())
                return -1;
            s->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_uint64_t n = std::min<zip_uint64_t>(len, zip_uint64_t(s->json.size() - s->at));
            std::memcpy(data, s->json.constData() + s->at, n);
            s->at += qint64(n);
            return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (!s->make())
                return -1;
            auto *st = static_cast<zip_stat_t *>(data);
            zip_stat_init(st);
            st->size = zip_uint64_t(s->json.size());
            st->mtime = time(nullptr);
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->error, data, len);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

struct Zip {
    zip_t *handle = nullptr;
    ~Zip() {
        if (handle)
            zip_discard(handle);
    }
};

// Movements waiting for the purge, as the book queues them (schema 2: purge_queue; schema 1: two
// lists in the settings): every movement of a deleted account (its row is gone, so joining the
// accounts leaves them out) and a cleared year's movements up to the id it had. Returns
// " AND NOT ((t.year=Y AND t.id<=N) OR …)", built from numbers only.
std::string queuedYears(sql::Conn &db, int schema) {
    QList<std::pair<int, qint64>> years;
    if (schema >= 2) {
        sql::Stmt st(db, "SELECT item, through_id FROM purge_queue WHERE kind='year'");
        while (st.step())
            years.append({st.col(0).toInt(), st.col(1).toInt64()});
    } else {
        sql::Stmt st(db, "SELECT value FROM app_config WHERE key='purge_years'");
        for (const QString &part :
             st.step() ? text(st.col(0)).split(u' ', Qt::SkipEmptyParts) : QStringList()) {
            bool okYear = false, okId = false;
            const int year = part.section(u':', 0, 0).toInt(&okYear);
            const qint64 last = part.section(u':', 1, 1).toLongLong(&okId);
            if (okYear && okId)
                years.append({year, last});
        }
    }
    std::string out;
    for (const auto &[year, last] : years)
        out += std::string(out.empty() ? "" : " OR ") + "(t.year=" + std::to_string(year) +
               " AND t.id<=" + std::to_string(last) + ")";
    return out.empty() ? out : " AND NOT (" + out + ")";
}

// The counts of a book file, for the manifest and for the confirmation before a restore: what the
// book shows, so movements waiting for the purge are left out.
void countBook(const QString &dbPath, BackupManifest &m) {
    const auto dbConn = sql::openSqlite(dbPath, sql::OpenMode::ReadOnly);
    sql::Conn &db = *dbConn;
    m.schema = db.schemaVersion();
    auto count = [&](const std::string &sql) { return qint64(db.queryInt(sql)); };
    // Only while something waits for the purge do movements without a live account exist: the
    // join with the accounts (a second read of every movement) is needed then only.
    const bool queued = m.schema >= 2
                            ? count("SELECT COUNT(*) FROM purge_queue") > 0
                            : count("SELECT COUNT(*) FROM app_config WHERE key IN ('purge_accounts', "
                                    "'purge_years') AND value<>''") > 0;
    const std::string live =
        queued ? " JOIN accounts a ON a.id=t.account_id WHERE 1=1" + queuedYears(db, m.schema) : " WHERE 1=1";
    m.hasPassword = count("SELECT COUNT(*) FROM app_config WHERE key='pwd_hash' AND value<>''") > 0;
    m.companies = count("SELECT COUNT(*) FROM companies");
    m.accounts = count("SELECT COUNT(*) FROM accounts");
    m.movements = count("SELECT COUNT(*) FROM transactions t" + live);
    m.receipts = count("SELECT COUNT(*) FROM attachments r JOIN transactions t ON t.id=r.txn_id" + live);
    m.years.clear();
    QHash<int, qint64> receipts;
    sql::Stmt r(db, "SELECT t.year, COUNT(*) FROM attachments r JOIN transactions t ON t.id=r.txn_id" + live +
                        " GROUP BY t.year");
    while (r.step())
        receipts.insert(r.col(0).toInt(), r.col(1).toInt64());
    sql::Stmt st(db,
                 "SELECT t.year, COUNT(*) FROM transactions t" + live + " GROUP BY t.year ORDER BY t.year");
    while (st.step())
        m.years << BackupManifest::Year{st.col(0).toInt(), st.col(1).toInt64(),
                                        receipts.value(st.col(0).toInt())};
}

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
                        {QStringLiteral("missingNames"), QJsonArray::fromStringList(m.missingNames)},
                        {QStringLiteral("years"), years},
                        {QStringLiteral("entries"), entries}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

BackupManifest parseManifest(const QByteArray &json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (!doc.isObject())
        fail(BackupError::NotABackup, QStringLiteral("manifest.json: ") + error.errorString());
    const QJsonObject o = doc.object();
    BackupManifest m;
    m.format = o.value(QStringLiteral("format")).toInt();
    if (m.format < 1)
        fail(BackupError::NotABackup, QStringLiteral("manifest.json: no format version"));
    if (m.format > BackupArchive::kFormat)
        fail(BackupError::Newer, QStringLiteral("archive format %1 (this program reads %2)")
                                     .arg(m.format)
                                     .arg(BackupArchive::kFormat));
    m.program = o.value(QStringLiteral("program")).toString();
    m.created = o.value(QStringLiteral("created")).toString();
    m.schema = o.value(QStringLiteral("schema")).toInt();
    m.companies = qint64(o.value(QStringLiteral("companies")).toDouble());
    m.accounts = qint64(o.value(QStringLiteral("accounts")).toDouble());
    m.movements = qint64(o.value(QStringLiteral("movements")).toDouble());
    m.receipts = qint64(o.value(QStringLiteral("receipts")).toDouble());
    m.missingReceipts = o.value(QStringLiteral("missingReceipts")).toInt();
    for (const QJsonValue &v : o.value(QStringLiteral("missingNames")).toArray())
        m.missingNames << v.toString();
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

// A book file as this program opens it (AppDb::probe: journal, schema version, tables), passing
// quick_check; a backup's book must also carry the schema version (a book rebuilt from a dump
// without it would be taken for a new, empty file).
void checkBook(const QString &dbPath) {
    QuickCheck check(dbPath);
    const QuickCheck::Result r = check.run();
    if (r.outcome == QuickCheck::Damaged)
        fail(BackupError::Damaged, QStringLiteral("accounting.db: ") + r.detail);
    if (r.outcome != QuickCheck::Ok)
        fail(BackupError::Failed, QStringLiteral("accounting.db: ") + r.detail);
    int version = 0;
    try {
        version = AppDb::probe(dbPath);
    } catch (const DbError &e) {
        const QString why = e.message();
        fail(why.contains(QLatin1String("unsupported database version")) ? BackupError::Newer
             : why.contains(QLatin1String("not a book"))                 ? BackupError::NotABackup
                                                                         : BackupError::Damaged,
             QStringLiteral("accounting.db: ") + why);
    }
    if (version < 1)
        fail(BackupError::NotABackup,
             QStringLiteral("accounting.db: schema version %1, not a book of this program").arg(version));
}

bool isPlainDatabase(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

void removeTree(const QString &path) {
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// rename(2), failing loudly.
void move(const QString &from, const QString &to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        fail(BackupError::Failed, from + QStringLiteral(" → ") + to + QStringLiteral(": ") +
                                      QString::fromLocal8Bit(std::strerror(errno)));
}

bool exists(const QString &path) {
    return QFileInfo::exists(path);
}

// Refuses to start writing `bytes` into folder when the disk cannot hold them (with a margin): a
// full disk is said as such, not taken for a damaged archive.
void requireSpace(const QString &folder, qint64 bytes) {
    const QStorageInfo disk(folder);
    const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
    if (free >= 0 && free < bytes + 16 * 1024 * 1024)
        fail(BackupError::Failed,
             folder + QStringLiteral(": not enough free space (%1 MB needed, %2 MB free)")
                          .arg(bytes / (1024 * 1024) + 16)
                          .arg(free / (1024 * 1024)));
}

// Reads an archive checked entry by entry. open() refuses anything the manifest does not describe
// exactly (names, links, twins differing in case, sizes, ratios); extract() streams one entry
// through its checksum, into a file when asked, never past its claimed size.
class ArchiveReader {
public:
    BackupManifest manifest;
    qint64 total = 0, done = 0;

    void open(const QString &path) {
        int error = 0;
        _zip.handle = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!_zip.handle) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, error);
            const QString why = QString::fromUtf8(zip_error_strerror(&ze));
            zip_error_fini(&ze);
            fail(error == ZIP_ER_OPEN || error == ZIP_ER_READ ? BackupError::Failed : BackupError::NotABackup,
                 path + QStringLiteral(": ") + why);
        }
        const zip_int64_t count = zip_get_num_entries(_zip.handle, 0);
        QSet<QString> folded;
        for (zip_int64_t i = 0; i < count; ++i) {
            const QString name =
                QString::fromUtf8(zip_get_name(_zip.handle, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
            if (_index.contains(name) || folded.contains(name.toLower()))
                fail(BackupError::Unsafe, QStringLiteral("entry named twice: ") + name);
            folded.insert(name.toLower());
            zip_uint8_t os = 0;
            zip_uint32_t attributes = 0;
            if (zip_file_get_external_attributes(_zip.handle, zip_uint64_t(i), 0, &os, &attributes) == 0 &&
                os == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
                fail(BackupError::Unsafe, QStringLiteral("entry is a link: ") + name);
            const bool ours =
                name == QLatin1String(kManifest) || name == QLatin1String(kDatabase) ||
                (name.startsWith(kAttachments) && safeReceiptName(name.mid(kAttachments.size()))) ||
                (name.startsWith(kBinned) && safeReceiptName(name.mid(kBinned.size())));
            if (!ours)
                fail(BackupError::Unsafe, QStringLiteral("entry outside the archive's folders: ") + name);
            _index.insert(name, zip_uint64_t(i));
        }
        if (!_index.contains(QLatin1String(kManifest)))
            fail(BackupError::NotABackup, path + QStringLiteral(": no manifest.json"));

        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(_zip.handle, _index.value(QLatin1String(kManifest)), 0, &st);
        if (st.size > 16 * 1024 * 1024)
            fail(BackupError::Unsafe, QStringLiteral("manifest.json claims %1 bytes").arg(st.size));
        QByteArray json(qsizetype(st.size), Qt::Uninitialized);
        {
            zip_file_t *f = zip_fopen_index(_zip.handle, _index.value(QLatin1String(kManifest)), 0);
            const zip_int64_t n = f ? zip_fread(f, json.data(), st.size) : -1;
            if (f)
                zip_fclose(f);
            if (n != zip_int64_t(st.size))
                fail(BackupError::Damaged, QStringLiteral("manifest.json cannot be read"));
        }
        manifest = parseManifest(json);

        QSet<QString> listed;
        for (const auto &e : manifest.entries) {
            if (listed.contains(e.name))
                fail(BackupError::Damaged, QStringLiteral("listed twice in the manifest: ") + e.name);
            listed.insert(e.name);
            if (!_index.contains(e.name))
                fail(BackupError::Damaged, QStringLiteral("entry missing: ") + e.name);
            zip_stat_init(&st);
            zip_stat_index(_zip.handle, _index.value(e.name), 0, &st);
            if (qint64(st.size) != e.size)
                fail(BackupError::Damaged, QStringLiteral("%1: %2 bytes, the manifest says %3")
                                               .arg(e.name)
                                               .arg(st.size)
                                               .arg(e.size));
            const zip_uint64_t ratio = st.comp_size > 0 ? st.size / st.comp_size : st.size;
            if (st.size > 1024 * 1024 && ratio > zip_uint64_t(BackupArchive::kMaxRatio))
                fail(BackupError::Unsafe, QStringLiteral("%1: compressed %2 times").arg(e.name).arg(ratio));
            // A book's pages deflate a few times over; a large one that shrinks a hundredfold is
            // not a book but a way to fill the disk.
            if (e.name == QLatin1String(kDatabase) && st.size > 16 * 1024 * 1024 && ratio > 100)
                fail(BackupError::Unsafe, QStringLiteral("%1: compressed %2 times").arg(e.name).arg(ratio));
            total += e.size;
        }
        if (total > BackupArchive::kMaxTotal)
            fail(BackupError::Unsafe, QStringLiteral("the entries claim %1 bytes").arg(total));
        for (auto it = _index.cbegin(); it != _index.cend(); ++it)
            if (it.key() != QLatin1String(kManifest) && !listed.contains(it.key()))
                fail(BackupError::Damaged, QStringLiteral("entry not in the manifest: ") + it.key());
        if (!listed.contains(QLatin1String(kDatabase)))
            fail(BackupError::NotABackup, path + QStringLiteral(": no accounting.db"));
    }

    qint64 sizeOf(const QString &name) const {
        for (const auto &e : manifest.entries)
            if (e.name == name)
                return e.size;
        return 0;
    }

    // The entries of a folder (names without it): attachments/ or deleted-receipts/.
    QStringList entriesIn(const QString &folder) const {
        QStringList out;
        for (const auto &e : manifest.entries)
            if (e.name.startsWith(folder))
                out << e.name.mid(folder.size());
        return out;
    }
    QStringList receipts() const { return entriesIn(kAttachments); }

    // The archive's CRC-32 of an entry, as its directory states it.
    quint32 crcOf(const QString &name) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (!_index.contains(name) || zip_stat_index(_zip.handle, _index.value(name), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_CRC))
            fail(BackupError::Damaged, name + QStringLiteral(": no checksum"));
        return st.crc;
    }

    // Sha256: against the manifest (an archive from anywhere). Crc: the archive's own CRC-32 only,
    // for an archive just written whose CRCs were compared with the hasher's.
    enum class Check { Sha256, Crc };

    void extract(const BackupManifest::Entry &e, const QString &file, const BackupArchive::Progress &progress,
                 const BackupArchive::Cancelled &cancelled, Check check = Check::Sha256) {
        zip_file_t *f = zip_fopen_index(_zip.handle, _index.value(e.name), 0);
        if (!f)
            fail(BackupError::Damaged,
                 e.name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(_zip.handle)));
        struct Close {
            zip_file_t *f;
            ~Close() { zip_fclose(f); }
        } close{f};
        QFile out;
        if (!file.isEmpty()) {
            out.setFileName(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                fail(BackupError::Failed, out.fileName() + QStringLiteral(": ") + out.errorString());
        }
        Sha256 sha;
        qint64 read = 0;
        for (;;) {
            if (cancelled && cancelled())
                fail(BackupError::Cancelled, QStringLiteral("cancelled"));
            const zip_int64_t n = zip_fread(f, _block.data(), zip_uint64_t(_block.size()));
            if (n < 0)
                fail(BackupError::Damaged,
                     e.name + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(f)));
            if (n == 0)
                break;
            read += n;
            if (read > e.size) // never more than claimed, whatever the stream says
                fail(BackupError::Unsafe, e.name + QStringLiteral(": more bytes than claimed"));
            if (check == Check::Sha256)
                sha.add(_block.constData(), n);
            if (out.isOpen() && out.write(_block.constData(), n) != n)
                fail(BackupError::Failed, out.fileName() + QStringLiteral(": ") + out.errorString());
            done += n;
            if (progress)
                progress(done, total);
        }
        if (read != e.size || (check == Check::Sha256 && sha.hex() != e.sha256.toLower()))
            fail(BackupError::Damaged, e.name + QStringLiteral(": checksum or size does not match"));
        if (out.isOpen()) { // synced all at once before a restore may use them
            if (!out.flush())
                fail(BackupError::Failed, out.fileName() + QStringLiteral(": ") + out.errorString());
            out.close();
            if (out.error() != QFileDevice::NoError)
                fail(BackupError::Failed, out.fileName() + QStringLiteral(": ") + out.errorString());
        }
    }

    const BackupManifest::Entry &entry(const QString &name) const {
        for (const auto &e : manifest.entries)
            if (e.name == name)
                return e;
        fail(BackupError::Damaged, QStringLiteral("entry missing: ") + name);
    }

private:
    Zip _zip;
    QHash<QString, zip_uint64_t> _index;
    QByteArray _block = QByteArray(1 << 20, Qt::Uninitialized);
};

// Which receipt entry each receipt row of an extracted book names: the name this version writes
// or, for archives of the earlier version, the stored name itself. Every receipt entry must be
// named by a row (compared without case: two entries differing only in case were refused when
// the archive was opened); anything else refuses the archive. Returns row id → entry name (rows
// without an entry are receipts missing from the archive: they point at the name they would have).
QHash<qint64, QString> receiptRows(const QString &book, const QStringList &entries) {
    QHash<QString, QString> byFolded; // lower-case entry → entry
    for (const QString &e : entries)
        byFolded.insert(e.toLower(), e);
    QHash<qint64, QString> rows;
    QSet<QString> named;
    try {
        const auto dbConn = sql::openSqlite(book, sql::OpenMode::ReadOnly);
        sql::Conn &db = *dbConn;
        sql::Stmt st(db, "SELECT id, file_path FROM attachments");
        while (st.step()) {
            const QString stored = text(st.col(1));
            const QString entry = BackupArchive::receiptEntryName(stored);
            QString found = byFolded.value(entry.toLower());
            if (found.isEmpty()) {
                const QString legacy = storedName(stored);
                if (safeReceiptName(legacy))
                    found = byFolded.value(legacy.toLower());
            }
            named.insert(found.isEmpty() ? entry : found);
            rows.insert(st.col(0).toInt64(), found.isEmpty() ? entry : found);
        }
    } catch (const sql::Error &e) {
        fail(BackupError::Damaged, QStringLiteral("accounting.db: ") + QString::fromUtf8(e.what()));
    }
    for (const QString &e : entries)
        if (!named.contains(e))
            fail(BackupError::Unsafe, QStringLiteral("receipt entry no row names: attachments/") + e);
    return rows;
}

// Extracts and checks the archive's book into folder (created; the caller removes it), then checks
// every receipt entry against the book's rows. Receipts are extracted into folder/attachments/
// (and the deleted ones into folder/deleted-receipts/) when `receipts` is set, otherwise only read
// through their checksums.
struct Extracted {
    BackupManifest manifest;
    QHash<qint64, QString> rows;
};
Extracted extractArchive(const QString &path, const QString &folder, bool receipts,
                         const BackupArchive::Progress &progress, const BackupArchive::Cancelled &cancelled) {
    ArchiveReader reader;
    reader.open(path);
    step("staging-create");
    if (!QDir().mkpath(folder) || (receipts && (!QDir().mkpath(QDir(folder).filePath(kAttachments)) ||
                                                !QDir().mkpath(QDir(folder).filePath(kBinned)))))
        fail(BackupError::Failed, folder + QStringLiteral(": cannot create the folder"));
    step("staging-created");
    requireSpace(folder, receipts ? reader.total : reader.sizeOf(QString::fromLatin1(kDatabase)));
    const QString book = QDir(folder).filePath(QString::fromLatin1(kDatabase));
    step("extract-book");
    reader.extract(reader.entry(QString::fromLatin1(kDatabase)), book, progress, cancelled);
    checkBook(book);
    Extracted out{reader.manifest, receiptRows(book, reader.receipts())};
    for (const QString &name : reader.receipts())
        reader.extract(reader.entry(kAttachments + name),
                       receipts ? QDir(folder).filePath(kAttachments + name) : QString(), progress,
                       cancelled);
    for (const QString &name : reader.entriesIn(kBinned))
        reader.extract(reader.entry(kBinned + name), receipts ? QDir(folder).filePath(kBinned + name) : QString(),
                       progress, cancelled);
    step("extracted");
    // The counts shown are the book's own, not what the manifest claims.
    out.manifest.years.clear();
    try {
        countBook(book, out.manifest);
    } catch (const sql::Error &e) {
        fail(BackupError::Damaged, QStringLiteral("accounting.db: ") + QString::fromUtf8(e.what()));
    }
    return out;
}
} // namespace

std::function<void(const char *)> BackupArchive::stepHook;

namespace {
QStringList &pinned() {
    static QStringList list;
    return list;
}
QString pinKey(const QString &path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}
} // namespace

BackupArchive::InUse::InUse(const QString &path) : _path(pinKey(path)) {
    pinned() << _path;
}
BackupArchive::InUse::~InUse() {
    pinned().removeOne(_path);
}
bool BackupArchive::inUse(const QString &path) {
    return pinned().contains(pinKey(path));
}

QString BackupArchive::receiptEntryName(const QString &storedPath) {
    const QString name = storedName(storedPath);
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9][a-z0-9._-]{0,200}$"));
    static const QRegularExpression hashed(QStringLiteral("^x[0-9a-f]{40}(\\.[a-z0-9]{1,10})?$"));
    if (plain.match(name).hasMatch() && !name.contains(QLatin1String("..")) && !hashed.match(name).hasMatch())
        return name;
    Sha256 sha;
    const QByteArray bytes = name.toUtf8();
    sha.add(bytes.constData(), bytes.size());
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    static const QRegularExpression ext(QStringLiteral("^[a-z0-9]{1,10}$"));
    const QString suffix = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    return QLatin1Char('x') + sha.hex().left(40) +
           (ext.match(suffix).hasMatch() ? QLatin1Char('.') + suffix : QString());
}

const QStringList &BackupArchive::machineSettings() {
    static const QStringList keys = {
        QStringLiteral("auto_backup_dir"),         QStringLiteral("auto_backup_every"),
        QStringLiteral("auto_backup_keep"),        QStringLiteral("auto_backup_files"),
        QStringLiteral("safety_max_mb"),           QStringLiteral("last_auto_backup"),
        QStringLiteral("last_auto_backup_failed"), QStringLiteral("last_backup"),
        QStringLiteral("last_backup_failed"),
    };
    return keys;
}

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

QString BackupArchive::programVersion() {
    return QStringLiteral(TAVO_VERSION);
}

BackupManifest BackupArchive::write(AppDb &db, const QString &target, const Progress &progress,
                                    const Cancelled &cancelled) {
    const QString safety = QDir(db.dataDir).filePath(QStringLiteral("safety"));
    if (fileops::isProtected(target) && !fileops::isInside(target, safety))
        fail(BackupError::Failed,
             target + QStringLiteral(": ") + QString::fromLatin1(fileops::kProtectedReason));
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    auto temp = [&](const QString &suffix) {
        QTemporaryFile t(QDir(folder).filePath(QStringLiteral(".%1.%2.XXXXXX").arg(info.fileName(), suffix)));
        if (!t.open())
            fail(BackupError::Failed, target + QStringLiteral(": ") + t.errorString());
        t.setAutoRemove(false);
        return t.fileName();
    };
    // No purge step may take a receipt away while its row is in the snapshot: the progress window
    // below lets the event loop (and so the purge timer) run.
    const AppDb::PurgeHold hold(db);
    const QString snapshot = temp(QStringLiteral("db"));
    const QString zipPath = temp(QStringLiteral("zip"));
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
        const auto copyConn = sql::openSqlite(snapshot, sql::OpenMode::ReadOnly);
        sql::Conn &copy = *copyConn;
        sql::Stmt st(copy, "SELECT DISTINCT file_path FROM attachments ORDER BY file_path");
        QSet<QString> names;
        while (st.step()) {
            // Every receipt a row names goes in, under a name safe in any archive and file system
            // (see receiptEntryName); one that cannot be found is named in the manifest.
            const QString stored = text(st.col(0));
            const QString name = receiptEntryName(stored);
            if (names.contains(name))
                continue;
            const QString file = db.resolveAttachment(stored);
            if (file.isEmpty()) {
                ++m.missingReceipts;
                if (m.missingNames.size() < 100)
                    m.missingNames << storedName(stored);
                continue;
            }
            names.insert(name);
            items << Item{file, kAttachments + name, false};
        }
        // The bin's and undo's receipt files: every file the program keeps there.
        const QDir binned(db.deletedReceiptsDir());
        for (const QString &name : binned.entryList(QDir::Files, QDir::Name))
            if (safeReceiptName(name))
                items << Item{binned.filePath(name), kBinned + name, false};
    } catch (const sql::Error &e) {
        fail(BackupError::Failed, QString::fromUtf8(e.what()));
    }
    QStringList sources;
    for (const Item &item : items) {
        sources << item.source;
        m.entries << BackupManifest::Entry{item.name, 0, QString()};
    }
    FileHasher hasher(sources);

    // 3. The archive, beside the target.
    int error = 0;
    Zip zip;
    zip.handle = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip.handle)
        fail(BackupError::Failed, zipPath + QStringLiteral(": cannot create the archive"));
    auto zipFail = [&] {
        fail(BackupError::Failed,
             target + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(zip.handle)));
    };
    for (const Item &item : items) {
        zip_source_t *src = zip_source_file(zip.handle, QFile::encodeName(item.source).constData(), 0, -1);
        if (!src)
            zipFail();
        const zip_int64_t at =
            zip_file_add(zip.handle, item.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (at < 0) {
            zip_source_free(src);
            zipFail();
        }
        if (zip_set_file_compression(
                zip.handle, zip_uint64_t(at), item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                item.deflate ? 1 : 0) != 0) // the fastest level: a book's pages compress well at any
            zipFail();
    }
    ManifestSource manifest{&hasher, &m, {}, 0, false, {}};
    zip_error_init(&manifest.error);
    struct ErrorFini {
        zip_error_t *e;
        ~ErrorFini() { zip_error_fini(e); }
    } errorFini{&manifest.error};
    zip_source_t *src = zip_source_function(zip.handle, &ManifestSource::callback, &manifest);
    if (!src)
        zipFail();
    const zip_int64_t manifestAt = zip_file_add(zip.handle, kManifest, src, ZIP_FL_ENC_UTF_8);
    if (manifestAt < 0) {
        zip_source_free(src);
        zipFail();
    }
    if (zip_set_file_compression(zip.handle, zip_uint64_t(manifestAt), ZIP_CM_DEFLATE, 1) != 0)
        zipFail();
    struct State {
        const Progress *progress;
        const Cancelled *cancelled;
    } state{&progress, &cancelled};
    zip_register_progress_callback_with_state(
        zip.handle, 0.01,
        [](zip_t *, double done, void *ud) {
            auto *s = static_cast<State *>(ud);
            if (*s->progress)
                (*s->progress)(qint64(250 + done * 500), 1000);
        },
        nullptr, &state);
    zip_register_cancel_callback_with_state(
        zip.handle,
        [](zip_t *, void *ud) {
            return *static_cast<State *>(ud)->cancelled && (*static_cast<State *>(ud)->cancelled)() ? 1 : 0;
        },
        nullptr, &state);
    if (zip_close(zip.handle) != 0) {
        const bool stopped = cancelled && cancelled();
        const QString why = QString::fromUtf8(zip_strerror(zip.handle));
        hasher.results(); // a file the hasher could not read is the better reason
        fail(stopped ? BackupError::Cancelled : BackupError::Failed, target + QStringLiteral(": ") + why);
    }
    zip.handle = nullptr;

    // 4. Read back: every entry whole (the archive's CRC-32 of each is checked as it is read), and
    // each CRC-32 the one of the bytes the hasher read, so that the manifest's SHA-256 is of what
    // went in. Before the archive may replace anything.
    {
        const QList<FileHasher::Result> &hashed = hasher.results();
        ArchiveReader reader;
        reader.open(zipPath);
        for (qsizetype i = 0; i < m.entries.size(); ++i)
            if (reader.crcOf(m.entries[i].name) != hashed[i].crc)
                fail(BackupError::Failed,
                     m.entries[i].name + QStringLiteral(": changed while it was packed"));
        for (const auto &e : reader.manifest.entries)
            reader.extract(
                e, QString(),
                [&](qint64 done, qint64 total) {
                    if (progress && total > 0)
                        progress(750 + done * 250 / total, 1000);
                },
                cancelled, ArchiveReader::Check::Crc);
    }
    const QString failed = fileops::replaceWith(zipPath, target);
    if (!failed.isEmpty())
        fail(BackupError::Failed, target + QStringLiteral(": ") + failed);
    cleanup.paths.removeAll(zipPath);
    return m;
}

BackupManifest BackupArchive::inspect(const QString &path, const Progress &progress,
                                      const Cancelled &cancelled, const QString &workDir) {
    if (!QFileInfo(path).isFile())
        fail(BackupError::Failed, path + QStringLiteral(": the file does not exist"));
    if (isPlainDatabase(path)) {
        checkBook(path);
        BackupManifest m;
        m.plainDatabase = true;
        m.created = QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        try {
            countBook(path, m);
        } catch (const sql::Error &e) {
            fail(BackupError::Damaged, QString::fromUtf8(e.what()));
        }
        return m;
    }
    // The book is extracted to open it as the program would; the receipts are only checksummed.
    std::unique_ptr<QTemporaryDir> temp;
    QString folder;
    if (workDir.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        if (!temp->isValid())
            fail(BackupError::Failed, QStringLiteral("cannot create a temporary folder"));
        folder = temp->path();
    } else {
        folder = QDir(workDir).filePath(kCheck);
        removeTree(folder);
    }
    struct Remove {
        QString folder;
        bool own;
        ~Remove() {
            if (own)
                removeTree(folder);
        }
    } remove{folder, !workDir.isEmpty()};
    return extractArchive(path, folder, false, progress, cancelled).manifest;
}

BackupManifest BackupArchive::countsOf(const QString &dbPath) {
    BackupManifest m;
    try {
        countBook(dbPath, m);
    } catch (const sql::Error &e) {
        fail(BackupError::Failed, QString::fromUtf8(e.what()));
    }
    return m;
}

namespace {
bool sameBytes(const QString &a, const QString &b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

// A server's book: the staged receipts join this PC's folders for it (a name already there must
// hold the same bytes), then every row is replaced in one transaction; only then do the previous
// book's own files go (its receipts and its bin's), as a file book's go once the restored one has
// opened (the safety copy taken before a restore keeps them). Cut short before the commit, the
// book is as it was and the files moved in are named by no row of it (a start moves such
// receipts aside); after it, the previous book's files left are named by no row either.
void restoreIntoServer(AppDb &db, const QString &staging) {
    QList<std::pair<QString, QString>> movedIn;
    QStringList previousFiles; // the previous book's, that the restored one does not hold
    auto moveBack = [&] {
        for (const auto &[from, to] : movedIn)
            ::rename(QFile::encodeName(to).constData(), QFile::encodeName(from).constData());
    };
    try {
        for (const QString &folder : {kAttachments, kBinned}) {
            const QString from = QDir(staging).filePath(folder), to = QDir(db.dataDir).filePath(folder);
            if (!QDir().mkpath(to))
                fail(BackupError::Failed, to + QStringLiteral(": cannot create the folder"));
            const QStringList staged = QDir(from).entryList(QDir::Files | QDir::Hidden);
            for (const QString &name : QDir(to).entryList(QDir::Files | QDir::Hidden))
                if (!staged.contains(name))
                    previousFiles << QDir(to).filePath(name);
            for (const QString &name : staged) {
                const QString source = QDir(from).filePath(name), target = QDir(to).filePath(name);
                if (exists(target)) {
                    if (!sameBytes(source, target))
                        fail(BackupError::Failed, target + QStringLiteral(": another receipt of this name is there"));
                    continue;
                }
                step("server-receipt-in");
                move(source, target);
                movedIn.append({source, target});
                step("server-receipt-inned");
            }
        }
        step("server-load");
        db.loadServerBookFrom(QDir(staging).filePath(QString::fromLatin1(kDatabase)));
        step("server-loaded");
    } catch (const DbError &e) {
        moveBack();
        removeTree(staging);
        fail(BackupError::Failed, e.message());
    } catch (...) {
        moveBack();
        removeTree(staging);
        throw;
    }
    removeTree(staging);
    step("server-staging-removed");
    for (const QString &file : previousFiles)
        QFile::remove(file);
    step("server-previous-removed");
}
} // namespace

BackupManifest BackupArchive::restoreInto(AppDb &db, const QString &path, const Progress &progress,
                                          const Cancelled &cancelled, const RestoreOptions &options) {
    const InUse inUse(path);
    const QString data = db.dataDir;
    const QString staging = QDir(data).filePath(kStaging), previous = QDir(data).filePath(kPrevious);
    step("clean");
    removeTree(staging);
    removeTree(previous);
    removeTree(QDir(data).filePath(kDiscard));
    removeTree(QDir(data).filePath(kUndone));
    step("cleaned");
    // What stays of this machine: its settings and, unless the user chose the backup's, its password.
    QStringList keys = machineSettings();
    if (options.keepCurrentPassword)
        keys << QStringLiteral("pwd_hash");
    QHash<QString, std::optional<QString>> kept;
    try {
        for (const QString &key : keys)
            kept.insert(key, db.getConfig(key));
    } catch (const DbError &e) {
        fail(BackupError::Failed, e.message());
    }
    BackupManifest m;
    try {
        const QString book = QDir(staging).filePath(QString::fromLatin1(kDatabase));
        QHash<qint64, QString> rows;
        if (isPlainDatabase(path)) {
            // The copy is what gets checked (once) and counted: the file it came from may change.
            m.plainDatabase = true;
            m.created = QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            step("staging-create");
            if (!QDir().mkpath(staging))
                fail(BackupError::Failed, staging + QStringLiteral(": cannot create the folder"));
            step("staging-created");
            requireSpace(staging, QFileInfo(path).size());
            step("extract-book");
            if (!QFile::copy(path, book))
                fail(BackupError::Failed, staging + QStringLiteral(": cannot copy the book"));
            checkBook(book);
            countBook(book, m);
            step("extracted");
        } else {
            Extracted x = extractArchive(path, staging, true, progress, cancelled);
            m = x.manifest;
            rows = x.rows;
        }
        step("prepare-book");
        {
            const auto restoredConn = sql::openSqlite(book, sql::OpenMode::ReadWrite);
            sql::Conn &restored = *restoredConn;
            sql::Txn tx(restored);
            // Receipts are found in this data folder's attachments, and only there: a plain copy's
            // rows may name any path, which is never read.
            sql::Stmt sel(restored, "SELECT id, file_path FROM attachments");
            sql::Stmt upd(restored, "UPDATE attachments SET file_path=? WHERE id=?");
            while (sel.step()) {
                const qint64 id = sel.col(0).toInt64();
                const QString name = rows.contains(id) ? rows.value(id) : storedName(text(sel.col(1)));
                bind(upd, 1, QDir(db.attachDir).filePath(name));
                upd.bind(2, static_cast<qint64>(id));
                upd.exec();
                upd.reset();
            }
            sql::Stmt del(restored, "DELETE FROM app_config WHERE key=?");
            sql::Stmt put(restored, "INSERT INTO app_config(key, value) VALUES(?, ?)");
            for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
                bind(del, 1, it.key());
                del.exec();
                del.reset();
                if (it.value()) {
                    bind(put, 1, it.key());
                    bind(put, 2, *it.value());
                    put.exec();
                    put.reset();
                }
            }
            tx.commit();
        }
        step("prepared-book");
        if (cancelled && cancelled())
            fail(BackupError::Cancelled, QStringLiteral("cancelled"));
        // Everything extracted reaches the disk before READY says it may be used: one sync of the
        // file system instead of one per receipt.
        step("sync");
        {
            const int dir = ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY);
            const bool synced = dir >= 0 && ::syncfs(dir) == 0;
            if (dir >= 0)
                ::close(dir);
            if (!synced)
                fail(BackupError::Failed,
                     staging + QStringLiteral(": cannot flush the restored files to disk"));
        }
        step("ready");
        QFile ready(QDir(staging).filePath(kReady));
        if (!ready.open(QIODevice::WriteOnly) || ready.write(m.created.toUtf8()) < 0 || !ready.flush() ||
            ::fsync(ready.handle()) != 0)
            fail(BackupError::Failed, ready.fileName() + QStringLiteral(": ") + ready.errorString());
        ready.close();
        syncFolder(staging);
        step("readied");
    } catch (const sql::Error &e) {
        removeTree(staging);
        fail(BackupError::Damaged, QString::fromUtf8(e.what()));
    } catch (...) {
        removeTree(staging);
        throw;
    }
    if (db.onServer()) {
        restoreIntoServer(db, staging);
        return m;
    }
    // From here on the restore goes through, at the next open if not now; AppDb::init does the
    // swap and keeps the previous book until the restored one has opened.
    const QString root = QFileInfo(data).absolutePath();
    db.close();
    db.clearUndo(); // its changes were of the book that goes
    try {
        db.init(root);
    } catch (const DbError &e) {
        try {
            db.init(root); // whichever whole book is there
        } catch (const DbError &) {
        }
        fail(BackupError::Failed, e.message());
    }
    const AppDb::RestoreOutcome outcome = db.interruptedRestore;
    const QString why = db.restoreFailure;
    db.interruptedRestore = AppDb::RestoreOutcome::None;
    db.restoreFailure.clear();
    if (outcome == AppDb::RestoreOutcome::Undone)
        fail(BackupError::Damaged,
             QStringLiteral("the restored book did not open; the previous one is back: ") + why);
    return m;
}

BackupArchive::Stage BackupArchive::finishRestore(const QString &data) {
    const QString staging = QDir(data).filePath(kStaging), previous = QDir(data).filePath(kPrevious);
    const QString discard = QDir(data).filePath(kDiscard);
    // Leftovers of an inspection only take room; those of a restore say how it ended, though the
    // program was stopped before it could tell.
    removeTree(QDir(data).filePath(kCheck));
    if (exists(discard) || exists(QDir(data).filePath(kUndone))) {
        const bool undone = exists(QDir(data).filePath(kUndone));
        removeTree(discard);
        removeTree(QDir(data).filePath(kUndone));
        return undone ? Stage::Undone : Stage::Finished;
    }
    if (exists(QDir(previous).filePath(kUndo))) {
        undoRestore(data);
        return Stage::Undone;
    }
    if (exists(QDir(staging).filePath(kReady))) {
        // Each step is a rename and may have happened already: the old item goes aside before the
        // restored one takes its place, and the old book's journal goes with it.
        step("previous-create");
        if (!QDir().mkpath(previous))
            fail(BackupError::Failed, previous + QStringLiteral(": cannot create the folder"));
        step("previous-created");
        const QString journal = QDir(data).filePath(kJournal);
        const struct {
            QString item;
            const char *aside, *asided, *in, *inned;
        } swaps[] = {
            {QString::fromLatin1(kDatabase), "book-aside", "book-asided", "book-in", "book-inned"},
            {QStringLiteral("attachments"), "receipts-aside", "receipts-asided", "receipts-in", "receipts-inned"},
            {kBinned.chopped(1), "bin-aside", "bin-asided", "bin-in", "bin-inned"},
        };
        for (const auto &swap : swaps) {
            const QString &item = swap.item;
            const QString restored = QDir(staging).filePath(item), current = QDir(data).filePath(item);
            const QString aside = QDir(previous).filePath(item);
            if (!exists(restored))
                continue;
            const bool isBook = item == QLatin1String(kDatabase);
            // A bin that was never made is made empty, so that undoing the restore has one to
            // put back in place of the restored one.
            if (item == kBinned.chopped(1) && !exists(aside) && !exists(current) && !QDir().mkpath(current))
                fail(BackupError::Failed, current + QStringLiteral(": cannot create the folder"));
            if (exists(current)) {
                if (exists(aside))
                    fail(BackupError::Failed,
                         current + QStringLiteral(": both the current and the previous book are there"));
                if (isBook && exists(journal)) {
                    step("journal-aside");
                    move(journal, QDir(previous).filePath(kJournal));
                    step("journal-asided");
                }
                if (isBook && exists(QDir(data).filePath(kLog))) {
                    step("log-aside");
                    move(QDir(data).filePath(kLog), QDir(previous).filePath(kLog));
                    step("log-asided");
                }
                if (isBook)
                    QFile::remove(QDir(data).filePath(kLogIndex));
                step(swap.aside);
                move(current, aside);
                step(swap.asided);
            }
            step(swap.in);
            move(restored, current);
            syncFolder(data);
            step(swap.inned);
        }
        // One rename says the swap is done: the restored book is to be opened.
        step("opening");
        move(QDir(staging).filePath(kReady), QDir(previous).filePath(kOpening));
        syncFolder(previous);
        step("openinged");
    }
    if (exists(QDir(previous).filePath(kOpening))) {
        removeTree(staging);
        step("staging-removed");
        return Stage::Swapped;
    }
    Stage stage = Stage::Nothing;
    if (exists(staging)) {
        removeTree(staging); // cut short before READY: the old book never moved
        stage = Stage::Undone;
    }
    if (exists(previous)) {
        // Not reached by any sequence of the steps above; what it holds is moved aside, not lost.
        move(previous,
             QDir(data).filePath(kPrevious + QStringLiteral("-") +
                                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))));
    }
    return stage;
}

void BackupArchive::commitRestore(const QString &data) {
    const QString previous = QDir(data).filePath(kPrevious), discard = QDir(data).filePath(kDiscard);
    step("commit");
    move(previous, discard); // one rename: the restore is done
    syncFolder(data);
    step("committed");
    removeTree(discard);
}

void BackupArchive::undoRestore(const QString &data) {
    const QString previous = QDir(data).filePath(kPrevious), discard = QDir(data).filePath(kDiscard);
    if (exists(QDir(previous).filePath(kOpening))) {
        step("undo");
        move(QDir(previous).filePath(kOpening), QDir(previous).filePath(kUndo));
        step("undone-marked");
    }
    const QString book = QDir(data).filePath(QString::fromLatin1(kDatabase));
    const QString journal = QDir(data).filePath(kJournal);
    if (exists(QDir(previous).filePath(QString::fromLatin1(kDatabase)))) {
        step("undo-book");
        // The restored book's journal and log, from the attempt to open it.
        for (const QString &f : {journal, QDir(data).filePath(kLog), QDir(data).filePath(kLogIndex)})
            QFile::remove(f);
        QFile::remove(book);
        move(QDir(previous).filePath(QString::fromLatin1(kDatabase)), book);
        step("undo-booked");
    }
    if (exists(QDir(previous).filePath(kJournal))) {
        move(QDir(previous).filePath(kJournal), journal);
        step("undo-journaled");
    }
    if (exists(QDir(previous).filePath(kLog))) {
        move(QDir(previous).filePath(kLog), QDir(data).filePath(kLog));
        step("undo-logged");
    }
    const QString receipts = QDir(data).filePath(QStringLiteral("attachments"));
    if (exists(QDir(previous).filePath(QStringLiteral("attachments")))) {
        step("undo-receipts");
        removeTree(receipts);
        move(QDir(previous).filePath(QStringLiteral("attachments")), receipts);
        step("undo-receipted");
    }
    const QString binned = QDir(data).filePath(kBinned.chopped(1));
    if (exists(QDir(previous).filePath(kBinned.chopped(1)))) {
        step("undo-bin");
        removeTree(binned);
        move(QDir(previous).filePath(kBinned.chopped(1)), binned);
        step("undo-binned");
    }
    syncFolder(data);
    const QString undone = QDir(data).filePath(kUndone);
    move(previous, undone);
    step("undo-done");
    removeTree(undone);
}

namespace {
// The program's record of the safety copies it wrote, oldest first.
QStringList safetyIndex(const QString &folder) {
    QFile f(QDir(folder).filePath(QStringLiteral("index.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QString::fromUtf8(line.trimmed());
    return out;
}

void writeSafetyIndex(const QString &folder, const QStringList &names) {
    QSaveFile f(QDir(folder).filePath(QStringLiteral("index.txt")));
    if (!f.open(QIODevice::WriteOnly) || f.write(names.join(QLatin1Char('\n')).toUtf8() + '\n') < 0 ||
        !f.commit())
        fail(BackupError::Failed, f.fileName() + QStringLiteral(": ") + f.errorString());
}
} // namespace

QString BackupArchive::safetyCopy(AppDb &db, const QString &reason, int keep) {
    const QString folder = QDir(db.dataDir).filePath(QStringLiteral("safety"));
    if (!QDir().mkpath(folder))
        fail(BackupError::Failed, folder + QStringLiteral(": cannot create the folder"));
    QString tag = reason;
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("-"));
    // The clock names the file; it may have been set back, so a name already taken moves on.
    QDateTime when = QDateTime::currentDateTime();
    QString path;
    do {
        path = QDir(folder).filePath(
            QStringLiteral("%1_%2.zip").arg(when.toString(QStringLiteral("yyyyMMdd_HHmmsszzz")), tag));
        when = when.addMSecs(1);
    } while (exists(path));
    write(db, path);
    QStringList index = safetyIndex(folder);
    index.removeAll(QFileInfo(path).fileName());
    index << QFileInfo(path).fileName();
    writeSafetyIndex(folder, index);

    bool ok = false;
    const qint64 maxMb = db.getConfig(QStringLiteral("safety_max_mb")).value_or(QString()).toLongLong(&ok);
    const qint64 maxBytes = (ok && maxMb > 0 ? maxMb : 2048) * 1024 * 1024;
    const QList<SafetyCopy> all = safetyCopies(db.dataDir);
    // Newest first: once one does not fit, it and every older one go (the oldest go first).
    qint64 total = 0;
    int kept = 0;
    bool full = false;
    QStringList removed;
    for (const SafetyCopy &c : all) {
        const bool mustStay = c.path == QFileInfo(path).absoluteFilePath() || inUse(c.path);
        full = full || kept >= keep || total + c.size > maxBytes;
        if (mustStay || !full) {
            ++kept;
            total += c.size;
        } else if (QFile::remove(c.path)) {
            removed << QFileInfo(c.path).fileName();
        }
    }
    if (!removed.isEmpty()) {
        for (const QString &name : removed)
            index.removeAll(name);
        writeSafetyIndex(folder, index);
    }
    return path;
}

bool BackupArchive::autoBackupDue(AppDb &db, const QDateTime &now, When when) {
    const QString every = db.getConfig(QStringLiteral("auto_backup_every")).value_or(QString());
    if (every.isEmpty() || db.getConfig(QStringLiteral("auto_backup_dir")).value_or(QString()).isEmpty())
        return false;
    if (every == QLatin1String("close"))
        return when == When::Close;
    const QDateTime last =
        QDateTime::fromString(db.getConfig(QStringLiteral("last_auto_backup")).value_or(QString()),
                              QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!last.isValid())
        return true;
    const qint64 days = last.date().daysTo(now.date());
    // A clock set back makes the last one look written in the future: write one rather than none.
    return days < 0 || (every == QLatin1String("weekly") ? days >= 7 : days >= 1);
}

QString BackupArchive::autoBackup(AppDb &db, const QDateTime &now, const Progress &progress) {
    const QString folder = db.getConfig(QStringLiteral("auto_backup_dir")).value_or(QString());
    bool ok = false;
    const int keep = db.getConfig(QStringLiteral("auto_backup_keep")).value_or(QString()).toInt(&ok);
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Files the program wrote there itself, oldest first: the only ones it may replace or remove.
    QStringList ours = db.getConfig(QStringLiteral("auto_backup_files"))
                           .value_or(QString())
                           .split(u'\n', Qt::SkipEmptyParts);
    const QString base =
        QStringLiteral("accounting_backup_%1").arg(now.toString(QStringLiteral("yyyyMMdd_HHmm")));
    QString path = QDir(folder).filePath(base + QStringLiteral(".zip"));
    for (int n = 2; exists(path) && !ours.contains(QFileInfo(path).absoluteFilePath()); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1_%2.zip").arg(base).arg(n));
    path = QFileInfo(path).absoluteFilePath();
    try {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            fail(BackupError::Failed,
                 folder + QStringLiteral(": the folder is not there (a stick not plugged in?)"));
        write(db, path, progress);
    } catch (const BackupError &e) {
        db.setConfig(QStringLiteral("last_auto_backup_failed"),
                     stamp + QLatin1Char('|') + QString::fromUtf8(e.what()));
        throw;
    }
    ours.removeAll(path);
    ours << path;
    // The newest `keep` of ours in this folder stay; ours elsewhere (an earlier folder) are left
    // alone and forgotten once gone.
    const QString here = QFileInfo(folder).absoluteFilePath();
    int kept = 0;
    QStringList record;
    for (int i = int(ours.size()) - 1; i >= 0; --i) {
        const QFileInfo f(ours[i]);
        if (!f.exists())
            continue;
        if (f.absolutePath() == here && ++kept > (ok && keep > 0 ? keep : 5) && QFile::remove(ours[i]))
            continue;
        record.prepend(ours[i]);
    }
    db.setConfig(QStringLiteral("auto_backup_files"), record.join(QLatin1Char('\n')));
    db.setConfig(QStringLiteral("last_auto_backup"), stamp);
    db.setConfig(QStringLiteral("last_auto_backup_failed"), QString());
    return path;
}

QList<BackupArchive::SafetyCopy> BackupArchive::safetyCopies(const QString &dataFolder) {
    static const QRegularExpression name(QStringLiteral("^(\\d{8})_(\\d{6})\\d{0,3}_([A-Za-z0-9-]+)\\.zip$"));
    const QString folder = QDir(dataFolder).filePath(QStringLiteral("safety"));
    const QStringList index = safetyIndex(folder);
    // Newest first: the recorded ones in the order written, then any the record does not know
    // (written by an earlier version), by name.
    QList<std::pair<qint64, SafetyCopy>> found;
    const QDir dir(folder);
    for (const QFileInfo &f : dir.entryInfoList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name)) {
        const auto m = name.match(f.fileName());
        if (!m.hasMatch())
            continue;
        const QDateTime when =
            QDateTime::fromString(m.captured(1) + m.captured(2), QStringLiteral("yyyyMMddHHmmss"));
        const qint64 order = index.indexOf(f.fileName());
        found.append(
            {order, SafetyCopy{f.absoluteFilePath(), when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               m.captured(3), f.size()}});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second.path > b.second.path;
    });
    QList<SafetyCopy> out;
    for (const auto &f : found)
        out << f.second;
    return out;
}
