#include "db.h"
#include "db_internal.h"

#include <QElapsedTimer>

#include <QCoreApplication>
#include <limits>
#include <optional>

using namespace dbi;

namespace {
// Columns id, name, code.
constexpr const char *kCompanyColumns = "SELECT id, name, code FROM companies ";
Company companyFrom(sql::Stmt &st) {
    return {st.col(0).toInt64(), text(st.col(1)), text(st.col(2))};
}
// Columns id, company_id, currency, category, name.
constexpr const char *kAccountColumns = "SELECT id, company_id, currency, category, name FROM accounts ";
Account accountFrom(sql::Stmt &st) {
    return {st.col(0).toInt64(), st.col(1).toInt64(), text(st.col(2)), text(st.col(3)), text(st.col(4))};
}
QList<Account> readAccounts(sql::Stmt &st) {
    QList<Account> out;
    while (st.step())
        out << accountFrom(st);
    return out;
}
} // namespace

QList<Company> AppDb::companies(bool onlyActive) {
    return guarded(*this, "companies", [&] {
        sql::Stmt st(raw(),
                     std::string(kCompanyColumns) +
                         (onlyActive ? "WHERE active=1 ORDER BY sort_order, id" : "ORDER BY sort_order, id"));
        QList<Company> out;
        while (st.step())
            out << companyFrom(st);
        return out;
    });
}

// Runs in one transaction: the company and its eight starter accounts exist together or not at all.
qint64 AppDb::addCompany(const QString &name, const QString &code) {
    _beforeWrite();
    return guarded(*this, "addCompany", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        const qint64 id = _insertCompany(name, code);
        tx.commit();
        return id;
    });
}

qint64 AppDb::_insertCompany(const QString &name, const QString &code) {
    const int order = int(_db->queryInt("SELECT COALESCE(MAX(sort_order),-1)+1 n FROM companies"));
    sql::Stmt ins(*_db, "INSERT INTO companies(name, code, sort_order, active) VALUES(?, ?, ?, 1)");
    bind(ins, 1, name);
    bind(ins, 2, code);
    bind(ins, 3, order);
    ins.exec();
    const qint64 id = _db->lastInsertId();
    const QString cash = QCoreApplication::translate("AppDb", "ເງິນສົດ");
    const QString bank = QCoreApplication::translate("AppDb", "ທະນາຄານ BCEL");
    sql::Stmt acc(*_db, "INSERT INTO accounts(company_id, currency, category, name, sort_order) "
                        "VALUES(?, ?, ?, ?, ?)");
    int sort = 0;
    for (const Currency &c : currencies()) {
        for (const auto &[category, label] : {std::pair{"cash", cash}, std::pair{"bank", bank}}) {
            acc.reset();
            bind(acc, 1, id);
            bind(acc, 2, c.code);
            bind(acc, 3, category);
            bind(acc, 4, label);
            bind(acc, 5, sort++);
            acc.exec();
        }
    }
    return id;
}

void AppDb::renameCompany(qint64 id, const QString &name, const QString &code) {
    _beforeWrite();
    guarded(*this, "renameCompany", [&] {
        sql::Stmt st(raw(), "UPDATE companies SET name=?, code=?, row_version=row_version+1 WHERE id=?");
        bind(st, 1, name);
        bind(st, 2, code);
        bind(st, 3, id);
        st.exec();
    });
}

// Runs in one transaction; receipt files are removed only after the commit.
void AppDb::deleteCompany(qint64 id) {
    _beforeWrite();
    QStringList binned;
    const QStringList files = guarded(*this, "deleteCompany", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        QList<qint64> ids;
        for (const Account &a : accountsOf(id))
            ids << a.id;
        QStringList paths = _dropAccounts(ids, binned);
        execEach(*_db, {"DELETE FROM accounts WHERE company_id=?", "DELETE FROM companies WHERE id=?"}, id);
        tx.commit();
        return paths;
    });
    _removeFiles(files);
    _dropBinnedFiles(binned);
}

