// Test fixtures: a store on a temporary folder and a small book built by one helper.
#pragma once

#include "db.h"
#include "sql.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

struct TempStore {
    QTemporaryDir dir;
    AppDb db;
    TempStore() { db.init(dir.path()); }
};

// The kill harness: runs this test program again as a child with the environment variable env set
// to "root|k" for k = 0, 1, … (the child kills itself after its k-th step, see the tests), until a
// child gets through. prepare(root) fills a fresh folder first; check(k, root, through) looks at
// what the child left, then the folder is removed. Fails when no child gets through within limit,
// or one gets through having reached fewer than minSteps steps.
void killAtEachStep(const char *env, const std::function<void(const QString &root)> &prepare,
                    const std::function<void(int k, const QString &root, bool through)> &check, int minSteps,
                    int limit = 2000);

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
