// The bin of deleted movements, and undo and redo, both read from the change history: a deletion's
// row holds the movement as it was, an add's or a change's row what it became.
#include "db.h"
#include "db_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace dbi;

namespace {
const char *const kEmptiedKey = "bin_emptied_through"; // the last history row the bin was emptied of
const char *const kKeepKey = "bin_keep_days";

// What a reversal or a restore cannot do; nothing it wrote is kept.
struct Refused {
    std::string why;
};

bool sameNumber(const QVariant &a, const QVariant &b) {
    return a.toDouble() == b.toDouble();
}

// The movement as it is now equals what a history row says it became. Receipts are compared when
// the row names them (an add had none).
bool sameMovement(const QVariantMap &now, const QVariantMap &expected, bool receipts) {
    for (const char *key : {"account_id", "year", "income", "expense"})
        if (!sameNumber(now.value(QLatin1String(key)), expected.value(QLatin1String(key))))
            return false;
    for (const char *key : {"date", "voucher", "description"})
        if (now.value(QLatin1String(key)).toString() != expected.value(QLatin1String(key)).toString())
            return false;
    return !receipts || now.value(QStringLiteral("receipts")).toStringList() ==
                            expected.value(QStringLiteral("receipts")).toStringList();
}

QVariantMap openingMap(double amount, const QString &note) {
    return {{QStringLiteral("opening"), amount}, {QStringLiteral("note"), note}};
}

// A movement's fields as a history row keeps them, bound from `first` on in the order account_id,
// year, txn_date, voucher_no, description, income, expense.
void bindFields(sql::Stmt &st, int first, const QVariantMap &f) {
    bind(st, first, f.value(QStringLiteral("account_id")).toLongLong());
    bind(st, first + 1, f.value(QStringLiteral("year")).toInt());
    bind(st, first + 2, f.value(QStringLiteral("date")).toString());
    bind(st, first + 3, f.value(QStringLiteral("voucher")).toString());
    bind(st, first + 4, f.value(QStringLiteral("description")).toString());
    bind(st, first + 5, f.value(QStringLiteral("income")).toDouble());
    bind(st, first + 6, f.value(QStringLiteral("expense")).toDouble());
}

// A receipt's row put back for a file already moved to `target`: with its old id while that is
// free (ids are not given twice, so it is unless the book came from elsewhere).
void insertReceipt(sql::Conn &db, qint64 receiptId, qint64 txnId, const QString &target, const QString &fileName,
                   const QString &now) {
    sql::Stmt taken(db, "SELECT 1 FROM attachments WHERE id=?");
    bind(taken, 1, receiptId);
    const bool keepId = receiptId > 0 && !taken.step();
    sql::Stmt st(db, keepId ? "INSERT INTO attachments(txn_id, file_path, file_name, kind, created_at, id) "
                              "VALUES(?, ?, ?, ?, ?, ?)"
                            : "INSERT INTO attachments(txn_id, file_path, file_name, kind, created_at) "
                              "VALUES(?, ?, ?, ?, ?)");
    const QString name = storedName(target);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    bind(st, 1, txnId);
    bind(st, 2, target);
    bind(st, 3, fileName.isEmpty() ? name : fileName);
    bind(st, 4, receiptKind(dot < 0 ? QString() : name.mid(dot).toLower()));
    bind(st, 5, now);
    if (keepId)
        bind(st, 6, receiptId);
    st.exec();
}

// The stored names of the receipt files a deletion's row kept.
QStringList keptNames(const QString &item, const QVariantMap &before) {
    if (item == QLatin1String("receipt"))
        return {before.value(QStringLiteral("stored")).toString()};
    return before.value(QStringLiteral("stored")).toStringList();
}
} // namespace

// The work of one undo, redo or restore: what it put back, what it took away, and the files it
// moved, so that a failure can return them.
struct AppDb::Reversal {
    QSet<qint64> handled;       // movements put back or taken away by it
    QSet<qint64> removed;       // movements taken away by it (their receipts went with them)
    QList<qint64> restored;     // movements put back, their history written at the end
    QSet<qint64> transfers;     // transfers whose row is set from their legs at the end
    QStringList toBin;          // receipt files to move to deleted-receipts/ after the commit
    QList<std::pair<QString, QString>> unbinned; // files moved back (to, from)
    int missing = 0;            // receipts whose file was no longer kept
};

