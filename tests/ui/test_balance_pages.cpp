/*
 * Drives the summary, charts and reports pages through their widgets on throwaway books, and
 * compares what they show with figures worked out by hand. A page test fills a store, wraps it in
 * an AppState, sets the working year or the fake date, and only then builds the page, which takes
 * its first range and rows from them. Pages hand work to each other through the state: a click
 * leaves a request there, and the test checks it or builds the next page to pick it up. The fake
 * platform is shared by all tests in the run, so a test sets what it depends on.
 */
#include "app_state.h"
#include "charts_view.h"
#include "fixtures.h"
#include "notice.h"
#include "reports_page.h"
#include "summary_page.h"
#include "ui_support.h"
#include "xlsx_reader.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QComboBox>
#include <QScrollArea>
#include <QTableView>

namespace {
// Three currencies: LAK cash with figures, LAK bank empty, USD cash negative, THB other with figures.
struct Book {
    // All six are row ids: company and other are companies, the remaining four are accounts of
    // company.
    qint64 company, lakCash, lakBank, usdCash, wallet, other;
};
// Closings for 2024 that the tests count on: LAK cash 100 + 100 - 100 = 100, USD cash 0 - 30 =
// -30, THB wallet 5, and Beta's first account 7 from its opening alone. LAK bank gets neither an
// opening nor a movement, so it stands for an account without figures.
Book makeBook(AppDb &db) {
    Book b{};
    b.company = db.addCompany("Alpha", "AB");
    const auto acc = db.accountsOf(b.company);
    b.lakCash = acc[0].id;
    b.lakBank = acc[1].id;
    b.usdCash = acc[2].id;
    b.wallet = db.addAccount(b.company, "THB", "other", "Wallet");
    b.other = db.addCompany("Beta", "");
    db.setOpening(b.lakCash, 2024, 100, "");
    db.addTxn(txn(b.lakCash, 2024, "2024-05-08", 100, 100));
    db.addTxn(txn(b.usdCash, 2024, "2024-05-09", 0, 30));
    db.addTxn(txn(b.wallet, 2024, "2024-05-10", 5, 0));
    db.setOpening(db.accountsOf(b.other)[0].id, 2024, 7, "");
    return b;
}
// Gives nullptr when the page shows no table for that currency. The callers use the result at
// once, so they ask only for currencies that must be there.
CurrencyTable *table(SummaryPage &p, const QString &code) {
    for (CurrencyTable *t : p.tables())
        if (t->currency().code == code)
            return t;
    return nullptr;
}
// Lines are found by object name, "line-" followed by the account id.
QWidget *line(SummaryPage &p, qint64 account) { return p.findChild<QWidget *>(QString("line-%1").arg(account)); }
} // namespace

