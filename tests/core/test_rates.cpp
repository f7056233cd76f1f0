// Exchange rates and figures in kip: a day's rate, the exact arithmetic, and every kip figure of a
// report against an independent sum over the movements, with rates that change daily.
#include "fixtures.h"
#include "kip.h"
#include "rate_import.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <random>

namespace {
// Builds a rate that is not stored yet: the id is 0, so saveRate adds a row. A test that wants to
// change a stored row sets the id afterwards, as savingRates does.
ExchangeRate rate(const QString &currency, const QString &day, double kipPerUnit) {
    return ExchangeRate{0, day, currency, kipPerUnit, QStringLiteral("ທະນາຄານແຫ່ງ ສປປ ລາວ")};
}

// Reuses the company's first account in that currency and adds a cash account just when there is
// none, so accounts the small book already has are not doubled.
qint64 accountIn(AppDb &db, qint64 company, const QString &currency) {
    for (const Account &a : db.accountsOf(company))
        if (a.currency == currency)
            return a.id;
    return db.addAccount(company, currency, QStringLiteral("cash"), currency);
}

// The oracle's arithmetic: amounts in cents times rates in millionths, summed as integers, the sum
// rounded half away from zero to cents once.
struct ExactKip {
    // Counts hundred-millionths of a kip (a cent times a millionth). 64 bits are too few:
    // 12345678.91 at 21450.123456 is already about 2.6e19 units, past the 9.2e18 a qint64 holds.
    __int128 units = 0;
    void add(double amount, double rate, int sign = 1) {
        // Amount and rate are each turned into integers before the product, so no binary fraction
        // enters the sum: 0.35 at 0.5 is 35 × 500000 = 17500000 units.
        units += __int128(sign) * std::llround(amount * 100) * std::llround(rate * 1e6);
    }
    qint64 cents() const {
        // The magnitude is rounded and the sign put back, since integer division cuts toward zero.
        // Adding half of 1000000 first makes 17500000 units 18 cents, and -17500000 units -18
        // cents.
        const __int128 m = units < 0 ? -units : units;
        const qint64 c = qint64((m + 500000) / 1000000);
        return units < 0 ? -c : c;
    }
};

// Brings doubles to whole cents, so that report figures can be added and compared as integers,
// without a tolerance.
qint64 cents(double x) {
    return std::llround(x * 100);
}
} // namespace

