// Entry point: window, icon, single instance, store, state, root view.
#include "app_state.h"
#include "db.h"
#include "ui/app_root.h"
#include "ui/theme.h"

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
    QMessageBox::critical(window, QStringLiteral("TAVO ZUVA"), text);
    return 1;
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
    const auto cannotOpen = [](const std::exception &e) {
        return QCoreApplication::translate("main", "ບໍ່ສາມາດເປີດຖານຂໍ້ມູນໄດ້:\n%1").arg(QString::fromUtf8(e.what()));
    };
    try {
        db.init();
        state.boot();
    } catch (const std::exception &e) {
        return failStart(&window, cannotOpen(e));
    }
    layout->addWidget(new App(state));

    // The whole file is checked beside the running program (a large book takes a while); a damaged
    // file stops the program before more is written to it.
    std::thread check([path = db.dbPath, &window, cannotOpen] {
        try {
            AppDb::quickCheckFile(path);
        } catch (const std::exception &e) {
            const QString text = QCoreApplication::translate("main", "ໄຟລ໌ຖານຂໍ້ມູນເສຍຫາຍ, ກະລຸນາໃຊ້ໄຟລ໌ສຳຮອງ.\n%1")
                                     .arg(cannotOpen(e));
            QMetaObject::invokeMethod(&window, [text, &window] { QApplication::exit(failStart(&window, text)); },
                                      Qt::QueuedConnection);
        }
    });
    const int status = app.exec();
    check.join();
    return status;
}
