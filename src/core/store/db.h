// AppDb: the one data store. One operation per query or command; every operation is synchronous
// and throws DbError (what() names the operation and the file) when the engine or the file system
// fails. Commands that write more than one statement run in one transaction, and stored receipt
// files are removed only after the rows' deletion has committed.
#pragma once

#include "models.h"
#include "sql.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

struct ImportPlan;
struct ImportRow;

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// PRAGMA quick_check of a database file on its own read-only connection, so that it can run on
// another thread beside the program; cancel() may be called from any thread.
class QuickCheck {
public:
    enum Outcome {
        Ok,
        Damaged,   // the engine reports corruption or "not a database", or the check lists problems
        NotRun,    // busy, I/O error, out of memory...: says nothing about the file
        Cancelled, // cancel() was called
    };
    struct Result {
        Outcome outcome = NotRun;
        QString detail; // the engine's reason or the first problems listed
    };
    // The check of a book file; with reader (the live book's own reader connection, see
    // AppDb::openReader) it reads through that instead of opening the file again.
    explicit QuickCheck(QString path, std::unique_ptr<sql::Conn> reader = nullptr);
    ~QuickCheck();
    Result run();
    void cancel();

private:
    QString _path;
    std::unique_ptr<sql::Conn> _reader;
    std::mutex _mutex;
    std::shared_ptr<sql::Canceller> _canceller; // of the running check's connection
    bool _cancelled = false;
};

class AppDb {
    struct Housekeeping;

public:
    // What the books can hold exactly: amounts below 10^15 in magnitude (cents stay whole numbers
    // in a double) and four-digit years. The store refuses anything else.
    static constexpr double kMaxAmount = 1e15;
    static constexpr int kMinYear = 1000, kMaxYear = 9999;
    static bool isBookableAmount(double v) { return v == v && v < kMaxAmount && v > -kMaxAmount; }
    static bool isBookableYear(int y) { return y >= kMinYear && y <= kMaxYear; }

    AppDb();
    ~AppDb();
    AppDb(const AppDb &) = delete;
    AppDb &operator=(const AppDb &) = delete;

    // The program's instance; its data folder lies in the per-user application-support directory.
    static AppDb &instance();
    // The per-user application-support directory (parent of the data folder and of app_icon.ico).
    static QString appSupportDir();

