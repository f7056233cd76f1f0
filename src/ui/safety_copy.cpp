/*
 * Puts a backup in front of destructive commands and runs the scheduled one. takeSafetyCopy turns
 * a failed copy into a question, so true means "go ahead", not "a copy exists". runAutoBackup logs
 * a failure and returns normally. The reason tag given to the first is what safetyReasonText later
 * puts into words.
 */
#include "safety_copy.h"

#include "backup_archive.h"
#include "db.h"
#include "dialogs.h"
#include "notice.h"
#include "progress.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {
QString tr(const char *s) { return QCoreApplication::translate("SafetyCopy", s); }
} // namespace

bool takeSafetyCopy(QWidget *parent, AppDb &db, const QString &reason) {
    try {
        // Both objects live inside the try, so the progress window and busy cursor are gone before
        // the handler asks its question.
        WorkProgress progress(parent, tr("ກຳລັງສຳຮອງໄວ້ກ່ອນ…"));
        BusyCursor busy;
        progress.report(0, 1);
        BackupArchive::safetyCopy(db, reason);
        return true;
    } catch (const std::exception &e) {
        const BackupError *be = dynamic_cast<const BackupError *>(&e);
        return confirm(parent, tr("ສຳຮອງໄວ້ກ່ອນບໍ່ໄດ້"),
                       tr("ບໍ່ສາມາດຂຽນສຳເນົາປ້ອງກັນກ່ອນລຶບໄດ້:\n%1\n\nສືບຕໍ່ໂດຍບໍ່ມີສຳເນົາບໍ?")
                           .arg(be ? be->reason() + QLatin1Char('\n') + QString::fromUtf8(e.what()) : QString::fromUtf8(e.what())),
                       tr("ສືບຕໍ່"), true);
    }
}

QString safetyReasonText(const QString &reason) {
    // The prefix is 11 characters long, so "clear-year-2024" leaves "2024".
    if (reason.startsWith(QLatin1String("clear-year-")))
        return tr("ກ່ອນລຶບຂໍ້ມູນປີ %1").arg(reason.mid(11));
    if (reason == QLatin1String("delete-company"))
        return tr("ກ່ອນລຶບບໍລິສັດ");
    if (reason == QLatin1String("delete-account"))
        return tr("ກ່ອນລຶບບັນຊີ");
    if (reason == QLatin1String("restore"))
        return tr("ກ່ອນກູ້ຄືນ");
    if (reason == QLatin1String("import"))
        return tr("ກ່ອນນຳເຂົ້າ");
    if (reason == QLatin1String("recarry"))
        return tr("ກ່ອນຍົກຍອດຄືນໃໝ່");
    return reason;
}

void runAutoBackup(QWidget *window, AppDb &db, BackupArchive::When when) {
    // One moment serves both the due check and the backup itself.
    const QDateTime now = QDateTime::currentDateTime();
    try {
        if (!BackupArchive::autoBackupDue(db, now, when))
            return;
        WorkProgress progress(window, tr("ກຳລັງສຳຮອງອັດຕະໂນມັດ…"));
        BackupArchive::autoBackup(db, now, progress.bytes());
    } catch (const std::exception &e) {
        qWarning("automatic backup failed: %s", e.what());
        if (when == BackupArchive::When::Start && window)
            notice::show(window, tr("ສຳຮອງອັດຕະໂນມັດບໍ່ສຳເລັດ: %1").arg(QString::fromUtf8(e.what())));
    }
}