QString AppDb::deletedReceiptsDir() const {
    return QDir(dataDir).filePath(QStringLiteral("deleted-receipts"));
}

void AppDb::_binFiles(const QStringList &paths) const {
    const QString bin = deletedReceiptsDir();
    bool made = false;
    for (const QString &p : paths) {
        // Only a file of our attachments folder ever moves (see _removeFiles).
        const QString file = resolveAttachment(p);
        if (file.isEmpty() || QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath() !=
                                  QFileInfo(attachDir).canonicalFilePath())
            continue;
        made = made || QDir().mkpath(bin);
        const QString target = QDir(bin).filePath(QFileInfo(file).fileName());
        QFile::remove(target); // a stored name is never given twice: a file there is a stale copy
        if (!QFile::rename(file, target))
            qWarning("cannot move a deleted receipt to %s", qPrintable(bin));
    }
}

void AppDb::_dropBinnedFiles(const QStringList &names) const {
    const QDir bin(deletedReceiptsDir());
    for (const QString &name : names) {
        const QString plain = storedName(name);
        if (!plain.isEmpty() && plain != QLatin1String(".") && plain != QLatin1String(".."))
            QFile::remove(bin.filePath(plain));
    }
}

QStringList AppDb::_binnedNamesWhere(const char *condition, qint64 arg) {
    sql::Stmt st(*_db, std::string("SELECT item, before_json FROM change_history WHERE ") + condition +
                           " AND kind='delete' AND item IN ('movement', 'receipt')");
    bind(st, 1, arg);
    QStringList names;
    while (st.step())
        names += keptNames(text(st.col(0)), historyFields(text(st.col(1))));
    return names;
}

int AppDb::binKeepDays() {
    bool ok = false;
    const int days = getConfig(QLatin1String(kKeepKey)).value_or(QString()).toInt(&ok);
    return ok && days > 0 ? days : kDefaultBinDays;
}

QList<BinEntry> AppDb::bin(int year) {
    return guarded(*this, "bin", [&] {
        // The deletions since the bin was last emptied whose movement is not back and not deleted
        // again after a restore (its latest row is the deletion).
        sql::Stmt st(raw(), "SELECT h.id, h.made_at, h.item_id, h.before_json FROM change_history h "
                            "WHERE h.id>?1 AND h.year=?2 AND h.item='movement' AND h.kind='delete' "
                            "AND NOT EXISTS (SELECT 1 FROM transactions t WHERE t.id=h.item_id) "
                            "AND NOT EXISTS (SELECT 1 FROM change_history n WHERE n.item_id=h.item_id "
                            "AND n.item='movement' AND n.id>h.id) ORDER BY h.id DESC");
        bind(st, 1, getConfig(QLatin1String(kEmptiedKey)).value_or(QString()).toLongLong());
        bind(st, 2, year);
        QList<BinEntry> out;
        while (st.step()) {
            const QVariantMap f = historyFields(text(st.col(3)));
            BinEntry e;
            e.historyId = st.col(0).toInt64();
            e.deletedAt = text(st.col(1));
            e.txn.id = st.col(2).toInt64();
            e.txn.accountId = f.value(QStringLiteral("account_id")).toLongLong();
            e.txn.year = f.value(QStringLiteral("year")).toInt();
            e.txn.txnDate = f.value(QStringLiteral("date")).toString();
            e.txn.voucherNo = f.value(QStringLiteral("voucher")).toString();
            e.txn.description = f.value(QStringLiteral("description")).toString();
            e.txn.income = f.value(QStringLiteral("income")).toDouble();
            e.txn.expense = f.value(QStringLiteral("expense")).toDouble();
            e.receipts = int(f.value(QStringLiteral("receipts")).toStringList().size());
            e.transferId = f.value(QStringLiteral("transfer")).toLongLong();
            out << e;
        }
        return out;
    });
}

