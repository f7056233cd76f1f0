// Exchange rates (kip per unit of USD, THB and CNY from a day on) and the figures in kip.
//
// The rate of a day is the latest rate of the currency on or before it; before a currency's first
// rate there is none, and a figure that needs one is not known (never taken 1:1). Income and
// expense in kip take each movement's own day's rate; balances the rate of their day.
#include "db.h"
#include "db_internal.h"
#include "format.h"
#include "kip.h"

#include <QDate>
#include <algorithm>

using namespace dbi;

namespace {
// Keeps the exchange rates and uses them to value movements and balances in kip. Rates are checked
// by requireRate before they are written; they are read for one day by rateOn and ratesOn, or for
// a range by ratesInEffect. kipFlows values each movement with the range's rates, missingRates
// reports the days that have none, and chartsInKip combines flows and closings into a year's
// charts, or gives just the list of gaps. Days are yyyy-MM-dd text and compared as text, which
// gives calendar order only because years have four digits and months and days two.
constexpr const char *kRateColumns = "SELECT r.id, r.rate_date, r.currency, r.kip_per_unit, r.source FROM exchange_rates r ";

// Reads by position, so it fits only statements that begin with kRateColumns.
ExchangeRate readRate(sql::Stmt &st) {
    ExchangeRate r;
    r.id = st.col(0).toInt64();
    r.rateDate = text(st.col(1));
    r.currency = text(st.col(2));
    r.kipPerUnit = real(st.col(3));
    r.source = text(st.col(4));
    return r;
}

void requireRate(const ExchangeRate &r) {
    // The fixed pattern refuses days that do not exist, such as 2024-02-30. A stored day in any
    // other form would break the text comparisons that pick a day's rate.
    const QDate d = QDate::fromString(r.rateDate, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid() || !AppDb::isBookableYear(d.year()))
        throw DbError("saveRate: date \"" + r.rateDate.toStdString() + "\" is not a yyyy-MM-dd date");
    if (currencyIndex(r.currency) <= 0) // LAK is 1 kip, always
        throw DbError("saveRate: \"" + r.currency.toStdString() + "\" is not a currency that takes a rate");
    if (!kip::isRate(r.kipPerUnit))
        throw DbError("saveRate: " + std::to_string(r.kipPerUnit) + " is not a rate (above 0, six decimals at most)");
}

// Tells the rates of a set of days apart: the lowest and highest used, and the days' span.
void noteRate(KipFlow &f, const QString &day, double rate) {
    // 0 stands for "no rate yet", which works because a valid rate is above 0; a plain qMin would
    // stay at 0 forever. After 21000 and 20500 the lowest is 20500 and the highest 21000.
    f.lowestRate = f.lowestRate == 0 ? rate : qMin(f.lowestRate, rate);
    f.highestRate = qMax(f.highestRate, rate);
    // The first day needs the empty test because empty text sorts before any day; for the last day
    // that same order makes the first day noted win by itself.
    if (f.firstDay.isEmpty() || day < f.firstDay)
        f.firstDay = day;
    if (day > f.lastDay)
        f.lastDay = day;
}
} // namespace

QList<ExchangeRate> AppDb::rates(const QString &currency) {
    return guarded(*this, "rates", [&] {
        sql::Stmt st(raw(), std::string(kRateColumns) + "WHERE (?1 IS NULL OR r.currency=?1) "
                                                        "ORDER BY r.rate_date DESC, r.currency");
        // An empty code is bound as NULL, which switches the filter off and lists the rates of
        // every currency.
        bindOptional(st, 1, currency.isEmpty() ? std::nullopt : std::optional<QString>(currency));
        QList<ExchangeRate> out;
        while (st.step())
            out << readRate(st);
        // Newest first, the currencies in their fixed order within a day.
        std::sort(out.begin(), out.end(), [](const ExchangeRate &a, const ExchangeRate &b) {
            return a.rateDate != b.rateDate ? a.rateDate > b.rateDate
                                            : currencyIndex(a.currency) < currencyIndex(b.currency);
        });
        return out;
    });
}

