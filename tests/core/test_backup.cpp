// The complete backup: archive, checks, restore and safety copies. Nothing the user had is lost,
// and nothing a bad file holds gets in.
#include "backup_archive.h"
#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#include <zip.h>

namespace {
const char *kChildEnv = "TAVO_RESTORE_CHILD";

// Every figure of every year and every receipt's bytes, as lines.
QStringList bookDigest(AppDb &db) {
    QStringList out;
    auto n = [](double v) { return QString::number(v, 'f', 2); };
    for (const Company &c : db.companies(false))
        out << QString("company %1 %2 %3").arg(c.id).arg(c.name, c.code);
    for (const Account &a : db.allAccounts()) {
        for (int year = 2023; year <= 2026; ++year) {
            QString line = QString("account %1 %2 %3/%4 opening %5 closing %6 |")
                               .arg(a.id).arg(a.name, a.currency).arg(year)
                               .arg(n(db.openingOf(a.id, year).openingBalance), n(db.closingBalance(a.id, year)));
            for (const Txn &t : db.txns(a.id, year)) {
                line += QString(" %1 %2 %3 %4 %5").arg(t.id).arg(t.txnDate, t.voucherNo, t.description, n(t.income - t.expense));
                for (const QVariantMap &r : db.attachmentsOf(t.id))
                    line += QString(" [%1 %2]").arg(r.value("file_name").toString(),
                                                     QString::fromLatin1(fileDigest(r.value("file_path").toString()).toHex()));
            }
            out << line;
        }
    }
    QStringList ys;
    for (int y : db.years())
        ys << QString::number(y);
    out << "years " + ys.join(',') << "current " + QString::number(db.currentYear());
    return out;
}

struct Book {
    SmallBook small;
    qint64 second = 0;
    QList<qint64> receipts;
};

Book buildBook(AppDb &db, const QString &scratch) {
    Book b;
    b.small = makeSmallBook(db);
    b.second = db.addCompany("Beta ບໍລິສັດ", "BT");
    const auto beta = db.accountsOf(b.second);
    for (int i = 0; i < 12; ++i) {
        const qint64 account = i % 3 == 0 ? beta[0].id : (i % 3 == 1 ? b.small.lakBank : b.small.usdCash);
        Txn t = txn(account, 2025, QString("2025-%1-15").arg(1 + i % 12, 2, 10, QChar('0')), 1000.5 * i, i % 2 ? 70.25 : 0,
                    QString("ລາຍການ %1").arg(i));
        t.voucherNo = QString("V-%1").arg(i);
        const qint64 id = db.addTxn(t);
        if (i % 2 == 0) {
            db.addAttachment(id, writeFile(scratch, QString("r%1.jpg").arg(i), QByteArray(3000 + i, char('a' + i))));
            b.receipts << id;
        }
    }
    db.createYear(2025);
    db.createYear(2026);
    return b;
}

BackupManifest writeArchive(AppDb &db, const QString &path) { return BackupArchive::write(db, path); }

// The names and bytes of the data folder's files (book, journal, receipts): equal means untouched.
QStringList folderDigest(const QString &folder) {
    QStringList out;
    QDir dir(folder);
    for (const QString &f : dir.entryList(QDir::Files, QDir::Name))
        if (!f.endsWith(".lock") && !f.endsWith("-journal"))
            out << f + " " + QString::fromLatin1(fileDigest(dir.filePath(f)).toHex());
    QDir att(dir.filePath("attachments"));
    for (const QString &f : att.entryList(QDir::Files, QDir::Name))
        out << "attachments/" + f + " " + QString::fromLatin1(fileDigest(att.filePath(f)).toHex());
    return out;
}

QString sha(const QByteArray &b) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char *>(b.constData()), quint64(b.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

// Writes a zip with the given entries (name → bytes); `manifest` is added as manifest.json unless
// empty. `link` marks that entry as a symbolic link.
void makeZip(const QString &path, const QList<std::pair<QString, QByteArray>> &entries, const QByteArray &manifest,
             const QString &link = QString()) {
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(z);
    QList<QByteArray> keep = {manifest};
    auto add = [&](const QString &name, const QByteArray &bytes) {
        keep << bytes;
        zip_source_t *src = zip_source_buffer(z, keep.last().constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t at = zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        QVERIFY(at >= 0);
        if (name == link)
            zip_file_set_external_attributes(z, zip_uint64_t(at), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    };
    for (const auto &[name, bytes] : entries)
        add(name, bytes);
    if (!manifest.isEmpty())
        add("manifest.json", manifest);
    QCOMPARE(zip_close(z), 0);
}

// A manifest listing the entries with their true sizes and checksums (schema 1).
QByteArray manifestFor(const QList<std::pair<QString, QByteArray>> &entries) {
    QByteArray list;
    for (const auto &[name, bytes] : entries)
        list += (list.isEmpty() ? "" : ",") + QString(R"({"name":"%1","size":%2,"sha256":"%3"})")
                                                  .arg(name).arg(bytes.size()).arg(sha(bytes)).toUtf8();
    return R"({"format":1,"program":"1.0","created":"2026-12-15T10:00:00","schema":1,"entries":[)" + list + "]}";
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The child of the kill test: restores the two archives in turn until it is killed.
int restoreChild(const QString &root, const QString &a, const QString &b) {
    AppDb db;
    db.init(root);
    for (int round = 0;; ++round)
        BackupArchive::restoreInto(db, round % 2 ? a : b);
}
} // namespace

class TestBackup : public QObject {
    Q_OBJECT
private slots:
    // Back up, do the damage, restore: every figure and every receipt byte as before.
    void roundTrip_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("clear a year") << "clear";
        QTest::newRow("clear a large year (left to the purge)") << "clear-queued";
        QTest::newRow("delete a company") << "company";
        QTest::newRow("delete a large company (left to the purge)") << "company-queued";
        QTest::newRow("delete an account") << "account";
        QTest::newRow("nothing") << "none";
    }
    void roundTrip() {
        QFETCH(QString, damage);
        TempStore s;
        QTemporaryDir scratch;
        const Book b = buildBook(s.db, scratch.path());
        const QStringList before = bookDigest(s.db);
        const QString archive = scratch.filePath("backup.zip");
        const BackupManifest written = writeArchive(s.db, archive);
        QCOMPARE(written.movements, 14);
        QCOMPARE(written.receipts, b.receipts.size());
        QCOMPARE(written.entries.size(), 1 + b.receipts.size());

        s.db.inlineDeleteLimit = damage.endsWith("queued") ? 1 : 5000;
        if (damage.startsWith("clear"))
            s.db.clearYearData(2025);
        else if (damage.startsWith("company"))
            s.db.deleteCompany(b.second);
        else if (damage == "account")
            s.db.deleteAccount(b.small.lakBank);
        if (damage != "none")
            QVERIFY(bookDigest(s.db) != before);

        const BackupManifest read = BackupArchive::inspect(archive);
        QCOMPARE(read.movements, written.movements);
        QCOMPARE(read.created, written.created);
        BackupArchive::restoreInto(s.db, archive);
        QCOMPARE(bookDigest(s.db), before);
        QVERIFY(!s.db.purgePending());
        QVERIFY(!QFileInfo::exists(QDir(s.db.dataDir).filePath("restore-staging")));
        QVERIFY(!QFileInfo::exists(QDir(s.db.dataDir).filePath("restore-previous")));
        s.db.addTxn(txn(b.small.lakCash, 2026, "2026-02-02", 1, 0)); // the reopened book is writable
    }

    // A plain copy of accounting.db restores too; the receipts folder is kept.
    void plainDatabaseCopy() {
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        const QStringList before = bookDigest(s.db);
        s.db.backupTo(scratch.filePath("plain.db"));
        s.db.clearYearData(2025);
        const BackupManifest m = BackupArchive::inspect(scratch.filePath("plain.db"));
        QVERIFY(m.plainDatabase);
        QCOMPARE(m.movements, 14);
        BackupArchive::restoreInto(s.db, scratch.filePath("plain.db"));
        // Receipt files deleted by the clear are gone with it: only an archive brings them back.
        QStringList after = bookDigest(s.db);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(s.db.txns(s.db.allAccounts()[1].id, 2025).size(), 4);
    }

    // Restored at another path (another machine, a moved data folder): every receipt is found.
    void restoreElsewhereFindsReceipts() {
        TempStore source, target;
        QTemporaryDir scratch;
        const Book b = buildBook(source.db, scratch.path());
        const QStringList before = bookDigest(source.db);
        writeArchive(source.db, scratch.filePath("b.zip"));
        BackupArchive::restoreInto(target.db, scratch.filePath("b.zip"));
        QCOMPARE(bookDigest(target.db), before);
        for (qint64 t : b.receipts)
            for (const QVariantMap &r : target.db.attachmentsOf(t))
                QVERIFY(r.value("file_path").toString().startsWith(target.db.attachDir));
        QCOMPARE(QDir(target.db.attachDir).entryList(QDir::Files).size(), b.receipts.size());
    }

    void badArchivesAreRefusedUntouched_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::newRow("a flipped byte in a receipt") << "flip" << int(BackupError::Damaged);
        QTest::newRow("a truncated file") << "truncate" << int(BackupError::NotABackup);
        QTest::newRow("an entry missing") << "missing" << int(BackupError::Damaged);
        QTest::newRow("an extra entry") << "extra" << int(BackupError::Damaged);
        QTest::newRow("an entry named ../x") << "dotdot" << int(BackupError::Unsafe);
        QTest::newRow("an entry named /etc/x") << "absolute" << int(BackupError::Unsafe);
        QTest::newRow("a receipt that is a link") << "link" << int(BackupError::Unsafe);
        QTest::newRow("a zip bomb") << "bomb" << int(BackupError::Unsafe);
        QTest::newRow("a claimed size above the real one") << "claim" << int(BackupError::Damaged);
        QTest::newRow("a book of a newer schema") << "newer" << int(BackupError::Newer);
        QTest::newRow("a newer archive format") << "format" << int(BackupError::Newer);
        QTest::newRow("not a zip at all") << "text" << int(BackupError::NotABackup);
        QTest::newRow("a zip without a manifest") << "nomanifest" << int(BackupError::NotABackup);
        QTest::newRow("a damaged database inside") << "baddb" << int(BackupError::Damaged);
    }
    void badArchivesAreRefusedUntouched() {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        const QString good = scratch.filePath("good.zip");
        writeArchive(s.db, good);
        s.db.addTxn(txn(s.db.allAccounts()[0].id, 2026, "2026-03-03", 5, 0, "after the backup"));
        const QStringList before = bookDigest(s.db);
        const QStringList files = folderDigest(s.db.dataDir);

        // The parts of a real archive, to build bad ones from.
        QByteArray book;
        {
            const QString copy = scratch.filePath("book.db");
            s.db.backupTo(copy);
            book = readAll(copy);
        }
        const QByteArray receipt(5000, 'r');
        QList<std::pair<QString, QByteArray>> entries = {{"accounting.db", book}, {"attachments/1_1.jpg", receipt}};
        const QString bad = scratch.filePath("bad.zip");
        if (kind == "flip") {
            QByteArray bytes = readAll(good);
            const int at = int(bytes.indexOf(QByteArray(3006, 'g').left(64))); // inside the stored receipt r6
            QVERIFY(at > 0);
            bytes[at + 10] = char(bytes[at + 10] ^ 0x01);
            writeFile(scratch.path(), "bad.zip", bytes);
        } else if (kind == "truncate") {
            writeFile(scratch.path(), "bad.zip", readAll(good).left(int(QFileInfo(good).size() / 2)));
        } else if (kind == "missing") {
            makeZip(bad, {entries[0]}, manifestFor(entries));
        } else if (kind == "extra") {
            makeZip(bad, entries + QList<std::pair<QString, QByteArray>>{{"attachments/2_2.jpg", "x"}}, manifestFor(entries));
        } else if (kind == "dotdot" || kind == "absolute") {
            const QString name = kind == "dotdot" ? "attachments/../../x" : "/etc/x";
            auto e = entries + QList<std::pair<QString, QByteArray>>{{name, "x"}};
            makeZip(bad, e, manifestFor(e));
        } else if (kind == "link") {
            auto e = entries;
            e[1].second = "/etc/passwd";
            makeZip(bad, e, manifestFor(e), "attachments/1_1.jpg");
        } else if (kind == "bomb") {
            auto e = entries + QList<std::pair<QString, QByteArray>>{{"attachments/3_3.jpg", QByteArray(20 * 1024 * 1024, '\0')}};
            makeZip(bad, e, manifestFor(e));
        } else if (kind == "claim") {
            QByteArray m = manifestFor(entries);
            m.replace(QString(R"("size":%1)").arg(receipt.size()).toUtf8(), R"("size":900000000000)");
            makeZip(bad, entries, m);
        } else if (kind == "newer") {
            const QString copy = scratch.filePath("book.db");
            {
                SQLite::Database d(copy.toStdString(), SQLite::OPEN_READWRITE);
                d.exec("PRAGMA user_version = 2");
            }
            auto e = entries;
            e[0].second = readAll(copy);
            makeZip(bad, e, manifestFor(e));
        } else if (kind == "format") {
            QByteArray m = manifestFor(entries);
            m.replace(R"("format":1)", R"("format":2)");
            makeZip(bad, entries, m);
        } else if (kind == "text") {
            writeFile(scratch.path(), "bad.zip", "just some text, not an archive\n");
        } else if (kind == "nomanifest") {
            makeZip(bad, entries, QByteArray());
        } else if (kind == "baddb") {
            auto e = entries;
            e[0].second = QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\x5a');
            makeZip(bad, e, manifestFor(e));
        }

        for (const char *step : {"inspect", "restore"}) {
            try {
                if (QByteArray(step) == "inspect")
                    BackupArchive::inspect(bad);
                else
                    BackupArchive::restoreInto(s.db, bad);
                QFAIL(qPrintable(QString("%1 accepted a bad archive").arg(step)));
            } catch (const BackupError &e) {
                QVERIFY2(int(e.kind) == expected, e.what());
                QVERIFY(!e.reason().isEmpty());
            }
        }
        QVERIFY(s.db.isOpen());
        QCOMPARE(bookDigest(s.db), before);
        QCOMPARE(folderDigest(s.db.dataDir), files);
        QVERIFY(!QFileInfo::exists(QDir(s.db.dataDir).filePath("restore-staging")));
        QVERIFY(!QFileInfo::exists("/tmp/x") || QFileInfo("/tmp/x").lastModified() < QDateTime::currentDateTime().addSecs(-60));
    }

    // A failure while writing leaves the old archive as it was.
    void writeFailureKeepsTheOldArchive() {
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        const QString target = writeFile(scratch.path(), "keep.zip", "an earlier backup");
        try {
            BackupArchive::write(s.db, target, {}, [] { return true; });
            QFAIL("a cancelled backup reported success");
        } catch (const BackupError &e) {
            QCOMPARE(int(e.kind), int(BackupError::Cancelled));
        }
        QCOMPARE(readAll(target), QByteArray("an earlier backup"));
        QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(), 7); // 6 receipts' sources + keep.zip
        // Inside the data folder only safety/ takes an archive.
        QVERIFY_THROWS_EXCEPTION(BackupError, BackupArchive::write(s.db, QDir(s.db.dataDir).filePath("x.zip")));
        QVERIFY_THROWS_EXCEPTION(BackupError, BackupArchive::write(s.db, QDir(s.db.attachDir).filePath("x.zip")));
    }

    // Safety copies: written into safety/, listed newest first with their reason, the newest kept.
    void safetyCopies() {
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        const QStringList before = bookDigest(s.db);
        for (const char *reason : {"clear-year-2025", "delete-company", "delete-account", "restore"}) {
            BackupArchive::safetyCopy(s.db, reason, 3);
            QTest::qWait(5);
        }
        const auto copies = BackupArchive::safetyCopies(s.db.dataDir);
        QCOMPARE(copies.size(), 3);
        QCOMPARE(copies.first().reason, QString("restore"));
        QCOMPARE(copies.last().reason, QString("delete-company"));
        s.db.clearYearData(2025);
        BackupArchive::restoreInto(s.db, copies.last().path);
        QCOMPARE(bookDigest(s.db), before);
        QCOMPARE(BackupArchive::safetyCopies(s.db.dataDir).size(), 3); // the safety folder stays with the data
    }

    // When an automatic backup is due, and what it leaves in its folder.
    void automaticBackups_data() {
        QTest::addColumn<QString>("every");
        QTest::addColumn<QString>("last");     // last written, "" = never
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("atClose");
        QTest::newRow("off") << "" << "" << false << false;
        QTest::newRow("at close, never written") << "close" << "" << false << true;
        QTest::newRow("daily, never written") << "daily" << "" << true << true;
        QTest::newRow("daily, written today") << "daily" << "2026-12-15 08:00" << false << false;
        QTest::newRow("daily, written yesterday late") << "daily" << "2026-12-14 23:59" << true << true;
        QTest::newRow("weekly, written 6 days ago") << "weekly" << "2026-12-09 10:00" << false << false;
        QTest::newRow("weekly, written 7 days ago") << "weekly" << "2026-12-08 10:00" << true << true;
    }
    void automaticBackups() {
        QFETCH(QString, every);
        QFETCH(QString, last);
        QFETCH(bool, atStart);
        QFETCH(bool, atClose);
        TempStore s;
        QTemporaryDir folder;
        makeSmallBook(s.db);
        s.db.setConfig("auto_backup_dir", folder.path());
        s.db.setConfig("auto_backup_every", every);
        s.db.setConfig("last_auto_backup", last);
        const QDateTime now(QDate(2026, 12, 15), QTime(9, 30));
        QCOMPARE(BackupArchive::autoBackupDue(s.db, now, BackupArchive::When::Start), atStart);
        QCOMPARE(BackupArchive::autoBackupDue(s.db, now, BackupArchive::When::Close), atClose);
        if (every != "daily" || !last.isEmpty())
            return;
        // Written, recorded, pruned to the newest `keep` of ours (other files left alone).
        s.db.setConfig("auto_backup_keep", "2");
        writeFile(folder.path(), "accounting_backup_mine.zip", "the user's own file");
        for (int day = 1; day <= 4; ++day)
            BackupArchive::autoBackup(s.db, QDateTime(QDate(2026, 12, day), QTime(9, 0)));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
                 QStringList({"accounting_backup_20261203_0900.zip", "accounting_backup_20261204_0900.zip",
                              "accounting_backup_mine.zip"}));
        QCOMPARE(BackupArchive::inspect(folder.filePath("accounting_backup_20261204_0900.zip")).movements, 2);
        QCOMPARE(*s.db.getConfig("last_auto_backup"), QString("2026-12-04 09:00"));
        // A folder that is gone (the stick is out): recorded as failed, nothing else changes.
        s.db.setConfig("auto_backup_dir", folder.filePath("unplugged"));
        QVERIFY_THROWS_EXCEPTION(BackupError, BackupArchive::autoBackup(s.db, now));
        QVERIFY(s.db.getConfig("last_auto_backup_failed")->startsWith("2026-12-15 09:30|"));
        QCOMPARE(*s.db.getConfig("last_auto_backup"), QString("2026-12-04 09:00"));
    }

