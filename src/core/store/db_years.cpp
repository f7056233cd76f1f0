/*
 * Stores the opening balance of each account per year, works out closings, summaries, reports and
 * month flows from it, and writes backup copies of the book. An opening comes from the year
 * before, marked by the text of carryNote, or is typed through setOpening; createYear,
 * staleCarries and recarry share one rule: the earlier opening plus the net of that year. Sums
 * over movements leave out ids up to a hidden limit taken from _queue(). createYear, recarry and
 * setOpening write the openings and their history in one transaction, so neither is stored without
 * the other.
 */
#include "db.h"
#include "db_internal.h"
#include "file_ops.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace dbi;

namespace {
// One statement for all accounts: the net before the range from a range seek, and one pass over
// the range summing income and expense, all read from idx_txn_cover in the order of date then id
// (the order the per-account sums use), per account in a derived table grouped by its id alone;
// the names and the opening row are joined to it. Gives per account: id, company id, company name,
// account name, currency, category, opening of the year, net before the range, income and expense
// within the range. `where` (on a and c) picks the accounts. With hidden movements in the year, ?9
// is the last hidden id (the filter costs a little on every row, so it is only there when needed).
// Callers add their ORDER BY.
std::string balancesSql(bool hidden, const std::string &where) {
    // The unary plus keeps SQLite from using the id term to pick an index, so the seek by account,
    // year and date stays. The text holds ?9 only when `hidden` is true, so callers bind it under
    // the same condition.
    const std::string before = hidden ? " AND +b.id>?9" : "", within = hidden ? " AND +t.id>?9" : "";
    // The limits on t stand in the ON clause, not in WHERE, so an account without movements in the
    // range still gives a row with zeros. With a range from 1 March, income 50 and expense 20 in
    // January come out as net_before 30, not as income and expense.
    return "SELECT a.id, a.company_id, c.name, a.name, a.currency, a.category, COALESCE(y.opening_balance,0), "
           "s.net_before, s.income, s.expense FROM ("
           "SELECT a.id AS id, (SELECT COALESCE(SUM(b.income-b.expense),0) FROM transactions b "
           "WHERE b.account_id=a.id AND b.year=?1 AND b.txn_date<?2" +
           before +
           ") AS net_before, COALESCE(SUM(t.income),0) AS income, COALESCE(SUM(t.expense),0) AS expense "
           "FROM accounts a JOIN companies c ON c.id=a.company_id "
           "LEFT JOIN transactions t ON t.account_id=a.id AND t.year=?1 AND t.txn_date>=?2 AND t.txn_date<=?3" +
           within + " WHERE " + where +
           " GROUP BY a.id) s JOIN accounts a ON a.id=s.id JOIN companies c ON c.id=a.company_id "
           "LEFT JOIN account_years y ON y.account_id=a.id AND y.year=?1 ";
}
} // namespace

// One statement computes every closing and writes the openings; runs in one transaction with the
// year setting.
void AppDb::createYear(int year) {
    _beforeWrite();
    requireYear("createYear", year);
    guarded(*this, "createYear", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        // Read before the upsert, because _recordCarries later compares these rows with the new
        // ones to tell added openings from changed ones.
        const QHash<qint64, QVariantMap> before = _openingsOf(year);
        // An opening of 100 in 2023 with income 50 and expense 20 becomes 130 for 2024; an account
        // with no row for 2023 starts from 0. A row that already exists for the new year is
        // overwritten, a typed amount and its note included, and its row_version goes up.
        sql::Stmt st(*_db,
                     "INSERT INTO account_years(account_id, year, opening_balance, opening_note) "
                     "SELECT a.id, ?1, COALESCE(y.opening_balance,0) + "
                     "  (SELECT COALESCE(SUM(income-expense),0) FROM transactions "
                     "   WHERE account_id=a.id AND year=?1-1 AND +id>?3), ?2 "
                     "FROM accounts a "
                     "LEFT JOIN account_years y ON y.account_id=a.id AND y.year=?1-1 "
                     "WHERE true " // an upsert's SELECT needs a WHERE before ON CONFLICT
                     "ON CONFLICT(account_id, year) DO UPDATE SET opening_balance=excluded.opening_balance, "
                     "opening_note=excluded.opening_note, row_version=account_years.row_version+1");
        bind(st, 1, year);
        bind(st, 2, carryNote(year));
        // The limit is that of the year before, since the sum runs over its movements. Without an
        // entry the value is 0, which lets every positive id through.
        bind(st, 3, _queue().years.value(year - 1));
        st.exec();
        // No account list is passed, so a history row is written for each opening of the year,
        // changed or not.
        _recordCarries(year, before);
        // Written in the same transaction as the openings: if the carry fails, the current year
        // stays where it was.
        sql::Stmt cfg(*_db, "INSERT INTO app_config(key, value) VALUES('current_year', ?) "
                            "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
        bind(cfg, 1, QString::number(year));
        cfg.exec();
        tx.commit();
    });
}