// An id of 0 adds a rate, any other id changes that row; the id is returned in both cases.
qint64 AppDb::saveRate(const ExchangeRate &rate) {
    _beforeWrite();
    requireRate(rate);
    return guarded(*this, "saveRate", [&]() -> qint64 {
        // The write transaction is opened before the duplicate check, so no other connection can
        // add a rate for that day between the check and the write.
        sql::Txn tx(raw(), sql::Txn::Write);
        // One rate per currency and day: another row there is refused, not overwritten.
        sql::Stmt same(raw(), "SELECT id FROM exchange_rates WHERE currency=? AND rate_date=? AND id<>?");
        bind(same, 1, rate.currency);
        bind(same, 2, rate.rateDate);
        // Leaves the rate's own row out of the check, so that changing only the value of rate 5 is
        // not refused because of rate 5 itself.
        bind(same, 3, rate.id);
        if (same.step())
            throw DbError("saveRate: " + rate.currency.toStdString() + " has a rate on " + rate.rateDate.toStdString());
        qint64 id = rate.id;
        if (id == 0) {
            sql::Stmt st(raw(), "INSERT INTO exchange_rates(rate_date, currency, kip_per_unit, source) "
                                "VALUES(?, ?, ?, ?) RETURNING id");
            bind(st, 1, rate.rateDate);
            bind(st, 2, rate.currency);
            bind(st, 3, rate.kipPerUnit);
            bind(st, 4, rate.source);
            // RETURNING hands the new id back as a result row, so the statement is stepped and
            // read rather than just executed.
            st.step();
            id = st.col(0).toInt64();
        } else {
            sql::Stmt st(raw(), "UPDATE exchange_rates SET rate_date=?, currency=?, kip_per_unit=?, source=?, "
                                "row_version=row_version+1 WHERE id=?");
            bind(st, 1, rate.rateDate);
            bind(st, 2, rate.currency);
            bind(st, 3, rate.kipPerUnit);
            bind(st, 4, rate.source);
            bind(st, 5, rate.id);
            // No row changed means the rate was deleted in the meantime; the exception leaves the
            // transaction uncommitted.
            if (st.exec() == 0)
                throw DbError("saveRate: rate " + std::to_string(rate.id) + " does not exist");
        }
        tx.commit();
        return id;
    });
}

// An id that has no row deletes nothing and raises no error. One statement is atomic in SQLite, so
// no explicit transaction is opened.
void AppDb::deleteRate(qint64 id) {
    _beforeWrite();
    guarded(*this, "deleteRate", [&] {
        sql::Stmt st(raw(), "DELETE FROM exchange_rates WHERE id=?");
        bind(st, 1, id);
        st.exec();
    });
}

void AppDb::importRates(const QList<ExchangeRate> &list) {
    _beforeWrite();
    // The whole list is checked before the first write, so one bad rate at its end keeps all the
    // others out as well.
    for (const ExchangeRate &r : list)
        requireRate(r);
    guarded(*this, "importRates", [&] {
        sql::Txn tx(raw(), sql::Txn::Write);
        // Unlike saveRate, a rate already stored for the currency and day is replaced, and the ids
        // in the list are not used. If the list names a day twice, the later entry wins.
        sql::Stmt st(raw(), "INSERT INTO exchange_rates(rate_date, currency, kip_per_unit, source) VALUES(?, ?, ?, ?) "
                            "ON CONFLICT(currency, rate_date) DO UPDATE SET kip_per_unit=excluded.kip_per_unit, "
                            "source=excluded.source, row_version=exchange_rates.row_version+1");
        for (const ExchangeRate &r : list) {
            st.reset();
            bind(st, 1, r.rateDate);
            bind(st, 2, r.currency);
            bind(st, 3, r.kipPerUnit);
            bind(st, 4, r.source);
            st.exec();
        }
        tx.commit();
    });
}

