// Test fixtures: a store on a temporary folder and a small book built by one helper.
#pragma once

#include "db.h"
#include "sql.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// The engine a test program runs its books on: TAVO_TEST_ENGINE=pg puts them on the PostgreSQL
// server that TAVO_TEST_PG names (a libpq connection string; scripts/pg-test-cluster.sh starts one
// and sets it), anything else on book files.
sql::Engine testEngine();
// For a test program's main: on the server engine without a server, 77 (CTest's "skipped") on a
// developer's machine, 1 under CI=true, where a missing server is a failure; 0 when tests can run.
int testEngineMissing();

// The main of a test program that runs on both engines.
#define TAVO_ENGINE_TEST_MAIN(TestObject)                                                                    \
    int main(int argc, char *argv[]) {                                                                       \
        QCoreApplication app(argc, argv);                                                                    \
        if (const int missing = testEngineMissing())                                                         \
            return missing;                                                                                  \
        TestObject t;                                                                                        \
        return QTest::qExec(&t, argc, argv);                                                                 \
    }

// A new, empty database on the test engine, for one test: a file in a temporary folder, or a
// database of its own on the server (UTF-8, the C.UTF-8 character type), dropped when this goes.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;
    // A new connection to it.
    std::unique_ptr<sql::Conn> open();
    sql::Engine engine;
    QTemporaryDir dir;
    QString conninfo; // the server's database, empty for a file
    QString name;
};

// Opens db on the test engine: a book file in root's data folder, or book's server database
// (this PC's folder for it in root).
void openTestBook(AppDb &db, const QString &root, const TestDatabase &book);

// A store on a temporary folder, its book on the test engine.
struct TempStore {
    QTemporaryDir dir;
    TestDatabase book;
    AppDb db;
    TempStore() { openTestBook(db, dir.path(), book); }
};

// The kill harness: runs this test program again as a child with the environment variable env set
// to "root|k" for k = 0, 1, … (the child kills itself after its k-th step, see the tests), until a
// child gets through. prepare(root) fills a fresh folder first; check(k, root, through) looks at
// what the child left, then the folder is removed. Fails when no child gets through within limit,
// or one gets through having reached fewer than minSteps steps.
void killAtEachStep(const char *env, const std::function<void(const QString &root)> &prepare,
                    const std::function<void(int k, const QString &root, bool through)> &check, int minSteps,
                    int limit = 2000);

// Makes every `event` (INSERT, UPDATE, DELETE) on table fail from now on, for every connection to
// the book, on either engine (when, if given, a condition on NEW or OLD); failNoMore takes it away. Proves a command all or nothing.
void failOn(sql::Conn &db, const std::string &table, const std::string &event, const std::string &when = {});
void failNoMore(sql::Conn &db, const std::string &table);
// Skips the rest of a test that is about the book file itself (its journal, pages, header, older
// versions) when the test runs on the server engine.
#define FILE_BOOK_ONLY(why)                                                                                  \
    if (testEngine() == sql::Engine::Postgres)                                                               \
    QSKIP("a book file's own: " why)

// Writes a small file with the given content and returns its full path.
QString writeFile(const QString &folder, const QString &name, const QByteArray &content = "data");

// The SHA-256 of a file's bytes, to prove a file was left untouched.
QByteArray fileDigest(const QString &path);

// Counts of every table, the sum of the openings and the working year: equal before and after a
// command that failed means it left nothing behind.
std::string bookSnapshot(AppDb &db);

// Small book: company "Alpha" (code AB) with its starter accounts; LAK cash opening 1,000 in 2024,
// income 500 on 2024-01-10 and expense 200 on 2024-03-05.
struct SmallBook {
    qint64 company = 0;
    qint64 lakCash = 0;
    qint64 lakBank = 0;
    qint64 usdCash = 0;
};
SmallBook makeSmallBook(AppDb &db);
Txn txn(qint64 account, int year, const QString &date, double income, double expense,
        const QString &description = QStringLiteral("x"));

// The book file on a connection of its own, as another program (or another copy of this one) opens
// it beside the store: the tests reach the engine only through this.
std::unique_ptr<sql::Conn> openBookFile(const QString &path, sql::OpenMode mode = sql::OpenMode::ReadWrite);

// Turns a closed book file into one as the first schema wrote it: no row versions, no purge
// table (its queue back in the settings as "id id …" and "year:last-id …"), version 1.
void downgradeToSchema1(const QString &bookFile);
// The same for the second schema: no transfers table (the book must hold none), version 2.
void downgradeToSchema2(const QString &bookFile);
// The same for the third schema: no exchange rates (they go with the table), version 3.
void downgradeToSchema3(const QString &bookFile);
// The same without the change history (and rates, transfers as above): the book before its history.
void downgradeToSchema4(const QString &bookFile);
