/*
 * Gives tests their databases, sample books and failure tools for SQLite or Postgres, with the
 * engine chosen by environment variables. TestDatabase creates a Postgres database for its own
 * lifetime, or hands out connections to a SQLite file, and openTestBook points an AppDb at the
 * matching storage. Failures come either from a trigger inside the database or from rerunning the
 * test program as a child that dies at successive steps. The downgrade functions work on a SQLite
 * book file and chain, so each runs the next newer one before undoing its own version.
 */
#include "fixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QStringList>

// Anything but exactly "pg", including an unset variable, selects SQLite.
sql::Engine testEngine() {
    return qEnvironmentVariable("TAVO_TEST_ENGINE") == QLatin1String("pg") ? sql::Engine::Postgres
                                                                          : sql::Engine::Sqlite;
}

// Returns 0 when the tests can run. With Postgres chosen but no server given, the result is 1 if
// CI is "true", so that a misconfigured run fails there, and 77 elsewhere, reported as a skip.
int testEngineMissing() {
    if (testEngine() != sql::Engine::Postgres || !qEnvironmentVariableIsEmpty("TAVO_TEST_PG"))
        return 0;
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    fprintf(stderr, "%s: TAVO_TEST_PG is not set (run the tests through scripts/pg-test-cluster.sh)\n",
            ci ? "FAIL" : "SKIP");
    return ci ? 1 : 77;
}

