// The change history: each change of a movement, an opening, a transfer or a receipt writes one
// row in its own transaction, with the fields before and after; a change that fails writes none;
// the history outlives a reopen; clearing a year or deleting an account takes theirs only.
#include "fixtures.h"

#include <QTest>

namespace {
// Counts the history rows that meet the condition, which goes into the SQL as it stands; the
// default 1=1 counts the whole table.
qint64 historyRows(AppDb &db, const char *where = "1=1") {
    return db.raw().queryInt(std::string("SELECT COUNT(*) FROM change_history WHERE ") + where);
}

// 10 dollars from the USD cash to the LAK cash on 2024-05-01.
Transfer usdToLak(const SmallBook &b) {
    // The ids of the transfer and of its two legs are left unset: addTransfer fills them into the
    // object it is given, and the tests read them from there. The amounts stand for a rate of
    // 21,500.
    Transfer x;
    x.fromAccountId = b.usdCash;
    x.toAccountId = b.lakCash;
    x.txnDate = "2024-05-01";
    x.year = 2024;
    x.amountOut = 10;
    x.amountIn = 215000;
    return x;
}
} // namespace

// Each slot makes its own book in a temporary folder, so row counts in one are not touched by the
// others.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // Every kind of change, one after another on one book: the rows it adds, and what the newest says.
    void eachChangeWritesItsRow() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const QString receipt = writeFile(s.dir.path(), "bill.png", "png");
        // These three carry results from one case to the next: "add" sets id, "receipt added" sets
        // attachment, "transfer added" fills x. The cases therefore depend on their order, and
        // taking one out breaks those after it.
        qint64 id = 0;
        Transfer x;
        qint64 attachment = 0;
        // The loop below calls change, compares the number of new rows with rows, then calls
        // check, which looks at the newest entry.
        struct Case {
            const char *name;
            std::function<void()> change;
            int rows; // history rows it adds
            std::function<void()> check;
        };
        const QList<Case> cases = {
            {"add", [&] { id = s.db.addTxn(txn(b.lakCash, 2024, "2024-04-01", 300, 0, "ຂາຍ")); }, 1,
             [&] {
                 // history() gives the newest version first, so first() is the row the case has
                 // just written.
                 const HistoryEntry e = s.db.history(id).first();
                 QCOMPARE(e.kind, HistoryEntry::Added);
                 QVERIFY(e.before.isEmpty());
                 QCOMPARE(e.after.value("income").toDouble(), 300.0);
                 QCOMPARE(e.after.value("description").toString(), QString("ຂາຍ"));
                 QCOMPARE(e.after.value("date").toString(), QString("2024-04-01"));
             }},
            {"edit",
             [&] {
                 // The helper builds a movement without an id; setting it is what makes updateTxn
                 // change the existing row. Fields not set here would be overwritten with their
                 // defaults.
                 Txn t = txn(b.lakCash, 2024, "2024-04-02", 350.5, 0, "ຂາຍ ສິນຄ້າ");
                 t.id = id;
                 t.voucherNo = "AB-0100";
                 s.db.updateTxn(t);
             },
             1,
             [&] {
                 const HistoryEntry e = s.db.history(id).first();
                 QCOMPARE(e.kind, HistoryEntry::Changed);
                 QCOMPARE(e.before.value("income").toDouble(), 300.0);
                 QCOMPARE(e.after.value("income").toDouble(), 350.5);
                 QCOMPARE(e.before.value("date").toString(), QString("2024-04-01"));
                 QCOMPARE(e.after.value("voucher").toString(), QString("AB-0100"));
             }},
            {"receipt added",
             [&] {
                 s.db.addAttachment(id, receipt);
                 // The id of the new receipt is read back from the movement's list, for the next
                 // case to delete it.
                 attachment = s.db.attachmentsOf(id).first().value("id").toLongLong();
             },
             1,
             [&] {
                 const HistoryEntry e = s.db.history(id).first();
                 // Receipt rows stand in the history of their movement, so item is compared along
                 // with kind to tell them from changes of the movement itself.
                 QCOMPARE(std::pair(e.item, e.kind), std::pair(QString("receipt"), HistoryEntry::Added));
                 QCOMPARE(e.after.value("file").toString(), QString("bill.png"));
             }},
            {"receipt deleted", [&] { s.db.deleteAttachment(attachment); }, 1,
             [&] {
                 const HistoryEntry e = s.db.history(id).first();
                 QCOMPARE(std::pair(e.item, e.kind), std::pair(QString("receipt"), HistoryEntry::Deleted));
                 QCOMPARE(e.before.value("file").toString(), QString("bill.png"));
             }},
            {"delete with a receipt",
             [&] {
                 // The two rows are one for adding the receipt and one for the deletion. The
                 // receipt that goes with the movement gets no row of its own; its file name is
                 // kept in the deletion's before fields.
                 s.db.addAttachment(id, receipt);
                 s.db.deleteTxn(id);
             },
             2,
             [&] {
                 const HistoryEntry e = s.db.history(id).first();
                 QCOMPARE(e.kind, HistoryEntry::Deleted);
                 QVERIFY(e.after.isEmpty());
                 QCOMPARE(e.before.value("income").toDouble(), 350.5);
                 QCOMPARE(e.before.value("receipts").toStringList(), QStringList({"bill.png"}));
                 // The six are added, edited, receipt added, receipt deleted, receipt added again
                 // and deleted. They stay readable after the movement itself is gone.
                 QCOMPARE(s.db.history(id).size(), 6); // every version, newest first
                 QCOMPARE(s.db.history(id).last().kind, HistoryEntry::Added);
             }},
            {"transfer added",
             [&] {
                 x = usdToLak(b);
                 s.db.addTransfer(x);
             },
             2, // a row per leg
             [&] {
                 // The leg out is an expense in dollars and the leg in an income in kip; both
                 // point to the transfer by its id.
                 const HistoryEntry out = s.db.history(x.outTxnId).first(), in = s.db.history(x.inTxnId).first();
                 QCOMPARE(std::pair(out.kind, in.kind), std::pair(HistoryEntry::Added, HistoryEntry::Added));
                 QCOMPARE(out.after.value("expense").toDouble(), 10.0);
                 QCOMPARE(in.after.value("transfer").toLongLong(), x.id);
             }},
            {"transfer changed",
             [&] {
                 // Only the amount received changes, yet a row is expected for each of the two
                 // legs.
                 x.amountIn = 216000;
                 s.db.updateTransfer(x);
             },
             2,
             [&] {
                 const HistoryEntry in = s.db.history(x.inTxnId).first();
                 QCOMPARE(in.kind, HistoryEntry::Changed);
                 QCOMPARE(std::pair(in.before.value("income").toDouble(), in.after.value("income").toDouble()),
                          std::pair(215000.0, 216000.0));
             }},
            {"transfer deleted", [&] { s.db.deleteTransfer(x.id); }, 2,
             [&] { QCOMPARE(s.db.history(x.outTxnId).first().kind, HistoryEntry::Deleted); }},
            {"opening changed", [&] { s.db.setOpening(b.lakCash, 2024, 1500, "ນັບຄືນ"); }, 1,
             [&] {
                 // The 1000 in the before fields is the opening that makeSmallBook gave this
                 // account.
                 const HistoryEntry e = s.db.openingHistory(b.lakCash, 2024).first();
                 QCOMPARE(e.kind, HistoryEntry::Changed);
                 QCOMPARE(std::pair(e.before.value("opening").toDouble(), e.after.value("opening").toDouble()),
                          std::pair(1000.0, 1500.0));
             }},
            {"opening set the same", [&] { s.db.setOpening(b.lakCash, 2024, 1500, "ນັບຄືນ"); }, 0, [] {}},
            {"opening added", [&] { s.db.setOpening(b.lakBank, 2024, 70, QString()); }, 1,
             [&] { QCOMPARE(s.db.openingHistory(b.lakBank, 2024).first().kind, HistoryEntry::Added); }},
        };
        // The count is taken anew for each case, so rows is a difference; it is 0 where an opening
        // is set to the value it already has.
        for (const Case &c : cases) {
            const qint64 before = historyRows(s.db);
            c.change();
            QVERIFY2(historyRows(s.db) == before + c.rows, c.name);
            c.check();
            // A failed QCOMPARE inside a check returns from that lambda only. Without this test
            // the loop would go on to cases that build on the failed one.
            if (QTest::currentTestFailed())
                QFAIL(c.name);
        }
    }

    // A change that is refused or fails half-way leaves neither the change nor a history row: the
    // history row is written in the change's own transaction.
    void aFailedChangeWritesNone() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        Transfer x = usdToLak(b);
        s.db.addTransfer(x);
        const qint64 rows = historyRows(s.db);
        // A leg of a transfer may not be edited as a single movement, so updateTxn has to refuse
        // it.
        Txn leg = txn(b.lakCash, 2024, "2024-05-01", 1, 0);
        leg.id = x.inTxnId;
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.updateTxn(leg));
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addAttachment(x.inTxnId, writeFile(s.dir.path(), "a.exe")));
        QCOMPARE(historyRows(s.db), rows);

        // The history cannot be written: nothing of the change stays.
        openBookFile(s.db.dbPath)->exec(
            "CREATE TRIGGER no_history BEFORE INSERT ON change_history BEGIN SELECT RAISE(ABORT, 'full'); END");
        // The trigger above aborts each insert into change_history, so a change can only fail at
        // that step and must be rolled back whole. Five kinds of change are tried against this one
        // snapshot.
        const std::string snapshot = bookSnapshot(s.db);
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addTxn(txn(b.lakCash, 2024, "2024-06-01", 5, 0)));
        // The income is raised by 1 so that there is a real difference to record.
        Txn changed = s.db.txns(b.lakCash, 2024).first();
        changed.income += 1;
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.updateTxn(changed));
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.deleteTxn(changed.id));
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.deleteTransfer(x.id));
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.setOpening(b.lakCash, 2024, 5, QString()));
        QCOMPARE(bookSnapshot(s.db), snapshot);
        QCOMPARE(historyRows(s.db), rows);
    }

    // The history is in the book: it is there after a reopen, and an older book gets an empty one.
    // Clearing a year takes that year's history only; deleting an account takes the account's.
    void theHistoryLastsAndGoesWithItsYearOrAccount() {
        // The folder and the path outlive the blocks below; leaving a block destroys its AppDb, so
        // the next one opens the book from disk.
        QTemporaryDir dir;
        qint64 id = 0;
        QString path;
        {
            AppDb db;
            db.init(dir.path());
            const SmallBook b = makeSmallBook(db);
            db.createYear(2025);
            id = db.addTxn(txn(b.lakCash, 2025, "2025-02-01", 9, 0));
            db.addTxn(txn(b.usdCash, 2024, "2024-02-01", 3, 0));
            path = db.dbPath;
        }
        {
            AppDb db;
            db.init(dir.path());
            QCOMPARE(db.history(id).size(), 1);
            const qint64 in2024 = historyRows(db, "year=2024");
            // Guards the comparison after the clearing, which would prove nothing if 2024 had no
            // rows.
            QVERIFY(in2024 > 0);
            db.clearYearData(2025);
            QCOMPARE(historyRows(db, "year=2025"), 0);
            QCOMPARE(historyRows(db, "year=2024"), in2024);
            // The ids from makeSmallBook went with the first block, so the account is looked up by
            // currency and category. If none matched, usd would stay 0 and the check for rows
            // below would fail.
            qint64 usd = 0;
            for (const Account &a : db.allAccounts())
                if (a.currency == "USD" && a.category == "cash")
                    usd = a.id;
            const QString where = QString("account_id=%1").arg(usd).toStdString().c_str();
            QVERIFY(historyRows(db, qPrintable(where)) > 0);
            db.deleteAccount(usd);
            QCOMPARE(historyRows(db, qPrintable(where)), 0);
            // The account had one history row, its movement of 1 February 2024, and the rows of
            // 2025 are already cleared: what is left is the 2024 count less one.
            QCOMPARE(historyRows(db), in2024 - 1);
        }
        // Runs while no AppDb has the book open. The init that follows brings the older book up to
        // date with an empty history, although its movements are still there; the next new
        // movement is recorded again.
        downgradeToSchema4(path);
        AppDb db;
        db.init(dir.path());
        QCOMPARE(historyRows(db), 0);
        const qint64 again = db.addTxn(txn(db.allAccounts().first().id, 2024, "2024-03-01", 1, 0));
        QCOMPARE(db.history(again).size(), 1);
    }
};

// The kind of application object follows from the Qt modules the test is built with.
QTEST_MAIN(TestHistory)
#include "test_history.moc"