QStringList AppDb::_dropAccounts(const QList<qint64> &accountIds, QStringList &binned) {
    // Counting stops past the limit: an account of a million movements is not counted to the end.
    qint64 movements = 0;
    QList<qint64> holding;
    sql::Stmt count(*_db, "SELECT COUNT(*) FROM (SELECT 1 FROM transactions WHERE account_id=? LIMIT ?) few");
    for (qint64 id : accountIds) {
        count.reset();
        bind(count, 1, id);
        bind(count, 2, qMax<qint64>(1, inlineDeleteLimit + 1 - movements));
        count.step();
        const qint64 n = count.col(0).toInt64();
        movements += n;
        if (n > 0)
            holding << id;
    }
    const bool now = movements <= inlineDeleteLimit;
    _unlinkTransfersOf(accountIds);
    QStringList paths;
    for (qint64 id : accountIds) {
        if (now) {
            paths += _purgeAttachmentsForTxnWhere("t.account_id=?", id);
            execEach(*_db, {"DELETE FROM transactions WHERE account_id=?"}, id);
        }
        binned += _binnedNamesWhere("account_id=?", id);
        execEach(*_db, {"DELETE FROM account_years WHERE account_id=?", "DELETE FROM change_history WHERE account_id=?"},
                 id);
    }
    if (!now) {
        PurgeQueue queue = _queue();
        for (qint64 id : holding)
            if (!queue.accounts.contains(id))
                queue.accounts << id;
        _setQueue(queue);
    }
    return paths;
}

// Account and movement ids are never reused (AUTOINCREMENT): a queued account id can only name
// movements of a deleted account, and a movement of a cleared year above its last hidden id was
// entered after the clearing.
namespace {
// purge_queue's kinds: a deleted account (item = its id), a cleared year (item = the year,
// through_id = its last movement id when it was cleared).
constexpr const char *kQueuedAccount = "account";
constexpr const char *kQueuedYear = "year";
} // namespace

qint64 AppDb::PurgeQueue::hiddenThrough(qint64 accountId, int year) const {
    if (accounts.contains(accountId))
        return std::numeric_limits<qint64>::max();
    return years.value(year, 0);
}

std::string AppDb::PurgeQueue::hideYears(const char *alias) const {
    if (years.isEmpty())
        return {};
    std::string out = " AND NOT (";
    const std::string t(alias);
    for (auto it = years.cbegin(); it != years.cend(); ++it) {
        if (it != years.cbegin())
            out += " OR ";
        out += "(" + t + ".year=" + std::to_string(it.key()) + " AND " + t +
               ".id<=" + std::to_string(it.value()) + ")";
    }
    return out + ")";
}

AppDb::PurgeQueue AppDb::PurgeQueue::fromSettings(const QString &accounts, const QString &years) {
    PurgeQueue queue;
    for (const QString &part : accounts.split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (ok && !queue.accounts.contains(id))
            queue.accounts << id;
    }
    for (const QString &part : years.split(u' ', Qt::SkipEmptyParts)) {
        bool okYear = false, okId = false;
        const int year = part.section(u':', 0, 0).toInt(&okYear);
        const qint64 last = part.section(u':', 1, 1).toLongLong(&okId);
        if (okYear && okId)
            queue.years.insert(year, qMax(last, queue.years.value(year, 0)));
    }
    return queue;
}

AppDb::PurgeQueue AppDb::_queue() {
    PurgeQueue queue;
    sql::Stmt st(*_db, "SELECT kind, item, through_id FROM purge_queue ORDER BY kind, item");
    while (st.step()) {
        const std::string_view kind = st.col(0).utf8();
        if (kind == kQueuedAccount)
            queue.accounts << st.col(1).toInt64();
        else if (kind == kQueuedYear)
            queue.years.insert(st.col(1).toInt(), st.col(2).toInt64());
    }
    return queue;
}

