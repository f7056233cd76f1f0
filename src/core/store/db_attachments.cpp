#include "db.h"
#include "db_internal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace dbi;

// Every receipt extension but pdf is an image.
QString dbi::receiptKind(const QString &ext) {
    if (ext == QLatin1String(".pdf"))
        return QStringLiteral("pdf");
    return AppDb::receiptExtensions().contains(ext.mid(1)) ? QStringLiteral("image") : QStringLiteral("file");
}

namespace {
QVariantMap rowToMap(sql::Stmt &st) {
    QVariantMap row;
    for (int i = 0; i < st.columns(); ++i) {
        const sql::Value c = st.col(i);
        const QString name = QString::fromUtf8(c.name());
        if (c.isNull())
            row.insert(name, QVariant());
        else if (c.isInteger())
            row.insert(name, qint64(c.toInt64()));
        else
            row.insert(name, text(c));
    }
    return row;
}
} // namespace

const QStringList &AppDb::receiptExtensions() {
    static const QStringList list = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                     QStringLiteral("gif"), QStringLiteral("bmp"),  QStringLiteral("webp"),
                                     QStringLiteral("pdf")};
    return list;
}

bool AppDb::isReceiptFile(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && receiptExtensions().contains(name.mid(dot + 1).toLower());
}

// The picked file is copied under a generated name; the user's file name is only stored as data.
// A copy whose row cannot be written is removed again before the error reaches the caller.
void AppDb::addAttachment(qint64 txnId, const QString &sourcePath) {
    _beforeWrite();
    const QFileInfo src(sourcePath);
    const QString fileName = src.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot).toLower();
    // A typed file name passes the picker's filter; what is stored must still be a picture or a
    // PDF, since it is handed to the desktop's program for its type when clicked.
    if (!isReceiptFile(sourcePath))
        throw DbError("addAttachment: " + sourcePath.toStdString() + ": not a receipt file (allowed: " +
                      receiptExtensions().join(QStringLiteral(", ")).toStdString() + ")");
    if (!src.isFile())
        throw DbError("addAttachment: " + sourcePath.toStdString() + ": the file does not exist");

    // Stored names never collide: when the name of this millisecond is taken, take the next one.
    qint64 millis = QDateTime::currentMSecsSinceEpoch();
    QString target;
    QFile in(sourcePath);
    for (;;) {
        target = QDir(attachDir).filePath(QStringLiteral("%1_%2%3").arg(txnId).arg(millis).arg(ext));
        if (!QFileInfo::exists(target)) {
            if (in.copy(target))
                break;
            if (!QFileInfo::exists(target))
                throw DbError("addAttachment: " + sourcePath.toStdString() + " → " + target.toStdString() +
                              ": " + in.errorString().toStdString());
        }
        ++millis;
    }
    try {
        guarded(*this, "addAttachment", [&] {
            sql::Txn tx(raw(), sql::Txn::Write);
            sql::Stmt st(raw(), "INSERT INTO attachments(txn_id, file_path, file_name, kind, created_at) "
                                "VALUES(?, ?, ?, ?, ?)");
            bind(st, 1, txnId);
            bind(st, 2, target);
            bind(st, 3, fileName);
            bind(st, 4, receiptKind(ext));
            bind(st, 5, _now());
            st.exec();
            _recordReceipt(HistoryEntry::Added, txnId,
                           {{QStringLiteral("id"), _db->lastInsertId()},
                            {QStringLiteral("file"), fileName},
                            {QStringLiteral("stored"), QFileInfo(target).fileName()}});
            tx.commit();
        });
    } catch (...) {
        QFile::remove(target);
        throw;
    }
}

bool AppDb::_hiddenMovement(qint64 txnId) {
    const PurgeQueue queue = _queue();
    if (queue.isEmpty())
        return false;
    sql::Stmt st(*_db, "SELECT account_id, year FROM transactions WHERE id=?");
    bind(st, 1, txnId);
    return st.step() && txnId <= queue.hiddenThrough(st.col(0).toInt64(), st.col(1).toInt());
}

QList<QVariantMap> AppDb::attachmentsOf(qint64 txnId) {
    return guarded(*this, "attachmentsOf", [&] {
        if (_hiddenMovement(txnId))
            return QList<QVariantMap>();
        sql::Stmt st(raw(), "SELECT id, txn_id, file_path, file_name, kind, created_at FROM attachments "
                            "WHERE txn_id=? ORDER BY id");
        bind(st, 1, txnId);
        QList<QVariantMap> out;
        while (st.step()) {
            QVariantMap row = rowToMap(st);
            // Only ever a file in the attachments folder (a missing one keeps its name there).
            const QString stored = row.value(QStringLiteral("file_path")).toString();
            const QString found = resolveAttachment(stored);
            row.insert(QStringLiteral("file_path"),
                       found.isEmpty() ? QDir(attachDir).filePath(storedName(stored)) : found);
            out << row;
        }
        return out;
    });
}

