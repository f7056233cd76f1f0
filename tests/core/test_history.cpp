// The change history: each change of a movement, an opening, a transfer or a receipt writes one
// row in its own transaction, with the fields before and after; a change that fails writes none;
// the history outlives a reopen; clearing a year or deleting an account takes theirs only. The
// bin and undo read it: a deleted movement comes back exactly, with its receipt files; each kind
// of change is undone and redone, and one changed since is refused.
#include "fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QSet>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {
// Counts the history rows that meet the condition, which goes into the SQL as it stands; the
// default 1=1 counts the whole table.
qint64 historyRows(AppDb &db, const char *where = "1=1") {
    return db.raw().queryInt(std::string("SELECT COUNT(*) FROM change_history WHERE ") + where);
}

// What undo and a restore from the bin must give back: every movement, receipt (and its file's
// bytes), transfer and opening, ids included.
QString bookState(AppDb &db) {
    QStringList out;
    auto rows = [&](const char *query) {
        sql::Stmt st(db.raw(), query);
        while (st.step()) {
            QStringList row;
            for (int i = 0; i < st.columns(); ++i)
                row << st.col(i).toText();
            out << row.join(QLatin1Char('|'));
        }
    };
    rows("SELECT id, account_id, year, txn_date, voucher_no, description, income, expense, created_at "
         "FROM transactions ORDER BY id");
    rows("SELECT id, txn_id, file_name, kind FROM attachments ORDER BY id");
    rows("SELECT id, out_txn_id, in_txn_id, from_account_id, to_account_id, year, txn_date, amount_out, amount_in "
         "FROM transfers ORDER BY id");
    rows("SELECT account_id, year, opening_balance, opening_note FROM account_years ORDER BY account_id, year");
    const QDir receipts(db.attachDir);
    for (const QString &f : receipts.entryList(QDir::Files, QDir::Name))
        out << f + QLatin1Char(':') + QString::fromLatin1(fileDigest(receipts.filePath(f)).toHex());
    return out.join(QLatin1Char('\n'));
}

QStringList binned(AppDb &db) {
    return QDir(db.deletedReceiptsDir()).entryList(QDir::Files, QDir::Name);
}

// Every movement and receipt as its history last left it: a movement whose last row deletes it is
// not there, any other is there with the fields its last row gave it; every receipt a movement's
// rows added and did not take away is there, and no other. Empty when they agree.
QString historyDisagrees(AppDb &db) {
    QStringList out;
    sql::Stmt ids(db.raw(), "SELECT DISTINCT item_id FROM change_history WHERE item='movement'");
    QList<qint64> movements;
    while (ids.step())
        movements << ids.col(0).toInt64();
    for (qint64 id : movements) {
        const QList<HistoryEntry> rows = db.history(id); // newest first
        QSet<qint64> receipts;
        bool live = false;
        QVariantMap fields;
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            if (it->item == "receipt") {
                if (it->kind == HistoryEntry::Added)
                    receipts.insert(it->after.value("id").toLongLong());
                else
                    receipts.remove(it->before.value("id").toLongLong());
                continue;
            }
            live = it->kind != HistoryEntry::Deleted;
            fields = it->after;
            if (!live || it->after.contains("receipts")) { // a plain edit's row does not name them
                receipts.clear();
                for (const QVariant &r : it->after.value("receipt_ids").toList())
                    receipts.insert(r.toLongLong());
            }
        }
        sql::Stmt now(db.raw(), "SELECT txn_date, voucher_no, description, income, expense, account_id FROM "
                                "transactions WHERE id=?");
        now.bind(1, id);
        const bool there = now.step();
        if (there != live) {
            out << QString("movement %1: %2, its history says %3").arg(id).arg(there).arg(live);
            continue;
        }
        if (!there)
            continue;
        if (now.col(0).toText() != fields.value("date").toString() || now.col(2).toText() != fields.value("description").toString() ||
            now.col(3).toReal() != fields.value("income").toDouble() || now.col(4).toReal() != fields.value("expense").toDouble() ||
            now.col(5).toInt64() != fields.value("account_id").toLongLong())
            out << QString("movement %1: its fields are not its history's last").arg(id);
        sql::Stmt files(db.raw(), "SELECT id FROM attachments WHERE txn_id=?");
        files.bind(1, id);
        QSet<qint64> stored;
        while (files.step())
            stored.insert(files.col(0).toInt64());
        if (stored != receipts)
            out << QString("movement %1: %2 receipts, its history says %3").arg(id).arg(stored.size()).arg(receipts.size());
    }
    if (const qint64 untold = db.raw().queryInt("SELECT COUNT(*) FROM transactions t WHERE NOT EXISTS (SELECT 1 FROM "
                                                "change_history h WHERE h.item_id=t.id AND h.item='movement')"))
        out << QString("%1 movements without a history").arg(untold);
    return out.join('\n');
}