void AppDb::_setQueue(const PurgeQueue &queue) {
    _db->exec("DELETE FROM purge_queue");
    sql::Stmt put(*_db, "INSERT INTO purge_queue(kind, item, through_id) VALUES(?, ?, ?)");
    for (qint64 id : queue.accounts) {
        put.bind(1, kQueuedAccount);
        put.bind(2, id);
        put.bind(3, qint64(0));
        put.exec();
        put.reset();
    }
    for (auto it = queue.years.cbegin(); it != queue.years.cend(); ++it) {
        put.bind(1, kQueuedYear);
        put.bind(2, it.key());
        put.bind(3, it.value());
        put.exec();
        put.reset();
    }
}

bool AppDb::purgePending() {
    return guarded(*this, "purgePending", [&] { return !_queue().isEmpty(); });
}

qint64 AppDb::hiddenThrough(qint64 accountId, int year) {
    return guarded(*this, "hiddenThrough", [&] { return _queue().hiddenThrough(accountId, year); });
}

qint64 AppDb::hiddenThroughYear(int year) {
    return guarded(*this, "hiddenThroughYear", [&] { return _queue().years.value(year); });
}

bool AppDb::purgeStep(int batch, int budgetMs) {
    if (_held())
        return true;
    _beforeWrite();
    bool more = false;
    const QStringList files = guarded(*this, "purgeStep", [&] {
        struct Waiting {
            sql::Conn &db;
            Waiting(sql::Conn &db, int ms) : db(db) { db.setLockWait(ms); }
            ~Waiting() { db.setLockWait(kBusyTimeoutMs); }
        } waiting(raw(), _stepWaitMs);
        sql::Txn tx(*_db, sql::Txn::Write);
        PurgeQueue queue = _queue();
        if (queue.isEmpty())
            return QStringList();
        const PurgeQueue before = queue;
        // Each batch is the first movements of the account or year in index order: the key of its
        // last one is found with an early stop (no sort, no scan of what remains), and its
        // receipts, then the movements, are deleted by that key range, the way one DELETE of all
        // of them would walk the index. Batches follow each other until the step's time is
        // spent. Deleted accounts go first, then cleared years (idx_txn_y holds (year, id)).
        struct Batch {
            sql::Stmt bound, receipts, dropReceipts, dropMovements;
            Batch(sql::Conn &db, const char *bound, const std::string &range)
                : bound(db, bound), receipts(db, "SELECT file_path FROM attachments WHERE txn_id IN (SELECT "
                                                 "id FROM transactions WHERE " +
                                                     range + ")"),
                  dropReceipts(db,
                               "DELETE FROM attachments WHERE txn_id IN (SELECT id FROM transactions WHERE " +
                                   range + ")"),
                  dropMovements(db, "DELETE FROM transactions WHERE " + range) {}
        };
        // ?1 account, ?2..?4 the last key of the batch (year, date, id).
        Batch byAccount(*_db,
                        "SELECT year, txn_date, id FROM transactions WHERE account_id=?1 "
                        "ORDER BY year, txn_date, id LIMIT 2 OFFSET ?2",
                        "account_id=?1 AND (year, txn_date, id) <= (?2, ?3, ?4)");
        // ?1 year, ?2 the year's last hidden id, then ?2 the last id of the batch.
        Batch byYear(*_db,
                     "SELECT id FROM transactions WHERE year=?1 AND id<=?2 ORDER BY id LIMIT 2 OFFSET ?3",
                     "year=?1 AND id<=?2");
        // A deleted account's amounts go first, in their own order (see txn_amounts): runs of
        // neighbours, a few pages per step. Its movements find none left to take out then.
        const bool amounts = !lacksAmountTable(*_db);
        std::optional<sql::Stmt> amountBound, dropAmounts, dropLastAmounts;
        if (amounts) {
            amountBound.emplace(*_db,
                                "SELECT amount, id FROM txn_amounts WHERE account_id=?1 ORDER BY amount, id "
                                "LIMIT 1 OFFSET ?2");
            dropAmounts.emplace(*_db,
                                "DELETE FROM txn_amounts WHERE account_id=?1 AND (amount, id) <= (?2, ?3)");
            dropLastAmounts.emplace(*_db, "DELETE FROM txn_amounts WHERE account_id=?1");
        }
        // The batch is no larger than the last steps showed fits the budget, commit included: a
        // movement's rows in the indexes and the text index are pages the commit writes, and on
        // a slow disk even one batch of `batch` would outlast the step.
        const int fits = qMax(1, _purgeBatchFits);
        QStringList paths;
        qint64 deleted = 0;
        // The commit writes every page the step changed and costs about as much again as the
        // deletions did (more on a slow disk): the step's work gets the share of the budget that
        // leaves room for its commit, as the last step measured it.
        const double workMs = budgetMs / (1.0 + _purgeCommitShare);
        QElapsedTimer spent;
        spent.start();
        do {
            const int size = qMax(1, qMin(batch, fits - int(deleted)));
            const bool accounts = !queue.accounts.isEmpty();
            if (accounts && amounts) {
                // Ten times the movements' batch: these rows sit together and hold little.
                amountBound->reset();
                bind(*amountBound, 1, queue.accounts.first());
                bind(*amountBound, 2, 10 * size - 1);
                if (amountBound->step()) {
                    dropAmounts->reset();
                    bind(*dropAmounts, 1, queue.accounts.first());
                    dropAmounts->bind(2, amountBound->col(0).toReal());
                    bind(*dropAmounts, 3, qint64(amountBound->col(1).toInt64()));
                    dropAmounts->exec();
                    continue;
                }
                dropLastAmounts->reset();
                bind(*dropLastAmounts, 1, queue.accounts.first());
                dropLastAmounts->exec();
            }
            Batch &b = accounts ? byAccount : byYear;
            b.bound.reset();
            if (accounts) {
                bind(b.bound, 1, queue.accounts.first());
                bind(b.bound, 2, size - 1);
            } else {
                bind(b.bound, 1, queue.years.firstKey());
                bind(b.bound, 2, queue.years.first());
                bind(b.bound, 3, size - 1);
            }
            // The batch's last movement and whether one follows it; without a size-th movement,
            // the batch takes all that are left.
            const bool full = b.bound.step();
            qint64 lastYearOrId = 0, lastId = 0;
            QString lastDate;
            if (full) {
                lastYearOrId = b.bound.col(0).toInt64();
                if (accounts) {
                    lastDate = text(b.bound.col(1));
                    lastId = b.bound.col(2).toInt64();
                }
            }
            const bool done = !full || !b.bound.step();
            for (sql::Stmt *st : {&b.receipts, &b.dropReceipts, &b.dropMovements}) {
                st->reset();
                if (accounts) {
                    bind(*st, 1, queue.accounts.first());
                    if (full) {
                        bind(*st, 2, lastYearOrId);
                        bind(*st, 3, lastDate);
                        bind(*st, 4, lastId);
                    } else {
                        bind(*st, 2, std::numeric_limits<qint64>::max());
                        bind(*st, 3, "");
                        bind(*st, 4, std::numeric_limits<qint64>::max());
                    }
                } else {
                    bind(*st, 1, queue.years.firstKey());
                    bind(*st, 2, full ? lastYearOrId : queue.years.first());
                }
            }
            while (b.receipts.step())
                paths << text(b.receipts.col(0));
            b.dropReceipts.exec();
            deleted += b.dropMovements.exec();
            if (done) {
                if (accounts)
                    queue.accounts.removeFirst();
                else
                    queue.years.erase(queue.years.begin());
            }
        } while (!queue.isEmpty() && deleted < fits && spent.nsecsElapsed() / 1e6 < workMs);
        if (queue.accounts != before.accounts || queue.years != before.years)
            _setQueue(queue);
        // The text index's deletions of this step, merged in a run of the step's size: its
        // merges keep up with the purge and never come all at once.
        _db->textIndex().upkeepStep(16);
        const qint64 work = spent.nsecsElapsed();
        tx.commit();
        const qint64 all = spent.nsecsElapsed();
        const double share = double(all - work) / double(qMax<qint64>(work, 1'000'000));
        _purgeCommitShare = qBound(0.25, (_purgeCommitShare + share) / 2, 8.0);
        // Movements a step of the budget holds at the rate of this one, nine tenths of it (the
        // disk's own pauses need room), moved halfway there at each step.
        if (deleted > 0 && !queue.isEmpty() && budgetMs > 0) {
            const double rate = 0.9 * double(deleted) * budgetMs * 1e6 / double(qMax<qint64>(all, 1));
            _purgeBatchFits = qBound(8, int((_purgeBatchFits + rate) / 2), 5000);
        }
        more = !queue.isEmpty();
        return paths;
    });
    _removeFiles(files);
    return more;
}

