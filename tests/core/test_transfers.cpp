// Transfers between own accounts: two legs written, changed and deleted together; accounts and
// companies that go; the figures that leave the legs out of income and expense.
#include "backup_archive.h"
#include "excel_service.h"
#include "fixtures.h"
#include "importer.h"

#include <QTest>
#include <csignal>
#include <random>
#include <unistd.h>

namespace {
// When this variable is set, main() runs upgradeChild() on its value instead of the tests, which
// is how the kill test turns this same program into its victim.
const char *kChildEnv = "TAVO_UPGRADE_CHILD";

// The child of the upgrade's kill test: "root|k" opens the book in root and kills itself after its
// k-th statement from the start of the upgrade. Exits with 0 when it got through first.
int upgradeChild(const QStringList &a) {
    // The hook has to be in place before init(), because init() is what calls it. From there the
    // work callback stays on the book while the upgrade runs on.
    AppDb db;
    db.deferSpeedIndexes = true;
    const int killAt = a[1].toInt();
    int seen = 0;
    db.beforeUpgrade = [&](AppDb &book, int) {
        book.raw().measureWork([&](qint64) {
            // The count starts at zero: with k = 3 the calls that see 0, 1 and 2 pass and the
            // fourth one kills. SIGKILL cannot be caught, so no destructor or rollback of this
            // process gets to tidy the file first.
            if (seen++ == killAt)
                ::kill(::getpid(), SIGKILL);
        });
    };
    db.init(a[0]);
    return 0;
}

// Puts the whole year's figures on one line, so that two states of a book can be compared with a
// single QCOMPARE. The transfers column is part of it, and so is the order of the rows.
QString summaryText(AppDb &db) {
    QString out;
    for (const SummaryRow &r : db.summary(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31")))
        out += QStringLiteral("%1 %2 %3 %4 %5;").arg(r.accountId).arg(r.opening).arg(r.income).arg(r.expense).arg(r.transfers);
    return out;
}
// Builds a transfer that is not stored yet. The ids of the transfer and its two legs are filled in
// by addTransfer(), so a test that needs them must keep the object it passed in.
Transfer transfer(qint64 from, qint64 to, double out, double in, const QString &date = QStringLiteral("2024-05-02"),
                  const QString &description = QStringLiteral("ຝາກເງິນເຂົ້າທະນາຄານ")) {
    Transfer t;
    t.fromAccountId = from;
    t.toAccountId = to;
    t.amountOut = out;
    t.amountIn = in;
    // The year is taken from the date once, here. A test that changes txnDate afterwards keeps
    // this year, so such changes stay within 2024.
    t.year = QDate::fromString(date, Qt::ISODate).year();
    t.txnDate = date;
    t.voucherNo = QStringLiteral("AB-0042");
    t.description = description;
    return t;
}

// Rounds to whole cents so that sums are exact integers. Rounding is needed because 0.29 * 100 is
// slightly below 29 in binary, and cutting it off would give 28.
qint64 cents(double x) {
    return qRound64(x * 100);
}

// The movement of the account's journal with this id.
std::optional<Txn> row(AppDb &db, qint64 account, int year, qint64 id) {
    // Looks only in the one account's journal for that year, so a leg that has moved to another
    // account is no longer found under its old one.
    for (const Txn &t : db.txns(account, year))
        if (t.id == id)
            return t;
    return std::nullopt;
}

// The small book's company and its accounts, plus a second company, Beta, with one account of its
// own to send money to.
struct Books {
    SmallBook a;
    qint64 beta = 0, betaCash = 0;
};
Books twoCompanies(AppDb &db) {
    Books b;
    b.a = makeSmallBook(db);
    b.beta = db.addCompany(QStringLiteral("Beta"), QStringLiteral("BT"));
    // The tests count on the new company coming with an account, and on the first one being in
    // kip: they send it equal amounts from lakCash and differing ones from usdCash.
    b.betaCash = db.accountsOf(b.beta).first().id;
    return b;
}
} // namespace

// Each test builds its own store in a temporary directory, so none depends on what another left
// behind or on the order they run in. A slot ending in _data supplies the rows for the test of the
// same name.
class TestTransfers : public QObject {
    Q_OBJECT
private slots:
    // Same currency, across currencies, across companies: both legs are stored with the transfer's
    // date, voucher and description; either leg leads to the transfer; both journals mark them.
    void bothLegsAreStored_data() {
        // Kind picks the two accounts: 0 is lakCash to lakBank, 1 is usdCash to lakCash, 2 is
        // lakCash to Beta's account.
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("out");
        QTest::addColumn<double>("in");
        QTest::newRow("cash to bank, kip") << 0 << 250.0 << 250.0;
        // The one row whose two amounts differ (100 dollars at 21,450 kip), and so the one that
        // would show the amounts of the legs being swapped.
        QTest::newRow("dollars into kip") << 1 << 100.0 << 2145000.0;
        QTest::newRow("to another company") << 2 << 75.5 << 75.5;
    }
    void bothLegsAreStored() {
        QFETCH(int, kind);
        QFETCH(double, out);
        QFETCH(double, in);
        TempStore s;
        const Books b = twoCompanies(s.db);
        const qint64 from = kind == 1 ? b.a.usdCash : b.a.lakCash;
        const qint64 to = kind == 2 ? b.betaCash : kind == 1 ? b.a.lakCash : b.a.lakBank;
        Transfer t = transfer(from, to, out, in);
        // addTransfer() returns the transfer's id and also writes the ids of both legs into t; the
        // lookups below rely on them.
        const qint64 id = s.db.addTransfer(t);
        QVERIFY(id > 0 && t.outTxnId > 0 && t.inTxnId > 0);
        const Txn outLeg = *row(s.db, from, 2024, t.outTxnId), inLeg = *row(s.db, to, 2024, t.inTxnId);
        // The leg that leaves is a pure expense in the source account and the leg that arrives a
        // pure income in the target. The other column must be exactly zero, not merely small.
        QCOMPARE(std::pair(outLeg.income, outLeg.expense), std::pair(0.0, out));
        QCOMPARE(std::pair(inLeg.income, inLeg.expense), std::pair(in, 0.0));
        for (const Txn &leg : {outLeg, inLeg}) {
            QCOMPARE(leg.txnDate, t.txnDate);
            QCOMPARE(leg.voucherNo, t.voucherNo);
            QCOMPARE(leg.description, t.description);
            const std::optional<Transfer> back = s.db.transferOfTxn(leg.id);
            QVERIFY(back && back->id == id && back->amountOut == out && back->amountIn == in);
        }
        // Marks are fetched per account and year and keyed by movement id. The two legs therefore
        // need two calls, and each mark must name the account at the other end.
        const TransferMark outMark = s.db.transferMarks(from, 2024).value(t.outTxnId);
        const TransferMark inMark = s.db.transferMarks(to, 2024).value(t.inTxnId);
        QVERIFY(outMark.transferId == id && outMark.outgoing && outMark.otherAccountId == to);
        QVERIFY(inMark.transferId == id && !inMark.outgoing && inMark.otherAccountId == from);
        QVERIFY(!s.db.transferOfTxn(s.db.txns(b.a.lakCash, 2024).first().id)); // a plain movement
        // Search finds both legs and marks them as the journals do; a plain movement unmarked.
        SearchQuery q;
        q.text = t.description;
        q.scanYear = 2024;
        // Only the two legs carry this description, so two hits mean that both were found and that
        // neither was listed twice.
        const QList<SearchHit> hits = s.db.search(q, 10);
        QCOMPARE(hits.size(), 2);
        for (const SearchHit &h : hits) {
            const TransferMark mark = h.txn.id == t.outTxnId ? outMark : inMark;
            QVERIFY(h.transfer && h.transfer->transferId == id && h.transfer->outgoing == mark.outgoing &&
                    h.transfer->otherAccountId == mark.otherAccountId && h.transfer->otherTxnId == mark.otherTxnId);
        }
        q.text = QStringLiteral("500");
        const QList<SearchHit> plain = s.db.search(q, 10);
        QVERIFY(!plain.isEmpty() && !plain.first().transfer);
    }

    // What the store refuses leaves nothing behind.
    void refused_data() {
        QTest::addColumn<int>("fault");
        QTest::newRow("one account") << 0;
        QTest::newRow("zero") << 1;
        QTest::newRow("one currency, two amounts") << 2;
        QTest::newRow("no such account") << 3;
        QTest::newRow("not a date") << 4;
        QTest::newRow("more than the books hold") << 5;
    }
    void refused() {
        QFETCH(int, fault);
        TempStore s;
        const Books b = twoCompanies(s.db);
        // A valid transfer to start from. Each case below spoils one thing in it, so the refusal
        // can have only that cause.
        Transfer t = transfer(b.a.lakCash, b.a.lakBank, 10, 10);
        switch (fault) {
        case 0: t.toAccountId = t.fromAccountId; break;
        case 1: t.amountOut = t.amountIn = 0; break;
        // Both accounts are in kip, so 10 out and 11 in cannot both be right. Between currencies
        // differing amounts are normal.
        case 2: t.amountIn = 11; break;
        case 3: t.toAccountId = 999; break;
        // February 2024 has 29 days, so this looks like a date but is none. The year field still
        // says 2024 from when the transfer was built.
        case 4: t.txnDate = QStringLiteral("2024-02-30"); break;
        // Both amounts are raised together; otherwise the rule about one currency and two amounts
        // would be the one to refuse it.
        case 5: t.amountOut = t.amountIn = 1e15; break;
        }
        // Taken just before the call and compared as a whole, so a single leg written before the
        // refusal would show up.
        const std::string before = bookSnapshot(s.db);
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addTransfer(t));
        QCOMPARE(bookSnapshot(s.db), before);
    }

    // Editing changes both legs at once (a leg alone cannot be changed); deleting either leg, or
    // the transfer, takes both away with their receipts.
    void editAndDelete_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("delete the expense leg") << 0;
        QTest::newRow("delete the income leg") << 1;
        QTest::newRow("delete the transfer") << 2;
    }
    void editAndDelete() {
        QFETCH(int, way);
        TempStore s;
        const Books b = twoCompanies(s.db);
        Transfer t = transfer(b.a.usdCash, b.a.lakCash, 100, 2145000);
        s.db.addTransfer(t);
        Txn leg = *row(s.db, b.a.usdCash, 2024, t.outTxnId);
        leg.expense = 1;
        // The leg exists and its new amount is a plain 1, so it is refused for belonging to a
        // transfer: changing it alone would leave 1 on one side and 2,145,000 on the other.
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.updateTxn(leg));

