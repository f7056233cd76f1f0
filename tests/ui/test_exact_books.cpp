// Figures a bookkeeper must be able to trust: voucher numbers that never repeat by themselves,
// amounts that survive a re-save, zeros that are zeros, dates filed under another year.
#include "app_state.h"
#include "excel_service.h"
#include "fixtures.h"
#include "journal_page.h"
#include "notice.h"
#include "reports_page.h"
#include "summary_page.h"
#include "txn_dialog.h"
#include "ui_support.h"
#include "xlsx_reader.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>

// Sets up small books whose figures or vouchers are known exactly, then compares what the store,
// the pages, the dialogs and the exported workbook make of them.
class TestExactBooks : public QObject {
    Q_OBJECT
    FakePlatform platform;

    // Movements of company "Alpha" (code AB) carrying the given vouchers, in 2024.
    static QList<qint64> withVouchers(AppDb &db, const SmallBook &b, const QStringList &vouchers) {
        // Ids come back in the order of the vouchers, so a test can delete "the second one" as
        // ids[1]. The movements go to the LAK bank account, while the pages below open on LAK
        // cash.
        QList<qint64> ids;
        for (const QString &v : vouchers) {
            Txn t = txn(b.lakBank, 2024, "2024-02-02", 1, 0, "v " + v);
            t.voucherNo = v;
            ids << db.addTxn(t);
        }
        return ids;
    }

private slots:
    // Qt calls this before each test function and each data row. The fixed day lies in the working
    // year 2024, so results don't depend on when the tests run.
    void init() { platform.fakeToday = QDate(2024, 5, 15); }