namespace {
// Per account: id, the opening stored for ?1 (NULL when none), its note, and the value createYear
// would carry into ?1 (the account's closing of ?1-1); ?8 is the last hidden movement id of ?1-1.
const char *const kCarry = "SELECT a.id, y.opening_balance, y.opening_note, COALESCE(p.opening_balance,0) + "
                           "  (SELECT COALESCE(SUM(income-expense),0) FROM transactions WHERE "
                           "account_id=a.id AND year=?1-1 AND +id>?8) "
                           "FROM accounts a "
                           "LEFT JOIN account_years y ON y.account_id=a.id AND y.year=?1 "
                           "LEFT JOIN account_years p ON p.account_id=a.id AND p.year=?1-1 ";

// Sums of doubles carry small binary remainders, so an exact comparison would report differences
// nobody can see. 100.004 against 100 counts as equal, 100.01 against 100 does not.
bool differs(double a, double b) {
    return std::fabs(a - b) >= 0.005;
} // shown to the cent
} // namespace

// The note is also a marker: staleCarries and yearRemovable compare the stored opening_note with
// this exact text. A changed wording or translation makes openings carried earlier count as typed
// ones. For 2024 the text names 2023.
QString AppDb::carryNote(int year) {
    return QCoreApplication::translate("AppDb", "ຍົກຍອດຈາກປີ %1").arg(year - 1);
}

// Counts typed and carried openings alike, unlike staleCarries, which looks only at rows that
// still bear the carry note.
int AppDb::openingsDifferingFromCarry(int year) {
    return guarded(*this, "openingsDifferingFromCarry", [&] {
        // An account with no row for the year has no opening to compare and is left out; its
        // column 1 would be NULL.
        sql::Stmt st(raw(), std::string(kCarry) + "WHERE y.account_id IS NOT NULL");
        bind(st, 1, year);
        // kCarry itself uses only ?1 and ?8, which leaves the numbers between them to the WHERE
        // clause each caller adds.
        bind(st, 8, _queue().years.value(year - 1));
        int n = 0;
        while (st.step())
            n += differs(real(st.col(1)), st.col(3).toReal());
        return n;
    });
}

// Maps account id to the amount its opening should now hold, for carried openings whose earlier
// year has changed since. If 130 was carried and an expense of 10 is then entered in the year
// before, the account is returned with 120. Nothing is written here; recarry does that.
QHash<qint64, double> AppDb::staleCarries(int year, std::optional<qint64> accountId) {
    return guarded(*this, "staleCarries", [&] {
        // Matching the note keeps typed openings out, so recarry cannot overwrite them. Without an
        // accountId, ?3 is NULL and every account is looked at.
        sql::Stmt st(raw(), std::string(kCarry) + "WHERE y.opening_note=?2 AND (?3 IS NULL OR a.id=?3)");
        bind(st, 1, year);
        bind(st, 2, carryNote(year));
        bind(st, 8, _queue().years.value(year - 1));
        bindOptional(st, 3, accountId);
        QHash<qint64, double> out;
        while (st.step())
            if (differs(real(st.col(1)), st.col(3).toReal()))
                out.insert(st.col(0).toInt64(), st.col(3).toReal());
        return out;
    });
}

