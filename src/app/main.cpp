// Entry point: single instance, window, icon, store, state, start-up check, root view.
#include "app_root.h"
#include "app_state.h"
#include "backup_archive.h"
#include "book_choice.h"
#include "dialogs.h"
#include "db.h"
#include "instance_guard.h"
#include "notice.h"
#include "quit_signals.h"
#include "safety_copy.h"
#include "startup_check.h"
#include "termination.h"
#include "window_fit.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QFileInfo>

namespace {
// Writes the icon asset beside the data folder and sets it on the window; failures leave the
// default icon and are not reported.
void _applyWindowIcon(QWidget &window) {
    QFile asset(QStringLiteral(":/app_icon.ico"));
    if (!asset.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = asset.readAll();
    const QString dir = AppDb::appSupportDir();
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return;
    const QString path = QDir(dir).filePath(QStringLiteral("app_icon.ico"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        return;
    out.close();
    const QIcon icon(path);
    if (!icon.isNull())
        window.setWindowIcon(icon);
}

int failStart(QWidget *window, const QString &text) {
    if (termination::requested())
        return 1; // asked to end meanwhile: nobody is there to read it
    QMessageBox box(QMessageBox::Critical, QStringLiteral("TAVO ZUVA"), text, QMessageBox::NoButton, window);
    box.addButton(QCoreApplication::translate("main", "ຕົກລົງ"), QMessageBox::AcceptRole);
    box.exec();
    return 1;
}

// What went wrong, in the user's words; the engine's own reason follows on the next line.
QString whyNotOpened(const std::exception &e) {
    const QString reason = QString::fromUtf8(e.what());
    const char *lao = QT_TRANSLATE_NOOP("main", "ບໍ່ສາມາດເປີດຖານຂໍ້ມູນໄດ້.");
    if (reason.contains(QLatin1String("not a database")) || reason.contains(QLatin1String("malformed")) ||
        reason.startsWith(QLatin1String("quick_check")) || reason.contains(QLatin1String("not a book of this program")))
        lao = QT_TRANSLATE_NOOP("main", "ໄຟລ໌ຖານຂໍ້ມູນເສຍຫາຍ ຫຼື ບໍ່ແມ່ນໄຟລ໌ຂອງໂປຣແກຣມນີ້. ກະລຸນາໃຊ້ໄຟລ໌ສຳຮອງ.");
    else if (reason.contains(QLatin1String("unsupported database version")))
        lao = QT_TRANSLATE_NOOP("main", "ໄຟລ໌ຖານຂໍ້ມູນນີ້ມາຈາກໂປຣແກຣມລຸ້ນໃໝ່ກວ່າ, ລຸ້ນນີ້ເປີດບໍ່ໄດ້.");
    else if (reason.contains(QLatin1String("journal")))
        lao = QT_TRANSLATE_NOOP("main", "ມີໄຟລ໌ journal ຄ້າງໄວ້ຢູ່ຂ້າງຖານຂໍ້ມູນ ທີ່ບໍ່ກົງກັບຖານຂໍ້ມູນນີ້; ບໍ່ໄດ້ແຕະຕ້ອງໄຟລ໌ໃດໆ.");
    else if (reason.contains(QLatin1String("cannot create")))
        lao = QT_TRANSLATE_NOOP("main", "ບໍ່ສາມາດສ້າງໂຟນເດີຂໍ້ມູນໄດ້.");
    return QCoreApplication::translate("main", lao) + QStringLiteral("\n\n") + reason;
}
} // namespace

int main(int argc, char *argv[]) {
    // Qt's own file dialog writes sizes and dates in the system's locale, which no translation
    // reaches ("12 bytes", "Dec"): Lao there too, as everywhere else in the program. The program's
    // own figures and dates do not use the system's locale (theme::apply sets its own).
    if (qEnvironmentVariableIsEmpty("LC_ALL")) {
        qputenv("LC_TIME", "lo_LA.UTF-8");
        qputenv("LC_NUMERIC", "lo_LA.UTF-8");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavo_zuva"));
    QApplication::setApplicationDisplayName(QStringLiteral("TAVO ZUVA"));
    QGuiApplication::setDesktopFileName(QStringLiteral(TAVO_APP_ID)); // the desktop entry and icon
    quitOnTerminationSignals();
    theme::apply(app);

    // One running program per data folder: a second one must not touch the database. It wakes the
    // running one instead and shows no window of its own.
    const QString dataDir = QDir(AppDb::appSupportDir()).filePath(QStringLiteral("tavo_accounting_la"));
    InstanceGuard guard(dataDir);
    switch (guard.acquire()) {
    case InstanceGuard::Result::Acquired:
        break;
    case InstanceGuard::Result::Running:
        if (guard.wakeRunning())
            return 0;
        return failStart(nullptr, QCoreApplication::translate("main", "ໂປຣແກຣມກຳລັງເປີດຢູ່ແລ້ວ (%1).")
                                      .arg(QDir::toNativeSeparators(dataDir)));
    case InstanceGuard::Result::Unwritable:
        return failStart(nullptr, QCoreApplication::translate("main", "ບໍ່ສາມາດຂຽນໃສ່ໂຟນເດີຂໍ້ມູນໄດ້ (%1).")
                                          .arg(QDir::toNativeSeparators(dataDir)) +
                                      QStringLiteral("\n\n") + guard.reason());
    }

    QWidget window;
    // As large as wanted where the screen has room, never past its available area (a 1000×650
    // screen has its title bar, rail and top bar on screen).
    const QRect available = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                             : QRect(0, 0, 1920, 1080);
    window.setMinimumSize(windowfit::minimumSize(available));
    window.resize(windowfit::firstSize(available));
    window.move(windowfit::firstPosition(available));
    window.setWindowTitle(QStringLiteral("TAVO ZUVA"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    guard.listen([&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    window.show();
    _applyWindowIcon(window);

    QCoreApplication::processEvents(); // the window paints now, not after the first figures
    AppDb &db = AppDb::instance();
    AppState state(&db);
    state.deferFirstLoad = true;
    db.deferSpeedIndexes = true; // built below on a thread, with the window painted
    // A book of an earlier version is copied into the safety copies before its upgrade; without
    // the copy it is not upgraded (and not opened).
    db.beforeUpgrade = [](AppDb &book, int from) {
        try {
            BackupArchive::safetyCopy(book, QStringLiteral("upgrade-from-%1").arg(from));
        } catch (const std::exception &e) {
            throw DbError(std::string("init: the book could not be copied before its upgrade: ") + e.what());
        }
    };
    // The book this user chose: the file here, or a server's (asked for its password unless
    // libpq has it); a server that cannot be reached is said so, with the way back to the file.
    BookLocation where = savedBookLocation();
    if (where.server) {
        const QString why = openServerBook(db, where, &window);
        if (!why.isEmpty()) {
            if (termination::requested() ||
                !confirm(&window, QCoreApplication::translate("main", "ເປີດປຶ້ມບັນຊີຢູ່ເຊີບເວີບໍ່ໄດ້"),
                         why + QStringLiteral("\n\n") +
                             QCoreApplication::translate("main", "ໃຊ້ໄຟລ໌ໃນເຄື່ອງນີ້ແທນບໍ? (ຕັ້ງເຊີບເວີຄືນໄດ້ໃນໜ້າຕັ້ງຄ່າ)"),
                         QCoreApplication::translate("main", "ໃຊ້ໄຟລ໌ໃນເຄື່ອງນີ້"), false))
                return 1;
            where.server = false;
            saveBookLocation(where);
        }
    }
    if (!where.server) {
        try {
            db.init();
        } catch (const std::exception &e) {
            return failStart(&window, whyNotOpened(e));
        }
    }
    prepareSpeedIndexes(db, &window);
    if (termination::requested())
        return 0; // the build stopped with nothing kept; the next start builds again

    // The whole file is checked before anything more is written to it. A small book is checked
    // before the shell appears; a large one beside the running window, with every write waiting
    // for the result (see StartupCheck).
    auto reportCheck = [&window](const QuickCheck::Result &r) -> int {
        if (r.outcome == QuickCheck::Damaged)
            return failStart(&window, QCoreApplication::translate(
                                          "main", "ໄຟລ໌ຖານຂໍ້ມູນເສຍຫາຍ ຫຼື ບໍ່ແມ່ນໄຟລ໌ຂອງໂປຣແກຣມນີ້. ກະລຸນາໃຊ້ໄຟລ໌ສຳຮອງ.") +
                                          QStringLiteral("\n\n") + r.detail);
        if (r.outcome == QuickCheck::NotRun)
            notice::show(&window, QCoreApplication::translate("main", "ກວດຖານຂໍ້ມູນບໍ່ໄດ້ໃນຕອນນີ້ (%1); ໂປຣແກຣມເຮັດວຽກຕໍ່ຕາມປົກກະຕິ.")
                                      .arg(r.detail));
        return 0;
    };
    constexpr qint64 kCheckBeforeShell = 20 * 1024 * 1024;
    std::unique_ptr<StartupCheck> check;
    std::optional<QuickCheck::Result> early;
    if (db.onServer()) {
        // The server keeps its pages and checks them itself: nothing to read here, nothing waits.
        early = QuickCheck::Result{QuickCheck::Ok, QStringLiteral("kept by the server")};
    } else if (QFileInfo(db.dbPath).size() < kCheckBeforeShell) {
        QuickCheck quick(db.dbPath);
        early = quick.run();
        if (early->outcome == QuickCheck::Damaged)
            return reportCheck(*early);
    } else {
        check = std::make_unique<StartupCheck>(state, &window);
        QObject::connect(check.get(), &StartupCheck::finished, &window, [&](const QuickCheck::Result &r) {
            if (const int status = reportCheck(r))
                QApplication::exit(status);
        });
    }
    try {
        state.boot();
    } catch (const std::exception &e) {
        return failStart(&window, whyNotOpened(e));
    }
    layout->addWidget(new App(state));
    // A restore cut short (a crash, a power cut) was finished or undone by the store: say which.
    if (db.interruptedRestore != AppDb::RestoreOutcome::None) {
        QString said = db.interruptedRestore == AppDb::RestoreOutcome::Finished
                           ? QCoreApplication::translate("main", "ການກູ້ຄືນຖືກຂັດຈັງຫວະ: ໄດ້ເຮັດສຳເລັດແລ້ວ.")
                           : QCoreApplication::translate("main", "ການກູ້ຄືນຖືກຂັດຈັງຫວະ: ໄດ້ຍົກເລີກແລ້ວ; ຂໍ້ມູນເດີມຍັງຢູ່ຄົບ.");
        if (!db.restoreFailure.isEmpty())
            said += QLatin1Char('\n') + db.restoreFailure;
        notice::show(&window, said);
        db.interruptedRestore = AppDb::RestoreOutcome::None;
    }
    if (early) {
        reportCheck(*early);
        state.checkFinished(early->outcome == QuickCheck::Ok);
    }
    // The automatic backup when due: shortly after the shell has painted, and at close (not while
    // the start-up check still holds the file, nor after a damaged result).
    QTimer::singleShot(1500, &window, [&] {
        if (!state.checking)
            runAutoBackup(&window, db, BackupArchive::When::Start);
        else if (check)
            QObject::connect(check.get(), &StartupCheck::finished, &window, [&](const QuickCheck::Result &r) {
                if (r.outcome == QuickCheck::Ok)
                    QTimer::singleShot(0, &window, [&] { runAutoBackup(&window, db, BackupArchive::When::Start); });
            });
    });
    // A request to end before the loop runs would be lost by QCoreApplication::quit().
    const int status = termination::requested() ? 0 : app.exec();
    if (status == 0 && !state.checking && db.isOpen())
        runAutoBackup(nullptr, db, BackupArchive::When::Close);
    check.reset(); // a check still running is interrupted; the lock goes with guard
    return status;
}
