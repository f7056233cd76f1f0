/*
 * Builds the record types from rows held as variant maps, and keeps the fixed lists of currencies
 * and categories. The fromMap functions read their columns through three small readers that turn a
 * missing or null value into empty text or 0, so a partial row still gives a record. The currency
 * lookups share one table, and its order carries meaning.
 */
#include "models.h"

#include <QCoreApplication>

namespace {
QString text(const QVariantMap &row, const char *key) {
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}
double amount(const QVariantMap &row, const char *key) {
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? 0.0 : v.toDouble();
}
qint64 integer(const QVariantMap &row, const char *key) { return row.value(QLatin1String(key)).toLongLong(); }
} // namespace

Company Company::fromMap(const QVariantMap &row) {
    return {integer(row, "id"), text(row, "name"), text(row, "code")};
}

// The values go in by position, so their order here has to follow the fields of the type.
Account Account::fromMap(const QVariantMap &row) {
    return {integer(row, "id"), integer(row, "company_id"), text(row, "currency"), text(row, "category"),
            text(row, "name")};
}

AccountYear AccountYear::fromMap(const QVariantMap &row) {
    return {amount(row, "opening_balance"), text(row, "opening_note")};
}

Txn Txn::fromMap(const QVariantMap &row) {
    Txn t;
    t.id = integer(row, "id");
    t.accountId = integer(row, "account_id");
    t.year = int(integer(row, "year"));
    t.txnDate = text(row, "txn_date");
    t.voucherNo = text(row, "voucher_no");
    t.description = text(row, "description");
    t.income = amount(row, "income");
    t.expense = amount(row, "expense");
    return t;
}

// Built once, on the first call: the names keep the language in force at that moment. LAK must
// stay first, since currencyOf falls back to index 0 and the rate import refuses that index.
const QList<Currency> &currencies() {
    static const QList<Currency> table = {
        {QStringLiteral("LAK"), QCoreApplication::translate("Currency", "ກີບ"), QStringLiteral("₭")},
        {QStringLiteral("USD"), QCoreApplication::translate("Currency", "ໂດລາ"), QStringLiteral("$")},
        {QStringLiteral("THB"), QCoreApplication::translate("Currency", "ບາດ"), QStringLiteral("฿")},
        {QStringLiteral("CNY"), QCoreApplication::translate("Currency", "ຢວນ"), QStringLiteral("¥")},
    };
    return table;
}

// The match is exact and case-sensitive, so typed codes need upper-casing first; -1 means unknown.
int currencyIndex(const QString &code) {
    const auto &t = currencies();
    for (int i = 0; i < t.size(); ++i)
        if (t[i].code == code)
            return i;
    return -1;
}

const Currency &currencyOf(const QString &code) {
    const int i = currencyIndex(code);
    return currencies()[i < 0 ? 0 : i];
}

QString catLabel(const QString &category) {
    if (category == QLatin1String("cash"))
        return QCoreApplication::translate("Category", "ເງິນສົດ");
    if (category == QLatin1String("bank"))
        return QCoreApplication::translate("Category", "ທະນາຄານ");
    return QCoreApplication::translate("Category", "ອື່ນໆ");
}

// Unknown categories get 9 and so rank after the known ones, although catLabel gives them the same
// label as "other".
int categoryRank(const QString &category) {
    if (category == QLatin1String("cash"))
        return 0;
    if (category == QLatin1String("bank"))
        return 1;
    if (category == QLatin1String("other"))
        return 2;
    return 9;
}
