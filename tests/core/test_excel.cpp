/*
 * Tests Excel export end to end: bookkeeping data goes into a temporary store, is exported through
 * a scripted save prompt, and the written workbook is read back and compared row by row. Cash flow
 * tests share a helper that exports to one fixed file in the class's temporary folder and checks
 * path, sheet name and cell formats before handing over the sheet. Expected row numbers follow
 * from the layout: title, blank row, company line, then per account a title, headings, opening,
 * movements and total. Further tests cover splitting over sheets, file names, cancelling,
 * failures, unusual text and the report.
 */
#include "excel_service.h"
#include "fixtures.h"
#include "xlsx_reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {
// Stands in for the save dialog: it hands back a preset answer and keeps the arguments of the
// latest call for later checks. An unset answer plays the user cancelling.
struct Prompt {
    std::optional<QString> answer;
    QString title, proposed, filter;
    int calls = 0;
    // The returned function captures this, so the Prompt must stay alive and in place while an
    // export may call it. The answer is read at call time, which lets a test change it between
    // exports.
    SavePrompt fn() {
        return [this](const QString &t, const QString &p, const QString &f) {
            ++calls;
            title = t;
            proposed = p;
            filter = f;
            return answer;
        };
    }
};

// Every number cell carries the money format and no text cell does.
void checkFormats(const XlsxSheet &s) {
    // A failing QCOMPARE or QVERIFY2 returns from this helper only. The failure is recorded, but
    // the caller carries on.
    for (const auto &row : s.rows)
        for (const XlsxCell &c : row) {
            if (c.type == QLatin1String("n"))
                QCOMPARE(c.numberFormat, QString("#,##0.00"));
            else
                QVERIFY2(c.numberFormat != QLatin1String("#,##0.00"), qPrintable(c.value));
            // Stored text such as "=SUM(A1:A2)" has to arrive as plain text; a formula cell would
            // make the spreadsheet calculate it.
            QVERIFY(c.type != QLatin1String("formula"));
        }
}

// Takes a 1-based row, as a spreadsheet shows it. A row outside the sheet gives an empty list,
// which differs from the list with one empty string that a blank row gives, so comparing with {""}
// also proves that the row exists.
QStringList rowTexts(const XlsxSheet &s, int row) {
    QStringList out;
    if (row < 1 || row > s.rows.size())
        return out;
    for (const XlsxCell &c : s.rows[row - 1])
        out << (c.type == QLatin1String("blank") ? QString("") : c.value);
    return out;
}
} // namespace

// The temporary folder is a member, so the tests share it and it is removed with the test object.
// Tests that write to the same name in it replace each other's file.
class TestExcel : public QObject {
    Q_OBJECT
    QTemporaryDir out;

    // Exports a year and date range and returns the first sheet. Without a company the export
    // covers all of them.
    XlsxSheet cashflow(AppDb &db, int year, const QString &from, const QString &to,
                       std::optional<qint64> company = std::nullopt) {
        Prompt p;
        // The name has no extension on purpose: the export must add it and return the completed
        // path, which is what the next check compares.
        p.answer = out.filePath("cf");
        const auto path = ExcelService::exportWorkbook(db, p.fn(), year, from, to, company);
        // The check sits in a lambda because a failing QCOMPARE executes a plain return, which
        // would not compile in a function that returns an XlsxSheet.
        [&] { QCOMPARE(path.value_or(QString()), out.filePath("cf.xlsx")); }();
        XlsxSheet s = readFirstSheet(*path);
        [&] {
            QCOMPARE(s.error, QString());
            QCOMPARE(s.name, QString("ກະແສເງິນສົດ"));
            checkFormats(s);
        }();
        return s;
    }

private slots:
    void emptyRangeGivesTitleAndBlank() {
        TempStore s;
        makeSmallBook(s.db);
        const XlsxSheet sh = cashflow(s.db, 2023, "2024-06-01", "2024-06-30"); // no data kept under 2023
        QCOMPARE(sh.rows.size(), 2);
        QCOMPARE(sh.at(1, 0), QString("TAVO ZUVA — ກະແສເງິນສົດ (ທຸກບໍລິສັດ)    2024-06-01 ~ 2024-06-30"));
        QCOMPARE(sh.cell(2, 0)->type, QString("blank"));
    }