TestDatabase::TestDatabase() : engine(testEngine()) {
    if (engine == sql::Engine::Sqlite)
        return;
    static int made = 0;
    // The process id keeps parallel test programs apart and the counter keeps objects within one
    // program apart: process 4120 gets tavo_t4120_1, then tavo_t4120_2. Lower-case letters, digits
    // and underscores let the name stand unquoted in the SQL below.
    name = QStringLiteral("tavo_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++made);
    const QString admin = qEnvironmentVariable("TAVO_TEST_PG");
    auto server = sql::openPostgres(admin);
    // A run that was killed skips its destructor, and process ids get reused, so a database of
    // this name may be left over.
    server->exec("DROP DATABASE IF EXISTS " + name.toStdString() + " WITH (FORCE)");
    // Postgres accepts an encoding or locale that differs from the template's only when copying
    // template0.
    server->exec("CREATE DATABASE " + name.toStdString() +
                 " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'");
    // Appending a keyword requires TAVO_TEST_PG to be in keyword=value form, not a URI.
    conninfo = admin + QStringLiteral(" dbname=") + name;
}

TestDatabase::~TestDatabase() {
    if (engine == sql::Engine::Sqlite)
        return;
    // An exception leaving a destructor would end the whole test program, so a failed drop becomes
    // a warning. FORCE disconnects sessions that are still open, which would otherwise block the
    // drop.
    try {
        sql::openPostgres(qEnvironmentVariable("TAVO_TEST_PG"))
            ->exec("DROP DATABASE IF EXISTS " + name.toStdString() + " WITH (FORCE)");
    } catch (const std::exception &e) {
        qWarning("could not drop the test database %s: %s", qPrintable(name), e.what());
    }
}

// Repeated calls reach the same database, so a test can hold several connections to it.
std::unique_ptr<sql::Conn> TestDatabase::open() {
    if (engine == sql::Engine::Sqlite)
        return sql::openSqlite(dir.filePath(QStringLiteral("book.db")), sql::OpenMode::Create);
    return sql::openPostgres(conninfo);
}

// On SQLite only the engine of book matters here: the data goes under root, not into the file that
// TestDatabase::open uses.
void openTestBook(AppDb &db, const QString &root, const TestDatabase &book) {
    if (book.engine == sql::Engine::Postgres)
        db.initServer(root, book.conninfo);
    else
        db.init(root);
}

// Makes the given event on table fail for rows matching when, or for every row if when is empty.
// The arguments are pasted into the SQL as they are, so when must be valid for the engine in use
// and may refer to NEW or OLD as the event allows.
void failOn(sql::Conn &db, const std::string &table, const std::string &event, const std::string &when) {
    if (db.engine() == sql::Engine::Postgres) {
        // Postgres triggers need a function to call. OR REPLACE allows repeated use, since
        // failNoMore leaves the function in place.
        db.exec("CREATE OR REPLACE FUNCTION tavo_test_boom() RETURNS trigger LANGUAGE plpgsql AS "
                "$$ BEGIN RAISE EXCEPTION 'injected failure'; END $$");
        db.exec("CREATE TRIGGER boom BEFORE " + event + " ON " + table + " FOR EACH ROW " +
                (when.empty() ? "" : "WHEN (" + when + ") ") + "EXECUTE FUNCTION tavo_test_boom()");
        return;
    }
    // ABORT undoes the failing statement but leaves the transaction open, whereas the Postgres
    // exception leaves its transaction unusable until a rollback.
    db.exec("CREATE TRIGGER boom BEFORE " + event + " ON " + table + (when.empty() ? "" : " WHEN " + when) +
            " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
}

// Postgres trigger names belong to a table, so it must be named; SQLite's are unique across the
// schema, so there only one boom can exist at a time.
void failNoMore(sql::Conn &db, const std::string &table) {
    db.exec(db.engine() == sql::Engine::Postgres ? "DROP TRIGGER boom ON " + table : std::string("DROP TRIGGER boom"));
}

// An existing file of that name is overwritten; the folder must already exist.
QString writeFile(const QString &folder, const QString &name, const QByteArray &content) {
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture file");
    f.write(content);
    return path;
}

// Runs the child with k = 0, 1, 2 and so on, each time on a freshly prepared folder, until it
// exits normally with code 0. With minSteps 3, a child that dies at 0, 1 and 2 and gets through at
// 3 passes, while one already through at 2 fails. QVERIFY returns only from this function, so a
// caller with further steps should test for failure itself.
void killAtEachStep(const char *env, const std::function<void(const QString &)> &prepare,
                    const std::function<void(int, const QString &, bool)> &check, int minSteps, int limit) {
    QTemporaryDir scratch;
    for (int k = 0;; ++k) {
        QVERIFY2(k < limit, "the child never got through");
        const QString root = scratch.filePath(QStringLiteral("k%1").arg(k));
        QVERIFY(QDir().mkpath(root));
        prepare(root);
        QProcess child;
        QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
        // The child is this same executable started without arguments, so the variable, holding
        // for example "<root>|4", is what tells it its role, folder and step. It is added to a
        // copy of the current environment because setProcessEnvironment replaces the whole set.
        vars.insert(QString::fromLatin1(env), root + QLatin1Char('|') + QString::number(k));
        child.setProcessEnvironment(vars);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(60000));
        const bool through = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (through)
            QVERIFY2(k >= minSteps, "the child never reached the steps it was to be killed at");
        check(k, root, through);
        QDir(root).removeRecursively();
        // A failed check inside the callback returns only from the callback, so the loop has to
        // look for it here.
        if (through || QTest::currentTestFailed())
            return;
    }
}

// Gives an empty array if the file can't be opened, which differs from the 32-byte digest of an
// empty file.
QByteArray fileDigest(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Condenses the book into one string for before-and-after comparison. It sees row counts, the sum
// of openings and the current year, so an edited transaction amount goes unnoticed.
std::string bookSnapshot(AppDb &db) {
    return db.raw()
        .queryText(
            "SELECT (SELECT COUNT(*) FROM companies)||'/'||(SELECT COUNT(*) FROM accounts)||'/'||"
            "(SELECT COUNT(*) FROM transactions)||'/'||(SELECT COUNT(*) FROM attachments)||'/'||"
            "(SELECT COUNT(*) FROM account_years)||'/'||(SELECT COALESCE(SUM(opening_balance), 0) FROM account_years)||'/'||"
            "(SELECT COUNT(*) FROM transfers)"
            "||'/'||(SELECT value FROM app_config WHERE key='current_year')")
        .toStdString();
}

// Builds the record in memory without storing it. The year is taken as given, not derived from
// date.
Txn txn(qint64 account, int year, const QString &date, double income, double expense,
        const QString &description) {
    Txn t;
    t.accountId = account;
    t.year = year;
    t.txnDate = date;
    t.description = description;
    t.income = income;
    t.expense = expense;
    return t;
}

SmallBook makeSmallBook(AppDb &db) {
    SmallBook b;
    b.company = db.addCompany(QStringLiteral("Alpha"), QStringLiteral("AB"));
    // Relies on addCompany having created at least three accounts, returned in this order.
    const auto accounts = db.accountsOf(b.company);
    b.lakCash = accounts[0].id;
    b.lakBank = accounts[1].id;
    b.usdCash = accounts[2].id;
    // The 2024 figures for lakCash come to 1000 + 500 - 200 = 1300.
    db.setOpening(b.lakCash, 2024, 1000, QString());
    db.addTxn(txn(b.lakCash, 2024, QStringLiteral("2024-01-10"), 500, 0));
    db.addTxn(txn(b.lakCash, 2024, QStringLiteral("2024-03-05"), 0, 200));
    return b;
}

std::unique_ptr<sql::Conn> openBookFile(const QString &path, sql::OpenMode mode) {
    return sql::openSqlite(path, mode);
}

// Dropping the table and setting the version share one transaction, so the file can't end up with
// one and not the other.
void downgradeToSchema4(const QString &bookFile) {
    const auto db = openBookFile(bookFile);
    sql::Txn tx(*db, sql::Txn::Write);
    db->exec("DROP TABLE change_history");
    db->setSchemaVersion(4);
    tx.commit();
}

void downgradeToSchema3(const QString &bookFile) {
    // This commits and closes its own connection before the next one opens, so a failure further
    // on leaves the book at the version already reached.
    downgradeToSchema4(bookFile);
    const auto db = openBookFile(bookFile);
    sql::Txn tx(*db, sql::Txn::Write);
    db->exec("DROP TABLE exchange_rates");
    db->setSchemaVersion(3);
    tx.commit();
}

void downgradeToSchema2(const QString &bookFile) {
    downgradeToSchema3(bookFile);
    const auto db = openBookFile(bookFile);
    sql::Txn tx(*db, sql::Txn::Write);
    // Refuses to discard real transfers. By then the newer steps are committed, so the book stays
    // at version 3.
    if (db->queryInt("SELECT COUNT(*) FROM transfers") > 0)
        throw std::runtime_error("downgradeToSchema2: the book holds transfers");
    db->exec("DROP TABLE transfers");
    db->setSchemaVersion(2);
    tx.commit();
}

// Version 1 keeps pending purges as text in app_config, so the purge_queue rows are converted
// before that table goes.
void downgradeToSchema1(const QString &bookFile) {
    downgradeToSchema2(bookFile);
    const auto db = openBookFile(bookFile);
    sql::Txn tx(*db, sql::Txn::Write);
    QStringList accounts, years;
    {
        sql::Stmt queued(*db, "SELECT kind, item, through_id FROM purge_queue ORDER BY kind, item");
        while (queued.step()) {
            if (queued.col(0).toText() == QLatin1String("account"))
                accounts << QString::number(queued.col(1).toInt64());
            else
                years << QStringLiteral("%1:%2").arg(queued.col(1).toInt64()).arg(queued.col(2).toInt64());
        }
    }
    for (const auto &[key, list] : {std::pair{"purge_accounts", accounts}, std::pair{"purge_years", years}})
        if (!list.isEmpty()) {
            sql::Stmt put(*db, "INSERT INTO app_config(key, value) VALUES(?, ?)");
            put.bind(1, key);
            put.bind(2, list.join(' '));
            put.exec();
        }
    db->exec("DROP TABLE purge_queue");
    for (const char *table : {"companies", "accounts", "account_years", "transactions"})
        db->exec(std::string("ALTER TABLE ") + table + " DROP COLUMN row_version");
    db->setSchemaVersion(1);
    tx.commit();
}
