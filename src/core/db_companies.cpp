/*
 * Stores companies and their accounts in the SQLite book, and clears away the movements of
 * accounts that are deleted. Writing methods call _beforeWrite() first, then run their SQL inside
 * guarded(). A deletion goes through _dropAccounts, which removes a modest number of movements on
 * the spot or else puts the account ids in a queue kept in app_config. purgeStep works that queue
 * off in batches and returns true while something is left; meanwhile hiddenThrough and hideYears
 * tell which rows count as gone. Receipt paths are handed out of the transaction as return values,
 * so that the files are deleted after the rows.
 */
#include "db.h"
#include "db_internal.h"

#include <QElapsedTimer>

#include <QCoreApplication>
#include <limits>

using namespace dbi;

namespace {
// Columns are looked up by name, so their order in SELECT * does not matter; the braces fill
// Company by position, so the order of these three values does.
Company companyFrom(SQLite::Statement &st) {
    return {st.getColumn("id").getInt64(), text(st.getColumn("name")), text(st.getColumn("code"))};
}
Account accountFrom(SQLite::Statement &st) {
    return {st.getColumn("id").getInt64(), st.getColumn("company_id").getInt64(), text(st.getColumn("currency")),
            text(st.getColumn("category")), text(st.getColumn("name"))};
}
// Expects a statement with its parameters bound and not yet stepped; the list keeps the query's
// order and is empty when no row matches.
QList<Account> readAccounts(SQLite::Statement &st) {
    QList<Account> out;
    while (st.executeStep())
        out << accountFrom(st);
    return out;
}
} // namespace

QList<Company> AppDb::companies(bool onlyActive) {
    return guarded(*this, "companies", [&] {
        SQLite::Statement st(raw(), onlyActive ? "SELECT * FROM companies WHERE active=1 ORDER BY sort_order, id"
                                               : "SELECT * FROM companies ORDER BY sort_order, id");
        QList<Company> out;
        while (st.executeStep())
            out << companyFrom(st);
        return out;
    });
}

// Runs in one transaction: the company and its eight starter accounts exist together or not at all.
qint64 AppDb::addCompany(const QString &name, const QString &code) {
    _beforeWrite();
    return guarded(*this, "addCompany", [&] {
        SQLite::Transaction tx(raw());
        // MAX over an empty table is NULL, so the first company gets -1+1 = 0; after a highest
        // value of 4 the next gets 5.
        const int order = _db->execAndGet("SELECT COALESCE(MAX(sort_order),-1)+1 n FROM companies").getInt();
        SQLite::Statement ins(*_db, "INSERT INTO companies(name, code, sort_order, active) VALUES(?, ?, ?, 1)");
        bind(ins, 1, name);
        bind(ins, 2, code);
        bind(ins, 3, order);
        ins.exec();
        // Read before the account inserts below, which replace the connection's last row id with
        // their own.
        const qint64 id = _db->getLastInsertRowid();
        const QString cash = QCoreApplication::translate("AppDb", "ເງິນສົດ");
        const QString bank = QCoreApplication::translate("AppDb", "ທະນາຄານ BCEL");
        SQLite::Statement acc(*_db, "INSERT INTO accounts(company_id, currency, category, name, sort_order) "
                                    "VALUES(?, ?, ?, ?, ?)");
        // Runs on across currencies: cash and bank of the first get 0 and 1, those of the second 2
        // and 3.
        int sort = 0;
        for (const Currency &c : currencies()) {
            for (const auto &[category, label] : {std::pair{"cash", cash}, std::pair{"bank", bank}}) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                acc.reset();
                bind(acc, 1, id);
                bind(acc, 2, c.code);
                bind(acc, 3, category);
                bind(acc, 4, label);
                bind(acc, 5, sort++);
                acc.exec();
            }
        }
        tx.commit();
        return id;
    });
}

// One UPDATE is atomic by itself, so no transaction is opened. An id without a row changes
// nothing.
void AppDb::renameCompany(qint64 id, const QString &name, const QString &code) {
    _beforeWrite();
    guarded(*this, "renameCompany", [&] {
        SQLite::Statement st(raw(), "UPDATE companies SET name=?, code=? WHERE id=?");
        bind(st, 1, name);
        bind(st, 2, code);
        bind(st, 3, id);
        st.exec();
    });
}

