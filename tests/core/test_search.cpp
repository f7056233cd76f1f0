// The search and the checks of the books.
#include "db.h"
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Takes the movement by value and hands it back, so that a row can be built and numbered in one
// expression, voucher(txn(...), "AB-0042").
Txn voucher(Txn t, const QString &no) {
    t.voucherNo = no;
    return t;
}

// Sorted, so a comparison does not depend on the order of the hits; expected lists must therefore
// be written in the same sorted order. Repeats are kept, so a movement returned twice makes the
// comparison fail.
QStringList descriptions(const QList<SearchHit> &hits) {
    QStringList out;
    for (const SearchHit &h : hits)
        out << h.txn.description;
    std::sort(out.begin(), out.end());
    return out;
}

// Leaves every filter at its default. scanYear is the year a needle too short for the index is
// looked for in, so it decides the result for short texts only.
SearchQuery text(const QString &s, int scanYear = 2025) {
    SearchQuery q;
    q.text = s;
    q.scanYear = scanYear;
    return q;
}

// The engine's own comparison of the text index with the movements it indexes.
void indexIntact(AppDb &db) {
    // (A server keeps its own index whole.)
    if (!db.onServer())
        db.raw().exec("INSERT INTO txn_search(txn_search, rank) VALUES('integrity-check', 1)");
    // The amounts table holds exactly the movements' amounts (none waits for a purge step here).
    const char *amounts =
        "SELECT * FROM (SELECT account_id, income, id, year FROM transactions WHERE income<>0 "
        "UNION SELECT account_id, expense, id, year FROM transactions WHERE expense<>0) m";
    // Compared in both directions, because EXCEPT gives only the rows the left side has and the
    // right side lacks. The UNION makes two rows of a movement with different non-zero income and
    // expense, and none of one with both at zero.
    const std::string table = "SELECT account_id, amount, id, year FROM txn_amounts";
    // Rows without a movement behind them, as an edit or a deletion that did not reach the amounts
    // table would leave.
    QCOMPARE(db.raw().queryInt("SELECT COUNT(*) FROM (" + table + " EXCEPT " + amounts + ") d"), 0);
    // The other direction: amounts of movements that never got into the table.
    QCOMPARE(db.raw().queryInt("SELECT COUNT(*) FROM (" + std::string(amounts) + " EXCEPT " + table + ") d"),
             0);
}

