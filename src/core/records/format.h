// How amounts and dates look as text, how typed text is read back, and the thousands filter
// that amount fields run on every keystroke.
#pragma once

#include <QDate>
#include <QString>
#include <optional>

// "#,##0.##" with halves rounded away from zero on the stored double; "NaN", "∞", "-∞". A value
// that rounds to zero is "0", never "-0".
QString fmtMoneyFull(double x);
// A balance or total as the books show it: to whole cents, halves away from zero, no negative
// zero (float leftovers such as 0.30 - 0.10 - 0.20 become 0).
double roundCents(double x);
// True when x shows as a negative figure (it is red on every screen).
inline bool isNegativeMoney(double x) { return roundCents(x) < 0; }
// The exact stored amount as text for an amount field: grouped, no rounding, the shortest digits
// that read back (parseNum) to the same double; "" for 0.
QString fmtAmountExact(double x);
// An exchange rate as it is shown: grouped, up to six decimals, trailing zeros dropped
// ("21,450", "0.0466"); "" when it is not a finite number.
QString fmtRate(double x);
QString fmtDate(const QDate &d);
// A date as printed on paper: dd/MM/yyyy; text that is no yyyy-MM-dd date stays as it is.
QString fmtShownDate(const QString &iso);
// Names in the order people expect: Lao collation, numbers compared as numbers ("ບໍລິສັດ 2" before
// "ບໍລິສັດ 10").
bool namesInOrder(const QString &a, const QString &b);
QString today();
std::optional<QDate> parseDate(const QString &s);
// A date as a person types it: day, month and year in that order ("15/01/2026"; "/", ".", "-" or
// blanks between, one or two digits for day and month, four for the year), or yyyy-mm-dd. With a
// month given in `shown`, the year or the month and year may be left out ("15/01", "15"): they are
// the shown month's.
std::optional<QDate> parseTypedDate(const QString &s, const QDate &shown = QDate());
// Commas dropped; unreadable or empty text gives 0. Overflow gives ±infinity (callers that store
// amounts check std::isfinite).
double parseNum(const QString &s);
QString _group(const QString &digits);

struct EditValue {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
};

struct ThousandsInputFormatter {
    // Only newValue is used; the cursor always ends after the last character.
    static EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue);
};
