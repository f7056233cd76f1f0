// The start-up path: who may open a data folder, and what a later start does.
#include "fixtures.h"
#include "db.h"
#include "instance_guard.h"
#include "window_fit.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void lockFilesLeftBehind_data() {
        QTest::addColumn<QByteArray>("content"); // what a previous run left in the lock file
        QTest::addColumn<int>("expected");
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        QTest::newRow("dead pid, this host")
            << QByteArray("2147480000\ntavo_zuva\n" + host + "\n") << int(InstanceGuard::Result::Acquired);
        QTest::newRow("dead pid, other host")
            << QByteArray("2147480000\ntavo_zuva\nold-laptop-name\n") << int(InstanceGuard::Result::Acquired);
        QTest::newRow("live pid, other host")
            << QByteArray("1\ntavo_zuva\nold-laptop-name\n") << int(InstanceGuard::Result::Acquired);
        QTest::newRow("empty file") << QByteArray() << int(InstanceGuard::Result::Acquired);
        QTest::newRow("garbage") << QByteArray("\xff\xfe not a lock") << int(InstanceGuard::Result::Acquired);
    }
    void lockFilesLeftBehind() {
        QFETCH(QByteArray, content);
        QFETCH(int, expected);
        QTemporaryDir dir;
        writeFile(dir.path(), "tavo_zuva.lock", content);
        InstanceGuard guard(dir.path());
        QCOMPARE(int(guard.acquire()), expected);
        QVERIFY(lockFileHeld(guard.lockPath()));
    }

    void aLiveHolderIsRunningAndIsWoken() {
        QTemporaryDir dir;
        InstanceGuard first(dir.path());
        QCOMPARE(first.acquire(), InstanceGuard::Result::Acquired);
        int woken = 0;
        QVERIFY(first.listen([&] { ++woken; }));
        InstanceGuard second(dir.path());
        QCOMPARE(second.acquire(), InstanceGuard::Result::Running);
        QVERIFY(second.wakeRunning());
        QTRY_COMPARE(woken, 1);
    }

    void aLockReleasedByItsHolderIsFree() {
        QTemporaryDir dir;
        {
            InstanceGuard first(dir.path());
            QCOMPARE(first.acquire(), InstanceGuard::Result::Acquired);
        }
        InstanceGuard again(dir.path());
        QCOMPARE(again.acquire(), InstanceGuard::Result::Acquired);
        QVERIFY(!again.wakeRunning()); // nobody listens: the caller says "already running" instead
    }

    // Two starts at the same moment: exactly one owns the folder, the other sees it running; with
    // no lock file, or with one left by a crash (both then find it held by nobody).
    void doubleStartsNeverGiveTwoOwners() {
        QTemporaryDir dir;
        int owners[3] = {0, 0, 0};
        for (int round = 0; round < 1000; ++round) {
            QFile::remove(QDir(dir.path()).filePath("tavo_zuva.lock"));
            if (round % 2)
                writeFile(dir.path(), "tavo_zuva.lock", "2147480000\ntavo_zuva\nold-laptop-name\n");
            std::unique_ptr<InstanceGuard> guards[2];
            InstanceGuard::Result results[2];
            std::atomic<int> ready = 0;
            std::thread starts[2];
            for (int i = 0; i < 2; ++i) {
                guards[i] = std::make_unique<InstanceGuard>(dir.path());
                starts[i] = std::thread([&, i] {
                    ++ready;
                    while (ready < 2) {
                    }
                    results[i] = guards[i]->acquire();
                });
            }
            for (auto &t : starts)
                t.join();
            const int acquired = int(results[0] == InstanceGuard::Result::Acquired) +
                                 int(results[1] == InstanceGuard::Result::Acquired);
            ++owners[acquired];
            QVERIFY2(acquired == 1, qPrintable(QString("round %1: %2 owners").arg(round).arg(acquired)));
            QVERIFY(results[0] == InstanceGuard::Result::Running || results[1] == InstanceGuard::Result::Running);
        }
        QCOMPARE(owners[1], 1000);
    }

    // SIGTERM while the first open builds the indexes of a large book: the program stops the
    // build (nothing of it kept) and ends at once with status 0; the book is whole.
    void terminationDuringTheFirstOpenIndexBuild() {
        const QString program = qEnvironmentVariable("TAVO_ZUVA_BIN");
        if (program.isEmpty())
            QSKIP("TAVO_ZUVA_BIN is not set");
        QTemporaryDir xdg;
        const QString root = QDir(xdg.path()).filePath("tavo_zuva");
        QString dbPath;
        {
            AppDb db;
            db.deferSpeedIndexes = true;
            db.init(root);
            const SmallBook b = makeSmallBook(db);
            db.raw().exec("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 400000) "
                          "INSERT INTO transactions(account_id, year, txn_date, voucher_no, description, income, expense) "
                          "SELECT " + std::to_string(b.lakBank) + ", 2026, printf('2026-%02d-%02d', 1 + i % 12, 1 + i % 28), "
                          "'AB-' || i, 'ລາຍການຮັບເງິນຈາກລູກຄ້າ ເລກທີ ' || i, i % 997, 0 FROM c");
            QVERIFY(db.speedIndexesMissing());
            dbPath = db.dbPath;
        }
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", xdg.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(program, {});
        QVERIFY(app.waitForStarted());
        // The build sorts in memory and writes its pages to the book's log only as it commits:
        // it is under way once the program has spent most of a second's work (the window alone
        // takes a fraction of that). Give it up to ten seconds.
        auto cpuMs = [&] {
            QFile stat(QString("/proc/%1/stat").arg(app.processId()));
            if (!stat.open(QIODevice::ReadOnly))
                return 0LL;
            const QList<QByteArray> f = stat.readAll().split(')').last().split(' ');
            return (f.value(12).toLongLong() + f.value(13).toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
        };
        QElapsedTimer waited;
        waited.start();
        while (cpuMs() < 800 && waited.elapsed() < 10000 && app.state() == QProcess::Running)
            QTest::qWait(20);
        QCOMPARE(app.state(), QProcess::Running);
        QElapsedTimer stop;
        stop.start();
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(20000));
        const qint64 ms = stop.elapsed();
        qInfo("ended %lld ms after SIGTERM", ms);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // Well under the seconds the build itself takes; the exact time depends on the machine.
        QVERIFY2(ms < 3000, qPrintable(QString("%1 ms").arg(ms)));
        AppDb::quickCheckFile(dbPath);
        AppDb db;
        db.deferSpeedIndexes = true;
        db.init(root);
        QVERIFY(db.speedIndexesMissing()); // the build stopped with nothing kept
    }

    // The window's first size on screens of every size: within the available area, 1280×800 where
    // there is room, the minimum 1000×650 unless the screen is smaller.
    void firstWindowSizeFitsTheScreen_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("1920×1080 less a panel") << QRect(0, 0, 1920, 1040) << QSize(1280, 800) << QSize(1000, 650);
        QTest::newRow("1366×768 less a panel") << QRect(0, 27, 1366, 741) << QSize(1280, 709) << QSize(1000, 650);
        QTest::newRow("1000×650") << QRect(0, 0, 1000, 650) << QSize(1000, 618) << QSize(1000, 618);
        QTest::newRow("800×600") << QRect(0, 0, 800, 600) << QSize(800, 568) << QSize(800, 568);
    }
    void firstWindowSizeFitsTheScreen() {
        QFETCH(QRect, available);
        QFETCH(QSize, first);
        QFETCH(QSize, minimum);
        QCOMPARE(windowfit::firstSize(available), first);
        QCOMPARE(windowfit::minimumSize(available), minimum);
        const QRect frame(windowfit::firstPosition(available), first + windowfit::kFrame);
        QVERIFY2(available.contains(frame), qPrintable(QString("%1,%2 %3×%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    }

    void folderThatCannotBeCreatedIsNamedAsSuch() {
        QTemporaryDir dir;
        const QString file = writeFile(dir.path(), "not-a-folder");
        InstanceGuard guard(QDir(file).filePath("tavo_accounting_la"));
        QCOMPARE(guard.acquire(), InstanceGuard::Result::Unwritable);
        QVERIFY(!guard.reason().isEmpty());
    }

    void unwritableFolderIsNamedAsSuch() {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        InstanceGuard guard(dir.filePath("tavo_accounting_la"));
        QCOMPARE(guard.acquire(), InstanceGuard::Result::Unwritable);
        QVERIFY(!guard.reason().isEmpty());
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
