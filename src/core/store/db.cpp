#include "db.h"
#include "backup_archive.h"
#include "db_internal.h"
#include "file_ops.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <cstring>
#include <sodium.h>
#include <thread>

using namespace dbi;

namespace {
// Step 1 of the schema: the book's tables as the first version made them.
const char *const kSchema[] = {
    "CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, code TEXT DEFAULT '', "
    "sort_order INTEGER DEFAULT 0, active INTEGER DEFAULT 1)",
    "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL, "
    "currency TEXT NOT NULL, category TEXT NOT NULL, name TEXT NOT NULL, sort_order INTEGER DEFAULT 0)",
    "CREATE TABLE account_years (account_id INTEGER NOT NULL, year INTEGER NOT NULL, "
    "opening_balance REAL DEFAULT 0, opening_note TEXT DEFAULT '', PRIMARY KEY(account_id, year))",
    "CREATE TABLE transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, "
    "year INTEGER NOT NULL, txn_date TEXT NOT NULL, voucher_no TEXT DEFAULT '', description TEXT DEFAULT '', "
    "income REAL DEFAULT 0, expense REAL DEFAULT 0, created_at TEXT DEFAULT '')",
    "CREATE TABLE app_config (key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE attachments (id INTEGER PRIMARY KEY AUTOINCREMENT, txn_id INTEGER NOT NULL, "
    "file_path TEXT NOT NULL, file_name TEXT DEFAULT '', kind TEXT DEFAULT '', created_at TEXT DEFAULT '')",
    "CREATE INDEX idx_txn ON transactions(account_id, year, txn_date)",
    "CREATE INDEX idx_att ON attachments(txn_id)",
};

// Extra indexes; they are created on every open, so older files get them too. idx_txn_cover lets
// the balance queries sum an account's range from the index alone, in the same order as idx_txn
// (date, then id); idx_txn_y finds the distinct years without a scan; idx_txn_vno finds whether a
// voucher number is taken and gives the checks every voucher in order. The amounts table and the
// text index for the search (db_search.cpp) come with them.
const char *const kSpeedIndexes[] = {
    "DROP INDEX IF EXISTS idx_txn_year",
    // clang-format off
    "CREATE INDEX IF NOT EXISTS idx_txn_cover ON transactions(account_id, year, txn_date, id, income, expense)",
    // clang-format on
    "CREATE INDEX IF NOT EXISTS idx_txn_y ON transactions(year)",
    "DROP INDEX IF EXISTS idx_txn_voucher",
    "CREATE INDEX IF NOT EXISTS idx_txn_vno ON transactions(voucher_no, account_id, year)",
    // Earlier books found amounts through these; txn_amounts does it now.
    "DROP INDEX IF EXISTS idx_txn_income",
    "DROP INDEX IF EXISTS idx_txn_expense",
};

// The movements' amounts, by account: what a search for an amount seeks (in each account). A table
// kept by triggers rather than an index on the movements, so that deleting an account in steps
// takes its amounts away in their own order, a few pages per step; an index on the amounts can
// only lose its entries with the movements, in date order, one scattered page per movement.
// Income and expense of a movement are one row each (zero is not an amount anyone looks for).
const char *const kAmountObjects[] = {
    "CREATE TABLE txn_amounts (account_id INTEGER NOT NULL, amount REAL NOT NULL, id INTEGER NOT NULL, "
    "year INTEGER NOT NULL, PRIMARY KEY(account_id, amount, id)) WITHOUT ROWID",
    "INSERT OR IGNORE INTO txn_amounts(account_id, amount, id, year) "
    "SELECT account_id, income, id, year FROM transactions WHERE income<>0 "
    "UNION ALL SELECT account_id, expense, id, year FROM transactions WHERE expense<>0",
    "CREATE TRIGGER txn_amounts_ai AFTER INSERT ON transactions BEGIN "
    "INSERT OR IGNORE INTO txn_amounts(account_id, amount, id, year) SELECT new.account_id, new.income, "
    "new.id, new.year "
    "WHERE new.income<>0; "
    "INSERT OR IGNORE INTO txn_amounts(account_id, amount, id, year) SELECT new.account_id, new.expense, "
    "new.id, new.year "
    "WHERE new.expense<>0; END",
    "CREATE TRIGGER txn_amounts_ad AFTER DELETE ON transactions BEGIN "
    "DELETE FROM txn_amounts WHERE account_id=old.account_id AND amount IN (old.income, old.expense) AND "
    "id=old.id; END",
    "CREATE TRIGGER txn_amounts_au AFTER UPDATE OF account_id, year, income, expense ON transactions BEGIN "
    "DELETE FROM txn_amounts WHERE account_id=old.account_id AND amount IN (old.income, old.expense) AND "
    "id=old.id; "
    "INSERT OR IGNORE INTO txn_amounts(account_id, amount, id, year) SELECT new.account_id, new.income, "
    "new.id, new.year "
    "WHERE new.income<>0; "
    "INSERT OR IGNORE INTO txn_amounts(account_id, amount, id, year) SELECT new.account_id, new.expense, "
    "new.id, new.year "
    "WHERE new.expense<>0; END",
};

constexpr int kAmountInsertTrigger = 2;
} // namespace

