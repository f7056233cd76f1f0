// Figures in kip: an amount of another currency times the kip per unit of its day's rate.
//
// The rule, held by the store, the pages and the workbooks alike: a kip figure is the exact
// product of amount and rate (or the exact sum of such products), rounded once, half away from
// zero, to cents. Amounts carry at most two decimals and rates at most six, so an amount in cents
// times a rate in millionths is an integer: products and their sums are kept as integers and
// never rounded on the way. A total of several shown kip figures is the sum of those rounded
// figures; where that is shown, the layout says so.
#pragma once

#include "models.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace kip {

// Decimals a rate may carry (21,450.123456 kip per dollar at most to the millionth).
constexpr int kRateDecimals = 6;

// Whether a typed or stored rate is one the program can hold: finite, above zero, below 10^9 kip
// per unit and with at most six decimals.
bool isRate(double rate);

// Amount × rate, summed exactly.
class Sum {
public:
    void add(double amount, double rate);
    // amount in cents, rate in millionths (kip::millionths): for sums of many amounts at one rate.
    void addUnits(qint64 cents, qint64 millionths) { _units += __int128(cents) * millionths; }
    void subtract(double amount, double rate);
    void add(const Sum &other) { _units += other._units; }
    void subtract(const Sum &other) { _units -= other._units; }
    // The sum in kip, rounded to cents, half away from zero.
    double rounded() const;

private:
    __int128 _units = 0; // kip × 10^8
};

// One amount in kip: amount × rate rounded once.
double of(double amount, double rate);
// An amount in cents and a rate in millionths, as Sum counts them.
qint64 cents(double amount);
qint64 millionths(double rate);

// An account's (or a currency's) line of a range in kip: the opening at the rate of the range's
// first day, the closing at its last day's, income, expense and transfers at each movement's own
// day's rate, and the exchange difference that makes opening + income - expense + transfers +
// difference = closing hold in shown figures. Known only when every rate it needs exists (a
// balance of 0 needs none).
struct Line {
    bool known = false;
    double opening = 0, income = 0, expense = 0, transfers = 0, difference = 0, closing = 0;
};
// flow: the movements' kip figures (none: no movement in the range); rates of the first and last
// day. Kip itself is its own figures, with no difference.
Line line(const QString &currency, const ReportLine &figures, const KipFlow *flow,
          const std::optional<ExchangeRate> &firstDay, const std::optional<ExchangeRate> &lastDay);
// A line of a report in kip: an account's, a currency's total or the grand total.
struct Row {
    enum Kind { Account, CurrencyTotal, GrandTotal };
    Kind kind = Account;
    QString companyName;
    QString accountName;
    QString currency; // the grand total's is LAK
    Line line;
    std::optional<ExchangeRate> first, last; // the rates of the range's first and last day
    KipFlow flow;                             // the rates of its movements
};
// The report's lines in kip: every account's in the lines' order (row i is lines[i]), then each
// currency's total (in the order the currencies first occur), then the grand total. flows: kipFlows of the same
// report; firstDay/lastDay: ratesOn the range's first and last day.
QList<Row> reportRows(const QList<ReportLine> &lines, const QHash<qint64, KipFlow> &flows,
                      const QHash<QString, ExchangeRate> &firstDay, const QHash<QString, ExchangeRate> &lastDay);

// A total of lines is the sum of their shown figures (so the identity holds for it too); known
// when every line is. A total starts at Line{true}.
void addTo(Line &total, const Line &line);

} // namespace kip
