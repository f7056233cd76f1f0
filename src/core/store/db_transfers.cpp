// Transfers between the user's own accounts: two movements (an expense leg and an income leg)
// linked by a row of `transfers`, written, changed and deleted together.
#include "db.h"
#include "db_internal.h"
#include "format.h"

#include <QDate>

using namespace dbi;

namespace {
// readTransfer reads these eleven columns by position, so a column added or moved here must be
// added or moved there too. Voucher number and description come from the outgoing leg, as
// `transfers` has no such columns in this query; the inner join also means a row without its
// outgoing leg is not returned. The text ends in a space so that a WHERE clause can be appended
// directly.
constexpr const char *kTransferColumns =
    "SELECT x.id, x.from_account_id, x.to_account_id, x.out_txn_id, x.in_txn_id, x.year, x.txn_date, "
    "o.voucher_no, o.description, x.amount_out, x.amount_in FROM transfers x "
    "JOIN transactions o ON o.id=x.out_txn_id ";

Transfer readTransfer(sql::Stmt &st) {
    Transfer t;
    t.id = st.col(0).toInt64();
    t.fromAccountId = st.col(1).toInt64();
    t.toAccountId = st.col(2).toInt64();
    t.outTxnId = st.col(3).toInt64();
    t.inTxnId = st.col(4).toInt64();
    t.year = st.col(5).toInt();
    t.txnDate = text(st.col(6));
    t.voucherNo = text(st.col(7));
    t.description = text(st.col(8));
    t.amountOut = real(st.col(9));
    t.amountIn = real(st.col(10));
    return t;
}

// `where` is appended as it is and must hold one placeholder, which takes `id`. The first matching
// row is returned, and no match gives nullopt rather than an error, so each caller decides what a
// missing transfer means.
std::optional<Transfer> findTransfer(sql::Conn &db, const char *where, qint64 id) {
    sql::Stmt st(db, std::string(kTransferColumns) + where);
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    return readTransfer(st);
}

// What a transfer must be before anything is written: a real date, two different accounts, and
// amounts the books hold exactly and that are more than nothing.
void requireTransfer(const char *op, const Transfer &t) {
    // The book year and the year of the date are checked separately and not against each other: a
    // transfer booked in 2024 and dated 2025-01-03 passes here.
    requireYear(op, t.year);
    // QDate refuses days that do not exist, such as 2024-02-30, so a text of the right shape is
    // not enough.
    const QDate d = QDate::fromString(t.txnDate, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || !AppDb::isBookableYear(d.year()))
        throw DbError(std::string(op) + ": date \"" + t.txnDate.toStdString() + "\" is not a yyyy-MM-dd date");
    if (t.fromAccountId == t.toAccountId)
        throw DbError(std::string(op) + ": a transfer needs two different accounts");
    requireAmount(op, t.amountOut);
    requireAmount(op, t.amountIn);
    // Written as !(x > 0) and not x <= 0, so that a NaN, which fails every comparison, is refused
    // as well.
    if (!(t.amountOut > 0) || !(t.amountIn > 0))
        throw DbError(std::string(op) + ": a transfer's amounts must be more than zero");
}
} // namespace

// Runs inside the caller's write transaction, so the accounts it finds are the ones the legs are
// then written to. Amounts may differ between currencies (100 out, 90 in); within one currency
// they are compared exactly, without a tolerance.
void AppDb::_checkTransferAccounts(const char *op, const Transfer &t) {
    // An account waiting in the purge queue can still have its row in `accounts`; the queue is
    // consulted so that it counts as not existing.
    const PurgeQueue queue = _queue();
    sql::Stmt st(*_db, "SELECT currency FROM accounts WHERE id=?");
    QString currencies[2];
    const qint64 ids[2] = {t.fromAccountId, t.toAccountId};
    for (int i = 0; i < 2; ++i) {
        st.reset();
        bind(st, 1, ids[i]);
        if (!st.step() || queue.accounts.contains(ids[i]))
            throw DbError(std::string(op) + ": account " + std::to_string(ids[i]) + " does not exist");
        currencies[i] = text(st.col(0));
    }
    // In one currency the money that leaves is the money that arrives.
    if (currencies[0] == currencies[1] && t.amountOut != t.amountIn)
        throw DbError(std::string(op) + ": both amounts of a transfer in one currency must be equal");
}