// Brings the carried openings of one year up to date and returns how many were rewritten. It goes
// no further than that year: a new opening also moves this year's closing, so when several years
// follow, they have to be recarried in ascending order.
int AppDb::recarry(int year, std::optional<qint64> accountId) {
    _beforeWrite();
    return guarded(*this, "recarry", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        // Read after the write transaction has begun, so no other writer can change the movements
        // between working out the amounts and storing them.
        const QHash<qint64, double> stale = staleCarries(year, accountId);
        const QHash<qint64, QVariantMap> before = _openingsOf(year);
        // The note is left alone, so the row still counts as carried and a later recarry finds it
        // again.
        sql::Stmt st(*_db, "UPDATE account_years SET opening_balance=?, row_version=row_version+1 WHERE "
                           "account_id=? AND year=?");
        for (auto it = stale.cbegin(); it != stale.cend(); ++it) {
            bind(st, 1, it.value());
            bind(st, 2, it.key());
            bind(st, 3, year);
            st.exec();
            // The statement is prepared once and run for each account; it has to be reset before
            // it takes new values.
            st.reset();
        }
        // An empty list means "every account" to _recordCarries. Without this check, a recarry
        // that found nothing stale would write a history row for each account.
        if (!stale.isEmpty())
            _recordCarries(year, before, stale.keys());
        tx.commit();
        return int(stale.size());
    });
}

// A year can go when it holds no visible movement and no typed opening other than 0. Carried
// openings do not block it, as createYear can work them out again from the year before.
bool AppDb::yearRemovable(int year) {
    return guarded(*this, "yearRemovable", [&] {
        // The join leaves out movements whose account no longer exists, and ?3 leaves out the
        // hidden ones, so neither keeps the year in place.
        sql::Stmt st(raw(),
                     "SELECT EXISTS(SELECT 1 FROM transactions t JOIN accounts a ON a.id=t.account_id "
                     "WHERE t.year=?1 AND t.id>?3) OR EXISTS(SELECT 1 FROM account_years WHERE year=?1 "
                     "AND opening_note<>?2 AND opening_balance<>0)");
        bind(st, 1, year);
        bind(st, 2, carryNote(year));
        bind(st, 3, _queue().years.value(year));
        // A SELECT of EXISTS gives exactly one row, so the result of step() needs no check.
        st.step();
        return !st.col(0).toBool();
    });
}

// Deletes the openings of a year and returns the year that is current afterwards. Both refusals
// throw before the transaction starts, so nothing has been changed by then.
int AppDb::removeYear(int year) {
    _beforeWrite();
    if (!yearRemovable(year))
        throw DbError("removeYear: " + std::to_string(year) + " holds movements or typed openings");
    QList<int> others = years();
    others.removeAll(year);
    // At least one year has to remain, otherwise current_year would have nothing to point to.
    if (others.isEmpty())
        throw DbError("removeYear: " + std::to_string(year) + " is the only year");
    const int current = currentYear();
    // If the current year is the one removed, the last of the others in the order of years() takes
    // its place; otherwise the setting is written back with the value it had.
    const int next = current == year ? others.last() : current;
    guarded(*this, "removeYear", [&] {
        // The deletion and the setting are committed together, so current_year cannot be left
        // naming a year whose openings are gone.
        sql::Txn tx(raw(), sql::Txn::Write);
        execEach(*_db, {"DELETE FROM account_years WHERE year=?"}, year);
        sql::Stmt cfg(*_db, "INSERT INTO app_config(key, value) VALUES('current_year', ?) "
                            "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
        bind(cfg, 1, QString::number(next));
        cfg.exec();
        tx.commit();
    });
    return next;
}

// The opening plus the net of the whole year for one account: 100 with income 50 and expense 20
// closes at 130. The opening is read by a statement of its own before the sum.
double AppDb::closingBalance(qint64 accountId, int year) {
    const double opening = openingOf(accountId, year).openingBalance;
    return opening + guarded(*this, "closingBalance", [&] {
               sql::Stmt st(raw(), "SELECT COALESCE(SUM(income-expense),0) s FROM transactions "
                                   "WHERE account_id=? AND year=? AND +id>?");
               bind(st, 1, accountId);
               bind(st, 2, year);
               // The limit is asked for this account and year, where the statements over all
               // accounts use the one value kept for the year.
               bind(st, 3, _queue().hiddenThrough(accountId, year));
               // An aggregate without GROUP BY gives a row even when no movement matches, and
               // COALESCE turns its NULL into 0.
               st.step();
               return st.col(0).toReal();
           });
}

// An account without a row for the year gives a default AccountYear and no error, so callers
// cannot tell from the result that nothing is stored.
AccountYear AppDb::openingOf(qint64 accountId, int year) {
    return guarded(*this, "openingOf", [&] {
        sql::Stmt st(raw(), "SELECT opening_balance, opening_note FROM account_years "
                            "WHERE account_id=? AND year=?");
        bind(st, 1, accountId);
        bind(st, 2, year);
        if (!st.step())
            return AccountYear{};
        return AccountYear{real(st.col(0)), text(st.col(1))};
    });
}

// Stores a typed opening. The note decides how the row is treated later: with the text of
// carryNote(year) it counts as carried, and recarry may replace the amount.
void AppDb::setOpening(qint64 accountId, int year, double amount, const QString &note) {
    _beforeWrite();
    requireYear("setOpening", year);
    requireAmount("setOpening", amount);
    guarded(*this, "setOpening", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        // Stays empty when the year has no row yet, which is how the history entry below is told
        // to be Added and not Changed.
        QVariantMap before;
        sql::Stmt old(raw(), "SELECT opening_balance, opening_note FROM account_years WHERE account_id=? AND year=?");
        bind(old, 1, accountId);
        bind(old, 2, year);
        if (old.step())
            before = {{QStringLiteral("opening"), real(old.col(0))}, {QStringLiteral("note"), text(old.col(1))}};
        const QVariantMap after{{QStringLiteral("opening"), amount}, {QStringLiteral("note"), note}};
        // The row is written and its row_version raised even when amount and note are the same as
        // before; only the history entry depends on a difference.
        sql::Stmt st(raw(), "INSERT INTO account_years(account_id, year, opening_balance, opening_note) "
                            "VALUES(?, ?, ?, ?) ON CONFLICT(account_id, year) DO UPDATE SET "
                            "opening_balance=excluded.opening_balance, opening_note=excluded.opening_note, "
                            "row_version=account_years.row_version+1");
        bind(st, 1, accountId);
        bind(st, 2, year);
        bind(st, 3, amount);
        bind(st, 4, note);
        st.exec();
        if (before != after)
            _record(before.isEmpty() ? HistoryEntry::Added : HistoryEntry::Changed, "opening", accountId, accountId,
                    year, before, after);
        tx.commit();
    });
}

