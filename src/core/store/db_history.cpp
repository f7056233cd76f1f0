// The book's change history: one row per add, change or delete of a movement, an opening or a
// receipt, written in the transaction of the change itself, with the row's fields before and after.
#include "db.h"
#include "db_internal.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace dbi;

namespace {
// Stores field maps as compact JSON in change_history rows and reads those rows back as
// HistoryEntry lists. Movement and receipt changes reach _record through their own wrappers, which
// work out the account and year a row is filed under; _record then queues the row id in
// _pendingChanges. The functions that look at _undoList or _redoList settle that queue first, so a
// change just made is counted. An empty map becomes a null string here and reads back as an empty
// map, which is how an add shows no "before" and a delete no "after".
QString json(const QVariantMap &fields) {
    return fields.isEmpty() ? QString()
                            : QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(fields)).toJson(QJsonDocument::Compact));
}


// These words are stored in the table and kindOf reads them back, so a new kind needs a branch in
// both functions.
const char *kindName(HistoryEntry::Kind kind) {
    switch (kind) {
    case HistoryEntry::Added: return "add";
    case HistoryEntry::Changed: return "edit";
    case HistoryEntry::Deleted: return "delete";
    }
    return "edit";
}

// Any word other than "add" and "delete" reads as Changed, an unknown one included.
HistoryEntry::Kind kindOf(const QString &name) {
    return name == QLatin1String("add") ? HistoryEntry::Added
           : name == QLatin1String("delete") ? HistoryEntry::Deleted
                                              : HistoryEntry::Changed;
}
// The rows of a statement selecting id, made_at, kind, item, item_id, before_json, after_json,
// account_id, year.
QList<HistoryEntry> entries(sql::Stmt &st) {
    QList<HistoryEntry> out;
    while (st.step()) {
        HistoryEntry e;
        e.id = st.col(0).toInt64();
        e.madeAt = text(st.col(1));
        e.kind = kindOf(text(st.col(2)));
        e.item = text(st.col(3));
        e.itemId = st.col(4).toInt64();
        e.before = historyFields(text(st.col(5)));
        e.after = historyFields(text(st.col(6)));
        e.accountId = st.col(7).toInt64();
        e.year = st.col(8).toInt();
        out << e;
    }
    return out;
}
} // namespace

// Text that does not parse as a JSON object also gives an empty map. Number types may differ after
// the round trip, so readers convert, as with toLongLong for ids.
QVariantMap dbi::historyFields(const QString &json) {
    return json.isEmpty() ? QVariantMap() : QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
}

// The keys are part of the stored format: renaming one would leave older rows unreadable under the
// new name. _recordMovement also takes account_id and year from this map.
QVariantMap AppDb::_movementMap(const Txn &t) {
    QVariantMap m;
    m.insert(QStringLiteral("account_id"), t.accountId);
    m.insert(QStringLiteral("year"), t.year);
    m.insert(QStringLiteral("date"), t.txnDate);
    m.insert(QStringLiteral("voucher"), t.voucherNo);
    m.insert(QStringLiteral("description"), t.description);
    m.insert(QStringLiteral("income"), t.income);
    m.insert(QStringLiteral("expense"), t.expense);
    return m;
}