    void openingOnlyAccount() {
        TempStore s;
        const qint64 c = s.db.addCompany("Alpha", "");
        // Index 2 is the dollar cash account that a new company already has. Its opening alone
        // must get it listed, while the accounts with neither opening nor movements stay out: row
        // 4 is already the dollar title.
        s.db.setOpening(s.db.accountsOf(c)[2].id, 2024, 1500, "");
        const XlsxSheet sh = cashflow(s.db, 2024, "2024-01-01", "2024-12-31");
        // With an empty company code the line shows the name alone; a code would follow in
        // brackets, as in "▮ Alpha (AB)".
        QCOMPARE(rowTexts(sh, 3), QStringList({"▮ Alpha"}));
        QCOMPARE(rowTexts(sh, 4), QStringList({"【ໂດລາ USD】 ເງິນສົດ · ເງິນສົດ"}));
        QCOMPARE(rowTexts(sh, 5), QStringList({"ວັນທີ", "ໃບບິນເລກທີ", "ລາຍລະອຽດ", "ລາຍຮັບ", "ລາຍຈ່າຍ", "ຍອດເຫຼືອ"}));
        // The opening row leaves income and expense blank and fills only the balance, whereas the
        // total rows below write a real 0 in those columns.
        QCOMPARE(rowTexts(sh, 6), QStringList({"", "", "ຍອດຍົກມາ (ຕົ້ນງວດ)", "", "", "1500"}));
        QCOMPARE(rowTexts(sh, 7), QStringList({"", "", "ລວມບັນຊີ", "0", "0", "1500"}));
        QCOMPARE(rowTexts(sh, 8), QStringList({""}));
        QCOMPARE(rowTexts(sh, 9), QStringList({"", "", "ລວມ ໂດລາ (USD)", "0", "0", "1500"}));
        // Two more rows follow the currency total in row 9, which makes 11.
        QCOMPARE(sh.rows.size(), 11);
        QCOMPARE(sh.cell(7, 3)->type, QString("n"));
    }