// What a plain scan of the live movements finds: the reference the index must agree with.
QStringList scanned(AppDb &db, const QString &needle) {
    // Walks every account in every year, so no year limit applies here. The needle is looked for
    // in the stored text as it is, and a movement is listed once even when both its description
    // and its voucher match.
    QStringList out;
    for (const Account &a : db.allAccounts())
        for (int y : db.years())
            for (const Txn &t : db.txns(a.id, y))
                if (t.description.contains(needle, Qt::CaseInsensitive) ||
                    t.voucherNo.contains(needle, Qt::CaseInsensitive))
                    out << t.description;
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps the order of the findings, so first() on the result is the first of that kind the check
// reported.
QList<BookFinding> ofKind(const QList<BookFinding> &all, BookFinding::Kind kind) {
    QList<BookFinding> out;
    for (const BookFinding &f : all)
        if (f.kind == kind)
            out << f;
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is run before the one
// it is named after and fills the table of rows; the test then runs once per row and reads it with
// QFETCH.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void finds_data();
    void finds();
    void hostileTextFindsNothing_data();
    void hostileTextFindsNothing();
    void filtersAndOrder();
    void indexFollowsEveryChange();
    void missingIndexIsBuilt();
    void olderAmountIndexesAreRemade();
    void anIndexWithoutWaitingRangesIsKept();
    void eachCheckFindsItsCase_data();
    void eachCheckFindsItsCase();
    void voucherGapsInTheCompanysOwnSeries_data();
    void voucherGapsInTheCompanysOwnSeries();
};

// One book for the search rows: Lao written without spaces, vouchers, amounts in several forms.
struct SearchBook {
    TempStore s;
    SmallBook b;
    SearchBook() {
        b = makeSmallBook(s.db);
        AppDb &db = s.db;
        db.addTxn(
            voucher(txn(b.lakCash, 2025, "2025-03-02", 0, 2500000, "ຈ່າຍຄ່າເຊົ່າຫ້ອງການເດືອນມີນາ"), "AB-0042"));
        db.addTxn(voucher(txn(b.lakCash, 2025, "2025-03-09", 1234.5, 0, "ຮັບເງິນຈາກທ້າວສົມໃຈ"), "AB-0043"));
        db.addTxn(voucher(txn(b.lakBank, 2025, "2025-04-01", 0, 75, "Invoice 7781 paper"), "INV-9"));
        // Only 0.25 away from the rent's 2,500,000, so amounts have to match exactly: "2500000"
        // must find the rent alone and "2,500,000.25" this row alone.
        db.addTxn(voucher(txn(b.usdCash, 2025, "2025-05-05", 2500000.25, 0, "ຂາຍເຄື່ອງໃຫ້ສົມໃຈ"), "US-1"));
        // The only row with ໄຟ, and it lies in 2024: a two-letter search with scanYear 2025 must
        // miss it, while the longer "0001" must still reach its voucher.
        db.addTxn(voucher(txn(b.lakCash, 2024, "2024-06-06", 0, 90, "ຄ່າໄຟຟ້າ"), "AB-0001"));
        // The same amount as the invoice of 2025. The query "75" must give the invoice and not
        // this one, which shows that so short a number stays within the working year.
        db.addTxn(voucher(txn(b.lakCash, 2024, "2024-07-07", 0, 75, "ຊື້ເຈ້ຍ"), "AB-0002"));
        // Zero-width spaces between the words, as text pasted from the web or a bank's export has.
        db.addTxn(voucher(
            txn(b.lakBank, 2025, "2025-06-01", 0, 30, QString::fromUtf8("ຄ່າ\u200bນ້ຳ\u200bປະປາ")), "BK-7"));
    }
};

void TestSearch::finds_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    const QString rent = "ຈ່າຍຄ່າເຊົ່າຫ້ອງການເດືອນມີນາ", somchai = "ຮັບເງິນຈາກທ້າວສົມໃຈ", invoice = "Invoice 7781 paper",
                  sale = "ຂາຍເຄື່ອງໃຫ້ສົມໃຈ", power = "ຄ່າໄຟຟ້າ";
    QTest::newRow("lao inside a word") << "ຫ້ອງການ" << QStringList{rent};
    // Both names sit inside longer unspaced text, so a match on whole words would find neither.
    // The sale comes first because ຂ sorts before ຮ.
    QTest::newRow("lao name in two rows") << "ສົມໃຈ" << QStringList{sale, somchai};
    QTest::newRow("lao across two words") << "ເຊົ່າຫ້ອງ" << QStringList{rent};
    QTest::newRow("voucher part") << "0042" << QStringList{rent};
    QTest::newRow("whole voucher") << "AB-0043" << QStringList{somchai};
    QTest::newRow("latin, other case") << "INVOICE" << QStringList{invoice};
    QTest::newRow("amount plain") << "2500000" << QStringList{rent};
    QTest::newRow("amount grouped") << "2,500,000" << QStringList{rent};
    // The decimals must not matter to the value: 2500000.00 is the same amount as 2500000, though
    // no description or voucher holds that text.
    QTest::newRow("amount with cents") << "2500000.00" << QStringList{rent};
    QTest::newRow("amount with odd cents") << "2,500,000.25" << QStringList{sale};
    QTest::newRow("amount half") << "1234.5" << QStringList{somchai};
    QTest::newRow("amount grouped half") << "1,234.50" << QStringList{somchai};
    // A number is looked for as text as well as an amount; 7781 stands only in the description,
    // the amount of that row is 75.
    QTest::newRow("number inside a description") << "7781" << QStringList{invoice};
    QTest::newRow("voucher of another year, also read as an amount") << "0001" << QStringList{power};
    QTest::newRow("two letters: working year only") << "ໄຟ" << QStringList{};
    QTest::newRow("two letters found in the year") << "ສົມ" << QStringList{sale, somchai};
    QTest::newRow("no such text") << "ບໍ່ມີຄຳນີ້" << QStringList{};
    QTest::newRow("two digits: amounts of the year only") << "75" << QStringList{invoice};
    // Each movement of this book has a zero on its income or its expense side, so a zero taken as
    // an amount would match them all.
    QTest::newRow("zero is no amount") << "0.00" << QStringList{};
    QTest::newRow("zero grouped is no amount") << "0,000" << QStringList{};
    // Stored with U+200B between the words. The three rows below ask for it without those
    // characters, with them, and by its last two words, so they must be ignored in the stored text
    // and in the query alike.
    const QString water = QString::fromUtf8("ຄ່າ\u200bນ້ຳ\u200bປະປາ");
    QTest::newRow("the visible text of a description with zero-width spaces")
        << "ຄ່ານ້ຳປະປາ" << QStringList{water};
    QTest::newRow("that description's own text pasted") << water << QStringList{water};
    QTest::newRow("a word of it") << "ນ້ຳປະປາ" << QStringList{water};
}