// Reads the row as it stands now, so the fields before a change or delete must be fetched before
// that statement runs. A missing movement gives an empty map.
QVariantMap AppDb::_movementFields(qint64 id, bool whole) {
    sql::Stmt st(*_db, "SELECT account_id, year, txn_date, voucher_no, description, income, expense, created_at "
                       "FROM transactions WHERE id=?");
    bind(st, 1, id);
    if (!st.step())
        return {};
    Txn t;
    t.accountId = st.col(0).toInt64();
    t.year = st.col(1).toInt();
    t.txnDate = text(st.col(2));
    t.voucherNo = text(st.col(3));
    t.description = text(st.col(4));
    t.income = real(st.col(5));
    t.expense = real(st.col(6));
    QVariantMap m = _movementMap(t);
    if (!whole)
        return m;
    m.insert(QStringLiteral("created"), text(st.col(7)));
    // The receipts by the user's name (what the history shows) and by the stored one (what a
    // restore finds in deleted-receipts/), with their row ids, in the same order.
    sql::Stmt files(*_db, "SELECT file_name, file_path, id FROM attachments WHERE txn_id=? ORDER BY id");
    bind(files, 1, id);
    QStringList names, stored;
    QVariantList ids;
    while (files.step()) {
        names << text(files.col(0));
        // Only the file name is kept: "a\b\scan.pdf" and "a/b/scan.pdf" both give "scan.pdf".
        stored << storedName(text(files.col(1)));
        ids << files.col(2).toInt64();
    }
    // This key is present even when the list is empty, while the two below exist only if there is
    // a receipt. One index means the same receipt in all three lists.
    m.insert(QStringLiteral("receipts"), names);
    if (!names.isEmpty()) {
        m.insert(QStringLiteral("stored"), stored);
        m.insert(QStringLiteral("receipt_ids"), ids);
    }
    if (const std::optional<Transfer> leg = _transferOfLeg(id)) {
        m.insert(QStringLiteral("transfer"), leg->id);
        // The opposite leg: for a transfer with out 10 and in 11, movement 10 stores 11 and
        // movement 11 stores 10.
        m.insert(QStringLiteral("other"), leg->outTxnId == id ? leg->inTxnId : leg->outTxnId);
    }
    return m;
}

