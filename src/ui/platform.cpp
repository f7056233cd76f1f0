/*
 * Carries out the program's requests to the desktop: choosing files and folders, opening a path,
 * telling the date. Callers go through Platform::instance(), which answers with the installed
 * replacement or else the built-in desktop one. The three dialog methods share one course: start
 * in the folder remembered for that kind of file, adjust the dialog with fitFileDialog(), run it,
 * and remember the new folder only when something was chosen. The helpers at the end add the
 * notices a user sees when opening or saving is refused.
 */
#include "platform.h"

#include "file_ops.h"
#include "notice.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QLineEdit>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {
// Not owned: whoever installs a platform keeps it alive until another one, or nullptr, is set.
Platform *g_platform = nullptr;
}

Platform &Platform::instance() {
    static DesktopPlatform desktop;
    return g_platform ? *g_platform : desktop;
}

void Platform::setInstance(Platform *platform) { g_platform = platform; }

namespace {
// Save and open dialogs start where the user last went for that kind of file.
QString lastFolder(const QString &kind) {
    // The folder is checked on each read, since it may have been deleted or its drive removed
    // since it was stored; the home folder stands in then.
    const QString dir = QSettings().value(QStringLiteral("dialogs/lastFolder/") + kind).toString();
    return !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QDir::homePath();
}
// Stores the folder that contains file, so "/a/b/x.csv" leaves "/a/b". A folder passed here as it
// is would store its parent.
void rememberFolder(const QString &kind, const QString &file) {
    QSettings().setValue(QStringLiteral("dialogs/lastFolder/") + kind, QFileInfo(file).absolutePath());
}

// The file dialogs' type column in Lao and short: the system's descriptions of file types are
// English ("CSV document", "Zip archive") and were cut off in the column.
class LaoFileTypes : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override {
        // Folders come first, or one named "old.zip" would be listed as a ZIP file.
        if (info.isDir())
            return QCoreApplication::translate("Platform", "ໂຟນເດີ");
        // Lower case lets "SCAN.PDF" match as well. Only the part after the last dot counts, so
        // "a.tar.gz" is shown as a GZ file.
        const QString suffix = info.suffix().toLower();
        if (suffix == QLatin1String("csv"))
            return QCoreApplication::translate("Platform", "ຕາຕະລາງ CSV");
        if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls"))
            return QCoreApplication::translate("Platform", "ຕາຕະລາງ Excel");
        if (suffix == QLatin1String("zip"))
            return QCoreApplication::translate("Platform", "ໄຟລ໌ ZIP");
        if (suffix == QLatin1String("pdf"))
            return QCoreApplication::translate("Platform", "ເອກະສານ PDF");
        if (suffix == QLatin1String("db"))
            return QCoreApplication::translate("Platform", "ຖານຂໍ້ມູນ");
        static const QStringList pictures{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp"),
                                          QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("svg")};
        if (pictures.contains(suffix))
            return QCoreApplication::translate("Platform", "ຮູບ %1").arg(suffix.toUpper());
        if (suffix.isEmpty())
            return QCoreApplication::translate("Platform", "ໄຟລ໌");
        return QCoreApplication::translate("Platform", "ໄຟລ໌ %1").arg(suffix.toUpper());
    }
};

// Sizes in the dialogs' list in the program's words: Qt writes "bytes" and "KiB" whatever the
// language.
class LaoFileSizes : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // Column 1 of QFileSystemModel is the size. Other columns and roles, and any other source
        // model, pass through unchanged.
        if (files && index.column() == 1 && role == Qt::DisplayRole) {
            // The index belongs to this proxy; the file model must be asked with one of its own.
            const QModelIndex source = mapToSource(index);
            if (files->isDir(source))
                return QString();
            return size(files->size(source));
        }
        return QIdentityProxyModel::data(index, role);
    }
    static QString size(qint64 bytes) {
        // Steps of 1024: 1023 stays in bytes, 1536 becomes "1.5 KB", and 1048576 goes through the
        // loop once to become "1.0 MB". One decimal is shown below 10, none from there on.
        if (bytes < 1024)
            return QCoreApplication::translate("Platform", "%1 ໄບຕ໌").arg(bytes);
        const char *units[] = {"KB", "MB", "GB", "TB"};
        double value = double(bytes) / 1024;
        int unit = 0;
        // The limit of 3 keeps unit inside the array, so even larger sizes are still given in TB.
        while (value >= 1024 && unit < 3) {
            value /= 1024;
            ++unit;
        }
        return QStringLiteral("%1 %2").arg(value, 0, 'f', value < 10 ? 1 : 0).arg(QLatin1String(units[unit]));
    }
};