// Inserts the movement with its id and fields as a deletion's row kept them, its receipts with
// their ids and files, and for a leg the other leg and the transfer. Its history is written by
// the caller once every movement of the change is back (a leg's names its transfer).
void AppDb::_restoreMovement(qint64 id, const QVariantMap &f, Reversal &r) {
    if (r.handled.contains(id))
        return;
    const qint64 account = f.value(QStringLiteral("account_id")).toLongLong();
    sql::Stmt acc(*_db, "SELECT 1 FROM accounts WHERE id=?");
    bind(acc, 1, account);
    if (!acc.step() || _queue().accounts.contains(account))
        throw Refused{"the account of movement " + std::to_string(id) + " no longer exists"};
    sql::Stmt there(*_db, "SELECT 1 FROM transactions WHERE id=?");
    bind(there, 1, id);
    if (there.step())
        throw Refused{"movement " + std::to_string(id) + " exists"};
    sql::Stmt ins(*_db, "INSERT INTO transactions(id, account_id, year, txn_date, voucher_no, description, income, "
                        "expense, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bind(ins, 1, id);
    bindFields(ins, 2, f);
    const QString created = f.value(QStringLiteral("created")).toString();
    bind(ins, 9, created.isEmpty() ? _now() : created);
    ins.exec();
    r.handled << id;
    r.restored << id;

    const QStringList names = f.value(QStringLiteral("receipts")).toStringList();
    const QStringList stored = f.value(QStringLiteral("stored")).toStringList();
    const QVariantList ids = f.value(QStringLiteral("receipt_ids")).toList();
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QString name = storedName(stored[i]);
        const QString kept = QDir(deletedReceiptsDir()).filePath(name);
        const QString target = QDir(attachDir).filePath(name);
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || !QFileInfo(kept).isFile() ||
            QFileInfo::exists(target)) {
            ++r.missing;
            continue;
        }
        if (!QFile::rename(kept, target))
            throw Refused{"cannot move " + kept.toStdString() + " back"};
        r.unbinned << std::pair{target, kept};
        insertReceipt(*_db, i < ids.size() ? ids[i].toLongLong() : 0, id, target, names.value(i), _now());
    }

    const qint64 transferId = f.value(QStringLiteral("transfer")).toLongLong();
    if (!transferId)
        return;
    const qint64 other = f.value(QStringLiteral("other")).toLongLong();
    if (!r.handled.contains(other)) {
        sql::Stmt last(*_db, "SELECT kind, before_json FROM change_history WHERE item_id=? AND item='movement' "
                             "ORDER BY id DESC LIMIT 1");
        bind(last, 1, other);
        if (!last.step() || text(last.col(0)) != QLatin1String("delete"))
            throw Refused{"the other leg of transfer " + std::to_string(transferId) + " is not deleted"};
        _restoreMovement(other, historyFields(text(last.col(1))), r);
    }
    const bool outgoing = f.value(QStringLiteral("expense")).toDouble() > 0;
    sql::Stmt link(*_db, "INSERT INTO transfers(id, out_txn_id, in_txn_id, from_account_id, to_account_id, year, "
                         "txn_date, amount_out, amount_in) SELECT ?, o.id, i.id, o.account_id, i.account_id, o.year, "
                         "o.txn_date, o.expense, i.income FROM transactions o JOIN transactions i ON i.id=? "
                         "WHERE o.id=? AND NOT EXISTS (SELECT 1 FROM transfers x WHERE x.id=?)");
    bind(link, 1, transferId);
    bind(link, 2, outgoing ? other : id);
    bind(link, 3, outgoing ? id : other);
    bind(link, 4, transferId);
    link.exec();
}

void AppDb::_syncTransfer(qint64 transferId) {
    sql::Stmt st(*_db, "UPDATE transfers SET row_version=row_version+1, "
                       "from_account_id=(SELECT o.account_id FROM transactions o WHERE o.id=transfers.out_txn_id), "
                       "to_account_id=(SELECT i.account_id FROM transactions i WHERE i.id=transfers.in_txn_id), "
                       "year=(SELECT o.year FROM transactions o WHERE o.id=transfers.out_txn_id), "
                       "txn_date=(SELECT o.txn_date FROM transactions o WHERE o.id=transfers.out_txn_id), "
                       "amount_out=(SELECT o.expense FROM transactions o WHERE o.id=transfers.out_txn_id), "
                       "amount_in=(SELECT i.income FROM transactions i WHERE i.id=transfers.in_txn_id) WHERE id=?");
    bind(st, 1, transferId);
    st.exec();
}

