/*
 * Opens the settings page on a temporary store and drives its cards as a user would, checking the
 * card texts, the notice shown on the page and what the store then holds. Each test builds a
 * TempStore, an AppState booted from it and a SettingsPage on that state, so no test sees
 * another's book. File and folder pickers are answered by the fake platform, whose next path must
 * be set before the click that asks for it. Modal dialogs are answered by a DialogDriver, whose
 * handlers must be queued before the call that opens them, because the checks after that call
 * expect the dialog to be closed already.
 */
#include "app_state.h"
#include "backup_archive.h"
#include "book_choice.h"
#include "fixtures.h"
#include "notice.h"
#include "settings_page.h"
#include "ui_support.h"
#include "xlsx_reader.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QDir>
#include <QLabel>
#include <QSpinBox>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {
// Both lookups are used without a null check, so the card must exist on the page and hold a label
// named "subtitle".
QString subtitle(SettingsPage &p, const char *card) {
    return p.findChild<QWidget *>(QLatin1String(card))->findChild<QLabel *>("subtitle")->text();
}
QPushButton *button(SettingsPage &p, const char *name) { return p.findChild<QPushButton *>(QLatin1String(name)); }
QString label(SettingsPage &p, const char *name) { return p.findChild<QLabel *>(QLatin1String(name))->text(); }
} // namespace

