// Printed vouchers: what a voucher of a movement and of a transfer says, read back from its PDF with
// pdftotext (where poppler's tools are installed), the Lao font embedded, and a long description
// kept inside its box.
#include "fixtures.h"
#include "lao_words.h"
#include "ui_support.h"
#include "voucher_print.h"
#include "journal_print.h"
#include "format.h"
#include "report_print.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
QString run(const QString &tool, const QStringList &args) {
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
// Lao text as pdftotext gives it back: without the spaces layout puts between glyph runs.
QString squeezed(QString s) {
    s.remove(QLatin1Char(' '));
    return s;
}
// Without Lao's vowel and tone marks above and below: where two of them stack on one consonant
// ("ໜຶ່ງ"), the PDF engine maps the one glyph the font draws for them back to one character only.
QString unmarked(QString s) {
    s.removeIf([](QChar c) { return c.unicode() == 0x0EB1 || (c.unicode() >= 0x0EB4 && c.unicode() <= 0x0EBC) ||
                                    (c.unicode() >= 0x0EC8 && c.unicode() <= 0x0ECD); });
    return squeezed(s);
}
} // namespace

class TestVouchers : public QObject {
    Q_OBJECT
    FakePlatform platform;

private slots:
    void whatAVoucherSays() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        Txn t = txn(b.lakCash, 2024, "2024-01-12", 2500000, 0, "ຂາຍສິນຄ້າ ໃຫ້ລູກຄ້າ");
        t.voucherNo = "AB-0007";
        const qint64 id = s.db.addTxn(t);
        Transfer x;
        x.fromAccountId = b.usdCash;
        x.toAccountId = b.lakCash;
        x.txnDate = "2024-02-01";
        x.year = 2024;
        x.amountOut = 100.5;
        x.amountIn = 2150000;
        x.voucherNo = "AB-0008";
        x.description = "ແລກເງິນ";
        s.db.addTransfer(x);

        const std::optional<Voucher> receipt = s.db.voucherOf(id);
        QVERIFY(receipt);
        QCOMPARE(receipt->kind, Voucher::Receipt);
        QCOMPARE(receipt->amount, 2500000.0);
        QCOMPARE(receipt->companyCode, QString("AB"));
        const std::optional<Voucher> in = s.db.voucherOf(x.inTxnId), out = s.db.voucherOf(x.outTxnId);
        QVERIFY(in && out);
        QCOMPARE(in->kind, Voucher::TransferVoucher);
        QCOMPARE(in->currency, QString("USD")); // from the source, whichever leg asks
        QCOMPARE(in->otherCurrency, QString("LAK"));
        QCOMPARE(std::pair(in->amount, in->otherAmount), std::pair(100.5, 2150000.0));
        QCOMPARE(voucherprint::signatures(s.db, Voucher::Payment).value(2), QString("ຜູ້ຮັບເງິນ"));
        s.db.setConfig("voucher_signatures", "ຜູ້ຂໍ|{}|ຫົວໜ້າ");
        QCOMPARE(voucherprint::signatures(s.db, Voucher::Receipt), QStringList({"ຜູ້ຂໍ", "ຜູ້ຈ່າຍເງິນ", "ຫົວໜ້າ"}));

