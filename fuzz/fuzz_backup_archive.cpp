// A backup archive comes from outside (a USB stick, a download, a damaged disk): checking it must
// only ever answer (accept or refuse with a reason), never crash, hang, or write outside a
// temporary folder.
#include "backup_archive.h"

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = fuzzInputFile(QStringLiteral("backup.zip"), data, size);
    try {
        BackupArchive::inspect(path);
    } catch (const BackupError &) {
        // refused: fine
    }
    return 0;
}
