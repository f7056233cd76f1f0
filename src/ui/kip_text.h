// How figures in kip say what they were converted with, on every page alike.
#pragma once

#include "models.h"

#include <QString>

namespace kiptext {
// "ບໍ່ມີອັດຕາ": what a figure in kip shows when a rate it needs does not exist.
QString missing();
// "1 USD = 21,450 ກີບ, ອັດຕາຂອງວັນທີ 15/12/2026 (source)".
QString rate(const ExchangeRate &r);
// The rates of a range's movements: one rate, or the lowest and highest with the days' span.
QString dailyRates(const QString &currency, const KipFlow &flow);
} // namespace kiptext
