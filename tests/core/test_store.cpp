/*
 * Exercises the book store through its public calls and then checks the result three ways: through
 * those same calls, through SQL on the raw connection, and by listing the receipt folder. The raw
 * view matters because deletes above inlineDeleteLimit only hide movements at first; the rows stay
 * in the tables until purgeStep has removed them. readersDigest turns what the readers return into
 * lines of text, so a test can demand that a hidden, purged or upgraded book reads the same as
 * before. Failure tests inject an error into one statement and compare bookSnapshot before and
 * after. Each test function builds its own TempStore, so no state passes from one to the next.
 */
#include "excel_service.h"
#include "fixtures.h"
#include "xlsx_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>

namespace {
// Counts on the raw connection, past the store's own reads, so rows of deleted accounts and
// cleared years that still wait for the purge are included. Tests use this to tell hidden from
// removed.
int count(AppDb &db, const std::string &sql) {
    return db.raw().queryInt(sql);
}
// Lists what is really on disk in the receipt folder, whatever the attachments table says, so a
// test can catch a row without its file or a file without its row.
QStringList storedFiles(AppDb &db) {
    return QDir(db.attachDir).entryList(QDir::Files, QDir::Name);
}
// A trigger that makes one statement fail, to prove a command is all or nothing.
void failOn(AppDb &db, const char *table, const char *event) {
    ::failOn(db.raw(), table, event);
}

// Everything the program can read about the book, as lines: what the pages, dialogs and workbooks
// show. Equal digests mean no reader can tell two books apart.
QStringList readersDigest(AppDb &db, const QList<qint64> &accounts, const QList<qint64> &movements,
                          qint64 company, const QString &workbookFolder) {
    // The accounts and movements come from the caller and may already be deleted, so the readers
    // are also asked about ids that should give nothing. The account list must not be empty,
    // because the voucher lines at the end use its first entry.
    QStringList out;
    // Two fixed decimals keep floating-point noise out of the comparison: 0.1 + 0.2 is written as
    // 0.30, just as 0.3 is.
    auto n = [](double v) { return QString::number(v, 'f', 2); };
    QStringList ys;
    for (int y : db.years())
        ys << QString::number(y);
    out << "years " + ys.join(',');
    // The span is fixed around 2025, the year the callers clear: 2024 supplies the carry into it
    // and 2026 receives the carry from it. Other years show up just in the "years" line above.
    for (int year = 2024; year <= 2026; ++year) {
        const QString from = QString("%1-01-01").arg(year), to = QString("%1-12-31").arg(year);
        // Opening, closing and the running balance of each movement go on one line, so a hidden
        // movement that leaked into just one of these readers would still change the digest.
        for (qint64 a : accounts) {
            QString line = QString("account %1/%2: opening %3 closing %4 |")
                               .arg(a)
                               .arg(year)
                               .arg(n(db.openingOf(a, year).openingBalance), n(db.closingBalance(a, year)));
            for (const Txn &t : db.txns(a, year))
                line += QString(" %1 %2 %3 %4 %5;")
                            .arg(t.id)
                            .arg(t.txnDate, t.voucherNo, n(t.income - t.expense), n(t.balance));
            // QHash has no stable iteration order, so the keys are sorted before printing; without
            // that, two equal books could give different lines. The stale carries below are sorted
            // for the same reason.
            const QHash<qint64, int> counts = db.attachmentCounts(a, year);
            QList<qint64> keys = counts.keys();
            std::sort(keys.begin(), keys.end());
            for (qint64 k : keys)
                line += QString(" r%1=%2").arg(k).arg(counts[k]);
            out << line;
        }
        for (const SummaryRow &r : db.summary(year, from, to))
            out << QString("summary %1 %2 %3 %4 %5")
                       .arg(r.accountId)
                       .arg(n(r.opening), n(r.income), n(r.expense), n(r.closing()));
        // Starting the report on 1 March pushes the January and February movements into the
        // opening figure, so both halves of the sum, before the range and within it, are compared.
        for (const ReportLine &l :
             db.report(year, QString("%1-03-01").arg(year), to, std::nullopt, std::nullopt))
            out << QString("report %1 %2 %3 %4").arg(l.accountName, n(l.opening), n(l.income), n(l.expense));
        out << QString("removable %1 %2").arg(year).arg(db.yearRemovable(year));
        out << QString("differing carries %1: %2").arg(year).arg(db.openingsDifferingFromCarry(year));
        // Holds the accounts whose carried opening in this year no longer matches the closing of
        // the year before, as happens to 2026 once 2025 is cleared.
        const QHash<qint64, double> stale = db.staleCarries(year);
        QList<qint64> keys = stale.keys();
        std::sort(keys.begin(), keys.end());
        for (qint64 k : keys)
            out << QString("stale %1 %2 %3").arg(year).arg(k).arg(n(stale[k]));
        // The callback hands the export a ready path where a user would be asked for one. The name
        // depends on the year alone, so a later digest in the same folder uses the same file names
        // again.
        const QString file = QDir(workbookFolder).filePath(QString("book%1.xlsx").arg(year));
        ExcelService::exportWorkbook(
            db, [&](const QString &, const QString &, const QString &) { return std::optional(file); }, year,
            from, to);
        const XlsxSheet sheet = readFirstSheet(file);
        // Sheet rows are addressed from 1 and columns from 0, hence the inclusive bound here and
        // the exclusive one below. The first six columns are read.
        for (int r = 1; r <= sheet.rows.size(); ++r) {
            QString line = "sheet " + QString::number(year);
            for (int c = 0; c < 6; ++c)
                line += " | " + sheet.at(r, c);
            out << line;
        }
    }
    // The list of receipts and the separate count are printed side by side, because they are two
    // readers and a hidden movement has to disappear from both.
    for (qint64 t : movements)
        out << QString("receipts of %1: %2 %3")
                   .arg(t)
                   .arg(db.attachmentsOf(t).size())
                   .arg(db.attachmentCount(t));
    // The proposed number depends on how many movements the store regards as live, so this line
    // changes if hidden rows are counted.
    out << "next voucher " + db.nextVoucherNo(company, "AB");
    for (const char *v : {"AB-0101", "AB-0102", "AB-0150"}) {
        // An unused number prints as 0, which hiddenMovementsReadAsGone relies on when it expects
        // "voucher AB-0101 used by 0".
        const auto used = db.voucherInUse(accounts.first(), v);
        out << QString("voucher %1 used by %2").arg(v).arg(used ? used->id : 0);
    }
    return out;
}
} // namespace