bool dbi::suspendAmountInserts(sql::Conn &db) {
    if (lacksAmountTable(db))
        return false;
    db.exec(db.engine() == sql::Engine::Postgres ? "ALTER TABLE transactions DISABLE TRIGGER txn_amounts_ai"
                                                 : "DROP TRIGGER txn_amounts_ai");
    return true;
}

void dbi::addAmountsAfter(sql::Conn &db, qint64 afterId) {
    sql::Stmt fill(
        db, "INSERT INTO txn_amounts(account_id, amount, id, year) "
            "SELECT account_id, income, id, year FROM transactions WHERE id>?1 AND income<>0 "
            "UNION ALL SELECT account_id, expense, id, year FROM transactions WHERE id>?1 AND expense<>0 "
            "ON CONFLICT DO NOTHING");
    bind(fill, 1, afterId);
    fill.exec();
    // The insert trigger, as it was.
    db.exec(db.engine() == sql::Engine::Postgres ? "ALTER TABLE transactions ENABLE TRIGGER txn_amounts_ai"
                                                 : kAmountObjects[kAmountInsertTrigger]);
}

bool dbi::lacksAmountTable(sql::Conn &db) {
    return db.objectsPresent({"txn_amounts", "txn_amounts_ai", "txn_amounts_ad", "txn_amounts_au"}) != 4;
}

