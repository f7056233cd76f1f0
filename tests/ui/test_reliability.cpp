// Crashes, damaged files, full disks and bad input: nothing stored before is lost or half-changed.
#include "app_state.h"
#include "fixtures.h"
#include "format.h"
#include "txn_dialog.h"
#include "ui_support.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {
// crashesLeaveWholeCommands() starts this same program again with the variable set to its data
// folder. main() then runs crashChild() on that folder instead of the tests.
const char *kChildEnv = "TAVO_CRASH_CHILD";

// The child: runs multi-statement commands in a loop until it is killed.
int crashChild(const QString &root) {
    AppDb db;
    db.init(root);
    db.inlineDeleteLimit = 20; // every other company leaves its movements to the purge
    for (int round = 0;; ++round) {
        // The parent created 2026 before it started the first child, so this repeats the command
        // on a year that exists already.
        db.createYear(2026);
        const qint64 c = db.addCompany(QStringLiteral("Temp %1").arg(round), QStringLiteral("T"));
        const auto acc = db.accountsOf(c);
        for (int i = 0; i < 50; ++i)
            db.addTxn(txn(acc[i % 8].id, 2027, QStringLiteral("2027-01-02"), i, 0));
        if (round % 2 == 0) { // a cleared year purged on its own, long enough to be killed in
            // The thousand inserts commit together, so a kill before commit() leaves none of them
            // behind.
            sql::Txn tx(db.raw());
            for (int i = 0; i < 1000; ++i)
                db.addTxn(txn(acc[i % 8].id, 2027, QStringLiteral("2027-03-04"), 0, i));
            tx.commit();
            db.clearYearData(2027);
            // The empty body repeats the step until it reports that nothing is left, so a kill can
            // land between two steps with part of the year still stored.
            while (db.purgeStep(7, 0)) {
            }
        }
        // Even rounds have already cleared and purged their 2027 movements by now. Odd rounds
        // arrive with all 50, above the limit of 20, and so exercise the purge that follows a
        // company's deletion.
        db.deleteCompany(c);
        while (db.purgeStep(7, 0)) {
        }
    }
}

// Companies go through addCompany() and so get their starter accounts. Movements and openings go
// in by plain SQL within one transaction, which keeps tens of thousands of rows quick. The fixed
// seed gives the same book on each run, and whole amounts below 1,000 keep sums of doubles exact,
// so closings can be compared directly.
void buildBook(AppDb &db, int companies, int movements) {
    QRandomGenerator rng(7);
    for (int c = 0; c < companies; ++c)
        db.addCompany(QStringLiteral("Book %1").arg(c), QStringLiteral("B%1").arg(c));
    const auto accounts = db.allAccounts();
    sql::Txn tx(db.raw());
    sql::Stmt ins(db.raw(),
                  "INSERT INTO transactions(account_id, year, txn_date, income, expense, description) "
                  "VALUES(?, ?, '2025-06-01', ?, ?, 'x')");
    for (int i = 0; i < movements; ++i) {
        // SQLite accepts new bindings only on a statement that has been reset since its last run.
        ins.reset();
        ins.bind(1, static_cast<qint64>(accounts[rng.bounded(int(accounts.size()))].id));
        ins.bind(2, 2025);
        ins.bind(3, double(rng.bounded(1000)));
        ins.bind(4, double(rng.bounded(1000)));
        ins.exec();
    }
    // These 2025 openings carry an empty note. The crash test relies on notes to tell which
    // openings of 2026 to compare with the closing of 2025.
    for (const Account &a : accounts) {
        sql::Stmt o(db.raw(), "INSERT INTO account_years(account_id, year, opening_balance, opening_note) "
                              "VALUES(?, 2025, ?, '')");
        o.bind(1, static_cast<qint64>(a.id));
        o.bind(2, double(rng.bounded(100000)));
        o.exec();
    }
    tx.commit();
}

int scalar(AppDb &db, const std::string &sql) {
    return db.raw().queryInt(sql);
}

// Complementing a byte changes it whatever its value, so all the bytes read differ afterwards
// while the file keeps its length.
void flipBytes(const QString &path, qint64 offset, int count) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(offset);
    QByteArray b = f.read(count);
    for (char &c : b)
        c = char(~c);
    // Reading moved the position past the block, so it has to go back for the write to land on the
    // same bytes.
    f.seek(offset);
    f.write(b);
}
} // namespace

