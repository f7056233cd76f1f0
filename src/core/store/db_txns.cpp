#include "db.h"
#include "db_internal.h"

#include <QDate>
#include <cstring>
#include <limits>

using namespace dbi;

namespace {
// The number a voucher's text starts with after its prefix, read as the books always read it:
// spaces, a sign and the digits up to the first other character ("0012/B" is 12); none is 0.
qint64 leadingNumber(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    qint64 n = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
        n = n > (std::numeric_limits<qint64>::max() - 9) / 10 ? std::numeric_limits<qint64>::max()
                                                              : n * 10 + (s[i].unicode() - u'0');
    return negative ? -n : n;
}

// The date of the row before: rows in date order share one string per day.
struct LastDate {
    QByteArray bytes;
    QString text;
};

// Columns id, account_id, year, txn_date, voucher_no, description, in that order.
Txn movementHead(sql::Stmt &st, LastDate *last = nullptr) {
    Txn t;
    t.id = st.col(0).toInt64();
    t.accountId = st.col(1).toInt64();
    t.year = st.col(2).toInt();
    if (last) {
        const std::string_view date = st.col(3).utf8();
        const QByteArrayView bytes(date.data(), qsizetype(date.size()));
        if (last->bytes != bytes) {
            last->bytes = bytes.toByteArray();
            last->text = QString::fromUtf8(bytes);
        }
        t.txnDate = last->text;
    } else
        t.txnDate = text(st.col(3));
    t.voucherNo = text(st.col(4));
    t.description = text(st.col(5));
    return t;
}
} // namespace

QList<Txn> AppDb::txns(qint64 accountId, int year) {
    QList<Txn> out;
    eachTxn(accountId, year, [&](const Txn &t) {
        out.append(t);
        return true;
    });
    return out;
}

void AppDb::eachTxn(qint64 accountId, int year, const std::function<bool(const Txn &)> &visit) {
    guarded(*this, "txns", [&] {
        const double opening = openingOf(accountId, year).openingBalance;
        const qint64 hidden = _queue().hiddenThrough(accountId, year);
        // "+id": the hidden ids' bound only filters. A book has no planner figures, and with the
        // bound usable SQLite reads the whole year through idx_txn_y (year, id) and sorts it.
        sql::Stmt st(raw(),
                     "SELECT id, account_id, year, txn_date, voucher_no, description, income, expense "
                     "FROM transactions WHERE account_id=? AND year=? AND +id>? ORDER BY txn_date, id");
        bind(st, 1, accountId);
        bind(st, 2, year);
        bind(st, 3, hidden);
        double running = opening;
        LastDate lastDate;
        while (st.step()) {
            Txn t = movementHead(st, &lastDate);
            t.income = real(st.col(6));
            t.expense = real(st.col(7));
            running += t.income - t.expense;
            t.balance = running;
            if (!visit(t))
                break;
        }
    });
}

AppDb::Stamp AppDb::_stamp() {
    return {_countedWrites, _db->changeStamp().value_or(-1)};
}

void AppDb::_onWrite(std::string_view table) {
    for (const char *counted : {"transactions", "accounts", "companies", "app_config"})
        if (table == counted) {
            ++_countedWrites;
            return;
        }
}

namespace {
// A movement the books can hold: four-digit year, a real yyyy-MM-dd date, exact amounts.
void requireMovement(const char *op, const Txn &t, bool checkYear) {
    if (checkYear)
        requireYear(op, t.year);
    const QDate d = QDate::fromString(t.txnDate, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || !AppDb::isBookableYear(d.year()))
        throw DbError(std::string(op) + ": date \"" + t.txnDate.toStdString() +
                      "\" is not a yyyy-MM-dd date");
    requireAmount(op, t.income);
    requireAmount(op, t.expense);
}
} // namespace