// Runs in one transaction; receipt files are removed only after the commit.
void AppDb::deleteCompany(qint64 id) {
    _beforeWrite();
    const QStringList files = guarded(*this, "deleteCompany", [&] {
        SQLite::Transaction tx(raw());
        QList<qint64> ids;
        // The ids must be collected while the account rows still exist: movements are found by
        // account_id.
        for (const Account &a : accountsOf(id))
            ids << a.id;
        QStringList paths = _dropAccounts(ids);
        execEach(*_db, {"DELETE FROM accounts WHERE company_id=?", "DELETE FROM companies WHERE id=?"}, id);
        tx.commit();
        return paths;
    });
    _removeFiles(files);
}

// Opens no transaction of its own, so the caller's must cover both this and the removal of the
// account rows. The limit applies to the sum over the given accounts: either the movements of the
// whole list go now, or they wait for purgeStep. Returns the receipt paths of what was deleted
// now, hence an empty list when the work was queued.
QStringList AppDb::_dropAccounts(const QList<qint64> &accountIds) {
    // Counting stops past the limit: an account of a million movements is not counted to the end.
    qint64 movements = 0;
    QList<qint64> holding;
    SQLite::Statement count(*_db, "SELECT COUNT(*) FROM (SELECT 1 FROM transactions WHERE account_id=? LIMIT ?)");
    for (qint64 id : accountIds) {
        count.reset();
        bind(count, 1, id);
        // If the limit were 1000 and 700 were counted so far, this asks for at most 301 rows: 300
        // keep the total at 1000 and the deletion immediate, 301 tip it over. Past the limit it
        // still asks for 1, because `holding` needs to know whether the account has a movement.
        bind(count, 2, qMax<qint64>(1, inlineDeleteLimit + 1 - movements));
        count.executeStep();
        const qint64 n = count.getColumn(0).getInt64();
        movements += n;
        if (n > 0)
            holding << id;
    }
    const bool now = movements <= inlineDeleteLimit;
    QStringList paths;
    for (qint64 id : accountIds) {
        if (now) {
            paths += _purgeAttachmentsForTxnWhere("t.account_id=?", id);
            execEach(*_db, {"DELETE FROM transactions WHERE account_id=?"}, id);
        }
        // Done on both paths, since purgeStep does not touch this table.
        execEach(*_db, {"DELETE FROM account_years WHERE account_id=?"}, id);
    }
    if (!now) {
        // The stored queue is read and extended, so that work queued earlier is kept. Being part
        // of the caller's transaction, the new entries vanish if the deletion is rolled back.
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
const QString kPurgeAccountsKey = QStringLiteral("purge_accounts"); // "id id …"
const QString kPurgeYearsKey = QStringLiteral("purge_years");       // "year:last-id …"
} // namespace

// Gives the highest movement id to treat as deleted. A queued account hides all ids, whatever the
// year; otherwise a year queued as 2021:500 hides id 500 but not 501. 0 hides nothing, as
// AUTOINCREMENT ids start at 1.
qint64 AppDb::PurgeQueue::hiddenThrough(qint64 accountId, int year) const {
    if (accounts.contains(accountId))
        return std::numeric_limits<qint64>::max();
    return years.value(year, 0);
}

// For alias t and years 2021:500 and 2022:900 this gives " AND NOT ((t.year=2021 AND t.id<=500) OR
// (t.year=2022 AND t.id<=900))". It has to follow an existing WHERE condition. Queued accounts are
// not covered. With no years it returns nothing, since an empty NOT () would be a syntax error.
std::string AppDb::PurgeQueue::hideYears(const char *alias) const {
    if (years.isEmpty())
        return {};
    std::string out = " AND NOT (";
    const std::string t(alias);
    for (auto it = years.cbegin(); it != years.cend(); ++it) {
        if (it != years.cbegin())
            out += " OR ";
        out += "(" + t + ".year=" + std::to_string(it.key()) + " AND " + t + ".id<=" + std::to_string(it.value()) + ")";
    }
    return out + ")";
}

// Parts that do not parse as numbers are skipped, and an absent key reads as an empty list.
AppDb::PurgeQueue AppDb::_queue() {
    PurgeQueue queue;
    const auto stored = [&](const QString &key) {
        SQLite::Statement st(*_db, "SELECT value FROM app_config WHERE key=?");
        bind(st, 1, key);
        return st.executeStep() ? text(st.getColumn(0)).split(u' ', Qt::SkipEmptyParts) : QStringList();
    };
    for (const QString &part : stored(kPurgeAccountsKey)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (ok && !queue.accounts.contains(id))
            queue.accounts << id;
    }
    for (const QString &part : stored(kPurgeYearsKey)) {
        bool okYear = false, okId = false;
        const int year = part.section(u':', 0, 0).toInt(&okYear);
        const qint64 last = part.section(u':', 1, 1).toLongLong(&okId);
        // insert() overwrites, so a year listed twice keeps the larger id: 2021:500 followed by
        // 2021:300 stays 500.
        if (okYear && okId)
            queue.years.insert(year, qMax(last, queue.years.value(year, 0)));
    }
    return queue;
}

// An empty list removes its key instead of storing an empty value. The two keys are written by
// separate statements; the caller's transaction keeps them consistent with each other and with the
// deleted rows.
void AppDb::_setQueue(const PurgeQueue &queue) {
    const auto store = [&](const QString &key, const QStringList &parts) {
        if (parts.isEmpty()) {
            SQLite::Statement st(*_db, "DELETE FROM app_config WHERE key=?");
            bind(st, 1, key);
            st.exec();
            return;
        }
        SQLite::Statement st(*_db, "INSERT OR REPLACE INTO app_config(key, value) VALUES(?, ?)");
        bind(st, 1, key);
        bind(st, 2, parts.join(u' '));
        st.exec();
    };
    QStringList accounts, years;
    for (qint64 id : queue.accounts)
        accounts << QString::number(id);
    for (auto it = queue.years.cbegin(); it != queue.years.cend(); ++it)
        years << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    store(kPurgeAccountsKey, accounts);
    store(kPurgeYearsKey, years);
}

bool AppDb::purgePending() {
    return guarded(*this, "purgePending", [&] { return !_queue().isEmpty(); });
}

qint64 AppDb::hiddenThrough(qint64 accountId, int year) {
    return guarded(*this, "hiddenThrough", [&] { return _queue().hiddenThrough(accountId, year); });
}

// The time is checked after a batch, so a step with pending work handles at least one batch even
// with a budget of 0.
bool AppDb::purgeStep(int batch, int budgetMs) {
    _beforeWrite();
    bool more = false;
    const QStringList files = guarded(*this, "purgeStep", [&] {
        // With a timeout of 0 a lock held by another connection fails the step at once instead of
        // stalling the caller. Declared before the transaction, it is destroyed after it, so
        // commit and rollback run without waiting too, and the normal timeout returns even when an
        // exception leaves the block.
        struct NoWait {
            sqlite3 *handle;
            explicit NoWait(sqlite3 *h) : handle(h) { sqlite3_busy_timeout(handle, 0); }
            ~NoWait() { sqlite3_busy_timeout(handle, kBusyTimeoutMs); }
        } noWait(raw().getHandle());
        SQLite::Transaction tx(*_db);
        PurgeQueue queue = _queue();
        if (queue.isEmpty())
            return QStringList();
        const PurgeQueue before = queue;
        // Each batch is read in index order with an early stop (no sort, no scan of what remains)
        // and removed by id; batches follow each other until the step's time is spent. Deleted
        // accounts go first, then cleared years (idx_txn_y holds (year, id): a range seek).
        SQLite::Statement pickAccount(*_db, "SELECT id FROM transactions WHERE account_id=? LIMIT ?");
        SQLite::Statement pickYear(*_db, "SELECT id FROM transactions WHERE year=? AND id<=? LIMIT ?");
        SQLite::Statement receipts(*_db, "SELECT file_path FROM attachments WHERE txn_id=?");
        SQLite::Statement dropReceipts(*_db, "DELETE FROM attachments WHERE txn_id=?");
        SQLite::Statement dropMovement(*_db, "DELETE FROM transactions WHERE id=?");
        SQLite::Statement accountLeft(*_db, "SELECT EXISTS(SELECT 1 FROM transactions WHERE account_id=?)");
        SQLite::Statement yearLeft(*_db, "SELECT EXISTS(SELECT 1 FROM transactions WHERE year=? AND id<=?)");
        const int size = qMax(1, batch);
        QStringList paths;
        QElapsedTimer spent;
        spent.start();
        do {
            // Chosen anew each round, because the last queued account may be finished in mid-step
            // and the years then take over.
            SQLite::Statement &pick = queue.accounts.isEmpty() ? pickYear : pickAccount;
            if (queue.accounts.isEmpty()) {
                // Both statements take the same year and last id. Bindings survive a reset, so
                // yearLeft can run further down without being bound again.
                for (SQLite::Statement *st : {&pick, &yearLeft}) {
                    bind(*st, 1, queue.years.firstKey());
                    bind(*st, 2, queue.years.first());
                }
                bind(pick, 3, size);
            } else {
                bind(pick, 1, queue.accounts.first());
                bind(pick, 2, size);
                bind(accountLeft, 1, queue.accounts.first());
            }
            QList<qint64> ids;
            // The ids are read to the end first, so that no open cursor is walking the table while
            // its rows are deleted.
            while (pick.executeStep())
                ids << pick.getColumn(0).getInt64();
            pick.reset();
            for (const qint64 id : ids) {
                // The paths have to be read before dropReceipts deletes the rows that hold them.
                bind(receipts, 1, id);
                while (receipts.executeStep())
                    paths << text(receipts.getColumn(0));
                receipts.reset();
                for (SQLite::Statement *st : {&dropReceipts, &dropMovement}) {
                    bind(*st, 1, id);
                    st->exec();
                    st->reset();
                }
            }
            // A short batch was the last of its account or year; after a full one, a seek tells.
            bool done = ids.size() < size;
            // With a size of 100, 37 ids finish the entry without a query. Exactly 100 may also
            // have been the last ones, and the EXISTS spares an empty round.
            if (!done) {
                SQLite::Statement &left = queue.accounts.isEmpty() ? yearLeft : accountLeft;
                left.executeStep();
                done = !left.getColumn(0).getInt();
                left.reset();
            }
            if (done) {
                if (queue.accounts.isEmpty())
                    queue.years.erase(queue.years.begin());
                else
                    queue.accounts.removeFirst();
            }
        } while (!queue.isEmpty() && spent.elapsed() < budgetMs);
        // A partly purged entry is stored unchanged: the next step simply finds fewer rows under
        // it. The queue is therefore rewritten only when an entry was finished.
        if (queue.accounts != before.accounts || queue.years != before.years)
            _setQueue(queue);
        tx.commit();
        more = !queue.isEmpty();
        return paths;
    });
    // Comes after the commit, as a rollback would bring back receipt rows whose files were already
    // gone.
    _removeFiles(files);
    return more;
}

// The id settles equal sort_order values, so the order stays the same between calls.
QList<Account> AppDb::accountsOf(qint64 companyId) {
    return guarded(*this, "accountsOf", [&] {
        SQLite::Statement st(raw(), "SELECT * FROM accounts WHERE company_id=? ORDER BY sort_order, id");
        bind(st, 1, companyId);
        return readAccounts(st);
    });
}

QList<Account> AppDb::allAccounts() {
    return guarded(*this, "allAccounts", [&] {
        SQLite::Statement st(raw(), "SELECT * FROM accounts ORDER BY company_id, sort_order, id");
        return readAccounts(st);
    });
}

qint64 AppDb::addAccount(qint64 companyId, const QString &currency, const QString &category, const QString &name) {
    _beforeWrite();
    return guarded(*this, "addAccount", [&] {
        SQLite::Transaction tx(raw());
        SQLite::Statement next(*_db, "SELECT COALESCE(MAX(sort_order),-1)+1 n FROM accounts WHERE company_id=?");
        bind(next, 1, companyId);
        // An aggregate without GROUP BY yields one row even for a company with no accounts, so the
        // result needs no check; the order is then 0.
        next.executeStep();
        const int order = next.getColumn(0).getInt();
        SQLite::Statement st(*_db, "INSERT INTO accounts(company_id, currency, category, name, sort_order) "
                                   "VALUES(?, ?, ?, ?, ?)");
        bind(st, 1, companyId);
        bind(st, 2, currency);
        bind(st, 3, category);
        bind(st, 4, name);
        bind(st, 5, order);
        st.exec();
        const qint64 id = _db->getLastInsertRowid();
        tx.commit();
        return id;
    });
}

void AppDb::renameAccount(qint64 id, const QString &name) {
    _beforeWrite();
    guarded(*this, "renameAccount", [&] {
        SQLite::Statement st(raw(), "UPDATE accounts SET name=? WHERE id=?");
        bind(st, 1, name);
        bind(st, 2, id);
        st.exec();
    });
}

// Runs in one transaction; receipt files are removed only after the commit.
void AppDb::deleteAccount(qint64 id) {
    _beforeWrite();
    const QStringList files = guarded(*this, "deleteAccount", [&] {
        SQLite::Transaction tx(raw());
        // For a long history this returns no paths; the id stays queued after the account row is
        // gone, and purgeStep collects the receipts later.
        QStringList paths = _dropAccounts({id});
        execEach(*_db, {"DELETE FROM accounts WHERE id=?"}, id);
        tx.commit();
        return paths;
    });
    _removeFiles(files);
}