// The openings of a year by account id; an account without a row is absent. The keys "opening" and
// "note" have to stay the same as in setOpening, so that both kinds of history entry have one
// shape.
QHash<qint64, QVariantMap> AppDb::_openingsOf(int year) {
    QHash<qint64, QVariantMap> out;
    sql::Stmt st(*_db, "SELECT account_id, opening_balance, opening_note FROM account_years WHERE year=?");
    bind(st, 1, year);
    while (st.step())
        out.insert(st.col(0).toInt64(),
                   {{QStringLiteral("opening"), real(st.col(1))}, {QStringLiteral("note"), text(st.col(2))}});
    return out;
}

// A carry is written as rows of item "carry" with the year as item_id: the first one of a year
// tells when the year before was closed (changesAfterClose), found through the item index.
void AppDb::_recordCarries(int year, const QHash<qint64, QVariantMap> &before, const QList<qint64> &only) {
    // Has to run after the openings are written and before the commit, since it reads the new
    // state from the table.
    const QHash<qint64, QVariantMap> after = _openingsOf(year);
    // Walking the new rows is enough: the carries insert and update openings but delete none, so
    // each account in `before` is also in `after`.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!only.isEmpty() && !only.contains(it.key()))
            continue;
        const QVariantMap old = before.value(it.key());
        // With an empty `only`, as from createYear, unchanged openings are recorded too. Running
        // createYear again with the same amounts thus still leaves a row that says the year was
        // carried. With a list, only real changes are recorded.
        if (old != it.value() || only.isEmpty())
            _record(old.isEmpty() ? HistoryEntry::Added : HistoryEntry::Changed, "carry", year, it.key(), year, old,
                    it.value());
    }
}