void TestSearch::finds() {
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    // Static, so the book is built once, at the first row, and shared by the others. That holds
    // only as long as the test adds or changes no movement.
    static SearchBook book;
    indexIntact(book.s.db);
    const QList<SearchHit> hits = book.s.db.search(text(query));
    QCOMPARE(descriptions(hits), found);
    // The count is asked for in a call of its own and must agree with the length of the list for
    // every kind of query.
    QCOMPARE(book.s.db.searchCount(text(query)), qint64(found.size()));
    for (const SearchHit &h : hits) { // each hit names where it lives
        QCOMPARE(h.companyName, QString("Alpha"));
        QVERIFY(!h.accountName.isEmpty());
        QVERIFY(!h.currency.isEmpty());
    }
}

// Text that means something to a query language: quotes, full-text operators, a column filter, a
// prefix star, SQL, and LIKE wildcards. Each must be taken as plain characters. Descriptions here
// do contain ຄ່າ, so "ຄ່າ*" or "description:ຄ່າ" would give hits if the operator were obeyed, and
// "%%%" as a pattern would match everything.
void TestSearch::hostileTextFindsNothing_data() {
    QTest::addColumn<QString>("query");
    for (const char *q :
         {"\"", "\"\"\"\"", "*", "***", "NEAR", "OR", "a OR b", "NEAR(ຄ່າ ໄຟ)", "description:ຄ່າ", "^ຄ່າ", "ຄ່າ*",
          "'); DROP TABLE transactions; --", "%%%", "_", "\\"})
        QTest::newRow(q) << QString::fromUtf8(q);
    QTest::newRow("control characters") << QString("\x01\x02\x1b");
    // A query with nothing left after trimming must find nothing, not the whole book.
    QTest::newRow("only blanks") << QString("   \t ");
}