namespace {
// A half-made table from a damaged file goes first; it is made from the movements.
void createAmountTable(sql::Conn &db) {
    for (const char *sql : {"DROP TRIGGER IF EXISTS txn_amounts_ai", "DROP TRIGGER IF EXISTS txn_amounts_ad",
                            "DROP TRIGGER IF EXISTS txn_amounts_au", "DROP TABLE IF EXISTS txn_amounts"})
        db.exec(sql);
    for (const char *sql : kAmountObjects)
        db.exec(sql);
}

// Only a file that lacks them is written to, so that opening healthy books changes nothing.
bool lacksSpeedIndexes(sql::Conn &db) {
    return db.objectsPresent({"idx_txn_cover", "idx_txn_y", "idx_txn_vno"}) != 3 ||
           db.objectsPresent({"idx_txn_year", "idx_txn_voucher", "idx_txn_income", "idx_txn_expense"}) > 0 ||
           lacksAmountTable(db) || db.textIndex().missing();
}

// In one transaction: all of them or none. It takes the write lock first, so that another
// connection's lock is waited for (a read lock cannot wait to become a write lock).
// cancelled, when given, is asked between the statements (and by the progress handler within them).
// progress gets (done, total) in movements: each index reads them all once, the text index too.
void createSpeedIndexes(sql::Conn &db, const std::function<bool()> &cancelled = {},
                        const std::function<void(qint64, qint64)> &progress = {}) {
    sql::Txn tx(db, sql::Txn::Write);
    const int steps = int(std::size(kSpeedIndexes)) + 1;
    // The text index takes about as long as all the others together.
    const qint64 total = 2 * steps;
    for (int i = 0; i < steps; ++i) {
        if (cancelled && cancelled())
            throw sql::Error(sql::Error::Interrupted, 0, "interrupted");
        if (progress)
            progress(i, total);
        if (i < steps - 1)
            db.exec(kSpeedIndexes[i]);
        else if (lacksAmountTable(db))
            createAmountTable(db);
    }
    if (db.textIndex().missing())
        db.textIndex().build(cancelled, [&](qint64 done, qint64 all) {
            if (progress)
                progress(steps + (all > 0 ? done * steps / all : steps), total);
        });
    tx.commit();
}

bool isLegacyDigest(const QString &v) {
    if (v.size() != 64)
        return false;
    for (QChar c : v)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

std::string fileError(const char *op, const QString &path, const QString &reason) {
    return std::string(op) + ": " + path.toStdString() + ": " + reason.toStdString();
}

// A book has the tables and columns the program reads at its version; a file of version 0 is only
// taken as a new book while it has no table at all (one rebuilt from a dump lost its version).
void checkTables(sql::Conn &db, const QString &dbPath, int version) {
    const qint64 tables = db.tableCount();
    if (version == 0) {
        if (tables > 0)
            throw DbError(
                fileError("init", dbPath,
                          QStringLiteral("not a book of this program: tables without a schema version")));
        return;
    }
    try {
        for (const char *sql :
             {"SELECT id, name, code, sort_order, active FROM companies LIMIT 0",
              "SELECT id, company_id, currency, category, name, sort_order FROM accounts LIMIT 0",
              "SELECT account_id, year, opening_balance, opening_note FROM account_years LIMIT 0",
              "SELECT id, account_id, year, txn_date, voucher_no, description, income, expense, "
              "created_at FROM transactions LIMIT 0",
              "SELECT key, value FROM app_config LIMIT 0",
              "SELECT id, txn_id, file_path, file_name, kind, created_at FROM attachments LIMIT 0"})
            sql::Stmt check(db, sql);
        if (version >= 2)
            for (const char *sql :
                 {"SELECT row_version FROM companies LIMIT 0", "SELECT row_version FROM accounts LIMIT 0",
                  "SELECT row_version FROM account_years LIMIT 0",
                  "SELECT row_version FROM transactions LIMIT 0",
                  "SELECT kind, item, through_id FROM purge_queue LIMIT 0"})
                sql::Stmt check(db, sql);
        if (version >= 3)
            sql::Stmt check(db, "SELECT id, out_txn_id, in_txn_id, from_account_id, to_account_id, year, txn_date, "
                                "amount_out, amount_in, row_version FROM transfers LIMIT 0");
    } catch (const sql::Error &e) {
        if (e.kind == sql::Error::Other)
            throw DbError(
                fileError("init", dbPath,
                          QStringLiteral("not a book of this program: ") + QString::fromUtf8(e.what())));
        throw;
    }
}

quint32 be32(const uchar *p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

} // namespace

void AppDb::checkJournal(const QString &dbPath) {
    QFile journal(dbPath + QStringLiteral("-journal"));
    if (!journal.exists() || journal.size() == 0)
        return;
    auto refuse = [&](const QString &why) { throw DbError(fileError("init", journal.fileName(), why)); };
    auto mismatch = [&](const QString &detail) {
        refuse(
            QStringLiteral("the journal left beside %1 does not belong to it (%2); neither file was changed")
                .arg(dbPath, detail));
    };
    if (!journal.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("cannot read the journal left beside the database"));
    const QByteArray header = journal.read(28);
    static const uchar magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    if (header.size() < 28 || memcmp(header.constData(), magic, 8) != 0)
        return; // not a hot journal (zeroed or truncated header): SQLite ignores it
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const quint32 initialPages = be32(h + 16), sector = be32(h + 20), pageSize = be32(h + 24);
    QFile db(dbPath);
    if (!db.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("cannot read the database to check its journal"));
    const QByteArray dbHeader = db.read(100);
    const quint32 dbPage =
        dbHeader.size() >= 18 ? (quint32(uchar(dbHeader[16])) << 8 | uchar(dbHeader[17])) : 0;
    if (sector < 512 || sector > 65536 || pageSize < 512 || pageSize > 65536 ||
        (dbPage && (dbPage == 1 ? 65536u : dbPage) != pageSize))
        mismatch(QStringLiteral("page size"));
    // The journal remembers how long the file was when the interrupted transaction began; a book
    // shorter than that is another file (an older copy put in its place).
    if (quint64(db.size()) < quint64(initialPages) * pageSize)
        mismatch(QStringLiteral("the book has %1 pages, the journal expects at least %2")
                     .arg(db.size() / pageSize)
                     .arg(initialPages));
    const quint32 dbCounter =
        dbHeader.size() >= 28 ? be32(reinterpret_cast<const uchar *>(dbHeader.constData()) + 24) : 0;
    // Page records follow the header sector: page number, the page's original content, checksum.
    // Page 1 is in the journal whenever the interrupted transaction reached it (always by its
    // commit); when it is, it must be our page 1, and its change counter must be the book's or
    // one less (the commit had written page 1 to the book before the crash).
    journal.seek(sector);
    for (;;) {
        const QByteArray number = journal.read(4);
        const QByteArray page = journal.read(pageSize);
        journal.read(4);
        if (number.size() < 4 || page.size() < int(pageSize))
            return;
        if (be32(reinterpret_cast<const uchar *>(number.constData())) != 1)
            continue;
        // Page 1 holds the schema's table: on a leaf page the statements themselves; once the
        // schema outgrows one page it is an interior page that only points at others.
        const bool leaf = page.size() > 100 && uchar(page[100]) == 0x0d;
        if (!page.startsWith("SQLite format 3") || (leaf && (!page.contains("CREATE TABLE companies") ||
                                                             !page.contains("CREATE TABLE transactions"))))
            mismatch(QStringLiteral("its first page is not of these books"));
        const quint32 saved = be32(reinterpret_cast<const uchar *>(page.constData()) + 24);
        if (dbCounter != saved && dbCounter != saved + 1)
            mismatch(
                QStringLiteral("change counter %1 in the book, %2 in the journal").arg(dbCounter).arg(saved));
        return;
    }
}
// The background steps' side of the store: their own connection to the book, and what keeps
// them, the holds and close() from crossing.
struct AppDb::Housekeeping {
    std::mutex stepping;
    std::atomic<int> holds{0};
    // The book the steps work on while the store has it open (set under `stepping`).
    QString dataDir, attachDir, dbPath;
    // A server's book: where it is and the password it was opened with (kept in memory only).
    QString conninfo, password;
    bool open = false;
    std::unique_ptr<AppDb> companion;
};

AppDb::AppDb() : _house(std::make_shared<Housekeeping>()) {
    if (sodium_init() < 0)
        throw DbError("init: libsodium could not be initialised");
}

AppDb::~AppDb() {
    {
        const std::lock_guard lock(_house->stepping);
        _house->open = false;
        _house->companion.reset();
    }
    if (!dataDir.isEmpty())
        fileops::unprotectFolder(dataDir);
}


AppDb::PurgeHold::PurgeHold(AppDb &db) : _house(db._house) {
    ++_house->holds;
    const std::lock_guard waitForStep(_house->stepping);
}

AppDb::PurgeHold::~PurgeHold() {
    --_house->holds;
}

bool AppDb::_held() const {
    return _house->holds > 0;
}

bool AppDb::backgroundStep(int budgetMs) {
    Housekeeping &h = *_house;
    if (h.holds > 0)
        return true;
    const std::lock_guard lock(h.stepping);
    if (h.holds > 0)
        return true;
    if (!h.open)
        return false;
    if (!h.companion) {
        auto companion = std::make_unique<AppDb>();
        companion->dataDir = h.dataDir;
        companion->attachDir = h.attachDir;
        companion->dbPath = h.dbPath;
        companion->_openCompanion(h.dbPath, h.conninfo, h.password);
        h.companion = std::move(companion);
    }
    AppDb &c = *h.companion;
    if (c.purgeStep(200, budgetMs) || c.tidyStep(64, budgetMs))
        return true;
    // Nothing left to tidy: the user's last writes go from the log into the book itself, so that
    // the book file alone holds them (a copy of it taken by hand, a power cut during a later
    // write) and the log starts again from its beginning. Readers and writers never wait for it.
    guarded(c, "backgroundStep", [&] { c.raw().checkpoint(); });
    return false;
}

void AppDb::_openCompanion(const QString &path, const QString &conninfo, const QString &password) {
    guarded(*this, "backgroundStep", [&] {
        auto db = conninfo.isEmpty() ? sql::openSqlite(path, sql::OpenMode::ReadWrite)
                                     : sql::openPostgres(conninfo, password);
        db->setLockWait(kBusyTimeoutMs);
        db->prepareFor(sql::Conn::Role::Upkeep);
        _db = std::move(db);
    });
    // A step waits for the window's writes (a save, an import) instead of being rolled back.
    _stepWaitMs = 2000;
}

AppDb &AppDb::instance() {
    static AppDb db;
    return db;
}

QString AppDb::appSupportDir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

sql::Conn &AppDb::raw() {
    if (!_db)
        throw DbError("AppDb used before init");
    return *_db;
}

void AppDb::close() {
    {
        const std::lock_guard lock(_house->stepping);
        _house->open = false;
        _house->companion.reset();
    }
    _db.reset();
    _movementCounts.clear(); // stamped by the connection just closed
    _pendingChanges.clear(); // undo goes on with the same book when it opens again (clearUndo)
}

QString AppDb::safetyDir() const {
    return QDir(dataDir).filePath(QStringLiteral("safety"));
}

QString AppDb::_now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

int AppDb::probe(const QString &dbPath) {
    const QFileInfo info(dbPath);
    if (!info.exists() || info.size() == 0)
        return 0;
    checkJournal(dbPath);
    // Without the right to write, so that a foreign or newer file stays untouched.
    int version = 0;
    try {
        const auto probe = sql::openSqlite(dbPath, sql::OpenMode::ReadOnly);
        version = probe->schemaVersion();
        if (version >= 0 && version <= kSchemaVersion)
            checkTables(*probe, dbPath, version);
    } catch (const sql::Error &e) {
        // A journal of ours from an interrupted command: the read-write open plays it back (and
        // looks again).
        if (e.kind != sql::Error::Recovery)
            throw DbError(fileError("init", dbPath, QString::fromUtf8(e.what())));
    }
    if (version < 0 || version > kSchemaVersion)
        throw DbError(
            fileError("init", dbPath,
                      QStringLiteral("unsupported database version %1 (this program reads up to %2)")
                          .arg(version)
                          .arg(kSchemaVersion)));
    return version;
}

void AppDb::init(const QString &appSupport) {
    const QString root = appSupport.isEmpty() ? appSupportDir() : appSupport;
    dataDir = QDir(root).filePath(QStringLiteral("tavo_accounting_la"));
    attachDir = QDir(dataDir).filePath(QStringLiteral("attachments"));
    dbPath = QDir(dataDir).filePath(QStringLiteral("accounting.db"));
    interruptedRestore = RestoreOutcome::None;
    restoreFailure.clear();
    if (!QDir().mkpath(dataDir))
        throw DbError(fileError("init", dataDir, QStringLiteral("cannot create the data folder")));
    fileops::protectFolder(dataDir);
    // A restore cut short is finished or undone before anything else is created in the folder.
    BackupArchive::Stage stage = BackupArchive::Stage::Nothing;
    auto restoreStep = [&](auto &&f) {
        try {
            f();
        } catch (const BackupError &e) {
            throw DbError(fileError("init", dataDir, QString::fromUtf8(e.what())));
        }
    };
    restoreStep([&] { stage = BackupArchive::finishRestore(dataDir); });
    auto openBook = [&] {
        if (!QDir().mkpath(attachDir))
            throw DbError(
                fileError("init", attachDir, QStringLiteral("cannot create the attachments folder")));
        _open();
    };
    if (stage != BackupArchive::Stage::Swapped) {
        if (stage != BackupArchive::Stage::Nothing)
            interruptedRestore =
                stage == BackupArchive::Stage::Undone ? RestoreOutcome::Undone : RestoreOutcome::Finished;
        openBook();
        return;
    }
    // The restored book is in place and the previous one kept aside: it goes only once the
    // restored one has opened; if that fails, the previous one comes back.
    try {
        openBook();
    } catch (const DbError &e) {
        _db.reset();
        restoreFailure = e.message();
        restoreStep([&] { BackupArchive::undoRestore(dataDir); });
        interruptedRestore = RestoreOutcome::Undone;
        openBook();
        return;
    }
    interruptedRestore = RestoreOutcome::Finished;
    try {
        BackupArchive::commitRestore(dataDir);
    } catch (const BackupError &e) {
        // The restored book is open and whole; the previous one is removed at the next start.
        qWarning("restore: previous book not removed yet: %s", e.what());
    }
}

void AppDb::_open() {
    probe(dbPath);
    guarded(*this, "init", [&] {
        auto db = sql::openSqlite(dbPath, sql::OpenMode::Create);
        db->setLockWait(kBusyTimeoutMs);
        db->watchWrites([this](std::string_view table) { _onWrite(table); });
        db->prepareFor(sql::Conn::Role::Window);
        const int version = db->schemaVersion();
        if (version < 0 || version > kSchemaVersion)
            throw DbError(
                fileError("init", dbPath, QStringLiteral("unsupported database version %1").arg(version)));
        checkTables(*db, dbPath, version); // again, after a journal of ours was played back
        _db = std::move(db);
        if (version > 0 && version < kSchemaVersion && beforeUpgrade)
            beforeUpgrade(*this, version);
        if (version < kSchemaVersion) {
            // All steps in one transaction, the version set last: a book whose upgrade is cut
            // short stays whole at its old version.
            sql::Txn tx(*_db, sql::Txn::Schema);
            _upgrade(version);
            tx.commit();
        }
        if (!deferSpeedIndexes && lacksSpeedIndexes(*_db))
            createSpeedIndexes(*_db);
        _db->textIndex().upgrade();
        _db->textIndex().holdUpkeep();
    });
    _opened({}, {});
}

void AppDb::_dropCompanion() {
    const std::lock_guard lock(_house->stepping);
    _house->companion.reset();
}

void AppDb::_opened(const QString &conninfo, const QString &password) {
    const std::lock_guard lock(_house->stepping);
    _house->dataDir = dataDir;
    _house->attachDir = attachDir;
    _house->dbPath = dbPath;
    _house->conninfo = conninfo;
    _house->password = password;
    _house->open = true;
}

bool AppDb::speedIndexesMissing() {
    return guarded(*this, "speedIndexesMissing", [&] { return lacksSpeedIndexes(raw()); });
}

void AppDb::buildSpeedIndexes(std::unique_ptr<sql::Conn> writer, const std::function<bool()> &cancelled,
                              const std::function<void(qint64, qint64)> &progress) {
    try {
        writer->prepareFor(sql::Conn::Role::Build);
        if (cancelled)
            writer->setProgress(cancelled);
        createSpeedIndexes(*writer, cancelled, progress);
    } catch (const sql::Error &e) {
        throw DbError(fileError("buildSpeedIndexes", writer->location(), QString::fromUtf8(e.what())));
    }
}

std::unique_ptr<sql::Conn> AppDb::openReader() {
    return guarded(*this, "openReader", [&] { return raw().openReader(); });
}

std::unique_ptr<sql::Conn> AppDb::openWriter() {
    return guarded(*this, "openWriter", [&] { return raw().openWriter(); });
}

void AppDb::_upgrade(int from) {
    for (int step = from + 1; step <= kSchemaVersion; ++step) {
        switch (step) {
        case 1: {
            for (const char *sql : kSchema)
                _db->exec(sql);
            sql::Stmt st(*_db, "INSERT INTO app_config(key, value) VALUES('current_year', ?)");
            bind(st, 1, QString::number(QDate::currentDate().year()));
            st.exec();
            break;
        }
        case 2: {
            // The rows a second person could change carry their version; the purge queue gets a
            // table of its own, a row per account or year, in place of two lists in the settings.
            for (const char *table : {"companies", "accounts", "account_years", "transactions"})
                _db->exec(std::string("ALTER TABLE ") + table +
                          " ADD COLUMN row_version INTEGER NOT NULL DEFAULT 0");
            _db->exec("CREATE TABLE purge_queue (kind TEXT NOT NULL, item INTEGER NOT NULL, "
                      "through_id INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(kind, item))");
            const auto stored = [&](const char *key) {
                sql::Stmt st(*_db, "SELECT value FROM app_config WHERE key=?");
                bind(st, 1, key);
                return st.step() ? text(st.col(0)) : QString();
            };
            _setQueue(PurgeQueue::fromSettings(stored("purge_accounts"), stored("purge_years")));
            _db->exec("DELETE FROM app_config WHERE key IN ('purge_accounts', 'purge_years')");
            break;
        }
        case 3:
            // Transfers between own accounts: a row links the two legs (the expense leg out, the
            // income leg in) and keeps what the figures read without the legs (the accounts, the
            // date, both amounts); the checks compare it with the legs.
            _db->exec("CREATE TABLE transfers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "out_txn_id INTEGER NOT NULL UNIQUE, in_txn_id INTEGER NOT NULL UNIQUE, "
                      "from_account_id INTEGER NOT NULL, to_account_id INTEGER NOT NULL, "
                      "year INTEGER NOT NULL, txn_date TEXT NOT NULL, amount_out REAL NOT NULL, "
                      "amount_in REAL NOT NULL, row_version INTEGER NOT NULL DEFAULT 0)");
            _db->exec("CREATE INDEX idx_transfers_from ON transfers(from_account_id, year)");
            _db->exec("CREATE INDEX idx_transfers_to ON transfers(to_account_id, year)");
            _db->exec("CREATE INDEX idx_transfers_date ON transfers(year, txn_date)");
            break;
        case 4:
            // Exchange rates: kip per unit of a currency from a day on; the unique pair is also
            // the index every look-up of a day's rate seeks.
            _db->exec("CREATE TABLE exchange_rates (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "rate_date TEXT NOT NULL, currency TEXT NOT NULL, kip_per_unit REAL NOT NULL, "
                      "source TEXT NOT NULL DEFAULT '', row_version INTEGER NOT NULL DEFAULT 0, "
                      "UNIQUE(currency, rate_date))");
            break;
        case 5:
            // The change history: appended to in each change's own transaction, never edited;
            // only clearing a year or deleting an account takes its rows with it.
            _db->exec("CREATE TABLE change_history (id INTEGER PRIMARY KEY AUTOINCREMENT, made_at TEXT NOT NULL, "
                      "kind TEXT NOT NULL, item TEXT NOT NULL, item_id INTEGER NOT NULL, "
                      "account_id INTEGER NOT NULL, year INTEGER NOT NULL, before_json TEXT NOT NULL DEFAULT '', "
                      "after_json TEXT NOT NULL DEFAULT '')");
            _db->exec("CREATE INDEX idx_history_item ON change_history(item_id, id)");
            _db->exec("CREATE INDEX idx_history_account ON change_history(account_id, year, id)");
            break;
        }
    }
    _db->setSchemaVersion(kSchemaVersion);
}

void AppDb::quickCheck() {
    quickCheckFile(dbPath);
}

void AppDb::quickCheckFile(const QString &dbPath) {
    QuickCheck check(dbPath);
    const QuickCheck::Result r = check.run();
    if (r.outcome != QuickCheck::Ok)
        throw DbError(fileError("quick_check", dbPath, r.detail));
}

QuickCheck::QuickCheck(QString path, std::unique_ptr<sql::Conn> reader)
    : _path(std::move(path)), _reader(std::move(reader)) {}

QuickCheck::~QuickCheck() = default;

QuickCheck::Result QuickCheck::run() {
    try {
        // No memory mapping here: an I/O error on a mapped page of a failing disk is a SIGBUS, not
        // an error code, and this reads every page.
        std::unique_ptr<sql::Conn> db = std::move(_reader);
        if (!db) {
            db = sql::openSqlite(_path, sql::OpenMode::ReadOnly);
            db->setLockWait(dbi::kBusyTimeoutMs);
        }
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_cancelled)
                return {Cancelled, QStringLiteral("cancelled")};
            _canceller = db->canceller();
        }
        struct Release {
            QuickCheck *self;
            ~Release() {
                std::lock_guard<std::mutex> lock(self->_mutex);
                self->_canceller.reset();
            }
        } release{this};
        const QStringList problems = db->integrityProblems(3);
        if (!problems.isEmpty())
            return {Damaged, problems.join(QStringLiteral("; "))};
        return {Ok, QString()};
    } catch (const sql::Error &e) {
        const Outcome o = e.kind == sql::Error::Damaged       ? Damaged
                          : e.kind == sql::Error::Interrupted ? Cancelled
                                                              : NotRun;
        return Result{o, QString::fromUtf8(e.what())};
    }
}

