/*
 * Runs AppDb against books in temporary folders and checks what it leaves on disk and what it
 * reads back. The schema part reads table_info and sqlite_master through the raw connection, so a
 * change to a table or index has to be matched here. The rest goes through AppDb's own methods for
 * settings, years and passwords, and looks at the stored rows where the stored form matters. The
 * last test damages or re-versions a book after closing it and expects a DbError that leaves its
 * bytes alone. Each test makes its own folder, so none depends on the order of the others.
 */
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// Column declarations as PRAGMA table_info reports them: name|type|notnull|default|pk.
QStringList columns(sql::Conn &db, const char *table) {
    sql::Stmt st(db, std::string("PRAGMA table_info(") + table + ")");
    QStringList out;
    // Column 0, the column's position, is left out because the row order already shows it. SQLite
    // reports a default as its SQL text and a missing one as NULL, so "-" means no default while
    // '' means an empty string: code TEXT DEFAULT '' comes out as code|TEXT|0|''|0.
    while (st.step())
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(st.col(1).toText(), st.col(2).toText())
                   .arg(st.col(3).toInt())
                   .arg(st.col(4).isNull() ? QStringLiteral("-") : st.col(4).toText())
                   .arg(st.col(5).toInt());
    return out;
}
int rows(sql::Conn &db, const char *sql) {
    return int(db.queryInt(sql));
}
} // namespace