void TestSearch::hostileTextFindsNothing() {
    QFETCH(QString, query);
    static SearchBook book;
    // Taken before the searches and compared at the end, so a query that changed the book would
    // show even if it gave no hits.
    const std::string before = bookSnapshot(book.s.db);
    QList<SearchHit> hits;
    // Starts at a number no count can have, so the 0 checked below can only come from searchCount.
    qint64 count = -1;
    // A query the engine rejects must not surface as an exception; caught here, it fails this row
    // with the engine's own message.
    try {
        hits = book.s.db.search(text(query));
        count = book.s.db.searchCount(text(query));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY2(hits.isEmpty(), qPrintable(descriptions(hits).join(", ")));
    QCOMPARE(count, qint64(0));
    QCOMPARE(bookSnapshot(book.s.db), before);
}

void TestSearch::filtersAndOrder() {
    // A book of its own, not a static one, because the test adds two movements that would change
    // the counts of other tests.
    SearchBook book;
    AppDb &db = book.s.db;
    // Entered out of date order: the list is by date, newest first.
    db.addTxn(txn(book.b.lakCash, 2025, "2025-12-30", 5, 0, "ສົມໃຈ late entry"));
    db.addTxn(txn(book.b.lakCash, 2025, "2025-01-02", 5, 0, "ສົມໃຈ early entry"));
    SearchQuery q = text("ສົມໃຈ");
    QStringList dates;
    for (const SearchHit &h : db.search(q))
        dates << h.txn.txnDate;
    // The two entries added above and the two of the book that name ສົມໃຈ, the sale of May and the
    // receipt of March.
    QCOMPARE(dates, QStringList({"2025-12-30", "2025-05-05", "2025-03-09", "2025-01-02"}));
    // One filter and the number of the four hits that should pass it; set changes a copy of the
    // base query.
    struct Case {
        const char *name;
        std::function<void(SearchQuery &)> set;
        int hits;
    };
    // The four hits are all income, so direction 1 keeps 4 and -1 keeps none. Only the sale of May
    // is in USD, which leaves 3 in the LAK cash account. The date range drops the January and
    // December entries and keeps 2.
    const Case cases[] = {
        {"currency", [](SearchQuery &x) { x.currency = "USD"; }, 1},
        {"account", [&](SearchQuery &x) { x.accountId = book.b.lakCash; }, 3},
        {"income only", [](SearchQuery &x) { x.direction = 1; }, 4},
        {"expense only", [](SearchQuery &x) { x.direction = -1; }, 0},
        {"date range",
         [](SearchQuery &x) {
             x.from = "2025-03-01";
             x.to = "2025-06-30";
         },
         2},
        {"year", [](SearchQuery &x) { x.year = 2024; }, 0},
        {"other company", [](SearchQuery &x) { x.companyId = 999; }, 0},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so the filters do not add up from one case to the next.
        SearchQuery f = q;
        c.set(f);
        QCOMPARE_EQ(db.search(f).size(), c.hits);
        // The count has to obey the same filters as the list, otherwise a total shown beside the
        // hits would not fit them.
        QVERIFY2(db.searchCount(f) == c.hits, c.name);
    }
}

void TestSearch::indexFollowsEveryChange() {
    TempStore s;
    AppDb &db = s.db;
    db.inlineDeleteLimit = 3; // the larger deletions go through the queue and the purge
    const SmallBook b = makeSmallBook(db);
    const qint64 other = db.addCompany("Beta", "BE");
    const qint64 otherCash = db.accountsOf(other).first().id;
    QList<qint64> ids;
    // Three groups of six, all with income 10: Alpha in 2025, Beta in 2025 and Alpha in 2026. That
    // makes 18 for the amount search below, and puts both the cleared year and the deleted company
    // above the limit of 3.
    for (int i = 0; i < 6; ++i) {
        ids << db.addTxn(
            txn(b.lakCash, 2025, QString("2025-02-0%1").arg(i + 1), 10, 0, QString("ນ້ຳມັນລົດ %1").arg(i)));
        db.addTxn(txn(otherCash, 2025, "2025-02-01", 10, 0, QString("ນ້ຳມັນເຄື່ອງ %1").arg(i)));
        db.addTxn(txn(b.usdCash, 2026, "2026-02-01", 10, 0, QString("ນ້ຳມັນລົດ ປີໃໝ່ %1").arg(i)));
    }
    // Compares search, count and plain scan after a step, whose name is printed on failure. A
    // needle that searchScansYear accepts is searched for one year only, while scanned reads all
    // years, so it is run but not compared. A failed check leaves only this lambda; the test goes
    // on with the next step.
    auto agrees = [&](const char *step) {
        indexIntact(db);
        for (const QString &needle : {QString("ນ້ຳມັນ"), QString("ລົດ"), QString("ເຄື່ອງ"), QString("ທາງໄກ")}) {
            SearchQuery q = text(needle);
            q.scanYear = 2025;
            QList<SearchHit> hits = db.search(q);
            if (AppDb::searchScansYear(needle))
                continue;
            QVERIFY2(descriptions(hits) == scanned(db, needle), step);
            QVERIFY2(db.searchCount(q) == hits.size(), step);
        }
    };
    agrees("added");
    Txn edited = db.txns(b.lakCash, 2025).first();
    // The new text drops ນ້ຳມັນ and brings in ທາງໄກ, and the amount moves from income to expense.
    // The old words and the old amount must leave the index as surely as the new ones enter it.
    edited.description = "ຄ່າທາງໄກ";
    edited.income = 0;
    edited.expense = 4321;
    db.updateTxn(edited);
    agrees("edited");
    // Read as the amount 4321, on the expense side, where the edit put it.
    QCOMPARE(db.search(text("4,321")).size(), 1);
    QCOMPARE(db.search(text("10.00")).size(), 18 - 1); // the edited one no longer says 10
    db.deleteTxn(ids[1]);
    agrees("deleted");
    db.clearYearData(2026); // queued: more movements than the limit
    agrees("year cleared, waiting for the purge");
    // The work is done in the condition: purgeStep is called until it returns false. The
    // comparison is made both before and after, since rows waiting in the queue must already be
    // gone from the results.
    while (db.purgeStep(1, 0)) {
    }
    agrees("year purged");
    // After this no live movement holds ເຄື່ອງ, so the scan gives an empty list for it and the
    // search must do the same, even before the purge.
    db.deleteCompany(other);
    agrees("company deleted, waiting for the purge");
    while (db.purgeStep(1, 0)) {
    }
    agrees("company purged");
    // The index merges only when told to; merged between clicks, it finds the same.
    if (db.onServer())
        return; // the server's index merges itself
    // In SQLite's FTS5, automerge 0 turns off the merging done along with writes, so the changes
    // above leave separate segments in the index until tidyStep joins them.
    QCOMPARE(db.raw().queryInt("SELECT v FROM txn_search_config WHERE k='automerge'"), 0);
    QVERIFY(db.tidyPending());
    int steps = 0;
    // At most 1000 steps, so a merge that never ends fails the check below instead of hanging the
    // run.
    while (db.tidyStep(4) && ++steps < 1000) {
    }
    QVERIFY(!db.tidyPending());
    agrees("merged");
}

void TestSearch::missingIndexIsBuilt() {
    FILE_BOOK_ONLY("its text index's own tables");
    TempStore s;
    const SmallBook b = makeSmallBook(s.db);
    s.db.addTxn(txn(b.lakCash, 2024, "2024-05-01", 1, 0, "ຄ່າຂົນສົ່ງ"));
    // A book from before the search: no index, no triggers.
    for (const char *sql : {"DROP TRIGGER txn_search_ai", "DROP TRIGGER txn_search_ad",
                            "DROP TRIGGER txn_search_au", "DROP TABLE txn_search"})
        s.db.raw().exec(sql);
    QVERIFY(s.db.speedIndexesMissing());
    // Asks with scanYear 2024 because the fallback reads only that year, and the movement is in
    // 2024.
    QCOMPARE(s.db.search(text("ຂົນສົ່ງ", 2024)).size(), 1); // read by a scan meanwhile
    QList<qint64> reported;
    // The empty second argument means nothing can cancel this build. The progress is turned into
    // percent, with qMax keeping a total of zero from being a divisor.
    AppDb::buildSpeedIndexes(s.db.openWriter(), {}, [&](qint64 done, qint64 total) {
        reported << done * 100 / qMax<qint64>(1, total);
    });
    QVERIFY(!s.db.speedIndexesMissing());
    QVERIFY(!reported.isEmpty() && reported.last() == 100);
    // Progress may stand still but must never go back, and the check above wants it to end at
    // exactly 100.
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));
    indexIntact(s.db);
    // The same text with scanYear 2030, a year without the movement: it is found only because the
    // built index covers all years.
    QCOMPARE(s.db.search(text("ຂົນສົ່ງ", 2030)).size(), 1);
    QVERIFY(s.db.searchIndexBytes() > 0);
    // Cancelled: nothing is kept.
    s.db.raw().exec("DROP TABLE txn_search");
    // The cancel function says yes whenever it is asked. The build must then throw, and leave the
    // index still counted as missing so that it can be started again.
    QVERIFY_THROWS_EXCEPTION(DbError, AppDb::buildSpeedIndexes(s.db.openWriter(), [] { return true; }));
    QVERIFY(s.db.speedIndexesMissing());
}

