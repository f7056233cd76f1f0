// Figures in kip on the screens: rates typed by keyboard, the summary's kip line and the report's
// kip tables, and the report workbook read back with the page's figures.
#include "app_state.h"
#include "excel_service.h"
#include "fixtures.h"
#include "format.h"
#include "rates_dialog.h"
#include "reports_page.h"
#include "summary_page.h"
#include "ui_support.h"
#include "xlsx_reader.h"

#include <QCheckBox>
#include <QProcess>
#include <QStandardPaths>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {
ExchangeRate rate(const QString &currency, const QString &day, double kipPerUnit) {
    return ExchangeRate{0, day, currency, kipPerUnit, QStringLiteral("ທະນາຄານແຫ່ງ ສປປ ລາວ")};
}

// Alpha: LAK cash opening 1,000 with +500 -200, USD cash opening 100 with +10 on 2024-03-01 at
// 21,000 and +5 on 2024-03-02 at 21,500; THB cash with 50 and no THB rate.
struct Book {
    qint64 company, lakCash, usdCash, thbCash;
};
Book makeBook(AppDb &db) {
    Book b{};
    const SmallBook small = makeSmallBook(db);
    b.company = small.company;
    b.lakCash = small.lakCash;
    b.usdCash = small.usdCash;
    for (const Account &a : db.accountsOf(b.company))
        if (a.currency == "THB" && !b.thbCash)
            b.thbCash = a.id;
    if (!b.thbCash)
        b.thbCash = db.addAccount(b.company, "THB", "cash", "Baht");
    db.setOpening(b.usdCash, 2024, 100, QString());
    db.addTxn(txn(b.usdCash, 2024, "2024-03-01", 10, 0));
    db.addTxn(txn(b.usdCash, 2024, "2024-03-02", 5, 0));
    db.addTxn(txn(b.thbCash, 2024, "2024-03-02", 50, 0));
    db.saveRate(rate("USD", "2024-01-01", 20000));
    db.saveRate(rate("USD", "2024-03-01", 21000));
    db.saveRate(rate("USD", "2024-03-02", 21500));
    return b;
}
} // namespace