    // The schema this program writes. A book of an older version is brought up to it at open, in
    // one transaction, by the numbered steps of _upgrade; a newer one is refused untouched.
    static constexpr int kSchemaVersion = 5;
    // Opens or creates accounting.db in dataRoot/tavo_accounting_la. With no argument the
    // application-support directory is used. Refuses, without writing to it, a file that is not a
    // book of this program or whose schema version is newer than kSchemaVersion.
    void init(const QString &appSupportDir = QString());
    // Opens the book kept in a PostgreSQL database (conninfo: libpq's connection keywords, never a
    // password; password: given to libpq only, or empty for libpq's own password file), making its
    // tables when the database is empty. This PC's folder for it (receipts, safety copies) lies in
    // dataRoot/tavo_accounting_la. Refuses a database of another program, one at a newer schema,
    // and one whose character type leaves Lao text unsearchable. Throws DbError with the reason.
    void initServer(const QString &appSupportDir, const QString &conninfo, const QString &password = {});
    // Replaces every row of the open server book with those of a book file (of any schema this
    // program reads, brought up to it first), in one transaction: the book is the file's or stays
    // as it was. Receipt files are the caller's (see BackupArchive::restoreInto). Throws DbError.
    void loadServerBookFrom(const QString &bookFile);
    // Connects to a server's book as initServer would and says why it could not be opened (DbError),
    // writing nothing.
    static void probeServer(const QString &conninfo, const QString &password = {});
    bool isOpen() const { return bool(_db); }
    // Whether the open book is kept by a server (no book file: dbPath names the server's book).
    bool onServer() const { return _db && _db->engine() == sql::Engine::Postgres; }
    // A restore cut short, found by init(): finished (the restored book opened) or undone (the
    // previous book is back; restoreFailure says why when the restored one did not open). The
    // program tells the user and sets it back to None.
    enum class RestoreOutcome { None, Finished, Undone };
    RestoreOutcome interruptedRestore = RestoreOutcome::None;
    QString restoreFailure;
    // Opens a book file read-only as init() would before writing to it: the journal beside it,
    // the schema version (0 only for a file without tables: a new book), the tables. Returns the
    // schema version; throws DbError naming the file otherwise.
    static int probe(const QString &dbPath);
    // Closes the book (a restore swaps the files); init() opens it again.
    void close();
    // Where safety copies go: inside the data folder, the one place there a backup may be written.
    QString safetyDir() const;
    // A rollback journal left beside dbPath is played back into it at the next open: that undoes an
    // interrupted transaction of ours, but a journal that belongs to another file (another book, or
    // the book before an older copy was put in its place) would write its pages into these books.
    // Throws DbError naming both files unless the journal is absent, not hot, or belongs to dbPath.
    // Reads only; touches neither file.
    static void checkJournal(const QString &dbPath);
    // Extra indexes the queries rely on for speed (they add no table or column). init() creates
    // them on a file that lacks them unless deferSpeedIndexes is set; then the caller builds them
    // with buildSpeedIndexes (on a large book that takes seconds: the program does it on a thread
    // under a progress window). Until then every read works, only slower.
    bool deferSpeedIndexes = false;
    // Called by init() on a book of an older version, open but not yet upgraded: the program
    // keeps a safety copy of it there. Throwing keeps the book as it is and fails init().
    std::function<void(AppDb &, int fromVersion)> beforeUpgrade;
    bool speedIndexesMissing();
    // Builds the missing extra indexes on writer (a connection of its own to the book, from
    // openWriter(), used on the build's thread only), in one transaction; cancelled() is asked now
    // and then and, when it returns true, stops the build with nothing kept. Throws DbError.
    // progress, when given, gets (done, total) from the build's thread.
    static void buildSpeedIndexes(std::unique_ptr<sql::Conn> writer,
                                  const std::function<bool()> &cancelled = {},
                                  const std::function<void(qint64, qint64)> &progress = {});
    // Further connections to the open book, for work on another thread: one that only reads
    // (sees what was committed), one that may write. Throw DbError.
    std::unique_ptr<sql::Conn> openReader();
    std::unique_ptr<sql::Conn> openWriter();
    // PRAGMA quick_check; throws DbError naming the file when the database is damaged or the check
    // could not run.
    void quickCheck();
    // The same check on its own read-only connection, so that it can run beside the program.
    static void quickCheckFile(const QString &path);

    QString dbPath;
    QString attachDir;
    QString dataDir;

    // Settings and password
    std::optional<QString> getConfig(const QString &key);
    void setConfig(const QString &key, const QString &value);
    void setCurrentYear(int year);
    int currentYear();
    QList<int> years();
    bool hasPassword();
    void setPassword(const QString &password);
    bool verifyPassword(const QString &password);
    // Legacy digest: SHA-256 of the UTF-8 bytes as 64 lowercase hex digits.
    static QString _hash(const QString &password);

    // Companies and accounts
    QList<Company> companies(bool onlyActive = true);
    qint64 addCompany(const QString &name, const QString &code);
    void renameCompany(qint64 id, const QString &name, const QString &code);
    void deleteCompany(qint64 id);
    QList<Account> accountsOf(qint64 companyId);
    QList<Account> allAccounts();
    qint64 addAccount(qint64 companyId, const QString &currency, const QString &category,
                      const QString &name);
    void renameAccount(qint64 id, const QString &name);
    void deleteAccount(qint64 id);