// Each test makes its own book in a temporary folder, so none depends on what another left behind.
// Refusals are expected as DbError, and the tests that read its message require the path of the
// book in it.
class TestReliability : public QObject {
    Q_OBJECT

private slots:
    // Every command that writes waits for another connection's write (the upkeep's step on its
    // own thread) instead of failing: a command that read before it wrote could not wait then.
    void writesWaitForTheUpkeepsStep() {
        TempStore s;
        AppDb &db = s.db;
        const SmallBook b = makeSmallBook(db);
        const qint64 other = db.addCompany(QStringLiteral("Other"), QStringLiteral("OT"));
        const QString receipt = writeFile(s.dir.path(), QStringLiteral("r.pdf"));
        Txn edited = db.txns(b.lakCash, 2024).first();
        edited.description = QStringLiteral("ແກ້ໄຂ");
        // The order matters, since the commands share one book. "delete" takes the last movement
        // of the account and so leaves the first one, `edited`, for "receipt"; 2025 is created
        // before it is cleared; and `other` receives its account before it is deleted.
        const std::pair<const char *, std::function<void()>> commands[] = {
            {"add", [&] { db.addTxn(txn(b.lakCash, 2024, QStringLiteral("2024-04-01"), 1, 0)); }},
            {"edit", [&] { db.updateTxn(edited); }},
            {"delete", [&] { db.deleteTxn(db.txns(b.lakCash, 2024).last().id); }},
            {"receipt", [&] { db.addAttachment(edited.id, receipt); }},
            {"opening", [&] { db.setOpening(b.usdCash, 2024, 5, QString()); }},
            {"account",
             [&] {
                 db.addAccount(other, QStringLiteral("THB"), QStringLiteral("cash"), QStringLiteral("x"));
             }},
            {"year", [&] { db.createYear(2025); }},
            {"clear year", [&] { db.clearYearData(2025); }},
            {"delete account", [&] { db.deleteAccount(b.lakBank); }},
            {"delete company", [&] { db.deleteCompany(other); }},
        };
        for (const auto &[name, command] : commands) {
            const auto step = openBookFile(db.dbPath);
            // IMMEDIATE takes the write lock at once, before the command starts, so the command is
            // certain to meet it. The update sets a value to itself and leaves the data as it was.
            step->exec("BEGIN IMMEDIATE");
            step->exec("UPDATE app_config SET value=value WHERE key='current_year'");
            // The lock is released after 100 ms, so a command that waits goes through, while one
            // that gives up at once throws DbError. The main thread leaves `step` alone until the
            // join.
            std::thread commit([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                step->exec("COMMIT");
            });
            try {
                command();
            } catch (const DbError &e) {
                // QFAIL returns from the test, and destroying a std::thread that has not been
                // joined ends the whole program, so the join comes first.
                commit.join();
                QFAIL(qPrintable(
                    QStringLiteral("%1: %2").arg(QString::fromLatin1(name), QString::fromUtf8(e.what()))));
            }
            commit.join();
        }
    }