// Qt Test runs the private slots as test functions; a slot whose name ends in _data supplies the
// rows for the slot of the same name and is not a test itself.
class TestStore : public QObject {
    Q_OBJECT
private slots:
    // Covers what a new company is given, how sort_order is assigned, and how the listings order
    // and filter companies and accounts.
    void starterAccountsAndOrder() {
        TempStore s;
        QVERIFY(s.db.companies().isEmpty());
        const qint64 a = s.db.addCompany("Alpha", "AB");
        const qint64 b = s.db.addCompany("Beta", "");
        QCOMPARE(count(s.db, "SELECT sort_order FROM companies WHERE id=" + std::to_string(b)), 1);
        const auto accounts = s.db.accountsOf(a);
        // Four currencies, each with a cash and a bank account, make eight. The order checked
        // below is relied on elsewhere: balances() takes index 2 as the USD cash account.
        QCOMPARE(accounts.size(), 8);
        const QStringList expected = {
            "LAK cash ເງິນສົດ", "LAK bank ທະນາຄານ BCEL", "USD cash ເງິນສົດ", "USD bank ທະນາຄານ BCEL",
            "THB cash ເງິນສົດ", "THB bank ທະນາຄານ BCEL", "CNY cash ເງິນສົດ", "CNY bank ທະນາຄານ BCEL"};
        QStringList got;
        for (const Account &acc : accounts)
            got << acc.currency + " " + acc.category + " " + acc.name;
        QCOMPARE(got, expected);
        QStringList orders;
        sql::Stmt order(s.db.raw(), "SELECT sort_order FROM accounts WHERE company_id=" + std::to_string(b) +
                                        " ORDER BY id");
        while (order.step())
            orders << order.col(0).toText();
        QCOMPARE(orders.join(','), QString("0,1,2,3,4,5,6,7"));
        // New accounts get no account_years row. An opening exists once it is set or carried, and
        // openingOf answers 0 until then.
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM account_years"), 0);
        const qint64 extra = s.db.addAccount(a, "USD", "other", "WeChat");
        // The starter accounts hold 0 to 7, so an added one gets 8 and is listed last.
        QCOMPARE(count(s.db, "SELECT sort_order FROM accounts WHERE id=" + std::to_string(extra)), 8);
        const qint64 c = s.db.addCompany("Gamma", "G");
        // Raw SQL empties the company without going through deleteAccount. With no sort_order to
        // continue from, the next account must start at 0.
        s.db.raw().exec("DELETE FROM accounts WHERE company_id=" + std::to_string(c));
        const qint64 first = s.db.addAccount(c, "LAK", "cash", "");
        QCOMPARE(count(s.db, "SELECT sort_order FROM accounts WHERE id=" + std::to_string(first)), 0);
        QCOMPARE(s.db.accountsOf(c).first().name, QString());

        s.db.renameCompany(a, "Alpha 2", "");
        s.db.renameAccount(extra, "Wallet");
        s.db.renameCompany(9999, "ghost", "x"); // missing id: no error
        QCOMPARE(s.db.companies().first().name, QString("Alpha 2"));
        QCOMPARE(s.db.companies().first().code, QString());
        QCOMPARE(s.db.accountsOf(a).last().name, QString("Wallet"));
        // allAccounts groups by company id, then sort order.
        const auto all = s.db.allAccounts();
        // Alpha's eight and its extra account, Beta's eight, and the single account left in Gamma.
        QCOMPARE(all.size(), 8 + 1 + 8 + 1);
        QCOMPARE(all.first().companyId, a);
        QCOMPARE(all.last().companyId, c);
        // Inactive companies: listed only without the active filter.
        s.db.raw().exec("UPDATE companies SET active=0 WHERE id=" + std::to_string(b));
        // With no argument companies() leaves inactive ones out; passing false lists all three.
        QCOMPARE(s.db.companies().size(), 2);
        QCOMPARE(s.db.companies(false).size(), 3);
    }