        QTemporaryDir dir;
        const QString pdf = dir.filePath("v.pdf");
        QCOMPARE(voucherprint::writePdf(s.db, pdf, {*receipt, *in}, false), QString());
        QVERIFY(QFileInfo(pdf).size() > 1000);
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        if (pdftotext.isEmpty())
            QSKIP("poppler's pdftotext is not installed");
        const QString text = run(pdftotext, {"-layout", pdf, "-"});
        if (qEnvironmentVariableIsSet("TAVO_KEEP_PDF_TEXT")) {
            QFile keep(qEnvironmentVariable("TAVO_KEEP_PDF_TEXT"));
            if (keep.open(QIODevice::WriteOnly))
                keep.write(text.toUtf8());
        }
        const QString flat = squeezed(text);
        // Exactly, marks and all: the title, number, date, figures and the words of an amount
        // whose marks do not stack.
        for (const QString &want : {QString("ໃບຮັບເງິນ"), QString("AB-0007"), QString("12/01/2024"), QString("2,500,000"),
                                    laowords::amount(2500000.0, "LAK"), QString("ໃບໂອນເງິນ"), QString("100.5"),
                                    QString("01/02/2024")})
            QVERIFY2(flat.contains(squeezed(want)), qPrintable(want + "\n" + text.right(1500)));
        for (const QString &want : {laowords::amount(100.5, "USD"), laowords::amount(2150000.0, "LAK")})
            QVERIFY2(unmarked(text).contains(unmarked(want)), qPrintable(want + "\n" + text.right(1500)));
        const QString fonts = run(QStandardPaths::findExecutable("pdffonts"), {pdf});
        QVERIFY2(fonts.contains("NotoSansLao"), qPrintable(fonts));
        for (const QString &line : fonts.split('\n'))
            if (line.contains("NotoSansLao"))
                QVERIFY2(line.contains(" yes "), qPrintable(line)); // embedded
    }

    // A description far longer than its box wraps inside it and never runs over the amounts.
    void aLongDescriptionStaysInItsBox() {
        Voucher v;
        v.kind = Voucher::Payment;
        v.companyName = "ບໍລິສັດ ການຄ້າ ແລະ ບໍລິການ ສົ່ງອອກ-ນຳເຂົ້າ ວຽງຈັນ ຈຳກັດຜູ້ດຽວ";
        v.number = "VTE-0001";
        v.date = "2024-03-05";
        v.accountName = "ເງິນສົດ";
        v.currency = "LAK";
        v.amount = 1234567.89;
        auto render = [&](int repeats) {
            Voucher w = v;
            for (int i = 0; i < repeats; ++i)
                w.description += "ຈ່າຍຄ່າເຊົ່າຫ້ອງການ ແລະ ຄ່າໄຟຟ້າ ";
            QImage page(1240, 1754, QImage::Format_RGB32); // A4 at 150 dpi
            page.setDotsPerMeterX(5906);
            page.setDotsPerMeterY(5906);
            page.fill(Qt::white);
            QPainter p(&page);
            voucherprint::paint(p, QRectF(0, 0, page.width(), page.height()), w, defaultSignatures(w.kind));
            return page;
        };
        // Twice as much text fills the same box: everything below it (amounts, words, receipts,
        // signatures) is drawn at the same place, untouched.
        const QImage longer = render(60), longest = render(120);
        const int below = longer.height() * 45 / 100;
        QCOMPARE(longer.copy(0, below, longer.width(), longer.height() - below),
                 longest.copy(0, below, longest.width(), longest.height() - below));
        QVERIFY(longer != render(2)); // a short one moves what follows up
    }

    // A journal of 2,000 movements, some of them wrapping over several lines, printed to PDF: every
    // page has the heading, the column headings and "ໜ້າ n / total"; every movement is printed once,
    // in order, whole on one page; the last row's balance is the journal's closing. A range starts
    // from the balance brought forward; a cancelled print leaves no file.
    void aLongJournalPrintsPageByPage() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        const QString longText = QString("ຈ່າຍຄ່າເຊົ່າຫ້ອງການ ແລະ ຄ່າໄຟຟ້າ ປະຈຳເດືອນ ").repeated(8);
        for (int i = 1; i <= 2000; ++i) {
            const QDate day = QDate(2024, 1, 1).addDays(i * 366 / 2001);
            Txn t = txn(b.lakCash, 2024, day.toString(Qt::ISODate), i % 3 ? 0 : 1000 + i, i % 3 ? 500.25 : 0,
                        i % 97 == 0 ? QString("BEGIN%1 %2END%1").arg(i).arg(longText) : QString("ລາຍການ %1").arg(i));
            t.voucherNo = QString("V-%1").arg(i, 4, 10, QChar('0'));
            s.db.addTxn(t);
        }
        const QList<Txn> journal = s.db.txns(b.lakCash, 2024);
        Account account;
        for (const Account &a : s.db.allAccounts())
            if (a.id == b.lakCash)
                account = a;
        const Company company = s.db.companies(false).first();

        // A range: brought forward from the movements before it, closing after its last.
        journalprint::JournalRows march(s.db, account, 2024, QDate(2024, 3, 1), QDate(2024, 3, 31));
        QList<reportprint::Row> got;
        march.each([&](const reportprint::Row &r) {
            got << r;
            return true;
        });
        QList<Txn> inMarch, before;
        for (const Txn &t : journal) {
            if (t.txnDate.startsWith("2024-03"))
                inMarch << t;
            else if (t.txnDate < "2024-03")
                before << t;
        }
        QCOMPARE(got.size(), inMarch.size() + 2);
        QCOMPARE(got.first().cells.value(5), fmtMoneyFull(before.last().balance));
        QCOMPARE(got.last().cells.value(5), fmtMoneyFull(inMarch.last().balance));
        QCOMPARE(got[1].cells.value(1), inMarch.first().voucherNo);

        journalprint::JournalRows rows(s.db, account, 2024, QDate(2024, 1, 1), QDate(2024, 12, 31), {}, journal.size());
        reportprint::Document doc = journalprint::document(company, account, QDate(2024, 1, 1), QDate(2024, 12, 31));
        QTemporaryDir dir;
        const QString pdf = dir.filePath("journal.pdf");
        bool stopped = false;
        QVERIFY(!reportprint::writePdf(pdf, doc, rows, [](qint64 done, qint64) { return done < 1500; }, &stopped).isEmpty());
        QVERIFY(stopped);
        QVERIFY(!QFileInfo::exists(pdf));
        QCOMPARE(reportprint::writePdf(pdf, doc, rows), QString());
        QCOMPARE(rows.closing(), journal.last().balance);

        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        if (pdftotext.isEmpty())
            QSKIP("poppler's pdftotext is not installed");
        QStringList pages = run(pdftotext, {"-layout", pdf, "-"}).split(QChar('\f'));
        if (pages.last().trimmed().isEmpty())
            pages.removeLast();
        const QString info = run(QStandardPaths::findExecutable("pdfinfo"), {pdf});
        QVERIFY2(info.contains(QRegularExpression(QString("Pages:\\s+%1\n").arg(pages.size()))), qPrintable(info));
        QVERIFY(pages.size() > 40);
        int next = 1;
        for (int n = 0; n < pages.size(); ++n) {
            const QString page = unmarked(pages[n]);
            for (const QString &want : {doc.title, company.name, QString("01/01/2024–31/12/2024"), QString("ໃບບິນເລກທີ"),
                                        QString("ລາຍລະອຽດ"), QString("ໜ້າ %1 / %2").arg(n + 1).arg(pages.size())})
                QVERIFY2(page.contains(unmarked(want)), qPrintable(QString("page %1 lacks %2").arg(n + 1).arg(want)));
            // The movements of the page, in order, each whole.
            const QRegularExpression voucher("V-(\\d{4})");
            for (auto m = voucher.globalMatch(pages[n]); m.hasNext();) {
                const int i = m.next().captured(1).toInt();
                QCOMPARE(i, next++);
                if (i % 97 == 0)
                    QVERIFY2(pages[n].contains(QString("BEGIN%1").arg(i)) && pages[n].contains(QString("END%1").arg(i)),
                             qPrintable(QString("movement %1 split over two pages").arg(i)));
            }
        }
        QCOMPARE(next, 2001);
        QVERIFY(pages.last().contains(fmtMoneyFull(journal.last().balance)));
    }
};

QTEST_MAIN(TestVouchers)
#include "test_vouchers.moc"