class TestKipPages : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    // A month of daily rates typed by keyboard: Enter stores the row and moves to the next day;
    // a second rate of a day is refused with the reason and nothing typed is lost; Delete asks,
    // then removes; Esc closes.
    void ratesTypedByKeyboard() {
        platform.fakeToday = QDate(2024, 5, 15);
        TempStore s;
        RatesDialog dialog(s.db);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.dateField()->setText("01/04/2024");
        dialog.currencyBox()->setCurrentIndex(dialog.currencyBox()->findData("USD"));
        dialog.rateField()->setFocus();
        for (int day = 1; day <= 30; ++day) {
            QTest::keyClicks(dialog.rateField(), QString::number(21000 + day) + ".5");
            QTest::keyClick(dialog.rateField(), Qt::Key_Return);
            QVERIFY(dialog.isVisible());
        }
        const QList<ExchangeRate> stored = s.db.rates("USD");
        QCOMPARE(stored.size(), 30);
        QCOMPARE(stored.first().rateDate, QString("2024-04-30")); // newest first
        QCOMPARE(stored.first().kipPerUnit, 21030.5);
        QCOMPARE(stored.last().rateDate, QString("2024-04-01"));
        QCOMPARE(dialog.table()->rowCount(), 30);
        QCOMPARE(dialog.dateField()->text(), QString("01/05/2024"));

        // The same day again: refused, kept.
        dialog.dateField()->setText("15/04/2024");
        QTest::keyClicks(dialog.rateField(), "99");
        QTest::keyClick(dialog.rateField(), Qt::Key_Return);
        QVERIFY(dialog.errorText().contains("15/04/2024"));
        QCOMPARE(dialog.rateField()->text(), QString("99"));
        QCOMPARE(s.db.rates("USD").size(), 30);
        // Seven decimals: refused.
        dialog.dateField()->setText("02/05/2024");
        dialog.rateField()->setText("21000.1234567");
        QVERIFY(!dialog.saveEntry());
        QCOMPARE(s.db.rates("USD").size(), 30);

        // Delete on the table asks first, then removes the selected rate.
        dialog.table()->setCurrentCell(0, 0);
        dialog.table()->setFocus();
        DialogDriver driver;
        driver.then([](QDialog *d) { pressConfirm(d); });
        QTest::keyClick(dialog.table(), Qt::Key_Delete);
        QTRY_VERIFY(driver.done());
        QCOMPARE(s.db.rates("USD").size(), 29);
        QCOMPARE(s.db.rates("USD").first().rateDate, QString("2024-04-29"));

        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    // Below the tables: each currency's closing at the rate of the range's last day, the sum in
    // kip, "ບໍ່ມີອັດຕາ" where a rate is missing (and then no sum); the switch shows each account's.
    void summaryKipLine() {
        TempStore s;
        const Book b = makeBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        SummaryPage page(st);
        page.resize(1280, 800);
        page.show();
        page._preset("year");
        QFrame *kip = page.kipTable();
        QVERIFY(kip);
        auto figure = [&](const QString &code) {
            QWidget *line = kip->findChild<QWidget *>("kip-" + code);
            return line ? line->findChild<QLabel *>("kipFigure")->text() : QString("<none>");
        };
        QCOMPARE(figure("USD"), QString("2,472,500")); // 115 × 21,500
        QCOMPARE(figure("LAK"), QString("1,300"));
        QCOMPARE(figure("THB"), QString("ບໍ່ມີອັດຕາ"));
        QVERIFY(kip->findChild<QWidget *>("kip-USD")->toolTip().contains("21,500"));
        QVERIFY(kip->findChild<QWidget *>("kip-USD")->toolTip().contains("02/03/2024"));
        QCOMPARE(labelText(kip->findChild<QWidget *>("kipFooter"), "bandRight"), QString("ບໍ່ມີອັດຕາ"));
        // With a baht rate the sum is the figures above it.
        s.db.saveRate(rate("THB", "2024-01-01", 600));
        page._load();
        kip = page.kipTable();
        QCOMPARE(figure("THB"), QString("30,000"));
        QCOMPARE(labelText(kip->findChild<QWidget *>("kipFooter"), "bandRight"), QString("2,503,800"));
        // The range's last day decides the rate: on 1 March the dollar is 21,000.
        page.findChild<QCheckBox *>("kipPerAccount")->setChecked(true);
        QWidget *usdLine = page.findChild<QWidget *>(QString("line-%1").arg(b.usdCash));
        QVERIFY(labelText(usdLine, "detail").contains("2,472,500"));
    }

    // The report's kip table per currency with the exchange difference, the totals card, and the
    // workbook read back with the same figures and the rates used on their own sheet.
    void reportInKip() {
        TempStore s;
        const Book b = makeBook(s.db);
        s.db.saveRate(rate("THB", "2024-01-01", 600));
        AppState st(&s.db);
        st.currentYear = 2024;
        ReportsPage page(st);
        page.show();
        page.setRange(QDate(2024, 3, 1), QDate(2024, 3, 31));
        page.setPeriod(2);
        page.findChild<QPushButton *>("run")->click();
        auto *usdCard = page.findChild<QFrame *>("card-USD");
        QVERIFY(usdCard);
        auto *kipTable = usdCard->findChild<QTableView *>("kipTable");
        QVERIFY(kipTable);
        QAbstractItemModel *m = kipTable->model();
        QCOMPARE(m->rowCount(), 2); // the account and the currency's total
        auto cell = [&](int row, int col) { return m->index(row, col).data().toString(); };
        // Opening 100 at 21,000 (1 March); +10 at 21,000, +5 at 21,500; closing 115 at 21,500.
        QCOMPARE(cell(0, KipReportModel::Opening), QString("2,100,000"));
        QCOMPARE(cell(0, KipReportModel::Income), QString("317,500"));
        QCOMPARE(cell(0, KipReportModel::Closing), QString("2,472,500"));
        QCOMPARE(cell(0, KipReportModel::Difference), QString("55,000"));
        QVERIFY(m->index(0, KipReportModel::Closing).data(Qt::ToolTipRole).toString().contains("21,500"));
        QVERIFY(m->index(0, KipReportModel::Income).data(Qt::ToolTipRole).toString().contains("21,000"));
        auto *totals = page.findChild<QTableView *>("kipTotals");
        QVERIFY(totals);
        const int grand = totals->model()->rowCount() - 1;
        QCOMPARE(totals->model()->index(grand, KipReportModel::CompanyName).data().toString(), QString("ລວມທັງໝົດເປັນກີບ"));
        const QString grandClosing = totals->model()->index(grand, KipReportModel::Closing).data().toString();

        QTemporaryDir out;
        platform.nextSavePath = out.filePath("r.xlsx");
        page.findChild<QPushButton *>("export")->click();
        const XlsxSheet sh = readFirstSheet(out.filePath("r.xlsx"));
        int usdRow = -1, grandRow = -1;
        for (int r = 1; r <= sh.rows.size(); ++r) {
            if (sh.at(r, 2) == "USD" && sh.at(r, 1) == s.db.accountsOf(b.company)[2].name)
                usdRow = r;
            if (sh.at(r, 0) == "ລວມທັງໝົດເປັນກີບ")
                grandRow = r;
        }
        QVERIFY(usdRow > 0 && grandRow > usdRow);
        const int kipFrom = 7; // company, account, currency, four figures, then opening in kip
        QCOMPARE(sh.at(usdRow, kipFrom).toDouble(), 2100000.0);
        QCOMPARE(sh.at(usdRow, kipFrom + 1).toDouble(), 317500.0);
        QCOMPARE(sh.at(usdRow, kipFrom + 3).toDouble(), 55000.0);
        QCOMPARE(sh.at(usdRow, kipFrom + 4).toDouble(), 2472500.0);
        QCOMPARE(fmtMoneyFull(sh.at(grandRow, kipFrom + 4).toDouble()), grandClosing);
        const XlsxSheet rates = readSheet(out.filePath("r.xlsx"), 2);
        QCOMPARE(rates.name, QString("ອັດຕາທີ່ໃຊ້"));
        QStringList listed;
        for (int r = 3; r <= rates.rows.size(); ++r)
            listed << rates.at(r, 0) + " " + rates.at(r, 1) + " " + rates.at(r, 2);
        QCOMPARE(listed, QStringList({"2024-03-01 USD 21000", "2024-03-02 USD 21500", "2024-01-01 THB 600"}));

        // LibreOffice reads the same figures, where it is installed.
        const QString office = QStandardPaths::findExecutable("libreoffice");
        if (!office.isEmpty()) {
            QProcess p;
            p.start(office, {"--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,false,false",
                             "--outdir", out.path(), out.filePath("r.xlsx")});
            QVERIFY(p.waitForFinished(120000));
            QFile csv(out.filePath("r.csv"));
            QVERIFY(csv.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(csv.readAll());
            QVERIFY2(text.contains("2472500") || text.contains("2,472,500"), qPrintable(text.left(400)));
        }
    }

    // The cash-flow workbook: the movements' sheets as before, then the figures in kip and the
    // rates used, each on a sheet of its own (the import reads the movements' sheets only).
    void cashFlowWorkbookInKip() {
        TempStore s;
        makeBook(s.db);
        s.db.saveRate(rate("THB", "2024-01-01", 600));
        QTemporaryDir out;
        int sheets = 0;
        const auto path = ExcelService::exportWorkbook(
            s.db, [&](const QString &, const QString &, const QString &) { return std::optional<QString>(out.filePath("cf.xlsx")); },
            2024, "2024-01-01", "2024-12-31", std::nullopt, {}, &sheets);
        QVERIFY(path);
        QCOMPARE(sheets, 1);
        const XlsxSheet kipSheet = readSheet(*path, 2);
        QCOMPARE(kipSheet.name, QString("ທຽບເທົ່າກີບ"));
        bool usd = false;
        for (int r = 3; r <= kipSheet.rows.size(); ++r)
            if (kipSheet.at(r, 2) == "USD" && !kipSheet.at(r, 1).isEmpty()) {
                // opening 100 at 20,000; closing 115 at 21,500 (the year's last day)
                QCOMPARE(kipSheet.at(r, 3).toDouble() + kipSheet.at(r, 4).toDouble() - kipSheet.at(r, 5).toDouble() +
                             kipSheet.at(r, 6).toDouble() + kipSheet.at(r, 7).toDouble(),
                         kipSheet.at(r, 8).toDouble());
                if (kipSheet.at(r, 8).toDouble() != 0) {
                    QCOMPARE(kipSheet.at(r, 3).toDouble(), 2000000.0);
                    QCOMPARE(kipSheet.at(r, 8).toDouble(), 2472500.0);
                    usd = true;
                }
            }
        QVERIFY(usd);
        QCOMPARE(readSheet(*path, 3).name, QString("ອັດຕາທີ່ໃຊ້"));
    }

    // The charts of every currency together: months at their days' rates, accounts at the year's
    // end; a currency without a rate is named, never drawn 1:1.
    void chartsInKip() {
        TempStore s;
        const Book b = makeBook(s.db);
        AppDb::KipCharts k = s.db.chartsInKip(2024, std::nullopt);
        QCOMPARE(k.missing, QStringList({"THB (2024-03-01)"}));
        QVERIFY(k.months.isEmpty());
        s.db.saveRate(rate("THB", "2024-01-01", 600));
        k = s.db.chartsInKip(2024, std::nullopt);
        QVERIFY(k.missing.isEmpty());
        // March: LAK nothing, USD +10 at 21,000 and +5 at 21,500, THB +50 at 600.
        QCOMPARE(k.months[2].income, 210000.0 + 107500.0 + 30000.0);
        // December's end: LAK 1,300, USD 115 at 21,500, THB 50 at 600.
        QCOMPARE(k.months[11].closing, 1300.0 + 2472500.0 + 30000.0);
        double usdClosing = 0;
        for (const AccountClosing &a : k.accounts)
            if (a.accountId == b.usdCash)
                usdClosing = a.closing;
        QCOMPARE(usdClosing, 2472500.0);
    }
};

QTEST_MAIN(TestKipPages)
#include "test_kip_pages.moc"
