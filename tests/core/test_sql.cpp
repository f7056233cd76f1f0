// The connection layer under the store, on a book file of its own: waits for locks, cancelling,
// the change stamp, reader connections, parameters and values.
#include "sql.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {
std::unique_ptr<sql::Conn> book(const QTemporaryDir &dir) {
    auto db = sql::openSqlite(dir.filePath("book.db"), sql::OpenMode::Create);
    db->exec("PRAGMA journal_mode = WAL");
    db->exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)");
    return db;
}
} // namespace

class TestSql : public QObject {
    Q_OBJECT
private slots:
    // While another connection holds the write lock, a write with no wait fails at once with
    // LockTimeout; with a wait it goes through once the other commits.
    void lockWaits_data() {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("no wait") << 0 << false;
        QTest::newRow("5 s wait") << 5000 << true;
    }
    void lockWaits() {
        QFETCH(int, waitMs);
        QFETCH(bool, succeeds);
        QTemporaryDir dir;
        auto holder = book(dir);
        auto other = holder->openWriter();
        other->setLockWait(waitMs);
        auto tx = std::make_unique<sql::Txn>(*holder, sql::Txn::Write);
        holder->exec("INSERT INTO t(v) VALUES('first')");
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            tx->commit();
        });
        QElapsedTimer clock;
        clock.start();
        bool written = false;
        sql::Error::Kind kind = sql::Error::Other;
        try {
            other->exec("INSERT INTO t(v) VALUES('second')");
            written = true;
        } catch (const sql::Error &e) {
            kind = e.kind;
        }
        const qint64 took = clock.elapsed();
        release.join();
        QCOMPARE(written, succeeds);
        if (succeeds) {
            QVERIFY2(took >= 250, qPrintable(QString::number(took)));
            QCOMPARE(other->queryInt("SELECT COUNT(*) FROM t"), 2);
        } else {
            QCOMPARE(kind, sql::Error::LockTimeout);
            QVERIFY2(took < 200, qPrintable(QString::number(took)));
        }
    }

    // A long statement stops soon after another thread cancels it, and fails as Interrupted; the
    // connection works afterwards.
    void cancellerStopsARunningStatement() {
        QTemporaryDir dir;
        auto db = book(dir);
        auto cancel = db->canceller();
        std::atomic<qint64> cancelledAt = 0;
        QElapsedTimer clock;
        clock.start();
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            cancelledAt = clock.elapsed();
            cancel->cancel();
        });
        sql::Error::Kind kind = sql::Error::Other;
        try {
            db->queryInt(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) SELECT COUNT(*) FROM n");
        } catch (const sql::Error &e) {
            kind = e.kind;
        }
        const qint64 stoppedAt = clock.elapsed();
        canceller.join();
        QCOMPARE(kind, sql::Error::Interrupted);
        QVERIFY2(stoppedAt - cancelledAt < 100,
                 qPrintable(QString("%1 ms after").arg(stoppedAt - cancelledAt)));
        QCOMPARE(db->queryInt("SELECT 7"), 7);
        db.reset();
        cancel->cancel(); // the connection is gone: nothing happens
    }

    // The stamp moves with another connection's commit, not with a read; a reader sees what
    // was committed and nothing of an open transaction.
    void stampAndReaders() {
        QTemporaryDir dir;
        auto db = book(dir);
        auto other = db->openWriter();
        auto reader = db->openReader();
        const std::optional<qint64> start = db->changeStamp();
        QVERIFY(start.has_value());
        db->queryInt("SELECT COUNT(*) FROM t");
        reader->queryInt("SELECT COUNT(*) FROM t");
        QCOMPARE(db->changeStamp(), start);
        other->exec("INSERT INTO t(v) VALUES('committed')");
        const std::optional<qint64> afterCommit = db->changeStamp();
        QVERIFY(afterCommit != start);
        {
            sql::Txn tx(*other, sql::Txn::Write);
            other->exec("INSERT INTO t(v) VALUES('open')");
            QCOMPARE(reader->queryInt("SELECT COUNT(*) FROM t"), 1);
            QCOMPARE(db->changeStamp(), afterCommit);
        } // rolled back
        QCOMPARE(reader->queryInt("SELECT COUNT(*) FROM t"), 1);
        bool refused = false;
        try {
            reader->exec("INSERT INTO t(v) VALUES('from the reader')");
        } catch (const sql::Error &e) {
            refused = e.kind == sql::Error::Permission;
        }
        QVERIFY(refused);
    }

    // Typed NULLs, numbered parameters with gaps, booleans, text with every byte kept, and the
    // written rows told to a watcher with their table.
    void parametersAndValues() {
        QTemporaryDir dir;
        auto db = book(dir);
        for (sql::Type type : {sql::Type::Int, sql::Type::Int64, sql::Type::Real, sql::Type::Text}) {
            sql::Stmt st(*db, "SELECT ?1 IS NULL, ?1");
            st.bindNull(1, type);
            QVERIFY(st.step());
            QVERIFY(st.col(0).toBool());
            QVERIFY(st.col(1).isNull());
            QCOMPARE(st.col(1).toInt64(), 0);
            QCOMPARE(st.col(1).toText(), QString());
        }
        sql::Stmt gaps(*db, "SELECT ?1 + ?3, ?9");
        QVERIFY(gaps.hasParameter(1) && !gaps.hasParameter(2) && gaps.hasParameter(3) &&
                gaps.hasParameter(9));
        QVERIFY(!gaps.hasParameter(4) && !gaps.hasParameter(10));
        gaps.bind(1, 40);
        gaps.bind(3, qint64(2));
        gaps.bind(9, 2.5);
        QVERIFY(gaps.step());
        QCOMPARE(gaps.col(0).toInt(), 42);
        QVERIFY(gaps.col(0).isInteger());
        QCOMPARE(gaps.col(1).toReal(), 2.5);
        QVERIFY(!gaps.step());

        sql::Stmt exists(*db, "SELECT EXISTS(SELECT 1 FROM t WHERE v=?), EXISTS(SELECT 1 FROM t)");
        exists.bind(1, QStringLiteral("none"));
        QVERIFY(exists.step());
        QVERIFY(!exists.col(0).toBool() && !exists.col(1).toBool());

        QStringList written;
        db->watchWrites([&](std::string_view table) {
            written << QString::fromUtf8(table.data(), qsizetype(table.size()));
        });
        const QString lao = QStringLiteral("ຄ່າເຊົ່າ \u20AD 1,000");
        sql::Stmt ins(*db, "INSERT INTO t(v) VALUES(?)");
        ins.bind(1, lao);
        QCOMPARE(ins.exec(), 1);
        ins.reset();
        ins.bind(1, std::string("a\0b", 3));
        QCOMPARE(ins.exec(), 1);
        QCOMPARE(written, QStringList({"t", "t"}));
        db->watchWrites({});
        sql::Stmt back(*db, "SELECT v, length(CAST(v AS BLOB)) FROM t ORDER BY id");
        QVERIFY(back.step());
        QCOMPARE(back.col(0).toText(), lao);
        QVERIFY(back.step());
        QCOMPARE(back.col(0).utf8(), std::string_view("a\0b", 3));
        QCOMPARE(back.col(1).toInt(), 3);
        QCOMPARE(db->lastInsertId(), 2);
    }
    // What each engine does its own way: the schema version is set only by a committed
    // transaction, objects are counted by name, a sound book has no problems, stored bytes are
    // told per name, and setting a connection up for its work keeps the wait it was given.
    void engineOperations() {
        QTemporaryDir dir;
        auto db = book(dir);
        QCOMPARE(db->schemaVersion(), 0);
        {
            sql::Txn tx(*db, sql::Txn::Schema);
            db->setSchemaVersion(3);
        }
        QCOMPARE(db->schemaVersion(), 0);
        {
            sql::Txn tx(*db, sql::Txn::Schema);
            db->setSchemaVersion(3);
            tx.commit();
        }
        QCOMPARE(db->openReader()->schemaVersion(), 3);
        db->exec("CREATE INDEX t_v ON t(v)");
        QCOMPARE(db->objectsPresent({"t", "t_v", "absent"}), 2);
        QCOMPARE(db->tableCount(), 1);
        for (int i = 0; i < 500; ++i)
            db->exec("INSERT INTO t(v) VALUES(hex(randomblob(40)))");
        QVERIFY(db->integrityProblems(3).isEmpty());
        QVERIFY(db->storedBytes("t_v") > 0);
        QCOMPARE(db->storedBytes("absent"), 0);

        for (auto role : {sql::Conn::Role::Window, sql::Conn::Role::Upkeep}) {
            auto other = db->openWriter();
            other->setLockWait(5000);
            other->prepareFor(role);
            sql::Txn tx(*db, sql::Txn::Write);
            db->exec("INSERT INTO t(v) VALUES('held')");
            std::thread release([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                tx.commit();
            });
            bool wrote = false;
            try {
                other->exec("INSERT INTO t(v) VALUES('waited')");
                wrote = true;
            } catch (const sql::Error &) {
            }
            release.join();
            QVERIFY(wrote);
            QCOMPARE(other->queryText("PRAGMA journal_mode"), QStringLiteral("wal"));
        }
    }
};

QTEST_GUILESS_MAIN(TestSql)
#include "test_sql.moc"