// Books of earlier versions found amounts through indexes on the movements; they get the amounts
// table instead, and an amount is found the same before and after.
void TestSearch::olderAmountIndexesAreRemade() {
    FILE_BOOK_ONLY("indexes of its older versions");
    for (const char *older : {"CREATE INDEX idx_txn_income ON transactions(income)",
                              "CREATE INDEX idx_txn_income ON transactions(income) WHERE income<>0"}) {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // One movement with the amount as income and one with it as expense, in accounts of
        // different currencies, so a search that reads only one side finds 1 instead of 2.
        s.db.addTxn(txn(b.lakCash, 2024, "2024-05-01", 2500000, 0, "ຂາຍເຄື່ອງ"));
        s.db.addTxn(txn(b.usdCash, 2024, "2024-05-02", 0, 2500000, "ຈ່າຍຄ່າເຊົ່າ"));
        const qsizetype before = s.db.search(text("2,500,000", 2024)).size();
        QCOMPARE(before, qsizetype(2));
        // Takes the book back to its older shape: the amounts table and its triggers go, and the
        // index on the movements comes in below.
        for (const char *sql : {"DROP TRIGGER txn_amounts_ai", "DROP TRIGGER txn_amounts_ad",
                                "DROP TRIGGER txn_amounts_au", "DROP TABLE txn_amounts"})
            s.db.raw().exec(sql);
        s.db.raw().exec(older);
        QVERIFY(s.db.speedIndexesMissing());
        QCOMPARE(s.db.search(text("2,500,000", 2024)).size(), before); // read by a scan meanwhile
        AppDb::buildSpeedIndexes(s.db.openWriter());
        QVERIFY(!s.db.speedIndexesMissing());
        // The build must also remove the old index, in both its forms, and not only add the new
        // table.
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_txn_income'"), 0);
        indexIntact(s.db);
        QCOMPARE(s.db.search(text("2,500,000", 2024)).size(), before);
        QCOMPARE(s.db.searchCount(text("2500000", 2024)), qint64(before));
    }
}

