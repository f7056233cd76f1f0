// Entry point: window, icon, single instance, store, state, root view.
#include "app_state.h"
#include "db.h"
#include "app_root.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <thread>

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
        reason.startsWith(QLatin1String("quick_check")))
        lao = QT_TRANSLATE_NOOP("main", "ໄຟລ໌ຖານຂໍ້ມູນເສຍຫາຍ ຫຼື ບໍ່ແມ່ນໄຟລ໌ຂອງໂປຣແກຣມນີ້. ກະລຸນາໃຊ້ໄຟລ໌ສຳຮອງ.");
    else if (reason.contains(QLatin1String("unsupported database version")))
        lao = QT_TRANSLATE_NOOP("main", "ໄຟລ໌ຖານຂໍ້ມູນນີ້ມາຈາກໂປຣແກຣມລຸ້ນໃໝ່ກວ່າ, ລຸ້ນນີ້ເປີດບໍ່ໄດ້.");
    else if (reason.contains(QLatin1String("journal")))
        lao = QT_TRANSLATE_NOOP("main", "ມີໄຟລ໌ journal ຢູ່ຂ້າງຖານຂໍ້ມູນ ທີ່ບໍ່ແມ່ນຂອງຖານຂໍ້ມູນນີ້; ບໍ່ໄດ້ແຕະຕ້ອງໄຟລ໌ໃດໆ.");
    else if (reason.contains(QLatin1String("cannot create")))
        lao = QT_TRANSLATE_NOOP("main", "ບໍ່ສາມາດສ້າງໂຟນເດີຂໍ້ມູນໄດ້.");
    return QCoreApplication::translate("main", lao) + QStringLiteral("\n\n") + reason;
}
} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavo_zuva"));
    QApplication::setApplicationDisplayName(QStringLiteral("TAVO ZUVA"));
    theme::apply(app);

    QWidget window;
    window.resize(1280, 800);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.setMinimumSize(1000, 650);
    window.setWindowTitle(QStringLiteral("TAVO ZUVA"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();
    _applyWindowIcon(window);

    AppDb &db = AppDb::instance();
    const QString dataDir = QDir(AppDb::appSupportDir()).filePath(QStringLiteral("tavo_accounting_la"));
    QDir().mkpath(dataDir);
    // One running program per data folder: a second one must not touch the database.
    QLockFile instanceLock(QDir(dataDir).filePath(QStringLiteral("tavo_zuva.lock")));
    instanceLock.setStaleLockTime(0);
    if (!instanceLock.tryLock(100))
        return failStart(&window, QCoreApplication::translate("main", "ໂປຣແກຣມກຳລັງເປີດຢູ່ແລ້ວ (%1).")
                                      .arg(QDir::toNativeSeparators(dataDir)));

    AppState state(&db);
    try {
        db.init();
        state.boot();
    } catch (const std::exception &e) {
        return failStart(&window, whyNotOpened(e));
    }
    layout->addWidget(new App(state));

    // The whole file is checked beside the running program (a large book takes a while); a damaged
    // file stops the program before more is written to it.
    std::thread check([path = db.dbPath, &window] {
        try {
            AppDb::quickCheckFile(path);
        } catch (const std::exception &e) {
            const QString text = whyNotOpened(e);
            QMetaObject::invokeMethod(&window, [text, &window] { QApplication::exit(failStart(&window, text)); },
                                      Qt::QueuedConnection);
        }
    });
    const int status = app.exec();
    check.join();
    return status;
}