        // The copy carries the ids that addTransfer() filled in. The legs are looked up below
        // under those same ids, so an edit must change the two existing movements rather than
        // write new ones.
        Transfer edited = t;
        edited.toAccountId = b.betaCash;
        edited.txnDate = QStringLiteral("2024-06-30");
        edited.amountOut = 50;
        // 50 dollars at the same 21,450 kip. Account, date, amounts and description all change in
        // one call, so a field forgotten on either leg has a chance to show.
        edited.amountIn = 1072500;
        edited.description = QStringLiteral("ແລກເງິນ");
        s.db.updateTransfer(edited);
        // The two left are the fixture's own movements.
        QVERIFY(s.db.txns(b.a.lakCash, 2024).size() == 2); // the leg moved to Beta
        const Txn in = *row(s.db, b.betaCash, 2024, t.inTxnId), out = *row(s.db, b.a.usdCash, 2024, t.outTxnId);
        QCOMPARE(in.income, 1072500.0);
        QCOMPARE(out.expense, 50.0);
        QCOMPARE(in.txnDate, edited.txnDate);
        QCOMPARE(out.description, edited.description);
        QCOMPARE(s.db.transfer(t.id)->toAccountId, b.betaCash);

        const QString receipt = writeFile(s.dir.path(), "slip.jpg");
        // The receipt hangs on the expense leg only. In the row that deletes the income leg, it
        // can go only if the deletion reaches the other leg as well.
        s.db.addAttachment(t.outTxnId, receipt);
        const qint64 movements = s.db.raw().queryInt("SELECT COUNT(*) FROM transactions");
        if (way == 2)
            s.db.deleteTransfer(t.id);
        else
            s.db.deleteTxn(way == 0 ? t.outTxnId : t.inTxnId);
        // Two fewer whichever way was taken: one fewer would mean a leg left alone, more would
        // mean that plain movements went too.
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM transactions"), movements - 2);
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM transfers"), 0);
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM attachments"), 0);
        QVERIFY(!s.db.transferOfTxn(t.inTxnId));
    }

    // An account or company that goes turns the transfers it shared into plain movements on the
    // side that stays, named after where the money went; a transfer with both sides going goes.
    void accountsAndCompaniesThatGo_data() {
        QTest::addColumn<int>("going");
        // How many of the two transfers lose exactly one side. Both start from lakCash, so
        // deleting it gives 2. Deleting the whole company takes both sides of the transfer to the
        // bank, which does not count, and only the source of the one to Beta, which gives 1.
        QTest::addColumn<int>("losingSide");
        QTest::newRow("the source account") << 0 << 2;
        QTest::newRow("the target account") << 1 << 1;
        QTest::newRow("the other company") << 2 << 1;
        QTest::newRow("the whole company") << 3 << 1;
    }
    void accountsAndCompaniesThatGo() {
        QFETCH(int, going);
        QFETCH(int, losingSide);
        TempStore s;
        const Books b = twoCompanies(s.db);
        Transfer toBank = transfer(b.a.lakCash, b.a.lakBank, 300, 300);
        Transfer toBeta = transfer(b.a.lakCash, b.betaCash, 40, 40, QStringLiteral("2024-07-01"));
        s.db.addTransfer(toBank);
        s.db.addTransfer(toBeta);
        const QList<qint64> accounts = {b.a.lakCash, b.a.lakBank, b.a.usdCash, b.betaCash};
        QHash<qint64, double> closings;
        // The closings are noted before anything is deleted. An account without movements counts
        // as 0 here and again in the comparison below.
        for (qint64 a : accounts)
            closings[a] = s.db.txns(a, 2024).isEmpty() ? 0 : s.db.txns(a, 2024).last().balance;

        QList<qint64> gone;
        switch (going) {
        case 0: gone = {b.a.lakCash}; break;
        case 1: gone = {b.a.lakBank}; break;
        case 2: gone = {b.betaCash}; break;
        case 3: gone = {b.a.lakCash, b.a.lakBank, b.a.usdCash}; break;
        }
        // Has to be asked before the deletion, while the transfers still exist.
        QCOMPARE(s.db.transfersLosingSide(gone), qint64(losingSide));
        if (going == 2)
            s.db.deleteCompany(b.beta);
        else if (going == 3)
            s.db.deleteCompany(b.a.company);
        else
            s.db.deleteAccount(gone.first());

        // Transfers that lose a side stop being transfers, and with the whole company the one to
        // the bank vanishes too. Of two, this leaves 0 for the source account, 1 for the target
        // account, 1 for Beta and 2 - 1 - 1 = 0 for the whole company.
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM transfers"), qint64(2 - losingSide - (going == 3)));
        for (qint64 a : accounts) {
            if (gone.contains(a))
                continue;
            // The side that stays keeps its movement with its amount, so its balance must not move
            // although the other end is gone.
            QCOMPARE(s.db.txns(a, 2024).isEmpty() ? 0 : s.db.txns(a, 2024).last().balance, closings[a]);
            for (const Txn &t : s.db.txns(a, 2024)) {
                const bool wasLeg = t.id == toBank.outTxnId || t.id == toBank.inTxnId || t.id == toBeta.outTxnId ||
                                    t.id == toBeta.inTxnId;
                // Plain movements, and legs whose transfer is still whole, keep their description
                // and are passed over.
                if (!wasLeg || s.db.transferOfTxn(t.id))
                    continue;
                // An expense leg is told where the money went, an income leg where it came from.
                // The note is added after the original description, which must survive in front of
                // it.
                const QString note = t.expense > 0 ? QStringLiteral("ໂອນໄປ") : QStringLiteral("ໂອນຈາກ");
                QVERIFY2(t.description.startsWith(QStringLiteral("ຝາກເງິນເຂົ້າທະນາຄານ — ") + note),
                         qPrintable(t.description));
            }
        }
    }

    // Clearing a year takes both legs and their link.
    void clearingAYear() {
        TempStore s;
        const Books b = twoCompanies(s.db);
        // The transfer crosses companies, so the clearing has to reach the journals of both.
        Transfer t = transfer(b.a.lakCash, b.betaCash, 10, 10);
        s.db.addTransfer(t);
        s.db.clearYearData(2024);
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM transfers"), 0);
        QVERIFY(s.db.txns(b.betaCash, 2024).isEmpty());
        QVERIFY(s.db.transferMarks(b.a.lakCash, 2024).isEmpty());
    }

    // On a book of plain movements and transfers of every kind, every summary and report row reads
    // income and expense without the legs, the transfers' net on their own, and
    // opening + income - expense + transfers = closing = the journal's last balance; against sums
    // kept by the test itself, in cents.
    void figuresLeaveTheLegsOut() {
        TempStore s;
        const Books b = twoCompanies(s.db);
        const QList<qint64> accounts = {b.a.lakCash, b.a.lakBank, b.a.usdCash, b.betaCash};
        // Expected figures of one account in cents. "before" is the opening at the start of the
        // range: the year's opening balance plus whatever moved earlier.
        struct Sums {
            qint64 before = 0, income = 0, expense = 0, transfers = 0;
        };
        QHash<qint64, Sums> want;
        for (qint64 a : accounts)
            want[a].before = cents(s.db.openingOf(a, 2024).openingBalance);
        // Both ends belong to the range. ISO dates sort as text in calendar order, so plain string
        // comparison is enough below. What falls after the end is stored in the book but counted
        // in no sum.
        const QString from = QStringLiteral("2024-03-01"), to = QStringLiteral("2024-10-31");
        // A fixed seed gives the same book on every run, so a failure can be repeated.
        std::mt19937 rng(7);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        for (int i = 0; i < 400; ++i) {
            // 2024 is a leap year: adding 0 to 365 days covers 1 January to 31 December.
            const QString date = QDate(2024, 1, 1).addDays(pick(366)).toString(Qt::ISODate);
            const bool inRange = date >= from && date <= to, before = date < from;
            const double amount = (1 + pick(1000000)) / 100.0;
            // Every third entry is a transfer, 134 of the 400; the other 266 are plain movements.
            if (i % 3 == 0) {
                const qint64 src = accounts[pick(4)];
                qint64 dst = accounts[pick(4)];
                // The store refuses a transfer within one account, so an equal pick is replaced:
                // by lakBank when the source is lakCash, otherwise by lakCash.
                if (dst == src)
                    dst = src == b.a.lakCash ? b.a.lakBank : b.a.lakCash;
                // There is one dollar account and the two ends differ, so this means exactly one
                // end is in dollars. Then the amounts are drawn independently; between kip
                // accounts they must be equal or the store would refuse them.
                const bool dollars = src == b.a.usdCash || dst == b.a.usdCash;
                const double in = dollars ? (1 + pick(100000000)) / 100.0 : amount;
                Transfer t = transfer(src, dst, amount, in, date);
                s.db.addTransfer(t);
                // A transfer before the range shifts the openings of both accounts; within it, it
                // goes to transfers alone and never touches income or expense.
                if (before) {
                    want[src].before -= cents(amount);
                    want[dst].before += cents(in);
                } else if (inRange) {
                    want[src].transfers -= cents(amount);
                    want[dst].transfers += cents(in);
                }
            } else {
                const qint64 a = accounts[pick(4)];
                const bool income = pick(2) == 0;
                s.db.addTxn(txn(a, 2024, date, income ? amount : 0, income ? 0 : amount));
                if (before)
                    want[a].before += income ? cents(amount) : -cents(amount);
                else if (inRange)
                    (income ? want[a].income : want[a].expense) += cents(amount);
            }
        }
        // The fixture's own movements: income before the range, an expense within it.
        want[b.a.lakCash].before += cents(500);
        want[b.a.lakCash].expense += cents(200);
        const QList<SummaryRow> rows = s.db.summary(2024, from, to);
        for (const SummaryRow &r : rows) {
            const Sums &w = want[r.accountId];
            QCOMPARE(cents(r.opening), w.before);
            QCOMPARE(cents(r.income), w.income);
            QCOMPARE(cents(r.expense), w.expense);
            QCOMPARE(cents(r.transfers), w.transfers);
            QCOMPARE(cents(r.closing()), w.before + w.income - w.expense + w.transfers);
        }
        const QList<ReportLine> lines = s.db.report(2024, from, to, std::nullopt, std::nullopt);
        QCOMPARE(lines.size(), qsizetype(accounts.size())); // the accounts with figures
        for (const ReportLine &l : lines) {
            // Report lines are matched to summary rows by account, company and currency together,
            // since an account name may occur in more than one company.
            const auto r = std::find_if(rows.cbegin(), rows.cend(), [&](const SummaryRow &r) {
                return r.accountName == l.accountName && r.companyName == l.companyName && r.currency == l.currency;
            });
            QVERIFY(r != rows.cend());
            // Compared as they are, without rounding to cents: report and summary must give the
            // very same numbers.
            QCOMPARE(std::tuple(l.opening, l.income, l.expense, l.transfers),
                     std::tuple(r->opening, r->income, r->expense, r->transfers));
        }
        // The charts' months of each currency add up to the year's rows.
        const QList<SummaryRow> year = s.db.summary(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
        for (const QString &currency : {QStringLiteral("LAK"), QStringLiteral("USD")}) {
            qint64 income = 0, expense = 0, transfers = 0, closing = 0;
            for (const SummaryRow &r : year)
                if (r.currency == currency) {
                    income += cents(r.income);
                    expense += cents(r.expense);
                    transfers += cents(r.transfers);
                    closing += cents(r.closing());
                }
            // Income, expense and transfers are flows, so the months are added up. The closing is
            // a level that carries over, so only the last month's is compared, with the sum of the
            // closings of that currency's accounts.
            qint64 mIncome = 0, mExpense = 0, mTransfers = 0;
            const QList<MonthFlow> months = s.db.monthlyFlows(2024, currency, std::nullopt);
            for (const MonthFlow &m : months) {
                mIncome += cents(m.income);
                mExpense += cents(m.expense);
                mTransfers += cents(m.transfers);
            }
            QCOMPARE(std::tuple(mIncome, mExpense, mTransfers), std::tuple(income, expense, transfers));
            QCOMPARE(cents(months.last().closing), closing);
        }
        // The whole year: the closing is the journal's last running balance.
        for (const SummaryRow &r : s.db.summary(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"))) {
            // Only a range that runs to the end of the year can be held against the last running
            // balance, because the journal goes on past any earlier end. An account without
            // movements closes at its opening.
            const QList<Txn> journal = s.db.txns(r.accountId, 2024);
            QCOMPARE(cents(r.closing()), cents(journal.isEmpty() ? r.opening : journal.last().balance));
        }
    }

    // The checks find no transfer in a book the program wrote, and each kind of disagreement made
    // by hand in the file.
    void checksFindLegsThatDisagree_data() {
        // The change is SQL with %in, %out and %usd standing for the ids of the legs and of the
        // dollar account, known only once the book exists. It goes straight to the database, past
        // the store's own refusals.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("found");
        QTest::newRow("as written") << QString() << QString();
        QTest::newRow("a leg gone") << "DELETE FROM transactions WHERE id=%in" << "ບໍ່ມີລາຍການຮັບເຂົ້າ";
        QTest::newRow("a date changed") << "UPDATE transactions SET txn_date='2024-05-03' WHERE id=%out"
                                        << "ວັນທີບໍ່ກົງກັນ";
        QTest::newRow("an amount changed") << "UPDATE transactions SET income=251 WHERE id=%in"
                                           << "ຈຳນວນເງິນບໍ່ກົງກັນ";
        QTest::newRow("a leg moved") << "UPDATE transactions SET account_id=%usd WHERE id=%out"
                                     << "ບັນຊີບໍ່ກົງກັນ";
    }
    void checksFindLegsThatDisagree() {
        QFETCH(QString, change);
        QFETCH(QString, found);
        TempStore s;
        const Books b = twoCompanies(s.db);
        Transfer t = transfer(b.a.lakCash, b.a.lakBank, 250, 250);
        s.db.addTransfer(t);
        // A second transfer that no row touches. Its amounts differ, 10 against 214,500, but so do
        // its currencies, so it must not be reported.
        Transfer away = transfer(b.a.usdCash, b.betaCash, 10, 214500, QStringLiteral("2024-08-08"));
        s.db.addTransfer(away);
        if (!change.isEmpty())
            s.db.raw().exec(change.replace("%in", QString::number(t.inTxnId))
                                .replace("%out", QString::number(t.outTxnId))
                                .replace("%usd", QString::number(b.a.usdCash))
                                .toStdString());
        QStringList details;
        // The check runs once for 2024 and once without a year. Each change must be found once by
        // both, hence the expected text twice, and nothing else of this kind.
        for (std::optional<int> year : {std::optional<int>(2024), std::optional<int>()})
            for (const BookFinding &f : s.db.checkBooks(year))
                if (f.kind == BookFinding::TransferMismatch)
                    details << f.detail;
        QCOMPARE(details, found.isEmpty() ? QStringList() : QStringList({found, found}));
    }

    // A transfer takes one voucher number, in the source company's series: numbers proposed for
    // movements and transfers of both companies run on without a gap.
    void vouchersRunOnWithoutGaps() {
        TempStore s;
        const Books b = twoCompanies(s.db);
        // Proposes the next number from what is already stored, so each number must be used in an
        // added entry before the next one is asked for.
        auto number = [&](qint64 company) {
            return s.db.nextVoucherNo(company, company == b.beta ? QStringLiteral("BT") : QStringLiteral("AB"));
        };
        for (int i = 0; i < 3; ++i) {
            Txn plain = txn(b.betaCash, 2024, "2024-04-01", 5, 0);
            plain.voucherNo = number(b.beta);
            s.db.addTxn(plain);
            Transfer within = transfer(b.a.lakCash, b.a.lakBank, 10, 10);
            within.voucherNo = number(b.a.company);
            s.db.addTransfer(within);
            Transfer across = transfer(b.a.lakCash, b.betaCash, 10, 10);
            across.voucherNo = number(b.a.company);
            s.db.addTransfer(across);
        }
        QCOMPARE(number(b.a.company), QStringLiteral("AB-0009")); // two plain movements of the fixture, six transfers
        // Beta's three plain movements used 1 to 3. The three transfers that arrived from the
        // other company carry its AB numbers and use up none of the BT series.
        QCOMPARE(number(b.beta), QStringLiteral("BT-0004"));
        // The two legs share one number, and Beta's journal holds numbers of the other series.
        // Neither may be taken for a duplicate or a gap.
        for (const BookFinding &f : s.db.checkBooks(std::nullopt))
            QVERIFY2(f.kind != BookFinding::VoucherGap && f.kind != BookFinding::DuplicateVoucher, qPrintable(f.detail));
    }

    // The program's own cash-flow workbook carries transfers: imported into an empty book, every
    // movement, every link between legs, every amount and balance comes back.
    void workbookRoundTrip() {
        TempStore from;
        const Books b = twoCompanies(from.db);
        const QList<qint64> accounts = {b.a.lakCash, b.a.lakBank, b.a.usdCash, b.betaCash};
        std::mt19937 rng(11);
        for (int i = 0; i < 200; ++i) {
            const qint64 src = accounts[rng() % 4];
            qint64 dst = accounts[rng() % 4];
            // Falls back on Beta's account, or on lakCash when Beta is the source, so the two ends
            // always differ.
            if (dst == src)
                dst = src == b.betaCash ? b.a.lakCash : b.betaCash;
            const bool dollars = src == b.a.usdCash || dst == b.a.usdCash;
            const double out = (1 + rng() % 100000) / 100.0;
            Transfer t = transfer(src, dst, out, dollars ? (1 + rng() % 10000000) / 100.0 : out,
                                  QDate(2024, 1, 1).addDays(int(rng() % 366)).toString(Qt::ISODate),
                                  QStringLiteral("ໂອນ %1").arg(i));
            // Padded to four digits: 7 becomes AB-0007.
            t.voucherNo = QStringLiteral("AB-%1").arg(i, 4, 10, QLatin1Char('0'));
            from.db.addTransfer(t);
            // A plain movement beside each transfer, on an account picked at random. About half of
            // them have income and expense at once, so the workbook must carry both columns of one
            // row.
            from.db.addTxn(txn(accounts[rng() % 4], 2024, t.txnDate, rng() % 2 ? 7.5 : 0, 2.25));
        }
        const QString path = from.dir.filePath(QStringLiteral("book.xlsx"));
        // The callback answers with the fixed path whatever it is asked.
        QVERIFY(ExcelService::exportWorkbook(
            from.db, [&](const QString &, const QString &, const QString &) { return std::optional(path); }, 2024,
            QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31")));

        TempStore to;
        const ImportSniff sniffed = importer::sniff(path);
        // The guess is handed on to plan() unchanged, so the workbook has to be recognised without
        // any help from a user.
        QVERIFY(sniffed.guess.ownWorkbook);
        const ImportPlan plan = importer::plan(to.db, sniffed.guess);
        QVERIFY(plan.problems.isEmpty());
        // An import that returns no count becomes -1, which no number of rows can equal.
        QCOMPARE(to.db.importPlan(plan, false).value_or(-1), qint64(plan.rows.size()));

        // Accounts by company, name and currency; movements, links and balances by them.
        auto key = [](AppDb &db, qint64 account) {
            for (const Account &a : db.allAccounts())
                if (a.id == account)
                    for (const Company &c : db.companies(false))
                        if (c.id == a.companyId)
                            return QStringLiteral("%1/%2/%3").arg(c.name, a.name, a.currency);
            return QString();
        };
        // One line for each movement, with its running balance and, for a leg, the direction and
        // the account at the other end. As both legs are listed, each link is checked from both
        // sides.
        auto describe = [&](AppDb &db) {
            QStringList out;
            for (const Account &a : db.allAccounts()) {
                const QHash<qint64, TransferMark> marks = db.transferMarks(a.id, 2024);
                for (const Txn &t : db.txns(a.id, 2024)) {
                    QString line = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                                       .arg(key(db, a.id), t.txnDate, t.voucherNo, t.description)
                                       .arg(t.income, 0, 'f', 2)
                                       .arg(t.expense, 0, 'f', 2)
                                       .arg(t.balance, 0, 'f', 2);
                    if (const auto m = marks.constFind(t.id); m != marks.cend())
                        line += (m->outgoing ? QStringLiteral("|to ") : QStringLiteral("|from ")) +
                                key(db, m->otherAccountId);
                    out << line;
                }
            }
            // The accounts may come in another order in the imported book, so the lines are sorted
            // before they are compared.
            out.sort();
            return out;
        };
        QCOMPARE(describe(to.db), describe(from.db));
        QCOMPARE(to.db.raw().queryInt("SELECT COUNT(*) FROM transfers"), 200);
        for (const BookFinding &f : to.db.checkBooks(2024))
            QVERIFY(f.kind != BookFinding::TransferMismatch);
    }

    // A book of the version before transfers opens with every figure as it was, and transfers
    // can then be made in it.
    void anEarlierBookIsUpgraded() {
        QTemporaryDir dir;
        QString before;
        {
            AppDb db;
            db.init(dir.path());
            const Books b = twoCompanies(db);
            db.addTxn(txn(b.betaCash, 2024, QStringLiteral("2024-02-02"), 0, 70));
            // Transfers are left out of this text; after the upgrade they are checked on their own
            // to be zero.
            for (const SummaryRow &r : db.summary(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31")))
                before += QStringLiteral("%1 %2 %3 %4;").arg(r.accountId).arg(r.opening).arg(r.income).arg(r.expense);
        }
        const QString file = QDir(dir.path()).filePath("tavo_accounting_la/accounting.db");
        // The book was closed at the end of the block above, so the file is complete and not in
        // use when it is turned back to the older layout.
        downgradeToSchema2(file);
        const QByteArray older = fileDigest(file);
        {
            // Without its safety copy the book is not upgraded.
            AppDb refused;
            // An exception from the hook must stop init() before the upgrade writes anything; the
            // unchanged digest below shows that it did.
            refused.beforeUpgrade = [](AppDb &, int) { throw std::runtime_error("disk full"); };
            QVERIFY_THROWS_EXCEPTION(std::exception, refused.init(dir.path()));
        }
        QCOMPARE(fileDigest(file), older);
        AppDb db;
        int copiedAt = 0;
        db.beforeUpgrade = [&](AppDb &book, int from) {
            copiedAt = from;
            BackupArchive::safetyCopy(book, QStringLiteral("upgrade"));
        };
        db.init(dir.path());
        // The hook is told the version the book comes from. Exactly one safety copy must result.
        QCOMPARE(copiedAt, 2);
        QCOMPARE(BackupArchive::safetyCopies(db.dataDir).size(), 1);
        QCOMPARE(db.raw().schemaVersion(), AppDb::kSchemaVersion);
        QString after;
        for (const SummaryRow &r : db.summary(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"))) {
            after += QStringLiteral("%1 %2 %3 %4;").arg(r.accountId).arg(r.opening).arg(r.income).arg(r.expense);
            QCOMPARE(r.transfers, 0.0);
        }
        QCOMPARE(after, before);
        const QList<Account> accounts = db.allAccounts();
        // Equal amounts are accepted only because the first two accounts share a currency.
        Transfer t = transfer(accounts[0].id, accounts[1].id, 5, 5);
        QVERIFY(db.addTransfer(t) > 0);
    }

    // A process killed anywhere in the upgrade of a book of the first version leaves the book at
    // its old version or at the new one, never between, and it opens with every figure as before.
    void anUpgradeKilledAnywhereLeavesTheBookWhole() {
        QTemporaryDir pristine;
        QString before;
        {
            AppDb db;
            db.init(pristine.path());
            const Books b = twoCompanies(db);
            // Gives the upgrade some rows to bring along: every third is an income, the rest are
            // expenses, on 1 to 28 February. For i = 30 that is an income of 40 on the 3rd.
            for (int i = 0; i < 40; ++i)
                db.addTxn(txn(b.betaCash, 2024, QStringLiteral("2024-02-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                              i % 3 ? 0 : 10 + i, i % 3 ? 5 + i : 0));
            // Read before the file is turned back to the first version, so it holds what every
            // later opening must show again.
            before = summaryText(db);
        }
        downgradeToSchema1(QDir(pristine.path()).filePath("tavo_accounting_la/accounting.db"));
        killAtEachStep(
            kChildEnv,
            [&](const QString &root) {
                // Every attempt starts from its own copy of the untouched book. QFile::copy
                // creates no directories, so the folder has to be made first.
                QDir().mkpath(root + "/tavo_accounting_la");
                QVERIFY(QFile::copy(pristine.filePath("tavo_accounting_la/accounting.db"),
                                    root + "/tavo_accounting_la/accounting.db"));
            },
            [&](int k, const QString &root, bool through) {
                // The version is read from the file, opened read-only, before init() below: init()
                // would finish the upgrade and hide the state the kill left.
                const int version =
                    openBookFile(root + "/tavo_accounting_la/accounting.db", sql::OpenMode::ReadOnly)->schemaVersion();
                QVERIFY2(version == 1 || version == AppDb::kSchemaVersion,
                         qPrintable(QString("killed at %1: version %2").arg(k).arg(version)));
                if (through)
                    QCOMPARE(version, AppDb::kSchemaVersion);
                AppDb db;
                // Opening it normally must complete an upgrade that was cut off, or find nothing
                // left to do, and end with the same figures in both cases.
                db.init(root);
                QCOMPARE(db.raw().schemaVersion(), AppDb::kSchemaVersion);
                QCOMPARE(summaryText(db), before);
            },
            4, 500);
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    // Comes before the check of the test engine and before QTest, so a child only opens its book
    // and leaves with its own exit code.
    if (qEnvironmentVariableIsSet(kChildEnv))
        return upgradeChild(qEnvironmentVariable(kChildEnv).split('|'));
    if (const int missing = testEngineMissing())
        return missing;
    TestTransfers t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_transfers.moc"
