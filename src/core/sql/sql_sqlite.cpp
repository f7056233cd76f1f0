// The embedded engine: a book is one SQLite file. The only file of the program that talks to
// SQLite's own interface.
#include "sql.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace sql {

// The FTS5 text index (sql_sqlite_text.cpp).
std::unique_ptr<TextIndex> sqliteTextIndex(Conn &conn);

namespace {

Error::Kind kindOf(int extended) {
    if (extended == SQLITE_READONLY_ROLLBACK)
        return Error::Recovery;
    switch (extended & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error::LockTimeout;
    case SQLITE_CONSTRAINT:
        return Error::Constraint;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Error::Permission;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return Error::ConnectionLost;
    case SQLITE_INTERRUPT:
        return Error::Interrupted;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Error::Damaged;
    default:
        return Error::Other;
    }
}

[[noreturn]] void fail(sqlite3 *db, int rc) {
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw Error(kindOf(extended), extended, message ? message : "unknown error");
}

class SqliteArgs final : public Args {
public:
    explicit SqliteArgs(sqlite3_value **argv) : _argv(argv) {}
    qint64 toInt64(int i) const override { return sqlite3_value_int64(_argv[i]); }
    int toInt(int i) const override { return sqlite3_value_int(_argv[i]); }
    double toReal(int i) const override { return sqlite3_value_double(_argv[i]); }
    std::string_view text(int i) const override {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(_argv[i]));
        return p ? std::string_view(p, size_t(sqlite3_value_bytes(_argv[i]))) : std::string_view();
    }

private:
    sqlite3_value **_argv;
};

// Shared by the connection and whoever cancels its statements: the handle is gone once the
// connection closes.
class SqliteCanceller final : public Canceller {
public:
    explicit SqliteCanceller(sqlite3 *db) : _db(db) {}
    void cancel() override {
        const std::lock_guard lock(_mutex);
        if (_db)
            sqlite3_interrupt(_db);
    }
    void closing() {
        const std::lock_guard lock(_mutex);
        _db = nullptr;
    }

private:
    std::mutex _mutex;
    sqlite3 *_db;
};

class SqliteConn final : public Conn {
public:
    SqliteConn(const QString &path, OpenMode mode) : _path(path) {
        const int flags = mode == OpenMode::ReadOnly    ? SQLITE_OPEN_READONLY
                          : mode == OpenMode::ReadWrite ? SQLITE_OPEN_READWRITE
                                                        : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        const QByteArray name = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(name.constData(), &_db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const int extended = _db ? sqlite3_extended_errcode(_db) : rc;
            const std::string message = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
            sqlite3_close_v2(_db);
            _db = nullptr;
            throw Error(kindOf(extended), extended, message);
        }
        sqlite3_extended_result_codes(_db, 1);
        _canceller = std::make_shared<SqliteCanceller>(_db);
        setLockWait(0);
    }
    ~SqliteConn() override {
        _canceller->closing();
        sqlite3_close_v2(_db);
    }

    Engine engine() const override { return Engine::Sqlite; }

