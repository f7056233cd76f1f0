#include "journal_print.h"

#include "db.h"
#include "format.h"

#include <QCoreApplication>
#include <cmath>

namespace {
QString tr(const char *s) {
    return QCoreApplication::translate("JournalPrint", s);
}

// Amounts are held to the cent: their totals are added in whole cents, exactly.
qint64 cents(double amount) {
    return std::llround(amount * 100.0);
}
} // namespace

namespace journalprint {

JournalRows::JournalRows(AppDb &db, const Account &account, int year, const QDate &from, const QDate &to,
                         QHash<qint64, QString> notes, qint64 expected)
    : _db(db), _account(account), _year(year), _from(fmtDate(from)), _to(fmtDate(to)), _notes(std::move(notes)),
      _expected(expected) {}

void JournalRows::each(const std::function<bool(const reportprint::Row &)> &visit) {
    double balance = _db.openingOf(_account.id, _year).openingBalance;
    bool started = false;
    bool stopped = false;
    qint64 income = 0, expense = 0;
    reportprint::Row row;
    auto broughtForward = [&] {
        started = true;
        _broughtForward = balance;
        row.bold = true;
        row.cells = {fmtShownDate(_from), QString(), tr("ຍອດຍົກມາ"), QString(), QString(), fmtMoneyFull(balance)};
        return visit(row);
    };
    _db.eachTxn(_account.id, _year, [&](const Txn &t) {
        if (t.txnDate < _from) {
            balance = t.balance;
            return true;
        }
        if (t.txnDate > _to)
            return false;
        if (!started && !broughtForward()) {
            stopped = true;
            return false;
        }
        balance = t.balance;
        income += cents(t.income);
        expense += cents(t.expense);
        const auto note = _notes.constFind(t.id);
        row.bold = false;
        row.cells = {fmtShownDate(t.txnDate), t.voucherNo,
                     note == _notes.cend() ? t.description : *note + QStringLiteral("  ") + t.description,
                     t.income == 0 ? QString() : fmtMoneyFull(t.income),
                     t.expense == 0 ? QString() : fmtMoneyFull(t.expense), fmtMoneyFull(t.balance)};
        if (!visit(row)) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (stopped || (!started && !broughtForward()))
        return;
    _closing = balance;
    row.bold = true;
    row.cells = {fmtShownDate(_to), QString(), tr("ລວມ ແລະ ຍອດທ້າຍງວດ"), fmtMoneyFull(income / 100.0),
                 fmtMoneyFull(expense / 100.0), fmtMoneyFull(balance)};
    visit(row);
}

reportprint::Document document(const Company &company, const Account &account, const QDate &from, const QDate &to) {
    reportprint::Document doc;
    doc.title = tr("ປຶ້ມບັນຊີ: %1 (%2)").arg(account.name, account.currency);
    doc.scope = company.code.isEmpty() ? company.name : QStringLiteral("%1 (%2)").arg(company.name, company.code);
    doc.period = QStringLiteral("%1 – %2").arg(fmtShownDate(fmtDate(from)), fmtShownDate(fmtDate(to)));
    doc.orientation = QPageLayout::Landscape;
    reportprint::Table table;
    table.columns = {{tr("ວັນທີ"), 1.1}, {tr("ໃບບິນເລກທີ"), 1.3}, {tr("ລາຍລະອຽດ"), 4.2},
                     {tr("ລາຍຮັບ"), 1.6, true}, {tr("ລາຍຈ່າຍ"), 1.6, true}, {tr("ຍອດເຫຼືອ"), 1.8, true}};
    doc.tables = {table};
    return doc;
}

} // namespace journalprint