// The tests that need a database each open their own TempStore, so they share no rows and may run
// in any order. Qt Test runs a slot once for each row of the slot with the same name plus _data.
class TestRates : public QObject {
    Q_OBJECT
private slots:
    void kipArithmetic_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("kip");
        QTest::newRow("a half cent, up (a product of doubles gives 0.17)") << 0.35 << 0.5 << 0.18;
        QTest::newRow("a half cent below zero, away from zero") << -0.35 << 0.5 << -0.18;
        // One cent at 0.4 is 400000 units, below the half cent of 500000, so it goes to zero.
        QTest::newRow("under half a cent") << 0.01 << 0.4 << 0.0;
        QTest::newRow("whole kip") << 100.0 << 21450.0 << 2145000.0;
        QTest::newRow("six decimals") << 7.77 << 4.123457 << 32.04;
        // 99999999 cents times one millionth is 99999999 units, one short of 100 cents, and rounds
        // up to exactly 1 kip.
        QTest::newRow("a millionth") << 999999.99 << 0.000001 << 1.0;
        QTest::newRow("large") << 12345678.91 << 21450.123456 << 264816336767.64;
    }
    void kipArithmetic() {
        QFETCH(double, amount);
        QFETCH(double, rate);
        QFETCH(double, kip);
        QCOMPARE(kip::of(amount, rate), kip);
        // A sum is rounded once: 0.005 three times is 0.015, which is 0.02 (not 3 × 0.01).
        kip::Sum s;
        // Each term is 500000 units, half a cent. The three make 1500000, which rounds to 2 cents;
        // rounding term by term would give 3.
        for (int i = 0; i < 3; ++i)
            s.add(0.01, 0.5);
        QCOMPARE(s.rounded(), 0.02);
    }

    void whatARateIs_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("ok");
        QTest::newRow("kip per dollar") << 21450.0 << true;
        QTest::newRow("kip per baht, decimals") << 612.75 << true;
        QTest::newRow("six decimals") << 0.046612 << true;
        // The finest step is a millionth, which is what keeps the integer arithmetic exact; a
        // seventh decimal is refused, not rounded away.
        QTest::newRow("seven decimals") << 1.0000001 << false;
        QTest::newRow("zero") << 0.0 << false;
        QTest::newRow("below zero") << -21450.0 << false;
        QTest::newRow("not a number") << std::nan("") << false;
        QTest::newRow("a billion") << 1e9 << false;
    }
    void whatARateIs() {
        QFETCH(double, value);
        QFETCH(bool, ok);
        QCOMPARE(kip::isRate(value), ok);
        // saveRate must draw the same line as kip::isRate: what the one accepts the other stores,
        // and the rest throws. The store is new for each row, so the fixed currency and day never
        // clash with an earlier rate.
        TempStore s;
        if (ok)
            QVERIFY(s.db.saveRate(rate(QStringLiteral("USD"), QStringLiteral("2024-01-01"), value)) > 0);
        else
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.saveRate(rate(QStringLiteral("USD"), QStringLiteral("2024-01-01"), value)));
    }

    // The rate of a day is the currency's latest on or before it, for each currency; another
    // currency's rate never stands in.
    void rateOfADay_data() {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("day");
        // Given before scaling: rateOfADay multiplies it by the currency's own factor, so one set
        // of rows serves three currencies.
        QTest::addColumn<double>("expected"); // 0: none
        for (const QString &c : {QStringLiteral("USD"), QStringLiteral("THB"), QStringLiteral("CNY")}) {
            const QByteArray p = c.toLatin1() + ": ";
            QTest::newRow(p + "a rate on the day") << c << "2024-03-10" << 10.0;
            QTest::newRow(p + "the day after, the same rate") << c << "2024-03-11" << 10.0;
            QTest::newRow(p + "the day before the next rate") << c << "2024-03-19" << 10.0;
            QTest::newRow(p + "the next rate's day") << c << "2024-03-20" << 20.0;
            QTest::newRow(p + "long after") << c << "2025-12-31" << 20.0;
            QTest::newRow(p + "none before") << c << "2024-03-09" << 0.0;
        }
        // rateOfADay looks for this tag by its text to choose the CNY rates, so the two strings
        // must change together. By this day USD and THB do have rates, so a lookup that ignored
        // the currency would find one.
        QTest::newRow("a later rate only") << "CNY" << "2024-05-31" << 0.0;
        // No rate is stored for kip, and none is needed: it is worth 1 on any day, even long
        // before the first stored rate.
        QTest::newRow("kip is 1") << "LAK" << "1999-01-01" << 1.0;
    }
    void rateOfADay() {
        QFETCH(QString, currency);
        QFETCH(QString, day);
        QFETCH(double, expected);
        // The factors keep all stored values apart: 10000 and 20000 for USD, 300 and 600 for THB,
        // 30 and 60 for CNY. A rate taken from the wrong currency or day therefore shows as a
        // wrong number.
        TempStore s;
        // Each currency its own values; CNY has only a rate from June in its own row below.
        const double scale = currency == "USD" ? 1000 : currency == "THB" ? 30 : 3;
        for (const QString &c : {QStringLiteral("USD"), QStringLiteral("THB")}) {
            const double k = c == "USD" ? 1000 : 30;
            s.db.saveRate(rate(c, QStringLiteral("2024-03-10"), 10 * k));
            s.db.saveRate(rate(c, QStringLiteral("2024-03-20"), 20 * k));
        }
        if (QByteArray(QTest::currentDataTag()) == "a later rate only")
            s.db.saveRate(rate(QStringLiteral("CNY"), QStringLiteral("2024-06-01"), 7));
        else {
            s.db.saveRate(rate(QStringLiteral("CNY"), QStringLiteral("2024-03-10"), 10 * 3));
            s.db.saveRate(rate(QStringLiteral("CNY"), QStringLiteral("2024-03-20"), 20 * 3));
        }
        const std::optional<ExchangeRate> r = s.db.rateOn(currency, day);
        // Kip would fall into the last branch of scale and be expected as 3, so its value is taken
        // as it stands.
        const double want = currency == "LAK" ? expected : expected * scale;
        QCOMPARE(r ? r->kipPerUnit : 0.0, want);
        // ratesOn must agree with rateOn: it holds a currency, kip included, just when a rate
        // applies on that day.
        QCOMPARE(s.db.ratesOn(day).contains(currency), expected != 0);
        if (r && currency != "LAK")
            QVERIFY(r->rateDate <= day && r->currency == currency);
    }

    // One rate per currency and day; what is refused leaves the table as it was.
    void savingRates() {
        TempStore s;
        const qint64 usd = s.db.saveRate(rate(QStringLiteral("USD"), QStringLiteral("2024-01-02"), 21450));
        QVERIFY(s.db.saveRate(rate(QStringLiteral("THB"), QStringLiteral("2024-01-02"), 612.5)) > 0);
        // Besides the doubled day and the currencies without a rate, a day that is not in the
        // calendar and a day not written as ISO are refused. Lookups compare days as text, which
        // follows the calendar only in the ISO form.
        const ExchangeRate refused[] = {
            rate(QStringLiteral("USD"), QStringLiteral("2024-01-02"), 21500), // the day has a USD rate
            rate(QStringLiteral("LAK"), QStringLiteral("2024-01-03"), 1),     // kip takes none
            rate(QStringLiteral("EUR"), QStringLiteral("2024-01-03"), 23000),
            rate(QStringLiteral("USD"), QStringLiteral("2024-02-30"), 21500),
            rate(QStringLiteral("USD"), QStringLiteral("02/01/2024"), 21500),
        };
        for (const ExchangeRate &r : refused)
            QVERIFY_THROWS_EXCEPTION(DbError, s.db.saveRate(r));
        QCOMPARE(s.db.rates().size(), 2);
        // Changed in place, moved to another day, then gone.
        ExchangeRate changed = rate(QStringLiteral("USD"), QStringLiteral("2024-01-05"), 21480.5);
        // With the id of a stored row, saveRate changes that row instead of adding one, and
        // returns the same id.
        changed.id = usd;
        QCOMPARE(s.db.saveRate(changed), usd);
        // The row has moved from the 2nd to the 5th, so the 4th no longer finds a rate. Had the
        // change added a second row, the old 21450 would still apply here.
        QCOMPARE(s.db.rateOn(QStringLiteral("USD"), QStringLiteral("2024-01-04")).has_value(), false);
        QCOMPARE(s.db.rateOn(QStringLiteral("USD"), QStringLiteral("2024-01-05"))->kipPerUnit, 21480.5);
        QCOMPARE(s.db.rates(QStringLiteral("USD")).size(), 1);
        s.db.deleteRate(usd);
        QVERIFY(!s.db.rateOn(QStringLiteral("USD"), QStringLiteral("2024-12-31")));
        QCOMPARE(s.db.rates().size(), 1);
    }

    // Rates read from a table: a heading row, dates as typed or as ISO, currencies in any case;
    // a file with any unreadable row stores nothing and says which rows; a good one is compared
    // with the book (new, replacing, unchanged) and stored in one go.
    void importFromATable() {
        TempStore s;
        s.db.saveRate(rate(QStringLiteral("USD"), QStringLiteral("2024-01-02"), 21000));
        s.db.saveRate(rate(QStringLiteral("THB"), QStringLiteral("2024-01-02"), 600));
        QTemporaryDir dir;
        // The heading counts as row 1, so the problems are in rows 3, 4 and 6. Typed dates put the
        // day first: 05/01/2024 is 5 January, the same day as the ISO date in row 5.
        const QString bad = writeFile(dir.path(), "bad.csv",
                                      "ວັນທີ,ສະກຸນເງິນ,ອັດຕາ\n"
                                      "02/01/2024,USD,21500\n"
                                      "2024-01-03,EUR,23000\n"    // not a currency with a rate
                                      "2024-01-04,usd,-5\n"       // not a rate
                                      "2024-01-05,THB,601\n"
                                      "05/01/2024,THB,602\n");    // the same day twice
        const RateImport refused = rateimport::read(s.db, bad);
        QCOMPARE(refused.problems.size(), 3);
        QVERIFY(refused.problems[0].startsWith(QStringLiteral("ແຖວ 3:")));
        // The message about the doubled day must name row 5, where THB first has that day, so the
        // user can find both.
        QVERIFY(refused.problems[2].contains(QStringLiteral("ແຖວ 5")));
        QCOMPARE(s.db.rates().size(), 2); // reading stores nothing

        // This table has no heading, an optional fourth column with the source, and a quoted
        // number with a comma between thousands, read as 2950.5.
        const QString good = writeFile(dir.path(), "good.csv",
                                       "02/01/2024,USD,21500,BCEL\n"
                                       "2024-01-02,thb,600\n"
                                       "2024-01-03,CNY,\"2,950.5\"\n");
        const RateImport plan = rateimport::read(s.db, good);
        QVERIFY(plan.problems.isEmpty());
        // CNY is new, USD goes from 21000 to 21500 on a day that has a rate, and THB at 600 is the
        // same as in the book.
        QCOMPARE(std::tuple(plan.added, plan.replacing, plan.unchanged), std::tuple(1, 1, 1));
        s.db.importRates(plan.rates);
        // Two rates before and three after: the USD row was replaced, not doubled, which saveRate
        // with a new rate would have refused.
        QCOMPARE(s.db.rates().size(), 3);
        QCOMPARE(s.db.rateOn(QStringLiteral("USD"), QStringLiteral("2024-01-02"))->kipPerUnit, 21500.0);
        QCOMPARE(s.db.rateOn(QStringLiteral("USD"), QStringLiteral("2024-01-02"))->source, QString("BCEL"));
        QCOMPARE(s.db.rateOn(QStringLiteral("CNY"), QStringLiteral("2024-01-09"))->kipPerUnit, 2950.5);
    }

    // Every kip figure of every report line, for all companies and one, a whole year and a month,
    // against a sum over the movements each at its own day's rate (rates changing daily, none on
    // Sundays), with transfers across currencies and companies; the identity on every line.
    void reportFiguresInKip() {
        // The oracle keeps its own copy of rates and movements in step with what goes into the
        // database, then works out each figure from that copy. Anything added to the database here
        // must be added to the copy too.
        TempStore s;
        AppDb &db = s.db;
        const SmallBook b = makeSmallBook(db);
        const qint64 beta = db.addCompany(QStringLiteral("Beta"), QStringLiteral("BT"));
        QList<qint64> accounts;
        for (qint64 company : {b.company, beta})
            for (const QString &c : {QStringLiteral("LAK"), QStringLiteral("USD"), QStringLiteral("THB"),
                                     QStringLiteral("CNY")})
                accounts << accountIn(db, company, c);
        // A fixed seed gives the same book on each run, so a failure can be repeated. A draw added
        // or moved changes all values after it.
        std::mt19937 rng(7);
        std::map<std::pair<QString, QString>, double> rates; // (currency, day) → rate, the oracle's copy
        // The first rates stored are those of Monday 1 January 2024, the first day any range
        // values, so each lookup below finds a rate.
        for (QDate d(2023, 12, 31); d <= QDate(2024, 12, 31); d = d.addDays(1)) {
            if (d.dayOfWeek() == 7)
                continue;
            const QString day = d.toString(Qt::ISODate);
            const double values[] = {21000 + rng() % 100000 / 100.0, 600 + rng() % 100000 / 1e4, 2900 + rng() % 10000 / 1e3};
            const char *codes[] = {"USD", "THB", "CNY"};
            for (int i = 0; i < 3; ++i) {
                db.saveRate(rate(QString::fromLatin1(codes[i]), day, values[i]));
                rates[{QString::fromLatin1(codes[i]), day}] = values[i];
            }
        }
        auto rateOf = [&](const QString &currency, const QString &day) {
            if (currency == "LAK")
                return 1.0;
            // upper_bound gives the first key after the day, so one step back is the latest rate
            // on or before it: Sunday 31 March takes Saturday's. Keys sort by currency first, so
            // without an earlier rate the step would land in another currency, which the assertion
            // catches.
            auto it = rates.upper_bound({currency, day});
            --it;
            Q_ASSERT(it->first.first == currency);
            return it->second;
        };
        QHash<qint64, QString> currencyOf;
        for (const Account &a : db.allAccounts())
            currencyOf.insert(a.id, a.currency);
        for (qint64 a : accounts)
            db.setOpening(a, 2024, 1000 + rng() % 100000 / 100.0, QString());
        struct Moved {
            qint64 account;
            QString day;
            double income, expense;
            // Marks one side of a transfer; its amount belongs to the transfers figure and must
            // not count as income or expense.
            bool leg;
        };
        QList<Moved> moved = {{b.lakCash, QStringLiteral("2024-01-10"), 500, 0, false},
                              {b.lakCash, QStringLiteral("2024-03-05"), 0, 200, false}}; // the small book's
        for (int i = 0; i < 600; ++i) {
            const qint64 a = accounts[rng() % accounts.size()];
            // 2024 has 366 days, so the offsets 0 to 365 reach from 1 January to 31 December.
            const QString day = QDate(2024, 1, 1).addDays(rng() % 366).toString(Qt::ISODate);
            const double amount = 1 + rng() % 1000000 / 100.0;
            const bool income = rng() % 2;
            db.addTxn(txn(a, 2024, day, income ? amount : 0, income ? 0 : amount));
            moved << Moved{a, day, income ? amount : 0, income ? 0 : amount, false};
        }
        for (int i = 0; i < 60; ++i) {
            const qint64 from = accounts[rng() % accounts.size()];
            qint64 to = accounts[rng() % accounts.size()];
            if (to == from)
                continue;
            const QString day = QDate(2024, 1, 1).addDays(rng() % 366).toString(Qt::ISODate);
            const double out = 1 + rng() % 100000 / 100.0;
            // Within one currency the same amount arrives as left. Across currencies the amount in
            // is drawn by itself, so the two sides differ in kip and the transfers of a report
            // need not cancel out.
            const double in = currencyOf[from] == currencyOf[to] ? out : 1 + rng() % 100000 / 100.0;
            Transfer t;
            t.fromAccountId = from;
            t.toAccountId = to;
            t.txnDate = day;
            t.year = 2024;
            t.amountOut = out;
            t.amountIn = in;
            t.voucherNo = QStringLiteral("T-%1").arg(i);
            db.addTransfer(t);
            // One transfer is two movements on the same day: out of one account and into the
            // other, each valued in its own account's currency.
            moved << Moved{from, day, 0, out, true} << Moved{to, day, in, 0, true};
        }

        const struct {
            QString from, to;
            std::optional<qint64> company;
        } ranges[] = {{"2024-01-01", "2024-12-31", std::nullopt},
                      {"2024-01-01", "2024-12-31", beta},
                      {"2024-03-04", "2024-03-31", std::nullopt}};
        for (const auto &range : ranges) {
            const QHash<qint64, KipFlow> flows = db.kipFlows(2024, range.from, range.to, range.company);
            // The opening is valued at the rate of the range's first day and the closing at that
            // of its last. The month ends on a Sunday, so its closing depends on the rate of the
            // day before.
            const QHash<QString, ExchangeRate> first = db.ratesOn(range.from), last = db.ratesOn(range.to);
            kip::Line total{true};
            int lines = 0;
            for (const ReportLine &l : db.report(2024, range.from, range.to, range.company, std::nullopt)) {
                const auto flow = flows.constFind(l.accountId);
                // An account without an entry in flows is passed as null and must still give a
                // known line.
                const kip::Line k = kip::line(l.currency, l, flow == flows.cend() ? nullptr : &*flow,
                                              first.value(l.currency), last.value(l.currency));
                QVERIFY(k.known);
                // The oracle: every movement of the account before and within the range.
                double before = 0;
                ExactKip income, expense, transfers;
                for (const Moved &m : moved) {
                    if (m.account != l.accountId || m.day > range.to)
                        continue;
                    // Earlier movements only change the opening balance, in the account's own
                    // currency. They are not valued at their own days' rates, because the whole
                    // opening is valued at the rate of the first day.
                    if (m.day < range.from) {
                        before += m.income - m.expense;
                        continue;
                    }
                    const double r = rateOf(l.currency, m.day);
                    if (m.leg)
                        transfers.add(m.income - m.expense, r);
                    else {
                        income.add(m.income, r);
                        expense.add(m.expense, r);
                    }
                }
                const double opening = db.openingOf(l.accountId, 2024).openingBalance + before;
                ExactKip open, close;
                // Opening and closing use different rates, so the line needs a difference to add
                // up. With 100 USD, no movements and a rate going from 21000 to 21500, the opening
                // is 2100000, the closing 2150000 and the difference 50000.
                open.add(opening, rateOf(l.currency, range.from));
                close.add(l.closing(), rateOf(l.currency, range.to));
                const QString where = QStringLiteral("%1 %2 %3..%4").arg(l.accountName, l.currency, range.from, range.to);
                QVERIFY2(cents(l.opening) == cents(opening), qPrintable(where));
                QVERIFY2(cents(k.opening) == open.cents(), qPrintable(where + " opening"));
                QVERIFY2(cents(k.closing) == close.cents(), qPrintable(where + " closing"));
                QVERIFY2(cents(k.income) == income.cents(), qPrintable(where + " income"));
                QVERIFY2(cents(k.expense) == expense.cents(), qPrintable(where + " expense"));
                QVERIFY2(cents(k.transfers) == transfers.cents(), qPrintable(where + " transfers"));
                // Checked in whole cents on the rounded figures, as a reader would add them up;
                // the difference has to take in the rounding as well as the change of rates.
                QVERIFY2(cents(k.opening) + cents(k.income) - cents(k.expense) + cents(k.transfers) +
                                 cents(k.difference) == cents(k.closing),
                         qPrintable(where + " identity"));
                // Kip is worth 1 at both ends, so nothing may be left over.
                if (l.currency == "LAK")
                    QCOMPARE(k.difference, 0.0);
                kip::addTo(total, k);
                ++lines;
            }
            // Keeps an empty or shortened report from passing unnoticed: Beta alone has four
            // accounts, one for each currency.
            QVERIFY(lines >= 4);
            QVERIFY(total.known);
            // The identity must survive adding up the lines, so the total is the sum of rounded
            // figures and is not rounded again from exact ones.
            QCOMPARE(cents(total.opening) + cents(total.income) - cents(total.expense) + cents(total.transfers) +
                         cents(total.difference),
                     cents(total.closing));
        }
    }

    // Days before a currency's first rate: its figures are not known (never taken 1:1), and the
    // checks list the days.
    void missingRates() {
        TempStore s;
        AppDb &db = s.db;
        const SmallBook b = makeSmallBook(db);
        const qint64 usd = b.usdCash;
        // Only USD starts late. THB and CNY have rates from the day before the year, so they must
        // not turn up among the missing ones.
        db.saveRate(rate(QStringLiteral("USD"), QStringLiteral("2024-02-01"), 21000));
        db.saveRate(rate(QStringLiteral("THB"), QStringLiteral("2023-12-31"), 600));
        db.saveRate(rate(QStringLiteral("CNY"), QStringLiteral("2023-12-31"), 3000));
        for (const QString &day : {QStringLiteral("2024-01-10"), QStringLiteral("2024-01-20"), QStringLiteral("2024-01-20"),
                                   QStringLiteral("2024-02-05")})
            db.addTxn(txn(usd, 2024, day, 10, 0));
        const QHash<qint64, KipFlow> flows = db.kipFlows(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
        // Days are counted, not movements: 10 January and the two entries of 20 January make 2.
        QCOMPARE(flows.value(usd).daysWithoutRate, 2);
        ReportLine l;
        for (const ReportLine &r : db.report(2024, QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"), std::nullopt,
                                             QStringLiteral("USD")))
            if (r.accountId == usd)
                l = r;
        const KipFlow flow = flows.value(usd);
        // Two things are missing for the whole year: a rate to value the opening on 1 January, and
        // rates for two days of movements.
        QVERIFY(!kip::line(QStringLiteral("USD"), l, &flow, db.rateOn(QStringLiteral("USD"), QStringLiteral("2024-01-01")),
                           db.rateOn(QStringLiteral("USD"), QStringLiteral("2024-12-31")))
                     .known);
        // From February on every figure is known.
        const QHash<qint64, KipFlow> feb = db.kipFlows(2024, QStringLiteral("2024-02-01"), QStringLiteral("2024-12-31"));
        QCOMPARE(feb.value(usd).daysWithoutRate, 0);
        // Only the 10 USD of 5 February fall in this range, at the rate of 1 February: 10 × 21000.
        QCOMPARE(feb.value(usd).income, 210000.0);

        const QList<MissingRate> missing = db.missingRates(2024);
        QCOMPARE(missing.size(), 1);
        QCOMPARE(missing[0].currency, QString("USD"));
        QCOMPARE(missing[0].firstDay, QString("2024-01-01")); // the year's opening is valued on it
        QCOMPARE(missing[0].lastDay, QString("2024-01-20"));
        QCOMPARE(missing[0].days, 3); // the first day and two days of movements
        int listed = 0;
        for (const BookFinding &f : db.checkBooks(2024))
            if (f.kind == BookFinding::RateMissing) {
                ++listed;
                QCOMPARE(f.currency, QString("USD"));
                QVERIFY(findingText(f).contains("USD"));
            }
        // One finding stands for the currency's whole gap, although three days are missing.
        QCOMPARE(listed, 1);
        // A rate from before the year: nothing missing.
        db.saveRate(rate(QStringLiteral("USD"), QStringLiteral("2023-06-30"), 20000));
        // A rate holds until the next one, so that of June 2023 covers 1 January as well as the
        // movements up to the February rate.
        QVERIFY(db.missingRates(2024).isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included below it.
TAVO_ENGINE_TEST_MAIN(TestRates)
#include "test_rates.moc"