    // Covers the range limits, running balances, account order and currency totals in one book.
    // Any extra row in a block shifts the row numbers of all checks after it.
    void movementsTotalsAndOrder() {
        TempStore s;
        const qint64 c = s.db.addCompany("Alpha", "AB");
        const auto acc = s.db.accountsOf(c); // LAK cash, LAK bank, USD cash, ...
        const qint64 wallet =
            s.db.addAccount(c, "LAK", "other", "A wallet"); // sorts after bank despite its name
        s.db.setOpening(acc[1].id, 2024, 100, "");
        // The leading "=" tests that a description is not turned into a formula; the "@" and the
        // control character below test that the first is kept and the second dropped.
        Txn t = txn(acc[0].id, 2024, "2024-03-01", 200, 0, "=SUM(A1:A2)");
        t.voucherNo = "AB-0001";
        s.db.addTxn(t);
        // Dated on the last day of the range, as the previous entry is on the first: both ends
        // count as inside.
        s.db.addTxn(txn(acc[0].id, 2024, "2024-03-31", 0, 50, "@last day\x01"));
        s.db.addTxn(txn(acc[0].id, 2024, "2024-04-01", 999, 0));  // a day outside
        s.db.addTxn(txn(acc[0].id, 2024, "2024-02-29", 1000, 0)); // before: in the opening
        s.db.addTxn(txn(wallet, 2024, "2024-03-15", 0, 30));
        s.db.addTxn(txn(acc[2].id, 2024, "2024-03-10", 5, 0));
        s.db.addTxn(txn(acc[2].id, 2025, "2024-03-10", 77, 0)); // another year: never listed
        const qint64 other = s.db.addCompany("Beta", "B");
        s.db.setOpening(s.db.accountsOf(other)[0].id, 2024, 1, "");
        const XlsxSheet sh = cashflow(s.db, 2024, "2024-03-01", "2024-03-31");
        QCOMPARE(rowTexts(sh, 3), QStringList({"▮ Alpha (AB)"}));
        QCOMPARE(rowTexts(sh, 4), QStringList({"【ກີບ LAK】 ເງິນສົດ · ເງິນສົດ"}));
        // The opening is the 1000 received on 2024-02-29, before the range. The balance then runs
        // 1000 + 200 = 1200 and 1200 - 50 = 1150, and the total row repeats the last balance.
        QCOMPARE(rowTexts(sh, 6), QStringList({"", "", "ຍອດຍົກມາ (ຕົ້ນງວດ)", "", "", "1000"}));
        QCOMPARE(rowTexts(sh, 7), QStringList({"2024-03-01", "AB-0001", "=SUM(A1:A2)", "200", "0", "1200"}));
        QCOMPARE(sh.cell(7, 2)->type, QString("text"));
        QCOMPARE(rowTexts(sh, 8), QStringList({"2024-03-31", "", "@last day", "0", "50", "1150"}));
        QCOMPARE(rowTexts(sh, 9), QStringList({"", "", "ລວມບັນຊີ", "200", "50", "1150"}));
        QCOMPARE(rowTexts(sh, 11), QStringList({"【ກີບ LAK】 ທະນາຄານ BCEL · ທະນາຄານ"}));
        QCOMPARE(rowTexts(sh, 14), QStringList({"", "", "ລວມບັນຊີ", "0", "0", "100"}));
        QCOMPARE(rowTexts(sh, 16), QStringList({"【ກີບ LAK】 A wallet · ອື່ນໆ"}));
        // An account without opening starts from zero, so spending 30 gives a balance of -30.
        QCOMPARE(rowTexts(sh, 19), QStringList({"2024-03-15", "", "x", "0", "30", "-30"}));
        QCOMPARE(rowTexts(sh, 20), QStringList({"", "", "ລວມບັນຊີ", "0", "30", "-30"}));
        // Sums the three kip accounts: income 200 + 0 + 0, expense 50 + 0 + 30, balance 1150 + 100
        // - 30 = 1220. The dollar account has its own total in row 30.
        QCOMPARE(rowTexts(sh, 22), QStringList({"", "", "ລວມ ກີບ (LAK)", "200", "80", "1220"}));
        QCOMPARE(rowTexts(sh, 24), QStringList({"【ໂດລາ USD】 ເງິນສົດ · ເງິນສົດ"}));
        QCOMPARE(rowTexts(sh, 28), QStringList({"", "", "ລວມບັນຊີ", "5", "0", "5"}));
        QCOMPARE(rowTexts(sh, 30), QStringList({"", "", "ລວມ ໂດລາ (USD)", "5", "0", "5"}));
        QCOMPARE(rowTexts(sh, 32), QStringList({""}));
        QCOMPARE(rowTexts(sh, 33), QStringList({"▮ Beta (B)"}));
        QCOMPARE(rowTexts(sh, 39), QStringList({"", "", "ລວມ ກີບ (LAK)", "0", "0", "1"})); // own totals
        QCOMPARE(sh.rows.size(), 41);
    }