// Inserts the outgoing leg, the incoming leg and then the row linking them, with both history
// entries, in one transaction. The ids in `t` are filled in after the commit, so a call that
// throws earlier leaves the caller's object as it was.
qint64 AppDb::addTransfer(Transfer &t) {
    _beforeWrite();
    requireTransfer("addTransfer", t);
    return guarded(*this, "addTransfer", [&] {
        // Taken before the first insert, to be compared with the stamp after the commit. With no
        // cached counts there is nothing to carry forward and the stamp is not read.
        const Stamp before = _movementCounts.isEmpty() ? Stamp() : _stamp();
        sql::Txn tx(raw(), sql::Txn::Write);
        _checkTransferAccounts("addTransfer", t);
        const QString now = _now();
        sql::Stmt leg(*_db, kInsertMovement);
        // The last two amounts are income, then expense: the source account gets 0 and amountOut,
        // the destination below gets amountIn and 0.
        bindMovement(leg, t.fromAccountId, t.year, t.txnDate, t.voucherNo, t.description, 0, t.amountOut, now);
        leg.exec();
        // Must be read before the next insert, which replaces the connection's last id.
        const qint64 out = _db->lastInsertId();
        leg.reset();
        bindMovement(leg, t.toAccountId, t.year, t.txnDate, t.voucherNo, t.description, t.amountIn, 0, now);
        leg.exec();
        const qint64 in = _db->lastInsertId();
        sql::Stmt link(*_db, "INSERT INTO transfers(out_txn_id, in_txn_id, from_account_id, to_account_id, "
                             "year, txn_date, amount_out, amount_in) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        bind(link, 1, out);
        bind(link, 2, in);
        bind(link, 3, t.fromAccountId);
        bind(link, 4, t.toAccountId);
        bind(link, 5, t.year);
        bind(link, 6, t.txnDate);
        bind(link, 7, t.amountOut);
        bind(link, 8, t.amountIn);
        link.exec();
        const qint64 id = _db->lastInsertId();
        QVariantMap outLeg = _movementMap(Txn{out, t.fromAccountId, t.year, t.txnDate, t.voucherNo, t.description, 0,
                                              t.amountOut, 0}),
                    inLeg = _movementMap(Txn{in, t.toAccountId, t.year, t.txnDate, t.voucherNo, t.description,
                                             t.amountIn, 0, 0});
        // The transfer's id is known only once the link row exists, which is why both legs'
        // history is recorded after it and not next to their inserts.
        outLeg.insert(QStringLiteral("transfer"), id);
        inLeg.insert(QStringLiteral("transfer"), id);
        _recordMovement(HistoryEntry::Added, out, {}, outLeg);
        _recordMovement(HistoryEntry::Added, in, {}, inLeg);
        tx.commit();
        if (!_movementCounts.isEmpty()) {
            // Only these two legs changed a counted table since `before` and no other connection
            // committed: the counts stamped then stay right, one up for the source's company (the
            // incoming leg is not counted).
            sql::Stmt owner(*_db, "SELECT company_id FROM accounts WHERE id=?");
            bind(owner, 1, t.fromAccountId);
            const qint64 company = owner.step() ? owner.col(0).toInt64() : 0;
            const Stamp after = _stamp();
            // _onWrite counts writes to `transactions` but not to `transfers`, so the two legs
            // raise the counter by exactly two: 10 before, 12 after. Any other difference, a
            // changed data version or a transaction still open means the cached counts can't be
            // carried forward.
            const bool two = !_db->inTransaction() && after.dataVersion == before.dataVersion &&
                             after.changes == before.changes + 2;
            for (auto it = _movementCounts.begin(); it != _movementCounts.end(); ++it) {
                // An entry with another stamp was already out of date before this call. It is left
                // alone, and nextVoucherNo counts afresh when it finds the stamps differ.
                if (!two || it->stamp != before)
                    continue;
                it->stamp = after;
                // This matches _countMovements, which subtracts incoming legs. Within one company
                // a transfer adds 2 - 1 = 1; between two companies the source gains 1 and the
                // destination 1 - 1 = 0.
                if (it.key() == company)
                    ++it->movements;
            }
        }
        t.id = id;
        t.outTxnId = out;
        t.inTxnId = in;
        return id;
    });
}

// Rewrites both legs and the link row from `t`, found by t.id. The leg ids are taken from the
// stored row, so those in `t` are ignored. Either account may change; the legs keep their ids, so
// rows that refer to them, such as attachments, stay attached.
void AppDb::updateTransfer(const Transfer &t) {
    _beforeWrite();
    requireTransfer("updateTransfer", t);
    guarded(*this, "updateTransfer", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        const std::optional<Transfer> old = findTransfer(*_db, "WHERE x.id=?", t.id);
        if (!old)
            throw DbError("updateTransfer: transfer " + std::to_string(t.id) + " does not exist");
        _checkTransferAccounts("updateTransfer", t);
        // Both legs are read before either is written, as the history needs their old state.
        const QVariantMap outBefore = _movementFields(old->outTxnId), inBefore = _movementFields(old->inTxnId);
        sql::Stmt leg(*_db, "UPDATE transactions SET row_version=row_version+1, account_id=?, year=?, txn_date=?, "
                            "voucher_no=?, description=?, income=?, expense=? WHERE id=?");
        // One row per leg, so that a single statement writes both: the source's amount goes into
        // expense, the destination's into income, and the opposite column is set to 0.
        const struct {
            qint64 account;
            double income, expense;
            qint64 id;
        } legs[] = {{t.fromAccountId, 0, t.amountOut, old->outTxnId}, {t.toAccountId, t.amountIn, 0, old->inTxnId}};
        for (const auto &l : legs) {
            leg.reset();
            bind(leg, 1, l.account);
            bind(leg, 2, t.year);
            bind(leg, 3, t.txnDate);
            bind(leg, 4, t.voucherNo);
            bind(leg, 5, t.description);
            bind(leg, 6, l.income);
            bind(leg, 7, l.expense);
            bind(leg, 8, l.id);
            leg.exec();
        }
        sql::Stmt link(*_db, "UPDATE transfers SET row_version=row_version+1, from_account_id=?, to_account_id=?, "
                             "year=?, txn_date=?, amount_out=?, amount_in=? WHERE id=?");
        bind(link, 1, t.fromAccountId);
        bind(link, 2, t.toAccountId);
        bind(link, 3, t.year);
        bind(link, 4, t.txnDate);
        bind(link, 5, t.amountOut);
        bind(link, 6, t.amountIn);
        bind(link, 7, t.id);
        link.exec();
        // The new state is read back from the database, so this has to follow the updates of the
        // legs and the link; it stays before the commit so that history and change stand or fall
        // together.
        _recordMovement(HistoryEntry::Changed, old->outTxnId, outBefore, _movementFields(old->outTxnId));
        _recordMovement(HistoryEntry::Changed, old->inTxnId, inBefore, _movementFields(old->inTxnId));
        tx.commit();
    });
}

