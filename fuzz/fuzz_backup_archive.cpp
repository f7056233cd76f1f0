// A backup archive comes from outside (a USB stick, a download, a damaged disk): checking it must
// only ever answer (accept or refuse with a reason), never crash, hang, or write outside a
// temporary folder.
#include "backup_archive.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.zip"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();
    try {
        BackupArchive::inspect(path);
    } catch (const BackupError &) {
        // refused: fine
    }
    return 0;
}