    // Past a sheet's row limit the rows go on in "name (2)", "name (3)"…, each starting with the
    // page heading; a block that fits on a sheet is moved whole, a longer one is cut and goes on
    // under its own title and headings. Nothing is lost or reordered.
    void rowsGoOnInNextSheets() {
        TempStore s;
        const qint64 c = s.db.addCompany("Alpha", "AB");
        const auto acc = s.db.accountsOf(c); // LAK cash, LAK bank, USD cash, ...
        QStringList expected;                // every movement row, in the order written
        auto add = [&](qint64 account, int n, const char *tag) {
            for (int i = 0; i < n; ++i) {
                // Days wrap after 28, so entry 28 falls on 2024-03-01 again. For the 40 dollar
                // entries the order of adding is therefore not the order of dates.
                const QString date = QString("2024-03-%1").arg(1 + i % 28, 2, 10, QChar('0'));
                s.db.addTxn(
                    txn(account, 2024, date, i + 1, 0, QString("%1 %2").arg(tag).arg(i, 2, 10, QChar('0'))));
            }
        };
        add(acc[0].id, 2, "cash");
        add(acc[1].id, 12, "bank"); // a block of 17 rows: moved whole to the next sheet
        add(acc[2].id, 40, "usd");  // 45 rows: longer than a sheet, cut
        // The expected order is read back from the store, account by account, because the sheet
        // writes one account block after another.
        for (qint64 a : {acc[0].id, acc[1].id, acc[2].id}) {
            QList<Txn> list = s.db.txns(a, 2024);
            for (const Txn &t : list)
                expected << t.description;
        }
        // The limit is static and shared by all exports, so it is lowered for this one only. It is
        // put back before the first check, since a failing QVERIFY leaves the function at once.
        const unsigned saved = ExcelService::sheetRowLimit;
        ExcelService::sheetRowLimit = 20;
        Prompt p;
        p.answer = out.filePath("split");
        int sheets = 0;
        const auto path = ExcelService::exportWorkbook(s.db, p.fn(), 2024, "2024-01-01", "2024-12-31",
                                                       std::nullopt, {}, &sheets);
        ExcelService::sheetRowLimit = saved;
        QVERIFY(path);
        QVERIFY(sheets >= 4);
        QVERIFY(ExcelService::exportedNotice(*path, sheets).contains(QString::number(sheets)));
        QCOMPARE(ExcelService::exportedNotice(*path, 1), QString("ສົ່ງອອກໄປທີ່: %1").arg(*path));
        // After the movements' sheets only the figures in kip and their rates, never more movements.
        const XlsxSheet after = readSheet(*path, sheets + 1);
        // Guards the reported count: if it were too low, the next sheet would still carry the cash
        // flow name.
        QVERIFY(!after.error.isEmpty() || !after.name.startsWith(ExcelService::cashFlowSheet()));

        QStringList written;
        QString title;
        for (int n = 1; n <= sheets; ++n) {
            const XlsxSheet sh = readSheet(*path, n);
            QCOMPARE(sh.error, QString());
            QCOMPARE(sh.name, n == 1 ? QString("ກະແສເງິນສົດ") : QString("ກະແສເງິນສົດ (%1)").arg(n));
            QVERIFY(sh.rows.size() <= 20);
            checkFormats(sh);
            if (n == 1)
                title = sh.at(1, 0);
            QCOMPARE(sh.at(1, 0), title);
            QCOMPARE(rowTexts(sh, 2), QStringList({""}));
            // Starts empty on each sheet, so a title on the previous sheet does not count for rows
            // carried over to this one.
            QString block; // the account whose rows are being read on this sheet
            for (int r = 3; r <= sh.rows.size(); ++r) {
                const QString a = sh.at(r, 0);
                if (a.startsWith("【")) {
                    block = a;
                    QCOMPARE(sh.at(r + 1, 0), QString("ວັນທີ")); // headings under every title
                } else if (a.startsWith("2024-")) {
                    QVERIFY2(!block.isEmpty(),
                             qPrintable(QString("sheet %1 row %2 has no account title above").arg(n).arg(r)));
                    written << sh.at(r, 2);
                }
            }
            if (n > 1 && sh.at(3, 0).startsWith("2024-"))
                QFAIL("a continued block must start under its title");
        }
        // One comparison of the whole list catches lost, repeated and reordered movements across
        // all sheets.
        QCOMPARE(written, expected);
        // The bank block fits on one sheet: its title and its total are on the same one.
        for (int n = 1; n <= sheets; ++n) {
            const XlsxSheet sh = readSheet(*path, n);
            bool title = false, total = false;
            for (int r = 1; r <= sh.rows.size(); ++r) {
                title |= sh.at(r, 0).contains("ທະນາຄານ BCEL");
                // The bank amounts are 1 to 12, which add up to 78. The total counts only after
                // the title was seen on the same sheet, so a block split in two would leave title
                // true and total false.
                total |= title && sh.at(r, 2) == QString("ລວມບັນຊີ") && sh.at(r, 3) == QString("78");
            }
            QCOMPARE(total, title);
        }
    }

