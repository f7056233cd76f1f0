/*
 * Converts amounts, rates and dates to text and back. The number formatters work on the magnitude,
 * let _group put commas into the whole part, and add sign and fraction afterwards. Money is
 * rounded to cents by the same arithmetic in fmtMoneyFull and roundCents, so a rounded amount
 * equals the one shown. The readers check the text against a pattern before converting it, and
 * answer unreadable input with nullopt for dates and 0 for numbers.
 */
#include "format.h"

#include <QCollator>
#include <QLocale>
#include <charconv>

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <locale.h>

// Expects bare digits: a sign would be counted as one, making "-123" into "-,123", so callers take
// it off first. The text is built from the last digit backwards and then reversed; "1234567"
// becomes "765,432,1" and then "1,234,567".
QString _group(const QString &digits) {
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    int copied = 0;
    for (int i = digits.size() - 1; i >= 0; --i) {
        out.append(digits[i]);
        if (++copied % 3 == 0 && i > 0)
            out.append(QLatin1Char(','));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

QString fmtMoneyFull(double x) {
    if (std::isnan(x))
        return QStringLiteral("NaN");
    const bool negative = std::signbit(x);
    QString sign = negative ? QStringLiteral("-") : QString();
    if (std::isinf(x))
        return sign + QStringLiteral("∞");
    const double m = std::fabs(x);
    double w = std::floor(m);
    double c = std::round((m - w) * 100.0); // std::round takes halves away from zero
    // Rounding can fill up the whole unit: 1.999 gives w = 1 and c = 100, which has to carry to 2
    // and 0.
    if (c >= 100) {
        w += 1;
        c -= 100;
    }
    if (w == 0 && c == 0)
        sign.clear(); // a float leftover below half a cent is zero, not "-0"
    QString text = sign + _group(QString::number(w, 'f', 0));
    const int cents = int(c);
    // Whole amounts show no decimals and a trailing zero is dropped, but a leading one must stay:
    // 50 cents give ".5", 5 cents give ".05".
    if (cents != 0) {
        text += QLatin1Char('.');
        if (cents % 10 == 0)
            text += QString::number(cents / 10);
        else
            text += QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
    }
    return text;
}

QString fmtDate(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QString fmtShownDate(const QString &iso) {
    const QDate d = QDate::fromString(iso, Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
}

QString today() { return fmtDate(QDate::currentDate()); }

std::optional<QDate> parseDate(const QString &s) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto m = pattern.match(s.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks only the shape; QDate rejects days the calendar lacks, such as
    // 2023-02-29.
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// Accepts an ISO date, or a day, day and month, or full day-month-year with spaces, slashes, dots
// or dashes between. Missing parts come from the shown date: with 2024-03-15 shown, "5" gives
// 2024-03-05 and "5/4" gives 2024-04-05. A day the month does not have is refused, not rolled
// over.
std::optional<QDate> parseTypedDate(const QString &s, const QDate &shown) {
    const QString t = s.trimmed();
    if (const auto iso = parseDate(t))
        return iso;
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2})(?:[\\s/.-]+(\\d{1,2})(?:[\\s/.-]+(\\d{4}))?)?$"));
    const auto m = pattern.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    if ((m.captured(2).isEmpty() || m.captured(3).isEmpty()) && !shown.isValid())
        return std::nullopt;
    const int month = m.captured(2).isEmpty() ? shown.month() : m.captured(2).toInt();
    const int year = m.captured(3).isEmpty() ? shown.year() : m.captured(3).toInt();
    const QDate d(year, month, m.captured(1).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

double parseNum(const QString &s) {
    if (s.trimmed().isEmpty())
        return 0;
    QString t = s;
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    // Keeps out words and hexadecimal forms that strtod would accept, such as "inf", "nan" and
    // "0x10".
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(t).hasMatch())
        return 0;
    const QByteArray bytes = t.toLatin1();
    // Grammar checked above; read in the C locale whatever the user's locale says about the point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(bytes.constData(), nullptr, cLocale);
}

EditValue ThousandsInputFormatter::formatEditUpdate(const EditValue &, const EditValue &newValue) {
    QString t = newValue.text;
    if (t.isEmpty())
        return newValue;
    const bool negative = t.startsWith(QLatin1Char('-'));
    t.remove(QLatin1Char(','));
    if (negative)
        t.remove(0, 1);
    auto digitsOnly = [](const QString &s) {
        QString d;
        for (QChar ch : s)
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
                d.append(ch);
        return d;
    };
    // The first point splits the number and later ones are dropped as non-digits: "-1234.5.6"
    // becomes "-1,234.56". A lone "-" or a trailing point survives, so that typing can go on from
    // there.
    const int dot = t.indexOf(QLatin1Char('.'));
    QString whole, fraction;
    if (dot < 0) {
        whole = digitsOnly(t);
    } else {
        whole = digitsOnly(t.left(dot));
        fraction = QLatin1Char('.') + digitsOnly(t.mid(dot + 1));
    }
    const QString out = (negative ? QStringLiteral("-") : QString()) + _group(whole) + fraction;
    return {out, int(out.size()), int(out.size())};
}

QString fmtRate(double x) {
    if (!std::isfinite(x))
        return QString();
    QString s = QString::number(std::fabs(x), 'f', 6);
    // Six decimals are always written, so the stripping stops at the point at the latest and 21500
    // keeps its own zeros.
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    const qsizetype point = s.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? s : s.left(point), rest = point < 0 ? QString() : s.mid(point);
    // A negative value that rounds to zero at six decimals loses its sign.
    return (x < 0 && s != QLatin1String("0") ? QStringLiteral("-") : QString()) + _group(whole) + rest;
}

double roundCents(double x) {
    if (!std::isfinite(x))
        return x;
    const double m = std::fabs(x);
    const double w = std::floor(m);
    const double c = std::round((m - w) * 100.0); // the cents fmtMoneyFull shows
    // No carry step is needed here: for 1.999, c is 100 and the sum 1 + 1.0 already gives 2.
    const double r = w + c / 100.0;
    if (r == 0)
        return 0.0; // never -0
    return std::signbit(x) ? -r : r;
}

// Shows the decimals the stored double really has, with no rounding to cents, so 0.1 + 0.2 gives
// "0.30000000000000004". Zero gives empty text.
QString fmtAmountExact(double x) {
    if (x == 0 || !std::isfinite(x))
        return x == 0 ? QString() : fmtMoneyFull(x);
    char buf[64];
    // Shortest fixed notation that reads back to the same double.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    // A number too long for the buffer in fixed notation, such as 1e70, falls back to the rounded
    // form.
    if (res.ec != std::errc())
        return fmtMoneyFull(x);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const int dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot);
    return (negative ? QStringLiteral("-") : QString()) + _group(whole) + fraction;
}

// Numeric mode compares runs of digits by value, so "2" comes before "10". Equal names give false,
// as a sort comparison requires. Each thread builds its own collator on first use.
bool namesInOrder(const QString &a, const QString &b) {
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::Lao, QLocale::Laos));
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a, b) < 0;
}