void AppDb::deleteTransfer(qint64 transferId) {
    _beforeWrite();
    const QStringList files = guarded(*this, "deleteTransfer", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        const std::optional<Transfer> t = findTransfer(*_db, "WHERE x.id=?", transferId);
        // Deleting a transfer that does not exist is not an error: the list of files is empty and
        // nothing is written, unlike updateTransfer, which throws.
        if (!t)
            return QStringList();
        // The legs go first, while the link row still exists, because their history is read
        // through it.
        const QStringList paths = _deleteMovements({t->outTxnId, t->inTxnId});
        execEach(*_db, {"DELETE FROM transfers WHERE id=?"}, transferId);
        tx.commit();
        return paths;
    });
    // Files are dealt with after the commit. If the transaction failed, the exception skips this
    // line, and the attachment rows that remain still have their files.
    _binFiles(files);
}

// Deletes movements with their attachment rows and returns the attachments' file paths. It opens
// no transaction and touches neither the files nor `transfers`: the caller commits, deletes the
// link row and then handles the files, as deleteTransfer and deleteTxn do. For a transfer, both
// legs belong in `ids`.
QStringList AppDb::_deleteMovements(const QList<qint64> &ids) {
    QStringList paths;
    // Every movement as it is before any goes (a leg's transfer is found through both legs).
    QList<QVariantMap> befores;
    for (qint64 id : ids)
        befores << _movementFields(id);
    sql::Stmt sel(*_db, "SELECT file_path FROM attachments WHERE txn_id=? ORDER BY id");
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qint64 id = ids[i];
        if (!befores[i].isEmpty())
            _recordMovement(HistoryEntry::Deleted, id, befores[i], {});
        sel.reset();
        bind(sel, 1, id);
        while (sel.step())
            paths << text(sel.col(0));
        // The paths have been collected above, since they are lost with the attachment rows.
        // Attachments are deleted before the movement they refer to.
        execEach(*_db, {"DELETE FROM attachments WHERE txn_id=?", "DELETE FROM transactions WHERE id=?"}, id);
    }
    return paths;
}

