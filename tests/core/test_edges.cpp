// The store at its edges: where its files may be written, which journals it plays back, what it
// refuses to book, and which files it may delete.
#include "db.h"
#include "excel_service.h"
#include "file_ops.h"
#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <optional>
#include <sys/stat.h>

namespace {
// A movement that must survive a reopen: proof the book is still the live, writable file.
void proveWritable(TempStore &s, const SmallBook &b) {
    // Written through the store under test and read through a second AppDb on the same folder. The
    // count of 1 relies on this account having no other movement in 2024, so call this once per
    // store.
    s.db.addTxn(txn(b.usdCash, 2024, "2024-06-01", 7, 0, "after"));
    AppDb again;
    again.init(s.dir.path());
    QCOMPARE(again.txns(b.usdCash, 2024).size(), 1);
    QCOMPARE(again.txns(b.usdCash, 2024).first().description, QString("after"));
}

// The book and its rollback journal as a crash in the middle of a transaction leaves them (a
// book of an earlier version, or one whose mode could not be changed): the working connection
// writes page 1 and enough rows to spill into the file, and both files are copied before it
// rolls back. The program must have closed the book (the mode changes only on the one connection).
void crashCopy(const QString &dbPath, const QString &toFolder) {
    const auto c = openBookFile(dbPath);
    // PERSIST leaves the journal file in place and takes the book out of write-ahead mode. SQLite
    // answers with the mode in force, so the comparison also shows that the change was accepted.
    QCOMPARE(c->queryText("PRAGMA journal_mode = PERSIST"), QString("persist"));
    c->exec("PRAGMA cache_size = 2"); // spill at once: the book is written while the journal is hot
    c->exec("BEGIN IMMEDIATE");
    c->setSchemaVersion(1); // page 1 goes into the journal
    c->exec("UPDATE transactions SET description = description || ' changed'");
    // Adds one company for each movement. These rows are not committed, so a correct recovery must
    // remove them again.
    c->exec("INSERT INTO companies(name) SELECT 'crash ' || id FROM transactions");
    QDir().mkpath(toFolder);
    // The copies are taken while the transaction is open. SQLite finds a journal by adding
    // "-journal" to the book's name, so both files must keep matching names in the new folder.
    for (const char *suffix : {"", "-journal"})
        QFile::copy(dbPath + QLatin1String(suffix),
                    QDir(toFolder).filePath(QStringLiteral("accounting.db") + QLatin1String(suffix)));
    // The source book returns to its former state; just the copies look as if the program had
    // crashed.
    c->exec("ROLLBACK");
}

// Inserts rows directly in one transaction, without addTxn, so that tens of thousands can be made
// quickly.
void bulkYear(AppDb &db, qint64 account, int year, int count) {
    sql::Txn tx(db.raw());
    sql::Stmt st(db.raw(),
                 "INSERT INTO transactions(account_id, year, txn_date, voucher_no, description, income, "
                 "expense) VALUES(?, ?, ?, 'V', ?, 1, 0)");
    const std::string date = std::to_string(year) + "-05-05";
    for (int i = 0; i < count; ++i) {
        st.bind(1, static_cast<qint64>(account));
        st.bind(2, year);
        st.bind(3, date);
        // Long texts make the book large: 50000 rows carry about 6 MB of descriptions. The letter
        // goes round the alphabet, so row 0 has 'a', row 25 'z' and row 26 'a' again.
        st.bind(4, std::string(120, char('a' + i % 26)));
        st.exec();
        // A statement must be reset before its parameters can be bound again for the next row.
        st.reset();
    }
    tx.commit();
}
} // namespace