QString AppDb::resolveAttachment(const QString &storedPath) const {
    if (storedPath.isEmpty())
        return QString();
    // Rows keep the full path of the machine that wrote them; the stored name is looked for in this
    // attachments folder only (a row of a book from elsewhere may name any path, even relative).
    const QString name = storedName(storedPath);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString here = QDir(attachDir).filePath(name);
    return QFileInfo(here).isFile() ? here : QString();
}

void AppDb::_removeFiles(const QStringList &paths) const {
    for (const QString &p : paths) {
        // A row may name any path (a book from elsewhere, a hand-edited file): only a file in our
        // attachments folder is ever deleted.
        const QString file = resolveAttachment(p);
        if (!file.isEmpty() && QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() ==
                                   QFileInfo(attachDir).canonicalFilePath())
            QFile::remove(file); // a missing or undeletable file stays as it is
    }
}

int AppDb::sweepOrphanReceipts() {
    _beforeWrite();
    // Names stored by the program: "{movement id}_{milliseconds}{.ext}".
    static const QRegularExpression pattern(QStringLiteral("^\\d+_\\d+(\\.[A-Za-z0-9]+)?$"));
    QDir dir(attachDir);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden);
    QStringList candidates;
    for (const QString &f : files)
        if (pattern.match(f).hasMatch())
            candidates << f;
    if (candidates.isEmpty())
        return 0;
    const QSet<QString> named = guarded(*this, "sweepOrphanReceipts", [&] {
        QSet<QString> names;
        sql::Stmt st(raw(), "SELECT file_path FROM attachments");
        while (st.step())
            names.insert(storedName(text(st.col(0))));
        return names;
    });
    const QString keep = QDir(dataDir).filePath(QStringLiteral("deleted-receipts"));
    int moved = 0;
    for (const QString &f : candidates) {
        if (named.contains(f))
            continue;
        if (!QDir().mkpath(keep))
            throw DbError("sweepOrphanReceipts: " + keep.toStdString() + ": cannot create the folder");
        if (QFile::rename(dir.filePath(f), QDir(keep).filePath(f)))
            ++moved;
    }
    return moved;
}

int AppDb::attachmentCount(qint64 txnId) {
    return guarded(*this, "attachmentCount", [&] {
        if (_hiddenMovement(txnId))
            return 0;
        sql::Stmt st(raw(), "SELECT COUNT(*) c FROM attachments WHERE txn_id=?");
        bind(st, 1, txnId);
        st.step();
        return st.col(0).toInt();
    });
}

QHash<qint64, int> AppDb::attachmentCounts(qint64 accountId, int year) {
    return guarded(*this, "attachmentCounts", [&] {
        // A transfer's receipts are kept on its outgoing leg and counted on its incoming one too.
        sql::Stmt st(raw(),
                     "SELECT a.txn_id, COUNT(*) FROM attachments a JOIN transactions t "
                     "ON t.id=a.txn_id WHERE t.account_id=?1 AND t.year=?2 AND +t.id>?3 GROUP BY a.txn_id "
                     "UNION ALL SELECT x.in_txn_id, COUNT(*) FROM transfers x JOIN attachments a ON "
                     "a.txn_id=x.out_txn_id WHERE x.to_account_id=?1 AND x.year=?2 GROUP BY x.in_txn_id");
        bind(st, 1, accountId);
        bind(st, 2, year);
        bind(st, 3, _queue().hiddenThrough(accountId, year));
        QHash<qint64, int> out;
        while (st.step())
            out.insert(st.col(0).toInt64(), st.col(1).toInt());
        return out;
    });
}

// The row goes first; the file is removed after the row's deletion has committed.
void AppDb::deleteAttachment(qint64 id) {
    _beforeWrite();
    const QStringList files = guarded(*this, "deleteAttachment", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        QStringList paths;
        sql::Stmt sel(raw(), "SELECT file_path, txn_id, file_name FROM attachments WHERE id=?");
        bind(sel, 1, id);
        if (sel.step()) {
            paths << text(sel.col(0));
            _recordReceipt(HistoryEntry::Deleted, sel.col(1).toInt64(),
                           {{QStringLiteral("id"), id},
                            {QStringLiteral("file"), text(sel.col(2))},
                            {QStringLiteral("stored"), storedName(text(sel.col(0)))}});
        }
        sql::Stmt del(*_db, "DELETE FROM attachments WHERE id=?");
        bind(del, 1, id);
        del.exec();
        tx.commit();
        return paths;
    });
    _binFiles(files);
}

QStringList AppDb::_purgeAttachmentsForTxnWhere(const char *condition, qint64 arg) {
    QStringList paths;
    sql::Stmt sel(raw(), std::string("SELECT a.id id, a.file_path fp FROM attachments a JOIN transactions t "
                                     "ON t.id=a.txn_id WHERE ") +
                             condition);
    bind(sel, 1, arg);
    while (sel.step())
        paths << text(sel.col(1));
    sql::Stmt del(*_db, std::string("DELETE FROM attachments WHERE txn_id IN "
                                    "(SELECT t.id FROM transactions t WHERE ") +
                            condition + ")");
    bind(del, 1, arg);
    del.exec();
    return paths;
}
