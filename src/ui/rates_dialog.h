// The exchange rates of the book: a list newest first, a row to type rates into quickly (Enter
// saves and moves to the next day), editing and removing a rate, and rates imported from a table.
#pragma once

#include "dialogs.h"
#include "models.h"

#include <QDate>

class AppDb;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class RatesDialog : public FormDialog {
    Q_OBJECT
public:
    // currency and rate preset the entry row (a transfer's own rate offered to the table).
    RatesDialog(AppDb &db, QWidget *parent = nullptr, const QDate &day = QDate(), const QString &currency = QString(),
                double rate = 0, const QString &source = QString());
    QTableWidget *table() const { return _table; }
    QLineEdit *dateField() const { return _date; }
    QLineEdit *rateField() const { return _rate; }
    QComboBox *currencyBox() const { return _currency; }
    QComboBox *sourceBox() const { return _source; }
    // Stores the entry row (new or the rate being changed); true when stored. A new rate moves
    // the row on to the next day with the rate field emptied.
    bool saveEntry();
    // Removes the selected rate after asking.
    void removeSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _reload(qint64 select = 0);
    void _edit(int row);
    void _newEntry();
    void _import();
    AppDb &_db;
    QList<ExchangeRate> _rates;
    qint64 _editing = 0; // the rate being changed; 0 for a new one
    QLineEdit *_date;
    QComboBox *_currency;
    QLineEdit *_rate;
    QComboBox *_source;
    QPushButton *_save;
    QPushButton *_remove;
    QTableWidget *_table;
};