// One row for each account of the active companies, those without movements included. The dates
// are compared as text, so they have to be in the yyyy-mm-dd form of the stored ones; both ends
// belong to the range.
QList<SummaryRow> AppDb::summary(int year, const QString &from, const QString &to) {
    return guarded(*this, "summary", [&] {
        const qint64 hidden = _queue().years.value(year);
        sql::Stmt st(raw(), balancesSql(hidden, "c.active=1") + "ORDER BY a.company_id, a.sort_order, a.id");
        bind(st, 1, year);
        bind(st, 2, from);
        bind(st, 3, to);
        // ?9 is in the statement only when there is a hidden limit, so it is bound only then.
        if (hidden)
            bind(st, 9, hidden);
        const auto legSums = _legSums(year, from, to);
        QList<SummaryRow> out;
        while (st.step()) {
            SummaryRow r;
            r.accountId = st.col(0).toInt64();
            r.companyId = st.col(1).toInt64();
            r.companyName = text(st.col(2));
            r.accountName = text(st.col(3));
            r.currency = text(st.col(4));
            r.category = text(st.col(5));
            // What the account held when the range began. With 100 at the start of the year and a
            // net of 30 before `from`, the row opens at 130.
            r.opening = st.col(6).toReal() + st.col(7).toReal();
            r.income = st.col(8).toReal();
            r.expense = st.col(9).toReal();
            // The statement's income and expense still contain the transfer legs; _splitTransfers
            // moves them to a figure of their own. hasTransfers tells an account whose transfers
            // cancel out to 0 from one that had none.
            if (const auto legs = legSums.constFind(r.accountId); legs != legSums.cend()) {
                _splitTransfers(r.income, r.expense, r.transfers, *legs);
                r.hasTransfers = true;
            }
            out.append(std::move(r));
        }
        return out;
    });
}

// Figures as in summary, but companies that are not active are included, and a missing companyId
// or currency sets no limit.
QList<ReportLine> AppDb::report(int year, const QString &from, const QString &to,
                                std::optional<qint64> companyId, std::optional<QString> currency) {
    return guarded(*this, "report", [&] {
        const qint64 hidden = _queue().years.value(year);
        sql::Stmt st(raw(), balancesSql(hidden, "(?4 IS NULL OR a.company_id=?4) AND (?5 IS NULL OR a.currency=?5)") +
                                "ORDER BY a.company_id, a.sort_order, a.id");
        bind(st, 1, year);
        bind(st, 2, from);
        bind(st, 3, to);
        if (hidden)
            bind(st, 9, hidden);
        bindOptional(st, 4, companyId);
        bindOptional(st, 5, currency);
        const auto legSums = _legSums(year, from, to);
        QList<ReportLine> out;
        while (st.step()) {
            ReportLine l;
            l.accountId = st.col(0).toInt64();
            l.companyName = text(st.col(2));
            l.accountName = text(st.col(3));
            l.currency = text(st.col(4));
            l.opening = st.col(6).toReal() + st.col(7).toReal();
            l.income = st.col(8).toReal();
            l.expense = st.col(9).toReal();
            // Accounts with nothing to show are dropped here, before the split. At this point
            // transfer legs are still part of income and expense, so an account with transfers
            // alone is kept; after the split it could look empty.
            if (l.opening == 0 && l.income == 0 && l.expense == 0)
                continue;
            if (const auto legs = legSums.constFind(st.col(0).toInt64()); legs != legSums.cend()) {
                _splitTransfers(l.income, l.expense, l.transfers, *legs);
                l.hasTransfers = true;
            }
            out.append(std::move(l));
        }
        return out;
    });
}