// The reverse of one history row, after checking that what it wrote is still there.
void AppDb::_reverse(qint64 historyId, Reversal &r) {
    sql::Stmt row(*_db, "SELECT kind, item, item_id, year, before_json, after_json FROM change_history WHERE id=?");
    bind(row, 1, historyId);
    if (!row.step())
        throw Refused{"history row " + std::to_string(historyId) + " is gone"};
    const QString kind = text(row.col(0)), item = text(row.col(1));
    const qint64 itemId = row.col(2).toInt64();
    const int year = row.col(3).toInt();
    const QVariantMap before = historyFields(text(row.col(4))), after = historyFields(text(row.col(5)));

    if (item == QLatin1String("movement")) {
        if (r.handled.contains(itemId))
            return; // the other leg of a transfer this change already put back or took away
        const QVariantMap now = _movementFields(itemId);
        if (kind == QLatin1String("delete")) {
            if (!now.isEmpty())
                throw Refused{"movement " + std::to_string(itemId) + " exists again"};
            _restoreMovement(itemId, before, r);
            return;
        }
        if (now.isEmpty() || !sameMovement(now, after, kind == QLatin1String("add") || after.contains(QStringLiteral("receipts"))))
            throw Refused{"movement " + std::to_string(itemId) + " changed since"};
        const qint64 transferId = now.value(QStringLiteral("transfer")).toLongLong();
        if (kind == QLatin1String("add")) {
            QList<qint64> ids{itemId};
            if (transferId)
                ids << now.value(QStringLiteral("other")).toLongLong();
            r.toBin += _deleteMovements(ids);
            if (transferId)
                execEach(*_db, {"DELETE FROM transfers WHERE id=?"}, transferId);
            for (qint64 id : ids) {
                r.handled << id;
                r.removed << id;
            }
            return;
        }
        const QVariantMap was = _movementFields(itemId, false);
        sql::Stmt st(*_db, "UPDATE transactions SET row_version=row_version+1, account_id=?, year=?, txn_date=?, "
                           "voucher_no=?, description=?, income=?, expense=? WHERE id=?");
        bindFields(st, 1, before);
        bind(st, 8, itemId);
        st.exec();
        _recordMovement(HistoryEntry::Changed, itemId, was, _movementFields(itemId, false));
        if (transferId)
            r.transfers << transferId;
        return;
    }

    if (item == QLatin1String("receipt")) {
        if (kind == QLatin1String("add") && r.removed.contains(itemId))
            return; // its movement went in this change, and the receipt with it
        const qint64 receiptId = (kind == QLatin1String("add") ? after : before).value(QStringLiteral("id")).toLongLong();
        const QString name = (kind == QLatin1String("add") ? after : before).value(QStringLiteral("stored")).toString();
        sql::Stmt cur(*_db, "SELECT file_path, file_name FROM attachments WHERE id=?");
        bind(cur, 1, receiptId);
        const bool present = cur.step();
        if (kind == QLatin1String("add")) {
            if (!present || storedName(text(cur.col(0))) != name)
                throw Refused{"receipt " + std::to_string(receiptId) + " changed since"};
            r.toBin << text(cur.col(0));
            execEach(*_db, {"DELETE FROM attachments WHERE id=?"}, receiptId);
            _recordReceipt(HistoryEntry::Deleted, itemId, after);
            return;
        }
        const QString kept = QDir(deletedReceiptsDir()).filePath(storedName(name));
        const QString target = QDir(attachDir).filePath(storedName(name));
        sql::Stmt owner(*_db, "SELECT 1 FROM transactions WHERE id=?");
        bind(owner, 1, itemId);
        if (present || !owner.step() || storedName(name).isEmpty() || !QFileInfo(kept).isFile() ||
            QFileInfo::exists(target))
            throw Refused{"receipt " + std::to_string(receiptId) + " cannot come back"};
        if (!QFile::rename(kept, target))
            throw Refused{"cannot move " + kept.toStdString() + " back"};
        r.unbinned << std::pair{target, kept};
        insertReceipt(*_db, receiptId, itemId, target, before.value(QStringLiteral("file")).toString(), _now());
        _recordReceipt(HistoryEntry::Added, itemId, before);
        return;
    }

    if (item == QLatin1String("opening")) {
        sql::Stmt cur(*_db, "SELECT opening_balance, opening_note FROM account_years WHERE account_id=? AND year=?");
        bind(cur, 1, itemId);
        bind(cur, 2, year);
        const QVariantMap now = cur.step() ? openingMap(real(cur.col(0)), text(cur.col(1))) : QVariantMap();
        // An opening undone back to none has no row; redone, it comes back.
        if (now.isEmpty() != after.isEmpty() ||
            !sameNumber(now.value(QStringLiteral("opening")), after.value(QStringLiteral("opening"))) ||
            now.value(QStringLiteral("note")).toString() != after.value(QStringLiteral("note")).toString())
            throw Refused{"the opening of account " + std::to_string(itemId) + " changed since"};
        if (before.isEmpty()) {
            sql::Stmt del(*_db, "DELETE FROM account_years WHERE account_id=? AND year=?");
            bind(del, 1, itemId);
            bind(del, 2, year);
            del.exec();
        } else {
            sql::Stmt st(*_db, "INSERT INTO account_years(account_id, year, opening_balance, opening_note) "
                               "VALUES(?, ?, ?, ?) ON CONFLICT(account_id, year) DO UPDATE SET "
                               "opening_balance=excluded.opening_balance, opening_note=excluded.opening_note, "
                               "row_version=account_years.row_version+1");
            bind(st, 1, itemId);
            bind(st, 2, year);
            bind(st, 3, before.value(QStringLiteral("opening")).toDouble());
            bind(st, 4, before.value(QStringLiteral("note")).toString());
            st.exec();
        }
        _record(before.isEmpty() ? HistoryEntry::Deleted : now.isEmpty() ? HistoryEntry::Added : HistoryEntry::Changed,
                "opening", itemId, itemId, year, now, before);
        return;
    }
    throw Refused{"a change of " + item.toStdString() + " is not undone"};
}