    void exec(std::string_view sql) override {
        const std::string text(sql);
        if (sqlite3_exec(_db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(_db, SQLITE_ERROR);
    }
    qint64 lastInsertId() override { return sqlite3_last_insert_rowid(_db); }

    // SQLite's own wait sleeps in growing steps (up to 100 ms), so that a read held up by another
    // connection's commit of 10 ms went on only after 18 ms or more: this one looks again every
    // millisecond.
    void setLockWait(int ms) override {
        _lockWait = ms;
        sqlite3_busy_handler(
            _db,
            [](void *limit, int tries) {
                if (tries >= *static_cast<int *>(limit))
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 1;
            },
            &_lockWait);
    }
    bool inTransaction() override { return !sqlite3_get_autocommit(_db); }
    std::optional<qint64> changeStamp() override {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(_db, "PRAGMA data_version", -1, &st, nullptr) != SQLITE_OK)
            fail(_db, SQLITE_ERROR);
        const int rc = sqlite3_step(st);
        const qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW)
            fail(_db, rc);
        return version;
    }
    std::unique_ptr<Conn> openReader() override {
        auto reader = std::make_unique<SqliteConn>(_path, OpenMode::ReadOnly);
        reader->setLockWait(_lockWait);
        return reader;
    }
    std::unique_ptr<Conn> openWriter() override {
        auto writer = std::make_unique<SqliteConn>(_path, OpenMode::ReadWrite);
        writer->setLockWait(_lockWait);
        return writer;
    }
    QString location() const override { return _path; }
    std::shared_ptr<Canceller> canceller() override { return _canceller; }
    void setProgress(std::function<bool()> progress) override {
        _progress = std::move(progress);
        if (_progress)
            sqlite3_progress_handler(
                _db, 1000, [](void *self) { return static_cast<SqliteConn *>(self)->_progress() ? 1 : 0; },
                this);
        else
            sqlite3_progress_handler(_db, 0, nullptr, nullptr);
    }
    qint64 totalChanges() override { return sqlite3_total_changes64(_db); }
    void watchWrites(std::function<void(std::string_view)> written) override {
        _written = std::move(written);
        if (_written)
            sqlite3_update_hook(
                _db,
                [](void *self, int, const char *, const char *table, sqlite3_int64) {
                    static_cast<SqliteConn *>(self)->_written(table ? std::string_view(table)
                                                                    : std::string_view());
                },
                this);
        else
            sqlite3_update_hook(_db, nullptr, nullptr);
    }
    void measureWork(std::function<void(qint64)> done) override {
        _measured = std::move(done);
        if (_measured)
            sqlite3_trace_v2(
                _db, SQLITE_TRACE_PROFILE,
                [](unsigned, void *self, void *stmt, void *) {
                    static_cast<SqliteConn *>(self)->_measured(
                        sqlite3_stmt_status(static_cast<sqlite3_stmt *>(stmt), SQLITE_STMTSTATUS_VM_STEP, 1));
                    return 0;
                },
                this);
        else
            sqlite3_trace_v2(_db, 0, nullptr, nullptr);
    }
    void defineAggregate(const char *name, int args, std::function<void(const Args &)> step) override {
        using Step = std::function<void(const Args &)>;
        if (!step) {
            if (sqlite3_create_function_v2(_db, name, args, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                           nullptr) != SQLITE_OK)
                fail(_db, SQLITE_ERROR);
            return;
        }
        auto *kept = new Step(std::move(step));
        const int rc = sqlite3_create_function_v2(
            _db, name, args, SQLITE_UTF8, kept, nullptr,
            [](sqlite3_context *ctx, int, sqlite3_value **argv) {
                const SqliteArgs a(argv);
                try {
                    (*static_cast<Step *>(sqlite3_user_data(ctx)))(a);
                } catch (const std::exception &e) {
                    sqlite3_result_error(ctx, e.what(), -1);
                }
            },
            [](sqlite3_context *ctx) { sqlite3_result_null(ctx); },
            [](void *p) { delete static_cast<Step *>(p); });
        if (rc != SQLITE_OK)
            fail(_db, rc); // SQLite has called the destructor of kept
    }
    void copyTo(const QString &target, const std::function<void(int, int)> &progress,
                int lockWaitMs) override {
        SqliteConn dest(target, OpenMode::Create);
        // The copy is a new file that is checked and synced before anyone keeps it: it needs no
        // journal and no sync of its own at every step.
        dest.exec("PRAGMA journal_mode = OFF");
        dest.exec("PRAGMA synchronous = OFF");
        sqlite3_backup *backup = sqlite3_backup_init(dest._db, "main", _db, "main");
        if (!backup)
            fail(dest._db, SQLITE_ERROR);
        struct Finish {
            sqlite3_backup *b;
            ~Finish() { sqlite3_backup_finish(b); }
        } finish{backup};
        // Another program holding the file makes a step answer BUSY: waited for a while, not for ever.
        QElapsedTimer blocked;
        for (;;) {
            const int rc = sqlite3_backup_step(backup, 4096);
            if (progress)
                progress(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup),
                         sqlite3_backup_pagecount(backup));
            if (rc == SQLITE_DONE)
                break;
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (!blocked.isValid())
                    blocked.start();
                if (blocked.elapsed() > lockWaitMs)
                    throw Error(Error::LockTimeout, rc,
                                "the database stayed locked by another program for " +
                                    std::to_string(lockWaitMs / 1000) + " s; try again when it is closed");
                QThread::msleep(20);
                continue;
            }
            if (rc != SQLITE_OK)
                fail(dest._db, rc);
            blocked.invalidate();
        }
    }

    void prepareFor(Role role) override {
        switch (role) {
        case Role::Window:
            // A page cache that holds a large transaction and the pages a large journal reads. No
            // memory mapping: every mapped page a query touches stays in the program's resident
            // memory (a million-movement book took it past 250 MB), while the cache is bounded
            // and the kernel keeps the file's pages anyway.
            exec("PRAGMA cache_size = -131072");
            useWriteAheadLog();
            // Its commits copy the log into the book only once it is large (256 MB): a safety net
            // only, so that an import's commit does not also pay for copying its pages (the
            // upkeep copies the log once nothing is left to tidy).
            exec("PRAGMA wal_autocheckpoint = 65536");
            break;
        case Role::Upkeep:
            exec("PRAGMA cache_size = -32768");
            // It checkpoints as it commits past 64 MB of log: a long purge keeps the log bounded,
            // and its steps do not each pay for copying a few pages into the book.
            useWriteAheadLog();
            exec("PRAGMA wal_autocheckpoint = 16384");
            // Its commits are purge steps and index merges, which the queue redoes if a power cut
            // takes the last of them: in the log they need not each wait for the disk (the log
            // stays whole; the window's commits are still synced one by one).
            if (queryText("PRAGMA journal_mode") == QLatin1String("wal"))
                exec("PRAGMA synchronous = NORMAL");
            break;
        case Role::Build:
            exec("PRAGMA cache_size = -131072"); // the sort of a million keys stays in memory
            break;
        case Role::Single:
            // The copied first page says "write-ahead log" like the live book's; a copy is one
            // file to keep, mail or restore, so it goes back to a rollback journal (which only
            // rewrites that page).
            exec("PRAGMA journal_mode = DELETE");
            break;
        }
    }
    int schemaVersion() override { return int(queryInt("PRAGMA user_version")); }
    void setSchemaVersion(int version) override { exec("PRAGMA user_version = " + std::to_string(version)); }
    int objectsPresent(std::initializer_list<std::string_view> names) override {
        std::string list;
        for (size_t k = 0; k < names.size(); ++k)
            list += k ? ",?" : "?";
        Stmt st(*this, "SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + list + ")");
        int i = 0;
        for (std::string_view name : names)
            st.bind(++i, std::string(name));
        st.step();
        return st.col(0).toInt();
    }
    qint64 tableCount() override {
        return queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
    }
    void checkpoint() override { exec("PRAGMA wal_checkpoint(PASSIVE)"); }
    QStringList integrityProblems(int limit) override {
        // quick_check reads every page and record; the full integrity_check would also verify
        // every index against its table, which takes far too long on a large book.
        Stmt st(*this, "PRAGMA quick_check");
        QStringList problems;
        while (st.step()) {
            const QString line = st.col(0).toText();
            if (line != QLatin1String("ok") && problems.size() < limit)
                problems << line;
        }
        return problems;
    }
    qint64 storedBytes(std::string_view prefix) override {
        Stmt st(*this, "SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE substr(name, 1, ?2) = ?1");
        st.bind(1, std::string(prefix));
        st.bind(2, int(prefix.size()));
        st.step();
        return st.col(0).toInt64();
    }
    TextIndex &textIndex() override {
        if (!_textIndex)
            _textIndex = sqliteTextIndex(*this);
        return *_textIndex;
    }
    // A new rowid is above the largest one, and AUTOINCREMENT's counter follows every insert.
    void idsFollowRows(std::string_view) override {}
    void copyRows(std::string_view table, const std::vector<std::string> &columns,
                  const std::function<bool(std::vector<Cell> &)> &next) override {
        std::string names, marks;
        for (size_t k = 0; k < columns.size(); ++k) {
            names += (k ? ", " : "") + columns[k];
            marks += (k ? ", ?" : "?") + std::to_string(k + 1);
        }
        Stmt put(*this, "INSERT INTO " + std::string(table) + "(" + names + ") VALUES(" + marks + ")");
        std::vector<Cell> row(columns.size());
        while (next(row)) {
            for (size_t k = 0; k < row.size(); ++k) {
                const Cell &c = row[k];
                const int i = int(k) + 1;
                switch (c.kind) {
                case Cell::Null: put.bindNull(i, Type::Text); break;
                case Cell::Int: put.bind(i, c.i); break;
                case Cell::Real: put.bind(i, c.r); break;
                case Cell::Text: put.bind(i, c.t); break;
                }
            }
            put.exec();
            put.reset();
        }
    }