    // Deleting accounts, or clearing a year, that holds more movements than this removes the
    // company or account rows (or the year's openings) at once and leaves the movements, hidden
    // from every read from then on, to purgeStep: rewriting the pages of tens of thousands of
    // scattered rows takes seconds on a large book.
    qint64 inlineDeleteLimit = 5000;
    // True while deleted accounts or cleared years still have movements on file.
    bool purgePending();
    // Removes hidden movements, with their receipts, in one transaction: batches of up to `batch`
    // movements until about budgetMs is spent, commit included (at least one batch; 0 = exactly
    // one), and no more movements in all than the last steps showed fit in budgetMs on this disk. Never waits
    // for another connection's lock (that is an error to retry later). Returns true while more remain. While
    // a PurgeHold lives (an archive being written), it does nothing and returns true.
    bool purgeStep(int batch = 200, int budgetMs = 25);
    // The text index's upkeep, done between clicks like the purge: true after any write until
    // a tidyStep finds nothing left to do. tidyStep, in one transaction, indexes the movements an
    // import left waiting (as many as fit in about budgetMs), or else merges up to about `pages`
    // pages, and returns true while more may remain.
    bool tidyPending() const { return _tidyWanted; }
    bool tidyStep(int pages = 64, int budgetMs = 25);
    // One purge step, or else one tidy step, of about budgetMs on a connection of its own (opened
    // at the first call, closed by close()), for a worker thread: the window then never waits for
    // a step's work or its commit, and the step waits for the window's own writes rather than
    // failing on them. Callable from any thread, one call at a time; PurgeHold and close() wait
    // for a step under way. When neither finds work, it copies the write-ahead log into the book
    // (a passive checkpoint) and returns false. Returns true while more remain (or a hold is up);
    // DbError to retry later.
    // Every command that writes takes the write lock as it begins (BEGIN IMMEDIATE), so that it
    // waits for a step's commit: a read lock that later asks to write could not.
    bool backgroundStep(int budgetMs = 30);
    // Counts the commands that wrote; tidyFinished(n) ends the upkeep a write asked for when a
    // background step found nothing left and no write came since writeCount() was n.
    quint64 writeCount() const { return _writes; }
    void tidyFinished(quint64 since) {
        if (_writes == since)
            _tidyWanted = false;
    }
    class PurgeHold {
    public:
        explicit PurgeHold(AppDb &db);
        ~PurgeHold();
        PurgeHold(const PurgeHold &) = delete;
        PurgeHold &operator=(const PurgeHold &) = delete;

    private:
        std::shared_ptr<Housekeeping> _house;
    };
    // Movements of the account and year whose id is at most this are deleted and wait for the
    // purge (every read leaves them out); 0 when none do.
    qint64 hiddenThrough(qint64 accountId, int year);
    // The same for every live account of year (a cleared year waiting for the purge).
    qint64 hiddenThroughYear(int year);

    // Movements and voucher numbers
    QList<Txn> txns(qint64 accountId, int year);
    // The same movements one by one, each with its running balance, without holding them: visit
    // answers false to stop.
    void eachTxn(qint64 accountId, int year, const std::function<bool(const Txn &)> &visit);
    qint64 addTxn(const Txn &txn);
    void updateTxn(const Txn &txn);
    void deleteTxn(qint64 id);
    // "{code}-{movements of the company + 1, 4 digits}", or the next number after it that no live
    // movement of the company carries.
    QString nextVoucherNo(qint64 companyId, const QString &code);
    // A live movement of the account's company (any year) carrying voucherNo, other than
    // exceptTxnId; none for an empty voucher.
    std::optional<Txn> voucherInUse(qint64 accountId, const QString &voucherNo, qint64 exceptTxnId = 0);
    void clearYearData(int year);

