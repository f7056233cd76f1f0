/*
 * Builds records from rows keyed by column name and supplies the words shown for them: currency
 * names, category and finding labels, voucher titles and signature boxes. The fromMap functions
 * read through three helpers that turn a missing or NULL column into an empty text or 0, so a
 * misspelt column name passes silently. Codes are matched exactly, and unknown ones get a fallback
 * instead of an error. Currencies and finding labels are looked up by position, so their order
 * matters.
 */
#include "models.h"

#include "format.h"

#include <QCoreApplication>
#include <QDateTime>
#include <iterator>

namespace {
// An absent key gives an invalid QVariant, which also counts as null, so a column left out of the
// row and a NULL both become an empty text.
QString text(const QVariantMap &row, const char *key) {
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? QString() : v.toString();
}
double amount(const QVariantMap &row, const char *key) {
    const QVariant v = row.value(QLatin1String(key));
    return v.isNull() ? 0.0 : v.toDouble();
}
// Needs no null test: toLongLong gives 0 for a null or unreadable value, so an id of 0 may mean an
// absent column.
qint64 integer(const QVariantMap &row, const char *key) { return row.value(QLatin1String(key)).toLongLong(); }
} // namespace

Company Company::fromMap(const QVariantMap &row) {
    // Filled by position, so the values must follow the order of the struct's fields; swapping
    // name and code there would still compile.
    return {integer(row, "id"), text(row, "name"), text(row, "code")};
}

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

const QList<Currency> &currencies() {
    // Built once, at the first call, so the names keep the language of the translator installed by
    // then. LAK must stay first, because currencyOf falls back to row 0.
    static const QList<Currency> table = {
        {QStringLiteral("LAK"), QCoreApplication::translate("Currency", "ກີບ"), QStringLiteral("₭")},
        {QStringLiteral("USD"), QCoreApplication::translate("Currency", "ໂດລາ"), QStringLiteral("$")},
        {QStringLiteral("THB"), QCoreApplication::translate("Currency", "ບາດ"), QStringLiteral("฿")},
        {QStringLiteral("CNY"), QCoreApplication::translate("Currency", "ຢວນ"), QStringLiteral("¥")},
    };
    return table;
}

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
    // Covers "other" and unknown categories alike; categoryRank still tells them apart, 2 against
    // 9.
    return QCoreApplication::translate("Category", "ອື່ນໆ");
}

int categoryRank(const QString &category) {
    if (category == QLatin1String("cash"))
        return 0;
    if (category == QLatin1String("bank"))
        return 1;
    if (category == QLatin1String("other"))
        return 2;
    return 9;
}

QString findingLabel(BookFinding::Kind kind) {
    // Indexed by the enum's value, so the rows must follow the order of BookFinding::Kind.
    // Translation happens at each call, not here.
    static const char *labels[] = {
        QT_TRANSLATE_NOOP("BookFinding", "ເລກໃບບິນຊ້ຳກັນ"),
        QT_TRANSLATE_NOOP("BookFinding", "ເລກໃບບິນຂາດຫາຍ"),
        QT_TRANSLATE_NOOP("BookFinding", "ຍອດສູງແຕ່ບໍ່ມີໃບບິນຄັດຕິດ"),
        QT_TRANSLATE_NOOP("BookFinding", "ເງິນສົດຕິດລົບ"),
        QT_TRANSLATE_NOOP("BookFinding", "ວັນທີຢູ່ນອກປີ"),
        QT_TRANSLATE_NOOP("BookFinding", "ຍອດຍົກມາບໍ່ກົງກັບປີກ່ອນ"),
        QT_TRANSLATE_NOOP("BookFinding", "ໄຟລ໌ໃບບິນຫາຍ"),
        QT_TRANSLATE_NOOP("BookFinding", "ໄຟລ໌ໃບບິນທີ່ບໍ່ມີລາຍການໃດໃຊ້"),
        QT_TRANSLATE_NOOP("BookFinding", "ລາຍການໂອນທີ່ບໍ່ກົງກັນ"),
        QT_TRANSLATE_NOOP("BookFinding", "ບໍ່ມີອັດຕາແລກປ່ຽນ"),
        QT_TRANSLATE_NOOP("BookFinding", "ປ່ຽນແປງຫຼັງປິດບັນຊີ"),
    };
    // Catches a kind added without a label, but not labels in the wrong order.
    static_assert(std::size(labels) == BookFinding::KindCount);
    return QCoreApplication::translate("BookFinding", labels[kind]);
}