    // A proposal starts from the number of movements plus one and moves on while that number is in
    // use. The untouched book has six movements, which gives AB-0007.
    void voucherProposalsNeverRepeat_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("proposal");
        // The book: two movements without vouchers (SmallBook), AB-0003..AB-0006 on four more.
        QTest::newRow("nothing changed") << ""
                                         << "AB-0007";
        // Five movements are left, so the count suggests AB-0006. That one is still live, so the
        // next free number is AB-0007.
        QTest::newRow("delete a middle one") << "delete AB-0004"
                                             << "AB-0007";
        // Again five are left, but AB-0006 went with its movement and may be given out again.
        QTest::newRow("delete the last one") << "delete AB-0006"
                                             << "AB-0006";
        // No movement is left, so the numbering starts over.
        QTest::newRow("clear the year") << "clear 2024"
                                        << "AB-0001";
        QTest::newRow("next year, old numbers still live") << "next year"
                                                           << "AB-0008";
    }
    void voucherProposalsNeverRepeat() {
        QFETCH(QString, change);
        QFETCH(QString, proposal);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const QList<qint64> ids = withVouchers(s.db, b, {"AB-0003", "AB-0004", "AB-0005", "AB-0006"});
        s.db.nextVoucherNo(b.company, "AB"); // a cached count must not hide the change below
        if (change == "delete AB-0004")
            s.db.deleteTxn(ids[1]);
        else if (change == "delete AB-0006")
            s.db.deleteTxn(ids[3]);
        else if (change == "clear 2024")
            s.db.clearYearData(2024);
        else if (change == "next year") {
            s.db.deleteTxn(ids[0]); // count 5 proposes AB-0006, which is live: AB-0007 is too, so AB-0008
            Txn t = txn(b.lakBank, 2025, "2025-01-05", 1, 0);
            t.voucherNo = "AB-0007";
            s.db.addTxn(t);
            // Removes a movement without a voucher: the count falls from six back to five, while
            // AB-0006 and AB-0007 both stay live.
            s.db.deleteTxn(s.db.txns(b.lakCash, 2024).first().id);
        }
        const QString next = s.db.nextVoucherNo(b.company, "AB");
        QCOMPARE(next, proposal);
        QVERIFY(!s.db.voucherInUse(b.lakCash, next));
    }

    void typedDuplicateIsAllowedButNamed() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        withVouchers(s.db, b, {"AB-0003"});
        AppState st(&s.db);
        // Set before the page is built, so that the page opens on the year that holds the
        // movements.
        st.currentYear = 2024;
        JournalPage page(st);
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *t = qobject_cast<TxnDialog *>(d);
            // Two movements of the small book and the one added above make three, so the fourth
            // number is proposed.
            QCOMPARE(d->findChild<QLineEdit *>("voucher")->text(), QString("AB-0004"));
            QCOMPARE(t->voucherNote(), QString());
            setField(d, "voucher", "AB-0003");
            // The note follows the field at once, before anything is confirmed. It also finds a
            // voucher on another account: AB-0003 is on the bank account, the new movement on
            // cash.
            QCOMPARE(t->voucherNote(), QString("ເລກນີ້ມີແລ້ວ: 2024-02-02 v AB-0003"));
            d->findChild<QPlainTextEdit *>("description")->setPlainText("twin");
            setField(d, "income", "5");
            pressConfirm(d); // allowed
        });
        page.findChild<QPushButton *>("addTxn")->click();
        QVERIFY(driver.done());
        QCOMPARE(s.db.txns(b.lakCash, 2024).last().voucherNo, QString("AB-0003"));
    }

    // Amounts with more than two decimals, which rounding to cents would change: 0.004 would
    // become 0.
    void reSavingKeepsExactAmounts_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0.125") << 0.125 << "0.125";
        QTest::newRow("1234.5678") << 1234.5678 << "1,234.5678";
        QTest::newRow("0.004") << 0.004 << "0.004";
    }
    // An amount goes through text on its way into the dialog and back, so the field has to show
    // every decimal. Only another field is changed here, first for a movement and then for the
    // opening balance.
    void reSavingKeepsExactAmounts() {
        QFETCH(double, amount);
        QFETCH(QString, shown);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 id = s.db.addTxn(txn(b.usdCash, 2024, "2024-04-04", amount, 0, "before"));
        s.db.setOpening(b.usdCash, 2024, amount, "typed");
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        page._chooseAccount(b.usdCash);
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            QCOMPARE(d->findChild<QLineEdit *>("income")->text(), shown);
            d->findChild<QPlainTextEdit *>("description")->setPlainText("only the text changed");
            pressConfirm(d);
            QVERIFY(!d->isVisible());
        });
        page._addOrEdit(page.txns().first());
        QVERIFY(driver.done());
        // The same id shows that the movement was changed in place, not deleted and added anew.
        QCOMPARE(s.db.txns(b.usdCash, 2024).first().id, id);
        // For doubles QCOMPARE allows a relative difference of about one in 10^12, far less than
        // the last decimal of these amounts.
        QCOMPARE(s.db.txns(b.usdCash, 2024).first().income, amount);
        driver.then([&](QDialog *d) {
            QCOMPARE(d->findChild<QLineEdit *>("amount")->text(), shown);
            setField(d, "note", "note changed");
            pressConfirm(d);
        });
        page._editOpening();
        QCOMPARE(s.db.openingOf(b.usdCash, 2024).openingBalance, amount);
    }

    // 0.30 - 0.10 - 0.20 leaves -2.8e-17: a zero everywhere, never "-0", never red.
    void floatLeftoversAreZero() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.setOpening(b.usdCash, 2024, 0.30, "");
        s.db.addTxn(txn(b.usdCash, 2024, "2024-02-01", 0, 0.10));
        s.db.addTxn(txn(b.usdCash, 2024, "2024-02-02", 0, 0.20));
        QVERIFY(s.db.closingBalance(b.usdCash, 2024) < 0); // the leftover is really there
        AppState st(&s.db);
        st.currentYear = 2024;
        {
            JournalPage page(st);
            page._chooseAccount(b.usdCash);
            // Row 1 is the second expense, whose running balance is the leftover itself.
            const QModelIndex last = page.model()->index(1, JournalModel::Balance);
            QCOMPARE(last.data().toString(), QString("0"));
            QCOMPARE(last.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
            QCOMPARE(labelText(&page, "closing"), QString("ຍອດທ້າຍງວດ: 0"));
            QVERIFY(!page.findChild<QLabel *>("closing")->styleSheet().contains("D32F2F"));
        }
        {
            SummaryPage page(st);
            QWidget *line = page.findChild<QWidget *>(QString("line-%1").arg(b.usdCash));
            QVERIFY(line);
            auto *money = line->findChild<QLabel *>("money");
            // Either way of writing zero will do, but "-0" matches neither.
            QVERIFY(money->text() == "-" || money->text() == "0");
            QVERIFY(!money->styleSheet().contains("D32F2F"));
        }
        {
            ReportsPage page(st);
            page.setCurrencyFilter(QString("USD"));
            page._run();
            // The USD filter must leave a single line, so that row 0 below is surely the account
            // under test.
            QCOMPARE(page.lines().size(), 1);
            auto *table = page.findChild<QTableView *>("table");
            const QModelIndex closing = table->model()->index(0, ReportModel::Closing);
            QCOMPARE(closing.data().toString(), QString("0"));
            // An invalid value means that the model asks for no colour of its own, so the view
            // uses its normal text colour.
            QVERIFY(!closing.data(Qt::ForegroundRole).isValid());
        }
        QTemporaryDir out;
        // The exporter gets its target path from this callback. The generic lambda ignores
        // whatever it is passed and answers with a file in the temporary folder.
        const auto path = ExcelService::exportWorkbook(
            s.db, [&](auto &&...) { return std::optional(out.filePath("w.xlsx")); }, 2024, "2024-01-01",
            "2024-12-31");
        const XlsxSheet sheet = readFirstSheet(*path);
        QCOMPARE(sheet.error, QString());
        bool found = false;
        // Rows are counted from 1. Other accounts may have a total line too, so income 0 and
        // expense 0.3 single out the USD one. In doubles 0.10 + 0.20 is 0.30000000000000004, so
        // this text already needs a cleaned figure.
        for (int r = 1; r <= sheet.rows.size(); ++r)
            if (sheet.at(r, 2) == QString("ລວມບັນຊີ") && sheet.at(r, 3) == "0" && sheet.at(r, 4) == "0.3") {
                QCOMPARE(sheet.at(r, 5), QString("0")); // the USD account's closing: not -2.8e-17
                found = true;
            }
        // Without this the test would pass when no row matched and nothing was compared.
        QVERIFY(found);
    }

    void aDateOutsideTheWorkingYearIsFlaggedAndConfirmed() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // The movement belongs to 2024 while its date is in 2025, the case of a paper filed late.
        TxnDialog d(s.db, b.lakCash, 2024, txn(b.lakCash, 2024, "2025-01-03", 5, 0, "filed late"), QString());
        QCOMPARE(d.dateNote(), QString("ວັນທີນີ້ຢູ່ນອກປີ 2024"));
        DialogDriver driver;
        driver.then([](QDialog *c) {
            QCOMPARE(c->windowTitle(), QString("ວັນທີຢູ່ນອກປີ 2024"));
            c->reject();
        });
        QVERIFY(!d._save()); // not confirmed: nothing saved
        QVERIFY(driver.done());
        // Only one answer is queued for two saves, so a second question would find nobody to
        // answer it.
        driver.then(pressConfirm);
        QVERIFY(d._save());
        QVERIFY(d._save()); // asked once per dialog
        // Confirming accepts the odd date, but the movement stays in the working year and doesn't
        // move to 2025.
        QCOMPARE(d.result()->txn.year, 2024);
        TxnDialog inside(s.db, b.lakCash, 2024, std::nullopt, QString());
        QCOMPARE(inside.dateNote(), QString());
    }

    void summaryRangeNeverEndsBeforeItStarts() {
        TempStore s;
        makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        SummaryPage page(st);
        page.show();
        // Copies taken before the attempt: a refused end must leave both dates as they were,
        // neither swapped nor pulled to the start.
        const QDate start = page.start(), end = page.end();
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            d->findChild<QCalendarWidget *>("calendar")->setSelectedDate(start.addDays(-1));
            pressConfirm(d);
        });
        page._pick(false); // an end the day before the start
        QVERIFY(driver.done());
        QCOMPARE(notice::current(&page), QString("ວັນທີສິ້ນສຸດຕ້ອງບໍ່ກ່ອນວັນທີເລີ່ມຕົ້ນ"));
        QCOMPARE(page.start(), start);
        QCOMPARE(page.end(), end);
    }

    void aStaleCarryIsShownAndCarriedAgain() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.createYear(2025); // LAK cash carries 1,300
        // Has to come after createYear(): the late bill lowers the 2024 closing to 1,300 - 300 =
        // 1,000, while 2025 still opens with the 1,300 carried before.
        s.db.addTxn(txn(b.lakCash, 2024, "2024-12-30", 0, 300, "late bill"));
        AppState st(&s.db);
        st.currentYear = 2025;
        JournalPage page(st);
        page.resize(1280, 700);
        page.show();
        QCOMPARE(labelText(&page, "staleCarry"), QString("ຍອດຍົກມາບໍ່ກົງກັບຍອດທ້າຍປີ 2024 (1,000)"));
        auto *recarry = page.findChild<QPushButton *>("recarry");
        // isVisible() is true only if the parents are shown as well, which is why the page was
        // shown first.
        QVERIFY(recarry->isVisible());
        recarry->click();
        QCOMPARE(labelText(&page, "opening"), QString("ຍອດຕົ້ນງວດ: 1,000   (ຍົກຍອດຈາກປີ 2024)"));
        QVERIFY(!recarry->isVisible());
        // An opening typed by hand is the user's: never called stale.
        s.db.setOpening(b.lakCash, 2025, 5, "by hand");
        // The opening was written straight to the store, so the account is chosen again to make
        // the page read it.
        page._chooseAccount(b.lakCash);
        QVERIFY(!recarry->isVisible());
    }
};

QTEST_MAIN(TestExactBooks)
#include "test_exact_books.moc"