    // Safety copies stay under the size set: the oldest go first, the newest always stays.
    void safetyCopiesKeepToTheSizeSet() {
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        for (int i = 0; i < 3; ++i) {
            BackupArchive::safetyCopy(s.db, QString("step-%1").arg(i));
            QTest::qWait(5);
        }
        QCOMPARE(BackupArchive::safetyCopies(s.db.dataDir).size(), 3);
        s.db.setConfig("safety_max_mb", "1"); // smaller than two copies? each is ~40 KB: all fit
        BackupArchive::safetyCopy(s.db, "step-3");
        QCOMPARE(BackupArchive::safetyCopies(s.db.dataDir).size(), 4);
        // A receipt of 700 KB makes each copy larger than half the limit: only the newest stays.
        const qint64 t = s.db.addTxn(txn(s.db.allAccounts()[0].id, 2026, "2026-01-01", 1, 0));
        QByteArray noise(700 * 1024, Qt::Uninitialized);
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        s.db.addAttachment(t, writeFile(scratch.path(), "big.jpg", noise));
        QTest::qWait(5);
        BackupArchive::safetyCopy(s.db, "step-4");
        QTest::qWait(5);
        BackupArchive::safetyCopy(s.db, "step-5");
        const auto copies = BackupArchive::safetyCopies(s.db.dataDir);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.first().reason, QString("step-5"));
    }

    // Killed at random points of a restore: the next open has one whole book, the old or the new.
    void killDuringRestoreLeavesAWholeBook() {
        QTemporaryDir scratch;
        const QString root = scratch.filePath("root");
        QStringList digests[2];
        const QString archives[2] = {scratch.filePath("a.zip"), scratch.filePath("b.zip")};
        {
            AppDb db;
            db.init(root);
            buildBook(db, scratch.path());
            writeArchive(db, archives[0]);
            digests[0] = bookDigest(db);
            db.clearYearData(2025);
            db.addTxn(txn(db.allAccounts()[0].id, 2026, "2026-05-05", 77, 0, "only in b"));
            writeArchive(db, archives[1]);
            digests[1] = bookDigest(db);
        }
        QRandomGenerator rng(1215);
        int seen[2] = {0, 0};
        for (int kill = 0; kill < 12; ++kill) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kChildEnv, root + "|" + archives[0] + "|" + archives[1]);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            QTest::qWait(30 + int(rng.bounded(300)));
            child.kill();
            QVERIFY(child.waitForFinished());
            AppDb db;
            db.init(root); // finishes or undoes the swap
            db.quickCheck();
            const QStringList now = bookDigest(db);
            const int which = now == digests[0] ? 0 : now == digests[1] ? 1 : -1;
            QVERIFY2(which >= 0, qPrintable(now.join('\n')));
            ++seen[which];
            // No journal of the other book beside this one, no half-swapped leftovers.
            QVERIFY(!QFileInfo::exists(QDir(db.dataDir).filePath("restore-staging")));
            QVERIFY(!QFileInfo::exists(QDir(db.dataDir).filePath("restore-previous")));
        }
        QVERIFY(seen[0] + seen[1] == 12);
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildEnv)) {
        const QStringList a = qEnvironmentVariable(kChildEnv).split('|');
        return restoreChild(a[0], a[1], a[2]);
    }
    TestBackup t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_backup.moc"
