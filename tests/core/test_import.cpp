// Bringing a cash book in from a file: the program's own workbook, CSV and other workbooks, and
// files that must be refused without touching the books.
#include "db.h"
#include "excel_service.h"
#include "fixtures.h"
#include "format.h"
#include "importer.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <zip.h>

namespace {

// Creates or empties the file and returns its path. The QFile is closed by its destructor on
// return, which flushes the bytes, so the caller can open the path at once. A file that can't be
// opened stops the whole run through qFatal, since a test without its input would prove nothing.
QString write(const QString &folder, const QString &name, const QByteArray &bytes) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// A workbook made of the given parts, packed as they are (stored or deflated).
QString writeZip(const QString &folder, const QString &name,
                 const QList<std::pair<QString, QByteArray>> &parts) {
    const QString path = folder + QLatin1Char('/') + name;
    // Clears away a file of the same name, so the archive starts with the given parts alone.
    QFile::remove(path);
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // libzip doesn't copy a buffer source: with the last argument 0 it borrows the memory and
    // reads it in zip_close. This list therefore holds a reference to the bytes of each part until
    // after the close. Growing the list moves the QByteArray handles but not the data they point
    // to, so pointers handed out earlier stay valid.
    QList<QByteArray> keep;
    for (const auto &[part, bytes] : parts) {
        keep << bytes;
        zip_source_t *src =
            zip_source_buffer(z, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        // The parts take their names from the list as they are, with slashes, because the
        // relationships inside a workbook find them by these paths.
        const zip_int64_t at = zip_file_add(z, part.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        // Deflate at the highest level. It matters for the oversized sheet in badFilesAreRefused,
        // whose 64 MiB of one repeated character shrink to a small file on disk.
        zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_DEFLATE, 9);
    }
    // The packing happens here, not in zip_file_add, so this is where a bad source or an
    // unwritable folder shows up.
    if (zip_close(z) != 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The entry point of the package: it leads a reader to xl/workbook.xml, the path under which the
// helpers below store the workbook part.
const QByteArray kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
// Ties ids to parts. rId1 has to equal the r:id of the sheet in kWorkbook, and the targets are
// relative to xl/, so "worksheets/sheet1.xml" means xl/worksheets/sheet1.xml. Rename a part and
// this must change with it.
const QByteArray kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
// Declares one sheet in the default date system, counted from 1900. A test that needs the 1904
// system puts its setting in before the "<sheets>" tag, so that text has to stay in this form.
const QByteArray kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";

// A one-sheet workbook as another spreadsheet program writes it: shared strings, number cells.
QString writeSheet(
    const QString &folder, const QString &name, const QByteArray &sheetData,
    const QByteArray &shared = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>",
    const QByteArray &workbook = kWorkbook) {
    // sheetData is raw XML, the row elements alone; the sheet around them is added here. Nothing
    // is checked or escaped, which lets a caller pass broken XML or odd row numbers on purpose.
    // Sheets with inline strings or plain numbers can leave the shared string table at its empty
    // default.
    return writeZip(folder, name,
                    {{"_rels/.rels", kRootRels},
                     {"xl/workbook.xml", workbook},
                     {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                     {"xl/sharedStrings.xml", shared},
                     {"xl/worksheets/sheet1.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                          sheetData + "</sheetData></worksheet>"}});
}

// The encoder writes no byte order mark unless told to, so the mark FF FE is put in front by hand.
// Without it the file would not be the "UTF-16 with BOM" that its test row promises.
QByteArray utf16le(const QString &s) {
    QStringEncoder enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc(s));
}

// One line per row, to compare with a literal. The five values go in through a single arg call, so
// a percent sign in a description isn't taken for a placeholder. Amounts are formatted without
// trailing zeros: 1234.50 becomes "1,234.5" and an empty side "0".
QString rowText(const ImportRow &r) {
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(r.date, r.voucher, r.description, fmtMoneyFull(r.income), fmtMoneyFull(r.expense));
}

// Keeps the order of the plan and includes rows marked as duplicates, so a comparison also fails
// on a row too many or out of order.
QStringList rowTexts(const ImportPlan &p) {
    QStringList out;
    for (const ImportRow &r : p.rows)
        out << rowText(r);
    return out;
}

// Gives "line: reason". The expected messages of badFilesAreRefused rely on this form: "2: ..."
// there checks the line number together with the reason.
QStringList problemTexts(const ImportPlan &p) {
    QStringList out;
    for (const ImportProblem &x : p.problems)
        out << QStringLiteral("%1: %2").arg(x.line).arg(x.reason);
    return out;
}

// Everything an account holds in a year, as text, keyed by company and account names.
QStringList bookText(AppDb &db, int year) {
    // Ids are left out on purpose, because the same book gets other ids in another database. Two
    // accounts with equal names give equal headings, but both keep their lines in the list, and
    // their opening and closing balances show if one took over the other's movement.
    QStringList out;
    for (const Company &c : db.companies(false))
        for (const Account &a : db.accountsOf(c.id)) {
            const QString head =
                QStringLiteral("%1 (%2) / %3 %4 %5").arg(c.name, c.code, a.currency, a.category, a.name);
            out << head + QStringLiteral(" opening ") +
                       fmtMoneyFull(db.openingOf(a.id, year).openingBalance) + QStringLiteral(" closing ") +
                       fmtMoneyFull(db.closingBalance(a.id, year));
            for (const Txn &t : db.txns(a.id, year))
                out << head + QStringLiteral(" | ") + t.txnDate + u'|' + t.voucherNo + u'|' + t.description +
                           u'|' + fmtAmountExact(t.income) + u'|' + fmtAmountExact(t.expense);
        }
    // Sorted so that two books compare equal whatever the order in which their companies, accounts
    // and movements were created.
    out.sort();
    return out;
}

// What a user would get by accepting the guessed settings and choosing an account. It can throw
// ImportError, since sniff already reads the file; callers that expect a refusal must call it
// inside their try block.
ImportOptions optionsFor(const QString &path, qint64 account) {
    ImportOptions o = importer::sniff(path).guess;
    o.accountId = account;
    return o;
}

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot named like a test plus
// "_data" fills the table its test is run over, once per row. Tests that need a book open their
// own TempStore, so they don't depend on each other. The one piece of shared state changed here is
// ExcelService::sheetRowLimit, which ownWorkbookRoundTrip sets and puts back.
class TestImport : public QObject {
    Q_OBJECT
private slots:
    void readsDatesAndAmounts();
    void ownWorkbookRoundTrip_data();
    void ownWorkbookRoundTrip();
    void readsTablesFromOtherPrograms_data();
    void readsTablesFromOtherPrograms();
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void storesAllOrNothingWithJournalVouchers();
    void importedTextIsFoundBeforeAndAfterItsIndexing();
    void proposalsContinueTheSeries_data();
    void proposalsContinueTheSeries();
    void duplicatesAreMatchedOneForOne();
    void aPeriodWorkbookCarriesNoOpening();
    void aStatementWithAPreambleAndItsBalances();
};

// Works on the two cell readers alone, without a database. Dates are checked for value and
// recognised form, amounts for value and currency.
void TestImport::readsDatesAndAmounts() {
    using importer::DateForm;
    // The form is expected even where there is no date: "31/02/2024" is recognised as
    // day/month/year with slashes, although that day doesn't exist. The flag `number` says that
    // the text comes from a number cell, as the serials do.
    struct DateCase {
        const char *text;
        bool number;
        const char *expected; // "" = not a date
        DateForm form;
    };
    // Serials count days with 1 as 1 January 1900, and the count includes a 29 February 1900 as
    // day 60. So 59 is 28 February, 61 is 1 March, and 45356 is 5 March 2024. The fraction in
    // 45356.75 is the time of day, 18:00, and drops out.
    const DateCase dates[] = {
        {"2024-03-05", false, "2024-03-05", DateForm::Iso},
        {"2024-3-5 14:30:00", false, "2024-03-05", DateForm::Iso},
        {"05/03/2024", false, "2024-03-05", DateForm::SlashDmy},
        {"5-3-2024", false, "2024-03-05", DateForm::DashDmy},
        {"45356", true, "2024-03-05", DateForm::Serial},
        {"45356.75", true, "2024-03-05", DateForm::Serial},
        {"59", true, "1900-02-28", DateForm::Serial},
        {"61", true, "1900-03-01", DateForm::Serial},
        {"60", true, "", DateForm::Serial}, // the 29 February 1900 that never was
        {"31/02/2024", false, "", DateForm::SlashDmy},
        {"03/15/2024", false, "", DateForm::SlashDmy}, // month first is not read as a date
        {"2024/03/05", false, "", DateForm::None},
        {"ມື້ນີ້", false, "", DateForm::None},
    };
    for (const DateCase &c : dates) {
        // A missing date is compared as a null string. QString treats null and empty as equal, so
        // it matches the "" in the table and one comparison serves both outcomes.
        const auto [date, form] = importer::readDate(QString::fromUtf8(c.text), c.number);
        QCOMPARE(date ? fmtDate(*date) : QString(), QString::fromUtf8(c.expected));
        QCOMPARE(int(form), int(c.form));
    }
    struct AmountCase {
        const char *text;
        NumberStyle style;
        std::optional<double> expected;
        const char *currency;
    };
    // The style decides what a comma or point means: "1.234,50" is 1234.5 with comma decimals and
    // refused with point decimals, not read as some other amount. An empty cell is 0 and not an
    // error, because statements leave one side blank. A sign may be a minus on either end or a
    // pair of brackets, and a currency may be a code in either case or the kip sign.
    const AmountCase amounts[] = {
        {"1,234.50", NumberStyle::PointDecimal, 1234.5, ""},
        {"1234.5", NumberStyle::PointDecimal, 1234.5, ""},
        {"1.234,50", NumberStyle::CommaDecimal, 1234.5, ""},
        {"1 234,50", NumberStyle::CommaDecimal, 1234.5, ""},
        {"LAK 2,500,000", NumberStyle::PointDecimal, 2500000, "LAK"},
        {"2,500,000 ₭", NumberStyle::PointDecimal, 2500000, "LAK"},
        {"usd 12.05", NumberStyle::PointDecimal, 12.05, "USD"},
        {"(1,000.00)", NumberStyle::PointDecimal, -1000, ""},
        {"-0.10", NumberStyle::PointDecimal, -0.1, ""},
        {"500-", NumberStyle::PointDecimal, -500, ""},
        {"", NumberStyle::PointDecimal, 0.0, ""},
        {"1,5", NumberStyle::PointDecimal, std::nullopt, ""}, // not fifteen
        {"1.234,50", NumberStyle::PointDecimal, std::nullopt, ""},
        {"12.345", NumberStyle::PointDecimal, std::nullopt, ""}, // more than cents
        {"1e5", NumberStyle::PointDecimal, std::nullopt, ""},
        {"abc", NumberStyle::PointDecimal, std::nullopt, ""},
        {"1000000000000000", NumberStyle::PointDecimal, std::nullopt, ""},
    };
    for (const AmountCase &c : amounts) {
        // Fresh for each case, so a currency found in one text can't pass for that of the next. It
        // is compared for refused texts too, which must leave it empty.
        QString currency;
        const std::optional<double> v = importer::readAmount(QString::fromUtf8(c.text), c.style, &currency);
        // Checked before the values, because a QVERIFY2 that fails returns from the test; below
        // it, a value in v means there is one in the expectation as well.
        QVERIFY2(v.has_value() == c.expected.has_value(), c.text);
        if (v)
            QCOMPARE(*v, *c.expected);
        QCOMPARE(currency, QString::fromUtf8(c.currency));
    }
}

// The same book is exported twice: once with the limit in force, and once with sheets so short
// that accounts are spread over several of them.
void TestImport::ownWorkbookRoundTrip_data() {
    QTest::addColumn<unsigned>("rowLimit");
    // The cast gives the value exactly the type of the column, as Qt Test requires of data fed to
    // a row.
    QTest::newRow("one sheet") << unsigned(ExcelService::sheetRowLimit);
    QTest::newRow("rows go on in next sheets") << 9u; // accounts cut and carried over sheets
}

// Builds a book full of awkward cases, exports it, reads the file into a second, separate store
// and compares the two as text. Then it imports the file once more to show that a repeat adds
// nothing.
void TestImport::ownWorkbookRoundTrip() {
    QFETCH(unsigned, rowLimit);
    TempStore from;
    const SmallBook b = makeSmallBook(from.db);
    // A dollar opening with cents, and below it a movement of 0.1: amounts that have no exact
    // binary form and must still come back the same.
    from.db.setOpening(b.usdCash, 2024, 12.34, QString());
    // Comma, double quotes and a line break in one description, on a leap day.
    Txn t = txn(b.usdCash, 2024, "2024-02-29", 0.1, 0, QStringLiteral("ຄ່າ, \"ພິເສດ\"\nແຖວສອງ"));
    t.voucherNo = QStringLiteral("AB-0099");
    from.db.addTxn(t);
    // Seven movements from 10 to 16 June, in turn a large income with cents and an expense of
    // 0.01. The one with i = 3 has no voucher, so an empty voucher must come back empty and not be
    // filled in.
    for (int i = 0; i < 7; ++i) {
        Txn m = txn(b.lakBank, 2024, QStringLiteral("2024-06-%1").arg(10 + i), i % 2 ? 0 : 1234567.89,
                    i % 2 ? 0.01 : 0, QStringLiteral("ລາຍການ %1").arg(i));
        m.voucherNo = i == 3 ? QString() : QStringLiteral("AB-%1").arg(100 + i);
        from.db.addTxn(m);
    }
    // This company has no code to be recognised by, so its name has to be enough. Its account
    // below has brackets in its own name, next to those that may enclose a code.
    const qint64 second = from.db.addCompany(QStringLiteral("ບໍລິສັດ ທີ່ບໍ່ມີລະຫັດ"), QString());
    const qint64 wallet = from.db.addAccount(second, QStringLiteral("THB"), QStringLiteral("other"),
                                             QStringLiteral("ກະເປົາ (ມືຖື)"));
    // A negative opening: -50 plus the 100 received closes the year at 50.
    from.db.setOpening(wallet, 2024, -50, QString());
    from.db.addTxn(txn(wallet, 2024, "2024-12-31", 100, 0, QStringLiteral("ຮັບ")));
    // Lies outside the exported period. The comparisons below read 2024, so it has no part in
    // them.
    from.db.addTxn(txn(from.db.accountsOf(second)[0].id, 2025, "2025-01-02", 1, 0, QStringLiteral("ປີໜ້າ")));
    // A second account alike the starter one (the add-account dialog proposes its name), each with
    // its own opening and a movement equal to the other's.
    const Account starter = from.db.accountsOf(second)[0];
    // Same currency, category and name as the starter account, so the names in the workbook can't
    // tell the two apart.
    const qint64 twin = from.db.addAccount(second, starter.currency, starter.category, starter.name);
    // With 25 paid out of each, the closings are 275 and 675. Had the import merged the two, or
    // put both payments into one account, these figures in bookText would differ.
    from.db.setOpening(starter.id, 2024, 300, QString());
    from.db.setOpening(twin, 2024, 700, QString());
    for (qint64 a : {starter.id, twin})
        from.db.addTxn(txn(a, 2024, "2024-05-05", 0, 25, QStringLiteral("ຄືກັນ")));
    // A company without a code whose name ends in brackets.
    const qint64 branch = from.db.addCompany(QStringLiteral("ຮ້ານ (ສາຂາ 2)"), QString());
    from.db.addTxn(txn(from.db.accountsOf(branch)[0].id, 2024, "2024-07-07", 9, 0, QStringLiteral("ສາຂາ")));

    // The limit is a static shared by the whole process. It is put back right after the export and
    // before the first QVERIFY, because a failing QVERIFY returns at once and would leave the
    // short sheets in force for later tests.
    const unsigned saved = ExcelService::sheetRowLimit;
    ExcelService::sheetRowLimit = rowLimit;
    const QString path = from.dir.filePath(QStringLiteral("book.xlsx"));
    // The callback chooses where the workbook goes; here it answers with the same path whatever it
    // is asked.
    const auto written = ExcelService::exportWorkbook(
        from.db, [&](const QString &, const QString &, const QString &) { return std::optional(path); }, 2024,
        QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    ExcelService::sheetRowLimit = saved;
    QVERIFY(written);

    TempStore to;
    const ImportSniff sniffed = importer::sniff(path);
    QVERIFY(sniffed.guess.ownWorkbook);
    // The guess is used without an account id, unlike with a CSV file: the program's own workbook
    // names the companies and accounts that its rows belong to.
    ImportPlan plan = importer::plan(to.db, sniffed.guess);
    QVERIFY2(plan.problems.isEmpty(), qPrintable(problemTexts(plan).join(u'\n')));
    QVERIFY(plan.ownWorkbook);
    QCOMPARE(plan.duplicates, 0);
    // importPlan gives the number of rows stored, or nothing if it didn't go through. The -1 turns
    // "nothing" into a value that no row count can equal.
    QCOMPARE(to.db.importPlan(plan, true).value_or(-1), qint64(plan.rows.size()));
    QCOMPARE(bookText(to.db, 2024), bookText(from.db, 2024));
    // The company of the small book and the two added above.
    QCOMPARE(to.db.companies(false).size(), 3);
    // The twin accounts would still show as one too few here if they had been merged, and a sheet
    // carried over as one too many if it had been taken for a new account.
    QCOMPARE(to.db.allAccounts().size(), from.db.allAccounts().size());

    // The same file again: every row is already there.
    ImportPlan again = importer::plan(to.db, sniffed.guess);
    // A repeat is recognised in full, including the equal movements of the twin accounts.
    QCOMPARE(again.duplicates, int(again.rows.size()));
    // Zero rows stored, not an empty result: an import in which each row is skipped still
    // succeeds.
    QCOMPARE(to.db.importPlan(again, true).value_or(-1), qint64(0));
    QCOMPARE(bookText(to.db, 2024), bookText(from.db, 2024));
}

// Different writings of the same small table, with the rows they must give. The files are passed
// as bytes, and the name brings the extension.
void TestImport::readsTablesFromOtherPrograms_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rows");

    // The second row has no voucher in the files. AB-0003 is what proposeVouchers gives it, as the
    // small book already holds two movements of company AB.
    const QStringList two = {
        QStringLiteral("2024-01-05|V-1|ຂາຍ, ເຄື່ອງ \"A\"|1,234.5|0"),
        QStringLiteral("2024-01-06|AB-0003|ຈ່າຍ|0|20")}; // V-1 is not of the series: no gap
    // The literal is split after the byte order mark for a reason: a hex escape runs on over any
    // hex digits, and "Da" of "Date" would be swallowed by it. In the data, doubled quotes stand
    // for one quote, and the quoted "1,234.50" keeps its comma from ending the field.
    QTest::newRow("UTF-8 with BOM, quoted comma and quotes")
        << "a.csv"
        << QByteArray("\xEF\xBB\xBF"
                      "Date,Voucher,Description,Income,Expense\r\n"
                      "2024-01-05,V-1,\"ຂາຍ, ເຄື່ອງ \"\"A\"\"\",\"1,234.50\",\r\n"
                      "2024-01-06,,ຈ່າຍ,,20\r\n")
        << two;
    // 05/01/2024 has to come out as 5 January, day first.
    QTest::newRow("UTF-16 with BOM, tabs, Lao headings")
        << "b.tsv"
        << utf16le(QStringLiteral("ວັນທີ\tໃບບິນເລກທີ\tລາຍລະອຽດ\tລາຍຮັບ\tລາຍຈ່າຍ\n"
                                  "05/01/2024\tV-1\tຂາຍ, ເຄື່ອງ \"A\"\t1234.5\t\n"
                                  "06/01/2024\t\tຈ່າຍ\t\t20.00\n"))
        << two;
    // One signed column feeds both sides: 1.234,50 becomes income and -20,00 an expense of 20. The
    // note is joined to the description with " · ", and where it is empty no separator is left
    // behind. The quotes around A stand inside an unquoted field and are kept as text.
    QTest::newRow("semicolons, comma decimals, one signed amount, note")
        << "c.csv"
        << QByteArray("Date;Ref;Description;Amount;Note\n"
                      "05-01-2024;V-1;ຂາຍ;LAK 1.234,50;ເຄື່ອງ \"A\"\n"
                      "06-01-2024;;ຈ່າຍ;-20,00;\n")
        << QStringList{QStringLiteral("2024-01-05|V-1|ຂາຍ · ເຄື່ອງ \"A\"|1,234.5|0"), two[1]};
    {
        // A workbook another program saved: shared strings (one in two runs), a date serial, number
        // cells, a formula with its cached value, an empty cell skipped by reference.
        QTemporaryDir tmp;
        // The references place the cells: row 2 has no E, row 4 has no B or D, and row 3 is
        // missing, yet the amounts must land under their headings. Serial 45296 is 5 January 2024.
        // The phonetic text "x" in the last shared string is not part of the cell's text and must
        // not turn up in the description.
        const QString book = writeSheet(
            tmp.path(), "other.xlsx",
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" "
            "t=\"s\"><v>2</v></c>"
            "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"s\"><v>4</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>45296</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>V-1</t></is></c>"
            "<c r=\"C2\" t=\"s\"><v>5</v></c><c r=\"D2\"><f>1000+234.5</f><v>1234.5</v></c></row>"
            "<row r=\"4\"><c r=\"A4\"><v>45297</v></c><c r=\"C4\" t=\"str\"><f>\"ຈ່າຍ\"</f><v>ຈ່າຍ</v></c>"
            "<c r=\"E4\"><v>20</v></c></row>",
            "<sst "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>ວັນທີ</t></"
            "si><si><t>ເລກທີ</t></si>"
            "<si><t>ລາຍລະອຽດ</t></si><si><t>ລາຍຮັບ</t></si><si><t>ລາຍຈ່າຍ</t></si>"
            "<si><r><t>ຂາຍ, ເຄື່ອງ </t></r><r><t>\"A\"</t></r><rPh><t>x</t></rPh></si></sst>");
        // The bytes are read into the test row now, because the temporary folder goes away at the
        // end of this block, before the test itself runs.
        QFile f(book);
        f.open(QIODevice::ReadOnly);
        QTest::newRow("a workbook of another program") << "other.xlsx" << f.readAll() << two;
    }
    {
        // The same two rows from a workbook that counts dates from 1904 (older Mac spreadsheets).
        QTemporaryDir tmp;
        QByteArray workbook = kWorkbook;
        // The 1904 system starts 1462 days later than the 1900 one, so the same day has a smaller
        // serial: 43834 + 1462 = 45296, which is 5 January 2024. Read without this setting, the
        // rows would be four years too early.
        workbook.replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
        const QString book = writeSheet(
            tmp.path(), "mac.xlsx",
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Date</t></is></c><c r=\"B1\" "
            "t=\"inlineStr\"><is><t>Voucher</t></is></c>"
            "<c r=\"C1\" t=\"inlineStr\"><is><t>Description</t></is></c><c r=\"D1\" "
            "t=\"inlineStr\"><is><t>Income</t></is></c>"
            "<c r=\"E1\" t=\"inlineStr\"><is><t>Expense</t></is></c></row>"
            "<row r=\"2\"><c r=\"A2\"><v>43834</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>V-1</t></is></c>"
            "<c r=\"C2\" t=\"inlineStr\"><is><t>ຂາຍ, ເຄື່ອງ \"A\"</t></is></c><c "
            "r=\"D2\"><v>1234.5</v></c></row>"
            "<row r=\"3\"><c r=\"A3\"><v>43835</v></c><c r=\"C3\" t=\"inlineStr\"><is><t>ຈ່າຍ</t></is></c>"
            "<c r=\"E3\"><v>20</v></c></row>",
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>", workbook);
        QFile f(book);
        f.open(QIODevice::ReadOnly);
        QTest::newRow("a workbook in the 1904 date system") << "mac.xlsx" << f.readAll() << two;
    }
    // One record that runs over two lines of the file. The break belongs to the description and
    // must not start a new row.
    QTest::newRow("quoted line break, no heading row")
        << "d.csv" << QByteArray("2024-01-05,V-1,\"ສອງ\nແຖວ\",100,\n")
        << QStringList{"2024-01-05|V-1|ສອງ\nແຖວ|100|0"};
}

// Goes the way a user does, from guess to plan to proposed vouchers, but stops before storing. The
// text of the rows is compared after the proposals, as the expected rows contain a proposed
// number.
void TestImport::readsTablesFromOtherPrograms() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    TempStore s;
    const SmallBook b = makeSmallBook(s.db);
    const QString path = write(s.dir.path(), name, bytes);
    ImportOptions o = optionsFor(path, b.lakCash);
    // A negative index means that no column was found for the field. The date column is left as it
    // was guessed.
    if (o.columns.description < 0) { // no heading row: the columns are chosen by hand
        o.columns.voucher = 1;
        o.columns.description = 2;
        o.columns.income = 3;
        o.columns.expense = 4;
    }
    ImportPlan plan = importer::plan(s.db, o);
    importer::proposeVouchers(s.db, plan, true);
    QVERIFY2(plan.problems.isEmpty(), qPrintable(problemTexts(plan).join(u'\n')));
    QCOMPARE(rowTexts(plan), rows);
}

// Three of the texts in the sheetXml column, "bomb", "nosheet" and "dtd", are keywords for
// workbooks that the test builds itself. Other texts are rows for writeSheet, and an empty one
// means that the bytes are written as they are. A null delimiter leaves the guessed one in place.
void TestImport::badFilesAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sheetXml"); // a workbook with this sheet data instead of bytes
    QTest::addColumn<QChar>("delimiter");
    QTest::addColumn<QString>("message"); // part of the refusal, or of the listed problems

    const QByteArray head = "Date,Description,Income,Expense\n";
    QTest::newRow("empty") << "e.csv" << QByteArray() << QString() << QChar() << "ຫວ່າງເປົ່າ";
    QTest::newRow("heading only") << "h.csv" << head << QString() << QChar() << "ພຽງແຖວຫົວຂໍ້";
    // The file has semicolons, but the comma is forced on it, as if the user had chosen wrongly.
    // The refusal has to name the delimiter in use.
    QTest::newRow("wrong delimiter") << "w.csv" << QByteArray("Date;Description;Income\n2024-01-01;x;5\n")
                                     << QString() << QChar(u',') << "ຕົວແບ່ງຖັນ “,”";
    // Two rows are written one way and the third the other. The odd one out is reported, with its
    // line: heading 1, then 2 and 3, so 4.
    QTest::newRow("mixed date forms")
        << "m.csv" << head + "2024-01-01,a,5,\n2024-01-02,b,5,\n03/01/2024,c,5,\n"
        << QString() << QChar() << "4: ວັນທີຂຽນແບບ DD/MM/YYYY, ແຕ່ແຖວສ່ວນຫຼາຍຂຽນແບບ YYYY-MM-DD";
    QTest::newRow("income and expense in one row") << "b.csv" << head + "2024-01-01,a,5,6\n"
                                                   << QString() << QChar() << "2: ມີທັງລາຍຮັບ ແລະ ລາຍຈ່າຍ";
    // One character more than the 32,767 that an Excel cell can hold.
    QTest::newRow("a cell of 32,768 characters")
        << "l.csv" << head + "2024-01-01," + QByteArray(32768, 'x') + ",5,\n"
        << QString() << QChar() << "32,767";
    QTest::newRow("an unclosed quote") << "q.csv" << head + "2024-01-01,\"a,5,\n"
                                       << QString() << QChar() << "ບໍ່ໄດ້ປິດ";
    // The bytes of the description are not valid UTF-8, and the message has to name the code page.
    QTest::newRow("a legacy Thai code page") << "t.csv" << head + "2024-01-01,\xA1\xD2\xC3\xA2\xD2\xC2,5,\n"
                                             << QString() << QChar() << "Windows-874";
    // The length is given because the data ends in zero bytes, which a plain C string would lose.
    QTest::newRow("an old Excel file") << "o.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10)
                                       << QString() << QChar() << "Excel ແບບເກົ່າ (.xls)";
    // The first two bytes are also the UTF-16 mark that utf16le writes. The two zero bytes after
    // them make the difference, so the longer mark has to be looked for first. The length is
    // explicit because of the zeros.
    QTest::newRow("UTF-32") << "u.csv" << QByteArray("\xFF\xFE\0\0D\0\0\0", 8) << QString() << QChar()
                            << "UTF-32";
    // The file goes to the kip cash account, so an amount marked USD is a problem of that row and
    // not converted.
    QTest::newRow("a currency the account does not keep") << "c.csv" << head + "2024-01-01,a,USD 5,\n"
                                                          << QString() << QChar() << "2: ຈຳນວນເງິນເປັນ USD";
    QTest::newRow("zip bomb") << "z.xlsx" << QByteArray() << QStringLiteral("bomb") << QChar() << "ໃຫຍ່ເກີນ";
    QTest::newRow("workbook without a sheet")
        << "n.xlsx" << QByteArray() << QStringLiteral("nosheet") << QChar() << "ບໍ່ມີແຜ່ນງານ";
    QTest::newRow("not a zip") << "x.xlsx" << QByteArray("not a workbook") << QString() << QChar()
                               << "ບໍ່ແມ່ນໄຟລ໌ zip";
    QTest::newRow("a DTD in the sheet")
        << "d.xlsx" << QByteArray() << QStringLiteral("dtd") << QChar() << "DTD";
    // The v element is closed by the wrong tag. The message must name the part that can't be read.
    QTest::newRow("broken XML") << "k.xlsx" << QByteArray()
                                << QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>1</c></row>") << QChar()
                                << "sheet1.xml";
    // Row numbers must rise. With two rows both numbered 1, a line number in a message could mean
    // either of them.
    QTest::newRow("rows that all say r=1")
        << "r.xlsx" << QByteArray()
        << QStringLiteral("<row r=\"1\"><c r=\"A1\"><v>45356</v></c></row><row r=\"1\"><c "
                          "r=\"A1\"><v>45357</v></c></row>")
        << QChar() << "ເລກແຖວ 1 ມາຫຼັງແຖວ 1";
    QTest::newRow("row numbers going back")
        << "g.xlsx" << QByteArray()
        << QStringLiteral("<row r=\"5\"><c r=\"A5\"><v>45356</v></c></row><row r=\"2\"><c "
                          "r=\"A2\"><v>45357</v></c></row>")
        << QChar() << "ເລກແຖວ 2 ມາຫຼັງແຖວ 5";
    // C2 holds a formula and no cached value. The importer doesn't calculate, so it has to report
    // the cell; taking it as empty would turn the amount into 0 without a word.
    QTest::newRow("a formula without its value")
        << "f.xlsx" << QByteArray()
        << QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Date</t></is></c>"
                          "<c r=\"B1\" t=\"inlineStr\"><is><t>Description</t></is></c>"
                          "<c r=\"C1\" t=\"inlineStr\"><is><t>Income</t></is></c></row>"
                          "<row r=\"2\"><c r=\"A2\"><v>45356</v></c><c r=\"B2\" t=\"inlineStr\">"
                          "<is><t>a</t></is></c><c r=\"C2\"><f>B9*2</f></c></row>")
        << QChar() << "2: ຊ່ອງ C ເປັນສູດຄຳນວນ";
}

// Makes the file, runs it through sniff and plan, and checks both the reason given and that the
// database file has not changed by a byte. importPlan is not called: refusal comes before storing.
void TestImport::badFilesAreRefused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sheetXml);
    QFETCH(QChar, delimiter);
    QFETCH(QString, message);
    TempStore s;
    const SmallBook b = makeSmallBook(s.db);
    const QByteArray before = fileDigest(s.db.dbPath);
    QString path;
    if (sheetXml == QLatin1String("bomb")) {
        // 64 << 20 is 67,108,864 bytes. They are not even XML, so the expected message shows that
        // the size is judged before the content.
        QByteArray huge(64 << 20, '0');
        path = writeZip(s.dir.path(), name,
                        {{"_rels/.rels", kRootRels},
                         {"xl/workbook.xml", kWorkbook},
                         {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                         {"xl/worksheets/sheet1.xml", huge}});
    } else if (sheetXml == QLatin1String("nosheet")) {
        // A workbook part whose list of sheets is empty, which is why no relationships or sheet
        // part go with it.
        path = writeZip(
            s.dir.path(), name,
            {{"_rels/.rels", kRootRels}, {"xl/workbook.xml", "<workbook xmlns=\"x\"><sheets/></workbook>"}});
    } else if (sheetXml == QLatin1String("dtd")) {
        // The cell's text is an entity declared in the DTD. The expected message names the DTD
        // itself, so the sheet is refused for having one, whatever the entity would stand for.
        path = writeZip(s.dir.path(), name,
                        {{"_rels/.rels", kRootRels},
                         {"xl/workbook.xml", kWorkbook},
                         {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                         {"xl/worksheets/sheet1.xml",
                          "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&x;</t></is>"
                          "</c></row></sheetData></worksheet>"}});
    } else if (!sheetXml.isEmpty()) {
        path = writeSheet(s.dir.path(), name, sheetXml.toUtf8());
    } else {
        path = write(s.dir.path(), name, bytes);
    }
    QString said;
    // There are two ways to say no. A file that can't be used as a table throws ImportError, from
    // sniff or from plan, while faults of single rows are listed in the plan. Both end up in
    // `said`. If the file were accepted, `said` would be empty and the check below would fail.
    try {
        ImportOptions o = optionsFor(path, b.lakCash);
        if (!delimiter.isNull())
            o.delimiter = delimiter;
        const ImportPlan plan = importer::plan(s.db, o);
        said = problemTexts(plan).join(u'\n');
    } catch (const ImportError &e) {
        said = e.message();
    }
    QVERIFY2(said.contains(message), qPrintable(said));
    QCOMPARE(fileDigest(s.db.dbPath), before);
}

// Follows one plan from its making through a cancelled import to a stored one, and checks
// vouchers, history and search on the way. A second book, filled by hand, shows what the numbers
// should be.
void TestImport::storesAllOrNothingWithJournalVouchers() {
    TempStore s;
    const SmallBook b = makeSmallBook(s.db); // two movements of AB without vouchers
    const QString path = write(s.dir.path(), "v.csv",
                               "Date,Voucher,Description,Income,Expense\n"
                               "2024-01-10,,x,500,\n" // the book has it: a duplicate
                               "2024-02-01,,ໜຶ່ງ,10,\n"
                               "2024-02-02,AB-0004,ສອງ,,5\n"
                               "2024-02-03,,ສາມ,7,\n");
    ImportPlan plan = importer::plan(s.db, optionsFor(path, b.lakCash));
    QCOMPARE(plan.duplicates, 1);
    QVERIFY(plan.rows[0].duplicate);

    // What the journal would have proposed, entering the rows one by one in a copy of the book.
    TempStore copy;
    const SmallBook cb = makeSmallBook(copy.db);
    QStringList journal;
    // Starts at 1 because row 0 is the duplicate and won't be stored.
    for (int i = 1; i < plan.rows.size(); ++i) {
        Txn t = txn(cb.lakCash, 2024, plan.rows[i].date, plan.rows[i].income, plan.rows[i].expense,
                    plan.rows[i].description);
        // nextVoucherNo looks at what the book holds, so each movement has to be added before the
        // next number is asked for. The voucher AB-0004 from the file moves the series on, and the
        // row after it gets AB-0005.
        t.voucherNo =
            plan.rows[i].voucher.isEmpty() ? copy.db.nextVoucherNo(cb.company, "AB") : plan.rows[i].voucher;
        copy.db.addTxn(t);
        journal << t.voucherNo;
    }
    importer::proposeVouchers(s.db, plan, true);
    QCOMPARE((QStringList{plan.rows[1].voucher, plan.rows[2].voucher, plan.rows[3].voucher}), journal);
    // Fixed values as well, so the test can't pass with the journal and the import wrong in the
    // same way.
    QCOMPARE(journal, (QStringList{"AB-0003", "AB-0004", "AB-0005"}));

    // Cancelled half way: nothing is kept.
    const std::string before = bookSnapshot(s.db);
    // The callback answers no the first time and yes the second, so the import is already under
    // way when it is cancelled.
    int asked = 0;
    QVERIFY(!s.db.importPlan(plan, false, [&] { return ++asked > 1; }));
    QCOMPARE(bookSnapshot(s.db), before);
    // These two schema entries must be in place after a cancelled import as before it. If one were
    // lost, the snapshot of the book could still look right while later movements stopped reaching
    // the search.
    QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name='txn_search_ai'"), 1);
    QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name='txn_amounts_ai'"), 1);

    // Stored with the duplicate skipped: three rows, numbered on as the journal goes on.
    const qint64 historyBefore = s.db.raw().queryInt("SELECT COUNT(*) FROM change_history");
    QCOMPARE(s.db.importPlan(plan, true).value_or(-1), qint64(3));
    // The last number was AB-0005 in both books, so both have to go on from there.
    QCOMPARE(s.db.nextVoucherNo(b.company, "AB"), copy.db.nextVoucherNo(cb.company, "AB"));
    // The two movements of the small book and the three imported ones.
    QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 5);
    // One history row for the import, which each imported movement's history ends with.
    QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM change_history"), historyBefore + 1);
    // Descriptions tell the rows apart: "x" marks the movements that the book had before. Theirs
    // ends in a "movement" entry, while the imported ones share the single "import" entry, whose
    // count is 3.
    for (const Txn &t : s.db.txns(b.lakCash, 2024)) {
        const QList<HistoryEntry> h = s.db.history(t.id);
        QCOMPARE(h.last().item, QString(t.description == "x" ? "movement" : "import"));
        if (t.description != "x")
            QCOMPARE(h.last().after.value("count").toLongLong(), qint64(3));
    }

    // The rows wait for the text index (indexed between clicks) and are found meanwhile; later
    // movements are indexed at once.
    QVERIFY(s.db.tidyPending());
    auto found = [&](const QString &text) {
        SearchQuery q;
        q.text = text;
        return s.db.searchCount(q);
    };
    QCOMPARE(found("ສອງ"), qint64(1));
    QCOMPARE(found("AB-0005"), qint64(1));
    // Entered while the imported rows are still waiting, to show that a backlog doesn't hold up a
    // new movement.
    s.db.addTxn(txn(b.lakCash, 2024, "2024-03-01", 1, 0, "ພາຍຫຼັງ"));
    QCOMPARE(found("ພາຍຫຼັງ"), qint64(1));
    // tidyStep does a portion of the work and returns true while there may be more, so the empty
    // loop runs until the index is complete.
    while (s.db.tidyStep()) {
    }
    // A command of SQLite's FTS5, written as an insert into the column named after the table. With
    // rank 1 it also compares the index with the content table, and the statement fails if the two
    // differ. The searches alone would not notice an entry left over or doubled.
    s.db.raw().exec("INSERT INTO txn_search(txn_search, rank) VALUES('integrity-check', 1)");
    QCOMPARE(found("ສອງ"), qint64(1));
    QCOMPARE(found("AB-0005"), qint64(1));
    // Their amounts too (added after the rows), each row once per amount, later rows as well.
    QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM txn_amounts"),
             s.db.raw().queryInt("SELECT (SELECT COUNT(*) FROM transactions WHERE income<>0) + "
                                 "(SELECT COUNT(*) FROM transactions WHERE expense<>0)"));
    // One side of each row is 0, so the sum is its amount, searched for as text such as "10.00".
    // At least one hit is asked for and not exactly one, since other movements may have the same
    // amount.
    for (const ImportRow &r : plan.rows)
        if (!r.duplicate)
            QVERIFY(found(QString::number(r.income + r.expense, 'f', 2)) >= 1);
    QCOMPARE(s.db.raw().queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name='txn_amounts_ai'"), 1);
}

// Rows without a voucher continue the company's series from the journal's next number; rows with
// references of their own take no number of it, so no gap opens.
// An import's movements are indexed between clicks after it: until then, and while edits,
// deletions and new movements land among them, the search finds what a scan of the book finds.
void TestImport::importedTextIsFoundBeforeAndAfterItsIndexing() {
    TempStore s;
    AppDb &db = s.db;
    const SmallBook b = makeSmallBook(db);
    // Entered before any import and so already indexed. It contains two of the search words, which
    // makes the searches join indexed and waiting rows.
    db.addTxn(txn(b.lakCash, 2024, "2024-01-05", 1, 0, "Fuel ນ້ຳມັນ ກ່ອນ"));
    // Row i gets the voucher X-i, the amount i + 1, the given word followed by i, and a day that
    // runs from 1 to 28 and starts again, which is valid for any number of rows.
    auto csv = [&](const QString &name, int rows, const char *what) {
        QByteArray text = "Date,Voucher,Description,Income,Expense\n";
        for (int i = 0; i < rows; ++i)
            text += QStringLiteral("2024-02-%1,X-%2,%3 %2,%4,\n")
                        .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                        .arg(i)
                        .arg(QString::fromUtf8(what))
                        .arg(i + 1)
                        .toUtf8();
        return write(s.dir.path(), name, text);
    };
    auto importFile = [&](const QString &path) {
        ImportPlan plan = importer::plan(db, optionsFor(path, b.lakCash));
        // Duplicates are not skipped here. The second file repeats dates, vouchers and amounts of
        // the first, and its rows are to be stored whether they are marked or not.
        QVERIFY(db.importPlan(plan, false).has_value());
    };
    // Compares the ids found by the search with those found by reading through the account,
    // ignoring case. "X-24" must also find X-240 to X-249, and "ຄ່າໄຟ 3" also 30 to 39, so parts
    // of words count. "ທາງໄກ" finds nothing until a movement is edited to contain it.
    auto agrees = [&](const char *step) {
        for (const char *needle : {"ນ້ຳມັນ", "fuel", "ທາງໄກ", "X-24", "ຄ່າໄຟ 3"}) {
            QStringList found, expected;
            SearchQuery q;
            q.text = QString::fromUtf8(needle);
            // The limit is far above the roughly 300 movements here, so a difference can't come
            // from a list cut short.
            for (const SearchHit &h : db.search(q, 5000))
                found << QString::number(h.txn.id);
            for (const Txn &t : db.txns(b.lakCash, 2024))
                if (t.description.contains(q.text, Qt::CaseInsensitive) ||
                    t.voucherNo.contains(q.text, Qt::CaseInsensitive))
                    expected << QString::number(t.id);
            // The search and the account list may have different orders; what counts is that the
            // same movements are in both.
            found.sort();
            expected.sort();
            QVERIFY2(found == expected, (QByteArray(step) + ": " + needle).constData());
            QVERIFY2(db.searchCount(q) == expected.size(), step);
        }
    };
    importFile(csv("a.csv", 250, "FUEL ນ້ຳມັນ"));
    agrees("imported");
    // Its id is kept because it lies right after those of the first import, which is used below to
    // delete that import's last row.
    const qint64 typed = db.addTxn(txn(b.lakCash, 2024, "2024-03-01", 5, 0, "ນ້ຳມັນ ພາຍຫຼັງ"));
    importFile(csv("b.csv", 40, "ຄ່າໄຟ"));
    agrees("two imports and a movement between them");

    QList<Txn> rows = db.txns(b.lakCash, 2024);
    // By id, which is the order of entry. Positions 0 to 2 are then the movements from before the
    // import, and 10 and 20 fall among the rows of the first file.
    std::sort(rows.begin(), rows.end(), [](const Txn &x, const Txn &y) { return x.id < y.id; });
    Txn edited = rows[10];
    // The row loses its old text and gets a new one while still waiting. A search must find it by
    // the new words and no longer by "fuel".
    edited.description = "ຄ່າທາງໄກ";
    db.updateTxn(edited);
    db.deleteTxn(rows[20].id);
    db.deleteTxn(typed - 1); // the last of the first import
    db.deleteTxn(typed);
    // The newest movement goes just before another is entered. SQLite may give a freed highest id
    // to the next row unless the table forbids it, and the old text must not be found under the
    // new movement in that case.
    db.deleteTxn(rows.last().id);
    db.addTxn(txn(b.lakCash, 2024, "2024-03-02", 5, 0, "ນ້ຳມັນ ໃໝ່"));
    agrees("edited, deleted and entered among them");

    // Checks again after each portion, when part of the rows is indexed and the rest is not. The
    // count of 1000 keeps a step that never finishes from hanging the test; the tidyPending check
    // below would then fail.
    int steps = 0;
    while (db.tidyStep() && ++steps < 1000)
        agrees("part indexed");
    QVERIFY(!db.tidyPending());
    db.raw().exec("INSERT INTO txn_search(txn_search, rank) VALUES('integrity-check', 1)");
    agrees("indexed");
}

// The expected list has the proposed numbers alone, so it is shorter than the list of the file's
// vouchers.
void TestImport::proposalsContinueTheSeries_data() {
    QTest::addColumn<QStringList>("vouchers"); // of the file's rows, "" = none
    QTest::addColumn<QStringList>("proposed");
    QTest::newRow("two bank references, then one without")
        << QStringList{"REF-1", "REF-2", ""} << QStringList{"AB-0003"};
    QTest::newRow("one without on each side of a reference")
        << QStringList{"", "TRF 7781", ""} << QStringList{"AB-0003", "AB-0004"};
    // The file takes AB-0003 itself, so the proposal has to step over it and not give the number
    // out twice.
    QTest::newRow("the next number carried by the file")
        << QStringList{"AB-0003", ""} << QStringList{"AB-0004"};
}

void TestImport::proposalsContinueTheSeries() {
    QFETCH(QStringList, vouchers);
    QFETCH(QStringList, proposed);
    TempStore s;
    const SmallBook b = makeSmallBook(s.db); // company AB, two movements: the journal proposes AB-0003
    // The starting point on which the expected numbers of the table rest; if the fixture changes,
    // the test fails here and not in a confusing place below.
    QCOMPARE(s.db.nextVoucherNo(b.company, "AB"), QString("AB-0003"));
    QByteArray csv = "Date,Voucher,Description,Income,Expense\n";
    // Each row has its own day and amount, so none of them is taken for a duplicate of another
    // movement.
    for (int i = 0; i < vouchers.size(); ++i)
        csv +=
            QString("2024-04-%1,%2,row %3,%4,\n").arg(10 + i).arg(vouchers[i]).arg(i).arg(100 + i).toUtf8();
    ImportPlan plan = importer::plan(s.db, optionsFor(write(s.dir.path(), "p.csv", csv), b.lakCash));
    importer::proposeVouchers(s.db, plan, true);
    QStringList got;
    // voucherProposed separates the numbers that the importer filled in from those read out of the
    // file.
    for (const ImportRow &r : plan.rows)
        if (r.voucherProposed)
            got << r.voucher;
    QCOMPARE(got, proposed);
    QVERIFY(s.db.importPlan(plan, true));
    // The proposals are also put to the program's own check of the books: once stored, they must
    // not be reported as a gap in the numbering.
    for (const BookFinding &f : s.db.checkBooks(std::nullopt))
        QVERIFY2(f.kind != BookFinding::VoucherGap, qPrintable(f.detail));
}

// Each movement of the book marks at most one row of the file: two equal withdrawals on a
// statement, one of which the account holds, bring in the other.
void TestImport::duplicatesAreMatchedOneForOne() {
    TempStore s;
    const SmallBook b = makeSmallBook(s.db);
    // One withdrawal in the book against three equal ones in the file.
    s.db.addTxn(txn(b.lakCash, 2024, "2024-02-01", 0, 100, "ATM"));
    const QString path = write(s.dir.path(), "atm.csv",
                               "Date,Description,Income,Expense\n2024-02-01,ATM,,100\n2024-02-01,ATM,,100\n"
                               "2024-02-01,ATM,,100\n");
    ImportPlan plan = importer::plan(s.db, optionsFor(path, b.lakCash));
    QCOMPARE(plan.duplicates, 1);
    // The first of the equal rows takes the match, and the book's movement is then used up for the
    // other two.
    QCOMPARE((QList<bool>{plan.rows[0].duplicate, plan.rows[1].duplicate, plan.rows[2].duplicate}),
             (QList<bool>{true, false, false}));
    importer::proposeVouchers(s.db, plan, true);
    QCOMPARE(s.db.importPlan(plan, true).value_or(-1), qint64(2));
    // Two from the small book, the withdrawal entered above, and the two that were new.
    QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 5);
}

// The program's workbook of a period starting after 1 January: its first balance is the balance
// at that day, never stored as the year's opening, and the plan says so.
void TestImport::aPeriodWorkbookCarriesNoOpening() {
    TempStore s;
    const SmallBook b = makeSmallBook(s.db);
    // Before the exported period, so February's workbook begins with a balance of 100,000 and
    // doesn't list this movement.
    s.db.addTxn(txn(b.lakBank, 2024, "2024-01-10", 100000, 0, QStringLiteral("ມັງກອນ")));
    const qint64 feb = s.db.addTxn(txn(b.lakBank, 2024, "2024-02-05", 80000, 0, QStringLiteral("ກຸມພາ")));
    const QString path = s.dir.filePath(QStringLiteral("february.xlsx"));
    QVERIFY(ExcelService::exportWorkbook(
        s.db, [&](const QString &, const QString &, const QString &) { return std::optional(path); }, 2024,
        QStringLiteral("2024-02-01"), QStringLiteral("2024-02-29")));
    // Has to come after the export, so that the file still holds the movement that the book has
    // lost.
    s.db.deleteTxn(feb); // deleted by mistake; brought back from February's workbook
    const ImportSniff sniffed = importer::sniff(path);
    QVERIFY(sniffed.guess.ownWorkbook);
    ImportPlan plan = importer::plan(s.db, sniffed.guess);
    QCOMPARE(plan.periodStart, QDate(2024, 2, 1));
    // No target may bring an opening, including the accounts that had no movement in February.
    for (const ImportTarget &t : plan.targets)
        QVERIFY(!t.opening);
    QVERIFY(s.db.importPlan(plan, true));
    // Had the 100,000 been stored as the opening, January would count twice and the year would
    // close at 280,000. Right is 0 + 100,000 + 80,000.
    QCOMPARE(s.db.openingOf(b.lakBank, 2024).openingBalance, 0.0);
    QCOMPARE(s.db.closingBalance(b.lakBank, 2024), 180000.0);
    // An opening that the book already had must stay as it was, too.
    QCOMPARE(s.db.openingOf(b.lakCash, 2024).openingBalance, 1000.0);
}

// A bank's statement: lines about the account above the headings, and a balance column that the
// account's running balance must meet once the rows are in.
void TestImport::aStatementWithAPreambleAndItsBalances() {
    TempStore s;
    const SmallBook b = makeSmallBook(s.db);
    const QString path = write(s.dir.path(), "statement.csv",
                               "ທະນາຄານ ການຄ້າ ຕ່າງປະເທດ ລາວ,,,,\n"
                               "ບັນຊີ 010-12-00-1234567,,,,\n"
                               "\n"
                               "ຍອດຍົກມາ,,,,\"20,000,000.00\"\n"
                               "Date,Description,Debit,Credit,Balance\n"
                               "01/03/2024,ATM,\"100,000.00\",,\"19,900,000.00\"\n"
                               "02/03/2024,Salary,,\"3,155,734.50\",\"23,055,734.50\"\n"
                               "05/03/2024,Fee,\"1,000.00\",,\"23,054,734.50\"\n");
    const ImportSniff sniffed = importer::sniff(path);
    const ImportOptions &g = sniffed.guess;
    QVERIFY(g.headerRow);
    QCOMPARE(g.firstLine, qint64(5));
    QCOMPARE(g.columns.date, 0);
    QCOMPARE(g.columns.description, 1);
    // From the side of the account holder, a debit on the statement is money going out and a
    // credit is money coming in.
    QCOMPARE(g.columns.expense, 2);
    QCOMPARE(g.columns.income, 3);
    QCOMPARE(g.columns.balance, 4);
    // The same table when the user names its heading row.
    QCOMPARE(importer::sniff(path, QChar(), 5).guess.columns, g.columns);
    ImportOptions o = g;
    o.accountId = b.lakBank;
    ImportPlan plan = importer::plan(s.db, o);
    QVERIFY2(plan.problems.isEmpty(), qPrintable(problemTexts(plan).join(u'\n')));
    QCOMPARE(plan.rows.size(), 3);
    // Without the statement's opening the account parts from it at the first row, by 20,000,000.
    importer::BalanceCheck check = importer::compareBalances(s.db, plan, true);
    QCOMPARE(check.line, qint64(6));
    QCOMPARE(check.file - check.book, 20000000.0);
    s.db.setOpening(b.lakBank, 2024, 20000000, QString());
    check = importer::compareBalances(s.db, plan, true);
    QCOMPARE(check.line, qint64(0));
    QCOMPARE(check.compared, qint64(3));
    QVERIFY(s.db.importPlan(plan, true));
    // 20,000,000 - 100,000 + 3,155,734.50 - 1,000 = 23,054,734.50, the last balance on the
    // statement.
    QCOMPARE(s.db.closingBalance(b.lakBank, 2024), 23054734.5);
}

// Supplies a main with a QCoreApplication, so the test runs without a display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImport)
#include "test_import.moc"