// Adds up the accounts of one currency in active companies and gives twelve months, each with the
// balance at its end.
QList<MonthFlow> AppDb::monthlyFlows(int year, const QString &currency, std::optional<qint64> companyId) {
    return guarded(*this, "monthlyFlows", [&] {
        const qint64 hidden = _queue().years.value(year);
        // Rows 0: the openings of the year, and the net of movements dated before it; rows 1..12:
        // the months by the movements' dates; dates after the year are left out (as in a report
        // of the year). Movements are read from idx_txn_cover, account by account, and summed
        // per day in the index's own order (no sort of the movements) before the days are
        // grouped into months.
        const std::string cut = hidden ? " AND +t.id>?9" : "";
        // Characters 6 and 7 of the date are the month: "2024-03-15" gives "03", cast to 3. Both
        // SELECTs for row 0 give a row even when nothing matches, while a month without movements
        // gives none.
        sql::Stmt st(
            raw(),
            "WITH acc AS (SELECT a.id FROM accounts a JOIN companies c ON c.id=a.company_id "
            "  WHERE c.active=1 AND a.currency=?2 AND (?3 IS NULL OR a.company_id=?3)) "
            "SELECT 0, (SELECT COALESCE(SUM(y.opening_balance),0) FROM account_years y "
            "  WHERE y.year=?1 AND y.account_id IN (SELECT id FROM acc)), 0 "
            "UNION ALL SELECT 0, COALESCE(SUM(t.income),0), COALESCE(SUM(t.expense),0) FROM transactions t "
            "  WHERE t.account_id IN (SELECT id FROM acc) AND t.year=?1 AND t.txn_date<?4" +
                cut +
                " "
                "UNION ALL SELECT CAST(substr(d,6,2) AS INTEGER), SUM(i), SUM(e) FROM ("
                "  SELECT t.txn_date d, SUM(t.income) i, SUM(t.expense) e FROM transactions t "
                "  WHERE t.account_id IN (SELECT id FROM acc) AND t.year=?1 AND t.txn_date>=?4 AND "
                "t.txn_date<=?5" +
                cut + " GROUP BY t.account_id, t.year, t.txn_date) days GROUP BY 1");
        bind(st, 1, year);
        bind(st, 2, currency);
        bindOptional(st, 3, companyId);
        bind(st, 4, QStringLiteral("%1-01-01").arg(year));
        bind(st, 5, QStringLiteral("%1-12-31").arg(year));
        if (hidden)
            bind(st, 9, hidden);
        // All twelve months are laid out first, so a month missing from the result keeps its zeros
        // and the list index is the month minus 1.
        QList<MonthFlow> out;
        for (int m = 1; m <= 12; ++m)
            out << MonthFlow{m, 0, 0, 0};
        double opening = 0;
        while (st.step()) {
            const int m = st.col(0).toInt();
            const double income = real(st.col(1)), expense = real(st.col(2));
            // Row 0 comes twice and is added up: openings of 100, then income 50 and expense 20
            // dated before the year, give 130.
            if (m == 0)
                opening += income - expense; // openings come as income, the net before as income - expense
            else if (m >= 1 && m <= 12) {
                // Plain assignment is enough, because the outer GROUP BY gives each month one row.
                out[m - 1].income = income;
                out[m - 1].expense = expense;
            }
        }
        // Transfer legs of these accounts by month: their own figure, out of income and expense.
        // (from the transfers' own rows, as the summary reads them)
        sql::Stmt legs(raw(), "SELECT CAST(substr(x.txn_date,6,2) AS INTEGER), 0, SUM(x.amount_out) "
                              "FROM transfers x JOIN accounts a ON a.id=x.from_account_id "
                              "JOIN companies c ON c.id=a.company_id "
                              "WHERE x.year=?1 AND x.txn_date>=?4 AND x.txn_date<=?5 AND c.active=1 AND "
                              "a.currency=?2 AND (?3 IS NULL OR a.company_id=?3) GROUP BY 1 "
                              "UNION ALL SELECT CAST(substr(x.txn_date,6,2) AS INTEGER), SUM(x.amount_in), 0 "
                              "FROM transfers x JOIN accounts a ON a.id=x.to_account_id "
                              "JOIN companies c ON c.id=a.company_id "
                              "WHERE x.year=?1 AND x.txn_date>=?4 AND x.txn_date<=?5 AND c.active=1 AND "
                              "a.currency=?2 AND (?3 IS NULL OR a.company_id=?3) GROUP BY 1");
        bind(legs, 1, year);
        bind(legs, 2, currency);
        bindOptional(legs, 3, companyId);
        bind(legs, 4, QStringLiteral("%1-01-01").arg(year));
        bind(legs, 5, QStringLiteral("%1-12-31").arg(year));
        QHash<qint64, std::pair<double, double>> byMonth;
        while (legs.step()) {
            // A month can come twice, once for the sending and once for the receiving side, so the
            // amounts are added: first holds what came in, second what went out. A transfer
            // between two selected accounts is in both, and cancels out when the two amounts are
            // equal.
            auto &sums = byMonth[legs.col(0).toInt()];
            sums.first += real(legs.col(1));
            sums.second += real(legs.col(2));
        }
        for (auto it = byMonth.cbegin(); it != byMonth.cend(); ++it)
            if (it.key() >= 1 && it.key() <= 12) {
                // The key has been checked to lie in 1..12, as any other would index outside the
                // list.
                MonthFlow &f = out[int(it.key()) - 1];
                _splitTransfers(f.income, f.expense, f.transfers, *it);
            }
        double running = opening;
        for (MonthFlow &f : out) {
            // Transfers were taken out of income and expense and have to be added back for the
            // balance. From 130, income 50, expense 20 and transfers of -10 close the month at
            // 150, and the next month starts from there.
            running += f.income - f.expense + f.transfers;
            f.closing = running;
        }
        return out;
    });
}