AppDb::UndoOutcome AppDb::undo() {
    return _reverseTop(true);
}

AppDb::UndoOutcome AppDb::redo() {
    return _reverseTop(false);
}

int AppDb::undoCount() {
    if (!_pendingChanges.isEmpty())
        _settleChanges();
    return int(_undoList.size());
}

int AppDb::redoCount() {
    if (!_pendingChanges.isEmpty())
        _settleChanges();
    return int(_redoList.size());
}

void AppDb::joinChangesSince(int count) {
    if (!_pendingChanges.isEmpty())
        _settleChanges();
    if (count < 0 || _undoList.size() <= count + 1)
        return; // one change or none since (or the list was cut at its depth meanwhile)
    QList<qint64> joined;
    for (qsizetype i = count; i < _undoList.size(); ++i)
        joined += _undoList[i];
    _undoList.resize(count);
    _undoList << joined;
}

void AppDb::clearUndo() {
    _undoList.clear();
    _redoList.clear();
    _pendingChanges.clear();
}

void AppDb::_settleChanges() {
    const QList<qint64> ids = std::exchange(_pendingChanges, {});
    if (ids.isEmpty() || !_db)
        return;
    try {
        // Rows of a command that failed were rolled back: only a change on file can be undone.
        sql::Stmt st(*_db, "SELECT COUNT(*) FROM change_history WHERE id=?");
        bind(st, 1, ids.last());
        if (!st.step() || st.col(0).toInt() == 0)
            return;
    } catch (const sql::Error &) {
        return;
    }
    _undoList << ids;
    while (_undoList.size() > kUndoDepth)
        _undoList.removeFirst();
    _redoList.clear();
}

namespace {
// Files moved back into the attachments folder by a reversal that did not commit go back again.
void putBack(const QList<std::pair<QString, QString>> &moved) {
    for (const auto &[to, from] : moved)
        QFile::rename(to, from);
}
} // namespace