// A text index of an earlier version (triggers without the import's waiting ranges) is kept at
// open: the ranges and the triggers that know them are added, and the index follows changes.
void TestSearch::anIndexWithoutWaitingRangesIsKept() {
    FILE_BOOK_ONLY("its text index's own tables");
    TempStore s;
    const SmallBook b = makeSmallBook(s.db);
    const qint64 id = s.db.addTxn(txn(b.lakCash, 2024, "2024-05-01", 1, 0, "ຄ່າຂົນສົ່ງ"));
    // Only the insert trigger is put back, in a form that does not mention txn_search_pending.
    // Opening the book therefore has to replace that one as well as add the others to reach the
    // four counted below.
    for (const char *sql :
         {"DROP TRIGGER txn_search_ai", "DROP TRIGGER txn_search_ad", "DROP TRIGGER txn_search_au",
          "DROP TRIGGER txn_search_bu", "DROP TABLE txn_search_pending",
          "CREATE TRIGGER txn_search_ai AFTER INSERT ON transactions BEGIN INSERT INTO "
          "txn_search(rowid, voucher_no, description) SELECT id, voucher_no, description FROM "
          "txn_search_text WHERE id=new.id; END"})
        s.db.raw().exec(sql);
    // A second AppDb on the same folder, as the upgrade under test happens in init. No
    // buildSpeedIndexes is called, so the index must be complete from opening alone.
    AppDb again;
    again.init(s.dir.path());
    QVERIFY(!again.speedIndexesMissing());
    QCOMPARE(again.raw().queryInt(
                 "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'txn_search_%' AND type='trigger' "
                 "AND sql LIKE '%txn_search_pending%'"),
             4);
    Txn t = again.txns(b.lakCash, 2024).last();
    QCOMPARE(t.id, id);
    t.description = "ຄ່າໄປສະນີ";
    again.updateTxn(t);
    again.addTxn(txn(b.lakCash, 2024, "2024-05-02", 1, 0, "ຂົນສົ່ງອີກ"));
    indexIntact(again);
    // The old text has left the first movement and stands only in the one just added. Had the
    // update not reached the index, this would give 2.
    QCOMPARE(again.search(text("ຂົນສົ່ງ", 2024)).size(), 1);
    QCOMPARE(again.search(text("ໄປສະນີ", 2024)).size(), 1);
}

// Each check on a small book that holds exactly one case of it and one near miss.
void TestSearch::eachCheckFindsItsCase_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail");
    QTest::newRow("voucher twice in a company")
        << int(BookFinding::DuplicateVoucher) << "ເລກ AB-0005 ໃຊ້ຫຼາຍກວ່າໜຶ່ງເທື່ອໃນບໍລິສັດນີ້";
    QTest::newRow("gap in the numbers") << int(BookFinding::VoucherGap) << "ຂາດເລກ AB-0007";
    QTest::newRow("large movement without receipt") << int(BookFinding::MissingReceipt) << "ບໍ່ມີໃບບິນຄັດຕິດ";
    QTest::newRow("cash below zero") << int(BookFinding::NegativeCash) << "ຍອດເຫຼືອ -50 ຫຼັງລາຍການນີ້";
    QTest::newRow("dated outside its year") << int(BookFinding::DateOutsideYear) << "ບັນທຶກໄວ້ໃນປີ 2025";
    QTest::newRow("stale carried opening") << int(BookFinding::StaleOpening) << "ຍອດທ້າຍປີກ່ອນແມ່ນ 1,400";
    QTest::newRow("receipt file missing") << int(BookFinding::ReceiptFileMissing) << "ບໍ່ພົບໄຟລ໌ gone.jpg";
    QTest::newRow("receipt file no row names") << int(BookFinding::UnnamedReceiptFile) << "999999_1.jpg";
}