    // Transfers between own accounts. Both legs are written, changed and deleted together, in one
    // transaction; updateTxn refuses a leg, and deleteTxn of a leg deletes its transfer.
    // addTransfer fills in the legs' ids and the year (from the date); returns the transfer's id.
    qint64 addTransfer(Transfer &transfer);
    // Changes both legs (accounts, date, amounts, voucher, description) of transfer.id.
    void updateTransfer(const Transfer &transfer);
    // Deletes both legs and their receipts.
    void deleteTransfer(qint64 transferId);
    std::optional<Transfer> transfer(qint64 transferId);
    // The transfer a movement is a leg of, if any.
    std::optional<Transfer> transferOfTxn(qint64 txnId);
    // What the voucher of a movement prints (a transfer's, for either leg); none when the
    // movement does not exist.
    std::optional<Voucher> voucherOf(qint64 txnId);
    // The history of a movement, newest first: its adds, changes and delete, and its receipts'.
    QList<HistoryEntry> history(qint64 txnId);
    // The changes of an account's opening of a year, newest first (carries into the year too).
    QList<HistoryEntry> openingHistory(qint64 accountId, int year);

    // The bin: movements of year deleted since the bin was last emptied and not restored, newest
    // deletion first. A deleted movement's receipt files wait in deleted-receipts/ in the data
    // folder until the bin is emptied or their year cleared.
    QList<BinEntry> bin(int year);
    // Puts a movement of the bin back with its id, fields and receipt files (a transfer's leg with
    // its other leg and the transfer), in one transaction. Throws DbError when it is not in the
    // bin or its account is gone. Returns the receipts whose files were no longer kept.
    int restoreDeleted(qint64 txnId);
    // Empties the bin of deletions (of movements and of receipts) made before olderThan, or of all
    // of them: they can no longer be restored and their files are removed. Returns how many
    // movements left the bin.
    int emptyBin(const std::optional<QDateTime> &olderThan = std::nullopt);
    // Days a deletion stays in the bin before the program empties it (setting bin_keep_days).
    int binKeepDays();
    static constexpr int kDefaultBinDays = 90;
    QString deletedReceiptsDir() const;

    // Undo and redo of the changes of movements, openings and receipts made through this
    // connection since it opened (at most kUndoDepth), built on their history rows: undo applies
    // the latest change's rows backwards in one transaction and writes their history as any
    // change; redo undoes the undo. A change whose rows no longer hold what it wrote (edited or
    // deleted since) is a Conflict and nothing is written. Throws DbError when the book fails.
    enum class UndoOutcome { Done, Nothing, Conflict };
    UndoOutcome undo();
    UndoOutcome redo();
    int undoCount();
    int redoCount();
    // The first history row of the change undo (or redo) would take back next; none when there is
    // nothing to take back. lastChangeId: the last row of the newest change undo would take (0: none).
    std::optional<HistoryEntry> nextToUndo(bool redo = false);
    qint64 lastChangeId();
    // Makes the changes after the first `count` of the undo list one change (a movement saved with
    // its receipts is taken back as one).
    void joinChangesSince(int count);
    // Forgets what undo and redo could take back: another book is in place (a restore).
    void clearUndo();
    static constexpr int kUndoDepth = 50;

    // Changes of movements and receipts of year made after it was carried into the next year
    // (the books closed), oldest first, at most `limit`.
    QList<HistoryEntry> changesAfterClose(int year, int limit);
    // The legs among the account's movements of the year, by movement id.
    QHash<qint64, TransferMark> transferMarks(qint64 accountId, int year);
    // Every transfer leg dated from..to of year, by movement id.
    QHash<qint64, TransferMark> transferLegsDated(int year, const QString &from, const QString &to);
    // Transfers that would lose their other side if these accounts were deleted.
    qint64 transfersLosingSide(const QList<qint64> &accountIds);