// Lao types and sizes, and room for them: the size, type and date columns as wide as what they show, the
// places beside the list wide enough for their names, the dialog larger than Qt's default where
// the screen allows it.
void fitFileDialog(QFileDialog &dialog) {
    // The dialog does not take ownership of its icon provider, so a static one outlives every
    // dialog that uses it.
    static LaoFileTypes types;
    dialog.setIconProvider(&types);
    // A child of the dialog, deleted along with it.
    dialog.setProxyModel(new LaoFileSizes(&dialog));
    // The list and the splitter are found by the object names inside Qt's own dialog; where one is
    // not found, that adjustment is skipped and the dialog still works.
    if (auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = list->header();
        header->setStretchLastSection(false);
        // The name column takes the width left over by the three columns fitted to their contents.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < 4; ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (auto *split = dialog.findChild<QSplitter *>(QStringLiteral("splitter")))
        split->setSizes({200, 700});
    const QScreen *screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen();
    // At most nine tenths of the free screen: 800 x 600 gives a dialog of 720 x 540, while a large
    // screen gives 960 x 600.
    const QSize room = screen ? screen->availableGeometry().size() * 0.9 : QSize(960, 600);
    dialog.resize(qMin(960, room.width()), qMin(600, room.height()));
}
} // namespace