void AppDb::_record(HistoryEntry::Kind kind, const char *item, qint64 itemId, qint64 accountId, int year,
                    const QVariantMap &before, const QVariantMap &after) {
    sql::Stmt st(*_db, "INSERT INTO change_history(made_at, kind, item, item_id, account_id, year, before_json, "
                       "after_json) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    bind(st, 1, _now());
    bind(st, 2, kindName(kind));
    bind(st, 3, item);
    bind(st, 4, itemId);
    bind(st, 5, accountId);
    bind(st, 6, year);
    bind(st, 7, json(before));
    bind(st, 8, json(after));
    // No other insert may come between this and lastInsertId below, or the wrong id would be
    // queued for undo. Rows of other items, such as "import", are written but not queued.
    st.exec();
    // What undo can take back: the rows of one command form one change.
    if (qstrcmp(item, "movement") == 0 || qstrcmp(item, "receipt") == 0 || qstrcmp(item, "opening") == 0)
        _pendingChanges << _db->lastInsertId();
}

void AppDb::_recordMovement(HistoryEntry::Kind kind, qint64 id, const QVariantMap &before, const QVariantMap &after) {
    // A delete has no fields after it, so its account and year come from before. A movement moved
    // from 2023 to 2024 is filed under 2024, and a query by year 2023 does not find that row.
    const QVariantMap &any = after.isEmpty() ? before : after;
    _record(kind, "movement", id, any.value(QStringLiteral("account_id")).toLongLong(),
            any.value(QStringLiteral("year")).toInt(), before, after);
}

// The row's item_id is the movement's id, not the receipt's, which lets history() fetch both kinds
// with one id. If the movement is already gone, account and year are stored as 0.
void AppDb::_recordReceipt(HistoryEntry::Kind kind, qint64 txnId, const QVariantMap &receipt) {
    sql::Stmt st(*_db, "SELECT account_id, year FROM transactions WHERE id=?");
    bind(st, 1, txnId);
    const bool found = st.step();
    _record(kind, "receipt", txnId, found ? st.col(0).toInt64() : 0, found ? st.col(1).toInt() : 0,
            kind == HistoryEntry::Added ? QVariantMap() : receipt, kind == HistoryEntry::Added ? receipt : QVariantMap());
}

QList<HistoryEntry> AppDb::history(qint64 txnId) {
    return guarded(*this, "history", [&] {
        sql::Stmt st(raw(), "SELECT id, made_at, kind, item, item_id, before_json, after_json, account_id, year FROM change_history "
                            "WHERE item_id=? AND item IN ('movement', 'receipt') ORDER BY id DESC");
        bind(st, 1, txnId);
        QList<HistoryEntry> out = entries(st);
        // An imported movement: the import that added it, found among the imports' rows alone.
        sql::Stmt imp(raw(), "SELECT id, made_at, kind, item, item_id, before_json, after_json, account_id, year FROM "
                             "change_history WHERE account_id=? AND year=0 AND item='import' AND item_id<=? "
                             "ORDER BY id DESC LIMIT 1");
        bind(imp, 1, kImportRows);
        bind(imp, 2, txnId);
        // The query gives the latest import starting at or before the movement; its last id
        // decides whether the movement belongs to it. With imports of 101 to 150 and 201 to 260,
        // movement 120 gets the first, while 170 gets none because 150 is below it.
        for (const HistoryEntry &e : entries(imp))
            if (e.after.value(QStringLiteral("last")).toLongLong() >= txnId)
                out << e; // the oldest: nothing of the movement comes before its import
        return out;
    });
}

std::optional<HistoryEntry> AppDb::nextToUndo(bool redo) {
    if (!_pendingChanges.isEmpty())
        _settleChanges();
    const QList<QList<qint64>> &list = redo ? _redoList : _undoList;
    if (list.isEmpty())
        return std::nullopt;
    return guarded(*this, "nextToUndo", [&]() -> std::optional<HistoryEntry> {
        sql::Stmt st(raw(), "SELECT id, made_at, kind, item, item_id, before_json, after_json, account_id, year FROM "
                            "change_history WHERE id=?");
        // A change may span several rows and is represented by its first. For a last change of
        // [41, 42] this loads 41, while lastChangeId returns 42. An inner list must never be
        // empty, since first() needs an element.
        bind(st, 1, list.last().first());
        const QList<HistoryEntry> found = entries(st);
        return found.isEmpty() ? std::nullopt : std::optional<HistoryEntry>(found.first());
    });
}

qint64 AppDb::lastChangeId() {
    if (!_pendingChanges.isEmpty())
        _settleChanges();
    return _undoList.isEmpty() ? 0 : _undoList.last().last();
}

QList<HistoryEntry> AppDb::changesAfterClose(int year, int limit) {
    return guarded(*this, "changesAfterClose", [&] {
        // The first carry into the next year closed this one (a carry's item_id is its year).
        sql::Stmt closed(raw(), "SELECT COALESCE(MIN(id), 0) FROM change_history WHERE item_id=? AND item='carry'");
        bind(closed, 1, qint64(year) + 1);
        closed.step();
        // Row ids serve as the time order, so a repeated carry does not move the closing point.
        // For 2024 the carry looked up has item_id 2025; without one, COALESCE gives 0 and the
        // list is empty.
        const qint64 at = closed.col(0).toInt64();
        if (!at)
            return QList<HistoryEntry>();
        sql::Stmt st(raw(), "SELECT id, made_at, kind, item, item_id, before_json, after_json, account_id, year FROM change_history "
                            "WHERE id>? AND year=? AND item IN ('movement', 'receipt') ORDER BY id LIMIT ?");
        bind(st, 1, at);
        bind(st, 2, year);
        // Rows come oldest first here, so the limit keeps the earliest changes after the close.
        bind(st, 3, limit);
        return entries(st);
    });
}

QList<HistoryEntry> AppDb::openingHistory(qint64 accountId, int year) {
    return guarded(*this, "openingHistory", [&] {
        sql::Stmt st(raw(), "SELECT id, made_at, kind, item, item_id, before_json, after_json, account_id, year FROM change_history "
                            "WHERE ((item_id=?1 AND item='opening') OR (item_id=?2 AND item='carry' AND account_id=?1)) "
                            "AND year=?2 ORDER BY id DESC");
        // The numbered parameters repeat, so two binds fill four places. For account 7 and 2025
        // this matches an opening row with item_id 7, or a carry row with item_id 2025 and
        // account_id 7; the item test keeps an account id and a year of equal value apart.
        bind(st, 1, accountId);
        bind(st, 2, year);
        return entries(st);
    });
}