    // Exchange rates: kip per unit of USD, THB or CNY from a day on, one per currency and day.
    // rates() lists them newest first (one currency, or all when empty).
    QList<ExchangeRate> rates(const QString &currency = QString());
    // Stores a new rate (id 0) or changes rate.id; returns its id. A second rate of a currency on
    // one day, a date that is none, a currency that takes no rate or a rate that is not above 0
    // with six decimals at most are refused.
    qint64 saveRate(const ExchangeRate &rate);
    void deleteRate(qint64 id);
    // Stores rates read from a table together or not at all: a rate of a currency and day the book
    // holds replaces it. Each is checked as saveRate checks it.
    void importRates(const QList<ExchangeRate> &rates);
    // The rate of a day: the currency's latest on or before it; none before its first rate. LAK is
    // 1 on every day (id 0).
    std::optional<ExchangeRate> rateOn(const QString &currency, const QString &day);
    // rateOn for every currency that has a rate on the day, LAK included.
    QHash<QString, ExchangeRate> ratesOn(const QString &day);
    // The rates a range's figures use, per currency in date order: the one in effect on its first
    // day and every later one up to its last.
    QList<ExchangeRate> ratesInEffect(const QString &from, const QString &to);
    // The movements of accounts in other currencies than kip dated from..to of year, in kip at
    // each day's rate, per account (the accounts report() gives, LAK ones left out).
    QHash<qint64, KipFlow> kipFlows(int year, const QString &from, const QString &to,
                                    std::optional<qint64> companyId = std::nullopt,
                                    std::optional<QString> currency = std::nullopt);
    // Per currency, the days of the year that a figure needs a rate for and that have none: days
    // of its movements, and the year's first and last day (its balances are valued on them).
    QList<MissingRate> missingRates(int year);

    // Live movements of the company, a transfer's incoming leg left out (it carries the number of
    // its outgoing one): the count nextVoucherNo numbers on from.
    qint64 liveMovementCount(qint64 companyId);
    // Voucher numbers of the company's live movements that start with prefix and go on with a
    // number of at least `from` (leading digits read as a number).
    QSet<QString> vouchersWithPrefix(qint64 companyId, const QString &prefix, qint64 from = 0);

    // Stores an import (importer::plan) in one transaction: the companies and accounts it names
    // that the book lacks, their openings, then every row (or every row but those marked as
    // duplicates). cancelled() is asked between batches; when it answers true nothing is kept and
    // none is returned. Returns the number of movements stored.
    std::optional<qint64> importPlan(const ImportPlan &plan, bool skipDuplicates,
                                     const std::function<bool()> &cancelled = {},
                                     const std::function<void(qint64, qint64)> &progress = {});

    // Receipts
    // The extensions a receipt may have (lower case, without the point).
    static const QStringList &receiptExtensions();
    static bool isReceiptFile(const QString &path);
    // Refuses (DbError naming the file) a file whose extension is not a receipt's.
    void addAttachment(qint64 txnId, const QString &sourcePath);
    // Where a stored receipt is on this machine: the file of the stored name in the attachments
    // folder, wherever the row says it was (a data folder moved to another place or machine). A
    // receipt is never read from anywhere else: empty when that file does not exist.
    QString resolveAttachment(const QString &storedPath) const;
    // Moves receipt files in the attachments folder that no row names (left by a crash between a
    // commit and the file's removal) into deleted-receipts/ beside it. Returns how many moved.
    int sweepOrphanReceipts();
    QList<QVariantMap> attachmentsOf(qint64 txnId);
    int attachmentCount(qint64 txnId);
    // Receipt counts of every movement of one account and year, in one query (movement id → count).
    QHash<qint64, int> attachmentCounts(qint64 accountId, int year);
    void deleteAttachment(qint64 id);

