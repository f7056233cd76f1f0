// The complete backup: archive, checks, restore and safety copies. Nothing the user had is lost,
// and nothing a bad file holds gets in.
#include "backup_archive.h"
#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <functional>
#include <sodium.h>
#include <unistd.h>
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
            QString line =
                QString("account %1 %2 %3/%4 opening %5 closing %6 |")
                    .arg(a.id)
                    .arg(a.name, a.currency)
                    .arg(year)
                    .arg(n(db.openingOf(a.id, year).openingBalance), n(db.closingBalance(a.id, year)));
            for (const Txn &t : db.txns(a.id, year)) {
                line += QString(" %1 %2 %3 %4 %5")
                            .arg(t.id)
                            .arg(t.txnDate, t.voucherNo, t.description, n(t.income - t.expense));
                for (const QVariantMap &r : db.attachmentsOf(t.id))
                    line +=
                        QString(" [%1 %2]")
                            .arg(r.value("file_name").toString(),
                                 QString::fromLatin1(fileDigest(r.value("file_path").toString()).toHex()));
            }
            out << line;
        }
    }
    QStringList ys;
    for (int y : db.years())
        ys << QString::number(y);
    out << "years " + ys.join(',') << "current " + QString::number(db.currentYear());
    // The history, the bin and the receipt files it keeps.
    out << "history " + QString::number(db.raw().queryInt("SELECT COUNT(*) FROM change_history"));
    for (const BinEntry &e : db.bin(2025))
        out << QString("bin %1 %2 %3").arg(e.txn.id).arg(e.txn.description).arg(e.receipts);
    const QDir binned(db.deletedReceiptsDir());
    for (const QString &f : binned.entryList(QDir::Files, QDir::Name))
        out << "binned " + f + " " + QString::fromLatin1(fileDigest(binned.filePath(f)).toHex());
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
        Txn t = txn(account, 2025, QString("2025-%1-15").arg(1 + i % 12, 2, 10, QChar('0')), 1000.5 * i,
                    i % 2 ? 70.25 : 0, QString("ລາຍການ %1").arg(i));
        t.voucherNo = QString("V-%1").arg(i);
        const qint64 id = db.addTxn(t);
        if (i % 2 == 0) {
            db.addAttachment(
                id, writeFile(scratch, QString("r%1.jpg").arg(i), QByteArray(3000 + i, char('a' + i))));
            b.receipts << id;
        }
    }
    // One in the bin, with its receipt file kept.
    const qint64 gone = db.addTxn(txn(b.small.lakBank, 2025, "2025-07-07", 0, 450, "ລຶບແລ້ວ"));
    db.addAttachment(gone, writeFile(scratch, "gone.png", "deleted receipt"));
    db.deleteTxn(gone);
    db.createYear(2025);
    db.createYear(2026);
    return b;
}

BackupManifest writeArchive(AppDb &db, const QString &path) {
    return BackupArchive::write(db, path);
}

// The names and bytes of the data folder's files (book, its log, receipts): equal means untouched.
// The log's index changes with every read, and says nothing of the book.
QStringList folderDigest(const QString &folder) {
    QStringList out;
    QDir dir(folder);
    for (const QString &f : dir.entryList(QDir::Files, QDir::Name))
        if (!f.endsWith(".lock") && !f.endsWith("-journal") && !f.endsWith("-shm"))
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
void makeZip(const QString &path, const QList<std::pair<QString, QByteArray>> &entries,
             const QByteArray &manifest, const QString &link = QString()) {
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
                                                  .arg(name)
                                                  .arg(bytes.size())
                                                  .arg(sha(bytes))
                                                  .toUtf8();
    return R"({"format":1,"program":"1.0","created":"2026-12-15T10:00:00","schema":1,"entries":[)" + list +
           "]}";
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The child of the kill tests: "restore|root|archive|k" restores the archive into root, killed at
// the k-th step of the restore; "open|root||k" opens the book (finishing or undoing what it finds)
// and is killed at its k-th step. Exits with 0 when it got through without reaching step k.
int killChild(const QStringList &a) {
    AppDb db;
    db.deferSpeedIndexes = true;
    const int killAt = a[3].toInt();
    int seen = 0;
    const auto hook = [&](const char *) {
        if (seen++ == killAt)
            ::kill(::getpid(), SIGKILL);
    };
    if (a[0] == "open") {
        BackupArchive::stepHook = hook;
        db.init(a[1]);
        return 0;
    }
    db.init(a[1]);
    BackupArchive::stepHook = hook;
    BackupArchive::restoreInto(db, a[2]);
    return 0;
}

// Copies a folder tree (a data folder before each kill).
void copyTree(const QString &from, const QString &to) {
    QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo &f :
         src.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (f.isDir())
            copyTree(f.filePath(), QDir(to).filePath(f.fileName()));
        else
            QFile::copy(f.filePath(), QDir(to).filePath(f.fileName()));
    }
}

// Runs the kill child with the given mode until it gets through; for each step it was killed at,
// check(k) looks at what the next start finds.
void killAtEveryStep(const QString &mode, const QString &pristine, const QString &archive,
                     const std::function<void(int, const QString &)> &check) {
    QTemporaryDir scratch;
    for (int k = 0;; ++k) {
        QVERIFY2(k < 200, "the restore never got through");
        const QString root = scratch.filePath(QString("k%1").arg(k));
        copyTree(pristine, root);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, QStringList{mode, root, archive, QString::number(k)}.join('|'));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForFinished(60000));
        if (child.exitStatus() == QProcess::NormalExit) {
            QCOMPARE(child.exitCode(), 0);
            QVERIFY2(k > 5, "the child never reached a step");
            check(-1, root);
            return;
        }
        check(k, root);
        if (QTest::currentTestFailed())
            return;
        QDir(root).removeRecursively();
    }
}