std::optional<Transfer> AppDb::transfer(qint64 transferId) {
    return guarded(*this, "transfer", [&] { return findTransfer(raw(), "WHERE x.id=?", transferId); });
}

std::optional<Transfer> AppDb::transferOfTxn(qint64 txnId) {
    return guarded(*this, "transferOfTxn", [&] { return _transferOfLeg(txnId); });
}

namespace {
// Each leg of the transfers matching `where` (on both sides), by movement id: ?1.. as the caller binds.
QHash<qint64, TransferMark> readMarks(sql::Conn &db, const std::string &outWhere, const std::string &inWhere,
                                      const std::function<void(sql::Stmt &)> &bindAll) {
    // The first half yields outgoing legs (last column 1), the second incoming ones (0), each with
    // the account and movement of the opposite side. Transfer 7 from account 1 (movement 40) to
    // account 2 (movement 41) gives 40 -> {7, 2, 41, true} and 41 -> {7, 1, 40, false}. Numbered
    // placeholders let both halves share one set of bound values.
    sql::Stmt st(db, "SELECT id, out_txn_id, to_account_id, in_txn_id, 1 FROM transfers WHERE " + outWhere +
                         " UNION ALL SELECT id, in_txn_id, from_account_id, out_txn_id, 0 FROM transfers WHERE " +
                         inWhere);
    bindAll(st);
    QHash<qint64, TransferMark> out;
    while (st.step())
        out.insert(st.col(1).toInt64(),
                   {st.col(0).toInt64(), st.col(2).toInt64(), st.col(3).toInt64(), st.col(4).toBool()});
    return out;
}
} // namespace

// Marks the legs that lie in this account: outgoing where it is the source, incoming where it is
// the destination. The opposite leg is named inside the mark but has no entry of its own.
QHash<qint64, TransferMark> AppDb::transferMarks(qint64 accountId, int year) {
    return guarded(*this, "transferMarks", [&] {
        return readMarks(raw(), "from_account_id=?1 AND year=?2", "to_account_id=?1 AND year=?2", [&](sql::Stmt &st) {
            bind(st, 1, accountId);
            bind(st, 2, year);
        });
    });
}

// Both ends of the range are included. Dates are compared as text, which gives calendar order
// because they are stored as yyyy-MM-dd. Both halves use the same condition, so each transfer
// found contributes both its legs.
QHash<qint64, TransferMark> AppDb::transferLegsDated(int year, const QString &from, const QString &to) {
    return guarded(*this, "transferLegsDated", [&] {
        const std::string dated = "year=?1 AND txn_date>=?2 AND txn_date<=?3";
        return readMarks(raw(), dated, dated, [&](sql::Stmt &st) {
            bind(st, 1, year);
            bind(st, 2, from);
            bind(st, 3, to);
        });
    });
}

qint64 AppDb::transfersLosingSide(const QList<qint64> &accountIds) {
    return guarded(*this, "transfersLosingSide", [&] { return _transfersLosingSide(accountIds).size(); });
}