protected:
    void *_prepare(std::string_view sql) override {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(_db, sql.data(), int(sql.size()), &st, nullptr) != SQLITE_OK)
            fail(_db, SQLITE_ERROR);
        if (!st)
            throw Error(Error::Other, SQLITE_MISUSE, "empty statement");
        return st;
    }
    void _finalize(void *stmt) override { sqlite3_finalize(static_cast<sqlite3_stmt *>(stmt)); }
    void _bindInt64(void *stmt, int i, qint64 v) override { check(sqlite3_bind_int64(st(stmt), i, v)); }
    void _bindReal(void *stmt, int i, double v) override { check(sqlite3_bind_double(st(stmt), i, v)); }
    void _bindText(void *stmt, int i, std::string_view v) override {
        check(sqlite3_bind_text64(st(stmt), i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void _bindNull(void *stmt, int i, Type) override { check(sqlite3_bind_null(st(stmt), i)); }
    bool _hasParameter(void *stmt, int i) override {
        return sqlite3_bind_parameter_index(st(stmt), ("?" + std::to_string(i)).c_str()) == i;
    }
    bool _step(void *stmt) override {
        const int rc = sqlite3_step(st(stmt));
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(_db, rc);
    }
    int _changes() override { return sqlite3_changes(_db); }
    void _reset(void *stmt) override { sqlite3_reset(st(stmt)); }
    int _columns(void *stmt) override { return sqlite3_column_count(st(stmt)); }
    bool _isNull(void *stmt, int i) override { return sqlite3_column_type(st(stmt), i) == SQLITE_NULL; }
    bool _isInteger(void *stmt, int i) override { return sqlite3_column_type(st(stmt), i) == SQLITE_INTEGER; }
    bool _isReal(void *stmt, int i) override { return sqlite3_column_type(st(stmt), i) == SQLITE_FLOAT; }
    qint64 _int64(void *stmt, int i) override { return sqlite3_column_int64(st(stmt), i); }
    double _real(void *stmt, int i) override { return sqlite3_column_double(st(stmt), i); }
    bool _bool(void *stmt, int i) override { return sqlite3_column_int64(st(stmt), i) != 0; }
    std::string_view _text(void *stmt, int i) override {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st(stmt), i));
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(st(stmt), i))) : std::string_view();
    }
    const char *_name(void *stmt, int i) override { return sqlite3_column_name(st(stmt), i); }
    void _begin(Txn::Mode mode) override {
        // A deferred read transaction keeps the snapshot its first read takes.
        exec(mode == Txn::Write ? "BEGIN IMMEDIATE" : mode == Txn::Schema ? "BEGIN EXCLUSIVE" : "BEGIN");
    }
    void _commit() override { exec("COMMIT"); }
    void _rollback() override {
        // Nothing to undo when the engine already rolled back (a failed COMMIT, a full disk).
        if (!sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    // Write-ahead mode: a commit appends to the -wal file, and readers never wait for a writer's
    // commit (in a rollback journal they wait while it writes the book). Every commit is synced:
    // a saved movement survives a power cut. The change needs the file to itself: it is made
    // before anything else opens the book, so another program holding it is not waited for (the
    // next start tries again), and meanwhile the book keeps its rollback journal between commits.
    // The log or journal is cut back to 4 MB after a large transaction.
    void useWriteAheadLog() {
        exec("PRAGMA synchronous = FULL");
        exec("PRAGMA journal_size_limit = 4194304");
        const int wait = _lockWait;
        QString mode;
        setLockWait(0);
        try {
            mode = queryText("PRAGMA journal_mode = WAL");
        } catch (const Error &e) {
            if (e.kind != Error::LockTimeout) {
                setLockWait(wait);
                throw;
            }
        }
        setLockWait(wait);
        if (mode != QLatin1String("wal"))
            exec("PRAGMA journal_mode = PERSIST");
    }
    static sqlite3_stmt *st(void *p) { return static_cast<sqlite3_stmt *>(p); }
    void check(int rc) {
        if (rc != SQLITE_OK)
            fail(_db, rc);
    }

    QString _path;
    sqlite3 *_db = nullptr;
    int _lockWait = 0;
    std::shared_ptr<SqliteCanceller> _canceller;
    std::function<bool()> _progress;
    std::function<void(std::string_view)> _written;
    std::function<void(qint64)> _measured;
    std::unique_ptr<TextIndex> _textIndex;
};

} // namespace

std::unique_ptr<Conn> openSqlite(const QString &path, OpenMode mode) {
    return std::make_unique<SqliteConn>(path, mode);
}

} // namespace sql
