// The import dialog from the journal and from settings: preview, unreadable rows, duplicates,
// proposals, the safety copy, and nothing written before the confirmation.
#include "app_state.h"
#include "excel_service.h"
#include "fixtures.h"
#include "import_dialog.h"
#include "journal_page.h"
#include "notice.h"
#include "settings_page.h"
#include "ui_support.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

namespace {
// Creates or overwrites a file and returns its full path. The file is closed when f goes out of
// scope, so the bytes are on disk before a caller opens it.
QString write(const QString &folder, const QString &name, const QByteArray &bytes) {
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Text of one table cell, counted from 0. A missing table gives a marker text, so the comparison
// fails with a readable message instead of crashing.
QString cell(QWidget *d, const char *table, int row, int col) {
    auto *t = d->findChild<QTableView *>(QLatin1String(table));
    return t ? t->model()->index(row, col).data().toString() : QStringLiteral("<no table>");
}

int rows(QWidget *d, const char *table) { return d->findChild<QTableView *>(QLatin1String(table))->model()->rowCount(); }

// QDir gives an empty list for a folder that doesn't exist, so this also works before the first
// safety copy has been made.
QStringList safetyCopies(AppDb &db) { return QDir(db.safetyDir()).entryList({QStringLiteral("*.zip")}); }
} // namespace

// Files are handed to the dialog through platform.nextOpenFiles, which must be set before
// "pickFile" is clicked, or directly with openFile().
class TestImportDialog : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    void fromTheJournal() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        QCOMPARE(page.model()->rowCount(), 2);
        const QString path = write(s.dir.path(), "bank.csv",
                                   "Date,Ref,Description,Income,Expense\n"
                                   "2024-01-10,,x,500,\n"        // already in the account
                                   "2024-02-01,,ຄ່າໄຟ,,120\n"
                                   "2024-02-02,,ຂາຍ,5,6\n"        // both: not read
                                   "2024-02-03,R-9,ຮັບເງິນ,\"1,000.50\",\n");
        platform.nextOpenFiles = {path};
        // Taken after the page is built, so that only the dialog can be the cause of a difference.
        const QByteArray before = fileDigest(s.db.dbPath);
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            QVERIFY(qobject_cast<ImportDialog *>(d));
            // No file has been chosen yet, so there is nothing to confirm.
            QVERIFY(!static_cast<FormDialog *>(d)->confirmButton()->isEnabled());
            d->findChild<QPushButton *>("pickFile")->click();
            QTRY_VERIFY(labelText(d, "importSummary").startsWith("ຈະນຳເຂົ້າ 2 ລາຍການ · ປີ 2024"));
            QVERIFY(labelText(d, "importSummary").contains("ອ່ານບໍ່ໄດ້ 1 ແຖວ"));
            QVERIFY(labelText(d, "importSummary").contains("ມີຢູ່ແລ້ວ 1 ລາຍການ"));
            // The journal's account is chosen, the columns found from the headings.
            QCOMPARE(d->findChild<QComboBox *>("importAccount")->currentData().toLongLong(), b.lakCash);
            // Columns of the file count from 0: Date, Ref, Description, then Income as 3.
            QCOMPARE(d->findChild<QComboBox *>("colIncome")->currentData().toInt(), 3);
            // Preview: line, date, voucher, description, income, expense, status.
            QCOMPARE(rows(d, "importPreview"), 3);
            QCOMPARE(cell(d, "importPreview", 0, 6), QString("ມີແລ້ວ · ຂ້າມ"));
            // The account has two movements and the skipped duplicate uses up no number, so the
            // first new row gets the third.
            QCOMPARE(cell(d, "importPreview", 1, 2), QString("AB-0003")); // proposed as the journal would
            QCOMPARE(cell(d, "importPreview", 2, 2), QString("R-9"));
            QCOMPARE(cell(d, "importPreview", 2, 4), QString("1,000.5"));
            QCOMPARE(cell(d, "importProblems", 0, 0), QString("4"));
            QCOMPARE(cell(d, "importProblems", 0, 1), QString("ມີທັງລາຍຮັບ ແລະ ລາຍຈ່າຍໃນແຖວດຽວກັນ"));
            QCOMPARE(d->findChild<QTabWidget *>("importTabs")->tabText(1), QString("ແຖວທີ່ອ່ານບໍ່ໄດ້ (1)"));
            // Without a date column nothing can be read; choosing it again brings the rows back.
            auto *date = d->findChild<QComboBox *>("colDate");
            // Entry 0 of the list stands for no column, so the file's first column is entry 1,
            // chosen again below.
            date->setCurrentIndex(0);
            QTRY_COMPARE(static_cast<FormDialog *>(d)->errorText(), QString("ເລືອກຖັນວັນທີ."));
            QVERIFY(!static_cast<FormDialog *>(d)->confirmButton()->isEnabled());
            date->setCurrentIndex(1);
            QTRY_VERIFY(static_cast<FormDialog *>(d)->confirmButton()->isEnabled());
            // Keeping the duplicate: three rows, the proposal moves on by one.
            d->findChild<QCheckBox *>("skipDuplicates")->setChecked(false);
            QVERIFY(labelText(d, "importSummary").startsWith("ຈະນຳເຂົ້າ 3 ລາຍການ"));
            // The duplicate now takes AB-0003 itself and pushes this row to the next number.
            QCOMPARE(cell(d, "importPreview", 1, 2), QString("AB-0004"));
            // Put back so that the import below brings in two rows, not three.
            d->findChild<QCheckBox *>("skipDuplicates")->setChecked(true);
            QCOMPARE(fileDigest(s.db.dbPath), before); // nothing written while looking
            QTest::keyClick(d, Qt::Key_Return);         // Enter confirms
        });
        page.findChild<QPushButton *>("importTxns")->click();
        QTRY_VERIFY(driver.done());
        // Two movements were there and two came in.
        QTRY_COMPARE(page.model()->rowCount(), 4);
        QCOMPARE(notice::current(&page), QString("ນຳເຂົ້າແລ້ວ 2 ລາຍການ"));
        QCOMPARE(safetyCopies(s.db).size(), 1);
        QVERIFY(safetyCopies(s.db).first().endsWith("_import.zip"));
        // Four movements now exist, so the fifth number is next: the row with its own voucher R-9
        // counts as well.
        QCOMPARE(s.db.nextVoucherNo(b.company, "AB"), QString("AB-0005"));
    }

    // Exports a workbook from one store and imports it into a second, empty one, so companies,
    // accounts and the year all have to come from the file.
    void ownWorkbookFromSettings() {
        TempStore from;
        const SmallBook fb = makeSmallBook(from.db);
        // With the two LAK movements of the small book this makes three rows on two accounts, the
        // figures expected in the summary below.
        from.db.addTxn(txn(fb.usdCash, 2024, "2024-04-01", 25.5, 0, "USD"));
        const QString book = from.dir.filePath("book.xlsx");
        QVERIFY(ExcelService::exportWorkbook(
            from.db, [&](const QString &, const QString &, const QString &) { return std::optional(book); }, 2024,
            "2024-01-01", "2024-12-31"));

        TempStore s;
        AppState st(&s.db);
        st.currentYear = 2025; // the workbook's rows are of 2024: the notice says so
        SettingsPage page(st);
        const QString empty = write(s.dir.path(), "empty.csv", "");
        platform.nextOpenFiles = {empty};
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *f = static_cast<FormDialog *>(d);
            d->findChild<QPushButton *>("pickFile")->click();
            QCOMPARE(f->errorText(), QString("ໄຟລ໌ນີ້ຫວ່າງເປົ່າ."));
            QTest::keyClick(d, Qt::Key_Return); // nothing to confirm: the dialog stays
            QVERIFY(d->isVisible());
            // The same dialog is used again: a good file must clear the error left by the empty
            // one.
            platform.nextOpenFiles = {book};
            d->findChild<QPushButton *>("pickFile")->click();
            QCOMPARE(f->errorText(), QString());
            QVERIFY(labelText(d, "importKind").startsWith("ປຶ້ມບັນຊີທີ່ໂປຣແກຣມນີ້ຂຽນ"));
            // The program's own workbook has a known layout, so the column choices are hidden.
            QVERIFY(d->findChild<QWidget *>("importOptions")->isHidden());
            QVERIFY(labelText(d, "importSummary").startsWith("ຈະນຳເຂົ້າ 3 ລາຍການ · ປີ 2024 · 2 ບັນຊີ (ສ້າງໃໝ່ 2)"));
            // For a workbook with several accounts, column 1 names the company and account, where
            // the preview of a bank file has the date.
            QCOMPARE(cell(d, "importPreview", 2, 1), QString("Alpha · USD ເງິນສົດ"));
            f->confirmButton()->click();
        });
        page.findChild<QPushButton *>("import")->click();
        QTRY_VERIFY(driver.done());
        QTRY_COMPARE(notice::current(&page), QString("ນຳເຂົ້າແລ້ວ 3 ລາຍການ ໃນປີ 2024: ເລືອກປີນັ້ນຢູ່ເທິງເພື່ອເບິ່ງ"));
        QCOMPARE(s.db.companies().size(), 1);
        QCOMPARE(s.db.companies().first().code, QString("AB"));
        // The year didn't exist in this store, so it has to join the list for the user to be able
        // to choose it.
        QVERIFY(st.years.contains(2024));
        const qint64 lak = s.db.accountsOf(s.db.companies().first().id).first().id;
        // Closing balances are compared because the opening, income and expense must all add up to
        // the same figure.
        QCOMPARE(s.db.closingBalance(lak, 2024), from.db.closingBalance(fb.lakCash, 2024));
    }

    void cancelWritesNothing() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        const QString path = write(s.dir.path(), "a.csv", "Date,Description,Income\n2024-02-01,a,5\n");
        const QByteArray before = fileDigest(s.db.dbPath);
        ImportDialog d(s.db, nullptr, b.company, b.lakCash);
        d.openFile(path);
        // Shows that an import was ready to go, so the unchanged store below is due to the
        // cancelling and not to an empty preview.
        QVERIFY(d.confirmButton()->isEnabled());
        d.show();
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        // The digest covers the database file only, so the safety folder is checked separately.
        QCOMPARE(fileDigest(s.db.dbPath), before);
        QVERIFY(safetyCopies(s.db).isEmpty());
    }

    // On a small screen every dialog stays within it: the body scrolls, the buttons stay in view.
    void dialogsFitASmallScreen() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // QVERIFY returns only from the lambda, so a failure with the first dialog is recorded and
        // the second is still tried.
        auto check = [&](FormDialog &d) {
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            // The frame is measured, title bar included, against the screen area left free by
            // panels and task bars.
            QVERIFY2(d.frameGeometry().height() <= available.height(),
                     qPrintable(QString("%1 > %2").arg(d.frameGeometry().height()).arg(available.height())));
            const QRect button(d.confirmButton()->mapTo(&d, QPoint(0, 0)), d.confirmButton()->size());
            QVERIFY(d.rect().contains(button));
            QVERIFY(d.confirmButton()->isVisible());
        };
        ImportDialog import(s.db, nullptr, b.company, b.lakCash);
        check(import);
        FormDialog tall(nullptr, "tall", "ok");
        // Sixty fields need more height than a usual screen has, so the body is forced to scroll.
        // The layout hands the fields to its parent widget, which deletes them.
        for (int i = 0; i < 60; ++i)
            tall.content()->addWidget(new QLineEdit(QString::number(i)));
        check(tall);
    }
};

QTEST_MAIN(TestImportDialog)
#include "test_import_dialog.moc"
