// The two engines side by side: a book kept by the server goes into an archive that restores as a
// book file, and back; the same book on both engines finds the same movements; and what each
// engine's SQL would answer differently is answered the same by the store.
#include "backup_archive.h"
#include "book_location.h"
#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {
const char *kChildEnv = "TAVO_SERVER_RESTORE_CHILD";

// The server database a kill test's folder works on, named by the folder.
QString killDatabase(const QString &root) {
    return QStringLiteral("tavo_k") + QString::fromLatin1(QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
}
QString killConninfo(const QString &root) {
    return qEnvironmentVariable("TAVO_TEST_PG") + QStringLiteral(" dbname=") + killDatabase(root);
}

// The kill test's child ("root|k"): restores root/new.zip into the server book of root, killed at
// the k-th step of the restore.
int restoreChild(const QStringList &a) {
    AppDb db;
    db.initServer(a[0] + "/pc", killConninfo(a[0]));
    int seen = 0;
    const int killAt = a[1].toInt();
    BackupArchive::stepHook = [&](const char *) {
        if (seen++ == killAt)
            ::kill(::getpid(), SIGKILL);
    };
    BackupArchive::restoreInto(db, a[0] + "/new.zip");
    return 0;
}

// Every figure of every year, every receipt's bytes, the history and the bin, as lines.
QStringList bookDigest(AppDb &db) {
    QStringList out;
    auto n = [](double v) { return QString::number(v, 'f', 2); };
    for (const Company &c : db.companies(false))
        out << QString("company %1 %2 %3").arg(c.id).arg(c.name, c.code);
    for (const Account &a : db.allAccounts())
        for (int year = 2024; year <= 2026; ++year) {
            QString line = QString("account %1 %2 %3/%4 opening %5 closing %6 |")
                               .arg(a.id)
                               .arg(a.name, a.currency)
                               .arg(year)
                               .arg(n(db.openingOf(a.id, year).openingBalance), n(db.closingBalance(a.id, year)));
            for (const Txn &t : db.txns(a.id, year)) {
                line += QString(" %1 %2 %3 %4 %5").arg(t.id).arg(t.txnDate, t.voucherNo, t.description, n(t.income - t.expense));
                for (const QVariantMap &r : db.attachmentsOf(t.id))
                    line += QString(" [%1 %2]").arg(r.value("file_name").toString(),
                                                    QString::fromLatin1(fileDigest(r.value("file_path").toString()).toHex()));
            }
            out << line;
        }
    for (const auto &s : db.summary(2025, "2025-01-01", "2025-12-31"))
        out << QString("summary %1 %2 %3 %4 %5").arg(s.accountId).arg(n(s.opening), n(s.income), n(s.expense), n(s.transfers));
    out << "history " + QString::number(db.raw().queryInt("SELECT COUNT(*) FROM change_history"));
    out << "transfers " + QString::number(db.raw().queryInt("SELECT COUNT(*) FROM transfers"));
    out << "rates " + QString::number(db.raw().queryInt("SELECT COUNT(*) FROM exchange_rates"));
    for (const BinEntry &e : db.bin(2025))
        out << QString("bin %1 %2 %3").arg(e.txn.id).arg(e.txn.description).arg(e.receipts);
    const QDir binned(db.deletedReceiptsDir());
    for (const QString &f : binned.entryList(QDir::Files, QDir::Name))
        out << "binned " + f + " " + QString::fromLatin1(fileDigest(binned.filePath(f)).toHex());
    return out;
}

// A book with a bit of everything: movements in Lao and Latin text, receipts, a transfer, a rate,
// an edit (history), a deletion with its receipt (the bin), openings.
void fill(AppDb &db, const QString &scratch) {
    const SmallBook b = makeSmallBook(db);
    db.setOpening(b.lakCash, 2025, 1234567.89, QStringLiteral("ຍອດຍົກມາ"));
    const QStringList texts = {"ເງິນເດືອນ ພະນັກງານ", "ຄ່າໄຟຟ້າ ເດືອນ 3", "INVOICE #4242 ລູກຄ້າ", "invoice 77",
                               "ຄ່າເຊົ່າ ຫ້ອງການ", "ຂາຍສິນຄ້າ #42", "ເດືອນນີ້ ຄ່າ ນ້ຳ", "Bank fee",
                               // What a bulk copy must keep: tabs, line breaks, backslashes, quotes.
                               "tab\there\nnext line \\N back\\slash 'q' \"dq\" \r end"};
    qint64 last = 0;
    for (int i = 0; i < 45; ++i) {
        Txn t = txn(i % 3 ? b.lakCash : b.lakBank, 2025, QString("2025-%1-%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 27, 2, 10, QChar('0')),
                    i % 2 ? 1000.5 * i : 0, i % 2 ? 0 : 250.25 * i + 0.01, texts[i % texts.size()]);
        t.voucherNo = QString("AB-%1").arg(i + 1, 4, 10, QChar('0'));
        last = db.addTxn(t);
        if (i % 7 == 0)
            db.addAttachment(last, writeFile(scratch, QString("r%1.png").arg(i), QByteArray("receipt ") + QByteArray::number(i)));
    }
    Txn edited = db.txns(b.lakCash, 2025).first();
    edited.description += QStringLiteral(" (ແກ້)");
    db.updateTxn(edited);
    const qint64 gone = db.txns(b.lakBank, 2025).first().id;
    db.addAttachment(gone, writeFile(scratch, "gone.png", "a receipt of a deleted movement"));
    db.deleteTxn(gone);
    Transfer x;
    x.fromAccountId = b.usdCash;
    x.toAccountId = b.lakCash;
    x.year = 2025;
    x.txnDate = "2025-06-30";
    x.amountOut = 100;
    x.amountIn = 2150000;
    x.description = QStringLiteral("ແລກເງິນ");
    db.addTransfer(x);
    ExchangeRate r;
    r.rateDate = "2025-06-30";
    r.currency = "USD";
    r.kipPerUnit = 21500;
    db.saveRate(r);
}
} // namespace

class TestEngines : public QObject {
    Q_OBJECT
private slots:
    // A server book → archive → a book file, and that file → archive → a new server book: the
    // same figures, receipts, history and bin at each step; a movement added afterwards gets a new
    // id on the server too.
    void archivesCrossEngines() {
        QTemporaryDir scratch;
        TempStore server; // on the server: the test program runs for it
        QVERIFY(server.db.onServer());
        fill(server.db, scratch.path());
        const QStringList original = bookDigest(server.db);
        const QString first = scratch.filePath("from-server.zip");
        BackupArchive::write(server.db, first);

        QTemporaryDir fileRoot;
        AppDb file;
        file.init(fileRoot.path());
        BackupArchive::restoreInto(file, first);
        QVERIFY(!file.onServer());
        QCOMPARE(bookDigest(file), original);

        const QString second = scratch.filePath("from-file.zip");
        BackupArchive::write(file, second);
        QTemporaryDir serverRoot;
        TestDatabase otherServer;
        AppDb back;
        back.initServer(serverRoot.path(), otherServer.conninfo);
        back.addCompany("to be replaced", "X");
        BackupArchive::restoreInto(back, second);
        QCOMPARE(bookDigest(back), original);
        const qint64 maxId = back.raw().queryInt("SELECT MAX(id) FROM transactions");
        QVERIFY(back.addTxn(txn(back.allAccounts().first().id, 2025, "2025-12-31", 1, 0)) > maxId);
    }

    // A restore into a server book killed before and after each of its steps (the receipts moved
    // in one by one, the rows loaded, the staging removed): the next start finds the previous book
    // whole or the restored one whole, and every receipt a row names is there with its bytes.
    void aRestoreIntoTheServerKilledAnywhere() {
        QTemporaryDir scratch, fileRoot;
        AppDb newBook;
        newBook.init(fileRoot.path());
        fill(newBook, scratch.path());
        newBook.renameCompany(newBook.companies().first().id, "New", "NW");
        const QString archive = scratch.filePath("new.zip");
        BackupArchive::write(newBook, archive);
        const QStringList restored = bookDigest(newBook);
        QStringList previous;
        auto server = sql::openPostgres(qEnvironmentVariable("TAVO_TEST_PG"));
        killAtEachStep(
            kChildEnv,
            [&](const QString &root) {
                QFile::copy(archive, root + "/new.zip");
                server->exec("DROP DATABASE IF EXISTS " + killDatabase(root).toStdString() + " WITH (FORCE)");
                server->exec("CREATE DATABASE " + killDatabase(root).toStdString() +
                             " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'");
                AppDb old;
                old.initServer(root + "/pc", killConninfo(root));
                const SmallBook b = makeSmallBook(old);
                old.addAttachment(old.txns(b.lakCash, 2024).first().id, writeFile(root, "old.png", "the old receipt"));
                if (previous.isEmpty())
                    previous = bookDigest(old);
            },
            [&](int, const QString &root, bool through) {
                AppDb after;
                after.initServer(root + "/pc", killConninfo(root));
                const QStringList now = bookDigest(after);
                // Cut short before the load, the bin's files already moved in lie beside the
                // previous book's (named by no row of it; none of its own is touched).
                QStringList kept = now;
                kept.removeIf([](const QString &line) { return line.startsWith("binned "); });
                QVERIFY2(now == restored || (!through && kept == previous), qPrintable(now.join('\n')));
                // bookDigest read every receipt a row names: a missing one would not match.
                after.close();
                server->exec("DROP DATABASE " + killDatabase(root).toStdString() + " WITH (FORCE)");
            },
            6);
    }

    // The same book on both engines: each search finds the same movements in the same order, and
    // counts the same.
    void searchesAgree_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Lao without tone mark") << "ເດື";
        QTest::newRow("Lao with tone mark") << "ຄ່າ";
        QTest::newRow("a voucher fragment") << "#4242";
        QTest::newRow("Latin in other case") << "INVOICE";
        QTest::newRow("two characters") << "#4";
        QTest::newRow("two Lao characters") << "ຄ່";
        QTest::newRow("an amount") << "1,000.50";
        QTest::newRow("nothing") << "ບໍ່ມີຄຳນີ້";
    }
    void searchesAgree() {
        QFETCH(QString, text);
        QTemporaryDir scratch, fileRoot;
        TempStore server;
        fill(server.db, scratch.path());
        AppDb file;
        file.init(fileRoot.path());
        fill(file, scratch.path());
        SearchQuery q;
        q.text = text;
        q.scanYear = 2025;
        auto ids = [&](AppDb &db) {
            QStringList out;
            for (const SearchHit &h : db.search(q, 500))
                out << QString::number(h.txn.id);
            return out;
        };
        const QStringList onFile = ids(file);
        QCOMPARE(ids(server.db), onFile);
        QCOMPARE(server.db.searchCount(q), file.searchCount(q));
        if (text != "ບໍ່ມີຄຳນີ້")
            QVERIFY2(!onFile.isEmpty(), "the fixture holds it");
    }

    // Where the engines' SQL differs as the store meets it: the answers are the same.
    void dialectAnswersAgree() {
        QTemporaryDir scratch, fileRoot;
        TempStore server;
        AppDb file;
        file.init(fileRoot.path());
        for (AppDb *db : {&server.db, &file}) {
            const SmallBook b = makeSmallBook(*db);
            for (const char *v : {"AB-0011", "AB-0012/B", "AB-0013"}) {
                Txn t = txn(b.lakCash, 2024, "2024-05-01", 1, 0);
                t.voucherNo = v;
                db->addTxn(t);
            }
        }
        QCOMPARE(server.db.vouchersWithPrefix(server.db.companies().first().id, "AB-", 12),
                 file.vouchersWithPrefix(file.companies().first().id, "AB-", 12));
        QCOMPARE(server.db.nextVoucherNo(server.db.companies().first().id, "AB"),
                 file.nextVoucherNo(file.companies().first().id, "AB"));
        QCOMPARE(server.db.yearRemovable(2024), file.yearRemovable(2024));
        QCOMPARE(server.db.years(), file.years());
        QCOMPARE(server.db.checkBooks(std::nullopt).size(), file.checkBooks(std::nullopt).size());
    }

    // The connection the settings make: a name typed with quotes stays a name (TLS is not turned
    // off by it), a certificate from another authority is refused, the right one goes through.
    void settingsConnectSafely_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("refusal"); // empty: connects
        QTest::newRow("the server's own CA") << "postgres" << "" << "";
        QTest::newRow("quotes in the name") << "postgres' sslmode='disable" << "" << "does not exist";
        QTest::newRow("another authority") << "postgres" << "/etc/ssl/certs/ca-certificates.crt" << "certificate";
        QTest::newRow("no CA file") << "postgres" << "/nonexistent/ca.crt" << "root certificate file";
    }
    void settingsConnectSafely() {
        QFETCH(QString, database);
        QFETCH(QString, ca);
        QFETCH(QString, refusal);
        BookLocation w;
        w.server = true;
        for (const QString &part : qEnvironmentVariable("TAVO_TEST_PG").split(' ')) {
            const QString key = part.section('=', 0, 0), value = part.section('=', 1);
            if (key == "host")
                w.host = value;
            else if (key == "port")
                w.port = value.toInt();
            else if (key == "user")
                w.user = value;
            else if (key == "sslrootcert")
                w.caFile = value;
        }
        w.database = database;
        if (!ca.isEmpty())
            w.caFile = ca;
        QString why;
        try {
            AppDb::probeServer(w.conninfo());
        } catch (const DbError &e) {
            why = e.message();
        }
        if (refusal.isEmpty())
            QVERIFY2(why.isEmpty() || why.contains("not a book"), qPrintable(why)); // postgres holds no book
        else
            QVERIFY2(why.contains(refusal), qPrintable(why));
    }

    // A database whose character type gives Lao text no trigrams is refused, with the reason, and
    // nothing is made in it.
    void aDatabaseWithoutLaoLettersIsRefused() {
        const QString admin = qEnvironmentVariable("TAVO_TEST_PG");
        const std::string name = "tavo_c_ctype_" + std::to_string(QCoreApplication::applicationPid());
        auto server = sql::openPostgres(admin);
        server->exec("DROP DATABASE IF EXISTS " + name);
        server->exec("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
        QTemporaryDir root;
        AppDb db;
        QString why;
        try {
            db.initServer(root.path(), admin + " dbname=" + QString::fromStdString(name));
        } catch (const DbError &e) {
            why = e.message();
        }
        QVERIFY2(why.contains("character type"), qPrintable(why));
        QCOMPARE(sql::openPostgres(admin + " dbname=" + QString::fromStdString(name))->tableCount(), 0);
        server->exec("DROP DATABASE " + name + " WITH (FORCE)");
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildEnv))
        return restoreChild(qEnvironmentVariable(kChildEnv).split('|'));
    if (const int missing = testEngineMissing())
        return missing;
    TestEngines t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_engines.moc"
