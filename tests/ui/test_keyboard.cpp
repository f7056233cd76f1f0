// The keyboard alone: Enter confirms a dialog from its fields, Esc cancels it, and a destructive
// question is never answered yes by a stray Enter.
#include "app_state.h"
#include "companies_page.h"
#include "date_picker.h"
#include "dialogs.h"
#include "fixtures.h"
#include "journal_page.h"
#include "settings_page.h"
#include "txn_dialog.h"
#include "ui_support.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolButton>

// Most keys are sent to the widget that has the focus, or to the dialog or table under test, so
// they take the route a real key press would. Focus exists only in an active window, which is why
// steps wait for qWaitForWindowActive before asking for focusWidget. As the dialogs block their
// caller, the steps are queued on a DialogDriver first, and driver.done() afterwards proves that
// they ran.
class TestKeyboard : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    // Fixes the date that new movements are proposed for, so that no result depends on the day of
    // the run.
    void init() { platform.fakeToday = QDate(2024, 5, 15); }

    // The date picker by keys alone: the highlighted day is the field's, arrows move one day,
    // pages one month, digits type a date (the day alone in the month shown), Enter answers.
    void datePickerByKeys_data() {
        // Each row gives a starting date, the entries to play in order and the expected answer. An
        // entry that matches a key name is pressed as that key; others are typed one character at
        // a time.
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<QStringList>("keys"); // key names, or text to type
        QTest::addColumn<QDate>("picked");
        const QDate dec16(2026, 12, 16);
        QTest::newRow("Enter keeps the field's date") << dec16 << QStringList{"Return"} << dec16;
        QTest::newRow("the first of January") << QDate(2027, 1, 1) << QStringList{"Return"} << QDate(2027, 1, 1);
        QTest::newRow("Right") << dec16 << QStringList{"Right", "Return"} << QDate(2026, 12, 17);
        QTest::newRow("Left") << dec16 << QStringList{"Left", "Return"} << QDate(2026, 12, 15);
        // The highlighted day leaves the month shown, so the calendar has to move on to January of
        // the next year.
        QTest::newRow("Right at the end of the year") << QDate(2026, 12, 31) << QStringList{"Right", "Return"} << QDate(2027, 1, 1);
        QTest::newRow("Down is a week on") << dec16 << QStringList{"Down", "Return"} << QDate(2026, 12, 23);
        QTest::newRow("Up is a week back") << dec16 << QStringList{"Up", "Return"} << QDate(2026, 12, 9);
        QTest::newRow("PageDown from 5 December") << QDate(2026, 12, 5) << QStringList{"PageDown", "Return"} << QDate(2027, 1, 5);
        // The day is cut to the length of the target month: 2026 is not a leap year, so 31 March
        // goes to 28 February and not into March again.
        QTest::newRow("PageUp from 31 March") << QDate(2026, 3, 31) << QStringList{"PageUp", "Return"} << QDate(2026, 2, 28);
        QTest::newRow("typed with blanks") << dec16 << QStringList{"15 01 2026", "Return"} << QDate(2026, 1, 15);
        QTest::newRow("typed with slashes") << dec16 << QStringList{"15/01/2026", "Return"} << QDate(2026, 1, 15);
        QTest::newRow("typed as yyyy-mm-dd") << dec16 << QStringList{"2026-06-01", "Return"} << QDate(2026, 6, 1);
        // PageDown first shows January 2027, so "3" means 3 January 2027. Completing it from the
        // starting date would give December 2026.
        QTest::newRow("a day alone is in the month shown") << dec16 << QStringList{"PageDown", "3", "Return"} << QDate(2027, 1, 3);
        // The day comes first: "2/3" is 2 March. The missing year is taken from the calendar, here
        // 2026.
        QTest::newRow("day and month in the year shown") << dec16 << QStringList{"2/3", "Return"} << QDate(2026, 3, 2);
    }
    void datePickerByKeys() {
        QFETCH(QDate, initial);
        QFETCH(QStringList, keys);
        QFETCH(QDate, picked);
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            auto *cal = d->findChild<QCalendarWidget *>("calendar");
            // QCalendarWidget keeps its days in an inner table view. That view has the focus and
            // the current cell, so the checks below read it and not the calendar.
            auto *view = cal->findChild<QTableView *>();
            QVERIFY(QTest::qWaitForWindowActive(d));
            QCOMPARE(QApplication::focusWidget(), view);
            QCOMPARE(view->currentIndex().data().toString(), QString::number(initial.day())); // highlighted
            QCOMPARE(cal->firstDayOfWeek(), Qt::Monday);
            // The first row of the inner table holds the day names, so its first cell shows that
            // weeks start on Monday and that the names come from the calendar's locale.
            QCOMPARE(view->model()->index(0, 0).data().toString(), cal->locale().dayName(Qt::Monday, QLocale::ShortFormat));
            QCOMPARE(cal->locale().monthName(1), QString("ມັງກອນ"));
            static const QHash<QString, Qt::Key> named = {{"Return", Qt::Key_Return}, {"Right", Qt::Key_Right},
                                                          {"Left", Qt::Key_Left},     {"Up", Qt::Key_Up},
                                                          {"Down", Qt::Key_Down},     {"PageDown", Qt::Key_PageDown},
                                                          {"PageUp", Qt::Key_PageUp}};
            for (const QString &k : keys) {
                if (named.contains(k)) {
                    // The focused widget is asked for again at each key, since an earlier key may
                    // have moved the focus.
                    QTest::keyClick(QApplication::focusWidget(), named.value(k));
                    continue;
                }
                for (const QChar c : k)
                    QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            }
        });
        // Blocks until the step above has closed the picker with its last key.
        const std::optional<QDate> got = datePicker::pick(nullptr, initial);
        QVERIFY(driver.done());
        // No answer becomes an invalid date here. The expected dates in the table are all valid,
        // so a cancelled picker fails the comparison.
        QCOMPARE(got.value_or(QDate()), picked);
    }

    // A typed date that does not exist keeps the picker open and says so.
    void datePickerRefusesAnImpossibleDate() {
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            QVERIFY(QTest::qWaitForWindowActive(d));
            // 31 February has the right form but is no date, so it gets as far as the check that
            // Enter makes.
            for (const char c : QByteArray("31/02/2026"))
                QTest::keyClick(QApplication::focusWidget(), c);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(d->isVisible());
            // Compares just the start of the message, which leaves the rest of its wording free to
            // change.
            QVERIFY(static_cast<FormDialog *>(d)->errorText().startsWith("ວັນທີບໍ່ຖືກຕ້ອງ"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace); // typing clears the message
            QVERIFY(static_cast<FormDialog *>(d)->errorText().isEmpty());
            // The text is still not a date, so Esc is what ends the blocking call; pick then
            // returns no value.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        QVERIFY(!datePicker::pick(nullptr, QDate(2026, 12, 16)));
        QVERIFY(driver.done());
    }

    // Each dialog opens with the keyboard in its first field (not on a button, where typed letters
    // go nowhere and Space presses Save), and a message goes once a field changes.
    void dialogsStartInTheirFirstField_data() {
        // The first column chooses which dialog is opened at the end of the test, the second is
        // the object name of the widget that must have the focus.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::newRow("add company") << "company" << "name";
        QTest::newRow("opening") << "opening" << "amount";
        QTest::newRow("movement") << "movement" << "voucher";
        QTest::newRow("password") << "password" << "new";
    }
    void dialogsStartInTheirFirstField() {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        TempStore s;
        makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        // All three pages are built for each row, though only one of them opens the dialog. They
        // are locals so that they outlive the blocking call.
        CompaniesPage companies(st);
        JournalPage journal(st);
        SettingsPage settings(st);
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            QVERIFY(QTest::qWaitForWindowActive(d));
            QVERIFY(QApplication::focusWidget());
            QCOMPARE(QApplication::focusWidget()->objectName(), field);
            // Tab goes round the fields and buttons only: every stop is something to use.
            QWidget *start = QApplication::focusWidget();
            // Walks with Tab until it is back at the start, with 30 steps as a limit. A plain
            // scroll area is refused as a stop because there is nothing to use in it; item views
            // and the multi-line text edit are scroll areas too, but they take input, so they
            // pass.
            for (int i = 0; i < 30; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget *w = QApplication::focusWidget();
                QVERIFY2(!qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QAbstractItemView *>(w) ||
                             qobject_cast<QPlainTextEdit *>(w),
                         qPrintable(w->metaObject()->className() + QString(" ") + w->objectName()));
                if (w == start)
                    break;
            }
            // The message is set directly, so no invalid input is needed to see it cleared by one
            // typed character. The movement dialog is left out: once something is typed there, Esc
            // asks a question, and no step is queued to answer it.
            if (auto *f = qobject_cast<FormDialog *>(d); f && dialog != "movement") {
                f->showError("a reason");
                QTest::keyClicks(QApplication::focusWidget(), "7");
                QCOMPARE(f->errorText(), QString());
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        });
        // Opens the dialog named by the row. The step above is already queued and runs inside this
        // call.
        if (dialog == "company")
            companies.findChild<QPushButton *>("addCompany")->click();
        else if (dialog == "opening")
            journal._editOpening();
        else if (dialog == "movement")
            journal.findChild<QPushButton *>("addTxn")->click();
        else
            settings._change();
        QVERIFY(driver.done());
    }

    // Esc on a movement dialog with something typed asks first: "no" keeps every character; an
    // untouched dialog closes at once.
    void escOnATypedMovementAsks() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage journal(st);
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            QVERIFY(QTest::qWaitForWindowActive(d));
            // With nothing typed there is no question, so the dialog must be gone as soon as the
            // key has been handled.
            QTest::keyClick(d, Qt::Key_Escape); // untouched
            QVERIFY(!d->isVisible());
        });
        journal.findChild<QPushButton *>("addTxn")->click();
        QVERIFY(driver.done());
        bool asked = false;
        // The two steps nest: this one presses Esc, the question opens, the next step refuses it,
        // and control returns here. The flag set by the inner step proves that the question really
        // came before the checks that follow.
        driver.then([&](QDialog *d) {
            QVERIFY(QTest::qWaitForWindowActive(d));
            d->findChild<QPlainTextEdit *>("description")->setPlainText("ຄ່າໄຟ ເດືອນ 3");
            // The key goes to a field and has to travel up to the dialog, as it does when someone
            // is typing.
            QTest::keyClick(d->findChild<QLineEdit *>("income"), Qt::Key_Escape);
            QVERIFY(asked);
            QVERIFY(d->isVisible()); // "no": kept as typed
            QCOMPARE(d->findChild<QPlainTextEdit *>("description")->toPlainText(), QString("ຄ່າໄຟ ເດືອນ 3"));
            // After "no" the dialog has to remain usable, so it is completed and saved here; the
            // description typed before Esc is what ends up in the database.
            d->findChild<QLineEdit *>("income")->setText("50");
            pressConfirm(d);
        });
        driver.then([&](QDialog *d) {
            asked = true;
            d->reject(); // the question answered "no"
        });
        journal.findChild<QPushButton *>("addTxn")->click();
        QVERIFY(driver.done());
        QCOMPARE(s.db.txns(b.lakCash, 2024).last().description, QString("ຄ່າໄຟ ເດືອນ 3"));
    }

    // "Save and add another" keeps the date of the batch and moves the voucher on; the saved row
    // has the keyboard afterwards; Ctrl+N adds, a double click edits.
    void savingInABatchFromTheKeyboard() {
        TempStore s;
        makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage journal(st);
        journal.resize(1200, 700);
        journal.show();
        QVERIFY(QTest::qWaitForWindowActive(&journal));
        DialogDriver driver;
        QString secondVoucher;
        QDate secondDate;
        driver.then([&](QDialog *d) {
            auto *t = qobject_cast<TxnDialog *>(d);
            // Differs from the pinned date of 15 May, so the next dialog shows whether it kept the
            // batch's date or proposed today again.
            t->setDate(QDate(2024, 3, 20)); // a receipt of March
            d->findChild<QPlainTextEdit *>("description")->setPlainText("first");
            d->findChild<QLineEdit *>("income")->setText("10");
            d->findChild<QPushButton *>("saveAndAdd")->click();
        });
        driver.then([&](QDialog *d) {
            auto *t = qobject_cast<TxnDialog *>(d);
            // Copied into locals because this dialog is gone by the time the values are compared.
            secondDate = t->date();
            secondVoucher = d->findChild<QLineEdit *>("voucher")->text();
            QTest::keyClick(d, Qt::Key_Escape); // untouched: closes at once
        });
        QTest::keySequence(&journal, QKeySequence::New);
        // Polls instead of checking once, which allows the second dialog to open later from the
        // event loop.
        QTRY_VERIFY(driver.done());
        QCOMPARE(secondDate, QDate(2024, 3, 20));
        // Saving the first movement used AB-0003, so the next proposal is one higher.
        QCOMPARE(secondVoucher, QString("AB-0004"));
        QTRY_COMPARE(QApplication::focusWidget(), journal.table());
        // The row is found through the table's current row, so this checks that the saved movement
        // was selected and not merely added.
        QCOMPARE(journal.model()->txnAt(journal.currentRow()).description, QString("first"));
        // A double click on a row edits it.
        driver.then([&](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ແກ້ໄຂລາຍການ"));
            d->reject();
        });
        // (QTest's double click does not reach an item view's doubleClicked; the view's signal is
        // what a real double click gives.)
        emit journal.table()->doubleClicked(journal.model()->index(0, JournalModel::Description));
        // The edit dialog must open for the row that was double-clicked; its title tells it from
        // the dialog for a new movement.
        QTRY_VERIFY(driver.done());
    }

    // Ctrl+N adds a movement while the journal is shown, wherever the keyboard is in the window
    // (the rail's button just pressed); not while another page is shown.
    void ctrlNFromAnywhereInTheWindow() {
        TempStore s;
        makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        // A plain window with the page next to a button stands in for the main window, so the
        // focus can be outside the journal while the journal is visible.
        QWidget window;
        auto *rail = new QPushButton("rail", &window);
        auto *journal = new JournalPage(st, &window);
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(rail);
        layout->addWidget(journal);
        window.resize(1200, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // With the focus on a sibling of the page, a shortcut limited to the page and its children
        // would not react.
        rail->setFocus();
        DialogDriver driver;
        bool opened = false;
        driver.then([&](QDialog *d) {
            // Stays false if some other dialog answers the key, so the step running is not enough
            // to pass.
            opened = qobject_cast<TxnDialog *>(d) != nullptr;
            d->reject();
        });
        QTest::keySequence(&window, QKeySequence::New);
        QTRY_VERIFY(driver.done());
        QVERIFY(opened);
        journal->hide();
        rail->setFocus();
        QTest::keySequence(&window, QKeySequence::New);
        // Nothing is expected to happen, so there is no event to wait for. The pause gives a
        // dialog opened late the chance to appear before the next line rules it out.
        QTest::qWait(100);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void enterSavesAndEscCancels_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        // Four dialogs with two keys each give eight rows. The key is kept as an int column and
        // turned back into a Qt::Key where it is pressed.
        for (const char *d : {"company", "account", "opening", "movement"}) {
            QTest::newRow(qPrintable(QString("%1, Enter").arg(d))) << QString(d) << int(Qt::Key_Return);
            QTest::newRow(qPrintable(QString("%1, Esc").arg(d))) << QString(d) << int(Qt::Key_Escape);
        }
    }
    void enterSavesAndEscCancels() {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        CompaniesPage companies(st);
        JournalPage journal(st);
        // Taken after the pages are built, so the comparison covers what the dialog does and
        // nothing done while building them.
        const std::string before = bookSnapshot(s.db);
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            // Type into the dialog's last single-line field and press the key there.
            QLineEdit *field = nullptr;
            if (dialog == "company")
                field = d->findChild<QLineEdit *>("name");
            else if (dialog == "account")
                field = d->findChild<QLineEdit *>("name");
            else if (dialog == "opening")
                field = d->findChild<QLineEdit *>("amount");
            else {
                // A movement needs a description, or Enter would be refused and the dialog would
                // stay open.
                d->findChild<QPlainTextEdit *>("description")->setPlainText("typed");
                field = d->findChild<QLineEdit *>("income");
            }
            field->setFocus();
            // A field can open with a value in it, such as the 1,000 already stored as this
            // account's opening balance. Without clearing, the typed digits would be mixed with
            // it.
            field->clear();
            QTest::keyClicks(field, dialog == "company" || dialog == "account" ? "Keyed" : "42");
            QTest::keyClick(field, Qt::Key(key));
            // Holds for both keys. For a movement left with Esc, the question opens and is
            // answered while the key is being handled, so the dialog is already closed on return.
            QVERIFY(!d->isVisible());
        });
        if (dialog == "movement" && key == Qt::Key_Escape)
            driver.then(pressConfirm); // typed input: asked before it is thrown away
        if (dialog == "company")
            companies.findChild<QPushButton *>("addCompany")->click();
        else if (dialog == "account")
            companies.findChild<QPushButton *>("addAccount")->click();
        else if (dialog == "opening")
            journal._editOpening();
        else
            journal.findChild<QPushButton *>("addTxn")->click();
        QVERIFY(driver.done());
        // Esc must leave the whole book as it was, not just the record the dialog was for. The
        // checks after the return apply to Enter.
        if (key == Qt::Key_Escape) {
            QCOMPARE(bookSnapshot(s.db), before);
            return;
        }
        QVERIFY(bookSnapshot(s.db) != before);
        // Shows that the amount typed last went into the record; a changed snapshot alone would
        // not tell which value was stored.
        if (dialog == "opening")
            QCOMPARE(s.db.openingOf(b.lakCash, 2024).openingBalance, 42.0);
        if (dialog == "movement")
            QCOMPARE(s.db.txns(b.lakCash, 2024).last().income, 42.0);
    }

    void enterNeverConfirmsADeletion() {
        // Enter presses the default button, so this checks that in a deletion question the default
        // is cancel.
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        CompaniesPage page(st);
        bool asked = false;
        DialogDriver driver;
        driver.then([&](QDialog *d) {
            // Without this flag the test could pass if no question had appeared and nothing had
            // been deleted.
            asked = true;
            QTest::keyClick(d, Qt::Key_Return);
            QVERIFY(!d->isVisible());
        });
        const Account first = s.db.accountsOf(b.company).first();
        // The row's widget carries the account id in its name. Searching inside it picks this
        // account's delete button among the others of the same name.
        page.findChild<QWidget *>(QString("account-%1").arg(first.id))->findChild<QToolButton *>("delete")->click();
        QVERIFY(asked);
        // The company has eight accounts, and all of them must still be there.
        QCOMPARE(s.db.accountsOf(b.company).size(), 8); // Enter pressed "ຍົກເລີກ"
    }

    void journalRowsFromTheKeyboard() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        page.resize(1280, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTableView *table = page.table();
        table->setFocus();
        // No row is current at first, so the first Down goes to row 0 and the second to row 1.
        QTest::keyClick(table, Qt::Key_Down); // first row
        QTest::keyClick(table, Qt::Key_Down); // second row
        QCOMPARE(page.currentRow(), 1);
        DialogDriver driver;
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ແກ້ໄຂລາຍການ"));
            // The book's second movement is the 200 spent, so this value shows that Enter opened
            // the current row and not the first one.
            QCOMPARE(d->findChild<QLineEdit *>("expense")->text(), QString("200"));
            d->reject();
        });
        QTest::keyClick(table, Qt::Key_Return);
        QVERIFY(driver.done());
        // Delete asks; Enter there is "ຍົກເລີກ", the red button deletes.
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ລຶບລາຍການ"));
            QTest::keyClick(d, Qt::Key_Return);
        });
        QTest::keyClick(table, Qt::Key_Delete);
        QVERIFY(driver.done());
        // Enter closed the question without deleting, so the row is still current and the next
        // Delete asks about the same movement.
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 2);
        driver.then(pressConfirm);
        QTest::keyClick(table, Qt::Key_Delete);
        QVERIFY(driver.done());
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 1);
        // A saved movement is the selected row afterwards.
        driver.then([](QDialog *d) {
            // After a deletion the current row can be anywhere, so the final check reads the
            // movement at the current row and must find the new one there.
            d->findChild<QPlainTextEdit *>("description")->setPlainText("new one");
            setField(d, "income", "9");
            pressConfirm(d);
        });
        page.findChild<QPushButton *>("addTxn")->click();
        QVERIFY(driver.done());
        QCOMPARE(page.model()->txnAt(page.currentRow()).description, QString("new one"));
    }

    void saveAndAddAnotherKeepsTheAccount() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        AppState st(&s.db);
        st.currentYear = 2024;
        JournalPage page(st);
        // Not the account the page opens on, so going back to the first account between two
        // dialogs would show up in the last checks.
        page._chooseAccount(b.usdCash);
        QStringList proposals;
        DialogDriver driver;
        // Queues a step for each of the first two dialogs. The loop variable is captured by value,
        // because the steps run after the loop has ended; the test's own locals outlive them and
        // are captured by reference.
        for (const char *what : {"first", "second"})
            driver.then([&, what](QDialog *d) {
                proposals << d->findChild<QLineEdit *>("voucher")->text();
                d->findChild<QPlainTextEdit *>("description")->setPlainText(what);
                setField(d, "income", "3");
                d->findChild<QPushButton *>("saveAndAdd")->click();
            });
        driver.then([&](QDialog *d) { // the third one is left empty and cancelled
            proposals << d->findChild<QLineEdit *>("voucher")->text();
            // The voucher moves on, but the text of the previous movement must not be carried into
            // the next dialog.
            QCOMPARE(d->findChild<QPlainTextEdit *>("description")->toPlainText(), QString());
            d->reject();
        });
        page.findChild<QPushButton *>("addTxn")->click();
        QTRY_VERIFY(driver.done());
        QTRY_COMPARE(proposals.size(), 3);
        // Each save moves the proposal on by one. The third number was offered but not stored,
        // which is why there are three proposals and two movements.
        QCOMPARE(proposals, QStringList({"AB-0003", "AB-0004", "AB-0005"}));
        QCOMPARE(s.db.txns(b.usdCash, 2024).size(), 2);
        QCOMPARE(page.account()->id, b.usdCash);
    }

    // A validation message must not move the button under the cursor.
    void messagesDoNotMoveTheButtons() {
        TempStore s;
        makeSmallBook(s.db);
        AppState st(&s.db);
        CompaniesPage page(st);
        DialogDriver driver;
        driver.then([](QDialog *d) {
            auto *f = static_cast<FormDialog *>(d);
            // The button's position means nothing until the dialog has been laid out, so the step
            // waits for it to be visible before measuring.
            QTRY_VERIFY(f->confirmButton()->isVisible());
            // Measured from the dialog's corner, so moving the dialog itself on the screen does
            // not count.
            const QPoint before = f->confirmButton()->mapTo(d, QPoint());
            const QSize size = d->size();
            pressConfirm(d); // empty name: the message shows
            QVERIFY(!f->errorText().isEmpty());
            // Runs any layout work the message has caused. Without it the old geometry could be
            // compared with itself and the test would prove nothing.
            QCoreApplication::processEvents();
            QCOMPARE(f->confirmButton()->mapTo(d, QPoint()), before);
            // The size is compared as well, since a dialog that grew to fit the message could
            // still leave the button in the same place.
            QCOMPARE(d->size(), size);
            d->reject();
        });
        page.findChild<QPushButton *>("addCompany")->click();
        QVERIFY(driver.done());
    }

    void tabFollowsTheVisualOrder() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // Built directly and not through the page, as the test just reads the focus chain and
        // saves nothing.
        TxnDialog d(s.db, b.lakCash, 2024, std::nullopt, "AB-0003");
        d.show();
        QStringList order;
        QWidget *w = d.findChild<QWidget *>("date");
        // Follows the focus chain from the date on and collects up to nine stops: the six fields
        // checked below and three more after them.
        for (int i = 0; i < 9 && w; ++i, w = w->nextInFocusChain()) {
            // The chain also holds labels, containers and inner widgets. Those that Tab does not
            // reach, or that have no object name, are skipped.
            while (w && (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty()))
                w = w->nextInFocusChain();
            if (w)
                order << w->objectName();
        }
        const QStringList expected{"date", "voucher", "description", "income", "expense", "addFiles"};
        // Compares just the beginning of the list, so buttons added after the fields do not break
        // it.
        QCOMPARE(order.mid(0, expected.size()), expected);
        const int cancel = order.indexOf(d.cancelButton()->objectName());
        // indexOf gives -1 for a name that was not collected, and -1 is not greater than any
        // index, so the check also fails if Tab does not reach "saveAndAdd".
        QVERIFY(order.indexOf("saveAndAdd") > cancel);
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