    // Years, openings and balances
    void createYear(int year);
    // The note createYear gives the openings it carries into year.
    static QString carryNote(int year);
    // Openings stored for year that createYear(year) would replace with another value (to the cent).
    int openingsDifferingFromCarry(int year);
    // Carried openings of year (their note is carryNote) that no longer equal the closing of the
    // year before, with the value they should have now: account id → carried value.
    QHash<qint64, double> staleCarries(int year, std::optional<qint64> accountId = std::nullopt);
    // Carries those again, in one transaction; returns how many changed.
    int recarry(int year, std::optional<qint64> accountId = std::nullopt);
    // A year with no movement of a live account and no typed opening (only carried or zero ones).
    bool yearRemovable(int year);
    // Drops a removable year's openings; when it was the working year, the latest other year
    // becomes the working one. Returns the working year after. Refuses a year with data, or the
    // only year.
    int removeYear(int year);
    double closingBalance(qint64 accountId, int year);
    AccountYear openingOf(qint64 accountId, int year);
    void setOpening(qint64 accountId, int year, double amount, const QString &note);
    QList<SummaryRow> summary(int year, const QString &from, const QString &to);
    QList<ReportLine> report(int year, const QString &from, const QString &to,
                             std::optional<qint64> companyId, std::optional<QString> currency);
    // The twelve months of year for one currency, over the active companies or one: each a single
    // statement (the charts beside the summary).
    QList<MonthFlow> monthlyFlows(int year, const QString &currency, std::optional<qint64> companyId);
    QList<AccountClosing> yearEndBalances(int year, const QString &currency, std::optional<qint64> companyId);
    // Every currency together in kip, for the charts: each month's income and expense at their
    // days' rates and its closing at the month's last day's rate, and each account's closing at
    // the year's last day's rate (kip ones too). missing names each currency a figure needs a rate
    // of and has none (with its first such day); the figures are then not given.
    struct KipCharts {
        QList<MonthFlow> months;
        QList<AccountClosing> accounts;
        QStringList missing;
    };
    KipCharts chartsInKip(int year, std::optional<qint64> companyId);

    // Search: matching movements in date order, newest first. The newest searchWindow() matches
    // (by entry) are put in date order; searchCount tells how many match in all. Text shorter than
    // three characters reads the movements of the query's year (or scanYear) only.
    QList<SearchHit> search(const SearchQuery &query, int limit = 500);
    qint64 searchCount(const SearchQuery &query);
    // The same count, made ready here to run on a reader connection of another thread (see
    // openReader), where the connection's Canceller can stop it (it then throws sql::Error
    // Interrupted). Throws DbError here when the statement cannot be made.
    std::function<qint64(sql::Conn &reader)> searchCounter(const SearchQuery &query);
    static int searchWindow();
    // False for text that can find nothing (empty, or only control characters).
    static bool searchable(const QString &text);
    // True for text too short for the index: the search reads one year's movements then.
    static bool searchScansYear(const QString &text);
    // Bytes the text index takes in the file (0 while it is missing).
    qint64 searchIndexBytes();

    // Checks of the books, for one year or all; each check one statement. At most
    // findingsPerCheck findings of a kind are listed; findingsCut tells the kinds that had more.
    QList<BookFinding> checkBooks(std::optional<int> year, QList<BookFinding::Kind> *findingsCut = nullptr);
    static constexpr int findingsPerCheck = 1000;
    // A movement of at least this much (in its currency) should have a receipt; 0 = not checked.
    double receiptThreshold(const QString &currency);
    void setReceiptThreshold(const QString &currency, double amount);

    // Consistent copy of the open database to target (online backup into a temporary file beside
    // the target, integrity-checked, then renamed over it). progress gets (done, total) pages.
    // Refuses a target inside the data folder; gives up when another program keeps the file locked
    // for backupLockWaitMs.
    void backupTo(const QString &target, const std::function<void(int, int)> &progress = {});
    int backupLockWaitMs = 10000;

    sql::Conn &raw();

