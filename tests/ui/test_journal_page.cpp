/*
 * Runs the journal page and its dialogs against a temporary store holding a small book, with the
 * desktop's date, file picker and file opener replaced by a fake platform. A test fills the store,
 * sets the working year on AppState, and then builds the page, which reads its company, account
 * and year from that state. The calls that open a dialog return after it has closed, so the steps
 * that act inside it are queued on a DialogDriver beforehand. Results are then checked twice where
 * it matters: in the widgets, and in the database behind them.
 */
#include "app_state.h"
#include "fixtures.h"
#include "amount_field.h"
#include "attachments_dialog.h"
#include "journal_page.h"
#include "transfer_dialog.h"
#include "notice.h"
#include "txn_dialog.h"
#include "ui_support.h"

#include <QComboBox>
#include <QScrollArea>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

namespace {
// Reads the display text of a cell. An invalid variant turns into an empty string, so a blank cell
// and an index outside the model look alike here; tests that expect an empty text also check a
// filled cell of the same row.
QString cell(JournalPage &p, int row, int col) { return p.model()->index(row, col).data().toString(); }
// Overwrites all three inputs, so an empty string clears what an earlier attempt left in that
// field. The description is a QPlainTextEdit and is set directly; the amounts go through setField.
void fillTxn(QDialog *d, const QString &desc, const QString &income, const QString &expense) {
    d->findChild<QPlainTextEdit *>("description")->setPlainText(desc);
    setField(d, "income", income);
    setField(d, "expense", expense);
}
// Writes a real image of 60 by 40 pixels, so that code decoding it gets a picture. QImage::save
// picks the format from the suffix, so the name has to end in one it knows, such as ".png". The
// full path is returned for use as a picked file.
QString png(const QString &folder, const QString &name) {
    QImage img(60, 40, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const QString path = QDir(folder).filePath(name);
    img.save(path);
    return path;
}
} // namespace

// The fake platform is a member and lives as long as the test object, so what one test sets on it
// can still be there in the next. That is why a test that turns canOpen off turns it on again. The
// store, the state and the page are locals of each test, declared in that order so that the page
// is destroyed first.
class TestJournalPage : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    // Qt Test calls init before each test function. With the date pinned, a new movement is
    // proposed for 2024-05-15 when the working year is 2024, whatever day the tests run on.
    void init() { platform.fakeToday = QDate(2024, 5, 15); }

