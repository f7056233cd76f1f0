// How amounts and dates look as text, how typed text is read back, and the thousands filter
// that amount fields run on every keystroke.
#pragma once

#include <QDate>
#include <QString>
#include <optional>

// "#,##0.##" with halves rounded away from zero on the stored double; "NaN", "∞", "-∞".
QString fmtMoneyFull(double x);
QString fmtDate(const QDate &d);
QString today();
std::optional<QDate> parseDate(const QString &s);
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