    // The window's reads never wait for another connection's write, even while it holds the
    // book for its commit (the upkeep's step on its own thread): they read what was committed.
    void readsGoOnWhileAnotherConnectionCommits() {
        TempStore s;
        AppDb &db = s.db;
        const SmallBook b = makeSmallBook(db);
        // Counted before the other connection deletes the rows, this is the number the journal
        // read must still find.
        const int movements = db.txns(b.lakCash, 2024).size();
        const auto step = openBookFile(db.dbPath);
        // In SQLite's rollback-journal modes this lock shuts out readers too; in WAL mode they go
        // on reading the last committed state, which is what the reads below need.
        step->exec("BEGIN EXCLUSIVE");
        // The deletion stays uncommitted, so a read that saw it would find 0 movements instead of
        // the earlier count.
        step->exec("DELETE FROM transactions");
        db.backupLockWaitMs = 0;
        SearchQuery amount;
        amount.text = QStringLiteral("500");
        const std::pair<const char *, std::function<void()>> reads[] = {
            {"journal", [&] { QCOMPARE(db.txns(b.lakCash, 2024).size(), movements); }},
            {"summary",
             [&] {
                 QVERIFY(
                     !db.summary(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31")).isEmpty());
             }},
            {"search", [&] { QCOMPARE(db.search(amount).size(), 1); }},
            {"copy", [&] { db.backupTo(s.dir.filePath(QStringLiteral("copy.db"))); }},
        };
        // A failed check inside one of the lambdas leaves that lambda alone: the test is marked as
        // failed, but the loop carries on with the time check and the next read.
        for (const auto &[name, read] : reads) {
            QElapsedTimer took;
            took.start();
            try {
                read();
            } catch (const DbError &e) {
                QFAIL(qPrintable(
                    QStringLiteral("%1: %2").arg(QString::fromLatin1(name), QString::fromUtf8(e.what()))));
            }
            QVERIFY2(took.elapsed() < 2000, name); // not the lock wait of 5 s
        }
        step->exec("ROLLBACK");
    }

    // The purge and the text index's upkeep on a thread of their own beside the window's saves:
    // the purge ends, every save is kept, a PurgeHold stops the steps at once, close() ends them.
    void upkeepRunsBesideTheWindowsWrites() {
        TempStore s;
        AppDb &db = s.db;
        db.inlineDeleteLimit = 20;
        // The 30,000 movements are spread at random over the accounts of two companies, so about
        // 15,000 belong to the one deleted below. That is far above the limit of 20, and
        // purgePending() confirms that they were left to the purge.
        buildBook(db, 2, 30000);
        const QList<Company> companies = db.companies();
        const QList<Account> kept = db.accountsOf(companies[1].id);
        db.deleteCompany(companies[0].id);
        QVERIFY(db.purgePending());
        std::atomic<bool> running{true};
        std::atomic<int> steps{0};
        // A plain QString is enough here: the thread alone writes it, and the test reads it after
        // join().
        QString failure;
        std::thread upkeep([&] {
            try {
                while (db.backgroundStep(5)) {
                    ++steps;
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(2)); // as the window's timer spaces them
                }
            } catch (const DbError &e) {
                failure = QString::fromUtf8(e.what());
            }
            // This is reached after an error as well, so the saving loop does not run on beside a
            // thread that has stopped.
            running = false;
        });
        QList<qint64> saved;
        try {
            // The loop ends with the upkeep or after 400 saves, whichever comes first, so the
            // saves run beside the steps and not after them.
            for (int i = 0; running && i < 400; ++i) {
                const qint64 id = db.addTxn(txn(kept[i % 4].id, 2025, QStringLiteral("2025-07-01"), 1, 0,
                                                QStringLiteral("ໃໝ່ %1").arg(i)));
                // The new movement is dated a month after those of buildBook(), so it is expected
                // at the end of the list. The check on `saved` depends on this, because it looks
                // for the edited text under the id that addTxn() returned.
                Txn t = db.txns(kept[i % 4].id, 2025).last();
                t.description = QStringLiteral("ແກ້ %1").arg(i);
                db.updateTxn(t);
                // Odd rounds delete their movement again and even rounds keep it, so 400 rounds
                // would leave 200 ids in `saved`.
                if (i % 2)
                    db.deleteTxn(id);
                else
                    saved << id;
                // Early in the run, while the purge still has rows to remove, the hold must keep
                // the count steady for 30 ms, although the thread otherwise pauses just 2 ms
                // between steps. The hold ends with this block and the purge goes on.
                if (i == 4) {
                    const AppDb::PurgeHold hold(db);
                    const int before = scalar(db, "SELECT COUNT(*) FROM transactions");
                    QTest::qSleep(30);
                    QCOMPARE(scalar(db, "SELECT COUNT(*) FROM transactions"), before);
                }
            }
        } catch (const DbError &e) {
            running = false;
            // The thread never looks at `running`, so this waits until its own steps are finished.
            // It has to come before QFAIL, which returns while the thread object would still be
            // joinable.
            upkeep.join();
            QFAIL(e.what());
        }
        upkeep.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // More than one step shows that the work was really divided and left gaps for the saves.
        QVERIFY(steps > 1);
        QVERIFY(!db.purgePending());
        QCOMPARE(
            scalar(db, "SELECT COUNT(*) FROM transactions WHERE account_id NOT IN (SELECT id FROM accounts)"),
            0);
        for (qint64 id : saved)
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM transactions WHERE description LIKE 'ແກ້ %' AND id=" +
                                    std::to_string(id)),
                     1);
        // This is the FTS5 integrity check. With rank 1 it also compares the index with the table
        // it covers, and a mismatch comes back as an error from exec().
        db.raw().exec("INSERT INTO txn_search(txn_search, rank) VALUES('integrity-check', 1)");
        db.close();
        // Once the book is closed a step must report that there is nothing to do, so a loop like
        // the thread's above would end.
        QVERIFY(!db.backgroundStep());
    }

    // One book lives through 15 rounds. In each a child process works on it and is killed, then
    // the book is opened again, purged and checked. Whatever a kill leaves behind stays for the
    // next round, so the checks also cover repeated crashes.
    void crashesLeaveWholeCommands() {
        QTemporaryDir dir;
        {
            // The block closes this connection before the first child opens the same folder.
            AppDb db;
            db.init(dir.path());
            buildBook(db, 4, 20000);
            db.createYear(2026);
        }
        QRandomGenerator rng(20261215);
        for (int kill = 0; kill < 15; ++kill) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildEnv), dir.path());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            // The wait is between 40 and 439 ms: a draw of 0 gives 40 and a draw of 399 gives 439.
            // The seed fixes the waits, but the statement that the kill interrupts still depends
            // on the speed of the machine.
            QTest::qWait(40 + int(rng.bounded(400)));
            child.kill(); // SIGKILL
            // The child must be gone before the book is opened here, since the system releases its
            // file locks when the process ends.
            QVERIFY(child.waitForFinished());

            AppDb db;
            db.init(dir.path()); // plays back the journal of an interrupted command
            db.quickCheck();
            // The search's text index agrees with the movements (the engine's own comparison),
            // after the kill and after the purge.
            db.raw().exec("INSERT INTO txn_search(txn_search, rank) VALUES('integrity-check', 1)");
            // A cleared year whose purge was cut short is still hidden, and the purge finishes it.
            const qint64 hidden = db.hiddenThroughYear(2027);
            // Rows of 2027 with ids up to `hidden` are cleared but perhaps not yet removed. With
            // hidden = 1000 the year may be listed only if it has a movement with an id above
            // 1000, one added after the clearing.
            if (hidden > 0)
                QVERIFY(!db.years().contains(2027) ||
                        scalar(db, "SELECT COUNT(*) FROM transactions WHERE year=2027 AND id>" +
                                       std::to_string(hidden)) > 0);
            while (db.purgeStep()) { // what the program does after start-up
            }
            QVERIFY(!db.purgePending());
            db.raw().exec("INSERT INTO txn_search(txn_search, rank) VALUES('integrity-check', 1)");
            // `hidden` was read before the purge, so it still marks the rows that had to go.
            if (hidden > 0)
                QCOMPARE(scalar(db, "SELECT COUNT(*) FROM transactions WHERE year=2027 AND id<=" +
                                        std::to_string(hidden)),
                         0);
            // Every company has all its starter accounts or does not exist; nothing is orphaned.
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM companies c WHERE (SELECT COUNT(*) FROM accounts a "
                                "WHERE a.company_id=c.id) <> 8"),
                     0);
            QCOMPARE(
                scalar(db,
                       "SELECT COUNT(*) FROM accounts WHERE company_id NOT IN (SELECT id FROM companies)"),
                0);
            // This holds only after the purge above, because a deleted company's movements can
            // outlive its accounts until the purge reaches them.
            QCOMPARE(
                scalar(db,
                       "SELECT COUNT(*) FROM transactions WHERE account_id NOT IN (SELECT id FROM accounts)"),
                0);
            QCOMPARE(
                scalar(
                    db,
                    "SELECT COUNT(*) FROM account_years WHERE account_id NOT IN (SELECT id FROM accounts)"),
                0);
            QCOMPARE(
                scalar(db,
                       "SELECT COUNT(*) FROM attachments WHERE txn_id NOT IN (SELECT id FROM transactions)"),
                0);
            // A carried-forward year is whole: every opening of 2026 is the 2025 closing of its account.
            for (const Account &a : db.allAccounts()) {
                double net = 0;
                for (const Txn &t : db.txns(a.id, 2025))
                    net += t.income - t.expense;
                // The closing is worked out here from the opening and the single movements,
                // independently of closingBalance(). An opening of 500 with +30 and -10 gives 520,
                // and a carried opening in 2026 must be 520 too. Openings without a note are
                // passed over.
                const double closing = db.openingOf(a.id, 2025).openingBalance + net;
                QCOMPARE(db.closingBalance(a.id, 2025), closing);
                const AccountYear next = db.openingOf(a.id, 2026);
                if (!next.openingNote.isEmpty())
                    QCOMPARE(next.openingBalance, closing);
            }
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM companies WHERE name LIKE 'Book %'"), 4);
            // The child adds movements to 2027 alone and deletes only the companies it made
            // itself, so the four books and their 20,000 movements of 2025 must be there after
            // each kill.
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM transactions WHERE year=2025"), 20000);
        }
    }

    void damagedFilesAreRefusedUntouched_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated file") << "truncate";
        QTest::newRow("flipped bytes in a page") << "flip";
        QTest::newRow("a text file named accounting.db") << "text";
        QTest::newRow("a newer user_version") << "version";
        QTest::newRow("a stray journal of another database") << "journal";
    }
    // The book is built, closed and damaged, and then both the file and its journal are
    // fingerprinted. Opening and checking must throw a DbError that names the path, and the
    // fingerprints must not change, which shows that a refused file was neither repaired nor
    // written to.
    void damagedFilesAreRefusedUntouched() {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        QString path;
        qint64 movementsPage = 0; // a leaf page of the movements' table
        {
            AppDb db;
            db.init(dir.path());
            buildBook(db, 2, 5000);
            path = db.dbPath;
            // The checkpoint brings the content into the main file, which is the one that gets cut
            // or altered by byte position below.
            db.raw().checkpoint();
            movementsPage = db.raw().queryInt("SELECT pageno FROM dbstat WHERE name='transactions' "
                                              "AND pagetype='leaf' ORDER BY pageno LIMIT 1 OFFSET 5");
            if (damage == "version")
                db.raw().exec("PRAGMA user_version = 7");
        }
        const QString journal = path + "-journal";
        if (damage == "truncate") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // The extra 100 bytes make the cut fall inside a page: a file of 10 pages of 4,096
            // bytes keeps 20,580 bytes, which is five pages and a piece of the sixth.
            QVERIFY(f.resize(f.size() / 2 + 100));
        } else if (damage == "flip") {
            // Pages are numbered from 1, so page 7 starts at byte 24,576. The 8 bytes skipped are
            // the header of a leaf page; the flipped ones begin in the list of cell positions
            // behind it.
            flipBytes(path, 4096 * (movementsPage - 1) + 8, 64); // inside a b-tree page of the movements
        } else if (damage == "text") {
            QFile::remove(path);
            writeFile(QFileInfo(path).absolutePath(), "accounting.db", "Company,Account\nAlpha,Cash\n");
        } else if (damage == "journal") {
            // Another database in the middle of a transaction that touched its schema page.
            const QString other = dir.filePath("other.db");
            const auto o = openBookFile(other, sql::OpenMode::Create);
            o->exec("CREATE TABLE notes(t TEXT)");
            // With so small a cache SQLite has to write changed pages to the file before the
            // commit, and for that it must first complete the journal on disk. The 3,000 rows of
            // 400 characters each, about 1.2 MB, force this to happen.
            o->exec("PRAGMA cache_size = 1");
            o->exec("BEGIN");
            o->exec("CREATE TABLE more(t TEXT)");
            o->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 3000) "
                   "INSERT INTO notes SELECT hex(randomblob(200)) FROM n");
            QFile::remove(journal); // ours, kept with a zeroed header between commits
            // The copy is taken while the transaction is open, because the rollback below ends the
            // journal's validity. QFile::copy() does not overwrite, hence the removal just before.
            QVERIFY(QFile::copy(other + "-journal", journal));
            o->exec("ROLLBACK");
        }
        const QByteArray before = fileDigest(path);
        const QByteArray journalBefore = fileDigest(journal);
        bool refused = false;
        // Some damage shows on opening and some not until the pages are read, so three checks
        // follow one another and a refusal by one of them is enough. The exception also destroys
        // `db`, so the file is closed before it is fingerprinted again.
        try {
            AppDb db;
            db.init(dir.path());
            db.quickCheck();
            AppDb::quickCheckFile(path);
        } catch (const DbError &e) {
            refused = true;
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        QVERIFY2(refused, qPrintable(damage));
        QCOMPARE(fileDigest(path), before);
        QCOMPARE(fileDigest(journal), journalBefore);
    }

    void ourOwnJournalIsPlayedBack() {
        // A journal that does belong to the books (a crash mid-command) is accepted: covered above;
        // here the header check must not refuse an empty or zeroed journal either.
        QTemporaryDir dir;
        QString path;
        {
            AppDb db;
            db.init(dir.path());
            path = db.dbPath;
        }
        // A journal of zeros lacks the signature that a rollback journal starts with, so SQLite
        // has nothing to play back. The test passes when neither init() nor quickCheck() throws.
        writeFile(QFileInfo(path).absolutePath(), "accounting.db-journal", QByteArray(512, '\0'));
        AppDb db;
        db.init(dir.path());
        db.quickCheck();
    }

    void fullDatabaseChangesNothing() {
        TempStore s;
        buildBook(s.db, 2, 2000);
        QTemporaryDir src;
        const qint64 company = s.db.companies().first().id;
        const qint64 account = s.db.accountsOf(company).first().id;
        const qint64 someTxn = s.db.txns(account, 2025).first().id;
        s.db.addAttachment(someTxn, writeFile(src.path(), "r.png"));
        // The limit lets the file grow by two more pages, after which SQLite reports a full
        // database, so no disk has to be filled.
        s.db.raw().exec("PRAGMA max_page_count = " + std::to_string(scalar(s.db, "PRAGMA page_count") + 2));
        // Fill what room is left, down to the last bytes.
        for (int size : {4000, 1000, 200, 50, 10, 1})
            for (int i = 0;; ++i) {
                // The inner loop has no end of its own and stops when a value no longer fits. Each
                // smaller size then uses up the space that the larger one could not.
                try {
                    s.db.setConfig(QString("filler-%1-%2").arg(size).arg(i), QString(size, QChar('f')));
                } catch (const DbError &) {
                    break;
                }
            }
        // Each command either fits whole or fails with the reason and changes nothing.
        const std::function<void()> actions[] = {
            [&] { s.db.addCompany("Full", "F"); },
            [&] { s.db.createYear(2026); },
            [&] { s.db.addTxn(txn(account, 2025, "2025-01-01", 1, 0, QString(200000, QChar('x')))); },
            [&] { s.db.addAttachment(someTxn, writeFile(src.path(), "more.png")); },
            [&] { s.db.deleteCompany(company); },
        };
        int failures = 0;
        // The company is deleted last because the movement and the receipt before it need its
        // account. A command that succeeds is not checked further; one that fails must leave the
        // same snapshot and the same number of receipt files. The text of 200,000 characters alone
        // needs about 49 pages of 4,096 bytes.
        for (const auto &action : actions) {
            const std::string before = bookSnapshot(s.db);
            const int files = int(QDir(s.db.attachDir).entryList(QDir::Files).size());
            try {
                action();
            } catch (const DbError &e) {
                ++failures;
                QVERIFY2(e.message().contains(s.db.dbPath), qPrintable(e.message()));
                QCOMPARE(bookSnapshot(s.db), before);
                QCOMPARE(int(QDir(s.db.attachDir).entryList(QDir::Files).size()), files); // no orphan copy
            }
        }
        QVERIFY(failures >= 1); // the large movement at least cannot fit
        s.db.quickCheck();
    }

    void refusedWritesAreReported() {
        if (geteuid() == 0)
            QSKIP("running as root: folder permissions are not enforced");
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        // Without write permission the folder can still be entered and listed, but no file can be
        // created in it, so the copy of the receipt fails.
        QFile::setPermissions(s.db.attachDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addAttachment(s.db.txns(b.lakCash, 2024).first().id,
                                                             writeFile(src.path(), "r.png")));
        // Write permission returns before the test ends, since the temporary folder could not be
        // emptied without it.
        QFile::setPermissions(s.db.attachDir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The failed copy must not leave a row that points to a receipt that is not there.
        QCOMPARE(s.db.attachmentCount(s.db.txns(b.lakCash, 2024).first().id), 0);
        // A read-only data folder: the program cannot create its database there.
        QTemporaryDir ro;
        QFile::setPermissions(ro.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        AppDb db;
        QVERIFY_THROWS_EXCEPTION(DbError, db.init(ro.path()));
        QFile::setPermissions(ro.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // An empty `error` means that the input must be accepted and stored. A lone minus or point
    // counts as 0 and so gets the message about both amounts being 0, while 1e309 exceeds the
    // largest double, about 1.8e308, and is refused as an amount.
    void badInputThroughTheDialog_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("income");
        QTest::addColumn<QString>("error");
        QTest::newRow("too large for a double") << "x"
                                                << "1e309"
                                                << "ຈຳນວນເງິນບໍ່ຖືກຕ້ອງ";
        QTest::newRow("lone minus") << "x"
                                    << "-"
                                    << "ລາຍຮັບ ແລະ ລາຍຈ່າຍ ຫ້າມເປັນ 0 ພ້ອມກັນ";
        QTest::newRow("lone point") << "x"
                                    << "."
                                    << "ລາຍຮັບ ແລະ ລາຍຈ່າຍ ຫ້າມເປັນ 0 ພ້ອມກັນ";
        QTest::newRow("100,000 characters") << QString(100000, QChar(0x0E81)) << "1"
                                            << "";
        QTest::newRow("Lao, emoji and right-to-left") << "ຂາຍ 😀 مرحبا שלום"
                                                      << "2"
                                                      << "";
        QTest::newRow("looks like SQL") << "'); DROP TABLE transactions; --"
                                        << "3"
                                        << "";
    }
    void badInputThroughTheDialog() {
        QFETCH(QString, description);
        QFETCH(QString, income);
        QFETCH(QString, error);
        FakePlatform platform;
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        TxnDialog d(s.db, b.lakBank, 2024, std::nullopt, "AB-0003");
        d.findChild<QPlainTextEdit *>("description")->setPlainText(description);
        setField(&d, "income", income);
        const bool saved = d._save();
        QCOMPARE(d.error(), error);
        QCOMPARE(saved, error.isEmpty());
        if (!saved)
            return;
        // The test stores the dialog's result itself and reads it back. The description must
        // return unchanged, so the row with SQL in it also shows that the text is kept as data and
        // not run.
        s.db.addTxn(d.result()->txn);
        const Txn stored = s.db.txns(b.lakBank, 2024).first();
        QCOMPARE(stored.description, description);
        QVERIFY(std::isfinite(stored.balance));
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 2); // nothing else touched
    }

    // The long name is 196 letters plus ".jpg", 200 characters in all. In the path-like one "%2F"
    // must stay as typed and not turn into a slash.
    void awkwardReceipts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("quotes and spaces") << "my \"best\" 'bill' .png" << QByteArray("x");
        QTest::newRow("upper-case extension") << "RECEIPT.WEBP" << QByteArray("x");
        QTest::newRow("non-Latin letters") << "ໃບບິນ_收据.pdf" << QByteArray("x");
        QTest::newRow("200 characters") << QString(196, QChar('r')) + ".jpg" << QByteArray("x");
        QTest::newRow("0 bytes") << "empty.png" << QByteArray();
        QTest::newRow("path-like name") << "..%2F..%2Fetc.png" << QByteArray("x");
    }
    void awkwardReceipts() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        s.db.addAttachment(t, writeFile(src.path(), name, content));
        const QVariantMap row = s.db.attachmentsOf(t).first();
        QCOMPARE(row["file_name"].toString(), name);
        const QFileInfo stored(row["file_path"].toString());
        // The copy must lie directly in the receipts folder, whatever the name contains. It is
        // stored with the movement's id in front, "12_" for movement 12, while the row keeps the
        // original name for display.
        QCOMPARE(stored.absolutePath(), QFileInfo(s.db.attachDir).absoluteFilePath());
        QVERIFY(stored.fileName().startsWith(QString("%1_").arg(t)));
        QCOMPARE(stored.size(), qint64(content.size()));
    }
};

int main(int argc, char *argv[]) {
    // The check comes before QApplication, so the child needs no window system. crashChild() loops
    // without end, and the parent's kill is what stops it.
    if (qEnvironmentVariableIsSet(kChildEnv))
        return crashChild(qEnvironmentVariable(kChildEnv));
    QApplication app(argc, argv);
    TestReliability t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_reliability.moc"
