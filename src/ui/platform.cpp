#include "platform.h"

#include "file_ops.h"
#include "notice.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>

namespace {
Platform *g_platform = nullptr;
}

Platform &Platform::instance() {
    static DesktopPlatform desktop;
    return g_platform ? *g_platform : desktop;
}

void Platform::setInstance(Platform *platform) { g_platform = platform; }

QStringList DesktopPlatform::openFiles(QWidget *parent, const QString &title, const QStringList &extensions) {
    QStringList patterns;
    for (const QString &e : extensions)
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    const QString filter = QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    return QFileDialog::getOpenFileNames(parent, title, QDir::homePath(), filter);
}

std::optional<QString> DesktopPlatform::saveFile(QWidget *parent, const QString &title, const QString &proposedName,
                                                 const QString &extension) {
    const QString filter = extension.isEmpty() ? QString() : QStringLiteral("(*.%1)").arg(extension);
    const QString path =
        QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(proposedName), filter, nullptr,
                                     QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void DesktopPlatform::openWithDefaultProgram(const QString &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path)); // the answer is not examined
}

QDate DesktopPlatform::today() { return QDate::currentDate(); }

SavePrompt savePromptFor(QWidget *parent) {
    return [parent](const QString &title, const QString &name, const QString &filter) -> std::optional<QString> {
        const auto path = Platform::instance().saveFile(parent, title, name, filter);
        if (path && fileops::isProtected(ExcelService::withXlsxExtension(*path))) {
            notice::show(parent, QCoreApplication::translate(
                                     "Platform", "ບໍ່ສາມາດບັນທຶກໃສ່ໂຟນເດີຂໍ້ມູນຂອງໂປຣແກຣມໄດ້, ກະລຸນາເລືອກບ່ອນອື່ນ."));
            return std::nullopt;
        }
        return path;
    };
}