qint64 AppDb::addTxn(const Txn &t) {
    _beforeWrite();
    requireMovement("addTxn", t, true);
    return guarded(*this, "addTxn", [&] {
        const Stamp before = _movementCounts.isEmpty() ? Stamp() : _stamp();
        // The movement and its history row commit together (within a caller's transaction, with it).
        std::optional<sql::Txn> tx;
        if (!raw().inTransaction())
            tx.emplace(raw(), sql::Txn::Write);
        sql::Stmt st(raw(), kInsertMovement);
        bindMovement(st, t.accountId, t.year, t.txnDate, t.voucherNo, t.description, t.income, t.expense,
                     _now());
        st.exec();
        const qint64 id = _db->lastInsertId();
        _recordMovement(HistoryEntry::Added, id, {}, _movementMap(t));
        if (tx)
            tx->commit();
        if (!_movementCounts.isEmpty()) {
            // Only this insert changed a counted table since `before` and no other connection
            // committed: entries stamped then stay right, one up for the account's company.
            sql::Stmt owner(*_db, "SELECT company_id FROM accounts WHERE id=?");
            bind(owner, 1, t.accountId);
            const bool owned = owner.step();
            const qint64 company = owned ? owner.col(0).toInt64() : 0;
            const Stamp after = _stamp();
            // Inside a caller's transaction the row may still be rolled back: nothing is kept then.
            const bool one = !_db->inTransaction() && after.dataVersion == before.dataVersion &&
                             after.changes == before.changes + 1;
            for (auto it = _movementCounts.begin(); it != _movementCounts.end(); ++it) {
                if (!one || it->stamp != before)
                    continue;
                it->stamp = after;
                if (owned && it.key() == company)
                    ++it->movements;
            }
        }
        return id;
    });
}

void AppDb::updateTxn(const Txn &t) {
    _beforeWrite();
    requireMovement("updateTxn", t, false);
    guarded(*this, "updateTxn", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        if (_transferOfLeg(t.id))
            throw DbError("updateTxn: movement " + std::to_string(t.id) +
                          " is a leg of a transfer; both legs change together (updateTransfer)");
        const QVariantMap before = _movementFields(t.id, false);
        sql::Stmt st(raw(), "UPDATE transactions SET row_version=row_version+1, txn_date=?, voucher_no=?, "
                            "description=?, income=?, "
                            "expense=? WHERE id=?");
        bind(st, 1, t.txnDate);
        bind(st, 2, t.voucherNo);
        bind(st, 3, t.description);
        bind(st, 4, t.income);
        bind(st, 5, t.expense);
        bind(st, 6, t.id);
        st.exec();
        if (!before.isEmpty()) {
            Txn after = t;
            after.accountId = before.value(QStringLiteral("account_id")).toLongLong();
            after.year = before.value(QStringLiteral("year")).toInt();
            _recordMovement(HistoryEntry::Changed, t.id, before, _movementMap(after));
        }
        tx.commit();
    });
}

// Runs in one transaction; receipt files are removed only after the commit. A leg of a transfer
// takes the other leg with it.
void AppDb::deleteTxn(qint64 id) {
    _beforeWrite();
    const QStringList files = guarded(*this, "deleteTxn", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        QStringList paths;
        if (const std::optional<Transfer> t = _transferOfLeg(id)) {
            paths = _deleteMovements({t->outTxnId, t->inTxnId});
            execEach(*_db, {"DELETE FROM transfers WHERE id=?"}, t->id);
        } else {
            paths = _deleteMovements({id});
        }
        tx.commit();
        return paths;
    });
    _binFiles(files);
}

QString AppDb::nextVoucherNo(qint64 companyId, const QString &code) {
    QString prefix = code.trimmed();
    if (prefix.isEmpty())
        prefix = QStringLiteral("TAVO");
    auto voucher = [&](qint64 n) {
        return prefix + QLatin1Char('-') + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
    };
    return guarded(*this, "nextVoucherNo", [&] {
        const Stamp now = _stamp();
        const std::string hide = _queue().hideYears("t");
        qint64 count = 0;
        const auto cached = _movementCounts.constFind(companyId);
        if (cached != _movementCounts.cend() && cached->stamp == now) {
            count = cached->movements;
        } else {
            count = _countMovements(companyId);
            // A caller's open transaction may yet be rolled back; and a count is kept only where
            // the engine tells of other connections' commits (a server does not).
            if (!_db->inTransaction() && now.dataVersion >= 0)
                _movementCounts.insert(companyId, {count, now});
        }
        // The count proposes the number; after deletions, a cleared year or in a later year that
        // number can still be on a live movement of the company, so the next free one is taken.
        sql::Stmt used(*_db,
                       "SELECT EXISTS(SELECT 1 FROM transactions t JOIN accounts a ON a.id=t.account_id "
                       "WHERE t.voucher_no=? AND a.company_id=?" +
                           hide + ")");
        qint64 n = count + 1;
        for (;; ++n) {
            bind(used, 1, voucher(n));
            bind(used, 2, companyId);
            used.step();
            const bool taken = used.col(0).toBool();
            used.reset();
            if (!taken)
                break;
        }
        return voucher(n);
    });
}