// The result may carry an earlier day than the one asked for: with rates on 2024-03-01 and
// 2024-03-10, 2024-03-09 gives the rate of 2024-03-01. Before the first rate the result is
// nullopt.
std::optional<ExchangeRate> AppDb::rateOn(const QString &currency, const QString &day) {
    return guarded(*this, "rateOn", [&]() -> std::optional<ExchangeRate> {
        // LAK has no stored row; its rate of 1 is made up here with id 0, and ratesInEffect relies
        // on that id to drop it.
        if (currency == QLatin1String("LAK"))
            return ExchangeRate{0, day, currency, 1.0, QString()};
        sql::Stmt st(raw(), std::string(kRateColumns) +
                                "WHERE r.currency=?1 AND r.rate_date<=?2 ORDER BY r.rate_date DESC LIMIT 1");
        bind(st, 1, currency);
        bind(st, 2, day);
        if (!st.step())
            return std::nullopt;
        return readRate(st);
    });
}

// A currency without a rate on or before the day is absent from the result, so callers test for
// the key. LAK is present through rateOn.
QHash<QString, ExchangeRate> AppDb::ratesOn(const QString &day) {
    return guarded(*this, "ratesOn", [&] {
        QHash<QString, ExchangeRate> out;
        for (const Currency &c : currencies())
            if (const std::optional<ExchangeRate> r = rateOn(c.code, day))
                out.insert(c.code, *r);
        return out;
    });
}

// For 2024-03-05 to 2024-03-31 and rates on 02-20, 03-10 and 04-01, the result holds 02-20, which
// still applies on the first day, and 03-10.
QList<ExchangeRate> AppDb::ratesInEffect(const QString &from, const QString &to) {
    return guarded(*this, "ratesInEffect", [&] {
        // The rate each currency has on the first day, and every later one up to the last.
        QList<ExchangeRate> out = ratesOn(from).values();
        // Drops the made-up LAK entry, the one with id 0, so that only stored rates are left.
        out.erase(std::remove_if(out.begin(), out.end(), [](const ExchangeRate &r) { return r.id == 0; }), out.end());
        // The lower bound is exclusive because a rate dated exactly on the first day has already
        // come from ratesOn; with >= it would be listed twice.
        sql::Stmt st(raw(), std::string(kRateColumns) + "WHERE r.rate_date>?1 AND r.rate_date<=?2");
        bind(st, 1, from);
        bind(st, 2, to);
        while (st.step())
            out << readRate(st);
        std::sort(out.begin(), out.end(), [](const ExchangeRate &a, const ExchangeRate &b) {
            const int ca = currencyIndex(a.currency), cb = currencyIndex(b.currency);
            // The days must ascend within a currency: kipFlows fills its lists in this order and
            // searches them by halving.
            return ca != cb ? ca < cb : a.rateDate < b.rateDate;
        });
        return out;
    });
}