// The fake platform is a member, so its fields live on from one test function to the next. A test
// that needs a certain date, path or wait has to set it itself, and answers like nextSavePath are
// used up by the first dialog that asks.
class TestSettingsPage : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    // Walks one password through its life on a single page: none, set, wrong current one,
    // mismatched new ones, cancel, removed. Each step starts from what the step before it stored.
    void passwordCard() {
        TempStore s;
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        QCOMPARE(subtitle(page, "passwordCard"), QString("ຍັງບໍ່ຕັ້ງ"));
        QCOMPARE(button(page, "passwordButton")->text(), QString("ຕັ້ງຄ່າ"));
        DialogDriver driver;
        // No password and an empty new one: nothing stored, the notice all the same.
        driver.then([](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ຕັ້ງລະຫັດເປີດ"));
            // With no password stored there is nothing to ask for, so the dialog has no "current"
            // field.
            QVERIFY(!d->findChild<QLineEdit *>("current"));
            QCOMPARE(d->findChild<QLineEdit *>("new")->echoMode(), QLineEdit::Password);
            pressConfirm(d);
        });
        page._change();
        QVERIFY(!s.db.hasPassword());
        QCOMPARE(notice::current(&page), QString("ອັປເດດລະຫັດແລ້ວ"));
        driver.then([](QDialog *d) {
            // The trailing blank is deliberate: verifyPassword is later asked for exactly "pw ",
            // which would fail if the dialog trimmed what it stores.
            setField(d, "new", "pw ");
            setField(d, "again", "pw ");
            pressConfirm(d);
        });
        page._change();
        QVERIFY(s.db.verifyPassword("pw ")); // not trimmed
        // The state's flag has to follow the store, since the dialog changed the password while
        // the program was running.
        QVERIFY(st.hasPassword);
        QVERIFY(!st.locked); // setting a password does not lock
        QCOMPARE(subtitle(page, "passwordCard"), QString("ເປີດໃຊ້ແລ້ວ (ຕ້ອງໃສ່ລະຫັດເມື່ອເປີດ)"));
        QCOMPARE(button(page, "passwordButton")->text(), QString("ແກ້ໄຂ"));
        // Wrong current password, also with an extra trailing blank: nothing stored, and the
        // dialog stays open with what was typed and the reason.
        for (const QString &wrong : {QString("nope"), QString("pw  ")}) {
            // Both wrong values stay close to real mistakes: "pw  " has one blank more than the
            // stored "pw ", so a comparison that ignores trailing blanks would let it through.
            driver.then([wrong](QDialog *d) {
                QCOMPARE(d->windowTitle(), QString("ແກ້ໄຂລະຫັດເປີດ"));
                setField(d, "current", wrong);
                setField(d, "new", "other");
                setField(d, "again", "other");
                pressConfirm(d);
                QVERIFY(d->isVisible());
                QCOMPARE(static_cast<FormDialog *>(d)->errorText(), QString("ລະຫັດປະຈຸບັນຜິດ"));
                QCOMPARE(d->findChild<QLineEdit *>("new")->text(), QString("other"));
                // The handler must close the dialog itself: the driver does not take the same
                // dialog twice in a row, so nothing else would end it and _change() would not
                // return.
                d->reject();
            });
            page._change();
            QVERIFY(s.db.verifyPassword("pw "));
        }
        // The new password typed twice differently: nothing stored, the dialog says so.
        driver.then([](QDialog *d) {
            setField(d, "current", "pw ");
            setField(d, "new", "next one");
            // Two blanks here against one in the field above: the two entries are compared
            // exactly, without folding inner blanks.
            setField(d, "again", "next  one");
            pressConfirm(d);
            expectKeptOpen(d, "ລະຫັດໃໝ່ທັງສອງບໍ່ກົງກັນ");
        });
        page._change();
        QVERIFY(s.db.verifyPassword("pw "));
        // Cancel changes nothing.
        driver.then([](QDialog *d) { d->reject(); });
        page._change();
        QVERIFY(s.db.verifyPassword("pw "));
        // The right one with an empty new password removes it.
        driver.then([](QDialog *d) {
            // "new" and "again" are left empty, which together with the right current password
            // means removal.
            setField(d, "current", "pw ");
            pressConfirm(d);
        });
        page._change();
        QVERIFY(!s.db.hasPassword());
        QCOMPARE(subtitle(page, "passwordCard"), QString("ຍັງບໍ່ຕັ້ງ"));
        QCOMPARE(notice::current(&page), QString("ອັປເດດລະຫັດແລ້ວ"));
    }

    // One row per typed text; created is the year expected to come into being, or 0 when the
    // dialog must refuse the text.
    void yearCard_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("created");
        QTest::newRow("blanks around") << " 2026 " << 2026;
        QTest::newRow("letters") << "2026a" << 0;
        QTest::newRow("empty") << "" << 0;
        // Eleven digits do not fit a 32-bit int, so this row covers a failing conversion, while
        // 3000 and 2017 convert well and fail on the range 2018 to 2099.
        QTest::newRow("too large for a year") << "99999999999" << 0;
        QTest::newRow("a typo far ahead") << "3000" << 0;
        QTest::newRow("before the picker's span") << "2017" << 0;
        QTest::newRow("last year of the span") << "2099" << 2099;
    }
    // Types each row's text into the new-year dialog and checks the result in the dialog, the
    // state, the store and the card.
    void yearCard() {
        QFETCH(QString, typed);
        QFETCH(int, created);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db); // 2024 data
        // This opening and the working year put 2025 beside 2024, so 2025 is the newest year as
        // well as the current one and the dialog is expected to propose 2026.
        s.db.setOpening(b.lakBank, 2025, 1, "");
        s.db.setCurrentYear(2025);
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        QCOMPARE(subtitle(page, "yearCard"), QString("ປີທີ່ມີ: 2024, 2025   ປະຈຸບັນ: 2025"));
        DialogDriver driver;
        // The row's values are captured by copy, since the handler runs later from the event loop.
        driver.then([typed, created](QDialog *d) {
            QCOMPARE(d->windowTitle(), QString("ສ້າງປີໃໝ່"));
            QCOMPARE(d->findChild<QLineEdit *>("year")->text(), QString("2026"));
            setField(d, "year", typed);
            pressConfirm(d);
            if (!created) { // the dialog says why and keeps the typed year
                QVERIFY(d->isVisible());
                QCOMPARE(static_cast<FormDialog *>(d)->errorText(), QString("ປີຕ້ອງເປັນຕົວເລກລະຫວ່າງ 2018 ແລະ 2099"));
                QCOMPARE(d->findChild<QLineEdit *>("year")->text(), typed);
                d->reject();
            }
        });
        page._newYear();
        if (!created) {
            // A refusal must leave both the state and the store as they were, with no half-created
            // year in either.
            QCOMPARE(st.currentYear, 2025);
            QCOMPARE(s.db.years(), QList<int>({2024, 2025}));
            return;
        }
        QCOMPARE(st.currentYear, created);
        QCOMPARE(s.db.currentYear(), created);
        QCOMPARE(st.years, QList<int>({2024, 2025, created}));
        QCOMPARE(notice::current(&page), QString("ສ້າງປີ %1 ແລະ ຍົກຍອດສຳເລັດແລ້ວ").arg(created));
        // One arg() call fills both %1 places, as the new year is listed last and is also the
        // current one.
        QCOMPARE(subtitle(page, "yearCard"), QString("ປີທີ່ມີ: 2024, 2025, %1   ປະຈຸບັນ: %1").arg(created));
    }

    void existingYearAsksBeforeReplacingOpenings_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("cancel keeps the typed opening") << false;
        QTest::newRow("agree carries again") << true;
    }
    // Asks for a year that already exists. The confirmation opens on top of the year dialog, so
    // two modal dialogs are open at once and the handlers answer them from the outside in.
    void existingYearAsksBeforeReplacingOpenings() {
        QFETCH(bool, agree);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // An opening typed by hand that differs from the 1,300 the account closes 2024 with; it is
        // the one account the question counts.
        s.db.setOpening(b.lakCash, 2025, 5, "by hand");
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        QString question;
        DialogDriver driver;
        driver.then([](QDialog *d) {
            setField(d, "year", "2025");
            pressConfirm(d);
        });
        driver.then([&](QDialog *c) {
            question = labelText(c, "confirmText");
            agree ? pressConfirm(c) : c->reject();
        });
        // After the "no" the year dialog is the active modal window again. The driver remembers
        // only the last dialog it answered, by now the confirmation, so it takes the year dialog a
        // second time and needs a third handler for it. When agreeing, the year dialog closes by
        // itself and a third handler would stay queued, failing done().
        if (!agree)
            driver.then([](QDialog *d) { d->reject(); }); // the year dialog stays open: cancel it
        page._newYear();
        QVERIFY(driver.done());
        QCOMPARE(question, QString("ປີ 2025 ມີແລ້ວ. ຍອດຕົ້ນງວດ 1 ບັນຊີ ທີ່ຕ່າງຈາກຍອດຍົກມາ ຈະຖືກແທນທີ່ດ້ວຍຍອດທ້າຍປີ 2024. ສືບຕໍ່ບໍ?"));
        // Carried again, the opening is 2024's closing: 1,000 + 500 - 200 = 1,300. Refused, the
        // typed 5 stays.
        QCOMPARE(s.db.openingOf(b.lakCash, 2025).openingBalance, agree ? 1300.0 : 5.0);
    }

    // Follows carried openings that went out of date, then a year that can be removed, then years
    // that cannot.
    void staleCarriesAndEmptyYears() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.createYear(2025); // carries 1,300 into LAK cash
        s.db.addTxn(txn(b.lakCash, 2024, "2024-12-30", 0, 300, "late bill"));
        // The late bill lowers 2024's closing from 1,300 to 1,000 after the carry was made. The
        // map gives the figure the opening should now have, not the difference of 300.
        QCOMPARE(s.db.staleCarries(2025), (QHash<qint64, double>{{b.lakCash, 1000.0}}));
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        // isVisible() is true only when the parents are shown too, so the button checks below need
        // the page on screen.
        page.show();
        QVERIFY(subtitle(page, "yearCard").endsWith("ຍອດຍົກມາ 1 ບັນຊີ ບໍ່ກົງກັບຍອດທ້າຍປີ 2024"));
        QVERIFY(button(page, "recarryAll")->isVisible());
        // Only carried openings and no movement: 2025 could be taken back (and carried again later).
        QVERIFY(button(page, "removeYear")->isVisible());
        DialogDriver driver;
        driver.then(pressConfirm);
        button(page, "recarryAll")->click();
        QCOMPARE(s.db.openingOf(b.lakCash, 2025).openingBalance, 1000.0);
        // The note is checked as well as the amount: the opening has to go on reading as carried
        // from 2024, not as typed by hand.
        QCOMPARE(s.db.openingOf(b.lakCash, 2025).openingNote, QString("ຍົກຍອດຈາກປີ 2024"));
        QVERIFY(!button(page, "recarryAll")->isVisible());
        // A year created by a typo holds only carried openings: it can be taken back.
        s.db.createYear(2062);
        // The year 2062 was created directly in the store, so the state is booted again to learn
        // of it before the page can offer its removal.
        st.boot();
        QVERIFY(button(page, "removeYear")->isVisible());
        QCOMPARE(button(page, "removeYear")->text(), QString("ເອົາປີ 2062 ອອກ"));
        driver.then(pressConfirm);
        button(page, "removeYear")->click();
        QCOMPARE(st.years, QList<int>({2024, 2025}));
        // Removing the year must also bring the stored working year back to one that still exists.
        QCOMPARE(s.db.currentYear(), 2025);
        // A year with movements or a typed opening cannot.
        QVERIFY(!s.db.yearRemovable(2024));
        s.db.setOpening(b.usdCash, 2025, 7, "typed");
        // The typed opening of 7 alone blocks the removal, as 2025 has no movements.
        QVERIFY(!s.db.yearRemovable(2025));
        // The store refuses by itself too, so the rule does not hang on the page hiding its
        // button.
        QVERIFY_THROWS_EXCEPTION(DbError, s.db.removeYear(2024));
    }

    // Exports a whole year twice, first cancelled and then saved, and reads the saved workbook
    // back.
    void wholeYearExport() {
        TempStore s;
        makeSmallBook(s.db);
        QTemporaryDir out;
        AppState st(&s.db);
        st.boot();
        st.currentYear = 2024;
        SettingsPage page(st);
        page.show();
        // Assigning currentYear directly announces nothing, so the page is told to take its texts
        // from the state again.
        st.notify();
        QCOMPARE(page.findChild<QWidget *>("excelCard")->findChild<QLabel *>("subtitle")->text(),
                 QString("ສົ່ງອອກບັນຊີຂອງປີ 2024 ເປັນ Excel"));
        // No path has been set, so the fake answers as a cancelled dialog: there must be no
        // notice, but the proposed name has been recorded and can be checked.
        button(page, "exportYear")->click();
        QCOMPARE(notice::current(&page), QString());
        QCOMPARE(platform.lastProposedName, QString("TAVO_Accounting_LA_20240101_20241231.xlsx"));
        platform.nextSavePath = out.filePath("y.xlsx");
        // During this wait the fake keeps processing events, so a progress window that appears
        // only after a delay has the time to show up and be noticed.
        platform.saveWaitMs = 1000; // the user takes a second in the save dialog
        button(page, "exportYear")->click();
        // The platform outlives this test, so the wait is cleared to keep later save dialogs from
        // taking a second each.
        platform.saveWaitMs = 0;
        QVERIFY(!platform.progressDuringSave); // nothing covered the save dialog
        QCOMPARE(notice::current(&page), QString("ສົ່ງອອກໄປທີ່: %1").arg(out.filePath("y.xlsx")));
        // Row 1, column 0 is cell A1, the sheet's title line.
        QCOMPARE(readFirstSheet(out.filePath("y.xlsx")).at(1, 0),
                 QString("TAVO ZUVA — ກະແສເງິນສົດ (ທຸກບໍລິສັດ)    2024-01-01 ~ 2024-12-31"));
    }

    // Takes backups of both kinds through the card, then makes them fail in several ways. The
    // order matters, because the card's line about the last backup is checked after a success and
    // again after the failures.
    void backup() {
        TempStore s;
        makeSmallBook(s.db);
        QTemporaryDir out;
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        QCOMPARE(subtitle(page, "backupCard"), QString("ໄຟລ໌ຂໍ້ມູນ: %1").arg(s.db.dbPath));
        QCOMPARE(label(page, "lastBackup"), QString("ຍັງບໍ່ເຄີຍສຳຮອງ"));
        // Only the date of the proposed name comes from the fake day; the four digits after it are
        // matched by pattern.
        platform.fakeToday = QDate(2025, 1, 31);
        button(page, "backup")->click(); // cancelled: nothing
        QVERIFY2(QRegularExpression("^accounting_backup_20250131_\\d{4}\\.zip$").match(platform.lastProposedName).hasMatch(),
                 qPrintable(platform.lastProposedName));
        QCOMPARE(platform.lastExtension, QString("zip;db")); // the archive first, the plain copy second
        QCOMPARE(notice::current(&page), QString());
        // No extension: the archive, with ".zip" added; an existing archive is replaced.
        const QString target = writeFile(out.path(), "mybackup.zip", "an older backup");
        platform.nextSavePath = out.filePath("mybackup");
        button(page, "backup")->click();
        QCOMPARE(notice::current(&page), QString("ສຳຮອງໄປທີ່: %1 (2 ລາຍການ, 0 ໃບບິນ)").arg(target));
        // The file held plain text before, so being readable as an archive with 2 movements proves
        // that it was replaced.
        QCOMPARE(BackupArchive::inspect(target).movements, 2);
        QVERIFY(label(page, "lastBackup").startsWith("ສຳຮອງຫຼ້າສຸດ: 2025-01-31 "));
        QVERIFY(label(page, "lastBackup").endsWith(target));
        // ".db": the plain copy of the database.
        platform.nextSavePath = out.filePath("plain.db");
        button(page, "backup")->click();
        QCOMPARE(notice::current(&page), QString("ສຳຮອງໄປທີ່: %1").arg(out.filePath("plain.db")));
        {
            // The copy is opened read-only on its own connection, and the block closes it before
            // the folder's permissions change.
            const auto copy = openBookFile(out.filePath("plain.db"), sql::OpenMode::ReadOnly);
            QCOMPARE(copy->queryInt("SELECT COUNT(*) FROM transactions"), 2);
            // The eight starter accounts of the small book's one company.
            QCOMPARE(copy->queryInt("SELECT COUNT(*) FROM accounts"), 8);
        }
        // A failed backup keeps the old target and says why.
        const QByteArray before = fileDigest(target);
        QDir dir(out.path());
        // Without write permission on the folder no file can be created or renamed in it, though
        // the old target itself stays readable for the digest.
        QVERIFY(QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        platform.nextSavePath = target;
        button(page, "backup")->click();
        // Permissions come back before the checks, because a failing check leaves the function at
        // once and the temporary folder could then not be emptied.
        QFile::setPermissions(out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (geteuid() != 0) { // root writes anyway
            QVERIFY(notice::current(&page).startsWith("ສຳຮອງຖານຂໍ້ມູນ ບໍ່ສຳເລັດ"));
            QCOMPARE(fileDigest(target), before);
        }
        // A missing folder fails for root as well, so the card's failure text below is reached
        // even where the permission step did not fail.
        for (const char *missing : {"missing/folder/b.db", "missing/folder/b.zip"}) {
            platform.nextSavePath = out.filePath(missing);
            button(page, "backup")->click();
            QVERIFY2(notice::current(&page).startsWith("ສຳຮອງຖານຂໍ້ມູນ ບໍ່ສຳເລັດ"), qPrintable(notice::current(&page)));
        }
        QVERIFY(label(page, "lastBackup").contains("ບໍ່ສຳເລັດ")); // the card says the last one failed
        // The live book as the target: refused in Lao, and the book stays the writable file.
        platform.nextSavePath = s.db.dbPath;
        button(page, "backup")->click();
        QCOMPARE(notice::current(&page),
                 QString("ບໍ່ສາມາດສຳຮອງໃສ່ໂຟນເດີຂໍ້ມູນຂອງໂປຣແກຣມໄດ້, ກະລຸນາເລືອກບ່ອນອື່ນ (ເຊັ່ນ USB ຫຼື Documents)."));
        // The write itself is the check that the store still works on its own file after the
        // refusal.
        s.db.addCompany("still writable", "");
    }

    // Restore: the archive is checked, shown beside the current book and confirmed; a safety copy
    // of the current book comes first and is listed with its own restore button.
    void restoreFromABackup() {
        TempStore s;
        QTemporaryDir out;
        QTemporaryDir receipts;
        const SmallBook b = makeSmallBook(s.db);
        // The id is kept to look the receipt up after the restore, which therefore must preserve
        // movement ids.
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        s.db.addAttachment(t, writeFile(receipts.path(), "bill.pdf", "%PDF receipt"));
        const QString archive = out.filePath("b.zip");
        BackupArchive::write(s.db, archive);
        // The book now has 3 movements and the archive 2, so the count alone tells later which of
        // them is in place.
        s.db.addTxn(txn(b.lakCash, 2024, "2024-06-06", 9, 0, "after the backup"));
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        QVERIFY(page.findChild<QLabel *>("noSafetyCopies"));

        // A bad file: refused with its reason, nothing asked, nothing changed.
        platform.nextOpenFiles = {writeFile(out.path(), "bad.zip", "not an archive")};
        button(page, "restore")->click();
        QVERIFY(notice::current(&page).startsWith("ໄຟລ໌ນີ້ບໍ່ແມ່ນໄຟລ໌ສຳຮອງຂອງໂປຣແກຣມນີ້."));
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 3);

        DialogDriver driver;
        QString shown;
        driver.then([&](QDialog *d) {
            shown = labelText(d, "confirmText");
            d->reject();
        });
        platform.nextOpenFiles = {archive};
        button(page, "restore")->click();
        QVERIFY(driver.done());
        // The question must show the archive's figures (2 movements) and the current book's (3),
        // as well as the archive's count per year.
        QVERIFY2(shown.contains("1 ບໍລິສັດ, 8 ບັນຊີ, 2 ລາຍການ, 1 ໃບບິນ") && shown.contains("1 ບໍລິສັດ, 8 ບັນຊີ, 3 ລາຍການ, 1 ໃບບິນ") &&
                     shown.contains("ປີ 2024: 2 ລາຍການ, 1 ໃບບິນ"),
                 qPrintable(shown));
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 3); // "no" changes nothing

        driver.then(pressConfirm);
        platform.nextOpenFiles = {archive};
        button(page, "restore")->click();
        QVERIFY(driver.done());
        QCOMPARE(notice::current(&page), QString("ກູ້ຄືນແລ້ວ: 1 ບໍລິສັດ, 8 ບັນຊີ, 2 ລາຍການ, 1 ໃບບິນ"));
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 2);
        QCOMPARE(s.db.attachmentsOf(t).size(), 1);
        // The book before the restore is one click away.
        QPushButton *back = page.findChild<QPushButton *>("restoreSafety0");
        QVERIFY(back);
        driver.then(pressConfirm);
        back->click();
        QVERIFY(driver.done());
        // Back to 3: the safety copy was taken before the restore replaced the book, so it still
        // holds the later movement.
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 3);
    }

    // The oldest of ten safety copies restores (the copy taken before it does not prune it), and
    // the confirmation asks which password to keep.
    void restoreTheOldestSafetyCopy() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // Set before the copies are made, so all ten carry "then", while the live book moves on to
        // "now".
        s.db.setPassword("then");
        for (int i = 0; i < 10; ++i)
            BackupArchive::safetyCopy(s.db, QString("step-%1").arg(i));
        // The list runs from newest to oldest, so the last entry is the oldest and belongs to
        // button 9, counting from 0.
        const QString oldest = BackupArchive::safetyCopies(s.db.dataDir).last().path;
        s.db.setPassword("now");
        s.db.addTxn(txn(b.lakCash, 2024, "2024-06-06", 9, 0, "after the copies"));
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        QPushButton *restore = page.findChild<QPushButton *>("restoreSafety9");
        QVERIFY(restore);
        DialogDriver driver;
        driver.then([](QDialog *d) {
            auto *password = d->findChild<QComboBox *>("restorePassword");
            QVERIFY(password);
            QCOMPARE(password->currentIndex(), 0); // the current one unless asked otherwise
            // The second choice takes the password out of the copy, which is why "then" must open
            // the book afterwards.
            password->setCurrentIndex(1);
            pressConfirm(d);
        });
        restore->click();
        QVERIFY(driver.done());
        QVERIFY2(notice::current(&page).startsWith("ກູ້ຄືນແລ້ວ"), qPrintable(notice::current(&page)));
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 2);
        QVERIFY(s.db.verifyPassword("then"));
        // The restore adds a safety copy of its own to the ten, and making room for it must not
        // delete the one being restored.
        QVERIFY(QFileInfo::exists(oldest));
        QCOMPARE(BackupArchive::safetyCopies(s.db.dataDir).first().reason, QString("restore"));
    }

    // Automatic backups are set up in the backup card: turning them on asks for a folder at once.
    void automaticBackupSettings() {
        TempStore s;
        QTemporaryDir folder;
        makeSmallBook(s.db);
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        auto *every = page.findChild<QComboBox *>("autoBackupEvery");
        QCOMPARE(every->currentText(), QString("ປິດ"));
        QCOMPARE(button(page, "autoBackupFolder")->text(), QString("ເລືອກໂຟນເດີ…"));
        // Set before the choice is made, because switching the backups on opens the folder picker
        // at once.
        platform.nextFolder = folder.path();
        every->setCurrentIndex(2);
        // Qt sends activated only for a user's choice, not for setCurrentIndex(), so the test
        // emits it by hand.
        emit every->activated(2);
        QCOMPARE(*s.db.getConfig("auto_backup_every"), QString("daily"));
        QCOMPARE(*s.db.getConfig("auto_backup_dir"), folder.path());
        QCOMPARE(button(page, "autoBackupFolder")->text(), folder.path());
        QCOMPARE(label(page, "autoBackupStatus"), QString("ຍັງບໍ່ທັນໄດ້ສຳຮອງອັດຕະໂນມັດ"));
        // No button is pressed after this: the new number has to reach the settings as soon as the
        // value changes.
        page.findChild<QSpinBox *>("autoBackupKeep")->setValue(3);
        QCOMPARE(*s.db.getConfig("auto_backup_keep"), QString("3"));
        // The data folder itself is refused.
        platform.nextFolder = s.db.attachDir;
        button(page, "autoBackupFolder")->click();
        // The refused folder must not replace the one chosen before it.
        QCOMPARE(*s.db.getConfig("auto_backup_dir"), folder.path());
        // A failed automatic backup shows in the card.
        s.db.setConfig("auto_backup_dir", folder.filePath("gone"));
        // The folder "gone" was never created, so the backup throws; it must also record the
        // failure, which the card shows with this fixed time down to the minute.
        QVERIFY_THROWS_EXCEPTION(BackupError, BackupArchive::autoBackup(s.db, QDateTime(QDate(2026, 12, 15), QTime(8, 5))));
        // The backup ran outside the page, which therefore has to be told to refresh.
        st.notify();
        QVERIFY(label(page, "autoBackupStatus").contains("\nສຳຮອງອັດຕະໂນມັດເມື່ອ 2026-12-15 08:05 ບໍ່ສຳເລັດ"));
    }

    // The version, the data folder and a button that opens it in the file manager.
    // "ຖານຂໍ້ມູນ": the server's fields only count when the server is chosen, a server without all
    // of them is not saved, the choice is kept for the next start without any password, and the
    // card says what opens next time; the dialog works from the keyboard.
    void bookLocationCard() {
        TempStore s;
        AppState st(&s.db);
        st.boot();
        // The location is kept apart from the temporary store, so the test starts from the
        // default, a local file, and puts that back at its end.
        saveBookLocation(BookLocation());
        SettingsPage page(st);
        page.show();
        QVERIFY(subtitle(page, "bookLocationCard").startsWith("ໄຟລ໌ໃນເຄື່ອງນີ້: "));
        DialogDriver driver;
        driver.then([](QDialog *d) {
            QVERIFY(!d->findChild<QLineEdit *>("serverHost")->isEnabled());
            // An arrow key moves the choice within a group of radio buttons, which must also
            // enable the server's fields.
            QTest::keyClick(d->findChild<QRadioButton *>("bookOnFile"), Qt::Key_Down); // to the server
            QVERIFY(d->findChild<QRadioButton *>("bookOnServer")->isChecked());
            QVERIFY(d->findChild<QLineEdit *>("serverHost")->isEnabled());
            QTest::keyClicks(d->findChild<QLineEdit *>("serverHost"), "books.office.la");
            // Return with only the host filled in has to be refused, leaving the dialog open so
            // that the missing fields can be added.
            QTest::keyClick(d, Qt::Key_Return);
            QVERIFY(d->isVisible()); // the database, the user and the CA are missing
            QVERIFY(d->findChild<QLabel *>("formError")->text().contains("ໃຫ້ຄົບ"));
            QTest::keyClicks(d->findChild<QLineEdit *>("serverDatabase"), "tavo_b0007");
            QTest::keyClicks(d->findChild<QLineEdit *>("serverUser"), "somchai");
            QTest::keyClicks(d->findChild<QLineEdit *>("serverCa"), "/etc/tavo/ca.crt");
            QTest::keyClick(d, Qt::Key_Return);
        });
        button(page, "bookLocation")->click();
        QVERIFY(driver.done());
        const BookLocation saved = savedBookLocation();
        QVERIFY(saved.server);
        // The test types no port, so 5432 is the value the dialog supplies by itself.
        QCOMPARE(saved.describe(), QString("somchai@books.office.la:5432/tavo_b0007"));
        QSettings settings;
        // Looks through every stored key, so a password saved under an unexpected group would be
        // found as well.
        for (const QString &key : settings.allKeys())
            QVERIFY2(!key.contains("pass", Qt::CaseInsensitive), qPrintable(key));
        QVERIFY(subtitle(page, "bookLocationCard").contains("ເມື່ອເປີດຄັ້ງຕໍ່ໄປ: ເຊີບເວີ somchai@books.office.la"));

        // Esc keeps what was chosen.
        driver.then([](QDialog *d) {
            // Up moves back to the file; Esc must then drop that choice, so the saved location
            // still names the server.
            QTest::keyClick(d->findChild<QRadioButton *>("bookOnServer"), Qt::Key_Up);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        button(page, "bookLocation")->click();
        QVERIFY(savedBookLocation().server);
        saveBookLocation(BookLocation());
    }

    void aboutCard() {
        TempStore s;
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        QCOMPARE(subtitle(page, "aboutCard"), QString("ໂຟນເດີຂໍ້ມູນ: %1").arg(s.db.dataDir));
        QVERIFY(page.findChild<QWidget *>("aboutCard")->findChildren<QLabel *>().constFirst() != nullptr);
        bool named = false;
        // The version's label is not looked up by name, so all labels of the card are searched for
        // the exact text.
        for (QLabel *l : page.findChild<QWidget *>("aboutCard")->findChildren<QLabel *>())
            named |= l->text() == QString("TAVO ZUVA ລຸ້ນ %1").arg(BackupArchive::programVersion());
        QVERIFY(named);
        // An empty version or "0" would still match the label above, since both sides use the same
        // function.
        QVERIFY(!BackupArchive::programVersion().isEmpty() && BackupArchive::programVersion() != "0");
        button(page, "openDataFolder")->click();
        QCOMPARE(platform.opened.last(), s.db.dataDir);
    }

    void clearYear() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // A movement in another year, there to prove that clearing 2024 leaves 2023 alone.
        s.db.addTxn(txn(b.lakCash, 2023, "2023-01-01", 1, 0));
        s.db.setCurrentYear(2024);
        AppState st(&s.db);
        st.boot();
        SettingsPage page(st);
        page.show();
        QCOMPARE(subtitle(page, "maintenanceCard"),
                 QString("ລຶບລາຍການທັງໝົດຂອງປີ 2024 ແລະ ຕັ້ງຍອດຕົ້ນງວດເປັນ 0, ຍັງເກັບໂຄງສ້າງບໍລິສັດ/ບັນຊີ"));
        DialogDriver driver;
        // The first round says no to the first question. The second round below agrees to it and
        // says no to the second, so each question is shown to stop the deletion by itself.
        driver.then([](QDialog *d) { d->reject(); });
        button(page, "clear")->click();
        driver.then(pressConfirm).then([](QDialog *d) { d->reject(); });
        button(page, "clear")->click();
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 2); // either "no" deletes nothing
        // Created after the refused rounds, so it counts only the signals of the clearing that
        // goes through.
        QSignalSpy spy(&st, &AppState::changed);
        driver
            .then([](QDialog *d) {
                QCOMPARE(d->windowTitle(), QString("ລຶບຂໍ້ມູນປີ 2024"));
                QCOMPARE(labelText(d, "confirmText"),
                         QString("ຈະລຶບ[ລາຍການເຄື່ອນໄຫວທັງໝົດ]ຂອງປີ 2024 ແລະ ຕັ້ງ[ຍອດຕົ້ນງວດທັງໝົດ]ໃຫ້ເປັນ 0.\n"
                                 "ໂຄງສ້າງບໍລິສັດ ແລະ ບັນຊີ ຍັງຄົງໄວ້.\n\nໂປຣແກຣມຈະເກັບສຳເນົາປ້ອງກັນໄວ້ກ່ອນລຶບ; ກູ້ຄືນໄດ້ຈາກ “ສຳເນົາປ້ອງກັນ” ໃນໜ້າຕັ້ງຄ່າ."));
                QCOMPARE(qobject_cast<FormDialog *>(d)->confirmButton()->text(), QString("ຮັບຊາບແລ້ວ, ສືບຕໍ່"));
                pressConfirm(d);
            })
            .then([](QDialog *d) {
                QCOMPARE(d->windowTitle(), QString("ຢືນຢັນອີກຄັ້ງ"));
                QCOMPARE(labelText(d, "confirmText"),
                         QString("ຕ້ອງການລຶບລາຍການ ແລະ ຍອດຕົ້ນງວດທັງໝົດຂອງປີ 2024 ແທ້ບໍ? ກູ້ຄືນໄດ້ຈາກ “ສຳເນົາປ້ອງກັນ” ໃນໜ້າຕັ້ງຄ່າ."));
                QCOMPARE(qobject_cast<FormDialog *>(d)->confirmButton()->text(), QString("ຢືນຢັນລຶບ"));
                pressConfirm(d);
            });
        button(page, "clear")->click();
        QVERIFY(driver.done());
        QVERIFY(s.db.txns(b.lakCash, 2024).isEmpty());
        // The opening was 1,000, so 0 shows that the openings were reset along with the movements.
        QCOMPARE(s.db.openingOf(b.lakCash, 2024).openingBalance, 0.0);
        QCOMPARE(s.db.txns(b.lakCash, 2023).size(), 1);
        // Clearing a year empties the accounts but keeps all eight of them.
        QCOMPARE(s.db.accountsOf(b.company).size(), 8);
        QCOMPARE(st.currentYear, 2024);
        QVERIFY(spy.count() >= 2);
        QCOMPARE(notice::current(&page), QString("ລຶບຂໍ້ມູນປີ 2024 ແລ້ວ (ຍັງເກັບບໍລິສັດ/ບັນຊີໄວ້)"));
    }
};

QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