// Each test builds its own store and, where it needs a broken state, makes it with raw SQL or by
// changing files behind AppDb's back. Tests with a function of the same name ending in _data run
// once for each row added there.
class TestEdges : public QObject {
    Q_OBJECT

private slots:
    void backupTargetsInsideTheDataFolderAreRefused_data() {
        QTest::addColumn<QString>("target"); // relative to the store's root; "@link" = symlink to the book
        QTest::addColumn<bool>("refused");
        QTest::newRow("the book itself") << "tavo_accounting_la/accounting.db" << true;
        QTest::newRow("through ..") << "tavo_accounting_la/attachments/../accounting.db" << true;
        QTest::newRow("a symlink to the book") << "@link" << true;
        QTest::newRow("its journal") << "tavo_accounting_la/accounting.db-journal" << true;
        QTest::newRow("the lock file") << "tavo_accounting_la/tavo_zuva.lock" << true;
        QTest::newRow("a receipt") << "tavo_accounting_la/attachments/1_1.jpg" << true;
        // The counterpart to the refusals: the folder that holds the data folder is an allowed
        // place, so the rule must not reach further up than the data folder.
        QTest::newRow("beside the data folder") << "accounting_backup.db" << false;
    }
    void backupTargetsInsideTheDataFolderAreRefused() {
        QFETCH(QString, target);
        QFETCH(bool, refused);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir elsewhere;
        QString path = QDir(s.dir.path()).filePath(target);
        // The link lies in another folder, so comparing the path's text with the data folder would
        // miss it; it has to be resolved first.
        if (target == "@link") {
            path = elsewhere.filePath("link.db");
            QVERIFY(QFile::link(s.db.dbPath, path));
        }
        // The lock file and the receipt are given known contents, so that a refusal which had
        // already overwritten them would show in the digest.
        if (target.endsWith(".lock") || target.endsWith(".jpg"))
            writeFile(QFileInfo(path).absolutePath(), QFileInfo(path).fileName(), "held");
        // An empty value stands for a target that does not exist yet, such as
        // accounting_backup.db.
        const QByteArray before = QFileInfo::exists(path) ? fileDigest(path) : QByteArray();
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.backupTo(path));
            if (!before.isEmpty() && !target.endsWith(".db"))
                QCOMPARE(fileDigest(path), before);
            // Workbooks are refused there as well (".xlsx" is added to the name, still inside).
            if (target == "@link")
                return proveWritable(s, b);
            // The prompt answers with the refused path whatever is suggested. The symlink row has
            // returned by now: with ".xlsx" added, its name would be an ordinary file outside the
            // data folder.
            const SavePrompt prompt = [&](const QString &, const QString &, const QString &) { return path; };
            QVERIFY_THROWS_EXCEPTION(
                ExportError, ExcelService::exportWorkbook(s.db, prompt, 2024, "2024-01-01", "2024-12-31"));
        } else {
            s.db.backupTo(path);
            QVERIFY(QFileInfo(path).size() > 0);
        }
        // Whether the target was refused or accepted, the book must still take a new movement and
        // show it to a second AppDb.
        proveWritable(s, b);
    }

    void journalsBesideTheBook_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        // The one journal that may be played back is the one the book itself left; the two rows
        // marked false pair a book with a journal that does not belong to its state.
        QTest::newRow("own hot journal: rolled back") << "own" << true;
        QTest::newRow("own hot journal, the schema past its first page") << "own, large schema" << true;
        QTest::newRow("older backup copied over the book") << "older copy" << false;
        QTest::newRow("another book's journal") << "foreign" << false;
    }
    void journalsBesideTheBook() {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir work;
        const QString older = work.filePath("older.db");
        // Taken before the later saves, so it is the same book in an earlier state, which the
        // "older copy" case puts back beside a newer journal.
        s.db.backupTo(older);
        if (kind == "own, large schema") // page 1 becomes an interior page of the schema table
            s.db.raw().exec("CREATE VIEW zz_later_tables AS SELECT '" + std::string(6000, 'x') + "' AS x");
        for (int i = 0; i < 3; ++i) // later saves: the live book's change counter moves on
            s.db.addTxn(txn(b.lakBank, 2024, "2024-02-02", 10 + i, 0));
        const QString crashed = work.filePath("root/tavo_accounting_la");
        // crashCopy changes the journal mode, which SQLite allows just when no other connection
        // has the book open.
        s.db.close();
        crashCopy(s.db.dbPath, crashed);
        const QString db = QDir(crashed).filePath("accounting.db"), journal = db + "-journal";
        // With an empty journal there would be nothing to play back or refuse, and the cases below
        // would prove nothing.
        QVERIFY(QFileInfo(journal).size() > 0);
        if (kind == "older copy") {
            // QFile::copy does not overwrite an existing file, so the old one has to go first; the
            // same holds for the journal further down.
            QFile::remove(db);
            QVERIFY(QFile::copy(older, db));
        } else if (kind == "foreign") {
            TempStore other;
            makeSmallBook(other.db);
            other.db.addCompany("Other", "O");
            other.db.close();
            {
                // That book's own history: commits in a rollback journal move its change counter.
                const auto o = openBookFile(other.db.dbPath);
                // In write-ahead mode a commit need not raise the change counter in the file
                // header. In rollback mode each of the five updates commits by itself and raises
                // it, so this book's history differs from the first one's.
                o->exec("PRAGMA journal_mode = PERSIST");
                for (int i = 0; i < 5; ++i)
                    o->exec("UPDATE companies SET name = name || '.'");
            }
            const QString otherCrash = work.filePath("other");
            crashCopy(other.db.dbPath, otherCrash);
            // The crashed book stays and just its journal is exchanged, so both files are sound by
            // themselves but do not belong together.
            QFile::remove(journal);
            QVERIFY(QFile::copy(QDir(otherCrash).filePath("accounting.db-journal"), journal));
        }
        // Taken before init, since merely opening a book with a hot journal can make SQLite write
        // to both files.
        const QByteArray dbBefore = fileDigest(db), journalBefore = fileDigest(journal);
        AppDb reopened;
        if (!opens) {
            try {
                reopened.init(work.filePath("root"));
                QFAIL("a journal of another file was accepted");
            } catch (const DbError &e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains("journal"), e.what());
                QVERIFY2(QString::fromUtf8(e.what()).contains(db), e.what()); // both files named
            }
            // A refusal must come before any playback: neither the book nor the journal may
            // change, so the user can still sort the two files out.
            QCOMPARE(fileDigest(db), dbBefore);
            QCOMPARE(fileDigest(journal), journalBefore);
            return;
        }
        reopened.init(work.filePath("root"));
        // Checks the whole book after the rollback, since some of its pages had already been
        // overwritten when the copy was made.
        reopened.quickCheck();
        QCOMPARE(reopened.companies().size(), 1); // the interrupted inserts are gone
        // The three saves made after the backup were committed before the crash, so the rollback
        // must keep them; just the interrupted changes go.
        QCOMPARE(reopened.txns(b.lakBank, 2024).size(), 3);
        QVERIFY(!reopened.txns(b.lakCash, 2024).first().description.endsWith("changed"));
    }

    // Checking an old digest also tries to store a newer hash. If that write fails, the right
    // password must still be accepted, or a book that cannot be written could not be opened at
    // all.
    void legacyPasswordUnlocksWhenTheBookCannotBeWritten() {
        TempStore s;
        s.db.setConfig("pwd_hash", AppDb::_hash("secret"));
        s.db.raw().exec("PRAGMA query_only = 1"); // stands for a read-only medium or a full disk
        QVERIFY(s.db.verifyPassword("secret"));
        // The failed write must not turn into acceptance either: a wrong password is still refused
        // while the book is read-only.
        QVERIFY(!s.db.verifyPassword("wrong"));
        QCOMPARE(*s.db.getConfig("pwd_hash"), AppDb::_hash("secret")); // upgrade postponed
        s.db.raw().exec("PRAGMA query_only = 0");
        QVERIFY(s.db.verifyPassword("secret"));
        QVERIFY(s.db.getConfig("pwd_hash")->startsWith("$argon2")); // upgraded at the next unlock
    }

    // The log holds a large transaction until the upkeep copies it into the book; the next write
    // then starts it again, cut back to 4 MB, and the book file alone holds every commit.
    void logShrinksAfterClearingALargeYear() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        bulkYear(s.db, b.lakBank, 2023, 50000);
        // backgroundStep returns true while work is left, so the loop runs until the upkeep has
        // caught up and the insert no longer counts towards the log size measured below.
        while (s.db.backgroundStep()) {
        }
        s.db.inlineDeleteLimit = 100000; // deleted at once, not left to the purge
        s.db.clearYearData(2023);
        const QString log = s.db.dbPath + "-wal";
        // The log must first have grown past 4 MB (4194304 bytes), otherwise the later size check
        // would pass without any shrinking.
        QVERIFY2(QFileInfo(log).size() > 4 * 1024 * 1024, qPrintable(QString::number(QFileInfo(log).size())));
        // Upkeep copies the log into the book but does not shorten the file yet; that happens with
        // the write that follows.
        while (s.db.backgroundStep()) {
        }
        s.db.addTxn(txn(b.usdCash, 2024, "2024-06-01", 7, 0, "after the clear"));
        QVERIFY2(QFileInfo(log).size() <= 4 * 1024 * 1024,
                 qPrintable(QString::number(QFileInfo(log).size())));
        // The last movement is still in the log at this point. Without another round the copy
        // below, which takes the book and not its "-wal" file, would lack it.
        while (s.db.backgroundStep()) {
        }
        // A copy of the book file alone, as a user might take by hand while the program runs.
        QTemporaryDir copy;
        QDir().mkpath(copy.filePath("tavo_accounting_la"));
        QVERIFY(QFile::copy(s.db.dbPath, copy.filePath("tavo_accounting_la/accounting.db")));
        AppDb copied;
        copied.init(copy.path());
        QCOMPARE(copied.txns(b.usdCash, 2024).size(), 1);
        // Both the cleared year and the new movement must show in the copy, so the deletion as
        // well as the insert reached the book file.
        QCOMPARE(copied.txns(b.lakBank, 2023).size(), 0);
    }

    void writtenFilesAreReadableByOthers_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("existingMode"); // 0: a new file
        QTest::addColumn<int>("expected");
        // With the umask of 022 set below, an ordinary new file gets 0666 without the bits 022,
        // which is 0644. A temporary file that is renamed into place often starts as 0600, which
        // others could not read.
        QTest::newRow("new backup") << "backup" << 0 << 0644;
        QTest::newRow("new workbook") << "workbook" << 0 << 0644;
        QTest::newRow("replaced backup keeps its mode") << "backup" << 0640 << 0640;
        // A file newly created under umask 022 could not be group-writable, so 0664 shows that the
        // mode was taken from the replaced file.
        QTest::newRow("replaced workbook keeps its mode") << "workbook" << 0664 << 0664;
    }
    void writtenFilesAreReadableByOthers() {
        QFETCH(QString, kind);
        QFETCH(int, existingMode);
        QFETCH(int, expected);
        // The umask belongs to the whole process, so it is fixed for a predictable result and put
        // back right after the file is written.
        const mode_t old = ::umask(022);
        TempStore s;
        makeSmallBook(s.db);
        QTemporaryDir out;
        const QString target = out.filePath(kind == "backup" ? "b.db" : "w.xlsx");
        if (existingMode) {
            writeFile(out.path(), QFileInfo(target).fileName(), "old");
            ::chmod(QFile::encodeName(target).constData(), mode_t(existingMode));
        }
        if (kind == "backup")
            s.db.backupTo(target);
        else
            ExcelService::exportWorkbook(
                s.db, [&](auto &&...) { return std::optional(target); }, 2024, "2024-01-01", "2024-12-31");
        ::umask(old);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The mask 07777 drops the file type from st_mode and keeps the permission bits along with
        // set-user, set-group and sticky.
        QCOMPARE(int(st.st_mode & 07777), expected);
    }

    // A receipt row is just text in the book and may name any path. Deleting a movement removes
    // its receipts, so the path must be checked before a file is deleted.
    void receiptFilesOutsideTheAttachmentsFolderAreNeverDeleted_data() {
        QTest::addColumn<QString>("named"); // what the row's file_path names
        QTest::newRow("the live book") << "@book";
        QTest::newRow("a file elsewhere") << "@elsewhere";
        QTest::newRow("through .. out of the folder") << "@dotdot";
    }
    void receiptFilesOutsideTheAttachmentsFolderAreNeverDeleted() {
        QFETCH(QString, named);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir elsewhere;
        const QString victim = writeFile(elsewhere.path(), "precious.pdf", "keep me");
        // The last form starts with the attachments folder and still leads to the live book, so
        // comparing the beginning of the path is not enough.
        const QString path = named == "@book"        ? s.db.dbPath
                             : named == "@elsewhere" ? victim
                                                     : s.db.attachDir + "/../accounting.db";
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        // The row is inserted by hand because addAttachment files the receipt in the attachments
        // folder and could not produce such a path.
        sql::Stmt st(s.db.raw(),
                     "INSERT INTO attachments(txn_id, file_path, file_name, kind) VALUES(?, ?, 'x', 'pdf')");
        st.bind(1, static_cast<qint64>(t));
        st.bind(2, path.toStdString());
        st.exec();
        const QByteArray book = fileDigest(s.db.dbPath);
        s.db.deleteTxn(t);
        QVERIFY(QFileInfo::exists(s.db.dbPath));
        QVERIFY(QFileInfo::exists(victim));
        // The small book has two movements here, so one left means the deletion itself went
        // through; just the foreign file was spared.
        QCOMPARE(s.db.txns(b.lakCash, 2024).size(), 1);
        Q_UNUSED(book);
    }

    void aMovedDataFolderStillFindsItsReceipts() {
        QTemporaryDir root;
        QTemporaryDir src;
        SmallBook b;
        qint64 t = 0;
        {
            // The block closes the book before its folder is renamed, so nothing holds the old
            // path when the move happens.
            AppDb db;
            db.init(root.filePath("old"));
            b = makeSmallBook(db);
            t = db.txns(b.lakCash, 2024).first().id;
            db.addAttachment(t, writeFile(src.path(), "bill.png", "png bytes"));
        }
        QVERIFY(QDir().rename(root.filePath("old"), root.filePath("new")));
        AppDb db;
        db.init(root.filePath("new"));
        const QVariantMap row = db.attachmentsOf(t).first();
        // The receipt was filed under "old", but the path handed out must lie in the attachments
        // folder of "new". Callers can open it without knowing about the move.
        const QString found = row["file_path"].toString();
        QCOMPARE(QFileInfo(found).absolutePath(), QFileInfo(db.attachDir).absoluteFilePath());
        // Compares contents and not just existence, so a path to some other file would not pass.
        QCOMPARE(fileDigest(found), QCryptographicHash::hash("png bytes", QCryptographicHash::Sha256));
        db.deleteTxn(t); // the moved file is the one removed
        QVERIFY(!QFileInfo::exists(found));
    }

    // A receipt file without a row may be left behind when a deletion or an import is interrupted.
    // The sweep moves such files to another folder, so a wrong guess can be undone.
    void leftOverReceiptFilesAreMovedAside() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        QTemporaryDir src;
        const qint64 t = s.db.txns(b.lakCash, 2024).first().id;
        s.db.addAttachment(t, writeFile(src.path(), "kept.jpg"));
        const QString kept = s.db.attachmentsOf(t).first()["file_path"].toString();
        // This name has the form of a stored receipt, number_number.extension, and no row refers
        // to it. notes.txt lacks that form and must stay, although no row names it either.
        writeFile(s.db.attachDir, "999_1700000000000.pdf", "orphan");
        writeFile(s.db.attachDir, "notes.txt", "not ours");
        // The result counts the files moved: the orphan is one, while the attached receipt and the
        // text file are left alone.
        QCOMPARE(s.db.sweepOrphanReceipts(), 1);
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(QFileInfo::exists(QDir(s.db.attachDir).filePath("notes.txt")));
        QVERIFY(!QFileInfo::exists(QDir(s.db.attachDir).filePath("999_1700000000000.pdf")));
        // The digest shows that the file arrived whole under its old name in deleted-receipts,
        // beside the attachments folder.
        QCOMPARE(fileDigest(QDir(s.db.dataDir).filePath("deleted-receipts/999_1700000000000.pdf")),
                 QCryptographicHash::hash("orphan", QCryptographicHash::Sha256));
    }

    // Amounts must stay below 10^15 in size and years must have four digits. The end of the test
    // books 999999999999999, one less than 10^15, so the limit is checked from both sides.
    void unbookableAmountsAndYearsAreRefused_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("year");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("movement of 10^15") << "txn" << 1e15 << 2024;
        QTest::newRow("movement of -10^15") << "txn" << -1e15 << 2024;
        // NaN needs its own row because each ordering comparison with it is false; a test written
        // as "too large" would let it through.
        QTest::newRow("movement of NaN") << "txn" << std::nan("") << 2024;
        QTest::newRow("movement of infinity") << "txn" << inf << 2024;
        QTest::newRow("movement in year 0") << "txn" << 1.0 << 0;
        // The lowest int has no positive counterpart, so a check that negates the year or takes
        // its absolute value would overflow.
        QTest::newRow("movement in the lowest int year") << "txn" << 1.0 << std::numeric_limits<int>::min();
        QTest::newRow("movement in year 10000") << "txn" << 1.0 << 10000;
        QTest::newRow("edited to 1e20") << "update" << 1e20 << 2024;
        QTest::newRow("opening of 1e16") << "opening" << 1e16 << 2024;
        QTest::newRow("opening in year 999") << "opening" << 1.0 << 999;
        QTest::newRow("create year 99999") << "createYear" << 0.0 << 99999;
        QTest::newRow("working year 0") << "currentYear" << 0.0 << 0;
    }
    void unbookableAmountsAndYearsAreRefused() {
        QFETCH(QString, what);
        QFETCH(double, amount);
        QFETCH(int, year);
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        // Taken before the attempt and compared after it, so a method that writes part of its
        // change and then throws is caught too.
        const std::string before = bookSnapshot(s.db);
        // The year is padded to four digits, so 0 gives 0000-01-01 and agrees with the year field;
        // the refusal is then not owed to a date that contradicts it.
        const QString date = QString("%1-01-01").arg(year, 4, 10, QChar('0'));
        if (what == "txn")
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.addTxn(txn(b.lakCash, year, date, amount, 0)));
        else if (what == "update") {
            // Starts from a stored movement and changes just the expense, so the amount is the one
            // thing to refuse.
            Txn t = s.db.txns(b.lakCash, 2024).first();
            t.expense = amount;
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.updateTxn(t));
        } else if (what == "opening")
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.setOpening(b.lakCash, year, amount, ""));
        else if (what == "createYear")
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.createYear(year));
        else
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.setCurrentYear(year));
        QCOMPARE(bookSnapshot(s.db), before);
        // The largest amount that stays exact is taken.
        s.db.addTxn(txn(b.lakCash, 2024, "2024-12-31", 999999999999999.0, 0));
    }

    // Damaged is a finding about the file, while NotRun and Cancelled say that no finding was
    // reached; a caller must not report those two as damage.
    void checkOutcomes_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("outcome");
        QTest::newRow("a sound book") << "sound" << int(QuickCheck::Ok);
        QTest::newRow("flipped bytes in a table page") << "flipped" << int(QuickCheck::Damaged);
        QTest::newRow("a text file") << "text" << int(QuickCheck::Damaged);
        QTest::newRow("a file that cannot be opened") << "missing" << int(QuickCheck::NotRun);
        QTest::newRow("cancelled") << "cancelled" << int(QuickCheck::Cancelled);
    }
    void checkOutcomes() {
        QFETCH(QString, file);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        QString path = dir.filePath("book.db");
        {
            TempStore s;
            const SmallBook b = makeSmallBook(s.db);
            // The extra rows spread the book over many pages, so that the flipped case has table
            // pages to hit.
            bulkYear(s.db, b.lakBank, 2023, 2000);
            s.db.close(); // the book file alone holds every commit once it is closed
            QFile::copy(s.db.dbPath, path);
        }
        if (file == "flipped") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Starts at byte 12288, the fourth page of 4096 bytes, and then takes every seventh
            // page. The file header on page 1 stays whole, so the book still opens and the damage
            // has to be found by reading the pages.
            for (qint64 at = 4096 * 3; at < f.size(); at += 4096 * 7) {
                // Skips the first 8 bytes, the header of a leaf page, and overwrites the list of
                // cell positions that follows it.
                f.seek(at + 8);
                f.write(QByteArray(64, '\xA5'));
            }
        } else if (file == "text") {
            QFile::remove(path);
            // 400 lines of 16 bytes make 6400 bytes, more than one page, so the file is judged by
            // its contents and not by being too short.
            writeFile(dir.path(), "book.db", QByteArray("Company,Account\n").repeated(400));
        } else if (file == "missing") {
            // The parent folder does not exist, so SQLite can neither open the file nor create it.
            path = dir.filePath("no such folder/book.db");
        }
        QuickCheck check(path);
        if (file == "cancelled")
            check.cancel();
        const QuickCheck::Result r = check.run();
        QCOMPARE(int(r.outcome), outcome);
        // A detail text is given exactly when the outcome is not Ok, so a cancelled or unstarted
        // check explains itself as well.
        QCOMPARE(r.detail.isEmpty(), outcome == int(QuickCheck::Ok));
    }

    // Another program writing to the book does not stop a copy, which holds what was committed.
    // A book that stayed in its rollback journal (another program had it open when the program
    // started) is copied too, but a write under way there makes the copy wait, and give up after
    // the wait, leaving nothing; the next start puts it in write-ahead mode.
    void backupBesideAnotherProgram_data() {
        QTest::addColumn<bool>("rollback");
        QTest::newRow("write-ahead log") << false;
        QTest::newRow("rollback journal") << true;
    }
    void backupBesideAnotherProgram() {
        QFETCH(bool, rollback);
        TempStore s;
        makeSmallBook(s.db);
        // Shortens the wait for a lock to 300 ms, so the case that has to give up does so quickly.
        s.db.backupLockWaitMs = 300;
        const QString path = s.db.dbPath;
        std::unique_ptr<sql::Conn> other;
        if (rollback) {
            s.db.close();
            // The temporary connection lives for this statement alone. It takes the book out of
            // write-ahead mode and is closed again before the next one opens.
            openBookFile(path)->exec("PRAGMA journal_mode = PERSIST");
            other = openBookFile(path);
            other->exec("BEGIN");
            // BEGIN alone takes no lock; the SELECT does. While this read lock is held, init
            // cannot change the book to write-ahead mode and has to go on with the rollback
            // journal.
            other->exec("SELECT COUNT(*) FROM companies");
            s.db.init(s.dir.path());
            other->exec("COMMIT");
        } else {
            other = openBookFile(path);
        }
        // SQLite records just write-ahead mode in the file, so "persist" is the setting of the
        // store's own connection.
        QCOMPARE(s.db.raw().queryText("PRAGMA journal_mode").toStdString(),
                 std::string(rollback ? "persist" : "wal"));
        // In write-ahead mode others can still read the last commit during this transaction. With
        // a rollback journal it shuts readers out too, which is why the two cases part below.
        other->exec("BEGIN EXCLUSIVE");
        other->exec("INSERT INTO companies(name) VALUES('held')");
        QTemporaryDir out;
        const QString copy = out.filePath("b.db");
        if (rollback) {
            try {
                s.db.backupTo(copy);
                QFAIL("the backup waited for ever or copied a locked book");
            } catch (const DbError &e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains("locked"), e.what());
            }
            QVERIFY(QDir(out.path()).isEmpty()); // no target, no temporary file
            // Frees the lock, so the same backup now succeeds. In the write-ahead case the
            // transaction is still open while the copy is made.
            other->exec("ROLLBACK");
        }
        s.db.backupTo(copy);
        {
            const auto b = openBookFile(copy, sql::OpenMode::ReadOnly);
            // The row 'held' was never committed, so the copy must not contain it; the one company
            // left is the small book's.
            QCOMPARE(b->queryInt("SELECT COUNT(*) FROM companies WHERE name='held'"), 0);
            QCOMPARE(b->queryInt("SELECT COUNT(*) FROM companies"), 1);
            // One file in a rollback journal: nothing beside it holds any of its rows.
            QCOMPARE(b->queryText("PRAGMA journal_mode"), QString("delete"));
        }
        // Neither a log nor a journal nor a temporary file may stay beside the copy, so the user
        // can move the one file by itself.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{"b.db"});
        // Closing the other connection also ends its open transaction. The next init then has the
        // book to itself and can change it to write-ahead mode.
        other.reset();
        s.db.close();
        s.db.init(s.dir.path());
        QCOMPARE(s.db.raw().queryText("PRAGMA journal_mode").toStdString(), std::string("wal"));
    }
};

QTEST_GUILESS_MAIN(TestEdges)
#include "test_edges.moc"