    // Called at the start of every command that writes, before anything is written. The program
    // sets it while the start-up check still reads the file: a write then waits for the check
    // instead of failing on its lock. It may throw to refuse the write.
    std::function<void()> writeGate;

private:
    // Condition is one of the fixed fragments "t.account_id=?" or "t.year=?". Deletes the rows of
    // the matching movements' attachments and returns the stored paths; the caller removes the
    // files after its transaction has committed.
    QStringList _purgeAttachmentsForTxnWhere(const char *condition, qint64 arg);
    // Removes the accounts' openings, and their movements with the receipts when there are few
    // of them; otherwise queues the accounts for purgeStep. Returns the receipt files to remove;
    // binned gets the names of their deleted receipts kept in deleted-receipts/.
    QStringList _dropAccounts(const QList<qint64> &accountIds, QStringList &binned);
    void _checkTransferAccounts(const char *op, const Transfer &t);
    struct ImportedLeg {
        qint64 id, account;
        const ImportRow *row;
    };
    void _linkImportedLegs(const QHash<qint64, QList<ImportedLeg>> &legsOf);
    // Deletes the movements and their receipt rows; gives the receipt files to remove.
    QStringList _deleteMovements(const QList<qint64> &ids);
    // History rows, written inside the change's own transaction.
    // A movement's fields; whole adds its receipts' names and its transfer (for a leg).
    QVariantMap _movementFields(qint64 id, bool whole = true);
    static QVariantMap _movementMap(const Txn &t);
    void _record(HistoryEntry::Kind kind, const char *item, qint64 itemId, qint64 accountId, int year,
                 const QVariantMap &before, const QVariantMap &after);
    void _recordMovement(HistoryEntry::Kind kind, qint64 id, const QVariantMap &before, const QVariantMap &after);
    // A receipt of movement txnId added (fields after) or deleted (fields before).
    void _recordReceipt(HistoryEntry::Kind kind, qint64 txnId, const QVariantMap &receipt);
    // Every account's opening of year (opening, note), and the rows of a carry into it: of every
    // account, or of `only`.
    QHash<qint64, QVariantMap> _openingsOf(int year);
    void _recordCarries(int year, const QHash<qint64, QVariantMap> &before, const QList<qint64> &only = {});
    // Moves receipt files of deleted rows from the attachments folder to deleted-receipts/, after
    // the commit (a crash before leaves them to sweepOrphanReceipts, which does the same).
    void _binFiles(const QStringList &paths) const;
    // Removes files of deleted-receipts/ by stored name (the bin emptied, a year cleared).
    void _dropBinnedFiles(const QStringList &names) const;
    // Stored names of the receipts the deletions among the history rows matching condition (a
    // fixed fragment with one ? for arg) kept in deleted-receipts/.
    QStringList _binnedNamesWhere(const char *condition, qint64 arg);
    // Undo: what the change's rows wrote is still there, and its reverse, in the caller's transaction.
    struct Reversal;
    void _reverse(qint64 historyId, Reversal &r);
    void _restoreMovement(qint64 id, const QVariantMap &fields, Reversal &r);
    void _syncTransfer(qint64 transferId);
    UndoOutcome _reverseTop(bool undoing);
    // Moves the ids the last command recorded onto the undo list once they are on file.
    void _settleChanges();
    QList<QList<qint64>> _undoList, _redoList;
    QList<qint64> _pendingChanges;
    QList<Transfer> _transfersLosingSide(const QList<qint64> &accountIds);
    // Before accounts go: transfers with one side among them become plain movements on the other.
    void _unlinkTransfersOf(const QList<qint64> &accountIds);
    std::optional<Transfer> _transferOfLeg(qint64 txnId);
    // Per account, the transfer legs' income and expense dated within from..to of year.
    QHash<qint64, std::pair<double, double>> _legSums(int year, const QString &from, const QString &to);
    static void _splitTransfers(double &income, double &expense, double &transfers,
                                const std::pair<double, double> &legs);
    // Movements waiting for purgeStep: every movement of a deleted account, and the movements of a
    // cleared year up to the last id it had when it was cleared (later ones are new entries). Kept
    // in the table purge_queue, so that a purge cut short by the end of the program goes on at the
    // next start.
    struct PurgeQueue {
        QList<qint64> accounts;
        QMap<int, qint64> years; // year → last hidden movement id
        bool isEmpty() const { return accounts.isEmpty() && years.isEmpty(); }
        // The queue as schema 1 kept it in the settings: "id id …" and "year:last-id …".
        static PurgeQueue fromSettings(const QString &accounts, const QString &years);
        qint64 hiddenThrough(qint64 accountId, int year) const;
        // " AND NOT ((t.year=Y AND t.id<=N) OR ...)" for the queued years, on the movements' alias;
        // empty when none. Built from numbers only.
        std::string hideYears(const char *alias) const;
    };
    PurgeQueue _queue();
    std::string _searchSql(const SearchQuery &q, bool counting);
    void _bindSearch(sql::Stmt &st, const SearchQuery &q);
    // A purge step's commit time over its work time, as last measured (see purgeStep).
    double _purgeCommitShare = 1.0;
    // Movements one purge batch may take: what the last steps showed fits the budget.
    int _purgeBatchFits = 200;
    // Waiting movements one tidyStep indexes: what the last steps showed fits the budget.
    qint64 _indexRowsFit = 1000;
    // Shared with the PurgeHolds and the background steps (see backgroundStep).
    std::shared_ptr<Housekeeping> _house;
    // How long a purge step waits for another connection's lock: not at all on the window's
    // connection (a locked file is a step to retry later), a while on the background one.
    int _stepWaitMs = 0;
    bool _held() const; // a PurgeHold is up
    void _openCompanion(const QString &path, const QString &conninfo, const QString &password);
    void _open();
    // A server's book copied into a new book file at path, every table read in one snapshot.
    void _snapshotTo(const QString &path, const std::function<void(int, int)> &progress);
    // The background steps work on the book just opened (a server's when conninfo is given).
    void _opened(const QString &conninfo, const QString &password);
    // The background steps' connection goes (it reopens at the next step).
    void _dropCompanion();
    // A movement that is deleted and waits for the purge.
    bool _hiddenMovement(qint64 txnId);
    void _setQueue(const PurgeQueue &queue);
    // Runs the schema's steps after `from` (0: a new book) and sets the version, in the caller's
    // transaction.
    void _upgrade(int from);
    // The inserts of addCompany (with its default accounts) and addAccount, in the caller's
    // transaction.
    qint64 _insertCompany(const QString &name, const QString &code);
    qint64 _insertAccount(qint64 companyId, const QString &currency, const QString &category,
                          const QString &name);
    qint64 _countMovements(qint64 companyId);
    void _beforeWrite() {
        if (writeGate)
            writeGate();
        if (!_pendingChanges.isEmpty())
            _settleChanges();
        _tidyWanted = true;
        ++_writes;
    }
    quint64 _writes = 0;
    bool _tidyWanted = true;
    // Removes stored receipt files after a commit; only ever files inside the attachments folder.
    void _removeFiles(const QStringList &paths) const;
    static QString _now();
    std::unique_ptr<sql::Conn> _db;

    // Movements per company for nextVoucherNo, valid while the stamp of the file is unchanged:
    // writes through this connection to the tables the count reads (movements, accounts,
    // companies, settings; counted by an update hook, so a receipt or the text index leave it be)
    // and commits of any other. addTxn keeps the entries it can account for, so proposing the
    // next number after a save does not count again.
    struct Stamp {
        qint64 changes = -1;
        qint64 dataVersion = -1;
        bool operator==(const Stamp &) const = default;
    };
    qint64 _countedWrites = 0;
    void _onWrite(std::string_view table);
    struct CompanyCount {
        qint64 movements = 0;
        Stamp stamp;
    };
    Stamp _stamp();
    QHash<qint64, CompanyCount> _movementCounts;
};