// The data folder after a restore or an undo: no leftovers of the swap, and the receipts folder
// holds exactly the files the book's rows name.
void expectTidy(AppDb &db) {
    for (const char *left :
         {"restore-staging", "restore-previous", "restore-discard", "restore-undone", "restore-check"})
        QVERIFY2(!QFileInfo::exists(QDir(db.dataDir).filePath(left)), left);
    sql::Stmt st(db.raw(), "SELECT COUNT(DISTINCT file_path) FROM attachments");
    st.step();
    QCOMPARE(qint64(QDir(db.attachDir).entryList(QDir::Files | QDir::Hidden).size()), st.col(0).toInt64());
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
        QCOMPARE(written.entries.size(), 1 + b.receipts.size() + 1); // the bin's file too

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
        QCOMPARE(s.db.restoreDeleted(s.db.bin(2025).first().txn.id), 0); // its receipt file came back too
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
        // Receipt files deleted by the clear are gone with it (the bin's too): only an archive
        // brings them back.
        QStringList after = bookDigest(s.db);
        QCOMPARE(after.size(), before.size() - 1);
        QCOMPARE(s.db.txns(s.db.allAccounts()[1].id, 2025).size(), 4);
        QCOMPARE(s.db.restoreDeleted(s.db.bin(2025).first().txn.id), 1); // back, without its file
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
        QList<std::pair<QString, QByteArray>> entries = {{"accounting.db", book},
                                                         {"attachments/1_1.jpg", receipt}};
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
            makeZip(bad, entries + QList<std::pair<QString, QByteArray>>{{"attachments/2_2.jpg", "x"}},
                    manifestFor(entries));
        } else if (kind == "dotdot" || kind == "absolute") {
            const QString name = kind == "dotdot" ? "attachments/../../x" : "/etc/x";
            auto e = entries + QList<std::pair<QString, QByteArray>>{{name, "x"}};
            makeZip(bad, e, manifestFor(e));
        } else if (kind == "link") {
            auto e = entries;
            e[1].second = "/etc/passwd";
            makeZip(bad, e, manifestFor(e), "attachments/1_1.jpg");
        } else if (kind == "bomb") {
            auto e = entries + QList<std::pair<QString, QByteArray>>{
                                   {"attachments/3_3.jpg", QByteArray(20 * 1024 * 1024, '\0')}};
            makeZip(bad, e, manifestFor(e));
        } else if (kind == "claim") {
            QByteArray m = manifestFor(entries);
            m.replace(QString(R"("size":%1)").arg(receipt.size()).toUtf8(), R"("size":900000000000)");
            makeZip(bad, entries, m);
        } else if (kind == "newer") {
            const QString copy = scratch.filePath("book.db");
            {
                openBookFile(copy)->setSchemaVersion(AppDb::kSchemaVersion + 1);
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
        QVERIFY(!QFileInfo::exists("/tmp/x") ||
                QFileInfo("/tmp/x").lastModified() < QDateTime::currentDateTime().addSecs(-60));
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
        QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 8); // 7 receipts' sources (one of them deleted since) + keep.zip
        // Inside the data folder only safety/ takes an archive.
        QVERIFY_THROWS_EXCEPTION(BackupError,
                                 BackupArchive::write(s.db, QDir(s.db.dataDir).filePath("x.zip")));
        QVERIFY_THROWS_EXCEPTION(BackupError,
                                 BackupArchive::write(s.db, QDir(s.db.attachDir).filePath("x.zip")));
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
        QCOMPARE(BackupArchive::safetyCopies(s.db.dataDir).size(),
                 3); // the safety folder stays with the data
    }

    // When an automatic backup is due, and what it leaves in its folder.
    void automaticBackups_data() {
        QTest::addColumn<QString>("every");
        QTest::addColumn<QString>("last"); // last written, "" = never
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("atClose");
        QTest::newRow("off") << ""
                             << "" << false << false;
        QTest::newRow("at close, never written") << "close"
                                                 << "" << false << true;
        QTest::newRow("daily, never written") << "daily"
                                              << "" << true << true;
        QTest::newRow("daily, written today") << "daily"
                                              << "2026-12-15 08:00" << false << false;
        QTest::newRow("daily, written yesterday late") << "daily"
                                                       << "2026-12-14 23:59" << true << true;
        QTest::newRow("weekly, written 6 days ago") << "weekly"
                                                    << "2026-12-09 10:00" << false << false;
        QTest::newRow("weekly, written 7 days ago") << "weekly"
                                                    << "2026-12-08 10:00" << true << true;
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
        // Written, recorded, pruned to the newest `keep` of those the program wrote: the user's own
        // backups stay, even named as the program names them (as "ສຳຮອງດຽວນີ້" proposes), and one
        // of the name the program is about to write is not replaced.
        s.db.setConfig("auto_backup_keep", "2");
        writeFile(folder.path(), "accounting_backup_mine.zip", "the user's own file");
        writeFile(folder.path(), "accounting_backup_20261101_0900.zip", "the user's year-end backup");
        writeFile(folder.path(), "accounting_backup_20261202_0900.zip", "saved by hand that minute");
        for (int day = 1; day <= 4; ++day)
            BackupArchive::autoBackup(s.db, QDateTime(QDate(2026, 12, day), QTime(9, 0)));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
                 QStringList({"accounting_backup_20261101_0900.zip", "accounting_backup_20261202_0900.zip",
                              "accounting_backup_20261203_0900.zip", "accounting_backup_20261204_0900.zip",
                              "accounting_backup_mine.zip"}));
        QCOMPARE(readAll(folder.filePath("accounting_backup_20261202_0900.zip")),
                 QByteArray("saved by hand that minute"));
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

    // A restore killed before and after each of its file-system steps: the next start has exactly
    // the old book or exactly the restored one, all its receipts with it, and says which.
    void killedAtEveryStepOfARestore() {
        QTemporaryDir scratch;
        const QString pristine = scratch.filePath("root");
        const QString archive = scratch.filePath("new.zip");
        QStringList oldBook, newBook;
        {
            AppDb db;
            db.init(pristine);
            const Book b = buildBook(db, scratch.path());
            writeArchive(db, archive);
            newBook = bookDigest(db);
            db.deleteCompany(b.second);
            const qint64 t =
                db.addTxn(txn(db.allAccounts()[0].id, 2026, "2026-05-05", 77, 0, "only in the old book"));
            db.addAttachment(t, writeFile(scratch.path(), "old.png", "old receipt"));
            db.emptyBin(); // the old book's bin is empty, the archive's is not
            oldBook = bookDigest(db);
        }
        int seen[2] = {0, 0};
        killAtEveryStep("restore", pristine, archive, [&](int k, const QString &root) {
            AppDb db;
            db.init(root);
            const QStringList now = bookDigest(db);
            const int which = now == oldBook ? 0 : now == newBook ? 1 : -1;
            QVERIFY2(which >= 0, qPrintable(QString("killed at step %1:\n").arg(k) + now.join('\n')));
            QVERIFY2(k >= 0 || which == 1, "a restore that got through left the old book");
            ++seen[which];
            if (k >= 0 && which == 1) // what the start tells the user
                QCOMPARE(int(db.interruptedRestore), int(AppDb::RestoreOutcome::Finished));
            if (which == 0)
                QVERIFY(db.interruptedRestore != AppDb::RestoreOutcome::Finished);
            expectTidy(db);
            // The start after that finds the same book and has nothing more to say.
            db.close();
            AppDb again;
            again.init(root);
            QCOMPARE(bookDigest(again), now);
            QCOMPARE(int(again.interruptedRestore), int(AppDb::RestoreOutcome::None));
            again.addTxn(txn(again.allAccounts()[0].id, 2026, "2026-06-06", 1, 0)); // writable
        });
        QVERIFY(seen[0] > 3 && seen[1] > 3);
    }

    // A restore finished at a start, killed before and after each of its steps, with the old book
    // closed cleanly or its write-ahead log still beside it (the program was stopped): a restored
    // book that does not open gives the previous one back whole, one that opens stays.
    void aRestoreFinishedAtAStart_data() {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("log");
        QTest::newRow("does not open") << false << false;
        QTest::newRow("does not open, the old book's log beside it") << false << true;
        QTest::newRow("opens, the old book's log beside it") << true << true;
    }
    void aRestoreFinishedAtAStart() {
        QFETCH(bool, opens);
        QFETCH(bool, log);
        QTemporaryDir scratch;
        const QString pristine = scratch.filePath("root");
        const QString built = log ? scratch.filePath("live") : pristine;
        QStringList oldBook, newBook;
        const QString staged = scratch.filePath("staged.db");
        if (opens) {
            AppDb other;
            other.init(scratch.filePath("other"));
            makeSmallBook(other);
            other.addCompany("ບໍລິສັດ ທີ່ກູ້ຄືນ", "RS");
            other.backupTo(staged);
            newBook = bookDigest(other);
        }
        {
            AppDb db;
            db.init(built);
            buildBook(db, scratch.path());
            db.addTxn(txn(db.allAccounts()[0].id, 2026, "2026-05-05", 77, 0, "the old book's last save"));
            oldBook = bookDigest(db);
            // As a restore leaves it once READY is written.
            const QString staging = QDir(db.dataDir).filePath("restore-staging");
            QDir().mkpath(QDir(staging).filePath("attachments"));
            QDir().mkpath(QDir(staging).filePath("deleted-receipts"));
            if (opens) {
                QVERIFY(QFile::copy(staged, QDir(staging).filePath("accounting.db")));
            } else {
                writeFile(staging, "accounting.db",
                          QByteArray("SQLite format 3\0", 16) + QByteArray(8192, '\x5a'));
                writeFile(QDir(staging).filePath("attachments"), "9_9.jpg", "restored receipt");
            }
            writeFile(staging, "READY", "2026-12-15T10:00:00");
            if (log) {
                QVERIFY(QFileInfo(db.dbPath + "-wal").size() > 0);
                copyTree(built, pristine); // as a kill leaves it: the book, its log and the log's index
            }
        }
        killAtEveryStep("open", pristine, QString(), [&](int k, const QString &root) {
            AppDb db;
            db.init(root);
            QCOMPARE(bookDigest(db), opens ? newBook : oldBook);
            if (k >= 0)
                QCOMPARE(int(db.interruptedRestore),
                         int(opens ? AppDb::RestoreOutcome::Finished : AppDb::RestoreOutcome::Undone));
            db.quickCheck();
            expectTidy(db);
        });
        if (opens)
            return;
        // Said with the reason when it happens at a start.
        const QString root = scratch.filePath("once");
        copyTree(pristine, root);
        AppDb db;
        db.init(root);
        QCOMPARE(int(db.interruptedRestore), int(AppDb::RestoreOutcome::Undone));
        QVERIFY(db.restoreFailure.contains("accounting.db"));
    }

    // Pruning never takes the archive being restored nor the copy just written, and goes by the
    // order copies were written, not by the clock.
    void pruningKeepsWhatMatters_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("restoring the oldest of ten") << "oldest";
        QTest::newRow("the size budget would take the chosen one") << "budget";
        QTest::newRow("the clock set back") << "clock";
    }
    void pruningKeepsWhatMatters() {
        QFETCH(QString, kind);
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        const QString safety = QDir(s.db.dataDir).filePath("safety");
        if (kind == "budget") {
            // Copies of about 700 KB each under a budget of 1 MB: only one fits.
            const qint64 t = s.db.addTxn(txn(s.db.allAccounts()[0].id, 2026, "2026-01-01", 1, 0));
            QByteArray noise(700 * 1024, Qt::Uninitialized);
            for (char &c : noise)
                c = char(QRandomGenerator::global()->bounded(256));
            s.db.addAttachment(t, writeFile(scratch.path(), "big.jpg", noise));
        }
        const int count = kind == "oldest" ? 10 : 3;
        for (int i = 0; i < count; ++i)
            BackupArchive::safetyCopy(s.db, QString("step-%1").arg(i));
        const QStringList before = bookDigest(s.db);
        if (kind == "clock") {
            // Written while the clock said 2099: every earlier name sorts after the next one.
            QStringList index;
            const auto copies = BackupArchive::safetyCopies(s.db.dataDir);
            for (int i = int(copies.size()) - 1; i >= 0; --i) {
                const QString name =
                    QString("209901%1_120000000_step-%2.zip").arg(10 + i).arg(copies.size() - 1 - i);
                QVERIFY(QFile::rename(copies[i].path, QDir(safety).filePath(name)));
                index << name;
            }
            writeFile(safety, "index.txt", index.join('\n').toUtf8() + "\n");
            const QString written = BackupArchive::safetyCopy(s.db, "after", 3);
            QVERIFY(QFileInfo::exists(written));
            const auto after = BackupArchive::safetyCopies(s.db.dataDir);
            QCOMPARE(after.size(), 3);
            QCOMPARE(after.first().path, written);
            QCOMPARE(after[1].reason, QString("step-2"));
            QCOMPARE(after[2].reason, QString("step-1")); // step-0, the oldest written, went
            return;
        }
        if (kind == "budget") {
            s.db.setConfig("safety_max_mb", "1");
            QCOMPARE(BackupArchive::safetyCopies(s.db.dataDir).size(),
                     3); // written before the budget was set
        }
        const QString oldest = BackupArchive::safetyCopies(s.db.dataDir).last().path;
        s.db.clearYearData(2025);
        {
            // As the settings page does: the chosen archive is in use from the question on.
            const BackupArchive::InUse inUse(oldest);
            const QString written = BackupArchive::safetyCopy(s.db, "restore");
            QVERIFY(QFileInfo::exists(written));
            QVERIFY(QFileInfo::exists(oldest));
            BackupArchive::restoreInto(s.db, oldest);
            QVERIFY(QFileInfo::exists(written));
        }
        QCOMPARE(bookDigest(s.db), before);
        QVERIFY(QFileInfo::exists(oldest));
        const auto copies = BackupArchive::safetyCopies(s.db.dataDir);
        QCOMPARE(copies.size(), kind == "oldest" ? 11 : 2); // ten, and the one in use
        QCOMPARE(copies.first().reason, QString("restore"));
        QCOMPARE(copies.last().path, oldest);
    }

    // A purge waiting between clicks takes nothing from a backup being written: the progress
    // window runs the event loop, and with it the purge timer.
    void backupWhileAPurgeWaits() {
        TempStore s;
        QTemporaryDir scratch;
        const Book b = buildBook(s.db, scratch.path());
        s.db.inlineDeleteLimit = 1;
        s.db.deleteCompany(b.second); // its movements and two receipts wait for the purge
        QVERIFY(s.db.purgePending());
        int steps = 0;
        const QString archive = scratch.filePath("during.zip");
        const BackupManifest m = BackupArchive::write(s.db, archive, [&](qint64, qint64) {
            s.db.purgeStep(1, 0); // what the purge timer would do meanwhile
            ++steps;
        });
        QVERIFY(steps > 0);
        QCOMPARE(m.missingReceipts, 0);
        QCOMPARE(m.entries.size(), 1 + b.receipts.size() + 1); // every receipt the snapshot names, the bin's
        BackupArchive::inspect(archive);
        while (s.db.purgeStep()) {
        }
        QVERIFY(!s.db.purgePending());
    }

    // Receipts of earlier versions kept any name: every one is packed under a safe name and comes
    // back byte for byte under its row.
    void receiptsWithAnyNameRoundTrip() {
        TempStore source, target;
        QTemporaryDir scratch;
        const SmallBook b = makeSmallBook(source.db);
        const qint64 t = source.db.txns(b.lakCash, 2024).first().id;
        const QStringList names = {"7_1690000000.ສະແກນ",
                                   "8_1690000001.JPG",
                                   "9_1690000002 ສຳເນົາ.pdf",
                                   "10_1.jpg",
                                   "10_1.JPG",
                                   "x0123456789abcdef0123456789abcdef01234567.jpg",
                                   "ໃບບິນ"};
        for (int i = 0; i < names.size(); ++i) {
            source.db.addAttachment(t,
                                    writeFile(scratch.path(), "r.jpg", QByteArray(100 + i, char('a' + i))));
            sql::Stmt last(source.db.raw(), "SELECT id, file_path FROM attachments ORDER BY id DESC LIMIT 1");
            QVERIFY(last.step());
            const QString renamed = QDir(source.db.attachDir).filePath(names[i]);
            QVERIFY(QFile::rename(QString::fromStdString(last.col(1).toStdString()), renamed));
            sql::Stmt upd(source.db.raw(), "UPDATE attachments SET file_path=? WHERE id=?");
            upd.bind(1, renamed.toStdString());
            upd.bind(2, last.col(0).toInt64());
            upd.exec();
        }
        const QStringList before = bookDigest(source.db);
        const QString archive = scratch.filePath("names.zip");
        const BackupManifest m = writeArchive(source.db, archive);
        QCOMPARE(m.missingReceipts, 0);
        QCOMPARE(m.entries.size(), 1 + names.size());
        QSet<QString> folded;
        for (const auto &e : m.entries) {
            QVERIFY2(QRegularExpression("^(accounting\\.db|attachments/[a-z0-9][a-z0-9._-]*)$")
                         .match(e.name)
                         .hasMatch(),
                     qPrintable(e.name));
            folded.insert(e.name.toLower());
        }
        QCOMPARE(folded.size(), m.entries.size());
        BackupArchive::restoreInto(target.db, archive);
        QCOMPARE(bookDigest(target.db), before);
        QCOMPARE(target.db.attachmentsOf(t).size(), names.size());
        expectTidy(target.db);
    }

    // An archive of the earlier version holds a book of the first schema and named a receipt entry
    // by its stored name, capitals and all: it still restores, each receipt under its row, and the
    // book opens upgraded with the same figures.
    void anArchiveOfTheEarlierVersionRestores() {
        TempStore source, target;
        QTemporaryDir scratch;
        const SmallBook b = makeSmallBook(source.db);
        const qint64 t = source.db.txns(b.lakCash, 2024).first().id;
        source.db.addAttachment(t, writeFile(scratch.path(), "scan.jpg", "old scan"));
        {
            sql::Stmt upd(source.db.raw(),
                          "UPDATE attachments SET file_path='C:\\tavo\\attachments\\8_1690000000.JPG'");
            upd.exec();
        }
        const QString copy = scratch.filePath("old.db");
        source.db.backupTo(copy);
        downgradeToSchema1(copy);
        const QList<std::pair<QString, QByteArray>> entries = {{"accounting.db", readAll(copy)},
                                                               {"attachments/8_1690000000.JPG", "old scan"}};
        const QString archive = scratch.filePath("old.zip");
        makeZip(archive, entries, manifestFor(entries));
        QCOMPARE(BackupArchive::inspect(archive).receipts, 1);
        QCOMPARE(BackupArchive::inspect(archive).schema, 1);
        BackupArchive::restoreInto(target.db, archive);
        QCOMPARE(target.db.raw().queryInt("PRAGMA user_version"), AppDb::kSchemaVersion);
        QCOMPARE(target.db.summary(2024, "2024-01-01", "2024-12-31").size(),
                 source.db.summary(2024, "2024-01-01", "2024-12-31").size());
        QCOMPARE(target.db.closingBalance(b.lakCash, 2024), source.db.closingBalance(b.lakCash, 2024));
        const QList<QVariantMap> rows = target.db.attachmentsOf(t);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(readAll(rows.first().value("file_path").toString()), QByteArray("old scan"));
        expectTidy(target.db);
        // Upgraded with an empty history, which records from then on: a deletion goes to the bin.
        QVERIFY(target.db.history(t).isEmpty());
        target.db.deleteTxn(t);
        QCOMPARE(target.db.bin(2024).size(), 1);
        QCOMPARE(target.db.restoreDeleted(t), 0);
        QCOMPARE(readAll(target.db.attachmentsOf(t).first().value("file_path").toString()), QByteArray("old scan"));
    }

    // A book from elsewhere may name any path as a receipt: only the attachments folder is read.
    void receiptPathsOutsideTheFolderAreNeverRead() {
        TempStore s;
        QTemporaryDir scratch;
        const SmallBook b = makeSmallBook(s.db);
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        s.db.addAttachment(t, writeFile(scratch.path(), "fine.jpg", "a receipt"));
        const QString home = scratch.filePath("home");
        QDir().mkpath(home + "/.ssh");
        writeFile(home + "/.ssh", "id_ed25519", "PRIVATE KEY 1");
        const QString absolute = writeFile(scratch.path(), "secret.jpg", "PRIVATE KEY 2");
        {
            sql::Stmt ins(s.db.raw(),
                          "INSERT INTO attachments(txn_id, file_path, file_name) VALUES(?, ?, 'x')");
            for (const QString &p : {QString(".ssh/id_ed25519"), absolute}) {
                ins.bind(1, static_cast<qint64>(t));
                ins.bind(2, p.toStdString());
                ins.exec();
                ins.reset();
            }
        }
        const QString plain = scratch.filePath("plain.db");
        s.db.backupTo(plain);
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(home);
        for (bool restored : {false, true}) {
            if (restored)
                BackupArchive::restoreInto(s.db, plain);
            for (const QVariantMap &r : s.db.attachmentsOf(t))
                QVERIFY2(r.value("file_path").toString().startsWith(s.db.attachDir + "/"),
                         qPrintable(r.value("file_path").toString()));
            QVERIFY(s.db.resolveAttachment(".ssh/id_ed25519").isEmpty());
            QVERIFY(s.db.resolveAttachment(absolute).isEmpty());
            const QString archive = scratch.filePath(QString("after-%1.zip").arg(restored));
            const BackupManifest m = writeArchive(s.db, archive);
            QCOMPARE(m.missingReceipts, 2);
            QCOMPARE(m.entries.size(), 2);
            QVERIFY(!readAll(archive).contains("PRIVATE KEY"));
        }
        QDir::setCurrent(cwd);
    }

    // A book rebuilt from a dump lost its schema version: refused before anything is swapped,
    // archive or plain copy, and a start on such a file says so instead of failing half-way.
    void aBookWithoutItsSchemaVersionIsRefused() {
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        const QStringList before = bookDigest(s.db);
        const QStringList files = folderDigest(s.db.dataDir);
        const QString dump = scratch.filePath("dump.db");
        s.db.backupTo(dump);
        {
            openBookFile(dump)->setSchemaVersion(0);
        }
        const QList<std::pair<QString, QByteArray>> entries = {{"accounting.db", readAll(dump)}};
        makeZip(scratch.filePath("dump.zip"), entries, manifestFor(entries));
        for (const QString &candidate : {dump, scratch.filePath("dump.zip")}) {
            for (bool restoring : {false, true}) {
                try {
                    if (restoring)
                        BackupArchive::restoreInto(s.db, candidate);
                    else
                        BackupArchive::inspect(candidate);
                    QFAIL("a book without its schema version was accepted");
                } catch (const BackupError &e) {
                    QCOMPARE(int(e.kind), int(BackupError::NotABackup));
                }
            }
        }
        QCOMPARE(bookDigest(s.db), before);
        QCOMPARE(folderDigest(s.db.dataDir), files);
        // Found in the data folder at a start: refused, the file left as it was.
        QTemporaryDir other;
        const QString folder = QDir(other.path()).filePath("tavo_accounting_la");
        QDir().mkpath(folder);
        QFile::copy(dump, QDir(folder).filePath("accounting.db"));
        const QByteArray bytes = fileDigest(QDir(folder).filePath("accounting.db"));
        AppDb db;
        try {
            db.init(other.path());
            QFAIL("opened a book without its schema version");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains("not a book of this program"), e.what());
        }
        QCOMPARE(fileDigest(QDir(folder).filePath("accounting.db")), bytes);
    }

    // What belongs to this machine stays across a restore; the password is the user's choice.
    void thisMachinesSettingsStay_data() {
        QTest::addColumn<bool>("keepCurrentPassword");
        QTest::newRow("the current password") << true;
        QTest::newRow("the backup's password") << false;
    }
    void thisMachinesSettingsStay() {
        QFETCH(bool, keepCurrentPassword);
        TempStore s;
        QTemporaryDir scratch;
        makeSmallBook(s.db);
        const QStringList keys = {"auto_backup_dir", "auto_backup_every", "auto_backup_keep", "safety_max_mb",
                                  "last_backup"};
        for (const QString &k : keys)
            s.db.setConfig(k, "then " + k);
        s.db.setPassword("backup-pw");
        const QString archive = scratch.filePath("b.zip");
        writeArchive(s.db, archive);
        for (const QString &k : keys)
            s.db.setConfig(k, "now " + k);
        s.db.setPassword("current-pw");
        RestoreOptions options;
        options.keepCurrentPassword = keepCurrentPassword;
        BackupArchive::restoreInto(s.db, archive, {}, {}, options);
        for (const QString &k : keys)
            QCOMPARE(*s.db.getConfig(k), "now " + k);
        QCOMPARE(s.db.verifyPassword("current-pw"), keepCurrentPassword);
        QCOMPARE(s.db.verifyPassword("backup-pw"), !keepCurrentPassword);
    }

    // The counts shown before a restore come from the books, as every screen shows them.
    void countsComeFromTheBook() {
        TempStore s;
        QTemporaryDir scratch;
        const Book b = buildBook(s.db, scratch.path());
        s.db.inlineDeleteLimit = 1;
        s.db.deleteCompany(b.second); // four movements, two with a receipt, wait for the purge
        QCOMPARE(BackupArchive::countsOf(s.db.dbPath).movements, 10);
        QCOMPARE(BackupArchive::countsOf(s.db.dbPath).receipts, 4);
        const QString archive = scratch.filePath("b.zip");
        writeArchive(s.db, archive);
        const BackupManifest read = BackupArchive::inspect(archive);
        QCOMPARE(read.movements, 10);
        QCOMPARE(read.receipts, 4);
        // A manifest that claims more than the book holds.
        const QString copy = scratch.filePath("book.db");
        s.db.backupTo(copy);
        const QList<std::pair<QString, QByteArray>> entries = {{"accounting.db", readAll(copy)}};
        QByteArray manifest = manifestFor(entries);
        manifest.replace(R"("schema":1,)", R"("schema":1,"movements":48210,"companies":99,)");
        makeZip(scratch.filePath("edited.zip"), entries, manifest);
        const BackupManifest edited = BackupArchive::inspect(scratch.filePath("edited.zip"));
        QCOMPARE(edited.movements, 10);
        QCOMPARE(edited.companies, 1);
    }

    // Inspection writes only what a book can plausibly be, beside the data, and stops when asked.
    void inspectionBoundsWhatItWrites() {
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        // 40 MiB that deflate about 200 times: within the general ratio, far beyond a book.
        QByteArray big(40 * 1024 * 1024, '\0');
        big.replace(0, 16, QByteArray("SQLite format 3\0", 16));
        for (int i = 2048; i < big.size(); i += 2048)
            for (int j = 0; j < 4; ++j)
                big[i + j] = char(QRandomGenerator::global()->bounded(256));
        const QList<std::pair<QString, QByteArray>> entries = {{"accounting.db", big}};
        const QString bomb = scratch.filePath("bomb.zip");
        makeZip(bomb, entries, manifestFor(entries));
        QVERIFY(QFileInfo(bomb).size() * 100 < big.size() && QFileInfo(bomb).size() * 1000 > big.size());
        const QString check = QDir(s.db.dataDir).filePath("restore-check");
        try {
            BackupArchive::inspect(bomb, {}, {}, s.db.dataDir);
            QFAIL("a book that deflates 200 times was extracted");
        } catch (const BackupError &e) {
            QCOMPARE(int(e.kind), int(BackupError::Unsafe));
        }
        QVERIFY(!QFileInfo::exists(check));
        // Cancel stops a sound archive's check; nothing stays behind.
        const QString good = scratch.filePath("good.zip");
        writeArchive(s.db, good);
        int asked = 0;
        try {
            BackupArchive::inspect(
                good, {}, [&] { return ++asked > 1; }, s.db.dataDir);
            QFAIL("a cancelled check went on");
        } catch (const BackupError &e) {
            QCOMPARE(int(e.kind), int(BackupError::Cancelled));
        }
        QVERIFY(!QFileInfo::exists(check));
        QCOMPARE(BackupArchive::inspect(good, {}, {}, s.db.dataDir).movements, 14);
        QVERIFY(!QFileInfo::exists(check));
    }

    // Every receipt entry must be named by exactly one row of the archive's own book.
    void receiptEntriesMustBeNamedByTheBook_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a receipt no row names") << "unnamed";
        QTest::newRow("twin names differing in case") << "twins";
        QTest::newRow("a thousand tiny entries") << "many";
    }
    void receiptEntriesMustBeNamedByTheBook() {
        QFETCH(QString, kind);
        TempStore s;
        QTemporaryDir scratch;
        buildBook(s.db, scratch.path());
        const QStringList before = bookDigest(s.db);
        const QStringList files = folderDigest(s.db.dataDir);
        const QString copy = scratch.filePath("book.db");
        s.db.backupTo(copy);
        QList<std::pair<QString, QByteArray>> entries = {{"accounting.db", readAll(copy)}};
        // The book's own receipts, as the writer names them.
        {
            const auto d = openBookFile(copy, sql::OpenMode::ReadOnly);
            sql::Stmt st(*d, "SELECT file_path FROM attachments");
            while (st.step()) {
                const QString stored = st.col(0).toText();
                entries.append(std::pair<QString, QByteArray>(
                    "attachments/" + BackupArchive::receiptEntryName(stored), readAll(stored)));
            }
        }
        const QString good = scratch.filePath("good.zip");
        makeZip(good, entries, manifestFor(entries));
        BackupArchive::inspect(good); // the same entries are a sound archive
        if (kind == "unnamed") {
            entries.append(std::pair<QString, QByteArray>("attachments/99_1.jpg", "not named by any row"));
        } else if (kind == "twins") {
            const auto last = entries.last();
            entries.append(
                std::pair<QString, QByteArray>(last.first.left(last.first.size() - 3) + "JPG", last.second));
        } else {
            for (int i = 0; i < 1000; ++i)
                entries.append(
                    std::pair<QString, QByteArray>(QString("attachments/%1_0.jpg").arg(100000 + i), "x"));
        }
        const QString bad = scratch.filePath("bad.zip");
        makeZip(bad, entries, manifestFor(entries));
        for (bool restoring : {false, true}) {
            try {
                if (restoring)
                    BackupArchive::restoreInto(s.db, bad);
                else
                    BackupArchive::inspect(bad);
                QFAIL("an archive with receipts no row names was accepted");
            } catch (const BackupError &e) {
                QVERIFY2(e.kind == BackupError::Unsafe, e.what());
            }
        }
        QCOMPARE(bookDigest(s.db), before);
        QCOMPARE(folderDigest(s.db.dataDir), files);
    }
};

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildEnv))
        return killChild(qEnvironmentVariable(kChildEnv).split('|'));
    TestBackup t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_backup.moc"
