/*
 * Drives the bookkeeping program's window through Qt Test, from the application state up to the
 * dialogs. Most tests fill a temporary store, wrap it in an AppState, boot that, and put an App, a
 * MainShell or a bare page on top. Input goes in as key presses, clicks or direct calls on the
 * state, and results are read back from the state's fields, the widgets and the database. Boot
 * comes after the password and current year are stored, because the state takes them from the
 * database. Dialog steps are queued on a DialogDriver before the action that opens the dialog,
 * since they run while it is open.
 */
#include "app_root.h"
#include "app_state.h"
#include "bin_dialog.h"
#include "checks_page.h"
#include "companies_page.h"
#include "date_picker.h"
#include "fixtures.h"
#include "journal_page.h"
#include "lock_page.h"
#include "main_shell.h"
#include "notice.h"
#include "search_page.h"
#include "startup_check.h"
#include "summary_page.h"
#include "theme.h"
#include "ui_support.h"

#include <QCalendarWidget>
#include <QCryptographicHash>
#include <QStandardItemModel>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

class TestShell : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the windows built below, including the one
    // whose column widths are measured, already have the theme.
    void initTestCase() { theme::apply(*qApp); }

    void stateDefaultsAndNotifications() {
        TempStore s;
        AppState st(&s.db);
        // Before boot the state holds a fixed year that does not come from the database; on an
        // empty book, boot replaces it with today's year.
        QCOMPARE(st.currentYear, 2023);
        QCOMPARE(st.years, QList<int>{2023});
        QSignalSpy spy(&st, &AppState::changed);
        st.boot();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(st.currentYear, QDate::currentDate().year());
        QCOMPARE(st.years, QList<int>{QDate::currentDate().year()});
        st.lock(); // no password: nothing, nobody told
        QVERIFY(!st.locked);
        QCOMPARE(spy.count(), 1);
        st.setYear(st.currentYear); // same year: still stored and notified
        QCOMPARE(spy.count(), 2);
        // Requests are not queued: the second call overwrites the unread first one, so company 3
        // and account 4 remain. Tab 1 is the journal, as navigationRequests confirms through the
        // shell's selected index.
        st.goToJournal(1, 2);
        st.goToJournal(3, 4);
        QCOMPARE(st.jumpCompanyId.value(), 3);
        QCOMPARE(st.jumpAccountId.value(), 4);
        QCOMPARE(st.tabRequest, 1);
        st.consumeJump();
        st.clearTabRequest();
        // The total is one signal from boot, one from setYear and two from goToJournal. Consuming
        // a jump stays silent, so the code that reads a request does not trigger another round of
        // updates.
        QCOMPARE(spy.count(), 4); // neither of the last two notifies
        QVERIFY(!st.jumpCompanyId);
        s.db.setPassword("pw");
        // The password was written straight to the database, so the state must reload before
        // lock() takes effect; as shown above, lock() does nothing while the state knows of no
        // password.
        st.reloadPasswordState();
        st.lock();
        QVERIFY(st.locked);
        s.db.setPassword("");
        st.reloadPasswordState();
        QVERIFY(!st.hasPassword);
        QVERIFY(st.locked); // removing the password never unlocks by itself
    }

    // Ctrl+F, a word, Enter: the hits; Enter on the one of another year opens its journal in that
    // year with the row selected. A finding on the checks page opens its row the same way.
    void searchAndChecksOpenTheRow() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // The row belongs to 2024 while 2025 is made current next, so opening the hit later has to
        // change the year as well as the page.
        const qint64 wanted = s.db.addTxn(txn(b.lakCash, 2024, "2024-04-01", 0, 5000, "ຄ່າເຊົ່າຮ້ານ"));
        s.db.setCurrentYear(2025);
        AppState st(&s.db);
        st.boot();
        App app(st);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *shell = qobject_cast<MainShell *>(app.view());
        QTest::keySequence(shell->window(), QKeySequence::Find);
        QTRY_VERIFY(shell->searchField()->hasFocus());
        shell->searchField()->insert("ເຊົ່າ"); // keyClicks sends Latin-1 keys only
        QTest::keyClick(shell->searchField(), Qt::Key_Return);
        SearchPage *search = nullptr;
        // QTRY_VERIFY evaluates its expression again until it holds or times out. With the
        // assignment inside, each pass fetches the shell's current page afresh, and the cast gives
        // null until the search page is the one shown.
        QTRY_VERIFY((search = qobject_cast<SearchPage *>(shell->page())));
        QCOMPARE(search->model()->rowCount(), 1);
        QCOMPARE(search->countLabel()->text(), QString("ພົບ 1 ລາຍການ"));
        search->table()->setFocus();
        search->table()->setCurrentIndex(search->model()->index(0, 0));
        QTest::keyClick(search->table(), Qt::Key_Return);
        JournalPage *journal = nullptr;
        QTRY_VERIFY((journal = qobject_cast<JournalPage *>(shell->page())));
        QCOMPARE(st.currentYear, 2024);
        QTRY_VERIFY(journal->currentRow() >= 0);
        QCOMPARE(journal->model()->txnAt(journal->currentRow()).id, wanted);

        // The rail's checks page: the cash account goes below zero after a large expense.
        s.db.addTxn(txn(b.lakCash, 2024, "2024-05-01", 0, 50000, "ຖອນເກີນ"));
        shell->findChild<QToolButton *>("nav5")->click();
        ChecksPage *checks = nullptr;
        QTRY_VERIFY((checks = qobject_cast<ChecksPage *>(shell->page())));
        // Ends as the row of the last NegativeCash finding, or stays -1 when there is none, which
        // the check after the loop turns into a failure.
        int row = -1;
        for (int r = 0; r < checks->model()->rowCount(); ++r)
            if (checks->model()->findingAt(r).kind == BookFinding::NegativeCash)
                row = r;
        QVERIFY(row >= 0);
        // The id is taken before open(), which moves the shell to another page; afterwards only
        // the journal is consulted.
        const qint64 below = checks->model()->findingAt(row).txnId;
        checks->open(row);
        QTRY_VERIFY((journal = qobject_cast<JournalPage *>(shell->page())));
        QTRY_VERIFY(journal->currentRow() >= 0);
        QCOMPARE(journal->model()->txnAt(journal->currentRow()).id, below);
    }

    // Delete a movement with its receipt, Ctrl+Z: it is back, receipt and all, and the notice says
    // so with a button to make the change again. Deleted again, "ລາຍການທີ່ລຶບ" lists it and Enter
    // puts it back, selected in the journal.
    void ctrlZAfterADeleteAndTheBin() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 wanted = s.db.addTxn(txn(b.lakCash, 2024, "2024-04-01", 0, 5000, "ຄ່າເຊົ່າຮ້ານ"));
        // The file's content is what counts here: the digest of "rent bill" is compared after the
        // undo, to show that the receipt itself came back and not just its database row.
        s.db.addAttachment(wanted, writeFile(s.dir.path(), "rent.png", "rent bill"));
        s.db.setCurrentYear(2024);
        AppState st(&s.db);
        st.boot();
        App app(st);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *shell = qobject_cast<MainShell *>(app.view());
        st.goToMovement(b.company, b.lakCash, 2024, wanted);
        JournalPage *journal = nullptr;
        QTRY_VERIFY((journal = qobject_cast<JournalPage *>(shell->page())));
        QTRY_VERIFY(journal->currentRow() >= 0);
        // Captures the journal pointer by reference, so once a later step assigns a new page to
        // it, the same lambda searches that page. It returns -1 when the movement is not listed.
        auto rowOf = [&](qint64 id) {
            for (int r = 0; r < journal->model()->rowCount(); ++r)
                if (journal->model()->txnAt(r).id == id)
                    return r;
            return -1;
        };
        // Selects the movement, presses Delete and confirms the question. The confirmation is
        // queued before the key press because the question has to be answered while it is open.
        // The last check waits until the row has left the model, so callers can go straight on to
        // restoring it.
        auto deleteIt = [&] {
            DialogDriver driver;
            driver.then(pressConfirm);
            journal->table()->setFocus();
            journal->table()->setCurrentIndex(journal->model()->index(rowOf(wanted), 1));
            QTest::keyClick(journal->table(), Qt::Key_Delete);
            QTRY_VERIFY(driver.done());
            QTRY_COMPARE(rowOf(wanted), -1);
        };
        deleteIt();
        QVERIFY(notice::current(shell).contains("ລຶບລາຍການ"));
        QVERIFY(shell->window()->findChild<QPushButton *>("noticeAction")->isVisible());

        app.activateWindow(); // as the desktop gives it back when the question closes
        // Qt delivers shortcuts to the active window, so Ctrl+Z would be lost if it were sent
        // before activation.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTest::keyClick(journal->table(), Qt::Key_Z, Qt::ControlModifier);
        // The order inside the condition matters: the pointer is refreshed first, a null page
        // stops the evaluation, and only then does rowOf read through the pointer.
        QTRY_VERIFY((journal = qobject_cast<JournalPage *>(shell->page())) && rowOf(wanted) >= 0);
        QTRY_COMPARE(journal->model()->txnAt(journal->currentRow()).id, wanted);
        // Qt tracks the current row and the selected rows separately, and a view may treat a
        // selection differently while Ctrl is down, so the comparison of the current row above
        // does not prove that the row is selected.
        QVERIFY(journal->table()->selectionModel()->isRowSelected(journal->currentRow(), {})); // Ctrl held
        QVERIFY(notice::current(shell).startsWith("ຍົກເລີກແລ້ວ"));
        QCOMPARE(shell->window()->findChild<QPushButton *>("noticeAction")->text(), QString("ເຮັດຄືນ"));
        QCOMPARE(s.db.attachmentsOf(wanted).size(), 1);
        QCOMPARE(fileDigest(s.db.attachmentsOf(wanted).first().value("file_path").toString()),
                 QCryptographicHash::hash("rent bill", QCryptographicHash::Sha256));

        // The second deletion starts from the restored row and is not undone, so that this time
        // the movement has to come back through the bin.
        deleteIt();
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *bin = qobject_cast<BinDialog *>(d);
            QVERIFY(bin);
            QCOMPARE(bin->model()->rowCount(), 1);
            // Column 4 of the bin's model holds the description of the deleted movement.
            QCOMPARE(bin->model()->item(0, 4)->text(), QString("ຄ່າເຊົ່າຮ້ານ"));
            QTest::keyClick(bin->table(), Qt::Key_Return);
        });
        journal->findChild<QPushButton *>("bin")->click();
        QTRY_VERIFY(driver.done());
        QTRY_VERIFY((journal = qobject_cast<JournalPage *>(shell->page())) && rowOf(wanted) >= 0);
        QTRY_COMPARE(journal->model()->txnAt(journal->currentRow()).id, wanted);
        QCOMPARE(s.db.attachmentsOf(wanted).size(), 1);
        // Restoring moves the entry out of the bin, so nothing is left there for 2024.
        QVERIFY(s.db.bin(2024).isEmpty());
    }

    // At the smallest window, with 150-character names and figures of a trillion, the journal, the
    // search and the checks need no sideways scrolling and no figure is cut.
    void nothingScrollsSidewaysAtTheSmallestWindow() {
        TempStore s;
        // Seven repeats give more than 150 characters, and left() cuts the result to exactly 150.
        const QString longName = QString("ບໍລິສັດ ການຄ້າ ແລະ ບໍລິການ ").repeated(7).left(150);
        const qint64 company = s.db.addCompany(longName, "LONG");
        const qint64 account = s.db.addAccount(company, "LAK", "bank", longName);
        s.db.setOpening(account, 2024, 0, QString());
        // Even values of i are incomes and odd ones are expenses. The three incomes add up to
        // 2,999,999,999,999.97, and the two expenses take off 2,469,135.78, which leaves a balance
        // of 2,999,997,530,864.19.
        for (int i = 0; i < 5; ++i)
            s.db.addTxn(txn(account, 2024, QString("2024-01-0%1").arg(i + 1), i % 2 ? 0 : 999999999999.99,
                            i % 2 ? 1234567.89 : 0, longName));
        s.db.setCurrentYear(2024);
        AppState st(&s.db);
        st.boot();
        App app(st);
        app.resize(1000, 650);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *shell = qobject_cast<MainShell *>(app.view());
        st.goToJournal(company, account);
        JournalPage *journal = nullptr;
        QTRY_VERIFY((journal = qobject_cast<JournalPage *>(shell->page())));
        QTRY_COMPARE(journal->model()->rowCount(), 5);
        // Lets pending layout and resize events run first; the widths and scroll bar read below
        // would otherwise describe an unfinished layout.
        QCoreApplication::processEvents();
        QTableView *table = journal->table();
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        const QFontMetrics fm(table->font());
        // The sample text is the sum of the three incomes, as wide in digits as the final balance.
        // Measuring it in the table's own font keeps the check valid if the font changes.
        for (int c : {int(JournalModel::Income), int(JournalModel::Expense), int(JournalModel::Balance)})
            QVERIFY2(table->columnWidth(c) > fm.horizontalAdvance("2,999,999,999,999.97"),
                     qPrintable(QString::number(c)));
        // The description may shrink to make room for the figures, but not below 40 pixels.
        QVERIFY(table->columnWidth(JournalModel::Description) >= 40);
        shell->findChild<QToolButton *>("nav5")->click();
        ChecksPage *checks = nullptr;
        QTRY_VERIFY((checks = qobject_cast<ChecksPage *>(shell->page())));
        QCoreApplication::processEvents();
        QVERIFY(!checks->findChild<QTableView *>("checksTable")->horizontalScrollBar()->isVisible());
    }

    void firstStartShowsSummary() {
        TempStore s;
        AppState st(&s.db);
        st.boot();
        App app(st);
        auto *shell = qobject_cast<MainShell *>(app.view());
        QVERIFY(shell);
        QCOMPARE(shell->selectedIndex(), 0);
        QVERIFY(qobject_cast<SummaryPage *>(shell->page()));
        auto *year = shell->findChild<QComboBox *>("yearCombo");
        QCOMPARE(year->count(), 1);
        QCOMPARE(year->currentText(), QString("ປີ %1").arg(QDate::currentDate().year()));
        // The window is not shown in this test, so isVisible() would be false for every widget in
        // it. isHidden() still tells whether the button itself was hidden.
        QVERIFY(shell->findChild<QToolButton *>("lockButton")->isHidden());
    }

    void lockScreen_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("useEnter");
        QTest::newRow("wrong") << "nope" << false;
        QTest::newRow("empty") << "" << false;
        // Differs from the real password only by the blank at the end and must still be refused,
        // so the input may not be trimmed before it is compared.
        QTest::newRow("trailing blank") << "ລະຫັດ " << true;
    }
    void lockScreen() {
        QFETCH(QString, typed);
        QFETCH(bool, useEnter);
        TempStore s;
        // Set before boot, so the application starts on the lock page instead of the shell.
        s.db.setPassword("ລະຫັດ");
        AppState st(&s.db);
        st.boot();
        App app(st);
        app.show();
        auto *lock = qobject_cast<LockPage *>(app.view());
        QVERIFY(lock);
        auto *field = lock->findChild<QLineEdit *>("password");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        field->setText(typed);
        if (useEnter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            lock->findChild<QPushButton *>("enter")->click();
        QCOMPARE(labelText(lock, "error"), QString("ລະຫັດຜິດ"));
        QVERIFY(!lock->findChild<QLabel *>("error")->isHidden());
        // A failed try keeps what was typed, so the user can correct it instead of starting again.
        QCOMPARE(field->text(), typed);
        QVERIFY(st.locked);

        field->setText("ລະຫັດ");
        // Key_Enter is the key on the numeric pad, while Key_Return above is the main one; both
        // must submit the password.
        QTest::keyClick(field, Qt::Key_Enter);
        QVERIFY(!st.locked);
        auto *shell = qobject_cast<MainShell *>(app.view());
        QVERIFY(shell);
        QVERIFY(!shell->findChild<QToolButton *>("lockButton")->isHidden());
        // Leaves the first page on purpose: if the same shell came back after unlocking, the index
        // would be 3, so the 0 at the end proves that a new one was built.
        shell->select(3);
        shell->findChild<QToolButton *>("lockButton")->click();
        // The pointer is fetched again because locking puts up a new view. Its empty field and
        // hidden error show that nothing is carried over from the earlier failed try.
        lock = qobject_cast<LockPage *>(app.view());
        QVERIFY(lock);
        QCOMPARE(lock->findChild<QLineEdit *>("password")->text(), QString());
        QVERIFY(lock->findChild<QLabel *>("error")->isHidden());
        lock->findChild<QLineEdit *>("password")->setText("ລະຫັດ");
        lock->findChild<QPushButton *>("enter")->click();
        QCOMPARE(qobject_cast<MainShell *>(app.view())->selectedIndex(), 0); // a fresh shell
    }

    void yearSelectorStoresTheChoice() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        Q_UNUSED(b);
        s.db.setCurrentYear(2025);
        AppState st(&s.db);
        st.boot();
        MainShell shell(st);
        auto *year = shell.findChild<QComboBox *>("yearCombo");
        QCOMPARE(year->count(), 2);
        QCOMPARE(year->itemText(0), QString("ປີ 2024"));
        QCOMPARE(year->currentText(), QString("ປີ 2025"));
        year->setCurrentIndex(0);
        // QComboBox emits activated only when the user picks an entry, not when code sets the
        // index, so the signal is sent by hand to stand for the user's choice.
        emit year->activated(0);
        QCOMPARE(st.currentYear, 2024);
        QCOMPARE(s.db.currentYear(), 2024);
        // A new year appears in the list and is selected.
        s.db.createYear(2026);
        // createYear went straight to the database, so the state has to read the list of years
        // again before it can offer 2026.
        st.refreshYears();
        st.setYear(2026);
        QCOMPARE(year->count(), 2); // 2025 had no data and is no longer current
        QCOMPARE(year->itemText(1), QString("ປີ 2026"));
        QCOMPARE(year->currentText(), QString("ປີ 2026"));
    }

    // The span runs from 1 January 2018 to 1 January 2100, both included. A date one day outside
    // moves to the nearer end, so 2017-12-31 becomes 2018-01-01, and an invalid date takes the
    // lower end.
    void datePickerSpan_data() {
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<QDate>("shown");
        QTest::newRow("inside") << QDate(2024, 5, 15) << QDate(2024, 5, 15);
        QTest::newRow("before 2018") << QDate(2017, 12, 31) << QDate(2018, 1, 1);
        QTest::newRow("after 1 January 2100") << QDate(2100, 1, 2) << QDate(2100, 1, 1);
        QTest::newRow("no date") << QDate() << QDate(2018, 1, 1);
    }
    void datePickerSpan() {
        QFETCH(QDate, initial);
        QFETCH(QDate, shown);
        QCOMPARE(datePicker::clamp(initial), shown);
        DialogDriver driver;
        // These checks run while pick() is waiting on its dialog; without the reject() at the end,
        // pick() would not return. The calendar must open on the same date that clamp() gives.
        driver.then([&](QDialog *d) {
            auto *cal = d->findChild<QCalendarWidget *>("calendar");
            QCOMPARE(cal->selectedDate(), shown);
            QCOMPARE(cal->minimumDate(), QDate(2018, 1, 1));
            QCOMPARE(cal->maximumDate(), QDate(2100, 1, 1));
            QCOMPARE(cal->locale().monthName(12), QString("ທັນວາ")); // Lao month and day names
            d->reject();
        });
        QVERIFY(!datePicker::pick(nullptr, initial)); // dismissed: no date
    }

    void navigationRequests() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.setCurrentYear(2024);
        AppState st(&s.db);
        st.boot();
        MainShell shell(st);
        st.goToJournal(b.company, b.lakBank);
        QCOMPARE(st.tabRequest, -1); // cleared at once
        // The request is cleared inside the goToJournal call, but the page may change only once
        // events are handled, which is why this check retries and the one above does not.
        QTRY_COMPARE(shell.selectedIndex(), 1);
        auto *journal = qobject_cast<JournalPage *>(shell.page());
        QVERIFY(journal);
        QCOMPARE(journal->account()->id, b.lakBank);
        // The journal page has consumed the jump, so it cannot be applied a second time.
        QVERIFY(!st.jumpAccountId);
        st.goToSummary();
        QTRY_COMPARE(shell.selectedIndex(), 0);
        QVERIFY(qobject_cast<SummaryPage *>(shell.page()));
        // A request for the page already shown stays pending.
        st.goToSummary();
        QCOMPARE(st.tabRequest, 0);
        // The rail: back to the journal shows the first company and account again.
        shell.findChild<QToolButton *>("nav1")->click();
        // The earlier jump to the bank account is not remembered: opening the journal from the
        // rail starts at the cash account again.
        QCOMPARE(qobject_cast<JournalPage *>(shell.page())->account()->id, b.lakCash);
    }

    // A save while the start-up check holds its read lock waits for the check (with a notice)
    // instead of failing after the busy timeout and losing the dialog's input.
    void savesWaitForTheStartupCheck() {
        FakePlatform platform;
        TempStore s;
        makeSmallBook(s.db);
        // The wait of 100 ms is far shorter than the 800 ms for which the check holds its lock, so
        // a save that relied on the busy timeout alone would fail.
        s.db.raw().setLockWait(100); // without the wait, the save below fails at once
        AppState st(&s.db);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *page = new CompaniesPage(st);
        layout->addWidget(page);
        window.show();
        std::atomic<bool> holding{false};
        // Stands in for the real check. It opens its own read-only connection, and since a plain
        // BEGIN in SQLite takes no lock until the first read, the SELECT is what acquires it. The
        // lock then lasts until COMMIT.
        StartupCheck check(st, &window, [&](QuickCheck &) {
            const auto reader = openBookFile(s.db.dbPath, sql::OpenMode::ReadOnly);
            reader->exec("BEGIN");
            reader->queryInt("SELECT COUNT(*) FROM transactions"); // the read lock, as quick_check holds it
            holding = true;
            QThread::msleep(800);
            reader->exec("COMMIT");
            return QuickCheck::Result{QuickCheck::Ok, QString()};
        });
        st.boot();
        QVERIFY(st.checking);
        // The save must not start before the read lock is held, or it could finish first and the
        // test would pass without having waited for anything.
        QTRY_VERIFY(holding);
        QString shown;
        DialogDriver driver;
        // Runs while the dialog is open. The dialog is already gone when pressConfirm returns, so
        // the wait for the check happens inside that call, and the notice is copied here while it
        // is still on display.
        driver.then([&](QDialog *d) {
            setField(d, "name", "Saved while checking");
            pressConfirm(d);
            QVERIFY(!d->isVisible()); // saved, not kept open with an error
            shown = notice::current(page);
        });
        // The click returns only after the dialog has closed, so the driver is checked once,
        // without retrying.
        page->findChild<QPushButton *>("addCompany")->click();
        QVERIFY(driver.done());
        QCOMPARE(shown, QString("ກຳລັງກວດຖານຂໍ້ມູນ…"));
        QCOMPARE(s.db.companies().last().name, QString("Saved while checking"));
        QVERIFY(!check.running());
        QVERIFY(!st.checking);
        QVERIFY(!s.db.writeGate); // later saves go straight through
    }

    // The verdict comes from the lambda, not from a real fault in the file. The company is added
    // directly on the database, with no page involved, so the refusal has to hold at that level;
    // the empty list shows that nothing was written before the exception.
    void aDamagedResultRefusesWrites() {
        TempStore s;
        AppState st(&s.db);
        QWidget window;
        StartupCheck check(st, &window, [](QuickCheck &) {
            return QuickCheck::Result{QuickCheck::Damaged, "page 3: bad"};
        });
        QTRY_VERIFY(!check.running());
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.addCompany("A", ""));
        QVERIFY(s.db.companies().isEmpty());
    }

    // An older book without the extra indexes opens at once: they are built on a thread while the
    // window keeps handling events, under a progress window whose cancel leaves them for later;
    // the book reads the same with or without them.
    void missingIndexesAreBuiltBesideTheWindow() {
        QTemporaryDir dir;
        std::string before;
        {
            // The inner scope closes this database before the same directory is opened again
            // below. The snapshot is taken while the indexes still exist and is the reference for
            // the later comparisons.
            AppDb db;
            db.init(dir.path());
            makeSmallBook(db);
            before = bookSnapshot(db);
            for (const char *name : {"idx_txn_cover", "idx_txn_y", "idx_txn_vno"})
                db.raw().exec(std::string("DROP INDEX ") + name);
        }
        AppDb db;
        // Set before init(), which then leaves the missing indexes alone, so they are still absent
        // when the book is first read.
        db.deferSpeedIndexes = true;
        db.init(dir.path());
        QVERIFY(db.speedIndexesMissing());
        QCOMPARE(bookSnapshot(db), before);

        // Another program holds the write lock for a while: the build waits for it, the UI does not.
        const QString path = db.dbPath;
        std::atomic<bool> holding{false};
        std::thread other([&] {
            // The thread opens its own connection. BEGIN IMMEDIATE takes SQLite's write lock at
            // once, without needing a write, and holds it for 1200 ms.
            const auto writer = openBookFile(path);
            writer->exec("BEGIN IMMEDIATE");
            holding = true;
            QThread::msleep(1200);
            writer->exec("COMMIT");
        });
        QTRY_VERIFY(holding);
        QWidget window;
        window.show();
        int ticks = 0;
        QTimer ticker;
        // Counts how often the event loop gets to run during the build. At 50 ms a tick, the 1200
        // ms wait has room for about 24, so requiring 10 allows for a slow machine but fails if
        // the window is blocked.
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QString shown;
        // After 700 ms the other writer still holds its lock, so the build cannot have finished
        // and the progress window has to be on screen.
        QTimer::singleShot(700, [&] {
            if (const auto *d = window.findChild<QProgressDialog *>(); d && d->isVisible())
                shown = d->labelText();
        });
        prepareSpeedIndexes(db, &window);
        other.join();
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(shown, QString("ກຳລັງກຽມຖານຂໍ້ມູນ…"));
        QVERIFY(!db.speedIndexesMissing());
        QCOMPARE(bookSnapshot(db), before);

        // Cancelled: nothing kept, asked again next time.
        for (const char *name : {"idx_txn_cover", "idx_txn_y", "idx_txn_vno"})
            db.raw().exec(std::string("DROP INDEX ") + name);
        // The callback asks for cancellation at the first opportunity. The build then ends with a
        // DbError and the indexes still count as missing, while the book's content stays the same.
        QVERIFY_THROWS_EXCEPTION(DbError, AppDb::buildSpeedIndexes(db.openWriter(), [] { return true; }));
        QVERIFY(db.speedIndexesMissing());
        QCOMPARE(bookSnapshot(db), before);
    }

    // Qt's own dialogs speak Lao too: the file dialog and the standard buttons.
    void qtDialogsSpeakLao() {
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("ຍົກເລີກ"));
        QFileDialog d;
        // A native file dialog has no Qt child widgets, so the labels can be looked up by name
        // only in Qt's own version.
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(d.findChild<QLabel *>("lookInLabel")->text(), QString("ເບິ່ງໃນ:"));
        QCOMPARE(d.findChild<QLabel *>("fileNameLabel")->text(), QString("ຊື່ໄຟລ໌:"));
    }
};

// Generates main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