void QuickCheck::cancel() {
    std::lock_guard<std::mutex> lock(_mutex);
    _cancelled = true;
    if (_canceller)
        _canceller->cancel();
}

std::optional<QString> AppDb::getConfig(const QString &key) {
    return guarded(*this, "getConfig", [&]() -> std::optional<QString> {
        sql::Stmt st(raw(), "SELECT value FROM app_config WHERE key=?");
        bind(st, 1, key);
        if (!st.step())
            return std::nullopt;
        const sql::Value v = st.col(0);
        if (v.isNull())
            return std::nullopt;
        return text(v);
    });
}

void AppDb::setConfig(const QString &key, const QString &value) {
    _beforeWrite();
    guarded(*this, "setConfig", [&] {
        sql::Stmt st(raw(), "INSERT INTO app_config(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
                            "value=excluded.value");
        bind(st, 1, key);
        bind(st, 2, value);
        st.exec();
    });
}

void AppDb::setCurrentYear(int year) {
    requireYear("setCurrentYear", year);
    setConfig(QStringLiteral("current_year"), QString::number(year));
}

int AppDb::currentYear() {
    const QString v = getConfig(QStringLiteral("current_year")).value_or(QString());
    bool ok = false;
    const int y = v.trimmed().toInt(&ok);
    return ok ? y : QDate::currentDate().year();
}