bool AppDb::tidyStep(int pages, int budgetMs) {
    if (_held())
        return true;
    _beforeWrite();
    _tidyWanted = guarded(*this, "tidyStep", [&] {
        sql::Txn tx(*_db, sql::Txn::Write);
        QElapsedTimer spent;
        spent.start();
        // An import's movements are indexed first, as many as the last steps showed fit the
        // budget, each step merging some of what the steps before it wrote: left unmerged, the
        // new segments pile up until the engine merges sixteen of them at once in one step.
        const qint64 indexed = _db->textIndex().indexPendingStep(_indexRowsFit);
        const bool merged = _db->textIndex().upkeepStep(pages);
        tx.commit();
        // Rows a step of the budget holds at the rate of this one, commit included (as purgeStep).
        if (indexed > 0 && budgetMs > 0) {
            const double rate =
                0.9 * double(indexed) * budgetMs * 1e6 / double(qMax<qint64>(spent.nsecsElapsed(), 1));
            _indexRowsFit = qBound(qint64(100), qint64((_indexRowsFit + rate) / 2), qint64(50000));
        }
        return indexed > 0 || merged;
    });
    return _tidyWanted;
}

QList<Account> AppDb::accountsOf(qint64 companyId) {
    return guarded(*this, "accountsOf", [&] {
        sql::Stmt st(raw(), std::string(kAccountColumns) + "WHERE company_id=? ORDER BY sort_order, id");
        bind(st, 1, companyId);
        return readAccounts(st);
    });
}