// platform registers itself as the Platform instance when the test object is built and stays so
// for the whole run. Settings left in it carry over from one test to the next.
class TestBalancePages : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    // The charts take the tables' place with the same company filter; their figures are the
    // store's; a month clicked opens that month's report; an empty currency says so; the chart
    // is saved as a picture.
    void chartsBesideTheSummary() {
        // The declaration order matters: locals are destroyed in reverse, so the page goes before
        // the state it refers to, and the state before the store.
        TempStore s;
        const Book b = makeBook(s.db);
        s.db.setCurrentYear(2024);
        AppState st(&s.db);
        st.boot();
        SummaryPage page(st);
        page.resize(1280, 800);
        page.show();
        // Keeps the event loop running until the tables are there, so the test does not rely on
        // their being ready when show() returns.
        QTRY_VERIFY(!page.tables().isEmpty());
        auto *toggle = page.findChild<QPushButton *>("chartsToggle");
        toggle->click();
        auto *charts = page.findChild<ChartsView *>("chartsView");
        QVERIFY(charts->isVisible());
        QCOMPARE(toggle->text(), QString("ຕາຕະລາງ"));
        QCOMPARE(charts->currency(), QString("LAK"));
        // Months count from 0 in flows(), so index 4 is May and last() is December, whose closing
        // is the year's.
        QCOMPARE(charts->flows()[4].income, 100.0); // May
        QCOMPARE(charts->flows()[4].expense, 100.0);
        QCOMPARE(charts->flows().last().closing, 107.0); // Alpha's 100 and Beta's 7
        // The company filter follows the summary's.
        page.setCompanyFilter(b.company);
        QCOMPARE(charts->flows().last().closing, 100.0);
        QCOMPARE(charts->balances().size(), 2); // Alpha's LAK cash and bank
        charts->setCurrency("USD");
        // Alpha's USD cash has no opening and one expense of 30, hence 0 - 30.
        QCOMPARE(charts->flows().last().closing, -30.0);
        QVERIFY(page.findChild<QWidget *>("accountsChart")->isVisible());
        // makeBook enters nothing in CNY, so the message has to take the charts' place.
        charts->setCurrency("CNY");
        QVERIFY(page.findChild<QLabel *>("chartsEmpty")->isVisible());
        QCOMPARE(page.findChild<QLabel *>("chartsEmpty")->text(), QString("ບໍ່ມີຂໍ້ມູນ ຢວນ ໃນປີ 2024 ເທື່ອ."));
        charts->setCurrency("LAK");
        QTemporaryDir out;
        platform.nextSavePath = out.filePath("chart.png");
        page.findChild<QPushButton *>("exportChart")->click();
        // An image that is missing or cannot be read loads with width 0, so this also proves that
        // the file was written as a picture.
        QVERIFY(QImage(out.filePath("chart.png")).width() > 100);
        // The picture holds both charts whole, whatever part of them is scrolled into view.
        const int both = charts->findChild<QWidget *>("monthlyChart")->height() + charts->findChild<QWidget *>("accountsChart")->height();
        QVERIFY2(QImage(out.filePath("chart.png")).height() >= both,
                 qPrintable(QString("%1 < %2").arg(QImage(out.filePath("chart.png")).height()).arg(both)));
        // Called directly, without the save dialog, and with another file type than the button's
        // export above.
        QVERIFY(charts->exportTo(out.filePath("chart.svg")));
        QVERIFY(QFile(out.filePath("chart.svg")).size() > 100);
        // A month clicked: the reports page opens on that month, company and currency.
        QMetaObject::invokeMethod(charts, "_openMonth", Q_ARG(int, 5));
        // The click only leaves a request in the state. The reports page below runs it while being
        // built and clears it, which is why the page is created after the click and the request is
        // checked last.
        QCOMPARE(st.tabRequest, 3);
        ReportsPage report(st);
        QVERIFY(report.hasRun());
        // Alpha has two LAK accounts, but the bank has no figures and gets no line. Nothing moved
        // before May, so the month opens at the year's 100.
        QCOMPARE(report.lines().size(), 1);
        QCOMPARE(report.lines().first().income, 100.0);
        QCOMPARE(report.lines().first().opening, 100.0);
        QVERIFY(!st.reportRequest);
        toggle->click();
        QVERIFY(page.findChild<QScrollArea *>("body")->isVisible());
    }

    // A month clicked in the charts opens that month's report, per currency: the month's figures
    // and the balance at its first day, not the year's.
    void aChartMonthOpensThatMonth_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("month");
        QTest::addColumn<double>("opening");
        QTest::addColumn<double>("income");
        QTest::addColumn<double>("expense");
        // The opening is everything before the month's first day: 1,000 plus January's 500 gives
        // 1,500 for March, and March's own 200 appears only as expense.
        QTest::newRow("LAK, March") << "LAK" << 3 << 1500.0 << 0.0 << 200.0;
        // With nothing earlier in the year, January opens at the year's own opening.
        QTest::newRow("LAK, January") << "LAK" << 1 << 1000.0 << 500.0 << 0.0;
        // The 40 received on 20 January is February's opening. The expense of 3 in April must not
        // show in any column.
        QTest::newRow("USD, February") << "USD" << 2 << 40.0 << 7.5 << 0.0;
    }
    void aChartMonthOpensThatMonth() {
        QFETCH(QString, currency);
        QFETCH(int, month);
        QFETCH(double, opening);
        QFETCH(double, income);
        QFETCH(double, expense);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db); // LAK cash: 1,000 opening, +500 on 10 Jan, -200 on 5 Mar
        s.db.addTxn(txn(b.usdCash, 2024, "2024-01-20", 40, 0));
        s.db.addTxn(txn(b.usdCash, 2024, "2024-02-11", 7.5, 0));
        s.db.addTxn(txn(b.usdCash, 2024, "2024-04-01", 0, 3));
        s.db.setCurrentYear(2024);
        AppState st(&s.db);
        st.boot();
        SummaryPage page(st);
        page.resize(1280, 800);
        page.show();
        QTRY_VERIFY(!page.tables().isEmpty());
        page.findChild<QPushButton *>("chartsToggle")->click();
        auto *charts = page.findChild<ChartsView *>();
        QVERIFY(charts);
        charts->setCurrency(currency);
        // Called by name through the meta-object system, and directly, since both sides live in
        // one thread: the request is in the state when the next line runs. A name that no longer
        // matched would compile and fail only at run time.
        QMetaObject::invokeMethod(charts, "_openMonth", Q_ARG(int, month));
        ReportsPage report(st);
        QVERIFY(report.hasRun());
        // The currency is part of the request: without it the other currency's account would add a
        // second line.
        QCOMPARE(report.lines().size(), 1);
        const ReportLine &l = report.lines().first();
        QCOMPARE(l.currency, currency);
        QCOMPARE(l.opening, opening);
        QCOMPARE(l.income, income);
        QCOMPARE(l.expense, expense);
    }

    void defaultRangeAndPresets_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        const QDate monday(2024, 5, 13), sunday(2024, 5, 19), wednesday(2024, 5, 15);
        // With no preset the range runs from Monday of the previous week up to today. On Monday 13
        // May that is 6 to 13 May.
        QTest::newRow("default on a Monday") << monday << "" << QDate(2024, 5, 6) << monday;
        // Sunday closes its week: 19 May still belongs to the week of 13 May, so the start stays
        // at 6 May.
        QTest::newRow("default on a Sunday") << sunday << "" << QDate(2024, 5, 6) << sunday;
        QTest::newRow("default on a Wednesday") << wednesday << "" << QDate(2024, 5, 6) << wednesday;
        // Last week is a whole week, Monday to Sunday, whatever today is.
        QTest::newRow("last week") << wednesday << "lastweek" << QDate(2024, 5, 6) << QDate(2024, 5, 12);
        QTest::newRow("last week on a Sunday") << sunday << "lastweek" << QDate(2024, 5, 6) << QDate(2024, 5, 12);
        // This week and this month stop at today, not at their last day.
        QTest::newRow("this week") << wednesday << "week" << monday << wednesday;
        QTest::newRow("this month") << wednesday << "month" << QDate(2024, 5, 1) << wednesday;
        QTest::newRow("working year, not today's") << wednesday << "year" << QDate(2023, 1, 1) << QDate(2023, 12, 31);
        // Across the spring daylight-saving change in Europe (31 March 2024).
        QTest::newRow("week across a clock change") << QDate(2024, 4, 2) << "lastweek" << QDate(2024, 3, 25) << QDate(2024, 3, 31);
    }
    void defaultRangeAndPresets() {
        QFETCH(QDate, today);
        QFETCH(QString, preset);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        // Set before the page is built, because the default range is worked out from today's date
        // at that point.
        platform.fakeToday = today;
        TempStore s;
        AppState st(&s.db);
        // Differs from the year of every fake date in the table, so the "year" row can tell the
        // working year from today's.
        st.currentYear = 2023;
        SummaryPage page(st);
        if (!preset.isEmpty())
            page._preset(preset);
        QCOMPARE(page.start(), start);
        QCOMPARE(page.end(), end);
        QCOMPARE(page.findChild<QPushButton *>("start")->text(), start.toString("yyyy-MM-dd"));
    }

    void linesFiltersAndExportButton() {
        platform.fakeToday = QDate(2024, 5, 15);
        TempStore s;
        const Book b = makeBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        SummaryPage page(st);
        QCOMPARE(page.tables().size(), 4); // every currency with accounts, figures or not
        CurrencyTable *lak = table(page, "LAK");
        // The totals span both companies. Beta adds nothing to them, as its 7 is an opening and
        // not income.
        QCOMPARE(labelText(lak->findChild<QWidget *>("footer"), "bandLeft"), QString("ກີບ ລວມ   (ຮັບ 100  ຈ່າຍ 100)"));
        QCOMPARE(lak->rows().first().accountId, b.lakCash); // cash before bank
        // Movements adding up to zero: "-", yet the arrow and both amounts.
        QCOMPARE(labelText(line(page, b.lakCash), "money"), QString("100"));
        // The page is never shown in this test, so isVisible() would be false for every child.
        // isHidden() tells whether the label itself was hidden.
        QVERIFY(!line(page, b.lakCash)->findChild<QLabel *>("arrow")->isHidden());
        QCOMPARE(labelText(line(page, b.lakCash), "detail"), QString("ເງິນສົດ  ·  ຮັບ 100  ຈ່າຍ 100"));
        // No figures: "-", no arrow, category only, no click.
        QCOMPARE(labelText(line(page, b.lakBank), "money"), QString("-"));
        QVERIFY(line(page, b.lakBank)->findChild<QLabel *>("arrow")->isHidden());
        QCOMPARE(labelText(line(page, b.lakBank), "detail"), QString("ທະນາຄານ"));
        QTest::mouseClick(line(page, b.lakBank), Qt::LeftButton);
        // -1 means that no tab was asked for: the click on a line without figures was ignored.
        QCOMPARE(st.tabRequest, -1);
        // Negative closings in red, the footer's too.
        QVERIFY(line(page, b.usdCash)->findChild<QLabel *>("money")->styleSheet().contains("#D32F2F"));
        QCOMPARE(labelText(table(page, "USD")->findChild<QWidget *>("footer"), "bandRight"), QString("-30"));
        QVERIFY(table(page, "USD")->findChild<QWidget *>("footer")->findChild<QLabel *>("bandRight")->styleSheet().contains("D32F2F"));
        QCOMPARE(table(page, "THB")->findChild<QLabel *>("bandLeft")->text(), QString("ບາດ (THB ฿)"));
        // A click on a line with figures asks for that journal.
        QTest::mouseClick(line(page, b.usdCash), Qt::LeftButton);
        // The request has two parts, the tab to open and the account to open it on.
        QCOMPARE(st.tabRequest, 1);
        QCOMPARE(st.jumpAccountId.value(), b.usdCash);

        // Company filter: no reload; the check box hides rows without figures.
        s.db.addCompany("Gamma", "G"); // not visible until the next load
        page.setCompanyFilter(b.other);
        QCOMPARE(page.tables().size(), 4); // Beta's accounts in all four currencies
        // "All", Alpha and Beta: Gamma is already in the store, but filtering works on the rows
        // loaded before.
        QCOMPARE(page.findChild<QComboBox *>("companyBox")->count(), 3);
        page.setOnlyWithBalance(true);
        // Of Beta's accounts only the one with the opening of 7 has figures.
        QCOMPARE(page.tables().size(), 1);
        QVERIFY(page.findChild<QPushButton *>("export")->isEnabled());
        // Raw SQL takes the accounts away and keeps the company, so the filter still points at an
        // existing company that has no rows. The page is not told, hence the explicit _load().
        s.db.raw().exec("DELETE FROM accounts WHERE company_id=" + std::to_string(b.other));
        page._load();
        QVERIFY(page.tables().isEmpty());
        QVERIFY(!page.findChild<QPushButton *>("export")->isEnabled()); // no rows for the filter
        s.db.deleteCompany(b.other);
        page._load(); // the filtered company is gone: back to all
        QCOMPARE(page.findChild<QComboBox *>("companyBox")->currentIndex(), 0);
        // Back on all companies, LAK, USD and THB have figures and CNY has none.
        QCOMPARE(page.tables().size(), 3); // the check box is still ticked
    }

    void columnRule_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tables");
        QTest::addColumn<int>("columns");
        // The width sets how many tables fit side by side: 1,500 px holds three, while 900 px does
        // not hold two.
        QTest::newRow("1,500 px, three tables") << 1500 << 3 << 3;
        QTest::newRow("900 px, three tables") << 900 << 3 << 1;
        // Width to spare adds no empty columns; the count stops at the number of tables.
        QTest::newRow("2,000 px, two tables") << 2000 << 2 << 2;
        // Even a width too small for one table gives one column.
        QTest::newRow("narrow") << 300 << 4 << 1;
        QTest::newRow("wide, four") << 4000 << 4 << 4;
    }
    void columnRule() {
        QFETCH(int, width);
        QFETCH(int, tables);
        QFETCH(int, columns);
        QCOMPARE(SummaryPage::columnsFor(width, tables), columns);
    }

    void tablesReflowWithTheWindow() {
        TempStore s;
        makeBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        SummaryPage page(st);
        page.show();
        auto *viewport = page.findChild<QScrollArea *>("body")->viewport();
        // The target is the viewport's width, not the window's, so what the page takes up around
        // the viewport is added on top.
        page.resize(1500 + (page.width() - viewport->width()), 1400); // tall enough for no scroll bar
        QTRY_COMPARE(viewport->width(), 1500);
        QCOMPARE(page.columns(), 3);
        // Three tables of 476 take 1,428 px; the other 72 of the 1,500 go to margins and gaps.
        QCOMPARE(page.tables().first()->width(), 476);
        page.resize(900 + (page.width() - viewport->width()), 1400);
        QTRY_COMPARE(page.columns(), 1);
    }

    void exportWithNotice() {
        TempStore s;
        const Book b = makeBook(s.db);
        QTemporaryDir out;
        AppState st(&s.db);
        st.currentYear = 2024;
        platform.fakeToday = QDate(2024, 5, 15);
        SummaryPage page(st);
        page.show();
        page.setCompanyFilter(b.company);
        // With no nextSavePath the fake answers as a cancelled dialog, but it still records the
        // proposed name checked below.
        page.findChild<QPushButton *>("export")->click(); // cancelled: nothing shown
        QCOMPARE(notice::current(&page), QString());
        // The name carries the company's code and the default range, 6 to 15 May for a Wednesday
        // 15 May.
        QCOMPARE(platform.lastProposedName, QString("TAVO_Accounting_LA_AB_20240506_20240515.xlsx"));
        // Given without a suffix: the page must add ".xlsx" both to the file and to the path in
        // the notice.
        platform.nextSavePath = out.filePath("cf");
        // During the wait the fake runs the event loop, so a progress window started too early,
        // even one with a delay, gets its chance to appear and be noticed.
        platform.saveWaitMs = 1000; // the user takes a second in the save dialog
        page.findChild<QPushButton *>("export")->click();
        // Back to 0, or each later save on the shared platform would wait a second too.
        platform.saveWaitMs = 0;
        QVERIFY(!platform.progressDuringSave); // nothing covered the save dialog
        QCOMPARE(notice::current(&page), QString("ສົ່ງອອກໄປທີ່: %1").arg(out.filePath("cf.xlsx")));
        QCOMPARE(readFirstSheet(out.filePath("cf.xlsx")).at(1, 0),
                 QString("TAVO ZUVA — ກະແສເງິນສົດ (Alpha)    2024-05-06 ~ 2024-05-15"));
        // The folder does not exist, so writing fails, and the notice has to name the path.
        platform.nextSavePath = out.filePath("no/such/folder/x.xlsx");
        page.findChild<QPushButton *>("export")->click();
        QVERIFY(notice::current(&page).contains("no/such/folder"));
    }

    void reportPeriods_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Kind 0 is the whole year, 1 a single month and 2 a range of the user's own; months count
        // from 1. For kinds 0 and 2 the month has no effect on the expected dates.
        QTest::newRow("whole year") << 2024 << 0 << 1 << "2024-01-01" << "2024-12-31";
        QTest::newRow("February of a leap year") << 2024 << 1 << 2 << "2024-02-01" << "2024-02-29";
        QTest::newRow("February") << 2023 << 1 << 2 << "2023-02-01" << "2023-02-28";
        QTest::newRow("September") << 2024 << 1 << 9 << "2024-09-01" << "2024-09-30";
        // The year passed in is 2023, yet 2024 is expected: an own range starts from the fake
        // today and not from the working year.
        QTest::newRow("own range starts in today's year") << 2023 << 2 << 1 << "2024-01-01" << "2024-12-31";
    }
    void reportPeriods() {
        QFETCH(int, year);
        QFETCH(int, kind);
        QFETCH(int, month);
        QFETCH(QString, from);
        QFETCH(QString, to);
        platform.fakeToday = QDate(2024, 5, 15);
        TempStore s;
        AppState st(&s.db);
        ReportsPage page(st);
        // The month box starts on the month of the fake today.
        QCOMPARE(page.findChild<QComboBox *>("monthBox")->currentText(), QString("5"));
        page.setPeriod(kind, month);
        QCOMPARE(page._range(year), std::make_pair(from, to));
        // The month box belongs to kind 1 alone, and the date buttons to kind 2 alone.
        QCOMPARE(page.findChild<QComboBox *>("monthBox")->isHidden(), kind != 1);
        QCOMPARE(page.findChild<QPushButton *>("from")->isHidden(), kind != 2);
    }

    void reportRunsGroupsAndExports() {
        platform.fakeToday = QDate(2024, 5, 15);
        TempStore s;
        const Book b = makeBook(s.db);
        const qint64 lak2 = s.db.addAccount(b.company, "LAK", "other", "Zero closing");
        // Equal income and expense close at 0, which must still give a line: movements count, not
        // just the balance.
        s.db.addTxn(txn(lak2, 2024, "2024-06-01", 10, 10));
        s.db.raw().exec("UPDATE accounts SET sort_order=-1 WHERE id=" + std::to_string(b.usdCash)); // USD first
        QTemporaryDir out;
        AppState st(&s.db);
        st.currentYear = 2024;
        ReportsPage page(st);
        page.show();
        QCOMPARE(labelText(&page, "prompt"), QString("ເລືອກເງື່ອນໄຂແລ້ວກົດ\"ສ້າງລາຍງານ\""));
        QVERIFY(page.findChild<QPushButton *>("export")->isHidden());
        page.findChild<QPushButton *>("run")->click();
        // Accounts with neither opening nor movements, such as LAK bank, get no line.
        QCOMPARE(page.lines().size(), 5); // USD, LAK cash, THB wallet, LAK zero closing, Beta LAK
        // The pattern leaves out the kip card, which is no currency group and is checked on its
        // own.
        const auto cards = page.findChildren<QFrame *>(QRegularExpression("^card-(?!kip)"));
        QCOMPARE(cards.size(), 3);
        QVERIFY(page.findChild<QFrame *>("card-kip")); // every currency together in kip
        QCOMPARE(cards[0]->objectName(), QString("card-USD")); // first occurrence order
        QCOMPARE(cards[1]->objectName(), QString("card-LAK"));
        // LAK cash gives 100 and the zero-closing account 10 on each side; Beta's opening of 7
        // enters neither sum.
        QCOMPARE(labelText(cards[1], "band"), QString("ກີບ (LAK)  |  ລວມລາຍຮັບ 110   ລວມລາຍຈ່າຍ 110"));
        auto *lakTable = cards[1]->findChild<QTableView *>("table");
        QCOMPARE(lakTable->model()->rowCount(), 3);
        // Row 1 is the zero-closing account, right after LAK cash.
        QCOMPARE(lakTable->model()->index(1, ReportModel::Closing).data().toString(), QString("0")); // never "-"
        QCOMPARE(lakTable->model()->headerData(2, Qt::Horizontal).toString(), QString("ຍອດຕົ້ນງວດ"));
        QVERIFY(!page.findChild<QPushButton *>("export")->isHidden());

        // A filter change drops the old lines and hides the export: no old lines under a new title.
        page.setPeriod(1, 3);
        QCOMPARE(page.lines().size(), 0);
        QVERIFY(page.findChild<QPushButton *>("export")->isHidden());
        QCOMPARE(labelText(&page, "prompt"), QString("ເລືອກເງື່ອນໄຂແລ້ວກົດ\"ສ້າງລາຍງານ\""));
        page.findChild<QPushButton *>("run")->click();
        // Only LAK cash (100) and Beta (7) carry an opening into March. The other accounts first
        // move in May or June, so they have nothing to show yet.
        QCOMPARE(page.lines().size(), 2); // March alone
        // So does another working year.
        st.currentYear = 2025;
        // notify() is what tells the page about the new year, so it follows each change of the
        // field.
        st.notify();
        QVERIFY(page.findChild<QPushButton *>("export")->isHidden());
        st.currentYear = 2024;
        st.notify();
        // Run again because the year changes dropped the lines; the period is still March, as the
        // exported title shows.
        page.findChild<QPushButton *>("run")->click();
        platform.nextSavePath = out.filePath("r.xlsx");
        page.findChild<QPushButton *>("export")->click();
        // The proposed name holds the year only, even for a single month; the exact dates are in
        // the sheet's title.
        QCOMPARE(platform.lastProposedName, QString("ລາຍງານ_2024.xlsx"));
        QCOMPARE(notice::current(&page), QString("ສົ່ງອອກໄປທີ່: %1").arg(out.filePath("r.xlsx")));
        const XlsxSheet sh = readFirstSheet(out.filePath("r.xlsx"));
        QCOMPARE(sh.at(1, 0), QString("ລາຍງານ  ປີ 2024  2024-03-01 ~ 2024-03-31"));
        // Title, headings and the two March lines; then in kip a blank row, their currency's total
        // and the grand total.
        QCOMPARE(sh.rows.size(), 7);
        // The reader counts rows from 1 and keeps blank ones as empty lists, so the grand total is
        // in row 7.
        QCOMPARE(sh.at(7, 0), QString("ລວມທັງໝົດເປັນກີບ"));

        page.setCompanyFilter(b.other);
        page.setCurrencyFilter(QString("USD"));
        page.findChild<QPushButton *>("run")->click();
        // A run that finds nothing has its own label, distinct from the prompt shown before a run.
        // Beta has no USD figures, so this filter gives that case.
        QCOMPARE(labelText(&page, "noData"), QString("ບໍ່ມີຂໍ້ມູນຕາມເງື່ອນໄຂນີ້"));
        QVERIFY(page.findChild<QPushButton *>("export")->isHidden());
    }
};

QTEST_MAIN(TestBalancePages)
#include "test_balance_pages.moc"
