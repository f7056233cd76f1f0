// The start-up path: who may open a data folder, and what a later start does.
#include "fixtures.h"
#include "instance_guard.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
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