// Closings of all matching accounts in one statement. Movements are picked by their year column
// alone, without date limits, so one dated after 31 December but kept in this year counts here,
// though not in monthlyFlows.
QList<AccountClosing> AppDb::yearEndBalances(int year, const QString &currency,
                                             std::optional<qint64> companyId) {
    return guarded(*this, "yearEndBalances", [&] {
        const qint64 hidden = _queue().years.value(year);
        // Summed per account in a derived table grouped by its id alone, as balancesSql.
        sql::Stmt st(raw(), std::string("SELECT a.id, c.name, a.name, COALESCE(y.opening_balance,0) + s.net FROM ("
                                        "SELECT a.id AS id, COALESCE(SUM(t.income-t.expense),0) AS net "
                                        "FROM accounts a JOIN companies c ON c.id=a.company_id "
                                        "LEFT JOIN transactions t ON t.account_id=a.id AND t.year=?1") +
                                (hidden ? " AND +t.id>?9" : "") +
                                " WHERE c.active=1 AND a.currency=?2 AND (?3 IS NULL OR a.company_id=?3) "
                                "GROUP BY a.id) s JOIN accounts a ON a.id=s.id JOIN companies c ON c.id=a.company_id "
                                "LEFT JOIN account_years y ON y.account_id=a.id AND y.year=?1 "
                                "ORDER BY a.company_id, a.sort_order, a.id");
        bind(st, 1, year);
        bind(st, 2, currency);
        bindOptional(st, 3, companyId);
        if (hidden)
            bind(st, 9, hidden);
        QList<AccountClosing> out;
        while (st.step())
            out << AccountClosing{st.col(0).toInt64(), text(st.col(1)), text(st.col(2)), st.col(3).toReal()};
        return out;
    });
}

void AppDb::backupTo(const QString &target, const std::function<void(int, int)> &progress) {
    // Renaming a copy over the live book (or its journal, the lock file, a receipt) would leave the
    // program writing to a file that is no longer there.
    if (fileops::isProtected(target) && !fileops::isInside(target, safetyDir()))
        throw DbError("backup: " + target.toStdString() + ": " + fileops::kProtectedReason);
    const QFileInfo info(target);
    // Placed in the target's own folder, so the last step can be a rename within one volume. Qt
    // replaces the XXXXXX with letters that make the name unique.
    QTemporaryFile tmp(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    if (!tmp.open())
        throw DbError("backup: " + target.toStdString() + ": " + tmp.errorString().toStdString());
    const QString tmpPath = tmp.fileName();
    // Opening created the file and reserved its name; it is closed so that the copy can be written
    // through its path. The object still removes the file if an exception leaves this method.
    tmp.close();
    // Never returns: it removes the partial copy and throws, so the code after each call runs only
    // when that step succeeded.
    auto fail = [&](const std::string &reason) {
        QFile::remove(tmpPath);
        throw DbError("backup: " + target.toStdString() + ": " + reason);
    };
    try {
        if (onServer())
            _snapshotTo(tmpPath, progress);
        else
            raw().copyTo(tmpPath, progress, backupLockWaitMs);
        // Done before the check, so that the check covers the copy in the state in which it will
        // be kept.
        sql::openSqlite(tmpPath, sql::OpenMode::ReadWrite)->prepareFor(sql::Conn::Role::Single);
        const QStringList problems = sql::openSqlite(tmpPath, sql::OpenMode::ReadOnly)->integrityProblems(3);
        if (!problems.isEmpty())
            fail("the copy failed its integrity check: " + problems.join(QStringLiteral("; ")).toStdString());
    } catch (const sql::Error &e) {
        fail(e.what());
    }
    // The target is touched only once the copy has passed its check, so a failed backup leaves the
    // earlier file there in place. An empty text means success.
    const QString failed = fileops::replaceWith(tmpPath, target);
    if (!failed.isEmpty())
        fail(failed.toStdString());
    // The copy now lives under the target's name, so the temporary object has nothing left to
    // remove.
    tmp.setAutoRemove(false);
}