// Finds transfers with exactly one side among the given accounts. With 1 and 2 going, 1 -> 3 and 4
// -> 2 are returned, but 1 -> 2 is not, since no side of it stays.
QList<Transfer> AppDb::_transfersLosingSide(const QList<qint64> &accountIds) {
    const QSet<qint64> going(accountIds.cbegin(), accountIds.cend());
    QList<Transfer> out;
    sql::Stmt st(*_db, std::string(kTransferColumns) + "WHERE x.from_account_id=?1 OR x.to_account_id=?1");
    // Keeps a transfer from being listed twice when `accountIds` names the same account more than
    // once.
    QSet<qint64> seen;
    for (qint64 id : accountIds) {
        st.reset();
        bind(st, 1, id);
        while (st.step()) {
            Transfer t = readTransfer(st);
            if (going.contains(t.fromAccountId) != going.contains(t.toAccountId) && !seen.contains(t.id)) {
                seen.insert(t.id);
                out << t;
            }
        }
    }
    return out;
}

// Has to run while the departing accounts are still in `accounts`, because their names go into the
// notes; a missing one would leave the name blank. It opens no transaction of its own.
void AppDb::_unlinkTransfersOf(const QList<qint64> &accountIds) {
    // A transfer whose other side goes becomes a plain movement on the side that stays; its
    // description keeps where the money went or came from.
    QHash<qint64, QString> names;
    {
        sql::Stmt st(*_db, "SELECT id, name, currency FROM accounts");
        while (st.step())
            names.insert(st.col(0).toInt64(), QStringLiteral("%1 (%2)").arg(text(st.col(1)), text(st.col(2))));
    }
    sql::Stmt describe(*_db, "UPDATE transactions SET row_version=row_version+1, description=? WHERE id=?");
    const QSet<qint64> going(accountIds.cbegin(), accountIds.cend());
    for (const Transfer &t : _transfersLosingSide(accountIds)) {
        // Exactly one side is going, so if the source stays it is the destination that goes, and
        // the other way round.
        const bool outStays = !going.contains(t.fromAccountId);
        const QString other = names.value(outStays ? t.toAccountId : t.fromAccountId);
        // The Lao texts read "transferred to %1" and "transferred from %1".
        const QString note = outStays ? QStringLiteral("ໂອນໄປ %1").arg(other) : QStringLiteral("ໂອນຈາກ %1").arg(other);
        describe.reset();
        // An existing description is kept and the note added after a dash; an empty one becomes
        // the note alone, without a leading dash.
        bind(describe, 1, t.description.isEmpty() ? note : t.description + QStringLiteral(" — ") + note);
        bind(describe, 2, outStays ? t.outTxnId : t.inTxnId);
        describe.exec();
    }
    // Comes after the notes, which are built from these rows. It also removes transfers whose two
    // sides both go, which the loop above did not visit.
    for (qint64 id : accountIds)
        execEach(*_db, {"DELETE FROM transfers WHERE from_account_id=?1 OR to_account_id=?1"}, id);
}

// Accepts either leg's id, trying the outgoing side first. updateTxn relies on it to refuse
// changing one leg alone, and deleteTxn to take the other leg along.
std::optional<Transfer> AppDb::_transferOfLeg(qint64 txnId) {
    std::optional<Transfer> t = findTransfer(*_db, "WHERE x.out_txn_id=?", txnId);
    return t ? t : findTransfer(*_db, "WHERE x.in_txn_id=?", txnId);
}

// In each pair, first is what came in and second what went out. Accounts without a leg in the
// range have no entry.
QHash<qint64, std::pair<double, double>> AppDb::_legSums(int year, const QString &from, const QString &to) {
    // The legs dated within the range, per account, from the transfers' own rows (their date
    // index, their amounts): no leg is read from the movements, which sit all over the book. The
    // checks compare these amounts with the legs.
    sql::Stmt st(*_db, "SELECT from_account_id, 0, SUM(amount_out) FROM transfers "
                       "WHERE year=?1 AND txn_date>=?2 AND txn_date<=?3 GROUP BY from_account_id "
                       "UNION ALL SELECT to_account_id, SUM(amount_in), 0 FROM transfers "
                       "WHERE year=?1 AND txn_date>=?2 AND txn_date<=?3 GROUP BY to_account_id");
    bind(st, 1, year);
    bind(st, 2, from);
    bind(st, 3, to);
    QHash<qint64, std::pair<double, double>> out;
    while (st.step()) {
        // An account that both sent and received comes in two rows, one from each half of the
        // union, so the values are added and not assigned: 300 in and 120 out end as {300, 120}.
        auto &sums = out[st.col(0).toInt64()];
        sums.first += real(st.col(1));
        sums.second += real(st.col(2));
    }
    return out;
}

