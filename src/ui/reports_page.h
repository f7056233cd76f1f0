// Period reports of the working year by company, currency and period, one card per currency.
#pragma once

#include "kip.h"
#include "models.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <optional>

class AppState;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class ReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CompanyName, AccountName, Opening, Income, Expense, Transfers, Closing, ColumnCount };
    explicit ReportModel(QList<ReportLine> lines, QObject *parent = nullptr)
        : QAbstractTableModel(parent), _lines(std::move(lines)) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_lines.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<ReportLine> _lines;
};

// The same report in kip, with the exchange difference; a figure whose rate does not exist shows
// "ບໍ່ມີອັດຕາ", and every figure tells its rate(s) in its tooltip.
class KipReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { CompanyName, AccountName, Opening, Income, Expense, Transfers, Difference, Closing, ColumnCount };
    explicit KipReportModel(QList<kip::Row> rows, QObject *parent = nullptr)
        : QAbstractTableModel(parent), _rows(std::move(rows)) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    const kip::Row &rowAt(int row) const { return _rows[row]; }

private:
    QList<kip::Row> _rows;
};

class ReportsPage : public QWidget {
    Q_OBJECT
public:
    explicit ReportsPage(AppState &state, QWidget *parent = nullptr);

    // The period's first and last day of year for the current controls.
    std::pair<QString, QString> _range(int year) const;
    void _run();
    void _export();
    // The report as shown (every card's tables), to the print preview or a PDF.
    void _print();
    const QList<ReportLine> &lines() const { return _lines; }
    // The lines in kip, as shown: per account, then each currency's total, then the grand total.
    const QList<kip::Row> &kipRows() const { return _kipRows; }
    bool hasRun() const { return _hasRun; }

    void setCompanyFilter(std::optional<qint64> id);
    void setCurrencyFilter(std::optional<QString> code);
    void setPeriod(int kind, int month = 1);
    void setRange(const QDate &from, const QDate &to);

private:
    void _loadCompanies();
    // Drops the shown lines: any change of the filters makes them another report's.
    void _discard();
    void _redraw();
    AppState &_state;
    QList<Company> _companies;
    std::optional<qint64> _companyFilter;
    std::optional<QString> _currencyFilter;
    int _periodKind = 0;
    int _month = 1;
    QDate _from;
    QDate _to;
    QList<ReportLine> _lines;
    QList<kip::Row> _kipRows;
    QList<ExchangeRate> _ratesUsed;
    bool _hasRun = false;
    int _runYear = 0;

    QComboBox *_companyBox;
    QComboBox *_currencyBox;
    QComboBox *_periodBox;
    QComboBox *_monthBox;
    QPushButton *_fromButton;
    QPushButton *_toButton;
    QPushButton *_exportButton;
    QPushButton *_printButton;
    // The shown tables in order, each under the title it is printed with.
    QList<QPair<QString, QPointer<QTableView>>> _printed;
    QStackedWidget *_body;
    QVBoxLayout *_cards;
};
