// The journal check reads a journal and a book that may be anything: it must only ever answer
// (accept or refuse), never crash, hang or read out of bounds. The input is split in two: the
// first 200 bytes stand for the book's start, the rest for the journal.
#include "db.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("accounting.db"));
    const size_t split = size < 200 ? size : 200;
    auto write = [](const QString &path, const uint8_t *bytes, size_t n) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(reinterpret_cast<const char *>(bytes), qint64(n));
    };
    write(db, data, split);
    write(db + QStringLiteral("-journal"), data + split, size - split);
    try {
        AppDb::checkJournal(db);
    } catch (const DbError &) {
        // refused: fine
    }
    return 0;
}