// Takes the transfer legs out of income and expense, in place, and returns their net in
// `transfers`. Income 500, expense 200 and legs {300, 120} become 200, 80 and 180; the overall
// result is still 300.
void AppDb::_splitTransfers(double &income, double &expense, double &transfers,
                            const std::pair<double, double> &legs) {
    // Sums of cents: the differences are rounded back to cents so that a figure without other
    // movements reads 0, not a remainder of the subtraction.
    income = roundCents(income - legs.first);
    expense = roundCents(expense - legs.second);
    // Signed: negative when more was transferred out than in.
    transfers = roundCents(legs.first - legs.second);
}

std::optional<Voucher> AppDb::voucherOf(qint64 txnId) {
    return guarded(*this, "voucherOf", [&]() -> std::optional<Voucher> {
        sql::Stmt st(raw(), "SELECT t.txn_date, t.voucher_no, t.description, t.income, t.expense, a.name, a.currency, "
                            "c.name, c.code FROM transactions t JOIN accounts a ON a.id=t.account_id "
                            "JOIN companies c ON c.id=a.company_id WHERE t.id=?");
        bind(st, 1, txnId);
        if (!st.step())
            return std::nullopt;
        Voucher v;
        v.txnId = txnId;
        v.date = text(st.col(0));
        v.number = text(st.col(1));
        v.description = text(st.col(2));
        const double income = real(st.col(3)), expense = real(st.col(4));
        // A movement with any income is a receipt for that income; otherwise it is a payment,
        // including one where both amounts are 0.
        v.kind = income != 0 ? Voucher::Receipt : Voucher::Payment;
        v.amount = income != 0 ? income : expense;
        v.accountName = text(st.col(5));
        v.currency = text(st.col(6));
        v.companyName = text(st.col(7));
        v.companyCode = text(st.col(8));
        st.reset();
        qint64 receiptsOf = txnId;
        // For a leg, the accounts, amounts and kind set above are replaced from the transfer, so
        // either leg gives the same ones. txnId stays the id that was asked for.
        if (const std::optional<Transfer> t = _transferOfLeg(txnId)) {
            // One voucher for both legs: from the source, as the money went.
            sql::Stmt acc(raw(), "SELECT a.name, a.currency, c.name, c.code, c.id FROM accounts a "
                                 "JOIN companies c ON c.id=a.company_id WHERE a.id=?");
            auto account = [&](qint64 id) {
                acc.reset();
                bind(acc, 1, id);
                acc.step();
            };
            account(t->fromAccountId);
            v.kind = Voucher::TransferVoucher;
            v.accountName = text(acc.col(0));
            v.currency = text(acc.col(1));
            v.companyName = text(acc.col(2));
            v.companyCode = text(acc.col(3));
            // Kept in a variable because the next account() call reuses the statement and replaces
            // this row.
            const qint64 fromCompany = acc.col(4).toInt64();
            v.amount = t->amountOut;
            account(t->toAccountId);
            v.otherAccountName = text(acc.col(0));
            v.otherCurrency = text(acc.col(1));
            // The second company's name is filled in only when it differs from the source's, so a
            // transfer within one company leaves it unset.
            if (acc.col(4).toInt64() != fromCompany)
                v.otherCompanyName = text(acc.col(2));
            v.otherAmount = t->amountIn;
            receiptsOf = t->outTxnId; // a transfer's receipts are kept on its outgoing leg
        }
        sql::Stmt count(raw(), "SELECT COUNT(*) FROM attachments WHERE txn_id=?");
        bind(count, 1, receiptsOf);
        count.step();
        v.receipts = count.col(0).toInt();
        return v;
    });
}