    // Deleting an account or a company has to take its movements, openings, receipt rows and
    // receipt files along, and nothing of the other company. The inline limit is left as it is,
    // and with this few movements the rows are gone as soon as the call returns.
    void cascadeDeletes() {
        TempStore s;
        QTemporaryDir src;
        const SmallBook keep = makeSmallBook(s.db);
        const qint64 gone = s.db.addCompany("Gone", "G");
        const auto goneAccounts = s.db.accountsOf(gone);
        for (int i = 0; i < 3; ++i) {
            const qint64 t = s.db.addTxn(txn(goneAccounts[0].id, 2024, "2024-02-01", 1, 0));
            s.db.addAttachment(t, writeFile(src.path(), QString("a%1.png").arg(i)));
            s.db.addAttachment(t, writeFile(src.path(), QString("b%1.pdf").arg(i)));
        }
        s.db.setOpening(goneAccounts[0].id, 2024, 5, "n");
        const qint64 keptTxn = s.db.txns(keep.lakCash, 2024).first().id;
        s.db.addAttachment(keptTxn, writeFile(src.path(), "keep.jpg"));
        // Three movements with two receipts each, plus the one kept: seven files.
        QCOMPARE(storedFiles(s.db).size(), 7);

        s.db.deleteAccount(goneAccounts[0].id);
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM transactions WHERE account_id=" +
                                 std::to_string(goneAccounts[0].id)),
                 0);
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM account_years WHERE account_id=" +
                                 std::to_string(goneAccounts[0].id)),
                 0);
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM attachments"), 1);
        QCOMPARE(storedFiles(s.db).size(), 1);
        // One of the eight starter accounts was deleted, so deleteCompany below still has seven to
        // remove.
        QCOMPARE(s.db.accountsOf(gone).size(), 7);

        s.db.deleteCompany(gone);
        QCOMPARE(s.db.companies().size(), 1);
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM accounts"), 8);
        QCOMPARE(s.db.txns(keep.lakCash, 2024).size(), 2);
        QCOMPARE(s.db.attachmentCount(keptTxn), 1);

        // A company without accounts must be deletable too, although there is nothing under it to
        // cascade to.
        const qint64 empty = s.db.addCompany("Empty", "");
        s.db.raw().exec("DELETE FROM accounts WHERE company_id=" + std::to_string(empty));
        s.db.deleteCompany(empty);
        QCOMPARE(s.db.companies().size(), 1);
    }

    // Above the inline limit the company goes at once and its movements are purged in steps,
    // surviving a restart; nothing of them shows in the meantime.
    void largeDeletesPurgeInSteps() {
        TempStore s;
        QTemporaryDir src;
        const SmallBook keep = makeSmallBook(s.db);
        const qint64 gone = s.db.addCompany("Gone", "G");
        const auto accounts = s.db.accountsOf(gone);
        for (int i = 0; i < 5; ++i) {
            // The first account gets movements 0, 2 and 4, the second gets 1 and 3. Movements 0
            // and 1 are kept under 2019, a year no other account uses, so years() shows whether
            // hidden rows still count.
            const qint64 t = s.db.addTxn(txn(accounts[i % 2].id, i < 2 ? 2019 : 2024, "2024-02-01", 1, 0));
            s.db.addAttachment(t, writeFile(src.path(), QString("r%1.png").arg(i)));
        }
        s.db.setOpening(accounts[0].id, 2024, 5, "n");
        const qint64 keptTxn = s.db.txns(keep.lakCash, 2024).first().id;
        s.db.addAttachment(keptTxn, writeFile(src.path(), "keep.jpg"));
        const qint64 wallet = s.db.addAccount(keep.company, "USD", "other", "wallet");
        s.db.addTxn(txn(wallet, 2024, "2024-03-01", 9, 0));
        s.db.addTxn(txn(wallet, 2024, "2024-03-02", 9, 0));
        const auto summaryBefore = s.db.summary(2024, "2024-01-01", "2024-12-31");
        QVERIFY(s.db.years().contains(2019));

        // With a limit of 1, both the company (five movements) and the wallet (two) are too large
        // to delete at once and go into the purge queue.
        s.db.inlineDeleteLimit = 1;
        s.db.deleteCompany(gone);
        s.db.deleteAccount(wallet);
        QVERIFY(s.db.purgePending());
        QCOMPARE(s.db.companies().size(), 1);
        // Openings do not wait for the purge: the account_years rows go with their accounts, while
        // the movements counted next are still in the table.
        QCOMPARE(
            count(s.db,
                  "SELECT COUNT(*) FROM account_years WHERE account_id NOT IN (SELECT id FROM accounts)"),
            0);
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM transactions"), 2 + 5 + 2); // still on file
        QVERIFY(!s.db.years().contains(2019));
        // Nine lines fewer: the eight accounts of the deleted company and the wallet.
        QCOMPARE(s.db.summary(2024, "2024-01-01", "2024-12-31").size(), summaryBefore.size() - 9);
        // Two live movements remain, so the third number is proposed. Counting the seven hidden
        // rows would have given AB-0010.
        QCOMPARE(s.db.nextVoucherNo(keep.company, "AB"), QString("AB-0003"));

        {
            AppDb reopened; // the queue outlives the program
            openTestBook(reopened, s.dir.path(), s.book);
            QVERIFY(reopened.purgePending());
            int steps = 0;
            // purgeStep returns true while work remains, so this counts the calls before the last
            // one. The call that returns false may itself have deleted the final rows.
            while (reopened.purgeStep(2, 0)) // one batch of two per step
                ++steps;
            QCOMPARE(steps, 3); // 2 + 1 (first account), 2 (second), 2 (wallet): the fourth step ends it
            QVERIFY(!reopened.purgePending());
            // With an empty queue a further step does nothing and returns false again.
            QVERIFY(!reopened.purgeStep());
        }
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM transactions"), 2);
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM attachments"), 1);
        QCOMPARE(storedFiles(s.db).size(), 1);
        QCOMPARE(s.db.attachmentCount(keptTxn), 1);
        // The rows were purged through the other AppDb, yet this one sees the queue empty: the
        // pending state is read from the book and not remembered from the time of the delete.
        QVERIFY(!s.db.purgePending());
    }

    // A cleared year and deleted accounts that wait for the purge read exactly as they will once
    // their rows are gone, through every reader, at every step of the purge; movements entered in
    // the cleared year afterwards are not touched.
    void hiddenMovementsReadAsGone() {
        TempStore s;
        QTemporaryDir work;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 gone = s.db.addCompany("Gone", "AB");
        // The account id has to be taken now, as accountsOf cannot supply it once the company is
        // deleted.
        const qint64 goneCash = s.db.accountsOf(gone).first().id;
        s.db.createYear(2025);
        QList<qint64> movements;
        for (int i = 0; i < 8; ++i) {
            // Even i goes to LAK cash and odd i to USD cash, with months 1 to 6 and then 1 and 2
            // again. For i = 7 that is USD cash, 2025-02-10, income 700, expense 30.
            Txn t =
                txn(i % 2 ? b.usdCash : b.lakCash, 2025, QString("2025-0%1-10").arg(1 + i % 6), 100 * i, 30);
            // Pads the number to four digits, so the vouchers run from AB-0101 to AB-0108; the
            // digest asks for the first two.
            t.voucherNo = QString("AB-%1").arg(101 + i, 4, 10, QChar('0'));
            movements << s.db.addTxn(t);
            if (i % 3 == 0)
                s.db.addAttachment(movements.last(), writeFile(work.path(), QString("r%1.pdf").arg(i)));
        }
        for (int i = 0; i < 4; ++i)
            movements << s.db.addTxn(txn(goneCash, 2025, "2025-02-02", 7, 0));
        s.db.addAttachment(movements.last(), writeFile(work.path(), "gone.png"));
        s.db.createYear(2026); // carries the 2025 closings, stale once 2025 is cleared
        s.db.addTxn(txn(b.lakCash, 2026, "2026-01-05", 5, 0));

        // Clearing the year touches more than two movements and the deleted company has four, so
        // both exceed this limit and leave their rows waiting.
        s.db.inlineDeleteLimit = 2;
        s.db.clearYearData(2025);
        s.db.deleteCompany(gone);
        // Entered into the year that was just cleared, and with the voucher number of a hidden
        // movement. The store tells the two apart by id: rows up to hiddenThroughYear are hidden,
        // later ones are live.
        Txn later = txn(b.lakCash, 2025, "2025-04-04", 0, 12, "entered after the clearing");
        later.voucherNo = "AB-0102";
        movements << s.db.addTxn(later);
        s.db.addAttachment(movements.last(), writeFile(work.path(), "later.jpg"));
        QVERIFY(s.db.purgePending());
        // Eight movements of the kept company, four of the deleted one and the later entry make
        // 13.
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM transactions WHERE year=2025"), 13); // still on file

        const QList<qint64> accounts = {b.lakCash, b.usdCash, b.lakBank, goneCash};
        // Taken while every hidden row is still in the table. This is the reference that each
        // later state must match.
        const QStringList hidden = readersDigest(s.db, accounts, movements, b.company, work.path());
        QVERIFY(hidden.contains(QString("receipts of %1: 1 1").arg(movements.last())));
        // Two rows carry AB-0102 at this point; the answer must be the live one. AB-0101 belongs
        // to a hidden row alone and so counts as free.
        QVERIFY(hidden.contains("voucher AB-0102 used by " + QString::number(movements.last())));
        QVERIFY(hidden.contains("voucher AB-0101 used by 0"));
        int steps = 0;
        while (s.db.purgeStep(3, 0)) {
            ++steps;
            // Comparing after every step catches a half-purged state that reads differently, for
            // example receipts removed before their movement or a bound lifted too early.
            QCOMPARE(readersDigest(s.db, accounts, movements, b.company, work.path()), hidden);
        }
        // Makes sure the loop really saw states in between; a purge finished in one call would
        // have compared nothing inside it.
        QVERIFY(steps >= 3);
        QCOMPARE(readersDigest(s.db, accounts, movements, b.company, work.path()), hidden);
        // The later entry survives the purge of its own year, together with its receipt.
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM transactions WHERE year=2025"), 1);
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM attachments"), 1);
        QCOMPARE(storedFiles(s.db).size(), 1);
        QVERIFY(!s.db.purgePending());
    }

    // A book of the first schema, with a purge waiting, opens as the same book: every reader's
    // figures equal, the queue carried into its table and the purge going on from there. An upgrade
    // that fails part-way leaves the file at its old version, whole, and the next open upgrades it.
    void anOlderBookIsUpgradedWhole() {
        FILE_BOOK_ONLY("its older schemas");
        QTemporaryDir work;
        // Held by pointer so the store can be closed part-way through the test: the folder is
        // moved and the file rewritten to the old schema, which must not happen under an open
        // connection.
        auto s = std::make_unique<TempStore>();
        const QString root = s->dir.path(), path = s->db.dbPath;
        // The TempStore would otherwise delete its folder on reset. The folder is moved into
        // another temporary directory below, which then takes over the cleanup.
        s->dir.setAutoRemove(false);
        const SmallBook b = makeSmallBook(s->db);
        const qint64 gone = s->db.addCompany("Gone", "AB");
        const qint64 goneCash = s->db.accountsOf(gone).first().id;
        s->db.createYear(2025);
        QList<qint64> movements;
        for (int i = 0; i < 6; ++i)
            movements << s->db.addTxn(
                txn(i % 2 ? b.usdCash : b.lakCash, 2025, QString("2025-0%1-10").arg(1 + i), 100 * i, 30));
        for (int i = 0; i < 3; ++i)
            movements << s->db.addTxn(txn(goneCash, 2025, "2025-02-02", 7, 0));
        s->db.createYear(2026);
        s->db.inlineDeleteLimit = 2;
        s->db.clearYearData(2025);
        s->db.deleteCompany(gone);
        movements << s->db.addTxn(txn(b.lakCash, 2025, "2025-04-04", 0, 12, "entered after the clearing"));
        const QList<qint64> accounts = {b.lakCash, b.usdCash, b.lakBank, goneCash};
        const QStringList before = readersDigest(s->db, accounts, movements, b.company, work.path());
        // The id bound of the cleared year is part of the purge state. It is compared again after
        // the upgrade, because a lost or changed bound would bring hidden movements back or hide
        // live ones.
        const qint64 hidden = s->db.hiddenThroughYear(2025);
        QVERIFY(hidden > 0 && s->db.purgePending());
        s.reset();
        QTemporaryDir keep; // removes the folder at the end
        QVERIFY(QDir().rename(root, keep.filePath("book")));
        const QString bookRoot = keep.filePath("book");
        const QString book = QDir(bookRoot).filePath("tavo_accounting_la/accounting.db");
        downgradeToSchema1(book);
        // Returns the stored schema version and whether transactions has the row_version column:
        // (1, 0) for the old book, (kSchemaVersion, 1) for an upgraded one. Checking both shows
        // whether version and tables moved together. The connection closes on return, so it is not
        // in the way of the next open.
        auto schemaOf = [&] {
            const auto raw = openBookFile(book, sql::OpenMode::ReadOnly);
            return std::pair(raw->schemaVersion(),
                             int(raw->queryInt("SELECT COUNT(*) FROM pragma_table_info('transactions') "
                                               "WHERE name='row_version'")));
        };
        QCOMPARE(schemaOf(), std::pair(1, 0));
        {
            // A step that cannot be taken: the table the upgrade makes is there already.
            openBookFile(book)->exec("CREATE TABLE purge_queue(x)");
        }
        {
            AppDb db;
            // The table created above makes the upgrade's own step fail, and init has to report
            // that as a DbError.
            QVERIFY_THROWS_EXCEPTION(DbError, db.init(bookRoot));
        }
        // Version and columns are as before the attempt, so whatever the upgrade had already done
        // was rolled back with the failing step.
        QCOMPARE(schemaOf(), std::pair(1, 0));
        {
            openBookFile(book)->exec("DROP TABLE purge_queue");
        }
        AppDb db;
        db.init(bookRoot);
        QCOMPARE(schemaOf(), std::pair(AppDb::kSchemaVersion, 1));
        QCOMPARE(readersDigest(db, accounts, movements, b.company, work.path()), before);
        QCOMPARE(db.hiddenThroughYear(2025), hidden);
        // The old schema kept the queue in these two settings. They must be gone after the move,
        // or the same queue would be on file twice.
        QVERIFY(!db.getConfig("purge_years") && !db.getConfig("purge_accounts"));
        // The work is done in the condition: each call removes a batch of up to two, until one
        // returns false.
        while (db.purgeStep(2, 0)) {
        }
        QVERIFY(!db.purgePending());
        QCOMPARE(readersDigest(db, accounts, movements, b.company, work.path()), before);
        QCOMPARE(count(db, "SELECT COUNT(*) FROM transactions WHERE account_id=" + std::to_string(goneCash)),
                 0);
    }

    // Statements written again in SQL both engines run give the answers their earlier SQLite-only
    // form gave, on a book with duplicate and gapped vouchers, a cash account below zero, a
    // movement dated outside its year and a cleared year whose movements wait for the purge.
    void rewrittenStatementsGiveTheOldAnswers() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.createYear(2025);
        // Adds a movement with a given voucher number, which the txn fixture call has no argument
        // for.
        auto add = [&](qint64 account, int year, const QString &date, double in, double out,
                       const QString &voucher) {
            Txn t = txn(account, year, date, in, out);
            t.voucherNo = voucher;
            return s.db.addTxn(t);
        };
        // LAK cash starts 2025 with the 1300 carried from 2024, so the first movement leaves 600
        // and the second -100. The numbers include a suffix, a duplicate, a gap, two that do not
        // continue with digits and one under another prefix.
        for (const char *v :
             {"AB-0011", "AB-0012/B", "AB-0013", "AB-0013", "AB-0016", "AB-x7", "AB-", "AC-0099"})
            add(b.lakCash, 2025, "2025-02-01", 0, 700, v);      // below zero from the second
        add(b.lakBank, 2025, "2024-12-30", 5, 0, "AB-0017");    // dated before its year
        add(b.usdCash, 2023, "2023-05-05", 9.99, 0, "AB-0018"); // a year cleared below
        add(b.usdCash, 2023, "2023-06-06", 0.01, 0, "AB-0019");
        // Two movements in 2023 exceed a limit of 1, so AB-0018 and AB-0019 stay in the table but
        // are hidden. They would fall inside the voucher range queried below if the hiding failed.
        s.db.inlineDeleteLimit = 1;
        s.db.clearYearData(2023);
        QVERIFY(s.db.purgePending());

        // Runs a statement and returns each row as text joined with '|'. The rows are sorted, so
        // the comparison does not depend on the order in which a query plan yields them.
        auto rows = [&](const std::string &sql) {
            QStringList out;
            sql::Stmt st(s.db.raw(), sql);
            while (st.step()) {
                QStringList cells;
                for (int i = 0; i < st.columns(); ++i)
                    cells << st.col(i).toText();
                out << cells.join('|');
            }
            out.sort();
            return out;
        };
        // Ids of the findings of one kind, sorted as text in the same way as rows() sorts, so the
        // two lists can be compared directly.
        auto ids = [](const QList<BookFinding> &found, BookFinding::Kind kind) {
            QStringList out;
            for (const BookFinding &f : found)
                if (f.kind == kind)
                    out << QString::number(f.txnId);
            out.sort();
            return out;
        };
        // Asks for the company's vouchers under "AB-" numbered 12 or higher.
        const QSet<QString> prefixed = s.db.vouchersWithPrefix(b.company, "AB-", 12);
        QStringList fromC(prefixed.begin(), prefixed.end());
        fromC.sort();
        // '.' follows '-' in ASCII, so the range from 'AB-' up to 'AB.' holds exactly the texts
        // that begin with "AB-". The digit test drops AB-x7 and the bare AB-, and comparing four
        // characters keeps AB-0012/B. The last condition excludes the hidden 2023 rows by their id
        // bound.
        QCOMPARE(fromC,
                 rows("SELECT DISTINCT t.voucher_no FROM transactions t JOIN accounts a ON a.id=t.account_id "
                      "WHERE t.voucher_no>='AB-' AND t.voucher_no<'AB.' AND substr(t.voucher_no, 4, 4)>='0012' "
                      "AND substr(t.voucher_no, 4, 1) BETWEEN '0' AND '9' AND a.company_id=" +
                      std::to_string(b.company) + " AND NOT (t.year=2023 AND t.id<=" +
                      std::to_string(s.db.hiddenThroughYear(2023)) + ")"));
        QVERIFY(fromC.contains("AB-0012/B") && !fromC.contains("AB-0011"));

        const QList<BookFinding> found = s.db.checkBooks(2025);
        QCOMPARE(ids(found, BookFinding::DateOutsideYear),
                 rows("SELECT t.id FROM accounts a JOIN transactions t ON t.account_id=a.id AND t.year=2025 "
                      "AND (t.txn_date<'2025-01-01' OR t.txn_date>'2025-12-31')"));
        QCOMPARE(ids(found, BookFinding::DateOutsideYear).size(), 1);
        // The balance stays below zero from the second movement on, yet there is one finding: the
        // account is reported once, not once per movement.
        QCOMPARE(ids(found, BookFinding::NegativeCash).size(), 1);
        // AB-0013 was entered twice, and each of the two movements is reported.
        QCOMPARE(ids(found, BookFinding::DuplicateVoucher).size(), 2);

        // The carried openings: as INSERT OR REPLACE computed them.
        const QStringList carried = rows(
            "SELECT a.id, ROUND(CAST(COALESCE(y.opening_balance,0) + (SELECT COALESCE(SUM(income-expense),0) FROM "
            "transactions WHERE account_id=a.id AND year=2025) AS NUMERIC), 2) FROM accounts a LEFT JOIN account_years y "
            "ON y.account_id=a.id AND y.year=2025");
        s.db.setOpening(b.lakCash, 2026, 1, "typed by hand"); // replaced by the carry
        s.db.createYear(2026);
        // The expected list was computed from the 2025 opening plus the 2025 movements before the
        // new year was made, so it does not depend on what createYear wrote.
        QCOMPARE(rows("SELECT account_id, ROUND(CAST(opening_balance AS NUMERIC), 2) FROM account_years WHERE year=2026"),
                 carried);
        QCOMPARE(s.db.openingOf(b.lakCash, 2026).openingNote, AppDb::carryNote(2026));
        // Every account gets a row for the new year, including those that carry 0.
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM account_years WHERE year=2026"),
                 count(s.db, "SELECT COUNT(*) FROM accounts"));

        // Booleans read as booleans: a year with movements is not removable, an empty one is.
        QCOMPARE(
            s.db.yearRemovable(2025),
            count(s.db, "SELECT EXISTS(SELECT 1 FROM transactions WHERE year=2025) OR EXISTS(SELECT 1 FROM "
                        "account_years WHERE year=2025 AND opening_balance<>0 AND opening_note<>'" +
                            AppDb::carryNote(2025).toStdString() + "')") == 0);
        QVERIFY(!s.db.yearRemovable(2025));
        // Eleven live movements propose 0012, free beside 0012/B; one more proposes 0013, taken.
        QCOMPARE(s.db.nextVoucherNo(b.company, "AB"), QString("AB-0012"));
        // An entry without a voucher number still counts as a movement and moves the proposal on
        // by one.
        add(b.lakBank, 2025, "2025-03-03", 1, 0, QString());
        QCOMPARE(s.db.nextVoucherNo(b.company, "AB"), QString("AB-0014"));
        s.db.setConfig("k", "one");
        s.db.setConfig("k", "two");
        // Setting a key again replaces its value and does not add a second row.
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM app_config WHERE key='k' AND value='two'"), 1);
    }

    // A book never gets planner figures, so each read must find its rows through the right index on
    // its own: one account's reads, and the checks of a year, do not grow with another (bank)
    // account's movements dated within the year, and the year's sums read each movement of the year
    // about once, not once per account. Measured in SQLite's own steps, with hidden movements of a
    // cleared year waiting (their id bound is on every read).
    void readsFollowTheirIndexWithoutFigures() {
        FILE_BOOK_ONLY("the engine's own count of its steps and its statistics table");
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 beta = s.db.addCompany("Beta", "BB");
        s.db.createYear(2025);
        for (int i = 0; i < 6; ++i)
            s.db.addTxn(txn(b.lakBank, 2025, QString("2025-0%1-10").arg(1 + i), 10, 0));
        s.db.inlineDeleteLimit = 2;
        s.db.clearYearData(2025);
        // Without waiting rows the reads would carry no id bound, and the measurement would miss
        // the harder form of each query.
        QVERIFY(s.db.hiddenThroughYear(2025) > 0);
        for (int i = 0; i < 5; ++i)
            s.db.addTxn(txn(b.lakBank, 2025, QString("2025-0%1-12").arg(1 + i), 0, 3));
        // sqlite_stat1 is where ANALYZE keeps its figures. If it existed, the planner could choose
        // an index with help that a real book does not have.
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM sqlite_master WHERE name='sqlite_stat1'"), 0);
        // Looks for a LAK bank account other than the one being read and adds one if there is
        // none, so the bulk rows below share its year, currency and category but not its id.
        qint64 busy = 0; // a bank account: the checks' running balances read only cash accounts
        for (const Account &a : s.db.accountsOf(b.company))
            if (a.category == "bank" && a.currency == "LAK" && a.id != b.lakBank)
                busy = a.id;
        if (!busy)
            busy = s.db.addAccount(b.company, "LAK", "bank", "Busy");

        qint64 steps = 0;
        // The callback adds to a local variable by reference, so it has to be removed again before
        // this function ends; measure() resets the counter before each run.
        s.db.raw().measureWork([&](qint64 n) { steps += n; });
        auto measure = [&](const std::function<void()> &f) {
            steps = 0;
            f();
            return steps;
        };
        const QString from = "2025-01-01", to = "2025-12-31";
        // wholeYear marks reads that have to visit all movements of the year and may grow with
        // them. The others belong to one account, one company or a check and must stay nearly
        // flat.
        const struct {
            const char *name;
            bool wholeYear;
            std::function<void()> read;
        } reads[] = {
            {"journal", false, [&] { s.db.txns(b.lakBank, 2025); }},
            {"receipt counts", false, [&] { s.db.attachmentCounts(b.lakBank, 2025); }},
            {"closing balance", false, [&] { s.db.closingBalance(b.lakBank, 2025); }},
            {"report of another company", false, [&] { s.db.report(2025, from, to, beta, QString("LAK")); }},
            {"checks of the year", false, [&] { s.db.checkBooks(2025); }},
            {"figures in kip (kip accounts read none)", false, [&] { s.db.kipFlows(2025, from, to); }},
            {"report", true, [&] { s.db.report(2025, from, to, std::nullopt, std::nullopt); }},
            {"summary", true, [&] { s.db.summary(2025, from, to); }},
            {"chart of months", true, [&] { s.db.monthlyFlows(2025, "LAK", std::nullopt); }},
            {"chart of accounts", true, [&] { s.db.yearEndBalances(2025, "LAK", std::nullopt); }},
            {"years", true, [&] { s.db.years(); }},
            {"new year", true, [&] { s.db.createYear(2026); }},
            {"stale carries", true, [&] { s.db.staleCarries(2026); }},
        };
        const std::string yearSum = "SELECT SUM(income-expense) FROM transactions WHERE year=2025";
        QList<qint64> before;
        // The reads run in list order, and "new year" really creates 2026, so "stale carries"
        // after it has a year to look at in this first round as well.
        for (const auto &r : reads)
            before << measure(r.read);
        const qint64 sumBefore = measure([&] { s.db.raw().queryReal(yearSum); });

        const int added = 3000; // all in another account of the same year
        // Inserted by one recursive statement for speed. The dates cycle through 1 to 9 June: i =
        // 10 gives '2025-06-0' followed by 1 + 10 % 9 = 2.
        s.db.raw().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
                        std::to_string(added) +
                        ") INSERT INTO transactions(account_id, year, txn_date, income) SELECT " +
                        std::to_string(busy) + ", 2025, '2025-06-0' || (1 + i % 9), i FROM n");
        // A plain sum over the year is the yardstick: its growth divided by the rows added is the
        // cost of reading one movement once, in whatever steps this engine counts.
        const qint64 perRow = (measure([&] { s.db.raw().queryReal(yearSum); }) - sumBefore) / added;
        // Guards the yardstick: if the step counter did not run, perRow would be 0 and the limits
        // for whole-year reads would mean nothing.
        QVERIFY(perRow >= 3);
        QStringList slow;
        for (int i = 0; i < int(std::size(reads)); ++i) {
            const qint64 growth = measure(reads[i].read) - before[i];
            // A whole-year read may cost twice the plain sum of the new rows, which leaves no room
            // for a pass per account. The other reads may grow by 300 steps in total for 3000
            // rows, too few to visit each row even once.
            const qint64 allowed = reads[i].wholeYear ? 2 * perRow * added : added / 10;
            // Slow reads are collected and reported together, so one run names all of them.
            if (growth > allowed)
                slow << QString("%1: %2 steps more (allowed %3)").arg(reads[i].name).arg(growth).arg(allowed);
        }
        // Takes the callback off before the check below, which returns from the function when it
        // fails.
        s.db.raw().measureWork({});
        QVERIFY2(slow.isEmpty(), qPrintable(slow.join("; ")));
    }

    // The charts' figures are the report's: per month, per currency, for all companies or one,
    // negative balances and movements dated before the year included.
    void chartFiguresEqualTheReport() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 other = s.db.addCompany("Beta", "B");
        const auto beta = s.db.accountsOf(other);
        s.db.setOpening(b.lakBank, 2025, 500.25, "");
        s.db.setOpening(beta[0].id, 2025, -70, "");
        s.db.setOpening(b.usdCash, 2025, 10, "");
        const int days[] = {3, 17, 28};
        // Multiplying by 5 before taking the remainder by 12 reaches all twelve months, since 5
        // and 12 share no factor. For i = 7 the movement is on Beta's LAK cash, 2025-12-17, with
        // income 7000.70; even i are expenses.
        for (int i = 0; i < 30; ++i) {
            const qint64 account = i % 3 == 0 ? b.lakCash : i % 3 == 1 ? beta[0].id : b.usdCash;
            const QString date = QString("2025-%1-%2")
                                     .arg(1 + (i * 5) % 12, 2, 10, QChar('0'))
                                     .arg(days[i % 3], 2, 10, QChar('0'));
            s.db.addTxn(txn(account, 2025, date, i % 2 ? 1000.10 * i : 0, i % 2 ? 0 : 333.33 * i + 0.01));
        }
        s.db.addTxn(txn(b.lakCash, 2025, "2024-12-30", 55, 0));       // dated before its year: in the opening
        // Beta's incomes above fall on i = 1, 7, 13, 19 and 25 and come to about 65,006, so this
        // expense outweighs them by far.
        s.db.addTxn(txn(beta[0].id, 2025, "2025-06-06", 0, 1000000)); // Beta's cash goes below zero
        // An empty company means all of them. THB has no movements or openings here, so it checks
        // that a currency without figures still gives twelve months of zeros.
        for (const std::optional<qint64> company :
             {std::optional<qint64>(), std::optional<qint64>(b.company), std::optional<qint64>(other)})
            for (const char *currency : {"LAK", "USD", "THB"}) {
                const QList<MonthFlow> flows = s.db.monthlyFlows(2025, currency, company);
                QCOMPARE(flows.size(), 12);
                for (int m = 1; m <= 12; ++m) {
                    // The last day of the month is reached by going one month on and one day back,
                    // which gets February and December right.
                    const QDate first(2025, m, 1);
                    double income = 0, expense = 0, closing = 0;
                    for (const ReportLine &l :
                         s.db.report(2025, first.toString("yyyy-MM-dd"),
                                     first.addMonths(1).addDays(-1).toString("yyyy-MM-dd"), company,
                                     QString(currency))) {
                        income += l.income;
                        expense += l.expense;
                        // The report leaves out accounts with nothing to show, which does not
                        // disturb the sums because they would add zero.
                        closing += l.closing();
                    }
                    const QString where =
                        QString("%1 %2 month %3").arg(currency).arg(company.value_or(0)).arg(m);
                    // Half a cent is allowed, since the chart and the report may add the same
                    // amounts in a different order.
                    QVERIFY2(qAbs(flows[m - 1].income - income) < 0.005, qPrintable(where));
                    QVERIFY2(qAbs(flows[m - 1].expense - expense) < 0.005, qPrintable(where));
                    QVERIFY2(qAbs(flows[m - 1].closing - closing) < 0.005,
                             qPrintable(where + QString(" %1 vs %2").arg(flows[m - 1].closing).arg(closing)));
                }
                double total = 0;
                for (const AccountClosing &c : s.db.yearEndBalances(2025, currency, company)) {
                    QCOMPARE(c.closing, s.db.closingBalance(c.accountId, 2025));
                    total += c.closing;
                }
                // The closings of the single accounts must add up to the December point of the
                // monthly chart, which ties the two charts to each other as well as to the report.
                QVERIFY(qAbs(total - flows.last().closing) < 0.005);
            }
        QVERIFY(s.db.monthlyFlows(2025, "LAK", other).last().closing < 0); // Beta's LAK is negative
    }

    void failedPurgeStepLeavesEverything() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // A limit of 0 sends even the two movements of the small book to the queue.
        s.db.inlineDeleteLimit = 0;
        s.db.deleteCompany(b.company);
        // Taken after the company is deleted but before any purging, so it covers the queue as
        // well as the rows still waiting.
        const std::string before = bookSnapshot(s.db);
        failOn(s.db, "transactions", "DELETE");
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.purgeStep());
        QCOMPARE(bookSnapshot(s.db), before);
        QVERIFY(s.db.purgePending());
        failNoMore(s.db.raw(), "transactions");
        // False means that nothing is left to do, not that nothing was done: this same call
        // removes the two movements, as the count below shows.
        QVERIFY(!s.db.purgeStep()); // only the account that held movements was queued
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM transactions"), 0);
    }

    void runningBalancesAndOrder() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.setOpening(b.lakBank, 2024, 1000, "");
        const qint64 first = s.db.addTxn(txn(b.lakBank, 2024, "2024-05-01", 500, 0, "first"));
        s.db.addTxn(txn(b.lakBank, 2024, "2024-05-01", 0, 200, "second"));
        // Entered last but dated earliest, so the list has to follow the date first; the two
        // movements of 1 May then keep their order of entry.
        s.db.addTxn(txn(b.lakBank, 2024, "2024-04-30", 0, 50, "earlier"));
        auto list = s.db.txns(b.lakBank, 2024);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].description, QString("earlier"));
        // 1000 opening - 50 = 950, + 500 = 1450, and the next line - 200 = 1250.
        QCOMPARE(list[1].balance, 1450.0);
        QCOMPARE(list[2].balance, 1250.0);
        // Editing keeps the position among movements of the same date; a new date moves it.
        Txn edited = list[1];
        edited.description = "first, edited";
        s.db.updateTxn(edited);
        QCOMPARE(s.db.txns(b.lakBank, 2024)[1].id, first);
        // Moving the income to the end of the year changes the path but not the result: 950, 750,
        // 1250.
        edited.txnDate = "2024-12-31";
        s.db.updateTxn(edited);
        list = s.db.txns(b.lakBank, 2024);
        QCOMPARE(list.last().id, first);
        QCOMPARE(list.last().year, 2024);
        QCOMPARE(list.last().balance, 1250.0);
        // A year without movements gives an empty list, not an error.
        QVERIFY(s.db.txns(b.lakBank, 2025).isEmpty());
        // created_at is local ISO time with milliseconds.
        const QString created = QString::fromStdString(
            s.db.raw()
                .queryText("SELECT created_at FROM transactions WHERE id=" + std::to_string(first))
                .toStdString());
        QVERIFY2(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$")
                     .match(created)
                     .hasMatch(),
                 qPrintable(created));
    }

    void voucherNumbers() {
        TempStore s;
        const qint64 c = s.db.addCompany("A", "AB");
        const auto acc = s.db.accountsOf(c);
        // Blanks around the prefix are trimmed; a prefix of nothing but blanks falls back to TAVO.
        QCOMPARE(s.db.nextVoucherNo(c, " AB "), QString("AB-0001"));
        QCOMPARE(s.db.nextVoucherNo(c, "   "), QString("TAVO-0001"));
        qint64 ids[3];
        // The movements are spread over two accounts and the years 2023 to 2025 and carry no
        // numbers of their own, so the proposal below comes from how many the company has in all.
        for (int i = 0; i < 3; ++i)
            ids[i] = s.db.addTxn(txn(acc[i % 2].id, 2023 + i, "2024-01-01", 1, 0));
        QCOMPARE(s.db.nextVoucherNo(c, "AB"), QString("AB-0004"));
        // Deleting a movement lowers the proposal again, because it follows the number of
        // movements and not the highest number ever given out.
        s.db.deleteTxn(ids[2]);
        QCOMPARE(s.db.nextVoucherNo(c, "AB"), QString("AB-0003"));
        // 9,999 movements over all accounts and years give a five-digit number.
        sql::Txn tx(s.db.raw());
        sql::Stmt ins(s.db.raw(),
                      "INSERT INTO transactions(account_id, year, txn_date) VALUES(?, 2022, '2022-01-01')");
        for (int i = 0; i < 9997; ++i) {
            // The statement is reused, and SQLite accepts new bindings only after a reset once it
            // has been stepped.
            ins.reset();
            ins.bind(1, static_cast<qint64>(acc[i % 8].id));
            ins.exec();
        }
        tx.commit();
        // Two movements were left, and 9997 more make 9999, so number 10000 is next. The four
        // digits are a minimum width and not a limit.
        QCOMPARE(s.db.nextVoucherNo(c, "AB"), QString("AB-10000"));
    }

    // Proposals stay right whoever changed the movements: this store, raw statements, a rolled-back
    // transaction, another connection.
    void voucherNumbersFollowEveryChange() {
        TempStore s;
        const qint64 c = s.db.addCompany("C", "C");
        const qint64 d = s.db.addCompany("D", "D");
        const qint64 cAcc = s.db.accountsOf(c).first().id;
        const qint64 dAcc = s.db.accountsOf(d).first().id;
        // Asking for both companies each time shows that a change moves the proposal of its own
        // company and leaves the other alone.
        const auto both = [&] { return s.db.nextVoucherNo(c, "C") + " " + s.db.nextVoucherNo(d, "D"); };
        QCOMPARE(both(), QString("C-0001 D-0001"));
        s.db.addTxn(txn(cAcc, 2024, "2024-01-01", 1, 0));
        QCOMPARE(both(), QString("C-0002 D-0001"));
        s.db.raw().exec("INSERT INTO transactions(account_id, year, txn_date) VALUES(" +
                        std::to_string(dAcc) + ", 2024, '2024-01-02')");
        QCOMPARE(both(), QString("C-0002 D-0002"));
        {
            // addTxn also works inside a transaction the caller has already opened on the same
            // connection. Its movement counts while that is open and stops counting when the scope
            // ends without a commit.
            sql::Txn tx(s.db.raw());
            s.db.addTxn(txn(cAcc, 2024, "2024-01-03", 1, 0));
            QCOMPARE(both(), QString("C-0003 D-0002"));
        } // rolled back
        QCOMPARE(both(), QString("C-0002 D-0002"));
        {
            // The extra connection is a temporary that closes at the end of the statement. The
            // store has no part in this write and must still notice it.
            s.db.openWriter()->exec("INSERT INTO transactions(account_id, year, txn_date) VALUES(" + std::to_string(cAcc) +
                       ", 2024, '2024-01-04')");
        }
        QCOMPARE(both(), QString("C-0003 D-0002"));
        s.db.addTxn(txn(dAcc, 2024, "2024-01-05", 1, 0));
        QCOMPARE(both(), QString("C-0003 D-0003"));
    }

    // An empty kind marks a name that must be refused. For accepted names, ext is the lower-case
    // ending the stored copy must have.
    void receipts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ext");
        QTest::newRow("pdf upper case") << "scan.PDF"
                                        << "pdf"
                                        << ".pdf";
        QTest::newRow("jpeg") << "RECEIPT.JPG"
                              << "image"
                              << ".jpg";
        QTest::newRow("webp") << "r.webp"
                              << "image"
                              << ".webp";
        QTest::newRow("no extension: refused") << "receipt"
                                               << ""
                                               << "";
        QTest::newRow("other extension: refused") << "notes.txt"
                                                  << ""
                                                  << ".txt";
        QTest::newRow("typed past the filter: refused") << "setup.exe"
                                                        << ""
                                                        << ".exe";
        QTest::newRow("quotes and spaces") << "it's \"my\" bill.png"
                                           << "image"
                                           << ".png";
        QTest::newRow("lao name") << "ໃບບິນ.jpeg"
                                  << "image"
                                  << ".jpeg";
    }
    void receipts() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, ext);
        TempStore s;
        QTemporaryDir src;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        const QString path = writeFile(src.path(), name, "receipt bytes");
        if (kind.isEmpty()) { // not a picture or a PDF: nothing stored, nothing copied
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.addAttachment(t, path));
            QVERIFY(s.db.attachmentsOf(t).isEmpty());
            QVERIFY(QDir(s.db.attachDir).isEmpty());
            return;
        }
        s.db.addAttachment(t, path);
        s.db.addAttachment(t, path); // same millisecond, same extension: still two files
        // Receipts come back in the order they were added, with ascending ids.
        const auto rows = s.db.attachmentsOf(t);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["kind"].toString(), kind);
        QCOMPARE(rows[0]["file_name"].toString(), name);
        QVERIFY(rows[0]["id"].toLongLong() < rows[1]["id"].toLongLong());
        const QString stored = rows[0]["file_path"].toString();
        QCOMPARE(QFileInfo(stored).absolutePath(), QFileInfo(s.db.attachDir).absoluteFilePath());
        // The stored name is built from the movement id, an underscore, digits and the lower-case
        // extension, so quotes, spaces or Lao letters in the picked name do not reach the disk;
        // that name is kept in file_name.
        QVERIFY2(QRegularExpression(QString("^%1_\\d+%2$").arg(t).arg(QRegularExpression::escape(ext)))
                     .match(QFileInfo(stored).fileName())
                     .hasMatch(),
                 qPrintable(stored));
        QVERIFY(stored != rows[1]["file_path"].toString());
        QCOMPARE(storedFiles(s.db).size(), 2);
        QVERIFY(QFile::exists(path)); // the picked file is never touched
        QCOMPARE(s.db.attachmentCount(t), 2);
        QCOMPARE(s.db.attachmentCounts(b.lakCash, 2024), (QHash<qint64, int>{{t, 2}}));

        QFile::remove(stored); // removed by hand: deleting the row still works
        s.db.deleteAttachment(rows[0]["id"].toLongLong());
        s.db.deleteAttachment(rows[1]["id"].toLongLong());
        // Deleting an id that does not exist is accepted without an error.
        s.db.deleteAttachment(424242);
        QCOMPARE(s.db.attachmentCount(t), 0);
        QVERIFY(storedFiles(s.db).isEmpty());
    }

    // If the picked file has vanished before it is added, the call fails and leaves neither a row
    // nor a file.
    void missingReceiptLeavesNothing() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addAttachment(t, s.dir.filePath("vanished.png")));
        QCOMPARE(s.db.attachmentCount(t), 0);
        QVERIFY(storedFiles(s.db).isEmpty());
    }

    // When the row cannot be written, the receipt folder must end up empty; a copy left there
    // would belong to no movement.
    void failedRowInsertRemovesCopy() {
        TempStore s;
        QTemporaryDir src;
        const SmallBook b = makeSmallBook(s.db);
        failOn(s.db, "attachments", "INSERT");
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addAttachment(s.db.txns(b.lakCash, 2024).first().id,
                                                             writeFile(src.path(), "x.png")));
        QVERIFY(storedFiles(s.db).isEmpty());
    }

    // Each row names a command and the statement in it that is made to fail, mostly a late one, so
    // that earlier statements have changes to undo.
    void failedCommandsLeaveEverything_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("event");
        QTest::newRow("addCompany, fifth starter account") << "addCompany"
                                                           << "accounts"
                                                           << "INSERT";
        QTest::newRow("deleteCompany, last statement") << "deleteCompany"
                                                       << "companies"
                                                       << "DELETE";
        QTest::newRow("deleteAccount, last statement") << "deleteAccount"
                                                       << "accounts"
                                                       << "DELETE";
        QTest::newRow("deleteTxn, movement row") << "deleteTxn"
                                                 << "transactions"
                                                 << "DELETE";
        QTest::newRow("clearYearData, openings") << "clearYearData"
                                                 << "account_years"
                                                 << "DELETE";
        QTest::newRow("createYear, year setting") << "createYear"
                                                  << "app_config"
                                                  << "INSERT";
    }
    void failedCommandsLeaveEverything() {
        QFETCH(QString, command);
        QFETCH(QString, table);
        QFETCH(QString, event);
        TempStore s;
        QTemporaryDir src;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        s.db.addAttachment(t, writeFile(src.path(), "r.png"));
        const std::string before = bookSnapshot(s.db);
        // For a new company the trigger fires just for the account with sort_order 4, the fifth.
        // By then four accounts have been inserted and have to disappear with the rest, so the
        // table and event columns are not used in this case.
        if (command == "addCompany")
            failOn(s.db.raw(), "accounts", "INSERT", "NEW.sort_order=4");
        else
            failOn(s.db, table.toUtf8().constData(), event.toUtf8().constData());
        // Caught by hand and not with the throwing macro, because the message is checked too: it
        // has to carry the engine's text and the path of the book.
        bool threw = false;
        try {
            if (command == "addCompany")
                s.db.addCompany("New", "N");
            else if (command == "deleteCompany")
                s.db.deleteCompany(b.company);
            else if (command == "deleteAccount")
                s.db.deleteAccount(b.lakCash);
            else if (command == "deleteTxn")
                s.db.deleteTxn(t);
            else if (command == "clearYearData")
                s.db.clearYearData(2024);
            else
                s.db.createYear(2025);
        } catch (const DbError &e) {
            threw = true;
            QVERIFY(e.message().contains("injected failure"));
            QVERIFY(e.message().contains(s.db.dbPath));
        }
        QVERIFY(threw);
        QCOMPARE(bookSnapshot(s.db), before);
        QCOMPARE(storedFiles(s.db).size(), 1); // the receipt of the surviving movement is still there
    }

    void balances() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db); // opening 1000, +500 on 01-10, -200 on 03-05 (2024)
        // kept under 2024 but dated in 2023: counts for 2024 whenever the date is in range
        s.db.addTxn(txn(b.usdCash, 2024, "2023-12-31", 7, 0));
        s.db.addTxn(txn(b.usdCash, 2025, "2024-06-01", 1000, 0)); // other year: never counts for 2024
        // The range starts after the income of 10 January, so that counts towards the opening:
        // 1000 + 500 = 1500, and the 200 of March is the one expense in range.
        const auto rows = s.db.summary(2024, "2024-02-01", "2024-12-31");
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows[0].accountId, b.lakCash);
        QCOMPARE(rows[0].companyName, QString("Alpha"));
        QCOMPARE(rows[0].opening, 1500.0);
        QCOMPARE(rows[0].income, 0.0);
        QCOMPARE(rows[0].expense, 200.0);
        QCOMPARE(rows[2].opening, 7.0); // before the range
        // The same movement moves from opening to income when the range reaches back to its date.
        // The year it is kept under decides whether it belongs; its date decides where it counts.
        QCOMPARE(s.db.summary(2024, "2023-12-01", "2024-12-31")[2].income, 7.0);
        QCOMPARE(s.db.closingBalance(b.lakCash, 2024), 1300.0);
        QCOMPARE(s.db.closingBalance(b.lakBank, 2024), 0.0);
        QCOMPARE(rows[1].opening + rows[1].income + rows[1].expense, 0.0); // listed with zeros

        // Report: no empty lines, filters, inactive companies listed.
        const qint64 other = s.db.addCompany("Other", "O");
        const qint64 otherUsd = s.db.accountsOf(other)[2].id;
        s.db.setOpening(otherUsd, 2024, 10, "");
        auto lines = s.db.report(2024, "2024-01-01", "2024-12-31", std::nullopt, std::nullopt);
        // LAK cash with 1300, USD cash with the 7 from before the range, and the opening of 10 in
        // the other company. The remaining accounts have nothing and get no line.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].closing(), 1300.0);
        QCOMPARE(lines[2].companyName, QString("Other"));
        lines = s.db.report(2024, "2024-01-01", "2024-12-31", b.company, QString("USD"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].opening, 7.0);
        QCOMPARE(lines[0].income, 0.0);
        s.db.raw().exec("UPDATE companies SET active=0 WHERE id=" + std::to_string(other));
        // The summary drops the inactive company and is back to eight lines, while the report
        // keeps its line.
        QCOMPARE(s.db.summary(2024, "2024-01-01", "2024-12-31").size(), 8);
        QCOMPARE(s.db.report(2024, "2024-01-01", "2024-12-31", std::nullopt, std::nullopt).size(), 3);
        QCOMPARE(s.db.report(2024, "2024-01-01", "2024-12-31", other, QString("LAK")).size(), 0);
    }

    // Openings are one row per account and year. createYear computes them from the year before and
    // can be run again after that year has changed.
    void openingsAndCarryForward() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.setOpening(b.lakBank, 2024, 1, "a");
        s.db.setOpening(b.lakBank, 2024, 2, "b");
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM account_years WHERE year=2024 AND account_id=" +
                                 std::to_string(b.lakBank)),
                 1);
        QCOMPARE(s.db.openingOf(b.lakBank, 2024).openingNote, QString("b"));
        QCOMPARE(s.db.openingOf(b.lakBank, 2030).openingBalance, 0.0);
        s.db.setOpening(b.usdCash, 2025, 999, "typed by hand");
        // Carries the 2024 closings into 2025 for all accounts and replaces the 999 entered by
        // hand, as USD cash closed 2024 at 0.
        s.db.createYear(2025);
        QCOMPARE(s.db.openingOf(b.lakCash, 2025).openingBalance, 1300.0);
        QCOMPARE(s.db.openingOf(b.lakCash, 2025).openingNote, QString("ຍົກຍອດຈາກປີ 2024"));
        QCOMPARE(s.db.openingOf(b.usdCash, 2025).openingBalance, 0.0); // overwritten
        QCOMPARE(count(s.db, "SELECT COUNT(*) FROM account_years WHERE year=2025"), 8);
        // createYear also makes the new year the current one.
        QCOMPARE(s.db.currentYear(), 2025);
        s.db.addTxn(txn(b.lakCash, 2024, "2024-12-31", 100, 0));
        // Running it again picks up the late movement: 1300 + 100 = 1400. The rows are replaced
        // and not added to, so this can be repeated.
        s.db.createYear(2025);
        QCOMPARE(s.db.openingOf(b.lakCash, 2025).openingBalance, 1400.0);
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 3); // movements are not copied
        QVERIFY(s.db.txns(b.lakCash, 2025).isEmpty());
    }

    // Clearing a year removes its movements, openings and receipts and nothing else: the year
    // before keeps its own, and the accounts and the current-year setting stay.
    void clearYear() {
        TempStore s;
        QTemporaryDir src;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 old = s.db.addTxn(txn(b.lakCash, 2023, "2023-05-05", 1, 0));
        s.db.addAttachment(old, writeFile(src.path(), "old.png"));
        s.db.addAttachment(s.db.txns(b.lakCash, 2024).first().id, writeFile(src.path(), "new.png"));
        s.db.setOpening(b.lakCash, 2023, 3, "");
        s.db.setCurrentYear(2024);
        s.db.clearYearData(2024);
        QVERIFY(s.db.txns(b.lakCash, 2024).isEmpty());
        QCOMPARE(s.db.openingOf(b.lakCash, 2024).openingBalance, 0.0);
        QCOMPARE(s.db.txns(b.lakCash, 2023).size(), 1);
        QCOMPARE(s.db.openingOf(b.lakCash, 2023).openingBalance, 3.0);
        QCOMPARE(s.db.attachmentCount(old), 1);
        QCOMPARE(storedFiles(s.db).size(), 1);
        QCOMPARE(s.db.accountsOf(b.company).size(), 8);
        QCOMPARE(s.db.currentYear(), 2024);
    }

    void backupIsAConsistentCopy() {
        TempStore s;
        makeSmallBook(s.db);
        QTemporaryDir out;
        const QString target = out.filePath("backup"); // no extension: written exactly there
        // A file is already there, so the backup has to replace it and not fail or pick another
        // name.
        writeFile(out.path(), "backup", "old backup");
        s.db.backupTo(target);
        const auto copy = openBookFile(target, sql::OpenMode::ReadOnly);
        QCOMPARE(copy->queryInt("SELECT COUNT(*) FROM transactions"), 2);
        QCOMPARE(copy->schemaVersion(), AppDb::kSchemaVersion);
        // Hidden files are listed as well, so a temporary or journal file left beside the backup
        // would be noticed.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // A folder that does not exist: error, nothing written.
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.backupTo(out.filePath("missing/dir/b.db")));
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the code moc generates for it has to be
// included at the end, after the class is complete.
TAVO_ENGINE_TEST_MAIN(TestStore)
#include "test_store.moc"