const char *kChildEnv = "TAVO_HISTORY_CHILD";

// The child of the kill test: "root|k" makes a run of changes of every kind in the book in root and
// kills itself after the k-th statement they run. Exits with 0 when it got through first.
int changesChild(const QStringList &a) {
    AppDb db;
    db.init(a[0]);
    const qint64 cash = db.allAccounts()[0].id, bank = db.allAccounts()[1].id, usd = db.allAccounts()[2].id;
    int seen = 0;
    const int killAt = a[1].toInt();
    db.raw().measureWork([&](qint64) {
        if (seen++ == killAt)
            ::kill(::getpid(), SIGKILL);
    });
    Txn t = txn(cash, 2024, "2024-06-01", 700, 0, "ຂາຍ");
    t.id = db.addTxn(t);
    db.addAttachment(t.id, QDir(a[0]).filePath("bill.png"));
    t.income = 750;
    db.updateTxn(t);
    Transfer x;
    x.fromAccountId = usd;
    x.toAccountId = bank;
    x.txnDate = "2024-06-02";
    x.year = 2024;
    x.amountOut = 10;
    x.amountIn = 215000;
    db.addTransfer(x);
    x.amountIn = 216000;
    db.updateTransfer(x);
    db.deleteTxn(t.id);
    db.restoreDeleted(t.id);
    db.deleteAttachment(db.attachmentsOf(t.id).first().value("id").toLongLong());
    db.undo();
    db.setOpening(bank, 2024, 99, QString());
    db.deleteTransfer(x.id);
    db.undo();
    return 0;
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
        Txn leg = txn(b.lakCash, 2024, "2024-05-01", 1, 0);
        leg.id = x.inTxnId;
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.updateTxn(leg));
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addAttachment(x.inTxnId, writeFile(s.dir.path(), "a.exe")));
        QCOMPARE(historyRows(s.db), rows);

        // The history cannot be written: nothing of the change stays.
        failOn(*s.db.openWriter(), "change_history", "INSERT");
        const std::string snapshot = bookSnapshot(s.db);
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addTxn(txn(b.lakCash, 2024, "2024-06-01", 5, 0)));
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

    // A process killed after any statement of a run of changes of every kind (adds, edits,
    // deletes, receipts, transfers, a restore from the bin, undos) leaves no change without its
    // history row and no history row without its change.
    void aKillNeverSplitsAChangeFromItsHistory() {
        QTemporaryDir pristine;
        {
            AppDb db;
            db.init(pristine.path());
            makeSmallBook(db);
            QCOMPARE(historyDisagrees(db), QString());
        }
        const QString book = "tavo_accounting_la/accounting.db";
        killAtEachStep(
            kChildEnv,
            [&](const QString &root) {
                QDir().mkpath(root + "/tavo_accounting_la");
                QVERIFY(QFile::copy(pristine.filePath(book), QDir(root).filePath(book)));
                writeFile(root, "bill.png", "a bill");
            },
            [&](int k, const QString &root, bool) {
                AppDb db;
                db.init(root);
                const QString disagreement = historyDisagrees(db);
                QVERIFY2(disagreement.isEmpty(), qPrintable(QString("killed at %1: %2").arg(k).arg(disagreement)));
            },
            20);
    }

    // A year is closed by its carry into the next: changes of its movements and receipts after
    // that are what the checks list as made after the close; those before are not. Carries are in
    // the openings' history.
    void changesAfterTheYearWasCarried() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        Txn early = txn(b.lakCash, 2024, "2024-06-01", 10, 0);
        early.id = s.db.addTxn(early);
        QVERIFY(s.db.changesAfterClose(2024, 100).isEmpty());
        s.db.createYear(2025);
        QCOMPARE(s.db.openingHistory(b.lakCash, 2025).first().item, QString("carry"));
        QVERIFY(s.db.changesAfterClose(2024, 100).isEmpty());

        early.income = 12;
        s.db.updateTxn(early);
        s.db.addAttachment(early.id, writeFile(s.dir.path(), "late.png"));
        s.db.addTxn(txn(b.lakCash, 2025, "2025-01-05", 1, 0)); // the open year: not a change after a close
        const QList<HistoryEntry> late = s.db.changesAfterClose(2024, 100);
        QCOMPARE(late.size(), 2);
        QCOMPARE(std::pair(late[0].item, late[0].kind), std::pair(QString("movement"), HistoryEntry::Changed));
        QCOMPARE(late[1].item, QString("receipt"));
        QList<BookFinding> found;
        for (const BookFinding &f : s.db.checkBooks(2024))
            if (f.kind == BookFinding::ChangedAfterClose)
                found << f;
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].txnId, early.id);
        QCOMPARE(found[0].amount, 12.0);
        QVERIFY(findingText(found[0]).startsWith(QString("ແກ້ໄຂ")));
        QVERIFY(findingText(found[1]).startsWith(QString("ແນບໃບບິນ")));

        QCOMPARE(s.db.recarry(2025), 1);
        const HistoryEntry carry = s.db.openingHistory(b.lakCash, 2025).first();
        QCOMPARE(std::pair(carry.item, carry.kind), std::pair(QString("carry"), HistoryEntry::Changed));
        QCOMPARE(carry.after.value("opening").toDouble() - carry.before.value("opening").toDouble(), 2.0);
        QCOMPARE(s.db.changesAfterClose(2025, 100).size(), 0);
    }

    // A deleted movement waits in the bin with its receipt files and comes back exactly: its id,
    // fields and receipts (ids, names, bytes), its voucher even when a later movement took it (the
    // checks then show the duplicate); a transfer's leg brings the other leg and the transfer.
    void theBinGivesBackExactly() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        Txn sale = txn(b.lakCash, 2024, "2024-03-09", 125000.5, 0, "ຂາຍ ເຂົ້າສານ");
        sale.voucherNo = "AB-0042";
        const qint64 id = s.db.addTxn(sale);
        s.db.addAttachment(id, writeFile(s.dir.path(), "ໃບບິນ.png", "first bill"));
        s.db.addAttachment(id, writeFile(s.dir.path(), "scan.pdf", "second bill"));
        Transfer x = usdToLak(b);
        s.db.addTransfer(x);
        const std::optional<Transfer> transfer = s.db.transfer(x.id);
        const QString whole = bookState(s.db);

        s.db.deleteTxn(id);
        s.db.deleteTxn(x.inTxnId); // a leg: the transfer goes
        QCOMPARE(QDir(s.db.attachDir).entryList(QDir::Files).size(), 0);
        QCOMPARE(binned(s.db).size(), 2);
        const QList<BinEntry> bin = s.db.bin(2024);
        QCOMPARE(bin.size(), 3); // the movement and both legs, newest deletion first
        QCOMPARE(bin.last().txn.id, id);
        QCOMPARE(bin.last().txn.description, QString("ຂາຍ ເຂົ້າສານ"));
        QCOMPARE(bin.last().txn.income, 125000.5);
        QCOMPARE(bin.last().receipts, 2);
        QCOMPARE(bin.first().transferId, x.id);
        QVERIFY(s.db.bin(2025).isEmpty());

        Txn reuse = txn(b.lakBank, 2024, "2024-03-10", 5, 0);
        reuse.voucherNo = "AB-0042";
        const qint64 taker = s.db.addTxn(reuse);
        QCOMPARE(s.db.restoreDeleted(id), 0);
        QCOMPARE(s.db.restoreDeleted(x.outTxnId), 0); // either leg brings both
        s.db.deleteTxn(taker);
        QCOMPARE(bookState(s.db), whole);
        QCOMPARE(s.db.transfer(x.id)->amountIn, transfer->amountIn);
        QCOMPARE(s.db.transferOfTxn(x.inTxnId)->id, x.id);
        QVERIFY(binned(s.db).isEmpty());
        QCOMPARE(s.db.bin(2024).size(), 1); // only the taker now
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.restoreDeleted(id)); // not in the bin any more

        // The restored movement's voucher is shared with a live one again: the checks say so.
        s.db.restoreDeleted(taker);
        bool duplicate = false;
        for (const BookFinding &f : s.db.checkBooks(2024))
            duplicate = duplicate || (f.kind == BookFinding::DuplicateVoucher && f.voucher == "AB-0042");
        QVERIFY(duplicate);
        QCOMPARE(s.db.history(id).first().kind, HistoryEntry::Added);
    }

    // The bin keeps a deletion until it is older than the days set, or until it is emptied on
    // demand; then the deletion can no longer be restored and its files are gone. Clearing a year
    // or deleting an account takes their deletions' files too.
    void theBinEmptiesByAgeOrOnDemand() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QCOMPARE(s.db.binKeepDays(), AppDb::kDefaultBinDays);
        qint64 ids[3];
        for (int i = 0; i < 3; ++i) {
            ids[i] = s.db.addTxn(txn(i == 2 ? b.usdCash : b.lakCash, 2024, "2024-02-01", 10 + i, 0));
            s.db.addAttachment(ids[i], writeFile(s.dir.path(), QString("r%1.png").arg(i), QByteArray::number(i)));
            s.db.deleteTxn(ids[i]);
        }
        // The first deletion is 100 days old.
        s.db.openWriter()
            ->exec(QString("UPDATE change_history SET made_at='%1' WHERE item_id=%2 AND kind='delete'")
                       .arg(QDateTime::currentDateTime().addDays(-100).toString("yyyy-MM-ddTHH:mm:ss.zzz"))
                       .arg(ids[0])
                       .toStdString());
        QCOMPARE(s.db.emptyBin(QDateTime::currentDateTime().addDays(-s.db.binKeepDays())), 1);
        QCOMPARE(s.db.bin(2024).size(), 2);
        QCOMPARE(binned(s.db).size(), 2);
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.restoreDeleted(ids[0]));
        QCOMPARE(s.db.emptyBin(QDateTime::currentDateTime().addDays(-90)), 0);

        s.db.deleteAccount(b.usdCash); // its deletion's file goes with its history
        QCOMPARE(binned(s.db).size(), 1);
        QCOMPARE(s.db.emptyBin(), 1);
        QVERIFY(s.db.bin(2024).isEmpty());
        QVERIFY(binned(s.db).isEmpty());

        const qint64 late = s.db.addTxn(txn(b.lakCash, 2024, "2024-02-02", 1, 0));
        s.db.addAttachment(late, writeFile(s.dir.path(), "late.png", "late"));
        s.db.deleteTxn(late);
        QCOMPARE(binned(s.db).size(), 1);
        s.db.clearYearData(2024);
        QVERIFY(binned(s.db).isEmpty());
    }

    // Each kind of change is undone (the book as it was before it, receipt files included) and
    // redone (as it was after it), each in one transaction.
    void undoAndRedoEachKind() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        qint64 id = 0, attachment = 0;
        Transfer x = usdToLak(b);
        const QList<std::pair<const char *, std::function<void()>>> changes = {
            {"add", [&] { id = s.db.addTxn(txn(b.lakCash, 2024, "2024-04-01", 300, 0, "ຂາຍ")); }},
            {"edit",
             [&] {
                 Txn t = txn(b.lakCash, 2024, "2024-04-02", 0, 80.25, "ຈ່າຍ");
                 t.id = id;
                 t.voucherNo = "AB-0007";
                 s.db.updateTxn(t);
             }},
            {"receipt added",
             [&] {
                 s.db.addAttachment(id, writeFile(s.dir.path(), "bill.png", "bill"));
                 attachment = s.db.attachmentsOf(id).first().value("id").toLongLong();
             }},
            {"receipt deleted", [&] { s.db.deleteAttachment(attachment); }},
            {"another receipt", [&] { s.db.addAttachment(id, writeFile(s.dir.path(), "bill2.png", "bill two")); }},
            {"delete with a receipt", [&] { s.db.deleteTxn(id); }},
            {"transfer added", [&] { s.db.addTransfer(x); }},
            {"transfer changed",
             [&] {
                 x.toAccountId = b.lakBank;
                 x.amountIn = 216000;
                 x.txnDate = "2024-05-03";
                 s.db.updateTransfer(x);
             }},
            {"transfer receipt", [&] { s.db.addAttachment(x.outTxnId, writeFile(s.dir.path(), "t.png", "t")); }},
            {"transfer deleted", [&] { s.db.deleteTransfer(x.id); }},
            {"opening changed", [&] { s.db.setOpening(b.lakCash, 2024, 1500, "ນັບຄືນ"); }},
            {"opening added", [&] { s.db.setOpening(b.usdCash, 2025, 70, QString()); }},
            {"a movement saved with its receipt, as one",
             [&] {
                 const int changes = s.db.undoCount();
                 const qint64 saved = s.db.addTxn(txn(b.lakBank, 2024, "2024-06-01", 9, 0, "ກັບໃບບິນ"));
                 s.db.addAttachment(saved, writeFile(s.dir.path(), "with.png", "with"));
                 s.db.joinChangesSince(changes);
             }},
        };
        for (const auto &[name, change] : changes) {
            const QString before = bookState(s.db);
            change();
            const QString after = bookState(s.db);
            QVERIFY2(before != after, name);
            const int depth = s.db.undoCount();
            QVERIFY2(s.db.undo() == AppDb::UndoOutcome::Done, name);
            QVERIFY2(bookState(s.db) == before, name);
            QCOMPARE(s.db.redoCount(), 1);
            QVERIFY2(s.db.redo() == AppDb::UndoOutcome::Done, name);
            QVERIFY2(bookState(s.db) == after, name);
            QCOMPARE(s.db.undoCount(), depth);
            QCOMPARE(s.db.redoCount(), 0);
        }
        // Undone in order, newest first, to the accounts as they were made (the small book's
        // movements and openings were changes of this run too).
        AppDb::UndoOutcome last;
        while ((last = s.db.undo()) == AppDb::UndoOutcome::Done) {
        }
        QCOMPARE(last, AppDb::UndoOutcome::Nothing);
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM transactions"), 0);
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM account_years"), 0);
        QVERIFY(QDir(s.db.attachDir).entryList(QDir::Files).isEmpty());
    }

    // Undo refuses a change whose rows changed since (another program's edit, an import) and
    // writes nothing; it goes on with the same book after a reopen, not with another one; a
    // change that failed is not on the list, a new one empties redo, and it keeps the last 50.
    void undoRefusesWhatChangedSince() {
        QTemporaryDir dir;
        TestDatabase book;
        AppDb db;
        openTestBook(db, dir.path(), book);
        const SmallBook b = makeSmallBook(db);
        const int base = db.undoCount(); // the openings of the small book
        const qint64 first = db.addTxn(txn(b.lakCash, 2024, "2024-04-01", 300, 0));
        const qint64 second = db.addTxn(txn(b.lakCash, 2024, "2024-04-02", 5, 0));
        Txn t = txn(b.lakCash, 2024, "2024-04-02", 6, 0);
        t.id = second;
        db.updateTxn(t);
        db.openWriter()->exec("UPDATE transactions SET income=7 WHERE id=" + std::to_string(second));
        const QString state = bookState(db);
        QCOMPARE(db.undoCount(), base + 3);
        QCOMPARE(db.undo(), AppDb::UndoOutcome::Conflict); // the edit
        QCOMPARE(db.undo(), AppDb::UndoOutcome::Conflict); // the add: its amount is not what it wrote
        QCOMPARE(bookState(db), state);
        QCOMPARE(db.undoCount(), base + 1);

        db.close();
        openTestBook(db, dir.path(), book);
        QCOMPARE(db.undo(), AppDb::UndoOutcome::Done);
        QCOMPARE(db.history(first).first().kind, HistoryEntry::Deleted);
        QVERIFY(!db.history(second).isEmpty());
        QCOMPARE(std::pair(db.undoCount(), db.redoCount()), std::pair(base, 1));

        const qint64 third = db.addTxn(txn(b.lakCash, 2024, "2024-04-03", 1, 0));
        failOn(*db.openWriter(), "transactions", "DELETE");
        QVERIFY_THROWS_EXCEPTION(DbError, db.deleteTxn(third));
        failNoMore(*db.openWriter(), "transactions");
        QCOMPARE(std::pair(db.undoCount(), db.redoCount()), std::pair(base + 1, 0));
        for (int i = 0; i < 60; ++i)
            db.addTxn(txn(b.lakBank, 2024, "2024-05-01", i + 1, 0));
        QCOMPARE(db.undoCount(), AppDb::kUndoDepth);

        // Another book in place (a restore): nothing of the old one is undone in it.
        db.clearUndo();
        QCOMPARE(db.undo(), AppDb::UndoOutcome::Nothing);
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildEnv))
        return changesChild(qEnvironmentVariable(kChildEnv).split('|'));
    if (const int missing = testEngineMissing())
        return missing;
    TestHistory t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_history.moc"