void TestSearch::eachCheckFindsItsCase() {
    QFETCH(int, kind);
    QFETCH(QString, detail);
    TempStore s;
    AppDb &db = s.db;
    const qint64 alpha = db.addCompany("Alpha", "AB"), beta = db.addCompany("Beta", "BE");
    const QList<Account> accounts = db.accountsOf(alpha);
    const qint64 cash = accounts[0].id, bank = accounts[1].id, betaCash = db.accountsOf(beta).first().id;
    db.setOpening(cash, 2025, 100, QString());
    db.setOpening(bank, 2025, 0, QString());
    // Books in 2025 whatever the date says, which is what lets the case of a date outside its year
    // be made below.
    auto add = [&](qint64 account, const QString &date, double in, double out, const QString &no) {
        Txn t = voucher(txn(account, 2025, date, in, out, "x"), no);
        return db.addTxn(t);
    };
    // A clean book: numbers 1..6 in order, the same number in another company (near miss of a
    // duplicate), the bank below zero (near miss: not cash), cash down to exactly zero.
    add(cash, "2025-01-01", 0, 100, "AB-0001");
    add(cash, "2025-01-02", 30, 0, "AB-0002");
    add(bank, "2025-01-03", 0, 20, "AB-0003");
    add(cash, "2025-01-04", 0, 30, "AB-0004");
    add(betaCash, "2025-01-05", 10, 0, "AB-0005");
    add(cash, "2025-01-05", 10, 0, "AB-0005");
    add(cash, "2025-01-06", 10, 0, "AB-0006");
    const QString ok = writeFile(QDir::tempPath(), "tavo-check-receipt.jpg", "x");
    // The limit itself counts as large: 1000 without a receipt is a finding, 999.99 is not.
    db.setReceiptThreshold("LAK", 1000);
    const qint64 big = add(cash, "2025-01-07", 1000, 0, "AB-0007"); // has its receipt: near miss
    db.addAttachment(big, ok);
    add(cash, "2025-01-08", 999.99, 0, "AB-0008"); // below the threshold: near miss
    // Cash closes 2024 at 400 + 999 = 1,399, while its 2025 opening is 100. That is no stale
    // opening, because the opening was set without a carry note; the bank's, set with one, is.
    db.setOpening(cash, 2024, 400, QString());
    db.addTxn(txn(cash, 2024, "2024-12-31", 999, 0, "x"));   // in its year (near miss of a date)
    db.setOpening(bank, 2025, 1400, AppDb::carryNote(2025)); // carried, but 2024 closes at 0
    db.addTxn(txn(bank, 2024, "2024-06-01", 0, 0, "x"));
    // Before the case is added there must be no finding of its kind, so that what is found
    // afterwards comes from the switch. The stale opening is exempt because it is already in the
    // book.
    QVERIFY(ofKind(db.checkBooks(std::nullopt), BookFinding::Kind(kind)).isEmpty() ||
            kind == BookFinding::StaleOpening);
    switch (BookFinding::Kind(kind)) {
    case BookFinding::DuplicateVoucher:
        add(cash, "2025-01-09", 1, 0, "AB-0005");
        break;
    case BookFinding::VoucherGap: {
        Txn t = db.txns(cash, 2025).last(); // AB-0008 renumbered: 0007 is missing once 0007's row moves on
        t.voucherNo = "AB-0009";
        db.updateTxn(t);
        // Read afresh after the first update. The last number is moved on first, 0008 to 0009, and
        // only then 0007 to 0008, so no number is used twice on the way; 1 to 6, 8 and 9 remain
        // and 0007 is the gap.
        Txn seven = db.txns(cash, 2025)[db.txns(cash, 2025).size() - 2];
        seven.voucherNo = "AB-0008";
        db.updateTxn(seven);
        break;
    }
    case BookFinding::MissingReceipt:
        add(cash, "2025-01-09", 0, 1000, "AB-0009");
        break;
    case BookFinding::NegativeCash:
        // The closing is 2,019.99, so the expense is 2,069.99 and the balance ends at -50. It is
        // also a large movement without a receipt, which ofKind leaves out.
        add(cash, "2025-01-09", 0, db.closingBalance(cash, 2025) + 50, "AB-0009");
        break;
    case BookFinding::DateOutsideYear:
        add(cash, "2026-01-01", 1, 0, "AB-0009");
        break;
    case BookFinding::StaleOpening:
        break; // there from the start: the bank's carry
    case BookFinding::ReceiptFileMissing: {
        const QString gone = writeFile(QDir::tempPath(), "gone.jpg", "x");
        const qint64 t = add(cash, "2025-01-09", 1, 0, "AB-0009");
        db.addAttachment(t, gone);
        // Removes the file at the path the book recorded for the attachment, which is the one the
        // check looks for.
        QFile::remove(db.attachmentsOf(t).first().value("file_path").toString());
        break;
    }
    case BookFinding::UnnamedReceiptFile:
        writeFile(db.attachDir, "999999_1.jpg", "x");
        break;
    default:
        break;
    }
    const QList<BookFinding> found = ofKind(db.checkBooks(std::nullopt), BookFinding::Kind(kind));
    if (kind == BookFinding::StaleOpening) {
        // The bank's 2024 closing is 0, not the 1,400 carried: one stale opening, the cash (typed) none.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().accountId, bank);
        QCOMPARE(findingText(found.first()), QString("ຍອດທ້າຍປີກ່ອນແມ່ນ 0"));
        return;
    }
    // A repeated voucher is reported for both movements that bear it, every other kind once.
    QCOMPARE(found.size(), kind == BookFinding::DuplicateVoucher ? 2 : 1);
    QCOMPARE(findingText(found.first()), detail);
    // A file that no row names belongs to no movement, so it has neither a movement id nor a
    // company to check.
    if (kind != BookFinding::UnnamedReceiptFile) {
        QVERIFY(found.first().txnId > 0);
        QCOMPARE(found.first().companyName, QString("Alpha"));
    }
    // The year's view says the same for a movement of the year, and nothing of another year.
    if (kind != BookFinding::UnnamedReceiptFile)
        QCOMPARE(ofKind(db.checkBooks(found.first().year), BookFinding::Kind(kind)).size(), found.size());
    // This runs for the unnamed file too, so the check of a single year must not report it
    // although it still lies in the folder.
    QCOMPARE(ofKind(db.checkBooks(2030), BookFinding::Kind(kind)).size(), 0);
    // An older book whose amounts table is not built yet: the same findings, read by a scan.
    if (db.onServer())
        return;
    for (const char *sql : {"DROP TRIGGER txn_amounts_ai", "DROP TRIGGER txn_amounts_ad",
                            "DROP TRIGGER txn_amounts_au", "DROP TABLE txn_amounts"})
        db.raw().exec(sql);
    QCOMPARE(ofKind(db.checkBooks(std::nullopt), BookFinding::Kind(kind)).size(), found.size());
}