qint64 AppDb::_countMovements(qint64 companyId) {
    // A transfer is one voucher: its incoming leg carries the number of its outgoing one (of this
    // company or another) and is not counted.
    sql::Stmt st(raw(), "SELECT (SELECT COUNT(*) FROM transactions t JOIN accounts a ON a.id=t.account_id "
                        "WHERE a.company_id=?1" +
                            _queue().hideYears("t") +
                            ") - (SELECT COUNT(*) FROM transfers x JOIN accounts a ON a.id=x.to_account_id "
                            "WHERE a.company_id=?1)");
    bind(st, 1, companyId);
    st.step();
    return st.col(0).toInt64();
}

qint64 AppDb::liveMovementCount(qint64 companyId) {
    return guarded(*this, "liveMovementCount", [&] { return _countMovements(companyId); });
}

QSet<QString> AppDb::vouchersWithPrefix(qint64 companyId, const QString &prefix, qint64 from) {
    return guarded(*this, "vouchersWithPrefix", [&] {
        // A range of the voucher index: every text that starts with prefix sorts from prefix up to
        // (not including) prefix with its last character one higher.
        sql::Stmt st(raw(), "SELECT t.voucher_no FROM transactions t JOIN accounts a ON a.id=t.account_id "
                            "WHERE t.voucher_no>=? AND t.voucher_no<? AND a.company_id=?" +
                                _queue().hideYears("t"));
        bind(st, 1, prefix);
        QString end = prefix;
        if (!end.isEmpty())
            end.back() = QChar(end.back().unicode() + 1);
        bind(st, 2, end);
        bind(st, 3, companyId);
        QSet<QString> out;
        while (st.step()) {
            const QString v = text(st.col(0));
            if (leadingNumber(QStringView(v).mid(prefix.size())) >= from)
                out.insert(v);
        }
        return out;
    });
}

std::optional<Txn> AppDb::voucherInUse(qint64 accountId, const QString &voucherNo, qint64 exceptTxnId) {
    if (voucherNo.trimmed().isEmpty())
        return std::nullopt;
    return guarded(*this, "voucherInUse", [&]() -> std::optional<Txn> {
        sql::Stmt st(raw(), "SELECT t.id, t.account_id, t.year, t.txn_date, t.voucher_no, t.description "
                            "FROM transactions t JOIN accounts a ON a.id=t.account_id "
                            "WHERE t.voucher_no=? AND t.id<>? AND a.company_id="
                            "(SELECT company_id FROM accounts WHERE id=?)" +
                                _queue().hideYears("t") + " ORDER BY t.id LIMIT 1");
        bind(st, 1, voucherNo.trimmed());
        bind(st, 2, exceptTxnId);
        bind(st, 3, accountId);
        if (!st.step())
            return std::nullopt;
        return movementHead(st);
    });
}

// Runs in one transaction; receipt files are removed only after the commit. A large year is hidden
// and left to purgeStep, like a large deletion of accounts.
void AppDb::clearYearData(int year) {
    _beforeWrite();
    QStringList binned;
    const QStringList files = guarded(*this, "clearYearData", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        sql::Stmt count(*_db, "SELECT COUNT(*) FROM (SELECT 1 FROM transactions WHERE year=? LIMIT ?) few");
        bind(count, 1, year);
        bind(count, 2, inlineDeleteLimit + 1);
        count.step();
        QStringList paths;
        if (count.col(0).toInt64() <= inlineDeleteLimit) {
            paths = _purgeAttachmentsForTxnWhere("t.year=?", year);
            execEach(*_db, {"DELETE FROM transactions WHERE year=?"}, year);
        } else {
            PurgeQueue queue = _queue();
            queue.years.insert(year, _db->queryInt("SELECT MAX(id) FROM transactions"));
            _setQueue(queue);
        }
        binned = _binnedNamesWhere("year=?", year);
        execEach(*_db,
                 {"DELETE FROM account_years WHERE year=?", "DELETE FROM transfers WHERE year=?",
                  "DELETE FROM change_history WHERE year=?"},
                 year);
        tx.commit();
        return paths;
    });
    _removeFiles(files);
    _dropBinnedFiles(binned);
}
