/*
 * Drives the companies page through its own buttons, menus and dialogs, and checks the result both
 * in the widgets and in a temporary store. A test fills the store first if it needs companies,
 * then builds the AppState on that database and the page on that state, so that destruction runs
 * the other way and nothing outlives what it points to. Answers to dialogs are queued in a
 * DialogDriver before the click that opens them. Widgets are found by object name, with the
 * database id as part of the name for company rows and account cards. Menu actions are followed by
 * polling checks, while button clicks are checked at once.
 */
#include "app_state.h"
#include "companies_page.h"
#include "elided_label.h"
#include "fixtures.h"
#include "notice.h"
#include "ui_support.h"

#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

namespace {
// Reads the headings from the account cards on screen, in the order of page.accounts(), so one
// comparison covers both the wording and the order. An account without a card or a title label
// must not occur, as neither lookup is tested.
QStringList titles(CompaniesPage &p) {
    QStringList out;
    for (const Account &a : p.accounts())
        out << p.findChild<QWidget *>(QString("account-%1").arg(a.id))->findChild<QLabel *>("title")->text();
    return out;
}
// Fires the entry of a company row's menu whose data equals the given key, so tests don't depend
// on the translated text. A key that matches no entry fires nothing and reports nothing. QVERIFY
// returns only from this helper: a missing row is recorded as a failure, but the calling test
// carries on.
void trigger(CompaniesPage &p, qint64 companyId, const char *which) {
    auto *row = p.findChild<QWidget *>(QString("company-%1").arg(companyId));
    QVERIFY(row);
    for (QAction *a : row->findChild<QToolButton *>("menu")->menu()->actions())
        if (a->data().toString() == QLatin1String(which))
            a->trigger();
}
} // namespace

class TestCompaniesPage : public QObject {
    Q_OBJECT
private slots:
    // Without a company there is nothing to hang an account on, so the button for adding one must
    // not exist at all, rather than be disabled.
    void emptyStore() {
        TempStore s;
        AppState st(&s.db);
        CompaniesPage page(st);
        QVERIFY(page.companies().isEmpty());
        QCOMPARE(labelText(&page, "emptyText"), QString("ກະລຸນາເລືອກ ຫຼື ເພີ່ມບໍລິສັດ"));
        QVERIFY(!page.findChild<QPushButton *>("addAccount"));
    }