    void oneCompanyAndNames() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 other = s.db.addCompany("Be/ta", "");
        s.db.setOpening(s.db.accountsOf(other)[0].id, 2024, 1, "");
        QCOMPARE(ExcelService::workbookFileName(s.db, "2024-01-01", "2024-12-31", std::nullopt),
                 QString("TAVO_Accounting_LA_20240101_20241231.xlsx"));
        // A company's code goes into the file name when it has one. Without a code its name is
        // used, with the slash in "Be/ta" replaced because it would separate folders.
        QCOMPARE(ExcelService::workbookFileName(s.db, "2024-05-06", "2024-05-12", b.company),
                 QString("TAVO_Accounting_LA_AB_20240506_20240512.xlsx"));
        QCOMPARE(ExcelService::workbookFileName(s.db, "2024-05-06", "2024-05-12", other),
                 QString("TAVO_Accounting_LA_Be_ta_20240506_20240512.xlsx"));
        XlsxSheet sh = cashflow(s.db, 2024, "2024-01-01", "2024-12-31", b.company);
        QCOMPARE(sh.at(1, 0), QString("TAVO ZUVA — ກະແສເງິນສົດ (Alpha)    2024-01-01 ~ 2024-12-31"));
        QCOMPARE(sh.at(3, 0), QString("▮ Alpha (AB)"));
        // No company has this id. The export still succeeds, with just the title and a blank row,
        // and the title reads as for all companies.
        sh = cashflow(s.db, 2024, "2024-01-01", "2024-12-31", 4242);
        QCOMPARE(sh.rows.size(), 2);
        QCOMPARE(sh.at(1, 0), QString("TAVO ZUVA — ກະແສເງິນສົດ (ທຸກບໍລິສັດ)    2024-01-01 ~ 2024-12-31"));
    }

    // An xlsx extension counts in any letter case and is kept as typed; for any other ending
    // ".xlsx" is appended, so "c.xls" becomes "c.xls.xlsx" instead of being renamed.
    void savePaths_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("upper case extension kept") << "a.XLSX"
                                                   << "a.XLSX";
        QTest::newRow("no extension") << "b"
                                      << "b.xlsx";
        QTest::newRow("old extension") << "c.xls"
                                       << "c.xls.xlsx";
    }
    void savePaths() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        Prompt p;
        p.answer = out.filePath(chosen);
        // An empty list of lines is enough here, because a report without lines still writes a
        // file.
        const auto path = ExcelService::exportReport(p.fn(), {}, 2024, "2024-01-01", "2024-12-31");
        QCOMPARE(path.value_or(QString()), out.filePath(written));
        QVERIFY(QFile::exists(out.filePath(written)));
        QCOMPARE(p.title, QString("ບັນທຶກ Excel"));
        QCOMPARE(p.filter, QString("xlsx"));
    }

    void cancelWritesNothing() {
        TempStore s;
        makeSmallBook(s.db);
        QTemporaryDir dir;
        Prompt p;
        // The answer is left unset, so the export returns no path. The prompt has been called by
        // then, which is why the proposed name can be checked.
        QVERIFY(!ExcelService::exportWorkbook(s.db, p.fn(), 2024, "2024-01-01", "2024-12-31"));
        QCOMPARE(p.proposed, QString("TAVO_Accounting_LA_20240101_20241231.xlsx"));
        QVERIFY(!ExcelService::exportReport(p.fn(), {}, 2024, "a", "b"));
        QCOMPARE(p.proposed, QString("ລາຍງານ_2024.xlsx"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).filter("ລາຍງານ").size(), 0);
    }

    void failureKeepsTheOldFile() {
        TempStore s;
        makeSmallBook(s.db);
        Prompt p;
        // The export does not create a missing folder; it reports the failure as an ExportError.
        p.answer = out.filePath("missing-folder/x.xlsx");
        QVERIFY_THROWS_EXCEPTION(
            ExportError, ExcelService::exportWorkbook(s.db, p.fn(), 2024, "2024-01-01", "2024-12-31"));
        // A failure halfway through the rows: the export fails and the earlier file stays as it was.
        QTemporaryDir dir;
        const QString target = writeFile(dir.path(), "keep.xlsx", "earlier workbook");
        p.answer = target;
        bool threw = false;
        try {
            ExcelService::exportWorkbook(s.db, p.fn(), 2024, "2024-01-01", "2024-12-31", std::nullopt,
                                         [](int done, int) {
                                             // The progress callback is used to break the export
                                             // while rows are being written. Its runtime_error
                                             // must reach the caller as an ExportError whose
                                             // message names the target file.
                                             if (done == 3)
                                                 throw std::runtime_error("disk full");
                                         });
        } catch (const ExportError &e) {
            threw = true;
            QVERIFY2(QString::fromUtf8(e.what()).contains(target), e.what());
        }
        QVERIFY(threw);
        QCOMPARE(fileDigest(target),
                 QCryptographicHash::hash("earlier workbook", QCryptographicHash::Sha256));
        // Hidden files are counted too, so a leftover temporary file would make this more than
        // one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void storedTextThatBreaksXml_data() {
        QTest::addColumn<QByteArray>("middle"); // raw bytes stored between "a" and "b"
        QTest::newRow("U+FFFE") << QByteArray("\xEF\xBF\xBE");
        QTest::newRow("U+FFFF") << QByteArray("\xEF\xBF\xBF");
        // The explicit length is needed: without it the byte array would end at the NUL and be
        // empty.
        QTest::newRow("NUL") << QByteArray("\x00", 1);
        QTest::newRow("lone surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("invalid byte") << QByteArray("\xFF");
        QTest::newRow("cut sequence") << QByteArray("\xE0\xBA");
    }
    void storedTextThatBreaksXml() {
        QFETCH(QByteArray, middle);
        TempStore s;
        const qint64 c = s.db.addCompany("Alpha", "AB");
        const qint64 cash = s.db.accountsOf(c)[0].id;
        const qint64 id = s.db.addTxn(txn(cash, 2024, "2024-03-01", 5, 0));
        // Text pasted from other programs reaches the store as it is.
        sql::Stmt st(s.db.raw(), "UPDATE transactions SET description = CAST(? AS TEXT) WHERE id=?");
        const QByteArray bytes = "a" + middle + "b";
        st.bind(1, bytes.toStdString()); // the bytes as they are, valid UTF-8 or not
        st.bind(2, static_cast<qint64>(id));
        st.exec();
        const XlsxSheet sh = cashflow(s.db, 2024, "2024-03-01", "2024-03-31"); // parses, or fails here
        // Row 7 is the first movement, after title, blank row, company, account title, headings
        // and opening.
        const QString text = sh.at(7, 2);
        // Only the neighbours "a" and "b" are fixed. The bad bytes may be dropped or replaced, as
        // long as the sheet parses and the text around them survives.
        QVERIFY2(text.startsWith('a') && text.endsWith('b'), qPrintable(text));
        QVERIFY(!text.contains(QChar(0xFFFE)) && !text.contains(QChar(0xFFFF)) && !text.contains(QChar(0)));
    }

    void cellTextLimits() {
        // The literal is split because "b" is a hex digit and would otherwise become part of the
        // \x1f escape. Control characters go, while tab and newline stay.
        QCOMPARE(ExcelService::cellText("a\x01\x1f"
                                        "b\tc\n"),
                 QString("ab\tc\n"));
        const QString longText(40000, QChar('x'));
        // Excel holds at most 32767 characters in a cell, counted in UTF-16 units as QString does.
        QCOMPARE(ExcelService::cellText(longText).size(), 32767);
        // The emoji takes two units, so the text has 32768. Cutting at 32767 would leave half of
        // the pair, so the whole emoji goes and 32766 remain.
        QString pair = QString(32766, QChar('y')) + QString::fromUtf8("😀");
        QCOMPARE(ExcelService::cellText(pair).size(), 32766); // never half a character
    }

    // Has an independent program open the workbook, so that the export is not judged by the test's
    // own reader alone. Without LibreOffice the test is skipped.
    void opensInLibreOffice() {
        const QString office = QStandardPaths::findExecutable("libreoffice");
        if (office.isEmpty())
            QSKIP("libreoffice is not installed");
        TempStore s;
        makeSmallBook(s.db);
        const XlsxSheet sheet = cashflow(s.db, 2024, "2024-01-01", "2024-12-31");
        // More than the title and blank row must be there, otherwise the total searched for in the
        // CSV could not appear.
        QVERIFY(sheet.rows.size() > 2);
        QTemporaryDir conv;
        QProcess p;
        // Converts the cf.xlsx that cashflow() has just written; the result takes the same base
        // name, hence cf.csv.
        p.start(office, {"--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir",
                         conv.path(), out.filePath("cf.xlsx")});
        QVERIFY(p.waitForFinished(120000));
        QFile csv(conv.filePath("cf.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(csv.readAll()).contains("ລວມບັນຊີ"));
    }

    void report() {
        Prompt p;
        p.answer = out.filePath("r.xlsx");
        // The numbers are opening, income and expense. The closing balance is not passed in but
        // calculated by the export: 100 + 50 - 30 = 120 for the first line, and -5 for the last,
        // which has no movements.
        const QList<ReportLine> lines = {{"Alpha", "ເງິນສົດ", "LAK", 100, 50, 30},
                                         {"Alpha", "Cash", "USD", 0, 1, 0},
                                         {"Beta", "Bank", "LAK", -5, 0, 0}};
        const auto path = ExcelService::exportReport(p.fn(), lines, 2024, "2024-03-01", "2024-03-31");
        QVERIFY(path);
        const XlsxSheet sh = readFirstSheet(*path);
        QCOMPARE(sh.name, QString("ລາຍງານ"));
        checkFormats(sh);
        QCOMPARE(sh.at(1, 0), QString("ລາຍງານ  ປີ 2024  2024-03-01 ~ 2024-03-31"));
        QCOMPARE(rowTexts(sh, 2),
                 QStringList({"ບໍລິສັດ", "ບັນຊີ", "ສະກຸນເງິນ", "ຍອດຕົ້ນງວດ", "ລາຍຮັບ", "ລາຍຈ່າຍ", "ຍອດທ້າຍງວດ"}));
        QCOMPARE(rowTexts(sh, 3), QStringList({"Alpha", "ເງິນສົດ", "LAK", "100", "50", "30", "120"}));
        QCOMPARE(rowTexts(sh, 4).at(2), QString("USD"));
        QCOMPARE(rowTexts(sh, 5), QStringList({"Beta", "Bank", "LAK", "-5", "0", "0", "-5"}));
        QCOMPARE(sh.rows.size(), 5);
        p.answer = out.filePath("empty.xlsx");
        // Without lines the title and the headings remain, which makes two rows.
        QCOMPARE(readFirstSheet(*ExcelService::exportReport(p.fn(), {}, 2024, "a", "b")).rows.size(), 2);
    }
};

// Runs without a GUI, so no display is needed. The moc output has to be included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExcel)
#include "test_excel.moc"
