// Storing an import: one transaction for the accounts it names, their openings and every row.
#include "db_internal.h"
#include "importer.h"

using namespace dbi;

std::optional<qint64> AppDb::importPlan(const ImportPlan &plan, bool skipDuplicates,
                                        const std::function<bool()> &cancelled,
                                        const std::function<void(qint64, qint64)> &progress) {
    _beforeWrite();
    for (const ImportTarget &t : plan.targets) {
        if (t.opening) {
            requireYear("importPlan", t.year);
            requireAmount("importPlan", *t.opening);
        }
    }
    for (const ImportRow &r : plan.rows) {
        requireYear("importPlan", r.year);
        requireAmount("importPlan", r.income);
        requireAmount("importPlan", r.expense);
        if (r.target < 0 || r.target >= plan.targets.size())
            throw DbError("importPlan: row " + std::to_string(r.line) + " names no account");
    }
    return guarded(*this, "importPlan", [&]() -> std::optional<qint64> {
        sql::Txn tx(raw(), sql::Txn::Write);
        // Accounts: the ones chosen, found again by their names, or created (a new company comes
        // with the default accounts a company added by hand has).
        QList<qint64> accountOf;
        QHash<QString, qint64> createdCompanies; // name + code → id
        for (const ImportTarget &t : plan.targets) {
            qint64 account = t.accountId;
            if (account) {
                sql::Stmt live(*_db, "SELECT 1 FROM accounts WHERE id=?");
                bind(live, 1, account);
                if (!live.step())
                    throw DbError("importPlan: account " + std::to_string(account) + " no longer exists");
            } else {
                qint64 company = t.companyId;
                const QString key = t.companyName + QChar(0x1f) + t.companyCode;
                if (!company)
                    company = createdCompanies.value(key);
                if (!company) {
                    company = _insertCompany(t.companyName, t.companyCode);
                    createdCompanies.insert(key, company);
                }
                // One account of the book per block of the file, in order (a new company's starter
                // accounts first), so that two alike stay two.
                sql::Stmt find(*_db,
                               "SELECT id FROM accounts WHERE company_id=? AND currency=? AND category=? "
                               "AND name=? ORDER BY sort_order, id");
                bind(find, 1, company);
                bind(find, 2, t.currency);
                bind(find, 3, t.category);
                bind(find, 4, t.accountName);
                while (!account && find.step())
                    if (!accountOf.contains(find.col(0).toInt64()))
                        account = find.col(0).toInt64();
                if (!account)
                    account = _insertAccount(company, t.currency, t.category, t.accountName);
            }
            accountOf << account;
            if (t.opening) {
                sql::Stmt st(*_db,
                             "INSERT INTO account_years(account_id, year, opening_balance, opening_note) "
                             "VALUES(?, ?, ?, '') ON CONFLICT(account_id, year) DO UPDATE SET "
                             "opening_balance=excluded.opening_balance, opening_note=excluded.opening_note, "
                             "row_version=account_years.row_version+1");
                bind(st, 1, account);
                bind(st, 2, t.year);
                bind(st, 3, *t.opening);
                st.exec();
            }
        }
        const qint64 lastBefore = _db->queryInt("SELECT COALESCE(MAX(id), 0) FROM transactions");
        const bool indexed = _db->textIndex().beginBulkInsert();
        const bool amounts = suspendAmountInserts(*_db);
        sql::Stmt ins(*_db, kInsertMovement);
        const QString now = _now();
        QHash<qint64, QList<ImportedLeg>> legsOf;
        const qint64 rows = plan.toStore(skipDuplicates);
        qint64 done = 0;
        for (const ImportRow &r : plan.rows) {
            if (skipDuplicates && r.duplicate)
                continue;
            if ((done & 0x7ff) == 0) {
                if (cancelled && cancelled())
                    return std::nullopt; // the transaction rolls back
                if (progress)
                    progress(done, rows);
            }
            bindMovement(ins, accountOf[r.target], r.year, r.date, r.voucher, r.description, r.income,
                         r.expense, now);
            ins.exec();
            ins.reset();
            if (r.transferKey)
                legsOf[r.transferKey].append({_db->lastInsertId(), accountOf[r.target], &r});
            ++done;
        }
        _linkImportedLegs(legsOf);
        if (cancelled && cancelled())
            return std::nullopt;
        if (amounts)
            addAmountsAfter(*_db, lastBefore);
        if (indexed)
            _db->textIndex().endBulkInsert(lastBefore);
        if (cancelled && cancelled())
            return std::nullopt;
        if (done > 0) {
            // One history row for the whole import (a row per movement would double its cost): the
            // range of ids it added, which a movement's history finds it by.
            const qint64 first = _db->queryInt("SELECT MIN(id) FROM transactions WHERE id>" + std::to_string(lastBefore));
            const qint64 last = _db->queryInt("SELECT MAX(id) FROM transactions");
            _record(HistoryEntry::Added, "import", first, kImportRows, 0, {},
                    {{QStringLiteral("first"), first}, {QStringLiteral("last"), last}, {QStringLiteral("count"), done}});
        }
        tx.commit();
        if (progress)
            progress(rows, rows);
        return done;
    });
}

// The legs of one transfer of the program's own workbook are linked again when the file holds
// both and they agree as the program writes them (an expense and an income on one date and year,
// in two accounts, both amounts equal in one currency); otherwise they stay plain movements.
void AppDb::_linkImportedLegs(const QHash<qint64, QList<ImportedLeg>> &legsOf) {
    if (legsOf.isEmpty())
        return;
    // Read after the targets are resolved, so accounts created by this import are included.
    QHash<qint64, QString> currency;
    for (const Account &a : allAccounts())
        currency.insert(a.id, a.currency);
    sql::Stmt link(*_db, "INSERT INTO transfers(out_txn_id, in_txn_id, from_account_id, to_account_id, year, "
                         "txn_date, amount_out, amount_in) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    for (const QList<ImportedLeg> &legs : legsOf) {
        // A leg whose partner was skipped as a duplicate or is not in the file stands alone here,
        // and three legs under one key give no clear pair.
        if (legs.size() != 2)
            continue;
        // If neither leg has an expense, the second is taken as the outgoing one and the check
        // below refuses the pair.
        const ImportedLeg *out = legs[0].row->expense > 0 ? &legs[0] : &legs[1];
        const ImportedLeg *in = out == &legs[0] ? &legs[1] : &legs[0];
        const ImportRow &o = *out->row, &i = *in->row;
        // Amounts are compared only within one currency: 100 USD out and 99 USD in stay unlinked,
        // while 100 USD out and 2100000 LAK in are linked with both amounts kept.
        if (o.income != 0 || !(o.expense > 0) || i.expense != 0 || !(i.income > 0) || o.date != i.date ||
            o.year != i.year || out->account == in->account ||
            (currency.value(out->account) == currency.value(in->account) && o.expense != i.income))
            continue;
        link.reset();
        bind(link, 1, out->id);
        bind(link, 2, in->id);
        bind(link, 3, out->account);
        bind(link, 4, in->account);
        bind(link, 5, o.year);
        bind(link, 6, o.date);
        bind(link, 7, o.expense);
        bind(link, 8, i.income);
        link.exec();
    }
}