QString findingText(const BookFinding &f) {
    auto tr = [](const char *s) { return QCoreApplication::translate("BookFinding", s); };
    switch (f.kind) {
    case BookFinding::DuplicateVoucher: return tr("ເລກ %1 ໃຊ້ຫຼາຍກວ່າໜຶ່ງເທື່ອໃນບໍລິສັດນີ້").arg(f.detail);
    case BookFinding::VoucherGap: return tr("ຂາດເລກ %1").arg(f.detail);
    case BookFinding::MissingReceipt: return tr("ບໍ່ມີໃບບິນຄັດຕິດ");
    case BookFinding::NegativeCash: return tr("ຍອດເຫຼືອ %1 ຫຼັງລາຍການນີ້").arg(fmtMoneyFull(f.detail.toDouble()));
    case BookFinding::DateOutsideYear: return tr("ບັນທຶກໄວ້ໃນປີ %1").arg(f.year);
    case BookFinding::StaleOpening: return tr("ຍອດທ້າຍປີກ່ອນແມ່ນ %1").arg(fmtMoneyFull(f.detail.toDouble()));
    case BookFinding::ReceiptFileMissing: return tr("ບໍ່ພົບໄຟລ໌ %1").arg(f.detail);
    case BookFinding::UnnamedReceiptFile: return f.detail;
    case BookFinding::TransferMismatch: return tr("ການໂອນ: %1").arg(f.detail);
    case BookFinding::RateMissing: return tr("ບໍ່ມີອັດຕາ %1: %2").arg(f.currency, f.detail);
    case BookFinding::ChangedAfterClose: {
        // detail: the change's kind, item and time, as the history keeps them ("edit|movement|…").
        const QStringList part = f.detail.split(QLatin1Char('|'));
        // value() gives an empty text for a missing field, so a short detail still gets a
        // sentence. With year 2024, "delete|receipt|2025-03-04T09:05:00.000" gives ລຶບໃບບິນ,
        // 04/03/2025 09:05 and 2025.
        const bool receipt = part.value(1) == QLatin1String("receipt");
        const QString kind = part.value(0);
        const QString what = kind == QLatin1String("add")      ? (receipt ? tr("ແນບໃບບິນ") : tr("ເພີ່ມ"))
                             : kind == QLatin1String("delete") ? (receipt ? tr("ລຶບໃບບິນ") : tr("ລຶບ"))
                                                               : tr("ແກ້ໄຂ");
        const QDateTime at = QDateTime::fromString(part.value(2), Qt::ISODateWithMs);
        return tr("%1 ເມື່ອ %2, ຫຼັງຍົກຍອດໄປປີ %3")
            .arg(what, at.isValid() ? at.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : part.value(2))
            .arg(f.year + 1);
    }
    // Listed in place of a default, so a compiler can warn when a new kind has no sentence.
    case BookFinding::KindCount: break;
    }
    return f.detail;
}

QString voucherTitle(Voucher::Kind kind) {
    switch (kind) {
    case Voucher::Receipt: return QCoreApplication::translate("Voucher", "ໃບຮັບເງິນ");
    case Voucher::Payment: return QCoreApplication::translate("Voucher", "ໃບຈ່າຍເງິນ");
    case Voucher::TransferVoucher: return QCoreApplication::translate("Voucher", "ໃບໂອນເງິນ");
    }
    return QString();
}

QStringList defaultSignatures(Voucher::Kind kind) {
    auto tr = [](const char *s) { return QCoreApplication::translate("Voucher", s); };
    // Only the third box varies: the payer signs a receipt, the recipient signs a payment or a
    // transfer.
    return {tr("ຜູ້ສະເໜີ"), tr("ຜູ້ອະນຸມັດ"), kind == Voucher::Receipt ? tr("ຜູ້ຈ່າຍເງິນ") : tr("ຜູ້ຮັບເງິນ"), tr("ບັນຊີ")};
}