// Gaps are looked for in a company's own series only, whatever the width of its numbers.
void TestSearch::voucherGapsInTheCompanysOwnSeries_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("vouchers");
    QTest::addColumn<QStringList>("gaps");
    QTest::newRow("a gap in the series")
        << "AB" << QStringList{"AB-0001", "AB-0003"} << QStringList{"AB-0002"};
    // References with another prefix or none are no part of the series. AB-77 bears the company's
    // code but has only two digits; if it counted, 0003 to 0076 would be reported as missing.
    QTest::newRow("bank references leave no gap")
        << "AB" << QStringList{"AB-0001", "AB-0002", "TRF-1001", "TRF-1005", "12345", "REF-77", "AB-77"}
        << QStringList{};
    // Neighbouring missing numbers make one finding with a range, here 9998 and 9999.
    QTest::newRow("from four digits to five")
        << "S" << QStringList{"S-9996", "S-9997", "S-10000", "S-10001"} << QStringList{"S-9998 … S-9999"};
    // The numbers must be compared by value: as text, S-10000 would sort before S-9999.
    QTest::newRow("9999 then 10000 is no gap") << "S" << QStringList{"S-9999", "S-10000"} << QStringList{};
    // With an empty code the series looked at is the one with the prefix TAVO.
    QTest::newRow("a company without a code")
        << "" << QStringList{"TAVO-0001", "TAVO-0004"} << QStringList{"TAVO-0002 … TAVO-0003"};
}

void TestSearch::voucherGapsInTheCompanysOwnSeries() {
    QFETCH(QString, code);
    QFETCH(QStringList, vouchers);
    QFETCH(QStringList, gaps);
    TempStore s;
    const qint64 company = s.db.addCompany("Co", code);
    const qint64 cash = s.db.accountsOf(company).first().id;
    // Days are counted from 10 so that they always have two digits; in February 2025 this leaves
    // room for 19 vouchers in a row of the table.
    for (int i = 0; i < vouchers.size(); ++i)
        s.db.addTxn(voucher(txn(cash, 2025, QString("2025-02-%1").arg(10 + i), 1, 0, "x"), vouchers[i]));
    QStringList found;
    for (const BookFinding &f : ofKind(s.db.checkBooks(2025), BookFinding::VoucherGap))
        found << f.detail;
    // Compared first, so the loop below cannot index past the end of found. The gaps must be
    // listed in the order the check reports them.
    QCOMPARE(found.size(), gaps.size());
    for (int i = 0; i < gaps.size(); ++i)
        QVERIFY2(found[i].contains(gaps[i]), qPrintable(found[i]));
}

TAVO_ENGINE_TEST_MAIN(TestSearch)
#include "test_search.moc"