// Gives one entry per account that is not in LAK and has movements in the range. Income and
// expense leave transfers out; transfers holds what came in less what went out. When
// daysWithoutRate is above 0, the figures lack those days and must not be taken as complete.
QHash<qint64, KipFlow> AppDb::kipFlows(int year, const QString &from, const QString &to,
                                       std::optional<qint64> companyId, std::optional<QString> currency) {
    return guarded(*this, "kipFlows", [&] {
        // 0 when the year has no entry. Otherwise only movements with a higher id are read; the
        // unary plus in "+t.id" keeps SQLite from choosing the id index for that test, so the
        // account and date order can still be used.
        const qint64 hidden = _queue().years.value(year);
        // The rates the range uses, read once: per currency the one in effect on its first day and
        // every later one, in date order. A day's rate is then found among them.
        QHash<QString, QList<std::pair<QString, double>>> inEffect;
        for (const ExchangeRate &r : ratesInEffect(from, to))
            inEffect[r.currency] << std::pair(r.rateDate, r.kipPerUnit);
        // Valid only for days from the first to the last of the range, since other rates were not
        // read.
        auto rateFor = [&](const QString &cur, const QString &day) -> std::optional<double> {
            const auto list = inEffect.constFind(cur);
            if (list == inEffect.cend())
                return std::nullopt;
            // Finds the first rate dated after the day; the one before it applies. With 21000 from
            // 02-20 and 21500 from 03-10, the day 03-09 stops at 03-10 and steps back to 21000,
            // while 03-10 itself runs to the end and steps back to 21500. Stopping at the
            // beginning means the day is earlier than any rate.
            auto after = std::upper_bound(list->cbegin(), list->cend(), day,
                                          [](const QString &d, const std::pair<QString, double> &r) { return d < r.first; });
            if (after == list->cbegin())
                return std::nullopt;
            return std::prev(after)->second;
        };
        // The accounts' movements in the order of idx_txn_cover (account, date), read straight
        // through: each account-day takes its rate once, and every movement's product is added
        // exactly. Kip accounts are not read at all: the accounts are picked first, then their range.
        QHash<qint64, QString> currencyOf;
        {
            sql::Stmt acc(raw(), "SELECT id, currency FROM accounts WHERE currency<>'LAK' AND (?1 IS NULL OR "
                                 "company_id=?1) AND (?2 IS NULL OR currency=?2)");
            // The same filters as in the movement statement below, so each account read there
            // finds its currency in this map.
            bindOptional(acc, 1, companyId);
            bindOptional(acc, 2, currency);
            while (acc.step())
                currencyOf.insert(acc.col(0).toInt64(), text(acc.col(1)));
        }
        sql::Stmt days(raw(), "SELECT t.account_id, t.txn_date, t.income, t.expense FROM transactions t "
                              "WHERE t.account_id IN (SELECT id FROM accounts WHERE currency<>'LAK' AND "
                              "(?4 IS NULL OR company_id=?4) AND (?5 IS NULL OR currency=?5)) AND t.year=?1 "
                              "AND t.txn_date>=?2 AND t.txn_date<=?3" +
                                  std::string(hidden ? " AND +t.id>?9" : "") + " ORDER BY t.account_id, t.txn_date");
        bind(days, 1, year);
        bind(days, 2, from);
        bind(days, 3, to);
        bindOptional(days, 4, companyId);
        bindOptional(days, 5, currency);
        // The parameter exists only when the condition was added to the text; SQLite refuses to
        // bind a number the statement does not have.
        if (hidden)
            bind(days, 9, hidden);
        struct Sums {
            kip::Sum income, expense, legsIn, legsOut;
        };
        QHash<qint64, KipFlow> out;
        QHash<qint64, Sums> sums;
        // No account has this id, so the first row opens its account like any later change.
        qint64 account = -1;
        std::string day;
        std::optional<double> rate;
        qint64 perUnit = 0; // the day's rate in millionths
        // Points into the hashes, where an insertion may move the entries. New accounts are
        // inserted only when the account changes, and both pointers are taken anew right then.
        KipFlow *flow = nullptr;
        Sums *sum = nullptr;
        QString accountCurrency;
        while (days.step()) {
            const qint64 a = days.col(0).toInt64();
            // Relies on the statement's order: an account's rows come together and its days in
            // sequence, so a change of either is seen by comparing with the previous row.
            if (a != account) {
                account = a;
                flow = &out[a];
                sum = &sums[a];
                accountCurrency = currencyOf.value(a);
                // Two accounts can have movements on the same date in different currencies;
                // without clearing, the second would go on with the first one's rate.
                day.clear();
            }
            if (const std::string_view d = days.col(1).utf8(); d != day) {
                // Keeps a copy, because the column's text is gone after the next step. Comparing
                // the raw bytes first means the date is converted just once per account and day.
                day.assign(d);
                const QString shown = QString::fromUtf8(day.data(), qsizetype(day.size()));
                rate = rateFor(accountCurrency, shown);
                // Without a rate, perUnit keeps its old value, but the test of rate below stops it
                // from being used. The day then counts once for the account, however many
                // movements it has.
                if (rate) {
                    noteRate(*flow, shown, *rate);
                    perUnit = kip::millionths(*rate);
                }
                else
                    ++flow->daysWithoutRate;
            }
            if (rate) {
                // A movement is income or expense: the other is 0 and adds nothing.
                if (const double income = days.col(2).toReal(); income != 0)
                    sum->income.addUnits(kip::cents(income), perUnit);
                // Amount and rate are multiplied as whole units, so no fraction is lost between
                // movements: 10.50 at 21000 adds 220500 kip.
                if (const double expense = days.col(3).toReal(); expense != 0)
                    sum->expense.addUnits(kip::cents(expense), perUnit);
            }
        }
        // The legs of transfers within the range, from the transfers' own rows (as _legSums).
        sql::Stmt legs(raw(), "SELECT x.from_account_id, x.amount_out, 0, a.currency, x.txn_date "
                                  "FROM transfers x JOIN accounts a ON a.id=x.from_account_id "
                                  "WHERE x.year=?1 AND x.txn_date>=?2 AND x.txn_date<=?3 AND a.currency<>'LAK' "
                                  "AND (?4 IS NULL OR a.company_id=?4) AND (?5 IS NULL OR a.currency=?5) "
                                  "UNION ALL SELECT x.to_account_id, 0, x.amount_in, a.currency, x.txn_date "
                                  "FROM transfers x JOIN accounts a ON a.id=x.to_account_id "
                                  "WHERE x.year=?1 AND x.txn_date>=?2 AND x.txn_date<=?3 AND a.currency<>'LAK' "
                                  "AND (?4 IS NULL OR a.company_id=?4) AND (?5 IS NULL OR a.currency=?5)");
        bind(legs, 1, year);
        bind(legs, 2, from);
        bind(legs, 3, to);
        bindOptional(legs, 4, companyId);
        bindOptional(legs, 5, currency);
        // A transfer between two accounts outside LAK gives two rows, one for each side. UNION ALL
        // matters: a plain UNION would merge two equal transfers made on one day and subtract only
        // one of them.
        while (legs.step()) {
            const std::optional<double> rate = rateFor(text(legs.col(3)), text(legs.col(4)));
            if (!rate)
                continue; // its day is counted without a rate already
            // Each row has an amount on one side and 0 on the other, so adding both is right for
            // either half of the statement.
            Sums &s = sums[legs.col(0).toInt64()];
            s.legsOut.add(real(legs.col(1)), *rate);
            s.legsIn.add(real(legs.col(2)), *rate);
        }
        for (auto it = sums.begin(); it != sums.end(); ++it) {
            KipFlow &f = out[it.key()];
            kip::Sum income = it->income, expense = it->expense, transfers = it->legsIn;
            // Transfer legs are movements too and were added above, so they are taken out again.
            // Income of 500000 with 200000 received by transfer, and expense of 300000 with 50000
            // sent, become 300000 and 250000, with transfers at 150000. Rounding comes last, once
            // per figure, so the subtraction stays exact.
            income.subtract(it->legsIn);
            expense.subtract(it->legsOut);
            transfers.subtract(it->legsOut);
            f.income = income.rounded();
            f.expense = expense.rounded();
            f.transfers = transfers.rounded();
        }
        return out;
    });
}

