// Balance of every account over a date range of the working year, one table per currency.
#pragma once

#include "models.h"

#include <QDate>
#include <QFrame>
#include <QWidget>
#include <optional>

class AppState;
class QCheckBox;
class QComboBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// One currency's accounts: title band, headings, one line per account, totals.
class CurrencyTable : public QFrame {
    Q_OBJECT
public:
    // rate: the currency's rate of the range's last day, shown per account when kipPerAccount.
    CurrencyTable(AppState &state, const Currency &currency, QList<SummaryRow> rows, QWidget *parent = nullptr,
                  bool kipPerAccount = false, const std::optional<ExchangeRate> &rate = std::nullopt);
    const QList<SummaryRow> &rows() const { return _rows; }
    const Currency &currency() const { return _currency; }

private:
    Currency _currency;
    QList<SummaryRow> _rows;
};

class SummaryPage : public QWidget {
    Q_OBJECT
public:
    explicit SummaryPage(AppState &state, QWidget *parent = nullptr);

    QDate start() const { return _start; }
    QDate end() const { return _end; }
    QList<CurrencyTable *> tables() const { return _tables; }
    int columns() const { return _columns; }
    // Columns for a body width and a number of tables.
    static int columnsFor(int width, int tables);

    void _load();
    void _preset(const QString &which);
    void _pick(bool isStart);
    void _export();
    // The tables as shown (range, company, each currency's accounts and totals, the figures in kip)
    // to the print preview or a PDF.
    void _print();
    void setCompanyFilter(std::optional<qint64> id);
    void setOnlyWithBalance(bool on);
    void setKipPerAccount(bool on);
    // The line below the tables: each currency's closing in kip and their sum.
    QFrame *kipTable() const { return _kipTable; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void _onState();
    void _redraw();
    void _arrange();
    QList<SummaryRow> _viewRows() const;
    AppState &_state;
    QDate _start;
    QDate _end;
    bool _onlyWithBalance = false;
    QList<SummaryRow> _rows;
    QHash<QString, ExchangeRate> _rates; // of the range's last day
    bool _kipPerAccount = false;
    QFrame *_kipTable = nullptr;
    QCheckBox *_kipCheck;
    QList<Company> _companies;
    std::optional<qint64> _companyFilter;
    int _loadedYear = -1;
    int _columns = 1;

    QPushButton *_startButton;
    QPushButton *_endButton;
    QComboBox *_companyBox;
    QCheckBox *_check;
    QPushButton *_exportButton;
    QPushButton *_printButton;
    QPushButton *_chartsToggle;
    class ChartsView *_charts;
    bool _showCharts = false;
    QStackedWidget *_body;
    QScrollArea *_scroll;
    QWidget *_tablesHost;
    QList<CurrencyTable *> _tables;
};