class TestDb : public QObject {
    Q_OBJECT
private slots:
    // Pins the schema column by column and in order: adding, moving or retyping a column, or
    // changing its default, fails here.
    void newInstallation() {
        TempStore s;
        QVERIFY(QDir(s.dir.filePath(QStringLiteral("tavo_accounting_la/attachments"))).exists());
        QCOMPARE(s.db.dbPath, s.dir.filePath(QStringLiteral("tavo_accounting_la/accounting.db")));
        auto &db = s.db.raw();
        QCOMPARE(rows(db, "PRAGMA user_version"), AppDb::kSchemaVersion);
        // The id shows notnull 0 although it is the primary key, because table_info reports a
        // declared NOT NULL and not the one an INTEGER PRIMARY KEY implies.
        QCOMPARE(
            columns(db, "companies"),
            QStringList({"id|INTEGER|0|-|1", "name|TEXT|1|-|0", "code|TEXT|0|''|0",
                         "sort_order|INTEGER|0|0|0", "active|INTEGER|0|1|0", "row_version|INTEGER|1|0|0"}));
        QCOMPARE(columns(db, "accounts"),
                 QStringList({"id|INTEGER|0|-|1", "company_id|INTEGER|1|-|0", "currency|TEXT|1|-|0",
                              "category|TEXT|1|-|0", "name|TEXT|1|-|0", "sort_order|INTEGER|0|0|0",
                              "row_version|INTEGER|1|0|0"}));
        // The last figure is the column's place in the primary key, not a flag: account_id is 1
        // and year is 2, so an account has at most one row for a year.
        QCOMPARE(columns(db, "account_years"),
                 QStringList({"account_id|INTEGER|1|-|1", "year|INTEGER|1|-|2", "opening_balance|REAL|0|0|0",
                              "opening_note|TEXT|0|''|0", "row_version|INTEGER|1|0|0"}));
        QCOMPARE(columns(db, "transactions"),
                 QStringList({"id|INTEGER|0|-|1", "account_id|INTEGER|1|-|0", "year|INTEGER|1|-|0",
                              "txn_date|TEXT|1|-|0", "voucher_no|TEXT|0|''|0", "description|TEXT|0|''|0",
                              "income|REAL|0|0|0", "expense|REAL|0|0|0", "created_at|TEXT|0|''|0",
                              "row_version|INTEGER|1|0|0"}));
        QCOMPARE(columns(db, "app_config"), QStringList({"key|TEXT|0|-|1", "value|TEXT|0|-|0"}));
        QCOMPARE(columns(db, "attachments"),
                 QStringList({"id|INTEGER|0|-|1", "txn_id|INTEGER|1|-|0", "file_path|TEXT|1|-|0",
                              "file_name|TEXT|0|''|0", "kind|TEXT|0|''|0", "created_at|TEXT|0|''|0"}));
        QCOMPARE(columns(db, "transfers"),
                 QStringList({"id|INTEGER|0|-|1", "out_txn_id|INTEGER|1|-|0", "in_txn_id|INTEGER|1|-|0",
                              "from_account_id|INTEGER|1|-|0", "to_account_id|INTEGER|1|-|0", "year|INTEGER|1|-|0",
                              "txn_date|TEXT|1|-|0", "amount_out|REAL|1|-|0", "amount_in|REAL|1|-|0",
                              "row_version|INTEGER|1|0|0"}));
        QCOMPARE(columns(db, "exchange_rates"),
                 QStringList({"id|INTEGER|0|-|1", "rate_date|TEXT|1|-|0", "currency|TEXT|1|-|0",
                              "kip_per_unit|REAL|1|-|0", "source|TEXT|1|''|0", "row_version|INTEGER|1|0|0"}));
        QCOMPARE(columns(db, "change_history"),
                 QStringList({"id|INTEGER|0|-|1", "made_at|TEXT|1|-|0", "kind|TEXT|1|-|0", "item|TEXT|1|-|0",
                              "item_id|INTEGER|1|-|0", "account_id|INTEGER|1|-|0", "year|INTEGER|1|-|0",
                              "before_json|TEXT|1|''|0", "after_json|TEXT|1|''|0"}));
        // The ten are the nine tables checked above and purge_queue below. SQLite's own tables and
        // those of the search are filtered out, so a new table must be added here on purpose.
        QCOMPARE(rows(db,
                      "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                      "AND name NOT LIKE 'txn_search%' AND name<>'txn_amounts'"),
                 10);
        QCOMPARE(columns(db, "purge_queue"),
                 QStringList({"kind|TEXT|1|-|1", "item|INTEGER|1|-|2", "through_id|INTEGER|1|0|0"}));
        // Beside them only what the search reads: the amounts by account, and the text index (its
        // table, the engine's own and the ranges an import left waiting for it).
        QCOMPARE(rows(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='txn_amounts'"), 1);
        // sqlite_master lists the tables a text index keeps for itself as ordinary tables, so the
        // pattern counts them too.
        QCOMPARE(
            rows(db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name LIKE 'txn_search%'"), 6);
        // SQLite keeps the column list as it was written, so even a changed space or column order
        // makes this differ.
        QCOMPARE(db.queryText("SELECT sql FROM sqlite_master WHERE name='idx_txn'").toStdString(),
                 std::string("CREATE INDEX idx_txn ON transactions(account_id, year, txn_date)"));
        QCOMPARE(db.queryText("SELECT sql FROM sqlite_master WHERE name='idx_att'").toStdString(),
                 std::string("CREATE INDEX idx_att ON attachments(txn_id)"));
        // A new book holds a single setting, the working year; no password row is written, which
        // is why hasPassword is false below.
        QCOMPARE(rows(db, "SELECT COUNT(*) FROM app_config"), 1);
        const int year = QDate::currentDate().year();
        QCOMPARE(s.db.getConfig(QStringLiteral("current_year")).value(), QString::number(year));
        QCOMPARE(s.db.currentYear(), year);
        // The working year is listed even though the book has no movement or opening yet.
        QCOMPARE(s.db.years(), QList<int>{year});
        QVERIFY(!s.db.hasPassword());
    }

    void secondOpenChangesNothing() {
        QTemporaryDir dir;
        {
            // The inner block destroys the first AppDb, so the second one starts from what is on
            // disk.
            AppDb db;
            db.init(dir.path());
            // A past year tells a kept value from a default: if init wrote the current year again,
            // currentYear would no longer be 2020.
            db.setCurrentYear(2020);
        }
        AppDb db;
        db.init(dir.path());
        QCOMPARE(rows(db.raw(), "SELECT COUNT(*) FROM app_config"), 1);
        QCOMPARE(db.currentYear(), 2020);
    }

    void settings() {
        TempStore s;
        s.db.setConfig(QStringLiteral("k"), QStringLiteral("one"));
        // The second write to a key replaces the first: one row remains and it holds "two".
        s.db.setConfig(QStringLiteral("k"), QStringLiteral("two"));
        QCOMPARE(rows(s.db.raw(), "SELECT COUNT(*) FROM app_config WHERE key='k'"), 1);
        QCOMPARE(s.db.getConfig(QStringLiteral("k")).value(), QStringLiteral("two"));
        QVERIFY(!s.db.getConfig(QStringLiteral("missing")));
        // A year that is not a number makes currentYear fall back to today's year, but reading
        // does not repair the row: "abc" is still stored afterwards.
        s.db.setConfig(QStringLiteral("current_year"), QStringLiteral("abc"));
        QCOMPARE(s.db.currentYear(), QDate::currentDate().year());
        QCOMPARE(s.db.getConfig(QStringLiteral("current_year")).value(), QStringLiteral("abc"));
    }

    // Each year has its own source: 2021 has just an opening, 2024 comes with the small book and
    // 2030 is just the working year. The list comparison also pins ascending order without
    // repeats.
    void yearsUnionOpeningsMovementsAndCurrent() {
        TempStore s;
        const SmallBook b = makeSmallBook(s.db);
        s.db.setOpening(b.lakBank, 2021, 5, QString());
        s.db.setCurrentYear(2030);
        QCOMPARE(s.db.years(), QList<int>({2021, 2024, 2030}));
    }

    // The second column is a near miss: another letter case, a shorter beginning of the same word,
    // or the same text without its last blank. It catches folding, cutting and trimming.
    void password_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("other");
        QTest::newRow("ascii") << QStringLiteral("secret") << QStringLiteral("Secret");
        QTest::newRow("lao") << QStringLiteral("ລະຫັດ໑໒") << QStringLiteral("ລະຫັດ");
        QTest::newRow("trailing blank is part of it") << QStringLiteral("pw ") << QStringLiteral("pw");
    }
    void password() {
        QFETCH(QString, password);
        QFETCH(QString, other);
        TempStore s;
        // Without a password set, even the empty one does not verify; callers have to ask
        // hasPassword first.
        QVERIFY(!s.db.verifyPassword(QString()));
        s.db.setPassword(password);
        QVERIFY(s.db.hasPassword());
        const QString stored = s.db.getConfig(QStringLiteral("pwd_hash")).value();
        // The stored text begins with the name of its algorithm, which tells it from the bare hex
        // digest of older books.
        QVERIFY2(stored.startsWith(QLatin1String("$argon2id$")), qPrintable(stored));
        QVERIFY(!stored.contains(password));
        QVERIFY(s.db.verifyPassword(password));
        QVERIFY(!s.db.verifyPassword(other));
        QVERIFY(!s.db.verifyPassword(QString()));
        // Setting an empty password removes the row instead of storing a hash of nothing, so
        // hasPassword turns false.
        s.db.setPassword(QString());
        QVERIFY(!s.db.hasPassword());
        QVERIFY(!s.db.getConfig(QStringLiteral("pwd_hash")));
        QVERIFY(!s.db.verifyPassword(password));
    }

    // An old digest is replaced on the first successful check, the one moment when the plain
    // password is at hand to be hashed again.
    void legacyDigestAcceptedAndUpgraded() {
        TempStore s;
        // SHA-256 of the UTF-8 bytes of "ລາວ", as older files hold it.
        const QString legacy = AppDb::_hash(QStringLiteral("ລາວ"));
        QCOMPARE(legacy.size(), 64);
        // The published digest of "abc" pins the format: plain SHA-256 in lower-case hex, 64
        // digits for 32 bytes. Any change would lock out books that still hold such a digest.
        QCOMPARE(AppDb::_hash(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        s.db.setConfig(QStringLiteral("pwd_hash"), legacy);
        // A wrong password, here one blank too long, must leave the old digest as it is.
        QVERIFY(!s.db.verifyPassword(QStringLiteral("ລາວ ")));
        QCOMPARE(s.db.getConfig(QStringLiteral("pwd_hash")).value(), legacy);
        QVERIFY(s.db.verifyPassword(QStringLiteral("ລາວ")));
        QVERIFY(s.db.getConfig(QStringLiteral("pwd_hash")).value().startsWith(QLatin1String("$argon2id$")));
        // This second check runs against the new hash, so it proves that the upgrade stored the
        // same password.
        QVERIFY(s.db.verifyPassword(QStringLiteral("ລາວ")));
    }

    // A stored value in neither format still counts as a password, so the book stays locked, and
    // it is not compared as plain text either.
    void malformedDigestFailsClosed() {
        TempStore s;
        s.db.setConfig(QStringLiteral("pwd_hash"), QStringLiteral("not-a-digest"));
        QVERIFY(s.db.hasPassword());
        QVERIFY(!s.db.verifyPassword(QStringLiteral("not-a-digest")));
        QVERIFY(!s.db.verifyPassword(QString()));
        QVERIFY(s.db.hasPassword());
    }

    void refusedFilesStayUntouched_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("userVersion");
        QTest::newRow("text file") << QByteArray("these are not the books you are looking for\n") << 0;
        // Empty content and "trunc" are markers, not file contents: for both, the test lets AppDb
        // make a real book and then sets its version or cuts it.
        QTest::newRow("newer version") << QByteArray() << AppDb::kSchemaVersion + 1;
        QTest::newRow("truncated database") << QByteArray("trunc") << 1;
    }
    void refusedFilesStayUntouched() {
        QFETCH(QByteArray, content);
        QFETCH(int, userVersion);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("tavo_accounting_la"));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("accounting.db"));
        if (content.isEmpty() || content == "trunc") {
            {
                AppDb db;
                db.init(dir.path());
                db.addCompany(QStringLiteral("A"), QString());
                db.raw().exec("PRAGMA user_version = " + std::to_string(userVersion));
            }
            if (content == "trunc") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                // The first 1000 bytes keep SQLite's 100-byte header, so the file still looks like
                // a database although most of it is gone.
                QVERIFY(f.resize(1000));
            }
        } else {
            writeFile(folder, QStringLiteral("accounting.db"), content);
        }
        const QByteArray before = fileDigest(path);
        AppDb db;
        bool failed = false;
        try {
            db.init(dir.path());
            // The refusal may come from init or from the check after it; both stand in the try
            // block, and either message must name the file.
            db.quickCheck();
        } catch (const DbError &e) {
            failed = true;
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
        QVERIFY(failed);
        QCOMPARE(fileDigest(path), before);
    }
};

QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