// Gathers, per currency, the span and number of days that cannot be valued: days with movements
// before the first rate, then the first and last day of the year. Currencies without a gap do not
// appear.
QList<MissingRate> AppDb::missingRates(int year) {
    return guarded(*this, "missingRates", [&] {
        const qint64 hidden = _queue().years.value(year);
        QHash<QString, MissingRate> byCurrency;
        // Widens the currency's span and adds to its count. It cannot tell whether a day was
        // counted before, so the caller passes 0 days for one that was.
        auto note = [&](const QString &cur, const QString &first, const QString &last, int days) {
            MissingRate &m = byCurrency[cur];
            m.currency = cur;
            if (m.firstDay.isEmpty() || first < m.firstDay)
                m.firstDay = first;
            if (last > m.lastDay)
                m.lastDay = last;
            m.days += days;
        };
        // Days of the year's movements before their currency's first rate, read per account from
        // the start of the year to that day (no other movement is read).
        sql::Stmt st(raw(), std::string("SELECT MIN(t.txn_date), MAX(t.txn_date), COUNT(DISTINCT t.txn_date) "
                                        "FROM transactions t WHERE t.account_id IN (SELECT id FROM accounts WHERE "
                                        "currency=?2) AND t.year=?1 AND t.txn_date<?3") +
                                (hidden ? " AND +t.id>?9" : ""));
        sql::Stmt firstRate(raw(), "SELECT MIN(rate_date) FROM exchange_rates WHERE currency=?");
        for (const Currency &c : currencies()) {
            if (c.code == QLatin1String("LAK"))
                continue;
            firstRate.reset();
            bind(firstRate, 1, c.code);
            firstRate.step();
            // MIN over no rows is NULL: the currency has no rate at all. The far date then puts
            // the year's movement days before the "first rate", so they count as missing.
            const QString first = firstRate.col(0).isNull() ? QStringLiteral("9999-12-31") : text(firstRate.col(0));
            st.reset();
            bind(st, 1, year);
            bind(st, 2, c.code);
            bind(st, 3, first);
            if (hidden)
                bind(st, 9, hidden);
            // An aggregate returns a row even when nothing matches, with NULL as the earliest day.
            // Days are counted as distinct dates, so movements in three accounts on one day count
            // once.
            if (st.step() && !st.col(0).isNull())
                note(c.code, text(st.col(0)), text(st.col(1)), st.col(2).toInt());
        }
        // The year's first and last day: the balances of the whole year are valued on them.
        sql::Stmt held(raw(), "SELECT DISTINCT a.currency FROM accounts a JOIN companies c ON c.id=a.company_id "
                              "WHERE c.active=1 AND a.currency<>'LAK'");
        // Padded to four digits so that the days compare correctly as text with stored ones.
        const QString ends[] = {QStringLiteral("%1-01-01").arg(year, 4, 10, QLatin1Char('0')),
                                QStringLiteral("%1-12-31").arg(year, 4, 10, QLatin1Char('0'))};
        // Only currencies held by accounts of active companies are tested on these days; the
        // movements above are counted whatever the company's state.
        QStringList currenciesHeld;
        while (held.step())
            currenciesHeld << text(held.col(0));
        for (const QString &day : ends) {
            const QHash<QString, ExchangeRate> on = ratesOn(day);
            for (const QString &cur : currenciesHeld)
                if (!on.contains(cur)) {
                    // Without a rate on the first (last) day, a movement on it is the first (last) counted.
                    const MissingRate before = byCurrency.value(cur);
                    // If a currency's first rate is on 2024-03-05 and it has movements on 01-01
                    // and 02-10, two days are noted already, so 01-01 adds nothing. With a
                    // movement on 02-10 alone, 01-01 adds a second day and moves the start of the
                    // span back.
                    const bool counted = day == (day == ends[0] ? before.firstDay : before.lastDay);
                    note(cur, day, day, counted ? 0 : 1);
                }
        }
        QList<MissingRate> out = byCurrency.values();
        std::sort(out.begin(), out.end(), [](const MissingRate &a, const MissingRate &b) {
            return currencyIndex(a.currency) < currencyIndex(b.currency);
        });
        return out;
    });
}

