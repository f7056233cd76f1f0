// The charts beside the balance summary: for the working year and one currency, monthly income and
// expense as grouped bars with the month-end balance as a line, and each account's balance at the
// year's end as horizontal bars (negative ones red). Hovering shows the exact figure; clicking a
// month opens that month's report.
#pragma once

#include "models.h"

#include <QWidget>
#include <optional>

class AppState;
class QChartView;
class QComboBox;
class QLabel;
class QStackedWidget;

class ChartsView : public QWidget {
    Q_OBJECT
public:
    explicit ChartsView(AppState &state, QWidget *parent = nullptr);
    void setCompanyFilter(std::optional<qint64> companyId);
    void reload();

    // The currency shown: a code, or kInKip for every currency together in kip.
    static constexpr const char *kInKip = "KIP";
    QString currency() const;
    void setCurrency(const QString &code);
    const QList<MonthFlow> &flows() const { return _flows; }
    const QList<AccountClosing> &balances() const { return _balances; }
    // Writes the charts as shown to path (PNG, or SVG when it ends in .svg).
    bool exportTo(const QString &path);
    // Lao month name, as on the axis.
    static QString monthName(int month);

private slots:
    void _openMonth(int month);

private:
    void _export();
    AppState &_state;
    std::optional<qint64> _companyFilter;
    QComboBox *_currencyBox;
    QStackedWidget *_stack;
    QChartView *_monthly;
    QChartView *_accounts;
    QLabel *_empty;
    QList<MonthFlow> _flows;
    QList<AccountClosing> _balances;
};
