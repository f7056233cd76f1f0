#include "lao_words.h"

#include <cmath>

namespace {
const char *const kDigits[] = {"ສູນ", "ໜຶ່ງ", "ສອງ", "ສາມ", "ສີ່", "ຫ້າ", "ຫົກ", "ເຈັດ", "ແປດ", "ເກົ້າ"};

QString digit(qint64 d) {
    return QString::fromUtf8(kDigits[d]);
}

// Tens and units (0–99). higher: a digit above them in the number being read (a units one is
// then ເອັດ).
QString tensAndUnits(qint64 n, bool higher) {
    const qint64 t = n / 10, u = n % 10;
    QString out;
    if (t == 1)
        out += QStringLiteral("ສິບ");
    else if (t == 2)
        out += QStringLiteral("ຊາວ");
    else if (t > 2)
        out += digit(t) + QStringLiteral("ສິບ");
    if (u == 1)
        out += t > 0 || higher ? QStringLiteral("ເອັດ") : digit(1);
    else if (u > 1)
        out += digit(u);
    return out;
}

// 0 < n < 10^6: ແສນ, the thousands under it counted with ພັນ, ຮ້ອຍ, tens and units. higher: the
// amount has a non-zero digit above n.
QString belowMillion(qint64 n, bool higher) {
    const qint64 lakh = n / 100000, thousands = (n / 1000) % 100, hundreds = (n / 100) % 10, rest = n % 100;
    QString out;
    if (lakh)
        out += digit(lakh) + QStringLiteral("ແສນ");
    if (thousands)
        out += tensAndUnits(thousands, false) + QStringLiteral("ພັນ"); // "ໜຶ່ງແສນໜຶ່ງພັນ", "ສິບເອັດພັນ"
    if (hundreds)
        out += digit(hundreds) + QStringLiteral("ຮ້ອຍ");
    if (rest)
        out += tensAndUnits(rest, higher || n >= 100);
    return out;
}

struct Unit {
    const char *whole, *cents;
};
Unit unitOf(const QString &currency) {
    if (currency == QLatin1String("USD"))
        return {"ໂດລາ", "ເຊັນ"};
    if (currency == QLatin1String("THB"))
        return {"ບາດ", "ສະຕາງ"};
    if (currency == QLatin1String("CNY"))
        return {"ຢວນ", "ເຟັນ"};
    return {"ກີບ", "ອັດ"};
}
} // namespace

namespace laowords {

QString number(qint64 n) {
    if (n <= 0)
        return digit(0);
    const qint64 billions = n / 1000000000, millions = (n / 1000000) % 1000, rest = n % 1000000;
    QString out;
    if (billions)
        out += belowMillion(billions, false) + QStringLiteral("ຕື້");
    if (millions)
        out += belowMillion(millions, false) + QStringLiteral("ລ້ານ");
    if (rest)
        out += belowMillion(rest, billions || millions);
    return out;
}

QString amount(qint64 whole, int cents, const QString &currency, bool negative) {
    if (whole < 0 || whole >= 1000000000000000LL || cents < 0 || cents > 99)
        return QString();
    const Unit unit = unitOf(currency);
    QString out = negative && (whole > 0 || cents > 0) ? QStringLiteral("ລົບ") : QString();
    if (whole > 0 || cents == 0)
        out += number(whole) + QString::fromUtf8(unit.whole);
    if (cents == 0)
        out += QStringLiteral("ຖ້ວນ");
    else
        out += number(cents) + QString::fromUtf8(unit.cents);
    return out;
}

QString amount(double value, const QString &currency) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return QString();
    // The cents the figures show (as roundCents takes them): the whole units apart, then the
    // fraction's hundredths, half away from zero; never a product of the whole amount by 100.
    const double m = std::fabs(value);
    qint64 whole = qint64(std::floor(m));
    int cents = int(std::round((m - std::floor(m)) * 100.0));
    if (cents == 100) {
        ++whole;
        cents = 0;
    }
    if (whole >= 1000000000000000LL)
        return QString();
    return amount(whole, cents, currency, value < 0);
}

} // namespace laowords