    // Builds three pages on one AppState: without a request, with a request for another company,
    // and with one that can't be met. A request is taken up while a page is being built, so each
    // case needs a new page.
    void firstCompanyAndJump() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 other = s.db.addCompany("Other", "");
        // A new company already comes with accounts, so the third one can be picked without adding
        // any.
        const qint64 otherUsd = s.db.accountsOf(other)[2].id;
        AppState st(&s.db);
        st.currentYear = 2024;
        {
            // The block ends this page's life before the jump is requested, so the request is left
            // for the next page to take.
            JournalPage page(st);
            QCOMPARE(page.company()->id, b.company);
            QCOMPARE(page.account()->id, b.lakCash);
            auto *companies = page.findChild<QComboBox *>("companyBox");
            QCOMPARE(companies->itemText(0), QString("Alpha (AB)"));
            QCOMPARE(companies->itemText(1), QString("Other ()"));
            QCOMPARE(page.findChild<QComboBox *>("accountBox")->itemText(2), QString("ໂດລາ(USD) · ເງິນສົດ"));
            QCOMPARE(labelText(&page, "opening"), QString("ຍອດຕົ້ນງວດ: 1,000"));
            // The figures follow from the rows: 1,000 brought forward plus 500 received gives
            // 1,500, and 200 spent leaves 1,300. The last row's running balance, checked below,
            // has to equal this closing balance.
            QCOMPARE(labelText(&page, "closing"), QString("ຍອດທ້າຍງວດ: 1,300"));
            QCOMPARE(cell(page, 0, JournalModel::Income), QString("500"));
            // A zero amount is shown as a blank cell and not as "0".
            QCOMPARE(cell(page, 0, JournalModel::Expense), QString());
            QCOMPARE(cell(page, 1, JournalModel::Balance), QString("1,300"));
        }
        st.goToJournal(other, otherUsd);
        {
            JournalPage page(st);
            QCOMPARE(page.company()->id, other);
            QCOMPARE(page.account()->id, otherUsd);
            QVERIFY(!st.jumpCompanyId); // honoured once
            QCOMPARE(labelText(&page, "emptyTxns"), QString("ບັນຊີນີ້ປີນີ້ຍັງບໍ່ມີລາຍການ, ກົດ\"ເພີ່ມລາຍການ\"ເພື່ອເລີ່ມບັນທຶກ."));
        }
        // A request for an inactive company falls back to the first company and its first account.
        s.db.raw().exec("UPDATE companies SET active=0 WHERE id=" + std::to_string(other));
        st.goToJournal(other, otherUsd);
        JournalPage page(st);
        QCOMPARE(page.company()->id, b.company);
        QCOMPARE(page.account()->id, b.lakCash);
        // The request is cleared although it could not be met, so it can't take effect on a page
        // opened later.
        QVERIFY(!st.jumpAccountId);
    }

    void noCompanies() {
        // The store is left empty on purpose. The page has to be built without a company, show a
        // hint in place of the journal, and return a null account, which callers must be ready
        // for.
        TempStore s;
        AppState st(&s.db);
        JournalPage page(st);
        QCOMPARE(labelText(&page, "noCompanies"), QString("ຍັງບໍ່ມີບໍລິສັດ, ກະລຸນາໄປ\"ຈັດການບໍລິສັດ\"ເພື່ອເພີ່ມກ່ອນ."));
        QVERIFY(!page.account());
    }

    void openingDialog() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        // This account has neither an opening balance nor movements in 2024, so both figures start
        // from 0 and the dialog starts with an empty field.
        page._chooseAccount(b.lakBank);
        QCOMPARE(labelText(&page, "opening"), QString("ຍອດຕົ້ນງວດ: 0"));
        QCOMPARE(labelText(&page, "closing"), QString("ຍອດທ້າຍງວດ: 0"));
        DialogDriver driver;
        // One step covers a refused and an accepted attempt in the same dialog: after a refusal it
        // stays open and its fields can be corrected.
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ຕັ້ງຍອດຕົ້ນງວດ"));
            QCOMPARE(d->findChild<QLineEdit *>("amount")->text(), QString()); // 0 shows empty
            // The largest double is about 1.8e308, so this text looks like a number but has no
            // finite value.
            setField(d, "amount", "1e309");
            pressConfirm(d); // refused: not a finite number
            QCOMPARE(labelText(d, "error"), QString("ຈຳນວນເງິນບໍ່ຖືກຕ້ອງ"));
            QVERIFY(d->isVisible());
            // The grouping comma is dropped when the text is read, giving 1234.5, and the blanks
            // around the note are trimmed, as the label checked below shows.
            setField(d, "amount", "1,234.5");
            setField(d, "note", "  carried by hand ");
            pressConfirm(d);
        });
        page._editOpening();
        QCOMPARE(s.db.openingOf(b.lakBank, 2024).openingBalance, 1234.5);
        QCOMPARE(labelText(&page, "opening"), QString("ຍອດຕົ້ນງວດ: 1,234.5   (carried by hand)"));
        // The dialog opened again shows the stored value with its grouping. Emptying the field is
        // a valid answer and stores 0, unlike in a movement, where both amounts may not be empty.
        driver.then([](QDialog *d) {
            QCOMPARE(d->findChild<QLineEdit *>("amount")->text(), QString("1,234.5"));
            setField(d, "amount", "");
            pressConfirm(d);
        });
        page._editOpening();
        QCOMPARE(s.db.openingOf(b.lakBank, 2024).openingBalance, 0.0);
    }

    // Walks one dialog through its refusals in the order they are checked (description, amounts
    // both zero, amount not finite), and then saves with two files attached.
    void addWithProposalAndValidation() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        // Attached after the page is built, so it counts only the signals from here on.
        QSignalSpy notified(&st, &AppState::changed);
        // The fake picker's answer has to be in place before "addFiles" is clicked inside the
        // dialog.
        platform.nextOpenFiles = {png(src.path(), "a.png"), writeFile(src.path(), "b.pdf")};
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *t = qobject_cast<TxnDialog *>(d);
            QCOMPARE(d->windowTitle(), QString("ເພີ່ມລາຍການ"));
            QCOMPARE(t->date(), QDate(2024, 5, 15)); // today, in the working year
            QCOMPARE(d->findChild<QLineEdit *>("voucher")->text(), QString("AB-0003"));
            QCOMPARE(labelText(d, "noFiles"), QString("ຍັງບໍ່ມີໄຟລ໌ແນບ"));
            // Blanks alone count as no description. The amounts are empty as well, so the message
            // shows which of the two checks comes first.
            fillTxn(d, "   ", "", "");
            pressConfirm(d);
            QCOMPARE(t->error(), QString("ກະລຸນາໃສ່ລາຍລະອຽດ")); // description before amounts
            fillTxn(d, "Sale", "", "");
            pressConfirm(d);
            QCOMPARE(t->error(), QString("ລາຍຮັບ ແລະ ລາຍຈ່າຍ ຫ້າມເປັນ 0 ພ້ອມກັນ"));
            fillTxn(d, "Sale", "1e309", "");
            pressConfirm(d);
            QCOMPARE(t->error(), QString("ຈຳນວນເງິນບໍ່ຖືກຕ້ອງ"));
            // Blanks around the description are trimmed but the line break inside it stays. The
            // stored text is checked below as "Sale", a line break and "line two".
            fillTxn(d, "  Sale\nline two  ", "1,250.5", "");
            setField(d, "voucher", "  AB-0003 ");
            d->findChild<QPushButton *>("addFiles")->click();
            // Picked files wait in the dialog, one row per file, until the movement is saved; the
            // cancel test relies on the same rule.
            QCOMPARE(t->newFiles().size(), 2);
            QCOMPARE(d->findChildren<QWidget *>("newFile").size(), 2);
            pressConfirm(d);
        });
        page.findChild<QPushButton *>("addTxn")->click();
        QVERIFY(driver.done());
        const auto list = s.db.txns(b.lakCash, 2024);
        // The book starts with two movements in this account and year, so the new one is the
        // third.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.last().description, QString("Sale\nline two"));
        QCOMPARE(list.last().voucherNo, QString("AB-0003"));
        QCOMPARE(list.last().income, 1250.5);
        QCOMPARE(list.last().txnDate, QString("2024-05-15"));
        QCOMPARE(s.db.attachmentCount(list.last().id), 2);
        // The Files column gives its count as a number under CountRole; it has to match the
        // attachments in the database without the page being rebuilt.
        QCOMPARE(page.model()->index(2, JournalModel::Files).data(JournalModel::CountRole).toInt(), 2);
        // Saving the movement and its two attachments announces one change, not one per stored
        // item.
        QCOMPARE(notified.count(), 1);
    }

    void cancelStoresAndCopiesNothing() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        AppState st(&s.db);
        st.currentYear = 2023; // another working year: 1 January is proposed
        JournalPage page(st);
        platform.nextOpenFiles = {png(src.path(), "a.png")};
        DialogDriver driver;
        // Picks a file and types an amount before giving up, so that there is something to throw
        // away, both in the fields and on disk.
        driver.then([&](QDialog *d) {
            QCOMPARE(qobject_cast<TxnDialog *>(d)->date(), QDate(2023, 1, 1));
            d->findChild<QPushButton *>("addFiles")->click();
            fillTxn(d, "x", "5", "");
            d->reject();
        });
        // This step answers the question that opens while the first step is still inside reject().
        // It has to be queued before the dialog opens, or nothing would answer the question.
        driver.then(pressConfirm); // "throw away what was typed?"
        page._addOrEdit(std::nullopt);
        QVERIFY(s.db.txns(b.lakCash, 2023).isEmpty());
        // Files are copied into the store's folder on saving and not on picking, so a cancelled
        // dialog leaves the folder empty.
        QVERIFY(QDir(s.db.attachDir).isEmpty());
        QCOMPARE(s.db.nextVoucherNo(b.company, "AB"), QString("AB-0003")); // not used up
    }

    void removeNewFileAndFailedCopy() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        page.show();
        const QString keep = png(src.path(), "keep.png");
        const QString gone = writeFile(src.path(), "gone.pdf");
        // Three files, three outcomes: the first is taken off the list in the dialog, the second
        // is stored, and the third disappears before it can be copied.
        platform.nextOpenFiles = {png(src.path(), "drop.png"), keep, gone};
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *t = qobject_cast<TxnDialog *>(d);
            d->findChild<QPushButton *>("addFiles")->click();
            // findChildren lists the buttons in the order they were created, so the first one
            // belongs to "drop.png". The list compared below confirms which file went.
            d->findChildren<QToolButton *>("removeNew").first()->click();
            QCOMPARE(t->newFiles(), QStringList({keep, gone}));
            fillTxn(d, "x", "", "7");
            QFile::remove(gone); // vanished between picking and saving
            pressConfirm(d);
        });
        page._addOrEdit(std::nullopt);
        // A file that can't be copied does not undo the save. The movement and the other file are
        // stored, and a notice on the page names the one left out.
        const Txn added = s.db.txns(b.lakCash, 2024).last();
        QCOMPARE(added.expense, 7.0);
        QCOMPARE(s.db.attachmentsOf(added.id).size(), 1);
        QCOMPARE(s.db.attachmentsOf(added.id).first()["file_name"].toString(), QString("keep.png"));
        QVERIFY(notice::current(&page).contains("gone.pdf"));
    }

    void editKeepsPositionAndDeleteAsks() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // Shares its date with the book's first movement but is added later, so it sorts right
        // after it. It also takes the balance below zero: 1,000 + 500 - 2,000 = -500 on row 1,
        // while row 0 stands at 1,500. The colours below depend on this.
        s.db.addTxn(txn(b.lakCash, 2024, "2024-01-10", 0, 2000, "same day, later"));
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        QCOMPARE(page.model()->index(1, JournalModel::Balance).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QCOMPARE(page.model()->index(0, JournalModel::Balance).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
        // A copy of the row, so its id can still be compared after the edit has reloaded the
        // page's list.
        const Txn first = page.txns().first();
        DialogDriver driver;
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ແກ້ໄຂລາຍການ"));
            QCOMPARE(d->findChild<QLineEdit *>("income")->text(), QString("500"));
            QCOMPARE(d->findChild<QLineEdit *>("expense")->text(), QString()); // 0 shows empty
            QCOMPARE(d->findChild<QLineEdit *>("voucher")->text(), QString());
            d->findChild<QPlainTextEdit *>("description")->setPlainText("edited");
            pressConfirm(d);
        });
        page._addOrEdit(first);
        // Two movements share this date, so the edited one must stay ahead of the other; saving it
        // under a new id would put it second.
        QCOMPARE(page.txns().first().id, first.id);
        QCOMPARE(page.txns().first().description, QString("edited"));

        // Delete through the table's button: asks first, "ຍົກເລີກ" keeps it.
        page.resize(1280, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableView *table = page.table();
        // The action buttons have no widgets to look up. Their place is worked out from the cell's
        // rectangle, which is valid only once the table is laid out, hence the wait above.
        // visualRect answers in viewport coordinates, so the clicks go to the viewport and not to
        // the table.
        const QRect actions = table->visualRect(page.model()->index(0, JournalModel::Actions));
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ລຶບລາຍການ"));
            QCOMPARE(labelText(d, "confirmText"), QString("ຢືນຢັນລຶບ: 2024-01-10 edited ?"));
            d->reject();
        });
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, JournalDelegate::deleteRect(actions).center());
        QVERIFY(driver.done());
        QCOMPARE(page.txns().size(), 3);
        // The same rectangle is used again, which works because the refused deletion left row 0
        // where it was.
        driver.then(pressConfirm);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, JournalDelegate::deleteRect(actions).center());
        QCOMPARE(page.txns().size(), 2);
        QCOMPARE(s.db.txns(b.lakCash, 2024).first().description, QString("same day, later"));
    }

    // A transfer from the journal: Ctrl+T's dialog with the journal's account as source, the rate of
    // two currencies shown from what was typed, a failed save keeping everything, both legs marked;
    // Enter on a leg opens the same transfer, and Delete asks once, naming both accounts.
    void transferFromTheJournal() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        // The request makes the page open on this account, which the transfer dialog then has to
        // offer as its source.
        st.goToJournal(b.company, b.lakCash);
        JournalPage page(st);
        page.resize(1000, 650);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            QCOMPARE(d->objectName(), QString("transferDialog"));
            auto *from = d->findChild<QComboBox *>("fromAccount");
            auto *to = d->findChild<QComboBox *>("toAccount");
            QCOMPARE(from->currentData().toLongLong(), b.lakCash);
            // Looks the account up by the id kept as item data, so the test does not depend on the
            // order of the list.
            to->setCurrentIndex(to->findData(b.usdCash));
            setField(d, "amountOut", "2,145,000");
            setField(d, "amountIn", "100");
            // 2,145,000 divided by 100 is 21,450. The rate is worked out from the two amounts and
            // not entered anywhere.
            QCOMPARE(static_cast<TransferDialog *>(d)->rateText(), QString("1 USD = 21,450 ກີບ"));
            pressConfirm(d); // no description: refused, all kept
            QVERIFY(d->isVisible());
            QCOMPARE(static_cast<TransferDialog *>(d)->error(), QString("ກະລຸນາໃສ່ລາຍລະອຽດ"));
            QCOMPARE(d->findChild<QLineEdit *>("amountIn")->text(), QString("100"));
            d->findChild<QPlainTextEdit *>("description")->setPlainText("ຊື້ໂດລາ");
            pressConfirm(d);
        });
        QTest::keyClick(&page, Qt::Key_T, Qt::ControlModifier);
        QVERIFY(driver.done());
        const Txn leg = page.txns().last();
        // One transfer is stored as two movements: money out of the source account, and money into
        // the other one in its own currency. The page shows the first, and the database is asked
        // for the second.
        QCOMPARE(leg.expense, 2145000.0);
        QCOMPARE(page.table()->currentIndex().row(), page.txns().size() - 1);
        // The cell puts an arrow and the other account's name in front of the description that was
        // typed.
        QCOMPARE(cell(page, page.txns().size() - 1, JournalModel::Description), QString("→ ເງິນສົດ (USD)  ຊື້ໂດລາ"));
        QCOMPARE(s.db.txns(b.usdCash, 2024).last().income, 100.0);

        driver.then([&](QDialog *d) {
            QCOMPARE(d->objectName(), QString("transferDialog"));
            QCOMPARE(d->findChild<QLineEdit *>("amountOut")->text(), QString("2,145,000"));
            d->reject();
        });
        // The saved leg is still the current row, so Enter and the later Delete act on it once the
        // table has the focus.
        page.table()->setFocus();
        QTest::keyClick(page.table(), Qt::Key_Return);
        QVERIFY(driver.done());
        driver.then([&](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ລຶບການໂອນ"));
            QVERIFY(labelText(d, "confirmText").contains("ເງິນສົດ (LAK)"));
            QVERIFY(labelText(d, "confirmText").contains("ເງິນສົດ (USD)"));
            pressConfirm(d);
        });
        QTest::keyClick(page.table(), Qt::Key_Delete);
        QVERIFY(driver.done());
        // One answer removes both legs: the dollar account is empty again and this account is back
        // to its two movements.
        QVERIFY(s.db.txns(b.usdCash, 2024).isEmpty());
        QCOMPARE(page.txns().size(), 2);

        // A movement being typed turns into a transfer, keeping what was typed.
        driver.then([&](QDialog *d) {
            fillTxn(d, "ຝາກທະນາຄານ", "", "300");
            d->findChild<QPushButton *>("asTransfer")->click();
        });
        driver.then([&](QDialog *d) {
            QCOMPARE(d->objectName(), QString("transferDialog"));
            QCOMPARE(d->findChild<QPlainTextEdit *>("description")->toPlainText(), QString("ຝາກທະນາຄານ"));
            // The typed expense of 300 becomes the amount going out. No destination was typed, so
            // the dialog's own choice, the bank account in the same currency, is what gets checked
            // and saved.
            QCOMPARE(d->findChild<QLineEdit *>("amountOut")->text(), QString("300"));
            QCOMPARE(d->findChild<QComboBox *>("toAccount")->currentData().toLongLong(), b.lakBank);
            pressConfirm(d);
        });
        page._addOrEdit(std::nullopt);
        QVERIFY(driver.done());
        QCOMPARE(s.db.txns(b.lakBank, 2024).size(), 1);
        QCOMPARE(s.db.txns(b.lakBank, 2024).first().income, 300.0);
    }

    void attachmentsDialogCounts() {
        TempStore s;
        makeSmallBook(s.db);
        QTemporaryDir src;
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        // A copy of the movement serves both calls, which keeps them on the same movement after
        // the page refreshes.
        const Txn t = page.txns().first();
        QCOMPARE(page.model()->index(0, JournalModel::Files).data().toString(), QString("0"));
        platform.nextOpenFiles = {png(src.path(), "photo.png"), writeFile(src.path(), "bill.pdf")};
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *a = qobject_cast<AttachmentsDialog *>(d);
            QCOMPARE(labelText(d, "empty"), QString("ຍັງບໍ່ມີເອກະສານແນບ"));
            d->findChild<QPushButton *>("add")->click();
            QCOMPARE(a->attachments().size(), 2);
            QCOMPARE(a->list()->count(), 2);
            a->_view(a->attachments()[1]); // a PDF opens outside, no viewer
            QCOMPARE(platform.opened.size(), 1);
            platform.canOpen = false; // no program for PDFs on this desktop: said, not silent
            a->_view(a->attachments()[1]);
            platform.canOpen = true;
            QCOMPARE(notice::current(&page), QString("ບໍ່ມີໂປຣແກຣມເປີດໄຟລ໌ນີ້ໄດ້: bill.pdf"));
            // Enter on the highlighted receipt opens it, and the dialog stays.
            a->list()->setFocus();
            a->list()->setCurrentRow(1);
            QTest::keyClick(a->list(), Qt::Key_Return);
            // The fake records each attempt, including the one it refused: one opened, one
            // refused, and one through Enter make three.
            QCOMPARE(platform.opened.size(), 3);
            QVERIFY(d->isVisible());
            d->findChild<QPushButton *>("close")->click();
        });
        page._manageAttachments(t);
        QCOMPARE(page.model()->index(0, JournalModel::Files).data().toString(), QString("2"));

        // Delete one after confirming; the count drops.
        driver.then([&](QDialog *d) {
            auto *a = qobject_cast<AttachmentsDialog *>(d);
            // Queued from inside the running step, because the question appears during the click
            // below. The click returns after the question has been answered, so the list can be
            // checked on the next line.
            driver.then([](QDialog *c) {
                QCOMPARE(labelText(c, "confirmText"), QString("ຢືນຢັນລຶບໄຟລ໌ນີ້ບໍ?"));
                pressConfirm(c);
            });
            // The delete button belongs to the widget set on the list row, so it is searched for
            // there and not in the whole dialog, where other rows have one of the same name.
            a->list()->itemWidget(a->list()->item(0))->findChild<QToolButton *>("delete")->click();
            QCOMPARE(a->attachments().size(), 1);
            d->accept();
        });
        page._manageAttachments(t);
        QCOMPARE(page.model()->index(0, JournalModel::Files).data().toString(), QString("1"));
    }

    void missingImageShowsIconAndText() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        s.db.addAttachment(t, png(src.path(), "scan.png"));
        const QString stored = s.db.attachmentsOf(t).first()["file_path"].toString();
        QVERIFY(!AttachmentsDialog::thumbnail(stored).isNull());
        // Removes the stored file but leaves its database row, so the dialog and the viewer built
        // below are given a path that leads nowhere. They have to fall back to an icon and a text
        // and still open.
        QFile::remove(stored);
        QVERIFY(AttachmentsDialog::thumbnail(stored).isNull());
        AttachmentsDialog dialog(s.db, t, "caption");
        QVERIFY(dialog.findChild<QLabel *>("thumbnail")->property("fallback").toBool());
        ImageViewer viewer(stored, "scan.png");
        QVERIFY(!viewer.hasImage());
        QCOMPARE(labelText(&viewer, "unreadable"), QString("ບໍ່ສາມາດສະແດງຮູບໄດ້"));
        ImageViewer good(png(src.path(), "fine.png"), "fine.png");
        QVERIFY(good.hasImage());
        // 1.25 to the 40th is over 7,000, far past the upper bound, so the zoom has to stop at
        // exactly 8.
        for (int i = 0; i < 40; ++i)
            good.zoomBy(1.25);
        QCOMPARE(good.zoom(), 8.0);
        // From 8, twenty steps of 0.8 give about 0.09, already under the lower bound of 0.1. The
        // remaining steps must leave it there.
        for (int i = 0; i < 80; ++i)
            good.zoomBy(0.8);
        QCOMPARE(good.zoom(), 0.1);
    }

    void yearSwitchKeepsCompanyAndAccount() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.addTxn(txn(b.lakBank, 2025, "2025-02-02", 9, 0));
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        page._chooseAccount(b.lakBank);
        // The page is already built here, so it has to follow the state's change by itself,
        // keeping the chosen account and not going back to the first one.
        st.setYear(2025);
        QCOMPARE(page.account()->id, b.lakBank);
        QCOMPARE(page.txns().size(), 1);
        // Nothing was brought forward in this account, so the one movement of 9 is the whole
        // closing balance.
        QCOMPARE(labelText(&page, "closing"), QString("ຍອດທ້າຍງວດ: 9"));
    }

    void amountFieldGroupsWhileTyping() {
        AmountField f;
        // keyClicks sends one character at a time, so the text is regrouped on the way: "1,234"
        // becomes "12,345". Seven typed characters and one comma put the cursor at position 8, the
        // end. If it did not move with the comma, the next digit would land in the wrong place.
        QTest::keyClicks(&f, "12345.5");
        QCOMPARE(f.text(), QString("12,345.5"));
        QCOMPARE(f.cursorPosition(), 8);
    }

    // The movement dialog grows with its receipts while the screen has room: every receipt row
    // stays whole.
    void movementDialogGrowsWithReceipts() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        // The parent window is large, so the dialog has room to grow.
        QWidget window;
        window.resize(1200, 1000);
        window.show();
        TxnDialog d(s.db, b.lakCash, 2024, std::nullopt, "AB-0003", &window);
        // Shown with show(), which returns at once, so the test can act on the dialog directly
        // without a DialogDriver.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const int before = d.height();
        platform.nextOpenFiles = {png(src.path(), "a.png"), png(src.path(), "b.png"), png(src.path(), "c.png")};
        d.findChild<QPushButton *>("addFiles")->click();
        // Lets the pending layout work run, since the new height is not certain to be in place
        // when the click returns.
        QCoreApplication::processEvents();
        QVERIFY2(d.height() > before, qPrintable(QString("%1 -> %2").arg(before).arg(d.height())));
        auto *scroll = d.findChild<QScrollArea *>();
        for (QWidget *row : d.findChildren<QWidget *>("newFile")) {
            // Each row is measured in the dialog's own coordinates, so a row that reaches past the
            // dialog's edge fails even though the widget itself exists.
            const QRect r(row->mapTo(&d, QPoint(0, 0)), row->size());
            QVERIFY2(d.rect().contains(r), "a receipt row is cut off");
        }
        Q_UNUSED(scroll);
    }
};

// Creates the QApplication that widgets need and runs the private slots. The .moc include belongs
// with it, because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestJournalPage)
#include "test_journal_page.moc"