// All or nothing: if one needed rate is missing, months and accounts come back empty and missing
// names each currency with a day, since a chart with a part left out would look complete.
AppDb::KipCharts AppDb::chartsInKip(int year, std::optional<qint64> companyId) {
    KipCharts out;
    QList<MonthFlow> months;
    for (int m = 1; m <= 12; ++m)
        months << MonthFlow{m, 0, 0, 0, 0};
    QHash<QString, QString> missing; // currency → first day without a rate
    // Keeps the earliest day reported for each currency.
    auto lacks = [&](const QString &code, const QString &day) {
        if (!missing.contains(code) || day < missing.value(code))
            missing.insert(code, day);
    };
    QList<kip::Sum> income(12), expense(12), transfers(12), closing(12);
    for (const Currency &c : currencies()) {
        // Read once for the year; the code below takes the entry at m - 1 as month m, so the list
        // must hold the twelve months in order.
        const QList<MonthFlow> flows = monthlyFlows(year, c.code, companyId);
        const bool lak = c.code == QLatin1String("LAK");
        for (int m = 1; m <= 12; ++m) {
            const QDate first(year, m, 1);
            // The month's last day is one day before the first of the next month, which handles
            // its length: for February 2024 it gives 2024-02-29.
            const QString from = first.toString(Qt::ISODate), to = first.addMonths(1).addDays(-1).toString(Qt::ISODate);
            const MonthFlow &f = flows[m - 1];
            // LAK amounts are kip already and go in at rate 1, without looking for one.
            if (lak) {
                income[m - 1].add(f.income, 1);
                expense[m - 1].add(f.expense, 1);
                transfers[m - 1].add(f.transfers, 1);
                closing[m - 1].add(f.closing, 1);
                continue;
            }
            // A balance that rounds to zero needs no rate, so a currency no longer held is not
            // reported as missing. The closing takes the rate of the month's last day, unlike the
            // flows below.
            if (roundCents(f.closing) != 0) {
                if (const std::optional<ExchangeRate> r = rateOn(c.code, to))
                    closing[m - 1].add(f.closing, r->kipPerUnit);
                else
                    lacks(c.code, to);
            }
            if (f.income == 0 && f.expense == 0 && f.transfers == 0)
                continue;
            // The month's movements at their days' rates, with the figures' own split of legs.
            for (const KipFlow &k : kipFlows(year, from, to, companyId, c.code)) {
                // The flow tells how many days lack a rate, not which, so the month's first day is
                // reported: a gap on 2024-03-07 appears as 2024-03-01.
                if (k.daysWithoutRate > 0)
                    lacks(c.code, from);
                // These figures are in kip already, hence rate 1. Accounts and currencies add up
                // in the same twelve sums.
                income[m - 1].add(k.income, 1);
                expense[m - 1].add(k.expense, 1);
                transfers[m - 1].add(k.transfers, 1);
            }
        }
        for (const AccountClosing &a : yearEndBalances(year, c.code, companyId)) {
            AccountClosing k = a;
            k.accountName = QStringLiteral("%1 (%2)").arg(a.accountName, c.code);
            // LAK keeps its balance, and a balance that rounds to zero becomes a plain 0 without
            // asking for a rate; the account is still listed.
            if (lak || roundCents(a.closing) == 0)
                k.closing = lak ? a.closing : 0;
            else if (const std::optional<ExchangeRate> r = rateOn(c.code, QStringLiteral("%1-12-31").arg(year)))
                k.closing = kip::of(a.closing, r->kipPerUnit);
            else {
                lacks(c.code, QStringLiteral("%1-12-31").arg(year));
                continue;
            }
            out.accounts << k;
        }
    }
    for (auto it = missing.cbegin(); it != missing.cend(); ++it)
        out.missing << QStringLiteral("%1 (%2)").arg(it.key(), it.value());
    if (!out.missing.isEmpty()) {
        // Accounts that had a rate were added before the gap was known, so they are removed again.
        // The months have not been handed over yet and stay empty.
        out.accounts.clear();
        return out;
    }
    // Rounded only now, after each currency has been added, so a month has one rounding per figure
    // instead of one for each part.
    for (int m = 0; m < 12; ++m) {
        months[m].income = income[m].rounded();
        months[m].expense = expense[m].rounded();
        months[m].transfers = transfers[m].rounded();
        months[m].closing = closing[m].rounded();
    }
    out.months = months;
    return out;
}