QStringList DesktopPlatform::openFiles(QWidget *parent, const QString &title, const QStringList &extensions) {
    QStringList patterns;
    // Both spellings are listed because matching can be case-sensitive: {"png", "pdf"} gives
    // "*.png *.PNG *.pdf *.PDF".
    for (const QString &e : extensions)
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    // The name of the kind of file asked for: receipts, backups or tables to import.
    QString name = QCoreApplication::translate("Platform", "ຮູບ ແລະ PDF");
    // "zip" is tested before "csv", here and for the folder kind below, so the label and the
    // starting folder agree.
    if (extensions.contains(QLatin1String("zip")))
        name = QCoreApplication::translate("Platform", "ໄຟລ໌ສຳຮອງ");
    else if (extensions.contains(QLatin1String("csv")))
        name = QCoreApplication::translate("Platform", "ຕາຕະລາງ Excel ຫຼື CSV");
    const QString filter = name + QStringLiteral(" (%1)").arg(patterns.join(QLatin1Char(' ')));
    // Backups are looked for where the last one was saved; receipts and tables where they were last
    // taken from.
    const QString kind = extensions.contains(QLatin1String("zip"))   ? QStringLiteral("backup")
                         : extensions.contains(QLatin1String("csv")) ? QStringLiteral("table")
                                                                     : QStringLiteral("open");
    QFileDialog dialog(parent, title, lastFolder(kind), filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    fitFileDialog(dialog);
    const QStringList files = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    // A cancelled dialog leaves the list empty and the remembered folder as it was.
    if (!files.isEmpty())
        rememberFolder(kind, files.first());
    return files;
}

std::optional<QString> DesktopPlatform::saveFile(QWidget *parent, const QString &title, const QString &proposedName,
                                                 const QString &extension) {
    // "a;b" offers several types; the first is the default, and the chosen type gives the suffix.
    const QStringList types = extension.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Turns one extension into the filter line the user sees; an extension without a name of its
    // own gets just its pattern.
    auto filterOf = [](const QString &ext) {
        if (ext == QLatin1String("xlsx"))
            return QStringLiteral("Excel (*.xlsx)");
        if (ext == QLatin1String("zip"))
            return QCoreApplication::translate("Platform", "ໄຟລ໌ສຳຮອງຄົບຖ້ວນ (*.zip)");
        if (ext == QLatin1String("png"))
            return QCoreApplication::translate("Platform", "ຮູບ PNG (*.png)");
        if (ext == QLatin1String("svg"))
            return QCoreApplication::translate("Platform", "ຮູບ SVG (*.svg)");
        if (ext == QLatin1String("db"))
            return QCoreApplication::translate("Platform", "ສຳເນົາຖານຂໍ້ມູນຢ່າງດຽວ (*.db)");
        return QStringLiteral("(*.%1)").arg(ext);
    };
    // Filled in the order of types, so the same index means the same type in both lists. The
    // filterSelected handler below relies on it.
    QStringList filters;
    for (const QString &t : types)
        filters << filterOf(t);
    // Any offer that includes "zip" shares the "backup" folder with openFiles(), so a saved backup
    // is looked for where it was put. Others get a folder per first type, such as "save-xlsx", or
    // "save-any" without a type.
    const QString kind = types.contains(QLatin1String("zip"))
                             ? QStringLiteral("backup")
                             : QStringLiteral("save-") + (extension.isEmpty() ? QStringLiteral("any") : types.first());
    QFileDialog dialog(parent, title, QDir(lastFolder(kind)).filePath(proposedName), filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    fitFileDialog(dialog);
    // The name that will be written, extension included, is the one checked for overwriting.
    if (!types.isEmpty())
        dialog.setDefaultSuffix(types.first());
    // Capturing the local lists by reference holds because the dialog is declared after them and
    // runs within this call.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &chosen) {
        const int at = int(filters.indexOf(chosen));
        if (at < 0)
            return;
        dialog.setDefaultSuffix(types[at]);
        // The typed name follows the chosen type: "x.zip" becomes "x.db".
        if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            QString name = edit->text();
            // The loop goes on after a match, so stacked endings go too: with "zip;db", "x.db.zip"
            // loses ".zip", then ".db". The extra 1 in chop() is the dot.
            for (const QString &t : types)
                if (name.endsWith(QLatin1Char('.') + t, Qt::CaseInsensitive))
                    name.chop(int(t.size()) + 1);
            // With nothing left of the name the field stays untouched, rather than becoming a bare
            // ".db".
            if (!name.isEmpty())
                edit->setText(name + QLatin1Char('.') + types[at]);
        }
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().first();
    if (path.isEmpty())
        return std::nullopt;
    rememberFolder(kind, path);
    return path;
}

std::optional<QString> DesktopPlatform::pickFolder(QWidget *parent, const QString &title) {
    const QString kind = QStringLiteral("folder");
    QFileDialog dialog(parent, title, lastFolder(kind));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    fitFileDialog(dialog);
    const QString dir = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                               : QString();
    if (dir.isEmpty())
        return std::nullopt;
    // rememberFolder() keeps the parent of what it is given, so a made-up name "x" is added to
    // have dir itself remembered. No such file is created.
    rememberFolder(kind, QDir(dir).filePath(QStringLiteral("x")));
    return dir;
}

bool DesktopPlatform::openWithDefaultProgram(const QString &path) {
    const QFileInfo info(path);
    // A path that no longer exists answers false here without the desktop being asked.
    return (info.isFile() || info.isDir()) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QDate DesktopPlatform::today() { return QDate::currentDate(); }

void openOrSay(QWidget *origin, const QString &path, const QString &shownName) {
    if (!Platform::instance().openWithDefaultProgram(path))
        notice::show(origin, QCoreApplication::translate("Platform", "ບໍ່ມີໂປຣແກຣມເປີດໄຟລ໌ນີ້ໄດ້: %1")
                                 .arg(shownName.isEmpty() ? QFileInfo(path).fileName() : shownName));
}

// The returned function keeps the parent pointer, so parent must still exist whenever the prompt
// is called.
SavePrompt savePromptFor(QWidget *parent) {
    return [parent](const QString &title, const QString &name, const QString &filter) -> std::optional<QString> {
        const auto path = Platform::instance().saveFile(parent, title, name, filter);
        // The check is made on the name with the workbook extension added, while the path is
        // returned as the user chose it.
        if (path && fileops::isProtected(ExcelService::withXlsxExtension(*path))) {
            notice::show(parent, QCoreApplication::translate(
                                     "Platform", "ບໍ່ສາມາດບັນທຶກໃສ່ໂຟນເດີຂໍ້ມູນຂອງໂປຣແກຣມໄດ້, ກະລຸນາເລືອກບ່ອນອື່ນ."));
            // To the exporter a refusal looks the same as a cancelled dialog; the notice is what
            // tells the user the difference.
            return std::nullopt;
        }
        return path;
    };
}