    void addFirstCompanySelectsItWithStarterAccounts() {
        TempStore s;
        AppState st(&s.db);
        CompaniesPage page(st);
        // The spy has to exist before the click, since it counts only what is emitted after it is
        // made.
        QSignalSpy notified(&st, &AppState::changed);
        DialogDriver driver;
        // Queued before the click because the dialog is answered while click() is still running,
        // which is also why done() can be checked right after it.
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ເພີ່ມບໍລິສັດ"));
            QCOMPARE(labelText(d, "note"), QString("ຈະສ້າງບັນຊີເງິນສົດ/ທະນາຄານ 4 ສະກຸນເງິນໃຫ້ອັຕໂນມັດ, ປັບໄດ້ທາງຂວາ."));
            // Only the outer blanks are dropped: the one inside the name must survive into the
            // stored value compared below.
            setField(d, "name", "  ບໍລິສັດ ກ  ");
            setField(d, "code", "   ");
            pressConfirm(d);
        });
        page.findChild<QPushButton *>("addCompany")->click();
        QVERIFY(driver.done());
        QCOMPARE(page.companies().size(), 1);
        QCOMPARE(page.selected()->name, QString("ບໍລິສັດ ກ"));
        QCOMPARE(page.selected()->code, QString()); // blank-only code stored empty
        // Four currencies with cash and bank each give eight accounts, grouped by currency with
        // cash first.
        QCOMPARE(titles(page),
                 QStringList({"ກີບ(LAK) · ເງິນສົດ", "ກີບ(LAK) · ທະນາຄານ BCEL", "ໂດລາ(USD) · ເງິນສົດ",
                              "ໂດລາ(USD) · ທະນາຄານ BCEL", "ບາດ(THB) · ເງິນສົດ", "ບາດ(THB) · ທະນາຄານ BCEL",
                              "ຢວນ(CNY) · ເງິນສົດ", "ຢວນ(CNY) · ທະນາຄານ BCEL"}));
        QCOMPARE(labelText(&page, "accountsTitle"), QString("ບໍລິສັດ ກ — ລາຍການບັນຊີ"));
        // The company and its eight accounts are announced as one change, so listeners refresh
        // once and not nine times.
        QCOMPARE(notified.count(), 1);
        // A blank name adds nothing; the dialog says so and stays open.
        driver.then([](QDialog *d) {
            setField(d, "name", "   ");
            pressConfirm(d);
            expectKeptOpen(d, "ກະລຸນາໃສ່ຊື່ບໍລິສັດ");
        });
        page.findChild<QPushButton *>("addCompany")->click();
        // Still the one company from the first half, so the refused dialog left no row behind.
        QCOMPARE(s.db.companies().size(), 1);
    }

    // Edits first a company that isn't selected, then the selected one: the first must not move
    // the selection, the second must show in the accounts heading without selecting again.
    void editKeepsSelection() {
        TempStore s;
        const qint64 a = s.db.addCompany("A", "AA");
        const qint64 b = s.db.addCompany("B", "BB");
        AppState st(&s.db);
        CompaniesPage page(st);
        // The page picks the first company when it is built, so A and B have to be in the store
        // before it.
        QCOMPARE(page.selected()->id, a);
        DialogDriver driver;
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ແກ້ໄຂບໍລິສັດ"));
            // The note announces the starter accounts, which come only with a new company.
            QVERIFY(!d->findChild<QLabel *>("note"));
            QCOMPARE(d->findChild<QLineEdit *>("name")->text(), QString("B"));
            setField(d, "name", "B2");
            pressConfirm(d);
        });
        trigger(page, b, "edit");
        // Polled, as the dialog opened from a menu action need not have been answered by the time
        // trigger() returns.
        QTRY_VERIFY(driver.done());
        QTRY_COMPARE(s.db.companies()[1].name, QString("B2"));
        QCOMPARE(page.selected()->id, a); // a non-selected company was edited
        driver.then([](QDialog *d) {
            setField(d, "name", "A2");
            pressConfirm(d);
        });
        trigger(page, a, "edit");
        QTRY_COMPARE(labelText(&page, "accountsTitle"), QString("A2 — ລາຍການບັນຊີ"));
    }

    void deletionMovesSelectionToFirst() {
        TempStore s;
        const qint64 a = s.db.addCompany("A", "");
        const qint64 b = s.db.addCompany("B", "");
        const qint64 c = s.db.addCompany("C", "");
        AppState st(&s.db);
        CompaniesPage page(st);
        // C is selected, yet B is the first to go: the selection must move to A even though the
        // selected company still exists.
        page._selectCompany(page.companies()[2]);
        DialogDriver driver;
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ລຶບບໍລິສັດ"));
            QCOMPARE(labelText(d, "confirmText"),
                     QString("ຢືນຢັນລຶບ\"A\"? \nບັນຊີ, ຍອດຕົ້ນງວດ ແລະ ລາຍການທັງໝົດຂອງບໍລິສັດນີ້ຈະຖືກລຶບໝົດ. "
                             "ໂປຣແກຣມຈະເກັບສຳເນົາປ້ອງກັນໄວ້ກ່ອນ; ກູ້ຄືນໄດ້ຈາກໜ້າຕັ້ງຄ່າ."));
            d->reject(); // "ຍົກເລີກ" keeps it
        });
        trigger(page, a, "del");
        QTRY_VERIFY(driver.done());
        QCOMPARE(s.db.companies().size(), 3);
        // A large company: its movements are purged between clicks after the page has moved on.
        s.db.addTxn(txn(s.db.accountsOf(b).first().id, 2024, "2024-01-02", 1, 0));
        // With the limit at zero, B's single movement already counts as too many to delete at
        // once, so its removal is put off and the purge can be observed.
        s.db.inlineDeleteLimit = 0;
        driver.then(pressConfirm);
        trigger(page, b, "del");
        QTRY_COMPARE(s.db.companies().size(), 2);
        QCOMPARE(page.selected()->id, a);
        // Has to come straight after the company has left the list, because further event
        // processing lets the purge finish. The polling check below then supplies exactly that
        // processing.
        QVERIFY(s.db.purgePending());
        QTRY_VERIFY(!s.db.purgePending());
        // Counts the whole table, which works because B's movement was the only one ever added.
        QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM transactions"), 0);
        // Two answers in a row, used up in order: one for deleting A and one for deleting C.
        driver.then(pressConfirm).then(pressConfirm);
        trigger(page, a, "del");
        // Waits until A is gone before C is triggered, so the two confirmations can't overlap. C,
        // now the first company left, is selected.
        QTRY_COMPARE(page.selected()->id, c);
        trigger(page, c, "del");
        QTRY_VERIFY(page.companies().isEmpty());
        QVERIFY(!page.selected());
        QCOMPARE(labelText(&page, "emptyText"), QString("ກະລຸນາເລືອກ ຫຼື ເພີ່ມບໍລິສັດ"));
    }

    void accountDialogRules() {
        TempStore s;
        const qint64 a = s.db.addCompany("A", "");
        AppState st(&s.db);
        CompaniesPage page(st);
        DialogDriver driver;
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ເພີ່ມບັນຊີ"));
            auto *name = d->findChild<QLineEdit *>("name");
            QCOMPARE(name->text(), QString("ເງິນສົດ"));
            auto *currency = d->findChild<QComboBox *>("currency");
            QCOMPARE(currency->itemText(0), QString("ກີບ(LAK)"));
            name->setText("My wallet");
            currency->setCurrentIndex(1);
            // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(),
            // so the test has to emit it to set off the dialog's reaction.
            emit currency->activated(1);
            QCOMPARE(name->text(), QString("My wallet")); // currency keeps the typed name
            auto *category = d->findChild<QComboBox *>("category");
            QCOMPARE(category->itemText(2), QString("ອື່ນໆ (e-wallet)"));
            category->setCurrentIndex(1);
            emit category->activated(1);
            QCOMPARE(name->text(), QString("ທະນາຄານ BCEL")); // category replaces it
            category->setCurrentIndex(2);
            emit category->activated(2);
            QCOMPARE(name->text(), QString("e-wallet"));
            name->setText("  WeChat ");
            pressConfirm(d);
        });
        page.findChild<QPushButton *>("addAccount")->click();
        // The new account comes last, after the eight that addCompany() made, hence nine in all.
        // Index 1 of the currencies gives USD and index 2 of the categories gives "other".
        Account added = s.db.accountsOf(a).last();
        QCOMPARE(added.name, QString("WeChat"));
        QCOMPARE(added.currency, QString("USD"));
        QCOMPARE(added.category, QString("other"));
        QCOMPARE(page.accounts().size(), 9);
        driver.then([](QDialog *d) {
            setField(d, "name", "   ");
            pressConfirm(d);
            expectKeptOpen(d, "ກະລຸນາໃສ່ຊື່ບັນຊີ");
        });
        page.findChild<QPushButton *>("addAccount")->click();
        QCOMPARE(s.db.accountsOf(a).size(), 9); // no nameless account

        // Rename: blank ignored, otherwise trimmed.
        const Account first = page.accounts().first();
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ແກ້ໄຂຊື່ບັນຊີ"));
            setField(d, "name", "  ");
            pressConfirm(d);
            expectKeptOpen(d, "ກະລຸນາໃສ່ຊື່ບັນຊີ");
        });
        // The card is looked up by id again for each click, so no widget pointer is kept across a
        // save.
        page.findChild<QWidget *>(QString("account-%1").arg(first.id))
            ->findChild<QToolButton *>("rename")
            ->click();
        QCOMPARE(s.db.accountsOf(a).first().name, QString("ເງິນສົດ"));
        driver.then([](QDialog *d) {
            setField(d, "name", " Petty cash ");
            pressConfirm(d);
        });
        page.findChild<QWidget *>(QString("account-%1").arg(first.id))
            ->findChild<QToolButton *>("rename")
            ->click();
        QCOMPARE(s.db.accountsOf(a).first().name, QString("Petty cash"));

        driver.then([](QDialog *d) {
            QCOMPARE(labelText(d, "confirmText"), QString("ຍອດຕົ້ນງວດ ແລະ ລາຍການທັງໝົດຂອງບັນຊີນີ້ຈະຖືກລຶບ, ຢືນຢັນບໍ?"));
            pressConfirm(d);
        });
        page.findChild<QWidget *>(QString("account-%1").arg(first.id))
            ->findChild<QToolButton *>("delete")
            ->click();
        QCOMPARE(s.db.accountsOf(a).size(), 8);
    }

    void storeErrorIsShownAndPageStaysUsable() {
        TempStore s;
        s.db.addCompany("A", "");
        AppState st(&s.db);
        CompaniesPage page(st);
        page.show();
        // A temporary trigger belongs to one SQLite connection, so raw() must be the connection
        // the store writes through. Its message is the text looked for in the dialog below.
        s.db.raw().exec("CREATE TEMP TRIGGER boom BEFORE INSERT ON companies BEGIN SELECT RAISE(ABORT, 'disk "
                        "says no'); END");
        DialogDriver driver;
        // The failed save keeps the dialog open with the name and the reason; once the store
        // accepts again, the same dialog saves what was typed.
        driver.then([&](QDialog *d) {
            setField(d, "name", "B");
            pressConfirm(d);
            QVERIFY(d->isVisible());
            QVERIFY(static_cast<FormDialog *>(d)->errorText().contains("disk says no"));
            QCOMPARE(d->findChild<QLineEdit *>("name")->text(), QString("B"));
            // The aborted insert must not leave half a company behind.
            QCOMPARE(s.db.companies().size(), 1);
            s.db.raw().exec("DROP TRIGGER boom");
            pressConfirm(d);
            QVERIFY(!d->isVisible());
        });
        page.findChild<QPushButton *>("addCompany")->click();
        QVERIFY(driver.done());
        QCOMPARE(page.companies().size(), 2);
        // The new company takes over the selection even though A was selected before.
        QCOMPARE(page.selected()->name, QString("B"));
    }

    // One account of 150 characters: every account's edit and delete buttons stay in view, the
    // name is cut with its whole text in the tooltip.
    void longAccountNamesKeepTheButtons() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // The piece has 18 characters, so nine of them make 162, enough to cut to exactly 150.
        const QString name = QString("ບັນຊີເງິນຝາກປະຢັດ ").repeated(9).left(150);
        const qint64 longOne = s.db.addAccount(b.company, "LAK", "bank", name);
        AppState st(&s.db);
        CompaniesPage page(st);
        page.resize(1000 - 80, 600);
        page.show();
        // Positions and sizes are settled only once the window is laid out and shown, so nothing
        // is measured before this.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (const Account &a : s.db.accountsOf(b.company)) {
            auto *card = page.findChild<QWidget *>(QString("account-%1").arg(a.id));
            QVERIFY(card);
            for (const char *button : {"rename", "delete"}) {
                auto *w = card->findChild<QToolButton *>(button);
                // A widget's own position is relative to its parent, so the corner is mapped to
                // the page before the two rectangles are compared. Being cut off by a single pixel
                // fails the check.
                const QRect r(w->mapTo(&page, QPoint(0, 0)), w->size());
                QVERIFY2(page.rect().contains(r),
                         qPrintable(QString("%1 of %2 off the page").arg(button).arg(a.name)));
            }
        }
        auto *title =
            page.findChild<QWidget *>(QString("account-%1").arg(longOne))->findChild<ElidedLabel *>("title");
        QVERIFY(title->isElided());
        QVERIFY(title->toolTip().contains(name));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included after it or
// the test won't link.
QTEST_MAIN(TestCompaniesPage)
#include "test_companies_page.moc"
