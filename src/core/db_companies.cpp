#include "db.h"
#include "db_internal.h"

#include <QElapsedTimer>

#include <QCoreApplication>
#include <limits>

using namespace dbi;

namespace {
Company companyFrom(SQLite::Statement &st) {
    return {st.getColumn("id").getInt64(), text(st.getColumn("name")), text(st.getColumn("code"))};
}
Account accountFrom(SQLite::Statement &st) {
    return {st.getColumn("id").getInt64(), st.getColumn("company_id").getInt64(), text(st.getColumn("currency")),
            text(st.getColumn("category")), text(st.getColumn("name"))};
}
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
        const int order = _db->execAndGet("SELECT COALESCE(MAX(sort_order),-1)+1 n FROM companies").getInt();
        SQLite::Statement ins(*_db, "INSERT INTO companies(name, code, sort_order, active) VALUES(?, ?, ?, 1)");
        bind(ins, 1, name);
        bind(ins, 2, code);
        bind(ins, 3, order);
        ins.exec();
        const qint64 id = _db->getLastInsertRowid();
        const QString cash = QCoreApplication::translate("AppDb", "ເງິນສົດ");
        const QString bank = QCoreApplication::translate("AppDb", "ທະນາຄານ BCEL");
        SQLite::Statement acc(*_db, "INSERT INTO accounts(company_id, currency, category, name, sort_order) "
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
        tx.commit();
        return id;
    });
}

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
        for (const Account &a : accountsOf(id))
            ids << a.id;
        QStringList paths = _dropAccounts(ids);
        execEach(*_db, {"DELETE FROM accounts WHERE company_id=?", "DELETE FROM companies WHERE id=?"}, id);
        tx.commit();
        return paths;
    });
    _removeFiles(files);
}

QStringList AppDb::_dropAccounts(const QList<qint64> &accountIds) {
    qint64 movements = 0;
    QList<qint64> holding;
    SQLite::Statement count(*_db, "SELECT COUNT(*) FROM transactions WHERE account_id=?");
    for (qint64 id : accountIds) {
        count.reset();
        bind(count, 1, id);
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
        execEach(*_db, {"DELETE FROM account_years WHERE account_id=?"}, id);
    }
    if (!now)
        _setQueuedAccounts(_queuedAccounts() + holding);
    return paths;
}

// The queue lives in the settings table, so that a purge cut short by the end of the program goes
// on at the next start. Account ids are never reused (AUTOINCREMENT), so a queued id can only
// name movements of a deleted account.
namespace {
const QString kPurgeKey = QStringLiteral("purge_accounts");
}

QList<qint64> AppDb::_queuedAccounts() {
    QList<qint64> ids;
    for (const QString &part : getConfig(kPurgeKey).value_or(QString()).split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (ok && !ids.contains(id))
            ids << id;
    }
    return ids;
}

void AppDb::_setQueuedAccounts(const QList<qint64> &ids) {
    if (ids.isEmpty()) {
        SQLite::Statement st(*_db, "DELETE FROM app_config WHERE key=?");
        bind(st, 1, kPurgeKey);
        st.exec();
        return;
    }
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    setConfig(kPurgeKey, parts.join(u' '));
}

bool AppDb::purgePending() {
    return guarded(*this, "purgePending", [&] { return !_queuedAccounts().isEmpty(); });
}

bool AppDb::purgeStep(int batch, int budgetMs) {
    _beforeWrite();
    bool more = false;
    const QStringList files = guarded(*this, "purgeStep", [&] {
        struct NoWait {
            sqlite3 *handle;
            explicit NoWait(sqlite3 *h) : handle(h) { sqlite3_busy_timeout(handle, 0); }
            ~NoWait() { sqlite3_busy_timeout(handle, kBusyTimeoutMs); }
        } noWait(raw().getHandle());
        SQLite::Transaction tx(*_db);
        QList<qint64> queue = _queuedAccounts();
        if (queue.isEmpty())
            return QStringList();
        const int queued = int(queue.size());
        // Each batch is read in index order with an early stop (no sort, no scan of what remains)
        // and removed by id; batches follow each other until the step's time is spent.
        SQLite::Statement pick(*_db, "SELECT id FROM transactions WHERE account_id=? LIMIT ?");
        SQLite::Statement receipts(*_db, "SELECT file_path FROM attachments WHERE txn_id=?");
        SQLite::Statement dropReceipts(*_db, "DELETE FROM attachments WHERE txn_id=?");
        SQLite::Statement dropMovement(*_db, "DELETE FROM transactions WHERE id=?");
        SQLite::Statement left(*_db, "SELECT EXISTS(SELECT 1 FROM transactions WHERE account_id=?)");
        QStringList paths;
        QElapsedTimer spent;
        spent.start();
        do {
            const qint64 account = queue.first();
            bind(pick, 1, account);
            bind(pick, 2, qMax(1, batch));
            QList<qint64> ids;
            while (pick.executeStep())
                ids << pick.getColumn(0).getInt64();
            pick.reset();
            for (const qint64 id : ids) {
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
            bind(left, 1, account);
            left.executeStep();
            const bool done = !left.getColumn(0).getInt();
            left.reset();
            if (done)
                queue.removeFirst();
        } while (!queue.isEmpty() && spent.elapsed() < budgetMs);
        if (queue.size() != queued)
            _setQueuedAccounts(queue);
        tx.commit();
        more = !queue.isEmpty();
        return paths;
    });
    _removeFiles(files);
    return more;
}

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
        QStringList paths = _dropAccounts({id});
        execEach(*_db, {"DELETE FROM accounts WHERE id=?"}, id);
        tx.commit();
        return paths;
    });
    _removeFiles(files);
}