QList<int> AppDb::years() {
    QList<int> out = guarded(*this, "years", [&] {
        QList<int> ys;
        // The movements' years by index seeks, one per distinct year. While hidden movements wait
        // for purgeStep, a year counts only with a visible movement of a live account.
        const PurgeQueue queue = _queue();
        std::string sql = "WITH RECURSIVE ty(y) AS (SELECT MIN(year) FROM transactions "
                          "  UNION ALL SELECT (SELECT MIN(year) FROM transactions WHERE year > ty.y) "
                          "  FROM ty WHERE ty.y IS NOT NULL) "
                          "SELECT DISTINCT year y FROM account_years "
                          "UNION SELECT y FROM ty WHERE y IS NOT NULL";
        if (!queue.isEmpty()) {
            std::string hidden = "0";
            if (!queue.years.isEmpty()) {
                hidden = "CASE ty.y";
                for (auto it = queue.years.cbegin(); it != queue.years.cend(); ++it)
                    hidden += " WHEN " + std::to_string(it.key()) + " THEN " + std::to_string(it.value());
                hidden += " ELSE 0 END";
            }
            sql += " AND EXISTS (SELECT 1 FROM accounts a WHERE EXISTS (SELECT 1 FROM transactions t "
                   "WHERE t.account_id=a.id AND t.year=ty.y AND +t.id>" +
                   hidden + "))";
        }
        sql::Stmt st(raw(), sql);
        while (st.step())
            ys << st.col(0).toInt();
        return ys;
    });
    const int cur = currentYear();
    if (!out.contains(cur))
        out << cur;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool AppDb::hasPassword() {
    const auto v = getConfig(QStringLiteral("pwd_hash"));
    return v && !v->isEmpty();
}

void AppDb::setPassword(const QString &password) {
    _beforeWrite();
    if (password.isEmpty()) {
        guarded(*this, "setPassword", [&] {
            sql::Stmt st(raw(), "DELETE FROM app_config WHERE key=?");
            bind(st, 1, "pwd_hash");
            st.exec();
        });
        return;
    }
    const QByteArray pw = password.toUtf8();
    char digest[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(digest, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw DbError("setPassword: out of memory while hashing the password");
    setConfig(QStringLiteral("pwd_hash"), QString::fromLatin1(digest));
}

QString AppDb::_hash(const QString &password) {
    const QByteArray pw = password.toUtf8();
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(pw.constData()), quint64(pw.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

bool AppDb::verifyPassword(const QString &password) {
    const auto stored = getConfig(QStringLiteral("pwd_hash"));
    if (!stored || stored->isEmpty())
        return false;
    const QByteArray pw = password.toUtf8();
    if (stored->startsWith(QLatin1String("$argon2"))) {
        const QByteArray s = stored->toLatin1();
        return crypto_pwhash_str_verify(s.constData(), pw.constData(), quint64(pw.size())) == 0;
    }
    if (!isLegacyDigest(*stored))
        return false; // unknown form: stay locked
    const QByteArray mine = _hash(password).toLatin1();
    const QByteArray theirs = stored->toLatin1();
    if (sodium_memcmp(mine.constData(), theirs.constData(), size_t(mine.size())) != 0)
        return false;
    // Upgrade the old bare digest to the salted form. The password is right whatever happens to the
    // upgrade: a book that cannot be written now (busy, read-only medium, full disk) is upgraded at
    // a later unlock.
    try {
        setPassword(password);
    } catch (const DbError &e) {
        qWarning("password upgrade postponed: %s", e.what());
    }
    return true;
}