AppDb::UndoOutcome AppDb::_reverseTop(bool undoing) {
    _beforeWrite();
    QList<QList<qint64>> &from = undoing ? _undoList : _redoList;
    QList<QList<qint64>> &to = undoing ? _redoList : _undoList;
    if (from.isEmpty())
        return UndoOutcome::Nothing;
    const QList<qint64> change = from.last();
    Reversal r;
    _pendingChanges.clear();
    try {
        guarded(*this, undoing ? "undo" : "redo", [&] {
            sql::Txn tx(raw(), sql::Txn::Write);
            for (qsizetype i = change.size() - 1; i >= 0; --i)
                _reverse(change[i], r);
            for (qint64 id : r.restored)
                _recordMovement(HistoryEntry::Added, id, {}, _movementFields(id));
            for (qint64 id : r.transfers)
                _syncTransfer(id);
            tx.commit();
        });
    } catch (const Refused &) {
        putBack(r.unbinned);
        _pendingChanges.clear();
        from.removeLast(); // what changed it since is not on these lists: it cannot be undone again
        return UndoOutcome::Conflict;
    } catch (...) {
        putBack(r.unbinned);
        _pendingChanges.clear();
        throw;
    }
    from.removeLast();
    to << std::exchange(_pendingChanges, {});
    while (to.size() > kUndoDepth)
        to.removeFirst();
    _binFiles(r.toBin);
    return UndoOutcome::Done;
}

int AppDb::restoreDeleted(qint64 txnId) {
    _beforeWrite();
    Reversal r;
    try {
        guarded(*this, "restoreDeleted", [&] {
            sql::Txn tx(raw(), sql::Txn::Write);
            sql::Stmt last(raw(), "SELECT id, kind, before_json FROM change_history WHERE item_id=? AND "
                                  "item='movement' ORDER BY id DESC LIMIT 1");
            bind(last, 1, txnId);
            if (!last.step() || text(last.col(1)) != QLatin1String("delete") ||
                last.col(0).toInt64() <= getConfig(QLatin1String(kEmptiedKey)).value_or(QString()).toLongLong())
                throw Refused{"movement " + std::to_string(txnId) + " is not in the bin"};
            _restoreMovement(txnId, historyFields(text(last.col(2))), r);
            for (qint64 id : r.restored)
                _recordMovement(HistoryEntry::Added, id, {}, _movementFields(id));
            tx.commit();
        });
    } catch (const Refused &e) {
        putBack(r.unbinned);
        throw DbError("restoreDeleted: " + e.why);
    } catch (...) {
        putBack(r.unbinned);
        throw;
    }
    return r.missing;
}

int AppDb::emptyBin(const std::optional<QDateTime> &olderThan) {
    _beforeWrite();
    QStringList names;
    const int emptied = guarded(*this, "emptyBin", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        const qint64 from = getConfig(QLatin1String(kEmptiedKey)).value_or(QString()).toLongLong();
        // History ids grow with time: the bin is emptied through the last deletion old enough.
        sql::Stmt upto(raw(), olderThan ? "SELECT COALESCE(MAX(id), 0) FROM change_history WHERE id>? AND made_at<?"
                                        : "SELECT COALESCE(MAX(id), 0) FROM change_history WHERE id>?");
        bind(upto, 1, from);
        if (olderThan)
            bind(upto, 2, olderThan->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        upto.step();
        const qint64 through = upto.col(0).toInt64();
        if (through <= from)
            return 0;
        sql::Stmt st(raw(), "SELECT h.item, h.before_json, EXISTS(SELECT 1 FROM transactions t WHERE t.id=h.item_id) "
                            "FROM change_history h WHERE h.id>? AND h.id<=? AND h.kind='delete' "
                            "AND h.item IN ('movement', 'receipt')");
        bind(st, 1, from);
        bind(st, 2, through);
        int movements = 0;
        while (st.step()) {
            const QString item = text(st.col(0));
            names += keptNames(item, historyFields(text(st.col(1))));
            movements += item == QLatin1String("movement") && !st.col(2).toBool();
        }
        sql::Stmt cfg(raw(), "INSERT INTO app_config(key, value) VALUES(?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
        bind(cfg, 1, kEmptiedKey);
        bind(cfg, 2, QString::number(through));
        cfg.exec();
        tx.commit();
        return movements;
    });
    _dropBinnedFiles(names);
    return emptied;
}
