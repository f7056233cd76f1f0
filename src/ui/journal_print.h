// The printed journal of an account: the balance brought forward, each movement of a range with its
// running balance, then the range's totals and closing; A4 landscape, read from the book as it is
// drawn.
#pragma once

#include "models.h"
#include "report_print.h"

#include <QDate>
#include <QHash>

class AppDb;

namespace journalprint {

class JournalRows : public reportprint::Rows {
public:
    // notes: the transfer legs' notes by movement id, printed before their description.
    // expected: about how many movements the year has (for progress).
    JournalRows(AppDb &db, const Account &account, int year, const QDate &from, const QDate &to,
                QHash<qint64, QString> notes = {}, qint64 expected = 0);
    void each(const std::function<bool(const reportprint::Row &)> &visit) override;
    qint64 count() const override { return _expected + 2; }
    // The balance brought forward and the closing, known after each().
    double broughtForward() const { return _broughtForward; }
    double closing() const { return _closing; }

private:
    AppDb &_db;
    Account _account;
    int _year;
    QString _from, _to;
    QHash<qint64, QString> _notes;
    qint64 _expected;
    double _broughtForward = 0;
    double _closing = 0;
};

// The document the rows are printed in: title with the account, the company, the range.
reportprint::Document document(const Company &company, const Account &account, const QDate &from, const QDate &to);

} // namespace journalprint