QList<Account> AppDb::allAccounts() {
    return guarded(*this, "allAccounts", [&] {
        sql::Stmt st(raw(), std::string(kAccountColumns) + "ORDER BY company_id, sort_order, id");
        return readAccounts(st);
    });
}

qint64 AppDb::addAccount(qint64 companyId, const QString &currency, const QString &category,
                         const QString &name) {
    _beforeWrite();
    return guarded(*this, "addAccount", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        const qint64 id = _insertAccount(companyId, currency, category, name);
        tx.commit();
        return id;
    });
}

qint64 AppDb::_insertAccount(qint64 companyId, const QString &currency, const QString &category,
                             const QString &name) {
    sql::Stmt next(*_db, "SELECT COALESCE(MAX(sort_order),-1)+1 n FROM accounts WHERE company_id=?");
    bind(next, 1, companyId);
    next.step();
    const int order = next.col(0).toInt();
    sql::Stmt st(*_db, "INSERT INTO accounts(company_id, currency, category, name, sort_order) "
                       "VALUES(?, ?, ?, ?, ?)");
    bind(st, 1, companyId);
    bind(st, 2, currency);
    bind(st, 3, category);
    bind(st, 4, name);
    bind(st, 5, order);
    st.exec();
    return _db->lastInsertId();
}

void AppDb::renameAccount(qint64 id, const QString &name) {
    _beforeWrite();
    guarded(*this, "renameAccount", [&] {
        sql::Stmt st(raw(), "UPDATE accounts SET name=?, row_version=row_version+1 WHERE id=?");
        bind(st, 1, name);
        bind(st, 2, id);
        st.exec();
    });
}

// Runs in one transaction; receipt files are removed only after the commit.
void AppDb::deleteAccount(qint64 id) {
    _beforeWrite();
    QStringList binned;
    const QStringList files = guarded(*this, "deleteAccount", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        QStringList paths = _dropAccounts({id}, binned);
        execEach(*_db, {"DELETE FROM accounts WHERE id=?"}, id);
        tx.commit();
        return paths;
    });
    _removeFiles(files);
    _dropBinnedFiles(binned);
}
