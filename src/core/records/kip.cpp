/*
 * Amounts and rates become integers here, cents and millionths, whose products add up exactly in a
 * Sum and are rounded only when the result is read. line() builds one account's kip figures that
 * way, addTo() adds up lines already rounded, and reportRows() runs both over a whole report.
 * Nothing is kept between calls.
 */
#include "kip.h"

#include "format.h"

#include <algorithm>
#include <cmath>

namespace kip {

namespace {
constexpr qint64 kPerUnit = 1'000'000; // a rate in millionths of a kip
} // namespace

// Rounding, not truncating, is what recovers the typed cents: 0.29 * 100 is 28.999999999999996 as
// a double and must give 29. The amount must be finite and its cents fit 64 bits, else the result
// of llround is unspecified.
qint64 cents(double amount) {
    return std::llround(amount * 100.0);
}

qint64 millionths(double rate) {
    return std::llround(rate * double(kPerUnit));
}

bool isRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0 || rate >= 1e9)
        return false;
    // No more than six decimals: in millionths it is a whole number (up to the double's own error).
    const double scaled = rate * double(kPerUnit);
    return std::fabs(scaled - std::round(scaled)) <= std::max(1e-6, scaled * 1e-12);
}

void Sum::add(double amount, double rate) {
    // The cast comes before the product, which can outgrow 64 bits: 10,000,000.00 at 21,450 is
    // 10^9 × 2.145×10^10, past the 9.2×10^18 limit.
    _units += __int128(cents(amount)) * millionths(rate);
}

void Sum::subtract(double amount, double rate) {
    _units -= __int128(cents(amount)) * millionths(rate);
}

double Sum::rounded() const {
    // Units are kip × 10^8 (cents × millionths): cents are units / 10^6, half away from zero.
    const __int128 magnitude = _units < 0 ? -_units : _units;
    // Integer division truncates toward zero, so the half is added to the magnitude and the sign
    // put back last. 0.67 at 1.5 is 100,500,000 units; plus 500,000, divided by 10^6, gives 101
    // cents, 1.01.
    const __int128 whole = (magnitude + kPerUnit / 2) / kPerUnit;
    const double c = double(whole) / 100.0;
    // A small negative sum would otherwise come back as -0.0.
    if (whole == 0)
        return 0.0;
    return _units < 0 ? -c : c;
}

double of(double amount, double rate) {
    Sum s;
    s.add(amount, rate);
    return s.rounded();
}

Line line(const QString &currency, const ReportLine &figures, const KipFlow *flow,
          const std::optional<ExchangeRate> &firstDay, const std::optional<ExchangeRate> &lastDay) {
    Line l;
    if (currency == QLatin1String("LAK")) {
        l = {true, figures.opening, figures.income, figures.expense, figures.transfers, 0, figures.closing()};
        return l;
    }
    // A balance of nothing needs no rate: it is nothing in kip too.
    const bool noOpening = roundCents(figures.opening) == 0, noClosing = roundCents(figures.closing()) == 0;
    // The dereferences of firstDay and lastDay below rely on this check: a non-zero balance gets
    // past it only with its rate. An account opening at 0 and closing at 50 needs just the last
    // day's.
    l.known = (noOpening || firstDay) && (noClosing || lastDay) && (!flow || flow->daysWithoutRate == 0);
    if (!l.known)
        return l;
    l.opening = noOpening ? 0 : of(figures.opening, firstDay->kipPerUnit);
    l.closing = noClosing ? 0 : of(figures.closing(), lastDay->kipPerUnit);
    if (flow) {
        l.income = flow->income;
        l.expense = flow->expense;
        l.transfers = flow->transfers;
    }
    // Shown figures are whole cents: their difference is too (no remainder of the subtraction).
    Sum d;
    // Example: opening 100 at 21,000, income 10 at 21,500 and closing 110 at 22,000 leave
    // 2,420,000 - 2,100,000 - 215,000 = 105,000 as difference. Rate 1 lets Sum add plain kip.
    for (const auto &[figure, sign] : {std::pair{l.closing, 1}, {l.opening, -1}, {l.income, -1}, {l.expense, 1},
                                      {l.transfers, -1}})
        sign > 0 ? d.add(figure, 1) : d.subtract(figure, 1);
    l.difference = d.rounded();
    return l;
}

void addTo(Line &total, const Line &line) {
    total.known = total.known && line.known;
    // The two arrays pair up by index, so their order must stay the same. Figures are added even
    // when a line is unknown; the total then means nothing, as known stays false.
    double *sums[] = {&total.opening, &total.income, &total.expense, &total.transfers, &total.difference, &total.closing};
    const double figures[] = {line.opening, line.income, line.expense, line.transfers, line.difference, line.closing};
    for (int i = 0; i < 6; ++i) {
        Sum s;
        s.add(*sums[i], 1);
        s.add(figures[i], 1);
        *sums[i] = s.rounded();
    }
}

QList<Row> reportRows(const QList<ReportLine> &lines, const QHash<qint64, KipFlow> &flows,
                      const QHash<QString, ExchangeRate> &firstDay, const QHash<QString, ExchangeRate> &lastDay) {
    // value() alone would give a missing currency a default rate of 0; nullopt lets line() see
    // that there is none.
    auto rateOf = [](const QHash<QString, ExchangeRate> &on, const QString &code) {
        return on.contains(code) ? std::optional<ExchangeRate>(on.value(code)) : std::nullopt;
    };
    QList<Row> rows;
    QStringList order;
    QHash<QString, Line> sums;
    for (const ReportLine &l : lines) {
        if (!order.contains(l.currency)) {
            // QHash has no order of its own, so this list keeps the currencies as they first
            // occur.
            order << l.currency;
            sums.insert(l.currency, Line{true});
        }
        const std::optional<ExchangeRate> first = rateOf(firstDay, l.currency), last = rateOf(lastDay, l.currency);
        const auto flow = flows.constFind(l.accountId);
        const KipFlow *movements = flow == flows.cend() ? nullptr : &*flow;
        Row row{Row::Account, l.companyName, l.accountName, l.currency, line(l.currency, l, movements, first, last),
                first, last, movements ? *movements : KipFlow()};
        addTo(sums[l.currency], row.line);
        rows << row;
    }
    Line grand{true};
    for (const QString &code : order) {
        rows << Row{Row::CurrencyTotal, QString(), QString(), code, sums.value(code), std::nullopt, std::nullopt, KipFlow()};
        addTo(grand, sums.value(code));
    }
    // With no lines at all this is the only row, known and all zeros.
    rows << Row{Row::GrandTotal, QString(), QString(), QStringLiteral("LAK"), grand, std::nullopt, std::nullopt, KipFlow()};
    return rows;
}

} // namespace kip
