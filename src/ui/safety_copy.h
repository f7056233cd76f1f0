// Safety copies before destructive commands, from the pages that run them.
#pragma once

#include <QString>

class AppDb;
class QWidget;

// Writes a safety copy of the book (an archive in the data folder's safety/, the newest ten kept)
// under a progress window. When it cannot be written, says why and asks whether to go on without
// one. Returns whether the command may go ahead.
bool takeSafetyCopy(QWidget *parent, AppDb &db, const QString &reason);
// The user's words for a safety copy's reason tag.
QString safetyReasonText(const QString &reason);
