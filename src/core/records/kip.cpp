#include "kip.h"

#include <algorithm>
#include <cmath>

namespace kip {

namespace {
constexpr qint64 kPerUnit = 1'000'000; // a rate in millionths of a kip

qint64 cents(double amount) {
    return std::llround(amount * 100.0);
}

qint64 millionths(double rate) {
    return std::llround(rate * double(kPerUnit));
}
} // namespace

bool isRate(double rate) {
    if (!std::isfinite(rate) || rate <= 0 || rate >= 1e9)
        return false;
    // No more than six decimals: in millionths it is a whole number (up to the double's own error).
    const double scaled = rate * double(kPerUnit);
    return std::fabs(scaled - std::round(scaled)) <= std::max(1e-6, scaled * 1e-12);
}

void Sum::add(double amount, double rate) {
    _units += __int128(cents(amount)) * millionths(rate);
}

void Sum::subtract(double amount, double rate) {
    _units -= __int128(cents(amount)) * millionths(rate);
}

double Sum::rounded() const {
    // Units are kip × 10^8 (cents × millionths): cents are units / 10^6, half away from zero.
    const __int128 magnitude = _units < 0 ? -_units : _units;
    const __int128 whole = (magnitude + kPerUnit / 2) / kPerUnit;
    const double c = double(whole) / 100.0;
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
    l.known = firstDay && lastDay && (!flow || flow->daysWithoutRate == 0);
    if (!l.known)
        return l;
    l.opening = of(figures.opening, firstDay->kipPerUnit);
    l.closing = of(figures.closing(), lastDay->kipPerUnit);
    if (flow) {
        l.income = flow->income;
        l.expense = flow->expense;
        l.transfers = flow->transfers;
    }
    // Shown figures are whole cents: their difference is too (no remainder of the subtraction).
    Sum d;
    for (const auto &[figure, sign] : {std::pair{l.closing, 1}, {l.opening, -1}, {l.income, -1}, {l.expense, 1},
                                      {l.transfers, -1}})
        sign > 0 ? d.add(figure, 1) : d.subtract(figure, 1);
    l.difference = d.rounded();
    return l;
}

void addTo(Line &total, const Line &line) {
    total.known = total.known && line.known;
    double *sums[] = {&total.opening, &total.income, &total.expense, &total.transfers, &total.difference, &total.closing};
    const double figures[] = {line.opening, line.income, line.expense, line.transfers, line.difference, line.closing};
    for (int i = 0; i < 6; ++i) {
        Sum s;
        s.add(*sums[i], 1);
        s.add(figures[i], 1);
        *sums[i] = s.rounded();
    }
}

} // namespace kip
