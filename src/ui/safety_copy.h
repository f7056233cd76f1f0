// Safety copies before destructive commands, from the pages that run them, and the automatic
// backup at start and at close.
#pragma once

#include "backup_archive.h"

#include <QString>

class AppDb;
class QWidget;

// Writes a safety copy of the book (an archive in the data folder's safety/, the newest ten kept)
// under a progress window. When it cannot be written, says why and asks whether to go on without
// one. Returns whether the command may go ahead.
bool takeSafetyCopy(QWidget *parent, AppDb &db, const QString &reason);
// The user's words for a safety copy's reason tag.
QString safetyReasonText(const QString &reason);

// Writes the automatic backup when it is due (see BackupArchive::autoBackupDue), under a progress
// window. A failure is recorded for the backup card; at start it is also said in window.
void runAutoBackup(QWidget *window, AppDb &db, BackupArchive::When when);
